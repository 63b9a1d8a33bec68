/*
 * attribute_folding.cpp - the fold of one attribute list into a net
 * rendition (see attribute_folding.h): lock words, definitions, the main
 * switch over the attribute types, styles, and the folds of patterns,
 * weights, marker sizes, text alignment and spacing, user options,
 * conditions, callbacks and the texture matrix.
 *
 * Relies on the net rendition's modifiers and part clones, the attribute
 * records of attributes/ (read only), the conditions code, the callback
 * names of the definitions and the display record. Every write follows a
 * comparison; a part is made writable at most once per attribute.
 */
#include "update/attribute_folding.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/color_attribute.h"
#include "attributes/color_map.h"
#include "attributes/attributes.h"
#include "attributes/callbacks.h"
#include "attributes/cameras.h"
#include "attributes/conditions.h"
#include "attributes/fill_patterns.h"
#include "attributes/glyph_definitions.h"
#include "attributes/heuristics.h"
#include "attributes/line_styles.h"
#include "attributes/matrices.h"
#include "attributes/named_patterns.h"
#include "attributes/reconcile.h"
#include "attributes/rendering_options.h"
#include "attributes/selectability.h"
#include "attributes/sizes.h"
#include "attributes/text_alignment.h"
#include "attributes/text_path.h"
#include "attributes/textures.h"
#include "attributes/user_options.h"
#include "attributes/visibility.h"
#include "database/change_words.h"
#include "database/definitions.h"
#include "database/segments.h"
#include "update/draw_flags.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "update/color_folding.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/display_preparation.h"
#include "update/text_font_folding.h"
#include "update/view_folding.h"

namespace {

/* ---- copy on write without the materials ---- */

tt_net_rendition *writable_root(tt_net_rendition *rendition)
{
    // A count of one means the caller holds the only reference, so the rendition can be written in
    // place. Otherwise a clone comes back, which is why callers must go on with the returned
    // pointer and read its parts again.
    return rendition->reference_count == 1 ? rendition : clone_net_rendition(rendition);
}

/* Makes the line-type part in `member` writable, leaving its material
 * shared. */
tt_net_rendition *writable_line_slot(tt_net_rendition *rendition, tt_line_rendition *tt_net_rendition::*member)
{
    tt_net_rendition *root = writable_root(rendition);
    tt_line_rendition *part = root->*member;
    // A count other than one means another slot or rendition also points at this part. The edge
    // and cut_edge slots of one root may share a part too, and cloning for one of them then
    // separates the two. fold_line_pattern and fold_weight therefore note the sharing first and
    // restore it with follow_slot.
    if (part->reference_count != 1) {
        // The clone is stored before the root gives up its count on the old part, so the old part
        // is still alive while it is copied.
        root->*member = clone_line_rendition(root, part);
        release_line_rendition(part);
    }
    return root;
}

// Makes the marker-type part in `member` writable in the same way as writable_line_slot. A vertex
// slot that shared the part keeps pointing at the old one until the caller moves it with
// follow_slot.
tt_net_rendition *writable_marker_slot(tt_net_rendition *rendition, tt_marker_rendition *tt_net_rendition::*member)
{
    tt_net_rendition *root = writable_root(rendition);
    tt_marker_rendition *part = root->*member;
    if (part->reference_count != 1) {
        root->*member = clone_marker_rendition(root, part);
        release_marker_rendition(part);
    }
    return root;
}

/* Points the slot `follower` at the part in `leader` (one count moved). */
template <typename T>
void follow_slot(tt_net_rendition *root, T *tt_net_rendition::*follower, T *tt_net_rendition::*leader,
                 void (*release)(T *))
{
    // The follower's present part is remembered here because its count may be given up only after
    // the slot has been redirected.
    T *old = root->*follower;
    T *part = root->*leader;
    if (old == part)
        return;
    // The slot takes its own count on the leader's part. From then on a write through either slot
    // sees a count above one and clones first.
    ++part->reference_count;
    root->*follower = part;
    release(old);
}

/* The texture part has no modifier: the root and the part are cloned
 * here. */
tt_net_rendition *writable_texture_part(tt_net_rendition *rendition)
{
    tt_net_rendition *root = writable_root(rendition);
    tt_texture_rendition *part = root->textures;
    if (part->reference_count != 1) {
        // The clone replaces the part in this root alone; other renditions that hold the old part
        // keep their arrays unchanged. The root's count on the old part is then dropped by hand.
        root->textures = clone_texture_rendition(root, part);
        if (--part->reference_count == 0)
            free_pair_array_part(part);
    }
    return root;
}

/* ---- lock tests ---- */

/* Whether the main pass skips an attribute of `type` under the local lock
 * copy. Colours and visibility are locked kind by kind inside their
 * folds; conditions are never locked; the types from 32 on have no lock
 * bit. */
bool type_locked(int type, const tt_fold_state &state)
{
    switch (type) {
    case TYPE_COLOR:
    case TYPE_VISIBILITY:
    case TYPE_CONDITIONS:
        return false;
    default:
        // The range test stands first so that attribute_type_bit is not asked for a type of 32 or
        // more. The word read is the fold's local copy, in which fold_locks has cleared the bits
        // the list itself sets, so a list can lock a type and still supply its value.
        return type < 32 && (state.locks[LOCK_WORD_TYPES] & attribute_type_bit(type)) != 0;
    }
}

/* ---- definitions ---- */

/* Whether `count` entries of an attribute already stand first in a
 * definitions part (the list was folded onto this part before). */
template <typename T>
bool already_first(T *const *part_entries, int32_t part_count, T *const *entries, int32_t count)
{
    // Entries are compared by pointer, not by name. With a part of A, B, C, the list A, B is found
    // in place, while the list B alone is not and would be put in front, giving B, A, B, C.
    if (part_count < count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (part_entries[i] != entries[i])
            return false;
    return true;
}

/* New arrays of the attribute's entries followed by the part's, the old
 * arrays freed. Answers the new count. */
template <typename T>
int32_t prepend_definitions(T ***part_entries, int32_t **part_hashes, int32_t part_count, T *const *entries,
                            const int32_t *hashes, int32_t count)
{
    // New entries go in front so that a search from index 0 meets the latest definition of a name
    // before older ones. Two new entries before three old ones give a count of 5, with the old
    // ones at indices 2 to 4. The caller must store this count with the arrays, since later frees
    // compute their sizes from it.
    const int32_t total = part_count + count;
    auto *new_entries = static_cast<T **>(pool_alloc(sizeof(T *) * static_cast<size_t>(total)));
    auto *new_hashes = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(total)));
    // Only the pointers are copied and no counts are taken here. The old entries keep the counts
    // the part already holds, and the callers add one for each of the first `count` entries.
    std::memcpy(new_entries, entries, sizeof(T *) * static_cast<size_t>(count));
    std::memcpy(new_hashes, hashes, sizeof(int32_t) * static_cast<size_t>(count));
    // An empty part has nothing to copy or free, so its array pointers are simply overwritten
    // below.
    if (part_count > 0) {
        std::memcpy(new_entries + count, *part_entries, sizeof(T *) * static_cast<size_t>(part_count));
        std::memcpy(new_hashes + count, *part_hashes, sizeof(int32_t) * static_cast<size_t>(part_count));
        // The pool is told the size of each block it gets back, so the old count must be used
        // here, not the new total.
        pool_free(sizeof(T *) * static_cast<size_t>(part_count), *part_entries);
        pool_free(sizeof(int32_t) * static_cast<size_t>(part_count), *part_hashes);
    }
    *part_entries = new_entries;
    *part_hashes = new_hashes;
    return total;
}

// Puts the record's textures in front of those in the texture part. The part is compared before it
// is made writable, so folding the same list again neither clones nor allocates.
tt_net_rendition *fold_texture_definitions(tt_net_rendition *rendition, const tt_texture_definitions *record)
{
    if (record->count <= 0 || !record->definitions || !record->keys)
        return rendition;
    const tt_texture_rendition *part = rendition->textures;
    if (already_first(part->textures, part->entry_count, record->definitions, record->count))
        return rendition;
    rendition = writable_texture_part(rendition);
    // The part is read again from the returned rendition, because the call above may have replaced
    // both the root and the part.
    tt_texture_rendition *own = rendition->textures;
    own->entry_count = prepend_definitions(&own->textures, &own->hashes, own->entry_count, record->definitions,
                                           record->keys, record->count);
    // The part holds each definition it names, so that a rendition kept
    // beyond this update outlives a redefinition of the texture.
    for (int32_t i = 0; i < record->count; ++i)
        if (own->textures[i])
            add_reference(&own->textures[i]->header);
    return rendition;
}

// Puts the record's line styles in front of the part's own and then fills the solid slot if it is
// still empty. The second step also runs when the styles were already in place.
tt_net_rendition *fold_line_style_definitions(tt_net_rendition *rendition, const tt_line_style_definitions *record)
{
    if (record->count <= 0 || !record->styles || !record->hashes)
        return rendition;
    const tt_line_style_rendition *part = rendition->line_styles;
    if (!already_first(part->styles, part->entry_count, record->styles, record->count)) {
        rendition = modify_line_style_rendition(rendition);
        tt_line_style_rendition *own = rendition->line_styles;
        own->entry_count = prepend_definitions(&own->styles, &own->hashes, own->entry_count, record->styles,
                                               record->hashes, record->count);
        // Each new entry gets a count owned by the part. The entries behind them were counted when
        // they were first added.
        for (int32_t i = 0; i < record->count; ++i)
            if (own->styles[i])
                retain_line_style(own->styles[i]);
    }
    // Only an empty solid slot is filled. Once a style named "-" has been found it stays there,
    // and find_rendition_line_style answers it directly without a search.
    if (!rendition->line_styles->solid) {
        tt_line_style_rendition *current = rendition->line_styles;
        if (tt_line_style *solid = find_line_style_by_name("-", current->styles, current->entry_count)) {
            rendition = modify_line_style_rendition(rendition);
            // The slot takes a count of its own, separate from the one held for the style's place
            // in the array.
            retain_line_style(solid);
            rendition->line_styles->solid = solid;
        }
    }
    return rendition;
}

// Works like the texture fold, with the glyph part: compare first, then make the part writable,
// put the new entries in front and count them.
tt_net_rendition *fold_glyph_definitions(tt_net_rendition *rendition, const tt_glyph_definitions *record)
{
    if (record->count <= 0 || !record->glyphs || !record->hashes)
        return rendition;
    const tt_glyph_rendition *part = rendition->glyphs;
    if (already_first(part->glyphs, part->entry_count, record->glyphs, record->count))
        return rendition;
    rendition = modify_glyph_rendition(rendition);
    tt_glyph_rendition *own = rendition->glyphs;
    own->entry_count = prepend_definitions(&own->glyphs, &own->hashes, own->entry_count, record->glyphs,
                                           record->hashes, record->count);
    for (int32_t i = 0; i < record->count; ++i)
        retain_glyph_definition(own->glyphs[i]);
    return rendition;
}

/* The line style of a name in the rendition's line-style part (the solid
 * style for "-"), compared by hash, length and bytes; null when it is not
 * defined there. */
tt_line_style *find_rendition_line_style(const tt_net_rendition *rendition, const char *name, int32_t length,
                                         int32_t hash)
{
    const tt_line_style_rendition *part = rendition->line_styles;
    // Once the solid slot is filled, the name "-" is answered from it and the array is not
    // searched, whatever hash was passed.
    if (length == 1 && name && name[0] == '-' && part->solid)
        return part->solid;
    // The search runs from the front, where prepend_definitions puts the latest entries, so the
    // newest of several styles with one name is found.
    for (int32_t i = 0; i < part->entry_count; ++i) {
        tt_line_style *style = part->styles[i];
        // Hash and length are cheap tests that rule out most entries before the bytes are
        // compared. Two empty names match without calling memcmp, so no text pointer is needed for
        // them.
        if (style && part->hashes[i] == hash && style->name.length == length &&
            (length == 0 || std::memcmp(style->name.text, name, static_cast<size_t>(length)) == 0))
            return style;
    }
    return nullptr;
}

/* ---- the definitions pass ---- */

void fold_locks(tt_net_rendition **rendition, const tt_rendering_options *record, tt_fold_state *state)
{
    const tt_attribute_locks &l = record->locks;
    uint32_t locks[RENDITION_LOCK_WORDS];
    const uint32_t *current = (*rendition)->options->locks;
    // Bits inside the mask take the record's value and the others keep the current one. With
    // current 0110, mask 0011 and value 0001 the result is 0100 | 0001 = 0101.
    for (int w = 0; w < RENDITION_LOCK_WORDS; ++w)
        locks[w] = (current[w] & ~l.masks[w]) | (l.values[w] & l.masks[w]);
    // The options part is made writable only when a word really changes. `current` points into the
    // old part and is not used after this call.
    if (std::memcmp(locks, current, sizeof locks) != 0) {
        *rendition = modify_options_rendition(*rendition);
        std::memcpy((*rendition)->options->locks, locks, sizeof locks);
    }
    // The mask is kept so that fold_style can tell which locks this list decided for itself. The
    // same bits are cleared in the local copy, whatever their new value: a list that locks line
    // weight and also sets one still gets its weight folded, while the lock in the options part
    // holds for later lists.
    for (int w = 0; w < RENDITION_LOCK_WORDS; ++w) {
        state->list_lock_mask[w] = l.masks[w];
        state->locks[w] &= ~l.masks[w];
    }
}

// First pass over the list. It settles locks, colour maps and definitions ahead of the main pass,
// so a line pattern can name a style that is defined further down the same list.
tt_net_rendition *fold_definitions(tt_net_rendition *rendition, tt_object_header *first, int32_t all,
                                   tt_fold_state *state)
{
    // With `all` zero the loop handles only the first attribute and then stops.
    for (tt_object_header *a = first; a; a = all ? a->next : nullptr) {
        // Attributes are expected to stand before other objects in the list, so the first higher
        // type ends the pass.
        if (a->type > LAST_ATTRIBUTE_TYPE)
            break;
        if (!live(a))
            continue;
        switch (a->type) {
        case TYPE_RENDERING_OPTIONS: {
            const tt_rendering_options *record = rendering_options_of(a);
            // Locks are folded before the test below. A record that sets the lock on rendering
            // options is thus not stopped by that lock, because fold_locks has just cleared the
            // bit in the local copy.
            if (record->group_mask & RO_GROUP_ATTRIBUTE_LOCK)
                fold_locks(&rendition, record, state);
            if (!(state->locks[LOCK_WORD_TYPES] & attribute_type_bit(TYPE_RENDERING_OPTIONS)))
                rendition = rendition_apply_mask_transform(rendition, a, &state->fixed_size_scaling);
            // The switch must be both named in the mask and set in the value. A record that turns
            // it off, or does not mention it, leaves the flag as it was.
            if (record->switch_mask & record->switch_value & RO_SWITCH_FORCE_GRAYSCALE)
                state->resolve_colors = true;
            break;
        }
        case TYPE_COLOR_MAP:
            // Colour maps first, so that the list's colours index its own.
            if (!(state->locks[LOCK_WORD_TYPES] & attribute_type_bit(TYPE_COLOR_MAP)))
                rendition = rendition_apply_color_map(rendition, reinterpret_cast<const tt_color_map *>(a));
            break;
        // The three kinds of definitions are folded without a lock test. In the main pass
        // fold_attribute returns the rendition unchanged for them.
        case TYPE_TEXTURE_DEFINITIONS:
            rendition = fold_texture_definitions(rendition, reinterpret_cast<const tt_texture_definitions *>(a));
            break;
        case TYPE_GLYPH_DEFINITIONS:
            rendition = fold_glyph_definitions(rendition, reinterpret_cast<const tt_glyph_definitions *>(a));
            break;
        case TYPE_LINE_PATTERN_DEFINITIONS:
            rendition =
                fold_line_style_definitions(rendition, reinterpret_cast<const tt_line_style_definitions *>(a));
            break;
        default:
            break;
        }
    }
    return rendition;
}

/* ---- patterns, weights, sizes ---- */

tt_net_rendition *fold_line_pattern(tt_net_rendition *rendition, const tt_named_pattern *record, bool edge,
                                    tt_fold_state *state)
{
    // The name is resolved against the styles folded so far. A name that is not defined leaves the
    // rendition as it is.
    tt_line_style *style = find_rendition_line_style(rendition, record->name.text, record->name.length,
                                                     record->name_hash);
    if (!style)
        return rendition;
    // The request stands before the comparison below, so colours are also resolved when the style
    // is already in place.
    state->resolve_colors = true;
    // The code is narrowed to the width of the stored field before it is compared. Bits above the
    // low 16 therefore cannot make an unchanged pattern look different at every fold.
    const auto code = static_cast<uint16_t>(record->decorations);
    tt_line_rendition *tt_net_rendition::*member = edge ? &tt_net_rendition::edge : &tt_net_rendition::line;
    const tt_line_rendition *part = rendition->*member;
    if (part->style == style && part->pattern == code)
        return rendition;
    // Must be read before the edge part is made writable. A shared part has a count of at least
    // two, so the next call clones it and the pointers differ afterwards even if they were equal
    // before.
    const bool cut_shared = edge && rendition->cut_edge == rendition->edge;
    rendition = writable_line_slot(rendition, member);
    tt_line_rendition *own = rendition->*member;
    // The new style is counted before the old one is released. When only the decorations differ
    // both are the same style, and releasing first could free it while it is still needed.
    retain_line_style(style);
    free_line_style(own->style);
    own->style = style;
    own->pattern = code;
    if (!edge)
        return rendition;
    // A cut edge that shared the edge's part is pointed at the new one, so the two stay a single
    // part. A cut edge with its own part keeps it and receives only the style and the code.
    if (cut_shared) {
        follow_slot(rendition, &tt_net_rendition::cut_edge, &tt_net_rendition::edge, release_line_rendition);
    } else if (rendition->cut_edge->style != style || rendition->cut_edge->pattern != code) {
        rendition = writable_line_slot(rendition, &tt_net_rendition::cut_edge);
        tt_line_rendition *cut = rendition->cut_edge;
        retain_line_style(style);
        free_line_style(cut->style);
        cut->style = style;
        cut->pattern = code;
    }
    return rendition;
}

/* The pixel weight of a weight: a bare number scaled by the display's
 * pixels per weight unit, pixels rounded, anything else left to the draw
 * actions (-1). */
int32_t pixel_weight(const tt_display *display, float weight, uint8_t units)
{
    // A bare number is cut down after scaling and pixels are rounded to the nearest whole. Weight
    // 1.5 at a scale of 1.0 gives 1, while 1.5 pixels gives 2 and 2.4 pixels gives 2. Without a
    // display the scale counts as 1.
    switch (units) {
    case SIZE_UNIT_NONE:
        return static_cast<int32_t>(weight * (display ? display->device.line_weight_scale : 1.0f));
    case SIZE_UNIT_PIXELS:
        return static_cast<int32_t>(weight + 0.5f);
    default:
        return -1;
    }
}

// Folds a line or edge weight with its unit and a cached pixel weight. For edges the cut edge is
// brought along and the face drawing mode is checked again.
tt_net_rendition *fold_weight(tt_net_rendition *rendition, const tt_size *record, bool edge)
{
    tt_line_rendition *tt_net_rendition::*member = edge ? &tt_net_rendition::edge : &tt_net_rendition::line;
    const tt_line_rendition *part = rendition->*member;
    // Value and unit must both match, since the same number in another unit is a different weight.
    if (part->weight == record->value && part->weight_units == record->unit)
        return rendition;
    const int32_t pixels = pixel_weight(rendition->display, record->value, record->unit);
    // As in fold_line_pattern, the sharing is noted before the edge part may be cloned away from
    // the cut edge.
    const bool cut_shared = edge && rendition->cut_edge == rendition->edge;
    rendition = writable_line_slot(rendition, member);
    tt_line_rendition *own = rendition->*member;
    own->weight = record->value;
    own->weight_units = record->unit;
    own->pixel_weight = pixels;
    if (!edge)
        return rendition;
    if (cut_shared) {
        follow_slot(rendition, &tt_net_rendition::cut_edge, &tt_net_rendition::edge, release_line_rendition);
    } else if (rendition->cut_edge->pixel_weight != pixels) {
        // A cut edge with its own part takes over only the pixel weight; its stored weight and
        // unit stay as they are.
        rendition = writable_line_slot(rendition, &tt_net_rendition::cut_edge);
        rendition->cut_edge->pixel_weight = pixels;
    }
    return rendition_update_face_mode(rendition);
}

// Stores the pattern code in the face part and then lets rendition_update_face_mode check the
// drawing mode. An unchanged code returns before either step.
tt_net_rendition *fold_face_pattern(tt_net_rendition *rendition, const tt_pattern_code *record)
{
    const int32_t code = record->code;
    if (rendition->face->pattern == code)
        return rendition;
    rendition = writable_face_part(rendition);
    rendition->face->pattern = code;
    return rendition_update_face_mode(rendition);
}

/* Cached half sizes of a marker size: a bare number in steps of the
 * window height, pixels halved, anything else left to the draw actions
 * (-1.0). */
void marker_half_sizes(const tt_display *display, float size, uint8_t units, float *half_width, float *half_height)
{
    const float aspect = display ? display->geometry.pixel_aspect_ratio : 1.0f;
    switch (units) {
    case SIZE_UNIT_NONE: {
        // A size of 1 in a window 1000 pixels high gives a half height of 15, so the whole marker
        // covers 3 percent of the height. Without a display the height counts as 0 and both halves
        // become 0.
        const float height = display ? static_cast<float>(display->geometry.pixel_size[1]) : 0.0f;
        *half_height = size * height * 0.015f;
        *half_width = *half_height * aspect;
        break;
    }
    // Ten pixels at an aspect ratio of 1.25 give a half height of 5 and a half width of 6.25. The
    // size thus fixes the height, and the ratio stretches only the width.
    case SIZE_UNIT_PIXELS:
        *half_height = size * 0.5f;
        *half_width = size * aspect * 0.5f;
        break;
    default:
        *half_height = *half_width = -1.0f;
        break;
    }
}

// Writes size, unit and both cached halves together, so that the halves cannot belong to an
// earlier size. The part must already be writable.
void set_marker_size(tt_marker_rendition *part, float size, uint8_t units, float half_width, float half_height)
{
    part->size = size;
    part->size_units = units;
    part->half_width = half_width;
    part->half_height = half_height;
}

tt_net_rendition *fold_marker_size(tt_net_rendition *rendition, const tt_size *record)
{
    // While the display's ancestor folding flag is set, marker sizes are ignored and the rendition
    // keeps the size it has.
    if (rendition->display && rendition->display->ancestor_folding)
        return rendition;
    const tt_marker_rendition *part = rendition->marker;
    if (part->size == record->value && part->size_units == record->unit)
        return rendition;
    float half_width = 0.0f, half_height = 0.0f;
    // The half sizes are worked out once, before any part is cloned, and the same numbers serve
    // the marker part and the vertex part.
    marker_half_sizes(rendition->display, record->value, record->unit, &half_width, &half_height);
    // Noted before the marker part is made writable, because cloning it would leave the vertex
    // slot on the old part and hide that the two were shared.
    const bool vertex_shared = rendition->vertex == rendition->marker;
    rendition = writable_marker_slot(rendition, &tt_net_rendition::marker);
    set_marker_size(rendition->marker, record->value, record->unit, half_width, half_height);
    if (vertex_shared) {
        follow_slot(rendition, &tt_net_rendition::vertex, &tt_net_rendition::marker, release_marker_rendition);
    } else {
        const tt_marker_rendition *v = rendition->vertex;
        // The cached halves are compared too. A vertex part with the right size and unit but
        // halves from another window height or aspect ratio is still brought up to date.
        if (v->size != record->value || v->size_units != record->unit || v->half_width != half_width ||
            v->half_height != half_height) {
            rendition = writable_marker_slot(rendition, &tt_net_rendition::vertex);
            set_marker_size(rendition->vertex, record->value, record->unit, half_width, half_height);
        }
    }
    return rendition;
}

/* Sets a marker-type part's glyph: the new one counted, the old one
 * released. */
void set_marker_glyph(tt_marker_rendition *part, tt_glyph *glyph)
{
    // The new glyph is counted before the old one is released, so the order is also right if both
    // are the same glyph.
    retain_glyph_definition(glyph);
    release_glyph_definition(part->glyph);
    part->glyph = glyph;
}

/* The marker symbol: the glyph of its name in the glyph part goes to the
 * marker part and the vertex part; an undefined name changes nothing. */
tt_net_rendition *fold_marker_symbol(tt_net_rendition *rendition, const tt_named_pattern *record)
{
    // The glyph is searched among the definitions already folded into this rendition. The
    // definitions pass runs first, so glyphs from the same list are found wherever they stand in
    // it.
    const tt_glyph_rendition *glyphs = rendition->glyphs;
    tt_glyph *glyph = find_glyph_definition(glyphs->glyphs, glyphs->hashes, glyphs->entry_count, nullptr,
                                            &record->name, record->name_hash);
    if (!glyph || rendition->marker->glyph == glyph)
        return rendition;
    // The sharing is noted before the marker part may be cloned. A shared vertex part then follows
    // the new marker part, and a separate one gets its own count on the glyph.
    const bool vertex_shared = rendition->vertex == rendition->marker;
    rendition = writable_marker_slot(rendition, &tt_net_rendition::marker);
    set_marker_glyph(rendition->marker, glyph);
    if (vertex_shared) {
        follow_slot(rendition, &tt_net_rendition::vertex, &tt_net_rendition::marker, release_marker_rendition);
    } else if (rendition->vertex->glyph != glyph) {
        rendition = writable_marker_slot(rendition, &tt_net_rendition::vertex);
        set_marker_glyph(rendition->vertex, glyph);
    }
    return rendition;
}

/* ---- text ---- */

tt_net_rendition *fold_text_alignment(tt_net_rendition *rendition, const tt_text_alignment *record)
{
    // Alignment goes to the first slot and justification to the second. The text part is cloned
    // only when at least one of them differs.
    const tt_text_rendition *text = rendition->text;
    if (text->alignment[0] == record->alignment && text->alignment[1] == record->justification)
        return rendition;
    rendition = modify_text_rendition(rendition);
    rendition->text->alignment[0] = record->alignment;
    rendition->text->alignment[1] = record->justification;
    return rendition;
}

// Takes over the spacing value. An equal value returns early, so that a shared text part stays
// shared.
tt_net_rendition *fold_text_spacing(tt_net_rendition *rendition, const tt_size *record)
{
    if (rendition->text->spacing == record->value)
        return rendition;
    rendition = modify_text_rendition(rendition);
    rendition->text->spacing = record->value;
    return rendition;
}

/* Degrees per radian, as the rotation of text that follows its path is
 * kept. */
constexpr float DEGREES_PER_RADIAN = 57.29578f;

tt_net_rendition *fold_text_path(tt_net_rendition *rendition, const tt_text_path *record)
{
    const float *d = record->direction;
    const tt_text_rendition *text = rendition->text;
    // The three components are compared exactly and stored as given, without being brought to unit
    // length. A path of the same direction but another length therefore counts as a change.
    if (text->path[0] == d[0] && text->path[1] == d[1] && text->path[2] == d[2])
        return rendition;
    rendition = modify_text_rendition(rendition);
    tt_text_rendition *own = rendition->text;
    own->path[0] = d[0];
    own->path[1] = d[1];
    own->path[2] = d[2];
    // Text bound to its path takes its rotation from the x and y components: the direction (0, 1,
    // 0) gives 90 degrees and (-1, 0, 0) gives 180. A path with neither x nor y, such as (0, 0,
    // 1), has no angle in that plane, so the old rotation stays.
    if (own->rotation_follows_path) {
        if (d[0] != 0.0f || d[1] != 0.0f)
            own->rotation = std::atan2(d[1], d[0]) * DEGREES_PER_RADIAN;
        // The font chosen for the old rotation is chosen again.
        own->cached_font = nullptr;
        own->cached_font_data = 0;
    }
    return rendition;
}

/* ---- user options ---- */

/* Whether every pair of the attribute stands in the part with its value
 * (both lists ascending), so that a merge would change nothing. */
bool pairs_present(const tt_user_option_pair *pairs, int32_t pair_count, const tt_user_index_pair *indices,
                   int32_t index_count)
{
    // `i` never moves back, so both lists are walked once; this works only because their keys
    // ascend. Against the keys 1, 3, 5 a request for 4 stops at 5 and answers false, as does a
    // request for 3 with another value.
    int32_t i = 0;
    for (int32_t j = 0; j < index_count; ++j) {
        while (i < pair_count && pairs[i].key < indices[j].index)
            ++i;
        if (i >= pair_count || pairs[i].key != indices[j].index || pairs[i].value != indices[j].value)
            return false;
    }
    return true;
}

/* The keys of both lists, ascending; for a key in both the attribute's
 * value wins. Answers the merged count. */
int32_t merge_pairs(const tt_user_option_pair *old, int32_t old_count, const tt_user_index_pair *indices,
                    int32_t index_count, tt_user_option_pair *out)
{
    // Old pairs {1:10, 3:30} and new pairs {3:33, 4:40} give {1:10, 3:33, 4:40} and the count 3.
    // `out` must have room for both lists together, since there may be no common key.
    int32_t i = 0, j = 0, n = 0;
    while (i < old_count || j < index_count) {
        if (j >= index_count || (i < old_count && old[i].key < indices[j].index)) {
            out[n++] = old[i++];
        } else {
            // The old pair with the same key is stepped over here, so the key is written once,
            // with the attribute's value.
            if (i < old_count && old[i].key == indices[j].index)
                ++i;
            out[n++] = {indices[j].index, indices[j].value};
            ++j;
        }
    }
    return n;
}

// Merges the attribute's pairs into the user options part. It looks for a real change first, so a
// list that repeats known values costs no allocation and no clone.
tt_net_rendition *fold_user_options(tt_net_rendition *rendition, const tt_user_options *record)
{
    if (record->index_count <= 0 || !record->indices)
        return rendition;
    const tt_user_options_rendition *part = rendition->user_options;
    if (pairs_present(part->pairs, part->pair_count, record->indices, record->index_count))
        return rendition;
    // The largest possible result, reached when the two lists have no key in common.
    const int32_t room = part->pair_count + record->index_count;
    auto *merged = static_cast<tt_user_option_pair *>(pool_alloc(sizeof(tt_user_option_pair) * static_cast<size_t>(room)));
    // The merge reads the old part before it is made writable, because `part` may no longer be the
    // rendition's part after the next call.
    const int32_t count = merge_pairs(part->pairs, part->pair_count, record->indices, record->index_count, merged);
    rendition = modify_user_options_rendition(rendition);
    tt_user_options_rendition *own = rendition->user_options;
    // The array is returned to the pool with the size its own count gives, so the count must not
    // be changed before this.
    if (own->pairs && own->pair_count > 0)
        pool_free(sizeof(tt_user_option_pair) * static_cast<size_t>(own->pair_count), own->pairs);
    // The array is kept at the merged count, which is what the part's
    // release frees.
    auto *pairs = static_cast<tt_user_option_pair *>(pool_alloc(sizeof(tt_user_option_pair) * static_cast<size_t>(count)));
    std::memcpy(pairs, merged, sizeof(tt_user_option_pair) * static_cast<size_t>(count));
    // The working array is freed with `room`, the size it was allocated with, and not with the
    // smaller merged count.
    pool_free(sizeof(tt_user_option_pair) * static_cast<size_t>(room), merged);
    own->pairs = pairs;
    own->pair_count = count;
    return rendition;
}

/* ---- conditions ---- */

tt_net_rendition *fold_conditions(tt_net_rendition *rendition, const tt_conditions *record)
{
    if (!record->mask || !record->value || record->word_count <= 0)
        return rendition;
    const int32_t words = condition_set_words();
    // Mask words beyond the current width of a condition set are ignored, and a record with fewer
    // words leaves the remaining ones alone.
    const int32_t n = record->word_count < words ? record->word_count : words;
    const tt_window_rendition *window = rendition->window;
    // A set that is narrower than the current width counts as a difference in itself, so it is
    // widened even if no condition changes.
    bool differs = window->condition_words < words;
    for (int32_t w = 0; w < n && !differs; ++w) {
        // Words the window does not hold yet are read as 0, meaning that none of their conditions
        // is set.
        const uint32_t current = w < window->condition_words ? window->conditions[w] : 0u;
        // The same masking as for locks: with current 1100, mask 0110 and value 0010 the next word
        // is 1000 | 0010 = 1010.
        const uint32_t next = (current & ~record->mask[w]) | (record->value[w] & record->mask[w]);
        differs = next != current;
    }
    if (!differs)
        return rendition;
    rendition = modify_window_rendition(rendition);
    tt_window_rendition *own = rendition->window;
    // The old words are carried over into a set of full width before the record is applied. The
    // words behind them are read by the loop below without being written here, so
    // new_condition_set has to supply them cleared. The old set is freed with its old word count,
    // which is replaced only afterwards.
    if (own->condition_words < words) {
        uint32_t *grown = new_condition_set(words);
        if (own->conditions && own->condition_words > 0) {
            std::memcpy(grown, own->conditions, sizeof(uint32_t) * static_cast<size_t>(own->condition_words));
            free_condition_set(own->conditions, own->condition_words);
        }
        own->conditions = grown;
        own->condition_words = words;
    }
    for (int32_t w = 0; w < n; ++w)
        own->conditions[w] = (own->conditions[w] & ~record->mask[w]) | (record->value[w] & record->mask[w]);
    return rendition;
}

/* ---- callbacks ---- */

/* The flags-part word 1 bit of a callback point's group; 0 for the
 * points without a group; -1 for points not folded into renditions. */
int64_t callback_group(int32_t point)
{
    // The wide return type keeps the three kinds of answer apart. A flag in the top bit of a
    // 32-bit word still comes out positive and cannot be taken for the -1 of a point that is not
    // folded.
    switch (point) {
    case 1:
    case 5:
        return RENDITION_DC_MARKER_CALLBACKS;
    case 3:
    case 7:
    case 8:
    case 9:
    case 10:
    case 15:
    case 60:
        return RENDITION_DC_LINE_CALLBACKS;
    case 4:
    case 6:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
        return RENDITION_DC_FACE_CALLBACKS;
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 41:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
        return RENDITION_3D_CALLBACKS;
    case 17:
    case 18:
    case 30:
    case 31:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
    case 48:
    case 49:
        // These points are folded like the others, but with no bit to raise they leave the flags
        // word as it is.
        return 0;
    default:
        return -1;
    }
}

tt_net_rendition *fold_callbacks(tt_net_rendition *rendition, tt_object_header *record)
{
    // The record is read through the installed reader, which fills a view of its bindings. With no
    // reader installed, callbacks are not folded at all.
    tt_attribute_reader reader = core_hooks.attribute_readers[TYPE_CALLBACK];
    if (!reader)
        return rendition;
    tt_attribute_view view{};
    reader(record, &view);
    tt_segment *owner = as_segment(record->owner);
    // Set at the first binding that changes something, so the two parts are made writable once,
    // however many bindings follow.
    bool writable = false;
    for (int32_t i = 0; i < view.callbacks.count && view.callbacks.bindings; ++i) {
        const tt_callback_binding_view &b = view.callbacks.bindings[i];
        const int64_t group = callback_group(b.point);
        // Besides points that are not folded, this rejects indices outside the slot arrays, which
        // are used below without another check.
        if (group < 0 || b.point <= 0 || b.point >= RENDITION_CALLBACK_SLOTS)
            continue;
        TC_Callback_Routine routine = nullptr;
        if (b.definition) {
            // A deleted name binds nothing; "null" binds the system's own action.
            if (!live(b.definition))
                continue;
            routine = callback_definition_routine(b.definition);
        } else {
            // A binding without a definition is looked up by its name. An unknown name skips the
            // binding and leaves whatever the slot held before.
            tt_object_header **link = find_callback_name(b.name, b.length);
            if (!link || !*link)
                continue;
            routine = reinterpret_cast<tt_callback_name *>(*link)->routine;
        }
        // Read anew for each binding, because an earlier one may have replaced the callbacks part.
        const tt_callback_rendition *part = rendition->callbacks;
        const bool slot_same =
            part->routines[b.point] == routine && part->owners[b.point] == owner && part->data[b.point] == b.data;
        // A null routine asks for no flag. The group bit is not cleared for it either, since
        // several points share one bit and another of them may still have a routine.
        const uint32_t bit = routine ? static_cast<uint32_t>(group) : 0u;
        const bool flag_same = (rendition->flags->words[1] & bit) == bit;
        if (slot_same && flag_same)
            continue;
        if (!writable) {
            // Both parts are cloned together, because the writes below touch the slots as well as
            // the group flags.
            rendition = modify_flags_rendition(modify_callback_rendition(rendition));
            writable = true;
        }
        tt_callback_rendition *own = rendition->callbacks;
        own->routines[b.point] = routine;
        own->owners[b.point] = owner;
        own->data[b.point] = b.data;
        rendition->flags->words[1] |= bit;
    }
    // The loop leaves a binding only with `continue`, so the view is released on every path once
    // the reader has filled it.
    release_attribute_view(&view);
    return rendition;
}

/* ---- styles ---- */

thread_local const tt_style_guard *style_guard = nullptr;


// Folds the attributes of the segment a style names, as if they stood at this place in the list,
// and then decides which of the style's locks remain in force.
tt_net_rendition *fold_style(tt_net_rendition *rendition, const tt_style_reference *style, tt_fold_state *state)
{
    tt_segment *source = as_segment(style->source);
    // A source that is missing, deleted or without attributes adds nothing. The depth limit ends a
    // chain of styles that leads back to itself.
    if (!source || !live(&source->header) || !source->attributes || state->style_depth >= FOLD_STYLE_DEPTH_LIMIT)
        return rendition;
    const tt_window_rendition *window = rendition->window;
    // The conditions are those of the rendition at this point, so a conditions attribute earlier
    // in the same list already counts for this style and a later one does not.
    if (!evaluate_condition_expression(style->conditions, window->conditions, window->condition_words))
        return rendition;
    // The guard is copied to a local so that `leave` goes to the one whose `enter` agreed, even if
    // the thread's guard is exchanged during the nested fold. If `enter` refuses, the style is
    // skipped and `leave` is not called.
    const tt_style_guard *guard = style_guard;
    if (guard && !guard->enter(source, guard->data))
        return rendition;
    uint32_t saved[RENDITION_LOCK_WORDS];
    // The locks are saved by value, because the nested fold may change or replace the options
    // part.
    std::memcpy(saved, rendition->options->locks, sizeof saved);
    rendition = rendition_apply_attribute_list(rendition, source->attributes, FOLD_WHOLE_LIST, state->style_depth + 1);
    if (guard)
        guard->leave(source, guard->data);
    uint32_t locks[RENDITION_LOCK_WORDS];
    const uint32_t *style_locks = rendition->options->locks;
    // The style's locks outlast the style only if its segment contains a lock attribute. Otherwise
    // the saved words are put back whole.
    const bool keep_style_locks = (source->contains & CONTAINS_ATTRIBUTE_LOCK) != 0;
    // Where the list sets locks itself, its own values win over those of the style. With list mask
    // 0011, saved 0001 and style locks 0110, the result is 0100 | 0001 = 0101.
    for (int w = 0; w < RENDITION_LOCK_WORDS; ++w)
        locks[w] = keep_style_locks
                       ? (style_locks[w] & ~state->list_lock_mask[w]) | (saved[w] & state->list_lock_mask[w])
                       : saved[w];
    // Later attributes of this list obey the locks the style left, except for those the list sets
    // itself. This must come before the modify call below, which may replace the part that
    // `style_locks` points into.
    if (keep_style_locks)
        for (int w = 0; w < RENDITION_LOCK_WORDS; ++w)
            state->locks[w] = style_locks[w] & ~state->list_lock_mask[w];
    if (std::memcmp(locks, rendition->options->locks, sizeof locks) != 0) {
        rendition = modify_options_rendition(rendition);
        std::memcpy(rendition->options->locks, locks, sizeof locks);
    }
    return rendition;
}

/* ---- the main switch ---- */

tt_net_rendition *fold_attribute(tt_net_rendition *rendition, tt_object_header *a, tt_fold_state *state)
{
    // Picks the fold by the record's type, and each cast relies on that type matching the record's
    // layout. The rendition returned may be another object than the one passed in, so the caller
    // must replace its pointer after every attribute.
    switch (a->type) {
    case TYPE_STYLE:
        return fold_style(rendition, reinterpret_cast<const tt_style_reference *>(a), state);
    case TYPE_RENDERING_OPTIONS:
        return rendition_apply_rendering_options(rendition, a, state);
    case TYPE_SELECTABILITY:
        return rendition_apply_selectability(rendition, reinterpret_cast<const tt_selectability *>(a));
    case TYPE_VISIBILITY:
        return rendition_apply_visibility(rendition, reinterpret_cast<const tt_visibility *>(a), state);
    case TYPE_COLOR_MAP:
        if (rendition->window->color_map && rendition->window->color_map->source == a)
            return rendition;  // folded by the definitions pass
        return rendition_apply_color_map(rendition, reinterpret_cast<const tt_color_map *>(a));
    case TYPE_COLOR:
        // Each colour kind is tested against its own lock inside.
        rendition = rendition_apply_color(rendition, reinterpret_cast<const tt_color *>(a), state->locks);
        // The selection word depends on the opacity of the materials, which a colour may just have
        // changed, so it is worked out again while a selection is running.
        if (rendition->display->selection_in_progress)
            rendition = rendition_apply_selection_visibility(rendition);
        return rendition;
    case TYPE_WINDOW_FRAME:
        return rendition_apply_window_frame(rendition, a);
    case TYPE_WINDOW_PATTERN:
        return rendition_apply_window_pattern(rendition, a);
    case TYPE_WINDOW:
        return rendition_apply_window(rendition, a);
    case TYPE_CALLBACK:
        return fold_callbacks(rendition, a);
    case TYPE_CAMERA:
        return rendition_apply_camera(rendition, reinterpret_cast<tt_camera *>(a));
    case TYPE_CLIP_REGION:
        return rendition_apply_clip_region(rendition, a);
    case TYPE_DRIVER:
        return rendition_apply_driver(rendition, a);
    case TYPE_DRIVER_OPTIONS:
        return rendition_apply_driver_options(rendition, a);
    case TYPE_EDGE_PATTERN:
        return fold_line_pattern(rendition, reinterpret_cast<const tt_named_pattern *>(a), true, state);
    case TYPE_EDGE_WEIGHT:
        return fold_weight(rendition, reinterpret_cast<const tt_size *>(a), true);
    case TYPE_FACE_PATTERN:
        return fold_face_pattern(rendition, reinterpret_cast<const tt_pattern_code *>(a));
    case TYPE_HANDEDNESS:
        return rendition_apply_handedness(a, rendition);
    case TYPE_HEURISTICS:
        return rendition_apply_heuristics(rendition, reinterpret_cast<const tt_heuristics *>(a));
    case TYPE_LINE_PATTERN:
        return fold_line_pattern(rendition, reinterpret_cast<const tt_named_pattern *>(a), false, state);
    case TYPE_LINE_WEIGHT:
        return fold_weight(rendition, reinterpret_cast<const tt_size *>(a), false);
    case TYPE_MARKER_SIZE:
        return fold_marker_size(rendition, reinterpret_cast<const tt_size *>(a));
    case TYPE_MARKER_SYMBOL:
        return fold_marker_symbol(rendition, reinterpret_cast<const tt_named_pattern *>(a));
    case TYPE_METAFILE:
        return rendition;
    case TYPE_MODELLING_MATRIX:
        return rendition_apply_modelling_matrix(rendition, a);
    case TYPE_TEXT_ALIGNMENT:
        return fold_text_alignment(rendition, reinterpret_cast<const tt_text_alignment *>(a));
    case TYPE_TEXT_FONT:
        // Colours are resolved right after the font, under the local locks, without waiting for
        // the request flag in the fold state.
        rendition = rendition_apply_text_font(rendition, a);
        return rendition_resolve_colors(rendition, state->locks);
    case TYPE_TEXT_PATH:
        return fold_text_path(rendition, reinterpret_cast<const tt_text_path *>(a));
    case TYPE_TEXT_SPACING:
        return fold_text_spacing(rendition, reinterpret_cast<const tt_size *>(a));
    case TYPE_USER_OPTIONS:
        return fold_user_options(rendition, reinterpret_cast<const tt_user_options *>(a));
    case TYPE_USER_VALUE:
        return rendition;
    case TYPE_TEXTURE_MATRIX:
        // The part keeps a pointer to the attribute itself, and that pointer is what is compared.
        // Folding the same attribute again changes nothing.
        if (rendition->options->texture_matrix != a) {
            rendition = modify_options_rendition(rendition);
            rendition->options->texture_matrix = a;
        }
        return rendition;
    case TYPE_TEXTURE_DEFINITIONS:
    case TYPE_GLYPH_DEFINITIONS:
    case TYPE_LINE_PATTERN_DEFINITIONS:
        return rendition;  // folded by the definitions pass
    case TYPE_CONDITIONS:
        return fold_conditions(rendition, reinterpret_cast<const tt_conditions *>(a));
    case TYPE_STREAMING_MODE:
    default:
        return rendition;
    }
}

/* The applier the ancestor folding and the draw walk call. */
tt_net_rendition *apply_attribute_list(tt_net_rendition *rendition, tt_object_header *attributes)
{
    return rendition_apply_attributes(rendition, attributes, FOLD_WHOLE_LIST);
}

} // namespace

// Registers the whole-list applier with the rendition code. It has to run before anything there
// folds attributes through the registered function.
void init_attribute_folding() { set_rendition_attribute_applier(apply_attribute_list); }

// Folds a list in two passes, definitions and locks first and the other attributes after them in
// list order, then does the work the passes put off. The caller must use the returned rendition,
// since any step may have cloned the root.
tt_net_rendition *rendition_apply_attribute_list(tt_net_rendition *rendition, tt_object_header *first, int32_t all,
                                                 int style_depth)
{
    if (!rendition || !first)
        return rendition;
    tt_fold_state state{};
    // The copy is taken before the definitions pass, so it starts with the locks inherited from
    // earlier lists. That pass then clears the bits this list sets itself, and the main loop tests
    // against the result.
    std::memcpy(state.locks, rendition->options->locks, sizeof state.locks);
    state.style_depth = style_depth;

    rendition = fold_definitions(rendition, first, all, &state);

    for (tt_object_header *a = first; a; a = all ? a->next : nullptr) {
        if (a->type > LAST_ATTRIBUTE_TYPE)
            return rendition;  // not an attribute: the list ends here
        // The lock is tested for each attribute at its turn, because a style folded earlier in the
        // loop may have changed the local copy.
        if (!live(a) || type_locked(a->type, state))
            continue;
        rendition = fold_attribute(rendition, a, &state);
    }

    if (state.fixed_size_scaling)
        rendition = rendition_finish_mask_transform(rendition);
    // One resolve serves however many attributes asked for it, and it uses the local locks as the
    // styles and the definitions pass have left them.
    if (state.resolve_colors)
        rendition = rendition_resolve_colors(rendition, state.locks);
    return rendition;
}

// Entry point for a list that is not reached through a style, so the depth count starts at 0.
tt_net_rendition *rendition_apply_attributes(tt_net_rendition *rendition, tt_object_header *first, int32_t all)
{
    return rendition_apply_attribute_list(rendition, first, all, 0);
}

// Gives the root a face part of its own, cloning the root or the part only if others hold it too.
// Callers write to the face part of the returned rendition.
tt_net_rendition *writable_face_part(tt_net_rendition *rendition)
{
    tt_net_rendition *root = writable_root(rendition);
    tt_face_rendition *part = root->face;
    if (part->reference_count != 1) {
        root->face = clone_face_rendition(root, part);
        release_face_rendition(part);
    }
    return root;
}

// Derives the face drawing mode from the visibility word and stores it only if it differs, so
// calling it after every related change is cheap.
tt_net_rendition *rendition_update_face_mode(tt_net_rendition *rendition)
{
    const uint32_t visible = rendition->options->visibility;
    // Hidden faces give FACE_DRAW_NONE even when edges are visible. With faces visible, any one of
    // the three edge kinds is enough for FACE_DRAW_FACES_AND_EDGES.
    int32_t mode = FACE_DRAW_FACES;
    if (!(visible & VISIBLE_FACES))
        mode = FACE_DRAW_NONE;
    else if (visible & (VISIBLE_EDGES | VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES))
        mode = FACE_DRAW_FACES_AND_EDGES;
    if (rendition->face->drawing_mode == mode)
        return rendition;
    rendition = writable_face_part(rendition);
    rendition->face->drawing_mode = mode;
    return rendition;
}

tt_net_rendition *rendition_apply_selection_visibility(tt_net_rendition *rendition)
{
    const tt_options_rendition *options = rendition->options;
    // A kind marked in either of these two words is exempt from the opacity test below.
    const uint32_t selectable = options->selectability[0] | options->selectability[2];
    struct kind_material {
        uint32_t kind;
        const tt_material_rendition *material;
    };
    // Pairs each kind of geometry with the material whose opacity decides for it. Polygon kinds
    // other than faces go by the edge material, so the face bit is taken out of their entry.
    const kind_material kinds[] = {
        {VISIBLE_FACES, rendition->face->front},
        {VISIBLE_POLYGONS & ~VISIBLE_FACES, rendition->edge->material},
        {VISIBLE_LINES, rendition->line->material},
        {VISIBLE_MARKERS, rendition->marker->material},
        {VISIBLE_VERTICES, rendition->vertex->material},
    };
    // Starts from everything visible plus the kinds in the third selectability word. The loop then
    // removes translucent kinds: faces at opacity 0.5 without a selectable mark lose their bit,
    // while at exactly 1.0 they keep it. A kind without a material is left alone.
    uint32_t word = options->selectability[2] | options->visibility;
    for (const kind_material &k : kinds)
        if (k.material && k.material->material.opacity < 1.0f && !(selectable & k.kind))
            word &= ~k.kind;
    if (word == options->visible_and_selectable)
        return rendition;
    rendition = modify_options_rendition(rendition);
    rendition->options->visible_and_selectable = word;
    return rendition;
}

// Installs the guard that fold_style asks on the calling thread only; null means that no guard is
// asked. The former guard is returned so that a caller can put it back when its own work is done.
const tt_style_guard *set_style_guard(const tt_style_guard *guard)
{
    const tt_style_guard *old = style_guard;
    style_guard = guard;
    return old;
}
