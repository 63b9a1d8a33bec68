/*
 * attribute_words.h - the named bits of the attribute records that
 * reconciliation reads: the rendering-options words, heuristics,
 * visibility kinds, colour targets and the driver's flags.
 *
 * Each family comes from one list (an X-macro giving name and value, in
 * the order of the record's own bit list). The static_asserts at the end
 * check that every bit is a single bit, that no value of a family has two
 * names and that each list holds the count its users were written for.
 * Families list the bits the core reads; the attribute code that parses
 * and prints a record adds the rest of its list here when it is built.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/word_checks.h"

/* Rendering options: the group words (one bit per option group). */
#define TT_RO_GROUP_BITS(X)                \
    X(RO_GROUP_ATTRIBUTE_LOCK, 0x1)        \
    X(RO_GROUP_SFB, 0x2)                   \
    X(RO_GROUP_CUT_GEOMETRY, 0x4)          \
    X(RO_GROUP_GEOMETRY_OPTIONS, 0x8)      \
    X(RO_GROUP_HIDDEN_LINE, 0x10)          \
    X(RO_GROUP_LOD, 0x20)                  \
    X(RO_GROUP_MASK_TRANSFORM, 0x40)       \
    X(RO_GROUP_NURBS_CURVE, 0x80)          \
    X(RO_GROUP_NURBS_SURFACE, 0x100)       \
    X(RO_GROUP_SIMPLE_SHADOW, 0x200)       \
    X(RO_GROUP_TESSELLATION, 0x400)        \
    X(RO_GROUP_TRANSPARENCY, 0x800)        \
    X(RO_GROUP_ANTI_ALIAS, 0x1000)

/* Rendering options: the switch words (one bit per single option). */
#define TT_RO_SWITCH_BITS(X)                    \
    X(RO_SWITCH_ATMOSPHERIC, 0x2)               \
    X(RO_SWITCH_DEBUG, 0x4)                     \
    X(RO_SWITCH_DEPTH_RANGE, 0x8)               \
    X(RO_SWITCH_DISPLAY_LISTS, 0x10)            \
    X(RO_SWITCH_FACE_DISPLACEMENT, 0x20)        \
    X(RO_SWITCH_FORCE_GRAYSCALE, 0x40)          \
    X(RO_SWITCH_HSR_ALGORITHM, 0x80)            \
    X(RO_SWITCH_IMAGE_SCALE, 0x100)             \
    X(RO_SWITCH_IMAGE_TINT, 0x200)              \
    X(RO_SWITCH_LOCAL_VIEWER, 0x400)            \
    X(RO_SWITCH_LOCAL_CUTTING_PLANES, 0x800)    \
    X(RO_SWITCH_PERSPECTIVE_CORRECTION, 0x1000) \
    X(RO_SWITCH_QUANTIZATION, 0x2000)           \
    X(RO_SWITCH_STEREO, 0x4000)                 \
    X(RO_SWITCH_STEREO_SEPARATION, 0x8000)      \
    X(RO_SWITCH_TECHNOLOGY, 0x10000)            \
    X(RO_SWITCH_GENERAL_DISPLACEMENT, 0x20000)  \
    X(RO_SWITCH_JOIN_CUTOFF_ANGLE, 0x40000)     \
    X(RO_SWITCH_SCREEN_RANGE, 0x100000)

/* Rendering options: interpolation (lighting, colour, colour index and
 * texture interpolation by geometry kind). */
#define TT_RO_INTERPOLATION_BITS(X)                   \
    X(INTERPOLATE_LIGHTING_EDGES_PHONG, 0x1)          \
    X(INTERPOLATE_LIGHTING_EDGES_GOURAUD, 0x2)        \
    X(INTERPOLATE_LIGHTING_FACES_PHONG, 0x4)          \
    X(INTERPOLATE_LIGHTING_FACES_GOURAUD, 0x8)        \
    X(INTERPOLATE_COLOR_MARKERS, 0x10)                \
    X(INTERPOLATE_COLOR_EDGES, 0x20)                  \
    X(INTERPOLATE_COLOR_FACES, 0x40)                  \
    X(INTERPOLATE_INDEX_EDGES, 0x100)                 \
    X(INTERPOLATE_INDEX_FACES, 0x200)                 \
    X(INTERPOLATE_INDEX_ISOLINES, 0x400)              \
    X(INTERPOLATE_TEXTURE_MARKERS, 0x1000)            \
    X(INTERPOLATE_TEXTURE_EDGES, 0x2000)              \
    X(INTERPOLATE_TEXTURE_FACES, 0x4000)

/* Rendering options: technology. The two middle bits are set by no
 * keyword; a record that carries them (from a stream) counts as lit
 * drawing by another technology. */
#define TT_RO_TECHNOLOGY_BITS(X)          \
    X(TECHNOLOGY_STANDARD, 0x1)           \
    X(TECHNOLOGY_OTHER_LIT_A, 0x2)        \
    X(TECHNOLOGY_OTHER_LIT_B, 0x4)        \
    X(TECHNOLOGY_SOFTWARE_FRAME_BUFFER, 0x8)

/* Rendering options: hidden-surface algorithm codes (a bit set). The
 * software z-buffer code is what the rendered-face sorting algorithm of
 * hidden-line removal stores; the algorithm itself keeps it in the world. */
#define TT_RO_HSR_BITS(X)                 \
    X(HSR_HARDWARE_Z_BUFFER, 0x1)         \
    X(HSR_PAINTERS, 0x2)                  \
    X(HSR_SOFTWARE_Z_BUFFER, 0x4)         \
    X(HSR_Z_SORT_ONLY, 0x10)              \
    X(HSR_PRIORITY, 0x20)                 \
    X(HSR_HIDDEN_LINE, 0x40)              \
    X(HSR_FAST_HIDDEN_LINE, 0x80)

/* Rendering options: anti-alias kinds. */
#define TT_RO_ANTI_ALIAS_BITS(X) \
    X(ANTI_ALIAS_SCREEN, 0x1)    \
    X(ANTI_ALIAS_TEXT, 0x2)      \
    X(ANTI_ALIAS_LINES, 0x4)

/* Rendering options: software frame buffer options. */
#define TT_RO_SFB_BITS(X)          \
    X(SFB_SIZE_LIMIT, 0x1)         \
    X(SFB_RETENTION, 0x2)          \
    X(SFB_COLOR_DEPTH, 0x4)

/* Rendering options: hidden-line removal options. */
#define TT_RO_HLR_BITS(X)                 \
    X(HLR_VISIBILITY, 0x1)                \
    X(HLR_PATTERN, 0x2)                   \
    X(HLR_DIM_FACTOR, 0x4)                \
    X(HLR_FACE_DISPLACEMENT, 0x8)         \
    X(HLR_RENDER_FACES, 0x10)             \
    X(HLR_SILHOUETTE_CLEANUP, 0x20)       \
    X(HLR_COLOR, 0x40)                    \
    X(HLR_WEIGHT, 0x80)                   \
    X(HLR_IMAGE_OUTLINE, 0x100)           \
    X(HLR_FACE_SORTING, 0x200)

/* Rendering options: the level-of-detail bits the rules read. */
#define TT_RO_LOD_BITS(X)       \
    X(LOD_ON, 0x1)              \
    X(LOD_RATIO, 0x8)           \
    X(LOD_CLAMP, 0x400000)      \
    X(LOD_THRESHOLD, 0x800000)

/* Rendering options: NURBS curve options. */
#define TT_RO_NURBS_CURVE_BITS(X)          \
    X(NURBS_CURVE_VIEW_DEPENDENT, 0x1)     \
    X(NURBS_CURVE_BUDGET, 0x2)             \
    X(NURBS_CURVE_CONTINUED_BUDGET, 0x4)   \
    X(NURBS_CURVE_MAX_DEVIATION, 0x8)      \
    X(NURBS_CURVE_MAX_ANGLE, 0x10)         \
    X(NURBS_CURVE_MAX_LENGTH, 0x20)

/* Rendering options: tessellation and geometry options. */
#define TT_RO_TESSELLATION_BITS(X) \
    X(TESSELLATE_CYLINDER, 0x1)    \
    X(TESSELLATE_SPHERE, 0x2)
#define TT_RO_GEOMETRY_OPTION_BITS(X)          \
    X(GEOMETRY_HARD_EDGE_ANGLE, 0x1)           \
    X(GEOMETRY_INVERT_POLYCYLINDER_RADII, 0x2) \
    X(GEOMETRY_INVERT_POLYCYLINDER_COLORS, 0x4)

/* Rendering options: simple shadow. */
#define TT_RO_SHADOW_BITS(X)       \
    X(SHADOW_ON, 0x1)              \
    X(SHADOW_PLANE, 0x2)           \
    X(SHADOW_LIGHT, 0x4)           \
    X(SHADOW_COLOR, 0x8)           \
    X(SHADOW_OPACITY, 0x10)        \
    X(SHADOW_RESOLUTION, 0x20)     \
    X(SHADOW_BLURRING, 0x40)

/* Heuristics (type 18). */
#define TT_HEURISTIC_BITS(X)                         \
    X(HEURISTIC_CLIPPING, 0x1)                       \
    X(HEURISTIC_TRANSFORMATIONS, 0x2)                \
    X(HEURISTIC_INTERSECTING_POLYGONS, 0x4)          \
    X(HEURISTIC_BACKPLANE_CULLS, 0x8)                \
    X(HEURISTIC_CONCAVE_POLYGONS, 0x10)              \
    X(HEURISTIC_POLYGON_CROSSINGS, 0x20)             \
    X(HEURISTIC_HANDEDNESS_RIGHT, 0x40)              \
    X(HEURISTIC_HANDEDNESS_LEFT, 0x80)               \
    X(HEURISTIC_INCREMENTAL_UPDATES, 0x100)          \
    X(HEURISTIC_HIDDEN_SURFACES, 0x200)              \
    X(HEURISTIC_MEMORY_PURGE, 0x400)                 \
    X(HEURISTIC_PARTIAL_ERASE, 0x800)                \
    X(HEURISTIC_QUICK_MOVES_OVERLAY, 0x1000)         \
    X(HEURISTIC_QUICK_MOVES_SPRITING, 0x2000)        \
    X(HEURISTIC_QUICK_MOVES_XOR, 0x4000)             \
    X(HEURISTIC_RELATED_SELECTION_LIMIT, 0x8000)     \
    X(HEURISTIC_INTERNAL_SELECTION_LIMIT, 0x10000)   \
    X(HEURISTIC_SELECTION_SORTING, 0x20000)          \
    X(HEURISTIC_VIEW_FRUSTUM_CULLING, 0x40000)       \
    X(HEURISTIC_OBSCURATION_CULLING, 0x80000)        \
    X(HEURISTIC_VISUAL_SELECTION, 0x100000)          \
    X(HEURISTIC_EXCLUDE_BOUNDING, 0x200000)          \
    X(HEURISTIC_MAXIMUM_EXTENT, 0x400000)            \
    X(HEURISTIC_DETAIL_SELECTION, 0x800000)          \
    X(HEURISTIC_ORDERED_DRAWING, 0x1000000)          \
    X(HEURISTIC_ORDERED_DRAWING_PER_UNIT, 0x2000000) \
    X(HEURISTIC_ORDERED_WEIGHTS, 0x4000000)          \
    X(HEURISTIC_VERTEX_THRESHOLD, 0x8000000)

/* Visibility (type 3): the geometry kinds. The low kinds share their
 * codes with the contains word (database/change_words.h). */
#define TT_VISIBILITY_BITS(X)                      \
    X(VISIBLE_FACES, 0x1)                          \
    X(VISIBLE_EDGES, 0x2)                          \
    X(VISIBLE_LINES, 0x4)                          \
    X(VISIBLE_MARKERS, 0x8)                        \
    X(VISIBLE_VERTICES, 0x10)                      \
    X(VISIBLE_IMAGES, 0x20)                        \
    X(VISIBLE_TEXT, 0x40)                          \
    X(VISIBLE_STRING_CURSORS, 0x80)                \
    X(VISIBLE_WINDOWS, 0x100)                      \
    X(VISIBLE_CUT_GEOMETRY, 0x200)                 \
    X(VISIBLE_FACE_LIGHTS, 0x400)                  \
    X(VISIBLE_EDGE_LIGHTS, 0x800)                  \
    X(VISIBLE_MARKER_LIGHTS, 0x1000)               \
    X(VISIBLE_CUTTING_PLANES, 0x2000)              \
    X(VISIBLE_INTERIOR_SILHOUETTE_EDGES, 0x10000)  \
    X(VISIBLE_PERIMETER_EDGES, 0x20000)            \
    X(VISIBLE_ADJACENT_EDGES, 0x40000)             \
    X(VISIBLE_MESH_QUAD_EDGES, 0x80000)            \
    X(VISIBLE_HARD_EDGES, 0x100000)                \
    X(VISIBLE_NONCULLED_EDGES, 0x200000)           \
    X(VISIBLE_SHADOWS, 0x400000)

/* Colour (type 5): the targets a colour change can touch that the rules
 * read. */
#define TT_COLOR_TARGET_BITS(X)         \
    X(COLOR_FRONT, 0x1)                 \
    X(COLOR_BACK, 0x2)                  \
    X(COLOR_FACE_CONTRAST, 0x4)         \
    X(COLOR_EDGE, 0x8)                  \
    X(COLOR_LINE, 0x20)                 \
    X(COLOR_MARKER, 0x80)               \
    X(COLOR_VERTEX, 0x200)              \
    X(COLOR_TEXT, 0x800)                \
    X(COLOR_WINDOW, 0x2000)             \
    X(COLOR_WINDOW_CONTRAST, 0x4000)    \
    X(COLOR_LIGHTING, 0x20000)          \
    X(COLOR_AMBIENT, 0x40000)

/* Driver (type 12): the flags a driver record carries that the rules
 * read; both together mean the driver has a window of its own. */
#define TT_DRIVER_FLAG_BITS(X)           \
    X(DRIVER_FLAG_STARTED, 0x1)          \
    X(DRIVER_FLAG_OWN_WINDOW, 0x800)

/* Material components of a colour target, as attribute locks name them. */
#define TT_MATERIAL_COMPONENT_BITS(X)        \
    X(COMPONENT_DIFFUSE, 0x1)                \
    X(COMPONENT_SPECULAR, 0x2)               \
    X(COMPONENT_MIRROR, 0x4)                 \
    X(COMPONENT_TRANSMISSION, 0x8)           \
    X(COMPONENT_EMISSION, 0x10)              \
    X(COMPONENT_GLOSS, 0x20)                 \
    X(COMPONENT_INDEX, 0x40)                 \
    X(COMPONENT_BUMP, 0x2000)                \
    X(COMPONENT_ENVIRONMENT, 0x4000)

#define TT_DEFINE_WORD(name, value) constexpr uint32_t name = value;
TT_MATERIAL_COMPONENT_BITS(TT_DEFINE_WORD)
TT_RO_GROUP_BITS(TT_DEFINE_WORD)
TT_RO_SWITCH_BITS(TT_DEFINE_WORD)
TT_RO_INTERPOLATION_BITS(TT_DEFINE_WORD)
TT_RO_TECHNOLOGY_BITS(TT_DEFINE_WORD)
TT_RO_HSR_BITS(TT_DEFINE_WORD)
TT_RO_ANTI_ALIAS_BITS(TT_DEFINE_WORD)
TT_RO_SFB_BITS(TT_DEFINE_WORD)
TT_RO_HLR_BITS(TT_DEFINE_WORD)
TT_RO_LOD_BITS(TT_DEFINE_WORD)
TT_RO_NURBS_CURVE_BITS(TT_DEFINE_WORD)
TT_RO_TESSELLATION_BITS(TT_DEFINE_WORD)
TT_RO_GEOMETRY_OPTION_BITS(TT_DEFINE_WORD)
TT_RO_SHADOW_BITS(TT_DEFINE_WORD)
TT_HEURISTIC_BITS(TT_DEFINE_WORD)
TT_VISIBILITY_BITS(TT_DEFINE_WORD)
TT_COLOR_TARGET_BITS(TT_DEFINE_WORD)
TT_DRIVER_FLAG_BITS(TT_DEFINE_WORD)
#undef TT_DEFINE_WORD

/* Groups the rules test as one. */
constexpr uint32_t HSR_HIDDEN_LINE_KINDS = HSR_HIDDEN_LINE | HSR_FAST_HIDDEN_LINE;
constexpr uint32_t TECHNOLOGY_OTHER_LIT = TECHNOLOGY_OTHER_LIT_A | TECHNOLOGY_OTHER_LIT_B;
constexpr uint32_t INTERPOLATION_ANY =
    INTERPOLATE_LIGHTING_EDGES_PHONG | INTERPOLATE_LIGHTING_EDGES_GOURAUD | INTERPOLATE_LIGHTING_FACES_PHONG |
    INTERPOLATE_LIGHTING_FACES_GOURAUD | INTERPOLATE_COLOR_MARKERS | INTERPOLATE_COLOR_EDGES |
    INTERPOLATE_COLOR_FACES | INTERPOLATE_INDEX_EDGES | INTERPOLATE_INDEX_FACES | INTERPOLATE_INDEX_ISOLINES |
    INTERPOLATE_TEXTURE_MARKERS | INTERPOLATE_TEXTURE_EDGES | INTERPOLATE_TEXTURE_FACES;
constexpr uint32_t HEURISTIC_QUICK_MOVES =
    HEURISTIC_QUICK_MOVES_OVERLAY | HEURISTIC_QUICK_MOVES_SPRITING | HEURISTIC_QUICK_MOVES_XOR;
constexpr uint32_t HEURISTIC_POLYGON_SHAPES = HEURISTIC_CONCAVE_POLYGONS | HEURISTIC_POLYGON_CROSSINGS;
constexpr uint32_t HEURISTIC_HANDEDNESS = HEURISTIC_HANDEDNESS_RIGHT | HEURISTIC_HANDEDNESS_LEFT;
constexpr uint32_t HEURISTIC_SELECTION_LIMITS = HEURISTIC_RELATED_SELECTION_LIMIT | HEURISTIC_INTERNAL_SELECTION_LIMIT;
constexpr uint32_t VISIBLE_EDGE_KINDS = VISIBLE_EDGES | VISIBLE_INTERIOR_SILHOUETTE_EDGES | VISIBLE_PERIMETER_EDGES |
                                        VISIBLE_ADJACENT_EDGES | VISIBLE_MESH_QUAD_EDGES | VISIBLE_HARD_EDGES |
                                        VISIBLE_NONCULLED_EDGES;
constexpr uint32_t COLOR_MARKER_OR_VERTEX = COLOR_MARKER | COLOR_VERTEX;
constexpr uint32_t COLOR_FRONT_OR_BACK = COLOR_FRONT | COLOR_BACK;
constexpr uint32_t DRIVER_HAS_OWN_WINDOW = DRIVER_FLAG_STARTED | DRIVER_FLAG_OWN_WINDOW;

/* ---- compile-time checks of the lists ---- */
namespace attribute_words_check {

using word_checks::single_distinct_bits;

#define TT_WORD_VALUE(name, value) value,
#define TT_CHECK_FAMILY(list, count)                                                          \
    constexpr uint32_t list##_values[] = {list(TT_WORD_VALUE)};                              \
    static_assert(sizeof list##_values / sizeof list##_values[0] == count, #list ": count"); \
    static_assert(single_distinct_bits(list##_values), #list ": one name per single bit");
TT_CHECK_FAMILY(TT_RO_GROUP_BITS, 13)
TT_CHECK_FAMILY(TT_RO_SWITCH_BITS, 19)
TT_CHECK_FAMILY(TT_RO_INTERPOLATION_BITS, 13)
TT_CHECK_FAMILY(TT_RO_TECHNOLOGY_BITS, 4)
TT_CHECK_FAMILY(TT_RO_HSR_BITS, 7)
TT_CHECK_FAMILY(TT_RO_ANTI_ALIAS_BITS, 3)
TT_CHECK_FAMILY(TT_RO_SFB_BITS, 3)
TT_CHECK_FAMILY(TT_RO_HLR_BITS, 10)
TT_CHECK_FAMILY(TT_RO_LOD_BITS, 4)
TT_CHECK_FAMILY(TT_RO_NURBS_CURVE_BITS, 6)
TT_CHECK_FAMILY(TT_RO_TESSELLATION_BITS, 2)
TT_CHECK_FAMILY(TT_RO_GEOMETRY_OPTION_BITS, 3)
TT_CHECK_FAMILY(TT_RO_SHADOW_BITS, 7)
TT_CHECK_FAMILY(TT_HEURISTIC_BITS, 28)
TT_CHECK_FAMILY(TT_VISIBILITY_BITS, 21)
TT_CHECK_FAMILY(TT_COLOR_TARGET_BITS, 12)
TT_CHECK_FAMILY(TT_DRIVER_FLAG_BITS, 2)
TT_CHECK_FAMILY(TT_MATERIAL_COMPONENT_BITS, 9)
#undef TT_CHECK_FAMILY
#undef TT_WORD_VALUE

} // namespace attribute_words_check
