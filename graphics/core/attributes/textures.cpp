/*
 * textures.cpp - texture definitions: the option grammar and its keyword
 * table, definition lists and their builder, placeholders, resolution, the
 * checkerboard substitute, writing, and the Define_, Show_ and UnDefine_
 * entry points.
 *
 * Relies on the option parser (options.h), the attribute store for the
 * type 32 lists, the callback-name lookup of the hook table, the image
 * constructor (geometry/image.h) and pathname lookup for "transform".
 * Definition lists are small arrays; a list is rebuilt whole each time it
 * changes, as attribute records are.
 */
#include "attributes/textures.h"

#include <cstring>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/matrices.h"
#include "attributes/net_lookup.h"
#include "database/containers.h"
#include "database/copy.h"
#include "database/delete.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "database/geometry_records.h"
#include "database/image_words.h"
#include "math/compute_matrix.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* ---- value tables ---- */

struct tt_texture_word {
    const char *word;
    // Stored as it stands in the matching byte field of the texture, and used as the index into
    // the name tables below, so the two sets of tables must agree on each code.
    uint8_t code;
};

// Several words may share a code: "normal" and "surface normal" both give 6, and writing code 6
// back yields "surface normal". No word gives 13, and the name table has a null in that place.
const tt_texture_word parameterization_words[] = {
    {"unknown", 0}, {"u", 1}, {"uv", 2}, {"uvw", 3}, {"object", 4}, {"world", 5}, {"normal", 6},
    {"surface normal", 6}, {"reflection", 7}, {"reflection normal", 7}, {"reflection vector", 7},
    {"natural", 8}, {"natural uv", 8}, {"local pixels", 9}, {"outer pixels", 10}, {"local window", 11},
    {"outer window", 12}, {"sphere", 14}, {"sphere map", 14}, {"cylinder", 15}, {"cylinder map", 15},
    {"physical reflection", 16},
};
const tt_texture_word layout_words[] = {
    {"unknown", 0}, {"rectilinear", 1}, {"rectangular", 1}, {"spherical", 2}, {"hemispherical", 3},
    {"hemispheres", 3}, {"cubic faces", 4}, {"cubic", 4}, {"cube", 4},
};
// "on" and "off" are read per table: here they mean repeat (0) and clamp (1), while in the filter
// tables below "off" is 0.
const tt_texture_word tiling_words[] = {{"repeat", 0}, {"on", 0}, {"clamp", 1}, {"off", 1}, {"no", 1}, {"mirror", 2}};
const tt_texture_word interpolation_words[] = {
    {"off", 0}, {"no", 0}, {"bilinear", 1}, {"on", 1}, {"gaussian", 5}, {"stochastic", 6},
};
// The codes leave gaps, which decimation_names must fill with nulls so that index 3 is "mipmap"
// and index 7 is "anisotropic".
const tt_texture_word decimation_words[] = {{"off", 0}, {"no", 0}, {"mipmap", 3}, {"on", 3}, {"anisotropic", 7}};
const tt_texture_word channel_words[] = {
    {"off", 0}, {"no", 0}, {"red", 1}, {"green", 2}, {"blue", 3}, {"alpha", 4}, {"zero", 5}, {"one", 6},
    {"luminance", 7},
};

template <size_t N>
bool find_word(const tt_texture_word (&table)[N], const tt_counted_text &text, uint8_t *code)
{
    // The lengths are compared first, so "u" does not match "uv", and the counted text needs no
    // terminating zero. The match is exact, case included.
    for (const tt_texture_word &w : table)
        if (static_cast<size_t>(text.length) == std::strlen(w.word) &&
            std::memcmp(text.text, w.word, static_cast<size_t>(text.length)) == 0) {
            *code = w.code;
            return true;
        }
    // On a miss `*code` is left as it was, so the texture field the caller passed in keeps its
    // earlier value.
    return false;
}

/* Words written back, by code. */
const char *const parameterization_names[] = {
    "unknown", "u", "uv", "uvw", "object", "world", "surface normal", "reflection vector", "natural uv",
    "local pixels", "outer pixels", "local window", "outer window", nullptr, "sphere map", "cylinder map",
    "physical reflection",
};
// The position in each of these tables is the code, so a new entry goes at the index of its code
// and not simply at the end.
const char *const layout_names[] = {"unknown", "rectilinear", "spherical", "hemispherical", "cubic faces"};
const char *const tiling_names[] = {"repeat", "clamp", "mirror"};
const char *const interpolation_names[] = {"off", "bilinear", "trilinear", nullptr, nullptr, "gaussian", "stochastic"};
const char *const decimation_names[] = {"off", nullptr, nullptr, "mipmap", nullptr, nullptr, nullptr, "anisotropic"};
const char *const channel_names[] = {"off", "red", "green", "blue", "alpha", "zero", "one", "luminance"};

template <size_t N>
const char *name_by_code(const char *const (&table)[N], uint8_t code)
{
    // A null comes back both for a code past the end and for a gap in the table, for instance
    // interpolation code 3. The writer leaves the option out in both cases.
    return code < N ? table[code] : nullptr;
}

/* ---- keyword table ---- */

const tt_option_keyword texture_rows[] = {
    option_row(TEXTURE_SOURCE, "source", OPTION_NAME, 1, 0),
    option_row(TEXTURE_PARAMETER_OFFSET, "parameter offset", OPTION_INTEGER, 1, 1),
    option_row(TEXTURE_PARAMETERIZATION, "parameterization source", OPTION_NAME, 1, 0),
    option_row(TEXTURE_PARAMETERIZATION, "parameter source", OPTION_NAME, 1, 0),
    option_row(TEXTURE_LAYOUT, "layout", OPTION_NAME, 1, 1),
    option_row(TEXTURE_TRANSFORM, "transform", OPTION_TEXT, 1, 1),
    option_row(TEXTURE_TILING, "tiling", OPTION_NAME, -1, 1),
    option_row(TEXTURE_INTERPOLATION, "interpolation filter", OPTION_NAME, -1, 1),
    option_row(TEXTURE_DECIMATION, "decimation filter", OPTION_NAME, -1, 1),
    option_row(TEXTURE_RED_MAPPING, "red channel mapping", OPTION_NAME, 1, 1),
    option_row(TEXTURE_GREEN_MAPPING, "green channel mapping", OPTION_NAME, 1, 1),
    option_row(TEXTURE_BLUE_MAPPING, "blue channel mapping", OPTION_NAME, 1, 1),
    option_row(TEXTURE_ALPHA_MAPPING, "alpha channel mapping", OPTION_NAME, 1, 1),
    option_row(TEXTURE_VALUE_SCALE, "value scale", OPTION_NUMBER, 2, 1),
    option_row(TEXTURE_CACHING, "caching", OPTION_NONE, 0, 1),
    option_row(TEXTURE_DOWN_SAMPLE, "down sample", OPTION_NONE, 0, 1),
    option_row(TEXTURE_DOWN_SAMPLE, "down sampling", OPTION_NONE, 0, 1),
    option_row(TEXTURE_DOWN_SAMPLE, "downsample", OPTION_NONE, 0, 1),
    option_row(TEXTURE_DOWN_SAMPLE, "downsampling", OPTION_NONE, 0, 1),
    option_row(TEXTURE_DOWN_SAMPLE, "down-sample", OPTION_NONE, 0, 1),
    option_row(TEXTURE_DOWN_SAMPLE, "down-sampling", OPTION_NONE, 0, 1),
    option_row(TEXTURE_MODULATE, "modulate", OPTION_NONE, 0, 1),
    option_row(TEXTURE_DECAL, "decal", OPTION_NONE, 0, 1),
    option_row(TEXTURE_SOURCE_CALLBACK, "source callback", OPTION_NAME, 1, 1),
};
// Adding or removing a keyword must change this number too, synonyms included: "down sample" alone
// takes up six rows.
static_assert(sizeof texture_rows / sizeof texture_rows[0] == 24, "the texture keyword table has 24 rows");

/* ---- records ---- */

void hold(tt_object_header *o)
{
    // Lets callers pass an optional link, such as an image or a callback that may not be set,
    // without testing it first.
    if (o)
        add_reference(o);
}

void release_matrix(tt_matrix *&m)
{
    // Matrices carry a plain count instead of an object header, so they are freed here and not
    // through the release list. With a count of 2 the matrix survives with 1; with a count of 1 it
    // is freed.
    if (m && --m->reference_count <= 0)
        pool_free(sizeof(tt_matrix), m);
    // The caller's pointer is cleared in both cases, so releasing the same field twice does no
    // harm and a freed matrix is not reached through it.
    m = nullptr;
}

tt_matrix *copy_matrix(const tt_matrix *m)
{
    if (!m)
        return nullptr;
    auto *copy = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    *copy = *m;
    // The assignment above brought along the source's count and cached pointer. The copy has one
    // holder, so a count of, say, 3 would keep it from being freed, and the cached pointer belongs
    // to the source.
    copy->reference_count = 1;
    copy->cached = nullptr;
    return copy;
}

void free_texture(tt_object_header *object, tt_release_list *pending)
{
    // Texts and the matrix belong to this record and go at once, while the held objects are passed
    // to release_held with the pending list. The record itself is freed last, since the fields are
    // read from it up to then.
    auto *t = reinterpret_cast<tt_texture *>(object);
    free_counted_text(&t->name);
    free_counted_text(&t->source);
    release_held(pending, reinterpret_cast<tt_object_header *>(t->image));
    release_held(pending, reinterpret_cast<tt_object_header *>(t->transform_segment));
    release_matrix(t->transform);
    release_held(pending, t->source_callback);
    release_held(pending, reinterpret_cast<tt_object_header *>(t->device_image));
    pool_free(sizeof(tt_texture), object);
}
const tt_release_registration texture_release(TYPE_TEXTURE, free_texture);

void free_definition_arrays(int32_t count, tt_texture **definitions, int32_t *keys)
{
    // The byte sizes are worked out from `count`, so it must be the count the arrays were
    // allocated with. Code that shrinks a list therefore frees the old arrays before it stores the
    // new count.
    if (definitions)
        pool_free(static_cast<size_t>(count) * sizeof(tt_texture *), definitions);
    if (keys)
        pool_free(static_cast<size_t>(count) * sizeof(int32_t), keys);
}

void free_texture_definitions(tt_object_header *object, tt_release_list *pending)
{
    auto *list = reinterpret_cast<tt_texture_definitions *>(object);
    // The list owns one reference to each of its definitions. Those are given up before the array
    // is freed, as the pointers are read from it.
    for (int32_t i = 0; i < list->count; ++i)
        release_held(pending, &list->definitions[i]->header);
    free_definition_arrays(list->count, list->definitions, list->keys);
    pool_free(sizeof(tt_texture_definitions), object);
}
const tt_release_registration texture_definitions_release(TYPE_TEXTURE_DEFINITIONS, free_texture_definitions);

/* The copy rule: a list of copies of the definitions, each belonging to
 * the list's new owner (so that removing or redefining a texture on one
 * side leaves the other alone). */
tt_object_header *copy_texture_definitions(const tt_object_header *source, tt_object_header *owner)
{
    const auto *from = reinterpret_cast<const tt_texture_definitions *>(source);
    auto *list = static_cast<tt_texture_definitions *>(pool_alloc_zeroed(sizeof(tt_texture_definitions)));
    // An empty source gives a list with count 0 and null arrays, which the free routine and the
    // searches accept.
    if (from->count > 0 && from->definitions && from->keys) {
        list->count = from->count;
        list->definitions = pool_array<tt_texture *>(static_cast<size_t>(from->count));
        list->keys = pool_array<int32_t>(static_cast<size_t>(from->count));
        for (int32_t i = 0; i < from->count; ++i) {
            // The new record's owner is the new holder of the list; with a null owner,
            // copy_texture_definition falls back to the owner of the source definition. The images
            // stay shared and are held once more by each copy.
            list->definitions[i] = copy_texture_definition(from->definitions[i], owner);
            // The key depends on the name alone, and the name is copied unchanged, so the key need
            // not be worked out again.
            list->keys[i] = from->keys[i];
        }
    }
    return &list->header;
}
const tt_attribute_copy_registration texture_definitions_copy(TYPE_TEXTURE_DEFINITIONS, copy_texture_definitions);

/* An image leaves the scene: it and the texture it defines let go of each
 * other. */
void texture_image_deleted(tt_object_header *object)
{
    auto *image = reinterpret_cast<tt_image *>(object);
    // The image holds a reference to the texture and the texture holds one to the image. Such a
    // pair would keep itself alive for good, because neither count could reach zero, so the ring
    // is broken here.
    if (auto *texture = reinterpret_cast<tt_texture *>(image->texture)) {
        image->texture = nullptr;
        // The definition may have been given another image in the meantime. In that case its link
        // and the reference behind it belong to that other image and must stay.
        if (texture->image == image) {
            texture->image = nullptr;
            release_reference(object);
        }
        // Gives up the reference that image->texture stood for. It comes last because the texture
        // may be freed by it, and its fields are read above.
        release_reference(&texture->header);
    }
}

struct tt_texture_hooks_registration {
    // Static initialisation puts the routine into the deletion hooks, which lets the deletion code
    // call it without depending on textures.
    tt_texture_hooks_registration() { core_hooks.deletion.image_deleted = texture_image_deleted; }
};
const tt_texture_hooks_registration texture_hooks_registration;

bool texts_equal(const tt_counted_text &a, const tt_counted_text &b)
{
    // The length test comes first so that memcmp is not reached for empty texts, whose pointers
    // may be null.
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0);
}

void set_text(tt_counted_text *to, const tt_counted_text &from)
{
    // The old text is freed before the new one is copied, so `from` must not be the text held in
    // `*to`.
    free_counted_text(to);
    *to = make_counted_text(from.text, from.length);
}

/* Every option field of `from` (transform, value scale, masks, byte
 * options, draw words) into `to`; name, source and image stay. */
void take_options(tt_texture *to, const tt_texture *from)
{
    // The new segment is held before the old one is released, so that the release cannot take the
    // new one down with it. Equal pointers need no change in the counts.
    if (to->transform_segment != from->transform_segment) {
        hold(reinterpret_cast<tt_object_header *>(from->transform_segment));
        release_reference(reinterpret_cast<tt_object_header *>(to->transform_segment));
        to->transform_segment = from->transform_segment;
    }
    // The matrix is copied and not shared, so each texture can replace its own. `to` and `from`
    // must be different records: the matrix of `to` is gone before that of `from` is read.
    release_matrix(to->transform);
    to->transform = copy_matrix(from->transform);
    std::memcpy(to->value_scale, from->value_scale, sizeof to->value_scale);
    to->draw_scale = from->draw_scale;
    std::memcpy(to->draw_color, from->draw_color, sizeof to->draw_color);
    // This replaces the whole word, including state bits such as TEXTURE_FROM_IMAGE. Callers that
    // need such a bit on `to` have to set it again afterwards.
    to->options = from->options;
    to->values = from->values;
    to->parameter_offset = from->parameter_offset;
    to->parameterization = from->parameterization;
    to->layout = from->layout;
    to->tiling = from->tiling;
    to->interpolation = from->interpolation;
    to->decimation = from->decimation;
    std::memcpy(to->channels, from->channels, sizeof to->channels);
    if (to->source_callback != from->source_callback) {
        hold(from->source_callback);
        release_reference(to->source_callback);
        to->source_callback = from->source_callback;
    }
}

/* The options a definition can take from another. */
constexpr uint32_t TEXTURE_COPIED_OPTIONS = TEXTURE_CACHING | TEXTURE_DOWN_SAMPLE | TEXTURE_MODULATE | TEXTURE_DECAL |
                                            TEXTURE_SOURCE_CALLBACK | TEXTURE_TILING | TEXTURE_PARAMETERIZATION |
                                            TEXTURE_PARAMETER_OFFSET | TEXTURE_LAYOUT | TEXTURE_INTERPOLATION |
                                            TEXTURE_DECIMATION | TEXTURE_VALUE_SCALE | TEXTURE_CHANNEL_MAPPINGS;

/* Copies the options of `mask` (a subset of TEXTURE_COPIED_OPTIONS) from
 * `from` into `to` and marks them set; any one channel mapping brings all
 * four. */
void copy_options(tt_texture *to, const tt_texture *from, uint32_t mask)
{
    // Callers may pass a complete options word: bits for source, placeholder, resolved and the
    // like are dropped here, so they are neither copied nor marked as set in `to`.
    mask &= TEXTURE_COPIED_OPTIONS;
    // Each pair is an option bit, which says that the switch was given, and the value bit that
    // holds its state. Both are needed to tell "no decal" from a definition that does not mention
    // decal.
    const uint32_t switches[][2] = {
        {TEXTURE_CACHING, TEXTURE_VALUE_NO_CACHING},
        {TEXTURE_DOWN_SAMPLE, TEXTURE_VALUE_NO_DOWN_SAMPLE},
        {TEXTURE_MODULATE, TEXTURE_VALUE_MODULATE},
        {TEXTURE_DECAL, TEXTURE_VALUE_DECAL},
        {TEXTURE_SOURCE_CALLBACK, TEXTURE_VALUE_CALLBACK},
    };
    // Just the value bit of the chosen switch is replaced. If `from` says "no caching" and the
    // mask holds TEXTURE_CACHING, the no-caching bit is set in `to` while its modulate and decal
    // bits stay.
    for (const auto &s : switches)
        if (mask & s[0])
            to->values = (to->values & ~s[1]) | (from->values & s[1]);
    // The callback is a held object besides being a value bit, so its reference moves along with
    // the bit. A null callback in `from` clears the one in `to`.
    if ((mask & TEXTURE_SOURCE_CALLBACK) && to->source_callback != from->source_callback) {
        hold(from->source_callback);
        release_reference(to->source_callback);
        to->source_callback = from->source_callback;
    }
    if (mask & TEXTURE_TILING)
        to->tiling = from->tiling;
    if (mask & TEXTURE_PARAMETERIZATION)
        to->parameterization = from->parameterization;
    if (mask & TEXTURE_PARAMETER_OFFSET)
        to->parameter_offset = from->parameter_offset;
    if (mask & TEXTURE_LAYOUT)
        to->layout = from->layout;
    if (mask & TEXTURE_INTERPOLATION)
        to->interpolation = from->interpolation;
    if (mask & TEXTURE_DECIMATION)
        to->decimation = from->decimation;
    if (mask & TEXTURE_VALUE_SCALE)
        std::memcpy(to->value_scale, from->value_scale, sizeof to->value_scale);
    // The four mappings sit in one array that is copied whole. The mask is widened to match, so a
    // mask with the red mapping alone still marks green, blue and alpha as set.
    if (mask & TEXTURE_CHANNEL_MAPPINGS) {
        std::memcpy(to->channels, from->channels, sizeof to->channels);
        mask |= TEXTURE_CHANNEL_MAPPINGS;
    }
    to->options |= mask;
}

/* Takes from `from` each option `to` does not set itself. */
void inherit_unset_options(tt_texture *to, const tt_texture *from)
{
    // If `from` sets tiling and layout and `to` sets tiling, what remains is layout. The tiling of
    // `to` is thus kept even where it equals the default.
    uint32_t missing = from->options & ~to->options;
    // Channel mappings are copied as a group, so a single mapping set in `to` must hold back all
    // four. Otherwise its own red mapping would be overwritten when green is missing.
    if (to->options & TEXTURE_CHANNEL_MAPPINGS)
        missing &= ~TEXTURE_CHANNEL_MAPPINGS;
    copy_options(to, from, missing);
}

/* The image's transparency on a texture record drawn from it. */
void mark_transparency(tt_texture *t)
{
    // The bit is added and not cleared here. Code that gives a definition another image has to
    // take the old bit out itself.
    if (t->image && (t->image->image_flags & IMAGE_NOT_OPAQUE))
        t->options |= TEXTURE_TRANSPARENT;
}

tt_texture *resolve(const tt_texture *texture, const tt_texture_context *context, int32_t make_missing, int depth);

/* The 2 x 2 checkerboard that stands for a missing source. */
tt_texture *substitute_texture(const tt_texture *texture)
{
    tt_texture *s = copy_texture_definition(nullptr);
    // Interpolation is marked as set with the value 0, which is "off", so the hard edges between
    // the squares remain. The substitute bit tells this texture from one that was really found.
    s->options = TEXTURE_SUBSTITUTE | TEXTURE_RESOLVED | TEXTURE_INTERPOLATION;
    s->interpolation = 0;
    // Four RGBA pixels of four bytes, row by row: white, black, then black, white, all with alpha
    // 255. Without an image maker in the hooks the substitute has no image.
    const uint8_t pixels[16] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    s->image = core_hooks.image_maker ? core_hooks.image_maker(2, 2, IMAGE_RGBA, pixels) : nullptr;
    // The substitute answers to the name that was asked for, so the callers can treat it like a
    // resolved definition.
    set_text(&s->name, texture->name);
    s->name_key = texture->name_key;
    return s;
}

// Ends chains that run in a circle. If a has source b and b has source a, the search goes back and
// forth until depth 32, where no lookup is made and the source counts as missing.
constexpr int RESOLVE_DEPTH_LIMIT = 32;

tt_texture *resolve(const tt_texture *texture, const tt_texture_context *context, int32_t make_missing, int depth)
{
    // The end of a chain: the texture has pixels or a routine that supplies them. The work is done
    // on a copy, so the definition in the list is not marked or changed, and the caller owns the
    // new reference.
    if (texture->image || texture->source_callback) {
        tt_texture *copy = copy_texture_definition(texture);
        refresh_texture_transform(copy);
        copy->options |= TEXTURE_RESOLVED;
        mark_transparency(copy);
        return copy;
    }
    const tt_texture *found = nullptr;
    if (context && texture->source.length > 0 && depth < RESOLVE_DEPTH_LIMIT) {
        // A definition whose source is its own name refers to the next
        // definition of that name further along the context.
        int32_t start = 0;
        // In a context of five where this texture is entry 2, the search starts at 3. A texture
        // that is not in the context, such as a placeholder, leaves `self` at -1, so the search
        // starts at 0 and meets the nearest definition first.
        if (texts_equal(texture->source, texture->name)) {
            int32_t self = -1;
            for (int32_t i = 0; i < context->count && self < 0; ++i)
                if (context->definitions[i] == texture)
                    self = i;
            start = self + 1;
        }
        for (int32_t i = start; i < context->count; ++i) {
            const tt_texture *d = context->definitions[i];
            // The key is a cheap filter and the names decide, since different names can share a
            // key. The texture itself is left out so that it does not resolve to itself.
            if (d && d != texture && context->keys[i] == texture->source_key && texts_equal(d->name, texture->source)) {
                found = d;
                break;
            }
        }
    }
    tt_texture *result = nullptr;
    if (found) {
        // A found definition that has its own image needs no further search, so it is resolved
        // without a context.
        const bool stop_here = found->image || texture->source_callback;
        result = resolve(found, stop_here ? nullptr : context, make_missing, depth + 1);
    }
    // When nothing is to be made up, the null travels back through every level. Otherwise the
    // innermost level makes the checkerboard, and the outer levels put their names and settings on
    // it as on a real find.
    if (!result) {
        if (!make_missing)
            return nullptr;
        return substitute_texture(texture);
    }
    // The result takes the name of the referring texture. If "wood" has source "oak" and oak has
    // no source, the text "oak" moves from name to source without being freed; if oak has a
    // source, that one is kept and the name is freed.
    if (result->source.length == 0)
        result->source = result->name;
    else
        free_counted_text(&result->name);
    result->name = make_counted_text(texture->name.text, texture->name.length);
    result->name_key = texture->name_key;
    // The source text may just have changed, and lookups compare keys before texts, so the key is
    // worked out anew.
    result->source_key = texture_name_key(result->source.text, result->source.length);
    // A placeholder stands for a name alone, so it has no transform or settings to lay over the
    // definition it led to.
    if (!(texture->options & TEXTURE_PLACEHOLDER)) {
        // The definition's transform (its own matrix, or its transform
        // segment's texture matrix) applies after the one it refers to.
        tt_texture own{};
        // A temporary record lets refresh_texture_transform do its work without changing the
        // definition, which is const here. It holds the segment itself because the refresh may
        // release it and clear the link when the segment is no longer live.
        own.transform_segment = texture->transform_segment;
        own.transform = copy_matrix(texture->transform);
        if (own.transform_segment) {
            hold(&own.transform_segment->header);
            refresh_texture_transform(&own);
        }
        if (own.transform) {
            if (result->transform) {
                float product[16];
                // The transform of the definition referred to is the left factor and this one's
                // the right, so along a chain each level is applied after the one below it.
                // Swapping them would change the result for all but commuting matrices.
                matrix_product(result->transform->elements, own.transform->elements, product);
                tt_matrix *m = copy_matrix(result->transform);
                std::memcpy(m->elements, product, sizeof product);
                // The copied state describes the inverse of the old elements. It is cleared before
                // the adjoint is completed, as otherwise the old inverse would pass for that of
                // the product.
                m->inverse_state = 0;
                matrix_complete_adjoint(m);
                release_matrix(result->transform);
                result->transform = m;
            } else {
                result->transform = copy_matrix(own.transform);
            }
        }
        release_matrix(own.transform);
        // Tested again because the refresh above may already have dropped the link along with its
        // reference.
        if (own.transform_segment)
            release_reference(&own.transform_segment->header);
        // The definition's own settings go on top of what it refers to.
        copy_options(result, texture, texture->options);
    }
    result->options |= TEXTURE_RESOLVED;
    mark_transparency(result);
    return result;
}

/* The builder of the texture-definitions list (type 32): the old arrays
 * with the new definition put in, replacing a namesake. `data` is the new
 * definition; the list takes its reference (or releases it when an image
 * definition stays in its place). */
tt_object_header *add_texture_definition(tt_segment *, tt_object_header *old, const void *data)
{
    // The builder interface passes a const pointer, but this record is handed over: it may be
    // completed below, and its reference ends up in the list or is released.
    auto *texture = const_cast<tt_texture *>(static_cast<const tt_texture *>(data));
    const auto *previous = reinterpret_cast<const tt_texture_definitions *>(old);
    const int32_t old_count = previous ? previous->count : 0;
    int32_t same = -1;
    for (int32_t i = 0; i < old_count; ++i)
        if (previous->keys[i] == texture->name_key && texts_equal(previous->definitions[i]->name, texture->name)) {
            same = i;
            break;
        }
    if (same >= 0) {
        tt_texture *existing = previous->definitions[same];
        // A definition made from an image gives way to one that was written out under the same
        // name. Null means no change, so the reference that came with the texture has to be given
        // up here.
        if ((texture->options & TEXTURE_FROM_IMAGE) && !(existing->options & TEXTURE_FROM_IMAGE)) {
            release_reference(&texture->header);
            return nullptr;
        }
        // Handles a definition whose source is its own name, as when "wood" is defined with source
        // "wood" over an entry that has an image. That entry is about to leave the list, so its
        // image and the options not given anew are taken over now.
        if (!texture->image && existing->image && texts_equal(texture->source, existing->name)) {
            hold(reinterpret_cast<tt_object_header *>(existing->image));
            texture->image = existing->image;
            inherit_unset_options(texture, existing);
        }
    }
    const int32_t count = same >= 0 ? old_count : old_count + 1;
    auto *list = static_cast<tt_texture_definitions *>(pool_alloc_zeroed(sizeof(tt_texture_definitions)));
    list->count = count;
    list->definitions = pool_array<tt_texture *>(static_cast<size_t>(count));
    list->keys = pool_array<int32_t>(static_cast<size_t>(count));
    int32_t k = 0;
    // A new name goes to the front: c added to [a, b] gives [c, a, b]. A namesake is replaced in
    // its own place and the order stays, so b in [a, b] becomes [a, new b].
    if (same < 0) {
        list->definitions[k] = texture;
        list->keys[k++] = texture->name_key;
    }
    for (int32_t i = 0; i < old_count; ++i) {
        tt_texture *d = i == same ? texture : previous->definitions[i];
        // The old list still owns its references and gives them up when it is freed, so each kept
        // definition needs one more for the new list. The new texture came with its own.
        if (i != same)
            hold(&d->header);
        list->definitions[k] = d;
        list->keys[k++] = d->name_key;
    }
    return &list->header;
}

/* The segment whose list holds the global definitions. */
tt_segment *global_holder() { return root_segment(true); }

/* Normalised name of an entry point's argument. */
tt_counted_text normal_name(const char *name)
{
    tt_counted_text text{};
    // A null name gives an empty text, which the entry points treat as nothing to do.
    if (name)
        scan_name_token(name, &text, 0);
    return text;
}

} // namespace

int32_t texture_name_key(const char *name, int32_t length)
{
    if (!name || length <= 0)
        return 0;
    // The low byte holds the length and the bits above it the sum of the characters. For "uv" the
    // sum is 117 + 118 = 235, so the key is 235 * 256 + 2 = 60162. "uv" and "vu" share it, which
    // is why names are compared after keys.
    int32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<int8_t>(name[i]);
    // Unsigned arithmetic lets a large or negative sum wrap around without undefined behaviour,
    // and the low byte holds just the length modulo 256.
    return static_cast<int32_t>((static_cast<uint32_t>(length) & 0xFF) + static_cast<uint32_t>(sum) * 256u);
}

tt_texture *copy_texture_definition(const tt_texture *from, tt_object_header *owner)
{
    // The owner is the one given, else that of the source record, else the value of _TOLVAR.
    // unlink_local_texture later finds the list through this owner.
    auto *t = reinterpret_cast<tt_texture *>(new_object(
        sizeof(tt_texture), TYPE_TEXTURE,
        owner ? owner : from ? from->header.owner : reinterpret_cast<tt_object_header *>(_TOLVAR)));
    // The defaults are bilinear interpolation and a value scale from 0 to 1. Their option bits
    // stay clear, so they are not written out and count as unset when options are inherited.
    if (!from) {
        t->interpolation = 1;
        t->value_scale[1] = 1.0f;
        t->draw_scale = 1.0f;
        return t;
    }
    t->name = make_counted_text(from->name.text, from->name.length);
    t->source = make_counted_text(from->source.text, from->source.length);
    t->name_key = from->name_key;
    t->source_key = from->source_key;
    // The image is shared and held once more, while the matrix below is duplicated. The image's
    // own link back to a texture is left alone, and device_image is not carried over to the copy.
    t->image = from->image;
    hold(reinterpret_cast<tt_object_header *>(t->image));
    t->transform_segment = from->transform_segment;
    hold(reinterpret_cast<tt_object_header *>(t->transform_segment));
    t->transform = copy_matrix(from->transform);
    std::memcpy(t->value_scale, from->value_scale, sizeof t->value_scale);
    t->draw_scale = from->draw_scale;
    std::memcpy(t->draw_color, from->draw_color, sizeof t->draw_color);
    t->options = from->options;
    t->values = from->values;
    t->parameter_offset = from->parameter_offset;
    t->parameterization = from->parameterization;
    t->layout = from->layout;
    t->tiling = from->tiling;
    t->interpolation = from->interpolation;
    t->decimation = from->decimation;
    std::memcpy(t->channels, from->channels, sizeof t->channels);
    t->source_callback = from->source_callback;
    hold(t->source_callback);
    return t;
}

int32_t parse_texture_options(tt_texture *texture, const char *text)
{
    // Returns -1 for success and 0 for failure. Options ahead of the failing one have been applied
    // by then, so a record that fails is not fit for use; parse_texture_definition releases it.
    if (!texture || !text)
        return 0;
    tt_option_list *items = nullptr;
    if (!option_parser(text, keyword_table(texture_rows, static_cast<int32_t>(std::size(texture_rows))), &items, 0))
        return 0;
    bool ok = true;
    // Stops at the first option that fails. The item list is still freed after the loop, which is
    // why the cases set `ok` and do not return.
    for (tt_option_list *item = items; item && ok; item = item->next) {
        const uint32_t code = static_cast<uint32_t>(item->row->code);
        const bool no = item->negated != 0;
        const bool has_value = item->value_count > 0 && item->values;
        const bool textual = item->value_kind == OPTION_NAME || item->value_kind == OPTION_TEXT;
        // The values are an array whose type depends on value_kind, so they are read as text just
        // for the two textual kinds. For the others `name` stays null and `named` is false.
        const tt_counted_text *name = has_value && textual ? static_cast<const tt_counted_text *>(item->values) : nullptr;
        const bool named = name && name->length > 0;
        switch (code) {
        case TEXTURE_SOURCE:
            if (!named) {
                ok = false;
                break;
            }
            set_text(&texture->source, *name);
            texture->options |= code;
            break;
        case TEXTURE_PARAMETER_OFFSET: {
            int32_t v = 0;
            if (!no && has_value)
                v = *static_cast<const int32_t *>(item->values);
            // Negative offsets are raised to 0, so -3 is stored as 0. The negated form also clears
            // the option bit, which leaves the option open to be inherited, unlike an explicit 0.
            texture->parameter_offset = v < 0 ? 0 : v;
            if (no)
                texture->options &= ~code;
            else
                texture->options |= code;
            break;
        }
        case TEXTURE_PARAMETERIZATION:
            // A missing or unknown word fails the definition. The word is looked up just when
            // there is one, because `name` may be null.
            ok = named && find_word(parameterization_words, *name, &texture->parameterization);
            texture->options |= code;
            break;
        case TEXTURE_LAYOUT:
            // "no layout" goes back to unset and not to a set value of "unknown", so a layout from
            // another definition can still fill it in.
            if (no) {
                texture->layout = 0;
                texture->options &= ~code;
            } else {
                ok = named && find_word(layout_words, *name, &texture->layout);
                texture->options |= code;
            }
            break;
        case TEXTURE_TRANSFORM: {
            tt_segment *segment = nullptr;
            if (!no && named) {
                // The text may come with trailing blanks and one pair of matching quotes: `'a/b' `
                // becomes a/b. The blanks go first, since the closing quote is looked for at the
                // very end.
                std::string path(name->text, static_cast<size_t>(name->length));
                while (!path.empty() && path.back() == ' ')
                    path.pop_back();
                if (path.size() >= 2 && (path[0] == '\'' || path[0] == '"' || path[0] == '`') && path.back() == path[0])
                    path = path.substr(1, path.size() - 2);
                segment = find_one_segment(path.c_str());
            }
            // Holding comes before releasing in case the same segment is named again. A path that
            // finds no segment clears the link without failing the definition, and the link alone,
            // not an option bit, records that a transform is set.
            hold(reinterpret_cast<tt_object_header *>(segment));
            release_reference(reinterpret_cast<tt_object_header *>(texture->transform_segment));
            texture->transform_segment = segment;
            break;
        }
        // The keyword has three forms: negated it means clamp (1), with a word it takes the word's
        // code, and on its own it means repeat (0). All of them mark the option as set, so "no
        // tiling" is not overridden by inheritance.
        case TEXTURE_TILING:
            if (no)
                texture->tiling = 1;
            else if (named)
                ok = find_word(tiling_words, *name, &texture->tiling);
            else
                texture->tiling = 0;
            texture->options |= code;
            break;
        // On its own the keyword means bilinear (1), and negated it means off (0). The decimation
        // filter below works alike, with mipmap (3) for the bare keyword.
        case TEXTURE_INTERPOLATION:
            if (no)
                texture->interpolation = 0;
            else if (named)
                ok = find_word(interpolation_words, *name, &texture->interpolation);
            else
                texture->interpolation = 1;
            texture->options |= code;
            break;
        case TEXTURE_DECIMATION:
            if (no)
                texture->decimation = 0;
            else if (named)
                ok = find_word(decimation_words, *name, &texture->decimation);
            else
                texture->decimation = 3;
            texture->options |= code;
            break;
        case TEXTURE_RED_MAPPING:
        case TEXTURE_GREEN_MAPPING:
        case TEXTURE_BLUE_MAPPING:
        case TEXTURE_ALPHA_MAPPING: {
            // The channels array is ordered red, green, blue, alpha, and write_definition reads it
            // back in the same order.
            const int slot = code == TEXTURE_RED_MAPPING ? 0 : code == TEXTURE_GREEN_MAPPING ? 1
                             : code == TEXTURE_BLUE_MAPPING ? 2 : 3;
            if (no)
                texture->channels[slot] = 0;
            else
                ok = named && find_word(channel_words, *name, &texture->channels[slot]);
            texture->options |= code;
            break;
        }
        case TEXTURE_VALUE_SCALE:
            // Without two numbers the scale falls back to 0 to 1. The low end is kept from going
            // below 0, so (-0.5, 2) is stored as (0, 2); the high end is taken as given.
            if (no || item->value_count < 2) {
                texture->value_scale[0] = 0.0f;
                texture->value_scale[1] = 1.0f;
            } else {
                const auto *v = static_cast<const float *>(item->values);
                texture->value_scale[0] = v[0] < 0.0f ? 0.0f : v[0];
                texture->value_scale[1] = v[1];
            }
            texture->options |= code;
            break;
        case TEXTURE_CACHING:
            // Caching and down sampling are kept as "no" bits, so the negated form sets the bit
            // and a fresh record allows both. Modulate and decal are kept the other way round,
            // with the bit set for the positive form.
            texture->values = no ? texture->values | TEXTURE_VALUE_NO_CACHING : texture->values & ~TEXTURE_VALUE_NO_CACHING;
            texture->options |= code;
            break;
        case TEXTURE_DOWN_SAMPLE:
            texture->values = no ? texture->values | TEXTURE_VALUE_NO_DOWN_SAMPLE
                                 : texture->values & ~TEXTURE_VALUE_NO_DOWN_SAMPLE;
            texture->options |= code;
            break;
        case TEXTURE_MODULATE:
            texture->values = no ? texture->values & ~TEXTURE_VALUE_MODULATE : texture->values | TEXTURE_VALUE_MODULATE;
            texture->options |= code;
            break;
        case TEXTURE_DECAL:
            texture->values = no ? texture->values & ~TEXTURE_VALUE_DECAL : texture->values | TEXTURE_VALUE_DECAL;
            texture->options |= code;
            break;
        case TEXTURE_SOURCE_CALLBACK: {
            // "no source callback" still marks the option as set. Copying it over another
            // definition therefore removes that one's callback as well.
            if (no) {
                texture->values &= ~TEXTURE_VALUE_CALLBACK;
                release_reference(texture->source_callback);
                texture->source_callback = nullptr;
            } else {
                void (*routine)(void) = nullptr;
                tt_object_header *found = named && core_hooks.callback_name_lookup
                                              ? core_hooks.callback_name_lookup(name->text, name->length, &routine)
                                              : nullptr;
                // A name the lookup does not know, a missing name or an absent lookup hook fails
                // the definition, and the callback set before stays in place.
                if (!found) {
                    ok = false;
                    break;
                }
                // The reference is added first, because the callback found may be the one already
                // held; releasing that first could free it.
                add_reference(found);
                release_reference(texture->source_callback);
                texture->source_callback = found;
                texture->values |= TEXTURE_VALUE_CALLBACK;
            }
            texture->options |= code;
            break;
        }
        default:
            ok = false;
        }
    }
    free_option_list(items);
    return ok ? -1 : 0;
}

tt_texture *parse_texture_definition(tt_segment *owner, const tt_counted_text &name, const char *options)
{
    // Gives the caller a new reference, or null for an empty name or options that do not parse. No
    // list is searched or changed here, and finish_texture_definition must still work out the
    // keys.
    if (name.length <= 0)
        return nullptr;
    tt_texture *t = copy_texture_definition(nullptr, owner ? &owner->header : nullptr);
    t->name = make_counted_text(name.text, name.length);
    if (options && !parse_texture_options(t, options)) {
        release_reference(&t->header);
        return nullptr;
    }
    return t;
}

tt_texture *build_texture_definition(tt_segment *owner, tt_image *image, const tt_counted_text &name,
                                     const char *options)
{
    // The two halves exist separately so that the entry points can parse before they take the
    // lock. A failed parse gives null, which the second half passes on.
    return finish_texture_definition(owner, image, parse_texture_definition(owner, name, options));
}

tt_texture *finish_texture_definition(tt_segment *owner, tt_image *image, tt_texture *t)
{
    // Consumes the reference to `t`. Either `t` comes back to be stored, or it is released and
    // null comes back, because it had nothing to draw from or was merged into an existing
    // definition.
    if (!t)
        return nullptr;
    if (image) {
        hold(&image->geometry.header);
        t->image = image;
        // Makes the link mutual, with a reference in each direction; texture_image_deleted undoes
        // it. The new link is counted before the old texture is released.
        if (image->texture != &t->header) {
            add_reference(&t->header);
            release_reference(image->texture);
            image->texture = &t->header;
        }
        t->options |= TEXTURE_FROM_IMAGE;
        // Code 2 is "uv". The option bit stays clear, so this default is not written out as though
        // the definition had asked for it.
        if (!(t->options & TEXTURE_PARAMETERIZATION))
            t->parameterization = 2;
        // A definition made for an image is drawn from it as it stands:
        // pixels that let light through make it transparent, so that what
        // lies behind shows there and it is drawn in the transparent pass.
        mark_transparency(t);
    } else if (t->source.length == 0 && !t->source_callback) {
        // Without an image, a source or a callback there would be nothing to draw, so the
        // definition is dropped.
        release_reference(&t->header);
        return nullptr;
    }
    // The keys have to wait until the options are parsed, since the source comes from there. Lists
    // and lookups rely on both from here on.
    t->name_key = texture_name_key(t->name.text, t->name.length);
    t->source_key = texture_name_key(t->source.text, t->source.length);

    tt_segment *list_owner = owner ? owner : global_holder();
    // Image definitions and those naming themselves as source update a namesake in place, so
    // objects that hold the old record see the change. Other definitions go on to
    // add_texture_definition, which replaces the namesake in the list.
    if (list_owner && (image || texts_equal(t->source, t->name))) {
        if (tt_texture *existing = find_texture_name(list_owner, t->name.text, t->name.length)) {
            if (image) {
                if (existing->image != image) {
                    if (tt_image *old = existing->image) {
                        // The old image may have been linked to another texture since. Its link is
                        // undone just when it still points to this record, and it is cleared
                        // before the reference behind it is released.
                        if (old->texture == &existing->header) {
                            old->texture = nullptr;
                            release_reference(&existing->header);
                        }
                        existing->image = nullptr;
                        release_reference(&old->geometry.header);
                    }
                    hold(&image->geometry.header);
                    existing->image = image;
                    // The image pointed to `t` since the linking above, and now points to the
                    // record that stays. Releasing that link does not free `t`, because the
                    // reference passed in is still held.
                    add_reference(&existing->header);
                    release_reference(image->texture);
                    image->texture = &existing->header;
                }
                release_matrix(existing->transform);
                existing->draw_scale = t->draw_scale;
                std::memcpy(existing->draw_color, t->draw_color, sizeof existing->draw_color);
                // Transparency follows the pixels, so the old bit is taken out before the merge.
                // If the new image lets light through, mark_transparency has put the bit into the
                // options of `t`, and they are added back below.
                const uint32_t own = existing->options & ~TEXTURE_TRANSPARENT;
                inherit_unset_options(existing, t);
                // Transparent as its new image is.
                existing->options = own | t->options | TEXTURE_FROM_IMAGE;
            } else {
                // Here the new options replace the old ones outright, unset ones included. Name,
                // source and image of the existing definition stay, which is what a source equal
                // to its own name asks for.
                take_options(existing, t);
                existing->options |= t->options;
            }
            // Reached with the link still on `t` when the existing record already had this image
            // and the relinking above was skipped. Its reference has to go as well, or `t` would
            // stay alive after the release that follows.
            if (image && image->texture == &t->header) {
                image->texture = nullptr;
                release_reference(&t->header);
            }
            release_reference(&t->header);
            return nullptr;
        }
    }
    return t;
}

void store_texture_definition(tt_segment *segment, tt_texture *texture)
{
    if (!segment || !texture)
        return;
    // Goes through the attribute store so that the list is rebuilt by the builder. The caller's
    // reference to the texture passes to the builder and must not be released afterwards.
    set_segment_attribute(&segment->header,
                          tt_set_request{TYPE_TEXTURE_DEFINITIONS, add_texture_definition, texture});
}

void define_image_texture(tt_image *image, tt_segment *segment, const char *options)
{
    // A definition is found by its name, so an image without one gets none.
    if (!image || !segment || image->name.length <= 0)
        return;
    // Null also means that an existing definition of the name was updated in place, in which case
    // there is nothing left to store.
    if (tt_texture *t = build_texture_definition(segment, image, image->name, options))
        store_texture_definition(segment, t);
}

tt_texture *find_texture_name(tt_segment *segment, const char *name, int32_t length)
{
    if (!segment || !name || length <= 0)
        return nullptr;
    tt_object_header *found = find_segment_attribute(segment, TYPE_TEXTURE_DEFINITIONS, false);
    if (!found)
        return nullptr;
    const auto *list = reinterpret_cast<const tt_texture_definitions *>(found);
    // The key must be worked out the same way as the stored ones, from the normalised name, or the
    // quick comparison below would pass over the right entry.
    const int32_t key = texture_name_key(name, length);
    tt_texture *result = nullptr;
    for (int32_t i = 0; i < list->count; ++i) {
        const tt_texture *d = list->definitions[i];
        if (list->keys[i] == key && d->name.length == length &&
            std::memcmp(d->name.text, name, static_cast<size_t>(length)) == 0) {
            result = list->definitions[i];
            break;
        }
    }
    // The reference belonged to the list, and the texture is returned without one of its own. It
    // lasts as long as something else holds it, so callers keep the database lock while they use
    // it or add a reference.
    release_reference(found);
    return result;
}

tt_texture *find_local_texture(const char *name, int32_t length)
{
    tt_thread_context *context = current_context();
    if (!context)
        return nullptr;
    tt_segment *segment = nullptr;
    // The walk starts at the innermost open item and stops at the first segment, passing over
    // items of other kinds opened inside it. The marker at the bottom ends the list.
    for (tt_object_header *entry = context->open_top; entry && entry != &context->open_marker.header;
         entry = entry->next) {
        auto *open = reinterpret_cast<tt_open_list *>(entry);
        if (open->header.open_kind == OPEN_SEGMENT) {
            segment = as_segment(open->segment);
            break;
        }
    }
    return segment ? find_texture_name(segment, name, length) : nullptr;
}

tt_texture *new_placeholder_texture(const char *text, int32_t length)
{
    tt_texture *t = copy_texture_definition(nullptr);
    t->name = make_counted_text(text, length);
    // Name and source are the same text. As the placeholder is in no list, resolve searches the
    // context from its start and finds the nearest definition of that name.
    t->source = make_counted_text(text, length);
    t->name_key = texture_name_key(text, length);
    t->source_key = t->name_key;
    t->options |= TEXTURE_PLACEHOLDER;
    return t;
}

tt_texture *resolve_texture_definition(const tt_texture *texture, const tt_texture_context *context,
                                       int32_t make_missing)
{
    if (!texture)
        return nullptr;
    // The caller owns the record returned. It is a new one in each case, found or substituted, and
    // null is possible when make_missing is 0.
    return resolve(texture, context, make_missing, 0);
}

void collect_texture_context(tt_segment *segment, tt_texture_context *context)
{
    *context = tt_texture_context{};
    int32_t count = 0;
    // Two passes over the same owners, the first to size the arrays. Going upwards from the
    // segment puts the nearest definitions first, so that a local one hides a namesake further up.
    for (tt_segment *s = segment; s; s = as_segment(s->header.owner)) {
        if (tt_object_header *a = find_live_attribute(s->attributes, TYPE_TEXTURE_DEFINITIONS))
            count += reinterpret_cast<tt_texture_definitions *>(a)->count;
    }
    if (count == 0)
        return;
    auto **definitions = pool_array<tt_texture *>(static_cast<size_t>(count));
    auto *keys = pool_array<int32_t>(static_cast<size_t>(count));
    int32_t k = 0;
    for (tt_segment *s = segment; s; s = as_segment(s->header.owner)) {
        tt_object_header *a = find_live_attribute(s->attributes, TYPE_TEXTURE_DEFINITIONS);
        if (!a)
            continue;
        const auto *list = reinterpret_cast<tt_texture_definitions *>(a);
        for (int32_t i = 0; i < list->count && k < count; ++i) {
            // The pointers are borrowed and no references are added, so the context must not
            // outlive the lists it was collected from.
            definitions[k] = list->definitions[i];
            keys[k++] = list->keys[i];
        }
    }
    context->count = count;
    context->definitions = definitions;
    context->keys = keys;
}

void free_texture_context(tt_texture_context *context)
{
    if (!context)
        return;
    // Frees the two arrays but releases no textures, in keeping with the way they were collected.
    // The reset afterwards makes a second call harmless.
    free_definition_arrays(context->count, const_cast<tt_texture **>(context->definitions),
                           const_cast<int32_t *>(context->keys));
    *context = tt_texture_context{};
}

void unlink_local_texture(tt_texture *texture)
{
    if (!texture)
        return;
    // The owner recorded in the definition leads to the list. If that segment's list does not hold
    // this very record, nothing changes.
    tt_segment *segment = as_segment(texture->header.owner);
    if (!segment)
        return;
    tt_object_header *a = find_live_attribute(segment->attributes, TYPE_TEXTURE_DEFINITIONS);
    if (!a)
        return;
    auto *list = reinterpret_cast<tt_texture_definitions *>(a);
    int32_t at = -1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->definitions[i] == texture)
            at = i;
    if (at < 0)
        return;
    const int32_t count = list->count - 1;
    // Removing the last definition leaves count 0 with null arrays. The list record itself is
    // changed in place and stays attached to the segment.
    tt_texture **definitions = count > 0 ? pool_array<tt_texture *>(static_cast<size_t>(count)) : nullptr;
    int32_t *keys = count > 0 ? pool_array<int32_t>(static_cast<size_t>(count)) : nullptr;
    for (int32_t i = 0, k = 0; i < list->count; ++i)
        if (i != at) {
            definitions[k] = list->definitions[i];
            keys[k++] = list->keys[i];
        }
    // Must come before the count is lowered, because the sizes of the old arrays follow from the
    // old count.
    free_definition_arrays(list->count, list->definitions, list->keys);
    list->count = count;
    list->definitions = definitions;
    list->keys = keys;
    // This is the list's reference. It may be the last one, so a caller without a reference of its
    // own must not touch the texture afterwards.
    release_reference(&texture->header);
}

void refresh_texture_transform(tt_texture *texture)
{
    if (!texture)
        return;
    tt_segment *segment = texture->transform_segment;
    // The segment has been deleted and survives just through references like this one. Both the
    // link and the matrix taken from it go, so the texture is drawn without a transform from then
    // on.
    if (segment && !live(&segment->header)) {
        texture->transform_segment = nullptr;
        release_reference(&segment->header);
        release_matrix(texture->transform);
        return;
    }
    // Without a segment, a matrix already in the record is left as it is.
    if (!segment)
        return;
    // The transform segment's texture matrix: gone, it takes the copy with
    // it; changed, the copy is taken again.
    const tt_object_header *record = find_live_attribute(segment->attributes, TYPE_TEXTURE_MATRIX);
    const tt_matrix *current = record ? attribute_matrix(record) : nullptr;
    if (!current) {
        release_matrix(texture->transform);
        return;
    }
    // An unchanged matrix keeps its copy together with the inverse worked out for it. The
    // comparison is by bytes, so 0 and -0 count as different and merely cause a new copy.
    if (texture->transform &&
        std::memcmp(texture->transform->elements, current->elements, sizeof current->elements) == 0)
        return;
    release_matrix(texture->transform);
    texture->transform = copy_matrix(current);
    // The copy brings along the state of the inverse, so the adjoint is worked out just when the
    // source had no valid one.
    if (!(texture->transform->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(texture->transform);
}

int32_t matrix_is_identity(const float *matrix)
{
    if (!matrix)
        return -1;
    // In a 4 x 4 matrix stored row after row the diagonal is at 0, 5, 10 and 15, the multiples of
    // 5. The comparison is exact, so a rounded near-identity is still written out.
    for (int i = 0; i < 16; ++i)
        if (matrix[i] != ((i % 5 == 0) ? 1.0f : 0.0f))
            return 0;
    return -1;
}

namespace {

struct tt_text_out {
    std::string text;
    void add(const char *s) { text += s; }
    void add(const tt_counted_text &t)
    {
        if (t.length > 0)
            text.append(t.text, static_cast<size_t>(t.length));
    }
    void add_formatted(const char *format, const void *argument)
    {
        char buffer[256];
        // The formatter returns the end of what it wrote, or null on failure, in which case
        // nothing is appended. The argument is passed by address, and its type has to suit the
        // format.
        if (char *end = core_formatter(buffer, buffer + sizeof buffer, format, argument))
            text.append(buffer, static_cast<size_t>(end - buffer));
    }
    // Each option ends with a comma; write_definition takes the last one off again, so options
    // need not know whether others follow.
    void item() { text.push_back(','); }
};

/* The transform segment's pathname, relative to a local definition's
 * owner where both lie below the same display segment. */
void add_transform_path(tt_text_out &o, const tt_texture *t)
{
    char buffer[2048];
    char *end = format_segment_pathname(buffer, buffer + sizeof buffer, &t->transform_segment->header);
    if (!end)
        return;
    std::string target(buffer, static_cast<size_t>(end - buffer));
    tt_segment *owner = as_segment(t->header.owner);
    const tt_segment_path_parts parts = segment_pathname_parts(&t->transform_segment->header);
    // Definitions held by the root keep the full pathname, as there is no nearer segment to start
    // from. For local ones the path can be made relative.
    if (owner && owner != global_holder() && parts.name.length > 0) {
        // The nearest ancestor of the owner carrying a driver.
        tt_segment *display = nullptr;
        for (tt_segment *s = owner; s && s != global_holder(); s = as_segment(s->header.owner))
            if (find_live_attribute(s->attributes, TYPE_DRIVER)) {
                display = s;
                break;
            }
        if (display) {
            char b2[2048], b3[2048];
            char *e2 = format_segment_pathname(b2, b2 + sizeof b2, &display->header);
            char *e3 = format_segment_pathname(b3, b3 + sizeof b3, &owner->header);
            // If either pathname cannot be formatted, the full target path is kept.
            if (e2 && e3) {
                const std::string base(b2, static_cast<size_t>(e2 - b2)), own(b3, static_cast<size_t>(e3 - b3));
                // Both paths have to begin with the display segment's path, compared as
                // characters. If the target lies elsewhere, the full path is written.
                if (own.compare(0, base.size(), base) == 0 && target.compare(0, base.size(), base) == 0) {
                    auto split = [](const std::string &p) {
                        std::vector<std::string> parts;
                        size_t i = 0;
                        while (i < p.size()) {
                            // Skips runs of slashes, so "/a//b" gives a and b, and a leading slash
                            // makes no empty part.
                            while (i < p.size() && p[i] == '/')
                                ++i;
                            size_t j = p.find('/', i);
                            if (j == std::string::npos)
                                j = p.size();
                            if (j > i)
                                parts.push_back(p.substr(i, j - i));
                            i = j;
                        }
                        return parts;
                    };
                    const auto a = split(own), b = split(target);
                    // With owner /d/a/b and target /d/a/c/e the first two parts agree. One part is
                    // left of the owner, giving "../", and c and e of the target, so the result is
                    // "../c/e".
                    size_t common = 0;
                    while (common < a.size() && common < b.size() && a[common] == b[common])
                        ++common;
                    std::string relative;
                    for (size_t i = common; i < a.size(); ++i)
                        relative += "../";
                    for (size_t i = common; i < b.size(); ++i) {
                        relative += b[i];
                        if (i + 1 < b.size())
                            relative += "/";
                    }
                    target = relative;
                }
            }
        }
    }
    // The quotes keep the path together as one value, and the parser takes them off again before
    // it looks the segment up.
    o.add("transform='");
    o.text += target;
    o.add("'");
    o.item();
}

bool write_definition(const tt_texture *t, std::string *out)
{
    tt_text_out o;
    const uint32_t f = t->options;
    if (f & TEXTURE_SOURCE || t->image) {
        // The image's own name goes before the stored source text. An unnamed image falls back to
        // the source, and with neither the option is left out.
        if (t->image && t->image->name.length > 0) {
            o.add("source=");
            o.add_formatted("%qn", &t->image->name);
            o.item();
        } else if (t->source.length > 0) {
            o.add("source=");
            o.add(t->source);
            o.item();
        }
    }
    if (f & TEXTURE_PARAMETER_OFFSET) {
        o.add_formatted("parameter offset=%d", &t->parameter_offset);
        o.item();
    }
    if (f & TEXTURE_PARAMETERIZATION) {
        // A code without a name is skipped, so that no option is written without its value.
        if (const char *w = name_by_code(parameterization_names, t->parameterization)) {
            o.add("parameterization source=");
            o.add(w);
            o.item();
        }
    }
    if (f & TEXTURE_LAYOUT) {
        if (const char *w = name_by_code(layout_names, t->layout)) {
            o.add("layout=");
            o.add(w);
            o.item();
        }
    }
    // A resolved texture carries the combined matrix of its chain, which no single segment path
    // could express, so the 16 numbers are written in four rows. Identity is left out, and other
    // definitions refer to the segment by path.
    if ((f & TEXTURE_RESOLVED) && t->transform && !matrix_is_identity(t->transform->elements)) {
        o.add("transform=(");
        for (int r = 0; r < 4; ++r) {
            o.add("(");
            for (int c = 0; c < 4; ++c)
                o.add_formatted(c < 3 ? "%f " : "%f", &t->transform->elements[r * 4 + c]);
            o.add(")");
        }
        o.add(")");
        o.item();
    } else if (t->transform_segment) {
        add_transform_path(o, t);
    }
    auto word = [&](uint32_t bit, const char *label, const char *value) {
        // The bit must be set and the code must have a name, so defaults that were not asked for
        // do not appear in the text.
        if ((f & bit) && value) {
            o.add(label);
            o.add(value);
            o.item();
        }
    };
    word(TEXTURE_TILING, "tiling=", name_by_code(tiling_names, t->tiling));
    word(TEXTURE_INTERPOLATION, "interpolation filter=", name_by_code(interpolation_names, t->interpolation));
    word(TEXTURE_DECIMATION, "decimation filter=", name_by_code(decimation_names, t->decimation));
    word(TEXTURE_RED_MAPPING, "red channel mapping=", name_by_code(channel_names, t->channels[0]));
    word(TEXTURE_GREEN_MAPPING, "green channel mapping=", name_by_code(channel_names, t->channels[1]));
    word(TEXTURE_BLUE_MAPPING, "blue channel mapping=", name_by_code(channel_names, t->channels[2]));
    word(TEXTURE_ALPHA_MAPPING, "alpha channel mapping=", name_by_code(channel_names, t->channels[3]));
    if (f & TEXTURE_VALUE_SCALE) {
        o.add("value scale=(");
        o.add_formatted("%f,", &t->value_scale[0]);
        o.add_formatted("%f", &t->value_scale[1]);
        o.add(")");
        o.item();
    }
    // The label is empty because the word is the whole option. The value bit means "no" for
    // caching and down sampling but "yes" for modulate and decal, so the two pairs are tested in
    // opposite ways.
    word(TEXTURE_CACHING, "", (t->values & TEXTURE_VALUE_NO_CACHING) ? "no caching" : "caching");
    word(TEXTURE_DOWN_SAMPLE, "", (t->values & TEXTURE_VALUE_NO_DOWN_SAMPLE) ? "no down sample" : "down sample");
    word(TEXTURE_MODULATE, "", (t->values & TEXTURE_VALUE_MODULATE) ? "modulate" : "no modulate");
    word(TEXTURE_DECAL, "", (t->values & TEXTURE_VALUE_DECAL) ? "decal" : "no decal");
    if (f & TEXTURE_SOURCE_CALLBACK) {
        // The name is asked for by way of the hook, as the record holds the callback object.
        // Without the hook or a callback the negated form is written.
        if ((t->values & TEXTURE_VALUE_CALLBACK) && t->source_callback && core_hooks.callback_name_text) {
            const tt_counted_text name = core_hooks.callback_name_text(t->source_callback);
            o.add("source callback=");
            o.add(name);
        } else {
            o.add("no source callback");
        }
        o.item();
    }
    // Takes off the comma left by the last option. With no options the text is empty, and pop_back
    // must not be called on it.
    if (!o.text.empty())
        o.text.pop_back();
    *out = o.text;
    return !o.text.empty();
}

} // namespace

int32_t format_texture_definition(const tt_texture *texture, char *out)
{
    if (!texture || !out)
        return 0;
    std::string text;
    const bool any = write_definition(texture, &text);
    // The result is copied even when there were no options, so the caller's buffer gets defined
    // contents while the return value says 0.
    copy_result_string(out, text.data(), static_cast<int32_t>(text.size()), -1);
    return any ? -1 : 0;
}

/* ---- entry points ---- */

TC_API void TC_Define_Texture(const char *name, const char *definition)
{
    enter_routine("Define_Texture");
    tt_counted_text canonical = normal_name(name);
    // Options are parsed before the lock is taken; the definition joins
    // the root's list under it.
    if (tt_texture *parsed = parse_texture_definition(nullptr, canonical, definition ? definition : "")) {
        // The section lasts to the end of this block and covers both steps, since finishing may
        // change an existing definition in place before the store adds a new one.
        tt_attribute_setter_section frame;
        if (tt_texture *t = finish_texture_definition(nullptr, nullptr, parsed))
            store_texture_definition(global_holder(), t);
    }
    free_counted_text(&canonical);
}

TC_API void TC_Define_Local_Texture(const char *name, const char *definition)
{
    tt_thread_context *context = enter_routine("Define_Local_Texture");
    tt_counted_text canonical = normal_name(name);
    // The innermost open item must itself be a segment; inside other open items the call does
    // nothing. No segment is opened on the caller's behalf.
    if (context->open_top->open_kind == OPEN_SEGMENT) {
        tt_segment *segment = as_segment(reinterpret_cast<tt_open_list *>(context->open_top)->segment);
        if (tt_texture *parsed = segment ? parse_texture_definition(segment, canonical, definition ? definition : "")
                                         : nullptr) {
            // As with the global form, parsing is done by now, and the lock covers the merge and
            // the store. The parsed record already has the segment as its owner, which
            // unlink_local_texture depends on.
            tt_attribute_setter_section frame;
            if (tt_texture *t = finish_texture_definition(segment, nullptr, parsed))
                store_texture_definition(segment, t);
        }
    }
    free_counted_text(&canonical);
}

TC_API void TC_Show_Texture(const char *name, char *definition)
{
    enter_routine("Show_Texture");
    tt_counted_text canonical = normal_name(name);
    if (canonical.length > 0 && definition) {
        // The lookup returns a texture without a reference, so the lock has to last until the text
        // has been written.
        tt_shared_database_section lock;
        if (tt_texture *t = find_texture_name(global_holder(), canonical.text, canonical.length))
            format_texture_definition(t, definition);
    }
    free_counted_text(&canonical);
}

TC_API void TC_Show_Local_Texture(const char *name, char *definition)
{
    tt_thread_context *context = enter_routine("Show_Local_Texture");
    tt_counted_text canonical = normal_name(name);
    if (canonical.length > 0 && definition) {
        // Done before the shared lock is taken, since opening a segment may change the database.
        if (context->open_top->open_kind == OPEN_NOTHING)
            ensure_open_segment();
        tt_shared_database_section lock;
        if (tt_texture *t = find_local_texture(canonical.text, canonical.length))
            format_texture_definition(t, definition);
    }
    free_counted_text(&canonical);
}

TC_API void TC_UnDefine_Texture(const char *name)
{
    enter_routine("UnDefine_Texture");
    tt_counted_text canonical = normal_name(name);
    if (canonical.length > 0) {
        // Exclusive, because both branches change records in place and readers under the shared
        // lock must not see half of it.
        tt_exclusive_database_section lock;
        tt_segment *root = global_holder();
        if (tt_texture *found = find_texture_name(root, canonical.text, canonical.length)) {
            if (found->image) {
                // Back to a placeholder that keeps its name and image; a
                // later definition of the name replaces it.
                tt_texture *fresh = copy_texture_definition(nullptr);
                // The fresh record serves as a set of defaults: its cleared options, transform and
                // callback overwrite those of the definition. The record itself stays, so whatever
                // holds it sees the reset.
                take_options(found, fresh);
                // Marks the record as made from its image again, so that add_texture_definition
                // lets a written definition take its place.
                found->options = TEXTURE_FROM_IMAGE;
                if (found->channels[0] == 0)
                    found->channels[0] = 2;
                release_reference(&fresh->header);
            } else if (tt_object_header *a = find_live_attribute(root->attributes, TYPE_TEXTURE_DEFINITIONS)) {
                // Without an image the definition leaves the list, and the
                // list's reference goes with it; materials that still hold
                // the definition keep it alive.
                auto *list = reinterpret_cast<tt_texture_definitions *>(a);
                for (int32_t i = 0; i < list->count; ++i) {
                    if (list->definitions[i] != found)
                        continue;
                    const int32_t count = list->count - 1;
                    tt_texture **definitions = count > 0 ? pool_array<tt_texture *>(static_cast<size_t>(count)) : nullptr;
                    int32_t *keys = count > 0 ? pool_array<int32_t>(static_cast<size_t>(count)) : nullptr;
                    for (int32_t j = 0, k = 0; j < list->count; ++j)
                        if (j != i) {
                            definitions[k] = list->definitions[j];
                            keys[k++] = list->keys[j];
                        }
                    // Uses the old count, so it has to come before the count is changed. The
                    // entries have been carried over to the new arrays with their references, and
                    // none are added or released for them.
                    free_definition_arrays(list->count, list->definitions, list->keys);
                    list->count = count;
                    list->definitions = definitions;
                    list->keys = keys;
                    // Gives up the list's own reference after the entry is out of the arrays. The
                    // loop ends here, as `list` has new arrays and `i` no longer fits them.
                    release_reference(&found->header);
                    break;
                }
            }
        }
    }
    free_counted_text(&canonical);
}
