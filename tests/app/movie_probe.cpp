// Reads a movie's first picture through the movie importer named on the command line, as the
// programs do, and prints its size and mean colour ("<width>x<height> <r> <g> <b>"); exits 1 when
// the importer refuses. It links no part of the programs, so copied anywhere it sees only the
// importer's own installation.

#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "imageio/plugin_api.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::printf("%s\n", dlerror());
        return 1;
    }
    const auto info = reinterpret_cast<ImageRawInfoExProcFn>(dlsym(plugin, "ImageRawInfoExProc"));
    const auto data = reinterpret_cast<ImageRawDataExProcFn>(dlsym(plugin, "ImageRawDataExProc"));
    RawImageInfo header{};
    const int16_t infoResult = info ? info(argv[2], nullptr, &header, 0) : -1;
    if (infoResult != 0 || header.width <= 0 || header.height <= 0 ||
        header.channels * header.bitsPerChannel != 24) {
        std::printf("information: %d\n", infoResult);
        return 1;
    }
    const size_t stride = (size_t(header.width) * 24 + 31) / 32 * 4;
    std::vector<unsigned char> pixels(stride * size_t(header.height));
    const int16_t dataResult =
        data(argv[2], nullptr, pixels.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    if (dataResult != 0) {
        std::printf("pixels: %d\n", dataResult);
        return 1;
    }
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < header.height; ++y)
        for (int x = 0; x < header.width; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += pixels[size_t(y) * stride + size_t(x) * 3 + size_t(c)];
    const double n = double(header.width) * header.height;
    std::printf("%dx%d %.0f %.0f %.0f\n", header.width, header.height, sum[0] / n, sum[1] / n, sum[2] / n);
    dlclose(plugin);
    return 0;
}
