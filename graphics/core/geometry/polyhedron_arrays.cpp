/*
 * polyhedron_arrays.cpp - making and releasing the drawing arrays of a
 * shell or mesh (see polyhedron_arrays.h). Every array comes from the
 * world's pool and goes back by the count it was made with.
 */
#include "geometry/polyhedron_arrays.h"

#include "database/geometry_records.h"
#include "runtime/memory_pool.h"

tt_polyhedron_arrays *new_polyhedron_arrays(tt_shell *polyhedron)
{
    auto *arrays = static_cast<tt_polyhedron_arrays *>(pool_alloc_zeroed(sizeof(tt_polyhedron_arrays)));
    arrays->polyhedron = polyhedron;
    if (polyhedron)
        add_reference(&polyhedron->geometry.header);
    arrays->vertex_planes.shell = polyhedron;
    arrays->vertex_planes.vertex_count = polyhedron ? polyhedron->point_count : 0;
    arrays->silhouette_mark_count = -1;
    arrays->reference_count = 1;
    return arrays;
}

void retain_polyhedron_arrays(tt_polyhedron_arrays *arrays)
{
    if (arrays)
        ++arrays->reference_count;
}

void release_polyhedron_arrays(tt_polyhedron_arrays *arrays)
{
    if (!arrays || --arrays->reference_count > 0)
        return;
    pool_free(arrays->face_code_count > 0 ? static_cast<size_t>(arrays->face_code_count) : 0, arrays->face_codes);
    pool_free(arrays->silhouette_point_count > 0 ? static_cast<size_t>(arrays->silhouette_point_count) : 0,
              arrays->silhouette_marks);
    release_vertex_planes(&arrays->vertex_planes);
    if (arrays->polyhedron)
        release_reference(&arrays->polyhedron->geometry.header);
    pool_free(sizeof(tt_polyhedron_arrays), arrays);
}

const uint16_t *polyhedron_face_flags(const tt_polyhedron_arrays *arrays)
{
    return arrays && arrays->polyhedron ? arrays->polyhedron->face.flags : nullptr;
}
