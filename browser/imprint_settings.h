#pragma once
// The browser's print-text settings: font, colour, corner and which texts an imprint holds. Loaded
// when the file list starts and stored when it shuts down, so the values live from run to run.

#include "annotation/document/content_record.h"

#include <QRect>

#include <array>
#include <cstdint>

struct ImprintSettings {
    int32_t insideSelection = 0;
    kv::ContentFont font{};  // zeroed until loaded
    uint32_t color = 0;      // COLORREF: 0x00BBGGRR
    int32_t corner = 3;      // 0 top left, 1 top right, 2 bottom left, 3 bottom right
    int32_t dateTime = 1;
    int32_t fileName = 1;
    int32_t comment = 1;
    int32_t imprint = 0;  // not stored
    QRect selection;      // not stored

    // Builds the default font, then takes every value present in "Preference" with its own type.
    void Load();
    void Save() const;

    // The 9-point screen font of string 38.
    static kv::ContentFont DefaultFont();
};

// The one record of the process.
ImprintSettings& GetImprintSettings();

namespace kv {
// The stored 60-byte form of a font record (little-endian), and back.
std::array<uint8_t, ContentFont::kStoredSize> PackContentFont(const ContentFont& font);
ContentFont UnpackContentFont(const std::array<uint8_t, ContentFont::kStoredSize>& bytes);
}  // namespace kv
