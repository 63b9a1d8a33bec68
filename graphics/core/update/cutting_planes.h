/*
 * cutting_planes.h - the cutting-plane sets of the draw context: collecting
 * the cutting sections of a subtree into the transform part's
 * tt_cutting_planes record, deriving the plane sets the geometry is drawn
 * through (plain and disjoint), carrying the planes into device space, and
 * the local variant in which a segment's sections cut only below it.
 *
 * A one-plane section removes a half-space; a section of several planes
 * removes only what lies behind all of them. Drawing through every set of
 * the record gives the union of what each section keeps; the disjoint
 * sets cover the same space without overlapping, for pieces that must not
 * be drawn twice.
 *
 * The record (update/net_rendition.h) is shared between contexts by count
 * and copied before a context changes it. Planes are transformed once per
 * record and transform, not per primitive. Every routine that may change
 * the context answers the context to use from then on (copy on write).
 */
#pragma once

#include <cstdint>
#include <vector>

#include "math/compute_matrix.h"

struct tt_net_rendition;
struct tt_segment;
struct tt_cutting_planes;
struct tt_plane_list;
struct tt_matrix;

/* Drops the context's record (clearing the transform part's
 * TRANSFORM_CUTTING_PLANES and TRANSFORM_PLANES_UNTRANSFORMED) and, when
 * the segment's cutting-plane subtree counter is positive, rebuilds it from
 * the segment's subtree (build_net_cutting_planes). Answers the context to
 * use. Called when a display's root context is made and when drawing
 * restarts from a segment. */
tt_net_rendition *reset_net_cutting_planes(tt_net_rendition *context, tt_segment *segment);

/* Collects the sections of the segment's subtree with the context's
 * modelling matrix, visibility, lock words and local-cutting-planes switch
 * (the segment's own attributes are already in the context). When at
 * least one section was found, makes the record (count 1, identifier from
 * the display's counter), attaches it to the transform part, builds its
 * plain sets and, in device mode, transforms it (setting
 * TRANSFORM_PLANES_UNTRANSFORMED). Answers the context to use. */
tt_net_rendition *build_net_cutting_planes(tt_net_rendition *context, tt_segment *segment);

/* The local variant, for every segment the walk enters: when the
 * context's rendering options have local cutting planes on, its visibility
 * shows cutting planes and the segment's counter is positive, adds a
 * section for each live section item of the segment itself, taken through
 * the transform part's modelling matrix, to the context's record (made, or
 * copied when shared), rebuilds the plain sets, transforms them in device
 * mode, marks the planes in force (TRANSFORM_CUTTING_PLANES) and raises
 * the cutting-planes capability bit of the flags part, switching hardware
 * cutting off when the largest set exceeds the device's clip planes.
 * Answers the context to use (possibly a new copy the caller owns). */
tt_net_rendition *add_segment_cutting_planes(tt_segment *segment, tt_net_rendition *context);

/* Rebuilds the record's plain sets from its sections: one empty set to
 * start; a one-plane section adds its plane to every set; a section of n
 * planes replaces the sets by n copies, the k-th with plane k added to
 * each set. Frees the old plain and disjoint sets and sets the largest
 * plain set size. */
void build_cutting_plane_sets(tt_cutting_planes *record);

/* The same construction into the disjoint sets, where the k-th copy of a
 * several-plane section also receives the negations of planes 1 to k - 1,
 * so that the pieces a section keeps do not overlap. Sets the largest
 * disjoint set size. */
void build_disjoint_cutting_plane_sets(tt_cutting_planes *record);

/* When the context's record has sets: copies the record when it is shared,
 * makes sure the device projection is built with its adjoint, and carries
 * every plane of the sections, the sets and the disjoint sets into device
 * space. Answers the context to use. */
tt_net_rendition *transform_net_cutting_planes(tt_net_rendition *context);

/* For every plane node of every list of the chain: the transformed plane is
 * the source plane carried by the matrix record's adjoint (completed on
 * demand), normalised. */
void transform_plane_lists(tt_matrix *matrix, tt_plane_list *lists);

/* The plane sets of a list chain as arrays for the point tests of the
 * matrix module: each set's planes (the device-space coefficients when
 * `device_space`, else the source planes) one after the other. `sets`
 * points into `coefficients`; keep both together. */
struct tt_plane_set_arrays {
    std::vector<float> coefficients;
    std::vector<tt_plane_set> sets;
};
void gather_plane_sets(const tt_plane_list *first, bool device_space, tt_plane_set_arrays *out);
