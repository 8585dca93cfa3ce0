// Profile data of a colour space, the description text of a profile file, and the library's start
// and end calls.
#include <cstring>

#include "camproc/color_codes.h"

namespace {

using dsc::MapEngineCode;

// Builds engine unit 0 from sRGB to the colour space and hands its output side's profile to take,
// which gets the size and the bytes (owned by the unit until it ends). Nothing is handed over when
// the unit cannot be built or gives no profile.
template <typename Take>
DscErrorCode WithOutputProfile(int32_t kind, const char* path, Take take) {
    const std::lock_guard hold(dsc::UnitLock());
    if (kind == 27) {
        kind = VCM_KIND_SRGB;
    } else if (kind == 28) {
        kind = VCM_KIND_ADOBE_RGB;
    }
    VcmUnitParams params{};
    params.inputKind = VCM_KIND_SRGB;
    params.outputKind = kind;
    params.outputPath = path;
    params.pcsMode = VCM_PCS_ADAPT;
    params.bits = 8;
    params.fullScale = 1;
    params.width = 100;
    params.height = 10;
    if (const VcmErrorCode rc = VCMInit(&params); rc != VCM_OK) {
        return MapEngineCode(rc);
    }
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    if (const VcmErrorCode rc = VCMGetOutIccProfile(&size, &bytes, nullptr); rc != VCM_OK) {
        VCMEnd();
        return MapEngineCode(rc);
    }
    take(size, bytes);
    return MapEngineCode(VCMEnd());
}

}  // namespace

extern "C" {

DscErrorCode DSCGetProfileSize(int32_t kind, const char* path, uint32_t* size) {
    if (size == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    return WithOutputProfile(kind, path, [size](uint32_t n, const uint8_t*) { *size = n; });
}

DscErrorCode DSCGetProfileData(int32_t kind, const char* path, void* data) {
    if (data == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    return WithOutputProfile(kind, path,
                             [data](uint32_t n, const uint8_t* bytes) { std::memcpy(data, bytes, n); });
}

DscErrorCode DSCGetICCProfileDescription(const char* path, char out[DSC_PROFILE_DESCRIPTION_BYTES]) {
    if (path == nullptr || out == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    const std::lock_guard hold(dsc::UnitLock());
    char* text = nullptr;
    VcmErrorCode rc = VICCInit(path);
    if (rc == VCM_OK) {
        rc = VICCProfileDescription(&text);
    }
    if (rc != VCM_OK) {
        VICCEnd();
        return MapEngineCode(rc);
    }
    // A description that does not fit keeps its first 99 bytes.
    const size_t length = strnlen(text, DSC_PROFILE_DESCRIPTION_BYTES);
    if (length >= DSC_PROFILE_DESCRIPTION_BYTES) {
        std::memcpy(out, text, DSC_PROFILE_DESCRIPTION_BYTES - 1);
        out[DSC_PROFILE_DESCRIPTION_BYTES - 1] = '\0';
    } else {
        std::memcpy(out, text, length + 1);
    }
    VICCEnd();
    return DSC_OK;
}

DscErrorCode DSCProcInit(void) {
    return DSC_OK;
}

DscErrorCode DSCProcEnd(void) {
    return DSC_OK;
}

}  // extern "C"
