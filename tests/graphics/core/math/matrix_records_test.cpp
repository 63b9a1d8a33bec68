/*
 * Tests of the matrix-record routines: box and point tests against
 * cutting-plane sets, axis renormalisation, the full and affine products,
 * composition of records, the window-to-device mapping, rotations about an
 * axis, planes of planar items carried through a modelling matrix, the
 * adjoint completion of a record and the vector normalisations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "database/containers.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* A record with the given elements, flags and scale. */
tt_matrix record(const float *elements, uint16_t flags, float scale)
{
    tt_matrix m{};
    m.reference_count = 1;
    std::memcpy(m.elements, elements, sizeof m.elements);
    m.flags = flags;
    m.scale = scale;
    return m;
}

tt_matrix identity_record()
{
    tt_matrix m{};
    m.reference_count = 1;
    identity_matrix_record(&m);
    return m;
}

/* p x M for an affine matrix, computed here by the textbook formula. */
void map(const float *m, const float *p, float *out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

/* ---- box and point tests ---- */

struct BoxCase {
    float x;
    int32_t w;
    int32_t keeps;
    int32_t cuts;
};

TEST(SmallGeometricTests, OnePlaneKeepsStraddlesOrCutsABox)
{
    // The plane x - 100 = 0: the side below 100 is kept.
    const float plane[4] = {1, 0, 0, -100};
    const tt_plane_set set{1, plane};
    const BoxCase cases[] = {
        {10, 20, -1, 0},   // x 10..29: wholly kept
        {95, 10, 0, 0},    // x 95..104: straddles
        {150, 10, 0, -1},  // x 150..159: wholly cut
        {91, 10, -1, 0},   // the last column at x 100 lies on the plane: kept
        {101, 1, 0, -1},   // a one-column box just past the plane
    };
    for (const BoxCase &c : cases) {
        EXPECT_EQ(plane_set_keeps_box(1, &set, c.x, 50, 0, c.w, 5), c.keeps) << "x " << c.x;
        EXPECT_EQ(plane_sets_cut_box(1, &set, c.x, 50, 0, c.w, 5), c.cuts) << "x " << c.x;
    }
}

TEST(SmallGeometricTests, HeightCountsDownFromTheTopRow)
{
    // The plane y - 10 = 0 cuts above 10: a box whose top row is 20 and
    // height 11 reaches down to 10 and straddles; height 10 reaches only 11.
    const float plane[4] = {0, 1, 0, -10};
    const tt_plane_set set{1, plane};
    EXPECT_EQ(plane_sets_cut_box(1, &set, 0, 20, 0, 4, 10), -1);
    EXPECT_EQ(plane_sets_cut_box(1, &set, 0, 20, 0, 4, 11), 0);
    EXPECT_EQ(plane_set_keeps_box(1, &set, 0, 10, 0, 4, 3), -1);
}

TEST(SmallGeometricTests, TwoSetsKeepWhenEitherKeepsAndCutOnlyWhenBothCut)
{
    const float below_100[4] = {1, 0, 0, -100};   // keeps x <= 100
    const float above_200[4] = {-1, 0, 0, 200};   // keeps x >= 200
    const tt_plane_set sets[2] = {{1, below_100}, {1, above_200}};
    // x 250..259: the first set cuts, the second keeps.
    EXPECT_EQ(plane_set_keeps_box(2, sets, 250, 0, 0, 10, 1), -1);
    EXPECT_EQ(plane_sets_cut_box(2, sets, 250, 0, 0, 10, 1), 0);
    // x 150..159: both cut.
    EXPECT_EQ(plane_set_keeps_box(2, sets, 150, 0, 0, 10, 1), 0);
    EXPECT_EQ(plane_sets_cut_box(2, sets, 150, 0, 0, 10, 1), -1);
}

TEST(SmallGeometricTests, ANotANumberPlaneCountsAsCutForTheKeepTest)
{
    const float plane[4] = {NAN, 0, 0, 0};
    const tt_plane_set set{1, plane};
    EXPECT_EQ(plane_set_keeps_box(1, &set, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(point_inside_cutting_planes(1, &set, 0, 0, 0), -1);  // not above 0: kept
}

TEST(SmallGeometricTests, PointInsideCuttingPlanes)
{
    const float cut_above_100[4] = {1, 0, 0, -100};
    const float cut_below_120[4] = {-1, 0, 0, 120};
    tt_plane_set sets[2] = {{1, cut_above_100}, {1, cut_below_120}};
    EXPECT_EQ(point_inside_cutting_planes(1, sets, 50, 0, 0), -1);
    EXPECT_EQ(point_inside_cutting_planes(1, sets, 150, 0, 0), 0);
    // A second set that keeps (150, 0, 0): both points are kept.
    EXPECT_EQ(point_inside_cutting_planes(2, sets, 50, 0, 0), -1);
    EXPECT_EQ(point_inside_cutting_planes(2, sets, 150, 0, 0), -1);
}

TEST(SmallGeometricTests, NormalizeMatrixAxesAndDistance)
{
    const float e[16] = {3, 4, 0, 0, 0, 0, 2, 0, 1, 1, 1, 0, 7, 8, 9, 1};
    tt_matrix m = record(e, MATRIX_SCALE, 10);
    normalize_matrix_axes(&m);
    for (int row = 0; row < 3; ++row) {
        const float *r = m.elements + 4 * row;
        EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 10.0, 1e-5);
    }
    EXPECT_FLOAT_EQ(m.elements[0], 6.0f);
    EXPECT_FLOAT_EQ(m.elements[1], 8.0f);
    EXPECT_EQ(m.elements[12], 7.0f);  // the translation row is left alone

    tt_matrix untouched = record(e, MATRIX_SCALE, 0);
    normalize_matrix_axes(&untouched);
    EXPECT_EQ(std::memcmp(untouched.elements, e, sizeof e), 0);

    const float a[3] = {1, 2, 3}, b[3] = {4, 6, 15};
    EXPECT_EQ(distance_squared(a, b), 9.0f + 16.0f + 144.0f);
}

/* ---- products and compositions ---- */

TEST(MatrixProducts, FullAndAffineProductsPutTheSecondOperandFirst)
{
    // a: scale by 2; b: translate by (1, 0, 0). r = b x a: translate first.
    float a[16], b[16], r[16];
    TC_Compute_Scale_Matrix(2, 2, 2, a);
    TC_Compute_Translation_Matrix(1, 0, 0, b);
    multiply_matrices(a, r, b);
    const float origin[3] = {0, 0, 0};
    float out[3];
    map(r, origin, out);
    EXPECT_EQ(out[0], 2.0f);

    float ra[16];
    multiply_affine_matrices(a, ra, b);
    EXPECT_EQ(std::memcmp(r, ra, sizeof r), 0);

    // The affine form leaves the perspective column out and element 15 at 1.
    float p[16];
    TC_Compute_Identity_Matrix(p);
    p[3] = 5;
    p[15] = 2;  // b's element 15 scales a's translation
    multiply_affine_matrices(b, ra, p);
    EXPECT_EQ(ra[3], 0.0f);
    EXPECT_EQ(ra[15], 1.0f);
    EXPECT_EQ(ra[12], 2.0f);
    multiply_matrices(b, r, p);
    EXPECT_EQ(r[3], 5.0f);
}

TEST(MatrixProducts, ComposingWithAnIdentityCopiesTheOtherWholeAndKeepsTheReferenceCount)
{
    float e[16];
    TC_Compute_Scale_Matrix(3, 3, 3, e);
    tt_matrix a = record(e, MATRIX_SCALE | MATRIX_LEAVES_PLANE, 3);
    a.inverse_state = MATRIX_INVERSE_VALID;
    a.inverse[0] = 42;
    a.cached = &a;
    tt_matrix id = identity_record();
    tt_matrix r{};
    r.reference_count = 7;
    compose_matrix_records(&a, &r, &id);
    EXPECT_EQ(r.reference_count, 7);
    EXPECT_EQ(r.inverse_state, MATRIX_INVERSE_VALID);
    EXPECT_EQ(r.inverse[0], 42.0f);
    EXPECT_EQ(r.scale, 3.0f);
    EXPECT_EQ(r.flags, a.flags);
    EXPECT_EQ(r.cached, nullptr);
    EXPECT_EQ(std::memcmp(r.elements, e, sizeof e), 0);

    tt_matrix r2{};
    r2.reference_count = 2;
    compose_matrix_records(&id, &r2, &a);
    EXPECT_EQ(r2.reference_count, 2);
    EXPECT_EQ(r2.scale, 3.0f);
}

TEST(MatrixProducts, CompositionOrderFollowsTheOperands)
{
    float rot[16], move[16];
    TC_Compute_Rotation_Matrix(0, 0, 90, rot);
    TC_Compute_Translation_Matrix(1, 0, 0, move);
    const tt_matrix a = record(rot, MATRIX_ROTATION, 1);
    const tt_matrix b = record(move, MATRIX_TRANSLATION, 1);
    const float origin[3] = {0, 0, 0}, x_axis[3] = {1, 0, 0};
    float expected[3], got[3];
    map(rot, x_axis, expected);

    tt_matrix r{};
    compose_matrix_records(&a, &r, &b);  // b (translation) first, then a
    map(r.elements, origin, got);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], expected[k], 1e-6);
    EXPECT_EQ(r.flags, MATRIX_ROTATION | MATRIX_TRANSLATION);
    EXPECT_EQ(r.scale, 1.0f);

    compose_matrix_records(&b, &r, &a);  // rotation first, then the translation
    map(r.elements, origin, got);
    EXPECT_NEAR(got[0], 1.0f, 1e-6);
    EXPECT_NEAR(got[1], 0.0f, 1e-6);

    // The result may be an operand.
    tt_matrix in_place = a;
    compose_matrix_records(&in_place, &in_place, &b);
    map(in_place.elements, origin, got);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], expected[k], 1e-6);
}

TEST(MatrixProducts, ComposedScalesMultiplyAndTheAxesAreRenormalised)
{
    float s2[16], s3[16];
    TC_Compute_Scale_Matrix(2, 2, 2, s2);
    TC_Compute_Scale_Matrix(3, 3, 3, s3);
    s2[1] = 0.0001f;  // a little noise off the diagonal
    const tt_matrix a = record(s2, MATRIX_SCALE | MATRIX_ROTATION, 2);
    const tt_matrix b = record(s3, MATRIX_SCALE, 3);
    tt_matrix r{};
    compose_matrix_records(&a, &r, &b);
    EXPECT_EQ(r.scale, 6.0f);
    const float *row = r.elements;
    EXPECT_NEAR(std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]), 6.0, 1e-5);
}

TEST(MatrixProducts, ScaleTranslateMapsToDevice)
{
    tt_matrix s = identity_record();
    s.cached = &s;
    s.reference_count = 5;
    tt_matrix r = s;
    scale_translate_matrix(&s, &r, 2, 3, 1, 10, 20, 0);
    const float p[3] = {1, 1, 0};
    float out[3];
    map(r.elements, p, out);
    EXPECT_EQ(out[0], 12.0f);
    EXPECT_EQ(out[1], 23.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(r.flags, 0xFFFF);
    EXPECT_EQ(r.scale, 0.0f);
    EXPECT_EQ(r.inverse_state, 0);
    EXPECT_EQ(r.reference_count, 5);
    EXPECT_EQ(r.cached, &s);

    // Taking the mapping off again gives the source back.
    tt_matrix back = r;
    scale_translate_matrix(&r, &back, 0.5f, 1.0f / 3, 1, -5, -20.0f / 3, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.elements[i], s.elements[i], 1e-6) << i;
}

TEST(MatrixProducts, RotateAboutAxis)
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    float out[3];
    rotate_about_axis(out, x, z, 90);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
    EXPECT_NEAR(out[1], 1.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    // Right-handed about y: z goes to x.
    rotate_about_axis(out, z, y, 90);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    // By sine and cosine, in place.
    float p[3] = {1, 0, 0};
    rotate_about_axis_by_sine_cosine(p, p, z, 1, 0);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 1.0f);
}

/* ---- adjoint completion and normalisation ---- */

TEST(MatrixAdjoint, CompletingARecord)
{
    tt_matrix id = identity_record();
    matrix_complete_adjoint(&id);
    EXPECT_TRUE(id.inverse_state & MATRIX_INVERSE_VALID);
    float expected[16];
    TC_Compute_Identity_Matrix(expected);
    EXPECT_EQ(std::memcmp(id.inverse, expected, sizeof expected), 0);

    float e[16];
    TC_Compute_Scale_Matrix(2, 2, 2, e);
    tt_matrix s = record(e, MATRIX_SCALE | MATRIX_LEAVES_PLANE, 2);
    matrix_complete_adjoint(&s);
    TC_Compute_Scale_Matrix(0.5, 0.5, 0.5, expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(s.inverse[i], expected[i]) << i;

    // A mirror: the adjoint's last element comes out negative and is
    // turned positive; the completed part is still the inverse.
    float m[16];
    TC_Compute_Scale_Matrix(-1, 2, 4, m);
    m[12] = 3;
    tt_matrix mirror = record(m, MATRIX_SCALE | MATRIX_TRANSLATION | MATRIX_LEAVES_PLANE, 0);
    matrix_complete_adjoint(&mirror);
    float product[16];
    TC_Compute_Matrix_Product(m, mirror.inverse, product);
    TC_Compute_Identity_Matrix(expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], expected[i], 1e-6) << i;
    EXPECT_EQ(mirror.inverse[15], 1.0f);
}

TEST(VectorNormalisation, LargeZeroAndSeveral)
{
    float v[3] = {3e20f, 4e20f, 0};
    ASSERT_TRUE(normalize_vector(v));
    EXPECT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[1], 0.8f);
    EXPECT_EQ(v[2], 0.0f);

    float zero[3] = {0, 0, 0};
    EXPECT_FALSE(normalize_vector(zero));
    EXPECT_EQ(zero[0], 0.0f);

    float several[9] = {0, 0, 2, 0, 0, 0, 0, 5, 0};
    EXPECT_FALSE(normalize_vectors(several, 3));
    EXPECT_EQ(several[2], 1.0f);
    EXPECT_EQ(several[7], 1.0f);
    float two[6] = {0, 0, 2, 0, 5, 0};
    EXPECT_TRUE(normalize_vectors(two, 2));

    float plane[4] = {0, 0, 3e20f, 6e20f};
    ASSERT_TRUE(normalize_plane(plane));
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], 2.0f);
    float flat[4] = {0, 0, 0, 1};
    EXPECT_FALSE(normalize_plane(flat));
    EXPECT_EQ(flat[3], 1.0f);
}

/* ---- planes of planar items ---- */

class ItemPlaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Test");
    }
    void TearDown() override { TC_Reset_System(); }
};

TEST_F(ItemPlaneTest, PolygonCircleAndEllipseThroughAModellingMatrix)
{
    tt_polygon polygon{};
    polygon.line.geometry.header.type = TYPE_POLYGON;
    float square[12] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    polygon.line.points = square;
    polygon.line.point_count = 4;

    float centre[3], plane[4];
    ASSERT_TRUE(transform_item_plane(nullptr, &polygon.line.geometry.header, centre, plane));
    EXPECT_EQ(centre[0], 1.0f);
    EXPECT_EQ(centre[1], 1.0f);
    EXPECT_EQ(plane[2], 1.0f);  // counter-clockwise seen from +z

    // Moved up by 5 along z: the plane follows to z = 5.
    float move[16];
    TC_Compute_Translation_Matrix(0, 0, 5, move);
    tt_matrix m = record(move, MATRIX_TRANSLATION | MATRIX_LEAVES_PLANE, 1);
    ASSERT_TRUE(transform_item_plane(&m, &polygon.line.geometry.header, centre, plane));
    EXPECT_TRUE(m.inverse_state & MATRIX_INVERSE_VALID);
    EXPECT_EQ(centre[2], 5.0f);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], -5.0f);  // z - 5 = 0

    // Turned 90 degrees about x: the normal +z goes to -y.
    float turn[16];
    TC_Compute_Rotation_Matrix(90, 0, 0, turn);
    tt_matrix r = record(turn, MATRIX_ROTATION | MATRIX_LEAVES_PLANE, 1);
    ASSERT_TRUE(transform_item_plane(&r, &polygon.line.geometry.header, nullptr, plane));
    EXPECT_NEAR(plane[1], -1.0f, 1e-6);
    EXPECT_NEAR(plane[2], 0.0f, 1e-6);

    // A polygon without area.
    tt_polygon line{};
    line.line.geometry.header.type = TYPE_POLYGON;
    float flat[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    line.line.points = flat;
    line.line.point_count = 3;
    ASSERT_TRUE(transform_item_plane(&m, &line.line.geometry.header, centre, plane));
    EXPECT_EQ(plane[2], -1.0f);
    EXPECT_EQ(centre[2], 0.0f);

    // A compact circle lies in z = 0.
    tt_circle circle{};
    circle.geometry.header.type = TYPE_CIRCLE;
    circle.geometry.header.flags = OBJECT_COMPACT;
    circle.compact = {3, 4, 1};
    ASSERT_TRUE(transform_item_plane(nullptr, &circle.geometry.header, centre, plane));
    EXPECT_EQ(centre[0], 3.0f);
    EXPECT_EQ(centre[1], 4.0f);
    EXPECT_EQ(plane[2], -1.0f);

    tt_ellipse ellipse{};
    ellipse.geometry.header.type = TYPE_ELLIPSE;
    ellipse.centre[0] = 7;
    ellipse.plane[0] = 1;
    ASSERT_TRUE(transform_item_plane(nullptr, &ellipse.geometry.header, centre, plane));
    EXPECT_EQ(centre[0], 7.0f);
    EXPECT_EQ(plane[0], 1.0f);

    tt_marker marker{};
    marker.geometry.header.type = TYPE_MARKER;
    EXPECT_FALSE(transform_item_plane(nullptr, &marker.geometry.header, centre, plane));
}

} // namespace
