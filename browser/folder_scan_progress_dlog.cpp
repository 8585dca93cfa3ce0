/*
 * Runs the folder scan on a progress dialog's worker and passes its range, position and cancel
 * requests through a small adapter. The list belongs to the caller and must outlive the worker,
 * which fills it by reference.
 */
#include "browser/folder_scan_progress_dlog.h"

#include "browser/folder_scan.h"
#include "ui/dialog_input_hold.h"

namespace {

void (*g_stepHook)(CFolderScanProgressDlog&, int) = nullptr;

class DialogProgress : public CFolderScanProgress {
public:
    explicit DialogProgress(CFolderScanProgressDlog& dlog) : dlog_(dlog) {}
    void SetRange(int upper) override { dlog_.SetProgressRange(0, upper); }
    void SetPos(int position) override {
        dlog_.SetProgressPos(position);
        // Runs on the worker after the bar has moved, so a hook that cancels here is noticed at
        // the scan's next cancel check.
        if (g_stepHook)
            g_stepHook(dlog_, position);
    }
    bool IsCancelled() override { return dlog_.IsCancelled(); }

private:
    CFolderScanProgressDlog& dlog_;
};

}  // namespace

CFolderScanProgressDlog::CFolderScanProgressDlog(QWidget* parent, std::string folder, int sortKey,
                                                 bool descending, CFileList& list)
    : CProgressDlog(3013, &CFolderScanProgressDlog::WorkerProc, parent),
      folder_(std::move(folder)),
      sortKey_(sortKey),
      descending_(descending),
      list_(list) {}

void CFolderScanProgressDlog::SetStepHook(void (*hook)(CFolderScanProgressDlog&, int)) {
    g_stepHook = hook;
}

int CFolderScanProgressDlog::RunDialog() {
    return RunHoldingInput(*this);
}

unsigned CFolderScanProgressDlog::WorkerProc(void* dialog) {
    auto* self = static_cast<CFolderScanProgressDlog*>(static_cast<CProgressDlog*>(dialog));
    DialogProgress progress(*self);
    // The result is not kept: a cancelled scan shows in the dialog's own cancel state, and the
    // list then holds the images kept so far.
    ScanFolderInto(self->list_, self->folder_, self->sortKey_, self->descending_, &progress);
    self->SetFinished();
    return 0;
}
