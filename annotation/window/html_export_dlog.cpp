/*
 * Exports an annotation document as a web page into a folder the user picks, with a progress
 * dialog in front of the worker. ExportDocumentAsHtml settles the base name, writes it into the
 * body's title, asks for the folder and builds the dialog. CheckTargets has to succeed before
 * DoModal. ExportThread then runs the export, passing progress and cancellation through hooks, and
 * leaves its outcome in result_, which the caller reads once DoModal has returned.
 */
#include "annotation/window/html_export_dlog.h"

#include <atomic>
#include <filesystem>

#include "base/file_helpers.h"
#include "base/path_helpers.h"
#include "dialogs/file_save_dlog.h"
#include "dialogs/save_to_folder_dlog.h"
#include "resources/string_table.h"
#include "ui/message_box.h"

namespace {

constexpr int kStrOverwriteQuestion = 6091;
constexpr int kStrWriteFailed = 6131;
constexpr int kStrInvalidFileName = 6001;
// The user's setting that keeps the folder the contents were last saved into.
constexpr char kContentsFolderSetting[] = "AnoContentsFolder";

// Atomic because a test sets it from outside while the worker compares it in contentDone.
std::atomic<int> g_cancelAfter{-1};

}  // namespace

CHtmlExportDlog::CHtmlExportDlog(QWidget* parent, kv::PhotoDocBody& body, const std::string& folder)
    : CProgressDlog(3052, &CHtmlExportDlog::ExportThread, parent), export_(body, folder) {}

void CHtmlExportDlog::SetCancelAfterForTest(int index) {
    g_cancelAfter = index;
}

bool CHtmlExportDlog::CheckTargets() {
    bool anyExists = false;
    for (const std::string& path : export_.TargetPaths()) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link at a target path also counts as
        // existing and leads to the overwrite question.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            continue;
        anyExists = true;
        if (kv::WarnIfReadOnly(path))
            return false;
    }
    if (!anyExists)
        return true;
    return ShowMessageId(kStrOverwriteQuestion, fw::MB_OKCANCEL | fw::MB_ICONQUESTION) == fw::IDOK;
}

unsigned CHtmlExportDlog::ExportThread(void* dialog) {
    auto* self = static_cast<CHtmlExportDlog*>(dialog);
    kv::HtmlExport::Hooks hooks;
    hooks.progressRange = [self](int lower, int upper) { self->SetProgressRange(lower, upper); };
    hooks.progressPos = [self](int position) { self->SetProgressPos(position); };
    hooks.cancelled = [self] { return self->IsCancelled(); };
    hooks.contentDone = [self](int index) {
        if (index == g_cancelAfter.load())
            self->SetCancel();
    };
    // result_ is filled before SetFinished, so Result() holds the final outcome when the dialog
    // ends.
    self->result_ = self->export_.Run(hooks);
    if (self->result_.failure != kv::HtmlExport::Failure::None) {
        ShowMessageText(QString::fromStdString(self->result_.failedName) + QLatin1Char('\n') +
                            QString::fromStdString(LoadResString(kStrWriteFailed)),
                        fw::MB_OK | fw::MB_ICONEXCLAMATION);
    }
    self->SetFinished();
    return 0;
}

void ExportDocumentAsHtml(QWidget* parent, kv::PhotoDocBody& body, const std::string& documentPath,
                          const QString& titleText) {
    std::string base;
    if (!documentPath.empty()) {
        kv::GetFileTitlePart(documentPath, base, false);
    } else {
        // An unsaved document takes its base from typed text, which may hold a slash or be a
        // directory name: "a/b", "." and ".." are refused, while "a.b" passes.
        base = titleText.toStdString();
        // Any Linux file name will do: the page encodes what a link could misread.
        if (base.find('/') != std::string::npos || base == "." || base == "..") {
            ShowMessageId(kStrInvalidFileName, fw::MB_OK | fw::MB_ICONEXCLAMATION);
            return;
        }
    }
    // Set before the export dialog is built, because the file names derive from this title.
    body.title = base;
    int quality = 95;
    QString folder = SaveDialogFolder(QString::fromStdString(documentPath), kContentsFolderSetting);
    CSaveToFolderDlog folderDialog(QStringList{QStringLiteral("JPEG")}, 0, &quality, 24, &folder, false,
                                   false, parent);
    if (folderDialog.DoModal() != fw::IDOK || folder.isEmpty())
        return;
    CHtmlExportDlog exportDialog(parent, body, folder.toStdString());
    if (!exportDialog.CheckTargets())
        return;
    exportDialog.DoModal();
    const kv::HtmlExport::Result& result = exportDialog.Result();
    // A failed or cancelled export leaves the remembered folder as it was.
    if (result.failure == kv::HtmlExport::Failure::None && !result.cancelled)
        RememberSaveDialogFolder(kContentsFolderSetting, folder);
}
