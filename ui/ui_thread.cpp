/*
 * Blocks the calling worker until the application object's thread has run `fn`, so capturing it by
 * reference is sound; that thread's event loop must be running.
 */
#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}
