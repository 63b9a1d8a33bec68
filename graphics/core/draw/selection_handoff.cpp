/*
 * selection_handoff.cpp - the selection table's device-coordinate hand-off
 * actions.
 */
#include "draw/selection_handoff.h"

#include <cstring>

#include "draw/clipped_drawing.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"

namespace {

/* The record of the rendition's window, or null when the window has none
 * or the primitive goes to the cutting planes first. */
tt_selection_primitive *record_for(tt_net_rendition *rendition)
{
    tt_window_deferrals *deferrals = enclosing_window_deferrals(rendition);
    return deferrals ? &deferrals->selection_primitive : nullptr;
}

// A true answer sends the primitive to the clip-and-draw routines instead of the record. A null
// rendition, or one without a transform part, has no cutting planes and answers false.
bool cuts(const tt_net_rendition *rendition)
{
    return rendition && rendition->transform && (rendition->transform->flags & TRANSFORM_CUTTING_PLANES);
}

// Packs the depth adjustment into three words; the rendition must not be null. Callers pass a
// shading of 0 or 2, which leaves the low bit free for depth. Shading 2 with a non-zero adjustment
// gives shading kind 3, depth flag 1 and vertex kind 5; without an adjustment the three are 2, 0
// and 4.
void set_kinds(tt_selection_primitive *record, const tt_net_rendition *rendition, int32_t shading)
{
    const bool depth = rendition->transform && rendition->transform->depth_adjustment != 0;
    record->shading_kind = shading + (depth ? 1 : 0);
    record->depth_flag = depth ? 1 : 0;
    record->vertex_kind = depth ? 5 : 4;
}

uint32_t front_color(const tt_net_rendition *rendition)
{
    return rendition->face ? rendition->face->front_color : 0;
}

// Lines use slots 0 and 1, triangles 0 to 2 and the window rectangle 0 to 3. The slot's pointer is
// aimed at the record's own storage, so it stays good after the call.
void keep_vertex(tt_selection_primitive *record, int32_t slot, const tt_dc_point &point)
{
    float *copy = record->vertex_copies[slot];
    copy[0] = point.x;
    copy[1] = point.y;
    copy[2] = point.z;
    record->vertex[slot] = copy;
}

void keep_color(tt_selection_primitive *record, int32_t slot, uint32_t color)
{
    // The 32-bit word goes over byte for byte, so its bit pattern is kept whatever type the copy
    // is declared with.
    std::memcpy(record->color_copies[slot], &color, sizeof color);
    record->vertex_color[slot] = record->color_copies[slot];
}

/* The first point of the last triangle of a call, or -1 without one. */
int32_t last_triangle(int32_t count)
{
    // A strip of 5 points ends with the triangle that starts at 5 - 3 = 2 and uses points 2, 3 and
    // 4. A count of -9 means three separate triangles, so the last starts at 3 * (3 - 1) = 6.
    // Counts too small for a triangle, such as 2, 0 or -2, give -1.
    if (count > 0)
        return count >= 3 ? count - 3 : -1;
    const int32_t triangles = -count / 3;
    return triangles > 0 ? 3 * (triangles - 1) : -1;
}

/* The first point of triangle t of a call. */
int32_t triangle_start(int32_t count, int32_t t) { return count > 0 ? t : 3 * t; }

// Triangles of a strip overlap, so 5 points make 3 of them, while -9 makes 9 / 3 = 3. A count of 0
// or a strip under three points gives 0, and a loop over the total then reads no point.
int32_t triangle_total(int32_t count) { return count > 0 ? (count >= 3 ? count - 2 : 0) : -count / 3; }

void keep_triangle(tt_selection_primitive *record, const tt_dc_point *points, int32_t first)
{
    for (int32_t k = 0; k < 3; ++k)
        keep_vertex(record, k, points[first + k]);
}

void ignore_colorized_polyline(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *, int32_t) {}
void ignore_gouraud_polyline(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *) {}

} // namespace

void select_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (cuts(rendition)) {
        clip_draw_lines(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_CUTTING_PLANES);
        return;
    }
    tt_selection_primitive *record = record_for(rendition);
    if (!record)
        return;
    set_kinds(record, rendition, 0);
    record->color = front_color(rendition);
    // A triangle fills slots 0 to 2, so a null third vertex tells a line from a triangle. It also
    // drops the pointer an earlier triangle may have left.
    record->vertex[2] = nullptr;
    // A strip of 4 points ends in the segment from point 2 to point 3. A count of -6 is three
    // separate segments, so the last begins at 2 * (3 - 1) = 4. One point, or a count of 0 or -1,
    // leaves -1 and no vertex is copied.
    int32_t first = -1;
    if (count > 0)
        first = count >= 2 ? count - 2 : -1;
    else if (-count / 2 > 0)
        first = 2 * (-count / 2 - 1);
    if (first < 0 || !points)
        return;
    keep_vertex(record, 0, points[first]);
    keep_vertex(record, 1, points[first + 1]);
}

void select_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (cuts(rendition)) {
        clip_draw_triangles(rendition, count, points, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_CUTTING_PLANES);
        return;
    }
    tt_selection_primitive *record = record_for(rendition);
    if (!record)
        return;
    set_kinds(record, rendition, 0);
    record->color = front_color(rendition);
    const int32_t first = last_triangle(count);
    if (first >= 0 && points)
        keep_triangle(record, points, first);
}

void select_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const uint32_t *colors, int32_t single)
{
    if (cuts(rendition)) {
        clip_draw_triangles(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_CUTTING_PLANES | (single ? CLIP_ONE_COLOR : CLIP_COLOR_PER_PRIMITIVE));
        return;
    }
    tt_selection_primitive *record = record_for(rendition);
    if (!record)
        return;
    set_kinds(record, rendition, 0);
    if (!points)
        return;
    const int32_t total = triangle_total(count);
    // Each turn overwrites the one before, so the last triangle and its colour remain. With three
    // triangles the colour ends as colors[2], or as colors[0] when single is set. Without colours
    // the record's colour is not touched.
    for (int32_t t = 0; t < total; ++t) {
        keep_triangle(record, points, triangle_start(count, t));
        if (colors)
            record->color = colors[single ? 0 : t];
    }
}

void select_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                    const uint32_t *colors)
{
    if (cuts(rendition)) {
        clip_draw_triangles(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_CUTTING_PLANES | CLIP_COLOR_PER_VERTEX);
        return;
    }
    tt_selection_primitive *record = record_for(rendition);
    if (!record)
        return;
    set_kinds(record, rendition, 2);
    const int32_t first = last_triangle(count);
    if (first < 0 || !points)
        return;
    keep_triangle(record, points, first);
    // Colours are read at the same offsets as the points: for a strip of 5 points, colours 2, 3
    // and 4 go to slots 0, 1 and 2.
    if (colors)
        for (int32_t k = 0; k < 3; ++k)
            keep_color(record, k, colors[first + k]);
}

void select_dc_phong_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const float *, const float *)
{
    select_dc_polytriangle(rendition, count, points);
}

void select_dc_textured_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const float *, const float *, const float *, int32_t, intptr_t)
{
    select_dc_polytriangle(rendition, count, points);
}

void select_window_rectangle(tt_net_rendition *rendition, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    tt_selection_primitive *record = record_for(rendition);
    if (!record)
        return;
    set_kinds(record, rendition, 0);
    // With a depth adjustment set_kinds has just put 1 here. The rectangle overrides that word
    // alone; the depth flag and vertex kind keep their adjusted values.
    record->shading_kind = 0;
    const float z = rendition->transform ? rendition->transform->maximum_depth : 0.0f;
    const float fx0 = static_cast<float>(x0), fx1 = static_cast<float>(x1);
    const float fy0 = static_cast<float>(y0), fy1 = static_cast<float>(y1);
    const tt_dc_point corners[4] = {{fx0, fy0, z}, {fx0, fy1, z}, {fx1, fy1, z}, {fx1, fy0, z}};
    for (int32_t k = 0; k < 4; ++k)
        keep_vertex(record, k, corners[k]);
    record->color = front_color(rendition);
}

void install_selection_handoff(tt_driver_actions *table)
{
    if (!table)
        return;
    table->draw_dc_polyline = &select_dc_polyline;
    table->draw_dc_polytriangle = &select_dc_polytriangle;
    table->draw_dc_colorized_polytriangle = &select_dc_colorized_polytriangle;
    table->draw_dc_gouraud_polytriangle = &select_dc_gouraud_polytriangle;
    table->draw_dc_phong_polytriangle = &select_dc_phong_polytriangle;
    table->draw_dc_textured_polytriangle = &select_dc_textured_polytriangle;
    // Routines with empty bodies take these two slots, so that the routines the derived table had
    // there do not run during selection.
    table->draw_dc_colorized_polyline = &ignore_colorized_polyline;
    table->draw_dc_gouraud_polyline = &ignore_gouraud_polyline;
}
