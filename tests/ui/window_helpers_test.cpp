// Window, focus, timer and command-enabling helpers on real widgets.

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "ui/window_helpers.h"

namespace {

// Counts the releases that reach the widget's own handler, which shows whether a wait passed the
// event on or swallowed it.
class ReleaseCounter : public QWidget {
public:
    int releases = 0;

protected:
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

}  // namespace

class WindowHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void mouseHoldEndsOnReleaseWhichStillArrives();
    void mouseHoldEndsWhenTheMouseLeaves();
    void mouseHoldLastsWhenNothingHappens();
    void timerPauseStopsAndRestores();
    void editCommandEnabling();
    void pasteNeedsTextOnTheClipboard();
    void focusAndControlsById();
};

void WindowHelpersTest::mouseHoldEndsOnReleaseWhichStillArrives() {
    ReleaseCounter w;
    w.resize(100, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // WaitMouseHold blocks the test, so this timer can fire only if the wait itself keeps handling
    // events.
    QTimer::singleShot(50, &w, [&] {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10),
                            QPointF(w.mapToGlobal(QPoint(10, 10))), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&w, &release);
    });
    // A hold the release did not end would last its whole minute.
    QElapsedTimer t;
    t.start();
    // False means the hold ended early, true that it lasted the full time.
    QVERIFY(!WaitMouseHold(60000));
    QVERIFY(t.elapsed() < 60000);
    QCOMPARE(w.releases, 1);
}

void WindowHelpersTest::mouseHoldEndsWhenTheMouseLeaves() {
    QCursor::setPos(50, 50);
    // Some platforms ignore setPos. Reading the position back finds them, and the test is skipped
    // there instead of waiting out the minute.
    if (QCursor::pos() != QPoint(50, 50)) {
        QSKIP("this platform does not move the cursor");
    }
    // Three pixels to the right is outside the tolerated square; the next test moves one pixel
    // each way and stays inside.
    QTimer::singleShot(50, [] { QCursor::setPos(53, 50); });
    QElapsedTimer t;
    t.start();
    QVERIFY(!WaitMouseHold(60000));
    QVERIFY(t.elapsed() < 60000);  // ended by the move, not by its time
}

void WindowHelpersTest::mouseHoldLastsWhenNothingHappens() {
    QCursor::setPos(50, 50);
    QTimer::singleShot(30, [] { QCursor::setPos(51, 49); });  // still inside the square
    QElapsedTimer t;
    t.start();
    QVERIFY(WaitMouseHold(150));
    // The small move must not cut the wait short, so the full 150 ms have to pass.
    QVERIFY(t.elapsed() >= 150);
}

void WindowHelpersTest::timerPauseStopsAndRestores() {
    QTimer timer;
    timer.start(250);
    // Constructing the pause stops the timer at once. Restore starts it again with the interval it
    // had, 250.
    CTimerPause pause(timer);
    QVERIFY(!timer.isActive());
    pause.Restore();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 250);
}

void WindowHelpersTest::editCommandEnabling() {
    QLineEdit selected("abc");
    selected.setSelection(0, 2);
    // This field has text but no selection, and the selection is what decides.
    QLineEdit empty("abc");
    QLineEdit readOnly("abc");
    readOnly.setReadOnly(true);
    // One selected character in a read-only field may be copied but not cut, as cutting would
    // change the text.
    readOnly.setSelection(1, 1);
    QPlainTextEdit multi("line one\nline two");
    multi.selectAll();
    const struct {
        const char* name;
        const QWidget* edit;
        bool cut, copy;
    } cases[] = {
        {"selection", &selected, true, true},  {"no selection", &empty, false, false},
        {"read-only", &readOnly, false, true}, {"multi-line", &multi, true, true},
        {"no control", nullptr, false, false},
    };
    for (const auto& c : cases) {
        QVERIFY2(CanCutEditSelection(c.edit) == c.cut, c.name);
        QVERIFY2(CanCopyEditSelection(c.edit) == c.copy, c.name);
    }
}

void WindowHelpersTest::pasteNeedsTextOnTheClipboard() {
    QWidget w;
    QApplication::clipboard()->setText(QStringLiteral("写真"));
    QVERIFY(CanPasteText(&w));
    QVERIFY(!CanPasteText(nullptr));
    QApplication::clipboard()->clear();
    // Cleared, the clipboard holds no text, so a valid widget is not enough.
    QVERIFY(!CanPasteText(&w));
}

void WindowHelpersTest::focusAndControlsById() {
    QWidget dialog;
    dialog.resize(200, 100);
    auto* panel = new QWidget(&dialog);
    panel->setGeometry(10, 10, 100, 50);
    auto* edit = new QLineEdit(panel);
    edit->setGeometry(5, 6, 50, 20);
    // The edit is a grandchild of the dialog, so finding it by id means searching below the direct
    // children.
    SetControlId(edit, 1201);
    auto* outside = new QLineEdit(&dialog);
    outside->setGeometry(120, 10, 50, 20);
    dialog.show();
    // A widget receives the focus only in an active window, so the focus checks have to wait for
    // that.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    edit->setFocus();
    QVERIFY(IsFocusWithin(panel));
    QVERIFY(IsFocusWithin(&dialog));
    outside->setFocus();
    QVERIFY(!IsFocusWithin(panel));

    QCOMPARE(GetDlgItem(&dialog, 1201), edit);
    // The position is relative to the dialog: the panel's (10, 10) plus the edit's (5, 6) gives
    // (15, 16).
    QCOMPARE(GetDlgItemRectInParent(&dialog, 1201), QRect(15, 16, 50, 20));
    QVERIFY(GetDlgItemRectInParent(&dialog, 999).isEmpty());
    // No control has the id 999. It is passed over, and 1201 still moves from (15, 16) to (18,
    // 14).
    MoveDlgControls(&dialog, {1201, 999}, 3, -2);
    QCOMPARE(GetDlgItemRectInParent(&dialog, 1201), QRect(18, 14, 50, 20));

    const QPoint onEdit = edit->mapToGlobal(QPoint(2, 2));
    // The innermost child is wanted, so the answer is the edit and not the panel around it.
    QCOMPARE(ChildWindowFromScreenPoint(onEdit, &dialog), edit);
    QCOMPARE(ChildWindowFromScreenPoint(onEdit, nullptr), nullptr);
}

QTEST_MAIN(WindowHelpersTest)
#include "window_helpers_test.moc"
