// How the codes of the colour-management library become the library's own result codes.
#ifndef KAVERO_CAMPROC_COLOR_CODES_H
#define KAVERO_CAMPROC_COLOR_CODES_H

#include <mutex>

#include "camproc/dscproc2.h"
#include "colorlib/huecore2.h"

namespace dsc {

// The colour-management library keeps one engine, one profile record and unit 0 for the whole
// process. The program serialises its own calls, but raw development inside a plug-in reaches the
// same unit without the program's lock, so every call here that sets them up holds this one.
// Recursive: a caller's progress procedure may ask for profile data of the running match.
std::recursive_mutex& UnitLock();

// Codes of a colour-matching unit.
inline DscErrorCode MapUnitCode(CmpErrorCode rc) {
    switch (rc) {
        case CMP_OK:
            return DSC_OK;
        case CMP_ERR_MEMORY:
            return DSC_ERR_NO_MEMORY;
        case CMP_ERR_NO_FILE:
        case CMP_ERR_OPEN:
            return DSC_ERR_PROFILE_MISSING;
        case CMP_ERR_UNUSABLE:
            return DSC_ERR_PROFILE_UNUSABLE;
        default:
            return DSC_ERR_MATCHING_FAILED;
    }
}

// Codes of the profile-record and engine layers; those without a meaning of their own here pass
// through unchanged.
inline DscErrorCode MapEngineCode(VcmErrorCode rc) {
    switch (rc) {
        case VCM_ERR_ARG:
        case VCM_ERR_SINGULAR:
            return DSC_ERR_BAD_ARGUMENT;
        case VCM_ERR_MEMORY:
            return DSC_ERR_NO_MEMORY;
        default:
            return rc;
    }
}

}  // namespace dsc

#endif
