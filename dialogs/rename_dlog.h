#pragma once
// The batch rename's parameters: a name prefix (at most 10 bytes) and the first serial number
// (at most 5 digits). Their meaning, also when empty, is the caller's.

#include <QString>

#include "ui/dialog_ex.h"

class CButtonEx;
class CByteLimitEdit;

enum RenameControlId : int {
    kIdFirstNumberLabel = 2000,
    kIdPrefixLabel = 2099,
    kIdPrefix = 2100,
    kIdFirstNumber = 2272,
    kIdSerialLabel = 2273
};

class CRenameDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kPrefixBytes = 10;
    static constexpr int kNumberBytes = 5;

    CRenameDlog(const QString& prefix, const QString& firstNumber, QWidget* parent = nullptr);

    // After IDOK.
    QString Prefix() const { return prefix_; }
    QString FirstNumber() const { return firstNumber_; }

    CByteLimitEdit* PrefixEdit() const { return prefixEdit_; }
    CByteLimitEdit* NumberEdit() const { return numberEdit_; }
    CButtonEx* OkButton() const { return ok_; }

protected:
    bool OnInitDialog() override;

private:
    void OnOk();

    QString prefix_;
    QString firstNumber_;
    CByteLimitEdit* prefixEdit_;
    CByteLimitEdit* numberEdit_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
};
