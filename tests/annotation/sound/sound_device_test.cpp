// Sound through a real device: a PulseAudio daemon of the test's own with a sink whose output the
// test reads and a null source. Tones played through the shared player are played by the sink, the
// recording dialog captures from the default source, and the sound editor files what it recorded
// where the user can see it. Without a daemon these tests skip, except under CI, where they fail.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotation/editors/file_ano_editor.h"
#include "annotation/sound/rec_dlog.h"
#include "annotation/sound/wave_player_wnd.h"
#include "pulse_daemon.h"
#include "tests/annotation/document/shell_output.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "ui/owner_draw_button.h"

using kv::CWave;

namespace {

std::string OutputDir() {
    return kvtest::OutputDir("sound_device").string();
}

// The sink's samples from byte `from` on (a sample cut short by the reader is left for later).
std::vector<int16_t> ReadFrom(const std::string& path, std::uintmax_t from) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A stretch of sound between silences in the sink's output.
struct Sound {
    size_t first = 0, last = 0;  // samples above the threshold
    int crossings = 0;           // zero crossings from first to last
    double peak = 0;             // of full scale
    double Seconds() const { return double(last + 1 - first) / PulseDaemon::kSinkRate; }
    double Hertz() const { return crossings / 2.0 / Seconds(); }
};

// The sounds in the samples, each ended by at least 5 ms below a tenth of full scale (a sine
// dips below that only for a moment around its zero crossings); a sound still going at the end
// of the samples is left out.
std::vector<Sound> SoundsIn(const std::vector<int16_t>& samples) {
    constexpr int kThreshold = 3277;
    constexpr size_t kGap = PulseDaemon::kSinkRate / 200;
    std::vector<Sound> sounds;
    std::optional<Sound> open;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int v = samples[i];
        if (std::abs(v) > kThreshold) {
            if (!open) {
                open = Sound{i, i, 0, 0};
            }
            open->last = i;
            open->peak = std::max(open->peak, std::abs(v) / 32768.0);
        } else if (open && i - open->last >= kGap) {
            sounds.push_back(*open);
            open.reset();
        }
        if (open && i > open->first && (samples[i - 1] < 0) != (v < 0)) {
            ++open->crossings;
        }
    }
    return sounds;
}

std::string Describe(const std::vector<Sound>& sounds) {
    std::string text = std::to_string(sounds.size()) + " sounds:";
    for (const Sound& s : sounds) {
        text += " " + std::to_string(s.Seconds()) + " s at " + std::to_string(s.Hertz()) + " Hz, peak " +
                std::to_string(s.peak) + ";";
    }
    return text;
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
    void TonesPlayToTheSink_data();
    void TonesPlayToTheSink();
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

void SoundDeviceTest::TonesPlayToTheSink_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("seconds");
    QTest::newRow("11025 Hz 8-bit") << 11025 << 8 << "0.5";
    QTest::newRow("44100 Hz 16-bit") << 44100 << 16 << "0.5";
    // Shorter than what the server buffers before it starts a stream.
    QTest::newRow("44100 Hz 16-bit, 30 ms") << 44100 << 16 << "0.03";
}

// A tone played through the shared player is played by the server whole, before the player
// reports its end: the sink's output holds all of it before a marker played after that end.
void SoundDeviceTest::TonesPlayToTheSink() {
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(QString, seconds);
    const std::string name = OutputDir() + "/tone_" + std::to_string(rate) + "_" + std::to_string(bits) + "_" +
                             seconds.toStdString();
    const std::string make = "sox -q -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -e " +
                             (bits == 8 ? "unsigned" : "signed") + " -c 1 '" + name +
                             ".wav' synth " + seconds.toStdString() + " sine 1000";
    QCOMPARE(std::system(make.c_str()), 0);
    const std::string marker = OutputDir() + "/marker.wav";
    QCOMPARE(std::system(("sox -q -n -r 44100 -b 16 -c 1 '" + marker + "' synth 0.1 sine 300").c_str()), 0);
    EndFlag listener;
    CWave tone;
    QVERIFY(tone.LoadFile(name + ".wav"));

    const std::string played = pulseDaemon->SinkOutput();
    const auto from = std::filesystem::file_size(played);
    kv::CWavePlayerWnd& player = kv::theWavePlayer();
    QVERIFY(tone.Play(nullptr, &listener));
    QCOMPARE(tone.Player(), static_cast<kv::WavePlayer*>(&player));
    QVERIFY(player.IsOpen());
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends, 1, 60000);
    QVERIFY(!player.IsOpen());
    QCOMPARE(tone.BuffersInFlight(), 0);

    // paplay returns once the server has played the marker; whatever the sink played before it
    // then lies before it in the sink's output.
    QCOMPARE(std::system(("paplay '" + marker + "'").c_str()), 0);
    std::vector<Sound> sounds;
    const auto markerPlayed = [&] {
        sounds = SoundsIn(ReadFrom(played, from));
        return !sounds.empty() && sounds.back().Hertz() < 400;
    };
    QTRY_VERIFY_WITH_TIMEOUT(markerPlayed(), 60000);
    const std::string heard = Describe(sounds);
    QVERIFY2(sounds.size() == 2, heard.c_str());  // the tone, then the marker
    QVERIFY2(std::abs(sounds[0].Hertz() - 1000) < 100, heard.c_str());
    QVERIFY2(std::abs(sounds[0].Seconds() - seconds.toDouble()) < 0.003, heard.c_str());
    QVERIFY2(sounds[0].peak > 0.3, heard.c_str());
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
        QTRY_VERIFY_WITH_TIMEOUT(d->Input().BytesCaptured() > 0, 60000);
        QTest::mouseClick(d->StopButton(), Qt::LeftButton);
        QVERIFY(d->Recording().GetSampleCount() > 0);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    kvtest::MessageRecorder box;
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
