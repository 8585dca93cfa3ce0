#pragma once
// The folder chooser on the folder tree, with a new-folder button and in-place renaming. The
// browser picks the destination of a copy or move with it. Also the folder steps that the
// save-to-folder dialog shares: a new folder and a rename, each with its messages.

#include <QString>

#include <string>

#include "ui/dialog_ex.h"

class CButtonEx;
class CShellTreeCtrl;
class QPushButton;
class ShellTreeItem;

enum FolderDialogControlId : int { kIdFolderTree = 2105, kIdNewFolder = 2195 };

// Makes a folder named "新しいフォルダ" in `folder` ("新しいフォルダ(1)", (2), ... when taken), refreshes the
// tree keeping it, opens the selected item and selects the new folder among its children. On
// failure the system's text for the error is shown. Returns the new folder's path, or empty.
std::string CreateNewFolderInTree(CShellTreeCtrl& tree, const std::string& folder);

// Gives the folder at `oldPath` the name `name`, less trailing dots. Returns the new path, or empty
// when nothing was renamed: the name is the same or empty, or after message 6139 (something has
// that name already) or 6016 (the rename failed). An existing file or folder is never replaced.
std::string RenameFolder(const std::string& oldPath, const QString& name);

class CFolderSelectDlog : public CDialogEx {
    Q_OBJECT
public:
    // `result` follows the selection while the dialog is open: after Cancel it may have changed.
    CFolderSelectDlog(QWidget* parent, QString* result, const QString& caption);

    CShellTreeCtrl* Tree() const { return tree_; }
    CButtonEx* OkButton() const { return ok_; }
    QPushButton* NewFolderButton() const { return newFolder_; }

protected:
    bool OnInitDialog() override;

private:
    void UpdateSelection(ShellTreeItem* item);
    void OnSelectionChanged();
    void OnEndLabelEdit(ShellTreeItem* item, const QString& text);
    void OnNewFolder();

    QPushButton* newFolder_;
    QString* result_;
    CShellTreeCtrl* tree_;
    QString caption_;
    bool fileSystem_ = false;
    CButtonEx* cancel_;
    CButtonEx* ok_;
};
