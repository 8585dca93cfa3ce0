#pragma once
// The image control's tool cursors, drawn in code: 32 x 32, black on a white rim so that they show on
// any picture, each with the hot spot its tool acts at.

#include <QCursor>
#include <QPixmap>

namespace kv {

enum ToolCursorId : int {
    kCursorHand = 2109,
    kCursorZoomIn = 2181,
    kCursorFreehand = 2212,
    kCursorRange = 2313,
    kCursorZoomOut = 2315,
    kCursorZoomLimit = 2353,
};

// The drawn picture of a tool cursor; a null pixmap for an id without art of ours.
QPixmap ToolCursorPixmap(int id);
// The cursor of a tool by its resource number; ids without art of ours get the plain cross.
QCursor ToolCursor(int id);

}  // namespace kv
