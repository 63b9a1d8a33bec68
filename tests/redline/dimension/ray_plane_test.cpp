/*
 * Tests of where the mouse ray meets a plane: hits worked out by hand,
 * beyond either end of the ray, and the refusals.
 */
#include "redline/dimension/ray_plane.h"

#include <gtest/gtest.h>

namespace {

TEST(RayPlane, HitsWorkedOutByHand)
{
    struct Case {
        char const *name;
        float near[3], far[3], origin[3], normal[3], hit[3];
    } const cases[] = {
        // Straight down onto z = 0.
        {"down", {1, 2, 5}, {1, 2, -5}, {0, 0, 0}, {0, 0, 1}, {1, 2, 0}},
        // A slanted ray onto z = 1: from (0,0,3) toward (2,0,-1) reaches
        // z = 1 at half way, x = 1.
        {"slanted", {0, 0, 3}, {2, 0, -1}, {7, 7, 1}, {0, 0, 2}, {1, 0, 1}},
        // The plane x + y = 2 (normal (1,1,0) through (1,1,0)); the ray
        // along x from (0,0,0) meets it at x = 2.
        {"oblique plane", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}},
        // Behind the near point: the ray from z = 1 toward z = 2 meets
        // z = 0 at its backward extension.
        {"behind near", {3, 4, 1}, {3, 4, 2}, {0, 0, 0}, {0, 0, -1}, {3, 4, 0}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        float hit[3] = {-9, -9, -9};
        ASSERT_TRUE(IntersectRayWithPlane(c.near, c.far, c.origin, c.normal, hit));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hit[i], c.hit[i], 1e-6f);
    }
}

TEST(RayPlane, DegenerateRaysAndParallelPlanesGiveNoHit)
{
    float const a[3] = {0, 0, 1}, b[3] = {1, 0, 1}, o[3] = {0, 0, 0};
    float const up[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
    float hit[3] = {-9, -9, -9};
    EXPECT_FALSE(IntersectRayWithPlane(a, b, o, up, hit));    // parallel to z = 0
    EXPECT_FALSE(IntersectRayWithPlane(a, a, o, up, hit));    // no direction
    EXPECT_FALSE(IntersectRayWithPlane(a, b, o, zero, hit));  // no normal
    EXPECT_EQ(hit[0], -9.0f);
    EXPECT_EQ(hit[1], -9.0f);
    EXPECT_EQ(hit[2], -9.0f);
}

}  // namespace
