#pragma once
// Shared set-up of the raw tests: a private data folder for the temporary mosaics and helpers to
// open generated files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "camproc/dscproc2.h"
#include "camproc/raw_state.h"
#include "tests/support/output_dir.h"
#include "vrw_gen.h"

namespace rawtest {

inline std::string OutputDir(const std::string& name) {
    return kvtest::FreshOutputDir("camproc_raw/" + name).string();
}

class RawTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Only the test's own name is made a plain file name; the output folder stays as it is.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '<' || c == '>' || c == ' ') {
                c = '_';
            }
        }
        dir_ = OutputDir(name);
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        dsc::SetFreeSpaceQuery(nullptr);
    }
    void TearDown() override {
        DSCVRWEnd();
        dsc::SetFreeSpaceQuery(nullptr);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string TempFolder() const {
        return dir_ + "/data/Kavero/7300/Temp/" + std::to_string(getpid()) + "/";
    }

    std::string WriteFile(const std::string& name, const vrwgen::Options& o) {
        const std::string path = Path(name);
        vrwgen::Write(path, vrwgen::Build(o));
        return path;
    }

    DscErrorCode Open(const vrwgen::Options& o, VrwDevelopSettings& s, VrwInfo& info,
                      const std::string& name = "test.vrw") {
        s = VrwDevelopSettings{};
        info = VrwInfo{};
        return DSCVRWInit(WriteFile(name, o).c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0);
    }

    std::string dir_;
};

}  // namespace rawtest
