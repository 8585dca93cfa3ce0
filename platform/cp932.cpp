/*
 * Converts text between UTF-8 and CP932 through iconv, and decodes UTF-16LE by hand. The CP932
 * functions share Convert, which drives iconv over the input and leaves each bad sequence to a
 * callback; the callback decides whether to throw, to substitute, and how far to skip. Each of
 * these functions keeps its own thread-local Converter, whose get must be called anew for each
 * conversion because it also resets the descriptor.
 */
#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kv {
namespace {

// One conversion descriptor per direction and thread: iconv_open is costly and a descriptor
// carries shift state, so it must not be shared between threads.
class Converter {
public:
    // A failed iconv_open is kept as -1 and reported by get, when a conversion is really wanted.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t get() {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv cannot convert between UTF-8 and CP932 on this system");
        }
        // The descriptor outlives the call, and Utf8ToCp932 leaves Convert by throwing, so the
        // previous conversion may have stopped halfway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
        return cd_;
    }

private:
    iconv_t cd_;
};

// Runs one iconv pass over in; on an unconvertible or incomplete sequence calls onError with the
// offset and returns how many input bytes to skip (0 = stop).
template <typename OnError>
std::string Convert(iconv_t cd, std::string_view in, OnError onError) {
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char buf[1024];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        // Success means that the input is used up, so the loop condition ends the loop.
        if (r != static_cast<size_t>(-1)) {
            continue;
        }
        // Only buf was full. Its content is already appended to out, and the next pass continues
        // with an empty buffer.
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: a sequence that cannot be converted, or one cut off at the end.
        size_t offset = in.size() - srcLeft;
        // iconv leaves src at the start of the bad sequence, so the bytes consumed so far are its
        // offset. EINVAL marks a sequence cut off by the end of the input.
        size_t skip = onError(out, offset, errno == EINVAL);
        // A skip of 0 drops the rest, and one beyond the end is cut back, since srcLeft would
        // otherwise wrap to a huge value.
        if (skip == 0 || skip > srcLeft) {
            skip = srcLeft;
        }
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // A call without input lets iconv write out whatever it still holds back.
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    return out;
}

// Decodes the UTF-8 character at offset for the error message; -1 when it is malformed.
long CodePointAt(std::string_view s, size_t offset) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(offset);
    // The top bits of the lead byte give the length: 110 means 2, 1110 means 3, 11110 means 4. A
    // continuation byte matches none and gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || offset + len > s.size()) {
        return -1;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. E3 81 82 gives 3, then
    // 0xC1, then 0x3042.
    long cp = len == 1 ? c : c & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if ((b(offset + i) & 0xC0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (b(offset + i) & 0x3F);
    }
    return cp;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
    thread_local Converter conv("CP932", "UTF-8");
    return Convert(conv.get(), utf8, [&](std::string&, size_t offset, bool) -> size_t {
        long cp = CodePointAt(utf8, offset);
        char msg[96];
        if (cp < 0) {
            std::snprintf(msg, sizeof msg, "text is not valid UTF-8 at byte %zu", offset);
        } else {
            std::snprintf(msg, sizeof msg, "character U+%04lX at byte %zu cannot be stored in CP932", cp,
                          offset);
        }
        // Throwing from the callback ends the conversion at the first bad character, so no partial
        // text is returned.
        throw TextEncodingError(msg);
    });
}

std::string Utf8ToCp932Lossy(std::string_view utf8) {
    thread_local Converter conv("CP932", "UTF-8");
    return Convert(conv.get(), utf8, [&](std::string& out, size_t offset, bool) -> size_t {
        out += '?';
        // Skip the whole character when it is well formed, else the one bad byte.
        const long cp = CodePointAt(utf8, offset);
        if (cp < 0) {
            return 1;
        }
        // This is the character's length in UTF-8, so one character gives one "?": U+1F600 skips 4
        // bytes.
        return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    });
}

std::string MakeCp932SafeText(std::string_view utf8) {
    return Cp932ToUtf8(Utf8ToCp932Lossy(utf8));
}

std::string Cp932ToUtf8(std::string_view cp932) {
    thread_local Converter conv("UTF-8", "CP932");
    return Convert(conv.get(), cp932, [](std::string& out, size_t, bool incomplete) -> size_t {
        out.append(kReplacement);
        // A lead byte cut off at the end has nothing after it to decode. Otherwise only one byte
        // is skipped, so that the next byte gets its own chance.
        return incomplete ? 0 : 1;
    });
}

std::string Utf16LeToUtf8(std::string_view utf16le) {
    std::string out;
    out.reserve(utf16le.size() * 3 / 2);
    auto unit = [&](size_t i) {
        return static_cast<uint16_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                     static_cast<unsigned char>(utf16le[2 * i + 1]) << 8);
    };
    size_t n = utf16le.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = unit(i);
        // i + 1 < n is tested before the second unit is read. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // Only this unit is replaced; the one after it is decoded on its own.
            out.append(kReplacement);
            continue;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // A last odd byte is half a unit and leaves a replacement character instead of vanishing.
    if (utf16le.size() % 2 != 0) {
        out.append(kReplacement);
    }
    return out;
}

}  // namespace kv
