/*
 * The viewer's options: dialog positions and numbers as the profile keeps
 * them, and the options the viewer reads from it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/config/config.h"
#include "platform/nevraview/document_texts.h"
#include "platform/nevraview/options.h"
#include "tests/process_folder.h"

namespace {

// Checks the text forms of rectangles and numbers by tables, then the options that are built on a
// stored profile. The tables fill the outputs with a marker value before each call, so a refused
// text that still wrote something shows up. The last test points the configuration folder at a
// folder of its own process before it touches an option, and asks for missing values before it
// stores any.
TEST(DialogRectangleTest, FourCommaSeparatedNumbersAndNothingElse)
{
    struct Case {
        char const *text;
        bool ok;
        int32_t expected[4];
    };
    Case const cases[] = {
        {"10,20,300,400", true, {10, 20, 300, 400}},
        {"-50,-60,0,0", true, {-50, -60, 0, 0}},
        {"0,0,0,0", true, {0, 0, 0, 0}},
        {"99999999,1,99999999,2", true, {99999999, 1, 99999999, 2}},
        {"", false, {}},
        {"10,20,300", false, {}},
        {"10,20,300,400,", false, {}},
        {"10, 20,300,400", false, {}},
        {"10,20,5,400", false, {}},        // right left of left
        {"10,20,300,10", false, {}},       // bottom above top
        {"123456789,0,123456789,0", false, {}}, // nine digits
        {"1e3,0,2000,0", false, {}},
        {"--1,0,0,0", false, {}},
        {"a,b,c,d", false, {}},
    };
    // Edges may coincide, as 0,0,0,0 shows, but may not cross: right 5 with left 10 is refused.
    // Eight digits are accepted and nine are not; a blank after a comma also spoils the text.
    for (Case const &c : cases) {
        int32_t out[4] = {7, 7, 7, 7};
        EXPECT_EQ(nevraview::dialog_rectangle(c.text, out), c.ok) << c.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.ok ? c.expected[i] : 7) << c.text;
    }
    // Null text is refused before the null output could matter.
    EXPECT_FALSE(nevraview::dialog_rectangle(nullptr, nullptr));
    int32_t const rect[4] = {-5, 6, 70, 800};
    EXPECT_EQ(nevraview::dialog_rectangle_text(rect), "-5,6,70,800");
}

TEST(ProfileNumberTest, DecimalOrHexOfThirtyTwoBits)
{
    struct Case {
        char const *text;
        bool ok;
        uint32_t value;
    };
    Case const cases[] = {
        {"255", true, 255},         {"0x00FF00", true, 0xFF00},     {"0XffFFffFF", true, 0xFFFFFFFFu},
        {"4294967295", true, 0xFFFFFFFFu}, {"4294967296", false, 0}, {"0x100000000", false, 0},
        {"", false, 0},             {"0x", false, 0},               {"-1", false, 0},
        {"12 ", false, 0},          {"ff", false, 0},
    };
    // The limit is 32 bits: 4294967295 passes and 4294967296, one more, is refused rather than
    // wrapped. Hex digits need the 0x prefix, so "ff" alone is no number.
    for (Case const &c : cases) {
        uint32_t out = 99;
        EXPECT_EQ(nevraview::profile_number(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 99u) << c.text;
    }
}

TEST(NevraOptionsTest, DialogPositionsAndTheToolbarSwitchLiveInTheProfile)
{
    ProcessFolder folder("nevraview_options");
    ASSERT_TRUE(folder.entered());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // From here on the profile is read from and written to the test's folder, starting with no
    // stored values.
    setenv("TOLVAR_CONFIG_DIR", cwd, 1);

    platform::Rect rect;
    EXPECT_FALSE(NevraOptions::GetDialogPosition(EString("Reviews"), &rect));
    NevraOptions::SetDialogPosition(EString("Reviews"), platform::Rect{10, 20, 310, 220});
    ASSERT_TRUE(NevraOptions::GetDialogPosition(EString("Reviews"), &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 310);
    EXPECT_EQ(rect.bottom, 220);
    EXPECT_FALSE(NevraOptions::GetDialogPosition(EString("Other"), &rect));
    // A malformed stored value is no position.
    ASSERT_EQ(platform::config::set_profile_string("Options", "Dialog.Bad", "1,2"), platform::Status::Ok);
    // Positions are stored in "Options" under "Dialog." and the dialog's name, so this call meets
    // the two-number text written above.
    EXPECT_FALSE(NevraOptions::GetDialogPosition(EString("Bad"), &rect));

    // Without a stored value the toolbar is shown; only the stored "0" below hides it.
    EXPECT_TRUE(NevraOptions::ShowAdViewToolbarToolBar());
    ASSERT_EQ(platform::config::set_profile_string("Options", "ShowMarkupToolbar", "0"), platform::Status::Ok);
    EXPECT_FALSE(NevraOptions::ShowAdViewToolbarToolBar());

    ViewerOptions &options = NevraOptions::GetOptions();
    // Callers share one object, so a change made through one reference is seen through the other.
    EXPECT_EQ(&options, &NevraOptions::GetOptions());
    EXPECT_EQ(options.markupColor, 0x000000FFu); // red unless the profile says otherwise
    EXPECT_TRUE(options.flag);
    unsetenv("TOLVAR_CONFIG_DIR");
}

} // namespace
