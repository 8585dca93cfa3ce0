#pragma once
// An item's full image for copying and resizing: decoded once through the image-load progress
// dialog, then kept in the cache folder as a deep-image stream and read back from there.

#include <string>

class QWidget;
namespace kv {
class CDibBitmap;
class CRawImage;
}  // namespace kv

// Writes the image as the item's cache file; false (after the message) when that fails.
bool WriteItemImageCache(int index, const kv::CRawImage& image);
// The item's full image as a bitmap, through the cache file.
bool GetFileItemImageBitmap(int index, kv::CDibBitmap& bitmap);
// Loads an item's image after checking its path, existence and size; each failure shows its message.
bool LoadFileItemImageChecked(QWidget* parent, int index, kv::CRawImage& image);
// Loads `path` through the image-load dialog for the item at the index.
bool LoadFileItemImage(QWidget* parent, int index, kv::CRawImage& image, const std::string& path,
                       bool optionFlag);

// Test seam: the next cache write fails, leaving this errno (0: a failure that names no system
// error).
void SetItemImageCacheWriteFault(int error);
