/*
 * color_expressions.h - one colour value given as text ("red", "light
 * reddish blue", "R=1 G=0.5 B=0", "gloss=5 red", "brick") evaluated into a
 * colour, a texture, a gloss, an index of refraction or several of these,
 * and the colour model the evaluation mixes in.
 *
 * While a specification is parsed a colour is a triple (hue in degrees in
 * [0, 360), lightness, chroma); attributes store RGB, converted with
 * hls_to_rgb, whose inverse is rgb_to_hls (name_utils.h). Between the pure
 * hues the model follows a cosine within each 60-degree sector.
 *
 * An expression is read from its last token backwards: first a base (a
 * texture of the context, a colour name, or numeric parts), then the
 * modifiers in front of it, then hyphen mixes. Text that is neither a
 * colour name nor numeric names a texture. Tokens point into the caller's
 * text, which must outlive them; texts are bounded by their lengths.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_texture;
struct tt_texture_context;
struct tt_material;

/* What an evaluated value holds. */
#define TT_COLOR_VALUE_PARTS(X)      \
    X(VALUE_COLOR, 0x1)              \
    X(VALUE_OPACITY, 0x8)            \
    X(VALUE_GLOSS, 0x20)             \
    X(VALUE_INDEX, 0x40)             \
    X(VALUE_TEXTURE, 0x100)
#define TT_COLOR_VALUE_PART(name, value) constexpr uint32_t name = value;
TT_COLOR_VALUE_PARTS(TT_COLOR_VALUE_PART)
#undef TT_COLOR_VALUE_PART

/* The result of evaluating one colour expression; zero-filled is empty. */
struct tt_color_value {
    tt_texture *texture;     // one reference, or null
    tt_counted_text name;    // name text (owned)
    float color[3];          // hue, lightness, chroma
    float opacity;
    float gloss;
    float index;
    uint32_t contents;       // VALUE_ parts
};

/* Releases the texture reference and the name of a value and empties it. */
void release_color_value(tt_color_value *value);

/* One token of a colour expression. */
struct tt_color_token {
    tt_color_token *previous;
    tt_color_token *next;
    const char *first;       // first character
    const char *last;        // last character
    int32_t hash;            // sum of its characters as signed 8-bit values, quotes included
    int32_t followed_by_blank;  // -1 when a blank follows it in the text
};

/* Splits `length` characters of `text` into tokens. Answers the last token
 * (walk back through the previous links), or null for an empty text or a
 * malformed quoted part (a closing quote followed at once by the same
 * quote). The list is freed with free_color_tokens. */
tt_color_token *tokenize_color_expression(const char *text, int32_t length);

/* Frees a token list given by any of its tokens. */
void free_color_tokens(tt_color_token *any);

/* The marker evaluate_color_expression answers for a failed evaluation. */
extern tt_color_token *const COLOR_EVALUATION_FAILED;

/* Evaluates the expression ending at `last` of the list that starts at
 * `first` into `value` (zero-filled by the caller) with the textures of
 * `context` (or none). Answers null when every token back to `first` was
 * consumed, the token at which evaluation stopped otherwise, or
 * COLOR_EVALUATION_FAILED. */
tt_color_token *evaluate_color_expression(tt_color_token *first, tt_color_token *last,
                                          const tt_texture_context *context, tt_color_value *value);

/* Reads one numeric part ending at `token` backwards: one "g" (gloss) or
 * "n" (index) group, or three groups r g b, h l s, h i s, h i c or h s v.
 * Answers VALUE_COLOR (triple in `out`), VALUE_GLOSS or VALUE_INDEX (the
 * number in out[0]) and sets *before to the token in front of the part;
 * answers 0 when the part cannot be read. */
uint32_t scan_numeric_color(tt_color_token *first, tt_color_token *token, float *out, tt_color_token **before);

/* Reads one group "letter = number" ending at `token` backwards: answers
 * the token in front of the group and sets the letter ("gloss" reads as g,
 * "index" as n) and the number, or answers `token` itself when no group
 * ends there. */
tt_color_token *scan_channel_number(tt_color_token *first, char *letter, tt_color_token *token, float *number);

/* Moves colour `a` (in and out) toward `b` by `fraction` in the model. */
void mix_hls(float fraction, float *a, const float *b);

/* Mixes `other` into `value` by kind: 0 copies its parts over, 1 moves by
 * 0.35, 2 by 0.2, 3 by 0.5. -1 on success, 0 when the sides do not fit. */
int32_t mix_color_values(tt_color_value *value, const tt_color_value *other, int32_t kind);

/* Mixes a colour definition's material into a value by the name's kind
 * (0 copy, 1 by 0.35, 2 by 0.2). -1 / 0 as above. */
int32_t mix_with_definition(tt_color_value *value, const tt_material *material, int32_t kind);

/* Converts a model triple to RGB; `rgb` may be `hls`. Grey below chroma
 * 0.0001, (1, 0, 1) for a hue outside +-100000. */
void hls_to_rgb(float *rgb, const float *hls);

/* Wraps a hue into [0, 360). */
float wrap_hue(float hue);

/* The chroma limit of a lightness: 2 L up to 0.5, 2 - 2 L above. */
float chroma_limit(float lightness);

/* Converts three numbers in a colour space ("rgb", "hls", "hsv", "hic",
 * recognised by their first three characters in either case, leading
 * blanks skipped) to RGB, checking every range: RGB is taken unchanged,
 * the others through the model with hls_to_rgb. True when valid. */
bool color_space_to_rgb(const char *space, float a, float b, float c, float *rgb);
