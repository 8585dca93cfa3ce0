// Raw development inside a plug-in matches colours without the program's colour-engine lock, while
// the program may ask for profile data or run a match of its own: the library keeps the shared
// colour unit to one caller at a time, so each thread gets what it would get alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "camproc/dscproc2.h"

namespace {

constexpr int kSide = 48;
constexpr int32_t kSrgb = 24, kAdobeRgb = 17, kWideGamut = 25;

std::vector<uint8_t> Ramp() {
    std::vector<uint8_t> pixels(kSide * kSide * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 7 + i / 3);
    }
    return pixels;
}

std::vector<uint8_t> Matched(int32_t dst) {
    std::vector<uint8_t> pixels = Ramp();
    DscImageBuffer image{pixels.data(), DSC_SAMPLE_8, 0x4949, kSide, kSide, DSC_ORDER_RGB, kSide * 3};
    EXPECT_EQ(DSCColorMatchingExec(0, &image, dst, kSrgb, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
              DSC_OK);
    return pixels;
}

std::vector<uint8_t> ProfileOf(int32_t kind) {
    uint32_t size = 0;
    EXPECT_EQ(DSCGetProfileSize(kind, nullptr, &size), DSC_OK);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(DSCGetProfileData(kind, nullptr, bytes.data()), DSC_OK);
    // Made profiles carry their making time; the rest must not differ.
    std::fill(bytes.begin() + 24, bytes.begin() + 36, 0);
    return bytes;
}

TEST(UnitLock, ConcurrentCallersGetWhatTheyWouldGetAlone) {
    const std::vector<uint8_t> adobe = Matched(kAdobeRgb);
    const std::vector<uint8_t> pro = Matched(kWideGamut);
    const std::vector<uint8_t> profile = ProfileOf(kWideGamut);
    ASSERT_NE(adobe, pro);

    constexpr int kRounds = 25;
    std::thread developer([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(Matched(kAdobeRgb), adobe) << "round " << i;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(Matched(kWideGamut), pro) << "round " << i;
        EXPECT_EQ(ProfileOf(kWideGamut), profile) << "round " << i;
    }
    developer.join();
}

}  // namespace
