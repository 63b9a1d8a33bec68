/*
 * polyhedron_cache.cpp - making and freeing the drawing cache of one draw
 * of a shell or mesh (see polyhedron_cache.h). Every array goes back to
 * the pool by the count it was made for.
 */
#include "geometry/polyhedron_cache.h"

#include "database/geometry_records.h"
#include "geometry/insert_frame.h"
#include "runtime/memory_pool.h"

namespace {

// Counts can be negative (edge_count starts at -1); reading them as 0 keeps the conversion to
// size_t from wrapping to a huge size.
size_t count_of(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// The count is in floats, not bytes, so callers pass components times entries, such as 4 * v for
// one plane per vertex.
void free_floats(float *array, size_t count)
{
    if (array)
        pool_free(count * sizeof(float), array);
}

} // namespace

tt_polyhedron_cache *new_polyhedron_cache(tt_shell *item)
{
    auto *cache = static_cast<tt_polyhedron_cache *>(pool_alloc_zeroed(sizeof(tt_polyhedron_cache)));
    cache->transform_state = -1;
    cache->reference_count = 1;
    cache->edge_count = -1;
    cache->silhouette_mark_count = -1;
    if (item) {
        cache->item = item;
        cache->bounding = &item->bounding;
        // Split vertices are counted in, so an array sized by vertex_count has room for them; the
        // object-space planes below cover the original points alone.
        cache->vertex_count = item->point_count + item->split_vertex_count;
        cache->edge_count = item->edge_count;
        cache->face_count = item->face_count;
        cache->object_vertex_planes.shell = item;
        cache->object_vertex_planes.vertex_count = item->point_count;
    }
    return cache;
}

void free_polyhedron_cache(tt_polyhedron_cache *cache)
{
    if (!cache)
        return;
    // The sizes are worked out again from the record's counts, so these must still hold the values
    // the arrays were made with. An edge_count of -1 gives e = 0.
    const size_t v = count_of(cache->vertex_count), e = count_of(cache->edge_count),
                 f = count_of(cache->face_count);
    free_floats(cache->vertex_normal_planes, 4 * v);
    free_floats(cache->edge_array, 4 * e);
    // An aligned block does not start at the pool's own address, so it must go back through
    // free_aligned_block with the entry count and entry size it was made with, here 16 bytes per
    // face.
    if (cache->face_planes)
        free_aligned_block(cache->face_planes, f, 4 * sizeof(float));
    free_floats(cache->strip_vertex_face_colors, 3 * v);
    free_floats(cache->edge_vertex_edge_colors, 3 * v);
    free_floats(cache->face_color_array, 3 * f);
    free_floats(cache->edge_color_array, 3 * e);
    free_floats(cache->vertex_face_colors, 3 * v);
    free_floats(cache->vertex_edge_colors, 3 * v);
    free_floats(cache->vertex_marker_colors, 3 * v);
    if (cache->device_points)
        free_aligned_block(cache->device_points, v, 3 * sizeof(float));
    if (cache->w_values)
        free_aligned_block(cache->w_values, v, sizeof(float));
    if (cache->clip_codes)
        pool_free(v, cache->clip_codes);
    if (cache->face_flag_bytes)
        pool_free(f, cache->face_flag_bytes);
    free_floats(cache->parameter_block, v * count_of(cache->parameter_width));
    if (cache->silhouette_marks)
        pool_free(v, cache->silhouette_marks);
    if (cache->vertex_color_words)
        pool_free(count_of(cache->vertex_color_word_count) * sizeof(uint32_t), cache->vertex_color_words);
    release_vertex_planes(&cache->object_vertex_planes);
    // item, bounding and face_sides are borrowed pointers, so nothing is released for them.
    pool_free(sizeof(tt_polyhedron_cache), cache);
}

void retain_polyhedron_cache(tt_polyhedron_cache *cache)
{
    if (cache)
        ++cache->reference_count;
}

void release_polyhedron_cache(tt_polyhedron_cache *cache)
{
    if (cache && --cache->reference_count == 0)
        free_polyhedron_cache(cache);
}

const uint16_t *polyhedron_face_flags(const tt_polyhedron_cache *cache)
{
    return cache && cache->item ? cache->item->face.flags : nullptr;
}
