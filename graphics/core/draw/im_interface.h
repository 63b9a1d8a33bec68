/*
 * im_interface.h - the intermediate-mode interface: the one entry through
 * which code running in the middle of drawing (routines bound to callback
 * points, the system's own draw-time code) clones, changes and releases
 * renditions, reads the matrices and colours of the drawing state, builds
 * temporary geometry for driver actions and continues the default drawing
 * of a segment.
 *
 * Every call names a function code (IM_ list below). Writable-part codes
 * assume that the caller owns the rendition (a clone from IM_CLONE): they
 * copy a shared part before handing it out, never the rendition record.
 *
 * Temporary geometry (markers, polylines, polygons, shells) carries a key
 * from the key table, which it gives back when freed; the other temporary
 * records are plain pool records. Runs on the drawing thread inside an
 * update; reference counts of database objects change under the world's
 * reference-count section.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_net_rendition;
struct tt_segment;
struct tt_text;
struct tt_display;

/* The interface version this library implements (15.02-1). */
constexpr int32_t IM_INTERFACE_VERSION = TC_IM_INTERFACE_VERSION;

/* Function codes: the public list of tolvar.h under their internal names. */
#define TT_IM_CODES(X) TC_IM_CODES(X)
#define TT_IM_DEFINE_CODE(name, value) constexpr int32_t name = value;
TT_IM_CODES(TT_IM_DEFINE_CODE)
#undef TT_IM_DEFINE_CODE

/* Change word of temporary geometry records. */
constexpr uint32_t IM_TEMPORARY_CHANGES = 0x4199A;

/* Caps on what one call copies (elements and bytes), so that a wild count
 * never asks the pool for an unbounded block. */
constexpr int64_t IM_COPY_BYTE_LIMIT = int64_t{1} << 28;

/* What the segment walk hands a "draw segment tree" or "draw segment"
 * routine, and what IM_DRAW_SEGMENT_TREE takes back. */
struct tt_segment_info {
    tt_segment *segment;     // as the walk was given it: a segment or an instance record standing for one
    int32_t skip_callbacks;  // -1: the walk enters the segment without its segment callbacks
    tt_segment_info *link;   // the record below on the display's callback stack, or null
    tt_segment *resolved;    // the segment itself (an instance record resolved), or null
};

/* One node of the display's current segment path (innermost first). */
struct tt_segment_path {
    tt_segment_path *outer;
    tt_object_header *node;  // a segment, or an instance record standing for one
};

/* Whether `segment` is already on the display's current segment path, as a
 * segment or through an instance record standing for it (include nodes
 * only mark the way in). A walk asks before it enters a segment, so that
 * an include or style cycle ends at its first repetition. */
bool segment_on_display_path(const tt_display *display, const tt_segment *segment);

/* The key path of IM_KEY_PATH: the keys innermost first. */
struct tt_key_path {
    TC_Key *keys;   // count entries (capacity when not cut down)
    int32_t count;
    int32_t capacity;
};

/* A counted array (IM_COPY_ARRAY). */
struct tt_im_array {
    uint32_t reference_count;
    int32_t serial;       // from the display's counter
    int32_t tag;          // the version argument of the call
    int32_t sign;         // -1, or 0 when the count was given negative
    int32_t count;
    int32_t element_size;
    void *data;           // count * element_size bytes
};

/* The text codes (IM_CURSOR_POSITION, IM_TEXT_DEVICE_POSITION,
 * IM_CURSOR_WIDTH, IM_COPY_TEXT_RUN and IM_FREE_TEXT_RUN) take the layout
 * record the default text drawing hands to the text callback points,
 * tt_drawn_text (update/drawn_text.h); codes 71 and 72 are copy_text_layout
 * and free_text_layout (draw/text_layout.h). */

/* The image description of IM_DRAW_IMAGE. */
struct tt_im_image {
    float position[3];   // the top-left pixel in device coordinates
    int32_t width;
    int32_t height;
    int32_t stride;      // bytes per row; 0: width x bytes per pixel
    int32_t format;
    const uint8_t *data;
};

/* The interface itself, im_interface_dispatch, is declared with C linkage
 * in tolvar.h (its public form; the rendition is opaque there). */

/* The text comparing a caller's interface version with the library's:
 * "Header version 14.01-5, Library file version 15.02-1". Writes at most
 * `size` bytes with a terminator. */
void im_version_text(int32_t version, char *out, int32_t size);

/* ---- the selection's side of the interface ---- */

/* What the selection (queries/) answers for the interface's selection
 * codes, which a user routine reaches while a selection runs on its
 * display. The selection is a floor above this one, so the interface
 * reaches it through this table, filled by init_selection
 * (queries/selection_entries.h). Null slots: the codes answer 0 and do
 * nothing; so do they while no selection runs on the rendition's display.
 *
 * continue_walk: codes 24 (while a selection runs) and 26, the selection
 * walk continued at the segment of the routine's segment record, without
 * calling the segment routine again; answers 0.
 * select_item: code 27, the default selection test of one item, on the
 * rendition the interface prepared (geometry callback points cleared, the
 * item alone in its list).
 * record_hit: code 28, a hit on the item as a window hit at the window's
 * centre depth; answers 0.
 * record_hit_details: code 29, a hit on the display's current item (or the
 * segment of the running select routine) from five words: the vertex,
 * edge and face offsets (integers), the depth and the proximity (floats);
 * answers 0. */
struct tt_selection_interface_hooks {
    intptr_t (*continue_walk)(tt_net_rendition *rendition, tt_segment_info *info);
    void (*select_item)(tt_net_rendition *rendition, tt_object_header *item);
    intptr_t (*record_hit)(tt_net_rendition *rendition, tt_object_header *item);
    intptr_t (*record_hit_details)(tt_net_rendition *rendition, const void *words);
};

/* The one table of the process; every slot null until init_selection. */
extern tt_selection_interface_hooks selection_interface_hooks;
