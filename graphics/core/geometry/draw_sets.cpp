/*
 * draw_sets.cpp - making and releasing polyedge and polymarker sets (see
 * draw_sets.h). Every array comes from the world's pool and goes back by
 * the capacity it was made with.
 */
#include "geometry/draw_sets.h"

#include "geometry/polyhedron_cache.h"
#include "runtime/memory_pool.h"

namespace {

// Treats a negative count as 0, so it cannot turn into a huge size_t when the byte size is worked
// out.
size_t count_of(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

void free_ints(int32_t *array, int32_t capacity) { pool_free(count_of(capacity) * sizeof(int32_t), array); }

void free_floats(float *array, size_t count) { pool_free(count * sizeof(float), array); }

} // namespace

tt_polyedge *new_polyedge_set(int32_t runs, int32_t points)
{
    // The zeroed record leaves set_flags at 0, so a new set owns just its three index arrays until
    // a caller sets an ownership flag.
    auto *set = static_cast<tt_polyedge *>(pool_alloc_zeroed(sizeof(tt_polyedge)));
    set->reference_count = 1;
    set->lengths = pool_array<int32_t>(count_of(runs));
    set->vertex_indices = pool_array<int32_t>(count_of(points));
    set->edge_indices = pool_array<int32_t>(count_of(points));
    set->lengths_capacity = runs;
    // Capacities are kept apart from run_count and point_count because the pool is given the
    // allocated size back; a caller may lower the counts but not the capacities.
    set->indices_capacity = set->edge_indices_capacity = points;
    set->run_count = runs;
    set->point_count = points;
    return set;
}

void free_polyedge_set(tt_polyedge *set)
{
    if (!set)
        return;
    release_reference(set->shared);
    release_polyhedron_cache(set->cache);
    release_object_chain(set->display_lists);
    free_ints(set->lengths, set->lengths_capacity);
    free_ints(set->vertex_indices, set->indices_capacity);
    free_ints(set->edge_indices, set->edge_indices_capacity);
    // Without either ownership flag the vertex arrays are lent and stay untouched. With this one,
    // vertex_count and own_edge_count must still hold the sizes the arrays were allocated with: 10
    // vertices give back 30 floats per array.
    if (set->set_flags & POLYEDGE_OWNS_VERTEX_DATA) {
        size_t v = count_of(set->vertex_count), e = count_of(set->own_edge_count);
        free_floats(set->points, 3 * v);
        free_floats(set->normals, 3 * v);
        free_floats(set->colors, 3 * v);
        free_floats(set->edge_colors, 3 * e);
        free_floats(set->edge_normals, 3 * e);
    } else if (set->set_flags & POLYEDGE_RUN_POINTS) {
        // Run points are stored per run position, not per vertex, so their size follows the index
        // capacity.
        free_floats(set->points, 3 * count_of(set->indices_capacity));
    }
    pool_free(sizeof(tt_polyedge), set);
}

void release_polyedge_sets(tt_polyedge *chain)
{
    while (chain) {
        // Read before the release, since the record may be gone afterwards.
        tt_polyedge *next = chain->next;
        // The old count is compared: 1 frees the set, while 2 leaves it alive for its other
        // holder.
        if (chain->reference_count-- == 1)
            free_polyedge_set(chain);
        chain = next;
    }
}

tt_polymarker *new_polymarker_set(int32_t count)
{
    auto *set = static_cast<tt_polymarker *>(pool_alloc_zeroed(sizeof(tt_polymarker)));
    set->reference_count = 1;
    set->vertex_indices = pool_array<int32_t>(count_of(count));
    set->indices_capacity = count;
    set->vertex_count = count;
    return set;
}

void release_polymarker_sets(tt_polymarker *chain)
{
    while (chain) {
        tt_polymarker *next = chain->next;
        if (chain->reference_count-- == 1) {
            release_object_chain(chain->display_lists);
            release_polyhedron_cache(chain->cache);
            free_ints(chain->vertex_indices, chain->indices_capacity);
            pool_free(sizeof(tt_polymarker), chain);
        }
        chain = next;
    }
}
