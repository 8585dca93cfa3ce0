/*
 * Shows the folder tree beside the browser and turns clicks, drags, renames and menu choices into
 * command ids. CTreePaneTree sorts out raw mouse and drag events and passes them to CTreePane,
 * which holds the state. A new selection runs through OnSelectionChanged to OnFolderSelected,
 * which records the paths and then sends ID_DIRECTORYCHANGED; a timer makes the same check for
 * changes that raised no signal. While renaming_ is set, both routes are shut. Items are
 * remembered as persistent indexes, because a refresh can remove the item behind a plain pointer.
 */
#include "browser/tree_pane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "base/file_helpers.h"
#include "base/file_operation.h"
#include "base/helper_messages.h"
#include "base/path_helpers.h"
#include "browser/browser_commands.h"
#include "browser/browser_file_ops.h"
#include "browser/file_list.h"
#include "browser/file_operation_dlog.h"
#include "dialogs/folder_select_dlog.h"
#include "dialogs/image_save_progress_dlog.h"
#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "ui/data_source.h"
#include "ui/message_box.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

constexpr int kStrPathTooLong = 6214;
constexpr int kStrCopying = 6210;
constexpr int kStrDeleting = 6211;
constexpr int kStrMoving = 6212;

// lstat does not follow links, so a link whose target is gone still exists here. An error of
// another kind, such as a denied directory, counts as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "a.b.." becomes "a.b", and "..." becomes empty, which OnEndLabelEdit refuses.
QString TrimTrailingDots(QString name) {
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name;
}

}  // namespace

// ---- the tree ----

CTreePaneTree::CTreePaneTree(CTreePane& pane, QWidget* parent) : CShellTreeCtrl(parent), pane_(pane) {
    // Drags out are started by the mouse handlers below, from the pressed folder.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    // With DropOnly the view starts no drag by itself, which leaves OnBeginDrag as the one way
    // out.
    setDragDropMode(QAbstractItemView::DropOnly);
}

// pressed_ is cleared first, so a press that fails the test below leaves no folder from an earlier
// press for a move or release to act on.
void CTreePaneTree::mousePressEvent(QMouseEvent* event) {
    pressed_ = QPersistentModelIndex();
    const QPoint at = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(at);
    // The tree itself starts folder drags, from the pressed folder. A press on a folder other than
    // the selected one selects it only when the button comes up, as the system's tree does, so a
    // drag from it does not first open it in the browser. The expand button (left of the label)
    // keeps its press.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && item &&
        at.x() >= visualItemRect(item).left()) {
        pressed_ = QPersistentModelIndex(indexFromItem(item));
        pressedAt_ = at;
        // A press on the current folder still goes to the base class, but pressed_ stays set, so
        // it can be dragged too.
        selectOnRelease_ = item != currentItem();
        if (selectOnRelease_) {
            setFocus(Qt::MouseFocusReason);
            event->accept();
            return;
        }
    }
    CShellTreeCtrl::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        ShellTreeItem* item = LastRightClickedItem();
        // Read after the base class has handled the press. A null result clears the context item,
        // so a right click beside the folders does not reuse the last one.
        pane_.contextItem_ = item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
    }
}

// pressed_ also turns invalid when its folder leaves the tree between press and move; the event is
// then an ordinary one for the base class.
void CTreePaneTree::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_.isValid() || !(event->buttons() & Qt::LeftButton)) {
        CShellTreeCtrl::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 right and 5
    // down counts as 11 and starts the drag.
    if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    const QPersistentModelIndex dragged = pressed_;
    // Cleared before the drag begins, so later moves cannot start a second one and the release
    // does not select the dragged folder.
    pressed_ = QPersistentModelIndex();
    QTreeWidgetItem* item = itemFromIndex(dragged);
    if (item && item->type() == ShellTreeItem::kType)
        pane_.OnBeginDrag(static_cast<ShellTreeItem*>(item));
}

void CTreePaneTree::mouseReleaseEvent(QMouseEvent* event) {
    const QPersistentModelIndex clicked = pressed_;
    pressed_ = QPersistentModelIndex();
    // The release goes to the base class if the press did, and also after a drag, which has
    // emptied pressed_.
    if (!clicked.isValid() || !selectOnRelease_ || event->button() != Qt::LeftButton) {
        CShellTreeCtrl::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Making the item current raises currentItemChanged, so this is where the clicked folder opens
    // in the browser.
    if (QTreeWidgetItem* item = itemFromIndex(clicked))
        setCurrentItem(item);
}

void CTreePaneTree::dragEnterEvent(QDragEnterEvent* event) {
    // The drag-over that follows decides; the entry only keeps the drag coming.
    pane_.OnDragOver(event->mimeData(), event->position().toPoint(), event->modifiers());
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void CTreePaneTree::dragMoveEvent(QDragMoveEvent* event) {
    const int effect = pane_.OnDragOver(event->mimeData(), event->position().toPoint(), event->modifiers());
    // While the tree scrolls, this position takes no drop; the next move is judged afresh.
    if (effect & DROPEFFECT_SCROLL) {
        event->ignore();
        return;
    }
    AnswerDrop(event, effect);
}

void CTreePaneTree::dragLeaveEvent(QDragLeaveEvent* event) {
    pane_.OnDragLeave();
    event->accept();
}

// The drop position is not passed on: the target is the folder the last OnDragOver highlighted.
// Control is read again here, so the key's state at the drop decides between copy and move.
void CTreePaneTree::dropEvent(QDropEvent* event) {
    const int effect = (event->modifiers() & Qt::ControlModifier) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    if (pane_.OnDrop(event->mimeData(), effect)) {
        event->setDropAction(effect == DROPEFFECT_COPY ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CTreePaneTree::contextMenuEvent(QContextMenuEvent* event) {
    pane_.OnContextMenu(event->globalPos());
    event->accept();
}

// ---- the pane ----

CTreePane::CTreePane(QWidget* parent) : QWidget(parent) {
    tree_ = new CTreePaneTree(*this, this);
    tree_->setObjectName(QStringLiteral("tree%1").arg(kTreeId));
    // Filled before currentItemChanged is connected, so filling the tree sends no command.
    tree_->Populate();
    // A right click leaves the selection alone, which is why the clicked folder is kept apart in
    // contextItem_.
    tree_->SetRightClickSelects(false);
    tree_->SetLabelEditing(true);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnSelectionChanged(current); });
    connect(tree_, &CShellTreeCtrl::BeginLabelEdit, this, [](ShellTreeItem* item, bool* allow) {
        *allow = item && item->IsFileSystem() && !item->Path().empty();
    });
    connect(tree_, &CShellTreeCtrl::EndLabelEdit, this,
            [this](ShellTreeItem* item, const QString& text) { OnEndLabelEdit(item, text); });
    setFocusPolicy(Qt::StrongFocus);
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CTreePane::OnTimer);
    timer_.start();
    hoverTimer_.setSingleShot(true);
    hoverTimer_.setInterval(kHoverMs);
    connect(&hoverTimer_, &QTimer::timeout, this, &CTreePane::OnHoverTimer);
}

CTreePane::~CTreePane() {
    timer_.stop();
    hoverTimer_.stop();
}

// A sink, when set, takes every id in place of the main window. With neither a sink nor a main
// window the command is dropped.
void CTreePane::Send(int id) {
    if (sink_) {
        sink_(id);
        return;
    }
    fw::Application* app = fw::Application::Instance();
    if (fw::FrameWindow* main = app ? app->MainWindow() : nullptr)
        kv::SendCommand(main, id);
}

// Format 0 turns off both drops and drags out, as OnDragOver and OnBeginDrag test for it. formats_
// gathers each other format once.
void CTreePane::SetDropFormat(unsigned format) {
    format_ = format;
    if (format != 0 && std::find(formats_.begin(), formats_.end(), format) == formats_.end())
        formats_.push_back(format);
}

// A move to another item reaches OnSelectionChanged through the signal.
bool CTreePane::SelectFolder(const QString& path) {
    selectedPath_ = path;
    QTreeWidgetItem* before = tree_->currentItem();
    if (!tree_->SelectPath(path.toStdString()))
        return false;
    // The folder already selected changes nothing in the tree, yet the browser is to show it.
    if (tree_->currentItem() == before)
        OnSelectionChanged(before);
    return true;
}

// The label editor is a line edit the tree owns; a hidden one does not count as editing, and the
// result is then null.
QLineEdit* CTreePane::GetEditControl() const {
    auto* edit = tree_->findChild<QLineEdit*>();
    return edit && edit->isVisible() ? edit : nullptr;
}

// An empty path means keeping the folder that is selected now.
void CTreePane::Refresh(const QString& path) {
    const QString keep = path.isEmpty() ? selectedPath_ : path;
    tree_->RefreshAll(keep.toStdString());
}

// Hands the right-clicked folder out once and forgets it. With A selected and B right-clicked, the
// first command that asks gets B, the next gets null and falls back to A.
ShellTreeItem* CTreePane::TakeContextItem() {
    QTreeWidgetItem* item = contextItem_.isValid() ? tree_->itemFromIndex(contextItem_) : nullptr;
    contextItem_ = QPersistentModelIndex();
    return item && item->type() == ShellTreeItem::kType ? static_cast<ShellTreeItem*>(item) : nullptr;
}

// This uses up the context item, so a second call answers for the selected folder. The string is
// empty when there is no item.
QString CTreePane::GetContextFolder() {
    ShellTreeItem* item = TakeContextItem();
    if (!item)
        item = tree_->SelectedItem();
    return item ? QString::fromStdString(item->Path()) : QString();
}

QLineEdit* CTreePane::EditLabel() {
    ShellTreeItem* item = TakeContextItem();
    if (!item)
        item = tree_->SelectedItem();
    if (!item || !tree_->EditLabel(item))
        return nullptr;
    return tree_->findChild<QLineEdit*>();
}

// ---- folder changes ----

void CTreePane::OnSelectionChanged(QTreeWidgetItem* current) {
    if (renaming_)
        return;
    // Reset before the item is looked at, so that an empty selection leaves it false.
    fileSystem_ = false;
    auto* item =
        current && current->type() == ShellTreeItem::kType ? static_cast<ShellTreeItem*>(current) : nullptr;
    if (!item)
        return;
    item->setExpanded(true);
    fileSystem_ = item->IsFileSystem();
    // An item outside the file system, such as a virtual root, is reported with an empty path, and
    // the command is still sent.
    OnFolderSelected(fileSystem_ ? QString::fromStdString(item->Path()) : QString());
}

void CTreePane::OnFolderSelected(const QString& path) {
    if (renaming_)
        return;
    // Recorded even when the path is too long: OnTimer then finds it equal and does not bring up
    // the message again at each tick. Only currentFolder_ is emptied in that case.
    selectedPath_ = path;
    if (!IsPathTooLong(path.toStdString())) {
        currentFolder_ = path;
    } else {
        ShowMessageId(kStrPathTooLong, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        currentFolder_.clear();
    }
    // Sent last, so whoever receives it finds the new paths in place.
    Send(ID_DIRECTORYCHANGED);
}

// Compares the selected item's path with the last one reported. A change made while renaming_ or
// held_ is set is not lost: the first tick afterwards finds it.
void CTreePane::OnTimer() {
    ShellTreeItem* item = tree_->SelectedItem();
    if (!item || renaming_ || held_)
        return;
    fileSystem_ = item->IsFileSystem();
    const QString path = fileSystem_ ? QString::fromStdString(item->Path()) : QString();
    if (path != selectedPath_)
        OnFolderSelected(path);
}

// ---- renaming ----

bool CTreePane::OnEndLabelEdit(ShellTreeItem* item, const QString& text) {
    if (!item || text.isEmpty())
        return false;
    // A NUL is tested for separately because it would end the path early in system calls.
    if (text.contains(QChar(0)) || kv::ContainsInvalidFileNameChar(text.toStdString())) {
        kv::ShowHelperMessage(kv::kStrInvalidFileNameChars, {});
        return false;
    }
    if (!item->IsFileSystem())
        return false;
    const std::string oldPath = item->Path();
    // Renaming "photos" to "photos." gives the same path again after trimming and ends below
    // without touching the disk.
    const QString name = TrimTrailingDots(text);
    if (name.isEmpty())
        return false;
    std::string folder;
    kv::GetFolderPart(oldPath, folder);
    const std::string wanted = kv::JoinPath(folder, name.toStdString());
    if (wanted == oldPath)
        return false;
    if (IsPathTooLong(wanted)) {
        ShowMessageId(kStrPathTooLong, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return false;
    }
    const std::string newPath = RenameFolder(oldPath, name);
    if (newPath.empty())
        return false;
    // The refresh and the reselection would otherwise report a directory change for what is only a
    // new name. The flag stays up until after the Send, so selection changes made while the
    // command is handled are ignored as well.
    renaming_ = true;
    contextItem_ = QPersistentModelIndex();
    const QString renamed = QString::fromStdString(newPath);
    tree_->RefreshAll(newPath);
    // Both paths take the new name before the flag drops, or the next timer tick would see a
    // different folder and report it. The renamed folder becomes the selected one, whichever was
    // selected before.
    selectedPath_ = renamed;
    currentFolder_ = renamed;
    tree_->SelectPath(newPath);
    // Set by hand, since OnSelectionChanged returns early during a rename.
    fileSystem_ = true;
    Send(ID_DIRECTORYRENAMED);
    renaming_ = false;
    return true;
}

// ---- new and deleted folders ----

std::string CTreePane::CreateFolder() {
    ShellTreeItem* parent = TakeContextItem();
    if (!parent)
        parent = tree_->SelectedItem();
    if (!parent || !parent->IsFileSystem())
        return {};
    // Selecting the parent goes through OnSelectionChanged, so the browser is told of it before
    // the new folder is made.
    if (tree_->SelectedItem() != parent)
        tree_->setCurrentItem(parent);
    const std::string path = CreateNewFolderInTree(*tree_, parent->Path());
    SetDropHighlight(nullptr);
    return path;
}

bool CTreePane::DeleteFolder() {
    ShellTreeItem* item = TakeContextItem();
    if (!item)
        item = tree_->SelectedItem();
    // The roots of the tree and of the volumes are not folders one deletes.
    if (!item || !item->IsFileSystem() || item->Place() == ShellPlace::Desktop ||
        item->Place() == ShellPlace::FileSystemRoot || item->Place() == ShellPlace::Volume)
        return false;
    // The paths are copied now, because the refresh below can delete the item.
    const std::string path = item->Path();
    const std::string parentPath = item->ParentPath();
    const kv::FileOpResult result =
        kv::RunFileOperation(window(), kv::FileOpKind::Delete, kStrDeleting, {path});
    // Success needs both a good result and the folder really gone; otherwise the tree is left as
    // it stands.
    if (!result.ok() || Exists(path))
        return false;
    SetDropHighlight(nullptr);
    tree_->RefreshAll(parentPath);
    // The selection moves to the parent, or to the root item when there is no parent path or the
    // tree cannot find it.
    if (parentPath.empty() || !tree_->SelectPath(parentPath))
        tree_->setCurrentItem(tree_->RootItem());
    return true;
}

// ---- drag and drop ----

ShellTreeItem* CTreePane::DropHighlight() const {
    // Null also when the highlighted folder has left the tree since.
    QTreeWidgetItem* item = dropItem_.isValid() ? tree_->itemFromIndex(dropItem_) : nullptr;
    return item && item->type() == ShellTreeItem::kType ? static_cast<ShellTreeItem*>(item) : nullptr;
}

void CTreePane::SetDropHighlight(ShellTreeItem* item) {
    // The old item's brush is emptied before the new index is stored; afterwards nothing would
    // lead back to it and it would stay coloured.
    if (ShellTreeItem* old = DropHighlight())
        old->setBackground(0, QBrush());
    dropItem_ = item ? QPersistentModelIndex(tree_->indexFromItem(item)) : QPersistentModelIndex();
    if (item)
        item->setBackground(0, palette().color(QPalette::Highlight).lighter(160));
}

int CTreePane::OnDragOver(const QMimeData* data, const QPoint& point, Qt::KeyboardModifiers modifiers) {
    // Near the top or bottom edge the tree scrolls towards the neighbouring item.
    QTreeWidgetItem* under = tree_->itemAt(point);
    // Scrolling comes before the check of the data, and it leaves highlight and hover timer as
    // they were. On the first or last item there is no neighbour, so the edge band then works as
    // an ordinary drop position.
    if (under && (point.y() < kScrollBand || point.y() >= tree_->viewport()->height() - kScrollBand)) {
        QTreeWidgetItem* next = point.y() < kScrollBand ? tree_->itemAbove(under) : tree_->itemBelow(under);
        if (next) {
            tree_->scrollToItem(next);
            return DROPEFFECT_SCROLL;
        }
    }
    if (!data || !format_ || !data->hasFormat(ClipboardMimeType(format_)) || !under ||
        under->type() != ShellTreeItem::kType) {
        SetDropHighlight(nullptr);
        hoverTimer_.stop();
        return DROPEFFECT_NONE;
    }
    auto* item = static_cast<ShellTreeItem*>(under);
    tree_->setFocus();
    const QPersistentModelIndex index(tree_->indexFromItem(item));
    // Moves within one folder leave a running timer alone, so small movements do not put off the
    // opening. A new folder restarts it; the same folder gets another run only if the timer has
    // ended and the folder is closed.
    if (index != hoverItem_ || !hoverTimer_.isActive()) {
        if (index != hoverItem_) {
            hoverItem_ = index;
            hoverTimer_.start();
        } else if (!item->isExpanded()) {
            hoverTimer_.start();
        }
    }
    // Tested after the hover timer is set, so an item that cannot take files still opens to reveal
    // folders that can.
    if (!item->IsFileSystem()) {
        SetDropHighlight(nullptr);
        return DROPEFFECT_NONE;
    }
    SetDropHighlight(item);
    return (modifiers & Qt::ControlModifier) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

void CTreePane::OnHoverTimer() {
    QTreeWidgetItem* item = hoverItem_.isValid() ? tree_->itemFromIndex(hoverItem_) : nullptr;
    if (item)
        item->setExpanded(true);
}

void CTreePane::OnDragLeave() {
    hoverTimer_.stop();
    hoverItem_ = QPersistentModelIndex();
    SetDropHighlight(nullptr);
}

bool CTreePane::OnDrop(const QMimeData* data, int effect) {
    hoverTimer_.stop();
    hoverItem_ = QPersistentModelIndex();
    // Fetched before the highlight is cleared, since the highlight is the only record of the
    // target.
    ShellTreeItem* target = DropHighlight();
    SetDropHighlight(nullptr);
    if (!target || !tree_->SelectedItem())
        return false;
    const bool done = TransferFiles(target, data, effect);
    // Refreshing with selectedPath_ asks the tree to keep the browser's folder, not to move to the
    // drop target.
    if (done)
        tree_->RefreshAll(selectedPath_.toStdString());
    return done;
}

void CTreePane::OnBeginDrag(ShellTreeItem* item) {
    if (!item || !item->IsFileSystem() || !format_)
        return;
    auto* source = new CFileDataSource;
    source->CacheFileList({item->Path()}, format_);
    // Override cursors stack in Qt, so each way out from here must reach the restore below.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    if (dragStarter_) {
        // A starter only borrows the source: it is deleted as soon as the call returns.
        dragStarter_(source, DROPEFFECT_COPY | DROPEFFECT_MOVE);
        delete source;
    } else {
        source->StartDrag(tree_, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    }
    QApplication::restoreOverrideCursor();
}

// The leading :: reaches the free function; without it the method would call itself without end.
void CTreePane::AddCompanionFiles(std::vector<std::string>& files) {
    ::AddCompanionFiles(files);
}

// A null target means the context item, then the selected one. The result is false if nothing was
// attempted or the operation failed; the two out parameters are filled before the operation runs,
// so they hold values after a failed one too.
bool CTreePane::TransferFiles(ShellTreeItem* target, const QMimeData* data, int effect,
                              std::vector<std::string>* filesOut, std::string* targetOut) {
    if (!target)
        target = TakeContextItem();
    if (!target)
        target = tree_->SelectedItem();
    if (!target || !data)
        return false;
    std::vector<std::string> files;
    if (!ReadFileList(data, format_, files))
        return false;
    if (!target->IsFileSystem())
        return false;
    const std::string folder = target->Path();
    // Clashes are looked for among the files as they were given, before companions join the list.
    if (!kv::CheckTwinNameClashes(files, folder))
        return false;
    AddCompanionFiles(files);
    if (filesOut)
        *filesOut = files;
    if (targetOut)
        *targetOut = folder;
    // Only an exact DROPEFFECT_COPY copies; another value, copy and move combined included, moves.
    const bool copy = effect == DROPEFFECT_COPY;
    // CompanionIndexes is given the lengthened list, the same one the operation gets, so its
    // positions match.
    const kv::FileOpResult result =
        kv::RunFileOperation(window(), copy ? kv::FileOpKind::Copy : kv::FileOpKind::Move,
                             copy ? kStrCopying : kStrMoving, files, folder, CompanionIndexes(files));
    // Sent whatever the result; only the return value tells success from failure.
    Send(copy ? ID_FILECOPIED : ID_FILEMOVED);
    return result.ok();
}

// ---- context menu ----

void CTreePane::OnContextMenu(const QPoint& globalPos) {
    tree_->setFocus();
    ShellTreeItem* item =
        contextItem_.isValid() ? static_cast<ShellTreeItem*>(tree_->itemFromIndex(contextItem_)) : nullptr;
    // The right press hit no folder, so no menu opens.
    if (!item)
        return;
    // The menu's states follow the context item, not the selected one.
    fileSystem_ = item->IsFileSystem() && !item->Path().empty();
    // The selection stays where it was, so this colour shows which folder the menu is for.
    SetDropHighlight(item);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu155"));
    static const std::pair<const char*, int> kItems[] = {
        {"切り取り(&T)", kIdCut}, {"コピー(&C)", kIdCopy},       {"貼り付け(&P)", kIdPaste},
        {"削除(&D)", kIdDelete},  {"名前の変更(&R)", kIdRename}, {"フォルダ新規作成(&N)", kIdNewTreeFolder}};
    // The separator goes in ahead of the rename entry, dividing the four clipboard and delete
    // commands from rename and new folder.
    for (const auto& [text, id] : kItems) {
        if (id == kIdRename)
            menu.addSeparator();
        QAction* action = menu.addAction(QString::fromUtf8(text));
        action->setData(id);
        // Without an update_ callback the entries all stay enabled.
        if (update_) {
            kv::CommandState state;
            state.id = id;
            update_(state);
            action->setEnabled(state.enabled);
        }
    }
    QAction* chosen = menu.exec(globalPos);
    // The colour goes before the command is sent, as the command may rebuild the tree.
    // contextItem_ is left set, so that the command's handler can still take the right-clicked
    // folder.
    SetDropHighlight(nullptr);
    if (chosen)
        Send(chosen->data().toInt());
}

// ---- window ----

void CTreePane::paintEvent(QPaintEvent*) {
    // One highlight line across the top; resizeEvent starts the tree at y 1 so it does not cover
    // it.
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), GetThemeSysColor(COLOR_BTNHIGHLIGHT));
}

void CTreePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tree_->setGeometry(rect().adjusted(0, 1, 0, 0));
}

// The pane has no keyboard handling of its own here, so focus given to it passes on to the tree.
void CTreePane::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    tree_->setFocus();
}
