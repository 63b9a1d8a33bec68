// The instancing step of the selection walk and of the draw walk, with the
// system's instancing switch on: an include the walk meets takes a tree of
// instance records in place of its segment, and is selected through them
// as before. Each threading mode: in full threading a walk reads under the
// shared side and holds the step for the exclusive side, which the update
// takes at its end and the selection once it has left the display; beside
// a thread that reads the includes meanwhile (under ThreadSanitizer: no
// race between the step and the reader).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../quiet_driver.h"
#include "database/instancing.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/held_changes.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* The include with key `key`, or null. */
tt_include *include_by_key(TC_Key key)
{
    tt_object_header *o = find_object_by_key(nullptr, key);
    return o && o->type == TYPE_INCLUDE ? reinterpret_cast<tt_include *>(o) : nullptr;
}

/* A quiet display "/dev" under a stretched camera, lines selectable on
 * "v" within 0.5 cm, in the threading mode of the parameter (no options:
 * none); "/lib/part" holds a line at y = 0.5 and its subsegment "sub" one
 * at y = -0.5. */
class WalkInstancingTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        if (*GetParam())
            TC_Define_System_Options(GetParam());
        set_quiet_driver_on("/dev");
        TC_Open_Segment("/dev");
        TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
        TC_Set_Selectability("lines=v");
        TC_Set_Driver_Options("selection proximity = 0.5");
        TC_Close_Segment();
        part_line_ = line_in("/lib/part", 0.5f);
        sub_line_ = line_in("/lib/part/sub", -0.5f);
    }
    void TearDown() override { TC_Reset_System(); }

    static TC_Key line_in(const char *segment, float y)
    {
        TC_Open_Segment(segment);
        const float points[6] = {-0.9f, y, 0.0f, 0.9f, y, 0.0f};
        const TC_Key key = TC_KInsert_Polyline(2, points);
        TC_Close_Segment();
        return key;
    }

    /* The item and pathname of the best hit at (0, y), or -1 and "". */
    static std::pair<TC_Key, std::string> hit_at(double y)
    {
        if (TC_Compute_Selection("/dev", "", "v", 0.0, y) <= 0)
            return {-1, ""};
        TC_Key item = -1;
        int32_t o1, o2, o3;
        TC_Show_Selection_Element(&item, &o1, &o2, &o3);
        char pathname[1024] = {};
        TC_Show_Selection_Pathname(pathname);
        return {item, pathname};
    }

    TC_Key part_line_ = -1, sub_line_ = -1;
};

TEST_P(WalkInstancingTest, AnIncludeTheSelectionMeetsTakesItsInstancesAndIsSelectedAsBefore)
{
    const TC_Key part_key = TC_KCreate_Segment("/lib/part");
    TC_Open_Segment("/dev/x");
    const TC_Key include_key = TC_KInclude_Segment_By_Key(part_key);
    TC_Close_Segment();
    TC_Update_Display();
    tt_include *include = include_by_key(include_key);
    ASSERT_NE(include, nullptr);
    tt_segment *part = find_one_segment("/lib/part");
    tt_segment *sub = find_one_segment("/lib/part/sub");
    ASSERT_EQ(include->included, &part->header) << "the update met it with the switch off";
    const auto before = hit_at(0.5);
    ASSERT_EQ(before.first, part_line_);
    const int32_t part_references = part->header.reference_count;

    // Nothing is redrawn: the selection is the first walk to meet the
    // include with the switch on.
    set_instancing_switch(true);
    EXPECT_EQ(hit_at(0.5), before) << "selected as before";
    EXPECT_FALSE(changes_held()) << "made before the entry returned";
    ASSERT_NE(include->included, nullptr);
    ASSERT_EQ(static_cast<int>(include->included->type), static_cast<int>(TYPE_INSTANCE));
    auto *top = reinterpret_cast<tt_instance *>(include->included);
    EXPECT_EQ(top->stands_for, &part->header);
    EXPECT_EQ(part->instances, top);
    // One instance below it, for the subsegment.
    ASSERT_NE(top->children, nullptr);
    ASSERT_EQ(static_cast<int>(top->children->type), static_cast<int>(TYPE_INSTANCE));
    EXPECT_EQ(reinterpret_cast<tt_instance *>(top->children)->stands_for, &sub->header);
    EXPECT_EQ(top->children->next, nullptr);
    EXPECT_EQ(part->header.reference_count, part_references) << "the instance holds what the include held";

    // Below the instances, and the same walk again.
    const auto below = hit_at(-0.5);
    EXPECT_EQ(below.first, sub_line_);
    EXPECT_EQ(below.second, "/lib/part/sub << /dev/x");
    EXPECT_EQ(hit_at(0.5), before);
    EXPECT_EQ(include->included, &top->header) << "instanced once";
}

INSTANTIATE_TEST_SUITE_P(ThreadingModes, WalkInstancingTest, ::testing::Values("", "multithreading"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return *info.param ? std::string("FullThreading") : std::string("NoThreading");
                         });

/* ---- beside a reading thread ---- */

enum class walk_kind { update, selection };

class WalkInstancingThreadTest : public ::testing::TestWithParam<walk_kind> {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }
};

// Each round makes a new include of the library under the display and
// walks it (an update, or a selection through it); another thread keeps
// reading every include made so far. Each include has its instances once
// the walk returns.
TEST_P(WalkInstancingThreadTest, WalksInstanceIncludesWhileAnotherThreadReadsThem)
{
    TC_Define_System_Options("multithreading");
    set_quiet_driver_on("/dev");
    TC_Open_Segment("/dev");
    TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
    TC_Set_Selectability("lines=v");
    TC_Close_Segment();
    TC_Open_Segment("/lib/part");
    const float points[6] = {-0.9f, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f};
    TC_Insert_Polyline(2, points);
    TC_Close_Segment();
    TC_Update_Display();
    set_instancing_switch(true);
    const TC_Key part_key = TC_KCreate_Segment("/lib/part");

    constexpr int ROUNDS = 24;
    std::array<std::atomic<TC_Key>, ROUNDS> made;
    for (auto &k : made)
        k = -1;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        char pathname[1024] = {};
        while (!done.load()) {
            for (auto &k : made)
                if (const TC_Key key = k.load(); key != -1) {
                    TC_Show_Include_Segment(key, pathname);
                    if (std::string(pathname) == "/lib/part")
                        ++reads;
                }
            std::this_thread::yield();
        }
    });
    int instanced = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        TC_Open_Segment(("/dev/x" + std::to_string(round)).c_str());
        const TC_Key key = TC_KInclude_Segment_By_Key(part_key);
        TC_Close_Segment();
        made[static_cast<size_t>(round)] = key;
        // The reader has seen the new include before the walk meets it,
        // and goes on reading it while the walk runs.
        for (const int seen = reads.load(); reads.load() == seen;)
            std::this_thread::yield();
        if (GetParam() == walk_kind::update)
            TC_Update_Display();
        else
            TC_Compute_Selection("/dev", "", "v", 0.0, 0.0);
        tt_include *include = include_by_key(key);
        if (include && include->included && include->included->type == TYPE_INSTANCE)
            ++instanced;
    }
    done = true;
    reader.join();
    EXPECT_EQ(instanced, ROUNDS);
    EXPECT_GE(reads.load(), ROUNDS);
    EXPECT_FALSE(changes_held());
}

INSTANTIATE_TEST_SUITE_P(Walks, WalkInstancingThreadTest,
                         ::testing::Values(walk_kind::update, walk_kind::selection),
                         [](const ::testing::TestParamInfo<walk_kind> &info) {
                             return info.param == walk_kind::update ? std::string("DrawWalk")
                                                                    : std::string("SelectionWalk");
                         });

} // namespace
