/*
 * Measures and draws content cells on an off-screen image and checks where the icon and the text
 * land. MeasureCell takes a cell rectangle and hands back icon, text and the adjusted cell, so the
 * measuring test sets the cell again before every call. The drawing tests go the other way round:
 * they paint, then look at pixels or at the height DrawCell left in the rectangle. The application
 * object has to exist before a test runs, which is why main is written out here.
 */
#include "annotation/contents/content_drawing.h"
#include "tests/annotation/document/doc_test_util.h"
#include "ui/draw_helpers.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kv {
namespace {

class ContentDrawing : public ::testing::Test {
protected:
    // QImage leaves new pixels uninitialised, so a test that reads colours has to fill the canvas
    // first.
    QImage canvas_{400, 800, QImage::Format_RGB32};
};

ContentRecord ImageRecord(int width, int height) {
    CRawImage picture;
    test::MakeGradient(picture, width, height);
    ContentRecord record(kContentImage, "A", {2004, 5, 6, 7, 8, 9}, {});
    record.SetImage("/p/Pic.jpg", picture);
    return record;
}

TEST_F(ContentDrawing, CellsPlaceIconAndTextByKind) {
    QPainter painter(&canvas_);
    const QRect bounds(10, 20, 300, 600);
    QRect icon, text;

    ContentRecord comment;
    comment.SetText("a comment");
    // The cell starts with height 0 and must come back as tall as the text, since a comment has no
    // icon to share the cell with.
    QRect cell(10, 20, 200, 0);
    MeasureCell(comment, painter, 96, kCellMeasureFormat, {}, bounds, cell, icon, text);
    EXPECT_EQ(icon.height(), 0);
    EXPECT_EQ(text.left(), 10);
    EXPECT_GT(text.height(), 0);
    EXPECT_EQ(cell, text);

    // A sound at 192 dpi: a 48-pixel icon, the text 8 pixels after it.
    ContentRecord sound(kContentSound, "A", {}, {});
    cell = QRect(10, 20, 200, 10);
    MeasureCell(sound, painter, 192, kCellMeasureFormat, {}, bounds, cell, icon, text);
    EXPECT_EQ(icon, QRect(10, 20, 48, 48));
    // 10 for the cell's left edge, 48 for the icon and 8 for the gap make 66.
    EXPECT_EQ(text.left(), 66);

    // An image on screen: the thumbnail's own size, the text below it.
    const ContentRecord image = ImageRecord(240, 120);
    cell = QRect(10, 20, 200, 10);
    MeasureCell(image, painter, 96, kCellMeasureFormat, {}, bounds, cell, icon, text);
    // The 240 by 120 picture has a 120 by 60 thumbnail, so the text starts at 20 + 60 = 80.
    EXPECT_EQ(icon, QRect(10, 20, 120, 60));
    EXPECT_EQ(text.top(), 80);

    // On paper: two thirds of the width to the page's right and of half its height, aspect kept.
    CellLayoutMode print;
    print.print = true;
    print.clamp = true;
    cell = QRect(10, 20, 200, 10);
    MeasureCell(image, painter, 96, kCellMeasureFormat, print, bounds, cell, icon, text);
    EXPECT_EQ(icon.topLeft(), QPoint(10, 20));
    // The page reaches 300 pixels to the right of the cell and half its height is 300, so the icon
    // may fill 200 by 200. The 2:1 picture then takes 200 by 100.
    EXPECT_EQ(icon.width(), 200);
    EXPECT_EQ(icon.height(), 100);
    // Left plus width is used because QRect::right() is one less than that sum.
    EXPECT_LE(text.left() + text.width(), bounds.left() + bounds.width());
    EXPECT_EQ(text.top() + text.height(), bounds.top() + bounds.height());
}

TEST_F(ContentDrawing, IconsDrawPicturesAndTextsDrawNone) {
    canvas_.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&canvas_);
        ContentRecord comment;
        comment.SetText("x");
        DrawIcon(comment, painter, QRect(0, 0, 50, 50), false, false);
        DrawIcon(ImageRecord(100, 100), painter, QRect(100, 0, 50, 50), true, false);
        DrawIcon(ContentRecord(kContentSound, "", {}, {}), painter, QRect(200, 0, 48, 48), false, false);
    }
    EXPECT_EQ(canvas_.pixelColor(25, 25), QColor(Qt::white));
    EXPECT_NE(canvas_.pixelColor(140, 40), QColor(Qt::white));
    EXPECT_NE(canvas_.pixelColor(210, 24), QColor(Qt::white));
}

TEST_F(ContentDrawing, ScreenCellDrawsTheDetailedText) {
    canvas_.fill(Qt::white);
    QPainter painter(&canvas_);
    ContentRecord comment(kContentText, "A", {2004, 5, 6, 7, 8, 9}, {});
    comment.SetText("line");
    QRect plain(0, 0, 300, 0);
    DrawCell(comment, painter, plain, kCellMeasureFormat, false);
    // A second rectangle of height 0 keeps the first call's result out of this measurement.
    QRect detailed(0, 0, 300, 0);
    DrawCell(comment, painter, detailed, kCellMeasureFormat, true);
    // Detailed text adds a line with user and time.
    EXPECT_GT(detailed.height(), plain.height());
}

}  // namespace
}  // namespace kv

// Text measuring needs the application's fonts.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
