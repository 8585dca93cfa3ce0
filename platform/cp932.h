#pragma once

// Conversion between the program's UTF-8 text and the CP932 bytes that stored formats hold.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

// Raised when UTF-8 text holds a character CP932 cannot represent (or is not valid UTF-8).
class TextEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws TextEncodingError naming the first character that cannot be stored.
std::string Utf8ToCp932(std::string_view utf8);

// The system's ANSI conversion: every character CP932 cannot encode, and every byte that is not
// part of valid UTF-8, becomes "?". Never throws.
std::string Utf8ToCp932Lossy(std::string_view utf8);
// The same text back in UTF-8, for names that become stored text (titles taken from file names).
std::string MakeCp932SafeText(std::string_view utf8);

// Bytes that are not valid CP932 become U+FFFD, so damaged stored text still reads.
std::string Cp932ToUtf8(std::string_view cp932);

// Little-endian UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view utf16le);

}  // namespace kv
