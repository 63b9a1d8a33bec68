// Tests of colour planning: the rendition a picture starts from, slots
// kept from one picture to the next, colour maps loaded again when they
// change, the contrast colours of black-and-white displays, the regular
// zone taking the slot below the boundary or compacting, colour-map runs,
// moved colours loaded at once, and the shortage warning given once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "attributes/color_map.h"
#include "attributes/net_lookup.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/color_folding.h"
#include "update/color_planning.h"
#include "update/device_colors.h"
#include "update/device_defaults.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

struct palette_load {
    int32_t slot;
    float red, green, blue;
};
std::vector<palette_load> g_loads;
std::vector<std::string> g_warnings;

void record_load(tt_display *, float red, float green, float blue, int32_t slot)
{
    g_loads.push_back({slot, red, green, blue});
}

void capture_handler(int32_t, int32_t number, int32_t severity, int32_t line_count, const char *const *lines, int32_t,
                     const char *const *)
{
    if (number == ERROR_COLOR_SHORTAGE.number && severity == SEVERITY_WARNING)
        g_warnings.push_back(line_count > 0 ? lines[0] : "");
}

/* The word colour planning keeps for a colour of 256 channel levels. */
uint32_t word_of(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

class ColorPlanningTest : public ::testing::Test {
protected:
    /* Slots 0 and 1 are not managed; 2 .. 2 + colors_ - 1 are. */
    static constexpr int32_t FIRST = 2, COUNT = 8;
    int32_t colors_ = 32;

    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Color_Planning_Test");
        g_loads.clear();
        g_warnings.clear();
        TC_Define_Error_Handler(capture_handler);
        TC_UnDefine_Error_Handler(default_error_handler);
        display_ = std::make_unique<tt_display>();
        tt_display *d = display_.get();
        d->device.color_mode = COLOR_MODE_MAPPED;
        d->device.first_color_index = FIRST;
        d->device.color_count = colors_;
        d->device.intensity_levels = 256;
        build_intensity_table(d, false);
        d->own_actions.set_color_map_entry = record_load;
        TC_Create_Segment("/d");
        d->driver_segment = find_one_segment("/d");
    }
    void TearDown() override
    {
        free_color_plan(display_.get());
        if (display_->color_table)
            pool_free(sizeof(float) * 3 * static_cast<size_t>(display_->color_table_count), display_->color_table);
        display_.reset();
        TC_Reset_System();
    }

    tt_display *display() { return display_.get(); }
    tt_color_plan *plan() { return display()->color_plan; }

    /* One picture: the prepared rendition is dropped again. */
    void picture()
    {
        tt_net_rendition *r = new_display_rendition(display());
        tt_net_rendition *p = color_plan_and_draw(r);
        if (p != r)
            free_net_rendition(p);
        free_net_rendition(r);
    }

    /* The slot holding `word`, or -1. */
    int32_t slot_of(uint32_t word)
    {
        for (int32_t s = FIRST; s < plan()->slot_count; ++s)
            if (plan()->words[s] == word)
                return s;
        return -1;
    }

    std::unique_ptr<tt_display> display_;
};

TEST_F(ColorPlanningTest, WindowsMadeInvisibleAboveTheDisplayLeaveTheRenditionAlone)
{
    TC_Open_Segment("/d");
    TC_Set_Color("window=red, lines=green");
    TC_Set_Visibility("windows=off");
    TC_Close_Segment();
    tt_net_rendition *r = new_display_rendition(display());
    EXPECT_EQ(color_plan_and_draw(r), r);
    EXPECT_TRUE(g_loads.empty());
    free_net_rendition(r);
}

TEST_F(ColorPlanningTest, EveryColourOfTheSceneGetsASlotAndTheWindowColourReachesTheExtentPart)
{
    TC_Open_Segment("/d");
    TC_Set_Color("window=red, lines=green");
    TC_Open_Segment("a");
    TC_Set_Color("faces=blue");
    TC_Close_Segment();
    TC_Close_Segment();
    tt_net_rendition *r = new_display_rendition(display());
    tt_net_rendition *p = color_plan_and_draw(r);
    for (uint32_t word : {word_of(255, 0, 0), word_of(0, 255, 0), word_of(0, 0, 255)}) {
        const int32_t slot = slot_of(word);
        ASSERT_GE(slot, FIRST) << std::hex << word;
        // The float table holds the colour and the palette was loaded with
        // the ramp's bytes (identity here).
        const float *rgb = display()->color_table + 3 * slot;
        EXPECT_FLOAT_EQ(rgb[0], float(word >> 16 & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(rgb[2], float(word & 0xFF) / 255.0f);
        bool loaded = false;
        for (const palette_load &l : g_loads)
            loaded = loaded || (l.slot == slot && l.red == float(word >> 16 & 0xFF) && l.blue == float(word & 0xFF));
        EXPECT_TRUE(loaded) << slot;
    }
    EXPECT_EQ(p->extent->window_color, p->window->color[0]);
    EXPECT_FLOAT_EQ(p->extent->window_color_rgb[0], 1.0f);
    if (p != r)
        free_net_rendition(p);
    free_net_rendition(r);
}

TEST_F(ColorPlanningTest, TheSameSceneDrawnTwiceKeepsEverySlotAndLoadsNothing)
{
    TC_Open_Segment("/d");
    TC_Set_Color("lines=green");
    TC_Open_Segment("a");
    TC_Set_Color("faces=blue");
    TC_Set_Color_Map("red, white, black");
    TC_Close_Segment();
    TC_Close_Segment();
    picture();
    ASSERT_FALSE(g_loads.empty());
    // The update that drew the picture clears the change marks.
    tt_object_header *map = find_local_attribute(TYPE_COLOR_MAP, "/d/a");
    ASSERT_NE(map, nullptr);
    map->change_flags &= ~0xC00u;
    release_reference(map);
    const std::vector<uint32_t> words(plan()->words, plan()->words + plan()->slot_count);
    g_loads.clear();
    picture();
    EXPECT_TRUE(g_loads.empty());
    EXPECT_EQ(std::vector<uint32_t>(plan()->words, plan()->words + plan()->slot_count), words);
}

TEST_F(ColorPlanningTest, AChangedColourMapIsLoadedAgain)
{
    TC_Open_Segment("/d/a");
    TC_Set_Color_Map("red, green");
    TC_Close_Segment();
    picture();
    tt_color_map *map = reinterpret_cast<tt_color_map *>(find_local_attribute(TYPE_COLOR_MAP, "/d/a"));
    ASSERT_NE(map, nullptr);
    const uint16_t slot = planned_color_map_slot(display(), map);
    ASSERT_NE(slot, COLOR_SLOT_NONE);
    release_reference(&map->header);
    // Folded during the draw walk, the map reads its colours from its run.
    display()->default_color_slot = 1;
    tt_net_rendition *r = rendition_apply_color_map(new_display_rendition(display()), map);
    EXPECT_EQ(r->window->color_map->base_slot, slot);
    free_net_rendition(r);

    // The same attribute marked changed: loaded again into its run.
    g_loads.clear();
    map->header.change_flags |= 0x800;
    picture();
    ASSERT_EQ(g_loads.size(), 2u);
    EXPECT_EQ(g_loads[0].slot, slot);
    EXPECT_EQ(g_loads[1].slot, slot + 1);
    map->header.change_flags &= ~0xC00u;

    // A new colour map in its place: its colours are loaded.
    g_loads.clear();
    TC_Open_Segment("/d/a");
    TC_Set_Color_Map("blue, white");
    TC_Close_Segment();
    picture();
    ASSERT_EQ(g_loads.size(), 2u);
    EXPECT_EQ(g_loads[0].blue, 255.0f);
    EXPECT_EQ(g_loads[0].red, 0.0f);
}

TEST_F(ColorPlanningTest, ALightWindowColourSwapsTheContrastColours)
{
    struct {
        const char *window;
        bool swapped;
    } cases[] = {{"window=R=0.5 G=0.5 B=0.5", true}, {"window=R=0.49 G=0.49 B=0.49", false}, {"window=white", true}};
    for (int mode : {COLOR_MODE_DIRECT, COLOR_MODE_MAPPED}) {
        for (const auto &c : cases) {
            display()->device.color_mode = mode;
            display()->options.force_black_and_white = -1;
            TC_Open_Segment("/d");
            TC_UnSet_Color();
            TC_Set_Color(c.window);
            TC_Close_Segment();
            picture();
            uint32_t light = word_of(255, 255, 255), dark = word_of(0, 0, 0);
            if (mode == COLOR_MODE_MAPPED) {
                light = static_cast<uint32_t>(slot_of(word_of(255, 255, 255)));
                dark = static_cast<uint32_t>(slot_of(word_of(0, 0, 0)));
                EXPECT_NE(light, dark);
            }
            EXPECT_EQ(display()->black_and_white[0], c.swapped ? dark : light) << c.window << " mode " << mode;
            EXPECT_EQ(display()->black_and_white[1], c.swapped ? light : dark) << c.window << " mode " << mode;
        }
    }
}

/* ---- the slot layout, on a plan set up by hand ---- */

class ColorSlotTest : public ColorPlanningTest {
protected:
    void SetUp() override
    {
        colors_ = COUNT;
        ColorPlanningTest::SetUp();
        ASSERT_NE(display_color_plan(display()), nullptr);
        ASSERT_EQ(plan()->map_start, FIRST);
        ASSERT_EQ(plan()->boundary, FIRST);
        ASSERT_EQ(plan()->regular_size, COUNT);
    }
    tt_regular_color_entry *regular(int r, int g, int b, int32_t slot)
    {
        const float rgb[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
        tt_regular_color_entry *e = find_regular_color_entry(plan(), rgb);
        e->slot = static_cast<uint16_t>(slot);
        plan()->words[slot] = e->word;
        return e;
    }
    /* A colour map of `count` entries, planned at `slot`. */
    tt_color_map_entry *map(const char *colors, const char *path, int32_t slot)
    {
        TC_Open_Segment(path);
        TC_Set_Color_Map(colors);
        TC_Close_Segment();
        auto *a = reinterpret_cast<tt_color_map *>(find_local_attribute(TYPE_COLOR_MAP, path));
        tt_color_map_entry *e = find_color_map_entry(plan(), a, 0);
        release_reference(&a->header);
        e->slot = static_cast<uint16_t>(slot);
        for (int32_t i = 0; i < e->count; ++i)
            plan()->words[slot + i] = 0xFF000001u;
        return e;
    }
    void expect_boundary_with_the_area() { EXPECT_EQ(plan()->map_start + plan()->map_size, plan()->boundary); }
};

TEST_F(ColorSlotTest, AColourMapRunTakesFreeSlotsAroundTheBoundary)
{
    EXPECT_EQ(reserve_color_run(plan(), 3), FIRST);
    EXPECT_EQ(plan()->boundary, FIRST + 3);
    EXPECT_EQ(plan()->map_size, 3);
    EXPECT_EQ(plan()->regular_size, COUNT - 3);
    // Slot 4 (just below the boundary) free and 5, 6 free above: a run of
    // three starts at 4 and the boundary moves up by two.
    plan()->words[2] = plan()->words[3] = 1;
    plan()->words[7] = 1;
    EXPECT_EQ(reserve_color_run(plan(), 3), 4);
    EXPECT_EQ(plan()->boundary, 7);
    expect_boundary_with_the_area();
    plan()->words[4] = plan()->words[5] = plan()->words[6] = 1;
    // Too few free slots: nothing moves.
    EXPECT_EQ(reserve_color_run(plan(), 3), COLOR_SLOT_NONE);
    EXPECT_EQ(plan()->boundary, 7);
}

TEST_F(ColorSlotTest, AFullRegularZoneTakesTheSlotBelowTheBoundaryElseCompacts)
{
    // Area: slot 2 free (a map that went), the map at slot 3; the regular
    // zone 4 .. 9 full.
    tt_color_map_entry *m = map("red", "/m", 3);
    plan()->map_size = 2;
    plan()->boundary = 4;
    plan()->regular_size = 6;
    for (int32_t s = 4; s < 10; ++s)
        regular(s, 0, 0, s);
    display()->change_word = 0;

    // The slot below the boundary is taken by the map: compaction moves the
    // map down to 2, loads it there and forces a full redraw.
    g_loads.clear();
    EXPECT_EQ(take_regular_slot(display()), 3);
    EXPECT_EQ(m->slot, 2);
    ASSERT_EQ(g_loads.size(), 1u);
    EXPECT_EQ(g_loads[0].slot, 2);
    EXPECT_EQ(g_loads[0].red, 255.0f);
    EXPECT_EQ(display()->change_word, DISPLAY_REDRAW_ALL);
    expect_boundary_with_the_area();
    EXPECT_EQ(plan()->regular_size, 7);

    // Now the area holds only the map: nothing can be freed, the colour
    // goes without a slot and the shortage warning is given once.
    plan()->words[3] = 1;
    EXPECT_EQ(take_regular_slot(display()), COLOR_SLOT_NONE);
    EXPECT_EQ(take_regular_slot(display()), COLOR_SLOT_NONE);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "You need 6 regular, 0 'fixed', and 1 'color map' colors,");
    expect_boundary_with_the_area();

    // With the slot below the boundary free it is taken without compaction.
    plan()->words[3] = 0;
    plan()->boundary = 4;
    plan()->map_size = 2;
    g_loads.clear();
    EXPECT_EQ(take_regular_slot(display()), 3);
    EXPECT_TRUE(g_loads.empty());
}

TEST_F(ColorSlotTest, MovedRegularColoursAreLoadedAtTheirNewSlots)
{
    tt_regular_color_entry *high = regular(10, 20, 30, 9);
    tt_regular_color_entry *low = regular(40, 50, 60, 5);
    plan()->words[3] = 0xFF000001u;  // a stray word in the zone is cleared
    g_loads.clear();
    EXPECT_TRUE(compact_regular_colors(display()));
    EXPECT_EQ(high->slot, 9);
    EXPECT_EQ(low->slot, 8);
    EXPECT_EQ(plan()->words[8], low->word);
    for (int32_t s = FIRST; s < 8; ++s)
        EXPECT_EQ(plan()->words[s], 0u) << s;
    ASSERT_EQ(g_loads.size(), 1u);
    EXPECT_EQ(g_loads[0].slot, 8);
    EXPECT_EQ(g_loads[0].red, 40.0f);
    EXPECT_FLOAT_EQ(display()->color_table[3 * 8 + 1], 50.0f / 255.0f);
    EXPECT_EQ(display()->change_word, DISPLAY_REDRAW_ALL);
}

TEST_F(ColorSlotTest, AColourMapWithoutARunCompactsTheAreaThenTheRegularColours)
{
    // The regular colours hold 9 and 5; the zone's slots directly above the
    // boundary (2, 3, 4) are free, the run of four needs the compaction
    // of the regular colours.
    regular(1, 1, 1, 9);
    regular(2, 2, 2, 5);
    TC_Open_Segment("/m");
    TC_Set_Color_Map("red, green, blue, white");
    TC_Close_Segment();
    auto *a = reinterpret_cast<tt_color_map *>(find_local_attribute(TYPE_COLOR_MAP, "/m"));
    tt_color_map_entry *e = find_color_map_entry(plan(), a, 0);
    release_reference(&a->header);
    g_loads.clear();
    assign_color_indices(display());
    ASSERT_EQ(e->slot, FIRST);
    EXPECT_EQ(plan()->words[FIRST + 3], word_of(255, 255, 255));
    EXPECT_EQ(plan()->words[8], word_of(2, 2, 2));
    expect_boundary_with_the_area();
    EXPECT_EQ(plan()->map_size, 4);
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(ColorSlotTest, PaletteEntriesGoThroughTheRampTable)
{
    free_color_plan(display());
    display()->device.intensity_levels = 4;
    for (int i = 0; i < 256; ++i)
        display()->device.intensity_table[i] = static_cast<uint8_t>(200 - i);
    tt_color_plan *p = display_color_plan(display());
    ASSERT_EQ(p->channel_levels, 4);
    const float rgb[3] = {1.0f, 0.5f, 0.0f};
    tt_regular_color_entry *e = find_regular_color_entry(p, rgb);
    // 4 levels: 1.0 -> 3, 0.5 -> 1, 0.0 -> 0.
    EXPECT_EQ(e->word, word_of(3, 1, 0));
    p->words[6] = e->word;
    g_loads.clear();
    load_palette_entry(display(), 6);
    ASSERT_EQ(g_loads.size(), 1u);
    // Device levels 4: the ramp is read at byte x 3 / 3.
    EXPECT_EQ(g_loads[0].red, 197.0f);
    EXPECT_EQ(g_loads[0].green, 199.0f);
    EXPECT_EQ(g_loads[0].blue, 200.0f);
    EXPECT_FLOAT_EQ(display()->color_table[3 * 6 + 0], 1.0f);
    EXPECT_FLOAT_EQ(display()->color_table[3 * 6 + 1], 1.0f / 3.0f);
}

} // namespace
