/*
 * HUECORE2: the colour-management library.
 *
 * Plain C interface. Functions return integer result codes (VcmErrorCode for the VCM, SVCM and VICC
 * functions, CmpErrorCode for the CMP units) and never throw.
 *
 * Threading: the library keeps process-wide state (the ten transform units, the profile record of each
 * unit, the current unit index and the spline coefficients). It takes no locks and is not re-entrant:
 * callers must serialise every call into the library, even calls on different units, because the
 * current unit index is shared. The program does so under its colour-engine lock.
 */
#ifndef KAVERO_COLORLIB_HUECORE2_H
#define KAVERO_COLORLIB_HUECORE2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HC2_API __attribute__((visibility("default")))

/* Four-character codes: the first character is the most significant byte. */
#define HC2_SIG(a, b, c, d)                                                                            \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | \
     (uint32_t)(uint8_t)(d))

/* ---- Result codes ---------------------------------------------------------------------------- */

typedef int32_t VcmErrorCode;
enum {
    VCM_OK = 0,
    VCM_ERR_ARG = 1,           /* bad state or argument */
    VCM_ERR_MEMORY = 2,        /* out of memory */
    VCM_ERR_SINGULAR = 3,      /* singular matrix */
    VCM_ERR_UNIT = 4,          /* unit outside 0..9, not in use, already in use; no 8-bit form */
    VCM_ERR_PROFILE = 16,      /* unusable profile or record */
    VCM_ERR_OPEN = 18,         /* file cannot be opened, created or renamed */
    VCM_ERR_READ = 19,         /* bad header, short read or write, missing item in a measurement file */
    VCM_ERR_NO_TAG = 20,       /* tag not present */
    VCM_ERR_NO_LINK_TABLE = 21 /* no sampled look-up table to turn into a device link */
};

/* ---- Colour arithmetic and PCS encodings ------------------------------------------------------ */

typedef struct VcmXYZ {
    double X, Y, Z;
} VcmXYZ;
typedef struct VcmLab {
    double L, a, b;
} VcmLab;
typedef struct VcmLCh {
    double L, C, h; /* h in radians, (-pi, pi] */
} VcmLCh;

HC2_API void XYZ2LAB(const VcmXYZ* xyz, VcmLab* lab);
HC2_API void LAB2XYZ(const VcmLab* lab, VcmXYZ* xyz);
HC2_API void Lab2LCH(const VcmLab* lab, VcmLCh* lch);
HC2_API void LCH2Lab(const VcmLCh* lch, VcmLab* lab);

/* 16-bit PCS codes: XYZ u1.15, L x 652.8, (a, b + 128) x 256, C u8.8, h in 1/65536 turns. */
HC2_API uint16_t XYZ2Lab16(const uint16_t xyz[3], uint16_t lab[3]);
HC2_API uint16_t Lab2XYZ16(const uint16_t lab[3], uint16_t xyz[3]);
HC2_API uint16_t Lab2LCH16(const uint16_t lab[3], uint16_t lch[3]);
HC2_API uint16_t LCH2Lab16(const uint16_t lch[3], uint16_t lab[3]);

/* Fixed-point type codes and PCS component codes. */
#define VICC_SF15 HC2_SIG('s', 'f', '1', '5')
#define VICC_SF16 HC2_SIG('s', 'f', '1', '6')
#define VICC_UF16 HC2_SIG('u', 'f', '1', '6')
#define VICC_SF31 HC2_SIG('s', 'f', '3', '1')
#define VICC_SF32 HC2_SIG('s', 'f', '3', '2')
#define VICC_UF32 HC2_SIG('u', 'f', '3', '2')
#define VICC_PCS_L HC2_SIG('L', ' ', ' ', ' ')
#define VICC_PCS_AB HC2_SIG('a', 'b', ' ', ' ')
#define VICC_PCS_XYZ HC2_SIG('X', 'Y', 'Z', ' ')
#define VICC_PCS_C HC2_SIG('C', ' ', ' ', ' ')
#define VICC_PCS_H HC2_SIG('H', ' ', ' ', ' ')

HC2_API double VICCFixed16ToDouble(uint16_t value, uint32_t type);
HC2_API uint16_t VICCDoubleToFixed16(double value, uint32_t type);
HC2_API double VICCFixed32ToDouble(uint32_t value, uint32_t type);
HC2_API uint32_t VICCDoubleToFixed32(double value, uint32_t type);
HC2_API uint16_t VICCRadToFixed16(double radians);
HC2_API double VICCFixed16ToRad(uint16_t code);
HC2_API uint16_t VICCPcsToFixed16(double value, uint32_t component);
HC2_API double VICCFixed16ToPcs(uint16_t code, uint32_t component);

/* WhitePointId values accepted by the library. */
enum {
    VCM_WHITE_D50 = 1,
    VCM_WHITE_D65 = 2,
    VCM_WHITE_D55 = 5,
    VCM_WHITE_A = 6,
    VCM_WHITE_E = 7,
    VCM_WHITE_C = 9
};

/* ---- Tone curves and spline ------------------------------------------------------------------- */

/* One spline exists at a time (process-wide coefficients). */
HC2_API VcmErrorCode VCMSpline_init(const double* xs, const double* ys, int n);
HC2_API double VCMSpline(double x, const double* xs, const double* ys, int n);
HC2_API VcmErrorCode VCMSpline_end(void);

/* ---- ICC profile records ---------------------------------------------------------------------- */

/* A colour look-up table, host byte order. The grid holds gridPoints^inputChannels nodes of
 * outputChannels values each, the first input channel varying slowest. */
typedef struct VcmLutRecord {
    uint8_t inputChannels;
    uint8_t outputChannels;
    uint16_t inputEntries;
    uint16_t outputEntries;
    uint8_t gridPoints;
    int32_t matrix[9]; /* s15Fixed16, row-major */
    uint16_t* inputTables;
    uint16_t* outputTables;
    uint16_t* grid;
} VcmLutRecord;

/* Header of a new profile (VICCCreate). */
typedef struct ViccCreateHeader {
    uint32_t deviceClass;
    uint32_t platform;
    uint32_t model;
    uint32_t manufacturer;
    uint32_t colorSpace;
    uint32_t pcs;
} ViccCreateHeader;

/* The first 84 bytes of a profile header in host order (VICCGetHeader). */
typedef struct ViccHeaderFields {
    uint32_t size;
    uint32_t cmm;
    uint32_t version;
    uint32_t deviceClass;
    uint32_t colorSpace;
    uint32_t pcs;
    uint16_t dateTime[6];
    uint32_t magic;
    uint32_t platform;
    uint32_t flags;
    uint32_t manufacturer;
    uint32_t model;
    uint32_t attributes[2];
    uint32_t renderingIntent;
    int32_t illuminant[3];
    uint32_t creator;
} ViccHeaderFields;

/* One entry of a profile sequence description. */
typedef struct ViccPseqEntry {
    uint32_t manufacturer;
    uint32_t model;
    uint32_t attributes[2];
    uint32_t technology;
    const char* manufacturerText;
    const char* modelText;
    uint32_t reserved;
} ViccPseqEntry;

/* Every VICC function works on the profile record of the current unit. */
HC2_API VcmErrorCode VICCInit(const char* path);
HC2_API VcmErrorCode VICCSetIccProfile(uint32_t size, const uint8_t* bytes);
HC2_API VcmErrorCode VICCCreate(const char* path, const ViccCreateHeader* header);
HC2_API VcmErrorCode VICCGetIccProfile(uint32_t* size, uint8_t** bytes);
HC2_API VcmErrorCode VICCEnd(void);

HC2_API uint32_t VICCVersion(void);
HC2_API uint32_t VICCProfileSize(void);
HC2_API VcmErrorCode VICCGetHeader(ViccHeaderFields* fields);
HC2_API VcmErrorCode VICCDeviceClass(uint32_t* deviceClass);

HC2_API VcmErrorCode VICCRedTRC(uint32_t* count, uint16_t** values);
HC2_API VcmErrorCode VICCGreenTRC(uint32_t* count, uint16_t** values);
HC2_API VcmErrorCode VICCBlueTRC(uint32_t* count, uint16_t** values);
HC2_API VcmErrorCode VICCIdealTRC(uint32_t* count, uint16_t** values);
HC2_API VcmErrorCode VICCCopyright(char** text);
HC2_API VcmErrorCode VICCProfileDescription(char** text);
HC2_API VcmErrorCode VICCTechnology(uint32_t* signature);
HC2_API VcmErrorCode VICCRedColorant(double xyz[3]);
HC2_API VcmErrorCode VICCGreenColorant(double xyz[3]);
HC2_API VcmErrorCode VICCBlueColorant(double xyz[3]);
HC2_API VcmErrorCode VICCMediaWhitePoint(double xyz[3]);
HC2_API VcmErrorCode VICCMediaBlackPoint(double xyz[3]);
HC2_API VcmErrorCode VICCAToB0(VcmLutRecord* lut);
HC2_API VcmErrorCode VICCAToB1(VcmLutRecord* lut);
HC2_API VcmErrorCode VICCAToB2(VcmLutRecord* lut);
HC2_API VcmErrorCode VICCBToA0(VcmLutRecord* lut);
HC2_API VcmErrorCode VICCBToA1(VcmLutRecord* lut);
HC2_API VcmErrorCode VICCBToA2(VcmLutRecord* lut);
HC2_API VcmErrorCode VICCGamut(VcmLutRecord* lut);

HC2_API VcmErrorCode VICCSetRedTRC(uint32_t count, const uint16_t* values);
HC2_API VcmErrorCode VICCSetGreenTRC(uint32_t count, const uint16_t* values);
HC2_API VcmErrorCode VICCSetBlueTRC(uint32_t count, const uint16_t* values);
HC2_API VcmErrorCode VICCSetIdealTRC(uint32_t count, const uint16_t* values);
HC2_API VcmErrorCode VICCSetCopyright(const char* text);
HC2_API VcmErrorCode VICCSetProfileDescription(const char* text);
HC2_API VcmErrorCode VICCSetProfileSequenceDesc(uint32_t count, const ViccPseqEntry* entries);
HC2_API VcmErrorCode VICCSetTechnology(uint32_t signature);
HC2_API VcmErrorCode VICCSetRedColorant(double X, double Y, double Z);
HC2_API VcmErrorCode VICCSetGreenColorant(double X, double Y, double Z);
HC2_API VcmErrorCode VICCSetBlueColorant(double X, double Y, double Z);
HC2_API VcmErrorCode VICCSetMediaWhitePoint(double X, double Y, double Z);
HC2_API VcmErrorCode VICCSetMediaBlackPoint(double X, double Y, double Z);
HC2_API VcmErrorCode VICCSetAToB0(const VcmLutRecord* lut);
HC2_API VcmErrorCode VICCSetAToB1(const VcmLutRecord* lut);
HC2_API VcmErrorCode VICCSetAToB2(const VcmLutRecord* lut);
HC2_API VcmErrorCode VICCSetBToA0(const VcmLutRecord* lut);
HC2_API VcmErrorCode VICCSetBToA1(const VcmLutRecord* lut);
HC2_API VcmErrorCode VICCSetBToA2(const VcmLutRecord* lut);
HC2_API VcmErrorCode VICCSetGamut(const VcmLutRecord* lut);
HC2_API VcmErrorCode VICCSetColorSyncVCG(uint32_t count, const uint8_t* red, const uint8_t* green,
                                         const uint8_t* blue);

/* ---- Transform units ---------------------------------------------------------------------------- */

/* ColorSpaceId: the kind of each side of a unit. */
enum {
    VCM_KIND_NONE = 0,
    VCM_KIND_ICC = 1,
    VCM_KIND_MEASUREMENT = 2,
    VCM_KIND_PCS_XYZ = 4,
    VCM_KIND_PCS_LAB = 5,
    VCM_KIND_ADOBE_RGB = 17,
    VCM_KIND_APPLE_RGB = 18,
    VCM_KIND_CIE_RGB = 19,
    VCM_KIND_COLORMATCH_RGB = 20,
    VCM_KIND_NTSC1953 = 21,
    VCM_KIND_PAL = 22,
    VCM_KIND_SMPTE_C = 23,
    VCM_KIND_SRGB = 24,
    VCM_KIND_WIDE_GAMUT_RGB = 25,
    VCM_KIND_SMPTE_240M = 26,
    VCM_KIND_EFI_RGB = 27
};

/* PcsConnectionMode */
enum {
    VCM_PCS_PLAIN = 0,      /* plain PCS conversion */
    VCM_PCS_HUE_SHIFT = 1,  /* hue and chroma shift from the two white points */
    VCM_PCS_ADAPT = 2,      /* chromatic adaptation from the input white to the output white */
    VCM_PCS_ADAPT_BLACK = 4 /* adaptation, then the output black point subtracted */
};

#define VCM_OPTION_16BIT 0x0000
#define VCM_OPTION_8BIT 0x0100
#define VCM_OPTION_8BIT_READY 0x0110

typedef struct VcmUnitParams {
    int32_t inputKind;
    int32_t outputKind;
    const char* inputPath;
    const char* outputPath;
    int32_t pcsMode;
    uint8_t bits;      /* significant bits per sample, 1..16 */
    int32_t fullScale; /* 1: samples used as given; else widened on input and narrowed on output */
    int32_t width;
    int32_t height;
    int32_t reserved;
    int32_t renderingIntent;
    uint16_t option;
} VcmUnitParams;

/* Pipeline flag byte (VCMIsUseLut). */
#define VCM_PIPE_SHAPER 0x00
#define VCM_PIPE_LUT 0x01
#define VCM_PIPE_INNER 0x02
#define VCM_PIPE_NONE 0xFF

HC2_API VcmErrorCode SVCMInit(int32_t unit, const VcmUnitParams* params);
HC2_API VcmErrorCode VCMInit(const VcmUnitParams* params);
/* Converts count pixels (0: the unit's width). dst holds 16-bit samples, or bytes on an 8-bit unit. */
HC2_API VcmErrorCode SVCMExec(int32_t unit, const void* src, void* dst, uint32_t count);
HC2_API VcmErrorCode VCMExec(const void* src, void* dst);
HC2_API VcmErrorCode VCMExec2(const void* src, void* dst, uint32_t count);
HC2_API VcmErrorCode SVCMEnd(int32_t unit);
HC2_API VcmErrorCode VCMEnd(void);
HC2_API VcmErrorCode SVCMSetOption(int32_t unit, uint16_t option);
HC2_API uint8_t VCMIsUseLut(int32_t unit);
HC2_API uint32_t VCMVersion(void);
HC2_API int32_t VCMWidth(void);
HC2_API uint8_t VCMInputChannels(void);
HC2_API uint8_t VCMOutputChannels(void);
HC2_API uint8_t VCMInputPCSChannels(void);
HC2_API uint8_t VCMOutputPCSChannels(void);
HC2_API uint32_t VCMInputPCS(void);
HC2_API uint32_t VCMOutputPCS(void);
HC2_API uint32_t VCMInputDeviceColorSpace(void);
HC2_API uint32_t VCMOutputDeviceColorSpace(void);
HC2_API uint32_t VCMInputTechnology(void);
HC2_API uint32_t VCMOutputTechnology(void);
HC2_API uint32_t VCMInputModel(void);
HC2_API uint32_t VCMOutputModel(void);
HC2_API void VCMInterpolate(const uint16_t* in, uint16_t* out, const VcmLutRecord* lut);
HC2_API uint16_t* VCMGetCLUTdata(const VcmLutRecord* lut, const uint16_t* indices);
HC2_API VcmErrorCode VCMGetInputLut(const uint16_t* src, uint16_t* dst);

HC2_API uint8_t VcmUnitInputChannels(int32_t unit);
HC2_API uint8_t VcmUnitOutputChannels(int32_t unit);
HC2_API VcmErrorCode VcmBuildFast8Tables(int32_t unit);

/* Replace a side of the current unit by a profile held in memory (the caller keeps its buffer). */
HC2_API VcmErrorCode VCMSetInIccProfile(uint32_t size, const uint8_t* profile);
HC2_API VcmErrorCode VCMSetOutIccProfile(uint32_t size, const uint8_t* profile);

/* ---- Profiles of built-in spaces and device links ---------------------------------------------- */

typedef struct VcmTextOverride {
    uint32_t model;
    const char* copyright;
    const char* description;
} VcmTextOverride;

/* The bytes stay owned by the unit until it ends. */
HC2_API VcmErrorCode VCMGetInIccProfile(uint32_t* size, uint8_t** bytes, const VcmTextOverride* override);
HC2_API VcmErrorCode VCMGetOutIccProfile(uint32_t* size, uint8_t** bytes, const VcmTextOverride* override);
HC2_API VcmErrorCode SVCMGetDeviceLinkIccProfile(int32_t unit, uint32_t* size, uint8_t** bytes,
                                                 const VcmTextOverride* override);
HC2_API VcmErrorCode VCMGetDeviceLinkIccProfile(uint32_t* size, uint8_t** bytes,
                                                const VcmTextOverride* override);

/* ---- CMP colour-matching units ------------------------------------------------------------------ */

typedef int16_t CmpErrorCode;
enum {
    CMP_OK = 0,
    CMP_ERR_MEMORY = 1,
    CMP_ERR_NO_FILE = 3,
    CMP_ERR_OPEN = 4,
    CMP_ERR_UNUSABLE = 5,
    CMP_ERR_ARG = 11,
    CMP_ERR_OTHER = 12
};

typedef struct CmpProfileSpec {
    uint8_t type;     /* 1 profile file, 2 profile in memory, 3 built-in space */
    int32_t sizeOrId; /* byte count (type 2) or ColorSpaceId (type 3) */
    const void* data; /* path (type 1), bytes (type 2), null (type 3) */
} CmpProfileSpec;

typedef struct CmpVersion {
    uint8_t bytes[10];
} CmpVersion;

HC2_API CmpErrorCode CMPColorMatching_init(int32_t unit, int32_t intent, const CmpProfileSpec* src,
                                           const CmpProfileSpec* dst);
HC2_API CmpErrorCode CMPColorMatching_init16(int32_t unit, int32_t intent, const CmpProfileSpec* src,
                                             const CmpProfileSpec* dst);
HC2_API CmpErrorCode CMPColorMatching_Proofinit(int32_t unit, int32_t count, int32_t intents[2],
                                                const CmpProfileSpec* specs[3]);
HC2_API CmpErrorCode CMPColorMatching_Proofinit16(int32_t unit, int32_t count, int32_t intents[2],
                                                  const CmpProfileSpec* specs[3]);
HC2_API CmpErrorCode CMPColorMatching_exec(int32_t unit, const uint8_t* src, uint8_t* dst, int32_t count);
HC2_API CmpErrorCode CMPColorMatching_exec16(int32_t unit, const uint16_t* src, uint16_t* dst, int32_t count);
HC2_API CmpErrorCode CMPColorMatching_end(int32_t unit);
HC2_API CmpErrorCode CMPColorMatching_end16(int32_t unit);
HC2_API CmpErrorCode CMPSaveInnerLut(int32_t unit, const char* path);
HC2_API CmpErrorCode CMPLoadInnerLut(int32_t unit, const char* path);
HC2_API CmpErrorCode CMPSaveDeviceLinkProfile(int32_t unit, const char* path);
HC2_API CmpErrorCode CMPLoadDeviceLinkProfile(int32_t unit, const char* path);
HC2_API CmpErrorCode CMPGetInputChannels(int32_t unit, uint8_t* out);
HC2_API CmpErrorCode CMPGetOutputChannels(int32_t unit, uint8_t* out);
HC2_API CmpErrorCode CMPGetInputColorSpace(int32_t unit, int32_t* out);
HC2_API CmpErrorCode CMPGetOutputColorSpace(int32_t unit, int32_t* out);
HC2_API CmpErrorCode CMPGetColorMatching_unitno(int32_t* out);
HC2_API CmpErrorCode CMPGetVersion(CmpVersion* version);

#ifdef __cplusplus
}
#endif

#endif
