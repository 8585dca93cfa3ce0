#include "annotation/sound/wave_player_wnd.h"

#include <QCoreApplication>

namespace kv {

CWavePlayerWnd::CWavePlayerWnd(std::unique_ptr<WaveOutDevice> device) : device_(std::move(device)) {
    // Reports reach the player through its thread's event loop, as finished buffers reached the
    // player window through its message queue.
    device_->blockPlayed = [this](uint64_t header) {
        const uint64_t generation = generation_;
        QMetaObject::invokeMethod(
            this, [this, generation, header] { OnBlockPlayed(generation, header); }, Qt::QueuedConnection);
    };
}

CWavePlayerWnd::~CWavePlayerWnd() {
    Close();
    device_->blockPlayed = nullptr;
}

bool CWavePlayerWnd::Open(const WaveFormat& format) {
    if (open_) {
        return device_->IsFormatSupported(format);
    }
    if (!device_->Open(format)) {
        return false;
    }
    open_ = true;
    ++generation_;
    return true;
}

bool CWavePlayerWnd::Queue(CWave& wave) {
    // Checked before opening: an open device with nothing queued would never be closed.
    if (wave.Blocks().empty() || !Open(wave.Format())) {
        return false;
    }
    bool all = true;
    for (const auto& block : wave.Blocks()) {
        const uint64_t id = ++lastHeader_;
        if (!device_->Write(id, block->Bytes())) {
            all = false;
            break;
        }
        pending_.push_back({id, &wave});
        ++queued_;
        wave.OnBufferQueued();
    }
    if (queued_ == 0) {
        device_->Close();
        open_ = false;
    }
    return all;
}

void CWavePlayerWnd::Pause() {
    if (open_) {
        device_->Pause();
    }
}

void CWavePlayerWnd::Restart() {
    if (open_) {
        device_->Resume();
    }
}

void CWavePlayerWnd::Reset() {
    if (!open_) {
        return;
    }
    device_->Reset();
    // One at a time from the front: a listener may queue new sounds (kept, they were written after
    // the reset) or stop a sound itself, which hands back the rest before returning.
    const uint64_t last = lastHeader_;
    while (!pending_.empty() && pending_.front().id <= last) {
        const Header header = pending_.front();
        pending_.pop_front();
        OnWomDone(header);
    }
}

void CWavePlayerWnd::Close() {
    Reset();
    if (open_) {
        device_->Close();
        open_ = false;
    }
}

void CWavePlayerWnd::OnBlockPlayed(uint64_t generation, uint64_t header) {
    // A report for a header a reset already handed back is stale.
    if (generation != generation_ || pending_.empty() || pending_.front().id != header) {
        return;
    }
    const Header done = pending_.front();
    pending_.pop_front();
    OnWomDone(done);
}

void CWavePlayerWnd::OnWomDone(const Header& header) {
    --queued_;
    if (queued_ == 0 && open_) {
        device_->Reset();
        device_->Close();
        open_ = false;
    }
    header.wave->OnBufferDone();
}

namespace {
CWavePlayerWnd* sharedPlayer = nullptr;

void DestroySharedPlayer() {
    delete sharedPlayer;
    sharedPlayer = nullptr;
}
}  // namespace

CWavePlayerWnd& theWavePlayer() {
    if (!sharedPlayer) {
        sharedPlayer = new CWavePlayerWnd(CreateDefaultWaveOut());
        WavePlayer::SetShared(sharedPlayer);
        qAddPostRoutine(DestroySharedPlayer);
    }
    return *sharedPlayer;
}

}  // namespace kv
