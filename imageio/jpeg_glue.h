// JPEG coding in memory on libjpeg: a memory source read in 32 KiB pieces, a destination that
// grows in 1 MiB steps, and an error manager that never prints. Fatal library errors unwind
// through setjmp/longjmp at this boundary and leave it as CJpegError. No Qt, no shared state:
// every call makes its own codec objects, so coding may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "image/bitmap_info.h"

namespace kv {

class CJpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JpegMarker {
    int code;  // 0xE1 for APP1, 0xE2 for APP2, ...
    const uint8_t* data;
    size_t length;
};

// A nonzero result asks the coder to stop.
using JpegProgress = std::function<int(int current, int total)>;

struct JpegEncodeParams {
    int type = 0;  // 11 (B, G, R), 16 (R, G, B), 14 (grey) or 20 (CMYK)
    int width = 0;
    int height = 0;
    int quality = 100;
    int xDensity = 96;
    int yDensity = 96;
    bool jfif = true;
    bool subsampleChroma = true;      // false: colour kept at full resolution (1x1 sampling)
    std::vector<JpegMarker> markers;  // written in order right after the tables
    JpegProgress progress;
};

// Row r of the picture (0 = top), as stored for the type; null when it cannot be fetched.
using JpegRowFetch = std::function<const uint8_t*(int row)>;

inline constexpr uint16_t kJpegCancelled = 0xFFFF;

// Progressive streams from outside may hold any number of scans, each a full pass over the
// picture; real cameras and encoders stay far below this. Decoders of outside files pass it as
// maxScans.
inline constexpr int kMaxJpegScans = 256;

// Compresses into `out` (replaced). 0 on success, kJpegCancelled when progress asked to stop.
uint16_t JpegEncode(const JpegEncodeParams& params, const JpegRowFetch& rows, std::vector<uint8_t>& out);
// The same for a whole pixel block with rows padded to 4 bytes.
uint16_t JpegEncodeImage(const uint8_t* pixels, int type, bool bottomUp, int width, int height, int quality,
                         int xDensity, int yDensity, bool jfif, std::vector<uint8_t>& out,
                         const JpegProgress& progress = {});

// Header as a 40-byte bitmap header (8 bits for grey, 24 for colour); false when no JPEG or
// another colour space.
bool JpegReadHeaderInfo(const uint8_t* data, size_t size, KvBitmapInfoHeader& header);
// Bottom-up DIB rows (B, G, R for colour), rows padded to 4 bytes.
bool JpegDecodeToDibBuffer(const uint8_t* data, size_t size, uint8_t* buffer);

struct JpegImageInfo {
    int width = 0;
    int height = 0;
    int components = 0;  // 1 grey, 3 RGB, 4 CMYK
    int densityUnit = 0;
    int xDensity = 0;
    int yDensity = 0;
};

// Order of the three samples of a decoded colour pixel; grey and CMYK rows are not affected.
enum class JpegSampleOrder { kRgb, kBgr };

// The largest libjpeg reduction (8, 4, 2, else 1) whose output still covers width x height.
int JpegScaleDenominatorFor(int imageWidth, int imageHeight, int width, int height);

// Reads the header; width and height are those of the output at 1/scaleDenom (1, 2, 4 or 8).
// Throws CJpegError on a malformed stream.
JpegImageInfo JpegReadInfo(const uint8_t* data, size_t size, int scaleDenom = 1);
// Decodes top-down rows of `components` samples into rowAt(row). maxScans > 0 refuses
// progressive streams with more scans (hostile input spends unbounded time otherwise).
// Colour pixels come in `order`, produced by the library's colour conversion itself.
// Returns false when progress asked to stop. Throws CJpegError on fatal errors.
bool JpegDecodeRows(const uint8_t* data, size_t size, const std::function<uint8_t*(int row)>& rowAt,
                    const JpegProgress& progress = {}, int maxScans = 0,
                    JpegSampleOrder order = JpegSampleOrder::kRgb, int scaleDenom = 1);

// Coded data of the first scan; true when it ends with the end-of-image marker.
bool JpegEntropyInfo(const uint8_t* data, size_t size, size_t& count, uint8_t* buffer);
std::vector<uint8_t> JpegExtractEntropyData(const uint8_t* data, size_t size);

}  // namespace kv
