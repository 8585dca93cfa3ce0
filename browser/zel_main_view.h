#pragma once
// The browser's one view: the folder tree and function panes on the left, the thumbnail gallery or
// the report list (icons or details) on the right. It loads the tree's folder into the file list,
// keeps the selection, the sort order, the status texts and the enable state of the browser
// commands, and runs the thumbnail worker.

#include <QAbstractTableModel>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/browser_enable_rules.h"
#include "browser/browser_panes.h"
#include "browser/contact_sheet.h"
#include "browser/gallery_ctrl.h"
#include "browser/thumbnail_worker.h"
#include "platform/commands.h"
#include "platform/framework/view.h"

class CCommentSearchDlog;
#include "annotation/document/wave.h"

class CSplitter;
class CZelMainView;
class QItemSelectionModel;
class QLineEdit;
class QListView;
class QTreeView;
class QAbstractItemView;
class CFileDataSource;
namespace kv {
class FileOperationUi;
enum class FileOpKind;
}  // namespace kv

// The report list's data: row i is list item i; columns name, size, type, modified.
class CZelReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CZelReportModel(CZelMainView& view) : view_(view) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The row count follows the file list's.
    void SetCount(int count);
    void RedrawRow(int row);

    // The label edit renames the file (column 0); a drag carries the selected paths.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    CZelMainView& view_;
    int count_ = 0;
};

class CZelMainView : public fw::View, public CGalleryOwner {
    Q_OBJECT
public:
    CZelMainView();
    ~CZelMainView() override;

    // The panes the browser window supplies; called before the initial update.
    void SetPanes(BrowserTreePane* tree, BrowserFuncPane* func) {
        tree_ = tree;
        func_ = func;
    }
    // Where the view's commands to the main window go (32795, 345, 302, the delete command).
    using CommandSink = std::function<void(int id, bool post)>;
    void SetCommandSink(CommandSink sink) { sink_ = std::move(sink); }

    void OnInitialUpdate() override;
    // Hint ID_DIRECTORYCHANGED loads the tree's folder.
    void OnUpdate(fw::View* sender, int hint) override;
    bool OnCommand(int id) override;
    void OnUpdateCommand(kv::CommandState& state);

    // Kept for the frame's start-up before the tree pane exists.
    bool IsInitialised() const { return initialised_; }
    void SetInitialised() { initialised_ = true; }
    // The folder start-up chose ("ScanFolder", else the desktop); the folder tree loads it.
    const QString& ShownFolder() const { return shownFolder_; }
    void ShowFolder(const QString& folder) { shownFolder_ = folder; }

    int LoadFolder(bool refresh);
    void SelectItem(int index, bool scroll);
    void SetAllSelected(bool select);
    int FirstSelectedIndex() const;
    bool GetSelectionPaths(std::vector<std::string>& paths) const;
    bool GetSelectionIndices(std::vector<int>& indices) const;
    void GetSelectionDocuments(std::vector<std::string>& paths) const;
    void GetSelectionImages(std::vector<std::string>& paths) const;
    bool CanOpenInAnnotation() const;
    QString GetStatusText(int n) const;
    void SaveSettings();
    void UpdateStatusTexts();
    void ResortList();

    // Presentation.
    void SetViewMode(int mode);
    void SetThumbnailLayout(int layout, bool force);
    int ViewMode() const { return viewMode_; }
    int ThumbnailLayout() const { return layout_; }
    bool ShowInfo() const { return showInfo_ != 0; }
    bool Descending() const { return order_ != 0; }
    int SortMethod() const { return sortMethod_; }
    void SetSortMethod(int method) { sortMethod_ = method; }
    void RedrawItem(int index);
    QString GetTypeName(int index);
    static QString FormatFileTime(int64_t time);
    // Layout 4's caption: lines 0 and 1 centred, then "label : value" lines.
    int DrawInfoCaption(CGalleryCtrl& ctrl, QPainter& p, int index, const QRect& caption, const QRect& clip,
                        const QString& text, bool selected, const QFont& font,
                        const std::vector<QColor>& colors);
    // The report list's column click: the same column inverts the order, another sorts by it.
    void OnColumnClick(int column);
    // The search result to open (command 196); the comment search dialog's choice replaces it.
    void SetSearchResultPath(const QString& path) { searchResult_ = path; }

    // Thumbnails and the worker.
    void RebuildGallery(bool refresh);
    void OnFirstVisibleChanged();
    void DropMissingFiles();
    CThumbnailWorker& Worker() { return *worker_; }
    std::mutex& ViewLock() { return lock_; }
    bool IsLoading() const { return loading_.load() != 0; }
    // How many times the list was re-sorted.
    int ResortCount() const { return resorts_; }

    // The panes, for the frame and the tests.
    CGalleryCtrl* Gallery() const { return gallery_; }
    QListView* IconList() const { return iconList_; }
    QTreeView* DetailList() const { return detailList_; }
    CZelReportModel* ReportModel() const { return model_; }
    QItemSelectionModel* ListSelection() const { return listSelection_; }
    QWidget* RightPane() const;
    CSplitter* OuterSplitter() const { return outer_; }
    QLineEdit* GetActiveEditControl();
    void UpdateFocusedPane();
    QWidget* FocusedPane() const { return focusedPane_; }

    void OnGalleryNotify(NMGALLERY& nm) override;

    // Comment search (184) and contact sheets: the preview (57609), print set-up (57606) and the
    // framework's print (57607) through the printing overrides below.
    CCommentSearchDlog* CommentSearchDialog() const { return commentSearch_.get(); }
    CContactSheet& ContactSheet() { return contactSheet_; }
    void OnCommentSearch();
    void OnPrintDialog();
    void OnFilePrint();
    void OnFilePrintSetup();
    void OnBeginPrinting(QPrinter& printer, fw::PrintInfo& info) override;
    void OnPrint(QPainter& painter, fw::PrintInfo& info) override;
    // File and image operations.
    // Where copies, moves and deletes report progress and ask; without one (tests set one) they run
    // behind the browser's progress dialog (kv::RunFileOperation).
    void SetFileOperationUi(kv::FileOperationUi* ui) { fileOpUi_ = ui; }
    // Where a drag out goes: the data source and the allowed effects in, the effect out. The default
    // runs the platform's drag.
    using DragStarter = std::function<int(CFileDataSource* data, int effects)>;
    void SetDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }
    // The file system's rename of one entry (no replace); replaceable to stage a failure.
    void SetRenameFunction(std::function<int(const std::string&, const std::string&)> rename) {
        renameFn_ = std::move(rename);
    }
    const QString& ViewErrorText() const { return errorText_; }
    int RenameItem(int index, const QString& editedText);
    void BatchRename();
    void DeleteSelectedFiles();
    bool MoveToFolder(const std::vector<std::string>& paths);
    bool CopyToFolder(const std::vector<std::string>& paths);
    void MoveTreeFolder();
    void CopyTreeFolder();
    void CutOrCopy(bool cut);
    void Paste();
    void BatchResize();
    void CopyImage();
    void PlaySoundFile(const std::string& path);
    kv::CWave& Sound() { return sound_; }
    // Starts the drag of the selected files (without companions).
    void StartDragOut();

signals:
    // The worker's queue became empty (after a thumbnail was made and reported).
    void ThumbnailQueueEmpty();
    void StatusTextsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class CZelReportModel;
    void Send(int id, bool post);
    void RebuildItemViews(bool refresh);
    // Before the list is rebuilt, re-sorted or reloaded: open rename edits close without renaming
    // (the typing is dropped, as Esc drops it), so no rename runs on a moved item or under the lock.
    void DropRenameEdits();
    void SyncListSelection();
    void OnListSelectionChanged();
    void OnListCurrentChanged(int row);
    void OnListActivated(int row);
    void RefreshFuncPane();
    void StopSoundUnlessSelected();
    void OnRefreshThumbnail();
    void SetOrder(bool descending);
    void ConfigureGallery();
    BrowserEnableInput EnableInput();
    bool SelectedAre(const std::function<bool(int index)>& pred) const;
    QAbstractItemView* ShownList() const;
    static const kv::CommandMap<CZelMainView>& Map();
    void OnViewMode(int id);
    void OnLayout(int id);
    void OnToggleInfo();
    void OnSortOrder(int id);
    void OnSortMethod(int id);
    void OnRefresh();
    void OnReloadItems();
    void OnFilesMoved();
    void OnFolderRenamed();
    void OnOpenSearchResult();
    void OnSelectAll();
    void OnUndo();
    static const kv::CommandMap<CZelMainView>& FileOpsMap();
    void OnFileOpsNotify(NMGALLERY& nm);
    void OnFileOpCommand(int id);
    void SetUpListFileOps();
    void RunFileOperation(kv::FileOpKind kind, int titleId, const std::vector<std::string>& paths,
                          const std::string& folder);
    bool TransferToFolder(const std::vector<std::string>& paths, bool move, QString* folder);
    void RefreshRewrittenItem(int index);
    bool ItemsFocused() const;
    bool TreeFocused() const;
    QWidget* MainWindowOrSelf();

    std::mutex lock_;
    std::unique_ptr<CThumbnailWorker> worker_;
    std::atomic<int> loading_{0};
    bool hiddenPause_ = false;
    bool initialised_ = false;
    QString shownFolder_;

    CSplitter* outer_ = nullptr;
    CSplitter* inner_ = nullptr;
    CGalleryCtrl* gallery_ = nullptr;
    CZelReportModel* model_ = nullptr;
    QItemSelectionModel* listSelection_ = nullptr;
    QListView* iconList_ = nullptr;
    QTreeView* detailList_ = nullptr;
    BrowserTreePane* tree_ = nullptr;
    BrowserFuncPane* func_ = nullptr;
    QWidget* focusedPane_ = nullptr;
    CommandSink sink_;

    int viewMode_ = 1;
    int layout_ = 1;
    int order_ = 0;
    int sortMethod_ = 0;
    int showInfo_ = 1;
    bool syncing_ = false;
    int resorts_ = 0;
    int soundItem_ = -1;
    QString status_[2];
    QString searchResult_;
    std::map<std::string, QString> typeNames_;

    // After lock_: the dialog's search worker takes that lock, so the dialog goes first.
    std::unique_ptr<CCommentSearchDlog> commentSearch_;
    FileListSheetItems sheetItems_;
    CContactSheet contactSheet_{&sheetItems_};
    // File and image operations.
    kv::FileOperationUi* fileOpUi_ = nullptr;
    DragStarter dragStarter_;
    std::function<int(const std::string&, const std::string&)> renameFn_;
    QString errorText_;
    // The file the gallery's rename edit was opened on.
    std::string renamePath_;
    kv::CWave sound_;
    // A press on a selected item arms the drag; it starts once the pointer moved far enough.
    bool dragArmed_ = false;
    QPoint dragFrom_;
};
