/*
 * opengl_segments.h - the OpenGL driver's draw_segment action and the line
 * display lists of segments (opengl_segments.cpp).
 *
 * The action walks a segment's geometry list as the standard dispatch
 * does, but hands a run of polygons or lines to the driver's own actions
 * in one call, draws tiny plain-dot markers as one GL_POINTS block, and,
 * when the rendition allows display lists on a display that can keep
 * them, compiles the segment's lines, polylines, NURBS curves and arcs
 * into one GL display list per display that later updates replay.
 *
 * A compiled list hangs off the segment: a per-display cache entry (a
 * tt_display_list of the display's driver on the segment's display-list
 * chain; its validity word has bit 0 when the list holds curves, any other
 * bit when the segment changed) whose handle is a kind-3 entry of the
 * display's cache list. That entry's shared record is a
 * tt_opengl_line_list: the GL list, the curve tessellation it was made
 * with, and the edge record handed to draw_3d_polyedge, which calls the
 * list under the line state of the segment's line part.
 */
#pragma once

#include <cstdint>

#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "opengl/opengl_textures.h"

struct tt_net_rendition;
struct tt_object_header;
struct tt_driver_actions;

/* Data flags of the edge record of a line list: the record carries a GL
 * list made by the driver (tt_polyedge::ready_list) in place of runs;
 * drawing it only calls that list. */
constexpr uint32_t RECORD_DATA_READY_LIST = 0x20000;
/* The list would pass the world's display-list memory limit: never
 * compiled, the segment's lines are drawn directly. */
constexpr uint32_t RECORD_DATA_TOO_LARGE = 0x40000;
constexpr uint32_t LINE_LIST_RECORD_FLAGS = RECORD_DATA_READY_LIST | RECORD_DATA_REPLAY | RECORD_DATA_PRIVATE;
static_assert(LINE_LIST_RECORD_FLAGS == 0x28800, "line list record flags");

/* Validity word bits of a segment's per-display entry. */
constexpr int32_t LINE_LIST_HOLDS_CURVES = 0x1;

/* Bytes a line list is charged per item and per point (curves and arcs
 * count the tessellation budget as their points). */
constexpr int64_t LINE_LIST_BYTES_PER_VERTEX = 12;

/* The shared record of a segment's line list (kind-3 cache entry). */
struct tt_opengl_line_list {
    tt_opengl_shared_list shared;      // GL list (0 until compiled), use count 1, the record's size
    int32_t budget;                    // the curve tessellation the list was compiled with
    int32_t continued_budget;
    float maximum_deviation;
    float maximum_angle;
    float maximum_length;
    tt_polyedge edges;                 // data flags LINE_LIST_RECORD_FLAGS (| RECORD_DATA_TOO_LARGE)
};

/* The draw_segment action. Segments whose rendition binds a routine at a
 * callback point of the dispatch go to the standard action. */
void opengl_draw_segment(tt_net_rendition *rendition, tt_object_header *first_item);

/* For a run of lines, polylines, curves or arcs (kinds 51 to 55) with line
 * display lists allowed: compiles the segment's list when it has none (or
 * it went stale) and draws it through draw_3d_polyedge. Answers the last
 * kind the list covers (52, or 55 when curves may be compiled), or 0 when
 * the run must be drawn directly. */
int32_t compile_line_display_list(tt_net_rendition *rendition, tt_object_header *first_item);

/* Vertex-array drawing of a run of lines or polylines (used while a list
 * is compiled): one GL_LINES call for lines, a GL_LINE_STRIP call per
 * polyline, then the last points as GL_POINTS. */
void draw_line_run_as_arrays(tt_net_rendition *rendition, tt_object_header *first_item);

/* Puts opengl_draw_segment into the table. */
void opengl_install_segment_actions(tt_driver_actions *actions);
