// The sphere of the sample sphere documents (closed_sphere_grid) as a mesh:
// a closed surface (every edge shared by exactly two triangles, once each
// way, no point left out, the count of a sphere by Euler's formula), every
// triangle turned outwards, and the benchmarks' grid kept whole inside it
// (the same points and the same cells). Sizes from the smallest that can
// close to the one of the benchmarks' shells that the window tests open.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/make_sample_tsf/sample_document.h"

namespace {

using Triangle = std::array<int32_t, 3>;

std::vector<Triangle> triangles_of(bench_shell const &s)
{
    std::vector<Triangle> out;
    for (size_t i = 0; i < s.faces.size();) {
        EXPECT_EQ(s.faces[i], 3) << "a triangle at " << i;
        if (s.faces[i] != 3)
            break;
        out.push_back({s.faces[i + 1], s.faces[i + 2], s.faces[i + 3]});
        i += 4;
    }
    return out;
}

std::array<float, 3> point(bench_shell const &s, int32_t i)
{
    return {s.points[3 * size_t(i)], s.points[3 * size_t(i) + 1], s.points[3 * size_t(i) + 2]};
}

class ClosedSphereTest : public ::testing::TestWithParam<int> {};

TEST_P(ClosedSphereTest, EveryEdgeIsSharedByTwoTrianglesTurnedAlike)
{
    int const n = GetParam();
    bench_shell const s = sample_document::closed_sphere_grid(n);
    std::vector<Triangle> const triangles = triangles_of(s);
    ASSERT_EQ(int32_t(triangles.size()), s.triangle_count);
    ASSERT_EQ(s.points.size(), 3 * size_t(s.point_count));
    // Directed edges: each once; its reverse present too.
    std::set<std::pair<int32_t, int32_t>> directed;
    std::set<int32_t> used;
    int repeated = 0;
    for (Triangle const &t : triangles)
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(t[k], 0);
            ASSERT_LT(t[k], s.point_count);
            used.insert(t[k]);
            repeated += directed.insert({t[k], t[(k + 1) % 3]}).second ? 0 : 1;
        }
    EXPECT_EQ(repeated, 0) << "no edge is walked the same way by two triangles";
    int open = 0;
    for (auto const &[a, b] : directed)
        open += directed.count({b, a}) ? 0 : 1;
    EXPECT_EQ(open, 0) << "edges that only one triangle has (a slit or a hole)";
    EXPECT_EQ(int32_t(used.size()), s.point_count) << "every point is on the surface";
    // A closed triangulated sphere: V - E + F = 2.
    long const v = s.point_count, e = long(directed.size()) / 2, f = long(triangles.size());
    EXPECT_EQ(v - e + f, 2);
}

TEST_P(ClosedSphereTest, EveryTriangleFacesOutwards)
{
    bench_shell const s = sample_document::closed_sphere_grid(GetParam());
    int inwards = 0;
    for (Triangle const &t : triangles_of(s)) {
        auto const a = point(s, t[0]), b = point(s, t[1]), c = point(s, t[2]);
        double const u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double const w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double const normal[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        double const centre[3] = {a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]};
        inwards += normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2] > 0 ? 0 : 1;
    }
    EXPECT_EQ(inwards, 0);
}

/* The grid's points and cells, found by their coordinates (both are
 * numbered in shuffled orders), are all in the closed sphere. */
TEST_P(ClosedSphereTest, TheBenchmarksGridIsKeptWhole)
{
    int const n = GetParam();
    bench_shell const grid = make_sphere_grid(n);
    bench_shell const closed = sample_document::closed_sphere_grid(n);
    using Key = std::tuple<float, float, float>;
    auto key = [](bench_shell const &s, int32_t i) {
        auto const p = point(s, i);
        return Key{p[0], p[1], p[2]};
    };
    std::map<Key, int32_t> where;
    for (int32_t i = 0; i < closed.point_count; ++i)
        where[key(closed, i)] = i;
    EXPECT_EQ(closed.point_count, grid.point_count + 2) << "the grid's points and one at each pole";
    std::set<Triangle> cells;
    for (Triangle const &t : triangles_of(closed))
        cells.insert(t);
    int missing_points = 0, missing_cells = 0;
    for (Triangle const &t : triangles_of(grid)) {
        Triangle mapped{};
        bool found = true;
        for (int k = 0; k < 3; ++k) {
            auto const it = where.find(key(grid, t[k]));
            found = found && it != where.end();
            mapped[k] = found ? it->second : -1;
        }
        missing_points += found ? 0 : 1;
        missing_cells += found && cells.count(mapped) ? 0 : 1;
    }
    EXPECT_EQ(missing_points, 0);
    EXPECT_EQ(missing_cells, 0) << "each grid triangle, turned as in the grid";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClosedSphereTest, ::testing::Values(3, 4, 7, 101));

/* Below three points a side no closed surface can be made: the grid is
 * given as it is, and nothing fails. */
TEST(ClosedSphereSmall, TwoPointsASideGiveTheGridAsItIs)
{
    bench_shell const grid = make_sphere_grid(2);
    bench_shell const s = sample_document::closed_sphere_grid(2);
    EXPECT_EQ(s.points, grid.points);
    EXPECT_EQ(s.faces, grid.faces);
}

} // namespace
