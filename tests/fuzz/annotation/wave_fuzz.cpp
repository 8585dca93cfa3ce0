// WAV images from outside, as documents and sound files carry them.
#include "annotation/document/wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::CWave wave;
    if (wave.LoadFromMemory({data, size})) {
        wave.ToWavBytes();
        wave.GetSampleCount();
    }
    return 0;
}
