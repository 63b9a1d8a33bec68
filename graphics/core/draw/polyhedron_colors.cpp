/*
 * polyhedron_colors.cpp - per-vertex colour arrays of a shell or mesh
 * draw and the display's face-side scratch (see polyhedron_colors.h).
 *
 * A vertex's colour is its explicit value, else its colour-map index,
 * else the part's default. Index colours wrap around the map in both
 * directions: entry numbers are reduced modulo the entry count, so no
 * index, however negative or large, reads outside the map.
 */
#include "draw/polyhedron_colors.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/color_map.h"
#include "attributes/material.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Resolves vertex and group colours into RGB arrays kept on a polyhedron cache, and works out one
// facing value per face in scratch memory owned by the display. The three vertex builders differ
// in the flag bits, source arrays, default material and blend switches they put into a
// vertex_color_source; one shared loop does the filling. The strip and edge group builders make
// the matching vertex array first when it is missing, then lay it over the record's own colour
// along the runs. Grey reduction happens as a colour is resolved, so group arrays copy values that
// are already reduced.
size_t count_of(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

const tt_color_map *color_map_of(const tt_net_rendition *rendition)
{
    const tt_color_map_rendition *map = rendition && rendition->window ? rendition->window->color_map : nullptr;
    return map ? reinterpret_cast<const tt_color_map *>(map->source) : nullptr;
}

/* An entry number reduced into 0 .. n-1. */
int64_t wrap_entry(int64_t entry, int32_t n)
{
    // The remainder takes the sign of the dividend, so negative results are lifted by n: with 8
    // entries, -1 becomes 7 and 9 becomes 1. The count must be above 0, which
    // color_map_index_color checks before calling.
    int64_t k = entry % n;
    return k < 0 ? k + n : k;
}

/* What one builder reads: the per-vertex flag bits, the explicit arrays
 * and their counts, the default colour and whether indices blend. */
struct vertex_color_source {
    // Tested before value_bit, so a vertex whose flags carry both bits takes its index colour when
    // an index array exists.
    int32_t index_bit;
    int32_t value_bit;
    const float *values;
    const float *indices;
    // Explicit colours and explicit indices added together; the default colour comes into play
    // only while this sum is below the vertex count.
    int32_t explicit_count;
    // May be null when the rendition lacks the part or its material; black then stands in.
    const float *default_color;
    bool blend;
};

void fill_vertex_colors(tt_net_rendition *rendition, tt_polyhedron_cache *cache, float **target,
                        const vertex_color_source &source)
{
    const tt_shell *item = cache->item;
    const size_t vertices = count_of(cache->vertex_count);
    if (!item || vertices == 0)
        return;
    // The array is allocated once and refilled in place afterwards, so the cache's vertex count
    // must not grow while it holds the array.
    if (!*target)
        *target = pool_array<float>(3 * vertices);
    float *out = *target;
    static const float black[3] = {0.0f, 0.0f, 0.0f};
    // With 10 vertices and 7 explicit entries, unflagged vertices take the default material
    // colour; with 10 entries they take black, even if a default exists.
    const float *fallback = static_cast<size_t>(source.explicit_count) < vertices && source.default_color
                                ? source.default_color
                                : black;
    const bool grey = polyhedron_grey_scale(rendition);
    const int32_t *flags = item->vertex.flags;
    for (size_t v = 0; v < vertices; ++v) {
        float *rgb = out + 3 * v;
        const int32_t word = flags ? flags[v] : 0;
        // An index that finds no map leaves black and marks the cache; it does not fall back to
        // the vertex's explicit value. A set index bit without an index array does go on to the
        // value test.
        if ((word & source.index_bit) && source.indices) {
            if (!color_map_index_color(rendition, source.indices[v], source.blend, rgb))
                mark_missing_color_map(cache);
        } else if ((word & source.value_bit) && source.values) {
            std::memcpy(rgb, source.values + 3 * v, 3 * sizeof(float));
        } else {
            std::memcpy(rgb, fallback, 3 * sizeof(float));
        }
        if (grey)
            grey_color(rgb);
    }
}

uint32_t interpolation_word(const tt_net_rendition *rendition)
{
    return rendition && rendition->options ? rendition->options->option_flags[2] : 0;
}

// The bits are tested one by one because a single test against their union would already succeed
// with one of them on.
bool both_on(uint32_t word, uint32_t a, uint32_t b) { return (word & a) && (word & b); }

/* The record colour of a group: its value, or its index on the map. */
void record_color(tt_net_rendition *rendition, tt_polyhedron_cache *cache, bool by_index, const float *value,
                  float index, bool blend, float *rgb)
{
    if (by_index) {
        if (!color_map_index_color(rendition, index, blend, rgb))
            mark_missing_color_map(cache);
    } else {
        std::memcpy(rgb, value, 3 * sizeof(float));
    }
    if (polyhedron_grey_scale(rendition))
        grey_color(rgb);
}

/* Writes the group array: each vertex of the runs takes its own colour
 * when its flag has one of `own_bits`, else the record's colour. */
void fill_group_array(tt_polyhedron_cache *cache, float **group, const float *own, int32_t own_bits,
                      const float *rgb, int32_t runs, const int32_t *lengths, const int32_t *indices,
                      int32_t index_count)
{
    const size_t vertices = count_of(cache->vertex_count);
    if (vertices == 0)
        return;
    if (!*group)
        *group = pool_array<float>(3 * vertices);
    float *out = *group;
    const int32_t *flags = cache->item ? cache->item->vertex.flags : nullptr;
    // Runs lie end to end in the index list, so this position carries on from one run to the next
    // and is never reset.
    int32_t at = 0;
    for (int32_t r = 0; r < runs && lengths; ++r) {
        // The sign of a run length does not matter for colouring; only the number of entries is
        // needed.
        const int32_t length = lengths[r] < 0 ? -lengths[r] : lengths[r];
        for (int32_t k = 0; k < length && at < index_count; ++k, ++at) {
            const int32_t v = indices[at];
            // Skipping an out-of-range vertex still advances the position, so the entries after it
            // stay aligned with their runs.
            if (v < 0 || static_cast<size_t>(v) >= vertices)
                continue;
            // Both sources are already grey-reduced where that applies, so the chosen colour is
            // copied as it is. Vertices outside the runs are not written at all.
            const float *from = flags && (flags[v] & own_bits) && own ? own + 3 * static_cast<size_t>(v) : rgb;
            std::memcpy(out + 3 * static_cast<size_t>(v), from, 3 * sizeof(float));
        }
    }
}

} // namespace

void mark_missing_color_map(tt_polyhedron_cache *cache)
{
    if (cache && cache->color_map_missing == 0)
        cache->color_map_missing = -1;
}

bool color_map_index_color(const tt_net_rendition *rendition, float index, bool blend, float *rgb)
{
    const tt_color_map *map = color_map_of(rendition);
    const int32_t n = map && map->entries ? map->count : 0;
    // A NaN or infinite index must not reach the integer conversions below. It gives black but
    // answers true when the map has entries, so the cache is not marked as lacking a map.
    if (n <= 0 || !std::isfinite(index)) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return n > 0;
    }
    if (blend && index != std::trunc(index)) {
        // Adding the entry count brings indices just below zero into the map. With 8 entries, 2.25
        // becomes 10.25 and mixes entries 2 and 3 with weight 0.25, while -0.5 becomes 7.5 and
        // mixes entries 7 and 0 evenly. At -10.5 the sum is -2.5, its floor is -3, and entries 5
        // and 6 are mixed.
        const double x = static_cast<double>(index) + n;
        // Truncation toward zero as the map rule has it; below -1 that would
        // name a negative entry, so the fraction is taken from the floor
        // there and both entries wrap into the map.
        const double k = x > -1.0 ? std::trunc(x) : std::floor(x);
        const float t = static_cast<float>(x - k);
        const float *a = map->entries[wrap_entry(static_cast<int64_t>(k), n)].diffuse;
        const float *b = map->entries[wrap_entry(static_cast<int64_t>(k) + 1, n)].diffuse;
        for (int c = 0; c < 3; ++c)
            rgb[c] = a[c] + t * (b[c] - a[c]);
        return true;
    }
    // Adding a half before truncation rounds a positive index to the nearest entry: 2.4 gives 2
    // and 2.5 gives 3. On a map of 8 entries 7.6 gives 8, which wraps to 0. Whole indices come
    // here even with blending on, since they have no fraction to mix.
    const int64_t entry = static_cast<int64_t>(std::trunc(static_cast<double>(index) + 0.5));
    std::memcpy(rgb, map->entries[wrap_entry(entry, n)].diffuse, 3 * sizeof(float));
    return true;
}

bool polyhedron_grey_scale(const tt_net_rendition *rendition)
{
    if (!rendition)
        return false;
    // The option switch is looked at first and works without a display; otherwise the display's
    // colour mode decides.
    if (rendition->options && (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_FORCE_GRAYSCALE))
        return true;
    return rendition->display && rendition->display->device.color_mode == COLOR_MODE_GREY_LEVELS;
}

void grey_color(float *rgb)
{
    // The weights add up to exactly 1, so white stays white and an already grey colour keeps its
    // level apart from rounding. The sum is taken before the channels are overwritten, since it
    // reads all three.
    const float g = 0.3125f * rgb[0] + 0.5f * rgb[1] + 0.1875f * rgb[2];
    rgb[0] = rgb[1] = rgb[2] = g;
}

// Fills the face colours with the diffuse colour of the face part's front material as default.
// Fractional indices blend only when the colour and the index switch for faces are both on.
void build_vertex_face_colors(tt_net_rendition *rendition, tt_polyhedron_cache *cache)
{
    if (!cache || !cache->item)
        return;
    const tt_shell *item = cache->item;
    const uint32_t word = interpolation_word(rendition);
    const tt_material_rendition *front = rendition && rendition->face ? rendition->face->front : nullptr;
    vertex_color_source source{VERTEX_FACE_INDEX,
                               VERTEX_FACE_COLOR,
                               item->vertex.face_colors,
                               item->vertex.face_indices,
                               item->vertex.face_color_count + item->vertex.face_index_count,
                               front ? front->material.diffuse : nullptr,
                               both_on(word, INTERPOLATE_COLOR_FACES, INTERPOLATE_INDEX_FACES)};
    fill_vertex_colors(rendition, cache, &cache->vertex_face_colors, source);
}

// The same fill for edges, with the default from the edge part's material and blending governed by
// the two edge switches.
void build_vertex_edge_colors(tt_net_rendition *rendition, tt_polyhedron_cache *cache)
{
    if (!cache || !cache->item)
        return;
    const tt_shell *item = cache->item;
    const uint32_t word = interpolation_word(rendition);
    const tt_material_rendition *material = rendition && rendition->edge ? rendition->edge->material : nullptr;
    vertex_color_source source{VERTEX_EDGE_INDEX,
                               VERTEX_EDGE_COLOR,
                               item->vertex.edge_colors,
                               item->vertex.edge_indices,
                               item->vertex.edge_color_count + item->vertex.edge_index_count,
                               material ? material->material.diffuse : nullptr,
                               both_on(word, INTERPOLATE_COLOR_EDGES, INTERPOLATE_INDEX_EDGES)};
    fill_vertex_colors(rendition, cache, &cache->vertex_edge_colors, source);
}

// The same fill for markers, with the default from the vertex part's material. Blending hangs on a
// single switch here, where faces and edges need two. The parameters come in the opposite order to
// the other two builders.
void build_vertex_marker_colors(tt_polyhedron_cache *cache, tt_net_rendition *rendition)
{
    if (!cache || !cache->item)
        return;
    const tt_shell *item = cache->item;
    const uint32_t word = interpolation_word(rendition);
    const tt_material_rendition *material = rendition && rendition->vertex ? rendition->vertex->material : nullptr;
    vertex_color_source source{VERTEX_MARKER_INDEX,
                               VERTEX_MARKER_COLOR,
                               item->vertex.marker_colors,
                               item->vertex.marker_indices,
                               item->vertex.marker_color_count + item->vertex.marker_index_count,
                               material ? material->material.diffuse : nullptr,
                               (word & INTERPOLATE_COLOR_MARKERS) != 0};
    fill_vertex_colors(rendition, cache, &cache->vertex_marker_colors, source);
}

// The result array belongs to the cache, not to the strip record, so filling it for another record
// on the same cache overwrites the vertices they share. Use the colours of one record before
// filling for the next.
void fill_strip_vertex_face_colors(tt_tristrip *strips, tt_net_rendition *rendition)
{
    tt_polyhedron_cache *cache = strips ? strips->cache : nullptr;
    if (!cache)
        return;
    const uint32_t word = interpolation_word(rendition);
    float rgb[3];
    record_color(rendition, cache, (strips->face_flags & FACE_INDEX) != 0, strips->color, strips->color_index,
                 both_on(word, INTERPOLATE_COLOR_FACES, INTERPOLATE_INDEX_FACES), rgb);
    // The vertex array has to exist before the runs are walked; with a null array each vertex
    // would take the record's colour, even one that carries its own.
    if (!cache->vertex_face_colors)
        build_vertex_face_colors(rendition, cache);
    fill_group_array(cache, &cache->strip_vertex_face_colors, cache->vertex_face_colors,
                     VERTEX_FACE_COLOR | VERTEX_FACE_INDEX, rgb, strips->strip_count, strips->lengths,
                     strips->vertex_indices, strips->vertex_entry_count);
}

// The edge counterpart of the strip fill: the record's colour comes from the edge attributes, and
// the walk is bounded by the set's point count.
void fill_edge_vertex_edge_colors(tt_polyedge *edges, tt_net_rendition *rendition)
{
    tt_polyhedron_cache *cache = edges ? edges->cache : nullptr;
    if (!cache)
        return;
    const uint32_t word = interpolation_word(rendition);
    float rgb[3];
    record_color(rendition, cache, (edges->edge_flags & EDGE_INDEX) != 0, edges->color, edges->color_index,
                 both_on(word, INTERPOLATE_COLOR_EDGES, INTERPOLATE_INDEX_EDGES), rgb);
    if (!cache->vertex_edge_colors)
        build_vertex_edge_colors(rendition, cache);
    fill_group_array(cache, &cache->edge_vertex_edge_colors, cache->vertex_edge_colors,
                     VERTEX_EDGE_COLOR | VERTEX_EDGE_INDEX, rgb, edges->run_count, edges->lengths,
                     edges->vertex_indices, edges->point_count);
}

const int32_t *compute_face_side_values(int32_t count, tt_net_rendition *rendition, const float *planes,
                                        bool object_space)
{
    if (count <= 0 || !planes || !rendition || !rendition->display)
        return nullptr;
    tt_display *display = rendition->display;
    // The scratch is replaced rather than copied when it grows, because its contents are rewritten
    // below. The recorded capacity must match the block, since it is the size given back when the
    // block is freed.
    if (display->face_side_capacity < count) {
        free_aligned_block(display->face_sides, count_of(display->face_side_capacity), sizeof(int32_t));
        display->face_sides = static_cast<int32_t *>(new_aligned_block(count_of(count), sizeof(int32_t)));
        display->face_side_capacity = count;
    }
    // The eye seen from the planes' space: along +z in device space; in
    // object space the third row of the adjoint of the complete matrix.
    float eye[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const tt_transform_rendition *transform = rendition->transform;
    if (object_space && transform && transform->complete) {
        tt_matrix *m = transform->complete;
        // The adjoint is worked out on first need and kept with the matrix, so later calls with
        // the same matrix reuse it.
        if (!(m->inverse_state & MATRIX_INVERSE_VALID))
            matrix_complete_adjoint(m);
        std::memcpy(eye, m->inverse + 8, sizeof eye);
    }
    // A left-handed polygon handedness turns which side faces the eye.
    const bool left = transform && (transform->heuristics & HEURISTIC_HANDEDNESS_LEFT);
    int32_t *sides = display->face_sides;
    for (int32_t f = 0; f < count; ++f) {
        const float *p = planes + 4 * static_cast<size_t>(f);
        // A product of exactly zero, a face seen edge-on, counts as positive. With the default eye
        // a plane whose normal is (0, 0, 1) gives 1 and is positive whatever its distance term.
        const bool positive = p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2] + p[3] * eye[3] >= 0.0f;
        // The comparison acts as an exclusive or: a positive face gives 1 normally and 0 under
        // left handedness, and a negative face the reverse.
        sides[f] = positive != left ? 1 : 0;
    }
    // The display keeps ownership. The values last until the next call on this display overwrites
    // or replaces the block, and entries beyond the count may be left from an earlier call.
    return sides;
}

void release_face_side_values(tt_display *display)
{
    if (!display || !display->face_sides)
        return;
    free_aligned_block(display->face_sides, count_of(display->face_side_capacity), sizeof(int32_t));
    // Pointer and capacity are reset together, so a later compute_face_side_values sees a capacity
    // of 0 and allocates afresh.
    display->face_sides = nullptr;
    display->face_side_capacity = 0;
}
