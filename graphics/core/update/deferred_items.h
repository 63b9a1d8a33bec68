/*
 * deferred_items.h - the draw items that the deferred passes capture for
 * later drawing (transparent and hidden-surface geometry, images, glyphs,
 * text runs, strip sets), and their release.
 *
 * An item is a pool record with a plain reference count (items belong to
 * the thread that draws). It holds one counted reference to the rendition
 * it was met with, a point array and a payload chosen by its kind. Items
 * are reached through holder chains; items made in bulk may live inside a
 * shared block, which is freed whole when its last item goes.
 *
 * Relies on the net rendition (net_rendition.h), strip sets
 * (geometry/shell.h) and the release hooks of records owned elsewhere
 * (cache_release.h).
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "runtime/word_checks.h"

struct tt_display;
struct tt_net_rendition;
struct tt_tristrip;
struct tt_deferred_draw_item;

/* Kinds of a deferred item (its kind byte). */
#define TT_DEFERRED_KINDS(X)                                                            \
    X(DEFERRED_VERTICES, 1)       /* points with a vertex block of 12-byte values */      \
    X(DEFERRED_WORDS, 2)          /* points with a block holding a one-word array */      \
    X(DEFERRED_PLAIN_POINTS, 3)   /* points only */                                      \
    X(DEFERRED_POINT_WORDS, 4)    /* points with one 32-bit entry per point */            \
    X(DEFERRED_FLAT_VERTICES, 5)  /* points with a vertex block of 8-byte values */       \
    X(DEFERRED_IMAGE, 6)          /* a counted image record */                           \
    X(DEFERRED_MARKERS, 7)        /* nothing of its own */                               \
    X(DEFERRED_GLYPH, 8)          /* a counted record holding a glyph-cache entry */      \
    X(DEFERRED_TEXT, 9)           /* a 16-bit text with its font and position */          \
    X(DEFERRED_POINT_RUN, 10)     /* points only */                                      \
    X(DEFERRED_STRIPS, 11)        /* a strip set with two renditions and four arrays */

#define TT_DEFINE_DEFERRED_KIND(name, value) constexpr uint8_t name = value;
TT_DEFERRED_KINDS(TT_DEFINE_DEFERRED_KIND)
#undef TT_DEFINE_DEFERRED_KIND

/* Bits of a vertex block's flags: which one of its three value arrays it
 * holds (per point: 4 bytes; 12 bytes, or 8 for the flat kind; 48 bytes,
 * or 32). */
#define TT_DEFERRED_VERTEX_FLAGS(X) \
    X(VERTEX_BLOCK_WORDS, 0x1)      \
    X(VERTEX_BLOCK_POINTS, 0x2)     \
    X(VERTEX_BLOCK_FRAMES, 0x4)
/* Bits of a vertex block's second flags: further arrays it holds (per
 * point: 48 bytes or 32; 12-byte or 8-byte entries). */
#define TT_DEFERRED_VERTEX_SECOND_FLAGS(X) \
    X(VERTEX_BLOCK_SECOND_FRAMES, 0x8)     \
    X(VERTEX_BLOCK_ENTRIES, 0x10)
/* Bit of a word block's flags: it holds its one-word array. */
#define TT_DEFERRED_WORD_FLAGS(X) X(WORD_BLOCK_HAS_WORD, 0x1)
/* Bit of a holder's flags: the holder is not a record of its own (it lives
 * inside another record) and is not freed with its item. */
#define TT_DEFERRED_HOLDER_FLAGS(X) X(HOLDER_EMBEDDED, 0x1)

#define TT_DEFINE_DEFERRED_FLAG(name, value) constexpr uint8_t name = value;
TT_DEFERRED_VERTEX_FLAGS(TT_DEFINE_DEFERRED_FLAG)
TT_DEFERRED_VERTEX_SECOND_FLAGS(TT_DEFINE_DEFERRED_FLAG)
TT_DEFERRED_WORD_FLAGS(TT_DEFINE_DEFERRED_FLAG)
TT_DEFERRED_HOLDER_FLAGS(TT_DEFINE_DEFERRED_FLAG)
#undef TT_DEFINE_DEFERRED_FLAG

/* A block of items made together. Blocks of a display are kept on a list
 * (the display's head or the previous block's next field is `back`). */
struct tt_deferred_block {
    tt_deferred_block *next;
    tt_deferred_block **back;
    uint32_t reference_count;     // one per live item inside it
    uint32_t size;                // bytes of the whole block, this record included
};

/* Payload of kinds 1 and 5: per-point arrays, sized by the item's point
 * count and the item's kind (values per point listed with the flags). */
struct tt_deferred_vertex_block {
    uint8_t flags;                // VERTEX_BLOCK_WORDS, _POINTS or _FRAMES: the one array in `values`
    uint8_t second_flags;         // VERTEX_BLOCK_SECOND_FRAMES, VERTEX_BLOCK_ENTRIES
    void *values;
    void *second;
    void *entries;
};

/* Payload of kind 2. */
struct tt_deferred_word_block {
    uint32_t flags;               // WORD_BLOCK_HAS_WORD
    int32_t *word;                // a one-word array
};

/* Payload of kind 4: one 32-bit entry per point. */
struct tt_deferred_point_words {
    int32_t *entries;
};

/* Payload of kind 6. Without a source object the image's rows are the
 * item's own: trunc(range[1] - range[0]) + 1 rows of row_size bytes. */
struct tt_deferred_image {
    uint32_t reference_count;
    tt_object_header *source;     // counted, or null
    uint8_t **rows;
    int32_t row_size;
};

/* Payload of kind 8 (two words). */
struct tt_deferred_glyph {
    uint32_t reference_count;
    void *cache_entry;            // a glyph-cache entry, released through the glyph-cache hook
};

/* Payload of kind 9. */
struct tt_deferred_text {
    char16_t *text;               // length + 1 characters
    int32_t length;
    tt_object_header *font;       // counted
    float position[3];
};

/* An array owned by a strip item, with its size in bytes. */
struct tt_deferred_array {
    void *data;
    uint32_t size;
};

struct tt_deferred_item {
    tt_deferred_item *next;       // next item of its chain (released before this one)
    tt_net_rendition *rendition;  // counted
    void *payload;                // by kind (the records above)
    float *points;                // point_count points of 3 floats, owned
    tt_deferred_block *block;     // the block the item lives in, or null
    float range[2];
    int32_t point_count;
    uint8_t kind;                 // DEFERRED_
    uint32_t reference_count;
    // Strip items only.
    tt_net_rendition *second_rendition;  // counted, or null
    tt_tristrip *strips;                 // counted, or null
    tt_deferred_array arrays[4];
};

/* One entry of a holder chain. */
struct tt_deferred_holder {
    tt_deferred_holder *next;
    tt_deferred_item *item;
    uint8_t flags;                // HOLDER_EMBEDDED
};

/* Starts a block of `size` bytes at `block` (count 0) and links it at the
 * head of the list `*head`. */
void link_deferred_block(tt_deferred_block **head, tt_deferred_block *block, uint32_t size);

/* Gives one item's count of a block back; at 0 the block is unlinked from
 * its list and freed. Null does nothing. */
void release_deferred_block(tt_deferred_block *block);

/* Drops one reference of an item; at 0 releases the next item of its
 * chain, then its rendition; an item inside a block then drops the
 * block's count (the block is unlinked and freed at 0) and stops;
 * otherwise frees its point array (kinds below 6 and kind 10), its payload
 * by kind and the item. Null does nothing. */
void free_deferred_item(tt_deferred_item *item);

/* A strip item: drops one reference; at 0 frees its four arrays, drops
 * both renditions, drops one count of its strip set (freed at 0; when one
 * holder is left and the set does not own its shared data, the set's
 * shared record is released and cleared), then frees the item (or drops
 * its block's count, as free_deferred_item). Null does nothing. */
void free_deferred_strip_item(tt_deferred_item *item);

/* Frees a holder chain: for each holder a strip item goes through
 * free_deferred_strip_item (the holder freed first), any other item
 * through free_deferred_item, and the holder is freed unless it is
 * HOLDER_EMBEDDED. */
void free_deferred_item_chain(tt_deferred_holder *chain);

/* ---- deferred draw items (update/window_drawing.h) ----
 * Single drawable objects put aside with their rendition, replayed after
 * the root (or a window) is drawn, through the action table in use of
 * the item's display:
 *   marker set: draw_3d_polymarker;
 *   polyedge set: draw_3d_polyedge (whose standard action draws the set
 *     from its own run points when it carries them);
 *   strip set: draw_3d_tristrip_variant with the set's per-vertex words
 *     when it carries its own vertex data, or colour-map index values and
 *     the table has that action, else draw_3d_tristrip, the
 *     set's STRIP_DRAWN_DEFERRED set for the call;
 *   polyline: draw_3d_polyline;
 *   any other geometry item: draw_segment, given as a one-item contents
 *     list (its link cleared for the call and restored after it). */

/* A new item {object, rendition with one more reference, kind}, not yet
 * on any list; the object is held as queue_deferred_draw_item holds it. */
tt_deferred_draw_item *new_deferred_draw_item(tt_net_rendition *rendition, void *object, int32_t kind);

/* A new item {object, rendition with one more reference, kind}, appended
 * to list `list` of the display's bank in use (BANK_DEFERRED_ITEMS or
 * BANK_SECOND_ITEMS). The object's own hold is the caller's business:
 * queue_deferred_draw_item raises the count of strip sets, polyedge sets
 * and polylines (released by free_deferred_items); marker sets are not
 * counted. */
void queue_deferred_draw_item(tt_net_rendition *rendition, void *object, int32_t kind, int32_t list);

/* Replays every item of the list in order. With `mark` non-zero, an item
 * whose rendition does not yet draw without writing depth is drawn with
 * a clone whose transform part has the depth-writes-off word set,
 * released after the item. */
void draw_deferred_items(tt_deferred_draw_item *list, int32_t mark);

/* Frees every item of the list: the object by its kind (marker set:
 * untouched; polyedge and strip sets: one count dropped, freed at 0, and
 * when one holder is left and the set does not own its shared record,
 * that record released; polyline and geometry items: one reference
 * dropped), then the item's rendition reference, then the node. */
void free_deferred_items(tt_deferred_draw_item *list);

/* The standard flush_deferred_items action: takes the display's deferred
 * item list (leaving it empty); when it held items, starts a picture with
 * a clone of the first item's rendition whose options part writes no
 * colour (depth only) and replays the list, then starts a picture with
 * the first item's own rendition and replays it again; frees the list. An
 * empty list does nothing (no picture is started). */
void default_flush_deferred_items(tt_display *display);

namespace deferred_words_check {
#define TT_DEFERRED_WORD_VALUE(name, value) value,
constexpr uint8_t vertex_flags[] = {TT_DEFERRED_VERTEX_FLAGS(TT_DEFERRED_WORD_VALUE)
                                        TT_DEFERRED_VERTEX_SECOND_FLAGS(TT_DEFERRED_WORD_VALUE)};
constexpr uint8_t kinds[] = {TT_DEFERRED_KINDS(TT_DEFERRED_WORD_VALUE)};
#undef TT_DEFERRED_WORD_VALUE
static_assert(word_checks::single_distinct_bits(vertex_flags), "each vertex block flag is one bit with one name");
static_assert(sizeof kinds == 11, "deferred kinds: update free_deferred_item");
} // namespace deferred_words_check
