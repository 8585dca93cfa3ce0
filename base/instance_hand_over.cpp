#include "base/instance_hand_over.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include "base/reg_settings.h"
#include "platform/command_ids.h"
#include "platform/single_instance.h"

namespace kv {

InstanceHandOver::InstanceHandOver(const QString& name, const QString& folder)
    : instance_(std::make_unique<SingleInstance>(name, folder)) {}

InstanceHandOver::~InstanceHandOver() {
    // The listener's thread goes first: nothing posts to the receiver after this.
    instance_.reset();
}

bool InstanceHandOver::TakeLock(int waitMs) {
    if (!instance_->TryAcquire(waitMs))
        return false;
    // From this moment a later start finds somebody; a socket that cannot listen still leaves the
    // lock ours, so this start goes on as the only one.
    if (!instance_->Listen([this](const InstanceMessage& m) { return OnMessage(m); }))
        qWarning("Later starts cannot hand over to this one: no socket at %s (a socket's name holds at "
                 "most about a hundred bytes)",
                 qPrintable(instance_->SocketPath()));
    return true;
}

InstanceHandOver::Role InstanceHandOver::Start(const QString& path, int lockWaitMs, int connectMs) {
    if (TakeLock(lockWaitMs))
        return Role::Holder;
    if (HandOver(path, connectMs))
        return Role::HandedOver;
    if (TakeLock(connectMs))
        return Role::Holder;
    return Role::Alone;
}

bool InstanceHandOver::HoldsLock() const {
    return instance_->IsHeld();
}

bool InstanceHandOver::HandOver(const QString& path, int connectMs) {
    // The lock holder listens a moment after it took the lock: try again until the bound.
    const QDeadlineTimer deadline(connectMs);
    while (!instance_->Connect(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    // The running instance has its own working folder: it gets the full path.
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    if (!absolute.isEmpty())
        SetRegString(kPreferenceSection, "ExOpenFile", absolute.toStdString());
    // The window system lets only the running instance bring its window forward.
    if (instance_->Send({kActivateInstanceCommand, QString()}, kAnswerMs) < 0)
        return false;
    return absolute.isEmpty() || instance_->Send({ID_EXOPENFILE, absolute}, kAnswerMs) >= 0;
}

int InstanceHandOver::OnMessage(const InstanceMessage& message) {
    if (message.command != kActivateInstanceCommand && message.command != ID_EXOPENFILE)
        return 0;
    {
        std::lock_guard lock(mutex_);
        kept_.emplace_back(message.command, message.text);
    }
    // Handed to the program after this answer has gone out.
    QMetaObject::invokeMethod(
        &receiver_, [this] { Deliver(); }, Qt::QueuedConnection);
    return 1;
}

void InstanceHandOver::Serve(std::function<void()> activate, OpenHandler open) {
    activate_ = std::move(activate);
    open_ = std::move(open);
    serving_ = true;
    DeliverKept();
}

void InstanceHandOver::DeliverKept() {
    QMetaObject::invokeMethod(
        &receiver_, [this] { Deliver(); }, Qt::QueuedConnection);
}

int InstanceHandOver::KeptCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(kept_.size());
}

void InstanceHandOver::Deliver() {
    // One at a time: a request arriving while an open shows its progress or an error waits for
    // that open to end.
    if (!serving_ || delivering_)
        return;
    delivering_ = true;
    for (;;) {
        std::pair<int, QString> request;
        {
            std::lock_guard lock(mutex_);
            if (kept_.empty())
                break;
            request = kept_.front();
            kept_.pop_front();
        }
        if (request.first == kActivateInstanceCommand) {
            if (activate_)
                activate_();
            continue;
        }
        if (open_ && !open_(request.second)) {
            std::lock_guard lock(mutex_);
            kept_.push_front(request);
            break;
        }
    }
    delivering_ = false;
}

void InstanceHandOver::StopListening() {
    instance_->StopListening();
    serving_ = false;
}

}  // namespace kv
