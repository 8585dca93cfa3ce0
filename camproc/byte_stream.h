#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Seekable byte streams the metadata code reads and writes through: a file on a descriptor or a
// growable memory buffer. Reads past the end come back short; every other failure throws
// StreamError, which the parsers turn into their error results.

class StreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteStream {
public:
    enum Origin { kBegin = 0, kCurrent = 1, kEnd = 2 };

    virtual ~ByteStream() = default;
    // Reads up to n bytes; fewer at the end of the stream.
    virtual size_t Read(void* buffer, size_t n) = 0;
    // Writes all n bytes or throws.
    virtual void Write(const void* buffer, size_t n) = 0;
    // Moves the position; a position before the start throws. Returns the new position.
    virtual int64_t Seek(int64_t offset, Origin origin) = 0;
    virtual int64_t GetPosition() const = 0;
    virtual int64_t GetLength() const = 0;
    virtual void SetLength(int64_t length) = 0;
};

// A file opened on a descriptor the stream owns.
class FileByteStream : public ByteStream {
public:
    enum Mode { kRead, kReadWrite };
    FileByteStream() = default;
    ~FileByteStream() override;
    FileByteStream(const FileByteStream&) = delete;
    FileByteStream& operator=(const FileByteStream&) = delete;

    // Opens an existing file; false (and errno set) when it cannot be opened.
    bool Open(const std::string& path, Mode mode);
    // Takes over an open descriptor.
    void Attach(int fd);
    int Descriptor() const { return m_fd; }
    // Closes the descriptor; throws when the close reports a failure of earlier writes.
    void Close();
    // Flushes written data to the device.
    void Sync();
    // Test seam: after this many more bytes have been written, writes fail.
    void FailWritesAfter(int64_t bytes) { m_writeBudget = bytes; }

    size_t Read(void* buffer, size_t n) override;
    void Write(const void* buffer, size_t n) override;
    int64_t Seek(int64_t offset, Origin origin) override;
    int64_t GetPosition() const override;
    int64_t GetLength() const override;
    void SetLength(int64_t length) override;

private:
    int m_fd = -1;
    int64_t m_writeBudget = -1;
};

// A memory buffer that grows as it is written (in steps of at least the growth size).
class MemByteStream : public ByteStream {
public:
    explicit MemByteStream(size_t growth = 1024) : m_growth(growth) {}
    MemByteStream(const void* data, size_t n);

    const std::vector<uint8_t>& Data() const { return m_data; }
    std::vector<uint8_t> TakeData();

    size_t Read(void* buffer, size_t n) override;
    void Write(const void* buffer, size_t n) override;
    int64_t Seek(int64_t offset, Origin origin) override;
    int64_t GetPosition() const override { return m_pos; }
    int64_t GetLength() const override { return static_cast<int64_t>(m_data.size()); }
    void SetLength(int64_t length) override;

private:
    std::vector<uint8_t> m_data;
    int64_t m_pos = 0;
    size_t m_growth;
};
