#pragma once
// Files of the document tests: an output folder per test, whole-file reads (file_bytes.h) and
// writes. No test framework, so GoogleTest and Qt Test programs share it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

namespace kvtest {

namespace fs = std::filesystem;

inline void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kvtest
