/*
 * Turns points and rectangles by whole degrees and fits or centres one rectangle in another, in
 * integer coordinates. Rotation reads sine and cosine from one shared table that the first lookup
 * builds, so callers need no set-up call. Both fitting functions run through FitRect and differ
 * only in whether a source that already fits keeps its size. Rectangles are first taken apart into
 * exclusive edges, so a width is a plain difference and may be negative.
 */
#include "base/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace kv {

namespace {

int g_sineTable[320];
std::once_flag g_sineOnce;

// Edges of a rectangle as left, top, right, bottom with the right and bottom exclusive.
struct Edges {
    int left;
    int top;
    int right;
    int bottom;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    QRect ToRect() const { return QRect(left, top, right - left, bottom - top); }
};

Edges EdgesOf(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect FitRect(const QRect& targetRect, const QRect& sourceRect, int minExtent, bool stretch) {
    const Edges target = EdgesOf(targetRect);
    const Edges source = EdgesOf(sourceRect);
    const int tw = std::abs(target.Width());
    const int th = std::abs(target.Height());
    const int sw = std::abs(source.Width());
    const int sh = std::abs(source.Height());
    // sw and th are divisors below. A source with sh of zero is still placed and ends up minExtent
    // high.
    if (tw == 0 || th == 0 || sw == 0) {
        return QRect(0, 0, 0, 0);
    }
    Edges result;
    if (!stretch && sw <= tw && sh <= th) {
        const int left = std::min(target.left, target.right) + (tw - sw) / 2;
        const int top = std::min(target.top, target.bottom) + (th - sh) / 2;
        result = {left, top, left + sw, top + sh};
    } else {
        result = target;
        const bool backX = target.Width() < 0;
        const bool backY = target.Height() < 0;
        // A source narrower in proportion fills the target's height: 100 x 100 in a 200 x 100
        // target at 0,0 gets width 100 and move 50, so it spans 50 to 150. For a backwards target
        // the signs flip, and the result runs backwards too.
        if (sh != 0 && static_cast<double>(sw) / sh < static_cast<double>(tw) / th) {
            const int width = static_cast<int>(static_cast<long long>(sw) * th / sh);
            const int move = std::abs(tw - width) / 2;
            result.right = backX ? result.left - width : result.left + width;
            result.left += backX ? -move : move;
            result.right += backX ? -move : move;
        } else {
            const int height = static_cast<int>(static_cast<long long>(sh) * tw / sw);
            const int move = std::abs(th - height) / 2;
            result.bottom = backY ? result.top - height : result.top + height;
            result.top += backY ? -move : move;
            result.bottom += backY ? -move : move;
        }
    }
    // Truncation can shrink one side to nothing: 1000 x 1 fitted into 100 x 100 gets the height 1
    // * 100 / 1000 = 0.
    if (result.Width() == 0 && result.Height() != 0) {
        result.right = result.left + minExtent;
    } else if (result.Height() == 0 && result.Width() != 0) {
        result.bottom = result.top + minExtent;
    }
    return result.ToRect();
}

}  // namespace

void BuildSineTable() {
    std::call_once(g_sineOnce, [] {
        for (int i = 0; i < 256; ++i) {
            g_sineTable[i] = static_cast<int>(std::sin(i * 0.024543692609375) * 256.0);
        }
        for (int i = 256; i < 320; ++i) {
            g_sineTable[i] = g_sineTable[i - 256];
        }
    });
}

int SineQ8(int index) {
    BuildSineTable();
    return g_sineTable[index & 255];
}

int CosineQ8(int index) {
    BuildSineTable();
    // The offset of 64 is a quarter turn and reaches entry 319 at most, hence the repeated entries
    // after 255.
    return g_sineTable[(index & 255) + 64];
}

// 90 degrees gives index 64 with s = 256 and c = 0, so an offset of (10, 0) becomes (0, 10). The
// mask also wraps negative angles: -90 gives -64, which becomes 192.
QPoint RotatePointAround(QPoint point, QPoint centre, int degrees) {
    const int index = (degrees * 256 / 360) & 255;
    const int s = SineQ8(index);
    const int c = CosineQ8(index);
    const int dx = point.x() - centre.x();
    const int dy = point.y() - centre.y();
    return QPoint(centre.x() + (c * dx - s * dy) / 256, centre.y() + (s * dx + c * dy) / 256);
}

QRect RotateRectAround(const QRect& rect, QPoint centre, int degrees) {
    const Edges e = EdgesOf(rect);
    const QPoint a = RotatePointAround(QPoint(e.left, e.top), centre, degrees);
    const QPoint b = RotatePointAround(QPoint(e.right, e.bottom), centre, degrees);
    const int left = std::min(a.x(), b.x());
    const int top = std::min(a.y(), b.y());
    return QRect(left, top, std::max(a.x(), b.x()) - left, std::max(a.y(), b.y()) - top);
}

QRect FitRectCentered(const QRect& target, const QRect& source, int minExtent) {
    return FitRect(target, source, minExtent, false);
}

QRect StretchRectToFit(const QRect& target, const QRect& source, int minExtent) {
    return FitRect(target, source, minExtent, true);
}

// Only the sizes decide the move, so the inner rectangle ends up centred if both share a top-left
// corner: 20 x 10 in 100 x 50 moves by 40, 20.
QRect CenterRectIn(const QRect& outer, const QRect& inner) {
    const Edges o = EdgesOf(outer);
    const Edges i = EdgesOf(inner);
    const int dx = (o.right - o.left - i.right + i.left) / 2;
    const int dy = (o.bottom - o.top - i.bottom + i.top) / 2;
    return inner.translated(dx, dy);
}

}  // namespace kv
