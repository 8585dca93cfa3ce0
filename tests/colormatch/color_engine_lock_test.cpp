// The camera library's colour calls share one unit of the colour library: profile bytes asked for
// on one thread wait for a match that another thread runs under the colour-engine lock.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "colormatch/dsc_color_engine.h"

namespace {

ColorSpaceSpec SpecWithCode(int32_t code) {
    ColorSpaceSpec s;
    s.SetCode(code);
    return s;
}

TEST(ColorEngineLock, ProfileBytesWaitForARunningMatch) {
    constexpr int kRounds = 30, kSide = 64;
    std::thread matcher([] {
        CDscColorEngine engine;
        std::vector<uint8_t> pixels(kSide * kSide * 3, 0x80);
        for (int i = 0; i < kRounds; ++i) {
            std::lock_guard<std::recursive_mutex> hold(ColorEngineLock());
            EXPECT_TRUE(engine.ColorMatching(SpecWithCode(14), SpecWithCode(7), 16, pixels.data(), kSide,
                                             kSide, kSide * 3));
        }
    });
    CDscColorEngine engine;
    for (int i = 0; i < kRounds; ++i) {
        CIccProfile profile;
        EXPECT_TRUE(engine.GetProfileBytes(SpecWithCode(7), profile));
        EXPECT_GT(profile.Length(), 128);
    }
    matcher.join();
}

}  // namespace
