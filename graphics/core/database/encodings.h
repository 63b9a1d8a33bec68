/*
 * encodings.h - text encodings, conversion of caller text into the core's
 * 16-bit internal text, the compatibility of text and font encodings, the
 * conversion of character codes between encodings, and a few small pool
 * copies and the conversion of a bounding volume between its forms.
 *
 * Callers hand the core text in one of six encodings; every font serves
 * one. Relies on the pool (memory_pool.h) and the option parser
 * (options.h) for the encoding words.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_matrix;

/* Text encodings (one byte; 0 none). */
using tt_text_encoding = uint8_t;
constexpr tt_text_encoding ENCODING_NONE = 0;
constexpr tt_text_encoding ENCODING_LATIN1 = 1;    // "iso latin one", "ascii": one code per byte
constexpr tt_text_encoding ENCODING_ISO_LATIN = 2; // "iso latin": a byte below 32 leads a two-byte code
constexpr tt_text_encoding ENCODING_JEC = 3;       // "jec": Shift JIS lead bytes 0x81..0x9F, 0xE0..0xFC
constexpr tt_text_encoding ENCODING_EUC = 4;       // "euc": any byte of 128 or more leads
constexpr tt_text_encoding ENCODING_16 = 5;        // "16": 16-bit codes, high byte first
constexpr tt_text_encoding ENCODING_UNICODE = 6;   // "unicode": 16-bit units in the machine's order

/* The core's internal text: 16-bit codes in pool memory followed by a zero
 * code, and their count (without the terminator); an empty text has count
 * 0 and no codes. */
using tt_internal_text = tt_counted_wide_text;

/* The encoding of an encoding word (case does not matter), or 0 when the
 * word is not one; the parser's message is then in the format buffer. */
tt_text_encoding parse_encoding_name(const char *name);

/* Converts caller text of an encoding (1 to 6) into internal text owned by
 * the caller. 8-bit texts end at their NUL; 16-bit texts at their first
 * zero unit. In the multi-byte encodings a lead byte with nothing but the
 * NUL after it is dropped. An encoding outside 1..6 gives an empty text. */
void encode_text(tt_internal_text *out, const void *text, tt_text_encoding encoding);

/* Whether a font of encoding `font` draws text of encoding `text`: 1 as it
 * is, 2 after convert_character_codes, 0 not at all. */
int32_t encoding_compatibility(tt_text_encoding text, tt_text_encoding font);

/* Converts n codes from the text's encoding to the font's: -1 done, 0 the
 * pair is not supported (nothing written). Codes below 256 pass
 * unchanged. `destination` may be `source`. */
int32_t convert_character_codes(char16_t *destination, const char16_t *source, tt_text_encoding text, int32_t n,
                                tt_text_encoding font);

/* Shift JIS to EUC and back by the JIS X 0208 row and cell arithmetic;
 * codes below 256 pass unchanged. */
char16_t shift_jis_to_euc(char16_t code);
char16_t euc_to_shift_jis(char16_t code);

/* ---- small copies (pool memory) ---- */

/* Copies a NUL-terminated string with its NUL; answers the position of the
 * copied NUL. */
char *copy_string_end(char *destination, const char *source);
/* A counted copy of a NUL-terminated string; {null, 0} for an empty one. */
void copy_c_string(tt_counted_text *out, const char *source);
/* A copy of an internal text (count + 1 codes), or an empty one. */
void copy_wide_string(tt_internal_text *out, const tt_internal_text *source);
/* A copy of a counted text with a NUL added, or an empty one. */
void copy_counted_string(tt_counted_text *out, const tt_counted_text *source);
/* Copies 16 floats and makes them affine: elements 3, 7 and 11 become 0,
 * element 15 becomes 1. */
void copy_affine_matrix(float *destination, const float *matrix);
/* Copies 16 floats. */
void copy_matrix(const float *matrix, float *destination);
/* Copies a whole matrix record; the copy's reference count is 1 and its
 * cached-data pointer null. */
void copy_matrix_record(tt_matrix *destination, const tt_matrix *source);

/* ---- bounding volumes ---- */

/* Forms of a bounding volume. */
constexpr int16_t BOUNDING_UNSET = 0;
constexpr int16_t BOUNDING_RECTANGLE = 1;
constexpr int16_t BOUNDING_CUBOID = 2;
constexpr int16_t BOUNDING_SPHERE = 3;

/* Flags of a bounding volume. */
constexpr uint16_t BOUNDING_EMPTY = 0x1;        // no point yet
constexpr uint16_t BOUNDING_TEXT_ANCHOR = 0x2;  // stands for a text anchor only
constexpr uint16_t BOUNDING_ANCHOR_POINT = 0x4; // an anchor point without extent
constexpr uint16_t BOUNDING_FIXED = 0x8;        // given explicitly by a program
constexpr uint16_t BOUNDING_INCOMPLETE = 0x10;  // a computed bound that left a subtree out

/* A bounding volume of a segment or geometry item: a rectangle in z = 0, a
 * cuboid or a sphere. */
struct tt_bounding {
    int16_t form;
    uint16_t flags;
    union {
        struct {
            float x_min, x_max, y_min, y_max;
        } rectangle;
        struct {
            float min[3];
            float max[3];
        } cuboid;
        struct {
            float centre[3];
            float radius;
        } sphere;
    };
};

/* Converts `input` to `form` into `output` (which may be `input`): copies
 * within a form; rectangle to cuboid or sphere, cuboid to sphere and sphere
 * to cuboid convert; other requests leave the output's contents. The
 * output takes the input's flags. Answers -1 for a volume that has
 * extent (neither anchor flag), else 0; an empty or unset input answers 0. */
int32_t convert_bounding_volume(int16_t form, tt_bounding *output, const tt_bounding *input);
