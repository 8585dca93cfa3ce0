/*
 * Runs a copy, move or deletion on the progress dialog's worker while its questions and errors
 * appear as message boxes on the user-interface thread. RunFileOperation builds the dialog,
 * settles the deletion question before the window opens and then runs it modally. WorkProc hands
 * the dialog itself to the shared operation as its callback interface, so progress, questions and
 * errors come back through the overrides here. The result is stored before the dialog is told that
 * the work is finished, and is read after DoModal has returned.
 */
#include "browser/file_operation_dlog.h"

#include <QFileInfo>

#include <cstring>

#include "base/error_texts.h"
#include "base/res_text.h"
#include "platform/framework/application.h"
#include "resources/string_table.h"
#include "ui/ui_thread.h"

namespace {

// The text behind 6870 is filled through asprintf with one int, while 6871 to 6874 go through Fill
// and carry "%s" markers. A text must keep the kind of marker its caller fills.
constexpr int kStrDeleteItems = 6870;
constexpr int kStrReplaceFile = 6871;
constexpr int kStrMergeFolder = 6872;
constexpr int kStrDeleteReadOnly = 6873;
constexpr int kStrOperationFailed = 6874;

QString Path(const std::string& path) {
    return QString::fromStdString(path);
}

// The string with its "%s" markers filled in turn; what is filled in is never read as a marker.
QString Fill(int id, const QStringList& values) {
    const QString text = kv::ResText(id);
    QString out;
    int from = 0;
    for (const QString& value : values) {
        // For "Replace %s?" and one value the marker is found at 8: out becomes "Replace " plus
        // the value, from becomes 10, and the "?" is added on return.
        const int at = text.indexOf(QStringLiteral("%s"), from);
        // Values beyond the last marker are dropped; markers beyond the last value stay in the
        // text as they are.
        if (at < 0)
            break;
        out += text.mid(from, at - from) + value;
        from = at + 2;
    }
    return out + text.mid(from);
}

QString First(const std::vector<std::string>& paths) {
    return paths.empty() ? QString() : Path(paths[0]);
}

// A question or message of the operation, over the window that started it (the browser), not over
// the progress window, which may stand anywhere.
int ShowOver(QWidget* owner, const QString& text, unsigned type) {
    int answer = fw::IDCANCEL;
    // The lambda writes to this function's locals by reference, so the call has to have finished
    // before answer is returned. Until the box replies, answer stands at Cancel.
    RunOnUiThread([&] {
        fw::MessageBoxRequest request;
        request.owner = owner;
        request.text = text;
        if (fw::Application* app = fw::Application::Instance())
            request.caption = app->AppTitle();
        request.type = type;
        answer = fw::ShowMessageBox(request);
    });
    return answer;
}

QString DeleteQuestion(std::size_t count) {
    return QString::asprintf(LoadResString(kStrDeleteItems).c_str(), int(count));
}

}  // namespace

CFileOperationDlog::CFileOperationDlog(QWidget* parent, kv::FileOpKind kind, int titleId,
                                       std::vector<std::string> sources, std::string destination,
                                       std::vector<int> companionOf)
    : CProgressDlog(0, &CFileOperationDlog::WorkProc, parent),
      kind_(kind),
      titleId_(titleId),
      sources_(std::move(sources)),
      destination_(std::move(destination)),
      companionOf_(std::move(companionOf)) {
    setWindowTitle(kv::ResText(titleId));
}

// Runs on the worker. The operation calls back into the same dialog object through the
// FileOperationUi overrides below.
unsigned CFileOperationDlog::WorkProc(void* dialog) {
    auto* self = static_cast<CFileOperationDlog*>(dialog);
    self->result_ =
        kv::ShellFileOperation(*self, self->kind_, self->titleId_, self->sources_, self->destination_,
                               self->companionOf_);
    // The operation may report a cancellation that did not come from the dialog's Cancel button,
    // so it is carried over to the dialog's own state before the dialog finishes.
    if (self->result_.status == kv::FileOpStatus::Cancelled)
        self->SetCancel();
    self->SetFinished();
    return 0;
}

void CFileOperationDlog::Begin(kv::FileOpKind, int, std::int64_t total) {
    SetProgress64(0, total);
}

bool CFileOperationDlog::Progress(std::int64_t done, std::int64_t total, const std::string& current) {
    SetProgress64(done, total);
    SetStatusText(QFileInfo(Path(current)).fileName());
    // False tells the operation to stop; this is how a press on Cancel reaches it.
    return !IsCancelled();
}

// Called on the worker, which waits in ShowOver for the user. The deletion question uses just the
// number of paths, the others name the first path.
kv::FileOpAnswer CFileOperationDlog::Ask(kv::FileOpQuestion question, const std::vector<std::string>& paths) {
    QString text;
    unsigned type = fw::MB_YESNOCANCEL | fw::MB_ICONQUESTION;
    switch (question) {
        case kv::FileOpQuestion::DeleteItems:
            // RunFileOperation has already put this question before the window opened; without the
            // flag the user would be asked twice.
            if (deleteAgreed_)
                return kv::FileOpAnswer::Yes;
            text = DeleteQuestion(paths.size());
            type = fw::MB_YESNO | fw::MB_ICONQUESTION;
            break;
        case kv::FileOpQuestion::ReplaceFile:
            text = Fill(kStrReplaceFile, {First(paths)});
            break;
        case kv::FileOpQuestion::MergeFolder:
            text = Fill(kStrMergeFolder, {First(paths)});
            break;
        case kv::FileOpQuestion::DeleteReadOnly:
            text = Fill(kStrDeleteReadOnly, {First(paths)});
            break;
    }
    switch (ShowOver(parentWidget(), text, type)) {
        case fw::IDYES:
            return kv::FileOpAnswer::Yes;
        case fw::IDNO:
            // The deletion question has no third button: No there means not at all.
            return question == kv::FileOpQuestion::DeleteItems ? kv::FileOpAnswer::Cancel
                                                               : kv::FileOpAnswer::No;
        // Cancel, or a box that gave no other answer, ends the operation instead of skipping one
        // file.
        default:
            return kv::FileOpAnswer::Cancel;
    }
}

void CFileOperationDlog::ReportError(const std::string& path, int error) {
    const QString text =
        Fill(kStrOperationFailed, {Path(path), QString::fromStdString(kv::SystemErrorText(error))});
    ShowOver(parentWidget(), text, fw::MB_OK | fw::MB_ICONEXCLAMATION);
}

namespace kv {

FileOpResult RunFileOperation(QWidget* parent, FileOpKind kind, int titleId,
                              const std::vector<std::string>& sources, const std::string& destination,
                              const std::vector<int>& companionOf) {
    // Without a parent the message boxes and the dialog go over the main window, if there is an
    // application that has one.
    if (!parent) {
        fw::Application* app = fw::Application::Instance();
        parent = app ? app->MainWindow() : nullptr;
    }
    CFileOperationDlog dlog(parent, kind, titleId, sources, destination, companionOf);
    if (kind == FileOpKind::Delete) {
        // Asked before the progress window opens: an empty progress window stays away.
        if (ShowOver(parent, DeleteQuestion(sources.size()), fw::MB_YESNO | fw::MB_ICONQUESTION) != fw::IDYES)
            return {FileOpStatus::Cancelled, 0, 0};
        dlog.AgreeToDelete();
    }
    dlog.DoModal();
    return dlog.Result();
}

}  // namespace kv
