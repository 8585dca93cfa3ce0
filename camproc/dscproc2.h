/* DSCProc2: the camera image-processing library. This header is its whole interface.
 *
 * Every function has C linkage, reports through a DscErrorCode and never lets an exception out.
 * Functions are exported by name; the numbers the program binds them by are kept in a table that
 * DSCFindOrdinal() looks up.
 */
#ifndef KAVERO_CAMPROC_DSCPROC2_H
#define KAVERO_CAMPROC_DSCPROC2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DSC_API __attribute__((visibility("default")))
#else
#define DSC_API
#endif

/* Result of every function; 0 is success. */
typedef int32_t DscErrorCode;
enum {
    DSC_OK = 0,
    DSC_ERR_BAD_ARGUMENT = 1,
    DSC_ERR_OUTSIDE_PREVIEW = 2,
    DSC_ERR_NO_MEMORY = 3,
    DSC_ERR_NOT_VRW = 4,
    DSC_ERR_OPEN_FAILED = 6,
    DSC_ERR_CANCELLED = 7,
    DSC_ERR_SHORT_WRITE = 8,
    DSC_ERR_DISK_FULL = 9,
    DSC_ERR_MATCHING_FAILED = 16,
    DSC_ERR_NO_DISPLAY_PROFILE = 17,
    DSC_ERR_PROFILE_MISSING = 18,
    DSC_ERR_PROFILE_UNUSABLE = 20,
    DSC_ERR_PROFILE_WRONG_CLASS = 21
};

/* An image the library works on in place. Field order and widths are shared with the program. */
typedef struct DscImageBuffer {
    void* pixels;       /* rows in memory order */
    int32_t sampleType; /* 0 8-bit; 1, 2, 3 16-bit words with 10, 12, 14 significant top bits; 4 16-bit */
    int32_t byteOrder;  /* 0x4949 ("II"); 16-bit samples are always read little-endian */
    uint16_t height;    /* rows */
    uint16_t width;     /* pixels per row */
    int32_t pixelOrder; /* 0 R,G,B; 1 B,G,R; 2 four samples, the first skipped, then R,G,B */
    uint16_t stride;    /* bytes per row */
} DscImageBuffer;

enum { DSC_SAMPLE_8 = 0, DSC_SAMPLE_10 = 1, DSC_SAMPLE_12 = 2, DSC_SAMPLE_14 = 3, DSC_SAMPLE_16 = 4 };
enum { DSC_ORDER_RGB = 0, DSC_ORDER_BGR = 1, DSC_ORDER_XRGB = 2 };

/* ---- Numbers the program binds the functions by ---- */

typedef void (*DscProcAddress)(void);
typedef struct DscOrdinalEntry {
    int32_t ordinal;
    const char* name;       /* the exported name */
    DscProcAddress address; /* cast to the function's own type before calling */
} DscOrdinalEntry;

/* The entry of an ordinal, or NULL when the library has no function under that number. */
DSC_API const DscOrdinalEntry* DSCFindOrdinal(int32_t ordinal);

/* ---- Whole-image colour matching and profile data ----
 *
 * Every call here sets up and ends unit 0 of the colour-management library, which is shared and not
 * re-entrant: callers serialise all of these calls (the program holds its colour-engine lock). */

/* Progress of long work: return exactly 1 to cancel. */
typedef int32_t (*DscProgressProc)(int32_t current, int32_t total, void* context);

/* Converts the image in place from the source to the destination colour space. Kinds are the
 * colour library's ColorSpaceId values: 1 an ICC profile (dstPath; srcPath, or srcProfile and
 * srcProfileSize when srcPath is NULL), 27 and 28 the image's own space (as a destination: nothing
 * is converted; as a source: read as sRGB or Adobe RGB), other values a built-in space. reserved
 * and reserved16 are not read. The progress procedure, when given, sees (0, 100) first, then
 * 10 + 90 * row / height every 100 rows and (100, 100) last; 7 when it returned 1 (after the last
 * report the pixels are already converted). 1 for an unusable image descriptor, 3 out of memory,
 * 16 the matching failed, 18 a profile file is missing, 20 a profile is unusable, 21 the
 * destination profile has the wrong class or device colour space. The three functions differ only
 * in the class a destination profile file must have: 'mntr' or 'spac' with an RGB output here,
 * 'mntr' for the display, 'prtr' with an RGB output for the printer. */
DSC_API DscErrorCode DSCColorMatchingExec(int32_t reserved, DscImageBuffer* image, int32_t dstKind,
                                          int32_t srcKind, const char* dstPath, const char* srcPath,
                                          const void* srcProfile, uint32_t srcProfileSize, int16_t reserved16,
                                          DscProgressProc progress, void* context);
DSC_API DscErrorCode DSCDisplayColorMatchingExec(int32_t reserved, DscImageBuffer* image, int32_t dstKind,
                                                 int32_t srcKind, const char* dstPath, const char* srcPath,
                                                 const void* srcProfile, uint32_t srcProfileSize,
                                                 int16_t reserved16, DscProgressProc progress, void* context);
DSC_API DscErrorCode DSCPrinterColorMatchingExec(int32_t reserved, DscImageBuffer* image, int32_t dstKind,
                                                 int32_t srcKind, const char* dstPath, const char* srcPath,
                                                 const void* srcProfile, uint32_t srcProfileSize,
                                                 int16_t reserved16, DscProgressProc progress, void* context);

/* The ICC profile of a colour space: the file's profile for kind 1 (path), a display profile made
 * for a built-in space (27 gives sRGB, 28 Adobe RGB). DSCGetProfileSize stores its size;
 * DSCGetProfileData copies exactly that many bytes into data. Nothing is written on failure. */
DSC_API DscErrorCode DSCGetProfileSize(int32_t kind, const char* path, uint32_t* size);
DSC_API DscErrorCode DSCGetProfileData(int32_t kind, const char* path, void* data);

/* Bytes of the path buffer DSCGetOSDefaultDisplayProfile fills, and of the description buffer. */
#define DSC_PROFILE_PATH_BYTES 260
#define DSC_PROFILE_DESCRIPTION_BYTES 100

/* The file of the display's profile as the desktop's colour service names it: 0, or 17 (out
 * empty) when there is none, the service cannot be asked, or the path does not fit. */
DSC_API DscErrorCode DSCGetOSDefaultDisplayProfile(char out[DSC_PROFILE_PATH_BYTES]);

/* The profile's description text, cut to 99 bytes; 20 when it has none, 18 when the file cannot be
 * opened, 19 or 16 when it is not a usable profile. */
DSC_API DscErrorCode DSCGetICCProfileDescription(const char* path, char out[DSC_PROFILE_DESCRIPTION_BYTES]);

/* Start and end of the library's use; neither has anything to do. */
DSC_API DscErrorCode DSCProcInit(void);
DSC_API DscErrorCode DSCProcEnd(void);

/* ---- Exif and maker-note values as text ---- */

/* What a value is (ExifTextKind). Rationals: 0-11 and 30; SHORT values: 12-26; LONG values: 27-29. */
enum {
    DSC_EXIF_SHUTTER_SPEED_VALUE = 0,
    DSC_EXIF_EXPOSURE_TIME = 1,
    DSC_EXIF_APERTURE_VALUE = 2,
    DSC_EXIF_F_NUMBER = 3,
    DSC_EXIF_FOCAL_LENGTH = 4,
    DSC_EXIF_FOCAL_LENGTH_35MM_FROM_MODEL = 5,
    DSC_EXIF_EXPOSURE_BIAS_VALUE = 6,
    DSC_EXIF_RESOLUTION = 7,
    DSC_EXIF_BRIGHTNESS_VALUE = 8,
    DSC_EXIF_MAX_APERTURE_VALUE = 9,
    DSC_EXIF_SUBJECT_DISTANCE = 10,
    DSC_EXIF_DIGITAL_ZOOM_RATIO = 11,
    DSC_EXIF_ISO_SPEED_RATINGS = 12,
    DSC_EXIF_METERING_MODE = 13,
    DSC_EXIF_FLASH = 14,
    DSC_EXIF_LIGHT_SOURCE = 15,
    DSC_EXIF_RESOLUTION_UNIT = 16,
    DSC_EXIF_EXPOSURE_PROGRAM = 17,
    DSC_EXIF_CUSTOM_RENDERED = 18,
    DSC_EXIF_EXPOSURE_MODE = 19,
    DSC_EXIF_WHITE_BALANCE = 20,
    DSC_EXIF_FOCAL_LENGTH_IN_35MM_FILM = 21,
    DSC_EXIF_SCENE_CAPTURE_TYPE = 22,
    DSC_EXIF_CONTRAST = 23,
    DSC_EXIF_SATURATION = 24,
    DSC_EXIF_SHARPNESS = 25,
    DSC_EXIF_SUBJECT_DISTANCE_RANGE = 26,
    DSC_EXIF_MAKER_SUBJECT_PROGRAM = 27,
    DSC_EXIF_MAKER_COLOR_MODE = 28,
    DSC_EXIF_MAKER_IMAGE_QUALITY = 29,
    DSC_EXIF_MAKER_SIGNED_VALUE = 30
};

/* Language of the texts (ExifTextLanguage); any other value gives the English texts. */
enum {
    DSC_LANG_JAPANESE = 0,
    DSC_LANG_ENGLISH = 1,
    DSC_LANG_GERMAN = 2,
    DSC_LANG_FRENCH = 3,
    DSC_LANG_SPANISH = 4,
    DSC_LANG_CHINESE = 5
};

/* Every text fits in this many bytes of UTF-8, the terminating NUL included. */
#define DSC_EXIF_TEXT_MAX 64

/* The three functions write a NUL-terminated UTF-8 text into out, never more than outSize bytes.
 * Numbers are written with '.' as the decimal point whatever the process locale.
 * They return 0, or 1 when out is NULL, outSize is 0, or the text had to be cut at a character
 * boundary to fit. A value without a text gives "-----". Two cases write nothing and leave out as
 * it was: DSCExifShortToChar with ResolutionUnit and a value other than 2 or 3, and
 * DSCExifLongToChar with a kind other than 27 to 29. model is the image's Model text (NULL counts
 * as an unknown model); only FocalLengthIn35mmFromModel reads it. */
DSC_API DscErrorCode DSCExifRationalToChar(int32_t numerator, int32_t denominator, char* out, size_t outSize,
                                           int32_t kind, const char* model, int32_t language);
/* Only the low 16 bits of value are used, unsigned. */
DSC_API DscErrorCode DSCExifShortToChar(uint32_t value, char* out, size_t outSize, int32_t kind,
                                        const char* model, int32_t language);
DSC_API DscErrorCode DSCExifLongToChar(uint32_t value, char* out, size_t outSize, int32_t kind,
                                       const char* model, int32_t language);

/* ---- Sharpening ---- */

/* Sharpens the image in place with cross-shaped kernel type 0-7 at strength 1 (least) to 20 (most),
 * on channel set 0 red, 1 green, 2 blue or 3 all three. Type, strength and channel set are taken
 * from their low 16 bits. A strength of 0, an empty image or a value out of range leaves the image
 * as it is and returns 0. Returns 3 when memory runs out, 1 when the image descriptor is unusable
 * (no image or pixels, or a stride shorter than a row). */
DSC_API DscErrorCode DSCFilterExec(int32_t type, int32_t strength, int32_t channelSet, DscImageBuffer* image);

/* ---- VRW raw development ----
 *
 * One raw file is open at a time, process-wide, and nothing is locked: callers serialise every raw
 * call. DSCVRWInit unpacks the file's sensor samples into a Bayer mosaic kept in temporary files in
 * a folder of this process below the user's data folder; the developments read them from there. */

/* Longest path the raw records hold, the terminating NUL included. */
#define DSC_PATH_MAX 4096

/* Development settings (76 bytes): filled by DSCVRWInit, passed back by value, changed as wished. */
typedef struct VrwDevelopSettings {
    uint8_t rifByte0;
    int8_t saturation;      /* clamped to the model's limits (+-5 for model 9, +-3 otherwise) */
    int8_t contrast;        /* clamped likewise; 127 switches the camera's colour processing off */
    int8_t sharpness;       /* -1 soft, 0 normal, 1 hard; 127 switches edge enhancement off */
    uint8_t whiteBalance;   /* 0 as shot; 1-12 the model's preset of that number */
    uint8_t subjectProgram; /* 0-6 */
    uint8_t colorMode;      /* 0 colour, 1 black and white, 4 Adobe RGB destination */
    uint8_t reserved1;
    uint16_t calibration1[12]; /* six red/blue gain pairs recorded by the camera */
    uint16_t calibration2[12]; /* YCC matrix terms */
    int8_t colorFilter;
    uint8_t reserved2[3];
    int32_t customWhiteBalance; /* 1: white balance from colorTemperature and tint */
    uint16_t colorTemperature;  /* kelvin */
    int16_t tint;
    int16_t exposureCompensation; /* tenths of an EV */
    uint8_t cameraWbMode;
    int8_t cameraWbFine;
    int32_t model; /* camera model number, 255 when unknown */
} VrwDevelopSettings;

typedef struct VrwInfo {
    uint16_t width;
    uint16_t height;
    int32_t sampleType; /* always 4: the full image is developed in 16-bit samples */
} VrwInfo;

/* A mosaic or developed image held in a file: its layout, and the file in path. */
typedef struct VrwImageRecord {
    DscImageBuffer image; /* pixels stays NULL: the samples are in the file */
    char path[DSC_PATH_MAX];
} VrwImageRecord;

/* Reads the head of a VRW file: fills info and the model field of settings. 4 not a VRW file, 1 a
 * malformed header, 6 the file cannot be opened, 3 out of memory. Needs no open raw file. */
DSC_API DscErrorCode DSCGetVRWInfo(const char* path, VrwDevelopSettings* settings, VrwInfo* info);

/* Opens a raw file for development. The seven words after info describe the colour matching the
 * developments apply when colorMatch is 1 (destination kind, source kind, destination profile
 * path, source profile path, source profile bytes and their size, a reserved word); kinds 27 and
 * 28 keep the image's own space. Paths and profile bytes are copied. 9: less than 63,000,000 bytes
 * free for the temporary mosaics, or they could not be written. */
DSC_API DscErrorCode DSCVRWInit(const char* path, VrwDevelopSettings* settings, VrwInfo* info,
                                int32_t dstKind, int32_t srcKind, const char* dstPath, const char* srcPath,
                                const void* srcProfile, uint32_t srcProfileSize, int16_t reserved,
                                int32_t colorMatch);

/* Writes a copy of the open raw file with saturation, contrast, sharpness and white balance
 * replaced; the target may be the source itself, which is replaced only by a complete copy.
 * 6 cannot read the source or create the target, 8 the copy could not be written completely. */
DSC_API DscErrorCode DSCVRWSaveFile(const char* targetPath, const VrwDevelopSettings* settings);

/* Removes the temporary mosaics and the preview copy. Developed files stay with the caller. */
DSC_API DscErrorCode DSCVRWEnd(void);

/* Develops the reduced mosaic into out (8-bit samples; the caller sets height, width, pixel order
 * and stride and owns the pixels), and keeps an undeveloped copy for DSCVRWGetPixelFromPreview. */
DSC_API DscErrorCode DSCVRWPreviewExec(DscImageBuffer* out, VrwDevelopSettings settings);

/* Develops the full mosaic band by band into two new files, 16-bit (result16) and 8-bit (result8)
 * RGB without row padding, and fills image1 and image2 (either may be NULL) from the 8-bit result.
 * The files belong to the caller from the moment their paths are in the records, also on failure
 * or cancel. 7 when progress returned 1. */
DSC_API DscErrorCode DSCVRWImagingExec(DscImageBuffer* image1, DscImageBuffer* image2,
                                       VrwImageRecord* result8, VrwImageRecord* result16,
                                       VrwDevelopSettings settings, DscProgressProc progress, void* context);

/* Temperature and tint of the open file's as-shot white balance (index 0) or of the model's preset
 * 1-12. 1 when no raw file is open or the preset number is above 12. */
DSC_API DscErrorCode DSCGetWBValue(int32_t index, int32_t* temperature, int32_t* tint);

/* Temperature and tint that would make the given preview colour grey under the white balance of
 * the last development. 1 before any development of the open file. */
DSC_API DscErrorCode DSCSetCustomWBValue(int32_t red, int32_t green, int32_t blue, int32_t* temperature,
                                         int32_t* tint);

/* A pixel of the undeveloped copy of the last preview; 2 outside it or without one. */
DSC_API DscErrorCode DSCVRWGetPixelFromPreview(int32_t x, int32_t y, int32_t* red, int32_t* green,
                                               int32_t* blue);

#ifdef __cplusplus
}
#endif

#endif
