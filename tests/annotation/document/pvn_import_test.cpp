/*
 * Checks that documents open as plain images through the import plug-in, by two routes. Some tests
 * go through CImageImporter, as a host would, and compare its answers with the document's own main
 * image. The last one loads the plug-in itself and calls its exported entries, to see return codes
 * and header fields directly. Both routes need the built plug-in in the staged Importer folder,
 * and the documents are written to disk first because the entries take paths.
 */
#include "annotation/document/photo_doc_body.h"
#include "doc_test_util.h"
#include "image/dib_bitmap.h"
#include "imageio/image_importer.h"
#include "imageio/plugin_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace kv {
namespace {

const std::string kPluginFolder = std::string(KAVERO_STAGE_DIR) + "/Importer";

// A failed Store is recorded but does not stop the caller: the ASSERT macros return without a
// value and cannot be used in a function that returns one.
std::string StoreDocument(const std::string& name, PhotoDocBody& body) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(body.Store(bytes));
    const auto path = kvtest::OutputDir("pvn_import") / name;
    kvtest::WriteAll(path, bytes);
    return path.string();
}

// The plug-in's entries, called directly.
struct Plugin {
    // With RTLD_NOW an unresolved symbol already fails here and leaves the handle null, instead of
    // failing later at a call.
    void* handle = dlopen((kPluginFolder + "/PVN.IPL").c_str(), RTLD_NOW | RTLD_LOCAL);
    ~Plugin() {
        if (handle) {
            dlclose(handle);
        }
    }
    // Fn must be the exact pointer type of the entry, as dlsym carries no type. Check the handle
    // first, and do not use the pointers after this object is gone, since the destructor unloads
    // the code.
    template <typename Fn>
    Fn Entry(const char* name) {
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }
};

TEST(PvnImport, HostOpensADocumentAsItsDecodedMainImage) {
    PhotoDocBody body;
    test::MakeGradient(body.mainImage, 150, 97);
    ContentTreeItem item;
    item.record.SetText("dropped by the plug-in");
    body.contents = {item};
    const std::string path = StoreDocument("doc.pvn", body);

    PhotoDocBody loaded;
    loaded.Load(kvtest::ReadFile(path));
    // The reference is the stored file decoded again, not the gradient, because JPEG changes the
    // pixels. Both sides then decode the same stream and can be compared exactly.
    const CRawImage& expected = loaded.mainImage;

    // The pattern is in lower case while the file is PVN.IPL, so the match must ignore case.
    CImageImporter importer(kPluginFolder + "/*.ipl");
    RawImageInfo info{};
    ASSERT_TRUE(importer.GetRawInfo(path, info));
    EXPECT_EQ(info.type, kTypeBgr24);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.bitsPerChannel, 8);
    EXPECT_EQ(info.width, 150);

    CRawImage image;
    ASSERT_TRUE(importer.LoadRawImage(path, image));
    ASSERT_EQ(image.Type(), kTypeBgr24);
    ASSERT_EQ(image.Width(), expected.Width());
    ASSERT_EQ(image.Height(), expected.Height());
    for (int y = 0; y < image.Height(); ++y) {
        // Compares the 450 pixel bytes of a row and leaves out any padding behind them.
        ASSERT_EQ(std::memcmp(image.GetRow(y), expected.GetRow(y), 150 * 3), 0) << y;
    }

    CDibBitmap dib;
    ASSERT_TRUE(importer.LoadDib(path, dib));
    EXPECT_EQ(dib.GetBitsPerPixel(), 24);
}

TEST(PvnImport, CraftedImageInformationCannotMisleadTheHost) {
    // The record claims a huge grey image; the stream holds a small colour one.
    const auto dir = kvtest::OutputDir("pvn_import");
    const auto jpeg = test::MakeOutsideJpeg(dir, "small", 40, 30);
    const auto bytes = test::Encode(dir, "crafted",
                                    R"({"imageInfo": [14, 0, 60000, 60000, 1.0, 1.0, 1, 16], "jpeg": ")" +
                                        jpeg.string() + R"(", "nibbleMap": )" + test::NibbleMapJson() + "}");
    const auto path = dir / "crafted.pvn";

    CImageImporter importer(kPluginFolder + "/*.ipl");
    RawImageInfo info{};
    // Size, type and orientation must follow the stream. A buffer sized from the record would take
    // 60000 x 60000 x 2 bytes, about 7.2 GB, for a 40 x 30 picture.
    ASSERT_TRUE(importer.GetRawInfo(path.string(), info));
    EXPECT_EQ(info.type, kTypeBgr24);
    EXPECT_EQ(info.orientation, 1);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 30);
    CRawImage image;
    ASSERT_TRUE(importer.LoadRawImage(path.string(), image));
    EXPECT_EQ(image.Width(), 40);
    CDibBitmap dib;
    ASSERT_TRUE(importer.LoadDib(path.string(), dib));
    EXPECT_EQ(dib.GetBitsPerPixel(), 24);
}

TEST(PvnImport, EntriesAnswerAsTheHostExpects) {
    Plugin plugin;
    ASSERT_NE(plugin.handle, nullptr) << dlerror();
    auto ext = plugin.Entry<ImportExtProcFn>("ImportExtProc");
    auto rawInfo = plugin.Entry<ImageRawInfoExProcFn>("ImageRawInfoExProc");
    auto dibInfo = plugin.Entry<ImageDIBInfoExProcFn>("ImageDIBInfoExProc");
    auto rawData = plugin.Entry<ImageRawDataExProcFn>("ImageRawDataExProc");
    auto dibData = plugin.Entry<ImageDIBDataExProcFn>("ImageDIBDataExProc");
    ASSERT_TRUE(ext && rawInfo && dibInfo && rawData && dibData);

    char extensions[2][8] = {};
    EXPECT_EQ(ext(extensions, 0), 0);
    // There is room for two extensions, but the plug-in fills one and returns that count; with no
    // room it returned 0.
    EXPECT_EQ(ext(extensions, 2), 1);
    EXPECT_STREQ(extensions[0], ".PVN");

    // A version 1.0 document still describes its main image.
    const auto dir = kvtest::OutputDir("pvn_import");
    const auto jpeg = test::MakeOutsideJpeg(dir, "old", 24, 16);
    test::Encode(dir, "old", R"({"magic": "#7320", "version": "1.0", "jpeg": ")" + jpeg.string() + R"("})");
    const std::string old = (dir / "old.pvn").string();
    KvBitmapInfoHeader header{};
    ASSERT_EQ(dibInfo(old.c_str(), nullptr, &header, 0), KV_STATUS_OK);
    EXPECT_EQ(header.biWidth, 24);
    EXPECT_EQ(header.biHeight, 16);
    EXPECT_EQ(header.biBitCount, 24);
    // 96 dots per inch are 96 / 0.0254 = 3779.5 per metre, cut to a whole number.
    EXPECT_EQ(header.biXPelsPerMeter, 3779);

    // A file that is no document, or none at all: 6 from every image entry.
    test::Encode(dir, "bad", R"({"magic": "#7399"})");
    std::vector<uint8_t> buffer(64 * 1024);
    RawImageInfo info{};
    for (const std::string& path : {(dir / "bad.pvn").string(), (dir / "missing.pvn").string()}) {
        EXPECT_EQ(rawInfo(path.c_str(), nullptr, &info, 0), KV_STATUS_UNSUPPORTED);
        EXPECT_EQ(dibInfo(path.c_str(), nullptr, &header, 0), KV_STATUS_UNSUPPORTED);
        EXPECT_EQ(rawData(path.c_str(), nullptr, buffer.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          0, 0, nullptr),
                  KV_STATUS_UNSUPPORTED);
        EXPECT_EQ(dibData(path.c_str(), nullptr, buffer.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          0, 0, nullptr),
                  KV_STATUS_UNSUPPORTED);
    }
}

}  // namespace
}  // namespace kv
