// Tests of the version banner: framing of banner lines, the version line
// and the message TC_Print_Version reports; the texture name tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/version.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Checks the text of the version banner and the way it reaches an error handler. The line builders
// are compared directly with expected strings, while the reporting test installs a handler that
// copies what it receives into a shared list, emptied beforehand. A last test pins the length and
// some entries of the texture name tables.
struct Banner {
    int32_t category = 0, number = 0, severity = -1;
    std::vector<std::string> lines;
};
std::vector<Banner> g_banners;

// It is never installed: undefining it is enough to remove the handler that is in place by
// default.
void never_defined(int32_t, int32_t, int32_t, int32_t, const char *const *, int32_t, const char *const *) {}

void capture(int32_t category, int32_t number, int32_t severity, int32_t line_count, const char *const *lines,
             int32_t, const char *const *)
{
    Banner b{category, number, severity, {}};
    // The lines are copied, so the checks made after the report do not depend on the reporter's
    // pointers.
    for (int32_t i = 0; i < line_count; ++i)
        b.lines.emplace_back(lines[i]);
    g_banners.push_back(b);
}

TEST(VersionBannerTest, FramesCentreTheTextInFiftyColumns)
{
    // An odd number of blanks puts the extra one on the right: "abc" leaves 47, split into 23 and
    // 24. Text longer than fifty characters is neither cut nor padded.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"ab", "** " + std::string(24, ' ') + "ab" + std::string(24, ' ') + " **"},
        {"abc", "** " + std::string(23, ' ') + "abc" + std::string(24, ' ') + " **"},
        {std::string(50, 'x'), "** " + std::string(50, 'x') + " **"},
        {std::string(57, 'y'), "** " + std::string(57, 'y') + " **"},
        {"", "** " + std::string(50, ' ') + " **"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(center_banner_line(c.text.c_str()), c.expected) << c.text;
}

TEST(VersionBannerTest, VersionLineShowsTwoDigitMinorAndBuildNumber)
{
    // The last two decimal digits are the minor version and keep their leading zero: 1502 splits
    // into 15 and 02.
    struct Case {
        int32_t version;
        const char *text;
    } cases[] = {
        {1502, "This is TOLVAR, Version 15.02-1"},
        {1509, "This is TOLVAR, Version 15.09-1"},
        {1512, "This is TOLVAR, Version 15.12-1"},
        {1500, "This is TOLVAR, Version 15.00-1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(version_line("This is TOLVAR", c.version), center_banner_line(c.text)) << c.version;
    EXPECT_EQ(platform_line(), center_banner_line("for Microsoft Win32 Intel x86"));
}

TEST(VersionBannerTest, PrintVersionReportsOneInformationalMessage)
{
    TC_Reset_System();
    g_banners.clear();
    TC_UnDefine_Error_Handler(never_defined);  // drops the built-in alert
    TC_Define_Error_Handler(capture);
    // The flag is raised by hand, so that the zero checked below can be credited to the print
    // call.
    _TOLVAR->version_banner_pending = -1;
    TC_Print_Version();
    ASSERT_EQ(g_banners.size(), 1u);
    const Banner &b = g_banners[0];
    EXPECT_EQ(b.category, 1);
    EXPECT_EQ(b.number, 314);
    EXPECT_EQ(b.severity, 0);
    ASSERT_EQ(b.lines.size(), 4u);
    EXPECT_EQ(b.lines[0], center_banner_line("This is TOLVAR, Version 15.02-1"));
    EXPECT_EQ(b.lines[1], center_banner_line("for Microsoft Win32 Intel x86"));
    // Two frames of three characters around fifty columns make 56, the least a line can have.
    for (const std::string &line : b.lines)
        EXPECT_GE(line.size(), 56u);
    EXPECT_EQ(_TOLVAR->version_banner_pending, 0);
    TC_UnDefine_Error_Handler(capture);
    TC_Reset_System();
}

TEST(VersionBannerTest, TextureNameTablesKeepTheirOrder)
{
    int32_t diffuse = 0, normal = 0;
    const char *const *d = diffuse_texture_names(&diffuse);
    const char *const *n = normal_texture_names(&normal);
    // These sizes are asserted because the indexes below reach the last entry of each table, 25
    // and 22.
    ASSERT_EQ(diffuse, 26);
    ASSERT_EQ(normal, 23);
    EXPECT_STREQ(d[0], "polishedsteel_diffusemap.dds");
    EXPECT_STREQ(d[5], "oak.dds");
    EXPECT_STREQ(d[25], "hardwoodfloor.dds");
    EXPECT_STREQ(n[0], "plasticdimpled_normalmap.dds");
    EXPECT_STREQ(n[10], "marble1_n.dds");
    EXPECT_STREQ(n[22], "plastic3_n.dds");
}

} // namespace
