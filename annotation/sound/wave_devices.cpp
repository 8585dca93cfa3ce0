#include "annotation/sound/wave_devices.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

#include "annotation/sound/wave_player_wnd.h"

namespace kv {

namespace {

std::optional<QAudioFormat> ToAudioFormat(const WaveFormat& format) {
    QAudioFormat out;
    switch (format.bitsPerSample) {
        case 8:
            out.setSampleFormat(QAudioFormat::UInt8);
            break;
        case 16:
            out.setSampleFormat(QAudioFormat::Int16);
            break;
        case 32:
            out.setSampleFormat(QAudioFormat::Int32);
            break;
        default:
            return std::nullopt;
    }
    if (format.formatTag != 1 || format.channels == 0 || format.samplesPerSec == 0) {
        return std::nullopt;
    }
    out.setSampleRate(static_cast<int>(format.samplesPerSec));
    out.setChannelCount(format.channels);
    return out;
}

// The default output device. Blocks are written to the sink as it has room; a block counts as
// played once the sink reports the samples up to its end as processed.
class AudioSinkOut : public WaveOutDevice {
public:
    AudioSinkOut() {
        timer_.setInterval(10);
        timer_.callOnTimeout([this] { Pump(true); });
    }
    ~AudioSinkOut() override {
        Close();
        // Nothing was asked of the server since the retired sinks stopped: a sink started now asks.
        // Should that fail, they stay: freeing them would rest on a guess.
        if (!retired_.empty() && !device_.isNull() && StartSink()) {
            StopSink();
        }
        for (std::unique_ptr<QAudioSink>& sink : retired_) {
            (void)sink.release();
        }
    }

    bool Open(const WaveFormat& format) override {
        Close();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        const auto audioFormat = ToAudioFormat(format);
        if (device.isNull() || !audioFormat || !device.isFormatSupported(*audioFormat)) {
            return false;
        }
        device_ = device;
        format_ = *audioFormat;
        if (!StartSink()) {
            return false;
        }
        timer_.start();
        return true;
    }

    bool IsFormatSupported(const WaveFormat& format) const override {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        const auto audioFormat = ToAudioFormat(format);
        return !device.isNull() && audioFormat && device.isFormatSupported(*audioFormat);
    }

    bool Write(uint64_t header, std::span<const uint8_t> bytes) override {
        if (!sink_ && (!restart_ || !StartSink())) {
            return false;
        }
        unwritten_.append(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        queuedEnd_ += static_cast<int64_t>(bytes.size());
        ends_.push_back({header, queuedEnd_});
        reportedEnd_.invalidate();
        Pump(false);
        return true;
    }

    void Pause() override {
        if (sink_) {
            sink_->suspend();
        }
    }
    void Resume() override {
        if (sink_) {
            sink_->resume();
        }
    }

    void Reset() override {
        // The sink drops what it holds only by stopping; a fresh one takes the next block.
        if (sink_) {
            StopSink();
            restart_ = true;
        }
    }

    void Close() override {
        timer_.stop();
        restart_ = false;
        StopSink();
    }

private:
    bool StartSink() {
        sink_ = std::make_unique<QAudioSink>(device_, format_);
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            StopSink();
            return false;
        }
        // Starting returns once the server has answered for the new stream, and it answers in
        // order: the streams of the sinks stopped before are gone, with whatever they were owed.
        ReleaseRetiredSinks();
        return true;
    }

    // Whether the sink could still be called back once stopped. Checked against Qt 6.4.2 (its
    // PulseAudio backend): stopping drops every callback of the sink's stream but the answer to
    // the drain the sink asks for whenever the stream runs dry, which calls the sink. The sink
    // turns idle when that answer comes, and nothing else makes it idle once written to; a later
    // drain makes the server forget an earlier one, which then ends without a call. A sink never
    // written to never ran dry.
    bool MayBeCalledBack() const { return writtenEnd_ > 0 && sink_->state() != QAudio::IdleState; }

    void StopSink() {
        if (sink_) {
            const bool owed = MayBeCalledBack();
            sink_->stop();
            // One that may still be owed an answer is kept until a later sink has started.
            if (owed) {
                retired_.push_back(std::move(sink_));
            } else {
                sink_.release()->deleteLater();  // deleting runs the event loop once
            }
        }
        io_ = nullptr;
        unwritten_.clear();
        ends_.clear();
        queuedEnd_ = 0;
        writtenEnd_ = 0;
        started_ = false;
        reportedEnd_.invalidate();
    }

    void ReleaseRetiredSinks() {
        // Deleting a sink runs the event loop once; the player must not be re-entered here.
        for (std::unique_ptr<QAudioSink>& sink : retired_) {
            sink.release()->deleteLater();
        }
        retired_.clear();
    }

    void WriteUnwritten() {
        const qsizetype room = std::min<qsizetype>(sink_->bytesFree(), unwritten_.size());
        if (room > 0) {
            const qint64 written = io_->write(unwritten_.constData(), room);
            if (written > 0) {
                unwritten_.remove(0, written);
                writtenEnd_ += written;
            }
        }
    }

    // From the timer, every block a sound queued at once has been handed over.
    void Pump(bool fromTimer) {
        if (!sink_ || !io_) {
            return;
        }
        WriteUnwritten();
        // The server starts playing a stream once its buffer is full, so a sound shorter than the
        // buffer (a click, a short memo) would never be heard: once all of it is written, silence
        // fills the buffer up.
        if (writtenEnd_ >= sink_->bufferSize()) {
            started_ = true;
        } else if (fromTimer && !started_ && writtenEnd_ > 0 && unwritten_.isEmpty()) {
            started_ = true;
            const char silence = format_.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0);
            const qsizetype pad = sink_->bufferSize() - writtenEnd_;
            unwritten_.fill(silence, pad);
            queuedEnd_ += pad;
            WriteUnwritten();
        }
        // What the sink reports processed has only left the stream for the server (and rounds down
        // to whole frames), while closing the stream drops what the server still holds: the last
        // block counts as played once the sink ran dry with nothing left to write, the server
        // having played everything, or, should that never be said, a while after the report
        // reached its end.
        int64_t processed = std::min<int64_t>(format_.bytesForDuration(sink_->processedUSecs()), writtenEnd_);
        if (unwritten_.isEmpty() && sink_->state() == QAudio::IdleState) {
            processed = writtenEnd_;
        } else if (!ends_.empty() && processed >= ends_.back().second - format_.bytesPerFrame()) {
            if (!reportedEnd_.isValid() || sink_->state() == QAudio::SuspendedState) {
                reportedEnd_.start();  // a pause does not count
            }
            if (!reportedEnd_.hasExpired(kDrainWaitMs)) {
                processed = ends_.back().second - 1;
            }
        }
        while (!ends_.empty() && ends_.front().second <= processed) {
            const uint64_t header = ends_.front().first;
            ends_.pop_front();
            if (blockPlayed) {
                blockPlayed(header);
            }
        }
    }

    QAudioDevice device_;
    QAudioFormat format_;
    std::unique_ptr<QAudioSink> sink_;
    std::vector<std::unique_ptr<QAudioSink>> retired_;
    QIODevice* io_ = nullptr;
    QByteArray unwritten_;
    // Stream offsets: end of everything queued, end of what the sink took, and each block's end.
    int64_t queuedEnd_ = 0;
    int64_t writtenEnd_ = 0;
    std::deque<std::pair<uint64_t, int64_t>> ends_;
    bool started_ = false;
    QElapsedTimer reportedEnd_;  // since the report reached the last block's end
    static constexpr int kDrainWaitMs = 3000;
    QTimer timer_;
    bool restart_ = false;
};

class AudioSourceIn : public WaveInDevice {
public:
    ~AudioSourceIn() override { Stop(); }

    bool Start(const WaveFormat& format) override {
        Stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        const auto audioFormat = ToAudioFormat(format);
        if (device.isNull() || !audioFormat || !device.isFormatSupported(*audioFormat)) {
            return false;
        }
        source_ = std::make_unique<QAudioSource>(device, *audioFormat);
        io_ = source_->start();
        if (!io_ || source_->error() != QAudio::NoError) {
            source_->stop();
            source_.release()->deleteLater();
            io_ = nullptr;
            return false;
        }
        QObject::connect(io_, &QIODevice::readyRead, io_, [this] { Drain(); });
        return true;
    }

    std::vector<uint8_t> Stop() override {
        if (source_) {
            Drain();
            QObject::disconnect(io_, nullptr, nullptr, nullptr);
            source_->stop();
            source_.release()->deleteLater();
            io_ = nullptr;
        }
        std::vector<uint8_t> out;
        out.swap(captured_);
        return out;
    }

    int64_t BytesCaptured() const override {
        return static_cast<int64_t>(captured_.size()) + (io_ ? io_->bytesAvailable() : 0);
    }

private:
    void Drain() {
        if (!io_) {
            return;
        }
        const QByteArray bytes = io_->readAll();
        captured_.insert(captured_.end(), bytes.begin(), bytes.end());
    }

    std::unique_ptr<QAudioSource> source_;
    QIODevice* io_ = nullptr;
    std::vector<uint8_t> captured_;
};

}  // namespace

std::unique_ptr<WaveOutDevice> CreateDefaultWaveOut() {
    return std::make_unique<AudioSinkOut>();
}

std::unique_ptr<WaveInDevice> CreateDefaultWaveIn() {
    return std::make_unique<AudioSourceIn>();
}

}  // namespace kv
