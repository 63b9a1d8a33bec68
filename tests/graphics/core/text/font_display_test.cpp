// The display record of the font tests (font_display_fixture.h), and the
// preparation of fonts for a display.
#include "font_display_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_preparation.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"

namespace font_testing {

namespace {

// One log serves every display made here. make_font_display empties it, and the pointer from
// driver_font_asks holds only until the log next changes.
std::string g_asks;

int32_t ask_driver_font(tt_display *, const char *name)
{
    // The comma goes in only before a second or later name, so asking for "A" and then "B" leaves
    // "A,B".
    if (!g_asks.empty())
        g_asks += ",";
    g_asks += name;
    return 0;
}

int32_t define_late_font(tt_display *display, const char *name)
{
    // The ask is logged before the name is compared, so a name that gets defined appears in the
    // log as well as one that is turned down.
    ask_driver_font(display, name);
    if (std::strcmp(name, "Late") != 0)
        return 0;
    // Adds a single variant, of character size 9 and body height 11. It must be in the table
    // before -1 is returned, since that answer tells the caller the name can now be found.
    register_font(nullptr, "Late", display_fonts(display), ENCODING_LATIN1, 9.0f, 11.0f);
    return -1;
}

// Passed to fill_default_actions as a callback; it replaces one action and leaves the others as
// they are.
tt_driver_actions *font_test_actions(tt_driver_actions *actions)
{
    actions->define_driver_font = ask_driver_font;
    return actions;
}

} // namespace

tt_display *make_font_display(float pixels_per_cm)
{
    auto *display = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
    fill_default_actions(&display->own_actions, font_test_actions);
    // The pointer leads into the record itself, so a later change to own_actions, as in
    // allow_late_font, takes effect at once through actions.
    display->actions = &display->own_actions;
    display->geometry.pixels_per_cm[0] = display->geometry.pixels_per_cm[1] = pixels_per_cm;
    display->device.pixels[0] = 1280;
    display->device.pixels[1] = 1024;
    g_asks.clear();
    return display;
}

void free_font_display(tt_display *display)
{
    // The fonts are released through the display, so this must come before the record's memory
    // goes back to the pool.
    release_display_fonts(display);
    pool_free(sizeof(tt_display), display);
}

void allow_late_font(tt_display *display) { display->own_actions.define_driver_font = define_late_font; }

const char *driver_font_asks() { return g_asks.c_str(); }
void clear_driver_font_asks() { g_asks.clear(); }

} // namespace font_testing

namespace {

using namespace font_testing;

/* What the test driver loads: a record per font name, counted. */
int g_loads = 0, g_frees = 0;
struct tt_driver_font *load_counted(tt_display *, const char *name, tt_font_request *)
{
    // A refusal returns before the count, so it needs no matching free and TearDown's comparison
    // still holds.
    if (std::strcmp(name, "Refused") == 0)
        return nullptr;
    ++g_loads;
    return reinterpret_cast<struct tt_driver_font *>(pool_alloc(8));
}
void free_counted(tt_display *, struct tt_driver_font *font)
{
    ++g_frees;
    // The size must equal the 8 bytes load_counted took from the pool.
    pool_free(8, font);
}

class FontPreparationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Font_Prepare_Test");
        display_ = make_font_display(40.0f);
        display_->own_actions.load_driver_font = load_counted;
        display_->own_actions.free_driver_font = free_counted;
        g_loads = g_frees = 0;
    }
    void TearDown() override
    {
        // Freeing the display unloads the fonts still loaded, so the two counts can be compared
        // only after it.
        free_font_display(display_);
        EXPECT_EQ(g_loads, g_frees);
        TC_Reset_System();
    }
    // The entry is cast without a look at its kind, so the name must belong to a family. Gives the
    // head of its variant list, or null for an unknown name.
    tt_display_font *first_of(const char *name)
    {
        tt_font_entry *e = lookup_font_entry(name, display_fonts(display_));
        return e ? reinterpret_cast<tt_font_family *>(e)->variants : nullptr;
    }
    tt_display *display_ = nullptr;
};

TEST_F(FontPreparationTest, TheDefaultStrokedFontIsDefinedOnce)
{
    tt_display_fonts *table = display_fonts(display_);
    define_default_stroked_font(display_);
    define_default_stroked_font(display_);
    tt_display_font *stroked = table->categories[FONT_CATEGORY_STROKED];
    ASSERT_NE(stroked, nullptr);
    // A second definition would show up as another font linked in this category.
    EXPECT_EQ(stroked->next_in_category, nullptr);
    EXPECT_EQ(stroked->family->renderer_kind, FONT_RENDERER_DEFINED);
    EXPECT_NE(stroked->family->defined_font, nullptr);
    EXPECT_EQ(stroked->capabilities, FONT_CAPABILITIES_FULL);
    EXPECT_EQ(stroked->encoding, ENCODING_UNICODE);
    // For this scalable font the body size is a factor of the character size: drawn at 20, its
    // body is 30.
    EXPECT_FLOAT_EQ(stroked->body_size, 1.5f);
    // A defined font prepares through its definition.
    EXPECT_EQ(prepare_font_for_display(display_, stroked), -1);
    EXPECT_NE(stroked->character_cache, nullptr);
}

TEST_F(FontPreparationTest, LeastRecentlyUsedDriverFontsAreUnloadedBeyondTheLimit)
{
    tt_display_fonts *table = display_fonts(display_);
    // One name more than the limit, so that preparing the last one forces exactly one unload.
    std::string names[LOADED_FONT_LIMIT + 1];
    for (int i = 0; i <= LOADED_FONT_LIMIT; ++i) {
        names[i] = "Face " + std::to_string(i);
        register_font(nullptr, names[i].c_str(), table, ENCODING_LATIN1, 10.0f, 12.0f);
    }
    for (int i = 0; i < LOADED_FONT_LIMIT; ++i)
        ASSERT_EQ(prepare_font_for_display(display_, first_of(names[i].c_str())), -1);
    // Using the first again makes the second the oldest.
    EXPECT_EQ(prepare_font_for_display(display_, first_of(names[0].c_str())), -1);
    // Preparing "Face 0" again only renewed its use; a reload would have raised the count.
    EXPECT_EQ(g_loads, LOADED_FONT_LIMIT);
    EXPECT_EQ(prepare_font_for_display(display_, first_of(names[LOADED_FONT_LIMIT].c_str())), -1);
    EXPECT_EQ(table->loaded_count[FONT_RENDERER_DRIVER], LOADED_FONT_LIMIT);
    // "Face 1" loses its loaded data but stays registered, so first_of still finds it.
    EXPECT_EQ(first_of(names[1].c_str())->prepared, 0);
    EXPECT_EQ(first_of(names[1].c_str())->character_cache, nullptr);
    EXPECT_EQ(first_of(names[0].c_str())->prepared, -1);
    EXPECT_EQ(g_frees, 1);
}

TEST_F(FontPreparationTest, AFontThatCannotLoadIsUnusableForGood)
{
    register_font(nullptr, "Refused", display_fonts(display_), ENCODING_LATIN1, 10.0f, 12.0f);
    tt_display_font *font = first_of("Refused");
    EXPECT_EQ(prepare_font_for_display(display_, font), 0);
    EXPECT_EQ(font->unusable, -1);
    EXPECT_EQ(font->character_cache, nullptr);
    // The mark persists, so a second attempt fails too.
    EXPECT_EQ(prepare_font_for_display(display_, font), 0);
}

} // namespace
