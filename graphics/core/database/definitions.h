/*
 * definitions.h - named things that are not segments: alias entries,
 * callback names and stroked fonts with their glyph data. (Colour names,
 * which are materials, are kept by the colour code: attributes/color_names.h.)
 *
 * Every definition is a database object (object.h) kept in a name table
 * of the system record until it is replaced, removed, or the system is
 * reset (which drops the pool and every table with it). Tables are arrays
 * of bucket heads chained through the records' header links, new records
 * at the end of their chain; a lookup answers the link holding the record
 * of a name, or the empty link where it would go, so that a definer tests
 * and inserts with one lookup. Replacing or removing a definition goes
 * through delete_object (delete.h).
 *
 * Names come from callers: every lookup needs at least one character,
 * which the entry points make sure of; colour-name lists and glyph data
 * are read with bounds on every step.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"
#include "tolvar.h"

/* ---- callback names ---- */

constexpr int32_t CALLBACK_NAME_BUCKETS = 64;

/* A callback name (type 68). */
struct tt_callback_name {
    tt_object_header header;
    TC_Callback_Routine routine;
    tt_counted_text name;  // canonical: blanks trimmed and collapsed, folded
};

struct tt_callback_name_table {
    tt_object_header *buckets[CALLBACK_NAME_BUCKETS];
};

/* The link holding the callback name of that canonical name, or the empty
 * link at the end of its chain. */
tt_object_header **find_callback_name(const char *name, int32_t length);

/* ---- fonts ---- */

constexpr int32_t FONT_BUCKETS = 64;
/* The format number glyph data begins with. */
constexpr uint8_t GLYPH_DATA_FORMAT = 3;
constexpr int32_t GLYPH_DATA_HEADER = 4;
constexpr int32_t GLYPH_METRICS = 5;

/* A font (type 72). Header flag OBJECT_COMPACT marks glyph data the font
 * does not own. */
struct tt_font {
    tt_object_header header;
    int32_t data_length;
    const uint8_t *data;
    tt_object_header *lookup;   // a callback name (one reference), or null
    tt_counted_text name;
    uint8_t encoding;
    const uint8_t **glyphs;     // glyph table, or null with a lookup
    int32_t glyph_count;        // entries of the table
    int32_t start_field;        // set by start-up for its built-in font
    float start_scale;          // set by start-up for its built-in font
};

struct tt_font_table {
    tt_object_header *buckets[FONT_BUCKETS];
};

/* The link holding the font of that name (compared without case), or the
 * empty link at the end of its chain. */
tt_object_header **find_font_name(const char *name, int32_t length);

/* Checks glyph data of `length` bytes for a font of `encoding`. With
 * `glyphs` (an array of `capacity` entries) the glyph pointers are filled
 * in: by character code for encoding 1, else in ascending code order; the
 * number of glyphs goes to *count. True when valid. */
bool check_glyph_data(const uint8_t *data, int32_t length, int32_t encoding, const uint8_t **glyphs,
                      int32_t capacity, int32_t *count);

/* Defines a font; with copy 0 the font points at `data`, which must
 * outlive it. Answers the font, or null (bad options, an undefined lookup
 * callback, an empty name, invalid data). */
tt_font *define_font(const char *name, const char *options, int32_t length, const void *data, int32_t copy);

/* Start-up's "Define Fonts (internal)" phase: the built-in stroked font
 * "Dorudad". */
void define_builtin_fonts();

/* Fills the hook slots the definitions code serves: the start-up phases
 * of callback names and fonts, start-up's segment deletion, the scene's
 * part of start-up (environment_startup.h and the first continuous-update
 * step) and the callback-name lookup and text of the system options. Run
 * once when the
 * program is loaded. */
void init_definition_hooks();
