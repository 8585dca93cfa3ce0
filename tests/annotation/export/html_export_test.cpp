// The web page export without its dialog: names, encodings, the page bytes against a page built
// here from the layout rules, the media files against outside tools, cancel and failures.

#include "annotation/export/html_export.h"

#include "base/reg_settings.h"
#include "platform/cp932.h"
#include "platform/registry.h"
#include "tests/annotation/document/doc_test_util.h"
#include "tests/support/file_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace kv {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is dropped and a pipe that can't be opened gives an empty string, so a failing tool shows up
// only as output that doesn't match. Error text is included only where the command itself adds
// 2>&1.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Wraps a path in single quotes so the shell takes every character literally. A single quote
// inside it closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. One
// of the titles below holds a double quote and a hash, so unquoted paths would break the commands.
std::string Quote(const fs::path& p) {
    std::string q = "'";
    for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

using kvtest::ReadText;

// Directory iteration has no fixed order, so the names go into a set. Subfolders are listed but
// not entered, and any unexpected leftover entry makes an equality check fail.
std::set<std::string> FolderNames(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Layout rules, written out independently of the writer.
const std::string kHead =
    "<HTML>\r\n<HEAD>\r\n<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
    "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n";
const std::string kTail = "</BODY>\r\n</HTML>\r\n";
// The name goes unchanged into both the visible text and the SRC, so this fits only names that
// need no escaping in either place.
std::string Block(const std::string& name) {
    return name + "<br>\r\n<IMG SRC=\"./" + name + "\">\r\n<br>\r\n";
}

class HtmlExportTest : public ::testing::Test {
protected:
    // Builds a small install folder once for the whole suite: a link to the staged JPEG.EPL, and a
    // machine registry file whose HomePath value points at that folder.
    static void SetUpTestSuite() {
        const fs::path root = kvtest::OutputDir("html_export");
        const fs::path home = root / "install";
        // The folder from an earlier run has to go first, because create_symlink throws when the
        // link already exists.
        fs::remove_all(home);
        fs::create_directories(home / "Exporter");
        fs::create_symlink(fs::path(KAVERO_STAGE_DIR) / "Exporter/JPEG.EPL", home / "Exporter/JPEG.EPL");
        kvtest::WriteAll(root / "machine.reg", [&] {
            const std::string text =
                "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + home.string() +
                "\"\n";
            return std::vector<uint8_t>(text.begin(), text.end());
        }());
        registry::SetMachineFilePath(root / "machine.reg");
        SetRegistryRoot(RegRoot::CurrentUser);
        SetRegistryBaseFromString(kSettingsBaseString);
    }
    // The machine file path is shared by the whole process, so it is cleared for suites that run
    // afterwards.
    static void TearDownTestSuite() { registry::SetMachineFilePath({}); }

    // Gives each test an empty folder under its own name, so files from an earlier run can't
    // satisfy or spoil the folder listings. The 200 by 150 main image is the size later expected
    // of the exported whole picture.
    void SetUp() override {
        dir_ = kvtest::OutputDir("html_export") /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        test::MakeGradient(body_.mainImage, 200, 150);
    }

    ContentTreeItem Text(int level, const std::string& text, AreaRect rect = {}) {
        ContentTreeItem item{
            level, ContentRecord(kContentText, "tester", ContentTime{}, ContentArea(rect, kShapeRectangle))};
        item.record.SetText(text);
        return item;
    }
    // The area is assigned again after SetImage, so the record carries the caller's rectangle
    // whatever SetImage leaves there.
    ContentTreeItem Image(int level, const std::string& name, AreaRect rect = {}) {
        CRawImage image;
        test::MakeGradient(image, 40, 30);
        ContentTreeItem item{
            level, ContentRecord(kContentImage, "tester", ContentTime{}, ContentArea(rect, kShapeRectangle))};
        EXPECT_TRUE(item.record.SetImage("/photos/" + name, image));
        item.record.Area() = ContentArea(rect, kShapeRectangle);
        return item;
    }
    // Generates a tenth of a second of 16-bit mono sine at 8000 Hz, the rate the export is checked
    // for later. The source file is deleted once loaded, so the export can succeed only from what
    // the record itself holds.
    ContentTreeItem Sound(int level, const std::string& name) {
        const fs::path wav = dir_ / name;
        Shell("sox -n -r 8000 -c 1 -b 16 " + Quote(wav) + " synth 0.1 sine 440 2>&1");
        ContentTreeItem item{level, ContentRecord(kContentSound, "tester", ContentTime{}, ContentArea())};
        EXPECT_TRUE(item.record.SetFile(wav.string()));
        fs::remove(wav);
        return item;
    }

    // The two-group document: a text with an image and a sound child, then an image.
    void MakeTwoGroups() {
        // The CR LF here is deliberate, as it shows how the page splits lines. The rectangle is
        // 60-10 by 50-20, which gives the 50x30 area picture; the last item's gives 80x80.
        body_.contents.push_back(Text(0, "first\r\nline2", {10, 20, 60, 50}));
        body_.contents.push_back(Image(1, "child.jpg"));
        body_.contents.push_back(Sound(1, "memo.wav"));
        body_.contents.push_back(Image(0, "shot.jpg", {100, 10, 180, 90}));
    }

    fs::path out() const { return dir_ / "out"; }

    // Creates the output folder if needed but never empties it, so a test can put files or folders
    // there beforehand to see how the export treats them. Each call builds a new exporter over the
    // current body_.
    HtmlExport::Result Export(HtmlExport::Hooks hooks = {}) {
        fs::create_directories(out());
        HtmlExport exporter(body_, out().string());
        return exporter.Run(hooks);
    }

    fs::path dir_;
    // The test framework constructs a new fixture object per test, so contents and title start
    // fresh each time.
    PhotoDocBody body_;
};

TEST_F(HtmlExportTest, TwoGroupDocumentWritesTheNamedFilesAndTheExactPage) {
    MakeTwoGroups();
    body_.title = "base";
    const auto result = Export();
    ASSERT_EQ(result.failure, HtmlExport::Failure::None) << result.failedName;
    // Media numbers are separate from heading numbers. Under the first heading the image and the
    // sound are 1-1 and 1-2, yet both files end in 001_001 and differ only in extension. The text
    // has no file of its own, but its area gives base_001.jpg.
    EXPECT_EQ(FolderNames(out()),
              (std::set<std::string>{"base.htm", "base_000.jpg", "base_001.jpg", "base_001_001.jpg",
                                     "base_001_001.wav", "base_002.jpg", "base_002_001.jpg"}));

    const auto& c = body_.contents;
    // Text is split at LF only, so the CR of "first\r\nline2" stays in front of the first <br>.
    // The whole page is compared, including the rule that closes each entry.
    const std::string golden =
        kHead + Block("base_000.jpg") + "<hr>\r\n" + Block("base_001.jpg") +
        "1 first\r<br>\r\nline2<br>\r\n<hr>\r\n" + "1-1 base_001_001.jpg<br>\r\n" + c[1].record.GetText() +
        "<br>\r\n<IMG SRC=\"./base_001_001.jpg\">\r\n<br>\r\n<hr>\r\n" +
        "<A HREF=\"./base_001_001.wav\">1-2 base_001_001.wav</A>\r\n<br>\r\n" + c[2].record.GetText() +
        "<br>\r\n<hr>\r\n" + Block("base_002.jpg") + "2 base_002_001.jpg<br>\r\n" + c[3].record.GetText() +
        "<br>\r\n<IMG SRC=\"./base_002_001.jpg\">\r\n<br>\r\n<hr>\r\n" + kTail;
    EXPECT_EQ(ReadText(out() / "base.htm"), golden);

    // Pictures: whole image and the areas' bounding sizes, read by outside tools.
    const auto size = [&](const char* name) {
        return Shell("identify -format '%wx%h' " + Quote(out() / name));
    };
    EXPECT_EQ(size("base_000.jpg"), "200x150");
    EXPECT_EQ(size("base_001.jpg"), "50x30");
    EXPECT_EQ(size("base_002.jpg"), "80x80");
    // Any decoded bytes at all show that djpeg accepted the file. Its messages are discarded so
    // that an error can't pass for picture data.
    for (const char* name :
         {"base_000.jpg", "base_001.jpg", "base_002.jpg", "base_001_001.jpg", "base_002_001.jpg"})
        EXPECT_FALSE(Shell("djpeg " + Quote(out() / name) + " 2>/dev/null | head -c 2").empty()) << name;
    EXPECT_NE(Shell("soxi -r " + Quote(out() / "base_001_001.wav") + " 2>&1"), "");
    EXPECT_EQ(Shell("soxi -r " + Quote(out() / "base_001_001.wav") + " 2>&1"), "8000\n");

    // Content files are exactly what the record writes.
    for (auto [index, name] :
         {std::pair{1, "base_001_001.jpg"}, {2, "base_001_001.wav"}, {3, "base_002_001.jpg"}}) {
        std::vector<uint8_t> expected;
        ASSERT_TRUE(c[size_t(index)].record.WriteTo(expected));
        EXPECT_EQ(kvtest::ReadFile(out() / name), expected) << name;
    }
}

// With no title the file names start with ANO, which the other untitled tests rely on. The main
// image block and its rule are written even when there are no contents.
TEST_F(HtmlExportTest, UntitledEmptyDocumentWritesPageAndMainImageOnly) {
    ASSERT_EQ(Export().failure, HtmlExport::Failure::None);
    EXPECT_EQ(FolderNames(out()), (std::set<std::string>{"ANO.htm", "ANO_000.jpg"}));
    EXPECT_EQ(ReadText(out() / "ANO.htm"), kHead + Block("ANO_000.jpg") + "<hr>\r\n" + kTail);
}

// Only the first line of a text carries the heading number, and each line gets its own break. A
// second item at level 0 moves the number on to 2, and its markup characters come out as entities.
TEST_F(HtmlExportTest, TextLinesAndMarkupInComments) {
    body_.contents.push_back(Text(0, "one\ntwo\nthree", {0, 0, 10, 10}));
    body_.contents.push_back(Text(0, "<b>&x", {0, 0, 10, 10}));
    ASSERT_EQ(Export().failure, HtmlExport::Failure::None);
    const std::string page = ReadText(out() / "ANO.htm");
    EXPECT_NE(page.find("1 one<br>\r\ntwo<br>\r\nthree<br>\r\n<hr>\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("2 &lt;b&gt;&amp;x<br>\r\n<hr>\r\n"), std::string::npos) << page;
}

TEST_F(HtmlExportTest, Encodings) {
    struct Case {
        std::string in, text, url;
    };
    // Visible text is CP932, with a numeric reference for what that code page lacks: é becomes
    // &#233;, and the emoji one reference for its whole code point. Link names are percent-encoded
    // from UTF-8 bytes instead, so é becomes %C3%A9. A double quote stays as it is in text but
    // becomes &quot; in a link name, where it would otherwise end the attribute.
    const std::vector<Case> cases = {
        {"plain_001.jpg", "plain_001.jpg", "plain_001.jpg"},
        {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d\"e", "a&amp;b&lt;c&gt;d&quot;e"},
        {"%#?\\", "%#?\\", "%25%23%3F%5C"},
        {"tab\tx", "tab\tx", "tab%09x"},
        {"写真é", Utf8ToCp932("写真") + "&#233;", "%E5%86%99%E7%9C%9F%C3%A9"},
        {"😀", "&#128512;", "%F0%9F%98%80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeHtmlText(c.in), c.text) << c.in;
        EXPECT_EQ(EncodeHtmlUrlName(c.in), c.url) << c.in;
    }
    // A second number of zero leaves out the second suffix, which is how area pictures and content
    // files share one naming function. Both numbers are padded to three digits.
    EXPECT_EQ(MakeMediaName("b", 1, 0, "jpg"), "b_001.jpg");
    EXPECT_EQ(MakeMediaName("b", 12, 3, "wav"), "b_012_003.wav");
    // Trailing zero counters are dropped, but a zero between used levels stays, so {1, 0, 4} reads
    // 1-0-4.
    EXPECT_EQ(FormatHeadingNumber({3, 2, 0, 0, 0, 0, 0, 0}), "3-2");
    EXPECT_EQ(FormatHeadingNumber({1, 0, 0, 0, 0, 0, 0, 0}), "1");
    EXPECT_EQ(FormatHeadingNumber({1, 0, 4, 0, 0, 0, 0, 0}), "1-0-4");
}

// The page as a browser reads it: every SRC, percent-decoded as UTF-8, names a written file.
TEST_F(HtmlExportTest, NonAsciiAndReservedNamesResolveToTheWrittenFiles) {
    for (const std::string title : {std::string("a\"b#c"), std::string("写真é")}) {
        SCOPED_TRACE(title);
        body_.title = title;
        body_.contents.clear();
        body_.contents.push_back(Image(0, "x.jpg", {0, 0, 20, 20}));
        // Both titles share the output folder, so it is emptied between rounds. The files of the
        // last title remain for the check after the loop.
        fs::remove_all(out());
        ASSERT_EQ(Export().failure, HtmlExport::Failure::None);
        const fs::path page = out() / (title + ".htm");
        const fs::path script = dir_ / "check.py";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before python3 opens it. The parser resolves entities in attributes first,
        // then the script percent-decodes the name and looks for the file.
        std::ofstream(script) << R"(import sys, os, urllib.parse
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(); s.bad = []
    def handle_starttag(s, tag, attrs):
        names = [a[0] for a in attrs]
        if tag in ('img', 'a') and names not in (['src'], ['href'], ['http-equiv', 'content']):
            s.bad.append(str(attrs))
        for k, v in attrs:
            if k in ('src', 'href'):
                path = os.path.join(sys.argv[2], urllib.parse.unquote(v, encoding='utf-8', errors='strict'))
                if not os.path.isfile(path): s.bad.append('missing ' + path)
                print('ok', urllib.parse.unquote(v))
p = P(); p.feed(open(sys.argv[1], encoding='cp932').read()); print('\n'.join(p.bad))
)";
        const std::string report = Shell("python3 " + Quote(script) + " " + Quote(page) + " " + Quote(out()));
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4)
            << report;  // 3 ok lines + the empty bad list
        // The script prints an ok line for a missing target too, so the line count can't reveal
        // one and this search has to.
        EXPECT_EQ(report.find("missing"), std::string::npos) << report;
        EXPECT_TRUE(fs::exists(out() / (title + "_001_001.jpg")));
    }
    EXPECT_NE(ReadText(out() / "写真é.htm").find(Utf8ToCp932("写真") + "&#233;_000.jpg<br>"),
              std::string::npos);
}

// Levels are clamped to the eight counters. Level -1 counts as 0 and gives heading 1, while 7, 9
// and 12 all advance the last counter, giving 1, 2 and 3 there.
TEST_F(HtmlExportTest, LevelsOutsideTheTreeUseTheOuterCounters) {
    body_.contents.push_back(Text(-1, "neg", {0, 0, 10, 10}));
    body_.contents.push_back(Text(7, "deep"));
    body_.contents.push_back(Text(9, "deeper"));
    body_.contents.push_back(Image(12, "i.jpg"));
    HtmlExport probe(body_, (dir_ / "out").string());
    EXPECT_EQ(probe.TargetPaths().size(), 4u);  // page, main, area 1, image 1
    ASSERT_EQ(Export().failure, HtmlExport::Failure::None);
    const std::string page = ReadText(out() / "ANO.htm");
    EXPECT_NE(page.find("1 neg<br>"), std::string::npos);
    EXPECT_NE(page.find("1-0-0-0-0-0-0-1 deep<br>"), std::string::npos);
    EXPECT_NE(page.find("1-0-0-0-0-0-0-2 deeper<br>"), std::string::npos);
    EXPECT_NE(page.find("1-0-0-0-0-0-0-3 ANO_001_001.jpg<br>"), std::string::npos);
}

TEST_F(HtmlExportTest, CancelAfterAContentEndsThePageNormally) {
    MakeTwoGroups();
    bool cancel = false;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
    HtmlExport::Hooks hooks;
    hooks.cancelled = [&] { return cancel; };
    // The flag is raised once the image at index 1 is finished, so the export stops before the
    // sound at index 2.
    hooks.contentDone = [&](int index) { cancel = index == 1; };
    hooks.progressRange = [&](int a, int b) { ranges.emplace_back(a, b); };
    hooks.progressPos = [&](int p) { positions.push_back(p); };
    const auto result = Export(hooks);
    EXPECT_TRUE(result.cancelled);
    // Cancelling is reported apart from failure, and the page still gets its closing tags, so what
    // was exported stays a complete document.
    EXPECT_EQ(result.failure, HtmlExport::Failure::None);
    const std::string page = ReadText(out() / "ANO.htm");
    EXPECT_TRUE(page.ends_with("<hr>\r\n</BODY>\r\n</HTML>\r\n")) << page;
    EXPECT_NE(page.find("1-1 ANO_001_001.jpg"), std::string::npos);
    EXPECT_EQ(page.find("1-2"), std::string::npos);
    EXPECT_FALSE(fs::exists(out() / "ANO_001_001.wav"));
    // The range ends at 5, one more than the four contents, and the last position reported before
    // the stop is 2.
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 5}}));
    EXPECT_EQ(positions, (std::vector<int>{1, 1, 2}));
}

TEST_F(HtmlExportTest, ContentFileBlockedByAFolderEndsThePageThere) {
    MakeTwoGroups();
    body_.title = "b";
    // A folder already holding the sound's file name makes writing that file impossible.
    fs::create_directories(out() / "b_001_001.wav");
    // This stands for an older export of a later item. It must survive unchanged, because the run
    // stops before reaching it.
    kvtest::WriteAll(out() / "b_002_001.jpg", {'o', 'l', 'd'});
    const auto result = Export();
    EXPECT_EQ(result.failure, HtmlExport::Failure::ContentFile);
    EXPECT_EQ(result.failedName, "b_001_001.wav");
    const std::string page = ReadText(out() / "b.htm");
    // The link and caption are already in the page when the sound file fails. Unlike a cancelled
    // run, nothing follows them: no rule and no closing tags.
    EXPECT_TRUE(page.ends_with("<A HREF=\"./b_001_001.wav\">1-2 b_001_001.wav</A>\r\n<br>\r\n" +
                               body_.contents[2].record.GetText() + "<br>\r\n"))
        << page;
    EXPECT_EQ(kvtest::ReadFile(out() / "b_002_001.jpg"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(out() / "b_002.jpg"));
}

TEST_F(HtmlExportTest, ReplacedTargetsKeepTheirPermissionsAndNoTemporaryFilesStay) {
    fs::create_directories(out());
    kvtest::WriteAll(out() / "ANO.htm", {'x'});
    // 0640 differs from the mode a new file commonly gets, so a replacement that lost the old
    // permissions would show.
    chmod((out() / "ANO.htm").c_str(), 0640);
    ASSERT_EQ(Export().failure, HtmlExport::Failure::None);
    struct stat st {};
    ASSERT_EQ(stat((out() / "ANO.htm").c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderNames(out()), (std::set<std::string>{"ANO.htm", "ANO_000.jpg"}));
}

}  // namespace
}  // namespace kv
