// Tests of explicit normals on the end caps of polycylinders: outward
// normals, the axis from the last distinct point, and the end frame that
// follows the normal.
#include <cmath>

#include "database/geometry_records.h"
#include "geometry_fixture.h"

namespace {

class PolycylinderCapsTest : public GeometryTest {
protected:
    /* A tube along +x whose last two points coincide. */
    TC_Key tube()
    {
        open_clean("/caps");
        const float points[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 0, 0};
        const float radius = 0.5f;
        return TC_KInsert_PolyCylinder(4, points, 1, &radius, "both");
    }
};

double dot(const float *a, const float *b) { return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2]; }

TEST_F(PolycylinderCapsTest, NormalAgainstTheAxisIsStoredOutwards)
{
    TC_Key key = tube();
    TC_Open_Geometry(key);
    TC_Open_Face(1);
    TC_Set_Normal(-2, 0, 0);
    float n[3] = {9, 9, 9};
    TC_Show_Normal(n, n + 1, n + 2);
    EXPECT_EQ(n[0], 1.0f);
    EXPECT_EQ(n[1], 0.0f);
    TC_Close_Face();
    // The start cap has none yet; its net normal is its outward axis.
    TC_Open_Face(0);
    n[0] = 9;
    TC_Show_Normal(n, n + 1, n + 2);
    EXPECT_EQ(n[0], 9.0f);
    TC_Show_Net_Normal(n, n + 1, n + 2);
    EXPECT_EQ(n[0], -1.0f);
    TC_Close_Face();
    TC_Close_Geometry();
    const auto *p = item<tt_polycylinder>(key);
    EXPECT_EQ(p->cap_normal_flags, CAP_NORMAL_END);
}

TEST_F(PolycylinderCapsTest, EndFrameFollowsTheNormal)
{
    TC_Key key = tube();
    const auto *p = item<tt_polycylinder>(key);
    const float *frame = p->frames + 6 * 3;
    const float u0[3] = {frame[0], frame[1], frame[2]};
    clear_change_flags(_TOLVAR->root);
    TC_Open_Geometry(key);
    TC_Open_Face(1);
    const float h = std::sqrt(0.5f);
    TC_Set_Normal(1, 1, 0);
    const float n[3] = {h, h, 0};
    EXPECT_NEAR(dot(frame, n), 0.0, 1e-5);
    EXPECT_NEAR(dot(frame + 3, n), 0.0, 1e-5);
    EXPECT_NEAR(std::sqrt(dot(frame, frame)), 1.0, 1e-5);
    EXPECT_EQ(p->geometry.header.change_flags & 0x84939Bu, 0x84939Bu);
    // The same normal again leaves the frame as it is.
    const float u1[3] = {frame[0], frame[1], frame[2]};
    TC_Set_Normal(1, 1, 0);
    EXPECT_EQ(frame[0], u1[0]);
    EXPECT_EQ(frame[1], u1[1]);
    // Back along the axis: the frame returns to where it began.
    TC_Set_Normal(1, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(frame[i], u0[i], 1e-5) << i;
    TC_Close_Face();
    TC_Close_Geometry();
}

/* An end with a normal of its own says so to the existence count while
 * it is open (the stream writer asks this way); the other end and other
 * kinds count nothing. */
TEST_F(PolycylinderCapsTest, AnOpenEndCountsItsOwnNormal)
{
    TC_Key key = tube();
    TC_Open_Geometry(key);
    TC_Open_Face(1);
    TC_Set_Normal(1, 0, 0);
    TC_Close_Face();
    struct Case {
        int32_t face;
        const char *kinds;
        int32_t count;
    } const cases[] = {{1, "normal", 1}, {1, "normals", 1}, {0, "normal", 0}, {1, "color", 0}};
    for (const Case &c : cases) {
        TC_Open_Face(c.face);
        EXPECT_EQ(TC_Show_Existence(c.kinds), c.count) << c.face << " " << c.kinds;
        TC_Close_Face();
    }
    TC_Close_Geometry();
}

} // namespace
