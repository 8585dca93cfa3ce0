#include "base/geometry.h"
#include "base/semaphore_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <semaphore>
#include <thread>

namespace kv {
namespace {

TEST(SineTable, KnownEntries) {
    const int first[] = {0, 6, 12, 18, 25, 31, 37, 43};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(SineQ8(i), first[i]) << i;
    }
    EXPECT_EQ(SineQ8(32), 181);
    EXPECT_EQ(SineQ8(64), 256);
    EXPECT_EQ(SineQ8(128), 0);
    EXPECT_EQ(SineQ8(192), -256);
    EXPECT_EQ(SineQ8(256 + 5), SineQ8(5));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(CosineQ8(i), SineQ8((i + 64) & 255)) << i;
    }
}

TEST(Rotation, PointsAndRectangles) {
    struct Case {
        QPoint point;
        QPoint centre;
        int degrees;
        QPoint expected;
    };
    const Case cases[] = {
        {{1, 0}, {0, 0}, 90, {0, 1}},
        {{10, 20}, {3, 4}, 360, {10, 20}},
        {{10, 20}, {3, 4}, 0, {10, 20}},
        {{110, 50}, {100, 50}, 180, {90, 50}},
        {{110, 50}, {100, 50}, -90, {100, 40}},
        {{100, 0}, {0, 0}, 45, {70, 70}},     // 181 * 100 / 256, truncated
        {{-100, 0}, {0, 0}, 45, {-70, -70}},  // truncation toward zero on the negative side
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RotatePointAround(c.point, c.centre, c.degrees), c.expected) << c.degrees;
    }
    // A 20 x 10 rectangle turned by 90 degrees about its centre stands 10 x 20.
    EXPECT_EQ(RotateRectAround(QRect(0, 0, 20, 10), QPoint(10, 5), 90), QRect(5, -5, 10, 20));
}

TEST(RectFitting, FitAndStretch) {
    struct Case {
        QRect target;
        QRect source;
        int minExtent;
        QRect fitted;
        QRect stretched;
    };
    const Case cases[] = {
        // smaller source: centred unscaled, or stretched to the full width
        {{0, 0, 200, 200}, {0, 0, 100, 50}, 1, {50, 75, 100, 50}, {0, 50, 200, 100}},
        // larger source, wider than the target
        {{0, 0, 100, 100}, {0, 0, 400, 100}, 1, {0, 37, 100, 25}, {0, 37, 100, 25}},
        // larger source, taller than the target
        {{10, 10, 100, 100}, {0, 0, 100, 400}, 1, {47, 10, 25, 100}, {47, 10, 25, 100}},
        // scaled below one pixel: the minimum extent takes its place
        {{0, 0, 100, 100}, {0, 0, 1000, 1}, 3, {0, 50, 100, 3}, {0, 50, 100, 3}},
        // empty target or source
        {{0, 0, 0, 100}, {0, 0, 10, 10}, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 100, 100}, {5, 5, 0, 10}, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitRectCentered(c.target, c.source, c.minExtent), c.fitted) << c.source.width();
        EXPECT_EQ(StretchRectToFit(c.target, c.source, c.minExtent), c.stretched) << c.source.width();
    }
    // A target running right to left keeps its direction and the move goes the other way.
    const QRect backwards(200, 0, -200, 200);
    const QRect stretched = StretchRectToFit(backwards, QRect(0, 0, 200, 100), 1);
    EXPECT_EQ(stretched.left(), 200);
    EXPECT_EQ(stretched.width(), -200);
    EXPECT_EQ(stretched.top(), 50);
    EXPECT_EQ(stretched.height(), 100);
}

TEST(RectFitting, CenterKeepsSizeAndOffset) {
    EXPECT_EQ(CenterRectIn(QRect(0, 0, 100, 50), QRect(0, 0, 20, 10)), QRect(40, 20, 20, 10));
    EXPECT_EQ(CenterRectIn(QRect(10, 10, 100, 50), QRect(5, 5, 21, 11)), QRect(44, 24, 21, 11));
    EXPECT_EQ(CenterRectIn(QRect(0, 0, 10, 10), QRect(0, 0, 31, 31)), QRect(-10, -10, 31, 31));
}

TEST(SemaphoreLock, TimeOutReleasesNothing) {
    std::binary_semaphore semaphore(1);
    {
        CSemaphoreLock held(semaphore, CSemaphoreLock::kInfinite);
        ASSERT_TRUE(held.IsLocked());
        bool second = true;
        std::thread([&] {
            CSemaphoreLock waiting(semaphore, 30);
            second = waiting.IsLocked();
        }).join();
        EXPECT_FALSE(second);
        // Had the timed-out lock released anything, the count would now allow this.
        EXPECT_FALSE(semaphore.try_acquire());
        held.Unlock();
        EXPECT_FALSE(held.IsLocked());
        held.Unlock();  // a second release would raise the count above one
    }
    EXPECT_TRUE(semaphore.try_acquire());
    EXPECT_FALSE(semaphore.try_acquire());
    semaphore.release();

    std::timed_mutex timed;
    std::mutex plain;
    {
        CSemaphoreLock a(timed, 0);
        CSemaphoreLock b(plain, CSemaphoreLock::kInfinite);
        EXPECT_TRUE(a.IsLocked());
        EXPECT_TRUE(b.IsLocked());
        std::thread([&] {
            EXPECT_FALSE(CSemaphoreLock(timed, 20).IsLocked());
            EXPECT_FALSE(CSemaphoreLock(plain, 0).IsLocked());
        }).join();
    }
    EXPECT_TRUE(plain.try_lock());
    plain.unlock();
}

}  // namespace
}  // namespace kv
