/*
 * geometry_words.h - the named words of the geometry records: shell flags,
 * per-vertex, per-edge and per-face attribute bits, and the change marks
 * geometry inserts and edits apply. Each family comes from one list.
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"
#include "runtime/word_checks.h"

/* Shell flags (tt_shell::shell_flags). */
#define TT_SHELL_FLAGS(X)                                                                      \
    X(SHELL_CLOSED, 0x1)             /* every edge lies on two faces (valid with _KNOWN) */    \
    X(SHELL_CLOSED_KNOWN, 0x2)       /* set by the edge table build */                         \
    X(SHELL_STRIPS_CURRENT, 0x4)     /* the strip chain is present and current */              \
    X(SHELL_NORMALS_DONE, 0x8)       /* vertex normals computed or all explicit */             \
    X(SHELL_FACE_PLANES, 0x10)       /* face planes computed (with SHELL_FACE_PLANES_ALL) */   \
    X(SHELL_EDGE_NORMALS, 0x20)      /* edge normals computed */                               \
    X(SHELL_MANIFOLD, 0x40)          /* no edge lies on more than two faces */                 \
    X(SHELL_MANIFOLD_KNOWN, 0x80)    /* set by the edge table build */                         \
    X(SHELL_POINTS_BORROWED, 0x100)  /* points are the creator's, not released */              \
    X(SHELL_NORMALS_BORROWED, 0x200) /* vertex normals are the creator's */                    \
    X(SHELL_FACES_BORROWED, 0x400)   /* face list is the creator's */                          \
    X(SHELL_REVERSED, 0x800)         /* computed face normals are negated */                   \
    X(SHELL_FACE_PLANES_ALL, 0x1000) /* set with SHELL_FACE_PLANES */                          \
    X(SHELL_FACES_REGROUP, 0x2000)   /* face attributes changed since strips were grouped */

/* Per-vertex attribute bits (vertex flags and prepare requests). */
#define TT_VERTEX_BITS(X)                         \
    X(VERTEX_VISIBLE, 0x1)                        \
    X(VERTEX_INVISIBLE, 0x2)                      \
    X(VERTEX_MARKER_COLOR, 0x4)                   \
    X(VERTEX_MARKER_INDEX, 0x8)                   \
    X(VERTEX_EDGE_COLOR, 0x10)                    \
    X(VERTEX_EDGE_INDEX, 0x20)                    \
    X(VERTEX_FACE_COLOR, 0x40)                    \
    X(VERTEX_FACE_INDEX, 0x80)                    \
    X(VERTEX_MARKER_SIZE, 0x100)                  \
    X(VERTEX_MARKER_SYMBOL, 0x200)                \
    X(VERTEX_NORMAL, 0x400)                       \
    X(VERTEX_PARAMETERS, 0x1000)                  \
    X(VERTEX_SECOND_VALUES, 0x2000) /* prepare request only: the second float array */

/* Per-edge attribute bits. */
#define TT_EDGE_BITS(X)                               \
    X(EDGE_VISIBLE, 0x1)                              \
    X(EDGE_INVISIBLE, 0x2)                            \
    X(EDGE_COLOR, 0x4)                                \
    X(EDGE_INDEX, 0x8)                                \
    X(EDGE_PATTERN, 0x10)                             \
    X(EDGE_WEIGHT, 0x20)                              \
    X(EDGE_TAG_VALUE, 0x40) /* colour-kind tags */    \
    X(EDGE_TAG_INDEX, 0x80)                           \
    X(EDGE_TAG_MIXED, 0x100)                          \
    X(EDGE_NORMAL, 0x800)                             \
    X(EDGE_COMPUTED, 0x1000) /* set by the edge-flag computation */

/* Per-face attribute bits. */
#define TT_FACE_BITS(X)                               \
    X(FACE_VISIBLE, 0x1)                              \
    X(FACE_INVISIBLE, 0x2)                            \
    X(FACE_COLOR, 0x4)                                \
    X(FACE_INDEX, 0x8)                                \
    X(FACE_TAG_VALUE, 0x10) /* colour-kind tags */    \
    X(FACE_TAG_INDEX, 0x20)                           \
    X(FACE_TAG_MIXED, 0x40)                           \
    X(FACE_PATTERN, 0x80)                             \
    X(FACE_NORMAL, 0x100)                             \
    X(FACE_CHANGED, 0x200) /* since the strips were last grouped */

/* Strip-set flags (tt_tristrip::strip_flags). */
#define TT_STRIP_FLAGS(X)                        \
    X(STRIP_TAG_VALUE, 0x10)                     \
    X(STRIP_TAG_INDEX, 0x20)                     \
    X(STRIP_TAG_MIXED, 0x40)                     \
    X(STRIP_OWNS_VERTEX_DATA, 0x100)

#define TT_DEFINE_GEOMETRY_WORD(name, value) constexpr uint32_t name = value;
TT_SHELL_FLAGS(TT_DEFINE_GEOMETRY_WORD)
TT_VERTEX_BITS(TT_DEFINE_GEOMETRY_WORD)
TT_EDGE_BITS(TT_DEFINE_GEOMETRY_WORD)
TT_FACE_BITS(TT_DEFINE_GEOMETRY_WORD)
TT_STRIP_FLAGS(TT_DEFINE_GEOMETRY_WORD)
#undef TT_DEFINE_GEOMETRY_WORD

namespace geometry_words_check {
#define TT_GEOMETRY_WORD_VALUE(name, value) value,
constexpr uint32_t shell_flags[] = {TT_SHELL_FLAGS(TT_GEOMETRY_WORD_VALUE)};
constexpr uint32_t vertex_bits[] = {TT_VERTEX_BITS(TT_GEOMETRY_WORD_VALUE)};
constexpr uint32_t edge_bits[] = {TT_EDGE_BITS(TT_GEOMETRY_WORD_VALUE)};
constexpr uint32_t face_bits[] = {TT_FACE_BITS(TT_GEOMETRY_WORD_VALUE)};
constexpr uint32_t strip_flags[] = {TT_STRIP_FLAGS(TT_GEOMETRY_WORD_VALUE)};
#undef TT_GEOMETRY_WORD_VALUE
static_assert(word_checks::single_distinct_bits(shell_flags), "each shell flag is one bit with one name");
static_assert(word_checks::single_distinct_bits(vertex_bits), "each vertex bit is one bit with one name");
static_assert(word_checks::single_distinct_bits(edge_bits), "each edge bit is one bit with one name");
static_assert(word_checks::single_distinct_bits(face_bits), "each face bit is one bit with one name");
static_assert(word_checks::single_distinct_bits(strip_flags), "each strip flag is one bit with one name");
} // namespace geometry_words_check

/* A shell's points and face list borrowed from the creator. */
constexpr uint32_t SHELL_BORROWED = SHELL_POINTS_BORROWED | SHELL_FACES_BORROWED;

/* Strip preparation word of a shell given by strips: nothing to build. */
constexpr uint16_t STRIPS_GIVEN = 255;

/* ---- change marks of geometry ----
 * A new item starts with CHANGED_NEW_GEOMETRY; an item made without points
 * with CHANGED_NEW_RECORD. Owners are marked by what the item draws. */
constexpr uint32_t MARK_OWNER_LINES = MARK_ITEMS_REDRAW & ~CHANGED_DRAW_AGAIN;  // line-like items
constexpr uint32_t MARK_OWNER_FACES = MARK_OWNER_LINES | CHANGED_LIGHTING;      // items with faces
constexpr uint32_t MARK_OWNER_NO_POINTS = CHANGED_BELOW;                        // items without points
/* A mesh's own word after its points were edited in place. */
constexpr uint32_t CHANGED_POINTS_EDITED = (CHANGED_NEW_GEOMETRY & ~CHANGED_NEW) | CHANGED_DAMAGE;
/* The owner's mark after a mesh's points were edited. */
constexpr uint32_t MARK_OWNER_POINTS_EDITED = CHANGED_FACES | CHANGED_DRAW_AGAIN | CHANGED_CONTENTS | CHANGED_REDRAW |
                                              CHANGED_REGION | CHANGED_WHOLE_WINDOW | CHANGED_DESCENDANTS |
                                              CHANGED_BELOW | CHANGED_LIGHTING | CHANGED_SPECIAL_DRAWING | MARK_MOVED;
static_assert(CHANGED_NEW_GEOMETRY == 0x4199A && CHANGED_NEW_RECORD == 0x1800, "new-item words");
static_assert(MARK_OWNER_LINES == 0x41198 && MARK_OWNER_FACES == 0x49198, "owner marks");
static_assert(CHANGED_POINTS_EDITED == 0x4159A && MARK_OWNER_POINTS_EDITED == 0x1B4939B, "edit marks");
