// Sound devices the tests drive: an output that plays nothing until told and an input that
// captures what the test hands it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "annotation/sound/wave_devices.h"
#include "annotation/sound/wave_player_wnd.h"

namespace kvtest {

struct FakeWaveOut : kv::WaveOutDevice {
    bool Open(const kv::WaveFormat& format) override {
        ++opens;
        if (openFails || !IsFormatSupported(format)) {
            return false;
        }
        open = true;
        openFormat = format;
        return true;
    }
    bool IsFormatSupported(const kv::WaveFormat& format) const override {
        return format.samplesPerSec != refusedRate;
    }
    bool Write(uint64_t header, std::span<const uint8_t> bytes) override {
        if (!open || writes++ == failWriteAt) {
            return false;
        }
        written.push_back(header);
        bytesWritten += bytes.size();
        return true;
    }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    void Reset() override { ++resets; }
    void Close() override {
        open = false;
        ++closes;
    }

    // Reports the next `count` written blocks as played, stale ones included (a real device may
    // have reported them before a reset).
    void Deliver(size_t count) {
        for (size_t i = 0; i < count && delivered < written.size(); ++i) {
            blockPlayed(written[delivered++]);
        }
    }
    void DeliverAll() { Deliver(written.size()); }

    bool openFails = false;
    uint32_t refusedRate = 0;
    int failWriteAt = -1;
    bool open = false;
    bool paused = false;
    kv::WaveFormat openFormat;
    int opens = 0;
    int closes = 0;
    int resets = 0;
    int writes = 0;
    size_t bytesWritten = 0;
    std::vector<uint64_t> written;
    size_t delivered = 0;
};

struct FakeWaveIn : kv::WaveInDevice {
    bool Start(const kv::WaveFormat& f) override {
        ++starts;
        format = f;
        captured.clear();
        started = !startFails;
        return started;
    }
    std::vector<uint8_t> Stop() override {
        started = false;
        return std::exchange(captured, {});
    }
    int64_t BytesCaptured() const override { return static_cast<int64_t>(captured.size()); }

    // Samples of a rising ramp, as a device would hand them over.
    void Deliver(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            captured.push_back(static_cast<uint8_t>(captured.size()));
        }
    }

    bool startFails = false;
    bool started = false;
    int starts = 0;
    kv::WaveFormat format;
    std::vector<uint8_t> captured;
};

}  // namespace kvtest
