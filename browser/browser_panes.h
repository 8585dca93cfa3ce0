#pragma once
// What the browser view needs of the folder tree and function panes: the browser window supplies
// the real ones (CTreePane, CZelFuncPane), tests and benches stand-ins.

#include <QString>

class QLineEdit;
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
};

class BrowserFuncPane {
public:
    virtual ~BrowserFuncPane() = default;
    virtual QWidget* Widget() = 0;
    // The annotation button's state follows the view's rule for command 302.
    virtual void EnableButtons(bool annotation) = 0;
};
