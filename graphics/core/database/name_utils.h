/*
 * name_utils.h - small numeric and name routines shared across the core:
 * angles in degrees and a table of sines at 5-degree steps, a safe square
 * root, RGB to the core's hue/lightness/chroma model, the depth-order sort
 * of float keys, the sort of option lists by code, and name comparisons
 * without regard to case, with and without wildcards.
 *
 * Case folding is the Latin-1 table of options.h, never the locale.
 */
#pragma once

#include <cstdint>

struct tt_option_list;

/* Number of entries of the sine table. */
constexpr int COSINE_TABLE_SIZE = 216;

/* The table of sines at 5-degree steps: entry i is sin(5 i degrees), so
 * entry i + 18 is cos(5 i degrees). The first turn (72 entries) is
 * computed once and repeated twice after itself, so an index plus 18 or
 * plus 72 never needs wrapping. The table never changes once made. */
const float *cosine_table();

/* Sine and cosine of an angle in degrees (radians = angle x 0.017453292,
 * the constant in single precision, evaluated in double precision). */
void sin_cos_degrees(float angle, float *sine, float *cosine);

/* acos in degrees for -1 <= x <= 1; 180 for -1.0001 < x < -1; 0 for any
 * other x. */
double acos_degrees(double x);

/* 0 for x < 0, else the square root. */
float safe_sqrt(float x);

/* RGB (each 0..1) to hue in degrees [0, 360), lightness and chroma, by the
 * arc-cosine sector model whose inverse is hls_to_rgb. Grey (chroma below
 * 0.0001) gives hue 0, chroma 0 and lightness = the red component. */
void rgb_to_hls(const float *rgb, float *hls);

/* Sorts n keys into descending order, carrying the items (null allowed)
 * along: an exchange sort up to 15 keys, else a radix sort on the keys'
 * bits (four 8-bit passes below 900 keys, three passes of 11, 11 and 10
 * bits from 900 on), in which equal keys end in the reverse of their input
 * order and +0.0 sorts before -0.0. Scratch memory comes from the pool. */
void sort_keys(int32_t n, float *keys, int32_t *items);

/* Sorts an option list by ascending option code, keeping for each code the
 * item that stood last and freeing the others. Answers the new head. */
tt_option_list *sort_list_by_key(tt_option_list *list);

/* -1 when the two NUL-terminated names are equal after Latin-1 folding,
 * else 0. */
int32_t names_equal_folded(const char *a, const char *b);

/* -1 when the first n characters are equal after folding, or both names
 * end together before n characters; else 0. */
int32_t prefix_equal_folded(const char *a, const char *b, int32_t n);

/* -1 when `text` matches `pattern` ("*" any run, "%" or "?" any one
 * character, others equal after folding), else 0. */
int32_t wildcard_match(const char *text, const char *pattern);

/* The first occurrence of `name` in `text`, compared after folding, or
 * null; an empty name is never found. */
const char *find_substring(const char *text, const char *name);
