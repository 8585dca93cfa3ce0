#include "base/atomic_target.h"

#include "tests/base/helpers_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace kv {
namespace {

using kvtest::ReadText;
using test::FreshFolder;
using test::WriteFile;

namespace fs = std::filesystem;

// A commit that fails, however it fails, closes the temporary file, removes it, tells why in errno
// and leaves the target as it was.
TEST(AtomicTarget, AFailedCommitClosesAndRemovesItsFile) {
    struct Case {
        const char* name;
        // Spoils the open target's commit; `fd` is the temporary file's descriptor.
        std::function<void(int fd, const std::string& target)> spoil;
        int error;
    };
    const Case cases[] = {
        // A descriptor that cannot be flushed, as a full or failing disk gives.
        {"flush fails",
         [](int fd, const std::string&) {
             int ends[2];
             ASSERT_EQ(pipe(ends), 0);
             ASSERT_EQ(dup2(ends[1], fd), fd);
             close(ends[0]);
             close(ends[1]);
         },
         EINVAL},
        {"rename fails",
         [](int, const std::string& target) {
             fs::remove(target);
             fs::create_directories(target + "/inside");
         },
         EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshFolder(c.name);
        const std::string target = dir + "/photo.jpg";
        WriteFile(target, "old");
        CAtomicTarget file;
        ASSERT_TRUE(file.Open(target));
        const int fd = file.Fd();
        const std::string temp = file.TempPath();
        ASSERT_TRUE(file.Write("new", 3));
        c.spoil(fd, target);
        errno = 0;
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(errno, c.error);
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the temporary file stays open";
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(file.Fd(), -1);
        EXPECT_FALSE(fs::exists(temp));
        if (fs::is_regular_file(target))
            EXPECT_EQ(ReadText(target), "old");
    }
}

TEST(AtomicTarget, ACommitReplacesTheTarget) {
    const std::string target = FreshFolder("replace") + "/photo.jpg";
    WriteFile(target, "old");
    CAtomicTarget file;
    ASSERT_TRUE(file.Open(target));
    const std::string temp = file.TempPath();
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
}  // namespace kv
