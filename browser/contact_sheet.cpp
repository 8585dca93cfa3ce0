/*
 * Lays out and prints the file list as a grid of captioned thumbnails. PrintContactSheets drives
 * it: OnBeginPrinting measures the printer and counts pages, then each page is selected with
 * OnPrepareDC and drawn with OnPrint. The settings object is shared state between these steps,
 * since resolution, page count and current page are written by one and read by the next, so
 * drawing before OnBeginPrinting would use stale measures. Lengths are held as fractions of an
 * inch and scaled by the resolution.
 */
#include "browser/contact_sheet.h"

#include "base/geometry.h"
#include "browser/file_list.h"
#include "platform/cp932.h"
#include "resources/string_table.h"
#include "ui/printer_dc.h"
#include "ui/window_metrics.h"

#include <QFont>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The caption is measured and drawn with these same flags; if the two differed, wrapping could
// change and the measured height would no longer fit the text.
constexpr int kTextFlags = Qt::TextExpandTabs | Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop;

// The lower bound keeps rows and columns from becoming zero divisors in the page count and the
// cell size.
int Clamp19(int value) {
    return std::clamp(value, 1, 9);
}

}  // namespace

int FileListSheetItems::ItemCount() const {
    return GetFileItemCount();
}

ContactSheetItem FileListSheetItems::Item(int index) const {
    ContactSheetItem item;
    item.name = QString::fromStdString(GetFileItemName(index));
    // A negative time means unknown and leaves the date invalid, which ContactSheetCaption turns
    // into a blank line.
    if (const int64_t time = GetFileItemTime(index); time >= 0)
        item.modified = QDateTime::fromSecsSinceEpoch(time);
    item.pixelSize = GetFileItemSize(index);
    kv::CDibBitmap bitmap;
    if (GetFileItemThumbnail(index, bitmap))
        item.thumbnail = bitmap.ToQImage();
    return item;
}

kv::ContentFont ContactSheetSettings::DefaultCaptionFont() {
    kv::ContentFont font{};
    font.height = -11;  // 8 points at 96 dpi
    font.charSet = 1;
    const std::string face = kv::Utf8ToCp932(LoadResString(6267));
    // Copies at most one byte less than the field holds; the zeroed struct then supplies the
    // terminator even for a long face name.
    std::memcpy(font.faceName.data(), face.data(), std::min(face.size(), font.faceName.size() - 1));
    return font;
}

// With information the caption has three lines even when a value is unknown, so captions keep the
// same line structure. A 640 by 480 item without a date gives its name, a blank line and "640 x
// 480".
QString ContactSheetCaption(const ContactSheetItem& item, bool withInfo) {
    QString caption = item.name;
    if (withInfo) {
        const QDate date = item.modified.date();
        caption += QLatin1Char('\n');
        if (date.isValid())
            caption += QString::asprintf("%04d/%02d/%02d", date.year(), date.month(), date.day());
        caption += QLatin1Char('\n');
        if (!item.pixelSize.isEmpty())
            caption += QString::asprintf("%d x %d", item.pixelSize.width(), item.pixelSize.height());
    }
    return caption;
}

QFont ContactSheetFont(const kv::ContentFont& font, int resolution) {
    QFont qfont(MapFontFace(QString::fromStdString(font.FaceNameUtf8())));
    // The sign of the height is dropped and the product is formed in 64 bits, so extreme stored
    // values cannot overflow. A height of -11 at 600 dpi gives 11 * 600 / 96 = 68 pixels. The
    // clamp below keeps at least 1, as Qt rejects a pixel size of 0.
    const long long height = std::llabs(static_cast<long long>(font.height)) * resolution / 96;
    qfont.setPixelSize(static_cast<int>(std::clamp<long long>(height, 1, 100000)));
    if (font.weight > 0)
        qfont.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    qfont.setItalic(font.italic != 0);
    qfont.setUnderline(font.underline != 0);
    qfont.setStrikeOut(font.strikeOut != 0);
    return qfont;
}

int CContactSheet::OnBeginPrinting(const QPrinter* printer) {
    GetPrintablePageSize(printer, &pageSize_, 0);
    QPoint physical;
    GetPrintingOffset(printer, &physical);
    const int dpiX = printer ? printer->logicalDpiX() : 96;
    const int dpiY = printer ? printer->logicalDpiY() : 96;
    // At 600 dpi the added part is 10 * 600 / 96 = 62 pixels.
    offset_ = physical + QPoint(dpiX * 10 / 96, dpiY * 10 / 96);
    settings_.resolution = dpiY;
    settings_.pageCount = CountContactSheetPages();
    return settings_.pageCount;
}

int CContactSheet::CountContactSheetPages() {
    settings_.currentPage = 1;
    settings_.rows = Clamp19(settings_.rows);
    settings_.columns = Clamp19(settings_.columns);
    const int cells = settings_.rows * settings_.columns;
    const int count = items_ ? items_->ItemCount() : 0;
    // Rounds up: 20 items in 9 cells give 28 / 9 = 3 pages, and an empty list gives 8 / 9 = 0,
    // which PrintContactSheets takes as nothing to print.
    return (count + cells - 1) / cells;
}

void CContactSheet::OnPrint(QPainter& painter) {
    DrawContactSheetPage(painter, QRect(QPoint(0, 0), pageSize_), offset_.x(), offset_.y());
}

void CContactSheet::DrawContactSheetPage(QPainter& painter, const QRect& page, int offsetX, int offsetY) {
    ContactSheetSettings& s = settings_;
    // Clamped again because Settings() hands out a mutable reference, so the values may have
    // changed since the pages were counted.
    s.rows = Clamp19(s.rows);
    s.columns = Clamp19(s.columns);
    const int res = std::max(1, s.resolution);
    QRect grid = page;
    if (s.pageNumbers) {
        QFont font(MapFontFace(QString::fromStdString(LoadResString(6267))));
        font.setPixelSize(std::max(1, 12 * res / 72));  // 12 points at the device resolution
        painter.setFont(font);
        const QRect inset = page.adjusted(offsetX, offsetY, -offsetX, -offsetY);
        const QString text = QString::asprintf("%d/%d", s.currentPage, s.pageCount);
        const QRect measured = painter.boundingRect(inset, Qt::AlignHCenter | Qt::AlignVCenter, text);
        const QRect strip(inset.left(), inset.bottom() + 1 - measured.height(), inset.width(),
                          measured.height());
        painter.drawText(strip, Qt::AlignHCenter | Qt::AlignVCenter, text);
        // The number strip already lies inside the offsets, and the grid is inset by them again
        // below, so the cells end offsetY above the strip.
        grid.setBottom(strip.top() - 1);
    }
    grid.adjust(offsetX, offsetY, -offsetX, -offsetY);
    // Integer division leaves any spare pixels unused at the right and bottom edges.
    const int cellW = grid.width() / s.columns;
    const int cellH = grid.height() / s.rows;
    const int margin = res / 12;
    const int perPage = s.rows * s.columns;
    // Pages count from 1: on a 3 x 3 sheet, page 2 begins at item 9.
    const int first = perPage * (s.currentPage - 1);
    const int count = items_ ? items_->ItemCount() : 0;
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c) {
            const int index = first + r * s.columns + c;
            // The index only grows, so the first one past the last item ends the page and leaves
            // the remaining cells blank.
            if (index < 0 || index >= count)
                return;
            const QRect cell = QRect(grid.left() + c * cellW, grid.top() + r * cellH, cellW, cellH)
                                   .adjusted(margin, margin, -margin, -margin);
            DrawCell(painter, index, cell);
        }
    }
}

void CContactSheet::DrawCell(QPainter& painter, int index, const QRect& cell) {
    const ContactSheetItem item = items_->Item(index);
    if (item.thumbnail.isNull())
        return;  // no thumbnail: the whole cell stays blank
    const int res = std::max(1, settings_.resolution);
    const QString caption = ContactSheetCaption(item, settings_.imageInfo != 0);
    painter.setFont(ContactSheetFont(settings_.captionFont, res));
    const QRect measured = painter.boundingRect(cell, kTextFlags, caption);
    // The caption sits on the bottom edge of the cell and the image takes what remains above it,
    // less a gap of 3/96 inch. At 600 dpi the image band keeps 187 pixels including that gap of
    // 18, and a caption that would need more loses its last lines to the clip below.
    QRect captionRect(cell.left(), cell.bottom() + 1 - measured.height(), cell.width(), measured.height());
    // A tall caption still leaves the image band its top 30/96 inch.
    captionRect.setTop(std::max(captionRect.top(), cell.top() + res * 30 / 96));
    captionRect.setBottom(cell.bottom());
    const QRect imageRect(cell.left(), cell.top(), cell.width(),
                          captionRect.top() - res * 3 / 96 - cell.top());
    // In a very small cell the band can come out with no height; the image is then left out and
    // only the caption drawn.
    if (imageRect.width() > 0 && imageRect.height() > 0) {
        const QRect target = kv::StretchRectToFit(imageRect, item.thumbnail.rect(), 1);
        painter.drawImage(target, item.thumbnail);
    }
    // Save and restore confine the clip to this caption; otherwise it would cut off the following
    // cells.
    painter.save();
    painter.setClipRect(captionRect, Qt::IntersectClip);
    painter.setPen(Qt::black);
    painter.drawText(captionRect, kTextFlags, caption);
    painter.restore();
}

// Also returns false when a later page cannot be started or the painter fails to finish. An empty
// list counts as success.
bool PrintContactSheets(CContactSheet& sheet, QPrinter* printer) {
    if (!printer)
        return false;
    const int pages = sheet.OnBeginPrinting(printer);
    if (pages <= 0)
        return true;  // nothing to print, and no job to start
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    for (int page = 1; page <= pages; ++page) {
        // Beginning the painter already opens page 1, so a new page is requested only from the
        // second on.
        if (page > 1 && !printer->newPage()) {
            painter.end();
            return false;
        }
        sheet.OnPrepareDC(page);
        sheet.OnPrint(painter);
    }
    return painter.end();
}
