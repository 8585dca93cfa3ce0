/*
 * Collects a search text, a case rule and a direction, and posts a find-next command to the
 * annotation view. The view does the searching: OnFindNext() copies the controls into members,
 * which the view can read through SearchText(), MatchCase() and Downward(). The button and the
 * Enter keys share that path.
 */
#include "annotation/contents/ano_search_dlog.h"

#include "platform/commands.h"
#include "ui/owner_draw_button.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace kv {

CAnoSearchDlog::CAnoSearchDlog(fw::View* view, QWidget* parent) : CDialogEx(183, parent), view_(view) {
    setWindowTitle(QStringLiteral("コメント検索"));
    setModal(false);
    SetDialogStyle(true, true, false);
    SetClientSizeDu(QSize(259, 80));
    // The rectangles are in dialog units, like the client size of 259 by 80 above.
    PlaceControl(new QLabel(QStringLiteral("検索する文字列"), this), QRect(9, 9, 60, 8));
    PlaceControl(new QLabel(QStringLiteral("検索する方向"), this), QRect(9, 41, 60, 8));
    edit_ = new QLineEdit(this);
    PlaceControl(edit_, QRect(73, 8, 180, 12), 2741);
    matchCaseBox_ = new QCheckBox(QStringLiteral("大文字と小文字を区別する"), this);
    PlaceControl(matchCaseBox_, QRect(73, 26, 104, 10), 2708);
    up_ = new QRadioButton(QStringLiteral("上へ"), this);
    PlaceControl(up_, QRect(73, 41, 31, 10), 2710);
    down_ = new QRadioButton(QStringLiteral("下へ"), this);
    PlaceControl(down_, QRect(117, 42, 31, 10), 2711);
    up_->setChecked(true);  // direction 0 at construction
    findNext_ = new CButtonEx(this);
    findNext_->setText(QStringLiteral("次を検索"));
    PlaceControl(findNext_, QRect(132, 59, 58, 14), 2712);
    close_ = new CButtonEx(this);
    close_->setText(QStringLiteral("終了"));
    PlaceControl(close_, QRect(193, 59, 58, 14), 2);
    connect(findNext_, &QPushButton::clicked, this, &CAnoSearchDlog::OnFindNext);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);  // hides; the dialog stays
}

void CAnoSearchDlog::OnFindNext() {
    // The values are stored before the command is posted, so they are in place whenever the view
    // handles it. Text typed afterwards does not count until the next search.
    text_ = edit_->text();
    matchCase_ = matchCaseBox_->isChecked() ? 1 : 0;
    direction_ = down_->isChecked() ? 1 : 0;
    // The QPointer turns null when the view is deleted, and the search is then dropped.
    if (view_ != nullptr) {
        PostCommand(view_.data(), kFindNextCommand);
    }
}

void CAnoSearchDlog::keyPressEvent(QKeyEvent* event) {
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter; both search and are
    // kept from the base dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnFindNext();
        event->accept();
        return;
    }
    CDialogEx::keyPressEvent(event);  // Esc hides
}

}  // namespace kv
