// The frame base under Qt Test: its caption geometry and hit-testing, the caption buttons (press,
// drag off and back, release), maximising from the caption and the system menu, the status prompt,
// and a screenshot of an empty frame with its bars and a two-pane splitter.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/output_dir.h"
#include "tests/support/posted_events.h"
#include "ui/splitter.h"
#include "ui/status_bar_ex.h"
#include "ui/theme.h"
#include "ui/tool_bar_ex.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"
#include "ui/zel_frame_wnd.h"

namespace {

// Sends a left-button event straight to the widget, without the window system. sendEvent returns
// after the handler has run, so a test can check the direct effects on the next line; what the
// handler posts comes later.
void SendMouse(QWidget* w, QEvent::Type type, const QPoint& pos) {
    // Qt expects the buttons still held after the event, and after a release there are none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

QImage ToolStrip(const QColor& face) {
    // Four 16 x 15 pictures on the face colour, which the bar makes transparent.
    QImage strip(64, 15, QImage::Format_RGB32);
    // The background has to be the bar's own face colour, because that is the colour the bar
    // treats as transparent. SampleFrame therefore passes in toolBar->FaceColor().
    strip.fill(face);
    QPainter p(&strip);
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 140, 40), QColor(40, 60, 200), QColor(0, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        // Each picture leaves a rim of two pixels of the face colour inside its 16 x 15 cell: 2 +
        // 12 + 2 across and 2 + 11 + 2 down.
        p.fillRect(QRect(i * 16 + 2, 2, 12, 11), colours[i]);
        p.fillRect(QRect(i * 16 + 5, 5, 6, 5), QColor(250, 230, 80));
    }
    return strip;
}

// An empty frame put together as the program's frames are.
struct SampleFrame {
    // The frame is held by value and owns the widgets below it through Qt's parent links. The
    // three pointers are for access only: they must not be deleted here, and they end with the
    // frame.
    CZelFrameWnd frame;
    CToolBarEx* toolBar = nullptr;
    CStatusBarEx* statusBar = nullptr;
    CSplitter* splitter = nullptr;

    SampleFrame() {
        frame.setWindowTitle(QStringLiteral("アノテーション - 無題"));
        QPixmap icon(16, 16);
        icon.fill(GetAccentColor());
        {
            // The painter has its own block so that it has let go of the pixmap before the icon is
            // made from it.
            QPainter p(&icon);
            p.fillRect(QRect(2, 2, 12, 12), QColor(255, 251, 240));
            p.fillRect(QRect(4, 5, 8, 2), GetDeepPurpleColor());
            p.fillRect(QRect(4, 9, 6, 2), GetDeepPurpleColor());
        }
        frame.SetCaptionIcon(QIcon(icon));
        CMenuBar& bar = frame.MenuBar();
        bar.SetBarColor(GetThemeSysColor(COLOR_MENU));
        bar.Create(&frame, QMargins(), 59398);
        // Each entry is a text, a command number and a list of children. The top-level menus carry
        // 0 as they open a list, and the part after the tab is the shortcut text.
        bar.LoadMenu(
            {{QStringLiteral("ファイル(&F)"), 0, {{QStringLiteral("開く...(&O)\tCtrl+O"), 314, {}}}},
             {QStringLiteral("編集(&E)"), 0, {{QStringLiteral("コピー(&C)"), 57634, {}}}},
             {QStringLiteral("表示(&V)"), 0, {{QStringLiteral("ツールバー(&T)"), 59392, {}}}},
             {QStringLiteral("ヘルプ(&H)"), 0, {{QStringLiteral("バージョン情報(&A)..."), 57664, {}}}}});
        bar.SetBorders(QMargins(4, 2, 4, 2));
        frame.setMenuWidget(&bar);

        toolBar = new CToolBarEx(&frame);
        // The four numbers other than 0 go with the four pictures of ToolStrip.
        toolBar->SetButtons({314, 57603, 0, 57634, 57637});
        toolBar->SetFaceColor(GetThemeSysColor(COLOR_BTNFACE));
        toolBar->LoadBitmap(ToolStrip(toolBar->FaceColor()));
        auto* top = new QWidget(&frame);
        // The tool bar is not in a layout, so its holder needs a fixed height; otherwise the
        // column below would not know how much room to leave.
        top->setFixedHeight(toolBar->sizeHint().height());
        toolBar->setParent(top);
        // The width of 2000 is more than the frame's 800, and the holder clips the rest. The bar
        // thus fills the whole row without being resized. The position counts from the holder, so
        // the parent is set first.
        toolBar->setGeometry(QRect(QPoint(0, 0), QSize(2000, toolBar->sizeHint().height())));

        splitter = new CSplitter(&frame);
        splitter->CreateStatic(1, 2);
        auto* left = new QLabel(QStringLiteral("画像"), splitter);
        left->setAutoFillBackground(true);
        left->setAlignment(Qt::AlignCenter);
        QPalette pal = left->palette();
        // The label paints its background from the palette's window colour, which works because
        // autoFillBackground is on. The same palette is changed again for the right pane.
        pal.setColor(QPalette::Window, GetBevelBlueColor());
        left->setPalette(pal);
        auto* right = new QLabel(QStringLiteral("コメント"), splitter);
        right->setAutoFillBackground(true);
        right->setAlignment(Qt::AlignCenter);
        pal.setColor(QPalette::Window, GetPanelLightColor());
        right->setPalette(pal);
        splitter->SetPane(0, 0, left, QSize(420, 100));
        splitter->SetPane(0, 1, right, QSize(200, 100));
        splitter->SetSplitterColors(GetThemeSysColor(COLOR_BTNFACE), QColor(), QColor());

        auto* central = new QWidget(&frame);
        auto* column = new QVBoxLayout(central);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(top);
        // The stretch of 1 gives the splitter all the height that the fixed tool bar row leaves.
        column->addWidget(splitter, 1);
        frame.setCentralWidget(central);

        statusBar = new CStatusBarEx(&frame);
        statusBar->SetIndicators({0, 0});
        // Pane 0 stretches over the free width while pane 1 keeps its 90 pixels at the end.
        statusBar->SetPaneInfo(0, 0, SBPS_STRETCH | SBPS_NOBORDERS, 100);
        statusBar->SetPaneInfo(1, 0, SBPS_NORMAL, 90);
        statusBar->SetPaneText(0, QStringLiteral("レディ"));
        statusBar->SetPaneText(1, QStringLiteral("読み込み専用"));
        frame.setStatusBar(statusBar);
        // The pixel positions in emptyFrameScreenshot are worked out for this size, so they have
        // to change together.
        frame.resize(800, 560);
    }
};

}  // namespace

class ZelFrameWndTest : public QObject {
    Q_OBJECT
private slots:
    void captionGeometry_data();
    void captionGeometry();
    void hitTest_data();
    void hitTest();
    void closeButtonActsOnlyWhenReleasedOnIt();
    void doubleClickOnCaptionTogglesMaximise();
    void systemMenuFollowsTheWindowState();
    void statusPromptSetsOnlyAPositivePane();
    void emptyFrameScreenshot();
};

void ZelFrameWndTest::captionGeometry_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("boxes");
    QTest::addColumn<bool>("thick");
    QTest::addColumn<QRect>("minimize");
    QTest::addColumn<QRect>("maximize");
    QTest::addColumn<QRect>("close");
    QTest::newRow("800 sizable") << 800 << true << true << QRect(744, 7, 16, 16) << QRect(760, 7, 16, 16)
                                 << QRect(778, 7, 16, 16);
    // Without the two boxes the close button moves left by their combined width: 778 - 32 = 746.
    QTest::newRow("800 close alone") << 800 << false << true << QRect() << QRect() << QRect(746, 7, 16, 16);
    // A dialog frame is 3 pixels thick: every button sits one pixel further right.
    QTest::newRow("640 dialog frame")
        << 640 << true << false << QRect(585, 7, 16, 16) << QRect(601, 7, 16, 16) << QRect(619, 7, 16, 16);
}

void ZelFrameWndTest::captionGeometry() {
    QFETCH(int, width);
    QFETCH(bool, boxes);
    QFETCH(bool, thick);
    CZelFrameWnd frame;
    frame.SetFrameStyle(true, boxes, boxes, thick);
    frame.resize(width, 400);
    // The caption is the same for both frame thicknesses; it is the buttons and the client margins
    // that differ.
    QCOMPARE(frame.CaptionRect(), QRect(4, 5, width - 8, 18));
    QCOMPARE(frame.IconRect(), QRect(5, 7, 16, 16));
    if (boxes) {
        // QTEST compares with the column of that name in the current row. Without the boxes these
        // two columns hold empty rectangles and are not looked at.
        QTEST(frame.ButtonRect(CZelFrameWnd::kMinimizeButton), "minimize");
        QTEST(frame.ButtonRect(CZelFrameWnd::kMaximizeButton), "maximize");
    }
    QTEST(frame.ButtonRect(CZelFrameWnd::kCloseButton), "close");
    // The client area starts below the caption, inside the sizing frame.
    const int f = thick ? 4 : 3;
    // The top margin is where the caption ends, 5 + 18 = 23, whatever the frame's thickness.
    QCOMPARE(frame.NonClientMargins(), QMargins(f, 23, f, f));
}

void ZelFrameWndTest::hitTest_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected");
    QTest::newRow("icon") << QPoint(5, 7) << int(HTSYSMENU);
    // The icon starts at (5, 7) and is 16 pixels square, so (20, 22) is its last pixel.
    QTest::newRow("icon corner") << QPoint(20, 22) << int(HTSYSMENU);
    // A button counts as caption here, so code that handles a press has to tell the buttons apart
    // by ButtonRect.
    QTest::newRow("close button") << QPoint(785, 14) << int(HTCAPTION);
    QTest::newRow("minimize button") << QPoint(744, 7) << int(HTCAPTION);
    QTest::newRow("caption text") << QPoint(300, 12) << int(HTCAPTION);
    // Row 4 is the first below the 4-pixel sizing edge. It already belongs to the caption, though
    // CaptionRect starts at 5.
    QTest::newRow("caption zone top") << QPoint(300, 4) << int(HTCAPTION);
    QTest::newRow("caption bottom row") << QPoint(300, 22) << int(HTCAPTION);
    QTest::newRow("top left") << QPoint(2, 2) << int(HTTOPLEFT);
    // The corners reach further along the edges than the frame is thick: 15 pixels down the left
    // side still resizes both ways, while at 200 the same edge gives HTLEFT.
    QTest::newRow("top left below frame") << QPoint(1, 15) << int(HTTOPLEFT);
    QTest::newRow("top") << QPoint(300, 1) << int(HTTOP);
    QTest::newRow("top right") << QPoint(790, 3) << int(HTTOPRIGHT);
    QTest::newRow("left") << QPoint(1, 200) << int(HTLEFT);
    QTest::newRow("right") << QPoint(797, 200) << int(HTRIGHT);
    QTest::newRow("bottom") << QPoint(400, 398) << int(HTBOTTOM);
    QTest::newRow("bottom right") << QPoint(799, 399) << int(HTBOTTOMRIGHT);
    QTest::newRow("bottom left") << QPoint(3, 390) << int(HTBOTTOMLEFT);
    // Row 23 is the first below the caption, so this point and (300, 22) mark the boundary from
    // both sides.
    QTest::newRow("client") << QPoint(400, 23) << int(HTCLIENT);
    // The right edge takes columns 796 to 799, which makes 795 the last column of the client area.
    QTest::newRow("client right of caption") << QPoint(795, 30) << int(HTCLIENT);
}

void ZelFrameWndTest::hitTest() {
    QFETCH(QPoint, point);
    CZelFrameWnd frame;
    frame.resize(800, 400);
    QTEST(frame.HitTest(point), "expected");
}

void ZelFrameWndTest::closeButtonActsOnlyWhenReleasedOnIt() {
    CZelFrameWnd frame;
    frame.resize(400, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QPoint on = frame.ButtonRect(CZelFrameWnd::kCloseButton).center();
    // For a width of 400 the button's centre is (385, 14), so this point is (325, 54), in the
    // client area and clear of the other buttons.
    const QPoint off = on + QPoint(-60, 40);

    // Press, drag off (released look), release off: nothing.
    SendMouse(&frame, QEvent::MouseButtonPress, on);
    QVERIFY(frame.IsPressed(CZelFrameWnd::kCloseButton));
    SendMouse(&frame, QEvent::MouseMove, off);
    // Leaving the button clears the pressed look but not the press itself: further down, dragging
    // back makes it look pressed again.
    QVERIFY(!frame.IsPressed(CZelFrameWnd::kCloseButton));
    SendMouse(&frame, QEvent::MouseButtonRelease, off);
    QVERIFY(kvtest::DeliverPostedEvents());  // a close the release asked for has happened
    QVERIFY(frame.isVisible());
    // (-1, -1) stands for no press in progress, so the release has ended this one.
    QCOMPARE(frame.PressPoint(), QPoint(-1, -1));

    // A press on the maximise button released on the close button does nothing either.
    SendMouse(&frame, QEvent::MouseButtonPress, frame.ButtonRect(CZelFrameWnd::kMaximizeButton).center());
    SendMouse(&frame, QEvent::MouseButtonRelease, on);
    // Any close or maximise that was wrongly posted has to be delivered first, or the checks below
    // would pass too early.
    QVERIFY(kvtest::DeliverPostedEvents());
    QVERIFY(frame.isVisible());
    QVERIFY(!frame.isMaximized());

    // Press, drag off, drag back (pressed again), release: the frame closes.
    SendMouse(&frame, QEvent::MouseButtonPress, on);
    SendMouse(&frame, QEvent::MouseMove, off);
    SendMouse(&frame, QEvent::MouseMove, on);
    QVERIFY(frame.IsPressed(CZelFrameWnd::kCloseButton));
    SendMouse(&frame, QEvent::MouseButtonRelease, on);
    QVERIFY(!frame.IsPressed(CZelFrameWnd::kCloseButton));
    // The close may be carried out after the release handler has returned, so the test waits for
    // it.
    QTRY_VERIFY(!frame.isVisible());
}

void ZelFrameWndTest::doubleClickOnCaptionTogglesMaximise() {
    CZelFrameWnd frame;
    frame.resize(400, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // Row 12 lies within the caption, and column 150 is between the icon and the buttons.
    const QPoint caption(150, 12);
    SendMouse(&frame, QEvent::MouseButtonDblClick, caption);
    QTRY_VERIFY(frame.isMaximized());
    // The release completes the first double click, so the second one starts with no button held.
    SendMouse(&frame, QEvent::MouseButtonRelease, caption);
    SendMouse(&frame, QEvent::MouseButtonDblClick, caption);
    QTRY_VERIFY(!frame.isMaximized());
    // Below the caption a double click is the client's.
    SendMouse(&frame, QEvent::MouseButtonDblClick, QPoint(150, 100));
    // A waiting check would succeed at once here, since the frame is not maximised yet. Delivering
    // the posted events first gives a wrong maximise the chance to show.
    QVERIFY(kvtest::DeliverPostedEvents());
    QVERIFY(!frame.isMaximized());
    // The maximise button pressed and released on it maximises too.
    const QPoint maximize = frame.ButtonRect(CZelFrameWnd::kMaximizeButton).center();
    SendMouse(&frame, QEvent::MouseButtonPress, maximize);
    SendMouse(&frame, QEvent::MouseButtonRelease, maximize);
    QTRY_VERIFY(frame.isMaximized());
}

void ZelFrameWndTest::systemMenuFollowsTheWindowState() {
    CZelFrameWnd frame;
    frame.resize(400, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // Finds a menu item by the command number stored in its data. A command the menu does not have
    // reads as disabled, so the checks for enabled items also prove that those items exist.
    auto enabled = [&frame](int command) {
        for (QAction* a : frame.SystemMenu()->actions()) {
            if (a->data().toInt() == command) {
                return a->isEnabled();
            }
        }
        return false;
    };
    // The menu has not been opened yet, so its items are brought up to date by hand.
    frame.UpdateSystemMenu();
    QVERIFY(!enabled(SC_RESTORE));
    QVERIFY(enabled(SC_MOVE) && enabled(SC_SIZE) && enabled(SC_MAXIMIZE) && enabled(SC_MINIMIZE));

    frame.showMaximized();
    QTRY_VERIFY(frame.isMaximized());
    // Opening the menu from the caption icon enables its items for the maximised window.
    SendMouse(&frame, QEvent::MouseButtonPress, frame.IconRect().center());
    QTRY_VERIFY(frame.SystemMenu()->isVisible());
    // UpdateSystemMenu is not called this time, so the press on the icon must have refreshed the
    // items itself.
    QVERIFY(enabled(SC_RESTORE));
    QVERIFY(!enabled(SC_MOVE));
    QVERIFY(!enabled(SC_SIZE));
    QVERIFY(!enabled(SC_MAXIMIZE));
    QVERIFY(enabled(SC_MINIMIZE));
    QVERIFY(enabled(SC_CLOSE));
    frame.SystemMenu()->close();

    // Its commands act on the frame.
    QVERIFY(frame.OnCommand(SC_RESTORE));
    QTRY_VERIFY(!frame.isMaximized());
    // This takes the other way in, calling the system command handler directly where the restore
    // went through OnCommand.
    frame.OnSysCommand(SC_CLOSE);
    QTRY_VERIFY(!frame.isVisible());
}

void ZelFrameWndTest::statusPromptSetsOnlyAPositivePane() {
    CStatusBarEx bar;
    bar.SetIndicators({0, 0});
    bar.SetPaneText(0, QStringLiteral("first"));
    bar.SetPaneText(1, QStringLiteral("second"));

    // A control numbered in the string table's range prompts with its string, whole.
    QWidget control;
    SetControlId(&control, 6177);
    CStatusPrompt prompt(&bar, 1);
    const QString text = prompt.PromptFor(&control);
    // The line break shows that PromptFor returns the whole string; cutting it to one line is left
    // to Update.
    QVERIFY(text.contains(QLatin1Char('\n')));
    QVERIFY(prompt.PromptFor(&bar).isEmpty());
    prompt.AddPrompt(77, QStringLiteral("registered"));
    // Adding a prompt for a number that already has one replaces it.
    prompt.AddPrompt(77, QStringLiteral("replaced"));
    SetControlId(&control, 77);
    QCOMPARE(prompt.PromptFor(&control), QStringLiteral("replaced"));

    // Only the first line goes into the pane, and only while enabled.
    prompt.SetFixedText(text);
    prompt.Update();
    // The prompt starts disabled, so Update leaves the pane alone although a text is set.
    QCOMPARE(bar.GetPaneText(1), QStringLiteral("second"));
    prompt.Enable();
    prompt.Update();
    // section(..., 0, 0) is the part before the first line break.
    QCOMPARE(bar.GetPaneText(1), text.section(QLatin1Char('\n'), 0, 0));

    // Neither 0 nor -1 is a positive pane number, so even an enabled prompt with a text must leave
    // the first pane as it was.
    for (int pane : {0, -1}) {
        CStatusPrompt other(&bar, pane);
        other.Enable();
        other.SetFixedText(QStringLiteral("changed"));
        other.Update();
        QCOMPARE(bar.GetPaneText(0), QStringLiteral("first"));
    }
}

void ZelFrameWndTest::emptyFrameScreenshot() {
    SampleFrame sample;
    sample.frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sample.frame));
    // Activating the frame before the picture is taken gives the caption one known state to be
    // drawn in.
    QApplication::setActiveWindow(&sample.frame);
    QVERIFY(QTest::qWaitForWindowActive(&sample.frame));
    const QImage shot = sample.frame.grab().toImage();
    const QString dir = QString::fromStdString(kvtest::OutputDir().string());
    QVERIFY(!dir.isEmpty());
    QVERIFY(shot.save(dir + QStringLiteral("/zel_frame_empty.png")));

    const auto at = [&shot](int x, int y) { return shot.pixelColor(x, y); };
    QCOMPARE(at(0, 0), GetThemeSysColor(COLOR_ACTIVEBORDER));
    // In a frame 800 wide, column 799 is the outermost on the right, while column 3 in the next
    // check is the innermost of the 4-pixel left edge.
    QCOMPARE(at(799, 300), GetFrameDarkColor());
    QCOMPARE(at(3, 300), GetThemeSysColor(COLOR_BTNFACE));
    // The caption covers rows 5 to 22, so row 6 is just inside it, and column 400 is well away
    // from both icon and buttons.
    QCOMPARE(at(400, 6), GetAccentColor());
    // The menu bar lies right under the caption, the status bar at the bottom inside the frame.
    QCOMPARE(sample.frame.MenuBar().geometry().top(), 23);
    QCOMPARE(at(700, 25), GetThemeSysColor(COLOR_MENU));
    const QRect status = sample.statusBar->geometry();
    // The sizing edge takes the last 4 of the 560 rows. QRect::bottom() is the last row inside,
    // hence one less: 555.
    QCOMPARE(status.bottom(), 560 - 4 - 1);
    QCOMPARE(at(status.left() + 200, status.center().y() - 6), GetDeepPurpleColor());
    // Two panes side by side.
    QVERIFY(sample.splitter->GetPane(0, 0)->isVisible());
    QVERIFY(sample.splitter->GetPane(0, 1)->isVisible());
    // The left pane gets the ideal width that SampleFrame asked for, and the right one takes the
    // remainder.
    QCOMPARE(sample.splitter->PaneRect(0, 0).width(), 420);
}

// Provides main() with an application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ZelFrameWndTest)
#include "zel_frame_wnd_test.moc"
