/*
 * mesh.cpp - meshes (40): insertion, the show entries, the block edit of
 * points (TC_Edit_Mesh) and cached display-list invalidation.
 *
 * Relies on the insert and show frames (insert_frame.h), link_new_geometry,
 * bounding volumes and the change marks. Counts derived from rows and
 * columns are computed in 64 bits before they are stored.
 */
#include "geometry/mesh.h"

#include <climits>
#include <cstring>

#include "database/bounding.h"
#include "database/change_marks.h"
#include "database/geometry_insert.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "tolvar.h"

// Stores grids of points as mesh items, hands their size and points back, and overwrites blocks of
// points in place. An insertion carries one tt_mesh_args through its steps: check_mesh_args
// derives the counts and the planar flag, and build_mesh relies on them to make and link the item,
// so the check has to come first. The show and edit entries find the item again by key and type
// inside a database section. An edit must also refresh what depends on the old points: the
// bounding, the normal and face plane flags, cached display lists and the owner's change marks.
bool check_mesh_args(tt_mesh_args *args)
{
    if (args->rows < 0 || args->columns < 0)
        return false;
    int64_t points = static_cast<int64_t>(args->rows) * args->columns;
    int64_t edges = 3 * points;
    // Every count indexes an array: none may leave int32.
    if (edges > INT32_MAX)
        return false;
    if (points > 0 && !args->points)
        return false;
    args->point_count = static_cast<int32_t>(points);
    args->edge_count = static_cast<int32_t>(edges);
    // With 3 rows and 4 columns there are 12 points, 36 edges and 2 x 3 x 2 = 12 triangles.
    // Without the test, a 0 x 4 mesh would come out at -6 triangles and a 0 x 0 mesh at 2.
    args->triangle_count =
        args->rows >= 1 && args->columns >= 1 ? static_cast<int32_t>(2 * (args->columns - 1) * int64_t{args->rows - 1}) : 0;
    args->planar = -1;
    for (int32_t i = 0; i < args->point_count; ++i)
        if (args->points[3 * i + 2] != 0.0f) {
            args->planar = 0;
            break;
        }
    return true;
}

// Takes the counts from args as they are, so check_mesh_args must have accepted them before.
void build_mesh(tt_mesh_args *args, tt_object_header *target)
{
    auto *mesh = reinterpret_cast<tt_shell *>(new_object(sizeof(tt_shell), TYPE_MESH, nullptr));
    mesh->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    mesh->rows = args->rows;
    mesh->columns = args->columns;
    mesh->point_count = args->point_count;
    mesh->face_count = args->triangle_count;
    mesh->edge_count = args->edge_count;
    // A borrowing mesh points straight at the caller's array, which has to stay alive as long as
    // the mesh uses it. Otherwise the points are copied, at three floats or 12 bytes each.
    if (args->borrow) {
        mesh->shell_flags |= SHELL_POINTS_BORROWED;
        mesh->points = const_cast<float *>(args->points);
    } else if (args->point_count > 0) {
        mesh->points = new_point_block(args->point_count);
        std::memcpy(mesh->points, args->points, static_cast<size_t>(args->point_count) * 12);
    }
    tt_object_header *linked = link_new_geometry(target, &mesh->geometry.header, args->planar, MARK_OWNER_FACES);
    // On refusal made keeps its value, which is how TC_KInsert_Mesh knows to answer NO_KEY.
    if (!linked) {
        release_reference(&mesh->geometry.header);
        return;
    }
    args->last_made = linked;
    args->made += 1;
}

void invalidate_cached_display_lists(tt_shell *shell)
{
    // Each record starts with its header, so the walk can follow next on the header and needs the
    // cast only to reach the validity word.
    auto invalidate = [](tt_object_header *list) {
        for (; list; list = list->next)
            reinterpret_cast<tt_display_list_head *>(list)->validity = -1;
    };
    for (tt_tristrip *set = shell->strip_chain; set; set = set->next)
        invalidate(set->display_lists);
}

TC_API TC_Key TC_KInsert_Mesh(int32_t rows, int32_t columns, const float *points)
{
    tt_thread_context *context = enter_routine("KInsert_Mesh");
    // Zeroed, so borrow is 0 and the mesh gets its own copy of the points.
    tt_mesh_args args{};
    args.rows = rows;
    args.columns = columns;
    args.points = points;
    if (!check_mesh_args(&args))
        return NO_KEY;
    prepare_insert_target(context);
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (tt_object_header *target = insert_target(context))
            build_mesh(&args, target);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args.made ? args.last_made->internal_key : NO_KEY;
    }
    return key;
}

// Null outputs are skipped, and a key that finds no mesh leaves them untouched. The points buffer
// needs room for three floats per point.
TC_API void TC_Show_Mesh(TC_Key key, int32_t *rows, int32_t *columns, float *points)
{
    enter_routine("Show_Mesh");
    tt_shared_database_section lock;
    if (auto *mesh = reinterpret_cast<tt_shell *>(find_item_of_type(key, TYPE_MESH))) {
        if (rows)
            *rows = mesh->rows;
        if (columns)
            *columns = mesh->columns;
        if (points && mesh->point_count > 0)
            std::memcpy(points, mesh->points, static_cast<size_t>(mesh->point_count) * 12);
    }
}

// Writes through both pointers without testing them, so neither may be null when the key names a
// mesh.
TC_API void TC_Show_Mesh_Size(TC_Key key, int32_t *rows, int32_t *columns)
{
    enter_routine("Show_Mesh_Size");
    tt_shared_database_section lock;
    if (auto *mesh = reinterpret_cast<tt_shell *>(find_item_of_type(key, TYPE_MESH))) {
        *rows = mesh->rows;
        *columns = mesh->columns;
    }
}

TC_API void TC_Edit_Mesh(TC_Key key, int32_t row_offset, int32_t column_offset, int32_t row_count,
                         int32_t column_count, const float *points)
{
    enter_routine("Edit_Mesh");
    tt_geometry_insert_section section;
    auto *mesh = section.refused() ? nullptr : reinterpret_cast<tt_shell *>(find_item_of_type(key, TYPE_MESH));
    if (!mesh || !points || row_count <= 0 || column_count <= 0 || row_offset < 0 || column_offset < 0)
        return;
    // Offsets and counts add in 64 bits: a sum past INT32_MAX must not wrap
    // into range.
    if (int64_t{row_offset} + row_count > mesh->rows || int64_t{column_offset} + column_count > mesh->columns)
        return;
    size_t columns = static_cast<size_t>(mesh->columns);
    // The source block is packed by column_count while the mesh steps by its own columns. In a
    // mesh of 5 columns, offsets 1 and 2 put the first row of the block at point 7, float 21.
    for (int32_t r = 0; r < row_count; ++r)
        std::memcpy(mesh->points + 3 * ((static_cast<size_t>(row_offset) + r) * columns + column_offset),
                    points + 3 * static_cast<size_t>(r) * column_count, static_cast<size_t>(column_count) * 12);
    // Measured over the whole mesh, because the overwritten points may have been the ones that set
    // the old extent.
    bound_points_cuboid(mesh->point_count, mesh->points, &mesh->bounding);
    tt_segment *owner = as_segment(mesh->geometry.header.owner);
    if (owner && _TOLVAR && (_TOLVAR->system_flags & SYSTEM_BOUNDING_VOLUMES))
        propagate_bounding_change(owner, &mesh->bounding, nullptr);
    if (mesh->vertex.normal_count != mesh->point_count)
        mesh->shell_flags &= ~SHELL_NORMALS_DONE;
    if (mesh->face.normal_count != mesh->face_count)
        mesh->shell_flags &= ~SHELL_FACE_PLANES;
    mesh->geometry.header.change_flags |= CHANGED_POINTS_EDITED;
    invalidate_cached_display_lists(mesh);
    // Comparing with the full mask marks the owner even when just some of these bits are set, and
    // skips the call when they are all there.
    if (owner && (owner->header.change_flags & MARK_OWNER_POINTS_EDITED) != MARK_OWNER_POINTS_EDITED)
        mark_changed_and_update(&owner->header, MARK_OWNER_POINTS_EDITED);
}
