// Tests of the geometry frames in full threading mode: the automatic
// opening of "?picture" happens before the exclusive side is taken, and
// the continuous update runs only after it is left.
#include "database/geometry_records.h"
#include "geometry_fixture.h"
#include "platform/thread/thread.h"
#include "tests/graphics/core/exclusive_hold_probe.h"

namespace {

class GeometryLockingTest : public GeometryTest {};

TEST_F(GeometryLockingTest, FullThreadingInsertsShowsAndEdits)
{
    ASSERT_NE(_TOLVAR->database_lock, nullptr);
    TC_Key marker = NO_KEY, mesh = NO_KEY, shell = NO_KEY;
    float x = 0, y = 0, z = 0;
    float out[12] = {};
    {
        exclusive_hold_probe::installed probe;
        marker = TC_KInsert_Marker(1, 2, 3);  // nothing open: "?picture"
        float grid[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        mesh = TC_KInsert_Mesh(2, 2, grid);
        float block[3] = {5, 5, 5};
        TC_Edit_Mesh(mesh, 1, 1, 1, 1, block);
        int32_t faces[] = {3, 0, 1, 2};
        shell = TC_KInsert_Shell(3, grid, 4, faces);
        TC_Show_Marker(marker, &x, &y, &z);
        TC_Show_Mesh(mesh, nullptr, nullptr, out);
    }
    EXPECT_LT(marker, -1);
    EXPECT_LT(shell, -1);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(out[9], 5.0f);
    EXPECT_GT(exclusive_hold_probe::g_runs.load(), 0);
    EXPECT_EQ(exclusive_hold_probe::g_runs_under_exclusive.load(), 0);
}

} // namespace
