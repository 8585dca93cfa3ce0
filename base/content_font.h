#pragma once

// The 60-byte font record (a LOGFONT) that documents store with their contents and that the
// viewer's printed caption uses: face in CP932, height in pixels at 96 dpi (negative: the
// character height).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

class Archive;

// The 60-byte font record stored with each content. The face name is kept as the stored CP932
// bytes, NUL-padded.
struct ContentFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::array<char, 32> faceName{};

    static constexpr size_t kStoredSize = 60;
    // Heights and widths beyond this are not fonts anyone can see; reading bounds them.
    static constexpr int32_t kMaxExtent = 1000;

    // The face in CP932, 10 points at 96 dpi (height -13), charset 1.
    static ContentFont Default();
    // A font of the face (UTF-8; characters CP932 lacks become "?", cut to 31 bytes) and height,
    // charset 1, the rest 0.
    static ContentFont FromFace(const std::string& faceUtf8, int32_t height);
    // The face as UTF-8 text.
    std::string FaceNameUtf8() const;
    void Store(Archive& ar) const;
    // Reads 60 bytes; the face name always ends with a NUL and the extents are bounded.
    void Load(Archive& ar);
    friend bool operator==(const ContentFont&, const ContentFont&) = default;
};

}  // namespace kv
