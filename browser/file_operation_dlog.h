#pragma once
// The progress window of the browser's file copies, moves and deletions: the operation runs on
// the dialog's worker; its questions and errors come to the user-interface thread as message
// boxes; Cancel stops it at the next file.

#include <string>
#include <vector>

#include "base/file_operation.h"
#include "ui/progress_dlog.h"

class CFileOperationDlog : public CProgressDlog, public kv::FileOperationUi {
    Q_OBJECT
public:
    // `titleId`: 6210 copying, 6211 deleting, 6212 moving. `destination` is the target folder of a
    // copy or move (unused for a deletion).
    CFileOperationDlog(QWidget* parent, kv::FileOpKind kind, int titleId, std::vector<std::string> sources,
                       std::string destination, std::vector<int> companionOf = {});

    const kv::FileOpResult& Result() const { return result_; }
    // The deletion question was answered with yes before the dialog opened.
    void AgreeToDelete() { deleteAgreed_ = true; }

    // Called by the operation on the worker.
    void Begin(kv::FileOpKind kind, int titleId, std::int64_t total) override;
    bool Progress(std::int64_t done, std::int64_t total, const std::string& current) override;
    kv::FileOpAnswer Ask(kv::FileOpQuestion question, const std::vector<std::string>& paths) override;
    void ReportError(const std::string& path, int error) override;

private:
    static unsigned WorkProc(void* dialog);

    kv::FileOpKind kind_;
    int titleId_;
    std::vector<std::string> sources_;
    std::string destination_;
    std::vector<int> companionOf_;
    bool deleteAgreed_ = false;
    kv::FileOpResult result_;
};

namespace kv {
// Runs the operation behind its progress window and returns its result. `companionOf` as for
// ShellFileOperation (AddCompanionFiles gives it).
FileOpResult RunFileOperation(QWidget* parent, FileOpKind kind, int titleId,
                              const std::vector<std::string>& sources, const std::string& destination = {},
                              const std::vector<int>& companionOf = {});
}  // namespace kv
