/*
 * Tests of the box, rectangle and sphere values: ordering of bounds by every
 * setter, corners and faces, overlap of rectangles in every arrangement
 * (crossing bars included), nearest points and distances.
 */
#include <gtest/gtest.h>

#include "graphics/manager/EGeoBox.h"
#include "graphics/manager/EGeoRect.h"
#include "graphics/manager/EGeoSphere.h"

namespace {

// Compares with a tolerance of four units in the last place, so results of float arithmetic need
// not match bit for bit.
void ExpectPointEq(EGeoPoint const &actual, EGeoPoint const &expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

// Bounds are listed in pairs per axis: left, right, top, bottom, back, front. The six-float box
// constructor takes another order (left, top, back, right, bottom, front), so numbers cannot be
// copied from one to the other unchanged.
struct BoxBounds {
    float left, right, top, bottom, back, front;
};

void ExpectBox(EGeoBox const &b, BoxBounds const &e)
{
    EXPECT_FLOAT_EQ(b.GetLeft(), e.left);
    EXPECT_FLOAT_EQ(b.GetRight(), e.right);
    EXPECT_FLOAT_EQ(b.GetTop(), e.top);
    EXPECT_FLOAT_EQ(b.GetBottom(), e.bottom);
    EXPECT_FLOAT_EQ(b.GetBack(), e.back);
    EXPECT_FLOAT_EQ(b.GetFront(), e.front);
}

TEST(EGeoBoxTest, ConstructorsOrderBounds)
{
    // Each constructor must put the smaller value of an axis in left, top or back. In the next
    // case left 5 and right 1 become 1 and 5. With centre x 1 and width -4 the sides fall at 3 and
    // -1, and are swapped to -1 and 3.
    ExpectBox(EGeoBox(), {0, 0, 0, 0, 0, 0});
    ExpectBox(EGeoBox(5, 0, 1, 1, 2, -1), {1, 5, 0, 2, -1, 1});
    ExpectBox(EGeoBox(EGeoPoint(5, 0, 1), EGeoPoint(1, 2, -1)), {1, 5, 0, 2, -1, 1});
    ExpectBox(EGeoBox(EGeoPoint(1, 2, 3), -4, 2, 6), {-1, 3, 1, 3, 0, 6});

    EGeoBox const b(EGeoPoint(1, 2, 3), -4, 2, 6);
    // The width given as -4 reads back as 4, because it is taken from the ordered bounds.
    EXPECT_FLOAT_EQ(b.GetWidth(), 4);
    EXPECT_FLOAT_EQ(b.GetHeight(), 2);
    EXPECT_FLOAT_EQ(b.GetDepth(), 6);
    ExpectPointEq(b.GetCenter(), EGeoPoint(1, 2, 3));
}

TEST(EGeoBoxTest, SettersSwapCrossingBounds)
{
    // A pointer to member lets one table drive all six setters, which works as long as they share
    // the signature void(float).
    struct Case {
        void (EGeoBox::*set)(float);
        float value;
        BoxBounds expected;
    };
    // Start: left 1, right 5, top 0, bottom 2, back -1, front 1.
    const Case cases[] = {
        {&EGeoBox::SetLeft, 7, {5, 7, 0, 2, -1, 1}},
        {&EGeoBox::SetLeft, 3, {3, 5, 0, 2, -1, 1}},
        {&EGeoBox::SetRight, -2, {-2, 1, 0, 2, -1, 1}},
        {&EGeoBox::SetRight, 9, {1, 9, 0, 2, -1, 1}},
        {&EGeoBox::SetTop, 4, {1, 5, 2, 4, -1, 1}},
        {&EGeoBox::SetBottom, -3, {1, 5, -3, 0, -1, 1}},
        {&EGeoBox::SetBack, 2, {1, 5, 0, 2, 1, 2}},
        {&EGeoBox::SetFront, -4, {1, 5, 0, 2, -4, -1}},
        {&EGeoBox::SetFront, 1, {1, 5, 0, 2, -1, 1}},
    };
    // Each case starts from a fresh box, so no swap carries over. A value that crosses the
    // opposite bound trades places with it: SetLeft(7) against right 5 gives left 5, right 7, so
    // the old right is kept as the new left.
    for (auto const &c : cases) {
        EGeoBox b(5, 0, 1, 1, 2, -1);
        (b.*c.set)(c.value);
        ExpectBox(b, c.expected);
    }
}

TEST(EGeoBoxTest, CornersFacesAndExpansion)
{
    EGeoBox b(1, 2, 3, 4, 6, 8);  // left 1 right 4 top 2 bottom 6 back 3 front 8
    // Top is the smaller y and front the larger z, so y grows downwards and z towards the front.
    ExpectPointEq(b.GetFrontTopLeft(), EGeoPoint(1, 2, 8));
    ExpectPointEq(b.GetFrontTopRight(), EGeoPoint(4, 2, 8));
    ExpectPointEq(b.GetFrontBottomLeft(), EGeoPoint(1, 6, 8));
    ExpectPointEq(b.GetFrontBottomRight(), EGeoPoint(4, 6, 8));
    ExpectPointEq(b.GetBackTopLeft(), EGeoPoint(1, 2, 3));
    ExpectPointEq(b.GetBackTopRight(), EGeoPoint(4, 2, 3));
    ExpectPointEq(b.GetBackBottomLeft(), EGeoPoint(1, 6, 3));
    ExpectPointEq(b.GetBackBottomRight(), EGeoPoint(4, 6, 3));

    EXPECT_TRUE(b.GetFrontRect().Equals(EGeoRect(1, 2, 4, 6), 1));
    EXPECT_TRUE(b.GetBackRect().Equals(EGeoRect(1, 2, 4, 6), 1));
    // Side faces keep their extent: depth by height, width by depth.
    EXPECT_TRUE(b.GetLeftRect().Equals(EGeoRect(3, 2, 8, 6), 1));
    // In a side face the rectangle's x runs from back to front (3 to 8) and its y from top to
    // bottom (2 to 6).
    EXPECT_TRUE(b.GetRightRect().Equals(EGeoRect(3, 2, 8, 6), 1));
    // In the top and bottom faces x keeps the box's left and right, while y runs from back to
    // front.
    EXPECT_TRUE(b.GetTopRect().Equals(EGeoRect(1, 3, 4, 8), 1));
    EXPECT_TRUE(b.GetBottomRect().Equals(EGeoRect(1, 3, 4, 8), 1));

    // Only bounds that the point passes may move: left goes from 1 to 0 and bottom from 6 to 7,
    // while z 5 already lies between 3 and 8.
    b.ExpandToInclude(EGeoPoint(0, 7, 5));
    ExpectBox(b, {0, 4, 2, 7, 3, 8});
    // The added box extends right to 9, top to -1 and back to 2; its other three bounds lie inside
    // and must not shrink the result.
    b.ExpandToInclude(EGeoBox(2, -1, 2, 9, 3, 4));
    ExpectBox(b, {0, 9, -1, 7, 2, 8});
}

TEST(EGeoRectTest, ConstructorsAndSetters)
{
    EGeoRect const r(10, 2, 0, 0);
    EXPECT_FLOAT_EQ(r.GetLeft(), 0);
    EXPECT_FLOAT_EQ(r.GetTop(), 0);
    EXPECT_FLOAT_EQ(r.GetRight(), 10);
    EXPECT_FLOAT_EQ(r.GetBottom(), 2);
    // The corners' z values of 5 and -5 are ignored, as a rectangle has only x and y.
    EXPECT_TRUE(EGeoRect(EGeoPoint(10, 2, 5), EGeoPoint(0, 0, -5)).Equals(r, 1));

    EGeoRect const c(EGeoPoint(5, 1, 9), -10, 2);
    EXPECT_TRUE(c.Equals(r, 1));
    EXPECT_FLOAT_EQ(c.GetWidth(), 10);
    EXPECT_FLOAT_EQ(c.GetHeight(), 2);
    // The centre was given with z 9, but it comes back with z 0.
    ExpectPointEq(c.GetCenter(), EGeoPoint(5, 1, 0));

    // The steps below build on one another, so a change to one alters the expected values of those
    // after it. SetLeft(12) passes right 10 and gives 10 to 12; SetBottom(-2) passes top 0 and
    // gives -2 to 0.
    EGeoRect s(0, 0, 10, 10);
    s.SetLeft(12);
    EXPECT_TRUE(s.Equals(EGeoRect(10, 0, 12, 10), 1));
    s.SetBottom(-2);
    EXPECT_TRUE(s.Equals(EGeoRect(10, -2, 12, 0), 1));
    s.SetTopLeft(EGeoPoint(0, -5, 0));
    EXPECT_TRUE(s.Equals(EGeoRect(0, -5, 12, 0), 1));
    s.SetBottomRight(EGeoPoint(-1, 3, 0));  // x swaps with left
    EXPECT_TRUE(s.Equals(EGeoRect(-1, -5, 0, 3), 1));
    // Corners follow the ordered bounds, not the last values set: after the swap the right side is
    // 0, the former left.
    ExpectPointEq(s.GetTopRight(), EGeoPoint(0, -5, 0));
    ExpectPointEq(s.GetBottomLeft(), EGeoPoint(-1, 3, 0));

    // Both bounds of an axis shift together, -1 to 0 becoming 0 to 1 and -5 to 3 becoming 0 to 8;
    // the z of 100 has no effect.
    s.Move(EGeoPoint(1, 5, 100));
    EXPECT_TRUE(s.Equals(EGeoRect(0, 0, 1, 8), 1));
    s.ExpandToInclude(EGeoPoint(-3, 9, 0));
    EXPECT_TRUE(s.Equals(EGeoRect(-3, 0, 1, 9), 1));
    s.ExpandToInclude(EGeoRect(0, -1, 4, 2));
    EXPECT_TRUE(s.Equals(EGeoRect(-3, -1, 4, 9), 1));
}

TEST(EGeoRectTest, ContainmentIncludesBounds)
{
    // Points on an edge count as inside, z is ignored, and a rectangle contains its equal. In the
    // last check only the right side, 11 against 10, breaks containment.
    EGeoRect const r(0, 0, 10, 10);
    EXPECT_TRUE(r.ContainsPoint(EGeoPoint(0, 10, 0)));
    EXPECT_TRUE(r.ContainsPoint(EGeoPoint(5, 5, 99)));
    EXPECT_FALSE(r.ContainsPoint(EGeoPoint(-0.001f, 5, 0)));
    EXPECT_TRUE(r.ContainsRect(EGeoRect(0, 0, 10, 10)));
    EXPECT_TRUE(r.ContainsRect(EGeoRect(2, 2, 3, 3)));
    EXPECT_FALSE(r.ContainsRect(EGeoRect(2, 2, 11, 3)));
}

TEST(EGeoRectTest, IntersectsEveryOverlappingArrangement)
{
    struct Case {
        EGeoRect a, b;
        bool overlap;
        const char *what;
    };
    // Crossing bars overlap although neither has a corner inside the other, so a test of corners
    // alone would miss them. Shared edges and corners count as overlap, which requires comparisons
    // that include equality.
    const Case cases[] = {
        {{0, 0, 10, 2}, {4, -5, 6, 5}, true, "crossing bars"},
        {{4, -5, 6, 5}, {0, 0, 10, 2}, true, "crossing bars, other order"},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, true, "one inside the other"},
        {{2, 2, 3, 3}, {0, 0, 10, 10}, true, "one holding the other"},
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, "corner overlap"},
        {{0, 0, 10, 10}, {5, -3, 15, 3}, true, "edge overlap"},
        {{0, 0, 10, 10}, {10, 10, 20, 20}, true, "touching corners"},
        {{0, 0, 10, 10}, {10, 2, 20, 4}, true, "touching sides"},
        {{0, 0, 10, 10}, {11, 0, 20, 10}, false, "apart in x"},
        {{0, 0, 10, 10}, {0, 11, 10, 20}, false, "apart in y"},
        {{0, 0, 10, 2}, {4, 3, 6, 5}, false, "bar above"},
    };
    for (auto const &c : cases)
        EXPECT_EQ(c.a.IntersectsRect(c.b), c.overlap) << c.what;
}

TEST(EGeoRectTest, ClosestPointAndDistance)
{
    EGeoRect const r(0, 0, 10, 10);
    // With toBorder set, a point inside moves to the nearest side; without it the point stays put.
    // A point outside is limited on each axis either way, so (-3, 14) goes to (0, 10), and z
    // becomes 0.
    struct Case {
        EGeoPoint p;
        bool toBorder;
        EGeoPoint closest;
    };
    // Ties depend on the order in which sides are compared, so reordering that comparison would
    // change these results. For (5, 8) the bottom is 2 away and the nearest other side 5, giving
    // (5, 10).
    const Case cases[] = {
        {{1, 5, 0}, true, {0, 5, 0}},
        {{1, 1, 0}, true, {1, 0, 0}},  // left and top tie: the top wins
        {{9, 5, 0}, true, {10, 5, 0}},
        {{5, 8, 0}, true, {5, 10, 0}},
        {{5, 5, 0}, true, {5, 10, 0}},  // all four tie: the bottom
        {{5, 5, 0}, false, {5, 5, 0}},
        {{-3, 14, 2}, false, {0, 10, 0}},
        {{-3, 14, 2}, true, {0, 10, 0}},
        {{15, 4, 0}, false, {10, 4, 0}},
    };
    for (auto const &c : cases)
        ExpectPointEq(r.ClosestPointOnRect(c.p, c.toBorder), c.closest);

    EXPECT_FLOAT_EQ(r.DistanceToPoint(EGeoPoint(5, 5, 0), true), 5);
    EXPECT_FLOAT_EQ(r.DistanceToPoint(EGeoPoint(5, 5, 0), false), 0);
    // This variant returns the squared distance: the nearest point to (13, 14) is the corner (10,
    // 10), and 3 * 3 + 4 * 4 = 25. The plain distance on the next line is its root, 5.
    EXPECT_FLOAT_EQ(r.DistanceToPoint2(EGeoPoint(13, 14, 0), false), 25);
    EXPECT_FLOAT_EQ(r.DistanceToPoint(EGeoPoint(13, 14, 0), true), 5);
}

TEST(EGeoRectTest, EqualsUsesUnitsInTheLastPlace)
{
    // The second argument counts representable floats, not a length. Near 1 the step is about
    // 1.19e-7, so 1.0000001f is one step away and passes, while 1.001f is roughly 8389 steps away
    // and exceeds even 2000.
    EGeoRect const r(0, 0, 1, 1);
    EXPECT_TRUE(r.Equals(EGeoRect(0, 0, 1.0000001f, 1), 2));
    EXPECT_FALSE(r.Equals(EGeoRect(0, 0, 1.001f, 1), 2000));
}

TEST(EGeoSphereTest, Accessors)
{
    EGeoSphere s;
    EXPECT_FLOAT_EQ(s.GetRadius(), 0);
    ExpectPointEq(s.GetCenter(), EGeoPoint());
    // Radius and diameter are two views of one size, so setting either must change what the other
    // returns: diameter 3 gives radius 1.5, and radius 2 later gives diameter 4.
    s.SetDiameter(3);
    EXPECT_FLOAT_EQ(s.GetRadius(), 1.5f);
    EXPECT_FLOAT_EQ(s.GetDiameter(), 3);
    s.SetRadius(2);
    s.SetCenter(EGeoPoint(1, 2, 3));
    EXPECT_FLOAT_EQ(s.GetDiameter(), 4);
    ExpectPointEq(EGeoSphere(EGeoPoint(1, 2, 3), 2).GetCenter(), s.GetCenter());
}

} // namespace
