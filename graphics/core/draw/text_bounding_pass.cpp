/*
 * text_bounding_pass.cpp - measuring a subtree's text through the "text
 * bounding" table, and the automatic hither ratio.
 *
 * The measuring walk draws nothing: the device-coordinate slots that would
 * reach the device answer 0, the walk visits each segment as a flat view
 * without any other pass, and each segment's geometry list only hands its
 * text to draw_3d_text. It runs once per change of a segment (the segment
 * keeps CHANGED_TEXT_BOUNDED until it changes again), so a still scene
 * costs nothing but the hither step, which reads the stored bounding
 * volume and transforms at most eight corners.
 */
#include "draw/text_bounding_pass.h"

#include <cmath>

#include "attributes/callbacks.h"
#include "attributes/cameras.h"
#include "attributes/reconcile.h"
#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/segments.h"
#include "update/cutting_planes.h"
#include "update/device_projection.h"
#include "update/draw_flags.h"
#include "draw/render_passes.h"
#include "math/matrix_records.h"
#include "draw/bounds_walk.h"
#include "draw/text_layout.h"
#include "runtime/held_changes.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/window_drawing.h"

namespace {

/* The bound of a depth range before any point is taken. */
constexpr float DEPTH_RANGE_START = 1e12f;

/* The bounding flag of a volume that depends on the view (images and
 * unbounded grids stand for their anchor point). */
constexpr uint16_t BOUNDING_VIEW_DEPENDENT = BOUNDING_ANCHOR_POINT;

/* A segment, or the segment an instance stands for; null for anything else
 * (includes are resolved by the walk before it gets here). */
tt_segment *resolved_segment(tt_object_header *record)
{
    if (!record || (record->type != TYPE_SEGMENT && record->type != TYPE_INSTANCE))
        return nullptr;
    return include_target(record);
}

/* Grows [near, far] by the camera-space depth of a point placed by the
 * composed matrix (eye at depth 0). */
struct depth_range {
    const float *m;       // the composed matrix: object to view
    float eye_distance;   // the view puts the eye this far behind its origin
    float near_depth = DEPTH_RANGE_START;
    float far_depth = -DEPTH_RANGE_START;

    float depth_of(float x, float y, float z) const
    {
        return x * m[2] + y * m[6] + z * m[10] + m[14] + eye_distance;
    }
    void take(float d)
    {
        if (d < near_depth)
            near_depth = d;
        if (d > far_depth)
            far_depth = d;
    }
    void take_point(float x, float y, float z) { take(depth_of(x, y, z)); }
    void take_cuboid(const float *lo, const float *hi)
    {
        for (int corner = 0; corner < 8; ++corner)
            take_point((corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]);
    }
};

/* The transform part of `rendition` made private to it in place, without
 * a new root: the walk goes on with this very rendition. */
tt_transform_rendition *own_transform_in_place(tt_net_rendition *rendition)
{
    tt_transform_rendition *part = rendition->transform;
    if (part->reference_count > 1) {
        rendition->transform = clone_transform_rendition(rendition, part);
        --part->reference_count;  // still held by the others
    }
    return rendition->transform;
}

void keep_hither_matrix(tt_driver_cache *cache, tt_matrix *modelling)
{
    if (cache->hither_matrix == modelling)
        return;
    if (modelling) {
        tt_world_section section(&tt_world::reference_section);
        ++modelling->reference_count;
    }
    release_matrix_record(cache->hither_matrix);
    cache->hither_matrix = modelling;
}

/* Measures the text of the subtree of `segment` without drawing. */
void bound_subtree_text(tt_net_rendition *rendition, tt_segment *segment, tt_segment *target)
{
    tt_display *display = rendition->display;
    int32_t const stage = display->hidden_line_state;
    display->hidden_line_state = DRAWING_STAGE_TEXT_BOUNDING;

    tt_net_rendition *copy = clone_net_rendition(rendition);
    copy = replace_rendition(copy, modify_flags_rendition(copy));
    copy = replace_rendition(copy, modify_callback_rendition(copy));
    // A user's segment tree routine would take the walk over: the measure
    // must see every segment.
    tt_callback_rendition *callbacks = copy->callbacks;
    callbacks->routines[CALLBACK_DRAW_SEGMENT_TREE] = nullptr;
    callbacks->owners[CALLBACK_DRAW_SEGMENT_TREE] = nullptr;
    callbacks->data[CALLBACK_DRAW_SEGMENT_TREE] = 0;

    tt_driver_actions *table = push_derived_actions(display, "text bounding");
    table->draw_dc_polyline = return_0_action<decltype(table->draw_dc_polyline)>();
    table->draw_dc_face = return_0_action<decltype(table->draw_dc_face)>();
    table->draw_text = return_0_action<decltype(table->draw_text)>();
    table->draw_font_text = return_0_action<decltype(table->draw_font_text)>();
    table->draw_segment = &text_bounding_segment;
    table->draw_segment_tree = &text_bounding_walk;
    text_bounding_walk(copy, segment);
    pop_derived_actions(display);

    free_net_rendition(copy);
    display->hidden_line_state = stage;
    target->header.change_flags |= CHANGED_TEXT_BOUNDED;
}

/* Raises the hither ratio of `rendition` to the front of the segment's
 * bounding volume. */
void follow_hither(tt_net_rendition *rendition, tt_segment *target)
{
    tt_transform_rendition *t = rendition->transform;
    tt_camera *camera = t->camera;
    if (!camera || !target->bounds)
        return;
    // A draw under the shared side holds what its text measured: the
    // volume read here is the one it leaves behind.
    tt_bounding held = *target->bounds;
    const tt_bounding *volume = changes_must_wait() && merge_held_text_bounds(target, &held) ? &held : target->bounds;
    if (volume->flags & BOUNDING_EMPTY)
        return;
    float near_depth = 0.0f, far_depth = 0.0f;
    if (!segment_depth_range(t->modelling, target, camera, volume, &near_depth, &far_depth))
        return;
    float const eye = camera->distance;
    float ratio;
    if (camera->projection != PROJECTION_PERSPECTIVE) {
        float const deepest = std::fabs(near_depth) > std::fabs(far_depth) ? near_depth : far_depth;
        if (deepest == 0.0f)
            return;
        ratio = eye / std::fabs(deepest);
    } else {
        if (!(near_depth > 0.0f) || eye == 0.0f)
            return;
        ratio = near_depth / eye;
    }
    ratio -= HITHER_RATIO_MARGIN;
    if (!(ratio >= t->near_limit))
        return;
    if (ratio > HITHER_RATIO_LIMIT)
        ratio = HITHER_RATIO_LIMIT;
    if (ratio == t->near_limit)
        return;
    tt_matrix combined{};
    combined.reference_count = 1;
    if (copy_camera_matrices(stereo_eye_offset(t), camera, nullptr, nullptr, &combined) == 0)
        return;
    t = own_transform_in_place(rendition);
    t->near_limit = ratio;
    tt_matrix complete = combined;
    if (t->flags & TRANSFORM_MODELLING)
        compose_matrix_records(&combined, &complete, t->modelling);
    load_rendition_matrix(rendition, &complete);
    if (t->flags & TRANSFORM_PLANES_UNTRANSFORMED) {
        // The planes follow the new device mapping; the record is made
        // private the same way, in place.
        tt_net_rendition *answered = transform_net_cutting_planes(rendition);
        if (answered != rendition) {
            // The rendition was shared: keep its own root and take the part.
            tt_transform_rendition *part = answered->transform;
            ++part->reference_count;
            tt_transform_rendition *old = rendition->transform;
            rendition->transform = part;
            if (--old->reference_count == 0)
                free_transform_rendition(old);
            free_net_rendition(answered);
        }
    }
}

} // namespace

bool segment_depth_range(const tt_matrix *modelling, tt_segment *segment, tt_camera *camera,
                         const tt_bounding *volume, float *near_depth, float *far_depth)
{
    if (!segment || !camera)
        return false;
    const tt_bounding *v = volume ? volume : segment->bounds;
    if (!v || (v->flags & BOUNDING_EMPTY))
        return false;
    tt_matrix view{};
    view.reference_count = 1;
    if (copy_camera_matrices(0.0f, camera, &view, nullptr, nullptr) == 0)
        return false;
    tt_matrix composed = view;
    if (modelling && modelling->flags != 0)
        compose_matrix_records(&view, &composed, modelling);
    depth_range range{composed.elements, camera->distance};

    switch (v->form) {
    case BOUNDING_RECTANGLE:
        range.take_point(v->rectangle.x_min, v->rectangle.y_min, 0.0f);
        range.take_point(v->rectangle.x_max, v->rectangle.y_min, 0.0f);
        range.take_point(v->rectangle.x_min, v->rectangle.y_max, 0.0f);
        range.take_point(v->rectangle.x_max, v->rectangle.y_max, 0.0f);
        break;
    case BOUNDING_CUBOID:
        range.take_cuboid(v->cuboid.min, v->cuboid.max);
        break;
    case BOUNDING_SPHERE: {
        // A sphere bounds loosely: the tree's cuboid, computed afresh, is
        // closer and is kept for the next time (by a draw that may change
        // the database: under the shared side other threads read the
        // volume, and the next hither step computes the cuboid again).
        tt_bounding sphere = *v;
        tt_bounding cuboid = empty_bounds(BOUNDING_CUBOID);
        bound_segment_tree(nullptr, segment, &cuboid, BOUNDS_DEFAULT_VISIBILITY, 0);
        bool const view_dependent = (cuboid.flags & BOUNDING_VIEW_DEPENDENT) != 0;
        if (!view_dependent && segment->bounds && !(segment->bounds->flags & BOUNDING_FIXED) &&
            !(cuboid.flags & BOUNDING_EMPTY) && !changes_must_wait())
            copy_bounding_volume(segment->bounds, &cuboid);
        if (!(cuboid.flags & BOUNDING_EMPTY)) {
            range.take_cuboid(cuboid.cuboid.min, cuboid.cuboid.max);
            break;
        }
        if (!view_dependent)
            return false;
        const float *m = composed.elements;
        float const column = std::sqrt(m[2] * m[2] + m[6] * m[6] + m[10] * m[10]);
        float const centre = range.depth_of(sphere.sphere.centre[0], sphere.sphere.centre[1], sphere.sphere.centre[2]);
        range.take(centre - sphere.sphere.radius * column);
        range.take(centre + sphere.sphere.radius * column);
        break;
    }
    default:
        return false;
    }
    *near_depth = range.near_depth;
    *far_depth = range.far_depth;
    return true;
}

void text_bounding_walk(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition || (rendition->flags->words[1] & RENDITION_WINDOW_SET))
        return;
    tt_segment *target = resolved_segment(reinterpret_cast<tt_object_header *>(segment));
    if (!target || (target->segment_flags & SEGMENT_STREAMING))
        return;
    auto walk = standard_driver_actions().draw_segment_tree;
    if (action_is_absent(walk))
        return;
    ++rendition->reference_count;
    tt_net_rendition *r = replace_rendition(rendition, modify_flags_rendition(rendition));
    r->flags->words[0] = RENDITION_FLAT_VIEW;
    r->flags->words[1] = RENDITION_FLAT_VIEW;
    walk(r, segment);
    free_net_rendition(r);
}

void text_bounding_segment(tt_net_rendition *rendition, tt_object_header *first_item)
{
    if (!rendition || !first_item)
        return;
    tt_segment *owner = as_segment(first_item->owner);
    if (!owner)
        return;
    tt_display *display = rendition->display;
    tt_driver_actions *table = display->actions ? display->actions : &display->own_actions;
    if (action_is_absent(table->draw_3d_text))
        return;
    for (tt_object_header *item = owner->geometry; item; item = item->next)
        if (item->type == TYPE_TEXT && !(item->flags & OBJECT_DELETED))
            table->draw_3d_text(rendition, item);
}

void compute_text_bounding(tt_net_rendition *rendition, tt_segment *segment)
{
    if (!rendition)
        return;
    tt_segment *target = resolved_segment(reinterpret_cast<tt_object_header *>(segment));
    if (!target || (target->segment_flags & SEGMENT_STREAMING))
        return;
    if (!target->driver_cache)
        target->driver_cache = new_driver_cache();
    keep_hither_matrix(static_cast<tt_driver_cache *>(target->driver_cache), rendition->transform->modelling);

    bool const culling = _TOLVAR && (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES);
    if (!culling || (rendition->flags->words[0] & RENDITION_FLAT_VIEW))
        return;
    tt_display *display = rendition->display;
    if (!(target->header.change_flags & CHANGED_TEXT_BOUNDED) && (display->change_word & PASS_CHANGE_TEXT_BOUNDS))
        bound_subtree_text(rendition, segment, target);
    follow_hither(rendition, target);
}

void init_text_bounding_pass()
{
    tt_window_draw_services services = window_draw_services();
    services.compute_text_bounding = &compute_text_bounding;
    set_window_draw_services(&services);
}

namespace {

struct text_bounding_registration {
    text_bounding_registration() { init_text_bounding_pass(); }
} registration;

} // namespace
