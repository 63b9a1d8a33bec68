// The profile store: parsing, look-ups without regard to case, writing,
// and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/config/config.h"

using namespace platform;
using namespace platform::config;

namespace {

TEST(Profile, ParsesSectionsKeysAndComments)
{
    const char text[] = "; comment\n[windows]\ndevice = P,drv,LPT1\r\n\n# another\n[printer P]\nfolder=/tmp/x\n";
    Profile p;
    ASSERT_EQ(parse_profile(text, sizeof text - 1, p), Status::Ok);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].section, "windows");
    EXPECT_EQ(p.entries[0].value, "P,drv,LPT1");
    EXPECT_EQ(p.entries[1].section, "printer P");
}

TEST(Profile, DamagedTextIsRefusedWithAMessage)
{
    const char *bad[] = {"[unterminated\n", "no equals sign\n", "=value\n", "\r=\n"};
    for (const char *b : bad) {
        Profile p;
        std::string msg;
        EXPECT_EQ(parse_profile(b, strlen(b), p, &msg), Status::Corrupt) << b;
        EXPECT_FALSE(msg.empty());
        EXPECT_TRUE(p.entries.empty());
    }
    std::string long_line(kMaxLineBytes + 1, 'a');
    Profile p;
    EXPECT_EQ(parse_profile(long_line.data(), long_line.size(), p), Status::Corrupt);
}

TEST(Profile, WritesAndReadsBackWithoutRegardToCase)
{
    char tmpl[] = "/tmp/profile_test_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    setenv("TOLVAR_CONFIG_DIR", (dir + "/nested/conf").c_str(), 1);
    EXPECT_EQ(get_profile_string("windows", "device", "none"), "none");
    ASSERT_EQ(set_profile_string("windows", "device", "A,b,c"), Status::Ok);
    ASSERT_EQ(set_profile_string("other", "k", "v"), Status::Ok);
    ASSERT_EQ(set_profile_string("Windows", "Device", "D,e,f"), Status::Ok);
    EXPECT_EQ(get_profile_string("WINDOWS", "device"), "D,e,f");
    EXPECT_EQ(get_profile_string("other", "k"), "v");
    EXPECT_EQ(set_profile_string("s", "a=b", "v"), Status::InvalidArgument);
    EXPECT_EQ(set_profile_string("s", "k", "two\nlines"), Status::InvalidArgument);
    {
        std::ofstream damage(dir + "/nested/conf/profile.ini", std::ios::app);
        damage << "[broken\n";
    }
    EXPECT_EQ(get_profile_string("other", "k", "fallback"), "fallback");
    EXPECT_EQ(set_profile_string("other", "k", "w"), Status::Corrupt) << "a damaged file is left alone";
    unsetenv("TOLVAR_CONFIG_DIR");
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

} // namespace
