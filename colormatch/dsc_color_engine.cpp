/*
 * Wraps the DSC colour library: it turns colour space specs and pixel buffers into the library's
 * arguments and runs its input, display and printer conversions. The three public matching calls
 * differ just in the library function they hand to Match, which describes the image, then the
 * profiles, and records the status. Callers hold ColorEngineLock around matching, while reading
 * profile bytes takes it internally. The library is started and ended by a count of live engines.
 */
#include "colormatch/dsc_color_engine.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "camproc/byte_stream.h"
#include "metadata/export_metadata.h"

namespace {

std::atomic<int> g_liveEngines{0};

// Library ColorSpaceId of each program code 0..22.
constexpr int32_t kProfileIds[] = {0,  1,  2,  3,  4,  5,  16, 17, 18, 19, 20, 21,
                                   22, 23, 24, 25, 26, 27, 28, 32, 33, 34, 35};

bool IsRegularFile(const std::string& path) {
    // The error_code overload reports a missing or unreachable path as false instead of throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A camera model taken from a photo becomes part of a file name: nothing that could leave the
// profile folder or cut the name short.
bool IsPlainNamePart(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// An empty folder stays empty rather than turning into the root "/"; "a" becomes "a/" and "a/" is
// unchanged.
std::string WithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

}  // namespace

// Program codes and library ids part ways after 5: code 6 gives 16, 17 gives 27 and 19 gives 32.
// Codes outside the table, such as -1 or 23, give 0, the same id as code 0.
int32_t MapColorSpaceToProfileId(int32_t code) {
    if (code < 0 || code >= static_cast<int32_t>(std::size(kProfileIds))) {
        return 0;
    }
    return kProfileIds[code];
}

// Recursive, so a thread already holding it for a match can still call GetProfileBytes. The local
// static is built on first use, whichever thread comes first.
std::recursive_mutex& ColorEngineLock() {
    static std::recursive_mutex lock;
    return lock;
}

void ColorSpaceSpec::Reset() {
    m_code = kSrgb;
    m_profile.Clear();
    m_path.clear();
}

// Choosing a built-in space discards the profile bytes and path, which would otherwise still be
// handed to the library. The ICC code leaves them in place.
void ColorSpaceSpec::SetCode(int32_t code) {
    m_code = code;
    if (code != kIccProfile) {
        m_profile.Clear();
        m_path.clear();
    }
}

// An invalid profile leaves the whole spec as it was. A valid one replaces the path, so a spec
// never holds both sources after a setter.
void ColorSpaceSpec::SetProfileData(const CIccProfile& profile) {
    if (!profile.IsValid()) {
        return;
    }
    m_code = kIccProfile;
    m_profile.Assign(profile);
    m_path.clear();
}

void ColorSpaceSpec::SetProfilePath(const std::string& path) {
    // An empty path keeps the code and the profile bytes, which lets callers pass a failed lookup
    // straight in and stay with the space set before.
    if (path.empty()) {
        m_path.clear();
        return;
    }
    m_code = kIccProfile;
    m_path = path;
    m_profile.Clear();
}

CDscColorEngine::CDscColorEngine() {
    // fetch_add returns the count before the addition, so 0 marks the first engine. The destructor
    // mirrors this: a previous count of 1 marks the last one.
    if (g_liveEngines.fetch_add(1) == 0) {
        DSCProcInit();
    }
}

CDscColorEngine::~CDscColorEngine() {
    if (g_liveEngines.fetch_sub(1) == 1) {
        DSCProcEnd();
    }
}

bool CDscColorEngine::FillImageDescriptor(DscImageBuffer& image, kv::ImageTypeCode type, void* pixels,
                                          int32_t width, int32_t height, int32_t stride) {
    int32_t sampleType = 0, pixelOrder = 0;
    switch (type) {
        case kv::kTypeBgr24:
            sampleType = DSC_SAMPLE_8, pixelOrder = DSC_ORDER_BGR;
            break;
        case kv::kTypeBgr48:
            sampleType = DSC_SAMPLE_16, pixelOrder = DSC_ORDER_BGR;
            break;
        case kv::kTypeRgb24:
            sampleType = DSC_SAMPLE_8, pixelOrder = DSC_ORDER_RGB;
            break;
        case kv::kTypeRgb48:
            sampleType = DSC_SAMPLE_16, pixelOrder = DSC_ORDER_RGB;
            break;
        default:
            return false;
    }
    // The record holds 16-bit sizes; a larger image must not be converted in part or out of step.
    constexpr int32_t kMax = std::numeric_limits<uint16_t>::max();
    // The row stride often hits the limit before the width does: 30000 pixels of 3 bytes need
    // 90000 bytes a row, above 65535, so the image is refused. Zero sizes pass.
    if (pixels == nullptr || width < 0 || height < 0 || stride < 0 || width > kMax || height > kMax ||
        stride > kMax) {
        return false;
    }
    // Clears the fields that are not assigned below, so the library sees no leftover stack values.
    image = DscImageBuffer{};
    image.pixels = pixels;
    image.sampleType = sampleType;
    image.byteOrder = 0x4949;
    image.height = static_cast<uint16_t>(height);
    image.width = static_cast<uint16_t>(width);
    image.pixelOrder = pixelOrder;
    image.stride = static_cast<uint16_t>(stride);
    return true;
}

// The returned pair holds bare pointers: profile bytes belong to src, and paths to the engine's
// m_srcPath and m_dstPath. They last until src changes or the next call overwrites the strings,
// hence the need for the lock. For the source, bytes take precedence over a path; the destination
// is passed by id and path.
CDscColorEngine::ProfilePair CDscColorEngine::FillProfileDescriptors(const ColorSpaceSpec& src,
                                                                     const ColorSpaceSpec& dst) {
    ProfilePair pair;
    pair.srcKind = MapColorSpaceToProfileId(src.GetCode());
    if (src.HasProfileData()) {
        pair.srcProfile = src.GetProfile().Data();
        pair.srcProfileSize = static_cast<uint32_t>(src.GetProfile().Length());
    } else if (src.HasPath()) {
        m_srcPath = src.GetPath();
        pair.srcPath = m_srcPath.c_str();
    }
    pair.dstKind = MapColorSpaceToProfileId(dst.GetCode());
    if (dst.HasPath()) {
        m_dstPath = dst.GetPath();
        pair.dstPath = m_dstPath.c_str();
    }
    return pair;
}

bool CDscColorEngine::Match(MatchFunction function, const ColorSpaceSpec& src, const ColorSpaceSpec& dst,
                            kv::ImageTypeCode type, void* pixels, int32_t width, int32_t height,
                            int32_t stride) {
    DscImageBuffer image;
    if (!FillImageDescriptor(image, type, pixels, width, height, stride)) {
        // The library is not called in this case, so the status is set here to keep it from
        // showing the previous match's result.
        m_status = DSC_ERR_BAD_ARGUMENT;
        return false;
    }
    const ProfilePair p = FillProfileDescriptors(src, dst);
    // The library takes destination before source, the reverse of this class's own order.
    m_status = function(0, &image, p.dstKind, p.srcKind, p.dstPath, p.srcPath, p.srcProfile, p.srcProfileSize,
                        p.reserved, m_progress, m_progressContext);
    return m_status == DSC_OK;
}

bool CDscColorEngine::ColorMatching(const ColorSpaceSpec& src, const ColorSpaceSpec& dst,
                                    kv::ImageTypeCode type, void* pixels, int32_t width, int32_t height,
                                    int32_t stride) {
    return Match(&DSCColorMatchingExec, src, dst, type, pixels, width, height, stride);
}

bool CDscColorEngine::DisplayColorMatching(const ColorSpaceSpec& src, const ColorSpaceSpec& dst,
                                           kv::ImageTypeCode type, void* pixels, int32_t width,
                                           int32_t height, int32_t stride) {
    return Match(&DSCDisplayColorMatchingExec, src, dst, type, pixels, width, height, stride);
}

bool CDscColorEngine::PrinterColorMatching(const ColorSpaceSpec& src, const ColorSpaceSpec& dst,
                                           kv::ImageTypeCode type, void* pixels, int32_t width,
                                           int32_t height, int32_t stride) {
    return Match(&DSCPrinterColorMatchingExec, src, dst, type, pixels, width, height, stride);
}

// Looks the profile up by code and path; bytes held in the spec are not consulted. On failure out
// is left untouched.
bool CDscColorEngine::GetProfileBytes(const ColorSpaceSpec& spec, CIccProfile& out) {
    const int32_t id = MapColorSpaceToProfileId(spec.GetCode());
    const std::string path = spec.GetPath();
    const char* pathArg = path.empty() ? nullptr : path.c_str();
    // The profile calls set up the same library unit as a running match.
    std::lock_guard<std::recursive_mutex> hold(ColorEngineLock());
    // The size query and the fetch share one hold of the lock, as the buffer is allocated from the
    // first answer and filled by the second.
    uint32_t size = 0;
    if (DSCGetProfileSize(id, pathArg, &size) != DSC_OK || size == 0) {
        return false;
    }
    std::vector<uint8_t> bytes(size);
    if (DSCGetProfileData(id, pathArg, bytes.data()) != DSC_OK) {
        return false;
    }
    out.SetData(bytes.data(), bytes.size());
    return true;
}

// Returns the number of bytes added, or 0 with nothing written when the profile can't be had. With
// raw false, a 3144-byte profile gives 3158, counting the 14-byte header.
int64_t CDscColorEngine::WriteProfileSegment(const ColorSpaceSpec& spec, ByteStream& stream, bool raw) {
    CIccProfile profile;
    if (!GetProfileBytes(spec, profile)) {
        return 0;
    }
    const int64_t before = stream.GetLength();
    if (!raw) {
        // The identifier used for ICC data in JPEG APP2 segments: the name with its terminating
        // zero, then chunk 1 of 1. The marker and length field are not written here.
        static const char kHeader[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0', 1, 1};
        stream.Write(kHeader, sizeof kHeader);
    }
    stream.Write(profile.Data(), static_cast<size_t>(profile.Length()));
    return stream.GetLength() - before;
}

int64_t CDscColorEngine::WriteProfileForFile(const ColorSpaceSpec& spec, ByteStream& stream,
                                             const std::string& target) {
    // File kind 0 gets the header; other kinds receive the bare profile.
    return WriteProfileSegment(spec, stream, ExifFileKindOf(target) != 0);
}

std::string CDscColorEngine::FindMonitorProfile(const std::string&, const std::string& configured) {
    // Only the file the user chose counts; the installation keeps no monitor profiles to fall back on.
    return IsRegularFile(configured) ? configured : std::string();
}

std::string CDscColorEngine::FindCameraProfile(const std::string& installFolder, const std::string& model,
                                               int32_t fileKind) {
    // Kinds 0 and 1 share one profile and kind 2 has its own; other kinds have none. For folder
    // "/opt/kv", model "X1" and kind 0 the file is "/opt/kv/Profiles/CameraProfiles/X1_jprof.icc".
    // An empty result makes BuildInputSpecs stay with sRGB.
    const char* suffix = fileKind == 0 || fileKind == 1 ? "_jprof.icc"
                         : fileKind == 2                ? "_rprof.icc"
                                                        : nullptr;
    if (suffix == nullptr || installFolder.empty() || !IsPlainNamePart(model)) {
        return {};
    }
    const std::string path = WithSlash(installFolder) + "Profiles/CameraProfiles/" + model + suffix;
    return IsRegularFile(path) ? path : std::string();
}
