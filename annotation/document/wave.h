#pragma once

// A PCM sound held as a list of sample blocks, read from a RIFF WAVE file or from a WAV image in
// memory (documents carry the bytes of WAV files) and written as a WAV file. Loading accepts any
// PCM format; the sounds the program makes itself are mono at 8000, 11025, 22050 or 44100 Hz with
// 8 or 16 bits (SetFormat). A sound plays through a player (the programs' CWavePlayerWnd), which
// hands every queued block back to it once played; this core knows the player only as WavePlayer.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kv {

// The 18-byte wave format record as WAV files store it.
struct WaveFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 11025;
    uint32_t avgBytesPerSec = 11025;
    uint16_t blockAlign = 1;
    uint16_t bitsPerSample = 8;
    uint16_t extraSize = 0;
    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// One run of samples. The sample count is the byte length divided by the bytes of one sample
// of one channel (channels are not divided out).
class CWaveBlock {
public:
    CWaveBlock(std::vector<uint8_t> bytes, int32_t sampleCount)
        : bytes_(std::move(bytes)), sampleCount_(sampleCount) {}
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    int32_t ByteLength() const { return static_cast<int32_t>(bytes_.size()); }
    int32_t SampleCount() const { return sampleCount_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t sampleCount_ = 0;
};

// The blocks of a sound in playing order; owns them.
using CWaveBlockList = std::vector<std::unique_ptr<CWaveBlock>>;

class CWave;

// Told when the last queued block of a sound has come back from its player.
class CWaveListener {
public:
    virtual ~CWaveListener() = default;
    virtual void OnPlayEnd(CWave* wave) {}
};

// What sounds play through. Each block a player accepts comes back to its sound exactly once
// (CWave::OnBufferDone), when played or at once on Reset; Reset returns every accepted block before
// it returns.
class WavePlayer : public QObject {
public:
    ~WavePlayer() override;
    // Queues every block of the sound; false when the sound has no blocks, the device cannot play it
    // or a block was refused (the blocks accepted before it still play).
    virtual bool Queue(CWave& wave) = 0;
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    virtual void Reset() = 0;
    virtual void Close() = 0;

    // The player of sounds played without one (the programs' theWavePlayer); null plays nothing.
    static WavePlayer* Shared();
    static void SetShared(WavePlayer* player);
};

class CWave {
public:
    CWave() = default;
    // Stops the sound first when blocks of it are still queued on a player.
    ~CWave();
    CWave(const CWave&) = delete;
    CWave& operator=(const CWave&) = delete;

    const WaveFormat& Format() const { return format_; }
    const CWaveBlockList& Blocks() const { return blocks_; }

    // Rates 8000, 11025, 22050, 44100 and 8 or 16 bits only; anything else returns false and
    // changes nothing. Deletes every block and sets mono PCM of that rate and depth.
    bool SetFormat(uint32_t rate, uint16_t bits);
    void ClearBlocks() { blocks_.clear(); }
    // Appends samples in the sound's format as one more block.
    void AddBlock(std::vector<uint8_t> bytes);
    int32_t GetSampleCount() const;

    // Each returns false, with the blocks deleted, when the bytes are not a PCM WAV image.
    bool LoadFile(const std::string& path);
    bool LoadFromMemory(std::span<const uint8_t> bytes);
    // Written in one piece through a temporary file beside the target, so a failed save leaves
    // any old file as it was.
    bool SaveFile(const std::string& path) const;
    // The WAV image SaveFile writes.
    std::vector<uint8_t> ToWavBytes() const;

    // Copies the format and deep copies of the other sound's blocks, and forgets the player,
    // listener and pause state (a sound still playing is stopped first).
    void CopyFrom(const CWave& other);

    // Queues every block on the player (the shared one when none is given) and remembers the
    // listener; false when nothing could be queued or a block was refused.
    bool Play(WavePlayer* player = nullptr, CWaveListener* listener = nullptr);
    // Resets the player's device: every sound queued on it ends, each listener hears OnPlayEnd, and
    // nothing of this sound is in flight when Stop returns. A sound never played returns at once.
    void Stop();
    // Pauses or restarts the player's device (for every sound on it).
    void TogglePause();
    // Stop, then closes the player's device.
    void Close();

    int32_t BuffersInFlight() const { return buffersInFlight_; }
    bool IsPaused() const { return paused_; }
    WavePlayer* Player() const { return player_; }
    CWaveListener* Listener() const { return listener_; }

    // Called by the player: a block of this sound was accepted, or came back.
    void OnBufferQueued() { ++buffersInFlight_; }
    void OnBufferDone();

private:
    bool ReadRiff(std::span<const uint8_t> bytes);
    int32_t SamplesIn(size_t byteLength) const;

    WaveFormat format_;
    CWaveBlockList blocks_;
    QPointer<WavePlayer> player_;
    int32_t buffersInFlight_ = 0;
    CWaveListener* listener_ = nullptr;
    bool paused_ = false;
};

}  // namespace kv
