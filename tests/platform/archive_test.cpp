/*
 * Pins the byte format that kv::Archive writes and reads, and the errors it raises. A
 * default-constructed archive takes writes and hands out its bytes through data(); one built from
 * bytes reads them back, and the tests check remaining() or position() to see how much was
 * consumed. Most tests are tables of cases, with CauseOf turning a raised error into a value to
 * compare. Cut and hostile streams go through the fuzz driver instead, where surviving is the
 * whole check. The last test covers the conversion that makes a text storable as CP932.
 */
#include "platform/archive.h"
#include "platform/cp932.h"

#include "tests/fuzz/platform/archive_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using kv::Archive;
using kv::ArchiveError;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs `write` on a fresh archive and returns a copy of the bytes, so the result outlives the
// local archive.
Bytes Stored(const std::function<void(Archive&)>& write) {
    Archive ar;
    write(ar);
    return ar.data();
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Catches ArchiveError alone, so another exception type escapes and fails the test. When nothing
// is thrown, the failure is recorded first and Generic merely fills the return value; a comparison
// with Generic could therefore not hide the missing error.
ArchiveError::Cause CauseOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ArchiveError& e) {
        return e.cause();
    }
    ADD_FAILURE() << "no ArchiveError raised";
    return ArchiveError::Cause::Generic;
}

}  // namespace

TEST(Archive, PrimitivesHaveTheirStoredBytes) {
    struct Case {
        const char* name;
        std::function<void(Archive&)> write;
        Bytes expected;
    };
    // Numbers are stored low byte first. A count takes two bytes up to 65534; 65535 would itself
    // be FF FF, the escape mark, so from there on the mark is followed by four bytes: 70000 is
    // 0x00011170 and gives FF FF 70 11 01 00. A string's length counts its CP932 bytes, not
    // characters: "あ\" is 82 A0 5C, so 3.
    const Case cases[] = {
        {"int32 -2", [](Archive& a) { a << int32_t{-2}; }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"int32 0x12345678", [](Archive& a) { a << int32_t{0x12345678}; }, {0x78, 0x56, 0x34, 0x12}},
        {"uint16", [](Archive& a) { a << uint16_t{0xABCD}; }, {0xCD, 0xAB}},
        {"float 1.5", [](Archive& a) { a << 1.5f; }, {0x00, 0x00, 0xC0, 0x3F}},
        {"float -0.1", [](Archive& a) { a << -0.1f; }, {0xCD, 0xCC, 0xCC, 0xBD}},
        {"count 5", [](Archive& a) { a.writeCount(5); }, {0x05, 0x00}},
        {"count 65534", [](Archive& a) { a.writeCount(65534); }, {0xFE, 0xFF}},
        {"count 65535 escapes",
         [](Archive& a) { a.writeCount(65535); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {"count 70000", [](Archive& a) { a.writeCount(70000); }, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
        {"empty string", [](Archive& a) { a << ""; }, {0x00}},
        {"ascii string", [](Archive& a) { a << "#7321"; }, {0x05, '#', '7', '3', '2', '1'}},
        {"Japanese string is CP932", [](Archive& a) { a << "あ\\"; }, {0x03, 0x82, 0xA0, 0x5C}},
        {"raw bytes",
         [](Archive& a) {
             // Raw bytes get no length in front, unlike strings, so the reader has to know how
             // many to ask for.
             a.writeBytes(Bytes{1, 2, 3});
         },
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Stored(c.write), c.expected) << c.name;
    }
}

TEST(Archive, StringLengthFormsAtTheirBoundaries) {
    struct Case {
        size_t length;
        Bytes prefix;
    };
    // The length is one byte up to 254, then FF and two bytes up to 65533, then FF FF FF and four
    // bytes. The middle form stops at 65533 because 65534 would be stored as FF FE FF, the bytes
    // that open the wide string form.
    const Case cases[] = {
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        Bytes stored = Stored([&](Archive& a) { a << text; });
        // This has to stop the test on a mismatch: the next line copies the prefix by its expected
        // size and would run past the end of a shorter result.
        ASSERT_EQ(stored.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(stored.begin(), stored.begin() + c.prefix.size()), c.prefix) << c.length;

        Archive in(stored);
        EXPECT_EQ(in.readString(), text) << c.length;
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(Archive, ReadsBackWhatItWrote) {
    Archive out;
    out << int32_t{-7} << uint16_t{0xFFFF} << 3.25f << "アノテーション" << uint8_t{9};
    // 65535 takes the six-byte escaped form. The 12 behind it reads back correctly only if the
    // reader consumes all six bytes.
    out.writeCount(65535);
    out.writeCount(12);
    Archive in(out.data());
    int32_t i;
    uint16_t u;
    float f;
    std::string s;
    uint8_t b;
    in >> i >> u >> f >> s >> b;
    EXPECT_EQ(i, -7);
    EXPECT_EQ(u, 0xFFFF);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(s, "アノテーション");
    EXPECT_EQ(b, 9);
    EXPECT_EQ(in.readCount(), 65535u);
    EXPECT_EQ(in.readCount(), 12u);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(Archive, ReadsTheWideStringForm) {
    // FF FE FF opens the wide form and 04 counts UTF-16 units, not characters: 3042, 0041, and the
    // surrogate pair D83D DE00. The pair must be joined into a single four-byte UTF-8 character.
    Bytes wide = {0xFF, 0xFE, 0xFF, 0x04, 0x42, 0x30, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    Archive in(wide);
    EXPECT_EQ(in.readString(), "あA\xF0\x9F\x98\x80");
    EXPECT_EQ(in.remaining(), 0u);

    // The wide form's own length escapes: 0xFF + uint16, and 0xFF 0xFFFF + uint32.
    Bytes chars;
    // 300 is 0x012C, too large for the one-byte length, and each unit takes two bytes. The second
    // prefix spells the same length in four bytes although two would do, and the reader must
    // accept it.
    for (int k = 0; k < 300; ++k) {
        chars.insert(chars.end(), {'z', 0x00});
    }
    for (const Bytes& prefix : {Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01},
                                Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x00}}) {
        Bytes stream = Concat({prefix, chars});
        Archive a(stream);
        EXPECT_EQ(a.readString(), std::string(300, 'z'));
        EXPECT_EQ(a.remaining(), 0u);
    }
}

TEST(Archive, StoredTextThatIsNotCp932ReadsWithReplacementCharacters) {
    Bytes stream = {0x04, 'a', 0x80, 0xA0, 0x82};  // 0x80 and 0xA0 are unassigned, 0x82 is cut off
    Archive in(stream);
    std::string s = in.readString();
    EXPECT_EQ(s.substr(0, 1), "a");
    // At least one U+FFFD must appear; how many the bad bytes turn into is left open.
    EXPECT_NE(s.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(Archive, TextThatCannotBeStoredIsAClearError) {
    for (const char* text : {"emoji \xF0\x9F\x98\x80", "bad utf-8 \xFF", "hangul \xED\x95\x9C"}) {
        Archive out;
        // Written first so that the size check at the end can tell a refused string, which leaves
        // exactly these 4 bytes, from one whose length or leading characters had already been
        // stored.
        out << int32_t{1};
        try {
            out << text;
            ADD_FAILURE() << text;
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.cause(), ArchiveError::Cause::BadText);
            EXPECT_NE(std::string(e.what()).find("byte"), std::string::npos) << e.what();
        }
        EXPECT_EQ(out.size(), 4u) << "nothing of the string is written";
    }
}

TEST(Archive, ReadingPastTheEndRaisesEndOfData) {
    using Cause = ArchiveError::Cause;
    struct Case {
        const char* name;
        Bytes stream;
        std::function<void(Archive&)> read;
    };
    // The large sizes aim at arithmetic that could wrap. 2^31 wide characters are 2^32 bytes,
    // which is 0 in 32 bits, and SIZE_MAX added to a position overflows. Each must still be
    // reported as running out of data.
    const Case cases[] = {
        {"int32 from 3 bytes", {1, 2, 3}, [](Archive& a) { a.readInt32(); }},
        {"uint16 from 1 byte", {1}, [](Archive& a) { a.readUInt16(); }},
        {"float from nothing", {}, [](Archive& a) { a.readFloat(); }},
        {"string shorter than its length", {0x05, 'a', 'b'}, [](Archive& a) { a.readString(); }},
        {"string length cut off", {0xFF, 0x10}, [](Archive& a) { a.readString(); }},
        {"string length 4 GB",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         [](Archive& a) { a.readString(); }},
        {"wide string of 2^31 characters",
         {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 'a', 0},
         [](Archive& a) { a.readString(); }},
        {"count escape cut off", {0xFF, 0xFF, 0x01}, [](Archive& a) { a.readCount(); }},
        {"bytes past the end", {1, 2}, [](Archive& a) { a.readBytes(3); }},
        {"huge byte block", {1, 2}, [](Archive& a) { a.readBytes(SIZE_MAX); }},
    };
    for (const Case& c : cases) {
        Archive in(c.stream);
        EXPECT_EQ(CauseOf([&] { c.read(in); }), Cause::EndOfData) << c.name;
        // This also holds where part of the value was readable: for 05 'a' 'b' the length byte is
        // there, yet the position must stay in front of it.
        EXPECT_EQ(in.position(), 0u) << c.name << ": a failed read consumes nothing";
    }
}

TEST(Archive, MalformedAndMisusedStreamsRaiseTheirCause) {
    using Cause = ArchiveError::Cause;
    // After the opening FF FE FF, the length field is again FF FE FF, so the mark of the wide form
    // stands where a length belongs. That is malformed data, not a short stream.
    Bytes nestedWide = {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 'a', 0};
    Archive in(nestedWide);
    EXPECT_EQ(CauseOf([&] { in.readString(); }), Cause::BadData);

    // The constructor fixes the direction: `in` was built from bytes and refuses writes, while
    // `out` below was default-constructed and refuses reads.
    EXPECT_EQ(CauseOf([&] { in.writeInt32(1); }), Cause::ReadOnly);
    EXPECT_EQ(CauseOf([&] { in << "x"; }), Cause::ReadOnly);
    Archive out;
    EXPECT_EQ(CauseOf([&] { out.readInt32(); }), Cause::WriteOnly);
}

// Streams cut at every length and hostile streams from the fuzz corpus: the reader raises its
// own errors and nothing else, and the sanitizers see no bad access.
TEST(Archive, SurvivesTruncatedAndHostileStreams) {
    Archive out;
    out << int32_t{0} << int32_t{42} << uint8_t{1} << uint16_t{7} << uint8_t{3} << "ファイル" << uint8_t{4};
    out.writeCount(70000);
    out << uint8_t{7} << std::string(300, 'q');
    out.writeCount(2);
    const Bytes& full = out.data();
    // Runs from the empty stream up to and including the full one.
    for (size_t n = 0; n <= full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n);  // its own allocation, so ASan sees overreads
        kv::fuzz::ExerciseArchive(cut.data(), cut.size());
    }

    namespace fs = std::filesystem;
    fs::path corpus = fs::path(KAVERO_SOURCE_DIR) / "tests/fuzz/platform/archive_corpus";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::ifstream f(entry.path(), std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        kv::fuzz::ExerciseArchive(data.data(), data.size());
        ++files;
    }
    // Without this, a nearly empty corpus directory would let the loop pass having checked next to
    // nothing.
    EXPECT_GT(files, 10);
}

// Names that become stored text: whatever CP932 cannot hold turns into "?", and the result
// always stores.
TEST(Cp932Lossy, UnencodableCharactersAndBadBytesBecomeQuestionMarks) {
    // The literal before "b" is split because a hex escape takes every hex digit that follows:
    // \x80b would be read as one number.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"caf\xC3\xA9", "caf?"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // kept as it is
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"},  // one "?" for the whole character
        {"x\xFFy", "x?y"},
        {"\xED\x95\x9C", "?"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string safe = kv::MakeCp932SafeText(c.in);
        EXPECT_EQ(safe, c.out) << c.in;
        // Feeds the result to the strict converter, which must accept whatever the lossy one lets
        // through.
        EXPECT_NO_THROW(kv::Utf8ToCp932(safe)) << c.in;
    }
}
