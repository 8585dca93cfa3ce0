/*
 * Keeps one large pixel block reachable through pointers, either in anonymous memory or in a
 * temporary file. Create makes the block zero-filled, GetPtr turns a byte range into a pointer,
 * and Close releases the block. When the block is not mapped whole, GetPtr keeps a single window
 * in place: a request that needs a different window replaces it, and pointers from earlier calls
 * are then dead. Changes made through a memfd window are in the memfd at once, while the temporary
 * file gets them only when the window is written back.
 */
#include "image/pixel_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

std::atomic<bool> g_forceWindowed{false};

uint64_t PageSize() {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? uint64_t(p) : 4096;
}

// Window of `unit`-aligned start covering [offset, offset + length), clipped to size.
void WindowFor(uint64_t unit, uint64_t size, uint64_t offset, uint64_t length, uint64_t& start,
               uint64_t& bytes) {
    // With unit 4096, offset 8000 and length 300, e is 3904, start is 4096 and bytes is 4096 *
    // (8299 / 4096) = 8192, so the window runs past the last wanted byte, 8299.
    const uint64_t e = offset % unit;
    start = offset - e;
    bytes = unit * ((unit + e + length - 1) / unit);
    if (start + bytes > size)
        bytes = size - start;
}

// pread may deliver fewer bytes than asked, so the loop advances by what came. End of file before
// n bytes counts as failure.
bool ReadFull(int fd, uint8_t* p, uint64_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t r = pread(fd, p, n, off_t(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= uint64_t(r);
        at += uint64_t(r);
    }
    return true;
}

bool WriteFull(int fd, const uint8_t* p, uint64_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t r = pwrite(fd, p, n, off_t(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= uint64_t(r);
        at += uint64_t(r);
    }
    return true;
}

// Private anonymous memory for the whole block, aligned to the huge-page size and advised
// for huge pages, so the kernel can back it with a few large pages instead of thousands of
// small ones. Null when the address space has no room.
uint8_t* MapAnonymous(uint64_t size) {
    constexpr uint64_t kHuge = 2u << 20;
    const bool huge = size >= kHuge;
    // One extra huge page is mapped so that an aligned start exists wherever mmap puts the span.
    // For 3 MB, 5 MB are mapped; a base 0.5 MB past a boundary gives a lead of 1.5 MB, and the
    // last 0.5 MB is trimmed.
    const uint64_t span = huge ? size + kHuge : size;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto* base = static_cast<uint8_t*>(p);
    if (!huge)
        return base;
    const uint64_t lead = (kHuge - reinterpret_cast<uintptr_t>(base) % kHuge) % kHuge;
    // Rounded up to whole pages because munmap needs a page-aligned address for the tail.
    const uint64_t length = (size + PageSize() - 1) / PageSize() * PageSize();
    if (lead > 0)
        munmap(base, lead);
    if (span - lead > length)
        munmap(base + lead + length, span - lead - length);
    madvise(base + lead, length, MADV_HUGEPAGE);  // a hint only; fine without it
    return base + lead;
}

}  // namespace

// ---- CPageFileStore ----

CPageFileStore::CPageFileStore() : m_windowUnit(256 * PageSize()) {}

CPageFileStore::~CPageFileStore() {
    Close();
}

void CPageFileStore::ForceWindowed(bool on) {
    g_forceWindowed = on;
}

bool CPageFileStore::Create(uint64_t size) {
    Close();
    if (size == 0)
        return false;
    if (!g_forceWindowed.load()) {
        m_wholeView = MapAnonymous(size);
        if (m_wholeView) {
            m_size = size;
            return true;
        }
    }
    // No room for the whole block: a memfd reached through windows.
    const int fd = memfd_create("Raw", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = size;
    // Maps the first window now, so that a mapping failure already shows in Create. GetPtr relies
    // on m_fd and m_size, which is why they are set before.
    if (!GetPtr(0, std::min<uint64_t>(size, 1024))) {
        Close();
        return false;
    }
    return true;
}

uint8_t* CPageFileStore::GetPtr(uint64_t offset, uint64_t length) {
    if (!HasMapping() || offset > m_size)
        return nullptr;
    if (m_wholeView)
        return m_wholeView + offset;
    uint64_t start = 0, bytes = 0;
    WindowFor(m_windowUnit, m_size, offset, length, start, bytes);
    if (int64_t(start) != m_windowOffset || bytes != m_windowLength) {
        if (m_windowView)
            munmap(m_windowView, m_windowLength);
        // Reset before mapping again, so that a failed mmap leaves no stale view for UnmapViews to
        // unmap a second time.
        m_windowView = nullptr;
        m_windowOffset = -1;
        m_windowLength = 0;
        if (bytes == 0)
            return nullptr;
        // MAP_SHARED puts writes into the memfd itself, so they survive the unmapping of this
        // window.
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, off_t(start));
        if (p == MAP_FAILED)
            return nullptr;
        m_windowView = static_cast<uint8_t*>(p);
        m_windowOffset = int64_t(start);
        m_windowLength = bytes;
    }
    return m_windowView + (offset - start);
}

void CPageFileStore::UnmapViews() {
    if (m_wholeView)
        munmap(m_wholeView, m_size);
    if (m_windowView)
        munmap(m_windowView, m_windowLength);
    m_wholeView = nullptr;
    m_windowView = nullptr;
    m_windowOffset = -1;
    m_windowLength = 0;
}

void CPageFileStore::Close() {
    // Must run before m_size is reset, since the whole view is unmapped with that length.
    UnmapViews();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

void CPageFileStore::MoveFrom(CPageFileStore& other) {
    if (&other == this)
        return;
    Close();
    // After Close this store holds only empty values, and the swaps hand those to the other one.
    std::swap(m_fd, other.m_fd);
    std::swap(m_size, other.m_size);
    std::swap(m_wholeView, other.m_wholeView);
    std::swap(m_windowView, other.m_windowView);
    std::swap(m_windowOffset, other.m_windowOffset);
    std::swap(m_windowLength, other.m_windowLength);
}

// ---- CTempFileStore ----

CTempFileStore::~CTempFileStore() {
    Close(true);
}

std::string CTempFileStore::Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = (base && *base) ? base : "/tmp";
    dir += "/kavero-" + std::to_string(getuid());
    // An existing folder is accepted at this point and then has to pass the checks below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // Refuse a folder someone else planted (a link or another owner).
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

bool CTempFileStore::Create(uint64_t size) {
    Close(true);
    m_windowUnit = 4096;
    m_buffer.assign(m_windowUnit, 0);
    m_size = size;
    if (size == 0)
        return false;
    const std::string dir = Folder();
    if (dir.empty())
        return false;
    std::string name = dir + "/RawXXXXXX";
    // mkostemp replaces the six X in place, so name holds the real path afterwards.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        // m_path is not set yet, so Close could not delete this file.
        unlink(name.c_str());
        return false;
    }
    m_fd = fd;
    m_path = name;
    return true;
}

// Whether the window was changed is not recorded, so one that was only read is written too. Length
// 0 means no window is loaded.
bool CTempFileStore::WriteBack() {
    if (m_fd < 0 || m_windowLength == 0)
        return true;
    return WriteFull(m_fd, m_buffer.data(), m_windowLength, uint64_t(m_windowOffset));
}

uint8_t* CTempFileStore::GetPtr(uint64_t offset, uint64_t length) {
    if (m_fd < 0 || offset > m_size)
        return nullptr;
    uint64_t start = 0, bytes = 0;
    WindowFor(m_windowUnit, m_size, offset, length, start, bytes);
    if (int64_t(start) == m_windowOffset && bytes == m_windowLength)
        return m_buffer.data() + (offset - start);
    // The old window has to reach the file before its buffer is reused. If that fails, it stays
    // loaded with its bytes intact.
    if (!WriteBack())
        return nullptr;
    // Marked empty until the read has succeeded; otherwise a half-filled buffer could later be
    // written over good file data.
    m_windowOffset = -1;
    m_windowLength = 0;
    if (m_buffer.size() < bytes)
        m_buffer.resize(bytes);
    if (bytes > 0 && !ReadFull(m_fd, m_buffer.data(), bytes, start))
        return nullptr;
    m_windowOffset = int64_t(start);
    m_windowLength = bytes;
    return m_buffer.data() + (offset - start);
}

int CTempFileStore::Flush() {
    if (m_fd < 0)
        return -1;
    if (!WriteBack())
        return -1;
    return m_fd;
}

// Bytes still in the window are dropped, not written, so a caller keeping the file with remove =
// false has to call Flush first.
void CTempFileStore::Close(bool remove) {
    std::vector<uint8_t>().swap(m_buffer);
    if (m_fd >= 0)
        ::close(m_fd);
    if (remove && !m_path.empty())
        unlink(m_path.c_str());
    m_fd = -1;
    m_size = 0;
    m_windowLength = 0;
    m_windowOffset = -1;
    m_windowUnit = 4096;
    m_path.clear();
}

bool CTempFileStore::MoveFrom(CTempFileStore& other) {
    if (&other == this)
        return IsOpen();
    Close(true);
    if (other.m_fd < 0)
        return false;
    // Keep the bytes written through the other store's last window.
    if (!other.WriteBack())
        return false;
    m_fd = other.m_fd;
    m_path = other.m_path;
    m_size = other.m_size;
    m_windowUnit = other.m_windowUnit;
    m_buffer.assign(m_windowUnit, 0);
    other.m_fd = -1;
    other.m_path.clear();
    // Descriptor and path were cleared above, so this neither closes nor deletes the file that now
    // belongs here.
    other.Close(false);
    return true;
}

}  // namespace kv
