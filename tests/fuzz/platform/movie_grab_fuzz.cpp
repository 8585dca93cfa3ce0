// Movies from outside through the first-picture grab: the demuxer, decoder and conversion on
// whatever bytes arrive, read from a memory file under a path like any movie.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = [] {
        av_log_set_level(AV_LOG_QUIET);  // the library's complaints about each input are noise here
        return memfd_create("movie", 0);
    }();
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    kv::movie::Picture picture;
    kv::movie::GrabFirstPicture("/proc/self/fd/" + std::to_string(fd), picture);
    return 0;
}
