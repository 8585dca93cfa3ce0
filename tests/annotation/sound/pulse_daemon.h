// A PulseAudio daemon of the test's own: private runtime folder, a sink and a null source as
// defaults, no autospawn; this process and the tools it starts talk to it through the environment.
// The sink writes what it plays, in the order it plays it, to a pipe that a reader of ours copies
// into a file (SinkOutput): mono, 16-bit little-endian, 44100 Hz. Ended by its pid. Works as root
// (CI), where no session daemon exists.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class PulseDaemon {
public:
    static constexpr const char* kSink = "kv_sink";
    static constexpr int kSinkRate = 44100;
    static constexpr const char* kSource = "kv_source";

    PulseDaemon() = default;
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;
    ~PulseDaemon() { Stop(); }

    // Starts the daemon and waits until it answers; false with the reason when it cannot.
    bool Start(std::string* error) {
        char folder[] = "/tmp/kv-pulse-XXXXXX";
        if (!mkdtemp(folder)) {
            *error = "no private runtime folder";
            return false;
        }
        dir_ = folder;
        std::ofstream(dir_ + "/default.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1\n"
            << "load-module module-pipe-sink sink_name=" << kSink << " file=" << dir_
            << "/sink.fifo format=s16le rate=" << kSinkRate << " channels=1 use_system_clock_for_timing=yes\n"
            << "load-module module-null-source source_name=" << kSource << "\n"
            << "set-default-sink " << kSink << "\n"
            << "set-default-source " << kSource << "\n";
        std::ofstream(dir_ + "/client.conf") << "autospawn = no\n";
        setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
        setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);
        setenv("PULSE_COOKIE", (dir_ + "/cookie").c_str(), 1);

        const std::string config = dir_ + "/default.pa";
        pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--system=no", "--disable-shm=yes", "--log-target=stderr", "-F", config},
                     dir_ + "/daemon.log");
        if (pid_ <= 0) {
            *error = "pulseaudio cannot be started";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                *error = "pulseaudio ended at start: " + Log();
                return false;
            }
            if (std::system("pactl info >/dev/null 2>&1") == 0) {
                reader_ = Spawn({"cat", dir_ + "/sink.fifo"}, SinkOutput());
                if (reader_ <= 0) {
                    *error = "the sink's output cannot be read";
                    Stop();
                    return false;
                }
                return true;
            }
            // Polled: the daemon tells no one when it starts to answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        *error = "pulseaudio did not answer: " + Log();
        Stop();
        return false;
    }

    void Stop() {
        if (reader_ > 0) {
            kill(reader_, SIGTERM);
            waitpid(reader_, nullptr, 0);
            reader_ = -1;
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
            dir_.clear();
        }
    }

    // Starts a program with its output sent to `log`; its pid, or -1. The program ends with the
    // test process, even when the test crashes.
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(127);
            }
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    const std::string& Folder() const { return dir_; }
    // Everything the sink has played so far, as it reached the reader.
    std::string SinkOutput() const { return dir_ + "/sink.raw"; }

private:
    std::string Log() const {
        std::ifstream in(dir_ + "/daemon.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
    pid_t pid_ = -1;
    pid_t reader_ = -1;
};
