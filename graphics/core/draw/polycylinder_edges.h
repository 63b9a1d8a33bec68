/*
 * polycylinder_edges.h - the edges of a tessellated polycylinder or
 * cylinder: with generic edges every ring and every generator line;
 * otherwise only what the visible edge kinds select: perimeter and
 * adjacent edges at the ends, hard edges where neighbouring faces meet at
 * more than about 45 degrees, interior silhouettes where a face towards
 * the eye meets one turned away.
 *
 * Runs inside default_draw_3d_polycylinder (draw/cylinder_drawing.h) on
 * its arrays: ring vertex (j, k) at index j n + k for point j and side k;
 * side face k of segment j (between rings j and j + 1, sides k and k + 1)
 * at j n + k, the first cap at n (m - 1), the last at n (m - 1) + 1.
 * Edge numbering: the ring edge that ends at (j, k) is j n + k, the
 * generator from (j, k) to (j + 1, k) is n m + j n + k; the first entry of
 * every run carries 0.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_polycylinder;
struct tt_polyedge;

/* The inputs of one edge drawing. */
struct tt_polycylinder_edge_job {
    const float *vertices;     // n m ring vertices
    int32_t sides;             // n
    uint32_t kinds;            // the visible edge kinds (visibility & 0x370002)
    bool silhouettes_only;     // interior silhouettes without generic edges
    bool hard_only;            // hard edges without generic edges
    bool edge_colors;          // colour interpolation applies to edges
    bool grey;                 // colours reduced to grey
    float *color_buffer;       // room for n m colours
    const float *face_planes;  // n (m - 1) + 2 planes, or null when none were computed
    int32_t *facing;           // room for one flag per face
};

/* Fills `edges` (made by new_polyedge_set with room for
 * polycylinder_edge_runs and polycylinder_edge_indices; its data flags
 * and vertex normals already set) with the edges the kinds select and
 * hands it on when it holds any. */
void draw_polycylinder_edges(tt_net_rendition *rendition, tt_polycylinder *item, const tt_polycylinder_edge_job &job,
                             tt_polyedge *edges);

/* Room an edge record of a tube of `points` points and `sides` sides
 * needs: every edge as a run of two plus every ring and generator. */
int32_t polycylinder_edge_runs(int32_t points, int32_t sides);
int32_t polycylinder_edge_indices(int32_t points, int32_t sides);
