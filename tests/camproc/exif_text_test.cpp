/*
 * Replays a table of recorded Exif text calls and compares the text each one writes, then tries
 * short buffers, missing arguments and extreme rationals. LoadGolden parses the tab-separated
 * table into GoldenCall values, and Call picks the library function by the row's letter. Two tests
 * walk that same table: one with a roomy buffer under the environment's locale, the other with
 * each buffer size from one byte up to an exact fit. Describe names the table line in failure
 * messages, so a failing row can be found directly.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camproc/dscproc2.h"

namespace {

// One row of the table. The denominator and the model are filled only for 'R' rows; for the others
// they keep 0 and the empty string.
struct GoldenCall {
    int line = 0;
    char function = 0;  // 'R', 'S' or 'L'
    int32_t kind = 0;
    // Held in 64 bits so that one field covers both a negative int32_t numerator and a uint32_t
    // value up to 4294967295; Call narrows it to the type the function takes.
    int64_t a = 0;  // numerator or value
    int32_t denominator = 0;
    std::string model;
    int32_t language = 0;
    // False for a row marked "<unchanged>": the call must still succeed but leave the buffer as it
    // was, which differs from writing an empty text.
    bool writes = true;
    std::string text;

    std::string Describe() const {
        return std::string("golden line ") + std::to_string(line) + " (" + function + " kind " +
               std::to_string(kind) + " value " + std::to_string(a) + " language " +
               std::to_string(language) + ")";
    }

    DscErrorCode Call(char* out, size_t size) const {
        switch (function) {
            case 'R':
                return DSCExifRationalToChar(static_cast<int32_t>(a), denominator, out, size, kind,
                                             model.c_str(), language);
            case 'S':
                return DSCExifShortToChar(static_cast<uint32_t>(a), out, size, kind, model.c_str(), language);
            default:
                return DSCExifLongToChar(static_cast<uint32_t>(a), out, size, kind, model.c_str(), language);
        }
    }
};

// Keeps empty fields, so an empty model still takes up its place: "a\t\tb" gives three fields.
// Even an empty line gives one field, so the result has at least one element.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Uses EXPECT and ADD_FAILURE because gtest's ASSERT macros need a function returning void. A
// malformed row is reported and left out, and the remaining rows are still loaded.
std::vector<GoldenCall> LoadGolden() {
    std::ifstream in(KAVERO_SOURCE_DIR "/tests/camproc/golden/exif_texts.txt");
    EXPECT_TRUE(in.good());
    std::vector<GoldenCall> calls;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before comments and empty lines are skipped, so the number matches the line in
        // the file.
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> f = SplitTabs(line);
        GoldenCall c;
        c.line = number;
        c.function = f[0][0];
        // An 'R' row holds letter, kind, numerator, denominator, model, language and result; the
        // other rows lack denominator and model, which leaves five fields.
        const size_t expected = c.function == 'R' ? 7 : 5;
        if (f.size() != expected) {
            ADD_FAILURE() << "malformed golden line " << number;
            continue;
        }
        c.kind = std::stoi(f[1]);
        c.a = std::stoll(f[2]);
        if (c.function == 'R') {
            c.denominator = std::stoi(f[3]);
            c.model = f[4];
            c.language = std::stoi(f[5]);
        } else {
            c.language = std::stoi(f[3]);
        }
        const std::string& result = f.back();
        if (result == "<unchanged>") {
            c.writes = false;
        } else if (result.size() >= 2 && result.front() == '[' && result.back() == ']') {
            // The brackets make leading or trailing spaces visible in the table and let "[]" stand
            // for an empty text that is really written.
            c.text = result.substr(1, result.size() - 2);
        } else {
            ADD_FAILURE() << "malformed result on golden line " << number;
            continue;
        }
        calls.push_back(c);
    }
    return calls;
}

// Reads the number of continuation bytes from each lead byte, then checks that they follow: 0xE3
// announces two. A stray continuation byte such as 0x80 matches no lead pattern and fails.
bool IsValidUtf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p != 0) {
        int follow = *p < 0x80             ? 0
                     : (*p & 0xE0) == 0xC0 ? 1
                     : (*p & 0xF0) == 0xE0 ? 2
                     : (*p & 0xF8) == 0xF0 ? 3
                                           : -1;
        if (follow < 0) {
            return false;
        }
        ++p;
        for (int i = 0; i < follow; ++i, ++p) {
            // The terminating NUL also fails this test, so a sequence cut short by the end of the
            // string is rejected before the loop can read beyond it.
            if ((*p & 0xC0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

class ExifTextGolden : public ::testing::Test {
protected:
    // Behave like the program, which takes its locale from the environment; the German run of
    // this suite then formats every decimal number under a decimal comma.
    static void SetUpTestSuite() { std::setlocale(LC_ALL, ""); }
    // setlocale acts on the whole process, so suites that run later must get the "C" locale back.
    static void TearDownTestSuite() { std::setlocale(LC_ALL, "C"); }
};

TEST_F(ExifTextGolden, EveryCallGivesItsText) {
    const char* env = std::getenv("LC_ALL");
    if (env != nullptr && std::strncmp(env, "de_DE", 5) == 0) {
        // setlocale leaves the locale alone when the requested one is missing. Without this check
        // the German run would then pass while still formatting with a decimal point.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the German locale is not installed";
    }
    const std::vector<GoldenCall> calls = LoadGolden();
    // An absent or truncated table would otherwise let the loop below pass with little or nothing
    // checked.
    ASSERT_GT(calls.size(), 1000u);
    for (const GoldenCall& c : calls) {
        char out[260];
        // A known filler, closed with a NUL, makes an untouched buffer distinguishable from one
        // that received an empty text.
        std::memset(out, 'x', sizeof out);
        out[sizeof out - 1] = '\0';
        const std::string before(out);
        EXPECT_EQ(c.Call(out, sizeof out), DSC_OK) << c.Describe();
        if (c.writes) {
            EXPECT_EQ(std::string(out), c.text) << c.Describe();
            EXPECT_TRUE(IsValidUtf8(out)) << c.Describe();
            EXPECT_LE(std::strlen(out) + 1, size_t{DSC_EXIF_TEXT_MAX}) << c.Describe();
        } else {
            EXPECT_EQ(std::string(out), before) << c.Describe();
        }
    }
}

// A buffer too small for the text gets a NUL-terminated prefix that ends on a character
// boundary, the call says so, and nothing past the given size is touched.
TEST(ExifText, NeverWritesPastTheBuffer) {
    for (const GoldenCall& c : LoadGolden()) {
        if (!c.writes) {
            continue;
        }
        for (size_t size = 1; size <= c.text.size() + 1; ++size) {
            // The eight extra '#' bytes lie beyond the size passed to the call and reveal any
            // write past it.
            std::vector<char> buffer(size + 8, '#');
            const DscErrorCode result = c.Call(buffer.data(), size);
            // The NUL needs a byte too: the six bytes of "7.0 mm" fit from size 7 on, and sizes 1
            // to 6 must report an error.
            const bool fits = size > c.text.size();
            ASSERT_EQ(result, fits ? DSC_OK : DSC_ERR_BAD_ARGUMENT) << c.Describe() << " size " << size;
            for (size_t i = size; i < buffer.size(); ++i) {
                ASSERT_EQ(buffer[i], '#') << c.Describe() << " size " << size;
            }
            const size_t length = std::strlen(buffer.data());
            ASSERT_LT(length, size);
            ASSERT_EQ(c.text.compare(0, length, buffer.data()), 0) << c.Describe() << " size " << size;
            ASSERT_TRUE(IsValidUtf8(buffer.data())) << c.Describe() << " size " << size;
            // Only a partial character at the end may be dropped.
            ASSERT_GE(length + 4, std::min(size - 1, c.text.size())) << c.Describe() << " size " << size;
        }
    }
}

TEST(ExifText, NoBufferIsRefused) {
    EXPECT_EQ(DSCExifRationalToChar(1, 2, nullptr, 64, DSC_EXIF_EXPOSURE_TIME, "", DSC_LANG_ENGLISH),
              DSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(DSCExifShortToChar(1, nullptr, 64, DSC_EXIF_FLASH, "", DSC_LANG_ENGLISH), DSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(DSCExifLongToChar(1, nullptr, 64, DSC_EXIF_MAKER_COLOR_MODE, "", DSC_LANG_ENGLISH),
              DSC_ERR_BAD_ARGUMENT);
    char out[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(DSCExifShortToChar(1, out, 0, DSC_EXIF_FLASH, "", DSC_LANG_ENGLISH), DSC_ERR_BAD_ARGUMENT);
    // With size 0 there is no room even for a terminator, so all four bytes must survive. The
    // array has no NUL, hence the explicit length.
    EXPECT_EQ(std::string(out, 4), "abcd");
}

TEST(ExifText, MissingModelCountsAsUnknown) {
    char out[DSC_EXIF_TEXT_MAX];
    EXPECT_EQ(DSCExifRationalToChar(7, 1, out, sizeof out, DSC_EXIF_FOCAL_LENGTH_35MM_FROM_MODEL, nullptr,
                                    DSC_LANG_ENGLISH),
              DSC_OK);
    // This kind depends on the model, so a null model gives the placeholder; the plain focal
    // length below needs no model and still formats 7/1.
    EXPECT_STREQ(out, "-----");
    EXPECT_EQ(DSCExifRationalToChar(7, 1, out, sizeof out, DSC_EXIF_FOCAL_LENGTH, nullptr, DSC_LANG_ENGLISH),
              DSC_OK);
    EXPECT_STREQ(out, "7.0 mm");
}

// Values no camera writes still give a short, well-formed text.
TEST(ExifText, ExtremeRationalsStayBounded) {
    // Includes a zero denominator and INT32_MIN, whose negation and whose division by -1 both
    // overflow int32_t. The 36 pairs are tried with 33 kinds each.
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
    for (int32_t kind = -1; kind <= 31; ++kind) {
        for (int32_t numerator : extremes) {
            for (int32_t denominator : extremes) {
                char out[DSC_EXIF_TEXT_MAX];
                ASSERT_EQ(DSCExifRationalToChar(numerator, denominator, out, sizeof out, kind, "Kavero C6",
                                                DSC_LANG_JAPANESE),
                          DSC_OK)
                    << kind << " " << numerator << "/" << denominator;
                EXPECT_TRUE(IsValidUtf8(out));
            }
        }
    }
}

}  // namespace
