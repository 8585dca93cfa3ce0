/*
 * The same text is measured in three ways here: UTF-8 bytes for callers, UTF-16 units for Qt and
 * code points for limits. The conversions walk from the start of the text one code point at a
 * time, so their cost grows with the position. The functions that change the text read it and the
 * selection first, then write the text before the selection, because QLineEdit drops its selection
 * when its text is set.
 */
#include "base/edit_text.h"

#include <algorithm>

namespace kv {

namespace {

bool IsHighSurrogateAt(const QString& text, int pos) {
    return pos >= 0 && pos < text.size() && text.at(pos).isHighSurrogate();
}

// Length in UTF-16 units of the code point starting at `pos`.
int CharUnits(const QString& text, int pos) {
    // A surrogate without its partner counts as one unit, so loops that step by this length always
    // move forward.
    return IsHighSurrogateAt(text, pos) && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate() ? 2 : 1;
}

// Gives the UTF-8 length of the code point at pos, which must lie inside the text: "a" takes 1
// byte, "あ" 3, and a surrogate pair 4.
int Utf8Units(const QString& text, int pos) {
    const char32_t cp = CharUnits(text, pos) == 2 ? QChar::surrogateToUcs4(text.at(pos), text.at(pos + 1))
                                                  : text.at(pos).unicode();
    if (cp < 0x80) {
        return 1;
    }
    if (cp < 0x800) {
        return 2;
    }
    return cp < 0x10000 ? 3 : 4;
}

int CharCount(const QString& text) {
    int count = 0;
    for (int pos = 0; pos < text.size(); pos += CharUnits(text, pos)) {
        ++count;
    }
    return count;
}

// UTF-16 position of the start of character `n` (text.size() past the end).
int CharToUtf16(const QString& text, int n) {
    int pos = 0;
    for (int i = 0; i < n && pos < text.size(); ++i) {
        pos += CharUnits(text, pos);
    }
    return pos;
}

// Counts the characters that start before utf16Pos, so a position between the halves of a pair
// includes that pair.
int Utf16ToChar(const QString& text, int utf16Pos) {
    int count = 0;
    for (int pos = 0; pos < utf16Pos && pos < text.size(); pos += CharUnits(text, pos)) {
        ++count;
    }
    return count;
}

}  // namespace

int Utf16ToUtf8Index(const QString& text, int utf16Pos) {
    int bytes = 0;
    for (int pos = 0; pos < text.size();) {
        const int units = CharUnits(text, pos);
        // In "aあ" followed by a surrogate pair, position 3 lies inside the pair: the walk stops
        // before it and gives 1 + 3 = 4 bytes. Position 4 gives 8.
        if (pos + units > utf16Pos) {
            break;
        }
        bytes += Utf8Units(text, pos);
        pos += units;
    }
    return bytes;
}

int Utf8ToUtf16Index(const QString& text, int bytePos) {
    int bytes = 0;
    int pos = 0;
    while (pos < text.size()) {
        const int len = Utf8Units(text, pos);
        // Byte 2 of "aあ" lies inside the second character, so the result is 1, its start. A byte
        // position past the end gives text.size().
        if (bytes + len > bytePos) {
            break;
        }
        bytes += len;
        pos += CharUnits(text, pos);
    }
    return pos;
}

void SetEditSelBytes(EditControl& edit, int start, int end) {
    const QString text = edit.Text();
    edit.SetSelection(Utf8ToUtf16Index(text, start), Utf8ToUtf16Index(text, end));
}

void GetEditSelBytes(const EditControl& edit, int& start, int& end) {
    const QString text = edit.Text();
    int s = 0;
    int e = 0;
    edit.GetSelection(s, e);
    start = Utf16ToUtf8Index(text, s);
    end = Utf16ToUtf8Index(text, e);
}

void LimitEditTextAtCaret(EditControl& edit, std::size_t maxChars) {
    QString text = edit.Text();
    int start = 0;
    int end = 0;
    edit.GetSelection(start, end);
    const int count = CharCount(text);
    // The minimum is taken as size_t before the cast, so a maxChars too large for int cannot turn
    // negative.
    const int limit = static_cast<int>(std::min<std::size_t>(maxChars, static_cast<std::size_t>(count)));
    if (count <= limit) {
        return;
    }
    if (start == end && start > 0 && start < text.size()) {
        // Remove the characters just before the caret, as many as it takes (or as there are).
        const int caretChar = Utf16ToChar(text, start);
        // With "abXcd", a limit of 4 and the caret at 3, one character has to go: units 2 to 3 are
        // removed, leaving "abcd" with the caret at 2.
        const int removeChars = std::min(count - limit, caretChar);
        const int from = CharToUtf16(text, caretChar - removeChars);
        const int to = CharToUtf16(text, caretChar);
        text.remove(from, to - from);
        edit.SetText(text);
        edit.SetSelection(from, from);
        return;
    }
    // The cut falls on a character boundary, so a surrogate pair is never split. The old selection
    // ends are then held within the shorter text.
    text.truncate(CharToUtf16(text, limit));
    edit.SetText(text);
    edit.SetSelection(std::min<int>(start, text.size()), std::min<int>(end, text.size()));
}

QString KeepDigitsInEdit(EditControl& edit) {
    const QString text = edit.Text();
    int start = 0;
    int end = 0;
    edit.GetSelection(start, end);
    QString kept;
    int newStart = start;
    int newEnd = end;
    // The loop goes by UTF-16 units, as the selection does, so a removed surrogate pair shifts a
    // later end by two. With "1a2b" and 1 to 4 selected, the start stays 1, the end drops to 2,
    // and "2" remains selected in "12".
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            kept += c;
            continue;
        }
        // A removed unit before a selection end moves that end one place to the left.
        if (i < start) {
            --newStart;
        }
        if (i < end) {
            --newEnd;
        }
    }
    // Writing only on a change spares the control's undo history, which QLineEdit clears when its
    // text is set.
    if (kept != text) {
        edit.SetText(kept);
        edit.SetSelection(newStart, newEnd);
    }
    return kept;
}

}  // namespace kv
