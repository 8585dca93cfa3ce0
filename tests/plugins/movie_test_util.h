// Movies made by ffmpeg at test time, ffmpeg's own reading of them, and the machine registry
// file that the movie importer reads beside the running test program. Qt-free, so the
// ThreadSanitizer build runs it without Qt's uninstrumented process code.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

extern char** environ;

namespace kvtest {

// Runs a program with an argument vector (no shell); its standard output goes to `out`.
inline int Spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A movie from an ffmpeg filter graph: "-f lavfi -i <source>" followed by the encoding arguments.
inline bool MakeMovie(const std::string& path, const std::string& source,
                      const std::vector<std::string>& encode) {
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source};
    args.insert(args.end(), encode.begin(), encode.end());
    args.push_back(path);
    return Spawn(args) == 0;
}

// The coded picture size ffprobe reports for the first video stream.
inline bool ProbeSize(const std::string& movie, int& width, int& height) {
    const std::string out = movie + ".probe";
    if (Spawn({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
               "-of", "csv=p=0", movie},
              out) != 0)
        return false;
    std::ifstream f(out);
    char comma = 0;
    return bool(f >> width >> comma >> height) && comma == ',';
}

// ffmpeg's own first picture (auto-rotated) as top-down R, G, B rows.
inline std::vector<uint8_t> FfmpegFirstPicture(const std::string& movie) {
    const std::string out = movie + ".rgb";
    if (Spawn({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", movie, "-frames:v", "1", "-f", "rawvideo",
               "-pix_fmt", "rgb24", out}) != 0)
        return {};
    return ReadFile(out);
}

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

inline std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::filesystem::path(std::string(buf, n > 0 ? size_t(n) : 0)).parent_path().string();
}

// Replaces the machine registry file beside this program in one step (the plug-in may read it
// at any moment).
inline void WriteMachineRegistry(const std::string& text) {
    const std::string target = ProgramFolder() + "/machine.reg";
    const std::string temp = target + ".new";
    WriteBytes(temp, text);
    std::filesystem::rename(temp, target);
}

}  // namespace kvtest
