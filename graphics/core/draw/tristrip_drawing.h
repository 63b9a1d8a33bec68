/*
 * tristrip_drawing.h - the standard draw_3d_tristrip action: the software
 * pipeline every driver inherits for the faces of shells, meshes and
 * spheres.
 *
 * One call takes one triangle-strip set (tt_tristrip) whose drawing fields
 * the face pass, the sphere or a callback routine filled in, transforms
 * all points of the item once (the polyhedron drawing cache, shared by
 * every set of one item and draw), drops triangles outside the view,
 * clips them at the near plane, culls or re-colours back faces, lights
 * vertices or faces through the compute_lit_color action and sends batches
 * of at most TRIANGLE_BATCH_TRIANGLES device triangles to the driver's
 * device-coordinate polytriangle actions. Under deferred sorted
 * transparency the set is captured for the sorted replay instead.
 *
 * Workload: a million-triangle shell is one cache and a few hundred sets;
 * the per-triangle loop touches only the cache's device points and the
 * colour caches, which keep one lit colour per vertex (or face) so that a
 * vertex shared by six triangles is lit once. Strip sets from callback
 * routines are caller data: strips naming vertices outside the set's
 * vertex count are dropped, never read.
 */
#pragma once

#include <cstdint>

#include "update/driver_actions.h"

struct tt_net_rendition;
struct tt_tristrip;
struct tt_material;

/* Triangles per device call, and vertices a batch holds. */
constexpr int32_t TRIANGLE_BATCH_TRIANGLES = 64;
constexpr int32_t TRIANGLE_BATCH_VERTICES = 195;  // 65 triangles: room for the near-plane split
constexpr int32_t TRIANGLE_BATCH_FLUSH_AT = 192;  // flush once this many vertices are held

/* Parameters a vertex keeps inside the batch; wider parameter blocks are
 * allocated per call. */
constexpr int32_t TRIANGLE_BATCH_INLINE_PARAMETERS = 4;

/* One batch of device triangles for a polytriangle action (local to one
 * draw). Each stream has a write position; a stream whose position has not
 * moved since the last flush is absent from the next one. */
struct tt_triangle_batch {
    tt_dc_point points[TRIANGLE_BATCH_VERTICES];
    uint32_t colors[TRIANGLE_BATCH_VERTICES];           // blue, green, red, alpha bytes
    float planes[4 * TRIANGLE_BATCH_VERTICES];          // a plane or normal per vertex
    float color_floats[4 * TRIANGLE_BATCH_VERTICES];    // red, green, blue, alpha
    float inline_parameters[TRIANGLE_BATCH_INLINE_PARAMETERS * TRIANGLE_BATCH_VERTICES];
    float *parameters;           // inline_parameters, or a pool block of width x 780 bytes
    int32_t parameter_width;
    int32_t parameter_block_size;  // bytes of an allocated block, 0 when inline
    int32_t texture_flags;
    int32_t point_count;         // write positions, in vertices
    int32_t color_count;         // colours written (per triangle when flat, per vertex when smooth)
    int32_t plane_count;
    int32_t color_float_count;
    int32_t parameter_count;
    tt_net_rendition *rendition; // the rendition of the triangles held, or null when empty
};

/* Readies `batch` for parameters of `parameter_width` floats a vertex and
 * the given texture flags: positions at the start, wide parameter blocks
 * allocated from the pool (reset_triangle_batch frees them). */
void init_triangle_batch(tt_triangle_batch *batch, int32_t parameter_width, int32_t texture_flags);

/* Puts every write position back at the start of its stream. */
void reset_triangle_batch(tt_triangle_batch *batch);

/* Frees what init_triangle_batch allocated. */
void release_triangle_batch(tt_triangle_batch *batch);

/* Sends what the batch holds as separate triangles to the action its
 * streams call for, with `rendition` (the callback part's user routine
 * first, then the single-triangle fan-out when only that point is bound):
 *   points only                          draw_dc_polytriangle
 *   one colour a triangle (`flat`)       draw_dc_colorized_polytriangle
 *   one colour a vertex                  draw_dc_gouraud_polytriangle
 *   planes, colour floats or parameters  draw_dc_textured_polytriangle
 * then resets the positions. An empty batch sends nothing. */
void flush_triangle_batch(tt_net_rendition *rendition, tt_triangle_batch *batch, bool flat);

/* The standard draw_3d_tristrip (see the banner). A set without strips,
 * without points, or whose points all lie beyond one clip plane draws
 * nothing. Writes the set's vertex and face counts when they were 0, its
 * face-side values when it had none, attaches or shares the drawing cache
 * and gives up its reference before returning. */
void default_draw_3d_tristrip(tt_net_rendition *rendition, tt_tristrip *strips);

/* The cache's transformed face planes (four floats a face, built on first
 * use and kept in the cache): the set's face planes carried into the
 * rendition's space in one go, or, without them, the plane of the first
 * triangle of each face, turned over on every second triangle of a strip
 * and once more under orientation 0x40. Null when the set has no cache. */
float *build_face_planes(tt_net_rendition *rendition, tt_tristrip *strips);

/* The cache's transformed vertex normal planes (four floats a vertex,
 * built on first use): from the set's vertex normals, or all zero when it
 * has none. Null when the set has no cache. */
float *build_vertex_normal_planes(tt_net_rendition *rendition, tt_tristrip *strips);

/* The set's face-side values (one word a face, 0 when the face looks away
 * from the eye) from the cache's face planes, the set's own face planes
 * when the cache has none yet, or planes built for the purpose. The array
 * is the display's scratch (valid until the next item); also stored in the
 * set. */
const int32_t *build_face_side_values(tt_net_rendition *rendition, tt_tristrip *strips);

/* The lit colour (red, green, blue, alpha) of an object-space `point`:
 * carried through the modelling matrix first, then compute_lit_color with
 * the face part's lights, `material` and `plane`. */
void lit_color_at_world_point(tt_net_rendition *rendition, const tt_material *material, const float *point,
                              const float *plane, float *color);
