#include "camproc/camera_model.h"

#include <cstring>
#include <iterator>

namespace dsc {

namespace {
const char* const kCameraModels[] = {"Kavero C1", "Kavero C2", "Kavero C3", "Kavero C4",
                                     "Kavero C5", "Kavero C6", "Kavero C7", "Kavero C8"};
}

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

}  // namespace dsc
