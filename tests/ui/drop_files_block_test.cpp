// The dropped-file block of the program's clipboard formats: its bytes, and reading hostile blocks.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ui/drop_files_block.h"

namespace {

using Paths = std::vector<std::string>;

// Takes ints so that bytes from 0x80 up need no cast at the call, and appends them one at a time
// so that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// Starts from an empty list and passes the block's full size, so embedded NULs count as data. The
// return value is dropped unless the caller gives `ok`.
Paths Read(const std::string& block, bool* ok = nullptr) {
    Paths list;
    const bool result = ReadDropFilesBlock(block.data(), block.size(), list);
    if (ok) {
        *ok = result;
    }
    return list;
}

// The leading 20 is a little-endian offset to the path list, equal to the header's own size. The
// wide header differs in byte 16, which marks two-byte path characters.
const std::string kHeader = Bytes({20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const std::string kWideHeader = Bytes({20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});

}  // namespace

// The arguments 3, -1 and true land at offsets 4, 8 and 12, with -1 stored as four 0xFF bytes. The
// literal needs its explicit length of 10, since it would otherwise end at the first NUL.
TEST(DropFilesBlock, PacksHeaderAndFileSystemBytes) {
    const std::string block = PackDropFilesBlock({"/a", "/b/\xC3\xBC"}, 3, -1, true);
    const std::string expected =
        Bytes({20, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0}) +
        std::string("/a\0/b/\xC3\xBC\0\0", 10);
    EXPECT_EQ(block, expected);
    EXPECT_EQ(PackDropFilesBlock({}), kHeader + std::string(1, '\0'));
}

TEST(DropFilesBlock, NamesNoOtherCodePageCouldHoldRoundTrip) {
    const Paths paths = {"/photos/\"quoted\" name.jpg", "/tmp/emoji \xF0\x9F\x93\xB7.wav",
                         "/\xE5\x86\x99/x.PVN"};
    bool ok = false;
    EXPECT_EQ(Read(PackDropFilesBlock(paths), &ok), paths);
    EXPECT_TRUE(ok);
}

// A path counts once its NUL is read, so "/a\0/b" gives just "/a". In the wide rows 0x99, 0x51 is
// U+5199, the pair D83D DCF7 becomes one four-byte UTF-8 character, and a lone surrogate becomes
// U+FFFD.
TEST(DropFilesBlock, MalformedBlocksYieldOnlyWholePaths) {
    const struct {
        const char* name;
        std::string block;
        Paths want;
    } cases[] = {
        {"empty", "", {}},
        {"short header", kHeader.substr(0, 19), {}},
        {"offset inside the header", Bytes({8, 0, 0, 0}) + kHeader.substr(4) + std::string("/a\0\0", 4), {}},
        {"offset past the end",
         Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + kHeader.substr(4) + std::string("/a\0\0", 4),
         {}},
        {"offset at the end", Bytes({20, 0, 0, 0}) + kHeader.substr(4), {}},
        {"unterminated path", kHeader + std::string("/a\0/b", 5), {"/a"}},
        {"no closing NUL", kHeader + std::string("/a\0/b\0", 6), {"/a", "/b"}},
        {"empty list", kHeader + std::string("\0\0", 2), {}},
        {"list after a gap", Bytes({24, 0, 0, 0}) + kHeader.substr(4) + std::string("xxxx/a\0\0", 8), {"/a"}},
        {"wide paths",
         kWideHeader + Bytes({'/', 0, 'a', 0, 0, 0, '/', 0, 0x99, 0x51, 0, 0, 0, 0}),
         {"/a", "/\xE5\x86\x99"}},
        {"wide surrogate pair",
         kWideHeader + Bytes({0x3D, 0xD8, 0xF7, 0xDC, 0, 0, 0, 0}),
         {"\xF0\x9F\x93\xB7"}},
        {"wide lone surrogate", kWideHeader + Bytes({0x3D, 0xD8, 0, 0, 0, 0}), {"\xEF\xBF\xBD"}},
        {"wide odd length", kWideHeader + Bytes({'/', 0, 'a', 0, 0, 0, '/'}), {"/a"}},
        {"wide unterminated", kWideHeader + Bytes({'/', 0, 'a', 0}), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.block), c.want) << c.name;
    }
}

// The long path has PATH_MAX + 1 characters. Skipping it does not make the read fail, and what the
// list held before stays in front.
TEST(DropFilesBlock, OverlongPathIsSkippedAndListIsAppendedTo) {
    const std::string longPath = "/" + std::string(PATH_MAX, 'x');
    const std::string block = PackDropFilesBlock({longPath, "/short"});
    Paths list = {"/already"};
    EXPECT_TRUE(ReadDropFilesBlock(block.data(), block.size(), list));
    EXPECT_EQ(list, (Paths{"/already", "/short"}));
    Paths none;
    EXPECT_FALSE(ReadDropFilesBlock(nullptr, 0, none));
}
