#pragma once
// The program's private folder for temporary files below the user's data folder:
// $XDG_DATA_HOME (else ~/.local/share), then "Kavero/7300/Temp". Qt-free, so the camera library
// and the plug-ins build it as well.

#include <string>

namespace kv {

// Creates every missing level (0700, private to the user) and returns the folder with a
// trailing '/'; empty when no data folder is known.
std::string UserTempFolder();

}  // namespace kv
