/*
 * color_targets.h - the kinds of geometry a colour setting names, one bit
 * each, with the single word each bit is written back as, and the groups
 * written as one word when all their bits are present.
 *
 * The spellings a colour setting may use for targets and groups are read
 * by the routines at the end (color_targets.cpp).
 *
 * The target mask is 19 bits wide; "everything" names them all. Which
 * targets "geometry" and an item without target words name depends on
 * what the calling thread has open (color_attribute.h).
 */
#pragma once

#include <cstdint>

#define TT_COLOR_TARGETS(X)                              \
    X(TARGET_FRONT, 0x1, "front")                        \
    X(TARGET_BACK, 0x2, "back")                          \
    X(TARGET_FACE_CONTRAST, 0x4, "face contrast")        \
    X(TARGET_EDGE, 0x8, "edge")                          \
    X(TARGET_EDGE_CONTRAST, 0x10, "edge contrast")       \
    X(TARGET_LINE, 0x20, "line")                         \
    X(TARGET_LINE_CONTRAST, 0x40, "line contrast")       \
    X(TARGET_MARKER_ONLY, 0x80, "marker only")           \
    X(TARGET_MARKER_CONTRAST, 0x100, "marker contrast")  \
    X(TARGET_VERTEX, 0x200, "vertex")                    \
    X(TARGET_VERTEX_CONTRAST, 0x400, "vertex contrast")  \
    X(TARGET_TEXT, 0x800, "text")                        \
    X(TARGET_TEXT_CONTRAST, 0x1000, "text contrast")     \
    X(TARGET_WINDOW, 0x2000, "window")                   \
    X(TARGET_WINDOW_CONTRAST, 0x4000, "window contrast") \
    X(TARGET_CUT_EDGE, 0x8000, "cut edge")               \
    X(TARGET_CUT_FACE, 0x10000, "cut face")              \
    X(TARGET_LIGHTING, 0x20000, "lighting")              \
    X(TARGET_AMBIENT, 0x40000, "ambient")

#define TT_COLOR_TARGET_WORD(name, value, text) constexpr uint32_t name = value;
TT_COLOR_TARGETS(TT_COLOR_TARGET_WORD)
#undef TT_COLOR_TARGET_WORD

#define TT_COLOR_TARGET_COUNT(name, value, text) +1
constexpr int COLOR_TARGET_COUNT = 0 TT_COLOR_TARGETS(TT_COLOR_TARGET_COUNT);
#undef TT_COLOR_TARGET_COUNT
static_assert(COLOR_TARGET_COUNT == 19, "colour targets: 19 bits, update the users of the list");

/* Groups. */
constexpr uint32_t TARGET_FACES = TARGET_FRONT | TARGET_BACK;                    // "face"
constexpr uint32_t TARGET_POLYGON = TARGET_FACES | TARGET_EDGE;                  // "polygon"
constexpr uint32_t TARGET_MARKERS = TARGET_MARKER_ONLY | TARGET_VERTEX;          // "marker"
constexpr uint32_t TARGET_CUT_GEOMETRY = TARGET_CUT_EDGE | TARGET_CUT_FACE;      // "cut geometry"
constexpr uint32_t TARGET_GEOMETRY = 0xaab;  // segment's "geometry": front, back, edge, line, marker only, vertex, text
constexpr uint32_t TARGET_EVERYTHING = 0x7ffff;

/* The word of a single target bit, or null for anything else. */
const char *color_target_word(uint32_t bit);

/* The target mask of the one colour-target word between start and end
 * (lower case): "front", "back", "face", "face contrast", "polygon
 * contrast", "edge", "edge contrast", "line", "polyline", "line contrast",
 * "marker", "marker only", "marker contrast", "vertex", "vertices",
 * "vertex contrast", "text", "text contrast", "window", "window contrast",
 * "cut edge", "cut face", "cut geometry", "light", "lighting", "ambient"
 * (also followed by "light", "lights" or "lighting"); a final "s" after
 * "edge", "face", "line", "polyline", "marker", "window", "cut edge", "cut
 * face" and "light"; "markers only" and "markers contrast". Only blanks
 * may follow the word. 0 for anything else, "polygon", "polygons",
 * "geometry" and "everything" included (the caller handles those). */
uint32_t match_color_target_word(const char *start, const char *end);

struct tt_option_list;

/* Parses a list of colour targets ("faces, edges", "faces=(diffuse,
 * gloss)") against the colour-target table in the names-only mode, with
 * `flags` (PARSE_ONE_ITEM ...) added: each item's code is its target
 * mask, its nested items' codes the material channels named (colour bit
 * and texture bit). Answers the list (the caller frees it with
 * free_option_list), or null for text that does not parse or is empty. */
tt_option_list *parse_color_targets(int32_t flags, const char *text);

struct tt_option_table;

/* The prepared colour-target table parse_color_targets reads (prepared on
 * first use, kept until reset). */
tt_option_table *color_target_table();
