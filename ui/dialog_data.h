#pragma once
// What the shared dialogs have in common: text fields limited in CP932 bytes (the capacity the
// stored fields have), the length check when a dialog reads its fields, the name check against
// the forbidden file-name characters, and the ids of their messages.

#include <QLineEdit>
#include <QString>

#include "ui/message_box.h"

class QWidget;

// Messages of the shared dialogs.
enum DialogMessageId : int {
    kMsgInvalidFileNameChars = 6001,  // names may not contain \ / : , ; * ? " < > |
    kMsgFolderRenameFailed = 6016,
    kMsgSizeUnitBytes = 6008,
    kMsgFolderExists = 6139,
    kMsgSizeUnitKilo = 6151,
    kMsgSizeUnitMega = 6160,
    kMsgNewFolderName = 6167,
    kMsgImageTooLarge = 6246,
    kMsgPathTooLong = 6254,
    kMsgImageSizeUnsupported = 6260,
    kMsgTextTooLong = 61715,  // the framework's length check, "%1" the limit
};

// The bytes the text takes in CP932. A character CP932 cannot hold counts as two bytes, like the
// double-byte characters around it.
int Cp932ByteLength(const QString& text);

// True when the name holds a character no file or folder name may hold: the ten forbidden
// characters, or NUL (which would cut the name short on its way to the file system).
bool IsForbiddenFileName(const QString& name);

// A one-line edit whose text is limited in CP932 bytes (0: no limit), optionally to ASCII digits.
// Typing or pasting past the limit keeps only what fits, cutting the new text before the caret;
// a text set by the program is kept whole, so the dialog's length check can refuse it.
class CByteLimitEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CByteLimitEdit(QWidget* parent = nullptr);

    void SetByteLimit(int bytes) { byteLimit_ = bytes; }
    int ByteLimit() const { return byteLimit_; }
    // Every change, also one by the program, then removes all but the digits 0 to 9, keeping the
    // selection on the same characters.
    void SetDigitsOnly(bool digitsOnly);

private:
    void OnTextEdited();
    void OnTextChanged();

    int byteLimit_ = 0;
    bool digitsOnly_ = false;
};

// The dialog's length check as it reads its fields: false, after the framework's message, with the
// field focused and its text selected, when the text takes more than `maxBytes` CP932 bytes.
bool CheckMaxBytes(QLineEdit* edit, int maxBytes);
