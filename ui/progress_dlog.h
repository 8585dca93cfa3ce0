#pragma once

// The modal progress dialog that runs one work procedure on a worker thread: status text, progress
// bar and Cancel. The work procedure receives the dialog, reads the cancel flag whenever it can stop,
// may set it after reporting a failure itself, and sets the finished flag as its last step; the
// dialog polls that flag every 200 ms and ends at the first tick after it is set. DoModal returns only
// after the worker thread has ended.

#include <cstdint>

#include <QPoint>
#include <QString>
#include <QTimer>

#include "ui/dialog_ex.h"
#include "ui/progress_work.h"

class CButtonEx;
class QLabel;
class QProgressBar;

class CProgressDlog;
// The work procedure; its argument is the dialog, its result is ignored.
using WorkerProc = unsigned (*)(void* dialog);

// Controls of the progress dialogs.
enum ProgressControlId : int { kIdStatusText = 2043, kIdProgressBar = 2228, kIdCancel = 2 };

class CProgressDlog : public CDialogEx {
    Q_OBJECT
public:
    CProgressDlog(int templateId, WorkerProc proc, QWidget* parent = nullptr);
    ~CProgressDlog() override;

    // IDOK when the run ended with the cancel flag clear, IDCANCEL when it was set.
    int DoModal() override;

    // Both callable from the worker thread.
    virtual void SetStatusText(const QString& text);
    virtual void SetStatusTextId(int id);

    // The user's cancel: Cancel, Escape, Enter on Cancel, or the caption's close button.
    virtual void OnCancel();

    // For the work procedure.
    bool IsCancelled() const { return work_.cancel.load() != 0; }
    void SetCancel() { work_.cancel = 1; }
    void SetFinished() { work_.finished = 1; }
    void SetProgressRange(int lower, int upper);
    void SetProgressPos(int position);
    // A 64-bit position out of a 64-bit total, scaled onto the bar.
    void SetProgress64(long long position, long long total);
    // Clamps a position into [0, upper] and scales both down, never cut, when upper is beyond the
    // bar's int range.
    static void FitToBar(int64_t& upper, int64_t& position);

    QLabel* StatusText() const { return status_; }
    QProgressBar* ProgressBar() const { return bar_; }
    CButtonEx* CancelButton() const { return cancel_; }

    // Where the last progress dialog was closed; (-99999, -99999) before the first one.
    static QPoint LastPosition();

protected:
    // Shows the dialog until it ends; by default modally.
    virtual int RunDialog() { return CDialogEx::DoModal(); }
    bool OnInitDialog() override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void done(int result) override;
    void reject() override;

private:
    void OnTimer();

    WorkerProc proc_;
    CProgressWork work_;
    bool started_ = false;
    QTimer timer_;
    QLabel* status_;
    QProgressBar* bar_;
    CButtonEx* cancel_;
};
