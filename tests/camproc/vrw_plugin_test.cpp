// VRW.IPL, loaded like the importer host loads it, on generated raw files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "imageio/plugin_api.h"
#include "tests/support/output_dir.h"
#include "vrw_gen.h"

namespace {

// unique_ptr does not call its deleter for a null handle, so a failed dlopen leads to no dlclose.
struct Closer {
    void operator()(void* h) const { dlclose(h); }
};

// Keeps the library loaded for as long as the object lives; function pointers from Entry must not
// be called after that. RTLD_NOW makes an unresolved symbol fail the load itself instead of a
// later call.
struct Plugin {
    std::unique_ptr<void, Closer> handle{dlopen(KAVERO_STAGE_DIR "/Importer/VRW.IPL", RTLD_NOW | RTLD_LOCAL)};
    template <typename F>
    F Entry(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle.get(), name));
    }
};

// The context is the caller's int counter. Calls one and two return 0, the third returns 5.
int CancelAfterTwo(int, int, void* context) {
    return ++*static_cast<int*>(context) > 2 ? 5 : 0;  // any nonzero value stops the host's loads
}

// Walks through the plug-in's entry points in a host's order: capabilities, extensions, image
// information, then pixels into a buffer sized from that information. The failing loads follow,
// and the check for leftovers comes last so that it covers the cancelled load too.
TEST(VrwPlugin, DevelopsRawFilesIntoDeepImages) {
    const std::string dir = kvtest::FreshOutputDir("camproc_raw/plugin").string();
    // Set before the plug-in is loaded, so that its temporary files land in this test's folder,
    // which is searched at the end.
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);

    Plugin plugin;
    ASSERT_NE(plugin.handle, nullptr) << dlerror();
    auto cap = plugin.Entry<ImportCapProcFn>("ImportCapProc");
    auto ext = plugin.Entry<ImportExtProcFn>("ImportExtProc");
    auto info = plugin.Entry<ImageRawInfoExProcFn>("ImageRawInfoExProc");
    auto data = plugin.Entry<ImageRawDataExProcFn>("ImageRawDataExProc");
    ASSERT_TRUE(cap && ext && info && data);
    EXPECT_EQ(cap() & KV_IMPORT_CAP_COLOR_MATCHING, 0);  // the host does the colour matching
    char exts[32][8] = {};
    ASSERT_EQ(ext(exts, 32), 1);
    EXPECT_STREQ(exts[0], ".VRW");

    vrwgen::Options o;
    // The PRD keeps the default image size of 24 x 16, while 37 x 52 is expected below, 8 less
    // than the sensor each way.
    o.modelCode = "ZZ99";  // a model whose PRD image size differs from the developed size
    o.sensorWidth = 45;
    o.sensorHeight = 60;
    o.mosaic.assign(45 * 60, 1500);
    const std::string path = dir + "/uniform.vrw";
    vrwgen::Write(path, vrwgen::Build(o));

    RawImageInfo ri{};
    ASSERT_EQ(info(path.c_str(), nullptr, &ri, KV_IMPORT_OPTION), KV_STATUS_OK);
    EXPECT_EQ(ri.type, 18);
    EXPECT_EQ(ri.width, 37);
    EXPECT_EQ(ri.height, 52);
    EXPECT_EQ(ri.channels, 3);
    EXPECT_EQ(ri.bitsPerChannel, 16);
    EXPECT_EQ(ri.orientation, 0);

    // Rows are padded to a multiple of 4 bytes: 37 * 6 = 222 becomes 224. The 0xEE fill makes
    // pixels that were never written recognisable.
    const size_t stride = (37 * 6 + 3) / 4 * 4;
    std::vector<uint8_t> pixels(stride * 52, 0xEE);
    ASSERT_EQ(data(path.c_str(), nullptr, pixels.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1,
                   nullptr),
              KV_STATUS_OK);
    std::set<std::vector<uint8_t>> distinct;
    for (int y = 0; y < 52; ++y) {
        for (int x = 0; x < 37; ++x) {
            const uint8_t* p = &pixels[stride * y + x * 6];
            // Collects the six bytes of each pixel as one value; a flat mosaic has to leave a
            // single entry, edges included.
            distinct.emplace(p, p + 6);
        }
    }
    // This has to stop the test on failure, since the next line dereferences the first entry.
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), std::vector<uint8_t>(6, 0xEE));

    // A cancel from the host's callback, and files that are not raw files.
    int calls = 0;
    EXPECT_EQ(data(path.c_str(), nullptr, pixels.data(), nullptr, nullptr, nullptr, nullptr, &CancelAfterTwo,
                   0, 1, &calls),
              KV_STATUS_CANCELLED);
    vrwgen::Options bad;
    bad.magic = std::string("\0XYZ", 4);
    vrwgen::Write(dir + "/bad.vrw", vrwgen::Build(bad));
    EXPECT_EQ(info((dir + "/bad.vrw").c_str(), nullptr, &ri, 0), KV_STATUS_UNSUPPORTED);
    EXPECT_EQ(info((dir + "/missing.vrw").c_str(), nullptr, &ri, 0), KV_STATUS_OPEN_FAILED);

    // The developed files went with the load: only the temporary folder's own files remain.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/data")) {
        // rfind with position 0 tests the start of the name, so npos means that it does not begin
        // with this prefix. The iterator throws if the folder is absent, so the loads must have
        // created it.
        EXPECT_EQ(entry.path().filename().string().rfind("fulrgb", 0), std::string::npos) << entry.path();
    }
}

// Takes the same kind of file through the host class, which has to pick the plug-in by the file's
// extension and size the image itself.
TEST(VrwPlugin, ImporterHostOpensARawFileAsADeepImage) {
    const std::string dir = kvtest::FreshOutputDir("camproc_raw/host").string();
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);

    vrwgen::Options o;
    o.modelCode = "ZZ99";
    o.sensorWidth = 45;
    o.sensorHeight = 60;
    o.mosaic.assign(45 * 60, 1500);
    const std::string path = dir + "/PICT0001.VRW";
    vrwgen::Write(path, vrwgen::Build(o));

    // The pattern is in lower case and the plug-in's file name in upper case; the cached path
    // checked below shows that the host found it all the same.
    kv::CImageImporter host(KAVERO_STAGE_DIR "/Importer/*.ipl");
    kv::CRawImage image;
    ASSERT_TRUE(host.LoadRawImage(path, image)) << host.GetLastStatus();
    EXPECT_EQ(kv::CImageImporter::CachedPluginFor("VRW").find("VRW.IPL") != std::string::npos, true);
    EXPECT_EQ(image.Width(), 37);
    EXPECT_EQ(image.Height(), 52);
    EXPECT_EQ(image.Channels(), 3);
    EXPECT_EQ(image.BitsPerChannel(), 16);
    // A uniform mosaic develops into one colour.
    std::set<std::vector<uint8_t>> distinct;
    // Rows are fetched through GetRow, so the loop does not depend on how the image pads them. A
    // pixel is three channels of two bytes.
    for (int y = 0; y < image.Height(); ++y) {
        const uint8_t* row = image.GetRow(y);
        for (int x = 0; x < image.Width(); ++x) distinct.emplace(row + x * 6, row + x * 6 + 6);
    }
    EXPECT_EQ(distinct.size(), 1u);
}

}  // namespace
