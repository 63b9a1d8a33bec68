/*
 * selection_walk.cpp - the default select action (request 9), the path it
 * follows down to where the selection starts, the selection walk of a
 * subtree, the per-kind dispatcher and the attribute application of the
 * walk.
 *
 * Relies on the attribute fold of the draw walk (update/attribute_folding)
 * for everything a rendition carries, selectability included (the fold
 * reads the display's selection_in_progress and selection_event); the
 * selection adds only what the draw fold leaves out: the related and
 * internal selection limits below the display segment and the selection
 * callback points. Hits go through record_selection_hit
 * (queries/selection_hits.h), item tests are those of
 * queries/selection_tests.h.
 *
 * Renditions held here are always owned references: a child's rendition is
 * a clone of its parent's with the child's attributes applied, released
 * when the child is done. A selection visits each segment at most once per
 * path, so the clones cost one root per entered segment.
 *
 * Include and style cycles (possible with "sanity checking" off) end at
 * the first repetition: a segment already on the display's segment path is
 * not entered again, and a style segment on that path (or being folded
 * already) is not folded again.
 */
#include "queries/selection_context.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/callbacks.h"
#include "attributes/conditions.h"
#include "database/change_words.h"
#include "database/geometry_records.h"
#include "database/containers.h"
#include "database/definitions.h"
#include "database/instancing.h"
#include "database/segments.h"
#include "geometry/image.h"
#include "attributes/reconcile.h"
#include "draw/bounding_culling.h"
#include "update/cutting_planes.h"
#include "update/device_projection.h"
#include "update/device_units.h"
#include "draw/render_passes.h"
#include "draw/segment_walk.h"
#include "draw/selection_handoff.h"
#include "queries/selection_hits.h"
#include "queries/selection_item_tests.h"
#include "queries/selection_tests.h"
#include "queries/selection_shells.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/attribute_folding.h"
#include "update/deferred_windows.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "draw/im_interface.h"
#include "update/input_events.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"
#include "update/window_drawing.h"
#include "update/window_redraw.h"

/* The related and internal selection limits of a heuristics attribute
 * (queries/selection_limits.cpp). */
tt_net_rendition *apply_selection_limits(tt_net_rendition *r, const tt_object_header *heuristics);

namespace {

/* ---- words read under their own names ---- */

/* Callback points of the selection (attributes/callbacks.h). */
constexpr int32_t CALLBACK_SELECT_MARKER = 32;
constexpr int32_t CALLBACK_SELECT_POLYLINE = 33;
constexpr int32_t CALLBACK_SELECT_POLYGON = 34;
constexpr int32_t CALLBACK_SELECT_3D_TEXT = 35;
constexpr int32_t CALLBACK_SELECT_GEOMETRY = 36;
constexpr int32_t CALLBACK_SELECT_WINDOW = 38;
constexpr int32_t CALLBACK_SELECT_SEGMENT = 39;
constexpr int32_t CALLBACK_SELECT_SEGMENT_TREE = 40;
constexpr int32_t FIRST_SELECTION_CALLBACK = CALLBACK_SELECT_MARKER;
constexpr int32_t LAST_SELECTION_CALLBACK = CALLBACK_SELECT_SEGMENT_TREE;

/* Selectability kinds (the visibility kinds of the contains word). */
constexpr uint32_t KIND_FACES = 0x1;
constexpr uint32_t KIND_EDGES = 0x60002;
constexpr uint32_t KIND_LINES = 0x4;
constexpr uint32_t KIND_MARKERS_ONLY = 0x8;
constexpr uint32_t KIND_IMAGES = 0x20;
constexpr uint32_t KIND_TEXT = 0x40;
constexpr uint32_t KIND_WINDOWS = 0x100;
constexpr uint32_t KIND_LIGHTS = 0x1C00;
constexpr uint32_t KIND_GRID = 0x60013;
constexpr uint32_t KIND_GEOMETRY = 0x3F1CFF;

/* What the display's change word carries while a selection runs. */
constexpr int32_t SELECTION_IN_PROGRESS_BITS = 0x4119F;

/* "No selection proximity" and anything beyond it. */
constexpr float PROXIMITY_CEILING = 9999.0f;
/* An area's half-widths and squared limit before the box narrows them. */
constexpr float AREA_LIMIT = 9999.0f;
/* A box may miss the window by this much and still be taken. */
constexpr float BOX_TOLERANCE = 0.001f;
/* Depth ranges wider than this both ways are unbounded. */
constexpr float UNBOUNDED_DEPTH = 9.9e29f;
/* The selection word of a window's deferral record that keeps the world's
 * update serial its visual-selection capture was drawn for. */
constexpr int CAPTURE_SERIAL_WORD = 0;
/* The frame action's argument that asks for the margins alone. */
constexpr int32_t FRAME_MEASURE_ONLY = -1;


using item_routine = void (*)(tt_net_rendition *, tt_object_header *);
using segment_routine = void (*)(tt_net_rendition *, tt_segment_info *);
using window_routine = void (*)(tt_net_rendition *, tt_segment *);

/* ---- small helpers ---- */

tt_selection_context *context_of(const tt_net_rendition *r)
{
    return r && r->display ? r->display->selection_context : nullptr;
}

bool carries_window(const tt_segment *s) { return s && (s->segment_flags & (SEGMENT_HAS_WINDOW | SEGMENT_HAS_DRIVER)); }

void (*callback(const tt_net_rendition *r, int32_t point))()
{
    return r->callbacks ? r->callbacks->routines[point] : nullptr;
}

/* Replaces an owned rendition by a modifier's or applier's answer. */
tt_net_rendition *take(tt_net_rendition *owned, tt_net_rendition *answer)
{
    if (answer != owned)
        free_net_rendition(owned);
    return answer;
}

/* ---- the style guard: styles on the current path are not folded ---- */

struct style_stack {
    tt_segment *segments[FOLD_STYLE_DEPTH_LIMIT + 1];
    int depth = 0;
    const tt_display *display = nullptr;
};

bool style_enter(tt_segment *style, void *data)
{
    auto *stack = static_cast<style_stack *>(data);
    if (stack->display && segment_on_display_path(stack->display, style))
        return false;
    for (int i = 0; i < stack->depth; ++i)
        if (stack->segments[i] == style)
            return false;
    if (stack->depth > FOLD_STYLE_DEPTH_LIMIT)
        return false;
    stack->segments[stack->depth++] = style;
    return true;
}

void style_leave(tt_segment *, void *data)
{
    auto *stack = static_cast<style_stack *>(data);
    if (stack->depth > 0)
        --stack->depth;
}

/* ---- the selection-only parts of an attribute list ---- */

tt_net_rendition *apply_selection_callbacks(tt_net_rendition *r, tt_object_header *record)
{
    tt_attribute_reader reader = core_hooks.attribute_readers[TYPE_CALLBACK];
    if (!reader)
        return r;
    tt_attribute_view view{};
    reader(record, &view);
    tt_segment *owner = include_target(record->owner);
    for (int32_t i = 0; i < view.callbacks.count && view.callbacks.bindings; ++i) {
        const tt_callback_binding_view &b = view.callbacks.bindings[i];
        if (b.point < FIRST_SELECTION_CALLBACK || b.point > LAST_SELECTION_CALLBACK)
            continue;
        TC_Callback_Routine routine = nullptr;
        if (b.definition) {
            if (!live(b.definition))
                continue;
            routine = callback_definition_routine(b.definition);
        } else {
            tt_object_header **link = find_callback_name(b.name, b.length);
            if (!link || !*link)
                continue;
            routine = reinterpret_cast<tt_callback_name *>(*link)->routine;
        }
        auto as_slot = reinterpret_cast<void (*)()>(routine);
        if (r->callbacks->routines[b.point] == as_slot && r->callbacks->owners[b.point] == owner)
            continue;
        r = take(r, modify_callback_rendition(r));
        r->callbacks->routines[b.point] = as_slot;
        r->callbacks->owners[b.point] = owner;
        r->callbacks->data[b.point] = b.data;
    }
    release_attribute_view(&view);
    return r;
}

/* ---- the selection box ---- */

void clamp_box_to_rectangle(float *box, const int32_t *rect)
{
    box[0] = std::fmax(box[0], static_cast<float>(rect[0]));
    box[1] = std::fmin(box[1], static_cast<float>(rect[1]));
    box[2] = std::fmax(box[2], static_cast<float>(rect[2]));
    box[3] = std::fmin(box[3], static_cast<float>(rect[3]));
}

/* The window's visible pixel rectangle: its pixel extents within the
 * visible part its enclosing windows leave. */
void window_pixel_rect(const tt_net_rendition *r, int32_t *rect)
{
    const tt_extent_rendition *e = r->extent;
    rect[0] = std::max(e->pixel_extents[0], e->visible_pixel_extents[0]);
    rect[1] = std::min(e->pixel_extents[1], e->visible_pixel_extents[1]);
    rect[2] = std::max(e->pixel_extents[2], e->visible_pixel_extents[2]);
    rect[3] = std::min(e->pixel_extents[3], e->visible_pixel_extents[3]);
}

/* ---- path records ---- */

tt_selection_path *new_path_record()
{
    auto *p = static_cast<tt_selection_path *>(pool_alloc_zeroed(sizeof(tt_selection_path)));
    p->frame[0] = p->extent[0] = -1.0f;
    p->frame[1] = p->extent[1] = 1.0f;
    p->frame[2] = p->extent[2] = -1.0f;
    p->frame[3] = p->extent[3] = 1.0f;
    return p;
}

void save_masks(tt_selection_path *record, const tt_net_rendition *r)
{
    record->selectable = r->options->selectability[0];
    record->exact_action = r->options->selectability[1];
    record->invisible_selectable = r->options->selectability[2];
    record->visibility = r->options->visibility;
}

tt_net_rendition *load_masks(tt_net_rendition *r, const tt_selection_path *record)
{
    const tt_options_rendition *o = r->options;
    const uint32_t shown = record->visibility | record->invisible_selectable;
    if (o->selectability[0] == record->selectable && o->selectability[1] == record->exact_action &&
        o->selectability[2] == record->invisible_selectable && o->visibility == record->visibility &&
        o->visible_and_selectable == shown)
        return r;
    r = take(r, modify_options_rendition(r));
    r->options->selectability[0] = record->selectable;
    r->options->selectability[1] = record->exact_action;
    r->options->selectability[2] = record->invisible_selectable;
    r->options->visibility = record->visibility;
    r->options->visible_and_selectable = shown;
    return r;
}

/* The selectable kinds of a segment under the rendition. */
uint32_t selectable_kinds(const tt_segment *s, const tt_net_rendition *r)
{
    uint32_t m = s->contains & KIND_GEOMETRY;
    if (!(s->contains & CONTAINS_SELECTABLE_GEOMETRY))
        m &= r->options->selectability[0];
    return m;
}

/* The window's pixel rectangle into the transform part. */
tt_net_rendition *load_window_rectangle(tt_net_rendition *r)
{
    int32_t rect[4];
    window_pixel_rect(r, rect);
    if (std::memcmp(rect, r->transform->pixel_rectangle, sizeof rect) == 0)
        return r;
    r = take(r, modify_transform_rendition(r));
    std::memcpy(r->transform->pixel_rectangle, rect, sizeof rect);
    std::memcpy(r->transform->unframed_rectangle, rect, sizeof rect);
    return r;
}

/* ---- the derived tables ---- */

void push_detailed_table(tt_display *display)
{
    tt_driver_actions *t = push_derived_actions(display, "detailed selection");
    if (!t)
        return;
    const tt_driver_actions &standard = standard_driver_actions();
    if (window_draw_services().install_default_geometry_actions)
        window_draw_services().install_default_geometry_actions(t, PASS_DEFAULT_GEOMETRY);
    t->draw_dc_polyline = &detailed_selection_dc_polyline;
    t->draw_dc_polytriangle = &detailed_selection_dc_triangles;
    t->draw_dc_polygon = standard.draw_dc_polygon;
    t->draw_dc_ellipse = standard.draw_dc_ellipse;
    t->draw_dc_elliptical_arc = standard.draw_dc_elliptical_arc;
    t->draw_dc_outline_ellipse = standard.draw_dc_outline_ellipse;
    t->draw_dc_polymarker = standard.draw_dc_polymarker;
}

} // namespace

/* ---- visual selection ---- */

namespace {

/* The capture-test actions of the "visual selection" table: the
 * selection primitive hand-off of the drawing side records the
 * primitive in the window's deferral record, and the capture's count of
 * drawn pixels grows by one for each primitive that reaches it, so that a
 * primitive which survives clipping counts as visible. */
void count_into_capture(tt_net_rendition *r)
{
    if (tt_window_deferrals *w = enclosing_window_deferrals(r))
        ++w->drawn;
}

void capture_dc_polyline(tt_net_rendition *r, int32_t count, const tt_dc_point *points)
{
    select_dc_polyline(r, count, points);
    if (count > 1 || count < -1)
        count_into_capture(r);
}

void capture_dc_polytriangle(tt_net_rendition *r, int32_t count, const tt_dc_point *points)
{
    select_dc_polytriangle(r, count, points);
    if (count > 2 || count < -2)
        count_into_capture(r);
}

void capture_dc_colorized_polytriangle(tt_net_rendition *r, int32_t count, const tt_dc_point *points,
                                       const uint32_t *colors, int32_t single)
{
    select_dc_colorized_polytriangle(r, count, points, colors, single);
    if (count > 2 || count < -2)
        count_into_capture(r);
}

void capture_dc_gouraud_polytriangle(tt_net_rendition *r, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors)
{
    select_dc_gouraud_polytriangle(r, count, points, colors);
    if (count > 2 || count < -2)
        count_into_capture(r);
}

} // namespace

void push_visual_selection_table(tt_display *display, bool device_capture)
{
    tt_driver_actions *t = push_derived_actions(display, "visual selection");
    if (!t)
        return;
    // Against the device's own picture the device draws what is tested
    // (its occlusion queries count what passes its depth test); against
    // the window's capture the primitives are counted into the capture.
    if (!device_capture) {
        install_selection_handoff(t);
        t->draw_dc_polyline = &capture_dc_polyline;
        t->draw_dc_polytriangle = &capture_dc_polytriangle;
        t->draw_dc_colorized_polytriangle = &capture_dc_colorized_polytriangle;
        t->draw_dc_gouraud_polytriangle = &capture_dc_gouraud_polytriangle;
    }
    t->draw_3d_fast_edges = nullptr;
    t->draw_3d_nurbs_surface = no_op_action<decltype(t->draw_3d_nurbs_surface)>();
    t->draw_3d_polyedge_variant = no_op_action<decltype(t->draw_3d_polyedge_variant)>();
    t->draw_3d_tristrip_variant = no_op_action<decltype(t->draw_3d_tristrip_variant)>();
    t->draw_dc_colorized_polyline = no_op_action<decltype(t->draw_dc_colorized_polyline)>();
    t->draw_dc_gouraud_polyline = no_op_action<decltype(t->draw_dc_gouraud_polyline)>();
}

/* ---- attributes ---- */

tt_net_rendition *apply_selection_attributes(tt_net_rendition *rendition, tt_object_header *attributes)
{
    if (!rendition || !attributes)
        return rendition;
    style_stack stack;
    stack.display = rendition->display;
    const tt_style_guard guard{&style_enter, &style_leave, &stack};
    const tt_style_guard *outer = set_style_guard(&guard);
    tt_net_rendition *r = rendition_apply_attributes(rendition, attributes, FOLD_WHOLE_LIST);
    set_style_guard(outer);
    // From here on r is owned here when it differs from the rendition given.
    const bool owned = r != rendition;
    if (!owned)
        r = clone_net_rendition(rendition);
    for (tt_object_header *a = attributes; a && a->type <= LAST_ATTRIBUTE_TYPE; a = a->next) {
        if (!live(a))
            continue;
        if (a->type == TYPE_HEURISTICS)
            r = apply_selection_limits(r, a);
        else if (a->type == TYPE_CALLBACK)
            r = apply_selection_callbacks(r, a);
    }
    // The caller owns the answer beside `rendition` only when it differs.
    if (!owned && r->serial == rendition->serial) {
        free_net_rendition(r);
        return rendition;
    }
    return r;
}

/* ---- path records ---- */

tt_selection_path *build_selection_path(tt_segment *segment, tt_selection_path **top)
{
    tt_selection_path *bottom = nullptr, *below = nullptr;
    for (tt_segment *s = segment; s && s->header.type == TYPE_SEGMENT; s = include_target(s->header.owner)) {
        tt_selection_path *p = new_path_record();
        p->segment = s;
        p->entered = &s->header;
        p->window_depth = -1;
        if (below) {
            below->parent = p;
            p->child = below;
        } else {
            bottom = p;
        }
        below = p;
    }
    if (top)
        *top = below;
    return bottom;
}

void init_selection_path_record(tt_selection_path *record, const tt_net_rendition *rendition)
{
    record->frame[0] = record->extent[0] = -1.0f;
    record->frame[1] = record->extent[1] = 1.0f;
    record->frame[2] = record->extent[2] = -1.0f;
    record->frame[3] = record->extent[3] = 1.0f;
    save_masks(record, rendition);
}

/* ---- the box of one window ---- */

bool compute_selection_box(tt_selection_path *record, tt_net_rendition *rendition, tt_selection_context *context)
{
    const tt_selection_event *event = context->event;
    float box[4] = {event->x_range[0], event->x_range[1], event->y_range[0], event->y_range[1]};
    if (!event->start_segment) {
        // Into the window's own coordinates: clamped to its visible part,
        // then mapped from its frame onto -1..1.
        box[0] = std::fmax(box[0], record->extent[0]);
        box[1] = std::fmin(box[1], record->extent[1]);
        box[2] = std::fmax(box[2], record->extent[2]);
        box[3] = std::fmin(box[3], record->extent[3]);
        for (int axis = 0; axis < 2; ++axis) {
            const float c = (record->frame[2 * axis] + record->frame[2 * axis + 1]) * 0.5f;
            const float h = (record->frame[2 * axis + 1] - record->frame[2 * axis]) * 0.5f;
            for (int k = 0; k < 2; ++k)
                box[2 * axis + k] = h != 0.0f ? (box[2 * axis + k] - c) / h : 0.0f;
        }
    }
    context->selection_x = (box[0] + box[1]) * 0.5f;
    context->selection_y = (box[2] + box[3]) * 0.5f;
    context->depth_low = event->z_range[0];
    context->depth_high = event->z_range[1];
    if (!(context->flags & SELECTION_VOLUME)) {
        // Window coordinates span the window's pixels whatever the camera's
        // field: x and y map onto the window's pixel extents (the camera's
        // aspect-corrected scale would move every pick off the centre line
        // of a window whose shape differs from its field). Depth maps as
        // the drawing maps it.
        float scale[3], centre[3];
        window_pixel_scale(rendition, scale, centre);
        const int32_t *extents = rendition->extent->pixel_extents;
        scale[0] = static_cast<float>(extents[1] - extents[0]) * 0.5f;
        centre[0] = static_cast<float>(extents[0] + extents[1]) * 0.5f;
        scale[1] = static_cast<float>(extents[3] - extents[2]) * 0.5f;
        centre[1] = static_cast<float>(extents[2] + extents[3]) * 0.5f;
        float px[2] = {centre[0] + scale[0] * box[0], centre[0] + scale[0] * box[1]};
        float py[2] = {centre[1] + scale[1] * box[2], centre[1] + scale[1] * box[3]};
        box[0] = std::fmin(px[0], px[1]);
        box[1] = std::fmax(px[0], px[1]);
        box[2] = std::fmin(py[0], py[1]);
        box[3] = std::fmax(py[0], py[1]);
        const int32_t *rect = rendition->transform->pixel_rectangle;
        if (box[1] < rect[0] - BOX_TOLERANCE || box[0] > rect[1] + BOX_TOLERANCE ||
            box[3] < rect[2] - BOX_TOLERANCE || box[2] > rect[3] + BOX_TOLERANCE)
            return false;
        clamp_box_to_rectangle(box, rect);
        float d[2] = {centre[2] + scale[2] * event->z_range[0], centre[2] + scale[2] * event->z_range[1]};
        context->depth_low = std::fmin(d[0], d[1]);
        context->depth_high = std::fmax(d[0], d[1]);
    }
    std::memcpy(context->box, box, sizeof box);
    context->pixel_x = (box[0] + box[1]) * 0.5f;
    context->pixel_y = (box[2] + box[3]) * 0.5f;
    context->pixel_depth = 0.0f;
    return true;
}

namespace {

/* Whether a record deeper down the chain from `record` carries a window,
 * and whether every deeper window lets the windows before it show. */
void deeper_windows(const tt_selection_path *record, bool *any, bool *all_clear)
{
    *any = false;
    *all_clear = true;
    for (const tt_selection_path *p = record->child; p; p = p->child) {
        if (!(p->segment && (p->segment->segment_flags & SEGMENT_HAS_WINDOW)))
            continue;
        *any = true;
        if (p->window_depth != 0 || !(p->segment->segment_flags & SEGMENT_CLEAR_WINDOW))
            *all_clear = false;
    }
}

/* The includes on the record chain upward, innermost first (pool nodes,
 * freed by free_include_nodes). */
tt_selection_include *includes_upward(const tt_selection_path *record)
{
    tt_selection_include *head = nullptr, *tail = nullptr;
    for (const tt_selection_path *p = record; p; p = p->parent) {
        if (!p->entered || (p->entered->type != TYPE_INCLUDE && p->entered->type != TYPE_INSTANCE))
            continue;
        auto *n = static_cast<tt_selection_include *>(pool_alloc_zeroed(sizeof(tt_selection_include)));
        n->include = p->entered;
        if (tail)
            tail->next = n;
        else
            head = n;
        tail = n;
    }
    return head;
}

void free_include_nodes(tt_selection_include *list)
{
    while (list) {
        tt_selection_include *next = list->next;
        pool_free(sizeof(tt_selection_include), list);
        list = next;
    }
}

/* Proximity, half-widths and the box for the record's window (the box
 * already in pixels, clamped to the window). */
void set_proximity(tt_selection_context *c, const tt_net_rendition *r)
{
    const bool volume = (c->flags & SELECTION_VOLUME) != 0;
    if (!(c->flags & SELECTION_AREA)) {
        float p = c->display->options.selection_proximity;
        if (!(p >= 0.0f) || p > PROXIMITY_CEILING)
            p = PROXIMITY_CEILING;
        c->half_width_x = p * c->pixel_scale_x;
        c->half_width_y = p * c->pixel_scale_y;
        c->proximity_limit = p * p;
        c->box[0] -= c->half_width_x;
        c->box[1] += c->half_width_x;
        c->box[2] -= c->half_width_y;
        c->box[3] += c->half_width_y;
    } else {
        c->half_width_x = c->half_width_y = AREA_LIMIT;
        c->proximity_limit = AREA_LIMIT;
    }
    if (!volume) {
        int32_t rect[4];
        std::memcpy(rect, r->transform->pixel_rectangle, sizeof rect);
        clamp_box_to_rectangle(c->box, rect);
        c->pixel_x = std::fmin(std::fmax(c->pixel_x, static_cast<float>(rect[0])), static_cast<float>(rect[1]));
        c->pixel_y = std::fmin(std::fmax(c->pixel_y, static_cast<float>(rect[2])), static_cast<float>(rect[3]));
    }
    if (!c->outline_count) {
        float hx = std::fmax(c->pixel_x - c->box[0], c->box[1] - c->pixel_x);
        float hy = std::fmax(c->pixel_y - c->box[2], c->box[3] - c->pixel_y);
        if (c->flags & SELECTION_AREA_UNBOUNDED_DEPTH)
            hx = hy = std::sqrt(hx * hx + hy * hy);
        c->half_width_x = hx;
        c->half_width_y = hy;
        if (c->flags & SELECTION_AREA) {
            if (volume)
                c->proximity_limit = hx * hx + hy * hy;
            else {
                const float dx = hx / c->pixel_scale_x, dy = hy / c->pixel_scale_y;
                c->proximity_limit = dx * dx + dy * dy;
            }
        }
    }
}

/* The window hit of the record's segment. */
void hit_window(tt_net_rendition *r, tt_segment *segment)
{
    if (auto routine = reinterpret_cast<window_routine>(callback(r, CALLBACK_SELECT_WINDOW))) {
        routine(r, segment);
        return;
    }
    float scale[3], centre[3];
    window_pixel_scale(r, scale, centre);
    record_selection_hit(r, &segment->header, -1, -1, -1, centre[2], SELECTION_WINDOW_PROXIMITY, KIND_WINDOWS,
                         nullptr);
}

void select_in_record(tt_net_rendition *received, tt_selection_path *record);

} // namespace

void select_along_path(tt_net_rendition *received, tt_selection_path *record, bool follow)
{
    tt_selection_context *c = context_of(received);
    if (!c || !record)
        return;
    tt_net_rendition *r = load_masks(clone_net_rendition(received), record);
    if (follow) {
        while (record->child) {
            bool any = false, all_clear = true;
            deeper_windows(record, &any, &all_clear);
            const uint32_t f = record->segment ? record->segment->segment_flags : 0;
            if (carries_window(record->segment) && !(f & SEGMENT_CLEAR_WINDOW) && any && all_clear) {
                select_in_record(r, record);
                if (c->stop)
                    break;
            }
            tt_selection_path *child = record->child;
            // Earlier sibling windows first, the earliest first.
            tt_selection_path *alternatives[64];
            int n = 0;
            for (tt_selection_path *a = child->alternative; a && n < 64; a = a->alternative)
                alternatives[n++] = a;
            while (n-- > 0 && !c->stop) {
                tt_net_rendition *ra = apply_selection_attributes(r, alternatives[n]->segment->attributes);
                const bool own = ra != r;
                if (!own)
                    ra = clone_net_rendition(r);
                if (carries_window(alternatives[n]->segment) && !(c->flags & SELECTION_VOLUME))
                    ra = load_window_rectangle(ra);
                select_along_path(ra, alternatives[n], true);
                free_net_rendition(ra);
            }
            if (c->stop)
                break;
            if (child->segment && child->segment->attributes)
                r = take(r, apply_selection_attributes(r, child->segment->attributes));
            if (carries_window(child->segment) && !(c->flags & SELECTION_VOLUME) &&
                !(r->transform->flags & TRANSFORM_RECTANGLE_FIXED))
                r = load_window_rectangle(r);
            save_masks(child, r);
            record = child;
        }
    }
    if (!c->stop)
        select_in_record(r, record);
    free_net_rendition(r);
}

namespace {

/* The window's capture for visual selection, held by its deferral record
 * (the display's create_image makes its image, RGBA at the window's pixel
 * size, when there is none). The pass's pixel rectangle narrows to the
 * whole pixels of the box. The capture is drawn again, through the
 * display's draw_segment_tree and then the windows that walk deferred (as
 * an update draws them after the root), when it is missing, was drawn
 * before the latest update of the world, or does not cover the box; the
 * update serial and the rectangle it was drawn for are kept in the
 * record's selection words. Its count of drawn pixels is cleared. */
tt_net_rendition *prepare_capture(tt_net_rendition *r, tt_selection_context *c, tt_segment *segment)
{
    // A private extent part keeps the record, so that every item below
    // finds its window's capture.
    r = take(r, modify_extent_rendition(r));
    tt_window_deferrals *w = get_window_deferrals(r, segment);
    if (!w)
        return r;
    tt_display *display = c->display;
    r = take(r, modify_transform_rendition(r));
    int32_t *rect = r->transform->pixel_rectangle;
    rect[0] = std::max(rect[0], static_cast<int32_t>(std::floor(c->box[0])));
    rect[1] = std::min(rect[1], static_cast<int32_t>(std::ceil(c->box[1])));
    rect[2] = std::max(rect[2], static_cast<int32_t>(std::floor(c->box[2])));
    rect[3] = std::min(rect[3], static_cast<int32_t>(std::ceil(c->box[3])));
    const bool missing = w->window_image == nullptr;
    if (missing && display->actions && display->actions->create_image) {
        const int32_t *px = r->extent->pixel_extents;
        const int32_t width = px[1] - px[0] + 1, height = px[3] - px[2] + 1;
        if (width > 0 && height > 0)
            display->actions->create_image(r, width, height, IMAGE_RGBA, &w->window_image, &w->window_companion);
    }
    const tt_world *world = _TOLVAR;
    const int32_t serial = world ? world->update_count : 0;
    const int32_t *kept = w->selection_rectangle;
    const bool covers = kept[0] <= rect[0] && kept[1] >= rect[1] && kept[2] <= rect[2] && kept[3] >= rect[3];
    if (missing || w->selection_state[CAPTURE_SERIAL_WORD] < serial || !covers) {
        if (display->actions && display->actions->draw_segment_tree) {
            // Drawing a deferred window ends with freeing the deferral
            // records whose work is done, the window's own among them:
            // this one holds the capture, so the records are kept while
            // the capture is drawn.
            const int32_t holding = display->windows.record_holding;
            display->windows.record_holding = -1;
            display->actions->draw_segment_tree(r, segment);
            process_deferred_windows(display);
            display->windows.record_holding = holding;
        }
        w->selection_state[CAPTURE_SERIAL_WORD] = serial;
        std::memcpy(w->selection_rectangle, rect, sizeof w->selection_rectangle);
    }
    w->drawn = 0;
    return r;
}

/* Whether the display counts samples with occlusion queries of its own:
 * the table in use has the three query actions, none of them the empty
 * standard one. */
bool counts_samples(const tt_display *display)
{
    const tt_driver_actions *t = display->actions;
    const tt_driver_actions &standard = standard_driver_actions();
    return t && t->begin_occlusion_query && t->end_occlusion_query && t->get_occlusion_query_result &&
           t->begin_occlusion_query != standard.begin_occlusion_query &&
           t->get_occlusion_query_result != standard.get_occlusion_query_result &&
           !action_is_return_0(t->begin_occlusion_query) && !action_is_return_0(t->get_occlusion_query_result);
}

/* The capture of visual selection on a display with occlusion queries:
 * the device's own picture. The pass's pixel rectangle narrows to the
 * whole pixels of the box; the device is started (finish_update ends it
 * when the selection is done) and the window's subtree drawn again through
 * draw_segment_tree, and the windows it deferred after it, so that its
 * depth buffer holds what the box shows now. What is tested afterwards is drawn with the depth test on and
 * without writing depth: a query counts the samples of an item that are
 * not behind what the picture holds. */
tt_net_rendition *prepare_device_capture(tt_net_rendition *r, tt_selection_context *c, tt_segment *segment)
{
    tt_display *display = c->display;
    r = take(r, modify_transform_rendition(r));
    int32_t *rect = r->transform->pixel_rectangle;
    rect[0] = std::max(rect[0], static_cast<int32_t>(std::floor(c->box[0])));
    rect[1] = std::min(rect[1], static_cast<int32_t>(std::ceil(c->box[1])));
    rect[2] = std::max(rect[2], static_cast<int32_t>(std::floor(c->box[2])));
    rect[3] = std::min(rect[3], static_cast<int32_t>(std::ceil(c->box[3])));
    if (display->actions->start_update)
        display->actions->start_update(display);
    if (display->actions->draw_segment_tree) {
        display->actions->draw_segment_tree(r, segment);
        process_deferred_windows(display);
    }
    r = take(r, set_transform_depth_settings(r, -1, -1, display->device.z_maximum));
    r = take(r, modify_transform_rendition(r));
    r->transform->depth_writes_off = RENDITION_YES;
    return r;
}

/* A framed window: the frame's insets, from the user "draw window frame"
 * routine or the display's draw_window_frame asked only to measure (the
 * selection draws nothing), shrink the window's pixel extents; the pixel
 * aspect follows the inner rectangle, as the window redraw of the update
 * computes it, and the pass's pixel rectangle narrows to it. Items in the
 * frame's band are then outside the window the selection searches. */
tt_net_rendition *narrow_by_window_frame(tt_net_rendition *r)
{
    tt_display *display = r->display;
    r = take(r, modify_extent_rendition(r));
    r = take(r, modify_transform_rendition(r));
    tt_extent_rendition *extent = r->extent;
    int32_t *px = extent->pixel_extents;
    const tt_pixel_rectangle area = {px[0], px[1], px[2], px[3]};
    using frame_routine = driver_action_types::draw_window_frame_action;
    if (r->callbacks && r->callbacks->routines[CALLBACK_DRAW_WINDOW_FRAME])
        reinterpret_cast<frame_routine>(r->callbacks->routines[CALLBACK_DRAW_WINDOW_FRAME])(
            r, &area, extent->frame_widths, FRAME_MEASURE_ONLY);
    else if (display->actions && display->actions->draw_window_frame)
        display->actions->draw_window_frame(r, &area, extent->frame_widths, FRAME_MEASURE_ONLY);
    px[0] += extent->frame_widths[0];
    px[1] -= extent->frame_widths[1];
    px[2] += extent->frame_widths[2];
    px[3] -= extent->frame_widths[3];
    const int32_t across = px[1] - px[0], up = px[3] - px[2];
    if (across > 0 && up >= 0) {
        const float device_aspect =
            display->geometry.pixel_aspect_ratio > 0 ? display->geometry.pixel_aspect_ratio : 1.0f;
        extent->pixel_aspect = static_cast<float>(up) / static_cast<float>(across) * device_aspect;
    }
    int32_t *rect = r->transform->pixel_rectangle;
    rect[0] = std::max(rect[0], px[0]);
    rect[1] = std::min(rect[1], px[1]);
    rect[2] = std::max(rect[2], px[2]);
    rect[3] = std::min(rect[3], px[3]);
    return r;
}

/* The cutting planes of the record's window, as the window redraw gives
 * them to the drawing: the sections of the window's whole subtree (a
 * section cuts everything in its window, wherever it stands below it),
 * then the segment's own local sections. While a set is in force the hit
 * tests measure only what the sets keep. */
tt_net_rendition *prepare_cutting_planes(tt_net_rendition *r, tt_segment *segment)
{
    r = take(r, reset_net_cutting_planes(r, segment));
    if (segment->cutting_plane_count > 0)
        r = take(r, add_segment_cutting_planes(segment, r));
    const tt_cutting_planes *planes = r->transform->cutting_planes;
    if (planes && planes->sets && !(r->transform->flags & TRANSFORM_CUTTING_PLANES)) {
        r = take(r, modify_transform_rendition(r));
        r->transform->flags |= TRANSFORM_CUTTING_PLANES;
    }
    return r;
}

void select_in_record(tt_net_rendition *received, tt_selection_path *record)
{
    tt_selection_context *c = context_of(received);
    tt_display *display = c->display;
    tt_segment *segment = record->segment;
    if (!segment)
        return;
    tt_net_rendition *r = clone_net_rendition(received);
    if (!compute_selection_box(record, r, c)) {
        free_net_rendition(r);
        return;
    }
    tt_selection_include *saved_includes = c->include_path;
    tt_selection_include *includes = includes_upward(record);
    c->include_path = includes;

    const bool volume = (c->flags & SELECTION_VOLUME) != 0;
    if (!volume && (r->window->frame_flags & WINDOW_DRAW_FRAME) &&
        (carries_window(segment) || segment == display->driver_segment))
        r = narrow_by_window_frame(r);
    const uint32_t m = selectable_kinds(segment, r);
    c->related_limit = r->options->heuristics[0];
    if (!volume) {
        const int32_t mode = r->transform->projection_mode;
        // Hits are ranked by depth: the projections that drop it keep it.
        if (mode == PROJECTION_MODE_AFFINE || mode == PROJECTION_MODE_PERSPECTIVE) {
            r = take(r, modify_transform_rendition(r));
            r->transform->projection_mode =
                mode == PROJECTION_MODE_AFFINE ? PROJECTION_MODE_AFFINE_DEPTH : PROJECTION_MODE_PERSPECTIVE_DEPTH;
        }
        if ((r->options->selectability[0] & KIND_WINDOWS) &&
            (carries_window(segment) || segment == display->driver_segment))
            hit_window(r, segment);
    }
    if (!c->stop && m) {
        display->change_word |= SELECTION_IN_PROGRESS_BITS;
        set_proximity(c, r);
        const bool inverted = c->box[1] < c->box[0] - BOX_TOLERANCE && c->box[3] < c->box[2] - BOX_TOLERANCE;
        if (!inverted) {
            r = prepare_cutting_planes(r, segment);
            bool visual = false, device_capture = false;
            if ((r->transform->heuristics & HEURISTIC_VISUAL_SELECTION) && !volume) {
                visual = true;
                c->flags |= SELECTION_VISUAL;
                c->visual_capture = 0;
                // A display that counts samples is its own capture.
                device_capture = counts_samples(display);
                if (device_capture) {
                    c->visual_capture = 1;
                    r = prepare_device_capture(r, c, segment);
                } else {
                    r = prepare_capture(r, c, segment);
                }
                push_visual_selection_table(display, device_capture);
            }
            // Lines the standard device polyline breaks up report their
            // hits segment by segment to the detailed pass.
            r = take(r, modify_transform_rendition(r));
            r->transform->flags |= TRANSFORM_SELECTION_RECORDING;
            push_detailed_table(display);
            selection_walk(r, record->entered ? record->entered : &segment->header);
            pop_derived_actions(display);
            if (visual) {
                pop_derived_actions(display);
                // The device started for its own capture is finished.
                if (device_capture && display->actions && display->actions->finish_update)
                    display->actions->finish_update(display);
                c->flags &= ~SELECTION_VISUAL;
            }
        }
    }
    c->include_path = saved_includes;
    free_include_nodes(includes);
    free_net_rendition(r);
}

} // namespace

/* ---- the clip region ---- */

bool selection_hits_clip_region(tt_net_rendition *rendition)
{
    tt_selection_context *c = context_of(rendition);
    const tt_draw_clip_region *region = rendition->transform ? rendition->transform->clip_region : nullptr;
    if (!c || !region || region->point_count < 2 || !region->points)
        return true;
    const float sx = c->pixel_x, sy = c->pixel_y;
    const int32_t n = region->point_count;
    const float *p = region->points;
    bool inside = false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[3 * i], yi = p[3 * i + 1], xj = p[3 * j], yj = p[3 * j + 1];
        if ((yi > sy) != (yj > sy) && sx < (xj - xi) * (sy - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    if (inside)
        return true;
    // An edge within reach of the selection point, clipped to the box.
    const float ix = 1.0f / c->pixel_scale_x, iy = 1.0f / c->pixel_scale_y;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        float ax = p[3 * j], ay = p[3 * j + 1], bx = p[3 * i], by = p[3 * i + 1];
        float t0 = 0.0f, t1 = 1.0f;
        const float dx = bx - ax, dy = by - ay;
        const float edges[4][2] = {{-dx, ax - c->box[0]}, {dx, c->box[1] - ax}, {-dy, ay - c->box[2]},
                                   {dy, c->box[3] - ay}};
        bool outside = false;
        for (const auto &e : edges) {
            if (e[0] == 0.0f) {
                if (e[1] < 0.0f)
                    outside = true;
                continue;
            }
            const float t = e[1] / e[0];
            if (e[0] < 0.0f)
                t0 = std::fmax(t0, t);
            else
                t1 = std::fmin(t1, t);
        }
        if (outside || t0 > t1)
            continue;
        const float cx = ax + dx * t0, cy = ay + dy * t0, ex = ax + dx * t1, ey = ay + dy * t1;
        const float ux = ex - cx, uy = ey - cy;
        const float len2 = ux * ux + uy * uy;
        float t = 0.0f;
        if (len2 >= 1e-12f)
            t = std::fmin(1.0f, std::fmax(0.0f, ((sx - cx) * ux + (sy - cy) * uy) / len2));
        const float qx = (cx + ux * t - sx) * ix, qy = (cy + uy * t - sy) * iy;
        if (qx * qx + qy * qy <= c->proximity_limit)
            return true;
    }
    return false;
}

/* ---- the dispatcher ---- */

namespace {

bool try_callback(tt_net_rendition *r, int32_t point, tt_object_header *item)
{
    if (auto routine = reinterpret_cast<item_routine>(callback(r, point))) {
        routine(r, item);
        return true;
    }
    return false;
}

void dispatch_item(tt_net_rendition *r, tt_object_header *item, uint32_t k)
{
    switch (item->type) {
    case TYPE_LIGHT:
        if (reinterpret_cast<const tt_light *>(item)->kind != LIGHT_AREA)
            return;
        if (try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_LIGHTS)
            select_polyline_or_polygon(r, item, -1);
        return;
    case TYPE_POLYGON:
        if (try_callback(r, CALLBACK_SELECT_POLYGON, item) || try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_FACES)
            select_polyline_or_polygon(r, item, -1);
        else if (k & KIND_EDGES)
            select_polyline_or_polygon(r, item, 0);
        return;
    case TYPE_CIRCLE:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_ELLIPSE:
        if (try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_FACES)
            select_circle_family(r, item, -1);
        else if (k & KIND_EDGES)
            select_circle_family(r, item, 0);
        return;
    case TYPE_LINE:
    case TYPE_POLYLINE:
        if (try_callback(r, CALLBACK_SELECT_POLYLINE, item) || try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_LINES)
            select_polyline_or_polygon(r, item, 0);
        return;
    case TYPE_NURBS_CURVE:
        if (try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_LINES)
            select_nurbs_curve(r, item);
        return;
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC:
        if (try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_LINES)
            select_arc(r, item);
        return;
    case TYPE_MARKER:
        if (try_callback(r, CALLBACK_SELECT_MARKER, item) || try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_MARKERS_ONLY)
            select_marker(r, item);
        return;
    case TYPE_TEXT:
        if (try_callback(r, CALLBACK_SELECT_3D_TEXT, item) || try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if ((k & KIND_TEXT) && reinterpret_cast<const tt_text *>(item)->character_count > 0)
            select_text(r, item);
        return;
    case TYPE_GRID:
        if (try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_GRID)
            select_grid(item, r);
        return;
    case TYPE_IMAGE:
        if (try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            return;
        if (k & KIND_IMAGES)
            select_image(item, r);
        return;
    case TYPE_SHELL:
    case TYPE_MESH:
        if (!try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            select_shell(r, item);
        return;
    case TYPE_CYLINDER:
        if (!try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            select_cylinder(r, item);
        return;
    case TYPE_POLYCYLINDER:
        if (!try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            select_polycylinder(r, item);
        return;
    case TYPE_SPHERE:
        if (!try_callback(r, CALLBACK_SELECT_GEOMETRY, item))
            select_sphere(r, item);
        return;
    case TYPE_NURBS_SURFACE:
        // NURBS surfaces are not drawn by this system: only a user
        // routine selects them.
        try_callback(r, CALLBACK_SELECT_GEOMETRY, item);
        return;
    default:
        return;
    }
}

uint32_t dispatch_kinds(const tt_net_rendition *r)
{
    const tt_options_rendition *o = r->options;
    return (o->visibility | o->selectability[2]) & o->selectability[0];
}

} // namespace

void select_segment_contents(tt_net_rendition *rendition, tt_object_header *first)
{
    tt_selection_context *c = context_of(rendition);
    if (!c)
        return;
    tt_display *display = rendition->display;
    const uint32_t k = dispatch_kinds(rendition);
    const bool preparing = shell_pick_preparation_running();
    tt_object_header *saved = display->current_item;
    for (tt_object_header *item = first; item && !c->stop; item = item->next) {
        if (item->type > TYPE_STRING_CURSOR)
            break;
        // The cutting sections at the head of the list cut what is
        // selected; they are not selected themselves.
        if (item->type < TYPE_LIGHT)
            continue;
        if (!live(item))
            continue;
        // A preparation of picks has only shells and meshes to build for.
        if (preparing && item->type != TYPE_SHELL && item->type != TYPE_MESH)
            continue;
        display->current_item = item;
        dispatch_item(rendition, item, k);
    }
    display->current_item = saved;
}

void select_one_item(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = context_of(rendition);
    if (!c || !item || !live(item) || c->stop)
        return;
    tt_display *display = rendition->display;
    tt_object_header *saved = display->current_item;
    display->current_item = item;
    dispatch_item(rendition, item, dispatch_kinds(rendition));
    display->current_item = saved;
}

/* ---- the walk ---- */

namespace {

/* Culling by the segment's bounding volume against the search box. */
bool selection_culled(tt_net_rendition *r, tt_selection_context *c, tt_segment *s, uint32_t k)
{
    const tt_world *world = _TOLVAR;
    const tt_bounding *volume = s->bounds;
    if (!volume || !world || !(world->system_flags.load() & SYSTEM_BOUNDING_VOLUMES) ||
        !(r->transform->heuristics & HEURISTIC_VIEW_FRUSTUM_CULLING) || (c->flags & SELECTION_VOLUME))
        return false;
    if (s->contains & (CONTAINS_WINDOWS | CONTAINS_MASKED_TRANSFORM))
        return false;
    if ((s->contains & CONTAINS_MARKERS) &&
        ((k & KIND_MARKERS_ONLY) || (s->contains & CONTAINS_SELECTABLE_GEOMETRY)))
        return false;
    if (volume->flags & BOUNDING_ANCHOR_POINT)
        return false;
    // A text's anchor bounds none of its letters (see the draw walk): a
    // pick on the letters of text sized in object units lies outside it.
    if (volume->flags & BOUNDING_TEXT_ANCHOR)
        return false;
    float h = 1.0f;
    if (r->marker && r->marker->half_width > 0.0f)
        h = std::fmax(r->marker->half_width, r->marker->half_height);
    const int32_t clip[4] = {static_cast<int32_t>(std::floor(c->box[0])), static_cast<int32_t>(std::ceil(c->box[1])),
                             static_cast<int32_t>(std::floor(c->box[2])), static_cast<int32_t>(std::ceil(c->box[3]))};
    const float culling[4] = {c->box[0] - h, c->box[1] + h, c->box[2] - h, c->box[3] + h};
    const int32_t limit = r->options->heuristics[CULLING_SIZE_LIMIT_WORD] - static_cast<int32_t>(2.0f * h);
    return cull_bounding_volume(r, clip, culling, volume, limit) == CULL_OUTSIDE;
}

/* Runs a user "select segment tree" or "select segment" routine for the
 * entry; true when one ran. */
bool run_segment_callback(tt_net_rendition *r, tt_object_header *N, tt_segment *S)
{
    tt_display *display = r->display;
    auto tree = reinterpret_cast<segment_routine>(callback(r, CALLBACK_SELECT_SEGMENT_TREE));
    auto plain = reinterpret_cast<segment_routine>(callback(r, CALLBACK_SELECT_SEGMENT));
    if (!tree && !plain)
        return false;
    tt_segment_info info{};
    info.segment = reinterpret_cast<tt_segment *>(N);
    info.resolved = S;
    tt_selection_callback_node node{display->selection_callbacks, N, S};
    display->selection_callbacks = &node;
    display->selection_continue = -1;
    if (tree) {
        tt_net_rendition *copy = clone_net_rendition(r);
        copy = take(copy, modify_callback_rendition(copy));
        copy->callbacks->routines[CALLBACK_SELECT_SEGMENT_TREE] = nullptr;
        tree(copy, &info);
        free_net_rendition(copy);
    } else {
        plain(r, &info);
    }
    display->selection_callbacks = node.next;
    display->selection_continue = 0;
    return true;
}

bool last_live(tt_object_header *e)
{
    for (tt_object_header *n = e->next; n; n = n->next)
        if (!(n->flags & OBJECT_DELETED))
            return false;
    return true;
}

} // namespace

void selection_walk(tt_net_rendition *received, tt_object_header *entry)
{
    tt_selection_context *c = context_of(received);
    if (!c || !entry || c->stop)
        return;
    tt_display *display = received->display;
    tt_segment_path *saved_path = display->segment_path;
    tt_net_rendition *R = clone_net_rendition(received);
    tt_object_header *N = entry;
    const int32_t entry_no_sort = c->no_sort;
    bool continued = false;

    for (;;) {
        float saved_box[4];
        std::memcpy(saved_box, c->box, sizeof saved_box);
        bool box_narrowed = false;
        display->selection_walked = N;
        tt_segment *S = include_target(N);
        if (!S || c->stop)
            break;
        // The walk's current path, which the intermediate-mode interface reads.
        auto *node = static_cast<tt_segment_path *>(pool_alloc_zeroed(sizeof(tt_segment_path)));
        node->node = N->type == TYPE_INCLUDE ? &S->header : N;
        node->outer = display->segment_path;
        display->segment_path = node;

        if (!display->selection_continue) {
            if (run_segment_callback(R, N, S))
                break;
        } else {
            // A select routine continues the walk here.
            display->selection_continue = 0;
            continued = true;
            int32_t rect[4];
            window_pixel_rect(R, rect);
            if (rect[1] < c->box[0] || rect[0] > c->box[1] || rect[3] < c->box[2] || rect[2] > c->box[3])
                break;
            clamp_box_to_rectangle(c->box, rect);
            box_narrowed = true;
        }
        const uint32_t k = dispatch_kinds(R);
        if (selection_culled(R, c, S, k))
            break;
        if (R->transform->clip_region && !selection_hits_clip_region(R))
            break;
        select_segment_contents(R, S->geometry);

        tt_object_header *tail = nullptr;
        tt_net_rendition *tail_rendition = nullptr;
        tt_object_header *first = N->type == TYPE_INSTANCE ? reinterpret_cast<tt_instance *>(N)->children : S->contents;
        for (tt_object_header *E = first; E && !c->stop; E = E->next) {
            if (E->flags & OBJECT_DELETED)
                continue;
            tt_object_header *via_include = nullptr;
            if (E->type == TYPE_INCLUDE) {
                via_include = E;
            } else if (E->type == TYPE_INSTANCE) {
                tt_object_header *stands = reinterpret_cast<tt_instance *>(E)->stands_for;
                if (stands && stands->type == TYPE_INCLUDE)
                    via_include = stands;
            } else if (E->type != TYPE_SEGMENT) {
                continue;
            }
            if (via_include) {
                auto *include = reinterpret_cast<tt_include *>(via_include);
                const tt_window_rendition *window = R->window;
                if (include->conditions &&
                    !evaluate_condition_expression(include->conditions, window ? window->conditions : nullptr,
                                                   window ? window->condition_words : 0))
                    continue;
                if (E == via_include)
                    instance_include(include);
            }
            tt_segment *child = include_target(E);
            if (!child || !live(&child->header))
                continue;
            if (segment_on_display_path(display, child))
                continue;  // an include cycle: the segment is being selected already
            if (!via_include && (child->segment_flags & SEGMENT_HAS_WINDOW))
                continue;  // windows are selected through their own path records
            tt_net_rendition *Rc = R;
            ++Rc->reference_count;
            if (child->attributes) {
                Rc = take(Rc, apply_selection_attributes(Rc, child->attributes));
                if (Rc->transform->camera != R->transform->camera && window_draw_services().compute_text_bounding)
                    window_draw_services().compute_text_bounding(Rc, child);
            }
            if (!selectable_kinds(child, Rc)) {
                free_net_rendition(Rc);
                continue;
            }
            if (child->cutting_plane_count > 0)
                Rc = take(Rc, add_segment_cutting_planes(child, Rc));
            const int32_t saved_no_sort = c->no_sort;
            c->no_sort = (E->flags & OBJECT_FRONT) ? 1 : 0;
            tt_object_header *walked = E->type == TYPE_INCLUDE ? &child->header : E;
            if (!via_include && last_live(E) && !box_narrowed) {
                tail = walked;
                tail_rendition = Rc;
                break;
            }
            tt_selection_include include_node{c->include_path, via_include};
            if (via_include)
                c->include_path = &include_node;
            selection_walk(Rc, walked);
            if (via_include)
                c->include_path = include_node.next;
            c->no_sort = saved_no_sort;
            free_net_rendition(Rc);
        }
        if (box_narrowed)
            std::memcpy(c->box, saved_box, sizeof saved_box);
        if (!tail)
            break;
        free_net_rendition(R);
        R = tail_rendition;
        c->no_sort = (tail->flags & OBJECT_FRONT) ? 1 : 0;
        N = tail;
    }
    while (display->segment_path && display->segment_path != saved_path) {
        tt_segment_path *p = display->segment_path;
        display->segment_path = p->outer;
        pool_free(sizeof(tt_segment_path), p);
    }
    free_net_rendition(R);
    c->no_sort = entry_no_sort;
    // A routine that continues the walk twice gets the same walk twice.
    if (continued)
        display->selection_continue = -1;
}

/* ---- the select action ---- */

namespace {

/* The selection's root rendition: the display's, folded afresh with the
 * selection running so that selectability takes its event's masks. */
/* The options of a display that shape its window and its whole picture,
 * as the last update left them. A pick folds the driver options into the
 * display's options to read what it needs of them (the selection
 * proximity, for one), but without the device's adjustments that follow
 * the fold in an update (a program's own window has no border of the
 * driver's, whatever the options say): left as the fold made them, they
 * would differ from what the window was made with, and the next update
 * would make the window again. The pick puts them back. */
struct window_shaping_options {
    explicit window_shaping_options(const tt_display_options &o) : kept(o) {}
    void put_back(tt_display_options &o) const
    {
        o.backing_store = kept.backing_store;
        o.border = kept.border;
        o.control_area = kept.control_area;
        o.double_buffering = kept.double_buffering;
        o.force_black_and_white = kept.force_black_and_white;
        o.force_gray_scale = kept.force_gray_scale;
        o.subscreen_moving = kept.subscreen_moving;
        o.subscreen_resizing = kept.subscreen_resizing;
        o.subscreen_stretching = kept.subscreen_stretching;
        o.disable_input = kept.disable_input;
        o.disable_input_all = kept.disable_input_all;
        o.landscape_orientation = kept.landscape_orientation;
        o.light_scaling = kept.light_scaling;
        o.use_colormap_id = kept.use_colormap_id;
        o.use_window_id = kept.use_window_id;
        o.use_window_id2 = kept.use_window_id2;
        o.use_clip_override = kept.use_clip_override;
        o.write_mask = kept.write_mask;
        o.anti_alias_on = kept.anti_alias_on;
        o.anti_alias_value = kept.anti_alias_value;
    }
    // A copy of the values only: the pointers in it are never followed.
    tt_display_options kept;
};

tt_net_rendition *selection_root(tt_display *display)
{
    tt_net_rendition *r = new_display_rendition(display);
    tt_segment *display_segment = display->driver_segment;
    tt_segment *chain[256];
    int n = 0;
    for (tt_segment *s = display_segment; s && s->header.type == TYPE_SEGMENT && n < 256;
         s = include_target(s->header.owner))
        chain[n++] = s;
    const window_shaping_options shaping(display->options);
    const int32_t saved = display->ancestor_folding;
    display->ancestor_folding = -1;
    while (n-- > 0)
        if (chain[n]->attributes)
            r = take(r, apply_selection_attributes(r, chain[n]->attributes));
    display->ancestor_folding = saved;
    shaping.put_back(display->options);
    if (display_segment && r->transform->near_limit <= 0.0f && window_draw_services().compute_text_bounding)
        window_draw_services().compute_text_bounding(r, display_segment);
    r = take(r, compute_window_pixel_extent(r));
    r = take(r, modify_transform_rendition(r));
    std::memcpy(r->transform->pixel_rectangle, r->extent->pixel_extents, sizeof r->transform->pixel_rectangle);
    std::memcpy(r->transform->unframed_rectangle, r->extent->pixel_extents, sizeof r->transform->unframed_rectangle);
    r->transform->flags |= TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW;
    // Items are measured in device pixels: the complete matrix takes the
    // window's mapping on, as a window prepared for drawing does.
    if (r->transform->camera && !(r->transform->flags & TRANSFORM_DEVICE_MODE)) {
        tt_matrix matrix{};
        matrix.reference_count = 1;
        extract_rendition_matrix(r, &matrix);
        r->transform->flags |= TRANSFORM_DEVICE_MODE;
        load_rendition_matrix(r, &matrix);
    }
    return r;
}

/* ---- the root kept between picks ----
 * Folding the root costs more than the rest of a pick that finds nothing
 * (the root segment alone carries every default attribute), and the root
 * is the same from pick to pick until something it is folded from
 * changes. The display keeps it with the words it was folded from: the
 * system record, the serial of the root the display's last update drew
 * from, the event's kind (selectability folds by it), the window
 * geometry, and for each segment from the display's up to the
 * root, and for each style source they name, its key and each attribute
 * record's key, header flags and change word. Setting an attribute links
 * a new record with a key of its own, an edit in place marks the
 * record's change word, and a deletion flags it: any of them gives other
 * words, and the root is folded again. */

void push_word(std::vector<uint32_t> *words, uint64_t v)
{
    words->push_back(static_cast<uint32_t>(v));
}

void push_attribute_words(std::vector<uint32_t> *words, const tt_segment *s, int depth)
{
    push_word(words, static_cast<uint32_t>(s->header.internal_key));
    push_word(words, s->header.flags);
    for (const tt_object_header *a = s->attributes; a; a = a->next) {
        push_word(words, static_cast<uint32_t>(a->internal_key));
        push_word(words, a->flags);
        push_word(words, a->change_flags);
        if (a->type != TYPE_STYLE)
            continue;
        // A style folds its source's attributes in: their records count
        // as the referrer's own (a cycle ends at the fold's depth limit).
        const auto *style = reinterpret_cast<const tt_style_reference *>(a);
        const tt_segment *source = as_segment(style->source);
        if (source && depth < FOLD_STYLE_DEPTH_LIMIT)
            push_attribute_words(words, source, depth + 1);
        else
            push_word(words, 0xFFFFFFFFu);
    }
    push_word(words, 0xFFFFFFFEu);  // the list's end
}

/* The words the display's selection root is folded from, for an event
 * of kind `kind`. */
void selection_root_words(const tt_display *display, uint32_t kind, std::vector<uint32_t> *words)
{
    words->clear();
    const tt_world *world = _TOLVAR;
    push_word(words, world ? world->serial : 0);
    push_word(words, world ? (world->serial >> 32) : 0);
    // The serial of the root the display's last update drew from: an
    // update folds its own root again when the window or the path above
    // changed. Both the update and the selection change and read it
    // inside the display's section.
    push_word(words, display->root_rendition ? display->root_rendition->serial : 0);
    push_word(words, kind);
    uint32_t geometry[sizeof display->geometry / sizeof(uint32_t)];
    std::memcpy(geometry, &display->geometry, sizeof geometry);
    words->insert(words->end(), geometry, geometry + sizeof geometry / sizeof geometry[0]);
    int n = 0;
    for (const tt_segment *s = display->driver_segment; s && s->header.type == TYPE_SEGMENT && n < 256;
         s = include_target(s->header.owner), ++n)
        push_attribute_words(words, s, 0);
}

/* The selection's root for an event of kind `kind`: the display's kept
 * root when it was folded from what is there now, else folded afresh
 * and kept. Answers a reference the caller frees. */
tt_net_rendition *kept_selection_root(tt_display *display, uint32_t kind)
{
    thread_local std::vector<uint32_t> words;
    selection_root_words(display, kind, &words);
    const auto count = static_cast<int32_t>(words.size());
    if (display->selection_root && display->selection_root_word_count == count &&
        std::memcmp(display->selection_root_words, words.data(), sizeof(uint32_t) * words.size()) == 0)
        return clone_net_rendition(display->selection_root);
    release_selection_root(display);
    tt_net_rendition *r = selection_root(display);
    // The words are taken again after the fold, which may itself mark
    // what it read (a first text bounding, for one).
    selection_root_words(display, kind, &words);
    display->selection_root_words = static_cast<uint32_t *>(pool_alloc(sizeof(uint32_t) * words.size()));
    std::memcpy(display->selection_root_words, words.data(), sizeof(uint32_t) * words.size());
    display->selection_root_word_count = display->selection_root_word_capacity = count;
    display->selection_root = clone_net_rendition(r);
    return r;
}

bool has_window_below(const tt_segment *s)
{
    for (tt_object_header *e = s->contents; e; e = e->next) {
        if (!live(e) || (e->type != TYPE_SEGMENT && e->type != TYPE_INCLUDE && e->type != TYPE_INSTANCE))
            continue;
        const tt_segment *child = include_target(e);
        if (child && (child->segment_flags & SEGMENT_HAS_WINDOW || child->contains & CONTAINS_WINDOWS))
            return true;
    }
    return false;
}

/* Volume mode: the start segment's own coordinates. The attributes of the
 * path down to it are applied without their matrices and views. */
void select_volume(tt_net_rendition *r, tt_selection_context *c, tt_segment *start)
{
    c->pixel_scale_x = c->pixel_scale_y = 1.0f;
    c->flags |= SELECTION_APPLYING_PATH;
    tt_selection_path *top = nullptr;
    tt_selection_path *bottom = build_selection_path(start, &top);
    for (tt_selection_path *p = top; p; p = p->child)
        if (p->segment->attributes)
            r = take(r, apply_selection_attributes(r, p->segment->attributes));
    // The points are compared where they are: no view, no modelling matrix.
    r = take(r, modify_transform_rendition(r));
    r->transform->flags &= ~TRANSFORM_DEVICE_MODE;
    tt_matrix identity{};
    identity.reference_count = 1;
    for (int i = 0; i < 4; ++i)
        identity.elements[5 * i] = identity.inverse[5 * i] = 1.0f;
    identity.inverse_state = 1;
    identity.scale = 1.0f;
    load_rendition_matrix(r, &identity);
    c->flags = (c->flags & ~SELECTION_APPLYING_PATH) | SELECTION_PATH_APPLIED;
    bottom->context = c;
    init_selection_path_record(bottom, r);
    select_along_path(r, bottom, true);
    free_selection_window_node(top);
    free_net_rendition(r);
}

} // namespace

int32_t default_select(tt_display *display, tt_selection_event *event)
{
    if (!display || !event || display->selection_context)
        return 0;
    const int32_t saved_change = display->change_word;
    const int32_t saved_in_progress = display->selection_in_progress;
    const int32_t saved_event = display->selection_event;
    display->selection_in_progress = -1;
    display->selection_event = static_cast<int32_t>(event->kind);

    auto *c = static_cast<tt_selection_context *>(pool_alloc_zeroed(sizeof(tt_selection_context)));
    c->display = display;
    c->event = event;
    c->selection_x = (event->x_range[0] + event->x_range[1]) * 0.5f;
    c->selection_y = (event->y_range[0] + event->y_range[1]) * 0.5f;
    c->detail.sub_item = -1;
    c->detail.best_vertex = -1;
    if (event->region_kind & SELECTION_REGION_NO_CAMERA)
        c->flags |= SELECTION_VOLUME;
    if (event->region_kind & SELECTION_REGION_AREA) {
        c->flags |= SELECTION_AREA;
        if (event->z_range[0] < -UNBOUNDED_DEPTH && event->z_range[1] > UNBOUNDED_DEPTH)
            c->flags |= SELECTION_AREA_UNBOUNDED_DEPTH;
    }
    if (event->region_kind & SELECTION_REGION_KIND_8)
        c->flags |= SELECTION_REGION_8;
    display->selection_context = c;

    tt_net_rendition *r = kept_selection_root(display, event->kind);
    c->related_limit = r->options->heuristics[0];
    tt_segment *display_segment = display->driver_segment;
    tt_segment *start = event->start_segment;

    if (c->flags & SELECTION_VOLUME) {
        if (start)
            select_volume(clone_net_rendition(r), c, start);
    } else if (display_segment) {
        c->pixel_scale_x = display->geometry.pixels_per_cm[0];
        c->pixel_scale_y = display->geometry.pixels_per_cm[1];
        if (!(c->pixel_scale_x > 0.0f))
            c->pixel_scale_x = 1.0f;
        if (!(c->pixel_scale_y > 0.0f))
            c->pixel_scale_y = 1.0f;
        if (start) {
            tt_selection_path *top = nullptr;
            tt_selection_path *bottom = build_selection_path(start, &top);
            bottom->context = c;
            tt_selection_path *at = bottom;
            while (at && at->segment != display_segment)
                at = at->parent;
            if (at) {
                // The path from the display segment down to the start.
                init_selection_path_record(at, r);
                select_along_path(r, at, true);
            }
            free_selection_window_node(top);
        } else {
            tt_selection_path *root = new_path_record();
            root->segment = display_segment;
            root->entered = &display_segment->header;
            root->context = c;
            init_selection_path_record(root, r);
            if (has_window_below(display_segment))
                build_selection_window_tree(display_segment->contents, root);
            select_along_path(r, root, true);
            free_selection_window_node(root);
        }
    }

    if (event->hit_heap)
        assemble_selection_hits(event, c);
    trim_selection_hits(event, c->related_limit);
    compute_hit_positions(event->hits, c);

    free_net_rendition(r);
    display->selection_context = nullptr;
    pool_free(sizeof(tt_selection_context), c);
    display->change_word = saved_change;
    display->selection_in_progress = saved_in_progress;
    display->selection_event = saved_event;
    return event->hits ? -1 : 0;
}

intptr_t continue_selection_walk(tt_net_rendition *rendition, tt_segment_info *info)
{
    if (!rendition || !info || !info->segment || !context_of(rendition))
        return 0;
    selection_walk(rendition, &info->segment->header);
    return 0;
}

namespace {

struct select_registration {
    select_registration()
    {
        set_standard_action(&tt_driver_actions::select, &default_select);
        // Filled with the select action, so that every selection that can
        // run takes the entries a styled line reports while it measures.
        core_hooks.selection_hit_entry = record_selection_hit_entry;
    }
} registration;

} // namespace
