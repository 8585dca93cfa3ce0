/*
 * Painting and text helpers that follow the Win32 drawing conventions on top of QPainter: edges, a
 * checkered highlight, an embossed image, text with DT_ flags and a drawn icon. Text goes through
 * DrawTextGuarded, which translates the flags and either measures or draws. DrawTextScaled calls
 * it in both modes, measuring at smaller and smaller sizes until the height fits and then drawing.
 * The functions keep no state between calls, except for the highlight pattern, which is built
 * once.
 */
#include "ui/draw_helpers.h"

#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ui/window_metrics.h"

void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    // The top and left edges stop one pixel short, so the bottom right colour owns the two shared
    // corners. In a 10 by 10 rectangle the top edge covers x 0 to 8 and the right edge all of x 9.
    // The inside is left untouched.
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.left() + r.width() - 1, r.top(), 1, r.height()), bottomRight);
    p.fillRect(QRect(r.left(), r.top() + r.height() - 1, r.width(), 1), bottomRight);
}

void DrawCheckerHighlight(QPainter& painter, const QRect& rect) {
    // Built on the first call, so the highlight colour of that moment stays in use. Pixels with an
    // odd x + y are transparent and let the picture below show through.
    static const QImage pattern = [] {
        QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        const QRgb hl = GetSysColor(COLOR_HIGHLIGHT).rgb();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                if ((x + y) % 2 == 0) {
                    img.setPixel(x, y, hl);
                }
            }
        }
        return img;
    }();
    painter.save();
    // The pattern is aligned to the device, whatever the painter's mapping.
    painter.setBrushOrigin(painter.deviceTransform().inverted().map(QPointF(0, 0)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(rect, QBrush(pattern));
    painter.restore();
}

void DrawEmbossed(QImage& image, const QRect& rect, const QColor& background, const QColor& first,
                  const QColor& second) {
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty()) {
        return;
    }
    const QRgb bg = background.rgb() & 0xFFFFFF, f1 = first.rgb() & 0xFFFFFF;
    // The shape must be recorded before the area is filled, since the fill erases the pixels it is
    // read from. Pixels in the background or first colour do not belong to it; alpha is masked off
    // for the comparison.
    std::vector<bool> shape(static_cast<size_t>(area.width()) * area.height());
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const QRgb px = image.pixel(area.left() + x, area.top() + y) & 0xFFFFFF;
            shape[static_cast<size_t>(y) * area.width() + x] = px != bg && px != f1;
        }
    }
    {
        // The painter gets a block of its own, so it has finished before lay sets pixels in the
        // image directly.
        QPainter p(&image);
        p.fillRect(area, background);
    }
    auto lay = [&](int dx, int dy, const QColor& colour) {
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const int tx = area.left() + x + dx, ty = area.top() + y + dy;
                if (shape[static_cast<size_t>(y) * area.width() + x] && image.rect().contains(tx, ty)) {
                    image.setPixelColor(tx, ty, colour);
                }
            }
        }
    };
    // The offset copy goes down first and the second colour over it. A shape pixel at (5, 5)
    // colours (6, 6) with first, which survives only if (6, 6) is not in the shape itself. The
    // copy may reach one pixel beyond the area, but not beyond the image.
    lay(1, 1, first);
    lay(0, 0, second);
}

namespace {

int ToQtFlags(unsigned format) {
    int flags = 0;
    // Centre wins over right when both are set. Vertical alignment counts only for a single line;
    // other text starts at the top.
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK) {
        flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS) {
        flags |= Qt::TextExpandTabs;
    }
    if (format & DT_NOCLIP) {
        flags |= Qt::TextDontClip;
    }
    if (!(format & DT_NOPREFIX)) {
        flags |= Qt::TextShowMnemonic;
    }
    return flags;
}

}  // namespace

int DrawTextGuarded(QPainter& painter, const QString& text, QRect& rect, unsigned format) {
    const int flags = ToQtFlags(format);
    if (format & DT_CALCRECT) {
        if (text.isEmpty()) {
            rect.setWidth(0);
            rect.setHeight(0);
        } else {
            // Measured without alignment and with a very tall rectangle, so the size depends on
            // the text and the width alone.
            const QRect bounds = painter.boundingRect(
                QRect(rect.left(), rect.top(), rect.width(), 0x7FFFFF),
                flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), text);
            // Wrapped text keeps the given width unless a word is wider: in a rectangle 100 wide,
            // text 80 wide leaves 100 when wrapping and gives 80 otherwise.
            if (!(format & DT_WORDBREAK) || bounds.width() > rect.width()) {
                rect.setWidth(bounds.width());
            }
            rect.setHeight(bounds.height());
        }
    } else {
        painter.drawText(rect, flags, text);
    }
    // Tells whether the rectangle has a height, not how tall the text is. Measuring empty text
    // gives 0, which DrawTextScaled relies on to stop.
    return rect.height() > 0 ? 1 : 0;
}

int LogicalFontHeight(const QFont& font) {
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    // Reached for fonts sized in points, whose pixel size is -1. At 96 dpi, 10 points give 13.33,
    // rounded to 13.
    return static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
}

int NextScaledFontSize(int size, int textHeight, int rectHeight, int dpi) {
    // Text more than twice too tall halves the size to get close quickly: 100 against a height of
    // 40 turns size 40 into 20. Nearer the goal it goes down in small steps, 1 at 96 dpi and 2 at
    // 192.
    if (textHeight > 2 * rectHeight) {
        return size / 2;
    }
    return size - std::max(1, dpi / 96);
}

int DrawTextScaled(QPainter& painter, int dpi, const QString& text, const QRect& rect, unsigned format,
                   const QFont* logicalFont) {
    if (!logicalFont) {
        return 0;
    }
    // The height is taken at 96 dpi and scaled to the target: 12 at 144 dpi starts at 18.
    int size = std::abs(LogicalFontHeight(*logicalFont)) * dpi / 96;
    const QFont saved = painter.font();
    // Each further pass has a smaller size, so the loop ends; at size 1 nothing is drawn, yet the
    // result is still 1.
    while (size > 1) {
        QFont font(*logicalFont);
        font.setPixelSize(size);
        painter.setFont(font);
        QRect calc = rect;
        if (!DrawTextGuarded(painter, text, calc, format | DT_CALCRECT)) {
            if (calc.height() < 0) {
                size /= 2;
                continue;
            }
            break;
        }
        // Only the height decides, so a single line that is too wide is not shrunk. The target is
        // cut to the measured height, which keeps the text at the top of the rectangle even with
        // DT_VCENTER.
        if (calc.height() <= rect.height()) {
            QRect target = rect;
            target.setHeight(calc.height());
            DrawTextGuarded(painter, text, target, format & ~DT_CALCRECT);
            break;
        }
        size = NextScaledFontSize(size, calc.height(), rect.height(), dpi);
    }
    painter.setFont(saved);
    return 1;
}

int MeasureTextWidth(const QFont& font, const QString& text) {
    // Without flags, line breaks count and the widest line gives the result; an ampersand is
    // measured as an ordinary character.
    return QFontMetrics(font).boundingRect(QRect(), 0, text).width();
}

int GetFontTextHeight(const QFont& font) {
    // Fixed digits make the result depend on the font alone.
    return QFontMetrics(font).boundingRect(QRect(), 0, QStringLiteral("123")).height();
}

QIcon DrawAnnotationIcon() {
    // A photo with a note pinned to it.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    // Half coordinates centre the one-pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    p.drawRect(QRectF(2.5, 5.5, 22, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 170, 230));
    p.drawRect(QRectF(4, 7, 19, 10));
    p.setBrush(QColor(70, 140, 60));
    p.drawPolygon(QPolygonF({QPointF(4, 17), QPointF(11, 10), QPointF(17, 17)}));
    p.setBrush(QColor(255, 220, 90));
    p.setPen(QPen(QColor(150, 100, 0), 1));
    p.drawRect(QRectF(15.5, 14.5, 14, 14));
    p.setPen(QPen(QColor(200, 40, 40), 1.5));
    for (int y : {19, 23}) p.drawLine(QPointF(18, y), QPointF(27, y));
    // Painting has to be finished before the icon takes the pixmap.
    p.end();
    return QIcon(pixmap);
}
