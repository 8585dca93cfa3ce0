#pragma once

// The file tests that ask the importer plug-ins of the installation: whether one reads a file, and
// whether the image it holds has a size the windows accept (8 to 3840 pixels a side). Each call
// builds its own importer host, which releases the plug-ins it loaded when it goes; a file no
// plug-in reads, or that cannot be opened, fails both tests without a message.

#include <string>

namespace kv {

bool IsImportableFile(const std::string& path);
bool IsImageFileSizeAllowed(const std::string& path);

}  // namespace kv
