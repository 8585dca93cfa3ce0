#pragma once
// What the browser view needs of the folder tree and function panes: the browser window supplies
// the real ones (CTreePane, CZelFuncPane), tests and benches stand-ins.

#include <QString>

#include <string>

class QLineEdit;
class QMimeData;
class QWidget;

class BrowserTreePane {
public:
    virtual ~BrowserTreePane() = default;
    virtual QWidget* Widget() = 0;
    // The folder shown in the browser: the tree's current folder.
    virtual QString GetCurrentFolder() const = 0;
    // The path of the tree's selected item (after a rename of a folder).
    virtual QString GetSelectedPath() const = 0;
    // Whether the selected tree item is a folder of the file system.
    virtual bool IsFileSystemFolder() const = 0;
    // The tree's label edit while a folder name is edited, else null.
    virtual QLineEdit* GetEditControl() const = 0;
    // Re-reads the tree's items.
    virtual void Refresh() = 0;
    // While the view loads a folder (a scan serves events), the tree reports no folder change of
    // its own accord, which would start a load inside the load; one found meanwhile is reported
    // after it.
    virtual void HoldFolderChanges(bool /*hold*/) {}

    // The folder operations of the view's commands while the tree has the focus; each works on
    // the item last right-clicked (once) or else the selected one. Stand-ins need not have them.
    // The folder's path for cut and copy; empty without one.
    virtual QString GetContextFolder() { return {}; }
    // Opens the name editor; null when the folder may not be renamed.
    virtual QLineEdit* EditLabel() { return nullptr; }
    // A new folder ("新しいフォルダ", (1), (2) ...), selected; its path, or empty.
    virtual std::string CreateFolder() { return {}; }
    // Deletes the folder for good after asking; true when it is gone.
    virtual bool DeleteFolder() { return false; }
    // Selects the folder; the selection change makes it the shown one.
    virtual bool SelectFolder(const QString& /*path*/) { return false; }
    // Pastes: copies (effect 1) or moves the data's files with their companions into the folder.
    // True when it ran and succeeded; `targetPath` gets the folder once the operation runs.
    virtual bool PasteFiles(const QMimeData* /*data*/, int /*effect*/, std::string* /*targetPath*/) {
        return false;
    }
};

class BrowserFuncPane {
public:
    virtual ~BrowserFuncPane() = default;
    virtual QWidget* Widget() = 0;
    // The annotation button's state follows the view's rule for command 302.
    virtual void EnableButtons(bool annotation) = 0;
};
