// The splitter's held layouts: a fixed row through a resize, a parked column shown again, a pane
// window replaced under its id, and an observer that vetoes the layout.

#include <QTest>

#include "ui/splitter.h"
#include "ui/window_helpers.h"

namespace {

// An observer whose answer a test can switch while the splitter is in use. It counts each
// question, so a test can tell a layout that was refused from one that was not asked for.
class Veto : public CSplitterLayoutObserver {
public:
    bool CanLayout(CSplitter&) override {
        ++asked;
        return allow;
    }
    bool allow = true;
    int asked = 0;
};

int RowHeight(const CSplitter& s, int row) {
    int current = 0, minimum = 0;
    s.GetRowInfo(row, current, minimum);
    return current;
}

int ColumnWidth(const CSplitter& s, int column) {
    int current = 0, minimum = 0;
    s.GetColumnInfo(column, current, minimum);
    return current;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs first and
// supplies the rows; its partner then runs once per row.
class SplitterTest : public QObject {
    Q_OBJECT
private slots:
    void fixedRowKeepsItsHeight_data();
    void fixedRowKeepsItsHeight();
    void showColumnBringsBackTheParkedColumn();
    void replacePaneWindowKeepsTheId();
    void observerVetoStopsTheLayout();
};

void SplitterTest::fixedRowKeepsItsHeight_data() {
    // Three rows of ideal height 80 in a splitter 400 high (borders 2, gaps 7): 80, 80, 222. The
    // splitter then grows by 100.
    QTest::addColumn<int>("fixedRow");
    // Each list adds up to 482, which is the new height 500 less two borders of 2 and two gaps of
    // 7. The extra 100 pixels land in a single row.
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("none: the last row takes it") << -1 << QList<int>{80, 80, 322};
    // A fixed row keeps the height it has on screen, here 222, and not its ideal 80.
    QTest::newRow("last row fixed: the row above takes it") << 2 << QList<int>{80, 180, 222};
    QTest::newRow("middle row fixed: the last row takes it") << 1 << QList<int>{80, 80, 322};
    QTest::newRow("row 0 is not kept") << 0 << QList<int>{80, 80, 322};
}

void SplitterTest::fixedRowKeepsItsHeight() {
    QFETCH(int, fixedRow);
    QFETCH(QList<int>, heights);
    CSplitter s;
    QVERIFY(s.CreateStatic(3, 1));
    for (int row = 0; row < 3; ++row) {
        s.SetPane(row, 0, new QWidget, QSize(200, 80));
    }
    s.SetFixedRow(fixedRow);
    s.resize(200, 400);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    // The last row starts with what is left over, whichever row is fixed: 400 - 4 - 14 - 80 - 80 =
    // 222.
    QCOMPARE(RowHeight(s, 2), 222);
    s.resize(200, 500);
    // The window system may apply the resize later, so the rows are read once the new height has
    // arrived.
    QTRY_COMPARE(s.height(), 500);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(RowHeight(s, row), heights[row]);
        // The pane itself is measured too, which catches a row height that was stored but not
        // applied to the widget.
        QCOMPARE(s.GetPane(row, 0)->height(), heights[row]);
    }
}

void SplitterTest::showColumnBringsBackTheParkedColumn() {
    CSplitter s;
    QVERIFY(s.CreateStatic(1, 3));
    QWidget* panes[3];
    for (int col = 0; col < 3; ++col) {
        panes[col] = new QWidget;
        s.SetPane(0, col, panes[col], QSize(100, 100));
    }
    s.resize(400, 100);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));

    // Without a hidden column nothing changes.
    const int widths[] = {ColumnWidth(s, 0), ColumnWidth(s, 1), ColumnWidth(s, 2)};
    s.ShowColumn();
    QCOMPARE(s.GetColumnCount(), 3);
    for (int col = 0; col < 3; ++col) {
        QCOMPARE(s.GetPane(0, col), panes[col]);
        QCOMPARE(ColumnWidth(s, col), widths[col]);
    }

    // The owner parks column 1 behind the last column.
    panes[1]->hide();
    // Exchanging the ids makes cell (0, 1) resolve to panes[2] and leaves panes[1] under the id of
    // column 2.
    SetControlId(panes[2], CSplitter::IdFromRowCol(0, 1));
    SetControlId(panes[1], CSplitter::IdFromRowCol(0, 2));
    s.SetColumnInfo(2, 0, 0);
    // With a count of 2, column 2 and the pane parked there drop out of the layout; the hidden
    // column recorded next says where it belongs.
    s.SetColumnCount(2);
    s.SetHiddenColumn(1);
    s.RecalcLayout();
    QCOMPARE(s.GetPane(0, 1), panes[2]);

    s.ShowColumn();
    QCOMPARE(s.HiddenColumn(), -1);
    QCOMPARE(s.GetColumnCount(), 3);
    for (int col = 0; col < 3; ++col) {
        QCOMPARE(s.GetPane(0, col), panes[col]);
        QVERIFY(panes[col]->isVisible());
    }
    QCOMPARE(GetControlId(panes[1]), CSplitter::IdFromRowCol(0, 1));
}

void SplitterTest::replacePaneWindowKeepsTheId() {
    CSplitter s;
    QVERIFY(s.CreateStatic(1, 2));
    auto* old = new QWidget;
    s.SetPane(0, 0, old, QSize(150, 100));
    s.SetPane(0, 1, new QWidget, QSize(100, 100));
    s.resize(400, 200);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    const QRect where = s.PaneRect(0, 0);

    auto* replacement = new QWidget;
    QCOMPARE(s.ReplacePaneWindow(0, 0, replacement), 1);
    QCOMPARE(s.GetPane(0, 0), replacement);
    QCOMPARE(GetControlId(replacement), CSplitter::IdFromRowCol(0, 0));
    // The old widget gives up its id, so one widget answers for the cell. It is still read here,
    // so the replacement must not have deleted it.
    QCOMPARE(GetControlId(old), 0);
    QVERIFY(!old->isVisible());
    QVERIFY(replacement->isVisible());
    QCOMPARE(replacement->geometry(), where);
    QCOMPARE(ColumnWidth(s, 0), 150);

    // With column 0 hidden, the caller's column 1 is the pane now shown at column 0.
    s.SetHiddenColumn(0);
    auto* third = new QWidget;
    s.ReplacePaneWindow(0, 1, third);
    QCOMPARE(s.GetPane(0, 0), third);
}

void SplitterTest::observerVetoStopsTheLayout() {
    CSplitter s;
    QVERIFY(s.CreateStatic(1, 2));
    s.SetPane(0, 0, new QWidget, QSize(150, 100));
    s.SetPane(0, 1, new QWidget, QSize(100, 100));
    Veto veto;
    s.SetLayoutObserver(&veto);
    s.resize(400, 200);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    const QRect right = s.GetPane(0, 1)->geometry();
    QVERIFY(veto.asked > 0);

    veto.allow = false;
    const int asked = veto.asked;
    s.resize(600, 300);
    QTRY_COMPARE(s.width(), 600);
    // The count has grown, so the unchanged pane below is the result of a refusal and not of a
    // missing layout request.
    QVERIFY(veto.asked > asked);
    QCOMPARE(s.GetPane(0, 1)->geometry(), right);

    veto.allow = true;
    // Setting allow tells the splitter nothing, so the layout has to be asked for.
    s.RecalcLayout();
    // QRect::right() is the last pixel inside: width 600 less the border of 2 puts it at 597.
    QCOMPARE(s.GetPane(0, 1)->geometry().right(), 600 - 2 - 1);
}

QTEST_MAIN(SplitterTest)
#include "splitter_test.moc"
