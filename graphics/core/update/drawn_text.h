/*
 * drawn_text.h - the layout record of one line of text on its way to the
 * text actions: the draw_3d_text layout (draw/text_layout) fills it line by
 * line and hands it to draw_text; draw_text, draw_font_text, the "draw text"
 * callback routines and the intermediate-mode character queries read it.
 *
 * Simple callers (the statistics overlay) fill only the font, the device
 * position, the count and the characters and leave the rest zero: a record
 * without per-character records is uniform text in the rendition's text
 * attributes.
 *
 * The record belongs to the caller and lives only for the call; an action
 * that keeps anything copies it (copy_text_layout).
 */
#pragma once

#include <cstdint>

#include "database/encodings.h"
#include "update/driver_actions.h"

struct tt_display_font;
struct tt_text;
struct tt_net_rendition;
struct tt_character_attributes;

/* Flags of a tt_drawn_character. */
constexpr uint32_t DRAWN_CHARACTER_INVISIBLE = 0x1;     // left out of the layout
constexpr uint32_t DRAWN_CHARACTER_NOT_DRAWN = 0x2;     // hidden by its attributes or outside the view
constexpr uint32_t DRAWN_CHARACTER_FONT_CHANGED = 0x4;  // measured with a font other than its own
constexpr uint32_t DRAWN_CHARACTER_OFFSET = 0x10;       // its vertical offset is in force

/* Flags of a tt_drawn_text. */
constexpr uint32_t DRAWN_TEXT_PER_CHARACTER = 0x1;      // per-character placement required
constexpr uint32_t DRAWN_TEXT_MEASURE_CHANGED = 0x2;    // a measurement had to change the font
constexpr uint32_t DRAWN_TEXT_FONT_SETUP = 0x4;         // a font needs per-character set-up

/* One character of the laid-out text. */
struct tt_drawn_character {
    tt_net_rendition *rendition;      // the text's rendition, or the character's own clone (counted)
    float drawing_position[3];        // where its glyph is drawn (device coordinates)
    float layout_position[3];         // its place on the line before kerning and box offsets
    float width;                      // after the width scale
    float height;                     // the character's font size
    float box1[2];                    // width and height of its box relative to the line angle
    float box1_offset[2];
    float box2[2];                    // width and height of its box relative to the path angle
    float box2_offset[2];
    float kerning;                    // slant kerning before it
    float vertical_offset;            // device units, in force with DRAWN_CHARACTER_OFFSET
    float advance;
    tt_character_attributes *attributes;  // the character's attribute clone (font names), or null
    uint32_t flags;                   // DRAWN_CHARACTER_ bits
};

struct tt_drawn_text {
    // The fields simple callers fill.
    tt_display_font *font;            // prepared for the display of the rendition
    tt_dc_point position;             // device coordinates of the text position (start of the baseline)
    int32_t count;                    // characters of the current line
    const char16_t *characters;       // `count` codes in the font's encoding
    const void *per_character;        // per-character attribute records of the string, or null when none

    // The layout (draw_3d_text).
    const tt_text *text;              // the source text item (line count, per-line counts), or null
    float line_start[3];              // start of the current line
    float reference_start[3];         // the device position of the text after alignment
    float alignment_offset[3];
    float advance[3];                 // one character width along the text path (character spacing x path)
    float rotation_cosine;            // of the rotation the characters are drawn with
    float rotation_sine;
    int32_t zero_word;
    float squared_advance[3];
    float inverse_scales[3];          // inverse device scales
    float line_step[3];               // from one line's start to the next
    float line_extent[3];             // extent vector of the current line
    float total_extent[3];            // extent vector of the longest line
    float up[3];                      // (-sine, cosine, 0)
    float path[3];                    // unit direction of writing in device space
    float scratch_point[3];           // for projections of the intermediate-mode queries
    int32_t width_index;              // the character whose width or position a query answers
    int32_t line_index;               // current line
    int32_t spare_word;
    float extra_space;                // between characters, device units
    float greeking_limit;             // device units
    float largest_font_height;
    float largest_font_size;
    int32_t invisible_count;          // characters left out of the layout
    tt_drawn_character *records;      // one per character of the text, or null for uniform text
    int32_t *order;                   // for each of the `count` characters its index into `records`, or null
    uint32_t flags;                   // DRAWN_TEXT_ bits

    // How draw_text steps from one character to the next when it places a
    // line character by character without per-character records: the pen
    // moves by ((w + w_previous) / 2 x width_factor + font size x
    // font_size_factor + offsets[0] + offsets[1]) along `advance`, or by
    // total_length / (count - 1) with uniform spacing, and by
    // (w_previous - w) / 2 along second_vector. The layout fills
    // width_factor 1, font_size_factor 0, offsets (extra space, 0) and
    // second_vector the path direction (x, y).
    tt_text_encoding encoding;        // the encoding of `characters`
    float second_vector[2];
    float width_factor;
    float font_size_factor;
    float offsets[2];
    float total_length;               // line length for uniform spacing
};
