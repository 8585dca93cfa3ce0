/*
 * Lets the user pick a folder in a tree and writes the choice into the caller's string as the
 * selection moves, so the dialog's own OK and Cancel handling has nothing to copy. The flag
 * fileSystem_ records whether the selected item has a usable path, and both the OK and the
 * new-folder button follow it. Creating and renaming change the disk first and the tree
 * afterwards; an empty path coming back means nothing was created or renamed.
 */
#include "dialogs/folder_select_dlog.h"

#include <QPushButton>
#include <QStyle>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/error_texts.h"
#include "base/file_operation.h"
#include "base/path_helpers.h"
#include "dialogs/shell_tree_ctrl.h"
#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "resources/string_table.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"

namespace {

// Something, even a dangling link, has the name.
bool PathExists(const std::string& path) {
    struct stat st;
    // Any failure of lstat, not just a missing name, reads as free; the mkdir or rename that
    // follows then meets the real error.
    return ::lstat(path.c_str(), &st) == 0;
}

void ShowSystemError(int error) {
    ShowMessageText(QString::fromStdString(kv::SystemErrorText(error)), fw::MB_OK | fw::MB_ICONEXCLAMATION);
}

}  // namespace

std::string CreateNewFolderInTree(CShellTreeCtrl& tree, const std::string& folder) {
    const std::string name = LoadResString(kMsgNewFolderName);
    std::string candidate = kv::JoinPath(folder, name);
    const std::string base = candidate;
    // The suffix goes on the untouched base: with the plain name and "(1)" taken, the next try
    // ends in "(2)", not in "(1)(2)".
    for (int n = 1; PathExists(candidate); ++n) {
        candidate = base + "(" + std::to_string(n) + ")";
    }
    // If something takes the name after the loop looked, mkdir fails with EEXIST instead of
    // reusing it. The process's umask narrows the 0777.
    if (::mkdir(candidate.c_str(), 0777) != 0) {
        ShowSystemError(errno);
        return {};
    }
    tree.RefreshAll(candidate);
    // With nothing selected, or no such child under the selected item, the folder still exists and
    // its path is still returned.
    if (ShellTreeItem* selected = tree.SelectedItem()) {
        selected->setExpanded(true);
        if (ShellTreeItem* created = tree.FindChild(selected, candidate)) {
            // In CFolderSelectDlog this fires currentItemChanged, so the caller's string takes the
            // new path although OnNewFolder ignores the return value.
            tree.setCurrentItem(created);
        }
    }
    return candidate;
}

std::string RenameFolder(const std::string& oldPath, const QString& name) {
    QString trimmed = name;
    // Only dots at the end go: "a.b.." becomes "a.b".
    while (trimmed.endsWith(QLatin1Char('.'))) {
        trimmed.chop(1);
    }
    // Dots only: no name is left to give.
    if (trimmed.isEmpty()) {
        return {};
    }
    std::string folder;
    kv::GetFolderPart(oldPath, folder);
    const std::string newPath = kv::JoinPath(folder, trimmed.toStdString());
    // Compared after trimming, so "work" retyped as "work." also ends here, without a message.
    if (newPath == oldPath) {
        return {};
    }
    // A folder on a volume that ignores letter case finds itself under a case-only new name.
    if (PathExists(newPath) && !kv::IsRespellingOf(oldPath, newPath)) {
        ShowMessageId(kMsgFolderExists, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return {};
    }
    // The check above can be out of date by now, so EEXIST from the rename itself gets the same
    // message as a clash found earlier.
    const int error = kv::RenameNoReplace(oldPath, newPath);
    if (error != 0) {
        ShowMessageId(error == EEXIST ? kMsgFolderExists : kMsgFolderRenameFailed,
                      fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return {};
    }
    return newPath;
}

CFolderSelectDlog::CFolderSelectDlog(QWidget* parent, QString* result, const QString& caption)
    : CDialogEx(3010, parent), result_(result), caption_(caption) {
    setWindowTitle(QStringLiteral("フォルダ選択"));
    SetClientSizeDu(QSize(159, 169));
    newFolder_ = new QPushButton(QStringLiteral("F"), this);
    PlaceControl(newFolder_, QRect(3, 152, 19, 16), kIdNewFolder);
    tree_ = new CShellTreeCtrl(this);
    PlaceControl(tree_, QRect(3, 6, 154, 142), kIdFolderTree);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(107, 153, 50, 14), fw::IDCANCEL);
    ok_ = new CButtonEx(this);
    ok_->setText(QStringLiteral("選択"));
    ok_->setDefault(true);
    PlaceControl(ok_, QRect(53, 153, 50, 14), fw::IDOK);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(newFolder_, &QPushButton::clicked, this, &CFolderSelectDlog::OnNewFolder);
}

bool CFolderSelectDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    fileSystem_ = false;
    tree_->Populate(0);
    tree_->SetLabelEditing(true);
    // Connected after Populate, so filling the tree does not run this handler; the direct call at
    // the end sets the path and buttons once.
    connect(tree_, &QTreeWidget::currentItemChanged, this, &CFolderSelectDlog::OnSelectionChanged);
    connect(tree_, &CShellTreeCtrl::BeginLabelEdit, this,
            [this](ShellTreeItem* item, bool*) { UpdateSelection(item); });
    connect(tree_, &CShellTreeCtrl::EndLabelEdit, this, &CFolderSelectDlog::OnEndLabelEdit);
    newFolder_->setText(QString());
    newFolder_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    setWindowTitle(caption_);
    OnSelectionChanged();
    return true;
}

void CFolderSelectDlog::UpdateSelection(ShellTreeItem* item) {
    // A null item or one without a path clears the caller's string, so no earlier choice lingers
    // there.
    fileSystem_ = item && item->IsFileSystem();
    if (result_) {
        *result_ = fileSystem_ ? QString::fromStdString(item->Path()) : QString();
    }
}

void CFolderSelectDlog::OnSelectionChanged() {
    UpdateSelection(tree_->SelectedItem());
    ok_->setEnabled(fileSystem_);
    newFolder_->setEnabled(fileSystem_);
}

void CFolderSelectDlog::OnEndLabelEdit(ShellTreeItem* item, const QString& text) {
    if (!item || !item->IsFileSystem()) {
        return;
    }
    const std::string newPath = RenameFolder(item->Path(), text);
    if (newPath.empty()) {
        return;
    }
    if (result_) {
        *result_ = QString::fromStdString(newPath);
    }
    tree_->RefreshAll(newPath);
    tree_->SelectPath(newPath);
    // The other folder views show the old name until they hear of it.
    if (fw::Application* app = fw::Application::Instance()) {
        if (fw::FrameWindow* main = app->MainWindow()) {
            kv::SendCommand(main, ID_DIRECTORYRENAMED);
        }
    }
}

void CFolderSelectDlog::OnNewFolder() {
    // The caller's string doubles as the parent folder for the new one, so without it there is
    // nowhere to create anything.
    if (!fileSystem_ || !result_) {
        return;
    }
    CreateNewFolderInTree(*tree_, result_->toStdString());
}
