/*
 * geometry_dispatch.cpp - the standard geometry dispatch of a segment (see
 * geometry_dispatch.h).
 *
 * One row per geometry type code says which visibility bits show the kind,
 * which callback point replaces its action and which slot draws it. The
 * "draw 3d geometry" point stands in for a kind whose own point is unbound
 * or that has none. Relies on the segment's per-kind table and the
 * polymarker record of geometry/draw_sets.
 */
#include "draw/geometry_dispatch.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "update/fan_out.h"
#include "geometry/draw_sets.h"
#include "runtime/events.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points consulted here (attributes/callbacks.h). */
constexpr int32_t CALLBACK_NONE = 0;
constexpr int32_t CALLBACK_DRAW_3D_MARKER = 20;
constexpr int32_t CALLBACK_DRAW_3D_POLYLINE = 21;
constexpr int32_t CALLBACK_DRAW_3D_POLYGON = 22;
constexpr int32_t CALLBACK_DRAW_3D_TEXT = 23;
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;
constexpr int32_t CALLBACK_DRAW_3D_POLYHEDRON = 41;
constexpr int32_t CALLBACK_DRAW_3D_SPHERE = 50;
constexpr int32_t CALLBACK_DRAW_3D_CYLINDER = 51;
constexpr int32_t CALLBACK_DRAW_3D_POLYCYLINDER = 52;
constexpr int32_t CALLBACK_DRAW_3D_NURBS_CURVE = 53;

/* How a kind's visibility is tested. */
enum class shown_by : uint8_t {
    bits,        // any of the row's bits in the visibility in force
    low_bits,    // any of the row's bits in the low 16 bits of it
    always,      // always drawn
    never,       // never drawn
};

using tt_item_routine = void (*)(tt_net_rendition *rendition, tt_object_header *item);

/* One row per type code from TYPE_CUTTING_PLANE to TYPE_MISSING_GEOMETRY. */
struct tt_dispatch_row {
    shown_by test;
    uint32_t bits;
    int32_t callback_point;
};

constexpr uint32_t LIGHT_KINDS = VISIBLE_FACES | VISIBLE_FACE_LIGHTS | VISIBLE_EDGE_LIGHTS | VISIBLE_MARKER_LIGHTS;
constexpr uint32_t GRID_KINDS = VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_VERTICES | VISIBLE_PERIMETER_EDGES |
                                VISIBLE_ADJACENT_EDGES;
constexpr uint32_t SOLID_KINDS = VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_INTERIOR_SILHOUETTE_EDGES |
                                 VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES | VISIBLE_HARD_EDGES |
                                 VISIBLE_NONCULLED_EDGES;
constexpr uint32_t PLANAR_KINDS = VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;

constexpr tt_dispatch_row DISPATCH_ROWS[] = {
    {shown_by::never, 0, CALLBACK_NONE},                                 // 37 cutting plane
    {shown_by::low_bits, LIGHT_KINDS, CALLBACK_NONE},                    // 38 light
    {shown_by::always, 0, CALLBACK_DRAW_3D_POLYHEDRON},                  // 39 shell
    {shown_by::always, 0, CALLBACK_DRAW_3D_POLYHEDRON},                  // 40 mesh
    {shown_by::bits, GRID_KINDS, CALLBACK_NONE},                         // 41 grid
    {shown_by::never, 0, CALLBACK_NONE},                                 // 42 nurbs surface
    {shown_by::bits, SOLID_KINDS, CALLBACK_DRAW_3D_CYLINDER},            // 43 cylinder
    {shown_by::bits, SOLID_KINDS, CALLBACK_DRAW_3D_POLYCYLINDER},        // 44 polycylinder
    {shown_by::bits, SOLID_KINDS, CALLBACK_DRAW_3D_SPHERE},              // 45 sphere
    {shown_by::bits, PLANAR_KINDS, CALLBACK_DRAW_3D_POLYGON},            // 46 polygon
    {shown_by::bits, PLANAR_KINDS, CALLBACK_NONE},                       // 47 circle
    {shown_by::bits, PLANAR_KINDS, CALLBACK_NONE},                       // 48 circular chord
    {shown_by::bits, PLANAR_KINDS, CALLBACK_NONE},                       // 49 circular wedge
    {shown_by::bits, PLANAR_KINDS, CALLBACK_NONE},                       // 50 ellipse
    {shown_by::bits, VISIBLE_LINES, CALLBACK_DRAW_3D_POLYLINE},          // 51 line
    {shown_by::bits, VISIBLE_LINES, CALLBACK_DRAW_3D_POLYLINE},          // 52 polyline
    {shown_by::bits, VISIBLE_LINES, CALLBACK_DRAW_3D_NURBS_CURVE},       // 53 nurbs curve
    {shown_by::bits, VISIBLE_LINES, CALLBACK_NONE},                      // 54 circular arc
    {shown_by::bits, VISIBLE_LINES, CALLBACK_NONE},                      // 55 elliptical arc
    {shown_by::bits, VISIBLE_IMAGES, CALLBACK_NONE},                     // 56 image
    {shown_by::bits, VISIBLE_MARKERS, CALLBACK_DRAW_3D_MARKER},          // 57 marker
    {shown_by::bits, VISIBLE_TEXT, CALLBACK_DRAW_3D_TEXT},               // 58 text
    {shown_by::never, 0, CALLBACK_NONE},                                 // 59 string cursor (ends the list)
    {shown_by::never, 0, CALLBACK_NONE},                                 // 60 missing geometry
};
static_assert(sizeof DISPATCH_ROWS / sizeof DISPATCH_ROWS[0] == TYPE_MISSING_GEOMETRY - TYPE_CUTTING_PLANE + 1,
              "one dispatch row per geometry type code");

/* The low half of the visibility word that a light's test reads. */
constexpr uint32_t LOW_VISIBILITY_BITS = 0xFFFF;

const tt_dispatch_row &row_of(int32_t type) { return DISPATCH_ROWS[type - TYPE_CUTTING_PLANE]; }

bool kind_shown(const tt_dispatch_row &row, uint32_t visibility)
{
    switch (row.test) {
    case shown_by::bits: return (visibility & row.bits) != 0;
    case shown_by::low_bits: return (visibility & LOW_VISIBILITY_BITS & row.bits) != 0;
    case shown_by::always: return true;
    case shown_by::never: return false;
    }
    return false;
}

/* The polygon slot takes the polygon record; every other kind its item. */
void draw_polygon_item(tt_net_rendition *rendition, tt_object_header *item)
{
    rendition->display->actions->draw_3d_polygon(rendition, reinterpret_cast<tt_polygon *>(item));
}

/* Calls the slot of the table in use that draws an item of `type`
 * (nothing for the kinds that are never drawn). The slot is read at the
 * time of the call, so a pass's derived table is honoured. */
void call_kind_action(tt_net_rendition *rendition, int32_t type, tt_object_header *item)
{
    const tt_driver_actions *a = rendition->display->actions;
    switch (type) {
    case TYPE_LIGHT: a->draw_3d_light(rendition, item); break;
    case TYPE_SHELL: a->draw_3d_shell(rendition, item); break;
    case TYPE_MESH: a->draw_3d_mesh(rendition, item); break;
    case TYPE_GRID: a->draw_3d_grid(rendition, item); break;
    case TYPE_CYLINDER: a->draw_3d_cylinder(rendition, item); break;
    case TYPE_POLYCYLINDER: a->draw_3d_polycylinder(rendition, item); break;
    case TYPE_SPHERE: a->draw_3d_sphere(rendition, item); break;
    case TYPE_POLYGON: draw_polygon_item(rendition, item); break;
    case TYPE_CIRCLE:
    case TYPE_ELLIPSE: a->draw_3d_ellipse(rendition, item); break;
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC: a->draw_3d_elliptical_arc(rendition, item); break;
    case TYPE_LINE:
    case TYPE_POLYLINE: a->draw_3d_polyline(rendition, item); break;
    case TYPE_NURBS_CURVE: a->draw_3d_nurbs_curve(rendition, item); break;
    case TYPE_IMAGE: a->draw_3d_image(rendition, item); break;
    case TYPE_MARKER: a->draw_3d_marker(rendition, item); break;
    case TYPE_TEXT: a->draw_3d_text(rendition, item); break;
    default: break;
    }
}

tt_item_routine bound_item_routine(const tt_net_rendition *rendition, int32_t point)
{
    return point == CALLBACK_NONE ? nullptr
                                  : reinterpret_cast<tt_item_routine>(bound_single_primitive(rendition, point));
}

/* A text whose string is empty (no characters and no lines) is not drawn,
 * unless it holds a string cursor: the cursor shows where typing starts. */
bool empty_text(tt_object_header *item)
{
    if (item->type != TYPE_TEXT)
        return false;
    const auto *text = reinterpret_cast<const tt_text *>(item);
    if (text->character_count != 0 || text->line_count != 0)
        return false;
    for (const tt_object_header *o = text->characters; o; o = o->next)
        if (o->type == TYPE_STRING_CURSOR && !(o->flags & OBJECT_DELETED))
            return false;
    return true;
}

/* The interrupt check before each run of items: at once when the update
 * interrupt thread raised the thread's flag; otherwise every 512th run
 * while no such thread runs. */
thread_local int32_t t_poll_counter = 0;

int32_t run_interrupted(tt_display *display)
{
    return poll_update_interrupt(display, t_poll_counter);
}

/* The item after the run of `item`'s kind, found through the owner's
 * per-kind table when the owner keeps one and the list has no items
 * brought to the front (which follow the sorted list and would break its
 * order), else by stepping over the run. */
tt_object_header *after_hidden_kind(tt_object_header *item)
{
    const int32_t type = item->type;
    tt_object_header *owner = item->owner;
    if (type != TYPE_MISSING_GEOMETRY && owner && owner->type == TYPE_SEGMENT && !(item->flags & OBJECT_FRONT)) {
        auto *segment = reinterpret_cast<tt_segment *>(owner);
        if (segment->first_of_type && !segment->first_of_type[TYPE_TABLE_FRONT_SLOT]) {
            for (int32_t kind = type + 1; kind <= LAST_GEOMETRY_TYPE; ++kind)
                if (tt_object_header *first = segment->first_of_type[kind - FIRST_GEOMETRY_TYPE])
                    return first;
            return nullptr;
        }
    }
    while (item && item->type == type)
        item = item->next;
    return item;
}

/* Draws the run of markers that starts at `item`; answers the item after
 * it. */
tt_object_header *draw_marker_run(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_display *display = rendition->display;
    tt_item_routine single = bound_item_routine(rendition, CALLBACK_DRAW_3D_MARKER);
    if (!single)
        single = bound_item_routine(rendition, CALLBACK_DRAW_3D_GEOMETRY);
    if (!single && bound_single_primitive(rendition, CALLBACK_DRAW_DC_MARKER))
        // A device marker routine sees every marker: the standard
        // single-marker action draws them one by one, whatever a driver
        // put into the slot.
        single = standard_driver_actions().draw_3d_marker;
    if (single) {
        for (; item && item->type == TYPE_MARKER; item = item->next) {
            if (item->flags & OBJECT_DELETED)
                continue;
            display->current_item = item;
            single(rendition, item);
        }
        return item;
    }
    return draw_markers_in_batches(rendition, item);
}

} // namespace

tt_object_header *draw_markers_in_batches(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_display *display = rendition->display;
    float positions[MARKER_BATCH_SIZE * 3];
    int32_t gathered = 0;
    tt_object_header *last = nullptr;
    for (; item && item->type == TYPE_MARKER; item = item->next) {
        if (item->flags & OBJECT_DELETED)
            continue;
        std::memcpy(positions + 3 * gathered, reinterpret_cast<const tt_marker *>(item)->position,
                    3 * sizeof(float));
        last = item;
        display->current_item = item;
        if (++gathered == MARKER_BATCH_SIZE) {
            draw_marker_batch(rendition, gathered, positions);
            gathered = 0;
        }
    }
    if (gathered == 1)
        display->actions->draw_3d_marker(rendition, last);
    else if (gathered > 1)
        draw_marker_batch(rendition, gathered, positions);
    return item;
}

void draw_marker_batch(tt_net_rendition *rendition, int32_t count, const float *positions)
{
    if (!rendition || !positions || count < 1)
        return;
    tt_net_rendition *copy = clone_net_rendition(rendition);
    if (copy->vertex != copy->marker) {
        ++copy->marker->reference_count;
        release_marker_rendition(copy->vertex);
        copy->vertex = copy->marker;
    }
    tt_polymarker *batch = new_polymarker_set(0);
    batch->vertex_count = count;
    batch->positions = positions;
    batch->batch_flags = POLYMARKER_LOOSE_POSITIONS;
    copy->display->actions->draw_3d_polymarker(copy, batch);
    release_polymarker_sets(batch);
    free_net_rendition(copy);
}

int32_t draw_segment_geometry(tt_net_rendition *rendition, tt_object_header *first_item)
{
    if (!rendition || !rendition->display || !rendition->display->actions)
        return 0;
    tt_display *display = rendition->display;
    const uint32_t visibility = rendition->options ? rendition->options->visible_and_selectable : 0;
    display->current_item = first_item;
    display->work_word = 0;

    tt_object_header *item = first_item;
    while (item) {
        if (const int32_t stop = run_interrupted(display)) {
            display->current_item = nullptr;
            return stop;
        }
        const int32_t type = item->type;
        if (!is_geometry_type(type) || type == TYPE_STRING_CURSOR)
            break;
        const tt_dispatch_row &row = row_of(type);
        if (!kind_shown(row, visibility)) {
            if (!item->next)
                break;
            item = after_hidden_kind(item);
            continue;
        }
        if (type == TYPE_MARKER) {
            item = draw_marker_run(rendition, item);
            continue;
        }
        tt_item_routine routine = bound_item_routine(rendition, row.callback_point);
        if (!routine)
            routine = bound_item_routine(rendition, CALLBACK_DRAW_3D_GEOMETRY);
        for (; item && item->type == type; item = item->next) {
            if ((item->flags & OBJECT_DELETED) || empty_text(item))
                continue;
            display->current_item = item;
            if (routine)
                routine(rendition, item);
            else
                call_kind_action(rendition, type, item);
        }
    }
    display->current_item = nullptr;
    return 0;
}

void default_draw_segment(tt_net_rendition *rendition, tt_object_header *first_item)
{
    draw_segment_geometry(rendition, first_item);
}

namespace {

/* The standard action of the draw_segment slot. */
struct geometry_dispatch_registration {
    geometry_dispatch_registration()
    {
        set_standard_action(&tt_driver_actions::draw_segment, &default_draw_segment);
    }
} const geometry_dispatch_registration_instance;

} // namespace
