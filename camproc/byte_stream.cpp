/*
 * Implements seekable byte streams over a file descriptor and over a growable memory buffer. Both
 * keep a current position that reads and writes advance; the file stream leaves it to the system,
 * while the memory stream stores it and may place it past the end. A file stream needs a
 * successful Open or an Attach before it is used. Failed system calls and memory limits surface as
 * StreamError, except in Open, which returns false.
 */
#include "camproc/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Sanity cap on a memory stream: no metadata structure comes near it.
constexpr int64_t kMaxMemLength = int64_t{1} << 31;

// Must be called straight after the failing call, while errno still holds its reason.
[[noreturn]] void ThrowErrno(const char* what) {
    throw StreamError(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

FileByteStream::~FileByteStream() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FileByteStream::Open(const std::string& path, Mode mode) {
    if (m_fd >= 0) {
        ::close(m_fd);
        // The old descriptor is forgotten at once, so a failed open leaves the stream closed.
        m_fd = -1;
    }
    int fd = ::open(path.c_str(), (mode == kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Only regular files are accepted; directories, pipes and devices are turned away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    m_fd = fd;
    return true;
}

void FileByteStream::Attach(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

void FileByteStream::Close() {
    if (m_fd < 0) {
        return;
    }
    int fd = m_fd;
    // The member is cleared before the close, so the destructor does not close the same number
    // again if this throws.
    m_fd = -1;
    if (::close(fd) != 0) {
        ThrowErrno("close");
    }
}

void FileByteStream::Sync() {
    if (::fsync(m_fd) != 0) {
        ThrowErrno("fsync");
    }
}

size_t FileByteStream::Read(void* buffer, size_t n) {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // One read may deliver less than asked, so the loop goes on until n bytes or the end of the
    // file. An interrupted call is simply repeated.
    while (done < n) {
        ssize_t r = ::read(m_fd, out + done, n - done);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno("read");
        }
        if (r == 0) {
            break;
        }
        done += static_cast<size_t>(r);
    }
    return done;
}

void FileByteStream::Write(const void* buffer, size_t n) {
    // A negative budget means no limit. With 10 left, a write of 6 leaves 4; another write of 6
    // then fails before any byte is written and sets the budget to 0.
    if (m_writeBudget >= 0) {
        if (static_cast<uint64_t>(m_writeBudget) < n) {
            m_writeBudget = 0;
            errno = EIO;
            ThrowErrno("write");
        }
        m_writeBudget -= static_cast<int64_t>(n);
    }
    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < n) {
        ssize_t r = ::write(m_fd, in + done, n - done);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno("write");
        }
        done += static_cast<size_t>(r);
    }
}

int64_t FileByteStream::Seek(int64_t offset, Origin origin) {
    int whence = origin == kBegin ? SEEK_SET : origin == kCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (r < 0) {
        ThrowErrno("seek");
    }
    return r;
}

int64_t FileByteStream::GetPosition() const {
    // Moving by 0 from the current place reports the position without changing it.
    off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0) {
        ThrowErrno("seek");
    }
    return r;
}

int64_t FileByteStream::GetLength() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        ThrowErrno("stat");
    }
    return st.st_size;
}

void FileByteStream::SetLength(int64_t length) {
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        ThrowErrno("truncate");
    }
}

MemByteStream::MemByteStream(const void* data, size_t n)
    : m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n), m_growth(1024) {}

std::vector<uint8_t> MemByteStream::TakeData() {
    // The buffer is moved out, so the stream starts again empty at position 0.
    m_pos = 0;
    return std::move(m_data);
}

size_t MemByteStream::Read(void* buffer, size_t n) {
    // After a seek past the end, the subtraction below would go negative and turn into a huge
    // size.
    if (m_pos >= GetLength()) {
        return 0;
    }
    size_t avail = static_cast<size_t>(GetLength() - m_pos);
    size_t k = std::min(n, avail);
    if (k > 0) {
        std::memcpy(buffer, m_data.data() + m_pos, k);
    }
    m_pos += static_cast<int64_t>(k);
    return k;
}

void MemByteStream::Write(const void* buffer, size_t n) {
    if (n == 0) {
        return;
    }
    // Comparing with the room left avoids overflow in the sum of position and length.
    if (static_cast<uint64_t>(n) > static_cast<uint64_t>(kMaxMemLength - m_pos)) {
        throw StreamError("memory stream too large");
    }
    size_t end = static_cast<size_t>(m_pos) + n;
    if (end > m_data.size()) {
        if (end > m_data.capacity()) {
            // Grows by at least one step: with capacity 1024 and growth 1024, a write ending at
            // 1030 reserves 2048.
            m_data.reserve(std::max(end, m_data.capacity() + m_growth));
        }
        // A gap left by a seek past the end is filled with zeros.
        m_data.resize(end);
    }
    std::memcpy(m_data.data() + m_pos, buffer, n);
    m_pos = static_cast<int64_t>(end);
}

int64_t MemByteStream::Seek(int64_t offset, Origin origin) {
    int64_t from = origin == kBegin ? 0 : origin == kCurrent ? m_pos : GetLength();
    // The bounds are tested before adding: from position 5, an offset of -5 gives 0 and -6 throws.
    if ((offset < 0 && from < -offset) || (offset > 0 && offset > kMaxMemLength - from)) {
        throw StreamError("seek outside the memory stream");
    }
    m_pos = from + offset;
    return m_pos;
}

void MemByteStream::SetLength(int64_t length) {
    if (length < 0 || length > kMaxMemLength) {
        throw StreamError("bad memory stream length");
    }
    m_data.resize(static_cast<size_t>(length));
    // Shortening pulls the position back to the new end; lengthening leaves it and adds zeros.
    m_pos = std::min(m_pos, length);
}
