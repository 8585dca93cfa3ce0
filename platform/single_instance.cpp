/*
 * Holds a per-user lock file and passes messages from a later process to the lock holder over a
 * local socket. The holder calls TryAcquire() and then Listen(), which starts a thread whose event
 * loop accepts peers, decodes their frames and writes back the handler's result. The other side
 * calls Connect() and then Send(), which blocks until its four-byte answer arrives. Both sides
 * share the small encoding helpers, so a change to the frame must be made for both. The listener
 * must always end before the lock is dropped.
 */
#include "platform/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

// Writes the lowest byte first on any host, so 258 becomes 02 01 00 00. Negative commands and
// answers pass through as their unsigned bit pattern and are cast back by the reader.
QByteArray EncodeU32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

// The caller must make sure that four bytes exist from at. The cast to quint8 keeps a byte such as
// 0x80 from being sign-extended over the higher bits.
quint32 DecodeU32(const QByteArray& b, qsizetype at) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<quint32>(static_cast<quint8>(b[at + i])) << (8 * i);
    return v;
}

// A message on the wire: command (int32 LE), text length (uint32 LE), UTF-8 text.
QByteArray EncodeMessage(const InstanceMessage& m) {
    const QByteArray text = m.text.toUtf8();
    return EncodeU32(static_cast<quint32>(m.command)) + EncodeU32(static_cast<quint32>(text.size())) + text;
}

const char kBufferProperty[] = "kvInstanceBuffer";

// Answers every complete message buffered on `socket` with the handler's result.
void ServeMessages(QLocalSocket* socket, const SingleInstance::Handler& handler) {
    // One read may end in the middle of a frame or hold several. The unfinished rest is kept as a
    // property of the socket, so it lives and dies with the connection.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    for (;;) {
        if (buffer.size() < 8)
            break;
        const quint32 length = DecodeU32(buffer, 4);
        // Checked as soon as the length is known, before waiting for the text, so an oversized
        // claim cannot make the buffer grow.
        if (length > SingleInstance::kMaxTextBytes) {
            socket->abort();
            return;
        }
        // A frame with 5 bytes of text needs 13 in the buffer; with fewer, the loop stops until
        // more data arrives.
        if (static_cast<quint64>(buffer.size()) < 8 + static_cast<quint64>(length))
            break;
        InstanceMessage message;
        message.command = static_cast<qint32>(DecodeU32(buffer, 0));
        message.text = QString::fromUtf8(buffer.constData() + 8, length);
        buffer.remove(0, 8 + length);
        const int answer = handler ? handler(message) : 0;
        socket->write(EncodeU32(static_cast<quint32>(answer)));
        // Pushes the answer out now, since the handler may be busy with the next buffered message
        // before the event loop runs again.
        socket->flush();
    }
    socket->setProperty(kBufferProperty, buffer);
}

}  // namespace

// The lock holder's socket, served by an event loop of its own: the server and its connections are
// made, used and destroyed on this thread alone.
class SingleInstance::Listener : public QThread {
public:
    Listener(QString path, Handler handler) : path_(std::move(path)), handler_(std::move(handler)) {}
    ~Listener() override {
        quit();  // also when the loop has not started yet: exec() then returns at once
        wait();
    }

    // Starts the thread; true once the socket listens.
    bool Begin() {
        // Blocks until run() has reported whether listening worked. Call it once per object,
        // because a promise gives out its future only once.
        std::future<bool> listening = listening_.get_future();
        start();
        return listening.get();
    }

protected:
    void run() override {
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        // Only the lock holder may take the name, so a file left here belongs to a dead instance.
        QLocalServer::removeServer(path_);
        const bool ok = server.listen(path_);
        listening_.set_value(ok);
        if (!ok)
            return;
        // Connecting after listen() misses no peer, because pending connections are not processed
        // until exec() runs the event loop.
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this, &server] { Accept(server); });
        exec();
        // The server closes with this scope and removes its socket file while the lock is still held.
    }

private:
    void Accept(QLocalServer& server) {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            if (!IsPeerTrusted(static_cast<int>(socket->socketDescriptor()))) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket] { ServeMessages(socket, handler_); });
            // Set up before the first ServeMessages call, so a socket aborted there for an
            // oversized frame is still deleted.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Data that arrived before readyRead was connected would not be announced again, so it
            // is served here.
            if (socket->bytesAvailable() > 0)
                ServeMessages(socket, handler_);
        }
    }

    const QString path_;
    const Handler handler_;
    std::promise<bool> listening_;
};

SingleInstance::SingleInstance(const QString& name, const QString& folder)
    : name_(name), folder_(folder.isEmpty() ? RuntimeFolder() : folder) {}

SingleInstance::~SingleInstance() {
    Release();
    delete client_;
}

QString SingleInstance::RuntimeFolder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable naming a folder that does not exist counts as unset, and Qt's runtime location is
    // used instead.
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir;
}

QString SingleInstance::LockPath() const {
    return folder_ + QLatin1Char('/') + name_ + QLatin1String(".lock");
}

QString SingleInstance::SocketPath() const {
    return folder_ + QLatin1Char('/') + name_ + QLatin1String(".sock");
}

bool SingleInstance::TryAcquire(int waitMs) {
    if (lockFd_ >= 0)
        return true;
    if (folder_.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(LockPath());
    // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
    // the flock after this process closed it. O_NOFOLLOW makes the open fail if the lock path is a
    // symbolic link.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd_ = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        // The time is checked after an attempt, so a wait of 0 still tries once. A wait of 25 ms
        // tries at about 0, 10, 20 and 30 ms.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return false;
}

void SingleInstance::StopListening() {
    listener_.reset();  // the socket file goes with the server, while the lock is still ours
}

void SingleInstance::Release() {
    // Must come first: once the lock is free, another process may create its own socket under the
    // same path. The lock file itself stays on disk.
    StopListening();
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // closing the only descriptor drops the flock
        lockFd_ = -1;
    }
}

bool SingleInstance::Listen(Handler handler) {
    if (lockFd_ < 0)
        return false;
    // A second call while listening keeps the first handler and ignores the new one.
    if (listener_)
        return true;
    auto listener = std::make_unique<Listener>(SocketPath(), std::move(handler));
    // On failure the local pointer destroys the listener and joins its thread; listener_ stays
    // empty, so Listen() can be called again.
    if (!listener->Begin())
        return false;
    listener_ = std::move(listener);
    return true;
}

bool SingleInstance::IsListening() const {
    return listener_ != nullptr;
}

bool SingleInstance::PeerUid(int fd, uid_t* uid) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    *uid = cred.uid;
    return true;
}

bool SingleInstance::IsPeerTrusted(int fd) {
    uid_t uid = 0;
    // If the user id cannot be read, the peer is refused.
    return PeerUid(fd, &uid) && uid == ::geteuid();
}

bool SingleInstance::Connect(int timeoutMs) {
    // Each call starts from a new socket, and after a failure client_ is null, which makes Send()
    // return -1.
    delete client_;
    client_ = new QLocalSocket;
    client_->connectToServer(SocketPath());
    if (!client_->waitForConnected(timeoutMs)) {
        delete client_;
        client_ = nullptr;
        return false;
    }
    return true;
}

int SingleInstance::Send(const InstanceMessage& message, int timeoutMs) {
    if (!client_ || client_->state() != QLocalSocket::ConnectedState)
        return -1;
    // One deadline covers both writing and waiting for the answer. Without a limit remainingTime()
    // is -1, which the waitFor calls take as no timeout.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    client_->write(EncodeMessage(message));
    while (client_->bytesToWrite() > 0) {
        if (!client_->waitForBytesWritten(int(deadline.remainingTime())) && client_->bytesToWrite() > 0)
            return -1;
    }
    // The answer can arrive in pieces, so reading waits until all four bytes are there.
    while (client_->bytesAvailable() < 4) {
        if (deadline.hasExpired() || !client_->waitForReadyRead(int(deadline.remainingTime())))
            return -1;
    }
    return static_cast<qint32>(DecodeU32(client_->read(4), 0));
}

}  // namespace kv
