/*
 * cut_walk.cpp - the cut pass over a segment's items: the view that frames
 * the segment for each plane, the derived action table that cuts instead
 * of drawing, and the walk over the items.
 *
 * Relies on the net rendition (clones, copy on write), cameras and the
 * camera fold, the cutting-plane sets of the transform part, bounding
 * volumes, the derived action tables, the update interrupt check and the
 * cut records of draw/cut_geometry.
 *
 * A plane node appears in every set built from a section of several
 * planes; the identities already cut in this call are remembered so that
 * each plane is cut once.
 */
#include "draw/cut_walk.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "database/bounding.h"
#include "database/geometry_records.h"
#include "database/segments.h"
#include "update/cutting_planes.h"
#include "update/draw_flags.h"
#include "draw/cut_geometry.h"
#include "math/compute_matrix.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"
#include "update/view_folding.h"

namespace {

/* What each kind of item needs visible to be cut. */
constexpr uint32_t GRID_KINDS =
    VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_VERTICES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;
constexpr uint32_t SOLID_KINDS = VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_INTERIOR_SILHOUETTE_EDGES |
                                 VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES | VISIBLE_HARD_EDGES |
                                 VISIBLE_NONCULLED_EDGES;
constexpr uint32_t PLANAR_KINDS = VISIBLE_FACES | VISIBLE_EDGES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;

/* Callback points the walk honours (attributes/callbacks.h). */
constexpr int32_t CALLBACK_POINT_3D_POLYGON = 22;     // "draw 3d polygon"
constexpr int32_t CALLBACK_POINT_3D_GEOMETRY = 27;    // "draw 3d geometry"
constexpr int32_t CALLBACK_POINT_3D_POLYHEDRON = 41;  // "draw 3d polyhedron"

using tt_item_action = void (*)(tt_net_rendition *rendition, tt_object_header *item);
using tt_polygon_action = void (*)(tt_net_rendition *rendition, tt_polygon *polygon);

/* The routine bound to a callback point, or null. */
void (*bound_routine(const tt_net_rendition *rendition, int32_t point))()
{
    return rendition->callbacks ? rendition->callbacks->routines[point] : nullptr;
}

/* An item goes to the routine bound to the first of the points that has
 * one, else to the table's action. */
void draw_item(tt_net_rendition *rendition, tt_object_header *item, tt_item_action action, int32_t point,
               int32_t second_point = 0)
{
    auto routine = bound_routine(rendition, point);
    if (!routine && second_point)
        routine = bound_routine(rendition, second_point);
    if (routine)
        reinterpret_cast<tt_item_action>(routine)(rendition, item);
    else
        action(rendition, item);
}

/* Plane identities cut by one call, on the stack up to this many. */
constexpr int32_t DONE_ON_STACK = 64;

/* The sphere around the segment's volume (or its live items' volumes),
 * carried by the modelling matrix; false when there is none or its
 * radius is 0. */
bool cut_sphere(tt_net_rendition *rendition, tt_segment *segment, tt_object_header *first_item, float *centre,
                float *radius)
{
    tt_bounding volume{};
    if (segment && segment->bounds && segment->bounds->form != BOUNDING_UNSET &&
        !(segment->bounds->flags & BOUNDING_EMPTY)) {
        volume = *segment->bounds;
    } else {
        volume.form = BOUNDING_UNSET;
        for (tt_object_header *item = first_item; item; item = item->next) {
            if (item->flags & OBJECT_DELETED)
                continue;
            tt_bounding one{};
            if (!compute_geometry_bounding(item, &one))
                continue;
            if (volume.form == BOUNDING_UNSET)
                volume = one;
            else
                merge_bounding_volumes(&one, &volume, -1);
        }
    }
    if (volume.form == BOUNDING_UNSET || (volume.flags & BOUNDING_EMPTY))
        return false;
    tt_bounding sphere{};
    convert_bounding_volume(BOUNDING_SPHERE, &sphere, &volume);
    if (sphere.form != BOUNDING_SPHERE || !(sphere.sphere.radius > 0.0f))
        return false;
    tt_matrix *m = rendition->transform ? rendition->transform->modelling : nullptr;
    if (m && m->flags != 0)
        transform_bounding_volume(&sphere, m->elements, &sphere);
    std::memcpy(centre, sphere.sphere.centre, sizeof(float) * 3);
    *radius = sphere.sphere.radius;
    return *radius > 0.0f;
}

/* An orthographic camera looking along -n at the sphere from its side n,
 * the field 2r by 2r, so that the whole sphere is in view. Count 1. */
tt_camera *framing_camera(const float *plane, const float *centre, float radius)
{
    tt_camera *c = new_camera_record(nullptr);
    init_object_header(&c->header, TYPE_CAMERA, nullptr);
    float n[3] = {plane[0], plane[1], plane[2]};
    normalize_vector(n);
    for (int k = 0; k < 3; ++k) {
        c->target[k] = centre[k];
        c->position[k] = centre[k] + n[k] * radius;
        c->direction[k] = -n[k];
    }
    // Up is y unless the view runs along y.
    float up[3] = {0.0f, 1.0f, 0.0f};
    if (std::fabs(n[1]) > 0.999f)
        up[0] = 1.0f, up[1] = 0.0f;
    float side[3], u[3];
    vector_cross_product(up, c->direction, side);
    vector_cross_product(c->direction, side, u);
    normalize_vector(u);
    std::memcpy(c->up, u, sizeof u);
    vector_cross_product(c->up, c->direction, c->right);
    c->projection = PROJECTION_ORTHOGRAPHIC;
    c->field_width = c->field_height = 2.0f * radius;
    c->distance = radius;
    c->width_ratio = c->height_ratio = 2.0f;
    c->aspect = 1.0f;
    c->oblique_x = c->oblique_y = 0.0f;
    return c;
}

/* The clone the plane is cut with: the framing camera, the cut-pass flag,
 * and the plane node as the only local cutting plane. The caller frees
 * it. */
tt_net_rendition *cut_rendition(tt_net_rendition *rendition, const tt_plane_node *node, const float *centre,
                                float radius)
{
    tt_net_rendition *clone = clone_net_rendition(rendition);
    tt_camera *camera = framing_camera(node->plane, centre, radius);
    clone = rendition_apply_camera(clone, camera);
    release_reference(&camera->header);

    clone = modify_flags_rendition(clone);
    clone->flags->words[0] |= RENDITION_CUT_GEOMETRY_PASS;

    clone = modify_transform_rendition(clone);
    tt_transform_rendition *t = clone->transform;
    release_cutting_planes(t->cutting_planes);
    tt_cutting_planes *planes = new_cutting_planes(clone->display);
    auto *section = static_cast<tt_plane_list *>(pool_alloc_zeroed(sizeof(tt_plane_list)));
    auto *copy = static_cast<tt_plane_node *>(pool_alloc_zeroed(sizeof(tt_plane_node)));
    *copy = *node;
    copy->next = nullptr;
    section->planes = copy;
    section->plane_count = 1;
    planes->sections = section;
    planes->plane_counter = node->serial + 1;
    build_cutting_plane_sets(planes);
    t->cutting_planes = planes;
    t->flags |= TRANSFORM_CUTTING_PLANES;
    return clone;
}

/* Empties every drawing slot that would put something on the device. */
void empty_drawing_slots(tt_driver_actions *table)
{
#define TT_EMPTY_DEVICE_SLOT(name, result, parameters)                                         \
    if (std::string_view(#name).substr(0, 8) == "draw_dc_")                                   \
        table->name = no_op_action<decltype(table->name)>();
    TT_DRIVER_ACTION_SLOTS(TT_EMPTY_DEVICE_SLOT)
#undef TT_EMPTY_DEVICE_SLOT
    table->draw_3d_elliptical_arc = no_op_action<decltype(table->draw_3d_elliptical_arc)>();
    table->draw_3d_marker = no_op_action<decltype(table->draw_3d_marker)>();
    table->draw_3d_polyline = no_op_action<decltype(table->draw_3d_polyline)>();
    table->draw_3d_nurbs_curve = no_op_action<decltype(table->draw_3d_nurbs_curve)>();
    table->draw_3d_image = no_op_action<decltype(table->draw_3d_image)>();
    table->draw_3d_text = no_op_action<decltype(table->draw_3d_text)>();
    table->draw_3d_light = no_op_action<decltype(table->draw_3d_light)>();
    table->draw_3d_glyph_bitmap = no_op_action<decltype(table->draw_3d_glyph_bitmap)>();
    table->draw_3d_polyedge = no_op_action<decltype(table->draw_3d_polyedge)>();
    table->draw_3d_polymarker = no_op_action<decltype(table->draw_3d_polymarker)>();
    table->draw_3d_silhouette_edges = no_op_action<decltype(table->draw_3d_silhouette_edges)>();
    table->draw_3d_nonculled_edges = no_op_action<decltype(table->draw_3d_nonculled_edges)>();
    table->draw_3d_fast_edges = no_op_action<decltype(table->draw_3d_fast_edges)>();
    table->draw_3d_polyedge_variant = no_op_action<decltype(table->draw_3d_polyedge_variant)>();
    table->draw_window = no_op_action<decltype(table->draw_window)>();
    table->draw_window_frame = no_op_action<decltype(table->draw_window_frame)>();
    table->fill_window_rectangle = no_op_action<decltype(table->fill_window_rectangle)>();
}

/* Pushes the "cut geometry" table on the display. */
tt_driver_actions *push_cut_actions(tt_display *display)
{
    tt_driver_actions *table = push_derived_actions(display, "cut geometry");
    if (!table)
        return nullptr;
    const tt_driver_actions &standard = standard_driver_actions();
    table->draw_segment = cut_walk_segment;
    // Without the polyhedron action shells and meshes are passed over:
    // the device's own actions would draw them.
    tt_cut_polyhedron_action polyhedron = core_hooks.cut_polyhedron;
    table->draw_3d_shell = polyhedron ? polyhedron : no_op_action<decltype(table->draw_3d_shell)>();
    table->draw_3d_mesh = polyhedron ? polyhedron : no_op_action<decltype(table->draw_3d_mesh)>();
    table->draw_3d_tristrip = cut_tristrips_by_plane;
    table->draw_3d_tristrip_variant = no_op_action<decltype(table->draw_3d_tristrip_variant)>();
    table->draw_3d_polygon = cut_polygon_by_plane;
    table->draw_3d_polygon_with_holes = standard.draw_3d_polygon_with_holes;
    table->draw_3d_nurbs_surface = no_op_action<decltype(table->draw_3d_nurbs_surface)>();
    table->draw_3d_cylinder = standard.draw_3d_cylinder;
    table->draw_3d_polycylinder = standard.draw_3d_polycylinder;
    table->draw_3d_sphere = standard.draw_3d_sphere;
    table->draw_3d_ellipse = standard.draw_3d_ellipse;
    table->draw_3d_grid = standard.draw_3d_grid;
    empty_drawing_slots(table);
    return table;
}

bool already_done(const int32_t *done, int32_t count, int32_t identity)
{
    for (int32_t i = 0; i < count; ++i)
        if (done[i] == identity)
            return true;
    return false;
}

int32_t cut_level(const tt_net_rendition *rendition)
{
    return rendition->effects ? rendition->effects->cut_geometry_level : CUT_LEVEL_ENTITY;
}

/* After a solid was cut: its loops are joined, and closed at entity
 * level. */
void after_solid(tt_net_rendition *rendition, tt_cut_state *state)
{
    if (state && state->segment_being_cut)
        assemble_cut_loops(rendition, state->segment_being_cut, cut_level(rendition) == CUT_LEVEL_ENTITY, false);
}

} // namespace

tt_cut_polyhedron_action set_cut_polyhedron_action(tt_cut_polyhedron_action action)
{
    tt_cut_polyhedron_action old = core_hooks.cut_polyhedron;
    core_hooks.cut_polyhedron = action;
    return old;
}

void compute_cut_geometry(tt_net_rendition *rendition, tt_object_header *first_item,
                          tt_object_header *segment_or_include)
{
    if (!rendition || !rendition->display || !rendition->transform || !rendition->transform->cutting_planes)
        return;
    tt_object_header *target = segment_or_include;
    if (target && target->type == TYPE_INCLUDE)
        target = reinterpret_cast<tt_include *>(target)->included;
    tt_segment *segment = as_segment(target);

    float centre[3], radius = 0.0f;
    if (!cut_sphere(rendition, segment, first_item, centre, &radius))
        return;

    tt_display *display = rendition->display;
    // The solids of this segment close their loops into its result while
    // it is cut, unless the caller names another segment.
    tt_cut_state *state = display_cut_state(display);
    tt_segment *const saved_segment = state->segment_being_cut;
    if (!saved_segment)
        state->segment_being_cut = segment;
    int32_t done_stack[DONE_ON_STACK];
    int32_t *done = done_stack;
    int32_t done_capacity = DONE_ON_STACK, done_count = 0;
    for (tt_plane_list *set = rendition->transform->cutting_planes->sets; set; set = set->next)
        for (tt_plane_node *node = set->planes; node; node = node->next) {
            if (already_done(done, done_count, node->serial))
                continue;
            if (done_count == done_capacity) {
                auto *grown = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * 2 * static_cast<size_t>(done_capacity)));
                std::memcpy(grown, done, sizeof(int32_t) * static_cast<size_t>(done_count));
                if (done != done_stack)
                    pool_free(sizeof(int32_t) * static_cast<size_t>(done_capacity), done);
                done = grown;
                done_capacity *= 2;
            }
            done[done_count++] = node->serial;

            if (tt_cut_record *record = find_cut_record(display, node->serial))
                std::memcpy(record->plane, node->plane, sizeof record->plane);
            tt_net_rendition *clone = cut_rendition(rendition, node, centre, radius);
            tt_driver_actions *table = push_cut_actions(display);
            if (table)
                table->draw_segment(clone, first_item);
            pop_derived_actions(display);
            free_net_rendition(clone);
        }
    if (done != done_stack)
        pool_free(sizeof(int32_t) * static_cast<size_t>(done_capacity), done);
    if (tt_cut_state *after = static_cast<tt_cut_state *>(display->cut_geometry))
        after->segment_being_cut = saved_segment;
}

void cut_walk_segment(tt_net_rendition *rendition, tt_object_header *first_item)
{
    tt_display *display = rendition ? rendition->display : nullptr;
    if (!display)
        return;
    tt_driver_actions *table = display->actions ? display->actions : &display->own_actions;
    auto *state = static_cast<tt_cut_state *>(display->cut_geometry);
    uint32_t const visible = rendition->options ? rendition->options->visible_and_selectable : 0;
    tt_object_header *const saved_item = display->current_item;
    for (tt_object_header *item = first_item; item; item = item->next) {
        if (check_update_interrupt(display)) {
            if (cut_level(rendition) == CUT_LEVEL_ENTITY && state)
                assemble_cut_loops(rendition, state->segment_being_cut, false, true);
            break;
        }
        if (item->flags & OBJECT_DELETED)
            continue;
        display->current_item = item;
        switch (item->type) {
        case TYPE_SHELL:
        case TYPE_MESH:
            draw_item(rendition, item, item->type == TYPE_SHELL ? table->draw_3d_shell : table->draw_3d_mesh,
                      CALLBACK_POINT_3D_POLYHEDRON, CALLBACK_POINT_3D_GEOMETRY);
            after_solid(rendition, state);
            break;
        case TYPE_GRID:
            if (visible & GRID_KINDS)
                draw_item(rendition, item, table->draw_3d_grid, CALLBACK_POINT_3D_GEOMETRY);
            break;
        case TYPE_CYLINDER:
        case TYPE_POLYCYLINDER:
        case TYPE_SPHERE:
            if (!(visible & SOLID_KINDS))
                break;
            draw_item(rendition, item,
                      item->type == TYPE_CYLINDER       ? table->draw_3d_cylinder
                      : item->type == TYPE_POLYCYLINDER ? table->draw_3d_polycylinder
                                                        : table->draw_3d_sphere,
                      CALLBACK_POINT_3D_GEOMETRY);
            after_solid(rendition, state);
            break;
        case TYPE_POLYGON:
            if (!(visible & PLANAR_KINDS))
                break;
            if (auto routine = bound_routine(rendition, CALLBACK_POINT_3D_POLYGON))
                reinterpret_cast<tt_polygon_action>(routine)(rendition, reinterpret_cast<tt_polygon *>(item));
            else
                draw_item(rendition, item,
                          [](tt_net_rendition *r, tt_object_header *i) {
                              r->display->actions->draw_3d_polygon(r, reinterpret_cast<tt_polygon *>(i));
                          },
                          CALLBACK_POINT_3D_GEOMETRY);
            break;
        case TYPE_CIRCLE:
        case TYPE_ELLIPSE:
            if (visible & PLANAR_KINDS)
                table->draw_3d_ellipse(rendition, item);
            break;
        case TYPE_CIRCULAR_CHORD:
        case TYPE_CIRCULAR_WEDGE:
            if (visible & PLANAR_KINDS)
                table->draw_3d_elliptical_arc(rendition, item);
            break;
        default:
            // Sections, lights and everything without an area.
            break;
        }
    }
    display->current_item = saved_item;
}
