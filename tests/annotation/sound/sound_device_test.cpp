// Sound through a real device: a PulseAudio daemon of the test's own with a null sink and a null
// source. Tones played through the shared player reach the sink (its monitor, recorded by
// parecord, holds them), the recording dialog captures from the default source, and the sound
// editor files what it recorded where the user can see it. Without a daemon these tests skip,
// except under CI, where they fail.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "annotation/editors/file_ano_editor.h"
#include "annotation/sound/rec_dlog.h"
#include "annotation/sound/wave_player_wnd.h"
#include "pulse_daemon.h"
#include "tests/annotation/document/shell_output.h"
#include "tests/modal_driver.h"
#include "tests/ui/message_recorder.h"
#include "ui/owner_draw_button.h"

using kv::CWave;

namespace {

std::string OutputDir() {
    const std::string dir = std::string(KAVERO_TEST_OUTPUT_DIR) + "/sound_device";
    std::filesystem::create_directories(dir);
    return dir;
}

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
    void EditorRecordingLandsInAVisibleFolder_data();
    void EditorRecordingLandsInAVisibleFolder();
};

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
    QTest::addColumn<QString>("seconds");
    QTest::newRow("11025 Hz 8-bit") << 11025 << 8 << "0.5";
    QTest::newRow("44100 Hz 16-bit") << 44100 << 16 << "0.5";
    // Shorter than what the server buffers before it starts a stream.
    QTest::newRow("44100 Hz 16-bit, 30 ms") << 44100 << 16 << "0.03";
}

void SoundDeviceTest::TonesPlayToTheNullSink() {
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(QString, seconds);
    const std::string name = OutputDir() + "/tone_" + std::to_string(rate) + "_" + std::to_string(bits) + "_" +
                             seconds.toStdString();
    const std::string make = "sox -q -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -e " +
                             (bits == 8 ? "unsigned" : "signed") + " -c 1 '" + name +
                             ".wav' synth " + seconds.toStdString() + " sine 1000";
    QCOMPARE(std::system(make.c_str()), 0);
    EndFlag listener;
    CWave tone;
    QVERIFY(tone.LoadFile(name + ".wav"));

    // The monitor of the sink is recorded from before the tone starts.
    const std::string captured = name + "_monitor.wav";
    std::filesystem::remove(captured);
    const pid_t recorder = PulseDaemon::Spawn(
        {"parecord", std::string("--device=") + PulseDaemon::kSink + ".monitor", "--rate=44100",
         "--latency-msec=20", "--channels=1", "--format=s16le", "--file-format=wav", captured},
        name + "_parecord.log");
    QVERIFY(recorder > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!Shell("pactl list short source-outputs").empty(), 60000);

    kv::CWavePlayerWnd& player = kv::theWavePlayer();
    QVERIFY(tone.Play(nullptr, &listener));
    QCOMPARE(tone.Player(), static_cast<kv::WavePlayer*>(&player));
    QVERIFY(player.IsOpen());
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends, 1, 60000);
    QVERIFY(!player.IsOpen());
    QCOMPARE(tone.BuffersInFlight(), 0);

    kill(recorder, SIGINT);
    int status = 0;
    QCOMPARE(waitpid(recorder, &status, 0), recorder);
    // The silence around the tone would dilute the frequency estimate.
    const std::string trimmed = name + "_trimmed.wav";
    QCOMPARE(std::system(("sox '" + captured + "' '" + trimmed +
                          "' silence 1 0.005 1% reverse silence 1 0.005 1% reverse")
                             .c_str()),
             0);
    const std::string stat = Shell("sox '" + trimmed + "' -n stat 2>&1");
    const double frequency = StatValue(stat, "Rough\\s+frequency");
    const double amplitude = StatValue(stat, "Maximum amplitude");
    QVERIFY2(frequency > 900 && frequency < 1100, stat.c_str());
    QVERIFY2(amplitude > 0.3, stat.c_str());
}

void SoundDeviceTest::RecordingDialogCapturesFromTheDefaultSource() {
    std::unique_ptr<kv::WaveInDevice> input = kv::CreateDefaultWaveIn();
    kv::WaveInDevice* device = input.get();
    CWave caller;
    CRecDlog dialog(nullptr, &caller, std::move(input));
    dialog.show();
    QTest::mouseClick(dialog.RecordButton(), Qt::LeftButton);
    QVERIFY(dialog.IsRecording());
    QTRY_VERIFY_WITH_TIMEOUT(device->BytesCaptured() > 0, 60000);
    QTest::mouseClick(dialog.StopButton(), Qt::LeftButton);
    QVERIFY(!dialog.IsRecording());
    QVERIFY(dialog.Recording().GetSampleCount() > 0);
    QVERIFY(dialog.OkButton()->isEnabled());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), 1);

    const std::string path = OutputDir() + "/recorded.wav";
    QVERIFY(caller.SaveFile(path));
    QCOMPARE(Shell("soxi -r '" + path + "'"), std::string("11025"));
    QCOMPARE(Shell("soxi -c '" + path + "'"), std::string("1"));
    QCOMPARE(Shell("soxi -b '" + path + "'"), std::string("8"));
    QVERIFY(std::stod(Shell("soxi -D '" + path + "'")) > 0);
}

void SoundDeviceTest::EditorRecordingLandsInAVisibleFolder_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("intoShown");
    QTest::newRow("a writable folder") << "writable" << true;
    QTest::newRow("the drive list") << "drives" << false;
    QTest::newRow("a read-only folder") << "readonly" << false;
}

// Record pressed in the sound editor, the dialog recording from the null source: the file lands
// in the shown folder when it can be written, else in the user's music folder, and is selected.
void SoundDeviceTest::EditorRecordingLandsInAVisibleFolder() {
    QFETCH(QString, shown);
    QFETCH(bool, intoShown);
    const QString base = QString::fromStdString(OutputDir()) + "/editor_" + shown;
    QDir(base).removeRecursively();
    const QString folder = base + "/shown", music = base + "/music", config = base + "/config";
    for (const QString& d : {folder, music, config}) {
        QVERIFY(QDir().mkpath(d));
    }
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    {
        QFile dirs(config + "/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(("XDG_MUSIC_DIR=\"" + music + "\"\n").toUtf8());
    }
    kv::CSoundAnoEditor editor;
    editor.ShowFolder(shown == "drives" ? std::string() : folder.toStdString());
    if (shown == "readonly") {
        QVERIFY(::chmod(folder.toUtf8().constData(), 0555) == 0);
    }
    kvtest::WhenModal<CRecDlog>("the recording dialog", [](CRecDlog* d) {
        QTest::mouseClick(d->RecordButton(), Qt::LeftButton);
        QVERIFY(d->IsRecording());
        QTest::qWait(500);
        QTest::mouseClick(d->StopButton(), Qt::LeftButton);
        QVERIFY(d->Recording().GetSampleCount() > 0);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    MessageRecorder box;
    editor.Record();
    ::chmod(folder.toUtf8().constData(), 0755);
    QVERIFY2(box.texts.isEmpty(), qPrintable(box.texts.join('|')));
    const QString target = (intoShown ? folder : music) + "/New.wav";
    QVERIFY(QFile::exists(target));
    QVERIFY(!QFile::exists((intoShown ? music : folder) + "/New.wav"));
    QCOMPARE(QString::fromStdString(editor.List()->GetSelectedFile()), target);
    QCOMPARE(Shell("soxi -r '" + target.toStdString() + "'"), std::string("11025"));
    QVERIFY(std::stod(Shell("soxi -D '" + target.toStdString() + "'")) > 0);
}

int main(int argc, char** argv) {
    // The daemon and its environment come first: the application's sound devices connect at first use.
    PulseDaemon pulse;
    if (pulse.Start(&daemonError)) {
        pulseDaemon = &pulse;
    }
    QApplication app(argc, argv);
    SoundDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sound_device_test.moc"
