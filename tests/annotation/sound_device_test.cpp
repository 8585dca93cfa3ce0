// Sound through a real device: a PulseAudio daemon of the test's own with a null sink and a null
// source. Tones played through the shared player reach the sink (its monitor, recorded by
// parecord, holds them), and the recording dialog captures from the default source. Without a
// daemon these tests skip, except under CI, where they fail.

#include <QApplication>
#include <QTest>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "annotation/rec_dlog.h"
#include "annotation/wave_player_wnd.h"
#include "pulse_daemon.h"
#include "ui/owner_draw_button.h"

using kv::CWave;

namespace {

// The folder is created on each call, which does nothing when it already exists, so callers can
// write into the returned path at once.
std::string OutputDir() {
    const std::string dir = std::string(KAVERO_TEST_OUTPUT_DIR) + "/sound_device";
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs the command through the shell and returns what it wrote to standard output. A pipe that
// cannot be opened and a command that prints nothing both give an empty string, and the exit
// status is dropped.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) {
            out += buffer;
        }
        pclose(pipe);
    }
    // Without the trailing newline, soxi's "11025\n" compares equal to "11025".
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// The name goes into the pattern unescaped, so callers may pass regex syntax for variable spacing.
// "Maximum amplitude:     0.500" gives 0.5; a missing name gives -1, which fails both thresholds
// of the tone test.
double StatValue(const std::string& stat, const std::string& name) {
    std::smatch m;
    if (std::regex_search(stat, m, std::regex(name + R"(:\s*(-?[0-9.]+))"))) {
        return std::stod(m[1]);
    }
    return -1;
}

struct EndFlag : kv::CWaveListener {
    void OnPlayEnd(CWave*) override { ++ends; }
    int ends = 0;
};

// Set by main only when the daemon started, and not owned here. While it is null, daemonError is
// the reason init() reports.
PulseDaemon* pulseDaemon = nullptr;
std::string daemonError;

}  // namespace

class SoundDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void TonesPlayToTheNullSink_data();
    void TonesPlayToTheNullSink();
    void RecordingDialogCapturesFromTheDefaultSource();
};

// QtTest calls this before each test function and each data row; a failure or skip here keeps the
// test body from running.
void SoundDeviceTest::init() {
    if (!pulseDaemon) {
        if (qEnvironmentVariable("CI") == QLatin1String("true")) {
            QFAIL(("no sound device: " + daemonError).c_str());
        }
        QSKIP(("no sound device: " + daemonError).c_str());
    }
}

void SoundDeviceTest::TonesPlayToTheNullSink_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::newRow("11025 Hz 8-bit") << 11025 << 8;
    QTest::newRow("44100 Hz 16-bit") << 44100 << 16;
}

void SoundDeviceTest::TonesPlayToTheNullSink() {
    QFETCH(int, rate);
    QFETCH(int, bits);
    const std::string name = OutputDir() + "/tone_" + std::to_string(rate) + "_" + std::to_string(bits);
    // WAV holds 8-bit samples unsigned and 16-bit samples signed, so the encoding follows the
    // row's bit depth.
    const std::string make = "sox -q -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -e " +
                             (bits == 8 ? "unsigned" : "signed") + " -c 1 '" + name +
                             ".wav' synth 0.5 sine 1000";
    QCOMPARE(std::system(make.c_str()), 0);
    // Declared before the tone, so it is destroyed after it, even when a failed check returns
    // early.
    EndFlag listener;
    CWave tone;
    QVERIFY(tone.LoadFile(name + ".wav"));

    // The monitor of the sink is recorded from before the tone starts.
    const std::string captured = name + "_monitor.wav";
    // A capture left by an earlier run must not be measured as this one's.
    std::filesystem::remove(captured);
    const pid_t recorder = PulseDaemon::Spawn(
        {"parecord", std::string("--device=") + PulseDaemon::kSink + ".monitor", "--rate=44100",
         "--latency-msec=20", "--channels=1", "--format=s16le", "--file-format=wav", captured},
        name + "_parecord.log");
    QVERIFY(recorder > 0);
    // A listed source output means the recorder's stream is connected. Playing earlier could lose
    // the start of the tone.
    QTRY_VERIFY_WITH_TIMEOUT(!Shell("pactl list short source-outputs").empty(), 60000);

    kv::CWavePlayerWnd& player = kv::theWavePlayer();
    QVERIFY(tone.Play(nullptr, &listener));
    QCOMPARE(tone.Player(), static_cast<kv::WavePlayer*>(&player));
    QVERIFY(player.IsOpen());
    // The wait keeps the event loop running while the tone plays.
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends, 1, 60000);
    QVERIFY(!player.IsOpen());
    QCOMPARE(tone.BuffersInFlight(), 0);

    // SIGINT lets parecord finish its WAV file, and waiting for its exit keeps sox from reading a
    // file still being written.
    kill(recorder, SIGINT);
    int status = 0;
    QCOMPARE(waitpid(recorder, &status, 0), recorder);
    // The silence around the tone would dilute the frequency estimate.
    const std::string trimmed = name + "_trimmed.wav";
    // The silence effect trims only the front, so the sound is reversed to trim its end the same
    // way, then turned back.
    QCOMPARE(std::system(("sox '" + captured + "' '" + trimmed +
                          "' silence 1 0.005 1% reverse silence 1 0.005 1% reverse")
                             .c_str()),
             0);
    // sox prints its statistics to standard error, while Shell() reads standard output only.
    const std::string stat = Shell("sox '" + trimmed + "' -n stat 2>&1");
    const double frequency = StatValue(stat, "Rough\\s+frequency");
    const double amplitude = StatValue(stat, "Maximum amplitude");
    // The estimate is rough, so 10% either side of the 1000 Hz tone is accepted.
    QVERIFY2(frequency > 900 && frequency < 1100, stat.c_str());
    QVERIFY2(amplitude > 0.3, stat.c_str());
}

void SoundDeviceTest::RecordingDialogCapturesFromTheDefaultSource() {
    std::unique_ptr<kv::WaveInDevice> input = kv::CreateDefaultWaveIn();
    // Ownership moves into the dialog below; this pointer stays behind to watch the captured byte
    // count.
    kv::WaveInDevice* device = input.get();
    CWave caller;
    CRecDlog dialog(nullptr, &caller, std::move(input));
    dialog.show();
    QTest::mouseClick(dialog.RecordButton(), Qt::LeftButton);
    QVERIFY(dialog.IsRecording());
    // Stopping before any data arrived could leave an empty recording.
    QTRY_VERIFY_WITH_TIMEOUT(device->BytesCaptured() > 0, 60000);
    QTest::mouseClick(dialog.StopButton(), Qt::LeftButton);
    QVERIFY(!dialog.IsRecording());
    QVERIFY(dialog.Recording().GetSampleCount() > 0);
    QVERIFY(dialog.OkButton()->isEnabled());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), 1);

    const std::string path = OutputDir() + "/recorded.wav";
    // Saving from the caller's wave, not the dialog's, shows that OK handed the recording over.
    QVERIFY(caller.SaveFile(path));
    QCOMPARE(Shell("soxi -r '" + path + "'"), std::string("11025"));
    QCOMPARE(Shell("soxi -c '" + path + "'"), std::string("1"));
    QCOMPARE(Shell("soxi -b '" + path + "'"), std::string("8"));
    QVERIFY(std::stod(Shell("soxi -D '" + path + "'")) > 0);
}

int main(int argc, char** argv) {
    // The daemon and its environment come first: the application's sound devices connect at first use.
    PulseDaemon pulse;
    // A failed start does not end the program: the tests still run, and init() skips or fails
    // them.
    if (pulse.Start(&daemonError)) {
        pulseDaemon = &pulse;
    }
    QApplication app(argc, argv);
    SoundDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sound_device_test.moc"
