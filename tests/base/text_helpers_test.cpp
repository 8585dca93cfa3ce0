#include "base/text_helpers.h"
#include "base/date_size_text.h"
#include "base/edit_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>

#include <sys/stat.h>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace kv {
namespace {

// Three characters of three bytes each: あいう.
const std::string kKana = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";

TEST(CharacterCounting, PositionsNeverSplitACharacter) {
    EXPECT_EQ(CharIndexToByteIndex(kKana, 2), 6u);
    EXPECT_EQ(ByteIndexToCharIndex(kKana, 6), 2u);
    // A byte position inside a character counts that character as started.
    EXPECT_EQ(ByteIndexToCharIndex(kKana, 4), 2u);
    // Past the end the asked count comes back unchanged.
    EXPECT_EQ(CharIndexToByteIndex(kKana, 5), 5u);
    EXPECT_EQ(GetCharCount(kKana), 3u);
    EXPECT_EQ(GetCharCount("a\xF0\x9F\x93\xB7z"), 3u);  // a, camera emoji (4 bytes), z
    // Malformed bytes count one by one, so nothing is lost or merged.
    EXPECT_EQ(GetCharCount("\xE3\x81"), 2u);
    EXPECT_EQ(GetCharCount("\x80\x80x"), 3u);
}

TEST(CharacterCounting, TruncateKeepsWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    const Case cases[] = {
        {kKana, 2, kKana.substr(0, 6)},
        {kKana, 0, ""},
        {kKana, 3, kKana},
        {kKana, 9, kKana},
        {"ab\xF0\x9F\x93\xB7", 2, "ab"},
        {"ab\xF0\x9F\x93\xB7", 3, "ab\xF0\x9F\x93\xB7"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        TruncateToCharCount(text, c.n);
        EXPECT_EQ(text, c.expected) << c.n;
    }
}

TEST(StringHelpers, LowerCaseAndRemove) {
    std::string text = "ABC\xEF\xBC\xA1xyz";  // full-width A stays
    MakeLowerCase(text);
    EXPECT_EQ(text, "abc\xEF\xBC\xA1xyz");

    std::string quoted = "\"a b\"\xE3\x81\x82\"";
    RemoveAllOfChar(quoted, U'"');
    EXPECT_EQ(quoted, "a b\xE3\x81\x82");
    std::string kana = kKana;
    RemoveAllOfChar(kana, U'\u3044');
    EXPECT_EQ(kana, "\xE3\x81\x82\xE3\x81\x86");
}

TEST(StringHelpers, SplitAndJoin) {
    struct Case {
        std::string text;
        bool skipEmpty;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a,b,c", false, {"a", "b", "c"}},
        {",a,,b,", false, {"", "a", "", "b"}},  // an empty last field is never added
        {",a,,b,", true, {"a", "b"}},
        {"", false, {}},
        {",", false, {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list{"stale"};
        SplitString(c.text, list, ',', c.skipEmpty);
        EXPECT_EQ(list, c.expected) << c.text;
    }
    EXPECT_EQ(JoinStrings({"a", "", "b"}, ';'), "a;;b");
    EXPECT_EQ(JoinStrings({}, ';'), "");

    std::vector<std::string> list{"kept"};
    SplitStringBy("(2024/05/06 12:34:56)", list, "() /:", true, false);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "2024", "05", "06", "12", "34", "56"}));
    list.clear();
    SplitStringBy("one \"two three\" four", list, " ", true, true);
    EXPECT_EQ(list, (std::vector<std::string>{"one", "two three", "four"}));
    list.clear();
    SplitStringBy("a b", list, "", true, false);
    EXPECT_EQ(list, (std::vector<std::string>{"a b"}));
}

std::string IconvOracle(const std::string& input) {
    iconv_t cd = iconv_open("CP932", "ISO-2022-JP");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::string Jis(const std::string& bytes) {
    return JisToShiftJis(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(JisToShiftJis, MatchesIconvOnValidText) {
    const std::string cases[] = {
        "\x1B$B\x30\x21\x30\x22\x1B(B",                  // two kanji
        "abc\x1B$B\x24\x22\x24\x24\x1B(Bxyz",            // mixed text
        "\x1B$B\x21\x21\x4F\x53\x50\x21\x74\x26\x1B(B",  // first code, row ends, a high row
        "\x1B$B\x25\x2B\x25\x61\x25\x69\x1B(B Photo 1",  // katakana then ASCII
        "plain ASCII only",
        "abc",
    };
    for (const std::string& jis : cases) {
        EXPECT_EQ(Jis(jis), IconvOracle(jis)) << jis;
    }
}

TEST(JisToShiftJis, EdgesFollowTheArithmetic) {
    // A trailing byte in single-byte mode is kept; half a character in double-byte mode is not.
    EXPECT_EQ(Jis("abc"), "abc");
    EXPECT_EQ(Jis("a"), "a");
    EXPECT_EQ(Jis("\x1B$B\x30\x21\x30"), "\x88\x9F");
    // ESC ( J and ESC ( I switch to single-byte mode and copy bytes as they are.
    EXPECT_EQ(Jis("\x1B$B\x30\x21\x1B(Jab"),
              "\x88\x9F"
              "ab");
    EXPECT_EQ(Jis("\x1B(I\x31\x32"), "\x31\x32");
    // Codes outside the JIS rows still go through the byte arithmetic, wrapping as bytes.
    EXPECT_EQ(Jis("\x1B$B\x20\x20"), std::string("\x00\x9E", 2));
    EXPECT_EQ(Jis("\x1B$B\x7F\x7F"), "\xF0\x9F");
    // An escape cut off at the end reads nothing beyond the given length.
    const unsigned char cut[] = {'a', 'b', 0x1B, '$'};
    EXPECT_EQ(JisToShiftJis(cut, sizeof cut), "ab");
    EXPECT_EQ(JisToShiftJis(cut, 0), "");
}

TEST(WideConversion, RoundTripAndLimits) {
    const std::string text = "a\xE3\x81\x82\xF0\x9F\x93\xB7";
    char16_t buffer[8] = {};
    ASSERT_EQ(OemToWide(text, buffer, 8), 4u);
    EXPECT_EQ(std::u16string(buffer, 4), u"a\u3042\U0001F4F7");
    EXPECT_EQ(OemToWide(text, buffer, 3), 0u);  // too small: nothing written
    EXPECT_EQ(WideToOem(buffer, 8), text);
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(WideToOem(lone, sizeof lone), "");
}

class FakeEdit : public EditControl {
public:
    FakeEdit(QString text, int start, int end) : text_(std::move(text)), start_(start), end_(end) {}
    QString Text() const override { return text_; }
    void SetText(const QString& text) override {
        text_ = text;
        ++writes_;
    }
    void GetSelection(int& start, int& end) const override {
        start = start_;
        end = end_;
    }
    void SetSelection(int start, int end) override {
        start_ = start;
        end_ = end;
    }
    QString text_;
    int start_;
    int end_;
    int writes_ = 0;
};

TEST(EditControl, SelectionSpeaksUtf8Bytes) {
    // "aあ😀b": UTF-16 units a=1, あ=1, 😀=2; UTF-8 bytes a=1, あ=3, 😀=4.
    FakeEdit edit(QString::fromUtf8("a\xE3\x81\x82\xF0\x9F\x98\x80"
                                    "b"),
                  2, 4);
    int start = 0;
    int end = 0;
    GetEditSelBytes(edit, start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 8);
    SetEditSelBytes(edit, 1, 9);
    EXPECT_EQ(edit.start_, 1);
    EXPECT_EQ(edit.end_, 5);
    // A byte position inside a character goes to its start.
    SetEditSelBytes(edit, 2, 6);
    EXPECT_EQ(edit.start_, 1);
    EXPECT_EQ(edit.end_, 2);
}

TEST(EditControl, LimitRemovesBeforeTheCaret) {
    struct Case {
        const char* text;
        int start;
        int end;
        std::size_t limit;
        const char* expected;
        int caret;  // expected selection start (and end for a caret)
        int selEnd;
    };
    const Case cases[] = {
        {"abcXYdef", 5, 5, 6, "abcdef", 3, 3},  // XY typed before the caret go
        {"abcdef", 3, 3, 6, "abcdef", 3, 3},    // fits: untouched
        {"abcdef", 6, 6, 4, "abcd", 4, 4},      // caret at the end: the end is cut
        {"abcdef", 1, 3, 4, "abcd", 1, 3},      // a selection: the end is cut, selection kept
        {"abcdef", 0, 0, 4, "abcd", 0, 0},      // caret at the start
        {"abXYZ", 2, 2, 2, "XYZ", 0, 0},        // fewer characters before the caret than needed
    };
    for (const Case& c : cases) {
        FakeEdit edit(QString::fromUtf8(c.text), c.start, c.end);
        LimitEditTextAtCaret(edit, c.limit);
        EXPECT_EQ(edit.text_.toStdString(), c.expected) << c.text;
        EXPECT_EQ(edit.start_, c.caret) << c.text;
        EXPECT_EQ(edit.end_, c.selEnd) << c.text;
    }
    // Characters count once however many units they take; a surrogate pair goes whole.
    FakeEdit emoji(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x81x"), 4, 4);
    LimitEditTextAtCaret(emoji, 2);
    EXPECT_EQ(emoji.text_.toStdString(), "\xF0\x9F\x98\x80x");
    EXPECT_EQ(emoji.start_, 2);
    FakeEdit untouched(QStringLiteral("abc"), 1, 1);
    LimitEditTextAtCaret(untouched, 3);
    EXPECT_EQ(untouched.writes_, 0);
}

TEST(EditControl, KeepDigitsKeepsTheSelectionOnItsCharacters) {
    // one, a, two, full-width three -> one, two
    FakeEdit edit(QString::fromUtf8("1a2\xEF\xBC\x93"), 4, 4);
    EXPECT_EQ(KeepDigitsInEdit(edit).toStdString(), "12");
    EXPECT_EQ(edit.start_, 2);
    FakeEdit middle(QStringLiteral("1ab2"), 1, 3);
    KeepDigitsInEdit(middle);
    EXPECT_EQ(middle.text_, QStringLiteral("12"));
    EXPECT_EQ(middle.start_, 1);  // a caret before removed text stays where it is
    EXPECT_EQ(middle.end_, 1);
}

TEST(SizeTexts, Thresholds) {
    struct Case {
        std::int64_t size;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {5368709120LL, "5120.0 MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatByteSize(c.size), c.text);
    }
    EXPECT_EQ(FormatSizeSuffix(0), " (0 B)");
    EXPECT_EQ(FormatSizeSuffix(1572864), " (1.5 MB)");
}

TEST(SizeTexts, DecimalPointIgnoresTheUserLocale) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "de_DE.UTF-8 locale not generated";
    }
    const std::string text = FormatByteSize(1572864);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text, "1.5 MB");
}

TEST(DateTexts, FileTimeAndCurrentTime) {
    const std::string path = std::string(KAVERO_TEST_OUTPUT_DIR) + "/file_time.txt";
    std::ofstream(path) << "x";
    setenv("TZ", "UTC", 1);
    tzset();
    const struct timespec times[2] = {{1715000000, 0}, {1715000000, 0}};  // 2024-05-06 12:53:20 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(FormatFileTime(path), "2024/05/06 12:53:20");
    EXPECT_EQ(FormatFileTime(path + ".missing"), "");
    EXPECT_EQ(GetCurrentSystemTime().time().msec(), 0);
    EXPECT_EQ(FormatDateTime(QDateTime(), true, true), "");
    EXPECT_EQ(FormatDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), false, false), "");
}

TEST(DateTexts, UserFormatsWithSeconds) {
    struct Case {
        const char* locale;
        const char* both;
        const char* timeOnly;
    };
    const Case cases[] = {
        {"ja_JP", "2024/05/06 7:08:09", "7:08:09"},
        {"de_DE", "06.05.24 07:08:09", "07:08:09"},
        {"en_US", "5/6/24 7:08:09 AM", "7:08:09 AM"},
    };
    const QDateTime moment(QDate(2024, 5, 6), QTime(7, 8, 9));
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(FormatDateTimeParts(2024, 5, 6, 7, 8, 9), c.both) << c.locale;
        EXPECT_EQ(FormatDateTime(moment, false, true), c.timeOnly) << c.locale;
    }
    EXPECT_EQ(FormatDateTime(moment, true, false), "5/6/24");
    QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace kv
