/*
 * selection_record.h - the working record of one selection on a display
 * (tt_selection_context), with its flags, the include path it keeps and
 * the detailed pass's block, which the drawing side knows as the display's
 * selection hit record.
 *
 * The select action (queries/selection_context.h) makes the record, hangs
 * it on the display for the length of request 9 and fills it; the hit
 * tests read and write it through rendition->display->selection_context.
 * The drawing side only reads it, to learn whether a styled line it draws
 * is measured by a detailed selection: the styled device polyline sets
 * the hit record's current segment index and reads its hit flag, hit mode
 * and entries. The entries themselves are added by the selection, through
 * the hook table's selection_hit_entry slot.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_object_header;
struct tt_selection_event;
struct tt_selection_candidate;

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

/* The context of the selection running on the display, or null. */
tt_selection_context *display_selection_context(const tt_display *display);

/* The display's selection hit record (the detailed-pass block of its
 * context) while a selection runs and a detailed-pass item is set; null
 * otherwise. */
tt_selection_hit_record *display_selection_hit_record(const tt_display *display);
