// Tests of the strip generator's kept working memory: a shell stripped,
// deleted and stripped again gets the same strips from the same blocks;
// the pool's figures count the kept blocks and a memory purge gives them
// back; a face list whose edges outgrow the table sized from it; strips
// built on two threads at once give the strips the golden table records.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "geometry/shell_normals.h"
#include "geometry/tristrip_builder.h"
#include "runtime/memory_pool.h"
#include "runtime/work_memory.h"
#include "strip_fixture.h"

namespace {

struct Mesh {
    std::vector<float> points;
    std::vector<int32_t> faces;
};

/* The golden table's "bare grid": a jittered 30 x 30 sheet, two triangles
 * per cell with some diagonals flipped, one cell in eight left out, the
 * faces shuffled (seed 5). */
Mesh golden_bare_grid()
{
    const int n = 30;
    std::mt19937 random(5);
    Mesh m;
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            m.points.push_back(static_cast<float>(c) + jitter(random));
            m.points.push_back(static_cast<float>(r) + jitter(random));
            m.points.push_back(0.01f * static_cast<float>((r - n / 2) * (r - n / 2) + (c - n / 2) * (c - n / 2)));
        }
    std::uniform_int_distribution<int> die(0, 7);
    std::vector<std::array<int32_t, 4>> f;
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            int32_t a = r * n + c, b = a + 1, d = a + n, e = d + 1;
            if (die(random) < 1)
                continue;
            if (die(random) < 2) {
                f.push_back({3, a, b, e});
                f.push_back({3, a, e, d});
            } else {
                f.push_back({3, a, b, d});
                f.push_back({3, b, e, d});
            }
        }
    std::shuffle(f.begin(), f.end(), random);
    for (auto &t : f)
        m.faces.insert(m.faces.end(), t.begin(), t.end());
    return m;
}
constexpr uint64_t GOLDEN_BARE_GRID = 0x84c653410d26b0daull;

/* A grid of convex quadrilaterals with every third cell split into two
 * triangles: strips through quadrilaterals give some back, which makes
 * diagonal edges while strips grow. */
Mesh quad_grid(int n)
{
    Mesh m;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m.points.insert(m.points.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f});
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            int32_t a = r * n + c, b = a + 1, d = a + n, e = d + 1;
            if ((r + c) % 3 == 0)
                m.faces.insert(m.faces.end(), {3, a, b, e, 3, a, e, d});
            else
                m.faces.insert(m.faces.end(), {4, a, b, e, d});
        }
    return m;
}

class TristripMemoryTest : public StripTest {
protected:
    void SetUp() override
    {
        StripTest::SetUp();
        relinquish_memory();
    }
    static tt_pool_statistics statistics() { return pool_statistics(&_TOLVAR->memory_pool); }
    static uint64_t bare_strips(const Mesh &m)
    {
        tt_tristrip *out = nullptr;
        build_tristrips(nullptr, static_cast<int32_t>(m.points.size() / 3), m.points.data(),
                        static_cast<int32_t>(m.faces.size()), m.faces.data(), 0xFFFF, false, &out);
        uint64_t h = fingerprint(out);
        release_tristrip_sets(out);
        return h;
    }
};

TEST_F(TristripMemoryTest, AShellStrippedDeletedAndStrippedAgainGetsItsStripsFromTheSameBlocks)
{
    const Mesh m = golden_bare_grid();
    const tt_pool_statistics before = statistics();
    uint64_t strips[2] = {};
    tt_pool_statistics after[2] = {};
    uint64_t kept[2] = {};
    for (int round = 0; round < 2; ++round) {
        TC_Key key = TC_KInsert_Shell(static_cast<int32_t>(m.points.size() / 3), m.points.data(),
                                      static_cast<int32_t>(m.faces.size()), m.faces.data());
        tt_shell *s = item<tt_shell>(key);
        ASSERT_NE(s, nullptr);
        shell_build_tristrips(s, 0xFF, false);
        ASSERT_NE(s->strip_chain, nullptr);
        strips[round] = fingerprint(s->strip_chain);
        TC_Delete_By_Key(key);
        kept[round] = kept_work_memory_bytes();
        after[round] = statistics();
    }
    EXPECT_EQ(strips[1], strips[0]);
    EXPECT_GT(kept[0], 0u) << "the working memory stays with the thread between builds";
    EXPECT_EQ(kept[1], kept[0]) << "the second build needs no other blocks";
    EXPECT_EQ(after[1].large_blocks, after[0].large_blocks);
    EXPECT_EQ(after[1].heap_bytes, after[0].heap_bytes) << "the second build took no fresh memory, and lost none";
    relinquish_memory();
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
    EXPECT_EQ(statistics().large_blocks, before.large_blocks) << "the shell and the kept blocks are all back";
}

TEST_F(TristripMemoryTest, PoolFiguresCountTheKeptBlocksAndAPurgeGivesThemBack)
{
    const Mesh m = quad_grid(40);
    tt_shell *s = shell(m.points, m.faces);
    ASSERT_NE(s, nullptr);
    compute_shell_normals(s);
    relinquish_memory();
    const tt_pool_statistics before = statistics();
    ASSERT_EQ(kept_work_memory_bytes(), 0u);

    shell_build_tristrips(s, 0xFF, false);
    const uint64_t first = fingerprint(s->strip_chain);
    release_tristrip_sets(s->strip_chain);
    s->strip_chain = nullptr;
    const uint64_t kept = kept_work_memory_bytes();
    const tt_pool_statistics held = statistics();
    ASSERT_GT(kept, 0u);
    EXPECT_GT(held.large_blocks, before.large_blocks);
    EXPECT_GE(held.heap_bytes - before.heap_bytes, kept) << "every kept byte is in the pool's heap figure";

    relinquish_memory();
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
    EXPECT_EQ(statistics().large_blocks, before.large_blocks);
    EXPECT_EQ(statistics().heap_bytes, before.heap_bytes);

    // A build after the purge starts afresh and gives the same strips.
    shell_build_tristrips(s, 0xFF, false);
    EXPECT_EQ(fingerprint(s->strip_chain), first);
    EXPECT_EQ(kept_work_memory_bytes(), kept);
}

/* Separate triangles have three edges each, more than the table sized from
 * the face list holds: it grows during the build, and the next build finds
 * the grown table. */
TEST_F(TristripMemoryTest, AFaceListWithMoreEdgesThanForeseenGrowsItsTable)
{
    Mesh m;
    const int32_t count = 3000;
    for (int32_t k = 0; k < count; ++k) {
        float x = static_cast<float>(k % 60) * 2.0f, y = static_cast<float>(k / 60) * 2.0f;
        m.points.insert(m.points.end(), {x, y, 0, x + 1, y, 0, x, y + 1, 0});
        m.faces.insert(m.faces.end(), {3, 3 * k, 3 * k + 1, 3 * k + 2});
    }
    for (int round = 0; round < 2; ++round) {
        tt_tristrip *out = nullptr;
        build_tristrips(nullptr, static_cast<int32_t>(m.points.size() / 3), m.points.data(),
                        static_cast<int32_t>(m.faces.size()), m.faces.data(), 0xFFFF, false, &out);
        std::vector<StripTriangle> triangles = chain_triangles(out);
        ASSERT_EQ(static_cast<int32_t>(triangles.size()), count) << round;
        std::vector<bool> seen(count, false);
        for (const StripTriangle &t : triangles) {
            int32_t k = t.face;
            ASSERT_TRUE(k >= 0 && k < count);
            EXPECT_FALSE(seen[static_cast<size_t>(k)]);
            seen[static_cast<size_t>(k)] = true;
            EXPECT_TRUE(same_turn({t.a, t.b, t.c}, {3 * k, 3 * k + 1, 3 * k + 2})) << k;
        }
        release_tristrip_sets(out);
    }
}

// Two threads strip face lists over and over at once: each build gives the
// recorded strips from the thread's own kept blocks, and the threads'
// blocks go back to the pool when they end.
TEST_F(TristripMemoryTest, ThreadsStrippingAtOnceGiveTheRecordedStrips)
{
    const Mesh grid = golden_bare_grid(), quads = quad_grid(30);
    ASSERT_EQ(bare_strips(grid), GOLDEN_BARE_GRID);
    const uint64_t quad_strips = bare_strips(quads);
    relinquish_memory();
    _TOLVAR->threading_mode = THREADING_BASIC;
    const int32_t before = statistics().large_blocks;
    std::atomic<int> wrong{0};
    auto builder = [&](int seed) {
        for (int i = 0; i < 12; ++i) {
            bool grid_turn = (i + seed) % 2 == 0;
            if (bare_strips(grid_turn ? grid : quads) != (grid_turn ? GOLDEN_BARE_GRID : quad_strips))
                ++wrong;
        }
    };
    std::thread a(builder, 0), b(builder, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(kept_work_memory_bytes(), 0u);
    EXPECT_EQ(statistics().large_blocks, before);
    _TOLVAR->threading_mode = THREADING_NONE;
}

} // namespace
