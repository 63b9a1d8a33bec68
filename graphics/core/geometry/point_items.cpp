/*
 * point_items.cpp - polylines (52), polygons (46), lines (51) and markers
 * (57): records, builders, the insert and show entries, and their release.
 *
 * Relies on the insert and show frames (insert_frame.h) and
 * link_new_geometry. Each record holds its own copy of the caller's points
 * as 32-bit floats.
 */
#include "geometry/point_items.h"

#include <cstring>

#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"
#include "tolvar_inserts_by_key.h"

namespace {

void release_attributes(tt_geometry *item, tt_release_list *pending)
{
    for (tt_object_header *a = item->attributes, *next; a; a = next) {
        next = a->next;
        release_held(pending, a);
    }
}

void free_polyline(tt_object_header *object, tt_release_list *pending)
{
    auto *line = reinterpret_cast<tt_polyline *>(object);
    // Lines and polylines may borrow their points (a polygon's bit of the
    // same value says its plane is valid).
    bool borrowed = object->type != TYPE_POLYGON && (object->flags & OBJECT_POINTS_NOT_OWNED);
    if (line->points && !borrowed)
        pool_free(static_cast<size_t>(line->point_capacity) * 12, line->points);
    release_attributes(&line->geometry, pending);
    pool_free(object->type == TYPE_POLYGON ? sizeof(tt_polygon) : sizeof(tt_polyline), object);
}

void free_marker(tt_object_header *object, tt_release_list *pending)
{
    release_attributes(as_geometry(object), pending);
    pool_free(sizeof(tt_marker), object);
}

const tt_release_registration polyline_release(TYPE_POLYLINE, free_polyline);
const tt_release_registration polygon_release(TYPE_POLYGON, free_polyline);
const tt_release_registration line_release(TYPE_LINE, free_polyline);
const tt_release_registration marker_release(TYPE_MARKER, free_marker);

/* A copy of a polygon, line or polyline owns its points even where the
 * source borrows them. */
tt_object_header *copy_point_list(const tt_object_header *source, tt_object_header *)
{
    const size_t size = source->type == TYPE_POLYGON ? sizeof(tt_polygon) : sizeof(tt_polyline);
    auto *copy = static_cast<tt_polyline *>(pool_copy(source, size));
    const auto *from = reinterpret_cast<const tt_polyline *>(source);
    // The borrowing bit means something else on polygons.
    if (source->type != TYPE_POLYGON)
        copy->geometry.header.flags &= static_cast<uint8_t>(~OBJECT_POINTS_NOT_OWNED);
    copy->point_capacity = from->point_count > 0 ? from->point_count : 0;
    copy->points = copy_pool_array(from->points, static_cast<size_t>(copy->point_capacity) * 3);
    if (!copy->points)
        copy->point_capacity = copy->point_count = 0;
    return &copy->geometry.header;
}

const tt_geometry_copy_registration polygon_copy(TYPE_POLYGON, copy_point_list);
const tt_geometry_copy_registration line_copy(TYPE_LINE, copy_point_list);
const tt_geometry_copy_registration polyline_copy(TYPE_POLYLINE, copy_point_list);
const tt_geometry_copy_registration marker_copy(TYPE_MARKER, copy_whole_record<tt_marker>);

/* Links an item and counts it; an item the target refuses is released. */
void link_and_count(tt_point_list_args *args, tt_object_header *target, tt_object_header *item, bool planar,
                    uint32_t mark)
{
    tt_object_header *linked = link_new_geometry(target, item, planar ? -1 : 0, mark);
    if (!linked) {
        release_reference(item);
        return;
    }
    args->last_made = linked;
    args->made += 1;
}

bool all_z_zero(int32_t count, const float *points)
{
    for (int32_t i = 0; i < count; ++i)
        if (points[3 * i + 2] != 0.0f)
            return false;
    return true;
}

/* Builds a polyline or polygon of `count` of the args' points. */
void build_point_list(tt_point_list_args *args, tt_object_header *target, uint8_t type, size_t size, int32_t count,
                      uint32_t mark)
{
    auto *line = reinterpret_cast<tt_polyline *>(new_object(size, type, nullptr));
    line->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    line->point_count = line->point_capacity = count;
    if (count > 0) {
        line->points = static_cast<float *>(pool_alloc(static_cast<size_t>(count) * 12));
        std::memcpy(line->points, args->points, static_cast<size_t>(count) * 12);
    } else {
        line->geometry.header.change_flags = CHANGED_NEW_RECORD;
    }
    link_and_count(args, target, &line->geometry.header, count == 0 || all_z_zero(count, line->points),
                   count == 0 ? MARK_OWNER_NO_POINTS : mark);
}

/* The insert frame of the point-list entries after the argument check. */
template <typename Builder>
TC_Key insert_item(tt_thread_context *context, tt_point_list_args *args, Builder build)
{
    prepare_insert_target(context);
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (tt_object_header *target = insert_target(context))
            build(args, target);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args->made ? args->last_made->internal_key : NO_KEY;
    }
    return key;
}

/* The insert frame of the by-key entries: the segment `segment_key` names
 * is resolved inside the exclusive frame, as TC_Open_Segment_By_Key
 * resolves it (a live segment, user keys looked up in the scope of the
 * innermost open segment), and the builder links into the segment's
 * insertion target, the target a segment entry opened for it would hold.
 * The open stack is left as it is; a key that names no live segment inserts
 * nothing. */
template <typename Builder>
TC_Key insert_item_by_key(tt_thread_context *context, TC_Key segment_key, tt_point_list_args *args, Builder build)
{
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (context && !database_change_refused()) {
            tt_object_header *object = find_object_by_key(nullptr, segment_key);
            if (object && object->type == TYPE_SEGMENT && !(object->flags & OBJECT_DELETED))
                build(args, segment_insertion_target(reinterpret_cast<tt_segment *>(object)));
        }
        // Read before the section ends, as insert_item does.
        key = args->made ? args->last_made->internal_key : NO_KEY;
    }
    return key;
}

/* The arguments of a point-list item; false for a negative count or a
 * missing point array. */
bool point_args(int32_t count, const float *points, tt_point_list_args *args)
{
    if (count < 0 || (count > 0 && !points))
        return false;
    args->point_count = count;
    args->points = points;
    return true;
}

/* The arguments of an item given by its first n coordinates. */
tt_point_list_args coordinate_args(const double *values, int n)
{
    tt_point_list_args args{};
    for (int i = 0; i < n; ++i)
        args.coordinates[i] = static_cast<float>(values[i]);
    return args;
}

TC_Key insert_points_by_key(const char *routine, TC_Key segment_key, int32_t count, const float *points,
                            void (*build)(tt_point_list_args *, tt_object_header *))
{
    tt_thread_context *context = enter_routine(routine);
    tt_point_list_args args{};
    if (!point_args(count, points, &args))
        return NO_KEY;
    return insert_item_by_key(context, segment_key, &args, build);
}

TC_Key insert_coordinates_by_key(const char *routine, TC_Key segment_key, const double *values, int n,
                                 void (*build)(tt_point_list_args *, tt_object_header *))
{
    tt_thread_context *context = enter_routine(routine);
    tt_point_list_args args = coordinate_args(values, n);
    return insert_item_by_key(context, segment_key, &args, build);
}

TC_Key insert_points(const char *routine, int32_t count, const float *points,
                     void (*build)(tt_point_list_args *, tt_object_header *))
{
    tt_thread_context *context = enter_routine(routine);
    tt_point_list_args args{};
    if (!point_args(count, points, &args))
        return NO_KEY;
    return insert_item(context, &args, build);
}

TC_Key insert_coordinates(const char *routine, const double *values, int n,
                          void (*build)(tt_point_list_args *, tt_object_header *))
{
    tt_thread_context *context = enter_routine(routine);
    tt_point_list_args args = coordinate_args(values, n);
    return insert_item(context, &args, build);
}

/* Show entries of polylines and polygons. */
void show_points(const char *routine, int type, TC_Key key, int32_t *count, float *points)
{
    enter_routine(routine);
    tt_shared_database_section lock;
    if (auto *line = reinterpret_cast<tt_polyline *>(find_item_of_type(key, type))) {
        if (count)
            *count = line->point_count;
        if (points && line->point_count > 0)
            std::memcpy(points, line->points, static_cast<size_t>(line->point_count) * 12);
    }
}

void show_partial(const char *routine, int type, TC_Key key, int32_t offset, int32_t count, float *points)
{
    enter_routine(routine);
    if (offset < 0 || count < 0)
        return;
    tt_shared_database_section lock;
    if (auto *line = reinterpret_cast<tt_polyline *>(find_item_of_type(key, type)))
        if (points && offset < line->point_count &&
            static_cast<int64_t>(offset) + count <= line->point_count && count > 0)
            std::memcpy(points, line->points + 3 * static_cast<size_t>(offset), static_cast<size_t>(count) * 12);
}

} // namespace

void build_polyline(tt_point_list_args *args, tt_object_header *target)
{
    build_point_list(args, target, TYPE_POLYLINE, sizeof(tt_polyline), args->point_count, MARK_OWNER_LINES);
}

void build_polygon(tt_point_list_args *args, tt_object_header *target)
{
    int32_t count = args->point_count;
    // The stored outline is never closed by a repeated first point.
    if (count > 1) {
        const float *first = args->points, *last = args->points + 3 * static_cast<size_t>(count - 1);
        if (first[0] == last[0] && first[1] == last[1] && first[2] == last[2])
            --count;
    }
    build_point_list(args, target, TYPE_POLYGON, sizeof(tt_polygon), count, MARK_OWNER_FACES);
}

void new_line(tt_point_list_args *args, tt_object_header *target)
{
    auto *line = reinterpret_cast<tt_polyline *>(new_object(sizeof(tt_polyline), TYPE_LINE, nullptr));
    line->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    line->point_count = line->point_capacity = 2;
    line->points = static_cast<float *>(pool_alloc(2 * 12));
    std::memcpy(line->points, args->coordinates, 2 * 12);
    bool planar = args->coordinates[2] == 0.0f && args->coordinates[5] == 0.0f;
    link_and_count(args, target, &line->geometry.header, planar, MARK_OWNER_LINES);
}

void build_marker(tt_point_list_args *args, tt_object_header *target)
{
    auto *marker = reinterpret_cast<tt_marker *>(new_object(sizeof(tt_marker), TYPE_MARKER, nullptr));
    marker->geometry.header.change_flags = CHANGED_NEW_GEOMETRY;
    std::memcpy(marker->position, args->coordinates, 12);
    link_and_count(args, target, &marker->geometry.header, args->coordinates[2] == 0.0f, MARK_OWNER_LINES);
}

int32_t insert_polyline_into_segment(tt_segment *segment, void *args)
{
    build_polyline(static_cast<tt_point_list_args *>(args), &segment->header);
    return 0;
}

/* ---- entry points ---- */

TC_API void TC_Insert_Polyline(int32_t count, const float *points)
{
    insert_points("Insert_Polyline", count, points, build_polyline);
}

TC_API TC_Key TC_KInsert_Polyline(int32_t count, const float *points)
{
    return insert_points("KInsert_Polyline", count, points, build_polyline);
}

TC_API TC_Key TC_KInsert_Polyline_By_Key(TC_Key segment, int32_t count, const float *points)
{
    return insert_points_by_key("KInsert_Polyline_By_Key", segment, count, points, build_polyline);
}

TC_API TC_Key TC_QKInsert_Polyline(const char *pathname, int32_t count, const float *points)
{
    enter_routine("QKInsert_Polyline");
    tt_point_list_args args{};
    if (!pathname || !point_args(count, points, &args))
        return NO_KEY;
    TC_Key key = NO_KEY;
    {
        tt_geometry_insert_section section;
        if (!section.refused())
            for_each_matching_segment(pathname, insert_polyline_into_segment, &args);
        // The key is read before the section ends: once the lock is left,
        // another thread may flush the item and an update free it.
        key = args.made == 1 ? args.last_made->internal_key : NO_KEY;
    }
    return key;
}

TC_API void TC_Show_Polyline(TC_Key key, int32_t *count, float *points)
{
    show_points("Show_Polyline", TYPE_POLYLINE, key, count, points);
}

TC_API void TC_Show_Polyline_Count(TC_Key key, int32_t *count)
{
    show_points("Show_Polyline_Count", TYPE_POLYLINE, key, count, nullptr);
}

TC_API void TC_Show_Partial_Polyline(TC_Key key, int32_t offset, int32_t count, float *points)
{
    show_partial("Show_Partial_Polyline", TYPE_POLYLINE, key, offset, count, points);
}

TC_API void TC_Insert_Polygon(int32_t count, const float *points)
{
    insert_points("Insert_Polygon", count, points, build_polygon);
}

TC_API TC_Key TC_KInsert_Polygon(int32_t count, const float *points)
{
    return insert_points("KInsert_Polygon", count, points, build_polygon);
}

TC_API TC_Key TC_KInsert_Polygon_By_Key(TC_Key segment, int32_t count, const float *points)
{
    return insert_points_by_key("KInsert_Polygon_By_Key", segment, count, points, build_polygon);
}

TC_API void TC_Show_Polygon(TC_Key key, int32_t *count, float *points)
{
    show_points("Show_Polygon", TYPE_POLYGON, key, count, points);
}

TC_API void TC_Show_Polygon_Count(TC_Key key, int32_t *count)
{
    show_points("Show_Polygon_Count", TYPE_POLYGON, key, count, nullptr);
}

TC_API void TC_Show_Partial_Polygon(TC_Key key, int32_t offset, int32_t count, float *points)
{
    show_partial("Show_Partial_Polygon", TYPE_POLYGON, key, offset, count, points);
}

TC_API void TC_Insert_Line(double xa, double ya, double za, double xb, double yb, double zb)
{
    const double values[6] = {xa, ya, za, xb, yb, zb};
    insert_coordinates("Insert_Line", values, 6, new_line);
}

TC_API TC_Key TC_KInsert_Line(double xa, double ya, double za, double xb, double yb, double zb)
{
    const double values[6] = {xa, ya, za, xb, yb, zb};
    return insert_coordinates("KInsert_Line", values, 6, new_line);
}

TC_API TC_Key TC_KInsert_Line_By_Key(TC_Key segment, double xa, double ya, double za, double xb, double yb,
                                     double zb)
{
    const double values[6] = {xa, ya, za, xb, yb, zb};
    return insert_coordinates_by_key("KInsert_Line_By_Key", segment, values, 6, new_line);
}

TC_API void TC_Show_Line(TC_Key key, float *xa, float *ya, float *za, float *xb, float *yb, float *zb)
{
    enter_routine("Show_Line");
    tt_shared_database_section lock;
    if (auto *line = reinterpret_cast<tt_polyline *>(find_item_of_type(key, TYPE_LINE))) {
        *xa = line->points[0];
        *ya = line->points[1];
        *za = line->points[2];
        *xb = line->points[3];
        *yb = line->points[4];
        *zb = line->points[5];
    }
}

TC_API void TC_Insert_Marker(double x, double y, double z)
{
    const double values[3] = {x, y, z};
    insert_coordinates("Insert_Marker", values, 3, build_marker);
}

TC_API TC_Key TC_KInsert_Marker(double x, double y, double z)
{
    const double values[3] = {x, y, z};
    return insert_coordinates("KInsert_Marker", values, 3, build_marker);
}

TC_API TC_Key TC_KInsert_Marker_By_Key(TC_Key segment, double x, double y, double z)
{
    const double values[3] = {x, y, z};
    return insert_coordinates_by_key("KInsert_Marker_By_Key", segment, values, 3, build_marker);
}

TC_API void TC_Show_Marker(TC_Key key, float *x, float *y, float *z)
{
    enter_routine("Show_Marker");
    tt_shared_database_section lock;
    if (auto *marker = reinterpret_cast<tt_marker *>(find_item_of_type(key, TYPE_MARKER))) {
        *x = marker->position[0];
        *y = marker->position[1];
        *z = marker->position[2];
    }
}
