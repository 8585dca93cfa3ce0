// The hand-over between two starts: a later start is answered from the moment the lock is held,
// its request is kept until the program serves, opened only after the answer, one at a time.

#include "base/instance_hand_over.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/single_instance.h"
#include "tests/support/core_app.h"
#include "tests/support/eventually.h"
#include "tests/support/private_user_dirs.h"

using kv::InstanceHandOver;

namespace {

constexpr char kName[] = "Velmora.KN";

// A later start of the program, on a thread as a second process would run it.
class LaterStart {
public:
    LaterStart(const QString& folder, const QString& path, int connectMs = InstanceHandOver::kConnectMs)
        : thread_([this, folder, path, connectMs] {
              InstanceHandOver start(QString::fromLatin1(kName), folder);
              handedOver_ = start.HandOver(path, connectMs);
              done_ = true;
          }) {}
    ~LaterStart() { thread_.join(); }
    bool Done() const { return done_; }
    // Whether the running instance answered (only once Done()).
    bool HandedOver() const { return handedOver_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> handedOver_{false};
    std::thread thread_;
};

class InstanceHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::CoreApp();
        ASSERT_TRUE(dir_.isValid());
        // "ExOpenFile" goes into the test's own settings.
        ASSERT_TRUE(kvtest::UsePrivateUserDirs(dir_.path()));
        folder_ = dir_.filePath("runtime");
    }
    // Runs this thread's event loop, as the running program does, until `pred` holds.
    template <class Pred>
    static bool SpinUntil(Pred pred) {
        const QDeadlineTimer deadline(120000);  // only a hang reaches it
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QTemporaryDir dir_;
    QString folder_;
};

TEST_F(InstanceHandOverTest, LaterStartIsAnsweredAndKeptUntilTheProgramServes) {
    InstanceHandOver running(QString::fromLatin1(kName), folder_);
    ASSERT_TRUE(running.TakeLock(200));
    {
        // The running program is still starting: its thread runs no event loop at all.
        LaterStart later(folder_, QStringLiteral("/docs/second.pvn"));
        ASSERT_TRUE(kvtest::Eventually([&] { return later.Done(); }));
        EXPECT_TRUE(later.HandedOver());
    }
    EXPECT_EQ(running.KeptCount(), 2);  // the activation and the path

    int activations = 0;
    std::vector<QString> opened;
    running.Serve([&] { ++activations; },
                  [&](const QString& path) {
                      opened.push_back(path);
                      return true;
                  });
    EXPECT_TRUE(opened.empty()) << "opened inside Serve, not from the event loop";
    ASSERT_TRUE(SpinUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/docs/second.pvn")});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(running.KeptCount(), 0);
}

TEST_F(InstanceHandOverTest, OpensOnlyAfterTheLaterStartHasItsAnswer) {
    InstanceHandOver running(QString::fromLatin1(kName), folder_);
    ASSERT_TRUE(running.TakeLock(200));
    std::unique_ptr<LaterStart> later;
    bool answeredBeforeOpen = false;
    int opens = 0;
    running.Serve({}, [&](const QString&) {
        // Like an error box over the running window: the open does not end until someone answers
        // it, here the later start ending.
        answeredBeforeOpen = kvtest::Eventually([&] { return later->Done(); }) && later->HandedOver();
        ++opens;
        return true;
    });
    later = std::make_unique<LaterStart>(folder_, QStringLiteral("/docs/missing.pvn"));
    ASSERT_TRUE(SpinUntil([&] { return opens == 1; }));
    EXPECT_TRUE(answeredBeforeOpen);
}

TEST_F(InstanceHandOverTest, RequestsOpenOneAtATimeAndABusyProgramKeepsThem) {
    InstanceHandOver running(QString::fromLatin1(kName), folder_);
    ASSERT_TRUE(running.TakeLock(200));
    std::vector<QString> opened;
    int depth = 0;
    bool nested = false, busy = true, refused = false;
    std::unique_ptr<LaterStart> third;
    running.Serve({}, [&](const QString& path) {
        nested = nested || depth > 0;
        if (path.endsWith(QLatin1String("third.pvn")) && busy) {
            refused = true;  // another open of the program runs: kept for later
            return false;
        }
        ++depth;
        opened.push_back(path);
        if (!third) {
            // A request that arrives while this open shows a dialog (a nested event loop).
            third = std::make_unique<LaterStart>(folder_, QStringLiteral("/docs/third.pvn"));
            SpinUntil([&] { return third->Done(); });
        }
        --depth;
        return true;
    });
    LaterStart second(folder_, QStringLiteral("/docs/second.pvn"));
    ASSERT_TRUE(SpinUntil([&] { return refused; }));
    EXPECT_TRUE(third->HandedOver());
    EXPECT_FALSE(nested) << "a request was opened inside another one's open";
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/docs/second.pvn")});
    EXPECT_EQ(running.KeptCount(), 1);

    busy = false;
    running.DeliverKept();
    ASSERT_TRUE(SpinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.back(), QStringLiteral("/docs/third.pvn"));
    EXPECT_EQ(running.KeptCount(), 0);
}

TEST_F(InstanceHandOverTest, LaterStartGivesUpWithinItsBoundWhenNobodyListensAndRunsAlone) {
    // A lock holder that never listens (its socket could not be made, or it hangs).
    kv::SingleInstance holder(QString::fromLatin1(kName), folder_);
    ASSERT_TRUE(holder.TryAcquire(200));
    {
        InstanceHandOver later(QString::fromLatin1(kName), folder_);
        EXPECT_FALSE(later.TakeLock(0));
        EXPECT_FALSE(later.HandOver(QStringLiteral("/docs/second.pvn"), 300));
    }
    // The start itself does not drop its document: it goes on without the lock.
    InstanceHandOver later(QString::fromLatin1(kName), folder_);
    EXPECT_EQ(later.Start(QStringLiteral("/docs/second.pvn"), 0, 300), InstanceHandOver::Role::Alone);
    EXPECT_FALSE(later.HoldsLock());
}

TEST_F(InstanceHandOverTest, StartWhoseHolderEndsUnansweredTakesTheLockAndListens) {
    // The holder is ending: it takes the connection but answers nothing, and lets go of the lock.
    auto holder = std::make_unique<kv::SingleInstance>(QString::fromLatin1(kName), folder_);
    ASSERT_TRUE(holder->TryAcquire(200));
    QLocalServer socket;
    ASSERT_TRUE(socket.listen(holder->SocketPath()));
    std::atomic<int> role{-1};
    std::thread start([&] {
        InstanceHandOver later(QString::fromLatin1(kName), folder_);
        role = static_cast<int>(later.Start(QStringLiteral("/docs/second.pvn"), 0));
        // Holding the lock, it takes the next start's hand-over.
        if (role == static_cast<int>(InstanceHandOver::Role::Holder)) {
            InstanceHandOver next(QString::fromLatin1(kName), folder_);
            if (!next.HandOver(QStringLiteral("/docs/third.pvn")) || later.KeptCount() != 2)
                role = -2;
        }
    });
    ASSERT_TRUE(SpinUntil([&] { return socket.hasPendingConnections(); }));
    QLocalSocket* connection = socket.nextPendingConnection();
    socket.close();
    holder.reset();
    connection->abort();
    start.join();
    EXPECT_EQ(role, static_cast<int>(InstanceHandOver::Role::Holder));
}

}  // namespace
