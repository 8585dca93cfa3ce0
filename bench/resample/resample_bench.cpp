// Reduction of a 3840 x 2880 24-bit image to 1024 x 768, bicubic and bilinear, side by side with
// ImageMagick on the same image in the same run. ImageMagick runs on one thread from an
// uncompressed file; its own read-and-discard time is subtracted, so both sides count only the
// scaling. Printed at the end as time ratios (ours / ImageMagick); the goal is at most 1.0.
//
//   cmake --build build/release --target bench_resample && build/release/bench/bench_resample
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <map>
#include <string>

#include "image/raw_image.h"

namespace {

constexpr int kSrcW = 3840, kSrcH = 2880, kDstW = 1024, kDstH = 768;

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}

kv::CRawImage& Source() {
    static kv::CRawImage image = [] {
        kv::CRawImage img;
        img.Create(kv::kStoreHeap, kSrcW, kSrcH, kv::kTypeBgr24, 1);
        // Smooth gradients with some texture, like a photograph rather than noise.
        for (int y = 0; y < kSrcH; ++y) {
            uint8_t* row = img.GetRow(y);
            for (int x = 0; x < kSrcW; ++x) {
                row[3 * x] = uint8_t(x * 255 / kSrcW);
                row[3 * x + 1] = uint8_t(y * 255 / kSrcH);
                row[3 * x + 2] = uint8_t((x ^ y) * 7);
            }
        }
        return img;
    }();
    return image;
}

QString InputFile() {
    static const QString path = [] {
        const QString p = QDir::temp().filePath("kavero_bench_resample.ppm");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("P6\n3840 2880\n255\n"));
        QByteArray row(kSrcW * 3, '\0');
        for (int y = 0; y < kSrcH; ++y) {
            const uint8_t* s = Source().GetRow(y);
            for (int x = 0; x < kSrcW; ++x) {
                row[3 * x] = char(s[3 * x + 2]);
                row[3 * x + 1] = char(s[3 * x + 1]);
                row[3 * x + 2] = char(s[3 * x]);
            }
            f.write(row);
        }
        return p;
    }();
    return path;
}

double RunMagick(const QStringList& ops) {
    QStringList args{"-limit", "thread", "1", InputFile()};
    args << ops << "null:";
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start("convert", args);
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

void Ours(benchmark::State& state, int method) {
    kv::CRawImage dst;
    dst.Create(kv::kStoreHeap, kDstW, kDstH, kv::kTypeBgr24, 1);
    const kv::CRawImage& src = Source();
    for (auto _ : state) {
        src.ScaleInto(dst, method);
        benchmark::DoNotOptimize(dst.GetPixels());
    }
}

void Magick(benchmark::State& state, const char* filter) {
    InputFile();
    for (auto _ : state) {
        const double read = RunMagick({});
        const double resize =
            RunMagick({"-filter", filter, "-resize", QString("%1x%2!").arg(kDstW).arg(kDstH)});
        state.SetIterationTime(std::max(resize - read, 1e-6));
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

BENCHMARK_CAPTURE(Ours, bicubic, kv::kScaleBicubic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Magick, catrom, "Catrom")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bilinear, kv::kScaleBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Magick, triangle, "Triangle")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = Seconds();
    auto ratio = [&s](const char* ours, const char* peer) {
        if (s.count(ours) && s.count(peer) && s[peer] > 0)
            std::printf("%-9s ours/ImageMagick (1 thread) = %.3f  (goal <= 1.0)\n", ours + 5,
                        s[ours] / s[peer]);
    };
    ratio("Ours/bicubic", "Magick/catrom/iterations:3/manual_time");
    ratio("Ours/bilinear", "Magick/triangle/iterations:3/manual_time");
    QFile::remove(InputFile());
    benchmark::Shutdown();
    return 0;
}
