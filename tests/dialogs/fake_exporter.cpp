// A test exporter for the save front end. It lists "JPG" and "TIF" and behaves as the environment
// variable KAVERO_FAKE_EXPORT says:
//  fail (or unset)  writes part of a file and reports a write error
//  full             the same, its write refused for want of room (ENOSPC, from /dev/full); its
//                   clean-up then fails too and leaves another errno behind
//  eio              the same, its write failing with a device error (EIO); its clean-up then
//                   leaves ENOSPC behind
//  slow             writes a byte at each of 200 progress steps and stops when asked
//  quiet            writes its file at once without any progress report
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "imageio/plugin_api.h"

namespace {

int16_t Fail(const char* path) {
    if (FILE* f = std::fopen(path, "wb")) {
        std::fputs("partial", f);
        std::fclose(f);
    }
    return KV_STATUS_WRITE_ERROR;
}

// The errno of a write to /dev/full, which has no room for anything.
int WriteToFullDevice() {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = ::write(fd, "x", 1) < 0 ? errno : 0;
    ::close(fd);
    return error;
}

// The status comes from the failing write itself; what the clean-up does to errno afterwards must
// not matter.
int16_t FailWriting(const char* path, bool full) {
    Fail(path);
    const int error = full ? WriteToFullDevice() : EIO;
    const int16_t status = KvWriteFailureStatus(error, KV_STATUS_WRITE_ERROR);
    if (full) {
        ::close(-1);  // EBADF
    } else {
        WriteToFullDevice();  // ENOSPC
    }
    return status;
}

int16_t Slow(const char* path, ProgressProc progress, void* context) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        return KV_STATUS_OPEN_FAILED;
    }
    int16_t status = KV_STATUS_OK;
    if (progress && progress(0, 200, context) != 0) {
        status = KV_STATUS_EXPORT_CANCELLED;
    }
    // A slow exporter's work, which tests cancel halfway: pauses, not waits for anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 1; i <= 200 && status == KV_STATUS_OK; ++i) {
        std::fputc('s', f);
        std::fflush(f);
        if (progress && progress(i, 200, context) != 0) {
            status = KV_STATUS_EXPORT_CANCELLED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // work, as above
    }
    std::fclose(f);
    return status;
}

int16_t Quiet(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        return KV_STATUS_OPEN_FAILED;
    }
    std::fputs("quiet export", f);
    return std::fclose(f) == 0 ? KV_STATUS_OK : KV_STATUS_WRITE_ERROR;
}

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "Fake";

KV_PLUGIN_EXPORT int16_t ExportNameProc(char name[256]) {
    std::strcpy(name, "Fake");
    return 1;
}

KV_PLUGIN_EXPORT int16_t ExportExtProc(char ext[][8]) {
    const char* names[] = {"JPG", "TIF"};
    const int n = static_cast<int>(sizeof names / sizeof names[0]);
    for (int i = 0; i < n; ++i) {
        std::memset(ext[i], 0, 8);
        std::strcpy(ext[i], names[i]);
    }
    return static_cast<int16_t>(n);
}

KV_PLUGIN_EXPORT int32_t ExportInfoProc(int32_t) {
    return 1;
}

KV_PLUGIN_EXPORT int16_t ImageExportWithDataProc(const char* path, int32_t, const void*, int32_t,
                                                 const KvRgbQuad*, int32_t, int32_t, float, float, int32_t,
                                                 int32_t, int32_t, int32_t, const void*, int32_t, const void*,
                                                 int32_t, const ExportTagRecord*, int32_t, int32_t,
                                                 ProgressProc progress, void* context) {
    const char* mode = std::getenv("KAVERO_FAKE_EXPORT");
    const std::string behaviour = mode ? mode : "fail";
    if (behaviour == "slow") {
        return Slow(path, progress, context);
    }
    if (behaviour == "quiet") {
        return Quiet(path);
    }
    if (behaviour == "full" || behaviour == "eio") {
        return FailWriting(path, behaviour == "full");
    }
    return Fail(path);
}

}  // extern "C"
