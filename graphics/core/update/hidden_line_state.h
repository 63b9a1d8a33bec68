/*
 * hidden_line_state.h - the records of a display's hidden-line state: the
 * captured occluder triangles, polylines, markers and text that the
 * hidden-line removal (draw/hidden_lines.h) works on, and the callback
 * points its drawing calls instead of the device actions.
 *
 * The display keeps the state it is building (tt_display's hidden_lines)
 * and the rendering-option folding asks it to sort again; the capture and
 * removal code fills and reads it.
 */
#pragma once

#include <cstdint>

#include "update/depth_sort_capture.h"

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_occluder_cell;

/* Callback points the drawing passes call instead of the device actions. */
#define TT_HLR_CALLBACK_POINTS(X)                                                       \
    X(CALLBACK_HLR_POLYLINE, 45)         /* (rendition, count, points): visible runs */ \
    X(CALLBACK_HLR_MARKER, 46)           /* (rendition, point): visible markers */      \
    X(CALLBACK_HLR_HIDDEN_POLYLINE, 47)  /* hidden runs */                              \
    X(CALLBACK_HLR_HIDDEN_MARKER, 48)    /* hidden markers */

#define TT_HLR_CALLBACK_DEFINE(name, value) constexpr int32_t name = value;
TT_HLR_CALLBACK_POINTS(TT_HLR_CALLBACK_DEFINE)
#undef TT_HLR_CALLBACK_DEFINE

using tt_hlr_polyline_callback = void (*)(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
using tt_hlr_marker_callback = void (*)(tt_net_rendition *rendition, const tt_dc_point *point);

/* The words every captured record begins with. `item` and `segment` are
 * the display's current geometry item and segment at capture (one
 * reference each, or null); the drawing passes put them back on the
 * display while they draw the record. */
struct tt_hlr_record {
    tt_hlr_record *next;
    tt_net_rendition *rendition;   // counted
    tt_object_header *item;        // counted, or null
    tt_object_header *segment;     // counted, or null
};

/* Triangles that hide: `count` as the device polytriangle actions take it
 * (n > 0 a strip of n points, n <= 0 -n/3 separate triangles). */
struct tt_hlr_triangle_group {
    tt_hlr_record head;
    float *centroids;              // three floats per triangle (text only), or null
    float *points;                 // |count| points
    int32_t count;
};

/* A hidden part strictly inside a segment's visible range. */
struct tt_hlr_interval {
    tt_hlr_interval *next, *previous;
    float start, end;
};

/* One segment of a captured polyline. Parameters run 0 (start) to 1 (end). */
struct tt_hlr_segment {
    tt_hlr_segment *next;
    float start[3], end[3];
    uint32_t *colors;              // pair of packed colours (start, end), or null
    float direction[3];            // end - start
    float x_min, x_max, y_min, y_max;  // 2D box of the visible range
    float visible_start, visible_end;  // both 1: wholly hidden
    tt_hlr_interval *first_hidden, *last_hidden;
};

struct tt_hlr_polyline {
    tt_hlr_record head;
    tt_hlr_segment *segments;
    tt_hlr_segment *last_segment;
    int32_t segment_count;
};

struct tt_hlr_marker {
    tt_hlr_record head;
    float point[3];
    uint32_t color;                // packed, 0 when none
    float size;                    // size factor, 1.0 when none
    int32_t visible;               // -1 at capture, then 1 visible or 0 hidden
};

/* Text drawn through a font: the text data is the depth-sort capture's
 * font text record (characters, count, font and the size and scale the
 * font was handed out with); per-character records are widths and
 * heights in pixels (two floats per character). */
struct tt_hlr_text {
    tt_hlr_record head;
    float anchor[3];
    tt_capture_font_text text;
    float *character_sizes;        // 2 x text.count floats, or null
    int32_t visible;               // -1 at capture
};

/* The display's hidden-line state (also known as the hidden-line result). */
struct tt_hidden_line_state {
    tt_occluder_cell *occluder_root;   // null until the removal builds it
    tt_occluder_cell *cells;           // every cell, for freeing
    tt_hlr_triangle_group *triangle_groups;  // newest first
    tt_hlr_polyline *polylines;        // newest first
    tt_hlr_record *images;             // deferred images (freed here, made elsewhere)
    tt_hlr_marker *markers;
    tt_hlr_text *text;
    tt_hlr_polyline *pending_edges;    // polyhedron edges waiting for chaining
    int32_t largest_polyline;          // most points of any captured polyline
    tt_display *display;
    int32_t window_extents[4];         // left, right, bottom, top pixels at capture
    int32_t processed;
    int32_t occluders;
    int32_t edge_capture;              // -1 while polyhedron edges are captured apart
    int32_t sort;                      // -1: sort the polylines by depth first
};
