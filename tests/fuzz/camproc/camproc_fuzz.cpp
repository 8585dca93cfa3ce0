// Drives the Exif text functions with arbitrary values, kinds, languages, models and buffer sizes,
// and the sharpening filter with arbitrary small images and arguments.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "camproc/dscproc2.h"

namespace {

// Hands out the input as little-endian numbers. Bytes missing at the end read as zero, so a short
// input still gives defined values: the bytes 01 02 alone give 0x0201, and an empty reader gives
// 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint32_t Take32() {
        uint32_t v = 0;
        for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) {
            v |= static_cast<uint32_t>(*data) << (8 * i);
        }
        return v;
    }
    // Uses up four input bytes and keeps the first of them.
    uint8_t Take8() { return static_cast<uint8_t>(Take32() & 0xFF); }
};

void FuzzExifText(Reader& r) {
    const uint32_t a = r.Take32();
    const int32_t denominator = static_cast<int32_t>(r.Take32());
    const int32_t kind = static_cast<int8_t>(r.Take8());
    const int32_t language = static_cast<int8_t>(r.Take8());
    // Ranges from 0 to DSC_EXIF_TEXT_MAX + 1, which covers no buffer at all and one a byte beyond
    // the maximum.
    const size_t outSize = r.Take8() % (DSC_EXIF_TEXT_MAX + 2);
    const std::string model(reinterpret_cast<const char*>(r.data),
                            strnlen(reinterpret_cast<const char*>(r.data), r.size));
    // The buffer is exactly outSize bytes so that any write past it is caught.
    std::vector<char> out(outSize);
    char* p = outSize > 0 ? out.data() : nullptr;
    DSCExifRationalToChar(static_cast<int32_t>(a), denominator, p, outSize, kind, model.c_str(), language);
    DSCExifShortToChar(a, p, outSize, kind, model.c_str(), language);
    DSCExifLongToChar(a, p, outSize, kind, model.c_str(), language);
    // The vector starts zeroed, so this trips when the calls have filled every byte and left no
    // terminator.
    if (outSize > 0 && std::memchr(out.data(), 0, outSize) == nullptr) {
        __builtin_trap();
    }
}

void FuzzFilter(Reader& r) {
    DscImageBuffer image{};
    // The signed remainder runs from -5 to 5, so negative sample types reach the filter too.
    image.sampleType = static_cast<int8_t>(r.Take8()) % 6;
    image.pixelOrder = r.Take8() % 4;
    image.width = static_cast<uint16_t>(r.Take8() % 40);
    image.height = static_cast<uint16_t>(r.Take32() % 700);
    const int samples = image.pixelOrder == DSC_ORDER_XRGB ? 4 : 3;
    const int bytes = image.sampleType == DSC_SAMPLE_8 ? 1 : 2;
    // Adds 0 to 3 spare bytes to each row. A 10 pixel wide XRGB image with 16-bit samples gets a
    // stride of 80 to 83, and the largest, 315, fits the field.
    image.stride = static_cast<uint16_t>(image.width * samples * bytes + r.Take8() % 4);
    const int32_t type = static_cast<int32_t>(r.Take32());
    const int32_t strength = static_cast<int32_t>(r.Take32());
    const int32_t channels = static_cast<int32_t>(r.Take32());
    std::vector<uint8_t> pixels(static_cast<size_t>(image.stride) * image.height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The unread bytes repeat over the whole image; with none left a ramp stands in.
        pixels[i] = r.size > 0 ? r.data[i % r.size] : static_cast<uint8_t>(i);
    }
    image.pixels = pixels.empty() ? nullptr : pixels.data();
    DSCFilterExec(type, strength, channels, &image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Reader r{data + 1, size - 1};
    // The lowest bit of the first byte picks the target, and the reader starts after that byte.
    if (data[0] & 1) {
        FuzzFilter(r);
    } else {
        FuzzExifText(r);
    }
    return 0;
}
