// Paths and directory listings with wildcard patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "tests/full_file_system.h"

namespace {

using platform::Status;
namespace fs = platform::fs;

TEST(FsTest, PatternsMatchWithoutRegardToCase)
{
    struct Case {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"font.TTF", "*.ttf", true}, {"font.ttf", "f?nt.*", true}, {"readme", "*.*", true},
        {"readme", "*.txt", false},  {"a.b.c", "*.c", true},      {"abc", "a*b*c*", true},
        {"abc", "?", false},         {"", "*", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fs::match_pattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(FsTest, ListingTakesEitherSeparatorAndFilters)
{
    char pattern[] = "/tmp/tolvar_fs_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::filesystem::create_directory(dir + "/sub");
    std::ofstream(dir + "/b.ttf") << "x";
    std::ofstream(dir + "/a.TTF") << "x";
    std::ofstream(dir + "/c.txt") << "x";

    std::vector<fs::DirectoryEntry> entries;
    int error = 0;
    std::string backslashed = dir;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ASSERT_EQ(fs::list_directory(backslashed, "*.ttf", &entries, &error), Status::Ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.TTF");
    EXPECT_EQ(entries[1].name, "b.ttf");
    ASSERT_EQ(fs::list_directory(dir, "*.*", &entries, &error), Status::Ok);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[3].directory);
    ASSERT_EQ(fs::list_directory(dir, "*.none", &entries, &error), Status::Ok);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(fs::list_directory(dir + "/missing", "*", &entries, &error), Status::NotFound);
    std::filesystem::remove_all(dir);
}

TEST(FsTest, ListingWithoutFollowingLinksShowsLinksAsLinks)
{
    char pattern[] = "/tmp/tolvar_fs_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::filesystem::create_directory(dir + "/real");
    std::filesystem::create_directory_symlink(dir + "/real", dir + "/to_real");
    std::filesystem::create_symlink(dir + "/missing", dir + "/dangling");
    std::vector<fs::DirectoryEntry> entries;
    int error = 0;
    struct Expect {
        const char *name;
        bool directory, link;
    };
    // Entries come sorted by name: dangling, real, to_real.
    const Expect follow[] = {{"dangling", false, false}, {"real", true, false}, {"to_real", true, false}};
    const Expect no_follow[] = {{"dangling", false, true}, {"real", true, false}, {"to_real", false, true}};
    for (auto [mode, expect] : {std::pair{fs::LinkMode::Follow, follow}, std::pair{fs::LinkMode::NoFollow, no_follow}}) {
        ASSERT_EQ(fs::list_directory(dir, "*.*", &entries, &error, mode), Status::Ok);
        ASSERT_EQ(entries.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].name, expect[i].name);
            EXPECT_EQ(entries[i].directory, expect[i].directory) << entries[i].name;
            EXPECT_EQ(entries[i].link, expect[i].link) << entries[i].name;
        }
    }
    // The plain form keeps following links.
    ASSERT_EQ(fs::list_directory(dir, "*.*", &entries, &error), Status::Ok);
    EXPECT_TRUE(entries[2].directory);
    std::filesystem::remove_all(dir);
}

/* ---- writing a whole file ---- */

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

/* The names in a folder, sorted. */
std::vector<std::string> names_in(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
    write_text(at("picture.png"), "old bytes, longer than the new ones");
    ASSERT_EQ(::chmod(at("picture.png").c_str(), 0640), 0);
    const std::string fresh = "new";
    ASSERT_EQ(fs::write_whole_file(at("picture.png"), fresh.data(), fresh.size(), nullptr), Status::Ok);
    EXPECT_EQ(read_all(at("picture.png")), fresh);
    struct stat st;
    ASSERT_EQ(::stat(at("picture.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(fs::write_whole_file(at("new.png"), fresh.data(), fresh.size(), nullptr), Status::Ok);
    EXPECT_EQ(read_all(at("new.png")), fresh);
    EXPECT_EQ(names_in(mDir), (std::vector<std::string>{"new.png", "picture.png"}));

    // A link stays a link; the file it names takes the bytes.
    write_text(at("real.png"), "old");
    ASSERT_EQ(::symlink("real.png", at("link.png").c_str()), 0);
    const std::string linked = "through the link";
    ASSERT_EQ(fs::write_whole_file(at("link.png"), linked.data(), linked.size(), nullptr), Status::Ok);
    struct stat lst;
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
    disk.Fill();
    const std::string fresh(20000, 'n');
    int error = 0;
    EXPECT_EQ(fs::write_whole_file(disk.path("picture.png"), fresh.data(), fresh.size(), &error), Status::Failed);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(read_all(disk.path("picture.png")), old_bytes);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"picture.png"})) << "nothing of the failed write is left";
    disk.Free();
}

TEST_F(WholeFileTest, APipeWithoutAReaderIsNotWaitedOnAndADeviceIsWrittenAsItIs)
{
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    const std::string bytes = "picture";
    int error = 0;
    EXPECT_EQ(fs::write_whole_file(at("pipe.png"), bytes.data(), bytes.size(), &error), Status::Failed);
    EXPECT_EQ(error, ENXIO);
    struct stat st;
    ASSERT_EQ(::stat(at("pipe.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays";
    EXPECT_EQ(fs::write_whole_file("/dev/null", bytes.data(), bytes.size(), nullptr), Status::Ok);
    EXPECT_EQ(fs::write_whole_file("/dev/full", bytes.data(), bytes.size(), &error), Status::Failed);
    EXPECT_EQ(fs::write_whole_file(at("no/such/folder.png"), bytes.data(), bytes.size(), &error), Status::Failed);
    EXPECT_EQ(error, ENOENT);
}

} // namespace
