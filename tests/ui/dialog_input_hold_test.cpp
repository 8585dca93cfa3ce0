// Dialogs that hold the other windows' input, two at once: a key meant elsewhere reaches the newest
// dialog once, and the windows a held dialog opens (its own child windows, windows standing in front
// of it) take typed text.

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "ui/dialog_ex.h"
#include "ui/dialog_input_hold.h"

namespace {

class HeldDialog : public CDialogEx {
public:
    HeldDialog() : CDialogEx(100) {
        edit = new QLineEdit(this);
        edit->setGeometry(10, 40, 120, 24);
        edit->setFocus();
        resize(200, 120);
    }
    QLineEdit* edit;
};

// A window of its own with a line edit; `owner` makes it the owner's child window.
struct TypingWindow {
    explicit TypingWindow(QWidget* owner) : window(new QWidget(owner, Qt::Window)), edit(new QLineEdit(window)) {
        window->resize(160, 60);
        edit->setFocus();
    }
    ~TypingWindow() { delete window; }
    QWidget* window;
    QLineEdit* edit;
};

// Runs `during` inside the dialog's hold, then ends the dialog whatever `during` found.
void WhileHolding(CDialogEx& dialog, const std::function<void()>& during) {
    QTimer::singleShot(0, &dialog, [&dialog, during] {
        during();
        dialog.done(0);
    });
    RunHoldingInput(dialog);
}

}  // namespace

class DialogInputHoldTest : public QObject {
    Q_OBJECT

private slots:
    void theNewestHoldTakesAKeyOnce();
    void windowsTheHeldDialogOpensTakeText();
};

void DialogInputHoldTest::theNewestHoldTakesAKeyOnce() {
    TypingWindow browser(nullptr);
    browser.window->show();
    HeldDialog older, newer;
    struct Case {
        const char* aim;
        QWindow* target;
        QString older, newer, browser;
    };
    std::vector<Case> found;
    WhileHolding(older, [&] {
        WhileHolding(newer, [&] {
            newer.activateWindow();
            for (const char* aim : {"browser", "older"}) {
                QWindow* target = std::string(aim) == "browser" ? browser.window->windowHandle()
                                                                 : older.windowHandle();
                newer.edit->clear();
                QTest::keyClick(target, Qt::Key_X);
                found.push_back({aim, target, older.edit->text(), newer.edit->text(), browser.edit->text()});
            }
        });
    });
    QCOMPARE(int(found.size()), 2);
    for (const Case& c : found) {
        const QString row = QString::fromLatin1(c.aim);
        QCOMPARE(row + ": " + c.newer, row + ": x");
        QCOMPARE(row + ": " + c.older, row + ": ");
        QCOMPARE(row + ": " + c.browser, row + ": ");
    }
    // With the holds ended, the browser takes its keys again.
    QTest::keyClick(browser.window->windowHandle(), Qt::Key_Y);
    QCOMPARE(browser.edit->text(), QStringLiteral("y"));
}

void DialogInputHoldTest::windowsTheHeldDialogOpensTakeText() {
    HeldDialog older, newer;
    QStringList typed;
    WhileHolding(older, [&] {
        WhileHolding(newer, [&] {
            // A child window of the dialog, and a window of no parent standing in front of it.
            TypingWindow child(&newer);
            TypingWindow inFront(nullptr);
            inFront.window->winId();
            inFront.window->windowHandle()->setTransientParent(newer.windowHandle());
            for (TypingWindow* w : {&child, &inFront}) {
                w->window->show();
                QTest::keyClicks(w->edit, QStringLiteral("ok"));
                typed << w->edit->text();
            }
            QTest::keyClicks(newer.edit, QStringLiteral("own"));
            typed << newer.edit->text();
        });
    });
    QCOMPARE(typed, (QStringList{"ok", "ok", "own"}));
}

QTEST_MAIN(DialogInputHoldTest)
#include "dialog_input_hold_test.moc"
