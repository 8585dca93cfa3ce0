/*
 * Runs a modeless search window whose worker thread finds paths while the UI thread turns them
 * into list rows. Start hands the text to the worker, a timer then takes results by index, and a
 * double click stores the chosen path before posting a command to the view. The count of rows
 * shown ties the two sides together: it is the next result to fetch, and it tells real rows from
 * the single message row. Code that adds, removes or sorts rows must keep row number and result
 * index equal.
 */
#include "browser/comment_search_dlog.h"

#include "base/date_size_text.h"
#include "base/file_helpers.h"
#include "base/res_text.h"
#include "platform/commands.h"
#include "ui/owner_draw_button.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// Each pair is a header string number and a starting width in pixels. The order must match the
// cells OnTimer appends: name, folder, type, size, time, which is why 7603 stands before 7602.
constexpr int kColumns[][2] = {{7600, 100}, {7601, 100}, {7603, 100}, {7602, 60}, {7604, 130}};

}  // namespace

CCommentSearchDlog::CCommentSearchDlog(fw::View* view, std::mutex* viewLock,
                                       kv::CommentSearch::CandidateSource source,
                                       kv::CommentSearch::Matcher matcher)
    : CDialogEx(206, view), view_(view) {
    setWindowTitle(QStringLiteral("コメント検索"));
    setModal(false);
    SetDialogStyle(true, true, true);
    SetClientSizeDu(QSize(216, 243));
    PlaceControl(new QLabel(QStringLiteral("検索する文字列"), this), QRect(7, 7, 80, 8));
    edit_ = new QLineEdit(this);
    PlaceControl(edit_, QRect(7, 18, 202, 12), 2085);
    start_ = new CButtonEx(this);
    start_->setText(QStringLiteral("検索開始"));
    PlaceControl(start_, QRect(103, 35, 50, 14), 2715);
    stop_ = new CButtonEx(this);
    stop_->setText(QStringLiteral("検索終了"));
    PlaceControl(stop_, QRect(159, 35, 50, 14), 2713);
    list_ = new QTreeView(this);
    model_ = new QStandardItemModel(0, 5, this);
    for (int c = 0; c < 5; ++c) model_->setHeaderData(c, Qt::Horizontal, kv::ResText(kColumns[c][0]));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformRowHeights(true);
    list_->header()->setStretchLastSection(false);
    for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, kColumns[c][1]);
    PlaceControl(list_, QRect(7, 55, 202, 181), 2167);
    connect(start_, &QPushButton::clicked, this, &CCommentSearchDlog::OnStartSearch);
    connect(stop_, &QPushButton::clicked, this, &CCommentSearchDlog::OnStopSearch);
    connect(list_, &QAbstractItemView::doubleClicked, this, &CCommentSearchDlog::OnResultDblClk);

    // The worker only posts its nothing-found notice; a start or stop may be waiting for it.
    search_ = std::make_unique<kv::CommentSearch>(
        viewLock, std::move(source),
        [this](int number) {
            // The lambda is called on the worker, so the queued call moves the work to the
            // dialog's thread, where widgets may be touched. With the dialog as context, Qt drops
            // a call still pending when the dialog is destroyed.
            QMetaObject::invokeMethod(
                this, [this, number] { ShowNothingFound(number); }, Qt::QueuedConnection);
        },
        std::move(matcher));

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &CCommentSearchDlog::OnTimer);
}

CCommentSearchDlog::~CCommentSearchDlog() {
    search_->Stop();  // before the members its notice reaches go
}

// The timer starts only here, so no result is moved into the list before the dialog has been
// initialised and laid out.
bool CCommentSearchDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    RepositionControls();
    timer_->start();
    return true;
}

// Stretches the edit and the list across the frame and keeps the buttons at its right edge; only
// the list changes height. QRect's right() and bottom() name the last pixel inside, hence the + 1:
// with bottom 299 and the list at y 80, its height is 300 - 80 = 220.
void CCommentSearchDlog::RepositionControls() {
    const QRect frame = rect().marginsRemoved(NonClientMargins()).adjusted(8, 8, -8, -8);
    edit_->setGeometry(frame.left(), edit_->y(), frame.width(), edit_->height());
    list_->setGeometry(frame.left(), list_->y(), frame.width(), std::max(0, frame.bottom() + 1 - list_->y()));
    stop_->move(frame.right() + 1 - stop_->width(), stop_->y());
    start_->move(stop_->x() - 8 - start_->width(), start_->y());
    start_->update();
    stop_->update();
}

void CCommentSearchDlog::resizeEvent(QResizeEvent* event) {
    CDialogEx::resizeEvent(event);
    // Resize events can come while the constructor is still building controls. The list is created
    // after the edit and both buttons, so once it is set all four exist.
    if (list_)
        RepositionControls();
}

void CCommentSearchDlog::closeEvent(QCloseEvent* event) {
    // Only hidden: a running search goes on and its rows keep arriving.
    event->ignore();
    hide();
}

// Fills only column 0 and leaves shownCount_ alone, so a message row is not taken for a result.
void CCommentSearchDlog::ShowSingleRow(const QString& text) {
    model_->removeRows(0, model_->rowCount());
    auto* item = new QStandardItem(text);
    model_->appendRow(item);
}

void CCommentSearchDlog::OnStartSearch() {
    searchText_ = edit_->text();
    model_->removeRows(0, model_->rowCount());
    // Undoes the widening made by ShowNothingFound. Because it happens before each new search, a
    // second nothing-found notice saves the normal width and not 1000.
    if (savedColumnWidth_ > 0)
        list_->setColumnWidth(0, savedColumnWidth_);
    ShowSingleRow(kv::ResText(6296));
    start_->setEnabled(false);
    stop_->setEnabled(false);
    // Reset before Start, so the first result of the new search is fetched from index 0 and clears
    // the searching row.
    shownCount_ = 0;
    search_->Start(searchText_.toStdString());
    start_->setEnabled(true);
    stop_->setEnabled(true);
}

void CCommentSearchDlog::OnStopSearch() {
    start_->setEnabled(false);
    stop_->setEnabled(false);
    search_->Stop();
    start_->setEnabled(true);
    stop_->setEnabled(true);
}

// With 3 results and shownCount_ 1, this tick appends result 1 and the next one result 2; after
// that ticks return at once. Results found before a stop therefore still arrive one by one.
void CCommentSearchDlog::OnTimer() {
    if (shownCount_ >= search_->ResultCount())
        return;
    if (shownCount_ == 0)
        model_->removeRows(0, model_->rowCount());  // the searching row goes
    const std::string path = search_->Result(shownCount_);
    const QFileInfo info(QString::fromStdString(path));
    QList<QStandardItem*> row;
    auto* name = new QStandardItem(info.fileName());
    const QString iconName = QString::fromStdString(kv::GetShellIconName(path));
    if (!iconName.isEmpty())
        name->setIcon(QIcon::fromTheme(iconName));
    row << name << new QStandardItem(info.absolutePath())
        << new QStandardItem(QString::fromStdString(kv::GetShellTypeName(path)))
        << new QStandardItem(QString::fromStdString(kv::FormatFileSize(path)))
        << new QStandardItem(QString::fromStdString(kv::FormatFileTime(path)));
    model_->appendRow(row);
    ++shownCount_;
}

void CCommentSearchDlog::ShowNothingFound(int searchNumber) {
    // A notice of an earlier search that arrives after a new start is stale.
    if (searchNumber != search_->SearchNumber() || search_->ResultCount() > 0)
        return;
    ShowSingleRow(kv::ResText(7605));
    // The width must be read before the next line overwrites it.
    savedColumnWidth_ = list_->columnWidth(0);
    list_->setColumnWidth(0, kNothingFoundWidth);
}

// A result may exist before the first tick has shown it, while the searching row still stands;
// shownCount_ is 0 then, so the click is ignored.
void CCommentSearchDlog::OnResultDblClk(const QModelIndex& index) {
    // The searching and nothing-found rows stand while nothing was found.
    if (!search_->Found() || !index.isValid() || index.row() < 0 ||
        static_cast<size_t>(index.row()) >= shownCount_)
        return;
    chosenPath_ = QString::fromStdString(search_->Result(static_cast<size_t>(index.row())));
    if (view_)
        kv::PostCommand(view_.data(), kOpenSearchResult);
}
