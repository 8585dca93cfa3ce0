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

#ifdef __cplusplus
}
#endif

#endif
