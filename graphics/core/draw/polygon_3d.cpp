/*
 * polygon_3d.cpp - the standard 3D polygon action (see polygon_3d.h).
 *
 * Two roads. When the transform part asks for no clip test, or the walk
 * knows the segment lies inside the view, every point is mapped and the
 * closed outline goes straight to the device-coordinate actions. Otherwise
 * the outline is first cut at the near limit (perspective modes: a plane
 * in homogeneous space, so that no vertex is ever divided by a w below the
 * limit), then walked against the guard band: points inside are kept, each
 * stretch inside between an entry and an exit becomes a run, and the runs
 * are filled through the guard-band reassembly and outlined one by one. A
 * parity count of the crossings of the ray that leaves the band's
 * lower-left corner to the left tells whether that corner, and so a window
 * the outline surrounds without entering the band, lies inside. Points
 * are carried by the matrix module's batch products (math/compute_matrix),
 * the projective one left undivided so that the near cut can interpolate
 * in homogeneous space.
 */
#include "draw/polygon_3d.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/dc_polygons.h"
#include "update/device_projection.h"
#include "update/device_units.h"
#include "draw/draw_services.h"
#include "update/fan_out.h"
#include "draw/guard_band.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "update/dc_primitive_batch.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points consulted here (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_DC_EDGE = 3;
constexpr int32_t CALLBACK_DRAW_DC_FACE = 4;
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;

/* The transparency style that draws transparency as a stipple. */
constexpr int32_t TRANSPARENCY_STYLE_SCREEN_DOOR = 2;

/* The face pattern code of a user pattern, and the user-pattern mode that
 * draws only the clear pixels of the pattern (the stipple's cells are set
 * where they are transparent). */
constexpr int32_t FACE_PATTERN_USER = 127;
constexpr int32_t USER_PATTERN_CLEAR_DRAWN = 2;

/* The screen-door stipple: 8 x 8 cells. */
constexpr int32_t STIPPLE_SIZE = 8;
constexpr int32_t STIPPLE_CELLS = STIPPLE_SIZE * STIPPLE_SIZE;

/* The option switch that, like atmospheric attenuation, asks for faces
 * drawn as lit triangles (the guard band reads the same pair). */
constexpr int OPTIONS_SWITCH_WORD = 1;
constexpr uint32_t RO_SWITCH_FACE_TRIANGLES = 0x40000000u;

/* Inside points of a clipped outline are moved this much in x and y. */
constexpr float INSIDE_NUDGE = 0.001f;

/* A segment crossing the band is drawn as a run only when it enters
 * before this share of its length. */
constexpr float LAST_ENTRY_PARAMETER = 0.99f;

/* The ordered-dither ranks of the 8 x 8 cells, row by row; a cell's
 * threshold is 1024 x rank + 512 in sixteenths of a 16-bit unit. */
constexpr uint8_t DITHER_RANKS[STIPPLE_CELLS] = {
    63, 15, 51, 3,  60, 12, 48, 0,  31, 47, 19, 35, 28, 44, 16, 32, 55, 7,  59, 11, 52, 4,
    56, 8,  23, 39, 27, 43, 20, 36, 24, 40, 61, 13, 49, 1,  62, 14, 50, 2,  29, 45, 17, 33,
    30, 46, 18, 34, 53, 5,  57, 9,  54, 6,  58, 10, 21, 37, 25, 41, 22, 38, 26, 42,
};

uint16_t dither_threshold(int32_t cell) { return static_cast<uint16_t>(1024 * DITHER_RANKS[cell] + 512); }

/* A point carried by the matrix, before the division by w. */
struct tt_homogeneous {
    float x, y, z, w;
};

bool projecting(int32_t mode)
{
    return mode == PROJECTION_MODE_PERSPECTIVE_DEPTH || mode == PROJECTION_MODE_PERSPECTIVE;
}

bool keeps_depth(int32_t mode)
{
    return mode == PROJECTION_MODE_AFFINE_DEPTH || mode == PROJECTION_MODE_PERSPECTIVE_DEPTH;
}

/* Memory for `count` elements: a stack array up to N, else a pool block,
 * given back on every way out. */
template <typename T, size_t N>
class scratch_array {
public:
    explicit scratch_array(size_t count) : count_(count)
    {
        data_ = count <= N ? stack_ : static_cast<T *>(pool_alloc(count * sizeof(T)));
    }
    ~scratch_array()
    {
        if (data_ != stack_)
            pool_free(count_ * sizeof(T), data_);
    }
    scratch_array(const scratch_array &) = delete;
    scratch_array &operator=(const scratch_array &) = delete;
    T *get() { return data_; }

private:
    size_t count_;
    T *data_;
    T stack_[N];
};

/* The mapping of one rendition's points to device coordinates. */
class point_mapping {
public:
    explicit point_mapping(const tt_net_rendition *rendition) : rendition_(rendition)
    {
        const tt_transform_rendition *t = rendition->transform;
        mode_ = t->projection_mode;
        clamp_ = t->depth_clamp != 0;
        maximum_depth_ = t->maximum_depth;
        if (t->complete)
            std::memcpy(m_, t->complete->elements, sizeof m_);
        else
            for (int i = 0; i < 16; ++i)
                m_[i] = i % 5 == 0 ? 1.0f : 0.0f;
        if (!(t->flags & TRANSFORM_DEVICE_MODE) && mode_ != PROJECTION_MODE_IDENTITY)
            window_pixel_scale(rendition, scale_, centre_);
    }

    int32_t mode() const { return mode_; }

    tt_homogeneous carry(const float *p) const
    {
        const float x = p[0], y = p[1], z = p[2];
        switch (mode_) {
        case PROJECTION_MODE_IDENTITY: return {x, y, 0.0f, 1.0f};
        case PROJECTION_MODE_PLANAR:
            return {x * m_[0] + y * m_[4] + m_[12], x * m_[1] + y * m_[5] + m_[13], 0.0f, 1.0f};
        case PROJECTION_MODE_PERSPECTIVE_DEPTH:
        case PROJECTION_MODE_PERSPECTIVE:
            return {x * m_[0] + y * m_[4] + z * m_[8] + m_[12], x * m_[1] + y * m_[5] + z * m_[9] + m_[13],
                    x * m_[2] + y * m_[6] + z * m_[10] + m_[14], x * m_[3] + y * m_[7] + z * m_[11] + m_[15]};
        default:
            return {x * m_[0] + y * m_[4] + z * m_[8] + m_[12], x * m_[1] + y * m_[5] + z * m_[9] + m_[13],
                    x * m_[2] + y * m_[6] + z * m_[10] + m_[14], 1.0f};
        }
    }

    /* Carries `count` points: the projective ones through the batch
     * product of the matrix module, left undivided here (the near cut
     * needs w), the affine ones through its affine product. */
    void carry_all(const float *points, int32_t count, tt_homogeneous *out) const
    {
        if (mode_ == PROJECTION_MODE_IDENTITY || mode_ == PROJECTION_MODE_PLANAR) {
            for (int32_t i = 0; i < count; ++i)
                out[i] = carry(points + 3 * static_cast<size_t>(i));
            return;
        }
        scratch_array<float, 3 * POLYGON_STACK_POINTS> carried(3 * static_cast<size_t>(count));
        scratch_array<float, POLYGON_STACK_POINTS> w(static_cast<size_t>(count));
        float *xyz = carried.get();
        if (projecting(mode_))
            transform_points_projective(count, points, m_, xyz, w.get(), std::numeric_limits<float>::infinity());
        else
            transform_points_affine(count, points, m_, xyz);
        for (int32_t i = 0; i < count; ++i)
            out[i] = tt_homogeneous{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], projecting(mode_) ? w.get()[i] : 1.0f};
    }

    /* The device point of a carried point: divided by w in the perspective
     * modes (w = 0 lands on the window's centre), mapped to pixels, depth
     * kept and clamped or 0. */
    tt_dc_point finish(const tt_homogeneous &h) const
    {
        float x = h.x, y = h.y, z = h.z;
        if (projecting(mode_)) {
            if (h.w == 0.0f) {
                const float *e = rendition_->extent ? rendition_->extent->extents : nullptr;
                return e ? tt_dc_point{(e[0] + e[1]) * 0.5f, (e[2] + e[3]) * 0.5f, 0.0f} : tt_dc_point{0, 0, 0};
            }
            const float inverse = 1.0f / h.w;
            x *= inverse;
            y *= inverse;
            z *= inverse;
        }
        tt_dc_point out{x * scale_[0] + centre_[0], y * scale_[1] + centre_[1], 0.0f};
        if (keeps_depth(mode_))
            out.z = clamp_depth(z * scale_[2] + centre_[2]);
        return out;
    }

    float clamp_depth(float z) const
    {
        if (!clamp_)
            return z;
        if (z > maximum_depth_)
            return maximum_depth_;
        return z < 0.0f ? 0.0f : z;
    }

private:
    const tt_net_rendition *rendition_;
    int32_t mode_;
    bool clamp_;
    float maximum_depth_;
    float m_[16];
    float scale_[3] = {1.0f, 1.0f, 1.0f};
    float centre_[3] = {0.0f, 0.0f, 0.0f};
};

/* ---- the dispatch of a device outline ---- */

bool per_face_color_work(const tt_net_rendition *rendition)
{
    const tt_transform_rendition *t = rendition->transform;
    const tt_options_rendition *o = rendition->options;
    return (t && (t->flags & TRANSFORM_SOFTWARE_LIGHTING)) ||
           (o && (o->option_flags[OPTIONS_SWITCH_WORD] & (RO_SWITCH_ATMOSPHERIC | RO_SWITCH_FACE_TRIANGLES)));
}

tt_object_header *item_of(tt_polygon *polygon) { return reinterpret_cast<tt_object_header *>(polygon); }

/* Fills `count` device points (the outline is implicitly closed). */
void fill_outline(tt_net_rendition *r, tt_polygon *polygon, int32_t count, const tt_dc_point *points)
{
    if (per_face_color_work(r)) {
        if (count >= 3)
            draw_dc_face_triangles(item_of(polygon), r, count, points);
        return;
    }
    fill_dc_polygon_or_callback(r, count, points);
}

/* Draws a closed outline of `count` points plus the repeated first one
 * (`points` holds count + 1) as the face drawing mode asks. */
void draw_closed_outline(tt_net_rendition *r, tt_polygon *polygon, int32_t drawing_mode, int32_t count,
                         const tt_dc_point *points)
{
    if (drawing_mode == FACE_DRAW_NONE) {
        draw_dc_polyline_or_callback(r, count + 1, points);
        return;
    }
    if (drawing_mode == FACE_DRAW_FACES) {
        fill_outline(r, polygon, count, points);
        return;
    }
    if (per_face_color_work(r)) {
        draw_dc_face_triangles_and_outline(item_of(polygon), r, count + 1, points);
        return;
    }
    if (!bound_single_primitive(r, CALLBACK_DRAW_DC_FACE) && !bound_single_primitive(r, CALLBACK_DRAW_DC_EDGE))
        r->display->actions->draw_dc_face(r, count + 1, points);
    else
        default_draw_dc_face(r, count + 1, points);
}

/* ---- preparing the rendition ---- */

/* Whether the polygon is seen from its back; `culled` is set when it is
 * and back faces are culled. */
bool back_facing(tt_net_rendition *r, tt_polygon *polygon, bool *culled)
{
    *culled = false;
    const tt_transform_rendition *t = r->transform;
    const bool cull = (t->flags & TRANSFORM_CULL_BACK_FACES) != 0;
    const bool oriented = (t->heuristics & HEURISTIC_HANDEDNESS) != 0 && r->face &&
                          r->face->front_color != r->face->back_color;
    if (!cull && !oriented)
        return false;
    float f = planar_item_facing(r, item_of(polygon));
    if (!(t->heuristics & HEURISTIC_HANDEDNESS_RIGHT))
        f = -f;
    if (!(f < 0.0f))
        return false;
    *culled = cull;
    return true;
}

void own_face_part(tt_net_rendition *r)
{
    if (r->face->reference_count > 1) {
        tt_face_rendition *face = clone_face_rendition(r, r->face);
        release_face_rendition(r->face);
        r->face = face;
    } else {
        r->face->serial = next_rendition_serial(r->display);
    }
}

void exchange_sides(tt_net_rendition *r)
{
    own_face_part(r);
    tt_face_rendition *face = r->face;
    tt_material_rendition *material = face->front;
    face->front = face->back;
    face->back = material;
    uint32_t color = face->front_color;
    face->front_color = face->back_color;
    face->back_color = color;
}

/* The line part becomes the edge part, its device weight resolved; the
 * polyline routine becomes the edge routine. */
void prepare_edges(tt_net_rendition *r)
{
    tt_line_rendition *edge = r->edge;
    if (edge->pixel_weight < 0) {
        // Both slots take the resolved copy, so that a face's outline,
        // which draws with the edge part, keeps the weight.
        tt_line_rendition *resolved = clone_line_rendition(r, edge);
        resolved->pixel_weight =
            static_cast<int32_t>(size_to_device_units(r, edge->weight_units, edge->weight, 1.0f, 0, nullptr) + 0.5f);
        resolved->reference_count = 2;
        release_line_rendition(r->line);
        release_line_rendition(r->edge);
        r->line = r->edge = resolved;
    } else if (r->line != edge) {
        ++edge->reference_count;
        release_line_rendition(r->line);
        r->line = edge;
    }
    const tt_callback_rendition *c = r->callbacks;
    if (c && c->routines[CALLBACK_DRAW_DC_POLYLINE] != c->routines[CALLBACK_DRAW_DC_EDGE]) {
        // r is the clone's only holder, so the modifier answers r itself
        // with its callback part made private.
        tt_callback_rendition *own = modify_callback_rendition(r)->callbacks;
        own->routines[CALLBACK_DRAW_DC_POLYLINE] = own->routines[CALLBACK_DRAW_DC_EDGE];
        own->owners[CALLBACK_DRAW_DC_POLYLINE] = own->owners[CALLBACK_DRAW_DC_EDGE];
        own->data[CALLBACK_DRAW_DC_POLYLINE] = own->data[CALLBACK_DRAW_DC_EDGE];
    }
}

} // namespace

void apply_screen_door(tt_net_rendition *r, float opacity)
{
    own_face_part(r);
    tt_face_rendition *face = r->face;
    if (!face->front)
        return;
    tt_material_rendition *copy = clone_material_rendition(r, face->front);
    copy->material.opacity = 1.0f;
    for (float &c : copy->material.channel_colors[2])  // the transmission colour
        c = 0.0f;
    release_material_rendition(face->front);
    release_material_rendition(face->back);
    copy->reference_count = 2;
    face->front = face->back = copy;

    release_pixel_block(face->user_pattern);
    face->user_pattern = new_pixel_block(STIPPLE_SIZE, STIPPLE_SIZE);
    screen_door_cells(opacity, static_cast<uint8_t *>(face->user_pattern->data));
    face->user_pattern_flipped = 0;
    face->user_pattern_mode = USER_PATTERN_CLEAR_DRAWN;
    face->pattern = FACE_PATTERN_USER;
}

namespace {

/* The rendition the polygon is drawn with: `rendition` with one more
 * reference, or a private clone prepared for back faces, edges and screen
 * door. Null when the polygon is culled. */
tt_net_rendition *polygon_rendition(tt_net_rendition *rendition, tt_polygon *polygon)
{
    bool culled = false;
    const bool back = back_facing(rendition, polygon, &culled);
    if (culled)
        return nullptr;
    const int32_t mode = rendition->face ? rendition->face->drawing_mode : FACE_DRAW_FACES_AND_EDGES;
    const tt_effects_rendition *effects = rendition->effects;
    const float opacity =
        rendition->face && rendition->face->front ? rendition->face->front->material.opacity : 1.0f;
    const bool screen_door =
        effects && effects->transparency_style == TRANSPARENCY_STYLE_SCREEN_DOOR && opacity < 1.0f;
    if (mode == FACE_DRAW_FACES && !back && !screen_door) {
        ++rendition->reference_count;
        return rendition;
    }
    tt_net_rendition *r = clone_net_rendition(rendition);
    if (back)
        exchange_sides(r);
    if (mode != FACE_DRAW_FACES)
        prepare_edges(r);
    if (screen_door && r->face->front)
        apply_screen_door(r, r->face->front->material.opacity);
    return r;
}

/* ---- the clipped road ---- */

/* Cuts a closed outline of carried points at w = limit (Sutherland and
 * Hodgman against one plane): kept points stay, each edge that crosses the
 * plane gives the point on it, with x, y and z interpolated and w the
 * limit exactly. `out` holds 2 x count points. Answers the count kept. */
int32_t cut_at_near_limit(const tt_homogeneous *in, int32_t count, float limit, tt_homogeneous *out)
{
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const tt_homogeneous &a = in[i];
        const tt_homogeneous &b = in[(i + 1) % count];
        const bool a_in = a.w >= limit, b_in = b.w >= limit;
        if (a_in)
            out[n++] = a;
        if (a_in != b_in) {
            const float t = (limit - a.w) / (b.w - a.w);
            out[n++] = tt_homogeneous{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, limit};
        }
    }
    return n;
}

tt_guard_piece *new_piece()
{
    return static_cast<tt_guard_piece *>(pool_alloc_zeroed(sizeof(tt_guard_piece)));
}

void free_pieces(tt_guard_piece *piece)
{
    while (piece) {
        tt_guard_piece *next = piece->next;
        pool_free(sizeof(tt_guard_piece), piece);
        piece = next;
    }
}

/* Whether the segment crosses the ray that leaves the band's lower-left
 * corner to the left (y = bottom, x < left). */
bool crosses_corner_ray(const tt_guard_rectangle &band, const tt_dc_point &a, const tt_dc_point &b)
{
    if ((a.y >= band.bottom) == (b.y >= band.bottom))
        return false;
    if (!(a.x < band.left) && !(b.x < band.left))
        return false;
    if (a.x < band.left && b.x < band.left)
        return true;
    // (B - y0)(x1 - x0) < (y1 - y0)(L - x0), oriented by the segment.
    const double lhs = (static_cast<double>(band.bottom) - a.y) * (static_cast<double>(b.x) - a.x);
    const double rhs = (static_cast<double>(b.y) - a.y) * (static_cast<double>(band.left) - a.x);
    return b.y > a.y ? lhs < rhs : lhs > rhs;
}

/* Draws one run as an open polyline from its entry to its exit; a run
 * that wraps past the end of the buffer (whose point `closing` repeats the
 * first) is drawn as two. */
void outline_run(tt_net_rendition *r, const tt_guard_piece *run, tt_dc_point *first, tt_dc_point *closing)
{
    const tt_dc_point *s = run->start.point, *e = run->end.point;
    if (s <= e) {
        draw_dc_polyline_or_callback(r, static_cast<int32_t>(e - s + 1), s);
        return;
    }
    draw_dc_polyline_or_callback(r, static_cast<int32_t>(closing - s + 1), s);
    draw_dc_polyline_or_callback(r, static_cast<int32_t>(e - first + 1), first);
}

void draw_clipped(tt_net_rendition *r, tt_polygon *polygon, int32_t drawing_mode, const point_mapping &map,
                  const float *object_points, int32_t count)
{
    // Carry, then cut at the near limit under a perspective camera.
    const size_t carried_capacity = 2 * static_cast<size_t>(count);
    scratch_array<tt_homogeneous, 2 * POLYGON_STACK_POINTS> carried(carried_capacity);
    scratch_array<tt_homogeneous, 2 * POLYGON_STACK_POINTS> kept(carried_capacity);
    tt_homogeneous *ring = carried.get();
    map.carry_all(object_points, count, ring);
    int32_t m = count;
    if (projecting(map.mode())) {
        m = cut_at_near_limit(ring, count, r->transform->near_limit, kept.get());
        ring = kept.get();
    }
    if (m < 2)
        return;

    scratch_array<tt_dc_point, 2 * POLYGON_STACK_POINTS> device_points(static_cast<size_t>(m));
    tt_dc_point *p = device_points.get();
    for (int32_t i = 0; i < m; ++i)
        p[i] = map.finish(ring[i]);

    // Each point adds itself and at most two crossings; one more repeats
    // the first point.
    const size_t stored_capacity = 3 * static_cast<size_t>(m) + 1;
    scratch_array<tt_dc_point, 6 * POLYGON_STACK_POINTS + 1> stored_points(stored_capacity);
    tt_dc_point *stored = stored_points.get();
    int32_t n = 0;

    const tt_guard_rectangle band = guard_rectangle(r);
    tt_guard_piece *runs = nullptr, **tail = &runs;
    tt_guard_piece *first_partial = nullptr, *open = nullptr;
    int32_t run_count = 0;
    bool parity = false, crossed = false;
    const bool started_inside = guard_edge_code(r, p[0]) == 0;
    if (started_inside)
        open = first_partial = new_piece();

    for (int32_t k = 0; k < m; ++k) {
        const tt_dc_point &a = p[k], &b = p[(k + 1) % m];
        const int32_t ca = guard_edge_code(r, a), cb = guard_edge_code(r, b);
        if (ca == 0)
            stored[n++] = tt_dc_point{a.x + INSIDE_NUDGE, a.y + INSIDE_NUDGE, a.z};
        if (crosses_corner_ray(band, a, b))
            parity = !parity;
        if (ca == 0 && cb != 0) {
            const int32_t side = clip_segment_to_guard_band(r, &stored[n], a, b);
            open->end.point = &stored[n++];
            open->end.side = side;
            if (open != first_partial) {
                *tail = open;
                tail = &open->next;
                ++run_count;
            }
            open = nullptr;
            crossed = true;
        } else if (ca != 0 && cb == 0) {
            const int32_t side = clip_segment_to_guard_band(r, &stored[n], b, a);
            open = new_piece();
            open->start.point = &stored[n++];
            open->start.side = side;
            crossed = true;
        } else if (ca != 0 && cb != 0 && ca != cb) {
            int32_t entry_side = 0, exit_side = 0;
            if (clip_outside_segment_to_guard_band(r, a, b, &stored[n], &entry_side, &stored[n + 1], &exit_side)) {
                tt_guard_piece *run = new_piece();
                run->start.point = &stored[n];
                run->start.side = entry_side;
                run->end.point = &stored[n + 1];
                run->end.side = exit_side;
                n += 2;
                *tail = run;
                tail = &run->next;
                ++run_count;
                crossed = true;
            }
        }
    }

    if (!crossed) {
        free_pieces(first_partial);
        if (started_inside) {
            stored[n] = stored[0];
            draw_closed_outline(r, polygon, drawing_mode, n, stored);
        } else if (parity && drawing_mode != FACE_DRAW_NONE) {
            fill_window_with_polygon_plane(r, polygon);
        }
        return;
    }
    if (open && first_partial && open != first_partial) {
        // The outline started inside: the stretch before its first exit
        // ends the run that entered last.
        open->end = first_partial->end;
        *tail = open;
        tail = &open->next;
        ++run_count;
        pool_free(sizeof(tt_guard_piece), first_partial);
    } else {
        if (first_partial && first_partial != open)
            pool_free(sizeof(tt_guard_piece), first_partial);
        free_pieces(open);
    }
    tt_dc_point *first = stored, *last = stored + n - 1, *closing = stored + n;
    *closing = stored[0];

    if (drawing_mode != FACE_DRAW_NONE && runs) {
        if (run_count == 1 && runs->start.side == runs->end.side && !parity) {
            const tt_dc_point *s = runs->start.point, *e = runs->end.point;
            const int32_t length = static_cast<int32_t>(s <= e ? e - s + 1 : (last - s + 1) + (e - first + 1));
            scratch_array<tt_dc_point, 6 * POLYGON_STACK_POINTS + 1> piece(static_cast<size_t>(length));
            copy_points_forward(piece.get(), s, e, first, last);
            if (length >= 3)
                fill_outline(r, polygon, length, piece.get());
        } else {
            join_guard_pieces(runs, r, first, last, parity, item_of(polygon));
        }
    }
    if (drawing_mode != FACE_DRAW_FACES)
        for (const tt_guard_piece *run = runs; run; run = run->next)
            outline_run(r, run, first, closing);
    free_pieces(runs);
}

/* ---- the direct road ---- */

void draw_direct(tt_net_rendition *r, tt_polygon *polygon, int32_t drawing_mode, const point_mapping &map,
                 const float *object_points, int32_t count)
{
    scratch_array<tt_homogeneous, POLYGON_STACK_POINTS> carried(static_cast<size_t>(count));
    map.carry_all(object_points, count, carried.get());
    scratch_array<tt_dc_point, POLYGON_STACK_POINTS + 1> device_points(static_cast<size_t>(count) + 1);
    tt_dc_point *p = device_points.get();
    for (int32_t i = 0; i < count; ++i)
        p[i] = map.finish(carried.get()[i]);
    p[count] = p[0];
    draw_closed_outline(r, polygon, drawing_mode, count, p);
}

} // namespace

int32_t guard_edge_code(const tt_net_rendition *rendition, const tt_dc_point &point)
{
    const tt_guard_rectangle band = guard_rectangle(rendition);
    if (point.x < band.left)
        return GUARD_SIDE_LEFT;
    if (point.x > band.right)
        return GUARD_SIDE_RIGHT;
    if (point.y < band.bottom)
        return GUARD_SIDE_BOTTOM;
    if (point.y > band.top)
        return GUARD_SIDE_TOP;
    return 0;
}

namespace {

/* The depth of a crossing point: interpolated, then clamped under the
 * depth clamp, or 0 for projection modes without depth. */
float crossing_depth(const tt_net_rendition *rendition, float z)
{
    const tt_transform_rendition *t = rendition->transform;
    if (!keeps_depth(t->projection_mode))
        return 0.0f;
    if (t->depth_clamp) {
        if (z > t->maximum_depth)
            return t->maximum_depth;
        if (z < 0.0f)
            return 0.0f;
    }
    return z;
}

tt_dc_point point_at(const tt_net_rendition *rendition, const tt_dc_point &a, const tt_dc_point &b, float t)
{
    return tt_dc_point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, crossing_depth(rendition, a.z + (b.z - a.z) * t)};
}

/* Moves the crossed coordinate exactly onto the band's side. */
void snap_to_side(const tt_guard_rectangle &band, int32_t side, tt_dc_point *point)
{
    switch (side) {
    case GUARD_SIDE_LEFT: point->x = band.left; break;
    case GUARD_SIDE_RIGHT: point->x = band.right; break;
    case GUARD_SIDE_BOTTOM: point->y = band.bottom; break;
    case GUARD_SIDE_TOP: point->y = band.top; break;
    default: break;
    }
}

} // namespace

int32_t clip_segment_to_guard_band(const tt_net_rendition *rendition, tt_dc_point *out, const tt_dc_point &inside,
                                   const tt_dc_point &outside)
{
    const tt_guard_rectangle band = guard_rectangle(rendition);
    const float dx = outside.x - inside.x, dy = outside.y - inside.y;
    float t = 1.0f;
    int32_t side = 0;
    // The smallest parameter at which a side is passed names the side left
    // through.
    auto consider = [&](bool passes, float bound, float start, float delta, int32_t which) {
        if (passes && delta != 0.0f) {
            const float at = (bound - start) / delta;
            if (at < t || side == 0) {
                t = at;
                side = which;
            }
        }
    };
    consider(outside.x < band.left, band.left, inside.x, dx, GUARD_SIDE_LEFT);
    consider(outside.x > band.right, band.right, inside.x, dx, GUARD_SIDE_RIGHT);
    consider(outside.y < band.bottom, band.bottom, inside.y, dy, GUARD_SIDE_BOTTOM);
    consider(outside.y > band.top, band.top, inside.y, dy, GUARD_SIDE_TOP);
    if (side == 0) {
        *out = outside;
        return 0;
    }
    if (t < 0.0f)
        t = 0.0f;
    *out = point_at(rendition, inside, outside, t);
    snap_to_side(band, side, out);
    return side;
}

int32_t clip_outside_segment_to_guard_band(const tt_net_rendition *rendition, const tt_dc_point &start,
                                           const tt_dc_point &end, tt_dc_point *entry, int32_t *entry_side,
                                           tt_dc_point *exit, int32_t *exit_side)
{
    const tt_guard_rectangle band = guard_rectangle(rendition);
    const float dx = end.x - start.x, dy = end.y - start.y;
    float enter = 0.0f, leave = 1.0f;
    int32_t enter_side = 0, leave_side = 0;
    // Each side bounds the parameter from below where the segment comes in
    // through it and from above where it goes out.
    auto side_test = [&](float delta, float distance, int32_t which) {
        if (delta == 0.0f)
            return distance <= 0.0f;  // parallel: inside the side all along, or never
        const float t = distance / delta;
        if (delta > 0.0f) {
            if (t > enter) {
                enter = t;
                enter_side = which;
            }
        } else if (t < leave) {
            leave = t;
            leave_side = which;
        }
        return true;
    };
    // Written as p t >= q for the inside of each side.
    if (!side_test(dx, band.left - start.x, GUARD_SIDE_LEFT) ||
        !side_test(-dx, start.x - band.right, GUARD_SIDE_RIGHT) ||
        !side_test(dy, band.bottom - start.y, GUARD_SIDE_BOTTOM) ||
        !side_test(-dy, start.y - band.top, GUARD_SIDE_TOP))
        return 0;
    if (!(enter <= leave) || !(enter <= LAST_ENTRY_PARAMETER) || enter_side == 0 || leave_side == 0)
        return 0;
    *entry = point_at(rendition, start, end, enter);
    snap_to_side(band, enter_side, entry);
    *exit = point_at(rendition, start, end, leave);
    snap_to_side(band, leave_side, exit);
    *entry_side = enter_side;
    *exit_side = leave_side;
    return -1;
}

void fill_window_with_polygon_plane(tt_net_rendition *rendition, tt_polygon *polygon)
{
    const float *e = rendition->extent ? rendition->extent->extents : nullptr;
    if (!e)
        return;
    tt_dc_point corners[4] = {{e[0], e[2], 0.0f}, {e[0], e[3], 0.0f}, {e[1], e[3], 0.0f}, {e[1], e[2], 0.0f}};
    for (tt_dc_point &c : corners)
        set_guard_corner_depth(rendition, &c, item_of(polygon));
    fill_outline(rendition, polygon, 4, corners);
}

int32_t screen_door_cells(float opacity, uint8_t *cells)
{
    const float clamped = opacity < 0.0f ? 0.0f : (opacity > 1.0f ? 1.0f : opacity);
    const auto q = static_cast<uint16_t>(clamped * 65535.0f);
    for (int32_t i = 0; i < STIPPLE_CELLS; ++i)
        cells[i] = q < dither_threshold(i) ? 1 : 0;
    return STIPPLE_CELLS - static_cast<int32_t>(clamped * static_cast<float>(STIPPLE_CELLS));
}

void default_draw_3d_polygon(tt_net_rendition *rendition, tt_polygon *polygon)
{
    if (!rendition || !polygon || !rendition->transform || !rendition->display || !rendition->display->actions)
        return;
    const int32_t count = polygon->line.point_count;
    const float *points = polygon->line.points;
    if (count < 2 || !points)
        return;
    tt_net_rendition *r = polygon_rendition(rendition, polygon);
    if (!r)
        return;
    const int32_t drawing_mode = r->face ? r->face->drawing_mode : FACE_DRAW_FACES_AND_EDGES;
    const point_mapping map(r);
    const tt_transform_rendition *t = r->transform;
    if (!(t->heuristics & HEURISTIC_CLIPPING) || (t->flags & TRANSFORM_NO_CLIPPING_NEEDED))
        draw_direct(r, polygon, drawing_mode, map, points, count);
    else
        draw_clipped(r, polygon, drawing_mode, map, points, count);
    free_net_rendition(r);
}

namespace {

/* The standard action of the draw_3d_polygon slot. */
struct polygon_3d_registration {
    polygon_3d_registration() { set_standard_action(&tt_driver_actions::draw_3d_polygon, &default_draw_3d_polygon); }
} const polygon_3d_registration_instance;

} // namespace
