#pragma once

// Drawing of a content record: its icon (sound picture or image), and its "cell" (icon above or
// beside its text) on screen and on paper. Only the programs link this; the document core and the
// importer plug-in stay free of it.

#include "annotation/document/content_record.h"
#include "ui/content_qfont.h"

#include <QRect>

class QFont;
class QPainter;

namespace kv {

// Text formats the callers use: measure with kCellMeasureFormat, draw with kCellDrawFormat.
inline constexpr unsigned kCellMeasureFormat = 11344;  // word break, tabs, calc, no prefix, edit control
inline constexpr unsigned kCellDrawFormat = 10320;

// The switches of MeasureCell.
struct CellLayoutMode {
    bool fullHeight = false;  // on paper, the picture may take the whole page height
    bool detailed = false;    // show user name and creation time
    bool print = false;
    bool clamp = false;  // keep the text inside the page bounds
};

// Draws kind 2's sound picture or kind 3's picture stretched into `rect` (nothing for text).
// With highQuality and not useThumbnail, images draw from the sharper preview.
QRect DrawIcon(const ContentRecord& record, QPainter& painter, const QRect& rect, bool highQuality,
               bool useThumbnail);

// Lays out the cell in `cell` (in and out) at `resolution` dots per inch: `icon` and `text` come
// back. Measuring uses the painter's current font.
void MeasureCell(const ContentRecord& record, QPainter& painter, int resolution, unsigned format,
                 const CellLayoutMode& mode, const QRect& bounds, QRect& cell, QRect& icon, QRect& text);

// Draws (or with DT_CALCRECT measures) the text in `rect`; with `fit` the record's font is scaled
// to the resolution and shrunk until the text fits. Returns the rectangle the text took.
QRect DrawCellText(const ContentRecord& record, QPainter& painter, int resolution, const QRect& rect,
                   unsigned format, bool detailed, bool fit, const QFont* font);

// The screen form (content tree): 96 dpi, detailed layout.
void DrawCell(const ContentRecord& record, QPainter& painter, QRect& cell, unsigned format, bool detailed);

// The paper form (printing of the contents).
void DrawCellForPrint(const ContentRecord& record, QPainter& painter, int resolution, const QFont* font,
                      const QRect& bounds, QRect& cell, unsigned format, bool fullHeight, bool detailed,
                      bool fit, bool useThumbnail);

}  // namespace kv
