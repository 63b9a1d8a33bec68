// Golden tests of the triangle-strip generator: a table of varied meshes
// (jittered grids with flipped diagonals and shuffled faces, holes, faces
// with hole loops, non-manifold and opposite edges, degenerate faces,
// quadrilaterals, pentagons, concave and many-sided faces, coloured faces,
// debug modes, a bare face list) whose complete output - every set's
// attributes, every strip's length, vertices and face numbers, the order of
// the sets, and the repaired face planes - is folded into one 64-bit
// fingerprint per mesh. The fingerprints were recorded from the generator
// before its working storage was reorganised for speed; the order of the
// strips is part of the drawing's result, so any change to them is a fault.
// Every mesh runs with the edges found through the hash and by sorting.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "database/geometry_words.h"
#include "geometry/tristrip_builder.h"
#include "strip_fixture.h"

namespace {

struct Mesh {
    std::vector<float> points;
    std::vector<int32_t> faces;
    int32_t face_count = 0;
    void face(std::initializer_list<int32_t> v)
    {
        faces.push_back(static_cast<int32_t>(v.size()));
        faces.insert(faces.end(), v);
        ++face_count;
    }
    void hole(std::initializer_list<int32_t> v)
    {
        faces.push_back(-static_cast<int32_t>(v.size()));
        faces.insert(faces.end(), v);
    }
};

/* An n x n grid of points on a gently curved sheet, jittered. */
std::vector<float> grid_points(int n, std::mt19937 &random)
{
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    std::vector<float> p;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            p.push_back(static_cast<float>(c) + jitter(random));
            p.push_back(static_cast<float>(r) + jitter(random));
            p.push_back(0.01f * static_cast<float>((r - n / 2) * (r - n / 2) + (c - n / 2) * (c - n / 2)));
        }
    return p;
}

/* Shuffles the faces of a triangle list (3, a, b, c per face). */
void shuffle_faces(Mesh &m, std::mt19937 &random)
{
    std::vector<std::array<int32_t, 4>> f;
    for (size_t k = 0; k < m.faces.size(); k += 4)
        f.push_back({m.faces[k], m.faces[k + 1], m.faces[k + 2], m.faces[k + 3]});
    std::shuffle(f.begin(), f.end(), random);
    m.faces.clear();
    for (auto &t : f)
        m.faces.insert(m.faces.end(), t.begin(), t.end());
}

/* A triangulated grid: flipped diagonals, some cells left out (holes in
 * the surface), optionally shuffled. */
Mesh triangle_grid(int n, uint32_t seed, int missing_in_8, bool shuffled)
{
    std::mt19937 random(seed);
    Mesh m;
    m.points = grid_points(n, random);
    std::uniform_int_distribution<int> die(0, 7);
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            int32_t a = r * n + c, b = a + 1, d = a + n, e = d + 1;
            if (die(random) < missing_in_8)
                continue;
            if (die(random) < 2) {
                m.face({a, b, e});
                m.face({a, e, d});
            } else {
                m.face({a, b, d});
                m.face({b, e, d});
            }
        }
    if (shuffled)
        shuffle_faces(m, random);
    return m;
}

/* Quadrilaterals (some made concave by a pulled corner), pentagons made by
 * merging two cells with a middle point, and triangles, mixed. */
Mesh polygon_grid(int n, uint32_t seed)
{
    std::mt19937 random(seed);
    Mesh m;
    m.points = grid_points(n, random);
    std::uniform_int_distribution<int> die(0, 7);
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            int32_t a = r * n + c, b = a + 1, d = a + n, e = d + 1;
            int roll = die(random);
            if (roll < 4) {
                m.face({a, b, e, d});
            } else if (roll < 5) {
                // A pentagon: a middle point of the cell added to the list.
                int32_t mid = static_cast<int32_t>(m.points.size() / 3);
                m.points.push_back(static_cast<float>(c) + 0.5f);
                m.points.push_back(static_cast<float>(r) - 0.1f);
                m.points.push_back(0.0f);
                m.face({a, mid, b, e, d});
            } else if (roll < 6) {
                // A concave quadrilateral: corner e pulled inside.
                int32_t in = static_cast<int32_t>(m.points.size() / 3);
                m.points.push_back(static_cast<float>(c) + 0.3f);
                m.points.push_back(static_cast<float>(r) + 0.3f);
                m.points.push_back(0.0f);
                m.face({a, b, in, d});
                m.face({b, e, d, in});
            } else {
                m.face({a, b, e});
                m.face({a, e, d});
            }
        }
    return m;
}

/* Faces with hole loops, hexagons, a many-sided convex face (fan weights
 * of 30 and more put the edges through the quick sort), and degenerate
 * faces. */
Mesh odd_faces()
{
    Mesh m;
    auto point = [&](float x, float y, float z) {
        m.points.insert(m.points.end(), {x, y, z});
        return static_cast<int32_t>(m.points.size() / 3 - 1);
    };
    // A square with a square hole, twice side by side sharing an edge.
    int32_t o[6], i[8];
    for (int k = 0; k < 3; ++k) {
        o[2 * k] = point(4.0f * k, 0, 0);
        o[2 * k + 1] = point(4.0f * k, 4, 0);
    }
    for (int k = 0; k < 2; ++k) {
        float x = 4.0f * k + 1;
        i[4 * k] = point(x, 1, 0);
        i[4 * k + 1] = point(x + 2, 1, 0);
        i[4 * k + 2] = point(x + 2, 3, 0);
        i[4 * k + 3] = point(x, 3, 0);
    }
    m.face({o[0], o[2], o[3], o[1]});
    m.hole({i[3], i[2], i[1], i[0]});
    m.face({o[2], o[4], o[5], o[3]});
    m.hole({i[7], i[6], i[5], i[4]});
    // A hexagon and a 40-gon around a centre, and an L-shaped face.
    int32_t hex[6], ring[40];
    for (int k = 0; k < 6; ++k)
        hex[k] = point(20 + std::cos(k * 1.0471976f), std::sin(k * 1.0471976f), 0);
    m.face({hex[0], hex[1], hex[2], hex[3], hex[4], hex[5]});
    for (int k = 0; k < 40; ++k)
        ring[k] = point(30 + 3 * std::cos(k * 0.15707963f), 3 * std::sin(k * 0.15707963f), 0);
    m.faces.push_back(40);
    m.faces.insert(m.faces.end(), ring, ring + 40);
    ++m.face_count;
    // Triangles fanned off the 40-gon's rim share its edges.
    int32_t apex = point(30, 0, 2);
    for (int k = 0; k < 40; k += 3)
        m.face({ring[(k + 1) % 40], ring[k], apex});
    int32_t l0 = point(40, 0, 0), l1 = point(42, 0, 0), l2 = point(42, 1, 0), l3 = point(41, 1, 0),
            l4 = point(41, 2, 0), l5 = point(40, 2, 0);
    m.face({l0, l1, l2, l3, l4, l5});
    // Degenerate faces: a repeated vertex, a collinear triangle (zero
    // normal) beside real ones, a quadrilateral with a repeated corner.
    int32_t c0 = point(50, 0, 0), c1 = point(51, 0, 0), c2 = point(52, 0, 0), c3 = point(51, 1, 0),
            c4 = point(51, -1, 0.5f);
    m.face({c0, c0, c1});
    m.face({c0, c1, c2});
    m.face({c0, c3, c2});
    m.face({c2, c4, c0});
    m.face({c0, c1, c3, c1});
    return m;
}

/* Non-manifold edges: fins of three and four triangles on one edge, a
 * pair of triangles turned opposite ways, a duplicated triangle, and a
 * bow-tie sharing one vertex. */
Mesh non_manifold()
{
    Mesh m;
    m.points = {0, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 2, 0, 0, 2, 1, 0, 3, 0, 0, 3, 1, 1};
    m.face({0, 1, 2});
    m.face({1, 0, 3});
    m.face({0, 1, 4});
    m.face({1, 0, 5});
    m.face({2, 6, 7});
    m.face({2, 7, 6});
    m.face({6, 8, 7});
    m.face({6, 8, 7});
    m.face({8, 9, 7});
    m.face({2, 1, 7});
    m.face({0, 4, 3});
    return m;
}

struct Case {
    const char *name;
    Mesh mesh;
    uint32_t debug;
    bool colours;       // per-face colours from a few values
    bool consistent;    // consistent normals, normals folded in
    bool bare;          // a face list without a shell
    uint64_t expected;
};

/* The golden meshes under each way of finding the edges; the thread's
 * choice is put back after each test. */
class TristripGoldenTest : public StripTest, public testing::WithParamInterface<tristrip_edge_finding> {
protected:
    void SetUp() override
    {
        StripTest::SetUp();
        set_tristrip_edge_finding(GetParam());
    }
    void TearDown() override
    {
        set_tristrip_edge_finding(tristrip_edge_finding::automatic);
        StripTest::TearDown();
    }

    uint64_t fingerprint(const Case &c)
    {
        _TOLVAR->debug = c.debug;
        _TOLVAR->pivot_counter = INITIAL_PIVOT_COUNTER;
        if (c.consistent)
            _TOLVAR->system_flags |= SYSTEM_CONSISTENT_NORMALS;
        const Mesh &m = c.mesh;
        Fingerprint f;
        int32_t point_count = static_cast<int32_t>(m.points.size() / 3);
        if (c.bare) {
            tt_tristrip *out = nullptr;
            build_tristrips(nullptr, point_count, m.points.data(), static_cast<int32_t>(m.faces.size()),
                            m.faces.data(), 0xFFFF, false, &out);
            f.chain(out);
            release_tristrip_sets(out);
            return f.h;
        }
        tt_shell *s = shell(m.points, m.faces);
        if (!s)
            return 0;
        if (c.colours) {
            std::vector<std::array<float, 3>> colours;
            for (int32_t k = 0; k < s->face_count; ++k)
                colours.push_back({(k % 7) < 5 ? 1.0f : 0.0f, (k % 11) < 9 ? 0.5f : 0.25f, 0.0f});
            color_faces(s, colours);
        }
        shell_build_tristrips(s, 0xFF, c.consistent);
        f.chain(s->strip_chain);
        if (s->face.normals)
            for (int32_t k = 0; k < 4 * s->face_count; ++k)
                f.mix_float(s->face.normals[k]);
        if (c.consistent && s->vertex.normals)
            for (int32_t k = 0; k < 3 * point_count; ++k)
                f.mix_float(s->vertex.normals[k]);
        return f.h;
    }
};

INSTANTIATE_TEST_SUITE_P(EdgeFinding, TristripGoldenTest,
                         testing::Values(tristrip_edge_finding::hashed, tristrip_edge_finding::sorted),
                         [](const testing::TestParamInfo<tristrip_edge_finding> &info) {
                             return info.param == tristrip_edge_finding::sorted ? "Sorted" : "Hashed";
                         });

TEST_P(TristripGoldenTest, EveryMeshGivesItsRecordedStrips)
{
    Case cases[] = {
        {"grid", triangle_grid(24, 1, 0, false), 0, false, false, false, 0xac6ee941613a2e9dull},
        {"shuffled grid", triangle_grid(40, 2, 0, true), 0, false, false, false, 0x335f762d428c0159ull},
        {"grid with holes", triangle_grid(40, 3, 2, true), 0, false, false, false, 0xef94d17d968a83a7ull},
        {"coloured grid", triangle_grid(30, 4, 1, true), 0, true, false, false, 0x9ff31b55b6053f39ull},
        {"bare grid", triangle_grid(30, 5, 1, true), 0, false, false, true, 0x84c653410d26b0daull},
        {"consistent normals", triangle_grid(20, 6, 1, true), 0, false, true, false, 0x40b1291bb653b031ull},
        {"polygons", polygon_grid(30, 7), 0, false, false, false, 0x9cf5b6846d38359cull},
        {"coloured polygons", polygon_grid(30, 8), 0, true, false, false, 0x1dc2b610389598a8ull},
        {"polygons, quads triangulated", polygon_grid(20, 9), DEBUG_QUADS_TRIANGULATED, false, false, false, 0x18e50ef69ae6fe77ull},
        {"polygons, convex faces fanned", polygon_grid(20, 10), DEBUG_CONVEX_FACES_FANNED, false, false, false,
         0x8bd5bb4c605d6f48ull},
        {"odd faces", odd_faces(), 0, false, false, false, 0xf1b3baba17c3b01dull},
        {"odd faces, hexagons split", odd_faces(), DEBUG_HEXAGONS_SPLIT, false, false, false, 0x2a9955e75b72e933ull},
        {"non-manifold", non_manifold(), 0, false, false, false, 0x96cdec164f9db117ull},
        {"coloured non-manifold", non_manifold(), 0, true, false, false, 0xfa8ebea6d9126c5dull},
    };
    for (const Case &c : cases) {
        uint64_t h = fingerprint(c);
        EXPECT_EQ(h, c.expected) << c.name << ": 0x" << std::hex << h;
        _TOLVAR->debug = 0;
        _TOLVAR->system_flags &= ~SYSTEM_CONSISTENT_NORMALS;
    }
}

} // namespace
