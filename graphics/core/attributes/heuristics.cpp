/*
 * heuristics.cpp - the heuristics keyword table and parser, the builder
 * and net merge, the writers and the heuristics and handedness entry
 * points.
 *
 * Relies on the option parser, the attribute store and net lookup and the
 * core formatter. Records are small flat blocks.
 */
#include "attributes/heuristics.h"

#include <cstring>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "database/copy.h"
#include "database/open_stack.h"
#include "database/search_types.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/startup.h"
#include "runtime/world.h"

namespace {

// Rows store signed codes while the heuristic bits are unsigned. bits_of converts back, so a code
// that uses the top bit survives the round trip.
constexpr int32_t code(uint32_t bits) { return static_cast<int32_t>(bits); }
// The count comes from sizeof, so the argument must be the array itself and not a pointer to it.
#define TABLE_OF(rows) tt_option_keyword_table{static_cast<int32_t>(sizeof rows / sizeof rows[0]), rows}
#define FLAG(c, name, neg) option_row(code(c), name, OPTION_NONE, 0, neg)

// The off words carry code 0: parse_heuristics_text ORs the code into the value, so they add no
// bit, while the mask still records that quick moves were named.
const tt_option_keyword quick_move_rows[] = {
    FLAG(0, "off", 0), FLAG(0, "no", 0), FLAG(0, "false", 0), FLAG(HEURISTIC_QUICK_MOVES, "on", 0),
    FLAG(HEURISTIC_QUICK_MOVES, "yes", 0), FLAG(HEURISTIC_QUICK_MOVES, "true", 0),
    FLAG(HEURISTIC_QUICK_MOVES_SPRITING, "sprite", 0), FLAG(HEURISTIC_QUICK_MOVES_SPRITING, "sprites", 0),
    FLAG(HEURISTIC_QUICK_MOVES_SPRITING, "spriting", 0),
};
const tt_option_keyword_table quick_moves = TABLE_OF(quick_move_rows);

const tt_option_keyword handedness_rows[] = {
    FLAG(HEURISTIC_HANDEDNESS_LEFT, "left", 0), FLAG(HEURISTIC_HANDEDNESS_RIGHT, "right", 0),
};
const tt_option_keyword_table handedness_kinds = TABLE_OF(handedness_rows);

// Singular and plural share a code, so later code cannot tell which spelling was used. This holds
// for the spellings in the other tables too.
const tt_option_keyword internal_rows[] = {
    option_row(INTERNAL_LIMIT_SHELL, "shell", OPTION_INTEGER, 1, 1),
    option_row(INTERNAL_LIMIT_SHELL, "shells", OPTION_INTEGER, 1, 1),
    option_row(INTERNAL_LIMIT_POLYLINE, "polyline", OPTION_INTEGER, 1, 1),
    option_row(INTERNAL_LIMIT_POLYLINE, "polylines", OPTION_INTEGER, 1, 1),
};
const tt_option_keyword_table internal_kinds = TABLE_OF(internal_rows);

/* Obscuration: its two settings. */
constexpr int32_t PIXEL_THRESHOLD = 1, USE_OCTREE = 2;
// These codes are numbers private to this list, not heuristic bits. parse_culling compares them
// with PIXEL_THRESHOLD and must not add them to the mask.
const tt_option_keyword obscuration_rows[] = {
    option_row(PIXEL_THRESHOLD, "pixel threshold", OPTION_INTEGER, 1, 0),
    FLAG(USE_OCTREE, "use octree", 1),
};
const tt_option_keyword_table obscuration_settings = TABLE_OF(obscuration_rows);

/* The subpixel rows name maximum extent and always store 1. */
constexpr uint32_t SUBPIXEL_CODE = HEURISTIC_MAXIMUM_EXTENT | 0x1;
// The rows with code 0 switch the whole group off, and the on words carry the whole group. The
// extra low bit in the subpixel code keeps it different from plain maximum extent, so that
// parse_culling can store 1 without looking for a value.
const tt_option_keyword culling_rows[] = {
    FLAG(0, "off", 0), FLAG(0, "no", 0), FLAG(0, "none", 0), FLAG(0, "false", 0),
    FLAG(HEURISTIC_CULLING, "on", 0), FLAG(HEURISTIC_CULLING, "yes", 0), FLAG(HEURISTIC_CULLING, "true", 0),
    FLAG(HEURISTIC_VIEW_FRUSTUM_CULLING, "view frustum", 1),
    option_row(code(HEURISTIC_OBSCURATION_CULLING), "obscuration", OPTION_NESTED, OPTION_OPEN_LIST, 1,
               &obscuration_settings),
    option_row(code(HEURISTIC_MAXIMUM_EXTENT), "maximum extent", OPTION_INTEGER, -1, 1),
    option_row(code(HEURISTIC_MAXIMUM_EXTENT), "max extent", OPTION_INTEGER, -1, 1),
    FLAG(SUBPIXEL_CODE, "subpixel", 1), FLAG(SUBPIXEL_CODE, "sub pixel", 1), FLAG(SUBPIXEL_CODE, "sub-pixel", 1),
    option_row(code(HEURISTIC_VERTEX_THRESHOLD), "vertex threshold", OPTION_INTEGER, -1, 1),
};
const tt_option_keyword_table culling_kinds = TABLE_OF(culling_rows);
static_assert(sizeof culling_rows / sizeof culling_rows[0] == 15, "culling: 15 rows");

const tt_option_keyword ordered_drawing_rows[] = {
    FLAG(0, "off", 0), FLAG(0, "no", 0), FLAG(0, "false", 0), FLAG(HEURISTIC_ORDERED_DRAWING, "on", 0),
    FLAG(HEURISTIC_ORDERED_DRAWING, "yes", 0), FLAG(HEURISTIC_ORDERED_DRAWING, "true", 0),
    FLAG(HEURISTIC_ORDERED_DRAWING_PER_UNIT, "unit", 0),
};
const tt_option_keyword_table ordered_drawing_kinds = TABLE_OF(ordered_drawing_rows);

#define WEIGHT(bits, name) option_row(bits, name, OPTION_NUMBER, -1, 1)
// Each single weight is the bit 1 << index into the weights array, and 0x3f is all six bits
// together, so one item can set every weight.
const tt_option_keyword weight_rows[] = {
    WEIGHT(0x1, "world volume"), WEIGHT(0x2, "screen extent"), WEIGHT(0x4, "distance"), WEIGHT(0x8, "divergence"),
    WEIGHT(0x10, "density"),     WEIGHT(0x20, "priority"),     WEIGHT(0x3f, "all"),     WEIGHT(0x3f, "everything"),
};
#undef WEIGHT
const tt_option_keyword_table weight_kinds = TABLE_OF(weight_rows);
// Must stay in the order of the bits in weight_rows: index 2 is "distance" because its bit is 0x4,
// which is 1 << 2.
const char *const weight_names[ORDERED_WEIGHTS] = {"world volume", "screen extent", "distance",
                                                   "divergence",   "density",       "priority"};

// Several spellings lead to the same code, and format_heuristics writes one fixed spelling for
// each. A row with a new plain flag is parsed by the default case of parse_heuristics_text, but it
// also needs a line in format_heuristics to be shown.
const tt_option_keyword heuristic_rows[] = {
    FLAG(HEURISTIC_CLIPPING, "clipping", 1),
    FLAG(HEURISTIC_TRANSFORMATIONS, "transformation", 1),
    FLAG(HEURISTIC_TRANSFORMATIONS, "transformations", 1),
    FLAG(HEURISTIC_INTERSECTING_POLYGONS, "intersecting polygon", 1),
    FLAG(HEURISTIC_INTERSECTING_POLYGONS, "intersecting polygons", 1),
    FLAG(HEURISTIC_POLYGON_CROSSINGS, "polygon crossing", 1),
    FLAG(HEURISTIC_POLYGON_CROSSINGS, "polygon crossings", 1),
    FLAG(HEURISTIC_BACKPLANE_CULLS, "backplane cull", 1),
    FLAG(HEURISTIC_BACKPLANE_CULLS, "backplane culls", 1),
    FLAG(HEURISTIC_BACKPLANE_CULLS, "backplane culling", 1),
    FLAG(HEURISTIC_CONCAVE_POLYGONS, "concave polygon", 1),
    FLAG(HEURISTIC_CONCAVE_POLYGONS, "concave polygons", 1),
    FLAG(HEURISTIC_INCREMENTAL_UPDATES, "incremental update", 1),
    FLAG(HEURISTIC_INCREMENTAL_UPDATES, "incremental updates", 1),
    FLAG(HEURISTIC_HIDDEN_SURFACES, "hidden surfaces", 1),
    FLAG(HEURISTIC_MEMORY_PURGE, "memory purge", 1),
    FLAG(HEURISTIC_PARTIAL_ERASE, "partial erase", 1),
    FLAG(HEURISTIC_SELECTION_SORTING, "selection sorting", 1),
    FLAG(HEURISTIC_VISUAL_SELECTION, "visual selection", 1),
    FLAG(HEURISTIC_EXCLUDE_BOUNDING, "exclude bounding", 1),
    FLAG(HEURISTIC_DETAIL_SELECTION, "detail selection", 1),
    FLAG(HEURISTIC_DETAIL_SELECTION, "detailed selection", 1),
    option_row(code(HEURISTIC_QUICK_MOVES), "quick move", OPTION_NESTED, -1, 1, &quick_moves),
    option_row(code(HEURISTIC_QUICK_MOVES), "quick moves", OPTION_NESTED, -1, 1, &quick_moves),
    option_row(code(HEURISTIC_HANDEDNESS), "polygon handedness", OPTION_NESTED, -1, 1, &handedness_kinds),
    option_row(code(HEURISTIC_RELATED_SELECTION_LIMIT), "related selection limit", OPTION_INTEGER, 1, 1),
    option_row(code(HEURISTIC_INTERNAL_SELECTION_LIMIT), "internal selection limit", OPTION_INTEGER_OR_NESTED,
               OPTION_OPEN_LIST, 1, &internal_kinds),
    option_row(code(HEURISTIC_CULLING), "culling", OPTION_NESTED, OPTION_OPEN_LIST, 1, &culling_kinds),
    option_row(code(HEURISTIC_CULLING), "cull", OPTION_NESTED, OPTION_OPEN_LIST, 1, &culling_kinds),
    option_row(code(HEURISTIC_CULLING), "culls", OPTION_NESTED, OPTION_OPEN_LIST, 1, &culling_kinds),
    option_row(code(HEURISTIC_ORDERED), "ordered drawing", OPTION_NESTED, -1, 1, &ordered_drawing_kinds),
    option_row(code(HEURISTIC_ORDERED_WEIGHTS), "ordered weight", OPTION_NESTED, OPTION_OPEN_LIST, 0, &weight_kinds),
    option_row(code(HEURISTIC_ORDERED_WEIGHTS), "ordered weights", OPTION_NESTED, OPTION_OPEN_LIST, 0, &weight_kinds),
};
static_assert(sizeof heuristic_rows / sizeof heuristic_rows[0] == 33, "heuristics: 33 rows");

uint32_t bits_of(const tt_option_list *item) { return static_cast<uint32_t>(item->row->code); }
bool negated(const tt_option_list *item) { return item->negated != 0; }
// Null means either no value or a value that is not a list. Most callers read it as the bare form
// of the option.
const tt_option_list *nested_of(const tt_option_list *item)
{
    return item->value_kind == OPTION_NESTED && item->value_count > 0
               ? static_cast<const tt_option_list *>(item->values)
               : nullptr;
}
bool has_value(const tt_option_list *item) { return item->value_count > 0 && item->values; }
// Reads without a check, so the item must carry an integer. For rows whose value count is given as
// -1 the callers ask has_value first.
int32_t integer_of(const tt_option_list *item) { return *static_cast<const int32_t *>(item->values); }

// The mask says that a setting was named and the value says whether it is on. Switching off still
// sets the mask bit, which is how "no clipping" differs from clipping never mentioned: the first
// overrides an older setting in the merges, the second leaves it alone.
void set_bits(uint32_t *mask, uint32_t *value, uint32_t bits, bool on)
{
    *mask |= bits;
    if (on)
        *value |= bits;
    else
        *value &= ~bits;
}

// Only ever raises the setting, and does nothing while there is no system record. Spriting and
// partial erase both lead here.
void set_frame_buffer_effects()
{
    if (_TOLVAR)
        _TOLVAR->frame_buffer_effects = -1;
}

// Handles three forms: the negated option clears the group, the bare option switches the group on
// with default thresholds, and a list is applied item by item from left to right, so a later item
// overrides an earlier one.
void parse_culling(tt_heuristics *h, const tt_option_list *item)
{
    if (negated(item)) {
        set_bits(&h->mask, &h->value, HEURISTIC_CULLING, false);
        return;
    }
    const tt_option_list *list = nested_of(item);
    if (!list) {
        set_bits(&h->mask, &h->value, HEURISTIC_CULLING, true);
        h->pixel_threshold = CULLING_PIXEL_THRESHOLD;
        h->vertex_threshold = CULLING_VERTEX_THRESHOLD;
        h->use_octree = 0;
        return;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t c = bits_of(i);
        // Keeps only bits that belong to the culling group or the vertex threshold, so a code
        // cannot mark an unrelated heuristic as named. For an off word this is 0 and set_bits
        // changes nothing.
        const uint32_t bits = c & (HEURISTIC_CULLING | HEURISTIC_VERTEX_THRESHOLD);
        set_bits(&h->mask, &h->value, bits, !negated(i));
        if (c == 0) {
            // An off word clears the whole group at its place in the list: "view frustum,off" ends
            // with everything off, while "off,view frustum" ends with only the view frustum on.
            set_bits(&h->mask, &h->value, HEURISTIC_CULLING, false);
        } else if (c == HEURISTIC_CULLING) {
            h->pixel_threshold = CULLING_PIXEL_THRESHOLD;
            h->vertex_threshold = CULLING_VERTEX_THRESHOLD;
            h->use_octree = 0;
        } else if (c == HEURISTIC_OBSCURATION_CULLING && !negated(i)) {
            // The defaults go in first and the nested settings then override them. Bare
            // "obscuration" therefore also resets a threshold or octree choice made earlier in the
            // same list.
            h->pixel_threshold = CULLING_PIXEL_THRESHOLD;
            h->use_octree = 0;
            for (const tt_option_list *s = nested_of(i); s; s = s->next) {
                // The table has just two rows, so any code other than PIXEL_THRESHOLD is the
                // octree setting. A third row would need its own test here.
                if (bits_of(s) == static_cast<uint32_t>(PIXEL_THRESHOLD))
                    h->pixel_threshold = integer_of(s);
                else
                    h->use_octree = negated(s) ? 0 : 1;
            }
        } else if (c == HEURISTIC_MAXIMUM_EXTENT && !negated(i)) {
            // Without a number the extent is 1, the same as the subpixel spellings store. "maximum
            // extent=5" stores 5.
            h->maximum_extent = has_value(i) ? integer_of(i) : 1;
        } else if (c == SUBPIXEL_CODE && !negated(i)) {
            h->maximum_extent = 1;
        } else if (c == HEURISTIC_VERTEX_THRESHOLD && !negated(i)) {
            h->vertex_threshold = has_value(i) ? integer_of(i) : CULLING_VERTEX_THRESHOLD;
        }
    }
}

/* ---- writers ---- */

std::string text_f(float value)
{
    // The result is cut at the end pointer the formatter returns, so no end byte is needed. A null
    // return becomes an empty string.
    char buffer[64];
    char *end = core_formatter(buffer, buffer + sizeof buffer, "%f", &value);
    return end ? std::string(buffer, end) : std::string();
}
std::string text_d(int32_t value)
{
    char buffer[32];
    char *end = core_formatter(buffer, buffer + sizeof buffer, "%d", &value);
    return end ? std::string(buffer, end) : std::string();
}
int bit_count(uint32_t bits)
{
    // Each round clears the lowest set bit, so the loop runs once for each bit set: 0xA becomes
    // 0x8, then 0, and the count is 2.
    int n = 0;
    for (; bits; bits &= bits - 1)
        ++n;
    return n;
}
std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &i : items) {
        if (!out.empty())
            out.push_back(',');
        out += i;
    }
    return out;
}
// The brackets keep the commas of an inner list apart from the commas that joined puts between
// heuristics. A single item needs none.
std::string parenthesised(const std::string &text, bool several) { return several ? "(" + text + ")" : text; }

/* The internal-limit list of the named kinds. */
std::string internal_list(const tt_heuristics *h)
{
    // Only kinds named in the mask appear, shell before polyline, for example "shell=10,no
    // polyline".
    std::vector<std::string> items;
    if (h->internal_mask & INTERNAL_LIMIT_SHELL)
        items.push_back((h->internal_value & INTERNAL_LIMIT_SHELL) ? "shell=" + text_d(h->shell_selection_limit)
                                                                   : "no shell");
    if (h->internal_mask & INTERNAL_LIMIT_POLYLINE)
        items.push_back((h->internal_value & INTERNAL_LIMIT_POLYLINE)
                            ? "polyline=" + text_d(h->polyline_selection_limit)
                            : "no polyline");
    return joined(items);
}

// True when both kinds are named, both are on and their limits agree. One number then says it all,
// and the writers drop the kind names.
bool internal_single(const tt_heuristics *h)
{
    return (h->internal_value & 3) == 3 && (h->internal_mask & 3) == 3 &&
           h->shell_selection_limit == h->polyline_selection_limit;
}

/* The culling list; with `values_only` an item gives its value alone. */
std::vector<std::string> culling_items(const tt_heuristics *h, uint32_t limit, bool values_only)
{
    // The limit selects which parts of the group are written, and parts the record never named are
    // left out. Items come in a fixed order of view frustum, maximum extent, obscuration, whatever
    // order they were set in.
    std::vector<std::string> items;
    const uint32_t m = h->mask & limit, v = h->value;
    if (m & HEURISTIC_VIEW_FRUSTUM_CULLING) {
        const bool on = v & HEURISTIC_VIEW_FRUSTUM_CULLING;
        items.push_back(values_only ? (on ? "on" : "off") : (on ? "view frustum" : "no view frustum"));
    }
    if (m & HEURISTIC_MAXIMUM_EXTENT) {
        // An extent below 2 is written without its number, because the bare option is parsed as 1.
        if (!(v & HEURISTIC_MAXIMUM_EXTENT))
            items.push_back(values_only ? "off" : "no maximum extent");
        else if (h->maximum_extent >= 2)
            items.push_back(values_only ? text_d(h->maximum_extent) : "maximum extent=" + text_d(h->maximum_extent));
        else
            items.push_back(values_only ? "on" : "maximum extent");
    }
    if (m & HEURISTIC_OBSCURATION_CULLING) {
        if (!(v & HEURISTIC_OBSCURATION_CULLING)) {
            items.push_back(values_only ? "off" : "no obscuration");
        } else if (values_only) {
            items.push_back(h->pixel_threshold != 0 ? text_d(h->pixel_threshold) : "on");
        } else if (h->pixel_threshold != 0 || h->use_octree) {
            std::vector<std::string> settings;
            if (h->pixel_threshold != 0)
                settings.push_back("pixel threshold=" + text_d(h->pixel_threshold));
            if (h->use_octree)
                settings.push_back("use octree");
            // With both settings present this gives "obscuration=(pixel threshold=50,use octree)";
            // with one there are no brackets.
            items.push_back("obscuration=" + parenthesised(joined(settings), settings.size() > 1));
        } else {
            items.push_back("obscuration");
        }
    }
    return items;
}

bool culling_as_list(const tt_heuristics *h)
{
    // Decides whether the plain word "culling" would lose information. With nothing on the answer
    // is false and the caller writes "no culling". A partly enabled group, a nonzero pixel
    // threshold or an extent other than 1 needs the list.
    const uint32_t on = h->value & h->mask & HEURISTIC_CULLING;
    if (!on)
        return false;
    return on != HEURISTIC_CULLING || ((on & HEURISTIC_OBSCURATION_CULLING) && h->pixel_threshold != 0) ||
           ((on & HEURISTIC_MAXIMUM_EXTENT) && h->maximum_extent != 1);
}

/* Ordered weights: "everything=%f" when all six are named with one value,
 * else the named weights. */
std::vector<std::string> weight_items(const tt_heuristics *h)
{
    std::vector<std::string> items;
    // The short form requires that all six weights were named; five equal weights and one never
    // set are written one by one. The values are compared exactly.
    bool same = (h->weights_mask & ORDERED_WEIGHTS_ALL) == ORDERED_WEIGHTS_ALL;
    for (int i = 1; same && i < ORDERED_WEIGHTS; ++i)
        same = h->weights[i] == h->weights[0];
    if (same) {
        items.push_back("everything=" + text_f(h->weights[0]));
        return items;
    }
    for (int i = 0; i < ORDERED_WEIGHTS; ++i)
        if (h->weights_mask & (1u << i))
            items.push_back(std::string(weight_names[i]) + "=" + text_f(h->weights[i]));
    return items;
}

struct tt_flag_row {
    uint32_t bit;
    const char *name;
};

// Both records hold no pointers, so freeing the one block is enough. A field that owns memory
// would need work here and in copy_flat.
void free_heuristics(tt_object_header *object, tt_release_list *) { pool_free(sizeof(tt_heuristics), object); }
void free_handedness(tt_object_header *object, tt_release_list *) { pool_free(sizeof(tt_handedness), object); }
const tt_release_registration heuristics_release(TYPE_HEURISTICS, free_heuristics);
const tt_release_registration handedness_release(TYPE_HANDEDNESS, free_handedness);

template <typename R> tt_object_header *copy_flat(const tt_object_header *source, tt_object_header *)
{
    // The assignment copies the whole record, and the header is then blanked so that the copy does
    // not carry the source's identity. R must begin with its header, since the cast relies on it,
    // and must own no memory, or both records would point to the same block.
    auto *copy = static_cast<R *>(pool_alloc_zeroed(sizeof(R)));
    *copy = *reinterpret_cast<const R *>(source);
    copy->header = tt_object_header{};
    return &copy->header;
}
const tt_attribute_copy_registration heuristics_copy(TYPE_HEURISTICS, copy_flat<tt_heuristics>);
const tt_attribute_copy_registration handedness_copy(TYPE_HANDEDNESS, copy_flat<tt_handedness>);

void read_heuristics(const tt_object_header *record, tt_attribute_view *view)
{
    // The view has one internal limit, and it is filled from the shell limit. The masks go over
    // unchanged, so the reader can tell a setting that is off from one never named.
    const auto *h = reinterpret_cast<const tt_heuristics *>(record);
    view->heuristics.mask = h->mask;
    view->heuristics.value = h->value;
    view->heuristics.maximum_extent = static_cast<float>(h->maximum_extent);
    view->heuristics.related_selection_limit = h->related_selection_limit;
    view->heuristics.internal_selection_limit = h->shell_selection_limit;
}

void qset_heuristics(const char *pathnames, const char *options) { TC_QSet_Heuristics(pathnames, options); }

struct tt_heuristics_hooks_registration {
    tt_heuristics_hooks_registration() { init_heuristics_hooks(); }
};
const tt_heuristics_hooks_registration heuristics_hooks_registration;

tt_object_header *build_handedness(tt_segment *, tt_object_header *old, const void *data)
{
    // Returns null, with no new record, when the segment already has this value. Otherwise the old
    // record is left as it is and a fresh one is returned.
    const int32_t value = *static_cast<const int32_t *>(data);
    if (old && old->type == TYPE_HANDEDNESS && reinterpret_cast<tt_handedness *>(old)->value == value)
        return nullptr;
    auto *r = static_cast<tt_handedness *>(pool_alloc_zeroed(sizeof(tt_handedness)));
    r->value = value;
    return &r->header;
}

// Shared by the show entries. The caller passes in a reference or null, and this function uses it
// up. The writer works on a local string, so the output buffer is touched only when the writer
// succeeds.
template <typename R, typename W> void show(tt_object_header *found, char *out, W write)
{
    if (!found)
        return;
    std::string text;
    if (write(reinterpret_cast<const R *>(found), &text) && out)
        copy_result_string(out, text.c_str(), static_cast<int32_t>(text.size()), -1);
    // Reached on each path that had a record, also when the writer refused or no buffer was given;
    // returning earlier would leak the reference.
    release_reference(found);
}

} // namespace

tt_option_table *heuristics_table()
{
    return keyword_table(heuristic_rows, static_cast<int32_t>(sizeof heuristic_rows / sizeof heuristic_rows[0]));
}

// Clears the record except for its header, then applies the items in text order. On false the
// record may hold the items before the refused one, so the caller must discard it, as
// parse_heuristics does.
bool parse_heuristics_text(const char *text, tt_heuristics *h)
{
    const tt_object_header header = h->header;
    *h = tt_heuristics{};
    h->header = header;
    tt_option_list *items = nullptr;
    if (!text || !option_parser(text, heuristics_table(), &items, 0))
        return false;
    bool accepted = true;
    // Stops at the first refused item, and the whole text is then rejected, not only that item.
    for (const tt_option_list *i = items; i && accepted; i = i->next) {
        const uint32_t c = bits_of(i);
        const bool on = !negated(i);
        switch (c) {
        case HEURISTIC_HANDEDNESS: {
            // The group is cleared before a side is added, so that when both sides are named the
            // last one wins and the two bits are never set together. The negated form stops at the
            // cleared state.
            set_bits(&h->mask, &h->value, HEURISTIC_HANDEDNESS, false);
            const tt_option_list *which = nested_of(i);
            if (on && which)
                h->value |= bits_of(which);
            break;
        }
        case HEURISTIC_QUICK_MOVES: {
            h->mask |= HEURISTIC_QUICK_MOVES;
            // Bare "quick moves" sets the whole group, while a value sets only the bits of its
            // word. The off words have no bits, so the option ends as named but not on.
            const tt_option_list *how = nested_of(i);
            if (!on)
                h->value &= ~HEURISTIC_QUICK_MOVES;
            else
                h->value |= how ? bits_of(how) : HEURISTIC_QUICK_MOVES;
            if (h->value & HEURISTIC_QUICK_MOVES_SPRITING)
                set_frame_buffer_effects();
            break;
        }
        case HEURISTIC_CULLING: parse_culling(h, i); break;
        case HEURISTIC_RELATED_SELECTION_LIMIT:
            set_bits(&h->mask, &h->value, c, on);
            if (!on) {
                // The limit field always gets a definite content, so a reader that looks at the
                // number without the flag still sees that there is no limit.
                h->related_selection_limit = SELECTION_LIMIT_NONE;
            } else if (integer_of(i) < 0) {
                // A negative limit rejects the complete text. Zero is accepted and stored as a
                // limit.
                accepted = false;
            } else {
                h->related_selection_limit = integer_of(i);
            }
            break;
        case HEURISTIC_INTERNAL_SELECTION_LIMIT:
            set_bits(&h->mask, &h->value, c, on);
            if (!on) {
                // Switching the option off names both kinds, so that in a merge it overrides both
                // an older shell limit and an older polyline limit.
                h->internal_mask = 3;
                h->internal_value = 0;
                h->shell_selection_limit = h->polyline_selection_limit = SELECTION_LIMIT_NONE;
            } else if (i->value_kind == OPTION_INTEGER && has_value(i)) {
                // A single number stands for both kinds: "internal selection limit=10" sets both
                // bits and stores 10 twice.
                h->internal_mask = h->internal_value = 3;
                h->shell_selection_limit = h->polyline_selection_limit = integer_of(i);
            } else if (const tt_option_list *list = nested_of(i)) {
                // For "internal selection limit=(shell=5,no polyline)" both kinds end in
                // internal_mask, only shell in internal_value, with a shell limit of 5 and
                // SELECTION_LIMIT_NONE for polylines.
                for (const tt_option_list *k = list; k; k = k->next) {
                    const uint16_t kind = static_cast<uint16_t>(bits_of(k));
                    // A reference to the field itself, so both branches below write through it
                    // into the record.
                    int32_t &limit =
                        kind == INTERNAL_LIMIT_SHELL ? h->shell_selection_limit : h->polyline_selection_limit;
                    h->internal_mask = static_cast<uint16_t>(h->internal_mask | kind);
                    if (negated(k)) {
                        h->internal_value = static_cast<uint16_t>(h->internal_value & ~kind);
                        limit = SELECTION_LIMIT_NONE;
                    } else {
                        h->internal_value = static_cast<uint16_t>(h->internal_value | kind);
                        limit = integer_of(k);
                    }
                }
            } else {
                accepted = false;  // no value: nothing to limit to
            }
            break;
        case HEURISTIC_ORDERED: {
            const tt_option_list *how = nested_of(i);
            h->mask |= HEURISTIC_ORDERED;
            // Clears earlier choices of the group first, so "ordered drawing=unit,ordered drawing"
            // ends as plain ordered drawing.
            h->value &= ~HEURISTIC_ORDERED;
            if (on)
                h->value |= how ? bits_of(how) : HEURISTIC_ORDERED_DRAWING;
            break;
        }
        case HEURISTIC_ORDERED_WEIGHTS: {
            const tt_option_list *list = nested_of(i);
            if (!list) {
                accepted = false;  // no value: no weights to set
                break;
            }
            set_bits(&h->mask, &h->value, c, true);
            for (const tt_option_list *k = list; k; k = k->next) {
                // A negated weight is 0 and a name without a number is 1. "ordered
                // weights=(distance=2,no density)" gives weights_mask 0x4 | 0x10 = 0x14, with
                // weights[2] = 2 and weights[4] = 0.
                const float weight = negated(k) ? 0.0f : has_value(k) ? *static_cast<const float *>(k->values) : 1.0f;
                const uint32_t bits = bits_of(k);
                h->weights_mask |= bits;
                // An item can carry several bits. "everything=1,distance=3" writes 1 to all six
                // entries and then 3 over index 2.
                for (int w = 0; w < ORDERED_WEIGHTS; ++w)
                    if (bits & (1u << w))
                        h->weights[w] = weight;
            }
            break;
        }
        default: set_bits(&h->mask, &h->value, c, on); break;
        }
    }
    // Freed before the result is looked at, so an accepted and a refused text both release the
    // list. Nothing in the record points into it, since the values were copied out as numbers.
    free_option_list(items);
    if (!accepted)
        return false;
    // Requires partial erase to be both named and on; "no partial erase" sets only the mask and
    // does not get here.
    if (h->mask & h->value & HEURISTIC_PARTIAL_ERASE)
        set_frame_buffer_effects();
    return true;
}

// A refused text returns before the store is called, so the segment keeps the heuristics it had.
// The parsed record lives on the stack and is handed over only for the length of the call;
// merge_heuristics makes the lasting copy.
void parse_heuristics(const char *pathname, const char *text)
{
    tt_heuristics parsed{};
    if (!parse_heuristics_text(text, &parsed))
        return;
    set_attribute_at(pathname, TYPE_HEURISTICS, merge_heuristics, &parsed);
}

// Lays the newly parsed settings over the segment's old record. The old record is only read, and
// the result is a separate one, or null when the new settings repeat what is already there.
tt_object_header *merge_heuristics(tt_segment *, tt_object_header *old, const void *data)
{
    const auto *n = static_cast<const tt_heuristics *>(data);
    const tt_heuristics *o =
        old && old->type == TYPE_HEURISTICS ? reinterpret_cast<const tt_heuristics *>(old) : nullptr;
    // Equality requires identical masks. A text naming fewer settings than the old record holds
    // therefore builds a new record even if the outcome is the same. Number fields are compared
    // only for settings that were named, since the others carry nothing of meaning.
    if (o && o->mask == n->mask && o->value == n->value) {
        bool same = true;
        const uint32_t m = n->mask;
        if (m & HEURISTIC_RELATED_SELECTION_LIMIT)
            same = same && o->related_selection_limit == n->related_selection_limit;
        if (m & HEURISTIC_INTERNAL_SELECTION_LIMIT)
            same = same && o->internal_mask == n->internal_mask && o->internal_value == n->internal_value &&
                   o->shell_selection_limit == n->shell_selection_limit &&
                   o->polyline_selection_limit == n->polyline_selection_limit;
        if (m & HEURISTIC_OBSCURATION_CULLING)
            same = same && o->pixel_threshold == n->pixel_threshold && o->use_octree == n->use_octree;
        if (m & HEURISTIC_MAXIMUM_EXTENT)
            same = same && o->maximum_extent == n->maximum_extent;
        if (m & HEURISTIC_VERTEX_THRESHOLD)
            same = same && o->vertex_threshold == n->vertex_threshold;
        if (m & HEURISTIC_ORDERED_WEIGHTS) {
            same = same && o->weights_mask == n->weights_mask;
            for (int w = 0; w < ORDERED_WEIGHTS; ++w)
                if (o->weights_mask & (1u << w))
                    same = same && o->weights[w] == n->weights[w];
        }
        if (same)
            return nullptr;
    }
    // Starts as a copy of the new settings; the block below then fills in from the old record what
    // the new text did not name.
    auto *r = static_cast<tt_heuristics *>(pool_alloc_zeroed(sizeof(tt_heuristics)));
    *r = *n;
    r->header = tt_object_header{};
    if (o) {
        // With old mask and value 0x3 and a new mask 0x1 with value 0, the value becomes 0 | (0x3
        // & ~0x1) = 0x2 and the mask 0x3: the named bit goes off and the other stays on. Using the
        // new mask is essential, as the joined mask would drop every old bit.
        r->value |= o->value & ~n->mask;
        r->mask |= o->mask;
        if (!(n->mask & HEURISTIC_RELATED_SELECTION_LIMIT))
            r->related_selection_limit = o->related_selection_limit;
        // Internal limits are merged by kind, so naming only a polyline limit leaves an older
        // shell limit in force. When the option was not named at all, the branch below carries the
        // four fields over together.
        if (n->mask & HEURISTIC_INTERNAL_SELECTION_LIMIT) {
            if (!(n->internal_mask & INTERNAL_LIMIT_SHELL))
                r->shell_selection_limit = o->shell_selection_limit;
            if (!(n->internal_mask & INTERNAL_LIMIT_POLYLINE))
                r->polyline_selection_limit = o->polyline_selection_limit;
            r->internal_value = static_cast<uint16_t>(r->internal_value | (o->internal_value & ~n->internal_mask));
            r->internal_mask = static_cast<uint16_t>(r->internal_mask | o->internal_mask);
        } else {
            r->shell_selection_limit = o->shell_selection_limit;
            r->polyline_selection_limit = o->polyline_selection_limit;
            r->internal_mask = o->internal_mask;
            r->internal_value = o->internal_value;
        }
        // Each number follows the flag it belongs to. A new number field needs a line here, one in
        // the comparison above and one in merge_net_heuristics, or it is lost when an unrelated
        // heuristic is set.
        if (!(n->mask & HEURISTIC_OBSCURATION_CULLING)) {
            r->pixel_threshold = o->pixel_threshold;
            r->use_octree = o->use_octree;
        }
        if (!(n->mask & HEURISTIC_MAXIMUM_EXTENT))
            r->maximum_extent = o->maximum_extent;
        if (!(n->mask & HEURISTIC_VERTEX_THRESHOLD))
            r->vertex_threshold = o->vertex_threshold;
        // Decided weight by weight, so setting the distance weight alone does not disturb an older
        // density weight.
        for (int w = 0; w < ORDERED_WEIGHTS; ++w)
            if (!(n->weights_mask & (1u << w)))
                r->weights[w] = o->weights[w];
        r->weights_mask |= o->weights_mask;
    }
    return &r->header;
}

// Lays one segment's local record over the net result. The first call has no net record and makes
// one, with a header of its own and the local record's owner. Later calls change that record in
// place and return the same pointer, so it must not be one that a segment still uses.
tt_object_header *merge_net_heuristics(tt_object_header *net, const tt_object_header *local, const uint32_t *)
{
    const auto *l = reinterpret_cast<const tt_heuristics *>(local);
    if (!net) {
        auto *r = static_cast<tt_heuristics *>(pool_alloc_zeroed(sizeof(tt_heuristics)));
        *r = *l;
        init_object_header(&r->header, TYPE_HEURISTICS, local->owner);
        return &r->header;
    }
    auto *r = reinterpret_cast<tt_heuristics *>(net);
    // Numbers are taken over only from settings that are named and on. For a setting switched off
    // the net keeps its old number, while the value line at the end clears the flag.
    const uint32_t present = l->value & l->mask;
    if (present & HEURISTIC_RELATED_SELECTION_LIMIT)
        r->related_selection_limit = l->related_selection_limit;
    if (present & HEURISTIC_INTERNAL_SELECTION_LIMIT) {
        // Here the internal limits are replaced as a unit, unlike merge_heuristics, which works
        // kind by kind.
        r->shell_selection_limit = l->shell_selection_limit;
        r->polyline_selection_limit = l->polyline_selection_limit;
        r->internal_mask = l->internal_mask;
        r->internal_value = l->internal_value;
    }
    if (present & HEURISTIC_OBSCURATION_CULLING) {
        r->pixel_threshold = l->pixel_threshold;
        r->use_octree = l->use_octree;
    }
    if (present & HEURISTIC_MAXIMUM_EXTENT)
        r->maximum_extent = l->maximum_extent;
    if (present & HEURISTIC_VERTEX_THRESHOLD)
        r->vertex_threshold = l->vertex_threshold;
    if (present & HEURISTIC_ORDERED_WEIGHTS) {
        for (int w = 0; w < ORDERED_WEIGHTS; ++w)
            if (l->weights_mask & (1u << w))
                r->weights[w] = l->weights[w];
        r->weights_mask |= l->weights_mask;
    }
    // Bits the local record names come from it, the others stay. Net value 0x6 with local mask 0x3
    // and value 0x1 gives 0x4 | 0x1 = 0x5.
    r->value = (r->value & ~l->mask) | (l->value & l->mask);
    r->mask |= l->mask;
    return net;
}

// Writes only settings named in the mask, in the fixed order of this function and not the order
// they were set in. An empty mask gives an empty text.
std::string format_heuristics(const tt_heuristics *h)
{
    const uint32_t m = h->mask, v = h->value;
    std::vector<std::string> items;
    // Gives the name, "no " and the name, or nothing at all, for on, off and never set.
    auto flag = [&](uint32_t bit, const char *name) {
        if (m & bit)
            items.push_back((v & bit) ? std::string(name) : "no " + std::string(name));
    };
    flag(HEURISTIC_CLIPPING, "clipping");
    flag(HEURISTIC_TRANSFORMATIONS, "transformations");
    flag(HEURISTIC_INTERSECTING_POLYGONS, "intersecting polygons");
    flag(HEURISTIC_POLYGON_CROSSINGS, "polygon crossings");
    flag(HEURISTIC_BACKPLANE_CULLS, "backplane culls");
    flag(HEURISTIC_CONCAVE_POLYGONS, "concave polygons");
    if (m & HEURISTIC_HANDEDNESS)
        items.push_back((v & HEURISTIC_HANDEDNESS_LEFT)    ? "polygon handedness=left"
                        : (v & HEURISTIC_HANDEDNESS_RIGHT) ? "polygon handedness=right"
                                                           : "no polygon handedness");
    flag(HEURISTIC_INCREMENTAL_UPDATES, "incremental updates");
    flag(HEURISTIC_HIDDEN_SURFACES, "hidden surfaces");
    flag(HEURISTIC_MEMORY_PURGE, "memory purge");
    flag(HEURISTIC_PARTIAL_ERASE, "partial erase");
    if (m & HEURISTIC_QUICK_MOVES) {
        const uint32_t q = v & HEURISTIC_QUICK_MOVES;
        // The test for the whole group comes first, so the single-bit tests are reached only when
        // part of the group is set.
        items.push_back(q == HEURISTIC_QUICK_MOVES            ? "quick moves"
                        : q == 0                              ? "no quick moves"
                        : (q & HEURISTIC_QUICK_MOVES_SPRITING) ? "quick moves=spriting"
                        : (q & HEURISTIC_QUICK_MOVES_OVERLAY)  ? "quick moves=overlay"
                                                               : "quick moves=xor");
    }
    if (m & HEURISTIC_RELATED_SELECTION_LIMIT)
        items.push_back((v & HEURISTIC_RELATED_SELECTION_LIMIT)
                            ? "related selection limit=" + text_d(h->related_selection_limit)
                            : "no related selection limit");
    if (m & HEURISTIC_INTERNAL_SELECTION_LIMIT) {
        // Limits of 10 and 10 are written as "internal selection limit=10", limits of 10 and 20 as
        // "internal selection limit=(shell=10,polyline=20)". Kinds that are off count for the
        // brackets too, since they also take a place in the list.
        if (!(v & HEURISTIC_INTERNAL_SELECTION_LIMIT))
            items.push_back("no internal selection limit");
        else if (internal_single(h))
            items.push_back("internal selection limit=" + text_d(h->shell_selection_limit));
        else
            items.push_back("internal selection limit=" +
                            parenthesised(internal_list(h), bit_count(h->internal_mask & 3) > 1));
    }
    flag(HEURISTIC_SELECTION_SORTING, "selection sorting");
    flag(HEURISTIC_VISUAL_SELECTION, "visual selection");
    flag(HEURISTIC_EXCLUDE_BOUNDING, "exclude bounding");
    flag(HEURISTIC_DETAIL_SELECTION, "detail selection");
    if (m & HEURISTIC_CULLING) {
        if (culling_as_list(h))
            items.push_back("culling=" + parenthesised(joined(culling_items(h, HEURISTIC_CULLING, false)),
                                                       bit_count(m & HEURISTIC_CULLING) > 1));
        else
            items.push_back((v & m & HEURISTIC_CULLING) ? "culling" : "no culling");
    }
    if (m & HEURISTIC_ORDERED)
        items.push_back((v & HEURISTIC_ORDERED_DRAWING_PER_UNIT) ? "ordered drawing=unit"
                        : (v & HEURISTIC_ORDERED_DRAWING)        ? "ordered drawing"
                                                                 : "no ordered drawing");
    if (m & HEURISTIC_ORDERED_WEIGHTS) {
        if (!(v & HEURISTIC_ORDERED_WEIGHTS)) {
            items.push_back("no ordered weights");
        } else {
            // Equal weights come back as the one item "everything=", which is then written without
            // brackets.
            const std::vector<std::string> w = weight_items(h);
            items.push_back("ordered weights=" + parenthesised(joined(w), w.size() > 1));
        }
    }
    return joined(items);
}

// Answers for one heuristic by parsing its name with the same table the setter uses, so every
// spelling accepted there works here. On false the output string is unchanged, which covers an
// unknown name and a setting the record never named.
bool format_one_heuristic(const tt_heuristics *h, const char *name, std::string *out)
{
    tt_option_list *items = nullptr;
    if (!h || !name || !option_parser(name, heuristics_table(), &items, PARSE_NAMES_ONLY | PARSE_ONE_ITEM) || !items)
        return false;
    const uint32_t c = bits_of(items);
    // Collects the nested names of the query, such as the parts of culling that are asked for.
    // This and the code must be copied out before the list is freed.
    uint32_t limit = 0;
    for (const tt_option_list *k = nested_of(items); k; k = k->next)
        limit |= bits_of(k);
    free_option_list(items);
    const uint32_t m = h->mask, v = h->value;
    if (!(m & c))
        return false;
    // For a group of several bits one bit is enough to count as on.
    const bool on = (v & c) != 0;
    switch (c) {
    case HEURISTIC_HANDEDNESS:
        *out = (v & HEURISTIC_HANDEDNESS_LEFT) ? "left" : (v & HEURISTIC_HANDEDNESS_RIGHT) ? "right" : "off";
        break;
    case HEURISTIC_QUICK_MOVES:
        *out = (v & HEURISTIC_QUICK_MOVES_SPRITING) ? "spriting" : on ? "on" : "off";
        break;
    case HEURISTIC_RELATED_SELECTION_LIMIT: *out = on ? text_d(h->related_selection_limit) : "off"; break;
    // With one shared limit the answer is the number followed by a comma, such as "10,"; otherwise
    // it is the list with the kind names.
    case HEURISTIC_INTERNAL_SELECTION_LIMIT:
        *out = !on                 ? "off"
               : internal_single(h) ? text_d(h->shell_selection_limit) + ","
                                    : internal_list(h);
        break;
    case HEURISTIC_CULLING: {
        const uint32_t culling = limit & (HEURISTIC_CULLING | HEURISTIC_VERTEX_THRESHOLD);
        // A query without nested names gets the full list with names. A query that names parts
        // gets values alone, each followed by a comma: asking for the view frustum gives "on," or
        // "off,".
        if (!culling) {
            *out = joined(culling_items(h, HEURISTIC_CULLING, false));
            break;
        }
        std::string text;
        for (const std::string &item : culling_items(h, culling, true))
            text += item + ",";
        *out = text;
        break;
    }
    case HEURISTIC_ORDERED:
        *out = (v & HEURISTIC_ORDERED_DRAWING_PER_UNIT) ? "unit" : (v & HEURISTIC_ORDERED_DRAWING) ? "on" : "off";
        break;
    case HEURISTIC_ORDERED_WEIGHTS: {
        if (!on) {
            *out = "off";
            break;
        }
        // Each weight is followed by a comma, including the last, unlike the list in
        // format_heuristics, where commas only separate.
        std::string text;
        for (const std::string &item : weight_items(h))
            text += item + ",";
        *out = text;
        break;
    }
    default: *out = on ? "on" : "off"; break;
    }
    return true;
}

// Accepts one of the two words in full, followed by nothing but blanks: "left  " matches, "lefty"
// and " left" do not. The output is written only on a match.
bool scan_handedness(const char *text, int32_t *value)
{
    if (!text)
        return false;
    for (const auto &[word, code] : {std::pair<const char *, int32_t>{"right", HANDEDNESS_RIGHT},
                                     {"left", HANDEDNESS_LEFT}}) {
        const char *p = text;
        const char *w = word;
        while (*w && *p && fold_char(*p) == *w) {
            ++p;
            ++w;
        }
        // The word was not matched to its end, so the next one is tried from the start of the
        // text.
        if (*w)
            continue;
        while (*p == ' ')
            ++p;
        // Other text behind a complete word refuses at once, as the two words differ in their
        // first letter and the second cannot match either.
        if (*p)
            return false;
        *value = code;
        return true;
    }
    return false;
}

void init_heuristics_hooks()
{
    core_hooks.attribute_readers[TYPE_HEURISTICS] = read_heuristics;
    core_hooks.net_merges[TYPE_HEURISTICS] = merge_net_heuristics;
    core_hooks.startup.qset_heuristics = qset_heuristics;
    core_hooks.root_defaults.set_heuristics = TC_Set_Heuristics;
    core_hooks.root_defaults.set_handedness = TC_Set_Handedness;
    // Registers the function and not its result, so the table is fetched when a search asks for
    // it.
    set_search_family_table(SEARCH_HEURISTICS, heuristics_table);
}

/* ---- entry points ---- */

TC_API void TC_Set_Heuristics(const char *options)
{
    enter_routine("Set_Heuristics");
    parse_heuristics(nullptr, options);
}

TC_API void TC_QSet_Heuristics(const char *pathname, const char *options)
{
    enter_routine("QSet_Heuristics");
    // A null pathname is dropped here because parse_heuristics takes null from TC_Set_Heuristics,
    // where no segment is named; passing it on would turn this call into that one.
    if (pathname)
        parse_heuristics(pathname, options);
}

TC_API void TC_Show_Heuristics(char *options)
{
    enter_routine("Show_Heuristics");
    // Reads only what the open segment sets itself. TC_Show_Net_Heuristics uses the same writer on
    // the net record, so the two differ only in where the record comes from.
    show<tt_heuristics>(find_local_attribute(TYPE_HEURISTICS, nullptr), options,
                        [](const tt_heuristics *h, std::string *text) {
                            *text = format_heuristics(h);
                            return true;
                        });
}

TC_API void TC_Show_Net_Heuristics(char *options)
{
    enter_routine("Show_Net_Heuristics");
    show<tt_heuristics>(find_net_attribute(nullptr, TYPE_HEURISTICS, nullptr), options,
                        [](const tt_heuristics *h, std::string *text) {
                            *text = format_heuristics(h);
                            return true;
                        });
}

// The buffer stays untouched when the segment has no heuristics record, when the name is not
// understood or when that heuristic was never set, so callers should fill it beforehand if they
// need to notice this.
TC_API void TC_Show_One_Heuristic(const char *heuristic, char *value)
{
    enter_routine("Show_One_Heuristic");
    show<tt_heuristics>(find_local_attribute(TYPE_HEURISTICS, nullptr), value,
                        [heuristic](const tt_heuristics *h, std::string *text) {
                            return format_one_heuristic(h, heuristic, text);
                        });
}

TC_API void TC_Show_One_Net_Heuristic(const char *heuristic, char *value)
{
    enter_routine("Show_One_Net_Heuristic");
    show<tt_heuristics>(find_net_attribute(nullptr, TYPE_HEURISTICS, nullptr), value,
                        [heuristic](const tt_heuristics *h, std::string *text) {
                            return format_one_heuristic(h, heuristic, text);
                        });
}

TC_API void TC_Set_Handedness(const char *handedness)
{
    tt_thread_context *context = enter_routine("Set_Handedness");
    int32_t value = 0;
    // The word is checked before a segment is opened, so a null or unknown word leaves both the
    // open stack and the attributes unchanged.
    if (!scan_handedness(handedness, &value))
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    // Stays in force until the function returns and so covers the set_attribute call. The builder
    // gets the address of a local value and copies the number into its record.
    tt_attribute_setter_section frame;
    set_attribute(TYPE_HANDEDNESS, build_handedness, &value);
}

namespace {
// Anything other than left is written as "right". It always succeeds, so show writes the text
// whenever a record was found and a buffer was given.
bool handedness_text(const tt_handedness *h, std::string *text)
{
    *text = h->value == HANDEDNESS_LEFT ? "left" : "right";
    return true;
}
} // namespace

TC_API void TC_Show_Handedness(char *handedness)
{
    enter_routine("Show_Handedness");
    show<tt_handedness>(find_local_attribute(TYPE_HANDEDNESS, nullptr), handedness, handedness_text);
}

TC_API void TC_Show_Net_Handedness(char *handedness)
{
    enter_routine("Show_Net_Handedness");
    show<tt_handedness>(find_net_attribute(nullptr, TYPE_HANDEDNESS, nullptr), handedness, handedness_text);
}
