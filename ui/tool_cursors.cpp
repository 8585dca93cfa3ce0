#include "ui/tool_cursors.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace kv {

namespace {

constexpr int kSize = 32;

// Strokes a path twice, wide in white and then narrow in black, and fills it with `fill`.
void DrawOutlined(QPainter& p, const QPainterPath& path, const QColor& fill, qreal width = 1.5) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setBrush(fill);
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// A thick black stroke with a white rim.
void DrawBar(QPainter& p, QPointF from, QPointF to, qreal width) {
    p.setPen(QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
}

// The lens is centred on (12, 12), where a click zooms; the handle runs to the lower right.
enum class LensSign { Plus, Minus, Limit };
void DrawMagnifier(QPainter& p, LensSign sign) {
    DrawBar(p, QPointF(18.5, 18.5), QPointF(28, 28), 4);
    QPainterPath lens;
    lens.addEllipse(QPointF(12, 12), 9, 9);
    DrawOutlined(p, lens, Qt::white, 2);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    switch (sign) {
        case LensSign::Plus:
            p.drawLine(QPointF(7, 12), QPointF(17, 12));
            p.drawLine(QPointF(12, 7), QPointF(12, 17));
            break;
        case LensSign::Minus:
            p.drawLine(QPointF(7, 12), QPointF(17, 12));
            break;
        case LensSign::Limit:
            // A bar across the whole lens: no further zoom this way.
            p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(5.6, 18.4), QPointF(18.4, 5.6));
            break;
    }
}

void DrawHand(QPainter& p) {
    // An open hand, palm down, fingers up: four fingers, a thumb to the left and the palm.
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill);
    const qreal fingerTops[4] = {7, 4, 5, 8};
    for (int i = 0; i < 4; ++i) {
        const qreal x = 10 + i * 4.5;
        hand.addRoundedRect(QRectF(x, fingerTops[i], 4, 16 - fingerTops[i]), 2, 2);
    }
    QPainterPath thumb;
    thumb.moveTo(10.5, 20);
    thumb.lineTo(5, 14.5);
    thumb.quadTo(3, 13, 4.5, 11.5);
    thumb.quadTo(6, 10.5, 8, 12.5);
    thumb.lineTo(10.5, 15);
    thumb.closeSubpath();
    hand.addPath(thumb);
    hand.addRoundedRect(QRectF(9.5, 13, 15.5, 14), 4, 4);
    DrawOutlined(p, hand.simplified(), Qt::white, 1.5);
    p.setPen(QPen(Qt::black, 1));
    for (int i = 1; i < 4; ++i) {
        const qreal x = 10 + i * 4.5 - 0.25;
        p.drawLine(QPointF(x, 11), QPointF(x, 15.5));
    }
}

void DrawCross(QPainter& p) {
    // Thin arms around an open centre, so the pixel under the hot spot stays visible.
    const QLineF arms[4] = {QLineF(15.5, 2, 15.5, 12), QLineF(15.5, 19, 15.5, 29), QLineF(2, 15.5, 12, 15.5),
                            QLineF(19, 15.5, 29, 15.5)};
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF& l : arms) p.drawLine(l);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF& l : arms) p.drawLine(l);
}

void DrawPen(QPainter& p) {
    // A pencil lying from the upper right down to its tip at the lower left, where the stroke goes.
    QPainterPath body;
    body.moveTo(2, 30);
    body.lineTo(4, 22);
    body.lineTo(22, 4);
    body.lineTo(28, 10);
    body.lineTo(10, 28);
    body.closeSubpath();
    DrawOutlined(p, body, QColor(255, 220, 90), 1.5);
    QPainterPath tip;
    tip.moveTo(2, 30);
    tip.lineTo(4, 22);
    tip.lineTo(10, 28);
    tip.closeSubpath();
    p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(240, 220, 190));
    p.drawPath(tip);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(2, 30), QPointF(2.8, 26.6), QPointF(5.4, 29.2)}));
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(QPointF(19, 7), QPointF(25, 13));
}

QPoint HotSpot(int id) {
    switch (id) {
        case kCursorZoomIn:
        case kCursorZoomOut:
        case kCursorZoomLimit:
            return QPoint(12, 12);
        case kCursorFreehand:
            return QPoint(2, 30);
        default:
            return QPoint(15, 15);
    }
}

}  // namespace

QPixmap ToolCursorPixmap(int id) {
    switch (id) {
        case kCursorHand:
        case kCursorZoomIn:
        case kCursorFreehand:
        case kCursorRange:
        case kCursorZoomOut:
        case kCursorZoomLimit:
            break;
        default:
            return QPixmap();
    }
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
        case kCursorHand:
            DrawHand(p);
            break;
        case kCursorZoomIn:
            DrawMagnifier(p, LensSign::Plus);
            break;
        case kCursorZoomOut:
            DrawMagnifier(p, LensSign::Minus);
            break;
        case kCursorZoomLimit:
            DrawMagnifier(p, LensSign::Limit);
            break;
        case kCursorFreehand:
            DrawPen(p);
            break;
        default:
            DrawCross(p);
            break;
    }
    p.end();
    return pixmap;
}

QCursor ToolCursor(int id) {
    // Drawn once: the control sets its cursor at every mouse move, and a cursor made from a new
    // pixmap each time would be a new cursor for the window system each time. GUI thread only.
    static QHash<int, QCursor> drawn;
    if (const auto it = drawn.constFind(id); it != drawn.constEnd())
        return *it;
    const QPixmap pixmap = ToolCursorPixmap(id);
    if (pixmap.isNull())
        return QCursor(Qt::CrossCursor);
    const QPoint hot = HotSpot(id);
    return *drawn.insert(id, QCursor(pixmap, hot.x(), hot.y()));
}

}  // namespace kv
