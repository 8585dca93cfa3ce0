// VRW.IPL: develops VRW raw files through the camera library into 48-bit RGB, so every program
// reads raw files like any other image. The library is loaded on the first raw file, so programs
// that never see one never load it. Its raw state and temporary files are process-wide: every
// call into it runs under one lock of this plug-in. Colour matching is left to the host.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "camproc/dscproc2.h"
#include "imageio/plugin_api.h"

namespace {

const PluginInfoRecord kImportInfo[] = {{".VRW", "VRW.IPL"}};
constexpr char kImportName[] = "VRW";

constexpr int32_t kRgb48 = 18;  // three 16-bit samples a pixel

std::mutex g_rawLock;

// The camera library's raw functions, found through its ordinal table.
struct RawLibrary {
    void* handle = nullptr;
    decltype(&DSCGetVRWInfo) getInfo = nullptr;
    decltype(&DSCVRWInit) init = nullptr;
    decltype(&DSCVRWImagingExec) imaging = nullptr;
    decltype(&DSCVRWEnd) end = nullptr;
};

// The library sits in the installation folder, one level above this plug-in's folder.
std::string LibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || info.dli_fname == nullptr) {
        return "libdscproc2.so";
    }
    std::string path = info.dli_fname;
    for (int i = 0; i < 2; ++i) {
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    return path + "/libdscproc2.so";
}

// Called with g_rawLock held.
const RawLibrary* Library() {
    static RawLibrary library;
    if (library.handle != nullptr) {
        return &library;
    }
    void* handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    auto find = reinterpret_cast<decltype(&DSCFindOrdinal)>(dlsym(handle, "DSCFindOrdinal"));
    auto entry = [&](int32_t ordinal) -> DscProcAddress {
        const DscOrdinalEntry* e = find != nullptr ? find(ordinal) : nullptr;
        return e != nullptr ? e->address : nullptr;
    };
    RawLibrary found;
    found.handle = handle;
    found.getInfo = reinterpret_cast<decltype(&DSCGetVRWInfo)>(entry(16));
    found.init = reinterpret_cast<decltype(&DSCVRWInit)>(entry(5));
    found.imaging = reinterpret_cast<decltype(&DSCVRWImagingExec)>(entry(4));
    found.end = reinterpret_cast<decltype(&DSCVRWEnd)>(entry(6));
    if (found.getInfo == nullptr || found.init == nullptr || found.imaging == nullptr ||
        found.end == nullptr) {
        dlclose(handle);
        return nullptr;
    }
    library = found;
    return &library;
}

int16_t Status(DscErrorCode code) {
    switch (code) {
        case DSC_OK:
            return KV_STATUS_OK;
        case DSC_ERR_NO_MEMORY:
            return KV_STATUS_NO_MEMORY;
        case DSC_ERR_OPEN_FAILED:
            return KV_STATUS_OPEN_FAILED;
        case DSC_ERR_CANCELLED:
            return KV_STATUS_CANCELLED;
        case DSC_ERR_DISK_FULL:
        case DSC_ERR_SHORT_WRITE:
            return KV_STATUS_WRITE_ERROR;
        default:
            return KV_STATUS_UNSUPPORTED;
    }
}

// The developed image is the sensor less a border of 4 samples each side.
int16_t ReadInfo(const RawLibrary& lib, const char* path, RawImageInfo& ri) {
    VrwDevelopSettings settings{};
    VrwInfo info{};
    if (DscErrorCode rc = lib.getInfo(path, &settings, &info)) {
        return Status(rc);
    }
    // The head tells the sensor size for every model; read it from the PRD block.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return KV_STATUS_OPEN_FAILED;
    }
    uint8_t head[16 + 12] = {};
    const bool ok = pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    close(fd);
    if (!ok) {
        return KV_STATUS_READ_ERROR;
    }
    const int height = head[24] << 8 | head[25], width = head[26] << 8 | head[27];
    if (width <= 8 || height <= 8) {
        return KV_STATUS_UNSUPPORTED;
    }
    ri = RawImageInfo{};
    ri.type = kRgb48;
    ri.orientation = 0;
    ri.width = width - 8;
    ri.height = height - 8;
    ri.xResolution = 72.0f;
    ri.yResolution = 72.0f;
    ri.channels = 3;
    ri.bitsPerChannel = 16;
    return KV_STATUS_OK;
}

struct HostProgress {
    ProgressProc progress;
    void* context;
};

// The library stops only on 1; the host's callback on any nonzero value.
int32_t ForwardProgress(int32_t current, int32_t total, void* context) {
    const auto* host = static_cast<const HostProgress*>(context);
    return host->progress != nullptr && host->progress(current, total, host->context) != 0 ? 1 : 0;
}

bool ReadRows(const char* path, uint8_t* pixels, int32_t width, int32_t height) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const size_t row = static_cast<size_t>(width) * 6;
    const size_t stride = (row + 3) / 4 * 4;
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y) {
        uint8_t* out = pixels + stride * y;
        size_t done = 0;
        while (done < row) {
            const ssize_t n = pread(fd, out + done, row - done, static_cast<off_t>(row * y + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Samples are little-endian in the file, native in the image.
        if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
            for (size_t i = 0; i + 1 < row; i += 2) {
                std::swap(out[i], out[i + 1]);
            }
        }
    }
    close(fd);
    return ok;
}

int16_t Develop(const RawLibrary& lib, const char* path, uint8_t* pixels, ProgressProc progress,
                void* context) {
    RawImageInfo ri;
    if (int16_t s = ReadInfo(lib, path, ri)) {
        return s;
    }
    VrwDevelopSettings settings{};
    VrwInfo info{};
    DscErrorCode rc = lib.init(path, &settings, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0);
    if (rc != DSC_OK) {
        lib.end();
        return Status(rc);
    }
    VrwImageRecord result8{}, result16{};
    HostProgress host{progress, context};
    rc = lib.imaging(nullptr, nullptr, &result8, &result16, settings, &ForwardProgress, &host);
    lib.end();
    int16_t status = Status(rc);
    if (rc == DSC_OK && (result16.image.width != ri.width || result16.image.height != ri.height ||
                         !ReadRows(result16.path, pixels, ri.width, ri.height))) {
        status = KV_STATUS_READ_ERROR;
    }
    // The developed files are ours to remove, whatever happened.
    if (result8.path[0] != 0) {
        unlink(result8.path);
    }
    if (result16.path[0] != 0) {
        unlink(result16.path);
    }
    return status;
}

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "VRW";

#include "plugins/common/import_entries.h"

KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char* path, const KvRect*, RawImageInfo* info, int32_t) {
    if (path == nullptr || info == nullptr) {
        return KV_STATUS_UNSUPPORTED;
    }
    try {
        std::lock_guard<std::mutex> lock(g_rawLock);
        const RawLibrary* lib = Library();
        if (lib == nullptr) {
            return KV_STATUS_UNSUPPORTED;
        }
        return ReadInfo(*lib, path, *info);
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

KV_PLUGIN_EXPORT int16_t ImageRawDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad*,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc progress, int32_t, int32_t,
                                            void* context) {
    if (path == nullptr || pixels == nullptr) {
        return KV_STATUS_UNSUPPORTED;
    }
    try {
        std::lock_guard<std::mutex> lock(g_rawLock);
        const RawLibrary* lib = Library();
        if (lib == nullptr) {
            return KV_STATUS_UNSUPPORTED;
        }
        return Develop(*lib, path, static_cast<uint8_t*>(pixels), progress, context);
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

// Bitmap loads of raw files go through the raw path and the image model's bitmap output.
KV_PLUGIN_EXPORT int16_t ImageDIBInfoExProc(const char*, const KvRect*, KvBitmapInfoHeader*, int32_t) {
    return KV_STATUS_UNSUPPORTED;
}

KV_PLUGIN_EXPORT int16_t ImageDIBDataExProc(const char*, const KvRect*, void*, KvRgbQuad*,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc, int32_t, int32_t, void*) {
    return KV_STATUS_UNSUPPORTED;
}

}  // extern "C"
