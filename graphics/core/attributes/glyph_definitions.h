/*
 * glyph_definitions.h - named glyphs: small pictures given as byte
 * programs (polylines, circles, arcs and filled regions on a signed byte
 * grid around a centre), the glyph-definitions attribute (type 33) that
 * carries them on a segment, the lookup by name that marker symbols and
 * line styles use, and the define, show and search entries.
 *
 * A program is: a scale byte (signed, not 0), the centre x and y, then
 * operations ending with a 0 byte that is the program's last byte. An
 * operation byte n of 1 to 127 is a polyline of n points (x, y byte
 * pairs); -1 opens a filled region, -2 separates its contours, -3 closes
 * it; -4 is a circle by two corners, -5 an arc through three points, -6
 * and -7 take two points outside a region; -8 to -12 set flags, -10
 * followed by 3 bytes and -11 by 1. The flags say what the drawing of the
 * marker and line-style code must prepare for.
 *
 * A glyph is shared by reference count between attribute records,
 * renditions and searches; names are normalised (blanks trimmed and
 * collapsed, letters folded to lower case) and compared by hash first.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/object.h"
#include "runtime/word_checks.h"

struct tt_segment;

/* Flags a program's operations set on its glyph. */
#define TT_GLYPH_FLAGS(X)                                                                        \
    X(GLYPH_FILLED_REGION, 0x1)    /* a filled region (-1) */                                      \
    X(GLYPH_OPERATION_8_9, 0x2)    /* operations -8 or -9 */                                      \
    X(GLYPH_SPECIAL_DRAWING, 0x4)  /* operation -10: its segments need the special drawing pass */ \
    X(GLYPH_OPERATION_11, 0x8)     /* operation -11 */                                            \
    X(GLYPH_OPERATION_12, 0x20)    /* operation -12 */

#define TT_GLYPH_FLAG_DEFINE(name, value) constexpr uint32_t name = value;
TT_GLYPH_FLAGS(TT_GLYPH_FLAG_DEFINE)
#undef TT_GLYPH_FLAG_DEFINE

namespace glyph_words_check {
#define TT_GLYPH_FLAG_VALUE(name, value) value,
constexpr uint32_t glyph_flags[] = {TT_GLYPH_FLAGS(TT_GLYPH_FLAG_VALUE)};
#undef TT_GLYPH_FLAG_VALUE
static_assert(word_checks::single_distinct_bits(glyph_flags), "each glyph flag is one bit with one name");
static_assert(sizeof glyph_flags / sizeof glyph_flags[0] == 5, "glyph flags: update the users");
} // namespace glyph_words_check

/* Programs shorter than this are invalid (scale, centre, end). */
constexpr int32_t GLYPH_PROGRAM_MINIMUM = 4;

/* One definition. */
struct tt_glyph {
    std::atomic<int32_t> reference_count;  // holders; 1 when made
    tt_counted_text name;                  // normalised name, pool copy
    int32_t hash;                          // glyph_name_hash of the name
    uint32_t flags;                        // GLYPH_ flags of the program's operations
    char *program;                         // pool copy of the program bytes
    uint32_t program_length;
    float radius;                          // largest distance of a point from the centre over the scale
};

/* The definitions a segment sets (type 33): newest first. */
struct tt_glyph_definitions {
    tt_object_header header;
    tt_glyph **glyphs;  // count entries, one reference each
    int32_t *hashes;    // their name hashes
    int32_t count;
};

/* The hash glyphs are compared by: (sum of the name's bytes as signed
 * values) * 256 plus the length's low byte; 0 for an empty name. Equal to
 * the line-style and marker-symbol name hash. */
int32_t glyph_name_hash(const char *name, int32_t length);

/* Checks a program of `length` bytes without reading outside them. True
 * when valid; then *flags (may be null) takes the union of the flags its
 * operations set and *radius (may be null) the largest distance of any
 * point from the centre divided by the scale. Invalid: fewer than 4
 * bytes, scale 0, a missing or early end byte, a polyline whose points
 * run past the end, -2 or -3 outside a region, -6 or -7 inside one, -4
 * corners sharing an x or y, -5 points not pairwise different, -10 or -11
 * bytes past the end, an operation below -12. An operation -4 to -7 whose
 * points would run past the end is skipped as one byte. */
bool validate_glyph_program(const char *program, int32_t length, uint32_t *flags, float *radius);

/* A new glyph with reference count 1: the name (taken over; freed here
 * when the glyph is refused), a copy of the program, its flags, radius and
 * hash. Null, with the name freed, when the program is absent or invalid
 * or the name empty. */
tt_glyph *make_glyph_definition(tt_counted_text *name, int32_t length, const char *program);

/* A new glyph with reference count 1 equal to `glyph` (own name and
 * program); null for null. The copy rule of segment copies. */
tt_glyph *copy_glyph_definition(const tt_glyph *glyph);

/* Frees a glyph whose reference count reached 0: program, name, record. */
void free_glyph_definition(tt_glyph *glyph);

/* One reference more; null does nothing. */
void retain_glyph_definition(tt_glyph *glyph);

/* One reference less, freeing at 0; null does nothing. */
void release_glyph_definition(tt_glyph *glyph);

/* The first of `count` glyphs (with their hashes) whose hash and name
 * equal the name's, or null; no reference is added. `counted` is the
 * normalised name when the caller has it (then `name` is not read), else
 * null and `name` is normalised here; `hash` 0 is computed here. */
tt_glyph *find_glyph_definition(tt_glyph *const *glyphs, const int32_t *hashes, int32_t count, const char *name,
                                const tt_counted_text *counted, int32_t hash);

/* The builder of type 33: `data` is a tt_glyph_request whose glyph
 * reference passes to the new record (taken set true). A glyph of a name
 * the old record holds takes that entry's place; any other stands first.
 * The old record keeps its own references until the store frees it. */
struct tt_glyph_request {
    tt_glyph *glyph;
    bool taken;
};
tt_object_header *build_glyph_definitions(tt_segment *segment, tt_object_header *old, const void *data);

/* Fills the glyph slots of the hook table (release and copy rules, the
 * attribute reader, the root's built-in glyphs); run once by a static
 * registration. */
void init_glyph_definition_hooks();
