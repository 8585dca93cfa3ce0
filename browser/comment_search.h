#pragma once
// The folder-wide comment search without its window: a worker thread that collects the PVN paths
// of the browser's file list under the view's lock, then reads each document and keeps those whose
// contents show the search text. The window reads the results while the worker appends to them.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kv {

// Whether a content's display text (comment, user name, creation time) of the PVN document at
// `path` contains `text`, ASCII letters compared without case. A file that cannot be read or
// loaded in any way holds no match.
bool DocumentContainsText(const std::string& path, std::string_view text, int jpegQuality = 95);

// ASCII letters upper-cased, every other byte kept: UTF-8 sequences never change and never match
// inside another character.
std::string UpperAscii(std::string_view text);

class CommentSearch {
public:
    // Called on the worker with the view's lock held: the PVN paths of the file list, in order.
    using CandidateSource = std::function<std::vector<std::string>()>;
    // Called on the worker when a search ends uncancelled without a result. It must only post:
    // the thread that would handle a send may be waiting for this worker.
    using NothingFoundNotice = std::function<void(int searchNumber)>;
    using Matcher = std::function<bool(const std::string& path, const std::string& text)>;

    CommentSearch(std::mutex* viewLock, CandidateSource source, NothingFoundNotice nothingFound,
                  Matcher matcher = {});
    ~CommentSearch();  // stops a running search
    CommentSearch(const CommentSearch&) = delete;
    CommentSearch& operator=(const CommentSearch&) = delete;

    // Cancels and waits for a running search, then starts a new one; returns its number.
    int Start(const std::string& text);
    // Cancels and waits for a running search; the results found so far stay.
    void Stop();

    int SearchNumber() const { return searchNumber_.load(); }
    bool Found() const { return found_.load(); }
    // True once the worker of the current search has finished (or none was started).
    bool Finished() const { return finished_.load(); }
    // True while Start or Stop waits for a running search to end.
    bool Cancelling() const { return cancel_.load() && !finished_.load(); }
    size_t ResultCount() const;
    // The result at `index`, empty when there is none.
    std::string Result(size_t index) const;

private:
    void Run(std::string text, int number);

    std::mutex* viewLock_;
    CandidateSource source_;
    NothingFoundNotice nothingFound_;
    Matcher matcher_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> found_{false};
    std::atomic<bool> finished_{true};
    std::atomic<int> searchNumber_{0};
    mutable std::mutex resultsLock_;
    std::vector<std::string> results_;
};

}  // namespace kv
