#pragma once

// The area of the main photo a content is attached to: a rectangle in pixels of the main image,
// a shape, and for freehand areas the drawn points. Freehand points keep the coordinates they
// were drawn in and are mapped from their own bounding box into the rectangle whenever they are
// used, so moving or scaling an area only changes the rectangle.

#include <QRegion>

#include <cstdint>
#include <vector>

class QColor;
class QPainter;

namespace kv {

class Archive;

// A rectangle in the stored form: four int32, right and bottom exclusive.
struct AreaRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int64_t Width() const { return int64_t{right} - left; }
    int64_t Height() const { return int64_t{bottom} - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const AreaRect&, const AreaRect&) = default;
};

struct AreaPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const AreaPoint&, const AreaPoint&) = default;
};

enum AreaShape : int32_t {
    kShapeNone = 0,
    kShapeRectangle = 1,
    kShapeRoundRect = 2,
    kShapeEllipse = 3,
    kShapeFreehand = 4,
};

class AreaPointList {
public:
    AreaPointList() = default;
    explicit AreaPointList(std::vector<AreaPoint> points) : points_(std::move(points)) {}

    const std::vector<AreaPoint>& Points() const { return points_; }
    std::vector<AreaPoint>& Points() { return points_; }
    bool IsEmpty() const { return points_.empty(); }

    // The points' bounding box; empty for no points.
    AreaRect BoundingRect() const;
    // Each point mapped from the bounding box into `target`; nothing when the box has no width
    // or no height. Returns the count.
    size_t MapIntoRect(const AreaRect& target, std::vector<AreaPoint>& out) const;
    // An open polyline through the mapped points (the last point is not joined to the first).
    void DrawPolyline(QPainter& painter, const AreaRect& target) const;
    // The mapped polygon filled by the winding rule; empty when no point is produced.
    QRegion CreatePolygonRegion(const AreaRect& target) const;

    // Count in the archive's count form, then 8 bytes per point. Reading checks the count
    // against the bytes left before anything is allocated.
    void Store(Archive& ar) const;
    void Load(Archive& ar);

    friend bool operator==(const AreaPointList&, const AreaPointList&) = default;

private:
    std::vector<AreaPoint> points_;
};

class ContentArea {
public:
    ContentArea() = default;
    ContentArea(const AreaRect& rect, AreaShape shape) : rect_(rect), shape_(shape) {}
    // A freehand area: shape 4, the rectangle is the points' bounding box.
    explicit ContentArea(const std::vector<AreaPoint>& points);

    const AreaRect& Rect() const { return rect_; }
    void SetRect(const AreaRect& rect) { rect_ = rect; }
    int32_t Shape() const { return shape_; }
    void SetShape(int32_t shape) { shape_ = shape; }
    const AreaPointList& PointList() const { return points_; }
    AreaPointList& PointList() { return points_; }

    // Corner ellipse width and height of a rounded rectangle: min(width, height) / 3.
    static int32_t GetCornerSize(const AreaRect& rect);

    // Outlines the area in the painter's coordinates with a solid pen resolution * 3 / 96 pixels
    // wide (at least 1) and no fill. A resolution of 0 takes the device's horizontal resolution.
    void Draw(QPainter& painter, const QColor& color, int resolution) const;
    // The area's region laid into `target`; false, and an empty region, for shapes other than
    // 1 to 4.
    bool CreateRegion(const AreaRect& target, QRegion& region) const;

    friend bool operator==(const ContentArea&, const ContentArea&) = default;

private:
    AreaRect rect_;
    int32_t shape_ = kShapeNone;
    AreaPointList points_;
};

}  // namespace kv
