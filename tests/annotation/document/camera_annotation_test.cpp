/*
 * Parses the description text a camera writes beside its pictures and checks which linked files
 * come out, with which kind and area. Links name paths as the camera saw them, so they are first
 * mapped onto the folder where the card is found now. The results are parallel lists: one index
 * gives the kind, rectangle and path of the same link. One test builds a small card on disk,
 * because links through symbolic links can be judged only against real files.
 */
#include "annotation/document/camera_annotation.h"
#include "annotation/document/content_record.h"
#include "tests/support/output_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kv {
namespace {

namespace fs = std::filesystem;

// The folders are made first, since an ofstream does not create them. The temporary stream closes
// the file at the end of its statement.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "x";
}

TEST(CameraAnnotation, LinksResolveUnderTheCameraRoot) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const std::string base = "/media/card/DCIM/F1";
    const Case cases[] = {
        {"/DCIM/F1/ANN1/S1.WAV", "/media/card/DCIM/F1/ANN1/S1.WAV"},
        {"/DCIM/F2/P2.JPG", "/media/card/DCIM/F2/P2.JPG"},    // a sibling camera folder
        {"/DCIM/F10/A.WAV", "/media/card/DCIM/F10/A.WAV"},    // F1 is no prefix of F10
        {"/X/Y.WAV", "/media/card/X/Y.WAV"},                  // no common folder
        {"/X/DCIM/F1/Z.WAV", "/media/card/X/DCIM/F1/Z.WAV"},  // replaced at the start only
        {"/DCIM/F1/../../../etc/passwd", ""},
        {"../etc/passwd", ""},
    };
    for (const Case& c : cases) {
        // The second argument fixes the mapping. Its folder /DCIM/F1 matches the end of the base
        // folder, which leaves /media/card as the root for the other paths. A source that climbs
        // above the root gives an empty string.
        EXPECT_EQ(CameraAnnotation::ResolveLinkedPath(base, "/DCIM/F1/P1.JPG", c.source), c.expected)
            << c.source;
    }
}

TEST(CameraAnnotation, CardFolderGivesMainImageAndLinkedContents) {
    const fs::path out = kvtest::FreshOutputDir("camera_annotation");
    const fs::path card = out / "card";
    const fs::path folder = card / "DCIM" / "F1";
    Touch(folder / "P1.JPG");
    Touch(folder / "ANN0001" / "S1.WAV");
    Touch(card / "DCIM" / "F2" / "P2.JPG");
    Touch(card / "MISC" / "M.WAV");
    // This file lies beside the card and does exist, so a link to it can be dropped only for its
    // place and not for being missing.
    Touch(out / "secret.WAV");
    // The target counts from the link's own folder: four steps up lead from ANN0001 through F1,
    // DCIM and card to the output folder. Creating the link throws if it is already there, so the
    // folder has to be fresh.
    fs::create_symlink("../../../../secret.WAV", folder / "ANN0001" / "link.WAV");

    const fs::path description = folder / "ANN0001" / "ANN0001.TXT";
    // Tag names are case-sensitive, so LINKEDSND adds nothing and the lower-case poslink opens no
    // new area. The link after the closing Annotation tag is not read either.
    std::ofstream(description, std::ios::binary)
        << "junk <Other a=\"1\"> <Annotation mainImage=\"/DCIM/F1/P1.JPG\">\r\n"
           "<linkedSnd source=\"/DCIM/F1/ANN0001/S1.WAV\"/>\r\n"
           "<posLink position=\"100 50\" areaSize=\"40 30\">\r\n"
           "<linkedImg source=\"/DCIM/F2/P2.JPG\"/>\r\n"
           "<linkedSnd source=\"/MISC/M.WAV\"/>\r\n"
           "</posLink>\r\n"
           "<posLink position=\"100  50\" areaSize=\"40 30\">\r\n"
           "<linkedSnd source=\"/DCIM/F1/../../../secret.WAV\"/>\r\n"
           "<linkedSnd source=\"/DCIM/F1/ANN0001/link.WAV\"/>\r\n"
           "<LINKEDSND source=\"/DCIM/F1/ANN0001/S1.WAV\"/>\r\n"
           "<poslink position=\"1 1\" areaSize=\"1 1\">\r\n"
           "<linkedImg source=\"/DCIM/F1/P1.JPG\"/>\r\n"
           "</posLink>\r\n"
           "</Annotation>\r\n"
           "<linkedSnd source=\"/DCIM/F1/ANN0001/S1.WAV\"/>\r\n";

    CameraAnnotation parsed;
    ASSERT_TRUE(parsed.Parse(description.string()));
    EXPECT_EQ(parsed.GetMainImagePath(), (folder / "P1.JPG").string());
    // The base folder is the parent of the folder holding the description.
    EXPECT_EQ(parsed.GetBaseFolder(), folder.string());
    // Of the links inside the Annotation tag, the one climbing out of the card and the one through
    // the symbolic link are dropped without failing the parse.
    EXPECT_EQ(parsed.Kinds(),
              (std::vector<int32_t>{kContentSound, kContentImage, kContentSound, kContentImage}));
    // A link outside any posLink has an empty rectangle. Position 100 50 with size 40 30 gives
    // right 140 and bottom 80. The double space in the second posLink makes the top read as 0, so
    // the bottom is 30. The last image keeps that rectangle because the lower-case poslink around
    // it is ignored.
    EXPECT_EQ(parsed.Rects(), (std::vector<AreaRect>{
                                  {0, 0, 0, 0}, {100, 50, 140, 80}, {100, 50, 140, 80}, {100, 0, 140, 30}}));
    // A wrong count ends the test here, before the list is indexed.
    ASSERT_EQ(parsed.Paths().size(), 4u);
    EXPECT_EQ(parsed.Paths()[0], (folder / "ANN0001" / "S1.WAV").string());
    EXPECT_EQ(parsed.Paths()[1], (card / "DCIM" / "F2" / "P2.JPG").string());
    EXPECT_EQ(parsed.Paths()[2], (card / "MISC" / "M.WAV").string());
    EXPECT_EQ(parsed.Paths()[3], (folder / "P1.JPG").string());
    for (const std::string& path : parsed.Paths()) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
}

TEST(CameraAnnotation, MalformedDescriptions) {
    CameraAnnotation parsed;
    // A position with one number is an error, unlike the double space in the card test, which is
    // accepted.
    EXPECT_THROW(
        parsed.ParseText("<Annotation mainImage=\"/D/P.JPG\"><posLink position=\"100\" areaSize=\"1 2\">",
                         "/c/D/A/A.TXT"),
        std::invalid_argument);

    // Unquoted values read as empty; no Annotation tag gives no links and no main image.
    parsed.ParseText("<Annotation mainImage=/D/P.JPG><linkedSnd source=\"/D/S.WAV\"/></Annotation>",
                     "/c/D/A/A.TXT");
    EXPECT_EQ(parsed.GetMainImagePath(), "");
    parsed.ParseText("<annotation mainImage=\"/D/P.JPG\"><linkedSnd source=\"/D/S.WAV\"/>", "/c/D/A/A.TXT");
    EXPECT_TRUE(parsed.Paths().empty());
    EXPECT_EQ(parsed.GetMainImagePath(), "");

    // A main image named ".." is no name inside the base folder.
    parsed.ParseText("<Annotation mainImage=\"/D/..\">", "/c/D/A/A.TXT");
    EXPECT_EQ(parsed.GetMainImagePath(), "");

    // Text after a zero byte is not read.
    parsed.ParseText(
        std::string_view("<Annotation mainImage=\"/D/P.JPG\">\0<linkedSnd source=\"/D/S.WAV\"/>", 60),
        "/c/D/A/A.TXT");
    // The view is given an explicit length that reaches past the zero byte; one made from the bare
    // literal would end there by itself and prove nothing.
    EXPECT_EQ(parsed.GetMainImagePath(), "/c/D/P.JPG");
    EXPECT_TRUE(parsed.Paths().empty());

    // A file that cannot be opened is reported by the return value, not by an exception.
    EXPECT_FALSE(parsed.Parse("/nonexistent/ANN0001/ANN0001.TXT"));
}

}  // namespace
}  // namespace kv
