#pragma once
// The folder scan's modal progress dialog (template 3013): its worker runs ScanFolderInto into a
// list the caller owns and installs afterwards.

#include <string>

#include "ui/progress_dlog.h"

class CFileList;

class CFolderScanProgressDlog : public CProgressDlog {
    Q_OBJECT
public:
    CFolderScanProgressDlog(QWidget* parent, std::string folder, int sortKey, bool descending,
                            CFileList& list);

    // Test seam: runs on the worker after every step of the scan (with the bar's position).
    static void SetStepHook(void (*hook)(CFolderScanProgressDlog& dlog, int position));

protected:
    // The scan holds the other windows' input itself: a click or key there meets this dialog
    // visibly rather than being dropped unseen.
    int RunDialog() override;

private:
    static unsigned WorkerProc(void* dialog);

    std::string folder_;
    int sortKey_;
    bool descending_;
    CFileList& list_;
};
