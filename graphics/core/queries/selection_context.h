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

#include "draw/selection_record.h"  // the working record, its flags and its hit record

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;
struct tt_selection_event;
struct tt_selection_candidate;
struct tt_segment_info;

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

/* display_selection_context and display_selection_hit_record:
 * draw/selection_record.h. */

/* What the drawing side reports after a flush in which a catcher set the
 * record's hit flag, for the piece of index `index` (a segment of the
 * polyline drawn): with a positive hit mode an entry (index, index + 1,
 * -1) with the record's current hit values is appended, unless the list
 * holds one for that index already, and the mode drops to 0 once the
 * count reaches the selection hit limit of `rendition` (its internal
 * selection limit for polylines). Answers true when the hit mode is
 * negative: the drawing stops at its first hit. The drawing side reaches
 * it through the hook table's selection_hit_entry slot, which the select
 * action's registration fills. */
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
