#pragma once
// The folder tree pane, upper left in the browser: the shell folder tree, the folder the browser
// shows, renaming, creating and deleting folders, the tree's context menu, dragging a folder away
// and dropping the browser's files onto a folder (their companion sound and thumbnail files going
// along).

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "browser/browser_panes.h"
#include "dialogs/shell_tree_ctrl.h"
#include "platform/commands.h"

class CFileDataSource;
class CTreePane;
class QMimeData;

// The pane's tree: the shell tree with the pane's drag and drop and context menu.
class CTreePaneTree : public CShellTreeCtrl {
    Q_OBJECT
public:
    CTreePaneTree(CTreePane& pane, QWidget* parent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CTreePane& pane_;
    // The folder under a left press, until the button comes up or the pointer moves far enough
    // to drag it; a folder other than the selected one is selected on release.
    QPersistentModelIndex pressed_;
    QPoint pressedAt_;
    bool selectOnRelease_ = false;
};

class CTreePane : public QWidget, public BrowserTreePane {
    Q_OBJECT
public:
    static constexpr int kTreeId = 2312;
    static constexpr int kTimerMs = 300;
    static constexpr int kHoverMs = 600;
    static constexpr int kScrollBand = 10;

    explicit CTreePane(QWidget* parent = nullptr);
    ~CTreePane() override;

    // Where the pane's commands go (32789, 32790, 32794, 32797 and the context menu's); without
    // one, the application's main window.
    using CommandSink = std::function<void(int id)>;
    void SetCommandSink(CommandSink sink) { sink_ = std::move(sink); }
    // Where the context menu asks for its commands' states as it opens (the main window's rules);
    // without one every item is enabled.
    using CommandUpdate = std::function<void(kv::CommandState& state)>;
    void SetCommandUpdate(CommandUpdate update) { update_ = std::move(update); }
    // Runs a folder drag instead of the system's drag loop (tests); returns the drop effect.
    using DragStarter = std::function<int(CFileDataSource* data, int effects)>;
    void SetDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }

    // The clipboard format whose file lists the pane accepts and hands out.
    void SetDropFormat(unsigned format);
    unsigned DropFormat() const { return format_; }

    // Selects the folder in the tree; the selection change reports it.
    bool SelectFolder(const QString& path) override;
    QWidget* Widget() override { return this; }
    QString GetCurrentFolder() const override { return currentFolder_; }
    QString GetSelectedPath() const override { return selectedPath_; }
    bool IsFileSystemFolder() const override { return fileSystem_; }
    QLineEdit* GetEditControl() const override;
    void Refresh() override { Refresh(QString()); }
    void HoldFolderChanges(bool hold) override { held_ = hold; }
    // Re-reads the tree keeping `path` (else the selection) selected.
    void Refresh(const QString& path);
    // The context item's path (used once), else the selected item's; empty without one.
    QString GetContextFolder() override;
    // Opens the name editor on the context item (used once) or the selected item.
    QLineEdit* EditLabel() override;
    // A new folder in the context item (used once) or the selected folder; its path, or empty.
    std::string CreateFolder() override;
    // Deletes the context item's (used once) or the selected folder for good, after asking.
    bool DeleteFolder() override;
    // Copies (effect 1) or moves the data's files with their companions into the target item's
    // folder (null: the context item, used once, or the selected item). True when the operation
    // ran and succeeded; `files` and `targetPath` tell what was transferred where.
    bool TransferFiles(ShellTreeItem* target, const QMimeData* data, int effect,
                       std::vector<std::string>* files = nullptr, std::string* targetPath = nullptr);
    bool PasteFiles(const QMimeData* data, int effect, std::string* targetPath) override {
        return TransferFiles(nullptr, data, effect, nullptr, targetPath);
    }
    // Adds the companions of the listed files: "<title>.WAV" for all but sounds, "<title>.THM" for
    // TIFF and camera raw files (any letter case).
    static void AddCompanionFiles(std::vector<std::string>& files);

    // The folder change: the selected path, the current folder (empty for a too long one, after
    // message 6214) and command 32789.
    void OnFolderSelected(const QString& path);
    // The label edit ended with `text`; true when the folder was renamed.
    bool OnEndLabelEdit(ShellTreeItem* item, const QString& text);
    // The 300 ms tick: follows a selection the tree changed by itself (not while changes are held).
    void OnTimer();
    // The hover timer's tick: expands the folder the drag rests on.
    void OnHoverTimer();

    CTreePaneTree* Tree() const { return tree_; }
    QTimer& Timer() { return timer_; }
    QTimer& HoverTimer() { return hoverTimer_; }
    // The item a drop would go to, else null.
    ShellTreeItem* DropHighlight() const;

    // The drop target's steps (the tree's drag events come here).
    int OnDragOver(const QMimeData* data, const QPoint& point, Qt::KeyboardModifiers modifiers);
    void OnDragLeave();
    bool OnDrop(const QMimeData* data, int effect);
    // Drags the pressed folder away as a path list.
    void OnBeginDrag(ShellTreeItem* item);
    void OnContextMenu(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void Send(int id);
    ShellTreeItem* TakeContextItem();
    void SetDropHighlight(ShellTreeItem* item);
    void OnSelectionChanged(QTreeWidgetItem* current);

    CTreePaneTree* tree_ = nullptr;
    QString currentFolder_;
    QString selectedPath_;
    bool fileSystem_ = false;
    bool renaming_ = false;
    bool held_ = false;
    unsigned format_ = 0;
    std::vector<unsigned> formats_;
    QTimer timer_;
    QTimer hoverTimer_;
    QPersistentModelIndex hoverItem_;
    QPersistentModelIndex dropItem_;
    // The item last clicked with the right button, for the next context operation only.
    QPersistentModelIndex contextItem_;
    friend class CTreePaneTree;
    CommandSink sink_;
    DragStarter dragStarter_;
    CommandUpdate update_;
};
