// File descriptors of the raw-development files: closed with their owner, read and written whole
// across short transfers and interrupted calls.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace dsc {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    void Close() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
};

// Runs `transfer(p, size)` until all `size` bytes went through; false on an error or end of file.
template <typename Byte, typename Transfer>
bool TransferAll(Byte* p, size_t size, Transfer transfer) {
    while (size > 0) {
        const ssize_t n = transfer(p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool ReadAll(int fd, void* data, size_t size) {
    return TransferAll(static_cast<char*>(data), size, [fd](char* p, size_t n) { return read(fd, p, n); });
}

inline bool ReadAt(int fd, void* data, size_t size, off_t offset) {
    char* const start = static_cast<char*>(data);
    return TransferAll(start, size, [fd, start, offset](char* p, size_t n) {
        return pread(fd, p, n, offset + (p - start));
    });
}

inline bool WriteAll(int fd, const void* data, size_t size) {
    return TransferAll(static_cast<const char*>(data), size,
                       [fd](const char* p, size_t n) { return write(fd, p, n); });
}

}  // namespace dsc
