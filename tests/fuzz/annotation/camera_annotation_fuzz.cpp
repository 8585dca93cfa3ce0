// Camera annotation descriptions from a card.
#include "annotation/document/camera_annotation.h"

#include <stdexcept>
#include <string_view>

// Bytes reach the parser unchanged under one fixed path; std::invalid_argument counts as a
// refusal, while other exceptions escape and stop the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::CameraAnnotation annotation;
    try {
        annotation.ParseText(std::string_view(reinterpret_cast<const char*>(data), size),
                             "/media/card/DCIM/F1/ANN0001/ANN0001.TXT");
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
