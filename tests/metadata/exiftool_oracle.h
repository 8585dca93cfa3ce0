#pragma once

// exiftool as the metadata tests' oracle: one process kept running for the whole test program
// (-stay_open), so that a check costs a request rather than a start of Perl.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace exif_test {

class ExifTool {
public:
    // The program's one exiftool, started on first use.
    static ExifTool& Shared() {
        static ExifTool tool;
        return tool;
    }

    // The output of one command (stdout and stderr), the arguments given one to a line as
    // exiftool's argument files take them: no shell quoting.
    std::string Run(const std::vector<std::string>& args) {
        if (m_pid < 0) {
            return {};
        }
        const std::string marker = "{ready" + std::to_string(++m_sequence) + "}\n";
        std::string request;
        for (const std::string& a : args) {
            request += a + "\n";
        }
        request += "-execute" + std::to_string(m_sequence) + "\n";
        for (size_t done = 0; done < request.size();) {
            const ssize_t n = ::write(m_in, request.data() + done, request.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return {};
            }
            done += static_cast<size_t>(n);
        }
        std::string out;
        char buf[65536];
        while (out.size() < marker.size() ||
               out.compare(out.size() - marker.size(), marker.size(), marker) != 0) {
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        out.resize(out.size() - marker.size());
        return out;
    }

    // Every tag of a file by "Group:Name" (family 1 groups, duplicates and unknown tags included,
    // numbers as stored, binary values in base64), from one listing; extra options narrow it.
    std::map<std::string, std::string> Tags(const std::string& path,
                                            const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"-j", "-G1", "-a", "-n", "-U", "-b"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(path);
        std::map<std::string, std::string> tags;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(Run(args)));
        const QJsonObject object = doc.array().at(0).toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue v = it.value();
            if (it.key() == "SourceFile") {
                continue;
            }
            tags[it.key().toStdString()] =
                v.isString()   ? v.toString().toStdString()
                : v.isDouble() ? QByteArray::number(v.toDouble(), 'g', 15).toStdString()
                               : QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
        }
        return tags;
    }

    // The warnings and errors exiftool's validation finds in a file, one to a line.
    std::string Validate(const std::string& path) {
        std::istringstream lines(Run({"-validate", "-warning", "-error", "-a", "-s", path}));
        std::string kept;
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Warning", 0) == 0 || line.rfind("Error", 0) == 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }

    // The same lines as a set, to tell which ones an export added.
    std::set<std::string> Warnings(const std::string& path) {
        std::istringstream lines(Validate(path));
        std::set<std::string> warnings;
        for (std::string line; std::getline(lines, line);) {
            warnings.insert(line);
        }
        return warnings;
    }

    // The stored format of every tag in one verbose listing, by directory and tag id:
    // "ExifIFD 0xa002" -> "int16u[1]".
    std::map<std::string, std::string> Formats(const std::string& path) {
        std::map<std::string, std::string> formats;
        std::istringstream lines(Run({"-v2", path}));
        std::string line;
        std::vector<std::string> directories;  // by depth, the depth being the bars before the line
        while (std::getline(lines, line)) {
            const size_t depth = static_cast<size_t>(std::count(line.begin(), line.end(), '|'));
            if (const size_t at = line.find("+ ["); at != std::string::npos) {
                directories.resize(depth + 1);
                directories[depth] = line.substr(at + 3, line.find(' ', at + 3) - at - 3);
                continue;
            }
            const size_t tag = line.find("- Tag 0x");
            const size_t comma = line.find(", ", tag);
            const size_t close = line.find(')', comma);
            if (tag == std::string::npos || comma == std::string::npos || close == std::string::npos ||
                depth == 0 || depth > directories.size()) {
                continue;
            }
            formats[directories[depth - 1] + " " + line.substr(tag + 6, 6)] =
                line.substr(comma + 2, close - comma - 2);
        }
        return formats;
    }

    ExifTool(const ExifTool&) = delete;
    ExifTool& operator=(const ExifTool&) = delete;

private:
    ExifTool() {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        ::signal(SIGPIPE, SIG_IGN);  // a dead oracle fails the checks, not the program
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::dup2(fromChild[1], 2);
            ::execlp("exiftool", "exiftool", "-stay_open", "True", "-@", "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
    }

    ~ExifTool() {
        if (m_pid > 0) {
            const std::string stop = "-stay_open\nFalse\n";
            [[maybe_unused]] const ssize_t n = ::write(m_in, stop.data(), stop.size());
            ::close(m_in);
            ::close(m_out);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_sequence = 0;
};

}  // namespace exif_test
