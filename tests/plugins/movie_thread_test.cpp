// Movies through the importer host on the staged installation: this program runs beside a copy of
// the stage's machine registry file, so ZLQ.IPL finds JPEG.IPL the way the installed programs'
// copy does. Also built and run with ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "movie_test_util.h"
#include "tests/support/output_dir.h"

namespace fs = std::filesystem;
using namespace kv;

namespace {

const std::string kStage = KAVERO_STAGE_DIR;

std::string Out() {
    return kvtest::OutputDir("movie_threads").string();
}

class MovieHost : public testing::Test {
protected:
    static void SetUpTestSuite() {
        kvtest::FreshOutputDir("movie_threads");
        setenv("XDG_DATA_HOME", (Out() + "/data").c_str(), 1);
        fs::copy_file(kStage + "/machine.reg", kvtest::ProgramFolder() + "/machine.reg",
                      fs::copy_options::overwrite_existing);
    }
};

}  // namespace

TEST_F(MovieHost, UpperCaseMovieLoadsAsColourImage) {
    const std::string path = Out() + "/clip.MOV";
    ASSERT_TRUE(kvtest::MakeMovie(
        path, "testsrc=size=70x50:rate=25",
        {"-frames:v", "5", "-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p", "-f", "mov"}));
    CImageImporter host(kStage + "/Importer/*.ipl");
    CRawImage image;
    ASSERT_TRUE(host.LoadRawImage(path, image));
    EXPECT_EQ(image.Width(), 70);
    EXPECT_EQ(image.Height(), 50);
    EXPECT_EQ(image.Channels() * image.BitsPerChannel(), 24);
}

TEST_F(MovieHost, EightThreadsAskAtOnce) {
    constexpr int kThreads = 8;
    std::string paths[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        paths[i] = Out() + "/m" + std::to_string(i) + ".mov";
        const std::string size = std::to_string(40 + 6 * i) + "x" + std::to_string(30 + 2 * i);
        ASSERT_TRUE(kvtest::MakeMovie(paths[i], "testsrc=size=" + size + ":rate=25",
                                      {"-frames:v", "2", "-c:v", "mjpeg"}));
    }
    RawImageInfo infos[kThreads] = {};
    bool answered[kThreads] = {};
    std::vector<std::thread> threads;
    // A host object belongs to one thread; the plug-in and its JPEG importer are shared.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            CImageImporter host(kStage + "/Importer/*.ipl");
            answered[i] = host.GetRawInfo(paths[i], infos[i]);
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(answered[i]);
        EXPECT_EQ(infos[i].width, 40 + 6 * i);
        EXPECT_EQ(infos[i].height, 30 + 2 * i);
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Out() + "/data/Kavero/7300/Temp", ec))
        ADD_FAILURE() << "left behind: " << e.path();
}
