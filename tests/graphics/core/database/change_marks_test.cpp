// Tests of change marks, the contains word, regions and bounding
// propagation over a small segment tree, and of the continuous update
// that changes run in full threading mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "tolvar.h"
#include "runtime/world.h"
#include "tests/graphics/core/exclusive_hold_probe.h"

namespace {

tt_segment *segment(const char *path)
{
    TC_Create_Segment(path);  // starts the system when needed
    return create_segment_by_path(path);
}

tt_object_header *new_item(tt_segment *owner, uint8_t type, size_t size)
{
    tt_object_header *item = new_object(size, type, &owner->header);
    item->change_flags = CHANGED_NEW_GEOMETRY;
    item->next = owner->geometry;
    item->back = &owner->geometry;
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
    b->header.change_flags = 0;
    mark_changed_and_update(item, CHANGED_REDRAW);
    EXPECT_EQ(b->header.change_flags, 0u);
    EXPECT_EQ(a->header.change_flags, 0u);
    EXPECT_TRUE(item->change_flags & CHANGED_REDRAW);
}

TEST_F(ChangeMarksTest, IsolatedDisplayStopsMarksFromBelow)
{
    struct Case {
        uint32_t display_flag;
        uint32_t word;  // the isolated segment's own change word before the mark
    } cases[] = {
        {SEGMENT_HAS_WINDOW, 0}, {SEGMENT_OWN_WINDOW, 0},  {SEGMENT_LIGHTS_STATE, 0},
        {SEGMENT_HEURISTICS_A, 0}, {SEGMENT_HEURISTICS_B, CHANGED_NEW},  // the second state only while new
    };
    for (const Case &c : cases) {
        clear_change_flags(_TOLVAR->root);
        a->header.change_flags = c.word;
        a->segment_flags = SEGMENT_ISOLATED | c.display_flag;
        mark_changed_and_update(item, CHANGED_REDRAW);
        EXPECT_FALSE(_TOLVAR->root->header.change_flags & CHANGED_REDRAW) << std::hex << c.display_flag;
        EXPECT_TRUE(b->header.change_flags & CHANGED_REDRAW);
    }
    // The second heuristics state does not stop a mark at a segment that
    // was drawn before.
    a->segment_flags = 0;
    clear_change_flags(_TOLVAR->root);
    a->segment_flags = SEGMENT_ISOLATED | SEGMENT_HEURISTICS_B;
    mark_changed_and_update(item, CHANGED_REDRAW);
    EXPECT_TRUE(_TOLVAR->root->header.change_flags & CHANGED_REDRAW);
    // Isolation alone, without a display flag, does not stop a mark. (An
    // isolated display is cleared by its own update, so clear it first.)
    a->segment_flags = 0;
    clear_change_flags(_TOLVAR->root);
    a->segment_flags = SEGMENT_ISOLATED;
    mark_changed_and_update(item, CHANGED_REDRAW);
    EXPECT_TRUE(_TOLVAR->root->header.change_flags & CHANGED_REDRAW);
}

TEST_F(ChangeMarksTest, SegmentMarksPassOnlyChangedBelowAboveTheirStop)
{
    mark_changed(&b->header, CHANGED_LOCAL | CHANGED_NEW | CHANGED_REDRAW, WHOLE_WINDOW_REGION, 0);
    EXPECT_TRUE(b->header.change_flags & CHANGED_LOCAL);
    EXPECT_EQ(a->header.change_flags, CHANGED_BELOW);
    EXPECT_NE(_TOLVAR->pending_changes, 0);

    // From an item the local bit is dropped at the first segment.
    mark_changed(item, CHANGED_LOCAL | CHANGED_OVERDRAWN, WHOLE_WINDOW_REGION, 0);
    EXPECT_TRUE(item->change_flags & CHANGED_LOCAL);
    EXPECT_TRUE(a->header.change_flags & CHANGED_OVERDRAWN);
    EXPECT_FALSE(a->header.change_flags & CHANGED_LOCAL);
}

TEST_F(ChangeMarksTest, WindowsExplicitlyOffPassOnlyChangedBelow)
{
    a->segment_flags = SEGMENT_HAS_WINDOW | SEGMENT_WINDOWS_OFF;
    mark_changed_and_update(item, CHANGED_REDRAW | CHANGED_FACES);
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
    mark_changed_and_update(item, CHANGED_REDRAW | CHANGED_LIGHTING);
    clear_change_flags(_TOLVAR->root);
    EXPECT_EQ(item->change_flags, 0u);
    EXPECT_EQ(item->previous_changes, CHANGED_REDRAW);
    EXPECT_EQ(b->header.change_flags, 0u);
}

TEST_F(ChangeMarksTest, FullBitsReachTheTopmostIncludedSegmentWhateverTheWordsOnTheWay)
{
    // A mark of /a/b/c/d: the full bits climb to the topmost segment of
    // the path that something includes (else they stay on d), above it
    // only "changed below" goes on; words already held on the way end the
    // climb where they hold what would be added.
    tt_segment *c = segment("/a/b/c");
    tt_segment *d = segment("/a/b/c/d");
    constexpr uint32_t FULL = CHANGED_REDRAW | CHANGED_FACES | CHANGED_WHOLE_WINDOW;
    struct row {
        std::vector<const char *> included;
        uint32_t d_before, c_before;
        bool c_full, b_full, a_full;
    };
    const row rows[] = {
        {{}, 0, 0, false, false, false},
        {{"/a/b"}, 0, 0, true, true, false},
        {{"/a", "/a/b/c"}, 0, 0, true, true, true},
        // d held "changed below" already and so did c: the full bits must
        // still go up to /a/b.
        {{"/a/b"}, CHANGED_BELOW, CHANGED_BELOW, true, true, false},
        // Nothing included: d is the stop and held "changed below".
        {{}, CHANGED_BELOW, CHANGED_BELOW, false, false, false},
        // c holds the full bits: the climb ends at it, /a/b gets nothing.
        {{"/a/b"}, CHANGED_BELOW, FULL | CHANGED_BELOW, true, false, false},
    };
    int n = 0;
    for (const row &r : rows) {
        const std::string includer = "/x" + std::to_string(n++);
        TC_Open_Segment(includer.c_str());
        for (const char *path : r.included)
            TC_Include_Segment(path);
        TC_Close_Segment();
        clear_change_flags(_TOLVAR->root);
        d->header.change_flags = r.d_before;
        c->header.change_flags = r.c_before;
        mark_changed(&d->header, FULL, WHOLE_WINDOW_REGION, 0);
        EXPECT_EQ((d->header.change_flags & FULL), FULL) << n;
        EXPECT_EQ((c->header.change_flags & CHANGED_REDRAW) != 0, r.c_full) << n;
        EXPECT_EQ((b->header.change_flags & CHANGED_REDRAW) != 0, r.b_full) << n;
        EXPECT_EQ((a->header.change_flags & CHANGED_REDRAW) != 0, r.a_full) << n;
        TC_Delete_Segment(includer.c_str());
    }
}

/* Window lookup over a table kept by the test. */
tt_window_fields g_window_fields;
tt_segment *g_window_segment = nullptr;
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
    tt_segment_window_lookup old = set_segment_window_lookup(test_window_lookup);
    g_window_segment = b;
    g_window_fields = {};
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

TEST_F(ChangeMarksTest, RepeatedItemMarksStillAddTheirDamagedPart)
{
    struct Case {
        const char *what;
        tt_window_region first, second, damage;
    } cases[] = {
        {"two parts accumulate", {-0.5f, -0.25f, -0.5f, -0.25f}, {0.25f, 0.5f, 0.25f, 0.5f}, {-0.5f, 0.5f, -0.5f, 0.5f}},
        {"a part inside the damage", {-0.5f, 0.5f, -0.5f, 0.5f}, {0.0f, 0.25f, 0.0f, 0.25f}, {-0.5f, 0.5f, -0.5f, 0.5f}},
    };
    tt_segment_window_lookup old = set_segment_window_lookup(test_window_lookup);
    g_window_segment = b;
    b->segment_flags = SEGMENT_HAS_WINDOW;
    for (const Case &c : cases) {
        clear_change_flags(_TOLVAR->root);
        g_window_fields = {};
        g_window_fields.extent = WHOLE_WINDOW_REGION;
        const uint32_t bits = CHANGED_REDRAW | CHANGED_REGION;
        mark_changed(item, bits, c.first, 0);
        mark_changed(item, bits, c.second, 0);  // the item holds every bit already
        EXPECT_FLOAT_EQ(g_window_fields.damage.left, c.damage.left) << c.what;
        EXPECT_FLOAT_EQ(g_window_fields.damage.right, c.damage.right) << c.what;
        EXPECT_FLOAT_EQ(g_window_fields.damage.bottom, c.damage.bottom) << c.what;
        EXPECT_FLOAT_EQ(g_window_fields.damage.top, c.damage.top) << c.what;
        EXPECT_FALSE(b->header.change_flags & CHANGED_WHOLE_WINDOW) << c.what;
    }
    set_segment_window_lookup(old);
}

TEST_F(ChangeMarksTest, FrontContentsReMarkFollowsUpdateControl)
{
    tt_segment *c = segment("/a/c");
    c->header.flags |= OBJECT_FRONT;
    for (bool control : {true, false}) {
        clear_change_flags(_TOLVAR->root);
        a->segment_flags = SEGMENT_FRONT_CONTENTS;
        if (control)
            _TOLVAR->system_flags |= SYSTEM_UPDATE_CONTROL;
        else
            _TOLVAR->system_flags &= ~SYSTEM_UPDATE_CONTROL;
        mark_changed(&a->header, CHANGED_FRONT_REMARK | CHANGED_REDRAW, WHOLE_WINDOW_REGION, 0);
        EXPECT_EQ(c->header.change_flags & 0x17u, control ? 0x17u : 0u) << control;
        EXPECT_EQ(b->header.change_flags, 0u) << "not brought to the front";
        EXPECT_TRUE(a->header.change_flags & CHANGED_FRONT_REMARK);  // the mark itself always lands
    }
}

/* Window lookup over several window segments. */
struct tt_test_window {
    tt_segment *segment;
    tt_window_fields fields;
};
tt_test_window g_windows[2];
bool test_windows_lookup(tt_segment *s, tt_segment_window *out)
{
    for (tt_test_window &w : g_windows)
        if (w.segment == s) {
            out->fields = &w.fields;
            out->record = nullptr;
            return true;
        }
    return false;
}

TEST_F(ChangeMarksTest, WindowChangeMarksLaterSiblingWindowsWhereTheyOverlap)
{
    tt_segment *c = segment("/a/c");
    bool c_after_b = false;
    for (tt_object_header *p = b->header.next; p; p = p->next)
        c_after_b |= p == &c->header;
    ASSERT_TRUE(c_after_b);
    struct Case {
        const char *what;
        tt_window_region extent;  // of the later sibling, in the parent
        bool marked;
        tt_window_region damage;  // in the sibling's own coordinates
    } cases[] = {
        {"half overlap", {-0.5f, 0.5f, -1, 1}, true, {-1, 0, -1, 1}},
        {"whole parent", {-1, 1, -1, 1}, true, {-1, 0, -1, 1}},
        {"touching", {0.00005f, 1, -1, 1}, false, {}},
        {"beside", {0.5f, 1, -1, 1}, false, {}},
    };
    tt_segment_window_lookup old = set_segment_window_lookup(test_windows_lookup);
    for (const Case &k : cases) {
        clear_change_flags(_TOLVAR->root);
        a->segment_flags = SEGMENT_FRONT_CONTENTS;
        b->segment_flags = SEGMENT_HAS_WINDOW;
        c->segment_flags = SEGMENT_HAS_WINDOW;
        g_windows[0] = {b, {}};
        g_windows[0].fields.extent = {-1, 0, -1, 1};  // the left half of the parent
        g_windows[1] = {c, {}};
        g_windows[1].fields.extent = k.extent;
        // The whole of b changes; it arrives in the parent as (-1, -0.5).
        mark_changed(item, CHANGED_REDRAW | CHANGED_REGION | CHANGED_FACES, WHOLE_WINDOW_REGION, -1);
        EXPECT_TRUE(b->header.change_flags & CHANGED_WHOLE_WINDOW) << k.what;
        EXPECT_FALSE(a->header.change_flags & CHANGED_WHOLE_WINDOW) << k.what;
        // A sibling window under the change redraws the part it overlaps:
        // everything of a full redraw but the whole window.
        constexpr uint32_t partial_redraw = CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_OVERDRAWN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION | CHANGED_BELOW | CHANGED_SPECIAL_DRAWING;
        EXPECT_EQ(c->header.change_flags, k.marked ? partial_redraw : 0u) << k.what;
        if (k.marked) {
            const tt_window_region &d = g_windows[1].fields.damage;
            EXPECT_FLOAT_EQ(d.left, k.damage.left) << k.what;
            EXPECT_FLOAT_EQ(d.right, k.damage.right) << k.what;
            EXPECT_FLOAT_EQ(d.bottom, k.damage.bottom) << k.what;
            EXPECT_FLOAT_EQ(d.top, k.damage.top) << k.what;
        }
    }
    set_segment_window_lookup(old);
}

TEST(Regions, MapUnionAndIntersect)
{
    tt_window_region r = {-1, 0, -1, 1};
    region_to_parent(&r, {-1, 0, -1, 1});
    EXPECT_FLOAT_EQ(r.left, -1.0f);
    EXPECT_FLOAT_EQ(r.right, -0.5f);
    region_to_child(&r, {-1, 0, -1, 1});
    EXPECT_FLOAT_EQ(r.right, 0.0f);
    tt_window_region out;
    EXPECT_FALSE(region_intersect(&out, {-1, 0, -1, 1}, {0.00005f, 1, -1, 1}));
    EXPECT_TRUE(region_intersect(&out, {-1, 0.5f, -1, 1}, {0, 1, -1, 1}));
    EXPECT_FLOAT_EQ(out.left, 0.0f);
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
    box.cuboid.max[2] = 10;
    propagate_bounding_change(b, &box, nullptr);
    EXPECT_FLOAT_EQ(b->bounds->cuboid.max[2], 3.0f);

    // With the option off nothing moves.
    _TOLVAR->system_flags &= ~SYSTEM_BOUNDING_VOLUMES;
    propagate_bounding_change(a, &box, nullptr);
    EXPECT_FLOAT_EQ(a->bounds->cuboid.max[2], 3.0f);
}

} // namespace

/* ---- the continuous update and the database lock ---- */

/* One change an entry point makes under the exclusive side of the lock,
 * on a scene of "/scene/part" holding a polyline of line weight 2 and a
 * "/library" holding one to include. */
struct locked_change {
    const char *what;
    void (*change)();
};

TEST(ContinuousUpdateTest, FullThreadingRunsTheUpdateOnlyAfterTheExclusiveSideIsLeft)
{
    // Each entry point holds the continuous update off while it holds the
    // exclusive side and runs it once it has left it; the probe fails the
    // test when the update runs while a writer is active, and it does
    // not look at the hold-off itself.
    const locked_change changes[] = {
        {"an attribute", [] { TC_Open_Segment("/scene/part"); TC_Set_Line_Weight(3); TC_Close_Segment(); }},
        {"an attribute by pathname", [] { TC_QSet_Visibility("/scene/part", "lines=off"); }},
        {"a removed attribute", [] { TC_Open_Segment("/scene/part"); TC_UnSet_Line_Weight(); TC_Close_Segment(); }},
        // (A user index: option texts alone are read by no drawing and
        // ask for no update.)
        {"user options", [] { TC_Open_Segment("/scene/part"); TC_Set_User_Index(1, 2); TC_Close_Segment(); }},
        {"a polyline", [] {
             const float points[6] = {0, 0, 0, 1, 1, 0};
             TC_Open_Segment("/scene/part");
             TC_KInsert_Polyline(2, points);
             TC_Close_Segment();
         }},
        {"an include", [] { TC_Open_Segment("/scene"); TC_Include_Segment("/library"); TC_Close_Segment(); }},
        {"a copy", [] { TC_Copy_Segment("/scene/part", "/scene/copy"); }},
        {"a deleted segment", [] { TC_Delete_Segment("/scene/part"); }},
    };
    for (const locked_change &c : changes) {
        SCOPED_TRACE(c.what);
        TC_Reset_System();
        const float points[6] = {0, 0, 0, 1, 1, 0};
        TC_Open_Segment("/scene/part");
        TC_Insert_Polyline(2, points);
        TC_Set_Line_Weight(2);
        TC_Close_Segment();
        TC_Open_Segment("/library");
        TC_Insert_Polyline(2, points);
        TC_Close_Segment();
        ASSERT_NE(_TOLVAR->database_lock, nullptr);
        // As a finished update leaves the scene: every later change is new.
        clear_change_flags(_TOLVAR->root);
        _TOLVAR->pending_changes = 0;
        {
            exclusive_hold_probe::installed probe;
            c.change();
        }
        EXPECT_GT(exclusive_hold_probe::g_runs.load(), 0) << "the change ran the continuous update";
        EXPECT_EQ(exclusive_hold_probe::g_runs_under_exclusive.load(), 0);
    }
    TC_Reset_System();
}
