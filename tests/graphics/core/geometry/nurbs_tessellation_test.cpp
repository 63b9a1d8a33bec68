// Tests of NURBS curve tessellation: the degree-1 copy, short ranges, the
// deviation, angle, length and view-dependent strategies, budgets, and the
// curves that cannot be evaluated. Expected points come from a recursive
// Cox-de Boor evaluation written here, not from the code under test.
#include <cmath>
#include <vector>

#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/nurbs_rendition.h"
#include "runtime/memory_pool.h"
#include "update/net_rendition.h"
#include "geometry_fixture.h"

namespace {

/* A curve record over the test's own arrays. */
struct test_curve {
    std::vector<float> points, weights, knots;
    int32_t degree = 3;
    float start = 0, end = 1;

    tt_nurbs_curve record() const
    {
        tt_nurbs_curve c{};
        c.geometry.header.type = TYPE_NURBS_CURVE;
        c.degree = degree;
        c.control_point_count = static_cast<int32_t>(points.size() / 3);
        c.control_points = const_cast<float *>(points.data());
        c.weights = weights.empty() ? nullptr : const_cast<float *>(weights.data());
        c.knots = knots.empty() ? nullptr : const_cast<float *>(knots.data());
        c.start = start;
        c.end = end;
        return c;
    }
    int32_t count() const { return static_cast<int32_t>(points.size() / 3); }
    double knot(int i) const { return knots.empty() ? i : knots[static_cast<size_t>(i)]; }

    double basis(int i, int p, double u) const
    {
        if (p == 0) {
            const int n = count();
            if (u >= knot(n) && i == n - 1)  // the closed end of the domain
                return knot(i) < knot(i + 1) ? 1 : 0;
            return knot(i) <= u && u < knot(i + 1) ? 1 : 0;
        }
        double a = 0, b = 0;
        if (knot(i + p) != knot(i))
            a = (u - knot(i)) / (knot(i + p) - knot(i)) * basis(i, p - 1, u);
        if (knot(i + p + 1) != knot(i + 1))
            b = (knot(i + p + 1) - u) / (knot(i + p + 1) - knot(i + 1)) * basis(i + 1, p - 1, u);
        return a + b;
    }
    void at(double u, double *out) const
    {
        double sum[3] = {0, 0, 0}, d = 0;
        for (int i = 0; i < count(); ++i) {
            double w = weights.empty() ? 1 : weights[static_cast<size_t>(i)];
            double b = basis(i, degree, u) * w;
            d += b;
            for (int c = 0; c < 3; ++c)
                sum[c] += b * points[3 * static_cast<size_t>(i) + c];
        }
        for (int c = 0; c < 3; ++c)
            out[c] = sum[c] / d;
    }
    /* The distance from p to the curve: the nearest chord of a dense
     * reference polyline (20000 chords: its sag is far below the
     * tolerances used here). */
    double distance(const float *p) const
    {
        if (dense.empty()) {
            const double lo = knot(degree), hi = knot(count());
            for (int k = 0; k <= 20000; ++k) {
                double q[3];
                at(lo + (hi - lo) * k / 20000, q);
                dense.insert(dense.end(), {q[0], q[1], q[2]});
            }
        }
        double best = 1e30;
        for (size_t i = 0; i + 3 < dense.size(); i += 3) {
            const double *a = &dense[i], *b = &dense[i + 3];
            double ab[3], ap[3], t = 0, len2 = 0;
            for (int c = 0; c < 3; ++c) {
                ab[c] = b[c] - a[c];
                ap[c] = p[c] - a[c];
                t += ab[c] * ap[c];
                len2 += ab[c] * ab[c];
            }
            t = len2 > 0 ? std::clamp(t / len2, 0.0, 1.0) : 0;
            double d2 = 0;
            for (int c = 0; c < 3; ++c)
                d2 += (ap[c] - t * ab[c]) * (ap[c] - t * ab[c]);
            best = std::min(best, d2);
        }
        return std::sqrt(best);
    }
    mutable std::vector<double> dense;
};

/* An S-shaped cubic in z = 0. */
test_curve s_curve()
{
    test_curve c;
    c.points = {0, 0, 0, 1, 3, 0, 2, -3, 0, 3, 3, 0, 4, -3, 0, 5, 0, 0};
    c.knots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    return c;
}

/* A rendition with only the parts tessellation reads. */
struct test_rendition {
    tt_net_rendition root{};
    tt_geometry_rendition geometry{};
    tt_transform_rendition transform{};
    tt_matrix matrix{};

    test_rendition(int32_t budget, float deviation, float angle, float length)
    {
        root.geometry = &geometry;
        root.transform = &transform;
        geometry.nurbs_budget = budget;
        geometry.nurbs_maximum_deviation = deviation;
        geometry.nurbs_maximum_angle = angle;
        geometry.nurbs_maximum_length = length;
        identity_matrix_record(&matrix);
        transform.complete = &matrix;
        transform.projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
    }
};

class NurbsTessellationTest : public GeometryTest {
protected:
    std::vector<float> tessellate(const test_curve &c, const tt_net_rendition *r)
    {
        tt_nurbs_curve record = c.record();
        tt_polyline line;
        tessellate_nurbs_curve(&record, r, &line);
        EXPECT_EQ(line.geometry.header.type, TYPE_POLYLINE);
        EXPECT_EQ(line.geometry.header.reference_count, 1);
        EXPECT_LE(line.point_count, line.point_capacity);
        std::vector<float> out(line.points, line.points + 3 * static_cast<size_t>(line.point_count));
        if (line.points)
            pool_free(static_cast<size_t>(line.point_capacity) * 12, line.points);
        return out;
    }
    static void expect_on_curve(const test_curve &c, const std::vector<float> &points, double tolerance)
    {
        // About a hundred points spread over the output, and the last.
        const size_t count = points.size() / 3, stride = std::max<size_t>(1, count / 100);
        for (size_t i = 0; i < count; i += stride)
            ASSERT_LT(c.distance(&points[3 * i]), tolerance) << "point " << i;
        if (count > 0) {
            ASSERT_LT(c.distance(&points[3 * count - 3]), tolerance) << "last point";
        }
    }
    static double max_turning_angle(const std::vector<float> &p)
    {
        double worst = 0;
        for (size_t i = 3; i + 3 < p.size(); i += 3) {
            double a[3], b[3];
            for (int c = 0; c < 3; ++c) {
                a[c] = p[i + c] - p[i - 3 + c];
                b[c] = p[i + 3 + c] - p[i + c];
            }
            double la = std::hypot(a[0], a[1], a[2]), lb = std::hypot(b[0], b[1], b[2]);
            if (la < 1e-6 || lb < 1e-6)
                continue;
            double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
            worst = std::max(worst, std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / M_PI);
        }
        return worst;
    }
};

TEST_F(NurbsTessellationTest, DegreeOneOverTheWholeRangeGivesItsControlPoints)
{
    test_curve c;
    c.degree = 1;
    c.points = {1, 2, 3, 4, 5, 6, -7, 8, 9, 10, -11, 12};
    c.start = 0.000001f;
    c.end = 0.999995f;
    EXPECT_EQ(tessellate(c, nullptr), c.points);
    c.weights = {1, 3, 0.5f, 2};
    EXPECT_EQ(tessellate(c, nullptr), c.points);
}

TEST_F(NurbsTessellationTest, ARangeBelowTwoHundredThousandthsGivesTwoPoints)
{
    test_curve c = s_curve();
    c.start = 0.5f;
    c.end = 0.500004f;  // 0.000012 parameter units of a domain 3 long
    std::vector<float> out = tessellate(c, nullptr);
    ASSERT_EQ(out.size(), 6u);
    expect_on_curve(c, out, 1e-4);
    double mid[3];
    c.at(1.5, mid);
    EXPECT_NEAR(out[0], mid[0], 1e-3);
    EXPECT_NEAR(out[4], mid[1], 1e-3);

    // The same inside the adaptive form (a rendition that picks it).
    test_rendition r(512, 0, 20, 1);
    EXPECT_EQ(tessellate(c, &r.root).size(), 6u);
}

TEST_F(NurbsTessellationTest, DeviationOutputHasOneMorePointThanSegments)
{
    const test_curve c = s_curve();
    for (int32_t budget : {-3, 2, 3, 4, 20, 21, 100, 513}) {
        SCOPED_TRACE(budget);
        // Zero deviation splits until the budget: segments grow 1, 3, 5 ...
        // while fewer than budget - 2 of them exist.
        const int64_t limit = std::max<int64_t>(budget, 2);
        int64_t segments = 1;
        while (segments < limit - 2)
            segments += 2;
        test_rendition r(budget, 0, 0, 0);
        std::vector<float> out = tessellate(c, &r.root);
        EXPECT_EQ(static_cast<int64_t>(out.size() / 3), segments + 1);
        expect_on_curve(c, out, 1e-4);
        for (size_t i = 3; i < out.size(); i += 3)
            ASSERT_GT(out[i], out[i - 3]) << "x grows along this curve";
    }
    // A deviation every chord keeps within stops at once: one segment.
    test_rendition loose(512, 100, 0, 0);
    EXPECT_EQ(tessellate(c, &loose.root).size(), 6u);
    // A tight one stays below the budget and keeps the chords close.
    test_rendition tight(512, 0.01f, 0, 0);
    std::vector<float> out = tessellate(c, &tight.root);
    EXPECT_GT(out.size() / 3, 8u);
    EXPECT_LT(out.size() / 3, 512u);
    EXPECT_EQ((out.size() / 3) % 2, 0u);  // an odd number of segments
}

TEST_F(NurbsTessellationTest, WithoutARenditionACubicIsRefinedByTurningAngle)
{
    const test_curve c = s_curve();
    std::vector<float> out = tessellate(c, nullptr);
    const size_t count = out.size() / 3;
    EXPECT_GT(count, static_cast<size_t>(c.count() + 3));  // refined beyond the first samples
    EXPECT_LE(count, 512u);
    expect_on_curve(c, out, 1e-4);
    EXPECT_LE(max_turning_angle(out), 20.0 + 1e-3);
    // The ends lie just inside the domain.
    double first[3], last[3];
    c.at(0, first);
    c.at(3, last);
    EXPECT_NEAR(out[0], first[0], 1e-3);
    EXPECT_NEAR(out[3 * count - 3], last[0], 1e-3);

    // A smaller angle refines further, within the budget.
    test_rendition fine(64, 0, 2, 1);
    std::vector<float> limited = tessellate(c, &fine.root);
    EXPECT_LE(limited.size() / 3, 64u);
    EXPECT_GT(limited.size() / 3, count / 2);
}

TEST_F(NurbsTessellationTest, LengthRefinementSpacesTheParameters)
{
    test_curve c = s_curve();
    test_rendition r(10000, 0, 0, 0.1f);
    std::vector<float> out = tessellate(c, &r.root);
    // Nine first samples over 3 units, then halving until no two neighbours
    // lie more than 0.1 apart in parameter: at least 30 intervals.
    EXPECT_GE(out.size() / 3, 31u);
    expect_on_curve(c, out, 1e-4);
    // A budget ends the halving early.
    test_rendition small(12, 0, 0, 0.1f);
    EXPECT_EQ(tessellate(c, &small.root).size() / 3, 12u);
}

TEST_F(NurbsTessellationTest, DeviationTakesOverFromTheAngleRefinement)
{
    // A large angle leaves the nine first samples, whose chords stray far
    // from the curve: the deviation mode splits from there.
    const test_curve c = s_curve();
    test_rendition coarse(512, 0, 170, 0);
    EXPECT_EQ(tessellate(c, &coarse.root).size() / 3, static_cast<size_t>(c.count() + 3));
    test_rendition strict(512, 0.001f, 170, 0);
    std::vector<float> out = tessellate(c, &strict.root);
    EXPECT_GT(out.size() / 3, static_cast<size_t>(c.count() + 3));
    expect_on_curve(c, out, 1e-4);
}

TEST_F(NurbsTessellationTest, ViewDependentOutputGrowsPastItsFirstCapacity)
{
    const test_curve c = s_curve();
    test_rendition r(512, 0, 20, 1);
    r.geometry.nurbs_view_dependent = 1;
    // One model unit is a million device units: every step subdivides deeply.
    for (int i : {0, 5, 10})
        r.matrix.elements[i] = 1e6f;
    std::vector<float> out = tessellate(c, &r.root);
    EXPECT_GT(out.size() / 3, 256u);
    expect_on_curve(c, out, 1e-4);

    // Far away (a hundredth of a device unit per model unit) only the
    // steps and one midpoint each remain: (n - p) x 2 steps of 0.5.
    for (int i : {0, 5, 10})
        r.matrix.elements[i] = 0.01f;
    std::vector<float> coarse = tessellate(c, &r.root);
    EXPECT_LT(coarse.size() / 3, 20u);
    expect_on_curve(c, coarse, 1e-4);
}

TEST_F(NurbsTessellationTest, ViewDependentSubdivisionFollowsTheProjectionModeOfTheView)
{
    // A view of a million device units per model unit subdivides deeply
    // whatever its arithmetic; only a view whose points are device points
    // already ignores the matrix and keeps the S-curve (five units wide) to
    // its steps and midpoints.
    const test_curve c = s_curve();
    const struct {
        int32_t mode;
        bool fine;
    } cases[] = {
        {PROJECTION_MODE_IDENTITY, false},         {PROJECTION_MODE_PLANAR, true},
        {PROJECTION_MODE_AFFINE, true},            {PROJECTION_MODE_AFFINE_DEPTH, true},
        {PROJECTION_MODE_PERSPECTIVE, true},       {PROJECTION_MODE_PERSPECTIVE_DEPTH, true},
    };
    for (const auto &k : cases) {
        test_rendition r(512, 0, 20, 1);
        r.geometry.nurbs_view_dependent = 1;
        for (int i : {0, 5, 10})
            r.matrix.elements[i] = 1e6f;
        r.transform.projection_mode = k.mode;
        const std::vector<float> out = tessellate(c, &r.root);
        if (k.fine)
            EXPECT_GT(out.size() / 3, 256u) << "mode " << k.mode;
        else
            EXPECT_LT(out.size() / 3, 20u) << "mode " << k.mode;
        expect_on_curve(c, out, 1e-4);
    }
}

TEST_F(NurbsTessellationTest, CurvesThatCannotBeEvaluatedGiveNoPoints)
{
    test_rendition view(512, 0, 20, 1);
    view.geometry.nurbs_view_dependent = 1;
    test_rendition adaptive(512, 0.01f, 20, 0.5f);
    struct Case {
        const char *name;
        test_curve curve;
    };
    test_curve as_many_points_as_degree;
    as_many_points_as_degree.points = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    test_curve fewer = as_many_points_as_degree;
    fewer.degree = 5;
    test_curve out_of_order = s_curve();
    out_of_order.knots = {0, 0, 0, 0, 2, 1, 3, 3, 3, 3};
    test_curve not_a_number = s_curve();
    not_a_number.knots[4] = NAN;
    test_curve too_high = s_curve();
    too_high.degree = 16;
    too_high.knots.clear();
    for (int i = 0; i < 40; ++i)
        too_high.points.push_back(static_cast<float>(i));
    const Case cases[] = {{"n = p", as_many_points_as_degree}, {"n < p", fewer}, {"knots out of order", out_of_order},
                          {"NaN knot", not_a_number},            {"degree 16", too_high}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(tessellate(c.curve, nullptr).empty());
        EXPECT_TRUE(tessellate(c.curve, &view.root).empty());
        EXPECT_TRUE(tessellate(c.curve, &adaptive.root).empty());
    }
}

TEST_F(NurbsTessellationTest, BudgetsThatOverflowAreClamped)
{
    // (n - p - 1) x continued budget + budget does not fit in 32 bits: the
    // budget is the largest one, not what the wrapped sum would give.
    test_curve c = s_curve();
    test_rendition r(INT32_MAX, 0, 0, 0);
    r.geometry.nurbs_continued_budget = INT32_MAX;
    std::vector<float> out = tessellate(c, &r.root);
    EXPECT_EQ(out.size() / 3, static_cast<size_t>(NURBS_MAXIMUM_BUDGET));
}

TEST_F(NurbsTessellationTest, TheHookAnswersAnExactPointArray)
{
    const test_curve c = s_curve();
    tt_nurbs_curve record = c.record();
    int32_t count = -1;
    float *points = nurbs_curve_points(&record, &count);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(std::vector<float>(points, points + 3 * static_cast<size_t>(count)), tessellate(c, nullptr));
    pool_free(static_cast<size_t>(count) * 12, points);

    tt_nurbs_curve empty = record;
    empty.degree = 6;
    count = -1;
    EXPECT_EQ(nurbs_curve_points(&empty, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(NurbsTessellationTest, FarFromTheOriginTheCurveKeepsItsShape)
{
    test_curve c = s_curve();
    for (size_t i = 0; i < c.points.size(); i += 3)
        c.points[i] += 100000;
    std::vector<float> out = tessellate(c, nullptr);
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(out[0], 100000, 0.05);
    expect_on_curve(c, out, 0.02);
}

} // namespace
