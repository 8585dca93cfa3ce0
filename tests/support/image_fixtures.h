#pragma once

// Small image files the load and save tests make: bottom-up BMP files of any size and a
// JPEG whose Exif block names the camera "Cam X".

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/exif_test_util.h"

namespace kvtest {

// A w x h BMP of grey pixels, 24 bits a pixel or 8 (with a grey palette).
inline void WriteBmp(const std::string& path, int w, int h, int bits = 24) {
    const int stride = (w * bits / 8 + 3) / 4 * 4;
    const uint32_t offBits = bits == 8 ? 54 + 1024 : 54;
    std::vector<uint8_t> f(offBits + size_t(stride) * size_t(h), 0x80);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            f[at + i] = uint8_t(v >> (8 * i));
        }
    };
    std::fill(f.begin(), f.begin() + 54, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, offBits);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = uint8_t(bits);
    put32(34, uint32_t(stride * h));
    for (uint32_t i = 0; bits == 8 && i < 256; ++i) {
        put32(54 + i * 4, i * 0x010101u);
    }
    WriteFile(path, f);
}

// A JPEG with an Exif block (Model "Cam X", an exposure time); `scratch` takes the coder's files.
inline void WriteJpegWithModel(const std::string& path, const std::string& scratch) {
    TiffWriter t(false);
    const std::vector<uint8_t> tiff = MakeTiff(false, {{33434, kExifRational, 1, t.U32({1, 60})}});
    std::filesystem::create_directories(scratch);
    WriteFile(path, WrapInJpeg(tiff, PlainJpeg(scratch)));
}

}  // namespace kvtest
