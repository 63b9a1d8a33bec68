// Tests of update control: the option strings, applying them to segments,
// items and areas, and the entry points' handling of keys and bad input.
#include <gtest/gtest.h>

#include <vector>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/segments.h"
#include "runtime/errors.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/update_control.h"

namespace {

// Makes sure the path exists through the public entry, then returns the internal segment so that
// tests can read its flags directly.
tt_segment *segment(const char *path)
{
    TC_Create_Segment(path);
    return create_segment_by_path(path);
}

// The leaf segment of the fixture holds a single polyline, so for it this is the line named by
// line_key.
tt_object_header *first_geometry(tt_segment *s) { return s->geometry; }

// Builds a chain of three segments with one polyline at the bottom and then wipes the marks this
// left. Any change flag a test sees afterwards comes from the call it makes. The pointers are
// valid until the next system reset.
class UpdateControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        top = segment("/top");
        mid = segment("/top/mid");
        leaf = segment("/top/mid/leaf");
        const float points[6] = {0, 0, 0, 1, 1, 0};
        line_key = TC_QKInsert_Polyline("/top/mid/leaf", 2, points);
        // Creating segments and inserting geometry mark the database as changed, so this has to
        // come last.
        settle();
    }
    void TearDown() override { TC_Reset_System(); }

    /* As after a finished update: no marks anywhere. */
    void settle()
    {
        // The flags and the pending count are cleared together, since the tests check both to tell
        // whether an update would have work.
        clear_change_flags(_TOLVAR->root);
        _TOLVAR->pending_changes = 0;
    }

    tt_segment *top = nullptr, *mid = nullptr, *leaf = nullptr;
    TC_Key line_key = NO_KEY;
};

TEST_F(UpdateControlTest, EveryKeywordAndItsSpellingsParseToTheirMasks)
{
    // Expected result of one option string: change bits to set and to clear, object flags to set
    // and to clear, and whether bounding volumes are to be computed. Later words win over earlier
    // ones, so marking and then clearing leaves just the clear.
    struct Case {
        const char *options;
        uint32_t set, clear;
        uint8_t flags_set, flags_clear;
        int32_t compute;
    } cases[] = {
        {"redraw everything", 0x1004139f, 0, 0, 0, 0},
        {"redraw geometry", 0x4119a, 0, 0, 0, 0},
        {"redraw partial erase", 0x411f8, 0, 0, 0, 0},
        {"redo radiosity", 0x4919a, 0, 0, 0, 0},
        {"set created", 0x4999a, 0, 0, 0, 0},
        {"refresh", 0x11194, 0, 0, 0, 0},
        {"reset device", 0x804139f, 0, 0, 0, 0},
        {"redraw geometry, unset redraw", 0, 0xffffefff, 0, 0, 0},
        {"set shadow regeneration", 0x7000000, 0, 0, 0, 0},
        {"unset shadow regeneration", 0, 0x7000000, 0, 0, 0},
        {"'set cut geometry\t regeneration'", 0x100000, 0, 0, 0, 0},  // a tab is typed only quoted
        {"set cut geometry regeneration", 0x100000, 0, 0, 0, 0},
        {"unset cut geometry regeneration", 0, 0x100000, 0, 0, 0},
        {"set derived geometry regeneration", 0x1100000, 0, 0, 0, 0},
        {"unset derived geometry  regeneration", 0, 0x1100000, 0, 0, 0},
        {"unset derived geometry regeneration", 0, 0x1100000, 0, 0, 0},
        {"mark interesting", 0, 0, 0x10, 0, 0},
        {"mark interesting, clear interesting", 0, 0, 0, 0x10, 0},
        {"clear interesting, mark interesting", 0, 0, 0x10, 0, 0},
        {"bounding volume retention", 0, 0, 0x20, 0, 0},
        {"no bounding retention", 0, 0, 0, 0x20, 0},
        {"compute bounding volumes", 0, 0, 0, 0, -1},
        {"REDRAW Everything, compute bounding volume", 0x1004139f, 0, 0, 0, -1},
    };
    for (const Case &c : cases) {
        tt_update_control control;
        // The parser returns -1 for success and 0 for a string it does not accept.
        EXPECT_EQ(parse_update_control(&control, c.options), -1) << c.options;
        EXPECT_EQ(control.set_mask, c.set) << c.options;
        EXPECT_EQ(control.clear_mask, c.clear) << c.options;
        EXPECT_EQ(control.flags_to_set, c.flags_set) << c.options;
        EXPECT_EQ(control.flags_to_clear, c.flags_clear) << c.options;
        EXPECT_EQ(control.compute_bounding, c.compute) << c.options;
        // None of these strings names an area, so the control must cover the whole window.
        EXPECT_TRUE(region_covers_window(control.area)) << c.options;
    }
}

TEST_F(UpdateControlTest, OptionsThatDoNotParseChangeNothing)
{
    // An unknown word, a negation the keyword does not have, a value where none is taken, and a
    // doubled space. The cut geometry option has no spelling with two spaces, whereas the derived
    // geometry one above does.
    for (const char *bad : {"redraw nothing", "no redraw everything", "refresh=3", "set cut geometry  regeneration"}) {
        tt_update_control control;
        EXPECT_EQ(parse_update_control(&control, bad), 0) << bad;
        // Both entry points must drop the whole string: no mark on the segment, none on the item
        // and no pending work.
        TC_Control_Update("/top", bad);
        TC_Control_Update_By_Key(line_key, bad);
        EXPECT_EQ(top->header.change_flags, 0u) << bad;
        EXPECT_EQ(first_geometry(leaf)->change_flags, 0u) << bad;
        EXPECT_EQ(_TOLVAR->pending_changes, 0) << bad;
    }
}

TEST_F(UpdateControlTest, UnsetRedrawKeepsOnlyTheBelowBitAndSetsNothing)
{
    tt_object_header *line = first_geometry(leaf);
    // Marks in the subtree as a change would leave them.
    for (tt_object_header *o : {&top->header, &mid->header, &leaf->header, line}) {
        // Both change words are filled, the current and the previous one, because clearing has to
        // reach both.
        o->change_flags = 0x1004139f | CHANGED_BELOW;
        o->previous_changes = 0x4119a;
    }
    TC_Control_Update("/top", "unset redraw");
    for (tt_object_header *o : {&top->header, &mid->header, &leaf->header, line}) {
        EXPECT_EQ(o->change_flags, CHANGED_BELOW) << object_type_name(o->type);
        // The clear mask is 0xffffefff, which leaves bit 0x1000. That bit is present in 0x4119a,
        // so the previous word ends with exactly it.
        EXPECT_EQ(o->previous_changes, 0x4119au & CHANGED_BELOW) << object_type_name(o->type);
    }
    // Nothing was marked: the root gained nothing.
    EXPECT_EQ(_TOLVAR->root->header.change_flags, 0u);
}

// Clearing walks down through marked segments, so it depends on marks being passed up to the
// owners. The flags are set by hand here to break that chain at mid.
TEST_F(UpdateControlTest, ClearingStopsAtSubsegmentsWithoutMarks)
{
    // A subsegment with a clear change word is not visited: what lies below
    // it keeps its bits.
    leaf->header.change_flags = CHANGED_REDRAW;
    mid->header.change_flags = 0;
    top->header.change_flags = CHANGED_REDRAW;
    TC_Control_Update("/top", "unset redraw");
    EXPECT_EQ(top->header.change_flags, 0u);
    EXPECT_EQ(leaf->header.change_flags, CHANGED_REDRAW);
}

TEST_F(UpdateControlTest, MarkThenClearInterestingLeavesTheFlagClear)
{
    // The later option decides within a single string, so the flag ends clear.
    TC_Control_Update("/top/mid", "mark interesting,clear interesting");
    EXPECT_FALSE(mid->header.flags & 0x10);
    TC_Control_Update("/top/mid", "mark interesting");
    EXPECT_TRUE(mid->header.flags & 0x10);
    // Marking climbs to the owners.
    EXPECT_TRUE(top->header.flags & 0x10);
    // Clearing is checked on the segment itself; the test does not say what becomes of the flag on
    // its owners.
    TC_Control_Update("/top/mid", "clear interesting");
    EXPECT_FALSE(mid->header.flags & 0x10);
}

TEST_F(UpdateControlTest, InterestingReachesTheIncludersOfASegment)
{
    tt_segment *library = segment("/library/part");
    tt_segment *user = segment("/scene/user");
    TC_Open_Segment("/scene/user");
    TC_Include_Segment("/library/part");
    TC_Close_Segment();
    // Including a segment is itself a change, so the marks are wiped before the call under test.
    settle();
    TC_Control_Update("/library/part", "mark interesting");
    EXPECT_TRUE(library->header.flags & 0x10);
    // The mark climbs two ways: to the owner, and to segments that include this one. From there it
    // goes on to the includer's own owner, here /scene.
    EXPECT_TRUE(user->header.flags & 0x10);
    EXPECT_TRUE(as_segment(user->header.owner)->header.flags & 0x10);
}

TEST_F(UpdateControlTest, RedrawEverythingOnAnItemSetsTheItemAndItsSegment)
{
    constexpr uint32_t everything = 0x1004139f;
    TC_Control_Update_By_Key(line_key, "redraw everything");
    tt_object_header *line = first_geometry(leaf);
    EXPECT_EQ(line->change_flags, everything);
    // The segment is compared only within these bits because it may carry others. The value
    // 0x1004139f contains nothing of 0xc00, so the segment shows the full set here.
    EXPECT_EQ(leaf->header.change_flags & everything, everything & ~0xc00u);
    // The marks travel up and the next update has work.
    EXPECT_TRUE(_TOLVAR->root->header.change_flags & CHANGED_BELOW);
    EXPECT_NE(_TOLVAR->pending_changes, 0);
}

TEST_F(UpdateControlTest, SetCreatedOnAnItemKeepsItsNewBitOffTheSegment)
{
    TC_Control_Update_By_Key(line_key, "set created");
    EXPECT_TRUE(first_geometry(leaf)->change_flags & CHANGED_NEW);
    // The item counts as new but the segment that holds it does not, so this bit must not be
    // copied upward with the rest.
    EXPECT_FALSE(leaf->header.change_flags & CHANGED_NEW);
}

TEST_F(UpdateControlTest, TheWholeAreaIsMarkedAndATinyAreaIsIgnored)
{
    const TC_Key key = leaf->header.key;
    // The limits -1 to 1 on both axes span the whole window.
    TC_Control_Update_Area_By_Key(key, "redraw geometry", -1, 1, -1, 1);
    EXPECT_TRUE(leaf->header.change_flags & CHANGED_REDRAW);
    EXPECT_TRUE(_TOLVAR->root->header.change_flags & CHANGED_BELOW);

    // The marks of the first call must go, or the check for an ignored area would fail on
    // leftovers.
    settle();
    // The strip is 0.00001 wide, too thin to count. Its full height does not save it, since one
    // thin side is enough.
    TC_Control_Update_Area_By_Key(key, "redraw geometry", 0.5, 0.50001, -1, 1);
    EXPECT_EQ(leaf->header.change_flags, 0u);
    EXPECT_EQ(_TOLVAR->pending_changes, 0);
}

TEST_F(UpdateControlTest, ThePartialAreaFormNeverAsksForTheWholeWindow)
{
    // The limits span the whole window and the string asks for everything, yet this entry must
    // record the request as a region.
    TC_Control_Update_Area_By_Key(leaf->header.key, "redraw everything", -1, 1, -1, 1);
    EXPECT_FALSE(leaf->header.change_flags & CHANGED_WHOLE_WINDOW);
    EXPECT_TRUE(leaf->header.change_flags & CHANGED_REGION);
}

TEST_F(UpdateControlTest, NoBoundingRetentionClearsTheFlagAndFreesTheVolume)
{
    ASSERT_TRUE(leaf->header.flags & OBJECT_TRACKS_BOUNDS);
    // The volume may not have been computed yet. Without one in place, the null check at the end
    // would pass without proving that anything was freed.
    if (!leaf->bounds) {
        tt_bounding volume{};
        compute_segment_bounding(leaf, &volume);
        leaf->bounds = new_bounding_volume(&volume);
    }
    TC_Control_Update("/top/mid/leaf", "no bounding volume retention");
    EXPECT_FALSE(leaf->header.flags & OBJECT_TRACKS_BOUNDS);
    EXPECT_EQ(leaf->bounds, nullptr);
}

TEST_F(UpdateControlTest, ComputeBoundingKeepsAVolumeOnlyWithRetention)
{
    // An existing volume is removed first, so the one found afterwards must come from the call.
    if (leaf->bounds) {
        free_bounding_volume(leaf->bounds);
        leaf->bounds = nullptr;
    }
    TC_Control_Update("/top/mid/leaf", "compute bounding volume");
    ASSERT_NE(leaf->bounds, nullptr);
    // The leaf holds a polyline, so the computed volume cannot be empty.
    EXPECT_EQ(leaf->bounds->flags & BOUNDING_EMPTY, 0);

    free_bounding_volume(leaf->bounds);
    leaf->bounds = nullptr;
    // With retention switched off in the same string, the computed volume is not kept on the
    // segment.
    TC_Control_Update("/top/mid/leaf", "no bounding retention, compute bounding volumes");
    EXPECT_EQ(leaf->bounds, nullptr);
}

TEST_F(UpdateControlTest, KeysThatNameNothingChangeNothing)
{
    // A key of a deleted segment, a key no object ever had, and keys that
    // would be wild addresses if decoded as pointers.
    const TC_Key gone = TC_KCreate_Segment("/gone");
    TC_Delete_Segment("/gone");
    // Creating and deleting the segment left marks of their own.
    settle();
    for (TC_Key key : {gone, static_cast<TC_Key>(-2), static_cast<TC_Key>(0x80001234), static_cast<TC_Key>(-1),
                       static_cast<TC_Key>(123456)}) {
        TC_Control_Update_By_Key(key, "redraw everything");
        TC_Control_Update_Area_By_Key(key, "redraw everything", -0.5, 0.5, -0.5, 0.5);
        // Both entry points ignore such keys, so not even the root is marked.
        EXPECT_EQ(_TOLVAR->root->header.change_flags, 0u) << key;
        EXPECT_EQ(_TOLVAR->pending_changes, 0) << key;
    }
}

std::vector<int32_t> g_reported;
void record_report(int32_t category, int32_t number, int32_t, int32_t, const char *const *, int32_t,
                   const char *const *)
{
    // Packs category and number into one value, which keeps two errors apart as long as the number
    // stays below 1000.
    g_reported.push_back(category * 1000 + number);
}

TEST_F(UpdateControlTest, ChangesFromAThreadThatReadsTheDatabaseAreRefusedWithoutWaiting)
{
    // An update holds the shared side for its whole run; a callback of it
    // that changes the database must not wait for its own thread.
    TC_Define_Error_Handler(record_report);
    g_reported.clear();
    // Switches on the locking that the refusal depends on.
    _TOLVAR->threading_mode = THREADING_FULL;
    const int32_t refused = ERROR_DATABASE_READ_HELD.category * 1000 + ERROR_DATABASE_READ_HELD.number;
    {
        // Holds the shared side until the end of this block, so the calls below run as if from a
        // callback during an update.
        tt_shared_database_section reading;
        const float points[6] = {0, 0, 0, 1, 0, 0};
        TC_Control_Update("/top", "redraw everything");
        TC_Control_Update_By_Key(line_key, "redraw everything");
        // An entry that returns a key has to report the refusal with NO_KEY as well.
        EXPECT_EQ(TC_QKInsert_Polyline("/top", 2, points), NO_KEY);
        // Opening is refused too, so the calls up to the close run with no segment opened. Each
        // error they cause must still be the same refusal, which the loop below checks.
        TC_Open_Segment("/top");
        TC_Insert_Polyline(2, points);
        TC_Set_Color("red");
        TC_Close_Segment();
        TC_Delete_Segment("/top/mid");
        // A show entry inside the read enters at once.
        int32_t count = 0;
        TC_Show_Polyline_Count(line_key, &count);
        EXPECT_EQ(count, 2);
    }
    _TOLVAR->threading_mode = THREADING_NONE;
    EXPECT_EQ(top->geometry, nullptr) << "no polyline was inserted";
    EXPECT_EQ(top->attributes, nullptr) << "no colour was set";
    EXPECT_FALSE(mid->header.flags & OBJECT_DELETED);
    EXPECT_EQ(top->header.change_flags, 0u);
    EXPECT_EQ(first_geometry(leaf)->change_flags, 0u);
    // Without this check, an empty list would let the loop pass without having tested anything.
    ASSERT_FALSE(g_reported.empty());
    for (int32_t r : g_reported)
        EXPECT_EQ(r, refused);
    // Once the read is over the same change goes through.
    _TOLVAR->threading_mode = THREADING_FULL;
    TC_Control_Update("/top", "redraw geometry");
    _TOLVAR->threading_mode = THREADING_NONE;
    EXPECT_TRUE(top->header.change_flags & CHANGED_REDRAW);
    // The handler is removed again so that later tests do not write to the global list.
    TC_UnDefine_Error_Handler(record_report);
}

} // namespace
