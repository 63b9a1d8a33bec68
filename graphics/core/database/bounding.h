/*
 * bounding.h - bounding volumes of geometry items and segments: bounding
 * point lists and each kind of geometry, growing a volume by points and by
 * another volume, and the bound of a whole segment subtree.
 *
 * A volume is a tt_bounding (encodings.h): a rectangle in z = 0, a cuboid
 * or a sphere. Items that stay in the z = 0 plane get rectangles, items
 * that leave it cuboids or spheres; merging combines the forms, promoting
 * a rectangle only when the caller allows it. Shells and meshes keep their
 * cuboid cached in the item, so a segment's volume is rebuilt from cached
 * child volumes.
 *
 * Also holds fast_power, a power function that multiplies along fixed
 * shortest addition chains for integer exponents 2 to 30.
 *
 * Relies on the geometry records (geometry_records.h), the pool and the
 * segment records. Reports no errors.
 */
#pragma once

#include <cstdint>

#include "database/encodings.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_matrix;

/* b to the power e: 1 for e = 0; b for e = 1; for b = 0 1e30 when e is
 * negative, else 0; integer e from 2 to 30 along a shortest addition chain
 * (exact for exactly representable results); anything else through the
 * library power function. */
float fast_power(float base, float exponent);

/* Sets the four rectangle values from |count| points (|count| >= 1); form
 * and flags are left to the caller. */
void bound_points_rectangle(int32_t count, const float *points, tt_bounding *volume);

/* Form 2, flags 0, the cuboid of |count| points; count 0 gives flags 1
 * (empty). */
void bound_points_cuboid(int32_t count, const float *points, tt_bounding *volume);

/* Largest number of points sample_elliptical_arc writes (an arc of a full
 * turn: 101 steps plus the end point, with room to spare). */
constexpr int32_t ELLIPTICAL_ARC_SAMPLE_LIMIT = 104;

/* Writes points along an elliptical arc (or the short form of a circular
 * arc): from the start angle every 3.6 degrees, then the end point.
 * `points` must hold ELLIPTICAL_ARC_SAMPLE_LIMIT points. Answers the number
 * of points written. */
int32_t sample_elliptical_arc(const tt_object_header *item, float *points);

/* The volume of one geometry item into `volume`: -1 when one was
 * produced, 0 when the kind has none (cutting planes, string cursors,
 * empty items). Flags start at 0. */
int32_t compute_geometry_bounding(tt_object_header *item, tt_bounding *volume);

/* Merges the contents of a segment (subsegments and includes through
 * their modelling matrices, then its geometry) into `volume`. A segment
 * with a fixed volume contributes that volume. The segment's own
 * modelling matrix is not applied. */
void compute_segment_bounding(tt_segment *segment, tt_bounding *volume);

/* Grows the volume by `count` points: -1 when it grew, 0 when not. A
 * rectangle refuses a point off z = 0 and stops there with 0 (points
 * before it have been taken); an unset form answers 0. */
int32_t extend_bounding_by_points(const float *points, tt_bounding *volume, int32_t count);

/* Merges `source` into `destination`: -1 when a limit, the centre, the
 * radius, the form or a flag of the destination changed, else 0. A
 * rectangle destination takes a cuboid or sphere only when `allow_promotion`
 * is non-zero. */
int32_t merge_bounding_volumes(const tt_bounding *source, tt_bounding *destination, int32_t allow_promotion);

/* A new pool volume: a copy of `source`, or zeroed (form 0) for null.
 * Freed with free_bounding_volume. */
tt_bounding *new_bounding_volume(const tt_bounding *source);
void free_bounding_volume(tt_bounding *volume);

/* Copies a volume (form, flags and values). */
void copy_bounding_volume(tt_bounding *destination, const tt_bounding *source);

/* True when two volumes have the same form, flags and values (null equals
 * only null). */
bool compare_bounding_volumes(const tt_bounding *a, const tt_bounding *b);

/* The volume carried by `matrix` (16 floats, row-vector form, translation
 * in the fourth row) into `result` (which may be `volume`), keeping the
 * volume's flags:
 *   rectangle: a matrix that moves it out of z = 0 gives the sphere grown
 *     from the four transformed corners; one without rotation in the
 *     plane the rectangle of the transformed edges; otherwise a square
 *     around the transformed centre whose half-size is half the diagonal
 *     times the larger stretch of the x and y axes;
 *   cuboid: without off-diagonal terms the cuboid of the two transformed
 *     corners, otherwise its circumsphere carried as a sphere;
 *   sphere: the centre transformed, the radius times the largest row
 *     length of the linear part.
 * Any other form is copied. */
void transform_bounding_volume(const tt_bounding *volume, const float *matrix, tt_bounding *result);