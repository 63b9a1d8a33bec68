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
