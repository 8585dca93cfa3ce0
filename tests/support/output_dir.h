// A test's own folder below the build's test output folder, where it leaves what it writes for a
// look afterwards. The folder comes from the environment as CTest sets it, else from the build, so
// that a test binary run by hand writes to the same place.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace kvtest {

namespace detail {

inline std::filesystem::path OutputRoot() {
    const char* env = std::getenv("KAVERO_TEST_OUTPUT_DIR");
    return env && *env ? env : KAVERO_TEST_OUTPUT_DIR;
}

}  // namespace detail

// The folder `name` (a relative path; empty: the output folder itself), created when missing.
inline std::filesystem::path OutputDir(std::string_view name = {}) {
    std::filesystem::path dir = detail::OutputRoot();
    if (!name.empty())
        dir /= name;
    std::filesystem::create_directories(dir);
    return dir;
}

// The folder `name` emptied first, so that nothing an earlier run left there passes for this
// run's. Never the output folder itself: other tests' output lies there.
inline std::filesystem::path FreshOutputDir(std::string_view name) {
    if (name.empty())
        throw std::invalid_argument("FreshOutputDir needs a folder name");
    const std::filesystem::path dir = detail::OutputRoot() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace kvtest
