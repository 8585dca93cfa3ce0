// The browser tests' installation: the staged importer plug-ins linked into a home folder the
// registry names, a data folder of their own (so the cache folder is theirs), and small helpers
// that make fixtures with the image tools.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "platform/registry.h"

namespace browser_test {

namespace fs = std::filesystem;

inline std::string Out(const std::string& name) {
    return std::string(KAVERO_TEST_OUTPUT_DIR) + "/browser_" + name;
}

// Runs a shell command; its standard output.
inline std::string Sh(const std::string& command, int* status = nullptr) {
    QProcess p;
    p.start("/bin/sh", {"-c", QString::fromStdString(command)});
    p.waitForFinished(120000);
    if (status)
        *status = p.exitCode();
    return p.readAllStandardOutput().toStdString();
}

inline std::string Q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

inline QByteArray Sha(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

inline void WriteText(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.data(), qint64(text.size()));
}

// A picture of one colour, written by ImageMagick in the format of the extension.
inline void MakeImage(const std::string& path, int w, int h, const std::string& colour = "red") {
    Sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour +
       " -type TrueColor " + Q(path));
}

// One installation and data folder per test program.
class Install {
public:
    // `extra`: more importers (full paths) to link beside the staged ones.
    explicit Install(const std::string& name, const std::vector<std::string>& extra = {})
        : home_(Out(name + "_home")), data_(Out(name + "_data")) {
        fs::remove_all(home_);
        fs::remove_all(data_);
        fs::create_directories(home_ + "/Importer");
        fs::create_directories(data_);
        for (const char* plugin : {"BMP.IPL", "JPEG.IPL", "TIFF.IPL"})
            fs::create_symlink(std::string(KAVERO_STAGE_DIR) + "/Importer/" + plugin,
                               home_ + "/Importer/" + plugin);
        for (const std::string& plugin : extra)
            fs::create_symlink(plugin, home_ + "/Importer/" + fs::path(plugin).filename().string());
        WriteText(
            home_ + "/machine.reg",
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + home_ + "\"\n");
        kv::registry::SetMachineFilePath(home_ + "/machine.reg");
        kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
        kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (data_ + "/config").c_str(), 1);
        cache_ = kv::GetCacheFolder();
    }
    ~Install() { kv::registry::SetMachineFilePath({}); }
    const std::string& Cache() const { return cache_; }
    const std::string& Home() const { return home_; }

private:
    std::string home_;
    std::string data_;
    std::string cache_;
};

}  // namespace browser_test
