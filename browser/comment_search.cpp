/*
 * Searches the text of documents on a worker thread and collects the paths that match. Start ends
 * any running search, clears the results and launches Run, which fetches the candidates under the
 * view's lock and then matches them without it. Results can be read while the search runs, because
 * they have a lock of their own. Cancelling takes effect between two files.
 */
#include "browser/comment_search.h"

#include "annotation/document/photo_doc_body.h"

#include <fstream>
#include <iterator>

namespace kv {

// Changes only a to z, whatever the locale; all other bytes pass through unchanged.
std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool DocumentContainsText(const std::string& path, std::string_view text, int jpegQuality) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (in.bad())
            return false;
        PhotoDocBody body(jpegQuality);
        body.Load(file);
        // Both sides are uppercased, so "Roof" finds "ROOF". The wanted text is converted once,
        // outside the loop.
        const std::string wanted = UpperAscii(text);
        for (const ContentTreeItem& item : body.contents) {
            if (UpperAscii(item.record.FormatDisplayText()).find(wanted) != std::string::npos)
                return true;
        }
    } catch (...) {
        // A damaged or unreadable document simply does not match.
    }
    return false;
}

CommentSearch::CommentSearch(std::mutex* viewLock, CandidateSource source, NothingFoundNotice nothingFound,
                             Matcher matcher)
    : viewLock_(viewLock),
      source_(std::move(source)),
      nothingFound_(std::move(nothingFound)),
      matcher_(matcher ? std::move(matcher) : Matcher([](const std::string& path, const std::string& text) {
          return DocumentContainsText(path, text);
      })) {}

CommentSearch::~CommentSearch() {
    Stop();
}

int CommentSearch::Start(const std::string& text) {
    // The old worker must be gone before the results and flags are reset, or it could still write
    // into the new search.
    Stop();
    {
        std::lock_guard<std::mutex> lock(resultsLock_);
        results_.clear();
    }
    found_ = false;
    cancel_ = false;
    finished_ = false;
    const int number = ++searchNumber_;
    worker_ = std::thread(&CommentSearch::Run, this, text, number);
    return number;
}

// Waits for the file being matched. Do not call it while holding the view lock, which the worker
// may be waiting for, nor from the worker itself, which cannot join itself.
void CommentSearch::Stop() {
    if (!worker_.joinable())
        return;
    cancel_ = true;
    worker_.join();
}

size_t CommentSearch::ResultCount() const {
    std::lock_guard<std::mutex> lock(resultsLock_);
    return results_.size();
}

std::string CommentSearch::Result(size_t index) const {
    std::lock_guard<std::mutex> lock(resultsLock_);
    // Returns a copy, since the worker may grow the vector once the lock is released; an index
    // past the end gives an empty string.
    return index < results_.size() ? results_[index] : std::string();
}

void CommentSearch::Run(std::string text, int number) {
    std::vector<std::string> candidates;
    if (source_) {
        // Only the walk over the file list is guarded: a folder load or re-sort may rebuild it.
        std::unique_lock<std::mutex> lock;
        if (viewLock_)
            lock = std::unique_lock<std::mutex>(*viewLock_);
        candidates = source_();
    }
    for (const std::string& path : candidates) {
        if (cancel_) {
            finished_ = true;
            return;
        }
        // An empty search text lists every candidate without opening the files.
        if (text.empty() || matcher_(path, text)) {
            std::lock_guard<std::mutex> lock(resultsLock_);
            results_.push_back(path);
            found_ = true;
        }
    }
    // Runs on the worker thread, and not after a cancel. The number lets the receiver tell which
    // search the notice belongs to.
    if (!found_ && !cancel_ && nothingFound_)
        nothingFound_(number);
    finished_ = true;
}

}  // namespace kv
