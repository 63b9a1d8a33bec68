// The passes of hidden surfaces, transparency deferral, depth peeling and
// default geometry; the actions that set items aside; the default geometry
// groups; the window background flush and the depth-peeling replay.
//
// The passes re-enter the segment walk through the draw_segment_tree slot
// of the table in use; here that slot holds a small test walk that hands a
// segment to the first pass requested and not in force (as the real walk
// does) and records what the innermost level sees.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "attributes/attribute_words.h"
#include "database/change_words.h"
#include "draw_context_fixture.h"
#include "update/draw_flags.h"
#include "draw/hidden_lines.h"
#include "draw/hidden_surface_passes.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/shell.h"
#include "update/cache_release.h"
#include "update/deferred_items.h"
#include "update/depth_sort_capture.h"
#include "update/quick_moves.h"
#include "update/transparency_ordering.h"
#include "update/window_drawing.h"

namespace {

/* What the test walk does at one level, and what it saw. */
struct walk_level {
    std::vector<std::string> tables;   // the table chain, in use first
    // Copies of the rendition's two pass words: words[0] holds the passes in force, words[1] those
    // requested. A bit set in the second and clear in the first is what makes the walk enter a
    // pass.
    uint32_t in_force = 0, requested = 0;
    int32_t stage = 0;
    int32_t projection = 0;
    uint32_t transform_flags = 0;
    uint16_t anti_alias = 0;
    int32_t algorithm = 0;
    tt_driver_actions *table = nullptr;   // the table in use (gone once its pass popped it)
    tt_driver_actions slots{};            // a copy of it
    bool draws_no_geometry = false;      // draw_segment of the table in use is the no-op
};

// One log serves a whole test. The index into levels is the nesting depth of the walk, so a test
// that runs several passes clears levels between them to start again at 0.
struct walk_log {
    std::vector<walk_level> levels;
    // Runs at a level where no pass is left to hand the segment to.
    std::function<void(tt_net_rendition *, tt_segment *)> innermost;
    // Runs before a level dispatches (depth = levels seen so far).
    std::function<void(tt_net_rendition *, size_t)> before_dispatch;
    // Set to false, this ends the walk after one recorded level and goes straight to innermost, so
    // a test can look at a single pass without the others nesting inside it.
    bool dispatch = true;
};
// The draw_segment_tree slot is a plain function pointer and can carry no state, so the walk finds
// the fixture's log through this global. SetUp points it at walk_ and TearDown clears it.
walk_log *g_walk = nullptr;

// Follows the parent links from the table in use down to the display's own table. The names are
// copied into strings, so a recorded chain can still be compared after its tables have been
// popped.
std::vector<std::string> chain_of(const tt_display *d)
{
    std::vector<std::string> names;
    for (const tt_driver_actions *t = d->actions; t; t = t->parent)
        names.push_back(t->name);
    return names;
}

// The four bits that ask for default geometry. One of them newly requested is enough to send the
// walk into default_geometry_pass, and a hidden-surface capture is expected to run with the four
// in force together.
constexpr uint32_t GROUPS = RENDITION_DC_FACE_CALLBACKS | RENDITION_DC_LINE_CALLBACKS |
                            RENDITION_DC_MARKER_CALLBACKS | RENDITION_3D_CALLBACKS;

// Each pass calls this function again through the table in use, so passes nest by recursion. With
// face callbacks, anti-aliased lines and transparency requested and nothing in force, level 0
// enters the geometry pass, level 1 the transparency deferral, level 2 the depth peeling, and
// level 3 finds nothing left and runs innermost.
void test_walk(tt_net_rendition *r, tt_segment *segment)
{
    tt_display *d = r->display;
    walk_level level;
    level.tables = chain_of(d);
    level.in_force = r->flags->words[0];
    level.requested = r->flags->words[1];
    level.stage = d->hidden_line_state;
    level.projection = r->transform->projection_mode;
    level.transform_flags = r->transform->flags;
    level.anti_alias = r->options->anti_alias;
    level.algorithm = r->options->hsr_algorithm;
    level.table = d->actions;
    // The slots are copied by value because the table itself is gone once the pass that pushed it
    // returns. Tests compare slots through this copy and use the table pointer for no more than a
    // null check.
    level.slots = *d->actions;
    level.draws_no_geometry = action_is_no_op(d->actions->draw_segment);
    // Taken before the push, so it is the index of the level being recorded: 0 for the outermost
    // call. The level is stored before before_dispatch runs, so slots that callback changes do not
    // show in this level's copy.
    const size_t depth = g_walk->levels.size();
    g_walk->levels.push_back(level);
    if (g_walk->before_dispatch)
        g_walk->before_dispatch(r, depth);
    // Requested but not yet in force. A pass has to put its bit in force or drop it from the
    // requests before it walks again, otherwise the same bit would be found here at the next level
    // and the recursion would not end.
    const uint32_t fresh = r->flags->words[1] & ~r->flags->words[0];
    // While the faces of a hidden-line drawing are walked no further pass is entered. Such a level
    // falls through to innermost, which therefore has to check the stage itself if it cares.
    if (g_walk->dispatch && d->hidden_line_state != DRAWING_STAGE_HIDDEN_FACES) {
        // The order of these tests fixes the nesting: default geometry outermost, then
        // transparency deferral, depth peeling, and hidden surfaces innermost.
        if (fresh & GROUPS)
            return default_geometry_pass(r, segment);
        if (fresh & RENDITION_ANTI_ALIASED_LINES)
            return transparency_deferral_pass(r, segment);
        if (fresh & RENDITION_TRANSPARENT)
            return depth_peeling_pass(r, segment);
        if (fresh & RENDITION_HIDDEN_SURFACES)
            return hidden_surface_pass(r, segment, -1);
    }
    if (g_walk->innermost)
        g_walk->innermost(r, segment);
}

/* Records the name of the table in use when a slot is reached. */
std::vector<std::string> *g_drawn = nullptr;
// The name is read when the slot is reached, not when the table was pushed. It therefore shows
// which table a deferring action had made current before it handed the item on.
void record_tristrip(tt_net_rendition *r, tt_tristrip *)
{
    g_drawn->push_back(std::string("strip in ") + r->display->actions->name);
}
void record_polyline(tt_net_rendition *r, tt_object_header *)
{
    g_drawn->push_back(std::string("polyline in ") + r->display->actions->name);
}
void record_dc_polygon(tt_net_rendition *r, int32_t, const tt_dc_point *)
{
    g_drawn->push_back(std::string("dc polygon in ") + r->display->actions->name);
}
// Writes the same text as record_dc_polygon, so an expectation does not depend on which of the two
// slots a polygon arrives through.
void record_dc_colorized_polygon(tt_net_rendition *r, int32_t, const tt_dc_point *, uint32_t)
{
    g_drawn->push_back(std::string("dc polygon in ") + r->display->actions->name);
}
void record_dc_polyline(tt_net_rendition *r, int32_t, const tt_dc_point *)
{
    g_drawn->push_back(std::string("dc polyline in ") + r->display->actions->name);
}
// Writes the left and right edges and the options' further_word, as in "window 3 77 0", which is
// enough to tell whose rendition the window was drawn with.
void record_window(tt_net_rendition *r, const tt_pixel_rectangle *area)
{
    g_drawn->push_back("window " + std::to_string(area->left) + " " + std::to_string(area->right) + " " +
                       std::to_string(r->options->further_word));
}

// Puts recording functions into the display's own table, the root of the chain that shows up as
// "driver". Tables pushed during a test sit above it, so an item handed all the way down ends in
// drawn_, in drawing order.
class HiddenSurfacePassTest : public DrawContextTest {
protected:
    // The base set-up has to run first, since the steps below use display_. The slots are filled
    // before a test pushes any table, so that tables derived later start from the recording
    // functions.
    void SetUp() override
    {
        DrawContextTest::SetUp();
        TC_Open_Segment("/scene/part");
        TC_Close_Segment();
        part_ = segment("/scene/part");
        display_->own_actions.draw_segment_tree = &test_walk;
        display_->own_actions.draw_3d_tristrip = &record_tristrip;
        display_->own_actions.draw_3d_polyline = &record_polyline;
        display_->own_actions.draw_dc_polygon = &record_dc_polygon;
        display_->own_actions.draw_dc_colorized_polygon = &record_dc_colorized_polygon;
        display_->own_actions.draw_dc_polyline = &record_dc_polyline;
        display_->own_actions.draw_window = &record_window;
        display_->device.capabilities[0] = -1;
        g_walk = &walk_;
        g_drawn = &drawn_;
    }
    // Frees what the passes may have left on the segment and on the display, and clears each freed
    // pointer so that the base tear-down, which runs last, does not meet it again. g_walk and
    // g_drawn are cleared because they point into this fixture object.
    void TearDown() override
    {
        auto *cache = static_cast<tt_driver_cache *>(part_->driver_cache);
        // The segment has no driver cache unless something stored one, and a cache need not hold
        // hidden-surface lists, so both are tested first. The cache keeps the lists as an untyped
        // pointer, hence the cast.
        if (cache && cache->hidden_surface_lists) {
            free_hidden_surface_lists(static_cast<tt_hidden_line_state *>(cache->hidden_surface_lists));
            cache->hidden_surface_lists = nullptr;
        }
        free_hidden_surface_lists(display_->hidden_lines);
        display_->hidden_lines = nullptr;
        free_captured_items(display_);
        free_window_drawing_lists(display_);
        // These two checks run after each test in the fixture: every table pushed must have been
        // popped, and no action may have left the table chain lifted.
        EXPECT_EQ(display_->actions, &display_->own_actions);
        EXPECT_EQ(display_->lifted_actions, nullptr);
        g_walk = nullptr;
        g_drawn = nullptr;
        DrawContextTest::TearDown();
    }

    /* Sets the context's pass words. */
    void passes(uint32_t in_force, uint32_t requested)
    {
        // Both words are replaced outright, so bits from an earlier call do not linger. Tests that
        // loop over cases rely on this.
        take(modify_flags_rendition(context_));
        context_->flags->words[0] = in_force;
        context_->flags->words[1] = requested;
    }
    void anti_alias(uint16_t bits)
    {
        // Replaces the whole field: passing 0 turns every kind of anti-aliasing off, not just the
        // kind set last.
        take(modify_options_rendition(context_));
        context_->options->anti_alias = bits;
    }
    void face_opacity(float opacity)
    {
        // Only the front material is changed. In the strip set cases an opacity of 0.5 counts as
        // transparent and 1.0 as opaque.
        take(modify_face_rendition(context_));
        context_->face->front->material.opacity = opacity;
    }
    // The zeroed memory gives a set with no flags and no data. The caller holds the one reference
    // and has to release the set; a deferring action that keeps it raises the count to 2.
    static tt_tristrip *new_strips()
    {
        auto *strips = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
        strips->reference_count = 1;
        return strips;
    }

    tt_segment *part_ = nullptr;
    walk_log walk_;
    std::vector<std::string> drawn_;
};

// ---- nesting ----

TEST_F(HiddenSurfacePassTest, PassesNestedThreeDeepLeaveTheTableInUseAsTheyFoundIt)
{
    // Without this bit the passes would only mark themselves in force and push no tables, so there
    // would be no nesting to look at.
    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS);
    // A depth buffer together with the peeling algorithm set below makes the pass choose the
    // "depth peeling deferral" table. With 0 bits it would choose "transparency" instead.
    display_->device.z_depth_bits = 24;
    anti_alias(ANTI_ALIAS_LINES);
    take(modify_effects_rendition(context_));
    context_->effects->transparency_style = 1;
    context_->effects->transparency_hsr_algorithm = TRANSPARENCY_DEPTH_PEELING;
    context_->effects->depth_peeling_layers = 6;
    passes(0, RENDITION_DC_FACE_CALLBACKS | RENDITION_ANTI_ALIASED_LINES | RENDITION_TRANSPARENT);

    // Below the depth-peeling table, its parent draws strip sets.
    walk_.before_dispatch = [](tt_net_rendition *r, size_t depth) {
        // Depth 2 is the level about to enter depth peeling, so the table in use here becomes the
        // parent of the peeling table. The face group has put the standard strip action back by
        // then, so the recording one must be installed again to see where the strip set ends up.
        if (depth == 2)
            r->display->actions->draw_3d_tristrip = &record_tristrip;
    };
    tt_tristrip *opaque = new_strips();
    walk_.innermost = [&](tt_net_rendition *r, tt_segment *) {
        tt_display *d = r->display;
        // Further tables above "depth peeling deferral".
        push_derived_actions(d, "lighting");
        // With two tables on top, the peeling table is no longer the one in use. The inherited
        // deferring action has to hand the strip set to the table below the peeling one, not
        // merely to the table below the topmost.
        push_derived_actions(d, "prioritized ordering");
        d->actions->draw_3d_tristrip(r, opaque);
        pop_derived_actions(d);
        pop_derived_actions(d);
    };
    tt_driver_actions *before = display_->actions;
    test_walk(context_, part_);

    // Three passes give three levels that dispatch and a fourth where nothing is left to enter.
    ASSERT_EQ(walk_.levels.size(), 4u);
    EXPECT_EQ(walk_.levels[3].tables, (std::vector<std::string>{"depth peeling deferral", "transparent 3d deferral",
                                                                  "vanilla", "driver"}));
    EXPECT_EQ(walk_.levels[3].in_force,
              RENDITION_DC_FACE_CALLBACKS | RENDITION_ANTI_ALIASED_LINES | RENDITION_TRANSPARENT);
    EXPECT_EQ(display_->actions, before);
    // The layer count set in the effects reaches the display and is still there after the pass has
    // returned.
    EXPECT_EQ(display_->depth_peeling_layers, 6);
    EXPECT_EQ(drawn_, (std::vector<std::string>{"strip in transparent 3d deferral"}));
    EXPECT_EQ(display_->depth_peeling_items, nullptr);
    // An opaque set is drawn at once, so no list item holds a reference and the test's own is the
    // only one left to release.
    EXPECT_EQ(opaque->reference_count, 1);
    free_tristrip_set(opaque);
}

TEST_F(HiddenSurfacePassTest, WithoutContentOrRegionChangesThePassesOnlyMarkThemselvesInForce)
{
    struct row {
        const char *name;
        uint32_t bit;
        // A plain function pointer with two arguments. hidden_surface_pass takes a third, so its
        // row wraps it in a lambda without captures, which converts to this type.
        void (*pass)(tt_net_rendition *, tt_segment *);
    };
    const row rows[] = {
        {"hidden", RENDITION_HIDDEN_SURFACES,
         [](tt_net_rendition *r, tt_segment *s) { hidden_surface_pass(r, s, -1); }},
        {"transparency deferral", RENDITION_ANTI_ALIASED_LINES, &transparency_deferral_pass},
        {"depth peeling", RENDITION_TRANSPARENT, &depth_peeling_pass},
    };
    // Everything that would otherwise push a table of its own.
    anti_alias(ANTI_ALIAS_LINES);
    // Each pass is given settings that would make it push a table if contents had changed. The
    // bare "driver" chain expected below is therefore due to the change word and not to a missing
    // setting.
    take(modify_options_rendition(context_));
    context_->options->hsr_algorithm = HSR_PAINTERS;
    take(modify_effects_rendition(context_));
    context_->effects->transparency_style = 1;
    context_->effects->transparency_hsr_algorithm = TRANSPARENCY_DEPTH_PEELING;
    display_->device.z_depth_bits = 24;
    // Every other change bit is set.
    display_->change_word = static_cast<int32_t>(~(CHANGED_CONTENTS | CHANGED_NO_REGION));
    walk_.dispatch = false;
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        walk_.levels.clear();
        passes(0, c.bit);
        // The rendition handed in and its word are remembered here, because the pass has to mark
        // itself in force on a rendition of its own and leave the caller's alone.
        tt_net_rendition *given = context_;
        const uint32_t given_in_force = given->flags->words[0];
        c.pass(context_, part_);
        ASSERT_EQ(walk_.levels.size(), 1u);
        EXPECT_EQ(walk_.levels[0].in_force, c.bit);
        EXPECT_EQ(walk_.levels[0].requested, c.bit);
        EXPECT_EQ(walk_.levels[0].tables, (std::vector<std::string>{"driver"}));
        EXPECT_EQ(given->flags->words[0], given_in_force);  // the rendition handed in is not written
        EXPECT_EQ(display_->change_word, static_cast<int32_t>(~(CHANGED_CONTENTS | CHANGED_NO_REGION)));
    }
    // No capture was begun: neither the hidden-line state nor the capture list came into being on
    // the display.
    EXPECT_EQ(display_->hidden_lines, nullptr);
    EXPECT_EQ(display_->capture_list, nullptr);
}

// ---- the deferring actions ----

TEST_F(HiddenSurfacePassTest, AnOpaqueStripSetIsDrawnBelowTheDepthPeelingTableAndATransparentOneWaits)
{
    struct row {
        const char *name;
        float opacity;
        uint16_t flags;
        bool waits;
    };
    // A strip set waits only if it is transparent and not already being drawn from a list. Without
    // the STRIP_DRAWN_DEFERRED exception, a replay that reached this action would put the set back
    // on the list instead of drawing it.
    const row rows[] = {
        {"opaque", 1.0f, 0, false},
        {"transparent", 0.5f, 0, true},
        {"transparent, replayed from a list", 0.5f, STRIP_DRAWN_DEFERRED, false},
        {"opaque with its own vertex data", 1.0f, STRIP_OWNS_VERTEX_DATA, false},
    };
    // The table that opaque sets should reach. Its variant slot is filled as well, because a set
    // with vertex data of its own is expected to arrive there rather than in draw_3d_tristrip.
    tt_driver_actions *below = push_derived_actions(display_, "below");
    below->draw_3d_tristrip_variant = [](tt_net_rendition *r, tt_tristrip *, const int32_t *) {
        g_drawn->push_back(std::string("variant in ") + r->display->actions->name);
    };
    tt_driver_actions *peel = push_derived_actions(display_, DEPTH_PEELING_TABLE_NAME);
    peel->draw_3d_tristrip = &peel_defer_tristrip;
    // These two tables leave the peeling table third from the top. The action has to step down to
    // "below" for the drawing and then put the whole chain back, which the comparison with the
    // saved names checks.
    push_derived_actions(display_, "lighting");
    push_derived_actions(display_, "text bounding");
    const std::vector<std::string> before = chain_of(display_);
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        drawn_.clear();
        face_opacity(c.opacity);
        tt_tristrip *strips = new_strips();
        strips->strip_flags = c.flags;
        display_->actions->draw_3d_tristrip(context_, strips);
        EXPECT_EQ(chain_of(display_), before);
        EXPECT_EQ(display_->lifted_actions, nullptr);
        if (c.waits) {
            EXPECT_TRUE(drawn_.empty());
            ASSERT_NE(display_->depth_peeling_items, nullptr);
            EXPECT_EQ(display_->depth_peeling_items->object, strips);
            EXPECT_EQ(display_->depth_peeling_items->kind, DEFERRED_DRAW_TRISTRIP_SET);
            EXPECT_EQ(display_->depth_peeling_items->rendition, context_);
            // One reference is the test's and one the list item's, so the set outlives the release
            // at the end of this round.
            EXPECT_EQ(strips->reference_count, 2);
        } else {
            const char *expected = (c.flags & STRIP_OWNS_VERTEX_DATA) ? "variant in below" : "strip in below";
            EXPECT_EQ(drawn_, (std::vector<std::string>{expected}));
            EXPECT_EQ(strips->reference_count, 1);
        }
        // The flags were put on a zeroed set that has no vertex data, so they are cleared before
        // free_tristrip_set can act on them. The set is freed here only if the count falls from 1
        // to 0; for the waiting one it falls from 2 to 1 and the list item keeps it.
        strips->strip_flags = 0;
        if (--strips->reference_count == 0)
            free_tristrip_set(strips);
    }
    // One pop for each of the four tables pushed above; TearDown fails if the display's own table
    // is not back in use.
    for (int k = 0; k < 4; ++k)
        pop_derived_actions(display_);
}

TEST_F(HiddenSurfacePassTest, InTheLineDeferralTableOpaqueLinesWaitWhileLinesAreAntiAliased)
{
    TC_Open_Segment("/scene/part");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    // The polyline just inserted heads the segment's geometry list, which was empty until then.
    tt_object_header *line = part_->geometry;
    ASSERT_NE(line, nullptr);

    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS);
    struct row {
        const char *name;
        uint16_t anti_alias;
        float opacity;
        bool waits;
    };
    // With anti-aliased lines both rows wait: at 1.0 the line is deferred for its anti-aliasing
    // alone. The opaque line without anti-aliasing is tried after the loop.
    const row rows[] = {
        {"opaque, anti-aliased", ANTI_ALIAS_LINES, 1.0f, true},
        {"transparent, anti-aliased", ANTI_ALIAS_LINES, 0.25f, true},
    };
    // A reference to the display's own list, which lasts from one row to the next. Each row has to
    // empty it for the count of 1 to hold in the following row.
    tt_bank_list &deferred = display_->windows.banks[0].lists[BANK_DEFERRED_ITEMS];
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        drawn_.clear();
        anti_alias(c.anti_alias);
        take(modify_line_rendition(context_));
        context_->line->material->material.opacity = c.opacity;
        passes(0, RENDITION_ANTI_ALIASED_LINES);
        walk_.levels.clear();
        // The line goes through whichever table is in use at the inner level, so the deferring
        // action is reached the way a real walk would reach it.
        walk_.innermost = [&](tt_net_rendition *r, tt_segment *) { r->display->actions->draw_3d_polyline(r, line); };
        test_walk(context_, part_);
        ASSERT_EQ(walk_.levels.size(), 2u);
        EXPECT_EQ(walk_.levels[1].tables.front(), "transparent 3d deferral");
        ASSERT_NE(walk_.levels[1].table, nullptr);
        EXPECT_TRUE(drawn_.empty());
        ASSERT_EQ(deferred.count, 1);
        auto *item = reinterpret_cast<tt_deferred_draw_item *>(deferred.head);
        EXPECT_EQ(item->object, line);
        EXPECT_EQ(item->kind, static_cast<int32_t>(line->type));
        // The item is taken off the list before it is freed, so the list does not keep a link to
        // released memory.
        free_deferred_items(reinterpret_cast<tt_deferred_draw_item *>(bank_list_take(&deferred)));
    }

    // The same action with an opaque line and no anti-aliasing hands the
    // line to the table below.
    anti_alias(0);
    take(modify_line_rendition(context_));
    context_->line->material->material.opacity = 1.0f;
    drawn_.clear();
    // Here the table is pushed by hand, without the pass, to try the action alone. The line is
    // recorded as "polyline in driver" because the table below is the one in use while it is
    // drawn.
    push_derived_actions(display_, "transparent 3d deferral")->draw_3d_polyline = &defer_transparent_polyline;
    display_->actions->draw_3d_polyline(context_, line);
    pop_derived_actions(display_);
    EXPECT_EQ(drawn_, (std::vector<std::string>{"polyline in driver"}));
    EXPECT_EQ(deferred.count, 0);
}

TEST_F(HiddenSurfacePassTest, TransparentPolygonsWaitOnTheDepthPeelingListAndAreReplayedWithTheMark)
{
    TC_Open_Segment("/scene/part");
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Insert_Polygon(3, points);
    TC_Close_Segment();
    auto *polygon = reinterpret_cast<tt_polygon *>(part_->geometry);
    ASSERT_NE(polygon, nullptr);
    // The replay draws a waiting polygon through the draw_segment slot and not through
    // draw_3d_polygon, so this is where it is caught. The text includes further_word, which the
    // replay sets to -1.
    display_->own_actions.draw_segment = [](tt_net_rendition *r, tt_object_header *) {
        g_drawn->push_back("segment item, mark " + std::to_string(r->options->further_word));
    };
    tt_driver_actions *peel = push_derived_actions(display_, DEPTH_PEELING_TABLE_NAME);
    peel->draw_3d_polygon = &peel_defer_polygon;
    face_opacity(0.5f);
    peel->draw_3d_polygon(context_, polygon);
    pop_derived_actions(display_);
    ASSERT_NE(display_->depth_peeling_items, nullptr);
    EXPECT_EQ(display_->depth_peeling_items->kind, static_cast<int32_t>(TYPE_POLYGON));
    EXPECT_TRUE(drawn_.empty());

    // Replayed after the peeling table is popped, through the display's own table. The list is
    // emptied by the replay, which is why the second call below has nothing to draw.
    default_draw_peeled_transparency(context_);
    EXPECT_EQ(drawn_, (std::vector<std::string>{"segment item, mark -1"}));
    EXPECT_EQ(display_->depth_peeling_items, nullptr);
    EXPECT_EQ(context_->options->further_word, 0);  // drawn with a clone
    drawn_.clear();
    default_draw_peeled_transparency(context_);  // an empty list draws nothing
    EXPECT_TRUE(drawn_.empty());
}

// ---- the hidden-surface pass ----

TEST_F(HiddenSurfacePassTest, HiddenSurfacesCaptureThroughTheHiddenTableAndTheFinishDrawsSorted)
{
    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS);
    take(modify_options_rendition(context_));
    context_->options->hsr_algorithm = HSR_PAINTERS;
    take(modify_transform_rendition(context_));
    // A plain affine projection is set so that the change to PROJECTION_MODE_AFFINE_DEPTH during
    // the capture can be seen.
    context_->transform->projection_mode = PROJECTION_MODE_AFFINE;
    anti_alias(ANTI_ALIAS_SCREEN | ANTI_ALIAS_TEXT | ANTI_ALIAS_LINES);  // no depth buffer to blend them with
    passes(0, RENDITION_HIDDEN_SURFACES | RENDITION_ANTI_ALIASED_LINES);
    walk_.dispatch = false;
    // The near triangle (z 1) is handed over before the far one (z 9). Drawing in order of arrival
    // would give 1 then 5, so the expected 5 then 1 shows that the captured items were sorted.
    walk_.innermost = [](tt_net_rendition *r, tt_segment *) {
        const tt_dc_point near_one[3] = {{1, 0, 1}, {2, 0, 1}, {1, 1, 1}};
        const tt_dc_point far_one[3] = {{5, 0, 9}, {6, 0, 9}, {5, 1, 9}};
        r->display->actions->draw_dc_polygon(r, 3, near_one);
        r->display->actions->draw_dc_polygon(r, 3, far_one);
    };
    // Replaces the fixture's recorder with one that tells the triangles apart by the x of their
    // first point: 1 for the near one and 5 for the far one. It sits in the display's own table,
    // below the "hidden" table that captures.
    display_->own_actions.draw_dc_polygon = [](tt_net_rendition *r, int32_t, const tt_dc_point *p) {
        g_drawn->push_back("polygon at " + std::to_string(static_cast<int>(p[0].x)) + " in " +
                           r->display->actions->name);
    };
    hidden_surface_pass(context_, part_, -1);

    ASSERT_EQ(walk_.levels.size(), 1u);
    const walk_level &capture = walk_.levels[0];
    EXPECT_EQ(capture.tables, (std::vector<std::string>{"hidden", "driver"}));
    // The capture puts the four geometry groups in force itself, though the test did not request
    // them, and leaves out the anti-aliased lines that it did request.
    EXPECT_EQ(capture.in_force, GROUPS | RENDITION_HIDDEN_SURFACES);
    EXPECT_EQ(capture.requested, GROUPS | RENDITION_HIDDEN_SURFACES);
    EXPECT_EQ(capture.projection, PROJECTION_MODE_AFFINE_DEPTH);
    EXPECT_EQ(capture.transform_flags & TRANSFORM_TEXT_SELECTION, 0u);
    EXPECT_EQ(capture.stage, DRAWING_STAGE_NORMAL);
    EXPECT_EQ(capture.anti_alias, ANTI_ALIAS_SCREEN);
    // The pass cut the anti-aliasing down to the screen bit on a rendition of its own; the three
    // bits set on the context are untouched.
    EXPECT_EQ(context_->options->anti_alias, ANTI_ALIAS_SCREEN | ANTI_ALIAS_TEXT | ANTI_ALIAS_LINES);
    // The farther polygon first, through the display's own table.
    EXPECT_EQ(drawn_, (std::vector<std::string>{"polygon at 5 in driver", "polygon at 1 in driver"}));
    EXPECT_EQ(display_->capture_list, nullptr);
    EXPECT_EQ(display_->change_word, static_cast<int32_t>(CHANGED_CONTENTS));
}

TEST_F(HiddenSurfacePassTest, AFlatViewRequestCancelsHiddenSurfacesAndDepthBuffers)
{
    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS);
    passes(0, RENDITION_FLAT_VIEW | RENDITION_HIDDEN_SURFACES | RENDITION_HARDWARE_Z_BUFFER |
                  RENDITION_SOFTWARE_Z_BUFFER | RENDITION_TRANSPARENT);
    walk_.dispatch = false;
    hidden_surface_pass(context_, part_, -1);
    ASSERT_EQ(walk_.levels.size(), 1u);
    // Five bits were requested and the hidden-surface and the two depth-buffer bits are taken out,
    // leaving the flat view and transparency. Nothing is marked in force and no table is pushed.
    EXPECT_EQ(walk_.levels[0].requested, RENDITION_FLAT_VIEW | RENDITION_TRANSPARENT);
    EXPECT_EQ(walk_.levels[0].in_force, 0u);
    EXPECT_EQ(walk_.levels[0].tables, (std::vector<std::string>{"driver"}));
}

TEST_F(HiddenSurfacePassTest, AHiddenLineResultIsKeptForTheSameWindowAndCapturedAgainForAnother)
{
    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS);
    take(modify_options_rendition(context_));
    context_->options->hsr_algorithm = HSR_HIDDEN_LINE;
    take(modify_transform_rendition(context_));
    // The extents the kept result is matched against: x from 0 to 299 and y from 0 to 99. The line
    // captured below, from (10, 10) to (200, 50), lies inside them.
    context_->transform->pixel_rectangle[0] = 0;
    context_->transform->pixel_rectangle[1] = 299;
    context_->transform->pixel_rectangle[2] = 0;
    context_->transform->pixel_rectangle[3] = 99;
    passes(0, RENDITION_HIDDEN_SURFACES);
    walk_.dispatch = false;
    int captures = 0;
    // This runs at every level, including the faces walk and the replay from a kept result. Only a
    // level whose polyline slot is the capturing action counts, so captures is the number of times
    // the segment was really captured.
    walk_.innermost = [&](tt_net_rendition *r, tt_segment *) {
        tt_display *d = r->display;
        if (d->hidden_line_state == DRAWING_STAGE_HIDDEN_FACES || d->actions->draw_dc_polyline != &hlr_capture_dc_polyline)
            return;
        ++captures;
        const tt_dc_point line[2] = {{10, 10, 5}, {200, 50, 5}};
        d->actions->draw_dc_polyline(r, 2, line);
    };
    // Looks the result up afresh on each call, since the pass may replace it or not have made one
    // yet. It answers null if the segment has no driver cache.
    auto cache_state = [&]() {
        auto *cache = static_cast<tt_driver_cache *>(part_->driver_cache);
        return cache ? static_cast<tt_hidden_line_state *>(cache->hidden_surface_lists) : nullptr;
    };

    hidden_surface_pass(context_, part_, -1);
    // The faces walk first (no depth buffer: sorted), then the capture.
    ASSERT_EQ(walk_.levels.size(), 2u);
    EXPECT_EQ(walk_.levels[0].stage, DRAWING_STAGE_HIDDEN_FACES);
    EXPECT_EQ(walk_.levels[0].algorithm, static_cast<int32_t>(HSR_HIDDEN_LINE | HSR_PAINTERS));
    EXPECT_EQ(walk_.levels[1].tables, (std::vector<std::string>{"hidden", "driver"}));
    EXPECT_EQ(walk_.levels[1].transform_flags & TRANSFORM_TEXT_SELECTION, TRANSFORM_TEXT_SELECTION);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(drawn_, (std::vector<std::string>{"dc polyline in driver"}));
    tt_hidden_line_state *kept = cache_state();
    ASSERT_NE(kept, nullptr);
    // The finished state now belongs to the segment's cache and the display has let go of it, so
    // the two are never freed as the same object.
    EXPECT_EQ(display_->hidden_lines, nullptr);

    // Same window, nothing in the settings changed: drawn again from the
    // kept result, through a table that draws no geometry.
    walk_.levels.clear();
    drawn_.clear();
    hidden_surface_pass(context_, part_, -1);
    ASSERT_EQ(walk_.levels.size(), 2u);
    EXPECT_EQ(walk_.levels[1].tables, (std::vector<std::string>{"hidden", "driver"}));
    // With draw_segment a no-op the walk cannot reach the geometry, so the single polyline drawn
    // this time can only come from the kept result. The unchanged capture count and state pointer
    // agree with that.
    EXPECT_TRUE(walk_.levels[1].draws_no_geometry);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(cache_state(), kept);
    EXPECT_EQ(drawn_, (std::vector<std::string>{"dc polyline in driver"}));

    // Another pixel size: the kept result goes and the segment is
    // captured again.
    take(modify_transform_rendition(context_));
    // Only the right edge moves, from 299 to 399. That one difference is enough to discard the
    // kept result, and the new state records 399 in window_extents[1].
    context_->transform->pixel_rectangle[1] = 399;
    walk_.levels.clear();
    hidden_surface_pass(context_, part_, -1);
    EXPECT_EQ(captures, 2);
    ASSERT_NE(cache_state(), nullptr);
    EXPECT_EQ(cache_state()->window_extents[1], 399);

    // A change of the rendering settings does the same.
    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS | CHANGED_RENDITION);
    hidden_surface_pass(context_, part_, -1);
    EXPECT_EQ(captures, 3);
}

// ---- depth peeling and transparency ----

TEST_F(HiddenSurfacePassTest, TheDepthPeelingPassChoosesItsWayByDeviceAndSettings)
{
    struct row {
        const char *name;
        uint32_t in_force;
        int32_t quick_move_method;
        int32_t depth_bits;
        int32_t algorithm;           // the options' hidden-surface algorithm
        int32_t style;
        int32_t transparency_algorithm;
        std::vector<std::string> tables;  // at the first level walked
        bool still_requested;
        int32_t style_after;
    };
    // Each row sets every input the loop applies, so nothing carries over from the row before. The
    // two peeling rows differ only in depth bits: 24 gives "depth peeling deferral", 0 gives
    // "transparency". The first three rows push no table and drop the request, and only the XOR
    // one also changes the style.
    const row rows[] = {
        {"XOR quick moves: screen door", RENDITION_QUICK_MOVES, QUICK_MOVES_METHOD_XOR, 24, 0, 1, 0, {"driver"}, false,
         TRANSPARENCY_STYLE_SCREEN_DOOR},
        {"hidden line: nothing", 0, 0, 24, HSR_HIDDEN_LINE, 1, 0, {"driver"}, false, 1},
        {"no transparency style: nothing", 0, 0, 24, 0, TRANSPARENCY_STYLE_NONE, 0, {"driver"}, false,
         TRANSPARENCY_STYLE_NONE},
        {"depth buffer and peeling", 0, 0, 24, 0, 1, TRANSPARENCY_DEPTH_PEELING,
         {"depth peeling deferral", "driver"}, true, 1},
        {"peeling without a depth buffer", 0, 0, 0, 0, 1, TRANSPARENCY_DEPTH_PEELING, {"transparency", "driver"},
         true, 1},
        {"hidden surfaces in force: the capture", RENDITION_HIDDEN_SURFACES, 0, 24, 0, 1, ORDER_PAINTERS,
         {"hidden", "driver"}, true, 1},
    };
    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS);
    walk_.dispatch = false;
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        walk_.levels.clear();
        display_->quick_moves.method = c.quick_move_method;
        display_->device.z_depth_bits = c.depth_bits;
        take(modify_options_rendition(context_));
        context_->options->hsr_algorithm = c.algorithm;
        take(modify_effects_rendition(context_));
        context_->effects->transparency_style = c.style;
        context_->effects->transparency_hsr_algorithm = c.transparency_algorithm;
        // The bits in force are requested as well, so that transparency is the one bit both
        // requested and not in force.
        passes(c.in_force, RENDITION_TRANSPARENT | c.in_force);
        tt_effects_rendition *given_effects = context_->effects;
        // The rendition the walk receives may be released when the pass returns, so the callback
        // takes a reference to keep it for the checks below. free_net_rendition gives that
        // reference back at the end of the round.
        tt_net_rendition *seen = nullptr;
        walk_.innermost = [&](tt_net_rendition *r, tt_segment *) {
            if (!seen) {
                seen = r;
                ++r->reference_count;
            }
        };
        depth_peeling_pass(context_, part_);
        ASSERT_EQ(walk_.levels.size(), 1u);
        EXPECT_EQ(walk_.levels[0].tables, c.tables);
        EXPECT_EQ((walk_.levels[0].requested & RENDITION_TRANSPARENT) != 0, c.still_requested);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->effects->transparency_style, c.style_after);
        if (c.still_requested) {
            EXPECT_EQ(seen->effects->transparency_deferred, RENDITION_YES);
        }
        // The chain's first name tells which way the pass went, so slots are compared only for the
        // table that was really pushed.
        if (c.tables.front() == std::string("depth peeling deferral")) {
            EXPECT_EQ(walk_.levels[0].slots.draw_3d_polygon, &peel_defer_polygon);
            EXPECT_EQ(walk_.levels[0].slots.draw_3d_tristrip, &peel_defer_tristrip);
            EXPECT_EQ(walk_.levels[0].slots.draw_3d_polyedge, &defer_transparent_polyedge);
        }
        if (c.tables.front() == std::string("transparency")) {
            EXPECT_TRUE(action_is_no_op(walk_.levels[0].slots.spare_slot_3));
        }
        EXPECT_EQ(context_->effects, given_effects);  // the rendition handed in is not written
        free_net_rendition(seen);
    }
}

// ---- default geometry ----

TEST_F(HiddenSurfacePassTest, TheDefaultGeometryGroupsPutTheStandardActionsBackByGroup)
{
    const tt_driver_actions &standard = standard_driver_actions();
    // Functions without effect whose addresses differ from the standard ones. A slot that equals
    // the standard action afterwards was put back; one that does not was left alone.
    auto sentinel_strip = [](tt_net_rendition *, tt_tristrip *) {};
    auto sentinel_item = [](tt_net_rendition *, tt_object_header *) {};
    struct row {
        uint32_t groups;
        bool lines, areas, markers;
    };
    // The line group restores the area actions too, while the 3D group restores none of the three
    // kinds. The row with no group at all shows that the shell and segment actions are put back
    // regardless.
    const row rows[] = {
        {0, false, false, false},
        {RENDITION_DC_FACE_CALLBACKS, false, true, false},
        {RENDITION_DC_LINE_CALLBACKS, true, true, false},
        {RENDITION_DC_MARKER_CALLBACKS, false, false, true},
        {RENDITION_3D_CALLBACKS, false, false, false},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.groups);
        // Each row starts from a new copy of the standard table, so slots restored for one group
        // cannot pass for the work of the next.
        tt_driver_actions table = standard;
        table.draw_3d_polyline = sentinel_item;
        table.draw_3d_fast_edges = sentinel_item;
        table.draw_3d_tristrip = sentinel_strip;
        table.draw_3d_marker = sentinel_item;
        table.draw_3d_shell = sentinel_item;
        table.draw_segment = [](tt_net_rendition *, tt_object_header *) {};
        install_default_geometry_actions(&table, c.groups);
        EXPECT_EQ(table.draw_3d_polyline == standard.draw_3d_polyline, c.lines);
        // The fast-edge slot is the exception: with the line group it becomes null instead of
        // getting the standard action back.
        EXPECT_EQ(table.draw_3d_fast_edges == nullptr, c.lines);
        EXPECT_EQ(table.draw_3d_tristrip == standard.draw_3d_tristrip, c.areas);
        EXPECT_EQ(table.draw_3d_marker == standard.draw_3d_marker, c.markers);
        EXPECT_EQ(table.draw_3d_shell, standard.draw_3d_shell);
        EXPECT_EQ(table.draw_segment, standard.draw_segment);
        EXPECT_TRUE(action_is_no_op(table.draw_3d_nurbs_surface));
    }
    install_default_geometry_actions(nullptr, GROUPS);  // nothing
    EXPECT_EQ(window_draw_services().install_default_geometry_actions, &install_default_geometry_actions);
    EXPECT_EQ(window_draw_services().finish_window_background, &flush_window_background);
}

TEST_F(HiddenSurfacePassTest, VanillaPutsTheRequestedGroupsInForceAndDropsQuickMoves)
{
    // Hidden surfaces are both in force and requested, so they should stay; quick moves are in
    // force but not requested, and the pass has to take them out.
    passes(RENDITION_QUICK_MOVES | RENDITION_HIDDEN_SURFACES,
           RENDITION_DC_FACE_CALLBACKS | RENDITION_DC_MARKER_CALLBACKS | RENDITION_HIDDEN_SURFACES);
    walk_.dispatch = false;
    default_geometry_pass(context_, part_);
    ASSERT_EQ(walk_.levels.size(), 1u);
    EXPECT_EQ(walk_.levels[0].tables, (std::vector<std::string>{"vanilla", "driver"}));
    EXPECT_EQ(walk_.levels[0].in_force,
              RENDITION_HIDDEN_SURFACES | RENDITION_DC_FACE_CALLBACKS | RENDITION_DC_MARKER_CALLBACKS);
    // The pushed table starts from the one below it, so a slot outside the requested groups still
    // holds the fixture's recorder, while the strip slot has gone back to the standard action.
    EXPECT_EQ(walk_.levels[0].slots.draw_3d_polyline, &record_polyline);  // no line group asked for
    EXPECT_EQ(walk_.levels[0].slots.draw_3d_tristrip, standard_driver_actions().draw_3d_tristrip);
}

TEST_F(HiddenSurfacePassTest, TransparencyDeferralUnderQuickMovesIsDroppedFromTheRequests)
{
    display_->change_word = static_cast<int32_t>(CHANGED_CONTENTS);
    anti_alias(ANTI_ALIAS_LINES);
    // Line anti-aliasing and changed contents would normally push the deferral table. With quick
    // moves in force the pass removes its own bit from the requests, so the levels below do not
    // ask for it again.
    passes(RENDITION_QUICK_MOVES, RENDITION_QUICK_MOVES | RENDITION_ANTI_ALIASED_LINES);
    walk_.dispatch = false;
    transparency_deferral_pass(context_, part_);
    ASSERT_EQ(walk_.levels.size(), 1u);
    EXPECT_EQ(walk_.levels[0].requested, RENDITION_QUICK_MOVES);
    EXPECT_EQ(walk_.levels[0].tables, (std::vector<std::string>{"driver"}));
}

// ---- the window background ----

TEST_F(HiddenSurfacePassTest, APostponedWindowBackgroundIsDrawnOnceWithItsOwnRendition)
{
    // Asking for the record also leaves a saved rendition on the context's extent, which has to be
    // there before the flush.
    tt_window_deferrals *record = get_window_deferrals(context_, part_);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(context_->extent->saved_rendition, nullptr);
    // A clone with extents of its own, 3 and 77. Seeing these numbers in the recorded window shows
    // that the flush drew with the postponed rendition and not with the context it was called
    // with.
    tt_net_rendition *background = modify_extent_rendition(clone_net_rendition(context_));
    background->extent->pixel_extents[0] = 3;
    background->extent->pixel_extents[1] = 77;
    // The record takes over the clone: the test does not free it, and the flush is expected to
    // clear this pointer once the background has been drawn.
    record->background = background;
    record->further[4] = -1;

    flush_window_background(context_);
    EXPECT_EQ(drawn_, (std::vector<std::string>{"window 3 77 0"}));
    EXPECT_EQ(record->background, nullptr);
    EXPECT_EQ(record->further[4], 0);
    EXPECT_EQ(record->pending_work, -1);

    // Nothing postponed any more: nothing drawn, still marked for redraw.
    drawn_.clear();
    // Reset to 0 so that the -1 found afterwards must come from the second flush and not from the
    // first.
    record->pending_work = 0;
    flush_window_background(context_);
    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(record->pending_work, -1);
    // A null rendition is accepted and the call simply returns.
    flush_window_background(nullptr);
}

} // namespace
