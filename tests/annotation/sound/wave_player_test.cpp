// The player against a fake output device: what is opened, queued and handed back, in which order
// each listener hears the end of its sound, Stop with reports still on their way, pause, a refused
// block and a sound destroyed while it plays; and the asking form of loading a sound file.

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "annotation/sound/wave_load_file.h"
#include "annotation/sound/wave_player_wnd.h"
#include "resources/string_table.h"
#include "tests/support/fake_wave_devices.h"
#include "tests/support/message_recorder.h"
#include "tests/support/output_dir.h"

using kv::CWave;

namespace {

// Sounds queue their blocks on a player over a fake device, and the test acts as the hardware:
// Deliver hands blocks back, but their reports wait in the event loop, so a check on a sound's
// normal end comes after processEvents. Stop, destruction and CopyFrom end sounds at once, without
// it. A sound's own count is BuffersInFlight, the player's total is QueuedCount, and the listeners
// write the ended sounds, in order, into one log.
struct EndLog : kv::CWaveListener {
    explicit EndLog(std::vector<CWave*>& log) : log_(log) {}
    void OnPlayEnd(CWave* wave) override { log_.push_back(wave); }
    std::vector<CWave*>& log_;
};

// Blocks are appended, 100 bytes each and filled with their own index; at 8 bits that is 100
// samples, so 3 blocks make 300. With 0 blocks the sound has a format and nothing to play.
void MakeSound(CWave& wave, int blocks, uint32_t rate = 11025) {
    wave.SetFormat(rate, 8);
    for (int i = 0; i < blocks; ++i) {
        wave.AddBlock(std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
    }
}

// A player with a fake device the test keeps a hand on.
struct Rig {
    Rig() : device(new kvtest::FakeWaveOut), player(std::unique_ptr<kv::WaveOutDevice>(device)) {}
    kvtest::FakeWaveOut* device;
    kv::CWavePlayerWnd player;
    // Tests declare their sounds after the Rig, so sounds still playing are destroyed first and
    // can stop while the player, the listeners and this log exist.
    std::vector<CWave*> ends;
    EndLog listenerA{ends};
    EndLog listenerB{ends};
};

std::string OutputDir() {
    return kvtest::OutputDir("wave_player").string();
}

}  // namespace

class WavePlayerTest : public QObject {
    Q_OBJECT
private slots:
    void PlayThatCannotStartQueuesNothingAndCallsNoListener();
    void SoundsPlayInTurnAndEachListenerHearsItsEndOnce();
    void StopEndsEverySoundOnTheDeviceAndLateReportsChangeNothing();
    void StopOnANeverPlayedSoundTouchesNothing();
    void PauseIsDeviceWide();
    void RefusedBlockEndsTheQueueButEarlierBlocksPlay();
    void DestroyingAPlayingSoundStopsIt();
    void CopyFromAPlayingSoundStopsItFirst();
    void SharedPlayerIsTheDefault();
    void AskingLoadReportsOnlyUnreadableFiles();
};

void WavePlayerTest::PlayThatCannotStartQueuesNothingAndCallsNoListener() {
    struct Case {
        const char* name;
        int blocks;
        bool openFails;
        uint32_t refusedRate;
    };
    const Case cases[] = {
        {"no blocks", 0, false, 0},
        {"open fails", 2, false, 0},
        {"format refused", 2, false, 11025},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.device->openFails = std::string(c.name) == "open fails";
        rig.device->refusedRate = c.refusedRate;
        CWave wave;
        MakeSound(wave, c.blocks);
        QVERIFY2(!wave.Play(&rig.player, &rig.listenerA), c.name);
        // opens counts attempts: without blocks the device is not asked, in the other two cases it
        // is tried once and ends up closed.
        QCOMPARE(rig.device->opens, c.blocks == 0 ? 0 : 1);
        QVERIFY2(!rig.device->open && !rig.player.IsOpen(), c.name);
        QVERIFY2(rig.device->written.empty(), c.name);
        QCOMPARE(wave.BuffersInFlight(), 0);
        QCoreApplication::processEvents();
        QVERIFY2(rig.ends.empty(), c.name);
    }

    // On a device already open the format query decides; the sound playing goes on.
    Rig rig;
    CWave a, b;
    MakeSound(a, 2);
    MakeSound(b, 2, 22050);
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    rig.device->refusedRate = 22050;
    QVERIFY(!b.Play(&rig.player, &rig.listenerB));
    QCOMPARE(b.BuffersInFlight(), 0);
    QCOMPARE(rig.device->written.size(), size_t(2));
    QCOMPARE(rig.device->opens, 1);
    rig.device->DeliverAll();
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends, std::vector<CWave*>{&a});
}

void WavePlayerTest::SoundsPlayInTurnAndEachListenerHearsItsEndOnce() {
    Rig rig;
    CWave a, b;
    MakeSound(a, 3);
    MakeSound(b, 2, 22050);
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    QVERIFY(b.Play(&rig.player, &rig.listenerB));
    // B joins the queue of the open device and plays in A's format.
    QCOMPARE(rig.device->opens, 1);
    QCOMPARE(rig.device->openFormat.samplesPerSec, 11025u);
    QCOMPARE(rig.player.QueuedCount(), 5);
    QCOMPARE(a.BuffersInFlight(), 3);
    QCOMPARE(b.BuffersInFlight(), 2);

    rig.device->Deliver(2);
    QCoreApplication::processEvents();
    QVERIFY(rig.ends.empty());
    QCOMPARE(a.BuffersInFlight(), 1);
    rig.device->Deliver(1);
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends, std::vector<CWave*>{&a});
    // A has ended, but B's two blocks keep the device open; it closes with the last block of the
    // queue.
    QVERIFY(rig.player.IsOpen());
    rig.device->Deliver(2);
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends, (std::vector<CWave*>{&a, &b}));
    QCOMPARE(b.BuffersInFlight(), 0);
    QVERIFY(!rig.player.IsOpen());
    QVERIFY(!rig.device->open);
    QCOMPARE(rig.player.QueuedCount(), 0);

    // The next sound opens the device again.
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    QCOMPARE(rig.device->opens, 2);
}

void WavePlayerTest::StopEndsEverySoundOnTheDeviceAndLateReportsChangeNothing() {
    Rig rig;
    CWave a, b;
    MakeSound(a, 3);
    MakeSound(b, 2);
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    QVERIFY(b.Play(&rig.player, &rig.listenerB));
    // One block played and its report already waits in the event loop.
    rig.device->Deliver(1);
    // Stopping B resets the whole device, so A ends with it. Both listeners are called inside
    // Stop, in queue order, with no turn of the event loop.
    b.Stop();
    QCOMPARE(rig.ends, (std::vector<CWave*>{&a, &b}));
    QCOMPARE(a.BuffersInFlight(), 0);
    QCOMPARE(b.BuffersInFlight(), 0);
    QVERIFY(!rig.player.IsOpen());
    QVERIFY(!rig.device->open);
    QCOMPARE(rig.player.QueuedCount(), 0);

    rig.device->DeliverAll();
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends.size(), size_t(2));
    QCOMPARE(a.BuffersInFlight(), 0);
    QCOMPARE(rig.player.QueuedCount(), 0);

    // Stale reports do not touch a sound queued after the stop either.
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    // Rewinds the fake's count so that Deliver(5) reports the first five blocks again, the 3 + 2
    // from before the stop. A's three new blocks come after them and must stay in flight.
    rig.device->delivered = 0;
    rig.device->Deliver(5);
    QCoreApplication::processEvents();
    QCOMPARE(a.BuffersInFlight(), 3);
    QCOMPARE(rig.ends.size(), size_t(2));
    rig.device->DeliverAll();
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends.size(), size_t(3));
    QVERIFY(!rig.player.IsOpen());
}

void WavePlayerTest::StopOnANeverPlayedSoundTouchesNothing() {
    Rig rig;
    CWave a, never;
    MakeSound(a, 2);
    MakeSound(never, 2);
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    // This sound has no player, so the three calls have nowhere to go; a Stop that reached the
    // device would have ended A as well.
    never.Stop();
    never.Close();
    never.TogglePause();
    QCOMPARE(rig.device->resets, 0);
    QVERIFY(!rig.device->paused);
    QCOMPARE(a.BuffersInFlight(), 2);
    QVERIFY(rig.ends.empty());
}

// Each sound keeps its own pause flag while the device has one state for all, so a toggle goes by
// the flag of the sound it is called on.
void WavePlayerTest::PauseIsDeviceWide() {
    Rig rig;
    CWave a, b;
    MakeSound(a, 1);
    MakeSound(b, 1);
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    QVERIFY(b.Play(&rig.player, &rig.listenerB));
    a.TogglePause();
    QVERIFY(rig.device->paused);
    QVERIFY(a.IsPaused());
    // B's own flag is clear, so its toggle pauses again, and a second toggle of A restarts.
    b.TogglePause();
    QVERIFY(rig.device->paused);
    a.TogglePause();
    QVERIFY(!rig.device->paused);
    QVERIFY(!a.IsPaused());
    QCOMPARE(a.BuffersInFlight(), 1);
    QCOMPARE(b.BuffersInFlight(), 1);
}

void WavePlayerTest::RefusedBlockEndsTheQueueButEarlierBlocksPlay() {
    Rig rig;
    CWave a;
    MakeSound(a, 4);
    // Write numbers start at 0: blocks 0 and 1 are taken, block 2 is refused and nothing after it
    // is queued. Play returns false, yet the two queued blocks play and the listener hears an end,
    // so false does not mean silence.
    rig.device->failWriteAt = 2;
    QVERIFY(!a.Play(&rig.player, &rig.listenerA));
    QCOMPARE(rig.device->written.size(), size_t(2));
    QCOMPARE(a.BuffersInFlight(), 2);
    QVERIFY(rig.player.IsOpen());
    rig.device->DeliverAll();
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends, std::vector<CWave*>{&a});
    QVERIFY(!rig.player.IsOpen());

    // Refused from the first block: nothing is queued and the device does not stay open.
    rig.device->failWriteAt = rig.device->writes;
    QVERIFY(!a.Play(&rig.player, &rig.listenerA));
    QCOMPARE(a.BuffersInFlight(), 0);
    QVERIFY(!rig.player.IsOpen());
    QVERIFY(!rig.device->open);
}

void WavePlayerTest::DestroyingAPlayingSoundStopsIt() {
    Rig rig;
    CWave b;
    MakeSound(b, 2);
    {
        CWave a;
        MakeSound(a, 2);
        // A has no listener, so its end by destruction is told to no one; B's listener still hears
        // B's end, since stopping A resets the device for both.
        QVERIFY(a.Play(&rig.player, nullptr));
        QVERIFY(b.Play(&rig.player, &rig.listenerB));
    }
    QCOMPARE(rig.ends, std::vector<CWave*>{&b});
    QVERIFY(!rig.player.IsOpen());
    // These reports are for blocks of a sound that no longer exists, and they must change nothing.
    rig.device->DeliverAll();
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends.size(), size_t(1));

    // A player going away first leaves its sounds stopped and without a player.
    CWave c;
    MakeSound(c, 1);
    {
        kv::CWavePlayerWnd own(std::make_unique<kvtest::FakeWaveOut>());
        // The player is destroyed at the closing brace while the sound is queued on it. It must
        // clear the sound's player pointer, or the later Stop would reach a player that is gone.
        QVERIFY(c.Play(&own, &rig.listenerA));
    }
    QCOMPARE(c.BuffersInFlight(), 0);
    QVERIFY(!c.Player());
    c.Stop();
}

void WavePlayerTest::CopyFromAPlayingSoundStopsItFirst() {
    Rig rig;
    CWave a, source;
    MakeSound(a, 2);
    MakeSound(source, 1);
    QVERIFY(a.Play(&rig.player, &rig.listenerA));
    // CopyFrom stops the sound before it replaces the blocks the device still holds; A's listener
    // is told first, then player and listener are cleared.
    a.CopyFrom(source);
    QCOMPARE(rig.ends, std::vector<CWave*>{&a});
    QCOMPARE(a.BuffersInFlight(), 0);
    QVERIFY(!a.Player() && !a.Listener());
    // 100 is the source's one block; A had 200.
    QCOMPARE(a.GetSampleCount(), 100);
    rig.device->DeliverAll();
    QCoreApplication::processEvents();
    QCOMPARE(rig.ends.size(), size_t(1));
}

void WavePlayerTest::SharedPlayerIsTheDefault() {
    // Made on first use; it opens nothing until a sound is queued.
    kv::CWavePlayerWnd& shared = kv::theWavePlayer();
    QCOMPARE(&shared, &kv::theWavePlayer());
    QCOMPARE(kv::WavePlayer::Shared(), static_cast<kv::WavePlayer*>(&shared));
    QVERIFY(!shared.IsOpen());
    CWave empty;
    // A sound without blocks is refused before the device is opened, so no real device is needed
    // here; the shared player is still set on it.
    QVERIFY(!empty.Play());
    QCOMPARE(empty.Player(), static_cast<kv::WavePlayer*>(&shared));
}

void WavePlayerTest::AskingLoadReportsOnlyUnreadableFiles() {
    const std::string text = OutputDir() + "/notes.txt";
    std::ofstream(text) << "not a sound\n";
    const std::string wav = OutputDir() + "/ok.WAV";
    CWave source;
    MakeSound(source, 1);
    QVERIFY(source.SaveFile(wav));
    const QString unreadable = QString::fromStdString(LoadResString(kv::kIdsWaveUnreadable));
    QVERIFY(!unreadable.isEmpty());

    struct Case {
        std::string path;
        bool loads;
        QStringList messages;
    };
    // A missing file fails in silence; the message is for a file that is there but cannot be read
    // as a sound.
    const Case cases[] = {
        {text, false, {unreadable}},
        {OutputDir() + "/missing.wav", false, {}},
        {wav, true, {}},
    };
    for (const Case& c : cases) {
        kvtest::MessageRecorder messages;
        CWave wave;
        // Starts with 200 samples, so the count below tells a failed load, which leaves 0, from
        // one that kept the old sound; a good load gives the file's 100.
        MakeSound(wave, 2);
        QCOMPARE(kv::LoadWaveFile(wave, QString::fromStdString(c.path)), c.loads);
        QCOMPARE(messages.texts, c.messages);
        QCOMPARE(wave.GetSampleCount(), c.loads ? 100 : 0);
    }
}

QTEST_MAIN(WavePlayerTest)
#include "wave_player_test.moc"
