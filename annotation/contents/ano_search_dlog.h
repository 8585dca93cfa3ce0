#pragma once

// The annotation window's comment search: a modeless dialog that keeps the text to find, the case
// rule and the direction, and asks the annotation view to find the next occurrence (command 200).
// Closing only hides it, so the next search starts with the same values.

#include "platform/framework/view.h"
#include "ui/dialog_ex.h"

#include <QPointer>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class CButtonEx;

namespace kv {

class CAnoSearchDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kFindNextCommand = 200;  // ID_ANOFINDNEXT

    // Created hidden; `view` receives the find-next command.
    explicit CAnoSearchDlog(fw::View* view, QWidget* parent = nullptr);

    // The values stored at the last Find next.
    QString SearchText() const { return text_; }
    bool MatchCase() const { return matchCase_ != 0; }
    bool Downward() const { return direction_ == 1; }

    QLineEdit* TextEdit() const { return edit_; }
    QCheckBox* MatchCaseBox() const { return matchCaseBox_; }
    QRadioButton* UpButton() const { return up_; }
    QRadioButton* DownButton() const { return down_; }
    CButtonEx* FindNextButton() const { return findNext_; }
    CButtonEx* CloseButton() const { return close_; }

    void OnFindNext();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<fw::View> view_;
    QLineEdit* edit_ = nullptr;
    QCheckBox* matchCaseBox_ = nullptr;
    QRadioButton* up_ = nullptr;
    QRadioButton* down_ = nullptr;
    CButtonEx* findNext_ = nullptr;
    CButtonEx* close_ = nullptr;
    QString text_;
    int matchCase_ = 0;
    int direction_ = 0;
};

}  // namespace kv
