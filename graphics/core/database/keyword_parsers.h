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

/* Selection action codes: which key or event a selection answers to. */
constexpr int32_t SELECTION_ACTION_UP = 1;      // "^"
constexpr int32_t SELECTION_ACTION_DOWN = 2;    // "v"
constexpr int32_t SELECTION_ACTION_ON = 4;      // "o"
constexpr int32_t SELECTION_ACTION_ANY = 8;     // "*"

/* Reads a selection action: blanks, one of "^" (1), "v"/"V" (2), "o"/"O"
 * (4) or "*" (8), then only blanks. Answers the code, or 0 for a null or
 * empty text, another character or anything after the character. */
int32_t parse_selection_action(const char *text);

/* Tests a dotted version text ("2.1.0") against a pattern: an optional
 * operator ("<=", ">=", "!=", "<", ">"; ">=" when none) and dotted
 * numbers, where "*" in place of a number accepts any rest. Components are
 * compared one by one as integers; a component that does not read keeps
 * the value of the one before it. Answers -1 when the version satisfies
 * the pattern, else 0 (also for null texts). */
int32_t match_version_pattern(const char *pattern, const char *version);
