/*
 * cylinder_drawing.cpp - the standard polycylinder and cylinder actions
 * (see cylinder_drawing.h).
 *
 * Relies on the angle table of database/name_utils, the culling of
 * draw/bounding_culling, the strip and edge actions of the table in use,
 * the screen-door cells of draw/polygon_3d, the colour map of
 * draw/polyhedron_colors and the drivers' display-list entries of
 * update/display_lists.
 *
 * Workload: a tube is a few rings of up to 72 vertices; the whole call is
 * dominated by the strip action downstream, so the arrays here are plain
 * pool blocks of one call.
 */
#include "draw/cylinder_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "attributes/material.h"
#include "attributes/reconcile.h"
#include "database/geometry_records.h"
#include "database/name_utils.h"
#include "draw/bounding_culling.h"
#include "draw/hidden_surface_passes.h"
#include "draw/polycylinder_edges.h"
#include "draw/polyedge_drawing.h"
#include "draw/polygon_3d.h"
#include "draw/polyhedron_colors.h"
#include "draw/tristrip_drawing.h"
#include "geometry/analytic_items.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/display_lists.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points of the record kinds (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_3D_POLYEDGE = 24;
constexpr int32_t CALLBACK_DRAW_3D_TRISTRIP = 26;

/* The screen-door user pattern: an 8 x 8 stipple whose clear cells are
 * drawn (pattern code 127, mode 2). */
constexpr int32_t FACE_PATTERN_USER = 127;
constexpr int32_t USER_PATTERN_CLEAR_DRAWN = 2;
constexpr int32_t STIPPLE_SIZE = 8;

/* Edge kinds a tube draws (generic, interior silhouette, perimeter,
 * adjacent, hard and nonculled edges), and those a replayed edge list
 * stands for (mesh-quad edges too). */
constexpr uint32_t TUBE_EDGE_KINDS = VISIBLE_EDGES | VISIBLE_INTERIOR_SILHOUETTE_EDGES | VISIBLE_PERIMETER_EDGES |
                                     VISIBLE_ADJACENT_EDGES | VISIBLE_HARD_EDGES | VISIBLE_NONCULLED_EDGES;
constexpr uint32_t REPLAYED_EDGE_KINDS = TUBE_EDGE_KINDS | VISIBLE_MESH_QUAD_EDGES;

/* Interpolation bits that make a strip or edge record smooth-lit (the
 * top bit is the per-pixel request). */
constexpr uint32_t FACE_LIGHTING_INTERPOLATION = 0x80000000u | INTERPOLATE_LIGHTING_FACES_PHONG |
                                                 INTERPOLATE_LIGHTING_FACES_GOURAUD;
constexpr uint32_t EDGE_LIGHTING_INTERPOLATION = 0x80000000u | INTERPOLATE_LIGHTING_EDGES_PHONG |
                                                 INTERPOLATE_LIGHTING_EDGES_GOURAUD;
constexpr uint32_t FACE_INTERPOLATION_MASK = 0x8000400Cu;
constexpr uint32_t EDGE_INTERPOLATION_MASK = 0x80002003u;
/* Interpolation bits that ask for vertex normals of a material with an
 * environment texture. */
constexpr uint32_t ENVIRONMENT_INTERPOLATION = 0x80000000u | INTERPOLATE_TEXTURE_FACES;
/* Flag of the strip and edge data of lighting in use on edges. */
constexpr uint32_t EDGE_DATA_LIGHTING = 0x8;

/* Normals of this length or less stay as they are. */
constexpr float NORMAL_GUARD = 1e-20f;
/* Neighbouring radii closer than this make a tube of constant radius. */
constexpr float RADIUS_TOLERANCE = 0.00001f;

// Looks up the callback bound to a point of the rendition. Null, either because the rendition has
// no callback part or because the slot is empty, tells the caller to go on to the action of the
// table in use.
template <typename Routine>
Routine bound_routine(const tt_net_rendition *r, int32_t point)
{
    if (!r->callbacks)
        return nullptr;
    return reinterpret_cast<Routine>(r->callbacks->routines[point]);
}

uint32_t visibility_of(const tt_net_rendition *r) { return r->options ? r->options->visible_and_selectable : 0; }
uint32_t interpolation_of(const tt_net_rendition *r) { return r->options ? r->options->option_flags[2] : 0; }

// Tests one bit of the colour lock word. A locked kind makes the drawing ignore the colours stored
// with the tube's points, even when the interpolation option asks for them. Without an options
// part nothing counts as locked.
bool color_kind_locked(const tt_net_rendition *r, int kind)
{
    return r->options && (r->options->locks[LOCK_WORD_COLOR] & (1u << kind));
}

// Answers a pointer into the rendition's own front material, or null when the face part or its
// front is missing. The pointer is borrowed: it must not be used after the rendition it came from
// is freed.
const tt_material *front_material(const tt_net_rendition *r)
{
    return r->face && r->face->front ? &r->face->front->material : nullptr;
}

/* A rendition that may be written: the modifier's answer, the old one
 * released when a clone came back. */
tt_net_rendition *writable(tt_net_rendition *r, tt_net_rendition *(*modify)(tt_net_rendition *))
{
    tt_net_rendition *n = modify(r);
    if (n != r)
        free_net_rendition(r);
    return n;
}

// Scales a vector to length 1 in place. One no longer than the guard keeps its value, so a
// collapsed face or a ring of radius 0 leaves a zero normal instead of a division by zero.
void normalize(float *v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > NORMAL_GUARD)
        for (int c = 0; c < 3; ++c)
            v[c] /= length;
}

void cross(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Looks at the counts as well as the flag array: an item can carry a colour record with edge
// colours alone, and then the faces need no colour array.
bool has_face_colors(const tt_polycylinder *y)
{
    const tt_polycylinder_colors *c = y->vertex_colors;
    return c && c->flags && (c->face_color_count > 0 || c->face_index_count > 0);
}

bool has_edge_colors(const tt_polycylinder *y)
{
    const tt_polycylinder_colors *c = y->vertex_colors;
    return c && c->flags && (c->edge_color_count > 0 || c->edge_index_count > 0);
}

/* Moves every entry a driver left on a record's chain to the head of the
 * item's chain. */
void link_new_entries(tt_object_header **record_chain, tt_object_header **item_chain)
{
    // Takes the head off until the chain is empty, so the chain must get shorter in each round.
    // Entries are put in one after another at the head of the item's chain.
    while (tt_object_header *entry = *record_chain) {
        unlink_listed_object(entry);
        // If unlinking did not move the chain's head, the head is advanced by hand. Without this
        // step the loop would meet the same entry for ever. It has to happen before the entry is
        // linked to the item, since that may change its next pointer.
        if (*record_chain == entry)  // an entry that was never linked properly
            *record_chain = entry->next;
        link_object_at(item_chain, entry);
    }
}

/* Frees an entry built at another tessellation level: its list goes to
 * the display's free_display_list, then the entry leaves the chain. */
void free_stale_entry(tt_display *display, tt_display_list *entry)
{
    // The list is freed through the display's own actions and not through the table in use, which
    // may be a derived one. The handle is cleared before the entry is released, so that the entry
    // no longer names a list that has been given back.
    if (entry->handle && display->own_actions.free_display_list)
        display->own_actions.free_display_list(display, entry->handle);
    entry->handle = nullptr;
    release_display_list(entry);
}

/* The per-call working arrays. */
struct tube_arrays {
    // With 12 sides and 3 points there is room for 36 + 24 = 60 vertices and 24 + 2 = 26 faces.
    // Vertex j * n + k is side k of ring j; face j * n + k lies between rings j and j + 1, and the
    // two cap faces come last.
    int32_t vertex_room = 0;  // ring vertices plus two caps
    int32_t face_room = 0;    // side faces plus two caps
    float *vertices = nullptr;
    float *offsets = nullptr;
    float *normals = nullptr;
    float *colors = nullptr;
    float *planes = nullptr;
    int32_t *facing = nullptr;

    // Allocates for both caps whether or not the item has them, so the cap code can append without
    // checking room. The contents are not filled here; whatever reads an array must have had it
    // written earlier in the same call.
    tube_arrays(int32_t n, int32_t m)
    {
        vertex_room = n * m + 2 * n;
        face_room = n * (m - 1) + 2;
        const size_t v = static_cast<size_t>(vertex_room);
        vertices = new_point_block(vertex_room);
        offsets = pool_array<float>(3 * v);
        normals = pool_array<float>(3 * v);
        colors = pool_array<float>(3 * v);
        planes = static_cast<float *>(new_aligned_block(static_cast<size_t>(face_room), 4 * sizeof(float)));
        facing = pool_array<int32_t>(static_cast<size_t>(face_room));
    }
    // The pool is given the size of each block again when it is freed, so these sizes must stay
    // equal to those of the constructor. That is why both rooms are kept as members.
    ~tube_arrays()
    {
        const size_t v = static_cast<size_t>(vertex_room);
        free_point_block(vertices, vertex_room);
        pool_free(3 * v * sizeof(float), offsets);
        pool_free(3 * v * sizeof(float), normals);
        pool_free(3 * v * sizeof(float), colors);
        free_aligned_block(planes, static_cast<size_t>(face_room), 4 * sizeof(float));
        pool_free(static_cast<size_t>(face_room) * sizeof(int32_t), facing);
    }
    // The destructor frees raw blocks, so a copy would free them a second time.
    tube_arrays(const tube_arrays &) = delete;
    tube_arrays &operator=(const tube_arrays &) = delete;
};

/* A strip set of one call: arrays from the pool with their capacities,
 * reference count 1. */
tt_tristrip *new_tube_strips(int32_t strips, int32_t indices)
{
    // The capacities are recorded beside the arrays because the set is later freed from them and
    // not from the counts in use. Face numbers have one entry for each index, hence the same
    // capacity.
    auto *s = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
    s->reference_count = 1;
    s->lengths_capacity = strips;
    s->indices_capacity = indices;
    s->face_numbers_capacity = indices;
    s->lengths = pool_array<int32_t>(static_cast<size_t>(strips));
    s->vertex_indices = pool_array<int32_t>(static_cast<size_t>(indices));
    s->face_numbers = pool_array<int32_t>(static_cast<size_t>(indices));
    return s;
}

// Gives up this call's reference; the set is freed when that was the last one. If a driver raised
// the count during the draw, the set outlives the call, which is why the borrowed arrays are
// detached before this is called.
void release_strips(tt_tristrip *s)
{
    if (s && --s->reference_count <= 0)
        free_tristrip_set(s);
}

void release_edges(tt_polyedge *e)
{
    if (e && --e->reference_count <= 0)
        free_polyedge_set(e);
}

/* The flag byte of a point, or 0. */
uint8_t point_flags(const tt_polycylinder *y, int32_t point)
{
    const tt_polycylinder_colors *c = y->vertex_colors;
    return c && c->flags ? c->flags[point] : 0;
}

/* Whether a driver's display list can stand for the faces: the front
 * material has no colour texture and no bump or environment map, which
 * would have to be applied again at every draw. */
bool untextured(const tt_material *m)
{
    // A missing material counts as untextured, as there is nothing to apply again.
    return !m || (!m->textures[0] && !m->textures[4] && !m->textures[5]);
}

} // namespace

/* ---- shared helpers ---- */

float polycylinder_point_radius(const tt_polycylinder *item, int32_t point, bool inverted)
{
    // Radii repeat along the path when there are fewer of them than points: with radii {1, 2, 3},
    // point 4 uses entry 4 % 3 = 1, radius 2. Inversion mirrors the entry within the radius array,
    // so point 0 then reads entry 2, radius 3. An item without radii answers 0.
    const int32_t count = item->radius_count;
    if (count <= 0 || !item->radii)
        return 0.0f;
    int32_t at = point % count;
    if (inverted)
        at = count - 1 - at;
    return item->radii[at];
}

void polycylinder_point_color(const tt_net_rendition *rendition, const tt_polycylinder *item, int32_t point,
                              bool edges, bool blend, const float *fallback, bool grey, float *rgb)
{
    // Picks the first source that applies: the point's own colour value, then its colour-map
    // index, then the fallback colour, then black. A flag bit alone is not enough; the matching
    // array must exist too. Greying comes last so that it covers whichever source was used.
    const tt_polycylinder_colors *c = item->vertex_colors;
    const uint8_t flags = point_flags(item, point);
    const uint8_t value_bit = edges ? POLYCYLINDER_EDGE_COLOR : POLYCYLINDER_FACE_COLOR;
    const uint8_t index_bit = edges ? POLYCYLINDER_EDGE_INDEX : POLYCYLINDER_FACE_INDEX;
    const float *values = c ? (edges ? c->edge_colors : c->face_colors) : nullptr;
    const float *indices = c ? (edges ? c->edge_indices : c->face_indices) : nullptr;
    if ((flags & value_bit) && values) {
        std::memcpy(rgb, values + 3 * static_cast<size_t>(point), 3 * sizeof(float));
    } else if ((flags & index_bit) && indices) {
        color_map_index_color(rendition, indices[point], blend, rgb);
    } else if (fallback) {
        std::memcpy(rgb, fallback, 3 * sizeof(float));
    } else {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
    }
    if (grey)
        grey_color(rgb);
}

void hand_on_polycylinder_edges(tt_net_rendition *rendition, tt_polyedge *edges)
{
    using routine_type = void (*)(tt_net_rendition *, tt_polyedge *);
    // A callback bound to the polyedge point replaces the action of the table in use; the two are
    // never both run. Axis and seam lines pass through here, so a bound routine sees them as well.
    if (auto routine = bound_routine<routine_type>(rendition, CALLBACK_DRAW_3D_POLYEDGE))
        routine(rendition, edges);
    else
        rendition->display->actions->draw_3d_polyedge(rendition, edges);
}

void hand_on_polycylinder_strips(tt_net_rendition *rendition, tt_tristrip *strips)
{
    using routine_type = void (*)(tt_net_rendition *, tt_tristrip *);
    // The same choice for strips: callback first, else the table in use. The table is read at the
    // time of the call, so a derived table pushed on the display receives the strips of a tube.
    if (auto routine = bound_routine<routine_type>(rendition, CALLBACK_DRAW_3D_TRISTRIP))
        routine(rendition, strips);
    else
        rendition->display->actions->draw_3d_tristrip(rendition, strips);
}

int32_t polycylinder_side_count(int32_t level)
{
    // Takes the first row whose bound is above the level: 5 fails 4 and 5, passes 7 and gives 6;
    // 10 passes 13 and gives 12. Every answer divides 72, which the ring code needs because it
    // steps through the angle table in whole entries.
    static const int32_t steps[][2] = {{4, 3}, {5, 4}, {7, 6}, {9, 8}, {10, 9}, {13, 12}, {19, 18}, {25, 24}, {37, 36}};
    for (const auto &step : steps)
        if (level < step[0])
            return step[1];
    return 72;
}

int32_t polycylinder_sides(int32_t level)
{
    if (level <= 0)
        return 0;
    // A level that divides 72 is used as it is, so 8 gives 8 sides; others go to the table, so 5
    // gives 6 and 100 gives 72. Either way 72 / sides is a whole number. A level of 0 or below
    // gives 0, which callers must not divide by.
    return 72 % level == 0 ? level : polycylinder_side_count(level);
}

int32_t polycylinder_tessellation_level(const tt_net_rendition *rendition)
{
    // With level of detail on, the clamp picks the entry, provided it lies inside the level array;
    // an out-of-range clamp falls back to entry 0 instead of reading past the array. Without a
    // geometry part the answer is 0, which draws the tube as its axis.
    const tt_geometry_rendition *g = rendition ? rendition->geometry : nullptr;
    if (!g)
        return 0;
    if ((g->lod_flags & LOD_ON) && g->lod_clamp >= 0 && g->lod_clamp < RENDITION_TESSELLATION_LEVELS)
        return g->cylinder_levels[g->lod_clamp];
    return g->cylinder_levels[0];
}

tt_net_rendition *cylinder_screen_door_rendition(tt_net_rendition *rendition)
{
    // Works on a clone so that the caller's rendition keeps its opacity and colours; the caller
    // frees the clone. The rendition must have a face part, but its front material may be missing
    // and then counts as opaque.
    tt_net_rendition *r = clone_net_rendition(rendition);
    apply_screen_door(r, r->face->front ? r->face->front->material.opacity : 1.0f);
    tt_face_rendition *face = r->face;
    // In direct colour mode the top byte of both face colours is filled, leaving the lower three
    // bytes as they were.
    if (r->display && r->display->device.color_mode == COLOR_MODE_DIRECT) {
        face->front_color |= 0xFF000000u;
        face->back_color |= 0xFF000000u;
    }
    return r;
}

/* ---- the axis ---- */

void draw_polycylinder_axis(tt_net_rendition *rendition, tt_polycylinder *item, uint32_t edge_kinds)
{
    const int32_t m = item->point_count;
    if (m < 2 || !item->points)
        return;
    // One run through the points of the item. The points are lent to the record and not copied, so
    // the pointer has to be taken back before the record is released.
    tt_polyedge *e = new_polyedge_set(1, m);
    e->run_count = 1;
    e->point_count = m;
    e->lengths[0] = m;
    for (int32_t i = 0; i < m; ++i) {
        e->vertex_indices[i] = i;
        // Each point names the edge that leads to it; the first has none and repeats edge 0. Four
        // points give 0, 0, 1, 2, which matches the m - 1 = 3 edges of the record.
        e->edge_indices[i] = i == 0 ? 0 : i - 1;
    }
    e->points = item->points;
    e->vertex_count = m;
    e->own_edge_count = m - 1;
    e->data_flags = RECORD_DATA_PRIVATE | RECORD_DATA_TRANSIENT;

    // Colours follow the kind drawn: edges when some edge kind is
    // visible, else faces.
    const bool edges = edge_kinds != 0;
    const uint32_t word = interpolation_of(rendition);
    // Point colours need both the interpolation bit of the kind being drawn and an unlocked colour
    // of that kind. When either is missing the record goes out without colours and the rendition's
    // own colour applies.
    const bool interpolated = edges ? (word & INTERPOLATE_COLOR_EDGES) && !color_kind_locked(rendition, COLOR_KIND_EDGE)
                                    : (word & INTERPOLATE_COLOR_FACES) && !color_kind_locked(rendition, COLOR_KIND_FRONT);
    float *colors = nullptr;
    if (interpolated && (edges ? has_edge_colors(item) : has_face_colors(item))) {
        colors = pool_array<float>(3 * static_cast<size_t>(m));
        // The diffuse colour of the matching material fills in for points without a colour of
        // their own. Either part may be missing, and such points then come out black.
        const tt_material_rendition *material =
            edges ? (rendition->edge ? rendition->edge->material : nullptr)
                  : (rendition->face ? rendition->face->front : nullptr);
        const bool blend = (word & (edges ? INTERPOLATE_COLOR_EDGES : INTERPOLATE_COLOR_FACES)) != 0;
        const bool grey = polyhedron_grey_scale(rendition) || rendition->display->options.force_gray_scale;
        for (int32_t j = 0; j < m; ++j)
            polycylinder_point_color(rendition, item, j, edges, blend, material ? material->material.diffuse : nullptr,
                                     grey, colors + 3 * j);
        e->colors = colors;
    }
    hand_on_polycylinder_edges(rendition, e);
    // Colours belong to this function and points to the item, so both are detached before the
    // release, which could otherwise reach memory the record does not own. The colour block is
    // freed here afterwards.
    e->colors = nullptr;
    e->points = nullptr;
    release_edges(e);
    if (colors)
        pool_free(3 * static_cast<size_t>(m) * sizeof(float), colors);
}

/* ---- the seam ---- */

void draw_polycylinder_seam(tt_polycylinder *item, tt_net_rendition *rendition, int32_t sides, tt_tristrip *strips)
{
    const int32_t m = item->point_count;
    const int32_t n = sides;
    if (m < 2 || n <= 0 || !strips || !strips->points)
        return;
    tt_polyedge *e = new_polyedge_set(1, m);
    e->run_count = 1;
    e->point_count = m;
    e->lengths[0] = m;
    for (int32_t i = 0; i < m; ++i) {
        // The seam follows side 0 from ring to ring. With 12 sides and 3 rings the vertices are 0,
        // 12 and 24.
        e->vertex_indices[i] = i * n;
        // The generator edge from ring i - 1 to ring i at side 0.
        e->edge_indices[i] = i == 0 ? 0 : n * m + (i - 1) * n;
    }
    // Shares the strip set's vertex arrays, so the seam has exactly the positions, normals and
    // colours of the faces. The strips must still hold them when this runs; draw_tube calls it
    // before it detaches them.
    e->points = strips->points;
    e->normals = strips->normals;
    e->colors = strips->colors;
    e->vertex_count = n * m;
    // Counts n * m ring edges followed by n * (m - 1) generator edges. With 12 sides and 3 rings
    // that is 36 + 24 = 60, and the seam's generators are edges 36 and 48.
    e->own_edge_count = n * (2 * m - 1);
    e->data_flags = RECORD_DATA_PRIVATE | RECORD_DATA_TRANSIENT;

    // The seam is drawn as a face would be: face colour and material, a
    // solid line one pixel wide, lit by the face lights.
    tt_net_rendition *r = clone_net_rendition(rendition);
    // Gives the clone a line part of its own before anything is written to it. Writing to the
    // shared one would change the edges of the caller's rendition too.
    tt_line_rendition *edge = clone_line_rendition(r, r->edge);
    release_line_rendition(r->edge);
    r->edge = edge;
    tt_face_rendition *face = r->face;
    if (face) {
        edge->color = face->front_color;
        if (face->front) {
            // The new reference is taken before the old material is released. If both are the same
            // material, the other order could drop its count to 0 and free it while it is still
            // needed.
            ++face->front->reference_count;
            release_material_rendition(edge->material);
            edge->material = face->front;
        }
        // Skipped when faces and edges already share one light list, as the counts are then right.
        // A face part without lights leaves the seam without lights as well.
        if (face->lights != edge->lights) {
            if (face->lights)
                ++face->lights->reference_count;
            release_light_list(edge->lights);
            edge->lights = face->lights;
        }
    }
    tt_line_style *solid = r->line_styles ? r->line_styles->solid : nullptr;
    // Changes the style only if it differs, and retains the solid style before the old one is
    // freed. Without a line-style part the seam gets a null style.
    if (solid != edge->style) {
        if (solid)
            retain_line_style(solid);
        free_line_style(edge->style);
        edge->style = solid;
    }
    edge->weight = 1.0f;
    edge->pixel_weight = 1;
    // The face lights just put on the line part have no effect while edge lights are switched off.
    // The options part is made writable first, because the clone may still share it with the
    // caller, and the bit is set in both words that carry visibility.
    if (face && face->lights && !(visibility_of(r) & VISIBLE_EDGE_LIGHTS) && r->options) {
        r = writable(r, modify_options_rendition);
        r->options->visibility |= VISIBLE_EDGE_LIGHTS;
        r->options->visible_and_selectable |= VISIBLE_EDGE_LIGHTS;
    }
    hand_on_polycylinder_edges(r, e);
    free_net_rendition(r);
    // The arrays belong to the strip set's owner, so the record must let go of them before it is
    // released.
    e->points = e->normals = e->colors = nullptr;
    release_edges(e);
}

void draw_textured_polycylinder_faces(tt_net_rendition *rendition, tt_polycylinder *item, int32_t sides,
                                      tt_tristrip *strips)
{
    // The textured faces go first and the seam after them, the reverse of the untextured path in
    // draw_tube. No seam is drawn when edges or silhouettes are visible, or when the front
    // material is missing or not opaque.
    hand_on_polycylinder_strips(rendition, strips);
    const tt_material *front = front_material(rendition);
    if ((visibility_of(rendition) & (VISIBLE_EDGES | VISIBLE_INTERIOR_SILHOUETTE_EDGES)) || !front ||
        front->opacity != 1.0f)
        return;
    // The seam lies on the textured faces: drawn a little nearer so that
    // it is not lost in the depth test.
    tt_net_rendition *r = clone_net_rendition(rendition);
    // The transform part may be shared with the caller, so it is made writable before the depth
    // range is changed; the shift then ends with this clone.
    r = writable(r, modify_transform_rendition);
    r->transform->depth_range[0] += 0.001f;
    draw_polycylinder_seam(item, r, sides, strips);
    free_net_rendition(r);
}

/* ---- the action ---- */

namespace {

/* The drawing of a tube; `cylinder` for the temporary of a cylinder item,
 * whose lists are never replayed (its chains die with it). */
void draw_tube(tt_net_rendition *rendition, tt_polycylinder *y, bool cylinder)
{
    if (!rendition || !y || !rendition->display || !rendition->display->actions || !rendition->transform)
        return;
    const int32_t m = y->point_count;
    if (m < 2 || !y->points)
        return;
    tt_display *display = rendition->display;
    const tt_transform_rendition *t = rendition->transform;

    // Culling by the item's bounding volume.
    const tt_world *world = _TOLVAR;
    // Culling is tried when bounding volumes are enabled for the whole system, the transform does
    // not already say that clipping is unnecessary, frustum culling is on, and the item has a
    // volume. If one of these fails, the tube is drawn without the test.
    if (world && (world->system_flags.load() & SYSTEM_BOUNDING_VOLUMES) && !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED) &&
        (t->heuristics & HEURISTIC_VIEW_FRUSTUM_CULLING) && y->bounding.form != 0) {
        float culling[4];
        culling_rectangle(rendition, culling);
        const int32_t limit = rendition->options ? rendition->options->heuristics[CULLING_SIZE_LIMIT_WORD] : 0;
        if (cull_bounding_volume(rendition, t->pixel_rectangle, culling, &y->bounding, limit) == CULL_OUTSIDE)
            return;
    }

    // Switches.
    const uint32_t visibility = visibility_of(rendition);
    const uint32_t interpolation = interpolation_of(rendition);
    const uint32_t kinds = visibility & TUBE_EDGE_KINDS;
    // These two flags mean that the special kind is wanted while generic edges are not. With
    // generic edges visible every edge is drawn anyway, so no choice by facing or by angle is
    // needed and no planes have to be computed for it.
    const bool silhouettes_only = (kinds & VISIBLE_INTERIOR_SILHOUETTE_EDGES) && !(kinds & VISIBLE_EDGES);
    const bool hard_only = (kinds & VISIBLE_HARD_EDGES) && !(kinds & VISIBLE_EDGES);
    // The flag array says which colour source each point has, so a colour record without flags is
    // treated as no colours at all. The switches below all depend on this.
    const bool block = y->vertex_colors && y->vertex_colors->flags;
    const bool fc = block && (interpolation & INTERPOLATE_COLOR_FACES) && !color_kind_locked(rendition, COLOR_KIND_FRONT);
    const bool ec = block && (interpolation & INTERPOLATE_COLOR_EDGES) && !color_kind_locked(rendition, COLOR_KIND_EDGE);
    const bool face_index = block && (interpolation & INTERPOLATE_INDEX_FACES) && y->vertex_colors->face_index_count > 0;
    const bool edge_index = block && (interpolation & INTERPOLATE_INDEX_EDGES) && y->vertex_colors->edge_index_count > 0;
    const uint32_t switches = rendition->options ? rendition->options->option_flags[OPTIONS_SWITCH_WORD] : 0;
    const bool grey = block && ((switches & (RO_SWITCH_FORCE_GRAYSCALE | RO_SWITCH_FACE_TRIANGLES)) ||
                                display->options.force_gray_scale);
    const int32_t geometry_options = rendition->geometry ? rendition->geometry->geometry_options : 0;
    const bool inverted_radii = (geometry_options & GEOMETRY_INVERT_POLYCYLINDER_RADII) != 0;
    const bool inverted_colors = (geometry_options & GEOMETRY_INVERT_POLYCYLINDER_COLORS) != 0;

    // Level.
    const int32_t level = polycylinder_tessellation_level(rendition);
    // A negative level draws nothing. Levels 0 and 1, a single radius of 0, and an item without
    // frames have no ring to build, so they are drawn as a line along the axis.
    if (level < 0)
        return;
    if (level < 2 || (y->radius_count == 1 && y->radii && y->radii[0] == 0.0f) || !y->frames) {
        draw_polycylinder_axis(rendition, y, kinds);
        return;
    }
    const int32_t n = polycylinder_sides(level);
    // The number of table entries between two sides. The table is in steps of 5 degrees, so 12
    // sides give a step of 6 entries, or 30 degrees.
    const int32_t step = 72 / n;
    const bool closed = (y->cap_mask & CAP_CLOSED_LOOP) != 0;
    const bool faces_visible = (visibility & VISIBLE_FACES) != 0;

    // Lighting inputs.
    const bool lighting = (t->flags & TRANSFORM_SOFTWARE_LIGHTING) != 0;
    bool strip_normals = false, strip_planes = false, strip_flat = false;
    // Software lighting chooses what the strips must carry. Interpolated lighting needs vertex
    // normals, and planes too if the display asks for both; flat lighting needs only the face
    // planes. With none of it in force the strips go out without either.
    if (faces_visible && lighting && (visibility & VISIBLE_FACE_LIGHTS) && rendition->face && rendition->face->lights) {
        if (interpolation & FACE_LIGHTING_INTERPOLATION) {
            strip_normals = true;
            strip_planes = display->face_planes_with_normals != 0;
        } else {
            strip_planes = true;
            strip_flat = true;
        }
    }
    const tt_material *front = front_material(rendition);
    // An environment texture is looked up by normal, so vertex normals are needed here even when
    // the faces are not lit.
    if (!strip_normals && (interpolation & ENVIRONMENT_INTERPOLATION) && front && front->textures[5])
        strip_normals = true;
    const bool edge_lit = kinds && lighting && (visibility & VISIBLE_EDGE_LIGHTS) && rendition->edge &&
                          rendition->edge->lights;
    const bool edge_flat = edge_lit && !(interpolation & EDGE_LIGHTING_INTERPOLATION);

    tube_arrays a(n, m);
    // One strip per side segment and one per cap. A side strip takes n + 1 pairs, a cap strip n
    // indices: 12 sides and 3 points give 4 strips and 2 * 26 + 24 = 76 indices. The fill code
    // below does not check room, so a change there must be matched here.
    tt_tristrip *s = new_tube_strips(m - 1 + 2, (m - 1) * (2 * n + 2) + 2 * n);
    tt_polyedge *e = new_polyedge_set(polycylinder_edge_runs(m, n), polycylinder_edge_indices(m, n));
    s->strip_count = 0;
    s->vertex_entry_count = 0;

    // Display lists.
    const tt_driver_actions *actions = display->actions;
    // Display lists are ruled out when silhouettes alone are drawn, since those change with the
    // view. Otherwise the display can demand them, or the options can ask for them if nothing
    // intercepts the strips, the strip action is not the standard one, and the front material is
    // untextured.
    bool lists = false;
    if (!silhouettes_only) {
        lists = display->display_lists_in_use != 0 ||
                (rendition->options && rendition->options->display_lists &&
                 !bound_routine<void (*)()>(rendition, CALLBACK_DRAW_3D_TRISTRIP) &&
                 actions->draw_3d_tristrip != &default_draw_3d_tristrip && (t->heuristics & HEURISTIC_HANDEDNESS) &&
                 untextured(front));
    }
    if (!lists) {
        s->data_flags = RECORD_DATA_COPY;
        e->data_flags = RECORD_DATA_COPY;
    } else {
        // The flags tell the driver under which conditions the records are drawn: lighting, flat
        // shading, colour and index use, grey, and inversion. They are kept apart for strips and
        // edges because lights and colours can be switched for one and not for the other.
        uint32_t sf = 0, ef = 0;
        if (lighting && (visibility & VISIBLE_FACE_LIGHTS))
            sf |= RECORD_DATA_LIGHTING;
        if (strip_flat)
            sf |= RECORD_DATA_NO_INTERPOLATION;
        if (edge_flat)
            ef |= RECORD_DATA_NO_INTERPOLATION;
        if (fc)
            sf |= RECORD_DATA_COLOR_INTERPOLATION;
        if (ec)
            ef |= RECORD_DATA_COLOR_INTERPOLATION;
        if (face_index)
            sf |= RECORD_DATA_INDEX_INTERPOLATION;
        if (edge_index)
            ef |= RECORD_DATA_INDEX_INTERPOLATION;
        if (fc && grey)
            sf |= RECORD_DATA_GREY;
        if (ec && grey)
            ef |= RECORD_DATA_GREY;
        if (inverted_radii) {
            sf |= RECORD_DATA_INVERTED_RADII;
            ef |= RECORD_DATA_INVERTED_RADII;
        }
        if (inverted_colors) {
            sf |= RECORD_DATA_INVERTED_COLORS;
            ef |= RECORD_DATA_INVERTED_COLORS;
        }
        s->data_flags = sf;
        e->data_flags = ef;
        if (lighting && (visibility & VISIBLE_EDGE_LIGHTS))
            e->interpolation_flags |= EDGE_DATA_LIGHTING;
    }
    s->interpolation_flags = interpolation & FACE_INTERPOLATION_MASK;
    // Added with an or, unlike the strip flags, so that the edge lighting bit that may have been
    // set just before is kept.
    e->interpolation_flags |= interpolation & EDGE_INTERPOLATION_MASK;

    // Ring colours, needed by a replay as well as by the faces.
    const bool face_colors = fc && has_face_colors(y);
    // Gives every vertex of a ring the colour of its path point, so colour varies along the tube
    // and not around it. Inverted colours read the points from the far end: with 3 points, ring 0
    // takes point 2. Only the ring part of the array is written; caps copy from it later.
    auto fill_ring_colors = [&]() {
        const tt_material_rendition *material = rendition->face ? rendition->face->front : nullptr;
        const bool blend = (interpolation & INTERPOLATE_COLOR_FACES) && (interpolation & INTERPOLATE_INDEX_FACES);
        for (int32_t j = 0; j < m; ++j) {
            float rgb[3];
            polycylinder_point_color(rendition, y, inverted_colors ? m - 1 - j : j, false, blend,
                                     material ? material->material.diffuse : nullptr, grey, rgb);
            for (int32_t k = 0; k < n; ++k)
                std::memcpy(a.colors + 3 * static_cast<size_t>(j * n + k), rgb, sizeof rgb);
        }
    };

    // These two hold what is still to be drawn. A successful replay removes its share, and if
    // nothing remains the rings are never computed.
    bool faces_left = faces_visible;
    uint32_t edges_left = kinds;
    // A replay needs lists left by an earlier draw of the same item. The temporary made for a
    // cylinder is new in each call, so it does not try.
    if (lists && !cylinder && (y->face_display_lists || y->edge_display_lists)) {
        if (faces_visible) {
            tt_display_list *entry = find_display_list_entry(y->face_display_lists, rendition);
            if (entry && actions->draw_3d_tristrip != &default_draw_3d_tristrip &&
                !(entry->flags & DISPLAY_LIST_NO_REPLAY)) {
                // A list built at another level has a different number of sides and cannot be
                // used. It is freed, and as faces_left stays set, the faces are tessellated again
                // below.
                if (y->display_list_level != level) {
                    free_stale_entry(display, entry);
                } else {
                    s->data_flags |= RECORD_DATA_REPLAY;
                    // The replay record carries no geometry, just the item's list chain and
                    // possibly colours. The counts 1 and 1000 are not real sizes; they are put
                    // back to 0 afterwards, because the side strips are counted up from there.
                    s->strip_count = 1;
                    s->vertex_entry_count = 1000;
                    s->display_lists = y->face_display_lists;
                    if (face_colors) {
                        fill_ring_colors();
                        s->colors = a.colors;
                    }
                    hand_on_polycylinder_strips(rendition, s);
                    s->colors = nullptr;
                    // The chain was only lent for the replay. Left in place, it would be taken at
                    // the end of the call for new entries and moved from the item onto itself.
                    s->display_lists = nullptr;
                    // The replay counts as done only if the entry still has its handle after the
                    // call. If the driver dropped it, the faces are built below as though there
                    // had been no list.
                    if (entry->handle)
                        faces_left = false;
                }
                s->strip_count = 0;
                s->vertex_entry_count = 0;
                s->data_flags &= ~RECORD_DATA_REPLAY;
            }
        }
        if (visibility & REPLAYED_EDGE_KINDS) {
            tt_display_list *entry = find_display_list_entry(y->edge_display_lists, rendition);
            // Edges follow the same steps as the faces: an entry of another level is freed, a
            // matching one is replayed, and a handle lost during the replay leaves the edges to be
            // drawn below.
            if (entry && actions->draw_3d_polyedge != &default_draw_3d_polyedge &&
                !(entry->flags & DISPLAY_LIST_NO_REPLAY)) {
                if (y->display_list_level != level) {
                    free_stale_entry(display, entry);
                } else {
                    e->data_flags |= RECORD_DATA_REPLAY;
                    e->run_count = 1;
                    e->point_count = 1000;
                    e->display_lists = y->edge_display_lists;
                    float *edge_colors = nullptr;
                    if (ec && has_edge_colors(y)) {
                        const int32_t count = n * m;
                        // A block of its own, because a.colors may already hold the face colours
                        // of this call. It is freed as soon as the replay returns, so the record's
                        // pointer is cleared first.
                        edge_colors = pool_array<float>(3 * static_cast<size_t>(count));
                        const tt_material_rendition *material = rendition->edge ? rendition->edge->material : nullptr;
                        const bool blend =
                            (interpolation & INTERPOLATE_COLOR_EDGES) && (interpolation & INTERPOLATE_INDEX_EDGES);
                        for (int32_t j = 0; j < m; ++j) {
                            float rgb[3];
                            polycylinder_point_color(rendition, y, inverted_colors ? m - 1 - j : j, true, blend,
                                                     material ? material->material.diffuse : nullptr, grey, rgb);
                            for (int32_t k = 0; k < n; ++k)
                                std::memcpy(edge_colors + 3 * static_cast<size_t>(j * n + k), rgb, sizeof rgb);
                        }
                        e->colors = edge_colors;
                    }
                    hand_on_polycylinder_edges(rendition, e);
                    e->colors = nullptr;
                    e->display_lists = nullptr;
                    if (edge_colors)
                        pool_free(3 * static_cast<size_t>(n * m) * sizeof(float), edge_colors);
                    // One edge list stands for all the replayed kinds together, so they are
                    // removed together.
                    if (entry->handle)
                        edges_left &= ~REPLAYED_EDGE_KINDS;
                }
                e->run_count = 0;
                e->point_count = 0;
                e->data_flags &= ~RECORD_DATA_REPLAY;
            }
        }
    }

    // Declared outside the block because the edges are drawn with this rendition as well as the
    // faces; it is freed at the very end, after the last use.
    tt_net_rendition *screen_door = nullptr;
    if (faces_left || edges_left) {
        // Sides.
        const int32_t ring_vertices = n * m;
        const int32_t side_faces = n * (m - 1);
        s->vertex_count = ring_vertices;
        s->own_face_count = side_faces;
        s->data_flags |= RECORD_DATA_PRIVATE | RECORD_DATA_TRANSIENT;
        e->data_flags |= RECORD_DATA_PRIVATE | RECORD_DATA_TRANSIENT;
        if (strip_normals || strip_planes || silhouettes_only) {
            s->cache = new_polyhedron_cache(nullptr);
            s->cache->vertex_count = -1;
            s->cache->face_count = -1;
        }

        // Rings.
        const float *table = cosine_table();
        for (int32_t j = 0; j < m; ++j) {
            const float r = polycylinder_point_radius(y, j, inverted_radii);
            const float *p = y->points + 3 * j;
            // A frame is six floats for each point: two axes, u and v, that span the plane of the
            // ring.
            const float *u = y->frames + 6 * j;
            const float *v = u + 3;
            float angle = y->twist ? y->twist[j] : 0.0f;
            if (angle < 0.0f)
                angle += 360.0f;
            // Twist is rounded down to the 5-degree grid of the table: 47 degrees starts at entry
            // 9, which is 45 degrees, and -30 becomes 330, entry 66. The clamp bounds the index
            // for angles beyond a full turn.
            const int32_t k0 = std::clamp(static_cast<int32_t>(angle / 5.0f), 0, 72);
            for (int32_t k = 0; k < n; ++k) {
                const int32_t at = k0 + k * step;
                // Despite its name, the table is read here as sines from entry 0, with the cosine
                // a quarter turn further on: 18 entries of 5 degrees are 90 degrees. With 72 sides
                // and a start at 72, the highest entry read is 72 + 71 + 18 = 161.
                const float sine = table[at], cosine = table[at + 18];
                float *offset = a.offsets + 3 * static_cast<size_t>(j * n + k);
                float *vertex = a.vertices + 3 * static_cast<size_t>(j * n + k);
                for (int c = 0; c < 3; ++c) {
                    // The offset from the axis is kept apart from the vertex because, on a tube of
                    // constant radius, it points the way of the normal and is reused for that
                    // below.
                    offset[c] = r * (u[c] * cosine + v[c] * sine);
                    vertex[c] = p[c] + offset[c];
                }
            }
        }

        // Constant radius: every neighbouring pair within the tolerance.
        bool constant = true;
        // Neighbours are compared, not the extremes, so a radius that drifts by tiny steps still
        // counts as constant. The result decides whether the normals can come straight from the
        // offsets.
        for (int32_t j = 1; j < m && constant; ++j)
            constant = std::fabs(polycylinder_point_radius(y, j, inverted_radii) -
                                 polycylinder_point_radius(y, j - 1, inverted_radii)) <= RADIUS_TOLERANCE;
        if (y->radius_count == 1)
            constant = true;
        const bool want_normals = strip_normals || edge_lit;

        // Face planes.
        const float *n1 = (y->cap_normal_flags & CAP_NORMAL_START) ? y->start_normal : y->start_direction;
        // As at the start, the end cap uses its own normal when the item has one and the direction
        // of the path there otherwise.
        const float *n2 = (y->cap_normal_flags & CAP_NORMAL_END) ? y->end_normal : y->end_direction;
        // Planes are computed if the strips carry them, if silhouettes or hard edges have to be
        // told apart by them, or if the radius varies and the vertex normals must be derived from
        // the faces.
        const bool planes = strip_planes || silhouettes_only || hard_only || (!constant && want_normals);
        auto vertex_at = [&](int32_t j, int32_t k) { return a.vertices + 3 * static_cast<size_t>(j * n + k); };
        if (planes) {
            for (int32_t j = 0; j + 1 < m; ++j) {
                const float r = polycylinder_point_radius(y, j, inverted_radii);
                for (int32_t k = 0; k < n; ++k) {
                    // The last side wraps round to side 0, which closes the tube.
                    const int32_t k1 = (k + 1) % n;
                    float g[3], normal[3];
                    for (int c = 0; c < 3; ++c)
                        g[c] = vertex_at(j + 1, k)[c] - vertex_at(j, k)[c];
                    // Where the ring has shrunk to a point, its edge has no length and a cross
                    // product with it would be zero. The two generators that leave the point are
                    // used instead, in an order that gives a normal on the same side as the usual
                    // case.
                    if (r == 0.0f) {
                        float g1[3];
                        for (int c = 0; c < 3; ++c)
                            g1[c] = vertex_at(j + 1, k1)[c] - vertex_at(j, k1)[c];
                        cross(g1, g, normal);
                    } else {
                        float edge[3];
                        for (int c = 0; c < 3; ++c)
                            edge[c] = vertex_at(j, k1)[c] - vertex_at(j, k)[c];
                        cross(edge, g, normal);
                    }
                    normalize(normal);
                    float *plane = a.planes + 4 * static_cast<size_t>(j * n + k);
                    std::memcpy(plane, normal, sizeof normal);
                    // Chosen so that normal · x + plane[3] is 0 on the face and its sign tells the
                    // side a point lies on.
                    plane[3] = -dot(normal, vertex_at(j, k));
                }
            }
        }
        // The cap planes follow the side planes, at the face numbers the cap strips use: with 12
        // sides and 3 points, 24 and 25. They are also written when no side plane is needed but a
        // cap is to be drawn.
        if (planes || (y->cap_mask & (CAP_FIRST | CAP_SECOND) && !closed)) {
            float *first = a.planes + 4 * static_cast<size_t>(side_faces);
            float *last = first + 4;
            std::memcpy(first, n1, 3 * sizeof(float));
            first[3] = -dot(n1, y->points);
            std::memcpy(last, n2, 3 * sizeof(float));
            last[3] = -dot(n2, y->points + 3 * (m - 1));
        }

        // Normals.
        if (want_normals) {
            if (constant) {
                // The offsets point straight out from the axis and merely need scaling to length
                // 1, which the loop at the end does.
                std::memcpy(a.normals, a.offsets, 3 * sizeof(float) * static_cast<size_t>(ring_vertices));
            } else if (m == 2) {
                // With a single segment, both ends of side k take the normal of face k, without
                // averaging with the neighbouring face.
                for (int32_t k = 0; k < n; ++k)
                    for (int32_t j = 0; j < 2; ++j)
                        std::memcpy(a.normals + 3 * static_cast<size_t>(j * n + k), a.planes + 4 * k,
                                    3 * sizeof(float));
            } else {
                std::memset(a.normals, 0, 3 * sizeof(float) * static_cast<size_t>(ring_vertices));
                for (int32_t j = 0; j < m; ++j)
                    for (int32_t k = 0; k < n; ++k) {
                        float *out = a.normals + 3 * static_cast<size_t>(j * n + k);
                        // Vertex k touches face k and the one before it, in the segment ahead of
                        // its ring and in the segment behind. An inner ring sums four face
                        // normals, an end ring two; for 12 sides, vertex 0 uses faces 11 and 0.
                        const int32_t before = (k + n - 1) % n;
                        for (int32_t segment : {j - 1, j}) {
                            if (segment < 0 || segment > m - 2)
                                continue;
                            for (int32_t f : {before, k})
                                for (int c = 0; c < 3; ++c)
                                    out[c] += a.planes[4 * static_cast<size_t>(segment * n + f) + c];
                        }
                    }
                // The first and last ring of a closed loop meet, and each has summed only the
                // segment on its own side. Adding the two sums and storing the result in both
                // makes the shading continuous across the joint.
                if (closed)
                    for (int32_t k = 0; k < n; ++k) {
                        float *head = a.normals + 3 * static_cast<size_t>(k);
                        float *tail = a.normals + 3 * static_cast<size_t>((m - 1) * n + k);
                        for (int c = 0; c < 3; ++c)
                            head[c] = tail[c] = head[c] + tail[c];
                    }
            }
            // The sums are not divided by the number of faces; normalizing makes that unnecessary,
            // since only their direction counts.
            for (int32_t v = 0; v < ring_vertices; ++v)
                normalize(a.normals + 3 * static_cast<size_t>(v));
        }

        tt_net_rendition *r = rendition;
        if (faces_left) {
            // Screen door.
            const tt_effects_rendition *effects = rendition->effects;
            if (effects && effects->transparency_style == TRANSPARENCY_STYLE_SCREEN_DOOR && front &&
                front->opacity < 1.0f) {
                // Screen-door transparency needs a changed rendition, made only if the front
                // material is partly transparent. From here on r stands for whichever rendition is
                // in use, for the edges too.
                screen_door = cylinder_screen_door_rendition(rendition);
                r = screen_door;
            }

            // Side strips. Pair k closes the quad between sides k - 1
            // and k, which is face k - 1 of the segment.
            const bool turned = (t->heuristics & HEURISTIC_HANDEDNESS_LEFT) != 0;
            int32_t at = 0;
            // Writes one index from each ring. Exchanging the two turns every triangle of the
            // strip round, which keeps the outside facing the same way in a view of the other
            // handedness.
            auto put_pair = [&](int32_t lower, int32_t upper, int32_t face) {
                s->vertex_indices[at] = turned ? upper : lower;
                s->vertex_indices[at + 1] = turned ? lower : upper;
                s->face_numbers[at] = s->face_numbers[at + 1] = face;
                at += 2;
            };
            for (int32_t j = 0; j + 1 < m; ++j) {
                const int32_t start = at;
                // The strip opens with the last side, and the loop then returns to it. For 4 sides
                // on ring 0 the pairs are (3,7), (0,4), (1,5), (2,6), (3,7). The first pair
                // completes no triangle, so its face number colours nothing; the next four carry
                // faces 3, 0, 1, 2.
                put_pair(j * n + n - 1, (j + 1) * n + n - 1, j * n);
                for (int32_t k = 0; k < n; ++k)
                    put_pair(j * n + k, (j + 1) * n + k, j * n + (k + n - 1) % n);
                s->lengths[s->strip_count++] = at - start;
            }

            // Vertex colours.
            if (face_colors) {
                fill_ring_colors();
                s->colors = a.colors;
            }

            // Caps.
            if ((y->cap_mask & (CAP_FIRST | CAP_SECOND)) && !closed) {
                // Inverted radii exchange the ends of the tube, so the cap bits are exchanged as
                // well.
                const int32_t first_bit = inverted_radii ? CAP_SECOND : CAP_FIRST;
                const int32_t last_bit = inverted_radii ? CAP_FIRST : CAP_SECOND;
                for (int end = 0; end < 2; ++end) {
                    if (!(y->cap_mask & (end == 0 ? first_bit : last_bit)))
                        continue;
                    const int32_t ring = end == 0 ? 0 : m - 1;
                    // Caps get copies of their ring's vertices, appended after those in use,
                    // because a vertex shared with the side could not have the flat normal of the
                    // cap. With 12 sides and 3 points, the first cap starts at 36 and the second
                    // at 48.
                    const int32_t base = s->vertex_count;
                    // Each cap keeps the face number of its plane.
                    const int32_t face = side_faces + end;
                    std::memcpy(a.vertices + 3 * static_cast<size_t>(base), vertex_at(ring, 0),
                                3 * sizeof(float) * static_cast<size_t>(n));
                    const float *normal = end == 0 ? n1 : n2;
                    const float *color = a.colors + 3 * static_cast<size_t>(end == 0 ? 0 : ring_vertices - 1);
                    for (int32_t k = 0; k < n; ++k) {
                        std::memcpy(a.normals + 3 * static_cast<size_t>(base + k), normal, 3 * sizeof(float));
                        if (face_colors)
                            std::memcpy(a.colors + 3 * static_cast<size_t>(base + k), color, 3 * sizeof(float));
                    }
                    // The zig-zag across the disc; the last cap runs the
                    // other way round so that both face outwards.
                    const bool from_high = (end == 0) != turned;
                    const int32_t strip_start = at;
                    for (int32_t i = 0, low = 0, high = n - 1; i < n; ++i) {
                        // Alternates between the two ends of the ring and works inwards. Six sides
                        // from the high end give 5, 0, 4, 1, 3, 2, and from the low end 0, 5, 1,
                        // 4, 2, 3, which winds the other way.
                        const bool take_high = (i % 2 == 0) == from_high;
                        s->vertex_indices[at] = base + (take_high ? high-- : low++);
                        s->face_numbers[at] = face;
                        ++at;
                    }
                    s->lengths[s->strip_count++] = at - strip_start;
                    s->vertex_count += n;
                }
                // Both cap numbers are counted even if one cap is missing, since the last cap
                // keeps number side_faces + 1 in either case.
                s->own_face_count = side_faces + 2;
            }
            s->vertex_entry_count = at;
        }

        s->points = a.vertices;
        // Normals or planes may have been computed for the edges alone. The strips are given them
        // only when the faces asked for them.
        s->normals = strip_normals ? a.normals : nullptr;
        s->face_planes = strip_planes ? a.planes : nullptr;
        s->strip_flags = static_cast<uint16_t>(s->strip_flags | STRIP_BORROWED_VERTEX_DATA);

        if (faces_left && s->strip_count > 0) {
            const tt_material *material = front_material(r);
            const bool opaque = material && material->opacity == 1.0f;
            const bool seam = !(visibility & (VISIBLE_EDGES | VISIBLE_INTERIOR_SILHOUETTE_EDGES)) && opaque;
            if ((interpolation & INTERPOLATE_TEXTURE_FACES) && r->face && r->face->front &&
                r->face->front->texture_flag == RENDITION_YES) {
                draw_textured_polycylinder_faces(r, y, n, s);
            } else {
                // On this path the seam is drawn before the faces and without a depth shift. It is
                // left out when edges or silhouettes are visible or the material is not opaque.
                if (seam)
                    draw_polycylinder_seam(y, r, n, s);
                hand_on_polycylinder_strips(r, s);
            }
        }

        // Edges.
        if (edges_left & kinds) {
            e->normals = edge_lit ? a.normals : nullptr;
            // Hands the edge code the rings and planes already computed, so edges and faces agree
            // exactly. The colour array is reused as a work buffer, so this has to come after the
            // strips have been drawn.
            tt_polycylinder_edge_job job;
            job.vertices = a.vertices;
            job.sides = n;
            job.kinds = kinds;
            job.silhouettes_only = silhouettes_only;
            job.hard_only = hard_only;
            job.edge_colors = ec;
            job.grey = grey;
            job.color_buffer = a.colors;
            job.face_planes = planes ? a.planes : nullptr;
            job.facing = a.facing;
            draw_polycylinder_edges(r, y, job, e);
            e->normals = nullptr;
        }
    }

    // Entries a driver attached to the records during the draw belong to
    // the item from now on.
    if (lists) {
        // The entries are moved before the records are released, and the level is stored with
        // them. A later draw compares that level with its own and throws the lists away if they
        // differ.
        bool linked = false;
        if (s->display_lists) {
            link_new_entries(&s->display_lists, &y->face_display_lists);
            linked = true;
        }
        if (e->display_lists) {
            link_new_entries(&e->display_lists, &y->edge_display_lists);
            linked = true;
        }
        if (linked || y->face_display_lists || y->edge_display_lists)
            y->display_list_level = level;
    }
    // The records borrowed the arrays; a driver that keeps one copied them.
    s->points = nullptr;
    // The arrays are freed when the call ends, so each borrowed pointer is cleared before the
    // records are released; a record kept alive by another reference then holds none of them.
    s->normals = nullptr;
    s->colors = nullptr;
    s->face_planes = nullptr;
    e->points = nullptr;
    e->colors = nullptr;
    release_strips(s);
    release_edges(e);
    if (screen_door)
        free_net_rendition(screen_door);
}

} // namespace

void default_draw_3d_polycylinder(tt_net_rendition *rendition, tt_object_header *object)
{
    if (object && object->type == TYPE_POLYCYLINDER)
        draw_tube(rendition, reinterpret_cast<tt_polycylinder *>(object), false);
}

void default_draw_3d_cylinder(tt_net_rendition *rendition, tt_object_header *object)
{
    if (!rendition || !object || object->type != TYPE_CYLINDER)
        return;
    // A cylinder is drawn as a temporary polycylinder so that both kinds share one path. A failed
    // conversion draws nothing; otherwise this function owns the temporary and releases it after
    // the draw, together with lists attached to it.
    tt_polycylinder *tube = cylinder_as_polycylinder(reinterpret_cast<const tt_cylinder *>(object));
    if (!tube)
        return;
    draw_tube(rendition, tube, true);
    release_reference(&tube->geometry.header);
}

namespace {

// The constructor of the constant instance runs during static initialization and enters both
// routines in the standard action table, so no explicit set-up call is needed.
struct cylinder_drawing_registration {
    cylinder_drawing_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_polycylinder, &default_draw_3d_polycylinder);
        set_standard_action(&tt_driver_actions::draw_3d_cylinder, &default_draw_3d_cylinder);
    }
} const cylinder_drawing_registration_instance;

} // namespace
