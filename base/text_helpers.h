// Text helpers for the program's UTF-8 text: counting and cutting by characters without ever
// splitting a character, splitting and joining, and the code conversions of Exif user comments.
// A "character" is one Unicode code point, however many bytes it takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Byte length of the character starting at `pos`. A malformed sequence counts as one byte per
// byte, so every byte belongs to exactly one character and nothing valid is ever split.
std::size_t Utf8CharLength(std::string_view text, std::size_t pos);

// The byte position just after the n-th character; when the text has fewer than n characters,
// n itself is returned (callers rely on that).
std::size_t CharIndexToByteIndex(std::string_view text, std::size_t n);
// The number of characters that start before `bytePos` (counting stops at the end of the text).
std::size_t ByteIndexToCharIndex(std::string_view text, std::size_t bytePos);
std::size_t GetCharCount(std::string_view text);
// Removes whole characters from the end until at most n remain.
void TruncateToCharCount(std::string& text, std::size_t n);
// Lower-cases the ASCII letters only; other characters stay as they are.
void MakeLowerCase(std::string& text);
// Removes every occurrence of the character `ch` (a code point).
void RemoveAllOfChar(std::string& text, char32_t ch);

// Splits at every `separator` byte into `list` (cleared first). With `skipEmpty` false, empty
// fields between separators are kept, but an empty last field is never added.
void SplitString(std::string_view text, std::vector<std::string>& list, char separator, bool skipEmpty);
// Like SplitString with any byte of `separators` separating; appends to `list`. With `quotes`,
// a double quote toggles a quoted state in which separators are ordinary characters, and the
// quotes themselves are dropped. An empty separator set gives the whole text as one field.
void SplitStringBy(std::string_view text, std::vector<std::string>& list, std::string_view separators,
                   bool skipEmpty, bool quotes);
std::string JoinStrings(const std::vector<std::string>& list, char separator);

// ISO-2022-JP bytes (as Exif user comments of the JIS kind hold them) to CP932 bytes. Text
// outside escapes is copied; the conversion never reads beyond `length`.
std::string JisToShiftJis(const unsigned char* bytes, std::size_t length);
// UTF-8 text to UTF-16 in `buffer`; returns the number of units written, 0 (nothing written)
// when the buffer is too small. No terminating NUL is written.
std::size_t OemToWide(std::string_view text, char16_t* buffer, std::size_t capacity);
// UTF-16 text of `byteLength` bytes (native byte order) to UTF-8; empty for text that is not
// valid UTF-16 (a lone surrogate).
std::string WideToOem(const char16_t* text, std::size_t byteLength);

}  // namespace kv
