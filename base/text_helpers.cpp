/*
 * Walks UTF-8 text character by character to count, cut and filter it, and converts between
 * encodings. Utf8CharLength decides where a character ends; the counting, cutting and removing
 * functions and the conversion to UTF-16 all advance by its result, so they agree on the
 * boundaries even in malformed text. Splitting and lower-casing go byte by byte instead, which
 * suits ASCII separators and letters because the bytes of a multi-byte character are all 0x80 or
 * above. The functions share no state.
 */
#include "base/text_helpers.h"

#include <algorithm>

namespace kv {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Picks the shortest form that holds the value: 0xE9 takes the second branch and gives 0xC3 0xA9.
// Surrogates and values above 0x10FFFF are not checked for here.
std::string EncodeUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

std::size_t Utf8CharLength(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t len = 1;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards would exceed 0x10FFFF, so
    // these bytes keep length 1, as stray continuation bytes do.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
    }
    // `pos` is below the size here, so the subtraction cannot wrap. A sequence cut off by the end
    // of the text is counted byte by byte.
    if (len > text.size() - pos) {
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) {
            return 1;
        }
    }
    return len;
}

std::size_t CharIndexToByteIndex(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (pos >= text.size()) {
            // The result may lie beyond the text: for "aé" (3 bytes) n = 2 gives 3, but n = 5
            // gives 5.
            return n;
        }
        pos += Utf8CharLength(text, pos);
    }
    return pos;
}

std::size_t ByteIndexToCharIndex(std::string_view text, std::size_t bytePos) {
    std::size_t count = 0;
    // A position inside a character counts that character too: in "aé", byte position 2 gives 2.
    for (std::size_t pos = 0; pos < bytePos && pos < text.size(); pos += Utf8CharLength(text, pos)) {
        ++count;
    }
    return count;
}

std::size_t GetCharCount(std::string_view text) {
    return ByteIndexToCharIndex(text, text.size());
}

void TruncateToCharCount(std::string& text, std::size_t n) {
    // The count must be tested first, since CharIndexToByteIndex returns n itself for shorter
    // texts: "éé" with n = 3 would be resized to 3 bytes, cutting the second character in half.
    if (GetCharCount(text) > n) {
        text.resize(CharIndexToByteIndex(text, n));
    }
}

void MakeLowerCase(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

void RemoveAllOfChar(std::string& text, char32_t ch) {
    const std::string needle = EncodeUtf8(ch);
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = Utf8CharLength(text, pos);
        // Whole characters are compared, so a match never starts in the middle of one. Collecting
        // what is kept avoids moving the tail of the text at each removal.
        if (text.compare(pos, len, needle) != 0) {
            out.append(text, pos, len);
        }
        pos += len;
    }
    text.swap(out);
}

void SplitString(std::string_view text, std::vector<std::string>& list, char separator, bool skipEmpty) {
    list.clear();
    SplitStringBy(text, list, std::string_view(&separator, 1), skipEmpty, false);
}

void SplitStringBy(std::string_view text, std::vector<std::string>& list, std::string_view separators,
                   bool skipEmpty, bool quotes) {
    if (text.empty()) {
        return;
    }
    if (separators.empty()) {
        list.emplace_back(text);
        return;
    }
    std::string field;
    bool quoted = false;
    // With quotes on and a comma as separator, a,"b,c", gives the two fields a and b,c because the
    // empty last field is dropped. A quote left open runs to the end of the text.
    for (char c : text) {
        if (quotes && c == '"') {
            quoted = !quoted;
        } else if (!quoted && separators.find(c) != std::string_view::npos) {
            if (!field.empty() || !skipEmpty) {
                list.push_back(field);
            }
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty()) {
        list.push_back(field);
    }
}

// Empty elements keep their separators, so "a" and "" join to "a,"; splitting that again gives
// back only "a".
std::string JoinStrings(const std::vector<std::string>& list, char separator) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += list[i];
    }
    return out;
}

std::string JisToShiftJis(const unsigned char* bytes, std::size_t length) {
    std::string out;
    bool doubleByte = false;
    std::size_t pos = 0;
    // The unsigned subtraction cannot wrap: only the escape step can move `pos` past `length`, and
    // it leaves the loop at once.
    while (length - pos >= 2) {
        if (bytes[pos] == 0x1B) {
            // ESC $ switches to double-byte mode; any other escape, such as ESC ( B, switches back
            // to single bytes.
            doubleByte = bytes[pos + 1] == '$';
            pos += 3;  // ESC and its two bytes; a cut-off sequence simply ends the text
            if (pos >= length) {
                break;
            }
            continue;
        }
        if (doubleByte) {
            const unsigned char j1 = bytes[pos];
            const unsigned char j2 = bytes[pos + 1];
            // Two JIS rows share one lead byte, hence the halving. Leads above 0x9F jump by 0x40
            // to pass over 0xA0 to 0xDF, which hold the single-byte katakana. Example: 0x24 0x22
            // gives lead 0x82 and, as the row is even, trail 0xA0.
            auto s1 = static_cast<unsigned char>(static_cast<unsigned char>(j1 - 0x21) >> 1);
            s1 = static_cast<unsigned char>(s1 + 0x81);
            if (s1 > 0x9F) {
                s1 = static_cast<unsigned char>(s1 + 0x40);
            }
            unsigned char s2;
            // Odd rows fill the lower part of the trail range and even rows the upper. The extra 1
            // skips 0x7F, which is no valid trail byte: 0x60 becomes 0x80.
            if (j1 & 1) {
                s2 = static_cast<unsigned char>(j2 + 0x1F);
                if (s2 >= 0x7F) {
                    s2 = static_cast<unsigned char>(s2 + 1);
                }
            } else {
                s2 = static_cast<unsigned char>(j2 + 0x7E);
            }
            out += static_cast<char>(s1);
            out += static_cast<char>(s2);
            pos += 2;
        } else {
            out += static_cast<char>(bytes[pos]);
            pos += 1;
        }
    }
    // A last byte on its own is text in single-byte mode, half a character in double-byte mode.
    if (pos + 1 == length && !doubleByte) {
        out += static_cast<char>(bytes[pos]);
    }
    return out;
}

std::size_t OemToWide(std::string_view text, char16_t* buffer, std::size_t capacity) {
    std::u16string wide;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = Utf8CharLength(text, pos);
        const auto lead = static_cast<unsigned char>(text[pos]);
        char32_t cp;
        if (len == 1) {
            // A lone byte of 0x80 or above belongs to no valid sequence and becomes U+FFFD, one
            // for each such byte.
            cp = lead < 0x80 ? lead : 0xFFFD;
        } else {
            // The shifted mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F
            // for three, 0x07 for four.
            cp = lead & (0x7F >> len);
            for (std::size_t i = 1; i < len; ++i) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
            }
        }
        // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (cp >> 10));
            wide += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            wide += static_cast<char16_t>(cp);
        }
        pos += len;
    }
    // The text is converted in full first, so its size is known before the buffer is touched.
    // Empty text returns 0 as well.
    if (wide.size() > capacity || buffer == nullptr) {
        return 0;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    return wide.size();
}

std::string WideToOem(const char16_t* text, std::size_t byteLength) {
    std::string out;
    // An odd last byte is ignored.
    const std::size_t units = byteLength / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The bound is tested first so that the next unit is read only when there is one. A
            // single lone surrogate discards the whole result, not just that character.
            if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return {};
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};
        }
        out += EncodeUtf8(cp);
    }
    return out;
}

}  // namespace kv
