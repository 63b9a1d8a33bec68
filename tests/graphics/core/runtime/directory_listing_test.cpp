// Folder listings for the font search: patterns, the empty listing, the
// messages of a missing folder and the filter bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/directory_listing.h"

namespace {

// Lists a real temporary folder, holding two files and a subfolder, that is made afresh for each
// test and removed afterwards. The helper names() takes one listing through its whole life, from
// open through reads to close, and returns the names in the order read. The missing-folder test
// calls the open function directly, because it needs the failure result and both messages.
class DirectoryListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/tolvar_listing_XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::create_directory(dir_ + "/fonts");
        std::ofstream(dir_ + "/a.ttf") << "x";
        std::ofstream(dir_ + "/b.dll") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::vector<std::string> names(const std::string &folder, const char *pattern, uint32_t filters = 0)
    {
        tt_directory_listing *listing = nullptr;
        std::string m1, m2, name;
        const tt_counted_text dir{const_cast<char *>(folder.c_str()), static_cast<int32_t>(folder.size())};
        const tt_counted_text pat{const_cast<char *>(pattern), pattern ? static_cast<int32_t>(std::strlen(pattern)) : 0};
        EXPECT_EQ(open_directory_listing(dir, pattern ? &pat : nullptr, &listing, &m1, &m2, filters), -1);
        std::vector<std::string> out;
        if (!listing)
            return out;
        // The end of the listing is a successful read (-1) with an empty name.
        while (read_directory_listing(listing, &name, &m1, &m2) == -1 && !name.empty())
            out.push_back(name);
        EXPECT_TRUE(m1.empty());
        EXPECT_EQ(close_directory_listing(&m1, listing), -1);
        return out;
    }

    std::string dir_;
};

TEST_F(DirectoryListingTest, PatternsAndSeparators)
{
    EXPECT_EQ(names(dir_, nullptr), (std::vector<std::string>{"a.ttf", "b.dll", "fonts"}));
    // A trailing backslash is accepted as a separator, and the upper-case pattern still finds
    // a.ttf.
    std::string windows = dir_ + "\\";
    EXPECT_EQ(names(windows, "*.TTF"), (std::vector<std::string>{"a.ttf"}));
    EXPECT_TRUE(names(dir_, "*.pfb").empty());  // nothing matches: an empty listing, -1
    EXPECT_EQ(names(dir_, nullptr, LISTING_SKIP_DIRECTORIES), (std::vector<std::string>{"a.ttf", "b.dll"}));
    EXPECT_EQ(names(dir_, nullptr, LISTING_ONLY_PROGRAMS), (std::vector<std::string>{"b.dll"}));
}

TEST_F(DirectoryListingTest, MissingFolderGivesBothMessages)
{
    const std::string missing = dir_ + "/none";
    // Starts as a non-null value, so the check below proves that a failed open clears it.
    tt_directory_listing *listing = reinterpret_cast<tt_directory_listing *>(&listing);
    std::string m1, m2;
    const tt_counted_text dir{const_cast<char *>(missing.c_str()), static_cast<int32_t>(missing.size())};
    EXPECT_EQ(open_directory_listing(dir, nullptr, &listing, &m1, &m2), 0);
    EXPECT_EQ(listing, nullptr);
    EXPECT_EQ(m1, "Directory open of " + missing + " failed");
    EXPECT_EQ(m2, "Directory does not exist");
}

} // namespace
