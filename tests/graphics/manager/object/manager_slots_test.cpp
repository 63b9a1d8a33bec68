/*
 * The manager's slot list: 333 operations in the order the viewer and the
 * add-in call them by, the lock family of each, and the selection slots
 * that answer the failure value until the selection entries exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "graphics/manager/NevraTolvarManager.h"

namespace {

const char *const kExpectedNames[] = {
#include "slot_names.inc"
};

TEST(ManagerSlots, ListHas333EntriesInTheDesignedOrder)
{
    ASSERT_EQ(sizeof kExpectedNames / sizeof kExpectedNames[0], 333u);
    ASSERT_EQ(kTolvarManagerSlotCount, 333);
    for (int i = 0; i < 333; ++i) {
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
    release.merge(range(60, 64));
    for (int i = 0; i < 333; ++i) {
        const TolvarSlotKind kind = kTolvarManagerSlots[i].kind;
        const bool holds = kind == TolvarSlotKind::HOLD || i == 116 || i == 136;
        EXPECT_EQ(holds, hold.count(i) == 1) << "slot " << i;
        EXPECT_EQ(kind == TolvarSlotKind::RELEASE, release.count(i) == 1) << "slot " << i;
    }
    EXPECT_EQ(kTolvarManagerSlots[0].kind, TolvarSlotKind::DESTRUCTOR);
}

TEST(ManagerSlots, FailureTableHoldsExactlyTheEightSelectionSlots)
{
    const int expected[] = {38, 39, 66, 269, 270, 271, 272, 273};
    ASSERT_EQ(kTolvarFailureSlots.size(), 8u);
    EXPECT_TRUE(std::equal(kTolvarFailureSlots.begin(), kTolvarFailureSlots.end(), std::begin(expected)));
}

TEST(ManagerSlots, FailureSlotsAnswerNothingSelectedAndWriteNothing)
{
    NevraTolvarManager manager;
    EXPECT_EQ(manager.TC_Compute_Selection("?picture", ".", "v", 0.0, 0.0), 0);
    EXPECT_EQ(manager.TC_Compute_Selection_By_Area("?picture", ".", "v", -1.0, 1.0, -1.0, 1.0), 0);
    EXPECT_EQ(manager.TC_Find_Related_Selection(), 0);

    TC_Key key = 77;
    int32_t o1 = 11, o2 = 12, o3 = 13;
    manager.TC_Show_Selection_Element(&key, &o1, &o2, &o3);
    EXPECT_EQ(key, 77);
    EXPECT_EQ(o1, 11);
    EXPECT_EQ(o2, 12);
    EXPECT_EQ(o3, 13);

    int32_t count = 5;
    TC_Key keys[3] = {1, 2, 3};
    manager.TC_Show_Selection_Keys(&count, keys);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(keys[0], 1);
    EXPECT_EQ(keys[2], 3);
    manager.TC_Show_Selection_Keys_Count(&count);
    EXPECT_EQ(count, 5);

    EString path("before");
    manager.TC_Show_Selection_Pathname(path);
    EXPECT_STREQ(path.GetAsUTF8(), "before");

    float p[6] = {1, 2, 3, 4, 5, 6};
    manager.TC_Show_Selection_Position(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p[i], float(i + 1));
}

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
