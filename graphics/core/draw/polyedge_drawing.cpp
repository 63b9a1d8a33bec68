/*
 * polyedge_drawing.cpp - the standard draw_3d_polyedge (see
 * polyedge_drawing.h).
 *
 * Relies on the polyhedron drawing cache (geometry/polyhedron_cache), the
 * point transform and culling of draw/cull_tests, the plane routines of
 * math/compute_matrix, the size units, the compute_lit_color action and
 * the single-primitive fan-outs.
 *
 * Points come from the record's own vertex data (the shell's, lent by the
 * edge pass), from the run points of a batch the edge actions made, or
 * from the polyhedron its drawing arrays name. Every edge goes out as a
 * separate two-point segment, so that each keeps its own caps and pattern
 * phase.
 */
#include "draw/polyedge_drawing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "attributes/size_units.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/cull_tests.h"
#include "update/device_units.h"
#include "update/fan_out.h"
#include "update/point_transforms.h"
#include "draw/styled_polyline.h"
#include "geometry/draw_sets.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/dc_primitive_batch.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr int32_t CALLBACK_DRAW_DC_EDGE = 3;
constexpr int32_t CALLBACK_DRAW_DC_COLORIZED_LINE = 8;
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;
constexpr int32_t CALLBACK_DRAW_DC_COLORIZED_POLYLINE = 61;
constexpr int32_t CALLBACK_DRAW_DC_GOURAUD_POLYLINE = 62;
constexpr int32_t CALLBACK_DRAW_DC_TEXTURED_POLYLINE = 64;

using polyline_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);
using colorized_polyline_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *,
                                            int32_t);
using colorized_line_routine = void (*)(tt_net_rendition *, const tt_dc_point *, const uint32_t *);
using gouraud_polyline_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *);
using textured_polyline_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const float *,
                                           const float *, const float *, int32_t, intptr_t);

/* Interpolation and colour-processing bits tested together with their
 * group's "set" bit: either counts as on. */
constexpr uint32_t EDGE_PHONG_BITS = 0x80000000u | INTERPOLATE_LIGHTING_EDGES_PHONG;
constexpr uint32_t EDGE_TEXTURE_BITS = 0x80000000u | INTERPOLATE_TEXTURE_EDGES;
constexpr uint32_t FOG_BITS = 0x40000000u | RO_SWITCH_ATMOSPHERIC;
constexpr uint32_t FOG_OR_LOCAL_VIEWER_BITS = FOG_BITS | RO_SWITCH_LOCAL_VIEWER;

/* Style flags of line styles with glyphs at the start, middle or end. */
constexpr uint32_t STYLE_GLYPHS = LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH;
constexpr uint32_t SINGLE_EDGE_FLAGS = LINE_DRAW_NO_START | LINE_DRAW_NO_END | LINE_DRAW_NO_MIDDLE;

/* Lit colours kept in the action's frame before the pool is asked. */
constexpr int32_t FRAME_MEMO_ENTRIES = 2048;

thread_local int32_t t_poll_counter = 0;

bool run_interrupted(tt_display *display)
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

bool identity(const tt_matrix *m) { return !m || m->flags == 0; }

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

const tt_material *edge_material(const tt_net_rendition *r)
{
    return r->edge && r->edge->material ? &r->edge->material->material : nullptr;
}

/* Where a record's points come from, and how a vertex index names one. */
struct point_source {
    const float *points = nullptr;
    int32_t count = 0;                 // vertices the indices may name
    const tt_shell *polyhedron = nullptr;  // split vertices map to their points
    bool run_points = false;           // one point per run position
};

point_source source_of(const tt_polyedge *edges)
{
    point_source s;
    if (edges->set_flags & POLYEDGE_RUN_POINTS) {
        s.points = edges->points;
        s.count = std::min(edges->point_count, edges->indices_capacity);
        s.run_points = true;
    } else if (edges->points) {
        s.points = edges->points;
        s.count = edges->vertex_count;
    } else {
        const tt_shell *polyhedron = nullptr;
        if (edges->cache && edges->cache->item)
            polyhedron = edges->cache->item;
        else if (edges->shared && (edges->shared->type == TYPE_SHELL || edges->shared->type == TYPE_MESH))
            polyhedron = reinterpret_cast<const tt_shell *>(edges->shared);
        if (polyhedron) {
            s.points = polyhedron->points;
            s.count = polyhedron->point_count;
            s.polyhedron = polyhedron;
        }
    }
    return s;
}

/* The vertex at position `j` of the index list, or -1 when it names
 * none of the source's points. */
int32_t vertex_at(const tt_polyedge *edges, const point_source &s, int32_t j)
{
    if (s.run_points)
        return j < s.count ? j : -1;
    const int32_t v = edges->vertex_indices[j];
    if (v >= 0 && v < s.count)
        return v;
    if (s.polyhedron && v >= s.polyhedron->point_count &&
        v < s.polyhedron->point_count + std::max(s.polyhedron->split_vertex_count, 0) &&
        s.polyhedron->vertex.split_map) {
        const int32_t p = s.polyhedron->vertex.split_map[v - s.polyhedron->point_count];
        return p >= 0 && p < s.count ? p : -1;
    }
    return -1;
}

/* The rendition the edges are drawn with: single edges take no middle or
 * end glyphs and round caps when wide; the edge part is the line part with
 * its device weight; the device polyline routine is the edge routine. A
 * clone (set in *cloned) when anything had to change. */
tt_net_rendition *edge_rendition(tt_net_rendition *rendition, bool *cloned)
{
    tt_net_rendition *r = rendition;
    tt_line_rendition *edge = r->edge;
    if (!edge)
        return r;
    const uint32_t style_flags = edge->style ? edge->style->flags : 0;
    const bool glyphs = (edge->draw_flags & SINGLE_EDGE_FLAGS) != SINGLE_EDGE_FLAGS && (style_flags & STYLE_GLYPHS);
    const bool caps = edge->pixel_weight != 1 && !(edge->pattern & LINE_CAP_ROUND);
    if (glyphs || caps) {
        r = clone_net_rendition(r);
        *cloned = true;
        tt_line_rendition *own = clone_line_rendition(r, r->edge);
        release_line_rendition(r->edge);
        r->edge = own;
        own->draw_flags |= SINGLE_EDGE_FLAGS;
        own->pattern = static_cast<uint16_t>(own->pattern | LINE_CAP_ROUND);
        edge = own;
    }
    const tt_callback_rendition *c = r->callbacks;
    const bool callbacks_differ = c && c->routines[CALLBACK_DRAW_DC_POLYLINE] != c->routines[CALLBACK_DRAW_DC_EDGE];
    if (r->line != edge || edge->pixel_weight < 0 || callbacks_differ) {
        if (!*cloned) {
            r = clone_net_rendition(r);
            *cloned = true;
        }
        if (r->edge->pixel_weight < 0) {
            tt_line_rendition *resolved = clone_line_rendition(r, r->edge);
            const int32_t kind = resolved->weight_units == SIZE_UNIT_NONE ? SIZE_KIND_REFERENCE : resolved->weight_units;
            resolved->pixel_weight =
                static_cast<int32_t>(size_to_device_units(r, kind, resolved->weight, 1.0f, 0, nullptr) + 0.5f);
            release_line_rendition(r->edge);
            r->edge = resolved;
        }
        ++r->edge->reference_count;
        release_line_rendition(r->line);
        r->line = r->edge;
        if (callbacks_differ) {
            tt_callback_rendition *own = modify_callback_rendition(r)->callbacks;
            own->routines[CALLBACK_DRAW_DC_POLYLINE] = own->routines[CALLBACK_DRAW_DC_EDGE];
            own->owners[CALLBACK_DRAW_DC_POLYLINE] = own->owners[CALLBACK_DRAW_DC_EDGE];
            own->data[CALLBACK_DRAW_DC_POLYLINE] = own->data[CALLBACK_DRAW_DC_EDGE];
        }
    }
    return r;
}

enum class edge_scheme { plain, per_edge, per_vertex, shaded };

/* The segments gathered for one device call. */
struct segment_batch {
    tt_dc_point points[EDGE_SEGMENT_BATCH_POINTS + 2];
    uint32_t colors[EDGE_SEGMENT_BATCH_POINTS + 2];
    float planes[4 * (EDGE_SEGMENT_BATCH_POINTS + 2)];
    float rgba[4 * (EDGE_SEGMENT_BATCH_POINTS + 2)];
    std::vector<float> parameters;
    int32_t count = 0;
};

void flush(tt_net_rendition *r, segment_batch &b, edge_scheme scheme, int32_t width, intptr_t extra)
{
    const int32_t n = b.count;
    b.count = 0;
    if (n < 2)
        return;
    const tt_driver_actions *actions = r->display->actions;
    switch (scheme) {
    case edge_scheme::plain:
        if (auto routine = bound_routine<polyline_routine>(r, CALLBACK_DRAW_DC_POLYLINE))
            routine(r, -n, b.points);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_LINE))
            fan_out_3d_polyline(r, -n, b.points);
        else
            actions->draw_dc_polyline(r, -n, b.points);
        break;
    case edge_scheme::per_edge:
        if (auto routine = bound_routine<colorized_polyline_routine>(r, CALLBACK_DRAW_DC_COLORIZED_POLYLINE))
            routine(r, -n, b.points, b.colors, 0);
        else if (auto single = bound_routine<colorized_line_routine>(r, CALLBACK_DRAW_DC_COLORIZED_LINE))
            for (int32_t i = 0; i + 1 < n; i += 2)
                single(r, b.points + i, b.colors + i / 2);
        else
            actions->draw_dc_colorized_polyline(r, -n, b.points, b.colors, 0);
        break;
    case edge_scheme::per_vertex:
        if (auto routine = bound_routine<gouraud_polyline_routine>(r, CALLBACK_DRAW_DC_GOURAUD_POLYLINE))
            routine(r, -n, b.points, b.colors);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_GOURAUD_LINE))
            fan_out_dc_polyline(r, -n, b.points, b.colors);
        else
            actions->draw_dc_gouraud_polyline(r, -n, b.points, b.colors);
        break;
    case edge_scheme::shaded: {
        const float *parameters = width > 0 ? b.parameters.data() : nullptr;
        if (auto routine = bound_routine<textured_polyline_routine>(r, CALLBACK_DRAW_DC_TEXTURED_POLYLINE))
            routine(r, -n, b.points, b.rgba, b.planes, parameters, width, extra);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_RESHADED_LINE))
            fan_out_dc_reshaded_polyline(r, -n, b.points, b.rgba, b.planes, parameters, width, extra);
        else
            actions->draw_dc_textured_polyline(r, -n, b.points, b.rgba, b.planes, parameters, width, extra);
        break;
    }
    }
}

/* Gives up the record's hold on its cache (see default_draw_3d_polyedge). */
void let_go_of_cache(tt_polyedge *edges, bool made_here, bool keep_planes = false)
{
    tt_polyhedron_cache *cache = edges->cache;
    if (!cache)
        return;
    if (--cache->reference_count <= 0) {
        free_polyhedron_cache(cache);
        edges->cache = nullptr;
        return;
    }
    // A cache made for this draw is held by the record only through the
    // draw's own count; whoever kept it (a capture) holds its own.
    if (made_here)
        edges->cache = nullptr;
    if (!cache->item && !keep_planes) {
        if (cache->vertex_normal_planes)
            pool_free(sizeof(float) * 4 * static_cast<size_t>(std::max(cache->vertex_count, 0)),
                      cache->vertex_normal_planes);
        if (cache->edge_array)
            pool_free(sizeof(float) * 4 * static_cast<size_t>(std::max(cache->edge_count, 0)), cache->edge_array);
        cache->vertex_normal_planes = nullptr;
        cache->edge_array = nullptr;
    }
}

} // namespace

float *build_polyedge_edge_planes(tt_net_rendition *rendition, tt_polyedge *edges)
{
    tt_polyhedron_cache *cache = edges ? edges->cache : nullptr;
    if (!cache || !rendition || !rendition->transform || cache->edge_count <= 0)
        return nullptr;
    if (cache->edge_array)
        return cache->edge_array;
    cache->edge_array = pool_array<float>(4 * static_cast<size_t>(cache->edge_count));
    if (!edges->edge_normals)
        return cache->edge_array;
    const point_source s = source_of(edges);
    if (!s.points)
        return cache->edge_array;
    const float *adjoint = modelling_adjoint(rendition->transform);
    std::vector<uint8_t> done(static_cast<size_t>(cache->edge_count), 0);
    int32_t position = 0, counter = 0;
    for (int32_t run = 0; run < edges->run_count; ++run) {
        const int32_t length = std::abs(edges->lengths[run]);
        if (length > edges->point_count - position)
            break;
        for (int32_t j = position + 1; j < position + length; ++j) {
            const int32_t e = edges->edge_indices ? edges->edge_indices[j] : counter;
            ++counter;
            const int32_t b = vertex_at(edges, s, j);
            if (e < 0 || e >= cache->edge_count || e >= edges->own_edge_count || done[e] || b < 0)
                continue;
            done[e] = 1;
            transform_plane(s.points + 3 * static_cast<size_t>(b), edges->edge_normals + 3 * static_cast<size_t>(e),
                            adjoint, cache->edge_array + 4 * static_cast<size_t>(e));
        }
        position += length;
    }
    return cache->edge_array;
}

float *build_polyedge_vertex_planes(tt_net_rendition *rendition, tt_polyedge *edges)
{
    tt_polyhedron_cache *cache = edges ? edges->cache : nullptr;
    if (!cache || !rendition || !rendition->transform || cache->vertex_count <= 0)
        return nullptr;
    if (cache->vertex_normal_planes)
        return cache->vertex_normal_planes;
    cache->vertex_normal_planes = pool_array<float>(4 * static_cast<size_t>(cache->vertex_count));
    const point_source s = source_of(edges);
    const int32_t count = std::min(cache->vertex_count, s.count);
    if (edges->normals && s.points && !s.run_points && count > 0)
        make_transformed_planes(count, s.points, edges->normals, modelling_adjoint(rendition->transform),
                                cache->vertex_normal_planes);
    return cache->vertex_normal_planes;
}

void light_polyedge_vertex(tt_net_rendition *rendition, const float *vertex, const float *plane, float *color)
{
    float world[3];
    to_world(rendition->transform, vertex, world);
    rendition->display->actions->compute_lit_color(rendition, rendition->edge ? rendition->edge->lights : nullptr,
                                                   edge_material(rendition), plane, world, color);
}

void default_draw_3d_polyedge(tt_net_rendition *rendition, tt_polyedge *edges)
{
    if (!rendition || !edges || !rendition->display || !rendition->transform || !edges->lengths ||
        edges->run_count <= 0)
        return;
    point_source s = source_of(edges);
    if (!s.points || (!s.run_points && !edges->vertex_indices))
        return;

    // Bounds: worked out from the runs when not given.
    if (!s.run_points && (edges->vertex_count == 0 || edges->own_edge_count == 0)) {
        int32_t largest_vertex = -1, largest_edge = -1, position = 0;
        for (int32_t run = 0; run < edges->run_count; ++run) {
            const int32_t length = std::abs(edges->lengths[run]);
            if (length > edges->point_count - position)
                break;
            for (int32_t j = position; j < position + length; ++j) {
                largest_vertex = std::max(largest_vertex, edges->vertex_indices[j]);
                if (edges->edge_indices && j > position)
                    largest_edge = std::max(largest_edge, edges->edge_indices[j]);
            }
            position += length;
        }
        if (edges->vertex_count == 0 && edges->points) {
            edges->vertex_count = largest_vertex + 1;
            s.count = edges->vertex_count;
        }
        if (edges->own_edge_count == 0)
            edges->own_edge_count =
                edges->edge_indices ? largest_edge + 1 : std::max(0, edges->point_count - edges->run_count) + 1;
    }
    const int32_t edge_bound = s.run_points ? std::max(0, s.count - edges->run_count) + 1 : edges->own_edge_count;
    if (s.count <= 0)
        return;

    // The cache, shared with the item's strips and markers.
    const bool made_here = !edges->cache;
    if (!edges->cache) {
        edges->cache = new_polyhedron_cache(nullptr);
        edges->cache->vertex_count = s.count;
        edges->cache->edge_count = edge_bound;
    } else {
        ++edges->cache->reference_count;
        if (edges->cache->edge_count < 0 && !edges->cache->item)
            edges->cache->edge_count = edge_bound;
    }
    tt_polyhedron_cache *cache = edges->cache;
    // Nothing is read past what the cache holds.
    const int32_t limit = std::min(s.count, cache->vertex_count);
    if (cache->transform_state == -1 && limit > 0) {
        const int32_t count = cache->vertex_count;
        if (!cache->device_points)
            cache->device_points = static_cast<float *>(new_aligned_block(static_cast<size_t>(count), 12));
        if (!cache->w_values)
            cache->w_values = static_cast<float *>(new_aligned_block(static_cast<size_t>(count), 4));
        if (!cache->clip_codes)
            cache->clip_codes = static_cast<uint8_t *>(pool_alloc_zeroed(static_cast<size_t>(count)));
        cache->transform_state = shell_cull_test(cache->bounding, rendition, limit, s.points, cache->device_points,
                                                 cache->w_values, cache->clip_codes);
    }
    if (cache->transform_state == 0 || limit <= 0 || !cache->device_points) {
        let_go_of_cache(edges, made_here);
        return;
    }
    s.count = limit;
    const int32_t edge_limit = cache->edge_count > 0 ? std::min(edge_bound, cache->edge_count) : edge_bound;

    bool cloned = false;
    tt_net_rendition *r = edge_rendition(rendition, &cloned);
    const tt_transform_rendition *t = r->transform;
    tt_display *display = r->display;
    const tt_material *material = edge_material(r);
    const uint32_t alpha = static_cast<uint32_t>((material ? material->opacity : 1.0f) * 255.99f) & 0xFFu;

    const uint32_t interpolation = r->options ? r->options->option_flags[2] : 0;
    const uint32_t switches = r->options ? r->options->option_flags[OPTIONS_SWITCH_WORD] : 0;
    const bool textured_material = r->edge && r->edge->material && r->edge->material->texture_flag == RENDITION_YES;
    const bool phong = (interpolation & EDGE_PHONG_BITS) != 0;
    const bool fog = (switches & FOG_BITS) != 0;
    const bool has_parameters = edges->parameters && edges->parameter_width > 0 && !s.run_points;
    const float *vertex_normals = s.run_points ? nullptr : edges->normals;
    const float *vertex_colors = s.run_points ? nullptr : edges->colors;
    const float *edge_colors = edges->edge_colors;

    const float *vertex_planes = nullptr;
    const float *edge_planes = nullptr;
    bool shaded = false, lit = false;
    if (!display->selection_in_progress) {
        if (vertex_normals || phong ||
            ((has_parameters || ((interpolation & EDGE_TEXTURE_BITS) && textured_material)) && !edges->edge_normals))
            vertex_planes = build_polyedge_vertex_planes(r, edges);
        else if (edges->edge_normals)
            edge_planes = build_polyedge_edge_planes(r, edges);
        shaded = has_parameters || phong;
        lit = !shaded && (vertex_normals || edge_planes || fog);
    }
    const bool per_edge = !has_parameters && !vertex_normals && !vertex_colors && !fog;
    const bool no_memo = (vertex_normals && edge_colors) || (vertex_colors && edges->edge_normals);
    const bool world_lighting =
        ((r->edge && r->edge->lights) || (switches & FOG_OR_LOCAL_VIEWER_BITS)) && !identity(t->modelling);

    edge_scheme scheme = edge_scheme::plain;
    if (shaded)
        scheme = edge_scheme::shaded;
    else if (lit)
        scheme = per_edge ? edge_scheme::per_edge : edge_scheme::per_vertex;
    else if (edge_colors && per_edge)
        scheme = edge_scheme::per_edge;
    else if (vertex_colors)
        scheme = edge_scheme::per_vertex;

    // Lit colours, once per vertex or per edge.
    uint32_t frame_memo[FRAME_MEMO_ENTRIES];
    uint32_t *memo = nullptr;
    size_t memo_entries = 0;
    if (lit && !no_memo) {
        memo_entries = static_cast<size_t>(std::max({s.count, edge_limit, 1}));
        memo = memo_entries <= FRAME_MEMO_ENTRIES ? frame_memo : pool_array<uint32_t>(memo_entries);
        std::memset(memo, 0, sizeof(uint32_t) * memo_entries);
    }
    auto lit_color = [&](int32_t v, int32_t e, const float *plane) {
        const float *rgb = vertex_colors && v >= 0 ? vertex_colors + 3 * static_cast<size_t>(v)
                                                   : (edge_colors && e >= 0 && e < edge_limit
                                                          ? edge_colors + 3 * static_cast<size_t>(e)
                                                          : nullptr);
        tt_material working;
        const tt_material *use = material;
        if (rgb && material) {
            std::memcpy(static_cast<void *>(&working), material, sizeof working);
            std::memcpy(working.diffuse, rgb, sizeof working.diffuse);
            use = &working;
        }
        const float *point = s.points + 3 * static_cast<size_t>(v >= 0 ? v : 0);
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (world_lighting) {
            float world[3];
            to_world(t, point, world);
            display->actions->compute_lit_color(r, r->edge ? r->edge->lights : nullptr, use, plane, world, c);
        } else {
            display->actions->compute_lit_color(r, r->edge ? r->edge->lights : nullptr, use, plane, point, c);
        }
        return pack_device_color(display, c, alpha);
    };

    const int32_t width = has_parameters && shaded ? edges->parameter_width : 0;
    segment_batch *batch = pool_new<segment_batch>();
    batch->parameters.assign(static_cast<size_t>(width) * (EDGE_SEGMENT_BATCH_POINTS + 2), 0.0f);
    const float *device = cache->device_points;
    const float *w = cache->w_values;
    const uint8_t *codes = cache->clip_codes;
    const float near = t->near_limit;
    const float near_z = t->depth_range[0] * t->depth_scale;
    float part_rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (r->edge) {
        const uint32_t c = r->edge->color;
        part_rgba[0] = static_cast<float>((c >> 16) & 0xFFu) * 0.003921608f;
        part_rgba[1] = static_cast<float>((c >> 8) & 0xFFu) * 0.003921608f;
        part_rgba[2] = static_cast<float>(c & 0xFFu) * 0.003921608f;
    }
    part_rgba[3] = material ? material->opacity : 1.0f;

    int32_t position = 0, counter = 0;
    for (int32_t run = 0; run < edges->run_count; ++run) {
        const int32_t length = std::abs(edges->lengths[run]);
        if (length > edges->point_count - position)
            break;
        for (int32_t j = position + 1; j < position + length; ++j) {
            const int32_t e = edges->edge_indices && !s.run_points ? edges->edge_indices[j] : counter;
            ++counter;
            const int32_t a = vertex_at(edges, s, j - 1), b = vertex_at(edges, s, j);
            if (a < 0 || b < 0 || e < 0 || e >= edge_limit)
                continue;
            if (codes[a] & codes[b] & static_cast<uint8_t>(~POINT_OUTSIDE_PLANE))
                continue;
            const int32_t at = batch->count;
            const int32_t ends[2] = {a, b};
            for (int k = 0; k < 2; ++k) {
                const float *p = device + 3 * static_cast<size_t>(ends[k]);
                batch->points[at + k] = tt_dc_point{p[0], p[1], p[2]};
            }
            switch (scheme) {
            case edge_scheme::shaded:
                for (int k = 0; k < 2; ++k) {
                    const int32_t v = ends[k];
                    float *plane = batch->planes + 4 * static_cast<size_t>(at + k);
                    if (vertex_planes)
                        std::memcpy(plane, vertex_planes + 4 * static_cast<size_t>(v), 4 * sizeof(float));
                    else if (edge_planes)
                        std::memcpy(plane, edge_planes + 4 * static_cast<size_t>(e), 4 * sizeof(float));
                    else
                        std::memset(plane, 0, 4 * sizeof(float));
                    float *rgba = batch->rgba + 4 * static_cast<size_t>(at + k);
                    if (vertex_colors)
                        std::memcpy(rgba, vertex_colors + 3 * static_cast<size_t>(v), 3 * sizeof(float));
                    else if (edge_colors)
                        std::memcpy(rgba, edge_colors + 3 * static_cast<size_t>(e), 3 * sizeof(float));
                    else
                        std::memcpy(rgba, part_rgba, 3 * sizeof(float));
                    rgba[3] = part_rgba[3];
                    if (width > 0)
                        std::memcpy(&batch->parameters[static_cast<size_t>(at + k) * width],
                                    edges->parameters + static_cast<size_t>(v) * width, sizeof(float) * width);
                }
                break;
            case edge_scheme::per_edge:
                if (lit) {
                    uint32_t color = memo ? memo[e] : 0;
                    if (!color) {
                        const float *plane = edge_planes ? edge_planes + 4 * static_cast<size_t>(e) : nullptr;
                        color = lit_color(b, e, plane);
                        if (memo)
                            memo[e] = color;
                    }
                    batch->colors[at / 2] = color;
                } else {
                    batch->colors[at / 2] = pack_device_color(display, edge_colors + 3 * static_cast<size_t>(e), alpha);
                }
                break;
            case edge_scheme::per_vertex:
                for (int k = 0; k < 2; ++k) {
                    const int32_t v = ends[k];
                    if (lit) {
                        uint32_t color = memo ? memo[v] : 0;
                        if (!color) {
                            const float *plane = vertex_planes ? vertex_planes + 4 * static_cast<size_t>(v)
                                                               : (edge_planes ? edge_planes + 4 * static_cast<size_t>(e)
                                                                              : nullptr);
                            color = lit_color(v, e, plane);
                            if (memo)
                                memo[v] = color;
                        }
                        batch->colors[at + k] = color;
                    } else {
                        batch->colors[at + k] =
                            pack_device_color(display, vertex_colors + 3 * static_cast<size_t>(v), alpha);
                    }
                }
                break;
            case edge_scheme::plain:
                break;
            }

            // An end behind the near plane moves onto it.
            if ((codes[a] | codes[b]) & OUTCODE_BEHIND) {
                const int in = w[a] >= near ? 0 : 1;
                const int out = 1 - in;
                const int32_t vi = ends[in], vo = ends[out];
                if (w[vi] < near)
                    continue;  // both behind: nothing of the edge is in front
                const float t_cross = (near - w[vi]) / (w[vo] - w[vi]);
                const tt_dc_point pi = batch->points[at + in];
                const float *po = device + 3 * static_cast<size_t>(vo);
                tt_dc_point &moved = batch->points[at + out];
                moved.x = ((po[0] - pi.x * w[vi]) * t_cross + pi.x * w[vi]) / near;
                moved.y = ((po[1] - pi.y * w[vi]) * t_cross + pi.y * w[vi]) / near;
                moved.z = near_z;
                if (scheme == edge_scheme::per_vertex) {
                    const uint32_t ci = batch->colors[at + in], co = batch->colors[at + out];
                    uint32_t c = 0;
                    for (int shift = 0; shift < 32; shift += 8) {
                        const float fi = static_cast<float>((ci >> shift) & 0xFFu);
                        const float fo = static_cast<float>((co >> shift) & 0xFFu);
                        c |= static_cast<uint32_t>(fi + (fo - fi) * t_cross) << shift;
                    }
                    batch->colors[at + out] = c;
                } else if (scheme == edge_scheme::shaded) {
                    for (int k = 0; k < 4; ++k) {
                        float *pl = batch->planes + 4 * static_cast<size_t>(at);
                        float *cl = batch->rgba + 4 * static_cast<size_t>(at);
                        pl[4 * out + k] = pl[4 * in + k] + (pl[4 * out + k] - pl[4 * in + k]) * t_cross;
                        cl[4 * out + k] = cl[4 * in + k] + (cl[4 * out + k] - cl[4 * in + k]) * t_cross;
                    }
                    for (int32_t k = 0; k < width; ++k) {
                        float *pa = &batch->parameters[static_cast<size_t>(at) * width];
                        pa[out * width + k] = pa[in * width + k] + (pa[out * width + k] - pa[in * width + k]) * t_cross;
                    }
                }
            }
            batch->count += 2;
            if (batch->count >= EDGE_SEGMENT_BATCH_POINTS)
                flush(r, *batch, scheme, width, edges->texture_flags);
        }
        position += length;
        if (run + 1 < edges->run_count && run_interrupted(display))
            break;
    }
    flush(r, *batch, scheme, width, edges->texture_flags);

    pool_delete(batch);
    if (memo && memo != frame_memo)
        pool_free(sizeof(uint32_t) * memo_entries, memo);
    if (cloned)
        free_net_rendition(r);
    let_go_of_cache(edges, made_here);
}

namespace {

/* The standard action of the polyedge slot. */
struct polyedge_drawing_registration {
    polyedge_drawing_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_polyedge, &default_draw_3d_polyedge);
    }
} const polyedge_drawing_registration_instance;

} // namespace
