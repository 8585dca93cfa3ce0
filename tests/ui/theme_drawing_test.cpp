// Theme colours, the bevel frame's pixels, the special drawing routines, the painter guards and the
// text fitting, checked on small images.

#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QTest>

#include "platform/framework/printing.h"
#include "ui/draw_helpers.h"
#include "ui/gdi_guards.h"
#include "ui/printer_dc.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// A default QColor is invalid. The frame tests pass it to leave a line out, and ColourOf checks
// for it with isValid().
const QColor kNone;
// The canvas colour before drawing. No frame test draws with it, so a pixel that still has it was
// not painted.
const QColor kUntouched(7, 7, 7);

// Which colour each letter of an expected picture stands for.
struct Legend {
    // The order matches the colour parameters of DrawBevelFrame, because the tests fill this
    // struct by position.
    QColor fill, corner, outerLight, innerLight, innerDark, outerDark;
};

// Gives the colour a pixel should have once missing lines are allowed for: an absent outer line
// shows the corner colour, an absent inner line the fill. For the "icon disabled" row, 'i' gives
// the face colour and 'D' the corner colour. A letter outside the legend, such as '.', means the
// canvas colour.
QColor ColourOf(char c, const Legend& l) {
    switch (c) {
        case 'F':
            return l.fill;
        case 'C':
            return l.corner;
        case 'o':
            return l.outerLight.isValid() ? l.outerLight : l.corner;
        case 'i':
            return l.innerLight.isValid() ? l.innerLight : l.fill;
        case 'd':
            return l.innerDark.isValid() ? l.innerDark : l.fill;
        case 'D':
            return l.outerDark.isValid() ? l.outerDark : l.corner;
        default:
            return kUntouched;
    }
}

// A 7 x 6 bevel frame with every line present, worked out by hand from the frame's line rules: the
// letter of the line drawn last on each pixel.
const char* const kBevel7x6[] = {
    "CooodCC", "ooiiddC", "oiiFFdD", "odFFddD", "CddddDC", "CCDDDCC",
};

QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kUntouched);
    return img;
}

QString Describe(const QImage& img) {
    QString s;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // The mask drops the alpha byte, so an unpainted pixel prints as 070707.
            s += QString::asprintf("%06x ", img.pixel(x, y) & 0xFFFFFF);
        }
        s += '\n';
    }
    return s;
}

// Compares the image with one letter per pixel and stops at the first difference, printing the
// whole image to help find the cause. rows needs at least as many strings as the image has rows,
// each at least as long as the image is wide, since nothing checks the bounds. QFAIL leaves this
// helper and not the calling test, so callers make it their last step.
void ExpectPicture(const QImage& img, const char* const* rows, const Legend& legend) {
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor want = ColourOf(rows[y][x], legend);
            if (img.pixelColor(x, y) != want) {
                QFAIL(qPrintable(QString("pixel (%1, %2) is %3, want %4\n%5")
                                     .arg(x)
                                     .arg(y)
                                     .arg(img.pixelColor(x, y).name(), want.name(), Describe(img))));
            }
        }
    }
}

}  // namespace

class ThemeDrawingTest : public QObject {
    Q_OBJECT
private slots:
    void themeReplacesFiveSystemColours();
    void bevelFrameForEveryButtonState_data();
    void bevelFrameForEveryButtonState();
    void bevelFrameWithoutColoursDrawsNothing();
    void bevelFrameFillOnlyReachesTheTopEdge();
    void checkerHighlightTakesEveryOtherPixel();
    void embossedShapeIsLaidInTwoColours();
    void guardsRestoreThePainter();
    void scaledClipRegionIsInDeviceUnits();
    void textScalingSteps_data();
    void textScalingSteps();
    void scaledTextFitsItsRectangle();
    void printablePageSizeOfAPdfPrinter();
    void scrollRangeKeepsTheDocumentExtent();
};

void ThemeDrawingTest::themeReplacesFiveSystemColours() {
    const struct {
        int index;
        QColor want;
    } cases[] = {
        {COLOR_SCROLLBAR, QColor(166, 202, 240)},        {COLOR_MENU, QColor(212, 255, 255)},
        {COLOR_ACTIVEBORDER, QColor(204, 255, 255)},     {COLOR_APPWORKSPACE, QColor(42, 95, 170)},
        {COLOR_BTNFACE, QColor(166, 202, 240)},          {COLOR_WINDOW, GetSysColor(COLOR_WINDOW)},
        {COLOR_HIGHLIGHT, GetSysColor(COLOR_HIGHLIGHT)},
    };
    for (const auto& c : cases) {
        // The first five indices have colours of the theme's own. The last two expect what
        // GetSysColor returns, which shows that other indices pass through unchanged.
        QCOMPARE(GetThemeSysColor(c.index), c.want);
    }
    QCOMPARE(GetFrameDarkColor(), QColor(42, 31, 170));
    QCOMPARE(GetPanelLightColor(), QColor(255, 251, 240));
}

void ThemeDrawingTest::bevelFrameForEveryButtonState_data() {
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outerLight");
    QTest::addColumn<QColor>("innerLight");
    QTest::addColumn<QColor>("innerDark");
    QTest::addColumn<QColor>("outerDark");
    const QColor face(166, 202, 240), panel(255, 251, 240), white(255, 255, 255), purple(42, 0, 85),
        blue(85, 127, 170), grey(160, 160, 164), black(0, 0, 0), button(10, 20, 30);
    QTest::newRow("icon normal") << face << white << kNone << blue << purple;
    QTest::newRow("icon disabled") << face << blue << kNone << blue << kNone;
    QTest::newRow("icon pressed") << face << purple << blue << kNone << white;
    QTest::newRow("text enabled") << panel << grey << kNone << grey << black;
    // The outer dark line is given in the same colour as the test's corner, so its pixels look
    // just as they would with the line left out.
    QTest::newRow("text disabled") << panel << grey << kNone << grey << button;
    QTest::newRow("text pressed") << panel << black << grey << grey << kNone;
    // With every line absent the picture shrinks to two colours: the second row, "ooiiddC", is
    // expected as corner, corner, four of fill, corner.
    QTest::newRow("only fill and corner") << panel << kNone << kNone << kNone << kNone;
}

void ThemeDrawingTest::bevelFrameForEveryButtonState() {
    QFETCH(QColor, fill);
    QFETCH(QColor, outerLight);
    QFETCH(QColor, innerLight);
    QFETCH(QColor, innerDark);
    QFETCH(QColor, outerDark);
    const QColor corner(10, 20, 30);
    // The canvas is one pixel larger than the 7 x 6 frame on each side, and that ring shows any
    // drawing outside the rectangle.
    QImage img = Canvas(9, 8);
    {
        // The painter has its own block so that painting has ended before the image is read.
        QPainter p(&img);
        DrawBevelFrame(p, QRect(1, 1, 7, 6), fill, corner, outerLight, innerLight, innerDark, outerDark);
    }
    // The frame stays inside its rectangle.
    for (int x = 0; x < 9; ++x) {
        QCOMPARE(img.pixelColor(x, 0), kUntouched);
        QCOMPARE(img.pixelColor(x, 7), kUntouched);
    }
    for (int y = 0; y < 8; ++y) {
        QCOMPARE(img.pixelColor(0, y), kUntouched);
        QCOMPARE(img.pixelColor(8, y), kUntouched);
    }
    // The copy moves the frame to the origin, so pixel (0, 0) lines up with the first letter of
    // kBevel7x6.
    ExpectPicture(img.copy(1, 1, 7, 6), kBevel7x6,
                  {fill, corner, outerLight, innerLight, innerDark, outerDark});
}

void ThemeDrawingTest::bevelFrameWithoutColoursDrawsNothing() {
    QImage img = Canvas(10, 10);
    // QImage shares its pixels until one copy is written to. Painting on img separates the two, so
    // this one keeps the blank canvas.
    const QImage before = img;
    {
        QPainter p(&img);
        DrawBevelFrame(p, QRect(0, 0, 10, 10), kNone, kNone, kNone, kNone, kNone, kNone);
    }
    QCOMPARE(img, before);
}

void ThemeDrawingTest::bevelFrameFillOnlyReachesTheTopEdge() {
    // With only a fill, the inner dark line (which starts on the top edge) falls back to the fill.
    const char* const rows[] = {
        "....F..", ".FFFFF.", ".FFFFF.", ".FFFFF.", ".FFFFF.", ".......",
    };
    QImage img = Canvas(7, 6);
    const QColor fill(1, 2, 3);
    {
        QPainter p(&img);
        DrawBevelFrame(p, img.rect(), fill, kNone, kNone, kNone, kNone, kNone);
    }
    // This case needs its own picture because the corner colour is missing as well. Where
    // kBevel7x6 has an outer line over the fill, as at (1, 1), the fill now stays visible; at the
    // outer edge most pixels stay blank. The single F in the top row is at (4, 0), where the inner
    // dark line begins.
    ExpectPicture(img, rows, {fill, kNone, kNone, kNone, kNone, kNone});
}

void ThemeDrawingTest::checkerHighlightTakesEveryOtherPixel() {
    QImage img(12, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        // A painter offset by an odd amount must not shift the pattern: it is tied to the device.
        p.translate(1, 0);
        DrawCheckerHighlight(p, QRect(1, 2, 7, 5));
    }
    const QColor hl = GetSysColor(COLOR_HIGHLIGHT);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // The offset of 1 moves the rectangle to device columns 2 to 8 and rows 2 to 6. Pixel
            // (2, 2) has an even sum and is highlighted. Counted from the painter's own origin it
            // would be (1, 2), an odd sum, and the pattern would come out reversed.
            const bool inside = x >= 2 && x < 9 && y >= 2 && y < 7;
            const QColor want = inside && (x + y) % 2 == 0 ? hl : QColor(Qt::white);
            QCOMPARE(img.pixelColor(x, y), want);
        }
    }
}

void ThemeDrawingTest::embossedShapeIsLaidInTwoColours() {
    const QColor bg(166, 202, 240), first(255, 255, 255), second(128, 128, 128), ink(0, 0, 0),
        other(200, 0, 0);
    QImage img(6, 5, QImage::Format_RGB32);
    img.fill(bg);
    img.setPixelColor(1, 1, ink);    // shape
    img.setPixelColor(2, 1, other);  // shape
    img.setPixelColor(3, 3, first);  // counts as background
    img.setPixelColor(5, 4, ink);    // outside the rectangle
    // The shape is laid down twice: in the first colour one pixel right and down, then in the
    // second colour at its own place. Pixels (1, 1) and (2, 1) therefore give first at (2, 2) and
    // (3, 2), and second where they were, whatever colours they had. The pixel at (3, 3) already
    // had the first colour, so it casts no copy and ends up as background.
    DrawEmbossed(img, QRect(0, 0, 5, 4), bg, first, second);
    const char* const rows[] = {
        "bbbbbb", "b22bbb", "bb11bb", "bbbbbb", "bbbbbk",
    };
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const char c = rows[y][x];
            const QColor want = c == 'b' ? bg : c == '1' ? first : c == '2' ? second : ink;
            QCOMPARE(img.pixelColor(x, y), want);
        }
    }
}

void ThemeDrawingTest::guardsRestoreThePainter() {
    QImage img(4, 4, QImage::Format_RGB32);
    QPainter p(&img);
    const QPen pen(Qt::red);
    const QBrush brush(Qt::green);
    const QFont font("Noto Sans", 7);
    p.setPen(pen);
    p.setBrush(brush);
    p.setFont(font);
    {
        // Each guard puts back what it replaced when the block ends, in reverse order of
        // construction.
        CDCObjectSelector a(p, QPen(Qt::blue));
        CDCObjectSelector b(p, QBrush(Qt::yellow));
        CDCFontSelector c(p, QFont("Noto Sans", 20));
        CDCClipSelector d(p, QRect(0, 0, 2, 2), Qt::ReplaceClip);
        QCOMPARE(p.pen().color(), QColor(Qt::blue));
        QCOMPARE(p.brush().color(), QColor(Qt::yellow));
        QVERIFY(p.hasClipping());
    }
    QCOMPARE(p.pen(), pen);
    QCOMPARE(p.brush(), brush);
    QCOMPARE(p.font(), font);
    QVERIFY(!p.hasClipping());
    {
        // A null region means there is nothing to select, so clipping stays off. The cast tells
        // the compiler which pointer type is meant.
        CDCClipSelector none(p, static_cast<const QRegion*>(nullptr), Qt::ReplaceClip);
        QVERIFY(!p.hasClipping());
    }
    p.end();

    // A recording painter is left alone by the safe selector.
    QPicture picture;
    QPainter rec(&picture);
    rec.setPen(pen);
    {
        CSafeObjectSelector s(rec, QPen(Qt::blue));
        QCOMPARE(rec.pen(), pen);
    }
}

void ThemeDrawingTest::scaledClipRegionIsInDeviceUnits() {
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.translate(10, 5);
        p.scale(2, 2);
        const QRegion logical(QRect(0, 0, 5, 5));
        CScaledClipRegion clip(p, &logical, Qt::ReplaceClip);
        // Qt applies the scale before the offset here: 5 x 5 at the origin becomes 10 x 10, then
        // moves to (10, 5).
        QCOMPARE(clip.DeviceRegion(), QRegion(QRect(10, 5, 10, 10)));
        // Dropping the transform and filling the whole image shows that the clip holds in device
        // pixels, whatever transform is set later.
        p.resetTransform();
        p.fillRect(img.rect(), Qt::black);
    }
    QCOMPARE(img.pixelColor(10, 5), QColor(Qt::black));
    // Columns 10 to 19 and rows 5 to 14 are inside, so this is the last black pixel and (20, 14)
    // is the first white one beside it.
    QCOMPARE(img.pixelColor(19, 14), QColor(Qt::black));
    QCOMPARE(img.pixelColor(20, 14), QColor(Qt::white));
    QCOMPARE(img.pixelColor(9, 5), QColor(Qt::white));
}

void ThemeDrawingTest::textScalingSteps_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<int>("rectHeight");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("next");
    // Text more than twice as tall as its rectangle halves the size, 12 to 6. At a ratio of two or
    // less the size goes down by one step, which is why exactly twice gives 11.
    QTest::newRow("three times too tall halves") << 12 << 300 << 100 << 96 << 6;
    QTest::newRow("one and a half times steps down") << 12 << 150 << 100 << 96 << 11;
    QTest::newRow("exactly twice steps down") << 12 << 200 << 100 << 96 << 11;
    // The step grows with the resolution: 600 / 96 is 6 in whole numbers, so 75 becomes 69.
    QTest::newRow("printer steps by its resolution") << 75 << 150 << 100 << 600 << 69;
    // 72 / 96 would be a step of 0 and the size would not shrink at all, so one is the smallest
    // step: 10 becomes 9.
    QTest::newRow("low resolution steps by at least one") << 10 << 150 << 100 << 72 << 9;
}

void ThemeDrawingTest::textScalingSteps() {
    QFETCH(int, size);
    QFETCH(int, textHeight);
    QFETCH(int, rectHeight);
    QFETCH(int, dpi);
    QFETCH(int, next);
    QCOMPARE(NextScaledFontSize(size, textHeight, rectHeight, dpi), next);
}

void ThemeDrawingTest::scaledTextFitsItsRectangle() {
    QImage img(220, 120, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QRect target(10, 10, 200, 40);
    QFont font = MakeUiFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
    // The starting size is far too big on purpose. Over thirty full-width characters at about 30
    // pixels need some five lines across 200 pixels, and the rectangle is 40 high.
    font.setPixelSize(30);
    const QString text = QStringLiteral("注釈付きの写真メッセージを作ります。長い文は小さな字で収まります。");
    {
        QPainter p(&img);
        p.setPen(Qt::black);
        QCOMPARE(DrawTextScaled(p, 96, text, target, DT_WORDBREAK | DT_NOPREFIX, &font), 1);
        QCOMPARE(DrawTextScaled(p, 96, text, target, DT_WORDBREAK, nullptr), 0);
    }
    int inkInside = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // Pixels darker than mid-grey count as ink, so the pale edges of smoothed glyphs are
            // ignored.
            if (qGray(img.pixel(x, y)) < 128) {
                QVERIFY2(target.contains(x, y), qPrintable(QString("ink at %1,%2").arg(x).arg(y)));
                ++inkInside;
            }
        }
    }
    // Without this minimum, a call that drew nothing would pass the check above.
    QVERIFY(inkInside > 50);
}

void ThemeDrawingTest::printablePageSizeOfAPdfPrinter() {
    const QString pdf = QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/printer_dc.pdf");
    CPrinterDC dc(pdf);
    QVERIFY(dc.HasDevice());
    dc.Printer()->setPageSize(QPageSize(QPageSize::A4));
    // A fixed page without margins makes the printable area the whole sheet, so the expected size
    // can be calculated.
    dc.Printer()->setPageMargins(QMarginsF(0, 0, 0, 0));
    QSize size(-1, -1);
    QCOMPARE(GetPrintablePageSize(dc.Printer(), &size, 96), 1);
    // A4 is 210 x 297 mm: 793 x 1122 in 96ths of an inch.
    QVERIFY2(qAbs(size.width() - 793) <= 1 && qAbs(size.height() - 1122) <= 1,
             qPrintable(QString("%1 x %2").arg(size.width()).arg(size.height())));
    // A start value other than zero shows that the call really writes the zero offset.
    QPoint offset(5, 5);
    QCOMPARE(GetPrintingOffset(dc.Printer(), &offset), 1);
    QCOMPARE(offset, QPoint(0, 0));

    // The default context is the application's current printer: on a system without printers the
    // PDF stand-in, so that there is always a device.
    {
        CPrinterDC current;
        QVERIFY(current.HasDevice());
        // The addresses are compared, so the context has to use the shared printer itself and not
        // a copy of it.
        QCOMPARE(current.Printer(), &fw::CurrentPrinter());
        if (QPrinterInfo::availablePrinters().isEmpty())
            QCOMPARE(current.Printer()->outputFormat(), QPrinter::PdfFormat);
    }

    // Without a device nothing is measured and the size stays as it was.
    QSize untouched(3, 4);
    QCOMPARE(GetPrintablePageSize(nullptr, &untouched, 96), 0);
    QCOMPARE(untouched, QSize(3, 4));
    QCOMPARE(GetPrintingOffset(nullptr, &offset), 0);
    QCOMPARE(offset, QPoint(0, 0));
}

void ThemeDrawingTest::scrollRangeKeepsTheDocumentExtent() {
    QScrollBar bar(Qt::Vertical);
    // A page of 100 leaves 999 - 100 + 1 = 900 as the furthest position, yet the range read back
    // must still end at 999.
    SetScrollRangePage(&bar, 0, 999, false, 100);
    int lo = -1, hi = -1;
    QCOMPARE(GetScrollRange(&bar, &lo, &hi), 0);
    QCOMPARE(hi, 999);
    SetScrollPosition(&bar, 5000, false);
    QCOMPARE(bar.value(), 900);  // the last page shows the end of the document
}

QTEST_MAIN(ThemeDrawingTest)
#include "theme_drawing_test.moc"
