/*
 * Checks the areas that mark a place in a picture: rectangles, rounded shapes and freehand point
 * lists. A freehand area keeps its points in their own coordinates, and MapIntoRect scales them
 * from their bounding box into a target. Regions for hit testing and outlines for drawing are both
 * checked against such scaled points. The last test covers the stored bytes.
 */
#include "annotation/document/content_area.h"
#include "platform/archive.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ContentArea, FreehandAreaIsBoundingBoxOfItsPoints) {
    const ContentArea area({{10, 40}, {30, 20}, {5, 25}});
    EXPECT_EQ(area.Shape(), kShapeFreehand);
    // The edges are the extreme coordinates themselves: x runs from 5 to 30 and y from 20 to 40.
    EXPECT_EQ(area.Rect(), (AreaRect{5, 20, 30, 40}));
}

TEST(ContentArea, CornerSizeIsAThirdOfTheShorterSide) {
    EXPECT_EQ(ContentArea::GetCornerSize({0, 0, 90, 30}), 10);
    // Whole-number division turns 2 / 3 into 0, so a very thin area has no corner.
    EXPECT_EQ(ContentArea::GetCornerSize({0, 0, 2, 100}), 0);
}

TEST(AreaPointList, MapsPointsFromTheirBoxIntoTheTarget) {
    const AreaPointList points({{0, 0}, {10, 0}, {10, 20}, {5, 10}});
    std::vector<AreaPoint> out;
    ASSERT_EQ(points.MapIntoRect({100, 200, 130, 240}, out), 4u);
    // The box of 10 by 20 goes into 30 by 40, so x grows threefold and y twofold: (5, 10) lands at
    // 100 + 15 and 200 + 20.
    EXPECT_EQ(out, (std::vector<AreaPoint>{{100, 200}, {130, 200}, {130, 240}, {115, 220}}));

    // Coordinates far apart must not overflow while being rescaled.
    const AreaPointList wide({{-2000000000, -2000000000}, {2000000000, 2000000000}});
    // The box is 4000000000 wide, which is already beyond 32 signed bits before any
    // multiplication.
    ASSERT_EQ(wide.MapIntoRect({0, 0, 100, 100}, out), 2u);
    EXPECT_EQ(out[1], (AreaPoint{100, 100}));
}

TEST(AreaPointList, PointsOnOneLineMakeNothing) {
    const ContentArea area({{10, 50}, {20, 50}, {40, 50}});
    std::vector<AreaPoint> out;
    // All y values are 50, so the box has height 0 and there is nothing to divide by when scaling.
    EXPECT_EQ(area.PointList().MapIntoRect({0, 0, 100, 100}, out), 0u);
    QRegion region;
    // The call still succeeds with an empty region; false is kept for an area without a shape, as
    // in the next test.
    EXPECT_TRUE(area.CreateRegion({0, 0, 100, 100}, region));
    EXPECT_TRUE(region.isEmpty());

    QImage canvas(64, 64, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    // The copy shares its pixels until the canvas is painted on, and then keeps the old ones.
    QImage before = canvas;
    {
        QPainter painter(&canvas);
        area.Draw(painter, Qt::red, 96);
    }
    EXPECT_EQ(canvas, before);
}

TEST(ContentArea, RegionsHitTheShapeOnly) {
    const AreaRect target{0, 0, 90, 60};
    struct Case {
        int32_t shape;
        QPoint inside;
        QPoint corner;  // in the rectangle, outside any rounded shape
        bool cornerHit;
    };
    const Case cases[] = {
        {kShapeRectangle, {45, 30}, {1, 1}, true},
        {kShapeRoundRect, {45, 30}, {0, 0}, false},
        {kShapeEllipse, {45, 30}, {3, 3}, false},
    };
    // Point (3, 3) is outside the ellipse around (45, 30): (42/45)² + (27/30)² is about 1.68, more
    // than 1.
    for (const Case& c : cases) {
        const ContentArea area(target, static_cast<AreaShape>(c.shape));
        QRegion region;
        ASSERT_TRUE(area.CreateRegion(target, region)) << c.shape;
        EXPECT_TRUE(region.contains(c.inside)) << c.shape;
        EXPECT_EQ(region.contains(c.corner), c.cornerHit) << c.shape;
    }

    // A triangle drawn small and laid into the target.
    const ContentArea triangle({{0, 0}, {10, 0}, {0, 10}});
    QRegion region;
    ASSERT_TRUE(triangle.CreateRegion(target, region));
    // The region closes the shape between its last and first point. Scaled to 90 by 60, (10, 10)
    // gives 10/90 + 10/60, well below 1, and (80, 55) lies past the slanted side.
    EXPECT_TRUE(region.contains(QPoint(10, 10)));
    EXPECT_FALSE(region.contains(QPoint(80, 55)));

    const ContentArea none;
    EXPECT_FALSE(none.CreateRegion(target, region));
    // The region still held the triangle, so a failed call has to clear it.
    EXPECT_TRUE(region.isEmpty());
}

TEST(ContentArea, FreehandOutlineIsAnOpenPolyline) {
    // A U shape: the gap between its two top ends must stay unpainted.
    ContentArea area({{0, 0}, {0, 40}, {40, 40}, {40, 0}});
    // SetRect moves the U by 10 both ways: its left arm is at x 10, its base at y 50, and the gap
    // runs along y 10.
    area.SetRect({10, 10, 50, 50});
    QImage canvas(64, 64, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        area.Draw(painter, Qt::black, 96);
    }
    EXPECT_NE(canvas.pixelColor(10, 30), QColor(Qt::white));
    EXPECT_NE(canvas.pixelColor(30, 50), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(30, 10), QColor(Qt::white));
}

TEST(AreaPointList, ArchiveFormAndCountsBeyondTheData) {
    const AreaPointList points({{1, 2}, {-3, 4}});
    Archive out;
    points.Store(out);
    // A two-byte count is followed by x and y as signed four-byte values, low byte first, so -3
    // becomes FD FF FF FF. Two points take 2 + 2 * 8 = 18 bytes.
    EXPECT_EQ(out.data(),
              (std::vector<uint8_t>{2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0}));

    Archive in(out.data());
    AreaPointList read;
    read.Load(in);
    EXPECT_EQ(read, points);

    // A count of 0xFFFFFFFF with nothing behind it fails before anything is allocated.
    const std::vector<uint8_t> huge{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    Archive bad(huge);
    EXPECT_THROW(read.Load(bad), ArchiveError);
}

}  // namespace
}  // namespace kv
