// The recording dialog against a fake input device and a player on a fake output device, driven by
// clicks and direct timer ticks on an injected clock: the buttons of each state, the status texts,
// the recording limit, OK and Cancel in every state, the failure paths, and no temporary file left.

#include <QDir>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "annotation/sound/rec_dlog.h"
#include "annotation/sound/wave_load_file.h"
#include "image/pixel_store.h"
#include "resources/string_table.h"
#include "tests/support/fake_wave_devices.h"
#include "tests/support/message_recorder.h"
#include "tests/support/output_dir.h"
#include "ui/owner_draw_button.h"

using kv::CWave;

namespace {

// Tests build a fresh Rig, which wires a dialog to the two fakes and keeps a hand on both: bytes
// go in through the input fake, blocks come back through the output fake. The dialog takes its
// time from the Rig's now, so a test sets now first and then asks for Status(), which ticks before
// it reads. What OK keeps shows in the Rig's caller sound, which starts with other data. The tests
// share the temporary folder that initTestCase prepares, so one that changes TMPDIR has to put it
// back.
constexpr int64_t kStartMs = 1'700'000'000'000;

std::string OutputDir() {
    return kvtest::OutputDir("rec_dlog").string();
}

// Temporary files the dialog left in the private folder.
QStringList ExpFiles() {
    return QDir(QString::fromStdString(kv::CTempFileStore::Folder()))
        .entryList({QStringLiteral("Exp*")}, QDir::Files);
}

// Members are built top to bottom and destroyed in reverse: the dialog goes first, while the
// caller sound, the player and the clock value it was given still exist. The clock lambda holds
// this, so a Rig must stay where it was built.
struct Rig {
    // Ownership of the two fakes moves into the player and the dialog; in and out stay behind as
    // handles and must not be deleted.
    Rig()
        : in(new kvtest::FakeWaveIn),
          out(new kvtest::FakeWaveOut),
          player(std::unique_ptr<kv::WaveOutDevice>(out)) {
        // Another rate and sample size than a recording gets, so a sound that OK replaced cannot
        // be mistaken for one that Cancel left alone.
        caller.SetFormat(22050, 16);
        caller.AddBlock(std::vector<uint8_t>(64, 0x11));
        dialog = std::make_unique<CRecDlog>(nullptr, &caller, std::unique_ptr<kv::WaveInDevice>(in), &player);
        dialog->SetClock([this] { return now; });
        dialog->show();
        dialog->OnTimer();
    }
    // Not a pure read: the tick brings the text up to date, and past the recording limit it also
    // stops the recording.
    QString Status() {
        dialog->OnTimer();
        return dialog->StatusControl()->text();
    }
    // Record, Stop, Play, OK, Cancel enabled, as a string of 0 and 1.
    QString Buttons() const {
        QString s;
        for (CButtonEx* b : {dialog->RecordButton(), dialog->StopButton(), dialog->PlayButton(),
                             dialog->OkButton(), dialog->CancelButton()}) {
            s += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        }
        return s;
    }
    void Click(CButtonEx* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void Record(size_t bytes) {
        Click(dialog->RecordButton());
        in->Deliver(bytes);
    }
    // A failed QVERIFY here returns from this helper alone: the test is marked failed, but its
    // body goes on after the call.
    void Grab(const char* name) {
        const QImage image = dialog->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QString::fromStdString(OutputDir() + "/" + name + ".png")));
    }

    int64_t now = kStartMs;
    CWave caller;
    kvtest::FakeWaveIn* in;
    kvtest::FakeWaveOut* out;
    kv::CWavePlayerWnd player;
    std::unique_ptr<CRecDlog> dialog;
};

// Record and Cancel: with no samples there is nothing to play or to accept.
const QString kIdleEmpty = QStringLiteral("10001");
// Stop and Cancel, the same for a recording and a playback.
const QString kRunning = QStringLiteral("01001");
const QString kIdleWithSamples = QStringLiteral("10111");

}  // namespace

class RecDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void RecordStopAndPlayShowTheirButtonsAndTexts();
    void RecordingStopsItselfAfter601Seconds();
    void OkAndCancelInEveryState();
    void RecordingThatCapturedNothingSaysSo();
    void PlaybackThatCannotStartReturnsToIdle();
    void NoTemporaryFileReadsAsAFailedReadBack();
};

void RecDlogTest::initTestCase() {
    // The private temporary folder of this run only, so the check for leftovers is exact.
    const std::string tmp = OutputDir() + "/tmp";
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp);
    qputenv("TMPDIR", QByteArray::fromStdString(tmp));
    // An empty name would make ExpFiles list the current directory instead.
    QVERIFY(!kv::CTempFileStore::Folder().empty());
}

void RecDlogTest::RecordStopAndPlayShowTheirButtonsAndTexts() {
    Rig rig;
    QCOMPARE(rig.dialog->windowTitle(), QStringLiteral("録音"));
    QCOMPARE(rig.Buttons(), kIdleEmpty);
    QCOMPARE(rig.Status(), QStringLiteral("停止中  1ch 11KHz 8bit Mono 00:00:00/00:00:00"));
    rig.Grab("idle_empty");

    rig.now = kStartMs + 400;
    rig.Click(rig.dialog->RecordButton());
    QVERIFY(rig.dialog->IsRecording());
    QVERIFY(rig.in->started);
    QCOMPARE(rig.in->format, kv::WaveFormat{});
    QCOMPARE(rig.Buttons(), kRunning);
    // The click came at +400, so 1600 ms have passed and read as 00:00:02; cut down to whole
    // seconds they would read 00:00:01. The total shown is the limit of ten minutes, not the
    // length so far.
    rig.now = kStartMs + 2000;
    QCOMPARE(rig.Status(), QStringLiteral("録音中  1ch 11KHz 8bit Mono 00:00:02/00:10:00"));
    rig.Grab("recording");

    // At 11025 one-byte samples a second, 33075 bytes are exactly 3 seconds, the total that the
    // idle and playing texts show from here on.
    rig.in->Deliver(33075);
    rig.Click(rig.dialog->StopButton());
    QVERIFY(!rig.dialog->IsRecording());
    QCOMPARE(rig.Buttons(), kIdleWithSamples);
    QCOMPARE(rig.Status(), QStringLiteral("停止中  1ch 11KHz 8bit Mono 00:00:00/00:00:03"));
    QCOMPARE(rig.dialog->Recording().GetSampleCount(), 33075);
    // Byte 300 has to read 300 - 256 = 44, so the first block holds at least 301 bytes and keeps
    // them in order.
    QCOMPARE(rig.dialog->Recording().Blocks()[0]->Bytes()[300], uint8_t(300 % 256));
    QVERIFY(ExpFiles().isEmpty());
    rig.Grab("idle");

    rig.now = kStartMs + 10'000;
    rig.Click(rig.dialog->PlayButton());
    QVERIFY(rig.dialog->IsPlaying());
    QCOMPARE(rig.Buttons(), kRunning);
    QCOMPARE(rig.out->bytesWritten, size_t(33075));
    rig.now = kStartMs + 11'600;
    QCOMPARE(rig.Status(), QStringLiteral("再生中  1ch 11KHz 8bit Mono 00:00:02/00:00:03"));
    rig.Grab("playing");
    // With no block handed back, running the event loop must not end the playback.
    QCoreApplication::processEvents();
    QVERIFY(rig.dialog->IsPlaying());
    rig.out->DeliverAll();
    QTRY_VERIFY(!rig.dialog->IsPlaying());
    QCOMPARE(rig.Buttons(), kIdleWithSamples);
    QCOMPARE(rig.Status(), QStringLiteral("停止中  1ch 11KHz 8bit Mono 00:00:00/00:00:03"));

    // Stop ends a playback at once.
    rig.Click(rig.dialog->PlayButton());
    QVERIFY(rig.dialog->IsPlaying());
    rig.Click(rig.dialog->StopButton());
    QVERIFY(!rig.dialog->IsPlaying());
    QCOMPARE(rig.Buttons(), kIdleWithSamples);
    QVERIFY(!rig.player.IsOpen());
    QVERIFY(rig.dialog->isVisible());
}

void RecDlogTest::RecordingStopsItselfAfter601Seconds() {
    Rig rig;
    rig.Record(110);
    rig.now = kStartMs + 600'000;
    QCOMPARE(rig.Status(), QStringLiteral("録音中  1ch 11KHz 8bit Mono 00:10:00/00:10:00"));
    QVERIFY(rig.dialog->IsRecording());
    rig.now = kStartMs + 601'000;
    rig.dialog->OnTimer();
    QVERIFY(!rig.dialog->IsRecording());
    // The limit acts like the Stop button: the dialog stays open and the 110 samples are kept.
    QVERIFY(rig.dialog->isVisible());
    QCOMPARE(rig.dialog->Recording().GetSampleCount(), 110);
    QCOMPARE(rig.Buttons(), kIdleWithSamples);
    QVERIFY(ExpFiles().isEmpty());
}

// The caller sound may change only with result 1; with 2 it must stay equal, byte for byte, to the
// copy taken at the start.
void RecDlogTest::OkAndCancelInEveryState() {
    struct Case {
        const char* name;
        int recorded;         // bytes recorded before; -1 none
        const char* running;  // "record", "record nothing", "play" or ""
        const char* command;  // "ok" (the key), "cancel" (the button) or "close" (the window)
        // 1 when a recording was kept, 2 when not, which covers OK with no samples.
        int result;
    };
    const Case cases[] = {
        {"OK while recording", -1, "record", "ok", 1},
        {"OK while playing", 500, "play", "ok", 1},
        {"OK when idle", 500, "", "ok", 1},
        {"OK without samples", -1, "", "ok", 2},
        {"OK while a recording captures nothing", 500, "record nothing", "ok", 2},
        {"Cancel while recording", -1, "record", "cancel", 2},
        {"Cancel while playing", 500, "play", "cancel", 2},
        {"Cancel without samples", -1, "", "cancel", 2},
        {"closing the window while recording", -1, "record", "close", 2},
    };
    for (const Case& c : cases) {
        kvtest::MessageRecorder messages;  // a recording that captured nothing says so
        Rig rig;
        const std::vector<uint8_t> before = rig.caller.ToWavBytes();
        if (c.recorded >= 0) {
            rig.Record(size_t(c.recorded));
            rig.Click(rig.dialog->StopButton());
        } else {
            QVERIFY2(!rig.dialog->OkButton()->isEnabled(), c.name);
        }
        if (std::string(c.running) == "record") {
            rig.Record(700);
        } else if (std::string(c.running) == "record nothing") {
            // No bytes follow, and the 500 recorded before do not count: the new recording
            // replaces them, so OK ends with 2.
            rig.Click(rig.dialog->RecordButton());
        } else if (std::string(c.running) == "play") {
            rig.Click(rig.dialog->PlayButton());
            QVERIFY2(rig.dialog->IsPlaying(), c.name);
        }
        if (std::string(c.command) == "ok") {
            // The key goes to the dialog, not to the OK button, so OK is tried even where that
            // button is disabled.
            QTest::keyClick(rig.dialog.get(), Qt::Key_Return);
        } else if (std::string(c.command) == "cancel") {
            rig.Click(rig.dialog->CancelButton());
        } else {
            rig.dialog->close();
        }
        QVERIFY2(!rig.dialog->isVisible(), c.name);
        QCOMPARE(rig.dialog->result(), c.result);
        QVERIFY2(!rig.in->started, c.name);
        QVERIFY2(!rig.player.IsOpen(), c.name);
        if (c.result == 1) {
            // A recording still running gives its 700 bytes, since OK stops it first; the playing
            // and idle cases keep the 500 from before.
            const int expected = std::string(c.running) == "record" ? 700 : c.recorded;
            QCOMPARE(rig.caller.GetSampleCount(), expected);
            QCOMPARE(rig.caller.Format(), kv::WaveFormat{});
            QCOMPARE(rig.caller.ToWavBytes(), rig.dialog->Recording().ToWavBytes());
        } else {
            QVERIFY2(rig.caller.ToWavBytes() == before, c.name);
        }
        QVERIFY2(ExpFiles().isEmpty(), c.name);
    }
}

// A recording that captured nothing (no input to record from, or one that handed over nothing) says
// so when it stops, and leaves nothing to keep; a cancelled dialog asks nothing.
void RecDlogTest::RecordingThatCapturedNothingSaysSo() {
    const QString nothing = QString::fromStdString(LoadResString(6292));
    const struct {
        const char* name;
        bool startFails;
        const char* command;  // "stop" (the button), "ok" (the key) or "cancel" (the button)
        QStringList messages;
    } cases[] = {
        {"input that cannot start, stopped", true, "stop", {nothing}},
        {"input that hands over nothing, stopped", false, "stop", {nothing}},
        {"input that cannot start, OK", true, "ok", {nothing}},
        {"input that cannot start, cancelled", true, "cancel", {}},
    };
    for (const auto& c : cases) {
        kvtest::MessageRecorder messages;
        Rig rig;
        rig.in->startFails = c.startFails;
        rig.Click(rig.dialog->RecordButton());
        // A failed start is not reported here: the dialog goes into recording, its clock runs, and
        // the message waits until the recording is stopped.
        QVERIFY2(rig.dialog->IsRecording(), c.name);
        QCOMPARE(rig.Buttons(), kRunning);
        rig.now += 3000;
        QCOMPARE(rig.Status(), QStringLiteral("録音中  1ch 11KHz 8bit Mono 00:00:03/00:10:00"));
        if (std::string(c.command) == "stop")
            rig.Click(rig.dialog->StopButton());
        else if (std::string(c.command) == "ok")
            QTest::keyClick(rig.dialog.get(), Qt::Key_Return);
        else
            rig.Click(rig.dialog->CancelButton());
        QVERIFY2(messages.texts == c.messages, qPrintable(QString(c.name) + ": " + messages.texts.join('|')));
        QVERIFY2(!rig.dialog->IsRecording(), c.name);
        QCOMPARE(rig.dialog->Recording().GetSampleCount(), 0);
        if (std::string(c.command) == "stop")
            QCOMPARE(rig.Buttons(), kIdleEmpty);
        QVERIFY2(ExpFiles().isEmpty(), c.name);
    }
}

void RecDlogTest::PlaybackThatCannotStartReturnsToIdle() {
    Rig rig;
    rig.Record(2000);
    rig.Click(rig.dialog->StopButton());
    rig.out->openFails = true;
    rig.Click(rig.dialog->PlayButton());
    QVERIFY(!rig.dialog->IsPlaying());
    QCOMPARE(rig.Buttons(), kIdleWithSamples);
    // 2000 samples at 11025 a second are about 0.18 seconds, so the total reads zero although
    // there is something to play.
    QCOMPARE(rig.Status(), QStringLiteral("停止中  1ch 11KHz 8bit Mono 00:00:00/00:00:00"));
}

void RecDlogTest::NoTemporaryFileReadsAsAFailedReadBack() {
    // A file where the private folder would go: no temporary file name can be made.
    const QByteArray previous = qgetenv("TMPDIR");
    const std::string blocker = OutputDir() + "/not_a_folder";
    std::ofstream(blocker) << "x";
    qputenv("TMPDIR", QByteArray::fromStdString(blocker));
    kvtest::MessageRecorder messages;
    Rig rig;
    rig.Record(3000);
    rig.Click(rig.dialog->StopButton());
    // Put back before the checks: a failing QCOMPARE returns at once and would leave the unusable
    // folder to later tests.
    qputenv("TMPDIR", previous);
    QCOMPARE(messages.texts, QStringList{QString::fromStdString(LoadResString(kv::kIdsWaveUnreadable))});
    QVERIFY(!rig.in->started);
    // The 3000 bytes delivered are lost with the read-back, and the dialog ends up as if nothing
    // had been recorded.
    QCOMPARE(rig.dialog->Recording().GetSampleCount(), 0);
    QCOMPARE(rig.Buttons(), kIdleEmpty);
}

QTEST_MAIN(RecDlogTest)
#include "rec_dlog_test.moc"
