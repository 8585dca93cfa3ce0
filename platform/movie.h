#pragma once
// The first picture of a movie, as the movie shows it, through FFmpeg. Qt-free and without
// process-wide state: every call opens its own demuxer, decoder and scaler, so calls may run on
// any thread at once.

#include <cstdint>
#include <string>
#include <vector>

namespace kv::movie {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // top row first, R, G, B, rows of width * 3 bytes
};

enum class GrabError {
    kNone = 0,
    kOpen,       // the file cannot be opened for reading
    kFormat,     // not a QuickTime/MP4 movie, or no decodable video stream
    kNoPicture,  // no picture within the packet budget
    kTooLarge,   // beyond 65535 pixels a side or 2^31 bytes
    kConvert,    // colour conversion or memory failed
};

// The picture at time 0 of a QuickTime/MP4 movie: decoded in display order with the edit list
// applied, converted to 8-bit RGB with the stream's colour matrix and range, stretched to the
// display width for non-square pixels and turned by the display rotation (multiples of 90 degrees).
GrabError GrabFirstPicture(const std::string& path, Picture& out);

}  // namespace kv::movie
