// Memory purge: what a purged segment keeps (one missing-geometry item
// with the kinds of what went), missing-geometry items already in the
// list, includes followed, and subsegments that turn the purge off.
#include <gtest/gtest.h>

#include <vector>

#include "database/change_marks.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/open_stack.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/purge.h"
#include <memory>
#include "tolvar.h"

namespace {

class PurgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Define_System_Options("");
    }
    void TearDown() override
    {
        TC_Reset_System();
    }

    // Opens the segment, creating it if needed, and leaves it open: the caller inserts into it and
    // has to close it. A path without a leading slash opens below the segment that is open at the
    // time.
    static tt_segment *segment(const char *path)
    {
        return as_segment(find_internal_key_object(TC_KOpen_Segment(path)));
    }

    /* A text item in the open segment `s`. */
    static TC_Key insert_text(tt_segment *s)
    {
        // The insertion goes to whichever segment is open; `s` takes no part in it and is only
        // checked against that segment.
        EXPECT_EQ(innermost_open_segment(current_context()), s);
        return TC_KInsert_Text(0, 0, 0, "text");
    }

    /* Polyline, marker and text in the open segment `s`. */
    static std::vector<TC_Key> fill(tt_segment *s)
    {
        const float points[6] = {0, 0, 0, 1, 1, 0};
        std::vector<TC_Key> keys;
        keys.push_back(TC_KInsert_Polyline(2, points));
        keys.push_back(TC_KInsert_Marker(0.5, 0.5, 0));
        keys.push_back(insert_text(s));
        return keys;
    }

    // The type codes in list order, so a comparison covers the order of the geometry as well as
    // its content.
    static std::vector<int> types(const tt_segment *s)
    {
        std::vector<int> t;
        for (tt_object_header *g = s->geometry; g; g = g->next)
            t.push_back(g->type);
        return t;
    }

    // The cast holds only for a missing-geometry item. The tests therefore assert the list's types
    // first and stop there if something else is at the head.
    static uint32_t kinds(tt_object_header *item)
    {
        return reinterpret_cast<tt_missing_geometry *>(item)->kinds;
    }

    // Clears the change marks from the root down, which leaves the items in the state of a
    // finished draw without any display.
    static void drawn() { clear_change_flags(_TOLVAR->root); }

    // The walk starts at the root with the purge setting at 0, so it is the heuristics set on
    // segments further down that turn the purge on.
    static void purge_root() { purge_segment_geometry(_TOLVAR->root, 0); }

};

TEST_F(PurgeTest, PurgedSegmentKeepsOneBareMissingGeometryItem)
{
    // Items never drawn and items drawn leave by different deletion paths.
    for (bool was_drawn : {false, true}) {
        // The second round opens the same path again and gets a new segment, because the first
        // round deletes the old one at its end.
        tt_segment *s = segment("/purged");
        TC_Set_Heuristics("memory purge");
        const std::vector<TC_Key> keys = fill(s);
        TC_Close_Segment();
        if (was_drawn)
            drawn();
        purge_root();

        // An assertion and not an expectation, since the lines below dereference the head of the
        // list and read it as a missing-geometry item.
        ASSERT_EQ(types(s), std::vector<int>{TYPE_MISSING_GEOMETRY});
        tt_object_header *missing = s->geometry;
        // Lines 0x4 | markers 0x8 | text 0x40.
        EXPECT_EQ(kinds(missing), 0x4Cu);
        EXPECT_EQ(missing->owner, &s->header);
        EXPECT_EQ(missing->reference_count, 1);
        EXPECT_EQ(missing->key, missing->internal_key);  // no user key
        EXPECT_EQ(reinterpret_cast<tt_missing_geometry *>(missing)->attributes, nullptr);
        EXPECT_EQ(reinterpret_cast<tt_missing_geometry *>(missing)->creation_serial, 0);
        // Nothing may stay behind on the list of deleted geometry, whichever of the two paths the
        // items took.
        EXPECT_EQ(s->deleted_geometry, nullptr);
        // The user's keys for the purged items must stop resolving; otherwise a key would lead to
        // an item that has gone.
        for (TC_Key k : keys)
            EXPECT_EQ(find_internal_key_object(k), nullptr);
        // The type table leads to it.
        ASSERT_NE(s->first_of_type, nullptr);
        EXPECT_EQ(s->first_of_type[TYPE_MISSING_GEOMETRY - FIRST_GEOMETRY_TYPE], missing);
        TC_Delete_Segment("/purged");
    }
}

TEST_F(PurgeTest, MissingGeometryLastInTheListTakesTheKindsBeforeIt)
{
    tt_segment *s = segment("/purged");
    TC_Set_Heuristics("memory purge");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    purge_root();
    ASSERT_EQ(types(s), std::vector<int>{TYPE_MISSING_GEOMETRY});
    tt_object_header *first = s->geometry;
    // The key and not the pointer is kept for the later comparison, because a new item could be
    // given the memory of a freed one and so have the same address.
    const TC_Key first_key = first->internal_key;

    // New geometry sorts before the missing item (lower type codes).
    TC_Open_Segment("/purged");
    TC_Insert_Marker(0, 0, 0);
    insert_text(s);
    TC_Close_Segment();
    ASSERT_EQ(types(s), (std::vector<int>{TYPE_MARKER, TYPE_TEXT, TYPE_MISSING_GEOMETRY}));
    purge_root();
    ASSERT_EQ(types(s), std::vector<int>{TYPE_MISSING_GEOMETRY});
    EXPECT_EQ(s->geometry->internal_key, first_key);  // no new item was made
    // The first purge left 0x4 for the polyline. The second adds 0x8 and 0x40 to it, so the old
    // kinds are merged with the new ones and not replaced.
    EXPECT_EQ(kinds(s->geometry), 0x4Cu);
}

TEST_F(PurgeTest, RunOfMissingItemsFoldsIntoTheLast)
{
    tt_segment *s = segment("/purged");
    TC_Close_Segment();
    // Two missing items linked by hand, then a marker before them.
    for (uint32_t k : {0x20u, 0x2000u}) {
        // The two kinds, 0x20 and 0x2000, share no bit with each other or with the marker's 0x8,
        // so the merged value shows whether each source arrived.
        auto *m = reinterpret_cast<tt_missing_geometry *>(
            new_object(sizeof(tt_missing_geometry), TYPE_MISSING_GEOMETRY, &s->header));
        m->kinds = k;
        // Both items have the same type code, so linking by type makes them neighbours. That is
        // the run the purge has to fold.
        link_geometry_by_type(s, &m->header);
    }
    TC_Open_Segment("/purged");
    TC_Set_Heuristics("memory purge");
    TC_Insert_Marker(0, 0, 0);
    TC_Close_Segment();
    ASSERT_EQ(types(s), (std::vector<int>{TYPE_MARKER, TYPE_MISSING_GEOMETRY, TYPE_MISSING_GEOMETRY}));
    // The list is marker, missing, missing, so two steps from the head reach the last item, the
    // one that has to survive.
    const TC_Key last = s->geometry->next->next->internal_key;
    purge_root();
    ASSERT_EQ(types(s), std::vector<int>{TYPE_MISSING_GEOMETRY});
    EXPECT_EQ(s->geometry->internal_key, last);
    // The marker and the first missing item both fold into the survivor: 0x8 + 0x20 + 0x2000 =
    // 0x2028.
    EXPECT_EQ(kinds(s->geometry), 0x20u | 0x2000u | 0x8u);
}

TEST_F(PurgeTest, IncludedSegmentIsPurgedUnderThePurgingIncluder)
{
    tt_segment *library = segment("/library/part");
    const float points[6] = {0, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    // The library itself is not under the heuristic; the includer is.
    TC_Open_Segment("/scene");
    TC_Set_Heuristics("memory purge");
    // The library is also reachable from the root on its own path, where no heuristic asks for a
    // purge. Its polyline can go only because the walk follows this include and carries the
    // includer's setting along.
    TC_Include_Segment("/library/part");
    TC_Close_Segment();
    purge_root();
    ASSERT_EQ(types(library), std::vector<int>{TYPE_MISSING_GEOMETRY});
    EXPECT_EQ(kinds(library->geometry), 0x4u);
}

TEST_F(PurgeTest, SubsegmentThatTurnsThePurgeOffKeepsItsGeometry)
{
    tt_segment *top = segment("/top");
    TC_Set_Heuristics("memory purge");
    TC_Insert_Marker(0, 0, 0);
    // A relative path while /top is open, so this becomes /top/kept. The next call nests one level
    // deeper in the same way.
    tt_segment *kept = segment("kept");
    TC_Set_Heuristics("no memory purge");
    TC_Insert_Marker(1, 1, 0);
    tt_segment *again = segment("again");  // below the kept one, purging again
    TC_Set_Heuristics("memory purge");
    TC_Insert_Marker(2, 2, 0);
    // These two closes leave `again` and `kept`, which makes /top the open segment once more and
    // `plain` a child of it.
    TC_Close_Segment();
    TC_Close_Segment();
    tt_segment *plain = segment("plain");  // inherits the purge
    TC_Insert_Marker(3, 3, 0);
    TC_Close_Segment();
    TC_Close_Segment();
    purge_root();
    EXPECT_EQ(types(top), std::vector<int>{TYPE_MISSING_GEOMETRY});
    // The marker stays although the parent and the child are both purged. Turning the purge off
    // spares the segment's own geometry but does not end the walk, so `again` below it is still
    // reached.
    EXPECT_EQ(types(kept), std::vector<int>{TYPE_MARKER});
    EXPECT_EQ(types(again), std::vector<int>{TYPE_MISSING_GEOMETRY});
    EXPECT_EQ(types(plain), std::vector<int>{TYPE_MISSING_GEOMETRY});
}

TEST_F(PurgeTest, SettingFollowsStylesAndLaterAttributesWin)
{
    tt_segment *style = segment("/style");
    TC_Set_Heuristics("memory purge");
    TC_Close_Segment();
    tt_segment *styled = segment("/styled");
    TC_Style_Segment("/style");
    TC_Close_Segment();
    // The styled segment has no heuristics of its own and the flag goes in as 0, so the 1 can only
    // come through the style.
    EXPECT_EQ(find_memory_purge_setting(styled->attributes, 0), 1);
    EXPECT_EQ(find_memory_purge_setting(style->attributes, 0), 1);
    TC_Open_Segment("/styled");
    TC_Set_Heuristics("no memory purge");  // heuristics (18) come after the style (0)
    TC_Close_Segment();
    // The flag goes in as 1 and the style says 1 too, so the 0 can only come from the segment's
    // own heuristics, which are read last.
    EXPECT_EQ(find_memory_purge_setting(styled->attributes, 1), 0);
    // A heuristics attribute that does not name the purge leaves the flag.
    tt_segment *other = segment("/other");
    TC_Set_Heuristics("no hidden surfaces");
    TC_Close_Segment();
    // Both incoming values are tried, as one alone could not tell a flag left as it was from one
    // forced to that value.
    EXPECT_EQ(find_memory_purge_setting(other->attributes, 1), 1);
    EXPECT_EQ(find_memory_purge_setting(other->attributes, 0), 0);
}

TEST(PurgeKindsTest, KindsOfRemovedItems)
{
    struct row {
        int type;
        uint32_t bits;
    };
    // The value for shells, meshes and grids is that of polygons, ellipses and circles with the
    // marker bit added: 0x3F0003 | 0x8 = 0x3F000B. Types with 0 add no kind to the
    // missing-geometry item.
    const row rows[] = {
        {TYPE_CUTTING_PLANE, 0x2000}, {TYPE_LIGHT, 0x1C00},     {TYPE_SHELL, 0x3F000B},
        {TYPE_MESH, 0x3F000B},        {TYPE_GRID, 0x3F000B},     {TYPE_POLYGON, 0x3F0003},
        {TYPE_ELLIPSE, 0x3F0003},     {TYPE_CIRCLE, 0x3F0003},   {TYPE_LINE, 0x4},
        {TYPE_ELLIPTICAL_ARC, 0x4},   {TYPE_IMAGE, 0x20},        {TYPE_MARKER, 0x8},
        {TYPE_TEXT, 0x40},            {TYPE_NURBS_SURFACE, 0},   {TYPE_SPHERE, 0},
        {TYPE_NURBS_CURVE, 0},        {TYPE_STRING_CURSOR, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(purged_kind_bits(r.type), r.bits) << r.type;
}

TEST(GuardedWindowRectangleTest, ClipRectangleIsThePixelRectangleWidenedByFour)
{
    auto display = std::make_unique<tt_display>();
    tt_window_rendition window{};
    window.pixel_rectangle[0] = 10;   // left
    window.pixel_rectangle[1] = 109;  // right
    window.pixel_rectangle[2] = -20;  // bottom
    window.pixel_rectangle[3] = 59;   // top
    tt_net_rendition rendition{};
    rendition.display = display.get();
    rendition.window = &window;
    // The low edges move down by four and the high edges up by four: 10 to 6, 109 to 113, -20 to
    // -24 and 59 to 63. A negative edge still moves outwards.
    set_guarded_window_rectangle(&rendition);
    EXPECT_EQ(window.clip_rectangle[0], 6.0f);
    EXPECT_EQ(window.clip_rectangle[1], 113.0f);
    EXPECT_EQ(window.clip_rectangle[2], -24.0f);
    EXPECT_EQ(window.clip_rectangle[3], 63.0f);
    // The margin is also stored on the display, in the same pixel unit.
    EXPECT_EQ(display->clip_guard, 4.0f);
}

} // namespace
