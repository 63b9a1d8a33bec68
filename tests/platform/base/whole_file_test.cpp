// The writing of a whole file (the picture, metafile and TIFF writers'
// call): the file replaced whole with its mode, links kept, a full disk
// keeps the old file, and nothing but a regular file or the null device is
// written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/named_files.h"
#include "tests/full_file_system.h"

namespace {

using platform::Status;

/* ---- writing a whole file ---- */

std::string read_all(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, so comparing with non-empty bytes
    // also catches a missing file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string &path, const std::string &text)
{
    // Replaces what the file held; the temporary stream closes at the end of the statement, so the
    // bytes can be read back at once.
    std::ofstream(path, std::ios::binary) << text;
}

/* The names in a folder, sorted. */
std::vector<std::string> names_in(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The directory iterator gives names in no set order; sorting lets them be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test an empty folder of its own and removes it afterwards. The process id in the name
// keeps runs side by side apart, and clearing first drops what a stopped run with the same id
// left.
class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = std::filesystem::temp_directory_path() / ("whole_file_" + std::to_string(::getpid()));
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }
    std::string at(const std::string &name) const { return (mDir / name).string(); }
    std::filesystem::path mDir;
};

TEST_F(WholeFileTest, AFileIsReplacedWholeWithItsModeAndNothingIsLeftBeside)
{
    // The old text is longer than "new", so a write over it that did not shorten the file would
    // leave a tail and fail the comparison.
    write_text(at("picture.png"), "old bytes, longer than the new ones");
    ASSERT_EQ(::chmod(at("picture.png").c_str(), 0640), 0);
    const std::string fresh = "new";
    ASSERT_EQ(platform::files::write_whole_file(at("picture.png"), fresh.data(), fresh.size(), nullptr), Status::Ok);
    EXPECT_EQ(read_all(at("picture.png")), fresh);
    struct stat st;
    ASSERT_EQ(::stat(at("picture.png").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(platform::files::write_whole_file(at("new.png"), fresh.data(), fresh.size(), nullptr), Status::Ok);
    EXPECT_EQ(read_all(at("new.png")), fresh);
    // The exact list matters: a temporary file left by either write would appear as a third name.
    EXPECT_EQ(names_in(mDir), (std::vector<std::string>{"new.png", "picture.png"}));

    // A link stays a link; the file it names takes the bytes.
    write_text(at("real.png"), "old");
    // The target is relative, so it resolves in the link's own folder to the real.png just
    // written.
    ASSERT_EQ(::symlink("real.png", at("link.png").c_str()), 0);
    const std::string linked = "through the link";
    ASSERT_EQ(platform::files::write_whole_file(at("link.png"), linked.data(), linked.size(), nullptr), Status::Ok);
    struct stat lst;
    // lstat describes the link itself; stat would follow it and could not tell whether a regular
    // file had taken its place.
    ASSERT_EQ(::lstat(at("link.png").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(read_all(at("real.png")), linked);
}

TEST_F(WholeFileTest, AFailedWriteKeepsTheOldFileByteForByte)
{
    FullFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "no file system of our own can be mounted here";
    const std::string old_bytes(3000, 'o');
    write_text(disk.path("picture.png"), old_bytes);
    // The disk is filled only after the old picture is on it, so the 20000 new bytes meet a full
    // disk while the 3000 old ones are there to lose.
    disk.Fill();
    const std::string fresh(20000, 'n');
    int error = 0;
    EXPECT_EQ(platform::files::write_whole_file(disk.path("picture.png"), fresh.data(), fresh.size(), &error), Status::Failed);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(read_all(disk.path("picture.png")), old_bytes);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"picture.png"})) << "nothing of the failed write is left";
    disk.Free();
}

TEST_F(WholeFileTest, APipeOrADeviceIsRefusedAtOnceButTheNullDevice)
{
    // Nothing reads this pipe, so a plain blocking open for writing would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    const std::string bytes = "picture";
    int error = 0;
    EXPECT_EQ(platform::files::write_whole_file(at("pipe.png"), bytes.data(), bytes.size(), &error), Status::Failed);
    EXPECT_EQ(error, EINVAL);
    struct stat st;
    ASSERT_EQ(::stat(at("pipe.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays";
    EXPECT_EQ(platform::files::write_whole_file("/dev/null", bytes.data(), bytes.size(), nullptr), Status::Ok);
    EXPECT_EQ(platform::files::write_whole_file("/dev/full", bytes.data(), bytes.size(), &error), Status::Failed);
    EXPECT_EQ(platform::files::write_whole_file(at("no/such/folder.png"), bytes.data(), bytes.size(), &error), Status::Failed);
    // The variable held an earlier call's error, so ENOENT shows that this call stored its own.
    EXPECT_EQ(error, ENOENT);
}

} // namespace
