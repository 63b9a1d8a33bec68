/*
 * polyhedron_cache.h - the drawing cache of one draw of a shell or mesh.
 *
 * One cache is made per draw of a shell or mesh and shared, by counted
 * reference, by every strip, edge and marker record handed on from that
 * draw: the points are transformed, lit and clip-coded once per draw, not
 * once per record. Records kept by a driver (display lists, deferred
 * items, private copies) keep the cache alive after the draw has
 * returned; the record releases its reference when it is freed. A cache
 * for a free-standing strip set or marker record has no item.
 *
 * Arrays come from the pool and are made on first need by the drawing
 * actions (draw/polyhedron_colors.h and the strip, edge and marker
 * actions); the aligned ones keep the bytes skipped for alignment in the
 * byte before the aligned start (new_aligned_block). Counts never change
 * while the cache lives. The cache belongs to the drawing thread.
 */
#pragma once

#include <cstdint>

struct tt_shell;
struct tt_bounding;

struct tt_polyhedron_cache {
    float *vertex_normal_planes;    // 4 floats per vertex (rendition space), or null
    float *edge_array;              // 4 floats per edge (made once the edge count is known), or null
    float *face_planes;             // new_aligned_block(face count, 16), or null
    float *strip_vertex_face_colors;  // RGB per vertex: the strip group being drawn, or null
    float *edge_vertex_edge_colors;   // RGB per vertex: the edge group being drawn, or null
    float *face_color_array;        // RGB per face, or null
    float *edge_color_array;        // RGB per edge, or null
    float *vertex_face_colors;      // RGB per vertex, or null
    float *vertex_edge_colors;
    float *vertex_marker_colors;
    float *device_points;           // new_aligned_block(vertex count, 12): x y z per vertex, or null
    float *w_values;                // new_aligned_block(vertex count, 4), or null
    uint8_t *clip_codes;            // pool_alloc(vertex count): one outcode per vertex, or null
    int32_t transform_state;        // -1 until transformed; 0: every point outside one clip plane
    uint8_t *face_flag_bytes;       // pool_alloc(face count), or null
    float *parameter_block;         // vertex count x parameter width, or null
    int32_t parameter_width;
    int32_t color_map_missing;      // -1 once an index asked for a colour of an empty map
    const tt_bounding *bounding;    // the item's bounding record, or null
    int32_t vertex_count;           // points plus split vertices
    int32_t edge_count;             // -1 until the edges exist
    int32_t face_count;
    tt_shell *item;                 // shell or mesh, or null
    const int32_t *face_sides;      // per-face side values (0: looks away) in the display's scratch, or null
    int32_t reference_count;
};

/* A zeroed cache with transform state -1, reference count 1 and, for an
 * item, the item, its bounding record, its vertex count (points plus
 * split vertices), edge count and face count. Null gives a cache with no
 * item and counts 0 (the caller sets them). */
tt_polyhedron_cache *new_polyhedron_cache(tt_shell *item);

/* Frees every array by the size it was made with, then the record. Called
 * when the last reference went (release_polyhedron_cache does so). */
void free_polyhedron_cache(tt_polyhedron_cache *cache);

/* Adds one reference; null does nothing. */
void retain_polyhedron_cache(tt_polyhedron_cache *cache);

/* Drops one reference; at 0 frees the cache. Null does nothing. */
void release_polyhedron_cache(tt_polyhedron_cache *cache);

