// Tests of the face triangulator: shortcuts, the sweep on faces with holes
// and concave outlines, crossings, a property test on random simple
// polygons, and the fan-or-sweep test of faces.
#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "geometry/face_triangulator.h"
#include "geometry_fixture.h"

namespace {

using Tri = std::tuple<int, int, int>;

struct Collected {
    std::vector<Tri> triangles;
    std::vector<int32_t> flags;
};

void collect(void *data, int32_t flag, int32_t a, int32_t b, int32_t c)
{
    auto *out = static_cast<Collected *>(data);
    out->triangles.emplace_back(a, b, c);
    out->flags.push_back(flag);
}

Collected run(const std::vector<int32_t> &face, const std::vector<float> &points, int32_t *result = nullptr)
{
    Collected out;
    int32_t r = triangulate_face_by_index(face.data(), points.data(), nullptr, face.data() + face.size(), collect, &out);
    if (result)
        *result = r;
    return out;
}

/* Signed area in the plane of two axes. */
double area2(const std::vector<float> &p, int a, int b, int c, int u = 0, int v = 1)
{
    auto at = [&](int i, int k) { return static_cast<double>(p[3 * static_cast<size_t>(i) + static_cast<size_t>(k)]); };
    return ((at(b, u) - at(a, u)) * (at(c, v) - at(a, v)) - (at(c, u) - at(a, u)) * (at(b, v) - at(a, v))) / 2;
}

class FaceTriangulatorTest : public GeometryTest {};

TEST_F(FaceTriangulatorTest, Shortcuts)
{
    std::vector<float> points(3 * 10, 0.0f);
    for (int i = 0; i < 10; ++i) {
        double a = 2 * M_PI * i / 10;
        points[3 * static_cast<size_t>(i)] = static_cast<float>(std::cos(a));
        points[3 * static_cast<size_t>(i) + 1] = static_cast<float>(std::sin(a));
    }
    struct Case {
        const char *name;
        std::vector<int32_t> face;
        int32_t result;
        std::vector<Tri> triangles;
        int32_t flag;
    };
    const Case cases[] = {
        {"two vertices", {2, 0, 1}, 0, {}, 0},
        {"lone triangle", {3, 5, 7, 9}, -1, {{5, 7, 9}}, 0},
        {"convex hexagon", {6, 0, 1, 2, 3, 4, 5}, -1, {{0, 1, 5}, {1, 2, 5}, {5, 2, 4}, {2, 3, 4}}, -1},
        {"convex pentagon", {5, 0, 2, 4, 6, 8}, -1, {{0, 2, 8}, {2, 4, 8}, {8, 4, 6}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t result = 99;
        Collected out = run(c.face, points, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out.triangles, c.triangles);
        for (int32_t f : out.flags)
            EXPECT_EQ(f, c.flag);
    }
}

TEST_F(FaceTriangulatorTest, FaceIsConcave)
{
    const std::vector<float> p = {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0, 2, 2, 0};
    struct Case {
        const char *name;
        std::vector<int32_t> face;
        int32_t concave;
    };
    const Case cases[] = {
        {"triangle", {3, 0, 1, 2}, 0},
        {"square", {4, 0, 1, 6, 5}, 0},
        {"L-shaped hexagon", {6, 0, 1, 2, 3, 4, 5}, 1},
        {"square followed by a hole", {4, 0, 1, 6, 5, -3, 2, 3, 4}, 1},
        {"square with a repeated point", {5, 0, 1, 1, 6, 5}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(face_is_concave(p.data(), c.face.data(), c.face.data() + c.face.size()), c.concave);
    }
}

// Checks the triangles cover the face: each keeps the face's winding, the
// areas sum to the face's area and nothing lies in a hole.
void expect_covers(const Collected &out, const std::vector<float> &p, const std::vector<std::vector<int32_t>> &loops,
                   int u = 0, int v = 1)
{
    double face = 0;
    for (size_t k = 0; k < loops.size(); ++k) {
        double a = 0;
        const auto &loop = loops[k];
        for (size_t j = 0; j < loop.size(); ++j)
            a += area2(p, loop[0], loop[j], loop[(j + 1) % loop.size()], u, v);
        face += a;
    }
    double sum = 0;
    for (const Tri &t : out.triangles) {
        double a = area2(p, std::get<0>(t), std::get<1>(t), std::get<2>(t), u, v);
        EXPECT_GE(a * (face > 0 ? 1 : -1), -1e-9) << std::get<0>(t) << " " << std::get<1>(t) << " " << std::get<2>(t);
        sum += a;
    }
    EXPECT_NEAR(sum, face, 1e-4 * std::fabs(face));
}

TEST_F(FaceTriangulatorTest, FacesWithHolesAndConcaveOutlines)
{
    struct Case {
        const char *name;
        std::vector<float> points;
        std::vector<std::vector<int32_t>> loops;  // outline, then holes
        size_t triangles;
    };
    const std::vector<float> square_with_hole = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0,
                                                 1, 1, 0, 1, 3, 0, 3, 3, 0, 3, 1, 0};
    const Case cases[] = {
        {"square with a square hole", square_with_hole, {{0, 1, 2, 3}, {4, 5, 6, 7}}, 8},
        {"L-shaped hexagon", {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0}, {{0, 1, 2, 3, 4, 5}}, 4},
        // The valley of an M splits the region, the peak of a W merges two.
        {"M", {0, 0, 0, 3, 0.1f, 0, 3.1f, 2, 0, 1.5f, 1, 0, 0.1f, 2.1f, 0}, {{0, 1, 2, 3, 4}}, 3},
        {"W", {0, 0.1f, 0, 1.5f, 1, 0, 3, 0, 0, 3.1f, 2, 0, 0.1f, 2.1f, 0}, {{0, 1, 2, 3, 4}}, 3},
        {"clockwise L", {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0}, {{5, 4, 3, 2, 1, 0}}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> face;
        for (size_t k = 0; k < c.loops.size(); ++k) {
            int32_t n = static_cast<int32_t>(c.loops[k].size());
            face.push_back(k == 0 ? n : -n);
            face.insert(face.end(), c.loops[k].begin(), c.loops[k].end());
        }
        int32_t result = 0;
        Collected out = run(face, c.points, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(out.triangles.size(), c.triangles);
        expect_covers(out, c.points, c.loops);
        // None inside the hole: no triangle uses only hole vertices.
        if (c.loops.size() > 1) {
            for (const Tri &t : out.triangles)
                EXPECT_FALSE(std::get<0>(t) >= 4 && std::get<1>(t) >= 4 && std::get<2>(t) >= 4);
        }
    }
}

TEST_F(FaceTriangulatorTest, FaceInTheYZPlaneDropsX)
{
    // An L in the plane x = 5: kept x would make every triangle flat.
    const std::vector<float> p = {5, 0, 0, 5, 2, 0, 5, 2, 1, 5, 1, 1, 5, 1, 2, 5, 0, 2};
    int32_t result = 0;
    Collected out = run({6, 0, 1, 2, 3, 4, 5}, p, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out.triangles.size(), 4u);
    expect_covers(out, p, {{0, 1, 2, 3, 4, 5}}, 1, 2);
}

TEST_F(FaceTriangulatorTest, BowTieGetsACrossingVertex)
{
    // (0,0) (2,2) (2,0) (0,2): the edges 0-1 and 2-3 cross at (1, 1).
    const std::vector<float> p = {0, 0, 0, 2, 2.2f, 0, 2, 0, 0, 0, 2, 0};
    const std::vector<int32_t> face = {4, 0, 1, 2, 3};
    bool made = false;
    struct Seen {
        bool *made;
    } seen{&made};
    triangulate_face(face.data(), p.data(), nullptr, face.data() + 5,
                     [](void *data, int32_t, const tt_sweep_vertex *a, const tt_sweep_vertex *b,
                        const tt_sweep_vertex *c, int32_t, int32_t, int32_t, const tt_sweep_origin *,
                        const tt_sweep_origin *, const tt_sweep_origin *) {
                         for (const tt_sweep_vertex *v : {a, b, c})
                             if (v->index < 0)
                                 *static_cast<Seen *>(data)->made = true;
                     },
                     &seen);
    EXPECT_TRUE(made);
    Collected out = run(face, p);
    ASSERT_FALSE(out.triangles.empty());
    for (const Tri &t : out.triangles)
        for (int i : {std::get<0>(t), std::get<1>(t), std::get<2>(t)}) {
            EXPECT_GE(i, 0);
            EXPECT_LT(i, 4);
        }
}

TEST_F(FaceTriangulatorTest, NearestVertexOfAMadeVertex)
{
    tt_sweep_vertex a{0, 0, 0, 4, 0, 0, nullptr, nullptr}, b{10, 0, 0, 5, 0, 0, nullptr, nullptr};
    tt_sweep_vertex c{3, 1, 0, 6, 0, 0, nullptr, nullptr}, d{3, -1, 0, 7, 0, 0, nullptr, nullptr};
    tt_sweep_origin origin{{{&a, &b, 4, 5, 0.3f}, {&c, &d, 6, 7, 0.5f}}};
    tt_sweep_vertex x{3, 0, 0, -1, 0, 0, &origin, nullptr};
    EXPECT_EQ(triangulate_nearest_vertex(&x), 6);  // c and d tie at 1: c comes first
    x.x = 1;
    EXPECT_EQ(triangulate_nearest_vertex(&x), 4);
    origin.half[0].q_index = -2;  // a negative second end is passed over
    x.x = 9.5f;
    EXPECT_EQ(triangulate_nearest_vertex(&x), 6);
    EXPECT_EQ(triangulate_nearest_vertex(&a), 4);
}

/* A random star-shaped outline around the origin (counter-clockwise) with
 * `holes` small clockwise polygons near the centre. With holes the outline
 * has 8 or more points at radius 6 to 8, so every edge keeps more than 4.5
 * from the centre while the holes stay within 3.2 of it. */
void random_face(std::mt19937 &rng, int n, int holes, std::vector<float> &p, std::vector<std::vector<int32_t>> &loops)
{
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    p.clear();
    loops.clear();
    std::vector<int32_t> outline;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * (i + 0.8 * jitter(rng)) / n;
        // With holes the outline keeps out of the ring the holes lie on.
        double r = holes ? 6 + 2 * jitter(rng) : 1 + 7 * jitter(rng);
        outline.push_back(static_cast<int32_t>(p.size() / 3));
        p.insert(p.end(), {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0.0f});
    }
    loops.push_back(outline);
    for (int h = 0; h < holes; ++h) {
        // Holes on a ring of radius 2.5, each within a disc of 0.8.
        double ca = 2 * M_PI * (h + 0.3 * jitter(rng)) / std::max(holes, 1);
        double cx = (holes == 1 ? 0 : 2.5) * std::cos(ca), cy = (holes == 1 ? 0 : 2.5) * std::sin(ca);
        int m = 3 + static_cast<int>(jitter(rng) * 5);
        std::vector<int32_t> hole;
        for (int i = m - 1; i >= 0; --i) {
            double a = 2 * M_PI * (i + 0.5 * jitter(rng)) / m;
            double r = 0.3 + 0.4 * jitter(rng);
            hole.push_back(static_cast<int32_t>(p.size() / 3));
            p.insert(p.end(), {static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)), 0.0f});
        }
        loops.push_back(hole);
    }
}

TEST_F(FaceTriangulatorTest, RandomSimplePolygonsProperty)
{
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 2000; ++trial) {
        int holes = trial % 4 == 0 ? 0 : trial % 3;
        int n = (holes ? 8 : 4) + trial % 40;
        std::vector<float> p;
        std::vector<std::vector<int32_t>> loops;
        random_face(rng, n, holes, p, loops);
        std::vector<int32_t> face;
        int total = 0;
        for (size_t k = 0; k < loops.size(); ++k) {
            face.push_back(k == 0 ? static_cast<int32_t>(loops[k].size()) : -static_cast<int32_t>(loops[k].size()));
            face.insert(face.end(), loops[k].begin(), loops[k].end());
            total += static_cast<int>(loops[k].size());
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        int32_t result = 0;
        Collected out = run(face, p, &result);
        EXPECT_NE(result, 0);
        if (result == 1) {
            EXPECT_EQ(out.triangles.size(), static_cast<size_t>(total + 2 * holes - 2));
        }
        expect_covers(out, p, loops);
        if (HasFailure())
            break;
    }
}

// After a cut takes over the chain of an ended boundary, the cut goes on
// over that chain against the same vertex; stopping there left vertices a
// later fan from this chain cannot see, and wrongly wound triangles.
TEST_F(FaceTriangulatorTest, ChainCutContinuesOverATakenOverChain)
{
    const std::vector<float> p = {0.209644958f, 0.509120286f, 0, 0.731725216f, 0.656705499f, 0,
                                  0.0154913766f, 0.211582318f, 0, 0.388382137f, 0.863975942f, 0,
                                  0.815239251f, 0.944981337f, 0, 0.268934339f, 0.741039455f, 0,
                                  0.813233793f, 0.279555231f, 0, 0.650379062f, 0.34069252f, 0,
                                  0.987887144f, 0.310279816f, 0};
    const std::vector<int32_t> outline = {5, 2, 7, 6, 0, 8, 4, 3, 1};
    std::vector<int32_t> face = {9};
    face.insert(face.end(), outline.begin(), outline.end());
    int32_t result = 0;
    Collected out = run(face, p, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out.triangles.size(), 7u);
    expect_covers(out, p, {outline});
}

/* Untangles a random point order into a simple polygon by reversing the
 * stretch between two crossing edges until none cross; false when it does
 * not settle. */
bool untangle(const std::vector<float> &p, std::vector<int32_t> &order)
{
    auto side = [&](int32_t a, int32_t b, int32_t c) {
        double v = area2(p, a, b, c);
        return (v > 0) - (v < 0);
    };
    size_t n = order.size();
    for (int guard = 0; guard < 1000; ++guard) {
        bool changed = false;
        for (size_t i = 0; i < n && !changed; ++i)
            for (size_t j = i + 2; j < n && !changed; ++j) {
                if (i == 0 && j == n - 1)
                    continue;
                int32_t a = order[i], b = order[(i + 1) % n], c = order[j], d = order[(j + 1) % n];
                if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) {
                    std::reverse(order.begin() + static_cast<long>(i) + 1, order.begin() + static_cast<long>(j) + 1);
                    changed = true;
                }
            }
        if (!changed)
            return true;
    }
    return false;
}

TEST_F(FaceTriangulatorTest, RandomUntangledPolygonsProperty)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 5000; ++trial) {
        int n = 5 + trial % 9;
        std::vector<float> p;
        std::vector<int32_t> order;
        for (int i = 0; i < n; ++i) {
            p.insert(p.end(), {unit(rng), unit(rng), 0.0f});
            order.push_back(i);
        }
        std::shuffle(order.begin(), order.end(), rng);
        if (!untangle(p, order))
            continue;
        std::vector<int32_t> face = {n};
        face.insert(face.end(), order.begin(), order.end());
        SCOPED_TRACE("trial " + std::to_string(trial));
        int32_t result = 0;
        Collected out = run(face, p, &result);
        EXPECT_NE(result, 0);  // -1 for convex outlines
        EXPECT_EQ(out.triangles.size(), static_cast<size_t>(n - 2));
        expect_covers(out, p, {order});
        if (HasFailure())
            break;
    }
}

} // namespace

// Combs of thousands of teeth whose valleys and tips come in random order
// across the width, tips closing regions while valleys further along still
// split others: the sweep keeps thousands of boundaries at once and places
// each valley among them, so a valley placed in the wrong region shows as
// a missing, overlapping or wrongly wound triangle. The largest comb has
// events enough for the sweep to look up its valleys' regions ahead of
// time while the regions still change.
TEST_F(FaceTriangulatorTest, CombsWithValleysAndTipsInRandomOrder)
{
    struct Case {
        uint32_t seed;
        int32_t teeth;
    };
    for (const Case c : {Case{5, 40}, Case{6, 3001}, Case{7, 9000}, Case{8, 140001}}) {
        SCOPED_TRACE("teeth " + std::to_string(c.teeth));
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<float> valley(1.0f, 3.0f), rise(0.1f, 1.0f);
        std::vector<float> heights(static_cast<size_t>(c.teeth));
        for (int32_t i = 0; i < c.teeth; i += 2)
            heights[static_cast<size_t>(i)] = valley(rng);
        for (int32_t i = 1; i < c.teeth; i += 2) {
            float below = heights[static_cast<size_t>(i - 1)];
            if (i + 1 < c.teeth)
                below = std::max(below, heights[static_cast<size_t>(i + 1)]);
            heights[static_cast<size_t>(i)] = below + rise(rng);
        }
        // The base, then the teeth from right to left.
        std::vector<float> p = {-1.0f, 0.0f, 0.0f, static_cast<float>(c.teeth), 0.05f, 0.0f};
        for (int32_t i = c.teeth - 1; i >= 0; --i)
            p.insert(p.end(), {static_cast<float>(i), heights[static_cast<size_t>(i)], 0.0f});
        const int32_t n = c.teeth + 2;
        std::vector<int32_t> outline(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k)
            outline[static_cast<size_t>(k)] = k;
        std::vector<int32_t> face = {n};
        face.insert(face.end(), outline.begin(), outline.end());
        int32_t result = 0;
        Collected out = run(face, p, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(out.triangles.size(), static_cast<size_t>(n - 2));
        expect_covers(out, p, {outline});
    }
}

TEST(FaceTriangulation, FanOrSweep)
{
    // 0..3 a unit square; 4..9 an L; 10..13 a small square inside.
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                            0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0,
                            0.25f, 0.25f, 0, 0.75f, 0.25f, 0, 0.75f, 0.75f, 0, 0.25f, 0.75f, 0};
    struct Case {
        std::vector<int32_t> list;
        int32_t expected;
    };
    const Case cases[] = {
        {{3, 0, 1, 2}, 0},                              // a triangle
        {{4, 0, 1, 2, 3}, 0},                           // a square
        {{5, 0, 1, 1, 2, 3}, 0},                        // a square with a repeated point
        {{6, 4, 5, 6, 7, 8, 9}, 1},                     // an L-shaped hexagon
        {{4, 0, 1, 2, 3, -4, 13, 12, 11, 10}, 1},       // a square with a hole
    };
    for (const Case &c : cases)
        EXPECT_EQ(face_needs_general_triangulation(points, c.list.data(), c.list.data() + c.list.size()), c.expected)
            << "face of " << c.list[0];
}
