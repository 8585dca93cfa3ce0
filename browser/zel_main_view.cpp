/*
 * Shows one shared file list as a thumbnail gallery or as one of two report lists beside the
 * folder tree, and handles its loading, sorting, selection, status texts, commands and contact
 * sheets. An index must name the same file in the file list, the gallery, the report model and the
 * thumbnail worker's queue, so whatever changes the list also brings the others into step, under
 * lock_. The gallery holds the leading selection: SyncListSelection copies it to the lists,
 * OnListSelectionChanged copies the lists' changes back, and syncing_ keeps the first from setting
 * off the second. The worker reports finished thumbnails with a posted command, and
 * OnRefreshThumbnail then redraws their items. OnInitialUpdate creates the panes, so tree_ and
 * func_ have to be set before it runs.
 */
#include "browser/zel_main_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <ctime>

#include "base/date_size_text.h"
#include "base/file_helpers.h"
#include "base/file_kinds.h"
#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "browser/browser_commands.h"
#include "browser/comment_search_dlog.h"
#include "browser/file_list.h"
#include "browser/folder_scan.h"
#include "browser/folder_scan_progress_dlog.h"
#include "browser/main_print_dlog.h"
#include "image/dib_bitmap.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/printing.h"
#include "resources/string_table.h"
#include "ui/draw_helpers.h"
#include "ui/print_file_target.h"
#include "ui/splitter.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

// The lists' label edit takes the name once, when it opens: a row redrawn while the user types
// (its thumbnail or details arriving from the worker) keeps what was typed.
class CLabelEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The mark sits on the editor widget, so a newly opened editor has none and takes the name
        // from the model once.
        if (editor->property("kvNameSet").toBool())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
        editor->setProperty("kvNameSet", true);
    }
    // Closes the edit as Esc does: the typed name is not given to the model.
    void Drop(QWidget* editor) { emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache); }
};
constexpr int kIdStatusRow = 6000;

// Returns the part from the last dot on, dot included, in upper case. "/a.b/x.pvn" gives ".PVN";
// "/a.b/x" gives an empty string, because its last dot lies before the last slash and belongs to
// the folder.
std::string UpperExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    // toupper is undefined for negative values, which the bytes of non-ASCII names can be where
    // char is signed; hence the cast.
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// Image 1 of the badge list (the annotated-document mark), drawn here rather than kept as a
// bitmap: a note with a folded corner and a pen stroke, on transparency.
const QImage& PvnBadge() {
    // Drawn at the first call and kept, since the gallery's overlay callback asks for it whenever
    // it paints an annotated document.
    static const QImage badge = [] {
        QImage img(CGalleryCtrl::kBadgeSize, CGalleryCtrl::kBadgeSize, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(120, 60, 0));
        p.setBrush(QColor(255, 204, 64));
        p.drawRect(3, 2, 16, 19);
        p.setBrush(QColor(255, 240, 190));
        // The rectangle's outline runs from (3, 2) to (19, 21), so the fold's points (14, 2) and
        // (19, 7) lie on its top and right edges.
        p.drawPolygon(QPolygon({QPoint(14, 2), QPoint(19, 7), QPoint(14, 7)}));
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(6, 10, 15, 10);
        p.drawLine(6, 14, 15, 14);
        p.drawLine(6, 18, 12, 18);
        return img;
    }();
    return badge;
}

// The cell's size without info lines, then the bottom margin that holds the caption with and
// without them. The two margins differ by 26, which SetThumbnailLayout also adds to the height
// when info is shown, so the picture area stays the same.
struct CellLayout {
    int width, height, bottomWith, bottomWithout;
};
// Indexed by layout number minus 1; layout 4 has sizes of its own in SetThumbnailLayout.
constexpr CellLayout kCells[3] = {{180, 200, 52, 26}, {140, 160, 52, 26}, {100, 120, 52, 26}};
// The caption line the cell sizes above were laid out for: a 9-point text height of 12 plus 1.
constexpr int kDesignLineHeight = 13;

}  // namespace

// ---- view ----

CZelMainView::CZelMainView() {
    showInfo_ = kv::GetRegDword(kv::kPreferenceSection, "ShowBrowserInfo", 1) ? 1 : 0;
    order_ = kv::GetRegDword(kv::kPreferenceSection, "BrowserSortOrder", 0);
    sortMethod_ = kv::GetRegDword(kv::kPreferenceSection, "SortMethod", 0);
    // The worker shares lock_ with this view. Its report is posted and not sent, so the redraw
    // runs later from the event loop and the worker does not wait for it.
    worker_ = std::make_unique<CThumbnailWorker>(
        lock_, [](int index) { return BeginThumbnail(index); },
        [this] { kv::PostCommand(this, ID_REFRESHTHUMBNAIL); });
    SetFileListLock(&lock_);
}

CZelMainView::~CZelMainView() {
    sound_.Close();
    // The worker's callbacks use lock_ and this view, so it has to stop before the members are
    // destroyed.
    worker_->Stop();
    // The registered lock is cleared only if it is still this view's own; another view may have
    // registered its lock since.
    if (GetFileListLock() == &lock_)
        SetFileListLock(nullptr);
}

// With `post` the command is queued and runs after the caller has returned; without it the handler
// has finished when Send returns. A sink replaces the main window entirely, and with neither the
// command is dropped.
void CZelMainView::Send(int id, bool post) {
    if (sink_) {
        sink_(id, post);
        return;
    }
    fw::Application* app = fw::Application::Instance();
    fw::FrameWindow* main = app ? app->MainWindow() : nullptr;
    if (!main)
        return;
    if (post)
        kv::PostCommand(main, id);
    else
        kv::SendCommand(main, id);
}

void CZelMainView::OnInitialUpdate() {
    fw::View::OnInitialUpdate();
    // A second call finds the panes in place and must not build them again.
    if (outer_)
        return;
    outer_ = new CSplitter(this);
    outer_->CreateStatic(1, 2);
    inner_ = new CSplitter(outer_);
    inner_->CreateStatic(2, 1);
    gallery_ = new CGalleryCtrl(outer_);
    // Without a tree or function pane an empty widget takes the place, so the splitter still has
    // both rows filled.
    QWidget* treeWidget = tree_ ? tree_->Widget() : new QWidget;
    QWidget* funcWidget = func_ ? func_->Widget() : new QWidget;
    inner_->SetPane(0, 0, treeWidget, QSize(100, 100));
    inner_->SetPane(1, 0, funcWidget, QSize(100, 100));
    outer_->SetPane(0, 0, inner_, QSize(100, 100));
    outer_->SetPane(0, 1, gallery_, QSize(100, 100));

    // The report list: one model shown by an icon view (mode 2) or a detail view (mode 3), both
    // sharing one selection; created hidden.
    model_ = new CZelReportModel(*this);
    model_->setParent(this);
    iconList_ = new QListView(outer_);
    iconList_->setViewMode(QListView::IconMode);
    iconList_->setResizeMode(QListView::Adjust);
    iconList_->setMovement(QListView::Static);
    iconList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    iconList_->setUniformItemSizes(true);
    iconList_->setGridSize(QSize(84, 76));
    iconList_->setWordWrap(true);
    iconList_->setModel(model_);
    detailList_ = new QTreeView(outer_);
    detailList_->setRootIsDecorated(false);
    detailList_->setUniformRowHeights(true);
    detailList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    detailList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    detailList_->setAllColumnsShowFocus(true);
    detailList_->setModel(model_);
    // The selection model is shared after both setModel calls, because setModel gives a view a new
    // selection model of its own and would undo the sharing.
    listSelection_ = detailList_->selectionModel();
    iconList_->setSelectionModel(listSelection_);
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(iconList_), static_cast<QAbstractItemView*>(detailList_)}) {
        // One delegate for each view: closeEditor from a shared one would reach both lists.
        // DropRenameEdits casts the lists' delegates to this class, so another delegate type must
        // not be set without changing it too.
        v->setItemDelegate(new CLabelEditDelegate(v));
        v->hide();
        v->setGeometry(0, 0, 10, 10);
        v->installEventFilter(this);
        connect(v, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& i) { OnListActivated(i.row()); });
    }
    detailList_->header()->setSectionsClickable(true);
    connect(detailList_->header(), &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
    connect(listSelection_, &QItemSelectionModel::selectionChanged, this,
            [this] { OnListSelectionChanged(); });
    connect(listSelection_, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { OnListCurrentChanged(current.row()); });
    const int widths[4] = {150, 100, 150, 150};
    for (int c = 0; c < 4; ++c) detailList_->setColumnWidth(c, widths[c]);

    outer_->setGeometry(rect());
    outer_->SetColumnInfo(0, kv::GetRegDword(kv::kPreferenceSection, "DirTreeWidth", 200), 0);
    // Without a stored height the tree row gets two thirds of the view: a height of 600 gives 400.
    inner_->SetRowInfo(0, kv::GetRegDword(kv::kPreferenceSection, "DirTreeHeight", height() * 2 / 3), 0);
    for (CSplitter* s : {outer_, inner_}) {
        s->SetSplitterColors(GetThemeSysColor(COLOR_BTNFACE), GetThemeSysColor(COLOR_MENU), GetAccentColor());
        s->RecalcLayout();
    }
    gallery_->installEventFilter(this);
    // The view's keys (Delete) reach the tree too: its key events go to the pane's inner widgets.
    if (tree_) {
        treeWidget->installEventFilter(this);
        // This reaches the child widgets that exist now; a child the tree creates later is not
        // filtered by this loop.
        for (QWidget* child : treeWidget->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    ConfigureGallery();
    for (QWidget* w : {static_cast<QWidget*>(gallery_), static_cast<QWidget*>(iconList_),
                       static_cast<QWidget*>(detailList_), funcWidget})
        w->setWindowTitle(kv::ResText(kIdStatusRow));

    // The gallery is already in the right pane, so mode 1 returns at once. The steps through 3 and
    // 2 put each list into the splitter once before the stored mode is applied.
    viewMode_ = 1;
    SetViewMode(1);
    SetViewMode(3);
    SetViewMode(2);
    SetViewMode(kv::GetRegDword(kv::kPreferenceSection, "ZelMainView", 1));
    // Forced, because the stored number may equal the initial layout_, and the gallery would then
    // keep the provisional cell size from ConfigureGallery.
    SetThumbnailLayout(kv::GetRegDword(kv::kPreferenceSection, "ThumbSize", 2), true);
    SetUpListFileOps();
}

// Sets what does not depend on the chosen layout. Cell size, margins and caption callbacks follow
// in SetThumbnailLayout, so this has to run first or its 133 by 133 cells and single caption line
// would override them.
void CZelMainView::ConfigureGallery() {
    gallery_->SetBackColor(GetThemeSysColor(COLOR_APPWORKSPACE));
    gallery_->SetCellColor(GetPanelLightColor());
    gallery_->SetSelectedCellColor(GetPaleGreenColor());
    gallery_->SetSelectedTextColor(Qt::black);
    QFont font(MapFontFace(kv::ResText(37)));
    font.setPointSize(9);
    gallery_->SetFont(font);
    gallery_->SetOwner(this);
    gallery_->EnableMultiSelect(true);
    gallery_->SetCellSize(133, 133);
    // The gallery gets pictures by index when it needs them and not as stored copies, which is why
    // its item order must match the file list.
    gallery_->SetItemCallbacks(
        [](int index, kv::CDibBitmap& bitmap, void*) { return GetFileItemThumbnail(index, bitmap); },
        [](int index) { return GetFileItemThumbnailSize(index); });
    gallery_->SetTextColorCallback([](int, std::vector<QColor>&) {});
    gallery_->SetCaptionBand(false);
    gallery_->SetCaptionPosition(true);
    gallery_->SetCaptionLineCount(1);
    gallery_->SetDeselectOnEmptyClick(false);
    gallery_->captionFormat = CGalleryCtrl::DT_END_ELLIPSIS;
    gallery_->SetReselectOnClick(false);
    gallery_->EnableRubberBand(true);
    gallery_->EnableDragNotify(true);
    gallery_->SetRenameOptions(true, 260, true);
    gallery_->EnableFocusColors(true);
    gallery_->SetOverlayDrawCallback([](CGalleryCtrl&, QPainter& p, int index, const QRect& cell,
                                        const QRect&) {
        const FileItem* item = GetFileItem(index, false);
        if (!item || !item->IsPvnDocument())
            return;
        // Inside the cell's bottom-left corner: a mark hanging below the cell would be painted
        // over by the next row and the background.
        p.drawImage(QPoint(cell.left(), cell.top() + cell.height() - CGalleryCtrl::kBadgeSize), PvnBadge());
    });
    gallery_->EnableTypeAhead(true);
    gallery_->context = this;
}

// OnRefresh reaches this through the document's UpdateAllViews; other hints leave the list alone.
void CZelMainView::OnUpdate(fw::View*, int hint) {
    if (hint == ID_DIRECTORYCHANGED)
        LoadFolder(false);
}

// ---- folder load ----

int CZelMainView::LoadFolder(bool refresh) {
    // An open name editor belongs to a row number. After the load that row may be another file, so
    // the edit is dropped before the list changes.
    DropRenameEdits();
    Send(ID_STOPWAVE, false);
    if (gallery_)
        gallery_->SetAllSelected(false);
    const QString folder = tree_ ? tree_->GetCurrentFolder() : QString();
    kv::SetRegStringById(kv::kPreferenceSection, 5, folder.toStdString());
    // While this is set OnRefreshThumbnail returns at once, since reported indices may still refer
    // to the list being replaced.
    loading_ = 1;
    if (tree_)
        tree_->HoldFolderChanges(true);
    if (refresh) {
        std::lock_guard lock(lock_);
        // A refresh adds the folder's new files to the existing list and shows no progress dialog;
        // the items already listed stay.
        AddNewFolderFilesToBrowserList(folder.toStdString());
        RebuildItemViews(true);
    } else {
        // The scan fills a list of its own, so paints and list requests served by the dialog's
        // event loop read the old list whole and take no lock; the worker stays parked meanwhile.
        worker_->Pause();
        // The scan's target is owned here until InstallFileList takes it.
        auto list = std::make_unique<CFileList>();
        {
            fw::Application* app = fw::Application::Instance();
            QWidget* parent = app && app->MainWindow() ? static_cast<QWidget*>(app->MainWindow()) : window();
            // The dialog works on *list by reference, so the enclosing block destroys it before
            // the list is installed.
            CFolderScanProgressDlog dlog(parent, folder.toStdString(), sortMethod_, order_ != 0, *list);
            dlog.DoModal();
        }
        InstallFileList(list);
        {
            std::lock_guard lock(lock_);
            RebuildItemViews(false);
        }
        // Whatever InstallFileList left in `list` is freed after the views have been rebuilt on
        // the new one and before the worker runs again.
        list.reset();
        worker_->Resume();
    }
    UpdateStatusTexts();
    if (tree_)
        tree_->HoldFolderChanges(false);
    loading_ = 0;
    return 0;
}

// The caller holds lock_, because the worker's position and queue change here together with the
// views. A load selects item 0; a refresh makes no selection of its own and just copies the
// gallery's to the lists.
void CZelMainView::RebuildItemViews(bool refresh) {
    // The queue is about to be refilled from index 0, so an old position would skip its first
    // entries.
    worker_->SetPosition(0);
    RebuildGallery(refresh);
    if (model_)
        model_->SetCount(GetFileItemCount());
    if (!refresh)
        SelectItem(0, false);
    else
        SyncListSelection();
}

void CZelMainView::DropRenameEdits() {
    if (gallery_)
        gallery_->EndRename(true);
    for (QAbstractItemView* list :
         {static_cast<QAbstractItemView*>(iconList_), static_cast<QAbstractItemView*>(detailList_)}) {
        QLineEdit* editor = list ? list->findChild<QLineEdit*>() : nullptr;
        // A closed editor is hidden first and deleted later from the event loop, so a child found
        // here may already be finished with.
        if (editor && editor->isVisible())
            static_cast<CLabelEditDelegate*>(list->itemDelegate())->Drop(editor);
    }
}

// Fills the gallery and the worker's queue from the file list in one pass, so that gallery item i
// and queue entry i both stand for file i. Call it with lock_ held: `queue` is the worker's own
// vector, not a copy.
void CZelMainView::RebuildGallery(bool refresh) {
    if (!gallery_)
        return;
    std::vector<int32_t>& queue = worker_->Queue();
    queue.clear();
    gallery_->ResetItems(!refresh);
    const kv::CDibBitmap soundBadge = LoadBrowserBitmap(1017);
    const int n = GetFileItemCount();
    for (int i = 0; i < n; ++i) {
        gallery_->AddItem(QString::fromStdString(GetFileItemCaption(i, showInfo_ != 0)), false);
        if (!GetFileItemSoundPath(i).empty())
            gallery_->SetItemBadge(i, soundBadge);
        queue.push_back(i);
    }
    gallery_->RecalcLayout(true);
}

void CZelMainView::OnFirstVisibleChanged() {
    if (!gallery_)
        return;
    std::lock_guard lock(lock_);
    // After scrolling, the worker goes on from the first item on screen, so the thumbnails being
    // looked at do not wait for those above them.
    worker_->JumpToFirstVisible(gallery_->GetFirstVisibleIndex());
}

// Takes files that no longer exist on disk out of the views without reading the folder again. Used
// after files were moved away.
void CZelMainView::DropMissingFiles() {
    DropRenameEdits();
    {
        std::lock_guard lock(lock_);
        // Runs from the end, because a removal shifts the items behind it. With 1 and 3 missing of
        // five, 3 goes first and 1 still has its index.
        for (int i = gallery_ ? gallery_->GetItemCount() - 1 : -1; i >= 0; --i) {
            if (i < GetFileItemCount() && !FileItemExists(i)) {
                // The same index has to leave the file list, the gallery and the worker together,
                // or later rows would show another file's picture or name.
                RemoveFileItem(i);
                gallery_->DeleteItem(i);
                worker_->DropItem(i);
            }
        }
        if (model_)
            model_->SetCount(GetFileItemCount());
    }
    SyncListSelection();
    UpdateStatusTexts();
}

void CZelMainView::OnRefreshThumbnail() {
    if (loading_.load())
        return;
    // Without the view's lock, which the worker holds while it makes a thumbnail: one report a
    // thumbnail would otherwise keep the window waiting on every one of them.
    bool empty = false;
    // Takes the finished indices in one go, so several reports waiting in the event queue are
    // served by the first, and the later ones may find nothing.
    const std::vector<int32_t> done = worker_->TakeDone(&empty);
    if (empty && !done.empty()) {
        // The worker is idle now; the queue may have been filled again since.
        std::lock_guard lock(lock_);
        empty = worker_->Queue().empty();
    }
    for (int32_t index : done) RedrawItem(index);
    // The signal needs at least one finished thumbnail, so a report that finds nothing left does
    // not announce the empty queue again.
    if (empty && !done.empty())
        emit ThumbnailQueueEmpty();
}

void CZelMainView::showEvent(QShowEvent* event) {
    fw::View::showEvent(event);
    // The worker starts at the first show, not in the constructor, so no thumbnails are made for a
    // view that is not shown.
    if (!worker_->Started())
        worker_->Start();
    if (hiddenPause_) {
        // hiddenPause_ records that hideEvent paused the worker, so that pause is matched by one
        // Resume, and a first show resumes nothing.
        hiddenPause_ = false;
        worker_->Resume();
    }
}

void CZelMainView::hideEvent(QHideEvent* event) {
    fw::View::hideEvent(event);
    if (!hiddenPause_ && worker_->Started()) {
        hiddenPause_ = true;
        worker_->Pause();
    }
}

void CZelMainView::resizeEvent(QResizeEvent* event) {
    fw::View::resizeEvent(event);
    if (outer_ && gallery_) {
        const int fixed = inner_->FixedRow();
        // Row 1, the function pane, is held while the new size is laid out, so the tree above
        // takes the change in height. The former fixed row is put back afterwards.
        if (initialised_)
            inner_->SetFixedRow(1);
        outer_->setGeometry(rect());
        inner_->SetFixedRow(fixed);
    }
}

// ---- selection ----

void CZelMainView::SelectItem(int index, bool scroll) {
    // Selects one item in place of the whole selection and brings the current item, lists,
    // function button and status texts into line with it.
    if (!gallery_)
        return;
    gallery_->SetAllSelected(false);
    const int n = gallery_->GetItemCount();
    // An index out of range, such as -1 from a failed search, falls back to item 0; an empty list
    // selects nothing.
    if (index < 0 || index >= n)
        index = 0;
    if (n > 0) {
        gallery_->SetItemSelected(index, true);
        gallery_->anchorItem = index;
    }
    // The current item is set before the sync, because SyncListSelection takes the lists' current
    // row from it.
    SetCurrentFileItem(FirstSelectedIndex());
    SyncListSelection();
    RefreshFuncPane();
    UpdateStatusTexts();  // the status pane names the selection, however it was made
    if (scroll && n > 0) {
        if (viewMode_ == 1)
            gallery_->EnsureVisible(index);
        else if (QAbstractItemView* v = ShownList())
            v->scrollTo(model_->index(index, 0));
    }
}

void CZelMainView::SetAllSelected(bool select) {
    if (!gallery_)
        return;
    gallery_->SetAllSelected(select);
    SyncListSelection();
    SetCurrentFileItem(FirstSelectedIndex());
    RefreshFuncPane();
    UpdateStatusTexts();
}

int CZelMainView::FirstSelectedIndex() const {
    return gallery_ ? gallery_->GetFirstSelected() : -1;
}

// Indices come out in ascending order; the result is false when nothing is selected.
bool CZelMainView::GetSelectionIndices(std::vector<int>& indices) const {
    indices.clear();
    for (int i = 0; gallery_ && i < gallery_->GetItemCount(); ++i)
        if (gallery_->IsItemSelected(i))
            indices.push_back(i);
    return !indices.empty();
}

bool CZelMainView::GetSelectionPaths(std::vector<std::string>& paths) const {
    std::vector<int> indices;
    GetSelectionIndices(indices);
    paths.clear();
    for (int i : indices) paths.push_back(GetFileItem(i, false)->GetPath());
    return !paths.empty();
}

void CZelMainView::GetSelectionDocuments(std::vector<std::string>& paths) const {
    std::vector<int> indices;
    GetSelectionIndices(indices);
    paths.clear();
    for (int i : indices)
        if (UpperExtension(GetFileItem(i, false)->GetPath()) == ".PVN")
            paths.push_back(GetFileItem(i, false)->GetPath());
}

void CZelMainView::GetSelectionImages(std::vector<std::string>& paths) const {
    std::vector<int> indices;
    GetSelectionIndices(indices);
    paths.clear();
    for (int i : indices) {
        const FileItem* item = GetFileItem(i, false);
        // Whatever is neither an annotated document, a movie nor a sound counts as an image.
        if (!item->IsPvnDocument() && !item->IsMovieFile() && !item->IsWavFile())
            paths.push_back(item->GetPath());
    }
}

// Allows one or two images, or a single annotated document. Two images pass with documents 0; a
// document and an image fail because images is 1; two documents fail because documents is 2. One
// movie or sound rules the selection out.
bool CZelMainView::CanOpenInAnnotation() const {
    std::vector<int> indices;
    GetSelectionIndices(indices);
    if (indices.empty() || indices.size() > 2)
        return false;
    int documents = 0;
    int images = 0;
    for (int i : indices) {
        const FileItem* item = GetFileItem(i, false);
        if (item->IsMovieFile() || item->IsWavFile())
            return false;
        if (item->IsPvnDocument())
            ++documents;
        else
            ++images;
    }
    return documents == 0 || (documents == 1 && images == 0);
}

// An empty selection gives false, so a command that depends on the predicate is not enabled with
// nothing selected.
bool CZelMainView::SelectedAre(const std::function<bool(int index)>& pred) const {
    std::vector<int> indices;
    if (!GetSelectionIndices(indices))
        return false;
    for (int i : indices)
        if (!pred(i))
            return false;
    return true;
}

void CZelMainView::SyncListSelection() {
    if (!listSelection_ || !gallery_)
        return;
    // Selection signals raised below would otherwise run OnListSelectionChanged, which writes to
    // the gallery being read here.
    syncing_ = true;
    QItemSelection selection;
    const int n = std::min(gallery_->GetItemCount(), model_->rowCount());
    int start = -1;
    // The loop goes one step past the end, where `on` is false, to close a run that reaches the
    // last row. With 0, 1, 2 and 4 selected of five, the runs are 0 to 2, closed at i = 3, and 4
    // to 4, closed at i = 5.
    for (int i = 0; i <= n; ++i) {
        const bool on = i < n && gallery_->IsItemSelected(i);
        if (on && start < 0)
            start = i;
        if (!on && start >= 0) {
            // The range spans columns 0 to 3, because isRowSelected counts a row only when its
            // whole width is selected.
            selection.select(model_->index(start, 0), model_->index(i - 1, 3));
            start = -1;
        }
    }
    listSelection_->select(selection, QItemSelectionModel::ClearAndSelect);
    const int current = GetCurrentFileItemIndex();
    if (current >= 0 && current < model_->rowCount())
        listSelection_->setCurrentIndex(model_->index(current, 0), QItemSelectionModel::NoUpdate);
    syncing_ = false;
}

void CZelMainView::OnListSelectionChanged() {
    if (syncing_ || !gallery_)
        return;
    StopSoundUnlessSelected();
    const int n = std::min(gallery_->GetItemCount(), model_->rowCount());
    for (int i = 0; i < n; ++i) {
        const bool on = listSelection_->isRowSelected(i, {});
        // Items whose state already agrees are skipped, so the gallery is touched only where the
        // lists differ from it.
        if (bool(gallery_->IsItemSelected(i)) != on)
            gallery_->SetItemSelected(i, on);
    }
    RefreshFuncPane();
    UpdateStatusTexts();
}

void CZelMainView::OnListCurrentChanged(int row) {
    if (syncing_ || !gallery_ || row < 0 || row >= gallery_->GetItemCount())
        return;
    // The anchor follows the lists' current row, so a range selection in the gallery later starts
    // from the row last used here. Row -1, which Qt reports for no current row, was turned away
    // above.
    gallery_->anchorItem = row;
    SetCurrentFileItem(row);
}

void CZelMainView::OnListActivated(int row) {
    if (row < 0)
        return;
    // The file is made current first, because Send without `post` runs the open command before it
    // returns.
    SetCurrentFileItem(row);
    Send(ID_FILEDCLICKED, false);
}

void CZelMainView::RefreshFuncPane() {
    if (func_)
        func_->EnableButtons(CanOpenInAnnotation());
}

void CZelMainView::StopSoundUnlessSelected() {
    // A soundItem_ of -1 takes this branch too, so ID_STOPWAVE also goes out when this view has no
    // sound item of its own.
    if (soundItem_ < 0 || !gallery_ || !gallery_->IsItemSelected(soundItem_)) {
        sound_.Stop();
        Send(ID_STOPWAVE, false);
        soundItem_ = -1;
    }
}

void CZelMainView::OnGalleryNotify(NMGALLERY& nm) {
    switch (nm.code) {
        case GN_SELCHANGED:
            StopSoundUnlessSelected();
            // With several items selected the one with the lowest index becomes current. The lists
            // are not synced here; SetViewMode does that when the gallery is left.
            SetCurrentFileItem(FirstSelectedIndex());
            RefreshFuncPane();
            UpdateStatusTexts();
            break;
        case GN_DBLCLK:
            // A negative item means the double click hit no cell.
            if (nm.iItem >= 0) {
                SetCurrentFileItem(nm.iItem);
                Send(ID_FILEDCLICKED, false);
            }
            break;
        case GN_SCROLLED:
            OnFirstVisibleChanged();
            break;
        default:
            OnFileOpsNotify(nm);
            break;
    }
}

// ---- status ----

void CZelMainView::UpdateStatusTexts() {
    // Reads each file's size from disk on every call, so the cost grows with the list. Files with
    // an overlong path or an unreadable size still count in n but add nothing to the totals.
    int64_t total = 0;
    int64_t selectedTotal = 0;
    const int n = GetFileItemCount();
    std::vector<int> selected;
    for (int i = 0; i < n; ++i) {
        const bool on = gallery_ && i < gallery_->GetItemCount() && gallery_->IsItemSelected(i);
        if (on)
            selected.push_back(i);
        const std::string& path = GetFileItem(i, false)->GetPath();
        if (IsPathTooLong(path))
            continue;
        const int64_t size = kv::GetFileSize64(path);
        if (size < 0)
            continue;
        total += size;
        if (on)
            selectedTotal += size;
    }
    // The resource text serves as a printf format and has to hold exactly one integer conversion;
    // text 6287 below likewise.
    status_[0] = QString::asprintf(LoadResString(6007).c_str(), n) +
                 QString::fromStdString(kv::FormatSizeSuffix(total));
    if (selected.empty())
        status_[1].clear();
    else if (selected.size() == 1 && GetFileItem(selected[0], true))
        status_[1] = QString::fromStdString(GetFileItemCaption(selected[0], true)).replace('\n', ' ');
    else
        status_[1] = QString::asprintf(LoadResString(6287).c_str(), int(selected.size())) +
                     QString::fromStdString(kv::FormatSizeSuffix(selectedTotal));
    emit StatusTextsChanged();
}

QString CZelMainView::GetStatusText(int n) const {
    // Pane numbers other than 0 and 1 give an empty text, which keeps the index inside status_.
    return n == 0 || n == 1 ? status_[n] : QString();
}

void CZelMainView::SaveSettings() {
    kv::SetRegDword(kv::kPreferenceSection, "ZelMainView", viewMode_);
    kv::SetRegDword(kv::kPreferenceSection, "ThumbSize", layout_);
    kv::SetRegDword(kv::kPreferenceSection, "ShowBrowserInfo", showInfo_);
    kv::SetRegDword(kv::kPreferenceSection, "BrowserSortOrder", order_);
    if (outer_ && inner_) {
        int current = 0, minimum = 0;
        outer_->GetColumnInfo(0, current, minimum);
        // -1 is no usable size, so the stored width is kept; the height below is treated alike.
        if (current != -1)
            kv::SetRegDword(kv::kPreferenceSection, "DirTreeWidth", current);
        inner_->GetRowInfo(0, current, minimum);
        if (current != -1)
            kv::SetRegDword(kv::kPreferenceSection, "DirTreeHeight", current);
    }
}

// ---- sorting ----

void CZelMainView::ResortList() {
    // Sorting gives files new indices, so the selection and anchor are carried through on the
    // items themselves, and then the gallery, the queue and the lists are built again from the
    // sorted list.
    DropRenameEdits();
    ++resorts_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        std::lock_guard lock(lock_);
        const int n = GetFileItemCount();
        for (int i = 0; i < n; ++i) {
            FileItem* item = GetFileItem(i, false);
            const bool on = gallery_ && gallery_->IsItemSelected(i);
            // Mark 0 is unselected, 1 selected, 2 selected and anchor. If file 4 has mark 2 and
            // sorts to place 0, the loop after the sort selects item 0 and makes it the anchor.
            item->SetSelectionMark(!on ? 0 : (gallery_->anchorItem == i ? 2 : 1));
        }
        SortFileList(sortMethod_, order_ != 0);
        worker_->SetPosition(0);
        // The rebuild also refills the worker's queue, whose old indices now name other files.
        RebuildGallery(false);
        if (model_)
            model_->SetCount(n);
        SelectItem(0, false);
        if (gallery_) {
            // Undoes the selection of item 0 that SelectItem has just made, before the marks are
            // put back.
            gallery_->SetAllSelected(false);
            for (int i = 0; i < n; ++i) {
                const int mark = GetFileItem(i, false)->SelectionMark();
                if (mark)
                    gallery_->SetItemSelected(i, true);
                if (mark == 2)
                    gallery_->anchorItem = i;
            }
        }
        // The first selected index may be another file's after the sort, so the current item is
        // set anew before the lists are synced to it.
        SetCurrentFileItem(FirstSelectedIndex());
        SyncListSelection();
    }
    QApplication::restoreOverrideCursor();
    // Done after the lock is released, since reading the file sizes can take time and the worker
    // needs the lock to go on.
    UpdateStatusTexts();
}

void CZelMainView::SetOrder(bool descending) {
    if ((order_ != 0) == descending)
        return;
    order_ = descending ? 1 : 0;
    ResortList();
}

void CZelMainView::OnSortOrder(int id) {
    SetOrder(id == kIdSortDescending);
}

void CZelMainView::OnSortMethod(int id) {
    sortMethod_ = id == kIdSortByName        ? kSortByName
                  : id == kIdSortByExtension ? kSortByType
                  : id == kIdSortByDate      ? kSortByTime
                                             : kSortByAttribute;
    ResortList();
}

// Clicking the column already sorted by reverses the order; another column changes the method and
// keeps the order. The column number is stored as the sort method, so the model's columns must
// keep the order of the sort constants.
void CZelMainView::OnColumnClick(int column) {
    // Columns name, size, type, modified sort by name, size, extension, time.
    if (column == sortMethod_)
        order_ = order_ ? 0 : 1;
    else
        sortMethod_ = column;
    ResortList();
}

// ---- commands ----

const kv::CommandMap<CZelMainView>& CZelMainView::Map() {
    static const kv::CommandMap<CZelMainView> map = [] {
        kv::CommandMap<CZelMainView> m;
        // Single commands are registered as one-id ranges where the handler needs the id to tell
        // them apart; `on` handlers take no argument.
        m.onRange(kIdThumbnailView, kIdThumbnailView, &CZelMainView::OnViewMode)
            .onRange(kIdIconView, kIdIconView, &CZelMainView::OnViewMode)
            .onRange(kIdDetailView, kIdDetailView, &CZelMainView::OnViewMode)
            .onRange(kIdLayoutLarge, kIdLayoutSmall, &CZelMainView::OnLayout)
            .on(kIdShowInfo, &CZelMainView::OnToggleInfo)
            .onRange(kIdSortAscending, kIdSortAscending, &CZelMainView::OnSortOrder)
            .onRange(kIdSortDescending, kIdSortDescending, &CZelMainView::OnSortOrder)
            .onRange(kIdSortByDate, kIdSortByName, &CZelMainView::OnSortMethod)
            .onRange(kIdSortByAttribute, kIdSortByAttribute, &CZelMainView::OnSortMethod)
            .on(kIdRefresh, &CZelMainView::OnRefresh)
            .on(kIdReloadItems, &CZelMainView::OnReloadItems)
            .on(ID_FILEMOVED, &CZelMainView::OnFilesMoved)
            .on(ID_DIRECTORYRENAMED, &CZelMainView::OnFolderRenamed)
            .on(ID_REFRESHTHUMBNAIL, &CZelMainView::OnRefreshThumbnail)
            .on(ID_OPENSEARCHRESULT, &CZelMainView::OnOpenSearchResult)
            .on(kIdSelectAll, &CZelMainView::OnSelectAll)
            .on(kIdUndo, &CZelMainView::OnUndo)
            .on(kIdCommentSearch, &CZelMainView::OnCommentSearch)
            .on(kIdPrintDialog, &CZelMainView::OnPrintDialog)
            .on(ID_FILE_PRINT, &CZelMainView::OnFilePrint)
            .on(ID_FILE_PRINT_SETUP, &CZelMainView::OnFilePrintSetup);
        return m;
    }();
    return map;
}

bool CZelMainView::OnCommand(int id) {
    // The view's own map is tried first, then the file operations' map, then the base class; the
    // first that handles the command ends the search.
    return Map().dispatch(*this, id) || FileOpsMap().dispatch(*this, id) || fw::View::OnCommand(id);
}

void CZelMainView::OnViewMode(int id) {
    SetViewMode(id == kIdThumbnailView ? 1 : id == kIdIconView ? 2 : 3);
}

void CZelMainView::OnLayout(int id) {
    // The layout ids must be consecutive: kIdLayoutLarge gives layout 1 and kIdLayoutLarge + 2
    // gives 3.
    SetThumbnailLayout(id - kIdLayoutLarge + 1, false);
}

void CZelMainView::OnToggleInfo() {
    showInfo_ = showInfo_ ? 0 : 1;
    // Forced, as the layout number stays the same while the cell height, margins and caption lines
    // change.
    SetThumbnailLayout(layout_, true);
}

void CZelMainView::OnRefresh() {
    // While a folder name is being edited the command just moves the focus back to the tree and
    // reloads nothing.
    if (tree_ && tree_->GetEditControl() && tree_->GetEditControl()->isVisible()) {
        tree_->Widget()->setFocus();
        return;
    }
    // Through the document the other views reload as well; this one comes back by way of OnUpdate.
    // A view without a document loads directly.
    if (fw::Document* doc = GetDocument())
        doc->UpdateAllViews(nullptr, ID_DIRECTORYCHANGED);
    else
        LoadFolder(false);
    if (tree_)
        tree_->Refresh();
}

void CZelMainView::OnReloadItems() {
    DropRenameEdits();
    std::lock_guard lock(lock_);
    // Rebuilds the views from the file list as it stands, without scanning the folder.
    RebuildItemViews(false);
}

void CZelMainView::OnFilesMoved() {
    DropMissingFiles();
}

void CZelMainView::OnFolderRenamed() {
    if (!tree_)
        return;
    std::lock_guard lock(lock_);
    // The files are the same and only their folder's name changed, so the paths are rewritten in
    // place and the thumbnails and selection need no rebuild.
    RebaseFileItemPaths(tree_->GetSelectedPath().toStdString());
}

void CZelMainView::OnOpenSearchResult() {
    if (commentSearch_)
        searchResult_ = commentSearch_->ChosenPath();
    if (searchResult_.isEmpty())
        return;
    const int index = FindFileItemIndex(searchResult_.toStdString());
    SelectItem(index, true);
    // A result renamed or removed since the search selects item 0; opening that would show a
    // file the user never chose.
    if (index >= 0)
        Send(ID_FILEDCLICKED, false);
}

void CZelMainView::OnSelectAll() {
    UpdateFocusedPane();
    // An open name editor takes the command for its text, so Ctrl+A while renaming does not select
    // the files.
    if (QLineEdit* edit = GetActiveEditControl(); edit && edit->isVisible()) {
        edit->selectAll();
        return;
    }
    SetAllSelected(true);
    UpdateStatusTexts();
}

void CZelMainView::OnUndo() {
    UpdateFocusedPane();
    if (QLineEdit* edit = GetActiveEditControl(); edit && edit->isVisible())
        edit->undo();
}

// Finds the name editor of the pane that last had the focus. It can be hidden, so callers test
// isVisible before they use it.
QLineEdit* CZelMainView::GetActiveEditControl() {
    if (!focusedPane_)
        return nullptr;
    if (focusedPane_ == gallery_)
        return gallery_->renameEdit;
    if (focusedPane_ == iconList_ || focusedPane_ == detailList_)
        return static_cast<QAbstractItemView*>(focusedPane_)->findChild<QLineEdit*>();
    if (tree_ && focusedPane_ == tree_->Widget())
        return tree_->GetEditControl();
    return nullptr;
}

void CZelMainView::UpdateFocusedPane() {
    QWidget* focus = QApplication::focusWidget();
    // With no focus widget, or one outside the panes, focusedPane_ keeps its last value, so
    // commands still apply to the pane used before.
    if (!focus)
        return;
    QWidget* panes[4] = {gallery_, iconList_, detailList_, tree_ ? tree_->Widget() : nullptr};
    for (QWidget* pane : panes)
        if (pane && (focus == pane || pane->isAncestorOf(focus))) {
            focusedPane_ = pane;
            return;
        }
    if (func_ && (focus == func_->Widget() || func_->Widget()->isAncestorOf(focus)))
        focusedPane_ = func_->Widget();
}

BrowserEnableInput CZelMainView::EnableInput() {
    UpdateFocusedPane();
    BrowserEnableInput in;
    if (focusedPane_ == gallery_ || focusedPane_ == iconList_ || focusedPane_ == detailList_)
        in.focus = focusedPane_ ? BrowserFocus::Items : BrowserFocus::None;
    else if (tree_ && focusedPane_ == tree_->Widget())
        in.focus = BrowserFocus::Tree;
    else if (focusedPane_)
        in.focus = BrowserFocus::Other;
    in.selected = gallery_ ? gallery_->GetSelectedCount() : 0;
    in.allSelectedResizable = SelectedAre([](int i) {
        const FileItem* item = GetFileItem(i, false);
        return item->IsJpegFile() || item->IsTiffFile() || item->IsBmpFile();
    });
    in.canOpenInAnnotation = CanOpenInAnnotation();
    in.treeExists = tree_ != nullptr;
    in.treeHasFolder = tree_ && tree_->IsFileSystemFolder();
    if (QLineEdit* edit = GetActiveEditControl(); edit && edit->isVisible()) {
        in.editVisible = true;
        in.editHasSelection = edit->hasSelectedText();
        in.editCanUndo = edit->isUndoAvailable();
    }
    if (const QMimeData* mime = QApplication::clipboard()->mimeData()) {
        in.clipboardHasText = mime->hasText();
        const kv::ClipboardFormatIds& ids = kv::GetClipboardFormatIds();
        for (unsigned id : {ids.FileCopy, ids.FileCut})
            if (id && mime->hasFormat(kv::ClipboardFormatMimeType(id)))
                in.clipboardHasFiles = true;
    }
    in.listCount = GetFileItemCount();
    in.viewMode = viewMode_;
    in.layout = layout_;
    in.showInfo = showInfo_ != 0;
    in.descending = order_ != 0;
    in.sortMethod = sortMethod_;
    return in;
}

void CZelMainView::OnUpdateCommand(kv::CommandState& state) {
    UpdateBrowserCommand(EnableInput(), state);
}

// ---- keys and menu ----

bool CZelMainView::eventFilter(QObject* watched, QEvent* event) {
    // Watches the gallery's viewport once a press has armed a drag. The drag starts when
    // horizontal and vertical movement together reach the system's distance: 6 across and 4 down
    // count as 10.
    if (dragArmed_ && gallery_ && watched == gallery_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The release may have gone to another window, so a move without the left button
            // disarms the drag.
            if (!(mouse->buttons() & Qt::LeftButton))
                dragArmed_ = false;
            else if ((mouse->globalPosition().toPoint() - dragFrom_).manhattanLength() >=
                     QApplication::startDragDistance())
                StartDragOut();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragArmed_ = false;
        }
    }
    if (event->type() == QEvent::FocusIn) {
        UpdateFocusedPane();
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        UpdateFocusedPane();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && watched == gallery_ &&
            focusedPane_ == gallery_ && gallery_->GetSelectedCount() <= 2) {
            // Posted, so the gallery handles the key before the annotation command runs.
            Send(ID_FUNC_ANOTAION, true);
            return false;  // the key goes on to the gallery
        }
        // The widget type is checked first because the cast to QWidget below is valid only for
        // widgets.
        const bool inTree =
            tree_ && watched->isWidgetType() &&
            (watched == tree_->Widget() || tree_->Widget()->isAncestorOf(static_cast<QWidget*>(watched)));
        if (key->key() == Qt::Key_Delete &&
            (watched == gallery_ || watched == iconList_ || watched == detailList_ || inTree)) {
            QLineEdit* edit = GetActiveEditControl();
            // With a name editor open, Delete has to reach it and remove characters, not files.
            if (!edit || !edit->isVisible()) {
                Send(kIdDelete, false);
                // The key is consumed, so the pane does not act on it a second time.
                return true;
            }
        }
    }
    return fw::View::eventFilter(watched, event);
}

void CZelMainView::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* pane = viewMode_ == 1 ? static_cast<QWidget*>(gallery_) : ShownList();
    if (!pane)
        return;
    focusedPane_ = pane;
    // OnUpdateCommand looks up the focus widget again, so the pane needs the real focus too;
    // setting focusedPane_ alone could be overwritten by the pane focused before.
    pane->setFocus();
    if (!gallery_ || gallery_->GetSelectedCount() < 1)
        return;
    // Submenu 0 of menu 153: copy, cut, delete, rename; its commands go to the main window.
    QMenu menu(this);
    menu.setObjectName("menu153");
    static const std::pair<int, const char*> kItems[] = {{kIdCopy, "コピー(&C)"},
                                                         {kIdCut, "切り取り(&T)"},
                                                         {kIdDelete, "削除(&D)"},
                                                         {kIdRename, "名前の変更(&M)"}};
    for (const auto& item : kItems) {
        QAction* action = menu.addAction(QString::fromUtf8(item.second));
        const int id = item.first;
        action->setData(id);
        // The main window's rules, which come to this view with the pane focused as above.
        kv::CommandState state;
        state.id = id;
        OnUpdateCommand(state);
        action->setEnabled(state.enabled);
        // Posted, so the command runs after exec has returned and the menu on the stack is gone.
        connect(action, &QAction::triggered, this, [this, id] { Send(id, true); });
    }
    menu.exec(event->globalPos());
}

// ---- presentation ----

QAbstractItemView* CZelMainView::ShownList() const {
    if (viewMode_ == 2)
        return iconList_;
    if (viewMode_ == 3)
        return detailList_;
    return nullptr;
}

QWidget* CZelMainView::RightPane() const {
    return outer_ ? outer_->GetPane(0, 1) : nullptr;
}

void CZelMainView::SetViewMode(int mode) {
    // Choosing the shown mode again does nothing, which spares the pane change and leaves the
    // focus where it is.
    if (mode == viewMode_ && RightPane() != nullptr)
        return;
    const int previous = viewMode_;
    viewMode_ = mode;
    if (!outer_ || mode < 1 || mode > 3)
        return;
    if (mode == 1) {
        outer_->ReplacePaneWindow(0, 1, gallery_);
        gallery_->show();
        gallery_->setFocus();
        const int first = FirstSelectedIndex();
        if (first >= 0)
            gallery_->EnsureVisible(first);
        return;
    }
    QAbstractItemView* list = mode == 2 ? static_cast<QAbstractItemView*>(iconList_) : detailList_;
    list->setIconSize(mode == 2 ? QSize(32, 32) : QSize(16, 16));
    if (RightPane() != list) {
        outer_->ReplacePaneWindow(0, 1, list);
        list->show();
        // Gallery selection changes are not passed to the lists while the gallery is shown, so
        // they are copied now. Between modes 2 and 3 the shared selection model is already right.
        if (previous == 1)
            SyncListSelection();
    }
    list->setFocus();
    const int first = FirstSelectedIndex();
    // The gallery's index is checked against the model's row count, since an index beyond it would
    // give no valid row to scroll to.
    if (first >= 0 && first < model_->rowCount())
        list->scrollTo(model_->index(first, 0));
}

void CZelMainView::SetThumbnailLayout(int layout, bool force) {
    if (!gallery_)
        return;
    // `force` is for callers that changed something other than the layout number, such as the info
    // switch.
    if (!force && layout == layout_)
        return;
    const bool info = showInfo_ != 0;
    if (layout >= 1 && layout <= 3) {
        const CellLayout& c = kCells[layout - 1];
        // A taller platform font grows the caption band by what each line needs beyond the design
        // line, so the picture keeps its room and no caption line is cut.
        const int lines = info ? 3 : 1;
        const int grow = lines * std::max(0, gallery_->CaptionLineHeight() - kDesignLineHeight);
        // With a 15-pixel caption line, layout 1 with info has grow 6, height 232 and bottom
        // margin 58; without info it is 2, 202 and 28. Less the top margin of 4, both leave 170
        // for the picture.
        gallery_->SetCellSize(c.width, c.height + (info ? 26 : 0) + grow);
        gallery_->SetMargins(10, 4, 10, (info ? c.bottomWith : c.bottomWithout) + grow);
        // `info` is captured by value, so a changed showInfo_ shows up only after this method has
        // run again.
        gallery_->SetCaptionTextCallback([info](int index, QString& text, void*) {
            text = QString::fromStdString(GetFileItemCaption(index, info));
        });
        gallery_->SetCaptionLineCount(lines);
        // Removes the drawing callback that layout 4 installs, so the gallery draws the caption
        // itself again.
        gallery_->SetCaptionDrawCallback(nullptr);
        gallery_->SetCaptionGap(0);
        gallery_->viewport()->update();
    } else if (layout == 4) {
        const int t = GetFontTextHeight(gallery_->CaptionFont());
        // A text height of 12 gives grow 82 and a cell height of 268. The bottom margin is 134
        // with info and 108 without, leaving 130 or 156 below the top margin.
        const int grow = 6 * t + 10;
        gallery_->SetCellSize(140, 186 + grow);
        gallery_->SetMargins(10, 4, 10, (info ? 52 : 26) + grow);
        gallery_->SetCaptionTextCallback([](int index, QString& text, void*) {
            text = QString::fromStdString(GetFileItemInfoText(index));
        });
        gallery_->SetCaptionLineCount(info ? 8 : 7);
        gallery_->SetCaptionDrawCallback(
            [this](CGalleryCtrl& ctrl, QPainter& p, int index, const QRect& caption, const QRect& clip,
                   const QString& text, bool selected, const QFont& font, const std::vector<QColor>& colors) {
                return DrawInfoCaption(ctrl, p, index, caption, clip, text, selected, font, colors);
            });
        gallery_->SetCaptionGap(4);
    }
    // A number outside 1 to 4 changes neither the cell settings nor layout_, so it is not saved by
    // SaveSettings.
    if (layout >= 1 && layout <= 4)
        layout_ = layout;
    gallery_->RecalcLayout(true);
}

int CZelMainView::DrawInfoCaption(CGalleryCtrl& ctrl, QPainter& p, int index, const QRect& caption,
                                  const QRect& clip, const QString& text, bool selected, const QFont& font,
                                  const std::vector<QColor>& colors) {
    // Draws the first two lines centred on the cell's colour and the rest as a table of labels and
    // values on white.
    const QStringList lines = text.split('\n');
    // The same line height as the gallery's caption rectangle, which is measured from the font.
    const int lineHeight = ctrl.CaptionLineHeight();
    const bool focused = ctrl.hasFocus();
    const QColor back = !selected ? ctrl.GetCellColor(false)
                        : focused ? ctrl.GetCellColor(true)
                                  : ctrl.GetCellColor(true);
    p.save();
    p.setFont(font);
    QRect line(caption.left(), caption.top(), caption.width(), lineHeight);
    QColor pen = p.pen().color();
    for (int i = 0; i < lines.size() && i < 2; ++i) {
        if (!colors.empty())
            pen = colors[std::min<size_t>(size_t(i), colors.size() - 1)];
        p.fillRect(line, back);
        p.setPen(pen);
        p.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(lines[i], Qt::ElideRight, line.width()));
        line.translate(0, lineHeight);
    }
    // The table rows reach to the clip's right edge, giving long values more room than the caption
    // rectangle.
    if (!clip.isEmpty())
        line.setRight(clip.right());
    line.adjust(4, 0, -4, 0);
    for (int i = 2; i < lines.size(); ++i) {
        const QString& l = lines[i];
        // Splits at the first colon only, so "Time: 12:30" gives the label "Time" and the value
        // "12:30". A line without a colon is drawn as a label with no value.
        const int colon = l.indexOf(':');
        const QString label = (colon < 0 ? l : l.left(colon)).trimmed() + " : ";
        p.fillRect(line, Qt::white);
        p.setPen(Qt::black);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(label, Qt::ElideRight, line.width()));
        if (colon >= 0) {
            // Values start a fixed 40 pixels in, so they line up whatever the label's width.
            QRect value = line.adjusted(40, 0, 0, 0);
            p.drawText(
                value, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(font).elidedText(l.mid(colon + 1).trimmed(), Qt::ElideRight, value.width()));
        }
        line.translate(0, lineHeight);
    }
    (void)index;
    p.restore();
    return 1;
}

void CZelMainView::RedrawItem(int index) {
    if (gallery_ && gallery_->isVisible()) {
        QRect cell;
        // An item scrolled out of sight has no cell rectangle and needs no repaint; it is drawn
        // with its thumbnail when it comes into view.
        if (gallery_->GetVisibleCellRect(index, cell))
            gallery_->viewport()->update(cell);
    } else if (model_ && ShownList() && ShownList()->isVisible()) {
        model_->RedrawRow(index);
    }
}

QString CZelMainView::GetTypeName(int index) {
    const std::string path = GetFileItem(index, false)->GetPath();
    const std::string ext = UpperExtension(path);
    // Names are cached by upper-case extension, so the shell is asked once for ".JPG" however many
    // such files the list holds.
    auto it = typeNames_.find(ext);
    if (it != typeNames_.end())
        return it->second;
    QString name = QString::fromStdString(kv::GetShellTypeName(path));
    // When the shell has no name, Qt's own type description is used and cached in the same way.
    if (name.isEmpty()) {
        static QFileIconProvider provider;
        name = provider.type(QFileInfo(QString::fromStdString(path)));
    }
    typeNames_[ext] = name;
    return name;
}

QString CZelMainView::FormatFileTime(int64_t time) {
    if (time < 0)
        return {};
    const time_t t = time_t(time);
    struct tm local {};
    // localtime_r fills the caller's struct, so it shares no static buffer with other threads.
    // tm_year counts from 1900 and tm_mon from 0, hence the additions below: 124 and 2 print as
    // 2024/03.
    if (!localtime_r(&t, &local))
        return {};
    return QString::asprintf("%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// ---- comment search and contact sheets ----

void CZelMainView::OnCommentSearch() {
    // The dialog is made once and kept, so its last search is still there when it is shown again,
    // and OnOpenSearchResult can ask it for the chosen path.
    if (!commentSearch_) {
        // The worker calls this with the view's lock held: the list's documents, in list order.
        auto documents = [] {
            std::vector<std::string> paths;
            for (int i = 0; i < GetFileItemCount(); ++i)
                if (const FileItem* item = GetFileItem(i, false); item->IsPvnDocument())
                    paths.push_back(item->GetPath());
            return paths;
        };
        commentSearch_ = std::make_unique<CCommentSearchDlog>(this, &lock_, documents);
    }
    commentSearch_->show();
    commentSearch_->raise();
    commentSearch_->activateWindow();
}

void CZelMainView::OnPrintDialog() {
    CMainPrintDlog dialog(this, &contactSheet_);
    // Posted, so printing starts after this dialog has been destroyed. The settings outlive it in
    // contactSheet_, which the dialog was given by pointer.
    if (dialog.DoModal() == QDialog::Accepted)
        kv::PostCommand(this, ID_FILE_PRINT);
}

void CZelMainView::OnFilePrint() {
    CPrintFileTarget file;
    // The print loop calls back into OnBeginPrinting for the page count and OnPrint for the pages.
    fw::PrintView(this, false, &file);
}

void CZelMainView::OnFilePrintSetup() {
    fw::RunPrintSetup(window());
}

void CZelMainView::OnBeginPrinting(QPrinter& printer, fw::PrintInfo& info) {
    // With no item the last page is 0, and the print loop starts no job.
    info.maxPage = contactSheet_.OnBeginPrinting(&printer);
}

void CZelMainView::OnPrint(QPainter& painter, fw::PrintInfo& info) {
    // The page has to be set first, because contactSheet_.OnPrint is given just the painter.
    contactSheet_.OnPrepareDC(info.currentPage);
    contactSheet_.OnPrint(painter);
}
