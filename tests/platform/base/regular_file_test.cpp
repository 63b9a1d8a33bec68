// The opening of a person's file to read: regular files only, never waiting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/regular_file.h"

namespace {

// Builds a folder with a plain file, a subfolder, a FIFO and a dangling link, then opens each of
// them, and one absent name, through the same call. A row with an empty reason must give a
// descriptor of zero or more; the others must give a negative one and their exact text.
TEST(RegularFile, OnlyARegularFileOpensToReadAndNothingIsWaitedOn)
{
    std::filesystem::path const dir = std::filesystem::path(::testing::TempDir()) / "fs_open_regular";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "folder");
    // The temporary stream closes at the end of this statement, so the five bytes are in the file
    // before it is opened below.
    std::ofstream(dir / "plain") << "bytes";
    // A FIFO nobody writes to: an open that waited would never return.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("nothing.here", dir / "dangling");
    struct Case {
        char const *name;
        char const *reason; // empty: opens
    } const cases[] = {
        {"plain", ""},
        {"missing", "no such file"},
        {"folder", "is a directory"},
        {"fifo", "is not a regular file"},
        {"dangling", "cannot be opened: No such file or directory"},
    };
    for (Case const &c : cases) {
        // Starts non-empty so that the "plain" row, which expects "", shows that a successful open
        // clears the reason.
        std::string reason = "unchanged";
        int const fd = platform::open_regular_file((dir / c.name).string(), &reason);
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(fd >= 0, *c.reason == 0) << c.name;
        if (fd >= 0) {
            char bytes[8] = {};
            EXPECT_EQ(read(fd, bytes, sizeof bytes), 5) << "the descriptor reads as usual";
            close(fd);
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
