/*
 * The manager's slot list: 333 operations in the order the viewer and the
 * add-in call them by, the lock family of each, and the selection slots,
 * which reach the core's selection entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "graphics/manager/NevraTolvarManager.h"
#include "manager_fixture.h"
#include "attributes/driver_events.h"
#include "queries/selection_hits.h"
#include "runtime/events.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/input_events.h"

namespace {

// Holds the manager's slot table to a fixed layout and checks that the selection slots arrive at
// the right core entries. The names from the included list are compared with the table index by
// index, and the lock kinds with sets of slot numbers written out here. The selection test first
// makes a hand-built event current and then reads it through the manager and through the global
// entries. The routine name kept in the current context tells which entry ran last, so it is
// checked right after the call it belongs to.
const char *const kExpectedNames[] = {
#include "slot_names.inc"
};

TEST(ManagerSlots, ListHas333EntriesInTheDesignedOrder)
{
    // Both sizes are fatal checks because the loop below indexes the two arrays up to 332 and
    // would read past the end of a shorter one.
    ASSERT_EQ(sizeof kExpectedNames / sizeof kExpectedNames[0], 333u);
    ASSERT_EQ(kTolvarManagerSlotCount, 333);
    for (int i = 0; i < 333; ++i) {
        // The stored number equals the position, which is what lets the other tests use a slot
        // number as a subscript.
        EXPECT_EQ(kTolvarManagerSlots[i].slot, i);
        EXPECT_STREQ(kTolvarManagerSlots[i].name, kExpectedNames[i]) << "slot " << i;
    }
}

TEST(ManagerSlots, SpotChecks)
{
    const struct {
        int slot;
        const char *name;
    } cases[] = {
        {9, "Flush_Free_Chains"},         {53, "TC_Define_System_Options"},
        {116, "TC_KOpen_Segment"},        {136, "TC_Open_Segment"},
        {149, "TC_Report_Error"},         {245, "TC_Show_One_Net_Rendering_Optio"},
        {280, "TC_Show_Text"},            {331, "NevrasInitCallbacks"},
        {332, "NevrasInitProCallbacks"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(kTolvarManagerSlots[c.slot].name, c.name) << "slot " << c.slot;
    // The two-overload names take adjacent slots.
    for (int first : {42, 44, 274})
        EXPECT_STREQ(kTolvarManagerSlots[first].name, kTolvarManagerSlots[first + 1].name);
}

// Both ends are included: range(11, 15) holds 11, 12, 13, 14 and 15.
std::set<int> range(int from, int to)
{
    std::set<int> out;
    for (int i = from; i <= to; ++i)
        out.insert(i);
    return out;
}

TEST(ManagerSlots, LockFamilies)
{
    // Takes and holds: the five begin-searches and the opens.
    std::set<int> hold = range(11, 15);
    hold.insert({116, 133, 134, 135, 136, 137, 138});
    // Releases: the closes and the five end-searches.
    std::set<int> release = range(18, 22);
    // Adds 60 to 64 to 18 to 22, ten slots in all.
    release.merge(range(60, 64));
    for (int i = 0; i < 333; ++i) {
        const TolvarSlotKind kind = kTolvarManagerSlots[i].kind;
        // Slots 116 and 136, TC_KOpen_Segment and TC_Open_Segment, count as holding by their
        // number, whatever kind the table gives them.
        const bool holds = kind == TolvarSlotKind::HOLD || i == 116 || i == 136;
        // Compared in both directions, so a holding slot outside the set fails just as a listed
        // slot that does not hold.
        EXPECT_EQ(holds, hold.count(i) == 1) << "slot " << i;
        EXPECT_EQ(kind == TolvarSlotKind::RELEASE, release.count(i) == 1) << "slot " << i;
    }
    EXPECT_EQ(kTolvarManagerSlots[0].kind, TolvarSlotKind::DESTRUCTOR);
}

/* A selection event made current by hand: two hits, the first on a
 * polyline of "/slots/a" with offsets 1, 2, 3. */
void make_current_selection(TC_Key polyline)
{
    auto *e = reinterpret_cast<tt_selection_event *>(
        new_object(sizeof(tt_selection_event), TYPE_SELECTION_EVENT, &_TOLVAR->header));
    e->kind = 2;
    e->hits = new_selection_hit(0, 0);
    e->hits->item = find_internal_key_object(polyline);
    // The hit stores a bare pointer, so the reference for it is added by hand, once per hit.
    add_reference(e->hits->item);
    e->hits->offsets[0] = 1;
    e->hits->offsets[1] = 2;
    e->hits->offsets[2] = 3;
    // Only the first window value and the last world value are set; the test finds them again as
    // p[0] and p[5].
    e->hits->window_x = 0.5f;
    e->hits->world[2] = 4.0f;
    e->hits->next = new_selection_hit(0, 1);
    // The second hit is on the polyline's owner, the segment "/slots/a", so a related selection
    // exists to move on to.
    e->hits->next->item = e->hits->item->owner;
    add_reference(e->hits->next->item);
    queue_event(&e->event);
    // The event becomes current only when it is taken from the queue. A fatal check needs a
    // function returning void, and it leaves this helper only, not the calling test.
    ASSERT_TRUE(take_next_event());
}

const char *routine_name() { return current_context()->routine_name; }

class ManagerSelectionSlots : public manager_test::ManagerTest {};

TEST_F(ManagerSelectionSlots, EachSelectionSlotReachesItsEntry)
{
    // The computing slots enter their entries (which refuse a display that
    // does not exist).
    EXPECT_EQ(manager->TC_Compute_Selection("/no/display", ".", "v", 0.0, 0.0), 0);
    EXPECT_STREQ(routine_name(), "Compute_Selection");
    EXPECT_EQ(manager->TC_Compute_Selection_By_Area("/no/display", ".", "v", -1.0, 1.0, -1.0, 1.0), 0);
    EXPECT_STREQ(routine_name(), "Compute_Selection_By_Area");

    // The reading slots answer what the entries answer.
    TC_Open_Segment("/slots/a");
    const float line[6] = {0, 0, 0, 1, 0, 0};
    const TC_Key polyline = TC_KInsert_Polyline(2, line);
    TC_Close_Segment();
    make_current_selection(polyline);

    TC_Key key = 0, core_key = 0;
    int32_t o[3] = {0, 0, 0}, core_o[3] = {0, 0, 0};
    manager->TC_Show_Selection_Element(&key, &o[0], &o[1], &o[2]);
    EXPECT_STREQ(routine_name(), "Show_Selection_Element");
    ::TC_Show_Selection_Element(&core_key, &core_o[0], &core_o[1], &core_o[2]);
    EXPECT_EQ(key, polyline);
    EXPECT_EQ(key, core_key);
    EXPECT_EQ(o[0], 1);
    EXPECT_EQ(o[2], core_o[2]);

    int32_t count = 0, core_count = 0;
    manager->TC_Show_Selection_Keys_Count(&count);
    EXPECT_STREQ(routine_name(), "Show_Selection_Keys_Count");
    ::TC_Show_Selection_Keys_Count(&core_count);
    // The keys run from the item outwards: the polyline, then its segments up to "/slots".
    EXPECT_EQ(count, 3);
    EXPECT_EQ(count, core_count);
    TC_Key keys[3] = {0, 0, 0};
    manager->TC_Show_Selection_Keys(&count, keys);
    EXPECT_STREQ(routine_name(), "Show_Selection_Keys");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(keys[0], polyline);
    // Creating a segment that exists answers its key, so this serves as a look-up.
    EXPECT_EQ(keys[2], TC_KCreate_Segment("/slots"));

    EString path("before");
    manager->TC_Show_Selection_Pathname(path);
    // A polyline has no pathname of its own; the answer is that of the segment holding it.
    EXPECT_STREQ(path.GetAsUTF8(), "/slots/a");

    float p[6] = {9, 9, 9, 9, 9, 9};
    manager->TC_Show_Selection_Position(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    EXPECT_STREQ(routine_name(), "Show_Selection_Position");
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(p[5], 4.0f);

    // The first call moves to the second hit and answers -1. The next finds no further hit and
    // answers 0, after which no keys are left to count.
    EXPECT_EQ(manager->TC_Find_Related_Selection(), -1);
    EXPECT_STREQ(routine_name(), "Find_Related_Selection");
    EXPECT_EQ(manager->TC_Find_Related_Selection(), 0);
    manager->TC_Show_Selection_Keys_Count(&count);
    EXPECT_EQ(count, 0);
}

// Quotes go only as a pair around the whole text: a lone "`" stays, "``" becomes empty, and
// "`a`b`" loses the outer two but keeps the inner one. The text is changed in place.
TEST(ManagerSlots, RemoveBackQuotes)
{
    NevraTolvarManager manager;
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"`abc`", "abc"}, {"``", ""}, {"`", "`"}, {"abc", "abc"}, {"`abc", "`abc"}, {"abc`", "abc`"}, {"", ""},
        {"`a`b`", "a`b"},
    };
    for (const auto &c : cases) {
        EString text(c.in);
        manager.RemoveBackQuotes(text);
        EXPECT_STREQ(text.GetAsUTF8(), c.out) << c.in;
    }
}

} // namespace
