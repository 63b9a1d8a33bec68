/*
 * hidden_line_capture.cpp - the capture half of "hidden line" drawing
 * (see hidden_lines.h): the state, the capture actions of the hidden
 * table, hatching of patterned faces, and the chaining of polyhedron
 * edges into long polylines.
 *
 * Relies on the clipped drawing of device primitives (cutting planes,
 * clip regions and the window edge are applied before capture, the pieces
 * coming back through the same slot), the polyhedron edge actions, and
 * the pool. Hatching draws lines on a grid anchored at 0 in the rotated
 * frame, so the lines of neighbouring triangles of one face continue each
 * other; its spacing is a physical length (0.15 of the display's physical
 * unit) and never less than one pixel, so a triangle makes a bounded
 * number of lines.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/line_styles.h"
#include "database/geometry_records.h"
#include "update/drawn_text.h"
#include "draw/clipped_drawing.h"
#include "update/device_units.h"
#include "draw/hidden_lines.h"
#include "draw/polyhedron_edges.h"
#include "runtime/memory_pool.h"
#include "update/font_table.h"
#include "text/text_measuring.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

/* Line style flags that make a style more than a plain solid line. */
constexpr uint32_t STYLE_NOT_PLAIN = 0x62bff8;

/* Face pattern codes that hatch. */
#define TT_HATCH_PATTERNS(X)          \
    X(HATCH_CROSS, 2)      /* "#" */  \
    X(HATCH_DIAGONALS, 3)  /* "<>" */ \
    X(HATCH_HORIZONTAL, 4) /* "=" */  \
    X(HATCH_BACKSLASH, 5)  /* "\" */  \
    X(HATCH_SLASH, 6)      /* "/" */  \
    X(HATCH_VERTICAL, 8)   /* "|" */
#define TT_HATCH_DEFINE(name, value) constexpr int32_t name = value;
// The codes are not contiguous: 7 has no constant here, so a face with pattern 7 falls to the
// default case of hlr_hatch_triangle and gets no lines.
TT_HATCH_PATTERNS(TT_HATCH_DEFINE)
#undef TT_HATCH_DEFINE

/* Hatch lines are this many physical units apart. */
constexpr float HATCH_SPACING = 0.15f;
/* Edge ends closer than this in x and in y (pixels) join. */
constexpr float CHAIN_TOLERANCE = 0.1f;
/* Colour bytes at the join of two edges may differ by this much. */
constexpr int CHAIN_COLOR_TOLERANCE = 3;

// Gives null when the rendition, its display or the display's capture state is missing. The
// capture actions use that as their test for whether there is anything to record into, so a
// display without a state simply ignores the calls.
tt_hidden_line_state *state_of(const tt_net_rendition *rendition)
{
    return rendition && rendition->display ? rendition->display->hidden_lines : nullptr;
}

void hold(tt_object_header *object)
{
    if (object)
        add_reference(object);
}

/* Fills the common words from the rendition and the display's current
 * item and segment. */
void start_record(tt_hlr_record *head, tt_net_rendition *rendition)
{
    // The record takes its own count on the rendition, because it is read long after the drawing
    // call that made it has returned. join shows the matching release: free_net_rendition for the
    // rendition and release_reference for item and segment.
    head->rendition = rendition;
    ++rendition->reference_count;
    tt_display *display = rendition->display;
    // Item and segment are whatever the display is drawing at this moment, not something the
    // caller passes in. Either may be null, which hold skips.
    head->item = display->current_item;
    head->segment = display->current_segment;
    hold(head->item);
    hold(head->segment);
}

/* The common words of a record, or null. */
template <typename T>
tt_hlr_record *head_of(T *record)
{
    // Records of different kinds are linked through their common head. Code that walks such a list
    // casts the head pointer back to the record type, so head has to stay the first member of the
    // record structs.
    return record ? &record->head : nullptr;
}

// A missing style counts as plain solid. A style that exists must have the solid flag and none of
// the STYLE_NOT_PLAIN bits; being solid alone is not enough.
bool plain_solid(const tt_line_style *style)
{
    return !style || ((style->flags & LINE_STYLE_SOLID) && !(style->flags & STYLE_NOT_PLAIN));
}

/* The pixel weight of the line part: computed from weight and units when
 * the part leaves it to the actions, and at least 1. */
int32_t pixel_weight(const tt_net_rendition *rendition)
{
    const tt_line_rendition *line = rendition->line;
    if (!line)
        return 1;
    int32_t w = line->pixel_weight;
    // A negative stored weight means it has not been worked out yet. The conversion truncates, so
    // 2.7 becomes 2, and the last line lifts 0.4, which truncates to 0, up to 1.
    if (w < 0)
        w = static_cast<int32_t>(size_to_device_units(rendition, line->weight_units, line->weight, 1.0f, 0, nullptr));
    return w < 1 ? 1 : w;
}

// Asks for cutting planes alone. The window edge depends on where the points lie, so
// hlr_capture_dc_polyline adds CLIP_WINDOW itself after looking at them.
uint32_t transform_clip_requests(const tt_net_rendition *rendition)
{
    const tt_transform_rendition *t = rendition->transform;
    uint32_t requests = 0;
    if (t && (t->flags & TRANSFORM_CUTTING_PLANES))
        requests |= CLIP_CUTTING_PLANES;
    return requests;
}

// A positive count is a strip, in which every point after the second makes a triangle: 5 points
// give 3. A negative count is a list of separate triples: -7 gives 7 / 3 = 2, and the odd point is
// dropped. Counts from 0 to 2, and -1 and -2, give 0.
int32_t triangle_count(int32_t count) { return count > 0 ? std::max(count - 2, 0) : -count / 3; }

/* The first point of triangle k in the polytriangle count form. */
int32_t triangle_first(int32_t count, int32_t k) { return count > 0 ? k : 3 * k; }

} // namespace

/* ---- the state ---- */

tt_hidden_line_state *new_hidden_line_state(tt_display *display)
{
    // A display has one state at a time. An older one is released first and the pointer cleared,
    // so that the display does not point at freed lists while the new state is allocated.
    if (!display)
        return nullptr;
    if (display->hidden_lines) {
        free_hidden_surface_lists(display->hidden_lines);
        display->hidden_lines = nullptr;
    }
    auto *state = static_cast<tt_hidden_line_state *>(pool_alloc_zeroed(sizeof(tt_hidden_line_state)));
    state->display = display;
    // The extents are a copy taken now; a later change of the root's pixel rectangle does not
    // reach them. Without a root transform they stay zero from the zeroed allocation.
    if (display->root_rendition && display->root_rendition->transform)
        std::memcpy(state->window_extents, display->root_rendition->transform->pixel_rectangle,
                    sizeof state->window_extents);
    display->hidden_lines = state;
    return state;
}

/* ---- triangles ---- */

void hlr_capture_triangles(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points, bool centroids)
{
    tt_hidden_line_state *state = state_of(rendition);
    int32_t triangles = triangle_count(count);
    if (!state || triangles <= 0 || !points)
        return;
    // For a list, n is rounded down to whole triangles, and the stored count is rebuilt from it so
    // that count and point array agree. A count of -7 stores -6 and copies 6 points; a strip keeps
    // its count as it is.
    int32_t n = count > 0 ? count : 3 * triangles;
    auto *group = static_cast<tt_hlr_triangle_group *>(pool_alloc_zeroed(sizeof(tt_hlr_triangle_group)));
    start_record(&group->head, rendition);
    group->count = count > 0 ? count : -n;
    group->points = pool_array<float>(3 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        group->points[3 * i] = points[i].x;
        group->points[3 * i + 1] = points[i].y;
        group->points[3 * i + 2] = points[i].z;
    }
    if (centroids) {
        group->centroids = pool_array<float>(3 * static_cast<size_t>(triangles));
        for (int32_t k = 0; k < triangles; ++k) {
            // The triangle's corners are three consecutive points in both forms, so p, p + 3 and p
            // + 6 are its x, y, z triples. Triangle 2 of a strip starts at point 2, triangle 2 of
            // a list at point 6.
            const float *p = group->points + 3 * triangle_first(group->count, k);
            for (int c = 0; c < 3; ++c)
                group->centroids[3 * k + c] = (p[c] + p[3 + c] + p[6 + c]) * 0.33333334f;
        }
    }
    // New groups go to the front, so the list runs newest first, like the polyline, marker and
    // text lists.
    group->head.next = head_of(state->triangle_groups);
    state->triangle_groups = group;
}

// Captures the triangles and, for a patterned face, the hatch lines over them. Under cutting
// planes or a clip region it hands the call to the clipper and records nothing itself; the pieces
// arrive here again and are captured and hatched then. Hatch lines therefore need no clipping of
// their own, being built from triangles that are already cut.
void hlr_capture_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || triangle_count(count) <= 0)
        return;
    const tt_transform_rendition *t = rendition->transform;
    if (t && ((t->flags & TRANSFORM_CUTTING_PLANES) || t->clip_region)) {
        clip_draw_triangles(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_REGION | CLIP_CUTTING_PLANES);
        return;
    }
    const tt_object_header *item = rendition->display->current_item;
    // Triangles drawn while the current item is text also get a centroid each; others leave
    // centroids null.
    hlr_capture_triangles(rendition, count, points, item && item->type == TYPE_TEXT);

    if (!rendition->face || rendition->face->pattern == 0)
        return;
    // Hatch lines are drawn in the face colour through a private line part.
    tt_net_rendition *hatch = clone_net_rendition(rendition);
    // The line part is replaced by a private clone before its colour and serial are changed,
    // because the original may be shared with other renditions and writing to it would recolour
    // their lines as well. The clone's serial is derived from the face serial, so hatch lines of
    // different faces do not carry the serial of the line part they were cloned from.
    tt_line_rendition *line = clone_line_rendition(hatch, hatch->line);
    release_line_rendition(hatch->line);
    hatch->line = line;
    line->serial = rendition->face->serial + 123456;
    line->color = rendition->face->front_color;
    int32_t triangles = triangle_count(count);
    for (int32_t k = 0; k < triangles; ++k) {
        int32_t first = triangle_first(count, k);
        hlr_hatch_triangle(hatch, &points[first], &points[first + 1], &points[first + 2]);
    }
    // Drops this function's own hold. The captured hatch lines have each counted the rendition in
    // start_record, so it lives on for as long as they do.
    free_net_rendition(hatch);
}

// The per-triangle colours are ignored: a triangle group stores points and optional centroids,
// with no place for colours. The Gouraud action does the same.
void hlr_capture_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                           const uint32_t *, int32_t)
{
    hlr_capture_dc_polytriangle(rendition, count, points);
}

void hlr_capture_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                         const uint32_t *)
{
    hlr_capture_dc_polytriangle(rendition, count, points);
}

/* ---- hatching ---- */

namespace {

// Exact comparison, used to drop triangles with two identical corners, such as the ones strips
// contain where they are stitched together.
bool same_point(const tt_dc_point *a, const tt_dc_point *b) { return a->x == b->x && a->y == b->y && a->z == b->z; }

/* Pixels between hatch lines along y (or along x for vertical lines). */
float hatch_spacing(const tt_display *display, bool vertical)
{
    // Vertical lines are spaced along x, so they use the horizontal resolution; the others use the
    // vertical one. A display 1000 pixels high over 25 physical units has 40 pixels per unit,
    // giving 0.15 * 40 = 6 pixels. Without a usable physical size the display's pixels_per_cm
    // stands in.
    int axis = vertical ? 0 : 1;
    float pixels = static_cast<float>(display->device.pixels[axis]);
    float physical = display->device.physical_size[axis];
    float per_unit = physical > 0.0f && pixels > 0.0f ? pixels / physical : display->geometry.pixels_per_cm[axis];
    float h = HATCH_SPACING * per_unit;
    return h >= 1.0f ? h : 1.0f;
}

/* The edge from a to b at height y (rotated frame): x and z. */
void at_height(const float *a, const float *b, float y, float *x, float *z)
{
    float dy = b[1] - a[1];
    // A nearly level edge would divide by almost zero, so its first end is taken instead; the
    // error in height stays below 0.01 pixel.
    float t = std::fabs(dy) < 0.01f ? 0.0f : (y - a[1]) / dy;
    *x = a[0] + t * (b[0] - a[0]);
    *z = a[2] + t * (b[2] - a[2]);
}

// Makes the hatch lines of one direction. The triangle is rotated by the angle with sine s and
// cosine c so that the wanted lines become horizontal, is swept upwards in steps of h, and each
// cut is rotated back and captured as a two-point polyline. With s = 1 and c = 0 the rotated
// height is the original x, which yields vertical lines.
void hatch_direction(tt_net_rendition *rendition, const tt_dc_point *const *p, float s, float c, float h)
{
    float r[3][3];
    for (int i = 0; i < 3; ++i) {
        r[i][0] = p[i]->x * c - p[i]->y * s;
        r[i][1] = p[i]->x * s + p[i]->y * c;
        r[i][2] = p[i]->z;
    }
    // Fixed three-step exchange by y.
    auto swap_rows = [&](int a, int b) {
        for (int k = 0; k < 3; ++k)
            std::swap(r[a][k], r[b][k]);
    };
    // Three compare-and-swap steps are enough to sort three rows by rotated y. Whole rows move, so
    // x and z stay with their corner.
    if (r[0][1] > r[1][1])
        swap_rows(0, 1);
    if (r[1][1] > r[2][1])
        swap_rows(1, 2);
    if (r[0][1] > r[1][1])
        swap_rows(0, 1);
    const float *low = r[0], *mid = r[1], *high = r[2];
    // The first grid line above the lowest point; the grid is anchored at 0.
    double first = (std::floor(static_cast<double>(low[1]) / h) + 1.0) * h;
    for (double yd = first; yd <= high[1]; yd += h) {
        float y = static_cast<float>(yd);
        float xa, za, xb, zb;
        // One end of the cut lies on the long edge from low to high, which spans the whole height.
        // The other lies on the lower or upper short edge, depending on which side of the middle
        // corner y falls. Depth is interpolated along the same edges, so the hatch line lies in
        // the plane of the triangle.
        at_height(low, high, y, &xa, &za);
        if (y <= mid[1])
            at_height(low, mid, y, &xb, &zb);
        else
            at_height(mid, high, y, &xb, &zb);
        tt_dc_point line[2];
        // The inverse of the rotation above, with the sign of s turned round. It relies on s * s +
        // c * c being 1, which holds for every pair passed by hlr_hatch_triangle.
        line[0] = {xa * c + y * s, -xa * s + y * c, za};
        line[1] = {xb * c + y * s, -xb * s + y * c, zb};
        hlr_capture_polyline(rendition, 2, line, nullptr);
    }
}

} // namespace

void hlr_hatch_triangle(tt_net_rendition *rendition, const tt_dc_point *p0, const tt_dc_point *p1,
                        const tt_dc_point *p2)
{
    if (!rendition || !rendition->face || !state_of(rendition))
        return;
    if (same_point(p0, p1) || same_point(p1, p2) || same_point(p0, p2))
        return;
    const tt_dc_point *p[3] = {p0, p1, p2};
    const tt_display *display = rendition->display;
    const float d = 0.70710677f;
    switch (rendition->face->pattern) {
    case HATCH_CROSS:
        hatch_direction(rendition, p, 0.0f, 1.0f, hatch_spacing(display, false));
        hatch_direction(rendition, p, 1.0f, 0.0f, hatch_spacing(display, true));
        break;
    case HATCH_DIAGONALS:
        // With s = c = d the rotated height is d * (x + y), so lines follow constant x + y; with c
        // = -d it is d * (x - y), so they follow constant x - y. The two together make the diamond
        // pattern.
        hatch_direction(rendition, p, d, d, hatch_spacing(display, false));
        hatch_direction(rendition, p, d, -d, hatch_spacing(display, false));
        break;
    case HATCH_HORIZONTAL:
        hatch_direction(rendition, p, 0.0f, 1.0f, hatch_spacing(display, false));
        break;
    case HATCH_BACKSLASH:
        hatch_direction(rendition, p, d, d, hatch_spacing(display, false));
        break;
    case HATCH_SLASH:
        hatch_direction(rendition, p, d, -d, hatch_spacing(display, false));
        break;
    case HATCH_VERTICAL:
        hatch_direction(rendition, p, 1.0f, 0.0f, hatch_spacing(display, true));
        break;
    default:
        break;
    }
}

/* ---- polylines ---- */

void hlr_capture_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                          const uint32_t *colors)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || count < 2 || !points)
        return;
    // Counted in points, not segments; chaining updates the same figure with segment_count + 1.
    state->largest_polyline = std::max(state->largest_polyline, count);
    auto *line = static_cast<tt_hlr_polyline *>(pool_alloc_zeroed(sizeof(tt_hlr_polyline)));
    start_record(&line->head, rendition);
    // link points at the field that must receive the next segment, first the head of the list and
    // then the last segment's next. The segments therefore stay in drawing order without a special
    // case for the first one.
    tt_hlr_segment **link = &line->segments;
    for (int32_t i = 0; i + 1 < count; ++i) {
        auto *s = static_cast<tt_hlr_segment *>(pool_alloc_zeroed(sizeof(tt_hlr_segment)));
        const tt_dc_point &a = points[i], &b = points[i + 1];
        s->start[0] = a.x, s->start[1] = a.y, s->start[2] = a.z;
        s->end[0] = b.x, s->end[1] = b.y, s->end[2] = b.z;
        for (int c = 0; c < 3; ++c)
            s->direction[c] = s->end[c] - s->start[c];
        s->x_min = std::min(a.x, b.x), s->x_max = std::max(a.x, b.x);
        s->y_min = std::min(a.y, b.y), s->y_max = std::max(a.y, b.y);
        // Parameters along the segment, 0 at start and 1 at end. A new segment is visible over its
        // full length; hlr_remove_small_loops narrows the range later without moving the end
        // points.
        s->visible_start = 0.0f;
        s->visible_end = 1.0f;
        if (colors) {
            s->colors = pool_array<uint32_t>(2);
            // Neighbouring segments each keep their own copy of the colour at their joint: segment
            // 0 has colours 0 and 1, segment 1 has colours 1 and 2.
            s->colors[0] = colors[i];
            s->colors[1] = colors[i + 1];
        }
        *link = s;
        link = &s->next;
        line->last_segment = s;
        ++line->segment_count;
    }
    line->head.next = head_of(state->polylines);
    state->polylines = line;
}

// A positive count is one connected polyline, a negative one a list of separate pairs. Anything
// needing a cut goes to the clipper and is recorded when its pieces come back; the rest is
// captured directly.
void hlr_capture_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || !points || (count > 0 ? count < 2 : -count < 2))
        return;
    uint32_t requests = transform_clip_requests(rendition);
    const tt_transform_rendition *t = rendition->transform;
    int32_t n = count > 0 ? count : -count;
    // The window test looks at bare points, so it is limited to plain lines one pixel wide: a
    // wider line can cover pixels inside the window although its points lie outside. It is also
    // off during edge capture, so silhouette edges keep the ends by which hlr_chain_edges joins
    // them.
    if (!state->edge_capture && pixel_weight(rendition) == 1 && t && !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED) &&
        plain_solid(rendition->line ? rendition->line->style : nullptr)) {
        float x0 = points[0].x, x1 = points[0].x, y0 = points[0].y, y1 = points[0].y;
        for (int32_t i = 1; i < n; ++i) {
            x0 = std::min(x0, points[i].x), x1 = std::max(x1, points[i].x);
            y0 = std::min(y0, points[i].y), y1 = std::max(y1, points[i].y);
        }
        const int32_t *w = t->pixel_rectangle;
        // The rectangle is used in the order x low, x high, y low, y high. A bounding box wholly
        // beyond one side is dropped; one that sticks out asks for clipping. The comparisons are
        // strict, so a point exactly on the window edge counts as inside and does not ask for
        // another clip.
        if (x1 < static_cast<float>(w[0]) || x0 > static_cast<float>(w[1]) || y1 < static_cast<float>(w[2]) ||
            y0 > static_cast<float>(w[3]))
            return;
        if (x0 < static_cast<float>(w[0]) || x1 > static_cast<float>(w[1]) || y0 < static_cast<float>(w[2]) ||
            y1 > static_cast<float>(w[3]))
            requests |= CLIP_WINDOW;
    }
    if (requests) {
        clip_draw_lines(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, requests);
        return;
    }
    if (count > 0) {
        hlr_capture_polyline(rendition, count, points, nullptr);
        return;
    }
    // The division truncates, so a count of -5 makes two pairs and ignores the fifth point.
    for (int32_t k = 0; k < -(count / 2); ++k)
        hlr_capture_polyline(rendition, 2, points + 2 * k, nullptr);
}

void hlr_capture_dc_colorized_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       const uint32_t *colors, int32_t single)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || !points || !colors)
        return;
    if (uint32_t requests = transform_clip_requests(rendition)) {
        clip_draw_lines(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                        requests | (single ? CLIP_ONE_COLOR : CLIP_COLOR_PER_PRIMITIVE));
        return;
    }
    // Splits the polyline into records of one segment, because the colour belongs to the segment
    // and may jump at a joint. Both ends get the same value, so nothing is blended along it. In
    // the list form segment k uses points 2k and 2k + 1, but still colour k.
    int32_t segments = count > 0 ? count - 1 : -(count / 2);
    for (int32_t k = 0; k < segments; ++k) {
        uint32_t color = single ? colors[0] : colors[k];
        const uint32_t pair[2] = {color, color};
        hlr_capture_polyline(rendition, 2, points + (count > 0 ? k : 2 * k), pair);
    }
}

void hlr_capture_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || !points || !colors)
        return;
    if (uint32_t requests = transform_clip_requests(rendition)) {
        clip_draw_lines(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                        requests | CLIP_COLOR_PER_VERTEX);
        return;
    }
    int32_t segments = count > 0 ? count - 1 : -(count / 2);
    for (int32_t k = 0; k < segments; ++k) {
        // Colours are per point here, so points and colours advance together, by one for a
        // connected polyline and by two for pairs. Each segment keeps the two different end
        // colours.
        int32_t first = count > 0 ? k : 2 * k;
        hlr_capture_polyline(rendition, 2, points + first, colors + first);
    }
}

/* ---- markers, text and images ---- */

void hlr_capture_dc_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                               const float *, const float *sizes)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || !points)
        return;
    for (int32_t i = 0; i < count; ++i) {
        auto *marker = static_cast<tt_hlr_marker *>(pool_alloc_zeroed(sizeof(tt_hlr_marker)));
        start_record(&marker->head, rendition);
        marker->point[0] = points[i].x, marker->point[1] = points[i].y, marker->point[2] = points[i].z;
        // Without a size array the markers get size 1. The visible field starts as -1, meaning
        // visible, as it does for text.
        marker->size = sizes ? sizes[i] : 1.0f;
        marker->visible = -1;
        marker->head.next = head_of(state->markers);
        state->markers = marker;
    }
}

void hlr_capture_text_by_font(tt_net_rendition *rendition, tt_display_font *font, const float *anchor,
                              int32_t count, const char16_t *characters, const float *sizes)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || !anchor || count < 0 || (count > 0 && !characters))
        return;
    auto *text = static_cast<tt_hlr_text *>(pool_alloc_zeroed(sizeof(tt_hlr_text)));
    start_record(&text->head, rendition);
    std::memcpy(text->anchor, anchor, sizeof text->anchor);
    // One element more than the text needs, so an empty string still gets a block of its own. The
    // characters are copied because the caller's buffer need not outlive this call.
    text->text.characters = pool_array<char16_t>(static_cast<size_t>(count) + 1);
    if (count > 0)
        std::memcpy(text->text.characters, characters, static_cast<size_t>(count) * sizeof(char16_t));
    text->text.count = count;
    text->text.font = font;
    if (font) {
        // Size and scale are copied as they are now, so a later change of the font's current size
        // does not alter text that is already captured.
        text->text.font_size = font->current_size;
        text->text.font_scale = font->draw_scale;
    }
    if (sizes && count > 0) {
        // Two floats per character, width then height, the layout that hlr_capture_font_text fills
        // in.
        text->character_sizes = pool_array<float>(2 * static_cast<size_t>(count));
        std::memcpy(text->character_sizes, sizes, 2 * static_cast<size_t>(count) * sizeof(float));
    }
    text->visible = -1;
    text->head.next = head_of(state->text);
    state->text = text;
}

void hlr_capture_font_text(tt_net_rendition *rendition, const tt_drawn_text *text)
{
    if (!rendition || !text || text->count < 0 || (text->count > 0 && !text->characters))
        return;
    if (!state_of(rendition))
        return;
    const float anchor[3] = {text->position.x, text->position.y, text->position.z};
    // Each character's box: its width as measured in the text part's
    // font, its height the pixel size the font draws at.
    std::vector<float> sizes(2 * static_cast<size_t>(text->count));
    const float height = text->font ? text->font->current_size : 0.0f;
    const tt_text_encoding encoding = text->font ? text->font->encoding : text->encoding;
    for (int32_t i = 0; i < text->count; ++i) {
        // The width starts at 0, so a character whose measuring stores nothing takes up no width.
        // Characters are measured one at a time because the record needs a box for each, not the
        // length of the whole string.
        float width = 0.0f;
        measure_text_width(rendition, 1, &text->characters[i], encoding, &width);
        sizes[2 * static_cast<size_t>(i)] = width;
        sizes[2 * static_cast<size_t>(i) + 1] = height;
    }
    hlr_capture_text_by_font(rendition, text->font, anchor, text->count, text->characters,
                             text->count > 0 ? sizes.data() : nullptr);
}

namespace {

/* An image rectangle at one depth: two occluding triangles and, when
 * asked for, its outline. */
void capture_image_rectangle(tt_net_rendition *rendition, float x0, float y0, float x1, float y1, float z)
{
    // The corners are in strip order, which zigzags: triangles 0 1 2 and 1 2 3 cover the
    // rectangle. The outline has to go round it instead, hence the order 0, 1, 3, 2 and back to 0;
    // following the strip order would draw the diagonals.
    const tt_dc_point strip[4] = {{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}};
    hlr_capture_triangles(rendition, 4, strip, false);
    int32_t flags = rendition->window ? rendition->window->hidden_line_flags : 0;
    if ((flags & HLR_IMAGE_OUTLINE) && !(flags & HLR_RENDER_FACES)) {
        const tt_dc_point outline[5] = {strip[0], strip[1], strip[3], strip[2], strip[0]};
        hlr_capture_polyline(rendition, 5, outline, nullptr);
    }
}

} // namespace

void hlr_capture_dc_image(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end, int32_t,
                          int32_t, int32_t, const void *const *, const void *, const void *, const void *)
{
    if (!state_of(rendition) || !start || !end)
        return;
    capture_image_rectangle(rendition, start->x, start->y, end->x, end->y, start->z);
}

void hlr_capture_3d_image(tt_net_rendition *rendition, tt_object_header *item)
{
    const tt_window_draw_services &services = window_draw_services();
    if (!state_of(rendition) || !item || !services.image_display_size)
        return;
    int32_t width = 0, height = 0;
    float x = 0, y = 0, depth = 0;
    if (!services.image_display_size(item, rendition, &width, &height, &x, &y, &depth))
        return;
    // The position is taken as the middle of the image, so half the size is laid off to both
    // sides. The whole image sits at the one depth reported for it.
    float half_width = 0.5f * static_cast<float>(width), half_height = 0.5f * static_cast<float>(height);
    capture_image_rectangle(rendition, x - half_width, y + half_height, x + half_width, y - half_height, depth);
}

/* ---- polyhedra ---- */

namespace {

// Puts the whole of more in front of list, keeping the order inside both. Since both run newest
// first, so does the result, which hlr_chain_edges counts on when it reverses the list.
void append_polylines(tt_hlr_polyline **list, tt_hlr_polyline *more)
{
    if (!more)
        return;
    tt_hlr_polyline *last = more;
    while (last->head.next)
        last = reinterpret_cast<tt_hlr_polyline *>(last->head.next);
    last->head.next = head_of(*list);
    *list = more;
}

/* Draws the item through the standard polyhedron action of its kind. */
void draw_plain_polyhedron(tt_net_rendition *rendition, tt_object_header *item)
{
    const tt_driver_actions &standard = standard_driver_actions();
    auto action = item->type == TYPE_MESH ? standard.draw_3d_mesh : standard.draw_3d_shell;
    // Mesh and shell slots can themselves hold hlr_draw_polyhedron. Calling it from here would
    // recurse without end, so such an entry is skipped.
    if (action && action != &hlr_draw_polyhedron)
        action(rendition, item);
}

} // namespace

// Stands in for the silhouette edge action while hlr_draw_polyhedron runs. The edges are drawn
// normally into an emptied polyline list, and what appears there is moved to pending_edges.
// Putting the list aside first is what tells the new polylines from those captured earlier.
void hlr_capture_polyedge(tt_net_rendition *rendition, tt_polyedge *edges)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state)
        return;
    tt_hlr_polyline *kept = state->polylines;
    state->polylines = nullptr;
    state->edge_capture = -1;
    draw_3d_polyhedron_edges(rendition, edges);
    state->edge_capture = 0;
    tt_hlr_polyline *fresh = state->polylines;
    state->polylines = kept;
    append_polylines(&state->pending_edges, fresh);
}

void hlr_draw_polyhedron(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_hidden_line_state *state = state_of(rendition);
    if (!state || !item)
        return;
    uint32_t visible = rendition->options ? rendition->options->visible_and_selectable : 0;
    int32_t hidden_flags = rendition->window ? rendition->window->hidden_line_flags : 0;
    // Chaining has a cost, so it is done where it shows: when silhouette or perimeter edges are
    // drawn without the ordinary edges, and either some pattern has to run on unbroken from edge
    // to edge or loops are to be cleaned up. Everything else goes straight to the standard action.
    bool plain = !(visible & (VISIBLE_INTERIOR_SILHOUETTE_EDGES | VISIBLE_PERIMETER_EDGES)) ||
                 (visible & VISIBLE_EDGES);
    if (!plain) {
        const tt_shell *polyhedron = reinterpret_cast<const tt_shell *>(item);
        bool solid_edges = plain_solid(rendition->edge ? rendition->edge->style : nullptr);
        // hidden_flags is 0 when there is no window, so the first test already succeeds and the
        // window is not touched through a null pointer in the last one.
        bool solid_hidden = !(hidden_flags & HLR_VISIBILITY) || !(hidden_flags & HLR_PATTERN) ||
                            plain_solid(rendition->window->hidden_line_pattern);
        plain = solid_edges && polyhedron->edge.pattern_count == 0 && solid_hidden &&
                !(hidden_flags & HLR_SILHOUETTE_CLEANUP);
    }
    if (plain) {
        draw_plain_polyhedron(rendition, item);
        return;
    }
    tt_driver_actions *table = rendition->display->actions;
    // The slot is changed in the display's live table, so it must be put back before returning;
    // otherwise later items would go on collecting silhouette edges into pending_edges with nobody
    // to chain them.
    auto saved_action = table->draw_3d_silhouette_edges;
    table->draw_3d_silhouette_edges = &hlr_capture_polyedge;
    tt_hlr_polyline *kept = state->polylines;
    state->polylines = nullptr;
    draw_plain_polyhedron(rendition, item);
    tt_hlr_polyline *drawn = state->polylines;
    state->polylines = kept;
    table->draw_3d_silhouette_edges = saved_action;

    // The ordinary polylines of the item are chained first and without cleanup. Silhouette edges
    // follow as a separate group, so the two kinds are not joined to each other, and only they can
    // have their small loops removed.
    hlr_chain_edges(state, drawn, false);
    if (state->pending_edges) {
        // The list is taken off the state before chaining, because hlr_chain_edges relinks or
        // frees its records and pending_edges would be left pointing into them.
        tt_hlr_polyline *pending = state->pending_edges;
        state->pending_edges = nullptr;
        hlr_chain_edges(state, pending, (hidden_flags & HLR_SILHOUETTE_CLEANUP) != 0);
    }
}

// Fills the drawing slots of a table so that primitives are recorded instead of drawn. Phong and
// textured variants do nothing, polygons and faces keep the standard actions, and text is picked
// up at draw_font_text, where characters and font are still known, with draw_dc_text silenced.
void install_hidden_line_actions(tt_driver_actions *table)
{
    if (!table)
        return;
    const tt_driver_actions &standard = standard_driver_actions();
    using namespace driver_action_types;
    table->draw_dc_polytriangle = &hlr_capture_dc_polytriangle;
    table->draw_dc_colorized_polytriangle = &hlr_capture_dc_colorized_polytriangle;
    table->draw_dc_gouraud_polytriangle = &hlr_capture_dc_gouraud_polytriangle;
    table->draw_dc_phong_polytriangle = no_op_action<draw_dc_phong_polytriangle_action>();
    table->draw_dc_textured_polytriangle = no_op_action<draw_dc_textured_polytriangle_action>();
    table->draw_dc_polyline = &hlr_capture_dc_polyline;
    table->draw_dc_colorized_polyline = &hlr_capture_dc_colorized_polyline;
    table->draw_dc_gouraud_polyline = &hlr_capture_dc_gouraud_polyline;
    table->draw_dc_phong_polyline = no_op_action<draw_dc_phong_polyline_action>();
    table->draw_dc_textured_polyline = no_op_action<draw_dc_textured_polyline_action>();
    table->draw_dc_polymarker = &hlr_capture_dc_polymarker;
    table->draw_dc_image = &hlr_capture_dc_image;
    table->draw_3d_image = &hlr_capture_3d_image;
    table->draw_3d_mesh = &hlr_draw_polyhedron;
    table->draw_3d_shell = &hlr_draw_polyhedron;
    table->draw_dc_text = no_op_action<draw_dc_text_action>();
    table->draw_font_text = &hlr_capture_font_text;
    table->draw_dc_polygon = standard.draw_dc_polygon;
    table->draw_dc_colorized_polygon = standard.draw_dc_colorized_polygon;
    table->draw_dc_face = standard.draw_dc_face;
}

/* ---- edge chaining ---- */

namespace {

// Depth has its own tolerance because z is not in pixels; x and y use CHAIN_TOLERANCE directly.
struct chain_tolerance {
    float depth;
};

bool ends_meet(const float *a, const float *b, const chain_tolerance &tolerance)
{
    return std::fabs(a[0] - b[0]) < CHAIN_TOLERANCE && std::fabs(a[1] - b[1]) < CHAIN_TOLERANCE &&
           std::fabs(a[2] - b[2]) < tolerance.depth;
}

bool colors_agree(const uint32_t *a, const uint32_t *b)
{
    // Two edges without colours agree; one with and one without do not, since the joined polyline
    // would change its kind of colouring halfway.
    if (!a || !b)
        return !a && !b;
    // Compares the three low bytes and ignores the top one. Bytes 0x80 and 0x83 still agree, 0x80
    // and 0x84 do not.
    for (int shift = 0; shift < 24; shift += 8) {
        int x = static_cast<int>((*a >> shift) & 0xFF), y = static_cast<int>((*b >> shift) & 0xFF);
        if (std::abs(x - y) > CHAIN_COLOR_TOLERANCE)
            return false;
    }
    return true;
}

/* The colour at a segment's start or end, or null. */
const uint32_t *color_at(const tt_hlr_segment *s, bool end) { return s->colors ? s->colors + (end ? 1 : 0) : nullptr; }

/* Turns a polyline around, iteratively: every segment swaps its ends,
 * direction, colours and visible range, and the list runs backwards. */
void reverse_polyline(tt_hlr_polyline *line)
{
    tt_hlr_segment *previous = nullptr, *s = line->segments;
    // The old first segment ends up last, so it is noted before the links are turned.
    line->last_segment = s;
    while (s) {
        tt_hlr_segment *next = s->next;
        for (int c = 0; c < 3; ++c) {
            std::swap(s->start[c], s->end[c]);
            s->direction[c] = -s->direction[c];
        }
        if (s->colors)
            std::swap(s->colors[0], s->colors[1]);
        // The parameters are measured from the start, so they are mirrored when the ends change
        // places: a visible range of 0.2 to 0.7 becomes 0.3 to 0.8. The x and y bounds stay as
        // they are, since swapping the ends does not change them.
        float t0 = 1.0f - s->visible_end, t1 = 1.0f - s->visible_start;
        s->visible_start = t0;
        s->visible_end = t1;
        s->next = previous;
        previous = s;
        s = next;
    }
    line->segments = previous;
}

/* Moves b's segments after (or before) a's and frees b's record. */
void join(tt_hlr_polyline *a, tt_hlr_polyline *b, bool after)
{
    if (after) {
        a->last_segment->next = b->segments;
        a->last_segment = b->last_segment;
    } else {
        b->last_segment->next = a->segments;
        a->segments = b->segments;
    }
    a->segment_count += b->segment_count;
    free_net_rendition(b->head.rendition);
    release_reference(b->head.item);
    release_reference(b->head.segment);
    pool_free(sizeof(tt_hlr_polyline), b);
}

/* Tries the four ways b can join a; answers whether it did. */
bool try_join(tt_hlr_polyline *a, tt_hlr_polyline *b, const chain_tolerance &tol)
{
    const tt_hlr_segment *af = a->segments, *al = a->last_segment;
    const tt_hlr_segment *bf = b->segments, *bl = b->last_segment;
    // Plain joins are tried before those that need b turned round. When two ends or two starts
    // meet, b is reversed first, which brings the matching end to the side where join links it.
    // The original direction of a is kept in all four cases.
    if (ends_meet(al->end, bf->start, tol) && colors_agree(color_at(al, true), color_at(bf, false))) {
        join(a, b, true);
        return true;
    }
    if (ends_meet(bl->end, af->start, tol) && colors_agree(color_at(bl, true), color_at(af, false))) {
        join(a, b, false);
        return true;
    }
    if (ends_meet(al->end, bl->end, tol) && colors_agree(color_at(al, true), color_at(bl, true))) {
        reverse_polyline(b);
        join(a, b, true);
        return true;
    }
    if (ends_meet(af->start, bf->start, tol) && colors_agree(color_at(af, false), color_at(bf, false))) {
        reverse_polyline(b);
        join(a, b, false);
        return true;
    }
    return false;
}

} // namespace

// Takes over the pending list. Polylines with segments either end up in state->polylines or are
// folded into another one and freed, so the caller must not use the list afterwards.
void hlr_chain_edges(tt_hidden_line_state *state, tt_hlr_polyline *pending, bool cleanup)
{
    if (!state || !pending)
        return;
    size_t count = 0;
    for (tt_hlr_polyline *p = pending; p; p = reinterpret_cast<tt_hlr_polyline *>(p->head.next))
        ++count;
    // The records are held in an array because their next links are rewritten as soon as one moves
    // to the state, and because a joined one can be crossed out with a null entry.
    auto **lines = pool_array<tt_hlr_polyline *>(count);
    size_t at = 0;
    for (tt_hlr_polyline *p = pending; p; p = reinterpret_cast<tt_hlr_polyline *>(p->head.next))
        lines[at++] = p;
    // The list was built newest first; chain in drawing order.
    std::reverse(lines, lines + count);

    chain_tolerance tol{CHAIN_TOLERANCE};
    const tt_display *display = state->display;
    const tt_net_rendition *first = lines[0]->head.rendition;
    // Converts the tolerance to depth units by way of the physical width: a depth scale of 1000 on
    // a display 50 units wide gives 0.1 * 1000 / 50 = 2. The scale comes from the first polyline
    // and serves for the whole list.
    if (display && first && first->transform && display->device.physical_size[0] > 0.0f)
        tol.depth = CHAIN_TOLERANCE * first->transform->depth_scale / display->device.physical_size[0];
    // Written as a negated comparison so that a NaN falls back to the plain tolerance too, along
    // with zero and negative values.
    if (!(tol.depth > 0.0f))
        tol.depth = CHAIN_TOLERANCE;

    auto move_to_state = [&](tt_hlr_polyline *line) {
        state->largest_polyline = std::max(state->largest_polyline, line->segment_count + 1);
        line->head.next = head_of(state->polylines);
        state->polylines = line;
    };
    for (size_t i = 0; i < count; ++i) {
        tt_hlr_polyline *a = lines[i];
        if (!a || !a->segments)
            continue;
        lines[i] = nullptr;
        // A polyline that already closes on itself has no free end to extend, so it is passed on
        // as it is, without joining or cleanup.
        if (ends_meet(a->last_segment->end, a->segments->start, tol)) {
            move_to_state(a);
            continue;
        }
        // Sweep the later polylines until a sweep joins nothing more.
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t j = i + 1; j < count; ++j) {
                tt_hlr_polyline *b = lines[j];
                // Edges join only when they share the very same line part, compared by pointer,
                // since a polyline has one rendition for all its segments.
                if (!b || !b->segments || b->head.rendition->line != a->head.rendition->line)
                    continue;
                if (try_join(a, b, tol)) {
                    lines[j] = nullptr;
                    joined = true;
                }
            }
        }
        if (cleanup)
            hlr_remove_small_loops(a);
        move_to_state(a);
    }
    pool_free(count * sizeof(tt_hlr_polyline *), lines);
}

/* ---- small loops ---- */

namespace {

constexpr float CROSSING_EPSILON = 1e-5f;

/* The 2D crossing of two segments: parameters along each. */
bool segment_crossing(const tt_hlr_segment *a, const tt_hlr_segment *b, float *ta, float *tb)
{
    float cross = a->direction[0] * b->direction[1] - a->direction[1] * b->direction[0];
    if (std::fabs(cross) <= CROSSING_EPSILON)
        return false;
    float dx = b->start[0] - a->start[0], dy = b->start[1] - a->start[1];
    *ta = (dx * b->direction[1] - dy * b->direction[0]) / cross;
    *tb = (dx * a->direction[1] - dy * a->direction[0]) / cross;
    if (*ta < 0.0f || *ta > 1.0f || *tb < 0.0f || *tb > 1.0f)
        return false;
    // Consecutive segments touch at their joint, with ta = 1 and tb = 0, and that is not a
    // crossing. At least one parameter has to lie clearly inside its segment.
    auto interior = [](float t) { return t >= CROSSING_EPSILON && t <= 1.0f - CROSSING_EPSILON; };
    return interior(*ta) || interior(*tb);
}

// Twice the signed area of the triangle a, b, p. The sign tells on which side of the line through
// a and b the point lies, and 0 means on it.
float orientation(const float *a, const float *b, const float *p)
{
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

void free_segment(tt_hlr_segment *s)
{
    // Hidden intervals and the colour pair belong to the segment and go with it. The pool is told
    // the size on release, so the two colours here must match the pair allocated in
    // hlr_capture_polyline.
    for (tt_hlr_interval *i = s->first_hidden; i;) {
        tt_hlr_interval *next = i->next;
        pool_free(sizeof(tt_hlr_interval), i);
        i = next;
    }
    if (s->colors)
        pool_free(2 * sizeof(uint32_t), s->colors);
    pool_free(sizeof(tt_hlr_segment), s);
}

} // namespace

// Cuts off the little loops that appear where a chained outline crosses itself within a step or
// two. It looks one and two segments ahead of each segment; the two crossing ones are trimmed to
// meet at the crossing, and a segment between them is removed.
void hlr_remove_small_loops(tt_hlr_polyline *line)
{
    if (!line)
        return;
    for (tt_hlr_segment *s = line->segments; s; s = s->next) {
        tt_hlr_segment *later = s->next;
        for (int ahead = 1; ahead <= 2 && later; ++ahead, later = later->next) {
            float ts, tl;
            if (!segment_crossing(s, later, &ts, &tl))
                continue;
            // Either segment may have been trimmed already by an earlier crossing, so one that
            // falls in a part no longer visible is passed over.
            if (ts < s->visible_start || ts > s->visible_end || tl < later->visible_start || tl > later->visible_end)
                continue;
            if (ahead == 2) {
                // The joint points between must lie on one side of both lines.
                const tt_hlr_segment *middle = s->next;
                float o1 = orientation(s->start, s->end, middle->start);
                float o2 = orientation(s->start, s->end, middle->end);
                float o3 = orientation(later->start, later->end, middle->start);
                if (!(o1 * o2 > 0.0f && o1 * o3 > 0.0f))
                    continue;
            }
            // Trimming changes the visible range alone; the end points stay. With a crossing at
            // 0.75 on s and 0.5 on later, s shows 0 to 0.75 and later shows 0.5 to 1.
            s->visible_end = ts;
            later->visible_start = tl;
            // When the two are neighbours the loop body does not run. Otherwise the segment
            // between them is freed; last_segment stays valid, because later is kept and a removed
            // segment has one after it.
            for (tt_hlr_segment *m = s->next; m != later;) {
                tt_hlr_segment *next = m->next;
                free_segment(m);
                --line->segment_count;
                m = next;
            }
            s->next = later;
            // The search for s ends at its first crossing. The outer loop then goes on from later,
            // whose shortened range is respected by the visibility test.
            break;
        }
    }
}
