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
/* Header flags byte bits of polygons: the plane was computed, and it is
 * valid (three or more points spanning an area). */
constexpr uint8_t POLYGON_PLANE_COMPUTED = 0x40;
constexpr uint8_t POLYGON_PLANE_VALID = 0x80;

/* Markers (57). */
struct tt_marker {
    tt_geometry geometry;
    float position[3];
};

struct tt_tristrip;
struct tt_polyedge;
struct tt_polymarker;

/* An entry of a shell's local name table (edge patterns, marker symbols):
 * from the pool; elements name it by its one-byte index. */
struct tt_local_name {
    tt_local_name *next;
    int32_t reference_count;       // elements that use it; starts at 0
    tt_counted_text name;          // pool copy with a terminating NUL
    int32_t hash;                  // (length & 0xFF) | (signed byte sum << 8)
    uint8_t index;                 // 1 to 254
};

/* Per-vertex attribute arrays of a shell or mesh: one entry per point plus
 * one per split vertex. Each array is made on first use; the flags word of
 * a vertex names the kinds it carries, and each kind counts its vertices. */
struct tt_vertex_attributes {
    int32_t *flags;                // VERTEX_ bits per vertex
    int32_t **split_table;         // per point: {count, (face, split vertex) pairs}, or null
    int32_t *split_map;            // split-vertex count entries: the source point
    float *marker_colors;          // three floats per vertex
    float *edge_colors;
    float *face_colors;
    float *marker_indices;         // one float per vertex; two or three may share one array
    float *edge_indices;
    float *face_indices;
    float *marker_sizes;
    uint8_t *marker_symbols;       // index into the marker-symbol table
    tt_local_name *marker_symbol_names;
    float *normals;                // three floats per vertex
    float *parameters;             // parameter_width floats per vertex
    int32_t parameter_width;
    uint8_t *extra_words;          // eight bytes per vertex, released with the shell
    float *second_values;          // second_width floats per vertex
    int32_t second_width;
    int32_t second_count;
    int32_t visible_count;
    int32_t invisible_count;
    int32_t marker_color_count;
    int32_t marker_index_count;
    int32_t edge_color_count;
    int32_t edge_index_count;
    int32_t face_color_count;
    int32_t face_index_count;
    int32_t marker_size_count;
    int32_t marker_symbol_count;
    int32_t parameter_count;
    int32_t normal_count;
};

/* Per-edge attribute arrays: one entry per edge of the edge table. */
struct tt_edge_attributes {
    uint16_t *flags;               // EDGE_ bits per edge
    float *colors;                 // three floats per edge
    float *indices;
    uint8_t *patterns;             // index into the edge-pattern table
    tt_local_name *pattern_names;
    float *weights;
    float *normals;                // three floats per edge
    int32_t visible_count;
    int32_t invisible_count;
    int32_t color_count;
    int32_t index_count;
    int32_t pattern_count;
    int32_t weight_count;
    int32_t normal_count;
};

/* Per-face attribute arrays: one entry per face. */
struct tt_face_attributes {
    uint16_t *flags;               // FACE_ bits per face
    float *colors;                 // three floats per face
    float *indices;
    uint8_t *patterns;
    float *normals;                // planes (a, b, c, d), 16-byte aligned, face count + 1 entries
    int32_t *regions;
    int32_t visible_count;
    int32_t invisible_count;
    int32_t color_count;
    int32_t index_count;
    int32_t pattern_count;
    int32_t normal_count;
};

/* Shells (39) and meshes (40) share the leading layout. The head (through
 * columns) is what bounding, linking and the open stack read; the fields
 * after it belong to the geometry code. */
struct tt_shell {
    tt_geometry geometry;
    float *points;                 // own copies 16-byte aligned (alignment byte before them)
    uint32_t shell_flags;          // SHELL_ bits
    int32_t point_count;
    int32_t face_count;
    tt_bounding bounding;          // cached cuboid, form 0 until computed
    tt_object_header *lods;        // levels-of-detail record (type 63), or null
    int32_t face_list_length;
    int32_t *face_list;
    int32_t rows;                  // meshes: points numbered row by row
    int32_t columns;

    uint32_t marker_prepared;      // which derived marker data are current
    uint16_t edge_prepared;
    uint16_t strip_prepared;       // 255 for a shell given by strips
    int32_t edge_count;            // -1 until the edge table is built
    int32_t split_vertex_count;    // vertices appended after the points for drawing
    tt_vertex_attributes vertex;
    tt_edge_attributes edge;
    tt_face_attributes face;
    float crease_angle;            // last used for edge flags
    tt_polymarker *marker_chain;   // vertex markers in runs of equal attributes
    tt_polyedge *edge_chain;       // edges in runs of equal attributes
    tt_tristrip *strip_chain;
    int32_t *edge_other_vertex;    // edge table: edge_count entries
    int32_t *edge_buckets;         // point_count + 1 offsets into it
    int32_t *edge_face_pairs;      // edge_count pairs, optional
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

/* Cap mask bits of cylinders and polycylinders. */
constexpr int32_t CAP_FIRST = 0x1;
constexpr int32_t CAP_SECOND = 0x2;
constexpr int32_t CAP_CLOSED_LOOP = 0x4;   // polycylinders: the path returns to its start

/* Cylinders (43). */
struct tt_cylinder {
    tt_geometry geometry;
    float first[3];
    float second[3];
    float radius;
    int32_t cap_mask;         // CAP_FIRST, CAP_SECOND
    float basis_u[3];         // end basis: perpendicular to the axis, of length radius
    float basis_v[3];
};

/* Polycylinder cap-normal flags (tt_polycylinder::cap_normal_flags). */
constexpr int32_t CAP_NORMAL_START = 0x10;
constexpr int32_t CAP_NORMAL_END = 0x20;

/* Polycylinders (44). Point i uses radius (i modulo radius count). */
struct tt_polycylinder {
    tt_geometry geometry;
    float *points;
    float *radii;
    int32_t point_count;
    int32_t radius_count;
    float max_radius;         // the largest of radius x mitre stretch over the points
    struct tt_polycylinder_colors *vertex_colors;  // per-point colours, or null
    float *frames;            // per point two vectors (u, v): six floats; u carries the mitre stretch
    float *twist;             // per point the accumulated twist between frames, degrees in [0, 360]
    int32_t cap_mask;         // CAP_ bits
    float start_direction[3]; // unit, from the second distinct point to the first
    float end_direction[3];   // unit, from the last distinct predecessor to the last point
    tt_bounding bounding;     // cuboid of the points widened by max_radius
    int32_t cap_normal_flags; // CAP_NORMAL_ bits: explicit end-cap normals set
    float start_normal[3];
    float end_normal[3];
    // Drivers' display-list entries of the drawn tube (type 79 records of
    // update/display_lists.h, linked by the cylinder drawing), faces and
    // edges apart, and the tessellation level they were built at.
    tt_object_header *face_display_lists;
    tt_object_header *edge_display_lists;
    int32_t display_list_level;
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
    int32_t format;           // stored format (IMAGE_ codes, geometry/image.h); 3, 4, 5 and 7 carry alpha
    int32_t width;
    int32_t height;
    int32_t stride;           // bytes from one stored row to the next
    uint8_t source_format;    // the format the caller gave
    uint8_t bytes_per_pixel;  // of the stored format
    uint8_t source_bytes_per_pixel;
    uint8_t *pixels;          // owned block of stride x height bytes, or null (borrowed rows)
    uint8_t **rows;           // height row pointers, row 0 first
    uint8_t **flipped_rows;   // the rows bottom-up, made when a driver first asks; or null
    int32_t non_opaque_count; // pixels whose alpha is not 255
    uint32_t image_flags;     // IMAGE_ bits (geometry/image.h)
    tt_counted_text name;     // set when the image defines a texture
    tt_object_header *texture;  // the texture the image defines (one reference), or null
    float size_values[2];     // the "size" option: values and unit codes (IMAGE_SIZE_ codes; 0 not given)
    uint8_t size_units[2];
};
struct tt_text_region;
struct tt_character_attributes;
struct tt_text {
    tt_geometry geometry;
    float position[3];
    tt_object_header *characters;  // chain of per-character records, or null
    // The text itself (geometry/text.h): 16-bit codes whatever the caller's
    // encoding, and lines split at code 10.
    int32_t character_count;       // codes, newlines included
    int32_t line_count;            // 1 + newlines; 0 for an empty text
    char16_t *codes;               // character_count + 1 codes ending in 0; null when empty
    tt_character_attributes *character_attributes;  // one entry per character, or null
    int32_t attributed_count;      // entries whose mask is not 0
    int32_t *line_lengths;         // line_count lengths, newline excluded; null when empty
    char16_t **line_starts;        // line_count pointers into codes; null when empty
    tt_text_region *region;        // the text region (geometry/text_attributes.h), or null
    tt_text_encoding encoding;     // the encoding the text was given in
};

/* Lights (38): distant (a direction), local (a point), spot (a point, a
 * target and a cone) and area (a polygon: kind 3 lights have points). The
 * light code (geometry/lights) fills the fields after the points. */
constexpr int32_t LIGHT_DISTANT = 0;
constexpr int32_t LIGHT_LOCAL = 1;
constexpr int32_t LIGHT_SPOT = 2;
constexpr int32_t LIGHT_AREA = 3;
struct tt_light {
    tt_geometry geometry;
    int32_t kind;
    int32_t point_count;
    float *points;               // area: point_count points, owned by the item
    uint16_t option_flags;       // the options the caller gave (LIGHT_OPTION_ bits)
    uint16_t bright_side;        // area: 32 front, 64 back, 128 both
    float direction[3];          // distant: as given
    float unit_direction[3];     // distant: normalised
    float position[3];           // local and spot
    float target[3];             // spot
    float cone;                  // spot: illumination cone value, in cone_unit
    float sharpness;             // spot: edge sharpness value, in sharpness_unit
    float concentration;         // spot
    uint8_t cone_unit;           // 1 field relative units, 2 degrees, 3 percent
    uint8_t sharpness_unit;
    float inner_half_angle;      // spot: degrees
    float outer_half_angle;      // spot: degrees
};

/* NURBS curves (53): control points in the long form; with OBJECT_COMPACT
 * the short form, bounded through its tessellation. The short form is the
 * curve with a negative weight, whose control points need not enclose it.
 * The curve code (geometry/nurbs_curves) owns the fields after the points. */
struct tt_nurbs_curve {
    tt_geometry geometry;
    int32_t control_point_count;   // n
    float *control_points;         // n points, the item's own copy; null for 0
    int32_t degree;                // p, 0 to 15
    float *weights;                // n floats, or null: every weight 1
    float *knots;                  // p + n + 1 floats, or null: 0, 1, 2 ... p + n
    float start;                   // the drawn piece, fractions of the parameter domain
    float end;
    float *tessellation;           // the last polyline made for drawing or selection, or null
    int32_t tessellation_count;
    int32_t tessellation_capacity; // points allocated
};

/* Tessellates a short-form NURBS curve into `count` points of a pool array
 * the caller frees (count * 3 floats); installed by the curve code. Until
 * then a short-form curve has no volume. */
tt_curve_tessellator set_curve_tessellator(tt_curve_tessellator tessellator);
