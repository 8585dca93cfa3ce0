/*
 * Draws the browser's tool bar pictures in code, fits them to the bar's face colour and keeps the
 * browser's sort method in the settings. Bitmap paints the full strip on magenta; SetBarColor
 * reduces it to one picture per button, swaps the magenta for the face colour and hands the result
 * to LoadBitmap. The constructor here sets ids and sizes but loads no picture, so that waits for
 * SetBarColor. The sort method is read at each show, announced by signal, and written by the
 * destructor if it differs from the stored one.
 */
#include "browser/main_tool_bar.h"

#include <QPainter>
#include <QShowEvent>

#include "base/reg_settings.h"
#include "browser/browser_commands.h"
#include "ui/window_helpers.h"

namespace {

// showEvent and the destructor must use this same name and the same default of 0, or the
// comparison before writing means nothing.
constexpr const char* kSortMethod = "SortMethod";

}  // namespace

CMainToolBar::CMainToolBar(QWidget* parent) : CToolBarEx(parent) {
    SetControlId(this, kBarId);
    SetSizes(QSize(31, 30), QSize(24, 24));
    SetButtons(ButtonIds());
}

void CMainToolBar::SetBarColor(const QColor& face) {
    SetFaceColor(face);
    // The buttons take the pictures in turn, so picture 1, which no button shows, is left out;
    // magenta is the strip's transparent colour.
    const QImage all = Bitmap();
    // Ten pictures, one per entry of ButtonIds and in the same order; a further button needs a
    // wider strip and a wider copy below.
    QImage strip(10 * 24, 24, QImage::Format_RGB32);
    QPainter p(&strip);
    p.drawImage(0, 0, all, 0, 0, 24, 24);
    // Source x 48 is picture 2, and it lands in slot 1. Each later picture moves down by one as
    // well: cut, picture 3 at x 72, goes to x 48, the third button.
    p.drawImage(24, 0, all, 48, 0, 9 * 24, 24);
    // The painter has to let go of the image before setPixel writes to it directly.
    p.end();
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if ((strip.pixel(x, y) & 0xFFFFFF) == 0xFF00FF)
                strip.setPixel(x, y, FaceColor().rgb());
    LoadBitmap(strip);
}

// A missing value reads as 0, so a method of 0 with nothing stored writes nothing.
CMainToolBar::~CMainToolBar() {
    // An unchanged method leaves the settings file as it was.
    if (int(kv::GetRegDword(kv::kPreferenceSection, kSortMethod, 0)) != sortMethod_)
        kv::SetRegDword(kv::kPreferenceSection, kSortMethod, sortMethod_);
}

// The member is set before the signal goes out, so a slot that calls GetSortMethod already gets
// the value just read.
void CMainToolBar::showEvent(QShowEvent* event) {
    CToolBarEx::showEvent(event);
    sortMethod_ = int(kv::GetRegDword(kv::kPreferenceSection, kSortMethod, 0));
    emit SortMethodLoaded(sortMethod_);
}

std::vector<int> CMainToolBar::ButtonIds() {
    return {kIdNewTreeFolder, kIdPrintDialog, kIdCut,           kIdCopy,     kIdPaste,
            kIdDelete,        kIdUndo,        kIdThumbnailView, kIdIconView, kIdDetailView};
}

QImage CMainToolBar::Bitmap() {
    QImage strip(11 * 24, 24, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter p(&strip);
    // Blended edge pixels would no longer equal pure magenta, and SetBarColor, which compares
    // exactly, would leave a pink fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink(40, 40, 60), paper(255, 253, 245), folder(235, 190, 70), accent(0, 102, 204);
    const auto cell = [](int i) { return QRect(i * 24, 0, 24, 24); };
    const auto page = [&](const QRect& r) {
        p.setPen(ink);
        p.setBrush(paper);
        p.drawRect(r);
        // QRect's bottom is top + height - 1. The printer's page, top 2 and height 9, has bottom
        // 10 and so gets lines at y 5 and 8.
        for (int y = r.top() + 3; y < r.bottom() - 1; y += 3) p.drawLine(r.left() + 2, y, r.right() - 2, y);
    };
    // 0 new folder: a folder with a star
    {
        const QRect c = cell(0);
        p.setPen(ink);
        p.setBrush(folder);
        p.drawRect(c.left() + 2, c.top() + 8, 17, 12);
        p.drawRect(c.left() + 2, c.top() + 6, 7, 2);
        p.setPen(QPen(QColor(230, 120, 0), 2));
        p.drawLine(c.left() + 18, c.top() + 1, c.left() + 18, c.top() + 9);
        p.drawLine(c.left() + 14, c.top() + 5, c.left() + 22, c.top() + 5);
    }
    // 1 not used: an empty page
    page(cell(1).adjusted(6, 3, -6, -3));
    // 2 print: a printer with its page
    {
        const QRect c = cell(2);
        page(QRect(c.left() + 7, c.top() + 2, 10, 9));
        p.setPen(ink);
        p.setBrush(QColor(190, 190, 200));
        p.drawRect(c.left() + 2, c.top() + 10, 19, 8);
        p.setBrush(paper);
        p.drawRect(c.left() + 6, c.top() + 16, 11, 5);
    }
    // 3 cut: scissors
    {
        const QRect c = cell(3);
        p.setPen(QPen(ink, 2));
        p.drawLine(c.left() + 7, c.top() + 3, c.left() + 15, c.top() + 15);
        p.drawLine(c.left() + 16, c.top() + 3, c.left() + 8, c.top() + 15);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRect(c.left() + 3, c.top() + 15, 6, 6));
        p.drawEllipse(QRect(c.left() + 14, c.top() + 15, 6, 6));
    }
    // 4 copy: two pages
    page(cell(4).adjusted(3, 3, -9, -7));
    page(cell(4).adjusted(9, 8, -3, -2));
    // 5 paste: board and page
    p.setPen(ink);
    p.setBrush(QColor(204, 153, 51));
    p.drawRect(cell(5).adjusted(3, 4, -8, -3));
    page(cell(5).adjusted(10, 9, -3, -2));
    // 6 delete: a red cross
    {
        const QRect c = cell(6);
        p.setPen(QPen(QColor(200, 30, 30), 3));
        p.drawLine(c.left() + 5, c.top() + 5, c.left() + 18, c.top() + 18);
        p.drawLine(c.left() + 18, c.top() + 5, c.left() + 5, c.top() + 18);
    }
    // 7 undo: curved arrow
    {
        const QRect c = cell(7);
        p.setPen(QPen(accent, 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, negative spans running clockwise: from
        // the top, 200 degrees round, ending a little past the bottom.
        p.drawArc(QRect(c.left() + 5, c.top() + 6, 14, 12), 90 * 16, -200 * 16);
        p.setBrush(accent);
        p.drawPolygon(QPolygon({QPoint(c.left() + 3, c.top() + 6), QPoint(c.left() + 11, c.top() + 2),
                                QPoint(c.left() + 11, c.top() + 10)}));
    }
    // 8 thumbnails: four framed pictures
    for (int i = 0; i < 4; ++i) {
        // i % 2 is the column and i / 2 the row, so i = 3 lands at x 13, y 13 within the cell.
        const QRect r(cell(8).left() + 3 + (i % 2) * 10, 3 + (i / 2) * 10, 8, 8);
        p.setPen(ink);
        p.setBrush(QColor(110, 170, 230));
        p.drawRect(r);
    }
    // 9 icons: small pictures with captions
    for (int i = 0; i < 4; ++i) {
        const int x = cell(9).left() + 3 + (i % 2) * 10, y = 2 + (i / 2) * 11;
        p.setPen(ink);
        p.setBrush(QColor(110, 170, 230));
        p.drawRect(x + 1, y, 5, 5);
        p.drawLine(x, y + 8, x + 7, y + 8);
    }
    // 10 details: rows of a list
    for (int i = 0; i < 5; ++i) {
        // Rows start at y 3, 7, 11, 15 and 19, so the fifth still fits the 24 pixels.
        const int y = 3 + i * 4;
        p.setPen(ink);
        p.setBrush(QColor(110, 170, 230));
        p.drawRect(cell(10).left() + 3, y, 2, 2);
        p.drawLine(cell(10).left() + 8, y + 1, cell(10).left() + 20, y + 1);
    }
    return strip;
}
