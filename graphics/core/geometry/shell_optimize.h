/*
 * shell_optimize.h - cleaning a shell given as caller arrays: merging
 * coincident points, dropping faces that collapse and points no face uses,
 * removing paired internal faces ("skin") and making face orientations
 * consistent ("fix handedness"). The entry point is
 * TC_Compute_Optimized_Shell (tolvar.h).
 *
 * Works on the caller's arrays only and touches no database object, so it
 * takes no database lock; it reads the world's random seed (quick-sort
 * pivots) and reports nothing but the sort's depth-limit warning. Shells
 * handed to it come from the model layer before merging and may hold
 * hundreds of thousands of points: the merge sorts once by x + y + z and
 * compares each point only with the points inside a key window after it.
 */
#pragma once

#include <cstdint>

#include "tolvar.h"

/* Codes of the option keywords (one per option, synonyms sharing it). */
#define TT_OPTIMIZE_OPTIONS(X)                 \
    X(OPTIMIZE_NORMAL_TOLERANCE, 1)            \
    X(OPTIMIZE_TOLERANCE, 2)                   \
    X(OPTIMIZE_COLLAPSIBLE, 4)                 \
    X(OPTIMIZE_COLLAPSIBLE_INFO, 8)            \
    X(OPTIMIZE_ORPHAN_ELIMINATION, 16)         \
    X(OPTIMIZE_LEVEL_OF_DETAIL, 32)            \
    X(OPTIMIZE_LEVEL_OF_DETAIL_ALGORITHM, 64)  \
    X(OPTIMIZE_SKIN, 128)                      \
    X(OPTIMIZE_FIX_HANDEDNESS, 256)
#define TT_OPTIMIZE_OPTION_CODE(name, value) constexpr int32_t name = value;
TT_OPTIMIZE_OPTIONS(TT_OPTIMIZE_OPTION_CODE)
#undef TT_OPTIMIZE_OPTION_CODE

/* Units of the point tolerance and of the normal tolerance. */
#define TT_OPTIMIZE_DISTANCE_UNITS(X)             \
    X(OPTIMIZE_UNIT_OBJECT_RELATIVE, 1)           \
    X(OPTIMIZE_UNIT_FEATURE_PERCENT, 2)
#define TT_OPTIMIZE_ANGLE_UNITS(X)                \
    X(OPTIMIZE_UNIT_DEGREES, 1)                   \
    X(OPTIMIZE_UNIT_RADIANS, 2)
#define TT_OPTIMIZE_UNIT_CODE(name, value) constexpr int32_t name = value;
TT_OPTIMIZE_DISTANCE_UNITS(TT_OPTIMIZE_UNIT_CODE)
TT_OPTIMIZE_ANGLE_UNITS(TT_OPTIMIZE_UNIT_CODE)
#undef TT_OPTIMIZE_UNIT_CODE

/* Level-of-detail algorithms. */
constexpr int32_t OPTIMIZE_LOD_NICEST = 1;
constexpr int32_t OPTIMIZE_LOD_FASTEST = 2;

/* The options of one call, filled by parse_optimize_options. */
struct tt_optimize_options {
    float tolerance;                     // 0: only identical points merge
    int32_t tolerance_units;             // OPTIMIZE_UNIT_OBJECT_RELATIVE or _FEATURE_PERCENT
    float normal_tolerance;              // 0: normals must be identical
    int32_t normal_tolerance_units;      // OPTIMIZE_UNIT_DEGREES or _RADIANS
    TC_Collapsible_Routine collapsible;  // the defined callback, or null for default_collapsible
    int32_t collapsible_info;            // handed to a defined callback as its last argument
    const float *collapse_points;        // the call's points and normals, set by the entry
    const float *collapse_normals;
    int32_t orphan_elimination;          // -1 on (default), 0 off
    int32_t level_of_detail;             // -1 on, 0 off (default)
    int32_t level_of_detail_algorithm;   // OPTIMIZE_LOD_NICEST or _FASTEST (default)
    float level_of_detail_value;         // the option's number x 0.01, -1 when none
    int32_t skin;                        // -1 on
    int32_t fix_handedness;              // -1 on
};

/* Sets the defaults, then applies the option string `text` in order. A
 * negated option resets its value to the default (a flag goes off). False,
 * with the record left in an unspecified but freeable state (it owns
 * nothing), for an absent text, a text the option parser refuses, a
 * negative (or not-a-number) tolerance, normal tolerance or level-of-detail
 * number, an unknown level-of-detail algorithm or a "collapsible" name no
 * callback is defined under. "collapsible = null" (the system's callback
 * that does nothing) selects the built-in test. Reports nothing. */
bool parse_optimize_options(tt_optimize_options *options, const char *text);

/* The built-in collapse test: non-zero when the squared distance of points
 * i and j is at most `distance_limit` and, when normals are given, the
 * squared distance of normals i and j is at most `normal_limit`. */
int32_t default_collapsible(const float *points, const float *normals, int32_t i, int32_t j, double distance_limit,
                            double normal_limit);

/* One point record of the merge pass. */
struct tt_optimize_point {
    int32_t link;    // the sorted position this record was merged behind, or -1
    float key;       // z + y + x
    int32_t input;   // input point index
    int32_t output;  // output point index, -1 until numbered
    int32_t uses;    // loops of the face list naming the point
};

/* Sorts records[first .. last] (inclusive) by key ascending: a three-way
 * quick sort with median-of-three pivots drawn from the world's random
 * seed, the exchange sort for ranges of at most 33 records, and at depth 0
 * the depth-limit warning and the exchange sort. Recurses at most `depth`
 * frames deep (the callers pass 1024). */
void optimize_quick_sort(tt_optimize_point *records, int32_t first, int32_t last, int32_t depth);

/* The quadratic sort of small ranges: each position takes, in turn, every
 * later record with a smaller key. */
void optimize_exchange_sort(tt_optimize_point *records, int32_t first, int32_t last);

/* Whether loop A (starting at `a`, its count entry first) and loop B
 * (`b`) hold the same point cycle: false when the count entries differ
 * (the sign of a hole included); otherwise both are read from their lowest
 * point (first occurrence; `a_lowest` is that position in A, or -1 to
 * find it), B forward and A forward or, with `reverse`, backward. */
bool face_loops_match(const int32_t *a, const int32_t *b, int32_t a_lowest, bool reverse);

/* Whether the loop at `loop` (count entry first) holds the directed edge
 * from point `from` to point `to` (consecutive, the last to the first
 * included). */
bool loop_has_edge(const int32_t *loop, int32_t from, int32_t to);

/* The three passes. Each takes the validated arguments of the entry (a
 * well-formed face list whose indices lie below point_count) and writes
 * only the outputs that are not null; output arrays are sized by the
 * caller as the entry point states. */
struct tt_optimize_call {
    int32_t point_count;
    const float *points;
    const float *normals;
    int32_t face_list_length;
    const int32_t *face_list;
    int32_t *new_point_count;
    float *new_points;
    int32_t *new_face_list_length;
    int32_t *new_face_list;
    int32_t *point_mapping;
    int32_t *face_mapping;
};
void optimize_merge_points(const tt_optimize_options *options, const tt_optimize_call *call);
void optimize_skin(const tt_optimize_options *options, const tt_optimize_call *call);
void optimize_fix_handedness(const tt_optimize_options *options, const tt_optimize_call *call);
