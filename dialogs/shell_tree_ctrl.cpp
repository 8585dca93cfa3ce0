/*
 * Shows folders as a lazily filled tree: a desktop root, known places below it, and plain folders
 * read from disk when an item is first opened. Enumerate compares a folder's present content with
 * the item's children without touching the tree; ApplyListing then removes and inserts, so
 * children that still match keep their open state. Items are recognised by device and inode as
 * well as by path, which is how links, loops and the trash are told apart. SelectPath opens the
 * tree down to a path. Label edits are checked here and signalled to the owner, who does the
 * renaming.
 */
#include "dialogs/shell_tree_ctrl.h"

#include "base/helper_messages.h"
#include "base/path_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// How often, and how far apart, the parent of a folder just created or renamed is read again until
// the folder shows up in it. A local file system shows it at once; this covers slower network mounts
// without ever waiting long.
constexpr int kKeptFolderReads = 5;
// The first read counts as one of the five, so an item that stands for the parent costs at most
// four pauses, 80 ms.
constexpr auto kKeptFolderPause = std::chrono::milliseconds(20);

// Lower ranks sort first among siblings. The five user folders take 1 to 5, volumes share 30 and
// are ordered by name, and plain folders come after the places.
constexpr int kRankHome = 0;
constexpr int kRankUserFolder = 1;  // plus the folder's place in the list below
constexpr int kRankFileSystemRoot = 20;
constexpr int kRankVolume = 30;
constexpr int kRankFolder = 100;

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Copying is deleted
// because a copy would restore once too often.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

using DirPtr = std::unique_ptr<DIR, int (*)(DIR*)>;

// A failed opendir gives a null pointer, for which unique_ptr does not call closedir, so callers
// just test the result.
DirPtr OpenDir(const std::string& path) {
    return DirPtr(::opendir(path.c_str()), &::closedir);
}

// Entry types that may be a folder: folders, links (to be followed) and file systems that do not say.
bool MayBeFolder(unsigned char type) {
    return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
}

bool IsHiddenName(const char* name) {
    return name[0] == '.';
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The tree's items keep their paths as the file system's bytes and use QString for what is shown;
// this function and ToText are the two directions of that conversion.
std::string ToPath(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

QString ToText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// stat follows links, so a link to a folder counts as one and st describes the folder it leads to.
// st has a meaning only after true.
bool StatFolder(const std::string& path, struct stat& st) {
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute path with "//", "." and ".." taken out by their text (links are not resolved, so the
// path still goes the way the caller spelt it). Empty for a relative path.
std::string CleanPath(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return {};
    }
    // The views point into path, which outlives them. "/a//b/../c/." takes a and b, drops b again
    // at "..", adds c and gives "/a/c". A ".." with nothing left to drop is ignored, so "/.."
    // gives "/".
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

// Resolves the links in a path; empty when the path does not exist or cannot be resolved.
std::string CanonicalPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Whether `prefix` is `path` itself or a folder on its way.
bool IsPathPrefix(const std::string& prefix, const std::string& path) {
    if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    // The character after the prefix must be a separator: "/home/a" leads to "/home/a/b" but not
    // to "/home/ab". "/" ends in one itself, so it leads to each absolute path.
    return prefix.size() == path.size() || prefix.back() == '/' || path[prefix.size()] == '/';
}

// Folder names in the order people expect: letter case aside, and runs of digits by their value
// ("IMG9" before "IMG10"); names that still tie keep a fixed order by their code points.
int CompareNames(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit()) {
                ++ei;
            }
            while (ej < b.size() && b[ej].isDigit()) {
                ++ej;
            }
            // Leading zeros are skipped, but the last digit stays, so "000" compares as "0".
            qsizetype si = i;
            qsizetype sj = j;
            while (si + 1 < ei && a[si].digitValue() == 0) {
                ++si;
            }
            while (sj + 1 < ej && b[sj].digitValue() == 0) {
                ++sj;
            }
            // Without leading zeros the longer run is the larger number, so 10 beats 9 by length
            // alone. Runs of equal length are compared digit by digit, and none is turned into an
            // integer that could overflow.
            if (ei - si != ej - sj) {
                return ei - si < ej - sj ? -1 : 1;
            }
            for (; si < ei; ++si, ++sj) {
                if (a[si].digitValue() != b[sj].digitValue()) {
                    return a[si].digitValue() < b[sj].digitValue() ? -1 : 1;
                }
            }
            i = ei;
            j = ej;
            continue;
        }
        const char32_t ca = QChar::toCaseFolded(a[i].unicode());
        const char32_t cb = QChar::toCaseFolded(b[j].unicode());
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // One name has run out while the rest tied: the shorter one comes first, "IMG" before "IMG1".
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    // Reached by names such as "IMG007" and "IMG7", which tie above; the plain comparison puts
    // "IMG007" first because '0' is below '7'.
    return a.compare(b);
}

// The user folders listed under the root, in this order, each with its theme icon.
struct UserFolder {
    QStandardPaths::StandardLocation location;
    const char* icon;
};
constexpr UserFolder kUserFolders[] = {
    {QStandardPaths::DocumentsLocation, "folder-documents"},
    {QStandardPaths::PicturesLocation, "folder-pictures"},
    {QStandardPaths::MusicLocation, "folder-music"},
    {QStandardPaths::MoviesLocation, "folder-videos"},
    {QStandardPaths::DownloadLocation, "folder-download"},
};

}  // namespace

// Volumes a user mounts (camera cards, sticks, disks) rather than the system's own file systems.
bool IsUserVolume(const QStorageInfo& volume) {
    if (!volume.isValid() || !volume.isReady() || volume.isRoot()) {
        return false;
    }
    const QString root = volume.rootPath();
    // The trailing slashes demand a folder below: a file system mounted on /mnt itself is not
    // counted.
    return root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")) ||
           root.startsWith(QLatin1String("/mnt/"));
}

std::vector<std::string> ListDriveRoots() {
    std::vector<std::string> roots{"/"};
    for (const auto& volume : QStorageInfo::mountedVolumes()) {
        if (IsUserVolume(volume)) {
            roots.push_back(volume.rootPath().toStdString());
        }
    }
    return roots;
}

// ---------------------------------------------------------------------------------------------------

struct CShellTreeCtrl::Entry {
    ShellPlace place = ShellPlace::Folder;
    // A plain folder's name within its parent. For a place ListPlaces puts the whole path here, so
    // two places with the same title remain distinct.
    std::string name;
    std::string path;
    QString display;
    const char* icon = nullptr;
    // Device and inode of the folder. {0, 0} means no identity, as on a root that stands for the
    // home folder.
    Identity id{0, 0};
    int rank = kRankFolder;
    // A link back to a folder above it. Such an item gets no expand button and is never filled,
    // which keeps the tree finite.
    bool loop = false;
    bool hasSubfolders = false;
};

// One reading of a folder against the item's children.
struct CShellTreeCtrl::Listing {
    bool ok = false;
    std::vector<Entry> newFolders;
    // Starts as all present children; Enumerate strikes out those it finds again. It is meant for
    // use only when ok is true.
    std::vector<ShellTreeItem*> toRemove;
    // Every name that was read, those of children that stay included; RefreshItem looks here for a
    // folder that has just been created or renamed.
    std::vector<std::string> names;
};

// Commits a name edit to the tree (not to the model): the tree checks the name and hands it to its
// owner once the editor has gone.
class ShellTreeDelegate : public QStyledItemDelegate {
public:
    explicit ShellTreeDelegate(CShellTreeCtrl* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) {
            return;
        }
        // Rows may move or vanish before the queued call runs. A persistent index follows its item
        // and turns invalid when the item is deleted.
        const QPersistentModelIndex target(index);
        const QString text = line->text();
        CShellTreeCtrl* tree = tree_;
        // Queued because the owner may refresh the tree and so delete the very item whose editor
        // is still closing. The tree is the context object, so the call is dropped if the tree is
        // destroyed first.
        QMetaObject::invokeMethod(
            tree, [tree, target, text] { tree->OnEditCommitted(target, text); }, Qt::QueuedConnection);
    }

private:
    CShellTreeCtrl* tree_;
};

// ---------------------------------------------------------------------------------------------------

std::string ShellTreeItem::ParentPath() const {
    const auto* parent = ParentItem();
    return parent ? parent->Path() : std::string();
}

// Asks the disk at each call, so an item whose folder has gone in the meantime answers false. The
// root always counts as a folder.
bool ShellTreeItem::IsFileSystem() const {
    struct stat st;
    return IsRoot() || StatFolder(path_, st);
}

// The cast relies on InsertItem creating the tree's items as ShellTreeItem. The other casts from
// QTreeWidgetItem rest on the same rule.
ShellTreeItem* ShellTreeItem::ParentItem() const {
    return static_cast<ShellTreeItem*>(parent());
}

ShellTreeItem* ShellTreeItem::ChildItem(int index) const {
    return static_cast<ShellTreeItem*>(child(index));
}

// sortChildren orders by this. Two volumes with the same label tie on rank and text, and name_,
// their mount path, then settles the order.
bool ShellTreeItem::operator<(const QTreeWidgetItem& other) const {
    const auto& that = static_cast<const ShellTreeItem&>(other);
    if (rank_ != that.rank_) {
        return rank_ < that.rank_;
    }
    const int order = CompareNames(text(0), that.text(0));
    return order != 0 ? order < 0 : name_ < that.name_;
}

// ---------------------------------------------------------------------------------------------------

CShellTreeCtrl::CShellTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setRootIsDecorated(true);
    setIconSize(QSize(16, 16));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate; the tree owns this one as its QObject
    // parent.
    setItemDelegate(new ShellTreeDelegate(this));
    // Names are shown whole: the column is as wide as its widest row, and a row wider than the pane
    // brings the horizontal scroll bar rather than an elided name.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);

    QFileIconProvider provider;
    const QIcon closed =
        QIcon::fromTheme(QStringLiteral("folder"), provider.icon(QAbstractFileIconProvider::Folder));
    const QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), closed);
    // A selected row is painted in the icon's Selected mode, so the open folder marks the
    // selection, not an expanded item.
    folderIcon_.addPixmap(closed.pixmap(16, 16), QIcon::Normal);
    folderIcon_.addPixmap(open.pixmap(16, 16), QIcon::Selected);

    connect(this, &QTreeWidget::itemExpanded, this, &CShellTreeCtrl::OnItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CShellTreeCtrl::OnItemCollapsed);
}

CShellTreeCtrl::~CShellTreeCtrl() = default;

// Only 0 is accepted as the root; anything else returns false and leaves the tree as it is. A new
// fill also forgets the hidden folders that SelectPath had made visible.
bool CShellTreeCtrl::Populate(int rootFolder) {
    if (rootFolder != 0) {
        return false;
    }
    clear();
    shownHidden_.clear();
    struct stat st;
    const std::string trash =
        ToPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash";
    haveTrash_ = StatFolder(trash, st);
    // The trash is kept by identity, so it is recognised whichever path or link leads to it.
    trash_ = haveTrash_ ? Identity{st.st_dev, st.st_ino} : Identity{0, 0};

    // The root is the desktop folder; without one of its own (none, or the home folder itself) it
    // stands for the home folder and lists only the places.
    const std::string home = ToPath(QDir::homePath());
    std::string desktop = ToPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    struct stat homeStat;
    if (!StatFolder(desktop, st) ||
        (StatFolder(home, homeStat) && homeStat.st_dev == st.st_dev && homeStat.st_ino == st.st_ino)) {
        desktop = home;
    }
    Entry root;
    root.place = ShellPlace::Desktop;
    root.path = desktop;
    root.name = desktop;
    root.display = QStandardPaths::displayName(QStandardPaths::DesktopLocation);
    root.icon = "user-desktop";
    root.hasSubfolders = true;
    // A root that stands for the home folder keeps the identity {0, 0}. ListPlaces then still
    // lists home below it, and Enumerate reads no folders of the root's own.
    if (desktop != home && StatFolder(desktop, st)) {
        root.id = {st.st_dev, st.st_ino};
    }
    auto* item = InsertItem(nullptr, root);
    ExpandItem(item);
    return true;
}

// Appends without sorting; callers sort once the children are in. Only plain folders that are no
// loops become editable, so places cannot be renamed in the tree. A null parent makes the item a
// top-level one.
ShellTreeItem* CShellTreeCtrl::InsertItem(ShellTreeItem* parent, const Entry& entry) {
    auto* item = new ShellTreeItem;
    item->place_ = entry.place;
    item->path_ = entry.path;
    item->name_ = entry.name;
    item->device_ = entry.id.device;
    item->inode_ = entry.id.inode;
    item->rank_ = entry.rank;
    item->loop_ = entry.loop;
    item->setText(0, entry.display);
    item->setIcon(0, PlaceIcon(entry));
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (entry.place == ShellPlace::Folder && !entry.loop) {
        flags |= Qt::ItemIsEditable;
    }
    item->setFlags(flags);
    SetExpandButton(item, entry.hasSubfolders && !entry.loop);
    if (parent) {
        parent->addChild(item);
    } else {
        addTopLevelItem(item);
    }
    return item;
}

QIcon CShellTreeCtrl::PlaceIcon(const Entry& entry) const {
    QFileIconProvider provider;
    switch (entry.place) {
        case ShellPlace::Desktop:
            return QIcon::fromTheme(QStringLiteral("user-desktop"),
                                    provider.icon(QAbstractFileIconProvider::Desktop));
        case ShellPlace::Home:
            return QIcon::fromTheme(QStringLiteral("user-home"), folderIcon_);
        case ShellPlace::UserFolder:
            return QIcon::fromTheme(QLatin1String(entry.icon), folderIcon_);
        case ShellPlace::FileSystemRoot:
            return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                    provider.icon(QAbstractFileIconProvider::Drive));
        case ShellPlace::Volume:
            return QIcon::fromTheme(QStringLiteral("drive-removable-media"),
                                    provider.icon(QAbstractFileIconProvider::Drive));
        case ShellPlace::Folder:
            break;
    }
    return folderIcon_;
}

// On shows the button even for an item that has not been read yet. Off hides it only while the
// item has no children.
void CShellTreeCtrl::SetExpandButton(ShellTreeItem* item, bool on) {
    item->setChildIndicatorPolicy(on ? QTreeWidgetItem::ShowIndicator
                                     : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool CShellTreeCtrl::HasExpandButton(const QTreeWidgetItem* item) {
    return item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

bool CShellTreeCtrl::IsTrash(const struct stat& st) const {
    return hideRecycleBin_ && haveTrash_ && st.st_dev == trash_.device && st.st_ino == trash_.inode;
}

// Tells whether opening the folder would show anything, stopping at the first hit. The filters
// match those of ReadFolder and must stay in step with them, or a button would open to nothing. An
// unreadable folder counts as having no subfolders.
bool CShellTreeCtrl::HasSubfolders(const std::string& folder) const {
    const DirPtr dir = OpenDir(folder);
    if (!dir) {
        return false;
    }
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (IsDotOrDotDot(name) || !MayBeFolder(entry->d_type) ||
            (IsHiddenName(name) && !IsShownHidden(fd, name))) {
            continue;
        }
        struct stat st;
        // Flags of 0 make fstatat follow links, so a link is judged by its target and a broken one
        // is passed over.
        if (::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode) && !IsTrash(st)) {
            return true;
        }
    }
    return false;
}

// A hidden folder is noted by its parent's identity and its own name, so it shows under each item
// that leads to that parent, through a link too.
bool CShellTreeCtrl::IsShownHidden(int folderFd, const char* name) const {
    struct stat folder;
    if (shownHidden_.empty() || ::fstat(folderFd, &folder) != 0) {
        return false;
    }
    return std::any_of(shownHidden_.begin(), shownHidden_.end(), [&](const ShownHidden& h) {
        return h.parent.device == folder.st_dev && h.parent.inode == folder.st_ino && h.name == name;
    });
}

// Notes the hidden folders on the way to `path` (an absolute path without "." or ".."); returns the
// folders holding those not noted before.
std::vector<CShellTreeCtrl::Identity> CShellTreeCtrl::ShowHiddenOnPath(const std::string& path) {
    // For "/home/u/.config/app" the walk reaches .config with folder at "/home/u", notes that pair
    // and returns the identity of "/home/u", whose items must be read again. An empty path returns
    // nothing.
    std::vector<Identity> parents;
    std::string folder = "/";
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty()) {
            continue;
        }
        const std::string next = kv::JoinPath(folder, name);
        if (IsHiddenName(name.c_str())) {
            struct stat parent;
            struct stat st;
            if (!StatFolder(folder, parent) || !StatFolder(next, st)) {
                break;
            }
            const Identity id{parent.st_dev, parent.st_ino};
            const bool known =
                std::any_of(shownHidden_.begin(), shownHidden_.end(), [&](const ShownHidden& h) {
                    return h.parent.device == id.device && h.parent.inode == id.inode && h.name == name;
                });
            if (!known) {
                shownHidden_.push_back({id, name});
                parents.push_back(id);
            }
        }
        folder = next;
    }
    return parents;
}

bool CShellTreeCtrl::ReadFolder(const std::string& folder, const std::vector<Identity>& ancestors,
                                std::vector<Entry>& out) const {
    const DirPtr dir = OpenDir(folder);
    if (!dir) {
        return false;
    }
    const int fd = ::dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // It is cleared before each read, since the calls further down may leave a value in it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            return errno == 0;
        }
        if (IsDotOrDotDot(entry->d_name) || !MayBeFolder(entry->d_type) ||
            (IsHiddenName(entry->d_name) && !IsShownHidden(fd, entry->d_name))) {
            continue;
        }
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode) || IsTrash(st)) {
            continue;
        }
        Entry e;
        e.name = entry->d_name;
        e.path = kv::JoinPath(folder, e.name);
        e.display = ToText(e.name);
        e.id = {st.st_dev, st.st_ino};
        // With /a and /a/b as ancestors, a link in /a/b that points to /a has the identity of /a
        // and becomes a loop. It is still listed, but not searched for subfolders.
        e.loop = std::any_of(ancestors.begin(), ancestors.end(), [&](const Identity& a) {
            return a.device == st.st_dev && a.inode == st.st_ino;
        });
        e.hasSubfolders = !e.loop && HasSubfolders(e.path);
        out.push_back(std::move(e));
    }
}

void CShellTreeCtrl::ListPlaces(std::vector<Entry>& out) const {
    std::vector<Identity> seen;
    // Adds a place unless it is missing or already listed.
    auto add = [&](Entry e) {
        struct stat st;
        if (!StatFolder(e.path, st)) {
            return;
        }
        // The first place to claim a folder keeps it, so the order of the add calls decides: a
        // user folder set to the home folder itself is dropped, because home was added before it.
        for (const auto& s : seen) {
            if (s.device == st.st_dev && s.inode == st.st_ino) {
                return;
            }
        }
        seen.push_back({st.st_dev, st.st_ino});
        e.id = {st.st_dev, st.st_ino};
        e.name = e.path;
        e.hasSubfolders = HasSubfolders(e.path);
        out.push_back(std::move(e));
    };
    const auto* root = RootItem();
    // The desktop itself is not listed again below itself.
    if (root && (root->device_ != 0 || root->inode_ != 0)) {
        seen.push_back({root->device_, root->inode_});
    }

    Entry home;
    home.place = ShellPlace::Home;
    home.path = ToPath(QDir::homePath());
    home.display = QStandardPaths::displayName(QStandardPaths::HomeLocation);
    home.rank = kRankHome;
    add(home);
    int rank = kRankUserFolder;
    for (const auto& folder : kUserFolders) {
        Entry e;
        e.place = ShellPlace::UserFolder;
        e.path = ToPath(QStandardPaths::writableLocation(folder.location));
        std::string title;
        kv::GetFileTitlePart(e.path, title, true);
        e.display = ToText(title);
        e.icon = folder.icon;
        // Counts up even for a folder that add then drops, so the other user folders keep fixed
        // ranks.
        e.rank = rank++;
        add(e);
    }
    Entry fileSystem;
    fileSystem.place = ShellPlace::FileSystemRoot;
    fileSystem.path = "/";
    fileSystem.display = QStringLiteral("/");
    fileSystem.rank = kRankFileSystemRoot;
    add(fileSystem);
    for (const auto& volume : QStorageInfo::mountedVolumes()) {
        if (!IsUserVolume(volume)) {
            continue;
        }
        Entry e;
        e.place = ShellPlace::Volume;
        e.path = ToPath(volume.rootPath());
        e.display = volume.displayName();
        e.rank = kRankVolume;
        add(e);
    }
}

// Works without changing the tree, so RefreshItem can repeat it at will. Callers must look at ok
// before they use the lists.
CShellTreeCtrl::Listing CShellTreeCtrl::Enumerate(ShellTreeItem* item) const {
    Listing listing;
    for (int i = 0; i < item->childCount(); ++i) {
        listing.toRemove.push_back(item->ChildItem(i));
    }
    std::vector<Entry> entries;
    if (item->IsRoot()) {
        ListPlaces(entries);
        listing.ok = true;
        // The desktop's own folders, when it has a folder of its own.
        if (item->device_ != 0 || item->inode_ != 0) {
            listing.ok = ReadFolder(item->path_, {{item->device_, item->inode_}}, entries);
        }
    } else {
        // A link is a loop when it comes back to a folder on the way down from the nearest place.
        std::vector<Identity> ancestors;
        for (const ShellTreeItem* up = item; up; up = up->ParentItem()) {
            ancestors.push_back({up->device_, up->inode_});
            if (up->place_ != ShellPlace::Folder) {
                break;
            }
        }
        listing.ok = ReadFolder(item->path_, ancestors, entries);
    }
    if (!listing.ok) {
        return listing;
    }
    for (auto& entry : entries) {
        // Taken here because entry may be moved from further down.
        listing.names.push_back(entry.name);
        // A child stays when its name still leads to the same folder.
        const auto match =
            std::find_if(listing.toRemove.begin(), listing.toRemove.end(), [&](ShellTreeItem* c) {
                return c->name_ == entry.name && c->device_ == entry.id.device && c->inode_ == entry.id.inode;
            });
        // A match leaves the list of removals, so its item keeps its pointer, open state and
        // subtree. The same name on a different inode is another folder and gets a new item.
        if (match != listing.toRemove.end()) {
            listing.toRemove.erase(match);
        } else {
            listing.newFolders.push_back(std::move(entry));
        }
    }
    return listing;
}

void CShellTreeCtrl::ApplyListing(ShellTreeItem* item, Listing& listing) {
    RemoveChildren(item, listing.toRemove);
    for (const auto& entry : listing.newFolders) {
        InsertItem(item, entry);
    }
    if (item->childCount() == 0) {
        EmptyItem(item);
    }
}

void CShellTreeCtrl::RemoveChildren(ShellTreeItem* item, const std::vector<ShellTreeItem*>& children) {
    // Walking up from the current item also catches a selection deep below a removed child, not
    // just the child itself.
    if (children.empty()) {
        return;
    }
    // The selection moves to the root before its item goes, so owners never see it land elsewhere.
    for (QTreeWidgetItem* up = currentItem(); up; up = up->parent()) {
        if (std::find(children.begin(), children.end(), up) != children.end()) {
            setCurrentItem(RootItem());
            break;
        }
    }
    // removeChild merely detaches the item, so it has to be deleted here. Pointers to it and to
    // anything below it are dead afterwards.
    for (auto* child : children) {
        item->removeChild(child);
        delete child;
    }
}

void CShellTreeCtrl::EmptyItem(ShellTreeItem* item) {
    // The children are collected first, because removing them shifts the indexes.
    std::vector<ShellTreeItem*> children;
    for (int i = 0; i < item->childCount(); ++i) {
        children.push_back(item->ChildItem(i));
    }
    RemoveChildren(item, children);
    // Makes the next opening read the disk again, and keeps the rule that an item not marked as
    // read has no children.
    item->expandedOnce_ = false;
    item->setExpanded(false);
    SetExpandButton(item, false);
}

// Called for an item not yet read, which has no children, so each folder found counts as new and
// an empty newFolders means there is nothing to show. A failed or empty read leaves the item
// closed and without an expand button.
void CShellTreeCtrl::FillChildren(ShellTreeItem* item) {
    const WaitCursor wait;
    item->expandedOnce_ = true;
    Listing listing = Enumerate(item);
    if (listing.ok && !listing.newFolders.empty()) {
        ApplyListing(item, listing);
    } else {
        EmptyItem(item);
    }
    item->sortChildren(0, Qt::AscendingOrder);
}

// The children are in place before setExpanded, whose itemExpanded signal then finds expandedOnce_
// set and does not read again. An item that turns out empty stays closed.
void CShellTreeCtrl::ExpandItem(ShellTreeItem* item) {
    if (item->loop_) {
        return;
    }
    if (!item->expandedOnce_) {
        FillChildren(item);
    }
    if (item->childCount() > 0) {
        item->setExpanded(true);
    }
}

// Covers items the view opens by itself, such as by a click on the expand button; their children
// are read at that moment. A loop is closed again at once.
void CShellTreeCtrl::OnItemExpanded(QTreeWidgetItem* widgetItem) {
    auto* item = static_cast<ShellTreeItem*>(widgetItem);
    if (item->loop_) {
        item->setExpanded(false);
        return;
    }
    if (!item->expandedOnce_) {
        FillChildren(item);
    }
}

void CShellTreeCtrl::OnItemCollapsed(QTreeWidgetItem* widgetItem) {
    auto* item = static_cast<ShellTreeItem*>(widgetItem);
    if (item->childCount() == 0) {
        SetExpandButton(item, false);
    }
}

// An item without children is not read: just its button is brought up to date, and opening it
// reads the folder. keepParent and keepName describe a folder expected to appear; an item that
// stands for the parent is read again until the name shows up, a read fails or the reads run out.
void CShellTreeCtrl::RefreshItem(ShellTreeItem* item, const Identity* keepParent,
                                 const std::string& keepName) {
    if (item->childCount() > 0) {
        Listing listing = Enumerate(item);
        const bool keptParent =
            keepParent && item->device_ == keepParent->device && item->inode_ == keepParent->inode;
        for (int read = 1;
             keptParent && listing.ok && read < kKeptFolderReads &&
             std::find(listing.names.begin(), listing.names.end(), keepName) == listing.names.end();
             ++read) {
            std::this_thread::sleep_for(kKeptFolderPause);
            listing = Enumerate(item);
        }
        if (listing.ok) {
            ApplyListing(item, listing);
        } else {
            EmptyItem(item);
        }
    }
    SetExpandButton(item, !item->loop_ && (item->IsRoot() || HasSubfolders(item->path_)));
    item->sortChildren(0, Qt::AscendingOrder);
}

void CShellTreeCtrl::RefreshAll(const std::string& keepPath) {
    auto* root = RootItem();
    if (!root) {
        return;
    }
    const WaitCursor wait;
    Identity keepParent{0, 0};
    bool haveKeep = false;
    std::string keepName;
    const std::string keep = CleanPath(keepPath);
    if (!keep.empty() && keep != "/") {
        std::string folder;
        kv::GetFolderPart(keep, folder);
        kv::GetFileTitlePart(keep, keepName, true);
        struct stat st;
        // The parent is kept by identity, so an item that leads to it as a place or through a link
        // also waits for the new folder.
        if (StatFolder(folder, st)) {
            keepParent = {st.st_dev, st.st_ino};
            haveKeep = true;
        }
    }
    // Every shown item in display order, those the refresh itself shows included.
    std::vector<ShellTreeItem*> pending{root};
    // Works as a stack, with children pushed last to first so that they come off in display order.
    // They are collected after their parent's refresh, and a refresh deletes only items below the
    // refreshed one, so the pointers waiting here stay valid.
    while (!pending.empty()) {
        auto* item = pending.back();
        pending.pop_back();
        RefreshItem(item, haveKeep ? &keepParent : nullptr, keepName);
        if (item->isExpanded()) {
            for (int i = item->childCount() - 1; i >= 0; --i) {
                pending.push_back(item->ChildItem(i));
            }
        }
    }
}

// Searches depth first below parent. An equal path returns at once; the first item that is merely
// the same folder is left in sameFolder as a fallback while the search goes on. With canonical set
// the children's paths are resolved before comparing, so target must be a resolved path too.
ShellTreeItem* CShellTreeCtrl::SearchChildren(ShellTreeItem* parent, const std::string& target,
                                              const Identity& id, bool canonical,
                                              ShellTreeItem*& sameFolder) {
    std::vector<std::pair<std::size_t, ShellTreeItem*>> ways;
    for (int i = 0; i < parent->childCount(); ++i) {
        auto* child = parent->ChildItem(i);
        const std::string path = canonical ? CanonicalPath(child->path_) : child->path_;
        if (path == target) {
            return child;
        }
        if (!sameFolder && child->device_ == id.device && child->inode_ == id.inode) {
            sameFolder = child;
        }
        if (!child->loop_ && IsPathPrefix(path, target)) {
            ways.emplace_back(path.size(), child);
        }
    }
    // The nearest way first: the pictures folder itself rather than the home folder around it.
    std::stable_sort(ways.begin(), ways.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // For "/home/u/Pictures/x" the ways may be "/home/u/Pictures" (16 characters), "/home/u" (7)
    // and "/" (1), tried in that order. A way that leads nowhere is closed again unless it was
    // open before.
    for (const auto& way : ways) {
        auto* child = way.second;
        const bool wasExpanded = child->isExpanded();
        ExpandItem(child);
        if (auto* found = SearchChildren(child, target, id, canonical, sameFolder)) {
            return found;
        }
        if (!wasExpanded) {
            child->setExpanded(false);
        }
    }
    return nullptr;
}

bool CShellTreeCtrl::SelectPath(const std::string& path) {
    auto* root = RootItem();
    const std::string target = CleanPath(path);
    struct stat st;
    // A relative path comes out of CleanPath empty and fails here, as does a missing folder or a
    // tree without a root; the selection is then unchanged.
    if (!root || !StatFolder(target, st)) {
        return false;
    }
    // The item listed under the path as spelt wins; else the first item found on the way that is the
    // same folder (reached through a link, say).
    const Identity id{st.st_dev, st.st_ino};
    ShellTreeItem* sameFolder = nullptr;
    ShellTreeItem* found = nullptr;
    if (root->path_ == target || (root->device_ == id.device && root->inode_ == id.inode)) {
        found = root;
    } else {
        // The hidden folders on the way are listed from now on; folders already read that hold one
        // are read again to show it.
        const std::string resolved = CanonicalPath(target);
        std::vector<Identity> parents = ShowHiddenOnPath(target);
        for (const Identity& p : ShowHiddenOnPath(resolved)) {
            parents.push_back(p);
        }
        std::vector<ShellTreeItem*> stale;
        for (QTreeWidgetItemIterator it(this); !parents.empty() && *it; ++it) {
            auto* item = static_cast<ShellTreeItem*>(*it);
            const bool holds = std::any_of(parents.begin(), parents.end(), [&](const Identity& p) {
                return item->device_ == p.device && item->inode_ == p.inode;
            });
            // An item not read yet needs no second reading: it takes in the newly noted names when
            // it is first opened.
            if (holds && item->expandedOnce_) {
                stale.push_back(item);
            }
        }
        // Deepest first: reading a folder again may drop items below it, never those above.
        for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
            RefreshItem(*it, nullptr, {});
        }
        ExpandItem(root);
        found = SearchChildren(root, target, id, false, sameFolder);
        // Through links the path may lead where the tree's own paths do not: try again on the resolved
        // paths.
        if (!found && !sameFolder && !resolved.empty()) {
            found = SearchChildren(root, resolved, id, true, sameFolder);
        }
        if (!found) {
            found = sameFolder;
        }
    }
    if (!found) {
        return false;
    }
    // The search may have closed the way to sameFolder again, so the parents are opened here in
    // either case.
    for (auto* up = found->ParentItem(); up; up = up->ParentItem()) {
        up->setExpanded(true);
    }
    setCurrentItem(found);
    scrollTo(indexFromItem(found), QAbstractItemView::PositionAtTop);
    return true;
}

void CShellTreeCtrl::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QTreeWidget::scrollTo(index, hint);
    if (!index.isValid()) {
        return;
    }
    // The column follows its rows only later, when the view lays itself out; the scroll range must
    // hold the rows just expanded now.
    header()->resizeSections(QHeaderView::ResizeToContents);
    updateGeometries();
    // Sideways too: the item's icon and name come into view, with its expand button when there is
    // room; a name wider than the pane shows from its start.
    QScrollBar* bar = horizontalScrollBar();
    // visualRect counts from the viewport's edge; adding the scroll value gives a position within
    // the whole row, which can be compared with values of the bar.
    const int cellLeft = visualRect(index).left() + bar->value();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int right = cellLeft + itemDelegateForIndex(index)->sizeHint(option, index).width();
    const int left = cellLeft - indentation();
    const int width = viewport()->width();
    int value = bar->value();
    if (right - left <= width) {
        // Scrolls as little as possible. With width 200, left 150 and right 300, a value of 0 goes
        // to 100 while 120 stays. The bounds cannot cross, because this branch has right - width
        // <= left.
        value = std::clamp(value, right - width, left);
    } else if (right - cellLeft <= width) {
        value = right - width;
    } else {
        value = cellLeft;
    }
    bar->setValue(value);
}

ShellTreeItem* CShellTreeCtrl::RootItem() const {
    return static_cast<ShellTreeItem*>(topLevelItem(0));
}

ShellTreeItem* CShellTreeCtrl::SelectedItem() const {
    return static_cast<ShellTreeItem*>(currentItem());
}

std::string CShellTreeCtrl::SelectedPath() const {
    const auto* item = SelectedItem();
    return item && item->IsFileSystem() ? item->Path() : std::string();
}

// Looks at direct children only and compares paths as text, so another spelling of the same folder
// is not found. A null parent gives null.
ShellTreeItem* CShellTreeCtrl::FindChild(ShellTreeItem* parent, const std::string& path) const {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->ChildItem(i)->Path() == path) {
            return parent->ChildItem(i);
        }
    }
    return nullptr;
}

ShellTreeItem* CShellTreeCtrl::LastRightClickedItem() const {
    // The persistent index turns invalid when its item is deleted, so after a refresh this gives
    // null rather than a dangling pointer.
    return lastRightClicked_.isValid() ? static_cast<ShellTreeItem*>(itemFromIndex(lastRightClicked_))
                                       : nullptr;
}

void CShellTreeCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // Selected before the owner's context menu opens; the tree does nothing else with the button.
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Recorded even when rightClickSelects_ is off, so the owner can still ask which item was hit.
    // A press on empty space clears it.
    lastRightClicked_ = item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
    if (rightClickSelects_ && item) {
        setCurrentItem(item);
    }
    event->accept();
}

void CShellTreeCtrl::SetLabelEditing(bool on) {
    labelEditing_ = on;
    setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

// Starts an edit from code. AllEditTriggers is what edit() takes as opening right now, so the
// owner is still asked and may refuse.
bool CShellTreeCtrl::EditLabel(ShellTreeItem* item) {
    if (!item || !labelEditing_) {
        return false;
    }
    setCurrentItem(item);
    return edit(indexFromItem(item), QAbstractItemView::AllEditTriggers, nullptr);
}

bool CShellTreeCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // A click on the selected item only arms a timer here; the owner is asked when the editor opens.
    const bool opens = trigger == QAbstractItemView::AllEditTriggers ||
                       (trigger != QAbstractItemView::SelectedClicked && (editTriggers() & trigger));
    if (opens) {
        auto* item = static_cast<ShellTreeItem*>(itemFromIndex(index));
        if (!labelEditing_ || !item || !(item->flags() & Qt::ItemIsEditable)) {
            return false;
        }
        // allow stays true when nothing is connected to BeginLabelEdit. A connected slot must run
        // directly, since the answer is read as soon as emit returns.
        bool allow = true;
        emit BeginLabelEdit(item, &allow);
        if (!allow) {
            return false;
        }
    }
    return QTreeWidget::edit(index, trigger, event);
}

// The index is invalid when the item went away while the call was queued. An empty name is dropped
// without a message.
void CShellTreeCtrl::OnEditCommitted(const QPersistentModelIndex& index, const QString& text) {
    auto* item = index.isValid() ? static_cast<ShellTreeItem*>(itemFromIndex(index)) : nullptr;
    if (!item || text.isEmpty()) {
        return;
    }
    // A NUL would end the path early in C calls, so it is refused along with the other invalid
    // characters.
    if (text.contains(QChar(0)) || kv::ContainsInvalidFileNameChar(text.toStdString())) {
        kv::ShowHelperMessage(kv::kStrInvalidFileNameChars, {});
        return;
    }
    // The item still shows its old name at this point, because the delegate did not write to the
    // model; it changes when the owner has renamed the folder and refreshed the tree.
    emit EndLabelEdit(item, text);
}
