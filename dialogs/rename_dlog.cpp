/*
 * Asks for a name prefix and a first serial number and hands them back as texts. The constructor
 * only places the controls; OnInitDialog fills them from the starting values. The members then
 * stay untouched while the user types, and OnOk copies the fields into them once the checks have
 * passed, so a cancelled dialog still holds the values it was opened with.
 */
#include "dialogs/rename_dlog.h"

#include <QLabel>

#include "platform/framework/application.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"

CRenameDlog::CRenameDlog(const QString& prefix, const QString& firstNumber, QWidget* parent)
    : CDialogEx(903, parent), prefix_(prefix), firstNumber_(firstNumber) {
    setWindowTitle(QStringLiteral("一括リネーム"));
    SetClientSizeDu(QSize(159, 71));
    PlaceControl(new QLabel(QStringLiteral("ファイル名"), this), QRect(1, 8, 36, 8), kIdPrefixLabel);
    prefixEdit_ = new CByteLimitEdit(this);
    PlaceControl(prefixEdit_, QRect(38, 5, 54, 14), kIdPrefix);
    PlaceControl(new QLabel(QStringLiteral("+ 通し番号"), this), QRect(96, 8, 49, 8), kIdSerialLabel);
    PlaceControl(new QLabel(QStringLiteral("一枚目の番号"), this), QRect(40, 28, 50, 8), kIdFirstNumberLabel);
    numberEdit_ = new CByteLimitEdit(this);
    PlaceControl(numberEdit_, QRect(94, 26, 40, 14), kIdFirstNumber);
    ok_ = new CButtonEx(this);
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    PlaceControl(ok_, QRect(18, 52, 50, 14), fw::IDOK);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(88, 52, 50, 14), fw::IDCANCEL);
    connect(ok_, &QPushButton::clicked, this, &CRenameDlog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool CRenameDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    prefixEdit_->SetByteLimit(kPrefixBytes);
    prefixEdit_->setText(prefix_);
    numberEdit_->SetByteLimit(kNumberBytes);
    numberEdit_->setText(firstNumber_);
    numberEdit_->SetDigitsOnly(true);
    ok_->setEnabled(true);
    return true;
}

void CRenameDlog::OnOk() {
    // Both fields pass the byte check before the name check runs, and || stops at the first field
    // that fails. A refused check returns without accept(), so the dialog stays open for a
    // correction.
    if (!CheckMaxBytes(prefixEdit_, kPrefixBytes) || !CheckMaxBytes(numberEdit_, kNumberBytes)) {
        return;
    }
    if (IsForbiddenFileName(prefixEdit_->text())) {
        ShowMessageId(kMsgInvalidFileNameChars, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return;
    }
    prefix_ = prefixEdit_->text();
    firstNumber_ = numberEdit_->text();
    accept();
}
