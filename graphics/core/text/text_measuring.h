/*
 * text_measuring.h - measuring text through the font a rendition's text
 * part has selected: character widths through the font's renderer, kept in
 * the font's character cache, widths at raster sizes the font does not
 * draw at interpolated from widths sampled at 32 sizes, and fallback fonts
 * for characters the font lacks. Also the measuring routine of defined
 * (stroked) fonts.
 *
 * Runs on the thread that updates the display or computes text extents;
 * the font and its cache belong to the display.
 */
#pragma once

#include <cstdint>

#include "database/encodings.h"

struct tt_net_rendition;
struct tt_display_font;

/* The sizes, in pixels, at which a character's width is sampled when the
 * font draws at another raster size: 1 to 16, 18 to 32 in steps of 2,
 * then the powers of two from 64 to 8192. */
constexpr int32_t CHAR_WIDTH_SAMPLES = 32;
extern const float char_width_sample_sizes[CHAR_WIDTH_SAMPLES];

/* Measures `count` codes of `encoding` with the font selected into the
 * rendition's text part (prepared first when it is not loaded) and stores
 * their total width at the font's raster size times its raster scale in
 * *width (0 first). Codes of a convertible encoding are converted to the
 * font's first. A character the font lacks is measured in a fallback font
 * (find_fallback_font) or counts 0. At raster sizes other than the font's
 * size a width lies between the widths sampled at the sample sizes around
 * it; beyond the largest sample it grows in proportion from the width
 * sampled there. Answers -1 when a fallback font measured any character,
 * else 0 (also when the text part has no font or it cannot be prepared:
 * *width is then 0). */
int32_t measure_text_width(tt_net_rendition *rendition, int32_t count, const char16_t *codes,
                           tt_text_encoding encoding, float *width);

/* A font that has `code`, a character `font` lacks: first the next font of
 * the text part's font names that draws `font`'s encoding and has the
 * character, else the "stroked" font at `font`'s size. Answers the font
 * (prepared, its size prepared for the rendition) with the code to measure
 * in it in *fallback_code (0 when even the stroked font lacks it, or when
 * the stroked font is `font` itself), or null when nothing stands in. */
tt_display_font *find_fallback_font(tt_net_rendition *rendition, tt_display_font *font, int32_t code,
                                    int32_t *fallback_code);

/* The measuring routine of defined fonts: the character of `code` found in
 * the font definition (by the low byte for one-byte fonts, by halving the
 * sorted table for two-byte ones, or through the definition's own lookup
 * routine) adds (header spacing + its advance) / em height x the
 * definition's scale x the font's explicit pixel size (or raster size) to
 * *width and sets *found to 1; a character it lacks sets *missing to -1.
 * A definition whose em height is 0 measures nothing (such a font is
 * never loaded). Answers -1. */
int32_t measure_defined_char(tt_net_rendition *rendition, tt_display_font *font, int32_t code, float *width,
                             int32_t *missing, int32_t *found);
