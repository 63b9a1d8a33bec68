/*
 * keyword_parsers.h - small parsers of words that several routines of the
 * core share.
 *
 * The words are read by their first letters only, so that "on", "On",
 * "off", "true", "yes", "no" and longer spellings ("tomato" reads as true)
 * all work; callers pass the word as the caller gave it.
 */
#pragma once

#include <cstdint>

/* Reads a boolean word by its first letters: "f"/"F" and "n"/"N" give
 * false; "o"/"O" followed by "f"/"F" gives false, followed by "n"/"N"
 * true; "t"/"T" and "y"/"Y" give true. The rest of the word is not looked
 * at. Answers -1 and stores -1 (true) or 0 (false) in *value when the word
 * reads as a boolean; answers 0 and leaves *value untouched otherwise (a
 * null or empty text, "o" alone, any other first letter). */
int32_t parse_boolean_word(const char *text, int32_t *value);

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
