#pragma once

#include <cstdint>

namespace dsc {

// The camera model numbers the library's tables are indexed by.
constexpr int32_t kUnknownCameraModel = 255;

// Position of an image's Model text in the list of known cameras (exact, case-sensitive
// comparison of the whole text), or kUnknownCameraModel. A null model is unknown.
int32_t CameraModelIndex(const char* model);

// Model number of the four-character camera code that starts a raw file's version text, or
// kUnknownCameraModel.
int32_t VrwCameraModelIndex(const char code[4]);

}  // namespace dsc
