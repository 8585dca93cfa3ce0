/*
 * Finds the user's data folder from the environment or the password database, then creates the
 * path below it level by level.
 */
#include "camproc/temp_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kv {
namespace {

std::string DataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative path is ignored, so the result does not depend on the working directory.
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == 0) {
        return {};
    }
    return std::string(home) + "/.local/share";
}

}  // namespace

std::string UserTempFolder() {
    const std::string data = DataFolder();
    if (data.empty()) {
        return {};
    }
    // The data folder and its parents are created when missing; failures show later, when the
    // temporary files cannot be made.
    std::string folder;
    // Starts behind the leading slash: "/home/u" makes "/home", then "/home/u". For levels that
    // exist mkdir just fails.
    size_t from = 1;
    while (from <= data.size()) {
        const size_t slash = data.find('/', from);
        folder = data.substr(0, slash);
        mkdir(folder.c_str(), 0700);
        if (slash == std::string::npos) {
            break;
        }
        from = slash + 1;
    }
    for (const char* part : {"Kavero", "7300", "Temp"}) {
        folder += "/";
        folder += part;
        mkdir(folder.c_str(), 0700);
    }
    return folder + "/";
}

}  // namespace kv
