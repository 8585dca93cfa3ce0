/*
 * Aborts when a parsed settings text does not survive its rewrite.
 */
#include "registry_text_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!kv::fuzz::ExerciseRegistryText(data, size)) {
        std::abort();
    }
    return 0;
}
