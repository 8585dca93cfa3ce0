// ZLQ.IPL: a QuickTime movie read as a still image. The movie's picture at time 0 is written as a
// temporary JPEG file, and every image request is handed on to the installation's JPEG.IPL, which
// reads that file. Nothing survives a call: each one loads the JPEG importer, makes its own
// temporary file and movie decoder, and releases them all before it returns, so information
// calls may run on several threads at once. No exception leaves an entry.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "camproc/temp_folder.h"
#include "imageio/jpeg_glue.h"
#include "imageio/plugin_api.h"
#include "platform/movie.h"
#include "platform/registry.h"

namespace {

constexpr char kImportName[] = "MOV";
constexpr int kJpegQuality = 95;
constexpr int kJpegDensity = 72;

// The installer's record of the installation folder, which holds the JPEG importer.
constexpr const char* kPreferenceKey = "SOFTWARE\\KAVERO\\7321\\Preference";

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A new, empty, exclusively created "tmq" file in the user's temporary folder; empty when none
// can be made.
std::string MovMakeTempPath() {
    const std::string folder = kv::UserTempFolder();
    if (folder.empty()) {
        return {};
    }
    std::string path = folder + "tmqXXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    close(fd);
    return path;
}

// The JPEG importer of the installation folder the machine settings record; without a record, the
// one beside this plug-in's own file, so that an installed copy needs no settings file. Empty when
// neither is known; loading then fails.
std::string MovFindJpegImporter() {
    const std::string home =
        kv::registry::GetString(kv::RegistryRoot::LocalMachine, kPreferenceKey, "HomePath", "");
    if (!home.empty()) {
        return home + (home.back() == '/' ? "" : "/") + "Importer/JPEG.IPL";
    }
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&MovFindJpegImporter), &self) == 0 ||
        self.dli_fname == nullptr) {
        return {};
    }
    const std::string own = self.dli_fname;
    const size_t slash = own.rfind('/');
    return slash == std::string::npos ? std::string() : own.substr(0, slash + 1) + "JPEG.IPL";
}

// 0 when the movie's picture at time 0 was written to `target` as a baseline JPEG file.
int MovGrabFirstFrame(const char* movie, const char* target) {
    if (movie == nullptr || target == nullptr) {
        return 1;
    }
    kv::movie::Picture picture;
    if (const kv::movie::GrabError error = kv::movie::GrabFirstPicture(movie, picture);
        error != kv::movie::GrabError::kNone) {
        return int(error);
    }
    std::vector<uint8_t> jpeg;
    kv::JpegEncodeParams params;
    params.type = 16;  // R, G, B
    params.width = picture.width;
    params.height = picture.height;
    params.quality = kJpegQuality;
    params.xDensity = params.yDensity = kJpegDensity;
    // The movie's colour was subsampled once already; a second, differently placed subsampling
    // would blur colour edges further.
    params.subsampleChroma = false;
    const size_t stride = size_t(picture.width) * 3;
    if (kv::JpegEncode(
            params, [&](int row) { return picture.rgb.data() + size_t(row) * stride; }, jpeg) != 0) {
        return 1;
    }
    // The file exists already (made exclusively in a private folder); it is only filled here.
    const int fd = open(target, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 1;
    }
    const bool written = WriteAll(fd, jpeg.data(), jpeg.size());
    return close(fd) == 0 && written ? 0 : 1;
}

// The temporary file of one call, deleted exactly once when the call ends.
class TempFile {
public:
    TempFile() : m_path(MovMakeTempPath()) {}
    ~TempFile() {
        if (!m_path.empty()) {
            unlink(m_path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    bool Made() const { return !m_path.empty(); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// The JPEG importer, loaded for one call and released exactly once.
class JpegImporter {
public:
    JpegImporter() {
        const std::string path = MovFindJpegImporter();
        if (!path.empty()) {
            m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    ~JpegImporter() {
        if (m_handle != nullptr) {
            dlclose(m_handle);
        }
    }
    JpegImporter(const JpegImporter&) = delete;
    JpegImporter& operator=(const JpegImporter&) = delete;
    bool Loaded() const { return m_handle != nullptr; }
    template <typename Fn>
    Fn Entry(const char* name) const {
        return m_handle != nullptr ? reinterpret_cast<Fn>(dlsym(m_handle, name)) : nullptr;
    }

private:
    void* m_handle = nullptr;
};

template <typename Fn, typename Out>
int16_t ForwardInfo(const char* entry, const char* path, const KvRect* hint, Out* out, int32_t flags) {
    try {
        const JpegImporter jpeg;
        if (!jpeg.Loaded()) {
            return KV_STATUS_UNSUPPORTED;
        }
        const TempFile temp;
        if (!temp.Made() || MovGrabFirstFrame(path, temp.Path()) != 0) {
            return KV_STATUS_UNSUPPORTED;
        }
        const Fn forward = jpeg.Entry<Fn>(entry);
        if (forward == nullptr) {
            return KV_STATUS_UNSUPPORTED;
        }
        return forward(temp.Path(), hint, out, flags) == KV_STATUS_OK ? KV_STATUS_OK : KV_STATUS_UNSUPPORTED;
    } catch (...) {
        return KV_STATUS_UNSUPPORTED;
    }
}

int16_t ForwardData(const char* entry, const char* path, const KvRect* hint, void* pixels, KvRgbQuad* palette,
                    const ImportColorSource* source, const ImportColorTarget* working, ProgressProc progress,
                    int32_t passValue, void* context) {
    try {
        const TempFile temp;
        if (!temp.Made()) {
            return KV_STATUS_UNSUPPORTED;
        }
        // A failed grab leaves the empty file, which the JPEG importer refuses.
        MovGrabFirstFrame(path, temp.Path());
        const JpegImporter jpeg;
        const auto forward = jpeg.Entry<ImageRawDataExProcFn>(entry);
        if (forward == nullptr) {
            return KV_STATUS_UNSUPPORTED;
        }
        // No monitor colour target and no flags reach the JPEG importer.
        const int16_t status = forward(temp.Path(), hint, pixels, palette, source, working, nullptr, progress,
                                       passValue, 0, context);
        return status == KV_STATUS_OK ? KV_STATUS_OK : KV_STATUS_UNSUPPORTED;
    } catch (...) {
        return KV_STATUS_UNSUPPORTED;
    }
}

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT int16_t ImportNameProc(char* name) {
    if (name != nullptr) {
        std::memcpy(name, kImportName, sizeof(kImportName));
    }
    return 1;
}

// Only ".mov": other movie kinds stay unclaimed.
KV_PLUGIN_EXPORT int16_t ImportExtProc(char ext[][8], int16_t maxCount) {
    if (ext == nullptr || maxCount < 1) {
        return 0;
    }
    std::memset(ext[0], 0, sizeof(ext[0]));
    std::memcpy(ext[0], ".mov", 4);
    return 1;
}

// The host does the input colour matching.
KV_PLUGIN_EXPORT int32_t ImportCapProc(void) {
    return 0;
}

KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char* path, const KvRect* hint, RawImageInfo* info,
                                            int32_t flags) {
    return ForwardInfo<ImageRawInfoExProcFn>("ImageRawInfoExProc", path, hint, info, flags);
}

KV_PLUGIN_EXPORT int16_t ImageDIBInfoExProc(const char* path, const KvRect* hint, KvBitmapInfoHeader* header,
                                            int32_t flags) {
    return ForwardInfo<ImageDIBInfoExProcFn>("ImageDIBInfoExProc", path, hint, header, flags);
}

KV_PLUGIN_EXPORT int16_t ImageRawDataExProc(const char* path, const KvRect* hint, void* pixels,
                                            KvRgbQuad* palette, const ImportColorSource* source,
                                            const ImportColorTarget* working, const ImportColorTarget*,
                                            ProgressProc progress, int32_t passValue, int32_t,
                                            void* context) {
    return ForwardData("ImageRawDataExProc", path, hint, pixels, palette, source, working, progress,
                       passValue, context);
}

KV_PLUGIN_EXPORT int16_t ImageDIBDataExProc(const char* path, const KvRect* hint, void* pixels,
                                            KvRgbQuad* palette, const ImportColorSource* source,
                                            const ImportColorTarget* working, const ImportColorTarget*,
                                            ProgressProc progress, int32_t passValue, int32_t,
                                            void* context) {
    return ForwardData("ImageDIBDataExProc", path, hint, pixels, palette, source, working, progress,
                       passValue, context);
}

}  // extern "C"
