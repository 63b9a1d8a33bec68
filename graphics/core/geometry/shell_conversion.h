/*
 * shell_conversion.h - temporary shells made from items that are not
 * shells, so that the shell queries and the vertex-normal queries can
 * answer for them: spheres, cylinders and polycylinders are tessellated
 * (with further levels of detail), meshes split into triangles, polygons
 * made one face and grids made quadrilaterals (radial grids: a fan around
 * the centre and rings of quadrilaterals). Circles, arcs, chords, wedges,
 * ellipses, NURBS curves and surfaces are not converted.
 *
 * A converted shell is an ordinary zeroed tt_shell (type 39, reference
 * count 1) with its points in an aligned block, its face list, edge count
 * -1, no owner and no user key; it belongs to no segment. Its LOD list,
 * strip set and attribute arrays go with it when it is released
 * (release_converted_shell). Conversions read the item and change nothing
 * in the database, so they may run under the shared side of the lock.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* Tessellation levels: side counts, at most eight; a list ends at its
 * first negative entry. The default is one level of 24 sides. */
constexpr int TESSELLATION_LEVEL_LIMIT = 8;
constexpr int32_t DEFAULT_TESSELLATION_LEVEL = 24;
/* Side counts above this are taken as this (a sphere of n sides has about
 * n * n / 2 points): levels come from option strings. */
constexpr int32_t TESSELLATION_SIDE_LIMIT = 1024;
/* Grids whose conversion would exceed this many points are not converted
 * (their counts are the caller's, up to 2^31). */
constexpr int64_t CONVERTED_GRID_POINT_LIMIT = int64_t{1} << 20;

/* The shell a query reads for `item`, made by kind:
 *   - mesh (40), grid (41), polygon (46): the temporary is answered and
 *     *in_out_item stays the item (the shell entries then find no shell:
 *     only routines that take the temporary read it);
 *   - cylinder (43), polycylinder (44), sphere (45): the tessellated shell
 *     at the levels of the item's owner segment (see tessellated_shell) is
 *     answered and also replaces *in_out_item;
 *   - anything else (NURBS surfaces and curves, circles, arcs, chords,
 *     wedges, ellipses, a null item): null, *in_out_item unchanged.
 * The caller releases the answer with release_converted_shell. In_out_item
 * may be null. Also known (for the vertex-normal queries) as the
 * conversion of non-shell items. */
tt_shell *geometry_to_shell(tt_object_header *item, tt_object_header **in_out_item);

/* Releases a converted shell (null does nothing). */
void release_converted_shell(tt_shell *shell);

/* The tessellation of a sphere or polycylinder (or, through its
 * polycylinder form, a cylinder) at the levels its owner segment asks for:
 * when the owner has its own rendering-options attribute with the
 * tessellation group on and the item's kind in its tessellation mask
 * (cylinder 1 for cylinders and polycylinders, sphere 2), that
 * attribute's level list; otherwise one level of 24. Null for other
 * kinds. */
tt_shell *tessellated_shell(tt_object_header *item);

/* The levels the owner segment of `item` sets for its kind (the rule of
 * tessellated_shell): fills up to TESSELLATION_LEVEL_LIMIT entries of
 * `levels` and answers their number, or 0 when the owner sets none (no
 * owner segment, no rendering-options record of its own, tessellation off
 * or not for this kind). */
int32_t owner_tessellation_levels(const tt_object_header *item, int32_t *levels);

/* The same at explicit levels (`count` entries, up to the first negative
 * one; none valid gives the default): the first level is the answer, each
 * further level i goes into slot i of its LOD list (levels[i - 1]). For
 * callers that hold the levels already (the net rendition's cylinder and
 * sphere levels). */
tt_shell *tessellated_shell_at_levels(tt_object_header *item, const int32_t *levels, int32_t count);

/* A sphere at n sides: n < 4 gives one point (the centre) and no faces;
 * else n / 2 + 1 rings of n points, quadrilateral bands between them and
 * the two polar rings as faces of n + 1 entries. */
tt_shell *sphere_to_shell(const tt_sphere *sphere, int32_t n);

/* A polycylinder at n sides: rings of n points along the path, one
 * quadrilateral per side and segment, end caps by its cap mask (none for a
 * closed loop), and a strip set that refers to the shell's points. Fewer
 * than 2 sides, or a single radius of 0, give line_polycylinder_to_shell.
 * Vertex colours follow the points. */
tt_shell *polycylinder_to_shell(int32_t n, const tt_polycylinder *polycylinder);

/* The path of a polycylinder as one invisible face whose visible edges are
 * the path's segments (a two-point path gains a third point p0). */
tt_shell *line_polycylinder_to_shell(const tt_polycylinder *polycylinder);

/* Gives each shell vertex of ring i (k vertices per point) the colours of
 * polycylinder point i; cap rings take the colours of their end point. */
void copy_polycylinder_vertex_colors(tt_shell *shell, int32_t k, const tt_polycylinder *polycylinder);

/* A polygon's points as one face; no points and no faces for p <= 0. */
tt_shell *polygon_to_shell(int32_t point_count, const float *points);

/* A mesh's points with two triangles per cell. */
tt_shell *mesh_to_shell(const tt_shell *mesh);

/* A grid's points and faces; null when the grid would exceed
 * CONVERTED_GRID_POINT_LIMIT points. */
tt_shell *grid_to_shell(const tt_grid *grid);
