/*
 * polygon_with_holes.cpp - filled regions with holes (see
 * polygon_with_holes.h).
 *
 * Relies on the face triangulator's index form, the loop merger, the
 * item lists and the pool; the polygons go to the 3D polygon slot of the
 * table in use or the routines bound to its callback points.
 */
#include "draw/polygon_with_holes.h"

#include <cstring>

#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/fan_out.h"
#include "geometry/face_triangulator.h"
#include "geometry/polygon_merging.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Callback points consulted here (attributes/callbacks.h). */
constexpr int32_t CALLBACK_DRAW_3D_POLYGON = 22;
// Tried only after the polygon point has no routine bound, so a routine bound there takes
// precedence over this more general one.
constexpr int32_t CALLBACK_DRAW_3D_GEOMETRY = 27;
constexpr uint32_t TEMPORARY_CHANGE_WORD = 268698;

using item_routine = void (*)(tt_net_rendition *, tt_object_header *);

void free_contour_set(tt_object_header *object, tt_release_list *)
{
    auto *set = reinterpret_cast<tt_contour_set *>(object);
    if (set->points)
        pool_free(static_cast<size_t>(set->point_count) * 12, set->points);
    // The length block is returned by its capacity, since that is the size it was allocated with;
    // returning it by the used count would misstate the size if the two differed.
    if (set->contour_lengths)
        pool_free(static_cast<size_t>(set->contour_capacity) * sizeof(int32_t), set->contour_lengths);
    pool_free(sizeof(tt_contour_set), object);
}

const tt_release_registration contour_release(TYPE_CONTOUR, free_contour_set);

/* Whether the set's lengths fit its points. */
bool consistent(const tt_contour_set *set)
{
    if (!set->points || !set->contour_lengths || set->contour_count < 1 || set->point_count < 1)
        return false;
    // The sum is 64-bit so that large lengths cannot wrap round to a matching total: two contours
    // of 2,000,000,000 points add up to 4,000,000,000, which 32 bits would not hold.
    int64_t total = 0;
    for (int32_t i = 0; i < set->contour_count; ++i) {
        if (set->contour_lengths[i] < 1)
            return false;
        total += set->contour_lengths[i];
    }
    return total == set->point_count;
}

// Turns one merged outline into a temporary polygon: its vertex numbers pick points out of the
// set, which are copied into a block the polygon owns. The polygon lives for this call only,
// unless a receiver takes its own reference.
void draw_one(tt_net_rendition *r, const tt_contour_set *set, const tt_merged_polygon *merged)
{
    const int32_t n = merged->vertex_count;
    if (n < 1)
        return;
    auto *polygon = reinterpret_cast<tt_polygon *>(new_object(sizeof(tt_polygon), TYPE_POLYGON, nullptr));
    tt_polyline &line = polygon->line;
    line.geometry.header.change_flags = TEMPORARY_CHANGE_WORD;
    line.points = static_cast<float *>(pool_alloc(static_cast<size_t>(n) * 12));
    line.point_count = line.point_capacity = n;
    for (int32_t i = 0; i < n; ++i)
        std::memcpy(line.points + 3 * i, set->points + 3 * static_cast<size_t>(merged->vertices[i]), 12);
    polygon->plane[2] = 1.0f;
    // Exactly one receiver gets the piece: the routine bound to the polygon point, else the one
    // bound to the geometry point, else the action of the display's table.
    if (auto routine = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_POLYGON)))
        routine(r, &line.geometry.header);
    else if (auto geometry = reinterpret_cast<item_routine>(bound_single_primitive(r, CALLBACK_DRAW_3D_GEOMETRY)))
        geometry(r, &line.geometry.header);
    else
        r->display->actions->draw_3d_polygon(r, polygon);
    release_reference(&line.geometry.header);
}

} // namespace

tt_contour_set *new_contour_set(int32_t point_count, const float *points, int32_t contour_count,
                                const int32_t *lengths)
{
    if (point_count < 1 || !points || contour_count < 1 || !lengths)
        return nullptr;
    int64_t total = 0;
    for (int32_t i = 0; i < contour_count; ++i) {
        if (lengths[i] < 1)
            return nullptr;
        total += lengths[i];
    }
    // All checks come before the first allocation, so a refused set leaves nothing to free.
    // Lengths 4 and 3, for example, are accepted only with a point count of 7.
    if (total != point_count)
        return nullptr;
    auto *set = reinterpret_cast<tt_contour_set *>(new_object(sizeof(tt_contour_set), TYPE_CONTOUR, nullptr));
    set->points = static_cast<float *>(pool_alloc(static_cast<size_t>(point_count) * 12));
    std::memcpy(set->points, points, static_cast<size_t>(point_count) * 12);
    set->point_count = point_count;
    set->contour_lengths = static_cast<int32_t *>(pool_alloc(static_cast<size_t>(contour_count) * sizeof(int32_t)));
    std::memcpy(set->contour_lengths, lengths, static_cast<size_t>(contour_count) * sizeof(int32_t));
    set->contour_count = set->contour_capacity = contour_count;
    return set;
}

void default_draw_3d_polygon_with_holes(tt_net_rendition *rendition, tt_object_header *record)
{
    if (!rendition || !rendition->display || !record || record->type != TYPE_CONTOUR)
        return;
    const auto *set = reinterpret_cast<const tt_contour_set *>(record);
    if (!consistent(set))
        return;
    tt_net_rendition *r = rendition;
    // Outlining the pieces would show the cuts between them, so a mode other than plain filling is
    // replaced. The change is made on a clone, which leaves the caller's rendition and face part
    // as they were.
    if (r->face && r->face->drawing_mode != FACE_DRAW_FACES) {
        r = clone_net_rendition(rendition);
        tt_face_rendition *face = clone_face_rendition(r, r->face);
        face->drawing_mode = FACE_DRAW_FACES;
        // The old face part is dropped only after it has been cloned, because it is the source of
        // the copy.
        release_face_rendition(r->face);
        r->face = face;
    }
    // The face list: each contour's length (negative for holes), then its
    // point indices running on from contour to contour.
    const size_t entries = static_cast<size_t>(set->contour_count) + static_cast<size_t>(set->point_count);
    // One entry per contour plus one per point. An outer contour of 4 points with a hole of 3
    // gives the 9 entries 4, 0, 1, 2, 3, -3, 4, 5, 6.
    auto *faces = static_cast<int32_t *>(pool_alloc(entries * sizeof(int32_t)));
    size_t at = 0;
    int32_t index = 0;
    for (int32_t c = 0; c < set->contour_count; ++c) {
        const int32_t length = set->contour_lengths[c];
        faces[at++] = c == 0 ? length : -length;
        for (int32_t k = 0; k < length; ++k)
            faces[at++] = index++;
    }
    tt_item_list *polygons = new_merged_polygon_list();
    // A single contour reaches 4 entries with three points (one length and three indices). Shorter
    // lists skip the triangulator and leave the polygon list empty, so the code below draws
    // nothing but still frees everything.
    if (entries >= 4)
        triangulate_face_by_index(faces, set->points, nullptr, faces + entries, collect_triangle, polygons);
    if (polygons->head)
        merge_polygons_on_shared_edges(polygons);
    // The merged polygons hold point numbers, not coordinates, so the set has to stay alive until
    // the last one is drawn.
    for (vlist_node_s *node = polygons->head; node; node = node->next)
        draw_one(r, set, static_cast<const tt_merged_polygon *>(node->item));
    free_merged_polygons(polygons);
    pool_free(entries * sizeof(int32_t), faces);
    // Only the clone made above is freed here; the caller's rendition is not ours to drop.
    if (r != rendition)
        free_net_rendition(r);
}

namespace {

/* The standard action of the slot of filled regions with holes. */
struct polygon_with_holes_registration {
    polygon_with_holes_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_polygon_with_holes, &default_draw_3d_polygon_with_holes);
    }
} const polygon_with_holes_registration_instance;

} // namespace
