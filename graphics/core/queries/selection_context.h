/*
 * selection_context.h - the working record of one selection on a display,
 * the selection path records and window tree, and the select action with
 * its walk.
 *
 * Request 9 reaches the display's `select` action (default_select below),
 * which hangs a tt_selection_context on the display, follows the path down
 * to the start segment or to the windows under the selection point, walks
 * the segment tree below with culling and selectability masks and hands
 * every geometry item to the hit test of its kind (selection_tests.h).
 * The hit tests read and write the same context, reached through
 * rendition->display->selection_context.
 *
 * The detailed pass (the "detailed selection" action table) keeps its
 * findings in the context's `detail` block. The drawing side knows that
 * block as "the display's selection hit record": the styled device polyline
 * sets its current segment index and reads the hit flag, the hit mode and
 * its entries. Both vocabularies name the same fields; see
 * tt_selection_detail.
 *
 * Everything here runs inside the display's request 9 (or a callback the
 * walk called), under the display record's critical section.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;
struct tt_selection_event;
struct tt_selection_candidate;
struct tt_segment_info;

/* ---- context flags ---- */
#define TT_SELECTION_CONTEXT_FLAGS(X)                                                        \
    X(SELECTION_AREA_UNBOUNDED_DEPTH, 0x1) /* area with depth wider than +-9.9e29 */       \
    X(SELECTION_AREA, 0x2)                 /* an area, not a point */                       \
    X(SELECTION_VOLUME, 0x4)               /* no camera: the start segment's coordinates */ \
    X(SELECTION_REGION_8, 0x8)             /* region kind bit 8 */                          \
    X(SELECTION_APPLYING_PATH, 0x10)       /* applying the start segment's path */          \
    X(SELECTION_PATH_APPLIED, 0x20)        /* the path has been applied */                  \
    X(SELECTION_VISUAL, 0x40)              /* visual selection is set up */
#define TT_SELECTION_CONTEXT_FLAG_VALUE(name, value) constexpr uint32_t name = value;
TT_SELECTION_CONTEXT_FLAGS(TT_SELECTION_CONTEXT_FLAG_VALUE)
#undef TT_SELECTION_CONTEXT_FLAG_VALUE

/* One include entered on the way down, innermost first. */
struct tt_selection_include {
    tt_selection_include *next;
    tt_object_header *include;     // the include (type 61) or instance record
};

/* The detailed pass's fields, and the display's "selection hit record" of
 * the drawing side, one record under two sets of names:
 *
 *   detailed pass (hit tests)   | selection hit record (drawing side)
 *   ----------------------------+--------------------------------------
 *   item                        | (present: a detailed-pass item is set)
 *   sub_item                    | current segment index
 *   hit                         | hit flag (set by the catchers on a hit)
 *   candidate_budget            | hit mode (<0 stop at the first hit,
 *                               |   >0 collect, 0 collect no more)
 *   hit_proximity, hit_depth    | the two current hit values (the
 *                               |   nearest hit since the flag was cleared)
 *   candidates, candidate_tail  | the list of hit entries (next, index,
 *                               |   index + 1, -1, the two hit values)
 *   candidate_count             | hit count
 *   (rendition's internal       | the options part's selection hit limit
 *    selection limit, polylines)|
 *
 * The record exists only while a selection runs: display_selection_hit_record
 * answers null otherwise, and also while no detailed-pass item is set. */
struct tt_selection_detail {
    tt_object_header *item;            // the item the detailed pass measures, or null
    int32_t sub_item;                  // -1 for none
    float best_proximity;
    float best_depth;
    int32_t best_vertex;               // -1 for none
    int32_t candidate_budget;
    int32_t edge_marker;
    tt_selection_candidate *candidates;       // head
    tt_selection_candidate *candidate_tail;
    int32_t candidate_count;
    int32_t hit;                       // non-zero once a catcher hit during the current flush
    float hit_proximity, hit_depth;    // the nearest of those hits
};
using tt_selection_hit_record = tt_selection_detail;

/* The per-display working record of one selection; zeroed at creation. */
struct tt_selection_context {
    tt_display *display;
    tt_selection_event *event;
    float selection_x, selection_y;    // centre of the event's ranges, in the window entered
    float proximity_limit;             // squared, in square centimetres; 9999 for areas
    float half_width_x, half_width_y;  // pixels
    float box[4];                      // x low, x high, y low, y high: window coordinates, then pixels
    float depth_low, depth_high;       // device depth units
    float pixel_x, pixel_y, pixel_depth;  // the selection point in pixels; the depth is 0
    int32_t outline_count;             // outline region given by other callers: point count, or 0
    const float *outline_points;       // x, y pairs in pixels, or null
    uint32_t flags;                    // SELECTION_ flags above
    tt_selection_include *include_path;  // innermost first
    int32_t hit_count;
    int32_t related_limit;             // from the rendition of the segment being selected
    float pixel_scale_x, pixel_scale_y;  // pixels per centimetre; 1 and 1 in volume mode
    int32_t stop;                      // non-zero: the dispatcher and the walk return at once
    int32_t no_sort;                   // 1 inside a child with an explicit drawing priority
    int32_t visual_capture;            // non-zero: visibility by occlusion queries (a display that
                                       // counts samples); zero: by the window's capture
    // ---- the hit tests' fields ----
    void *shell_state;                 // the shell test's (and the image row pass's) working record
    tt_selection_detail detail;
};

/* One segment on a selection path, also a node of the window tree; zeroed
 * on allocation (pool). The twelve words from `frame` to `visibility` are
 * what a child copies from its parent. */
struct tt_selection_path {
    tt_selection_context *context;     // set on the record where the selection starts
    tt_selection_path *alternative;    // a sibling window path
    tt_selection_path *child;          // next level down
    tt_selection_path *parent;         // next level up
    tt_segment *segment;
    int32_t window_depth;              // -1 when made by build_selection_path
    tt_object_header *entered;         // the segment itself or the include it is reached through
    float frame[4];                    // x low, x high, y low, y high in the display's window (-1..1)
    float extent[4];                   // the part of the frame not cut off by enclosing windows
    uint32_t selectable;
    uint32_t exact_action;
    uint32_t invisible_selectable;
    uint32_t visibility;
};

/* A node of the display's callback path stack: where a user "select
 * segment" or "select segment tree" routine was called from. The routine
 * itself receives (rendition, tt_segment_info *) like the draw walk's
 * segment routines, and continues the walk through
 * continue_selection_walk. */
struct tt_selection_callback_node {
    tt_selection_callback_node *next;
    tt_object_header *entry;           // the list entry walked (segment, include or instance)
    tt_segment *segment;               // the segment it stands for
};

/* ---- the context ---- */

/* The context of the selection running on the display, or null. */
tt_selection_context *display_selection_context(const tt_display *display);

/* The display's selection hit record (the detailed-pass block of its
 * context) while a selection runs and a detailed-pass item is set; null
 * otherwise. */
tt_selection_hit_record *display_selection_hit_record(const tt_display *display);

/* What the drawing side reports after a flush in which a catcher set the
 * record's hit flag, for the piece of index `index` (a segment of the
 * polyline drawn): with a positive hit mode an entry (index, index + 1,
 * -1) with the record's current hit values is appended, unless the list
 * holds one for that index already, and the mode drops to 0 once the
 * count reaches the selection hit limit of `rendition` (its internal
 * selection limit for polylines). Answers true when the hit mode is
 * negative: the drawing stops at its first hit. */
bool record_selection_hit_entry(const tt_net_rendition *rendition, tt_selection_hit_record *record, int32_t index);

/* ---- the select action ---- */

/* The default `select` action (request 9): runs the selection of `event`
 * on the display and answers -1 when the event's hit list is not empty,
 * else 0. The context, path records, window tree and renditions it makes
 * are released before it returns; the display's flags word is put back. */
int32_t default_select(tt_display *display, tt_selection_event *event);

/* Selects within one path record's segment; with `follow` it first goes
 * down the chain of child records to where the selection starts. */
void select_along_path(tt_net_rendition *rendition, tt_selection_path *record, bool follow);

/* The walk of one segment (or include, or instance) and its subtree, with
 * `rendition` in force at it. An include or style already on the walk's
 * current path is not entered again. Returns at once when the stop flag is
 * set. Needs a running selection on rendition->display. */
void selection_walk(tt_net_rendition *rendition, tt_object_header *entry);

/* The dispatcher: hands every live item of the geometry list from `first`
 * on to its user callback or its hit test, by kind. */
void select_segment_contents(tt_net_rendition *rendition, tt_object_header *first);

/* The dispatcher for one item alone (the intermediate-mode interface's
 * default selection test of an item). */
void select_one_item(tt_net_rendition *rendition, tt_object_header *item);

/* Continues the selection walk at the segment of `info` from inside a
 * user "select segment" or "select segment tree" routine (the
 * intermediate-mode codes 24, while a selection runs, and 26): the walk
 * enters the segment without calling the routine again. Answers 0. Does
 * nothing when no selection runs on the rendition's display. */
intptr_t continue_selection_walk(tt_net_rendition *rendition, tt_segment_info *info);

/* Pushes the "visual selection" table on the display: without
 * `device_capture`, the selection primitive hand-off of the drawing side
 * in the device line and triangle slots, each primitive that reaches them
 * counted as drawn into the window's capture; with it (the display's own
 * picture is the capture and its occlusion queries count), the device's
 * own drawing actions stay. Both: the fast-edge slot cleared; empty
 * actions in the NURBS surface, the two variant and the colorized and
 * gouraud polyline slots. */
void push_visual_selection_table(tt_display *display, bool device_capture);

/* Whether the selection region touches the rendition's clip region. */
bool selection_hits_clip_region(tt_net_rendition *rendition);

/* Applies an attribute list for selection; answers the rendition to use
 * from then on (the same, or a copy the caller owns; the argument keeps
 * its reference). Style segments already applied on the current path are
 * skipped. */
tt_net_rendition *apply_selection_attributes(tt_net_rendition *rendition, tt_object_header *attributes);

/* Path records from `segment` up to the topmost segment below the root;
 * answers the bottom record and sets *top. Pool records; free with
 * free_selection_window_node on the top. */
tt_selection_path *build_selection_path(tt_segment *segment, tt_selection_path **top);

/* Default frame and extent (-1, 1, -1, 1) and the masks of `rendition`. */
void init_selection_path_record(tt_selection_path *record, const tt_net_rendition *rendition);

/* The context's box, selection point and depth range for the record's
 * window; false when the selection misses the window. */
bool compute_selection_box(tt_selection_path *record, tt_net_rendition *rendition, tt_selection_context *context);

/* ---- the window tree ---- */

/* Adds below `parent` the records of the windows under the selection point
 * found in the list from `first` (a segment's subsegments and includes). */
void build_selection_window_tree(tt_object_header *first, tt_selection_path *parent);

/* Applies the window, selectability, visibility and style attributes of a
 * segment's list to a window tree record. */
void apply_window_attributes_to_node(tt_object_header *attributes, tt_selection_path *record);

/* Frees the record and its whole subtree (children and their alternatives). */
void free_selection_window_node(tt_selection_path *record);

/* Prunes the tree to the path from the root to `record`, freeing every
 * sibling along the way; the record's own subtree stays. */
void free_selection_window_branch(tt_selection_path *record);
