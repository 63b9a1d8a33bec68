/*
 * Tests of the matrix and vector computations: the builders, products that
 * alias their inputs, adjoints and inverses (tiny determinants and singular
 * matrices), the affine and projective point transforms in their scalar and
 * vector forms, plane transforms, vector measures, polygon normals with
 * handedness words, and the cutting-plane marks used when drawing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "math/compute_matrix.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

constexpr uint32_t vector_unit_bit = 0x2;

struct Matrix {
    float e[16];
};

Matrix Identity()
{
    Matrix m;
    TC_Compute_Identity_Matrix(m.e);
    return m;
}

void ExpectMatrixNear(const float *a, const float *b, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

void ExpectVec3Near(const float *a, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(a[0], x, tol);
    EXPECT_NEAR(a[1], y, tol);
    EXPECT_NEAR(a[2], z, tol);
}

/* A well-conditioned matrix with every element in use. */
Matrix General()
{
    return Matrix{{2, 1, 0, 0.5f, -1, 3, 1, 0, 0.5f, 0, 4, 1, 1, 2, -3, 2}};
}

/* What a point transform must give, worked out in double precision from
 * the contract (p x M with row vectors; a projective result divided by its
 * weight unless the weight is below 0.001). Answers the weight. */
double ExpectedTransform(const float *p, const float *m, double *o)
{
    double t[4];
    for (int c = 0; c < 4; ++c)
        t[c] = double(p[0]) * m[c] + double(p[1]) * m[4 + c] + double(p[2]) * m[8 + c] + m[12 + c];
    const bool divide = !(m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1) && t[3] >= 0.001;
    for (int c = 0; c < 3; ++c)
        o[c] = divide ? t[c] / t[3] : t[c];
    return t[3];
}

/* The float result agrees with the double one to a few units in the last
 * place of the larger of the two. */
void ExpectTransformNear(const double *expected, const float *actual, const char *what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-5 * std::max(1.0, std::fabs(expected[c])) * 64) << what << " " << c;
}

/* 16-byte aligned storage for point arrays. */
struct AlignedPoints {
    explicit AlignedPoints(size_t n) : storage(3 * n + 8) {}
    float *data()
    {
        auto addr = reinterpret_cast<uintptr_t>(storage.data());
        return reinterpret_cast<float *>((addr + 15) & ~uintptr_t{15});
    }
    std::vector<float> storage;
};

class ComputeMatrixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any entry starts the system, so that the record exists.
        Matrix m = Identity();
        (void)m;
        ASSERT_NE(_TOLVAR, nullptr);
        saved_features_ = _TOLVAR->processor_features;
    }
    void TearDown() override
    {
        if (_TOLVAR)
            _TOLVAR->processor_features = saved_features_;
    }
    uint32_t saved_features_ = 0;
};

TEST_F(ComputeMatrixTest, Builders)
{
    Matrix m;
    TC_Compute_Scale_Matrix(2, 3, 4, m.e);
    Matrix const scale{{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}};
    ExpectMatrixNear(m.e, scale.e, 0);

    TC_Compute_Translation_Matrix(1, 2, 3, m.e);
    Matrix const translation{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}};
    ExpectMatrixNear(m.e, translation.e, 0);

    // A quarter turn about z maps x to y.
    TC_Compute_Rotation_Matrix(0, 0, 90, m.e);
    float p[3] = {1, 0, 0}, q[3];
    TC_Compute_Transformed_Points(1, p, m.e, q);
    ExpectVec3Near(q, 0, 1, 0);
    // Rows and columns off the plane of a single-axis rotation are exact.
    EXPECT_EQ(m.e[2], 0.0f);
    EXPECT_EQ(m.e[6], 0.0f);
    EXPECT_EQ(m.e[8], 0.0f);
    EXPECT_EQ(m.e[9], 0.0f);
    EXPECT_EQ(m.e[10], 1.0f);
    EXPECT_EQ(m.e[15], 1.0f);
}

TEST_F(ComputeMatrixTest, RotationOrderIsXThenYThenZ)
{
    Matrix rx, ry, rz, all, product;
    TC_Compute_Rotation_Matrix(30, 0, 0, rx.e);
    TC_Compute_Rotation_Matrix(0, 40, 0, ry.e);
    TC_Compute_Rotation_Matrix(0, 0, 50, rz.e);
    TC_Compute_Rotation_Matrix(30, 40, 50, all.e);
    TC_Compute_Matrix_Product(rx.e, ry.e, product.e);
    TC_Compute_Matrix_Product(product.e, rz.e, product.e);
    ExpectMatrixNear(all.e, product.e, 1e-6f);

    // About x by 90: y goes to z.
    TC_Compute_Rotation_Matrix(90, 0, 0, rx.e);
    float p[3] = {0, 1, 0};
    TC_Compute_Transformed_Points(1, p, rx.e, p);
    ExpectVec3Near(p, 0, 0, 1);
}

TEST_F(ComputeMatrixTest, OffaxisRotation)
{
    Matrix m;
    TC_Compute_Offaxis_Rotation(0, 0, 0, 45, m.e);
    ExpectMatrixNear(m.e, Identity().e, 0);

    Matrix r;
    TC_Compute_Offaxis_Rotation(0, 0, 5, 90, m.e);
    TC_Compute_Rotation_Matrix(0, 0, 90, r.e);
    ExpectMatrixNear(m.e, r.e, 1e-6f);

    // A third of a turn about the diagonal cycles the axes.
    TC_Compute_Offaxis_Rotation(1, 1, 1, 120, m.e);
    float p[3] = {1, 0, 0};
    TC_Compute_Transformed_Points(1, p, m.e, p);
    ExpectVec3Near(p, 0, 1, 0, 1e-6f);
}

TEST_F(ComputeMatrixTest, ProductMayAliasEitherInput)
{
    Matrix const a = General();
    Matrix b;
    TC_Compute_Rotation_Matrix(10, 20, 30, b.e);
    Matrix expected;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            expected.e[4 * i + j] = a.e[4 * i] * b.e[j] + a.e[4 * i + 1] * b.e[4 + j] + a.e[4 * i + 2] * b.e[8 + j] +
                                    a.e[4 * i + 3] * b.e[12 + j];

    Matrix out;
    TC_Compute_Matrix_Product(a.e, b.e, out.e);
    ExpectMatrixNear(out.e, expected.e, 0);
    Matrix left = a;
    TC_Compute_Matrix_Product(left.e, b.e, left.e);
    ExpectMatrixNear(left.e, expected.e, 0);
    Matrix right = b;
    TC_Compute_Matrix_Product(a.e, right.e, right.e);
    ExpectMatrixNear(right.e, expected.e, 0);
}

TEST_F(ComputeMatrixTest, AdjointTimesMatrixIsDeterminantTimesIdentity)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    for (int trial = 0; trial < 20; ++trial) {
        Matrix m;
        for (float &x : m.e)
            x = dist(rng);
        Matrix adj, product;
        TC_Compute_Matrix_Adjoint(m.e, adj.e);
        TC_Compute_Matrix_Product(adj.e, m.e, product.e);
        float const det = product.e[0];
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.e[i], (i % 5 == 0) ? det : 0.0f, 1e-3f) << "trial " << trial << " element " << i;

        Matrix self = m;
        TC_Compute_Matrix_Adjoint(self.e, self.e);
        ExpectMatrixNear(self.e, adj.e, 0);
    }
}

TEST_F(ComputeMatrixTest, Inverse)
{
    Matrix const m = General();
    Matrix inv, product;
    ASSERT_EQ(TC_Compute_Matrix_Inverse(m.e, inv.e), -1);
    TC_Compute_Matrix_Product(m.e, inv.e, product.e);
    ExpectMatrixNear(product.e, Identity().e, 1e-5f);

    // A determinant of 1e-30 is not zero.
    Matrix tiny{{1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1}};
    ASSERT_EQ(TC_Compute_Matrix_Inverse(tiny.e, inv.e), -1);
    EXPECT_NEAR(inv.e[0], 1e10f, 1e4f);
    EXPECT_EQ(inv.e[15], 1.0f);

    // A zero row in any position: false, the output not written.
    for (int row = 0; row < 4; ++row) {
        Matrix s = General();
        for (int k = 0; k < 4; ++k)
            s.e[4 * row + k] = 0;
        Matrix out;
        for (float &x : out.e)
            x = 42;
        EXPECT_EQ(TC_Compute_Matrix_Inverse(s.e, out.e), 0) << "row " << row;
        for (float x : out.e)
            EXPECT_EQ(x, 42.0f);
    }

    Matrix self = m;
    ASSERT_EQ(TC_Compute_Matrix_Inverse(self.e, self.e), -1);
    TC_Compute_Matrix_Inverse(m.e, inv.e);
    ExpectMatrixNear(self.e, inv.e, 0);
}

TEST_F(ComputeMatrixTest, PointTransformPaths)
{
    struct Case {
        Matrix m;
        float in[3];
        float out[3];
        const char *what;
    };
    const Case cases[] = {
        {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}, {1, 1, 1}, {2, 3, 4}, "affine translation"},
        {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}}, {2, 4, 6}, {1, 2, 3}, "element 15 = 2 halves points"},
        {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.0005f}}, {2, 4, 6}, {2, 4, 6}, "weight below the guard"},
        {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}}, {2, 4, 4}, {0.5f, 1, 1}, "perspective by z"},
        {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}}, {2, 4, -4}, {2, 4, -4}, "negative weight undivided"},
    };
    for (auto const &c : cases) {
        float out[3];
        TC_Compute_Transformed_Points(1, c.in, c.m.e, out);
        ExpectVec3Near(out, c.out[0], c.out[1], c.out[2]);
        float inplace[3] = {c.in[0], c.in[1], c.in[2]};
        TC_Compute_Transformed_Points(1, inplace, c.m.e, inplace);
        EXPECT_EQ(std::memcmp(inplace, out, sizeof out), 0) << c.what;
    }

    // Nothing happens for a count of 0 or below.
    float untouched[3] = {9, 9, 9};
    TC_Compute_Transformed_Points(0, untouched, General().e, untouched);
    TC_Compute_Transformed_Points(-4, untouched, General().e, untouched);
    ExpectVec3Near(untouched, 9, 9, 9, 0);
}

TEST_F(ComputeMatrixTest, VectorFormMatchesScalarForm)
{
    Matrix affine;
    TC_Compute_Rotation_Matrix(12, 34, 56, affine.e);
    affine.e[12] = 1.5f;
    affine.e[13] = -2.25f;
    affine.e[14] = 3.0f;
    Matrix projective = General();
    projective.e[15] = 0.5f;

    std::mt19937 rng(99);
    std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
    struct Case {
        const Matrix *m;
        int count;
        bool aligned;
        bool in_place;
    };
    const Case cases[] = {
        {&affine, 80, true, false},    {&affine, 83, true, false},     {&affine, 79, true, false},
        {&affine, 200, true, true},    {&affine, 100, false, false},   {&projective, 24, true, false},
        {&projective, 27, true, true}, {&projective, 23, true, false}, {&projective, 50, false, false},
    };
    // The vector form must give the scalar form's results bit for bit, on
    // aligned and unaligned arrays, in place or not, with counts that leave
    // a remainder; both must agree with the double-precision result.
    for (auto const &c : cases) {
        std::vector<float> original(3 * c.count);
        for (float &x : original)
            x = dist(rng);
        std::vector<float> by_form[2];
        for (bool vector_unit : {false, true}) {
            if (vector_unit)
                _TOLVAR->processor_features |= vector_unit_bit;
            else
                _TOLVAR->processor_features &= ~vector_unit_bit;
            AlignedPoints in(c.count + 1), out(c.count + 1);
            float *src = c.aligned ? in.data() : in.data() + 1;
            float *dst = c.in_place ? src : (c.aligned ? out.data() : out.data() + 1);
            std::memcpy(src, original.data(), original.size() * sizeof(float));
            TC_Compute_Transformed_Points(c.count, src, c.m->e, dst);
            by_form[vector_unit].assign(dst, dst + 3 * c.count);
        }
        ASSERT_EQ(std::memcmp(by_form[0].data(), by_form[1].data(), by_form[0].size() * sizeof(float)), 0)
            << "count " << c.count;
        for (int i = 0; i < c.count; ++i) {
            double expected[3];
            const double w = ExpectedTransform(&original[3 * i], c.m->e, expected);
            if (std::fabs(w - 0.001) < 1e-4)
                continue;  // on the guard itself float and double may choose differently
            ExpectTransformNear(expected, &by_form[0][3 * i], "point");
        }
    }
}

TEST_F(ComputeMatrixTest, ProjectiveTransformReportsWeights)
{
    _TOLVAR->processor_features |= vector_unit_bit;
    Matrix m = General();
    for (int count : {5, 24, 31}) {
        AlignedPoints in(count), out(count);
        std::vector<float> w_storage(count + 4);
        float *w = reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(w_storage.data()) + 15) & ~uintptr_t{15});
        for (int i = 0; i < 3 * count; ++i)
            in.data()[i] = static_cast<float>((i * 7) % 11) - 5.0f;
        transform_points_projective(count, in.data(), m.e, out.data(), w, 0.001f);
        for (int i = 0; i < count; ++i) {
            double expected[3];
            const double ew = ExpectedTransform(in.data() + 3 * i, m.e, expected);
            // Small integer inputs and matrix entries with few bits make
            // the weight exact in float.
            EXPECT_EQ(double(w[i]), ew) << "count " << count << " point " << i;
            ExpectTransformNear(expected, out.data() + 3 * i, "projective point");
        }
    }
}

TEST_F(ComputeMatrixTest, TransformedPlaneKeepsPointsOnIt)
{
    Matrix m;
    TC_Compute_Rotation_Matrix(20, -35, 70, m.e);
    Matrix s;
    TC_Compute_Scale_Matrix(2, 0.5, 3, s.e);
    TC_Compute_Matrix_Product(m.e, s.e, m.e);
    m.e[12] = 4;
    m.e[13] = -1;
    m.e[14] = 2;

    float const plane[4] = {1, 2, -2, 3};  // x + 2y - 2z + 3 = 0
    float const on_plane[3][3] = {{-3, 0, 0}, {1, -2, 0}, {0, 0, 1.5f}};
    float out[4];
    TC_Compute_Transformed_Plane(plane, m.e, out);
    // The entry's own routine name is current again after its nested call.
    tt_thread_context *context = current_context();
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->routine_name, "Compute_Transformed_Plane");

    EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2], 1.0f, 1e-5f);
    for (auto const &p : on_plane) {
        float q[3];
        TC_Compute_Transformed_Points(1, p, m.e, q);
        EXPECT_NEAR(out[0] * q[0] + out[1] * q[1] + out[2] * q[2] + out[3], 0.0f, 1e-4f);
    }
}

TEST_F(ComputeMatrixTest, VectorMeasures)
{
    struct AngleCase {
        float a[3], b[3];
        double degrees;
    };
    const AngleCase angles[] = {
        {{1, 0, 0}, {-3, 0, 0}, 180},
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{0.001f, 0, 0}, {0, 1, 0}, 0},  // too short to measure
        {{1, 0, 0}, {0, 0, 2}, 90},
        {{1, 0, 0}, {1, 1, 0}, 45},
    };
    for (auto const &c : angles)
        EXPECT_NEAR(TC_Compute_Vector_Angle(c.a, c.b), c.degrees, 1e-4);

    float const a[3] = {1, 2, 3}, b[3] = {4, -5, 6};
    float cross[3];
    TC_Compute_Cross_Product(a, b, cross);
    ExpectVec3Near(cross, 27, 6, -13, 0);
    float alias[3] = {1, 2, 3};
    TC_Compute_Cross_Product(alias, b, alias);
    ExpectVec3Near(alias, 27, 6, -13, 0);
    EXPECT_DOUBLE_EQ(TC_Compute_Dot_Product(a, b), 12.0);
    float const unit[3] = {0, 1, 0}, v345[3] = {3, 4, 0};
    EXPECT_DOUBLE_EQ(TC_Compute_Vector_Length(unit), 1.0);
    EXPECT_DOUBLE_EQ(TC_Compute_Vector_Length(v345), 5.0);

    struct NormCase {
        float in[3];
        int32_t ok;
        float out[3];
    };
    const NormCase norms[] = {
        {{3, 0, 4}, -1, {0.6f, 0, 0.8f}},
        {{3e20f, 4e20f, 0}, -1, {0.6f, 0.8f, 0}},  // no overflow
        {{0, -1e-20f, 0}, -1, {0, -1, 0}},
        {{0, 0, 0}, 0, {0, 0, 0}},
    };
    for (auto const &c : norms) {
        float out[3];
        EXPECT_EQ(TC_Compute_Normalized_Vector(c.in, out), c.ok);
        ExpectVec3Near(out, c.out[0], c.out[1], c.out[2]);
    }
}

TEST_F(ComputeMatrixTest, PolygonNormalAndPlane)
{
    float const triangle[] = {0, 0, 2, 1, 0, 2, 0, 1, 2};
    struct Case {
        const char *handedness;
        int32_t ok;
        float sign;
    };
    const Case cases[] = {
        {"right", -1, 1}, {"RIGHT  ", -1, 1}, {"Left", -1, -1}, {"left ", -1, -1},
        {"up", 0, 0},     {"rightish", 0, 0}, {" right", 0, 0}, {"", 0, 0},
    };
    for (auto const &c : cases) {
        float normal[3] = {9, 9, 9}, plane[4] = {9, 9, 9, 9};
        EXPECT_EQ(TC_Compute_Polygon_Normal(3, triangle, c.handedness, normal), c.ok) << c.handedness;
        EXPECT_EQ(TC_Compute_Polygon_Plane(3, triangle, c.handedness, plane), c.ok) << c.handedness;
        if (c.ok) {
            ExpectVec3Near(normal, 0, 0, c.sign);
            ExpectVec3Near(plane, 0, 0, c.sign);
            EXPECT_NEAR(plane[3], -2 * c.sign, 1e-6f);
        }
    }

    float normal[3];
    float const collinear[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    EXPECT_EQ(TC_Compute_Polygon_Normal(2, triangle, "right", normal), 0);
    EXPECT_EQ(TC_Compute_Polygon_Normal(3, collinear, "right", normal), 0);

    // A non-convex loop: Newell's method gives the loop's own normal.
    float const ell[] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0};
    ASSERT_EQ(TC_Compute_Polygon_Normal(6, ell, "right", normal), -1);
    ExpectVec3Near(normal, 0, 0, 1);
}

TEST_F(ComputeMatrixTest, EntryNamesTheRoutine)
{
    struct Case {
        void (*call)();
        const char *name;
    };
    const Case cases[] = {
        {[] {
             float m[16];
             TC_Compute_Identity_Matrix(m);
             TC_Compute_Matrix_Product(m, m, m);
         },
         "Compute_Matrix_Product"},
        {[] {
             float v[3] = {1, 0, 0}, w[3] = {0, 1, 0};
             (void)TC_Compute_Vector_Angle(v, w);
         },
         "Compute_Vector_Angle"},
        {[] {
             float v[3] = {1, 0, 0};
             (void)TC_Compute_Vector_Length(v);
         },
         "Compute_Vector_Length"},
    };
    for (auto const &c : cases) {
        c.call();
        tt_thread_context *context = current_context();
        ASSERT_NE(context, nullptr);
        EXPECT_STREQ(context->routine_name, c.name);
    }
}

TEST(ComputeMatrixInternalTest, VectorPairAndCrossProduct)
{
    float m[16];
    matrix_identity(m);
    m[0] = 0;
    m[1] = 1;
    m[4] = -1;
    m[5] = 0;
    m[12] = 100;  // no translation for vectors
    float a[3] = {1, 0, 0}, b[3] = {0, 2, 5};
    transform_vector_pair(m, a, b);
    ExpectVec3Near(a, 0, 1, 0, 0);
    ExpectVec3Near(b, -2, 0, 5, 0);

    float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    vector_cross_product(x, y, y);
    ExpectVec3Near(y, 0, 0, 1, 0);
}

TEST(ComputeMatrixInternalTest, PlaneBuilders)
{
    float const point[3] = {0, 0, 2}, normal[3] = {0, 0, 1};
    float plane[4];
    transform_plane(point, normal, nullptr, plane);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], -2.0f);

    // Carried by the adjoint of a translation by (0, 0, 3): z = 2 becomes z = 5.
    float t[16], adj[16];
    matrix_identity(t);
    t[14] = 3;
    matrix_adjoint(t, adj);
    transform_plane(point, normal, adj, plane);
    EXPECT_NEAR(plane[2], 1.0f, 1e-6f);
    EXPECT_NEAR(plane[3], -5.0f, 1e-6f);

    float const planes[8] = {0, 0, 2, -4, 1, 0, 0, 1};
    float out[8];
    transform_plane_list(2, planes, nullptr, out);
    EXPECT_EQ(std::memcmp(planes, out, sizeof out), 0);
    transform_plane_list(2, planes, adj, out);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);  // normalised
    EXPECT_NEAR(out[3], -5.0f, 1e-6f);
    EXPECT_NEAR(out[4], 1.0f, 1e-6f);
    EXPECT_NEAR(out[7], 1.0f, 1e-6f);

    float const points[6] = {0, 0, 2, 1, 0, 0};
    float const normals[6] = {0, 0, 1, 1, 0, 0};
    make_transformed_planes(2, points, normals, adj, out);
    EXPECT_NEAR(out[3], -5.0f, 1e-6f);
    EXPECT_NEAR(out[7], -1.0f, 1e-6f);

    // A plane that the adjoint collapses cannot be normalised.
    float zero[16] = {};
    float carried[4];
    EXPECT_FALSE(carry_plane(zero, planes, carried));
}

TEST(ComputeMatrixInternalTest, MarkPointsOutsidePlanes)
{
    // Points along x at 0, 1, 2, 3 (the last with a weight of 2).
    float const points[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    float const w[4] = {1, 1, 1, 2};

    float const cut_x_above_1_5[4] = {1, 0, 0, -1.5f};  // x - 1.5 > 0 is outside
    float const cut_x_below_0_5[4] = {-1, 0, 0, 0.5f};
    float const both[8] = {1, 0, 0, -1.5f, -1, 0, 0, 0.5f};
    float const cut_everything[4] = {0, 0, 0, 1};        // no a, b, c: nothing is cut
    float const z_plane[4] = {0, 0, 1, 0};               // z > 0 is outside

    struct Case {
        std::vector<tt_plane_set> sets;
        bool use_w;
        bool two_d;
        int32_t answer;
        uint8_t flags[4];
    };
    const Case cases[] = {
        {{{1, cut_x_above_1_5}}, false, false, 2, {0, 0, 0x20, 0x20}},
        // One set of two planes: the smaller of its planes' counts (2 and 3).
        {{{2, both}}, false, false, 2, {0x20, 0, 0x20, 0x20}},
        // The larger of the sets' answers.
        {{{1, cut_x_above_1_5}, {1, cut_x_below_0_5}}, false, false, 3, {0x20, 0, 0x20, 0x20}},
        // With its weight, the last point is x - 1.5 w = 3 - 3 = 0: not outside.
        {{{1, cut_x_above_1_5}}, true, false, 3, {0x10, 0x10, 0x30, 0x10}},
        {{{1, cut_everything}}, false, false, 4, {0, 0, 0, 0}},
        {{{1, z_plane}}, false, false, 4, {0, 0, 0, 0}},
        // In two dimensions only a, b and d count.
        {{{1, cut_everything}}, false, true, 0, {0x20, 0x20, 0x20, 0x20}},
    };
    for (auto const &c : cases) {
        uint8_t flags[4] = {0, 0, 0, 0};
        if (c.use_w)
            for (uint8_t &f : flags)
                f = POINT_HAS_W;
        int32_t const answer = mark_points_outside_planes(static_cast<int32_t>(c.sets.size()), c.sets.data(), 4,
                                                          points, c.use_w ? w : nullptr, flags, c.two_d);
        EXPECT_EQ(answer, c.answer);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(flags[i], c.flags[i]) << "point " << i;
    }

    // Planes facing along z cut at a depth, by the sign of c.
    float const raised[12] = {0, 0, -1, 0, 0, 1, 0, 0, 3, 0, 0, 5};
    float const below_2[4] = {0, 0, 1, -2};   // z > 2 is outside
    float const above_2[4] = {0, 0, -1, 2};   // z < 2 is outside
    tt_plane_set set1{1, below_2}, set2{1, above_2};
    uint8_t flags[4] = {0, 0, 0, 0};
    EXPECT_EQ(mark_points_outside_planes(1, &set1, 4, raised, nullptr, flags, false), 2);
    EXPECT_EQ(flags[2], 0x20);
    EXPECT_EQ(flags[0], 0);
    uint8_t flags2[4] = {0, 0, 0, 0};
    EXPECT_EQ(mark_points_outside_planes(1, &set2, 4, raised, nullptr, flags2, false), 2);
    EXPECT_EQ(flags2[0], 0x20);
    EXPECT_EQ(flags2[3], 0);
}

} // namespace
