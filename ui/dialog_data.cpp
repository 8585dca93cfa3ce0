/*
 * Keeps dialog text within limits counted in CP932 bytes rather than characters, and checks file
 * names. CByteLimitEdit trims while the user types, whereas CheckMaxBytes leaves the text alone
 * and reports an excess; both measure with Cp932ByteLength.
 */
#include "ui/dialog_data.h"

#include "base/edit_text.h"
#include "base/path_helpers.h"
#include "platform/cp932.h"
#include "platform/framework/application.h"
#include "resources/string_table.h"

int Cp932ByteLength(const QString& text) {
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            ++bytes;
            continue;
        }
        // A pair of surrogates is one character; CP932 holds none of them.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            bytes += 2;
            continue;
        }
        try {
            bytes += static_cast<int>(kv::Utf8ToCp932(QString(QChar(c)).toStdString()).size());
        } catch (const kv::TextEncodingError&) {
            // A character CP932 cannot encode counts as two bytes instead of ending the count.
            bytes += 2;
        }
    }
    return bytes;
}

bool IsForbiddenFileName(const QString& name) {
    return name.contains(QChar(0)) || kv::ContainsInvalidFileNameChar(name.toStdString());
}

CByteLimitEdit::CByteLimitEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, &CByteLimitEdit::OnTextEdited);
    connect(this, &QLineEdit::textChanged, this, &CByteLimitEdit::OnTextChanged);
}

void CByteLimitEdit::SetDigitsOnly(bool digitsOnly) {
    digitsOnly_ = digitsOnly;
    // Applies the rule at once to text already in the box.
    OnTextChanged();
}

void CByteLimitEdit::OnTextEdited() {
    // A limit of 0 or less means no limit.
    if (byteLimit_ <= 0 || Cp932ByteLength(text()) <= byteLimit_) {
        return;
    }
    // What the user just typed or pasted ends at the caret: cut it from there back until it fits,
    // then at the end for a text that was too long already.
    QString t = text();
    int caret = cursorPosition();
    while (Cp932ByteLength(t) > byteLimit_ && !t.isEmpty()) {
        int at = caret > 0 ? caret : t.size();
        // Both halves of a surrogate pair go together, so no lone half is left. With limit 4, a
        // two-byte character typed in the middle of "abcd" makes 6 bytes; it is removed and the
        // caret returns to 2.
        const int width = at >= 2 && t.at(at - 1).isLowSurrogate() && t.at(at - 2).isHighSurrogate() ? 2 : 1;
        t.remove(at - width, width);
        if (caret > 0) {
            caret -= width;
        }
    }
    // setText emits textChanged but not textEdited, so this handler does not run again. It also
    // moves the caret to the end, hence the restore afterwards.
    setText(t);
    setCursorPosition(caret);
}

void CByteLimitEdit::OnTextChanged() {
    if (!digitsOnly_) {
        return;
    }
    kv::LineEditControl<QLineEdit> control(*this);
    kv::KeepDigitsInEdit(control);
}

bool CheckMaxBytes(QLineEdit* edit, int maxBytes) {
    if (Cp932ByteLength(edit->text()) <= maxBytes) {
        return true;
    }
    const QString text = QString::fromStdString(LoadResString(kMsgTextTooLong));
    ShowMessageText(QString(text).replace(QStringLiteral("%1"), QString::number(maxBytes)),
                    fw::MB_OK | fw::MB_ICONEXCLAMATION);
    // Selecting everything after the message lets the user retype at once.
    edit->setFocus();
    edit->selectAll();
    return false;
}
