#pragma once

// The program's link to the camera library's colour functions: colour-space specs, whole-image
// colour matching for input, display and printer, profile bytes of a colour space, and the camera
// and monitor profile files of the installation.

#include <cstdint>
#include <mutex>
#include <string>

#include "camproc/dscproc2.h"
#include "image/image_type.h"
#include "metadata/icc_profile.h"

class ByteStream;

// The program's colour-space codes: 0 none, 1 an ICC profile (data or file), 2 a measurement data
// file, 4 CIE XYZ, 5 CIE Lab, 7 Adobe RGB (1998), 8 Apple RGB, 9 CIE RGB, 10 ColorMatch RGB,
// 11 NTSC (1953), 12 PAL, 13 SMPTE-C, 14 sRGB, 15 Wide Gamut RGB, 16 SMPTE 240M, 17 and 18 the
// image's own space read as sRGB or as Adobe RGB. The library's ColorSpaceId of a code; 0 for codes
// it has no space for.
int32_t MapColorSpaceToProfileId(int32_t code);

// One process-wide lock around every call that sets up the camera library's shared colour unit:
// the colour matchers hold it around each matching call, and the engine takes it itself for
// profile bytes. Recursive, so a holder may ask the engine for profile bytes.
std::recursive_mutex& ColorEngineLock();

// A colour source or destination: a colour-space code, and with code 1 the embedded profile or a
// profile file. A new or reset spec is sRGB.
class ColorSpaceSpec {
public:
    static constexpr int32_t kIccProfile = 1;
    static constexpr int32_t kSrgb = 14;

    int32_t GetCode() const { return m_code; }
    const CIccProfile& GetProfile() const { return m_profile; }
    std::string GetPath() const { return m_path; }

    void Reset();
    // Any code but 1 drops the profile data and the path.
    void SetCode(int32_t code);
    // An empty profile is ignored; otherwise code 1 with a copy of the data and no path.
    void SetProfileData(const CIccProfile& profile);
    // A non-empty path gives code 1 with that file and no data; an empty one only clears the path.
    void SetProfilePath(const std::string& path);

    bool HasProfileData() const { return m_code == kIccProfile && m_profile.IsValid(); }
    bool HasPath() const { return m_code == kIccProfile && !m_path.empty(); }
    // Codes 17 and 18 keep the image's own colours.
    bool IsImageSpace() const { return m_code == 17 || m_code == 18; }

private:
    int32_t m_code = kSrgb;
    CIccProfile m_profile;
    std::string m_path;
};

// Calls into the camera library's colour functions. Not locked itself for matching: callers hold
// ColorEngineLock around each matching call. The first engine made starts the library's use, the
// last one destroyed ends it.
class CDscColorEngine {
public:
    CDscColorEngine();
    virtual ~CDscColorEngine();
    CDscColorEngine(const CDscColorEngine&) = delete;
    CDscColorEngine& operator=(const CDscColorEngine&) = delete;

    // Converts the pixels in place from src to dst. type is one of 11 (BGR 24), 13 (BGR 48), 16 (RGB
    // 24) and 18 (RGB 48); other types, and sizes the library's image record cannot hold, fail with
    // status 1 before the library is called. False on failure, with the library's code kept as the
    // last status (7 when the progress procedure cancelled).
    virtual bool ColorMatching(const ColorSpaceSpec& src, const ColorSpaceSpec& dst, kv::ImageTypeCode type,
                               void* pixels, int32_t width, int32_t height, int32_t stride);
    // The same, with a destination profile checked as a display profile.
    virtual bool DisplayColorMatching(const ColorSpaceSpec& src, const ColorSpaceSpec& dst,
                                      kv::ImageTypeCode type, void* pixels, int32_t width, int32_t height,
                                      int32_t stride);
    // The same, with a destination profile checked as an RGB printer profile.
    virtual bool PrinterColorMatching(const ColorSpaceSpec& src, const ColorSpaceSpec& dst,
                                      kv::ImageTypeCode type, void* pixels, int32_t width, int32_t height,
                                      int32_t stride);

    // The spec's profile appended to the stream: bare with raw set, else as a JPEG APP2 payload
    // ("ICC_PROFILE", NUL, chunk 1 of 1, then the profile). The number of bytes the stream grew by;
    // nothing is written when the library gives no profile. Stream errors propagate.
    virtual int64_t WriteProfileSegment(const ColorSpaceSpec& spec, ByteStream& stream, bool raw);
    // WriteProfileSegment in the form the target file takes: APP2 for JPEG targets, bare otherwise.
    virtual int64_t WriteProfileForFile(const ColorSpaceSpec& spec, ByteStream& stream,
                                        const std::string& target);
    // The profile bytes of the colour space described (the file's for one with a path; a made
    // profile for a built-in space; 17 and 18 give sRGB and Adobe RGB). False when there are none.
    virtual bool GetProfileBytes(const ColorSpaceSpec& spec, CIccProfile& out);

    // The configured display or printer profile when that file exists, else empty.
    virtual std::string FindMonitorProfile(const std::string& installFolder, const std::string& configured);
    // "<installation>/Profiles/CameraProfiles/<model>_jprof.icc" for JPEG (0) and TIFF (1) files,
    // "..._rprof.icc" for raw files (2), when that file exists; empty for other kinds, a missing
    // file, or a model name that is not a plain file-name part.
    virtual std::string FindCameraProfile(const std::string& installFolder, const std::string& model,
                                          int32_t fileKind);

    // Progress procedure and its context passed to every matching call; both may be null.
    void SetProgress(DscProgressProc progress, void* context) {
        m_progress = progress;
        m_progressContext = context;
    }
    // The library's result of the last matching call (0 before the first).
    DscErrorCode GetLastStatus() const { return m_status; }

    // The library's image record of the pixels; false for a type or size it cannot describe.
    static bool FillImageDescriptor(DscImageBuffer& image, kv::ImageTypeCode type, void* pixels,
                                    int32_t width, int32_t height, int32_t stride);

private:
    // The seven profile words of a matching call, in the library's argument order.
    struct ProfilePair {
        int32_t dstKind = 0;
        int32_t srcKind = 0;
        const char* dstPath = nullptr;
        const char* srcPath = nullptr;
        const void* srcProfile = nullptr;
        uint32_t srcProfileSize = 0;
        int16_t reserved = 0;
    };
    // A source with profile data sends the data (its path is then ignored), else its path if any.
    ProfilePair FillProfileDescriptors(const ColorSpaceSpec& src, const ColorSpaceSpec& dst);

    using MatchFunction = decltype(&DSCColorMatchingExec);
    bool Match(MatchFunction function, const ColorSpaceSpec& src, const ColorSpaceSpec& dst,
               kv::ImageTypeCode type, void* pixels, int32_t width, int32_t height, int32_t stride);

    DscProgressProc m_progress = nullptr;
    void* m_progressContext = nullptr;
    DscErrorCode m_status = DSC_OK;
    // Paths handed to the library stay alive here for the duration of a call.
    std::string m_srcPath;
    std::string m_dstPath;
};
