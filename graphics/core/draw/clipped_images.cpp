/*
 * clipped_images.cpp - device images cut into one-row spans by clip
 * regions and cutting planes.
 *
 * Relies on the net rendition (clones, the transform part's clip region
 * and cutting-plane sets), the clip-region edges and the cutting-plane
 * set construction of the draw-context services, the box tests of the
 * matrix module and the display's table in use.
 *
 * Pixel centres lie at whole device coordinates: a span keeps the pixels
 * whose centres lie inside, so bounds are rounded inwards. Bounds far
 * outside the device are clamped before they become integers.
 */
#include "draw/clipped_images.h"

#include <cmath>
#include <vector>

#include "draw/clipped_drawing.h"
#include "update/cutting_planes.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Whole coordinates beyond this are clamped: far outside every device. */
constexpr double COORDINATE_LIMIT = 1 << 30;

int32_t clamp_to_int(double value)
{
    if (!(value > -COORDINATE_LIMIT))
        return static_cast<int32_t>(-COORDINATE_LIMIT);
    if (!(value < COORDINATE_LIMIT))
        return static_cast<int32_t>(COORDINATE_LIMIT);
    return static_cast<int32_t>(value);
}

/* The words of one draw_dc_image call that pass through unchanged. */
struct tt_image_words {
    int32_t format;
    int32_t row_stride;
    const void *extra1;
    const void *extra2;
    const void *extra3;
};

/* Depth along the image's top row at x. */
float depth_at(const tt_dc_point *ul, const tt_dc_point *lr, float x)
{
    float const width = lr->x - ul->x;
    if (width == 0.0f)
        return ul->z;
    return ul->z + (x - ul->x) * (lr->z - ul->z) / width;
}

void send_image(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end, int32_t column,
                const void *const *rows, const tt_image_words &w)
{
    const tt_driver_actions *actions = rendition->display->actions ? rendition->display->actions
                                                                   : &rendition->display->own_actions;
    if (actions->draw_dc_image)
        actions->draw_dc_image(rendition, start, end, column, w.format, w.row_stride, rows, w.extra1, w.extra2,
                               w.extra3);
}

/* Narrows [left, right] of the row at y by one line a x + b y + c z + d
 * <= 0; false when the row is empty for it. */
bool narrow_span(const float *plane, float y, float z, float x_left, float x_right, int32_t &left, int32_t &right)
{
    double const a = plane[0];
    double const rest = static_cast<double>(plane[1]) * y + static_cast<double>(plane[2]) * z + plane[3];
    if (a == 0.0)
        return rest <= 0.0;
    double const bound = -rest / a;
    if (a > 0.0) {
        if (x_left > bound)
            return false;
        int32_t const limit = clamp_to_int(std::floor(bound));
        if (limit < right)
            right = limit;
    } else {
        if (bound > x_right)
            return false;
        int32_t const limit = clamp_to_int(std::ceil(bound));
        if (limit > left)
            left = limit;
    }
    return true;
}

/* The row count of an image: whole rows from its top to its bottom. */
int32_t image_rows(const tt_dc_point *ul, const tt_dc_point *lr)
{
    return clamp_to_int(static_cast<double>(ul->y) - lr->y + 1.0);
}

} // namespace

int32_t draw_image_clipped_by_region(tt_net_rendition *rendition, const tt_dc_point *upper_left,
                                     const tt_dc_point *lower_right, int32_t start_column, int32_t format,
                                     int32_t row_stride, const void *const *rows, const void *extra1,
                                     const void *extra2, const void *extra3)
{
    if (!rendition || !rendition->display || !rendition->transform || !upper_left || !lower_right)
        return -1;
    // The rows go through a clone without clip region: the driver must not
    // clip them again. The clone's part holds the region's reference.
    tt_net_rendition *clone = modify_transform_rendition(clone_net_rendition(rendition));
    tt_transform_rendition *t = clone->transform;
    tt_draw_clip_region *regions = t->clip_region;
    t->clip_region = nullptr;

    std::vector<const float *> edges;
    bool nothing_inside = false;
    for (tt_draw_clip_region *region = regions; region; region = region->next) {
        const tt_plane_node *edge = build_clip_region_edges(region);
        if (!edge)
            nothing_inside = true;  // a region without area keeps nothing
        for (; edge; edge = edge->next)
            edges.push_back(edge->plane);
    }

    tt_image_words const words{format, row_stride, extra1, extra2, extra3};
    float const x_left = upper_left->x, x_right = lower_right->x;
    int32_t const row_count = nothing_inside ? 0 : image_rows(upper_left, lower_right);
    bool const cut = (t->flags & TRANSFORM_CUTTING_PLANES) && t->cutting_planes;
    int32_t sent = 0;
    for (int32_t i = 0; i < row_count; ++i) {
        float const y = upper_left->y - static_cast<float>(i);
        int32_t left = clamp_to_int(x_left), right = clamp_to_int(x_right);
        bool empty = false;
        for (size_t k = 0; k < edges.size() && !empty; ++k)
            empty = !narrow_span(edges[k], y, 0.0f, x_left, x_right, left, right);
        if (empty || right < left)
            continue;
        tt_dc_point const start{static_cast<float>(left), y, depth_at(upper_left, lower_right, static_cast<float>(left))};
        tt_dc_point const end{static_cast<float>(right), y, depth_at(upper_left, lower_right, static_cast<float>(right))};
        int32_t const column = start_column + left - clamp_to_int(x_left);
        const void *const *row = rows ? rows + i : nullptr;
        if (cut)
            draw_image_cut_by_planes(&start, &end, clone, column, format, row_stride, row, extra1, extra2, extra3);
        else
            send_image(clone, &start, &end, column, row, words);
        ++sent;
    }
    release_draw_clip_region(regions);
    free_net_rendition(clone);
    return sent > 0 ? 0 : -1;
}

int32_t draw_image_cut_by_planes(const tt_dc_point *upper_left, const tt_dc_point *lower_right,
                                 tt_net_rendition *rendition, int32_t start_column, int32_t format,
                                 int32_t row_stride, const void *const *rows, const void *extra1,
                                 const void *extra2, const void *extra3, uint32_t options)
{
    if (!rendition || !rendition->display || !rendition->transform || !upper_left || !lower_right)
        return -1;
    tt_image_words const words{format, row_stride, extra1, extra2, extra3};
    // Planes still in object space are carried into device space on a
    // clone first.
    tt_net_rendition *work = rendition;
    if ((rendition->transform->flags & TRANSFORM_PLANES_UNTRANSFORMED) && rendition->transform->cutting_planes)
        work = transform_net_cutting_planes(clone_net_rendition(rendition));
    const tt_transform_rendition *t = work->transform;
    tt_cutting_planes *record = t->cutting_planes;
    if (!record) {
        send_image(work, upper_left, lower_right, start_column, rows, words);
        if (work != rendition)
            free_net_rendition(work);
        return 0;
    }
    if ((options & IMAGE_CUT_DISJOINT_SETS) && !record->disjoint_sets && record->sections)
        build_disjoint_cutting_plane_sets(record);
    const tt_plane_list *first = (options & IMAGE_CUT_DISJOINT_SETS) ? record->disjoint_sets : record->sets;
    bool const device_space = (t->flags & TRANSFORM_DEVICE_MODE) != 0;

    tt_plane_set_arrays gathered;
    gather_plane_sets(first, device_space, &gathered);
    const std::vector<tt_plane_set> &sets = gathered.sets;

    float const x_left = upper_left->x, x_right = lower_right->x;
    int32_t const width = clamp_to_int(static_cast<double>(x_right) - x_left + 1.0);
    int32_t const height = image_rows(upper_left, lower_right);
    int32_t const set_count = static_cast<int32_t>(sets.size());
    int32_t answer = 0;
    if (width <= 0 || height <= 0 || set_count == 0) {
        answer = -1;
    } else if (plane_set_keeps_box(set_count, sets.data(), x_left, upper_left->y, upper_left->z, width, height)) {
        send_image(work, upper_left, lower_right, start_column, rows, words);
    } else if (plane_sets_cut_box(set_count, sets.data(), x_left, upper_left->y, upper_left->z, width, height)) {
        answer = -1;
    } else {
        float z = upper_left->z;
        for (int32_t i = 0; i < height; ++i) {
            float const y = upper_left->y - static_cast<float>(i);
            const void *const *row = rows ? rows + i : nullptr;
            for (const tt_plane_set &set : sets) {
                int32_t left = clamp_to_int(x_left), right = clamp_to_int(x_right);
                bool empty = false;
                for (int32_t k = 0; k < set.count && !empty; ++k)
                    empty = !narrow_span(set.planes + 4 * static_cast<size_t>(k), y, z, x_left, x_right, left,
                                         right);
                if (empty || right < left)
                    continue;
                tt_dc_point const start{static_cast<float>(left), y,
                                        depth_at(upper_left, lower_right, static_cast<float>(left))};
                tt_dc_point const end{static_cast<float>(right), y,
                                      depth_at(upper_left, lower_right, static_cast<float>(right))};
                send_image(work, &start, &end, start_column + left - clamp_to_int(x_left), row, words);
                z = start.z;
            }
        }
    }
    if (work != rendition)
        free_net_rendition(work);
    return answer;
}
