// Tests of the hook table: slots filled by a subsystem outlive a reset of
// the system, and a slot nobody filled leaves its step without effect.
#include <gtest/gtest.h>

#include "database/change_marks.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

int g_updates = 0;
void count_update() { ++g_updates; }

class HooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        g_updates = 0;
        previous_ = set_display_update_routine(count_update);
    }
    void TearDown() override
    {
        set_display_update_routine(previous_);
        TC_Reset_System();
    }

    /* A change that must redraw (a drawn segment with lines goes), made
     * with continuous update on. */
    static void change_with_continuous_update()
    {
        TC_Define_System_Options("continuous update");
        TC_Create_Segment("/hooks/a");
        tt_segment *a = find_one_segment("/hooks/a");
        ASSERT_NE(a, nullptr);
        a->contains |= CONTAINS_LINES;
        clear_change_flags(_TOLVAR->root);  // as a finished update leaves it
        _TOLVAR->pending_changes = 0;
        TC_Delete_Segment("/hooks/a");
    }

    tt_update_routine previous_ = nullptr;
};

TEST_F(HooksTest, AFilledSlotRunsAndOutlivesAReset)
{
    change_with_continuous_update();
    const int before_reset = g_updates;
    EXPECT_GT(before_reset, 0) << "continuous update runs the update routine of the table";

    TC_Reset_System();
    EXPECT_EQ(core_hooks.display_update_routine, &count_update) << "the table lives beside the system record";
    change_with_continuous_update();
    EXPECT_GT(g_updates, before_reset);
}

TEST_F(HooksTest, AnEmptySlotLeavesItsStepWithoutEffect)
{
    set_display_update_routine(nullptr);
    change_with_continuous_update();
    EXPECT_EQ(g_updates, 0);
    // The change itself is kept for the next update.
    EXPECT_NE(_TOLVAR->pending_changes, 0);
}

} // namespace
