// Local targets of a markup save: locality, dates and the copy over a
// target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

#include "platform/nevrautils/NetUtils.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the bytes compare as they are on disk. A file that cannot be opened
// gives an empty string, which then fails the comparison with the expected text.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a new folder of its own, so a test may count the files in it exactly, and
// removes it with all it holds afterwards.
class NetUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/nevra_netutils_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

// A single letter before the colon is a drive and counts as local with either slash, as in a:/b. A
// longer scheme, a host after two slashes or backslashes, and an empty path do not.
TEST(NetUtilsLocalTest, WhichPathsAreLocal)
{
    struct Case {
        const char *path;
        bool local;
    } cases[] = {
        {"/home/u/part.markup", true}, {"relative/part.markup", true}, {"C:\\data\\x.markup", true},
        {"http://host/x.markup", false}, {"https://host/dav/x", false}, {"webdav+s://h/x", false},
        {"//host/share/x", false},       {"\\\\host\\share\\x", false}, {"", false},
        {"a:/b", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetUtils::IsFileLocal(EString(c.path)), c.local) << c.path;
}

TEST_F(NetUtilsTest, LastModifiedDateIsAnAutomationDate)
{
    const std::string file = dir + "/x.markup";
    // The unnamed stream closes at the end of this statement. The write has to be finished before
    // utime, or it would move the date again.
    std::ofstream(file) << "x";
    // 2001-01-01 00:00:00 UTC is day 36892.
    utimbuf times{978307200, 978307200};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    double date = -1;
    ASSERT_TRUE(NetUtils::GetLastModifiedDate(0, EString(file), EString(), EString(), date));
    // 978307200 seconds are 11323 days of 86400 seconds; with 25569, the day number of the Unix
    // epoch, that makes 36892.
    EXPECT_DOUBLE_EQ(date, 36892.0);
    EXPECT_DOUBLE_EQ(NetUtils::DateFromUnixTime(0), 25569.0);
    // One variable serves the three failing calls (a missing file, a folder, a web address), so
    // its final value shows that none of them wrote to it.
    double untouched = 7;
    EXPECT_FALSE(NetUtils::GetLastModifiedDate(0, EString(dir + "/missing"), EString(), EString(), untouched));
    EXPECT_FALSE(NetUtils::GetLastModifiedDate(0, EString(dir), EString(), EString(), untouched));
    EXPECT_FALSE(NetUtils::GetLastModifiedDate(0, EString("http://h/x"), EString(), EString(), untouched));
    EXPECT_EQ(untouched, 7);
}

TEST(NetUtilsLocalTest, ModifiedMeansMoreThanASecondApart)
{
    // Dates count in days, so one second is 1/86400.
    const double second = 1.0 / 86400.0;
    EXPECT_FALSE(NetUtils::IsModified(36892.0, 36892.0));
    EXPECT_FALSE(NetUtils::IsModified(36892.0 + 0.5 * second, 36892.0));
    EXPECT_TRUE(NetUtils::IsModified(36892.0 + 2 * second, 36892.0));
    // A stored date later than the file's also counts: the difference matters in both directions.
    EXPECT_TRUE(NetUtils::IsModified(36892.0, 36893.0));
}

TEST_F(NetUtilsTest, UploadReplacesTheTargetOrLeavesItWhole)
{
    const std::string source = dir + "/written.tmp";
    const std::string target = dir + "/part.markup";
    std::ofstream(source) << "new contents";
    std::ofstream(target) << "old";
    EXPECT_TRUE(NetUtils::UploadFile(0, EString(source), EString(target), EString(), EString(), EString(), false));
    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_EQ(read_file(source), "new contents");

    // The target gets its old text back, so that one read after the four failing calls can show
    // that none of them touched it.
    std::ofstream(target) << "old";
    EXPECT_FALSE(NetUtils::UploadFile(0, EString(dir + "/missing"), EString(target), EString(), EString(), EString(),
                                      false));
    EXPECT_FALSE(NetUtils::UploadFile(0, EString(dir), EString(target), EString(), EString(), EString(), false));
    // Apart from its web target, this call also differs in passing true as the last argument; it
    // is refused all the same.
    EXPECT_FALSE(NetUtils::UploadFile(0, EString(source), EString("http://h/x.markup"), EString(), EString(),
                                      EString(), true));
    EXPECT_FALSE(NetUtils::UploadFile(0, EString(source), EString(dir + "/no/such/folder/x"), EString(), EString(),
                                      EString(), false));
    EXPECT_EQ(read_file(target), "old");
    // No temporary copy is left beside the target.
    int files = 0;
    for (const auto &entry : fs::directory_iterator(dir))
        files += entry.is_regular_file() ? 1 : 0;
    // The two are written.tmp and part.markup; a leftover of the successful or of a failed upload
    // would raise the count.
    EXPECT_EQ(files, 2);
}

// The copy replaces the target as a save does: the target keeps its
// permission bits (a private markup stays private), and a copy from a file
// of the kernel, which a read could wait on for ever, is refused with the
// target left whole.
TEST_F(NetUtilsTest, UploadKeepsTheTargetsModeAndRefusesFilesOfTheKernel)
{
    const std::string source = dir + "/written.tmp";
    const std::string target = dir + "/private.markup";
    std::ofstream(source) << "new contents";
    std::ofstream(target) << "old";
    // Set with chmod after the file exists, so the process's umask has no say in the mode.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    EXPECT_TRUE(NetUtils::UploadFile(0, EString(source), EString(target), EString(), EString(), EString(), false));
    EXPECT_EQ(read_file(target), "new contents");
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits,
    // so an added special bit would fail here too.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    EXPECT_FALSE(NetUtils::UploadFile(0, EString("/proc/self/status"), EString(target), EString(), EString(),
                                      EString(), false));
    // Still the text of the first upload: the refused source has neither emptied nor replaced it.
    EXPECT_EQ(read_file(target), "new contents");
}

} // namespace
