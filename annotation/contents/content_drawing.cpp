/*
 * Splits a content record into an icon rectangle and a text rectangle, then paints or measures
 * both, for screen and paper. DrawCell and DrawCellForPrint run MeasureCell first, hand its two
 * rectangles to DrawIcon and DrawCellText, and give the union of what those return back in the
 * cell. With DT_CALCRECT in the format the same path runs but paints no icon, so the measuring and
 * the drawing pass share one layout. No state is kept between calls.
 */
#include "annotation/contents/content_drawing.h"

#include "image/dib_bitmap.h"
#include "ui/draw_helpers.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <memory>

namespace kv {

namespace {

// Right and bottom are exclusive here, while QRect's two-point constructor takes the last pixel
// inside, hence the two subtractions. Rect(0, 0, 10, 5) is 10 wide and 5 high, and equal edges
// give an empty rectangle.
QRect Rect(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The source scaled up or down to the largest rectangle of its aspect ratio inside the box.
QRect StretchIntoBox(const QRect& box, const QRect& source) {
    if (source.isEmpty() || box.isEmpty()) {
        return {};
    }
    // The aspect ratios are compared by cross-multiplying in 64 bits, which avoids fractions and
    // overflow. Box 200x100 with source 400x100: 20000 <= 40000, so the width decides and the
    // result is 200x50.
    const int64_t bw = box.width(), bh = box.height(), sw = source.width(), sh = source.height();
    if (bw * sh <= bh * sw) {
        return QRect(box.left(), box.top(), static_cast<int>(bw), static_cast<int>(sh * bw / sw));
    }
    return QRect(box.left(), box.top(), static_cast<int>(sw * bh / sh), static_cast<int>(bh));
}

QString CellText(const ContentRecord& record, bool detailed) {
    return QString::fromStdString(detailed ? record.FormatDisplayText() : record.GetText());
}

bool DrawImage(const CRawImage& image, QPainter& painter, const QRect& rect) {
    if (!image.IsValid()) {
        return false;
    }
    const std::unique_ptr<CDibBitmap> dib = image.CreateDibSection();
    return dib && dib->DrawWhole(painter, rect);
}

// The sound picture: a loudspeaker with two sound waves, drawn to any size.
void DrawSoundPicture(QPainter& painter, const QRect& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // The shapes below use a fixed 24x24 grid that this scale maps to the rectangle; the pen width
    // scales with it.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.fillRect(QRectF(0, 0, 24, 24), QColor(255, 251, 240));
    painter.setPen(QPen(QColor(42, 0, 85), 1.5));
    painter.setBrush(QColor(0, 127, 170));
    QPainterPath speaker;
    speaker.moveTo(3, 9);
    speaker.lineTo(7, 9);
    speaker.lineTo(12, 4);
    speaker.lineTo(12, 20);
    speaker.lineTo(7, 15);
    speaker.lineTo(3, 15);
    speaker.closeSubpath();
    painter.drawPath(speaker);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree; starting at -60 and spanning 120 centres the
    // wave on the speaker's right.
    painter.drawArc(QRectF(10, 8, 6, 8), -60 * 16, 120 * 16);
    painter.drawArc(QRectF(10, 4, 11, 16), -60 * 16, 120 * 16);
    painter.restore();
}

}  // namespace

QRect DrawIcon(const ContentRecord& record, QPainter& painter, const QRect& rect, bool highQuality,
               bool useThumbnail) {
    if (rect.isEmpty()) {
        return rect;
    }
    if (record.Kind() == kContentSound) {
        DrawSoundPicture(painter, rect);
    } else if (record.Kind() == kContentImage) {
        // Stays false when the preview cannot be made or drawn, so the thumbnail takes its place.
        bool drawn = false;
        if (highQuality && !useThumbnail) {
            CRawImage preview;
            drawn = record.MakePreviewImage(preview) && DrawImage(preview, painter, rect);
        }
        if (!drawn) {
            DrawImage(record.Thumbnail(), painter, rect);
        }
    }
    return rect;
}

void MeasureCell(const ContentRecord& record, QPainter& painter, int r, unsigned format,
                 const CellLayoutMode& mode, const QRect& b, QRect& c, QRect& icon, QRect& text) {
    // Forces measuring even on a drawing pass, so the calls below only work out the text
    // rectangle.
    format |= DT_CALCRECT;
    text = c;
    icon = c;
    const QString cellText = CellText(record, mode.detailed);
    const int left = c.left();
    const int top = c.top();
    const int right = c.left() + c.width();
    const int bottom = c.top() + c.height();
    switch (record.Kind()) {
        case 0:
        case kContentText:
            // A strip of full width and no height: DrawIcon returns at once for it, yet the union
            // at the end still keeps the cell's width.
            icon = Rect(left, top, right, top);
            DrawTextGuarded(painter, cellText, text, format);
            break;
        case kContentSound: {
            // The icon is 24 pixels at 96 dpi and grows with the resolution: 300 dpi gives 75,
            // with a gap of 12 before the text.
            const int s = r * 24 / 96;
            icon = Rect(left, top, left + s, top + s);
            text = Rect(left + s + r * 4 / 96, top, right, bottom);
            DrawTextGuarded(painter, cellText, text, format);
            break;
        }
        case kContentImage: {
            const CRawImage& thumbnail = record.Thumbnail();
            QRect picture;
            if (thumbnail.IsValid()) {
                const QRect source(0, 0, thumbnail.Width(), thumbnail.Height());
                if (mode.print) {
                    // On paper the picture gets two thirds of the width left in the bounds and two
                    // thirds of their full or half height. Bounds of 600x800 without fullHeight,
                    // from the left edge, give a 400x266 box.
                    const int w = b.left() + b.width() - left;
                    const int h = mode.fullHeight ? b.height() : b.height() / 2;
                    const QRect box = Rect(left, top, left + w * 2 / 3, top + h * 2 / 3);
                    picture = StretchIntoBox(box, source);
                    picture.moveTopLeft(c.topLeft());
                } else {
                    picture = QRect(left, top, thumbnail.Width(), thumbnail.Height());
                }
            }
            if (picture.isEmpty()) {
                icon = thumbnail.IsValid() ? QRect() : c;
                text = c;
            } else {
                icon = picture;
                text = Rect(left, picture.top() + picture.height(), right, bottom);
            }
            DrawTextGuarded(painter, cellText, text, format);
            break;
        }
        default:
            return;
    }
    const int textRight = text.left() + text.width();
    const int textBottom = text.top() + text.height();
    // Clamped text ends at the bounds' right edge at the latest and always reaches down to their
    // bottom. Otherwise the text rectangle only grows: with a cell edge at 200, a measured edge of
    // 150 becomes 200 and one of 260 stays.
    if (mode.clamp) {
        text = Rect(text.left(), text.top(), std::min(textRight, b.left() + b.width()), b.top() + b.height());
    } else {
        text = Rect(text.left(), text.top(), std::max(textRight, right), std::max(textBottom, bottom));
    }
    // An empty union becomes a cell of zero height, which makes both callers stop before drawing.
    const QRect united = icon.united(text);
    c = united.isEmpty() ? QRect(c.left(), c.top(), c.width(), 0) : united;
}

QRect DrawCellText(const ContentRecord& record, QPainter& painter, int resolution, const QRect& rect,
                   unsigned format, bool detailed, bool fit, const QFont* font) {
    if (rect.isEmpty() || !record.HasValidKind()) {
        return rect;
    }
    QString text = CellText(record, detailed);
    if (text.isEmpty()) {
        text = QStringLiteral(" ");
    }
    QRect out = rect;
    if (fit) {
        DrawTextScaled(painter, resolution, text, out, format, font);
    } else {
        DrawTextGuarded(painter, text, out, format);
    }
    return out;
}

void DrawCell(const ContentRecord& record, QPainter& painter, QRect& cell, unsigned format, bool detailed) {
    CellLayoutMode mode;
    // Room is always measured for the detailed text; the parameter only chooses which text is
    // drawn into it.
    mode.detailed = true;
    QRect icon, text;
    const QRect bounds = cell;
    MeasureCell(record, painter, 96, format, mode, bounds, cell, icon, text);
    if (cell.isEmpty()) {
        return;
    }
    if (!(format & DT_CALCRECT)) {
        DrawIcon(record, painter, icon, false, false);
    }
    const QRect drawn = DrawCellText(record, painter, 96, text, format, detailed, false, nullptr);
    cell = icon.united(drawn);
}

void DrawCellForPrint(const ContentRecord& record, QPainter& painter, int resolution, const QFont* font,
                      const QRect& bounds, QRect& cell, unsigned format, bool fullHeight, bool detailed,
                      bool fit, bool useThumbnail) {
    CellLayoutMode mode;
    mode.fullHeight = fullHeight;
    mode.detailed = detailed;
    mode.print = true;
    // Text that will be shrunk to fit needs a fixed limit, so fitting also turns on the clamp to
    // the page bounds.
    mode.clamp = fit;
    QRect icon, text;
    MeasureCell(record, painter, resolution, format, mode, bounds, cell, icon, text);
    if (cell.isEmpty()) {
        return;
    }
    if (!(format & DT_CALCRECT)) {
        DrawIcon(record, painter, icon, true, useThumbnail);
    }
    const QRect drawn = DrawCellText(record, painter, resolution, text, format, detailed, fit, font);
    cell = icon.united(drawn);
}

}  // namespace kv
