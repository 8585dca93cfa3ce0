// A mark on an image: four corners (top-left, top-right, bottom-left, bottom-right). Marks made by
// the program are axis-aligned rectangles; rotation keeps them so, but turns the corner roles.
// Rectangles here are QRects read as (left, top, right = left + width, bottom = top + height).
#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <array>

namespace kv {

// Which part of a mark a point hits: side bits, plus a corner or edge bit.
enum QuadHitCode : int {
    QHC_NONE = 0,
    QHC_LEFT = 0x1000,
    QHC_TOP = 0x100,
    QHC_RIGHT = 0x10,
    QHC_BOTTOM = 0x1,
    QHC_CORNER = 0x10000,
    QHC_EDGE = 0x100000,
    QHC_TOPLEFT = 0x11100,
    QHC_TOPRIGHT = 0x10110,
    QHC_BOTTOMLEFT = 0x11001,
    QHC_BOTTOMRIGHT = 0x10011,
    QHC_LEFTEDGE = 0x101000,
    QHC_TOPEDGE = 0x100100,
    QHC_RIGHTEDGE = 0x100010,
    QHC_BOTTOMEDGE = 0x100001,
    QHC_INSIDE = 0x1111,
};

// Left, top, right and bottom of a rectangle whose right and bottom edges are exclusive.
inline int RectRight(const QRect& r) {
    return r.left() + r.width();
}
inline int RectBottom(const QRect& r) {
    return r.top() + r.height();
}
inline QRect RectLTRB(int l, int t, int r, int b) {
    return QRect(l, t, r - l, b - t);
}

class CQuad {
public:
    enum Corner { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

    CQuad() = default;
    explicit CQuad(const QRect& rect) { SetFromRect(rect); }

    QPoint& operator[](Corner c) { return pts_[c]; }
    const QPoint& operator[](Corner c) const { return pts_[c]; }
    QPoint& TL() { return pts_[TopLeft]; }
    QPoint& TR() { return pts_[TopRight]; }
    QPoint& BL() { return pts_[BottomLeft]; }
    QPoint& BR() { return pts_[BottomRight]; }
    const QPoint& TL() const { return pts_[TopLeft]; }
    const QPoint& TR() const { return pts_[TopRight]; }
    const QPoint& BL() const { return pts_[BottomLeft]; }
    const QPoint& BR() const { return pts_[BottomRight]; }

    void CopyPoints(const CQuad& other) { pts_ = other.pts_; }
    void SetFromRect(const QRect& rect);
    QRect GetDiagonalRect() const;
    QRect GetBoundingRect() const;
    int GetWidth() const { return GetBoundingRect().width(); }
    int GetHeight() const { return GetBoundingRect().height(); }
    bool Equals(const CQuad& other) const { return pts_ == other.pts_; }
    bool operator==(const CQuad& other) const { return Equals(other); }
    bool IsAxisAligned() const;
    bool IsEmpty() const;
    // Polygon through top-left, top-right, bottom-right, bottom-left (winding fill); false when empty.
    bool CreateRegion(QRegion& region) const;
    // Limits every x to left..right and every y to top..bottom (inclusive); true when nothing moved.
    bool ClampToRect(const QRect& rect);

    struct Edges {
        int left, top, right, bottom;
    };
    // The four edges at the point, interpolated with truncating division.
    Edges EdgesAt(int x, int y) const;
    // The part of the quad hit at (x, y) with handle boxes of +-5 pixels; 0 when missed.
    int HitTest(int x, int y) const;
    void Normalize();
    // n quarter turns of the corner roles.
    void RotateCorners(int n);
    // Turns the quad with an image of the given bounds by whole degrees, into the rotated image's
    // coordinates.
    void Rotate(const QRect& bounds, int degrees);

private:
    std::array<QPoint, 4> pts_{};
};

}  // namespace kv
