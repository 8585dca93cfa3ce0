/*
 * Runs a work procedure on a worker thread while a modal dialog shows its progress. DoModal sets
 * the modal flag and opens the dialog, the first showEvent starts the worker, and the timer polls
 * until the result is nonzero and closes the dialog through done. Cancelling only sets a flag and
 * leaves the window open, so the worker decides when the run ends. The status and progress setters
 * go through RunOnUiThread, because Qt widgets belong to the user-interface thread.
 */
#include "ui/progress_dlog.h"

#include <algorithm>
#include <climits>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include "resources/string_table.h"
#include "ui/owner_draw_button.h"
#include "ui/ui_thread.h"

namespace {

constexpr int kNoPosition = -99999;
// Shared by all progress dialogs of the process, so a new one opens where the last one closed; the
// sentinel means none has closed yet.
QPoint g_lastPosition(kNoPosition, kNoPosition);

constexpr int kStrCancelAccepted = 6177;

// The status text the dialog layouts start with.
QString InitialStatusText(int templateId) {
    switch (templateId) {
        case 912:
            return QStringLiteral("カラーマッチング処理中．．．");
        case 913:
        case 3013:
            return QStringLiteral("画像読み込み中．．．");
        case 3052:
            return QStringLiteral("コンテンツ保存中．．．");
        default:
            return QString();
    }
}

}  // namespace

CProgressDlog::CProgressDlog(int templateId, WorkerProc proc, QWidget* parent)
    : CDialogEx(templateId, parent), proc_(proc) {
    setWindowTitle(QStringLiteral("進行状況"));
    SetClientSizeDu(QSize(195, 57));
    status_ = new QLabel(InitialStatusText(templateId), this);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setWordWrap(true);
    PlaceControl(status_, QRect(7, 7, 181, 19), kIdStatusText);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    PlaceControl(bar_, QRect(7, 28, 181, 9), kIdProgressBar);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(70, 42, 50, 14), kIdCancel);
    connect(cancel_, &QPushButton::clicked, this, &CProgressDlog::OnCancel);
    timer_.setParent(this);  // a child like the controls: tests count its ticks
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &CProgressDlog::OnTimer);
}

CProgressDlog::~CProgressDlog() = default;

QPoint CProgressDlog::LastPosition() {
    return g_lastPosition;
}

bool CProgressDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    timer_.start();
    return true;
}

void CProgressDlog::showEvent(QShowEvent* event) {
    CDialogEx::showEvent(event);
    if (started_) {
        return;  // shown again within the run (restored from minimised): the work runs already
    }
    started_ = true;
    if (g_lastPosition != QPoint(kNoPosition, kNoPosition)) {
        move(g_lastPosition);
    }
    if (proc_) {
        WorkerProc proc = proc_;
        // The worker holds a raw pointer to this dialog, so the dialog must outlive it; DoModal's
        // Join sees to that before it returns.
        work_.Start([proc, this] { proc(this); });
    } else {
        work_.Start(nullptr);
    }
}

int CProgressDlog::DoModal() {
    work_.modal = 1;
    const int result = RunDialog();
    work_.Join();
    return result;
}

void CProgressDlog::OnTimer() {
    if (const int result = work_.PollResult()) {
        done(result);
    }
}

void CProgressDlog::done(int result) {
    // The window goes: remember where it was, and its timer dies with it.
    g_lastPosition = pos();
    timer_.stop();
    CDialogEx::done(result);
}

// Qt brings Escape and the close button here; asking for a cancel instead of closing keeps the
// dialog alive while the worker still uses it.
void CProgressDlog::reject() {
    OnCancel();
}

// The sleep at the end blocks the user-interface thread, so no tick is handled for those 600 ms.
void CProgressDlog::OnCancel() {
    SetStatusTextId(kStrCancelAccepted);
    cancel_->setEnabled(false);
    work_.cancel = 1;
    // Give the work procedure a moment to notice before the next tick.
    QThread::msleep(600);
}

void CProgressDlog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter never presses a default button; on Cancel it cancels.
        if (focusWidget() == cancel_) {
            OnCancel();
        }
        event->accept();
        return;
    }
    CDialogEx::keyPressEvent(event);
}

void CProgressDlog::SetStatusText(const QString& text) {
    // The text is captured by reference, which relies on the lambda finishing before this call
    // returns.
    RunOnUiThread([this, &text] {
        if (status_ && status_->text() != text) {
            status_->setText(text);
        }
    });
}

void CProgressDlog::SetStatusTextId(int id) {
    SetStatusText(QString::fromStdString(LoadResString(static_cast<unsigned>(id))));
}

void CProgressDlog::SetProgressRange(int lower, int upper) {
    RunOnUiThread([this, lower, upper] { bar_->setRange(lower, upper); });
}

void CProgressDlog::SetProgressPos(int position) {
    RunOnUiThread([this, position] { bar_->setValue(position); });
}

void CProgressDlog::FitToBar(int64_t& upper, int64_t& position) {
    upper = std::max<int64_t>(upper, 0);
    position = std::clamp<int64_t>(position, 0, upper);
    if (upper > INT_MAX) {
        // The position is scaled first, while upper still holds the old total: 1000 of 4294967294
        // becomes 500 of 2147483647.
        position = position * INT_MAX / upper;
        upper = INT_MAX;
    }
}

void CProgressDlog::SetProgress64(long long position, long long total) {
    constexpr int kSteps = 10000;
    // Floating point keeps the product from overflowing 64 bits; 3 of 4 gives step 7500, and a
    // total of 0 or less gives 0.
    const int pos =
        total > 0
            ? static_cast<int>(static_cast<long double>(std::clamp(position, 0LL, total)) * kSteps / total)
            : 0;
    RunOnUiThread([this, pos] {
        if (bar_->maximum() != kSteps || bar_->minimum() != 0) {
            bar_->setRange(0, kSteps);
        }
        bar_->setValue(pos);
    });
}
