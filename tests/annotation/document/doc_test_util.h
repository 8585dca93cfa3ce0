#pragma once

// Helpers shared by the document tests: an output folder, outside tools, the tester's own PVN
// encoder, and synthetic images.

#include "annotation/document/photo_doc_body.h"
#include "image/raw_image.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kv::test {

namespace fs = std::filesystem;

// A smooth colour gradient of type 11 (what JPEG keeps well).
inline void MakeGradient(CRawImage& image, int width, int height) {
    ASSERT_TRUE(image.Create(kStoreHeap, width, height, kTypeBgr24, 1));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.GetRow(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(255 * x / width);
            row[3 * x + 1] = static_cast<uint8_t>(255 * y / height);
            row[3 * x + 2] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.05));
        }
    }
}

// A JPEG made by an outside encoder from a gradient written as PPM.
inline fs::path MakeOutsideJpeg(const fs::path& dir, const std::string& name, int width, int height) {
    const fs::path ppm = dir / (name + ".ppm");
    const fs::path jpg = dir / (name + ".jpg");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                out.put(static_cast<char>(255 * x / width))
                    .put(static_cast<char>(255 * y / height))
                    .put('\x80');
            }
        }
    }
    const std::string command = "cjpeg -quality 90 '" + ppm.string() + "' > '" + jpg.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return jpg;
}

// Runs the tester's encoder on a JSON description and returns the file it wrote.
inline std::vector<uint8_t> Encode(const fs::path& dir, const std::string& name, const std::string& json) {
    const fs::path request = dir / (name + ".json");
    const fs::path out = dir / (name + ".pvn");
    std::ofstream(request) << json;
    // The system interpreter starts faster than a version manager's shim found first on PATH.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string command = python + " '" + std::string(KAVERO_SOURCE_DIR) +
                                "/tests/annotation/document/pvn_encoder.py' '" + request.string() + "' '" +
                                out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return kvtest::ReadFile(out);
}

// The nibble permutation behind the body's store map, as a JSON list for the encoder.
inline std::string NibbleMapJson() {
    std::string json = "[";
    for (int i = 0; i < 16; ++i) {
        json += (i ? "," : "") + std::to_string(PhotoDocBody::StoreMap()[i] & 15);
    }
    return json + "]";
}

inline std::vector<uint8_t> Unsubstitute(std::vector<uint8_t> bytes) {
    for (uint8_t& b : bytes) {
        b = PhotoDocBody::LoadMap()[b];
    }
    return bytes;
}

inline double Psnr(const CRawImage& a, const CRawImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return 0;
    }
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t* ra = a.GetRow(y);
        const uint8_t* rb = b.GetRow(y);
        for (int i = 0; i < a.Width() * 3; ++i) {
            const double d = double(ra[i]) - rb[i];
            sum += d * d;
        }
    }
    const double mse = sum / (double(a.Width()) * a.Height() * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kv::test
