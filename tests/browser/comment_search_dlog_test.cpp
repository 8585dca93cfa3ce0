// The comment search dialog: rows arrive one a timer tick (driven by the test), the searching and
// nothing-found rows, stale notices of earlier searches, and the hand-over of a result to the view.

#include "browser/comment_search_dlog.h"

#include "base/date_size_text.h"
#include "base/file_helpers.h"
#include "pvn_fixtures.h"
#include "tests/support/eventually.h"
#include "ui/owner_draw_button.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Both texts are compared whole with column 0, so they must equal the dialog's own wording to the
// character.
const QString kSearching = QStringLiteral("検索中");
const QString kNothingFound = QStringLiteral("<検索を終了しましたが何も見つかりませんでした>");

// The browser view as far as command 196 goes: it selects and opens the listed item with exactly
// the chosen path; a path no longer listed opens nothing.
class RecordingView : public fw::View {
public:
    // True means the command was handled, even when the path is not listed and nothing opens. The
    // path is asked for when the command arrives, not when it was posted.
    bool OnCommand(int id) override {
        if (id != CCommentSearchDlog::kOpenSearchResult || !dialog)
            return false;
        const QString path = dialog->ChosenPath();
        if (listed.contains(path))
            opened.append(path);
        return true;
    }
    // Not owned; MakeDialog points it at the newest dialog.
    CCommentSearchDlog* dialog = nullptr;
    QStringList listed;
    QStringList opened;
};

// Lets the worker through one document per ticket.
struct Gate {
    // Blocks the calling worker until a ticket is there or the gate is open. The wait returns with
    // the mutex held, so testing and taking a ticket are one step. The result is true, which makes
    // each document let through a match.
    bool Pass() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return tickets > 0 || open; });
        if (!open)
            --tickets;
        return true;
    }
    void Release(int n) {
        std::lock_guard<std::mutex> lock(m);
        tickets += n;
        cv.notify_all();
    }
    // Lasting, unlike Release: later calls of Pass no longer wait or use up tickets. A test opens
    // the gate when the worker may run to its end.
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    // Guards tickets and open, which the worker, the test thread and the releaser threads share.
    std::mutex m;
    std::condition_variable cv;
    int tickets = 0;
    bool open = false;
};

// From a thread of the test's own: lets the document in hand through once the search has been
// asked to end, so the worker stops right after it (released anyway after two minutes, which only
// a hang takes, so that the test fails instead of waiting for good).
void ReleaseOnceCancelling(const kv::CommentSearch& search, Gate& gate) {
    kvtest::Eventually([&] { return search.Cancelling(); });
    gate.Release(1);
}

// Placeholder rows and result rows share this column, so one list shows which state the dialog is
// in.
QStringList Column0(const QStandardItemModel* model) {
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r) texts << model->item(r, 0)->text();
    return texts;
}

// Finished() can turn true before the worker's notice has been handled, hence the extra round of
// events. False means that two minutes passed without an end.
bool WaitFinished(CCommentSearchDlog& dialog) {
    const bool done = QTest::qWaitFor([&] { return dialog.Search().Finished(); }, 120000);
    QCoreApplication::processEvents();  // the worker's posted notice
    return done;
}

}  // namespace

// Results go two ways: the worker collects them in Search(), and OnTimer moves them into the list,
// a row per tick. The tests stop the timer and call OnTimer themselves, so the number of rows
// follows from the number of calls.
class CommentSearchDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void columnsAndRowTexts();
    void nothingFoundWidensColumnAndNextStartRestoresIt();
    void rowsFollowTicks();
    void rowsNeverOutrunTheWorker();
    void startCancelsAndStopKeepsRows();
    void closeHidesAndRowsKeepArriving();
    void staleNothingFoundNoticeIsDropped();
    void doubleClickOpensTheResult();

private:
    // The candidates are copied into the callback, so they stay valid for later searches by the
    // same dialog. Without a matcher the document's comments are really searched. The caller owns
    // the dialog and must keep anything the matcher refers to alive longer.
    std::unique_ptr<CCommentSearchDlog> MakeDialog(std::vector<std::string> candidates,
                                                   kv::CommentSearch::Matcher matcher = {}) {
        auto dialog = std::make_unique<CCommentSearchDlog>(
            &view_, &lock_, [candidates] { return candidates; }, std::move(matcher));
        view_.dialog = dialog.get();
        dialog->show();
        // Stopped before a search begins, or real ticks could add rows between two checks.
        dialog->RowTimer()->stop();  // the test ticks
        return dialog;
    }

    // Shared by all tests, as are lock_ and docs_; the dialogs are locals of the tests and go
    // before these members do.
    RecordingView view_;
    std::mutex lock_;
    std::vector<std::string> docs_;
};

void CommentSearchDlogTest::initTestCase() {
    const auto dir = kvtest::OutputDir("comment_search_dlog");
    // Document i holds the comment "note i", so the text "note 2" picks out doc2.pvn alone.
    for (int i = 0; i < 4; ++i)
        docs_.push_back(kv::test::WriteCommentDocument(dir, "doc" + std::to_string(i) + ".pvn",
                                                       {{"note " + std::to_string(i), "Ito"}}));
    QVERIFY(!docs_.back().empty());
}

void CommentSearchDlogTest::columnsAndRowTexts() {
    auto dialog = MakeDialog({docs_[2]});
    const QStandardItemModel* model = dialog->ResultModel();
    const QStringList headers{"名前", "フォルダ名", "種類", "サイズ", "更新日付"};
    const int widths[] = {100, 100, 100, 60, 130};
    QCOMPARE(model->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
        QCOMPARE(dialog->ResultList()->columnWidth(c), widths[c]);
    }
    // Capitals against the stored "note 2": the match must ignore case.
    dialog->SearchEdit()->setText(QStringLiteral("NOTE 2"));
    dialog->OnStartSearch();
    QVERIFY(WaitFinished(*dialog));
    // The search is over, but no tick has come, so the result waits and the searching row stays.
    QCOMPARE(Column0(model), QStringList{kSearching});
    // The first tick puts the result in place of the searching row, so the count is still 1.
    dialog->OnTimer();
    QCOMPARE(model->rowCount(), 1);
    const QString path = QString::fromStdString(docs_[2]);
    QCOMPARE(model->item(0, 0)->text(), QStringLiteral("doc2.pvn"));
    QCOMPARE(model->item(0, 1)->text(), QFileInfo(path).absolutePath());
    QCOMPARE(model->item(0, 2)->text(), QString::fromStdString(kv::GetShellTypeName(docs_[2])));
    QCOMPARE(model->item(0, 3)->text(), QString::fromStdString(kv::FormatFileSize(docs_[2])));
    QCOMPARE(model->item(0, 4)->text(), QString::fromStdString(kv::FormatFileTime(docs_[2])));
    // Makes sure the size comparison above did not pass on two empty texts.
    QVERIFY(!model->item(0, 3)->text().isEmpty());
}

void CommentSearchDlogTest::nothingFoundWidensColumnAndNextStartRestoresIt() {
    auto dialog = MakeDialog({});  // a folder without PVN documents gives no candidates
    dialog->OnStartSearch();
    QVERIFY(WaitFinished(*dialog));
    // This row needs no tick: it comes with the notice handled in WaitFinished.
    QCOMPARE(Column0(dialog->ResultModel()), QStringList{kNothingFound});
    QCOMPARE(dialog->ResultList()->columnWidth(0), CCommentSearchDlog::kNothingFoundWidth);
    // A tick with no results must leave the nothing-found row alone.
    dialog->OnTimer();
    QCOMPARE(Column0(dialog->ResultModel()), QStringList{kNothingFound});

    dialog->OnStartSearch();
    // The new start has to undo the widening at once, before the second search reports.
    QCOMPARE(dialog->ResultList()->columnWidth(0), 100);
    QCOMPARE(Column0(dialog->ResultModel()), QStringList{kSearching});
    QVERIFY(WaitFinished(*dialog));
    QCOMPARE(dialog->ResultList()->columnWidth(0), CCommentSearchDlog::kNothingFoundWidth);
}

void CommentSearchDlogTest::rowsFollowTicks() {
    // Zero to five ticks against four documents: 2 ticks give min(2, 4) = 2 rows, and 5 give
    // min(5, 4) = 4, so the tick too many adds nothing. Each count gets a fresh dialog.
    for (int k = 0; k <= 5; ++k) {
        auto dialog = MakeDialog(docs_);
        dialog->OnStartSearch();  // empty text: every PVN, in list order
        QVERIFY(WaitFinished(*dialog));
        const int found = static_cast<int>(dialog->Search().ResultCount());
        QCOMPARE(found, 4);
        for (int tick = 0; tick < k; ++tick) dialog->OnTimer();
        const QStringList rows = Column0(dialog->ResultModel());
        if (k == 0) {
            QCOMPARE(rows, QStringList{kSearching});
            continue;
        }
        QCOMPARE(rows.size(), std::min(k, found));
        // Rows keep the order of the candidates, so row r must be document r.
        for (int r = 0; r < rows.size(); ++r) QCOMPARE(rows[r], QStringLiteral("doc%1.pvn").arg(r));
    }
}

void CommentSearchDlogTest::rowsNeverOutrunTheWorker() {
    Gate gate;
    // The gate is declared before the dialog and so destroyed after it; the worker may use it
    // until the dialog is gone.
    auto dialog = MakeDialog(docs_, [&](const std::string&, const std::string&) { return gate.Pass(); });
    dialog->SearchEdit()->setText(QStringLiteral("x"));
    dialog->OnStartSearch();
    for (int step = 0; step < 4; ++step) {
        // Three ticks for at most one new document, so the list is asked for more rows than there
        // are results. In step 0 nothing has been found and the searching row has to stay.
        for (int tick = 0; tick < 3; ++tick) {
            dialog->OnTimer();
            // Read after the tick: a result that arrives in between can only raise the limit, so
            // the check cannot fail by timing.
            const size_t found = dialog->Search().ResultCount();
            const int rows = dialog->ResultModel()->rowCount();
            if (found == 0)
                QCOMPARE(Column0(dialog->ResultModel()), QStringList{kSearching});
            else
                QVERIFY(static_cast<size_t>(rows) <= found);
        }
        gate.Release(1);
        // Step 0 waits for the first result, step 3 for the fourth; one ticket lets one document
        // through.
        QVERIFY(QTest::qWaitFor([&] { return dialog->Search().ResultCount() > static_cast<size_t>(step); },
                                120000));
    }
    QVERIFY(WaitFinished(*dialog));
    // Six ticks are more than four results can need, so all rows are in and none is added twice.
    for (int tick = 0; tick < 6; ++tick) dialog->OnTimer();
    QCOMPARE(dialog->ResultModel()->rowCount(), 4);
}

void CommentSearchDlogTest::startCancelsAndStopKeepsRows() {
    Gate gate;
    auto dialog = MakeDialog(docs_, [&](const std::string&, const std::string&) { return gate.Pass(); });
    dialog->SearchEdit()->setText(QStringLiteral("x"));
    dialog->OnStartSearch();
    gate.Release(2);
    // Two tickets are used up and the worker now waits inside the third document, so the count of
    // 2 holds still.
    QVERIFY(QTest::qWaitFor([&] { return dialog->Search().ResultCount() == 2; }, 120000));
    dialog->OnTimer();
    QCOMPARE(dialog->ResultModel()->rowCount(), 1);

    // Start while it runs: cancelled once the document in hand is done, and only the searching
    // row until the new results come.
    std::thread releaser([&] { ReleaseOnceCancelling(dialog->Search(), gate); });
    // This call waits for the old worker, which is stuck at the gate, so the ticket has to come
    // from another thread. Released earlier, it could let the third document through before the
    // cancel and the worker would go on to the fourth.
    dialog->OnStartSearch();
    releaser.join();
    // The row shown before and the results not yet shown belong to the old search and must be
    // gone.
    QCOMPARE(Column0(dialog->ResultModel()), QStringList{kSearching});
    QVERIFY(dialog->StartButton()->isEnabled() && dialog->StopButton()->isEnabled());

    // Stop keeps what was found, the document in hand included; the rows still come in through
    // the timer.
    gate.Release(2);
    // The old search used up its ticket, so these two results belong to the new one.
    QVERIFY(QTest::qWaitFor([&] { return dialog->Search().ResultCount() == 2; }, 120000));
    std::thread releaser2([&] { ReleaseOnceCancelling(dialog->Search(), gate); });
    dialog->OnStopSearch();
    releaser2.join();
    const int kept = static_cast<int>(dialog->Search().ResultCount());
    // Two found before the stop and the one in hand make 3; the fourth document is not looked at.
    QCOMPARE(kept, 3);
    for (int tick = 0; tick < 6; ++tick) dialog->OnTimer();
    QCOMPARE(dialog->ResultModel()->rowCount(), kept);
    // Handles any notice the stopped worker posted: a stop with results must not bring up the
    // nothing-found row.
    QCoreApplication::processEvents();
    QVERIFY(!Column0(dialog->ResultModel()).contains(kNothingFound));
    gate.Open();
}

void CommentSearchDlogTest::closeHidesAndRowsKeepArriving() {
    Gate gate;
    auto dialog = MakeDialog(docs_, [&](const std::string&, const std::string&) { return gate.Pass(); });
    dialog->SearchEdit()->setText(QStringLiteral("x"));
    dialog->OnStartSearch();
    // Closing only hides the window: the dialog object and its search live on, with the worker
    // still held at the gate.
    dialog->close();
    QVERIFY(!dialog->isVisible());
    gate.Open();
    QVERIFY(WaitFinished(*dialog));
    for (int tick = 0; tick < 4; ++tick) dialog->OnTimer();
    QCOMPARE(dialog->ResultModel()->rowCount(), 4);
    // Showing the dialog again must not clear the rows that came in while it was hidden.
    dialog->show();
    QCOMPARE(Column0(dialog->ResultModel()).size(), 4);
}

void CommentSearchDlogTest::staleNothingFoundNoticeIsDropped() {
    auto dialog = MakeDialog({docs_[0], docs_[1]});
    // Matches neither document, so the first search ends with a nothing-found notice.
    dialog->SearchEdit()->setText(QStringLiteral("no such text"));
    dialog->OnStartSearch();
    // The first search ends and posts its notice; a new start comes before the notice is handled.
    QVERIFY(QTest::qWaitFor([&] { return dialog->Search().Finished(); }, 120000));
    // Empty text matches both documents, so a nothing-found row could now come only from the first
    // search.
    dialog->SearchEdit()->setText(QString());
    dialog->OnStartSearch();
    QVERIFY(QTest::qWaitFor([&] { return dialog->Search().Finished(); }, 120000));
    // Notices of both searches are handled by here; the older one must leave the new searching row
    // in place.
    QCoreApplication::processEvents();
    QCOMPARE(Column0(dialog->ResultModel()), QStringList{kSearching});
    dialog->OnTimer();
    QCOMPARE(Column0(dialog->ResultModel()), QStringList{"doc0.pvn"});
}

void CommentSearchDlogTest::doubleClickOpensTheResult() {
    auto dialog = MakeDialog({docs_[0], docs_[1], docs_[3]});
    // docs_[0] is a candidate but not listed, so row 0 will be a result that the view cannot open,
    // and row 2 one that it can.
    view_.listed = {QString::fromStdString(docs_[1]), QString::fromStdString(docs_[3])};
    view_.opened.clear();
    dialog->OnStartSearch();
    // The searching row does nothing.
    dialog->OnResultDblClk(dialog->ResultModel()->index(0, 0));
    QCoreApplication::processEvents();
    QVERIFY(view_.opened.isEmpty());
    QVERIFY(WaitFinished(*dialog));
    for (int tick = 0; tick < 3; ++tick) dialog->OnTimer();
    // Column 1 of row 2: a click beside the name must choose the same document, docs_[3].
    dialog->OnResultDblClk(dialog->ResultModel()->index(2, 1));
    QVERIFY(view_.opened.isEmpty());  // posted, not sent
    QCoreApplication::processEvents();
    QCOMPARE(view_.opened, QStringList{QString::fromStdString(docs_[3])});
    // A result no longer listed opens nothing.
    dialog->OnResultDblClk(dialog->ResultModel()->index(0, 0));
    QCoreApplication::processEvents();
    // The chosen path has moved on to docs_[0] while the count stays at 1, so the click was taken
    // and it was the view that opened nothing.
    QCOMPARE(view_.opened.size(), 1);
    QCOMPARE(dialog->ChosenPath(), QString::fromStdString(docs_[0]));

    // The nothing-found row does nothing either.
    view_.opened.clear();
    // No comment holds this text, so the results of the first search give way to the nothing-found
    // row.
    dialog->SearchEdit()->setText(QStringLiteral("zzz"));
    dialog->OnStartSearch();
    QVERIFY(WaitFinished(*dialog));
    QCOMPARE(Column0(dialog->ResultModel()), QStringList{kNothingFound});
    dialog->OnResultDblClk(dialog->ResultModel()->index(0, 0));
    QCoreApplication::processEvents();
    QVERIFY(view_.opened.isEmpty());
    // Enlarged for the picture that is kept with the test output; the check is only that it could
    // be saved.
    dialog->resize(700, 500);
    QVERIFY(dialog->grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/comment_search_dlog.png")));
}

// Supplies the QApplication that the dialog and its posted events need.
QTEST_MAIN(CommentSearchDlogTest)
#include "comment_search_dlog_test.moc"
