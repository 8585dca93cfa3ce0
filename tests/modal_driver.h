// Drives the modal dialogs a test opens, and makes sure none of them can hold the test.
//
// A test that is about to open a modal dialog (whose exec() blocks) arms a driver first
// (`#include "tests/modal_driver.h"`):
//
//     kvtest::WhenModal<CResizeDlog>("the resize dialog", [](CResizeDlog* d) {
//         d->WidthEdit()->setText("800");
//         QTest::mouseClick(d->OkButton(), Qt::LeftButton);
//     });
//     view->OnResize();   // runs the dialog's exec()
//
// The driver waits for the dialog (a generous limit, for loaded machines and sanitizer builds). When the
// dialog does not come, or a check inside the step fails (QVERIFY, QCOMPARE, QFAIL), it closes every open
// modal dialog so that exec() returns, and the running test fails at once with a message that names the
// dialog and what went wrong.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace kvtest {

// How long a driver waits for its dialog to appear.
inline constexpr int kModalLimitMs = 90000;

// Closes every modal dialog and message box still open, innermost first, so that each exec() returns.
// Gives up after `limitMs` (a dialog that refuses to close is then the failure to look at).
inline void CloseAllModals(int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QApplication::processEvents();
        if (clock.elapsed() > limitMs) break;
    }
}

namespace detail {

inline void FailAndClose(const QString& what, const QString& why) {
    const QByteArray message = QStringLiteral("modal driver: %1: %2").arg(what, why).toUtf8();
    // Recorded on the running test function; its exec() returns once the dialogs are closed.
    QTest::qFail(message.constData(), __FILE__, __LINE__);
    CloseAllModals();
}

}  // namespace detail

// Runs `step` on the next modal dialog of type D once it is the active modal widget. Returns the watch
// timer; deleting it (or the test ending) disarms the driver. `limitMs` is how long to wait for the
// dialog to appear.
template <class D>
QPointer<QTimer> WhenModal(const QString& what, std::function<void(D*)> step, int limitMs = kModalLimitMs) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QByteArray armedIn = QTest::currentTestFunction();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, armedIn, what, step, limitMs] {
        // A driver whose test function has ended without its dialog held nothing up: it just goes.
        if (armedIn != QByteArray(QTest::currentTestFunction())) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            const bool failedBefore = QTest::currentTestFailed();
            step(dialog);
            if (!failedBefore && QTest::currentTestFailed())
                detail::FailAndClose(what, QStringLiteral("a check inside the step failed"));
            return;
        }
        if (clock->elapsed() > limitMs) {
            timer->stop();
            timer->deleteLater();
            detail::FailAndClose(what, QStringLiteral("did not appear within %1 s").arg(limitMs / 1000));
        }
    });
    timer->start();
    return timer;
}

// The same for a step that reports failure by returning false (for steps that call helpers returning
// bool, such as selecting a path in a tree).
template <class D>
QPointer<QTimer> WhenModalChecked(const QString& what, std::function<bool(D*)> step,
                                  int limitMs = kModalLimitMs) {
    return WhenModal<D>(
        what,
        [what, step](D* dialog) {
            if (!step(dialog)) detail::FailAndClose(what, QStringLiteral("the driving step failed"));
        },
        limitMs);
}

}  // namespace kvtest
