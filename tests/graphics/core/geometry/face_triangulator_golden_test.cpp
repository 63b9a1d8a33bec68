// Golden tests of the face triangulator: a table of faces (combs and
// zig-zags up to tens of thousands of points, faces with holes, collinear
// and repeated points, rows of equal heights, tilted planes, bow-ties,
// stars and random tangles full of crossings, random simple polygons)
// whose complete output - the answer, every triangle's flag and indices,
// the coordinates of every made vertex and the nearest original vertex the
// index form reports for it - is folded into a count and a 64-bit
// fingerprint per face (from one state of the world's random seed, which
// orders runs at equal heights). The figures were recorded from the triangulator
// before its working storage was reorganised for speed: the same face must
// give the same triangles, in the same order, whatever the storage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/face_triangulator.h"
#include "geometry_fixture.h"

namespace {

struct Face {
    std::vector<float> points;
    std::vector<int32_t> list;  // count, indices; holes with negative counts
};

struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    int64_t triangles = 0;
    void mix(uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            h = (h ^ ((v >> (8 * k)) & 0xFF)) * 1099511628211ull;
    }
    void mix_int(int32_t v) { mix(static_cast<uint32_t>(v)); }
    void mix_float(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        mix(bits);
    }
};

void fold(void *data, int32_t flag, const tt_sweep_vertex *a, const tt_sweep_vertex *b, const tt_sweep_vertex *c,
          int32_t ia, int32_t ib, int32_t ic, const tt_sweep_origin *, const tt_sweep_origin *,
          const tt_sweep_origin *)
{
    auto *f = static_cast<Fingerprint *>(data);
    ++f->triangles;
    f->mix_int(flag);
    const tt_sweep_vertex *v[3] = {a, b, c};
    const int32_t index[3] = {ia, ib, ic};
    for (int k = 0; k < 3; ++k) {
        f->mix_int(index[k]);
        if (index[k] < 0) {
            f->mix_float(v[k]->x);
            f->mix_float(v[k]->y);
            f->mix_float(v[k]->z);
            f->mix_int(triangulate_nearest_vertex(v[k]));
        }
    }
}

/* The face's fingerprint from a fixed state of the world's random seed,
 * which picks the sort's pivots and so the order of runs at equal heights. */
Fingerprint fingerprint(const Face &face)
{
    _TOLVAR->pivot_counter = 1;
    Fingerprint f;
    int32_t result = triangulate_face(face.list.data(), face.points.data(), nullptr,
                                      face.list.data() + face.list.size(), fold, &f);
    f.mix_int(result);
    return f;
}

Face single_loop(std::vector<float> points)
{
    Face f;
    const int32_t n = static_cast<int32_t>(points.size() / 3);
    f.points = std::move(points);
    f.list.push_back(n);
    for (int32_t i = 0; i < n; ++i)
        f.list.push_back(i);
    return f;
}

/* The benchmark's polygons: a zig-zag up one side, and a comb of jittered
 * teeth on a straight base. */
Face zigzag(int32_t n)
{
    std::vector<float> p;
    const int32_t teeth = n - 2;
    for (int32_t i = 0; i < teeth; ++i)
        p.insert(p.end(), {i % 2 ? 1.5f : 1.0f, static_cast<float>(i), 0.0f});
    p.insert(p.end(), {0.0f, static_cast<float>(teeth) - 0.5f, 0.0f, 0.0f, 0.5f, 0.0f});
    return single_loop(p);
}

Face comb(int32_t n, float jitter_size)
{
    std::vector<float> p;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(0.0f, jitter_size);
    const int32_t teeth = n - 2;
    p.insert(p.end(), {0.0f, 0.0f, 0.0f, static_cast<float>(teeth), 0.05f, 0.0f});
    for (int32_t i = teeth - 1; i >= 0; --i)
        p.insert(p.end(), {static_cast<float>(i), (i % 2 ? 2.0f : 1.0f) + jitter(rng), 0.0f});
    return single_loop(p);
}

/* Teeth hanging down from a straight top as well as standing up from the
 * bottom: valleys that split and peaks that merge in one sweep. */
Face double_comb(int32_t teeth, uint32_t seed)
{
    std::vector<float> p;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(0.0f, 0.3f);
    for (int32_t i = 0; i < teeth; ++i)
        p.insert(p.end(), {static_cast<float>(i), (i % 2 ? 2.0f : 0.5f) + jitter(rng), 0.0f});
    p.insert(p.end(), {static_cast<float>(teeth), 0.0f, 0.0f, static_cast<float>(teeth), 10.0f, 0.0f});
    for (int32_t i = teeth - 1; i >= 0; --i)
        p.insert(p.end(), {static_cast<float>(i), (i % 2 ? 8.0f : 9.5f) - jitter(rng), 0.0f});
    p.insert(p.end(), {-1.0f, 10.0f, 0.0f, -1.0f, 0.0f, 0.0f});
    return single_loop(p);
}

/* A square of side 4n with an n by n grid of square holes. */
Face square_with_holes(int32_t n)
{
    Face f;
    const float side = 4.0f * static_cast<float>(n);
    f.points = {0, 0, 0, side, 0, 0, side, side, 0, 0, side, 0};
    f.list = {4, 0, 1, 2, 3};
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const float x = 4.0f * static_cast<float>(i) + 1.0f, y = 4.0f * static_cast<float>(j) + 1.0f;
            // Holes run clockwise; every other one is a diamond.
            const int32_t at = static_cast<int32_t>(f.points.size() / 3);
            if ((i + j) % 2)
                f.points.insert(f.points.end(), {x, y, 0, x, y + 2, 0, x + 2, y + 2, 0, x + 2, y, 0});
            else
                f.points.insert(f.points.end(), {x + 1, y, 0, x, y + 1, 0, x + 1, y + 2, 0, x + 2, y + 1, 0});
            f.list.insert(f.list.end(), {-4, at, at + 1, at + 2, at + 3});
        }
    return f;
}

/* A star-shaped outline of n jittered points with `holes` small clockwise
 * polygons on a ring inside it. */
Face star(uint32_t seed, int32_t n, int32_t holes)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Face f;
    f.list.push_back(n);
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * (i + 0.8 * unit(rng)) / n;
        const double r = holes ? 6 + 2 * unit(rng) : 1 + 7 * unit(rng);
        f.list.push_back(static_cast<int32_t>(f.points.size() / 3));
        f.points.insert(f.points.end(), {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0.0f});
    }
    for (int32_t h = 0; h < holes; ++h) {
        const double ca = 2 * M_PI * (h + 0.3 * unit(rng)) / holes;
        const double cx = 2.5 * std::cos(ca), cy = 2.5 * std::sin(ca);
        const int32_t m = 3 + static_cast<int32_t>(unit(rng) * 5);
        f.list.push_back(-m);
        for (int32_t i = m - 1; i >= 0; --i) {
            const double a = 2 * M_PI * (i + 0.5 * unit(rng)) / m;
            const double r = 0.3 + 0.4 * unit(rng);
            f.list.push_back(static_cast<int32_t>(f.points.size() / 3));
            f.points.insert(f.points.end(),
                            {static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)), 0.0f});
        }
    }
    return f;
}

/* n random points joined in random order: edges cross everywhere, so the
 * sweep makes many vertices. With `grid`, the points lie on a small
 * integer grid, so heights and points repeat. */
Face tangle(uint32_t seed, int32_t n, bool grid)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> p;
    for (int32_t i = 0; i < n; ++i) {
        float x = unit(rng), y = unit(rng);
        if (grid) {
            x = std::floor(x * 6.0f);
            y = std::floor(y * 6.0f);
        }
        p.insert(p.end(), {x, y, 0.0f});
    }
    return single_loop(p);
}

/* A staircase: every step a horizontal run at its own height, so the sweep
 * meets runs of several vertices at one height. */
Face staircase(int32_t steps)
{
    std::vector<float> p = {0, 0, 0};
    for (int32_t i = 0; i < steps; ++i) {
        const float x = static_cast<float>(i + 1), y = static_cast<float>(i);
        p.insert(p.end(), {x, y, 0, x, y + 1, 0});
    }
    p.insert(p.end(), {0, static_cast<float>(steps), 0});
    return single_loop(p);
}

/* An L with extra points along its edges, collinear with their neighbours. */
Face collinear_l()
{
    return single_loop({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0,
                        1, 3, 0, 0, 3, 0, 0, 2, 0, 0, 1, 0});
}

/* The L of collinear_l in the tilted plane x + y + z = 1. */
Face tilted_l()
{
    Face f = collinear_l();
    for (size_t k = 0; k < f.points.size(); k += 3) {
        const float u = f.points[k], v = f.points[k + 1];
        f.points[k] = u;
        f.points[k + 1] = 0.5f * v;
        f.points[k + 2] = 1.0f - u - 0.5f * v;
    }
    return f;
}

/* A five-pointed star drawn in one stroke: every edge crosses two others. */
Face pentagram()
{
    std::vector<float> p;
    for (int32_t i = 0; i < 5; ++i) {
        const double a = 2 * M_PI * (2 * i) / 5 + 0.1;
        p.insert(p.end(), {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
    }
    return single_loop(p);
}

/* A convex n-gon (with `repeats` of its points doubled), for the zig-zag
 * shortcut. */
Face convex(int32_t n, int32_t repeats)
{
    std::vector<float> p;
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const int32_t copies = i < repeats ? 2 : 1;
        for (int32_t c = 0; c < copies; ++c)
            p.insert(p.end(), {static_cast<float>(3 * std::cos(a)), static_cast<float>(2 * std::sin(a)), 0.5f});
    }
    return single_loop(p);
}

struct Case {
    const char *name;
    Face face;
    int64_t triangles;
    uint64_t expected;
};

class FaceTriangulatorGoldenTest : public GeometryTest {};

TEST_F(FaceTriangulatorGoldenTest, EveryFaceGivesItsRecordedTriangles)
{
    Face repeated = single_loop({0, 0, 0, 2, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0, 0, 2, 0});
    Face line = single_loop({0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0, 1.5f, 1.5f, 0});
    Face touching_hole = single_loop({0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 2, 0, 0, 1, 2, 0, 3, 2, 0});
    touching_hole.list = {4, 0, 1, 2, 3, -3, 4, 5, 6};
    Face bow_tie = single_loop({0, 0, 0, 2, 2.2f, 0, 2, 0, 0, 0, 2, 0});
    Face figure_eight = single_loop({0, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 0, 1, 1, 0, 0, 2, 0});
    const Case cases[] = {
        {"zigzag of 2,000", zigzag(2000), 1998, 0xfd10152f068f07f0ull},
        {"comb of 2,000", comb(2000, 0.1f), 1998, 0x8726d793c181c0deull},
        {"comb of 30,000", comb(30000, 0.1f), 29998, 0x71d46cbcd6c31702ull},
        {"zigzag of 30,000", zigzag(30000), 29998, 0x89dc556f31feb4fcull},
        {"comb without jitter", comb(500, 0.0f), 498, 0x627278ca67470164ull},
        {"double comb", double_comb(400, 3), 802, 0x2db1ae4c9333d016ull},
        {"square with 36 holes", square_with_holes(6), 218, 0xbb4efb871fadf306ull},
        {"star with holes", star(11, 40, 5), 75, 0x3c324b38d7de82b2ull},
        {"star with one hole", star(12, 9, 1), 14, 0x62f7bfa353f48fc6ull},
        {"star", star(13, 300, 0), 298, 0x612c46634465efcdull},
        {"collinear L", collinear_l(), 10, 0x8dbda0f7adf68121ull},
        {"tilted L", tilted_l(), 7, 0x04ce704457f37777ull},
        {"repeated points", repeated, 4, 0xd12f33d540722aa3ull},
        {"all on a line", line, 3, 0xbdc954b9b1370c44ull},
        {"hole touching the outline", touching_hole, 7, 0xb8ce8cae1083dcf1ull},
        {"staircase", staircase(50), 100, 0x832bcdbdd0124c60ull},
        {"bow-tie", bow_tie, 2, 0x3dbf3d6f4e49e372ull},
        {"figure eight", figure_eight, 2, 0x050a001a9e257136ull},
        {"pentagram", pentagram(), 5, 0x04768f67d4a98c0eull},
        {"tangle of 12", tangle(21, 12, false), 22, 0xa14d527dbb7bbd6full},
        {"tangle of 60", tangle(22, 60, false), 446, 0xc1760ddda200d638ull},
        {"tangle of 200", tangle(23, 200, false), 3599, 0xd8300b6542001c03ull},
        {"tangle on a grid", tangle(24, 40, true), 61, 0xc3432df5acb3563cull},
        {"convex 41-gon", convex(41, 0), 39, 0x78f04c980946958eull},
        {"convex 40-gon with repeated points", convex(40, 5), 43, 0xf10edc5089d31c58ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Fingerprint f = fingerprint(c.face);
        EXPECT_EQ(f.triangles, c.triangles);
        EXPECT_EQ(f.h, c.expected) << "0x" << std::hex << f.h;
        // The same face again, now with the working memory of the first call.
        const Fingerprint again = fingerprint(c.face);
        EXPECT_EQ(again.triangles, f.triangles);
        EXPECT_EQ(again.h, f.h);
    }
}

// Which loops take the shortcuts: random loops on a small grid (repeated
// points, zero edges, straight runs, turns both ways) and random convex
// polygons, some with repeated points, each answer folded in.
TEST_F(FaceTriangulatorGoldenTest, ConcaveJudgementOfRandomLoops)
{
    std::mt19937 rng(31);
    std::uniform_int_distribution<int32_t> cell(0, 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Fingerprint f;
    int32_t concave = 0;
    for (int32_t trial = 0; trial < 3000; ++trial) {
        const int32_t n = 3 + trial % 12;
        std::vector<float> p;
        std::vector<int32_t> list = {n};
        for (int32_t i = 0; i < n; ++i) {
            if (trial % 2) {
                const double a = 2 * M_PI * (i + 0.9 * unit(rng)) / n;
                const int32_t at = i > 0 && unit(rng) < 0.2 ? i - 1 : i;
                const double b = 2 * M_PI * (at + 0.5) / n;
                p.insert(p.end(), {static_cast<float>(std::cos(at == i ? a : b)),
                                   static_cast<float>(std::sin(at == i ? a : b)), static_cast<float>(trial % 3)});
            } else {
                p.insert(p.end(), {static_cast<float>(cell(rng)), static_cast<float>(cell(rng)),
                                   static_cast<float>(cell(rng) % 2)});
            }
            list.push_back(i);
        }
        const int32_t answer = face_is_concave(p.data(), list.data(), list.data() + list.size());
        f.mix_int(answer);
        concave += answer;
    }
    EXPECT_EQ(concave, 1948);
    EXPECT_EQ(f.h, 0xaac300f87848c213ull) << "0x" << std::hex << f.h;
}

} // namespace
