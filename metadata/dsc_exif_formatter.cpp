/*
 * Turns parsed Exif entries into display texts, mostly by handing their numbers to the camera
 * library together with the model name and a language index. A table maps a tag to the kind of
 * call and the library's constant for it; the entry's stored type is then checked before a value
 * is read. Returning false means no text was made and the caller's default rules apply, so a
 * refusal must happen before the text is set.
 */
#include "metadata/dsc_exif_formatter.h"

#include <charconv>

#include "base/date_size_text.h"
#include "camproc/dscproc2.h"
#include "metadata/tag_name_map.h"

namespace kv {

namespace {

// The library writes at most DSC_EXIF_TEXT_MAX bytes; the buffer is the size callers always gave.
constexpr size_t kTextBuffer = 260;

// Selects the conversion, and with it the type check in FormatExifValue: Rational and
// CompressedBits need a ratio, Short and ColorSpace an integer, while Date, Version and
// UserComment take the entry as it is.
enum class Call { Rational, Short, Date, Version, CompressedBits, ColorSpace, UserComment };

struct TagText {
    uint16_t tag;
    Call call;
    // The library's constant for the value; 0 where the conversion does not pass one on.
    int32_t kind;
};

constexpr TagText kExifTexts[] = {
    {0x011A, Call::Rational, DSC_EXIF_RESOLUTION},
    {0x011B, Call::Rational, DSC_EXIF_RESOLUTION},
    {0x0128, Call::Short, DSC_EXIF_RESOLUTION_UNIT},
    {0x0132, Call::Date, 0},
    {0x829A, Call::Rational, DSC_EXIF_EXPOSURE_TIME},
    {0x829D, Call::Rational, DSC_EXIF_F_NUMBER},
    {0x8822, Call::Short, DSC_EXIF_EXPOSURE_PROGRAM},
    {0x8827, Call::Short, DSC_EXIF_ISO_SPEED_RATINGS},
    {0x9000, Call::Version, 0},
    {0x9003, Call::Date, 0},
    {0x9102, Call::CompressedBits, 0},
    {0x9201, Call::Rational, DSC_EXIF_SHUTTER_SPEED_VALUE},
    {0x9202, Call::Rational, DSC_EXIF_APERTURE_VALUE},
    {0x9203, Call::Rational, DSC_EXIF_BRIGHTNESS_VALUE},
    {0x9204, Call::Rational, DSC_EXIF_EXPOSURE_BIAS_VALUE},
    {0x9205, Call::Rational, DSC_EXIF_MAX_APERTURE_VALUE},
    {0x9206, Call::Rational, DSC_EXIF_SUBJECT_DISTANCE},
    {0x9207, Call::Short, DSC_EXIF_METERING_MODE},
    {0x9208, Call::Short, DSC_EXIF_LIGHT_SOURCE},
    {0x9209, Call::Short, DSC_EXIF_FLASH},
    {0x920A, Call::Rational, DSC_EXIF_FOCAL_LENGTH},
    {0x9286, Call::UserComment, 0},
    {0xA000, Call::Version, 0},
    {0xA001, Call::ColorSpace, 0},
    {0xA401, Call::Short, DSC_EXIF_CUSTOM_RENDERED},
    {0xA402, Call::Short, DSC_EXIF_EXPOSURE_MODE},
    {0xA403, Call::Short, DSC_EXIF_WHITE_BALANCE},
    {0xA404, Call::Rational, DSC_EXIF_DIGITAL_ZOOM_RATIO},
    {0xA405, Call::Short, DSC_EXIF_FOCAL_LENGTH_IN_35MM_FILM},
    {0xA406, Call::Short, DSC_EXIF_SCENE_CAPTURE_TYPE},
    {0xA408, Call::Short, DSC_EXIF_CONTRAST},
    {0xA409, Call::Short, DSC_EXIF_SATURATION},
    {0xA40A, Call::Short, DSC_EXIF_SHARPNESS},
    {0xA40C, Call::Short, DSC_EXIF_SUBJECT_DISTANCE_RANGE},
};

const TagText* FindTagText(uint16_t tag) {
    for (const TagText& t : kExifTexts) {
        if (t.tag == tag) {
            return &t;
        }
    }
    return nullptr;
}

// Must stay in step with CExifEntry::GetRational, which accepts these two types and gives a
// default value for others.
bool IsRational(const CExifEntry& entry) {
    return entry.type == kExifRational || entry.type == kExifSRational;
}

bool IsInteger(const CExifEntry& entry) {
    switch (entry.type) {
        case kExifByte:
        case kExifSByte:
        case kExifUndefined:
        case kExifShort:
        case kExifSShort:
        case kExifLong:
        case kExifSLong:
            return true;
        default:
            return false;
    }
}

// The first value of an integer entry, whatever width the camera stored it in.
uint32_t FirstInteger(const CExifEntry& entry) {
    // GetShort on a one-byte value would find too few bytes and give 0, so the getter has to
    // follow the stored width. The default branch serves the two 16-bit types, since callers test
    // IsInteger first.
    switch (entry.type) {
        case kExifByte:
        case kExifSByte:
        case kExifUndefined:
            return entry.GetByte(0);
        case kExifLong:
        case kExifSLong:
            return entry.GetLong(0);
        default:
            return entry.GetShort(0);
    }
}

std::string RationalText(const CExifEntry& entry, int32_t kind, const std::string& model, int language) {
    const ExifRational r = entry.GetRational(0);
    // GetRational splits a value into magnitudes and a sign, while the library takes signed
    // numbers, so the sign goes back onto the numerator: -1/3 arrives as 1, 3 and sign -1 and
    // leaves as -1 and 3. Negating as unsigned avoids signed overflow.
    const int32_t numerator = static_cast<int32_t>(r.sign < 0 ? 0u - r.numerator : r.numerator);
    // Starts as an empty string, so the result is still a valid text if the call writes nothing.
    char buf[kTextBuffer] = "";
    DSCExifRationalToChar(numerator, static_cast<int32_t>(r.denominator), buf, sizeof buf, kind,
                          model.c_str(), language);
    return buf;
}

std::string ShortText(uint32_t value, int32_t kind, const std::string& model, int language) {
    char buf[kTextBuffer] = "";
    DSCExifShortToChar(value, buf, sizeof buf, kind, model.c_str(), language);
    return buf;
}

std::string DateText(const CExifEntry& entry) {
    // The zeros matter little to the result, as GetDateTime sets all six parts and uses 0 for
    // those missing from the text.
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    entry.GetDateTime(year, month, day, hour, minute, second);
    return FormatDateTimeParts(year, month, day, hour, minute, second);
}

std::string VersionText(const CExifEntry& entry) {
    std::string text = "Ver.";
    // At most four characters are taken, and a zero byte ends the text early: the bytes "0221"
    // give "Ver.0221".
    for (uint32_t i = 0; i < 4 && i < entry.count; ++i) {
        const uint8_t b = entry.GetByte(i);
        if (b == 0) {
            break;
        }
        text.push_back(static_cast<char>(b));
    }
    return text;
}

}  // namespace

bool CDscExifFormatter::FormatExifValue(const CExifEntry& entry, std::string& text,
                                        const std::string& model) {
    // Index 0 holds the main picture's directory and the Exif, GPS and similar ones merged into
    // it; entries of later directories, such as the thumbnail's, are left to the caller's rules.
    if (entry.ifdIndex != 0) {
        return false;
    }
    const TagText* t = FindTagText(entry.tag);
    if (!t) {
        return false;
    }
    // A value of a type the library's call does not take is left to the default rules.
    if ((t->call == Call::Rational || t->call == Call::CompressedBits) && !IsRational(entry)) {
        return false;
    }
    if ((t->call == Call::Short || t->call == Call::ColorSpace) && !IsInteger(entry)) {
        return false;
    }
    const int language = GetExifRegionIndex();
    switch (t->call) {
        case Call::Rational:
            text = RationalText(entry, t->kind, model, language);
            return true;
        case Call::Short:
            text = ShortText(FirstInteger(entry), t->kind, model, language);
            return true;
        case Call::Date:
            text = DateText(entry);
            return true;
        case Call::Version:
            text = VersionText(entry);
            return true;
        case Call::CompressedBits: {
            const ExifRational r = entry.GetRational(0);
            if (r.denominator == 0) {
                return false;  // no ratio to show: the plain n/0 says more than "inf%"
            }
            // The factor is 100/24, so the ratio is shown as a percentage of 24: 6/1 gives
            // "25.00%". The division is done in double, as both parts are unsigned integers.
            const double value = static_cast<double>(r.numerator) / r.denominator * 4.166666666666666;
            char buf[64];
            // Unlike printf, to_chars ignores the locale, so the decimal point stays a point. The
            // largest ratio, 4294967295/1, needs 11 digits before the point and fits the buffer
            // easily.
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 2);
            if (ec != std::errc()) {
                return false;
            }
            // to_chars writes no terminator; the end pointer gives the length.
            text.assign(buf, end);
            text += '%';
            return true;
        }
        case Call::ColorSpace:
            text = FirstInteger(entry) == 1 ? "sRGB" : "Uncalibrated";
            return true;
        case Call::UserComment: {
            int code = -1;
            const auto bytes = entry.GetUserComment(code);
            // A comment that is too short or has an unknown character code becomes an empty text,
            // yet the result is still true, which keeps the default rules from printing its raw
            // bytes.
            text = bytes ? FormatUserComment(bytes->data(), bytes->size(), code) : std::string();
            return true;
        }
    }
    return false;
}

bool CDscExifFormatter::FormatMakerNoteValue(const CExifEntry& entry, std::string& text,
                                             const std::string& model) {
    if (entry.ifdIndex != 0) {
        return false;
    }
    const int language = GetExifRegionIndex();
    char buf[kTextBuffer] = "";
    switch (entry.tag) {
        case 0x0100:
        case 0x0101:
        case 0x0102:
            if (!IsInteger(entry)) {
                return false;
            }
            // The three tags select three library constants by their distance from 0x0100, so
            // those constants must stay consecutive and in tag order: 0x0102 uses the first
            // constant plus 2.
            DSCExifLongToChar(FirstInteger(entry), buf, sizeof buf,
                              DSC_EXIF_MAKER_SUBJECT_PROGRAM + (entry.tag - 0x0100), model.c_str(), language);
            text = buf;
            return true;
        case 0x0104:
            // The type is checked here because RationalText would otherwise format the default
            // value GetRational returns for other types.
            if (!IsRational(entry)) {
                return false;
            }
            text = RationalText(entry, DSC_EXIF_MAKER_SIGNED_VALUE, model, language);
            return true;
        default:
            return false;
    }
}

}  // namespace kv
