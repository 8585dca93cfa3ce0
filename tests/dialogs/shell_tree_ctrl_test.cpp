// The folder tree on a folder fixture made by the test (HOME and the XDG folders point into it): what
// a level lists, expanding once, refreshing, expand buttons, selecting by identity, renaming and the
// right button.

#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "base/helper_messages.h"
#include "dialogs/shell_tree_ctrl.h"
#include "tests/support/output_dir.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The root of what the tests create on disk; the expected paths are built from it through Home().
std::string Fixture() {
    return kvtest::OutputDir("shell_tree").string();
}
std::string Home() {
    return Fixture() + "/home";
}

// Gives direct children only, in the order shown, so callers can check the sorting too. An item
// whose level has not been read yet gives an empty list.
QStringList ChildNames(const QTreeWidgetItem* item) {
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i) {
        names << item->child(i)->text(0);
    }
    return names;
}

// The folders and links to folders `find` lists, less hidden ones.
QStringList FindFolders(const std::string& dir) {
    // A second opinion on the tree's listing. The depth options keep to the direct entries, and
    // -xtype d follows links, so a link to a folder counts while a broken link or one to a file
    // does not.
    QProcess find;
    find.start(QStringLiteral("find"), {QString::fromStdString(dir), "-mindepth", "1", "-maxdepth", "1", "(",
                                        "-type", "d", "-o", "-xtype", "d", ")"});
    // The output is complete only once the process has ended.
    find.waitForFinished();
    QStringList names;
    for (const auto& line :
         QString::fromUtf8(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u'/', -1);
        if (!name.startsWith(u'.')) {
            names << name;
        }
    }
    // Sorted by plain string comparison, not in the tree's order, so a caller has to sort its own
    // list the same way before comparing.
    names.sort();
    return names;
}

// stat() follows links, so two different paths to one folder match by device and inode. If either
// path cannot be read the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The tree's item for a path, expanding down to it.
ShellTreeItem* Show(CShellTreeCtrl& tree, const std::string& path) {
    // This also moves the selection, which matters to tests that check what is selected. The item
    // itself is not expanded, only the levels above it, and the result is null when the path
    // cannot be selected.
    return tree.SelectPath(path) ? tree.SelectedItem() : nullptr;
}

}  // namespace

// The tests share one fixture on disk, but each builds its own tree. Those that change the disk
// work in folders of their own, such as once, buttons and gone, so that the listings other tests
// expect stay true.
class ShellTreeCtrlTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rootListsThePlaces();
    void levelEqualsTheFoldersOnDisk_data();
    void levelEqualsTheFoldersOnDisk();
    void linksToAncestorsAreLeaves();
    void secondExpandReadsNothingRefreshDoes();
    void expandButtonFollowsSubfolders();
    void refreshMovesSelectionOffRemovedFolders();
    void selectPathByIdentity_data();
    void selectPathByIdentity();
    void hiddenFoldersShownOnlyOnTheAskedPath();
    void renameHandsOnlyAllowedNames_data();
    void renameHandsOnlyAllowedNames();
    void renameKeepsPlacesAndRootNames();
    void editKeysStayOutOfTheDialog();
    void rightClickSelectsFirst();
    void screenshot();
};

void ShellTreeCtrlTest::initTestCase() {
    // Whole listings are compared below, so folders left over from an earlier run would make them
    // fail.
    kvtest::FreshOutputDir("shell_tree");
    const std::string home = Home();
    // The names under levels exercise the sorting: B between a and c9 needs case to be ignored,
    // and c9 before c10 needs numbers compared by value.
    for (const char* dir :
         {"Desktop/Album", "Pictures/2024", "levels/a/inner", "levels/B", "levels/c9", "levels/c10",
          "levels/日本語 フォルダ", "levels/.hidden/x", "levels/.hidden/.deeper/y", "levels/.hidden/.skip",
          "levels/.other", "once/x", "leaf", "data/Trash/files", "data/keep", "config"}) {
        fs::create_directories(home + "/" + dir);
    }
    // The file, the link to it and the broken link must not appear in the listing of levels.
    std::ofstream(home + "/levels/file.txt") << "not a folder";
    // Link targets are relative to the folder that holds the link: toA leads to levels/a, up to
    // levels, and self to levels/a itself.
    fs::create_directory_symlink("a", home + "/levels/toA");
    fs::create_symlink("file.txt", home + "/levels/toFile");
    fs::create_symlink("nowhere", home + "/levels/broken");
    fs::create_directory_symlink("..", home + "/levels/a/up");
    fs::create_directory_symlink(".", home + "/levels/a/self");
    fs::create_directory_symlink("levels/a", home + "/.hiddenlink");
    // $HOME stays unexpanded in the file. Documents is named but never created, which lets
    // rootListsThePlaces() check that a missing user folder is left out.
    std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                      "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                                                      "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
    // Set before any tree is built. The configuration folder holds user-dirs.dirs, and the data
    // folder makes data/Trash the user's trash.
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/data"));
}

void ShellTreeCtrlTest::rootListsThePlaces() {
    CShellTreeCtrl tree;
    QVERIFY(tree.Populate(0));
    // A refused root must not keep the tree from being filled again. The root item is fetched only
    // after the last Populate(), so no pointer is kept across a refill.
    QVERIFY(!tree.Populate(5));  // no other root
    QVERIFY(tree.Populate(0));
    auto* root = tree.RootItem();
    QVERIFY(root->IsRoot() && root->IsFileSystem() && root->isExpanded());
    QCOMPARE(root->Path(), Home() + "/Desktop");
    // Places first (home, the user folders that exist, the file-system root, volumes), then the
    // desktop's own folders.
    QVERIFY(root->childCount() >= 4);
    QCOMPARE(root->ChildItem(0)->Place(), ShellPlace::Home);
    QCOMPARE(root->ChildItem(0)->Path(), Home());
    QCOMPARE(root->ChildItem(1)->Path(), Home() + "/Pictures");
    QCOMPARE(root->ChildItem(1)->text(0), QStringLiteral("Pictures"));
    // Follows Pictures directly: Documents does not exist, and the desktop, being the root, is not
    // listed again as a place.
    QCOMPARE(root->ChildItem(2)->Path(), std::string("/"));
    auto* last = root->ChildItem(root->childCount() - 1);
    QCOMPARE(last->Place(), ShellPlace::Folder);
    QCOMPARE(last->Path(), Home() + "/Desktop/Album");
    QVERIFY(!CShellTreeCtrl::HasExpandButton(last));
    // The trash is not shown, even where its folder's name is not hidden.
    auto* data = Show(tree, Home() + "/data");
    QVERIFY(data);
    // Show() selects the folder without opening it, so its level has to be expanded before the
    // children can be compared.
    data->setExpanded(true);
    QCOMPARE(ChildNames(data), QStringList{QStringLiteral("keep")});
}

void ShellTreeCtrlTest::levelEqualsTheFoldersOnDisk_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("links, files, hidden and odd names")
        << QString::fromStdString(Home() + "/levels")
        << QStringList{"a", "B", "c9", "c10", "toA", "日本語 フォルダ"};
    QTest::newRow("links back up") << QString::fromStdString(Home() + "/levels/a")
                                   << QStringList{"inner", "self", "up"};
    // The content differs between machines, so no order is given and only the comparison with find
    // applies.
    QTest::newRow("the file-system root") << QStringLiteral("/") << QStringList{};
}

void ShellTreeCtrlTest::levelEqualsTheFoldersOnDisk() {
    QFETCH(QString, dir);
    QFETCH(QStringList, order);
    CShellTreeCtrl tree;
    tree.Populate();
    auto* item = Show(tree, dir.toStdString());
    QVERIFY(item);
    item->setExpanded(true);
    QStringList shown = ChildNames(item);
    if (!order.isEmpty()) {
        QCOMPARE(shown, order);
    }
    // The order has been checked by now; sorting brings the list into the order FindFolders()
    // returns.
    shown.sort();
    QCOMPARE(shown, FindFolders(dir.toStdString()));
}

void ShellTreeCtrlTest::linksToAncestorsAreLeaves() {
    CShellTreeCtrl tree;
    tree.Populate();
    // "up" and "self" lead back to folders above them: shown, never expanded.
    for (const char* path : {"/levels/a/up", "/levels/a/self", "/levels/toA/up"}) {
        auto* link = Show(tree, Home() + path);
        QVERIFY2(link, path);
        QVERIFY(link->IsLoop());
        QVERIFY(!CShellTreeCtrl::HasExpandButton(link));
        // Asking for expansion directly, without a button, must neither read children nor leave
        // the item marked as expanded.
        link->setExpanded(true);
        QCOMPARE(link->childCount(), 0);
        QVERIFY(!link->isExpanded());
    }
    // A link to a sibling is followed like the folder it points to.
    auto* toA = Show(tree, Home() + "/levels/toA");
    QVERIFY(toA && !toA->IsLoop());
    // No expansion is needed here: looking up toA/up in the loop above has already opened toA.
    QCOMPARE(ChildNames(toA), (QStringList{"inner", "self", "up"}));
    // The child's path keeps the link's name instead of the resolved levels/a/inner.
    QCOMPARE(toA->ChildItem(0)->Path(), Home() + "/levels/toA/inner");
}

void ShellTreeCtrlTest::secondExpandReadsNothingRefreshDoes() {
    // Together with x from the fixture these leave a gap for b2, so the refresh has to insert it
    // in sorted position, not append it.
    fs::create_directories(Home() + "/once/a1");
    fs::create_directories(Home() + "/once/c3");
    CShellTreeCtrl tree;
    tree.Populate();
    auto* once = Show(tree, Home() + "/once");
    QVERIFY(once);
    once->setExpanded(true);
    QCOMPARE(ChildNames(once), (QStringList{"a1", "c3", "x"}));

    fs::create_directory(Home() + "/once/b2");
    // Closing and opening again must show the children already read, although b2 is on disk by
    // now.
    once->setExpanded(false);
    once->setExpanded(true);
    QCOMPARE(ChildNames(once), (QStringList{"a1", "c3", "x"}));  // not read again

    tree.RefreshAll(Home() + "/once/b2");
    // The item pointer is still used after the refresh, so a refresh has to keep the items of
    // folders that still exist.
    QCOMPARE(ChildNames(once), (QStringList{"a1", "b2", "c3", "x"}));
    QVERIFY(tree.FindChild(once, Home() + "/once/b2"));
    fs::remove(Home() + "/once/b2");
}

void ShellTreeCtrlTest::expandButtonFollowsSubfolders() {
    // Two folders with the same content: one is never opened before its sub-folder goes, the other
    // is.
    fs::create_directories(Home() + "/buttons/never/sub");
    fs::create_directories(Home() + "/buttons/shown/sub");
    CShellTreeCtrl tree;
    tree.Populate();
    auto* leaf = Show(tree, Home() + "/leaf");
    QVERIFY(leaf && !CShellTreeCtrl::HasExpandButton(leaf));
    auto* never = Show(tree, Home() + "/buttons/never");
    // Show() has read the whole level on its way to never, so its sibling is already there and can
    // be found without moving the selection.
    auto* shown = tree.FindChild(never->ParentItem(), Home() + "/buttons/shown");
    QVERIFY(CShellTreeCtrl::HasExpandButton(never) && CShellTreeCtrl::HasExpandButton(shown));
    QVERIFY(never->childCount() == 0);  // children are read only on expanding
    shown->setExpanded(true);
    QCOMPARE(shown->childCount(), 1);

    // The last sub-folder goes: expanding a folder never opened finds nothing and drops its button; a
    // refresh drops the button of one whose children were shown.
    fs::remove(Home() + "/buttons/never/sub");
    fs::remove(Home() + "/buttons/shown/sub");
    never->setExpanded(true);
    QVERIFY(!never->isExpanded() && !CShellTreeCtrl::HasExpandButton(never));
    // The button outlives the removed sub-folder, because nothing has read that level again since.
    QVERIFY(CShellTreeCtrl::HasExpandButton(shown));
    tree.RefreshAll();
    QVERIFY(!CShellTreeCtrl::HasExpandButton(shown));
    // And a sub-folder that appears brings the button back at the next refresh.
    fs::create_directory(Home() + "/buttons/never/again");
    tree.RefreshAll();
    QVERIFY(CShellTreeCtrl::HasExpandButton(never));
    never->setExpanded(true);
    QCOMPARE(ChildNames(never), QStringList{"again"});
}

void ShellTreeCtrlTest::refreshMovesSelectionOffRemovedFolders() {
    fs::create_directories(Home() + "/gone/deep/er");
    CShellTreeCtrl tree;
    tree.Populate();
    QVERIFY(Show(tree, Home() + "/gone/deep/er"));
    // Created after the selection is made, so it counts only the changes that the refresh causes.
    QSignalSpy changes(&tree, &QTreeWidget::currentItemChanged);
    // Removes the selected folder and its parent. The selection then goes to the root, although
    // the folder gone still exists.
    fs::remove_all(Home() + "/gone/deep");
    tree.RefreshAll();
    QCOMPARE(tree.SelectedItem(), tree.RootItem());
    QCOMPARE(changes.count(), 1);  // straight to the root, not by way of a neighbour

    // A folder that never shows up is looked for a bounded number of times.
    const auto start = std::chrono::steady_clock::now();
    tree.RefreshAll(Home() + "/gone/never-made");
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
}

void ShellTreeCtrlTest::selectPathByIdentity_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");  // the folder selected, by identity; empty: nothing
    const QString home = QString::fromStdString(Home());
    QTest::newRow("plain") << home + "/levels/a/inner" << home + "/levels/a/inner";
    // Repeated slashes, a dot step and a trailing slash must not matter.
    QTest::newRow("doubled and dotted") << home + "//levels/./a//inner/" << home + "/levels/a/inner";
    QTest::newRow("up and down") << home + "/levels/B/../a/inner" << home + "/levels/a/inner";
    // The selected path keeps the link's name, so it differs as text from the expected one; only
    // the comparison by device and inode can match them.
    QTest::newRow("through a shown link") << home + "/levels/toA/inner" << home + "/levels/a/inner";
    QTest::newRow("through a hidden link") << home + "/.hiddenlink/inner" << home + "/levels/a/inner";
    QTest::newRow("below a hidden folder") << home + "/levels/.hidden/x" << home + "/levels/.hidden/x";
    QTest::newRow("below two hidden folders")
        << home + "/levels/.hidden/.deeper/y" << home + "/levels/.hidden/.deeper/y";
    QTest::newRow("a hidden folder itself")
        << home + "/levels/.hidden/.deeper" << home + "/levels/.hidden/.deeper";
    QTest::newRow("a file") << home + "/levels/file.txt" << QString();
    QTest::newRow("missing") << home + "/levels/missing" << QString();
    // Refused although levels/a exists under home: only absolute paths are accepted.
    QTest::newRow("relative") << QStringLiteral("levels/a") << QString();
    QTest::newRow("the desktop is the root") << home + "/Desktop" << home + "/Desktop";
}

void ShellTreeCtrlTest::selectPathByIdentity() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    CShellTreeCtrl tree;
    tree.Populate();
    // Gives the tree a known selection, so that a refused path can be shown to leave it alone.
    auto* before = Show(tree, Home() + "/leaf");
    QVERIFY(before);
    QCOMPARE(tree.SelectPath(path.toStdString()), !expected.isEmpty());
    if (expected.isEmpty()) {
        QCOMPARE(tree.SelectedItem(), before);
        return;
    }
    QVERIFY(SameFile(tree.SelectedPath(), expected.toStdString()));
    // A selected folder is visible only if the levels above it are open, up to the root, whose
    // parent is null.
    for (auto* up = tree.SelectedItem()->ParentItem(); up; up = up->ParentItem()) {
        QVERIFY(up->isExpanded());
    }
}

void ShellTreeCtrlTest::hiddenFoldersShownOnlyOnTheAskedPath() {
    CShellTreeCtrl tree;
    tree.Populate();
    auto* levels = Show(tree, Home() + "/levels");
    QVERIFY(levels);
    tree.expandItem(levels);  // read before the hidden folders were asked for
    QVERIFY(!ChildNames(levels).contains(".hidden"));
    // Here .hidden has to be added to a level that has already been read.
    QVERIFY(tree.SelectPath(Home() + "/levels/.hidden/.deeper/y"));
    QCOMPARE(tree.SelectedPath(), Home() + "/levels/.hidden/.deeper/y");
    auto* hidden = tree.FindChild(levels, Home() + "/levels/.hidden");
    QVERIFY(hidden);
    // Only the hidden folder on the way is added: .other beside it stays out, and so does .skip
    // beside .deeper one level down. x is listed because it is not hidden.
    QCOMPARE(ChildNames(levels).filter(QRegularExpression("^\\.")), QStringList{".hidden"});
    QCOMPARE(ChildNames(hidden), (QStringList{".deeper", "x"}));
    QVERIFY(!ChildNames(levels->ParentItem()).contains(".hiddenlink"));
    // They stay through a refresh; a tree filled anew lists none again.
    tree.RefreshAll();
    QCOMPARE(ChildNames(hidden), (QStringList{".deeper", "x"}));
    tree.Populate();
    // Looked up again, since Populate() fills the tree anew and the earlier item pointers must not
    // be used after it.
    levels = Show(tree, Home() + "/levels");
    QVERIFY(levels);
    tree.expandItem(levels);
    QVERIFY(!ChildNames(levels).contains(".hidden"));
}

void ShellTreeCtrlTest::renameHandsOnlyAllowedNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("plain") << QStringLiteral("Renamed") << true;
    QTest::newRow("semicolon passes") << QStringLiteral("a;b") << true;
    QTest::newRow("trailing dots are the owner's") << QStringLiteral("name...") << true;
    // Not handed on, but without a message either, unlike the names with forbidden characters.
    QTest::newRow("empty") << QString() << false;
    // One row for each forbidden character, with the name itself as the row's title.
    for (const char* bad : {"a/b", "a\\b", "a:b", "a,b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"}) {
        QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }
    // Put together from parts, because a C string would end at the NUL and only "a" would be
    // tested.
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
}

void ShellTreeCtrlTest::renameHandsOnlyAllowedNames() {
    QFETCH(QString, typed);
    QFETCH(bool, handedOn);
    // Collects the ids of the messages raised during the edit; the handler stands in for the usual
    // one, which is kept in previous.
    std::vector<int> messages;
    const auto previous =
        kv::SetHelperMessageHandler([&](int id, const std::string&) { messages.push_back(id); });
    CShellTreeCtrl tree;
    tree.Populate();
    tree.show();
    auto* item = Show(tree, Home() + "/leaf");
    QVERIFY(!tree.EditLabel(item));  // off until the owner turns it on
    tree.SetLabelEditing(true);
    QSignalSpy begins(&tree, &CShellTreeCtrl::BeginLabelEdit);
    QSignalSpy ends(&tree, &CShellTreeCtrl::EndLabelEdit);
    QVERIFY(tree.EditLabel(item));
    QCOMPARE(begins.count(), 1);
    // Item views create their editors as children of the viewport, not of the tree itself.
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view disposes of a closed editor through the event loop, so it may still be found for a
    // while; hidden is enough.
    QTRY_VERIFY(!tree.viewport()->findChild<QLineEdit*>() ||
                !tree.viewport()->findChild<QLineEdit*>()->isVisible());
    QCoreApplication::processEvents();
    kv::SetHelperMessageHandler(previous);

    QCOMPARE(ends.count(), handedOn ? 1 : 0);
    if (handedOn) {
        // The second argument of the signal is the typed name, passed on unchanged, trailing dots
        // included.
        QCOMPARE(ends.at(0).at(1).toString(), typed);
    }
    const bool refused = !handedOn && !typed.isEmpty();
    QCOMPARE(messages, refused ? std::vector<int>{kv::kStrInvalidFileNameChars} : std::vector<int>{});
    // The tree only reports the wanted name. Neither the item's text nor the folder on disk
    // changes unless the owner acts on the signal.
    QCOMPARE(item->text(0), QStringLiteral("leaf"));  // the owner's refresh renames the item
    QVERIFY(fs::is_directory(Home() + "/leaf"));
}

void ShellTreeCtrlTest::renameKeepsPlacesAndRootNames() {
    CShellTreeCtrl tree;
    tree.Populate();
    tree.show();
    tree.SetLabelEditing(true);
    auto* root = tree.RootItem();
    QVERIFY(!tree.EditLabel(root));
    QVERIFY(!tree.EditLabel(root->ChildItem(0)));                   // the home folder
    QVERIFY(!tree.EditLabel(Show(tree, Home() + "/levels/a/up")));  // a loop link
    // The owner may refuse too.
    connect(&tree, &CShellTreeCtrl::BeginLabelEdit, this,
            [](ShellTreeItem*, bool* allow) { *allow = false; });
    QVERIFY(!tree.EditLabel(Show(tree, Home() + "/leaf")));
}

void ShellTreeCtrlTest::editKeysStayOutOfTheDialog() {
    // Enter and Escape end the name edit; neither reaches the dialog's default button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // A new dialog for each key, so one key's result cannot affect the next. It owns the tree,
        // the button and the layout.
        QDialog dialog;
        auto* tree = new CShellTreeCtrl(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        // An Enter key that got past the editor would press this button and accept the dialog.
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(tree);
        layout->addWidget(ok);
        tree->Populate();
        tree->SetLabelEditing(true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(tree->EditLabel(Show(*tree, Home() + "/leaf")));
        auto* editor = tree->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents();
        // Visibility also covers Escape, which would reject and close the dialog if it got
        // through.
        QVERIFY2(dialog.isVisible() && dialog.result() != QDialog::Accepted, QTest::toString(key));
    }
}

void ShellTreeCtrlTest::rightClickSelectsFirst() {
    CShellTreeCtrl tree;
    tree.resize(300, 400);
    tree.Populate();
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    auto* home = tree.RootItem()->ChildItem(0);
    QCOMPARE(tree.LastRightClickedItem(), nullptr);
    // visualItemRect() gives viewport coordinates, and the viewport is the widget that receives
    // the mouse events.
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(home).center());
    QCOMPARE(tree.SelectedItem(), home);
    QCOMPARE(tree.LastRightClickedItem(), home);

    auto* root = tree.RootItem();
    // With this off the click must still be remembered as the last right-clicked item, while the
    // selection stays on home.
    tree.SetRightClickSelects(false);
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(root).center());
    QCOMPARE(tree.SelectedItem(), home);
    QCOMPARE(tree.LastRightClickedItem(), root);
}

void ShellTreeCtrlTest::screenshot() {
    CShellTreeCtrl tree;
    tree.resize(260, 420);
    tree.Populate();
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.SelectPath(Home() + "/levels/a"));
    // Selecting may have scrolled the view; the picture should begin at the root.
    tree.scrollToTop();
    QVERIFY(tree.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/shell_tree_ctrl.png")));
}

QTEST_MAIN(ShellTreeCtrlTest)
#include "shell_tree_ctrl_test.moc"
