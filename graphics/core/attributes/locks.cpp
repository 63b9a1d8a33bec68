/*
 * locks.cpp - the "attribute lock" grammar, lock merging and
 * normalisation, and writing locks back as text.
 *
 * Relies on the option parser (database/options.h) for the keyword
 * tables. Lock strings are short and set rarely; everything here works on
 * the two fixed arrays of LOCK_WORDS words and allocates nothing but the
 * parser's list.
 */
#include "attributes/locks.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "runtime/object.h"

namespace {

// Turns parsed lock options into two parallel arrays of words and writes them back as text: a bit
// in masks says that something was named, the same bit in values says that it is locked. The
// keyword tables nest from the lock option to types, from colour to targets and their components,
// and from visibility to kinds. parse_attribute_lock_string folds the parsed items into a local
// record, merges older locks under it, normalises the result and then fills its outputs. Merging
// must come before normalising, because normalising fills in the masks that merging tests. The
// writing half reads the same arrays and tries group names before single names.
constexpr uint32_t ALL = 0xffffffffu;
// Option rows hold signed codes while the lock words are unsigned. bits_of reverses this cast, so
// a code using bit 31 comes back unchanged, and ALL travels as -1.
constexpr int32_t code(uint32_t bits) { return static_cast<int32_t>(bits); }

/* Material components of one target. */
const tt_option_keyword component_rows[] = {
    option_row(code(COMPONENT_DIFFUSE), "diffuse", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_SPECULAR), "specular", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_MIRROR), "mirror", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_TRANSMISSION), "transmission", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_EMISSION), "emission", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_GLOSS), "gloss", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_INDEX), "index", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_BUMP), "bump", OPTION_NONE, 0, 1),
    option_row(code(COMPONENT_ENVIRONMENT), "environment", OPTION_NONE, 0, 1),
    option_row(code(ALL), "on", OPTION_NONE, 0, 0),
    option_row(code(ALL), "yes", OPTION_NONE, 0, 0),
    option_row(0, "off", OPTION_NONE, 0, 0),
    option_row(0, "no", OPTION_NONE, 0, 0),
    option_row(0, "nothing", OPTION_NONE, 0, 0),
};
const tt_option_keyword_table components{static_cast<int32_t>(sizeof component_rows / sizeof component_rows[0]),
                                         component_rows};

#define TARGET(bits, name) option_row(bits, name, OPTION_NESTED, OPTION_OPEN_LIST, 1, &components)
// A row may stand for several target bits: "polygon" is 0xb, which is front 0x1, back 0x2 and edge
// 0x8. "geometry" is 0xaab, adding line, marker only, vertex and text but none of the contrast
// targets. Code 0 is kept for the words that reset the colour locks, so a real target must have at
// least one bit.
const tt_option_keyword target_rows[] = {
    TARGET(0x1, "front"), TARGET(0x1, "fronts"), TARGET(0x2, "back"), TARGET(0x2, "backs"),
    TARGET(0x3, "face"), TARGET(0x3, "faces"), TARGET(0x4, "face contrast"), TARGET(0x4, "polygon contrast"),
    TARGET(0x8, "edge"), TARGET(0x8, "edges"), TARGET(0xb, "polygon"), TARGET(0xb, "polygons"),
    TARGET(0x10, "edge contrast"), TARGET(0x20, "line"), TARGET(0x20, "lines"), TARGET(0x20, "polyline"),
    TARGET(0x20, "polylines"), TARGET(0x40, "line contrast"), TARGET(0x80, "marker only"),
    TARGET(0x80, "markers only"), TARGET(0x100, "marker contrast"), TARGET(0x200, "vertex"),
    TARGET(0x200, "vertices"), TARGET(0x280, "marker"), TARGET(0x280, "markers"), TARGET(0x400, "vertex contrast"),
    TARGET(0x800, "text"), TARGET(0x1000, "text contrast"), TARGET(0x2000, "window"), TARGET(0x2000, "windows"),
    TARGET(0x4000, "window contrast"), TARGET(0x8000, "cut edge"), TARGET(0x8000, "cut edges"),
    TARGET(0x10000, "cut face"), TARGET(0x10000, "cut faces"), TARGET(0x18000, "cut geometry"),
    option_row(0x20000, "lighting", OPTION_NONE, 0, 0), option_row(0x20000, "light", OPTION_NONE, 0, 0),
    option_row(0x20000, "lights", OPTION_NONE, 0, 0), option_row(0x40000, "ambient", OPTION_NONE, 0, 0),
    TARGET(0xaab, "geometry"),
    option_row(0x7ffff, "everything", OPTION_NESTED, OPTION_OPEN_LIST, 0, &components),
    option_row(0x7ffff, "on", OPTION_NESTED, OPTION_OPEN_LIST, 0, &components),
    option_row(0x7ffff, "yes", OPTION_NESTED, OPTION_OPEN_LIST, 0, &components),
    option_row(0, "off", OPTION_NONE, 0, 0), option_row(0, "no", OPTION_NONE, 0, 0),
    option_row(0, "nothing", OPTION_NONE, 0, 0),
};
#undef TARGET
const tt_option_keyword_table targets{static_cast<int32_t>(sizeof target_rows / sizeof target_rows[0]),
                                      target_rows};
static_assert(sizeof target_rows / sizeof target_rows[0] == 47, "colour targets: 47 rows");

#define KIND(bits, name) option_row(bits, name, OPTION_NONE, 0, 1)
// Some kinds cover several bits that are set and cleared together, such as edge (0x3f0002) and
// light (0x1c00). "on" is 0x3f3fff, which is geometry plus window 0x100 and cut geometry 0x200;
// the shadow bit 0x400000 is outside it and has to be named separately in a kind list.
const tt_option_keyword kind_rows[] = {
    KIND(0x1, "face"), KIND(0x1, "faces"), KIND(0x3f0002, "edge"), KIND(0x3f0002, "edges"), KIND(0x4, "line"),
    KIND(0x4, "lines"), KIND(0x4, "polyline"), KIND(0x4, "polylines"), KIND(0x8, "marker only"),
    KIND(0x8, "markers only"), KIND(0x10, "vertex"), KIND(0x10, "vertices"), KIND(0x18, "marker"),
    KIND(0x18, "markers"), KIND(0x20, "image"), KIND(0x20, "images"), KIND(0x20, "pixel array"),
    KIND(0x20, "pixel arrays"), KIND(0x40, "text"), KIND(0x80, "string cursor"), KIND(0x80, "string cursors"),
    KIND(0x100, "window"), KIND(0x100, "windows"), KIND(0x200, "cut geometry"), KIND(0x1c00, "light"),
    KIND(0x1c00, "lighting"), KIND(0x1c00, "lights"), KIND(0x3f0003, "polygon"), KIND(0x3f0003, "polygons"),
    KIND(0x400000, "shadow"), KIND(0x400000, "shadows"), KIND(0x3f3cff, "geometry"),
    option_row(0x3f3fff, "on", OPTION_NONE, 0, 0), option_row(0x3f3fff, "everything", OPTION_NONE, 0, 0),
    option_row(0, "off", OPTION_NONE, 0, 0), option_row(0, "nothing", OPTION_NONE, 0, 0),
};
#undef KIND
const tt_option_keyword_table kinds{static_cast<int32_t>(sizeof kind_rows / sizeof kind_rows[0]), kind_rows};
static_assert(sizeof kind_rows / sizeof kind_rows[0] == 36, "visibility kinds: 36 rows");

constexpr int32_t type_code(int type) { return code(attribute_type_bit(type)); }
#define TYPE_ROWS(type, singular, plural) \
    option_row(type_code(type), singular, OPTION_NONE, 0, 1), option_row(type_code(type), plural, OPTION_NONE, 0, 1)
// Colour and visibility are the types with a nested table, because they have words of their own
// besides their bit in the type word. Code 0 ("off") is what parse_attribute_locks tests for to
// drop the types collected so far.
const tt_option_keyword type_rows[] = {
    TYPE_ROWS(TYPE_STYLE, "style", "styles"),
    TYPE_ROWS(TYPE_RENDERING_OPTIONS, "rendering option", "rendering options"),
    TYPE_ROWS(TYPE_SELECTABILITY, "selectability", "selectabilities"),
    option_row(type_code(TYPE_VISIBILITY), "visibility", OPTION_NESTED, OPTION_OPEN_LIST, 1, &kinds),
    option_row(type_code(TYPE_VISIBILITY), "visibilities", OPTION_NESTED, OPTION_OPEN_LIST, 1, &kinds),
    TYPE_ROWS(TYPE_COLOR_MAP, "color map", "color maps"),
    option_row(type_code(TYPE_COLOR), "color", OPTION_NESTED, OPTION_OPEN_LIST, 1, &targets),
    option_row(type_code(TYPE_COLOR), "colors", OPTION_NESTED, OPTION_OPEN_LIST, 1, &targets),
    TYPE_ROWS(TYPE_WINDOW_FRAME, "window frame", "window frames"),
    TYPE_ROWS(TYPE_WINDOW_PATTERN, "window pattern", "window patterns"),
    TYPE_ROWS(TYPE_CAMERA, "camera", "cameras"),
    TYPE_ROWS(TYPE_CLIP_REGION, "clip region", "clip regions"),
    TYPE_ROWS(TYPE_DRIVER, "driver", "drivers"),
    TYPE_ROWS(TYPE_DRIVER_OPTIONS, "driver option", "driver options"),
    TYPE_ROWS(TYPE_EDGE_PATTERN, "edge pattern", "edge patterns"),
    TYPE_ROWS(TYPE_EDGE_WEIGHT, "edge weight", "edge weights"),
    TYPE_ROWS(TYPE_FACE_PATTERN, "face pattern", "face patterns"),
    option_row(type_code(TYPE_HANDEDNESS), "handedness", OPTION_NONE, 0, 1),
    option_row(type_code(TYPE_HEURISTICS), "heuristics", OPTION_NONE, 0, 1),
    option_row(type_code(TYPE_HEURISTICS), "heuristics", OPTION_NONE, 0, 1),
    TYPE_ROWS(TYPE_LINE_PATTERN, "line pattern", "line patterns"),
    TYPE_ROWS(TYPE_LINE_WEIGHT, "line weight", "line weights"),
    TYPE_ROWS(TYPE_MARKER_SIZE, "marker size", "marker sizes"),
    TYPE_ROWS(TYPE_MARKER_SYMBOL, "marker symbol", "marker symbols"),
    TYPE_ROWS(TYPE_MODELLING_MATRIX, "modelling matrix", "modelling matrices"),
    TYPE_ROWS(TYPE_TEXT_ALIGNMENT, "text alignment", "text alignments"),
    TYPE_ROWS(TYPE_TEXT_FONT, "text font", "text fonts"),
    TYPE_ROWS(TYPE_TEXT_PATH, "text path", "text paths"),
    TYPE_ROWS(TYPE_TEXT_SPACING, "text spacing", "text spacings"),
    TYPE_ROWS(TYPE_USER_OPTIONS, "user option", "user options"),
    TYPE_ROWS(TYPE_USER_VALUE, "user value", "user values"),
    TYPE_ROWS(TYPE_TEXTURE_MATRIX, "texture matrix", "texture matrices"),
    option_row(code(LOCK_ALL_TYPES), "everything", OPTION_NONE, 0, 1),
    option_row(code(LOCK_ALL_TYPES), "on", OPTION_NONE, 0, 1),
    option_row(0, "off", OPTION_NONE, 0, 1),
};
#undef TYPE_ROWS
static_assert(sizeof type_rows / sizeof type_rows[0] == 60, "lock types: 60 rows");

// The rows store the address of attribute_lock_types, which is defined further down, so the order
// of the definitions does not matter. The spellings share one code because
// parse_attribute_lock_string looks at the negation and the nested list, not at the code.
const tt_option_keyword lock_option_rows[] = {
    option_row(1, "attribute lock", OPTION_NESTED, OPTION_OPEN_LIST, 1, &attribute_lock_types),
    option_row(1, "attribute locks", OPTION_NESTED, OPTION_OPEN_LIST, 1, &attribute_lock_types),
    option_row(1, "lock", OPTION_NESTED, OPTION_OPEN_LIST, 1, &attribute_lock_types),
    option_row(1, "locks", OPTION_NESTED, OPTION_OPEN_LIST, 1, &attribute_lock_types),
};

uint32_t bits_of(const tt_option_list *item) { return static_cast<uint32_t>(item->row->code); }

// Null stands for an item written without a list, and an empty list counts the same. Callers read
// that as the full or default lock of the item, not as nothing to do.
const tt_option_list *nested_of(const tt_option_list *item)
{
    return item->value_kind == OPTION_NESTED && item->value_count > 0
               ? static_cast<const tt_option_list *>(item->values)
               : nullptr;
}

void zero_color_words(tt_attribute_locks *locks)
{
    // Clears everything from the colour target word to the last component word, so these words
    // must stay adjacent in the array with no unrelated word between them. Callers update the
    // colour bit of the type word themselves.
    for (int w = LOCK_WORD_COLOR; w < LOCK_WORD_FIRST_COMPONENTS + LOCK_COMPONENT_TARGETS; ++w)
        locks->masks[w] = locks->values[w] = 0;
}

// Applies the targets in list order, so a later item overrides an earlier one for the bits they
// share. The caller has already set the colour bit in the type mask, which keeps colour named even
// if the list ends with it unlocked.
void parse_color_targets(tt_attribute_locks *l, const tt_option_list *list)
{
    const uint32_t color = attribute_type_bit(TYPE_COLOR);
    for (const tt_option_list *t = list; t; t = t->next) {
        const uint32_t d = bits_of(t);
        // A reset word discards the targets read before it, but the loop goes on, so targets
        // written after it build up a new set and turn the colour bit on again.
        if (d == 0) {
            l->values[LOCK_WORD_TYPES] &= ~color;
            zero_color_words(l);
            continue;
        }
        l->masks[LOCK_WORD_COLOR] |= d;
        // These describe one change to a component word: e holds the bits to mark as named, g the
        // old value bits to keep, f the bits to lock. A negated target names all components and
        // locks none; a target without a list names and locks all.
        uint32_t e, g, f;
        if (t->negated) {
            l->values[LOCK_WORD_COLOR] &= ~d;
            e = ALL, g = 0, f = 0;
        } else {
            // The target bit is set even when its list holds just negated components. The
            // component word carries the finer state, and color_list writes the target as unlocked
            // if that word ends up zero.
            l->values[LOCK_WORD_COLOR] |= d;
            const tt_option_list *parts = nested_of(t);
            if (!parts) {
                e = g = f = ALL;
            } else {
                // A component list starts from "change nothing": no bit named, all old bits kept.
                // For "diffuse, no gloss", e becomes both bits, g loses gloss and f is diffuse, so
                // gloss is cleared, diffuse is set and the other components keep their earlier
                // state.
                e = 0, g = ALL, f = 0;
                for (const tt_option_list *c = parts; c; c = c->next) {
                    const uint32_t bits = bits_of(c);
                    if (bits == 0) {
                        e = ALL, g = 0, f = 0;  // every component unlocked, earlier items dropped
                        continue;
                    }
                    e |= bits;
                    // The bit leaves both g and f, so "diffuse, no diffuse" ends unlocked. In the
                    // opposite order f gains the bit again and the component ends locked.
                    if (c->negated)
                        g &= ~bits, f &= ~bits;
                    else
                        f |= bits;
                }
            }
        }
        // A group changes the word of each of its targets; 0xb, for instance, selects bits 0, 1
        // and 3. Targets from LOCK_COMPONENT_TARGETS upward have no component word and are
        // described by their target bit alone.
        for (int i = 0; i < LOCK_COMPONENT_TARGETS; ++i) {
            if (!(d & (1u << i)))
                continue;
            const int w = LOCK_WORD_FIRST_COMPONENTS + i;
            l->masks[w] |= e;
            l->values[w] = f | (g & l->values[w]);
        }
        // Set for negated targets too. With the type bit off, normalize_attribute_locks would mark
        // every colour target as unlocked, and "no line" would then unlock much more than lines.
        l->values[LOCK_WORD_TYPES] |= color;
    }
}

// Follows the scheme of the colour targets with a single word and no components. For "everything,
// no face" the mask becomes 0x3f3fff and the value 0x3f3ffe.
void parse_visibility_kinds(tt_attribute_locks *l, const tt_option_list *list)
{
    const uint32_t visibility = attribute_type_bit(TYPE_VISIBILITY);
    for (const tt_option_list *k = list; k; k = k->next) {
        const uint32_t bits = bits_of(k);
        if (bits == 0) {
            l->values[LOCK_WORD_TYPES] &= ~visibility;
            l->masks[LOCK_WORD_VISIBILITY] = l->values[LOCK_WORD_VISIBILITY] = 0;
            continue;
        }
        l->masks[LOCK_WORD_VISIBILITY] |= bits;
        if (k->negated)
            l->values[LOCK_WORD_VISIBILITY] &= ~bits;
        else
            l->values[LOCK_WORD_VISIBILITY] |= bits;
        // The type stays on after a negated kind as well, so that normalising keeps the word and
        // the other kinds remain as they were.
        l->values[LOCK_WORD_TYPES] |= visibility;
    }
}

/* ---- writing back ---- */

struct tt_lock_name {
    // One bit or several. Code that matches a group requires all of its bits to be named before it
    // uses the name.
    uint32_t bits;
    const char *name;
};

// The row order is the order of the written text, not bit order: window pattern (0x80) comes near
// the end. The bits are literal values and must agree with attribute_type_bit, since
// format_attribute_locks compares them with it for colour and visibility.
const tt_lock_name written_types[] = {
    {0x1, "style"}, {0x2, "rendering options"}, {0x4, "selectability"}, {0x8, "visibility"},
    {0x40, "window frame"}, {0x100, "window"}, {0x10, "color map"}, {0x20, "color"}, {0x400, "camera"},
    {0x800, "clip region"}, {0x1000, "driver"}, {0x2000, "driver options"}, {0x4000, "edge pattern"},
    {0x8000, "edge weight"}, {0x10000, "face pattern"}, {0x20000, "handedness"}, {0x40000, "heuristics"},
    {0x80000, "line pattern"}, {0x100000, "line weight"}, {0x200000, "marker size"},
    {0x400000, "marker symbol"}, {0x800000, "metafile"}, {0x1000000, "modelling matrix"},
    {0x2000000, "text alignment"}, {0x4000000, "text font"}, {0x8000000, "text path"},
    {0x10000000, "text spacing"}, {0x20000000, "user options"}, {0x40000000, "user value"},
    {0x80, "window pattern"}, {0x80000000, "texture matrix"},
};

// Larger groups come before those they contain. If polygon (0xb) were tried before geometry
// (0xaab), it would take its bits out of the remaining set and geometry could no longer match.
const tt_lock_name target_groups[] = {
    {0xaab, "geometry"}, {0xb, "polygon"}, {0x3, "face"}, {0x280, "marker"}, {0x18000, "cut geometry"},
};
// The index is the bit number in the target word: "line" is entry 5 for bit 0x20. The names must
// therefore keep the bit order used by target_rows.
const char *const target_names[19] = {
    "front", "back", "face contrast", "edge", "edge contrast", "line", "line contrast", "marker only",
    "marker contrast", "vertex", "vertex contrast", "text", "text contrast", "window", "window contrast",
    "cut edge", "cut face", "lighting", "ambient",
};
const tt_lock_name component_names[] = {
    {COMPONENT_DIFFUSE, "diffuse"}, {COMPONENT_SPECULAR, "specular"}, {COMPONENT_MIRROR, "mirror"},
    {COMPONENT_TRANSMISSION, "transmission"}, {COMPONENT_EMISSION, "emission"}, {COMPONENT_GLOSS, "gloss"},
    {COMPONENT_INDEX, "index"}, {COMPONENT_BUMP, "bump"}, {COMPONENT_ENVIRONMENT, "environment"},
};
// Geometry contains polygon and marker, so it has to be tried first, as with the target groups.
const tt_lock_name kind_groups[] = {{0x3f3cff, "geometry"}, {0x3f0003, "polygon"}, {0x18, "marker"}};
const tt_lock_name kind_names[] = {
    {0x1, "face"}, {0x3f0002, "edge"}, {0x4, "line"}, {0x8, "marker only"}, {0x10, "vertex"},
    {0x20, "image"}, {0x40, "text"}, {0x80, "string cursor"}, {0x100, "window"}, {0x1c00, "lighting"},
    {0x400000, "shadows"}, {0x200, "cut geometry"},
};

/* The locked components of target bit i (targets without a component
 * word count as fully locked). */
uint32_t components_of(const uint32_t *values, int i)
{
    return i < LOCK_COMPONENT_TARGETS ? values[LOCK_WORD_FIRST_COMPONENTS + i] : ALL;
}
uint32_t component_mask_of(const uint32_t *masks, int i)
{
    return i < LOCK_COMPONENT_TARGETS ? masks[LOCK_WORD_FIRST_COMPONENTS + i] : ALL;
}

// Looks at the LOCK_WRITTEN_COMPONENTS bits alone, so a clear bit outside them does not cause a
// component list to be written.
bool all_components(const uint32_t *masks, const uint32_t *values, int i)
{
    (void)masks;
    return i >= LOCK_COMPONENT_TARGETS ||
           (components_of(values, i) & LOCK_WRITTEN_COMPONENTS) == LOCK_WRITTEN_COMPONENTS;
}

void separator(std::string *out, bool *first)
{
    if (!*first)
        out->push_back(',');
    *first = false;
}

// Writes the named components, those unlocked with "no ". They are counted first because the
// bracket must be opened before the first name: diffuse locked and gloss unlocked gives
// "=(diffuse,no gloss)", while a single component gets no brackets.
void write_components(std::string *out, const uint32_t *masks, const uint32_t *values, int i)
{
    const uint32_t named = component_mask_of(masks, i) & LOCK_WRITTEN_COMPONENTS;
    int count = 0;
    for (const tt_lock_name &c : component_names)
        if (named & c.bits)
            ++count;
    out->push_back('=');
    if (count > 1)
        out->push_back('(');
    bool first = true;
    for (const tt_lock_name &c : component_names) {
        if (!(named & c.bits))
            continue;
        separator(out, &first);
        if (!(components_of(values, i) & c.bits))
            *out += "no ";
        *out += c.name;
    }
    if (count > 1)
        out->push_back(')');
}

/* Writes a target list item (group or single target) into `items`. */
void target_item(std::string *item, const char *name, bool locked, bool one_option, const uint32_t *masks,
                 const uint32_t *values, int first_bit)
{
    if (one_option && !locked) {
        *item += "off,";
        *item += name;
        return;
    }
    if (!locked)
        *item += "no ";
    *item += name;
    // The components of a group are read from its lowest target. This holds for the whole group
    // because color_list accepts a group only after same_components found its targets equal.
    if (locked && !all_components(masks, values, first_bit))
        write_components(item, masks, values, first_bit);
}

// Groups are written first and taken out of the remaining bits, then the leftover targets one by
// one, so no target is written twice. With 0xb named and 0x3 locked, polygon is refused, face
// matches, and edge is left over, giving "face,no edge" with a count of 2. The caller uses the
// count to decide on brackets.
std::string color_list(const uint32_t *masks, const uint32_t *values, bool one_option, int *count)
{
    const uint32_t named = masks[LOCK_WORD_COLOR], locked = values[LOCK_WORD_COLOR] & named;
    // A group name can carry one component list, so all its targets must agree with the first in
    // both value and mask. Targets without a component word read as ALL and so agree with each
    // other.
    auto same_components = [&](uint32_t group) {
        int first = -1;
        for (int i = 0; i < 19; ++i) {
            if (!(group & (1u << i)))
                continue;
            if (first < 0) {
                first = i;
                continue;
            }
            if (components_of(values, i) != components_of(values, first) ||
                component_mask_of(masks, i) != component_mask_of(masks, first))
                return false;
        }
        return true;
    };
    std::string out;
    bool first = true;
    uint32_t remaining = named;
    *count = 0;
    for (const tt_lock_name &g : target_groups) {
        if ((remaining & g.bits) != g.bits || !same_components(g.bits))
            continue;
        const uint32_t on = locked & g.bits;
        if (on != 0 && on != g.bits)
            continue;  // a mixed group falls apart into its targets
        int low = 0;
        while (!(g.bits & (1u << low)))
            ++low;
        separator(&out, &first);
        target_item(&out, g.name, on == g.bits, one_option, masks, values, low);
        remaining &= ~g.bits;
        ++*count;
    }
    for (int i = 0; i < 32; ++i) {
        const uint32_t bit = 1u << i;
        if (!(remaining & bit))
            continue;
        separator(&out, &first);
        // The loop covers 32 bits but there are 19 names, so the index is checked before the table
        // is read.
        const char *name = i < 19 ? target_names[i] : "oops";
        // A target whose bit is set but whose components are all unlocked locks nothing, so it is
        // written as unlocked.
        const bool on = (locked & bit) && (components_of(values, i) != 0);
        target_item(&out, name, on, one_option, masks, values, i);
        ++*count;
    }
    return out;
}

// Works as color_list does, without components. With 0x3f3fff named and only face unlocked,
// geometry and polygon are mixed and fall apart; the marker group is written first, then "no
// face", "edge" and the remaining kinds in table order.
std::string visibility_list(const uint32_t *masks, const uint32_t *values, bool one_option, int *count)
{
    const uint32_t named = masks[LOCK_WORD_VISIBILITY], on = values[LOCK_WORD_VISIBILITY] & named;
    std::string out;
    bool first = true;
    uint32_t remaining = named;
    *count = 0;
    auto item = [&](const char *name, bool locked) {
        separator(&out, &first);
        if (!locked)
            out += one_option ? "off," : "no ";
        out += name;
        ++*count;
    };
    for (const tt_lock_name &g : kind_groups) {
        if ((remaining & g.bits) != g.bits)
            continue;
        const uint32_t set = on & g.bits;
        if (set != 0 && set != g.bits)
            continue;
        item(g.name, set == g.bits);
        remaining &= ~g.bits;
    }
    for (const tt_lock_name &k : kind_names) {
        if (!(remaining & k.bits))
            continue;
        // A kind of several bits, such as lighting (0x1c00), counts as locked only if all its bits
        // are; a partly locked one is written as unlocked.
        item(k.name, (on & k.bits) == k.bits);
        remaining &= ~k.bits;
    }
    return out;
}

} // namespace

const tt_option_keyword_table attribute_lock_types{static_cast<int32_t>(sizeof type_rows / sizeof type_rows[0]),
                                                   type_rows};
const tt_option_keyword_table attribute_lock_option{
    static_cast<int32_t>(sizeof lock_option_rows / sizeof lock_option_rows[0]), lock_option_rows};

// Adds one parsed list to the state in l, which may already hold earlier items, so the caller must
// start from zeroed words. Items apply in order, and any item other than a reset switches the
// group on, even a negated one: "no color" is a lock setting with the colour bit off.
void parse_attribute_locks(uint32_t *group_mask, uint32_t *group_value, tt_attribute_locks *l,
                           const tt_option_list *values)
{
    *group_mask |= RO_GROUP_ATTRIBUTE_LOCK;
    // An option without a list locks everything. The type mask is cut down to LOCK_ALL_TYPES, and
    // the last word is kept zero in both arrays, as normalize_attribute_locks also does.
    if (!values) {
        for (int w = 0; w < LOCK_WORDS; ++w)
            l->masks[w] = l->values[w] = ALL;
        l->masks[LOCK_WORD_TYPES] &= LOCK_ALL_TYPES;
        l->masks[LOCK_WORDS - 1] = l->values[LOCK_WORDS - 1] = 0;
        *group_value |= RO_GROUP_ATTRIBUTE_LOCK;
        return;
    }
    for (const tt_option_list *item = values; item; item = item->next) {
        const uint32_t t = bits_of(item);
        // The colour and visibility words are left as they are. Normalising clears their values if
        // their type is still off at the end, and a later item in the list can switch the group on
        // again.
        if (t == 0) {
            *group_value &= ~RO_GROUP_ATTRIBUTE_LOCK;
            l->masks[LOCK_WORD_TYPES] = l->values[LOCK_WORD_TYPES] = 0;
            continue;
        }
        l->masks[LOCK_WORD_TYPES] |= t;
        // This compares the whole code instead of testing a bit, so "everything", which has many
        // bits, takes the plain branch below and does not touch the colour words.
        if (t == attribute_type_bit(TYPE_COLOR)) {
            const tt_option_list *list = nested_of(item);
            if (item->negated) {
                l->values[LOCK_WORD_TYPES] &= ~t;
                zero_color_words(l);
            } else if (!list) {
                l->values[LOCK_WORD_TYPES] |= t;
                // Assigned rather than or'ed: a plain "color" replaces whatever targets and
                // components earlier items had set.
                l->masks[LOCK_WORD_COLOR] = l->values[LOCK_WORD_COLOR] = LOCK_DEFAULT_COLOR_TARGETS;
                for (int i = 0; i < LOCK_COMPONENT_TARGETS; ++i)
                    l->masks[LOCK_WORD_FIRST_COMPONENTS + i] = l->values[LOCK_WORD_FIRST_COMPONENTS + i] = ALL;
            } else {
                parse_color_targets(l, list);
            }
        } else if (t == attribute_type_bit(TYPE_VISIBILITY)) {
            const tt_option_list *list = nested_of(item);
            if (item->negated) {
                l->values[LOCK_WORD_TYPES] &= ~t;
                l->masks[LOCK_WORD_VISIBILITY] = l->values[LOCK_WORD_VISIBILITY] = 0;
            } else if (!list) {
                l->masks[LOCK_WORD_VISIBILITY] = l->values[LOCK_WORD_VISIBILITY] = ALL;
                l->values[LOCK_WORD_TYPES] |= t;
            } else {
                parse_visibility_kinds(l, list);
            }
        } else if (item->negated) {
            // The mask bit set above stays, and this is what prevents merge_attribute_locks from
            // bringing back an older lock on the type.
            l->values[LOCK_WORD_TYPES] &= ~t;
        } else {
            l->values[LOCK_WORD_TYPES] |= t;
        }
        *group_value |= RO_GROUP_ATTRIBUTE_LOCK;
    }
}

// Records an explicit "off": the group is named but its value is clear. Since the masks are zeroed
// too, a later merge can copy old bits in, and normalize_attribute_locks removes them again
// because the group is off.
void clear_attribute_locks(uint32_t *group_mask, uint32_t *group_value, tt_attribute_locks *locks)
{
    *group_mask |= RO_GROUP_ATTRIBUTE_LOCK;
    *group_value &= ~RO_GROUP_ATTRIBUTE_LOCK;
    std::memset(locks, 0, sizeof *locks);
}

// New settings win; old ones fill the bits that the new masks do not name. An old record whose
// group was off adds nothing.
void merge_attribute_locks(tt_attribute_locks *locks, const tt_attribute_locks &old, uint32_t old_group_value)
{
    if (!(old_group_value & RO_GROUP_ATTRIBUTE_LOCK))
        return;
    for (int w = 0; w < LOCK_WORDS; ++w) {
        // The values must be merged before the masks, or the old bits would already look named and
        // be lost. With new mask 0x20 and value 0, and old mask and value 0x28, the value becomes
        // 0x08 and the mask 0x28.
        locks->values[w] |= old.values[w] & ~locks->masks[w];
        locks->masks[w] |= old.masks[w];
    }
}

// Works from the top down: the group decides the type word, the type word the colour targets, and
// the targets the component words. Each step reads what the one before it has settled, so the
// order matters.
void normalize_attribute_locks(uint32_t group_mask, uint32_t group_value, tt_attribute_locks *l)
{
    const uint32_t group = RO_GROUP_ATTRIBUTE_LOCK;
    // A group that was named but is off names all types as unlocked, while one that was not named
    // leaves the type word empty.
    if (!((group_mask & group) && (group_value & group))) {
        l->values[LOCK_WORD_TYPES] = 0;
        l->masks[LOCK_WORD_TYPES] = (group_mask & group) ? LOCK_ALL_TYPES : 0;
    }
    const uint32_t color = attribute_type_bit(TYPE_COLOR), visibility = attribute_type_bit(TYPE_VISIBILITY);
    const uint32_t types_on = l->masks[LOCK_WORD_TYPES] & l->values[LOCK_WORD_TYPES];
    if (!(types_on & color)) {
        // A type that is named but off gets a full mask with zero values, meaning that every
        // target is explicitly unlocked. If the type was not named, the mask is empty too.
        l->masks[LOCK_WORD_COLOR] = (l->masks[LOCK_WORD_TYPES] & color) ? ALL : 0;
        l->values[LOCK_WORD_COLOR] = 0;
    }
    const uint32_t targets_on = l->masks[LOCK_WORD_COLOR] & l->values[LOCK_WORD_COLOR];
    for (int i = 0; i < LOCK_COMPONENT_TARGETS; ++i) {
        const uint32_t bit = 1u << i;
        const int w = LOCK_WORD_FIRST_COMPONENTS + i;
        if (!(targets_on & bit)) {
            l->values[w] = 0;
            l->masks[w] = (l->masks[LOCK_WORD_COLOR] & bit) ? ALL : 0;
        }
    }
    if (!(types_on & visibility)) {
        l->masks[LOCK_WORD_VISIBILITY] = (l->masks[LOCK_WORD_TYPES] & visibility) ? ALL : 0;
        l->values[LOCK_WORD_VISIBILITY] = 0;
    }
    l->masks[LOCK_WORDS - 1] = l->values[LOCK_WORDS - 1] = 0;
}

bool parse_attribute_lock_string(const char *text, uint32_t *group_mask, uint32_t *group_value,
                                 tt_attribute_locks *locks, const tt_attribute_locks *old, uint32_t old_group_value)
{
    tt_option_list *list = nullptr;
    tt_option_table *table = keyword_table(attribute_lock_option.rows, attribute_lock_option.row_count);
    // On a null text or a parse failure the outputs keep their previous contents, as they are
    // assigned at the very end.
    if (!text || !option_parser(text, table, &list, 0))
        return false;
    uint32_t mask = 0, value = 0;
    tt_attribute_locks made{};
    for (const tt_option_list *item = list; item; item = item->next) {
        if (item->negated)
            clear_attribute_locks(&mask, &value, &made);
        else
            parse_attribute_locks(&mask, &value, &made, nested_of(item));
    }
    // The lock words are plain bits with no pointers into the list, so it can be freed before
    // merging.
    free_option_list(list);
    if (old)
        merge_attribute_locks(&made, *old, old_group_value);
    // Done after the merge so that old locks also obey the new group state: after "no attribute
    // lock" the merged bits are dropped here.
    normalize_attribute_locks(mask, value, &made);
    *group_mask = mask;
    *group_value = value;
    *locks = made;
    return true;
}

// Appends to the text without clearing it, and adds nothing when no type is named. With one_option
// set, type names are left out: a type appears as "on", "off" or its bare list.
void format_attribute_locks(std::string *out, bool one_option, const uint32_t *masks, const uint32_t *values)
{
    if (!out || masks[LOCK_WORD_TYPES] == 0)
        return;
    bool first = true;
    for (const tt_lock_name &t : written_types) {
        if (!(masks[LOCK_WORD_TYPES] & t.bits))
            continue;
        separator(out, &first);
        const bool locked = values[LOCK_WORD_TYPES] & t.bits;
        if (!locked) {
            if (one_option)
                *out += "off";
            else
                *out += std::string("no ") + t.name;
            continue;
        }
        int count = 0;
        std::string list;
        bool whole = false;
        if (t.bits == attribute_type_bit(TYPE_COLOR)) {
            const uint32_t locked_targets = masks[LOCK_WORD_COLOR] & values[LOCK_WORD_COLOR];
            // Target 0 is the reference, so the loop starts at 1. The default targets with equal
            // component words are what a plain "color" produces, so that state is written without
            // a list.
            bool same = true;
            for (int i = 1; i < LOCK_COMPONENT_TARGETS; ++i)
                if ((LOCK_DEFAULT_COLOR_TARGETS & (1u << i)) && components_of(values, i) != components_of(values, 0))
                    same = false;
            whole = locked_targets == LOCK_DEFAULT_COLOR_TARGETS && same;
            if (!whole)
                list = color_list(masks, values, one_option, &count);
        } else if (t.bits == attribute_type_bit(TYPE_VISIBILITY)) {
            const uint32_t on = masks[LOCK_WORD_VISIBILITY] & values[LOCK_WORD_VISIBILITY];
            // Bits outside LOCK_ALL_VISIBILITY are ignored here, so the full word set by a plain
            // "visibility" is recognised as whole.
            whole = (on & LOCK_ALL_VISIBILITY) == LOCK_ALL_VISIBILITY;
            if (!whole)
                list = visibility_list(masks, values, one_option, &count);
        } else {
            whole = true;
        }
        if (whole) {
            *out += one_option ? "on" : t.name;
            continue;
        }
        if (!one_option) {
            *out += t.name;
            out->push_back('=');
        }
        // Brackets keep several items together as the value of one type: a count of 1 gives
        // "color=line", a count of 2 "color=(face,no edge)".
        if (count > 1)
            out->push_back('(');
        *out += list;
        if (count > 1)
            out->push_back(')');
    }
}
