#include "platform/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

QByteArray EncodeU32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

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

}  // namespace

SingleInstance::SingleInstance(const QString& name, const QString& folder)
    : name_(name), folder_(folder.isEmpty() ? RuntimeFolder() : folder) {}

SingleInstance::~SingleInstance() {
    Release();
    delete client_;
}

QString SingleInstance::RuntimeFolder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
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
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return false;
}

void SingleInstance::StopListening() {
    if (server_) {
        server_->close();  // removes the socket file while the lock is still ours
        delete server_;
        server_ = nullptr;
    }
}

void SingleInstance::Release() {
    StopListening();
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // closing the only descriptor drops the flock
        lockFd_ = -1;
    }
}

bool SingleInstance::Listen(Handler handler) {
    if (lockFd_ < 0)
        return false;
    if (server_)
        return true;
    handler_ = std::move(handler);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock holder may take the name, so a file left here belongs to a dead instance.
    QLocalServer::removeServer(SocketPath());
    if (!server->listen(SocketPath())) {
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    return true;
}

bool SingleInstance::IsListening() const {
    return server_ && server_->isListening();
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
    return PeerUid(fd, &uid) && uid == ::geteuid();
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!IsPeerTrusted(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void SingleInstance::OnReadyRead(QLocalSocket* socket) {
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    for (;;) {
        if (buffer.size() < 8)
            break;
        const quint32 length = DecodeU32(buffer, 4);
        if (length > kMaxTextBytes) {
            socket->abort();
            return;
        }
        if (static_cast<quint64>(buffer.size()) < 8 + static_cast<quint64>(length))
            break;
        InstanceMessage message;
        message.command = static_cast<qint32>(DecodeU32(buffer, 0));
        message.text = QString::fromUtf8(buffer.constData() + 8, length);
        buffer.remove(0, 8 + length);
        socket->setProperty(kBufferProperty, buffer);
        QPointer<QLocalSocket> guard(socket);
        const int answer = handler_ ? handler_(message) : 0;
        if (!guard)
            return;
        socket->write(EncodeU32(static_cast<quint32>(answer)));
        socket->flush();
        buffer = socket->property(kBufferProperty).toByteArray();
    }
    socket->setProperty(kBufferProperty, buffer);
}

bool SingleInstance::Connect(int timeoutMs) {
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

int SingleInstance::Send(const InstanceMessage& message) {
    if (!client_ || client_->state() != QLocalSocket::ConnectedState)
        return -1;
    client_->write(EncodeMessage(message));
    if (!client_->waitForBytesWritten(-1) && client_->bytesToWrite() > 0)
        return -1;
    // Like a sent window message: wait as long as the running instance takes (a save prompt may be up).
    while (client_->bytesAvailable() < 4) {
        if (!client_->waitForReadyRead(-1))
            return -1;
    }
    return static_cast<qint32>(DecodeU32(client_->read(4), 0));
}

}  // namespace kv
