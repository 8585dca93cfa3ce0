/*
 * Reads PCM WAV bytes into sample blocks, writes the blocks back as one WAV image, and tracks a
 * sound's blocks while a player holds them. ReadRiff parses both file and memory input and leaves
 * a single block; ToWavBytes joins all blocks behind a fresh header. During playback
 * buffersInFlight_ counts the blocks still out, and OnBufferDone lowers it. That count must be
 * back at zero before a sound is destroyed or overwritten, so the destructor and CopyFrom stop it
 * first.
 */
#include "annotation/document/wave.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>
#include <limits>
#include <optional>

namespace kv {

namespace {

// A WAV image larger than this is refused before anything is read: block lengths are int32.
constexpr uint64_t kMaxWaveBytes = uint64_t{std::numeric_limits<int32_t>::max()};

uint32_t Le32(const uint8_t* p) {
    // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutId(std::vector<uint8_t>& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}

// The size is the chunk's own claim and may run past the buffer, so ReadRiff checks it before use.
struct Chunk {
    uint64_t dataOffset = 0;
    uint32_t size = 0;
};

// Looks for a chunk with the id among the chunks from `pos` up to `end`, as a RIFF reader
// descends into a child: chunks are padded to an even length.
std::optional<Chunk> FindChunk(std::span<const uint8_t> bytes, uint64_t pos, uint64_t end, const char* id) {
    // A whole header is readable here only if end lies within bytes, which the caller must ensure.
    while (pos + 8 <= end) {
        const uint8_t* header = bytes.data() + pos;
        const uint32_t size = Le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            return Chunk{pos + 8, size};
        }
        // The 64-bit step is at least 8, so the loop ends. A chunk at 12 with 5 data bytes puts
        // the next one at 12 + 8 + 5 + 1 = 26.
        pos += 8 + uint64_t{size} + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

bool CWave::SetFormat(uint32_t rate, uint16_t bits) {
    if ((rate != 8000 && rate != 11025 && rate != 22050 && rate != 44100) || (bits != 8 && bits != 16)) {
        return false;
    }
    // Existing blocks hold bytes in the old format, so they go with it.
    blocks_.clear();
    format_ = WaveFormat{};
    format_.samplesPerSec = rate;
    format_.bitsPerSample = bits;
    format_.blockAlign = static_cast<uint16_t>(bits / 8);
    format_.avgBytesPerSec = rate * format_.blockAlign;
    return true;
}

void CWave::AddBlock(std::vector<uint8_t> bytes) {
    // Counted before the move, which empties the vector.
    const int32_t count = SamplesIn(bytes.size());
    blocks_.push_back(std::make_unique<CWaveBlock>(std::move(bytes), count));
}

int32_t CWave::GetSampleCount() const {
    int64_t total = 0;
    for (const auto& block : blocks_) {
        total += block->SampleCount();
    }
    // The 64-bit sum is capped at the int32 maximum instead of wrapping.
    return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

int32_t CWave::SamplesIn(size_t byteLength) const {
    // 400 bytes of 16-bit stereo count as 200 samples. A trailing part of a sample is not counted.
    const int bytesPerSample = format_.bitsPerSample / 8;
    return bytesPerSample > 0 ? static_cast<int32_t>(byteLength / bytesPerSample) : 0;
}

// Blocks go first, whereas format_ changes only once every check has passed, so a failed read
// leaves an empty sound with its former format.
bool CWave::ReadRiff(std::span<const uint8_t> bytes) {
    blocks_.clear();
    if (bytes.size() < 12 || bytes.size() > kMaxWaveBytes + 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    // The RIFF size leaves out the first 8 bytes: 136 stands for a file of 144. Taking the smaller
    // of claim and buffer keeps FindChunk inside the bytes.
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t{Le32(bytes.data() + 4)}, bytes.size());

    const auto fmt = FindChunk(bytes, 12, riffEnd, "fmt ");
    // A chunk that was found has its header inside the buffer, so the subtraction cannot go below
    // zero.
    if (!fmt || fmt->size > bytes.size() - fmt->dataOffset) {
        return false;
    }
    // Zeroed because a 16-byte record carries no extraSize; longer ones are cut to 18 bytes.
    uint8_t record[18] = {};
    std::memcpy(record, bytes.data() + fmt->dataOffset, std::min<uint32_t>(fmt->size, sizeof record));
    WaveFormat format;
    format.formatTag = Le16(record);
    format.channels = Le16(record + 2);
    format.samplesPerSec = Le32(record + 4);
    format.avgBytesPerSec = Le32(record + 8);
    format.blockAlign = Le16(record + 12);
    format.bitsPerSample = Le16(record + 14);
    format.extraSize = Le16(record + 16);
    // Samples narrower than a byte would give no whole byte per sample to count.
    if (format.formatTag != 1 || format.bitsPerSample < 8) {
        return false;
    }

    // The data chunk is looked for after "fmt " only, as a reader that ascends out of it does.
    const uint64_t afterFmt = fmt->dataOffset + fmt->size + (fmt->size & 1);
    const auto data = FindChunk(bytes, afterFmt, riffEnd, "data");
    if (!data || data->size > bytes.size() - data->dataOffset) {
        return false;
    }
    const uint8_t* first = bytes.data() + data->dataOffset;
    // Has to precede SamplesIn, which divides by the depth in format_.
    format_ = format;
    std::vector<uint8_t> samples(first, first + data->size);
    const int32_t count = SamplesIn(samples.size());
    blocks_.push_back(std::make_unique<CWaveBlock>(std::move(samples), count));
    return true;
}

bool CWave::LoadFromMemory(std::span<const uint8_t> bytes) {
    return ReadRiff(bytes);
}

bool CWave::LoadFile(const std::string& path) {
    // Cleared here as well as in ReadRiff, because the early returns must also leave no blocks.
    blocks_.clear();
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxWaveBytes) {
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.read(reinterpret_cast<char*>(bytes.data()), size) != size) {
        return false;
    }
    return ReadRiff(bytes);
}

std::vector<uint8_t> CWave::ToWavBytes() const {
    uint64_t dataSize = 0;
    for (const auto& block : blocks_) {
        dataSize += block->Bytes().size();
    }
    // Any PCM format loads, so the product may exceed the record's 16 bits; it wraps as stored.
    const uint16_t blockAlign = static_cast<uint16_t>(uint32_t{format_.channels} * format_.bitsPerSample / 8);
    const uint32_t pad = dataSize & 1;
    std::vector<uint8_t> out;
    out.reserve(44 + dataSize + pad);
    PutId(out, "RIFF");
    // Counts everything after the first 8 bytes, padding included, while the data size below
    // leaves the padding out. With 5 sample bytes the sizes are 42 and 5, and the image is 50
    // bytes long.
    Put32(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + dataSize + pad));
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, format_.channels);
    Put32(out, format_.samplesPerSec);
    Put32(out, format_.samplesPerSec * blockAlign);
    Put16(out, blockAlign);
    Put16(out, format_.bitsPerSample);
    PutId(out, "data");
    Put32(out, static_cast<uint32_t>(dataSize));
    for (const auto& block : blocks_) {
        out.insert(out.end(), block->Bytes().begin(), block->Bytes().end());
    }
    if (pad) {
        out.push_back(0);  // chunks end on an even offset
    }
    return out;
}

bool CWave::SaveFile(const std::string& path) const {
    uint64_t dataSize = 0;
    for (const auto& block : blocks_) {
        dataSize += block->Bytes().size();
    }
    // The 64 bytes kept back cover the 44-byte header and the pad byte, so a saved file stays
    // within the limit LoadFile applies.
    if (path.empty() || dataSize > kMaxWaveBytes - 64) {
        return false;
    }
    const std::vector<uint8_t> bytes = ToWavBytes();
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const qint64 size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void CWave::CopyFrom(const CWave& other) {
    // Copying a sound onto itself leaves its player, listener and pause state alone.
    if (&other == this) {
        return;
    }
    // Blocks still queued would otherwise come back to a count cleared below.
    if (buffersInFlight_ > 0) {
        // The listener is still set at this point, so it hears OnPlayEnd before it is forgotten.
        Stop();
    }
    player_ = nullptr;
    buffersInFlight_ = 0;
    listener_ = nullptr;
    paused_ = false;
    format_ = other.format_;
    CWaveBlockList copies;
    copies.reserve(other.blocks_.size());
    for (const auto& block : other.blocks_) {
        copies.push_back(std::make_unique<CWaveBlock>(*block));
    }
    blocks_ = std::move(copies);
}

namespace {
// Not owned here; null until SetShared is called.
WavePlayer* sharedPlayer = nullptr;
}  // namespace

WavePlayer::~WavePlayer() {
    // Destroying a player that was already replaced leaves its successor in place.
    if (sharedPlayer == this) {
        sharedPlayer = nullptr;
    }
}

WavePlayer* WavePlayer::Shared() {
    return sharedPlayer;
}

void WavePlayer::SetShared(WavePlayer* player) {
    sharedPlayer = player;
}

CWave::~CWave() {
    // A player still holding blocks would call OnBufferDone on a dead sound. Stop can reach the
    // listener too, so the listener must still exist then.
    if (buffersInFlight_ > 0) {
        Stop();
    }
}

bool CWave::Play(WavePlayer* player, CWaveListener* listener) {
    // Player and listener are set before Queue, so a block that comes back finds them in place.
    // With no player given or shared, the result is false.
    player_ = player ? player : WavePlayer::Shared();
    listener_ = listener;
    return player_ && player_->Queue(*this);
}

void CWave::Stop() {
    // The QPointer is null before the first Play and after the player has been destroyed.
    if (player_) {
        player_->Reset();
    }
}

void CWave::TogglePause() {
    if (!player_) {
        return;
    }
    if (paused_) {
        player_->Restart();
        paused_ = false;
    } else {
        player_->Pause();
        paused_ = true;
    }
}

void CWave::Close() {
    Stop();
    // Tested again because listeners run inside Stop; the pointer is null if one of them destroyed
    // the player.
    if (player_) {
        player_->Close();
    }
}

void CWave::OnBufferDone() {
    // With three blocks queued, only the third return brings the count to 0 and reaches the
    // listener; at 0, further calls do nothing. No member is touched after OnPlayEnd.
    if (buffersInFlight_ > 0 && --buffersInFlight_ == 0 && listener_) {
        listener_->OnPlayEnd(this);
    }
}

}  // namespace kv
