// The owner-drawn bars in grabs: the status bar's panes and grip, the tool bar's hot tracking,
// command update and custom drawing, and the tab control's colours.

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "ui/status_bar_ex.h"
#include "ui/tab_ctrl_ex.h"
#include "ui/theme.h"
#include "ui/tool_bar_ex.h"
#include "ui/window_metrics.h"

namespace {

// The right-most column of `image` inside `area` that has a pixel of `colour`; -1 when none.
int RightMostOf(const QImage& image, const QRect& area, const QColor& colour) {
    for (int x = area.right(); x >= area.left(); --x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixelColor(x, y) == colour) {
                return x;
            }
        }
    }
    return -1;
}

int CountOf(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

QImage BlackSquares(int count) {
    QImage strip(16 * count, 15, QImage::Format_RGB32);
    strip.fill(GetSysColor(COLOR_BTNFACE));
    QPainter p(&strip);
    for (int i = 0; i < count; ++i) {
        p.fillRect(QRect(i * 16 + 3, 3, 10, 9), Qt::black);
    }
    return strip;
}

void MoveMouse(QWidget* w, const QPoint& pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

}  // namespace

class BarsTest : public QObject {
    Q_OBJECT
private slots:
    void statusTextStaysClearOfTheGrip();
    void statusPanesStretch();
    void hotFrameGoesAtTheTimerAfterLeaving();
    void commandUpdateEmbossesADisabledButton();
    void customDrawCanSkipAButton();
    void tabsTakeTheirColours();
};

void BarsTest::statusTextStaysClearOfTheGrip() {
    CStatusBarEx bar;
    bar.SetIndicators({0, 0});
    bar.SetPaneInfo(0, 0, SBPS_STRETCH | SBPS_NOBORDERS, 50);
    bar.SetPaneInfo(1, 0, SBPS_NORMAL, 200);
    bar.SetPaneText(0, QStringLiteral("レディ"));
    bar.SetPaneText(
        1, QStringLiteral("とても長いステータスの文字列がグリップの手前で切れること WWWWWWWWWWWWWWWW"));
    bar.resize(300, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QImage shot = bar.grab().toImage();
    const QRect grip = bar.GripRect();
    QCOMPARE(grip, QRect(300 - bar.height(), 0, bar.height(), bar.height()));
    QCOMPARE(shot.pixelColor(grip.left() + 1, 1), GetThemeSysColor(COLOR_BTNFACE));
    QCOMPARE(shot.pixelColor(1, 1), GetDeepPurpleColor());
    // Text is white on purple: the last pane's text ends at least 8 pixels left of the grip.
    const int lastWhite = RightMostOf(shot, QRect(0, 0, grip.left(), bar.height()), QColor(Qt::white));
    QVERIFY(lastWhite > 0);
    QVERIFY2(lastWhite <= grip.left() - 8 - 1, qPrintable(QString::number(lastWhite)));
    // The last pane is right-aligned: with a short text it still ends near the limit.
    bar.SetPaneText(1, QStringLiteral("読み込み専用"));
    const QImage shortShot = bar.grab().toImage();
    const int shortWhite = RightMostOf(shortShot, QRect(0, 0, grip.left(), bar.height()), QColor(Qt::white));
    QVERIFY(shortWhite <= grip.left() - 9);
    QVERIFY(shortWhite >= grip.left() - 14);
}

void BarsTest::statusPanesStretch() {
    CStatusBarEx bar;
    bar.SetIndicators({0, 0, 0});
    bar.SetPaneInfo(0, 0, SBPS_NORMAL, 40);
    bar.SetPaneInfo(1, 0, SBPS_STRETCH, 60);
    bar.SetPaneInfo(2, 0, SBPS_NORMAL, 70);
    bar.resize(400, 20);
    // The spare width goes to the first stretching pane.
    const int spare = 400 - (40 + 60 + 70) - 20 - 4;
    QCOMPARE(bar.PaneRect(0), QRect(0, 0, 40, 20));
    QCOMPARE(bar.PaneRect(1), QRect(40, 0, 60 + spare, 20));
    QCOMPARE(bar.PaneRect(2), QRect(100 + spare, 0, 70, 20));
    // Texts keep 8 pixels from the left edge.
    QCOMPARE(bar.PaneTextRect(0).left(), 8);
    // Too narrow a bar gives no spare width.
    bar.resize(150, 20);
    QCOMPARE(bar.PaneRect(1).width(), 60);
    QCOMPARE(bar.CommandToIndex(0), 0);
}

void BarsTest::hotFrameGoesAtTheTimerAfterLeaving() {
    CToolBarEx bar;
    bar.SetButtons({11, 12, 0, 13});
    bar.LoadBitmap(BlackSquares(3));
    bar.resize(200, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QRect button = bar.GetItemRect(1);
    const QColor highlight = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);

    QCOMPARE(bar.grab().toImage().pixelColor(button.topLeft()), GetSysColor(COLOR_BTNFACE));
    QCursor::setPos(bar.mapToGlobal(button.center()));
    MoveMouse(&bar, button.center());
    QCOMPARE(bar.HotButton(), 1);
    QImage shot = bar.grab().toImage();
    QCOMPARE(shot.pixelColor(button.topLeft()), highlight);
    QCOMPARE(shot.pixelColor(button.bottomRight()), shadow);

    // A separator is never hot.
    MoveMouse(&bar, bar.GetItemRect(2).center());
    QCOMPARE(bar.HotButton(), -1);
    MoveMouse(&bar, button.center());
    QCOMPARE(bar.HotButton(), 1);

    // Still inside at the tick: the button stays hot.
    bar.OnHotTimer();
    QCOMPARE(bar.HotButton(), 1);
    // Outside at the next tick: the frame is gone.
    QCursor::setPos(bar.mapToGlobal(QPoint(500, 500)));
    bar.OnHotTimer();
    QCOMPARE(bar.HotButton(), -1);
    shot = bar.grab().toImage();
    QCOMPARE(shot.pixelColor(button.topLeft()), GetSysColor(COLOR_BTNFACE));
    QCOMPARE(shot.pixelColor(button.bottomRight()), GetSysColor(COLOR_BTNFACE));
}

void BarsTest::commandUpdateEmbossesADisabledButton() {
    CToolBarEx bar;
    bar.SetButtons({21, 22});
    bar.LoadBitmap(BlackSquares(2));
    bar.resize(120, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QRect button = bar.GetItemRect(1);
    QVERIFY(CountOf(bar.grab().toImage(), button, Qt::black) > 0);

    bool disable = true;
    bar.OnUpdateCmdUI([&disable](kv::CommandState& state) {
        if (state.id == 22) {
            state.enabled = !disable;
        }
        if (state.id == 21) {
            state.checked = true;
        }
    });
    QVERIFY(!(bar.GetButtonState(1) & TBSTATE_ENABLED));
    QVERIFY(bar.GetButtonState(0) & TBSTATE_CHECKED);
    const QImage shot = bar.grab().toImage();
    // Embossed: the picture is gone, its shape lies in highlight one pixel down and right under
    // shadow; no frame around the button.
    QCOMPARE(CountOf(shot, button, Qt::black), 0);
    QCOMPARE(CountOf(shot, button, GetSysColor(COLOR_BTNSHADOW)), 10 * 9);
    QVERIFY(CountOf(shot, button, GetSysColor(COLOR_BTNHIGHLIGHT)) > 0);
    QCOMPARE(shot.pixelColor(button.topLeft()), GetSysColor(COLOR_BTNFACE));
    QCOMPARE(shot.pixelColor(button.bottomRight()), GetSysColor(COLOR_BTNFACE));
    // The checked button is sunken: shadow at its top-left.
    QCOMPARE(shot.pixelColor(bar.GetItemRect(0).topLeft()), GetSysColor(COLOR_BTNSHADOW));

    // A disabled button is not hot and cannot be pressed.
    MoveMouse(&bar, button.center());
    QCOMPARE(bar.HotButton(), -1);
    int clicked = 0;
    connect(&bar, &CToolBarEx::Command, &bar, [&clicked](int) { ++clicked; });
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, button.center());
    QCOMPARE(clicked, 0);
    disable = false;
    bar.OnUpdateCmdUI([&disable](kv::CommandState& state) { state.enabled = !disable; });
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, button.center());
    QCOMPARE(clicked, 1);
}

void BarsTest::customDrawCanSkipAButton() {
    CToolBarEx bar;
    bar.SetButtons({31, 32});
    bar.LoadBitmap(BlackSquares(2));
    bar.resize(120, bar.sizeHint().height());
    std::vector<std::pair<unsigned, int>> stages;
    connect(&bar, &CToolBarEx::CustomDraw, &bar, [&stages](ToolBarCustomDraw* nm) {
        stages.emplace_back(nm->drawStage, nm->itemSpec);
        if (nm->drawStage == CDDS_PREPAINT) {
            nm->result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        } else if (nm->drawStage == CDDS_ITEMPREPAINT) {
            nm->result = nm->itemSpec == 31 ? CDRF_SKIPDEFAULT : CDRF_NOTIFYPOSTPAINT;
        }
    });
    const QImage shot = bar.grab().toImage();
    const std::vector<std::pair<unsigned, int>> expected = {{CDDS_PREPAINT, 0},
                                                            {CDDS_ITEMPREPAINT, 31},
                                                            {CDDS_ITEMPREPAINT, 32},
                                                            {CDDS_ITEMPOSTPAINT, 32},
                                                            {CDDS_POSTPAINT, 0}};
    QCOMPARE(stages, expected);
    QCOMPARE(CountOf(shot, bar.GetItemRect(0), Qt::black), 0);
    QVERIFY(CountOf(shot, bar.GetItemRect(1), Qt::black) > 0);
}

void BarsTest::tabsTakeTheirColours() {
    CTabCtrlEx tabs;
    tabs.SetFaceColor(GetPanelLightColor());
    tabs.SetBandColor(GetSteelBlueColor());
    tabs.AddTab(QStringLiteral("WWWW"), QColor(200, 0, 0));
    tabs.AddTab(QStringLiteral("WWWW"), QColor(0, 0, 200));
    tabs.resize(300, tabs.sizeHint().height() + 6);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    const QImage shot = tabs.grab().toImage();
    const QRect last = tabs.tabRect(1);
    // The band runs across the full width beside the tabs; the tabs are in the face colour with
    // their own text colours.
    QCOMPARE(shot.pixelColor(299, last.center().y()), GetSteelBlueColor());
    QCOMPARE(shot.pixelColor(tabs.tabRect(0).left() + 1, tabs.tabRect(0).top() + 1), GetPanelLightColor());
    QVERIFY(CountOf(shot, tabs.tabRect(0), QColor(200, 0, 0)) > 0);
    QVERIFY(CountOf(shot, last, QColor(0, 0, 200)) > 0);
    QCOMPARE(CountOf(shot, last, QColor(200, 0, 0)), 0);
}

QTEST_MAIN(BarsTest)
#include "bars_test.moc"
