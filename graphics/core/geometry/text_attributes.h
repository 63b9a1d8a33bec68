/*
 * text_attributes.h - what hangs on one text item beside its characters:
 * the text region (a frame of up to four points the text is fitted into)
 * and the character attributes (per-character overrides of font names,
 * size, vertical offset, slant, rotation and width scale, and characters
 * marked omitted or invisible).
 *
 * The region entries act on the text item the calling thread has open
 * (TC_Open_Geometry); the character-attribute entries name the item by
 * key. Relies on the option parser (database/options.h), the font-name
 * lists (update/driver_options.h) and the text record (geometry/text.h).
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

struct tt_font_name;

/* ---- the text region ---- */

/* Most points a region holds. */
constexpr int32_t TEXT_REGION_POINTS = 4;

/* Region option bits, with their keywords. */
#define TT_TEXT_REGION_OPTIONS(X)                                            \
    X(TEXT_REGION_WINDOW_SPACE, 0x1, "window space")                         \
    X(TEXT_REGION_RELATIVE, 0x2, "relative coordinates")                     \
    X(TEXT_REGION_ADJUST_DIRECTION, 0x4, "adjust direction")                 \
    X(TEXT_REGION_ALIGN_CENTER, 0x10, "center") /* alignment= */             \
    X(TEXT_REGION_ALIGN_TOP, 0x20, "top")       /* alignment=; neither: bottom */

#define TT_DEFINE_TEXT_REGION_OPTION(name, value, word) constexpr uint32_t name = value;
TT_TEXT_REGION_OPTIONS(TT_DEFINE_TEXT_REGION_OPTION)
#undef TT_DEFINE_TEXT_REGION_OPTION
constexpr uint32_t TEXT_REGION_ALIGNMENT = TEXT_REGION_ALIGN_CENTER | TEXT_REGION_ALIGN_TOP;

/* The region of one text item: pool memory owned by the item. */
struct tt_text_region {
    int32_t point_count;                        // 1 to TEXT_REGION_POINTS
    float points[TEXT_REGION_POINTS * 3];       // in the caller's order
    uint32_t options;                           // TEXT_REGION_ bits
};

/* Frees a text's region and clears its pointer. */
void free_text_region(tt_text *text);

/* ---- character attributes ---- */

/* Attribute codes of the mask and values words of an entry, with the
 * keywords that name them. */
#define TT_CHARACTER_ATTRIBUTES(X)                                        \
    X(CHARACTER_NAME, 0x1, "name")                                        \
    X(CHARACTER_SIZE, 0x2, "size")                                        \
    X(CHARACTER_VERTICAL_OFFSET, 0x4, "vertical offset")                  \
    X(CHARACTER_OMITTED, 0x8, "omitted")                                  \
    X(CHARACTER_INVISIBLE, 0x10, "invisible")                             \
    X(CHARACTER_SLANT, 0x20, "slant")                                     \
    X(CHARACTER_WIDTH_SCALE, 0x40, "width scale")                         \
    X(CHARACTER_ROTATION, 0x80, "rotation")

#define TT_DEFINE_CHARACTER_ATTRIBUTE(name, value, word) constexpr uint32_t name = value;
TT_CHARACTER_ATTRIBUTES(TT_DEFINE_CHARACTER_ATTRIBUTE)
#undef TT_DEFINE_CHARACTER_ATTRIBUTE
/* Every attribute code ("all", "everything"). */
constexpr uint32_t CHARACTER_ALL = 0xFF;
/* Mask bit of a rotation given as "fixed". */
constexpr uint32_t CHARACTER_ROTATION_FIXED = 0x100;

/* One entry per character of a text; an entry with mask 0 carries
 * nothing. */
struct tt_character_attributes {
    tt_font_name *names;       // owned font-name list, or null
    float size;
    float vertical_offset;
    float slant;               // degrees
    float rotation;            // degrees
    float width_scale;
    uint32_t mask;             // CHARACTER_ codes set, plus CHARACTER_ROTATION_FIXED
    uint32_t values;           // per code: on (set) or off (given negated)
    uint8_t size_units;        // size unit codes (attributes/size_units.h)
    uint8_t vertical_offset_units;
};

/* Frees `count` entries' name lists and the array. Null does nothing. */
void free_character_attributes(tt_character_attributes *entries, int32_t count);

/* A pool copy of `count` entries with their name lists copied; null for
 * null or a count of 0 or less. */
tt_character_attributes *copy_character_attributes(const tt_character_attributes *entries, int32_t count);

/* The number of entries whose mask is not 0. */
int32_t count_attributed_characters(const tt_character_attributes *entries, int32_t count);
