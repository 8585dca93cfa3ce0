// Reduction of a 3840 x 2880 24-bit image to 1024 x 768, bicubic and bilinear, side by side with
// ImageMagick on the same image in the same run. Each round runs every side once, back to back, so
// all see the same machine load; the medians of the rounds are compared at the end as time ratios.
//
// What each side includes:
//   ours           the deep image's ScaleInto on one thread, source and target allocated before the
//                  loop: 4 x 4 bicubic (Catmull-Rom) or 2 x 2 bilinear interpolation at each target
//                  pixel's source position.
//   like peers     `convert -limit thread 1 <ppm> -interpolate catrom|bilinear -interpolative-resize`:
//                  the same operation, each target pixel interpolated from the 4 x 4 or 2 x 2 source
//                  pixels around it. Goal: ours / like peer <= 1.0.
//   filtered rows  `-filter Catrom|Triangle -resize`: a filtered reduction whose support widens with
//                  the reduction (here 3.75 times), so it reads far more source pixels per target
//                  pixel than an interpolation. Printed for information only.
// ImageMagick runs as a process from an uncompressed file; the time of the same command without the
// operation (start, read, discard) in the same round is subtracted, so its rows count only the scaling.
//
//   cmake --build build/bench --target bench_resample && build/bench/bench/bench_resample
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "image/raw_image.h"

namespace {

constexpr int kSrcW = 3840, kSrcH = 2880, kDstW = 1024, kDstH = 768;

struct Side {
    const char* name;
    int method;               // ours: the scale method; -1 for ImageMagick
    const char* interpolate;  // ImageMagick: -interpolate, or null for a filtered -resize
    const char* filter;
    std::vector<double> ms;  // per round
};

Side g_sides[] = {
    {"ours bicubic", kv::kScaleBicubic, nullptr, nullptr, {}},
    {"ours bilinear", kv::kScaleBilinear, nullptr, nullptr, {}},
    {"IM -interpolate catrom -interpolative-resize", -1, "catrom", nullptr, {}},
    {"IM -interpolate bilinear -interpolative-resize", -1, "bilinear", nullptr, {}},
    {"IM -filter Catrom -resize", -1, nullptr, "Catrom", {}},
    {"IM -filter Triangle -resize", -1, nullptr, "Triangle", {}},
};
constexpr int kSideCount = int(sizeof(g_sides) / sizeof(g_sides[0]));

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

double RunMagickMs(const QStringList& ops) {
    QStringList args{"-limit", "thread", "1", InputFile()};
    args << ops << "null:";
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start("convert", args);
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void ScalingSideBySide(benchmark::State& state) {
    InputFile();
    const kv::CRawImage& src = Source();
    kv::CRawImage dst;
    dst.Create(kv::kStoreHeap, kDstW, kDstH, kv::kTypeBgr24, 1);
    const QString size = QString("%1x%2!").arg(kDstW).arg(kDstH);
    for (Side& s : g_sides) s.ms.clear();
    for (auto _ : state) {
        const double read = RunMagickMs({});
        for (Side& s : g_sides) {
            if (s.method >= 0) {
                QElapsedTimer t;
                t.start();
                src.ScaleInto(dst, s.method);
                benchmark::DoNotOptimize(dst.GetPixels());
                s.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            } else {
                const QStringList ops =
                    s.interpolate ? QStringList{"-interpolate", s.interpolate, "-interpolative-resize", size}
                                  : QStringList{"-filter", s.filter, "-resize", size};
                s.ms.push_back(std::max(RunMagickMs(ops) - read, 1e-3));
            }
        }
        state.SetIterationTime(g_sides[0].ms.back() / 1e3);
    }
}

}  // namespace

BENCHMARK(ScalingSideBySide)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("warning: built with sanitizers; build the release configuration for real times\n");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double med[kSideCount];
    std::printf("3840 x 2880 -> 1024 x 768, medians of %zu rounds, one thread:\n", g_sides[0].ms.size());
    for (int i = 0; i < kSideCount; ++i) {
        med[i] = Median(g_sides[i].ms);
        std::printf("  %-48s %8.1f ms\n", g_sides[i].name, med[i]);
    }
    auto ratio = [&med](int ours, int peer, const char* note) {
        if (med[peer] > 0)
            std::printf("  %-13s / %-46s = %.3f  %s\n", g_sides[ours].name, g_sides[peer].name,
                        med[ours] / med[peer], note);
    };
    ratio(0, 2, "(like peer, goal <= 1.0)");
    ratio(1, 3, "(like peer, goal <= 1.0)");
    ratio(0, 4, "(filtered, information)");
    ratio(1, 5, "(filtered, information)");
    QFile::remove(InputFile());
    benchmark::Shutdown();
    return 0;
}
