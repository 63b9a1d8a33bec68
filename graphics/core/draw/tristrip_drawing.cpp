/*
 * tristrip_drawing.cpp - the standard draw_3d_tristrip (see
 * tristrip_drawing.h).
 *
 * Relies on the polyhedron drawing cache (draw/polyhedron_cache), the
 * point transform and culling of draw/cull_tests, the plane routines of
 * math/compute_matrix, the compute_lit_color action, the single-primitive
 * fan-outs and the transparent-set capture of the sorted replay.
 *
 * A triangle is three vertices written into the batch stream by stream;
 * near-plane clipping works on a small polygon of at most four such
 * vertices, so that planes, colour floats and parameters are interpolated
 * along with the points. Colours are packed words (blue, green, red,
 * alpha in memory order); a lit colour of 0 means "not computed yet" in
 * the colour caches.
 */
#include "draw/tristrip_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "draw/cull_tests.h"
#include "update/fan_out.h"
#include "draw/hidden_surface_passes.h"
#include "update/point_transforms.h"
#include "draw/polyhedron_colors.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/events.h"
#include "runtime/world.h"
#include "update/dc_primitive_batch.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points of whole device polytriangles. */
constexpr int32_t CALLBACK_DRAW_DC_POLYTRIANGLE = 55;
constexpr int32_t CALLBACK_DRAW_DC_COLORIZED_POLYTRIANGLE = 56;
constexpr int32_t CALLBACK_DRAW_DC_GOURAUD_POLYTRIANGLE = 57;
constexpr int32_t CALLBACK_DRAW_DC_TEXTURED_POLYTRIANGLE = 59;

using polytriangle_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);
using colorized_polytriangle_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *,
                                                int32_t);
using gouraud_polytriangle_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *);
using textured_polytriangle_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const float *,
                                               const float *, const float *, int32_t, intptr_t);

/* Texture flag of parameters that wrap around (spherical and cylindrical
 * mappings): the first parameter of a triangle is made continuous. */
constexpr int32_t TEXTURE_WRAPS_PARAMETERS = 0x1000;

/* Data flag of a set that never goes to the sorted transparency capture. */

/* Strips a set may have and still be captured for sorting. */
constexpr int32_t CAPTURE_STRIP_LIMIT = 65536;

/* Colour-cache entries that live in the action's own frame. */
constexpr int32_t FRAME_COLOR_ENTRIES = 1024;


/* How far along a strip the drawing asks for a vertex's data ahead. */
constexpr int32_t VERTICES_AHEAD = 8;
thread_local int32_t t_poll_counter = 0;

/* True when the update must stop after this strip: at once when the
 * interrupt thread raised the thread's flag, else every 512th strip while
 * no such thread runs. */
bool strip_interrupted(tt_display *display)
{
    return poll_update_interrupt(display, t_poll_counter) != 0;
}

template <typename Routine>
Routine bound_routine(const tt_net_rendition *r, int32_t point)
{
    if (!r->callbacks)
        return nullptr;
    return reinterpret_cast<Routine>(r->callbacks->routines[point]);
}

uint8_t color_byte(float c)
{
    const float v = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    return static_cast<uint8_t>(v * 255.99f);
}


bool identity(const tt_matrix *m) { return !m || m->flags == 0; }

/* The adjoint of the modelling matrix (completed on demand), or null for
 * the identity. */
const float *modelling_adjoint(const tt_transform_rendition *t)
{
    tt_matrix *m = t->modelling;
    if (identity(m))
        return nullptr;
    if (!(m->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(m);
    return m->inverse;
}

void to_world(const tt_transform_rendition *t, const float *p, float *out)
{
    const tt_matrix *m = t->modelling;
    if (identity(m)) {
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        return;
    }
    const float *e = m->elements;
    float w = p[0] * e[3] + p[1] * e[7] + p[2] * e[11] + e[15];
    if (w == 0.0f)
        w = 1.0f;
    for (int k = 0; k < 3; ++k)
        out[k] = (p[0] * e[k] + p[1] * e[4 + k] + p[2] * e[8 + k] + e[12 + k]) / w;
}

bool switch_on(const tt_net_rendition *r, uint32_t bit)
{
    return r->options && (r->options->option_flags[OPTIONS_SWITCH_WORD] & bit);
}

uint32_t interpolation(const tt_net_rendition *r) { return r->options ? r->options->option_flags[2] : 0; }

const tt_material *front_material(const tt_net_rendition *r)
{
    return r->face && r->face->front ? &r->face->front->material : nullptr;
}

bool texture_in_use(const tt_net_rendition *r)
{
    return r->face && r->face->front && r->face->front->texture_flag == RENDITION_YES;
}

bool sixth_texture(const tt_net_rendition *r)
{
    const tt_material *m = front_material(r);
    return m && m->textures[MATERIAL_TEXTURE_SLOTS - 1];
}

/* A clone whose face part has its two sides exchanged: the back faces of
 * a set drawn with the back material. */
tt_net_rendition *back_face_rendition(tt_net_rendition *rendition)
{
    tt_net_rendition *r = clone_net_rendition(rendition);
    tt_face_rendition *face = clone_face_rendition(r, r->face);
    release_face_rendition(r->face);
    r->face = face;
    std::swap(face->front, face->back);
    std::swap(face->front_color, face->back_color);
    std::swap(face->second_front_color, face->second_back_color);
    return r;
}

/* ---- one vertex on its way into the batch ---- */

struct batch_vertex {
    float x, y, z, w;
    uint32_t color;
    float plane[4];
    float rgba[4];
    float parameters[16];
};

/* Everything one draw of a set keeps while walking its triangles. */
struct strip_draw {
    tt_net_rendition *rendition = nullptr;   // front
    tt_net_rendition *back = nullptr;        // back-face rendition, or null
    tt_tristrip *set = nullptr;
    tt_polyhedron_cache *cache = nullptr;
    tt_display *display = nullptr;
    const float *points = nullptr;           // object points
    const float *device = nullptr;
    const float *w = nullptr;
    const uint8_t *codes = nullptr;
    int32_t vertex_count = 0;
    int32_t face_count = 0;

    bool selection = false;
    bool cull = false;
    bool fog = false;
    bool per_pixel = false;
    bool textured = false;
    bool flat = true;
    bool lit = false;              // colours come from compute_lit_color
    bool face_depends = false;     // a smooth colour depends on the face as well
    bool world_points = false;
    const float *vertex_planes = nullptr;   // four floats a vertex
    const float *face_planes = nullptr;     // four floats a face
    const int32_t *sides = nullptr;         // one word a face, 0 = back
    const float *vertex_colors = nullptr;   // three floats a vertex
    const float *face_colors = nullptr;     // three floats a face
    const float *parameters = nullptr;
    int32_t parameter_width = 0;
    int32_t texture_flags = 0;
    uint32_t front_alpha = 255;
    uint32_t back_alpha = 255;

    uint32_t *front_cache = nullptr;
    uint32_t *back_cache = nullptr;
    int32_t cache_entries = 0;
    // Unlit vertex colours: the device word of each vertex at the front
    // alpha, made once per draw in the drawing cache; null where every
    // corner packs its colour itself.
    const uint32_t *vertex_words = nullptr;

    float near = 0.0f;
    float near_z = 0.0f;
};

/* The lit colour of vertex `v` (or, flat, of face `f`) with the material
 * of `r`. */
uint32_t lit_color(strip_draw &d, tt_net_rendition *r, int32_t v, int32_t f, const float *plane, uint32_t alpha)
{
    const tt_material *material = front_material(r);
    const float *rgb = nullptr;
    if (d.vertex_colors && !d.flat)
        rgb = d.vertex_colors + 3 * static_cast<size_t>(v);
    else if (d.face_colors)
        rgb = d.face_colors + 3 * static_cast<size_t>(f);
    tt_material working;
    if (rgb && material) {
        // A shallow working copy: nothing of it is released.
        std::memcpy(static_cast<void *>(&working), material, sizeof working);
        working.diffuse[0] = rgb[0], working.diffuse[1] = rgb[1], working.diffuse[2] = rgb[2];
        material = &working;
    }
    const float *object = d.points + 3 * static_cast<size_t>(v);
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (d.world_points)
        lit_color_at_world_point(r, material, object, plane, c);
    else
        d.display->actions->compute_lit_color(r, r->face ? r->face->lights : nullptr, material, plane, object, c);
    return pack_device_color(d.display, c, alpha);
}

/* The colour word of vertex `v` of a triangle of face `f` (smooth), or of
 * the face (flat), drawn with `r` (front or back). */
uint32_t triangle_color(strip_draw &d, tt_net_rendition *r, bool back, int32_t v, int32_t f)
{
    const uint32_t alpha = back ? d.back_alpha : d.front_alpha;
    if (d.lit) {
        uint32_t *cache = back ? d.back_cache : d.front_cache;
        const int32_t key = d.flat ? f : v;
        if (!d.face_depends && cache && key >= 0 && key < d.cache_entries && cache[key] != 0)
            return cache[key];
        const float *plane = nullptr;
        if (!d.flat && d.vertex_planes && !(d.face_depends && d.face_planes && !d.set->normals))
            plane = d.vertex_planes + 4 * static_cast<size_t>(v);
        else if (d.face_planes)
            plane = d.face_planes + 4 * static_cast<size_t>(f);
        const uint32_t color = lit_color(d, r, v, f, plane, alpha);
        if (!d.face_depends && cache && key >= 0 && key < d.cache_entries)
            cache[key] = color;
        return color;
    }
    if (d.vertex_colors)
        return pack_device_color(d.display, d.vertex_colors + 3 * static_cast<size_t>(v), alpha);
    return pack_device_color(d.display, d.face_colors + 3 * static_cast<size_t>(f), alpha);
}

/* The device words of the set's unlit vertex colours at the front alpha,
 * one per vertex below the draw's vertex limit: the drawing cache's table
 * when it was made from the same colours and alpha, else a new table kept
 * in the cache for the draw's other sets. A shuffled shell visits its
 * vertices in no order, so reading one word a corner costs far less than
 * clamping and packing three floats a corner. Null when the cache holds a
 * table of other colours (the corners then pack their own). */
const uint32_t *unlit_vertex_words(const strip_draw &d, tt_polyhedron_cache *cache)
{
    if (cache->vertex_color_words) {
        if (cache->vertex_color_source == d.vertex_colors && cache->vertex_color_alpha == d.front_alpha &&
            cache->vertex_color_word_count >= d.vertex_count)
            return cache->vertex_color_words;
        return nullptr;
    }
    if (d.vertex_count <= 0)
        return nullptr;
    auto *words = pool_array<uint32_t>(static_cast<size_t>(d.vertex_count));
    // pack_color with its gamma test taken once for the table.
    const bool gamma = d.display->options.gamma_correction && d.display->device.gamma_allowed;
    const uint8_t *levels = d.display->device.intensity_table;
    const uint32_t alpha = d.front_alpha << 24;
    const float *rgb = d.vertex_colors;
    for (int32_t v = 0; v < d.vertex_count; ++v, rgb += 3) {
        uint32_t r = color_byte(rgb[0]), g = color_byte(rgb[1]), b = color_byte(rgb[2]);
        if (gamma)
            r = levels[r], g = levels[g], b = levels[b];
        words[v] = b | g << 8 | r << 16 | alpha;
    }
    cache->vertex_color_words = words;
    cache->vertex_color_source = d.vertex_colors;
    cache->vertex_color_word_count = d.vertex_count;
    cache->vertex_color_alpha = d.front_alpha;
    return words;
}

/* Fills the non-geometric streams of vertex `v` of a triangle of face
 * `f` for the plane-and-parameter road. */
void fill_shaded(const strip_draw &d, tt_net_rendition *r, int32_t v, int32_t f, batch_vertex &out)
{
    static const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float *plane = zero;
    if (d.vertex_planes)
        plane = d.vertex_planes + 4 * static_cast<size_t>(v);
    else if (d.face_planes)
        plane = d.face_planes + 4 * static_cast<size_t>(f);
    std::memcpy(out.plane, plane, sizeof out.plane);
    const tt_material *material = front_material(r);
    const float *rgb = nullptr;
    if (d.vertex_colors)
        rgb = d.vertex_colors + 3 * static_cast<size_t>(v);
    else if (d.face_colors)
        rgb = d.face_colors + 3 * static_cast<size_t>(f);
    else if (material)
        rgb = material->diffuse;
    static const float white[3] = {1.0f, 1.0f, 1.0f};
    if (!rgb)
        rgb = white;
    out.rgba[0] = rgb[0], out.rgba[1] = rgb[1], out.rgba[2] = rgb[2];
    out.rgba[3] = material ? material->opacity : 1.0f;
    const int32_t width = std::min(d.parameter_width, 16);
    if (d.parameters && width > 0)
        std::memcpy(out.parameters, d.parameters + static_cast<size_t>(v) * d.parameter_width,
                    sizeof(float) * static_cast<size_t>(width));
}

/* Makes the first parameter of a triangle continuous across the seam of
 * a wrapping mapping: an exact 0 takes the mean of the other two, and
 * while two values lie more than 0.7 apart the smaller one is raised by
 * 1. */
void wrap_first_parameter(batch_vertex *v)
{
    float *u[3] = {&v[0].parameters[0], &v[1].parameters[0], &v[2].parameters[0]};
    for (int i = 0; i < 3; ++i)
        if (*u[i] == 0.0f)
            *u[i] = 0.5f * (*u[(i + 1) % 3] + *u[(i + 2) % 3]);
    for (int guard = 0; guard < 8; ++guard) {
        bool changed = false;
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (std::fabs(*u[i] - *u[j]) > 0.7f) {
                    *(*u[i] < *u[j] ? u[i] : u[j]) += 1.0f;
                    changed = true;
                }
        if (!changed)
            break;
    }
}

/* The vertex where w = near on the edge from `a` (in front) to `b`
 * (behind, its x and y undivided). */
batch_vertex near_crossing(const strip_draw &d, const batch_vertex &a, const batch_vertex &b, int32_t streams)
{
    batch_vertex out = a;
    const float t = (d.near - a.w) / (b.w - a.w);
    out.x = ((b.x - a.x * a.w) * t + a.x * a.w) / d.near;
    out.y = ((b.y - a.y * a.w) * t + a.y * a.w) / d.near;
    out.z = d.near_z;
    out.w = d.near;
    if (streams & 1) {
        uint32_t c = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const float ca = static_cast<float>((a.color >> shift) & 0xFFu);
            const float cb = static_cast<float>((b.color >> shift) & 0xFFu);
            c |= static_cast<uint32_t>(ca + (cb - ca) * t) << shift;
        }
        out.color = c;
    }
    if (streams & 2) {
        for (int k = 0; k < 4; ++k) {
            out.plane[k] = a.plane[k] + (b.plane[k] - a.plane[k]) * t;
            out.rgba[k] = a.rgba[k] + (b.rgba[k] - a.rgba[k]) * t;
        }
        for (int k = 0; k < std::min(d.parameter_width, 16); ++k)
            out.parameters[k] = a.parameters[k] + (b.parameters[k] - a.parameters[k]) * t;
    }
    return out;
}

/* Streams of the batch: 1 colour words, 2 planes, colour floats and
 * parameters. */
constexpr int32_t STREAM_COLORS = 1;
constexpr int32_t STREAM_SHADED = 2;

void put_vertex(tt_triangle_batch *batch, const batch_vertex &v, int32_t streams, bool per_vertex_color,
                bool first_of_triangle)
{
    const int32_t i = batch->point_count++;
    batch->points[i] = tt_dc_point{v.x, v.y, v.z};
    if ((streams & STREAM_COLORS) && (per_vertex_color || first_of_triangle))
        batch->colors[batch->color_count++] = v.color;
    if (streams & STREAM_SHADED) {
        std::memcpy(&batch->planes[4 * static_cast<size_t>(i)], v.plane, sizeof v.plane);
        std::memcpy(&batch->color_floats[4 * static_cast<size_t>(i)], v.rgba, sizeof v.rgba);
        batch->plane_count = batch->color_float_count = batch->point_count;
        if (batch->parameter_width > 0) {
            std::memcpy(batch->parameters + static_cast<size_t>(i) * batch->parameter_width, v.parameters,
                        sizeof(float) * static_cast<size_t>(std::min(batch->parameter_width, 16)));
            batch->parameter_count = batch->point_count;
        }
    }
}

/* Puts one triangle (three vertices in order) into the batch, cut at the
 * near plane when one of them lies behind it. */
void put_triangle(strip_draw &d, tt_triangle_batch *batch, const batch_vertex *v, int32_t streams, bool clip)
{
    const bool per_vertex = !d.flat;
    if (!clip) {
        for (int k = 0; k < 3; ++k)
            put_vertex(batch, v[k], streams, per_vertex, k == 0);
        return;
    }
    // The triangle as a loop cut by w >= near keeps three or four
    // vertices in their order: one or two triangles.
    batch_vertex loop[4];
    int32_t n = 0;
    for (int k = 0; k < 3; ++k) {
        const batch_vertex &a = v[k];
        const batch_vertex &b = v[(k + 1) % 3];
        const bool a_in = a.w >= d.near, b_in = b.w >= d.near;
        if (a_in)
            loop[n++] = a;
        if (a_in != b_in && n < 4)
            loop[n++] = a_in ? near_crossing(d, a, b, streams) : near_crossing(d, b, a, streams);
    }
    if (n < 3)
        return;
    for (int k = 0; k < 3; ++k)
        put_vertex(batch, loop[k], streams, per_vertex, k == 0);
    if (n == 4) {
        const int idx[3] = {0, 2, 3};
        for (int k = 0; k < 3; ++k)
            put_vertex(batch, loop[idx[k]], streams, per_vertex, k == 0);
    }
}

/* Whether the strip's indices (and face indices) all lie inside the
 * counts; strips from callback routines are caller data. */
bool strip_in_range(const tt_tristrip *set, int32_t start, int32_t length, int32_t vertex_count, int32_t face_count)
{
    for (int32_t k = 0; k < length; ++k) {
        const int32_t v = set->vertex_indices[start + k];
        if (v < 0 || v >= vertex_count)
            return false;
        if (set->face_numbers && k >= 2) {
            const int32_t f = set->face_numbers[start + k];
            if (f < 0 || f >= face_count)
                return false;
        }
    }
    return true;
}

/* Vertex and face counts of a set that gives none: the largest index + 1
 * (negative indices are left out; such strips are dropped later). */
void work_out_counts(tt_tristrip *set)
{
    int32_t largest_vertex = -1, largest_face = -1;
    int32_t at = 0;
    for (int32_t s = 0; s < set->strip_count; ++s) {
        const int32_t length = std::abs(set->lengths[s]);
        if (length > set->vertex_entry_count - at)
            break;
        for (int32_t k = 0; k < length; ++k) {
            largest_vertex = std::max(largest_vertex, set->vertex_indices[at + k]);
            if (set->face_numbers && k >= 2)
                largest_face = std::max(largest_face, set->face_numbers[at + k]);
        }
        at += length;
    }
    if (set->vertex_count == 0)
        set->vertex_count = largest_vertex + 1;
    if (set->own_face_count == 0)
        set->own_face_count =
            set->face_numbers ? largest_face + 1 : std::max(0, set->vertex_entry_count - 2 * set->strip_count) + 1;
}

/* Lowers the set's hold on its cache; at 0 the cache is freed and the
 * set's field cleared. A surviving cache of no item drops the planes that
 * were built for this draw's rendition. */
void let_go_of_cache(tt_tristrip *set, bool made_here, bool keep_planes = false)
{
    tt_polyhedron_cache *cache = set->cache;
    if (!cache)
        return;
    if (--cache->reference_count <= 0) {
        free_polyhedron_cache(cache);
        set->cache = nullptr;
        return;
    }
    // A cache made for this draw is held by the record only through the
    // draw's own count; whoever kept it (a capture) holds its own.
    if (made_here)
        set->cache = nullptr;
    if (!cache->item && !keep_planes) {
        if (cache->vertex_normal_planes)
            pool_free(sizeof(float) * 4 * static_cast<size_t>(std::max(cache->vertex_count, 0)),
                      cache->vertex_normal_planes);
        if (cache->face_planes)
            free_aligned_block(cache->face_planes, static_cast<size_t>(std::max(cache->face_count, 0)),
                               4 * sizeof(float));
        cache->vertex_normal_planes = nullptr;
        cache->face_planes = nullptr;
    }
}

/* Transforms the item's points into the cache's device points, w values
 * and clip codes; the answer of the transformation becomes the cache's
 * transform state (0: nothing of the item can be seen). */
void transform_cache_points(tt_net_rendition *rendition, tt_polyhedron_cache *cache, const float *points)
{
    const int32_t count = cache->vertex_count;
    if (count <= 0 || !points) {
        cache->transform_state = 0;
        return;
    }
    if (!cache->device_points)
        cache->device_points = static_cast<float *>(new_aligned_block(static_cast<size_t>(count), 3 * sizeof(float)));
    if (!cache->w_values)
        cache->w_values = static_cast<float *>(new_aligned_block(static_cast<size_t>(count), sizeof(float)));
    if (!cache->clip_codes)
        cache->clip_codes = static_cast<uint8_t *>(pool_alloc_zeroed(static_cast<size_t>(count)));
    cache->transform_state = shell_cull_test(cache->bounding, rendition, count, points, cache->device_points,
                                             cache->w_values, cache->clip_codes);
}

} // namespace

/* ---- the batch ---- */

void init_triangle_batch(tt_triangle_batch *batch, int32_t parameter_width, int32_t texture_flags)
{
    batch->parameter_width = std::max(parameter_width, 0);
    batch->texture_flags = texture_flags;
    batch->parameter_block_size = 0;
    batch->parameters = batch->inline_parameters;
    if (batch->parameter_width > TRIANGLE_BATCH_INLINE_PARAMETERS) {
        batch->parameter_block_size = batch->parameter_width * 4 * TRIANGLE_BATCH_VERTICES;
        batch->parameters = static_cast<float *>(pool_alloc(static_cast<size_t>(batch->parameter_block_size)));
    }
    batch->rendition = nullptr;
    reset_triangle_batch(batch);
}

void reset_triangle_batch(tt_triangle_batch *batch)
{
    batch->point_count = batch->color_count = batch->plane_count = 0;
    batch->color_float_count = batch->parameter_count = 0;
    batch->rendition = nullptr;
}

void release_triangle_batch(tt_triangle_batch *batch)
{
    if (batch->parameter_block_size > 0)
        pool_free(static_cast<size_t>(batch->parameter_block_size), batch->parameters);
    batch->parameter_block_size = 0;
    batch->parameters = batch->inline_parameters;
}

void flush_triangle_batch(tt_net_rendition *rendition, tt_triangle_batch *batch, bool flat)
{
    const int32_t n = batch->point_count;
    if (n < 3 || !rendition) {
        reset_triangle_batch(batch);
        return;
    }
    tt_net_rendition *r = rendition;
    const tt_driver_actions *actions = r->display->actions;
    const int32_t count = -n;
    const tt_dc_point *points = batch->points;
    if (batch->plane_count > 0 || batch->color_float_count > 0 || batch->parameter_count > 0) {
        const float *colors = batch->color_float_count > 0 ? batch->color_floats : nullptr;
        const float *planes = batch->plane_count > 0 ? batch->planes : nullptr;
        const float *parameters = batch->parameter_count > 0 ? batch->parameters : nullptr;
        if (auto routine = bound_routine<textured_polytriangle_routine>(r, CALLBACK_DRAW_DC_TEXTURED_POLYTRIANGLE))
            routine(r, count, points, colors, planes, parameters, batch->parameter_width, batch->texture_flags);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_RESHADED_TRIANGLE))
            fan_out_dc_reshaded_polytriangle(r, count, points, colors, planes, parameters, batch->parameter_width,
                                             batch->texture_flags);
        else if (display_lacks_shading(r->display, false))
            draw_dc_triangles_unshaded(r, count, points, colors, planes);
        else
            actions->draw_dc_textured_polytriangle(r, count, points, colors, planes, parameters,
                                                   batch->parameter_width, batch->texture_flags);
    } else if (batch->color_count > 0 && flat) {
        if (auto routine = bound_routine<colorized_polytriangle_routine>(r, CALLBACK_DRAW_DC_COLORIZED_POLYTRIANGLE))
            routine(r, count, points, batch->colors, 0);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_COLORIZED_TRIANGLE))
            fan_out_3d_colorized_polytriangle(r, count, points, batch->colors, 0);
        else
            actions->draw_dc_colorized_polytriangle(r, count, points, batch->colors, 0);
    } else if (batch->color_count > 0) {
        if (auto routine = bound_routine<gouraud_polytriangle_routine>(r, CALLBACK_DRAW_DC_GOURAUD_POLYTRIANGLE))
            routine(r, count, points, batch->colors);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_GOURAUD_TRIANGLE))
            fan_out_dc_gouraud_polytriangle(r, count, points, batch->colors);
        else
            actions->draw_dc_gouraud_polytriangle(r, count, points, batch->colors);
    } else {
        if (auto routine = bound_routine<polytriangle_routine>(r, CALLBACK_DRAW_DC_POLYTRIANGLE))
            routine(r, count, points);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_TRIANGLE))
            fan_out_3d_polytriangle(r, count, points);
        else
            actions->draw_dc_polytriangle(r, count, points);
    }
    reset_triangle_batch(batch);
}

/* ---- planes ---- */

float *build_face_planes(tt_net_rendition *rendition, tt_tristrip *strips)
{
    tt_polyhedron_cache *cache = strips ? strips->cache : nullptr;
    if (!cache || !rendition || !rendition->transform)
        return nullptr;
    if (cache->face_planes)
        return cache->face_planes;
    const int32_t faces = std::max(std::min(strips->own_face_count, cache->face_count), 0);
    if (faces == 0)
        return nullptr;
    auto *out = static_cast<float *>(new_aligned_block(static_cast<size_t>(cache->face_count), 4 * sizeof(float)));
    cache->face_planes = out;
    const tt_transform_rendition *t = rendition->transform;
    const float *adjoint = modelling_adjoint(t);
    if (strips->face_planes) {
        transform_plane_list(faces, strips->face_planes, adjoint, out);
        return out;
    }
    // Without planes of its own: the plane of the first triangle of each
    // face, in the winding of the strip (every second strip triangle runs
    // the other way round).
    const float *points = strips->points;
    uint8_t *done = pool_array<uint8_t>(static_cast<size_t>(faces) + 1);
    const bool turned = (t->heuristics & HEURISTIC_HANDEDNESS_RIGHT) != 0;
    int32_t at = 0, face = -1;
    for (int32_t s = 0; s < strips->strip_count && points; ++s) {
        const int32_t length = std::abs(strips->lengths[s]);
        if (length > strips->vertex_entry_count - at)
            break;
        if (length < 3 || !strip_in_range(strips, at, length, strips->vertex_count, faces)) {
            at += length;
            continue;
        }
        const bool fan = strips->lengths[s] < 0;
        int32_t a = strips->vertex_indices[at], b = strips->vertex_indices[at + 1];
        for (int32_t k = 2; k < length; ++k) {
            const int32_t c = strips->vertex_indices[at + k];
            face = strips->face_numbers ? strips->face_numbers[at + k] : face + 1;
            if (face >= 0 && face < faces && !done[face]) {
                const float *pa = points + 3 * static_cast<size_t>(a);
                const float *pb = points + 3 * static_cast<size_t>(b);
                const float *pc = points + 3 * static_cast<size_t>(c);
                const float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
                const float e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
                float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
                const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (len > 0.0f)
                    for (float &x : n)
                        x /= len;
                bool flip = !fan && ((k - 2) & 1);
                if (turned)
                    flip = !flip;
                if (flip)
                    for (float &x : n)
                        x = -x;
                transform_plane(pa, n, adjoint, out + 4 * static_cast<size_t>(face));
                done[face] = 1;
            }
            if (!fan)
                a = b;
            b = c;
        }
        at += length;
    }
    pool_free(static_cast<size_t>(faces) + 1, done);
    return out;
}

float *build_vertex_normal_planes(tt_net_rendition *rendition, tt_tristrip *strips)
{
    tt_polyhedron_cache *cache = strips ? strips->cache : nullptr;
    if (!cache || !rendition || !rendition->transform)
        return nullptr;
    if (cache->vertex_normal_planes)
        return cache->vertex_normal_planes;
    const int32_t count = std::max(std::min(strips->vertex_count, cache->vertex_count), 0);
    if (cache->vertex_count <= 0)
        return nullptr;
    float *out = pool_array<float>(4 * static_cast<size_t>(cache->vertex_count));
    cache->vertex_normal_planes = out;
    if (strips->normals && strips->points)
        make_transformed_planes(count, strips->points, strips->normals, modelling_adjoint(rendition->transform),
                                out);
    else
        std::memset(out, 0, sizeof(float) * 4 * static_cast<size_t>(count));
    return out;
}

const int32_t *build_face_side_values(tt_net_rendition *rendition, tt_tristrip *strips)
{
    if (!rendition || !strips)
        return nullptr;
    int32_t faces = std::max(strips->own_face_count, 0);
    if (strips->cache)
        faces = std::min(faces, strips->cache->face_count);
    const float *planes = nullptr;
    bool object_space = false;
    if (strips->cache && strips->cache->face_planes) {
        planes = strips->cache->face_planes;
    } else if (strips->face_planes) {
        planes = strips->face_planes;
        object_space = true;
    } else {
        planes = build_face_planes(rendition, strips);
    }
    if (!planes)
        return nullptr;
    const int32_t *sides = compute_face_side_values(faces, rendition, planes, object_space);
    strips->face_sides = sides;
    return sides;
}

void lit_color_at_world_point(tt_net_rendition *rendition, const tt_material *material, const float *point,
                              const float *plane, float *color)
{
    float world[3];
    to_world(rendition->transform, point, world);
    rendition->display->actions->compute_lit_color(rendition, rendition->face ? rendition->face->lights : nullptr,
                                                   material, plane, world, color);
}

/* ---- the action ---- */

void default_draw_3d_tristrip(tt_net_rendition *rendition, tt_tristrip *strips)
{
    if (!rendition || !strips || !rendition->display || !rendition->transform)
        return;
    if (strips->strip_count <= 0 || !strips->lengths || !strips->vertex_indices || !strips->points)
        return;

    if (strips->vertex_count == 0 || strips->own_face_count == 0)
        work_out_counts(strips);
    if (strips->vertex_count <= 0)
        return;

    tt_triangle_batch *batch = pool_new<tt_triangle_batch>();
    init_triangle_batch(batch, strips->parameters ? strips->parameter_width : 0, strips->texture_flags);

    // The cache: shared by every set of one item and draw.
    const bool made_here = !strips->cache;
    if (!strips->cache) {
        strips->cache = new_polyhedron_cache(nullptr);
        strips->cache->vertex_count = strips->vertex_count;
        strips->cache->face_count = strips->own_face_count;
    } else {
        ++strips->cache->reference_count;
        if (strips->cache->vertex_count < 0)
            strips->cache->vertex_count = strips->vertex_count;
        if (strips->cache->face_count < 0)
            strips->cache->face_count = strips->own_face_count;
    }
    tt_polyhedron_cache *cache = strips->cache;
    // Nothing may be read past what the cache holds.
    const int32_t vertex_limit = std::min(strips->vertex_count, cache->vertex_count);
    const int32_t face_limit = std::min(strips->own_face_count, cache->face_count);

    if (cache->transform_state == -1)
        transform_cache_points(rendition, cache, strips->points);
    strip_draw d;
    if (cache->transform_state == 0 || !cache->device_points) {
        let_go_of_cache(strips, made_here);
        release_triangle_batch(batch);
        pool_delete(batch);
        return;
    }

    tt_net_rendition *r = rendition;
    const tt_transform_rendition *t = r->transform;
    d.rendition = r;
    d.set = strips;
    d.cache = cache;
    d.display = r->display;
    d.points = strips->points;
    d.device = cache->device_points;
    d.w = cache->w_values;
    d.codes = cache->clip_codes;
    d.vertex_count = vertex_limit;
    d.face_count = face_limit;
    d.near = t->near_limit;
    d.near_z = t->depth_range[0] * t->depth_scale;
    const tt_material *front = front_material(r);
    d.front_alpha = static_cast<uint32_t>((front ? front->opacity : 1.0f) * 255.99f) & 0xFFu;
    d.parameters = strips->parameters;
    d.parameter_width = strips->parameters ? strips->parameter_width : 0;
    d.texture_flags = strips->texture_flags;
    d.vertex_colors = strips->colors;
    d.face_colors = strips->face_colors;

    bool face_sides_needed = false;
    d.selection = r->display->selection_in_progress != 0;
    if (!d.selection) {
        if (t->flags & TRANSFORM_CULL_BACK_FACES) {
            d.cull = true;
            face_sides_needed = true;
        } else if ((t->heuristics & HEURISTIC_HANDEDNESS) && r->face && r->face->front != r->face->back) {
            d.back = back_face_rendition(r);
            const tt_material *back = front_material(d.back);
            d.back_alpha = static_cast<uint32_t>((back ? back->opacity : 1.0f) * 255.99f) & 0xFFu;
            face_sides_needed = true;
        }
        d.fog = switch_on(r, RO_SWITCH_ATMOSPHERIC);
        d.textured = (interpolation(r) & INTERPOLATE_TEXTURE_FACES) && texture_in_use(r);
        d.per_pixel = (interpolation(r) & INTERPOLATE_LIGHTING_FACES_PHONG) || (d.textured && sixth_texture(r));
        if (strips->normals || d.per_pixel || ((d.parameters || d.textured) && !strips->face_planes))
            d.vertex_planes = build_vertex_normal_planes(r, strips);
        else if (strips->face_planes)
            d.face_planes = build_face_planes(r, strips);
        const tt_light_list *lights = r->face ? r->face->lights : nullptr;
        d.world_points = lights && (lights->non_distant == RENDITION_YES || d.fog ||
                                    switch_on(r, RO_SWITCH_LOCAL_VIEWER)) &&
                         !identity(t->modelling);
        if (face_sides_needed)
            d.sides = strips->face_sides ? strips->face_sides : build_face_side_values(r, strips);
    }
    d.flat = !d.parameters && !strips->normals && !strips->colors && !d.fog;

    // Deferred sorted transparency: the whole set goes to the capture
    // unless a point lies behind the near plane.
    const tt_effects_rendition *e = r->effects;
    if (e && e->transparency_deferred && !(strips->data_flags & RECORD_DATA_NO_TRANSPARENCY_CAPTURE) &&
        (e->transparency_hsr_algorithm & HSR_Z_SORT_ONLY) && e->transparency_style != TRANSPARENCY_STYLE_SCREEN_DOOR &&
        strips->strip_count < CAPTURE_STRIP_LIMIT) {
        bool behind = false;
        for (int32_t i = 0; i < vertex_limit && !behind; ++i)
            behind = (d.codes[i] & OUTCODE_BEHIND) != 0;
        if (!behind) {
            const int32_t flags = (face_sides_needed ? CAPTURE_STRIPS_FACE_SIDES : 0) |
                                  (d.vertex_planes ? CAPTURE_STRIPS_VERTEX_PLANES : 0) |
                                  (sixth_texture(r) ? CAPTURE_STRIPS_SIXTH_TEXTURE : 0);
            capture_transparent_strip_set(strips, r, d.back, flags);
            // The capture lights its triangles later with the cache's planes.
            let_go_of_cache(strips, made_here, true);
            if (d.back)
                free_net_rendition(d.back);
            release_triangle_batch(batch);
            pool_delete(batch);
            return;
        }
    }

    // Lit colours are kept per vertex (or face) so that each is lit once.
    uint32_t frame_front[FRAME_COLOR_ENTRIES], frame_back[FRAME_COLOR_ENTRIES];
    size_t allocated_entries = 0;
    if (!d.selection && !d.parameters && !d.per_pixel && (strips->normals || d.face_planes || d.fog)) {
        d.lit = true;
        d.cache_entries = std::max(d.vertex_count, d.face_count);
        d.face_depends = !d.flat && ((strips->normals && strips->face_colors) || (strips->colors && d.face_planes));
        if (d.cache_entries <= FRAME_COLOR_ENTRIES) {
            d.front_cache = frame_front;
            d.back_cache = frame_back;
        } else {
            allocated_entries = static_cast<size_t>(d.cache_entries);
            d.front_cache = pool_array<uint32_t>(allocated_entries);
            d.back_cache = pool_array<uint32_t>(allocated_entries);
        }
        std::memset(d.front_cache, 0, sizeof(uint32_t) * static_cast<size_t>(d.cache_entries));
        std::memset(d.back_cache, 0, sizeof(uint32_t) * static_cast<size_t>(d.cache_entries));
    }
    const bool shaded = !d.selection && (d.parameters || d.per_pixel);
    const bool colored = !d.selection && !shaded && (d.lit || d.vertex_colors || d.face_colors);
    const int32_t streams = (shaded ? STREAM_SHADED : 0) | (colored ? STREAM_COLORS : 0);
    const bool wraps = shaded && d.parameters && d.parameter_width > 0 && (d.texture_flags & TEXTURE_WRAPS_PARAMETERS);
    if (colored && !d.lit && d.vertex_colors)
        d.vertex_words = unlit_vertex_words(d, cache);

    int32_t at = 0, face = -1;
    for (int32_t s = 0; s < strips->strip_count; ++s) {
        const int32_t given = strips->lengths[s];
        const int32_t length = std::abs(given);
        if (length > strips->vertex_entry_count - at)
            break;
        const bool usable = length >= 3 && strip_in_range(strips, at, length, d.vertex_count, d.face_count);
        if (!usable) {
            // The strip's faces keep their numbers.
            if (!strips->face_numbers && length >= 3)
                face += length - 2;
            at += length;
            continue;
        }
        const bool fan = given < 0;
        int32_t a = strips->vertex_indices[at], b = strips->vertex_indices[at + 1];
        for (int32_t k = 2; k < length; ++k) {
            const int32_t c = strips->vertex_indices[at + k];
            // A shell's strips name its vertices in no order: the data of
            // the vertex a few places on is asked for now (hints only).
            if (k + VERTICES_AHEAD < length) {
                const int32_t ahead = strips->vertex_indices[at + k + VERTICES_AHEAD];
                __builtin_prefetch(d.device + 3 * static_cast<size_t>(ahead));
                __builtin_prefetch(d.w + ahead);
                __builtin_prefetch(d.codes + ahead);
                if (d.vertex_words)
                    __builtin_prefetch(d.vertex_words + ahead);
            }
            face = strips->face_numbers ? strips->face_numbers[at + k] : face + 1;
            const int32_t tri[3] = {a, b, c};
            if (fan)
                b = c;
            else
                a = b, b = c;

            bool back = false;
            tt_net_rendition *use = r;
            if (d.sides && face < d.face_count && d.sides[face] == 0) {
                if (d.cull)
                    continue;
                if (d.back) {
                    back = true;
                    use = d.back;
                }
            }
            if (batch->point_count > 0 && batch->rendition != use)
                flush_triangle_batch(batch->rendition, batch, d.flat);
            const uint8_t c0 = d.codes[tri[0]], c1 = d.codes[tri[1]], c2 = d.codes[tri[2]];
            if (c0 & c1 & c2 & static_cast<uint8_t>(~POINT_OUTSIDE_PLANE))
                continue;
            batch->rendition = use;

            batch_vertex v[3];
            for (int i = 0; i < 3; ++i) {
                const float *p = d.device + 3 * static_cast<size_t>(tri[i]);
                v[i].x = p[0], v[i].y = p[1], v[i].z = p[2], v[i].w = d.w[tri[i]];
            }
            if (colored) {
                if (d.flat) {
                    v[0].color = triangle_color(d, use, back, tri[0], face);
                    v[1].color = v[2].color = v[0].color;
                } else if (d.vertex_words && !back) {
                    for (int i = 0; i < 3; ++i)
                        v[i].color = d.vertex_words[tri[i]];
                } else {
                    for (int i = 0; i < 3; ++i)
                        v[i].color = triangle_color(d, use, back, tri[i], face);
                }
            }
            if (shaded) {
                for (int i = 0; i < 3; ++i)
                    fill_shaded(d, use, tri[i], face, v[i]);
                if (wraps)
                    wrap_first_parameter(v);
            }
            const bool clip = ((c0 | c1 | c2) & OUTCODE_BEHIND) != 0;
            put_triangle(d, batch, v, streams, clip);
            if (batch->point_count >= TRIANGLE_BATCH_FLUSH_AT)
                flush_triangle_batch(use, batch, d.flat);
        }
        at += length;
        if (s + 1 < strips->strip_count && strip_interrupted(d.display))
            break;
    }
    if (batch->point_count > 0)
        flush_triangle_batch(batch->rendition, batch, d.flat);

    if (allocated_entries > 0) {
        pool_free(sizeof(uint32_t) * allocated_entries, d.front_cache);
        pool_free(sizeof(uint32_t) * allocated_entries, d.back_cache);
    }
    release_triangle_batch(batch);
    pool_delete(batch);
    if (d.back)
        free_net_rendition(d.back);
    let_go_of_cache(strips, made_here);
}

namespace {

/* The standard action of the strip-set slot, and the lighting of
 * object-space points that the sorted transparent replay asks for. */
struct tristrip_drawing_registration {
    tristrip_drawing_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_tristrip, &default_draw_3d_tristrip);
        core_hooks.world_point_lit_color = lit_color_at_world_point;
    }
} const tristrip_drawing_registration_instance;

} // namespace
