#pragma once

// The recording dialog: records a new sound from the default input device, keeps it as a sound of
// its own (through a temporary WAV file, as the recording device hands it over), plays it back and
// on OK hands it to the caller's sound.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "annotation/document/wave.h"
#include "annotation/sound/wave_devices.h"
#include "ui/dialog_ex.h"

class CButtonEx;
class QLabel;
class QTimer;

class CRecDlog : public CDialogEx {
    Q_OBJECT
public:
    enum ControlId : int { kIdPlay = 1075, kIdStop = 1078, kIdRecord = 1082, kIdStatus = 2706 };
    // A recording stops by itself this long after its start.
    static constexpr int64_t kMaxSeconds = 601;

    // `callerWave` (may be null) receives the recording on OK. The input device and the player are
    // the system's default input and the shared player unless given.
    CRecDlog(QWidget* owner, kv::CWave* callerWave, std::unique_ptr<kv::WaveInDevice> input = nullptr,
             kv::WavePlayer* player = nullptr);
    ~CRecDlog() override;

    // Milliseconds since the epoch; the system clock unless set.
    using Clock = std::function<int64_t()>;
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    // The 100 ms tick: status text and the recording limit.
    void OnTimer();

    bool IsRecording() const { return recording_; }
    bool IsPlaying() const { return playing_; }
    const kv::CWave& Recording() const { return wave_; }
    const kv::WaveInDevice& Input() const { return *input_; }
    CButtonEx* PlayButton() const { return play_; }
    CButtonEx* StopButton() const { return stop_; }
    CButtonEx* RecordButton() const { return record_; }
    CButtonEx* OkButton() const { return ok_; }
    CButtonEx* CancelButton() const { return cancel_; }
    QLabel* StatusControl() const { return status_; }

protected:
    bool OnInitDialog() override;
    // Cancel, Escape and closing the window.
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Listener : public kv::CWaveListener {
    public:
        explicit Listener(CRecDlog* dialog) : dialog_(dialog) {}
        void OnPlayEnd(kv::CWave* wave) override { dialog_->OnPlayEnd(); }

    private:
        CRecDlog* dialog_;
    };

    void OnRecord();
    void OnStop();
    void OnPlay();
    void OnOK();
    void OnPlayEnd();
    void UpdateButtons();
    void EndDialog(int result);
    int64_t Now() const;
    QString StatusText() const;

    // Destroyed after the sound, which may still call it back while it stops.
    Listener listener_{this};
    kv::CWave wave_;
    kv::CWave* callerWave_;
    std::unique_ptr<kv::WaveInDevice> input_;
    kv::WavePlayer* player_;
    bool recording_ = false;
    bool playing_ = false;
    // Whether the input device really started, so a failed start writes nothing at stop.
    bool captureStarted_ = false;
    // Whole seconds, in milliseconds since the epoch.
    int64_t startMs_ = 0;
    int result_ = 2;
    bool closing_ = false;
    bool destroying_ = false;
    Clock clock_;
    QTimer* timer_;
    CButtonEx* play_;
    CButtonEx* stop_;
    CButtonEx* record_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
    QLabel* status_;
};
