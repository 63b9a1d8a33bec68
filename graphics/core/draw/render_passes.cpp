/*
 * render_passes.cpp - the flat view, lighting, cutting-plane, depth-buffer,
 * octree and prioritized-ordering passes of the segment walk, the depth
 * settings of the transform part and the recomputation of lit colours.
 *
 * Every pass takes one reference to the rendition it receives before it
 * asks for writable parts, so the copy-on-write modifiers always answer a
 * copy: the walk's rendition is never changed under it, whatever its
 * count. The copy is released when the pass returns. A pass costs one
 * root and the parts it writes; nothing is allocated per item.
 */
#include "draw/render_passes.h"

#include <cstring>

#include "attributes/cameras.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/segments.h"
#include "update/cutting_planes.h"
#include "update/device_projection.h"
#include "update/draw_flags.h"
#include "draw/hidden_lines.h"
#include "update/light_lists.h"
#include "draw/octree.h"
#include "draw/walk_passes.h"
#include "runtime/memory_pool.h"
#include "update/cache_release.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/ordered_drawing.h"
#include "update/quick_moves.h"
#include "update/view_folding.h"
#include "update/view_folding_support.h"
#include "update/window_drawing.h"

namespace {

/* Pass bits of the flag part (words 0 and 1 share them). */
constexpr uint32_t PASS_FLAT_VIEW = RENDITION_FLAT_VIEW;
constexpr uint32_t PASS_QUICK_MOVES = RENDITION_QUICK_MOVES;
constexpr uint32_t PASS_HIDDEN_SURFACES = RENDITION_HIDDEN_SURFACES;
constexpr uint32_t PASS_LIGHTING = RENDITION_LIGHTS_VISIBLE;
constexpr uint32_t PASS_DEPTH_BUFFER = RENDITION_HARDWARE_Z_BUFFER;
constexpr uint32_t PASS_DEFERRED_KIND_A = RENDITION_SOFTWARE_FRAME_BUFFER;
constexpr uint32_t PASS_DEFERRED_KIND_B = RENDITION_SOFTWARE_Z_BUFFER;
constexpr uint32_t PASS_CUTTING_PLANES = RENDITION_CUTTING_PLANES_PRESENT;
constexpr uint32_t PASS_OCTREE = RENDITION_CULLING;
constexpr uint32_t PASS_PRIORITIZED = RENDITION_ORDERED_DRAWING;
/* The default-geometry groups the software pipeline draws. */
constexpr uint32_t PASS_DEFAULT_GEOMETRY = RENDITION_DC_FACE_CALLBACKS | RENDITION_DC_LINE_CALLBACKS |
                                           RENDITION_DC_MARKER_CALLBACKS | RENDITION_3D_CALLBACKS;
/* What a flat view drops from the requests: hidden surfaces, the hardware
 * depth buffer and deferred kind B. */
constexpr uint32_t FLAT_VIEW_DROPS = PASS_HIDDEN_SURFACES | PASS_DEPTH_BUFFER | PASS_DEFERRED_KIND_B;

/* One more reference to `received`, then its flag part made writable: the
 * answer is always a copy the caller owns. */
tt_net_rendition *own_copy_with_flags(tt_net_rendition *received)
{
    ++received->reference_count;
    return replace_rendition(received, modify_flags_rendition(received));
}

tt_driver_actions *table_in_use(tt_display *display)
{
    return display->actions ? display->actions : &display->own_actions;
}

/* Walks the segment again through the table in use. */
void walk_again(tt_net_rendition *rendition, tt_segment *segment)
{
    auto walk = table_in_use(rendition->display)->draw_segment_tree;
    if (!action_is_absent(walk))
        walk(rendition, segment);
}

int32_t list_length(const tt_light_list *list)
{
    int32_t n = 0;
    for (const tt_light_entry *e = list ? list->entries : nullptr; e; e = e->next)
        ++n;
    return n;
}

} // namespace

/* ---- services ---- */

tt_net_rendition *set_transform_depth_settings(tt_net_rendition *rendition, int32_t flag, int32_t add_depth,
                                               float scale)
{
    if (!rendition)
        return nullptr;
    tt_net_rendition *r = rendition;
    const tt_transform_rendition *t = r->transform;
    if (scale == 0.0f)
        scale = t->depth_scale > 0.0f ? t->depth_scale : r->display->device.z_maximum;
    bool const keeps_depth = (t->projection_mode & 3) == 0;
    if (flag == t->depth_adjustment && scale == t->depth_scale && (add_depth == 0 || keeps_depth)) {
        if (t->flags & TRANSFORM_PLANES_UNTRANSFORMED)
            r = transform_net_cutting_planes(r);
        return r;
    }
    auto step = [&](tt_net_rendition *answer) { r = r == rendition ? answer : replace_rendition(r, answer); };
    step(modify_transform_rendition(r));
    tt_transform_rendition *w = r->transform;
    bool const device_mode = (w->flags & TRANSFORM_DEVICE_MODE) != 0;
    // The device mapping depends on the depth scale and the hither ratio:
    // take the matrix out under the old mapping, load it under the new.
    tt_matrix matrix{};
    matrix.reference_count = 1;
    if (device_mode)
        extract_rendition_matrix(r, &matrix);
    if (w->camera && camera_near_limit(w->camera) <= 0.0f)
        w->near_limit = near_limit_of_camera(w->camera);
    if (flag == add_depth)
        w->depth_adjustment = flag;
    w->depth_scale = scale;
    w->maximum_depth = scale;
    if (device_mode)
        load_rendition_matrix(r, &matrix);
    if (w->flags & TRANSFORM_PLANES_UNTRANSFORMED)
        step(transform_net_cutting_planes(r));
    if (add_depth != 0) {
        tt_transform_rendition *u = r->transform;
        if (u->projection_mode == PROJECTION_MODE_PLANAR || u->projection_mode == PROJECTION_MODE_AFFINE)
            u->projection_mode = PROJECTION_MODE_AFFINE_DEPTH;
        else if (u->projection_mode == PROJECTION_MODE_PERSPECTIVE)
            u->projection_mode = PROJECTION_MODE_PERSPECTIVE_DEPTH;
    }
    return r;
}

int32_t largest_light_list(const tt_net_rendition *rendition)
{
    int32_t most = list_length(rendition->face->lights);
    int32_t const edges = list_length(rendition->edge->lights);
    int32_t const vertices = list_length(rendition->vertex->lights);
    if (edges > most)
        most = edges;
    if (vertices > most)
        most = vertices;
    return most;
}

tt_net_rendition *rendition_update_lighting(tt_net_rendition *rendition)
{
    if (!rendition)
        return nullptr;
    // The caller keeps its reference to `rendition`; a copy made on the way
    // is ours until it is answered.
    tt_net_rendition *r = rebuild_light_lists(rendition, rendition->transform->camera);
    tt_net_rendition *resolved = rendition_resolve_colors(r, nullptr);
    return r == rendition ? resolved : replace_rendition(r, resolved);
}

void install_lighting_actions(tt_driver_actions *table)
{
    const tt_driver_actions &standard = standard_driver_actions();
    table->draw_3d_fast_edges = nullptr;
    table->draw_3d_polyedge_variant = no_op_action<decltype(table->draw_3d_polyedge_variant)>();
    table->draw_3d_tristrip_variant = no_op_action<decltype(table->draw_3d_tristrip_variant)>();
    table->draw_3d_nurbs_surface = no_op_action<decltype(table->draw_3d_nurbs_surface)>();
    table->draw_3d_cylinder = standard.draw_3d_cylinder;
    table->draw_3d_polycylinder = standard.draw_3d_polycylinder;
    table->draw_3d_sphere = standard.draw_3d_sphere;
    table->draw_3d_ellipse = standard.draw_3d_ellipse;
    table->draw_3d_grid = standard.draw_3d_grid;
    table->draw_3d_polygon = standard.draw_3d_polygon;
    table->draw_3d_polygon_with_holes = standard.draw_3d_polygon_with_holes;
    table->draw_3d_tristrip = standard.draw_3d_tristrip;
    table->draw_3d_polyedge = standard.draw_3d_polyedge;
    table->draw_3d_polymarker = standard.draw_3d_polymarker;
    // Shells captured for hidden lines keep their capture: the capture
    // takes the lit triangles the standard shell action would draw.
    if (table->draw_3d_shell != &hlr_draw_polyhedron) {
        table->draw_3d_mesh = standard.draw_3d_mesh;
        table->draw_3d_shell = standard.draw_3d_shell;
    }
}

/* ---- the passes ---- */

void flat_view_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = own_copy_with_flags(rendition);
    r->flags->words[0] |= PASS_FLAT_VIEW;
    // A software depth buffer refreshed from its saved image cannot hold a
    // flat drawing: the window is drawn whole instead.
    if ((r->flags->words[1] & PASS_DEFERRED_KIND_B) && (display->change_word & PASS_CHANGE_REFRESH)) {
        display->change_word &= ~PASS_CHANGE_REFRESH;
        display->change_word |= PASS_CHANGE_FULL_REDRAW;
    }
    r->flags->words[1] &= ~FLAT_VIEW_DROPS;
    if (r->transform->projection_mode != PROJECTION_MODE_IDENTITY) {
        r = replace_rendition(r, modify_transform_rendition(r));
        r->transform->projection_mode = PROJECTION_MODE_PLANAR;
    }
    if (r->transform->depth_adjustment != 0)
        r = replace_rendition(r, set_transform_depth_settings(r, 0, 0, 0.0f));
    walk_again(r, segment);
    free_net_rendition(r);
}

void lighting_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = own_copy_with_flags(rendition);
    r->flags->words[0] |= PASS_LIGHTING;
    bool const software = largest_light_list(r) > display->device.hardware_lights;
    r = replace_rendition(r, modify_transform_rendition(r));
    r->transform->flags |= software ? TRANSFORM_SOFTWARE_LIGHTING
                                    : (TRANSFORM_HARDWARE_LIGHTING | TRANSFORM_SOFTWARE_LIGHTING);
    r = replace_rendition(r, set_transform_depth_settings(r, 0, -1, 0.0f));
    r = replace_rendition(r, rendition_update_lighting(r));
    if (software) {
        install_lighting_actions(push_derived_actions(display, "lighting"));
        walk_again(r, segment);
        pop_derived_actions(display);
    } else {
        walk_again(r, segment);
    }
    free_net_rendition(r);
}

void cutting_plane_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = own_copy_with_flags(rendition);
    r->flags->words[0] |= PASS_CUTTING_PLANES;
    r = replace_rendition(r, modify_transform_rendition(r));
    r->transform->flags |= TRANSFORM_PLANES_UNTRANSFORMED;
    r = replace_rendition(r, set_transform_depth_settings(r, 0, -1, 0.0f));
    const tt_cutting_planes *planes = r->transform->cutting_planes;
    int32_t const largest = planes ? planes->largest_set : 0;
    if (display->device.hardware_cutting_planes < largest) {
        // Too many planes for the driver: the software pipeline cuts, so
        // every primitive goes through the default geometry.
        r->transform->flags |= TRANSFORM_CUTTING_PLANES;
        r->flags->words[1] |= PASS_DEFAULT_GEOMETRY;
        if (auto vanilla = walk_pass_handlers().default_geometry)
            vanilla(r, segment);
        else
            walk_again(r, segment);
    } else {
        r->transform->flags |= TRANSFORM_HARDWARE_CLIP_PLANES | TRANSFORM_CUTTING_PLANES;
        walk_again(r, segment);
    }
    free_net_rendition(r);
}

void depth_buffer_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = own_copy_with_flags(rendition);
    uint32_t *words = r->flags->words;
    if (words[1] & PASS_FLAT_VIEW) {
        words[1] &= ~FLAT_VIEW_DROPS;
        walk_again(r, segment);
        free_net_rendition(r);
        return;
    }
    if ((words[0] & PASS_QUICK_MOVES) || display->device.z_depth_bits <= 0) {
        words[1] &= ~PASS_DEPTH_BUFFER;
        walk_again(r, segment);
        free_net_rendition(r);
        return;
    }
    r = replace_rendition(r, set_transform_depth_settings(r, -1, -1, display->device.z_maximum));
    const tt_extent_rendition *extent = r->extent;
    if (!(extent->flags & EXTENT_NOT_SAVED)) {
        tt_segment *target = include_target(reinterpret_cast<tt_object_header *>(segment));
        bool const front_segment = target && !(target->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER)) &&
                                   (target->header.flags & OBJECT_FRONT);
        if ((extent->flags & EXTENT_CLEARED) || !display->partial_depth_clear ||
            (display->change_word & PASS_CHANGE_GEOMETRY) || front_segment) {
            const int32_t *area = r->transform->pixel_rectangle;
            auto clear = display->own_actions.clear_depth_rectangle;
            if (clear)
                clear(r, area[0], area[1], area[2], area[3]);
            if (tt_window_deferrals *record = enclosing_window_deferrals(r))
                record->depth_cleared = -1;
            display->change_word |= PASS_CHANGE_AFTER_DEPTH_CLEAR;
        }
    }
    r->flags->words[0] |= PASS_DEPTH_BUFFER | PASS_HIDDEN_SURFACES;
    r->flags->words[1] &= ~(PASS_DEFERRED_KIND_A | PASS_DEFERRED_KIND_B);
    walk_again(r, segment);
    free_net_rendition(r);
}

void octree_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = own_copy_with_flags(rendition);
    tt_segment *target = include_target(reinterpret_cast<tt_object_header *>(segment));
    if (!(r->flags->words[1] & PASS_DEPTH_BUFFER) || display->hidden_line_state != DRAWING_STAGE_NORMAL || !target) {
        // Occlusion queries need the depth buffer and a real frame.
        r->flags->words[1] &= ~PASS_OCTREE;
        walk_again(r, segment);
        free_net_rendition(r);
        return;
    }
    r->flags->words[0] |= PASS_OCTREE;
    if (!target->driver_cache)
        target->driver_cache = new_driver_cache();
    auto *cache = static_cast<tt_driver_cache *>(target->driver_cache);
    if (cache->octree && (target->header.change_flags & CHANGED_OCCLUSION_INDEX)) {
        free_octree(cache->octree, r);
        cache->octree = nullptr;
    }
    if (!cache->octree) {
        cache->octree = build_octree(r, target);
        octree_occlusion_pass(cache->octree, r);
    }
    tt_octree *octree = cache->octree;
    octree_collect_pass(octree, r);
    tt_octree *outer = display->octree_in_use;
    display->octree_in_use = octree;
    walk_again(r, segment);
    display->octree_in_use = outer;
    // The cache may have been rebuilt by a nested walk of the same
    // segment; query what it holds now.
    if (cache == target->driver_cache && cache->octree)
        octree_occlusion_pass(cache->octree, r);
    free_net_rendition(r);
}

namespace {

/* A segment queued as a unit is drawn whole: its subtree is walked with
 * the rendition it was queued with, ordering by units taken off so that
 * the walk neither queues the segment again nor stops at its
 * subsegments. */
void draw_segment_unit(tt_net_rendition *rendition, tt_segment *segment)
{
    tt_net_rendition *r = rendition;
    ++r->reference_count;
    if (r->transform && r->transform->ordered_drawing != 0) {
        r = replace_rendition(r, modify_transform_rendition(r));
        r->transform->ordered_drawing = 0;
    }
    walk_again(r, segment);
    free_net_rendition(r);
}

} // namespace

void collect_by_priority(tt_net_rendition *rendition, tt_object_header *first_item)
{
    if (!rendition)
        return;
    tt_display *display = rendition->display;
    // A segment handed in as a unit is queued alone: the items after it
    // are its siblings, which the walk hands in on their own.
    if (first_item && first_item->type == TYPE_SEGMENT) {
        if (!(first_item->flags & OBJECT_DELETED))
            queue_ordered_item(rendition, first_item);
        return;
    }
    for (tt_object_header *item = first_item; item; item = item->next) {
        if (item->flags & OBJECT_DELETED)
            continue;
        if (!item->owner || item->owner->type != TYPE_SEGMENT) {
            // Nothing to order it by: drawn now, by the table below, which
            // does not collect (queue_ordered_item would hand it back here).
            tt_driver_actions *below = table_in_use(display)->parent;
            if (below && !action_is_absent(below->draw_segment)) {
                tt_object_header *next = item->next;
                item->next = nullptr;
                below->draw_segment(rendition, item);
                item->next = next;
            }
            continue;
        }
        queue_ordered_item(rendition, item);
    }
}

void draw_collected_by_priority(tt_display *display)
{
    if (!display || !display->ordered_queue)
        return;
    tt_priority_queue *queue = display->ordered_queue;
    display->ordered_queue = nullptr;
    while (tt_deferred_record *record = pop_priority_queue(queue)) {
        auto draw = table_in_use(display)->draw_segment;
        tt_object_header *item = record->item;
        if (item && item->type == TYPE_SEGMENT) {
            draw_segment_unit(record->rendition, reinterpret_cast<tt_segment *>(item));
        } else if (item && !action_is_absent(draw)) {
            // Each item is drawn alone: its list is cut after it for the call.
            tt_object_header *next = item->next;
            item->next = nullptr;
            draw(record->rendition, item);
            item->next = next;
        }
        free_deferred_record(record);
    }
    free_priority_queue(queue);
}

void prioritized_ordering_pass(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition)
        return;
    tt_display *display = rendition->display;
    tt_net_rendition *r = own_copy_with_flags(rendition);
    r = replace_rendition(r, modify_extent_rendition(r));
    r->flags->words[0] |= PASS_PRIORITIZED;
    r->extent->flags |= EXTENT_NOT_SAVED;
    // A queue of an enclosing ordering keeps its items apart from ours.
    tt_priority_queue *outer = display->ordered_queue;
    display->ordered_queue = nullptr;
    tt_driver_actions *table = push_derived_actions(display, "prioritized ordering");
    table->draw_segment = &collect_by_priority;
    walk_again(r, segment);
    pop_derived_actions(display);
    draw_collected_by_priority(display);
    display->ordered_queue = outer;
    free_net_rendition(r);
}

void init_render_passes()
{
    tt_walk_pass_handlers handlers{};
    handlers.flat_view = &flat_view_pass;
    handlers.lighting = &lighting_pass;
    handlers.cutting_plane = &cutting_plane_pass;
    handlers.depth_buffer = &depth_buffer_pass;
    handlers.octree = &octree_pass;
    handlers.prioritized_ordering = &prioritized_ordering_pass;
    set_walk_pass_handlers(handlers);
}

namespace {

struct render_passes_registration {
    render_passes_registration() { init_render_passes(); }
} registration;

} // namespace
