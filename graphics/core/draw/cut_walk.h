/*
 * cut_walk.h - computing the cut geometry of a segment: for every plane of
 * the cutting-plane sets in force, the segment's surfaces are drawn
 * through a derived action table ("cut geometry") whose surface actions
 * cut instead of drawing (draw/cut_geometry.h), with a view that holds
 * the whole segment and the plane as the only local cutting plane.
 *
 * Shells and meshes reach the cut as triangle-strip sets through the
 * polyhedron action of the hook table (the drawing of polyhedra as strip
 * sets; without it they are passed over); cylinders, polycylinders, spheres, ellipses and grids through the
 * standard actions, which tessellate into the strip and polygon actions;
 * polygons directly. Nothing is drawn: every line, marker, text, image,
 * window and device-coordinate action of the derived table is empty.
 */
#pragma once

#include <cstdint>

#include "runtime/hooks.h"

struct tt_net_rendition;
struct tt_object_header;

/* Installs the polyhedron action of the cut pass in the hook table
 * (core_hooks.cut_polyhedron; null: the shell and mesh actions of the
 * table in use stay); answers the one it replaces. */
tt_cut_polyhedron_action set_cut_polyhedron_action(tt_cut_polyhedron_action action);

/* Fills the display's cut records for every plane in force over the
 * segment (an include stands for the segment it includes), from its items
 * starting at `first_item`. The segment's bounding volume (or, without
 * one, that of its live items) as a sphere, carried by the modelling
 * matrix, frames the view; a segment without a volume, or with a sphere of
 * radius 0, gives nothing. Each plane node is cut once however many sets
 * hold it. While it runs, the segment is the display's segment being cut
 * unless one was set already (the solids close their loops into it at
 * entity level). Called by the segment walk when cut geometry is visible and
 * cutting planes are in force. */
void compute_cut_geometry(tt_net_rendition *rendition, tt_object_header *first_item,
                          tt_object_header *segment_or_include);

/* The draw_segment action of the cut pass: walks the items from
 * `first_item`, polling for interruption (an interrupted walk at entity
 * level flushes the records without closing and ends), records each item
 * as the display's current item, and sends each surface to the routine
 * bound to its callback point ("draw 3d polyhedron" for shells and
 * meshes, "draw 3d polygon" for polygons, then "draw 3d geometry" for
 * these and for grids, cylinders, polycylinders and spheres), else to the
 * table's action: shells and meshes, and cylinders,
 * polycylinders and spheres when faces or edges are visible, each
 * followed by assemble_cut_loops for the segment being cut (closing at
 * entity level); grids; polygons, circles, ellipses, chords and wedges.
 * Deleted items and items without an area are passed over. */
void cut_walk_segment(tt_net_rendition *rendition, tt_object_header *first_item);
