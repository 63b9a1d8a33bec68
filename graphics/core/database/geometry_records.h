/*
 * geometry_records.h - the records of geometry items (object types 37 to
 * 60) as the database side of the core reads them: the common head every
 * item shares, and per kind the fields that bounding, linking and the open
 * stack use. The geometry code that makes and draws the items owns the
 * remaining fields of each record and appends them after these.
 *
 * Points are three 32-bit floats (x, y, z); planes four (a, b, c, d);
 * fractions are 32-bit floats in full turns. Every record comes zeroed
 * from the pool.
 */
#pragma once

#include <cstdint>

#include "database/encodings.h"
#include "runtime/object.h"
#include "runtime/hooks.h"

/* The head every geometry item shares. The header's flags byte holds
 * OBJECT_DELETED, OBJECT_FRONT, 0x04 (linked with data; for most kinds the
 * item leaves the z = 0 plane), OBJECT_COMPACT (short form) and, on
 * circular arcs, 0x80 (degenerate form: the caller's three points only). */
struct tt_geometry {
    tt_object_header header;
    tt_object_header *attributes;  // attributes set on the item while it is open
    int32_t creation_serial;       // from the system record's creation counter
    uint32_t geometry_flags;       // 0x800 read by visibility, 0x2000 face changes
};

/* Header flags byte bit of an item that leaves the z = 0 plane. */
constexpr uint8_t GEOMETRY_OUT_OF_PLANE = 0x04;
/* Header flags byte bit of the degenerate form of a circular arc. */
constexpr uint8_t ARC_DEGENERATE = 0x80;

/* The geometry view of an object the caller knows to be a geometry item. */
inline tt_geometry *as_geometry(tt_object_header *object) { return reinterpret_cast<tt_geometry *>(object); }

/* Polylines (52), lines (51, always two points) and polygons (46). */
struct tt_polyline {
    tt_geometry geometry;
    float *points;            // point_count points, the item's own copy; null for 0
    int32_t point_count;
    int32_t point_capacity;
};
struct tt_polygon {
    tt_polyline line;
    float plane[4];           // filled on first need
};

/* Markers (57). */
struct tt_marker {
    tt_geometry geometry;
    float position[3];
};

/* Shells (39) and meshes (40) share the leading layout. */
struct tt_shell {
    tt_geometry geometry;
    float *points;
    uint32_t shell_flags;
    int32_t point_count;
    int32_t face_count;
    tt_bounding bounding;          // cached cuboid, form 0 until computed
    tt_object_header *lods;        // levels-of-detail record (type 63), or null
    int32_t face_list_length;
    int32_t *face_list;
    int32_t rows;                  // meshes: points numbered row by row
    int32_t columns;
};

/* Circles (47): full form, or with OBJECT_COMPACT the short form (centre
 * x, y and radius in z = 0). */
struct tt_circle {
    tt_geometry geometry;
    union {
        struct {
            float centre[3];
            float plane[4];
            float axis1[3];
            float axis2[3];
            float radius;
            float points[9];       // the caller's three points
        } full;
        struct {
            float centre_x, centre_y, radius;
        } compact;
    };
    int32_t explicit_centre;
};

/* Circular arcs (54), chords (48) and wedges (49): full form, short form
 * (OBJECT_COMPACT) or degenerate form (ARC_DEGENERATE: the three points). */
struct tt_circular_arc {
    tt_geometry geometry;
    union {
        struct {
            float centre[3];
            float plane[4];
            float axis1[3];
            float axis2[3];
            float start;           // fraction of a turn
            float extent;          // (0, 1]
            float radius;
            float points[9];
        } full;
        struct {
            float centre_x, centre_y, radius;
            float start;           // [0, 1)
            float extent;          // negative when clockwise seen from +z
        } compact;
        struct {
            float points[9];
        } degenerate;
    };
    int32_t explicit_centre;
};

/* Ellipses (50) and elliptical arcs (55). */
struct tt_ellipse {
    tt_geometry geometry;
    float centre[3];
    float plane[4];
    float major_axis[3];      // major point minus centre
    float minor_axis[3];
    float start;              // elliptical arcs: fractions in [0, 1]
    float end;
    float major_point[3];
    float minor_point[3];
};

/* Spheres (45). */
struct tt_sphere {
    tt_geometry geometry;
    float centre[3];
    float radius;
    float *basis;             // null for the default orientation
};

/* Cylinders (43). */
struct tt_cylinder {
    tt_geometry geometry;
    float first[3];
    float second[3];
    float radius;
    int32_t cap_mask;
};

/* Polycylinders (44). */
struct tt_polycylinder {
    tt_geometry geometry;
    float *points;
    float *radii;
    int32_t point_count;
    int32_t radius_count;
    float max_radius;         // the largest of the radii
};

/* Grids (41). */
constexpr int32_t GRID_QUADRILATERAL = 1;
constexpr int32_t GRID_RADIAL = 2;
struct tt_grid {
    tt_geometry geometry;
    int32_t grid_type;
    float origin[3];
    float first_reference[3];
    float second_reference[3];
    int32_t first_count;
    int32_t second_count;
    float axis1[3];
    float axis2[3];
    float plane[4];
    int32_t step_count;       // divisions of a full turn (radial grids)
};

/* Images (56), text (58) and string cursors (59) are anchored at a
 * position. */
struct tt_image {
    tt_geometry geometry;
    float position[3];
    int32_t format;           // 3, 4 and 5 carry alpha
};
struct tt_text {
    tt_geometry geometry;
    float position[3];
    tt_object_header *characters;  // chain of per-character records, or null
};

/* Lights (38): kind 3 (area lights) have points. */
constexpr int32_t LIGHT_AREA = 3;
struct tt_light {
    tt_geometry geometry;
    int32_t kind;
    int32_t point_count;
    float *points;
};

/* NURBS curves (53): control points in the long form; with OBJECT_COMPACT
 * the short form, bounded through its tessellation. */
struct tt_nurbs_curve {
    tt_geometry geometry;
    int32_t control_point_count;
    float *control_points;
};

/* Tessellates a short-form NURBS curve into `count` points of a pool array
 * the caller frees (count * 3 floats); installed by the curve code. Until
 * then a short-form curve has no volume. */
tt_curve_tessellator set_curve_tessellator(tt_curve_tessellator tessellator);
