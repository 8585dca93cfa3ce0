/*
 * Supplies the theme's fixed colours and draws a rounded frame from one-pixel lines.
 * GetThemeSysColor hands an index it does not replace on to GetSysColor. DrawBevelFrame gets its
 * colours from the caller, settles missing ones through Either and traces the edges with Polyline,
 * which joins calls of Line. Its parts overlap, so the order of drawing decides which colour a
 * shared pixel ends with.
 */
#include "ui/theme.h"

#include <QPainter>
#include <QPoint>
#include <cstdlib>
#include <initializer_list>

#include "ui/window_metrics.h"

QColor GetThemeSysColor(int index) {
    switch (index) {
        case COLOR_SCROLLBAR:
            return QColor(166, 202, 240);
        case COLOR_MENU:
            return QColor(212, 255, 255);
        case COLOR_ACTIVEBORDER:
            return QColor(204, 255, 255);
        case COLOR_APPWORKSPACE:
            return QColor(42, 95, 170);
        case COLOR_BTNFACE:
            return QColor(166, 202, 240);
        default:
            return GetSysColor(index);
    }
}

QColor GetAccentColor() {
    return QColor(0, 127, 170);
}
QColor GetPanelLightColor() {
    return QColor(255, 251, 240);
}
QColor GetPaleGreenColor() {
    return QColor(192, 220, 192);
}
QColor GetBlackColor() {
    return QColor(0, 0, 0);
}
QColor GetFrameDarkColor() {
    return QColor(42, 31, 170);
}
QColor GetDeepPurpleColor() {
    return QColor(42, 0, 85);
}
QColor GetBevelBlueColor() {
    return QColor(85, 127, 170);
}
QColor GetSteelBlueColor() {
    return QColor(95, 135, 175);
}

namespace {

void SetPixel(QPainter& p, int x, int y, const QColor& c) {
    p.fillRect(QRect(x, y, 1, 1), c);
}

// A one-pixel line from `a` to `b`, the end point excluded, as pen lines are drawn point to point.
void Line(QPainter& p, QPoint a, QPoint b, const QColor& c) {
    // Bresenham's method, with dy kept negative so one error term serves both axes. From (0,0) to
    // (3,1) it sets (0,0), (1,0) and (2,1); equal points set nothing.
    int x = a.x(), y = a.y();
    const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
    const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
    int err = dx + dy;
    while (x != b.x() || y != b.y()) {
        SetPixel(p, x, y, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Each segment omits its end, which the next one draws as its start. The last point of the chain
// therefore stays unset, and callers name a point one step past the final pixel.
void Polyline(QPainter& p, std::initializer_list<QPoint> points, const QColor& c) {
    const QPoint* prev = nullptr;
    for (const QPoint& pt : points) {
        if (prev) {
            Line(p, *prev, pt, c);
        }
        prev = &pt;
    }
}

// The result refers to one of the arguments and is invalid when both are, so callers test it
// before drawing.
const QColor& Either(const QColor& a, const QColor& b) {
    return a.isValid() ? a : b;
}

}  // namespace

void DrawBevelFrame(QPainter& p, const QRect& rect, const QColor& fill, const QColor& corner,
                    const QColor& outerLight, const QColor& innerLight, const QColor& innerDark,
                    const QColor& outerDark) {
    // Right and bottom are exclusive edges here.
    const int L = rect.left(), T = rect.top(), R = rect.left() + rect.width(), B = rect.top() + rect.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (fill.isValid()) {
        // A QRect made from two points includes both, hence the -2: a 10 by 10 frame at 0 is
        // filled from 1 to 8.
        p.fillRect(QRect(QPoint(L + 1, T + 1), QPoint(R - 2, B - 2)), fill);
        if (corner.isValid()) {
            SetPixel(p, R - 1, B - 1, corner);
        }
    }
    if (const QColor& c = Either(outerLight, corner); c.isValid()) {
        Polyline(p, {{L, B - 3}, {L, T + 1}, {L + 1, T + 1}, {L + 1, T}, {R - 3, T}}, c);
        // Without an inner light colour the outer one also takes these two inner pixels; a valid
        // `fill` or `innerDark` paints over them below.
        if (!innerLight.isValid()) {
            SetPixel(p, L + 1, B - 3, c);
            SetPixel(p, R - 3, T + 1, c);
        }
    }
    if (const QColor& c = Either(innerLight, fill); c.isValid()) {
        Polyline(p, {{L + 1, B - 2}, {L + 1, T + 2}, {L + 2, T + 2}, {L + 2, T + 1}, {R - 2, T + 1}}, c);
    }
    if (const QColor& c = Either(innerDark, fill); c.isValid()) {
        // The last leg doubles back so that (L + 1, B - 3) is drawn too, since a chain leaves out
        // its final point.
        Polyline(p,
                 {{R - 3, T},
                  {R - 3, T + 1},
                  {R - 2, T + 1},
                  {R - 2, B - 3},
                  {R - 3, B - 3},
                  {R - 3, B - 2},
                  {L + 1, B - 2},
                  {L + 1, B - 3},
                  {L + 1, B - 2}},
                 c);
    }
    if (const QColor& c = Either(outerDark, corner); c.isValid()) {
        Polyline(p, {{L + 2, B - 1}, {R - 3, B - 1}, {R - 1, B - 3}, {R - 1, T + 1}}, c);
    }
    // The rounding takes one pixel at the top left and three at each other corner.
    if (corner.isValid()) {
        SetPixel(p, L, T, corner);
        Polyline(p, {{L, B - 2}, {L, B - 1}, {L + 2, B - 1}}, corner);
        Polyline(p, {{R - 2, T}, {R - 1, T}, {R - 1, T + 2}}, corner);
        Polyline(p, {{R - 2, B - 1}, {R - 1, B - 1}, {R - 1, B - 3}}, corner);
    }
    p.restore();
}
