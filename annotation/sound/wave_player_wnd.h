#pragma once

// The player sounds are queued on: it owns one wave-out device, opens it for the first sound queued,
// hands each block back to its sound once played (in queue order, through the event loop) and
// closes the device as soon as the last block has come back. One shared player, theWavePlayer,
// serves the whole program; a sound may be given a player of its own.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>

#include "annotation/document/wave.h"

namespace kv {

// One wave-out device as the player drives it.
class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    virtual bool Open(const WaveFormat& format) = 0;
    // Whether the device could play the format; opens nothing.
    virtual bool IsFormatSupported(const WaveFormat& format) const = 0;
    // Queues one block under the header number; false when the device refuses it.
    virtual bool Write(uint64_t header, std::span<const uint8_t> bytes) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Drops everything written; the device stays open.
    virtual void Reset() = 0;
    virtual void Close() = 0;
    // Set by the player: called once for each written block the device has played, in order.
    std::function<void(uint64_t header)> blockPlayed;
};

// The default output device of the system.
std::unique_ptr<WaveOutDevice> CreateDefaultWaveOut();

class CWavePlayerWnd : public WavePlayer {
public:
    explicit CWavePlayerWnd(std::unique_ptr<WaveOutDevice> device);
    ~CWavePlayerWnd() override;

    // Opens the device with the format when it is closed; when it is open, only asks whether the
    // format could be played (the blocks then play in the format the device was opened with).
    bool Open(const WaveFormat& format);
    bool Queue(CWave& wave) override;
    void Pause() override;
    void Restart() override;
    // Resets the device and hands every queued block back at once, in order.
    void Reset() override;
    void Close() override;

    bool IsOpen() const { return open_; }
    int QueuedCount() const { return queued_; }

private:
    struct Header {
        uint64_t id;
        CWave* wave;
    };
    void OnBlockPlayed(uint64_t generation, uint64_t header);
    void OnWomDone(const Header& header);

    std::unique_ptr<WaveOutDevice> device_;
    bool open_ = false;
    int queued_ = 0;
    // Headers the device accepted and has not handed back, in queue order.
    std::deque<Header> pending_;
    uint64_t lastHeader_ = 0;
    // Counts device opens, so reports of an earlier open that still wait in the event loop are
    // dropped.
    uint64_t generation_ = 0;
};

// The program's shared player, made on first use (a QCoreApplication must exist) and destroyed with
// the application object; it opens no device until a sound is queued. Making it also makes it the
// player of sounds played without one.
CWavePlayerWnd& theWavePlayer();

}  // namespace kv
