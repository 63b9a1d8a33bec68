/*
 * quick_move_drawing.h - drawing the display's quick-moved segments after
 * the tree, and erasing them at the next update.
 *
 * The walk leaves segments marked for quick moves out of the picture and
 * lists them on the display's quick-move draw list; the update calls
 * draw_quick_moves after the tree, so they land on top of everything
 * else. With the XOR method every item drawn is listed again on the undraw
 * list, and the next update's undraw_quick_moves draws each of them once
 * more on its own, which XORs it away.
 *
 * The entries of the three quick-move lists (display->quick_moves) are
 * tt_deferred_item records of kind QUICK_MOVE_ENTRY:
 *   next       the next entry of the list;
 *   rendition  one counted reference;
 *   payload    a geometry item of a segment (tt_object_header, one
 *              counted reference): on the draw list the first item of a
 *              chain linked through the items' next words, on the undraw
 *              list one item; null: nothing to draw.
 * free_quick_move_list (draw/default_update.h) drops both references.
 *
 * Relies on the action table in use (draw_segment), the transparency
 * ordering (defer_hidden_transparency), the depth-peeling list and the
 * deferred draw items of the display's bank in use.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_deferred_item;

/* The kind byte of a quick-move list entry (no deferred-item kind uses 0). */
constexpr uint8_t QUICK_MOVE_ENTRY = 0;

/* The change bits drawing or erasing quick moves sets in the display's
 * change word: everything but the clear and the window-visibility bits. */
constexpr int32_t QUICK_MOVE_CHANGE_BITS = 0x4119A;

/* The quick-moves methods of display->quick_moves.method besides
 * QUICK_MOVES_METHOD_XOR (draw/hidden_surface_passes.h). */
constexpr int32_t QUICK_MOVES_METHOD_OVERLAY = 2;
constexpr int32_t QUICK_MOVES_METHOD_SPRITING = 4;

/* A new entry {rendition (one more reference), first item of a geometry
 * chain (one more reference, or null)} appended at the tail of the
 * display's quick-move draw list; answers it. Null display or rendition:
 * nothing, null. */
tt_deferred_item *append_quick_move_entry(tt_display *display, tt_net_rendition *rendition,
                                          tt_object_header *first_item);

/* The standard draw_quick_moves action: does nothing when the draw list,
 * the captured transparent items, the depth-peeling list and the deferred
 * draw items of the bank in use are all empty. Otherwise sets
 * QUICK_MOVE_CHANGE_BITS in the
 * display's change word; draws every draw-list entry that has a chain
 * (draw_segment of the table in use, the whole chain), in list order;
 * draws the transparent items captured meanwhile (defer_hidden_transparency),
 * the depth-peeling list when it holds items (draw_peeled_transparency of
 * the display's own table) and the deferred draw items of the bank in use
 * (replayed with depth writes off, then freed); with the XOR method builds
 * the undraw list; frees the draw list. */
void default_draw_quick_moves(tt_net_rendition *rendition);

/* Appends to the display's undraw list one entry per item of every draw
 * list entry's chain (following the items' next words), each holding the
 * draw entry's rendition and the item with one more reference each. */
void build_quick_move_undraw_list(tt_display *display);

/* The standard undraw_quick_moves action: with an empty undraw list does
 * nothing. Otherwise, under QUICK_MOVE_CHANGE_BITS added to the change
 * word (restored afterwards), draws each entry's item alone (its next word
 * cleared for the call, then restored) through draw_segment of the table
 * in use with the entry's rendition, draws the transparent items captured
 * meanwhile, and frees the undraw list. On an XOR device this erases what
 * the previous update drew. */
void default_undraw_quick_moves(tt_net_rendition *rendition);
