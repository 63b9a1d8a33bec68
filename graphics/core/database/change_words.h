/*
 * change_words.h - the named words of the segment database: the bits of
 * the change-flag word every segment, geometry item, include and attribute
 * record carries, the named sets of those bits that marks apply, the bits
 * of a segment's contains word and of its segment flags word.
 *
 * Each family comes from one list (an X-macro giving name and value), so a
 * word has one name, and the static_asserts at the end check that every
 * bit of a family is a single bit, that no value has two names and that
 * the count of each list is the count the code was written for. Code that
 * sets, tests or clears these words uses the names, never the numbers.
 *
 * The change bits are read by the update and the drivers; this file gives
 * what the database knows of each. Bits marked "draw side" are carried by
 * marks like every other bit; the update and the drivers give them their
 * effect.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/word_checks.h"

/* ---- change-flag bits ----
 * The geometric group (CHANGED_GEOMETRIC_GROUP) re-marks items drawn over
 * the changed item. A display whose segment's ancestors hold one of the
 * inherited pair (faces, draw again) takes their bits up to descendants. */
#define TT_CHANGE_BITS(X)                                                                          \
    X(CHANGED_FACES, 0x1)              /* faces draw again (hidden surfaces, lighting); inherited */ \
    X(CHANGED_DRAW_AGAIN, 0x2)         /* the item draws again; incremental draw starts a run here */ \
    X(CHANGED_OVERDRAWN, 0x4)          /* drawn over by a change before it (front re-marks) */        \
    X(CHANGED_CONTENTS, 0x8)           /* contents added or removed; up only with descendants */      \
    X(CHANGED_REDRAW, 0x10)            /* some display must redraw: sets pending changes */           \
    X(CHANGED_SHAPE, 0x20)             /* a geometric change of its own (geometric group) */          \
    X(CHANGED_LOCAL, 0x40)             /* dropped when the mark leaves the first segment */           \
    X(CHANGED_REGION, 0x80)            /* redraw a damaged part of a window */                        \
    X(CHANGED_WHOLE_WINDOW, 0x100)     /* redraw the whole window */                                  \
    X(CHANGED_DESCENDANTS, 0x200)      /* carries CHANGED_CONTENTS and CHANGED_WITH_DESCENDANTS */   \
    X(CHANGED_DAMAGE, 0x400)           /* window/driver: damage region changed; else new when an     \
                                          update was abandoned */                                     \
    X(CHANGED_NEW, 0x800)              /* made after the last update; never travels up */             \
    X(CHANGED_BELOW, 0x1000)           /* something at or under the object changed */                \
    X(CHANGED_FRONT_REMARK, 0x2000)    /* re-mark the brought-to-front items of the segment */        \
    X(CHANGED_WITH_DESCENDANTS, 0x4000) /* travels up only with CHANGED_DESCENDANTS */                \
    X(CHANGED_LIGHTING, 0x8000)        /* draw side: lit faces; not kept in the previous word */      \
    X(CHANGED_HEURISTIC, 0x10000)      /* draw side: segments whose heuristics stop marks */          \
    X(CHANGED_SPECIAL_DRAWING, 0x40000) /* draw side: part of the full-redraw set */                  \
    X(CHANGED_LINE_WEIGHT, 0x80000)    /* draw side: an edge or line weight changed */                \
    X(CHANGED_CUT_GEOMETRY, 0x100000)  /* draw side: cut items are computed again */                  \
    X(CHANGED_OCCLUSION_INDEX, 0x200000) /* the segment's occlusion index is rebuilt */               \
    X(CHANGED_NO_REGION, 0x400000)     /* no region is accumulated for this mark */                   \
    X(CHANGED_RENDITION, 0x800000)     /* draw side: rendering settings in force changed */           \
    X(CHANGED_TRANSFORM, 0x1000000)    /* the transform changed */                                    \
    X(CHANGED_TRANSLATION, 0x2000000)  /* translation only; becomes a transform change upward */      \
    X(CHANGED_SHADOW, 0x4000000)       /* draw side: the simple shadow is made again */               \
    X(CHANGED_STYLE_SOURCE, 0x8000000) /* draw side: a style source's attributes changed */           \
    X(CHANGED_FIRST_SEGMENT_ONLY, 0x10000000) /* dropped, like CHANGED_LOCAL, past the first segment */ \
    X(CHANGED_TEXT_BOUNDED, 0x20000000) /* draw side: the extents of the segment's text are known */

#define TT_DEFINE_WORD(name, value) constexpr uint32_t name = value;
TT_CHANGE_BITS(TT_DEFINE_WORD)

/* ---- named sets of change bits ----
 * The words marks apply, each from the bits above. A new segment, include
 * or attribute record starts with CHANGED_NEW_RECORD, a new geometry item
 * with CHANGED_NEW_GEOMETRY. */
#define TT_CHANGE_SETS(X)                                                                                  \
    X(CHANGED_GEOMETRIC_GROUP,                                                                             \
      CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_OVERDRAWN | CHANGED_CONTENTS | CHANGED_SHAPE)          \
    /* a display holding every bit of it redraws whole */                                                  \
    X(CHANGED_FULL_REDRAW, CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_OVERDRAWN | CHANGED_CONTENTS |    \
                               CHANGED_REDRAW | CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW |   \
                               CHANGED_SPECIAL_DRAWING)                                                    \
    /* the low ten bits an update takes over from ancestors */                                             \
    X(CHANGED_UPDATE_BITS, CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_OVERDRAWN | CHANGED_CONTENTS |    \
                               CHANGED_REDRAW | CHANGED_SHAPE | CHANGED_LOCAL | CHANGED_REGION |           \
                               CHANGED_WHOLE_WINDOW | CHANGED_DESCENDANTS)                                 \
    X(CHANGED_NEW_RECORD, CHANGED_NEW | CHANGED_BELOW)                                                     \
    X(CHANGED_EDITED_RECORD, CHANGED_DAMAGE | CHANGED_BELOW) /* a record edited in place */                \
    X(CHANGED_NEW_GEOMETRY, CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION |     \
                                CHANGED_WHOLE_WINDOW | CHANGED_NEW | CHANGED_BELOW |                       \
                                CHANGED_SPECIAL_DRAWING)                                                   \
    /* what changed below redraws: the mark of a change that needs no new geometry */                     \
    X(MARK_REDRAW, CHANGED_REDRAW | CHANGED_BELOW)                                                         \
    /* every item draws again: the full-redraw set without the faces and overdrawn bits */                 \
    X(MARK_ITEMS_REDRAW, CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_REGION |        \
                             CHANGED_WHOLE_WINDOW | CHANGED_BELOW | CHANGED_SPECIAL_DRAWING)               \
    /* the same, reaching faces and every descendant: the mark of a change on a geometry item */           \
    X(MARK_ITEMS_REBUILD, CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW |        \
                              CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_DESCENDANTS | CHANGED_BELOW | \
                              CHANGED_SPECIAL_DRAWING)                                                     \
    /* what depends on where items are: cut geometry, the occlusion index, the rendition and the transform */ \
    X(MARK_MOVED, CHANGED_CUT_GEOMETRY | CHANGED_OCCLUSION_INDEX | CHANGED_RENDITION | CHANGED_TRANSFORM)      \
    /* a window appears: its whole area redraws */                                                         \
    X(MARK_WINDOW_SHOWN, CHANGED_FACES | CHANGED_OVERDRAWN | CHANGED_REDRAW | CHANGED_REGION |             \
                             CHANGED_WHOLE_WINDOW | CHANGED_BELOW)                                         \
    /* a removed item's area redraws (deletion, moving, flushing) */                                       \
    X(MARK_REMOVED_ITEMS, CHANGED_CONTENTS | CHANGED_REDRAW | CHANGED_SHAPE | CHANGED_LOCAL |              \
                              CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_BELOW | CHANGED_SPECIAL_DRAWING)

TT_CHANGE_SETS(TT_DEFINE_WORD)

/* A mark that leaves a window's region alone: MARK_WINDOW_SHOWN without
 * the faces bit. */
constexpr uint32_t MARK_WINDOW_AREA = MARK_WINDOW_SHOWN & ~CHANGED_FACES;

/* ---- contains-word bits ----
 * The low bits are the codes of the visibility kinds; the higher bits are
 * set by the code that finds such content. */
#define TT_CONTAINS_BITS(X)                                                            \
    X(CONTAINS_FACES, 0x1)                                                             \
    X(CONTAINS_EDGES, 0x2)                                                             \
    X(CONTAINS_LINES, 0x4)                                                             \
    X(CONTAINS_MARKERS, 0x8)                                                           \
    X(CONTAINS_VERTICES, 0x10)                                                         \
    X(CONTAINS_IMAGES, 0x20)                                                           \
    X(CONTAINS_TEXT, 0x40)                                                             \
    X(CONTAINS_STRING_CURSORS, 0x80)                                                   \
    X(CONTAINS_WINDOWS, 0x100)                                                         \
    X(CONTAINS_FACE_LIGHTS, 0x400)      /* lights that light faces */                  \
    X(CONTAINS_EDGE_LIGHTS, 0x800)      /* lights that light edges */                  \
    X(CONTAINS_MARKER_LIGHTS, 0x1000)   /* lights that light markers */                \
    X(CONTAINS_CUTTING_PLANES, 0x2000)                                                 \
    X(CONTAINS_OUT_OF_PLANE, 0x10000)   /* content out of the z = 0 plane */           \
    X(CONTAINS_COLOR, 0x20000)                                                         \
    X(CONTAINS_SPECIAL_DRAWING, 0x40000) /* transparency, lights, software hidden surfaces */ \
    X(CONTAINS_SELECTABLE_GEOMETRY, 0x80000) /* a selectability makes geometry selectable */ \
    X(CONTAINS_CAMERA_CALLBACKS, 0x100000) /* camera-dependent draw callbacks */       \
    X(CONTAINS_SELECTABLE_WINDOWS, 0x200000) /* a selectability makes windows selectable */ \
    X(CONTAINS_PATTERNED_WINDOW, 0x800000)                                             \
    X(CONTAINS_PURGEABLE, 0x1000000)    /* the update purges geometry from the root */ \
    X(CONTAINS_INCLUDES, 0x2000000)     /* includes (an include gives it to its includer) */ \
    X(CONTAINS_HEURISTICS_A, 0x4000000)                                                \
    X(CONTAINS_HEURISTICS_B, 0x8000000)                                                \
    X(CONTAINS_MASKED_TRANSFORM, 0x10000000) /* rendering options' mask transform, or an \
                                           include of a segment with a camera */          \
    X(CONTAINS_ATTRIBUTE_LOCK, 0x20000000)

TT_CONTAINS_BITS(TT_DEFINE_WORD)

/* Groups of contains bits. */
constexpr uint32_t CONTAINS_LIGHTS = CONTAINS_FACE_LIGHTS | CONTAINS_EDGE_LIGHTS | CONTAINS_MARKER_LIGHTS;
/* Every kind of visible content but windows and cutting planes. */
constexpr uint32_t CONTAINS_DRAWN_KINDS = CONTAINS_FACES | CONTAINS_EDGES | CONTAINS_LINES | CONTAINS_MARKERS |
                                          CONTAINS_VERTICES | CONTAINS_IMAGES | CONTAINS_TEXT |
                                          CONTAINS_STRING_CURSORS | CONTAINS_LIGHTS;
constexpr uint32_t CONTAINS_DRAWN_OR_WINDOWS = CONTAINS_DRAWN_KINDS | CONTAINS_WINDOWS;
constexpr uint32_t CONTAINS_GEOMETRY = CONTAINS_DRAWN_KINDS | CONTAINS_CUTTING_PLANES;
constexpr uint32_t CONTAINS_EVERY_KIND = CONTAINS_DRAWN_OR_WINDOWS | CONTAINS_CUTTING_PLANES;
/* What flushing a segment's geometry and includes takes from its own
 * contains word (it is rebuilt from the subsegments). */
constexpr uint32_t CONTAINS_FLUSHED = CONTAINS_GEOMETRY | CONTAINS_INCLUDES;
/* The high bits surfaces set: out of plane, colour, special drawing,
 * camera callbacks and the two bits between them that only the draw side
 * reads (0x80000 and 0x200000; the core never tests them alone). */
constexpr uint32_t CONTAINS_SURFACE_FLAGS = 0x3F0000;
static_assert((CONTAINS_SURFACE_FLAGS & (CONTAINS_OUT_OF_PLANE | CONTAINS_COLOR | CONTAINS_SPECIAL_DRAWING |
                                         CONTAINS_CAMERA_CALLBACKS)) ==
              (CONTAINS_OUT_OF_PLANE | CONTAINS_COLOR | CONTAINS_SPECIAL_DRAWING | CONTAINS_CAMERA_CALLBACKS));
/* The bits that also pass through style references (all pass through
 * includes): the surface flags, the patterned window, the bit between
 * them and the masked transform. */
constexpr uint32_t CONTAINS_STYLE_PASSED = 0x10FF0000;
/* Any content at all that a removal must redraw: every kind and the
 * surface flags. */
constexpr uint32_t CONTAINS_ANY_CONTENT = CONTAINS_EVERY_KIND | CONTAINS_SURFACE_FLAGS;
constexpr uint32_t CONTAINS_ANY_BUT_PLANES = CONTAINS_DRAWN_OR_WINDOWS | CONTAINS_SURFACE_FLAGS;
static_assert((CONTAINS_STYLE_PASSED & (CONTAINS_SURFACE_FLAGS | CONTAINS_PATTERNED_WINDOW |
                                        CONTAINS_MASKED_TRANSFORM)) ==
              (CONTAINS_SURFACE_FLAGS | CONTAINS_PATTERNED_WINDOW | CONTAINS_MASKED_TRANSFORM));

/* ---- segment flags ---- */
#define TT_SEGMENT_FLAGS(X)                                                                        \
    X(SEGMENT_STREAMING, 0x1)          /* no subsegment is made or found by name below it */       \
    X(SEGMENT_FRONT_GEOMETRY, 0x2)     /* has brought-to-front geometry */                          \
    X(SEGMENT_FRONT_CONTENTS, 0x4)     /* has brought-to-front subsegments or includes */           \
    X(SEGMENT_HAS_WINDOW, 0x8)                                                                      \
    X(SEGMENT_HAS_DRIVER, 0x10)                                                                     \
    X(SEGMENT_OWN_WINDOW, 0x20)        /* display segment whose driver has its own window */        \
    X(SEGMENT_PARTIAL_ERASE_ON, 0x40)  /* heuristics name partial erase on */                       \
    X(SEGMENT_PARTIAL_ERASE_OFF, 0x80) /* heuristics name partial erase off */                      \
    X(SEGMENT_LIGHTS_STATE, 0x200)     /* display segment flag in the stop group */                 \
    X(SEGMENT_WINDOWS_ON, 0x400)                                                                    \
    X(SEGMENT_WINDOWS_OFF, 0x800)                                                                   \
    X(SEGMENT_COLLECTED, 0x1000)       /* listed by a pathname walk */                              \
    X(SEGMENT_CLEAR_WINDOW, 0x2000)                                                                 \
    X(SEGMENT_ISOLATED, 0x4000)        /* isolated display: change marks stop here */               \
    X(SEGMENT_OCCLUDED, 0x8000)        /* culled by the occlusion index for this frame */           \
    X(SEGMENT_NEAR_OUTSIDE, 0x10000)   /* outside the view but near the eye */                      \
    X(SEGMENT_SIMPLE_SHADOW, 0x20000)                                                               \
    X(SEGMENT_HEURISTICS_A, 0x40000)                                                                \
    X(SEGMENT_HEURISTICS_B, 0x80000)                                                                \
    X(SEGMENT_HAS_CAMERA, 0x100000)                                                                 \
    X(SEGMENT_ACTIVITY_CALLBACK, 0x200000)

TT_SEGMENT_FLAGS(TT_DEFINE_WORD)

#undef TT_DEFINE_WORD

/* ---- compile-time checks of the lists ---- */
namespace change_words_check {

#define TT_WORD_VALUE(name, value) value,
constexpr uint32_t change_bits[] = {TT_CHANGE_BITS(TT_WORD_VALUE)};
constexpr uint32_t change_sets[] = {TT_CHANGE_SETS(TT_WORD_VALUE)};
constexpr uint32_t contains_bits[] = {TT_CONTAINS_BITS(TT_WORD_VALUE)};
constexpr uint32_t segment_flags[] = {TT_SEGMENT_FLAGS(TT_WORD_VALUE)};
#undef TT_WORD_VALUE

using word_checks::distinct_sets;
using word_checks::single_distinct_bits;

static_assert(sizeof change_bits / sizeof change_bits[0] == 29, "change bits: update the users of the list");
static_assert(sizeof contains_bits / sizeof contains_bits[0] == 26, "contains bits: update the users of the list");
static_assert(sizeof segment_flags / sizeof segment_flags[0] == 21, "segment flags: update the users of the list");
static_assert(single_distinct_bits(change_bits), "each change bit is one bit with one name");
static_assert(single_distinct_bits(contains_bits), "each contains bit is one bit with one name");
static_assert(single_distinct_bits(segment_flags), "each segment flag is one bit with one name");
static_assert(distinct_sets(change_sets), "each named change set has one name and is no single bit");

} // namespace change_words_check
