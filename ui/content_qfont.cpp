/*
 * Converts between the stored font record and QFont, sizing in pixels both ways so that a font
 * survives the round trip.
 */
#include "ui/content_qfont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/window_metrics.h"

namespace kv {

QFont ContentQFont(const ContentFont& font) {
    QFont qfont(MapFontFace(QString::fromStdString(font.FaceNameUtf8())));
    // The sign of the height is dropped, and 0 becomes 1 because Qt rejects pixel sizes below 1.
    qfont.setPixelSize(std::max(1, std::abs(font.height)));
    if (font.weight > 0) {
        qfont.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    }
    qfont.setItalic(font.italic != 0);
    qfont.setUnderline(font.underline != 0);
    qfont.setStrikeOut(font.strikeOut != 0);
    return qfont;
}

ContentFont ContentFontFromQFont(const QFont& font) {
    int pixels = font.pixelSize();
    if (pixels <= 0) {
        // A font sized in points reports -1 pixels; 12 pt gives 12 * 96 / 72 = 16, stored as -16.
        pixels = static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0));
    }
    ContentFont record = ContentFont::FromFace(font.family().toStdString(), -std::max(1, pixels));
    record.weight = font.weight();
    record.italic = font.italic() ? 1 : 0;
    record.underline = font.underline() ? 1 : 0;
    record.strikeOut = font.strikeOut() ? 1 : 0;
    return record;
}

}  // namespace kv
