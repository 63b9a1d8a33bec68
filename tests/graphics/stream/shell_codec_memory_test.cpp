/*
 * shell_codec_memory_test.cpp - the shell codec's working memory: the
 * blocks a thread keeps between calls are counted, reused by the next call,
 * given back by the release entry and freed when the thread ends; calls
 * given their own memory hooks allocate everything through them and keep
 * nothing; a block without points is decoded without a corner table; and
 * two threads coding a hundred shells between them share nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/stream/bench_meshes.h"
#include "graphics/stream/shell_codec.h"
#include "tests/graphics/stream/shell_shapes.h"

namespace {

struct coded {
    int result = 0;
    std::vector<unsigned char> block;
    int decoded = 0;
    std::vector<int> faces;
    std::vector<float> points;
};

/* Encodes a shell (points when with_points) and decodes the block. */
coded code(std::vector<float> const &points, std::vector<int> const &faces, int point_count,
           bool with_points, shell_codec_hooks const *hooks = nullptr)
{
    coded c;
    shell_codec_options options;
    if (hooks)
        options.hooks = *hooks;
    int bound = 0;
    if (!shell_connectivity_size_bound(&options, static_cast<int>(faces.size()), &bound, point_count,
                                       faces.data(), nullptr))
        return c;
    c.block.resize(static_cast<size_t>(bound));
    std::vector<int> order(static_cast<size_t>(point_count));
    int length = bound, vertex_count = 0;
    c.result = compress_shell_connectivity(point_count, with_points ? points.data() : nullptr, nullptr,
                                           static_cast<int>(faces.size()), faces.data(), &length,
                                           c.block.data(), &vertex_count, order.data(), &options);
    if (c.result != SHELL_CODEC_READY)
        return c;
    c.block.resize(static_cast<size_t>(length));
    shell_block_header h;
    if (!shell_block_read_header(c.block.data(), length, 1 << 24, &h))
        return c;
    c.faces.resize(4 * static_cast<size_t>(h.operation_count));
    c.points.resize(3 * static_cast<size_t>(h.point_count));
    shell_decode_options decode_options;
    if (hooks)
        decode_options.hooks = *hooks;
    int face_length = static_cast<int>(c.faces.size()), got_points = 0;
    bool strips = false;
    c.decoded = decompress_shell_connectivity(c.block.data(), length, &got_points, c.points.data(),
                                              nullptr, &strips, &face_length, c.faces.data(),
                                              &decode_options);
    c.faces.resize(static_cast<size_t>(face_length > 0 ? face_length : 0));
    return c;
}

coded code(test_shape const &s, bool with_points = true, shell_codec_hooks const *hooks = nullptr)
{
    return code(s.points, s.faces, s.point_count(), with_points, hooks);
}

/* Memory hooks that count calls and bytes, keeping the size of each block
 * in front of it. */
struct counting_hooks {
    std::atomic<int64_t> allocations{0}, frees{0}, live{0}, peak{0}, total{0};
    static void *allocate(size_t size, void *user)
    {
        auto *self = static_cast<counting_hooks *>(user);
        auto *p = static_cast<size_t *>(std::malloc(size + 16));
        if (!p)
            return nullptr;
        *p = size;
        ++self->allocations;
        self->total += static_cast<int64_t>(size);
        int64_t now = self->live += static_cast<int64_t>(size);
        if (now > self->peak)
            self->peak = now;
        return reinterpret_cast<char *>(p) + 16;
    }
    static void release(void *memory, void *user)
    {
        auto *self = static_cast<counting_hooks *>(user);
        auto *p = reinterpret_cast<size_t *>(static_cast<char *>(memory) - 16);
        ++self->frees;
        self->live -= static_cast<int64_t>(*p);
        std::free(p);
    }
    shell_codec_hooks hooks()
    {
        shell_codec_hooks h;
        h.allocate = allocate;
        h.release = release;
        h.user = this;
        return h;
    }
};

} // namespace

TEST(ShellCodecMemoryTest, KeptBlocksAreCountedReusedAndReleased)
{
    shell_codec_release_working_memory();
    ASSERT_EQ(shell_codec_working_memory(), 0);
    test_shape grid = open_grid(80, 70);
    coded first = code(grid);
    ASSERT_EQ(first.result, SHELL_CODEC_READY);
    ASSERT_EQ(first.decoded, 1);
    // The arrays of both calls wait for the next call: at least the corner
    // vertices and twins of the encoder (4 bytes each, 3 corners a triangle).
    int64_t kept = shell_codec_working_memory();
    int64_t triangles = static_cast<int64_t>(grid.faces.size() / 4);
    EXPECT_GE(kept, 2 * 12 * triangles);
    // The same shell again takes the blocks kept: after a second call,
    // whose arrays may be matched to the kept blocks differently from the
    // first's, the kept memory stays as it is.
    coded second = code(grid);
    EXPECT_EQ(second.block, first.block);
    int64_t settled = shell_codec_working_memory();
    EXPECT_LE(settled, kept + kept / 4);
    for (int i = 0; i < 4; ++i) {
        coded again = code(grid);
        EXPECT_EQ(again.block, first.block);
        EXPECT_EQ(again.faces, first.faces);
        EXPECT_EQ(shell_codec_working_memory(), settled) << "call " << i;
    }
    kept = settled;
    // A smaller shell fits in the kept blocks.
    EXPECT_EQ(code(open_grid(10, 10)).decoded, 1);
    EXPECT_LE(shell_codec_working_memory(), kept + 4096);
    int64_t before = shell_codec_working_memory();
    EXPECT_EQ(shell_codec_release_working_memory(), before);
    EXPECT_EQ(shell_codec_working_memory(), 0);
    EXPECT_EQ(shell_codec_release_working_memory(), 0);
    // After a release the codec works as before, from fresh blocks.
    coded after = code(grid);
    EXPECT_EQ(after.block, first.block);
    EXPECT_EQ(after.faces, first.faces);
    shell_codec_release_working_memory();
}

TEST(ShellCodecMemoryTest, CallsWithTheirOwnHooksKeepNothing)
{
    shell_codec_release_working_memory();
    counting_hooks counter;
    shell_codec_hooks hooks = counter.hooks();
    test_shape s = sphere(30, 40);
    coded with_hooks = code(s, true, &hooks);
    ASSERT_EQ(with_hooks.result, SHELL_CODEC_READY);
    ASSERT_EQ(with_hooks.decoded, 1);
    EXPECT_GT(counter.allocations.load(), 0);
    EXPECT_EQ(counter.allocations.load(), counter.frees.load());
    EXPECT_EQ(counter.live.load(), 0);
    EXPECT_EQ(shell_codec_working_memory(), 0);
    // The same bytes and triangles as a call with the kept memory.
    coded kept = code(s);
    EXPECT_EQ(kept.block, with_hooks.block);
    EXPECT_EQ(kept.faces, with_hooks.faces);
    EXPECT_EQ(kept.points, with_hooks.points);
    shell_codec_release_working_memory();
}

TEST(ShellCodecMemoryTest, BlockWithoutPointsIsDecodedWithoutACornerTable)
{
    // The corner table takes 24 bytes a triangle (a vertex and a twin per
    // corner); the replay itself needs its loop elements (4 arrays over
    // the vertices and operations), the split offsets and the raw numbers'
    // marks and final numbers, under 40 bytes a triangle on a grid.
    bench_shell grid = bench_meshes::sphere_grid_in_order(60);
    std::vector<int> faces(grid.faces.begin(), grid.faces.end());
    coded plain = code(grid.points, faces, grid.point_count, false);
    ASSERT_EQ(plain.result, SHELL_CODEC_READY);
    ASSERT_EQ(plain.decoded, 1);
    shell_block_header h;
    ASSERT_EQ(shell_block_read_header(plain.block.data(), static_cast<int>(plain.block.size()), 1 << 24, &h), 1);
    ASSERT_EQ(h.points_length, 0);
    counting_hooks counter;
    shell_decode_options options;
    options.hooks = counter.hooks();
    std::vector<int> out(4 * static_cast<size_t>(h.operation_count));
    int length = static_cast<int>(out.size()), points = 0;
    bool strips = false;
    ASSERT_EQ(decompress_shell_connectivity(plain.block.data(), static_cast<int>(plain.block.size()), &points,
                                            nullptr, nullptr, &strips, &length, out.data(), &options),
              1);
    out.resize(static_cast<size_t>(length));
    EXPECT_EQ(out, plain.faces);
    EXPECT_LT(counter.peak.load(), 40 * int64_t{h.operation_count});
    EXPECT_EQ(counter.live.load(), 0);
}

TEST(ShellCodecMemoryThreadTest, HundredCodingsOnTwoThreadsKeepTheirMemoryApart)
{
    shell_codec_release_working_memory();
    test_shape a = open_grid(60, 50), b = sphere(24, 30);
    coded want_a = code(a), want_b = code(b);
    ASSERT_EQ(want_a.decoded, 1);
    ASSERT_EQ(want_b.decoded, 1);
    int64_t main_kept = shell_codec_working_memory();
    EXPECT_GT(main_kept, 0);
    std::atomic<int> differing{0};
    auto work = [&](test_shape const &s, coded const &want) {
        for (int i = 0; i < 50; ++i) {
            coded got = code(s);
            if (got.block != want.block || got.faces != want.faces || got.points != want.points)
                ++differing;
        }
    };
    std::thread one(work, std::cref(a), std::cref(want_a));
    std::thread two(work, std::cref(b), std::cref(want_b));
    // A release while the threads code: blocks in use stay with their
    // calls, idle ones are freed; the results are unchanged.
    for (int i = 0; i < 20; ++i) {
        shell_codec_release_working_memory();
        std::this_thread::yield();
    }
    one.join();
    two.join();
    EXPECT_EQ(differing.load(), 0);
    // The threads have ended: their kept blocks went with them, and this
    // thread's were released in the loop.
    EXPECT_EQ(shell_codec_working_memory(), 0);
    coded again = code(a);
    EXPECT_EQ(again.block, want_a.block);
    EXPECT_LE(shell_codec_working_memory(), main_kept);
    EXPECT_GT(shell_codec_working_memory(), 0);
    shell_codec_release_working_memory();
    EXPECT_EQ(shell_codec_working_memory(), 0);
}
