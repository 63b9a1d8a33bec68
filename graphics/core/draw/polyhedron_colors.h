/*
 * polyhedron_colors.h - the per-vertex colour arrays of a shell or mesh
 * draw, which every pass and action fills the same way (colour by value, by colour-map index with optional blending of
 * fractional indices, grey-scale reduction).
 *
 * The cache (geometry/polyhedron_cache.h) holds the arrays; they are made
 * on first need and kept for the rest of the draw. Indices are resolved
 * on the rendition's colour map; an empty map gives black and marks the
 * cache. Runs on the drawing thread.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_display;
struct tt_tristrip;
struct tt_polyedge;

#include "geometry/polyhedron_cache.h"

/* Sets the colour-map-missing flag to -1 if it is 0. */
void mark_missing_color_map(tt_polyhedron_cache *cache);

/* The colour of a colour-map index on the rendition's map (the diffuse
 * colour of the entry). With `blend` a fractional index mixes the two
 * entries around it: k = floor part of (index + n), t the fraction, the
 * colour entry (k mod n) + t (entry (k+1 mod n) - entry (k mod n)).
 * Otherwise entry (index + 0.5, truncated) mod n. Entry numbers are taken
 * modulo n into 0 .. n-1 whatever their sign, so a negative index never
 * reads outside the map. An empty or missing map gives black and answers
 * false (the caller marks its cache). */
bool color_map_index_color(const tt_net_rendition *rendition, float index, bool blend, float *rgb);

/* True when colours are reduced to grey: the "force grey scale" switch or
 * a grey-scale display. */
bool polyhedron_grey_scale(const tt_net_rendition *rendition);

/* The grey reduction 0.3125 R + 0.5 G + 0.1875 B into all three channels. */
void grey_color(float *rgb);

/* Fill the cache's vertex face, edge or marker colours (RGB per vertex;
 * made when missing and refilled). Explicit values, else indices (an empty
 * map gives black and marks the cache), else the default colour: black,
 * unless fewer vertices carry an explicit colour than the item has; then
 * the diffuse colour of the face part's front material, the edge part's
 * or the vertex part's material. Grey scale applied. Nothing without an
 * item. */
void build_vertex_face_colors(tt_net_rendition *rendition, tt_polyhedron_cache *cache);
void build_vertex_edge_colors(tt_net_rendition *rendition, tt_polyhedron_cache *cache);
void build_vertex_marker_colors(tt_polyhedron_cache *cache, tt_net_rendition *rendition);

/* Fill the strip-group (edge-group) colour array of the record's cache:
 * every vertex of the record's runs takes its own face (edge) colour when
 * it carries one, else the record's colour (value, or index when its
 * attribute word says so), grey scale applied. Builds the vertex colours
 * first when missing. Nothing for a record without a cache. */
void fill_strip_vertex_face_colors(tt_tristrip *strips, tt_net_rendition *rendition);
void fill_edge_vertex_edge_colors(tt_polyedge *edges, tt_net_rendition *rendition);

/* Grows the display's per-face scratch to `count` (never shrinks it) and
 * fills it with one side value per face: 1 when the face looks towards
 * the eye, 0 when away. `planes` are the faces' planes (4 floats each,
 * object space when `object_space`, else rendition space). Answers the
 * scratch, or null for count 0 or no planes. */
const int32_t *compute_face_side_values(int32_t count, tt_net_rendition *rendition, const float *planes,
                                        bool object_space);

/* Frees the display's face-side scratch (the stop of the device). */
void release_face_side_values(tt_display *display);
