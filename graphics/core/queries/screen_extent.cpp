/*
 * screen_extent.cpp - the display's answer to the screen extent of a
 * segment (request 37, sent by TC_Compute_Screen_Extent_By_Key with a
 * tt_screen_extent_request of draw/bounds_walk.h as its payload),
 * installed into the request handler's table (update/display_queries.h).
 *
 * The display folds the attributes on the path from its own segment down
 * to the asked one onto its root rendition, so that the rendition's
 * complete matrix carries the segment's points into window pixels the way
 * a drawing would (modelling matrices, camera, windows). The walk below
 * folds each subsegment's and include's attributes onto a copy of its
 * parent's rendition in the same way, so that visibility, matrices,
 * cameras and conditions apply as they do when drawing; each item is
 * bounded by the computed-bounds step of draw/bounds_walk.h under the
 * rendition's matrix. The pixel box is then turned into the -1 .. 1
 * coordinates of the segment's window.
 *
 * Runs inside the request handler's frame (the display's section held);
 * only reads the database and the display's kept rendition. The folded
 * rendition is private to the answer and dropped before it returns.
 */
#include <cstdint>
#include <mutex>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/conditions.h"
#include "attributes/reconcile.h"
#include "attributes/visibility.h"
#include "database/bounding.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "update/device_projection.h"
#include "update/display_queries.h"
#include "math/compute_matrix.h"
#include "math/matrix_records.h"
#include "draw/bounds_walk.h"
#include "queries/show_queries.h"
#include "runtime/object.h"
#include "update/attribute_folding.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

/* Whether the segment's own heuristics leave it out of every bound. */
bool excluded_from_bounding(tt_segment *segment)
{
    tt_object_header *record = find_live_attribute(segment->attributes, TYPE_HEURISTICS);
    if (!record)
        return false;
    tt_attribute_view view{};
    read_attribute_view(record, &view);
    return (view.heuristics.mask & view.heuristics.value & HEURISTIC_EXCLUDE_BOUNDING) != 0;
}

/* The chain from the display's segment (excluded: the root rendition
 * already holds it) down to `asked`, outermost first; false when `asked`
 * is not in the display's tree. */
bool path_below_display(tt_display *display, tt_segment *asked, std::vector<tt_segment *> *chain)
{
    constexpr size_t DEPTH_LIMIT = 4096;
    for (tt_segment *s = asked; s; s = as_segment(s->header.owner)) {
        if (s == display->driver_segment) {
            chain->assign(chain->rbegin(), chain->rend());
            return true;
        }
        if (chain->size() >= DEPTH_LIMIT)
            return false;
        chain->push_back(s);
    }
    return false;
}

/* The display's root rendition with the attributes of `chain` folded on,
 * owned by the caller (one reference). */
tt_net_rendition *path_rendition(tt_display *display, const std::vector<tt_segment *> &chain)
{
    tt_net_rendition *r = clone_net_rendition(display->root_rendition);
    for (tt_segment *segment : chain) {
        if (segment->attributes)
            r = replace_rendition(r, rendition_apply_attributes(r, segment->attributes, FOLD_WHOLE_LIST));
    }
    return r;
}

/* The matrix from the rendition's object coordinates to window pixels,
 * into `out` (a fresh record of count 1). Outside device mode the complete
 * matrix stops at the normalised window, and the window-to-pixel mapping
 * is added here. The general-rotation flag is set whatever the matrix
 * holds: the bounds step then reads a shell's own points instead of its
 * box, so that the vertices of hidden faces are really left out. */
void object_to_pixels(const tt_net_rendition *r, tt_matrix *out)
{
    identity_matrix_record(out);
    if (r->transform->complete)
        copy_matrix_record(out, r->transform->complete);
    out->reference_count = 1;
    out->cached = nullptr;
    if (!(r->transform->flags & TRANSFORM_DEVICE_MODE)) {
        float scale[3], centre[3];
        window_pixel_scale(r, scale, centre);
        scale_translate_matrix(out, out, scale[0], scale[1], scale[2], centre[0], centre[1], centre[2]);
    }
    out->flags |= MATRIX_ROTATION;
}

/* Whether an include or subsegment shows under the rendition's
 * conditions. */
bool reference_shows(const tt_object_header *item, const tt_net_rendition *r)
{
    if (item->type != TYPE_INCLUDE)
        return true;
    const auto *include = reinterpret_cast<const tt_include *>(item);
    const tt_window_rendition *window = r->window;
    return evaluate_condition_expression(include->conditions, window ? window->conditions : nullptr,
                                         window ? window->condition_words : 0);
}

/* What one walk carries: the request's filter and the box it grows. */
struct screen_walk {
    uint32_t visibility;  // the request's visibility filter
    uint32_t options;     // bounds options of every item
    tt_bounding box;      // a cuboid in window pixels
    std::vector<tt_segment *> path;
};

/* Grows the walk's box by one item under the rendition's matrix. A local
 * or spot light counts by its position while lights are on; a distant
 * light has none. Everything else is bounded as the computed bounds bound
 * it (area lights by their points). */
void bound_item(tt_object_header *item, const tt_matrix *pixels, uint32_t mask, screen_walk &walk)
{
    if (item->type == TYPE_LIGHT) {
        const auto *light = reinterpret_cast<const tt_light *>(item);
        if ((mask & VISIBLE_LIGHTS) && (light->kind == LIGHT_LOCAL || light->kind == LIGHT_SPOT)) {
            float point[3];
            transform_points(1, light->position, pixels->elements, point);
            extend_bounding_by_points(point, &walk.box, 1);
            return;
        }
    }
    bound_geometry_item(item, pixels, mask, walk.options, &walk.box);
}

/* Grows the walk's box by what the segment shows under `r` (its own
 * attributes folded on): its geometry, then its subsegments and includes,
 * each with its own attributes folded onto a copy of `r`. A segment whose
 * heuristics exclude it from bounding is left out with its subtree; a
 * segment already on the walk's path (an include cycle) is not entered
 * again. */
void walk_segment(tt_segment *segment, const tt_net_rendition *r, screen_walk &walk)
{
    tt_matrix pixels{};
    object_to_pixels(r, &pixels);
    const uint32_t mask = r->options->visibility & walk.visibility;
    for (tt_object_header *item = segment->geometry; item; item = item->next)
        if (live(item))
            bound_item(item, &pixels, mask, walk);
    for (tt_object_header *item = segment->contents; item; item = item->next) {
        if (!live(item) || !reference_shows(item, r))
            continue;
        tt_segment *target = include_target(item);
        if (!target || !live(&target->header) || excluded_from_bounding(target))
            continue;
        bool on_path = false;
        for (tt_segment *s : walk.path)
            on_path = on_path || s == target;
        if (on_path)
            continue;
        tt_net_rendition *child = clone_net_rendition(const_cast<tt_net_rendition *>(r));
        if (target->attributes)
            child = replace_rendition(child, rendition_apply_attributes(child, target->attributes, FOLD_WHOLE_LIST));
        walk.path.push_back(target);
        walk_segment(target, child, walk);
        walk.path.pop_back();
        free_net_rendition(child);
    }
}

/* Window coordinates of pixel p in a window whose pixel extents run from
 * `low` to `high`. */
float window_coordinate(float p, int32_t low, int32_t high)
{
    return 2.0f * (p - static_cast<float>(low)) / static_cast<float>(high - low) - 1.0f;
}

int32_t answer_screen_extent(tt_display *display, void *argument)
{
    auto *request = static_cast<tt_screen_extent_request *>(argument);
    if (!request || !request->segment || !live(&request->segment->header) || !display->driver_segment ||
        !display->root_rendition)
        return 0;
    std::vector<tt_segment *> chain;
    if (!path_below_display(display, request->segment, &chain))
        return 0;
    tt_net_rendition *r = path_rendition(display, chain);
    const int32_t *window = r->extent->pixel_extents;
    if (window[1] == window[0] || window[3] == window[2]) {
        free_net_rendition(r);
        request->left = -1.0f;
        request->right = 1.0f;
        request->bottom = -1.0f;
        request->top = 1.0f;
        return -1;
    }
    // Shells and meshes count by the vertices their visible faces, edges
    // and markers use.
    screen_walk walk{request->visibility, request->options | BOUNDS_DETAILED, empty_bounds(BOUNDING_CUBOID), {}};
    if (!excluded_from_bounding(request->segment)) {
        walk.path.push_back(request->segment);
        walk_segment(request->segment, r, walk);
    }
    const tt_bounding &box = walk.box;
    const int32_t low_x = window[0], high_x = window[1], low_y = window[2], high_y = window[3];
    free_net_rendition(r);
    if (box.form == BOUNDING_UNSET || (box.flags & BOUNDING_EMPTY))
        return 0;  // nothing shows: nothing overlaps the window
    request->left = window_coordinate(box.cuboid.min[0], low_x, high_x);
    request->right = window_coordinate(box.cuboid.max[0], low_x, high_x);
    request->bottom = window_coordinate(box.cuboid.min[1], low_y, high_y);
    request->top = window_coordinate(box.cuboid.max[1], low_y, high_y);
    const bool overlaps = request->left <= 1.0f && request->right >= -1.0f && request->bottom <= 1.0f &&
                          request->top >= -1.0f;
    return overlaps ? -1 : 0;
}

} // namespace

void install_screen_extent_answer()
{
    static std::mutex installing;
    std::lock_guard<std::mutex> hold(installing);
    const tt_display_query_routines *current = display_query_routines();
    if (current->screen_extent)
        return;
    tt_display_query_routines routines = *current;
    routines.screen_extent = answer_screen_extent;
    set_display_query_routines(&routines);
}
