/*
 * Runs each input through the archive script driver, whose uncaught exceptions end the run.
 */
#include "archive_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::ExerciseArchive(data, size);
    return 0;
}
