// Tests of grids, spheres, cylinders and polycylinders: the type and cap
// texts, step counts, the sphere basis, polycylinder frames, bounds and
// closed loops, and the refused inputs.
#include <cmath>
#include <cstring>
#include <string>

#include "database/bounding.h"
#include "database/geometry_records.h"
#include "geometry/analytic_items.h"
#include "geometry_fixture.h"

namespace {

// The fixture adds nothing to GeometryTest. In these tests an accepted insert answers a key below
// -1 and a refused one answers exactly -1, so ASSERT_LT(key, -1) checks for success before the
// record behind the key is read.
class AnalyticItemsTest : public GeometryTest {};

const float ORIGIN[3] = {0, 0, 0};

// Each product is widened to double before the multiply, so the helper adds no float rounding of
// its own to the tolerances of 1e-5 and 1e-6 it is used with.
double length3(const float *v) { return std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]); }

TEST_F(AnalyticItemsTest, GridTypeText)
{
    struct Case {
        const char *text;
        int32_t type;
    };
    // Case and surrounding blanks do not matter, but the rest must be the whole word: a shortened
    // word, a doubled word or a trailing "x" gives 0, as do the empty text and a null pointer.
    const Case cases[] = {{" Radial ", GRID_RADIAL}, {"radial", GRID_RADIAL}, {"QUADRILATERAL", GRID_QUADRILATERAL},
                          {"quadrilateral  ", GRID_QUADRILATERAL}, {"radial x", 0}, {"radia", 0}, {"", 0},
                          {"radialradial", 0}, {nullptr, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(parse_grid_type(c.text), c.type);
    }
}

TEST_F(AnalyticItemsTest, RadialGridStepCounts)
{
    struct Case {
        float second[3];
        bool made;
        int32_t steps;
    };
    // The step count is a full turn divided by the angle between the two references: (1,0,0) to
    // (0,1,0) is 90 degrees, 360 / 90 = 4, and to (1,1,0) it is 45 degrees, 360 / 45 = 8.
    // Opposite, equal and zero references span no plane and are refused, even though 360 / 180
    // would be a whole number.
    const Case cases[] = {{{0, 1, 0}, true, 4}, {{1, 1, 0}, true, 8}, {{-1, 0, 0}, false, 0}, {{2, 0, 0}, false, 0},
                          {{0, 0, 0}, false, 0}};
    tt_segment *s = open_clean("/grids");
    const float first[3] = {1, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.second[0] << "," << c.second[1]);
        TC_Key key = TC_KInsert_Grid(" Radial ", ORIGIN, first, c.second, 4, 8);
        if (!c.made) {
            EXPECT_EQ(key, -1);
            continue;
        }
        ASSERT_LT(key, -1);
        const auto *grid = item<tt_grid>(key);
        EXPECT_EQ(grid->step_count, c.steps);
        EXPECT_EQ(grid->grid_type, GRID_RADIAL);
        // The stored second axis is (0,1,0) in both accepted cases. For (1,1,0) this means that
        // the part along the first reference, (1,0,0), is taken off, so the axis no longer tells
        // the original angle; the step count does.
        EXPECT_NEAR(grid->axis2[0], 0.0f, 1e-6f);
        EXPECT_NEAR(grid->axis2[1], 1.0f, 1e-6f);
        EXPECT_NEAR(grid->axis2[2], 0.0f, 1e-6f);
    }
    // Two of the five cases are accepted, so a count of 2 shows that the refused ones left nothing
    // behind in the segment.
    EXPECT_EQ(count_geometry(s), 2);
    const float second[3] = {0, 1, 0};
    EXPECT_EQ(TC_KInsert_Grid("hexagonal", ORIGIN, first, second, 1, 1), -1);
    char type[32] = "";
    int32_t a = 0, b = 0;
    // The counts come back as they were given, the negative one included, and the outputs passed
    // as null are skipped.
    TC_Show_Grid(TC_KInsert_Grid("quadrilateral", ORIGIN, first, second, 3, -2), type, nullptr, nullptr, nullptr, &a,
                 &b);
    EXPECT_STREQ(type, "quadrilateral");
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -2);
}

// Rounding can leave a cross product just off zero while the angle is 0:
// 360 divided by it has no integer, so the references count as parallel.
TEST_F(AnalyticItemsTest, NearlyParallelGridReferencesAreRefused)
{
    open_clean("/grids");
    // The y component stays non-zero, but the length of the second reference rounds to 1, because
    // 1 + 1e-16 is 1 in floating point. That is how the cosine can be exactly 1 while the cross
    // product is not zero.
    const float first[3] = {1, 0, 0}, second[3] = {1, 1e-8f, 0};
    EXPECT_EQ(grid_step_count(ORIGIN, first, second), 0);
    EXPECT_EQ(TC_KInsert_Grid("radial", ORIGIN, first, second, 4, 8), -1);
}

TEST_F(AnalyticItemsTest, SphereBasis)
{
    open_clean("/spheres");
    const float centre[3] = {1, 2, 3};
    // Neither direction has unit length, so the test also shows that the given lengths do not
    // reach the basis; the radius of 3 sets the scale.
    const float axis[3] = {0, 0, 2}, ortho[3] = {1, 1, 0};
    TC_Key key = TC_KInsert_Sphere(centre, 3.0, axis, ortho);
    ASSERT_LT(key, -1);
    const auto *sphere = item<tt_sphere>(key);
    ASSERT_NE(sphere->basis, nullptr);
    const float h = 3.0f / std::sqrt(2.0f);
    // Three rows of three floats, each as long as the radius: the ortho direction, the axis, and
    // ortho x axis. With h = 3 / sqrt(2), about 2.1213, (1,1,0) becomes (h,h,0), the axis becomes
    // (0,0,3), and their cross product direction gives (h,-h,0).
    const float want[9] = {h, h, 0, 0, 0, 3, h, -h, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(sphere->basis[i], want[i], 1e-5f) << i;
    float a[3], o[3], r = 0;
    // The axis and ortho shown are the scaled basis rows, not the vectors passed in: the axis was
    // given with z = 2 and comes back with z = 3.
    TC_Show_Sphere(key, nullptr, &r, a, o);
    EXPECT_EQ(r, 3.0f);
    EXPECT_NEAR(a[2], 3.0f, 1e-5f);
    EXPECT_NEAR(o[0], h, 1e-5f);

    // The default orientation keeps no basis.
    const float y[3] = {0, 1, 0};
    TC_Key plain = TC_KInsert_Sphere(centre, 2.0, y, nullptr);
    EXPECT_EQ(item<tt_sphere>(plain)->basis, nullptr);
    // Without a basis the directions shown are the unit defaults, (0,1,0) for the axis and (1,0,0)
    // for the ortho. They are not scaled by the radius of 2, unlike those of a sphere that has a
    // basis.
    TC_Show_Sphere(plain, nullptr, nullptr, a, o);
    EXPECT_EQ(a[1], 1.0f);
    EXPECT_EQ(o[0], 1.0f);
    // An axis along the ortho spans no basis.
    const float x2[3] = {2, 0, 0};
    // With a null ortho the default (1,0,0) applies, and (2,0,0) is parallel to it, so their cross
    // product is zero and the insert is refused.
    EXPECT_EQ(TC_KInsert_Sphere(centre, 1.0, x2, nullptr), -1);
}

TEST_F(AnalyticItemsTest, CapTexts)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t mask;
        const char *shown;
    };
    // Bit 1 stands for the first end and bit 2 for the second, whichever synonym names it. Words
    // are applied in order, so "both, none" sets 3 and then clears it to 0. The text shown is
    // rebuilt from the mask: "end" comes back as "second" and "ON" as "both". A null text is
    // accepted as no caps.
    const Case cases[] = {
        {"first, last", true, 3, "both"}, {"none", true, 0, "none"},    {"start", true, 1, "first"},
        {"end", true, 2, "second"},       {"both, none", true, 0, "none"}, {"ON", true, 3, "both"},
        {"no first", false, 0, ""},       {"middle", false, 0, ""},    {"first,, x", false, 0, ""},
        {nullptr, true, 0, "none"},
    };
    open_clean("/cylinders");
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 5};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Starts at a value that no case expects, so a parser that accepts a text without writing
        // the mask is caught, even where the right mask is 0.
        int32_t mask = -1;
        EXPECT_EQ(parse_cap_option(c.text, &mask), c.ok);
        TC_Key key = TC_KInsert_Cylinder(a, b, 1.0, c.text);
        // A cap text that does not parse refuses the whole cylinder instead of dropping the caps.
        if (!c.ok) {
            EXPECT_EQ(key, -1);
            continue;
        }
        EXPECT_EQ(mask, c.mask);
        ASSERT_LT(key, -1);
        char shown[16] = "";
        TC_Show_Cylinder(key, nullptr, nullptr, nullptr, shown);
        EXPECT_STREQ(shown, c.shown);
    }
}

TEST_F(AnalyticItemsTest, CylinderBasisAndRefusals)
{
    open_clean("/cylinders");
    const float a[3] = {1, 1, 1}, b[3] = {1, 1, 4};
    TC_Key key = TC_KInsert_Cylinder(a, b, 2.0, "both");
    ASSERT_LT(key, -1);
    const auto *cyl = item<tt_cylinder>(key);
    // Both basis vectors carry the radius as their length, so a point on the rim is the centre
    // plus a combination of them without a further scale.
    EXPECT_NEAR(length3(cyl->basis_u), 2.0, 1e-5);
    EXPECT_NEAR(length3(cyl->basis_v), 2.0, 1e-5);
    // (u, v, axis) is right-handed: u x v points along the axis.
    const float *u = cyl->basis_u, *v = cyl->basis_v;
    // The axis is (0,0,3), so the z component of the cross product is enough to tell the
    // direction.
    EXPECT_GT(u[0] * v[1] - u[1] * v[0], 0.0f);
    // Equal end points leave no axis direction, and a negative radius is refused as well.
    EXPECT_EQ(TC_KInsert_Cylinder(a, a, 1.0, nullptr), -1);
    EXPECT_EQ(TC_KInsert_Cylinder(a, b, -1.0, nullptr), -1);
}

TEST_F(AnalyticItemsTest, PolycylinderMitreAndBound)
{
    open_clean("/tubes");
    const float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float radius = 1.0f;
    TC_Key key = TC_KInsert_PolyCylinder(3, points, 1, &radius, "both");
    ASSERT_LT(key, -1);
    const auto *p = item<tt_polycylinder>(key);
    const float r2 = std::sqrt(2.0f);
    // Frames take six floats per point, two vectors of three, so offset 6 is the frame of the
    // corner at (1,0,0). The path turns by 90 degrees there, and the mitred vector grows to 1 /
    // cos(45 degrees) = sqrt(2).
    EXPECT_NEAR(length3(p->frames + 6), r2, 1e-5);
    EXPECT_NEAR(p->max_radius, r2, 1e-5f);
    // The box of the points, 0 to 1 in x and y and 0 in z, is grown on each side by the largest
    // mitred radius, 1 * sqrt(2). The plain radius would leave the outer corner of the bend
    // outside the box.
    const float lo[3] = {-r2, -r2, -r2}, hi[3] = {1 + r2, 1 + r2, r2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p->bounding.cuboid.min[i], lo[i], 1e-5f);
        EXPECT_NEAR(p->bounding.cuboid.max[i], hi[i], 1e-5f);
    }
    EXPECT_EQ(p->cap_mask, 3);
    // Start direction from the second point to the first, end direction
    // into the last point.
    EXPECT_NEAR(p->start_direction[0], -1.0f, 1e-6f);
    EXPECT_NEAR(p->end_direction[1], 1.0f, 1e-6f);
    // The bound the database keeps for the item is the same cuboid.
    tt_bounding volume{};
    ASSERT_NE(compute_geometry_bounding(item<tt_object_header>(key), &volume), 0);
    EXPECT_NEAR(volume.cuboid.max[0], 1 + r2, 1e-5f);

    int32_t count = 0, radii = 0;
    char caps[16] = "";
    TC_Show_PolyCylinder_Counts(key, &count, &radii, caps);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(radii, 1);
    EXPECT_STREQ(caps, "both");
    float back[9] = {};
    float back_radius = 0;
    TC_Show_PolyCylinder(key, nullptr, back, nullptr, &back_radius, nullptr);
    // A bytewise comparison: the points must come back exactly as given, without any rounding.
    EXPECT_EQ(std::memcmp(back, points, sizeof back), 0);
    EXPECT_EQ(back_radius, 1.0f);
}

TEST_F(AnalyticItemsTest, StraightJointTakesThePerpendicularBasis)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 0, 0};
    float frame[6], basis[6];
    // A joint without a bend returns the factor 1, against which the right angle of the mitre test
    // has sqrt(2). The frame is compared exactly with perpendicular_basis, so both have to come
    // from the same arithmetic, not merely from close directions.
    EXPECT_EQ(polycylinder_joint_frame(c, b, a, frame), 1.0f);
    perpendicular_basis(b, basis, a);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frame[i], basis[i]) << i;
    EXPECT_NEAR(length3(frame), 1.0, 1e-6);
}

TEST_F(AnalyticItemsTest, ClosedLoopGainsItsBit)
{
    open_clean("/tubes");
    // Five points, the last repeating the first. That repetition is what makes the path a loop; no
    // option asks for it.
    const float loop[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    const float radius = 0.25f;
    TC_Key key = TC_KInsert_PolyCylinder(5, loop, 1, &radius, "both");
    ASSERT_LT(key, -1);
    const auto *p = item<tt_polycylinder>(key);
    // The loop bit is added to the cap bits and does not replace them, so code that compares the
    // mask with 3 must mask it out first.
    EXPECT_EQ(p->cap_mask, 3 | CAP_CLOSED_LOOP);
    // The first frame is mitred like an interior joint (a right angle).
    EXPECT_NEAR(length3(p->frames), std::sqrt(2.0), 1e-5);
    // Within 1e-6 is closed too.
    const float near[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0.0000005f};
    // The closing gap is 5e-7 in z, and the bit is set although no cap text was given.
    EXPECT_TRUE(item<tt_polycylinder>(TC_KInsert_PolyCylinder(4, near, 1, &radius, nullptr))->cap_mask &
                CAP_CLOSED_LOOP);
    char caps[16] = "";
    TC_Show_PolyCylinder_Counts(key, nullptr, nullptr, caps);
    // The loop bit stays out of the shown text, which still reads "both".
    EXPECT_STREQ(caps, "both");
    // The same path ending a little further away is open.
    const float open[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0.01f};
    EXPECT_EQ(item<tt_polycylinder>(TC_KInsert_PolyCylinder(4, open, 1, &radius, nullptr))->cap_mask, 0);
}

// Frames need two distinct points and radii are indexed modulo their
// count: such polycylinders are refused.
TEST_F(AnalyticItemsTest, PolycylindersWithoutFrameOrRadiiAreRefused)
{
    tt_segment *s = open_clean("/tubes");
    const float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float same[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    const float radii[2] = {1, 1}, negative[2] = {1, -1};
    // In order: no radii, a null radius array, a single point, no points, three equal points, a
    // negative second radius, and a cap text that does not parse. Each must answer -1, and the
    // count after them checks that no half-made item stays in the segment.
    EXPECT_EQ(TC_KInsert_PolyCylinder(3, points, 0, radii, nullptr), -1);
    EXPECT_EQ(TC_KInsert_PolyCylinder(3, points, 1, nullptr, nullptr), -1);
    EXPECT_EQ(TC_KInsert_PolyCylinder(1, points, 1, radii, nullptr), -1);
    EXPECT_EQ(TC_KInsert_PolyCylinder(0, points, 1, radii, nullptr), -1);
    EXPECT_EQ(TC_KInsert_PolyCylinder(3, same, 1, radii, nullptr), -1);
    EXPECT_EQ(TC_KInsert_PolyCylinder(3, points, 2, negative, nullptr), -1);
    EXPECT_EQ(TC_KInsert_PolyCylinder(3, points, 1, radii, "no first"), -1);
    EXPECT_EQ(count_geometry(s), 0);
    // Repeated points are fine once two differ.
    const float repeated[9] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
    // Two radii serve three points here: the third point takes radii[2 % 2], which is the first
    // radius again.
    EXPECT_LT(TC_KInsert_PolyCylinder(3, repeated, 2, radii, nullptr), -1);
}

TEST_F(AnalyticItemsTest, CylinderAsPolycylinder)
{
    open_clean("/cylinders");
    const float a[3] = {0, 0, 0}, b[3] = {0, 3, 0};
    TC_Key key = TC_KInsert_Cylinder(a, b, 2.0, "first");
    // The conversion makes a new item with one radius and two points. It has no owner, so no
    // segment will release it and the caller has to drop the reference at the end.
    tt_polycylinder *p = cylinder_as_polycylinder(item<tt_cylinder>(key));
    EXPECT_EQ(p->point_count, 2);
    EXPECT_EQ(p->radius_count, 1);
    EXPECT_EQ(p->radii[0], 2.0f);
    EXPECT_EQ(p->cap_mask, 1);
    EXPECT_EQ(p->geometry.header.owner, nullptr);
    EXPECT_NEAR(p->start_direction[1], -1.0f, 1e-6f);
    EXPECT_NEAR(length3(p->frames), 1.0, 1e-6);
    // Offset 9 is the second vector of the second point's frame: six floats for the first point,
    // then three more. Frame vectors have unit length here although the radius is 2.
    EXPECT_NEAR(length3(p->frames + 9), 1.0, 1e-6);
    // The cylinder runs from y = 0 to y = 3 with radius 2, so the box reaches 3 + 2 = 5 in y and
    // -2 in x.
    EXPECT_EQ(p->bounding.cuboid.max[1], 5.0f);
    EXPECT_EQ(p->bounding.cuboid.min[0], -2.0f);
    release_reference(&p->geometry.header);
}

// Copies of a segment carry its analytic items with their own arrays.
TEST_F(AnalyticItemsTest, CopiesOwnTheirArrays)
{
    open_clean("/source");
    const float centre[3] = {1, 2, 3}, axis[3] = {0, 0, 1}, ortho[3] = {1, 0, 0};
    const float points[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float radius = 0.5f;
    // The grid takes (1,0,0) and (1,1,0) out of the point array as its references, 45 degrees
    // apart, which gives the 8 steps checked on the copy below.
    const TC_Key keys[3] = {TC_KInsert_Sphere(centre, 2.0, axis, ortho),
                            TC_KInsert_PolyCylinder(3, points, 1, &radius, "first"),
                            TC_KInsert_Grid("radial", ORIGIN, points + 3, points + 6, 2, 0)};
    TC_Close_Segment();
    TC_Open_Segment("/target");
    // Filled with -1 so that a key which the mapping does not translate fails the check after the
    // copy.
    TC_Key copies[3] = {-1, -1, -1};
    TC_Copy_Segment_With_Mapping("/source", 3, keys, copies);
    TC_Close_Segment();
    for (TC_Key k : copies)
        ASSERT_LT(k, -1);
    const auto *sphere = item<tt_sphere>(copies[0]);
    ASSERT_NE(sphere->basis, nullptr);
    // Equal values are not enough: the pointers must differ, since a shared array would be
    // released along with the source.
    EXPECT_NE(sphere->basis, item<tt_sphere>(keys[0])->basis);
    EXPECT_NEAR(sphere->basis[5], 2.0f, 1e-6f);
    const auto *tube = item<tt_polycylinder>(copies[1]);
    EXPECT_NE(tube->frames, item<tt_polycylinder>(keys[1])->frames);
    // Three points with six floats each make 18 floats, compared bytewise.
    EXPECT_EQ(std::memcmp(tube->frames, item<tt_polycylinder>(keys[1])->frames, 18 * sizeof(float)), 0);
    char caps[16] = "";
    float back[9] = {};
    TC_Show_PolyCylinder(copies[1], nullptr, back, nullptr, nullptr, caps);
    EXPECT_EQ(std::memcmp(back, points, sizeof back), 0);
    EXPECT_STREQ(caps, "first");
    EXPECT_EQ(item<tt_grid>(copies[2])->step_count, 8);
    // Deleting the source leaves the copies whole.
    TC_Delete_Segment("/source");
    EXPECT_NEAR(item<tt_sphere>(copies[0])->basis[5], 2.0f, 1e-6f);
}

} // namespace
