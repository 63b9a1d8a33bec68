/*
 * Tests of the polyline value: point access with bad indices, the line,
 * circle and plane fits and their cache (keyed on the points and the
 * tolerances), duplicate removal and the removal of collinear points in
 * open and closed polylines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/manager/EGeoPolyline.h"

namespace {

constexpr double pi = 3.141592653589793;

EGeoPolyline Make(std::vector<EGeoPoint> const &pts)
{
    EGeoPolyline p;
    for (EGeoPoint const &q : pts)
        p.AppendPoint(q);
    return p;
}

std::vector<EGeoPoint> Points(EGeoPolyline const &p)
{
    std::vector<EGeoPoint> out;
    for (int i = 0; i < p.GetNumberOfPoints(); ++i)
        out.push_back(p.GetPoint(i));
    return out;
}

void ExpectPoints(EGeoPolyline const &p, std::vector<EGeoPoint> const &expected)
{
    auto const actual = Points(p);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << "point " << i;
        EXPECT_FLOAT_EQ(actual[i].z, expected[i].z) << "point " << i;
    }
}

TEST(EGeoPolylineTest, PointAccess)
{
    EGeoPolyline p;
    EXPECT_EQ(p.GetNumberOfPoints(), 0);
    EXPECT_EQ(p.GetPointBuffer(), nullptr);
    p.SetNumberOfPoints(5);
    ASSERT_NE(p.GetPointBuffer(), nullptr);
    p.GetPointBuffer()[2] = EGeoPoint(1, 2, 3);
    EXPECT_FLOAT_EQ(p.GetPoint(2).z, 3);
    EXPECT_FLOAT_EQ(p.GetPoint(4).x, 0);

    struct Case {
        int index;
    };
    for (Case c : {Case{-1}, Case{5}, Case{1000}}) {
        EGeoPoint const q = p.GetPoint(c.index);
        EXPECT_EQ(q.x, 0);
        EXPECT_EQ(q.y, 0);
        EXPECT_EQ(q.z, 0);
        p.SetPoint(c.index, EGeoPoint(9, 9, 9));
    }
    EXPECT_EQ(p.GetNumberOfPoints(), 5);
    p.SetPoint(0, EGeoPoint(4, 5, 6));
    EXPECT_FLOAT_EQ(p.GetPoint(0).y, 5);
    p.SetNumberOfPoints(-3);
    EXPECT_EQ(p.GetNumberOfPoints(), 0);
    EXPECT_EQ(p.GetPointBuffer(), nullptr);
}

TEST(EGeoPolylineTest, FitToLine)
{
    struct Case {
        std::vector<EGeoPoint> pts;
        bool fits;
        const char *what;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, true, "straight"},
        {{{0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}}, true, "doubling back along the line"},
        {{{0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, {1, 1, 0}}, false, "leaving the line"},
        {{{0, 0, 0}, {5, 5, 5}}, true, "two points"},
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, false, "a repeated point"},
        {{{0, 0, 0}}, false, "one point"},
        {{}, false, "no points"},
    };
    for (auto const &c : cases) {
        EGeoPolyline p = Make(c.pts);
        EGeoLine out(EGeoPoint(7, 7, 7), EGeoPoint(8, 8, 8));
        EXPECT_EQ(p.FitToLine(out, 0.0001f), c.fits) << c.what;
        if (c.fits) {
            EXPECT_TRUE(out == EGeoLine(c.pts.front(), c.pts.back())) << c.what;
        } else {
            EXPECT_TRUE(out == EGeoLine(EGeoPoint(7, 7, 7), EGeoPoint(8, 8, 8))) << c.what;
        }
    }
}

TEST(EGeoPolylineTest, LineFitCacheFollowsPointsAndTolerance)
{
    // The last segment is off the first one's direction by about 1e-3 rad.
    EGeoPolyline p = Make({{0, 0, 0}, {1, 0, 0}, {2, 0.001f, 0}});
    EGeoLine out;
    EXPECT_TRUE(p.FitToLine(out, 0.0001f));
    // Another tolerance is a new question, not the cached answer.
    EXPECT_FALSE(p.FitToLine(out, 0.0f));
    EXPECT_TRUE(p.FitToLine(out, 0.0001f));
    // The same tolerance again gives the same answer.
    EXPECT_TRUE(p.FitToLine(out, 0.0001f));
    // Changing the points clears the cache.
    p.AppendPoint(EGeoPoint(2, 5, 0));
    EXPECT_FALSE(p.FitToLine(out, 0.0001f));
    p.SetPoint(3, EGeoPoint(3, 0.001f, 0));
    EXPECT_TRUE(p.FitToLine(out, 0.0001f));
    // An index out of range changes nothing and keeps the cache.
    p.SetPoint(4, EGeoPoint(0, 9, 0));
    EXPECT_TRUE(p.FitToLine(out, 0.0001f));
}

std::vector<EGeoPoint> Ring(int n, float radius, bool closed)
{
    std::vector<EGeoPoint> pts;
    for (int i = 0; i < n; ++i) {
        double const a = 2 * pi * i / n;
        pts.emplace_back(static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), 0.0f);
    }
    if (closed)
        pts.push_back(pts.front());
    return pts;
}

TEST(EGeoPolylineTest, FitToCircle)
{
    struct Case {
        std::vector<EGeoPoint> pts;
        int minimumCount;
        bool fits;
        const char *what;
    };
    const Case cases[] = {
        {Ring(4, 2, true), 5, false, "closed, four distinct points below the minimum"},
        {Ring(4, 2, true), 4, true, "closed, four distinct points"},
        {Ring(8, 2, false), 8, true, "open ring"},
        {Ring(8, 2, false), 9, false, "open ring below the minimum"},
        {{}, 0, false, "no points"},
    };
    for (auto const &c : cases) {
        EGeoPolyline p = Make(c.pts);
        EGeoCircle out(EGeoPoint(7, 7, 7), 1);
        EXPECT_EQ(p.FitToCircle(out, c.minimumCount, 0.001f, 0.01f, false), c.fits) << c.what;
        if (c.fits) {
            EXPECT_NEAR(out.GetDiameter(), 4, 1e-4f) << c.what;
            EXPECT_NEAR(out.GetCenter().Length(), 0, 1e-4f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(out.GetCenter().x, 7) << c.what;
        }
    }
}

TEST(EGeoPolylineTest, CircleFitCacheFollowsTolerances)
{
    // Corners and edge midpoints of a square: fit only with a loose radius
    // tolerance.
    EGeoPolyline p = Make({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0},
                           {1, -1, 0}});
    EGeoCircle out;
    EXPECT_FALSE(p.FitToCircle(out, 3, 0.001f, 0.1f, false));
    EXPECT_TRUE(p.FitToCircle(out, 3, 0.001f, 0.5f, false));
    EXPECT_FALSE(p.FitToCircle(out, 3, 0.001f, 0.1f, false));
    EXPECT_FALSE(p.FitToCircle(out, 9, 0.001f, 0.5f, false));
    EXPECT_TRUE(p.FitToCircle(out, 3, 0.001f, 0.5f, true));
}

TEST(EGeoPolylineTest, IsPlanar)
{
    struct Case {
        std::vector<EGeoPoint> pts;
        bool planar;
        const char *what;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.01f}}, false, "last point off by 0.01"},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.0005f}}, true, "last point off by 0.0005"},
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 3, 4}}, true, "repeats and collinear points skipped"},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, "collinear"},
        {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false, "one point repeated"},
        {{{0, 0, 0}, {1, 0, 0}}, false, "two points"},
        {{}, false, "no points"},
    };
    for (auto const &c : cases) {
        EGeoPolyline p = Make(c.pts);
        EXPECT_EQ(p.IsPlanar(), c.planar) << c.what;
        EGeoPlane plane(EGeoPoint(7, 7, 7), EGeoPoint(1, 0, 0));
        EXPECT_EQ(p.GetPlane(plane), c.planar) << c.what;
        if (c.planar) {
            for (EGeoPoint const &q : c.pts)
                EXPECT_LE(std::fabs(plane.DistanceToPoint(q)), 0.001f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(plane.GetOrigin().x, 7) << c.what;
        }
    }
}

TEST(EGeoPolylineTest, RemoveRedundantPoints)
{
    EGeoPoint const a(0, 0, 0), b(1, 0, 0), c(1, 1, 0);
    EGeoPolyline p = Make({a, a, a, b});
    p.RemoveRedundantPoints();
    ExpectPoints(p, {a, b});

    EGeoPolyline q = Make({a, b, b, c, c, a});
    q.RemoveRedundantPoints();
    ExpectPoints(q, {a, b, c, a});

    // Points that differ by a few units in the last place count as equal.
    EGeoPolyline r = Make({b, EGeoPoint(std::nextafter(1.0f, 2.0f), 0, 0), c});
    r.RemoveRedundantPoints();
    ExpectPoints(r, {b, c});
}

TEST(EGeoPolylineTest, SimplifyLinearGroups)
{
    struct Case {
        std::vector<EGeoPoint> in, out;
        const char *what;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, "open"},
        {{{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}},
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}},
         "closed square"},
        // An open polyline whose last point lies between its last but one and
        // its first: the ends of an open polyline stay.
        {{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 0, 0}}, "open, end kept"},
        // An open polyline whose first point lies between its last and its
        // second point.
        {{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 0, 0}},
         "open, start kept"},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 0, 0}, {3, 0, 0}}, "open, straight"},
        // Collinearity is with the infinite line: a point doubling back goes.
        {{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, "doubling back"},
        {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, "two points"},
    };
    for (auto const &c : cases) {
        EGeoPolyline p = Make(c.in);
        p.SimplifyLinearGroups();
        SCOPED_TRACE(c.what);
        ExpectPoints(p, c.out);
    }
}

TEST(EGeoPolylineTest, SimplificationsClearTheCache)
{
    // A repeated point after the first segment makes the line fit fail; once
    // it is gone, the same question must be answered afresh.
    EGeoPolyline p = Make({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    EGeoLine out;
    EXPECT_FALSE(p.FitToLine(out, 0.0001f));
    p.SimplifyLinearGroups();
    ExpectPoints(p, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_TRUE(p.FitToLine(out, 0.0001f));

    EGeoPolyline q = Make({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    EXPECT_FALSE(q.FitToLine(out, 0.0001f));
    q.RemoveRedundantPoints();
    ExpectPoints(q, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_TRUE(q.FitToLine(out, 0.0001f));
}

TEST(EGeoPolylineTest, CopiesCarryPointsAndCache)
{
    EGeoPolyline p = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}});
    EXPECT_FALSE(p.IsPlanar());
    EGeoPolyline copy(p);
    EXPECT_FALSE(copy.IsPlanar());
    ExpectPoints(copy, Points(p));
    copy.SetPoint(3, EGeoPoint(1, 1, 0));
    EXPECT_TRUE(copy.IsPlanar());
    EXPECT_FALSE(p.IsPlanar());
    p = copy;
    EXPECT_TRUE(p.IsPlanar());
}

} // namespace
