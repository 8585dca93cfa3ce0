// JPEG data from outside through the glue's decoder, with a scan limit so that hostile
// progressive files cannot spend unbounded time.
#include <cstdint>
#include <vector>

#include "imageio/jpeg_glue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const kv::JpegImageInfo info = kv::JpegReadInfo(data, size);
        if (info.components < 1 || int64_t(info.width) * info.height > (int64_t(1) << 22))
            return 0;
        const int64_t stride = int64_t(info.width) * info.components;
        std::vector<uint8_t> pixels(size_t(stride * info.height));
        kv::JpegDecodeRows(
            data, size, [&](int row) { return pixels.data() + row * stride; }, {}, 500);
    } catch (const kv::CJpegError&) {
    }
    return 0;
}
