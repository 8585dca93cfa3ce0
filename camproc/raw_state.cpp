// Opening, saving and closing a raw file, and the temporary mosaic files.
#include "camproc/raw_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "camproc/fd_io.h"
#include "camproc/raw_model.h"
#include "camproc/temp_folder.h"

namespace dsc {
namespace {

// A file of exactly 2 GiB still passes, and one byte more is refused as too large.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 31;

// Multiplies the blocks open to unprivileged users (f_bavail, not f_bfree) by the fragment size,
// the unit statvfs counts them in: 1000 blocks of 4096 bytes give 4,096,000. Widening to 64 bits
// first keeps the product from wrapping.
std::optional<uint64_t> RealFreeSpace(const std::string& folder) {
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return uint64_t{st.f_bavail} * st.f_frsize;
}

// Never null, because SetFreeSpaceQuery puts the real query back for a null argument;
// QueryFreeSpace calls it unchecked.
FreeSpaceQuery g_freeSpace = &RealFreeSpace;

// Reads a whole file. 6 when it cannot be opened or read, 3 when it is too large to hold.
DscErrorCode ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Folders and devices are refused too, since their reported size does not tell how many bytes
    // can be read.
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return DSC_ERR_OPEN_FAILED;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        return DSC_ERR_NO_MEMORY;
    }
    try {
        out.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return DSC_ERR_NO_MEMORY;
    }
    return ReadAll(f.fd, out.data(), out.size()) ? DSC_OK : DSC_ERR_OPEN_FAILED;
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 0x11223344 is stored as 44 33 22 11 whatever the byte order of the machine.
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// The upper half is widened to unsigned 32 bits before the shift, so a set top bit does not land
// in a signed int.
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | uint32_t{Get16(p + 2)} << 16;
}

// A record file holds the image description as the 32-bit library kept it in memory: data
// pointer (0), sample type, byte order, height, width, pixel order, stride, a 260-byte path (not
// used: the name of the data file is fixed) and two bytes of padding, little-endian.
void EncodeRecord(const DscImageBuffer& image, uint8_t out[kRecordFileBytes]) {
    std::memset(out, 0, kRecordFileBytes);
    Put32(out + 4, static_cast<uint32_t>(image.sampleType));
    Put32(out + 8, static_cast<uint32_t>(image.byteOrder));
    Put16(out + 12, image.height);
    Put16(out + 14, image.width);
    Put32(out + 16, static_cast<uint32_t>(image.pixelOrder));
    Put16(out + 20, image.stride);
}

// Must mirror the offsets in EncodeRecord. The pointer is set to null because the samples stay in
// their own file, which ReadMosaicRecord names in the record's path.
void DecodeRecord(const uint8_t in[kRecordFileBytes], DscImageBuffer& image) {
    image.pixels = nullptr;
    image.sampleType = static_cast<int32_t>(Get32(in + 4));
    image.byteOrder = static_cast<int32_t>(Get32(in + 8));
    image.height = Get16(in + 12);
    image.width = Get16(in + 14);
    image.pixelOrder = static_cast<int32_t>(Get32(in + 16));
    image.stride = Get16(in + 20);
}

// The output must hold DSC_PATH_MAX bytes. A longer path is cut without an error, and the result
// always ends in a zero byte.
void CopyPath(char* out, const std::string& path) {
    const size_t n = std::min(path.size(), size_t{DSC_PATH_MAX - 1});
    std::memcpy(out, path.data(), n);
    out[n] = 0;
}

// "a.vrw" gives ".", "/a.vrw" gives "/" and "/p/a.vrw" gives "/p", so the result is never empty.
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes bytes to a new file beside the target and renames it over the target, so the target is
// either the old file or the complete new one.
DscErrorCode ReplaceFile(const std::string& target, const std::vector<uint8_t>& bytes) {
    // Write through a symbolic link to the file it names.
    std::string resolved = target;
    // realpath returns null for a target that does not exist yet; the name is then used as given.
    // Without this step the rename would replace the link itself and leave the file behind it
    // unchanged.
    if (char* real = realpath(target.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    struct stat st {};
    mode_t mode = 0;
    if (stat(resolved.c_str(), &st) == 0) {
        // An existing target keeps its permission bits, which would otherwise become the 0600 that
        // mkstemp gives.
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 a new file gets 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The temporary file lies in the target's own folder because rename does not work across file
    // systems.
    std::string temp = ParentFolder(resolved) + "/.vrwsave.XXXXXX";
    Fd f(mkstemp(temp.data()));
    if (f.fd < 0) {
        return DSC_ERR_OPEN_FAILED;
    }
    // fsync comes before the rename, so that after a crash the target's name does not lead to data
    // that never reached the disk.
    const bool ok = WriteAll(f.fd, bytes.data(), bytes.size()) && fchmod(f.fd, mode) == 0 && fsync(f.fd) == 0;
    if (!ok || close(f.fd) != 0) {
        f.fd = -1;
        unlink(temp.c_str());
        return DSC_ERR_SHORT_WRITE;
    }
    f.fd = -1;
    if (rename(temp.c_str(), resolved.c_str()) != 0) {
        unlink(temp.c_str());
        return DSC_ERR_SHORT_WRITE;
    }
    return DSC_OK;
}

}  // namespace

// Built on the first call and kept until the process ends, so values left by one raw file are
// still there when the next is opened.
RawState& Raw() {
    static RawState state;
    return state;
}

void SetFreeSpaceQuery(FreeSpaceQuery query) {
    g_freeSpace = query != nullptr ? query : &RealFreeSpace;
}

std::optional<uint64_t> QueryFreeSpace(const std::string& folder) {
    return g_freeSpace(folder);
}

std::string RawTempFolder() {
    const std::string folder = kv::UserTempFolder();
    if (folder.empty()) {
        return {};
    }
    // One folder per process: the main program and the reader develop at the same time.
    const std::string own = folder + std::to_string(static_cast<long>(getpid()));
    // The result is not checked: the folder often exists from an earlier call, and a real failure
    // shows when WriteMosaic cannot create its files.
    mkdir(own.c_str(), 0700);
    return own + "/";
}

// Uses the Bayer pattern from Raw().header, so InitRaw must store the parsed header there before
// it calls this. An earlier mosaic of the same name is overwritten.
DscErrorCode WriteMosaic(const std::string& folder, const char* name, const std::vector<uint16_t>& samples,
                         int width, int height, int32_t sampleType) {
    const std::string path = folder + name;
    const std::string recordPath = folder + "~" + name;
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so truncation cannot hit a
    // file elsewhere.
    Fd data(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    Fd record(open(recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (data.fd < 0 || record.fd < 0) {
        return DSC_ERR_OPEN_FAILED;
    }
    // Samples are stored as 16-bit words whatever the pixel size, so they read back as written
    // also for 8-bit sensors.
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        Put16(&bytes[2 * i], samples[i]);
    }
    DscImageBuffer image{};
    image.sampleType = sampleType;
    image.byteOrder = 0x4949;
    image.height = static_cast<uint16_t>(height);
    image.width = static_cast<uint16_t>(width);
    image.pixelOrder = Raw().header.bayerPattern;
    // Two bytes per sample, also for 8-bit sensors, to match the words written above: a width of
    // 3000 gives a stride of 6000.
    image.stride = static_cast<uint16_t>(width * 2);
    uint8_t encoded[kRecordFileBytes];
    EncodeRecord(image, encoded);
    if (!WriteAll(data.fd, bytes.data(), bytes.size()) || !WriteAll(record.fd, encoded, sizeof encoded)) {
        return DSC_ERR_DISK_FULL;
    }
    // Both files are closed before either result is tested, because close can be the first call to
    // report a failed write.
    const int a = close(data.fd), b = close(record.fd);
    data.fd = record.fd = -1;
    return a == 0 && b == 0 ? DSC_OK : DSC_ERR_DISK_FULL;
}

DscErrorCode ReadMosaicRecord(const std::string& folder, const char* name, VrwImageRecord& record) {
    // Cleared first, so that after a failure the caller holds an empty record and not an earlier
    // one.
    record = VrwImageRecord{};
    Fd f(open((folder + "~" + name).c_str(), O_RDONLY | O_CLOEXEC));
    uint8_t encoded[kRecordFileBytes];
    if (f.fd < 0 || !ReadAll(f.fd, encoded, sizeof encoded)) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    DecodeRecord(encoded, record.image);
    CopyPath(record.path, folder + name);
    return DSC_OK;
}

// Leaves raw.open alone; its callers set that themselves. Names that do not exist are passed over,
// so it can run after a partial write or a second time. The per-process folder stays.
void EndRaw() {
    RawState& raw = Raw();
    if (!raw.tempFolder.empty()) {
        for (const char* name :
             {"fbayer_tmp.tmp", "~fbayer_tmp.tmp", "sbayer_tmp.tmp", "~sbayer_tmp.tmp", "~dummy.tmp"}) {
            unlink((raw.tempFolder + name).c_str());
        }
    }
    raw.preview.clear();
    // clear keeps the vector's capacity, so this is what asks for the memory back.
    raw.preview.shrink_to_fit();
    raw.previewValid = false;
}

}  // namespace dsc

using dsc::Raw;
using dsc::RawState;

// Reads only the header and leaves Raw() untouched, so it can be called while another raw file is
// open. In the settings it sets just the model.
extern "C" DscErrorCode DSCGetVRWInfo(const char* path, VrwDevelopSettings* settings, VrwInfo* info) {
    if (path == nullptr || settings == nullptr || info == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    try {
        dsc::Fd f(open(path, O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (f.fd < 0 || fstat(f.fd, &st) != 0) {
            return DSC_ERR_OPEN_FAILED;
        }
        uint8_t head[8] = {};
        const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        // Asks for at most the bytes the file has, so a tiny file reaches the format checks below
        // instead of failing as a read error.
        if (!dsc::ReadAll(f.fd, head, static_cast<size_t>(std::min<uint64_t>(fileSize, 8)))) {
            return DSC_ERR_OPEN_FAILED;
        }
        // Under 4 bytes or a wrong signature means not a raw file; a right signature in a file of
        // 4 to 7 bytes is a bad argument instead.
        if (fileSize < 4 || head[0] != 0 || std::memcmp(head + 1, "VRM", 3) != 0) {
            return DSC_ERR_NOT_VRW;
        }
        if (fileSize < 8) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        // The big-endian length excludes the 8 bytes already read: 00 00 01 00 means 256 + 8 =
        // 264. In 64 bits the sum cannot wrap, so the comparison with the file size holds for any
        // length, and nothing larger than the file is allocated.
        const uint64_t headerBytes =
            (uint64_t{head[4]} << 24 | uint64_t{head[5]} << 16 | head[6] << 8 | head[7]) + 8;
        if (headerBytes > fileSize) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(headerBytes));
        std::memcpy(bytes.data(), head, 8);
        if (!dsc::ReadAll(f.fd, bytes.data() + 8, bytes.size() - 8)) {
            return DSC_ERR_OPEN_FAILED;
        }
        dsc::VrwHeader header;
        if (DscErrorCode rc = dsc::ParseVrwHeader(bytes.data(), bytes.size(), header, nullptr)) {
            return rc;
        }
        settings->model = header.model;
        dsc::FillVrwInfo(header, *info);
        return DSC_OK;
    } catch (const std::bad_alloc&) {
        return DSC_ERR_NO_MEMORY;
    }
}

namespace {

// Order matters: the header is parsed and stored first, then the presets are calculated from it,
// then the mosaics are written. raw.open becomes true only when both mosaics are on disk.
DscErrorCode InitRaw(const char* path, VrwDevelopSettings* settings, VrwInfo* info, int32_t dstKind,
                     int32_t srcKind, const char* dstPath, const char* srcPath, const void* srcProfile,
                     uint32_t srcProfileSize, int16_t reserved, int32_t colorMatch) {
    RawState& raw = Raw();
    // Closed until the end, so after any early return DSCVRWSaveFile refuses to work.
    raw.open = false;
    raw.wbMultiplierSet = false;
    raw.sourcePath = path;
    // Destinations 27 and 28 get no profile matching; the colour mode chosen further down stands
    // in for it.
    raw.colorMatch = colorMatch == 1 && dstKind != 27 && dstKind != 28;
    // Reset so that no path or profile of the previous file remains when the caller passes null.
    raw.profiles = dsc::RawProfilePair{};
    if (raw.colorMatch) {
        raw.profiles.dstKind = dstKind;
        raw.profiles.srcKind = srcKind;
        if (dstPath != nullptr) {
            raw.profiles.dstPath = dstPath;
        }
        if (srcPath != nullptr) {
            raw.profiles.srcPath = srcPath;
        }
        if (srcProfile != nullptr) {
            // Copied, so the caller may free its profile after this call.
            const auto* p = static_cast<const uint8_t*>(srcProfile);
            raw.profiles.srcProfile.assign(p, p + srcProfileSize);
            raw.profiles.hasSrcProfile = true;
        }
        raw.profiles.reserved = reserved;
    }

    raw.tempFolder = dsc::RawTempFolder();
    // Asked before the source is read, so a full disk is reported without loading the file.
    const std::optional<uint64_t> free = dsc::QueryFreeSpace(raw.tempFolder.empty() ? "/" : raw.tempFolder);
    if (!free) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    if (*free < dsc::kVrwMinFreeBytes) {
        return DSC_ERR_DISK_FULL;
    }

    std::vector<uint8_t> file;
    if (DscErrorCode rc = dsc::ReadFile(raw.sourcePath, file)) {
        return rc;
    }
    raw.sourceSize = file.size();
    dsc::VrwHeader header = raw.header;  // codes the file does not set stay as they were
    header.hasRif = false;
    if (DscErrorCode rc = dsc::ParseVrwHeader(file.data(), file.size(), header, settings)) {
        return rc;
    }
    // Stored only after a successful parse; a damaged file leaves the previous header in place.
    raw.header = header;
    settings->model = header.model;
    dsc::FillVrwInfo(header, *info);

    // Remembered because the mode may be replaced for the calibration and is restored below. Mode
    // 1 with destination 28 goes 1, 4 for CalibrateWbPresets, 0, then 1 again.
    const bool blackAndWhite = settings->colorMode == 1;
    if (colorMatch == 1) {
        if (dstKind == 27) {
            settings->colorMode = 0;
        } else if (dstKind == 28) {
            settings->colorMode = 4;  // the presets and matrices for an Adobe RGB destination
        }
    }
    settings->exposureCompensation = 0;
    settings->customWhiteBalance = 0;
    settings->colorTemperature = 5500;
    settings->tint = 4;
    // Must follow the assignments above, since the colour mode and white balance in the settings
    // decide what it puts in raw.params.
    dsc::CalibrateWbPresets(header.model, *settings, header.calibrated, header.saturationOffset, raw.params);

    std::vector<uint16_t> mosaic;
    DscErrorCode rc = dsc::UnpackVrwSamples(file.data(), file.size(), header, mosaic);
    // The file's bytes are released before WriteMosaic makes its own byte copy of the mosaic,
    // which lowers the peak memory.
    file.clear();
    file.shrink_to_fit();
    if (rc == DSC_OK) {
        rc = dsc::WriteMosaic(raw.tempFolder, dsc::kFullMosaic, mosaic, header.sensorWidth,
                              header.sensorHeight, header.sampleType);
    }
    if (rc == DSC_OK) {
        int w = 0, h = 0;
        const std::vector<uint16_t> small =
            dsc::ReduceMosaic(mosaic, header.sensorWidth, header.sensorHeight, 4, w, h);
        rc = dsc::WriteMosaic(raw.tempFolder, dsc::kSmallMosaic, small, w, h, header.sampleType);
    }
    if (settings->colorMode == 4) {
        settings->colorMode = 0;
    }
    if (blackAndWhite) {
        settings->colorMode = 1;
    }
    // Partly written mosaics are removed so that they do not go on filling the disk.
    if (rc == DSC_ERR_DISK_FULL) {
        dsc::EndRaw();
    }
    raw.open = rc == DSC_OK;
    return rc;
}

}  // namespace

// Exceptions must not leave a C function, so running out of memory becomes an error code here.
extern "C" DscErrorCode DSCVRWInit(const char* path, VrwDevelopSettings* settings, VrwInfo* info,
                                   int32_t dstKind, int32_t srcKind, const char* dstPath, const char* srcPath,
                                   const void* srcProfile, uint32_t srcProfileSize, int16_t reserved,
                                   int32_t colorMatch) {
    if (path == nullptr || settings == nullptr || info == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    try {
        return InitRaw(path, settings, info, dstKind, srcKind, dstPath, srcPath, srcProfile, srcProfileSize,
                       reserved, colorMatch);
    } catch (const std::bad_alloc&) {
        Raw().open = false;
        return DSC_ERR_NO_MEMORY;
    }
}

extern "C" DscErrorCode DSCVRWSaveFile(const char* targetPath, const VrwDevelopSettings* settings) {
    RawState& raw = Raw();
    if (targetPath == nullptr || settings == nullptr || !raw.open) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    try {
        std::vector<uint8_t> file;
        // The source is read again because InitRaw does not keep its bytes. It is wholly in memory
        // before the target is replaced, so both may be the same file.
        if (DscErrorCode rc = dsc::ReadFile(raw.sourcePath, file)) {
            return rc;
        }
        dsc::VrwHeader header;
        if (DscErrorCode rc = dsc::ParseVrwHeader(file.data(), file.size(), header, nullptr)) {
            return rc;
        }
        // Only four bytes of the settings block change, and the samples are copied as they are.
        // Without such a block the target is a plain copy and the settings are not stored.
        if (header.hasRif) {
            uint8_t* rif = file.data() + header.rifOffset;
            // The casts keep the low byte, so -2 is stored as 0xFE.
            rif[1] = static_cast<uint8_t>(settings->saturation);
            rif[2] = static_cast<uint8_t>(settings->contrast);
            rif[3] = static_cast<uint8_t>(settings->sharpness);
            rif[4] = settings->whiteBalance;
        }
        return dsc::ReplaceFile(targetPath, file);
    } catch (const std::bad_alloc&) {
        return DSC_ERR_NO_MEMORY;
    }
}

// Also succeeds when no file is open. The stored header survives, and InitRaw starts the next one
// from it.
extern "C" DscErrorCode DSCVRWEnd(void) {
    dsc::EndRaw();
    Raw().open = false;
    return DSC_OK;
}
