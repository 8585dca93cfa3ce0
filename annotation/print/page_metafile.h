#pragma once

// A printed page as an enhanced metafile: the page rasterised and stored as one stretched
// device-independent bitmap over the whole frame, on a 96-dpi reference device.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <string>

namespace kv {

// Record types the file holds.
inline constexpr uint32_t kEmrHeader = 1;
inline constexpr uint32_t kEmrEof = 14;
inline constexpr uint32_t kEmrStretchDiBits = 81;

// The metafile of `picture` (any size) shown over a page of `page` units at 96 per inch.
QByteArray BuildPageMetafile(const QImage& picture, const QSize& page);

// Writes the bytes to a temporary file beside `path` and renames it over `path` when complete: a
// failure leaves an existing file as it was. False on any failure.
bool WritePageMetafile(const std::string& path, const QByteArray& bytes);

// Tests make the write fail after the bytes went out (a full disk): the hook sees the temporary
// file's descriptor and returns false to fail. Empty: none.
void SetPageMetafileWriteHook(std::function<bool(int fd)> hook);

}  // namespace kv
