/*
 * Turns a font record into 60 fixed bytes and back, and moves the one shared print-text record
 * between memory and the preference section of the settings store. Saving packs the font and
 * colour byte by byte and writes each value under its own name. Loading first resets the record to
 * defaults, then lets each value that reads back completely replace its default, so one damaged
 * entry costs only itself.
 */
#include "browser/imprint_settings.h"

#include "base/reg_settings.h"
#include "platform/cp932.h"
#include "resources/string_table.h"

#include <algorithm>
#include <cstring>

namespace kv {

// Bytes 0 to 19 hold the five integers, 20 to 27 the eight single-byte fields, 28 to 59 the face
// name. Shifting instead of copying memory fixes the byte order: a height of -12, which is
// 0xFFFFFFF4, becomes F4 FF FF FF.
std::array<uint8_t, ContentFont::kStoredSize> PackContentFont(const ContentFont& font) {
    std::array<uint8_t, ContentFont::kStoredSize> b{};
    // The order here is the stored layout, so UnpackContentFont must list the same fields in the
    // same order.
    const int32_t ints[] = {font.height, font.width, font.escapement, font.orientation, font.weight};
    for (int i = 0; i < 5; ++i) {
        const auto v = static_cast<uint32_t>(ints[i]);
        for (int k = 0; k < 4; ++k) b[i * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    const uint8_t bytes[] = {font.italic,       font.underline,     font.strikeOut, font.charSet,
                             font.outPrecision, font.clipPrecision, font.quality,   font.pitchAndFamily};
    std::memcpy(b.data() + 20, bytes, 8);
    std::memcpy(b.data() + 28, font.faceName.data(), 32);
    return b;
}

ContentFont UnpackContentFont(const std::array<uint8_t, ContentFont::kStoredSize>& b) {
    ContentFont font;
    int32_t* ints[] = {&font.height, &font.width, &font.escapement, &font.orientation, &font.weight};
    for (int i = 0; i < 5; ++i) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(b[i * 4 + k]) << (8 * k);
        *ints[i] = static_cast<int32_t>(v);
    }
    uint8_t* bytes[] = {&font.italic,       &font.underline,     &font.strikeOut, &font.charSet,
                        &font.outPrecision, &font.clipPrecision, &font.quality,   &font.pitchAndFamily};
    for (int i = 0; i < 8; ++i) *bytes[i] = b[20 + i];
    std::memcpy(font.faceName.data(), b.data() + 28, 32);
    return font;
}

}  // namespace kv

namespace {

constexpr int kSection = kv::kPreferenceSection;

// Another type, or a binary of another length, reads as absent.
bool ReadDword(const char* name, int32_t* value) {
    // An absent value returns whichever default was passed, so two reads with different markers
    // tell it from a stored one. A stored 0x5A5A5A5A matches the first marker but not the second,
    // and still counts as present.
    constexpr int32_t kMarkA = 0x5A5A5A5A, kMarkB = -0x5A5A5A5B;
    const int32_t a = kv::GetRegDword(kSection, name, kMarkA);
    if (a == kMarkA && kv::GetRegDword(kSection, name, kMarkB) == kMarkB)
        return false;
    *value = a;
    return true;
}

template <size_t N>
bool ReadBinary(const char* name, std::array<uint8_t, N>* out) {
    // Read twice over different fillings: a shorter value leaves bytes of each filling standing.
    std::array<uint8_t, N> zeros{}, ones{};
    ones.fill(0xFF);
    // A colour with only three stored bytes would leave its fourth as 00 in one array and FF in
    // the other, so the comparison fails and the caller keeps its default.
    if (!kv::GetRegBinary(kSection, name, zeros.data(), N) ||
        !kv::GetRegBinary(kSection, name, ones.data(), N) || zeros != ones)
        return false;
    *out = zeros;
    return true;
}

}  // namespace

kv::ContentFont ImprintSettings::DefaultFont() {
    kv::ContentFont font{};
    font.height = -12;  // 9 points at 96 dpi
    font.charSet = 1;
    const std::string face = kv::Utf8ToCp932(LoadResString(38));
    // One byte less than the field is copied at most; the zeroed record supplies the terminator.
    std::memcpy(font.faceName.data(), face.data(), std::min(face.size(), font.faceName.size() - 1));
    return font;
}

void ImprintSettings::Load() {
    // Absent values give the defaults whatever the record held; the unstored fields stay.
    ImprintSettings defaults;
    // Copied before the assignment below, which overwrites the whole record.
    defaults.imprint = imprint;
    defaults.selection = selection;
    *this = defaults;
    font = DefaultFont();
    ReadDword("PTInsideSelection", &insideSelection);
    std::array<uint8_t, kv::ContentFont::kStoredSize> fontBytes{};
    if (ReadBinary("PTFont", &fontBytes))
        font = kv::UnpackContentFont(fontBytes);
    std::array<uint8_t, 4> colorBytes{};
    // The lowest byte comes first, as Save writes it: 12 34 56 00 gives 0x00563412. The cast keeps
    // the top byte from being shifted into a signed int's sign bit.
    if (ReadBinary("PTColor", &colorBytes))
        color = colorBytes[0] | colorBytes[1] << 8 | colorBytes[2] << 16 |
                static_cast<uint32_t>(colorBytes[3]) << 24;
    ReadDword("PTLoc", &corner);
    ReadDword("PTDateTime", &dateTime);
    ReadDword("PTFileName", &fileName);
    ReadDword("PTComment", &comment);
}

void ImprintSettings::Save() const {
    kv::SetRegDword(kSection, "PTInsideSelection", insideSelection);
    const auto fontBytes = kv::PackContentFont(font);
    kv::SetRegBinary(kSection, "PTFont", fontBytes.data(), fontBytes.size());
    const uint8_t colorBytes[4] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                                   static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 24)};
    kv::SetRegBinary(kSection, "PTColor", colorBytes, 4);
    kv::SetRegDword(kSection, "PTLoc", corner);
    kv::SetRegDword(kSection, "PTDateTime", dateTime);
    kv::SetRegDword(kSection, "PTFileName", fileName);
    kv::SetRegDword(kSection, "PTComment", comment);
}

ImprintSettings& GetImprintSettings() {
    static ImprintSettings settings;
    return settings;
}
