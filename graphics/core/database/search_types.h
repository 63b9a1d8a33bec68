/*
 * search_types.h - search-type specifications: the words a contents search
 * takes to choose what it returns ("segments, no includes", "everything,
 * no geometry", "color=(faces=(diffuse))"), decoded into one record.
 *
 * The text is an option string against the search-type table
 * (213 names of object types, groups, search flags, light kinds and the
 * sub-item attributes of shells and meshes). The names of attribute
 * families take a nested list over the family's own table, borrowed from
 * the family: colour targets, rendering options, visibility, heuristics,
 * user options and conditions.
 */
#pragma once

#include <cstdint>

/* Type codes of the search-type table beyond the object types. */
#define TT_SEARCH_CODES(X)                                                          \
    X(SEARCH_STYLE, 0) X(SEARCH_RENDERING_OPTIONS, 1) X(SEARCH_SELECTABILITY, 2)   \
    X(SEARCH_VISIBILITY, 3) X(SEARCH_COLOR, 5) X(SEARCH_DRIVER_OPTIONS, 13)          \
    X(SEARCH_EDGE_PATTERN, 14) X(SEARCH_HEURISTICS, 18) X(SEARCH_METAFILE, 23)      \
    X(SEARCH_TEXT_FONT, 26) X(SEARCH_USER_OPTIONS, 29) X(SEARCH_CONDITIONS, 35)     \
    X(SEARCH_LAST_ATTRIBUTE, 36) X(SEARCH_FIRST_GEOMETRY, 37) X(SEARCH_LIGHT, 38)    \
    X(SEARCH_POLYLINE, 52) X(SEARCH_LAST_GEOMETRY, 60) X(SEARCH_INCLUDE, 61)        \
    X(SEARCH_SEGMENT, 62) X(SEARCH_LOD, 63) X(SEARCH_HARDWARE_RESOURCE, 79)          \
    X(SEARCH_NORMAL, 87) X(SEARCH_PARAMETER, 88) X(SEARCH_ATTRIBUTES, 92)           \
    X(SEARCH_GEOMETRY, 93) X(SEARCH_SUBSEGMENTS, 94) X(SEARCH_ORDERED, 95)          \
    X(SEARCH_INKED_LINES, 96) X(SEARCH_SELF, 97) X(SEARCH_INTERESTING, 98)          \
    X(SEARCH_FIRST_MATCH, 99) X(SEARCH_EVERYTHING, 100) X(SEARCH_DISTANT_LIGHT, 101) \
    X(SEARCH_LOCAL_LIGHT, 102) X(SEARCH_SPOT_LIGHT, 103) X(SEARCH_AREA_LIGHT, 104)   \
    X(SEARCH_INCLUDER, 105) X(SEARCH_STYLER, 106) X(SEARCH_FACE_ATTRIBUTE, 107)     \
    X(SEARCH_FACE_COLOR, 108) X(SEARCH_FACE_NORMAL, 109) X(SEARCH_FACE_PATTERN, 110) \
    X(SEARCH_FACE_VISIBILITY, 111) X(SEARCH_EDGE_ATTRIBUTE, 112)                    \
    X(SEARCH_EDGE_COLOR, 113) X(SEARCH_EDGE_NORMAL, 114) X(SEARCH_EDGE_PATTERNS, 115) \
    X(SEARCH_EDGE_WEIGHT, 116) X(SEARCH_EDGE_VISIBILITY, 117)                       \
    X(SEARCH_VERTEX_ATTRIBUTE, 118) X(SEARCH_VERTEX_COLOR, 119)                     \
    X(SEARCH_VERTEX_FACE_COLOR, 120) X(SEARCH_VERTEX_EDGE_COLOR, 121)               \
    X(SEARCH_VERTEX_MARKER_COLOR, 122) X(SEARCH_VERTEX_NORMAL, 123)                 \
    X(SEARCH_VERTEX_PARAMETER, 124) X(SEARCH_VERTEX_SYMBOL, 125)                    \
    X(SEARCH_VERTEX_SIZE, 126) X(SEARCH_VERTEX_VISIBILITY, 127)
#define TT_SEARCH_CODE(name, value) constexpr int32_t name = value;
TT_SEARCH_CODES(TT_SEARCH_CODE)
#undef TT_SEARCH_CODE

/* Object type codes with a selection word: 0 to 86. */
constexpr int32_t SEARCH_TYPE_COUNT = 87;
/* Colour-target bits with a channel mask of their own: 0 to 16. */
constexpr int32_t SEARCH_CHANNEL_MASKS = 17;
/* Words of the attribute-lock mask. */
constexpr int32_t SEARCH_LOCK_WORDS = 21;

/* Light kinds (in the order of a light's own kind codes), face, edge and
 * vertex sub-item flags: indices into the filter's arrays. */
enum tt_search_light { LIGHT_KIND_DISTANT, LIGHT_KIND_LOCAL, LIGHT_KIND_SPOT, LIGHT_KIND_AREA, SEARCH_LIGHT_KINDS };
enum tt_search_face { PART_FACE_COLOR, PART_FACE_NORMAL, PART_FACE_PATTERN, PART_FACE_VISIBILITY, SEARCH_FACE_FLAGS };
enum tt_search_edge {
    PART_EDGE_COLOR, PART_EDGE_NORMAL, PART_EDGE_PATTERN, PART_EDGE_WEIGHT, PART_EDGE_VISIBILITY, SEARCH_EDGE_FLAGS
};
enum tt_search_vertex {
    PART_VERTEX_FACE_COLOR, PART_VERTEX_EDGE_COLOR, PART_VERTEX_MARKER_COLOR, PART_VERTEX_NORMAL,
    PART_VERTEX_PARAMETER, PART_VERTEX_SYMBOL, PART_VERTEX_SIZE, PART_VERTEX_VISIBILITY, SEARCH_VERTEX_FLAGS
};

/* Rendering-option codes whose nested list has a sub-mask of its own, in
 * the order of the filter's sub_masks (0x1 is the attribute-lock mask). */
constexpr uint32_t SEARCH_SUB_MASK_CODES[] = {0x800, 0x2, 0x10, 0x20, 0x80, 0x100, 0x400, 0x4, 0x200, 0x40};
constexpr int32_t SEARCH_SUB_MASKS = 10;

/* A decoded search-type specification. Flags are -1 or 1 as the words set
 * them, 0 when unset; a type is selected when its word is non-zero. */
struct tt_search_filter {
    int32_t search;                             // the search's own word (its users')
    int32_t selected[SEARCH_TYPE_COUNT];
    int32_t pending;                            // no type named yet
    int32_t default_value;                      // what the types take when one is named
    int32_t any_attribute, any_geometry;
    int32_t self, includer, styler, interesting, first_match;
    int32_t any_sub_item, any_face, any_edge, any_vertex, any_vertex_color;
    int32_t ordered;
    int32_t inked_lines;
    int32_t lights[SEARCH_LIGHT_KINDS];
    int32_t faces[SEARCH_FACE_FLAGS];
    int32_t edges[SEARCH_EDGE_FLAGS];
    int32_t vertices[SEARCH_VERTEX_FLAGS];
    uint32_t selectability;
    uint32_t visibility;
    uint32_t driver_options[2];                 // codes with the sign bit (without it), the others
    uint32_t heuristics;
    uint32_t text_font;
    uint32_t color_targets;
    uint32_t channels[SEARCH_CHANNEL_MASKS];    // per target bit 0 to 16
    uint32_t rendering_options[3];              // codes with top bits 00, 01 and 10 (10 without them)
    uint32_t attribute_locks[SEARCH_LOCK_WORDS];
    uint16_t sub_mask_800;                      // rendering option 0x800
    uint32_t sub_masks[SEARCH_SUB_MASKS - 1];   // 0x2, 0x10, 0x20, 0x80, 0x100, 0x400, 0x4, 0x200, 0x40
    int32_t user_option_count;
    int32_t *user_options;
    int32_t condition_count;
    int32_t *conditions;
};

struct tt_option_table;
/* The table of a family's nested list, prepared on first use; registered
 * by the unit that owns the family's option words (rendering options,
 * selectability, visibility, colour targets, driver options, heuristics,
 * text font) with set_search_family_table, before any search-type text is
 * parsed. The user options and conditions of the option code need no
 * registration. A family without a table cannot be given a nested list. */
using tt_search_family_table = tt_option_table *(*)();
/* The driver options table marks the codes of its switch rows with this
 * bit: a search sorts them into the first of its two driver-option masks. */
constexpr uint32_t SEARCH_DRIVER_SWITCH_BIT = 0x80000000u;
void set_search_family_table(int32_t family, tt_search_family_table table);

/* Decodes a search-type specification into *filter (zeroed first; an
 * empty or null text selects nothing and leaves the pending flag set).
 * Answers -1, or 0 when the text does not parse (the option parser's
 * message is in the thread's format buffer); a failed filter holds no
 * arrays. The caller releases a decoded filter with free_search_types. */
int32_t parse_search_types(tt_search_filter *filter, const char *text);

/* Frees the user-option and condition code arrays of a filter and clears
 * their counts. */
void free_search_types(tt_search_filter *filter);
