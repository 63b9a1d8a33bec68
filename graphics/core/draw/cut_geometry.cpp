/*
 * cut_geometry.cpp - cut records, cutting strips and polygons by a plane,
 * joining cut segments into chains, closing them into edge polylines and
 * capping faces, and the result a segment keeps.
 *
 * Relies on the core's item lists and pool, the face triangulator (for
 * polygons), the matrix module, the net rendition's transform, effects,
 * face and line parts, and the segment's driver cache record.
 *
 * Workload: one plane cuts the few thousand triangles of a part into a
 * few hundred segments; duplicates (edges shared by neighbouring
 * triangles) are dropped as they arrive so that chains stay simple. The
 * duplicate test and the joins scan lists linearly, which stays cheap at
 * those sizes.
 */
#include "draw/cut_geometry.h"

#include <cmath>
#include <cstring>

#include "database/bounding.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "geometry/face_triangulator.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/pool_copy.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* Segments at most this long (squared) carry no cut: a triangle touched
 * at a vertex. */
constexpr float DEGENERATE_SEGMENT = 1e-10f;
/* Ends this close (squared) make a segment a duplicate of one gathered. */
constexpr float DUPLICATE_ENDS = 1e-8f;
/* The tolerance during the walk, as a share of the closing tolerance. */
constexpr float WALK_TOLERANCE_SHARE = 0.00001f;
/* Points transformed on the stack before a pool buffer is taken. */
constexpr int32_t STACK_POINTS = 1024;

float squared_distance(const float *p, const float *q)
{
    float const dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return dx * dx + dy * dy + dz * dz;
}

tt_cut_state *cut_state_of(tt_net_rendition *rendition)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    return display ? static_cast<tt_cut_state *>(display->cut_geometry) : nullptr;
}

/* The rendition's single local cutting plane, or null. */
const float *local_cutting_plane(const tt_net_rendition *rendition)
{
    const tt_transform_rendition *t = rendition ? rendition->transform : nullptr;
    if (!t || !t->cutting_planes || !t->cutting_planes->sections || !t->cutting_planes->sections->planes)
        return nullptr;
    return t->cutting_planes->sections->planes->plane;
}

/* The modelling matrix when it is not the identity, else null. */
tt_matrix *active_modelling(const tt_net_rendition *rendition)
{
    tt_matrix *m = rendition && rendition->transform ? rendition->transform->modelling : nullptr;
    return m && m->flags != 0 ? m : nullptr;
}

/* ---- lists of owned records ---- */

void free_segment(tt_cut_segment *segment) { pool_free(sizeof(tt_cut_segment), segment); }

void free_chain(tt_item_list *chain)
{
    if (!chain)
        return;
    while (chain->head)
        free_segment(static_cast<tt_cut_segment *>(item_list_pop_front(chain)));
    free_item_list(chain);
}

void free_polyline_record(tt_cut_polyline *line)
{
    if (line->points)
        pool_free(sizeof(float) * 3 * static_cast<size_t>(line->point_count), line->points);
    pool_free(sizeof(tt_cut_polyline), line);
}

void free_face_record(tt_cut_face *face)
{
    if (face->points)
        pool_free(sizeof(float) * 3 * static_cast<size_t>(face->point_count), face->points);
    if (face->face_list)
        pool_free(sizeof(int32_t) * static_cast<size_t>(face->face_list_length), face->face_list);
    pool_free(sizeof(tt_cut_face), face);
}

template <typename Item, typename Free>
void empty_list(tt_item_list *list, Free free_one)
{
    while (list && list->head)
        free_one(static_cast<Item *>(item_list_pop_front(list)));
}

/* ---- cutting ---- */

/* Adds the segment p-q to the record unless it is degenerate or a
 * duplicate; answers whether it was added. */
bool add_cut_segment(tt_cut_record *record, const float *p, const float *q)
{
    if (squared_distance(p, q) <= DEGENERATE_SEGMENT)
        return false;
    for (vlist_node_s *n = record->raw_segments->head; n; n = n->next) {
        const float *e = static_cast<const tt_cut_segment *>(n->item)->ends;
        bool const same = squared_distance(p, e) <= DUPLICATE_ENDS && squared_distance(q, e + 3) <= DUPLICATE_ENDS;
        bool const swapped =
            squared_distance(p, e + 3) <= DUPLICATE_ENDS && squared_distance(q, e) <= DUPLICATE_ENDS;
        if (same || swapped)
            return false;
    }
    auto *segment = static_cast<tt_cut_segment *>(pool_alloc(sizeof(tt_cut_segment)));
    std::memcpy(segment->ends, p, sizeof(float) * 3);
    std::memcpy(segment->ends + 3, q, sizeof(float) * 3);
    item_list_push_front(record->raw_segments, segment);
    return true;
}

/* Cuts one triangle; answers whether a segment was added. */
bool cut_triangle(tt_cut_record *record, const float *plane, const float *a, const float *b, const float *c)
{
    const float *v[3] = {a, b, c};
    bool side[3];
    for (int k = 0; k < 3; ++k)
        side[k] = plane[0] * v[k][0] + plane[1] * v[k][1] + plane[2] * v[k][2] + plane[3] > 0.0f;
    if (side[0] == side[1] && side[1] == side[2])
        return false;
    float ends[2][3];
    int found = 0;
    for (int k = 0; k < 3 && found < 2; ++k)
        if (side[k] != side[(k + 1) % 3])
            plane_crossing_point(plane, v[k], v[(k + 1) % 3], ends[found++]);
    return found == 2 && add_cut_segment(record, ends[0], ends[1]);
}

/* After a strip set that gave segments: records the colours for match
 * colour "first" (once) and "last" (every time). */
void record_match_colors(tt_net_rendition *rendition, tt_cut_state *state)
{
    int32_t const match = rendition->effects ? rendition->effects->cut_match_color : CUT_MATCH_COLOR_OFF;
    bool const record = (match == CUT_MATCH_COLOR_FIRST && !state->color_recorded) || match == CUT_MATCH_COLOR_LAST;
    if (!record)
        return;
    state->face_color = rendition->face ? rendition->face->front_color : 0;
    state->line_color = rendition->line ? rendition->line->color : 0;
    state->color_recorded = -1;
}

/* Cuts the triangles of a strip list over world-space points. */
bool cut_strip_triangles(tt_cut_record *record, const float *plane, const tt_tristrip *set, const float *points)
{
    bool gave = false;
    const int32_t *indices = set->vertex_indices;
    int32_t remaining = set->vertex_entry_count;
    auto point = [&](int32_t index) -> const float * {
        return index >= 0 && index < set->vertex_count ? points + 3 * static_cast<size_t>(index) : nullptr;
    };
    for (int32_t s = 0; s < set->strip_count && indices; ++s) {
        int32_t const length = set->lengths[s];
        int32_t const n = length < 0 ? -length : length;
        if (n > remaining)
            break;
        for (int32_t i = 0; i + 2 < n; ++i) {
            const float *p0 = point(indices[length < 0 ? 0 : i]);
            const float *p1 = point(indices[i + 1]);
            const float *p2 = point(indices[i + 2]);
            if (p0 && p1 && p2 && cut_triangle(record, plane, p0, p1, p2))
                gave = true;
        }
        indices += n;
        remaining -= n;
    }
    return gave;
}

/* The polygon triangulator's callback: cuts each triangle as a strip set
 * of one strip (its points are already in world space). */
struct tt_polygon_cut {
    tt_net_rendition *rendition;
    tt_cut_state *state;
    const float *plane;
    const float *points;          // world space
};

void cut_triangle_by_plane(void *data, int32_t, const tt_sweep_vertex *a, const tt_sweep_vertex *b,
                           const tt_sweep_vertex *c, int32_t, int32_t, int32_t, const tt_sweep_origin *,
                           const tt_sweep_origin *, const tt_sweep_origin *)
{
    auto *cut = static_cast<tt_polygon_cut *>(data);
    float const p[9] = {a->x, a->y, a->z, b->x, b->y, b->z, c->x, c->y, c->z};
    if (cut_triangle(cut->state->records, cut->plane, p, p + 3, p + 6))
        record_match_colors(cut->rendition, cut->state);
}

/* World-space copies of `count` points: the caller's when there is no
 * modelling matrix, else the stack buffer or a pool buffer. */
class tt_world_points {
public:
    tt_world_points(const tt_net_rendition *rendition, const float *points, int32_t count)
    {
        points_ = points;
        tt_matrix *m = active_modelling(rendition);
        if (!m || count <= 0 || !points)
            return;
        float *out = stack_;
        if (count > STACK_POINTS) {
            pool_count_ = count;
            out = static_cast<float *>(pool_alloc(sizeof(float) * 3 * static_cast<size_t>(count)));
        }
        transform_points(count, points, m->elements, out);
        points_ = out;
    }
    ~tt_world_points()
    {
        if (pool_count_)
            pool_free(sizeof(float) * 3 * static_cast<size_t>(pool_count_), const_cast<float *>(points_));
    }
    tt_world_points(const tt_world_points &) = delete;
    tt_world_points &operator=(const tt_world_points &) = delete;
    const float *get() const { return points_; }

private:
    const float *points_ = nullptr;
    int32_t pool_count_ = 0;
    float stack_[3 * STACK_POINTS];
};

/* ---- joining ---- */

const float *chain_first(const tt_item_list *chain)
{
    return static_cast<const tt_cut_segment *>(chain->head->item)->ends;
}

const float *chain_last(const tt_item_list *chain)
{
    return static_cast<const tt_cut_segment *>(chain->tail->item)->ends + 3;
}

/* Where A meets B. */
enum class tt_chain_join { first_first, last_last, last_first, first_last };

/* ---- closing ---- */

/* A chain's points: the start of every segment, then the last end. */
tt_cut_polyline *chain_polyline(const tt_item_list *chain)
{
    auto *line = static_cast<tt_cut_polyline *>(pool_alloc(sizeof(tt_cut_polyline)));
    line->point_count = chain->count + 1;
    line->points = static_cast<float *>(pool_alloc(sizeof(float) * 3 * static_cast<size_t>(line->point_count)));
    float *out = line->points;
    for (vlist_node_s *n = chain->head; n; n = n->next, out += 3)
        std::memcpy(out, static_cast<const tt_cut_segment *>(n->item)->ends, sizeof(float) * 3);
    std::memcpy(out, chain_last(chain), sizeof(float) * 3);
    return line;
}

/* A closed loop: a polyline's points without the repeated last one. */
struct tt_cut_loop {
    const float *points;
    int32_t count;
    int32_t depth;                // how many other loops contain it
    int32_t parent;               // the innermost loop containing it, or -1
};

/* The two axes the loops are compared in: the normal's largest
 * component is dropped. */
void projection_axes(const float *plane, int &u, int &v)
{
    float const ax = std::fabs(plane[0]), ay = std::fabs(plane[1]), az = std::fabs(plane[2]);
    if (az >= ax && az >= ay)
        u = 0, v = 1;
    else if (ay >= ax)
        u = 2, v = 0;
    else
        u = 1, v = 2;
}

/* True when the point lies inside the loop (crossing count in the plane
 * of the axes u and v). */
bool point_in_loop(const float *point, const tt_cut_loop &loop, int u, int v)
{
    bool inside = false;
    float const x = point[u], y = point[v];
    for (int32_t i = 0, j = loop.count - 1; i < loop.count; j = i++) {
        const float *pi = loop.points + 3 * static_cast<size_t>(i);
        const float *pj = loop.points + 3 * static_cast<size_t>(j);
        if ((pi[v] > y) != (pj[v] > y)) {
            float const cross_x = pi[u] + (y - pi[v]) * (pj[u] - pi[u]) / (pj[v] - pi[v]);
            if (x < cross_x)
                inside = !inside;
        }
    }
    return inside;
}

/* True when loop a lies inside loop b: the majority of a's first (up to)
 * three points lie inside b, so that a point touching b's outline does
 * not decide alone. */
bool loop_inside(const tt_cut_loop &a, const tt_cut_loop &b, int u, int v)
{
    int32_t const samples = a.count < 3 ? a.count : 3;
    int32_t in = 0;
    for (int32_t k = 0; k < samples; ++k)
        if (point_in_loop(a.points + 3 * static_cast<size_t>(k), b, u, v))
            ++in;
    return 2 * in > samples;
}

/* The capping face of the loops: each loop inside an even number of
 * others is a face, followed by the loops directly inside it (its holes).
 * Null when there are no loops. */
tt_cut_face *nest_loops(tt_cut_loop *loops, int32_t loop_count, const float *plane)
{
    if (loop_count == 0)
        return nullptr;
    int u = 0, v = 1;
    projection_axes(plane, u, v);
    for (int32_t i = 0; i < loop_count; ++i) {
        loops[i].depth = 0;
        loops[i].parent = -1;
        for (int32_t j = 0; j < loop_count; ++j)
            if (j != i && loop_inside(loops[i], loops[j], u, v))
                ++loops[i].depth;
    }
    // The innermost container of a loop is the containing loop one level
    // up.
    for (int32_t i = 0; i < loop_count; ++i)
        for (int32_t j = 0; j < loop_count && loops[i].depth > 0; ++j)
            if (j != i && loops[j].depth == loops[i].depth - 1 && loop_inside(loops[i], loops[j], u, v)) {
                loops[i].parent = j;
                break;
            }
    auto *face = static_cast<tt_cut_face *>(pool_alloc_zeroed(sizeof(tt_cut_face)));
    for (int32_t i = 0; i < loop_count; ++i) {
        face->point_count += loops[i].count;
        face->face_list_length += loops[i].count + 1;
    }
    face->points = static_cast<float *>(pool_alloc(sizeof(float) * 3 * static_cast<size_t>(face->point_count)));
    face->face_list = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(face->face_list_length)));
    int32_t point = 0, entry = 0;
    auto put = [&](const tt_cut_loop &loop, bool hole) {
        face->face_list[entry++] = hole ? -loop.count : loop.count;
        std::memcpy(face->points + 3 * static_cast<size_t>(point), loop.points,
                    sizeof(float) * 3 * static_cast<size_t>(loop.count));
        for (int32_t k = 0; k < loop.count; ++k)
            face->face_list[entry++] = point++;
    };
    for (int32_t i = 0; i < loop_count; ++i) {
        // A loop whose container was not found (its nesting is
        // inconsistent) stands as a face of its own.
        bool const outer = loops[i].depth % 2 == 0 || loops[i].parent < 0;
        if (!outer)
            continue;
        put(loops[i], false);
        for (int32_t j = 0; j < loop_count; ++j)
            if (loops[j].parent == i && loops[j].depth % 2 == 1)
                put(loops[j], true);
    }
    return face;
}

/* Joins the working chains among themselves; chains that join nothing go
 * to the record's open chains. */
void join_working_chains(tt_cut_record *record, tt_item_list *working, float tolerance)
{
    while (working->head) {
        auto *chain = static_cast<tt_item_list *>(item_list_pop_front(working));
        if (!join_cut_chains(chain, working, tolerance))
            item_list_push_back(record->open_chains, chain);
    }
}

/* Closing: open chains joined with each other, then each left becomes an
 * edge polyline. */
void close_open_chains(tt_cut_record *record, float tolerance)
{
    while (record->open_chains->head) {
        auto *chain = static_cast<tt_item_list *>(item_list_pop_front(record->open_chains));
        if (join_cut_chains(chain, record->open_chains, tolerance))
            continue;
        if (chain->count > 0)
            item_list_push_back(record->edge_polylines, chain_polyline(chain));
        free_chain(chain);
    }
}

/* The loops among the record's edge polylines, nested into its face in
 * the record's plane (the given one when the record has none). */
void make_capping_face(tt_cut_record *record, const float *plane, float tolerance)
{
    if (record->plane[0] != 0.0f || record->plane[1] != 0.0f || record->plane[2] != 0.0f)
        plane = record->plane;
    int32_t candidates = record->edge_polylines->count;
    if (candidates == 0 || !plane)
        return;
    auto *loops = pool_array<tt_cut_loop>(static_cast<size_t>(candidates));
    int32_t loop_count = 0;
    for (vlist_node_s *n = record->edge_polylines->head; n; n = n->next) {
        const auto *line = static_cast<const tt_cut_polyline *>(n->item);
        const float *last = line->points + 3 * static_cast<size_t>(line->point_count - 1);
        if (line->point_count > 2 && squared_distance(last, line->points) <= tolerance)
            loops[loop_count++] = tt_cut_loop{line->points, line->point_count - 1, 0, -1};
    }
    if (tt_cut_face *face = nest_loops(loops, loop_count, plane))
        item_list_push_back(record->faces, face);
    pool_free(sizeof(tt_cut_loop) * static_cast<size_t>(candidates), loops);
}

/* ---- items of the result ---- */

tt_driver_cache *segment_driver_cache(tt_segment *segment)
{
    if (!segment->driver_cache)
        segment->driver_cache = new_driver_cache();
    return static_cast<tt_driver_cache *>(segment->driver_cache);
}

tt_cut_result_entry *result_entry(tt_segment *segment, int32_t plane_identity)
{
    tt_driver_cache *cache = segment_driver_cache(segment);
    auto *result = static_cast<tt_cut_result *>(cache->cut_geometry);
    if (!result) {
        result = static_cast<tt_cut_result *>(pool_alloc_zeroed(sizeof(tt_cut_result)));
        cache->cut_geometry = result;
    }
    for (tt_cut_result_entry *e = result->entries; e; e = e->next)
        if (e->plane_identity == plane_identity)
            return e;
    auto *entry = static_cast<tt_cut_result_entry *>(pool_alloc_zeroed(sizeof(tt_cut_result_entry)));
    entry->plane_identity = plane_identity;
    entry->next = result->entries;
    result->entries = entry;
    return entry;
}

void link_result_item(tt_cut_result_entry *entry, tt_object_header *item)
{
    item->flags |= GEOMETRY_HAS_DATA;
    item->change_flags = CHANGED_NEW_GEOMETRY;
    item->next = entry->items;
    item->back = &entry->items;
    if (entry->items)
        entry->items->back = &item->next;
    entry->items = item;
}

/* Copies points into object space (by the inverse modelling matrix when
 * one is given). */
void to_object_space(const float *inverse, int32_t count, const float *points, float *out)
{
    if (inverse)
        transform_points(count, points, inverse, out);
    else
        std::memcpy(out, points, sizeof(float) * 3 * static_cast<size_t>(count));
}

void store_polyline(tt_cut_result_entry *entry, const tt_cut_polyline *line, const float *inverse)
{
    auto *item = reinterpret_cast<tt_polyline *>(new_object(sizeof(tt_polyline), TYPE_POLYLINE, nullptr));
    item->point_count = item->point_capacity = line->point_count;
    item->points = static_cast<float *>(pool_alloc(sizeof(float) * 3 * static_cast<size_t>(line->point_count)));
    to_object_space(inverse, line->point_count, line->points, item->points);
    link_result_item(entry, &item->geometry.header);
}

void store_face(tt_cut_result_entry *entry, const tt_cut_face *face, const float *inverse)
{
    auto *shell = reinterpret_cast<tt_shell *>(new_object(sizeof(tt_shell), TYPE_SHELL, nullptr));
    shell->edge_count = -1;
    shell->point_count = face->point_count;
    shell->points = new_point_block(face->point_count);
    to_object_space(inverse, face->point_count, face->points, shell->points);
    shell->face_list_length = face->face_list_length;
    shell->face_list = static_cast<int32_t *>(
        pool_copy(face->face_list, sizeof(int32_t) * static_cast<size_t>(face->face_list_length)));
    for (int32_t i = 0; i < face->face_list_length; i += 1 + std::abs(face->face_list[i]))
        if (face->face_list[i] > 0)
            ++shell->face_count;
    compute_geometry_bounding(&shell->geometry.header, &shell->bounding);
    link_result_item(entry, &shell->geometry.header);
}

/* Turns the record's edge polylines and faces into items of the
 * segment's result, emptying both lists. */
void store_record(tt_cut_record *record, tt_segment *segment, const float *inverse)
{
    if (segment && (record->edge_polylines->head || record->faces->head)) {
        tt_cut_result_entry *entry = result_entry(segment, record->plane_identity);
        for (vlist_node_s *n = record->edge_polylines->head; n; n = n->next)
            store_polyline(entry, static_cast<const tt_cut_polyline *>(n->item), inverse);
        for (vlist_node_s *n = record->faces->head; n; n = n->next)
            store_face(entry, static_cast<const tt_cut_face *>(n->item), inverse);
    }
    empty_list<tt_cut_polyline>(record->edge_polylines, free_polyline_record);
    empty_list<tt_cut_face>(record->faces, free_face_record);
}

/* Installs the release of a segment's result beside the other draw-side
 * releases, keeping theirs. */
struct tt_cut_release_registration {
    tt_cut_release_registration()
    {
        tt_draw_release_hooks hooks = *draw_release_hooks();
        hooks.free_cut_geometry = free_cut_result;
        set_draw_release_hooks(&hooks);
    }
};
const tt_cut_release_registration cut_release_registration;

} // namespace

/* ---- records ---- */

tt_cut_state *display_cut_state(tt_display *display)
{
    if (!display)
        return nullptr;
    if (!display->cut_geometry)
        display->cut_geometry = pool_alloc_zeroed(sizeof(tt_cut_state));
    return static_cast<tt_cut_state *>(display->cut_geometry);
}

tt_cut_record *find_cut_record(tt_display *display, int32_t plane_identity)
{
    tt_cut_state *state = display_cut_state(display);
    if (!state)
        return nullptr;
    for (tt_cut_record **at = &state->records; *at; at = &(*at)->next)
        if ((*at)->plane_identity == plane_identity) {
            tt_cut_record *found = *at;
            *at = found->next;
            found->next = state->records;
            state->records = found;
            return found;
        }
    auto *record = static_cast<tt_cut_record *>(pool_alloc_zeroed(sizeof(tt_cut_record)));
    record->plane_identity = plane_identity;
    record->raw_segments = new_item_list();
    record->open_chains = new_item_list();
    record->edge_polylines = new_item_list();
    record->faces = new_item_list();
    record->next = state->records;
    state->records = record;
    return record;
}

void free_cut_record(tt_cut_record *record)
{
    if (!record)
        return;
    free_chain(record->raw_segments);
    while (record->open_chains->head)
        free_chain(static_cast<tt_item_list *>(item_list_pop_front(record->open_chains)));
    free_item_list(record->open_chains);
    empty_list<tt_cut_polyline>(record->edge_polylines, free_polyline_record);
    free_item_list(record->edge_polylines);
    empty_list<tt_cut_face>(record->faces, free_face_record);
    free_item_list(record->faces);
    pool_free(sizeof(tt_cut_record), record);
}

void free_cut_records(tt_display *display)
{
    if (!display || !display->cut_geometry)
        return;
    auto *state = static_cast<tt_cut_state *>(display->cut_geometry);
    while (tt_cut_record *record = state->records) {
        state->records = record->next;
        free_cut_record(record);
    }
    pool_free(sizeof(tt_cut_state), state);
    display->cut_geometry = nullptr;
}

/* ---- cutting ---- */

void plane_crossing_point(const float *plane, const float *p, const float *q, float *out)
{
    float const d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    float const denominator = plane[0] * d[0] + plane[1] * d[1] + plane[2] * d[2];
    float t = 1.0f;
    if (denominator != 0.0f)
        t = -(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]) / denominator;
    for (int k = 0; k < 3; ++k)
        out[k] = p[k] + t * d[k];
}

void cut_tristrips_by_plane(tt_net_rendition *rendition, tt_tristrip *strips)
{
    tt_cut_state *state = cut_state_of(rendition);
    const float *plane = local_cutting_plane(rendition);
    if (!state || !state->records || !plane || !strips || !strips->points || strips->vertex_count <= 0 ||
        !strips->lengths)
        return;
    tt_world_points world(rendition, strips->points, strips->vertex_count);
    if (cut_strip_triangles(state->records, plane, strips, world.get()))
        record_match_colors(rendition, state);
}

void cut_polygon_by_plane(tt_net_rendition *rendition, tt_polygon *polygon)
{
    tt_cut_state *state = cut_state_of(rendition);
    const float *plane = local_cutting_plane(rendition);
    if (!state || !state->records || !plane || !polygon || polygon->line.point_count < 3 || !polygon->line.points)
        return;
    int32_t const n = polygon->line.point_count;
    tt_world_points world(rendition, polygon->line.points, n);
    // The outline as one face: its count, then 0 .. n - 1.
    int32_t stack_face[65];
    int32_t *face = n < 65 ? stack_face : static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * (static_cast<size_t>(n) + 1)));
    face[0] = n;
    for (int32_t i = 0; i < n; ++i)
        face[i + 1] = i;
    tt_polygon_cut cut{rendition, state, plane, world.get()};
    triangulate_face(face, world.get(), nullptr, face + n + 1, cut_triangle_by_plane, &cut);
    if (face != stack_face)
        pool_free(sizeof(int32_t) * (static_cast<size_t>(n) + 1), face);
}

/* ---- joining ---- */

void swap_segment_ends(tt_cut_segment *segment)
{
    float first[3];
    std::memcpy(first, segment->ends, sizeof first);
    std::memcpy(segment->ends, segment->ends + 3, sizeof first);
    std::memcpy(segment->ends + 3, first, sizeof first);
}

bool join_cut_chains(tt_item_list *a, tt_item_list *chains, float tolerance)
{
    if (!a || !a->head || !chains)
        return false;
    float best = tolerance;
    tt_item_list *chosen = nullptr;
    tt_chain_join how = tt_chain_join::first_first;
    const float *a_first = chain_first(a);
    const float *a_last = chain_last(a);
    for (vlist_node_s *n = chains->head; n; n = n->next) {
        auto *b = static_cast<tt_item_list *>(n->item);
        if (!b->head)
            continue;
        const float d[4] = {squared_distance(a_first, chain_first(b)), squared_distance(a_last, chain_last(b)),
                            squared_distance(a_last, chain_first(b)), squared_distance(a_first, chain_last(b))};
        for (int k = 0; k < 4; ++k)
            if (d[k] < best) {
                best = d[k];
                chosen = b;
                how = static_cast<tt_chain_join>(k);
            }
    }
    if (!chosen)
        return false;
    // A chain already closed on itself takes no more segments. Its ends
    // may meet exactly, so a gap equal to the best distance closes it too.
    if (a->count > 3 && squared_distance(a_first, a_last) <= best)
        return false;
    if (chosen->count >= 3 && squared_distance(chain_first(chosen), chain_last(chosen)) <= best)
        return false;
    switch (how) {
    case tt_chain_join::first_first:
        // A reversed, then B: each segment swapped, put in front one by one.
        while (a->head) {
            auto *s = static_cast<tt_cut_segment *>(item_list_pop_front(a));
            swap_segment_ends(s);
            item_list_push_front(chosen, s);
        }
        break;
    case tt_chain_join::last_last:
        // B, then A reversed with each segment swapped.
        item_list_reverse(a);
        while (a->head) {
            auto *s = static_cast<tt_cut_segment *>(item_list_pop_front(a));
            swap_segment_ends(s);
            item_list_push_back(chosen, s);
        }
        break;
    case tt_chain_join::last_first:
        // A, then B.
        item_list_reverse(a);
        while (a->head)
            item_list_push_front(chosen, item_list_pop_front(a));
        break;
    case tt_chain_join::first_last:
        // B, then A.
        while (a->head)
            item_list_push_back(chosen, item_list_pop_front(a));
        break;
    }
    free_item_list(a);
    return true;
}

/* ---- closing and storing ---- */

void assemble_cut_loops(tt_net_rendition *rendition, tt_segment *segment, bool closing, bool flush, bool capping)
{
    tt_cut_state *state = cut_state_of(rendition);
    if (!state)
        return;
    float tolerance = rendition->effects ? rendition->effects->cut_tolerance_world : 0.0f;
    if (!closing)
        tolerance *= WALK_TOLERANCE_SHARE;
    const float *plane = local_cutting_plane(rendition);

    float inverse_storage[16];
    const float *inverse = nullptr;
    if (tt_matrix *m = active_modelling(rendition))
        if (matrix_inverse(m->elements, inverse_storage))
            inverse = inverse_storage;

    for (tt_cut_record **at = &state->records; *at;) {
        tt_cut_record *record = *at;
        tt_item_list *working = new_item_list();
        while (record->raw_segments->head) {
            tt_item_list *chain = new_item_list();
            item_list_push_back(chain, item_list_pop_front(record->raw_segments));
            item_list_push_back(working, chain);
        }
        join_working_chains(record, working, tolerance);
        free_item_list(working);
        if (closing) {
            close_open_chains(record, tolerance);
            if (capping)
                make_capping_face(record, plane, tolerance);
            store_record(record, segment, inverse);
        }
        if (flush) {
            *at = record->next;
            free_cut_record(record);
        } else {
            at = &record->next;
        }
    }
    if (closing) {
        if (tt_cut_result *result = segment ? segment_cut_result(segment) : nullptr) {
            result->face_color = state->face_color;
            result->line_color = state->line_color;
            result->colors_recorded = state->color_recorded;
        }
        state->color_recorded = 0;
    }
}

/* ---- the result kept with a segment ---- */

tt_cut_result *segment_cut_result(const tt_segment *segment)
{
    const auto *cache = segment ? static_cast<const tt_driver_cache *>(segment->driver_cache) : nullptr;
    return cache ? static_cast<tt_cut_result *>(cache->cut_geometry) : nullptr;
}

void free_cut_result(void *data)
{
    auto *result = static_cast<tt_cut_result *>(data);
    if (!result)
        return;
    while (tt_cut_result_entry *entry = result->entries) {
        result->entries = entry->next;
        while (tt_object_header *item = entry->items) {
            entry->items = item->next;
            item->next = nullptr;
            item->back = nullptr;
            release_reference(item);
        }
        pool_free(sizeof(tt_cut_result_entry), entry);
    }
    pool_free(sizeof(tt_cut_result), result);
}
