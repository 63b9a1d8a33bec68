// Driver options: the grammar's values and limits, and applying a record
// to a display's settings (unset values, fixed colours, the quick-move
// choice, the applying gate).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "attributes/driver_options.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/display_driver_options.h"

namespace {

// Option strings go through the parser into one record, and the record is then applied to a
// display built by hand, so no driver has to run. The record holds mask words for the options a
// string names and value words for those it switches on; the tests read both. Each parse starts
// the record afresh, but the display keeps its settings from one apply to the next within a test.
// That difference is what lets a test tell an option switched off from one merely not named. SetUp
// must prepare the record, the device defaults and the applying gate before either step runs.
class DriverOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Driver_Options_Test");
        init_driver_options(&record_);
        // Zeroed memory leaves every device method and option pointer empty until it is set below;
        // it comes from calloc, so TearDown has to return it with free.
        display_ = static_cast<tt_display *>(std::calloc(1, sizeof(tt_display)));
        // A value of -1 lets applied options reach the display; with 0 here
        // apply_driver_options_to_display changes nothing.
        display_->ancestor_folding = -1;
        // These two are what "no first color" and "no number of colors" fall back to, so they
        // differ from the 12 and 64 set by the tests.
        display_->device.first_color_index = 7;
        display_->device.color_count = 256;
        display_->device.quick_move_methods[0] = QUICK_MOVE_XOR;
        init_display_options(&display_->options);
        // Assigned after init_display_options so that initialising the options cannot overwrite
        // it; "text preference=default" and "no text preference" both resolve to this value.
        display_->options.default_text_preference = TEXT_PREFERENCE_OUTLINE;
    }
    void TearDown() override
    {
        // The values owned by the record and by the display options are released first, because
        // the options live inside the block freed next.
        free_driver_options_values(&record_);
        free_display_options(&display_->options);
        std::free(display_);
        TC_Reset_System();
    }

    // Releases the title, fonts and debug lists of the previous string before parsing, so one test
    // can parse many strings into the same record.
    bool parse(const char *text)
    {
        free_driver_options_values(&record_);
        return parse_driver_options_text(text, &record_);
    }
    // Parses and applies; the parse must succeed.
    void apply(const char *text)
    {
        // A failed ASSERT in a helper returns from the helper alone: the record is not applied,
        // but the calling test runs on with the display as it was.
        ASSERT_TRUE(parse(text)) << text;
        apply_driver_options_to_display(display_, &record_);
    }

    tt_driver_options record_{};
    tt_display *display_ = nullptr;
};

TEST_F(DriverOptionsTest, SwitchesAndValuesLandInTheirWords)
{
    ASSERT_TRUE(parse("border, no double buffering, isolated, spotlight interpolation=pixel, "
                      "first color=3, no title"));
    // The mask holds every switch named, whether on or off. "no double buffering" therefore
    // appears here but not in second_value, and so does spotlight interpolation, whose pixel
    // choice leaves its value bit clear.
    EXPECT_EQ(record_.second_mask,
              DRIVER_SWITCH_BORDER | DRIVER_SWITCH_DOUBLE_BUFFERING | DRIVER_SWITCH_ISOLATED |
                  DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION);
    EXPECT_EQ(record_.second_value, DRIVER_SWITCH_BORDER | DRIVER_SWITCH_ISOLATED);
    // Options that carry values follow the same scheme in the first pair of words: "no title" sets
    // the mask bit and leaves the value bit clear.
    EXPECT_EQ(record_.first_mask, DRIVER_OPTION_FIRST_COLOR | DRIVER_OPTION_TITLE);
    EXPECT_EQ(record_.first_value, DRIVER_OPTION_FIRST_COLOR);
    EXPECT_EQ(record_.first_color, 3);
    // The string names neither of these, so they still hold their initial values.
    EXPECT_EQ(record_.subscreen_given, -1);
    EXPECT_EQ(record_.hardcopy_resolution, 75);

    bool on = false;
    tt_driver_options isolated{};
    isolated.header.type = TYPE_DRIVER_OPTIONS;
    ASSERT_TRUE(parse_driver_options_text("no isolated", &isolated));
    EXPECT_TRUE(driver_options_names_isolated(&isolated.header, &on));
    EXPECT_FALSE(on);
    // Parsing into the same record again must forget the earlier "no isolated"; if masks
    // accumulated across strings, isolated would still count as named.
    ASSERT_TRUE(parse_driver_options_text("border", &isolated));
    EXPECT_FALSE(driver_options_names_isolated(&isolated.header, &on));
}

// A single bad entry rejects the string, including valid entries before it, as with the title and
// border ahead of the unknown option. For cubes, 2*2*16384 is exactly 65536 and passes, while
// 2*2*16385 is 65540 and fails. The product 2*2*1073741826 is 4294967304, which would wrap to an
// acceptable 8 in 32 bits, and 65536 cubed would wrap to 0.
TEST_F(DriverOptionsTest, ValueLimitsDropTheWholeString)
{
    struct Case {
        const char *text;
        bool accepted;
    } cases[] = {
        {"number of colors=4", false},  {"number of colors=0", true},  {"number of colors=8", true},
        {"fixed colors=(1,4,4)", false}, {"fixed colors=(2,2,2)", true}, {"fixed colors=(2,2)", false},
        {"fixed colors=7", false},       {"fixed colors=0", true},       {"first color=-1", false},
        {"pen speed=0", false},          {"physical size=(1,0)", false}, {"selection proximity=-0.5", false},
        {"selection proximity=0", true}, {"fixed colors=(2000,2000,2000)", false},
        {"title=x, border, no such option", false},
        // A cube is at most 65536 entries, its product taken without
        // wrapping; a page is printed at 1 to 2400 dots per inch.
        {"fixed colors=(2,2,16384)", true},      {"fixed colors=(2,2,16385)", false},
        {"fixed colors=(2,2,1073741826)", false}, {"fixed colors=(65536,65536,65536)", false},
        {"hardcopy resolution=1", true},         {"hardcopy resolution=2400", true},
        {"hardcopy resolution=0", false},        {"hardcopy resolution=-300", false},
        {"hardcopy resolution=2401", false},     {"no hardcopy resolution", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse(c.text), c.accepted) << c.text;
        if (!c.accepted) {
            // The record is reused, so this also shows that nothing from the last accepted string
            // survives a rejected one.
            EXPECT_EQ(record_.first_mask | record_.second_mask, 0u) << c.text;
        }
    }
}

TEST_F(DriverOptionsTest, ColorConsolidationFractions)
{
    // A percentage is divided by 100, giving 0.5, while a plain number N is stored as 1/N, so 4
    // becomes 0.25. A plain 0.5 is accepted as a string, but the option is left out of the mask.
    ASSERT_TRUE(parse("color consolidation=50%"));
    EXPECT_FLOAT_EQ(record_.color_consolidation, 0.5f);
    ASSERT_TRUE(parse("color consolidation=4"));
    EXPECT_FLOAT_EQ(record_.color_consolidation, 0.25f);
    ASSERT_TRUE(parse("color consolidation=0.5"));
    EXPECT_EQ(record_.first_mask & DRIVER_OPTION_COLOR_CONSOLIDATION, 0u);
}

TEST_F(DriverOptionsTest, KeywordValues)
{
    ASSERT_TRUE(parse("disable input=everything, landscape orientation=off, update interrupts=unrestricted, "
                      "text preference=raster, shadow preference=soft ogl, quick moves preference=(blit, xor), "
                      "anti-alias=4, fallback fonts=(\"Times\", sans serif, '')"));
    // Several spellings map to one stored value: everything is kept as all, raster as bitmap and
    // blit as overlay.
    EXPECT_EQ(record_.disable_input, DISABLE_INPUT_ALL);
    EXPECT_TRUE(record_.first_mask & DRIVER_OPTION_LANDSCAPE_ORIENTATION);
    EXPECT_FALSE(record_.first_value & DRIVER_OPTION_LANDSCAPE_ORIENTATION);  // the number 0 switches it off
    EXPECT_EQ(record_.update_interrupts, UPDATE_INTERRUPTS_UNRESTRICTED);
    EXPECT_EQ(record_.text_preference, TEXT_PREFERENCE_BITMAP);
    EXPECT_EQ(record_.shadow_preference, SHADOW_PREFER_SOFT_OPENGL);
    EXPECT_EQ(record_.quick_moves_preferences[0], QUICK_MOVE_PREFER_OVERLAY);
    EXPECT_EQ(record_.quick_moves_preferences[1], QUICK_MOVE_PREFER_XOR);
    // Preferences keep their written order, and a zero entry ends the list.
    EXPECT_EQ(record_.quick_moves_preferences[2], 0);
    EXPECT_EQ(record_.anti_alias, 4);
    // The fonts form a linked list in the order written; a name is read by its length, not up to a
    // terminator.
    const tt_font_name *f = record_.fallback_fonts;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, FONT_NAME_NAMED);
    EXPECT_EQ(std::string(f->name.text, f->name.length), "Times");
    ASSERT_NE(f->next, nullptr);
    EXPECT_EQ(f->next->kind, FONT_NAME_SANS_SERIF);
    ASSERT_NE(f->next->next, nullptr);
    EXPECT_EQ(f->next->next->kind, FONT_NAME_STROKED);

    // Giving the value off has the same effect as the "no" form: named in the mask, clear in the
    // value. The comma inside the quotes belongs to the title and does not start a new option.
    ASSERT_TRUE(parse("anti-alias=off, title='Main, view'"));
    EXPECT_TRUE(record_.first_mask & DRIVER_OPTION_ANTI_ALIAS);
    EXPECT_FALSE(record_.first_value & DRIVER_OPTION_ANTI_ALIAS);
    EXPECT_EQ(std::string(record_.title.text, record_.title.length), "Main, view");
}

TEST_F(DriverOptionsTest, DebugEditingListsAreKeptForTheMerge)
{
    // Plain debug words replace the list, whereas clear and set lists edit words already there, so
    // they are stored apart until a merge. Merging clear (1,8) and set (2,0,4) over (5,9) gives
    // 6,1,4: 5 loses bit 1 and gains 2, 9 loses 8, and the third word is new.
    ASSERT_TRUE(parse("debug=(5, 9), clear debug=(1), set debug=(2, 3)"));
    EXPECT_EQ(record_.debug_count, 2);
    EXPECT_EQ(record_.first_debug_word, 5);
    ASSERT_NE(record_.debug_changes, nullptr);
    EXPECT_EQ(record_.debug_changes->clear_count, 1);
    EXPECT_EQ(record_.debug_changes->set_count, 2);
    EXPECT_FALSE(parse("no set debug"));
}

TEST_F(DriverOptionsTest, UnsetValuesWhenSwitchedOff)
{
    // Every option gets a value unlike its unset one first, so that the resets further down are
    // real changes.
    apply("selection proximity=2.5, light scaling=3, pen speed=2, write mask=5, hardcopy resolution=300, "
          "first color=12, number of colors=64, physical size=(10, 20), locater transform=(2,0,0,2,1,1), "
          "use window id=0x10, update interrupts, title=Main, fallback font=roman, disable input=all, debug=4");
    EXPECT_FLOAT_EQ(display_->options.selection_proximity, 2.5f);
    EXPECT_EQ(display_->options.first_color, 12);
    EXPECT_EQ(display_->options.use_window_id, 16);
    // On is stored as -1 and off as 0; the separate all flag is 1 or 0.
    EXPECT_EQ(display_->options.disable_input, -1);
    EXPECT_EQ(display_->options.disable_input_all, 1);
    ASSERT_EQ(display_->options.debug_count, 1);
    EXPECT_EQ(display_->options.debug_words[0], 4);
    EXPECT_EQ(std::string(display_->options.title, display_->options.title_length), "Main");
    ASSERT_NE(display_->options.fallback_fonts, nullptr);

    // A record that names none of them leaves them.
    apply("border");
    EXPECT_FLOAT_EQ(display_->options.selection_proximity, 2.5f);
    EXPECT_EQ(display_->options.border, -1);

    apply("no selection proximity, no light scaling, no pen speed, no write mask, no hardcopy resolution, "
          "no first color, no number of colors, no physical size, no locater transform, no use window id, "
          "no update interrupts, no title, no fallback font, no disable input, no debug, no border");
    // Each option has its own unset value, and it is often not zero: 999 for selection proximity,
    // 1 for pen speed, -1 for the write mask.
    EXPECT_FLOAT_EQ(display_->options.selection_proximity, 999.0f);
    EXPECT_FLOAT_EQ(display_->options.light_scaling, -1.0f);
    EXPECT_FLOAT_EQ(display_->options.pen_speed, 1.0f);
    EXPECT_EQ(display_->options.write_mask, -1);
    EXPECT_EQ(display_->options.hardcopy_resolution, 75);
    EXPECT_EQ(display_->options.first_color, 7);         // the display's default
    EXPECT_EQ(display_->options.number_of_colors, 256);  // the display's default
    EXPECT_FLOAT_EQ(display_->options.physical_size[0], -1.0f);
    // Switching the transform off restores the identity, laid out as three pairs with the
    // translation last.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(display_->options.locater_transform[i], identity[i]);
    EXPECT_EQ(display_->options.use_window_id, 0);
    EXPECT_EQ(display_->options.update_interrupts, 0);
    EXPECT_EQ(display_->options.title, nullptr);
    EXPECT_EQ(display_->options.fallback_fonts, nullptr);
    EXPECT_EQ(display_->options.disable_input, 0);
    EXPECT_EQ(display_->options.disable_input_all, 0);
    EXPECT_EQ(display_->options.debug_count, 0);
    EXPECT_EQ(display_->options.border, 0);
    // Border is held both in its own field and as a bit in switches, and the two must agree.
    EXPECT_EQ(display_->options.switches & DRIVER_SWITCH_BORDER, 0u);
}

TEST_F(DriverOptionsTest, FixedColorsAsCubeOrCount)
{
    apply("fixed colors=(4, 4, 2)");
    // The count is the product of the cube's sides, 4*4*2 = 32.
    EXPECT_EQ(display_->options.fixed_color_count, 32);
    EXPECT_EQ(display_->options.fixed_cube_sizes[0], 4);
    EXPECT_EQ(display_->options.fixed_cube_sizes[1], 4);
    EXPECT_EQ(display_->options.fixed_cube_sizes[2], 2);
    apply("fixed colors=16");
    EXPECT_EQ(display_->options.fixed_color_count, 16);
    // A bare count has no cube, so the sides left by the previous apply must be cleared to zero.
    EXPECT_EQ(display_->options.fixed_cube_sizes[0], 0);
    EXPECT_EQ(display_->options.fixed_cube_sizes[1], 0);
    EXPECT_EQ(display_->options.fixed_cube_sizes[2], 0);
    apply("no fixed colors");
    // Switched off is -1, which keeps it distinct from a count of 0.
    EXPECT_EQ(display_->options.fixed_color_count, -1);
}

// Preferences are tried in order against the methods the device lists, and the end of the list
// accepts the device's first method. With (xor, overlay), XOR wins although the device lists it
// third; with overlay on a device offering XOR then spriting, nothing matches and XOR is taken as
// the first. An empty device list gives QUICK_MOVE_NONE.
TEST_F(DriverOptionsTest, QuickMoveMethodChoice)
{
    struct Case {
        const char *text;
        int32_t supported[3];
        int32_t expected;
    } cases[] = {
        {"quick moves preference=xor", {QUICK_MOVE_OVERLAY, 0, 0}, QUICK_MOVE_OVERLAY},  // the list's end takes any
        {"quick moves preference=overlay", {QUICK_MOVE_OVERLAY_B, 0, 0}, QUICK_MOVE_OVERLAY_B},
        {"quick moves preference=(xor, overlay)", {QUICK_MOVE_SPRITING, QUICK_MOVE_OVERLAY, QUICK_MOVE_XOR},
         QUICK_MOVE_XOR},
        {"quick moves preference=overlay", {QUICK_MOVE_XOR, QUICK_MOVE_SPRITING, 0}, QUICK_MOVE_XOR},
        {"border", {QUICK_MOVE_SPRITING, QUICK_MOVE_XOR, 0}, QUICK_MOVE_SPRITING},
        {"quick moves preference=xor", {0, 0, 0}, QUICK_MOVE_NONE},
    };
    for (const Case &c : cases) {
        // The whole device list is cleared because the copy fills just three entries, and anything
        // after them would still count as supported.
        std::memset(display_->device.quick_move_methods, 0, sizeof display_->device.quick_move_methods);
        std::memcpy(display_->device.quick_move_methods, c.supported, sizeof c.supported);
        apply(c.text);
        EXPECT_EQ(display_->options.quick_move_method, c.expected) << c.text;
    }
}

TEST_F(DriverOptionsTest, NothingChangesWhileTheApplyingFlagIsClear)
{
    // The method is chosen even when a record names no preference, so this marker value would be
    // overwritten if applying went ahead.
    display_->options.quick_move_method = 42;
    display_->ancestor_folding = 0;
    tt_display before;
    // Copying raw bytes, padding included, makes the memcmp below exact; a member-wise copy need
    // not preserve padding.
    std::memcpy(static_cast<void *>(&before), display_, sizeof before);
    apply("no selection proximity, border, fixed colors=16, title=x, quick moves preference=xor");
    EXPECT_EQ(std::memcmp(&before, display_, sizeof before), 0);
    EXPECT_EQ(display_->options.quick_move_method, 42);
}

TEST_F(DriverOptionsTest, TextPreferenceFollowsTheDevice)
{
    apply("text preference=bitmap");
    EXPECT_EQ(display_->options.text_preference, TEXT_PREFERENCE_BITMAP);
    apply("text preference=default");
    EXPECT_EQ(display_->options.text_preference, TEXT_PREFERENCE_OUTLINE);  // the device's own
    apply("no text preference");
    EXPECT_EQ(display_->options.text_preference, TEXT_PREFERENCE_OUTLINE);
    apply("anti-alias=8");
    // The switch and the sample value are separate fields, so switching off clears just the first.
    EXPECT_EQ(display_->options.anti_alias_on, -1);
    EXPECT_EQ(display_->options.anti_alias_value, 8);
    apply("no anti-alias");
    EXPECT_EQ(display_->options.anti_alias_on, 0);
    EXPECT_EQ(display_->options.anti_alias_value, 8);  // kept for the next time
}

} // namespace
