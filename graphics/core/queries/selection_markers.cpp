/*
 * selection_markers.cpp - the marker hit test (see selection_item_tests.h).
 *
 * A marker is a disk of the rendition's marker radius around its device
 * position: a click inside the disk has proximity 0, one outside the
 * squared distance from the rim. With "detail selection" on, the marker is
 * drawn with the standard 3D marker action instead, so its glyph's lines
 * and triangles reach the detailed pass's catchers.
 */
#include "queries/selection_item_tests.h"

#include <cmath>
#include <cstring>

#include "attributes/cameras.h"
#include "attributes/glyph_definitions.h"
#include "attributes/size_units.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/cutting_planes.h"
#include "update/device_units.h"
#include "update/fan_out.h"
#include "draw/marker_3d.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_point_lists.h"
#include "queries/selection_tests.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points that draw a marker for the visibility check. */
constexpr int32_t CALLBACK_DRAW_3D_MARKER = 20;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;

/* The symbol whose markers shrink with distance in perspective. */
constexpr uint8_t SYMBOL_DISTANCE_SCALED = 8;

/* The options part's internal selection limit of polylines. */
constexpr int POLYLINE_LIMIT_WORD = 2;

using item_routine = void (*)(tt_net_rendition *, tt_object_header *);

bool marker_is_dot(const tt_marker_rendition *marker)
{
    const tt_glyph *glyph = marker ? marker->glyph : nullptr;
    return glyph && glyph->name.length == 1 && glyph->name.text && glyph->name.text[0] == '.';
}

/* The marker radius in pixels: 1 for a dot, else the marker part's half
 * size, or half the device size of the marker size when the part has not
 * been sized yet. */
float marker_radius(const tt_net_rendition *r)
{
    const tt_marker_rendition *marker = r->marker;
    if (!marker || marker_is_dot(marker))
        return 1.0f;
    if (marker->half_height >= 0.0f)
        return marker->half_height;
    const int32_t kind = marker->size_units == SIZE_UNIT_NONE ? SIZE_KIND_REFERENCE : marker->size_units;
    return 0.5f * size_to_device_units(r, kind, marker->size, 1.0f, 0, nullptr);
}

/* The camera-space depth of the marker for the distance scaling; false
 * when it cannot be had. */
bool camera_depth(const tt_transform_rendition *t, const float *p, float *depth)
{
    const tt_camera *camera = t->camera;
    if (!camera || !camera->matrices_valid || camera->distance <= 0.0f)
        return false;
    float world[3] = {p[0], p[1], p[2]};
    if (t->modelling && t->modelling->flags != 0) {
        const float *m = t->modelling->elements;
        float h[4];
        for (int k = 0; k < 4; ++k)
            h[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
        const float w = h[3] != 0.0f ? h[3] : 1.0f;
        for (int k = 0; k < 3; ++k)
            world[k] = h[k] / w;
    }
    const float *v = camera->view.elements;
    float view[4];
    for (int k = 0; k < 4; ++k)
        view[k] = world[0] * v[k] + world[1] * v[4 + k] + world[2] * v[8 + k] + v[12 + k];
    if (view[3] == 0.0f)
        return false;
    *depth = view[2] / view[3];
    return true;
}

struct marker_draw {
    tt_object_header *item;
};

void draw_marker_for_check(tt_net_rendition *r, const tt_driver_actions *table, void *data)
{
    tt_object_header *item = static_cast<marker_draw *>(data)->item;
    auto routine = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_MARKER));
    if (!routine)
        routine = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_GEOMETRY));
    if (routine)
        routine(r, item);
    else if (table->draw_3d_marker)
        table->draw_3d_marker(r, item);
}

/* The detailed pass over the marker's drawing. */
void select_marker_in_detail(tt_net_rendition *r, tt_selection_context *c, tt_object_header *item)
{
    tt_selection_detail &d = c->detail;
    free_candidate_list(d.candidates);
    d.candidates = d.candidate_tail = nullptr;
    d.candidate_count = 0;
    d.item = item;
    d.sub_item = 0;
    d.best_proximity = c->proximity_limit;
    d.best_depth = 0.0f;
    d.best_vertex = -1;
    d.edge_marker = 0;
    d.hit = 0;
    d.candidate_budget = r->options ? r->options->heuristics[POLYLINE_LIMIT_WORD] : SELECTION_LIMIT_NONE;
    default_draw_3d_marker(r, item);
    tt_selection_candidate *list = d.candidates;
    d.candidates = d.candidate_tail = nullptr;
    d.candidate_count = 0;
    const bool found = d.best_vertex >= 0;
    const float depth = d.best_depth, proximity = d.best_proximity;
    d.item = nullptr;
    d.sub_item = -1;
    if (found)
        record_selection_hit(r, item, 0, 0, 0, depth, proximity, SELECTION_HIT_MARKERS, list);
    else
        free_candidate_list(list);
}

} // namespace

void select_marker(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = rendition && rendition->display ? rendition->display->selection_context : nullptr;
    if (!c || !item || item->type != TYPE_MARKER || !rendition->transform)
        return;
    const float *position = reinterpret_cast<const tt_marker *>(item)->position;
    if (c->flags & SELECTION_VOLUME) {
        select_point_position(rendition, item, SELECTION_HIT_MARKERS, position);
        return;
    }
    if (rendition->transform->heuristics & SELECTION_HEURISTIC_DETAIL) {
        select_marker_in_detail(rendition, c, item);
        return;
    }
    float radius = marker_radius(rendition);

    // The device position.
    const tt_transform_rendition *t = rendition->transform;
    float x = position[0], y = position[1], z = position[2];
    if (t->projection_mode != PROJECTION_MODE_IDENTITY && t->complete) {
        const float *m = t->complete->elements;
        x = position[0] * m[0] + position[1] * m[4] + position[2] * m[8] + m[12];
        y = position[0] * m[1] + position[1] * m[5] + position[2] * m[9] + m[13];
        z = position[0] * m[2] + position[1] * m[6] + position[2] * m[10] + m[14];
        if (t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH) {
            const float w = position[0] * m[3] + position[1] * m[7] + position[2] * m[11] + m[15];
            if (!(w > t->near_limit))
                return;
            x /= w, y /= w, z /= w;
            float depth = 0.0f;
            if (rendition->marker && rendition->marker->symbol == SYMBOL_DISTANCE_SCALED && t->camera &&
                t->camera->projection == PROJECTION_PERSPECTIVE && camera_depth(t, position, &depth))
                radius /= depth / t->camera->distance + 1.0f;
        }
    }

    tt_proximity_frame frame;
    tt_plane_set_arrays planes;
    if (!fill_selection_frame(rendition, false, &frame, &planes))
        return;
    const float dx = x - c->pixel_x, dy = y - c->pixel_y;
    const float reach_x = c->half_width_x + radius, reach_y = c->half_width_y + radius;
    if (std::fabs(dx) > reach_x || std::fabs(dy) > reach_y)
        return;
    const float sx = frame.scale[0], sy = frame.scale[1];
    const float p = (dx / sx) * (dx / sx) + (dy / sy) * (dy / sy);
    if (p > reach_x * reach_y / (sx * sy))
        return;
    if (x < c->box[0] - radius || x > c->box[1] + radius || y < c->box[2] - radius || y > c->box[3] + radius)
        return;
    if (z < c->depth_low || z > c->depth_high)
        return;
    if (!survives_cutting_planes(frame, x, y, z))
        return;
    marker_draw data{item};
    if (!selection_visibility_check(rendition, draw_marker_for_check, &data))
        return;
    const float q = radius / sy;
    float proximity = 0.0f;
    if (q * q < p) {
        const float rim = std::sqrt(p) - q;
        proximity = rim * rim;
    }
    record_selection_hit(rendition, item, 0, 0, 0, z, proximity, SELECTION_HIT_MARKERS, nullptr);
}
