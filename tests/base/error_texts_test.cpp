#include "base/error_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace kv {
namespace {

bool HasLatinLetter(const std::string& text) {
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
    return false;
}

// The errors a user meets in file work read in Japanese, each with a text of its own; others
// show their number.
TEST(SystemErrorText, CommonErrorsInJapaneseOthersByNumber) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "ファイルまたはフォルダが見つかりません"},
        {EACCES, "アクセスが拒否されました"},
        {ENOSPC, "ディスクに空きがありません"},
        {EEXIST, "同じ名前のファイルがすでにあります"},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.error), c.text) << c.error;

    std::set<std::string> seen;
    for (const int error : {ENOSPC, EACCES, EPERM, EROFS, ENOENT, EEXIST, ENAMETOOLONG, EIO, EXDEV, EBUSY,
                            ENOTDIR, EISDIR, ENOTEMPTY, EDQUOT}) {
        const std::string text = SystemErrorText(error);
        EXPECT_FALSE(HasLatinLetter(text)) << error << ": " << text;
        EXPECT_TRUE(seen.insert(text).second) << error << ": " << text;
    }
    EXPECT_EQ(SystemErrorText(EPROTO), "エラー " + std::to_string(EPROTO));
    EXPECT_EQ(SystemErrorText(0), "エラー 0");
}

}  // namespace
}  // namespace kv
