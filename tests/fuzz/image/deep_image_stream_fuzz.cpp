// Deep-image streams from outside (cache files, documents): refused or read, never a crash.
#include <QBuffer>
#include <cstddef>
#include <cstdint>

#include "image/dib_bitmap.h"
#include "image/raw_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (kv::PixelStoreKind kind : {kv::kStoreHeap, kv::kStorePageFile}) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        kv::CRawImage image;
        try {
            image.ReadRaw(buffer, kind, false);
            // Streams may declare images of up to 2 GB; turning those round takes seconds to
            // minutes, not a fuzz run's milliseconds, so only the reading is tried on them.
            if (image.IsValid() && int64_t(image.Width()) * image.Height() <= (1 << 20)) {
                image.Rotate(90);
                image.CreateDibSection();
            }
        } catch (const kv::CImageError&) {
        }
    }
    return 0;
}
