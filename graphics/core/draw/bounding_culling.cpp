/*
 * bounding_culling.cpp - view and size culling of bounding volumes, the
 * projected size that picks a level of detail, and the private
 * level-of-detail part (see bounding_culling.h).
 *
 * Relies on the point-transform routines (update/point_transforms.h), the
 * rendition's transform, options and extent parts, and the display's
 * window geometry. The hook registration fills core_hooks.view_cull_test,
 * which the occlusion index reads.
 */
#include "draw/bounding_culling.h"

#include <algorithm>
#include <cmath>

#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "update/point_transforms.h"
#include "draw/segment_walk.h"
#include "runtime/hooks.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* The screen box of `count` transformed points (three floats each). */
struct screen_box {
    float x0, x1, y0, y1;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

// Starts from the first point, so count must be at least 1; z is not read.
screen_box box_of(int32_t count, const float *points)
{
    screen_box box{points[0], points[0], points[1], points[1]};
    for (int32_t k = 1; k < count; ++k) {
        box.x0 = std::min(box.x0, points[3 * k]);
        box.x1 = std::max(box.x1, points[3 * k]);
        box.y0 = std::min(box.y0, points[3 * k + 1]);
        box.y1 = std::max(box.y1, points[3 * k + 1]);
    }
    return box;
}

bool small_enough(const screen_box &box, int32_t size_limit)
{
    // Both sides must fit, and a side equal to the limit still counts as small. With a limit of 0
    // only a box shrunk to a single point passes.
    const float limit = static_cast<float>(size_limit);
    return box.width() <= limit && box.height() <= limit;
}

/* A box wholly inside the clip rectangle gives CULL_INSIDE, else
 * CULL_CROSSING; CULL_SMALL added under the size limit. */
int32_t inside_or_crossing(const screen_box &box, const int32_t *clip, int32_t size_limit)
{
    // The rectangle is ordered x min, x max, y min, y max. The comparisons are strict, so a box
    // that just touches an edge is still inside.
    const bool leaves = box.x0 < static_cast<float>(clip[0]) || box.x1 > static_cast<float>(clip[1]) ||
                        box.y0 < static_cast<float>(clip[2]) || box.y1 > static_cast<float>(clip[3]);
    // CULL_SMALL is added to the verdict rather than replacing it, so a result has to be tested
    // with that addition in mind.
    return (leaves ? CULL_CROSSING : CULL_INSIDE) + (small_enough(box, size_limit) ? CULL_SMALL : 0);
}

/* The corners of a cuboid (min, max) in `corners` (eight points). */
void cuboid_corners(const float *min, const float *max, float *corners)
{
    // Bits 0, 1 and 2 of k choose max over min for x, y and z: corner 5 (binary 101) is max x, min
    // y, max z.
    for (int k = 0; k < 8; ++k) {
        corners[3 * k + 0] = (k & 1) ? max[0] : min[0];
        corners[3 * k + 1] = (k & 2) ? max[1] : min[1];
        corners[3 * k + 2] = (k & 4) ? max[2] : min[2];
    }
}

/* Sends `count` points through the transform's routine and classifies
 * the result. */
int32_t cull_points(const tt_transform_rendition *t, int32_t count, const float *points, const int32_t *clip,
                    const float *culling, int32_t size_limit)
{
    // Sized for the eight corners of a cuboid; count must not be larger.
    float out[24], w[8];
    uint8_t outcodes[8];
    // The routine for the projection mode answers how many points are inside the culling rectangle
    // and fills one outcode a point. The matrix must exist, which cull_bounding_volume checks
    // before calling.
    const int32_t inside = point_transform_for(t->projection_mode)(t, count, points, t->complete->elements, culling,
                                                                   out, w, outcodes);
    // All points within the culling rectangle can still leave the clip rectangle, because
    // culling_rectangle may make the former wider; hence the second comparison.
    if (inside == count)
        return inside_or_crossing(box_of(count, out), clip, size_limit);
    // `all` keeps the bits that every point shares, `any` those that at least one has. A shared
    // bit puts the whole volume beyond one side. Corners beyond the left and others beyond the
    // right share none, so the volume may span the view and is kept.
    uint8_t all = 0xff, any = 0;
    for (int32_t k = 0; k < count; ++k) {
        all &= outcodes[k];
        any |= outcodes[k];
    }
    if (inside == 0 && all != 0)
        return CULL_OUTSIDE;
    // Follows the shared-bit test, so this concerns volumes only partly behind the eye. It also
    // returns before the size test, which would need usable screen positions for all points.
    if (any & OUTCODE_BEHIND)
        return CULL_CROSSING;  // part of it lies behind the eye: never culled
    return CULL_CROSSING + (small_enough(box_of(count, out), size_limit) ? CULL_SMALL : 0);
}

} // namespace

// Decides from the flags first, then by form. Whenever no verdict can be reached (an anchor point,
// no matrix, an unknown form) the answer is CULL_CROSSING, so the volume is not dropped. `clip`
// separates inside from crossing, while `culling` decides what is outside. The volume must not be
// null.
int32_t cull_bounding_volume(tt_net_rendition *rendition, const int32_t *clip, const float *culling,
                             const tt_bounding *volume, int32_t size_limit)
{
    if (volume->flags & BOUNDING_EMPTY)
        return CULL_OUTSIDE;
    if (volume->flags & BOUNDING_ANCHOR_POINT)
        return CULL_CROSSING;
    const tt_transform_rendition *t = rendition ? rendition->transform : nullptr;
    if (!t || !t->complete)
        return CULL_CROSSING;
    float corners[24];
    switch (volume->form) {
    case BOUNDING_CUBOID:
        cuboid_corners(volume->cuboid.min, volume->cuboid.max, corners);
        return cull_points(t, 8, corners, clip, culling, size_limit);
    // The sphere is tested through the cube around it. Radius 2 gives corners about 3.46 from the
    // centre, so a sphere just outside the view may still be reported as crossing.
    case BOUNDING_SPHERE: {
        const float *c = volume->sphere.centre;
        const float r = volume->sphere.radius;
        const float min[3] = {c[0] - r, c[1] - r, c[2] - r}, max[3] = {c[0] + r, c[1] + r, c[2] + r};
        cuboid_corners(min, max, corners);
        return cull_points(t, 8, corners, clip, culling, size_limit);
    }
    case BOUNDING_RECTANGLE: {
        const float x0 = volume->rectangle.x_min, x1 = volume->rectangle.x_max;
        const float y0 = volume->rectangle.y_min, y1 = volume->rectangle.y_max;
        // Outside a flat view the rectangle is taken as four points at z = 0 and tested like the
        // corners of a cuboid.
        if (!(rendition->flags && (rendition->flags->words[0] & PASS_FLAT_VIEW))) {
            const float points[12] = {x0, y0, 0.0f, x1, y0, 0.0f, x1, y1, 0.0f, x0, y1, 0.0f};
            return cull_points(t, 4, points, clip, culling, size_limit);
        }
        // A flat view maps the plane straight through the matrix.
        const float *m = t->complete->elements;
        screen_box box{};
        // With a rotation, a square around the mapped centre stands in for the turned rectangle:
        // half its side is half the diagonal times the longer of the two mapped axes. A 6 x 8
        // rectangle at scale 2 has diagonal 10, so half = 10 and the square is 20 x 20 at any
        // angle.
        if (t->complete->flags & MATRIX_ROTATION) {
            const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
            const float tx = cx * m[0] + cy * m[4] + m[12], ty = cx * m[1] + cy * m[5] + m[13];
            const float dx = x1 - x0, dy = y1 - y0;
            const float stretch = std::max(std::sqrt(m[0] * m[0] + m[1] * m[1]), std::sqrt(m[4] * m[4] + m[5] * m[5]));
            const float half = 0.5f * std::sqrt(dx * dx + dy * dy) * stretch;
            box = {tx - half, tx + half, ty - half, ty + half};
        } else {
            const float ax = x0 * m[0] + m[12], bx = x1 * m[0] + m[12];
            const float ay = y0 * m[5] + m[13], by = y1 * m[5] + m[13];
            // A negative scale swaps the ends: y from 0 to 10 with m[5] = -1 and m[13] = 100 maps
            // to 100 and 90, so they are put in order again.
            box = {std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
        }
        // This path has no outcodes, so the box is compared with the culling rectangle directly;
        // touching an edge is not outside.
        if (box.x1 < culling[0] || box.x0 > culling[1] || box.y1 < culling[2] || box.y0 > culling[3])
            return CULL_OUTSIDE;
        return inside_or_crossing(box, clip, size_limit);
    }
    default:
        return CULL_CROSSING;
    }
}

float lod_projected_size(const tt_bounding *volume, tt_net_rendition *rendition)
{
    if (!rendition || !rendition->transform || !rendition->transform->complete || !rendition->display)
        return 0.0f;
    if (volume->flags & BOUNDING_EMPTY)
        return 0.0f;
    // Works on a copy, so converting a sphere leaves the caller's volume as it was.
    tt_bounding cuboid = *volume;
    if (volume->form == BOUNDING_SPHERE)
        convert_bounding_volume(BOUNDING_CUBOID, &cuboid, volume);
    else if (volume->form != BOUNDING_CUBOID)
        return 0.0f;
    const tt_display *display = rendition->display;
    // The sides are turned into floats before they are multiplied, which keeps a large window from
    // overflowing an integer product.
    const float area = static_cast<float>(display->geometry.pixel_size[0]) *
                       static_cast<float>(display->geometry.pixel_size[1]);
    // Guards the division at the end against a window without area.
    if (!(area > 0.0f))
        return 0.0f;
    float corners[24];
    cuboid_corners(cuboid.cuboid.min, cuboid.cuboid.max, corners);
    const float *m = rendition->transform->complete->elements;
    for (int k = 0; k < 8; ++k) {
        const float *p = corners + 3 * k;
        const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        // Only x and y are replaced, after both have been computed from the old values that p
        // still points at; z stays as it was because box_of ignores it.
        corners[3 * k] = x;
        corners[3 * k + 1] = y;
    }
    const screen_box box = box_of(8, corners);
    // The share of the window's area that the box covers: 100 x 50 pixels in a 1000 x 500 window
    // is 5000 / 500000 = 0.01. Parts beyond the window count too, so the result can exceed 1.
    return box.width() * box.height() / area;
}

// Callers must go on with the returned rendition, as that is the one whose geometry part was
// changed. The part always comes back with LOD_ON cleared, whatever it was before.
tt_net_rendition *writable_lod_part(tt_net_rendition *rendition)
{
    tt_net_rendition *r = modify_geometry_rendition(rendition);
    r->geometry->lod_flags &= ~LOD_ON;
    return r;
}

void culling_rectangle(const tt_net_rendition *rendition, float *rectangle)
{
    const int32_t *clip = rendition->transform->pixel_rectangle;
    float d = 0.0f;
    // One margin, taken from the first extent values, serves all four sides: 10 visible against 4
    // gives d = 6, and a clip range of 0 to 99 becomes -6 to 105. Without an extent part the
    // culling and clip rectangles are equal.
    if (const tt_extent_rendition *extent = rendition->extent)
        d = static_cast<float>(extent->visible_pixel_extents[0]) - extent->extents[0];
    rectangle[0] = static_cast<float>(clip[0]) - d;
    rectangle[1] = static_cast<float>(clip[1]) + d;
    rectangle[2] = static_cast<float>(clip[2]) - d;
    rectangle[3] = static_cast<float>(clip[3]) + d;
}

int32_t view_cull_cuboid(tt_net_rendition *rendition, const tt_bounding *cuboid)
{
    // Without a transform part there is no rectangle to test against, so the volume counts as
    // inside and is kept.
    if (!rendition || !rendition->transform)
        return CULL_INSIDE;
    float culling[4];
    culling_rectangle(rendition, culling);
    // Without an options part the limit is 0, which leaves CULL_SMALL to boxes that shrink to a
    // point.
    const int32_t limit = rendition->options ? rendition->options->heuristics[CULLING_SIZE_LIMIT_WORD] : 0;
    return cull_bounding_volume(rendition, rendition->transform->pixel_rectangle, culling, cuboid, limit);
}
