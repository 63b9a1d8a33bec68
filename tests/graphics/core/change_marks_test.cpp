// Tests of change marks, the contains word, regions and bounding
// propagation over a small segment tree.
#include <gtest/gtest.h>

#include "graphics/core/bounding.h"
#include "graphics/core/change_marks.h"
#include "graphics/core/geometry_records.h"
#include "graphics/core/segments.h"
#include "graphics/core/tolvar.h"
#include "graphics/core/world.h"

namespace {

// Raises changes at a low object and checks how far they climb towards the root: change words,
// contains bits and bounding volumes. The fixture builds /a, /a/b and one item under /a/b, then
// clears the marks that building them left, so what a test reads comes from its own calls. Tests
// set segment and system flags by hand before marking and then read the words of each level. The
// region arithmetic is checked on plain values, without a tree.
tt_segment *segment(const char *path)
{
    TC_Create_Segment(path);  // starts the system when needed
    return create_segment_by_path(path);
}

// Links a new object at the head of the owner's geometry list. Each item's back holds the address
// of the pointer that leads to it: the owner's geometry field for the first item, the previous
// item's next for the others.
tt_object_header *new_item(tt_segment *owner, uint8_t type, size_t size)
{
    tt_object_header *item = new_object(size, type, &owner->header);
    item->change_flags = CHANGED_NEW_GEOMETRY;
    item->next = owner->geometry;
    item->back = &owner->geometry;
    // Must run before the head is replaced: the old first item is still reached through
    // owner->geometry here, and its back has to point at the new item's next.
    if (owner->geometry)
        owner->geometry->back = &item->next;
    owner->geometry = item;
    return item;
}

class ChangeMarksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        a = segment("/a");
        b = segment("/a/b");
        item = new_item(b, TYPE_POLYLINE, sizeof(tt_polyline));
        // Creating segments leaves marks, and a bit already held ends a climb early, so tests need
        // empty words to start from.
        clear_change_flags(_TOLVAR->root);
        _TOLVAR->pending_changes = 0;
    }
    void TearDown() override { TC_Reset_System(); }

    tt_segment *a = nullptr, *b = nullptr;
    tt_object_header *item = nullptr;
};

TEST_F(ChangeMarksTest, RedrawMarkReachesTheRootAndARepeatStopsAtTheItem)
{
    mark_changed_and_update(item, CHANGED_REDRAW);
    for (tt_object_header *o : {item, &b->header, &a->header, &_TOLVAR->root->header})
        EXPECT_TRUE(o->change_flags & CHANGED_REDRAW);
    EXPECT_NE(_TOLVAR->pending_changes, 0);

    // A repeat stops at the item, which already holds the bit: no ancestor
    // is visited again.
    a->header.change_flags = 0;
    // Only the segments are wiped and the item keeps its bit, so a climb that went on past the
    // item would show here.
    b->header.change_flags = 0;
    mark_changed_and_update(item, CHANGED_REDRAW);
    EXPECT_EQ(b->header.change_flags, 0u);
    EXPECT_EQ(a->header.change_flags, 0u);
    EXPECT_TRUE(item->change_flags & CHANGED_REDRAW);
}

TEST_F(ChangeMarksTest, IsolatedDisplayStopsMarksFromBelow)
{
    for (uint32_t display_flag : {SEGMENT_HAS_WINDOW, SEGMENT_OWN_WINDOW, 0x200u, SEGMENT_HEURISTICS_A}) {
        clear_change_flags(_TOLVAR->root);
        a->segment_flags = SEGMENT_ISOLATED | display_flag;
        mark_changed_and_update(item, CHANGED_REDRAW);
        EXPECT_FALSE(_TOLVAR->root->header.change_flags & CHANGED_REDRAW) << std::hex << display_flag;
        EXPECT_TRUE(b->header.change_flags & CHANGED_REDRAW);
    }
    // Isolation alone, without a display flag, does not stop a mark. (An
    // isolated display is cleared by its own update, so clear it first.)
    a->segment_flags = 0;
    // The clear has to get down to the item: if it kept its redraw bit, the next mark would stop
    // there and never reach the root.
    clear_change_flags(_TOLVAR->root);
    a->segment_flags = SEGMENT_ISOLATED;
    mark_changed_and_update(item, CHANGED_REDRAW);
    EXPECT_TRUE(_TOLVAR->root->header.change_flags & CHANGED_REDRAW);
}

TEST_F(ChangeMarksTest, SegmentMarksPassOnlyChangedBelowAboveTheirStop)
{
    // The mark starts on a segment here, not on an item, so b itself holds the full bits. The word
    // of a is compared for equality, so any of the three leaking upwards fails the test.
    mark_changed(&b->header, CHANGED_LOCAL | CHANGED_NEW | CHANGED_REDRAW, WHOLE_WINDOW_REGION, 0);
    EXPECT_TRUE(b->header.change_flags & CHANGED_LOCAL);
    EXPECT_EQ(a->header.change_flags, CHANGED_BELOW);
    EXPECT_NE(_TOLVAR->pending_changes, 0);

    // From an item the local bit is dropped at the first segment.
    mark_changed(item, CHANGED_LOCAL | CHANGED_GEOMETRY_4, WHOLE_WINDOW_REGION, 0);
    EXPECT_TRUE(item->change_flags & CHANGED_LOCAL);
    // a already holds CHANGED_BELOW from the mark before, but this bit is new to it, so the climb
    // still goes through.
    EXPECT_TRUE(a->header.change_flags & CHANGED_GEOMETRY_4);
    EXPECT_FALSE(a->header.change_flags & CHANGED_LOCAL);
}

TEST_F(ChangeMarksTest, WindowsExplicitlyOffPassOnlyChangedBelow)
{
    a->segment_flags = SEGMENT_HAS_WINDOW | SEGMENT_WINDOWS_OFF;
    mark_changed_and_update(item, CHANGED_REDRAW | CHANGED_GEOMETRY_1);
    // Without the two window flags on a, the redraw bit of an item reaches the root, as the first
    // test shows.
    EXPECT_EQ(_TOLVAR->root->header.change_flags, CHANGED_BELOW);
}

TEST_F(ChangeMarksTest, UpdateControlOffMarksNothing)
{
    _TOLVAR->system_flags &= ~SYSTEM_UPDATE_CONTROL;
    mark_changed_and_update(item, CHANGED_REDRAW);
    EXPECT_EQ(item->change_flags, 0u);
    EXPECT_EQ(_TOLVAR->pending_changes, 0);
}

TEST_F(ChangeMarksTest, ClearingMovesWordsToPrevious)
{
    mark_changed_and_update(item, CHANGED_REDRAW | 0x8000);
    clear_change_flags(_TOLVAR->root);
    EXPECT_EQ(item->change_flags, 0u);
    // The saved word lacks the 0x8000 that was passed in with the mark.
    EXPECT_EQ(item->previous_changes, CHANGED_REDRAW);
    EXPECT_EQ(b->header.change_flags, 0u);
}

/* Window lookup over a table kept by the test. */
tt_window_fields g_window_fields;
tt_segment *g_window_segment = nullptr;
// Answers for one segment only. The fields it hands out are the global ones, so the test can read
// the damage that marking writes into them.
bool test_window_lookup(tt_segment *s, tt_segment_window *out)
{
    if (s != g_window_segment)
        return false;
    out->fields = &g_window_fields;
    out->record = nullptr;
    return true;
}

TEST_F(ChangeMarksTest, SubwindowRegionMapsToTheParent)
{
    // The lookup outlives the test, so the old one is kept and put back at the end.
    tt_segment_window_lookup old = set_segment_window_lookup(test_window_lookup);
    g_window_segment = b;
    g_window_fields = {};
    // b covers the left half of its parent. The marked region ends at 0 in b, which is -0.5 in the
    // parent: -1 plus half of the extent's width of 1.
    g_window_fields.extent = {-1, 0, -1, 1};
    b->segment_flags = SEGMENT_HAS_WINDOW;
    tt_window_region left_half = {-1, 0, -1, 1};
    mark_changed(item, CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW, left_half, 0);
    // The damage region stays in the window's coordinates...
    EXPECT_FLOAT_EQ(g_window_fields.damage.right, 0.0f);
    // ...and the parent receives the region without the whole-window bit.
    EXPECT_FALSE(a->header.change_flags & CHANGED_WHOLE_WINDOW);
    set_segment_window_lookup(old);
}

TEST(Regions, MapUnionAndIntersect)
{
    tt_window_region r = {-1, 0, -1, 1};
    // The extent is 1 wide and a window's own range is 2 wide, so 0 maps to -1 + (0 + 1) / 2 =
    // -0.5. Mapping back to the child gives 0 again.
    region_to_parent(&r, {-1, 0, -1, 1});
    EXPECT_FLOAT_EQ(r.left, -1.0f);
    EXPECT_FLOAT_EQ(r.right, -0.5f);
    region_to_child(&r, {-1, 0, -1, 1});
    EXPECT_FLOAT_EQ(r.right, 0.0f);
    tt_window_region out;
    EXPECT_FALSE(region_intersect(&out, {-1, 0, -1, 1}, {0.00005f, 1, -1, 1}));
    EXPECT_TRUE(region_intersect(&out, {-1, 0.5f, -1, 1}, {0, 1, -1, 1}));
    EXPECT_FLOAT_EQ(out.left, 0.0f);
    // r runs from -1 to 0 and the added region from 0.5 to 1. The union is the rectangle around
    // both, so it counts as the whole window although neither covers the gap between them.
    region_union(&r, {0.5f, 1, -1, 1});
    EXPECT_TRUE(region_covers_window(r));
}

TEST_F(ChangeMarksTest, ContainsFlagsClimbUntilHeld)
{
    propagate_contains_flags(b, CONTAINS_LINES);
    EXPECT_TRUE(a->contains & CONTAINS_LINES);
    EXPECT_TRUE(_TOLVAR->root->contains & CONTAINS_LINES);

    // Bits every ancestor holds already are set on the segment only.
    tt_segment *c = segment("/a/c");
    a->contains |= CONTAINS_TEXT;
    _TOLVAR->root->contains |= CONTAINS_TEXT;
    // b is a sibling of c and still holds the lines bit from above. Emptying it makes a stray
    // write to a sibling visible.
    b->contains = 0;
    propagate_contains_flags(c, CONTAINS_TEXT);
    EXPECT_TRUE(c->contains & CONTAINS_TEXT);
    EXPECT_EQ(b->contains, 0u);
}

TEST_F(ChangeMarksTest, BoundingChangeGrowsAncestorsAndStopsWhenNothingGrows)
{
    tt_bounding box{};
    box.form = BOUNDING_CUBOID;
    box.cuboid = {{0, 0, 0}, {1, 2, 3}};
    propagate_bounding_change(b, &box, nullptr);
    ASSERT_NE(b->bounds, nullptr);
    ASSERT_NE(a->bounds, nullptr);
    EXPECT_FLOAT_EQ(a->bounds->cuboid.max[2], 3.0f);

    // A fixed volume is left alone.
    b->bounds->flags |= BOUNDING_FIXED;
    // 10 lies outside the present 3, so only the fixed flag keeps the volume from growing.
    box.cuboid.max[2] = 10;
    propagate_bounding_change(b, &box, nullptr);
    EXPECT_FLOAT_EQ(b->bounds->cuboid.max[2], 3.0f);

    // With the option off nothing moves.
    _TOLVAR->system_flags &= ~SYSTEM_BOUNDING_VOLUMES;
    // Called on a, which is not fixed, with a box that would raise its top from 3 to 10; the
    // cleared option alone holds it back.
    propagate_bounding_change(a, &box, nullptr);
    EXPECT_FLOAT_EQ(a->bounds->cuboid.max[2], 3.0f);
}

} // namespace
