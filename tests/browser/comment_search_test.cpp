/*
 * Checks a search that runs on a worker thread over a list of document paths. Start hands the text
 * to the worker, which takes the view's mutex, calls the test's collector for the candidates and
 * adds each match to a result list that the test may read meanwhile. Finished turns true when the
 * worker ends, so the tests wait for it before they compare final results. A search that ends with
 * nothing found calls the notice callback with its own number. One test swaps in its own matcher,
 * a gate that stops the worker between documents.
 */
#include "browser/comment_search.h"

#include "pvn_fixtures.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using kv::CommentSearch;
using kvtest::Eventually;
namespace fs = std::filesystem;

class CommentSearchTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, as the tests only read these documents. An empty path would
    // make the no-match cases pass for the wrong reason, hence the assertion.
    static void SetUpTestSuite() {
        const fs::path dir = kvtest::OutputDir("comment_search");
        abc_ = kv::test::WriteCommentDocument(dir, "abc.pvn",
                                              {{"first note", "Suzuki"}, {"an abc day", "Tanaka"}});
        other_ = kv::test::WriteCommentDocument(dir, "other.pvn", {{"xyz", "Yamamoto"}});
        kanji_ = kv::test::WriteCommentDocument(dir, "kanji.pvn", {{"日本語の説明", "佐藤"}});
        ASSERT_FALSE(abc_.empty() || other_.empty() || kanji_.empty());
        // A matching document cut short inside its header.
        const auto whole = kvtest::ReadFile(abc_);
        cut_ = (dir / "cut.pvn").string();
        kvtest::WriteAll(cut_, std::vector<uint8_t>(whole.begin(), whole.begin() + 12));
    }

    // Waits for the current search's worker to end.
    static bool WaitFinished(const CommentSearch& search) {
        return Eventually([&] { return search.Finished(); });
    }

    static inline std::string abc_, other_, kanji_, cut_;
};

TEST_F(CommentSearchTest, MatchesCommentsUserNamesAndDatesAsBytes) {
    struct Case {
        std::string path;
        std::string text;
        bool match;
    };
    const Case cases[] = {
        {abc_, "ABC", true},    // single-byte letters without case
        {abc_, "tanak", true},  // part of a user name
        {abc_, "2021", true},   // the creation date is part of the display text
        {abc_, "xyz", false},
        {kanji_, "日本語", true},  // a kanji text matches itself
        {abc_, "日本語", false},
        {other_, "日本語", false},
        {kanji_, "説明", true},
        {cut_, "ABC", false},  // cut inside the header: no match
        {abc_ + ".missing", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::DocumentContainsText(c.path, c.text), c.match) << c.path << " / " << c.text;
    EXPECT_EQ(kv::UpperAscii("aZ日本é"), "AZ日本é");
}

TEST_F(CommentSearchTest, EmptyTextListsEveryCandidateInOrderAndMatchesFilter) {
    // The search holds a pointer to this mutex and its worker uses it, so the mutex is declared
    // first: locals are destroyed in reverse order, and the search goes before it.
    std::mutex viewLock;
    std::atomic<int> notices{0};
    CommentSearch search(
        &viewLock,
        [&] {
            return std::vector<std::string>{kanji_, other_, abc_, cut_};
        },
        [&](int) { ++notices; });
    // An empty text lists cut_ too, although a search for "ABC" does not match that file: here the
    // candidates become results as they stand.
    search.Start("");
    ASSERT_TRUE(WaitFinished(search));
    ASSERT_EQ(search.ResultCount(), 4u);
    EXPECT_EQ(search.Result(0), kanji_);
    EXPECT_EQ(search.Result(3), cut_);
    EXPECT_TRUE(search.Found());

    search.Start("abc");
    ASSERT_TRUE(WaitFinished(search));
    ASSERT_EQ(search.ResultCount(), 1u);
    EXPECT_EQ(search.Result(0), abc_);
    EXPECT_EQ(search.Result(5), "");
    EXPECT_EQ(notices.load(), 0);
}

TEST_F(CommentSearchTest, NothingFoundIsNoticedWithTheSearchNumber) {
    std::mutex viewLock;
    // The callback may run on the search's worker, so the vector it fills has a lock of its own.
    std::mutex noticeLock;
    std::vector<int> notices;
    CommentSearch search(
        &viewLock, [&] { return std::vector<std::string>{other_}; },
        [&](int number) {
            std::lock_guard<std::mutex> lock(noticeLock);
            notices.push_back(number);
        });
    const int first = search.Start("nothing here");
    ASSERT_TRUE(WaitFinished(search));
    const int second = search.Start("zzz");
    ASSERT_TRUE(WaitFinished(search));
    EXPECT_FALSE(search.Found());
    std::lock_guard<std::mutex> lock(noticeLock);
    // Holds only if each notice is given before Finished turns true, since the test waits for
    // nothing else.
    EXPECT_EQ(notices, (std::vector<int>{first, second}));
    EXPECT_EQ(search.SearchNumber(), second);
}

TEST_F(CommentSearchTest, CandidatesAreCollectedUnderTheViewLock) {
    std::mutex viewLock;
    std::unique_lock<std::mutex> held(viewLock);  // a folder load holding the list
    std::atomic<bool> collected{false};
    CommentSearch search(&viewLock,
                         [&] {
                             collected = true;
                             return std::vector<std::string>{abc_};
                         },
                         {});
    search.Start("");
    // No event marks a worker blocked on a lock: a bounded look. A search that did not wait for
    // the lock would have collected by now; one that waits never can.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(collected.load());
    EXPECT_EQ(search.ResultCount(), 0u);
    held.unlock();
    ASSERT_TRUE(WaitFinished(search));
    EXPECT_TRUE(collected.load());
    EXPECT_EQ(search.ResultCount(), 1u);
}

// A matcher that lets one document through per release, so the test sees the worker mid-way.
class Gate {
public:
    // Counts the caller as waiting, then blocks until a ticket or the open state lets it on. A
    // ticket is used up by one caller, whereas an open gate takes none, so tickets_ stays at zero
    // or above. The result is true for each document, which makes every candidate a match.
    bool Pass() {
        std::unique_lock<std::mutex> lock(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return tickets_ > 0 || open_; });
        if (!open_)
            --tickets_;
        --waiting_;
        return true;
    }
    void Release(int n) {
        std::lock_guard<std::mutex> lock(m_);
        tickets_ += n;
        cv_.notify_all();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void WaitUntilBlocked() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(120), [&] { return waiting_ > 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int tickets_ = 0;
    int waiting_ = 0;
    bool open_ = false;
};

TEST_F(CommentSearchTest, StopAndRestartCancelARunningSearchAndKeepWhatWasFound) {
    std::mutex viewLock;
    Gate gate;
    std::atomic<int> notices{0};
    const std::vector<std::string> candidates{abc_, other_, kanji_, abc_, other_};
    CommentSearch search(
        &viewLock, [&] { return candidates; }, [&](int) { ++notices; },
        [&](const std::string&, const std::string&) { return gate.Pass(); });
    search.Start("x");
    gate.Release(2);
    ASSERT_TRUE(Eventually([&] { return search.ResultCount() >= 2; }));
    // The two results have used up both tickets, so a caller counted in waiting_ now is the third
    // document, really blocked and not about to go on.
    gate.WaitUntilBlocked();
    EXPECT_EQ(search.ResultCount(), 2u);
    EXPECT_FALSE(search.Finished());

    // Stop lets the blocked document finish, then ends: no further results are taken.
    std::thread opener([&] {
        // The ticket must come after Stop has begun: given earlier, the worker would take the
        // third document and block on the fourth. It must come from another thread, because Stop
        // does not return until the worker has ended.
        Eventually([&] { return search.Cancelling(); });
        gate.Release(1);
    });
    search.Stop();
    opener.join();
    EXPECT_TRUE(search.Finished());
    EXPECT_EQ(search.ResultCount(), 3u);
    EXPECT_EQ(notices.load(), 0);

    // A new start while one runs cancels it and begins empty.
    gate.Open();
    const int before = search.SearchNumber();
    search.Start("x");
    EXPECT_EQ(search.SearchNumber(), before + 1);
    search.Start("x");
    ASSERT_TRUE(WaitFinished(search));
    // Five results exactly: the two repeated paths count again, and nothing from the search
    // cancelled a moment ago is left in the list.
    EXPECT_EQ(search.ResultCount(), candidates.size());
}

TEST_F(CommentSearchTest, ReadersSeeAGrowingPrefixWhileTheWorkerRuns) {
    std::mutex viewLock;
    std::vector<std::string> many(200, abc_);
    CommentSearch search(&viewLock, [&] { return many; }, {});
    search.Start("abc");
    size_t last = 0;
    while (!search.Finished()) {
        // The count is read before the item. As results are only added while a search runs, index
        // n - 1 stays valid even if the worker appends in between.
        const size_t n = search.ResultCount();
        EXPECT_GE(n, last);
        if (n > 0) {
            EXPECT_EQ(search.Result(n - 1), abc_);
        }
        last = n;
    }
    EXPECT_EQ(search.ResultCount(), many.size());
}

}  // namespace
