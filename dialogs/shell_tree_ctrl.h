#pragma once

// The folder tree of the folder dialogs and the browser: the desktop at the root, below it the home
// folder, the other user folders, the file-system root, the mounted volumes and the desktop's own
// folders. A folder's children are read from the disk when it is first expanded and again only by
// RefreshAll.
//
// What a level shows: the sub-folders of the folder, that is its entries that are folders themselves or
// symbolic links to folders, less hidden ones (names starting with a dot) and the user's trash. So a
// level equals `find DIR -mindepth 1 -maxdepth 1 ( -type d -o -xtype d )` less the names starting
// with a dot; dangling links and links to files are not shown. The one exception: a hidden folder on
// the way to a folder asked for with SelectPath is listed from then on, so that folder can be shown. A link
// to a folder is shown under its own name and path and opens the folder it points to, except when that folder
// is the item's own folder or one of its ancestors in the tree (same device and inode): then the link is
// shown as a leaf that never expands, so a link can not lead the tree round in a loop.

#include <QTreeWidget>

#include <QIcon>

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Where an item stands in the tree: the root, one of the places listed under it, or a plain folder.
enum class ShellPlace { Desktop, Home, UserFolder, FileSystemRoot, Volume, Folder };

class QStorageInfo;

// Volumes a user mounts (camera cards, sticks, disks: under /media, /run/media or /mnt) rather
// than the system's own file systems.
bool IsUserVolume(const QStorageInfo& volume);
// What stands for the list of drives: the root "/" and then the mounted user volumes.
std::vector<std::string> ListDriveRoots();

// One folder of the tree, owned by the tree and deleted with its item.
class ShellTreeItem : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 114;

    ShellPlace Place() const { return place_; }
    bool IsRoot() const { return place_ == ShellPlace::Desktop; }
    // The folder's path as it was listed (through any symbolic link on the way, never resolved).
    const std::string& Path() const { return path_; }
    // The key under which the parent lists the item: the entry name, or the path for a place.
    const std::string& Name() const { return name_; }
    // The parent item's path; empty for the root.
    std::string ParentPath() const;
    // Whether the path is a folder on disk now (the desktop root always counts as one).
    bool IsFileSystem() const;
    // A link back to the item's own folder or one of its ancestors: shown, never expanded.
    bool IsLoop() const { return loop_; }
    ShellTreeItem* ParentItem() const;
    ShellTreeItem* ChildItem(int index) const;

    bool operator<(const QTreeWidgetItem& other) const override;

private:
    friend class CShellTreeCtrl;
    ShellTreeItem() : QTreeWidgetItem(kType) {}

    ShellPlace place_ = ShellPlace::Folder;
    std::string path_;
    std::string name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // Order among the places under the root; plain folders come after them.
    int rank_ = 0;
    bool loop_ = false;
    bool expandedOnce_ = false;
};

class CShellTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CShellTreeCtrl(QWidget* parent = nullptr);
    ~CShellTreeCtrl() override;

    // Fills the tree anew with the root (0: the desktop, the only root there is) and its places, and
    // expands the root. False when there is no such root.
    bool Populate(int rootFolder = 0);
    // Expands the tree down to the folder at `path` and selects it, scrolled to the top. The item listed
    // under the path as spelt ("//", "." and ".." aside) is preferred; else the folder is found by
    // identity (device and inode), so any path that leads to it will do, through links too. Hidden
    // folders on the path (as spelt or resolved) are listed from now on, and only those. False,
    // selecting nothing, when there is no such folder or the tree can not show it.
    bool SelectPath(const std::string& path);
    // Brings the children of every shown folder up to date with the disk. `keepPath` names a folder just
    // created or renamed: its parent is read again, a bounded number of times, until the folder shows.
    void RefreshAll(const std::string& keepPath = {});

    ShellTreeItem* RootItem() const;
    // The selected item, or null.
    ShellTreeItem* SelectedItem() const;
    // The selected folder's path; empty when nothing is selected or it is not a folder on disk.
    std::string SelectedPath() const;
    // The child of `parent` whose path is exactly `path`, or null.
    ShellTreeItem* FindChild(ShellTreeItem* parent, const std::string& path) const;
    // Whether the item shows an expand button.
    static bool HasExpandButton(const QTreeWidgetItem* item);

    // The item under the last right-button press (null when there was none or it has gone).
    ShellTreeItem* LastRightClickedItem() const;
    void SetRightClickSelects(bool on) { rightClickSelects_ = on; }
    void SetHideRecycleBin(bool on) { hideRecycleBin_ = on; }

    // In-place renaming of plain folders (the places below the root and the root keep their names),
    // started by F2 or by a click on the selected item. Off until an owner turns it on.
    void SetLabelEditing(bool on);
    bool LabelEditing() const { return labelEditing_; }
    // Opens the name editor on the item, as the user would; false when it may not be renamed.
    bool EditLabel(ShellTreeItem* item);

    // Scrolls the item into view down and sideways. The tree widget's own scrollToItem would go
    // round this and scroll back to the left edge, so it is replaced too.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void scrollToItem(const QTreeWidgetItem* item, ScrollHint hint = EnsureVisible) {
        scrollTo(indexFromItem(item), hint);
    }

signals:
    // A name edit is about to begin; clear `*allow` to refuse it.
    void BeginLabelEdit(ShellTreeItem* item, bool* allow);
    // The user confirmed a name, sent once the editor has closed. An empty name (nothing to do) and a
    // name holding one of \ / : , * ? " < > | or NUL (refused here with message 6001) do not arrive.
    // The label keeps the old name: the owner renames the folder and refreshes the tree with the new
    // path (RefreshAll), which replaces the item by one under the new name.
    void EndLabelEdit(ShellTreeItem* item, const QString& text);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Entry;
    struct Listing;
    struct Identity {
        dev_t device;
        ino_t inode;
    };
    // A hidden folder the tree lists: its name in the folder that holds it.
    struct ShownHidden {
        Identity parent;
        std::string name;
    };

    ShellTreeItem* InsertItem(ShellTreeItem* parent, const Entry& entry);
    bool ReadFolder(const std::string& folder, const std::vector<Identity>& ancestors,
                    std::vector<Entry>& out) const;
    bool HasSubfolders(const std::string& folder) const;
    bool IsTrash(const struct stat& st) const;
    bool IsShownHidden(int folderFd, const char* name) const;
    std::vector<Identity> ShowHiddenOnPath(const std::string& path);
    void ListPlaces(std::vector<Entry>& out) const;
    Listing Enumerate(ShellTreeItem* item) const;
    void ExpandItem(ShellTreeItem* item);
    void FillChildren(ShellTreeItem* item);
    void RefreshItem(ShellTreeItem* item, const Identity* keepParent, const std::string& keepName);
    void ApplyListing(ShellTreeItem* item, Listing& listing);
    void RemoveChildren(ShellTreeItem* item, const std::vector<ShellTreeItem*>& children);
    void EmptyItem(ShellTreeItem* item);
    static void SetExpandButton(ShellTreeItem* item, bool on);
    ShellTreeItem* SearchChildren(ShellTreeItem* parent, const std::string& target, const Identity& id,
                                  bool canonical, ShellTreeItem*& sameFolder);
    QIcon PlaceIcon(const Entry& entry) const;
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnItemCollapsed(QTreeWidgetItem* item);
    void OnEditCommitted(const QPersistentModelIndex& index, const QString& text);

    friend class ShellTreeDelegate;

    bool hideRecycleBin_ = true;
    bool rightClickSelects_ = true;
    bool labelEditing_ = false;
    QPersistentModelIndex lastRightClicked_;
    // The user's trash folder, never shown.
    Identity trash_{0, 0};
    bool haveTrash_ = false;
    // Hidden folders on the paths SelectPath was asked for since the tree was filled.
    std::vector<ShownHidden> shownHidden_;
    QIcon folderIcon_;
};
