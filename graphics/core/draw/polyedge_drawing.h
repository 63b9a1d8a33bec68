/*
 * polyedge_drawing.h - the standard draw_3d_polyedge action: the edges of
 * shells and meshes (the edge pass), cylinder outlines and grid lines.
 *
 * An edge record (tt_polyedge) holds runs of vertex indices into a point
 * array; every pair of neighbours in a run is one edge. The points are
 * transformed once per drawing cache, edges clipped at the near plane,
 * coloured by one of the schemes below (per edge, per vertex, lit, or the
 * plane-and-parameter stream of per-pixel shading), gathered as separate
 * device segments and sent EDGE_SEGMENT_BATCH_POINTS points at a time to
 * the device-coordinate polyline actions. Lit colours are kept in a memo so
 * that each vertex or edge is lit once.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_polyedge;

/* Device points per polyline call (two per edge). */
constexpr int32_t EDGE_SEGMENT_BATCH_POINTS = 256;

/* The standard draw_3d_polyedge. A record whose points all lie beyond one
 * clip plane draws nothing; an interrupted update leaves the remaining runs
 * undrawn. Writes the record's vertex and edge bounds when they were 0. */
void default_draw_3d_polyedge(tt_net_rendition *rendition, tt_polyedge *edges);

/* Allocates the cache's edge array (four floats an edge) and fills it:
 * for a free-standing record, each edge met in the runs gets the plane
 * through its second vertex with the record's normal of that edge,
 * carried by the modelling matrix; for a record of an item, the item's
 * edge planes carried by the modelling matrix's adjoint and normalised.
 * Answers the array (null without a cache). */
float *build_polyedge_edge_planes(tt_net_rendition *rendition, tt_polyedge *edges);

/* Fills the cache's transformed vertex normals from the record's vertex
 * normals, or zeros when it has none; answers them (null without a
 * cache). */
float *build_polyedge_vertex_planes(tt_net_rendition *rendition, tt_polyedge *edges);

/* The lit colour of `vertex` (object space) with `plane`: carried through
 * the modelling matrix, then compute_lit_color with the edge part's
 * lights and material. Writes four floats. */
void light_polyedge_vertex(tt_net_rendition *rendition, const float *vertex, const float *plane, float *color);
