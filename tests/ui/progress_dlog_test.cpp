// The progress dialog under Qt Test: its 200 ms tick, cancelling, the join before DoModal returns,
// the hand-off of status and progress from the worker, the Enter key, and the remembered position.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "tests/support/modal_driver.h"
#include "ui/owner_draw_button.h"
#include "ui/progress_dlog.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

// What the work procedures of this test share with it.
struct Probe {
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> exited{false};
    std::atomic<int> holdMs{0};
    std::atomic<int> starts{0};
};
Probe* g_probe = nullptr;

unsigned FinishAtOnce(void* arg) {
    static_cast<CProgressDlog*>(arg)->SetFinished();
    return 0;
}

// Polls the cancel flag, as a load does between its steps; gives up after two minutes, which only
// a hang takes.
unsigned WaitForCancel(void* arg) {
    auto* dlg = static_cast<CProgressDlog*>(arg);
    ++g_probe->starts;
    QElapsedTimer waited;
    waited.start();
    while (!dlg->IsCancelled() && waited.elapsed() < 120000) {
        QThread::msleep(5);
    }
    g_probe->sawCancel = dlg->IsCancelled();
    dlg->SetFinished();
    // Work after finishing, which the dialog must wait for: a pause, not a wait for anything.
    QThread::msleep(g_probe->holdMs);
    g_probe->exited = true;
    return 0;
}

unsigned ReportProgress(void* arg) {
    auto* dlg = static_cast<CProgressDlog*>(arg);
    dlg->SetStatusText(QStringLiteral("3 枚目を処理中"));
    dlg->SetProgressRange(0, 40);
    dlg->SetProgressPos(30);
    while (!dlg->IsCancelled()) {  // polled as a load does between its steps
        QThread::msleep(5);
    }
    dlg->SetFinished();
    return 0;
}

// The derived dialogs of the program colour their bar after the base's initialisation.
class LoadDialog : public CProgressDlog {
public:
    LoadDialog(WorkerProc proc) : CProgressDlog(913, proc) {}

protected:
    bool OnInitDialog() override {
        CProgressDlog::OnInitDialog();
        QPalette pal = ProgressBar()->palette();
        pal.setColor(QPalette::Base, GetThemeSysColor(COLOR_MENU));
        ProgressBar()->setPalette(pal);
        return true;
    }
};

}  // namespace

class ProgressDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { CDialogEx::SetDialogColor(GetThemeSysColor(COLOR_BTNFACE)); }
    void init() {
        delete g_probe;
        g_probe = new Probe;
    }
    void withoutWorkEndsWithOkAfterATick();
    void instantFinishStaysVisibleUntilTheTick();
    void cancelSetsTheFlagTheWorkerReads();
    void cancelAfterFinishingStillGivesCancel();
    void returnsOnlyAfterTheWorkerIsJoined();
    void workerUpdatesStatusAndBar();
    void enterCancelsOnlyOnCancel();
    void nextDialogOpensWhereTheLastClosed();
    void showingAgainStartsNoSecondWorker();
    void largeSizesAreScaledOntoTheBar();
};

void ProgressDlogTest::withoutWorkEndsWithOkAfterATick() {
    QCOMPARE(CProgressDlog::LastPosition(), QPoint(-99999, -99999));
    LoadDialog dlg(nullptr);
    auto* tick = dlg.findChild<QTimer*>();
    QVERIFY(tick);
    QSignalSpy ticks(tick, &QTimer::timeout);
    QElapsedTimer t;
    t.start();
    QCOMPARE(dlg.DoModal(), int(IDOK));
    QVERIFY2(t.elapsed() >= 180, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(ticks.count(), 1);
}

void ProgressDlogTest::instantFinishStaysVisibleUntilTheTick() {
    LoadDialog dlg(FinishAtOnce);
    bool visibleBeforeTick = false;
    kvtest::WhenModal<CProgressDlog>("the progress dialog",
                                     [&](CProgressDlog* d) { visibleBeforeTick = d->isVisible(); });
    QElapsedTimer t;
    t.start();
    QCOMPARE(dlg.DoModal(), int(IDOK));
    QVERIFY(visibleBeforeTick);
    QVERIFY(t.elapsed() >= 180);
}

void ProgressDlogTest::cancelSetsTheFlagTheWorkerReads() {
    LoadDialog dlg(WaitForCancel);
    QString statusAfterCancel;
    bool cancelEnabled = true;
    kvtest::WhenModal<CProgressDlog>("the progress dialog", [&](CProgressDlog*) {
        QImage shot = dlg.grab().toImage();
        shot.save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/progress_dlog.png"));
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        statusAfterCancel = dlg.StatusText()->text();
        cancelEnabled = dlg.CancelButton()->isEnabled();
    });
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    QVERIFY(g_probe->sawCancel);
    QVERIFY(!cancelEnabled);
    QCOMPARE(statusAfterCancel, QStringLiteral("キャンセルを受け付けました\n処理を中断します"));
}

void ProgressDlogTest::cancelAfterFinishingStillGivesCancel() {
    LoadDialog dlg(FinishAtOnce);
    kvtest::WhenModal<CProgressDlog>("the progress dialog", [](CProgressDlog* d) { d->OnCancel(); });
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
}

void ProgressDlogTest::returnsOnlyAfterTheWorkerIsJoined() {
    g_probe->holdMs = 400;
    LoadDialog dlg(WaitForCancel);
    kvtest::WhenModal<CProgressDlog>("the progress dialog", [](CProgressDlog* d) { d->reject(); });  // Escape
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    QVERIFY(g_probe->exited);
}

void ProgressDlogTest::workerUpdatesStatusAndBar() {
    LoadDialog dlg(ReportProgress);
    QString status;
    int value = -1, maximum = -1;
    kvtest::WhenModal<CProgressDlog>("the progress dialog", [&](CProgressDlog*) {
        // The worker's reports arrive through the event loop; its last one sets the position.
        QTest::qWaitFor([&] { return dlg.ProgressBar()->value() == 30; }, 120000);
        status = dlg.StatusText()->text();
        value = dlg.ProgressBar()->value();
        maximum = dlg.ProgressBar()->maximum();
        dlg.OnCancel();
    });
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    QCOMPARE(status, QStringLiteral("3 枚目を処理中"));
    QCOMPARE(value, 30);
    QCOMPARE(maximum, 40);
}

void ProgressDlogTest::enterCancelsOnlyOnCancel() {
    LoadDialog dlg(WaitForCancel);
    bool cancelledByEnterElsewhere = true;
    kvtest::WhenModal<CProgressDlog>("the progress dialog", [&](CProgressDlog*) {
        dlg.CancelButton()->clearFocus();
        QTest::keyClick(&dlg, Qt::Key_Return);
        cancelledByEnterElsewhere = dlg.IsCancelled();
        dlg.CancelButton()->setFocus();
        QTest::keyClick(dlg.CancelButton(), Qt::Key_Return);
    });
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    QVERIFY(!cancelledByEnterElsewhere);
    QVERIFY(g_probe->sawCancel);
}

void ProgressDlogTest::nextDialogOpensWhereTheLastClosed() {
    {
        LoadDialog first(FinishAtOnce);
        kvtest::WhenModal<CProgressDlog>("the progress dialog", [](CProgressDlog* d) { d->move(123, 77); });
        QCOMPARE(first.DoModal(), int(IDOK));
    }
    QCOMPARE(CProgressDlog::LastPosition(), QPoint(123, 77));
    LoadDialog second(FinishAtOnce);
    QPoint shownAt;
    kvtest::WhenModal<CProgressDlog>("the progress dialog", [&](CProgressDlog* d) { shownAt = d->pos(); });
    QCOMPARE(second.DoModal(), int(IDOK));
    QCOMPARE(shownAt, QPoint(123, 77));
}

void ProgressDlogTest::showingAgainStartsNoSecondWorker() {
    LoadDialog dlg(WaitForCancel);
    kvtest::WhenModal<CProgressDlog>("the progress dialog", [&](CProgressDlog*) {
        QShowEvent restored;  // as when the window comes back from being minimised
        QApplication::sendEvent(&dlg, &restored);
        dlg.OnCancel();
    });
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    QCOMPARE(g_probe->starts.load(), 1);
}

void ProgressDlogTest::largeSizesAreScaledOntoTheBar() {
    LoadDialog dlg(nullptr);
    const long long fiveGb = 5LL << 30;
    const struct {
        long long pos, total;
        int want;
    } cases[] = {{fiveGb / 2, fiveGb, 5000}, {fiveGb, fiveGb, 10000}, {fiveGb + 1, fiveGb, 10000}, {7, 0, 0}};
    for (const auto& c : cases) {
        dlg.SetProgress64(c.pos, c.total);
        QCOMPARE(dlg.ProgressBar()->maximum(), 10000);
        QCOMPARE(dlg.ProgressBar()->value(), c.want);
    }
}

QTEST_MAIN(ProgressDlogTest)
#include "progress_dlog_test.moc"
