/*
 * segment_walk.h - the standard draw_segment_tree action: the walk that
 * draws a segment and its subtree for one display.
 *
 * Given a rendition that holds everything the segment's ancestors fold
 * into, the walk decides per segment which pass must run first (the passes
 * in force against the passes requested in the rendition's flag part; the
 * pass units of draw/walk_passes.h take over from there), whether a user
 * "draw segment tree" routine takes the segment, whether the occlusion
 * index or the bounding volume culls it, which level of detail stands for
 * its geometry, whether its geometry is drawn whole or only the items that
 * changed, what it keeps on the segment for later partial redraws, which
 * subsegments and includes it visits, and after the subtree the cut
 * geometry of its cutting planes.
 *
 * Renditions are shared and copied on write: entering a segment without
 * attributes costs no allocation, and the rendition handed in is never
 * written. The last subsegment of every list is walked by looping rather
 * than by recursion, so a long chain of single subsegments costs no stack.
 * The interruption test costs a counter step per subsegment and a real test
 * every 512th (or once the interrupt thread raised the thread's flag).
 *
 * Runs on the thread that updates the display, inside the display's request
 * section. Keeps no state of its own between calls: what survives lives in
 * the segments' driver cache records and in the display's walk fields.
 */
#pragma once

#include <cstdint>

#include "draw/hidden_surface_passes.h"
#include "runtime/word_checks.h"

struct tt_net_rendition;
struct tt_segment;
struct tt_object_header;

/* ---- the pass bits ----
 * Flag word 0 of a rendition's flag part holds the passes in force, flag
 * word 1 the passes requested; the walk hands a segment to the first pass
 * that is requested and not yet in force. */
#define TT_WALK_PASSES(X)                                                                            \
    X(PASS_FLAT_VIEW, 0x1)                  /* drawn flat: no depth, no hidden-surface pass */        \
    X(PASS_QUICK_MOVES, 0x2)                /* captured for the overlay of quick moves */             \
    X(PASS_HIDDEN_SURFACES, 0x8)            /* hidden-surface removal */                              \
    X(PASS_WINDOW, 0x10)                    /* a window: queued for the deferred-window run */        \
    X(PASS_LIGHTING, 0x20)                  /* lights in effect */                                    \
    X(PASS_DEPTH_BUFFER, 0x40)              /* the hardware depth buffer */                           \
    X(PASS_AFTER_DEFERRED, 0x80)            /* drawn after the items already deferred */              \
    X(PASS_TEXT_MARKER, 0x100)              /* text and markers marked */                             \
    X(PASS_DEFERRED_A, 0x200)               /* deferred while hidden surfaces are in force */         \
    X(PASS_DEFERRED_B, 0x400)                                                                         \
    X(PASS_DC_FACE_GEOMETRY, 0x800)         /* default geometry groups: device faces */               \
    X(PASS_DC_LINE_GEOMETRY, 0x1000)        /* ... device lines */                                    \
    X(PASS_CUTTING_PLANES, 0x2000)          /* local cutting planes */                                \
    X(PASS_DC_MARKER_GEOMETRY, 0x4000)      /* ... device markers */                                  \
    X(PASS_WINDOW_BACKGROUND, 0x8000)       /* the window's background is drawn first */             \
    X(PASS_3D_GEOMETRY, 0x10000)            /* ... 3D geometry */                                     \
    X(PASS_DEPTH_PEELING, 0x20000)          /* depth peeling and transparency */                      \
    X(PASS_OCTREE, 0x40000)                 /* occlusion culling through the octree */                \
    X(PASS_TRANSPARENCY_DEFERRAL, 0x80000)  /* transparent geometry deferred and ordered */           \
    X(PASS_PRIORITIZED_ORDERING, 0x100000)  /* segments queued by priority */                         \
    X(PASS_DEFERRED_WINDOW_REPLAY, 0x80000000) /* the deferred-window run replays: no own geometry */

#define TT_WALK_PASS_DEFINE(name, value) constexpr uint32_t name = value;
TT_WALK_PASSES(TT_WALK_PASS_DEFINE)
#undef TT_WALK_PASS_DEFINE

/* The default geometry groups ("vanilla"). */
constexpr uint32_t PASS_DEFAULT_GEOMETRY =
    PASS_DC_FACE_GEOMETRY | PASS_DC_LINE_GEOMETRY | PASS_DC_MARKER_GEOMETRY | PASS_3D_GEOMETRY;

/* The walk's own callback slots of the callback part, beside the callback
 * points of attributes/callbacks.h (codes no callback name uses): the
 * self-clearing "draw segment tree" routine, called once and then taken
 * out of the rendition it hands on, and the "draw segment" routine the
 * cut geometry is drawn with. */
constexpr int32_t CALLBACK_SELF_CLEARING_SEGMENT_TREE = 67;
constexpr int32_t CALLBACK_CUT_GEOMETRY_SEGMENT = 69;

/* A "draw segment tree" routine bound in the callback part: called with
 * the rendition and the display's callback record of the segment; it draws
 * the segment by calling back into the walk (the intermediate-mode code
 * IM_DRAW_SEGMENT_TREE), or leaves it undrawn. */
struct tt_segment_info;
using tt_segment_tree_routine = void (*)(tt_net_rendition *rendition, tt_segment_info *info);

/* Draws `segment` (a segment, or an instance record standing for one) and
 * its subtree with `rendition`, which holds what the ancestors fold into.
 * The rendition handed in is not written; every change goes to writable
 * copies, released before the call returns. Subsegments are drawn through
 * the draw_segment_tree slot of the display's table in use; own geometry
 * through its draw_segment slot. A segment already on the walk's current
 * path (an include cycle) is not entered again. The standard action of
 * the draw_segment_tree slot. */
void default_draw_segment_tree(tt_net_rendition *rendition, tt_segment *segment);

/* Registers default_draw_segment_tree as the standard draw_segment_tree
 * action, the view culling of cull_bounding_volume in the hook table and
 * the line reset service of the deferred windows. Run once by a static
 * registration; tests may run it again. */
void init_segment_walk();

/* Draws `segment` and its subtree again through the display's
 * draw_segment_tree action with text and markers marked (PASS_TEXT_MARKER
 * put in force in flag word 0). The mark goes into a private copy of the
 * rendition's flag part, released before the call returns; `rendition`
 * is not written. A null rendition or segment does nothing. */
void draw_subtree_with_mark(tt_net_rendition *rendition, tt_segment *segment);

namespace segment_walk_words_check {
#define TT_WALK_WORD_VALUE(name, value) value,
constexpr uint32_t passes[] = {TT_WALK_PASSES(TT_WALK_WORD_VALUE)};
#undef TT_WALK_WORD_VALUE
static_assert(word_checks::single_distinct_bits(passes), "each pass is one bit with one name");
static_assert(sizeof passes / sizeof passes[0] == 21, "passes: update the dispatch of the walk");
} // namespace segment_walk_words_check
