#pragma once

// The binary archive of the stored formats: little-endian integers and floats, counted strings
// and counts, written to or read from a memory buffer. Text is UTF-8 in the program and CP932
// in the stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class ArchiveError : public std::runtime_error {
public:
    // The numbers are those the document formats report; BadText is ours.
    enum class Cause : int {
        Generic = 1,
        ReadOnly = 2,   // a write into an archive that loads
        EndOfData = 3,  // a read past the end of the stream
        WriteOnly = 4,  // a read from an archive that stores
        BadIndex = 5,   // raised by format readers for an unknown signature
        BadData = 7,    // a length or marker the stream cannot hold
        BadText = 8,    // text that cannot be stored as CP932
    };

    ArchiveError(Cause cause, const std::string& what) : std::runtime_error(what), cause_(cause) {}
    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

class Archive {
public:
    // A storing archive that appends to its own buffer.
    Archive() = default;
    // A loading archive over bytes the caller keeps alive while it reads.
    explicit Archive(std::span<const uint8_t> data) : loading_(true), in_(data) {}

    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool isLoading() const { return loading_; }
    bool isStoring() const { return !loading_; }

    // Storing.
    void writeInt32(int32_t v) { writeUInt32(static_cast<uint32_t>(v)); }
    void writeUInt32(uint32_t v);
    void writeUInt16(uint16_t v);
    void writeUInt8(uint8_t v);
    void writeFloat(float v);
    void writeBytes(const void* data, size_t size);
    void writeBytes(std::span<const uint8_t> data) { writeBytes(data.data(), data.size()); }
    // Length below 255: one byte; below 0xFFFE: 0xFF and a uint16; else 0xFF, 0xFFFF and a uint32.
    void writeString(std::string_view utf8);
    // Below 0xFFFF: a uint16; else 0xFFFF and a uint32.
    void writeCount(uint32_t count);

    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t> takeData() { return std::move(out_); }

    // Loading. Every read past the end throws EndOfData and leaves the position unchanged.
    int32_t readInt32() { return static_cast<int32_t>(readUInt32()); }
    uint32_t readUInt32();
    uint16_t readUInt16();
    uint8_t readUInt8();
    float readFloat();
    void readBytes(void* dest, size_t size);
    std::vector<uint8_t> readBytes(size_t size);
    void skip(size_t size);
    // Also accepts the wide form (0xFF, 0xFFFE, a length, then UTF-16LE characters).
    std::string readString();
    uint32_t readCount();

    size_t position() const { return pos_; }
    size_t size() const { return loading_ ? in_.size() : out_.size(); }
    size_t remaining() const { return loading_ ? in_.size() - pos_ : 0; }

    Archive& operator<<(int32_t v) { return writeInt32(v), *this; }
    Archive& operator<<(uint32_t v) { return writeUInt32(v), *this; }
    Archive& operator<<(uint16_t v) { return writeUInt16(v), *this; }
    Archive& operator<<(uint8_t v) { return writeUInt8(v), *this; }
    Archive& operator<<(float v) { return writeFloat(v), *this; }
    Archive& operator<<(std::string_view v) { return writeString(v), *this; }
    Archive& operator<<(const std::string& v) { return writeString(v), *this; }
    Archive& operator<<(const char* v) { return writeString(v), *this; }

    Archive& operator>>(int32_t& v) { return v = readInt32(), *this; }
    Archive& operator>>(uint32_t& v) { return v = readUInt32(), *this; }
    Archive& operator>>(uint16_t& v) { return v = readUInt16(), *this; }
    Archive& operator>>(uint8_t& v) { return v = readUInt8(), *this; }
    Archive& operator>>(float& v) { return v = readFloat(), *this; }
    Archive& operator>>(std::string& v) { return v = readString(), *this; }

private:
    void requireStoring() const;
    const uint8_t* take(size_t size);
    void put(const void* data, size_t size);

    bool loading_ = false;
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    std::vector<uint8_t> out_;
};

}  // namespace kv
