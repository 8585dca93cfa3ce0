// The sample folder a first start opens, checked by the oracles (exiftool, identify, soxi) and by
// the program's own readers; the tool leaves an existing folder and a stored browser folder alone.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "annotation/document/photo_doc_body.h"
#include "metadata/exif_tags.h"
#include "tests/support/exif_test_util.h"

using namespace kvtest;

namespace {

// One run of the sample tool fills a scratch folder before the first test, and the tests then read
// that shared output. Helpers start the tool and other command-line programs through a shell, pull
// the stored browser folder out of the tool's settings file and take stamps of a folder's files.
// Photos, sounds and the document are compared with fixed values. The last two tests start the
// tool again, with other arguments or settings folders, and look at its exit status and at what it
// left on disk.
const std::string kTool = KAVERO_TOOL;

// Cuts only at the end, so the newlines between the values of a multi-line answer survive for
// comparison.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Runs the tool with its own settings folder; its exit status.
int RunTool(const std::string& config, const std::string& args) {
    int status = -1;
    Sh("XDG_CONFIG_HOME=" + Quote(config) + " ASAN_OPTIONS=detect_leaks=0 " + Quote(kTool) + " " + args +
           " >/dev/null 2>&1",
       &status);
    return status;
}

// Returns an empty string when the file or the value is absent, since an unopened stream reads as
// empty text. Escapes are not decoded, so this suits paths without quotes or backslashes.
std::string ScanFolderOf(const std::string& config) {
    std::ifstream f(config + "/Kavero/user.reg");
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    const std::string key = "\"ScanFolder\"=\"";
    const size_t at = text.find(key);
    // The value runs from the end of the key to the next quote. For "ScanFolder"="/a" the key
    // takes 14 characters and the closing quote is at 16, so 16 - 0 - 14 gives the 2 characters of
    // /a.
    return at == std::string::npos
               ? std::string()
               : text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
}

// Maps each file name to its modification time in nanoseconds and its size. The time reveals a
// file rewritten with identical bytes, which the size alone would miss.
std::map<std::string, std::pair<int64_t, uintmax_t>> Stamps(const std::string& folder) {
    std::map<std::string, std::pair<int64_t, uintmax_t>> stamps;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        stamps[e.path().filename().string()] = {st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                                e.file_size()};
    }
    return stamps;
}

class SampleFolder : public ::testing::Test {
protected:
    // Runs once for the whole suite. The settings stored here under config are what the second-run
    // test later expects to find; tests needing other settings use folders of their own.
    static void SetUpTestSuite() {
        dir = ScratchDir("sample_folder");
        sample = dir + "/sample";
        ASSERT_EQ(RunTool(dir + "/config", Quote(sample) + " --remember"), 0);
    }
    static std::string dir;
    static std::string sample;
};
std::string SampleFolder::dir;
std::string SampleFolder::sample;

TEST_F(SampleFolder, HoldsTheFilesAndNothingHalfMade) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sample))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0002.WAV", "IMG_0003.JPG",
                                               "MEMO_0004.WAV", "Sample.pvn"}));
    EXPECT_FALSE(std::filesystem::exists(sample + ".part"));
}

TEST_F(SampleFolder, PhotosCarryCameraExifAndThumbnails) {
    struct Case {
        const char* name;
        const char* expected;  // Make, Model, DateTimeOriginal, ExposureTime, FNumber, UserComment, size
        bool thumbnail;
    } cases[] = {
        {"IMG_0001.JPG", "Velmora\nVR-300\n2026:04:12 18:32:05\n1/125\n5.6\nEvening on the hills\n2048 1536",
         true},
        {"IMG_0002.JPG", "Velmora\nVR-300\n2026:04:13 10:05:41\n1/250\n8.0\nMeadow by the river\n2048 1536",
         true},
        {"IMG_0003.JPG",
         "Velmora\nVR-200\n2026:04:14 09:12:00\n1/500\n11.0\nHarbour in the morning\n2048 1536", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sample + "/" + c.name;
        // With -s3 exiftool prints bare values, one a line, in the order the tags are asked for.
        // The size comes as 2048x1536, and sed turns its x into a space to match the expected
        // text.
        EXPECT_EQ(Trim(Sh("exiftool -s3 -Make -Model -DateTimeOriginal -ExposureTime -FNumber -UserComment "
                          "-ImageSize " +
                          Quote(path) + " | sed 's/x/ /'")),
                  c.expected);
        const std::string thumb = Trim(
            Sh("exiftool -b -ThumbnailImage " + Quote(path) + " | identify -format '%w %h' - 2>/dev/null"));
        // Without a thumbnail exiftool sends nothing down the pipe, identify fails with its
        // message discarded, and the answer is empty.
        EXPECT_EQ(thumb, c.thumbnail ? "160 120" : "");
        // The program's own reader finds the same.
        Parsed p(ReadFile(path), kExifKindJpeg);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.tags.FindEntry(kTagMake, 0, kExifIfdMain)->GetText(), "Velmora");
        int64_t size = 0;
        int kind = 0;
        EXPECT_EQ(p.tags.GetThumbnailInfo(size, kind), c.thumbnail ? 0 : -1);
    }
}

TEST_F(SampleFolder, SoundsAreWavFilesTheOraclePlays) {
    for (const char* name : {"IMG_0002.WAV", "MEMO_0004.WAV"}) {
        SCOPED_TRACE(name);
        std::string info;
        for (const char* flag : {"-r", "-c", "-b", "-s"})  // rate, channels, bits, samples
            info += Trim(Sh(std::string("soxi ") + flag + " " + Quote(sample + "/" + name))) + " ";
        // Each value is followed by a space, hence the one at the end. 16536 samples at 11025 a
        // second make about 1.5 seconds.
        EXPECT_EQ(info, "11025 1 16 16536 ");
    }
    // Not silence: sox measures the tone.
    const std::string stat = Sh("sox " + Quote(sample + "/MEMO_0004.WAV") + " -n stat 2>&1");
    // The stat effect reports on the error stream, which the command merges into the captured
    // text. The match stops after two decimals, so further digits may vary.
    EXPECT_NE(stat.find("Maximum amplitude:     0.27"), std::string::npos) << stat;
}

TEST_F(SampleFolder, DocumentHoldsATitleAndThreeContents) {
    const std::vector<uint8_t> file = ReadFile(sample + "/Sample.pvn");
    ASSERT_FALSE(kv::PhotoDocBody::IsPlainStream(file));  // stored as the program stores
    kv::PhotoDocBody body;
    body.Load(file);
    EXPECT_EQ(body.title, "夕方の丘");
    EXPECT_EQ(body.mainImage.Width(), 2048);
    EXPECT_EQ(body.mainImage.Height(), 1536);
    // Stops the test here on a wrong count, because the references below index three contents.
    ASSERT_EQ(body.contents.size(), 3u);
    const kv::ContentRecord& text = body.contents[0].record;
    const kv::ContentRecord& sound = body.contents[1].record;
    const kv::ContentRecord& image = body.contents[2].record;
    EXPECT_EQ(text.Kind(), kv::kContentText);
    EXPECT_EQ(text.Area().Shape(), kv::kShapeEllipse);
    EXPECT_FALSE(text.GetText().empty());
    EXPECT_EQ(sound.Kind(), kv::kContentSound);
    EXPECT_EQ(sound.Area().Shape(), kv::kShapeFreehand);
    EXPECT_GT(sound.Area().PointList().Points().size(), 3u);
    EXPECT_EQ(sound.GetText(), "IMG_0002");                          // titled after the memo
    EXPECT_EQ(sound.Payload(), ReadFile(sample + "/IMG_0002.WAV"));  // the memo beside the photo
    EXPECT_EQ(image.Kind(), kv::kContentImage);
    EXPECT_EQ(image.Area().Shape(), kv::kShapeEllipse);
    kv::CRawImage decoded;
    ASSERT_TRUE(image.DecodeImage(decoded));
    EXPECT_GT(decoded.Width(), 0);
    for (const auto& item : body.contents) EXPECT_EQ(item.level, 0);
}

TEST_F(SampleFolder, SecondRunRewritesNothingAndKeepsAStoredFolder) {
    const std::string config = dir + "/config";
    EXPECT_EQ(ScanFolderOf(config), sample);
    const auto before = Stamps(sample);
    // The same settings and folder as the suite's first run, so equal stamps show that the
    // existing files were left as they were.
    ASSERT_EQ(RunTool(config, Quote(sample) + " --remember"), 0);
    EXPECT_EQ(Stamps(sample), before);

    // A folder the user browsed since is kept; the sample is never forced on them.
    const std::string other = dir + "/config2";
    // The stream below creates a file but not its folders, so they must exist first.
    std::filesystem::create_directories(other + "/Kavero");
    // The temporary stream closes at the end of this statement, so the settings are completely
    // written before the tool starts.
    std::ofstream(other + "/Kavero/user.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Kavero\\7321\\Preference]\n\"ScanFolder\"=\"/home/a/"
           "写真\"\n";
    // Keeping the stored folder still counts as success.
    ASSERT_EQ(RunTool(other, Quote(sample) + " --remember"), 0);
    EXPECT_EQ(ScanFolderOf(other), "/home/a/写真");
    // Without --remember the settings are not touched at all.
    const std::string none = dir + "/config3";
    ASSERT_EQ(RunTool(none, Quote(sample)), 0);
    EXPECT_FALSE(std::filesystem::exists(none + "/Kavero/user.reg"));
    // A call with no folder named must fail.
    EXPECT_NE(RunTool(none, ""), 0);
}

TEST_F(SampleFolder, FailedRunLeavesNoFolder) {
    // The folder cannot be made (its parent is a file): an error, and nothing half made.
    WriteFile(dir + "/plain", {1});
    // A regular file cannot hold a folder, so creation fails whatever the rights of the user
    // running the tests.
    EXPECT_NE(RunTool(dir + "/config4", Quote(dir + "/plain/sample")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/plain/sample.part"));
}

}  // namespace
