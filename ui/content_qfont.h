#pragma once

// The stored font record as a Qt font and back.

#include <QFont>

#include "base/content_font.h"

namespace kv {

// The record's font as a Qt font: the face (the program's Japanese faces mapped to the installed
// ones), the height as pixels, weight, italic, underline and strike-out.
QFont ContentQFont(const ContentFont& font);

// A chosen Qt font as the record: its family as the face, its size as the height in pixels at
// 96 dpi (negative), its weight and styles.
ContentFont ContentFontFromQFont(const QFont& font);

}  // namespace kv
