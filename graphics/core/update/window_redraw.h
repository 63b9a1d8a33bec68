/*
 * window_redraw.h - drawing one window segment after its parent: the
 * exchange of the display's banks of deferred lists, the preparation of
 * the net rendition a window is drawn with (its pixel rectangle, frame,
 * clearing and the update flags its passes need), the clearing of a
 * window rectangle, the redraw of only the changed parts below a window,
 * and the device colour of an RGB triple.
 *
 * The display's update flags word is its change word (a word of CHANGED_
 * bits, database/change_words.h); the words below are the sets of those
 * bits the window passes add.
 *
 * Relies on the net rendition, the attribute folding, light and
 * cutting-plane lists, the window pixel rectangle, the device colours and
 * the display's window drawing state. Runs on the updating thread under
 * the reader lock of the update.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

struct tt_display;
struct tt_net_rendition;
struct tt_object_header;
struct tt_segment;

/* Sets of update flags (CHANGED_ bits) the window passes add or test. */
#define TT_WINDOW_UPDATE_WORDS(X)                                                                  \
    X(UPDATE_REDRAW_WINDOW, 0x4109F)       /* draw the whole window again */                        \
    X(UPDATE_CLEAR_AND_REDRAW, 0x1091)     /* a window whose shape changed is cleared and drawn */  \
    X(UPDATE_HIDDEN_LINE_TRIGGERS, 0x40000A) /* changes that make "hidden line" draw everything */ \
    X(UPDATE_HIDDEN_LINE_REDRAW, 0x84139B) /* what "hidden line" then draws */                      \
    X(UPDATE_DEPTH_TRIGGERS, 0xC22F)       /* changes that disturb the depth buffer */              \
    X(UPDATE_DEPTH_REDRAW, 0x4129B)        /* what a depth-buffered window then draws */            \
    X(UPDATE_DEPTH_REDRAW_ALL, 0x4139B)    /* ... with the whole window */                          \
    X(UPDATE_CHILD_BOUNDED, 0x1A)          /* a bounded child under a travelling change */          \
    X(UPDATE_CLEAR_REGION, 0x10100)        /* dropped when a drawn window redraws in full */        \
    X(UPDATE_SPRITE_CLEAR, 0x5)            /* a sprite window clears and draws its changes */

#define TT_DEFINE_WINDOW_UPDATE_WORD(name, value) constexpr uint32_t name = value;
TT_WINDOW_UPDATE_WORDS(TT_DEFINE_WINDOW_UPDATE_WORD)
#undef TT_DEFINE_WINDOW_UPDATE_WORD

/* Kinds of bank exchange: the bank-number bit they flip. */
#define TT_BANK_EXCHANGE_KINDS(X)                                 \
    X(BANK_EXCHANGE_OVERLAY, 2)            /* overlay banks */     \
    X(BANK_EXCHANGE_SPRITE, 4)             /* sprite banks */      \
    X(BANK_EXCHANGE_STEREO, 0x40004000)    /* the second eye's banks */

#define TT_DEFINE_BANK_EXCHANGE_KIND(name, value) constexpr int32_t name = value;
TT_BANK_EXCHANGE_KINDS(TT_DEFINE_BANK_EXCHANGE_KIND)
#undef TT_DEFINE_BANK_EXCHANGE_KIND

/* The callback points a window draws through when bound (codes of the
 * callback part). */
constexpr int32_t CALLBACK_DRAW_WINDOW = 17;
constexpr int32_t CALLBACK_DRAW_WINDOW_FRAME = 18;

/* Exchanges every bank of the display's deferred lists with the bank whose
 * number differs in the kind's bit (BANK_EXCHANGE_OVERLAY: 0<->2, 1<->3,
 * 4<->6, 5<->7; BANK_EXCHANGE_SPRITE: 0<->4 ...; BANK_EXCHANGE_STEREO:
 * 0<->1 ...), so that a second call with the same kind restores them; any
 * other kind changes nothing. Answers the display's bank array (null for a
 * null display). The "exchange of update words" of the quick moves. */
void *select_quick_move_buffers(tt_display *display, int32_t kind);

/* Prepares the rendition a window segment (or an instance standing for
 * it) is drawn with: a new root (writable transform and flags parts) with
 * the window's lights and cutting planes, its pixel rectangle, its frame
 * drawn and its extents shrunk by the frame, the window cleared when the
 * update asks for it, and the display's update flags raised to what the
 * window's passes need. The caller's reference moves to the answer. */
tt_net_rendition *prepare_window_rendition(tt_net_rendition *rendition, tt_object_header *window);

/* Clears a window rectangle when the display's update flags ask for it
 * (CHANGED_FACES) and, for a segment other than the display's own (or
 * when the display clears by flags), the segment does not keep its
 * window (SEGMENT_CLEAR_WINDOW clear): through the bound "draw window"
 * routine, else the display's draw_window action, with the extent part's
 * pixel extents. An instance stands for its segment. Answers 0 (the walk
 * goes on). */
int32_t draw_window_background(tt_net_rendition *rendition, tt_segment *segment);

/* Draws again the changed children of a segment: each child whose change
 * words ask for a redraw is folded into the rendition and drawn (windows
 * and segments of their own kind through draw_segment_tree, the others by
 * descending). Answers the child at which an update interruption stopped
 * the walk, or null when the walk ended. */
tt_object_header *redraw_changed_subtree(tt_net_rendition *rendition, tt_segment *segment, uint32_t flags);

/* The device colour of an RGB triple (fractions 0 .. 1) on the
 * rendition's display, stored through `out` (the intermediate-mode colour
 * lookup). */
void rendition_device_color(const float *rgb, const tt_net_rendition *rendition, uint32_t *out);

/* The segment of the display the rendition draws (its driver segment). */
tt_segment *display_segment(const tt_net_rendition *rendition);

namespace window_redraw_words_check {
#define TT_WINDOW_REDRAW_VALUE(name, value) value,
constexpr int32_t exchange_kinds[] = {TT_BANK_EXCHANGE_KINDS(TT_WINDOW_REDRAW_VALUE)};
#undef TT_WINDOW_REDRAW_VALUE
static_assert(sizeof exchange_kinds / sizeof exchange_kinds[0] == 3, "three bank exchanges");
} // namespace window_redraw_words_check
