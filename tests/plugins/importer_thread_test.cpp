// Importer hosts on two threads at once; also built and run with ThreadSanitizer.
#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <thread>

#include "imageio/image_importer.h"
#include "image/raw_image.h"

using namespace kv;

namespace {

const std::string kFake = KAVERO_FAKE_PLUGIN_DIR;

// The QFile destructor closes the file on return, which flushes the content before an importer
// opens the path. A failed open is recorded as a test failure, but the path is returned all the
// same.
std::string Fixture(const std::string& name, const QByteArray& content) {
    const std::string path = std::string(KAVERO_TEST_OUTPUT_DIR) + "/" + name;
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

}  // namespace

TEST(ImporterHost, TwoThreadsShareOnePlugin) {
    const std::string a = Fixture("t1.sta", "0"), b = Fixture("t2.sta", "0");
    std::string found[2];
    bool loaded[2] = {};
    // Each thread writes only its own slot of found and loaded, and the slots are read after both
    // joins, so the test adds no data race of its own for ThreadSanitizer to report.
    auto work = [&](int i, const std::string& path) {
        CImageImporter host(kFake + "/*.ipl");
        CRawImage image;
        loaded[i] = host.LoadRawImage(path, image) && image.IsValid();
        found[i] = CImageImporter::CachedPluginFor("STA");
    };
    std::thread t1(work, 0, a), t2(work, 1, b);
    t1.join();
    t2.join();
    EXPECT_TRUE(loaded[0] && loaded[1]);
    EXPECT_EQ(found[0], found[1]);
    EXPECT_EQ(found[0], kFake + "/C_STATUS.Ipl");
}
