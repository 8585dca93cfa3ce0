#pragma once
// Keeps the program to one running instance per user and carries a second start's request over to
// the running one.
//
// The lock is a file in the user's runtime folder, taken with flock() and polled for the given wait;
// the kernel drops it when the process dies, so a killed instance never blocks the next start. The
// lock holder listens on a local socket beside it, on a thread of its own, so a second instance has
// its answers whatever the holder's own thread is busy with; a second instance connects, sends its
// messages and waits for each answer. Only peers of the same user are served.

#include <QObject>
#include <QString>

#include <sys/types.h>
#include <functional>
#include <memory>

class QLocalSocket;

namespace kv {

// One message of the hand-over: a command id and its text (a path for the open command).
struct InstanceMessage {
    int command = 0;
    QString text;
};

// Command of the activation message, sent on every hand-over before anything else.
inline constexpr int kActivateInstanceCommand = 0;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<int(const InstanceMessage&)>;

    // `name` names the lock and the socket (e.g. "Velmora.KN"); `folder` overrides the runtime
    // folder (tests), else $XDG_RUNTIME_DIR or a private per-user folder.
    explicit SingleInstance(const QString& name, const QString& folder = QString());
    ~SingleInstance() override;

    // Tries to take the lock for up to `waitMs`; true when this process holds it.
    bool TryAcquire(int waitMs);
    bool IsHeld() const { return lockFd_ >= 0; }
    // Stops listening and drops the lock (and the socket file this instance made).
    void Release();

    // Running instance: serves hand-overs on a thread of its own, calling `handler` on that thread
    // for each message and sending its result as the answer. Only while the lock is held; a stale
    // socket file left by a dead instance is removed first. True once the socket listens.
    bool Listen(Handler handler);
    bool IsListening() const;
    // Stops serving hand-overs; the lock stays held until Release().
    void StopListening();

    // Second instance: connects to the running one; false when nobody listens.
    bool Connect(int timeoutMs = 1000);
    // Sends one message and waits up to `timeoutMs` (-1: without end) for the running instance to
    // answer it; the answer, or -1 when the connection broke or no answer came in time.
    int Send(const InstanceMessage& message, int timeoutMs = -1);

    QString LockPath() const;
    QString SocketPath() const;

    // The runtime folder: $XDG_RUNTIME_DIR, else a private 0700 folder of this user.
    static QString RuntimeFolder();
    // Whether a peer connected on `fd` runs as this process's user.
    static bool IsPeerTrusted(int fd);
    // The peer's user id on a connected local socket; false when it cannot be read.
    static bool PeerUid(int fd, uid_t* uid);

    // Largest text accepted in one message; a longer frame drops the connection.
    static constexpr quint32 kMaxTextBytes = 64 * 1024;

private:
    class Listener;

    QString name_;
    QString folder_;
    int lockFd_ = -1;
    std::unique_ptr<Listener> listener_;
    QLocalSocket* client_ = nullptr;
};

}  // namespace kv
