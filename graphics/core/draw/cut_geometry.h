/*
 * cut_geometry.h - cut edges and capping faces where surfaces meet a
 * cutting plane: the cut records a display keeps while it cuts, cutting
 * triangle strips and polygons by the plane, joining cut segments into
 * chains, and closing the chains into edge polylines and a capping face
 * per plane, kept with the segment as ordinary polyline and shell items.
 *
 * A display cutting its scene holds a tt_cut_state (the display's
 * cut_geometry field): one tt_cut_record per plane in force, the record in
 * use at the front. The cut walk (draw/cut_walk.h) points the record
 * at a plane and sends the segment's surfaces through the cutting actions
 * below; assemble_cut_loops turns what the records gathered into items.
 *
 * Points are in world space while they are cut and joined (the modelling
 * matrix is applied on the way in) and are taken back into the segment's
 * object space when items are made. Chains are joined by squared distance
 * against a tolerance; during the walk the tolerance is 0.00001 of the
 * final one, so that only coincident ends join before the closing pass.
 * Every walk over chains and lists here is iterative.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_segment;
struct tt_object_header;
struct tt_item_list;
struct tt_tristrip;
struct tt_polygon;

/* One cut segment: two points. */
struct tt_cut_segment {
    float ends[6];
};

/* An edge polyline of a record: point_count points (pool memory). */
struct tt_cut_polyline {
    float *points;
    int32_t point_count;
};

/* A capping face of a record: its points and a face list in the shell
 * form (a face: n and n indices; a hole of the face before: -m and m
 * indices). Pool memory. */
struct tt_cut_face {
    int32_t point_count;
    float *points;
    int32_t face_list_length;
    int32_t *face_list;
};

/* What a display gathers for one plane. */
struct tt_cut_record {
    tt_cut_record *next;
    int32_t plane_identity;         // the serial of the plane node it belongs to
    float plane[4];                 // that plane (world space), set by the cut walk; loops nest in it
    tt_item_list *raw_segments;     // tt_cut_segment, newest first
    tt_item_list *open_chains;      // tt_item_list of tt_cut_segment, each end meeting the next start
    tt_item_list *edge_polylines;   // tt_cut_polyline
    tt_item_list *faces;            // tt_cut_face
};

/* The display's cutting state (tt_display's cut_geometry). */
struct tt_cut_state {
    tt_cut_record *records;         // the record in use first
    tt_segment *segment_being_cut;  // set by the cut walk's caller while one segment is cut
    uint32_t face_color;            // the match-colour slot
    uint32_t line_color;
    int32_t color_recorded;         // non-zero once colours were recorded
};

/* Match-colour words of the effects part's cut_match_color. */
#define TT_CUT_MATCH_COLORS(X)                                                 \
    X(CUT_MATCH_COLOR_OFF, 0)                                                  \
    X(CUT_MATCH_COLOR_CURRENT, 1) /* the cut items take the current colours */ \
    X(CUT_MATCH_COLOR_FIRST, 2)   /* the colours of the first item cut */      \
    X(CUT_MATCH_COLOR_LAST, 3)    /* the colours of the last item cut */
#define TT_CUT_DEFINE_VALUE(name, value) constexpr int32_t name = value;
TT_CUT_MATCH_COLORS(TT_CUT_DEFINE_VALUE)
#undef TT_CUT_DEFINE_VALUE

/* Cut-geometry levels of the effects part's cut_geometry_level: after
 * which unit of drawing the loops are closed. */
#define TT_CUT_LEVELS(X)            \
    X(CUT_LEVEL_ENTITY, 1)          \
    X(CUT_LEVEL_SEGMENT, 2)         \
    X(CUT_LEVEL_SEGMENT_TREE, 3)
#define TT_CUT_DEFINE_VALUE(name, value) constexpr int32_t name = value;
TT_CUT_LEVELS(TT_CUT_DEFINE_VALUE)
#undef TT_CUT_DEFINE_VALUE

/* ---- records ---- */

/* The display's cutting state, made empty on first need. */
tt_cut_state *display_cut_state(tt_display *display);

/* The display's record for the plane identity, moved to the front, or a
 * new empty record made at the front. */
tt_cut_record *find_cut_record(tt_display *display, int32_t plane_identity);

/* Frees one record with everything its lists hold. Null does nothing. */
void free_cut_record(tt_cut_record *record);

/* Frees every record of the display and the cutting state itself (the
 * display's cut_geometry becomes null). Called when the display is
 * released. Null, or a display without a state, does nothing. */
void free_cut_records(tt_display *display);

/* ---- cutting ---- */

/* The point where the plane (a, b, c, d) meets the line from p to q:
 * p + t (q - p) with t = -(n . p + d) / (n . (q - p)), t = 1 when the
 * denominator is 0. */
void plane_crossing_point(const float *plane, const float *p, const float *q, float *out);

/* Cuts every triangle of one strip set (positive lengths strips, negative
 * ones fans around their first vertex) by the rendition's single local
 * cutting plane and adds the cut segments to the display's front record.
 * The vertices are the set's points (vertex_count of them: the set's own,
 * or the points of the shell it was made from, hung on it by the caller),
 * taken through the rendition's modelling matrix when that is not the
 * identity. Segments of squared length at most 1e-10 and segments whose
 * two ends lie within squared distance 1e-8 of the ends of a segment
 * already gathered (in either order) are dropped. Vertex indices outside
 * the points are passed over. With match colour "first" and nothing
 * recorded yet, or "last", a set that gave segments records the face and
 * line colour words on the display. The draw_3d_tristrip action of the
 * cut pass. */
void cut_tristrips_by_plane(tt_net_rendition *rendition, tt_tristrip *strips);

/* Cuts a polygon of three or more points: its outline is triangulated and
 * each triangle cut as a strip set of one strip. The draw_3d_polygon
 * action of the cut pass. */
void cut_polygon_by_plane(tt_net_rendition *rendition, tt_polygon *polygon);

/* ---- joining ---- */

/* Swaps the two ends of a cut segment. */
void swap_segment_ends(tt_cut_segment *segment);

/* Offers chain A (an item list of segments) to the chains of `chains`:
 * the chain whose end lies nearest to one of A's ends, within squared
 * distance `tolerance`, takes A's segments in order (A reversed and its
 * segments' ends swapped where the meeting ends require), and A's list is
 * freed; answers true. Answers false, leaving A, when no end is near
 * enough, or when A (more than 3 segments) or the nearest chain (3 or
 * more) is already closed: its own ends lie no farther apart than the
 * best distance. */
bool join_cut_chains(tt_item_list *chain, tt_item_list *chains, float tolerance);

/* ---- closing and storing ---- */

/* For every record of the rendition's display: gathered segments become
 * chains and are joined with the tolerance (the effects part's tolerance
 * in world units, or 0.00001 of it when not closing). When closing, open
 * chains that join nothing become edge polylines (n segments give n + 1
 * points), and, with `capping`, the polylines whose last point lies within
 * the tolerance of their first form loops. Loops are nested by containment
 * in the plane: a loop inside an odd number of others is a hole of the
 * innermost loop containing it; every other loop is a face of its own; all
 * faces with their holes form one capping face. The edge polylines and the
 * face become polyline and shell items, taken back into object space by
 * the inverse of the modelling matrix, in the segment's cut-geometry
 * result under the record's plane identity (a null segment keeps nothing);
 * without `capping` only the edge polylines are kept. With `flush` the
 * records are freed afterwards. When closing, the segment's result takes
 * the colours recorded on the display, and the recorded flag is cleared. */
void assemble_cut_loops(tt_net_rendition *rendition, tt_segment *segment, bool closing, bool flush,
                        bool capping = true);

/* ---- the result kept with a segment ---- */

/* One plane's items: polylines (type 52) and at most one shell (type 39)
 * per closing, linked through their headers' next fields, newest first. */
struct tt_cut_result_entry {
    tt_cut_result_entry *next;
    tt_object_header *items;
    int32_t plane_identity;
};

/* A segment's cut geometry (its driver cache's cut_geometry). */
struct tt_cut_result {
    tt_cut_result_entry *entries;
    uint32_t face_color;            // the colours recorded by match colour
    uint32_t line_color;
    int32_t colors_recorded;
};

/* The segment's result, or null when it has none. */
tt_cut_result *segment_cut_result(const tt_segment *segment);

/* Frees a result: every item loses its reference, then the entries and
 * the result. Null does nothing. The driver cache's release calls it. */
void free_cut_result(void *result);
