// Paths and directory listings with wildcard patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fs/fs.h"

namespace {

using platform::Status;
namespace fs = platform::fs;

// The table covers the corner cases: "*.*" accepts "readme" although it has no dot, '?' stands for
// exactly one character so "?" fails on "abc", and '*' may stand for nothing, which lets "a*b*c*"
// match "abc" and "*" match the empty name.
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
    // mkdtemp writes the unique suffix over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tolvar_fs_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::filesystem::create_directory(dir + "/sub");
    std::ofstream(dir + "/b.ttf") << "x";
    std::ofstream(dir + "/a.TTF") << "x";
    std::ofstream(dir + "/c.txt") << "x";

    std::vector<fs::DirectoryEntry> entries;
    int error = 0;
    // Every separator is turned round, not only the last one, so the listing must map the whole
    // path back before it can open the directory.
    std::string backslashed = dir;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ASSERT_EQ(fs::list_directory(backslashed, "*.ttf", &entries, &error), Status::Ok);
    // "c.txt" and "sub" drop out, "a.TTF" stays in spite of its case, and the result is sorted by
    // name, not by creation order.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.TTF");
    EXPECT_EQ(entries[1].name, "b.ttf");
    ASSERT_EQ(fs::list_directory(dir, "*.*", &entries, &error), Status::Ok);
    // All four entries match, "sub" too although it has no dot; sorted, it comes last, at index 3.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[3].directory);
    // A pattern that matches nothing is still Ok, and the entries of the previous call must be
    // gone; only a missing directory gives NotFound.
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
    // The target is never created, so this link has nothing to resolve to, yet it must still be
    // listed in both modes.
    std::filesystem::create_symlink(dir + "/missing", dir + "/dangling");
    std::vector<fs::DirectoryEntry> entries;
    int error = 0;
    struct Expect {
        const char *name;
        bool directory, link;
    };
    // Entries come sorted by name: dangling, real, to_real.
    const Expect follow[] = {{"dangling", false, false}, {"real", true, false}, {"to_real", true, false}};
    // Unfollowed, a link to a directory is a link and no directory; followed, it takes the kind of
    // its target and the link flag is clear.
    const Expect no_follow[] = {{"dangling", false, true}, {"real", true, false}, {"to_real", false, true}};
    // std::pair deduces pointers from the two arrays, which gives both pairs one type and lets
    // them share the loop's list.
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

} // namespace
