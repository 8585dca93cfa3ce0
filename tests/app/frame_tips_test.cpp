// Every tool-bar button of the frames says what it does: a Japanese tooltip, and the same text in
// the status bar's first pane while the mouse is over it. Built twice: with the main program's
// frames (browser, annotation window, viewer) and with the reader's (annotation window, viewer).

#include <QHelpEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <memory>

#include "annotation/window/ano_main_frame.h"
#include "ui/status_bar_ex.h"
#include "ui/tool_bar_ex.h"
#include "viewer/viewer_main_frame.h"
#if !defined(KV_READER_BUILD)
#include "browser/main_doc_template.h"
#include "browser/main_tool_bar.h"
#endif

namespace {

// Hides the concrete frame class behind functions, so one loop can test every frame although
// ToolBar and StatusBar are reached through the derived classes.
struct FrameCase {
    const char* name;
    std::function<std::unique_ptr<CZelFrameWnd>()> make;
    std::function<CToolBarEx*(CZelFrameWnd*)> toolBar;
    std::function<CStatusBarEx*(CZelFrameWnd*)> statusBar;
};

template <class Frame>
FrameCase Case(const char* name) {
    // The static casts hold only for a frame made by the same case's make function; passing
    // another case's frame would be undefined behaviour.
    return {name, [] { return std::make_unique<Frame>(); },
            [](CZelFrameWnd* f) -> CToolBarEx* { return static_cast<Frame*>(f)->ToolBar(); },
            [](CZelFrameWnd* f) -> CStatusBarEx* { return static_cast<Frame*>(f)->StatusBar(); }};
}

// Returns recipes, not windows: each test builds one frame per round and destroys it before the
// next is made.
std::vector<FrameCase> Frames() {
    return {
#if !defined(KV_READER_BUILD)
        Case<CZelMainFrame>("browser"),
#endif
            Case<CAnoMainFrame>("annotation"), Case<CViewerMainFrame>("viewer"),
    };
}

// One character from U+3000 upwards is enough, which covers kana and kanji: あ is U+3042, while
// Latin letters lie far below. An empty text gives false, so a missing tooltip fails as well.
bool HasJapanese(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x3000)
            return true;
    return false;
}

// The event goes straight to the widget, so the real pointer stays where it is. sendEvent returns
// after the widget has handled it, so the caller can check the result on the next line.
void MoveMouse(QWidget* w, const QPoint& pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

QString ToolTipAt(QWidget* w, const QPoint& pos) {
    QHelpEvent help(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QCoreApplication::sendEvent(w, &help);
    // An event starts out accepted, so the flag alone does not prove that a tip was shown; the
    // tooltip must be visible too. Otherwise the result is empty.
    return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

// Both tests put a known text into the first pane, provoke a prompt and then expect that text
// back. This tells a prompt that replaces the pane's text for a while from one that overwrites it
// for good.
class FrameTipsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Set before the first frame is made, so configuration looked up through this variable
        // comes from the temporary folder.
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }

    void everyButtonHasATooltipAndAFlyByText() {
        for (const FrameCase& c : Frames()) {
            const std::unique_ptr<CZelFrameWnd> frame = c.make();
            frame->show();
            QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
            CToolBarEx* bar = c.toolBar(frame.get());
            CStatusBarEx* status = c.statusBar(frame.get());
            QVERIFY2(bar && bar->isVisible() && status, c.name);
            status->SetPaneText(0, QStringLiteral("待機中"));
            int buttons = 0;
            for (int i = 0; i < bar->ButtonCount(); ++i) {
                // Separators have no text to show. They still count in i, which keeps the index
                // right for GetItemRect and GetItemId.
                if (bar->GetButtonStyle(i) & TBSTYLE_SEP)
                    continue;
                ++buttons;
                // Names frame, position and command in the failure message, since one loop covers
                // all the buttons.
                const QString where = QStringLiteral("%1, button %2 (command %3)")
                                          .arg(QLatin1String(c.name))
                                          .arg(i)
                                          .arg(bar->GetItemId(i));
                const QPoint centre = bar->GetItemRect(i).center();
                const QString tip = ToolTipAt(bar, centre);
                QVERIFY2(HasJapanese(tip), qPrintable(where + ": \"" + tip + "\""));
                // The menu item's text without mnemonic and accelerator.
                QVERIFY2(!tip.contains(QLatin1Char('&')) && !tip.contains(QLatin1Char('\t')),
                         qPrintable(where));
                MoveMouse(bar, centre);
                QVERIFY2(status->GetPaneText(0) == tip, qPrintable(where + ": " + status->GetPaneText(0)));
            }
            // Without this a bar holding nothing but separators would pass, as the loop would have
            // checked nothing.
            QVERIFY2(buttons > 0, c.name);
            // Off the buttons, and off the bar, the pane's own text comes back.
            MoveMouse(bar, QPoint(1, 1));
            QCOMPARE(status->GetPaneText(0), QStringLiteral("待機中"));
            // Puts a prompt back into the pane so that leaving the bar has something to undo. This
            // relies on the bar's last item being a button and not a separator.
            MoveMouse(bar, bar->GetItemRect(bar->ButtonCount() - 1).center());
            QVERIFY(status->GetPaneText(0) != QStringLiteral("待機中"));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(bar, &leave);
            QCOMPARE(status->GetPaneText(0), QStringLiteral("待機中"));
            QCOMPARE(ToolTipAt(bar, QPoint(1, 1)), QString());
        }
    }

    // Highlighting a menu item shows the same text in the status bar; closing the menu ends it.
    void menuItemsShowTheirTextInTheStatusBar() {
        for (const FrameCase& c : Frames()) {
            const std::unique_ptr<CZelFrameWnd> frame = c.make();
            frame->show();
            QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
            CStatusBarEx* status = c.statusBar(frame.get());
            status->SetPaneText(0, QStringLiteral("待機中"));
            CMenuBar& menuBar = frame->MenuBar();
            QMenu* popup = menuBar.Item(1).submenu;  // 編集
            QVERIFY2(popup, c.name);
            QTest::mouseClick(&menuBar, Qt::LeftButton, {}, menuBar.Item(1).rect.center());
            QTRY_VERIFY(popup->isVisible());
            QAction* command = nullptr;
            // Takes the first plain command; separators and submenus are passed over.
            for (QAction* a : popup->actions())
                if (!a->isSeparator() && !a->menu() && !command)
                    command = a;
            QVERIFY2(command, c.name);
            // Highlights the item as hovering or the arrow keys would, without running its
            // command.
            popup->setActiveAction(command);
            // Cuts at the tab first and then at the opening bracket: a text such as コピー(&C), a tab
            // and Ctrl+C becomes コピー.
            const QString expected =
                command->text().section(QLatin1Char('\t'), 0, 0).section(QLatin1Char('('), 0, 0);
            QCOMPARE(status->GetPaneText(0), expected);
            // The action carries its command number as data, and looking up the prompt by that
            // number must give the same text.
            QCOMPARE(menuBar.CommandPrompt(command->data().toInt()), expected);
            popup->close();
            // Retried with the event loop running, because the pane may get its text back only
            // after close has returned.
            QTRY_COMPARE(status->GetPaneText(0), QStringLiteral("待機中"));
        }
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(FrameTipsTest)
#include "frame_tips_test.moc"
