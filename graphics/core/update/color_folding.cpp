/*
 * color_folding.cpp - folding colour attributes and colour maps into a net
 * rendition (see color_folding.h).
 *
 * Relies on the device colour words of update/device_colors.h, the
 * copy-on-write modifiers of update/net_rendition.h, the face drawing mode
 * and selection visibility of update/attribute_folding.h, and the records
 * of attributes/color_attribute.h, color_map.h, material.h and
 * textures.h. Database objects (textures, images) are counted with
 * add_reference / release_reference, which take the world's
 * reference-count section when threading is on.
 */
#include "update/color_folding.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/color_attribute.h"
#include "attributes/color_map.h"
#include "attributes/color_targets.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/geometry_records.h"
#include "update/draw_flags.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "update/attribute_folding.h"
#include "update/color_planning.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Tested against an item's targets, so that an item naming none of these kinds skips the device
// colour lookup and can't fail on it.
constexpr uint32_t DEVICE_KINDS = (1u << COLOR_KIND_COUNT) - 1;  // every kind with a device colour
// The same top byte that direct_word fills with its alpha argument.
constexpr uint32_t ALPHA_BYTE = 0xFF000000u;
constexpr int32_t TRANSPARENCY_STYLE_BLENDING = 1;   // flag word 1
constexpr int32_t TRANSPARENCY_STYLE_SCREEN_DOOR = 2; // both flag words

// Target words and the lock word of kinds number their bits alike, so one bit tests an item's
// targets and the locks.
uint32_t kind_bit(int kind) { return 1u << kind; }

/* ---- locks ---- */

/* The locked components of a kind (0 while the kind is not locked at
 * all). */
uint32_t kind_components(const uint32_t *locks, int kind)
{
    // The kinds word decides first: component bits left in a kind's own word count for nothing
    // while its bit here is clear.
    if (!(locks[COLOR_LOCK_WORD_KINDS] & kind_bit(kind)))
        return 0;
    // The component words lie one after another in kind order, so renumbering the COLOR_KIND
    // values would also move the locks.
    return locks[COLOR_LOCK_WORD_FIRST_KIND + kind];
}

/* Whether a kind's colour is locked: its diffuse component is. */
bool kind_locked(const uint32_t *locks, int kind)
{
    // A kind with another component locked, such as transmission, still answers false here. Those
    // finer locks are handed on as a component word to set_face_words and
    // rendition_color_material.
    return (kind_components(locks, kind) & COLOR_LOCK_DIFFUSE) != 0;
}

/* ---- writable parts that keep their materials shared ---- */

template <typename T>
tt_net_rendition *writable_part_only(tt_net_rendition *r, T *tt_net_rendition::*member,
                                     T *(*clone)(tt_net_rendition *, const T *), void (*release)(T *))
{
    // The root is settled before the part is looked at, because the part must be read from the
    // root that will be written. A cloned root does not replace the caller's reference of r: the
    // caller then owns both.
    tt_net_rendition *root = r->reference_count == 1 ? r : clone_net_rendition(r);
    T *part = root->*member;
    // Count 1 means that this root alone holds the part, so it is written in place. With any other
    // count another holder would see the change.
    if (part->reference_count != 1) {
        // The clone reads the old part, so the root's count of that part is given up only
        // afterwards.
        root->*member = clone(root, part);
        release(part);
    }
    // The answer may be another root than r, so callers must go on with it and fetch their part
    // pointers from it again.
    return root;
}

// Face and cut face have the same part type, and the flag picks the member. Materials stay shared,
// so a caller that changes one puts a fresh record into the slot instead of writing through it.
tt_net_rendition *writable_face(tt_net_rendition *r, bool cut)
{
    return writable_part_only(r, cut ? &tt_net_rendition::cut_face : &tt_net_rendition::face, clone_face_rendition,
                              release_face_rendition);
}

// Serves the line, edge and cut-edge parts, which share one type; the member pointer says which of
// them is made writable.
tt_net_rendition *writable_line(tt_net_rendition *r, tt_line_rendition *tt_net_rendition::*member)
{
    return writable_part_only(r, member, clone_line_rendition, release_line_rendition);
}

// The same for the marker and vertex parts.
tt_net_rendition *writable_marker(tt_net_rendition *r, tt_marker_rendition *tt_net_rendition::*member)
{
    return writable_part_only(r, member, clone_marker_rendition, release_marker_rendition);
}

/* ---- colour sources ---- */

/* The colour map attribute the rendition's window part holds, or null. */
const tt_color_map *rendition_color_map(const tt_net_rendition *r)
{
    // The source is stored as the address of the attribute's header, so casting it back relies on
    // the header being the first member of tt_color_map.
    const tt_color_map_rendition *map = r->window->color_map;
    return map ? reinterpret_cast<const tt_color_map *>(map->source) : nullptr;
}

/* The offset a colour-map index names: index + 0.5 truncated. */
int32_t map_offset(float index)
{
    // Rounds to the nearest entry: 2.4 becomes 2.9 and gives 2, while 2.5 becomes 3.0 and gives 3.
    const float at = index + 0.5f;
    // Negative sums, and a NaN, fail the comparison and give entry 0, so the conversion to an
    // integer never sees them.
    return at > 0.0f ? static_cast<int32_t>(at) : 0;
}

/* The colour-map entry at `offset`, or null beyond the map. */
const tt_material *map_entry(const tt_net_rendition *r, int32_t offset)
{
    // This reads the stored map itself, not the device words worked out from it, so the answer
    // points into a database record and may only be read.
    const tt_color_map *map = rendition_color_map(r);
    // An offset equal to the count is already outside: a map of 3 entries answers offsets 0 to 2.
    if (!map || !map->entries || offset < 0 || offset >= map->count)
        return nullptr;
    return &map->entries[offset];
}

/* The RGB of an item: its values, its named colour, or its colour-map
 * entry (black beyond the map, and on a colour-mapped display while the
 * display folds its ancestors). */
void item_rgb(const tt_net_rendition *r, const tt_color_node *item, float rgb[3], bool any_display = false)
{
    // Values and materials answer at once. What falls through is an index, which needs the map in
    // force.
    switch (item->kind) {
    case COLOR_NODE_RGB: std::memcpy(rgb, item->rgb, sizeof(float) * 3); return;
    case COLOR_NODE_MATERIAL: std::memcpy(rgb, item->material.diffuse, sizeof(float) * 3); return;
    default: break;
    }
    // Black is written first, so that both the early return and a missing entry leave a defined
    // colour.
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    const tt_display *display = r->display;
    // With any_display set, as for ambient and light colours, the display's colour mode no longer
    // matters: an index folded among the ancestors is black on every display.
    if (display->ancestor_folding && (any_display || display->device.color_mode == COLOR_MODE_MAPPED))
        return;
    const tt_material *entry = map_entry(r, map_offset(item->index));
    if (entry)
        std::memcpy(rgb, entry->diffuse, sizeof(float) * 3);
}

/* A channel through the display's level table. */
uint32_t level_byte(const tt_display *display, float channel)
{
    int32_t levels = display->device.intensity_levels;
    // Caps the table index at 255, however many levels the display reports.
    if (levels > 256)
        levels = 256;
    // Without levels the table is not read at all, and the clamp below can't produce index -1.
    if (levels < 1)
        return 0;
    // The small subtraction keeps a full channel inside the table: with 256 levels, 1.0 gives
    // 255.99 and so index 255, and 0.5 gives 127.995 and so index 127.
    const float at = channel * (static_cast<float>(levels) - 0.01f);
    int32_t index = at > 0.0f ? static_cast<int32_t>(at) : 0;
    // Catches channels above 1.0. Negative ones became 0 on the line before.
    if (index > levels - 1)
        index = levels - 1;
    // direct_word shifts this value into an 8-bit field, so table entries must fit in a byte or
    // they would spill into the next channel.
    return display->device.intensity_table[index];
}

/* The grey level of a colour on a grey-level display. */
uint32_t grey_level(const tt_display *display, float grey)
{
    const int32_t levels = display->device.intensity_levels;
    // Works like level_byte, but the level number itself is the answer, with no table and no cap
    // at 256. With 16 levels, 1.0 gives 15.999 and so level 15, and 0.5 gives level 7.
    const float at = grey * (static_cast<float>(levels) - 0.001f);
    int32_t level = at > 0.0f ? static_cast<int32_t>(at) : 0;
    if (level > levels - 1)
        level = levels - 1;
    // With 0 levels the clamp above makes the level -1. This test turns it into 0 instead of a
    // huge unsigned word.
    return level > 0 ? static_cast<uint32_t>(level) : 0;
}

/* The direct-colour word of an RGB through the level table, with `alpha`. */
uint32_t direct_word(const tt_display *display, const float rgb[3], uint32_t alpha)
{
    // Blue is the low byte, then green, red and alpha. With 256 levels and a table that maps each
    // index to itself, opaque red is 0xFFFF0000.
    return level_byte(display, rgb[2]) | level_byte(display, rgb[1]) << 8 | level_byte(display, rgb[0]) << 16 |
           alpha << 24;
}

/* ---- step 2: device words per kind ---- */

/* Writes a kind's effective and saved words (window kinds: both copies
 * and the RGB floats; face contrast then settles the face mode). Answers
 * the rendition to use. Front and back go through set_face_words. */
tt_net_rendition *set_kind_words(tt_net_rendition *r, int kind, uint32_t word, const float rgb[3])
{
    // Each group of kinds compares before it writes, so a colour folded onto its own result clones
    // nothing. The rgb argument matters to the two window kinds alone.
    switch (kind) {
    case COLOR_KIND_WINDOW:
    case COLOR_KIND_WINDOW_CONTRAST: {
        const bool window = kind == COLOR_KIND_WINDOW;
        const tt_window_rendition *part = r->window;
        const uint32_t *words = window ? part->color : part->contrast_color;
        const float *floats = window ? part->color_rgb : part->contrast_rgb;
        // The floats are compared as well as the words, because different colours can share a
        // device word, for instance two close greys on a display with few levels.
        if (words[0] == word && words[1] == word && std::memcmp(floats, rgb, sizeof(float) * 3) == 0)
            return r;
        r = modify_window_rendition(r);
        // Fetched again after the modifier, since the part read above may have been replaced by a
        // copy.
        uint32_t *own = window ? r->window->color : r->window->contrast_color;
        own[0] = own[1] = word;
        std::memcpy(window ? r->window->color_rgb : r->window->contrast_rgb, rgb, sizeof(float) * 3);
        return r;
    }
    case COLOR_KIND_LINE:
    case COLOR_KIND_EDGE:
    case COLOR_KIND_CUT_EDGE:
    case COLOR_KIND_LINE_CONTRAST:
    case COLOR_KIND_EDGE_CONTRAST: {
        // Five kinds map to three parts: a contrast colour lives in the same part as the plain
        // colour it goes with, and the cut edge has no contrast kind.
        tt_line_rendition *tt_net_rendition::*member = kind == COLOR_KIND_CUT_EDGE ? &tt_net_rendition::cut_edge
                                                        : (kind == COLOR_KIND_EDGE || kind == COLOR_KIND_EDGE_CONTRAST)
                                                            ? &tt_net_rendition::edge
                                                            : &tt_net_rendition::line;
        const bool contrast = kind == COLOR_KIND_LINE_CONTRAST || kind == COLOR_KIND_EDGE_CONTRAST;
        const tt_line_rendition *part = r->*member;
        // Both words must match. When the effective word equals the new one but the saved word
        // does not, the part still has to be written.
        if (contrast ? (part->contrast_color == word && part->contrast_saved == word)
                     : (part->color == word && part->color_saved == word))
            return r;
        r = writable_line(r, member);
        tt_line_rendition *own = r->*member;
        if (contrast)
            own->contrast_color = own->contrast_saved = word;
        else
            own->color = own->color_saved = word;
        return r;
    }
    case COLOR_KIND_MARKER:
    case COLOR_KIND_VERTEX:
    case COLOR_KIND_MARKER_CONTRAST:
    case COLOR_KIND_VERTEX_CONTRAST: {
        // Four kinds map to two parts, marker and vertex, each holding a plain and a contrast pair
        // of words.
        tt_marker_rendition *tt_net_rendition::*member =
            (kind == COLOR_KIND_MARKER || kind == COLOR_KIND_MARKER_CONTRAST) ? &tt_net_rendition::marker
                                                                              : &tt_net_rendition::vertex;
        const bool contrast = kind == COLOR_KIND_MARKER_CONTRAST || kind == COLOR_KIND_VERTEX_CONTRAST;
        const tt_marker_rendition *part = r->*member;
        if (contrast ? (part->contrast_color == word && part->contrast_saved == word)
                     : (part->color == word && part->color_saved == word))
            return r;
        r = writable_marker(r, member);
        tt_marker_rendition *own = r->*member;
        if (contrast)
            own->contrast_color = own->contrast_saved = word;
        else
            own->color = own->color_saved = word;
        return r;
    }
    case COLOR_KIND_TEXT:
    case COLOR_KIND_TEXT_CONTRAST: {
        const bool contrast = kind == COLOR_KIND_TEXT_CONTRAST;
        const tt_text_rendition *part = r->text;
        // For plain text the second word is second_color rather than a saved word. The contrast
        // pair is laid out as in the other parts.
        if (contrast ? (part->contrast_color == word && part->contrast_saved == word)
                     : (part->color == word && part->second_color == word))
            return r;
        r = modify_text_rendition(r);
        tt_text_rendition *own = r->text;
        if (contrast)
            own->contrast_color = own->contrast_saved = word;
        else
            own->color = own->second_color = word;
        // The cached line part carries the old colours.
        release_line_rendition(own->cached_line);
        // Cleared because the reference was just given up: a pointer left here would be released
        // again by the next text colour.
        own->cached_line = nullptr;
        return r;
    }
    case COLOR_KIND_CUT_FACE: {
        const tt_face_rendition *part = r->cut_face;
        // Only the front words of the cut face take the colour, and the drawing mode is left
        // alone, unlike for the face contrast below.
        if (part->front_color == word && part->second_front_color == word)
            return r;
        r = writable_face(r, true);
        r->cut_face->front_color = r->cut_face->second_front_color = word;
        return r;
    }
    case COLOR_KIND_FACE_CONTRAST: {
        const tt_face_rendition *part = r->face;
        if (part->contrast_color == word && part->contrast_saved == word)
            return r;
        r = writable_face(r, false);
        r->face->contrast_color = r->face->contrast_saved = word;
        // The mode update may itself answer another root, so its result is what the caller must
        // use.
        return rendition_update_face_mode(r);
    }
    // apply_device_words sends front and back elsewhere before it calls this, so reaching this
    // case changes nothing.
    default:
        return r;  // front and back: set_face_words
    }
}

/* The front or back words of the face part, restricted by the kind's
 * component locks: transmission alone also colours the back (front item);
 * diffuse alone changes only the alpha byte of all four face words; both
 * change nothing. */
tt_net_rendition *set_face_words(tt_net_rendition *r, int kind, uint32_t word, uint32_t components)
{
    // Locks on other components, such as the remaining channel colours, have no place in a device
    // word and are dropped here, so that the comparisons below see only these two bits.
    components &= COLOR_LOCK_DIFFUSE | COLOR_LOCK_TRANSMISSION;
    if (components == (COLOR_LOCK_DIFFUSE | COLOR_LOCK_TRANSMISSION))
        return r;
    const tt_face_rendition *part = r->face;
    // The new words are worked out in local copies, so the part is cloned only if one of the four
    // really changes.
    uint32_t front[2] = {part->front_color, part->second_front_color};
    uint32_t back[2] = {part->back_color, part->second_back_color};
    if (components == COLOR_LOCK_DIFFUSE) {
        // With diffuse locked the colour bytes stay and the alpha is taken over: 0xFF112233 with a
        // new word 0x80FF0000 becomes 0x80112233. This is done on both sides, whichever of them
        // the item names.
        for (uint32_t *w : {&front[0], &front[1], &back[0], &back[1]})
            *w = (*w & ~ALPHA_BYTE) | (word & ALPHA_BYTE);
    } else {
        uint32_t *own = kind == COLOR_KIND_FRONT ? front : back;
        own[0] = own[1] = word;
        if (kind == COLOR_KIND_FRONT && components == COLOR_LOCK_TRANSMISSION)
            back[0] = back[1] = word;
    }
    if (front[0] == part->front_color && front[1] == part->second_front_color && back[0] == part->back_color &&
        back[1] == part->second_back_color)
        return r;
    // From here on `part` may point to a record this rendition no longer holds, so the writes go
    // through a pointer read afresh.
    r = writable_face(r, false);
    tt_face_rendition *face = r->face;
    face->front_color = front[0];
    face->second_front_color = front[1];
    face->back_color = back[0];
    face->second_back_color = back[1];
    return rendition_update_face_mode(r);
}

/* Which of the four device words a kind takes. */
int word_of_kind(int kind)
{
    // The choice shows only in forced black and white, since otherwise resolve_item_device_color
    // makes all four words equal. Window colours take word 2 and lines, markers and text word 0,
    // the opposite one, so they stand out from the window.
    switch (kind) {
    case COLOR_KIND_WINDOW: return 2;
    case COLOR_KIND_WINDOW_CONTRAST: return 0;
    case COLOR_KIND_LINE:
    case COLOR_KIND_MARKER:
    case COLOR_KIND_VERTEX:
    case COLOR_KIND_CUT_EDGE:
    case COLOR_KIND_CUT_FACE:
    case COLOR_KIND_TEXT: return 0;
    // In forced black and white this word follows the edges: with visible edges faces take the
    // window's word, without them the opposite one.
    case COLOR_KIND_FRONT:
    case COLOR_KIND_BACK: return 1;
    // Word 3 is the opposite of the face word in forced black and white, so edges and face
    // contrast remain visible against the faces.
    case COLOR_KIND_EDGE:
    case COLOR_KIND_FACE_CONTRAST:
    case COLOR_KIND_EDGE_CONTRAST: return 3;
    default: return 2;  // line, marker, vertex and text contrast
    }
}

// One lookup serves all kinds of the item, and the locks decide for each kind what is written. The
// steps pass r on, so each kind builds on the root the kind before it left.
tt_net_rendition *apply_device_words(tt_net_rendition *r, const tt_color_node *item, const tt_item_device_colors &dc,
                                     const uint32_t *locks)
{
    for (int kind = 0; kind < COLOR_KIND_COUNT; ++kind) {
        if (!(item->targets & kind_bit(kind)))
            continue;
        const uint32_t word = dc.words[word_of_kind(kind)];
        // Front and back go their own way because a partial lock still lets part of their words
        // change; for the other kinds a locked diffuse component settles the matter.
        if (kind == COLOR_KIND_FRONT || kind == COLOR_KIND_BACK) {
            r = set_face_words(r, kind, word, kind_components(locks, kind));
            continue;
        }
        if (kind_locked(locks, kind))
            continue;
        r = set_kind_words(r, kind, word, dc.rgb);
    }
    return r;
}

/* ---- step 3: ambient and light colours ---- */

tt_net_rendition *apply_light_colors(tt_net_rendition *r, const tt_color_node *item, const uint32_t *locks)
{
    // Ambient and light colours have no device word and no component locks: a bit in the lock word
    // of kinds stops them outright.
    const uint32_t wanted = item->targets & (TARGET_AMBIENT | TARGET_LIGHTING) & ~locks[COLOR_LOCK_WORD_KINDS];
    if (!wanted)
        return r;
    float rgb[3];
    // Passes true, so that during ancestor folding an index gives black here in any colour mode.
    item_rgb(r, item, rgb, true);
    if ((wanted & TARGET_AMBIENT) && std::memcmp(r->options->ambient, rgb, sizeof rgb) != 0) {
        r = modify_options_rendition(r);
        std::memcpy(r->options->ambient, rgb, sizeof rgb);
    }
    // Reads the options part through r again, because the ambient step may have replaced it. If
    // that step made it writable, this one has nothing left to clone.
    if ((wanted & TARGET_LIGHTING) && std::memcmp(r->options->light_color, rgb, sizeof rgb) != 0) {
        r = modify_options_rendition(r);
        std::memcpy(r->options->light_color, rgb, sizeof rgb);
    }
    return r;
}

/* ---- step 4: materials ---- */

/* Puts `fresh` (count 1, from rendition_color_material) into a material
 * slot of a writable part, dropping the slot's reference of the old one. */
void replace_material(tt_material_rendition **slot, tt_material_rendition *fresh)
{
    // `fresh` must not be the record already in the slot, or its count would be given up while the
    // pointer stays. Callers come here only after comparing the two.
    release_material_rendition(*slot);
    *slot = fresh;
}

tt_net_rendition *apply_face_materials(tt_net_rendition *r, const tt_color_node *item, const uint32_t *locks)
{
    // A side whose diffuse component is locked is passed over whole, so its other channels stay as
    // inherited too. Any other lock goes on as a component word and stops single channels.
    const bool front = (item->targets & TARGET_FRONT) && !kind_locked(locks, COLOR_KIND_FRONT);
    const bool back = (item->targets & TARGET_BACK) && !kind_locked(locks, COLOR_KIND_BACK);
    const uint32_t front_lock = kind_components(locks, COLOR_KIND_FRONT);
    const uint32_t back_lock = kind_components(locks, COLOR_KIND_BACK);
    // Equal locks are required as well as one shared record: with different locks the two sides
    // would end up with different channels and need a record each.
    if (front && back && r->face->front == r->face->back && front_lock == back_lock) {
        // One record for both sides stays one record.
        tt_material_rendition *old = r->face->front;
        // Made before the old record is released, since it is cloned from it.
        tt_material_rendition *fresh = rendition_color_material(item, r, old, front_lock, false);
        // The same pointer means no change, and it also covers sides without a material, as a null
        // material is answered unchanged.
        if (fresh == old)
            return r;
        r = writable_face(r, false);
        tt_face_rendition *face = r->face;
        // Both slots point to the same record but hold a count each, hence two releases.
        release_material_rendition(face->front);
        release_material_rendition(face->back);
        // The fresh record arrives with count 1 and goes into two slots, so it needs one count for
        // each.
        fresh->reference_count = 2;
        face->front = face->back = fresh;
        return r;
    }
    if (front) {
        tt_material_rendition *old = r->face->front;
        tt_material_rendition *fresh = rendition_color_material(item, r, old, front_lock, false);
        if (fresh != old) {
            r = writable_face(r, false);
            replace_material(&r->face->front, fresh);
        }
    }
    if (back) {
        // Read through the current r, because the front step may have moved the rendition to a new
        // root and face part.
        tt_material_rendition *old = r->face->back;
        // Passing true selects the second black-and-white colour for the back when the display
        // forces black and white.
        tt_material_rendition *fresh = rendition_color_material(item, r, old, back_lock, true);
        if (fresh != old) {
            r = writable_face(r, false);
            replace_material(&r->face->back, fresh);
        }
    }
    return r;
}

// Each material is worked out first, and its part is made writable only when a new record came
// back. Contrast kinds have device words but no material, so they don't appear here.
tt_net_rendition *apply_part_materials(tt_net_rendition *r, const tt_color_node *item, const uint32_t *locks)
{
    struct line_kind {
        int kind;
        tt_line_rendition *tt_net_rendition::*member;
    };
    // Pairs each kind with its part, so that a new kind of the line type needs only a row here.
    // The cut edge is handled on its own further down.
    static constexpr line_kind lines[] = {{COLOR_KIND_LINE, &tt_net_rendition::line},
                                          {COLOR_KIND_EDGE, &tt_net_rendition::edge}};
    for (const line_kind &l : lines) {
        if (!(item->targets & kind_bit(l.kind)) || kind_locked(locks, l.kind))
            continue;
        tt_material_rendition *old = (r->*l.member)->material;
        tt_material_rendition *fresh = rendition_color_material(item, r, old, kind_components(locks, l.kind), false);
        if (fresh != old) {
            r = writable_line(r, l.member);
            replace_material(&(r->*l.member)->material, fresh);
        }
    }
    struct marker_kind {
        int kind;
        tt_marker_rendition *tt_net_rendition::*member;
    };
    static constexpr marker_kind markers[] = {{COLOR_KIND_MARKER, &tt_net_rendition::marker},
                                              {COLOR_KIND_VERTEX, &tt_net_rendition::vertex}};
    // The same steps as for lines, with the part fetched through r in each round because the round
    // before may have replaced the root.
    for (const marker_kind &m : markers) {
        if (!(item->targets & kind_bit(m.kind)) || kind_locked(locks, m.kind))
            continue;
        tt_material_rendition *old = (r->*m.member)->material;
        tt_material_rendition *fresh = rendition_color_material(item, r, old, kind_components(locks, m.kind), false);
        if (fresh != old) {
            r = writable_marker(r, m.member);
            replace_material(&(r->*m.member)->material, fresh);
        }
    }
    if ((item->targets & TARGET_TEXT) && !kind_locked(locks, COLOR_KIND_TEXT)) {
        tt_material_rendition *old = r->text->material;
        tt_material_rendition *fresh =
            rendition_color_material(item, r, old, kind_components(locks, COLOR_KIND_TEXT), false);
        if (fresh != old) {
            // Text has no helper of its own in this unit and goes through the general modifier of
            // its part.
            r = modify_text_rendition(r);
            replace_material(&r->text->material, fresh);
        }
    }
    if ((item->targets & TARGET_CUT_EDGE) && !kind_locked(locks, COLOR_KIND_CUT_EDGE)) {
        tt_material_rendition *old = r->cut_edge->material;
        tt_material_rendition *fresh =
            rendition_color_material(item, r, old, kind_components(locks, COLOR_KIND_CUT_EDGE), false);
        if (fresh != old) {
            r = writable_line(r, &tt_net_rendition::cut_edge);
            replace_material(&r->cut_edge->material, fresh);
        }
    }
    if ((item->targets & TARGET_CUT_FACE) && !kind_locked(locks, COLOR_KIND_CUT_FACE)) {
        // The cut face uses only its front slot; the back slot is not touched.
        tt_material_rendition *old = r->cut_face->front;
        tt_material_rendition *fresh =
            rendition_color_material(item, r, old, kind_components(locks, COLOR_KIND_CUT_FACE), false);
        if (fresh != old) {
            r = writable_face(r, true);
            replace_material(&r->cut_face->front, fresh);
        }
    }
    return r;
}

/* ---- textures by name ---- */

/* The texture definition of that name in the rendition's texture part
 * (nearest first), or null. */
tt_texture *find_rendition_texture(const tt_net_rendition *r, const char *name, int32_t length)
{
    // A missing or empty name matches nothing, so no key is worked out for it.
    if (!name || length <= 0)
        return nullptr;
    const tt_texture_rendition *part = r->textures;
    // The key is worked out once and compared first. Length and characters then decide, so two
    // names with the same key are still told apart.
    const int32_t key = texture_name_key(name, length);
    // Goes up from index 0 and stops at the first match, so a definition near the start hides a
    // later one of the same name.
    for (int32_t i = 0; i < part->entry_count; ++i) {
        tt_texture *t = part->textures[i];
        if (t && part->hashes[i] == key && t->name.length == length && std::memcmp(t->name.text, name, length) == 0)
            return t;
    }
    return nullptr;
}

/* The name a texture layer or channel reference goes by. */
const tt_counted_text *texture_name(const tt_texture *definition, const tt_counted_text *fallback)
{
    // The definition's own name wins over the one stored with the layer. The answer points into
    // one of those records, so callers that keep it must copy the characters.
    if (definition && definition->name.text && definition->name.length > 0)
        return &definition->name;
    return fallback;
}

bool is_wildcard_layer(const tt_counted_text *name)
{
    // Only a name of exactly one character counts: "-" is a wildcard, "-a" is an ordinary name.
    return name && name->length == 1 && (name->text[0] == '-' || name->text[0] == '*');
}

/* The source of an item's material channels: its material, or its
 * colour-map entry (null beyond the map). */
const tt_material *item_material(const tt_net_rendition *r, const tt_color_node *item)
{
    if (item->kind == COLOR_NODE_MATERIAL)
        return &item->material;
    if (item->kind == COLOR_NODE_INDEX)
        return map_entry(r, map_offset(item->index));
    // A plain RGB item has no material channels, so callers find nothing to take over.
    return nullptr;
}

/* ---- step 5: the window image ---- */

/* The image of a window colour: the image of the texture the item's
 * first layer names, when that texture is defined from an image. */
tt_object_header *window_image_of(const tt_net_rendition *r, const tt_color_node *item)
{
    const tt_material *source = item_material(r, item);
    if (!source || !source->diffuse_textures)
        return nullptr;
    // Only the first layer is looked at: when it is a wildcard or isn't defined, later layers are
    // not tried.
    const tt_color_spec_item *layer = source->diffuse_textures;
    const tt_counted_text *name = texture_name(layer->definition, &layer->name);
    if (!name || is_wildcard_layer(name))
        return nullptr;
    // Looks the name up again instead of using the layer's own definition, so the definition in
    // force at this place in the tree decides.
    const tt_texture *texture = find_rendition_texture(r, name->text, name->length);
    return texture && texture->image ? reinterpret_cast<tt_object_header *>(texture->image) : nullptr;
}

tt_net_rendition *apply_window_image(tt_net_rendition *r, const tt_color_node *item, const uint32_t *locks)
{
    if (!(item->targets & TARGET_WINDOW) || kind_locked(locks, COLOR_KIND_WINDOW))
        return r;
    // Null is a result like any other: a window colour without an image removes the image
    // inherited from above.
    tt_object_header *image = window_image_of(r, item);
    if (r->window->image == image)
        return r;
    r = modify_window_rendition(r);
    // The new image is counted before the old one is released, and the two differ because the
    // equal case returned above.
    if (image)
        add_reference(image);
    if (r->window->image)
        release_reference(r->window->image);
    r->window->image = image;
    return r;
}

/* ---- step 6: the transparency flag ---- */

bool lets_light_through(const tt_material_rendition *material)
{
    // A missing material counts as opaque, and so does an opacity of exactly 1.0.
    return material && material->material.opacity < 1.0f;
}

tt_net_rendition *update_transparency(tt_net_rendition *r)
{
    // While a selection runs the flag words stay as they are.
    if (r->display->selection_in_progress)
        return r;
    const tt_material_rendition *front = r->face->front;
    bool transparent = lets_light_through(front) || lets_light_through(r->face->back) ||
                       lets_light_through(r->line->material) || lets_light_through(r->edge->material) ||
                       lets_light_through(r->cut_edge->material) || lets_light_through(r->cut_face->front) ||
                       lets_light_through(r->marker->material) || lets_light_through(r->vertex->material);
    // The texture is asked only when no opacity has settled the matter, and only the first layer
    // of the front material counts. A layer without a definition counts as opaque.
    if (!transparent && front && front->material.diffuse_textures) {
        const tt_texture *t = front->material.diffuse_textures->definition;
        transparent = t && (t->options & TEXTURE_TRANSPARENT);
    }
    uint32_t words[2] = {r->flags->words[0], r->flags->words[1]};
    const int32_t style = r->effects->transparency_style;
    // Any other style leaves both flag words alone, whatever the materials say.
    if (style == TRANSPARENCY_STYLE_BLENDING || style == TRANSPARENCY_STYLE_SCREEN_DOOR) {
        // The flag is cleared as well as set, so an opaque colour below a transparent one takes
        // the inherited flag away.
        words[1] = transparent ? words[1] | RENDITION_TRANSPARENT : words[1] & ~RENDITION_TRANSPARENT;
        if (style == TRANSPARENCY_STYLE_SCREEN_DOOR)
            words[0] = transparent ? words[0] | RENDITION_TRANSPARENT_BOTH : words[0] & ~RENDITION_TRANSPARENT_BOTH;
    }
    if (words[0] == r->flags->words[0] && words[1] == r->flags->words[1])
        return r;
    r = modify_flags_rendition(r);
    r->flags->words[0] = words[0];
    r->flags->words[1] = words[1];
    return r;
}

/* ---- colour map entries ---- */

uint32_t map_entry_word(const tt_display *display, const tt_material &entry)
{
    const float grey = color_grey(entry.diffuse);
    // Exactly 0.5 takes the second word, as only a grey above it takes the first.
    if (display->options.force_black_and_white)
        return grey > 0.5f ? display->black_and_white[0] : display->black_and_white[1];
    // Entries are stored fully opaque; an entry's own opacity is not read here.
    if (display->device.color_mode == COLOR_MODE_DIRECT)
        return direct_word(display, entry.diffuse, 0xFF);
    return grey_level(display, grey);
}

/* Clones the material at the first change. */
tt_material_rendition *own_copy(tt_net_rendition *r, tt_material_rendition *material, tt_material_rendition *fresh)
{
    // `material` is the record the caller started with and `fresh` the working one. The first
    // change clones, later ones go on with the same clone, and the original is never written.
    return fresh != material ? fresh : clone_material_rendition(r, material);
}

// Compares bytes, so 0.0 and -0.0 count as different, which costs one extra write, while a NaN
// equals itself and does not cause a new copy at each fold.
bool same_floats(const float *a, const float *b) { return std::memcmp(a, b, sizeof(float) * 3) == 0; }

/* Sets the texture flag from what the material refers to. */
void settle_texture_flag(tt_material_rendition *material)
{
    bool any = material->material.diffuse_textures != nullptr;
    for (tt_texture *t : material->material.textures)
        any = any || t != nullptr;
    // Callers must pass a record they may write, since the flag is stored in place.
    material->texture_flag = any ? RENDITION_YES : RENDITION_NO;
}

/* The layers an item's material names, each found in the rendition's
 * texture definitions (one reference each); "-", "*" and names not
 * defined are left out. */
tt_color_spec_item *resolved_layers(const tt_material *source, const tt_net_rendition *r)
{
    tt_color_spec_item *head = nullptr;
    // Points at the link to fill next, so the copies keep the order of the source and the first
    // one needs no special case.
    tt_color_spec_item **tail = &head;
    for (const tt_color_spec_item *layer = source->diffuse_textures; layer; layer = layer->next) {
        const tt_counted_text *name = texture_name(layer->definition, &layer->name);
        if (!name || is_wildcard_layer(name))
            continue;
        tt_texture *texture = find_rendition_texture(r, name->text, name->length);
        if (!texture)
            continue;
        tt_color_spec_item *copy = new_color_spec_item(texture);
        // The copy gets its own characters, because the list is freed on its own, separately from
        // the item it was made from.
        copy->name = make_counted_text(name->text, name->length);
        copy->position = layer->position;
        copy->flags = layer->flags;
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

/* Whether two layer lists name the same textures in the same order. */
bool same_layers(const tt_color_spec_item *a, const tt_color_spec_item *b)
{
    // Layers are compared by definition, not by name, so a texture redefined under the same name
    // counts as a change.
    while (a && b && a->definition == b->definition && a->flags == b->flags && a->position == b->position) {
        a = a->next;
        b = b->next;
    }
    // Both lists must have run out: A, B against A stops with B left over and is different, while
    // two empty lists are equal.
    return !a && !b;
}

/* The texture an item names for single channel `slot`, found in the
 * rendition's definitions, or null. */
tt_texture *channel_texture(const tt_material *source, int slot, const tt_net_rendition *r)
{
    // Needs both the flag and the pointer, so a pointer without its flag names nothing.
    if (!(source->flags & texture_slot_bit(slot)) || !source->textures[slot])
        return nullptr;
    // A channel has no name stored beside its definition, so there is no fallback and an unnamed
    // definition resolves to nothing.
    const tt_counted_text *name = texture_name(source->textures[slot], nullptr);
    return name ? find_rendition_texture(r, name->text, name->length) : nullptr;
}

/* Whether rendition_resolve_material_textures would change `material`:
 * a check that allocates only the layer list it compares. */
bool textures_differ(const tt_color_node *item, const tt_material_rendition *material, const tt_net_rendition *r)
{
    // Follows rendition_resolve_material_textures step by step. A change to one must be made in
    // the other, or materials are cloned for nothing or a change is missed.
    const tt_material *source = item_material(r, item);
    if (!source)
        return false;
    if (source->flags & MATERIAL_DIFFUSE_TEXTURE) {
        tt_color_spec_item *layers = resolved_layers(source, r);
        // The flag is checked too: if no named layer is defined, both lists can be empty, yet a
        // material without the flag still has to receive it.
        const bool same = same_layers(layers, material->material.diffuse_textures) &&
                          (material->material.flags & MATERIAL_DIFFUSE_TEXTURE);
        free_color_spec_items(layers);
        if (!same)
            return true;
    }
    for (int i = 0; i < MATERIAL_TEXTURE_SLOTS; ++i) {
        tt_texture *texture = channel_texture(source, i, r);
        // A channel whose texture isn't found is no difference, since the resolving step keeps the
        // inherited texture then.
        if (texture && material->material.textures[i] != texture)
            return true;
    }
    bool any = material->material.diffuse_textures != nullptr;
    for (tt_texture *t : material->material.textures)
        any = any || t != nullptr;
    // A texture flag that disagrees with the references is a change of its own, even when the
    // textures all match.
    return material->texture_flag != (any ? RENDITION_YES : RENDITION_NO);
}

} // namespace

// Answers 0 only for an index beyond the colour map, after reporting it; out->rgb is filled by
// then, but the words are not.
int32_t resolve_item_device_color(tt_item_device_colors *out, const tt_net_rendition *rendition,
                                  const tt_color_node *item)
{
    const tt_display *display = rendition->display;
    item_rgb(rendition, item, out->rgb);

    // The item's own colour plays no part in the words here, so an index beyond the map isn't
    // reported either.
    if (display->options.force_black_and_white) {
        const uint32_t first = display->black_and_white[0];
        const uint32_t second = display->black_and_white[1];
        // Faces and edges swap words with edge visibility: with edges shown, faces take the second
        // word and edges the first.
        const bool edges_visible = (rendition->options->visibility & VISIBLE_EDGE_KINDS) != 0;
        out->words[0] = first;
        out->words[2] = second;
        out->words[1] = edges_visible ? second : first;
        out->words[3] = edges_visible ? first : second;
        return 1;
    }

    uint32_t word = 0;
    const int32_t mode = display->device.color_mode;
    if (item->kind == COLOR_NODE_INDEX) {
        const tt_color_map_rendition *map = rendition->window->color_map;
        const int32_t offset = map_offset(item->index);
        // Without a map the count is 0, so each index is reported below and the null map is never
        // read.
        const int32_t entries = map ? map->entry_count : 0;
        // With 3 entries, index 2.4 gives offset 2 and is accepted, while 2.5 gives offset 3 and
        // is reported.
        if (offset >= entries) {
            report_color_map_offset(entries, offset);
            return 0;
        }
        // Direct and grey-level displays read the word stored by rendition_apply_color_map. A
        // colour-mapped one adds the offset to the base slot, so base 16 and offset 2 give slot
        // 18.
        if (map->entries && mode != COLOR_MODE_MAPPED)
            word = map->entries[offset];
        else
            word = static_cast<uint32_t>(map->base_slot) + static_cast<uint32_t>(offset);
    } else if (mode == COLOR_MODE_DIRECT) {
        float rgb[3];
        // The grey goes into a copy, so out->rgb keeps the colour that the window part stores as
        // floats.
        std::memcpy(rgb, out->rgb, sizeof rgb);
        if (rendition_forces_grayscale(rendition))
            rgb[0] = rgb[1] = rgb[2] = color_grey(out->rgb);
        uint32_t alpha = 0xFF;
        // Only a material that sets transmission lowers the alpha; plain colours stay at 0xFF.
        if (item->kind == COLOR_NODE_MATERIAL && (item->material.flags & MATERIAL_TRANSMISSION)) {
            const float opacity = item->material.opacity < 0.0f   ? 0.0f
                                  : item->material.opacity > 1.0f ? 1.0f
                                                                  : item->material.opacity;
            // Opacity goes through the same level table as the colours: with 256 levels, 0.5 reads
            // entry 127.
            alpha = level_byte(display, opacity);
        }
        word = direct_word(display, rgb, alpha);
    } else if (mode == COLOR_MODE_GREY_LEVELS) {
        word = grey_level(display, color_grey(out->rgb));
    } else {
        word = find_device_color(rendition, out->rgb);
    }
    out->words[0] = out->words[1] = out->words[2] = out->words[3] = word;
    return 1;
}

tt_material_rendition *rendition_color_material(const tt_color_node *item, tt_net_rendition *rendition,
                                                tt_material_rendition *material, uint32_t lock_word, bool back_face)
{
    // A part without a material stays without one, and callers see the same pointer and change
    // nothing.
    if (!material)
        return material;
    const tt_display *display = rendition->display;
    tt_material_rendition *result = material;

    if (item->kind == COLOR_NODE_RGB) {
        float rgb[3];
        std::memcpy(rgb, item->rgb, sizeof rgb);
        if (rendition_forces_grayscale(rendition))
            rgb[0] = rgb[1] = rgb[2] = color_grey(item->rgb);
        if (!(lock_word & COLOR_LOCK_DIFFUSE)) {
            // A plain colour replaces the diffuse colour and its layers.
            const uint32_t flags = (result->material.flags | MATERIAL_DIFFUSE) & ~MATERIAL_DIFFUSE_TEXTURE;
            // The flag word is compared too, so a material with the right colour but without its
            // diffuse flag is still updated.
            if (!same_floats(result->material.diffuse, rgb) || result->material.diffuse_textures ||
                result->material.flags != flags) {
                result = own_copy(rendition, material, result);
                std::memcpy(result->material.diffuse, rgb, sizeof rgb);
                // Frees the layers of the working copy, which is why the copy has to be made
                // first.
                free_color_spec_items(result->material.diffuse_textures);
                result->material.diffuse_textures = nullptr;
                result->material.flags = flags;
            }
        }
        const int32_t flag = [&] {
            for (tt_texture *t : result->material.textures)
                if (t)
                    return RENDITION_YES;
            return RENDITION_NO;
        }();
        if (result->texture_flag != flag) {
            result = own_copy(rendition, material, result);
            result->texture_flag = flag;
        }
        // A plain colour ends here: channel colours, opacity, gloss and index remain as inherited.
        return result;
    }

    const tt_material *source = item_material(rendition, item);
    // An index beyond the map names no material, so the inherited one is kept.
    if (!source)
        return material;
    const uint32_t channels = source->flags;

    if ((channels & MATERIAL_DIFFUSE) && !(lock_word & COLOR_LOCK_DIFFUSE)) {
        float rgb[3];
        // Stores the colour the display will really show: the front takes the first of the two
        // words, the back the second.
        if (display->options.force_black_and_white)
            device_color_to_rgb(display, display->black_and_white[back_face ? 1 : 0], rgb);
        else
            std::memcpy(rgb, source->diffuse, sizeof rgb);
        if (!same_floats(result->material.diffuse, rgb)) {
            result = own_copy(rendition, material, result);
            std::memcpy(result->material.diffuse, rgb, sizeof rgb);
        }
    }
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i) {
        const uint32_t bit = channel_color_bit(i);
        // One bit stands for the channel in the item's flags, in the lock word and in the
        // material's flags, so the three must keep the same numbering.
        if (!(channels & bit) || (lock_word & bit))
            continue;
        const bool transmission = bit == MATERIAL_TRANSMISSION;
        // A channel counts as unchanged only if its flag is set too; for transmission the opacity,
        // which travels with that channel, must also match.
        if (same_floats(result->material.channel_colors[i], source->channel_colors[i]) &&
            (result->material.flags & bit) && (!transmission || result->material.opacity == source->opacity))
            continue;
        result = own_copy(rendition, material, result);
        std::memcpy(result->material.channel_colors[i], source->channel_colors[i], sizeof(float) * 3);
        result->material.flags |= bit;
        if (transmission)
            result->material.opacity = source->opacity;
    }
    // A selection leaves textures, gloss and index as they are; the colours above are still
    // folded.
    if (!display->selection_in_progress) {
        // A numeric test on a flag word: it holds once the diffuse texture bit or a higher one is
        // set. The comparison that follows allocates a list, so it runs only then, and the clone
        // is made only if something differs.
        if (channels >= MATERIAL_DIFFUSE_TEXTURE && textures_differ(item, result, rendition)) {
            result = own_copy(rendition, material, result);
            rendition_resolve_material_textures(item, result, rendition, lock_word);
        }
        if ((channels & MATERIAL_GLOSS) &&
            (result->material.gloss != source->gloss || !(result->material.flags & MATERIAL_GLOSS))) {
            result = own_copy(rendition, material, result);
            result->material.gloss = source->gloss;
            result->material.flags |= MATERIAL_GLOSS;
        }
        if ((channels & MATERIAL_INDEX) &&
            (result->material.index != source->index || !(result->material.flags & MATERIAL_INDEX))) {
            result = own_copy(rendition, material, result);
            result->material.index = source->index;
            result->material.flags |= MATERIAL_INDEX;
        }
    }
    return result;
}

// Writes into `material` directly, so the caller must hold it alone; rendition_color_material
// passes its own copy. Answers whether anything changed.
bool rendition_resolve_material_textures(const tt_color_node *item, tt_material_rendition *material,
                                         tt_net_rendition *rendition, uint32_t lock_word)
{
    (void)lock_word;  // the texture channels carry no lock of their own
    const tt_material *source = item_material(rendition, item);
    if (!source || !material)
        return false;
    bool changed = false;

    if (source->flags & MATERIAL_DIFFUSE_TEXTURE) {
        tt_color_spec_item *layers = resolved_layers(source, rendition);
        if (same_layers(layers, material->material.diffuse_textures) &&
            (material->material.flags & MATERIAL_DIFFUSE_TEXTURE)) {
            free_color_spec_items(layers);
        } else {
            free_color_spec_items(material->material.diffuse_textures);
            // The new list passes to the material, which frees it when it is next replaced.
            material->material.diffuse_textures = layers;
            material->material.flags |= MATERIAL_DIFFUSE_TEXTURE;
            changed = true;
        }
    }

    for (int i = 0; i < MATERIAL_TEXTURE_SLOTS; ++i) {
        tt_texture *texture = channel_texture(source, i, rendition);
        // A texture that isn't defined here leaves the inherited one in its slot.
        if (!texture || material->material.textures[i] == texture)
            continue;
        // Counted before the old texture is released, as the material now holds a reference of its
        // own.
        add_reference(&texture->header);
        if (material->material.textures[i])
            release_reference(&material->material.textures[i]->header);
        material->material.textures[i] = texture;
        material->material.flags |= texture_slot_bit(i);
        changed = true;
    }

    const int32_t before = material->texture_flag;
    settle_texture_flag(material);
    // A corrected texture flag alone also counts as a change.
    return changed || before != material->texture_flag;
}

tt_net_rendition *rendition_apply_color(tt_net_rendition *rendition, const tt_color *attribute, const uint32_t *locks)
{
    if (!rendition || !attribute)
        return rendition;
    // The lock words are read from a copy: the options part may be
    // replaced while the attribute is folded.
    uint32_t lock_copy[RENDITION_LOCK_WORDS];
    // Null locks mean the rendition's own lock words; a fold passes its own, from which the list's
    // own locks have been left out.
    std::memcpy(lock_copy, locks ? locks : rendition->options->locks, sizeof lock_copy);
    tt_net_rendition *r = rendition;

    // Items are folded in list order, each on the result of the one before, so a later item wins
    // where two name the same kind.
    for (const tt_color_node *item = attribute->nodes; item; item = item->next) {
        const bool device_kinds = (item->targets & DEVICE_KINDS) != 0;
        // RGB values and indices always carry a colour. A material without a diffuse one, say only
        // gloss, must leave the device words alone.
        const bool has_diffuse = item->kind != COLOR_NODE_MATERIAL || (item->material.flags & MATERIAL_DIFFUSE);
        if (device_kinds && has_diffuse) {
            tt_item_device_colors dc{};
            // Skips the item's remaining steps as well, so its light colours, materials and window
            // image are not folded either.
            if (!resolve_item_device_color(&dc, r, item))
                continue;  // reported: the rest of the attribute is folded
            r = apply_device_words(r, item, dc, lock_copy);
        }
        r = apply_light_colors(r, item, lock_copy);
        r = apply_face_materials(r, item, lock_copy);
        r = apply_part_materials(r, item, lock_copy);
        r = apply_window_image(r, item, lock_copy);
    }

    // Runs once after the last item, because the flag depends on the final materials of all parts
    // together.
    r = update_transparency(r);

    if (r->options->hsr_algorithm == static_cast<int32_t>(HSR_FAST_HIDDEN_LINE)) {
        r = rendition_resolve_colors(r, lock_copy);
        // Has to follow update_transparency, which would otherwise set the flag again. Only word 1
        // is cleared, and a display in hidden-line state 2 keeps it.
        if (r->display->hidden_line_state != 2 && (r->flags->words[1] & RENDITION_TRANSPARENT)) {
            r = modify_flags_rendition(r);
            r->flags->words[1] &= ~RENDITION_TRANSPARENT;
        }
    } else if (rendition_forces_grayscale(r) || r->display->resolve_colors) {
        r = rendition_resolve_colors(r, lock_copy);
    }
    return r;
}

tt_net_rendition *rendition_apply_color_map(tt_net_rendition *rendition, const tt_color_map *attribute)
{
    if (!rendition || !attribute)
        return rendition;
    const tt_display *display = rendition->display;
    // Only a mapped display works with slots; the others, and forced black and white, store one
    // ready word for each entry.
    const bool mapped = !display->options.force_black_and_white && display->device.color_mode != COLOR_MODE_DIRECT &&
                        display->device.color_mode != COLOR_MODE_GREY_LEVELS;
    // A map without entries or with a negative count is treated as empty.
    const int32_t count = attribute->entries && attribute->count > 0 ? attribute->count : 0;
    // A colour-mapped display finds a map the colour planning placed at its
    // planned run, any other at the display's default slot.
    const uint16_t planned = mapped ? planned_color_map_slot(display, attribute) : COLOR_SLOT_NONE;
    const uint16_t base_slot =
        planned != COLOR_SLOT_NONE ? planned : static_cast<uint16_t>(display->default_color_slot);

    // The same map with the same device entries changes nothing.
    const tt_color_map_rendition *current = rendition->window->color_map;
    // The same source and count are not enough: the words are worked out again and compared, so a
    // changed entry or display setting is noticed.
    if (current && current->source == &attribute->header && current->entry_count == count) {
        bool same = true;
        // Entries left from another colour mode make the map different, even if the base slot
        // agrees.
        if (mapped)
            same = !current->entries && current->base_slot == base_slot;
        else
            for (int32_t i = 0; same && i < count; ++i)
                same = current->entries && current->entries[i] == map_entry_word(display, attribute->entries[i]);
        if (same)
            return rendition;
    }

    tt_net_rendition *r = modify_window_rendition(rendition);
    tt_window_rendition *window = r->window;
    tt_color_map_rendition *map = window->color_map;
    if (!map) {
        map = static_cast<tt_color_map_rendition *>(pool_alloc_zeroed(sizeof(tt_color_map_rendition)));
        map->serial = next_rendition_serial(r->display);
        map->reference_count = 1;
        window->color_map = map;
    } else if (map->reference_count != 1) {
        // Copied before the shared record's count is dropped, since the copy reads from it.
        tt_color_map_rendition *copy = clone_color_map_rendition(r, map);
        if (--map->reference_count == 0)
            free_index_array_part(map);
        map = window->color_map = copy;
    }
    // Must run before entry_count is overwritten below: the pool takes a block back with its exact
    // size, which is the old count.
    if (map->entries)
        pool_free(sizeof(uint32_t) * static_cast<size_t>(map->entry_count), map->entries);
    // A mapped display leaves this null, which tells resolve_item_device_color to use the base
    // slot.
    map->entries = nullptr;
    map->source = const_cast<tt_object_header *>(&attribute->header);
    map->entry_count = count;
    if (mapped) {
        map->base_slot = base_slot;
        return r;
    }
    // An empty map keeps null entries and count 0, so a later index into it is reported as beyond
    // the map.
    if (count > 0) {
        map->entries = static_cast<uint32_t *>(pool_alloc_array(static_cast<size_t>(count), sizeof(uint32_t)));
        // Worked out once here, so a colour given by index later only reads its word.
        for (int32_t i = 0; i < count; ++i)
            map->entries[i] = map_entry_word(display, attribute->entries[i]);
    }
    return r;
}
