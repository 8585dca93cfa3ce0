// Integer rotation with a 256-step sine table, and fitting and centring of rectangles.
// Rectangles are QRects whose right edge is left() + width() (exclusive); a width or height may
// be negative for a rectangle that runs backwards.
#pragma once

#include <QPoint>
#include <QRect>

namespace kv {

// Fills the 320-entry sine table (sin × 256, truncated; entries 256..319 repeat 0..63) once.
void BuildSineTable();
int SineQ8(int index);
int CosineQ8(int index);
// Turns `point` about `centre` by whole degrees (a 256-step circle, truncating arithmetic).
QPoint RotatePointAround(QPoint point, QPoint centre, int degrees);
// Both corners turned about the centre, then normalised.
QRect RotateRectAround(const QRect& rect, QPoint centre, int degrees);

// The source placed centred in the target: unscaled when it fits, else scaled down keeping its
// aspect ratio. A zero extent of the result becomes `minExtent`.
QRect FitRectCentered(const QRect& target, const QRect& source, int minExtent);
// The source scaled up or down to the largest size of its aspect ratio inside the target,
// centred on the other axis.
QRect StretchRectToFit(const QRect& target, const QRect& source, int minExtent);
// The inner rectangle moved by half the size difference; its size stays.
QRect CenterRectIn(const QRect& outer, const QRect& inner);

}  // namespace kv
