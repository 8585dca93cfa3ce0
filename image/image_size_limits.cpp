#include "image/image_size_limits.h"

#include "image/dib_bitmap.h"
#include "image/raw_image.h"

namespace kv {

namespace {

// Compared unsigned, so a negative side is refused too.
bool SideAllowed(int v) {
    return unsigned(v) >= 8u && unsigned(v) <= 3840u;
}

}  // namespace

bool IsDeepImageSizeAllowed(const CRawImage& image) {
    return image.IsValid() && SideAllowed(image.Width()) && SideAllowed(image.Height());
}

bool IsDibSizeAllowed(const CDibBitmap& dib) {
    return dib.IsValid() && SideAllowed(dib.Width()) && SideAllowed(dib.Height());
}

}  // namespace kv
