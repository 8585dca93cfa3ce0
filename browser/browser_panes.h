#pragma once
// What the browser view needs of the folder tree and function panes. The browser window supplies
// the real panes; until then the view runs with whatever implements these (the tests' stand-ins).

#include <QString>

#include <string>
#include <vector>

class QLineEdit;
class QWidget;

class CTreePane {
public:
    virtual ~CTreePane() = default;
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

    // The file operations on the tree's folders. The defaults do nothing, for panes without them.
    // The folder the user right-clicked, else the selected one.
    virtual QString GetContextFolder() const { return GetSelectedPath(); }
    virtual void SelectFolder(const QString& path) { (void)path; }
    virtual void CreateFolder() {}
    // Deletes the context folder through the shell's delete and reselects its parent.
    virtual void DeleteFolder() {}
    virtual void EditLabel() {}
    // Copies or moves the files (with their companions, after the same-name test) into the context
    // folder and reports it to the main window (32794 after a copy, 32797 after a move). Returns
    // that folder, empty when nothing was done.
    virtual QString TransferFiles(const std::vector<std::string>& paths, bool move) {
        (void)paths;
        (void)move;
        return {};
    }
};

class CZelFuncPane {
public:
    virtual ~CZelFuncPane() = default;
    virtual QWidget* Widget() = 0;
    // The annotation button's state follows the view's rule for command 302.
    virtual void EnableButtons(bool annotation) = 0;
};
