/*
 * rendering_options.h - the rendering-options attribute (type 1): its
 * record, the option grammar that TC_Set_Rendering_Options reads, the
 * builder that merges a new string into the record already on a segment,
 * the net fold's merge, and the writers that turn a record back into the
 * same grammar.
 *
 * Every flag word of the record follows one pattern: a mask word says
 * which settings the strings named (set or negated), a value word which of
 * them are on. A setting whose mask bit is clear is inherited from the
 * ancestors. The record owns two texts (the hidden-line pattern name and
 * the shadow colour text); freeing the record frees them. A segment holds
 * its settings through a small record of the shared form (below), so that
 * many segments given the same options keep one copy of the settings.
 */
#pragma once

#include <cstdint>
#include <string>

#include "attributes/attribute_words.h"
#include "attributes/locks.h"
#include "database/encodings.h"
#include "database/options.h"
#include "runtime/object.h"

struct tt_segment;

/* Group bits not named in attribute_words.h: the transparency, cut
 * geometry, level-of-detail, NURBS surface and mask-transform words. */
#define TT_RO_TRANSPARENCY_BITS(X)            \
    X(TRANSPARENCY_STYLE, 0x1)                \
    X(TRANSPARENCY_HSR_ALGORITHM, 0x2)        \
    X(TRANSPARENCY_HARDWARE, 0x4)             \
    X(TRANSPARENCY_PEELING_LAYERS, 0x8)       \
    X(TRANSPARENCY_PEELING_MINIMUM_AREA, 0x10)
#define TT_RO_CUT_BITS(X)          \
    X(CUT_LEVEL, 0x1)              \
    X(CUT_TOLERANCE, 0x2)          \
    X(CUT_MATCH_COLOR, 0x4)        \
    X(CUT_TOLERANCE_PERCENT, 0x10)
#define TT_RO_LOD_OPTION_BITS(X)                  \
    X(LOD_CONSERVE_MEMORY, 0x2)                   \
    X(LOD_TOLERANCE_PERCENT, 0x4)                 \
    X(LOD_MIN_TRIANGLE_COUNT, 0x10)               \
    X(LOD_LEVELS, 0x20)                           \
    X(LOD_MAX_DEGREE, 0x40)                       \
    X(LOD_COLLAPSE_VERTICES, 0x80)                \
    X(LOD_TOLERANCE, 0x100)                       \
    X(LOD_ALGORITHM, 0x200)                       \
    X(LOD_MODE_SEGMENT, 0x400)                    \
    X(LOD_PREPROCESS, 0x800)                      \
    X(LOD_USEFULNESS_HEURISTIC, 0x1000)           \
    X(LOD_BOUNDING, 0x2000)                       \
    X(LOD_BOUNDING_CURRENT, 0x4000)               \
    X(LOD_BOUNDING_EXPLICIT, 0x8000)              \
    X(LOD_CUTOFF, 0x10000)                        \
    X(LOD_THRESHOLD_TPCM2, 0x20000)               \
    X(LOD_THRESHOLD_TPPIX2, 0x40000)              \
    X(LOD_THRESHOLD_AREA, 0x80000)                \
    X(LOD_THRESHOLD_NO_UNIT, 0x100000)            \
    X(LOD_FALLBACK, 0x200000)
#define TT_RO_NURBS_SURFACE_BITS(X)             \
    X(NURBS_SURFACE_TRIM_DEVIATION, 0x1)        \
    X(NURBS_SURFACE_TRIM_BUDGET, 0x2)           \
    X(NURBS_SURFACE_FACET_DEVIATION, 0x4)       \
    X(NURBS_SURFACE_FACET_ANGLE, 0x8)           \
    X(NURBS_SURFACE_FACET_WIDTH, 0x10)          \
    X(NURBS_SURFACE_BUDGET, 0x20)
#define TT_RO_MASK_TRANSFORM_BITS(X)      \
    X(MASK_CAMERA_SCALE, 0x1)             \
    X(MASK_CAMERA_ROTATION, 0x2)          \
    X(MASK_CAMERA_TRANSLATION, 0x4)       \
    X(MASK_CAMERA_PERSPECTIVE, 0x8)       \
    X(MASK_MODEL_SCALE, 0x10)             \
    X(MASK_MODEL_ROTATION, 0x20)          \
    X(MASK_MODEL_TRANSLATION, 0x40)

#define TT_DEFINE_RO_WORD(name, value) constexpr uint32_t name = value;
TT_RO_TRANSPARENCY_BITS(TT_DEFINE_RO_WORD)
TT_RO_CUT_BITS(TT_DEFINE_RO_WORD)
TT_RO_LOD_OPTION_BITS(TT_DEFINE_RO_WORD)
TT_RO_NURBS_SURFACE_BITS(TT_DEFINE_RO_WORD)
TT_RO_MASK_TRANSFORM_BITS(TT_DEFINE_RO_WORD)
#undef TT_DEFINE_RO_WORD

namespace rendering_words_check {
#define TT_RO_WORD_VALUE(name, value) value,
constexpr uint32_t transparency[] = {TT_RO_TRANSPARENCY_BITS(TT_RO_WORD_VALUE)};
constexpr uint32_t cut[] = {TT_RO_CUT_BITS(TT_RO_WORD_VALUE)};
constexpr uint32_t lod[] = {TT_RO_LOD_BITS(TT_RO_WORD_VALUE) TT_RO_LOD_OPTION_BITS(TT_RO_WORD_VALUE)};
constexpr uint32_t surface[] = {TT_RO_NURBS_SURFACE_BITS(TT_RO_WORD_VALUE)};
constexpr uint32_t mask_transform[] = {TT_RO_MASK_TRANSFORM_BITS(TT_RO_WORD_VALUE)};
#undef TT_RO_WORD_VALUE
static_assert(word_checks::single_distinct_bits(transparency), "transparency bits");
static_assert(word_checks::single_distinct_bits(cut), "cut geometry bits");
static_assert(word_checks::single_distinct_bits(lod) && sizeof lod / sizeof lod[0] == 24, "level-of-detail bits");
static_assert(word_checks::single_distinct_bits(surface), "NURBS surface bits");
static_assert(word_checks::single_distinct_bits(mask_transform), "mask-transform bits");
} // namespace rendering_words_check

constexpr uint32_t MASK_CAMERA_ALL = 0xf;
constexpr uint32_t MASK_MODEL_ALL = 0x70;
constexpr uint32_t MASK_TRANSFORM_ALL = MASK_CAMERA_ALL | MASK_MODEL_ALL;

/* Codes of the option rows: the top bits select the word an option lives
 * in (interpolation, switch), the rest are its bits there; plain codes are
 * group bits. The specials have no bit of their own. */
constexpr uint32_t RO_CODE_INTERPOLATION = 0x80000000u;
constexpr uint32_t RO_CODE_SWITCH = 0x40000000u;
constexpr uint32_t RO_CODE_SPECIAL = 0x20000000u;
constexpr uint32_t RO_CODE_SELECTORS = RO_CODE_INTERPOLATION | RO_CODE_SWITCH | RO_CODE_SPECIAL;
constexpr uint32_t RO_CODE_LOD_SWITCH = RO_CODE_SPECIAL | 1;
constexpr uint32_t RO_CODE_CLEAR_DEBUG = RO_CODE_SPECIAL | 2;
constexpr uint32_t RO_CODE_SET_DEBUG = RO_CODE_SPECIAL | 3;

/* Interpolation families: the bits each family option names. */
constexpr uint32_t INTERPOLATE_LIGHTING_ALL = 0xf;
constexpr uint32_t INTERPOLATE_COLOR_ALL = 0x70;
constexpr uint32_t INTERPOLATE_INDEX_ALL = 0x700;
constexpr uint32_t INTERPOLATE_TEXTURE_ALL = 0x7000;

/* Weight units of the hidden-line weight. */
constexpr uint8_t WEIGHT_UNIT_NONE = 0;
constexpr uint8_t WEIGHT_UNIT_ORU = 1;
constexpr uint8_t WEIGHT_UNIT_SRU = 2;
constexpr uint8_t WEIGHT_UNIT_WRU = 3;
constexpr uint8_t WEIGHT_UNIT_PIXELS = 4;
constexpr uint8_t WEIGHT_UNIT_POINTS = 5;
constexpr uint8_t WEIGHT_UNIT_WORLD = 8;

constexpr int LOD_SLOTS = 8;
constexpr int TESSELLATION_SLOTS = 8;

/* The rendering-options record (type 1), fields in the order of the
 * record's definition. */
struct tt_rendering_options {
    tt_object_header header;
    uint32_t group_mask, group_value;
    uint32_t switch_mask, switch_value;
    uint32_t interpolation_mask, interpolation_value;
    uint32_t quantization;  // 1 threshold, 2 dither, 4 error diffusion
    uint32_t technology;    // TECHNOLOGY_ bits
    int32_t debug;
    int32_t face_displacement, general_displacement;
    tt_attribute_locks locks;
    uint32_t hsr_algorithm;  // HSR_ code
    uint16_t anti_alias_mask, anti_alias_value;
    uint16_t transparency_mask, transparency_value;
    uint8_t transparency_style;       // 0 off, 1 blending, 2 screen door
    uint32_t transparency_algorithm;  // 0 none, 2 painters, 0x10 z sort only, 0x100 depth peeling
    int32_t peeling_layers;
    float peeling_minimum_area;       // below 0: pixels (its magnitude); else a percentage
    uint32_t sfb_mask, sfb_value;
    int32_t sfb_size_limit;           // below 0: bytes (its magnitude); else rasters
    uint32_t sfb_color_depth;         // 1 match device, 2 full color
    uint32_t hlr_mask, hlr_value;
    float hlr_color[3];
    tt_counted_text hlr_pattern;      // owned
    int32_t hlr_pattern_key;          // length in the low 8 bits, character sum above
    float hlr_dim_factor;
    float hlr_face_displacement;
    float hlr_weight;
    uint8_t hlr_weight_unit;          // WEIGHT_UNIT_
    uint32_t hlr_face_sorting;        // 0 none, 1 hzb, 2 painters, 4 szb, 0x10 z sort only
    uint32_t lod_mask, lod_value;
    float lod_ratios[LOD_SLOTS];
    float lod_thresholds[LOD_SLOTS];
    int32_t lod_min_triangle_count, lod_clamp, lod_levels, lod_max_degree;
    float lod_tolerance;
    tt_bounding lod_bounding;
    float lod_cutoffs[LOD_SLOTS];
    int32_t lod_heuristic;            // 1..9
    int32_t lod_fallback;             // 1, 2, 4, 8, 0x10, 0x20
    int32_t lod_algorithm;            // 0 fast, 1 nice
    uint32_t nurbs_curve_mask, nurbs_curve_value;
    int32_t nurbs_budget, nurbs_continued_budget;
    float nurbs_max_deviation, nurbs_max_angle, nurbs_max_length;
    uint32_t nurbs_surface_mask, nurbs_surface_value;
    uint32_t surface_checksum;
    float trim_deviation;
    int32_t trim_budget;
    float facet_deviation, facet_angle, facet_width;
    int32_t surface_budget;
    uint32_t tessellation_mask;
    int32_t cylinder_levels[TESSELLATION_SLOTS];
    int32_t sphere_levels[TESSELLATION_SLOTS];
    float hither, yon;
    float stereo_separation;
    uint32_t cut_mask, cut_value;
    int32_t cut_level;                // 1 entity, 2 segment, 3 segment tree
    int32_t cut_match_color;          // 1 current, 2 first, 3 last
    float cut_tolerance;
    uint32_t shadow_mask, shadow_value;
    float shadow_plane[4];
    float shadow_light[3];
    tt_counted_text shadow_color_text;  // owned
    float shadow_color[3];
    float shadow_opacity;
    int32_t shadow_state;             // SHADOW_STATE_ (reconcile.h)
    int32_t shadow_resolution, shadow_blurring;
    float depth_range[2];
    float screen_range[4];
    float image_scale[2];
    float image_tint[3];
    uint32_t mask_transform_value, mask_transform_mask;
    uint32_t geometry_mask, geometry_value;
    float hard_edge_angle;
    int32_t join_cutoff_angle;
    const uint32_t *pending_debug;    // {bits to clear, bits to set}; null in a stored record
    int32_t parsed;                   // 1 in a record a string produced
};

/* The record a segment or geometry item holds in its attribute list (flag
 * OBJECT_COMPACT on the header): its own header and a reference to the
 * settings, a full record with a plain header that is never linked or
 * keyed. Settings held by more than one such record are never changed:
 * an edit first takes a copy of its own (rendering_options_to_edit). Many
 * segments given the same options (a lock on each of many hidden
 * segments) thus hold one record of settings between them. Net records,
 * parsed records and the settings themselves are full records (flag
 * clear). */
struct tt_shared_rendering_options {
    tt_object_header header;
    tt_rendering_options *settings;
};

/* The settings of a record of type 1 in either form. */
inline const tt_rendering_options *rendering_options_of(const tt_object_header *record)
{
    if (record && (record->flags & OBJECT_COMPACT))
        return reinterpret_cast<const tt_shared_rendering_options *>(record)->settings;
    return reinterpret_cast<const tt_rendering_options *>(record);
}

/* The settings of a record of type 1 for an edit in place: a shared
 * record's settings are first copied for it alone when another holds
 * them too. */
tt_rendering_options *rendering_options_to_edit(tt_object_header *record);

/* Records of settings alive, for the tests of the sharing. */
int64_t rendering_settings_count();

/* The rendering-options keyword table (72 rows), prepared on first use. */
tt_option_table *rendering_options_table();

/* Parses `text` into a fresh record (header zero; pending debug change
 * pointing at `debug_pair`) and answers true, or answers false when the
 * option parser or a group parser rejects the string (nothing is kept;
 * the parser's message, if any, stays in the thread's format buffer). The
 * caller frees the record's texts with release_rendering_texts. */
bool parse_rendering_options_text(const char *text, tt_rendering_options *record, uint32_t *debug_pair);

/* Gives back the two texts a record owns. */
void release_rendering_texts(tt_rendering_options *record);

/* Parses and sets: with a pathname every segment it matches, without one
 * the thread's open item. No result. */
void parse_rendering_options(const char *pathname, const char *text);

/* The builder of type 1: `data` is the parsed record. Answers the record
 * to link (of the shared form), or null for no change. */
tt_object_header *merge_rendering_options(tt_segment *segment, tt_object_header *old, const void *data);

/* The streaming merge of two records of type 1 of one list (the later
 * takes the merge of both, the earlier what the later held before). */
void merge_streaming_rendering_options(tt_object_header *earlier, tt_object_header *later);

/* The net fold's merge of type 1 (hooks.h, tt_net_merge). */
tt_object_header *merge_net_rendering_options(tt_object_header *net, const tt_object_header *local,
                                              const uint32_t *locks);

/* The reader of type 1 for the reconciliation's views. */
void read_rendering_options(const tt_object_header *record, tt_attribute_view *view);

/* Whether a record of type 1 (either form) sets an attribute lock that
 * takes in visibility: the visibility lock word, or visibility among the
 * locked attribute types. Read from the settings in place: the visibility
 * walks ask it of every segment on their way up, many times per change. */
bool rendering_options_lock_visibility(const tt_object_header *record);

/* The NURBS-surface checksum of a record's surface fields. */
uint32_t nurbs_surface_checksum(const tt_rendering_options *record);

/* ---- writers ---- */

/* The whole record in the option grammar (empty for a record naming
 * nothing). */
std::string format_rendering_options(const tt_rendering_options *record);

/* The value of one option named by `name` (names only, one item); false
 * when the name does not parse or the record does not name the option. */
bool format_one_rendering_option(const tt_rendering_options *record, const char *name, std::string *out);

/* Fills the hook slots of the rendering-options code (reader, release,
 * net merge, the start-up setter). Run once when the program is loaded. */
void init_rendering_options_hooks();
