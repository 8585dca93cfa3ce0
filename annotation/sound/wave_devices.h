#pragma once

// The sound devices behind the player and the recording dialog: the default output device
// (CreateDefaultWaveOut, wave_player_wnd.h) and the default input device, both through Qt
// Multimedia.

#include <cstdint>
#include <memory>
#include <vector>

#include "annotation/document/wave.h"

namespace kv {

// One wave-in device as the recording dialog drives it.
class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    // Starts capturing in the format; false when the device is missing or refuses.
    virtual bool Start(const WaveFormat& format) = 0;
    // Stops capturing and hands over every byte captured since Start.
    virtual std::vector<uint8_t> Stop() = 0;
    virtual int64_t BytesCaptured() const = 0;
};

std::unique_ptr<WaveInDevice> CreateDefaultWaveIn();

}  // namespace kv
