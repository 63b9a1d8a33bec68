// The segment tree walk: own geometry and the incremental draw of changed
// runs, subsegments and includes (conditions, cycles, list order), levels
// of detail, culling, the "draw segment tree" callback point, the pass
// dispatch with empty and installed pass slots, and the draw cache; through
// whole updates on the recording driver, includes turned into instances and
// the loops each cut-geometry level closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "../recording_driver.h"

#include "attributes/attribute_words.h"
#include "attributes/size_units.h"
#include "attributes/reconcile.h"
#include "database/change_words.h"
#include "database/bounding.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/instancing.h"
#include "draw/cut_geometry.h"
#include "runtime/memory_pool.h"
#include "draw/bounding_culling.h"
#include "draw/cut_geometry_drawing.h"
#include "draw_context_fixture.h"
#include "draw/segment_walk.h"
#include "draw/walk_passes.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "update/cache_release.h"
#include "draw/im_interface.h"
#include "update/ordered_drawing.h"
#include "update/window_drawing.h"

namespace {

/* One draw_segment call: the items of the chain it got, and what the
 * rendition and display said at the time. */
struct drawn_call {
    std::vector<tt_object_header *> items;
    // Kept only to compare addresses with the rendition handed to the walk. The walk may have
    // freed its copy by the time the test looks, so this pointer must not be followed; what is
    // needed from the rendition is copied into the other fields.
    tt_net_rendition *rendition;
    int32_t display_lists;
    int32_t change_word;
    uint32_t passes_in_force;
    int32_t projection_mode;
    uint16_t line_pattern;
    float line_weight;
    uint32_t lod_flags;
    uint32_t transform_flags;
    std::string table;                        // the name of the table in use
    bool has_planes;                          // the transform part holds cutting planes
    std::vector<std::pair<int32_t, float>> set_planes;  // serial and a of the first set's planes
};
std::vector<drawn_call> g_drawn;

// Stands in the draw_segment slot and copies everything the tests ask about at the moment of the
// call. Reading later would not do: the walk cuts item chains, changes words for a while and frees
// its renditions, and puts things back before it returns.
void record_segment(tt_net_rendition *r, tt_object_header *first)
{
    drawn_call call{{}, r, r->options->display_lists, r->display->change_word, r->flags->words[0],
                    r->transform->projection_mode, r->line->pattern, r->line->weight, r->geometry->lod_flags,
                    r->transform->flags, r->display->actions->name ? r->display->actions->name : "",
                    r->transform->cutting_planes != nullptr, {}};
    // Only the first set is recorded, with the serial and the first coefficient of each plane. The
    // sign of that coefficient is enough to see whether a plane was turned around.
    if (r->transform->cutting_planes && r->transform->cutting_planes->sets)
        for (const tt_plane_node *n = r->transform->cutting_planes->sets->planes; n; n = n->next)
            call.set_planes.emplace_back(n->serial, n->plane[0]);
    // The chain is followed to its end, so the items found are exactly those a driver would draw.
    // A run whose last link was not cut would show up here with extra items.
    for (tt_object_header *o = first; o; o = o->next)
        call.items.push_back(o);
    g_drawn.push_back(call);
}

/* The walk behind a depth guard, for faults that would recurse without
 * end: subsegments go through the slot, so the guard sees every level. */
int g_depth = 0;
// Stops at 16 nested calls, so an endless recursion ends as a wrong number of draws rather than as
// a crash of the whole test program. The counter goes down again on return and measures nesting,
// not the number of calls.
void guarded_walk(tt_net_rendition *r, tt_segment *s)
{
    if (g_depth >= 16)
        return;
    ++g_depth;
    default_draw_segment_tree(r, s);
    --g_depth;
}

// Runs the real walk on a display whose draw_segment slot only records. The pass handlers are
// emptied for the duration of each test, so that a pass does nothing beyond what the walk does on
// its own unless the test installs a handler.
class SegmentWalkTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        g_drawn.clear();
        g_depth = 0;
        saved_passes_ = replace_walk_pass_handlers(tt_walk_pass_handlers{});
        display_->own_actions.draw_segment = record_segment;
        display_->own_actions.draw_segment_tree = default_draw_segment_tree;
        // An empty queue has its tail pointing at its own head, so that adding the first record
        // writes the head without a special case. With a null tail the first deferral would write
        // through a null pointer.
        for (tt_display_queue &q : display_->queues)
            q.tail = &q.head;
        display_->change_word = 0x2;  // geometry redraw
        // A window of 100 by 100 pixels. The tests of detail levels and culling below give their
        // bounds in these terms: a square of 10 by 10 covers one hundredth of it.
        display_->geometry.pixel_size[0] = 100;
        display_->geometry.pixel_size[1] = 100;
    }
    void TearDown() override
    {
        // The handler table is shared by the whole program and is restored before the base class
        // takes the context apart.
        replace_walk_pass_handlers(saved_passes_);
        DrawContextTest::TearDown();
    }

    /* Inserts a polyline into the open segment. */
    static void polyline(float x)
    {
        const float points[6] = {x, 0, 0, x + 1, 1, 0};
        TC_Insert_Polyline(2, points);
    }
    /* Every geometry item of a segment, in list order. */
    static std::vector<tt_object_header *> items_of(const char *path)
    {
        std::vector<tt_object_header *> items;
        for (tt_object_header *o = segment(path)->geometry; o; o = o->next)
            items.push_back(o);
        return items;
    }
    /* Clears the change words of a segment and its items. */
    static void settle(const char *path)
    {
        // Clears both the current and the previous change word, since either could make the walk
        // take an item for changed. Subsegments are not visited and keep their bits.
        tt_segment *s = segment(path);
        s->header.change_flags = s->header.previous_changes = 0;
        for (tt_object_header *o = s->geometry; o; o = o->next)
            o->change_flags = o->previous_changes = 0;
    }
    // Calls the standard walk directly and not through the display's slot. Subsegments do go
    // through the slot, so a replaced slot is seen only from the second level on.
    void walk(const char *path) { default_draw_segment_tree(context_, segment(path)); }

    tt_walk_pass_handlers saved_passes_{};
};

TEST_F(SegmentWalkTest, TheWalkIsTheStandardActionAndFillsTheServices)
{
    EXPECT_EQ(standard_driver_actions().draw_segment_tree, &default_draw_segment_tree);
    EXPECT_EQ(core_hooks.view_cull_test, &view_cull_cuboid);
    EXPECT_NE(window_draw_services().reset_line_settings, nullptr);
}

TEST_F(SegmentWalkTest, ASettledLeafCostsOneDrawAndNoCopy)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 1u);
    // Renditions are copied only where something must differ. With no attributes and no pending
    // pass, the very rendition handed in has to arrive at the draw call, which is why addresses
    // are compared.
    EXPECT_EQ(g_drawn[0].rendition, context_) << "no rendition copy for a segment without attributes";
    EXPECT_EQ(g_drawn[0].items, items_of("/scene"));
    // The path that guards against cycles is empty again, while the current segment is left
    // pointing at the last one walked. The two are not treated alike after a walk.
    EXPECT_EQ(display_->segment_path, nullptr);
    EXPECT_EQ(display_->current_segment, &segment("/scene")->header);
    EXPECT_EQ(display_->drawn, -1);
}

TEST_F(SegmentWalkTest, SubsegmentsKeepTheirListOrderWhateverTheTransparencyFlag)
{
    // Transparency is left to the transparency-deferral pass: the walk does
    // not re-order subsegments, whatever the world's transparency flag says.
    for (int32_t transparency : {0, -1}) {
        // The two rounds build separate roots, "/scene/t0" and "/scene/t1", so that the second
        // does not add to the segments of the first.
        const std::string root = "/scene/t" + std::to_string(-transparency);
        TC_Open_Segment(root.c_str());
        for (const char *name : {"c", "a", "b"}) {
            TC_Open_Segment(name);
            polyline(0);
            TC_Close_Segment();
        }
        TC_Close_Segment();
        _TOLVAR->transparency = transparency;
        g_drawn.clear();
        walk(root.c_str());
        std::vector<tt_object_header *> order;
        // The first item's owner names the subsegment that the draw call belongs to. As each
        // subsegment holds one polyline, three calls give three owners.
        for (const drawn_call &c : g_drawn)
            order.push_back(c.items[0]->owner);
        std::vector<tt_object_header *> listed;
        for (tt_object_header *o = segment(root.c_str())->contents; o; o = o->next)
            listed.push_back(o);
        // The expected order is read from the contents list itself and not spelled out, because
        // the names are inserted as c, a, b and the list need not keep them that way.
        EXPECT_EQ(order, listed) << "transparency " << transparency;
        EXPECT_EQ(order.size(), 3u);
    }
    // The flag belongs to the world and not to this display, so it is set back for the tests that
    // follow.
    _TOLVAR->transparency = 0;
}

TEST_F(SegmentWalkTest, TransparentGeometryGoesToTheTransparencyDeferralPass)
{
    static std::vector<tt_segment *> deferred;
    deferred.clear();
    tt_walk_pass_handlers handlers{};
    handlers.transparency_deferral = [](tt_net_rendition *r, tt_segment *s) {
        deferred.push_back(s);
        // The handler works in the way expected of a pass: copy the rendition, make the flag part
        // private, put the pass in force, walk again and free the copy. With the pass in force,
        // the two words agree and the nested walk goes on to draw.
        tt_net_rendition *c = modify_flags_rendition(clone_net_rendition(r));
        c->flags->words[0] |= PASS_TRANSPARENCY_DEFERRAL;
        default_draw_segment_tree(c, s);
        free_net_rendition(c);
    };
    set_walk_pass_handlers(handlers);
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    take(modify_flags_rendition(context_));
    // The pass is requested while not in force. This difference between the two flag words is what
    // makes the walk look for a handler in the first place.
    context_->flags->words[1] |= PASS_TRANSPARENCY_DEFERRAL;
    walk("/scene");
    ASSERT_EQ(deferred, std::vector<tt_segment *>{segment("/scene")});
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_TRUE(g_drawn[0].passes_in_force & PASS_TRANSPARENCY_DEFERRAL);
}

TEST_F(SegmentWalkTest, AnEmptyPassSlotPutsThePassInForceAndWalksAgain)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    // The handler table is empty here, so these rounds go through the walk's own fallback. The
    // polyline must still be drawn once, with the bit moved into force; a pass without a handler
    // may not swallow the segment.
    for (uint32_t pass : {PASS_FLAT_VIEW, PASS_LIGHTING, PASS_CUTTING_PLANES, PASS_OCTREE, PASS_DEPTH_BUFFER,
                          PASS_HIDDEN_SURFACES, PASS_PRIORITIZED_ORDERING, PASS_DEPTH_PEELING, PASS_3D_GEOMETRY,
                          PASS_TEXT_MARKER}) {
        tt_net_rendition *r = modify_flags_rendition(clone_net_rendition(context_));
        r->flags->words[0] = 0;
        r->flags->words[1] = pass;
        g_drawn.clear();
        default_draw_segment_tree(r, segment("/scene"));
        ASSERT_EQ(g_drawn.size(), 1u) << std::hex << pass;
        EXPECT_EQ(g_drawn[0].passes_in_force, pass) << std::hex << pass;
        // The fallback sets the bit on a copy. Written into the rendition received, it would still
        // be in force for the segments next to this one.
        EXPECT_EQ(r->flags->words[0], 0u) << "the rendition handed in is not written";
        free_net_rendition(r);
    }
}

TEST_F(SegmentWalkTest, HiddenSurfacesGoneResetTheLinesAndDropTheDepth)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    struct row {
        int32_t mode, expected;
    };
    // The first two rows have a mode with depth and expect its counterpart without. The third has
    // none to lose, and it is there to show that the mode and not just the missing request decides
    // whether the lines are reset.
    for (const row &c : {row{PROJECTION_MODE_AFFINE_DEPTH, PROJECTION_MODE_AFFINE},
                         row{PROJECTION_MODE_PERSPECTIVE_DEPTH, PROJECTION_MODE_PERSPECTIVE},
                         row{PROJECTION_MODE_AFFINE, PROJECTION_MODE_AFFINE}}) {
        tt_net_rendition *r = clone_net_rendition(context_);
        // Each modify call can return another rendition, and replace_rendition settles the old one
        // against the new. The three parts are made writable before the first of them is written.
        r = replace_rendition(r, modify_flags_rendition(r));
        r = replace_rendition(r, modify_transform_rendition(r));
        r = replace_rendition(r, modify_line_rendition(r));
        // In force but no longer requested: the reverse of a pending pass. The walk has to undo
        // the pass for this subtree before it draws.
        r->flags->words[0] = PASS_HIDDEN_SURFACES;
        r->flags->words[1] = 0;
        r->transform->projection_mode = c.mode;
        r->line->pattern = 5;
        r->line->weight = 3.0f;
        g_drawn.clear();
        default_draw_segment_tree(r, segment("/scene"));
        ASSERT_EQ(g_drawn.size(), 1u);
        EXPECT_EQ(g_drawn[0].passes_in_force, 0u);
        EXPECT_EQ(g_drawn[0].projection_mode, c.expected);
        // A pattern of 5 and a weight of 3 are turned into 0 and 1 where depth is dropped, and are
        // kept in the affine row. The values differ from the defaults so that a reset can be told
        // from no change.
        const bool reset = c.mode != PROJECTION_MODE_AFFINE;
        EXPECT_EQ(g_drawn[0].line_pattern, reset ? 0 : 5) << c.mode;
        EXPECT_EQ(g_drawn[0].line_weight, reset ? 1.0f : 3.0f) << c.mode;
        EXPECT_EQ(r->line->pattern, 5) << "the rendition handed in keeps its lines";
        free_net_rendition(r);
    }
}

TEST_F(SegmentWalkTest, OnlyTheChangedTailIsDrawnAndThePermissionComesBack)
{
    TC_Open_Segment("/scene");
    for (int k = 0; k < 5; ++k)
        polyline(static_cast<float>(k));
    TC_Close_Segment();
    // Inserting geometry may itself mark items as changed. The marks are wiped so that those set
    // below are the only ones the walk finds.
    settle("/scene");
    const std::vector<tt_object_header *> items = items_of("/scene");
    ASSERT_EQ(items.size(), 5u);
    items[3]->change_flags = CHANGED_DRAW_AGAIN;
    items[4]->change_flags = CHANGED_DRAW_AGAIN;
    segment("/scene")->header.change_flags = CHANGED_CONTENTS;
    take(modify_options_rendition(context_));
    context_->options->display_lists = 1;
    display_->change_word = 0x10;  // no geometry redraw: the incremental draw
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 1u);
    // The recorder follows the chain from the first changed item to its end. For a changed tail
    // this needs no cut after the last item, only a later starting point.
    EXPECT_EQ(g_drawn[0].items, (std::vector<tt_object_header *>{items[3], items[4]}));
    // A display list made from part of a segment would later be played back as if it were the
    // whole, so lists must be off while a run is drawn.
    EXPECT_EQ(g_drawn[0].display_lists, 0) << "display lists are off while runs are drawn";
    EXPECT_EQ(context_->options->display_lists, 1) << "and the permission is back";
    EXPECT_EQ(items_of("/scene"), items) << "the list is whole again";
}

TEST_F(SegmentWalkTest, ChangedRunsInsideTheListAreDrawnRunByRun)
{
    TC_Open_Segment("/scene");
    for (int k = 0; k < 6; ++k)
        polyline(static_cast<float>(k));
    TC_Close_Segment();
    settle("/scene");
    const std::vector<tt_object_header *> items = items_of("/scene");
    // Items 1 and 2 form one run although their bits differ, and item 4 forms another because item
    // 3 between them is unchanged. This gives two draw calls with two items and one.
    items[1]->change_flags = CHANGED_CONTENTS;
    items[2]->change_flags = CHANGED_DRAW_AGAIN;
    items[4]->change_flags = CHANGED_DRAW_AGAIN;
    segment("/scene")->header.change_flags = CHANGED_CONTENTS;
    display_->change_word = 0x10;
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 2u);
    // The chain must end after item 2 during the call, so the link to item 3 is cut for a time.
    // The last check of the test makes sure that it was tied again.
    EXPECT_EQ(g_drawn[0].items, (std::vector<tt_object_header *>{items[1], items[2]}));
    EXPECT_EQ(g_drawn[1].items, (std::vector<tt_object_header *>{items[4]}));
    EXPECT_EQ(items_of("/scene"), items);
}

TEST_F(SegmentWalkTest, AFalseConditionSkipsTheIncludeWithoutTouchingTheChangeWord)
{
    TC_Open_Segment("/lib");
    polyline(7);
    TC_Close_Segment();
    TC_Open_Segment("/scene");
    // Nothing sets the condition "shown", so it does not hold and the include is passed over. The
    // segment "after" shows that the walk then goes on with the rest of the contents.
    const TC_Key include = TC_KConditional_Include("/lib", "shown");
    TC_Open_Segment("after");
    polyline(1);
    TC_Close_Segment();
    TC_Close_Segment();
    tt_object_header *include_record = nullptr;
    for (tt_object_header *o = segment("/scene")->contents; o; o = o->next)
        if (o->type == TYPE_INCLUDE)
            include_record = o;
    ASSERT_NE(include_record, nullptr);
    ASSERT_NE(include, -1);
    // The include itself is marked as changed. If the walk took over those bits before testing the
    // condition, an include that is not drawn would force more drawing on its neighbours.
    include_record->change_flags = CHANGED_REDRAW | 0x4000000;
    segment("/scene/after")->header.change_flags = 0;
    display_->change_word = 0x2;
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 1u) << "only the subsegment after the include";
    EXPECT_EQ(g_drawn[0].items[0]->owner, &segment("/scene/after")->header);
    EXPECT_EQ(g_drawn[0].change_word, 0x2) << "the include's bits never reached the change word";
    EXPECT_EQ(display_->change_word, 0x2);
}

TEST_F(SegmentWalkTest, AnUnconditionalIncludeDrawsItsSegment)
{
    TC_Open_Segment("/lib");
    polyline(7);
    TC_Close_Segment();
    TC_Open_Segment("/scene");
    TC_Include_Segment("/lib");
    TC_Close_Segment();
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 1u);
    // The items drawn are those of "/lib" itself, not copies: an include adds another way to reach
    // the segment and has no geometry of its own.
    EXPECT_EQ(g_drawn[0].items, items_of("/lib"));
    EXPECT_EQ(display_->segment_path, nullptr);
}

TEST_F(SegmentWalkTest, AnIncludeCycleIsEnteredOnce)
{
    // Sanity checking off lets a segment include its own ancestor.
    TC_Define_System_Options("no sanity checking");
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Open_Segment("a");
    polyline(1);
    TC_Include_Segment("/scene");
    TC_Close_Segment();
    TC_Close_Segment();
    display_->own_actions.draw_segment_tree = guarded_walk;
    // The guard is installed in the slot and also used for the first call, so the count starts at
    // the top level. If the cycle were not refused, the walk would go round until 16 levels and
    // more than two draws would be recorded.
    guarded_walk(context_, segment("/scene"));
    ASSERT_EQ(g_drawn.size(), 2u) << "each segment once, the cycle refused";
    EXPECT_EQ(g_drawn[0].items, items_of("/scene"));
    EXPECT_EQ(g_drawn[1].items, items_of("/scene/a"));
    EXPECT_EQ(display_->segment_path, nullptr);
}

TEST_F(SegmentWalkTest, AChainOfSingleSubsegmentsIsWalkedWithoutGrowingTheStack)
{
    // 300 nested segments, each the only subsegment of its parent, a
    // polyline at the top and at the bottom. The walk loops down the chain,
    // so the bottom is drawn from (nearly) the stack depth of the top.
    TC_Open_Segment("/scene");
    polyline(0);
    for (int k = 0; k < 300; ++k)
        TC_Open_Segment("s");
    polyline(1);
    for (int k = 0; k < 300; ++k)
        TC_Close_Segment();
    TC_Close_Segment();
    static std::vector<uintptr_t> depths;
    depths.clear();
    display_->own_actions.draw_segment = [](tt_net_rendition *r, tt_object_header *first) {
        // The address of a local variable tells how deep the stack is at the draw call. It is
        // volatile so that the variable really lives in memory and has an address on the stack.
        volatile char here = 0;
        depths.push_back(reinterpret_cast<uintptr_t>(&here));
        record_segment(r, first);
    };
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 2u);
    // The addresses are unsigned, so the smaller is taken from the larger. This also keeps the
    // test independent of the direction in which the stack grows.
    const uintptr_t spread = depths[0] > depths[1] ? depths[0] - depths[1] : depths[1] - depths[0];
    // Spread over 300 levels, 16384 bytes leave about 54 bytes a level, less than a call of the
    // walk with its locals could do with. A recursive walk would exceed the limit by far.
    EXPECT_LT(spread, 16384u) << "the chain is looped, not recursed";
    EXPECT_EQ(display_->segment_path, nullptr) << "every path node of the loop is given back";
}

/* ---- levels of detail ---- */

class SegmentWalkLodTest : public SegmentWalkTest {
protected:
    /* /scene with its own polyline, levels `levels` (each one polyline)
     * and a subsegment with a polyline; a 10 x 10 cuboid bound covering a
     * hundredth of the 100 x 100 display. */
    void build(std::vector<int32_t> levels)
    {
        // Gives the segment its own geometry, the requested levels and a child, each with a
        // polyline of its own. The first item of a draw call is then enough to tell which of them
        // was drawn.
        TC_Open_Segment("/scene");
        polyline(0);
        for (int32_t level : levels) {
            TC_Open_LOD(level);
            polyline(static_cast<float>(10 * level));
            TC_Close_LOD();
        }
        TC_Open_Segment("child");
        polyline(5);
        TC_Close_Segment();
        TC_Close_Segment();
        tt_segment *s = segment("/scene");
        tt_bounding cuboid{};
        cuboid.form = BOUNDING_CUBOID;
        cuboid.cuboid.min[0] = cuboid.cuboid.min[1] = cuboid.cuboid.min[2] = 0.0f;
        cuboid.cuboid.max[0] = cuboid.cuboid.max[1] = cuboid.cuboid.max[2] = 10.0f;
        // A segment that already has a bound keeps the record and gets new values; otherwise one
        // is made. Putting a new record over the old pointer would lose the old one.
        if (s->bounds)
            copy_bounding_volume(s->bounds, &cuboid);
        else
            s->bounds = new_bounding_volume(&cuboid);
        take(modify_geometry_rendition(context_));
        context_->geometry->lod_flags = LOD_ON | LOD_THRESHOLD;
        // A clamp of -1 names no level, and the clamp bit is not set either. The tests that want a
        // clamp set both the bit and the level.
        context_->geometry->lod_clamp = -1;
        for (float &t : context_->geometry->lod_thresholds)
            t = 2.0f;  // never exceeded
    }
    tt_object_header *level(int32_t k) const
    {
        // Level k is stored at index k - 1, because level 0 is the segment's own geometry and has
        // no entry. Asking for level 0 here would read before the array.
        return reinterpret_cast<tt_lods *>(find_one_segment("/scene")->lods)->levels[k - 1];
    }
    std::vector<tt_object_header *> firsts() const
    {
        std::vector<tt_object_header *> v;
        for (const drawn_call &c : g_drawn)
            v.push_back(c.items[0]);
        return v;
    }
};

TEST_F(SegmentWalkLodTest, ASizeExactlyAtAThresholdDoesNotSelectThatLevel)
{
    build({1, 2});
    // 10 by 10 pixels out of 100 by 100 is 100 / 10000 = 0.01. The comparison with equal values
    // below rests on this number, so it is checked first.
    ASSERT_FLOAT_EQ(lod_projected_size(segment("/scene")->bounds, context_), 0.01f);
    float *t = context_->geometry->lod_thresholds;
    // The thresholds are tried from level 0 on, and the first one the size exceeds wins. 0.01 is
    // not above 0.5 and not above 0.01, but it is above 0.001, so level 2 is chosen.
    t[0] = 0.5f;
    t[1] = 0.01f;  // equal: not greater, level 1 is passed over
    t[2] = 0.001f;
    walk("/scene");
    EXPECT_EQ(firsts(), std::vector<tt_object_header *>{level(2)}) << "level 2, and no subsegment";
    // Lowered by a hair, the threshold is now exceeded by 0.01 and level 1 wins before level 2 is
    // looked at. As before, one draw is expected: a chosen level stands for the whole subtree,
    // including the child.
    t[1] = 0.0099f;
    g_drawn.clear();
    walk("/scene");
    EXPECT_EQ(firsts(), std::vector<tt_object_header *>{level(1)});
}

TEST_F(SegmentWalkLodTest, AClampOfMinusOneWithNoThresholdExceededSubstitutesNothing)
{
    build({1, 2});
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].items, items_of("/scene")) << "own geometry";
    EXPECT_EQ(g_drawn[1].items, items_of("/scene/child")) << "and the subsegment";
}

TEST_F(SegmentWalkLodTest, AWinningClampChoosesItsLevelAndTheLevelDrawsWithoutDetailChoice)
{
    build({1, 2});
    context_->geometry->lod_flags |= LOD_CLAMP;
    // No threshold can be exceeded here since they are at 2, so the choice of level 2 comes from
    // the clamp alone.
    context_->geometry->lod_clamp = 2;
    walk("/scene");
    ASSERT_EQ(firsts(), std::vector<tt_object_header *>{level(2)});
    // The detail bit is off for the level drawn. With it on, the same rules would be applied to
    // geometry that is itself the outcome of them.
    EXPECT_FALSE(g_drawn[0].lod_flags & LOD_ON) << "the level drawn chooses no level again";
    EXPECT_TRUE(context_->geometry->lod_flags & LOD_ON);
}

TEST_F(SegmentWalkLodTest, MissingLevelsFallBackToFinerOnesOrToNothing)
{
    build({1});
    context_->geometry->lod_flags |= LOD_CLAMP;
    // Level 3 does not exist and only level 1 does. The search goes from 3 down to 2 and 1,
    // towards finer detail, and takes the first that is there.
    context_->geometry->lod_clamp = 3;
    walk("/scene");
    EXPECT_EQ(firsts(), std::vector<tt_object_header *>{level(1)}) << "the nearest finer level";

    context_->geometry->lod_fallback = 2;  // "bounding": a missing level draws nothing
    g_drawn.clear();
    // The same clamp with the other fallback. An empty record means that the choice of a missing
    // level also suppresses the child, not just the segment's own items.
    walk("/scene");
    EXPECT_TRUE(g_drawn.empty()) << "neither geometry nor subsegments";
}

TEST_F(SegmentWalkLodTest, NoLevelAtAllDrawsTheSegmentItself)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Open_Segment("child");
    polyline(5);
    TC_Close_Segment();
    // A level is opened and closed without geometry in it. The segment thus has had a level opened
    // and still offers nothing to draw in place of itself, which must not leave the picture empty.
    TC_Open_LOD(4);
    TC_Close_LOD();
    TC_Close_Segment();
    take(modify_geometry_rendition(context_));
    context_->geometry->lod_flags = LOD_ON | LOD_CLAMP;
    context_->geometry->lod_clamp = 3;
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].items, items_of("/scene"));
    EXPECT_EQ(g_drawn[1].items, items_of("/scene/child"));
}

/* ---- culling ---- */

TEST_F(SegmentWalkTest, ViewAndSizeCullingOfSegments)
{
    TC_Open_Segment("/scene");
    for (const char *name : {"inside", "outside", "tiny"}) {
        TC_Open_Segment(name);
        polyline(0);
        TC_Close_Segment();
    }
    TC_Close_Segment();
    // Bounds are set directly so that the test knows them exactly. They run from 10 to 50 in y and
    // are flat in z; x is the direction in which the segments differ.
    auto bound = [](const char *path, float x0, float x1) {
        tt_bounding cuboid{};
        cuboid.form = BOUNDING_CUBOID;
        cuboid.cuboid.min[0] = x0, cuboid.cuboid.max[0] = x1;
        cuboid.cuboid.min[1] = 10, cuboid.cuboid.max[1] = 50;
        cuboid.cuboid.min[2] = 0, cuboid.cuboid.max[2] = 0;
        tt_segment *s = find_one_segment(path);
        if (s->bounds)
            copy_bounding_volume(s->bounds, &cuboid);
        else
            s->bounds = new_bounding_volume(&cuboid);
    };
    bound("/scene", 10, 400);  // crossing the view: the children are tested one by one
    bound("/scene/inside", 10, 50);
    bound("/scene/outside", 300, 400);
    bound("/scene/tiny", 10, 10.5f);
    // "tiny" gets its height cut down as well and becomes half a pixel in both directions. With
    // its former height of 40 it would not be small.
    segment("/scene/tiny")->bounds->cuboid.max[1] = 10.5f;
    _TOLVAR->system_flags |= SYSTEM_BOUNDING_VOLUMES;
    take(modify_transform_rendition(context_));
    int32_t *px = context_->transform->pixel_rectangle;
    // The window's pixels from 0 to 99 in x and then in y, both ends included. "inside" with 10 to
    // 50 lies in it, and "outside" with 300 to 400 lies beyond its right edge.
    px[0] = 0, px[1] = 99, px[2] = 0, px[3] = 99;
    context_->transform->heuristics = HEURISTIC_CLIPPING | HEURISTIC_VIEW_FRUSTUM_CULLING;
    walk("/scene");
    // The two draws are "inside" and "tiny". Size is not yet looked at here, so a small segment in
    // view is still drawn.
    ASSERT_EQ(g_drawn.size(), 2u) << "the segment outside the view is culled";
    EXPECT_EQ(g_drawn[0].items[0]->owner, &segment("/scene/inside")->header);
    EXPECT_TRUE(g_drawn[0].transform_flags & TRANSFORM_NO_CLIPPING_NEEDED)
        << "wholly inside: no clipping needed";

    take(modify_options_rendition(context_));
    // The limit is 2 while "tiny" measures 0.5 and "inside" 40, so just the first falls below it.
    // The extent heuristic set on the next line is needed too for the limit to take effect.
    context_->options->heuristics[CULLING_SIZE_LIMIT_WORD] = 2;
    context_->transform->heuristics |= HEURISTIC_MAXIMUM_EXTENT;
    g_drawn.clear();
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 1u) << "the tiny one goes for size";
    EXPECT_EQ(g_drawn[0].items[0]->owner, &segment("/scene/inside")->header);

    // Markers that show keep a segment from size culling.
    segment("/scene/tiny")->contains |= CONTAINS_MARKERS;
    g_drawn.clear();
    walk("/scene");
    EXPECT_EQ(g_drawn.size(), 2u);
}

/* A segment whose bound holds only a text's anchor is drawn whatever the
 * culling: its letters, sized in object units too, reach past the point,
 * which is always small and may lie outside the view while the letters lie
 * in it. */
TEST_F(SegmentWalkTest, ABoundThatHoldsOnlyATextsAnchorCullsNothing)
{
    TC_Open_Segment("/scene");
    for (const char *name : {"anchor_inside", "anchor_left_of_the_view"}) {
        TC_Open_Segment(name);
        polyline(0);
        TC_Close_Segment();
    }
    TC_Close_Segment();
    auto anchor = [](const char *path, float x) {
        tt_bounding point{};
        point.form = BOUNDING_CUBOID;
        point.flags = BOUNDING_TEXT_ANCHOR;
        // The bound is a single point, with equal limits in x and y. It would fail any test of
        // size, and at x = -5 the test against the view as well, were it not for the anchor flag.
        point.cuboid.min[0] = point.cuboid.max[0] = x;
        point.cuboid.min[1] = point.cuboid.max[1] = 40;
        tt_segment *s = find_one_segment(path);
        if (s->bounds)
            copy_bounding_volume(s->bounds, &point);
        else
            s->bounds = new_bounding_volume(&point);
    };
    // The scene's own bound crosses the view: its children are tested.
    tt_bounding crossing{};
    crossing.form = BOUNDING_CUBOID;
    crossing.cuboid.min[0] = -10, crossing.cuboid.max[0] = 400;
    crossing.cuboid.min[1] = 10, crossing.cuboid.max[1] = 50;
    tt_segment *scene = find_one_segment("/scene");
    if (scene->bounds)
        copy_bounding_volume(scene->bounds, &crossing);
    else
        scene->bounds = new_bounding_volume(&crossing);
    anchor("/scene/anchor_inside", 40);
    anchor("/scene/anchor_left_of_the_view", -5);
    _TOLVAR->system_flags |= SYSTEM_BOUNDING_VOLUMES;
    take(modify_transform_rendition(context_));
    int32_t *px = context_->transform->pixel_rectangle;
    px[0] = 0, px[1] = 99, px[2] = 0, px[3] = 99;
    context_->transform->heuristics = HEURISTIC_CLIPPING | HEURISTIC_VIEW_FRUSTUM_CULLING | HEURISTIC_MAXIMUM_EXTENT;
    take(modify_options_rendition(context_));
    // The same limit of 2 that culls the half-pixel segment in the test above. Here it meets
    // bounds of extent 0 and must still not take effect.
    context_->options->heuristics[CULLING_SIZE_LIMIT_WORD] = 2;
    // Text sized in object units ("oru").
    take(modify_text_rendition(context_));
    context_->text->size_units = SIZE_UNIT_OBJECT;
    walk("/scene");
    EXPECT_EQ(g_drawn.size(), 2u) << "neither culled for size nor for its anchor off the view";
}

TEST_F(SegmentWalkTest, ASegmentCulledByTheOctreeIsSkippedUnlessItMustAlwaysDraw)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    // An address of something unrelated serves as the tree. The walk needs to know only whether a
    // tree is in use; the verdict itself is on the segment, in its flags.
    tt_octree *marker = reinterpret_cast<tt_octree *>(&g_depth);  // only compared with null
    display_->octree_in_use = marker;
    take(modify_transform_rendition(context_));
    context_->transform->heuristics = HEURISTIC_OBSCURATION_CULLING;
    segment("/scene")->segment_flags |= SEGMENT_OCCLUDED;
    walk("/scene");
    EXPECT_TRUE(g_drawn.empty());
    // The occluded bit is still set. The second bit outranks it, so a segment that reaches outside
    // the near side is drawn even though it was found hidden.
    segment("/scene")->segment_flags |= SEGMENT_NEAR_OUTSIDE;
    walk("/scene");
    EXPECT_EQ(g_drawn.size(), 1u);
    // The made-up pointer is taken away before the fixture cleans up, since anything that treated
    // it as a real tree would read unrelated memory.
    display_->octree_in_use = nullptr;
}

/* ---- the "draw segment tree" callback point ---- */

std::vector<size_t> g_stack_depths;
// Counts the records on the display's callback stack, which is a list linked from the newest
// record to the oldest. Called from inside a routine, it includes the record of that routine.
size_t stack_depth(const tt_display *d)
{
    size_t n = 0;
    for (const tt_segment_info *i = d->tree_callbacks; i; i = i->link)
        ++n;
    return n;
}
// A routine that does not call back stops the subtree: it replaces the standard drawing instead of
// adding to it. Its record already names the segment it is asked for.
void draws_nothing(tt_net_rendition *r, tt_segment_info *info)
{
    g_stack_depths.push_back(stack_depth(r->display));
    EXPECT_EQ(info->resolved, find_one_segment("/scene"));
}
// Hands its own record back to the interface, which resumes the standard drawing of the segment. A
// child reached that way can run into the same callback again, with the parent's record still on
// the stack.
void calls_back(tt_net_rendition *r, tt_segment_info *info)
{
    g_stack_depths.push_back(stack_depth(r->display));
    im_interface_dispatch(r, IM_DRAW_SEGMENT_TREE, info, 0, 0, IM_INTERFACE_VERSION);
}
void leaves_records(tt_net_rendition *r, tt_segment_info *)
{
    g_stack_depths.push_back(stack_depth(r->display));
    // A routine that pushes records of its own and returns without them.
    for (int k = 0; k < 2; ++k) {
        // The records come from the same pool as the walk's own, because the walk is expected to
        // take them off the stack after the routine has returned and nobody else frees them.
        auto *extra = static_cast<tt_segment_info *>(pool_alloc_zeroed(sizeof(tt_segment_info)));
        extra->link = r->display->tree_callbacks;
        r->display->tree_callbacks = extra;
    }
}

TEST_F(SegmentWalkTest, TheCallbackStackIsEmptyAfterEveryTopLevelCall)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Open_Segment("child");
    polyline(1);
    TC_Close_Segment();
    TC_Close_Segment();
    struct row {
        const char *name;
        tt_segment_tree_routine routine;
        int32_t slot;
        // The number of segments whose geometry is drawn: 0 where the routine draws nothing, and
        // 2, the scene and its child, where it calls back.
        size_t drawn;
    };
    for (const row &c : {row{"nothing", draws_nothing, CALLBACK_DRAW_SEGMENT_TREE, 0},
                          row{"calls back", calls_back, CALLBACK_DRAW_SEGMENT_TREE, 2},
                          row{"leaves records", leaves_records, CALLBACK_DRAW_SEGMENT_TREE, 0},
                          row{"self-clearing, nothing", draws_nothing, CALLBACK_SELF_CLEARING_SEGMENT_TREE, 0},
                          row{"self-clearing, calls back", calls_back, CALLBACK_SELF_CLEARING_SEGMENT_TREE, 2}}) {
        tt_net_rendition *r = modify_callback_rendition(clone_net_rendition(context_));
        // The table holds routines of different signatures as one generic function pointer type.
        // The slot decides which signature is meant, so the routine must match the slot it is put
        // in.
        r->callbacks->routines[c.slot] = reinterpret_cast<void (*)()>(c.routine);
        g_drawn.clear();
        g_stack_depths.clear();
        default_draw_segment_tree(r, segment("/scene"));
        // The stack is unwound to where it stood before the call and not by one record. This
        // matters for the row whose routine leaves two extra records behind.
        EXPECT_EQ(display_->tree_callbacks, nullptr) << c.name;
        EXPECT_EQ(display_->in_tree_callback, 0) << c.name;
        EXPECT_EQ(g_drawn.size(), c.drawn) << c.name;
        ASSERT_FALSE(g_stack_depths.empty()) << c.name;
        EXPECT_EQ(g_stack_depths[0], 1u) << c.name;
        // Both kinds draw two segments when they call back, but the self-clearing routine is
        // removed before the child is reached. The plain one stays set and runs again one level
        // down, at a stack depth of 2.
        if (c.slot == CALLBACK_SELF_CLEARING_SEGMENT_TREE) {
            EXPECT_EQ(g_stack_depths.size(), 1u) << c.name << ": the self-clearing routine runs once";
        } else if (c.drawn) {
            EXPECT_EQ(g_stack_depths.size(), 2u) << c.name << ": the plain routine runs for the child too";
            EXPECT_EQ(g_stack_depths[1], 2u) << c.name << ": the child's record above the parent's";
        }
        free_net_rendition(r);
    }
}

/* ---- the draw cache ---- */

TEST_F(SegmentWalkTest, TheRenditionIsKeptOnlyWhereItIsAskedFor)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    walk("/scene");
    auto *cache = static_cast<tt_driver_cache *>(segment("/scene")->driver_cache);
    // The walk may or may not have made a cache record for other reasons, so both outcomes are
    // accepted. What must not be there is a kept rendition.
    EXPECT_TRUE(!cache || !cache->rendition);

    take(modify_transform_rendition(context_));
    context_->transform->heuristics |= 0x800;  // keep the rendition on the segment
    // The count is read after the heuristic is set, since making the part writable may have
    // replaced the context. Later counts are relative to this one.
    const uint32_t count = context_->reference_count;
    walk("/scene");
    cache = static_cast<tt_driver_cache *>(segment("/scene")->driver_cache);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->rendition, context_);
    EXPECT_EQ(context_->reference_count, count + 1);
    walk("/scene");
    // On a second walk the cache lets go of the rendition it held before it holds this one.
    // Without that the count would grow by one with each update, and the rendition would never be
    // freed.
    EXPECT_EQ(context_->reference_count, count + 1) << "stored again, not once more";
    // Releasing the cache record gives back the hold on the rendition, which brings the count to
    // where it was before the first of the two walks.
    free_driver_cache_record(&segment("/scene")->header);
    EXPECT_EQ(context_->reference_count, count);
}

TEST_F(SegmentWalkTest, ACutGeometryInvalidationForgetsTheComputedItems)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    auto *cache = new_driver_cache();
    segment("/scene")->driver_cache = cache;
    // Marked as computed although no result is attached. This is the state of a segment whose
    // planes cut nothing, and it too has to be forgotten when an invalidation arrives.
    cache->cut_geometry_computed = -1;
    // Bit 0x100000 is the one that invalidates the cut geometry; 0x2 keeps the geometry redraw the
    // fixture starts with. After the walk the mark is gone and the items will be computed afresh.
    display_->change_word = 0x2 | 0x100000;
    walk("/scene");
    EXPECT_EQ(cache->cut_geometry_computed, 0);
    EXPECT_EQ(cache->cut_geometry, nullptr);
}

/* ---- cut geometry ---- */

class SegmentWalkCutTest : public SegmentWalkTest {
protected:
    /* /scene with a polyline, and a computed cut result on it: one
     * polyline item made by the plane of serial 7. The rendition cuts by
     * one set holding the planes `serials` (plane i: x - i <= 0). */
    void build(std::vector<int32_t> serials)
    {
        // Builds by hand what the cutting step would have left behind. The tests can then check
        // how the walk draws a cut result without depending on how one is computed.
        TC_Open_Segment("/scene");
        polyline(0);
        TC_Close_Segment();
        auto *item = reinterpret_cast<tt_polyline *>(new_object(sizeof(tt_polyline), TYPE_POLYLINE, nullptr));
        item->point_count = item->point_capacity = 2;
        item->points = static_cast<float *>(pool_alloc_zeroed(sizeof(float) * 6));
        item->points[3] = 1.0f;
        auto *entry = static_cast<tt_cut_result_entry *>(pool_alloc_zeroed(sizeof(tt_cut_result_entry)));
        entry->items = &item->geometry.header;
        // Ties the entry to the plane that made it. When the items are drawn, the plane with this
        // serial must not clip them, because they lie in it.
        entry->plane_identity = 7;
        auto *result = static_cast<tt_cut_result *>(pool_alloc_zeroed(sizeof(tt_cut_result)));
        result->entries = entry;
        cut_item_ = &item->geometry.header;
        tt_driver_cache *cache = new_driver_cache();
        cache->cut_geometry = result;
        // The mark tells the walk that the result is up to date, so it draws the item attached
        // here.
        cache->cut_geometry_computed = -1;
        segment("/scene")->driver_cache = cache;

        take(modify_transform_rendition(context_));
        take(modify_options_rendition(context_));
        context_->options->visibility_sub[0] = VISIBLE_LINES;
        tt_cutting_planes *planes = new_cutting_planes(display_);
        auto *section = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
        auto *set = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
        for (int32_t serial : serials) {
            // Sections and sets each get nodes of their own for the same plane, as a node can be
            // linked into one list only and is freed along with it.
            for (tt_plane_list *list : {section, set}) {
                auto *node = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
                node->serial = serial;
                node->plane[0] = node->transformed[0] = 1.0f;
                // The coefficients are (1, 0, 0, -serial), which for serial 7 means x - 7 <= 0.
                // The transformed copy has the same values, as if there were no transformation.
                node->plane[3] = node->transformed[3] = -static_cast<float>(serial);
                // Nodes go in at the head, so the list is in the reverse order of `serials`. The
                // count is raised in the same step to stay in line with the number of nodes.
                node->next = list->planes;
                list->planes = node;
                ++list->plane_count;
            }
        }
        planes->sections = section;
        planes->sets = set;
        context_->transform->cutting_planes = planes;
        context_->transform->flags |= TRANSFORM_CUTTING_PLANES;
    }
    tt_object_header *cut_item_ = nullptr;
};

TEST_F(SegmentWalkCutTest, ACutItemAloneInItsSetIsDrawnWithoutCuttingPlanes)
{
    build({7});
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 2u) << "own geometry, then the cut item";
    EXPECT_EQ(g_drawn[0].table, "driver");
    EXPECT_TRUE(g_drawn[0].has_planes);
    EXPECT_EQ(g_drawn[1].items, std::vector<tt_object_header *>{cut_item_});
    EXPECT_EQ(g_drawn[1].table, DRAW_CUT_GEOMETRY_TABLE);
    // Taking the item's own plane out leaves the set empty, so no planes are left at all. The
    // clipping bits must go as well, or drivers would be told to clip by planes that are not
    // there.
    EXPECT_FALSE(g_drawn[1].has_planes);
    EXPECT_FALSE(g_drawn[1].transform_flags & (TRANSFORM_CUTTING_PLANES | TRANSFORM_HARDWARE_CLIP_PLANES));
    EXPECT_EQ(g_drawn[1].display_lists, 0);
    // The cut items are drawn through a table pushed for them alone. It has to be off again, or
    // the next segment's own geometry would be drawn as if it were cut geometry.
    EXPECT_EQ(display_->actions, &display_->own_actions) << "the derived table is popped";
    EXPECT_NE(context_->transform->cutting_planes, nullptr) << "the rendition handed in keeps its planes";
}

TEST_F(SegmentWalkCutTest, TheOtherPlanesOfTheSetAreTurnedAround)
{
    build({7, 8});
    walk("/scene");
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_TRUE(g_drawn[1].has_planes);
    // Plane 7 made the item and drops out. Plane 8 remains with its first coefficient changed from
    // 1 to -1, so it clips from the other side.
    EXPECT_EQ(g_drawn[1].set_planes, (std::vector<std::pair<int32_t, float>>{{8, -1.0f}}));
    EXPECT_EQ(context_->transform->cutting_planes->sets->plane_count, 2);
}

TEST_F(SegmentWalkCutTest, NoCutGeometryWithoutItsVisibilityOrDuringTheReplay)
{
    build({7});
    // Only the bit for cut geometry is taken away. The single draw left is the segment's own
    // polyline, so the computed result on the cache is ignored, not discarded: the test goes on to
    // use it.
    context_->options->visibility &= ~VISIBLE_CUT_GEOMETRY;
    walk("/scene");
    EXPECT_EQ(g_drawn.size(), 1u);
    context_->options->visibility |= VISIBLE_CUT_GEOMETRY;
    take(modify_flags_rendition(context_));
    // The replay bit is in both words, so there is no difference for the walk to deal with and no
    // handler is needed. What keeps the drawing away is the pass being in force.
    context_->flags->words[0] = context_->flags->words[1] = PASS_DEFERRED_WINDOW_REPLAY;
    g_drawn.clear();
    walk("/scene");
    EXPECT_TRUE(g_drawn.empty()) << "the replay draws neither own nor cut geometry";
}

/* ---- deferral ---- */

TEST_F(SegmentWalkTest, AnUnhandledDifferenceIsQueuedWhileWindowsAreDeferred)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    tt_net_rendition *r = modify_flags_rendition(clone_net_rendition(context_));
    r->flags->words[0] = PASS_DEFERRED_A;  // in force, no longer requested: nothing handles it
    r->flags->words[1] = 0;
    default_draw_segment_tree(r, segment("/scene"));
    // Without window deferral the segment is neither drawn nor queued. Drawing it anyway would
    // show it with a pass that should no longer apply.
    EXPECT_TRUE(g_drawn.empty()) << "nothing is drawn without the deferral";
    EXPECT_EQ(display_->queues[0].head, nullptr);

    display_->windows.window_deferral = 1;
    display_->change_word = 0x2;
    default_draw_segment_tree(r, segment("/scene"));
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(display_->change_word, 0x2) << "the change word is the update's again after the call";
    int queued = 0;
    // The test does not say which of the display's queues takes the record, so the records in all
    // of them are added up.
    for (tt_display_queue &q : display_->queues)
        for (auto *d = static_cast<tt_deferred_record *>(q.head); d; d = d->next)
            ++queued;
    EXPECT_EQ(queued, 1);
    for (tt_display_queue &q : display_->queues) {
        for (auto *d = static_cast<tt_deferred_record *>(q.head), *next = d; d; d = next) {
            // The link is read before the record is freed, as it lies inside the record.
            // Afterwards the queue gets back its empty state, with the tail on its own head.
            next = d->next;
            free_deferred_record(d);
        }
        q.head = nullptr;
        q.tail = &q.head;
    }
    display_->windows.window_deferral = 0;
    free_net_rendition(r);
}

} // namespace

namespace {

/* What draw_subtree_with_mark hands the display's walk. */
struct marked_walk {
    tt_net_rendition *rendition;
    tt_segment *segment;
    // The words are copied during the call. The rendition they come from is a private copy that is
    // freed before the test looks, so its pointer serves just for the comparison of addresses.
    uint32_t words[2];
};
std::vector<marked_walk> g_marked;

void record_marked_walk(tt_net_rendition *r, tt_segment *s)
{
    g_marked.push_back({r, s, {r->flags->words[0], r->flags->words[1]}});
}

TEST_F(SegmentWalkTest, ASubtreeDrawnWithTheMarkGetsItInAPrivateFlagPart)
{
    TC_Open_Segment("/scene");
    polyline(0);
    TC_Close_Segment();
    // Two roots share one flag part: marking through one leaves the other.
    tt_net_rendition *r = clone_net_rendition(context_);
    // The flag part is made private to `r` first and shared with `sharer` by the clone below. The
    // words are thus known, and the part has exactly the second holder the test is about.
    r = replace_rendition(r, modify_flags_rendition(r));
    r->flags->words[0] = PASS_LIGHTING;
    r->flags->words[1] = PASS_LIGHTING | PASS_DEPTH_BUFFER;
    tt_net_rendition *sharer = clone_net_rendition(r);
    tt_flags_rendition *shared = r->flags;
    ASSERT_EQ(sharer->flags, shared);
    const uint32_t count_before = shared->reference_count;

    g_marked.clear();
    // The subtree has to go through the display's slot and not straight to the standard walk. With
    // the recorder there, the call ends after one level and draws nothing.
    display_->own_actions.draw_segment_tree = record_marked_walk;
    draw_subtree_with_mark(r, segment("/scene"));
    ASSERT_EQ(g_marked.size(), 1u);
    EXPECT_EQ(g_marked[0].segment, segment("/scene"));
    EXPECT_NE(g_marked[0].rendition, r);
    // The mark is the text marker bit, added to the word in force while the requested word stays
    // as it is. The depth buffer bit is still requested and not in force, so pending passes are
    // not lost.
    EXPECT_EQ(g_marked[0].words[0], PASS_LIGHTING | PASS_TEXT_MARKER);
    EXPECT_EQ(g_marked[0].words[1], PASS_LIGHTING | PASS_DEPTH_BUFFER);
    // Neither root was written, and the copy is gone again.
    EXPECT_EQ(r->flags, shared);
    EXPECT_EQ(shared->words[0], PASS_LIGHTING);
    // An equal count shows that the private copy neither kept a hold on the shared part nor gave
    // back one it did not have.
    EXPECT_EQ(shared->reference_count, count_before);

    // A null rendition or segment is ignored without reaching the walk, so the number of recorded
    // calls stays at 1.
    draw_subtree_with_mark(nullptr, segment("/scene"));
    draw_subtree_with_mark(r, nullptr);
    EXPECT_EQ(g_marked.size(), 1u);
    free_net_rendition(sharer);
    free_net_rendition(r);
}

} // namespace

/* ---- simple shadows ---- */

namespace {

/* The two shadow words of the renditions own geometry is drawn with:
 * word 0 "on", word 1 the request ("on" or "auto"). */
std::vector<std::pair<int32_t, int32_t>> g_shadow_words;
// Takes the place of draw_segment and notes the two words for each segment drawn. The item chain
// is not needed here, as the order of the calls tells the segments apart.
void record_shadow_words(tt_net_rendition *r, tt_object_header *)
{
    g_shadow_words.emplace_back(r->effects->auto_shadow[0], r->effects->auto_shadow[1]);
}

} // namespace

/* The set-up runs where the request word is set ("on" or "auto"), makes
 * the segment's shadow record, and takes the request off for the subtree
 * while the "on" word stays. */
TEST_F(SegmentWalkTest, TheShadowRequestIsTakenOffTheSubtreeAndTheRecordMade)
{
    // "auto" and "on" both ask for the set-up and both lose the request word below the segment.
    // They differ in the first word, which stays -1 for "on" and is 0 for "auto".
    struct {
        const char *option;
        bool record;                         // the segment gets a shadow record
        std::pair<int32_t, int32_t> inner;   // the words its subsegment draws with
    } cases[] = {
        {"simple shadow=auto", true, {0, 0}},
        {"simple shadow=on", true, {-1, 0}},
        {"simple shadow=off", false, {0, 0}},
    };
    for (const auto &c : cases) {
        TC_Open_Segment("/scene/shadowed");
        TC_Set_Rendering_Options(c.option);
        polyline(0);
        TC_Open_Segment("inner");
        polyline(1);
        TC_Close_Segment();
        TC_Close_Segment();
        display_->own_actions.draw_segment = record_shadow_words;
        g_shadow_words.clear();
        walk("/scene");
        auto *cache = static_cast<tt_driver_cache *>(segment("/scene/shadowed")->driver_cache);
        EXPECT_EQ(cache && cache->simple_shadow, c.record) << c.option;
        // One call for the shadowed segment and one for "inner". A segment's own geometry is drawn
        // before its subsegments, so index 1 is the inner one.
        ASSERT_EQ(g_shadow_words.size(), 2u) << c.option;
        EXPECT_EQ(g_shadow_words[1], c.inner) << c.option;
        // The tree is removed after each case. Otherwise the next option would be set on a segment
        // that still has its shadow record and its geometry from the case before.
        TC_Delete_Segment("/scene");
    }
}

/* ---- through whole updates on the recording driver ---- */

namespace {

/* "/screen" on a recording driver whose device actions record: the walk,
 * the passes and the primitives are the standard ones. Every device
 * polyline's width in pixels is kept, in the order of the calls. */
class SegmentWalkUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override
    {
        recorder_.reset();
        TC_Reset_System();
    }

    // Separate from SetUp so that a test can build its scene and set system options before the
    // display exists. It must be called once before the first update, as there is no driver on
    // "/screen" until then.
    void start()
    {
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        recorder_->intercept<driver_action_types::draw_dc_polyline_action>(
            &tt_driver_actions::draw_dc_polyline, [this](tt_net_rendition *, int32_t count, const tt_dc_point *p) {
                const int32_t n = count < 0 ? -count : count;
                float low = p[0].x, high = p[0].x;
                for (int32_t i = 1; i < n; ++i) {
                    low = std::min(low, p[i].x);
                    high = std::max(high, p[i].x);
                }
                widths_.push_back(high - low);
            });
        // The display is set up here but not drawn. Widths are collected from the first
        // TC_Update_Display on.
        ASSERT_NE(recorder_->set_on("/screen"), nullptr);
    }

    /* A horizontal line of `length` from x = `x` in the open segment. */
    static void line(float x, float length)
    {
        const float points[6] = {x, 0.1f, 0, x + length, 0.1f, 0};
        TC_Insert_Polyline(2, points);
    }

    /* The widths drawn, rounded to whole pixels. */
    std::vector<int> widths() const
    {
        std::vector<int> out;
        // Adding 0.5 before the cast rounds to the nearest pixel, since the widths are not
        // negative: 79.6 becomes 80. Whole numbers let two updates be compared for equality.
        for (float w : widths_)
            out.push_back(static_cast<int>(w + 0.5f));
        return out;
    }

    std::unique_ptr<recording_driver> recorder_;
    std::vector<float> widths_;
};

/* The include of "/screen" that includes `target`, or null. */
tt_include *include_of(const char *target)
{
    // The comparison goes through include_target and not through the stored pointer, so an include
    // is also found after its segment was replaced by a tree of instances.
    tt_segment *included = find_one_segment(target);
    for (tt_object_header *c = find_one_segment("/screen")->contents; c; c = c->next)
        if (c->type == TYPE_INCLUDE && include_target(c) == included)
            return reinterpret_cast<tt_include *>(c);
    return nullptr;
}

/* The segments the instances below `instance` stand for, in order. */
std::vector<tt_object_header *> instance_children(const tt_instance *instance)
{
    // Gives the segments one level down only, in the order in which the instances are linked.
    // Entries of other types are passed over.
    std::vector<tt_object_header *> out;
    for (tt_object_header *c = instance->children; c; c = c->next)
        if (c->type == TYPE_INSTANCE)
            out.push_back(reinterpret_cast<tt_instance *>(c)->stands_for);
    return out;
}

/* The walk in each threading mode: without threads the walk makes the
 * instances itself; in full threading it draws under the shared side and
 * holds the step for the update's own exclusive hold at its end, so that
 * either way the include has its instances when the update returns. */
class SegmentWalkInstancingTest : public SegmentWalkUpdateTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        SegmentWalkUpdateTest::SetUp();
        if (*GetParam())
            TC_Define_System_Options(GetParam());
    }
};

TEST_P(SegmentWalkInstancingTest, WithInstancingOnAnIncludeTakesATreeOfInstancesAndDrawsAsBefore)
{
    TC_Open_Segment("/lib/part");
    line(-0.8f, 0.2f);
    TC_Open_Segment("sub");
    line(-0.4f, 0.4f);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Open_Segment("/screen");
    TC_Set_Window_Frame("off");  // no frame lines among the widths
    TC_Include_Segment("/lib/part");
    TC_Close_Segment();
    start();
    tt_segment *part = find_one_segment("/lib/part");
    tt_segment *sub = find_one_segment("/lib/part/sub");
    tt_include *include = include_of("/lib/part");
    ASSERT_NE(include, nullptr);
    // Taken while the include still holds the segment directly. The later checks use it as a base,
    // so a hold that was lost or taken twice would show.
    const int32_t part_references = part->header.reference_count;

    // Without the switch the include keeps its segment.
    TC_Update_Display();
    const std::vector<int> plain = widths();
    ASSERT_EQ(plain.size(), 2u) << ::testing::PrintToString(plain);
    EXPECT_EQ(include->included, &part->header);

    // With it, the next walk that meets the include gives it instances.
    TC_Open_Segment("/screen");
    TC_Set_Color("lines=red");  // the include is walked again
    TC_Close_Segment();
    // The switch alone changes nothing until a walk meets the include, hence the colour change
    // above that makes the update walk it again.
    set_instancing_switch(true);
    widths_.clear();
    TC_Update_Display();
    // The widths are compared in order and number, so a part drawn twice or left out through the
    // instances would be noticed.
    EXPECT_EQ(widths(), plain) << "drawn as before";
    ASSERT_NE(include->included, nullptr);
    ASSERT_EQ(static_cast<int>(include->included->type), static_cast<int>(TYPE_INSTANCE));
    auto *top = reinterpret_cast<tt_instance *>(include->included);
    EXPECT_EQ(top->stands_for, &part->header);
    // The link runs both ways: the instance names the segment it stands for, and the segment leads
    // to its instances. The second direction is what lets a later change below the segment find
    // the tree.
    EXPECT_EQ(part->instances, top);
    EXPECT_EQ(part->header.reference_count, part_references) << "the instance holds what the include held";
    EXPECT_EQ(instance_children(top), std::vector<tt_object_header *>{&sub->header});
    EXPECT_EQ(include_target(&include->header), part);

    // A segment made below afterwards joins the tree and is drawn.
    TC_Open_Segment("/lib/part/more");
    // With 0.6 it is longer than the 0.2 and 0.4 drawn before, so the largest width grows when it
    // is drawn. An update might draw just the changed part, which is why the whole list is not
    // compared.
    line(0.2f, 0.6f);
    TC_Close_Segment();
    widths_.clear();
    TC_Update_Display();
    tt_segment *more = find_one_segment("/lib/part/more");
    // In the order of the contents: subsegments by name.
    EXPECT_EQ(instance_children(top), (std::vector<tt_object_header *>{&more->header, &sub->header}));
    const std::vector<int> after = widths();
    ASSERT_FALSE(after.empty());
    EXPECT_GT(*std::max_element(after.begin(), after.end()), *std::max_element(plain.begin(), plain.end()))
        << "the longest line, the new one, is drawn";

    // Taking the include away lets the instances go with their holds.
    TC_Open_Segment("/screen");
    TC_Flush_Contents(".", "includes");
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_EQ(part->instances, nullptr);
    // One less than at the start: the hold passed from the include to the instance and went with
    // it. A difference of 0 here would mean a segment that could never be freed.
    EXPECT_EQ(part->header.reference_count, part_references - 1);
}

INSTANTIATE_TEST_SUITE_P(ThreadingModes, SegmentWalkInstancingTest, ::testing::Values("", "multithreading"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Googletest accepts only letters, digits and underscores in the name
                             // of a case, so the modes get names of their own instead of the
                             // option text.
                             return *info.param ? std::string("FullThreading") : std::string("NoThreading");
                         });

TEST_F(SegmentWalkUpdateTest, WithInstancingOffIncludesKeepTheirSegments)
{
    TC_Open_Segment("/lib/part");
    line(-0.8f, 0.2f);
    TC_Close_Segment();
    TC_Open_Segment("/screen");
    TC_Include_Segment("/lib/part");
    TC_Close_Segment();
    start();
    TC_Update_Display();
    tt_include *include = include_of("/lib/part");
    ASSERT_NE(include, nullptr);
    // The include still points straight at the segment after an update that drew it. Instances are
    // thus made because of the switch, and not as a side effect of walking an include.
    EXPECT_EQ(include->included, &find_one_segment("/lib/part")->header);
    EXPECT_EQ(find_one_segment("/lib/part")->instances, nullptr);
}

/* A closed cube of side `size` around (x, 0, 0) in the open segment. */
void cube(float x, float size)
{
    // Corners 0 to 3 form the square at z = -h and 4 to 7 the one at z = +h, in the same order.
    // For a size of 0.4, h is 0.2 and the plane z = 0 goes through the middle.
    const float h = size / 2;
    const float points[24] = {x - h, -h, -h, x + h, -h, -h, x + h, h, -h, x - h, h, -h,
                              x - h, -h, h,  x + h, -h, h,  x + h, h, h,  x - h, h, h};
    // Six faces of four corners, each written as its count followed by the indices: 6 * 5 = 30
    // numbers. The faces share their corners, which is what makes the shell closed and able to
    // yield a capping face.
    const int32_t faces[30] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                               4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7};
    TC_Insert_Shell(8, points, 30, faces);
}

/* The kinds of the items of a segment's cut result: polylines and
 * shells, with the loops (faces) of each shell. */
struct cut_items {
    int polylines = 0;
    int shells = 0;
    int loops = 0;
    // Lets EXPECT_EQ compare all three counts at once, so a new field would be included without
    // further work.
    bool operator==(const cut_items &) const = default;
};
// Adds up the items over the entries of the segment's result. A segment without a result gives
// zeros, which the table of cases below writes as {}.
cut_items cut_items_of(const char *path)
{
    cut_items out;
    const tt_cut_result *result = segment_cut_result(find_one_segment(path));
    for (const tt_cut_result_entry *e = result ? result->entries : nullptr; e; e = e->next)
        for (const tt_object_header *item = e->items; item; item = item->next) {
            if (item->type == TYPE_POLYLINE) {
                ++out.polylines;
            } else if (item->type == TYPE_SHELL) {
                ++out.shells;
                const auto *shell = reinterpret_cast<const tt_shell *>(item);
                // Steps from one face to the next by the count in front of it, taking its
                // magnitude because a count can be negative. For two faces of four corners the
                // positions are 0 and 5, and the loop ends at 10.
                for (int32_t i = 0; i < shell->face_list_length; i += 1 + std::abs(shell->face_list[i]))
                    ++out.loops;
            }
        }
    return out;
}

// Used by googletest to print both sides of a failed comparison in words.
std::ostream &operator<<(std::ostream &os, const cut_items &c)
{
    return os << c.polylines << " polylines, " << c.shells << " shells of " << c.loops << " loops";
}

/* Two cubes in two subsegments of "/screen/model", cut through the middle
 * by a plane of the model: each level keeps its edges and capping faces
 * where the level says. */
TEST_F(SegmentWalkUpdateTest, EachCutLevelClosesItsLoopsWhereItSays)
{
    struct {
        const char *level;
        cut_items model, a, b;
    } cases[] = {
        // Each solid closed as it is cut: edges and a capping face each.
        {"entity", {}, {1, 1, 1}, {1, 1, 1}},
        // Each segment closes its own cut into edges only.
        {"segment", {}, {1, 0, 0}, {1, 0, 0}},
        // The whole tree closes into the model: both loops, one face.
        {"segment tree", {2, 1, 2}, {}, {}},
    };
    for (const auto &c : cases) {
        // Starts each level from an empty system, so that neither planes nor cached results from
        // the level before can add to the counts.
        TC_Reset_System();
        TC_Open_Segment("/screen/model");
        TC_Set_Rendering_Options((std::string("cut geometry options=(level=") + c.level + ")").c_str());
        TC_Set_Visibility("cut geometry=on");
        // The plane z = 0 is set on the model and so applies to both cubes below it. They reach
        // from -0.2 to 0.2 in z and are cut in half, at x from -0.7 to -0.3 and from 0.3 to 0.7.
        TC_Insert_Cutting_Plane(0, 0, 1, 0);
        TC_Open_Segment("a");
        cube(-0.5f, 0.4f);
        TC_Close_Segment();
        TC_Open_Segment("b");
        cube(0.5f, 0.4f);
        TC_Close_Segment();
        TC_Close_Segment();
        start();
        TC_Update_Display();
        // The three segments are checked for every level, the empty ones too. A level that closed
        // its loops in the right place but also left them elsewhere would have its cut drawn
        // twice.
        EXPECT_EQ(cut_items_of("/screen/model"), c.model) << c.level;
        EXPECT_EQ(cut_items_of("/screen/model/a"), c.a) << c.level;
        EXPECT_EQ(cut_items_of("/screen/model/b"), c.b) << c.level;
        // The driver is dropped before the next round resets the system, in the same order as in
        // TearDown. The next call of start then makes a new one.
        recorder_.reset();
    }
}

} // namespace
