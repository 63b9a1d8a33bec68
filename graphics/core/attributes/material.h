/*
 * material.h - the material record every colour given as text is parsed
 * into, the channel grammar ("diffuse=red, specular=white, gloss=20",
 * "diffuse texture=(wood, stone)"), the diffuse texture list, and the
 * merge, copy, comparison, release and writing of materials.
 *
 * A material holds a diffuse colour and the colours of four further
 * channels with the texts that set them, six single texture slots and a
 * diffuse texture list (counted references to texture definitions), gloss,
 * index and opacity, and a channel mask of what it holds. Colours are kept
 * in the colour model (hue, lightness, chroma; color_expressions.h) while a
 * specification is parsed and inside colour-name definitions; colour
 * attributes and colour maps convert them to RGB. A zero-filled record is
 * an empty material.
 *
 * Texts come from callers: every read is bounded by the given length.
 * Failures are silent and total: the material is released and empty.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_texture;
struct tt_texture_context;

/* Channel bits: the material's flags, the channel mask of one parsed item. */
#define TT_MATERIAL_CHANNEL_BITS(X)              \
    X(MATERIAL_DIFFUSE, 0x1)                     \
    X(MATERIAL_SPECULAR, 0x2)                    \
    X(MATERIAL_MIRROR, 0x4)                      \
    X(MATERIAL_TRANSMISSION, 0x8)                \
    X(MATERIAL_EMISSION, 0x10)                   \
    X(MATERIAL_GLOSS, 0x20)                      \
    X(MATERIAL_INDEX, 0x40)                      \
    X(MATERIAL_DIFFUSE_TEXTURE, 0x100)           \
    X(MATERIAL_SPECULAR_TEXTURE, 0x200)          \
    X(MATERIAL_MIRROR_TEXTURE, 0x400)            \
    X(MATERIAL_TRANSMISSION_TEXTURE, 0x800)      \
    X(MATERIAL_EMISSION_TEXTURE, 0x1000)         \
    X(MATERIAL_BUMP, 0x2000)                     \
    X(MATERIAL_ENVIRONMENT, 0x4000)
#define TT_MATERIAL_CHANNEL(name, value) constexpr uint32_t name = value;
TT_MATERIAL_CHANNEL_BITS(TT_MATERIAL_CHANNEL)
#undef TT_MATERIAL_CHANNEL

/* The diffuse colour and the diffuse texture list together: what a bare
 * value names. */
constexpr uint32_t MATERIAL_DIFFUSE_BOTH = MATERIAL_DIFFUSE | MATERIAL_DIFFUSE_TEXTURE;

/* Flags of a diffuse texture list entry. */
constexpr uint32_t SPEC_ITEM_COLOR = 0x1;   // set by the draw-time resolution: written with its colour
constexpr uint32_t SPEC_ITEM_MORE = 0x2;    // set by the draw-time resolution: entries follow
constexpr uint32_t SPEC_ITEM_LAST = 0x4;    // the last entry of a list as it was given

/* One entry of a diffuse texture list. */
struct tt_color_spec_item {
    tt_color_spec_item *next;
    tt_texture *definition;  // one reference (a texture or a placeholder), or null
    tt_counted_text name;    // the value text that named it
    int32_t position;        // 0 for the first value of the list
    uint32_t flags;          // SPEC_ITEM_ bits
};

/* Slots of the single textures: specular, mirror, transmission, emission,
 * bump, environment. */
constexpr int MATERIAL_TEXTURE_SLOTS = 6;
constexpr int MATERIAL_CHANNEL_COLORS = 4;  // specular, mirror, transmission, emission

struct tt_material {
    tt_texture *textures[MATERIAL_TEXTURE_SLOTS];  // one reference each, or null
    tt_color_spec_item *diffuse_textures;          // the diffuse texture list, or null
    float diffuse[3];
    tt_counted_text diffuse_text;                  // the value text that set the diffuse colour
    float channel_colors[MATERIAL_CHANNEL_COLORS][3];
    tt_counted_text channel_texts[MATERIAL_CHANNEL_COLORS];
    uint32_t channel_words[MATERIAL_CHANNEL_COLORS];  // carried by copy and merge only
    uint32_t general_words;                        // channels given with their general word
    float gloss;
    float index;
    float opacity;                                 // 1 - lightness of the transmission colour
    uint32_t flags;                                // MATERIAL_ channels held
};

/* The colour bit of channel colour i (0 specular ... 3 emission) and the
 * texture bit of single slot i (0 specular ... 5 environment). */
constexpr uint32_t channel_color_bit(int i) { return MATERIAL_SPECULAR << i; }
constexpr uint32_t texture_slot_bit(int i) { return MATERIAL_SPECULAR_TEXTURE << i; }

/* Parses a material specification of `length` characters into
 * `material`, which the caller zero-fills; the caller lower-cases the
 * text. Values are evaluated with the textures of `context` (or none).
 * Answers -1 on success; 0 on failure, the material then released and
 * empty. */
int32_t parse_material_spec(const char *text, int32_t length, tt_material *material,
                            const tt_texture_context *context = nullptr);

/* Stores one value (`length` characters) into the channels of `mask` at
 * list position `position`. -1 on success, 0 when the value does not
 * evaluate or does not fit the channels (the material keeps what it had). */
int32_t apply_channel_value(const char *value, int32_t length, tt_material *material,
                            const tt_texture_context *context, int32_t position, uint32_t mask);

/* Copies a material: every reference counted, the diffuse list entry by
 * entry, texts copied; channel colours only where flagged. `out` is
 * overwritten (not released). */
void copy_material(tt_material *out, const tt_material *in);

/* Releases the references, list entries and texts of `count` consecutive
 * materials and empties them (the records' memory stays with the caller). */
void free_materials(tt_material *materials, int32_t count);

/* Releases one material (free_materials with count 1). */
void release_material(tt_material *material);

/* -1 when equal (flags, general words, the same definitions in the same
 * order in both diffuse lists, colours, texture references, opacity,
 * gloss and index where flagged), 0 otherwise. */
int32_t materials_equal(const tt_material *a, const tt_material *b);

/* Merges `newer` into `older` channel by channel, as a colour setting does
 * for a target that already has a material; the older entry's value text
 * `older_text` is dropped, and taken from `newer_text` when the newer
 * flags cover all older ones. -1 when anything changed. */
int32_t merge_material(tt_material *older, tt_counted_text *older_text, const tt_material *newer,
                       const tt_counted_text *newer_text);

/* A zeroed list entry holding one new reference of `definition` (which may
 * be null). */
tt_color_spec_item *new_color_spec_item(tt_texture *definition);
tt_color_spec_item *copy_color_spec_item(const tt_color_spec_item *item);
tt_color_spec_item *copy_color_spec_items(const tt_color_spec_item *list);

/* A new list from two lists ordered by position: an entry only in one is
 * copied; at one position the newer wins unless its definition is named
 * "*"; a newer entry that ends its list (SPEC_ITEM_LAST) ends the result. */
tt_color_spec_item *merge_color_spec_items(const tt_color_spec_item *older, const tt_color_spec_item *newer);

/* Frees a list: names and references. */
void free_color_spec_items(tt_color_spec_item *list);

/* Writes a material in the grammar into [out, end): only the channels of
 * `filter` (and no channel words) when it is non-zero; in parentheses with
 * `parenthesise` when no filter is given and more than one channel is
 * written. Answers the new end of the text (no terminator), or null when
 * it does not fit. */
char *format_material(char *out, char *end, const tt_material *material, uint32_t filter, bool parenthesise);
