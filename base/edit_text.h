// Edit-control helpers. Callers speak UTF-8 byte positions of the control's text; Qt's controls
// speak UTF-16 positions; limits count characters (code points). The control is reached through
// a small interface so that the rules run and are tested without a window; the dialogs adapt
// their line and text edits to it.
#pragma once

#include <QString>

#include <cstddef>

namespace kv {

class EditControl {
public:
    virtual ~EditControl() = default;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
    // Selection in UTF-16 positions; start == end is a caret.
    virtual void GetSelection(int& start, int& end) const = 0;
    // Selects the range and scrolls the caret into view.
    virtual void SetSelection(int start, int end) = 0;
};

// The EditControl of a QLineEdit (or anything with its interface), for the dialogs. A template
// so that this library needs no widgets.
template <class LineEdit>
class LineEditControl : public EditControl {
public:
    explicit LineEditControl(LineEdit& edit) : edit_(edit) {}
    QString Text() const override { return edit_.text(); }
    void SetText(const QString& text) override { edit_.setText(text); }
    void GetSelection(int& start, int& end) const override {
        if (edit_.hasSelectedText()) {
            start = edit_.selectionStart();
            end = edit_.selectionEnd();
        } else {
            start = end = edit_.cursorPosition();
        }
    }
    void SetSelection(int start, int end) override {
        if (start == end) {
            edit_.setCursorPosition(start);
        } else {
            edit_.setSelection(start, end - start);
        }
    }

private:
    LineEdit& edit_;
};

// Position conversions on a text between UTF-16 units and UTF-8 bytes; a position inside a
// character moves to the character's start.
int Utf16ToUtf8Index(const QString& text, int utf16Pos);
int Utf8ToUtf16Index(const QString& text, int bytePos);

void SetEditSelBytes(EditControl& edit, int start, int end);
void GetEditSelBytes(const EditControl& edit, int& start, int& end);

// Keeps the control's text within `maxChars` characters: with a caret inside the text the
// characters just before the caret go, otherwise the end is cut. The text is written back only
// when it changed.
void LimitEditTextAtCaret(EditControl& edit, std::size_t maxChars);

// Removes every character but the ASCII digits 0 to 9 (full-width digits go as well), keeping
// the selection on the same characters. Returns the new text, which the dialog keeps as the
// control's value.
QString KeepDigitsInEdit(EditControl& edit);

}  // namespace kv
