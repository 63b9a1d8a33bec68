/*
 * polyline_3d.cpp - the standard 3D polyline (see polyline_3d.h).
 *
 * The points are transformed once with their clip codes; a walk then
 * splits the polyline at the near plane. A point behind the plane keeps
 * its undivided (homogeneous) x and y from the point transform, so the
 * crossing with the plane is interpolated in homogeneous space between
 * the behind point and the divided point in front, and lands at the near
 * depth. Each visible run goes out as soon as it ends.
 */
#include "draw/polyline_3d.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/size_units.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/cull_tests.h"
#include "update/device_projection.h"
#include "update/device_units.h"
#include "update/fan_out.h"
#include "update/point_transforms.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points of whole device-coordinate polylines. */
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;
constexpr int32_t CALLBACK_DRAW_DC_GOURAUD_POLYLINE = 62;

using tt_dc_polyline_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *);
using tt_dc_gouraud_polyline_routine = void (*)(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *);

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
    explicit pool_buffer(size_t count) : count_(count), data_(pool_array<T>(count)) {}
    ~pool_buffer()
    {
        if (data_)
            pool_free(count_ * sizeof(T), data_);
    }
    pool_buffer(const pool_buffer &) = delete;
    pool_buffer &operator=(const pool_buffer &) = delete;
    T *get() const { return data_; }
    T &operator[](size_t i) const { return data_[i]; }

private:
    size_t count_;
    T *data_;
};

bool fog_on(const tt_net_rendition *r)
{
    return r->options && (r->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_ATMOSPHERIC);
}

void send_run(tt_net_rendition *r, int32_t count, const tt_dc_point *points)
{
    if (count < 2)
        return;
    if (fog_on(r)) {
        draw_fogged_dc_polyline(r, count, points);
        return;
    }
    if (auto routine = bound_routine<tt_dc_polyline_routine>(r, CALLBACK_DRAW_DC_POLYLINE))
        routine(r, count, points);
    else if (bound_single_primitive(r, CALLBACK_DRAW_DC_LINE))
        fan_out_3d_polyline(r, count, points);
    else
        r->display->actions->draw_dc_polyline(r, count, points);
}

/* The line part's weight in whole pixels, computed once and kept in the
 * part; answers the rendition to draw with (a clone when the part was
 * shared, which the caller releases). */
tt_net_rendition *resolve_line_weight(tt_net_rendition *r, bool *cloned)
{
    *cloned = false;
    if (!r->line || r->line->pixel_weight >= 0)
        return r;
    // A bare weight is a multiple of one pixel.
    const int32_t kind = r->line->weight_units == SIZE_UNIT_NONE ? SIZE_KIND_REFERENCE : r->line->weight_units;
    const float pixels = size_to_device_units(r, kind, r->line->weight, 1.0f, 0, nullptr);
    tt_net_rendition *own = r;
    if (r->reference_count > 1 || r->line->reference_count > 1) {
        own = clone_net_rendition(r);
        *cloned = true;
        if (own->line->reference_count > 1) {
            tt_line_rendition *copy = clone_line_rendition(own, own->line);
            release_line_rendition(own->line);
            own->line = copy;
        }
    }
    own->line->pixel_weight = static_cast<int32_t>(pixels + 0.5f);
    return own;
}

} // namespace

void default_draw_3d_polyline(tt_net_rendition *rendition, tt_object_header *line)
{
    if (!rendition || !line || !rendition->transform || !rendition->display)
        return;
    const auto *polyline = reinterpret_cast<const tt_polyline *>(line);
    const int32_t count = polyline->point_count;
    if (count < 2 || !polyline->points)
        return;
    bool cloned = false;
    tt_net_rendition *r = resolve_line_weight(rendition, &cloned);

    const tt_transform_rendition *t = r->transform;
    pool_buffer<tt_dc_point> out(static_cast<size_t>(count) + 1);
    pool_buffer<float> device(3 * static_cast<size_t>(count));
    pool_buffer<float> w(static_cast<size_t>(count));
    pool_buffer<uint8_t> codes(static_cast<size_t>(count));
    if (shell_cull_test(nullptr, r, count, polyline->points, device.get(), w.get(), codes.get()) != 0) {
        const float near = t->near_limit;
        const float near_z = t->depth_range[0] * t->depth_scale;
        // Without clip codes the perspective transform still leaves points
        // below the near limit undivided: those are behind as well.
        const bool perspective = t->projection_mode == PROJECTION_MODE_PERSPECTIVE ||
                                 t->projection_mode == PROJECTION_MODE_PERSPECTIVE_DEPTH;
        int32_t run = 0;
        int32_t pending = -1;  // the last point behind the plane
        for (int32_t i = 0; i < count; ++i) {
            const float *p = &device[3 * static_cast<size_t>(i)];
            const bool behind = (codes[i] & OUTCODE_BEHIND) || (perspective && w[i] < near);
            if (!behind) {
                if (pending >= 0) {
                    // The run enters from behind: it starts on the plane.
                    const float *b = &device[3 * static_cast<size_t>(pending)];
                    const float wf = w[i], wb = w[pending];
                    const float s = (near - wf) / (wb - wf);
                    out[0] = {((b[0] - p[0] * wf) * s + p[0] * wf) / near, ((b[1] - p[1] * wf) * s + p[1] * wf) / near,
                              near_z};
                    run = 1;
                    pending = -1;
                }
                out[run++] = {p[0], p[1], p[2]};
            } else {
                if (run > 0) {
                    // The run leaves through the plane: it ends on it.
                    const tt_dc_point f = out[run - 1];
                    const int32_t fi = i - 1;
                    const float wf = w[fi], wb = w[i];
                    const float s = (near - wf) / (wb - wf);
                    out[run++] = {((p[0] - f.x * wf) * s + f.x * wf) / near, ((p[1] - f.y * wf) * s + f.y * wf) / near,
                                  near_z};
                    send_run(r, run, out.get());
                    run = 0;
                }
                pending = i;
            }
        }
        if (run > 0)
            send_run(r, run, out.get());
    }
    if (cloned)
        free_net_rendition(r);
}

void draw_fogged_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!rendition || count < 2 || !points || !rendition->transform || !rendition->transform->camera)
        return;
    // The device projection lives in the transform part; building it may
    // give this call a private rendition.
    tt_net_rendition *r = clone_net_rendition(rendition);
    if (!device_projection_matrix(r) && !build_device_projection_matrix(&r)) {
        free_net_rendition(r);
        return;
    }
    tt_matrix *projection = device_projection_matrix(r);
    if (!(projection->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(projection);
    const float *m = projection->inverse;
    const tt_material *material = r->line && r->line->material ? &r->line->material->material : nullptr;
    pool_buffer<uint32_t> colors(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const float x = points[i].x, y = points[i].y, z = points[i].z;
        float world[3];
        float h = x * m[3] + y * m[7] + z * m[11] + m[15];
        if (h == 0.0f)
            h = 1.0f;
        for (int k = 0; k < 3; ++k)
            world[k] = (x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k]) / h;
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        r->display->actions->compute_lit_color(r, nullptr, material, nullptr, world, c);
        uint32_t bytes[4];
        for (int k = 0; k < 4; ++k) {
            float v = c[k] < 0.0f ? 0.0f : (c[k] > 1.0f ? 1.0f : c[k]);
            bytes[k] = static_cast<uint32_t>(v * 255.99f);
        }
        colors[i] = bytes[2] | bytes[1] << 8 | bytes[0] << 16 | bytes[3] << 24;
    }
    if (auto routine = bound_routine<tt_dc_gouraud_polyline_routine>(r, CALLBACK_DRAW_DC_GOURAUD_POLYLINE))
        routine(r, count, points, colors.get());
    else if (bound_single_primitive(r, CALLBACK_DRAW_DC_GOURAUD_LINE))
        fan_out_dc_polyline(r, count, points, colors.get());
    else
        r->display->actions->draw_dc_gouraud_polyline(r, count, points, colors.get());
    free_net_rendition(r);
}

namespace {

/* The standard action of the 3D polyline slot. */
struct polyline_3d_registration {
    polyline_3d_registration() { set_standard_action(&tt_driver_actions::draw_3d_polyline, &default_draw_3d_polyline); }
} const polyline_3d_registration_instance;

} // namespace
