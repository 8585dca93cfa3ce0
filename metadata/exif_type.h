#pragma once

// The field types of a TIFF structure. Header-only, as the TIFF exporter's maker-note reading
// needs them without the rest of the Exif code.

#include <cstdint>

enum ExifType : uint16_t {
    kExifByte = 1,
    kExifAscii = 2,
    kExifShort = 3,
    kExifLong = 4,
    kExifRational = 5,
    kExifSByte = 6,
    kExifUndefined = 7,
    kExifSShort = 8,
    kExifSLong = 9,
    kExifSRational = 10,
    kExifFloat = 11,
    kExifDouble = 12,
    kExifIfdType = 13,  // a 32-bit directory offset
};

// Bytes per element of a field type; 0 for an unknown type.
constexpr int ExifTypeSize(uint16_t type) {
    switch (type) {
        case kExifByte:
        case kExifAscii:
        case kExifSByte:
        case kExifUndefined:
            return 1;
        case kExifShort:
        case kExifSShort:
            return 2;
        case kExifLong:
        case kExifSLong:
        case kExifFloat:
        case kExifIfdType:
            return 4;
        case kExifRational:
        case kExifSRational:
        case kExifDouble:
            return 8;
        default:
            return 0;
    }
}
