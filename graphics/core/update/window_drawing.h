/*
 * window_drawing.h - what a display keeps for drawing windows, deferred
 * items and quick moves after the root of an update: the banks of its
 * deferred lists, the list records, the quick-move segment list, the
 * switches of the deferred-window passes, and the slots of the drawing
 * services that units still to come supply.
 *
 * Banks: the display keeps five deferred lists (deferred items, a second
 * item list, hidden transparency, overlays, sprites) in eight banks; bank
 * 0 is the one in use. Quick moves and the deferred-window passes switch
 * banks by exchanging whole banks (select_quick_move_buffers,
 * update/window_redraw.h), so every list must survive being moved: an
 * empty list has a null head and a null tail.
 *
 * Every list record holds one counted reference to its rendition.
 * Records come from the world's pool. Runs on the thread that updates the
 * display.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;
struct tt_tristrip;
struct tt_image;
struct tt_driver_actions;
struct tt_display_reference;

/* ---- the deferred lists ---- */

/* The five lists of a bank. */
#define TT_DEFERRED_BANK_LISTS(X)                                                         \
    X(BANK_DEFERRED_ITEMS, 0)       /* tt_deferred_draw_item: flushed by flush_deferred_items */ \
    X(BANK_SECOND_ITEMS, 1)         /* tt_deferred_draw_item: replayed with depth writes off */  \
    X(BANK_HIDDEN_TRANSPARENCY, 2)  /* captured items: bank 0's is the display's capture list */  \
    X(BANK_OVERLAYS, 3)             /* tt_quick_move_record: overlay segments */               \
    X(BANK_SPRITES, 4)              /* tt_quick_move_record: sprite segments and polyhedra */

#define TT_DEFINE_BANK_LIST(name, value) constexpr int32_t name = value;
TT_DEFERRED_BANK_LISTS(TT_DEFINE_BANK_LIST)
#undef TT_DEFINE_BANK_LIST
constexpr int32_t DEFERRED_BANK_LIST_COUNT = 5;
constexpr int32_t DEFERRED_BANK_COUNT = 8;

/* Any record whose first field is its link. */
struct tt_linked_record {
    tt_linked_record *next;
};

/* One list: head, last record (null when empty) and a count. */
struct tt_bank_list {
    tt_linked_record *head;
    tt_linked_record *tail;
    int32_t count;
};

struct tt_deferred_bank {
    tt_bank_list lists[DEFERRED_BANK_LIST_COUNT];
};

/* Appends a record (its link is cleared) at the list's tail. */
void bank_list_append(tt_bank_list *list, void *record);
/* Links a record at the list's front. */
void bank_list_push_front(tt_bank_list *list, void *record);
/* Takes the whole list, leaving it empty; answers its head. */
tt_linked_record *bank_list_take(tt_bank_list *list);

/* ---- deferred draw items ----
 * A single drawable object kept with the rendition it was met with; the
 * kind says what the object is and how it is replayed and freed. */
#define TT_DEFERRED_DRAW_KINDS(X)                                              \
    X(DEFERRED_DRAW_MARKER_SET, -3)   /* a tt_polymarker; the queuer holds it */ \
    X(DEFERRED_DRAW_POLYEDGE_SET, -2) /* a tt_polyedge, one count held */        \
    X(DEFERRED_DRAW_TRISTRIP_SET, -1) /* a tt_tristrip, one count held */        \
    X(DEFERRED_DRAW_POLYLINE, 52)     /* a polyline object, one count held */
/* Any other kind: a geometry item of a segment, its object type code. */

#define TT_DEFINE_DEFERRED_DRAW_KIND(name, value) constexpr int32_t name = value;
TT_DEFERRED_DRAW_KINDS(TT_DEFINE_DEFERRED_DRAW_KIND)
#undef TT_DEFINE_DEFERRED_DRAW_KIND

struct tt_deferred_draw_item {
    tt_deferred_draw_item *next;
    void *object;
    tt_net_rendition *rendition;  // one counted reference
    int32_t kind;                 // DEFERRED_DRAW_, or an object type code
};

/* ---- quick moves ---- */

/* The drawing arrays of a deferred sprite polyhedron with the box that
 * bounds its points (in object coordinates). */
struct tt_polyhedron_buffer {
    tt_tristrip *arrays;          // one count held
    float box[6];                 // minimum corner, then maximum corner
    int32_t box_valid;            // 0: the points were not at hand; the whole window is restored
};

/* A record of the overlay or sprite list. */
struct tt_quick_move_record {
    tt_quick_move_record *next;
    tt_net_rendition *rendition;  // counted
    tt_object_header *segment;    // a segment or geometry item (counted), or null
    tt_polyhedron_buffer *buffer; // or null
};

/* A record of the quick-move segment list. */
struct tt_quick_move_segment {
    tt_quick_move_segment *next;
    tt_segment *segment;          // counted
};

/* ---- the display's state ---- */

/* Values of the buffer-swap kind of a double-buffered display. */
#define TT_BUFFER_SWAP_KINDS(X)          \
    X(BUFFER_SWAP_NONE, 0)               \
    X(BUFFER_SWAP_COPY, 1)     /* the back buffer is copied to the front */ \
    X(BUFFER_SWAP_EXCHANGE, 2) /* the buffers change places: both must be repaired */
#define TT_DEFINE_BUFFER_SWAP_KIND(name, value) constexpr int32_t name = value;
TT_BUFFER_SWAP_KINDS(TT_DEFINE_BUFFER_SWAP_KIND)
#undef TT_DEFINE_BUFFER_SWAP_KIND

/* The double-buffer state in which the second change words count. */
constexpr int32_t DOUBLE_BUFFER_STATE_SECOND = 2;
/* The overlay mode of a display that overlays through the device's own
 * planes (which also resets line styles). */
constexpr int32_t OVERLAY_MODE_DEVICE_PLANES = 1;

struct tt_window_drawing {
    tt_deferred_bank banks[DEFERRED_BANK_COUNT];  // bank 0 in use
    tt_bank_list overlay_spare;        // overlays kept from the previous sprite update
    tt_bank_list sprite_spare;
    tt_quick_move_segment *quick_move_segments;
    tt_display_reference *held_objects;  // objects held until the window's draw ends
    int32_t window_deferral;           // non-zero: the walk queues sub-windows
    int32_t sprite_mode;               // non-zero while a window is drawn for sprites
    int32_t saved_region_capable;      // the driver can save and restore regions
    int32_t depth_restore_request;     // restore the saved depth after the deferred items
    int32_t depth_precision_request;   // the next window needs full depth precision
    int32_t record_holding;            // window deferral records are kept past their work
    int32_t overlay_mode;              // OVERLAY_MODE_DEVICE_PLANES, or 0
    int32_t hardware_depth_buffer;     // non-zero: the device has a depth buffer
    int32_t software_frame_buffer;     // non-zero: the display draws into a software frame buffer
    int32_t double_buffering;          // non-zero: double buffering asked for and possible
    int32_t double_buffer_state;       // DOUBLE_BUFFER_STATE_SECOND: second change words count
    int32_t buffer_swap_kind;          // BUFFER_SWAP_
    int32_t whole_window_drawing;      // non-zero: every pass draws the whole window
    int32_t clear_by_flags;            // non-zero: the display's own segment is cleared by its flags too
    int32_t force_bounding;            // non-zero: every child counts as bounded when marks travel
    float half_pixel;                  // pixels the visible extents are widened by
    int32_t interrupt_counter;         // cycles 1 .. 512 between interruption tests
    int32_t quick_moves_met;           // non-zero: the walk met a quick-moves segment, empty or not,
                                       // since the last window's picture was saved
};

/* The step of a rendition sequence: the modifiers and folds answer
 * either the rendition they were given or a new root the caller owns
 * beside it; replace_rendition drops the caller's reference of `old` when
 * the answer differs, so that the caller holds exactly one reference, of
 * the answer. */
tt_net_rendition *replace_rendition(tt_net_rendition *old, tt_net_rendition *answer);

/* Drops the reference of every object on a held-object list, frees the
 * records and empties the list. */
void release_held_objects(tt_display_reference **list);

/* Links a captured hidden-surface item node at the front of the capture
 * list of the display of the node's item rendition: the open group's list
 * when a group is open (its count rises by one), else the display's
 * capture list, the hidden-transparency list in use (the display's
 * captured-item count rises by one). */
struct tt_hidden_item_node;
void push_captured_item(tt_hidden_item_node *node);

/* The captured items of the bank in use: the display's capture list. */
bool hidden_transparency_pending(const tt_display *display);

/* Frees every record of every bank and spare list (renditions and held
 * objects released), the quick-move segment list and the display's
 * depth-peeling list. */
void free_window_drawing_lists(tt_display *display);

/* ---- services of the drawing units still to come ----
 * Each slot has a no-effect default: a null slot means the step does
 * nothing (or answers what its contract names). The units that own these
 * services fill them from their init function; tests fill single slots. */
struct tt_window_draw_services {
    /* Finishes a window's pending background redraw (the window image
     * refresh of the segment walk). */
    void (*finish_window_background)(tt_net_rendition *rendition);
    /* Runs the text bounding pass over a segment. */
    void (*compute_text_bounding)(tt_net_rendition *rendition, tt_segment *segment);
    /* Resets the line settings of a writable transform part. */
    void (*reset_line_settings)(tt_net_rendition *rendition);
    /* Applies the rendition's camera again (after a stereo eye change);
     * answers the rendition to use. */
    tt_net_rendition *(*apply_camera)(tt_net_rendition *rendition);
    /* Puts the default geometry actions of the flag groups back into a
     * derived table. */
    void (*install_default_geometry_actions)(tt_driver_actions *table, uint32_t groups);
    /* The default drawing of a polyhedron's drawing arrays. */
    void (*draw_polyhedron)(tt_net_rendition *rendition, tt_tristrip *arrays);
    /* Makes drawing arrays own their data before they are kept. */
    void (*own_polyhedron_arrays)(tt_tristrip *arrays);
    /* The pixel size and device position of an image item: answers 0
     * when the image cannot be placed. */
    int32_t (*image_display_size)(tt_object_header *image, tt_net_rendition *rendition, int32_t *width,
                                  int32_t *height, float *x, float *y, float *depth);
};

/* Installs the slots (null empties them); answers the ones replaced. */
tt_window_draw_services set_window_draw_services(const tt_window_draw_services *services);
/* The slots in force. */
const tt_window_draw_services &window_draw_services();

namespace window_drawing_words_check {
#define TT_WINDOW_DRAWING_VALUE(name, value) value,
constexpr int32_t bank_lists[] = {TT_DEFERRED_BANK_LISTS(TT_WINDOW_DRAWING_VALUE)};
#undef TT_WINDOW_DRAWING_VALUE
static_assert(sizeof bank_lists / sizeof bank_lists[0] == DEFERRED_BANK_LIST_COUNT, "one name per bank list");
} // namespace window_drawing_words_check
