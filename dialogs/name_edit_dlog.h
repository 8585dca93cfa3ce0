#pragma once
// A one-line text entry of at most 32 bytes (CP932), as the browser edits an image's comment.

#include <QString>

#include "ui/dialog_ex.h"

class CButtonEx;
class CByteLimitEdit;

enum NameEditControlId : int { kIdNameEdit = 2359, kIdNameEditOk = 2360 };

class CNameEditDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kMaxBytes = 32;

    CNameEditDlog(QWidget* parent, const QString& text);

    // The text after IDOK.
    QString Text() const { return text_; }

    CByteLimitEdit* Edit() const { return edit_; }
    CButtonEx* OkButton() const { return ok_; }
    CButtonEx* CancelButton() const { return cancel_; }

protected:
    bool OnInitDialog() override;

private:
    void OnOk();

    QString text_;
    CByteLimitEdit* edit_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
};
