/*
 * Turns values into a little-endian byte stream and back. The write methods end in put, which
 * appends to out_, and the read methods end in take, which hands out bytes of in_ and moves pos_
 * forward. These two also enforce the direction of the archive and, for reads, the end of the
 * data. Strings and counts carry a length that grows from a short form to a longer one through
 * marker values, so the writing and the reading side must change together.
 */
#include "platform/archive.h"

#include "platform/cp932.h"

#include <bit>
#include <cstring>

namespace kv {

namespace {
constexpr uint8_t kLongLength = 0xFF;
constexpr uint16_t kWideMarker = 0xFFFE;
constexpr uint16_t kLength32 = 0xFFFF;
}  // namespace

void Archive::requireStoring() const {
    if (loading_) {
        throw ArchiveError(ArchiveError::Cause::ReadOnly, "archive: write into an archive that loads");
    }
}

void Archive::put(const void* data, size_t size) {
    requireStoring();
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
}

// Returns a pointer into the caller's buffer, not a copy, so it is good only as long as those
// bytes live. pos_ moves only after both checks pass.
const uint8_t* Archive::take(size_t size) {
    if (!loading_) {
        throw ArchiveError(ArchiveError::Cause::WriteOnly, "archive: read from an archive that stores");
    }
    // pos_ never exceeds in_.size(), so this subtraction cannot wrap, whereas pos_ + size could
    // overflow for a huge size read from the stream.
    if (size > in_.size() - pos_) {
        throw ArchiveError(ArchiveError::Cause::EndOfData, "archive: unexpected end of data");
    }
    const uint8_t* p = in_.data() + pos_;
    pos_ += size;
    return p;
}

void Archive::writeUInt32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    put(b, 4);
}

void Archive::writeUInt16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put(b, 2);
}

void Archive::writeUInt8(uint8_t v) {
    put(&v, 1);
}

// The bit pattern is stored, not a rounded text or integer: 1.0f becomes the bytes 00 00 80 3F.
void Archive::writeFloat(float v) {
    writeUInt32(std::bit_cast<uint32_t>(v));
}

void Archive::writeBytes(const void* data, size_t size) {
    if (size > 0) {
        put(data, size);
    }
}

void Archive::writeString(std::string_view utf8) {
    // Checked before the conversion, so that a loading archive reports ReadOnly even when the text
    // could not be stored either.
    requireStoring();
    std::string bytes;
    try {
        bytes = Utf8ToCp932(utf8);
    } catch (const TextEncodingError& e) {
        throw ArchiveError(ArchiveError::Cause::BadText, std::string("archive: ") + e.what());
    }
    if (bytes.size() > UINT32_MAX) {
        throw ArchiveError(ArchiveError::Cause::BadData, "archive: string too long");
    }
    // The length counts CP932 bytes, not characters. 254 is stored as FE, 255 as FF FF 00, and
    // 65534 as FF FF FF FE FF 00 00, because a uint16 of 0xFFFE would be read back as the wide
    // marker.
    if (bytes.size() < kLongLength) {
        writeUInt8(static_cast<uint8_t>(bytes.size()));
    } else if (bytes.size() < kWideMarker) {
        writeUInt8(kLongLength);
        writeUInt16(static_cast<uint16_t>(bytes.size()));
    } else {
        writeUInt8(kLongLength);
        writeUInt16(kLength32);
        writeUInt32(static_cast<uint32_t>(bytes.size()));
    }
    writeBytes(bytes.data(), bytes.size());
}

// Counts have no wide form, so 65534 still fits the short one as FE FF; 65535 becomes FF FF FF FF
// 00 00.
void Archive::writeCount(uint32_t count) {
    if (count < kLength32) {
        writeUInt16(static_cast<uint16_t>(count));
    } else {
        writeUInt16(kLength32);
        writeUInt32(count);
    }
}

uint32_t Archive::readUInt32() {
    const uint8_t* p = take(4);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Archive::readUInt16() {
    const uint8_t* p = take(2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint8_t Archive::readUInt8() {
    return *take(1);
}

float Archive::readFloat() {
    return std::bit_cast<float>(readUInt32());
}

void Archive::readBytes(void* dest, size_t size) {
    const uint8_t* p = take(size);
    // memcpy must not be given a null pointer even for zero bytes, and an empty destination may
    // well be null.
    if (size > 0) {
        std::memcpy(dest, p, size);
    }
}

std::vector<uint8_t> Archive::readBytes(size_t size) {
    const uint8_t* p = take(size);  // checked before anything is allocated
    return std::vector<uint8_t>(p, p + size);
}

void Archive::skip(size_t size) {
    take(size);
}

std::string Archive::readString() {
    // The length prefix is consumed before the text is known to be complete, so any ArchiveError
    // puts the position back to the start of the prefix.
    const size_t start = pos_;
    try {
        bool wide = false;
        uint32_t length = readUInt8();
        if (length == kLongLength) {
            length = readUInt16();
            if (length == kWideMarker) {
                // The wide form repeats the length scheme; a second marker is not allowed.
                wide = true;
                length = readUInt8();
                if (length == kLongLength) {
                    length = readUInt16();
                    if (length == kWideMarker) {
                        throw ArchiveError(ArchiveError::Cause::BadData, "archive: malformed string length");
                    }
                    if (length == kLength32) {
                        length = readUInt32();
                    }
                }
            } else if (length == kLength32) {
                length = readUInt32();
            }
        }
        if (wide) {
            // length counts 16-bit units here. Halving what remains, instead of doubling length,
            // keeps the test from overflowing where size_t has 32 bits.
            if (length > remaining() / 2) {
                throw ArchiveError(ArchiveError::Cause::EndOfData, "archive: unexpected end of data");
            }
            const uint8_t* p = take(size_t{length} * 2);
            return Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(p), size_t{length} * 2));
        }
        const uint8_t* p = take(length);
        return Cp932ToUtf8(std::string_view(reinterpret_cast<const char*>(p), length));
    } catch (const ArchiveError&) {
        pos_ = start;
        throw;
    }
}

uint32_t Archive::readCount() {
    const size_t start = pos_;
    uint32_t count = readUInt16();
    if (count == kLength32) {
        try {
            count = readUInt32();
        } catch (const ArchiveError&) {
            // The marker was already consumed; going back lets the caller find the position where
            // the count began.
            pos_ = start;
            throw;
        }
    }
    return count;
}

}  // namespace kv
