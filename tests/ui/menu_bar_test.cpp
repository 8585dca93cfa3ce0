// The menu bar on a frame under Qt Test: keyboard access (Alt, arrows, Escape, mnemonics), commands
// of entries with and without a popup, moving from popup to popup, and the inactive look.

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "ui/theme.h"
#include "ui/window_metrics.h"
#include "ui/zel_frame_wnd.h"

namespace {

constexpr int kOpen = 314;
constexpr int kCopy = 57634;
constexpr int kHelp = 227;
constexpr int kAccelerated = 4242;

// A frame that records the commands it receives and has one accelerator, Alt+Q.
class RecordingFrame : public CZelFrameWnd {
public:
    RecordingFrame() {
        MenuBar().SetBarColor(GetThemeSysColor(COLOR_MENU));
        MenuBar().Create(this, QMargins(4, 2, 4, 2), 59398);
        MenuBar().LoadMenu({
            {QStringLiteral("ファイル(&F)"),
             0,
             {{QStringLiteral("開く(&O)"), kOpen, {}}, {}, {QStringLiteral("終了(&X)"), 57665, {}}}},
            {QStringLiteral("編集(&E)"),
             0,
             {{QStringLiteral("コピー(&C)"), kCopy, {}},
              {QStringLiteral("回転(&R)"), 0, {{QStringLiteral("右"), 252, {}}}}}},
            {QStringLiteral("ヘルプ(&H)"), kHelp, {}},
        });
        setMenuWidget(&MenuBar());
        accel.Load(this, {{QKeyCombination(Qt::AltModifier, Qt::Key_Q), kAccelerated}});
        resize(400, 300);
    }
    bool OnCommand(int id) override {
        commands.push_back(id);
        return true;
    }
    std::vector<int> commands;
    CAccelTable accel;

protected:
    bool PreTranslateMessage(QObject* target, QEvent* event) override {
        return CZelFrameWnd::PreTranslateMessage(target, event) || accel.Translate(event);
    }
};

}  // namespace

class MenuBarTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keyboardWalksTheBar();
    void mnemonicsOpenTheirPopup();
    void otherAltLettersGoToTheAccelerators();
    void entryWithoutPopupSendsItsCommand();
    void popupCommandReachesTheFrame();
    void arrowsAndMouseMoveFromPopupToPopup();
    void inactiveFrameGreysTheItems();

private:
    RecordingFrame* frame_ = nullptr;
    CMenuBar* bar_ = nullptr;
};

void MenuBarTest::init() {
    frame_ = new RecordingFrame;
    bar_ = &frame_->MenuBar();
    frame_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame_));
    QApplication::setActiveWindow(frame_);
}

void MenuBarTest::cleanup() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    delete frame_;
    frame_ = nullptr;
}

void MenuBarTest::keyboardWalksTheBar() {
    QCOMPARE(bar_->ItemCount(), 3);
    // Alt pressed and released alone raises the first item.
    QTest::keyClick(frame_, Qt::Key_Alt);
    QCOMPARE(bar_->State(), int(CMenuBar::kSelected));
    QCOMPARE(bar_->CurrentItem(), 0);
    QVERIFY(bar_->Item(0).state & CMenuBarButton::kRaised);

    // Left and Right wrap around.
    struct Step {
        Qt::Key key;
        int item;
    };
    for (const Step& step : {Step{Qt::Key_Left, 2}, Step{Qt::Key_Right, 0}, Step{Qt::Key_Right, 1},
                             Step{Qt::Key_Right, 2}, Step{Qt::Key_Right, 0}}) {
        QTest::keyClick(frame_, step.key);
        QCOMPARE(bar_->State(), int(CMenuBar::kSelected));
        QCOMPARE(bar_->CurrentItem(), step.item);
    }
    QVERIFY(!(bar_->Item(2).state & CMenuBarButton::kRaised));

    // Escape clears; Alt again selects, Alt once more clears.
    QTest::keyClick(frame_, Qt::Key_Escape);
    QCOMPARE(bar_->State(), int(CMenuBar::kNone));
    QCOMPARE(bar_->CurrentItem(), -1);
    QTest::keyClick(frame_, Qt::Key_Alt);
    QTest::keyClick(frame_, Qt::Key_Alt);
    QCOMPARE(bar_->State(), int(CMenuBar::kNone));

    // Down opens the popup of the selected item; Escape in the popup closes it and the bar.
    QTest::keyClick(frame_, Qt::Key_Alt);
    QTest::keyClick(frame_, Qt::Key_Down);
    QCOMPARE(bar_->State(), int(CMenuBar::kPopup));
    QTRY_VERIFY(bar_->OpenPopup() && bar_->OpenPopup()->isVisible());
    QVERIFY(bar_->Item(0).state & CMenuBarButton::kPressed);
    QTest::keyClick(bar_->OpenPopup(), Qt::Key_Escape);
    QTRY_COMPARE(bar_->State(), int(CMenuBar::kNone));
    QVERIFY(!QApplication::activePopupWidget());

    // Any other key while selected clears the selection and is not taken.
    QTest::keyClick(frame_, Qt::Key_Alt);
    QTest::keyClick(frame_, Qt::Key_F5);
    QCOMPARE(bar_->State(), int(CMenuBar::kNone));
}

void MenuBarTest::mnemonicsOpenTheirPopup() {
    QTest::keyClick(frame_, Qt::Key_E, Qt::AltModifier);
    QCOMPARE(bar_->State(), int(CMenuBar::kPopup));
    QCOMPARE(bar_->CurrentItem(), 1);
    QTRY_VERIFY(bar_->OpenPopup() && bar_->OpenPopup()->isVisible());
    QCOMPARE(bar_->OpenPopup(), bar_->Item(1).submenu);
    // The popup opens under its button.
    const QPoint below =
        bar_->mapToGlobal(QPoint(bar_->Item(1).rect.left() - 1, bar_->Item(1).rect.bottom() + 1));
    QCOMPARE(bar_->OpenPopup()->pos(), below);
    // Alt in the popup closes it, and its release selects nothing.
    QTest::keyPress(bar_->OpenPopup(), Qt::Key_Alt);
    QTRY_COMPARE(bar_->State(), int(CMenuBar::kNone));
    QTest::keyRelease(frame_, Qt::Key_Alt);
    QCOMPARE(bar_->State(), int(CMenuBar::kNone));

    // With the bar selected, the letter alone opens the popup.
    QTest::keyClick(frame_, Qt::Key_Alt);
    QTest::keyClick(frame_, Qt::Key_F);
    QCOMPARE(bar_->CurrentItem(), 0);
    QTRY_VERIFY(bar_->OpenPopup() && bar_->OpenPopup()->isVisible());
    QTest::keyClick(bar_->OpenPopup(), Qt::Key_Escape);
    QTRY_COMPARE(bar_->State(), int(CMenuBar::kNone));

    // A letter that is no mnemonic, with the bar selected, is swallowed and keeps the selection.
    QTest::keyClick(frame_, Qt::Key_Alt);
    QTest::keyClick(frame_, Qt::Key_Z);
    QCOMPARE(bar_->State(), int(CMenuBar::kSelected));
    QVERIFY(frame_->commands.empty());
}

void MenuBarTest::otherAltLettersGoToTheAccelerators() {
    // Alt down, Q down and up, Alt up: letting go of Alt after an accelerator leaves the bar alone.
    QTest::keyClick(frame_, Qt::Key_Q, Qt::AltModifier);
    QCOMPARE(frame_->commands, std::vector<int>{kAccelerated});
    QCOMPARE(bar_->State(), int(CMenuBar::kNone));
    // Alt alone afterwards still selects the bar.
    QTest::keyClick(frame_, Qt::Key_Alt);
    QCOMPARE(bar_->State(), int(CMenuBar::kSelected));
}

void MenuBarTest::entryWithoutPopupSendsItsCommand() {
    QTest::keyClick(frame_, Qt::Key_H, Qt::AltModifier);
    QCOMPARE(frame_->commands, std::vector<int>{kHelp});
    QCOMPARE(bar_->State(), int(CMenuBar::kNone));
    QVERIFY(!QApplication::activePopupWidget());
    // A click does the same.
    QTest::mouseClick(bar_, Qt::LeftButton, Qt::NoModifier, bar_->Item(2).rect.center());
    QCOMPARE(frame_->commands, (std::vector<int>{kHelp, kHelp}));
}

void MenuBarTest::popupCommandReachesTheFrame() {
    QTest::mouseClick(bar_, Qt::LeftButton, Qt::NoModifier, bar_->Item(0).rect.center());
    QTRY_VERIFY(bar_->OpenPopup() && bar_->OpenPopup()->isVisible());
    QMenu* popup = bar_->OpenPopup();
    popup->actions().at(0)->trigger();
    popup->close();
    QCOMPARE(frame_->commands, std::vector<int>{kOpen});
    QTRY_COMPARE(bar_->State(), int(CMenuBar::kNone));
}

void MenuBarTest::arrowsAndMouseMoveFromPopupToPopup() {
    QTest::keyClick(frame_, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(bar_->OpenPopup() && bar_->OpenPopup()->isVisible());
    // Right on a plain entry goes to the next item's popup.
    QTest::keyClick(bar_->OpenPopup(), Qt::Key_Right);
    QTRY_VERIFY(bar_->OpenPopup() == bar_->Item(1).submenu && bar_->OpenPopup()->isVisible());
    QCOMPARE(bar_->CurrentItem(), 1);
    QCOMPARE(bar_->State(), int(CMenuBar::kPopup));
    // Left goes back, wrapping at the ends.
    QTest::keyClick(bar_->OpenPopup(), Qt::Key_Left);
    QTRY_VERIFY(bar_->OpenPopup() == bar_->Item(0).submenu && bar_->OpenPopup()->isVisible());
    QTest::keyClick(bar_->OpenPopup(), Qt::Key_Left);
    // Item 2 has no popup: it sends its command and the loop ends.
    QTRY_COMPARE(frame_->commands, std::vector<int>{kHelp});
    QCOMPARE(bar_->State(), int(CMenuBar::kNone));
    QVERIFY(!QApplication::activePopupWidget());

    // The mouse moving onto another item while a popup runs switches to that item's popup.
    QTest::keyClick(frame_, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(bar_->OpenPopup() && bar_->OpenPopup()->isVisible());
    QMenu* popup = bar_->OpenPopup();
    const QPoint overEdit = bar_->mapToGlobal(bar_->Item(1).rect.center());
    QMouseEvent move(QEvent::MouseMove, popup->mapFromGlobal(QPointF(overEdit)), QPointF(overEdit),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &move);
    QTRY_VERIFY(bar_->OpenPopup() == bar_->Item(1).submenu && bar_->OpenPopup()->isVisible());

    // A click on the open item's button closes the popup and leaves the item raised.
    QMenu* edit = bar_->OpenPopup();
    QMouseEvent press(QEvent::MouseButtonPress, edit->mapFromGlobal(QPointF(overEdit)), QPointF(overEdit),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    QTRY_COMPARE(bar_->State(), int(CMenuBar::kSelected));
    QCOMPARE(bar_->CurrentItem(), 1);
    QVERIFY(!edit->isVisible());
}

void MenuBarTest::inactiveFrameGreysTheItems() {
    QVERIFY(bar_->ActiveLook());
    QWidget other;
    other.resize(100, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY(!bar_->ActiveLook());
    for (int i = 0; i < bar_->ItemCount(); ++i) {
        QVERIFY(bar_->Item(i).state & CMenuBarButton::kInactive);
    }
    const QImage shot = bar_->grab().toImage();
    bool grey = false;
    for (int x = bar_->Item(0).rect.left(); x < bar_->Item(0).rect.right() && !grey; ++x) {
        for (int y = bar_->Item(0).rect.top(); y < bar_->Item(0).rect.bottom(); ++y) {
            grey = grey || shot.pixelColor(x, y) == GetSysColor(COLOR_GRAYTEXT);
        }
    }
    QVERIFY(grey);
    QApplication::setActiveWindow(frame_);
    QTRY_VERIFY(bar_->ActiveLook());
    QVERIFY(!(bar_->Item(0).state & CMenuBarButton::kInactive));
}

QTEST_MAIN(MenuBarTest)
#include "menu_bar_test.moc"
