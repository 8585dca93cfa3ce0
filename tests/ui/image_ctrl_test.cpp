// The image control driven through its environment: geometry, zoom, mouse scripts with the
// notifications they send, painting, drops, rotation, and a screenshot of the marks.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "image/dib_bitmap.h"
#include "tests/support/output_dir.h"
#include "ui/data_source.h"
#include "ui/image_ctrl.h"
#include "ui/tool_cursors.h"

using namespace kv;

namespace {

// Keys, cursor and timers the test decides; timers only record whether they run.
class FakeEnv : public CImageCtrlEnv {
public:
    // The base class keeps the control as ctrl_, which the overrides below use to map positions
    // and to answer which window is hit.
    explicit FakeEnv(CImageCtrl& c) : CImageCtrlEnv(c) {}
    // Tests set `cursor` in the control's own coordinates; it is turned into a screen position
    // here, where the control asks for it.
    QPoint CursorPos() const override { return ctrl_.mapToGlobal(cursor); }
    bool IsKeyDown(int key) const override { return keys.count(key) > 0; }
    // The point is ignored: `overCtrl` alone decides whether the mouse counts as being over the
    // control.
    QWidget* WindowAt(QPoint) const override { return overCtrl ? &ctrl_ : nullptr; }
    // The interval is dropped and nothing fires by itself. A test makes a tick by calling OnTimer
    // with the id, which keeps the timing exact.
    void StartTimer(int id, int) override { running.insert(id); }
    void KillTimer(int id) override { running.erase(id); }
    bool IsTimerRunning(int id) const override { return running.count(id) > 0; }

    QPoint cursor;
    std::set<int> keys;
    bool overCtrl = true;
    std::set<int> running;
};

// Holds copies of what a notification pointed to, so a test can look at it after the handler has
// returned. `quad` and `point` stay default for codes that carry neither.
struct Event {
    int code;
    CQuad quad;
    QPoint point;
};

// A 24-bit bitmap: top half red, bottom half blue, the top-left pixel green.
std::unique_ptr<CDibBitmap> MakeImage(int w, int h) {
    auto dib = std::make_unique<CDibBitmap>();
    dib->Create(w, h, 24);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so image row y is stored row h - 1 - y. The bytes of a pixel
        // run blue, green, red: 0, 0, 255 is red. With an odd height such as 21, h / 2 is 10, so
        // rows 0 to 9 are red and 10 to 20 blue.
        uint8_t* row = dib->StoredRow(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const bool top = y < h / 2;
            row[3 * x + 0] = top ? 0 : 255;
            row[3 * x + 1] = 0;
            row[3 * x + 2] = top ? 255 : 0;
        }
    }
    // The last stored row is the top image row. Its green pixel breaks the symmetry, so a picture
    // that is flipped or shifted shows up in the painting test.
    uint8_t* first = dib->StoredRow(h - 1);
    first[0] = 0;
    first[1] = 255;
    first[2] = 0;
    return dib;
}

// Relies on the cursor codes lying in one unbroken range between these two.
bool IsCursorCode(int code) {
    return code >= ICN_CURSOR_ARROW && code <= ICN_CURSOR_MOVE;
}

}  // namespace

// Each test builds its control with Make or MakeFit5, drives it by mouse events, direct calls or
// OnTimer, and then compares the state and the recorded events. A second Make within a test
// replaces the window, the environment and the image, so held keys, the cursor position and
// running timers start afresh.
class ImageCtrlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> owner;
    // `ctrl` and `env` are plain pointers that own nothing. Both change with each Make, so a
    // pointer saved from before the call must not be used after it.
    CImageCtrl* ctrl = nullptr;
    FakeEnv* env = nullptr;
    // The control is given a bare pointer to this bitmap, so the test keeps it here and calls
    // SetImage again whenever it puts another one in its place.
    std::unique_ptr<CDibBitmap> image;
    std::vector<Event> events;

    // A control of `w` x `h` showing a fresh image of `iw` x `ih`.
    void Make(int w, int h, int iw, int ih) {
        owner = std::make_unique<QWidget>();
        owner->resize(w + 20, h + 20);
        ctrl = new CImageCtrl;
        // The pointer is taken before the move, because ownership passes to the control while the
        // tests still need to change keys and cursor.
        auto e = std::make_unique<FakeEnv>(*ctrl);
        env = e.get();
        ctrl->SetEnvironment(std::move(e));
        // On failure this returns from Make alone; the calling test goes on.
        QVERIFY(ctrl->Create(false, QRect(0, 0, w, h), owner.get(), 2130));
        owner->show();
        image = MakeImage(iw, ih);
        ctrl->SetImage(image.get(), false, false);
        // Drops what an earlier control recorded. The handler is connected after creation, showing
        // and the first SetImage, so notifications sent during those steps are not in the list.
        events.clear();
        connect(ctrl, &CImageCtrl::Notify, ctrl, [this](ImageCtrlNotify* n) {
            // A failed comparison returns from this lambda, so the notification at fault is marked
            // as a failure and left out of `events`.
            QCOMPARE(n->window, ctrl);
            QCOMPARE(n->idFrom, 2130);
            // The type behind `data` depends on the code: the two mark codes carry a CQuad, mouse
            // enter and move a QPoint. The data pointer is left untouched for the other codes.
            Event e{n->code, {}, {}};
            if (n->code == ICN_MARKCHANGING || n->code == ICN_MARKDONE)
                e.quad = *static_cast<const CQuad*>(n->data);
            if (n->code == ICN_MOUSEENTER || n->code == ICN_MOUSEMOVE)
                e.point = *static_cast<const QPoint*>(n->data);
            events.push_back(e);
        });
    }

    // The codes sent, leaving out cursor changes and paintings.
    std::vector<int> Codes() const {
        // Cursor changes and paintings are left out because they depend on where the mouse is and
        // when the window repaints, which would make exact sequences brittle. Tests that care
        // about them read `events` directly.
        std::vector<int> out;
        for (const Event& e : events)
            if (!IsCursorCode(e.code) && e.code != ICN_PREPAINT)
                out.push_back(e.code);
        return out;
    }

    // Presses at `from`, moves through each point of `via` and releases at the last one. With an
    // empty `via` it is a plain click, released where it was pressed.
    void Drag(QPoint from, std::vector<QPoint> via) {
        QTest::mousePress(ctrl, Qt::LeftButton, {}, from);
        for (QPoint p : via) {
            // Set before the move is sent, so that the environment's cursor and the position in
            // the Qt event agree while the control handles it. The press leaves the environment's
            // cursor where it was.
            env->cursor = p;
            QTest::mouseMove(ctrl, p);
        }
        QTest::mouseRelease(ctrl, Qt::LeftButton, {}, via.empty() ? from : via.back());
    }

    // Fit mode with 5 client pixels per image pixel: image (x, y) is client (5x, 5y).
    void MakeFit5() {
        // 200 / 40 and 100 / 20 both give 5, so the image fills the control without a margin and
        // no offset enters the conversion.
        Make(200, 100, 40, 20);
        ctrl->SetCursorMode(ICM_MARK);
    }

private slots:
    void fitAndFixedRectangles() {
        // Zoom is counted in hundredths of a percent: 10000 shows one image pixel per client
        // pixel, and 50000 is five times that.
        Make(201, 100, 40, 20);
        // Fit: 201/40 against 100/20, the smaller wins; 1 spare pixel leaves the left edge at 0.
        QCOMPARE(ctrl->GetFitZoom(), 50000);
        QCOMPARE(ctrl->GetImageRect(), QRect(0, 0, 200, 100));
        // A rectangle without width gives the smallest value, 1, instead of a division by zero.
        QCOMPARE(ctrl->GetFitZoomForRect(QRect(0, 0, 0, 5)), 1);

        image = MakeImage(41, 21);
        ctrl->SetImage(image.get(), false, false);
        ctrl->SetZoomMode(true, true);
        QCOMPARE(ctrl->GetImageRect(), QRect(80, 39, 41, 21));  // (201-41)/2, (100-21)/2
        QCOMPARE(ctrl->GetClientRect(), QRect(0, 0, 201, 100));
        QCOMPARE(ctrl->GetSourceRect(), QRect(0, 0, 41, 21));
        // Setting the same mode again keeps the scroll-bar choice.
        ctrl->SetZoomMode(true, false);
        // At ten times its size the 41 x 21 image needs 410 x 210, more than the control has
        // either way, so a vertical bar must take some of the 201 pixels of width.
        ctrl->SetZoom(100000, false);
        QVERIFY(ctrl->GetClientRect().width() < 201);  // system bars still in use
    }

    void scrollRangesAndRequests() {
        Make(200, 100, 40, 20);
        ctrl->SetZoomMode(true, false);
        ctrl->SetZoom(100000, false);  // 400 x 200 in 200 x 100, internal positions
        ctrl->ScrollHorz(SB_BOTTOM, 0, true);
        ctrl->ScrollVert(SB_BOTTOM, 0, true);
        // The range on each axis is the zoomed size less the client size: 400 - 200 = 200 and 200
        // - 100 = 100. Divided by the factor 10, this puts the visible part at image (20, 10).
        QCOMPARE(ctrl->ScrollPos(), QPoint(200, 100));
        QCOMPARE(ctrl->GetImageRect(), QRect(-200, -100, 400, 200));
        QCOMPARE(ctrl->GetSourceRect(), QRect(20, 10, 20, 10));
        QCOMPARE(Codes(), (std::vector<int>{ICN_HSCROLLED, ICN_VSCROLLED}));
        events.clear();
        // Neither request moves the view: one is at its limit already, and 5000 is cut back to
        // 200, the present position. A scroll that changes nothing sends nothing.
        ctrl->ScrollHorz(SB_LINEDOWN, 0, true);  // already at the end
        ctrl->ScrollHorz(SB_THUMBPOSITION, 5000, true);
        QVERIFY(Codes().empty());
        // A line step is 8 pixels, 200 to 192. The page step that follows covers the remaining 192
        // and stops at 0.
        ctrl->ScrollHorz(SB_LINEUP, 0, true);
        QCOMPARE(ctrl->ScrollPos().x(), 192);
        ctrl->ScrollHorz(SB_PAGEUP, 0, true);
        QCOMPARE(ctrl->ScrollPos().x(), 0);

        // An axis that fits does not scroll.
        ctrl->SetZoom(10000, false);
        // At 10000 the image is 40 x 20 and fits inside the control. The list is emptied after the
        // zoom so that it holds what the scroll request alone sends.
        events.clear();
        ctrl->ScrollHorz(SB_BOTTOM, 0, true);
        QVERIFY(Codes().empty());

        // With system bars the bar's own limit applies: zoomed extent - client extent + 1.
        Make(200, 100, 40, 20);
        ctrl->SetZoomMode(true, true);
        ctrl->SetZoom(100000, false);
        ctrl->ScrollHorz(SB_BOTTOM, 0, true);
        // The client width is read back from the control, since the thickness of a system bar
        // depends on the widget style.
        QCOMPARE(ctrl->ScrollPos().x(), 400 - ctrl->GetClientRect().width() + 1);
    }

    void clientToImageAtEdges() {
        Make(200, 100, 40, 20);
        ctrl->SetZoomMode(true, false);
        // At factor 2, client (139, 69) is (79, 39) from the image corner and halves to pixel (39,
        // 19). Client x 140 gives 40, one past the last column. Points outside are held within 0
        // to width and 0 to height, so the `inside` flag is what tells (59, 50) from a hit on
        // column 0.
        ctrl->SetZoom(20000, false);  // 80 x 40 centred at (60, 30)
        struct Case {
            QPoint client;
            QPoint image;
            bool inside;
        } cases[] = {
            {{60, 30}, {0, 0}, true},     {{61, 31}, {0, 0}, true},   {{139, 69}, {39, 19}, true},
            {{140, 50}, {40, 10}, false}, {{59, 50}, {0, 10}, false}, {{100, 29}, {20, 0}, false},
            {{100, 70}, {20, 20}, false},
        };
        for (const Case& c : cases) {
            // Preset to the wrong answer, so a call that leaves the flag alone fails the test.
            bool inside = !c.inside;
            QCOMPARE(ctrl->ClientToImage(c.client, &inside), c.image);
            QCOMPARE(inside, c.inside);
        }
        // The way back gives the top-left client pixel of an image pixel: 60 + 2 * 39 = 138 and 30
        // + 2 * 19 = 68.
        QCOMPARE(ctrl->ImageToClient(QPoint(39, 19)), QPoint(138, 68));
        QCOMPARE(ctrl->ImageToClientRect(QRect(0, 0, 40, 20)), QRect(60, 30, 80, 40));
        // Without an image the point is (-1, -1), the flag is cleared and the fit zoom falls back
        // to 10000.
        ctrl->SetImage(nullptr, false, false);
        bool inside = true;
        QCOMPARE(ctrl->ClientToImage(QPoint(100, 50), &inside), QPoint(-1, -1));
        QVERIFY(!inside);
        QCOMPARE(ctrl->GetFitZoom(), 10000);
    }

    void resizeBelowFivePixelsIgnored() {
        Make(200, 100, 40, 20);
        ctrl->SetZoomMode(true, false);
        ctrl->SetZoom(100000, false);
        ctrl->ScrollHorz(SB_THUMBPOSITION, 120, true);
        const QRect src = ctrl->GetSourceRect();
        // A width or height under 5 must leave the position alone. Clamping to such a size would
        // lose the place the user had scrolled to.
        ctrl->resize(4, 100);
        QCOMPARE(ctrl->GetSourceRect(), src);
        QCOMPARE(ctrl->ScrollPos().x(), 120);
        ctrl->resize(200, 3);
        QCOMPARE(ctrl->GetSourceRect(), src);
        // With 300 of 400 pixels visible the range ends at 100, so 120 is pulled back to 100. At
        // factor 10 that shows image columns 10 to 39.
        ctrl->resize(300, 100);  // the position is clamped into the smaller range
        QCOMPARE(ctrl->ScrollPos().x(), 100);
        QCOMPARE(ctrl->GetSourceRect(), QRect(10, 0, 30, 10));

        // The image pane's refit keeps the visible part filling the window.
        ctrl->refitOnResize = true;
        // The visible part was 30 x 10 image pixels from column 10. 150 / 30 = 5 is smaller than
        // 75 / 10 = 7.5, so the zoom becomes 50000, and column 10 now starts at 10 * 5 = 50.
        ctrl->resize(150, 75);
        QCOMPARE(ctrl->GetZoom(), 50000);
        QCOMPARE(ctrl->ScrollPos(), QPoint(50, 0));
    }

    void zoomSteps() {
        // Steps are percentage points added or taken away, not factors: 5000 with a step of 10
        // becomes 6000. At exactly 10000 the rows use 20 without the key and 10 with it. A plain
        // step is cut at the maximum, 39000 to 40000, while a doubling that would pass it is not
        // made at all, so 30000 stays.
        struct Case {
            int mode;
            int zoom;
            bool key;
            int expected;
        } cases[] = {
            {ICM_ZOOMIN, 10000, false, 12000},     {ICM_ZOOMIN, 10000, true, 9000},
            {ICM_ZOOMIN, 5000, false, 6000},       {ICM_ZOOMIN, 20000, true, 18000},
            {ICM_ZOOMOUT, 10000, false, 8000},     {ICM_ZOOMOUT, 10000, true, 11000},
            {ICM_ZOOMOUT, 12000, false, 10000},    {ICM_ZOOMDOUBLE, 10000, false, 20000},
            {ICM_ZOOMDOUBLE, 10000, true, 5000},   {ICM_ZOOMHALVE, 10000, false, 5000},
            {ICM_ZOOMHALVE, 10000, true, 20000},   {ICM_ZOOMIN, 40000, false, 40000},
            {ICM_ZOOMDOUBLE, 30000, false, 30000}, {ICM_ZOOMIN, 39000, false, 40000},
        };
        for (const Case& c : cases) {
            // A new control for each row also means a new environment, so a key held in one row is
            // not still down in the next.
            Make(200, 100, 100, 50);
            ctrl->SetZoomMode(true, false);
            ctrl->maxZoom = 40000;
            ctrl->zoomStepBelow100 = 10;
            ctrl->zoomStepFrom100 = 20;
            ctrl->SetCursorMode(c.mode);
            // Timer 2 runs in the zoom modes. It watches the zoom key, as zoomKeyChangesTheCursor
            // shows.
            QVERIFY(env->running.count(2));
            ctrl->SetZoom(c.zoom, false);
            if (c.key)
                env->keys.insert(VK_CONTROL);
            // At 5000 the image covers just 50 x 25 pixels, so the click goes to the middle of the
            // part that is visible.
            const QPoint p = ctrl->GetVisibleImageRect().center();
            // Read before the click, to compare with the image point found at the same client
            // position afterwards. One pixel of difference is allowed for rounding.
            const QPoint under = ctrl->ClientToImage(p);
            QTest::mouseClick(ctrl, Qt::LeftButton, {}, p);
            QVERIFY2(ctrl->GetZoom() == c.expected,
                     qPrintable(QStringLiteral("mode %1 zoom %2 key %3 gave %4")
                                    .arg(c.mode)
                                    .arg(c.zoom)
                                    .arg(c.key)
                                    .arg(ctrl->GetZoom())));
            if (c.expected != c.zoom) {
                QCOMPARE(Codes().back(), int(ICN_ZOOMED));
                // The clicked image point stays under the cursor when the view can scroll there.
                if (ctrl->GetImageRect().width() > 200 && ctrl->GetImageRect().height() > 100)
                    QVERIFY((ctrl->ClientToImage(p) - under).manhattanLength() <= 1);
            }
        }

        // Fit mode: nothing with self zoom, a request without it.
        Make(200, 100, 100, 50);
        ctrl->SetCursorMode(ICM_ZOOMIN);
        QTest::mouseClick(ctrl, Qt::LeftButton, {}, QPoint(100, 50));
        // The click still reports the button, but in fit mode a control that zooms by itself has
        // nothing more to do.
        QCOMPARE(Codes(), std::vector<int>{ICN_BUTTONDOWN});
        ctrl->selfZoom = false;
        events.clear();
        // The key reverses the direction of the request too: the zoom-in tool asks its owner for
        // ICN_ZOOMOUT.
        env->keys.insert(VK_CONTROL);
        QTest::mouseClick(ctrl, Qt::LeftButton, {}, QPoint(100, 50));
        QCOMPARE(Codes(), (std::vector<int>{ICN_BUTTONDOWN, ICN_ZOOMOUT}));
    }

    void zoomAtPointCentresThePoint() {
        Make(200, 100, 400, 200);
        ctrl->SetZoomMode(true, false);
        // At factor 2 the point lies at (600, 300) in the zoomed image. Scrolling to (500, 250),
        // within the range of (600, 300), brings it to the control's centre at (100, 50).
        ctrl->ZoomAtPoint(20000, 300, 150);
        QCOMPARE(ctrl->GetZoom(), 20000);
        QCOMPARE(ctrl->ImageToClient(QPoint(300, 150)), QPoint(100, 50));
        QCOMPARE(ctrl->ClientToImage(QPoint(100, 50)), QPoint(300, 150));
        // Limits hold for ZoomAtPoint, not for SetZoom without centring.
        ctrl->ZoomAtPoint(-5, 0, 0);
        // A negative zoom ends at the upper limit, not the lower one. A value that is positive but
        // too small, such as 5, is raised to 10.
        QCOMPARE(ctrl->GetZoom(), 100000);
        ctrl->ZoomAtPoint(5, 0, 0);
        QCOMPARE(ctrl->GetZoom(), 10);
        ctrl->SetZoom(200000, false);
        QCOMPARE(ctrl->GetZoom(), 200000);
        ctrl->SetZoom(10000, true);
        QCOMPARE(ctrl->GetZoom(), 10000);
    }

    void newRectangleDrags() {
        MakeFit5();
        env->keys.insert(VK_SHIFT);
        // The drag runs from image (2, 2) to (20, 8), 18 wide and 6 high. Shift forces a square
        // with the shorter side, 6 x 6. Each move sends one ICN_MARKCHANGING and the release sends
        // ICN_MARKDONE with the final mark.
        Drag({10, 10}, {{60, 20}, {100, 40}});
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), QRect(2, 2, 6, 6));
        QCOMPARE(Codes(),
                 (std::vector<int>{ICN_BUTTONDOWN, ICN_MARKCHANGING, ICN_MARKCHANGING, ICN_MARKDONE}));
        QCOMPARE(events.back().quad.GetDiagonalRect(), QRect(2, 2, 6, 6));

        // One image pixel of drag: the minimum 1 x 1.
        env->keys.clear();
        ctrl->ClearCurrentMark();
        events.clear();
        // Five client pixels to the right are one image pixel, and the height of the drag is 0; it
        // is raised to 1 so that the mark is not empty.
        Drag({10, 10}, {{15, 10}});
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect().size(), QSize(1, 1));

        // A click without a move: button down then done, the mark as it was.
        ctrl->SetSelection(CQuad(QRect(20, 10, 5, 5)), true);
        events.clear();
        // The mark covers client (100, 50) to (125, 75), so this press is well outside it.
        // Starting a new mark takes a move; without one the old mark must survive the click.
        Drag({10, 10}, {});
        QCOMPARE(Codes(), (std::vector<int>{ICN_BUTTONDOWN, ICN_MARKDONE}));
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), QRect(20, 10, 5, 5));
        QCOMPARE(events.back().quad.GetDiagonalRect(), QRect(20, 10, 5, 5));
    }

    void moveStopsAtTheBorder() {
        MakeFit5();
        ctrl->SetSelection(CQuad(QRect(2, 2, 8, 8)), true);
        // The press falls inside the mark, away from its edges, so it moves the mark. The last
        // point asks for 16 image pixels to the left and up, but the mark stops at (0, 0) and
        // keeps its size.
        Drag({30, 30}, {{10, 10}, {0, 0}, {-50, -50}});
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), QRect(0, 0, 8, 8));
        // The far corner stops in the same way: 40 - 8 = 32 and 20 - 8 = 12.
        Drag({20, 20}, {{500, 500}});
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), QRect(32, 12, 8, 8));
        QCOMPARE(Codes().back(), int(ICN_MARKDONE));
    }

    void resizeByEachHandle() {
        // The mark spans client (50, 20) to (150, 80), and the handles are its corners and the
        // middles of its sides. Ten client pixels are two image pixels, so pulling the top-left
        // corner to (40, 10) turns (10, 4, 20, 12) into (8, 2, 22, 14), with the opposite corner
        // fixed. In the last row the left side is pulled to column 38, beyond the right side at
        // 30, and stops at 29.
        struct Case {
            QPoint from, to;
            QRect expected;
        } cases[] = {
            {{50, 20}, {40, 10}, QRect(8, 2, 22, 14)},
            {{150, 20}, {160, 10}, QRect(10, 2, 22, 14)},
            {{50, 80}, {40, 90}, QRect(8, 4, 22, 14)},
            {{150, 80}, {160, 90}, QRect(10, 4, 22, 14)},
            {{50, 50}, {40, 50}, QRect(8, 4, 22, 12)},
            {{100, 20}, {100, 10}, QRect(10, 2, 20, 14)},
            {{150, 50}, {160, 50}, QRect(10, 4, 22, 12)},
            {{100, 80}, {100, 90}, QRect(10, 4, 20, 14)},
            // Past the opposite side the mark keeps the minimum width.
            {{50, 50}, {190, 50}, QRect(29, 4, 1, 12)},
        };
        for (const Case& c : cases) {
            // A new control for each row leaves the event list empty, which the exact sequence
            // below depends on.
            MakeFit5();
            ctrl->SetSelection(CQuad(QRect(10, 4, 20, 12)), true);
            Drag(c.from, {c.to});
            QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), c.expected);
            QCOMPARE(Codes(), (std::vector<int>{ICN_BUTTONDOWN, ICN_MARKCHANGING, ICN_MARKDONE}));
        }
        // Square key on the right edge: the width follows the height.
        MakeFit5();
        ctrl->SetSelection(CQuad(QRect(10, 4, 20, 12)), true);
        env->keys.insert(VK_SHIFT);
        // The drag alone would make the mark 22 wide. Holding Shift sets the width to the height,
        // 12, and the left edge stays at 10.
        Drag({150, 50}, {{160, 50}});
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), QRect(10, 4, 12, 12));
    }

    void freehandPoints() {
        MakeFit5();
        ctrl->SetCursorMode(ICM_FREEHAND);
        // The moves give image points (4, 2), (4, 2), (6, 4) and (0, 20). The repeated point is
        // dropped, and the last one is clamped to the image, where the height itself, 20, is still
        // allowed. The press at (2, 2) adds no point of its own.
        Drag({10, 10}, {{20, 10}, {22, 11}, {30, 20}, {-40, 500}});
        const std::vector<QPoint> expected{{4, 2}, {6, 4}, {0, 20}};
        QCOMPARE(ctrl->FreehandPoints(), expected);
        // The mark is the box around the points: x from 0 to 6 and y from 2 to 20, which gives a
        // width of 6 and a height of 18.
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), QRect(0, 2, 6, 18));
        QCOMPARE(Codes().back(), int(ICN_MARKDONE));
    }

    void panStartAndEnd() {
        Make(200, 100, 40, 20);
        ctrl->SetZoomMode(true, false);
        ctrl->SetZoom(100000, false);
        ctrl->ScrollHorz(SB_THUMBPOSITION, 50, true);
        events.clear();
        ctrl->SetCursorMode(ICM_HAND);
        // The image follows the hand: moving 10 pixels left and up raises both scroll positions by
        // 10, from (50, 0) to (60, 10).
        Drag({100, 50}, {{90, 40}});
        QCOMPARE(ctrl->ScrollPos(), QPoint(60, 10));
        QCOMPARE(Codes(),
                 (std::vector<int>{ICN_BUTTONDOWN, ICN_PANSTART, ICN_HSCROLLED, ICN_VSCROLLED, ICN_PANEND}));
        // In fit mode the hand does nothing.
        ctrl->SetZoomMode(false, false);
        events.clear();
        Drag({100, 50}, {{90, 40}});
        QCOMPARE(Codes(), std::vector<int>{ICN_BUTTONDOWN});
    }

    void leaveNeverBeforeEnter() {
        MakeFit5();
        ctrl->EnableMousePositionNotify(true);
        env->overCtrl = false;
        // Timer 1 is where the control notices that the mouse has gone. With no enter sent so far,
        // a tick away from the control must stay silent.
        ctrl->OnTimer(1);
        QVERIFY(Codes().empty());
        env->overCtrl = true;
        QTest::mouseMove(ctrl, QPoint(50, 25));
        QTest::mouseMove(ctrl, QPoint(55, 25));
        // This tick finds the mouse still over the control and sends nothing. Of the two ticks
        // after it, the first sends the leave and the second must not repeat it.
        ctrl->OnTimer(1);
        env->overCtrl = false;
        ctrl->OnTimer(1);
        ctrl->OnTimer(1);
        QCOMPARE(Codes(), (std::vector<int>{ICN_MOUSEENTER, ICN_MOUSEMOVE, ICN_MOUSELEAVE}));
        const auto enter = std::find_if(events.begin(), events.end(),
                                        [](const Event& e) { return e.code == ICN_MOUSEENTER; });
        // The position sent is in image pixels: client (50, 25) divided by 5.
        QCOMPARE(enter->point, QPoint(10, 5));
    }

    void zoomKeyChangesTheCursor() {
        Make(200, 100, 100, 50);
        ctrl->SetZoomMode(true, false);
        ctrl->SetToolCursors(2181, 2315, 2353);
        ctrl->SetCursorMode(ICM_ZOOMIN);
        env->cursor = QPoint(100, 50);
        // Timer 2 compares the key with its last known state and acts on a change, so the first
        // tick has nothing to send.
        ctrl->OnTimer(2);
        QVERIFY(Codes().empty());  // key state unchanged
        env->keys.insert(VK_CONTROL);
        ctrl->OnTimer(2);
        QCOMPARE(events.back().code, int(ICN_CURSOR_ZOOMALT));
        ctrl->SetCursorMode(ICM_MARK);
        // Leaving the zoom tool must stop timer 2, as the key has no cursor to change in marking
        // mode.
        QVERIFY(!env->running.count(2));
    }

    // The loupe's three cursors as the control shows them: zoom in, zoom out while Shift is down, and
    // the limit once no step is left in the direction a click would zoom.
    void loupeCursorsFollowShiftAndLimit() {
        Make(200, 100, 100, 50);
        ctrl->SetZoomMode(true, false);
        ctrl->maxZoom = 40000;
        ctrl->minZoom = 2500;
        ctrl->zoomKey = VK_SHIFT;
        ctrl->SetToolCursors(kCursorZoomIn, kCursorZoomOut, kCursorZoomLimit);
        ctrl->SetCursorMode(ICM_ZOOMIN);
        env->cursor = QPoint(100, 50);
        // Cursors are compared by picture, because a QCursor does not tell which tool id it was
        // made from.
        const auto shown = [this] { return ctrl->cursor().pixmap().toImage(); };
        const auto art = [](int id) { return ToolCursor(id).pixmap().toImage(); };
        struct Case {
            int64_t zoom;
            bool shift;
            int cursor;
            int code;
        };
        // The direction of the click decides, not the zoom alone. At the maximum of 40000 the
        // limit cursor shows without Shift, while with Shift zooming out is still possible; at the
        // minimum of 2500 it is the other way round.
        const Case cases[] = {
            {10000, false, kCursorZoomIn, ICN_CURSOR_TOOL},
            {10000, true, kCursorZoomOut, ICN_CURSOR_ZOOMALT},
            {40000, false, kCursorZoomLimit, ICN_CURSOR_NOZOOM},
            {40000, true, kCursorZoomOut, ICN_CURSOR_ZOOMALT},
            {2500, true, kCursorZoomLimit, ICN_CURSOR_NOZOOM},
            {2500, false, kCursorZoomIn, ICN_CURSOR_TOOL},
        };
        for (const Case& c : cases) {
            ctrl->SetZoom(c.zoom, false);
            if (c.shift)
                env->keys.insert(VK_SHIFT);
            else
                env->keys.erase(VK_SHIFT);
            events.clear();
            // Called directly, since the fake timers do not fire. The list was emptied just
            // before, so the last event must come from this call.
            ctrl->UpdateCursor();
            const QByteArray where = QByteArray::number(qlonglong(c.zoom)) + (c.shift ? " with Shift" : "");
            QVERIFY2(!events.empty() && events.back().code == c.code, where);
            QVERIFY2(shown() == art(c.cursor), where);
            QCOMPARE(ctrl->cursor().hotSpot(), QPoint(12, 12));
        }
    }

    // The six tool cursors are our own 32 x 32 pictures, each unlike the others, with the hot spot
    // where the tool acts; saved for a look.
    void toolCursorArt() {
        const QString dir = QString::fromStdString(kvtest::OutputDir().string());
        struct Art {
            int id;
            const char* name;
            QPoint hot;
        };
        const Art arts[] = {
            {kCursorHand, "hand", {15, 15}},        {kCursorZoomIn, "zoom_in", {12, 12}},
            {kCursorZoomOut, "zoom_out", {12, 12}}, {kCursorZoomLimit, "zoom_limit", {12, 12}},
            {kCursorRange, "range", {15, 15}},      {kCursorFreehand, "freehand", {2, 30}}};
        // Six cells of 40 pixels, each with a 32-pixel picture 4 pixels in from the left and 8
        // from the top.
        QImage sheet(6 * 40, 48, QImage::Format_ARGB32);
        sheet.fill(QColor(128, 128, 128));
        QPainter sheetPainter(&sheet);
        std::vector<QImage> seen;
        for (int i = 0; i < 6; ++i) {
            const QCursor cursor = ToolCursor(arts[i].id);
            const QImage image = cursor.pixmap().toImage();
            QCOMPARE(cursor.shape(), Qt::BitmapCursor);
            QCOMPARE(image.size(), QSize(32, 32));
            QCOMPARE(cursor.hotSpot(), arts[i].hot);
            // The hot spot is on the picture (black or its white rim) or framed by it (the cross's
            // open centre), never out in an empty corner.
            bool near = false;
            // Looks for one nearly opaque pixel in the 9 x 9 square around the hot spot. valid()
            // is tested first because the square can leave the picture: for the hot spot (2, 30)
            // it reaches x = -2 and y = 34.
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    near = near || (image.valid(arts[i].hot + QPoint(dx, dy)) &&
                                    qAlpha(image.pixel(arts[i].hot + QPoint(dx, dy))) > 200);
            QVERIFY2(near, arts[i].name);
            for (const QImage& other : seen) QVERIFY2(image != other, arts[i].name);
            seen.push_back(image);
            QVERIFY(image.save(dir + QStringLiteral("/cursor_%1.png").arg(QLatin1String(arts[i].name))));
            sheetPainter.drawImage(4 + 40 * i, 8, image);
        }
        // Painting on the sheet is finished before it is saved.
        sheetPainter.end();
        QVERIFY(sheet.save(dir + QStringLiteral("/cursors.png")));
        // An id without art of ours (the image pane's shapes) keeps the plain cross.
        QCOMPARE(ToolCursor(1067).shape(), Qt::CrossCursor);
    }

    void paintsBackgroundAndImage() {
        Make(200, 100, 41, 21);
        ctrl->SetZoomMode(true, false);
        // The low byte of the colour is red, so 0x00FFFF is full red and green without blue.
        ctrl->SetBackgroundColor(0x00FFFF);  // yellow
        // The 41 x 21 image starts at (200 - 41) / 2 = 79 and (100 - 21) / 2 = 39, and so ends at
        // pixel (119, 59). The samples sit on both sides of these edges. Row 49 is image row 10,
        // the first blue one.
        const QImage shot = ctrl->grab().toImage();
        QCOMPARE(QColor(shot.pixel(0, 0)), QColor(255, 255, 0));
        QCOMPARE(QColor(shot.pixel(78, 38)), QColor(255, 255, 0));
        QCOMPARE(QColor(shot.pixel(79, 39)), QColor(0, 255, 0));   // top-left pixel
        QCOMPARE(QColor(shot.pixel(80, 39)), QColor(255, 0, 0));   // top half
        QCOMPARE(QColor(shot.pixel(80, 49)), QColor(0, 0, 255));   // bottom half
        QCOMPARE(QColor(shot.pixel(119, 59)), QColor(0, 0, 255));  // bottom-right pixel
        QCOMPARE(QColor(shot.pixel(120, 59)), QColor(255, 255, 0));
        QCOMPARE(QColor(shot.pixel(100, 60)), QColor(255, 255, 0));
        QCOMPARE(std::count_if(events.begin(), events.end(),
                               [](const Event& e) { return e.code == ICN_PREPAINT; }),
                 1);
    }

    void antsStepPerTick() {
        Make(200, 100, 40, 20);
        ctrl->SetZoomMode(true, false);
        ctrl->SetBackgroundColor(0xFFFFFF);
        QVERIFY(env->running.count(1));
        ctrl->SetSelection(CQuad(QRect(0, 0, 40, 20)), true);  // client (80, 40) to (120, 60)
        // The samples fit dashes of 4 pixels on and 4 off along the top edge: before the tick 80
        // to 83 are inverted, 84 to 87 plain, and 88 starts the next dash. One step later each
        // boundary lies a pixel further right, so 84 becomes inverted and 88 plain. Sampling
        // starts at 81 because pixel 80 is the green one.
        const QImage before = ctrl->grab().toImage();
        events.clear();
        QCOMPARE(ctrl->AntsPhase(), 0);
        ctrl->OnTimer(1);
        QCOMPARE(ctrl->AntsPhase(), 1);
        const QImage after = ctrl->grab().toImage();
        // The top edge's dashes moved one pixel along (inverted red shows cyan).
        const QColor red(255, 0, 0), cyan(0, 255, 255);
        QCOMPARE(QColor(before.pixel(81, 40)), cyan);
        QCOMPARE(QColor(after.pixel(81, 40)), cyan);
        QCOMPARE(QColor(before.pixel(84, 40)), red);
        QCOMPARE(QColor(after.pixel(84, 40)), cyan);
        QCOMPARE(QColor(before.pixel(88, 40)), cyan);
        QCOMPARE(QColor(after.pixel(88, 40)), red);
        // An ants step paints over the kept frame: no pre-paint notification.
        QVERIFY(Codes().empty() && events.empty());
        // With the tick above this makes 8, a whole pattern, so the phase is back at 0 and the
        // picture must equal the first one exactly.
        for (int i = 0; i < 7; ++i) ctrl->OnTimer(1);
        QCOMPARE(ctrl->AntsPhase(), 0);
        QCOMPARE(ctrl->grab().toImage(), before);
    }

    void dropReachesTheOwner() {
        for (bool enabled : {true, false}) {
            Make(200, 100, 40, 20);
            if (enabled)
                ctrl->EnableDrop();
            // The format is registered in both runs, so EnableDrop is the one thing that decides
            // whether the drop is taken.
            ctrl->AddDropFormat(CF_HDROP);
            std::vector<std::string> files;
            // The data has to be read inside the notification: GetDropData gives null again once
            // the drop has been handled, as the end of the loop checks.
            connect(ctrl, &CImageCtrl::Notify, ctrl, [&](ImageCtrlNotify* n) {
                if (n->code == ICN_DROP)
                    QVERIFY(ReadFileList(ctrl->GetDropData(), CF_HDROP, files));
            });
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/photo one.jpg"))});
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(ctrl, &enter);
            QCOMPARE(enter.isAccepted(), enabled);
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(ctrl, &drop);
            QCOMPARE(drop.isAccepted(), enabled);
            // `files` is filled by the ICN_DROP handler alone, so with drops disabled it must stay
            // empty.
            QCOMPARE(files.size(), size_t(enabled ? 1 : 0));
            if (enabled)
                QCOMPARE(files[0], std::string("/tmp/photo one.jpg"));
            QVERIFY(ctrl->GetDropData() == nullptr);
        }
    }

    void rotateTurnsMarksWithTheImage() {
        for (int degrees : {90, 180, 270}) {
            Make(200, 100, 40, 20);
            // Mark a 6 x 3 patch of the image in a colour of its own.
            for (int y = 3; y < 6; ++y)
                for (int x = 10; x < 16; ++x) {
                    // All three bytes are set to 7, a value MakeImage does not use, so a single
                    // byte is enough to recognise the patch after turning.
                    uint8_t* px = image->StoredRow(19 - y) + 3 * x;
                    px[0] = px[1] = px[2] = 7;
                }
            ctrl->SetSelection(CQuad(QRect(10, 3, 6, 3)), true);
            // The bitmap itself is turned in place, so the loops below ask it for its new height
            // and width.
            QCOMPARE(ctrl->Rotate(degrees), 1);
            QCOMPARE(Codes().back(), int(ICN_ROTATED));
            const QRect mark = ctrl->GetCurrentMark().GetDiagonalRect();
            QCOMPARE(mark.size(), degrees == 180 ? QSize(6, 3) : QSize(3, 6));
            for (int y = 0; y < image->Height(); ++y)
                for (int x = 0; x < image->Width(); ++x) {
                    // Every pixel is checked both ways, patch inside the mark and nothing of it
                    // outside. A mark of the right size in the wrong place, for instance turned
                    // the other way, therefore fails.
                    const bool patch = image->StoredRow(image->Height() - 1 - y)[3 * x] == 7;
                    QVERIFY2(patch == mark.contains(x, y),
                             qPrintable(QStringLiteral("%1: %2,%3").arg(degrees).arg(x).arg(y)));
                }
        }
    }

    void marksListRules() {
        MakeFit5();
        // Wholly left of the image: empty after clamping, refused.
        ctrl->SetCurrentMark(CQuad(QRect(-20, 2, 10, 5)));
        QVERIFY(ctrl->Marks().empty());
        QVERIFY(ctrl->GetCurrentMark() == CQuad());
        QCOMPARE(ctrl->SetMarks(
                     {CQuad(QRect(1, 1, 4, 4)), CQuad(QRect(-9, 0, 2, 2)), CQuad(QRect(5, 5, 2, 2))}, false),
                 0);
        // The middle mark ends left of the image and is refused. The call answers 0 and one mark
        // remains, although the third lies inside the image as well: marks before a refusal stay,
        // and the rest of the list is not taken.
        QCOMPARE(ctrl->Marks().size(), size_t(1));
        ctrl->SelectAll();
        QCOMPARE(ctrl->GetCurrentMark().GetDiagonalRect(), QRect(0, 0, 40, 20));
    }

    void screenshotOfEachShape() {
        Make(480, 320, 160, 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                uint8_t* px = image->StoredRow(99 - y) + 3 * x;
                // The largest values are 239, 238 and 200, so no channel wraps, and neighbouring
                // pixels differ enough for the final check to catch a wrong position.
                px[0] = uint8_t(80 + x);
                px[1] = uint8_t(60 + y + x / 2);
                px[2] = uint8_t(200 - y);
            }
        // The pixels were written after Make had already shown the image, so it is handed over
        // again.
        ctrl->SetImage(image.get(), false, true);
        // The owner outlines each area in its shape; the control adds the selection outline.
        ctrl->SetDrawCallback(
            [](QPainter* dc, int index, const CQuad* q, uint16_t, int64_t) {
                const QRect r = q->GetDiagonalRect();
                dc->setBrush(Qt::NoBrush);
                // The index is the mark's place in the list given to SetMarks. Four marks reach
                // all four branches, the last one the polyline.
                switch (index) {
                    case 0:
                        // A one-pixel outline in Qt reaches one pixel beyond the rectangle's width
                        // and height, so the size is cut by one to stay inside the area.
                        dc->drawRect(r.adjusted(0, 0, -1, -1));
                        break;
                    case 1:
                        dc->drawRoundedRect(r.adjusted(0, 0, -1, -1), 8, 8);
                        break;
                    case 2:
                        dc->drawEllipse(r.adjusted(0, 0, -1, -1));
                        break;
                    default:
                        dc->drawPolyline(QPolygon({r.topLeft(), r.center() + QPoint(-10, 15), r.center(),
                                                   QPoint(r.right(), r.top() + 10), r.bottomRight()}));
                        break;
                }
                return 0;
            },
            0);
        ctrl->SetMarks({CQuad(QRect(10, 10, 50, 30)), CQuad(QRect(90, 10, 60, 35)),
                        CQuad(QRect(15, 55, 55, 35)), CQuad(QRect(95, 55, 50, 38))},
                       true);
        const QImage shot = ctrl->grab().toImage();
        const QString dir = QString::fromStdString(kvtest::OutputDir().string());
        QVERIFY(shot.save(dir + QStringLiteral("/image_ctrl_marks.png")));
        // 480 / 160 = 3 is smaller than 320 / 100 = 3.2, so the image is 300 high with 10 pixels
        // left above it. The last mark then starts at client (285, 175). Pixel 293 is 8 further
        // along, the start of the second dash, and shows image column 293 / 3 = 97 of row (175 -
        // 10) / 3 = 55. Its red, green and blue are 145, 163 and 177, inverted to 110, 92 and 78.
        QCOMPARE(ctrl->GetImageRect(), QRect(0, 10, 480, 300));
        // The selected (last) mark is outlined too: a dash of its top edge inverts image pixel (97, 55).
        QCOMPARE(QColor(shot.pixel(293, 175)),
                 QColor(255 - (200 - 55), 255 - (60 + 55 + 97 / 2), 255 - (80 + 97)));
    }
};

QTEST_MAIN(ImageCtrlTest)
#include "image_ctrl_test.moc"
