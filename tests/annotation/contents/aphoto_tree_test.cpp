// The content tree: its item model and ticks, the in-place comment box, the row layout and
// drawing, and the mouse (clicks, double and right clicks, hover, dragging, the wheel).

#include "annotation/contents/aphoto_tree.h"
#include "tests/support/posted_events.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace {

using kv::CAPhotoTree;
using kv::ContentRecord;
using kv::ContentTreeItem;

ContentRecord Text(const std::string& text) {
    ContentRecord r(kv::kContentText, "tester", {2024, 5, 6, 7, 8, 9}, {});
    r.SetText(text);
    return r;
}

std::vector<ContentTreeItem> Items(const std::vector<int>& levels) {
    std::vector<ContentTreeItem> items;
    for (size_t i = 0; i < levels.size(); ++i) {
        items.push_back({levels[i], Text("item " + std::to_string(i + 1))});
    }
    return items;
}

std::vector<std::string> Texts(const CAPhotoTree& tree) {
    std::vector<std::string> out;
    for (int i = 1; i <= tree.GetCount(); ++i) {
        out.push_back(tree.GetItemText(i));
    }
    return out;
}

std::vector<int> Levels(const CAPhotoTree& tree) {
    std::vector<int> out;
    for (int i = 1; i <= tree.GetCount(); ++i) {
        out.push_back(tree.GetLevel(i));
    }
    return out;
}

// A shown tree with the date lines off (one-line rows).
struct Shown {
    explicit Shown(const std::vector<int>& levels, QSize size = {320, 400}) {
        window.resize(size.width() + 40, size.height() + 40);
        tree = new CAPhotoTree(&window);
        tree->setGeometry(10, 10, size.width(), size.height());
        tree->SetShowDateTime(false);
        tree->LoadContents(Items(levels));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tree->RecalcLayout();
    }
    QImage Grab() { return tree->viewport()->grab().toImage(); }
    QPoint Centre(int index) const { return tree->GetItemRect(index).center(); }
    QPoint Box(int index) const { return CAPhotoTree::GetCheckBoxRect(tree->GetRowRect(index)).center(); }
    QWidget window;
    CAPhotoTree* tree = nullptr;
};

// A pointer move without buttons, straight to the widget.
void Move(QWidget* w, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

void Save(QWidget& w, const char* name) {
    w.grab().save(QStringLiteral("/tmp/%1.png").arg(name));
}

}  // namespace

class APhotoTreeTest : public QObject {
    Q_OBJECT
private slots:
    void addingPlacesNewItems_data();
    void addingPlacesNewItems();
    void deletingTakesSubtrees();
    void movingCarriesSubtrees_data();
    void movingCarriesSubtrees();
    void currentItemAndTicks();
    void structureToleratesBrokenLevels();
    void commentBoxRules();
    void commentBoxLimitAndGrowth();
    void layoutConstants();
    void checkBoxesAndLinesByPixels();
    void clicksSelectAndTick();
    void doubleAndRightClicks();
    void hoverSendsCommands();
    void draggingMovesTopLevelItems();
    void wheelAndEmptyTree();
    void settingsChangeRelaysOut();
};

void APhotoTreeTest::addingPlacesNewItems_data() {
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<int>("ticked");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("level");
    QTest::newRow("no tick: appended at level 0") << QList<int>{0, 1, 0} << 0 << 4 << 0;
    QTest::newRow("ticked level 2: after its last descendant")
        << QList<int>{0, 1, 2, 3, 3, 2, 0} << 3 << 6 << 3;
    QTest::newRow("ticked last item") << QList<int>{0, 1} << 2 << 3 << 2;
    QTest::newRow("empty tree") << QList<int>{} << 0 << 1 << 0;
}

void APhotoTreeTest::addingPlacesNewItems() {
    QFETCH(QList<int>, levels);
    QFETCH(int, ticked);
    QFETCH(int, index);
    QFETCH(int, level);
    CAPhotoTree tree;
    tree.LoadContents(Items(std::vector<int>(levels.begin(), levels.end())));
    if (ticked != 0) {
        tree.SetCheck(ticked, 1, false);
    }
    const int parent = tree.GetCheckedCount() == 1 ? tree.GetFirstChecked() : 0;
    QCOMPARE(tree.AddContent(Text("new"), parent), index);
    QCOMPARE(tree.GetItemText(index), std::string("new"));
    QCOMPARE(tree.GetLevel(index), level);
    QCOMPARE(tree.GetCount(), levels.size() + 1);
}

void APhotoTreeTest::deletingTakesSubtrees() {
    CAPhotoTree tree;
    tree.LoadContents(Items({0, 1, 2, 1, 0}));
    tree.SetHotItem(5, false);
    QCOMPARE(tree.DeleteItem(2), 1);
    QCOMPARE(Texts(tree), (std::vector<std::string>{"item 1", "item 4", "item 5"}));
    QCOMPARE(tree.GetHotItem(), 0);

    // A ticked child inside a ticked parent: both go, without a fault.
    tree.LoadContents(Items({0, 1, 2, 0, 1}));
    tree.SetCheck(1, 1, false);
    tree.SetCheck(3, 1, false);
    tree.SetCheck(5, 2, false);  // a mark is not a tick
    QVERIFY(tree.FirstCheckedHasChildren());
    QCOMPARE(tree.DeleteChecked(), 1);
    QCOMPARE(Texts(tree), (std::vector<std::string>{"item 4", "item 5"}));

    QVERIFY_THROWS_EXCEPTION(std::out_of_range, tree.DeleteItem(9));
    tree.DeleteAll();
    QVERIFY(!tree.HasItems());
}

void APhotoTreeTest::movingCarriesSubtrees_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("order");
    // Items: 1 (0), 2 (1), 3 (0), 4 (1), 5 (2), 6 (0)
    QTest::newRow("down after a subtree's last item") << 1 << 5 << QStringList{"3", "4", "5", "1", "2", "6"};
    QTest::newRow("down to the end") << 3 << 6 << QStringList{"1", "2", "6", "3", "4", "5"};
    QTest::newRow("up in front of the target") << 6 << 1 << QStringList{"6", "1", "2", "3", "4", "5"};
    QTest::newRow("up with a subtree") << 3 << 1 << QStringList{"3", "4", "5", "1", "2", "6"};
    QTest::newRow("onto itself") << 3 << 3 << QStringList{"1", "2", "3", "4", "5", "6"};
    QTest::newRow("into its own subtree") << 3 << 4 << QStringList{"1", "2", "3", "4", "5", "6"};
    QTest::newRow("no target") << 3 << 0 << QStringList{"1", "2", "3", "4", "5", "6"};
}

void APhotoTreeTest::movingCarriesSubtrees() {
    QFETCH(int, current);
    QFETCH(int, target);
    QFETCH(QStringList, order);
    CAPhotoTree tree;
    tree.LoadContents(Items({0, 1, 0, 1, 2, 0}));
    tree.SetCurrentItem(current, false, false);
    tree.SetCheck(current, 1, false);
    tree.MoveCurrentItem(target);
    QStringList got;
    for (const std::string& t : Texts(tree)) {
        got << QString::fromStdString(t).mid(5);
    }
    QCOMPARE(got, order);
    // Items keep their levels, flags and ticks.
    const int moved = static_cast<int>(got.indexOf(QString::number(current))) + 1;
    QCOMPARE(tree.GetCurrentItem(), moved);
    QCOMPARE(tree.GetFirstChecked(), moved);
    QCOMPARE(tree.GetLevel(moved), 0);
}

void APhotoTreeTest::currentItemAndTicks() {
    CAPhotoTree tree;
    tree.LoadContents(Items({0, 1, 0}));
    QSignalSpy spy(&tree, &CAPhotoTree::Notify);

    // Another current item clears ticks and marks and sends 1025 even without notify.
    tree.SetCheck(1, 1, false);
    tree.SetCheck(3, 2, false);
    QVERIFY(tree.SetCurrentItem(2, false, false));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1025);
    QCOMPARE(tree.GetCheckState(1) + tree.GetCheckState(3), 0);
    // The same item again changes nothing and says nothing.
    spy.clear();
    QVERIFY(!tree.SetCurrentItem(2, true, false));
    QCOMPARE(spy.count(), 0);
    // With notify: 1025, then -402.
    QVERIFY(tree.SetCurrentItem(1, true, false));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), -402);

    // SetCheck(0, ...) clears ticks and marks; with notify 1025 comes even when nothing changed.
    tree.SetCheck(2, 1, false);
    tree.SetCheck(3, 2, false);
    spy.clear();
    tree.SetCheck(0, 1, true);
    tree.SetCheck(0, 1, true);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(tree.GetCheckState(2) + tree.GetCheckState(3), 0);

    // Check-box clicks leave at most one tick; only the current item's tick toggles off.
    tree.ToggleCheck(1);
    tree.ToggleCheck(3);
    QCOMPARE(tree.GetCheckedCount(), 1);
    QCOMPARE(tree.GetFirstChecked(), 3);
    tree.ToggleCheck(3);
    QCOMPARE(tree.GetCheckedCount(), 0);
    QCOMPARE(tree.GetCurrentItem(), 3);
    tree.SetCheck(3, 2, false);
    tree.ToggleCheck(3);  // a marked item becomes ticked
    QCOMPARE(tree.GetCheckState(3), 1);

    // Reads outside the list give defaults.
    for (int index : {0, -1, 4, 1000}) {
        QCOMPARE(tree.GetLevel(index), -1);
        QCOMPARE(tree.GetCheckState(index), 0);
        QVERIFY(tree.GetItemText(index).empty());
        QCOMPARE(&tree.GetContent(index), &tree.GetContent(0));
        QVERIFY(tree.GetItemRect(index).isNull());
        QCOMPARE(tree.GetParentItem(index) + tree.GetFirstChild(index) + tree.GetRootItem(index), 0);
    }
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, tree.SetContent(4, Text("x"), true));
}

void APhotoTreeTest::structureToleratesBrokenLevels() {
    CAPhotoTree tree;
    // 0, 2 (no level-1 ancestor), 1, 1, 3 (skips a level), 0
    tree.LoadContents(Items({0, 2, 1, 1, 3, 0}));
    QCOMPARE(tree.GetParentItem(2), 0);
    QCOMPARE(tree.GetParentItem(3), 1);
    QCOMPARE(tree.GetNextSibling(3), 4);
    QCOMPARE(tree.GetPrevSibling(4), 3);
    QCOMPARE(tree.GetFirstChild(1), 0);
    QCOMPARE(tree.GetFirstChild(4), 0);
    QCOMPARE(tree.GetRootItem(5), 1);
    QCOMPARE(tree.GetRelatedItem(3, CAPhotoTree::kParent), 1);
    QCOMPARE(tree.CountEarlierSiblings(4), 1);
    QCOMPARE(tree.CountEarlierSiblings(1), -1);
    QCOMPARE(tree.GetRootCount(), 2);
    QCOMPARE(tree.GetRootSubtreeSize(0), 5);
    QCOMPARE(tree.GetRootSubtreeSize(1), 1);
    QCOMPARE(tree.GetRootSubtreeSize(2), 0);
    // Drawing such a tree stays inside the list.
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    tree.viewport()->grab();
}

void APhotoTreeTest::commentBoxRules() {
    Shown s({0, 1, 0});
    CAPhotoTree& tree = *s.tree;
    QSignalSpy commands(&tree, &CAPhotoTree::CommandToParent);

    // No tick, or read-only: nothing opens, nothing is sent.
    QVERIFY(!tree.BeginEdit());
    tree.SetCheck(2, 1, false);
    tree.SetReadOnly(true);
    QVERIFY(!tree.BeginEdit());
    QCOMPARE(commands.count(), 0);
    tree.SetReadOnly(false);

    // Kind 0: 313 is sent, no box.
    ContentRecord bad = Text("bad");
    bad.SetKind(0);
    tree.SetContent(2, bad, true);
    QVERIFY(!tree.BeginEdit());
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toInt(), 313);
    QVERIFY(tree.GetCommentEdit() == nullptr);

    // Unchanged text: 311 without 208, the content untouched.
    tree.SetContent(2, Text("line one\r\nline two"), true);
    commands.clear();
    QVERIFY(tree.BeginEdit());
    QVERIFY(tree.GetCommentEdit() != nullptr);
    QCOMPARE(tree.GetEditingItem(), 2);
    QCOMPARE(tree.GetCommentEdit()->toPlainText(), QStringLiteral("line one\nline two"));
    QVERIFY(tree.GetCommentEdit()->textCursor().hasSelection());
    tree.EndEdit();
    QCOMPARE(commands.count(), 2);
    QCOMPARE(commands.at(1).at(0).toInt(), 311);
    QCOMPARE(tree.GetItemText(2), std::string("line one\r\nline two"));

    // Changed text: 208 comes while the old text is still stored, then 311.
    std::vector<std::pair<int, std::string>> seen;
    connect(&tree, &CAPhotoTree::CommandToParent, &tree,
            [&](int id) { seen.emplace_back(id, tree.GetItemText(2)); });
    tree.SetCheck(2, 1, false);
    QVERIFY(tree.BeginEdit());
    tree.GetCommentEdit()->setPlainText(QStringLiteral("新しい\nテキスト"));
    tree.EndEdit();
    QCOMPARE(seen.size(), 3u);
    QCOMPARE(seen[0].first, 313);
    QCOMPARE(seen[1], std::make_pair(208, std::string("line one\r\nline two")));
    QCOMPARE(seen[2].first, 311);
    QCOMPARE(tree.GetItemText(2), std::string("新しい\r\nテキスト"));
    QVERIFY(tree.GetCommentEdit() == nullptr);

    // Focus going to the pane's edit button keeps the edit; elsewhere it ends it.
    auto* editButton = new QPushButton(QStringLiteral("Edit"), &s.window);
    auto* other = new QPushButton(QStringLiteral("Other"), &s.window);
    editButton->show();
    other->show();
    tree.SetEditButton(editButton);
    tree.SetCheck(1, 1, false);
    QVERIFY(tree.BeginEdit());
    editButton->setFocus();
    QVERIFY(kvtest::DeliverPostedEvents());  // the edit decides once the focus has moved
    QVERIFY(tree.IsEditing());
    tree.GetCommentEdit()->setFocus();
    other->setFocus();
    QTRY_VERIFY(!tree.IsEditing());
}

void APhotoTreeTest::commentBoxLimitAndGrowth() {
    Shown s({0});
    CAPhotoTree& tree = *s.tree;
    QSignalSpy removed(&tree, &CAPhotoTree::NonCp932Removed);
    tree.SetCheck(1, 1, false);
    QVERIFY(tree.BeginEdit());
    QPlainTextEdit* box = tree.GetCommentEdit();
    const int oneLine = box->height();
    box->clear();
    QTest::keyClicks(box, QString(600, QChar('a')));
    QCOMPARE(box->toPlainText().size(), 512);
    QVERIFY(box->height() > 3 * oneLine);  // grew with its text

    // The surplus goes from before the caret.
    box->setPlainText(QString(512, QChar('b')));
    QTextCursor c = box->textCursor();
    c.setPosition(10);
    box->setTextCursor(c);
    QTest::keyClicks(box, QStringLiteral("XYZ"));
    QCOMPARE(box->toPlainText().size(), 512);
    QVERIFY(!box->toPlainText().contains(QChar('X')));

    // 512 kanji are 512 characters.
    box->setPlainText(QString(512, QChar(0x6F22)));
    QCOMPARE(box->toPlainText().size(), 512);

    // A character CP932 cannot store is removed and named.
    box->setPlainText(QStringLiteral("ok"));
    box->moveCursor(QTextCursor::End);
    for (const QChar c : QStringLiteral("é!")) {
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(box->toPlainText(), QStringLiteral("ok!"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("é"));
    tree.EndEdit();
}

void APhotoTreeTest::layoutConstants() {
    Shown s({0, 1, 2, 3, 0});
    CAPhotoTree& tree = *s.tree;
    const QRect first = tree.GetItemRect(1);
    QCOMPARE(first.top(), 4);
    QCOMPARE(first.height(), 24);  // a one-line text is lower than the minimum
    QCOMPARE(first.left(), 30);
    for (int i = 2; i <= 5; ++i) {
        QCOMPARE(tree.GetItemRect(i).top(), tree.GetItemRect(i - 1).bottom() + 1 + 9);
    }
    QCOMPARE(tree.GetItemRect(4).left(), 90);
    QCOMPARE(tree.GetItemRect(4).right(), tree.viewport()->width() - 1);
    QCOMPARE(tree.GetRowRect(1), QRect(0, 0, tree.viewport()->width(), 32));

    // Dates on: two lines, the row grows past the minimum.
    tree.SetShowDateTime(true);
    QVERIFY(tree.GetItemRect(1).height() > 24);
    QCOMPARE(tree.GetItemRect(1).top(), 4);
}

void APhotoTreeTest::checkBoxesAndLinesByPixels() {
    Shown s({0, 1, 2, 1, 0});
    CAPhotoTree& tree = *s.tree;
    tree.SetCheck(2, 1, false);
    tree.SetCheck(3, 2, false);
    QImage image = s.Grab();
    image.save(QStringLiteral("/tmp/i27_tree_lines.png"));
    auto at = [&](QPoint p) { return image.pixelColor(p); };
    const QRect box0 = CAPhotoTree::GetCheckBoxRect(tree.GetRowRect(1));
    QCOMPARE(box0.size(), QSize(14, 14));
    QCOMPARE(box0.topLeft(), QPoint(10, tree.GetRowRect(1).top() + 9));
    // State 0: black frame, white inside. State 1: a tick through the box. State 2: red.
    QCOMPARE(at(box0.topLeft()), QColor(Qt::black));
    QCOMPARE(at(box0.center()), QColor(Qt::white));
    const QRect box1 = CAPhotoTree::GetCheckBoxRect(tree.GetRowRect(2));
    int black = 0;
    for (int x = box1.left() + 2; x < box1.right() - 1; ++x) {
        for (int y = box1.top() + 2; y < box1.bottom() - 1; ++y) {
            black += at({x, y}).lightness() < 100 ? 1 : 0;
        }
    }
    QVERIFY(black > 10);
    QCOMPARE(at(s.Box(3)), QColor(255, 0, 0));

    // Lines: the cell centre of depth j sits at x = 20 j + 16.
    auto lineAt = [&](int index, int depth, int dy) {
        const QRect row = tree.GetRowRect(index);
        const int cx = (20 * depth + 5 + 20 * depth + 27) / 2;
        const int cy = (row.top() - 1 + row.bottom() + 2) / 2;
        return at({cx, cy + dy}).lightness() < 100;
    };
    // Item 2 (level 1) has a next sibling (item 4): up and down; item 4 has none: up only.
    QVERIFY(lineAt(2, 1, -8) && lineAt(2, 1, 8));
    QVERIFY(lineAt(4, 1, -8) && !lineAt(4, 1, 8));
    // Item 3 (level 2): its parent's cell carries on down (item 2 has a sibling); its own cell
    // goes up and right, not down.
    QVERIFY(lineAt(3, 1, 8) && lineAt(3, 2, -8) && !lineAt(3, 2, 8));
    // Top-level items draw no lines.
    QVERIFY(!lineAt(5, 1, -8) && !lineAt(5, 1, 8));
}

void APhotoTreeTest::clicksSelectAndTick() {
    Shown s({0, 0, 0});
    CAPhotoTree& tree = *s.tree;
    QSignalSpy spy(&tree, &CAPhotoTree::Notify);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, s.Centre(2));
    QCOMPARE(tree.GetCurrentItem(), 2);
    QVERIFY(spy.contains(QVariantList{-402}));
    QCOMPARE(spy.last().at(0).toInt(), 513);

    // A tick on another row moves current and tick there; clicking a third row clears it.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, s.Box(1));
    QCOMPARE(tree.GetCurrentItem(), 1);
    QCOMPARE(tree.GetFirstChecked(), 1);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, s.Centre(3));
    QCOMPARE(tree.GetCurrentItem(), 3);
    QCOMPARE(tree.GetCheckedCount(), 0);

    // Clicking the current row deselects it.
    spy.clear();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, s.Centre(3));
    QCOMPARE(tree.GetCurrentItem(), 0);
    QVERIFY(spy.contains(QVariantList{-402}));
    // Below the rows: nothing current, 513 still.
    spy.clear();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(100, 390));
    QCOMPARE(spy.last().at(0).toInt(), 513);
}

void APhotoTreeTest::doubleAndRightClicks() {
    Shown s({0, 0});
    CAPhotoTree& tree = *s.tree;
    QSignalSpy spy(&tree, &CAPhotoTree::Notify);
    QSignalSpy commands(&tree, &CAPhotoTree::CommandToParent);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, s.Centre(2));
    QCOMPARE(tree.GetCurrentItem(), 2);
    QCOMPARE(spy.last().at(0).toInt(), 515);
    spy.clear();
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, s.Box(1));
    QVERIFY(!spy.contains(QVariantList{515}));

    // Right click: ticks, opens the comment box, then 516.
    tree.SetCurrentItem(0, false, false);
    spy.clear();
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, s.Centre(1));
    QCOMPARE(tree.GetFirstChecked(), 1);
    QVERIFY(tree.IsEditing());
    QCOMPARE(commands.last().at(0).toInt(), 313);
    QCOMPARE(spy.last().at(0).toInt(), 516);
    // Nothing hit: nothing at all.
    spy.clear();
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, QPoint(100, 390));
    QCOMPARE(spy.count(), 0);
}

void APhotoTreeTest::hoverSendsCommands() {
    Shown s({0, 0});
    CAPhotoTree& tree = *s.tree;
    QSignalSpy target(&tree, &CAPhotoTree::CommandToTarget);
    Move(tree.viewport(), s.Centre(1));
    Move(tree.viewport(), s.Centre(1) + QPoint(5, 0));
    Move(tree.viewport(), QPoint(100, 390));  // off the rows: still 244
    QCOMPARE(target.count(), 3);
    for (const QVariantList& args : target) {
        QCOMPARE(args.at(0).toInt(), 244);
    }
    QCOMPARE(tree.GetHotItem(), 0);
    Move(tree.viewport(), s.Centre(2));
    QCOMPARE(tree.GetHotItem(), 2);
    s.Grab().save(QStringLiteral("/tmp/i27_tree_hot.png"));
    target.clear();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tree.viewport(), &leave);
    QApplication::sendEvent(tree.viewport(), &leave);
    QCOMPARE(target.count(), 1);
    QCOMPARE(target.at(0).at(0).toInt(), 161);
    QCOMPARE(tree.GetHotItem(), 0);

    // With a current item hover says nothing.
    tree.SetCurrentItem(1, false, false);
    target.clear();
    Move(tree.viewport(), s.Centre(2));
    QCOMPARE(target.count(), 0);
}

namespace {
void Drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}
}  // namespace

void APhotoTreeTest::draggingMovesTopLevelItems() {
    // 1 (0), 2 (0), 3 (1), 4 (1), 5 (0)
    Shown s({0, 0, 1, 1, 0});
    CAPhotoTree& tree = *s.tree;
    auto order = [&] {
        QStringList got;
        for (const std::string& t : Texts(tree)) {
            got << QString::fromStdString(t).mid(5);
        }
        return got.join(QChar(' '));
    };
    // The press makes the item current, the drag then moves it.
    Drag(tree.viewport(), s.Centre(1), s.Centre(2));
    QCOMPARE(order(), QStringLiteral("2 3 4 1 5"));  // after item 2's last descendant
    QCOMPARE(tree.GetLevel(4), 0);

    // Up: in front of the target.
    tree.SetCurrentItem(0, false, false);
    Drag(tree.viewport(), s.Centre(5), s.Centre(1));
    QCOMPARE(order(), QStringLiteral("5 2 3 4 1"));

    // A sub-content stays; so does an item dropped on itself.
    tree.SetCurrentItem(0, false, false);
    Drag(tree.viewport(), s.Centre(3), s.Centre(1));
    QCOMPARE(order(), QStringLiteral("5 2 3 4 1"));
    tree.SetCurrentItem(0, false, false);
    Drag(tree.viewport(), s.Centre(2), s.Centre(2) + QPoint(0, 3));
    QCOMPARE(order(), QStringLiteral("5 2 3 4 1"));
    // Clicking a current row deselects it, so no drag starts from it.
    tree.SetCurrentItem(1, false, false);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, s.Centre(1));
    QVERIFY(!tree.IsDragging());
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, s.Centre(1));
}

void APhotoTreeTest::wheelAndEmptyTree() {
    std::vector<int> levels(40, 0);
    Shown s(levels, {300, 200});
    CAPhotoTree& tree = *s.tree;
    QVERIFY(tree.verticalScrollBar()->isVisible());
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(50, 50), tree.viewport()->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree.viewport(), &e);
    };
    wheel(-120);
    QCOMPARE(tree.ScrollPos(), tree.viewport()->height());
    for (int i = 0; i < 3; ++i) {
        wheel(-40);  // a touchpad: three small steps make one notch
    }
    QCOMPARE(tree.ScrollPos(), 2 * tree.viewport()->height());
    wheel(120);
    QCOMPARE(tree.ScrollPos(), tree.viewport()->height());
    // The rows scroll with the bar.
    QCOMPARE(tree.GetItemRect(1).top(), 4 - tree.viewport()->height());
    tree.EnsureVisible(0);  // in whole scroll lines: less than one may stay hidden
    QVERIFY(tree.GetRowRect(1).top() <= 0 && tree.GetRowRect(1).top() > -8);

    tree.DeleteAll();
    QVERIFY(!tree.verticalScrollBar()->isVisible());
    const QImage image = s.Grab();
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
        }
    }
}

// A change of the desktop's settings (its fonts, its theme) lays the tree out again. The rows are
// made stale first (a text replaced without a layout) so the new layout shows.
void APhotoTreeTest::settingsChangeRelaysOut() {
    const QFont saved = QApplication::font();
    const std::vector<std::function<void(CAPhotoTree*)>> changes = {
        [](CAPhotoTree*) { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 11)); },
        [](CAPhotoTree* tree) {
            QEvent theme(QEvent::ThemeChange);
            QApplication::sendEvent(tree, &theme);
        },
    };
    for (const auto& change : changes) {
        Shown s({0, 0}, {160, 300});
        const QRect oneLine = s.tree->GetItemRect(2);
        s.tree->SetContent(1, Text(std::string(12, ' ') + "a comment long enough to wrap over several lines"),
                           false);
        QCOMPARE(s.tree->GetItemRect(2), oneLine);  // stale until laid out
        change(s.tree);
        QCoreApplication::processEvents();
        QVERIFY(s.tree->GetItemRect(2).top() > oneLine.top());
        const QRect settled = s.tree->GetItemRect(2);
        s.tree->RecalcLayout();
        QCOMPARE(settled, s.tree->GetItemRect(2));
        QApplication::setFont(saved);
    }
}

QTEST_MAIN(APhotoTreeTest)
#include "aphoto_tree_test.moc"
