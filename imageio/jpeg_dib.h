// JPEG data held in memory decoded straight into a screen bitmap: the camera thumbnails, Exif
// thumbnails and maker-note previews that are shown as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/dib_bitmap.h"

namespace kv {

// 24-bit B, G, R rows for colour, 8-bit rows with the grey ramp (i, i, i, 0) as colour table for
// grey, at 96 dpi. Any failure (no JPEG, another colour space, a size beyond the bitmap limits,
// a fatal decoding error) gives an invalid bitmap; nothing is thrown.
CDibBitmap JpegToDibSection(const uint8_t* data, size_t size);

}  // namespace kv
