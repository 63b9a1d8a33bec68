// shell_drawing_bench.cpp - the software pipeline of shell faces: the
// bench shell (sphere_grid.h, 709 x 709 points, 1,002,528 triangles) drawn
// strip set by strip set through the standard draw_3d_tristrip into an
// off-screen 1024 x 768 target, a display whose device-coordinate
// triangle actions record what reaches them (count and a hash of the
// device points and colours).
//
// Figures: triangles per second through the pipeline (transform once per
// draw into the drawing cache, trivial rejection, batching, colours), the
// bytes the drawing cache holds per triangle, and the floor measured in the
// same run: a memcpy of the same vertex data (points and strip indices),
// "ratio" = drawing time / floor time. Two forms: plain faces (the face
// colour of the rendition) and per-vertex colours (gouraud triangles); the
// per-vertex form also draws plain faces in each iteration, right after
// its own draw, and reports "x_plain" = its time / the plain time of the
// same iterations.
//
// Hashes: the timed draws hash the first and last point of each call (and
// the first colour) to keep the target cheap ("hash", low 32 bits); one
// untimed draw before them hashes every point and colour the target
// receives, printed in full as "full hash" when the run ends, so that two
// builds can be seen to draw the same thing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/device_projection.h"
#include "draw/tristrip_drawing.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "geometry/shell_normals.h"
#include "geometry/tristrip_builder.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "sphere_grid.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

/* What the off-screen target received. */
struct target_record {
    int64_t triangles = 0;
    int64_t calls = 0;
    bool full = false;  // hash every point and colour
    uint64_t hash = 1469598103934665603ull;

    void mix(const void *data, size_t bytes)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    }
} g_target;

void record_points(int32_t count, const tt_dc_point *points)
{
    const int32_t n = count > 0 ? count : -count;
    g_target.triangles += count > 0 ? count - 2 : n / 3;
    ++g_target.calls;
    if (g_target.full) {
        g_target.mix(&count, sizeof count);
        g_target.mix(points, sizeof(tt_dc_point) * static_cast<size_t>(n));
        return;
    }
    // The first and last point of each call keep the hash cheap.
    g_target.mix(&points[0], sizeof(tt_dc_point));
    g_target.mix(&points[n - 1], sizeof(tt_dc_point));
}

/* The colours of a call: per triangle (colorized) or per point (gouraud). */
void record_colors(int32_t count, const uint32_t *colors, bool per_point)
{
    const int32_t n = count > 0 ? count : -count;
    if (!g_target.full) {
        g_target.mix(colors, sizeof(uint32_t));
        return;
    }
    const int32_t words = per_point ? n : (count > 0 ? count - 2 : n / 3);
    g_target.mix(colors, sizeof(uint32_t) * static_cast<size_t>(words));
}

void target_polytriangle(tt_net_rendition *, int32_t count, const tt_dc_point *points)
{
    record_points(count, points);
}

void target_colorized(tt_net_rendition *, int32_t count, const tt_dc_point *points, const uint32_t *colors, int32_t)
{
    record_points(count, points);
    record_colors(count, colors, false);
}

void target_gouraud(tt_net_rendition *, int32_t count, const tt_dc_point *points, const uint32_t *colors)
{
    record_points(count, points);
    record_colors(count, colors, true);
}

/* The full hashes of the run, printed when it ends. */
struct full_hashes {
    std::map<std::string, uint64_t> by_form;
    ~full_hashes()
    {
        for (const auto &h : by_form)
            std::printf("full hash %-16s %016" PRIx64 "\n", h.first.c_str(), h.second);
    }
} g_full_hashes;

/* The bench shell in a fresh system, its strips built once. */
struct drawing_scene {
    tt_shell *shell = nullptr;
    tt_display *display = nullptr;
    tt_net_rendition *rendition = nullptr;
    std::vector<float> colors;
    int64_t indices = 0;

    explicit drawing_scene(const bench_shell &grid)
    {
        TC_Reset_System();
        TC_Open_Segment("/bench");
        TC_Key key = TC_KInsert_Shell(grid.point_count, grid.points.data(), static_cast<int32_t>(grid.faces.size()),
                                      grid.faces.data());
        TC_Close_Segment();
        shell = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
        compute_shell_normals(shell);
        shell_build_tristrips(shell, 0xFF, false);
        for (const tt_tristrip *set = shell->strip_chain; set; set = set->next)
            indices += set->vertex_entry_count;
        colors.resize(3 * static_cast<size_t>(shell->point_count));
        for (int32_t i = 0; i < shell->point_count; ++i)
            for (int k = 0; k < 3; ++k)
                colors[3 * static_cast<size_t>(i) + k] = 0.5f + 0.5f * shell->points[3 * static_cast<size_t>(i) + k];

        // The off-screen target: a 1024 x 768 display whose triangle
        // actions record; everything above them is the standard pipeline.
        display = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        fill_default_actions(&display->own_actions, nullptr);
        display->actions = &display->own_actions;
        display->own_actions.draw_dc_polytriangle = target_polytriangle;
        display->own_actions.draw_dc_colorized_polytriangle = target_colorized;
        display->own_actions.draw_dc_gouraud_polytriangle = target_gouraud;
        display->device.pixels[0] = 1024;
        display->device.pixels[1] = 768;
        display->device.color_mode = 1;
        rendition = new_display_rendition(display);
        rendition = modify_transform_rendition(rendition);
        tt_transform_rendition *t = rendition->transform;
        t->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        t->heuristics |= HEURISTIC_CLIPPING;
        t->near_limit = 0.01f;
        const int32_t window[4] = {0, 1023, 0, 767};
        for (int i = 0; i < 4; ++i)
            t->pixel_rectangle[i] = window[i];
        // The unit sphere scaled to 360 pixels around the window's centre.
        tt_matrix m{};
        m.reference_count = 1;
        m.elements[0] = m.elements[5] = m.elements[10] = 360.0f;
        m.elements[12] = 512.0f;
        m.elements[13] = 384.0f;
        m.elements[14] = 0.5f;
        m.elements[15] = 1.0f;
        m.flags = MATRIX_SCALE | MATRIX_TRANSLATION;
        load_rendition_matrix(rendition, &m);
    }

    ~drawing_scene()
    {
        free_net_rendition(rendition);
        pool_free(sizeof(tt_display), display);
        TC_Reset_System();
    }

    /* One draw of the shell's faces, as the face pass hands the sets on:
     * one cache shared by every set. Answers the bytes the cache held. */
    size_t draw(bool vertex_colors)
    {
        tt_polyhedron_cache *cache = new_polyhedron_cache(shell);
        for (tt_tristrip *set = shell->strip_chain; set; set = set->next) {
            set->points = shell->points;
            set->vertex_count = shell->point_count;
            set->own_face_count = shell->face_count;
            set->colors = vertex_colors ? colors.data() : nullptr;
            set->normals = nullptr;
            set->face_colors = nullptr;
            set->cache = cache;
            retain_polyhedron_cache(cache);
            default_draw_3d_tristrip(rendition, set);
            release_polyhedron_cache(set->cache);
            set->cache = nullptr;
            set->colors = nullptr;
        }
        const size_t v = static_cast<size_t>(cache->vertex_count);
        size_t bytes = 0;
        if (cache->device_points)
            bytes += 12 * v + 16;
        if (cache->w_values)
            bytes += 4 * v + 16;
        if (cache->clip_codes)
            bytes += v;
        if (cache->vertex_normal_planes)
            bytes += 16 * v;
        if (cache->face_planes)
            bytes += 16 * (static_cast<size_t>(cache->face_count) + 1) + 16;
        bytes += sizeof(tt_polyhedron_cache);
        release_polyhedron_cache(cache);
        return bytes;
    }
};

void shell_faces(benchmark::State &state)
{
    const bool vertex_colors = state.range(0) != 0;
    static const bench_shell grid = make_sphere_grid(709);
    drawing_scene scene(grid);
    std::vector<float> copy_points(grid.points.size());
    std::vector<int32_t> copy_indices(static_cast<size_t>(scene.indices));
    double draw_seconds = 0, floor_seconds = 0, plain_seconds = 0;
    size_t cache_bytes = 0;
    int64_t drawn = 0;
    uint64_t hash = 0;
    // The untimed draw whose target hashes everything it receives.
    g_target = target_record{};
    g_target.full = true;
    scene.draw(vertex_colors);
    g_full_hashes.by_form[vertex_colors ? "vertex colours" : "plain faces"] = g_target.hash;
    for (auto _ : state) {
        g_target = target_record{};
        bench_clock::time_point start = bench_clock::now();
        cache_bytes = scene.draw(vertex_colors);
        const double once = seconds_since(start);
        drawn = g_target.triangles;
        hash = g_target.hash;
        if (vertex_colors) {
            // The plain faces of the same shell, as the reference of this
            // iteration.
            g_target = target_record{};
            start = bench_clock::now();
            scene.draw(false);
            plain_seconds += seconds_since(start);
        }

        // The floor: copy the same vertex data (points and strip indices).
        start = bench_clock::now();
        std::memcpy(copy_points.data(), scene.shell->points, sizeof(float) * 3 * static_cast<size_t>(grid.point_count));
        size_t at = 0;
        for (const tt_tristrip *set = scene.shell->strip_chain; set; set = set->next) {
            std::memcpy(copy_indices.data() + at, set->vertex_indices,
                        sizeof(int32_t) * static_cast<size_t>(set->vertex_entry_count));
            at += static_cast<size_t>(set->vertex_entry_count);
        }
        benchmark::DoNotOptimize(copy_points.data());
        benchmark::DoNotOptimize(copy_indices.data());
        benchmark::ClobberMemory();
        floor_seconds += seconds_since(start);

        state.SetIterationTime(once);
        draw_seconds += once;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(grid.triangle_count);
    state.counters["drawn"] = static_cast<double>(drawn);
    state.counters["Mtri_per_s"] = static_cast<double>(grid.triangle_count) * runs / draw_seconds * 1e-6;
    state.counters["cache_bytes_per_tri"] = static_cast<double>(cache_bytes) / grid.triangle_count;
    state.counters["floor_ms"] = floor_seconds * 1e3 / runs;
    state.counters["ratio"] = draw_seconds / floor_seconds;
    if (vertex_colors) {
        state.counters["plain_ms"] = plain_seconds * 1e3 / runs;
        state.counters["x_plain"] = draw_seconds / plain_seconds;
    }
    state.counters["hash"] = static_cast<double>(hash & 0xFFFFFFFFu);
}

BENCHMARK(shell_faces)->Arg(0)->Arg(1)->ArgName("vertex_colors")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
