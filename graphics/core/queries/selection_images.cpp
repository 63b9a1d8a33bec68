/*
 * selection_images.cpp - the image hit test and the row pass of the
 * "select image" table (see selection_item_tests.h).
 *
 * An image is a rectangle of its pixels centred on its device position.
 * The pixel reported is the one under the cursor (row 0 at the top), or
 * the nearest edge pixel for a click beside the image. With cutting
 * planes the visible rows are drawn through the "select image" table,
 * whose image action measures each drawn span, so a pixel cut away is
 * never reported.
 *
 * Visual selection: the rectangle, a device polygon at the image's depth,
 * must be visible. It is drawn for the check whether the check counts
 * occlusion-query samples or pixels of the window's capture.
 */
#include "queries/selection_item_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/clipped_images.h"
#include "update/cutting_planes.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_point_lists.h"
#include "queries/selection_tests.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

const char *const SELECT_IMAGE_PASS = "select image";

namespace {

/* The row pass's record, published through the context's shell-test-state
 * pointer while the rows are drawn. */
struct image_pass {
    float best_proximity;
    int32_t column;
    int32_t row;
};

tt_selection_context *context_of(const tt_net_rendition *r)
{
    return r && r->display ? r->display->selection_context : nullptr;
}

struct rectangle_draw {
    tt_dc_point corners[4];
};

void draw_rectangle_for_check(tt_net_rendition *r, const tt_driver_actions *table, void *data)
{
    const auto *rect = static_cast<const rectangle_draw *>(data);
    if (table->draw_dc_polygon)
        table->draw_dc_polygon(r, 4, rect->corners);
}

/* The pixel of a coordinate: its whole part. */
int32_t pixel(float v)
{
    return static_cast<int32_t>(v);
}

/* The signed distance of v from [low, high], 0 within. */
int32_t outside_by(int32_t v, int32_t low, int32_t high)
{
    if (v < low)
        return v - low;
    if (v > high)
        return v - high;
    return 0;
}

} // namespace

void select_image_row(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end, int32_t,
                      int32_t, int32_t, const void *const *, const void *, const void *, const void *)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !c->shell_state || !start || !end)
        return;
    auto *pass = static_cast<image_pass *>(c->shell_state);
    const int32_t sx = pixel(c->pixel_x), sy = pixel(c->pixel_y);
    const int32_t x0 = std::min(pixel(start->x), pixel(end->x)), x1 = std::max(pixel(start->x), pixel(end->x));
    const int32_t y0 = std::min(pixel(start->y), pixel(end->y)), y1 = std::max(pixel(start->y), pixel(end->y));
    const int32_t dx = outside_by(sx, x0, x1), dy = outside_by(sy, y0, y1);
    const float px = static_cast<float>(dx) / c->pixel_scale_x, py = static_cast<float>(dy) / c->pixel_scale_y;
    const float proximity = py * py + px * px;
    if (proximity > c->proximity_limit || !(proximity < pass->best_proximity || pass->column < 0))
        return;
    pass->best_proximity = proximity;
    pass->column = sx - dx;
    pass->row = sy - dy;
}

void select_image(tt_object_header *item, tt_net_rendition *rendition)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || item->type != TYPE_IMAGE || !rendition->transform)
        return;
    auto *image = reinterpret_cast<tt_image *>(item);
    if (c->flags & SELECTION_VOLUME) {
        select_point_position(rendition, item, SELECTION_HIT_IMAGES, image->position);
        return;
    }
    const int32_t width = image->width, height = image->height;
    if (width <= 0 || height <= 0)
        return;

    // The device position.
    const tt_transform_rendition *t = rendition->transform;
    const float *p = image->position;
    float x = p[0], y = p[1], z = p[2];
    if (t->projection_mode != PROJECTION_MODE_IDENTITY && t->complete) {
        const float *m = t->complete->elements;
        x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
        if (t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH) {
            const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            if (!(w > t->near_limit))
                return;
            x /= w, y /= w, z /= w;
        }
    }

    // The rectangle, against the search box.
    const float corner_x = x - static_cast<float>(width) * 0.5f + 0.501f;
    const float corner_y = y - static_cast<float>(height) * 0.5f + 0.501f;
    if (corner_x > c->box[1] || corner_x + static_cast<float>(width) < c->box[0] || corner_y > c->box[3] ||
        corner_y + static_cast<float>(height) < c->box[2])
        return;
    const int32_t left = pixel(corner_x), right = left + width - 1;
    const int32_t bottom = pixel(corner_y), top = bottom + height - 1;
    const int32_t box_left = pixel(std::ceil(c->box[0])), box_right = pixel(std::floor(c->box[1]));
    const int32_t box_bottom = pixel(std::ceil(c->box[2])), box_top = pixel(std::floor(c->box[3]));
    const int32_t cl = std::max(left, box_left), cr = std::min(right, box_right);
    const int32_t cb = std::max(bottom, box_bottom), ct = std::min(top, box_top);
    if (cl > cr || cb > ct)
        return;

    const int32_t sx = pixel(c->pixel_x), sy = pixel(c->pixel_y);
    const int32_t dx = outside_by(sx, cl, cr), dy = outside_by(sy, cb, ct);
    float proximity = 0.0f;
    if (dx != 0 || dy != 0) {
        const float px = static_cast<float>(dx) / c->pixel_scale_x, py = static_cast<float>(dy) / c->pixel_scale_y;
        proximity = px * px + py * py;
        if (proximity > c->proximity_limit)
            return;
    }
    if (z < c->depth_low || z > c->depth_high)
        return;

    rectangle_draw rect{{{static_cast<float>(left), static_cast<float>(bottom), z},
                         {static_cast<float>(right), static_cast<float>(bottom), z},
                         {static_cast<float>(right), static_cast<float>(top), z},
                         {static_cast<float>(left), static_cast<float>(top), z}}};
    if (!selection_visibility_check(rendition, draw_rectangle_for_check, &rect))
        return;

    int32_t column, row;
    if ((t->flags & TRANSFORM_CUTTING_PLANES) && t->cutting_planes) {
        image_pass pass{c->proximity_limit, -1, -1};
        void *saved = c->shell_state;
        c->shell_state = &pass;
        tt_display *display = rendition->display;
        tt_driver_actions *table = push_derived_actions(display, SELECT_IMAGE_PASS);
        if (table) {
            table->draw_dc_image = select_image_row;
            const tt_dc_point upper_left{static_cast<float>(cl), static_cast<float>(ct), z};
            const tt_dc_point lower_right{static_cast<float>(cr), static_cast<float>(cb), z};
            const auto *rows = image->rows ? reinterpret_cast<const void *const *>(image->rows + (top - ct)) : nullptr;
            draw_image_cut_by_planes(&upper_left, &lower_right, rendition, cl - left, image->format, image->stride,
                                     rows, nullptr, nullptr, image);
            pop_derived_actions(display);
        }
        c->shell_state = saved;
        if (pass.column < 0)
            return;
        column = pass.column - left;
        row = top - pass.row;
        proximity = pass.best_proximity;
    } else {
        column = dx < 0 ? 0 : dx > 0 ? width - 1 : sx - left;
        row = dy < 0 ? height - 1 : dy > 0 ? 0 : bottom + height - 1 - sy;
    }
    record_selection_hit(rendition, item, column, row, 0, z, proximity, SELECTION_HIT_IMAGES, nullptr);
}
