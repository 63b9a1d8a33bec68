/*
 * The point-list measuring engine of the hit tests: proximity at and
 * beyond the radius, bounds, cutting-plane sets, the inside test of filled
 * outlines, offsets, candidates and the early stop.
 */
#include "queries/selection_point_lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/* A frame around the selection point (100, 100) with one pixel per
 * centimetre, radius 2 cm, a box of the radius and a depth range 0..1. */
tt_proximity_frame frame()
{
    tt_proximity_frame f;
    f.radius2 = 4.0f;
    f.half_width[0] = f.half_width[1] = 2.0f;
    f.point[0] = f.point[1] = 100.0f;
    f.box[0] = 98.0f, f.box[1] = 102.0f, f.box[2] = 98.0f, f.box[3] = 102.0f;
    f.depth[0] = 0.0f, f.depth[1] = 1.0f;
    f.window[0] = 0.0f, f.window[1] = 199.0f, f.window[2] = 0.0f, f.window[3] = 199.0f;
    return f;
}

struct point_case {
    const char *what;
    float point[3];
    bool accepted;
};

TEST(SelectionPointTest, BoundsAreAcceptedAndBeyondThemNot)
{
    const point_case cases[] = {
        {"at the radius", {102.0f, 100.0f, 0.5f}, true},
        {"beyond the radius", {102.001f, 100.0f, 0.5f}, false},
        {"on the box corner's diagonal beyond the radius", {101.9f, 101.9f, 0.5f}, false},
        {"on the near depth bound", {100.0f, 100.0f, 0.0f}, true},
        {"on the far depth bound", {100.0f, 100.0f, 1.0f}, true},
        {"beyond the far depth bound", {100.0f, 100.0f, 1.0001f}, false},
        {"in front of the near depth bound", {100.0f, 100.0f, -0.0001f}, false},
    };
    for (const point_case &c : cases) {
        float p = -1.0f;
        EXPECT_EQ(accept_device_point(frame(), c.point, &p), c.accepted) << c.what;
        if (c.accepted) {
            const float dx = c.point[0] - 100.0f, dy = c.point[1] - 100.0f;
            EXPECT_FLOAT_EQ(p, dx * dx + dy * dy) << c.what;
        }
    }
    /* A search box narrower than the radius: its edge is accepted. */
    tt_proximity_frame f = frame();
    f.box[1] = 101.0f;
    float p;
    const float on_edge[3] = {101.0f, 100.0f, 0.5f}, beyond_edge[3] = {101.01f, 100.0f, 0.5f};
    EXPECT_TRUE(accept_device_point(f, on_edge, &p));
    EXPECT_FALSE(accept_device_point(f, beyond_edge, &p));
}

TEST(SelectionPointTest, ProximityIsInSquareCentimetres)
{
    tt_proximity_frame f = frame();
    f.scale[0] = 2.0f, f.scale[1] = 4.0f;  // pixels per centimetre
    /* 6 pixels right is 3 cm, 8 pixels up is 2 cm: 9 + 4. */
    EXPECT_FLOAT_EQ(point_proximity(f, 106.0f, 108.0f), 13.0f);
}

TEST(SelectionPointTest, APointKeptByOneOfTwoCuttingPlaneSetsSurvives)
{
    /* Set A keeps x <= 50, set B keeps x >= 80. */
    const float a[4] = {1.0f, 0.0f, 0.0f, -50.0f};
    const float b[4] = {-1.0f, 0.0f, 0.0f, 80.0f};
    const tt_plane_set both[2] = {{1, a}, {1, b}};
    tt_proximity_frame f = frame();
    f.set_count = 2;
    f.sets = both;
    float p;
    const float point[3] = {100.0f, 100.0f, 0.5f};
    EXPECT_TRUE(accept_device_point(f, point, &p));
    f.set_count = 1;  // set A alone cuts it away
    EXPECT_FALSE(accept_device_point(f, point, &p));
    /* A polyline through the point: kept by set B only. */
    const float line[] = {90.0f, 100.0f, 0.5f, 110.0f, 100.0f, 0.5f};
    tt_point_list_hit hit;
    f.set_count = 2;
    EXPECT_TRUE(measure_point_list(f, 2, line, false, false, nullptr, &hit));
    EXPECT_FLOAT_EQ(hit.proximity, 0.0f);
    f.set_count = 1;
    EXPECT_FALSE(measure_point_list(f, 2, line, false, false, nullptr, &hit));
}

TEST(SelectionPointListTest, ASegmentAtTheRadiusOrOnABoundIsHit)
{
    tt_point_list_hit hit;
    /* Vertical segment two pixels right: exactly at the radius and on the
     * box's right edge. */
    const float at[] = {102.0f, 90.0f, 0.5f, 102.0f, 110.0f, 0.5f};
    ASSERT_TRUE(measure_point_list(frame(), 2, at, false, false, nullptr, &hit));
    EXPECT_FLOAT_EQ(hit.proximity, 4.0f);
    const float beyond[] = {102.01f, 90.0f, 0.5f, 102.01f, 110.0f, 0.5f};
    EXPECT_FALSE(measure_point_list(frame(), 2, beyond, false, false, nullptr, &hit));
    /* A segment lying at the far depth bound. */
    const float deep[] = {90.0f, 100.0f, 1.0f, 110.0f, 100.0f, 1.0f};
    ASSERT_TRUE(measure_point_list(frame(), 2, deep, false, false, nullptr, &hit));
    EXPECT_FLOAT_EQ(hit.depth, 1.0f);
    const float deeper[] = {90.0f, 100.0f, 1.01f, 110.0f, 100.0f, 1.01f};
    EXPECT_FALSE(measure_point_list(frame(), 2, deeper, false, false, nullptr, &hit));
}

TEST(SelectionPointListTest, TheNearerEndIsOffsetOneAndTheOtherOffsetTwo)
{
    tt_point_list_hit hit;
    /* Three points; the selection point is near the middle of segment 1-2,
     * a little towards point 2. */
    const float line[] = {80.0f, 100.0f, 0.2f, 99.0f, 100.0f, 0.2f, 102.0f, 100.0f, 0.8f};
    tt_proximity_frame f = frame();
    f.point[0] = 101.0f, f.point[1] = 101.0f;
    ASSERT_TRUE(measure_point_list(f, 3, line, false, false, nullptr, &hit));
    EXPECT_EQ(hit.vertex, 2);
    EXPECT_EQ(hit.edge, 1);
    EXPECT_FLOAT_EQ(hit.proximity, 1.0f);
    EXPECT_NEAR(hit.depth, 0.2f + 0.6f * (2.0f / 3.0f), 1e-6f);
}

TEST(SelectionPointListTest, BeyondTheFarEndTheEndIsMeasuredAndReported)
{
    tt_point_list_hit hit;
    const float line[] = {0.0f, 100.0f, 0.5f, 99.0f, 100.0f, 0.5f};
    ASSERT_TRUE(measure_point_list(frame(), 2, line, false, false, nullptr, &hit));
    EXPECT_EQ(hit.vertex, 1);
    EXPECT_EQ(hit.edge, 0);
    EXPECT_FLOAT_EQ(hit.proximity, 1.0f);
}

TEST(SelectionPointListTest, AVeryShortSegmentIsMeasuredFromItsStart)
{
    tt_point_list_hit hit;
    const float line[] = {101.0f, 100.0f, 0.5f, 101.0005f, 100.0f, 0.5f};
    ASSERT_TRUE(measure_point_list(frame(), 2, line, false, false, nullptr, &hit));
    EXPECT_FLOAT_EQ(hit.proximity, 1.0f);
    EXPECT_EQ(hit.vertex, 0);
}

TEST(SelectionPointListTest, AClosedListReportsItsClosingEdgeEndAsVertexZero)
{
    tt_point_list_hit hit;
    /* A triangle whose closing edge (2 -> 0) passes near the selection
     * point, close to point 0. */
    const float triangle[] = {101.0f, 99.0f, 0.5f, 150.0f, 99.0f, 0.5f, 101.0f, 150.0f, 0.5f};
    ASSERT_TRUE(measure_point_list(frame(), 3, triangle, true, false, nullptr, &hit));
    EXPECT_EQ(hit.vertex, 0);
    EXPECT_EQ(hit.edge, 2);
    EXPECT_FLOAT_EQ(hit.proximity, 1.0f);
    /* Open, the closing edge is not there: only edge 0-1 remains. */
    ASSERT_TRUE(measure_point_list(frame(), 3, triangle, false, false, nullptr, &hit));
    EXPECT_EQ(hit.vertex, 0);
    EXPECT_EQ(hit.edge, 1);
    EXPECT_FLOAT_EQ(hit.proximity, 2.0f);
}

TEST(SelectionPointListTest, AFilledSquareAroundThePointIsAFaceHitAtItsPlaneDepth)
{
    /* A square from 50 to 160 around (100, 100), tilted in depth: z grows
     * 0.001 per pixel in x. Nearest edge: the bottom (y = 60), points 0-1. */
    const float square[] = {50.0f, 60.0f, 0.05f, 160.0f, 60.0f, 0.16f, 160.0f, 190.0f, 0.16f, 50.0f, 190.0f, 0.05f};
    tt_point_list_hit hit;
    ASSERT_TRUE(measure_point_list(frame(), 4, square, true, true, nullptr, &hit));
    EXPECT_TRUE(hit.inside);
    EXPECT_FLOAT_EQ(hit.proximity, 0.0f);
    EXPECT_NEAR(hit.depth, 0.1f, 1e-5f);
    EXPECT_EQ(hit.vertex, 0);
    EXPECT_EQ(hit.edge, 1);
    /* Unfilled: no hit. */
    EXPECT_FALSE(measure_point_list(frame(), 4, square, true, false, nullptr, &hit));
    /* An area inside the square takes the nearest edge with its own
     * proximity (40 pixels). */
    tt_proximity_frame area = frame();
    area.point_selection = false;
    ASSERT_TRUE(measure_point_list(area, 4, square, true, true, nullptr, &hit));
    EXPECT_FLOAT_EQ(hit.proximity, 1600.0f);
    EXPECT_EQ(hit.vertex, 0);
}

TEST(SelectionPointListTest, ANearestPointInACutAwayPartMovesToTheSurvivingPart)
{
    /* Keeps x <= 99: the nearest point (100, 101) is cut away; the nearest
     * surviving point is (99, 101), 1 + 1 = 2 square cm. */
    const float keep[4] = {1.0f, 0.0f, 0.0f, -99.0f};
    const tt_plane_set sets[1] = {{1, keep}};
    tt_proximity_frame f = frame();
    f.sets = sets;
    f.set_count = 1;
    const float line[] = {90.0f, 101.0f, 0.5f, 110.0f, 101.0f, 0.5f};
    tt_point_list_hit hit;
    ASSERT_TRUE(measure_point_list(f, 2, line, false, false, nullptr, &hit));
    EXPECT_FLOAT_EQ(hit.proximity, 2.0f);
    EXPECT_EQ(hit.vertex, 0);
}

TEST(SelectionPointListTest, UnderPerspectiveTheEndInFrontIsReported)
{
    /* Identity matrix with w = z: a point is in front when z > 0.5. */
    float m[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    /* Row-vector convention: w = x * m[3] + y * m[7] + z * m[11] + m[15]. */
    m[3] = 0.0f, m[7] = 0.0f, m[11] = 1.0f, m[15] = 0.0f;
    tt_proximity_frame f = frame();
    f.matrix = m;
    f.perspective = true;
    f.near_value = 0.5f;
    f.depth[0] = -10.0f, f.depth[1] = 10.0f;
    /* Point 0 in front maps to (50, 100, 1); point 1 is behind and the
     * segment crosses the near plane at (101, 100, 1), next to the
     * selection point, where its clipped end is nearer. */
    const float line[] = {50.0f, 100.0f, 1.0f, 52.0f, -100.0f, -1.0f};
    tt_point_list_hit hit;
    ASSERT_TRUE(measure_point_list(f, 2, line, false, false, nullptr, &hit));
    EXPECT_EQ(hit.vertex, 0);
    EXPECT_EQ(hit.edge, 1);
    /* Both behind: nothing. */
    const float behind[] = {100.0f, 100.0f, 0.2f, 101.0f, 100.0f, 0.1f};
    EXPECT_FALSE(measure_point_list(f, 2, behind, false, false, nullptr, &hit));
}

TEST(SelectionPointListTest, CandidatesOfAnEdgeAreOneWhicheverWayAndStopAtTheLimit)
{
    tt_candidate_collector c;
    c.budget = c.limit = 3;
    c.add(1, 2, 3.0f, 0.3f);
    c.add(2, 1, 1.0f, 0.1f);  // the same edge, nearer
    c.add(1, 2, 2.0f, 0.2f);  // the same edge, farther: kept as is
    ASSERT_EQ(c.list.size(), 1u);
    EXPECT_FLOAT_EQ(c.list[0].proximity, 1.0f);
    EXPECT_FLOAT_EQ(c.list[0].depth, 0.1f);
    c.add(4, 5, 1.0f, 0.0f);
    c.add(6, 7, 1.0f, 0.0f);
    EXPECT_EQ(c.budget, 0);
    c.add(8, 9, 1.0f, 0.0f);
    EXPECT_EQ(c.list.size(), 3u);
}

TEST(SelectionPointListTest, ANegativeBudgetStopsAtTheFirstVertexFound)
{
    /* Segment 0-1 passes 1.5 px away, segment 1-2 through the point. */
    const float line[] = {90.0f, 101.5f, 0.5f, 100.0f, 101.5f, 0.5f, 99.0f, 110.0f, 0.5f, 101.0f, 90.0f, 0.5f};
    tt_point_list_hit hit;
    tt_candidate_collector stop;
    stop.budget = -1;
    ASSERT_TRUE(measure_point_list(frame(), 4, line, false, false, &stop, &hit));
    EXPECT_FLOAT_EQ(hit.proximity, 2.25f);
    EXPECT_TRUE(stop.list.empty());
    tt_candidate_collector all;
    all.budget = all.limit = 10;
    ASSERT_TRUE(measure_point_list(frame(), 4, line, false, false, &all, &hit));
    EXPECT_LT(hit.proximity, 2.25f);
    EXPECT_EQ(all.list.size(), 3u);
}

TEST(SelectionDefiningPointsTest, TheNearestAndNextNearestInEveryOrder)
{
    struct order_case {
        float d1, d2, d3;
        int32_t first, second;
    };
    const order_case cases[] = {
        {1, 2, 3, 1, 2}, {1, 3, 2, 1, 3}, {2, 3, 1, 3, 1}, {2, 1, 3, 2, 1}, {3, 2, 1, 3, 2}, {3, 1, 2, 2, 3},
    };
    for (const order_case &c : cases) {
        int32_t a = 0, b = 0;
        nearest_defining_points(c.d1, c.d2, c.d3, &a, &b);
        EXPECT_EQ(a, c.first) << c.d1 << " " << c.d2 << " " << c.d3;
        EXPECT_EQ(b, c.second) << c.d1 << " " << c.d2 << " " << c.d3;
    }
}

TEST(SelectionDefiningPointsTest, TheNearestControlPointKeepsTheFirstOfEqualDistances)
{
    const float controls[] = {0, 0, 0, 2, 0, 0, 4, 0, 0, 2, 0, 0};
    const float at_one[3] = {1.0f, 0.0f, 0.0f};    // points 0 and 1 equally near
    const float near_two[3] = {2.1f, 0.0f, 0.0f};  // points 1 and 3 equally near
    EXPECT_EQ(nearest_control_point(controls, 4, at_one), 0);
    EXPECT_EQ(nearest_control_point(controls, 4, near_two), 1);
    EXPECT_EQ(nearest_control_point(controls, 0, at_one), -1);
}

} // namespace
