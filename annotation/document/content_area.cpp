/*
 * Outlines a photo area with a painter, builds its region, and stores or loads freehand points.
 * Rectangles, rounded rectangles and ellipses need only a rectangle; freehand shapes go through
 * MapIntoRect, which stretches the points from their bounding box into the rectangle wanted. Draw
 * uses the area's own rectangle, while CreateRegion lays the shape into a target given by the
 * caller. Neither alters the stored points, so repeated scaling adds no rounding error to them.
 */
#include "annotation/document/content_area.h"

#include "platform/archive.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <limits>

namespace kv {

namespace {

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Qt keeps rectangles as int position and size; stored rectangles may span more than an int.
QRect ToQRect(const AreaRect& r) {
    return QRect(r.left, r.top, Clamp32(r.Width()), Clamp32(r.Height()));
}

}  // namespace

// The right and bottom edges are the largest coordinates themselves, so points at x = 10 and x =
// 30 give a width of 20, and a single point gives a box without width or height.
AreaRect AreaPointList::BoundingRect() const {
    if (points_.empty()) {
        return {};
    }
    AreaRect box{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (const AreaPoint& p : points_) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    return box;
}

// Box edges land on target edges: with a box from 10 to 30 and a target from 100 to 200, x = 15
// becomes 100 + 100 * 5 / 20 = 125. The output is emptied first, so a result of 0 leaves no old
// points behind.
size_t AreaPointList::MapIntoRect(const AreaRect& target, std::vector<AreaPoint>& out) const {
    out.clear();
    const AreaRect box = BoundingRect();
    const int64_t bw = box.Width();
    const int64_t bh = box.Height();
    // The divisions below rely on this exit. A perfectly horizontal or vertical stroke has such a
    // box and maps to nothing.
    if (bw == 0 || bh == 0) {
        return 0;
    }
    // 64-bit products: stored coordinates may be anything a file holds.
    const int64_t tw = target.Width();
    const int64_t th = target.Height();
    out.reserve(points_.size());
    for (const AreaPoint& p : points_) {
        const int64_t x = target.left + tw * (int64_t{p.x} - box.left) / bw;
        const int64_t y = target.top + (int64_t{p.y} - box.top) * th / bh;
        out.push_back({Clamp32(x), Clamp32(y)});
    }
    return out.size();
}

void AreaPointList::DrawPolyline(QPainter& painter, const AreaRect& target) const {
    std::vector<AreaPoint> mapped;
    if (MapIntoRect(target, mapped) < 2) {
        return;
    }
    QPolygon line;
    line.reserve(static_cast<int>(mapped.size()));
    for (const AreaPoint& p : mapped) {
        line << QPoint(p.x, p.y);
    }
    painter.drawPolyline(line);
}

QRegion AreaPointList::CreatePolygonRegion(const AreaRect& target) const {
    std::vector<AreaPoint> mapped;
    if (MapIntoRect(target, mapped) == 0) {
        return {};
    }
    QPolygon polygon;
    polygon.reserve(static_cast<int>(mapped.size()));
    for (const AreaPoint& p : mapped) {
        polygon << QPoint(p.x, p.y);
    }
    // Unlike the polyline, a region is closed from the last point to the first. The winding rule
    // keeps loops that turn the same way filled where they overlap; the odd-even rule would leave
    // holes there.
    return QRegion(polygon, Qt::WindingFill);
}

void AreaPointList::Store(Archive& ar) const {
    ar.writeCount(static_cast<uint32_t>(points_.size()));
    for (const AreaPoint& p : points_) {
        ar.writeInt32(p.x);
        ar.writeInt32(p.y);
    }
}

void AreaPointList::Load(Archive& ar) {
    const uint32_t count = ar.readCount();
    // Dividing the bytes left avoids the 32-bit overflow that count * 8 could have: 20 bytes left
    // allow at most 2 points.
    if (count > ar.remaining() / 8) {
        throw ArchiveError(ArchiveError::Cause::EndOfData, "point list: count larger than the data");
    }
    // Filled apart from the member, so a read that throws midway leaves the old points in place.
    std::vector<AreaPoint> points(count);
    for (AreaPoint& p : points) {
        p.x = ar.readInt32();
        p.y = ar.readInt32();
    }
    points_ = std::move(points);
}

ContentArea::ContentArea(const std::vector<AreaPoint>& points) : shape_(kShapeFreehand), points_(points) {
    rect_ = points_.BoundingRect();
}

int32_t ContentArea::GetCornerSize(const AreaRect& rect) {
    return Clamp32(std::min(rect.Width(), rect.Height()) / 3);
}

void ContentArea::Draw(QPainter& painter, const QColor& color, int resolution) const {
    if (resolution <= 0) {
        resolution = painter.device() ? painter.device()->logicalDpiX() : 96;
    }
    painter.save();
    QPen pen(color);
    pen.setStyle(Qt::SolidLine);
    // Integer arithmetic: 96 gives 3 and 144 gives 4. The lower bound matters because Qt treats
    // width 0 as a cosmetic pen that ignores the painter's scaling.
    pen.setWidth(std::max(1, resolution * 3 / 96));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRect r = ToQRect(rect_);
    switch (shape_) {
        case kShapeRectangle:
            painter.drawRect(r);
            break;
        case kShapeRoundRect: {
            // The corner size is a diameter and Qt takes radii: a 90 x 60 area has corner size 20,
            // hence radius 10.
            const qreal corner = GetCornerSize(rect_);
            painter.drawRoundedRect(r, corner / 2, corner / 2);
            break;
        }
        case kShapeEllipse:
            painter.drawEllipse(r);
            break;
        case kShapeFreehand:
            points_.DrawPolyline(painter, rect_);
            break;
        default:
            break;
    }
    painter.restore();
}

bool ContentArea::CreateRegion(const AreaRect& target, QRegion& region) const {
    region = QRegion();
    const QRect r = ToQRect(target);
    switch (shape_) {
        case kShapeRectangle:
            region = QRegion(r);
            return true;
        case kShapeRoundRect: {
            const qreal corner = GetCornerSize(target);
            QPainterPath path;
            path.addRoundedRect(QRectF(r), corner / 2, corner / 2);
            // QRegion has no rounded form of its own, so the curves are flattened into a polygon
            // with whole-number points.
            region = QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
            return true;
        }
        case kShapeEllipse:
            region = QRegion(r, QRegion::Ellipse);
            return true;
        case kShapeFreehand:
            region = points_.CreatePolygonRegion(target);
            return true;
        default:
            return false;
    }
}

}  // namespace kv
