#include "plugins/common/plugin_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kv {

CAtomicTarget::~CAtomicTarget() {
    Abandon();
}

bool CAtomicTarget::Open(const std::string& path) {
    Abandon();
    // Write through a link to the file it names.
    char resolved[PATH_MAX];
    std::string target = path;
    if (realpath(path.c_str(), resolved))
        target = resolved;
    struct stat st {};
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))
            return false;
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "/." + name + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    fchmod(fd, mode);
    m_fd = fd;
    m_temp = temp;
    m_target = target;
    return true;
}

bool CAtomicTarget::Write(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(m_fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool CAtomicTarget::Commit() {
    if (m_fd < 0)
        return false;
    const bool ok = fsync(m_fd) == 0 && ::close(m_fd) == 0;
    m_fd = -1;
    if (!ok || rename(m_temp.c_str(), m_target.c_str()) != 0) {
        unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    m_temp.clear();
    return true;
}

void CAtomicTarget::Abandon() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty())
        unlink(m_temp.c_str());
    m_temp.clear();
}

CRowSource::CRowSource(const void* pixels, intptr_t mapping, intptr_t file, int64_t mappingSize)
    : m_pixels(static_cast<const uint8_t*>(pixels)),
      m_mapping(int(mapping)),
      m_file(int(file)),
      m_size(mappingSize) {
    if (!m_pixels && m_mapping >= 0 && m_size > 0) {
        void* v = mmap(nullptr, size_t(m_size), PROT_READ, MAP_SHARED, m_mapping, 0);
        if (v != MAP_FAILED)
            m_view = static_cast<uint8_t*>(v);
    }
}

CRowSource::~CRowSource() {
    if (m_view)
        munmap(m_view, size_t(m_size));
}

const uint8_t* CRowSource::Get(int64_t offset, int64_t length) {
    if (offset < 0 || length < 0)
        return nullptr;
    if (m_pixels)
        return m_pixels + offset;
    if (m_view)
        return offset + length <= m_size ? m_view + offset : nullptr;
    if (m_file >= 0) {
        if (int64_t(m_buffer.size()) < length)
            m_buffer.resize(size_t(length));
        int64_t done = 0;
        while (done < length) {
            const ssize_t n =
                pread(m_file, m_buffer.data() + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return nullptr;
            done += n;
        }
        return m_buffer.data();
    }
    return nullptr;
}

}  // namespace kv
