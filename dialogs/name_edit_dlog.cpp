/*
 * Asks for one line of text, limited by its length in bytes, and hands it back through text_,
 * which changes only when OK is accepted.
 */
#include "dialogs/name_edit_dlog.h"

#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"

CNameEditDlog::CNameEditDlog(QWidget* parent, const QString& text) : CDialogEx(901, parent), text_(text) {
    setWindowTitle(QStringLiteral("コメント入力"));
    SetClientSizeDu(QSize(186, 45));
    edit_ = new CByteLimitEdit(this);
    PlaceControl(edit_, QRect(7, 7, 172, 14), kIdNameEdit);
    ok_ = new CButtonEx(this);
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    PlaceControl(ok_, QRect(38, 26, 50, 14), kIdNameEditOk);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(98, 26, 50, 14), 2);
    connect(ok_, &QPushButton::clicked, this, &CNameEditDlog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool CNameEditDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // The limit is in bytes, so Japanese text reaches it with fewer characters than ASCII.
    edit_->SetByteLimit(kMaxBytes);
    edit_->setText(text_);
    edit_->selectAll();
    edit_->setFocus();
    return false;
}

void CNameEditDlog::OnOk() {
    // Text over the limit keeps the dialog open and text_ unchanged.
    if (!CheckMaxBytes(edit_, kMaxBytes)) {
        return;
    }
    text_ = edit_->text();
    accept();
}
