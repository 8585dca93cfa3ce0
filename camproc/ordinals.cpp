// The numbers the program binds the library's functions by. Functions are exported by name;
// this table maps each number to its name and address.
#include "camproc/dscproc2.h"

namespace {

// Brings functions of different signatures to one pointer type so that they fit in a single table.
// The signature is lost on the way, so whoever calls through the address must first cast it back
// to the function's own type.
template <typename F>
DscProcAddress Address(F* function) {
    return reinterpret_cast<DscProcAddress>(function);
}

// Callers depend on the numbers, so an existing one must keep its function. The compiler does not
// check that the name matches the address beside it.
const DscOrdinalEntry kOrdinals[] = {
    {1, "DSCColorMatchingExec", Address(&DSCColorMatchingExec)},
    {2, "DSCFilterExec", Address(&DSCFilterExec)},
    {3, "DSCProcInit", Address(&DSCProcInit)},
    {4, "DSCVRWImagingExec", Address(&DSCVRWImagingExec)},
    {5, "DSCVRWInit", Address(&DSCVRWInit)},
    {6, "DSCVRWEnd", Address(&DSCVRWEnd)},
    {7, "DSCVRWPreviewExec", Address(&DSCVRWPreviewExec)},
    {8, "DSCVRWSaveFile", Address(&DSCVRWSaveFile)},
    {9, "DSCProcEnd", Address(&DSCProcEnd)},
    {10, "DSCGetProfileSize", Address(&DSCGetProfileSize)},
    {11, "DSCGetProfileData", Address(&DSCGetProfileData)},
    {12, "DSCExifRationalToChar", Address(&DSCExifRationalToChar)},
    {13, "DSCExifShortToChar", Address(&DSCExifShortToChar)},
    {14, "DSCGetWBValue", Address(&DSCGetWBValue)},
    {15, "DSCSetCustomWBValue", Address(&DSCSetCustomWBValue)},
    {16, "DSCGetVRWInfo", Address(&DSCGetVRWInfo)},
    {17, "DSCDisplayColorMatchingExec", Address(&DSCDisplayColorMatchingExec)},
    {18, "DSCPrinterColorMatchingExec", Address(&DSCPrinterColorMatchingExec)},
    {19, "DSCVRWGetPixelFromPreview", Address(&DSCVRWGetPixelFromPreview)},
    {20, "DSCExifLongToChar", Address(&DSCExifLongToChar)},
    {21, "DSCGetOSDefaultDisplayProfile", Address(&DSCGetOSDefaultDisplayProfile)},
    {22, "DSCGetICCProfileDescription", Address(&DSCGetICCProfileDescription)},
};

}  // namespace

// Compares numbers instead of indexing, so gaps and row order do not matter. The result points
// into the constant table and must not be freed; an unlisted number such as 0 or 23 gives null.
extern "C" const DscOrdinalEntry* DSCFindOrdinal(int32_t ordinal) {
    for (const DscOrdinalEntry& entry : kOrdinals) {
        if (entry.ordinal == ordinal) {
            return &entry;
        }
    }
    return nullptr;
}
