/*
 * geometry_init.cpp - the geometry subsystem's hook-table slots: the shape
 * query of the open stack, the rotation of shell cache counters (with
 * the merge of plain strip sets once nothing counts), the tessellator that
 * bounds short-form NURBS curves, and the shell work the attribute code
 * asks for (element arrays, normals, region patterns on strip sets).
 */
#include "geometry/geometry_init.h"

#include "attributes/open_element.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/nurbs_tessellation.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_normals.h"
#include "geometry/strip_regroup.h"
#include "runtime/world.h"

bool geometry_shape(const tt_object_header *item, tt_geometry_shape *shape)
{
    if (!item)
        return false;
    switch (item->type) {
    case TYPE_SHELL:
    case TYPE_MESH: {
        auto *shell = reinterpret_cast<const tt_shell *>(item);
        shape->point_count = shell->point_count;
        shape->face_count = shell->face_count;
        shape->rows = item->type == TYPE_MESH ? shell->rows : 0;
        shape->columns = item->type == TYPE_MESH ? shell->columns : 0;
        return true;
    }
    case TYPE_POLYCYLINDER: {
        auto *p = reinterpret_cast<const tt_polycylinder *>(item);
        *shape = tt_geometry_shape{p->point_count, 0, 0, 0};
        return true;
    }
    default:
        return false;
    }
}

void rotate_shell_change_counters(tt_object_header *object)
{
    auto *shell = reinterpret_cast<tt_shell *>(object);
    bool counting = false;
    int32_t plain_sets = 0;
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        if (set->change_flags || set->saved_change_flags)
            counting = true;
        if ((set->face_flags & 0xFF & ~STRIP_TAG_NONE) == 0)
            ++plain_sets;
    }
    if (counting) {
        object->change_flags |= CHANGED_BELOW;
    } else if (plain_sets >= 2) {
        // Nothing is counting changes now: sets without face attributes of
        // their own are merged back, so that a shell whose face attributes
        // were edited and unset again draws from as few sets as before.
        regroup_tristrips_by_face_attributes(shell, REGROUP_PLAIN_SETS);
    }
    if (counting || plain_sets < 2) {
        for (tt_tristrip *set = shell->strip_chain; set; set = set->next) {
            if (set->change_flags)
                ++set->change_serial;
            set->saved_change_flags = set->change_flags;
            set->change_flags = 0;
        }
    }
    for (tt_polyedge *set = shell->edge_chain; set; set = set->next) {
        if (set->change_flags)
            ++set->change_serial;
        set->saved_change_flags = set->change_flags;
        set->change_flags = 0;
    }
    for (tt_polymarker *set = shell->marker_chain; set; set = set->next) {
        if (set->change_flags)
            ++set->change_serial;
        set->saved_change_flags = set->change_flags;
        set->change_flags = 0;
    }
}

namespace {

void vertex_normals(tt_shell *shell)
{
    if (shell->geometry.header.type == TYPE_MESH)
        mesh_vertex_normals(shell);
    else
        shell_sum_vertex_normals(shell);
}

bool pattern_region_strips(tt_shell *shell, int32_t region, int32_t code)
{
    tt_world *world = _TOLVAR;
    if (!world || !(world->system_flags & SYSTEM_REGION_TRISTRIPS))
        return false;
    for (tt_tristrip *strip = shell->strip_chain; strip; strip = strip->next)
        if (strip->region == region) {
            strip->face_flags = static_cast<uint16_t>(strip->face_flags | FACE_PATTERN);
            strip->change_flags |= MARK_STRIP_FACES;
            strip->pattern = static_cast<uint8_t>(code);
        }
    return true;
}

} // namespace

void geometry_init()
{
    if (core_hooks.geometry_shape_query == geometry_shape)
        return;
    core_hooks.shell_geometry = tt_shell_geometry_hooks{shell_edge_attributes_prepare, shell_face_attributes_prepare,
                                                        vertex_normals, compute_shell_normals, pattern_region_strips};
    set_geometry_shape_queries(geometry_shape, shell_edge_query);
    set_shell_counter_rotation(rotate_shell_change_counters);
    set_curve_tessellator(nurbs_curve_points);
}
