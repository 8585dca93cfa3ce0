#pragma once
// The browser's comment search over the shown folder: a modeless dialog of the browser view. The
// search runs on a worker (kv::CommentSearch); a 100 ms timer moves one result a tick into the
// list, and a double click asks the view to open the result (command 196).

#include "browser/comment_search.h"
#include "platform/framework/view.h"
#include "ui/dialog_ex.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <mutex>

class QLineEdit;
class QModelIndex;
class QStandardItemModel;
class QTimer;
class QTreeView;
class CButtonEx;

class CCommentSearchDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kOpenSearchResult = 196;  // ID_OPENSEARCHRESULT, posted to the view
    static constexpr int kNothingFoundWidth = 1000;

    // `view` receives command 196; its lock guards the file list that `source` walks.
    CCommentSearchDlog(fw::View* view, std::mutex* viewLock, kv::CommentSearch::CandidateSource source,
                       kv::CommentSearch::Matcher matcher = {});
    ~CCommentSearchDlog() override;

    // The path of the result double-clicked last; the view reads it on command 196.
    QString ChosenPath() const { return chosenPath_; }

    void OnStartSearch();
    void OnStopSearch();
    // One timer tick: at most one more result row.
    void OnTimer();
    void OnResultDblClk(const QModelIndex& index);

    QLineEdit* SearchEdit() const { return edit_; }
    QTreeView* ResultList() const { return list_; }
    QStandardItemModel* ResultModel() const { return model_; }
    CButtonEx* StartButton() const { return start_; }
    CButtonEx* StopButton() const { return stop_; }
    QTimer* RowTimer() const { return timer_; }
    kv::CommentSearch& Search() { return *search_; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RepositionControls();
    void ShowNothingFound(int searchNumber);
    void ShowSingleRow(const QString& text);

    QPointer<fw::View> view_;
    std::unique_ptr<kv::CommentSearch> search_;
    QLineEdit* edit_ = nullptr;
    QTreeView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    CButtonEx* start_ = nullptr;
    CButtonEx* stop_ = nullptr;
    QTimer* timer_ = nullptr;
    QString searchText_;
    QString chosenPath_;
    size_t shownCount_ = 0;
    int savedColumnWidth_ = -1;
};
