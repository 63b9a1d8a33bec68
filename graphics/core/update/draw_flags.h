/*
 * draw_flags.h - the bits of the draw context's two flag words (the flags
 * part of update/net_rendition.h) that the draw-context services read and
 * write: the capability bits of cutting planes and the transparency bit
 * that asks for disjoint cutting-plane sets.
 *
 * Each word is its own family (one X-macro list each, checked below); the
 * attribute folding that sets the other bits of the words adds them here.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

/* Flag word 0. */
#define TT_RENDITION_FLAG_WORD_0(X)                                                      \
    X(RENDITION_HARDWARE_CUTTING, 0x2000)  /* the device cuts with its own clip planes */ \
    X(RENDITION_TRANSPARENT_BOTH, 0x20000) /* transparency style 2 sets it in both words */ \
    X(RENDITION_ORDERED_DRAWING, 0x100000) /* the "ordered drawing" heuristic is on */ \
    X(RENDITION_CUT_GEOMETRY_PASS, 0x80000000) /* drawing only to compute cut geometry */

/* Flag word 1: the passes the attributes ask for. Flag word 0 holds the
 * passes in force, with the same bits, set by the walk. */
#define TT_RENDITION_FLAG_WORD_1(X)                                                              \
    X(RENDITION_WINDOW_SET, 0x10)               /* a window or driver attribute was folded */    \
    X(RENDITION_CUTTING_PLANES_PRESENT, 0x2000) /* cutting planes exist and are visible */       \
    X(RENDITION_TRANSPARENT, 0x20000)           /* some material in use lets light through */    \
    X(RENDITION_QUICK_MOVES, 0x2)               /* "quick moves" on a display that does them */  \
    X(RENDITION_QUICK_MOVES_ERASE, 0x4)         /* ... erasing by partial erase */                \
    X(RENDITION_HIDDEN_SURFACES, 0x8)           /* the "hidden surfaces" heuristic is on */       \
    X(RENDITION_LIGHTS_VISIBLE, 0x20)           /* a visible kind has lights */                   \
    X(RENDITION_HARDWARE_Z_BUFFER, 0x40)        /* hidden surfaces by the hardware z buffer */    \
    X(RENDITION_SOFTWARE_Z_BUFFER, 0x400)       /* hidden surfaces by the software z buffer */    \
    X(RENDITION_DC_FACE_CALLBACKS, 0x800)       /* a device-coordinate face point is bound */     \
    X(RENDITION_DC_LINE_CALLBACKS, 0x1000)      /* a device-coordinate line point is bound */     \
    X(RENDITION_DC_MARKER_CALLBACKS, 0x4000)    /* a device-coordinate marker point is bound */   \
    X(RENDITION_3D_CALLBACKS, 0x10000)          /* a 3D geometry point is bound */                \
    X(RENDITION_CULLING, 0x40000)               /* obscuration culling on a display that culls */ \
    X(RENDITION_SOFTWARE_FRAME_BUFFER, 0x200)   /* the "software frame buffer" technology */      \
    X(RENDITION_ANTI_ALIASED_LINES, 0x80000)    /* lines are anti-aliased */                      \
    X(RENDITION_FLAT_VIEW, 0x1)                 /* drawn flat, without hidden-surface passes */   \
    X(RENDITION_WINDOW_REPAIR, 0x80)            /* the window is repaired from saved pixels */    \
    X(RENDITION_TEXT_MARKER, 0x100)             /* text and markers are deferred as items */      \
    X(RENDITION_WINDOW_CLEARED, 0x8000)         /* the window was cleared by its preparation */   \
    X(RENDITION_FAST_HIDDEN_LINE_PASS, 0x80000000) /* inside the passes of "fast hidden line" */

#define TT_RENDITION_FLAG_DEFINE(name, value) constexpr uint32_t name = value;
TT_RENDITION_FLAG_WORD_0(TT_RENDITION_FLAG_DEFINE)
TT_RENDITION_FLAG_WORD_1(TT_RENDITION_FLAG_DEFINE)
#undef TT_RENDITION_FLAG_DEFINE

namespace rendition_flag_words_check {
#define TT_RENDITION_FLAG_VALUE(name, value) value,
constexpr uint32_t word_0[] = {TT_RENDITION_FLAG_WORD_0(TT_RENDITION_FLAG_VALUE)};
constexpr uint32_t word_1[] = {TT_RENDITION_FLAG_WORD_1(TT_RENDITION_FLAG_VALUE)};
#undef TT_RENDITION_FLAG_VALUE
static_assert(word_checks::single_distinct_bits(word_0), "flag word 0: one bit, one name");
static_assert(word_checks::single_distinct_bits(word_1), "flag word 1: one bit, one name");
} // namespace rendition_flag_words_check
