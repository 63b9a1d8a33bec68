// Tests of bounding volumes: fast_power, growing volumes by points and by
// other volumes, and the volumes of geometry items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "database/bounding.h"
#include "database/geometry_records.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

// Checks the arithmetic of bounding volumes on small values worked out by hand: merging two
// volumes, growing one by points, and deriving one from a geometry record. Merging and growing
// write into their second argument and return -1 when it changed as asked; 0 covers both nothing
// to do and a refusal. The records are zeroed locals that are never linked into a segment tree,
// and their type field selects the calculation. The helpers here return volumes by value, so each
// case starts from its own copy.
tt_bounding rectangle(float x0, float x1, float y0, float y1)
{
    tt_bounding b{};
    b.form = BOUNDING_RECTANGLE;
    b.rectangle = {x0, x1, y0, y1};
    return b;
}

tt_bounding cuboid(float x0, float y0, float z0, float x1, float y1, float z1)
{
    tt_bounding b{};
    b.form = BOUNDING_CUBOID;
    b.cuboid = {{x0, y0, z0}, {x1, y1, z1}};
    return b;
}

tt_bounding sphere(float x, float y, float z, float r)
{
    tt_bounding b{};
    b.form = BOUNDING_SPHERE;
    b.sphere = {{x, y, z}, r};
    return b;
}

// An empty volume has a form but holds nothing yet. Its coordinates are zero, and only the flag
// keeps them from counting as a point at the origin.
tt_bounding empty(int16_t form)
{
    tt_bounding b{};
    b.form = form;
    b.flags = BOUNDING_EMPTY;
    return b;
}

TEST(FastPower, IntegerExponentsAreExactAndEdgeCasesFollowTheirRules)
{
    struct Case {
        float base, exponent, expected;
    } cases[] = {
        {2.0f, 10.0f, 1024.0f}, {2.0f, 0.0f, 1.0f},   {7.0f, 1.0f, 7.0f},     {0.0f, -1.0f, 1e30f},
        {0.0f, 3.0f, 0.0f},     {3.0f, 5.0f, 243.0f}, {2.0f, 29.0f, 536870912.0f}, {2.0f, 30.0f, 1073741824.0f},
        {-2.0f, 19.0f, -524288.0f}, {1.5f, 2.0f, 2.25f},
    };
    // Whole exponents are compared exactly, without a tolerance. Zero to a negative power gives
    // the finite 1e30 instead of infinity.
    for (const Case &c : cases)
        EXPECT_EQ(fast_power(c.base, c.exponent), c.expected) << c.base << "^" << c.exponent;
    for (int e = 2; e <= 30; ++e)
        EXPECT_EQ(fast_power(2.0f, static_cast<float>(e)), std::ldexp(1.0f, e)) << e;
    EXPECT_FLOAT_EQ(fast_power(2.0f, 0.5f), std::sqrt(2.0f));
    // 31 lies past the range checked for exact results, so this and the fractional exponent are
    // compared within float tolerance.
    EXPECT_FLOAT_EQ(fast_power(2.0f, 31.0f), std::pow(2.0f, 31.0f));
}

TEST(MergeBounding, EnclosesBothVolumesAndPromotesARectangleOnlyWhenAllowed)
{
    // Unit spheres at the origin and at (4,0,0).
    tt_bounding d = sphere(4, 0, 0, 1), s = sphere(0, 0, 0, 1);
    // Along x the spheres span -1 to 5 together, which gives the centre 2 and the radius 3.
    EXPECT_EQ(merge_bounding_volumes(&s, &d, 0), -1);
    EXPECT_FLOAT_EQ(d.sphere.centre[0], 2.0f);
    EXPECT_FLOAT_EQ(d.sphere.centre[1], 0.0f);
    EXPECT_FLOAT_EQ(d.sphere.centre[2], 0.0f);
    EXPECT_FLOAT_EQ(d.sphere.radius, 3.0f);
    EXPECT_EQ(d.form, BOUNDING_SPHERE);

    // A sphere wholly inside changes nothing.
    tt_bounding inner = sphere(2.5f, 0, 0, 0.5f);
    EXPECT_EQ(merge_bounding_volumes(&inner, &d, 0), 0);

    // A rectangle merged into a cuboid above z = 0 pulls z down to 0.
    tt_bounding c = cuboid(-1, -1, 2, 1, 1, 3), r = rectangle(0, 1, 0, 1);
    EXPECT_EQ(merge_bounding_volumes(&r, &c, 0), -1);
    EXPECT_FLOAT_EQ(c.cuboid.min[2], 0.0f);
    EXPECT_FLOAT_EQ(c.cuboid.max[2], 3.0f);

    // Promotion of a rectangle needs permission.
    tt_bounding rect = rectangle(0, 1, 0, 1), box = cuboid(0, 0, -1, 1, 1, 1);
    // The box reaches from -1 to 1 in z, which a flat rectangle cannot hold. The refusal returns
    // 0, the same value as for a source already inside, so 0 alone does not prove that the
    // destination encloses the source.
    EXPECT_EQ(merge_bounding_volumes(&box, &rect, 0), 0);
    EXPECT_EQ(rect.form, BOUNDING_RECTANGLE);
    EXPECT_EQ(merge_bounding_volumes(&box, &rect, -1), -1);
    EXPECT_EQ(rect.form, BOUNDING_CUBOID);
    EXPECT_FLOAT_EQ(rect.cuboid.min[2], -1.0f);

    // An empty source changes nothing; an unset destination copies.
    tt_bounding none = empty(BOUNDING_CUBOID), unset{};
    tt_bounding before = c;
    EXPECT_EQ(merge_bounding_volumes(&none, &c, -1), 0);
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
    // Copying into a volume without a form needs no permission, unlike promoting a rectangle.
    EXPECT_EQ(merge_bounding_volumes(&box, &unset, 0), -1);
    EXPECT_TRUE(compare_bounding_volumes(&unset, &box));
}

TEST(MergeBounding, EmptyRectanglePromotedBySphereIsTheSourceSphere)
{
    // The result must be the source sphere alone. Had the zero corners of the empty rectangle been
    // enclosed as well, the centre would move towards the origin and the radius would grow.
    tt_bounding d = empty(BOUNDING_RECTANGLE), s = sphere(3, 4, 5, 2);
    EXPECT_EQ(merge_bounding_volumes(&s, &d, -1), -1);
    EXPECT_EQ(d.form, BOUNDING_SPHERE);
    EXPECT_FLOAT_EQ(d.sphere.centre[0], 3.0f);
    EXPECT_FLOAT_EQ(d.sphere.centre[1], 4.0f);
    EXPECT_FLOAT_EQ(d.sphere.centre[2], 5.0f);
    EXPECT_FLOAT_EQ(d.sphere.radius, 2.0f);
    // With the flag left on, later merges would treat this volume as holding nothing.
    EXPECT_FALSE(d.flags & BOUNDING_EMPTY);
}

TEST(ExtendBounding, RectangleRefusesPointsOffThePlane)
{
    tt_bounding r = rectangle(0, 1, 0, 1);
    tt_bounding before = r;
    float off[3] = {5, 5, 0.5f};
    EXPECT_EQ(extend_bounding_by_points(off, &r, 1), 0);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);

    float points[6] = {2, -1, 0, 9, 9, 1};  // the second is refused
    // Returns 0 although the first point did widen the rectangle: with a refused point among
    // several, 0 does not mean unchanged.
    EXPECT_EQ(extend_bounding_by_points(points, &r, 2), 0);
    EXPECT_FLOAT_EQ(r.rectangle.x_max, 2.0f);
    EXPECT_FLOAT_EQ(r.rectangle.y_min, -1.0f);
}

TEST(ExtendBounding, SphereAndCuboidGrow)
{
    tt_bounding s = empty(BOUNDING_SPHERE);
    float pts[6] = {-1, 0, 0, 1, 0, 0};
    EXPECT_EQ(extend_bounding_by_points(pts, &s, 2), -1);
    EXPECT_FLOAT_EQ(s.sphere.radius, 1.0f);
    float far[3] = {3, 0, 0};
    // The old far side at -1 stays and the new point is at 3, so the span of 4 gives the radius 2
    // and the centre 1.
    EXPECT_EQ(extend_bounding_by_points(far, &s, 1), -1);
    EXPECT_FLOAT_EQ(s.sphere.radius, 2.0f);
    EXPECT_FLOAT_EQ(s.sphere.centre[0], 1.0f);
    // The point now lies on the surface, 1 + 2 = 3, and counts as inside.
    EXPECT_EQ(extend_bounding_by_points(far, &s, 1), 0);

    tt_bounding c = empty(BOUNDING_CUBOID);
    float p3[6] = {1, 2, 3, -1, 5, 0};
    EXPECT_EQ(extend_bounding_by_points(p3, &c, 2), -1);
    EXPECT_FLOAT_EQ(c.cuboid.min[0], -1.0f);
    EXPECT_FLOAT_EQ(c.cuboid.max[1], 5.0f);
    tt_bounding unset{};
    // Points do not choose a form, so a volume without one stays as it is; a merge would copy its
    // source instead.
    EXPECT_EQ(extend_bounding_by_points(p3, &unset, 2), 0);
}

class GeometryBoundingTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); TC_Create_Segment("/x"); }
    void TearDown() override { TC_Reset_System(); }
};

TEST_F(GeometryBoundingTest, KindsGiveTheirVolumes)
{
    // A wedge of a tenth of a turn: the circle through its end points,
    // extended by its centre.
    tt_circular_arc wedge{};
    wedge.geometry.header.type = TYPE_CIRCULAR_WEDGE;
    float centre[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    std::memcpy(wedge.full.centre, centre, sizeof centre);
    std::memcpy(wedge.full.axis1, u, sizeof u);
    std::memcpy(wedge.full.axis2, v, sizeof v);
    wedge.full.radius = 1;
    wedge.full.start = 0;
    // Start and extent are in turns: 0.1 is 36 degrees.
    wedge.full.extent = 0.1f;
    tt_bounding b{};
    ASSERT_EQ(compute_geometry_bounding(&wedge.geometry.header, &b), -1);
    ASSERT_EQ(b.form, BOUNDING_RECTANGLE);
    const float half = std::sin(0.1f * 3.14159265f);  // half the chord
    // The circle has the chord as its diameter: its centre x is (1 + cos 36°) / 2, about 0.905,
    // and its radius sin 18°, about 0.309. That gives x from about 0.595 to 1.214 before a wedge
    // adds its centre at 0.
    const float mid_x = (1.0f + std::cos(0.2f * 3.14159265f)) / 2;
    EXPECT_NEAR(b.rectangle.x_min, 0.0f, 1e-6);  // grown to the centre
    EXPECT_NEAR(b.rectangle.x_max, mid_x + half, 1e-5);
    wedge.geometry.header.type = TYPE_CIRCULAR_CHORD;  // no centre for a chord
    // b still holds the wedge's volume. Its x_min rises from 0 to about 0.595, so the call
    // replaces the old volume and does not grow it.
    ASSERT_EQ(compute_geometry_bounding(&wedge.geometry.header, &b), -1);
    EXPECT_NEAR(b.rectangle.x_min, mid_x - half, 1e-5);

    tt_cylinder cyl{};
    cyl.geometry.header.type = TYPE_CYLINDER;
    cyl.second[2] = 6;
    cyl.radius = 4;
    // The axis runs from z = 0 to 6, so the centre is at 3 and the rim is sqrt(3 * 3 + 4 * 4) = 5
    // away from it.
    ASSERT_EQ(compute_geometry_bounding(&cyl.geometry.header, &b), -1);
    EXPECT_EQ(b.form, BOUNDING_SPHERE);
    EXPECT_FLOAT_EQ(b.sphere.radius, 5.0f);
    EXPECT_FLOAT_EQ(b.sphere.centre[2], 3.0f);

    float points[6] = {0, 0, 0, 2, 3, 0};
    tt_polyline line{};
    line.geometry.header.type = TYPE_POLYLINE;
    EXPECT_EQ(compute_geometry_bounding(&line.geometry.header, &b), 0);  // no points
    line.points = points;
    line.point_count = 2;
    ASSERT_EQ(compute_geometry_bounding(&line.geometry.header, &b), -1);
    EXPECT_EQ(b.form, BOUNDING_RECTANGLE);
    line.geometry.header.flags = GEOMETRY_OUT_OF_PLANE;
    // Both points still have z = 0: the flag decides on the cuboid, not the coordinates.
    ASSERT_EQ(compute_geometry_bounding(&line.geometry.header, &b), -1);
    EXPECT_EQ(b.form, BOUNDING_CUBOID);

    tt_text text{};
    text.geometry.header.type = TYPE_TEXT;
    text.position[0] = 7;
    ASSERT_EQ(compute_geometry_bounding(&text.geometry.header, &b), -1);
    EXPECT_EQ(b.flags, BOUNDING_TEXT_ANCHOR);
    EXPECT_FLOAT_EQ(b.rectangle.x_min, 7.0f);

    tt_geometry plane{};
    plane.header.type = TYPE_CUTTING_PLANE;
    // A cutting plane yields no volume, which callers see as 0.
    EXPECT_EQ(compute_geometry_bounding(&plane.header, &b), 0);
}

TEST(SampleEllipticalArc, CountsAndEndPoints)
{
    tt_ellipse arc{};
    arc.geometry.header.type = TYPE_ELLIPTICAL_ARC;
    arc.major_axis[0] = 2;
    arc.minor_axis[1] = 1;
    arc.start = 0.0f;
    arc.end = 0.5f;
    // The sampler is given no buffer length, so the array must have room for the limit, at three
    // floats a point.
    float points[3 * ELLIPTICAL_ARC_SAMPLE_LIMIT];
    int32_t n = sample_elliptical_arc(&arc.geometry.header, points);
    EXPECT_EQ(n, 52);  // 50 steps + 1, then the end point
    EXPECT_FLOAT_EQ(points[0], 2.0f);
    EXPECT_NEAR(points[3 * (n - 1)], -2.0f, 1e-5);
    arc.start = 0.75f;
    arc.end = 0.25f;  // wraps: end + 1
    // From 0.75 to 1.25 is again half a turn, so the count matches the first arc.
    EXPECT_EQ(sample_elliptical_arc(&arc.geometry.header, points), 52);
}

} // namespace
