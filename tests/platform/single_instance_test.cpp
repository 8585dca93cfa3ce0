/*
 * Checks how one running instance is chosen by a lock and how later ones hand their command to it
 * over a local socket. Several SingleInstance objects with the same name and folder play the
 * different programs. The running side calls TryAcquire and then Listen; the other side calls
 * Connect and then Send, which returns the number given back by the listener's handler, or -1 on
 * failure. The listener works from the Qt event loop, so a client runs in its own thread or
 * process while the test keeps that loop turning.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/core_app.h"

using kv::InstanceMessage;
using kv::SingleInstance;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The event loop needs an application object, so it must exist before a test listens or
        // spins.
        kvtest::CoreApp();
        ASSERT_TRUE(dir_.isValid());
    }
    // Runs the event loop until `done` turns true (or two minutes pass, which only a hang takes).
    static void SpinUntil(const std::atomic<bool>& done) {
        // Each processEvents call is limited to 20 ms, so the flag and the clock are looked at
        // again between rounds. This must run on the thread that called Listen, or the client's
        // messages would not be handled.
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A new folder for each test keeps locks and sockets of different tests apart. It is removed
    // with the fixture, after the objects in the test body are gone.
    QTemporaryDir dir_;
};

TEST_F(SingleInstanceTest, LockIsExclusiveAndWaitsTheGivenTime) {
    SingleInstance first("Velmora.KN", dir_.path());
    SingleInstance second("Velmora.KN", dir_.path());
    ASSERT_TRUE(first.TryAcquire(200));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(second.TryAcquire(200));
    // Ten milliseconds less than asked for, to allow for rounding in the two clocks.
    EXPECT_GE(t.elapsed(), 190);
    EXPECT_LT(t.elapsed(), 10000);  // bounded, with room for a busy machine
    EXPECT_FALSE(second.IsHeld());
    // A second instance never gets to listen.
    EXPECT_FALSE(second.Listen([](const InstanceMessage&) { return 0; }));
    first.Release();
    EXPECT_TRUE(second.TryAcquire(200));
}

TEST_F(SingleInstanceTest, HandOverIsAnsweredInOrder) {
    SingleInstance running("Velmora.KN", dir_.path());
    ASSERT_TRUE(running.TryAcquire(200));
    std::vector<InstanceMessage> received;
    // The handler's result travels back as the result of Send, so 349 must give 7 and the activate
    // command 1.
    ASSERT_TRUE(running.Listen([&](const InstanceMessage& m) {
        received.push_back(m);
        return m.command == 349 ? 7 : 1;
    }));

    std::atomic<bool> done{false};
    std::vector<int> answers;
    bool connected = false;
    std::thread second([&] {
        SingleInstance s("Velmora.KN", dir_.path());
        connected = s.Connect();
        if (connected) {
            answers.push_back(s.Send({kv::kActivateInstanceCommand, {}}));
            // Blanks, a line feed and non-ASCII letters must arrive whole, so a message cannot end
            // at a line end.
            answers.push_back(s.Send({349, QString::fromUtf8("/写真/a b\n.pvn")}));
        }
        // Set on a failed Connect too, otherwise the main thread would spin until its time limit.
        done = true;
    });
    SpinUntil(done);
    // answers and connected are plain variables written by the other thread; after the join they
    // can be read.
    second.join();
    ASSERT_TRUE(connected);
    EXPECT_EQ(answers, (std::vector<int>{1, 7}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].command, 0);
    EXPECT_EQ(received[1].command, 349);
    EXPECT_EQ(received[1].text, QString::fromUtf8("/写真/a b\n.pvn"));
}

TEST_F(SingleInstanceTest, NoListenerMeansNoHandOver) {
    SingleInstance running("Velmora.KN", dir_.path());
    ASSERT_TRUE(running.TryAcquire(200));  // holds the lock but does not listen
    SingleInstance second("Velmora.KN", dir_.path());
    EXPECT_FALSE(second.Connect(200));
    // With no connection, Send reports -1 at once instead of a handler's answer.
    EXPECT_EQ(second.Send({349, "x"}), -1);
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplacedOnlyByTheLockHolder) {
    SingleInstance holder("Velmora.KN", dir_.path());
    // A plain file plays the socket left by a crashed program. Binding to a path that exists
    // fails, so the listener has to remove it first, and only the lock shows that nobody is using
    // it.
    QFile stale(holder.SocketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance other("Velmora.KN", dir_.path());
    ASSERT_TRUE(other.TryAcquire(0));
    SingleInstance loser("Velmora.KN", dir_.path());
    EXPECT_FALSE(loser.Listen([](const InstanceMessage&) { return 0; }));
    EXPECT_TRUE(QFile::exists(holder.SocketPath()));
    EXPECT_TRUE(other.Listen([](const InstanceMessage&) { return 0; }));
    EXPECT_TRUE(other.IsListening());
    // Release also takes the socket file away, so the next start finds nothing stale.
    other.Release();
    EXPECT_FALSE(QFile::exists(other.SocketPath()));
}

TEST_F(SingleInstanceTest, OversizedMessageDropsTheConnection) {
    SingleInstance running("Velmora.KN", dir_.path());
    ASSERT_TRUE(running.TryAcquire(0));
    int calls = 0;
    ASSERT_TRUE(running.Listen([&](const InstanceMessage&) { return ++calls; }));
    std::atomic<bool> done{false};
    // Starts at 0, not -1, so a failed Connect, which leaves it unchanged, is not mistaken for a
    // refused message.
    int answer = 0;
    std::thread second([&] {
        SingleInstance s("Velmora.KN", dir_.path());
        // Each 'a' takes one byte in UTF-8, so this text is exactly one byte over the limit.
        if (s.Connect())
            answer = s.Send({349, QString(SingleInstance::kMaxTextBytes + 1, QLatin1Char('a'))});
        done = true;
    });
    SpinUntil(done);
    second.join();
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(calls, 0);
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsRefused) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A value other than the expected one, so PeerUid has to fill it in. Both ends of the pair
    // belong to this process, which makes its own user the peer.
    uid_t uid = 12345;
    EXPECT_TRUE(SingleInstance::PeerUid(pair[0], &uid));
    EXPECT_EQ(uid, ::geteuid());
    EXPECT_TRUE(SingleInstance::IsPeerTrusted(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a socket of another user needs root to make";
    SingleInstance running("Velmora.KN", dir_.path());
    ASSERT_TRUE(running.TryAcquire(0));
    int calls = 0;
    ASSERT_TRUE(running.Listen([&](const InstanceMessage&) { return ++calls; }));
    // The runtime folder of the test is private; let the other user reach the socket itself.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ExeOther);
    QFile::setPermissions(running.SocketPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadOther | QFileDevice::WriteOther);
    const QByteArray path = QFile::encodeName(running.SocketPath());
    // The child leaves through _exit on every path, so it does not run destructors that would
    // delete the parent's folder and socket. Its exit code names the step: 2 for changing user, 3
    // for connect, 4 for write, 5 for an answer that should not have come.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // At most size - 1 bytes are copied into a zeroed address, so the path stays
        // zero-terminated.
        std::memcpy(addr.sun_path, path.constData(),
                    std::min<size_t>(path.size(), sizeof(addr.sun_path) - 1));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            ::_exit(3);
        // Four bytes of command, lowest first (0x015D is 349), four bytes of text length, then the
        // text. SIGPIPE is ignored below so that a closed connection shows as EPIPE instead of
        // killing the child.
        const char frame[] = {0x5d, 0x01, 0, 0, 1, 0, 0, 0, 'x'};  // command 349, text "x"
        ::signal(SIGPIPE, SIG_IGN);
        // The running instance may hang up before the frame is even written.
        if (::write(fd, frame, sizeof(frame)) != static_cast<ssize_t>(sizeof(frame)))
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
        char answer[4];
        // The running instance hangs up without answering.
        ::_exit(::read(fd, answer, sizeof(answer)) <= 0 ? 0 : 5);  // hung up (EOF or reset), no answer
    }
    ASSERT_GT(child, 0);
    int status = 0;
    QElapsedTimer t;
    t.start();
    // A blocking wait would hang both sides: the child waits for the listener, which needs this
    // thread's event loop to hang up.
    while (::waitpid(child, &status, WNOHANG) == 0 && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
