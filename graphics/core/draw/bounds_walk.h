/*
 * bounds_walk.h - computed bounds: the bounds step of one geometry item
 * under a matrix and a visibility mask, and the walk of a segment tree
 * that applies the attributes bounds depend on (modelling matrices,
 * visibility, attribute locks, styles, conditions, cameras and the
 * "exclude bounding" heuristic) on its way down.
 *
 * Unlike the stored volumes of database/bounding, which grow as geometry
 * is inserted and never look at attributes, these bounds are computed on
 * demand and follow what a display would draw: the circumcuboid and
 * circumsphere queries, the loose octree's item boxes and the simple
 * shadows' subtree bounds all come from here.
 *
 * The walk only reads the database; it writes nothing shared (not even the
 * caches a drawing would fill), so that several readers may walk at once
 * under the shared side of the database lock. Its state lives on the
 * caller's stack; matrix records it composes are counted and released
 * before it returns.
 */
#pragma once

#include <cstdint>

#include "database/encodings.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_matrix;

/* Option bits of the walk. */
constexpr uint32_t BOUNDS_IGNORE_VISIBILITY = 0x1;  // every item counts, whatever the visibility
constexpr uint32_t BOUNDS_DETAILED = 0x2;           // shells: only the points of visible faces, edges, vertices
constexpr uint32_t BOUNDS_SKIP_SHADOWS = 0x4;       // pass over segments flagged for simple shadows
constexpr uint32_t BOUNDS_COARSE = 0x8;             // 12 steps for circles, cylinders and polycylinders
constexpr uint32_t BOUNDS_HONOUR_EXCLUDE = 0x10;    // leave out segments whose heuristics exclude bounding
constexpr uint32_t BOUNDS_INSIDE = 0x20;            // below the named segment: a camera leaves a segment out
constexpr uint32_t BOUNDS_FILTERED = 0x40;          // turns BOUNDS_HONOUR_EXCLUDE on below the named segments
constexpr uint32_t BOUNDS_OWN_MATRIX_APPLIED = 0x80; // the starting matrix already holds the named segment's
                                                    // own modelling matrices (its own and its styles'): not applied again

/* The visibility mask a walk starts from: every kind but windows, cut
 * geometry, cutting planes and shadows (0x3F1CFF). */
constexpr uint32_t BOUNDS_DEFAULT_VISIBILITY = 0x3F1CFF;
/* Every visibility bit: what the key form and the octree bound items by. */
constexpr uint32_t BOUNDS_ALL_VISIBILITY = 0xFFFFFFFFu;

/* What the bounds step of one item did. */
enum tt_item_bounds_result : int32_t {
    ITEM_BOUNDS_ADDED = 0,        // its points grew the record (or left it as large as it was)
    ITEM_BOUNDS_NOT_COUNTED = 1,  // the visibility mask does not count its kind, or the kind has no bounds
    ITEM_BOUNDS_FAILED = 2,       // string cursor, missing geometry, no points, an empty tessellation,
                                  // or a rectangle record given a point off z = 0
};

/* The bounds step of one live geometry item: the item's points under
 * `matrix` (null or a record with flags 0: the identity) are added to
 * `record` (a rectangle, cuboid or sphere, possibly empty) when `mask`
 * counts the item's kind. Text sets BOUNDING_TEXT_ANCHOR on the record,
 * images and unbounded grids BOUNDING_ANCHOR_POINT. `options` may hold
 * BOUNDS_DETAILED and BOUNDS_COARSE. On failure the record is as it was.
 * A shell or mesh adds its levels of detail too. */
tt_item_bounds_result bound_geometry_item(tt_object_header *item, const tt_matrix *matrix, uint32_t mask,
                                          uint32_t options, tt_bounding *record);

/* Grows `record` by the segment tree below and including `segment`: the
 * walk starts from a copy of `matrix` (null: none), the visibility `mask`
 * and the option bits, with no attribute locks and no conditions; it
 * applies each segment's attributes, bounds its geometry and descends into
 * its includes and subsegments. A segment left out (excluded, or a
 * subsegment with a camera of its own) adds nothing and sets
 * BOUNDING_INCOMPLETE on the record. Include and style cycles (possible
 * with "sanity checking" off) are cut where they would come back onto the
 * walk's current path. The caller holds the database lock as a reader
 * (threading mode 2). The simple shadows ask with (their matrix, the
 * segment, a cuboid or sphere record, BOUNDS_DEFAULT_VISIBILITY,
 * BOUNDS_IGNORE_VISIBILITY | BOUNDS_OWN_MATRIX_APPLIED) and read the record's form and empty flag for
 * their answer and failure. */
void bound_segment_tree(const tt_matrix *matrix, tt_segment *segment, tt_bounding *record, uint32_t mask,
                        uint32_t options);

/* An empty record of `form` (cuboid or sphere) for a computation. */
tt_bounding empty_bounds(int16_t form);

/* The payload of driver request 37 (the screen extent of a segment): the
 * segment and the filter the driver bounds it with, and the extent it
 * answers in window coordinates (-1 .. 1). A driver that does not answer
 * leaves the whole window. */
struct tt_screen_extent_request {
    tt_segment *segment;
    uint32_t visibility;  // BOUNDS_DEFAULT_VISIBILITY
    uint32_t options;     // walk options: 0, or BOUNDS_DETAILED
    float left, right, bottom, top;
};
