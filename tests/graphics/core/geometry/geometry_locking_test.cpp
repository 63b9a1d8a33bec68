// Tests of the geometry frames in full threading mode: the automatic
// opening of "?picture" happens before the exclusive side is taken (the
// lock is not re-entrant), and the continuous update runs after it is left.
#include "database/geometry_records.h"
#include "geometry_fixture.h"
#include "platform/thread/thread.h"

namespace {

int g_updates = 0;
bool g_update_under_lock = false;

void checking_update()
{
    if (_TOLVAR->update_suppression > 0)
        return;
    ++g_updates;
    tt_database_lock *lock = _TOLVAR->database_lock;
    lock->section->enter();
    if (lock->active_writers != 0)
        g_update_under_lock = true;
    lock->section->leave();
}

class GeometryLockingTest : public GeometryTest {};

TEST_F(GeometryLockingTest, FullThreadingInsertsShowsAndEdits)
{
    tt_world *world = _TOLVAR;
    ASSERT_NE(world->database_lock, nullptr);
    tt_update_routine previous = set_display_update_routine(checking_update);
    world->system_flags |= SYSTEM_CONTINUOUS_UPDATE;
    world->threading_mode = THREADING_FULL;
    g_updates = 0;
    g_update_under_lock = false;

    TC_Key marker = TC_KInsert_Marker(1, 2, 3);  // nothing open: "?picture"
    float grid[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    TC_Key mesh = TC_KInsert_Mesh(2, 2, grid);
    float block[3] = {5, 5, 5};
    TC_Edit_Mesh(mesh, 1, 1, 1, 1, block);
    int32_t faces[] = {3, 0, 1, 2};
    TC_Key shell = TC_KInsert_Shell(3, grid, 4, faces);
    float x = 0, y = 0, z = 0;
    TC_Show_Marker(marker, &x, &y, &z);
    float out[12] = {};
    TC_Show_Mesh(mesh, nullptr, nullptr, out);

    world->threading_mode = THREADING_NONE;
    world->system_flags &= ~SYSTEM_CONTINUOUS_UPDATE;
    set_display_update_routine(previous);
    EXPECT_LT(marker, -1);
    EXPECT_LT(shell, -1);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(out[9], 5.0f);
    EXPECT_GT(g_updates, 0);
    EXPECT_FALSE(g_update_under_lock);
}

} // namespace
