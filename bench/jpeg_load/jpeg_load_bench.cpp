// Loading a 12-megapixel JPEG through the importer host and JPEG.IPL, side by side with djpeg
// decoding the same file in the same run (its output thrown away). Printed at the end as a time
// ratio (ours / djpeg); the goal is at most 1.1.
//
//   cmake --build build/release --target bench_jpeg_load jpeg_import && build/release/bench/bench_jpeg_load
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "image/image_importer.h"
#include "image/jpeg_glue.h"
#include "image/raw_image.h"

namespace {

constexpr int kW = 4000, kH = 3000;

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}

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

void Ours(benchmark::State& state) {
    const std::string& path = InputFile();
    for (auto _ : state) {
        kv::CImageImporter host(std::string(KAVERO_STAGE_DIR) + "/Importer/*.ipl");
        kv::CRawImage image;
        if (!host.LoadRawImage(path, image) || image.Width() != kW)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.GetPixels());
    }
}

void Djpeg(benchmark::State& state) {
    const QString path = QString::fromStdString(InputFile());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start("djpeg", {"-outfile", "/dev/null", path});
        p.waitForFinished(-1);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                Seconds()[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e9;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Djpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = Seconds();
    const std::string ours = "Ours/min_time:2.000", peer = "Djpeg/min_time:2.000/manual_time";
    if (s.count(ours) && s.count(peer) && s[peer] > 0)
        std::printf("12 MP JPEG load: ours/djpeg = %.3f  (goal <= 1.1)\n", s[ours] / s[peer]);
    QFile::remove(QString::fromStdString(InputFile()));
    benchmark::Shutdown();
    return 0;
}
