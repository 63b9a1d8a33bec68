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
    X(EDGE_TAG_NONE, 0x40)  /* colour-kind tags: neither kind */ \
    X(EDGE_TAG_VALUE, 0x80) /* colour values */       \
    X(EDGE_TAG_INDEX, 0x100) /* colour indices */     \
    X(EDGE_PERIMETER, 0x200) /* on the border of the counted faces */ \
    X(EDGE_MESH_QUAD, 0x400) /* a row or column side of a mesh */ \
    X(EDGE_NORMAL, 0x800)                             \
    X(EDGE_HARD, 0x1000)     /* its faces meet at or below the hard edge angle */ \
    X(EDGE_ADJACENT, 0x2000) /* on the outline of a counted face */

/* Per-face attribute bits. */
#define TT_FACE_BITS(X)                               \
    X(FACE_VISIBLE, 0x1)                              \
    X(FACE_INVISIBLE, 0x2)                            \
    X(FACE_COLOR, 0x4)                                \
    X(FACE_INDEX, 0x8)                                \
    X(FACE_TAG_NONE, 0x10)  /* colour-kind tags: neither kind */ \
    X(FACE_TAG_VALUE, 0x20) /* colour values */       \
    X(FACE_TAG_INDEX, 0x40) /* colour indices */      \
    X(FACE_PATTERN, 0x80)                             \
    X(FACE_NORMAL, 0x100)                             \
    X(FACE_CHANGED, 0x200) /* since the strips were last grouped */

/* Strip-set flags (tt_tristrip::strip_flags). */
#define TT_STRIP_FLAGS(X)                        \
    X(STRIP_TAG_NONE, 0x10)  /* colour-kind tags of the vertices */ \
    X(STRIP_TAG_VALUE, 0x20)                     \
    X(STRIP_TAG_INDEX, 0x40)                     \
    X(STRIP_OWNS_VERTEX_DATA, 0x100)              \
    X(STRIP_OWNS_SHARED_DATA, 0x800) /* the shared record stays with the set */ \
    X(STRIP_BORROWED_VERTEX_DATA, 0x1000) /* vertex data lent by the shell: copied before it is kept */ \
    X(STRIP_DRAWN_DEFERRED, 0x4000)  /* drawn from a deferred list: not deferred again */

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

/* Strip preparation word (tt_shell::strip_prepared): what the strip
 * chain was prepared for. */
#define TT_STRIP_PREPARED(X)                                           \
    X(STRIPS_VISIBILITY_ON, 0x1)  /* some face is explicitly visible */   \
    X(STRIPS_VISIBILITY_OFF, 0x2) /* some face is explicitly invisible */ \
    X(STRIPS_FACE_COLORS, 0x4)    /* some face has a colour value */      \
    X(STRIPS_FACE_INDICES, 0x8)   /* some face has a colour index */      \
    X(STRIPS_TAG_NONE, 0x10)      /* colour-kind tags current */          \
    X(STRIPS_TAG_VALUE, 0x20)                                           \
    X(STRIPS_TAG_INDEX, 0x40)                                           \
    X(STRIPS_FACE_PATTERNS, 0x80) /* some face has a pattern */

/* Edge preparation word (tt_shell::edge_prepared): the requests served. */
#define TT_EDGE_PREPARED(X)                                            \
    X(EDGES_LISTED, 0x1)          /* edges of the visible kinds */       \
    X(EDGES_ALL, 0x2)             /* every edge ("generic" edges) */     \
    X(EDGES_TAG_NONE, 0x40)       /* colour-kind tags current */         \
    X(EDGES_TAG_VALUE, 0x80)                                           \
    X(EDGES_TAG_INDEX, 0x100)                                          \
    X(EDGES_PERIMETER, 0x200)                                          \
    X(EDGES_MESH_QUAD, 0x400)                                          \
    X(EDGES_HARD, 0x1000)                                              \
    X(EDGES_ADJACENT, 0x2000)

/* Marker preparation word (tt_shell::marker_prepared). */
#define TT_MARKER_PREPARED(X)                      \
    X(MARKERS_TAG_VALUE, 0x4) /* colour-kind tags current */ \
    X(MARKERS_TAG_INDEX, 0x8)                      \
    X(MARKERS_PARAMETERS, 0x1000) /* every point has texture parameters */

/* Conserve-memory parts (tt_world::conserve_memory_flags) geometry reads. */
#define TT_CONSERVE_PARTS(X)                            \
    X(CONSERVE_FACE_LIST, 0x1) /* drop face lists once stripped */ \
    X(CONSERVE_FACINGS, 0x2)   /* drop face planes made for normals */ \
    X(CONSERVE_CIRCLES, 0x4)   /* circle-family items in z = 0 in their compact form */ \
    X(CONSERVE_POLYEDGES, 0x8) /* drop edge tables once strung */

#define TT_DEFINE_GEOMETRY_WORD(name, value) constexpr uint32_t name = value;
TT_STRIP_PREPARED(TT_DEFINE_GEOMETRY_WORD)
TT_EDGE_PREPARED(TT_DEFINE_GEOMETRY_WORD)
TT_MARKER_PREPARED(TT_DEFINE_GEOMETRY_WORD)
TT_CONSERVE_PARTS(TT_DEFINE_GEOMETRY_WORD)
#undef TT_DEFINE_GEOMETRY_WORD

namespace geometry_words_check {
#define TT_GEOMETRY_WORD_VALUE(name, value) value,
constexpr uint32_t strip_prepared[] = {TT_STRIP_PREPARED(TT_GEOMETRY_WORD_VALUE)};
constexpr uint32_t edge_prepared[] = {TT_EDGE_PREPARED(TT_GEOMETRY_WORD_VALUE)};
constexpr uint32_t marker_prepared[] = {TT_MARKER_PREPARED(TT_GEOMETRY_WORD_VALUE)};
constexpr uint32_t conserve_parts[] = {TT_CONSERVE_PARTS(TT_GEOMETRY_WORD_VALUE)};
#undef TT_GEOMETRY_WORD_VALUE
static_assert(word_checks::single_distinct_bits(strip_prepared), "each strip preparation bit has one name");
static_assert(word_checks::single_distinct_bits(edge_prepared), "each edge preparation bit has one name");
static_assert(word_checks::single_distinct_bits(marker_prepared), "each marker preparation bit has one name");
static_assert(word_checks::single_distinct_bits(conserve_parts), "each conserve part has one name");
} // namespace geometry_words_check

/* The three colour-kind tags of each family. */
constexpr uint32_t FACE_TAGS = FACE_TAG_NONE | FACE_TAG_VALUE | FACE_TAG_INDEX;
constexpr uint32_t EDGE_TAGS = EDGE_TAG_NONE | EDGE_TAG_VALUE | EDGE_TAG_INDEX;
constexpr uint32_t STRIP_TAGS = STRIP_TAG_NONE | STRIP_TAG_VALUE | STRIP_TAG_INDEX;
static_assert(FACE_TAGS == STRIP_TAGS && STRIPS_TAG_NONE == FACE_TAG_NONE && EDGES_TAG_NONE == EDGE_TAG_NONE,
              "tags and their preparation bits share values");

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
/* Or-ed into a strip set's change flags when one of its faces changed. */
constexpr uint32_t STRIP_SET_FACES_CHANGED = MARK_OWNER_FACES | CHANGED_DRAW_AGAIN;
static_assert(STRIP_SET_FACES_CHANGED == 0x4919A, "strip set change word");
static_assert(CHANGED_POINTS_EDITED == 0x4159A && MARK_OWNER_POINTS_EDITED == 0x1B4939B, "edit marks");

/* Data flags of a strip, edge or marker record handed to a driver
 * (tt_tristrip, tt_polyedge, tt_polymarker data_flags): what the record
 * carries for this draw. */
#define TT_RECORD_DATA_FLAGS(X)                                                                   \
    X(RECORD_DATA_LIGHTING, 0x1)          /* faces: lighting in use */                             \
    X(RECORD_DATA_NO_INTERPOLATION, 0x2)  /* no lighting interpolation */                          \
    X(RECORD_DATA_PATTERN, 0x8)           /* a pattern (faces: its code in the top byte) */         \
    X(RECORD_DATA_COLOR_INTERPOLATION, 0x10) /* vertex colour values interpolated */               \
    X(RECORD_DATA_INDEX_INTERPOLATION, 0x20) /* vertex colour indices interpolated */              \
    X(RECORD_DATA_COPY, 0x40)             /* set with RECORD_DATA_PRIVATE on a private copy */      \
    X(RECORD_DATA_GREY, 0x400)            /* vertex colours reduced to grey */                     \
    X(RECORD_DATA_PRIVATE, 0x800)         /* a private copy: keeps its cache until freed */         \
    X(RECORD_DATA_FAST_EDGES, 0x10000)    /* the stand-in edge record of the fast edge path */      \
    X(RECORD_DATA_TRANSIENT, 0x1000)      /* built by a drawing action for one draw of an analytic item */ \
    X(RECORD_DATA_NO_TRANSPARENCY_CAPTURE, 0x2000) /* drawn where it is met, never set aside as transparent */ \
    X(RECORD_DATA_REPLAY, 0x8000)         /* asks the driver to replay the display list of its chain */ \
    X(RECORD_DATA_INVERTED_RADII, 0x200000)  /* polycylinder radii taken last to first */          \
    X(RECORD_DATA_INVERTED_COLORS, 0x400000) /* polycylinder colours taken last to first */

#define TT_DEFINE_GEOMETRY_WORD(name, value) constexpr uint32_t name = value;
TT_RECORD_DATA_FLAGS(TT_DEFINE_GEOMETRY_WORD)
#undef TT_DEFINE_GEOMETRY_WORD

namespace geometry_words_check {
#define TT_GEOMETRY_WORD_VALUE(name, value) value,
constexpr uint32_t record_data[] = {TT_RECORD_DATA_FLAGS(TT_GEOMETRY_WORD_VALUE)};
#undef TT_GEOMETRY_WORD_VALUE
static_assert(word_checks::single_distinct_bits(record_data), "each record data flag is one bit with one name");
} // namespace geometry_words_check

/* The data flags of a private copy of a shared record. */
constexpr uint32_t RECORD_DATA_PRIVATE_COPY = RECORD_DATA_PRIVATE | RECORD_DATA_COPY;
static_assert(RECORD_DATA_PRIVATE_COPY == 0x840, "private copy flags");
