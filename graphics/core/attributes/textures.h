/*
 * textures.h - texture definitions: where an image comes from and how it
 * is mapped and sampled, the per-segment lists of definitions (attribute
 * type 32), placeholders for names not defined yet and their resolution
 * against the definitions visible where a material is used.
 *
 * A definition is a database object (type 73) held by counted references:
 * the list that names it, the image it was made from, and every material
 * and resolved copy that refers to it. Global definitions live in the
 * root segment's list; local ones in the list of the segment that defines
 * them. Names are unique within one list; a new name goes to the front.
 *
 * Option texts come from callers and are parsed by the option parser
 * against the texture keyword table; a definition that does not parse is
 * discarded without effect.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;
struct tt_image;
struct tt_matrix;

/* Option bits of a definition (which options it sets, by keyword code) and
 * its state bits. */
#define TT_TEXTURE_OPTION_BITS(X)                 \
    X(TEXTURE_PARAMETERIZATION, 0x1)              \
    X(TEXTURE_PARAMETER_OFFSET, 0x2)              \
    X(TEXTURE_TRANSFORM, 0x4)                     \
    X(TEXTURE_TILING, 0x8)                        \
    X(TEXTURE_SOURCE, 0x10)                       \
    X(TEXTURE_INTERPOLATION, 0x20)                \
    X(TEXTURE_DECIMATION, 0x40)                   \
    X(TEXTURE_RED_MAPPING, 0x80)                  \
    X(TEXTURE_GREEN_MAPPING, 0x100)               \
    X(TEXTURE_BLUE_MAPPING, 0x200)                \
    X(TEXTURE_ALPHA_MAPPING, 0x400)               \
    X(TEXTURE_VALUE_SCALE, 0x800)                 \
    X(TEXTURE_CACHING, 0x1000)                    \
    X(TEXTURE_FROM_IMAGE, 0x2000)                 \
    X(TEXTURE_TRANSPARENT, 0x4000)                \
    X(TEXTURE_LAYOUT, 0x8000)                     \
    X(TEXTURE_PLACEHOLDER, 0x10000)               \
    X(TEXTURE_MODULATE, 0x20000)                  \
    X(TEXTURE_DOWN_SAMPLE, 0x40000)               \
    X(TEXTURE_DECAL, 0x80000)                     \
    X(TEXTURE_SOURCE_CALLBACK, 0x100000)          \
    X(TEXTURE_SUBSTITUTE, 0x200000)               \
    X(TEXTURE_RESOLVED, 0x400000)

/* The option-values word: which of the switch options are on. */
#define TT_TEXTURE_VALUE_BITS(X)          \
    X(TEXTURE_VALUE_MODULATE, 0x1)        \
    X(TEXTURE_VALUE_NO_DOWN_SAMPLE, 0x2)  \
    X(TEXTURE_VALUE_DECAL, 0x4)           \
    X(TEXTURE_VALUE_NO_CACHING, 0x8)      \
    X(TEXTURE_VALUE_CALLBACK, 0x20)

#define TT_TEXTURE_WORD(name, value) constexpr uint32_t name = value;
TT_TEXTURE_OPTION_BITS(TT_TEXTURE_WORD)
TT_TEXTURE_VALUE_BITS(TT_TEXTURE_WORD)
#undef TT_TEXTURE_WORD

/* The four channel mappings as one group. */
constexpr uint32_t TEXTURE_CHANNEL_MAPPINGS =
    TEXTURE_RED_MAPPING | TEXTURE_GREEN_MAPPING | TEXTURE_BLUE_MAPPING | TEXTURE_ALPHA_MAPPING;

/* A texture definition (type 73; owner: the world for global definitions,
 * else the defining segment). */
struct tt_texture {
    tt_object_header header;
    tt_counted_text name;            // lower case
    tt_counted_text source;          // an image or another texture
    int32_t name_key;                // texture_name_key of the name
    int32_t source_key;
    tt_image *image;                 // source image (one reference), or null
    intptr_t driver_word;            // the drivers' per-texture data; cleared on every copy
    tt_segment *transform_segment;   // named by "transform" (one reference), or null
    tt_matrix *transform;            // counted matrix record, or null
    float value_scale[2];            // minimum, maximum
    float draw_scale;                // read by the draw-time resolution; 1 by default
    float draw_color[3];
    uint32_t options;                // TEXTURE_ option and state bits
    uint32_t values;                 // TEXTURE_VALUE_ bits
    int32_t parameter_offset;        // never negative
    uint8_t parameterization;
    uint8_t layout;
    uint8_t tiling;
    uint8_t interpolation;           // 1 (bilinear) by default
    uint8_t decimation;
    uint8_t channels[4];             // red, green, blue, alpha mappings
    tt_object_header *source_callback;  // callback-name definition (one reference), or null
    // The image a device is handed for this definition: RGBA, sized for
    // the device, derived from the source image (one reference), or null.
    // Made by prepare_device_image (update/driver_images.h); not copied.
    tt_image *device_image;
};

/* The texture-definitions attribute (type 32). */
struct tt_texture_definitions {
    tt_object_header header;
    int32_t count;
    tt_texture **definitions;        // one reference each
    int32_t *keys;                   // name keys, in step with the definitions
};

/* The definitions visible where a colour is used, nearest first. The
 * arrays are borrowed by whoever evaluates colours with the context. */
struct tt_texture_context {
    int32_t count;
    tt_texture *const *definitions;
    const int32_t *keys;
};

/* The key of a name: its length in the low 8 bits, the sum of its bytes
 * as signed 8-bit values above them; 0 for an empty name. */
int32_t texture_name_key(const char *name, int32_t length);

/* A fresh default definition (reference count 1, owner `owner` or the
 * world): interpolation filter bilinear, value scale 0 to 1, draw scale 1;
 * or, given `from`, a copy of it (image, callback and segment counted, the
 * matrix record copied, the driver word cleared). */
tt_texture *copy_texture_definition(const tt_texture *from, tt_object_header *owner = nullptr);

/* Parses a texture option string into `texture`; -1 on success, 0 when an
 * item is malformed, a keyword or value lies outside the tables or the
 * named source callback is not defined (the definition may then be part
 * changed; callers discard it). */
int32_t parse_texture_options(tt_texture *texture, const char *text);

/* Makes a definition named `name` (lower case) from `image` (or null) and
 * `options` (or null) for `owner` (a segment, or null for a global one).
 * Answers the new definition (one reference, the caller's), or null when
 * the options fail, when there is neither a source nor an image nor a
 * callback, or when an existing definition of the owner's list was updated
 * in place instead. */
tt_texture *build_texture_definition(tt_segment *owner, tt_image *image, const tt_counted_text &name,
                                     const char *options);

/* The two halves of build_texture_definition, so that entry points parse
 * before they take the database lock: a new definition with the parsed
 * options (null when they fail or the name is empty), and the rest of the
 * building (image link, the source check, the update of a namesake in
 * place) with the reference of `parsed` handed over. */
tt_texture *parse_texture_definition(tt_segment *owner, const tt_counted_text &name, const char *options);
tt_texture *finish_texture_definition(tt_segment *owner, tt_image *image, tt_texture *parsed);

/* Stores `texture` (one reference handed over) in the texture-definitions
 * list of `segment` through the attribute store, replacing a namesake as
 * the list rules say. */
void store_texture_definition(tt_segment *segment, tt_texture *texture);

/* A texture named after an image and local to `segment` (image insertion
 * with texture options); the image and the definition refer to each
 * other. */
void define_image_texture(tt_image *image, tt_segment *segment, const char *options);

/* The definition of that name in the segment's own list (no reference of
 * its own), or null; an empty name is never found. */
tt_texture *find_texture_name(tt_segment *segment, const char *name, int32_t length);

/* The same for the calling thread's open segment (an open geometry item
 * or include first opens its segment); null with no segment open. */
tt_texture *find_local_texture(const char *name, int32_t length);

/* A placeholder for a colour value that names no colour: name and source
 * are the value text, flag TEXTURE_PLACEHOLDER. One reference, the
 * caller's. */
tt_texture *new_placeholder_texture(const char *text, int32_t length);

/* Resolves a definition against a context: a new resolved definition
 * (TEXTURE_RESOLVED; one reference, the caller's), or null when its source
 * is found nowhere and `make_missing` is 0. With `make_missing` a missing
 * source gives the 2 x 2 checkerboard substitute. */
tt_texture *resolve_texture_definition(const tt_texture *texture, const tt_texture_context *context,
                                       int32_t make_missing);

/* Collects the definitions visible at `segment`: its own list, then each
 * ancestor's up to the root (whose list holds the global definitions),
 * nearest first. The arrays are pool memory released with
 * free_texture_context; references are not counted (the lists hold them
 * while the caller holds the database lock). */
void collect_texture_context(tt_segment *segment, tt_texture_context *context);
void free_texture_context(tt_texture_context *context);

/* Removes a local definition from its segment's list (the arrays shrink by
 * one, the list's reference is dropped); nothing for global definitions or
 * definitions no list holds. */
void unlink_local_texture(tt_texture *texture);

/* Drops a deleted transform segment (and the matrix with it) and a matrix
 * no longer wanted; without a matrix, takes the texture matrix of the
 * transform segment when the matrix code answers one. */
void refresh_texture_transform(tt_texture *texture);

/* Writes the definition in the option grammar into `out` (bounded by the
 * "c string length" option); -1 when anything was written. */
int32_t format_texture_definition(const tt_texture *texture, char *out);

/* Whether 16 floats (or null) are the identity: -1 yes, 0 no. */
int32_t matrix_is_identity(const float *matrix);

