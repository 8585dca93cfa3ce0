// The window-free rules of the annotation document: file kinds, titles, save names, the atomic
// save and the composition geometry.

#include "annotation/document/aphoto_doc_core.h"
#include "base/atomic_target.h"
#include "base/error_texts.h"
#include "doc_test_util.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace kv {
namespace {

using kvtest::OutputDir;
using kvtest::ReadFile;
using kvtest::WriteAll;

// A camera annotation file needs an annNNNN-like folder, a file of the same name and the extension
// TXT, with letter case ignored. Equal names are not enough: xyz1/XYZ1.TXT is refused.
TEST(APhotoDocCore, FileKindsAndTemplateMatch) {
    const auto dir = OutputDir("doc_core_kinds");
    std::filesystem::create_directories(dir / "ann0001");
    std::filesystem::create_directories(dir / "DCIM");
    // The test writes none of these files, so the answers have to come from the path text.
    EXPECT_TRUE(IsCameraAnnotationFile((dir / "ann0001" / "ANN0001.TXT").string()));
    EXPECT_TRUE(IsCameraAnnotationFile((dir / "ANN0001" / "ann0001.txt").string()));
    EXPECT_FALSE(IsCameraAnnotationFile((dir / "DCIM" / "ANN0001.TXT").string()));
    EXPECT_FALSE(IsCameraAnnotationFile((dir / "ann0001" / "ANN0001.DOC").string()));
    EXPECT_FALSE(IsCameraAnnotationFile((dir / "xyz1" / "XYZ1.TXT").string()));
    EXPECT_TRUE(IsPvnFile("/a/b.PvN"));
    // Here "pvn" is the whole file name and not an extension.
    EXPECT_FALSE(IsPvnFile("/a/pvn"));
    const std::pair<const char*, int> cases[] = {{"photo.JPG", 4},   {"scan.tiff", 4}, {"a.PvN", 4},
                                                 {"b.jpe", 4},       {"c.bmp", 4},     {"clip.avi", 3},
                                                 {"ANN0001.TXT", 3}, {"x", 3}};
    // Picture extensions and .PvN give 4, whatever their letter case. ANN0001.TXT gives 3 here
    // because its folder is /tmp.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(MatchAnoDocType(std::string("/tmp/") + name), expected) << name;
}

TEST(APhotoDocCore, TitlesStaySaveable) {
    // The character é becomes a single question mark, while the Japanese title below stays whole
    // and loses just its last extension.
    EXPECT_EQ(DocTitleFromFile("/p/café.jpg"), "caf?");
    EXPECT_EQ(DocTitleFromFile("/p/写真.tar.jpg"), "写真.tar");
    std::string longName(70, 'x');
    EXPECT_EQ(DocTitleFromFile("/p/" + longName + ".jpg"), std::string(64, 'x'));
    std::string body;
    PhotoDocBody doc;
    // Both é and the emoji have to be replaced by the time Store sees the title.
    doc.title = DocTitleFromFile("/p/café 😀.jpg");
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(doc.Store(bytes, &body)) << body;
}

// An existing path is kept if the third value is empty; otherwise that value becomes the name, in
// the old file's folder first and in the picture's folder second. A name with a slash or a
// question mark gives "*.pvn" instead. Without a third value, "a:b" is cut at the colon.
TEST(APhotoDocCore, SaveNameProposals) {
    struct Case {
        SaveProposal in;
        std::string expected;
    } cases[] = {
        {{"/d/old.pvn", "old.pvn", "", "", true}, "/d/old.pvn"},
        {{"", "photo", "", "/img/photo.jpg", true}, "photo.pvn"},
        {{"", "a:b", "", "", true}, "a.pvn"},
        {{"", "photo", "旅行", "/img/photo.jpg", true}, "/img/旅行.pvn"},
        {{"/d/old.pvn", "old.pvn", "新", "/img/photo.jpg", true}, "/d/新.pvn"},
        {{"", "photo", "a/b", "/img/photo.jpg", true}, "*.pvn"},
        {{"/d/old.pvn", "old", "a?b", "", true}, "/d/*.pvn"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProposeSaveName(c.in), c.expected) << c.in.paneTitle;
}

std::string Sha256(const std::filesystem::path& p) {
    QFile f(QString::fromStdString(p.string()));
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

TEST(APhotoDocCore, FailedSaveKeepsTheOldFileAndLeavesNothingNew) {
    const auto dir = OutputDir("doc_core_save");
    // Files of an earlier run would spoil the count at the end, which expects old.pvn alone.
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    PhotoDocBody body;
    body.title = "旧";
    const auto old = dir / "old.pvn";
    std::string error;
    ASSERT_TRUE(SavePhotoDocFile(body, old.string(), &error)) << error;
    const std::string before = Sha256(old);

    body.title = "新";
    // The hook stands in for the write step and fails halfway, when part of the data is already
    // out. It sets errno after Write, because Write may change it and the error text is made from
    // it.
    SetSaveWriteHook([](CAtomicTarget& target, const std::vector<uint8_t>& bytes) {
        target.Write(bytes.data(), bytes.size() / 2);
        errno = ENOSPC;
        return false;
    });
    // One save would replace a file and the other would create one; the first must leave the old
    // bytes, the second no file.
    EXPECT_FALSE(SavePhotoDocFile(body, old.string(), &error));
    EXPECT_FALSE(SavePhotoDocFile(body, (dir / "new.pvn").string(), &error));
    // The hook stays in force across saves, so it is removed before the ones below that need the
    // real write.
    SetSaveWriteHook({});
    // The system's reason, in the user's language.
    EXPECT_EQ(error, SystemErrorText(ENOSPC));
    EXPECT_EQ(Sha256(old), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.pvn"));
    // Counting the entries finds a leftover whatever its name is.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left";

    // A read-only target is refused and kept.
    ::chmod(old.c_str(), 0444);
    // Replacing a file by rename needs write access to the folder, not to the file, so the
    // target's own mode has to be respected separately.
    EXPECT_FALSE(SavePhotoDocFile(body, old.string(), &error));
    EXPECT_EQ(error, SystemErrorText(EACCES));
    EXPECT_EQ(Sha256(old), before);
    ::chmod(old.c_str(), 0644);

    ASSERT_TRUE(SavePhotoDocFile(body, old.string(), &error));
    PhotoDocBody back;
    back.Load(ReadFile(old));
    EXPECT_EQ(back.title, "新");
}

// Both pictures are centred in equal cells as wide and as high as the larger one, with a tenth of
// the cell width between them. For 400x300 and 200x600 the cells are 400x600 and the gap is 40, so
// the total width is 840. The parent starts at 440 + 100 = 540 and the main picture at a top of
// 150.
TEST(APhotoDocCore, CompositionGeometry) {
    struct Case {
        QSize main, parent, total;
        QRect mainRect, parentRect;
        // The scale is kept as a fraction of whole numbers: 2000 * 1828 / 3000 rounds to 1219.
        // Pictures that keep their size have 1 and 1.
        int from, to;
    } cases[] = {
        {{3000, 2000}, {3000, 2000}, {3838, 1219}, {0, 0, 1828, 1219}, {2010, 0, 1828, 1219}, 3000, 1828},
        {{400, 300}, {200, 600}, {840, 600}, {0, 150, 400, 300}, {540, 0, 200, 600}, 1, 1},
        {{100, 100}, {100, 100}, {210, 100}, {0, 0, 100, 100}, {110, 0, 100, 100}, 1, 1},
    };
    for (const auto& c : cases) {
        const CompositionLayout l = ComputeComposition(c.main, c.parent);
        EXPECT_EQ(l.total, c.total);
        EXPECT_EQ(l.mainRect, c.mainRect);
        EXPECT_EQ(l.parentRect, c.parentRect);
        EXPECT_EQ(l.scaleFrom, c.from);
        EXPECT_EQ(l.scaleTo, c.to);
    }
}

}  // namespace
}  // namespace kv
