#pragma once

// The value texts of the camera image-processing library for the Exif and maker-note tags it
// knows, in the language the program's resources name. Linked only where the library is.

#include "metadata/image_info_source.h"

namespace kv {

class CDscExifFormatter : public CExifValueFormatter {
public:
    bool FormatExifValue(const CExifEntry& entry, std::string& text, const std::string& model) override;
    bool FormatMakerNoteValue(const CExifEntry& entry, std::string& text, const std::string& model) override;
};

}  // namespace kv
