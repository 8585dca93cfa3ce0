/*
 * Converts a ContentFont to and from its stored record: five little-endian 32-bit numbers in bytes
 * 0 to 19, eight single bytes in 20 to 27 and the face name in 28 to 59. Store and Load spell out
 * these offsets separately, so a change to one needs the same change in the other. The face stays
 * in CP932 inside the struct and is converted only when a font is built from UTF-8 text or its
 * name is asked for.
 */
#include "base/content_font.h"

#include "platform/archive.h"
#include "platform/cp932.h"

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

// The default content face, "ＭＳ Ｐゴシック", as stored.
constexpr char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

// The shifts work on the unsigned value, so negative numbers keep their two's complement bytes:
// -13 is written as F3 FF FF FF.
void PutLe32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// Each byte is widened to uint32_t first; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
int32_t GetLe32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

// One character in CP932, or "?" when CP932 lacks it.
std::string CharToCp932(std::string_view utf8) {
    try {
        return Utf8ToCp932(utf8);
    } catch (const TextEncodingError&) {
        return "?";
    }
}

}  // namespace

ContentFont ContentFont::Default() {
    ContentFont font;
    font.height = -13;
    font.charSet = 1;
    // sizeof counts the literal's closing NUL, and the rest of the array is already zero.
    std::memcpy(font.faceName.data(), kDefaultFace, sizeof kDefaultFace);
    return font;
}

std::string ContentFont::FaceNameUtf8() const {
    // strnlen stops at the array's end, so a name filling all 32 bytes without a NUL is still read
    // within bounds.
    return Cp932ToUtf8(std::string_view(faceName.data(), strnlen(faceName.data(), faceName.size())));
}

void ContentFont::Store(Archive& ar) const {
    uint8_t bytes[kStoredSize] = {};
    PutLe32(bytes, height);
    PutLe32(bytes + 4, width);
    PutLe32(bytes + 8, escapement);
    PutLe32(bytes + 12, orientation);
    PutLe32(bytes + 16, weight);
    const uint8_t flags[8] = {italic,       underline,     strikeOut, charSet,
                              outPrecision, clipPrecision, quality,   pitchAndFamily};
    std::memcpy(bytes + 20, flags, 8);
    std::memcpy(bytes + 28, faceName.data(), faceName.size());
    ar.writeBytes(bytes, sizeof bytes);
}

void ContentFont::Load(Archive& ar) {
    uint8_t bytes[kStoredSize];
    ar.readBytes(bytes, sizeof bytes);
    // Only height and width are bounded, sign kept: a stored -5000 becomes -1000. The other
    // numbers are taken as they are.
    const auto bound = [](int32_t v) { return std::clamp(v, -kMaxExtent, kMaxExtent); };
    height = bound(GetLe32(bytes));
    width = bound(GetLe32(bytes + 4));
    escapement = GetLe32(bytes + 8);
    orientation = GetLe32(bytes + 12);
    weight = GetLe32(bytes + 16);
    italic = bytes[20];
    underline = bytes[21];
    strikeOut = bytes[22];
    charSet = bytes[23];
    outPrecision = bytes[24];
    clipPrecision = bytes[25];
    quality = bytes[26];
    pitchAndFamily = bytes[27];
    std::memcpy(faceName.data(), bytes + 28, faceName.size());
    faceName.back() = '\0';  // a face without its terminator must not run on
}

ContentFont ContentFont::FromFace(const std::string& faceUtf8, int32_t height) {
    ContentFont font;
    font.height = std::clamp(height, -kMaxExtent, kMaxExtent);
    font.charSet = 1;
    std::string face;
    for (size_t i = 0; i < faceUtf8.size();) {
        size_t n = 1;
        const auto lead = static_cast<unsigned char>(faceUtf8[i]);
        // The lead byte tells the length of the UTF-8 sequence: 0xE3 starts one of three bytes.
        // ASCII and stray continuation bytes count as one.
        if (lead >= 0xF0) {
            n = 4;
        } else if (lead >= 0xE0) {
            n = 3;
        } else if (lead >= 0xC0) {
            n = 2;
        }
        // A sequence cut off by the end of the string is shortened to what is left, so i never
        // passes the size.
        n = std::min(n, faceUtf8.size() - i);
        const std::string bytes = CharToCp932(std::string_view(faceUtf8).substr(i, n));
        // One byte is held back for the NUL. Fifteen two-byte characters fill 30 bytes; a
        // sixteenth would need 32, so the name ends there with one byte unused.
        if (face.size() + bytes.size() > font.faceName.size() - 1) {
            break;  // whole characters only
        }
        face += bytes;
        i += n;
    }
    std::memcpy(font.faceName.data(), face.data(), face.size());
    return font;
}

}  // namespace kv
