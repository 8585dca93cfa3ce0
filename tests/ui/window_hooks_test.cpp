// Hooks on a widget's events: chain order, detaching from the middle, the last hook leaving, and a
// hooked widget destroyed under its hooks.

#include <QEvent>
#include <QTest>
#include <QWidget>
#include <memory>

#include "ui/window_hooks.h"

namespace {

// A widget that records which events reached its own handler.
class Target : public QWidget {
public:
    QList<QEvent::Type> seen;

protected:
    bool event(QEvent* e) override {
        if (e->type() >= QEvent::User) {
            seen.append(e->type());
        }
        return QWidget::event(e);
    }
};

class RecordingHook : public CSubclassWnd {
public:
    RecordingHook(QString name, QStringList* log, QEvent::Type swallow = QEvent::None)
        : name_(std::move(name)), log_(log), swallow_(swallow) {}
    bool WindowProc(QEvent* e) override {
        if (e->type() >= QEvent::User) {
            log_->append(name_);
            if (e->type() == swallow_) {
                return true;
            }
        }
        return CSubclassWnd::WindowProc(e);
    }

private:
    QString name_;
    QStringList* log_;
    QEvent::Type swallow_;
};

const auto kPing = QEvent::Type(QEvent::User + 1);
const auto kSwallowed = QEvent::Type(QEvent::User + 2);

void Ping(QWidget* w, QEvent::Type type = kPing) {
    QEvent e(type);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

class WindowHooksTest : public QObject {
    Q_OBJECT
private slots:
    void lastAttachedSeesEventsFirst();
    void detachingTheLastHookUnhooksTheWidget();
    void destroyedWidgetDetachesItsHooks();
    void reattachingMovesTheHook();
};

void WindowHooksTest::lastAttachedSeesEventsFirst() {
    Target w;
    QStringList log;
    RecordingHook a("a", &log), b("b", &log, kSwallowed);
    a.HookWindow(&w);
    b.HookWindow(&w);
    Ping(&w);
    QCOMPARE(log, (QStringList{"b", "a"}));
    QCOMPARE(w.seen, QList<QEvent::Type>{kPing});

    // A consumed event goes no further down the chain.
    log.clear();
    Ping(&w, kSwallowed);
    QCOMPARE(log, QStringList{"b"});
    QCOMPARE(w.seen.size(), 1);

    // Detaching the first-attached hook (second in the chain) leaves the other one working.
    log.clear();
    QVERIFY(a.HookWindow(nullptr));
    QCOMPARE(a.HookedWindow(), nullptr);
    Ping(&w);
    QCOMPARE(log, QStringList{"b"});
    QCOMPARE(w.seen.size(), 2);
}

void WindowHooksTest::detachingTheLastHookUnhooksTheWidget() {
    Target w;
    QStringList log;
    {
        RecordingHook a("a", &log), b("b", &log);
        a.HookWindow(&w);
        b.HookWindow(&w);
        b.HookWindow(nullptr);  // the first in the chain leaves: the next one takes its place
        Ping(&w);
        QCOMPARE(log, QStringList{"a"});
    }  // a's destructor detaches it
    log.clear();
    Ping(&w);
    QVERIFY(log.isEmpty());
    QCOMPARE(w.seen.size(), 2);
}

void WindowHooksTest::destroyedWidgetDetachesItsHooks() {
    QStringList log;
    RecordingHook a("a", &log), b("b", &log);
    {
        auto w = std::make_unique<Target>();
        a.HookWindow(w.get());
        b.HookWindow(w.get());
    }
    QCOMPARE(a.HookedWindow(), nullptr);
    QCOMPARE(b.HookedWindow(), nullptr);
    QVERIFY(a.HookWindow(nullptr));  // nothing to do

    // A fresh widget (possibly at the same address) starts with no chain.
    Target other;
    a.HookWindow(&other);
    Ping(&other);
    QCOMPARE(log, QStringList{"a"});
}

void WindowHooksTest::reattachingMovesTheHook() {
    Target first, second;
    QStringList log;
    RecordingHook a("a", &log);
    a.HookWindow(&first);
    a.HookWindow(&second);
    Ping(&first);
    QVERIFY(log.isEmpty());
    Ping(&second);
    QCOMPARE(log, QStringList{"a"});
}

QTEST_MAIN(WindowHooksTest)
#include "window_hooks_test.moc"
