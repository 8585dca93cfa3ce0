// Loading a 12-megapixel JPEG (4000 x 3000, quality 90, 4:2:0) through the importer host and
// JPEG.IPL, side by side with three peers decoding the same file in the same run. Each iteration
// runs one load of every side back to back (the order rotating from one iteration to the next), so
// all see the same machine load; the medians of the series are compared at the end as time ratios.
//
// What each side includes:
//   ours         a fresh importer host (plug-in folder scan and module load), the header read, the
//                36 MB pixel block of the deep image, the file mapped and decoded into that block as
//                top-down R, G, B rows; the image is released at the end of the iteration.
//   floor        libjpeg-turbo in this process: the file opened with stdio, the header read, decoded
//                with the same settings (R, G, B rows, accurate integer IDCT, smooth upsampling) into
//                one buffer allocated and touched once before the loop. The decoder's own cost: the
//                floor any load can reach. Goal: ours / floor <= 1.05.
//   fresh        the same, into a buffer allocated (and released) every iteration: what a plain
//                program pays, the kernel clearing the fresh pages included.
//   djpeg        the command-line decoder as a process: process start, decoding, and the PPM written
//                to /dev/null; nothing subtracted. Kept for comparison with earlier runs.
//
//   cmake --build build/bench --target bench_jpeg_load jpeg_import && build/bench/bench/bench_jpeg_load
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/image_importer.h"
#include "imageio/jpeg_glue.h"
#include "image/raw_image.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr size_t kBytes = size_t(kW) * kH * 3;

enum Side { kOurs, kFloor, kFresh, kDjpeg, kSides };
const char* const kSideNames[kSides] = {"ours", "floor", "fresh", "djpeg"};

// Milliseconds of every iteration of the last run, side by side.
std::vector<double> g_ms[kSides];

const std::string& InputFile() {
    static const std::string path = [] {
        // A photograph-like picture: smooth gradients with fine texture, quality 90.
        std::vector<uint8_t> rgb(kBytes);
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

// A plain libjpeg decode of the whole file into top-down R, G, B rows at `pixels`.
bool DecodeWithLibjpeg(const std::string& path, uint8_t* pixels) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);  // the file is ours and sound: errors end the process
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const bool ok = cinfo.output_width == JDIMENSION(kW) && cinfo.output_components == 3;
    while (ok && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW lines[8];
        const JDIMENSION row = cinfo.output_scanline;
        JDIMENSION n = 0;
        for (; n < 8 && row + n < cinfo.output_height; ++n) lines[n] = pixels + size_t(row + n) * kW * 3;
        jpeg_read_scanlines(&cinfo, lines, n);
    }
    if (ok)
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return ok;
}

void LoadsSideBySide(benchmark::State& state) {
    const std::string& path = InputFile();
    const QString qpath = QString::fromStdString(path);
    for (auto& v : g_ms) v.clear();
    std::unique_ptr<uint8_t[]> once(new uint8_t[kBytes]);
    std::memset(once.get(), 0, kBytes);
    int first = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            const int side = (first + k) % kSides;
            QElapsedTimer t;
            t.start();
            bool ok = true;
            if (side == kOurs) {
                // A fresh host per load, as the program makes one.
                kv::CImageImporter host(std::string(KAVERO_STAGE_DIR) + "/Importer/*.ipl");
                kv::CRawImage image;
                ok = host.LoadRawImage(path, image) && image.Width() == kW;
                benchmark::DoNotOptimize(image.GetPixels());
            } else if (side == kFloor) {
                ok = DecodeWithLibjpeg(path, once.get());
                benchmark::DoNotOptimize(once.get());
            } else if (side == kFresh) {
                std::unique_ptr<uint8_t[]> fresh(new uint8_t[kBytes]);
                ok = DecodeWithLibjpeg(path, fresh.get());
                benchmark::DoNotOptimize(fresh.get());
            } else {
                QProcess p;
                p.start("djpeg", {"-pnm", "-outfile", "/dev/null", qpath});
                ok = p.waitForFinished(-1) && p.exitCode() == 0;
            }
            if (!ok)
                state.SkipWithError((std::string(kSideNames[side]) + " failed").c_str());
            g_ms[side].push_back(double(t.nsecsElapsed()) / 1e6);
        }
        first = (first + 1) % kSides;
        state.SetIterationTime(g_ms[kOurs].back() / 1e3);
    }
    for (int s = 0; s < kSides; ++s) state.counters[std::string(kSideNames[s]) + "_ms"] = Median(g_ms[s]);
}

}  // namespace

BENCHMARK(LoadsSideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("warning: built with sanitizers; build the release configuration for real times\n");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double ms[kSides];
    for (int s = 0; s < kSides; ++s) ms[s] = Median(g_ms[s]);
    if (ms[kOurs] > 0) {
        std::printf(
            "12 MP JPEG load, medians of %zu rounds (ms): ours %.1f, floor %.1f, fresh %.1f, djpeg %.1f\n",
            g_ms[kOurs].size(), ms[kOurs], ms[kFloor], ms[kFresh], ms[kDjpeg]);
        std::printf("  ours / in-process floor (buffer allocated once) = %.3f  (goal <= 1.05)\n",
                    ms[kOurs] / ms[kFloor]);
        std::printf("  ours / in-process fresh buffer                  = %.3f\n", ms[kOurs] / ms[kFresh]);
        std::printf("  ours / djpeg process (start and PPM included)   = %.3f\n", ms[kOurs] / ms[kDjpeg]);
    }
    QFile::remove(QString::fromStdString(InputFile()));
    benchmark::Shutdown();
    return 0;
}
