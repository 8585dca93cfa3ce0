// Whether a deep image or a bitmap has a pixel size the windows accept (8 to 3840 a side).
#pragma once

namespace kv {

class CRawImage;
class CDibBitmap;

bool IsDeepImageSizeAllowed(const CRawImage& image);
bool IsDibSizeAllowed(const CDibBitmap& dib);

}  // namespace kv
