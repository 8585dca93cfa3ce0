// BMP files and packed DIBs from outside: refused or read, never a crash.
#include <QBuffer>
#include <cstddef>
#include <cstdint>

#include "image/dib_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    kv::CDibBitmap dib;
    if (dib.LoadFromStream(buffer)) {
        dib.GetPixel(0, 0);
        dib.Rotate(90);
    }
    kv::CDibBitmap packed;
    packed.LoadFromGlobal(bytes);
    return 0;
}
