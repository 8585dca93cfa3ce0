/*
 * Runs a small state machine: idle, recording or playing, held in recording_ and playing_. A
 * recording travels from the input device through a temporary WAV file into wave_, which playback,
 * the status text and OK then use. OnStop ends either activity. OK and Cancel set closing_ and
 * result_ before calling it, so that OnStop or the play-end callback can end the dialog with the
 * right result. A 100 ms timer refreshes the status and enforces the recording limit.
 */
#include "annotation/sound/rec_dlog.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "annotation/sound/wave_load_file.h"
#include "annotation/sound/wave_player_wnd.h"
#include "image/pixel_store.h"
#include "resources/string_table.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

constexpr int kIdsRecording = 6277;
constexpr int kIdsPlaying = 6278;
constexpr int kIdsStopped = 6279;
constexpr int kIdsNothingRecorded = 6292;
// Only the limit shown in the status text; the stop itself goes by kMaxSeconds.
constexpr int kMaxMinutes = 10;

// The recording device's own default: 11025 Hz, 8-bit unsigned, mono.
kv::WaveFormat RecordFormat() {
    return kv::WaveFormat{};
}

// Formats 3725 seconds as 01:02:05. With wrapHours, 25 hours show as 01:00:00.
QString Hms(int64_t seconds, bool wrapHours) {
    int64_t hours = seconds / 3600;
    if (wrapHours) {
        hours %= 24;
    }
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60));
}

// Restores the cursor on leaving the scope, whichever way that happens.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// write() may take only part of the data, so it repeats from where the last call ended; zero or an
// error gives up.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

CRecDlog::CRecDlog(QWidget* owner, kv::CWave* callerWave, std::unique_ptr<kv::WaveInDevice> input,
                   kv::WavePlayer* player)
    : CDialogEx(175, owner),
      callerWave_(callerWave),
      input_(input ? std::move(input) : kv::CreateDefaultWaveIn()),
      player_(player ? player : &kv::theWavePlayer()) {
    setWindowTitle(QStringLiteral("録音"));
    SetClientSizeDu(QSize(180, 62));
    status_ = new QLabel(this);
    PlaceControl(status_, QRect(7, 7, 166, 10), kIdStatus);
    const auto button = [this](const QString& text, const QRect& du, int id) {
        auto* b = new CButtonEx(this);
        b->setText(text);
        // Without auto-default a focused button does not take Enter, which then reaches
        // keyPressEvent.
        b->setAutoDefault(false);
        PlaceControl(b, du, id);
        return b;
    };
    record_ = button(QStringLiteral("録音"), QRect(37, 22, 44, 14), kIdRecord);
    stop_ = button(QStringLiteral("停止"), QRect(83, 22, 44, 14), kIdStop);
    play_ = button(QStringLiteral("再生"), QRect(129, 22, 44, 14), kIdPlay);
    ok_ = button(QStringLiteral("OK"), QRect(83, 41, 44, 14), 1);
    cancel_ = button(QStringLiteral("キャンセル"), QRect(129, 41, 44, 14), 2);
    connect(record_, &QPushButton::clicked, this, &CRecDlog::OnRecord);
    connect(stop_, &QPushButton::clicked, this, &CRecDlog::OnStop);
    connect(play_, &QPushButton::clicked, this, &CRecDlog::OnPlay);
    connect(ok_, &QPushButton::clicked, this, &CRecDlog::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CRecDlog::reject);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &CRecDlog::OnTimer);
    OnStop();
}

CRecDlog::~CRecDlog() {
    // Set first: stopping wave_ may call OnPlayEnd, which must not touch the buttons or end the
    // dialog during destruction.
    destroying_ = true;
    if (recording_) {
        // The samples returned are dropped; a recording still running is not kept.
        input_->Stop();
    }
    if (wave_.BuffersInFlight() > 0) {
        wave_.Stop();
    }
}

bool CRecDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    const QColor face = GetThemeSysColor(COLOR_BTNFACE);
    for (CButtonEx* b : {play_, stop_, record_, ok_, cancel_}) {
        b->SetColor(face);
    }
    timer_->start();
    UpdateButtons();
    return true;
}

int64_t CRecDlog::Now() const {
    return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch();
}

// Derives the buttons from the state, so it has to be called after each change of recording_,
// playing_ or the samples. While something runs only Stop and Cancel can be clicked; Play and OK
// otherwise need samples.
void CRecDlog::UpdateButtons() {
    if (recording_ || playing_) {
        record_->setEnabled(false);
        play_->setEnabled(false);
        stop_->setEnabled(true);
        ok_->setEnabled(false);
        return;
    }
    const bool hasSamples = wave_.GetSampleCount() > 0;
    record_->setEnabled(true);
    play_->setEnabled(hasSamples);
    ok_->setEnabled(hasSamples);
    // Buffers can still be queued although playing_ is already false.
    stop_->setEnabled(wave_.BuffersInFlight() > 0);
}

void CRecDlog::EndDialog(int result) {
    done(result);
}

void CRecDlog::OnRecord() {
    WaitCursor wait;
    wave_.Stop();
    recording_ = true;
    UpdateButtons();
    // Rounded down to a whole second: 12345 becomes 12000.
    startMs_ = Now() / 1000 * 1000;
    // The previous sound is gone from here on, even if the new recording captures nothing.
    wave_.ClearBlocks();
    // After a failed start recording_ stays true; OnStop then finds nothing captured and tells the
    // user.
    captureStarted_ = input_->Start(RecordFormat());
}

void CRecDlog::OnStop() {
    if (!recording_) {
        // Ends a playback; OnPlayEnd then clears the playing flag.
        wave_.Stop();
        return;
    }
    // The device hands the recording over as a WAV file, made exclusively in the private folder.
    std::string path;
    int fd = -1;
    const std::string folder = kv::CTempFileStore::Folder();
    if (!folder.empty()) {
        path = folder + "/ExpXXXXXX";
        // Replaces the X's in path itself, so path names the real file for reading back and
        // deleting.
        fd = ::mkostemp(path.data(), O_CLOEXEC);
    }
    // The device is stopped whether or not a temporary file could be made.
    std::vector<uint8_t> samples = input_->Stop();
    // No input to record from, or one that handed over nothing.
    const bool captured = captureStarted_ && !samples.empty();
    if (fd >= 0 && captured) {
        kv::CWave capture;
        capture.SetFormat(RecordFormat().samplesPerSec, RecordFormat().bitsPerSample);
        capture.AddBlock(std::move(samples));
        WriteAll(fd, capture.ToWavBytes());
    }
    if (fd >= 0) {
        ::close(fd);
    }
    // Cleared before the buttons are updated, which would otherwise still show a running
    // recording.
    recording_ = false;
    // Ending the dialog does not leave this function: the load below still runs, and OnOK copies
    // wave_ only after OnStop returns.
    if (closing_) {
        EndDialog(result_);
    } else {
        UpdateButtons();
    }
    if (!captured) {
        wave_.ClearBlocks();
        if (fd >= 0)
            ::unlink(path.c_str());
        if (!closing_ || result_ == 1)  // a cancelled dialog wants none of it
            ShowMessageId(kIdsNothingRecorded);
    } else if (fd >= 0) {
        kv::LoadWaveFile(wave_, QFile::decodeName(path.c_str()), this);
        ::unlink(path.c_str());
    } else {
        // No file to read back: as for a file that cannot be read.
        wave_.ClearBlocks();
        ShowMessageId(kv::kIdsWaveUnreadable);
    }
    // Needed a second time: the update above ran before wave_ had its samples, so Play and OK were
    // still disabled.
    UpdateButtons();
}

void CRecDlog::OnPlay() {
    playing_ = true;
    UpdateButtons();
    startMs_ = Now() / 1000 * 1000;
    wave_.Stop();
    if (!wave_.Play(player_, &listener_)) {
        // No OnPlayEnd will come.
        playing_ = false;
        UpdateButtons();
    }
}

// Reached through listener_ when a playback ends. Destruction is checked first, then closing,
// where result_ already holds what OnOK or reject chose; otherwise the dialog just returns to
// idle.
void CRecDlog::OnPlayEnd() {
    if (destroying_) {
        return;
    }
    if (closing_) {
        EndDialog(result_);
        return;
    }
    playing_ = false;
    UpdateButtons();
}

void CRecDlog::OnOK() {
    // Both fields must be set before OnStop, which may end the dialog with them directly or
    // through OnPlayEnd.
    closing_ = true;
    result_ = 1;
    OnStop();
    // Enter with nothing recorded (before any recording, or one that captured nothing): the
    // caller's sound stays as it was, as on Cancel, so no empty sound is kept.
    if (wave_.GetSampleCount() == 0) {
        result_ = 2;
        EndDialog(2);
        return;
    }
    // Without a receiver the dialog still ends with 1.
    if (callerWave_) {
        callerWave_->CopyFrom(wave_);
    }
    EndDialog(1);
}

// Also goes through OnStop, so a running device or playback is stopped; the caller's sound is not
// touched.
void CRecDlog::reject() {
    closing_ = true;
    result_ = 2;
    OnStop();
    // Anything that ran has ended the dialog already; nothing ran, or it ended without telling.
    EndDialog(2);
}

void CRecDlog::keyPressEvent(QKeyEvent* event) {
    // Enter is the OK command whatever runs, as the dialog manager sends it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    CDialogEx::keyPressEvent(event);
}

QString CRecDlog::StatusText() const {
    const kv::WaveFormat& format = wave_.Format();
    // Integer division: 11025 Hz shows as 11.
    const int khz = static_cast<int>(format.samplesPerSec / 1000);
    QString elapsed = QStringLiteral("00:00:00");
    if (recording_ || playing_) {
        // Rounds to the nearest second, so 1600 ms already shows as 2.
        elapsed = Hms(std::llround(static_cast<double>(Now() - startMs_) / 1000.0), true);
    }
    const auto text = [&](int id, const QString& right) {
        // The string resource must take an int and two strings in this order.
        return QString::asprintf(LoadResString(id).c_str(), khz, elapsed.toUtf8().constData(),
                                 right.toUtf8().constData());
    };
    if (recording_) {
        return text(kIdsRecording, QString::asprintf("00:%02d:00", kMaxMinutes));
    }
    // Guards the division by the sample rate; 22050 samples at 11025 Hz give 00:00:02.
    const QString length = format.samplesPerSec == 0
                               ? QStringLiteral("00:00:00")
                               : Hms(wave_.GetSampleCount() / format.samplesPerSec, false);
    return text(playing_ ? kIdsPlaying : kIdsStopped, length);
}

void CRecDlog::OnTimer() {
    const QString text = StatusText();
    // Sets the label only when the text changed, which spares a repaint on most ticks.
    if (status_->text() != text) {
        status_->setText(text);
    }
    // startMs_ was rounded down by up to 999 ms, so 601 seconds from it still leave a full ten
    // minutes of recording.
    if (recording_ && Now() - startMs_ >= kMaxSeconds * 1000) {
        OnStop();
    }
}
