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
 *
 * The cache is also the drawing-arrays record of the edge actions of
 * hidden lines and silhouettes (draw/polyhedron_edges.h): the per-face
 * facing codes live in the face flag bytes, and the object-space vertex
 * planes and the smooth-silhouette marks sit at the end. Windows (sprites,
 * deferred lists) and depth sort reach it through the strip sets, edge and
 * marker records that hold it. The cache names its item without a counted
 * reference: the item's own records hold the cache, so a count would tie
 * the two together; holders that keep a record beyond the item's life
 * keep the item as well (display lists drop their records with it).
 */
#pragma once

#include <cstdint>

#include "geometry/shell_prepare.h"

struct tt_shell;
struct tt_bounding;

/* Values of the per-face facing codes kept in the face flag bytes. */
#define TT_FACE_CODES(X)                                                             \
    X(FACE_CODE_NEGATIVE, 0)  /* the view point lies on the negative side */          \
    X(FACE_CODE_POSITIVE, 1)  /* on the positive side */                              \
    X(FACE_CODE_UNKNOWN, 2)   /* a zero normal not yet resolved from its neighbours */ \
    X(FACE_CODE_CULLED, 3)    /* the side that backplane culling removes */

#define TT_FACE_CODE_DEFINE(name, value) constexpr uint8_t name = value;
TT_FACE_CODES(TT_FACE_CODE_DEFINE)
#undef TT_FACE_CODE_DEFINE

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
    uint8_t *face_flag_bytes;       // pool_alloc(face count): FACE_CODE_ per face, or null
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
    // ---- the edge actions' arrays (item only), made on first need
    tt_vertex_plane_holder object_vertex_planes;  // per-point planes in object space
    uint8_t *silhouette_marks;      // pool_alloc(vertex count): 1 near a smooth silhouette
    int32_t silhouette_mark_count;  // points marked; -1 until computed
    // ---- the strip action's device colour words of unlit vertex colours
    // (draw/tristrip_drawing), made on first need and shared by the sets
    // of the draw that colour their vertices from the same array
    uint32_t *vertex_color_words;        // pool_alloc(word count x 4), or null
    const float *vertex_color_source;    // the RGB array the words were made from
    int32_t vertex_color_word_count;
    uint32_t vertex_color_alpha;         // the alpha byte packed into each word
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

/* The per-face flag words of the cache's item (FACE_ bits), or null when
 * there is no item or it has none. */
const uint16_t *polyhedron_face_flags(const tt_polyhedron_cache *cache);

