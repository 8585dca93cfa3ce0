// The browser view's file and image operations: rename, delete, move and copy to a folder, cut,
// copy and paste, new folder, batch resize, copy of an image and the drag out of the lists.

#include "browser/zel_main_view.h"

#include "annotation/sound/wave_load_file.h"
#include "base/file_kinds.h"
#include "base/file_operation.h"
#include "base/path_helpers.h"
#include "base/res_text.h"
#include "browser/browser_commands.h"
#include "browser/browser_file_ops.h"
#include "browser/browser_image_ops.h"
#include "browser/file_list.h"
#include "browser/file_operation_dlog.h"
#include "browser/item_image.h"
#include "dialogs/folder_select_dlog.h"
#include "dialogs/image_save_progress_dlog.h"
#include "dialogs/rename_dlog.h"
#include "dialogs/resize_dlog.h"
#include "dialogs/save_to_folder_dlog.h"
#include "image/dib_bitmap.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/framework/document.h"
#include "ui/data_source.h"
#include "ui/message_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTreeView>

// ---- file and image operations ----

namespace {

// The importer reports progress to one process-wide callback, the load dialog's while it is up: a
// thumbnail made meanwhile would report into the dialog from the worker. So the worker stays
// parked while the view loads full images.
class ParkedWorker {
public:
    // Work is stopped for the lifetime of the object, so an early return from the scope that holds
    // it still resumes the worker.
    explicit ParkedWorker(CThumbnailWorker& worker) : worker_(worker) { worker_.Pause(); }
    ~ParkedWorker() { worker_.Resume(); }

private:
    CThumbnailWorker& worker_;
};

// The index must name an item in the file list, because the item pointer is used without a test.
bool IsResizable(int index) {
    const FileItem* item = GetFileItem(index, false);
    return item->IsJpegFile() || item->IsTiffFile() || item->IsBmpFile();
}

}  // namespace

// The map is built on the first call and then shared by later ones. Each id is registered as a
// range of one, so that a single handler receives the id and can switch on it.
const kv::CommandMap<CZelMainView>& CZelMainView::FileOpsMap() {
    static const kv::CommandMap<CZelMainView> map = [] {
        kv::CommandMap<CZelMainView> m;
        for (int id : {kIdDelete, kIdRename, kIdBatchRename, kIdMoveToFolder, kIdCopyToFolder,
                       kIdNewTreeFolder, kIdCut, kIdCopy, kIdPaste, kIdBatchResize, kIdCopyImage})
            m.onRange(id, id, &CZelMainView::OnFileOpCommand);
        return m;
    }();
    return map;
}

// The casts give both arms of the conditional the same pointer type. Without an application or a
// main window, the view itself becomes the parent of the dialogs.
QWidget* CZelMainView::MainWindowOrSelf() {
    fw::Application* app = fw::Application::Instance();
    return app && app->MainWindow() ? static_cast<QWidget*>(app->MainWindow()) : static_cast<QWidget*>(this);
}

// The null test comes first because a list that does not exist is also null and would otherwise
// compare equal to an empty focus.
bool CZelMainView::ItemsFocused() const {
    return focusedPane_ &&
           (focusedPane_ == gallery_ || focusedPane_ == iconList_ || focusedPane_ == detailList_);
}

bool CZelMainView::TreeFocused() const {
    return tree_ && focusedPane_ && focusedPane_ == tree_->Widget();
}

// The focused pane is brought up to date before anything else, since TreeFocused and ItemsFocused
// only read the stored pointer. One command id can therefore act on the tree's folder or on the
// selected files.
void CZelMainView::OnFileOpCommand(int id) {
    UpdateFocusedPane();
    QLineEdit* edit = GetActiveEditControl();
    // While a text edit is visible, cut, copy and paste belong to its text and must not reach the
    // files.
    const bool editing = edit && edit->isVisible();
    switch (id) {
        case kIdDelete:
            if (TreeFocused())
                tree_->DeleteFolder();
            else if (ItemsFocused())
                DeleteSelectedFiles();
            break;
        case kIdRename:
            if (TreeFocused()) {
                tree_->EditLabel();
            } else if (ItemsFocused()) {
                // The gallery's selection counts here even when one of the other lists has the
                // focus. Any count but one goes to BatchRename, which returns by itself when
                // nothing is selected.
                if (gallery_->GetSelectedCount() != 1) {
                    BatchRename();
                } else if (focusedPane_ == gallery_) {
                    gallery_->BeginRename(gallery_->GetFirstSelected());
                } else {
                    // The cast holds because ItemsFocused admits three panes and the gallery was
                    // handled above. Calling edit directly works although SetUpListFileOps turns
                    // the edit triggers off, and column 0 is the one the model marks as editable.
                    auto* list = static_cast<QAbstractItemView*>(focusedPane_);
                    list->edit(model_->index(gallery_->GetFirstSelected(), 0));
                }
            }
            break;
        case kIdBatchRename:
            BatchRename();
            break;
        case kIdMoveToFolder:
        case kIdCopyToFolder: {
            const bool move = id == kIdMoveToFolder;
            // A focused tree supplies its own folder as the source, so the selection in the lists
            // is left out of it.
            if (TreeFocused()) {
                move ? MoveTreeFolder() : CopyTreeFolder();
                break;
            }
            std::vector<std::string> paths;
            if (!GetSelectionPaths(paths))
                break;
            AddCompanionFiles(paths);
            move ? MoveToFolder(paths) : CopyToFolder(paths);
            break;
        }
        case kIdNewTreeFolder:
            if (tree_)
                tree_->CreateFolder();
            break;
        case kIdCut:
        case kIdCopy:
            if (editing)
                id == kIdCut ? edit->cut() : edit->copy();
            else
                CutOrCopy(id == kIdCut);
            break;
        case kIdPaste:
            if (editing)
                edit->paste();
            else
                Paste();
            break;
        case kIdBatchResize:
            BatchResize();
            break;
        case kIdCopyImage:
            CopyImage();
            break;
    }
}

// A gallery rename spans three notices: the begin stores the path, the end checks it and renames,
// and the done notice shows any error text that RenameItem left behind.
void CZelMainView::OnFileOpsNotify(NMGALLERY& nm) {
    switch (nm.code) {
        case GN_BEGINRENAME:
            // An index outside the list stores an empty path, which the end notice treats as a
            // refusal.
            renamePath_ = nm.iItem >= 0 && nm.iItem < GetFileItemCount()
                              ? GetFileItem(nm.iItem, false)->GetPath()
                              : std::string();
            break;
        case GN_ENDRENAME:
            // Only the file the edit was opened on is renamed; an item that names another file now
            // keeps its name.
            if (nm.data)
                *static_cast<int*>(nm.data) =
                    !renamePath_.empty() && FindFileItemIndex(renamePath_) == nm.iItem
                        ? RenameItem(nm.iItem, gallery_->GetItemEditedText(nm.iItem))
                        : 0;
            // Clearing the path means that an end notice without a new begin renames nothing.
            renamePath_.clear();
            break;
        case GN_RENAMEDONE:
            if (!errorText_.isEmpty())
                ShowMessageText(errorText_);
            break;
        case GN_ITEMPRESSED:
            // Only a press that turns into a movement drags: a plain click must stay a click.
            if (gallery_->GetSelectedCount() > 0) {
                // The press only records the starting point and arms the drag; StartDragOut
                // disarms it. The filter on the viewport lets this view see the mouse events that
                // follow.
                dragArmed_ = true;
                dragFrom_ = QCursor::pos();
                gallery_->viewport()->removeEventFilter(this);
                gallery_->viewport()->installEventFilter(this);
            }
            break;
        case GN_BADGECLICK:
            if (nm.iItem >= 0 && nm.iItem < GetFileItemCount()) {
                soundItem_ = nm.iItem;
                PlaySoundFile(GetFileItemSoundPath(nm.iItem));
            }
            break;
        default:
            break;
    }
}

// Returns the result of RenameItemFiles, where callers take 1 as success, or 0 for an index
// outside the list. A numbered message is shown here, but errorText_ is only stored: the gallery
// notice, BatchRename and the report model's setData each show it in their own way.
int CZelMainView::RenameItem(int index, const QString& editedText) {
    errorText_.clear();
    if (index < 0 || index >= GetFileItemCount())
        return 0;
    const std::string oldPath = GetFileItem(index, false)->GetPath();
    const RenameResult r = RenameItemFiles(oldPath, editedText.toStdString(), renameFn_);
    errorText_ = QString::fromStdString(r.errorText);
    if (r.boxMessageId)
        ShowMessageId(r.boxMessageId);
    // A success that leaves the path as it was, such as a name confirmed unchanged, needs no
    // update of the list or the views.
    if (r.result == 1 && r.newPath != oldPath) {
        {
            // The lock covers just the change of the path. It is released before the captions and
            // the status texts are brought up to date.
            std::lock_guard lock(lock_);
            SetFileItemPath(index, r.newPath);
        }
        // The gallery can hold fewer items than the index asks for, so its own count is tested as
        // well.
        if (gallery_ && index < gallery_->GetItemCount())
            gallery_->SetItemText(index, QString::fromStdString(GetFileItemCaption(index, showInfo_ != 0)));
        if (model_)
            model_->RedrawRow(index);
        UpdateStatusTexts();  // the status pane names the selected item
    }
    return r.result;
}

// Proposes a prefix and a number from the title of the first selected file, then renames the files
// one by one in selection order.
void CZelMainView::BatchRename() {
    std::vector<int> items;
    if (!GetSelectionIndices(items) || items.empty())
        return;
    std::string title;
    kv::GetFileTitlePart(GetFileItem(items.front(), false)->GetPath(), title, false);
    QString prefix, number;
    ProposeSerialName(QString::fromStdString(title), prefix, number);
    CRenameDlog dlog(prefix, number, MainWindowOrSelf());
    if (dlog.DoModal() != fw::IDOK)
        return;
    const std::string newPrefix = dlog.Prefix().toStdString();
    const std::string newNumber = dlog.FirstNumber().toStdString();
    errorText_.clear();
    for (size_t n = 0; n < items.size(); ++n) {
        // The counter starts at 0, so the third selected file gets its name from n = 2 together
        // with the confirmed prefix and first number.
        const QString name = QString::fromStdString(MakeSerialName(int(n), newPrefix, newNumber));
        if (RenameItem(items[n], name) != 1) {
            ShowMessageText(errorText_.isEmpty() ? kv::ResText(6094) : errorText_);
            // The first failure ends the run. Files renamed before it keep their new names and the
            // rest keep their old ones.
            break;
        }
    }
    if (gallery_)
        gallery_->viewport()->update();
    if (ShownList())
        ShownList()->viewport()->update();
}

void CZelMainView::DeleteSelectedFiles() {
    std::vector<std::string> paths;
    if (!GetSelectionPaths(paths))
        return;
    AddCompanionFiles(paths);
    RunFileOperation(kv::FileOpKind::Delete, 6211, paths, {});
    // Whatever the operation reported: only files really gone leave the list.
    DropMissingFiles();
}

void CZelMainView::RunFileOperation(kv::FileOpKind kind, int titleId, const std::vector<std::string>& paths,
                                    const std::string& folder) {
    // The indexes refer to positions in this same list of paths, so the list must go on to the
    // operation unchanged and in the same order.
    const std::vector<int> companions = CompanionIndexes(paths);
    // A supplied file operation interface takes over the work; without one it runs with the main
    // window, or this view, as parent.
    if (fileOpUi_)
        kv::ShellFileOperation(*fileOpUi_, kind, titleId, paths, folder, companions);
    else
        kv::RunFileOperation(MainWindowOrSelf(), kind, titleId, paths, folder, companions);
}

// True means that the operation was run, not that it succeeded, as RunFileOperation returns
// nothing. The chosen folder is stored before the clash check, so a caller may use it only after
// true.
bool CZelMainView::TransferToFolder(const std::vector<std::string>& paths, bool move, QString* chosen) {
    QString folder;
    CFolderSelectDlog dlog(this, &folder, kv::ResText(move ? 6163 : 6033));
    if (dlog.DoModal() != fw::IDOK || folder.isEmpty())
        return false;
    if (chosen)
        *chosen = folder;
    if (!kv::CheckTwinNameClashes(paths, folder.toStdString()))
        return false;
    if (move)
        RunFileOperation(kv::FileOpKind::Move, 6212, paths, folder.toStdString());
    else
        RunFileOperation(kv::FileOpKind::Copy, 6210, paths, folder.toStdString());
    return true;
}

bool CZelMainView::MoveToFolder(const std::vector<std::string>& paths) {
    if (!TransferToFolder(paths, true, nullptr))
        return false;
    // A move may have been carried out in part, so the list is compared with the disk instead of
    // dropping all the paths. CopyToFolder has no such step because its sources stay in place.
    DropMissingFiles();
    return true;
}

bool CZelMainView::CopyToFolder(const std::vector<std::string>& paths) {
    return TransferToFolder(paths, false, nullptr);
}

// After the move the tree is refreshed before the folder is selected at its new place: "/a/pics"
// moved into "/b" is selected as "/b/pics".
void CZelMainView::MoveTreeFolder() {
    const QString source = tree_ ? tree_->GetContextFolder() : QString();
    QString folder;
    if (source.isEmpty() || !TransferToFolder({source.toStdString()}, true, &folder))
        return;
    tree_->Refresh();
    tree_->SelectFolder(folder + "/" + QFileInfo(source).fileName());
}

void CZelMainView::CopyTreeFolder() {
    const QString source = tree_ ? tree_->GetContextFolder() : QString();
    if (source.isEmpty() || !TransferToFolder({source.toStdString()}, false, nullptr))
        return;
    tree_->Refresh();
}

// Puts the paths on the clipboard with markers that Paste looks for. The source is the tree's
// folder when the tree has the focus, otherwise the selected files; with neither, the clipboard
// keeps its content.
void CZelMainView::CutOrCopy(bool cut) {
    std::vector<std::string> paths;
    const bool tree = TreeFocused();
    if (tree) {
        const QString folder = tree_->GetContextFolder();
        if (!folder.isEmpty())
            paths.push_back(folder.toStdString());
    } else if (ItemsFocused()) {
        GetSelectionPaths(paths);
    }
    if (paths.empty())
        return;
    const kv::ClipboardFormatIds& ids = kv::GetClipboardFormatIds();
    auto* data = new CFileDataSource;
    data->CacheFileList(paths, ids.PathList);
    // The value of this byte carries no meaning. Paste only asks whether the format is present, so
    // one byte is enough to signal a cut, a copy or a folder.
    const char marker = 0;
    data->CacheBytes(cut ? ids.FileCut : ids.FileCopy, &marker, 1);
    if (tree)
        data->CacheBytes(ids.Folder, &marker, 1);
    data->SetClipboard();
}

// Files are pasted only into a file system folder of the focused tree; in any other pane the
// command does nothing.
void CZelMainView::Paste() {
    if (!TreeFocused() || !tree_->IsFileSystemFolder())
        return;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    const kv::ClipboardFormatIds& ids = kv::GetClipboardFormatIds();
    // An id of 0 counts as a format that is not there.
    auto has = [mime](unsigned id) { return id && mime->hasFormat(kv::ClipboardFormatMimeType(id)); };
    const QString current = tree_->GetCurrentFolder();
    // This is read before the paste because the cut branch clears the clipboard, after which the
    // data must not be asked again.
    const bool folderData = has(ids.Folder);
    std::string target;
    if (has(ids.FileCopy)) {
        tree_->PasteFiles(mime, DROPEFFECT_COPY, &target);
    } else if (has(ids.FileCut)) {
        tree_->PasteFiles(mime, DROPEFFECT_MOVE, &target);
        // The files have been handed over to the move, so a second paste must not try to move them
        // from their old place.
        QApplication::clipboard()->clear();
    } else {
        return;
    }
    // The file list is reloaded only when the files went into the folder that was current before
    // the paste.
    if (!target.empty() && QString::fromStdString(target) == current)
        LoadFolder(true);
    // Pasted folders alter the tree itself, so the views and the tree are refreshed too, which
    // pasted files alone do not need.
    if (folderData) {
        if (fw::Document* doc = GetDocument())
            doc->UpdateAllViews(nullptr, ID_DIRECTORYCHANGED);
        else
            LoadFolder(false);
        tree_->Refresh();
    }
}

// The drag is disarmed first, so that an empty selection also ends it and further mouse movement
// does not start it again.
void CZelMainView::StartDragOut() {
    dragArmed_ = false;
    std::vector<std::string> paths;
    if (!GetSelectionPaths(paths))
        return;
    auto* data = new CFileDataSource;
    data->CacheFileList(paths, kv::GetClipboardFormatIds().PathList);
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    if (dragStarter_) {
        dragStarter_(data, DROPEFFECT_COPY | DROPEFFECT_MOVE);
        // The starter only borrows the data, so it is deleted here once the call returns.
        delete data;
    } else {
        data->StartDrag(this, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    }
    QApplication::restoreOverrideCursor();
}

void CZelMainView::RefreshRewrittenItem(int index) {
    {
        // The old pixels must not come back from the cache; the slots keep their numbers.
        std::lock_guard lock(lock_);
        // Both cache files go before the item is refreshed and its thumbnail is made, or the new
        // thumbnail could be built from the old picture.
        DeleteThumbnailCacheFile(index, false);
        DeleteImageCacheFile(index, false);
        RefreshFileItem(index);
        ReloadFileItemProfile(index);
        MakeThumbnail(index);
    }
    if (gallery_ && index < gallery_->GetItemCount())
        gallery_->SetItemText(index, QString::fromStdString(GetFileItemCaption(index, showInfo_ != 0)));
    RedrawItem(index);
}

// Unsupported files in the selection are skipped silently. One size, taken from the dialog, is
// applied to all the remaining photos, and nothing is written until both dialogs are confirmed and
// the targets are checked.
void CZelMainView::BatchResize() {
    std::vector<int> selected;
    GetSelectionIndices(selected);
    std::vector<int> items;
    std::vector<std::string> sources;
    for (int index : selected)
        if (IsResizable(index)) {
            // The two lists grow together, so the same position in each means the same photo.
            items.push_back(index);
            sources.push_back(GetFileItem(index, false)->GetPath());
        }
    if (items.empty())
        return;
    // The result is dropped: the call is made for its effect on the item before its size is read.
    GetFileItem(items.front(), true);
    const QSize source = GetFileItemSize(items.front());
    // The bit depth shown comes from the current item, or from the first resizable one if there is
    // no current item.
    const int current = GetCurrentFileItemIndex() >= 0 ? GetCurrentFileItemIndex() : items.front();
    const int bits = kv::GetBitsPerPixel(kv::ImageTypeCode(GetFileItemType(current)));
    CResizeDlog resize(source.width(), source.height(), source.width(), source.height(), 0, bits,
                       MainWindowOrSelf());
    if (resize.DoModal() != fw::IDOK)
        return;
    const QSize size(resize.WidthText().toInt(), resize.HeightText().toInt());
    // Text that is not a number converts to 0, which makes the size empty and ends the command. An
    // unchanged size also ends it, measured against the first photo: 4000 x 3000 confirmed as it
    // stands does nothing.
    if (size == source || size.isEmpty())
        return;
    int quality = 95;
    // The folder dialog opens on the photos' own folder, where a user looks for them first.
    QString folder = QFileInfo(QString::fromStdString(sources.front())).absolutePath();
    // The folder is passed by pointer, so the same variable carries the proposal in and the choice
    // out.
    CSaveToFolderDlog save({}, 0, &quality, 24, &folder, false, false, MainWindowOrSelf());
    if (save.DoModal() != fw::IDOK || folder.isEmpty())
        return;
    if (!CheckResizeTargets(sources, folder.toStdString()))
        return;
    // The worker stays parked until the function returns, which covers the thumbnails that
    // RefreshRewrittenItem makes for rewritten photos.
    ParkedWorker parked(*worker_);
    ResizeItemsIntoFolder(MainWindowOrSelf(), items, size, resize.Interpolation(), folder.toStdString(),
                          [this](int index) { RefreshRewrittenItem(index); });
    UpdateStatusTexts();
}

void CZelMainView::CopyImage() {
    const int first = FirstSelectedIndex();
    if (first < 0)
        return;
    kv::CDibBitmap bitmap;
    {
        // The inner block resumes the worker as soon as the image is loaded, or when loading
        // fails, and the clipboard work runs outside it.
        ParkedWorker parked(*worker_);
        if (!GetFileItemImageBitmap(first, bitmap))
            return;
    }
    auto* data = new CFileDataSource;
    data->CacheDib(bitmap);
    data->SetClipboard();
}

void CZelMainView::PlaySoundFile(const std::string& path) {
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path)))
        return;
    sound_.Stop();
    Send(ID_STOPWAVE, false);  // one sound at a time: the window's player stops too
    kv::PlayWaveFile(sound_, QString::fromStdString(path));
}

// The report list's label edit and drag.

void CZelMainView::SetUpListFileOps() {
    // The casts give the braced list a single element type. Both lists are set up as sources of a
    // drag only and accept no drops.
    for (QAbstractItemView* list :
         {static_cast<QAbstractItemView*>(iconList_), static_cast<QAbstractItemView*>(detailList_)}) {
        // Editing starts only from the rename command: a double click opens the file.
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setDragEnabled(true);
        list->setDragDropMode(QAbstractItemView::DragOnly);
    }
}
