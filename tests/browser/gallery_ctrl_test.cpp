// The gallery driven by a small test owner: geometry, drawing probed pixel by pixel, which pictures a
// repaint asks for, scrolling and its notifications, click, band and key selection, and renaming.

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <map>
#include <set>

#include "browser/gallery_ctrl.h"
#include "tests/support/output_dir.h"
#include "tests/support/posted_events.h"
#include "ui/draw_helpers.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

using Log = QList<QPair<int, int>>;  // notification code, item

// The expected rectangles and scroll ranges are computed from this number. No fixture sets a cell
// size before using it, so it has to equal the control's default cell: a client of 4 * 120 by 2 *
// 120 then shows 4 columns and 2 rows.
constexpr int kCell = 120;

// Writes down the notifications in the order they arrive, so a test can compare the complete
// sequence and notice a missing, doubled or misplaced one. It can also play the part of an owner
// that turns a new name down.
class TestOwner : public CGalleryOwner {
public:
    void OnGalleryNotify(NMGALLERY& nm) override {
        log.append({nm.code, nm.iItem});
        if (nm.code == GN_ENDRENAME) {
            // Read while the notification is running, because a refusal puts the old caption back
            // afterwards and the typed text could no longer be fetched.
            editedSeen = nm.hwndFrom->GetItemEditedText(nm.iItem);
            // For this code the data pointer leads to an int that holds the owner's answer.
            // Writing 0 refuses the name; leaving the int alone accepts it.
            if (refuseRename) {
                *static_cast<int*>(nm.data) = 0;
            }
        }
    }
    // It keeps growing until a test clears it, so tests clear it just before the action they want
    // to examine.
    Log log;
    bool refuseRename = false;
    QString editedSeen;
};

// A window holding the gallery and a second focusable widget, with a client area of an exact size.
struct Fixture {
    // The order of the steps matters. The picture callback has to be in place before the first
    // AddItem, since without one the control adds nothing, and the size is settled before the
    // window is shown and the layout calculated.
    explicit Fixture(int items, QSize client = QSize(4 * kCell, 2 * kCell)) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        gallery = new CGalleryCtrl(&window);
        other = new QLineEdit(&window);
        layout->addWidget(gallery);
        layout->addWidget(other);
        // A bar that came and went with the number of items would change the viewport's width.
        // Always shown, it takes a constant width that SetClient can add on top.
        gallery->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        gallery->SetOwner(&owner);
        // The callbacks look into the maps at the time of the call, so a test may fill sizes,
        // colors and captions after construction and only has to cause a repaint. They hold the
        // fixture's address, which therefore must not change.
        gallery->SetItemCallbacks(
            [this](int index, kv::CDibBitmap& bitmap, void*) {
                // Counts requests for each item, which lets a test tell a repaint from stored
                // pictures apart from one that fetches them again.
                ++pictureCalls[index];
                // Asking count() first keeps operator[] from inserting an empty size for an item
                // the test did not mention. Such an item gets a picture of 100 x 60.
                const QSize size = sizes.count(index) ? sizes[index] : QSize(100, 60);
                const uint32_t c = colors.count(index) ? colors[index] : 0x00FF00u;
                return bitmap.Create(size.width(), size.height(), 24, nullptr, nullptr, c);
            },
            [this](int index) { return sizes.count(index) ? sizes[index] : QSize(100, 60); });
        gallery->SetCaptionTextCallback([this](int index, QString& text, void*) {
            // Serves as evidence that cells were really painted: painting asks for captions even
            // when it asks for no picture.
            ++captionCalls;
            text = captions.count(index) ? captions[index] : QStringLiteral("item%1").arg(index);
        });
        // The browser's configuration.
        gallery->EnableMultiSelect(true);
        gallery->EnableRubberBand(true);
        gallery->EnableDragNotify(true);
        gallery->EnableFocusColors(true);
        gallery->EnableTypeAhead(true);
        // The 260 comes back as the edit's maximum length in the rename test. Without this call
        // renaming stays off and BeginRename returns false.
        gallery->SetRenameOptions(true, 260, true);
        gallery->captionFormat = CGalleryCtrl::DT_END_ELLIPSIS;
        // The stored captions match the default text of the caption callback, so a test that
        // switches to the stored ones still sees item0, item1 and so on.
        for (int i = 0; i < items; ++i) {
            gallery->AddItem(QStringLiteral("item%1").arg(i), false);
        }
        SetClient(client);
        window.show();
        window.activateWindow();
        // Only a widget in the active window can have the keyboard focus, so the wait comes before
        // setFocus. The tests for colours, keys and renaming depend on that focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        gallery->setFocus();
        QTRY_VERIFY(gallery->hasFocus());
        gallery->RecalcLayout(true);
    }
    // Gives the viewport, not the outer widget, the wanted size. For a client of 480 x 240 the
    // gallery is made 480 plus the bar's width wide and 240 high.
    void SetClient(QSize client) {
        const int bar = gallery->verticalScrollBar()->sizeHint().width();
        gallery->setFixedSize(client.width() + bar, client.height());
        // The window takes the size that the fixed gallery and the line edit below it need; the
        // events then carry the resize through before anybody measures.
        window.adjustSize();
        QApplication::processEvents();
    }
    // Lets pending paints run, then forgets what they asked for.
    void Settle() {
        // Paints still waiting from the set-up would otherwise run later and be counted against
        // the action under test.
        QVERIFY(kvtest::DeliverPostedEvents());
        pictureCalls.clear();
        captionCalls = 0;
    }
    // Uses the captions as stored in the control (for renaming) instead of the callback's.
    void UseStoredCaptions() { gallery->SetCaptionTextCallback({}); }
    // Asks item by item and returns a set, so comparisons depend neither on the order of selection
    // nor on the control's own list of selected items.
    std::set<int> Selected() const {
        std::set<int> s;
        for (int i = 0; i < gallery->GetItemCount(); ++i) {
            if (gallery->IsItemSelected(i)) {
                s.insert(i);
            }
        }
        return s;
    }
    // Replaces the selection through the programmatic calls, which send no notification: tests
    // compare the owner's log after this without clearing it in between.
    void Select(const std::set<int>& items) {
        gallery->SetAllSelected(false);
        for (int i : items) {
            gallery->SetItemSelected(i, true);
        }
    }
    // A point in the item's picture area, clear of caption and badge.
    QPoint PicturePoint(int index) const { return gallery->GetCellRect(index).topLeft() + QPoint(60, 30); }
    // Aims at the middle of the first caption line, not of the caption as a whole. With three
    // lines the caption's centre would fall on the second line, while a click has to meet the top
    // line to open the edit.
    QPoint CaptionPoint(int index) const {
        const QRect cell = gallery->GetCellRect(index);
        const QRect caption = gallery->GetCaptionRect(index, cell);
        return QPoint(caption.center().x(), caption.top() + gallery->CaptionLineHeight() / 2);
    }
    // Built by hand to state the held button: in a move event the button that caused it is
    // NoButton, and the left button belongs in the set of held ones. sendEvent returns after
    // handling, so the selection can be checked on the next line.
    void SendMove(QPoint point, Qt::KeyboardModifiers mods) {
        QMouseEvent move(QEvent::MouseMove, point, gallery->viewport()->mapToGlobal(point), Qt::NoButton,
                         Qt::LeftButton, mods);
        QApplication::sendEvent(gallery->viewport(), &move);
    }
    // The angle is in Qt's unit of an eighth of a degree, where 120 is one notch of a usual wheel.
    // Its y part turns the vertical wheel and its x part the horizontal one. The pixel delta stays
    // null, so only the angle can cause scrolling.
    void SendWheel(QWidget* target, QPoint angle) {
        const QPointF at(5, 5);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

    // The owner's data outlives the window, whose destruction still paints and notifies.
    TestOwner owner;
    std::map<int, QSize> sizes;
    std::map<int, uint32_t> colors;
    std::map<int, QString> captions;
    // Requests by item index since the last Settle. An index that is absent was not asked for, so
    // an empty map means no request at all.
    std::map<int, int> pictureCalls;
    int captionCalls = 0;
    // Members are destroyed in reverse order of declaration. Standing after the owner and the
    // maps, the window goes first and its callbacks still find them alive; moving it up would
    // break that.
    QWidget window;
    // Both widgets are children of the window, which deletes them; the fixture only refers to
    // them.
    CGalleryCtrl* gallery = nullptr;
    QLineEdit* other = nullptr;
};

QString OutputPath(const QString& name) {
    return QString::fromStdString(kvtest::OutputDir().string()) + QLatin1Char('/') + name;
}

// Rows of `area` holding dark text pixels: the first and one past the last (0, 0 when none).
std::pair<int, int> InkRows(const QImage& image, const QRect& area) {
    // The value -1 stands for no ink so far. The end is exclusive, so the difference of the pair
    // is a number of rows: ink from row 52 to row 60 gives (52, 61), a height of 9.
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Smoothing leaves pale pixels around the letters. Only those darker than middle grey
            // count, which presumes dark text on a light ground.
            if (qGray(image.pixel(x, y)) < 128) {
                first = first < 0 ? y : first;
                last = y;
                // One dark pixel is enough to count the row.
                break;
            }
        }
    }
    return first < 0 ? std::pair(0, 0) : std::pair(first, last + 1);
}

// COLORREF (red in the low byte) of a QColor, and back.
QColor FromRef(uint32_t ref) {
    // For example 0x0000FF is pure red and 0x00FFFF is red plus green, hence yellow.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

// Pixels of smoothed text in a colour: mostly of its hue, whatever the background they blend with.
int CountTextPixels(const QImage& image, const QRect& area, const QColor& color) {
    // All three channels must lie within 99 of the wanted colour. Take magenta (255, 0, 255) on
    // the selected cell's (20, 40, 200): the ground itself is 235 off in red and does not count,
    // while a pixel with seven tenths of magenta has a red of about 184, only 71 off, and does.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) < 100 && std::abs(c.green() - color.green()) < 100 &&
                 std::abs(c.blue() - color.blue()) < 100;
        }
    }
    return n;
}

// Finds where the style draws a part of the bar, so that clicks land on the arrow or the page area
// in whatever style is running. The option is filled by hand because QScrollBar keeps its own
// initStyleOption protected. The result holds for the current slider position only and must be
// asked for again after a scroll.
QRect BarSubControl(QScrollBar* bar, QStyle::SubControl sc) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = false;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, bar);
}

}  // namespace

// Lets the log type be a column of a test table. It specialises a Qt template and so has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Log)

class GalleryCtrlTest : public QObject {
    Q_OBJECT
private slots:
    void itemQueriesAndOutOfRangeIndexes();
    // Qt Test does not run a slot ending in _data as a test. It calls it first to fill the table
    // for the slot of the same name, which then runs once for each row.
    void gridFollowsTheClientArea_data();
    void gridFollowsTheClientArea();
    void hitTestsAndCellRectsAgree();
    void drawsFramesColoursPictureAndBadge();
    void captionLinesShowTheWholeText_data();
    void captionLinesShowTheWholeText();
    void selectionAndFocusRepaintsAskForNoPicture();
    void scrollCodesClampAndReportOnlyAtTheEnd();
    void scrollBarClicksReportOnceAfterTheMove();
    void wheelPagesAndRows();
    void clicksSelectAndNotify_data();
    void clicksSelectAndNotify();
    void doubleClickReportsTheItemUnderTheCursor();
    void rubberBandSelectsTheItemsItMeets();
    void keysMoveTheSelection();
    void typeAheadStepsThroughMatchingCaptions();
    void renameByCaptionClickEnterAndEsc();
    void renameEditScrollsWithItsCell();
    void renameIsCommittedBy_data();
    void renameIsCommittedBy();
    void resettingTheItemsDropsTheEdit();
};

// Uses a bare control with no window, owner or options, so the answers come from the item list
// alone. Indexes outside the list must give a neutral answer: 0, an empty string, or an untouched
// vector.
void GalleryCtrlTest::itemQueriesAndOutOfRangeIndexes() {
    CGalleryCtrl g;
    g.AddItem(QStringLiteral("dropped"), true);  // no picture callback yet: nothing is added
    QCOMPARE(g.GetItemCount(), 0);
    // This picture callback fails each time and no size callback is given, so the image size has
    // nothing to come from and is reported as 0 x 0.
    g.SetItemCallbacks([](int, kv::CDibBitmap&, void*) { return false; }, {});
    g.AddItem(QStringLiteral("a"), false);
    g.AddItem(QStringLiteral("b"), true);
    QCOMPARE(g.GetItemCount(), 2);
    // The result tells whether the state changed: 1 for a real change, 0 when the item already had
    // that state or the index is outside the list.
    QCOMPARE(g.SetItemSelected(1, true), 1);
    QCOMPARE(g.SetItemSelected(1, true), 0);  // no change
    QCOMPARE(g.SetItemSelected(0, false), 0);
    QCOMPARE(g.SetItemSelected(2, true), 0);
    QCOMPARE(g.GetFirstSelected(), 1);
    QCOMPARE(g.GetSelectedCount(), 1);
    QCOMPARE(g.IsItemSelected(-1), 0);
    QCOMPARE(g.GetItemText(5), QString());
    QCOMPARE(g.GetItemEditedText(-1), QString());
    QCOMPARE(g.GetItemImageSize(0), QSize(0, 0));  // the picture cannot be had
    std::vector<QColor> colors;
    g.GetItemTextColors(7, false, colors);
    QVERIFY(colors.empty());
    g.SetItemText(0, QStringLiteral("a2"));
    QCOMPARE(g.GetItemText(0), QStringLiteral("a2"));
    QCOMPARE(g.GetItemEditedText(0), QStringLiteral("a2"));
    QVERIFY(!g.BeginRename(0));  // renaming is off
    // With two items, index 9 must remove nothing. Deleting item 0 afterwards moves "b" down to
    // index 0.
    g.DeleteItem(9);
    g.DeleteItem(0);
    QCOMPARE(g.GetItemText(0), QStringLiteral("b"));
    g.ResetItems(true);
    QCOMPARE(g.GetItemCount(), 0);
    // "b" was selected before the reset, so the reset has to drop the selection together with the
    // items.
    QCOMPARE(g.GetFirstSelected(), -1);
}

void GalleryCtrlTest::gridFollowsTheClientArea_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("visibleRows");
    QTest::addColumn<int>("maxScroll");
    // 100 / 120 gives 0 columns, which is raised to 1, so 5 items make 5 rows. 360 / 120 gives a
    // page of 3, which leaves 5 - 3 = 2 positions to scroll.
    QTest::newRow("narrower than a cell: one column") << QSize(100, 360) << 5 << 1 << 3 << 3 << 2;
    // 480 / 120 gives 4 columns, and 10 items fill 3 rows when rounded up. The page is 2, so one
    // step of scrolling remains.
    QTest::newRow("exact multiple: no partial row") << QSize(480, 240) << 10 << 4 << 2 << 2 << 1;
    // The 10 pixels below the second row show the top of a third one. It counts as visible, but
    // the page stays at 2 full rows, so the last row can still be scrolled completely into view.
    QTest::newRow("partial row counts as visible") << QSize(480, 250) << 10 << 4 << 2 << 3 << 1;
    // 250 / 120 gives 2 columns and 5 items give 3 rows. 60 / 120 would be a page of 0 and paging
    // would stand still, so it is raised to 1 and the maximum becomes 3 - 1 = 2.
    QTest::newRow("lower than a cell: page of 1") << QSize(250, 60) << 5 << 2 << 1 << 1 << 2;
    QTest::newRow("everything shown: no scrolling") << QSize(480, 240) << 8 << 4 << 2 << 2 << 0;
}

void GalleryCtrlTest::gridFollowsTheClientArea() {
    QFETCH(QSize, client);
    QFETCH(int, items);
    QFETCH(int, columns);
    QFETCH(int, page);
    QFETCH(int, visibleRows);
    QFETCH(int, maxScroll);
    Fixture f(items, client);
    // Checks the fixture first: with a viewport of another size the expected numbers below would
    // mean nothing.
    QCOMPARE(f.gallery->viewport()->size(), client);
    QCOMPARE(f.gallery->GetColumnCount(), columns);
    QCOMPARE(f.gallery->GetPageRowCount(), page);
    QCOMPARE(f.gallery->GetVisibleRowCount(), visibleRows);
    QCOMPARE(f.gallery->GetMaxScrollPos(), maxScroll);
    // The control's own limit and the bar's range must agree, or the slider could stand where the
    // control does not scroll to.
    QCOMPARE(f.gallery->verticalScrollBar()->maximum(), maxScroll);
}

void GalleryCtrlTest::hitTestsAndCellRectsAgree() {
    // 10 items in 4 columns with a page of 2: scrolled to the bottom, row 1 of the client holds 8 and 9.
    Fixture f(10, QSize(500, 250));
    CGalleryCtrl& g = *f.gallery;
    // 10 items in 4 columns make 3 rows. With a page of 2 the bottom is position 1, which puts
    // item 4 in the top left corner.
    g.Scroll(CGalleryCtrl::SB_BOTTOM, 0);
    QCOMPARE(g.GetScrollPos(), 1);
    QCOMPARE(g.GetFirstVisibleIndex(), 4);
    // y 130 lies in client row 1 and x 10 in column 0, so the index is 4 + 1 * 4 + 0 = 8.
    QCOMPARE(g.HitTest(QPoint(10, 130)), 8);
    QCOMPARE(g.HitTest(QPoint(130, 130)), 9);
    QVERIFY(g.IsItemVisible(9));
    QVERIFY(!g.IsItemVisible(3));
    QRect rect;
    // Item 9 is 5 places after the first visible item, hence row 1 and column 1. The rectangle is
    // in client coordinates with the scrolling already taken off.
    QVERIFY(g.GetVisibleCellRect(9, rect));
    QCOMPARE(rect, QRect(kCell, kCell, kCell, kCell));
    QVERIFY(!g.GetVisibleCellRect(3, rect));

    QCOMPARE(g.HitTest(QPoint(4 * kCell + 5, 10)), -1);   // right of the last column
    QCOMPARE(g.HitTest(QPoint(10, 3 * kCell)), -1);       // below the last visible row
    // Column 2 of client row 1 would be 4 + 4 + 2 = 10, but the last item is 9.
    QCOMPARE(g.HitTest(QPoint(2 * kCell + 5, 130)), -1);  // index 10: past the item count
    // Integer division rounds towards zero, so -1 / 120 is 0 and would pass for the first column.
    // Negative coordinates need a test of their own.
    QCOMPARE(g.HitTest(QPoint(-1, 10)), -1);

    const QRect cell = g.GetCellRect(6);
    QCOMPARE(cell, QRect(2 * kCell, 0, kCell, kCell));
    // The right and bottom of a QRect name its last pixel, not the one after it. For cell 6 that
    // is (359, 119), so all four corners still belong to the item.
    for (const QPoint& corner : {cell.topLeft(), cell.topRight(), cell.bottomLeft(), cell.bottomRight()}) {
        QCOMPARE(g.HitTest(corner), 6);
    }
    // One pixel to the right, at (360, 119), is item 7. One pixel down, at (359, 120), would be
    // index 10 and so hits nothing.
    QVERIFY(g.HitTest(cell.bottomRight() + QPoint(1, 0)) != 6);
    QVERIFY(g.HitTest(cell.bottomRight() + QPoint(0, 1)) != 6);

    // A badge takes its width and a gap of 2 from the caption.
    const int plain = g.GetCaptionRect(6, cell).width();
    kv::CDibBitmap badge;
    QVERIFY(badge.Create(24, 24, 24, nullptr, nullptr, 0x00FFFF));
    QCOMPARE(g.SetItemBadge(6, badge), 0);
    QCOMPARE(g.GetCaptionRect(6, cell).width(), plain - 26);
    QCOMPARE(g.SetItemBadge(99, badge), -1);
}

// Paints three cells in a grid of two by two and reads single pixels. The fourth position stays
// empty on purpose, to show the background colour.
void GalleryCtrlTest::drawsFramesColoursPictureAndBadge() {
    Fixture f(3, QSize(2 * kCell, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    // The colours differ clearly from each other and from the pictures and frames, so a wrong
    // pixel also tells which layer covered it.
    const QColor back(40, 60, 80), cellColor(200, 200, 190), selected(20, 40, 200), magenta(255, 0, 255);
    g.SetBackColor(back);
    g.SetCellColor(cellColor);
    g.SetSelectedCellColor(selected);
    g.SetSelectedTextColor(magenta);
    g.SetCaptionLineCount(3);
    f.colors = {{0, 0x0000FFu}, {1, 0x00FF00u}, {2, 0xFF0000u}};
    f.sizes = {{0, QSize(100, 60)}, {1, QSize(100, 60)}, {2, QSize(60, 100)}};
    f.captions = {{0, "red\nr2\nr3"}, {1, "green\ng2\ng3"}, {2, "one\ntwo\nthree"}};
    kv::CDibBitmap badge;
    QVERIFY(badge.Create(24, 24, 24, nullptr, nullptr, 0x00FFFF));
    g.SetItemBadge(1, badge);
    f.Select({2});
    g.viewport()->update();
    QApplication::processEvents();

    QImage shot = g.viewport()->grab().toImage();
    // The image is written before the pixels are compared, because a failing comparison leaves the
    // test at once and the picture is then what helps to see why.
    QVERIFY(shot.save(OutputPath("gallery_draw_focused.png")));
    // Raised frame of cell 0.
    QCOMPARE(shot.pixelColor(5, 0), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(0, 5), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(kCell - 1, 5), QColor(Qt::black));
    QCOMPARE(shot.pixelColor(5, kCell - 1), QColor(Qt::black));
    QCOMPARE(shot.pixelColor(2, 2), cellColor);
    // Sunken frame and picture of cell 0.
    const QRect cell0 = g.GetCellRect(0);
    // The caption's rectangle is needed first, since the picture is placed according to it.
    const QRect pic0 = g.GetPictureRect(0, cell0, g.GetCaptionRect(0, cell0));
    QVERIFY(!pic0.isEmpty());
    QCOMPARE(shot.pixelColor(pic0.left() - 1, pic0.center().y()), QColor(Qt::black));
    QCOMPARE(shot.pixelColor(pic0.center().x(), pic0.top() - 1), QColor(Qt::black));
    // left() + width() is one past the picture's last column, which is where the frame runs.
    // right() would still be inside the picture.
    QCOMPARE(shot.pixelColor(pic0.left() + pic0.width(), pic0.center().y()), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(pic0.center().x(), pic0.top() + pic0.height()), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(pic0.center()), FromRef(0x0000FF));
    // Badge of cell 1, at its rectangle's corner.
    const QRect cell1 = g.GetCellRect(1);
    const QRect badge1 = g.GetBadgeRect(1, g.GetCaptionRect(1, cell1));
    // Probing two opposite corners shows that the badge fills its rectangle completely, not only
    // that it lies somewhere in it.
    QCOMPARE(shot.pixelColor(badge1.topLeft()), FromRef(0x00FFFF));
    QCOMPARE(shot.pixelColor(badge1.bottomRight()), FromRef(0x00FFFF));
    // Selected cell 2 while focused; the empty fourth position shows the background.
    const QRect cell2 = g.GetCellRect(2);
    QCOMPARE(shot.pixelColor(cell2.topLeft() + QPoint(2, 2)), selected);
    QCOMPARE(shot.pixelColor(cell2.topLeft() + QPoint(2, 60)), selected);
    // The point (180, 180) lies in position 3, for which there is no item.
    QCOMPARE(shot.pixelColor(kCell + 60, kCell + 60), back);
    // Three caption lines in the one colour given, each in its own line.
    const QRect caption2 = g.GetCaptionRect(2, cell2);
    const int step = g.CaptionLineHeight();
    for (int line = 0; line < 3; ++line) {
        // Each line is searched in a strip of its own. Counting over the full caption would also
        // succeed if all lines were painted on top of one another.
        const QRect band(caption2.left(), caption2.top() + line * step, caption2.width(), step);
        QVERIFY2(CountTextPixels(shot, band, magenta) > 3, qPrintable(QStringLiteral("line %1").arg(line)));
    }
    // The tall picture was lifted to end where the caption rows begin instead of running into them.
    const QRect pic2 = g.GetPictureRect(2, cell2, caption2);
    QVERIFY(!pic2.isEmpty());
    QVERIFY(pic2.top() + pic2.height() <= caption2.top());
    QCOMPARE(shot.pixelColor(pic2.center()), FromRef(0xFF0000));
    // Item 2 has a picture of 60 x 100. The width follows from the height by integer division, so
    // a height of 70 goes with a width of 42.
    QCOMPARE(pic2.width(), pic2.height() * 60 / 100);  // its shape kept

    // Without the focus the selected cell takes the unfocused colour.
    f.other->setFocus();
    QTRY_VERIFY(f.other->hasFocus());
    QApplication::processEvents();
    shot = g.viewport()->grab().toImage();
    QVERIFY(shot.save(OutputPath("gallery_draw_unfocused.png")));
    QCOMPARE(shot.pixelColor(cell2.topLeft() + QPoint(2, 2)), GetThemeSysColor(COLOR_BTNSHADOW));
    // The query must give the colour that was painted. Only the selected colour follows the focus;
    // the plain cell colour stays what SetCellColor gave.
    QCOMPARE(g.GetCellColor(true), GetThemeSysColor(COLOR_BTNSHADOW));
    QCOMPARE(g.GetCellColor(false), cellColor);
}

// Guards against needless work: a change of selection or focus must be painted from pictures the
// control already has, and scrolling may ask only for the items that come into view.
void GalleryCtrlTest::selectionAndFocusRepaintsAskForNoPicture() {
    // 12 items, two full rows shown of three.
    Fixture f(12, QSize(4 * kCell, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    // The first paint does ask for the pictures of the visible items, so it has to be finished and
    // forgotten before the clicks.
    f.Settle();
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, f.PicturePoint(1));
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::ControlModifier, f.PicturePoint(6));
    QApplication::processEvents();
    QCOMPARE(f.Selected(), (std::set<int>{1, 6}));
    QVERIFY(f.captionCalls > 0);  // the cells were painted
    // An empty map alone would prove little, as it would also be empty had nothing been painted.
    // The caption count above rules that out.
    QVERIFY(f.pictureCalls.empty());

    f.Settle();
    f.other->setFocus();
    QTRY_VERIFY(f.other->hasFocus());
    QApplication::processEvents();
    QVERIFY(f.captionCalls > 0);
    QVERIFY(f.pictureCalls.empty());

    f.Settle();
    g.Scroll(CGalleryCtrl::SB_LINEDOWN, 0);
    QApplication::processEvents();
    QCOMPARE(g.GetFirstVisibleIndex(), 4);
    std::set<int> asked;
    for (const auto& [index, calls] : f.pictureCalls) {
        asked.insert(index);
    }
    // One row down moves the view from items 0-7 to items 4-11. Items 4-7 were already on view and
    // must not be requested again; only the last row is new.
    QCOMPARE(asked, (std::set<int>{8, 9, 10, 11}));
}

void GalleryCtrlTest::scrollCodesClampAndReportOnlyAtTheEnd() {
    // 30 items in 4 columns: 8 rows, a page of 2, so positions 0 to 6.
    Fixture f(30, QSize(4 * kCell, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    struct Case {
        // The position matters for the two thumb codes only; the other codes are given 0.
        int from, code, position, to;
    };
    // A page is 2 rows here: page up from 3 gives 1, but from 1 it stops at 0, and page down from
    // 5 stops at 6 instead of 7. Thumb positions outside the range, 9 and -3, are pulled in to 6
    // and 0.
    const Case cases[] = {
        {0, CGalleryCtrl::SB_LINEUP, 0, 0},        {0, CGalleryCtrl::SB_LINEDOWN, 0, 1},
        {6, CGalleryCtrl::SB_LINEDOWN, 0, 6},      {3, CGalleryCtrl::SB_PAGEUP, 0, 1},
        {1, CGalleryCtrl::SB_PAGEUP, 0, 0},        {3, CGalleryCtrl::SB_PAGEDOWN, 0, 5},
        {5, CGalleryCtrl::SB_PAGEDOWN, 0, 6},      {4, CGalleryCtrl::SB_TOP, 0, 0},
        {1, CGalleryCtrl::SB_BOTTOM, 0, 6},        {0, CGalleryCtrl::SB_THUMBTRACK, 4, 4},
        {0, CGalleryCtrl::SB_THUMBPOSITION, 9, 6}, {2, CGalleryCtrl::SB_THUMBPOSITION, -3, 0},
    };
    for (const Case& c : cases) {
        // Each case sets its own starting position, so the cases do not depend on their order.
        g.Scroll(CGalleryCtrl::SB_THUMBPOSITION, c.from);
        g.Scroll(c.code, c.position);
        QCOMPARE(g.GetScrollPos(), c.to);
        QCOMPARE(g.verticalScrollBar()->value(), c.to);
    }
    // Checked once after the loop: none of the codes, nor the moves to the starting positions, may
    // have reported anything. Only the end of a scroll does.
    QVERIFY(f.owner.log.isEmpty());
    g.Scroll(CGalleryCtrl::SB_ENDSCROLL, 0);
    QCOMPARE(f.owner.log, (Log{{GN_SCROLLED, 0}}));
}

void GalleryCtrlTest::scrollBarClicksReportOnceAfterTheMove() {
    Fixture f(30, QSize(4 * kCell, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    QScrollBar* bar = g.verticalScrollBar();
    // Starts at a value no scroll position can have, so a report that never came cannot pass for a
    // correct one.
    int positionAtReport = -1;
    // Notes the scroll position at the moment of the notification. That shows the move is finished
    // by then, which a check after the click could not tell.
    struct Probe : CGalleryOwner {
        void OnGalleryNotify(NMGALLERY& nm) override {
            log.append({nm.code, nm.iItem});
            *at = nm.hwndFrom->GetScrollPos();
        }
        Log log;
        // A local class cannot use the local variables of the function around it, so it reaches
        // positionAtReport through this pointer. It must be set before the probe becomes the
        // owner.
        int* at;
    } probe;
    probe.at = &positionAtReport;
    g.SetOwner(&probe);

    const QPoint arrow = BarSubControl(bar, QStyle::SC_ScrollBarAddLine).center();
    // Pressing and releasing are separate here because the view moves at the press but the report
    // waits for the release.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, arrow);
    QCOMPARE(g.GetScrollPos(), 1);
    QVERIFY(probe.log.isEmpty());
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, arrow);
    QCOMPARE(probe.log, (Log{{GN_SCROLLED, 0}}));
    QCOMPARE(positionAtReport, 1);

    probe.log.clear();
    // Asked for only now, since the first click moved the slider and with it the page area.
    const QPoint page = BarSubControl(bar, QStyle::SC_ScrollBarAddPage).center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, page);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, page);
    QCOMPARE(g.GetScrollPos(), 3);  // a page of rows, not the bar's own step of 1
    QCOMPARE(bar->value(), 3);
    QCOMPARE(probe.log, (Log{{GN_SCROLLED, 0}}));
    QCOMPARE(positionAtReport, 3);

    // A keyboard action on the bar ends at once.
    probe.log.clear();
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(g.GetScrollPos(), 0);
    QCOMPARE(probe.log, (Log{{GN_SCROLLED, 0}}));
    // The probe is destroyed before the fixture, whose window still notifies while it goes down.
    // The control therefore gets back the owner that lives longer.
    g.SetOwner(&f.owner);
}

void GalleryCtrlTest::wheelPagesAndRows() {
    Fixture f(30, QSize(4 * kCell, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    QScrollBar* bar = g.verticalScrollBar();
    // One turn of the wheel, the position it has to lead to, and whether the owner hears of it.
    struct Step {
        QWidget* target;
        QPoint angle;
        int to;
        bool reports;
    };
    g.Scroll(CGalleryCtrl::SB_THUMBPOSITION, 4);
    // The steps build on one another, each starting where the last one ended. A page is 2 rows, so
    // a notch up from 4 gives 2. The four last steps of -30 add up to -120, and only the fourth
    // moves the view, from 3 to 5.
    const Step steps[] = {
        {g.viewport(), {0, 120}, 2, true},   // a notch pages up
        {g.viewport(), {0, -120}, 4, true},  // and down
        {g.viewport(), {0, 1}, 3, true},     // 1 is a row up
        {g.viewport(), {0, -1}, 4, true},    // -1 a row down
        {bar, {0, 120}, 2, true},            // over the bar: the same rule
        {bar, {0, -1}, 3, true},
        {g.viewport(), {120, 0}, 3, false},  // the horizontal wheel does nothing
        {g.viewport(), {0, -30}, 3, false},  // touchpad steps add up to a page
        {g.viewport(), {0, -30}, 3, false},
        {g.viewport(), {0, -30}, 3, false},
        {g.viewport(), {0, -30}, 5, true},
    };
    for (const Step& s : steps) {
        f.owner.log.clear();
        f.SendWheel(s.target, s.angle);
        QCOMPARE(g.GetScrollPos(), s.to);
        // A step that moves nothing must also stay silent, and one that moves reports exactly
        // once.
        QCOMPARE(f.owner.log, (s.reports ? Log{{GN_SCROLLED, 0}} : Log()));
    }
}

void GalleryCtrlTest::clicksSelectAndNotify_data() {
    // 8 items in two rows of 4 with room to their right; item 4 has a badge.
    QTest::addColumn<QList<int>>("before");
    // The item from which a shift-click extends the selection; -1 stands for none.
    QTest::addColumn<int>("anchor");
    // Buttons and modifiers travel as plain int columns and are cast back in the test.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("where");  // "picture", "badge" or "empty"
    QTest::addColumn<int>("item");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<Log>("log");
    const int left = Qt::LeftButton, right = Qt::RightButton;
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    QTest::newRow("plain click on an unselected item")
        << QList<int>{5} << 5 << left << none << "picture" << 2 << QList<int>{2}
        << Log{{GN_SELCHANGED, 2}, {GN_ITEMPRESSED, 2}};
    // Toggling would leave nothing selected here. The only selected item stays, so there is a
    // press but no change to report.
    QTest::newRow("ctrl-click on the only selected item")
        << QList<int>{1} << 1 << left << ctrl << "picture" << 1 << QList<int>{1} << Log{{GN_ITEMPRESSED, 1}};
    QTest::newRow("ctrl-click adds") << QList<int>{1} << 1 << left << ctrl << "picture" << 6
                                     << QList<int>{1, 6} << Log{{GN_SELCHANGED, 6}, {GN_ITEMPRESSED, 6}};
    // The item leaves the selection, and no press is reported for it, unlike the row that adds
    // one.
    QTest::newRow("ctrl-click removes") << QList<int>{1, 6} << 1 << left << ctrl << "picture" << 6
                                        << QList<int>{1} << Log{{GN_SELCHANGED, 6}};
    QTest::newRow("shift-click without an anchor")
        << QList<int>{} << -1 << left << shift << "picture" << 3 << QList<int>{3}
        << Log{{GN_SELCHANGED, 3}, {GN_ITEMPRESSED, 3}};
    // The anchor is 5 and the click is on 2, so 2 to 5 become the selection and the old 6 and 7
    // drop out. The owner gets a single change with the clicked item, not one for each item
    // affected.
    QTest::newRow("shift-click extends from the anchor")
        << QList<int>{6, 7} << 5 << left << shift << "picture" << 2 << QList<int>{2, 3, 4, 5}
        << Log{{GN_SELCHANGED, 2}, {GN_ITEMPRESSED, 2}};
    QTest::newRow("click inside a multiple selection keeps it")
        << QList<int>{1, 2, 5} << 1 << left << none << "picture" << 2 << QList<int>{1, 2, 5}
        << Log{{GN_ITEMPRESSED, 2}};
    // The badge report comes before the selection changes. The click still goes on to select and
    // press the item as a click on the picture does.
    QTest::newRow("badge click first") << QList<int>{0} << 0 << left << none << "badge" << 4 << QList<int>{4}
                                       << Log{{GN_BADGECLICK, 4}, {GN_SELCHANGED, 4}, {GN_ITEMPRESSED, 4}};
    QTest::newRow("right-click selects without pressed")
        << QList<int>{1} << 1 << right << none << "picture" << 6 << QList<int>{6} << Log{{GN_SELCHANGED, 6}};
    QTest::newRow("right-click in a selection keeps it")
        << QList<int>{1, 6} << 1 << right << none << "picture" << 6 << QList<int>{1, 6} << Log{};
    // Unlike the shift-click, clearing sends one change for each item that loses its selection.
    QTest::newRow("press and release on empty space clears")
        << QList<int>{1, 2} << 1 << left << none << "empty" << -1 << QList<int>{}
        << Log{{GN_SELCHANGED, 1}, {GN_SELCHANGED, 2}};
}

void GalleryCtrlTest::clicksSelectAndNotify() {
    QFETCH(QList<int>, before);
    QFETCH(int, anchor);
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(QString, where);
    QFETCH(int, item);
    QFETCH(QList<int>, after);
    QFETCH(Log, log);
    // The 60 extra pixels are too few for a fifth column. They leave a strip from x 480 to 539 in
    // which no item lies.
    Fixture f(8, QSize(4 * kCell + 60, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    kv::CDibBitmap badge;
    QVERIFY(badge.Create(24, 24, 24, nullptr, nullptr, 0x00FFFF));
    g.SetItemBadge(4, badge);
    f.Select(std::set<int>(before.begin(), before.end()));
    // Set directly so that the row decides the anchor on its own, whatever the selection; -1 could
    // not be reached by clicking an item.
    g.anchorItem = anchor;
    QPoint point;
    if (where == "picture") {
        point = f.PicturePoint(item);
    } else if (where == "badge") {
        const QRect cell = g.GetCellRect(item);
        point = g.GetBadgeRect(item, g.GetCaptionRect(item, cell)).center();
    } else {
        point = QPoint(4 * kCell + 30, 50);
    }
    const auto b = static_cast<Qt::MouseButton>(button);
    const auto m = static_cast<Qt::KeyboardModifiers>(modifiers);
    QTest::mousePress(g.viewport(), b, m, point);
    if (where == "empty") {
        // The check between press and release matters because a press on empty space may also be
        // the start of a band, so it must not clear anything yet.
        QCOMPARE(f.Selected(), std::set<int>(before.begin(), before.end()));  // cleared at the release
    }
    QTest::mouseRelease(g.viewport(), b, m, point);
    QCOMPARE(f.Selected(), std::set<int>(after.begin(), after.end()));
    QCOMPARE(f.owner.log, log);
    // None of these clicks is on a caption, so none may open the rename edit.
    QCOMPARE(g.GetRenamingItem(), -1);
}

// Only the double-click event itself is sent, without the presses that come with it in real use,
// so its own notification stands alone in the log. Over empty space the item is -1.
void GalleryCtrlTest::doubleClickReportsTheItemUnderTheCursor() {
    Fixture f(8, QSize(4 * kCell + 60, 2 * kCell));
    for (const auto& [point, item] :
         {std::pair{f.PicturePoint(5), 5}, std::pair{QPoint(4 * kCell + 30, 50), -1}}) {
        f.owner.log.clear();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, point, f.gallery->viewport()->mapToGlobal(point),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.gallery->viewport(), &dbl);
        QCOMPARE(f.owner.log, (Log{{GN_DBLCLK, item}}));
    }
}

void GalleryCtrlTest::rubberBandSelectsTheItemsItMeets() {
    Fixture f(8, QSize(4 * kCell + 60, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    // The band begins at (520, 10), in the empty strip right of the last column, because a press
    // on an item would act on that item.
    const QPoint start(4 * kCell + 40, 10);

    // With Ctrl, the items under the band toggle against their state when the band began.
    f.Select({2, 5});
    QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::ControlModifier, start);
    // The band covers x 300 to 520 and y 10 to 60 and so meets items 2 and 3. Against the starting
    // state {2, 5}, item 2 goes off, 3 comes on, and 5 is not touched.
    f.SendMove(QPoint(300, 60), Qt::ControlModifier);
    QCOMPARE(f.Selected(), (std::set<int>{3, 5}));
    // Reaching y 130 takes in the second row as well, which turns on items 6 and 7.
    f.SendMove(QPoint(300, 130), Qt::ControlModifier);
    QCOMPARE(f.Selected(), (std::set<int>{3, 5, 6, 7}));
    f.SendMove(QPoint(300, 60), Qt::ControlModifier);  // shrinking gives the row back its old state
    QCOMPARE(f.Selected(), (std::set<int>{3, 5}));
    QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(300, 60));
    QCOMPARE(f.Selected(), (std::set<int>{3, 5}));

    // A plain band drops the old selection on its first move and selects exactly what it meets.
    f.owner.log.clear();
    f.Select({0});
    QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // From (520, 10) to (200, 200) the band meets columns 1 to 3 in both rows. Items 0 and 4 in
    // column 0 stay outside.
    f.SendMove(QPoint(200, 200), Qt::NoModifier);
    QCOMPARE(f.Selected(), (std::set<int>{1, 2, 3, 5, 6, 7}));
    // The first entry is for item 0 losing its selection. The second covers the band's six new
    // items at once, with 8 as its item, one past the last index of the 8 items.
    QCOMPARE(f.owner.log, (Log{{GN_SELCHANGED, 0}, {GN_SELCHANGED, 8}}));
    QApplication::processEvents();
    QVERIFY(g.viewport()->grab().save(OutputPath("gallery_rubber_band.png")));
    // Now the left edge is at x 370, inside column 3, and the band ends in the first row. Only
    // item 3 remains, so the items it no longer meets are given up.
    f.SendMove(QPoint(370, 50), Qt::NoModifier);
    QCOMPARE(f.Selected(), (std::set<int>{3}));
    QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(370, 50));
    QCOMPARE(f.Selected(), (std::set<int>{3}));
    // The frame is gone once the band ends.
    QApplication::processEvents();
    const QImage after = g.viewport()->grab().toImage();
    // The point (519, 30) lies on the band's former right edge, between its top at 10 and its
    // bottom at 50, where a frame left behind would show. This fixture sets no background colour,
    // so the default one is expected.
    QCOMPARE(after.pixelColor(4 * kCell + 39, 30), GetThemeSysColor(COLOR_APPWORKSPACE));
}

void GalleryCtrlTest::keysMoveTheSelection() {
    // 10 items in 4 columns: rows 0-3, 4-7 and a partial row 8-9.
    Fixture f(10, QSize(4 * kCell, 3 * kCell));
    CGalleryCtrl& g = *f.gallery;
    // Selects the starting item, clears the log after that, and sends the key, so only what the
    // key itself causes is recorded. A start of -1 goes on from the present selection and anchor.
    auto press = [&](int start, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        if (start >= 0) {
            g.SelectAt(start, false, false, false, false);
        }
        f.owner.log.clear();
        QTest::keyClick(&g, key, mods);
    };
    // Item 3 ends its row. Right does not go on to item 4 in the next one, and Left from 4 does
    // not go back to 3.
    press(3, Qt::Key_Right);
    QCOMPARE(f.Selected(), (std::set<int>{3}));
    QVERIFY(f.owner.log.isEmpty());
    press(4, Qt::Key_Left);
    QCOMPARE(f.Selected(), (std::set<int>{4}));
    // Down adds one row of 4 columns: 5 + 4 = 9.
    press(5, Qt::Key_Down);
    QCOMPARE(f.Selected(), (std::set<int>{9}));
    QCOMPARE(f.owner.log, (Log{{GN_SELCHANGED, 9}}));
    // 6 + 4 = 10 is past the last item, so the selection stays instead of jumping to 9.
    press(6, Qt::Key_Down);  // no item below in the partial row
    QCOMPARE(f.Selected(), (std::set<int>{6}));
    QVERIFY(f.owner.log.isEmpty());
    press(9, Qt::Key_Up);
    QCOMPARE(f.Selected(), (std::set<int>{5}));
    // With Shift the range runs from the anchor 1 to 1 + 4 = 5.
    press(1, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(f.Selected(), (std::set<int>{1, 2, 3, 4, 5}));
    // The next step goes on from 5, the end that moves, to 9, while the anchor stays at 1.
    // Starting again from the anchor would give 5 once more.
    press(-1, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(f.Selected(), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QCOMPARE(g.anchorItem, 1);
    // The page keys do not touch the selection. All three rows fit into the client, so there is
    // nothing to scroll either.
    press(-1, Qt::Key_PageUp);
    QCOMPARE(f.Selected(), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(f.owner.log.isEmpty());
    QCOMPARE(g.GetScrollPos(), 0);
}

void GalleryCtrlTest::typeAheadStepsThroughMatchingCaptions() {
    // One row is shown of two, so item 4 begins out of view and reaching it needs a scroll to
    // position 1.
    Fixture f(5, QSize(4 * kCell, 1 * kCell));
    CGalleryCtrl& g = *f.gallery;
    // The matching has to use the captions from the callback: the stored ones are item0 to item4,
    // and none of them begins with the letters typed below.
    f.captions = {
        {0, "Apple"}, {1, "apricot"}, {2, "Banana"}, {3, QString::fromUtf8("Äpfel")}, {4, "9 lives"}};
    g.SelectAt(0, false, false, false, false);
    f.owner.log.clear();
    // The search starts after the selected item and ignores case, so from "Apple" the letter finds
    // "apricot".
    QTest::keyClick(&g, Qt::Key_A);
    QCOMPARE(f.Selected(), (std::set<int>{1}));
    // From item 1 the search passes "Banana", "Äpfel" and "9 lives", then wraps round to item 0.
    // The Ä does not count as an A.
    QTest::keyClick(&g, Qt::Key_A);
    QCOMPARE(f.Selected(), (std::set<int>{0}));
    QCOMPARE(f.owner.log, (Log{{GN_SELCHANGED, 1}, {GN_SELCHANGED, 0}}));
    QTest::keyClick(&g, Qt::Key_B);
    QCOMPARE(f.Selected(), (std::set<int>{2}));
    // A keypad digit types its digit, and the jump scrolls the item into view.
    QTest::keyClick(&g, Qt::Key_9, Qt::KeypadModifier);
    QCOMPARE(f.Selected(), (std::set<int>{4}));
    QCOMPARE(g.GetScrollPos(), 1);
    f.owner.log.clear();
    QTest::keyClick(&g, Qt::Key_Z);  // nothing matches
    QCOMPARE(f.Selected(), (std::set<int>{4}));
    QVERIFY(f.owner.log.isEmpty());
}

void GalleryCtrlTest::renameByCaptionClickEnterAndEsc() {
    Fixture f(3, QSize(3 * kCell, kCell));
    CGalleryCtrl& g = *f.gallery;
    // Renaming changes the stored text. With the callback in place the test could not see the old
    // or the new name in the cells.
    f.UseStoredCaptions();
    g.SetItemText(1, QStringLiteral("Two\nline2\nline3"));
    g.SetCaptionLineCount(3);
    QApplication::processEvents();

    // The first click selects, a second click on the top caption line opens the edit.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, f.CaptionPoint(0));
    QVERIFY(!g.renameEdit->isVisible());
    f.owner.log.clear();
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, f.CaptionPoint(0));
    QVERIFY(g.renameEdit->isVisible());
    QCOMPARE(g.renameEdit->text(), QStringLiteral("item0"));
    QCOMPARE(g.renameEdit->maxLength(), 260);
    QCOMPARE(f.owner.log, (Log{{GN_BEGINRENAME, 0}}));
    // Waiting for the focus before Return is sent also makes the later check meaningful that the
    // focus goes back to the gallery.
    QTRY_VERIFY(g.renameEdit->hasFocus());
    QApplication::processEvents();
    QVERIFY(g.viewport()->grab().save(OutputPath("gallery_rename_edit.png")));

    // Enter with the name unchanged still reports both steps.
    f.owner.log.clear();
    QTest::keyClick(g.renameEdit, Qt::Key_Return);
    QCOMPARE(f.owner.log, (Log{{GN_ENDRENAME, 0}, {GN_RENAMEDONE, 0}}));
    QVERIFY(!g.renameEdit->isVisible());
    QCOMPARE(g.GetItemText(0), QStringLiteral("item0"));
    QVERIFY(g.hasFocus());

    // A refused name puts the old caption back; the owner saw the new one.
    QVERIFY(g.BeginRename(0));
    g.renameEdit->setText(QStringLiteral("refused"));
    // Refuses for this one commit only; the flag is taken back at once so that the later renames
    // are accepted.
    f.owner.refuseRename = true;
    f.owner.log.clear();
    // The keypad's Enter commits just as Return does.
    QTest::keyClick(g.renameEdit, Qt::Key_Enter);
    f.owner.refuseRename = false;
    QCOMPARE(f.owner.editedSeen, QStringLiteral("refused"));
    QCOMPARE(g.GetItemText(0), QStringLiteral("item0"));
    QCOMPARE(f.owner.log, (Log{{GN_ENDRENAME, 0}, {GN_RENAMEDONE, 0}}));

    // Esc hides the edit and tells nobody.
    QVERIFY(g.BeginRename(0));
    g.renameEdit->setText(QStringLiteral("dropped"));
    f.owner.log.clear();
    QTest::keyClick(g.renameEdit, Qt::Key_Escape);
    QVERIFY(!g.renameEdit->isVisible());
    QVERIFY(f.owner.log.isEmpty());
    QCOMPARE(g.GetItemText(0), QStringLiteral("item0"));

    // Only the first line of a three-line caption is edited.
    g.SelectAt(1, false, false, false, false);
    QVERIFY(g.BeginRename(1));
    QCOMPARE(g.renameEdit->text(), QStringLiteral("Two"));
    g.renameEdit->setText(QStringLiteral("Deux"));
    QTest::keyClick(g.renameEdit, Qt::Key_Return);
    // The new first line replaces the old one, and the remaining lines are put back behind it.
    QCOMPARE(g.GetItemText(1), QStringLiteral("Deux\nline2\nline3"));
    QCOMPARE(g.GetItemEditedText(1), QStringLiteral("Deux\nline2\nline3"));

    // An emptied one-line caption stores nothing and sends only the end.
    QVERIFY(g.BeginRename(2));
    g.renameEdit->clear();
    f.owner.log.clear();
    QTest::keyClick(g.renameEdit, Qt::Key_Return);
    QCOMPARE(f.owner.log, (Log{{GN_RENAMEDONE, 2}}));
    QCOMPARE(g.GetItemText(2), QStringLiteral("item2"));
}

void GalleryCtrlTest::renameEditScrollsWithItsCell() {
    Fixture f(12, QSize(4 * kCell, 2 * kCell));
    CGalleryCtrl& g = *f.gallery;
    g.SelectAt(5, false, false, false, false);
    QVERIFY(g.BeginRename(5));
    const QPoint before = g.renameEdit->pos();
    // Item 5 is in the second row shown, so after one row of scrolling it is in the first and its
    // edit remains visible, exactly one cell height further up.
    g.Scroll(CGalleryCtrl::SB_LINEDOWN, 0);
    QCOMPARE(g.renameEdit->pos(), before - QPoint(0, kCell));
    QCOMPARE(g.GetRenamingItem(), 5);
    // Item 0 is in the row that was scrolled away. The refused call must not disturb the edit that
    // is open on item 5.
    QVERIFY(!g.BeginRename(0));  // scrolled out of view
    QCOMPARE(g.GetRenamingItem(), 5);
}

void GalleryCtrlTest::renameIsCommittedBy_data() {
    QTest::addColumn<QString>("trigger");
    // The text is both the row's name and the value the test branches on, so the two places have
    // to use the same words. The last one is handled by the final else.
    for (const char* t : {"focus loss", "click elsewhere", "hiding", "relayout", "deleting an item"}) {
        QTest::newRow(t) << QString::fromLatin1(t);
    }
}

void GalleryCtrlTest::renameIsCommittedBy() {
    QFETCH(QString, trigger);
    Fixture f(4, QSize(4 * kCell, kCell));
    CGalleryCtrl& g = *f.gallery;
    f.UseStoredCaptions();
    g.SelectAt(0, false, false, false, false);
    QVERIFY(g.BeginRename(0));
    // Focus can be lost only once the edit has it, so the test waits before it types and triggers.
    QTRY_VERIFY(g.renameEdit->hasFocus());
    g.renameEdit->setText(QStringLiteral("renamed"));
    f.owner.log.clear();
    if (trigger == "focus loss") {
        f.other->setFocus();
    } else if (trigger == "click elsewhere") {
        QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, f.PicturePoint(2));
    } else if (trigger == "hiding") {
        g.hide();
    } else if (trigger == "relayout") {
        g.SetCellSize(100, 100);
    } else {
        // Deletes another item than the one being edited, so index 0 still names the same item
        // when the text is checked.
        g.DeleteItem(3);
    }
    // Retries while events are processed, so a commit that does not come at once is accepted as
    // well.
    QTRY_COMPARE(g.GetItemText(0), QStringLiteral("renamed"));
    // Only the first two entries are compared, because a trigger can add its own after them: the
    // click on item 2 also changes the selection. The commit has to come first.
    QCOMPARE(f.owner.log.mid(0, 2), (Log{{GN_ENDRENAME, 0}, {GN_RENAMEDONE, 0}}));
    QVERIFY(!g.renameEdit->isVisible());
    QCOMPARE(g.GetRenamingItem(), -1);
}

// The items the edit belonged to are gone: the typing names nothing, also when new items fill the
// same places and the layout is recalculated.
void GalleryCtrlTest::resettingTheItemsDropsTheEdit() {
    Fixture f(2, QSize(4 * kCell, kCell));
    CGalleryCtrl& g = *f.gallery;
    f.UseStoredCaptions();
    g.SelectAt(0, false, false, false, false);
    QVERIFY(g.BeginRename(0));
    g.renameEdit->setText(QStringLiteral("typed"));
    f.owner.log.clear();
    g.ResetItems(true);
    g.AddItem(QStringLiteral("other0"), false);
    g.AddItem(QStringLiteral("other1"), false);
    // A new layout commits an open edit, as the test above shows. If the reset had left this one
    // open, "typed" would now become the name of the new item 0.
    g.RecalcLayout(true);
    QVERIFY(f.owner.log.isEmpty());
    QVERIFY(!g.renameEdit->isVisible());
    QCOMPARE(g.GetItemText(0), QStringLiteral("other0"));
}

void GalleryCtrlTest::captionLinesShowTheWholeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    for (int lines : {1, 3}) {
        // The texts have an underscore, letters that reach below the baseline, and Japanese
        // characters next to Latin ones, all of which can need more height than plain capitals.
        for (const char* text : {"IMG_0001.JPG", "gjpq_テスト.jpg"}) {
            QTest::addRow("%s, %d lines", text, lines) << QString::fromUtf8(text) << lines;
        }
    }
}

// Every caption line shows the text's full height, underscores and descenders included, with the
// browser's caption font: the line height comes from the font's real extent, not its design size.
void GalleryCtrlTest::captionLinesShowTheWholeText() {
    QFETCH(QString, text);
    QFETCH(int, lines);
    // The client holds two cells of the later size, 180 x 240, side by side, so the text and its
    // comparison twin are both on view.
    Fixture f(2, QSize(2 * 180, 240));
    CGalleryCtrl& g = *f.gallery;
    QFont font(MapFontFace(QStringLiteral("ＭＳ Ｐゴシック")));
    font.setPointSize(9);
    g.SetFont(font);
    // InkRows looks for dark pixels, so the cells must be light.
    g.SetCellColor(Qt::white);
    g.SetCellSize(180, 240);
    g.SetCaptionLineCount(lines);
    QStringList same;
    for (int i = 0; i < lines; ++i) {
        same << text;
    }
    // Item 1 has the same lines with a space for each underscore. It is the twin against which the
    // underscores are checked below.
    f.captions = {{0, same.join('\n')}, {1, QString(same.join('\n')).replace('_', ' ')}};
    g.viewport()->update();
    QApplication::processEvents();
    const QImage shot = g.viewport()->grab().toImage();

    // The same text drawn freely, without any rectangle to clip it.
    QImage free(400, 100, QImage::Format_RGB32);
    free.fill(Qt::white);
    {
        QPainter p(&free);
        p.setFont(g.CaptionFont());
        p.setPen(Qt::black);
        // The baseline at y 60 leaves 60 rows above it and 40 below, plenty for a 9 point font, so
        // nothing is cut at the image's edges.
        p.drawText(QPoint(10, 60), text);
    }
    const auto [freeTop, freeEnd] = InkRows(free, free.rect());
    // Had nothing been drawn, InkRows would give (0, 0), and the height comparison below would
    // have no standard to go by.
    QVERIFY(freeEnd > freeTop);

    const QRect caption = g.GetCaptionRect(0, g.GetCellRect(0));
    const int step = g.CaptionLineHeight();
    QVERIFY(caption.height() >= lines * step);
    for (int line = 0; line < lines; ++line) {
        const QRect band(caption.left(), caption.top() + line * step, caption.width(), step);
        const auto [top, end] = InkRows(shot, band);
        // Text in a band that is cut shows fewer rows of ink than when drawn freely.
        QVERIFY2(std::abs((end - top) - (freeEnd - freeTop)) <= 1,
                 qPrintable(QStringLiteral("line %1: %2 rows of ink, %3 drawn freely")
                                .arg(line)
                                .arg(end - top)
                                .arg(freeEnd - freeTop)));
        // The first and the last row of the band must stay blank. This catches text that has its
        // full height but sits too high or too low and touches the next line.
        QVERIFY(top > band.top() && end < band.top() + band.height());
        // The underscore leaves ink where a space leaves none.
        const QRect twin = band.translated(g.GetCellRect(1).left() - g.GetCellRect(0).left(), 0);
        QVERIFY2(shot.copy(band) != shot.copy(twin), "the underscore is not drawn");
    }
}

// Supplies main with a QApplication and runs the slots. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(GalleryCtrlTest)
#include "gallery_ctrl_test.moc"
