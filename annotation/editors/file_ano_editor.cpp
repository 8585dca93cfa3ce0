/*
 * Gives the photo annotation window its two file-picking editors, one for sounds and one for
 * images, on a shared base with a folder list. Navigation sets the folder in a CFolderListing,
 * refreshes it and refills the list control, whose items carry the full path and a folder flag
 * that selecting, opening and adding read back. Clear, and the image editor's Add, only post
 * command ids to the owner. The sound editor also plays and records through a wave player, and the
 * image editor keeps a preview bitmap of the selected file. Each derived constructor must call
 * Initialize itself, and each derived destructor stores the folder shown last.
 */
#include "annotation/editors/file_ano_editor.h"

#include "annotation/sound/rec_dlog.h"
#include "annotation/sound/wave_load_file.h"
#include "base/file_helpers.h"
#include "base/geometry.h"
#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "camproc/byte_stream.h"
#include "dialogs/shell_tree_ctrl.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "imageio/importable_file.h"
#include "imageio/jpeg_dib.h"
#include "metadata/exif_tags.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>

namespace kv {

namespace {

// Shown for any failure to save a recording, whether no file could be created or the sound could
// not be written into it.
constexpr int kMissingFolderMessage = 6131;  // "ファイルの書き出しに失敗しました。"
constexpr int kImageSizeMessage = 6260;
// A ".THM" camera thumbnail is a small JPEG; anything larger is not one.
constexpr int64_t kMaxThmBytes = int64_t{1} << 31;

// Takes off one slash at most: "/a/" becomes "/a". The size test keeps "/" itself, which would
// otherwise turn into the empty folder that means the drive list.
std::string WithoutTrailingSlash(std::string folder) {
    if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// Compares text only, with nothing resolved on disk, so "/a/b" and "/a//b" count as different
// paths.
bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Empty until SetWriteAccessProbe fills it; IsWritableFolder then asks the probe instead of the
// system.
CSoundAnoEditor::WriteAccessProbe& WriteAccessProbeHolder() {
    static CSoundAnoEditor::WriteAccessProbe probe;
    return probe;
}

// False for an empty name too, which is what the listing holds while it shows the drives. The mode
// bits always come from the real folder, even when a probe answers the access question.
bool IsWritableFolder(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // For example, root on a folder of mode 0555 passes access() but is refused for the clear
    // owner-write bit, while an ordinary user let in by the group bits of a 0775 folder is
    // accepted.
    const CSoundAnoEditor::WriteAccess access =
        WriteAccessProbeHolder()
            ? WriteAccessProbeHolder()(folder)
            : CSoundAnoEditor::WriteAccess{::access(folder.c_str(), W_OK) == 0, ::geteuid() == 0};
    // A user may write through the group or other bits as well as the owner's; root passes every
    // access check, so for root a clear owner-write bit is what marks the folder read-only.
    return access.accessAllowsWrite && (!access.root || (st.st_mode & S_IWUSR) != 0);
}

// Where a recording goes when the shown folder cannot take it: the user's music folder, else home.
std::string UserSoundFolder() {
    // The location can be empty or name a folder that was never created, so it is used only if it
    // exists.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) {
        return WithoutTrailingSlash(music.toStdString());
    }
    return WithoutTrailingSlash(QDir::homePath().toStdString());
}

// The editors' buttons are a text line high: their icons are the 16 x 16 ones.
void SetSmallIcon(QPushButton* button, int id) {
    button->setIcon(FileEditorIcon(id));
    button->setIconSize(QSize(16, 16));
}

// Ties the override cursor to a scope, so every way out restores it. Qt stacks override cursors,
// so each set needs exactly one restore.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

CSoundAnoEditor::RecordDialog& RecordDialogHolder() {
    static CSoundAnoEditor::RecordDialog dialog;
    return dialog;
}

}  // namespace

// ---- icons ----------------------------------------------------------------------------------

namespace {

// One icon drawn on a 16-unit grid at `size` pixels, in the tool bar's colours.
QPixmap DrawEditorIcon(int id, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents; without this fill the area around the shapes could show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    // Lets the shapes below keep one set of 16-unit coordinates: at 32 pixels each unit covers 2
    // pixels.
    p.scale(size / 16.0, size / 16.0);
    const QColor ink(42, 0, 85), paper(255, 251, 240), accent(0, 102, 204), red(204, 0, 0);
    // The pen width is in grid units, so 0.75 gives a 1.5 pixel line at 32 pixels, and 1.0 gives
    // one pixel at 16.
    const qreal line = size > 16 ? 0.75 : 1.0;
    p.setPen(QPen(ink, line));
    switch (id) {
        case 4067:  // play: a triangle pointing right
            p.setBrush(accent);
            p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)}));
            break;
        case 4068:  // up: a folder with an arrow leaving it upwards
            p.setBrush(QColor(255, 204, 102));
            p.drawPolygon(QPolygonF({QPointF(1, 6), QPointF(5, 6), QPointF(6, 7), QPointF(15, 7),
                                     QPointF(15, 14), QPointF(1, 14)}));
            p.setBrush(accent);
            p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(12, 5), QPointF(10, 5), QPointF(10, 11),
                                     QPointF(6, 11), QPointF(6, 5), QPointF(4, 5)}));
            break;
        case 4069:  // stop: a square
            p.setBrush(accent);
            p.drawRect(QRectF(3, 3, 10, 10));
            break;
        case 4070:  // record: a red dot on the paper
            p.setBrush(paper);
            p.drawRect(QRectF(1, 1, 14, 14));
            p.setBrush(red);
            p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
            break;
        default:
            break;
    }
    return pixmap;
}

}  // namespace

QIcon FileEditorIcon(int id) {
    // Any other id gets a null icon here; DrawEditorIcon would return a blank pixmap for it.
    if (id < 4067 || id > 4070) {
        return {};
    }
    QIcon icon;
    for (int size : {16, 32}) {
        icon.addPixmap(DrawEditorIcon(id, size));
    }
    return icon;
}

// ---- listing --------------------------------------------------------------------------------

void CFolderListing::SetFolder(const std::string& folder) {
    // Only records the folder; the lists stay as they were until Refresh. An empty folder selects
    // the drive list.
    folder_ = WithoutTrailingSlash(folder);
}

void CFolderListing::SetExtensions(std::vector<std::string> extensions) {
    // Removes every dot, not just a leading one, so ".wav" and "wav" end up as the same entry.
    for (std::string& e : extensions) {
        std::erase(e, '.');
    }
    extensions_ = std::move(extensions);
}

// Rebuilds both lists from scratch. Callers must refill the list control afterwards, since it
// copies the entries and does not follow this object.
void CFolderListing::Refresh() {
    files_.clear();
    folders_.clear();
    if (folder_.empty()) {
        folders_ = ListDriveRoots();
        return;
    }
    // Subfolders are left out as well in this case, so extensions have to be set before the first
    // Refresh.
    if (extensions_.empty()) {
        return;  // an empty list would mean every file
    }
    ListFolderFiles(folder_, extensions_, files_, folders_);
}

void CFolderListing::GoUp() {
    // Above "/" comes the drive list, and going up from there stays there.
    if (folder_.empty() || folder_ == "/") {
        folder_.clear();
        return;
    }
    // If GetFolderPart leaves this empty, the next Refresh lists the drives.
    std::string parent;
    GetFolderPart(folder_, parent);
    folder_ = parent;
}

CFileListCtrl::CFileListCtrl(QWidget* parent) : QListWidget(parent) {
    // With single selection, readers of selectedItems() may look at the first entry alone.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString DriveItemText(const std::string& root, const QString& label) {
    const QString path = QString::fromStdString(root);
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside a path is not
    // expanded again. A root "/mnt/x" labelled "CARD" reads "/mnt/x (CARD)".
    return label.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(path, label);
}

void CFileListCtrl::Fill(const CFolderListing& listing) {
    // Deletes the old items, so no QListWidgetItem pointer survives a refill.
    clear();
    static const QFileIconProvider icons;
    const bool drives = listing.Folder().empty();
    auto add = [this, drives](const std::string& path, bool folder) {
        QString text;
        if (drives) {
            text = DriveItemText(path,
                                 path == "/" ? QString() : QStorageInfo(QString::fromStdString(path)).name());
        } else {
            std::string name;
            GetFileTitlePart(path, name, true);
            text = QString::fromStdString(name.empty() ? path : name);  // the root has no name
        }
        // Passing the list as parent appends the item and hands over ownership; the order of the
        // add calls is therefore the order on screen, folders before files.
        auto* item = new QListWidgetItem(icons.icon(QFileInfo(QString::fromStdString(path))), text, this);
        // The visible text is only a title or drive label, so the full path travels with the item.
        item->setData(kPathRole, QString::fromStdString(path));
        item->setData(kFolderRole, folder);
    };
    for (const std::string& folder : listing.SubFolders()) {
        add(folder, true);
    }
    for (const std::string& file : listing.Files()) {
        add(file, false);
    }
}

std::string CFileListCtrl::PathOf(const QListWidgetItem* item) {
    return item != nullptr ? item->data(kPathRole).toString().toStdString() : std::string();
}

bool CFileListCtrl::IsFolderItem(const QListWidgetItem* item) {
    return item != nullptr && item->data(kFolderRole).toBool();
}

// An empty path matches nothing and so deselects every item, which is how the editors clear their
// selection.
void CFileListCtrl::SelectPath(const std::string& path, bool scroll) {
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        const bool match = !path.empty() && SamePathIgnoringCase(PathOf(it), path);
        it->setSelected(match);
        if (match) {
            // The Current flag moves the current item without touching the selection, which the
            // line above has already set.
            setCurrentItem(it, QItemSelectionModel::Current);
            if (scroll) {
                scrollToItem(it);
            }
        }
    }
}

// Returns an empty string for no selection and for a selected folder, so callers need a single
// test for "no file to use".
std::string CFileListCtrl::GetSelectedFile() const {
    const QList<QListWidgetItem*> items = selectedItems();
    if (items.isEmpty() || IsFolderItem(items.front())) {
        return {};
    }
    return PathOf(items.front());
}

// ---- the common editor ----------------------------------------------------------------------

CFileAnoEditor::CFileAnoEditor(int templateId, QWidget* parent) : CAnoEditor(templateId, parent) {
    // Only the sizes of these rectangles matter; the derived editor's Layout moves each button to
    // its place.
    add_ = MakeButton(kAddButton, QStringLiteral("追加"), QRect(0, 0, 36, 14));
    clear_ = MakeButton(kClearButton, QStringLiteral("クリア"), QRect(0, 0, 36, 14));
    up_ = MakeButton(kUpButton, QStringLiteral("上へ"), QRect(0, 0, 36, 14));
    SetSmallIcon(up_, 4068);
    list_ = new CFileListCtrl(this);
    SetControlId(list_, kFileList);
    WatchKeys(list_);
    connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(clear_, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(up_, &QPushButton::clicked, this, &CFileAnoEditor::GoUp);
    connect(list_, &QListWidget::itemDoubleClicked, this, &CFileAnoEditor::OpenItem);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
}

// Runs from the derived constructors because virtual calls made during the base constructor would
// not reach their overrides. The extensions go in before Refresh, which lists nothing in a real
// folder without them.
void CFileAnoEditor::Initialize() {
    listing_.SetExtensions(GetExtensions());
    listing_.SetFolder(GetDefaultFolder());
    listing_.Refresh();
    list_->Fill(listing_);
    Layout();
}

// Tries the stored folder, then the standard location, then falls back to the home folder, which
// is returned without the usable test.
std::string CFileAnoEditor::StartFolder(const char* setting, QStandardPaths::StandardLocation kind) {
    const auto usable = [](const std::string& folder) {
        std::error_code error;
        if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
            return false;
        }
        // Refuses the program's own folders and the working folder as a start. equivalent()
        // compares the actual directories, so a link or another spelling is caught too; with an
        // error code it returns false instead of throwing when an excluded folder does not exist.
        for (const std::string& excluded :
             {GetModuleFolder(), GetInstallFolder(), std::filesystem::current_path(error).string()}) {
            if (!excluded.empty() && std::filesystem::equivalent(folder, excluded, error)) {
                return false;
            }
        }
        return true;
    };
    const std::string stored = GetRegString(kPreferenceSection, setting);
    if (usable(stored)) {
        return stored;
    }
    const std::string user = QStandardPaths::writableLocation(kind).toStdString();
    if (usable(user)) {
        return user;
    }
    return QDir::homePath().toStdString();
}

// An empty folder, stored when an editor closes on the drive list, is refused by StartFolder,
// which then moves on to the standard location.
void CFileAnoEditor::SaveFolderSetting(const char* name, const std::string& folder) {
    SetRegString(kPreferenceSection, name, folder);
}

// Answers for Add alone; every other command id gets false.
bool CFileAnoEditor::CanExecute(int id) const {
    return id == ID_ADDANOTATION && !IsReadOnly() && !list_->GetSelectedFile().empty();
}

// Reads the selection afresh on each call, so text_ is only as current as the last call.
QString CFileAnoEditor::GetText() {
    text_ = QString::fromStdString(list_->GetSelectedFile());
    return text_;
}

// Clears this editor only; OnClear is the button's path and also tells the owner.
void CFileAnoEditor::Clear() {
    CAnoEditor::Clear();
    list_->SelectPath({}, false);
}

void CFileAnoEditor::ShowFolder(const std::string& folder) {
    listing_.SetFolder(folder);
    listing_.Refresh();
    list_->Fill(listing_);
}

void CFileAnoEditor::GoUp() {
    listing_.GoUp();
    listing_.Refresh();
    list_->Fill(listing_);
    // The selected file has gone from the list, so an editor that shows something of it, such as
    // the image preview, must drop it here.
    OnFolderChanged();
}

void CFileAnoEditor::OpenItem(QListWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    if (CFileListCtrl::IsFolderItem(item)) {
        // PathOf returns a copy, which matters because ShowFolder refills the list and deletes the
        // item.
        ShowFolder(CFileListCtrl::PathOf(item));
    } else {
        OnOpenFile(CFileListCtrl::PathOf(item));
    }
}

void CFileAnoEditor::OnClear() {
    // Deselects first, so the editor is already empty when the owner handles the posted command.
    list_->SelectPath({}, false);
    PostToOwner(ID_CLEARANOTATION);
}

void CFileAnoEditor::showEvent(QShowEvent* event) {
    list_->setFocus();
    CAnoEditor::showEvent(event);
}

// ---- sound ----------------------------------------------------------------------------------

void CSoundAnoEditor::SetRecordDialog(RecordDialog dialog) {
    // Applies to all sound editors. Setting an empty function brings back the built-in CRecDlog.
    RecordDialogHolder() = std::move(dialog);
}

void CSoundAnoEditor::SetWriteAccessProbe(WriteAccessProbe probe) {
    WriteAccessProbeHolder() = std::move(probe);
}

CSoundAnoEditor::CSoundAnoEditor(QWidget* parent) : CFileAnoEditor(907, parent) {
    record_ = MakeButton(kRecordButton, QStringLiteral("録音"), QRect(0, 0, 36, 14));
    play_ = MakeButton(kPlayButton, QStringLiteral("再生"), QRect(0, 0, 36, 14));
    stop_ = MakeButton(kStopButton, QStringLiteral("停止"), QRect(0, 0, 36, 14));
    stop_->hide();
    SetSmallIcon(record_, 4070);
    SetSmallIcon(play_, 4067);
    SetSmallIcon(stop_, 4069);
    connect(record_, &QPushButton::clicked, this, &CSoundAnoEditor::Record);
    connect(play_, &QPushButton::clicked, this, &CSoundAnoEditor::Play);
    // Clicking elsewhere while a sound plays stops it.
    connect(play_, &CButtonEx::Notify, this, [this](ButtonNotify* n) {
        if (n->code == kButtonKillFocus) {
            wave_.Stop();
        }
    });
    // Comes last because Initialize ends in Layout, which needs the buttons made above.
    Initialize();
}

CSoundAnoEditor::~CSoundAnoEditor() {
    // The player was given a pointer to listener_, which is still alive in the destructor body.
    wave_.Close();
    SaveFolderSetting("SoundAnoDefault", listing_.Folder());
}

void CSoundAnoEditor::UpdateButtons() {
    CAnoEditor::UpdateButtons();
    // Recording needs neither a selected file nor a writable folder, since SaveRecording can fall
    // back to the user's sound folder. Play shares Add's condition, so it is off while a folder is
    // selected.
    record_->setEnabled(true);
    play_->setEnabled(CanExecute(ID_ADDANOTATION));
}

void CSoundAnoEditor::Clear() {
    // Stopping resets the shared player: only for a sound of its own that still plays.
    if (wave_.BuffersInFlight() > 0) {
        wave_.Stop();
    }
    CFileAnoEditor::Clear();
}

void CSoundAnoEditor::OnOpenFile(const std::string&) {
    // Focus has to move to the Play button first: its loss of focus is what stops the sound, and a
    // double-click leaves the focus in the list.
    play_->setFocus();
    Play();
}

void CSoundAnoEditor::Play() {
    const std::string path = list_->GetSelectedFile();
    if (path.empty()) {
        return;
    }
    {
        WaitCursor wait;
        // The shared player (the program's theWavePlayer); a file it cannot play says so.
        PlayWaveFile(wave_, QString::fromStdString(path), &listener_);
    }
    UpdateButtons();
}

void CSoundAnoEditor::Record() {
    // Ends any playback and drops the blocks already held, so the new recording does not start
    // with old sound.
    wave_.Stop();
    wave_.ClearBlocks();
    wave_.SetFormat(11025, 8);
    const RecordDialog& dialog = RecordDialogHolder();
    const int result = dialog ? dialog(this, wave_) : CRecDlog(this, &wave_).DoModal();
    // Any result but 1 leaves without saving and without touching the list or its selection.
    if (result != 1) {
        return;
    }
    const std::string saved = SaveRecording();
    std::string folder;
    // With a read-only "/mnt/card" shown and the sound saved as "/home/u/Music/New.wav", the list
    // switches to "/home/u/Music".
    if (!saved.empty() && GetFolderPart(saved, folder) && folder != listing_.Folder()) {
        listing_.SetFolder(folder);  // the user's sound folder took it: show it there
    }
    // Runs after a failed save too; saved is then empty and SelectPath just deselects. Selecting
    // must follow Fill, because the new file has no item before that.
    listing_.Refresh();
    list_->Fill(listing_);
    list_->SelectPath(saved, true);
    list_->setFocus();
    UpdateButtons();
}

std::string CSoundAnoEditor::SaveRecording() {
    // The name is reserved by creating the file exclusively, so a file that appears meanwhile is
    // never overwritten; the sound then replaces the reserved file in one piece.
    // Never relative to the working folder (the drive list has no folder), never a folder the
    // user cannot write (the program's own folder, a card locked read-only).
    const std::string folder = IsWritableFolder(listing_.Folder()) ? listing_.Folder() : UserSoundFolder();
    std::string reserved;
    // Goes round again only when another program takes the name between choosing and creating it;
    // the limit keeps that from going on forever.
    for (int attempt = 0; attempt < 1000 && reserved.empty(); ++attempt) {
        std::string name;
        if (!MakeUniqueFileName(JoinPath(folder, "New.wav"), name, true, '~')) {
            break;
        }
        const std::string path = JoinPath(folder, name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            reserved = path;
        } else if (errno != EEXIST) {
            // Other errors, such as a full disk or a missing right, would come back with every
            // name.
            break;
        }
    }
    if (reserved.empty() || !wave_.SaveFile(reserved)) {
        // Removes the reserved file, so a failed save does not leave an empty recording in the
        // list.
        if (!reserved.empty()) {
            ::unlink(reserved.c_str());
        }
        ShowMessageId(kMissingFolderMessage);
        return {};
    }
    return reserved;
}

void CSoundAnoEditor::Layout() {
    // play_ is made after record_, and list_ after the base buttons, so these two tests cover
    // every widget placed below.
    if (play_ == nullptr || list_ == nullptr) {
        return;
    }
    const QRect r = rect().adjusted(5, 5, -5, -5);
    // QRect::right() is the last pixel inside, hence the + 1. In a 300 pixel wide editor r ends at
    // 294, so a 60 pixel button starts at 235 and fills 235 to 294.
    play_->move(r.right() + 1 - play_->width(), r.bottom() + 1 - play_->height());
    record_->move(play_->x(), play_->y() - 5 - record_->height());
    up_->move(record_->x() - 5 - up_->width(), r.top());
    const int listTop = up_->y() + up_->height() + 5;
    list_->setGeometry(QRect(QPoint(r.left(), listTop), QPoint(up_->x() + up_->width() - 1, r.bottom())));
    add_->move(record_->x(), listTop);
    clear_->move(record_->x(), add_->y() + add_->height() + 5);
}

int CSoundAnoEditor::GetMinHeight() const {
    // Counts Up, Add, Clear, Record and Play stacked, with six gaps of 5: two margins and four
    // spaces. With all buttons 20 high that is 80 + 20 + 30 = 130.
    return 4 * play_->height() + up_->height() + 30;
}

// ---- image ----------------------------------------------------------------------------------

CImageAnoEditor::CImageAnoEditor(QWidget* parent) : CFileAnoEditor(906, parent) {
    Initialize();
}

CImageAnoEditor::~CImageAnoEditor() {
    SaveFolderSetting("ImageAnoDefault", listing_.Folder());
}

void CImageAnoEditor::OnFolderChanged() {
    preview_.Release();
    UpdateButtons();
    update();
}

void CImageAnoEditor::OnSelectionChanged() {
    // Released before anything else, so the old picture never stays beside a new selection.
    preview_.Release();
    const QList<QListWidgetItem*> items = list_->selectedItems();
    if (!items.isEmpty() && !CFileListCtrl::IsFolderItem(items.front())) {
        WaitCursor wait;
        // Before the first layout the frame is empty; the zero size then makes FromImage skip its
        // scaling.
        const CPreviewMaker maker(GetImporterPluginPattern(), frame_.width(), frame_.height());
        maker.MakePreview(CFileListCtrl::PathOf(items.front()), preview_);
        update();
    }
    UpdateButtons();
}

void CImageAnoEditor::OnAdd() {
    // Tested before posting, so a refused file never reaches the owner and stays selected.
    if (!IsImageFileSizeAllowed(list_->GetSelectedFile())) {
        ShowMessageId(kImageSizeMessage);
        return;
    }
    PostToOwner(ID_ADDANOTATION);
}

void CImageAnoEditor::OnClear() {
    list_->SelectPath({}, false);
    preview_.Release();
    update();
    PostToOwner(ID_CLEARANOTATION);
}

// Leaves the 2 pixel border of the frame free, and is null without a preview. A 120 pixel frame
// leaves 116 x 116 for the picture.
QRect CImageAnoEditor::PreviewRect() const {
    const QRect inside = frame_.adjusted(2, 2, -2, -2);
    if (!preview_.IsValid()) {
        return {};
    }
    return FitRectCentered(inside, QRect(0, 0, preview_.Width(), preview_.Height()), 1);
}

void CImageAnoEditor::paintEvent(QPaintEvent* event) {
    CAnoEditor::paintEvent(event);
    if (frame_.isEmpty()) {
        return;
    }
    QPainter p(this);
    // Dark top and left edges with light bottom and right ones make the frame look sunken.
    p.setPen(Qt::black);
    p.drawLine(frame_.topLeft(), frame_.topRight());
    p.drawLine(frame_.topLeft(), frame_.bottomLeft());
    p.setPen(Qt::white);
    p.drawLine(frame_.bottomLeft(), frame_.bottomRight());
    p.drawLine(frame_.topRight(), frame_.bottomRight());
    p.fillRect(frame_.adjusted(2, 2, -2, -2), GetBevelBlueColor());
    if (preview_.IsValid()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        preview_.Draw(p, QRect(0, 0, preview_.Width(), preview_.Height()), PreviewRect());
    }
}

void CImageAnoEditor::Layout() {
    if (list_ == nullptr) {
        return;
    }
    const QRect r = rect().adjusted(5, 5, -5, -5);
    // Two fifths of the shorter inner side, but never narrower than the Add button above it. An
    // inner area of 400 x 300 gives 120; one of 400 x 100 gives 40, so a 60 pixel button raises it
    // to 60.
    const int side = std::max(std::min(r.width(), r.height()) * 2 / 5, add_->width());
    frame_ = QRect(r.right() + 1 - side, r.bottom() + 1 - side, side, side);
    up_->move(frame_.left() - 5 - up_->width(), r.top());
    const int listTop = up_->y() + up_->height() + 5;
    list_->setGeometry(QRect(QPoint(r.left(), listTop), QPoint(up_->x() + up_->width() - 1, r.bottom())));
    add_->move(frame_.left(), listTop);
    clear_->move(frame_.left(), add_->y() + add_->height() + 5);
    // The frame is painted by this widget and is no child of it, so moving it needs a repaint.
    update();
}

int CImageAnoEditor::GetMinHeight() const {
    // The Add button's width stands for the preview side, being the lower limit Layout applies to
    // it.
    return add_->width() + add_->height() + up_->height() + 20;
}

// ---- previews -------------------------------------------------------------------------------

int GetImageFileKind(const std::string& path) {
    // Decides by extension alone, without opening the file. MakePreview relies on the numeric
    // order: kinds up to 2 are tried for an EXIF thumbnail, and 3 is everything else.
    for (const char* e : {"JPEG", "JPG", "JFIF", "JPE"}) {
        if (HasExtension(path, e)) {
            return 0;
        }
    }
    if (HasExtension(path, "TIFF") || HasExtension(path, "TIF")) {
        return 1;
    }
    return HasExtension(path, "VRW") ? 2 : 3;
}

void CPreviewMaker::MakePreview(const std::string& path, CDibBitmap& picture) const {
    picture.Release();
    const int kind = GetImageFileKind(path);
    // Sources are tried in turn until one works: a THM companion for kinds 1 and 2, the embedded
    // thumbnail, then the image itself. A kind 3 file goes straight to the last.
    if ((kind == 1 || kind == 2) && FromThmFile(path, picture)) {
        return;
    }
    if (kind <= 2 && FromExifThumbnail(path, picture)) {
        return;
    }
    if (FromImage(path, picture)) {
        return;
    }
    // Nothing could be read, so the caller gets a small 64 x 64 bitmap instead of an empty one.
    picture.Create(64, 64, 24, nullptr, nullptr, 0x000000);
}

bool CPreviewMaker::FromThmFile(const std::string& path, CDibBitmap& picture) const {
    const std::string thm = FindCompanionFile(path, "THM");
    if (thm.empty()) {
        return false;
    }
    QFile file(QString::fromStdString(thm));
    // The size is checked before readAll, which takes the whole file into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > kMaxThmBytes) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    picture = JpegToDibSection(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return picture.IsValid();
}

bool CPreviewMaker::FromExifThumbnail(const std::string& path, CDibBitmap& picture) const {
    // Declared before tags, which receives a pointer to it, so it is also destroyed after tags.
    FileByteStream stream;
    if (!stream.Open(path, FileByteStream::kRead)) {
        return false;
    }
    CExifTags tags;
    // Success is 0 here but 1 for GetThumbnail below.
    if (tags.Open(&stream, GetImageFileKind(path)) != 0) {
        return false;
    }
    return tags.GetThumbnail(picture) == 1 && picture.IsValid();
}

bool CPreviewMaker::FromImage(const std::string& path, CDibBitmap& picture) const {
    CImageImporter importer(pattern_);
    importer.SetFullLoad(false);
    CRawImage image;
    if (!importer.LoadRawImage(path, image) || !image.IsValid()) {
        return false;
    }
    // A zero width or height means no limit, and the image keeps its size. Scaling comes before
    // the bitmap is made, so that bitmap is only as large as the preview.
    if (width_ > 0 && height_ > 0 && !image.ResizeToFit(width_, height_, kScaleBilinear)) {
        return false;
    }
    std::unique_ptr<CDibBitmap> dib = image.CreateDibSection();
    if (!dib || !dib->IsValid()) {
        return false;
    }
    // The only write to picture, so each failure above leaves it as the caller passed it.
    picture = std::move(*dib);
    return true;
}

}  // namespace kv
