/*
 * Holds four corners and the geometry on them: bounds, clamping, hit tests and rotation. Edges,
 * regions and hit tests take the corners by role, so code that moves points must keep or restore
 * the roles, as Normalize and RotateCorners do. IsEmpty and Rotate treat an axis-aligned quad as a
 * plain rectangle and a slanted one point by point or by its bounds.
 */
#include "ui/quad.h"

#include <QPolygon>
#include <algorithm>
#include <cstdlib>

#include "base/geometry.h"

namespace kv {

void CQuad::SetFromRect(const QRect& r) {
    const int l = r.left(), t = r.top(), rr = RectRight(r), b = RectBottom(r);
    pts_ = {QPoint(l, t), QPoint(rr, t), QPoint(l, b), QPoint(rr, b)};
}

QRect CQuad::GetDiagonalRect() const {
    return RectLTRB(TL().x(), TL().y(), BR().x(), BR().y());
}

QRect CQuad::GetBoundingRect() const {
    int l = pts_[0].x(), r = l, t = pts_[0].y(), b = t;
    for (const QPoint& p : pts_) {
        l = std::min(l, p.x());
        r = std::max(r, p.x());
        t = std::min(t, p.y());
        b = std::max(b, p.y());
    }
    return RectLTRB(l, t, r, b);
}

bool CQuad::IsAxisAligned() const {
    return TL().x() == BL().x() && TR().x() == BR().x() && TL().y() == TR().y() && BL().y() == BR().y();
}

bool CQuad::IsEmpty() const {
    // Corners in reversed order count as empty here: TL (10, 0) with BR (5, 8) is empty because 5
    // <= 10. A slanted quad is judged by its bounding box alone.
    if (IsAxisAligned())
        return BR().x() <= TL().x() || BR().y() <= TL().y();
    const QRect b = GetBoundingRect();
    return b.width() == 0 || b.height() == 0;
}

bool CQuad::CreateRegion(QRegion& region) const {
    if (IsEmpty())
        return false;
    // The polygon goes round the outline; the storage order TL, TR, BL, BR would cross itself.
    region = QRegion(QPolygon({TL(), TR(), BR(), BL()}), Qt::WindingFill);
    return true;
}

bool CQuad::ClampToRect(const QRect& rect) {
    bool unchanged = true;
    for (QPoint& p : pts_) {
        // The inner max keeps the upper bound from falling below the lower one for a rectangle of
        // negative size, as std::clamp requires.
        const QPoint c(std::clamp(p.x(), rect.left(), std::max(rect.left(), RectRight(rect))),
                       std::clamp(p.y(), rect.top(), std::max(rect.top(), RectBottom(rect))));
        unchanged = unchanged && c == p;
        p = c;
    }
    return unchanged;
}

namespace {

// The coordinate on the line a..b at `at` along the other axis; `self` when the ends share it.
int Interpolate(int aAt, int aVal, int bAt, int bVal, int at, int self) {
    if (aAt == bAt)
        return self;
    // From 0 at 0 to 5 at 10, position 3 gives 5 * 3 / 10 = 1; positions beyond the ends
    // extrapolate.
    return aVal + int(int64_t(bVal - aVal) * (at - aAt) / (bAt - aAt));
}

// Sign of the cross product of (b - a) and (p - a): > 0 when p lies to the right in screen terms.
int64_t Side(QPoint a, QPoint b, int x, int y) {
    return int64_t(b.x() - a.x()) * (y - a.y()) - int64_t(b.y() - a.y()) * (x - a.x());
}

}  // namespace

CQuad::Edges CQuad::EdgesAt(int x, int y) const {
    return Edges{Interpolate(TL().y(), TL().x(), BL().y(), BL().x(), y, x),
                 Interpolate(TL().x(), TL().y(), TR().x(), TR().y(), x, y),
                 Interpolate(TR().y(), TR().x(), BR().y(), BR().x(), y, x),
                 Interpolate(BL().x(), BL().y(), BR().x(), BR().y(), x, y)};
}

// Corners are tried first, then edges, then the inside, so a handle wins where they overlap. The
// corner box is half-open: a corner at 20 takes 15 to 24.
int CQuad::HitTest(int x, int y) const {
    auto inBox = [&](const QPoint& c) {
        return c.x() - 5 <= x && x < c.x() + 5 && c.y() - 5 <= y && y < c.y() + 5;
    };
    if (inBox(TL()))
        return QHC_TOPLEFT;
    if (inBox(BL()))
        return QHC_BOTTOMLEFT;
    if (inBox(TR()))
        return QHC_TOPRIGHT;
    if (inBox(BR()))
        return QHC_BOTTOMRIGHT;
    const Edges e = EdgesAt(x, y);
    if (std::abs(e.left - x) < 5 && TL().y() <= y && y <= BL().y())
        return QHC_LEFTEDGE;
    if (std::abs(e.top - y) < 5 && TL().x() <= x && x <= TR().x())
        return QHC_TOPEDGE;
    if (std::abs(e.right - x) < 5 && TR().y() <= y && y <= BR().y())
        return QHC_RIGHTEDGE;
    if (std::abs(e.bottom - y) < 5 && BL().x() <= x && x <= BR().x())
        return QHC_BOTTOMEDGE;
    // Two triangles split along the top-left to bottom-right diagonal.
    const int64_t diag = Side(TL(), BR(), x, y);
    // The outer edges are strict but the diagonal counts for both halves, so no gap is left along
    // it.
    const bool upper = Side(TL(), TR(), x, y) > 0 && Side(TR(), BR(), x, y) > 0 && diag <= 0;
    const bool lower = Side(BL(), TL(), x, y) > 0 && Side(BR(), BL(), x, y) > 0 && diag >= 0;
    return upper || lower ? QHC_INSIDE : QHC_NONE;
}

// Swaps single coordinates, not whole points, so ordering one axis does not disturb the other.
void CQuad::Normalize() {
    auto swapX = [](QPoint& a, QPoint& b) {
        if (a.x() > b.x()) {
            const int t = a.x();
            a.setX(b.x());
            b.setX(t);
        }
    };
    auto swapY = [](QPoint& a, QPoint& b) {
        if (a.y() > b.y()) {
            const int t = a.y();
            a.setY(b.y());
            b.setY(t);
        }
    };
    swapX(TL(), TR());
    swapX(BL(), BR());
    swapY(TL(), BL());
    swapY(TR(), BR());
}

void CQuad::RotateCorners(int n) {
    // Brings negative turns into 0..3: -1 becomes 3. Each turn moves the old bottom-left into the
    // top-left role.
    n = ((n % 4) + 4) % 4;
    for (int i = 0; i < n; ++i) {
        const QPoint oldTL = TL();
        TL() = BL();
        BL() = BR();
        BR() = TR();
        TR() = oldTL;
    }
}

void CQuad::Rotate(const QRect& bounds, int degrees) {
    const QPoint centre(bounds.left() + bounds.width() / 2, bounds.top() + bounds.height() / 2);
    const QRect rb = RotateRectAround(bounds, centre, degrees);
    const QPoint shift(-rb.left(), -rb.top());
    // SetFromRect names the corners afresh, so only the slanted case has to turn the roles.
    if (IsAxisAligned()) {
        SetFromRect(RotateRectAround(GetDiagonalRect(), centre, degrees).translated(shift));
        return;
    }
    for (QPoint& p : pts_) p = RotatePointAround(p, centre, degrees) + shift;
    RotateCorners(degrees / 90);
}

}  // namespace kv
