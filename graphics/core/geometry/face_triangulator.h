/*
 * face_triangulator.h - cuts one face of a face list (a count n and n
 * point indices, then its holes with negative counts) into triangles of
 * the face's own winding, handed to a callback one at a time.
 *
 * A lone triangle and a convex face without holes take shortcuts; every
 * other face is swept upwards in a 2D projection: loops are cut into runs
 * of vertices at one height, sorted, and a list of monotone regions is
 * kept whose reflex chains give the triangles. Crossing edges get a made
 * vertex (negative index) at the crossing.
 */
#pragma once

#include <cstdint>

struct tt_sweep_vertex;

/* One half of a made vertex's origin: the edge (P, Q) it lies on and the
 * parameter t from P to Q. */
struct tt_sweep_origin_half {
    tt_sweep_vertex *p;
    tt_sweep_vertex *q;
    int32_t p_index;
    int32_t q_index;
    float t;
};

/* Where a made vertex lies: on two edges. */
struct tt_sweep_origin {
    tt_sweep_origin_half half[2];
};

/* A vertex of the sweep: the model point, its index (-1, -2 ... for made
 * vertices), the projected and normalised coordinates and, for made
 * vertices, the origin. */
struct tt_sweep_vertex {
    float x, y, z;
    int32_t index;
    float u, v;
    tt_sweep_origin *origin;
    void *sweep_owner;             // the sweep's own use
};

/* Vertex-form callback: flag 0 (lone triangle, sweep) or -1 (convex
 * shortcut), three vertices, their indices and origins (absent for the
 * shortcuts). */
using tt_triangle_callback = void (*)(void *data, int32_t flag, const tt_sweep_vertex *a, const tt_sweep_vertex *b,
                                      const tt_sweep_vertex *c, int32_t ia, int32_t ib, int32_t ic,
                                      const tt_sweep_origin *oa, const tt_sweep_origin *ob,
                                      const tt_sweep_origin *oc);

/* Index-form callback. */
using tt_triangle_index_callback = void (*)(void *data, int32_t flag, int32_t a, int32_t b, int32_t c);

/* Triangulates the face at `face` (its count, then its indices; holes
 * follow up to `end`) over `points` (three floats each). `normal` (three
 * floats, may be null or zero) picks the projection. Answers 0 for fewer
 * than 3 vertices, -1 when a shortcut handled the face, else 1 when the
 * sweep finished and 0 when it stopped on an inconsistent outline (the
 * triangles reported so far stand). */
int32_t triangulate_face(const int32_t *face, const float *points, const float *normal, const int32_t *end,
                         tt_triangle_callback callback, void *data);

/* As triangulate_face with point indices only: a made vertex is reported
 * as the nearest end of the edges it lies on. Nothing for entries that
 * span fewer than four integers. */
int32_t triangulate_face_by_index(const int32_t *face, const float *points, const float *normal, const int32_t *end,
                                  tt_triangle_index_callback callback, void *data);

/* The index of the original vertex nearest (in x, y, z) to a made vertex,
 * among the ends of the edges it lies on; a vertex's own index when it is
 * not made. */
int32_t triangulate_nearest_vertex(const tt_sweep_vertex *vertex);

/* 1 when the face at `face` needs the general sweep rather than a fan or
 * zig-zag: holes follow it before `end`, or its loop turns both ways, or
 * its edge directions change sign more than twice in x, y or z. 0 for a
 * triangle. */
int32_t face_is_concave(const float *points, const int32_t *face, const int32_t *end);

/* 1 when the face at `start` (a count and that many indices, holes after
 * it up to `end`) needs the general sweep, 0 when it can be fanned: the
 * convexity test above under the name the matrix code knew it by. */
inline int32_t face_needs_general_triangulation(const float *points, const int32_t *start, const int32_t *end)
{
    return face_is_concave(points, start, end);
}
