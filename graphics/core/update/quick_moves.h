/*
 * quick_moves.h - segments drawn often and alone ("quick moves"), kept out
 * of the main picture: drawn into the display's overlay lists, or as
 * sprites over a saved copy of the window, so that an update restores the
 * area of the previous sprite and draws the new one without drawing the
 * scene again.
 *
 * Each window segment that needs it carries a tt_window_deferrals record
 * (hung on the segment's driver cache record, update/cache_release.h,
 * which the extent part of the net rendition caches): the saved window
 * images, the saved-region handles and the damage rectangles. This unit
 * makes, refreshes and frees that record, queues quick-move segments and
 * polyhedra, and draws the sprite list. The deferred-window passes
 * (deferred_windows.h) decide when regions are saved and restored.
 *
 * Relies on the net rendition, the display's window drawing state
 * (window_drawing.h), the driver actions, bounding volumes and the window
 * pixel rectangle (update/window_pixel_rectangle.h). Runs on the thread
 * that updates the display.
 */
#pragma once

#include <climits>
#include <cstdint>

#include "runtime/word_checks.h"

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;
struct tt_tristrip;
struct tt_image;
struct tt_window_image;
struct tt_driver_cache;
struct tt_quick_move_record;

/* ---- the window deferral record ---- */

/* A rectangle of pixels: x minimum, x maximum, y minimum, y maximum. */
struct tt_damage_rectangle {
    int32_t x_min, x_max, y_min, y_max;
};
/* The empty rectangle: no x and no y lies inside it, and merging any
 * rectangle into it gives that rectangle. */
constexpr tt_damage_rectangle EMPTY_DAMAGE = {INT_MAX, INT_MIN + 1, INT_MAX, INT_MIN + 1};
inline bool damage_empty(const tt_damage_rectangle &r) { return r.x_max < r.x_min || r.y_max < r.y_min; }

/* A node of the saved image list. */
struct tt_saved_image {
    tt_saved_image *next;
    tt_net_rendition *rendition;  // counted
    int32_t words[3];
    int32_t element_count;
    uint16_t *elements;           // element_count entries, owned
};

/* Image kinds of the record. */
constexpr uint8_t WINDOW_IMAGE_NONE = 0;
constexpr uint8_t WINDOW_IMAGE_DEPTH = 9;

/* The primitive the selection pass met last, as the hand-off actions of
 * its derived table leave it (draw/selection_handoff.h). The pointers
 * point into the record's own copies, so they stay valid after the action
 * that wrote them returned; they are null until written. */
struct tt_selection_primitive {
    const float *vertex[4];          // device x, y, z; vertex[2] null for a line, vertex[3] rectangles only
    const uint8_t *vertex_color[3];  // per-vertex colours (4 bytes), written by the gouraud form
    uint32_t color;                  // flat colour of the primitive
    int32_t shading_kind;            // 0 flat, 2 per-vertex colours; + 1 with the depth buffer
    int32_t depth_flag;              // 1 with the depth buffer, else 0
    int32_t vertex_kind;             // 4, or 5 with the depth buffer
    float vertex_copies[4][3];
    uint8_t color_copies[3][4];
};

struct tt_window_deferrals {
    void **holder_slot;            // the holder's word that points here; cleared when freed
    tt_image *window_image;        // the saved window picture (free_image), or null
    tt_image *second_image;        // an image the segment walk makes at the same size, or null
    intptr_t window_companion;     // companions create_image answered with the images
    intptr_t second_companion;
    uint8_t image_kind;            // WINDOW_IMAGE_NONE: no window image is made
    int32_t software_image;        // non-zero: the window image is made by the standard create_image
    tt_net_rendition *background;  // counted: redraws the background after a rebuild, or null
    int32_t pending_work;          // 0 when fetched; -1 once the walk or a save left work in it
    int32_t further[5];            // [2]: -1 under "hidden line"; [4] cleared with the background
    tt_saved_image *saved_images;
    tt_object_header *color_map;   // counted, or null
    tt_window_image *color_handle; // saved-region handles (create_window_image)
    tt_window_image *second_color_handle;
    tt_window_image *depth_handle;
    tt_window_image *second_depth_handle;
    tt_image *further_images[2];   // rebuilt with the window image (free_image)
    intptr_t further_companions[2];
    int32_t saved_rectangle[4];    // left, right, bottom, top the region was saved for
    tt_damage_rectangle damage;
    tt_damage_rectangle accumulated_damage;
    int32_t saved;                 // -1 once the region is saved; 0 after the images are rebuilt
    int32_t selection_state[12];   // [5] is 3 in a new record
    int32_t drawn;                 // cleared before drawing into the images, tested after
    tt_image *depth_image;         // or null
    intptr_t depth_companion;
    uint8_t depth_image_kind;      // WINDOW_IMAGE_DEPTH when a depth image is wanted, else 0
    int32_t selection_rectangle[4];
    int32_t stamp;
    int32_t depth_cleared;         // -1 once the depth buffer was cleared inside the window this update
    tt_selection_primitive selection_primitive;
    /* Copies (counted) of the overlays last drawn over the saved picture.
     * A step that captures only the quick-moves segments it changed
     * restores the whole overlay area first, so it draws these again for
     * the segments it did not capture. */
    tt_quick_move_record *shown_overlays;
};

/* The window deferral record of the window a rendition draws in (kept in
 * the draw cache its extent part points at), or null. */
tt_window_deferrals *enclosing_window_deferrals(const tt_net_rendition *rendition);

/* The window's deferral record: the holder is the segment's driver cache
 * record, else the one the extent part caches (made when missing, stored
 * on the segment, and cached in the extent part when that part is the
 * rendition's own). A record present is answered with its pending work
 * cleared; otherwise a zeroed record is made with empty damage
 * rectangles, image kind 0 and selection state word 5 = 3. Null segment
 * or rendition: null. */
tt_window_deferrals *get_window_deferrals(tt_net_rendition *rendition, tt_segment *segment);

/* Frees a record (null does nothing): the window, second and depth images
 * (free_image); the saved regions through the display's own
 * free_window_image (colour and depth, then the second pair); the two
 * further images; the colour-map reference; the saved image list; clears
 * the holder's word; frees the record. Without a rendition (or a
 * display) the driver's images cannot be reached and only the record's
 * own memory and references are freed. */
void free_window_deferrals(tt_window_deferrals *record, tt_net_rendition *rendition);

/* Frees a saved image list: each node's rendition released, its element
 * array and the node freed. */
void free_window_saved_images(tt_saved_image *list);

/* Makes the window image and the depth image match the window's current
 * size (the window must already have its record); when they do not, the
 * display redraws the window (DISPLAY update flags gain the window
 * redraw), the images are made again and the saved flag becomes 0. */
void revalidate_window_images(tt_net_rendition *rendition);

/* ---- quick moves ---- */

/* The draw function the segment walk hands to draw_quick_move_segment. */
using tt_quick_move_drawer = int32_t (*)(tt_net_rendition *rendition, tt_segment *segment);

/* Draws a quick-move segment (the walk's replacement for "capture quick
 * moves") into the overlay or sprite lists: answers the draw function's
 * result, or 0 when it is not called. A segment (or an include's target)
 * without contents is neither drawn nor listed. */
int32_t draw_quick_move_segment(tt_net_rendition *rendition, tt_object_header *segment, tt_quick_move_drawer draw);

/* The draw_segment actions of the derived "overlay" table: append
 * {rendition, segment} (both counted) to the display's overlay or sprite
 * list. */
void defer_overlay_segment(tt_net_rendition *rendition, tt_object_header *segment);
void defer_sprite_segment(tt_net_rendition *rendition, tt_object_header *segment);

/* The draw_3d_tristrip action in sprite mode: a transparent polyhedron is
 * drawn at once (the default polyhedron drawing); otherwise its arrays are
 * made to own their data and appended to the sprite list with the box of
 * their points (the set's count raised). */
void defer_sprite_polyhedron(tt_net_rendition *rendition, tt_tristrip *arrays);

/* Draws and empties the display's sprite list and sets the record's
 * damage rectangle to the screen area drawn (the previous damage moved to
 * the accumulated damage); with `reset_depth` every sprite is drawn for
 * the left eye. */
void draw_sprite_list(tt_display *display, tt_window_deferrals *record, int32_t reset_depth);

/* Draws and empties the display's overlay list. */
void draw_overlay_list(tt_display *display);

/* Brings the display's overlay list, captured for the window whose
 * record this is, up to every quick-moves overlay the window shows. When
 * the window was drawn whole the capture holds them all and becomes the
 * record's shown list. Otherwise the capture holds only the segments that
 * changed: the shown overlays it lacks whose segment still lies, not
 * deleted, in a quick-moves segment under window are put in front of it,
 * and the whole list becomes the shown one. */
void complete_overlay_list(tt_display *display, tt_window_deferrals *record, const tt_segment *window,
                           bool drawn_whole);

/* Frees a list of overlay or sprite records. */
void free_quick_move_records(tt_quick_move_record *list);

/* Whether items of an object type are visible under a visibility word:
 * 1, 0, or -1 for types it does not know. */
int32_t item_visible_by_type(uint32_t visibility, int32_t type);

/* Frees one overlay or sprite record: its rendition, its segment
 * reference and its polyhedron buffer (the set's count dropped, freed at
 * 0). */
void free_quick_move_record(tt_quick_move_record *record);

/* Frees the display's quick-move segment list (the segment references
 * dropped). */
void free_quick_move_segments(tt_display *display);
