// Tests of the face triangulator's kept working memory: a sweep leaves its
// arrays with the thread, counted by the pool and given back by a memory
// purge; a triangulation re-entered from its own callback keeps apart from
// the outer one; two threads triangulating at once get the triangles one
// thread gets alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "geometry/face_triangulator.h"
#include "geometry_fixture.h"
#include "runtime/memory_pool.h"
#include "runtime/work_memory.h"

namespace {

using Tri = std::tuple<int32_t, int32_t, int32_t>;

struct Face {
    std::vector<float> points;
    std::vector<int32_t> list;
};

/* A comb of n points: teeth on a straight base, every valley a split of
 * the sweep. The teeth are jittered by distinct amounts, so that no two
 * points share a height: the order of the sweep's events (and so the
 * triangles) then does not hang on the sort's random pivots, which the
 * threads below draw from one shared seed. */
Face comb(int32_t n, uint32_t seed)
{
    Face f;
    const int32_t teeth = n - 2;
    std::vector<int32_t> order(static_cast<size_t>(teeth));
    for (int32_t i = 0; i < teeth; ++i)
        order[static_cast<size_t>(i)] = i;
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    f.points = {0.0f, 0.0f, 0.0f, static_cast<float>(teeth), 0.05f, 0.0f};
    for (int32_t i = teeth - 1; i >= 0; --i) {
        const float jitter = 0.1f * static_cast<float>(order[static_cast<size_t>(i)]) / static_cast<float>(teeth);
        f.points.insert(f.points.end(), {static_cast<float>(i), (i % 2 ? 2.0f : 1.0f) + jitter, 0.0f});
    }
    f.list.push_back(n);
    for (int32_t i = 0; i < n; ++i)
        f.list.push_back(i);
    return f;
}

/* n random points joined in random order: the sweep makes a vertex at
 * every crossing, far more of them than the face has points. */
Face tangle(uint32_t seed, int32_t n)
{
    Face f;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    f.list.push_back(n);
    for (int32_t i = 0; i < n; ++i) {
        f.points.insert(f.points.end(), {unit(rng), unit(rng), 0.0f});
        f.list.push_back(i);
    }
    return f;
}

/* A square with a diamond hole and a square hole. */
Face square_with_holes()
{
    Face f;
    f.points = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0, 2, 3, 0, 1, 4, 0, 2, 5, 0, 3, 4, 0,
                6, 6, 0, 6, 8, 0, 8, 8, 0, 8, 6, 0};
    f.list = {4, 0, 1, 2, 3, -4, 4, 5, 6, 7, -4, 8, 9, 10, 11};
    return f;
}

void collect(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    static_cast<std::vector<Tri> *>(data)->emplace_back(a, b, c);
}

std::vector<Tri> triangles_of(const Face &f, int32_t *result = nullptr)
{
    std::vector<Tri> out;
    const int32_t r = triangulate_face_by_index(f.list.data(), f.points.data(), nullptr, f.list.data() + f.list.size(),
                                                collect, &out);
    if (result)
        *result = r;
    return out;
}

class FaceTriangulatorMemoryTest : public GeometryTest {
protected:
    static int32_t large_blocks() { return pool_statistics(&_TOLVAR->memory_pool).large_blocks; }
};

TEST_F(FaceTriangulatorMemoryTest, ASweepKeepsItsArraysCountedUntilAPurge)
{
    relinquish_memory();
    ASSERT_EQ(kept_work_memory_bytes(), 0u);
    const int32_t blocks_before = large_blocks();
    const Face f = comb(20000, 3);
    int32_t result = 0;
    const std::vector<Tri> first = triangles_of(f, &result);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(first.size(), 19998u);
    const uint64_t kept = kept_work_memory_bytes();
    // At the least a record of a few words for each of the 20,000 vertices.
    EXPECT_GE(kept, 20000u * 3u * sizeof(float));
    EXPECT_GT(large_blocks(), blocks_before) << "the kept arrays are blocks of the pool";
    // The next sweep of the same face reuses them, asks for nothing more and
    // gives the same triangles.
    const int32_t blocks_kept = large_blocks();
    EXPECT_EQ(triangles_of(f), first);
    EXPECT_EQ(kept_work_memory_bytes(), kept);
    EXPECT_EQ(large_blocks(), blocks_kept);
    relinquish_memory();
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
    EXPECT_EQ(large_blocks(), blocks_before);
    // After the purge the sweep starts over on fresh arrays, with the same
    // outcome.
    EXPECT_EQ(triangles_of(f), first);
    EXPECT_EQ(kept_work_memory_bytes(), kept);
}

TEST_F(FaceTriangulatorMemoryTest, ShortcutsKeepNothing)
{
    relinquish_memory();
    const Face square = {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 1, 2, 3}};
    const Face triangle = {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {3, 0, 1, 2}};
    EXPECT_EQ(triangles_of(square).size(), 2u);
    EXPECT_EQ(triangles_of(triangle).size(), 1u);
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
}

TEST_F(FaceTriangulatorMemoryTest, ATangleOutgrowsTheFirstArraysAndGivesItAllBack)
{
    relinquish_memory();
    const int32_t blocks_before = large_blocks();
    const Face f = tangle(23, 200);
    const std::vector<Tri> first = triangles_of(f);
    ASSERT_GT(first.size(), 1000u) << "crossings make many vertices";
    EXPECT_EQ(triangles_of(f), first);
    relinquish_memory();
    EXPECT_EQ(large_blocks(), blocks_before) << "arrays beyond the kept ones went back with their call";
}

struct Nesting {
    const Face *inner;
    std::vector<Tri> outer_triangles;
    std::vector<Tri> inner_triangles;
};

void nest(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    auto *n = static_cast<Nesting *>(data);
    n->outer_triangles.emplace_back(a, b, c);
    // Every tenth triangle of the outer sweep starts an inner sweep on the
    // same thread.
    if (n->outer_triangles.size() % 10 == 1) {
        std::vector<Tri> inner = triangles_of(*n->inner);
        n->inner_triangles.insert(n->inner_triangles.end(), inner.begin(), inner.end());
    }
}

TEST_F(FaceTriangulatorMemoryTest, ASweepStartedFromTheCallbackKeepsApartFromTheOuterOne)
{
    const Face outer = comb(3000, 5), inner = square_with_holes();
    const std::vector<Tri> outer_alone = triangles_of(outer), inner_alone = triangles_of(inner);
    ASSERT_FALSE(inner_alone.empty());
    Nesting n{&inner, {}, {}};
    const int32_t result = triangulate_face_by_index(outer.list.data(), outer.points.data(), nullptr,
                                                     outer.list.data() + outer.list.size(), nest, &n);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(n.outer_triangles, outer_alone);
    const size_t inner_runs = (outer_alone.size() + 9) / 10;
    ASSERT_EQ(n.inner_triangles.size(), inner_runs * inner_alone.size());
    for (size_t k = 0; k < inner_runs; ++k)
        EXPECT_TRUE(std::equal(inner_alone.begin(), inner_alone.end(),
                               n.inner_triangles.begin() + static_cast<long>(k * inner_alone.size())));
}

TEST_F(FaceTriangulatorMemoryTest, TwoThreadsTriangulatingAtOnceGetTheTrianglesOfOne)
{
    const std::vector<Face> faces = {comb(4000, 1), comb(1500, 2), tangle(7, 40), square_with_holes()};
    std::vector<std::vector<Tri>> alone;
    for (const Face &f : faces)
        alone.push_back(triangles_of(f));
    relinquish_memory();
    _TOLVAR->threading_mode = THREADING_BASIC;
    const int32_t blocks_before = large_blocks();
    auto worker = [&](size_t offset, std::vector<int32_t> *mismatches) {
        for (int round = 0; round < 20; ++round) {
            // The two threads take the faces in different orders, so their
            // arrays change size at different moments.
            const size_t k = (static_cast<size_t>(round) + offset) % faces.size();
            if (triangles_of(faces[k]) != alone[k])
                mismatches->push_back(round);
        }
    };
    std::vector<int32_t> mismatches_a, mismatches_b;
    std::thread a(worker, 0, &mismatches_a), b(worker, 1, &mismatches_b);
    a.join();
    b.join();
    EXPECT_TRUE(mismatches_a.empty());
    EXPECT_TRUE(mismatches_b.empty());
    // The threads have ended, and their kept arrays went back with them.
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
    EXPECT_EQ(large_blocks(), blocks_before);
    _TOLVAR->threading_mode = THREADING_NONE;
}

} // namespace
