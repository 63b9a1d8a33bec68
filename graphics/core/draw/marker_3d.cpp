/*
 * marker_3d.cpp - the standard 3D marker (see marker_3d.h).
 *
 * One point is carried by the projection mode's arithmetic by hand rather
 * than through the batch point transforms: a marker exactly at the near
 * limit must still be drawn, where the batch routines count such a point
 * as behind. The marker size is resolved on first need and kept in the
 * marker part when the part is the rendition's own, so that later markers
 * of the same rendition reuse it.
 */
#include "draw/marker_3d.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/size_units.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/cutting_planes.h"
#include "update/device_units.h"
#include "update/fan_out.h"
#include "math/matrix_records.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points of whole device-coordinate marker runs. */
constexpr int32_t CALLBACK_DRAW_DC_POLYMARKER = 65;
constexpr int32_t CALLBACK_DRAW_DC_COLORIZED_POLYMARKER = 66;

/* The symbol whose markers shrink with distance. */
constexpr uint8_t SYMBOL_DISTANCE_SCALED = 8;

/* Rendering switches that have each marker's colour computed. */
constexpr uint32_t COMPUTED_COLOR_SWITCHES = RO_SWITCH_ATMOSPHERIC | RO_SWITCH_FACE_TRIANGLES;

using tt_dc_polymarker_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const float *,
                                          const float *);
using tt_dc_colorized_polymarker_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *,
                                                    const uint32_t *, int32_t, const float *, const float *);

template <typename Routine>
Routine bound_routine(const tt_net_rendition *r, int32_t point)
{
    if (!r->callbacks)
        return nullptr;
    return reinterpret_cast<Routine>(r->callbacks->routines[point]);
}

/* The device point of `p`; false when it lies behind the near limit. */
bool device_point(const tt_transform_rendition *t, const float *p, tt_dc_point *out)
{
    const float *m = t->complete->elements;
    const float x = p[0], y = p[1], z = p[2];
    const float X = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float Y = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float Z = x * m[2] + y * m[6] + z * m[10] + m[14];
    switch (t->projection_mode) {
    case PROJECTION_MODE_IDENTITY:
        *out = {x, y, 0.0f};
        return true;
    case PROJECTION_MODE_PLANAR:
        *out = {x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13], 0.0f};
        return true;
    case PROJECTION_MODE_PERSPECTIVE_DEPTH:
    case PROJECTION_MODE_PERSPECTIVE: {
        const float W = x * m[3] + y * m[7] + z * m[11] + m[15];
        if (W < t->near_limit)
            return false;
        *out = {X / W, Y / W, t->projection_mode == PROJECTION_MODE_PERSPECTIVE ? 0.0f : Z / W};
        break;
    }
    case PROJECTION_MODE_AFFINE_DEPTH:
        *out = {X, Y, Z};
        break;
    default:  // affine without depth
        *out = {X, Y, 0.0f};
        return true;
    }
    if (t->depth_clamp == RENDITION_YES && (t->projection_mode == PROJECTION_MODE_AFFINE_DEPTH ||
                                            t->projection_mode == PROJECTION_MODE_PERSPECTIVE_DEPTH)) {
        if (out->z < 0.0f)
            out->z = 0.0f;
        else if (out->z > t->maximum_depth)
            out->z = t->maximum_depth;
    }
    return true;
}

bool kept_by_cutting_planes(const tt_transform_rendition *t, const tt_dc_point &point)
{
    if (!(t->flags & TRANSFORM_CUTTING_PLANES) || !t->cutting_planes || !t->cutting_planes->sets)
        return true;
    tt_plane_set_arrays gathered;
    gather_plane_sets(t->cutting_planes->sets, (t->flags & TRANSFORM_DEVICE_MODE) != 0, &gathered);
    return point_inside_cutting_planes(static_cast<int32_t>(gathered.sets.size()), gathered.sets.data(), point.x,
                                       point.y, point.z) != 0;
}

/* A point carried by a row-vector matrix: (x, y, z, w). */
void transform_homogeneous(const float *m, const float *p, float *out)
{
    for (int k = 0; k < 4; ++k)
        out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

/* The marker's world position: through the modelling matrix unless it is
 * the identity. */
void world_position(const tt_transform_rendition *t, const float *p, float *world)
{
    std::memcpy(world, p, 3 * sizeof(float));
    if (t->modelling && t->modelling->flags != 0) {
        float h[4];
        transform_homogeneous(t->modelling->elements, p, h);
        const float w = h[3] != 0.0f ? h[3] : 1.0f;
        for (int k = 0; k < 3; ++k)
            world[k] = h[k] / w;
    }
}

/* Fills the marker part's half sizes; answers the rendition that holds
 * them (a clone, which the caller releases, when the part was shared). */
tt_net_rendition *resolve_marker_size(tt_net_rendition *r, const float *position, bool *cloned)
{
    *cloned = false;
    tt_marker_rendition *marker = r->marker;
    if (!marker || marker->half_height >= 0.0f)
        return r;
    tt_net_rendition *own = r;
    if (r->reference_count > 1 || marker->reference_count > 1) {
        own = clone_net_rendition(r);
        *cloned = true;
        tt_marker_rendition *copy = clone_marker_rendition(own, own->marker);
        release_marker_rendition(own->marker);
        own->marker = copy;
        marker = copy;
    } else {
        marker->serial = next_rendition_serial(r->display);
    }
    // A bare size is a multiple of the reference size, here one pixel.
    const int32_t kind = marker->size_units == SIZE_UNIT_NONE ? SIZE_KIND_REFERENCE : marker->size_units;
    const float s = size_to_device_units(own, kind, marker->size, 1.0f, 0, nullptr);
    float aspect = own->display->geometry.pixel_aspect_ratio;
    if (aspect <= 0.0f)
        aspect = 1.0f;  // a display that has not measured its pixels
    marker->half_height = 0.5f * s;
    marker->half_width = 0.5f * s * aspect;
    const tt_transform_rendition *t = own->transform;
    const tt_camera *camera = t->camera;
    if (marker->symbol == SYMBOL_DISTANCE_SCALED && camera && camera->projection == PROJECTION_PERSPECTIVE &&
        camera->matrices_valid && camera->distance > 0.0f) {
        float world[3], view[4];
        world_position(t, position, world);
        transform_homogeneous(camera->view.elements, world, view);
        if (view[3] != 0.0f) {
            const float f = 1.0f / ((view[2] / view[3]) / camera->distance + 1.0f);
            marker->half_height *= f;
            marker->half_width *= f;
        }
    }
    return own;
}

uint32_t computed_marker_color(tt_net_rendition *r, const float *position)
{
    float world[3];
    world_position(r->transform, position, world);
    const tt_material *material = r->marker->material ? &r->marker->material->material : nullptr;
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    r->display->actions->compute_lit_color(r, nullptr, material, nullptr, world, c);
    uint32_t bytes[4];
    for (int k = 0; k < 4; ++k) {
        const float v = c[k] < 0.0f ? 0.0f : (c[k] > 1.0f ? 1.0f : c[k]);
        bytes[k] = static_cast<uint32_t>(v * 255.99f);
    }
    const tt_display *display = r->display;
    if (display->options.gamma_correction && display->device.gamma_allowed)
        for (int k = 0; k < 3; ++k)  // alpha is not a light level
            bytes[k] = display->device.intensity_table[bytes[k]];
    return bytes[2] | bytes[1] << 8 | bytes[0] << 16 | bytes[3] << 24;
}

} // namespace

void default_draw_3d_marker(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!rendition || !item || !rendition->transform || !rendition->transform->complete || !rendition->display)
        return;
    const float *position = reinterpret_cast<const tt_marker *>(item)->position;
    tt_dc_point point;
    if (!device_point(rendition->transform, position, &point))
        return;
    if (!kept_by_cutting_planes(rendition->transform, point))
        return;
    bool cloned = false;
    tt_net_rendition *r = resolve_marker_size(rendition, position, &cloned);
    const bool computed =
        r->options && (r->options->option_flags[OPTIONS_SWITCH_WORD] & COMPUTED_COLOR_SWITCHES) && r->marker;
    if (!computed) {
        if (auto routine = bound_routine<tt_dc_polymarker_routine>(r, CALLBACK_DRAW_DC_POLYMARKER))
            routine(r, 1, &point, nullptr, nullptr);
        else if (bound_single_primitive(r, CALLBACK_DRAW_DC_MARKER))
            fan_out_3d_markers(r, 1, &point);
        else
            r->display->actions->draw_dc_polymarker(r, 1, &point, nullptr, nullptr);
    } else {
        const uint32_t color = computed_marker_color(r, position);
        if (auto routine = bound_routine<tt_dc_colorized_polymarker_routine>(r, CALLBACK_DRAW_DC_COLORIZED_POLYMARKER))
            routine(r, 1, &point, &color, -1, nullptr, nullptr);
        else if (auto single = reinterpret_cast<tt_dc_colorized_marker_routine>(
                     bound_single_primitive(r, CALLBACK_DRAW_DC_COLORIZED_MARKER)))
            single(r, &point, &color);
        else
            r->display->actions->draw_dc_colorized_polymarker(r, 1, &point, &color, -1, nullptr, nullptr);
    }
    if (cloned)
        free_net_rendition(r);
}

namespace {

/* The standard action of the 3D marker slot. */
struct marker_3d_registration {
    marker_3d_registration() { set_standard_action(&tt_driver_actions::draw_3d_marker, &default_draw_3d_marker); }
} const marker_3d_registration_instance;

} // namespace
