/*
 * polymarker_drawing.cpp - the standard draw_3d_polymarker (see
 * polymarker_drawing.h).
 *
 * Relies on the polyhedron drawing cache (geometry/polyhedron_cache), the
 * colour-map index rule of draw/polyhedron_colors, the point transform and
 * culling of draw/cull_tests, the compute_lit_color action (or, for
 * markers with texture parameters, the lighting routine itself, which
 * takes them), the size units and the single-marker fan-outs.
 *
 * Colour-map entries are materials: a marker coloured by index takes the
 * entry's diffuse colour (entry numbers wrapped into the map, negative
 * ones included) and, when some entry defines more than that, is lit with
 * its entry's own material.
 */
#include "draw/polymarker_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/color_map.h"
#include "attributes/material.h"
#include "attributes/size_units.h"
#include "database/containers.h"
#include "draw/cull_tests.h"
#include "update/device_units.h"
#include "update/fan_out.h"
#include "update/point_transforms.h"
#include "draw/polyhedron_colors.h"
#include "draw/software_lighting.h"
#include "geometry/draw_sets.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// Draws a set of 3D markers by turning each visible vertex into a device point, with an optional
// colour and size factor, and sending the whole batch out in one call. Transformed points and clip
// codes live in a polyhedron cache that other drawing of the same item can share, so each draw
// takes a hold on it and gives it back at the end. Colours run through up to two stages,
// colour-map lookup and then lighting, each replacing the array used by the one before. Changes to
// attributes are made on a cloned rendition, which is freed after the batch has gone out.
constexpr int32_t CALLBACK_DRAW_DC_POLYMARKER = 65;
constexpr int32_t CALLBACK_DRAW_DC_COLORIZED_POLYMARKER = 66;

using polymarker_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const float *, const float *);
using colorized_polymarker_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *,
                                              int32_t, const float *, const float *);

// The cast is unchecked: the caller must pair the slot number with the matching routine type,
// since the compiler cannot notice a wrong pair. An empty slot comes back as null, which callers
// read as "not bound".
template <typename Routine>
Routine bound_routine(const tt_net_rendition *r, int32_t point)
{
    if (!r->callbacks)
        return nullptr;
    return reinterpret_cast<Routine>(r->callbacks->routines[point]);
}

/* A pool array freed at the end of the scope. */
template <typename T>
class pool_buffer {
public:
    // A count of 0 allocates nothing and leaves get() null. The drawing code uses that as its test
    // for "this array is not needed", so the size expression and the later null check work as one
    // decision.
    explicit pool_buffer(size_t count) : count_(count), data_(count ? pool_array<T>(count) : nullptr) {}
    ~pool_buffer()
    {
        // The pool wants the byte size back on freeing, which is why the count is kept beside the
        // pointer.
        if (data_)
            pool_free(count_ * sizeof(T), data_);
    }
    // Copying is forbidden because two owners would free the same block twice.
    pool_buffer(const pool_buffer &) = delete;
    pool_buffer &operator=(const pool_buffer &) = delete;
    T *get() const { return data_; }
    T &operator[](size_t i) const { return data_[i]; }

private:
    size_t count_;
    T *data_;
};

// A missing matrix and one with no flags set both count as identity, so callers can skip the
// arithmetic altogether.
bool identity(const tt_matrix *m) { return !m || m->flags == 0; }

/* The colour-map entry of a whole index: (index + 0.5, truncated) taken
 * modulo the entry count into 0 .. n-1, negative indices included. */
int32_t entry_of(float index, int32_t n)
{
    // Infinite, NaN and huge indices go to entry 0 before the conversion to an integer, which
    // would be undefined for values out of range.
    if (!std::isfinite(index) || std::fabs(index) > 1.0e9f)
        return 0;
    // With n = 5, index 7 becomes 7.5, truncates to 7 and gives entry 2; index -3 becomes -2.5,
    // truncates to -2 and gives -2 + 5 = 3. The remainder keeps the sign of the dividend, hence
    // the correction on the next line. n must not be 0.
    const int64_t k = static_cast<int64_t>(std::trunc(static_cast<double>(index) + 0.5)) % n;
    return static_cast<int32_t>(k < 0 ? k + n : k);
}

// Multiplies the point as a row vector, so the translation sits in elements 12 to 14: moving by
// (5, 0, 0) takes (1, 2, 3) to (6, 2, 3). `out` must not overlap `p`, because p is still read
// after the first component is written.
void to_world(const tt_transform_rendition *t, const float *p, float *out)
{
    const tt_matrix *m = t->modelling;
    if (identity(m)) {
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        return;
    }
    const float *e = m->elements;
    float w = p[0] * e[3] + p[1] * e[7] + p[2] * e[11] + e[15];
    // A zero homogeneous weight is replaced by 1 to keep the division defined.
    if (w == 0.0f)
        w = 1.0f;
    for (int k = 0; k < 3; ++k)
        out[k] = (p[0] * e[k] + p[1] * e[4 + k] + p[2] * e[8 + k] + e[12 + k]) / w;
}

// Returns null for an identity modelling matrix, meaning the normals need no transform. Otherwise
// the inverse is completed on first use and kept in the matrix itself, so the pointer is borrowed
// and lives only as long as that matrix.
const float *modelling_adjoint(const tt_transform_rendition *t)
{
    tt_matrix *m = t->modelling;
    if (identity(m))
        return nullptr;
    if (!(m->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(m);
    return m->inverse;
}

uint8_t color_byte(float c)
{
    // Clamping comes first so the conversion stays in range. The factor 255.99 lets 1.0 reach 255
    // without ever giving 256; 0.5 gives 127.
    const float v = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    return static_cast<uint8_t>(v * 255.99f);
}

// The pointer is borrowed from the vertex part, so it must be fetched again whenever that part is
// replaced.
const tt_material *vertex_material(const tt_net_rendition *r)
{
    return r->vertex && r->vertex->material ? &r->vertex->material->material : nullptr;
}

/* A clone whose vertex-marker and marker parts are one part with a
 * material without textures: markers coloured by index are not
 * textured. */
tt_net_rendition *untextured_rendition(tt_net_rendition *rendition)
{
    // The caller must have checked that the vertex part exists, and it must free the returned
    // clone.
    tt_net_rendition *r = clone_net_rendition(rendition);
    tt_marker_rendition *part = clone_marker_rendition(r, r->vertex);
    tt_material_rendition *material = part->material ? clone_material_rendition(r, part->material) : nullptr;
    if (material) {
        // The fields to keep are copied out before the material is released below; everything
        // else, texture data included, stays zero.
        tt_material kept{};
        std::memcpy(kept.diffuse, material->material.diffuse, sizeof kept.diffuse);
        std::memcpy(kept.channel_colors, material->material.channel_colors, sizeof kept.channel_colors);
        kept.gloss = material->material.gloss;
        kept.index = material->material.index;
        kept.opacity = material->material.opacity;
        // Flags are masked to match the copied fields, so no flag announces data that has been
        // dropped.
        kept.flags = material->material.flags & (MATERIAL_DIFFUSE | channel_color_bit(0) | channel_color_bit(1) |
                                                 channel_color_bit(2) | channel_color_bit(3));
        // Releases what the cloned material holds before its bytes are overwritten; in the other
        // order those pointers would be lost.
        release_material(&material->material);
        std::memcpy(static_cast<void *>(&material->material), &kept, sizeof kept);
        material->texture_flag = RENDITION_NO;
        release_material_rendition(part->material);
        part->material = material;
    }
    release_marker_rendition(r->vertex);
    release_marker_rendition(r->marker);
    // One part now fills two fields, and each field counts as one holder, so freeing the clone
    // releases it exactly twice.
    part->reference_count = 2;
    r->vertex = r->marker = part;
    return r;
}

/* The rendition whose marker part is the vertex-marker part with its
 * half sizes resolved in pixels. */
tt_net_rendition *sized_rendition(tt_net_rendition *r, bool *cloned)
{
    if (!r->vertex)
        return r;
    if (r->marker != r->vertex) {
        // The caller's rendition is never altered: a clone is made first, unless an earlier step
        // already made one. `cloned` tells the caller that it has to free the result.
        if (!*cloned) {
            r = clone_net_rendition(r);
            *cloned = true;
        }
        // The new hold is taken before the old marker part is released, so the count matches the
        // two fields that now point at the vertex part.
        ++r->vertex->reference_count;
        release_marker_rendition(r->marker);
        r->marker = r->vertex;
    }
    tt_marker_rendition *marker = r->marker;
    // A half height below 0 marks a size not yet turned into pixels; anything else is ready to
    // use.
    if (marker->half_height >= 0.0f)
        return r;
    if (!*cloned) {
        r = clone_net_rendition(r);
        *cloned = true;
    }
    // One private part serves as both the marker and the vertex part.
    tt_marker_rendition *copy = clone_marker_rendition(r, marker);
    // Each field gives up its own hold on the old part, which is why two releases are needed even
    // though both point to the same one.
    release_marker_rendition(r->marker);
    release_marker_rendition(r->vertex);
    copy->reference_count = 2;
    r->marker = r->vertex = copy;
    // A bare size is a multiple of the reference size rather than a measurement in some unit.
    const int32_t kind = copy->size_units == SIZE_UNIT_NONE ? SIZE_KIND_REFERENCE : copy->size_units;
    const float s = size_to_device_units(r, kind, copy->size, 1.0f, 0, nullptr);
    float aspect = r->display->geometry.pixel_aspect_ratio;
    if (aspect <= 0.0f)
        aspect = 1.0f;
    // The size is the full height, so a size of 10 pixels with an aspect ratio of 2 gives a half
    // height of 5 and a half width of 10. The values land in the private copy, leaving the shared
    // part unresolved.
    copy->half_height = 0.5f * s;
    copy->half_width = 0.5f * s * aspect;
    return r;
}

/* Gives up the record's hold on its cache: at 0 the cache is freed and
 * the field cleared; a surviving cache of no item drops its vertex normal
 * planes, which belong to this draw's rendition. */
void let_go_of_cache(tt_polymarker *markers, bool made_here, bool keep_planes = false)
{
    tt_polyhedron_cache *cache = markers->cache;
    if (!cache)
        return;
    // Balances the hold taken at the start of the draw, so it must run exactly once on each path
    // that leaves after that point.
    if (--cache->reference_count <= 0) {
        free_polyhedron_cache(cache);
        markers->cache = nullptr;
        return;
    }
    // A cache made for this draw is held by the record only through the
    // draw's own count; whoever kept it (a capture) holds its own.
    if (made_here)
        markers->cache = nullptr;
    if (!cache->item && !keep_planes && cache->vertex_normal_planes) {
        // The byte count has to match the allocation in the drawing function: four floats for each
        // vertex of the cache, not just for those drawn.
        pool_free(sizeof(float) * 4 * static_cast<size_t>(std::max(cache->vertex_count, 0)),
                  cache->vertex_normal_planes);
        cache->vertex_normal_planes = nullptr;
    }
}

} // namespace

// `point` is in object coordinates and is carried to world space here, so passing an already
// transformed point would apply the modelling matrix twice. The lights come from the vertex part,
// and without one there are none. Texture parameters choose the direct lighting routine; otherwise
// the replaceable action is called.
void lit_marker_color_at_world_point(const float *point, tt_net_rendition *rendition, const tt_material *material,
                                     const float *plane, const float *parameters, int32_t width, float *color)
{
    float world[3];
    to_world(rendition->transform, point, world);
    const tt_light_list *lights = rendition->vertex ? rendition->vertex->lights : nullptr;
    if (parameters && width > 0)
        compute_lit_color_at(rendition, lights, material, world, nullptr, plane, parameters, width, color);
    else
        rendition->display->actions->compute_lit_color(rendition, lights, material, plane, world, color);
}

// Works in two index spaces: v numbers vertices and selects points, colours, normals and clip
// codes, while m numbers markers and may reach the same v repeatedly through the index list.
// Per-vertex results are prepared first, then gathered per marker into compact output arrays.
void default_draw_3d_polymarker(tt_net_rendition *rendition, tt_polymarker *markers)
{
    if (!rendition || !markers || !rendition->display || !rendition->transform)
        return;
    // Loose positions are drawn in sequence, so any index list in the record is ignored for them.
    const bool loose = (markers->batch_flags & POLYMARKER_LOOSE_POSITIONS) != 0;
    const float *points = loose ? markers->positions : markers->points;
    const int32_t *indices = loose ? nullptr : markers->vertex_indices;
    if (!points)
        return;

    // The vertex count, and the markers to draw.
    int32_t vertex_count = loose ? markers->vertex_count : markers->point_count;
    int32_t marker_count = 0;
    if (indices) {
        marker_count = markers->vertex_count;
        // With no point count given, the index list tells how far the points must reach: indices
        // 4, 0, 2 need 5 vertices. If all are negative the count becomes 0 and nothing is drawn.
        if (vertex_count == 0) {
            int32_t largest = -1;
            for (int32_t i = 0; i < marker_count; ++i)
                largest = std::max(largest, indices[i]);
            vertex_count = largest + 1;
        }
    } else {
        if (vertex_count == 0)
            vertex_count = markers->vertex_count;
        marker_count = vertex_count;
    }
    if (vertex_count <= 0 || marker_count <= 0)
        return;

    // The cache: shared with the item's strips and edges.
    const bool made_here = !markers->cache;
    // `made_here` is recorded beforehand because this branch fills the field it tests. A new cache
    // starts with this draw's hold; an existing one gets an extra hold, so it cannot vanish during
    // the draw.
    if (!markers->cache) {
        markers->cache = new_polyhedron_cache(nullptr);
        markers->cache->vertex_count = vertex_count;
    } else {
        ++markers->cache->reference_count;
    }
    tt_polyhedron_cache *cache = markers->cache;
    // Nothing is read past what the cache holds.
    const int32_t limit = std::min(vertex_count, cache->vertex_count);
    // State -1 means the points have not been transformed yet. Any other value is reused, so
    // drawing that shares the cache does this work once.
    if (cache->transform_state == -1 && limit > 0) {
        const int32_t count = cache->vertex_count;
        // Blocks are sized for the cache's full vertex count, not for `limit`, because other users
        // of the cache rely on that count. The sizes are 12 bytes for three floats and 4 for one.
        if (!cache->device_points)
            cache->device_points = static_cast<float *>(new_aligned_block(static_cast<size_t>(count), 12));
        if (!cache->w_values)
            cache->w_values = static_cast<float *>(new_aligned_block(static_cast<size_t>(count), 4));
        if (!cache->clip_codes)
            cache->clip_codes = static_cast<uint8_t *>(pool_alloc_zeroed(static_cast<size_t>(count)));
        cache->transform_state = shell_cull_test(cache->bounding, rendition, limit, points, cache->device_points,
                                                 cache->w_values, cache->clip_codes);
    }
    // State 0 means nothing is visible. No rendition has been cloned yet, so the cache hold is the
    // only thing to give back.
    if (cache->transform_state == 0 || limit <= 0 || !cache->device_points) {
        let_go_of_cache(markers, made_here);
        return;
    }

    tt_net_rendition *r = rendition;
    bool cloned = false;
    const float *colors = markers->colors;
    const tt_material *entry_materials = nullptr;  // per colour-map entry, or null
    int32_t entries = 0;
    const float *parameters = markers->parameters;
    int32_t width = markers->parameter_width;

    // Colours by colour-map index.
    if (markers->color_indices) {
        if (r->vertex && r->vertex->material && r->vertex->material->texture_flag == RENDITION_YES) {
            r = untextured_rendition(r);
            cloned = true;
        }
        const tt_color_map *map = r->window && r->window->color_map
                                      ? reinterpret_cast<const tt_color_map *>(r->window->color_map->source)
                                      : nullptr;
        // A missing map gives 0 entries, which keeps `entry_materials` null and so prevents a
        // modulo by zero in entry_of.
        entries = map && map->entries ? map->count : 0;
        // Without blending, a marker whose entry defines more than a
        // diffuse colour is lit with the entry's own material.
        if (!markers->blend_indices && entries > 0 && (map->flags & ~MATERIAL_DIFFUSE_BOTH))
            entry_materials = map->entries;
        const uint32_t texture_channels = 0xFF00u;
        // Texture parameters survive only for unblended indices into a map that carries texture
        // channels. Clearing both variables sends the lighting below down its path without
        // parameters.
        if (markers->blend_indices || !map || !(map->flags & texture_channels)) {
            parameters = nullptr;
            width = 0;
        }
        // The array is kept in the cache but refilled on each draw, for the first `limit`
        // vertices.
        if (!cache->vertex_marker_colors)
            cache->vertex_marker_colors = pool_array<float>(3 * static_cast<size_t>(cache->vertex_count));
        float *out = cache->vertex_marker_colors;
        for (int32_t v = 0; v < limit; ++v)
            if (!color_map_index_color(r, markers->color_indices[v], markers->blend_indices != 0, out + 3 * v))
                mark_missing_color_map(cache);
        colors = out;
    }

    // Lighting.
    const bool fog = r->options && (r->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_ATMOSPHERIC);
    // Normals, texture parameters or fog each make lighting necessary. With none of them the
    // buffer stays null and the colours found so far, if any, are used as they are.
    pool_buffer<float> lit(markers->normals || parameters || fog ? 3 * static_cast<size_t>(limit) : 0);
    if (lit.get()) {
        if (!cache->vertex_normal_planes) {
            cache->vertex_normal_planes = pool_array<float>(4 * static_cast<size_t>(cache->vertex_count));
            if (markers->normals)
                make_transformed_planes(limit, points, markers->normals, modelling_adjoint(r->transform),
                                        cache->vertex_normal_planes);
        }
        const tt_material *material = vertex_material(r);
        tt_material working;
        const bool world = !identity(r->transform->modelling);
        // Lighting runs once per vertex even if several markers share it: indices 3, 3, 1 light
        // vertices 3 and 1 once each. Vertices no marker refers to are never written in `lit`, and
        // the output loop never reads them because it applies the same index and range test.
        std::vector<uint8_t> done(static_cast<size_t>(limit), 0);
        for (int32_t m = 0; m < marker_count; ++m) {
            const int32_t v = indices ? indices[m] : m;
            if (v < 0 || v >= limit || done[v])
                continue;
            done[v] = 1;
            const tt_material *use = material;
            if (entry_materials) {
                use = &entry_materials[entry_of(markers->color_indices[v], entries)];
            } else if (colors && material) {
                // Puts the vertex colour into a byte copy of the material, so the shared one stays
                // unchanged. The copy shares the original's pointers and is only lent to the
                // lighting call.
                std::memcpy(static_cast<void *>(&working), material, sizeof working);
                std::memcpy(working.diffuse, colors + 3 * v, sizeof working.diffuse);
                use = &working;
            }
            const float *plane = markers->normals ? cache->vertex_normal_planes + 4 * static_cast<size_t>(v) : nullptr;
            const float *own = parameters && width > 0 ? parameters + static_cast<size_t>(v) * width : nullptr;
            float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            // With an identity modelling matrix the object point already is the world point, so
            // the other two branches pass it straight on.
            if (world)
                lit_marker_color_at_world_point(points + 3 * v, r, use, plane, own, width, c);
            else if (own)
                compute_lit_color_at(r, r->vertex ? r->vertex->lights : nullptr, use, points + 3 * v, nullptr, plane,
                                     own, width, c);
            else
                r->display->actions->compute_lit_color(r, r->vertex ? r->vertex->lights : nullptr, use, plane,
                                                       points + 3 * v, c);
            std::memcpy(&lit[3 * static_cast<size_t>(v)], c, 3 * sizeof(float));
        }
        colors = lit.get();
    }

    // Passing `cloned` along lets sizing reuse the clone made for untextured markers instead of
    // making a second one.
    r = sized_rendition(r, &cloned);
    const tt_material *material = vertex_material(r);
    // Opacity goes into the colour only when transparency is deferred: 0.5 gives 127. Otherwise
    // markers are sent as fully opaque.
    const uint32_t alpha = r->effects && r->effects->transparency_deferred
                               ? static_cast<uint32_t>((material ? material->opacity : 1.0f) * 255.99f) & 0xFFu
                               : 255u;

    // Markers in the perspective world unit shrink with distance.
    const tt_camera *camera = r->transform->camera;
    float *sizes = nullptr;
    pool_buffer<float> size_factors(r->marker && r->marker->size_units == SIZE_UNIT_WORLD && camera &&
                                            camera->projection == PROJECTION_PERSPECTIVE && camera->matrices_valid &&
                                            camera->distance > 0.0f
                                        ? static_cast<size_t>(marker_count)
                                        : 0);
    sizes = size_factors.get();

    // Sized by markers, not vertices, since repeated indices can produce more markers than there
    // are vertices.
    pool_buffer<tt_dc_point> out(static_cast<size_t>(marker_count));
    pool_buffer<uint32_t> out_colors(colors ? static_cast<size_t>(marker_count) : 0);
    const float *device = cache->device_points;
    const uint8_t *codes = cache->clip_codes;
    int32_t n = 0;
    for (int32_t m = 0; m < marker_count; ++m) {
        const int32_t v = indices ? indices[m] : m;
        if (v < 0 || v >= limit)
            continue;
        // Outside the view, or cut away by a cutting plane.
        if (codes[v] & ~POINT_OUTSIDE_PLANE)
            continue;
        if (codes[v] & POINT_OUTSIDE_PLANE)
            continue;
        // Output is packed: n advances only for kept markers, so points, colours and size factors
        // must all be stored at n to stay matched.
        out[n] = tt_dc_point{device[3 * v], device[3 * v + 1], device[3 * v + 2]};
        if (sizes) {
            float world[3], view[4];
            to_world(r->transform, points + 3 * v, world);
            const float *e = camera->view.elements;
            for (int k = 0; k < 4; ++k)
                view[k] = world[0] * e[k] + world[1] * e[4 + k] + world[2] * e[8 + k] + e[12 + k];
            const float depth = view[3] != 0.0f ? view[2] / view[3] : view[2];
            // At depth 0 the factor is 1, and at a depth equal to the camera distance it is 1 / (1
            // + 1) = 0.5.
            sizes[n] = 1.0f / (depth / camera->distance + 1.0f);
        }
        if (colors) {
            const float *c = colors + 3 * static_cast<size_t>(v);
            // Blue takes the lowest byte, then green, red and alpha: colour (1, 0.5, 0) with alpha
            // 255 packs to 0xFFFF7F00.
            out_colors[n] = static_cast<uint32_t>(color_byte(c[2])) | static_cast<uint32_t>(color_byte(c[1])) << 8 |
                            static_cast<uint32_t>(color_byte(c[0])) << 16 | alpha << 24;
        }
        ++n;
    }

    if (n > 0) {
        if (colors) {
            // A bound batch routine wins over a bound single-marker routine, and the driver's
            // action comes last. Width 0 and null parameters are passed because the lighting has
            // already used up any texture parameters.
            if (auto routine = bound_routine<colorized_polymarker_routine>(r, CALLBACK_DRAW_DC_COLORIZED_POLYMARKER))
                routine(r, n, out.get(), out_colors.get(), 0, nullptr, sizes);
            else if (bound_single_primitive(r, CALLBACK_DRAW_DC_COLORIZED_MARKER))
                fan_out_dc_colorized_polymarker(r, n, out.get(), out_colors.get(), 0);
            else
                r->display->actions->draw_dc_colorized_polymarker(r, n, out.get(), out_colors.get(), 0, nullptr,
                                                                  sizes);
        } else {
            if (auto routine = bound_routine<polymarker_routine>(r, CALLBACK_DRAW_DC_POLYMARKER))
                routine(r, n, out.get(), nullptr, sizes);
            else if (bound_single_primitive(r, CALLBACK_DRAW_DC_MARKER))
                fan_out_3d_markers(r, n, out.get());
            else
                r->display->actions->draw_dc_polymarker(r, n, out.get(), nullptr, sizes);
        }
    }

    // Must come after the gathering loop, which reads points, clip codes and possibly colours
    // straight from the cache.
    let_go_of_cache(markers, made_here);
    if (cloned)
        free_net_rendition(r);
}

namespace {

/* The standard action of the polymarker slot. */
struct polymarker_drawing_registration {
    // Runs during static initialisation; the object has no state and exists only for this call.
    polymarker_drawing_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_polymarker, &default_draw_3d_polymarker);
    }
} const polymarker_drawing_registration_instance;

} // namespace
