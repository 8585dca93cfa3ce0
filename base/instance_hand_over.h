#pragma once
// The hand-over between two starts of a program, for the main program and the reader alike.
//
// The first start takes the single-instance lock and listens at once: a later start's request is
// answered the moment it arrives and kept until the program's window can open it, so a start that
// comes while the first one still shows its splash or loads its document loses nothing. The kept
// requests are handed to the program one at a time on its own thread, always after their answer
// went out, so the later start ends at once whatever the running program then shows.

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kv {

class SingleInstance;
struct InstanceMessage;

class InstanceHandOver {
public:
    // How long a later start tries to reach the lock holder's socket, and waits for each answer.
    static constexpr int kConnectMs = 5000;
    static constexpr int kAnswerMs = 5000;

    // `name` names the lock and the socket; `folder` overrides the runtime folder (tests).
    explicit InstanceHandOver(const QString& name, const QString& folder = QString());
    ~InstanceHandOver();
    InstanceHandOver(const InstanceHandOver&) = delete;
    InstanceHandOver& operator=(const InstanceHandOver&) = delete;

    // How a start of the program goes on.
    enum class Role {
        Holder,      // this start holds the lock and listens: it runs as the program
        HandedOver,  // the running instance took `path`: this start ends
        Alone,       // the holder neither answered nor let go: this start runs without the lock
    };
    // A start: takes the lock (waiting up to `lockWaitMs`) or hands `path` to the instance holding
    // it. A holder that does not answer within `connectMs` (it is ending: its socket goes before
    // its lock; or it cannot listen) does not cost the document: this start waits as long again
    // for the lock, and when it stays held goes on alone, so its document is shown either way.
    Role Start(const QString& path, int lockWaitMs, int connectMs = kConnectMs);

    // Takes the lock, waiting up to `waitMs`, and when it is ours listens at once; false when
    // another instance holds it.
    bool TakeLock(int waitMs);
    bool HoldsLock() const;

    // Later start: brings the running instance forward and hands it `path` (none: only forward),
    // made absolute against this process's folder and stored as "ExOpenFile" first. Tries to reach
    // the running instance for up to `connectMs`; false when nobody answered.
    bool HandOver(const QString& path, int connectMs = kConnectMs);

    // Running instance, once its window can open documents: `activate` runs for every later start
    // and `open` for each handed path, those kept so far first, in arrival order, one at a time, on
    // this thread and never inside this call. `open` answers false when the program cannot open
    // anything just now: the path is kept, and DeliverKept() offers it again.
    using OpenHandler = std::function<bool(const QString& path)>;
    void Serve(std::function<void()> activate, OpenHandler open);
    // Offers the kept requests again soon (from the event loop, not inside this call).
    void DeliverKept();
    // Requests answered but not yet handed to the program.
    int KeptCount() const;

    // Stops taking hand-overs at the program's end; the lock stays held until this object goes.
    void StopListening();

private:
    int OnMessage(const InstanceMessage& message);  // on the listener's thread
    void Deliver();

    // Receives the queued deliveries on the owner's thread; pending ones die with it.
    QObject receiver_;
    mutable std::mutex mutex_;
    std::deque<std::pair<int, QString>> kept_;  // guarded by mutex_
    std::function<void()> activate_;
    OpenHandler open_;
    bool serving_ = false;
    bool delivering_ = false;
    std::unique_ptr<SingleInstance> instance_;
};

}  // namespace kv
