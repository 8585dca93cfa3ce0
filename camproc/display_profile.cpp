// The display's profile as the desktop's colour service names it. The service is asked through its
// command-line client, run with fixed arguments and no shell, so the library links nothing for it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "camproc/dscproc2.h"

extern char** environ;

namespace {

constexpr char kClient[] = "colormgr";
constexpr int kTimeoutMs = 5000;
constexpr size_t kOutputLimit = 1 << 16;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd;
};

// The environment of the client: ours, with its messages in the C locale so the field names can be
// recognised.
std::vector<std::string> ClientEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "LANGUAGE=", 9) != 0) {
            env.emplace_back(*e);
        }
    }
    env.emplace_back("LC_ALL=C");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void Reap(pid_t pid, int* status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Runs the client with the arguments and collects its standard output. False when it cannot be
// started, fails, or does not finish in time (it is then killed).
bool RunClient(std::vector<std::string> args, std::string& output) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    args.insert(args.begin(), kClient);
    std::vector<char*> argv = Pointers(args);
    std::vector<std::string> envStrings = ClientEnvironment();
    std::vector<char*> envp = Pointers(envStrings);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, kClient, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    if (spawned != 0) {
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    bool finished = false;
    char buffer[4096];
    while (!finished) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            break;
        }
        pollfd p{readEnd.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            finished = n == 0;
            break;
        }
        if (output.size() + static_cast<size_t>(n) > kOutputLimit) {
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    readEnd.Reset();
    if (!finished) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    Reap(pid, &status);
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The value of the first line of the form "Name: value" (leading blanks allowed), or empty.
std::string FieldValue(const std::string& text, const char* name) {
    const size_t nameLength = std::strlen(name);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        size_t at = text.find_first_not_of(" \t", start);
        if (at < end && text.compare(at, nameLength, name) == 0 && at + nameLength < end &&
            text[at + nameLength] == ':') {
            const size_t first = text.find_first_not_of(" \t", at + nameLength + 1);
            if (first < end) {
                size_t last = text.find_last_not_of(" \t\r", end - 1);
                return text.substr(first, last + 1 - first);
            }
        }
        start = end + 1;
    }
    return {};
}

std::string DefaultDisplayProfile() {
    std::string devices;
    if (!RunClient({"get-devices-by-kind", "display"}, devices)) {
        return {};
    }
    const std::string device = FieldValue(devices, "Object Path");
    if (device.empty()) {
        return {};
    }
    std::string profile;
    if (!RunClient({"device-get-default-profile", device}, profile)) {
        return {};
    }
    return FieldValue(profile, "Filename");
}

}  // namespace

extern "C" DscErrorCode DSCGetOSDefaultDisplayProfile(char out[DSC_PROFILE_PATH_BYTES]) {
    if (out == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    out[0] = '\0';
    std::string path;
    try {
        path = DefaultDisplayProfile();
    } catch (const std::bad_alloc&) {
        return DSC_ERR_NO_DISPLAY_PROFILE;
    }
    // A path that does not fit the buffer would name another file once cut, so it counts as none.
    struct stat st;
    if (path.empty() || path[0] != '/' || path.size() >= DSC_PROFILE_PATH_BYTES ||
        ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return DSC_ERR_NO_DISPLAY_PROFILE;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return DSC_OK;
}
