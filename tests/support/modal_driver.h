// Drives the modal dialogs a test opens, and makes sure none of them can hold the test.
//
// A test that is about to open a modal dialog (whose exec() blocks) arms a driver first
// (`#include "tests/support/modal_driver.h"`):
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
// dialog and what went wrong. Once a test has failed that way, every modal dialog it opens later is closed
// as it comes, so the rest of the failed test can not block either. A driver whose test has failed in
// some other way while it waits closes the open dialogs at once instead of waiting for its own.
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
        if (clock.elapsed() > limitMs)
            break;
    }
}

namespace detail {

inline constexpr int kPollMs = 20;

// The running test function with its data row: a driver armed in one never acts in another.
inline QByteArray CurrentTest() {
    return QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
}

// Closes each modal dialog that opens until the test function `test` ends.
inline void CloseModalsUntilTheEndOf(const QByteArray& test) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, [timer, test] {
        if (CurrentTest() != test) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (QApplication::activeModalWidget())
            CloseAllModals();
    });
    timer->start();
}

inline void FailAndClose(const QString& what, const QString& why) {
    const QByteArray message = QStringLiteral("modal driver: %1: %2").arg(what, why).toUtf8();
    // Recorded on the running test function; its exec() returns once the dialogs are closed.
    QTest::qFail(message.constData(), __FILE__, __LINE__);
    CloseAllModals();
    CloseModalsUntilTheEndOf(CurrentTest());
}

}  // namespace detail

namespace detail {

// After its step, a driven dialog that is still open when the limit has passed again (nothing ended it)
// fails the test and is closed.
inline void WatchUntilClosed(const QString& what, const QPointer<QWidget>& dialog, int limitMs) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(kPollMs);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QByteArray test = CurrentTest();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, test, what, dialog, limitMs] {
        const bool open = dialog && dialog->isVisible() && QApplication::activeModalWidget();
        const bool late = clock->elapsed() > limitMs;
        if (!open || CurrentTest() != test || late) {
            timer->stop();
            timer->deleteLater();
        }
        if (open && CurrentTest() == test && late)
            FailAndClose(what, QStringLiteral("still open %1 s after its step").arg(limitMs / 1000.0));
    });
    timer->start();
}

// Runs `step` on the next modal dialog of type D; the step returns why it failed, or nothing.
template <class D>
QPointer<QTimer> Arm(const QString& what, std::function<QString(D*)> step, int limitMs) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(kPollMs);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QByteArray armedIn = CurrentTest();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, armedIn, what, step, limitMs] {
        const auto disarm = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        // A driver whose test function has ended without its dialog held nothing up: it just goes.
        if (armedIn != CurrentTest()) {
            disarm();
            return;
        }
        // The test failed elsewhere (a check in a callback, say) while this driver waited: nothing is
        // left to drive, and a dialog open now would only hold the failed test.
        if (QTest::currentTestFailed()) {
            disarm();
            if (QApplication::activeModalWidget())
                FailAndClose(what, QStringLiteral("the test had already failed"));
            return;
        }
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            disarm();
            const QPointer<QWidget> driven(dialog);
            const QString failure = step(dialog);
            if (!failure.isEmpty()) {
                FailAndClose(what, failure);
                return;
            }
            WatchUntilClosed(what, driven, limitMs);
            return;
        }
        if (clock->elapsed() > limitMs) {
            disarm();
            FailAndClose(what, QStringLiteral("did not appear within %1 s").arg(limitMs / 1000.0));
        }
    });
    timer->start();
    return timer;
}

inline QString CheckFailure() {
    return QTest::currentTestFailed() ? QStringLiteral("a check inside the step failed") : QString();
}

}  // namespace detail

// Runs `step` on the next modal dialog of type D once it is the active modal widget. Returns the watch
// timer; deleting it (or the test ending) disarms the driver. `limitMs` is how long to wait for the
// dialog to appear.
template <class D>
QPointer<QTimer> WhenModal(const QString& what, std::function<void(D*)> step, int limitMs = kModalLimitMs) {
    return detail::Arm<D>(
        what,
        [step](D* dialog) {
            step(dialog);
            return detail::CheckFailure();
        },
        limitMs);
}

// The same for a step that reports failure by returning false (for steps that call helpers returning
// bool, such as selecting a path in a tree).
template <class D>
QPointer<QTimer> WhenModalChecked(const QString& what, std::function<bool(D*)> step,
                                  int limitMs = kModalLimitMs) {
    return detail::Arm<D>(
        what,
        [step](D* dialog) {
            const bool done = step(dialog);
            const QString failure = detail::CheckFailure();
            return failure.isEmpty() && !done ? QStringLiteral("the driving step failed") : failure;
        },
        limitMs);
}

}  // namespace kvtest
