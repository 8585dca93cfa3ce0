// Small fixtures for the helper tests: a fresh folder per test under the test output folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

namespace kv::test {

inline std::string FreshFolder(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path("app_helpers") /
                                      (std::string(info->test_suite_name()) + "." + info->name()) / name;
    return kvtest::FreshOutputDir(dir.string()).string();
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace kv::test
