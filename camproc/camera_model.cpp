#include "camproc/camera_model.h"

#include <cstring>
#include <iterator>

namespace dsc {

namespace {
const char* const kCameraModels[] = {"Kavero C1", "Kavero C2", "Kavero C3", "Kavero C4",
                                     "Kavero C5", "Kavero C6", "Kavero C7", "Kavero C8"};

// The cameras that write raw files, by the code their raw files carry. Models 0, 2, 6 and 7 are
// the C1, C3, C7 and C8 above; 9 is the raw-only body that has no Exif model text of its own.
struct RawCamera {
    char code[4];
    int32_t model;
};
constexpr RawCamera kRawCameras[] = {
    {{'K', 'C', '0', '1'}, 0}, {{'K', 'C', '0', '3'}, 2}, {{'K', 'C', '0', '7'}, 6},
    {{'K', 'C', '0', '8'}, 7}, {{'K', 'R', '0', '9'}, 9},
};
}  // namespace

int32_t CameraModelIndex(const char* model) {
    if (model == nullptr) {
        return kUnknownCameraModel;
    }
    for (size_t i = 0; i < std::size(kCameraModels); ++i) {
        if (std::strcmp(model, kCameraModels[i]) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return kUnknownCameraModel;
}

int32_t VrwCameraModelIndex(const char code[4]) {
    for (const RawCamera& camera : kRawCameras) {
        if (std::memcmp(camera.code, code, 4) == 0) {
            return camera.model;
        }
    }
    return kUnknownCameraModel;
}

}  // namespace dsc
