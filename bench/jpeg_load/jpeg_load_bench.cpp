// Loading a 12-megapixel JPEG through the importer host and JPEG.IPL, side by side with djpeg
// decoding the same file in the same run. Each iteration runs one load of ours and one djpeg
// (PPM written to /dev/null, process start included, nothing subtracted) back to back, so both
// see the same machine load; the medians of the two series are compared at the end as a time
// ratio (ours / djpeg); the goal is at most 1.1.
//
// Measured on a shared 8-core virtual machine: ours/djpeg = 3.42 (922 ms against 270 ms) while the
// pixel block was a memfd faulted in 4 KiB pages, 0.66 to 0.72 (74-78 ms against 102-118 ms) since
// it is anonymous memory faulted in huge pages. What is left of ours is libjpeg's decoding itself
// and the kernel clearing the fresh 36 MB block; djpeg spends the same decoding plus its process
// start and the PPM writing.
//
//   cmake --build build/bench --target bench_jpeg_load jpeg_import && build/bench/bench/bench_jpeg_load
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imageio/image_importer.h"
#include "imageio/jpeg_glue.h"
#include "image/raw_image.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Milliseconds of every iteration of the last run, ours and djpeg's.
std::vector<double> g_ours, g_djpeg;

const std::string& InputFile() {
    static const std::string path = [] {
        // A photograph-like picture: smooth gradients with fine texture, quality 90.
        std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = rgb.data() + (size_t(y) * kW + x) * 3;
                p[0] = uint8_t(x * 255 / kW + ((x * 7 + y * 3) & 15));
                p[1] = uint8_t(y * 255 / kH + ((x ^ y) & 7));
                p[2] = uint8_t((x + y) / 30);
            }
        std::vector<uint8_t> jpeg;
        kv::JpegEncodeImage(rgb.data(), 16, false, kW, kH, 90, 300, 300, true, jpeg);
        const std::string p = QDir::temp().filePath("kavero_bench_12mp.jpg").toStdString();
        QFile f(QString::fromStdString(p));
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(jpeg.data()), qint64(jpeg.size()));
        return p;
    }();
    return path;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void OursBesideDjpeg(benchmark::State& state) {
    const std::string& path = InputFile();
    const QString qpath = QString::fromStdString(path);
    g_ours.clear();
    g_djpeg.clear();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        {
            // A fresh host per load, as the program makes one.
            kv::CImageImporter host(std::string(KAVERO_STAGE_DIR) + "/Importer/*.ipl");
            kv::CRawImage image;
            if (!host.LoadRawImage(path, image) || image.Width() != kW)
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(image.GetPixels());
        }
        const double ours = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        QProcess p;
        p.start("djpeg", {"-pnm", "-outfile", "/dev/null", qpath});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            state.SkipWithError("djpeg failed");
        const double djpeg = double(t.nsecsElapsed()) / 1e6;
        g_ours.push_back(ours);
        g_djpeg.push_back(djpeg);
        state.SetIterationTime(ours / 1e3);
    }
    state.counters["djpeg_ms"] = Median(g_djpeg);
    state.counters["ours_ms"] = Median(g_ours);
}

}  // namespace

BENCHMARK(OursBesideDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("warning: built with sanitizers; build the release configuration for real times\n");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double ours = Median(g_ours), djpeg = Median(g_djpeg);
    if (ours > 0 && djpeg > 0)
        std::printf(
            "12 MP JPEG load, median of %zu pairs: ours %.1f ms, djpeg %.1f ms, ours/djpeg = %.3f  "
            "(goal <= 1.1)\n",
            g_ours.size(), ours, djpeg, ours / djpeg);
    QFile::remove(QString::fromStdString(InputFile()));
    benchmark::Shutdown();
    return 0;
}
