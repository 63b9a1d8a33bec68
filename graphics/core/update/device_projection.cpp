/*
 * device_projection.cpp - the window-to-device scale of a draw context and
 * the camera-to-device matrix built from the camera's projection.
 *
 * Relies on the camera's matrix cache (attributes/cameras), the matrix
 * records of the matrix module and the rendition's copy on write. The
 * arithmetic widens to double and stores single, as the other matrix code
 * does.
 */
#include "update/device_projection.h"

#include "attributes/cameras.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "math/matrix_records.h"
#include "runtime/memory_pool.h"
#include "update/net_rendition.h"

namespace {

/* Depth units of a display that gives no depth scale. */
constexpr double default_depth_units = 65535.0;

/* The record in `slot` of a writable transform part, made private to it
 * (count 1, the display's next serial) when it is shared or missing. A
 * new record starts as the identity; the caller fills it. The shared
 * record loses its count only after the new one exists, so a caller may
 * still read it through its own pointer until then. */
tt_matrix *private_matrix(tt_net_rendition *context, tt_matrix *&slot)
{
    if (slot && slot->reference_count == 1)
        return slot;
    auto *record = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    identity_matrix_record(record);
    record->reference_count = 1;
    record->serial = next_rendition_serial(context->display);
    release_matrix_record(slot);
    slot = record;
    return record;
}

/* `destination` := a copy of `source`, keeping the destination's count
 * and serial. */
void copy_matrix_keeping_identity(tt_matrix *destination, const tt_matrix *source)
{
    if (destination == source)
        return;
    int32_t const count = destination->reference_count;
    int32_t const serial = destination->serial;
    copy_matrix_record(destination, source);
    destination->reference_count = count;
    destination->serial = serial;
}

/* The camera's view followed by its projection for the context's eye;
 * false when the context has no camera or its matrices cannot be
 * computed (its position is its target). */
bool camera_view_projection(const tt_net_rendition *context, tt_matrix *combined)
{
    tt_camera *camera = context->transform->camera;
    return camera && copy_camera_matrices(stereo_eye_offset(context->transform), camera, nullptr, nullptr,
                                          combined) != 0;
}

} // namespace

void window_pixel_scale(const tt_net_rendition *context, float *scale, float *centre)
{
    const tt_transform_rendition *t = context->transform;
    const tt_extent_rendition *e = context->extent;
    double const sl = t->screen_range[0], sr = t->screen_range[1], sb = t->screen_range[2], st = t->screen_range[3];
    double const pl = e->pixel_extents[0], pr = e->pixel_extents[1], pb = e->pixel_extents[2],
                 pt = e->pixel_extents[3];
    double const q = e->pixel_aspect;
    const tt_camera *camera = t->camera;
    double const k = camera ? camera->aspect : 1.0;
    int32_t const projection = camera ? camera->projection : PROJECTION_ORTHOGRAPHIC;

    double sx = (sr - sl) * (pr - pl) * 0.25;
    double sy = (st - sb) * (pt - pb) * 0.25;
    if (projection != PROJECTION_STRETCHED && sr != sl) {
        // The axis with room to spare shrinks so that a unit is as long on both.
        double const g = (st - sb) * q / (sr - sl);
        if (k >= g) {
            if (k != 0.0)
                sx = g * (sx / k);
        } else if (g != 0.0) {
            sy = k * (sy / g);
        }
    }
    if (t->flags & TRANSFORM_RIGHT_HANDED)
        sx = -sx;
    double const cx = ((sl + sr) * 0.5 + 1.0) * (pr - pl) * 0.5 + pl;
    double const cy = ((sb + st) * 0.5 + 1.0) * (pt - pb) * 0.5 + pb;

    // A depth scale of 0 means the default units only under the default
    // depth mode; a driver that set another mode maps depth to nothing.
    double r = t->depth_scale;
    if (t->depth_scale == 0.0f && t->depth_adjustment == 0)
        r = default_depth_units;
    double const h = t->near_limit;
    double sz, lift;
    if (projection != PROJECTION_PERSPECTIVE) {
        sz = h * 0.5;
        lift = 0.5;
    } else {
        sz = h;
        lift = 1.0 - h;
    }
    double const u = r * (static_cast<double>(t->depth_range[1]) - t->depth_range[0]);
    scale[0] = static_cast<float>(sx);
    scale[1] = static_cast<float>(sy);
    scale[2] = static_cast<float>(u * sz);
    centre[0] = static_cast<float>(cx);
    centre[1] = static_cast<float>(cy);
    centre[2] = static_cast<float>(r * t->depth_range[0] + u * lift);
}

int32_t build_device_projection_matrix(tt_net_rendition **context)
{
    tt_net_rendition *r = *context;
    // The users carry world-space points and planes into device space, so
    // the view comes before the projection.
    tt_matrix combined;
    if (!camera_view_projection(r, &combined))
        return 0;
    float scale[3], centre[3];
    window_pixel_scale(r, scale, centre);
    r = modify_transform_rendition(r);
    *context = r;
    tt_matrix *device = private_matrix(r, r->transform->matrices[0]);
    scale_translate_matrix(&combined, device, scale[0], scale[1], scale[2], centre[0], centre[1], centre[2]);
    r->transform->flags |= TRANSFORM_DEVICE_MATRIX_BUILT;
    return -1;
}

int32_t build_modelling_projection_matrix(tt_net_rendition **context)
{
    tt_net_rendition *r = *context;
    tt_matrix combined;
    if (!camera_view_projection(r, &combined))
        return 0;
    r = modify_transform_rendition(r);
    *context = r;
    tt_transform_rendition *t = r->transform;
    tt_matrix *projection = private_matrix(r, t->matrices[1]);
    // Modelling space first, then the camera's view and projection.
    compose_matrix_records(&combined, projection, t->modelling);
    t->flags |= TRANSFORM_PROJECTION_MATRIX_BUILT;
    return -1;
}

tt_matrix *modelling_projection_matrix(const tt_net_rendition *context)
{
    const tt_transform_rendition *t = context->transform;
    return (t->flags & TRANSFORM_PROJECTION_MATRIX_BUILT) ? t->matrices[1] : nullptr;
}

void load_rendition_matrix(tt_net_rendition *context, const tt_matrix *matrix)
{
    tt_transform_rendition *t = context->transform;
    tt_matrix *record = t->complete;
    if (!record || record->reference_count != 1) {
        // The source may be the shared record itself: fill the copy first.
        auto *copy = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
        copy_matrix_record(copy, matrix);
        copy->reference_count = 1;
        copy->serial = next_rendition_serial(context->display);
        release_matrix_record(t->complete);
        t->complete = copy;
        matrix = copy;
        record = copy;
    }
    if (!(t->flags & TRANSFORM_DEVICE_MODE)) {
        copy_matrix_keeping_identity(record, matrix);
        return;
    }
    float scale[3], centre[3];
    window_pixel_scale(context, scale, centre);
    scale_translate_matrix(matrix, record, scale[0], scale[1], scale[2], centre[0], centre[1], centre[2]);
    record->inverse_state &= ~MATRIX_INVERSE_VALID;
    t->flags &= ~TRANSFORM_DEVICE_MATRIX_BUILT;
}

void extract_rendition_matrix(const tt_net_rendition *context, tt_matrix *out)
{
    const tt_transform_rendition *t = context->transform;
    if (!(t->flags & TRANSFORM_DEVICE_MODE)) {
        copy_matrix_keeping_identity(out, t->complete);
        return;
    }
    float scale[3], centre[3];
    window_pixel_scale(context, scale, centre);
    if (scale[0] == 0.0f || scale[1] == 0.0f || scale[2] == 0.0f) {
        identity_matrix_record(out);
        out->cached = nullptr;
        return;
    }
    double const ix = 1.0 / scale[0], iy = 1.0 / scale[1], iz = 1.0 / scale[2];
    scale_translate_matrix(t->complete, out, static_cast<float>(ix), static_cast<float>(iy),
                           static_cast<float>(iz), static_cast<float>(-centre[0] * ix),
                           static_cast<float>(-centre[1] * iy), static_cast<float>(-centre[2] * iz));
}

tt_matrix *device_projection_matrix(const tt_net_rendition *context)
{
    const tt_transform_rendition *t = context->transform;
    return (t->flags & TRANSFORM_DEVICE_MATRIX_BUILT) ? t->matrices[0] : nullptr;
}
