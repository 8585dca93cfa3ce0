#pragma once

// Special drawing routines shared by buttons, bars and panes, and text drawing that fits a text into
// a rectangle on screen and on paper alike.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QIcon;
class QImage;
class QPainter;

// Text drawing format flags.
enum DrawTextFormat : unsigned {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

// A one-pixel raised or sunken frame: top and left edges in `topLeft`, right and bottom in
// `bottomRight`.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight);

// Lays a 50 % checkerboard of the highlight colour over `rect`: the pixels whose device x + y is even
// take the highlight colour, the others keep what is there.
void DrawCheckerHighlight(QPainter& painter, const QRect& rect);

// Redraws the shape inside `rect` embossed: pixels other than `background` and `first` form the
// shape; the rectangle is filled with `background`, the shape is laid in `first` one pixel right and
// down, then in `second` in place.
void DrawEmbossed(QImage& image, const QRect& rect, const QColor& background, const QColor& first,
                  const QColor& second);

// Draws a text, or with DT_CALCRECT only measures it into `rect` (left and top kept). Returns 1 when
// the rectangle afterwards has a positive height, else 0.
int DrawTextGuarded(QPainter& painter, const QString& text, QRect& rect, unsigned format);

// The logical height of a font in pixels at 96 dots per inch.
int LogicalFontHeight(const QFont& font);

// Fits a text into `rect` on a device of `dpi` dots per inch, shrinking the font from the logical
// font's height (scaled to the device) until the wrapped text fits. 0 without a font, else 1.
int DrawTextScaled(QPainter& painter, int dpi, const QString& text, const QRect& rect, unsigned format,
                   const QFont* logicalFont);

// The next size DrawTextScaled tries after a text of `textHeight` did not fit into `rectHeight`.
int NextScaledFontSize(int size, int textHeight, int rectHeight, int dpi);

int MeasureTextWidth(const QFont& font, const QString& text);
int GetFontTextHeight(const QFont& font);

// Icon 129, the annotation window's picture (a photo with a note pinned to it), drawn in code.
QIcon DrawAnnotationIcon();
