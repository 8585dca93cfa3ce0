/*
 * Output goes to a hidden file next to the target, which Open creates, Write fills and Commit
 * moves into place. m_fd is 0 or above only between a successful Open and the next Commit or
 * Abandon, and m_temp is non-empty only while a temporary file still has to be moved or removed.
 * The destructor abandons, so an object that goes out of scope without Commit leaves the target
 * alone.
 */
#include "base/atomic_target.h"

#include <fcntl.h>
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
    // realpath fails for a file that does not exist yet; the path is then used as given.
    if (realpath(path.c_str(), resolved))
        target = resolved;
    struct stat st {};
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) {
            // Callers report why, as for any other failed call.
            errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EACCES : EINVAL;
            return false;
        }
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is put back at once. mkostemp creates files
        // with mode 0600; a mask of 022 gives the usual 0644 instead.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = target.rfind('/');
    // The same folder keeps the rename within one file system. For "/a" the folder part is empty
    // and the name becomes "/.a.XXXXXX", still in the root.
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "/." + name + ".XXXXXX";
    // mkostemp replaces the X's in place, so temp holds the real name afterwards.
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
        // A write may take only part of the data; the loop goes on with the rest.
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool CAtomicTarget::Commit() {
    if (m_fd < 0)
        return false;
    // The descriptor is closed whether or not the flush worked; the first failure is the one told.
    bool ok = fsync(m_fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    m_fd = -1;
    // The rename waits for a good flush and close, so an incomplete file never replaces the old
    // one.
    if (ok && rename(m_temp.c_str(), m_target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(m_temp.c_str());
        m_temp.clear();
        // unlink may have changed errno, so the saved value is put back last.
        errno = error;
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

}  // namespace kv
