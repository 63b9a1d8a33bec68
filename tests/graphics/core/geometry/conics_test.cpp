// Tests of circles, arcs, chords, wedges and ellipses: the fit, the
// compact form, arc extents, the imposed centre with its marks, and the
// refused ellipses.
#include <cmath>

#include "database/bounding.h"
#include "database/geometry_records.h"
#include "geometry/conics.h"
#include "database/geometry_words.h"
#include "geometry_fixture.h"

namespace {

class ConicsTest : public GeometryTest {};

// ArcExtents passes the address of x where three floats are expected, so the members must stay
// adjacent and in this order.
struct P {
    float x, y, z;
};

// A tolerance of 0 asks for exact equality, which the tests use where points should be stored as
// given and not computed.
void expect_point(const float *got, P want, float tolerance = 1e-6f)
{
    EXPECT_NEAR(got[0], want.x, tolerance);
    EXPECT_NEAR(got[1], want.y, tolerance);
    EXPECT_NEAR(got[2], want.z, tolerance);
}

TEST_F(ConicsTest, ColinearPointsMakeNoCircleButADegenerateArc)
{
    tt_segment *s = open_clean("/conics");
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 0, 0};
    // No circle passes through three points on a line, so the circle is refused. The arc, chord
    // and wedge accept the same points, keep them unchanged and carry a flag that marks the form.
    EXPECT_EQ(TC_KInsert_Circle(a, b, c), -1);
    EXPECT_EQ(count_geometry(s), 0);
    const TC_Key types[3] = {TC_KInsert_Circular_Arc(a, b, c), TC_KInsert_Circular_Chord(a, b, c),
                             TC_KInsert_Circular_Wedge(a, b, c)};
    for (TC_Key key : types)
        ASSERT_LT(key, -1);
    EXPECT_EQ(count_geometry(s), 3);
    float p1[3] = {9, 9, 9}, p2[3] = {9, 9, 9}, p3[3] = {9, 9, 9};
    TC_Show_Circular_Arc(types[0], p1, p2, p3);
    expect_point(p1, {0, 0, 0}, 0);
    expect_point(p2, {1, 0, 0}, 0);
    expect_point(p3, {2, 0, 0}, 0);
    EXPECT_TRUE(item<tt_object_header>(types[0])->flags & ARC_DEGENERATE);
    // Each show entry answers only its own type.
    float untouched[3] = {7, 7, 7};
    // Asking for a chord with the key of an arc must leave the output alone, so the 7s stay; the
    // wedge call after it matches its item and overwrites them.
    TC_Show_Circular_Chord(types[0], untouched, nullptr, nullptr);
    expect_point(untouched, {7, 7, 7}, 0);
    TC_Show_Circular_Wedge(types[2], untouched, nullptr, nullptr);
    expect_point(untouched, {0, 0, 0}, 0);
}

TEST_F(ConicsTest, CircleFitStoresCentrePlaneAndAxes)
{
    open_clean("/conics");
    // The points run counter-clockwise around the unit circle, which turns the plane normal to +z.
    // The first axis points from the centre to the first point and the second lies 90 degrees
    // further on.
    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    TC_Key key = TC_KInsert_Circle(a, b, c);
    ASSERT_LT(key, -1);
    const auto *circle = item<tt_circle>(key);
    EXPECT_FALSE(circle->geometry.header.flags & OBJECT_COMPACT);
    expect_point(circle->full.centre, {0, 0, 0});
    EXPECT_NEAR(circle->full.radius, 1.0f, 1e-6f);
    expect_point(circle->full.plane, {0, 0, 1});
    EXPECT_NEAR(circle->full.plane[3], 0.0f, 1e-6f);
    expect_point(circle->full.axis1, {1, 0, 0});
    expect_point(circle->full.axis2, {0, 1, 0});

    // An off-centre, tilted circle: every given point lies at the radius
    // from the centre, and the centre lies in the plane.
    const float d[3] = {3, 1, 2}, e[3] = {1, 4, -1}, f[3] = {-2, 0, 5};
    float centre[3], radius, plane[4], axis1[3], axis2[3];
    ASSERT_TRUE(fit_circle_three_points(d, e, f, centre, &radius, plane, axis1, axis2));
    for (const float *p : {d, e, f})
        EXPECT_NEAR(std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]), radius, 1e-4f);
    // The plane is stored as a normal and an offset, so a point in it makes the sum zero.
    EXPECT_NEAR(plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3], 0.0f, 1e-4f);
    // The axes are as long as the radius, not of unit length. The unit circle above could not show
    // the difference.
    EXPECT_NEAR(std::hypot(axis2[0], axis2[1], axis2[2]), radius, 1e-4f);
}

TEST_F(ConicsTest, CompactCircleRunsCounterClockwise)
{
    open_clean("/conics");
    // The option has to be set before the insert, because the form of the record is chosen when
    // the item is made.
    TC_Define_System_Options("conserve memory=circles");
    // These points run clockwise from (-1,0,0). The compact form shows points at 0, 90 and 180
    // degrees instead, so the given ones do not come back.
    const float a[3] = {-1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {1, 0, 0};
    TC_Key key = TC_KInsert_Circle(a, b, c);
    ASSERT_LT(key, -1);
    EXPECT_TRUE(item<tt_object_header>(key)->flags & OBJECT_COMPACT);
    float p1[3], p2[3], p3[3];
    TC_Show_Circle(key, p1, p2, p3);
    expect_point(p1, {1, 0, 0});
    expect_point(p2, {0, 1, 0});
    expect_point(p3, {-1, 0, 0});
    // Out of the z = 0 plane the full form is kept.
    const float d[3] = {-1, 0, 1}, e[3] = {0, 1, 1}, f[3] = {1, 0, 1};
    EXPECT_FALSE(item<tt_object_header>(TC_KInsert_Circle(d, e, f))->flags & OBJECT_COMPACT);
}

TEST_F(ConicsTest, ArcExtents)
{
    struct Case {
        P second, third;
        float extent, compact_extent;
    };
    // Extents are fractions of a full turn. The first two cases go half way round, 0.5, but the
    // second passes through (0,-1,0) and runs clockwise: the full form still gives a positive
    // extent, while the compact one, tied to the z = 0 plane, uses the sign. The third ends at 315
    // degrees, and 315 / 360 = 0.875.
    const Case cases[] = {
        {{0, 1, 0}, {-1, 0, 0}, 0.5f, 0.5f},
        {{0, -1, 0}, {-1, 0, 0}, 0.5f, -0.5f},
        {{0, 1, 0}, {0.7071068f, -0.7071068f, 0}, 0.875f, 0.875f},
    };
    open_clean("/arcs");
    const float first[3] = {1, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.second.x << "," << c.second.y << " -> " << c.third.x);
        // Set anew in each round, as the round before has left the memory option on.
        TC_Define_System_Options("no conserve memory");
        TC_Key full = TC_KInsert_Circular_Arc(first, &c.second.x, &c.third.x);
        ASSERT_LT(full, -1);
        EXPECT_NEAR(item<tt_circular_arc>(full)->full.extent, c.extent, 1e-5f);
        TC_Define_System_Options("conserve memory=circles");
        TC_Key compact = TC_KInsert_Circular_Arc(first, &c.second.x, &c.third.x);
        const auto *arc = item<tt_circular_arc>(compact);
        ASSERT_TRUE(arc->geometry.header.flags & OBJECT_COMPACT);
        EXPECT_NEAR(arc->compact.extent, c.compact_extent, 1e-5f);
        // The compact form gives back its start, middle and end points.
        float p1[3], p3[3];
        TC_Show_Circular_Arc(compact, p1, nullptr, p3);
        expect_point(p1, {1, 0, 0}, 1e-5f);
        expect_point(p3, c.third, 1e-5f);
    }
}

TEST_F(ConicsTest, ExplicitCentre)
{
    open_clean("/centre");
    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    TC_Key full = TC_KInsert_Circle(a, b, c);
    float x = 9, y = 9, z = 9;
    // The return value tells whether a centre was imposed, not whether one was written: the fitted
    // centre (0,0,0) is written here although the answer is 0.
    EXPECT_EQ(TC_Show_Circular_Center(full, &x, &y, &z), 0);
    EXPECT_NEAR(x, 0.0f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
    TC_Set_Circular_Center_By_Key(full, 0.5, 0, 0);
    EXPECT_NE(TC_Show_Circular_Center(full, &x, &y, &z), 0);
    EXPECT_FLOAT_EQ(x, 0.5f);
    // The full form takes its radius from the first point.
    EXPECT_FLOAT_EQ(item<tt_circle>(full)->full.radius, 0.5f);

    TC_Define_System_Options("conserve memory=circles");
    TC_Key compact = TC_KInsert_Circle(a, b, c);
    TC_Set_Circular_Center_By_Key(compact, 0.5, 0, 0);
    EXPECT_NE(TC_Show_Circular_Center(compact, &x, &y, &z), 0);
    EXPECT_FLOAT_EQ(item<tt_circle>(compact)->compact.radius, 1.0f);
    EXPECT_FLOAT_EQ(item<tt_circle>(compact)->compact.centre_x, 0.5f);
    // A compact item takes no centre off the plane.
    TC_Set_Circular_Center_By_Key(compact, 2, 0, 1);
    EXPECT_FLOAT_EQ(item<tt_circle>(compact)->compact.centre_x, 0.5f);
    // Other keys answer 0 and write nothing.
    const float e[3] = {2, 0, 0};
    TC_Key ellipse = TC_KInsert_Ellipse(a, e, b);
    x = 7;
    EXPECT_EQ(TC_Show_Circular_Center(ellipse, &x, &y, &z), 0);
    EXPECT_EQ(x, 7.0f);
}

TEST_F(ConicsTest, ExplicitCentreOnACompactArcKeepsItsTurn)
{
    open_clean("/centre");
    TC_Define_System_Options("conserve memory=circles");
    // A clockwise half circle, so the extent is negative before the centre moves and must stay so
    // afterwards.
    const float a[3] = {1, 0, 0}, b[3] = {0, -1, 0}, c[3] = {-1, 0, 0};
    TC_Key key = TC_KInsert_Circular_Arc(a, b, c);
    TC_Set_Circular_Center_By_Key(key, 0, 0.5, 0);
    const auto *arc = item<tt_circular_arc>(key);
    EXPECT_LT(arc->compact.extent, 0.0f);
    // Unlike the compact circle, the compact arc takes its radius anew from its start point: from
    // (0,0.5) to (1,0) it is sqrt(1 + 0.25). This keeps the start at (1,0,0).
    EXPECT_NEAR(arc->compact.radius, std::sqrt(1.25f), 1e-6f);
    float p1[3];
    TC_Show_Circular_Arc(key, p1, nullptr, nullptr);
    expect_point(p1, {1, 0, 0}, 1e-5f);
}

// A degenerate arc has no centre: the imposed centre must not overwrite
// its first point.
TEST_F(ConicsTest, ExplicitCentreLeavesDegenerateArcsAlone)
{
    open_clean("/centre");
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 0, 0};
    for (TC_Key key : {TC_KInsert_Circular_Arc(a, b, c), TC_KInsert_Circular_Chord(a, b, c),
                       TC_KInsert_Circular_Wedge(a, b, c)}) {
        // Clears the marks left by the insert, so a non-zero flag at the end of the round could
        // come only from the refused centre.
        clear_change_flags(_TOLVAR->root);
        TC_Set_Circular_Center_By_Key(key, 5, 5, 5);
        float p1[3], p2[3], p3[3];
        circular_arc_points(item<tt_object_header>(key), p1, p2, p3);
        expect_point(p1, {0, 0, 0}, 0);
        expect_point(p2, {1, 0, 0}, 0);
        expect_point(p3, {2, 0, 0}, 0);
        float centre[3] = {9, 9, 9};
        // The answer is 0, yet the outputs are written: the 9s become the zeros checked next.
        EXPECT_EQ(TC_Show_Circular_Center(key, centre, centre + 1, centre + 2), 0);
        expect_point(centre, {0, 0, 0}, 0);
        EXPECT_EQ(item<tt_object_header>(key)->change_flags, 0u);
    }
}

// A new centre moves the circle: the item and its owner are marked and the
// owner's bound takes the new circle.
TEST_F(ConicsTest, ExplicitCentreMarksAndBounds)
{
    tt_segment *s = open_clean("/centre");
    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    TC_Key key = TC_KInsert_Circle(a, b, c);
    clear_change_flags(_TOLVAR->root);
    ASSERT_EQ(s->header.change_flags, 0u);
    TC_Set_Circular_Center_By_Key(key, 5, 0, 0);
    EXPECT_EQ(item<tt_object_header>(key)->change_flags & CHANGED_POINTS_EDITED, CHANGED_POINTS_EDITED);
    EXPECT_EQ(s->header.change_flags & MARK_OWNER_POINTS_EDITED, MARK_OWNER_POINTS_EDITED);
    // Centre 5, radius 4: the circle reaches x = 9.
    ASSERT_NE(s->bounds, nullptr);
    // The form is checked before the rectangle member is read, since a bound can take other forms.
    ASSERT_EQ(s->bounds->form, BOUNDING_RECTANGLE);
    EXPECT_NEAR(s->bounds->rectangle.x_max, 9.0f, 1e-5f);
}

TEST_F(ConicsTest, Ellipses)
{
    tt_segment *s = open_clean("/ellipses");
    const float o[3] = {0, 0, 0}, major[3] = {1, 0, 0}, colinear[3] = {2, 0, 0}, minor[3] = {0, 0.5f, 0};
    // Refused are a minor axis along the major one, which spans no plane, and arc limits outside 0
    // to 1, by however little.
    EXPECT_EQ(TC_KInsert_Ellipse(o, major, colinear), -1);
    EXPECT_EQ(TC_KInsert_Elliptical_Arc(o, major, minor, 0.25, 1.000001), -1);
    EXPECT_EQ(TC_KInsert_Elliptical_Arc(o, major, minor, -0.1, 0.5), -1);
    EXPECT_EQ(count_geometry(s), 0);
    TC_Key ellipse = TC_KInsert_Ellipse(o, major, minor);
    ASSERT_LT(ellipse, -1);
    expect_point(item<tt_ellipse>(ellipse)->plane, {0, 0, 1});
    // No order between start and end is required.
    TC_Key arc = TC_KInsert_Elliptical_Arc(o, major, minor, 0.75, 0.25);
    ASSERT_LT(arc, -1);
    float c[3], m[3], n[3], start = -1, end = -1;
    TC_Show_Elliptical_Arc(arc, c, m, n, &start, &end);
    expect_point(m, {1, 0, 0}, 0);
    expect_point(n, {0, 0.5f, 0}, 0);
    // Both limits are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(start, 0.75f);
    EXPECT_EQ(end, 0.25f);
}

} // namespace
