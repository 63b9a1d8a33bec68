/*
 * definitions.h - named things that are not segments: alias entries,
 * callback names, colour names with their "er" and "ish" forms, and
 * stroked fonts with their glyph data.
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

#include "attributes/material.h"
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

/* ---- colour names ---- */

/* Chains of the colour-name table when it is made; it doubles them
 * whenever it holds more than two names per chain. */
constexpr int32_t COLOR_NAME_BUCKETS = 128;

/* Kinds of colour name. */
#define TT_COLOR_NAME_KINDS(X)  \
    X(COLOR_NAME_PLAIN, 0)      \
    X(COLOR_NAME_ER, 1)         \
    X(COLOR_NAME_ISH, 2)
#define TT_COLOR_NAME_KIND(name, value) constexpr int32_t name = value;
TT_COLOR_NAME_KINDS(TT_COLOR_NAME_KIND)
#undef TT_COLOR_NAME_KIND

struct tt_color_definition;

/* A colour-name entry (not an object). */
struct tt_color_name {
    tt_color_name *next_of_definition;
    tt_color_definition *definition;
    tt_color_name *chain_next;
    tt_color_name **chain_link;  // the link that points at this entry
    tt_counted_text name;        // owned, folded
    int32_t kind;                // COLOR_NAME_...
};

/* A colour definition (type 69). */
struct tt_color_definition {
    tt_object_header header;
    tt_color_name *names;      // newest first
    tt_material material;
    tt_counted_text text;      // canonical definition text
};

struct tt_color_name_table {
    tt_color_name **buckets;   // bucket_count chains, by the name's hash
    int32_t bucket_count;      // a power of two, COLOR_NAME_BUCKETS at first
    int32_t entry_count;       // names in the chains
    int32_t longest_name;      // no name in the table is longer (a bound: not lowered when names go)
};

/* The link holding the entry of that (folded) name, or the empty link at
 * the end of its chain. */
tt_color_name **find_color_name(const char *name, int32_t length);

/* A length no colour name exceeds: a text longer than it names no colour. */
int32_t longest_color_name();

/* Adds the names of a comma-separated list to a definition with `kind`.
 * An empty text succeeds adding nothing. Fails (false) on an element that
 * is empty or does not begin with a letter; the names added before stay. */
bool parse_color_name_list(const char *text, tt_color_definition *definition, int32_t kind);

/* Start-up's "Define Default Colors (internal)" phase: the 73 default
 * colour definitions. */
void define_default_colors();

/* Detach hook of colour definitions: unlinks and frees each name entry. */
void release_color_definition_uses(tt_object_header *definition);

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
 * of callback names, colours and fonts, start-up's segment deletion, the
 * scene's part of start-up (environment_startup.h and the first
 * continuous-update step), the callback-name lookup and text of the system
 * options, and the detach hook of colour definitions. Run once when the
 * program is loaded. */
void init_definition_hooks();
