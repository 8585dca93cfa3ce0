/*
 * Reads and writes typed settings held in one text file for each root. A getter loads and parses
 * the whole file through Load on each call and keeps no cache, so it sees what other processes
 * wrote. The setters go through Update, which locks, reads, changes one value and swaps in a
 * complete new file by rename; readers take no lock and meet either the old file or the new one.
 * Only the current user's root can be written. StateMutex guards the process-wide statics.
 */
#include "platform/registry.h"

#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace kv {
namespace registry {
namespace {

namespace fs = std::filesystem;

// Not recursive: FilePath and ReportOnce both take it, so neither may be called while it is held.
std::mutex& StateMutex() {
    static std::mutex m;
    return m;
}

fs::path& MachineOverride() {
    static fs::path p;  // guarded by StateMutex
    return p;
}

const char* RootName(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// A file's trouble is reported once per process, not at every read.
void ReportOnce(const fs::path& file, const char* what) {
    static std::set<std::string> reported;  // guarded by StateMutex
    std::lock_guard lock(StateMutex());
    // Keyed by the path alone, so a file already reported as unreadable is not reported again as
    // damaged.
    if (reported.insert(file.string()).second) {
        qWarning("settings file %s %s; its values read as unset", file.c_str(), what);
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up, so that a caller can close it and check the result without a second
    // close in the destructor.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWhole(const fs::path& file, std::string& out) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) {
            return ReadResult::Ok;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadResult::Failed;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes data to a new file in dir named prefix + XXXXXX and renames it to target.
bool ReplaceFile(const fs::path& target, std::string_view data, mode_t mode) {
    // Made beside the target, since rename replaces a file in one step only within one file
    // system.
    std::string tmpl = target.string() + ".XXXXXX";
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    // mkostemp creates the file as 0600, so the mode is set here. The fsync comes before the
    // rename, so that the new name does not reach the disk ahead of the data.
    bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    // close stands first so that it runs even after a failure; its own error also stops the
    // rename.
    ok = ::close(fd.release()) == 0 && ok;
    if (ok && ::rename(tmpl.c_str(), target.c_str()) == 0) {
        return true;
    }
    ::unlink(tmpl.c_str());
    return false;
}

// Keeps the bytes of a file that could not be parsed before it is rewritten; never replaces an
// earlier copy.
bool KeepBadCopy(const fs::path& file, std::string_view bytes) {
    for (int n = 0; n < 1000; ++n) {
        // Tries .bad, then .bad.1 up to .bad.999; O_EXCL makes open fail on a name already taken
        // instead of overwriting it.
        std::string name = file.string() + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        Fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        bool ok = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
        ok = ::close(fd.release()) == 0 && ok;
        if (!ok) {
            ::unlink(name.c_str());
        }
        return ok;
    }
    return false;
}

// The file's contents, or empty ones when it is missing, unreadable or corrupt.
RegistryData Load(RegistryRoot root) {
    fs::path file = FilePath(root);
    std::string text;
    switch (ReadWhole(file, text)) {
        case ReadResult::Missing:
            return {};
        case ReadResult::Failed:
            ReportOnce(file, "cannot be read");
            return {};
        case ReadResult::Ok:
            break;
    }
    auto data = RegistryData::parse(text, RootName(root));
    if (!data) {
        ReportOnce(file, "is damaged");
        return {};
    }
    return std::move(*data);
}

bool IsValidName(std::string_view s) {
    // Names must survive the text form: no line breaks, valid UTF-8.
    if (s.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    // Invalid UTF-8 comes back as the replacement character, so the bytes differ: FF returns as EF
    // BF BD.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUtf8().toStdString() == s;
}

// Read, change and replace the current user's file under its lock.
bool Update(RegistryRoot root, std::string_view key, std::string_view name, RegistryValue value) {
    if (root != RegistryRoot::CurrentUser || !IsValidName(key) || !IsValidName(name)) {
        return false;
    }
    fs::path file = FilePath(root);
    std::error_code ec;
    // A symbolic link stays in place and the file it points at is replaced.
    if (fs::is_symlink(file, ec)) {
        file = fs::weakly_canonical(file, ec);
        if (ec) {
            return false;
        }
    }
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        return false;
    }
    // The lock lives in a file of its own: the settings file itself is replaced by each write.
    fs::path lockPath = file;
    // Named after the resolved file, so writers coming through the link and directly share one
    // lock.
    lockPath += ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        return false;
    }
    // Held until lock is destroyed on return, and so over both the read and the rename; otherwise
    // two writers could start from the same contents and one change would be lost. Each call opens
    // the lock file itself, so flock also keeps threads of this process apart.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }

    std::string text;
    RegistryData data;
    // For a new file; an existing one passes its permission bits on to its replacement.
    mode_t mode = 0600;
    switch (ReadWhole(file, text)) {
        case ReadResult::Missing:
            break;
        case ReadResult::Failed:
            // Without its bytes there is nothing to keep: better not to write than to lose them.
            ReportOnce(file, "cannot be read");
            return false;
        case ReadResult::Ok: {
            struct stat st;
            if (::stat(file.c_str(), &st) == 0) {
                mode = st.st_mode & 07777;
            }
            auto parsed = RegistryData::parse(text, RootName(root));
            if (parsed) {
                data = std::move(*parsed);
            } else {
                ReportOnce(file, "is damaged");
                // data is still empty here, so the rewrite will hold only the new value; without a
                // saved copy the write is given up.
                if (!KeepBadCopy(file, text)) {
                    return false;
                }
            }
            break;
        }
    }
    // An unchanged value counts as success without touching the file.
    if (const RegistryValue* old = data.find(key, name); old != nullptr && *old == value) {
        return true;
    }
    data.set(key, name, std::move(value));
    return ReplaceFile(file, data.serialize(RootName(root)), mode);
}

fs::path ProgramFolder() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the length comes from n.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return fs::current_path();
    }
    return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path();
}

}  // namespace

fs::path FilePath(RegistryRoot root) {
    if (root == RegistryRoot::LocalMachine) {
        {
            std::lock_guard lock(StateMutex());
            if (!MachineOverride().empty()) {
                return MachineOverride();
            }
        }
        return ProgramFolder() / "machine.reg";
    }
    // The base directory must be absolute; a relative one is ignored.
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = fs::path(home) / ".config";
    } else {
        base = fs::temp_directory_path();
    }
    return base / "Kavero" / "user.reg";
}

void SetMachineFilePath(const fs::path& path) {
    std::lock_guard lock(StateMutex());
    // An empty path brings back the default beside the program.
    MachineOverride() = path;
}

std::optional<uint32_t> GetDword(RegistryRoot root, std::string_view key, std::string_view name) {
    RegistryData data = Load(root);
    const RegistryValue* v = data.find(key, name);
    // A value of another type reads as unset and is not converted; the size test keeps the four
    // index reads below in range.
    if (v == nullptr || v->type != RegistryValue::Dword || v->data.size() != 4) {
        return std::nullopt;
    }
    // Low byte first: 78 56 34 12 gives 0x12345678. The top byte is cast before the shift, because
    // a uint8_t is promoted to int and 0x80 << 24 does not fit there.
    return v->data[0] | v->data[1] << 8 | v->data[2] << 16 | static_cast<uint32_t>(v->data[3]) << 24;
}

std::optional<std::string> GetString(RegistryRoot root, std::string_view key, std::string_view name) {
    RegistryData data = Load(root);
    const RegistryValue* v = data.find(key, name);
    if (v == nullptr || v->type != RegistryValue::String) {
        return std::nullopt;
    }
    return std::string(v->data.begin(), v->data.end());
}

std::optional<std::vector<uint8_t>> GetBinary(RegistryRoot root, std::string_view key,
                                              std::string_view name) {
    RegistryData data = Load(root);
    const RegistryValue* v = data.find(key, name);
    if (v == nullptr || v->type != RegistryValue::Binary) {
        return std::nullopt;
    }
    return v->data;
}

bool SetDword(RegistryRoot root, std::string_view key, std::string_view name, uint32_t value) {
    // Split by shifts, low byte first, so the stored order does not depend on the machine's:
    // 0x12345678 becomes 78 56 34 12, as GetDword expects.
    return Update(root, key, name,
                  {RegistryValue::Dword,
                   {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}});
}

bool SetString(RegistryRoot root, std::string_view key, std::string_view name, std::string_view value) {
    // The bytes are kept without a terminator; the vector's size carries the length.
    return Update(root, key, name, {RegistryValue::String, std::vector<uint8_t>(value.begin(), value.end())});
}

bool SetBinary(RegistryRoot root, std::string_view key, std::string_view name,
               std::span<const uint8_t> value) {
    return Update(root, key, name, {RegistryValue::Binary, std::vector<uint8_t>(value.begin(), value.end())});
}

}  // namespace registry
}  // namespace kv
