/*
 * visibility.cpp - the visibility keyword table and parser, the builder,
 * the net merge, the writers, single-element visibility of shells and
 * meshes, and the visibility entry points.
 *
 * Relies on the option parser, the attribute store and net lookup, the
 * shell attribute arrays (shell_element_attributes.h) and the change
 * marks. A record is six words; strings are short.
 */
#include "attributes/visibility.h"

#include <vector>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/open_element.h"
#include "attributes/reconcile.h"
#include "attributes/rendering_options.h"
#include "attributes/shell_element_attributes.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/geometry_records.h"
#include "database/geometry_words.h"
#include "database/open_stack.h"
#include "database/search_types.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/startup.h"
#include "runtime/world.h"

namespace {

// The rows carry signed codes, so a mask that uses the top bit, such as OFF_MARKER, is stored as a
// negative number; bits_of casts it back to the same bit pattern before it is compared or masked.
constexpr int32_t code(uint32_t bits) { return static_cast<int32_t>(bits); }
#define TABLE_OF(rows) tt_option_keyword_table{static_cast<int32_t>(sizeof rows / sizeof rows[0]), rows}
#define KIND(bits, name, neg) option_row(code(bits), name, OPTION_NONE, 0, neg)

/* Codes that are no kind bits: "off" and the "only" rows' selector, and
 * the "cut edges" row. */
constexpr uint32_t OFF_MARKER = 0x80000000u;
// A flag ORed onto one edge kind, not a code by itself. parse_visibility sees the flag, turns the
// whole edge group off and then adds the kind that remains after stripping the flag, so the flag
// must not reach a kind mask.
constexpr uint32_t ONLY = 0x40000000u;
// This row has a code of its own because it acts on the cut words as well as on the kind words.
// parse_visibility must test for it before its general branch, which would store the code itself
// as if it were a kind.
constexpr uint32_t CUT_EDGES_CODE = 0x20000000u;

// The codes are the kind bits themselves, so the parser can apply them without a translation step,
// and spellings that share a code are the same to it. OFF_MARKER is the exception and needs a
// branch of its own.
const tt_option_keyword light_rows[] = {
    KIND(VISIBLE_LIGHTS, "everything", 0), KIND(VISIBLE_LIGHTS, "on", 0),     KIND(VISIBLE_LIGHTS, "yes", 0),
    KIND(VISIBLE_FACE_LIGHTS, "face", 1),  KIND(VISIBLE_FACE_LIGHTS, "faces", 1),
    KIND(VISIBLE_EDGE_LIGHTS, "edge", 1),  KIND(VISIBLE_EDGE_LIGHTS, "edges", 1),
    KIND(VISIBLE_MARKER_LIGHTS, "marker", 1), KIND(VISIBLE_MARKER_LIGHTS, "markers", 1),
    KIND(VISIBLE_MARKER_LIGHTS, "vertex", 1), KIND(VISIBLE_MARKER_LIGHTS, "vertices", 1),
    KIND(OFF_MARKER, "off", 0),            KIND(OFF_MARKER, "nothing", 0),
};
const tt_option_keyword_table light_kinds = TABLE_OF(light_rows);

// Three sorts of row stand here: plain kinds, which change just their own bits; ONLY rows, which
// first turn the other edge kinds off; and OFF_MARKER rows, which turn the whole group off. A new
// edge kind needs rows here and entries in edge_names and only_names, or the writers cannot name
// it.
const tt_option_keyword edge_rows[] = {
    KIND(VISIBLE_EDGE_KINDS, "everything", 1),
    KIND(VISIBLE_EDGE_KINDS, "on", 0),
    KIND(VISIBLE_EDGE_KINDS, "yes", 0),
    KIND(VISIBLE_EDGES, "generic", 1),
    KIND(VISIBLE_EDGES, "generics", 1),
    KIND(VISIBLE_PERIMETER_EDGES, "perimeter", 1),
    KIND(VISIBLE_PERIMETER_EDGES, "perimeters", 1),
    KIND(VISIBLE_ADJACENT_EDGES, "adjacent", 1),
    KIND(VISIBLE_HARD_EDGES, "hard", 1),
    KIND(VISIBLE_MESH_QUAD_EDGES, "mesh quad", 1),
    KIND(VISIBLE_MESH_QUAD_EDGES, "mesh quads", 1),
    KIND(VISIBLE_INTERIOR_SILHOUETTE_EDGES, "interior silhouette", 1),
    KIND(VISIBLE_INTERIOR_SILHOUETTE_EDGES, "interior silhouettes", 1),
    KIND(VISIBLE_NONCULLED_EDGES, "nonculled", 1),
    KIND(ONLY | VISIBLE_PERIMETER_EDGES, "perimeter only", 0),
    KIND(ONLY | VISIBLE_PERIMETER_EDGES, "perimeters only", 0),
    KIND(ONLY | VISIBLE_ADJACENT_EDGES, "adjacent only", 0),
    KIND(ONLY | VISIBLE_HARD_EDGES, "hard only", 0),
    KIND(ONLY | VISIBLE_MESH_QUAD_EDGES, "mesh quad only", 0),
    KIND(ONLY | VISIBLE_MESH_QUAD_EDGES, "mesh quads only", 0),
    KIND(ONLY | VISIBLE_INTERIOR_SILHOUETTE_EDGES, "interior silhouette only", 0),
    KIND(ONLY | VISIBLE_INTERIOR_SILHOUETTE_EDGES, "interior silhouettes only", 0),
    KIND(ONLY | VISIBLE_NONCULLED_EDGES, "nonculled only", 0),
    KIND(OFF_MARKER, "off", 0),
    KIND(OFF_MARKER, "nothing", 0),
};
const tt_option_keyword_table edge_kinds = TABLE_OF(edge_rows);

// These bits belong to the cut words, not to the kind words. Off is code 0 here instead of
// OFF_MARKER, and parse_visibility tests for 0 before it calls set_bits, where zero bits would
// change nothing.
const tt_option_keyword cut_rows[] = {
    KIND(CUT_VISIBLE_ALL, "on", 0),      KIND(CUT_VISIBLE_ALL, "yes", 0),    KIND(CUT_VISIBLE_ALL, "all", 0),
    KIND(CUT_VISIBLE_EDGES, "edge", 1),  KIND(CUT_VISIBLE_EDGES, "edges", 1), KIND(CUT_VISIBLE_FACES, "face", 1),
    KIND(CUT_VISIBLE_FACES, "faces", 1), KIND(0, "off", 0),                  KIND(0, "no", 0),
    KIND(0, "nothing", 0),
};
const tt_option_keyword_table cut_kinds = TABLE_OF(cut_rows);

const tt_option_keyword shadow_rows[] = {
    KIND(SHADOW_ALL, "everything", 1),       KIND(SHADOW_ALL, "on", 0),  KIND(SHADOW_ALL, "yes", 0),
    KIND(SHADOW_RECEIVING, "receiving", 1),  KIND(SHADOW_CASTING, "casting", 1),
    KIND(SHADOW_EMITTING, "emitting", 1),    KIND(0, "off", 0),          KIND(0, "nothing", 0),
};
const tt_option_keyword_table shadow_kinds = TABLE_OF(shadow_rows);

#define LISTED(bits, name, list) option_row(code(bits), name, OPTION_NESTED, OPTION_OPEN_LIST, 1, &list)
// A KIND row may stand for one bit or for a group such as VISIBLE_GEOMETRY; the general branch of
// the parser handles both. LISTED rows may bring a nested list read with a table of their own.
// Note that "markers only" has no ONLY flag: it names VISIBLE_MARKERS and leaves the vertex bits
// as they are, unlike the "only" rows for edges.
const tt_option_keyword visibility_rows[] = {
    KIND(VISIBLE_EVERYTHING, "on", 0),
    KIND(VISIBLE_EVERYTHING, "everything", 1),
    KIND(OFF_MARKER, "off", 0),
    KIND(OFF_MARKER, "nothing", 0),
    KIND(VISIBLE_GEOMETRY, "geometry", 1),
    KIND(VISIBLE_FACES, "face", 1),
    KIND(VISIBLE_FACES, "faces", 1),
    KIND(VISIBLE_LINES, "line", 1),
    KIND(VISIBLE_LINES, "lines", 1),
    KIND(VISIBLE_LINES, "polyline", 1),
    KIND(VISIBLE_LINES, "polylines", 1),
    KIND(VISIBLE_MARKERS, "marker only", 1),
    KIND(VISIBLE_MARKERS, "markers only", 1),
    KIND(VISIBLE_VERTICES, "vertex", 1),
    KIND(VISIBLE_VERTICES, "vertices", 1),
    KIND(VISIBLE_MARKER_KINDS, "marker", 1),
    KIND(VISIBLE_MARKER_KINDS, "markers", 1),
    KIND(VISIBLE_CUTTING_PLANES, "cutting plane", 1),
    KIND(VISIBLE_CUTTING_PLANES, "cutting planes", 1),
    KIND(VISIBLE_IMAGES, "image", 1),
    KIND(VISIBLE_IMAGES, "images", 1),
    KIND(VISIBLE_IMAGES, "pixel array", 1),
    KIND(VISIBLE_IMAGES, "pixel arrays", 1),
    KIND(VISIBLE_POLYGONS, "polygon", 1),
    KIND(VISIBLE_POLYGONS, "polygons", 1),
    KIND(VISIBLE_TEXT, "text", 1),
    KIND(VISIBLE_STRING_CURSORS, "string cursor", 1),
    KIND(VISIBLE_STRING_CURSORS, "string cursors", 1),
    KIND(VISIBLE_WINDOWS, "window", 1),
    KIND(VISIBLE_WINDOWS, "windows", 1),
    LISTED(VISIBLE_LIGHTS, "light", light_kinds),
    LISTED(VISIBLE_LIGHTS, "lighting", light_kinds),
    LISTED(VISIBLE_LIGHTS, "lights", light_kinds),
    LISTED(VISIBLE_EDGE_KINDS, "edge", edge_kinds),
    LISTED(VISIBLE_EDGE_KINDS, "edges", edge_kinds),
    LISTED(VISIBLE_CUT_GEOMETRY, "cut geometry", cut_kinds),
    KIND(CUT_EDGES_CODE, "cut edge", 1),
    KIND(CUT_EDGES_CODE, "cut edges", 1),
    LISTED(VISIBLE_SHADOWS, "shadow", shadow_kinds),
    LISTED(VISIBLE_SHADOWS, "shadows", shadow_kinds),
};
#undef LISTED
// Adding or removing a row stops the build until this number follows. visibility_table computes
// its count from the array, so nothing else depends on the number.
static_assert(sizeof visibility_rows / sizeof visibility_rows[0] == 40, "visibility: 40 rows");

uint32_t bits_of(const tt_option_list *item) { return static_cast<uint32_t>(item->row->code); }
bool negated(const tt_option_list *item) { return item->negated != 0; }
// Null stands both for a bare name and for a nested value without items, so callers treat the two
// alike: "edges" without a list means the whole group.
const tt_option_list *nested_of(const tt_option_list *item)
{
    return item->value_kind == OPTION_NESTED && item->value_count > 0
               ? static_cast<const tt_option_list *>(item->values)
               : nullptr;
}

// The mask tells which kinds are stated and the value which of those are on, so a bit changed here
// never ends up on without being stated. For example, from 0/0, switching 0x6 on gives mask 0x6
// and value 0x6; switching 0x2 off then gives mask 0x6 and value 0x4. When two items touch the
// same bit, the one applied last wins.
void set_bits(uint32_t *mask, uint32_t *value, uint32_t bits, bool on)
{
    *mask |= bits;
    if (on)
        *value |= bits;
    else
        *value &= ~bits;
}

/* ---- writers ---- */

int bit_count(uint32_t bits)
{
    int n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 1010 becomes 1000,
    // then 0, and the count is 2. Zero gives 0.
    for (; bits; bits &= bits - 1)
        ++n;
    return n;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &i : items) {
        // The comma depends on text already being there, so the first item gets none and an empty
        // vector gives an empty string.
        if (!out.empty())
            out.push_back(',');
        out += i;
    }
    return out;
}

// One set bit among several is enough for "on", so a caller passing a group must first make sure
// that its bits agree, as format_visibility does for polygons and markers.
std::string on_off(uint32_t value, uint32_t bits) { return (value & bits) ? "on" : "off"; }

struct tt_named_bit {
    uint32_t bit;
    const char *name;
};
// The order here is the order in which format_edge_visibility writes the names, so moving an entry
// changes the text that applications get back.
const tt_named_bit edge_names[] = {
    {VISIBLE_EDGES, "generics"},           {VISIBLE_PERIMETER_EDGES, "perimeters"},
    {VISIBLE_ADJACENT_EDGES, "adjacent"},  {VISIBLE_MESH_QUAD_EDGES, "mesh quads"},
    {VISIBLE_HARD_EDGES, "hard"},          {VISIBLE_INTERIOR_SILHOUETTE_EDGES, "interior silhouettes"},
    {VISIBLE_NONCULLED_EDGES, "nonculled"},
};
// Used when exactly one edge kind is on and all the others are stated as off. Generic edges have
// no such name, so that state is written as "everything=off,generics".
const tt_named_bit only_names[] = {
    {VISIBLE_INTERIOR_SILHOUETTE_EDGES, "interior silhouettes only"}, {VISIBLE_PERIMETER_EDGES, "perimeters only"},
    {VISIBLE_ADJACENT_EDGES, "adjacent only"}, {VISIBLE_MESH_QUAD_EDGES, "mesh quads only"},
    {VISIBLE_HARD_EDGES, "hard only"},         {VISIBLE_NONCULLED_EDGES, "nonculled only"},
};

/* The edge list; `count` receives the number of items. */
std::string format_edge_visibility(uint32_t mask, uint32_t value, int *count)
{
    // Bits of other groups are dropped first, since the comparisons below are for equality and a
    // stray face or text bit would defeat them.
    const uint32_t m = mask & VISIBLE_EDGE_KINDS, v = value & VISIBLE_EDGE_KINDS;
    std::vector<std::string> items;
    // The short forms speak for the whole group, so they are allowed only when all edge kinds are
    // stated. A partial mask lists just what it states: with adjacent and hard stated and only
    // hard on, the text is "no adjacent,hard".
    if (m == VISIBLE_EDGE_KINDS) {
        if (v == 0) {
            items.push_back("off");
        } else if (v == VISIBLE_EDGE_KINDS) {
            items.push_back("on");
        } else {
            const char *single = nullptr;
            // The test is equality, not a bit test: two kinds on at once match no entry and go on
            // to the longer form.
            for (const tt_named_bit &o : only_names)
                if (v == o.bit)
                    single = o.name;
            if (single) {
                items.push_back(single);
            } else {
                // The leading item states the rest of the group as off, so that the names after it
                // can be limited to the kinds that are on. Without it the kinds left out would
                // read as unstated.
                items.push_back("everything=off");
                for (const tt_named_bit &e : edge_names)
                    if (v & e.bit)
                        items.push_back(e.name);
            }
        }
    } else {
        for (const tt_named_bit &e : edge_names)
            if (m & e.bit)
                items.push_back((v & e.bit) ? std::string(e.name) : "no " + std::string(e.name));
    }
    *count = static_cast<int>(items.size());
    return joined(items);
}

std::string format_light_visibility(uint32_t mask, uint32_t value)
{
    // With no light bit in the mask the result is an empty string; both callers check the mask
    // before they call.
    const uint32_t m = mask & VISIBLE_LIGHTS, v = value & VISIBLE_LIGHTS;
    // One word is enough only if all light kinds are stated and agree. Faces on with edges off,
    // and markers unstated, gives "faces,no edges".
    if (m == VISIBLE_LIGHTS && (v == 0 || v == VISIBLE_LIGHTS))
        return v ? "on" : "off";
    std::vector<std::string> items;
    for (const tt_named_bit &l : {tt_named_bit{VISIBLE_FACE_LIGHTS, "faces"}, tt_named_bit{VISIBLE_EDGE_LIGHTS, "edges"},
                                  tt_named_bit{VISIBLE_MARKER_LIGHTS, "markers"}})
        if (m & l.bit)
            items.push_back((v & l.bit) ? std::string(l.name) : "no " + std::string(l.name));
    return joined(items);
}

std::string format_cut_visibility(const tt_visibility_words &w, int *count)
{
    *count = 1;
    // The kind bit outranks the cut words: when cut geometry is off, whatever they say has no
    // effect. This reads the value and not the mask, so the caller must already know that the kind
    // is stated; otherwise an unstated kind would come out as "off".
    if (!(w.kind_value & VISIBLE_CUT_GEOMETRY))
        return "off";
    // The kind is on and neither cut edges nor cut faces is singled out, which is a plain "on".
    if (w.cut_mask == 0)
        return "on";
    // From here the kind is on and the cut words decide. Edges on and faces off gives "edges,no
    // faces" and a count of 2, which makes the caller add parentheses; edges alone gives a count
    // of 1 and none.
    const uint32_t m = w.cut_mask & CUT_VISIBLE_ALL, v = w.cut_value & CUT_VISIBLE_ALL;
    if (m == CUT_VISIBLE_ALL && (v == 0 || v == CUT_VISIBLE_ALL))
        return v ? "on" : "off";
    std::vector<std::string> items;
    if (m & CUT_VISIBLE_EDGES)
        items.push_back((v & CUT_VISIBLE_EDGES) ? "edges" : "no edges");
    if (m & CUT_VISIBLE_FACES)
        items.push_back((v & CUT_VISIBLE_FACES) ? "faces" : "no faces");
    *count = static_cast<int>(items.size());
    return joined(items);
}

std::string format_shadow_visibility(uint32_t mask, uint32_t value, int *count)
{
    const uint32_t m = mask & SHADOW_ALL, v = value & SHADOW_ALL;
    *count = 1;
    // As with lights, one word needs the whole group stated and in agreement. Receiving on and
    // casting off, with emitting unstated, gives "receiving,no casting" and a count of 2.
    if (m == SHADOW_ALL && (v == 0 || v == SHADOW_ALL))
        return v ? "on" : "off";
    std::vector<std::string> items;
    for (const tt_named_bit &s : {tt_named_bit{SHADOW_RECEIVING, "receiving"}, tt_named_bit{SHADOW_EMITTING, "emitting"},
                                  tt_named_bit{SHADOW_CASTING, "casting"}})
        if (m & s.bit)
            items.push_back((v & s.bit) ? std::string(s.name) : "no " + std::string(s.name));
    *count = static_cast<int>(items.size());
    return joined(items);
}

std::string parenthesised(const std::string &text, bool several) { return several ? "(" + text + ")" : text; }

tt_visibility_words words_of(const tt_visibility *r)
{
    // The fields are filled by position, so this order must follow the declaration of
    // tt_visibility_words. All six are uint32_t-style words, and a swap would compile without
    // complaint.
    return tt_visibility_words{r->kind_mask, r->kind_value, r->cut_mask, r->cut_value, r->shadow_mask,
                               r->shadow_value};
}

/* ---- elements ---- */

/* Makes one element's flags word say visible or invisible; true when it
 * changed. */
template <typename F>
bool set_element_flag(F *flags, int32_t *visible_count, int32_t *invisible_count, bool visible, F extra)
{
    // Bit 0x1 is explicitly visible, 0x2 explicitly invisible, and neither means that the element
    // has no state of its own. At most one of the two may be set, and the counts must match the
    // number of elements carrying each. For example, showing an element with flags 0x2 while the
    // counts are 4 visible and 3 invisible leaves flags 0x1, plus `extra`, and counts 5 and 2.
    const F want = static_cast<F>(visible ? 0x1 : 0x2), other = static_cast<F>(visible ? 0x2 : 0x1);
    // Nothing is touched here, not even `extra`, so the callers can skip their change marks when a
    // request repeats the present state.
    if (*flags & want)
        return false;
    // The opposite count goes down only if the opposite bit was set. An element with no state yet
    // was in neither count, and a decrement for it would leave the count too low.
    if (*flags & other) {
        *flags = static_cast<F>(*flags & ~other);
        --*(visible ? invisible_count : visible_count);
    }
    *flags = static_cast<F>(*flags | want | extra);
    ++*(visible ? visible_count : invisible_count);
    return true;
}

void give_owner_visibility(tt_shell *shell)
{
    // Tells the segments that a visibility setting exists in the shell, whether it shows or hides.
    // The flag is tested first so that setting many elements one after another propagates it once;
    // a shell whose owner is not a segment is left alone.
    tt_segment *owner = as_segment(shell->geometry.header.owner);
    if (owner && !(owner->contains & CONTAINS_VISIBILITY_SET))
        propagate_contains_flags(owner, CONTAINS_VISIBILITY_SET);
}

void set_faces_visibility(tt_shell *shell, bool region, int32_t index, bool visible)
{
    if (shell->face_count <= 0)
        return;
    // The flag array may not exist before the first face setting, so it is prepared before `f` is
    // read. If there is still no array afterwards, the request is dropped.
    prepare_shell_face_arrays(shell, 0);
    tt_face_attributes &f = shell->face;
    if (!f.flags)
        return;
    bool changed = false;
    for (int32_t i = 0; i < shell->face_count; ++i) {
        // For a region, `index` is a region number and all faces carrying it are chosen; a shell
        // without a region array counts as one region, number 0. For a face, `index` is the
        // position itself, so one face at most is chosen.
        const bool chosen = region ? (f.regions ? f.regions[i] == index : index == 0) : i == index;
        if (!chosen)
            continue;
        if (set_element_flag<uint16_t>(&f.flags[i], &f.visible_count, &f.invisible_count, visible,
                                       static_cast<uint16_t>(FACE_CHANGED)))
            changed = true;
    }
    // Leaving here keeps the summary and the change marks as they were, so repeating a setting
    // causes no redraw work.
    if (!changed)
        return;
    // The face-visibility summary bit is kept among the edge bits, so it is cleared there. It
    // would otherwise go on describing the state before this change.
    shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared & ~SUMMARY_FACE_VISIBILITY);
    shell->geometry.geometry_flags |= GEOMETRY_FACES_CHANGED;
    // Showing faces marks them as changed elements; hiding replaces that mark by one of two
    // others, chosen by whether the geometry already has GEOMETRY_VISIBILITY_SET. The mark is made
    // once for the whole loop, however many faces changed.
    uint32_t bits = MARK_FACE_ELEMENTS;
    if (!visible)
        bits = (shell->geometry.geometry_flags & GEOMETRY_VISIBILITY_SET) ? MARK_FACE_HIDDEN_REVERSED
                                                                                : MARK_FACE_HIDDEN;
    mark_element_change(shell, bits);
    give_owner_visibility(shell);
}

/* ---- entry helpers ---- */

tt_shell *open_shell(tt_open_list *entry)
{
    // The cast is sound only because of the type test: shells and meshes are both handled through
    // tt_shell. Null covers nothing open as well as other objects, and set_element_visibility
    // accepts null.
    tt_object_header *item = entry->header.opened;
    if (!item || (item->type != TYPE_SHELL && item->type != TYPE_MESH))
        return nullptr;
    return reinterpret_cast<tt_shell *>(item);
}

void qset_visibility(const char *pathnames, const char *options) { TC_QSet_Visibility(pathnames, options); }

// Constructing the object below installs the hooks during static initialisation, so the readers
// and merges are registered without an explicit call.
struct tt_visibility_hooks_registration {
    tt_visibility_hooks_registration() { init_visibility_hooks(); }
};
const tt_visibility_hooks_registration visibility_hooks_registration;

// The pool is told the size again when the record goes back, so it must be the size that
// new_record and copy_visibility asked for.
void free_visibility(tt_object_header *object, tt_release_list *) { pool_free(sizeof(tt_visibility), object); }
const tt_release_registration visibility_release(TYPE_VISIBILITY, free_visibility);

tt_object_header *copy_visibility(const tt_object_header *source, tt_object_header *)
{
    auto *copy = static_cast<tt_visibility *>(pool_alloc_zeroed(sizeof(tt_visibility)));
    *copy = *reinterpret_cast<const tt_visibility *>(source);
    // The assignment above copied the source's header too, with its links and owner. Clearing it
    // keeps the copy from pointing into the source's list; the words themselves hold no pointers,
    // so nothing else needs duplicating.
    copy->header = tt_object_header{};
    return &copy->header;
}
const tt_attribute_copy_registration visibility_copy(TYPE_VISIBILITY, copy_visibility);

void read_visibility(const tt_object_header *record, tt_attribute_view *view)
{
    // The view receives the kind and cut words, the cut words under the name "subkind"; it gets no
    // shadow words from here.
    const auto *r = reinterpret_cast<const tt_visibility *>(record);
    view->visibility.mask = r->kind_mask;
    view->visibility.value = r->kind_value;
    view->visibility.subkind_mask = r->cut_mask;
    view->visibility.subkind_value = r->cut_value;
}

// The header stays zeroed. merge_net_visibility and open_element_visibility fill it themselves,
// while merge_visibility hands the record back to the store as it is.
tt_visibility *new_record(const tt_visibility_words &w)
{
    auto *r = static_cast<tt_visibility *>(pool_alloc_zeroed(sizeof(tt_visibility)));
    r->kind_mask = w.kind_mask;
    r->kind_value = w.kind_value;
    r->cut_mask = w.cut_mask;
    r->cut_value = w.cut_value;
    r->shadow_mask = w.shadow_mask;
    r->shadow_value = w.shadow_value;
    return r;
}

// Takes over the reference in `found` and gives it back at the end, so the callers can pass a
// lookup result straight in. If no record is found, or the writer answers false, `out` is left as
// it was; a caller cannot take an untouched buffer for an empty answer.
template <typename W> void show(tt_object_header *found, char *out, W write)
{
    if (!found)
        return;
    std::string text;
    if (write(reinterpret_cast<const tt_visibility *>(found), &text) && out)
        copy_result_string(out, text.c_str(), static_cast<int32_t>(text.size()), -1);
    // The release comes after the writer has run, since the record may go away with its last
    // reference; by then the text is a copy.
    release_reference(found);
}

} // namespace

namespace {

/* The live visibility record of the segment's own list, or null; `styled`
 * tells whether a style stands before it (the list is sorted by type, and
 * styles come first). */
const tt_visibility *own_visibility(const tt_segment *segment, bool *styled)
{
    *styled = false;
    // The sort by type lets the loop stop at the first record past TYPE_VISIBILITY. It also means
    // that a style has been seen, and `styled` set, before the visibility record ends the search.
    for (const tt_object_header *r = segment->attributes; r && r->type <= TYPE_VISIBILITY; r = r->next) {
        if (!live(r))
            continue;
        if (r->type == TYPE_STYLE)
            *styled = true;
        else if (r->type == TYPE_VISIBILITY)
            return reinterpret_cast<const tt_visibility *>(r);
    }
    return nullptr;
}

bool hides_everything(const tt_visibility *v)
{
    // Both halves matter. A record that leaves even one kind unstated does not hide everything,
    // because that kind can still be turned on from above.
    return v && (v->kind_mask & VISIBLE_EVERYTHING) == VISIBLE_EVERYTHING && (v->kind_value & VISIBLE_EVERYTHING) == 0;
}

// A value bit counts only where the mask states it, hence the AND of the two words.
bool shows_a_kind(const tt_visibility *v) { return v && (v->kind_mask & v->kind_value) != 0; }

} // namespace

bool visibility_hides_everything(const tt_segment *segment)
{
    bool styled = false;
    const tt_visibility *v = segment ? own_visibility(segment, &styled) : nullptr;
    // A style may bring visibility settings that are not read here, so a styled segment is never
    // reported as hiding everything, even when its own record does.
    return !styled && hides_everything(v);
}

bool locks_visibility(const tt_segment *segment)
{
    if (!segment)
        return false;
    // The bound relies on the list being sorted by type: styles, and everything up to the
    // rendering options, are passed before the loop stops. Records that are no longer live are
    // skipped.
    for (const tt_object_header *r = segment->attributes; r && r->type <= TYPE_RENDERING_OPTIONS; r = r->next) {
        if (!live(r))
            continue;
        // Locks a style carries reach the styled segment's subtree.
        if (r->type == TYPE_STYLE) {
            // The style's content is not opened. The segment's lock flag serves as the answer,
            // which may report a lock that does not concern visibility; for hidden_on_every_path
            // that errs towards drawing.
            if (segment->contains & CONTAINS_ATTRIBUTE_LOCK)
                return true;
            continue;
        }
        if (rendering_options_lock_visibility(r))
            return true;
    }
    return false;
}

namespace {

/* Includes followed up from a segment before its content is taken to be
 * drawn. */
constexpr int32_t HIDDEN_INCLUDE_DEPTH = 16;
/* Segments looked at, on every path, before a segment is taken as drawn. */
constexpr int32_t HIDDEN_SEGMENT_BUDGET = 256;

/* hidden_by_visibility from `segment` up, `hidden` telling whether a
 * segment below already hides everything: every way up (the owners, and
 * the includers of each segment on the way) must find a segment hiding
 * everything, and above it no lock that can force a kind on. */
bool hidden_on_every_path(const tt_segment *segment, bool hidden, int32_t depth, int32_t *budget)
{
    // The loop climbs the owners and the recursion follows the includes, with `hidden` and the
    // budget carried along. For example, if a segment hides everything and its owners have no
    // styles, locks or includes, `hidden` turns true in the first pass and is returned at the top.
    // If one includer further up can show a kind again, the whole answer is false.
    for (const tt_segment *g = segment; g; g = as_segment(g->header.owner)) {
        // Paths longer or more many than any scene a person builds are
        // taken as drawn: inserts down a long chain, or below a segment
        // included many times over, must not each walk them all.
        if (--*budget < 0)
            return false;
        bool styled = false;
        const tt_visibility *v = own_visibility(g, &styled);
        // Until something hides everything, a style or a kind switched on here ends the search,
        // because a setting lower down wins over hiding found higher up. After that, ordinary
        // settings above no longer matter and only locks do; a lock on a segment that itself hides
        // everything cannot bring a kind back.
        if (!hidden) {
            if (styled || shows_a_kind(v))
                return false;
            hidden = hides_everything(v);
        } else if (locks_visibility(g) && !visibility_hides_everything(g)) {
            return false;
        }
        // An include draws the segment below the includer's attributes.
        for (const tt_object_header *ref = g->referrers; ref; ref = next_referrer(ref)) {
            if (!live(ref))
                continue;
            const tt_segment *includer = ref->type == TYPE_INCLUDE ? as_segment(ref->owner) : nullptr;
            if (ref->type == TYPE_INCLUDE && !includer)
                continue;
            // The recursion gets `hidden` as it stands at this segment, so hiding found below also
            // counts on the includer's path. The budget is passed by pointer and therefore shared
            // by all paths: 256 segments in total, not 256 for each.
            if (!includer || depth >= HIDDEN_INCLUDE_DEPTH || !hidden_on_every_path(includer, hidden, depth + 1, budget))
                return false;
        }
    }
    // The top was reached without an objection. The result is still false if no segment on the way
    // hid everything.
    return hidden;
}

} // namespace

bool hidden_by_visibility(const tt_segment *segment)
{
    int32_t budget = HIDDEN_SEGMENT_BUDGET;
    // The answer leans one way: true means that hiding was established on all paths, while false
    // may also mean that the search gave up. Use it to skip work, not to conclude that something
    // is on the screen.
    return segment && hidden_on_every_path(segment, false, 0, &budget);
}

tt_option_table *visibility_table()
{
    return keyword_table(visibility_rows, static_cast<int32_t>(sizeof visibility_rows / sizeof visibility_rows[0]));
}

uint32_t visibility_everything()
{
    tt_thread_context *context = current_context();
    if (!context)
        return VISIBLE_EVERYTHING;
    // "on", "off" and "everything" mean what the open object can have. With an edge open, "off"
    // states just the edge kinds, which is the full edge mask that set_element_visibility compares
    // against. Without a context the answer is the whole set.
    switch (open_top(context)->header.open_kind) {
    case OPEN_EDGE: return VISIBLE_EDGE_KINDS;
    case OPEN_VERTEX: return VISIBLE_MARKER_KINDS;
    case OPEN_FACE:
    case OPEN_REGION: return VISIBLE_FACES;
    default: return VISIBLE_EVERYTHING;
    }
}

bool parse_visibility(const char *text, uint32_t everything, tt_visibility_words *w)
{
    *w = tt_visibility_words{};
    tt_option_list *items = nullptr;
    if (!text || !option_parser(text, visibility_table(), &items, 0) || !items)
        return false;
    // Items are applied in list order onto cleared words, so a later item overrides an earlier one
    // for the bits they share. The special codes are tested before the general branch at the end,
    // which takes a code as plain kind bits.
    for (const tt_option_list *i = items; i; i = i->next) {
        const uint32_t c = bits_of(i);
        const bool on = !negated(i);
        const tt_option_list *list = nested_of(i);
        if (c == CUT_EDGES_CODE) {
            // Cut geometry is switched on even when the item is negated; only the edge bit follows
            // the item. "cut edges" negated thus gives cut geometry on with edges stated as off,
            // and leaves cut faces unstated.
            set_bits(&w->kind_mask, &w->kind_value, VISIBLE_CUT_GEOMETRY, true);
            set_bits(&w->cut_mask, &w->cut_value, CUT_VISIBLE_EDGES, on);
        } else if (c == VISIBLE_CUT_GEOMETRY) {
            w->kind_mask |= VISIBLE_CUT_GEOMETRY;
            // Three cases: negated turns the kind off and leaves the cut words; a bare name turns
            // the kind and both cut parts on; a list is applied item by item.
            if (!on) {
                w->kind_value &= ~VISIBLE_CUT_GEOMETRY;
            } else if (!list) {
                w->kind_value |= VISIBLE_CUT_GEOMETRY;
                w->cut_mask = w->cut_value = CUT_VISIBLE_ALL;
            } else {
                for (const tt_option_list *k = list; k; k = k->next) {
                    // Code 0 is one of the off names of cut_rows. It withdraws what earlier list
                    // items stated in the cut words, and a later item in the same list switches
                    // the kind on again.
                    if (bits_of(k) == 0) {
                        w->kind_value &= ~VISIBLE_CUT_GEOMETRY;
                        w->cut_mask = w->cut_value = 0;
                    } else {
                        // Naming a part turns cut geometry on even if the part is negated: "no
                        // edges" means cut geometry without its edges, not no cut geometry.
                        w->kind_value |= VISIBLE_CUT_GEOMETRY;
                        set_bits(&w->cut_mask, &w->cut_value, bits_of(k), !negated(k));
                    }
                }
            }
        } else if (c == VISIBLE_SHADOWS) {
            w->kind_mask |= VISIBLE_SHADOWS;
            if (!on) {
                w->kind_value &= ~VISIBLE_SHADOWS;
                continue;
            }
            w->kind_value |= VISIBLE_SHADOWS;
            // A bare name states all the shadow parts as on, whereas a list states just the parts
            // it names.
            if (!list) {
                w->shadow_mask = w->shadow_value = SHADOW_ALL;
                continue;
            }
            for (const tt_option_list *k = list; k; k = k->next) {
                if (bits_of(k) == 0)
                    w->shadow_mask = w->shadow_value = 0;
                else
                    set_bits(&w->shadow_mask, &w->shadow_value, bits_of(k), !negated(k));
            }
        } else if ((c == VISIBLE_LIGHTS || c == VISIBLE_EDGE_KINDS) && list && on) {
            // Reached only for a list that is not negated. A bare or negated "lights" or "edges"
            // goes to the last branch, where the code covers the whole group at once.
            for (const tt_option_list *k = list; k; k = k->next) {
                const uint32_t kc = bits_of(k);
                // The whole group is first stated as off; an "only" row then adds its one kind.
                // "hard only" gives a mask of all edge kinds and a value of hard edges alone,
                // which format_edge_visibility writes back as "hard only". The later `|=` is
                // enough because the bit is already in the mask.
                if (kc == OFF_MARKER || (kc & ONLY)) {
                    set_bits(&w->kind_mask, &w->kind_value, c, false);
                    if (kc & ONLY)
                        w->kind_value |= kc & ~ONLY;
                } else {
                    set_bits(&w->kind_mask, &w->kind_value, kc, !negated(k));
                }
            }
        } else if (c == OFF_MARKER) {
            // This assigns where the other branches OR, so kinds stated by earlier items but
            // outside `everything` are dropped from the mask.
            w->kind_mask = everything;
            w->kind_value = 0;
        } else if (c == VISIBLE_EVERYTHING) {
            set_bits(&w->kind_mask, &w->kind_value, everything, on);
        } else {
            set_bits(&w->kind_mask, &w->kind_value, c, on);
        }
    }
    free_option_list(items);
    return true;
}

tt_object_header *merge_visibility(tt_segment *segment, tt_object_header *old, const void *data)
{
    const auto *w = static_cast<const tt_visibility_words *>(data);
    // Without an old visibility record the requested words become the record unchanged.
    tt_visibility_words merged = *w;
    if (old && old->type == TYPE_VISIBILITY) {
        const tt_visibility_words o = words_of(reinterpret_cast<const tt_visibility *>(old));
        // Null tells the store that there is nothing to change. The test compares all six words
        // for equality, so a request that repeats just a part of the old record still produces a
        // new one, with the same content after the merge.
        if (o.kind_mask == w->kind_mask && o.kind_value == w->kind_value && o.cut_mask == w->cut_mask &&
            o.cut_value == w->cut_value && o.shadow_mask == w->shadow_mask && o.shadow_value == w->shadow_value)
            return nullptr;
        // Old bits survive where the request states nothing. With old mask 0110, value 0110 and
        // new mask 0011, value 0001, the result is value (0110 & 1100) | 0001 = 0101 and mask
        // 0111. The request's value must stay inside its mask, because it is ORed in without
        // masking.
        merged.kind_value = (o.kind_value & ~w->kind_mask) | w->kind_value;
        merged.kind_mask = w->kind_mask | o.kind_mask;
        merged.cut_value = (o.cut_value & ~w->cut_mask) | w->cut_value;
        merged.cut_mask = w->cut_mask | o.cut_mask;
        merged.shadow_value = (o.shadow_value & ~w->shadow_mask) | w->shadow_value;
        merged.shadow_mask = w->shadow_mask | o.shadow_mask;
    }
    if (segment) {
        // Collects the flags that this request calls for. The requested words are used and not the
        // merged ones, so kinds that were on in the old record raise no flags here.
        uint32_t due = 0;
        if ((w->kind_value & VISIBLE_GEOMETRY) ||
            ((w->kind_value & VISIBLE_CUT_GEOMETRY) && (w->cut_value & CUT_VISIBLE_ALL)))
            due |= CONTAINS_VISIBILITY_SET;
        // Windows have a flag of their own, so a request about windows does not raise
        // CONTAINS_VISIBILITY_SET by itself. Below, flags the segment already has are masked out,
        // which spares a needless propagation.
        if (w->kind_value & VISIBLE_WINDOWS)
            due |= CONTAINS_WINDOW_VISIBILITY;
        if (due & ~segment->contains)
            propagate_contains_flags(segment, due & ~segment->contains);
    }
    return &new_record(merged)->header;
}

tt_object_header *merge_net_visibility(tt_object_header *net, const tt_object_header *local, const uint32_t *locks)
{
    const auto *from = reinterpret_cast<const tt_visibility *>(local);
    const uint32_t locked = locks ? locks[LOCK_WORD_VISIBILITY] : 0;
    // Locked kinds are removed from the incoming mask, so the value already in the net stays. With
    // local mask 0110, value 0110, lock 0010 and net mask 0010, value 0000, the mask used is 0100
    // and the net ends as mask 0110, value 0100. A null `locks` means that nothing is locked.
    const uint32_t mask = from->kind_mask & ~locked;
    tt_visibility *into;
    // The first record met starts a net record of zero words, whose owner is that of `local`.
    // Later records are merged into it in place, so `net` must be a record that the caller may
    // write to, not one stored on a segment.
    if (!net) {
        into = new_record(tt_visibility_words{});
        init_object_header(&into->header, TYPE_VISIBILITY, local->owner);
    } else {
        into = reinterpret_cast<tt_visibility *>(net);
    }
    into->kind_mask |= mask;
    // The incoming value is masked as well, so bits outside its mask, or locked ones, cannot leak
    // into the net. The cut and shadow words follow the same pattern with their own masks.
    into->kind_value = (into->kind_value & ~mask) | (from->kind_value & mask);
    into->cut_mask |= from->cut_mask;
    into->cut_value = (into->cut_value & ~from->cut_mask) | (from->cut_value & from->cut_mask);
    into->shadow_mask |= from->shadow_mask;
    into->shadow_value = (into->shadow_value & ~from->shadow_mask) | (from->shadow_value & from->shadow_mask);
    return &into->header;
}

std::string format_visibility(const tt_visibility *r)
{
    const tt_visibility_words w = words_of(r);
    const uint32_t m = w.kind_mask, v = w.kind_value;
    // "on" also asks for both cut words to be complete; a record that states everything as on
    // without them is written kind by kind below. "off" needs no look at the cut words.
    if ((m & VISIBLE_EVERYTHING) == VISIBLE_EVERYTHING) {
        if ((v & VISIBLE_EVERYTHING) == VISIBLE_EVERYTHING && w.cut_mask == CUT_VISIBLE_ALL &&
            w.cut_value == CUT_VISIBLE_ALL)
            return "on";
        if ((v & VISIBLE_EVERYTHING) == 0)
            return "off";
    }
    // The second test makes sure that no kind outside the geometry group is stated; the short form
    // would silently leave it out.
    if ((m & VISIBLE_GEOMETRY) == VISIBLE_GEOMETRY && (m & VISIBLE_EVERYTHING) == VISIBLE_GEOMETRY) {
        if ((v & VISIBLE_EVERYTHING) == VISIBLE_GEOMETRY)
            return "geometry=on";
        if ((v & VISIBLE_EVERYTHING) == 0)
            return "geometry=off";
    }
    std::vector<std::string> parts;
    // Writes nothing for an unstated kind, so the text lists just what the record itself settles.
    auto single = [&](uint32_t bit, const char *name) {
        if (m & bit)
            parts.push_back(std::string(name) + "=" + on_off(v, bit));
    };
    // Edges and faces share one word when all their bits are stated and agree. Otherwise they are
    // written separately, so that a mix such as faces on and edges off is not lost.
    if ((m & VISIBLE_POLYGONS) == VISIBLE_POLYGONS &&
        ((v & VISIBLE_POLYGONS) == VISIBLE_POLYGONS || (v & VISIBLE_POLYGONS) == 0)) {
        parts.push_back(std::string("polygons=") + on_off(v, VISIBLE_POLYGONS));
    } else {
        if (m & VISIBLE_EDGE_KINDS) {
            int count = 0;
            // The parentheses follow the number of stated kinds, not the number of items written.
            // With all edge kinds stated and only hard edges on, the list is the single item "hard
            // only", but the result is "edges=(hard only)".
            const std::string list = format_edge_visibility(m, v, &count);
            parts.push_back("edges=" + parenthesised(list, bit_count(m & VISIBLE_EDGE_KINDS) > 1));
        }
        single(VISIBLE_FACES, "faces");
    }
    // The same rule as for polygons: one word if markers and vertices agree, otherwise one part
    // for each that is stated.
    if ((m & VISIBLE_MARKER_KINDS) == VISIBLE_MARKER_KINDS &&
        ((v & VISIBLE_MARKER_KINDS) == VISIBLE_MARKER_KINDS || (v & VISIBLE_MARKER_KINDS) == 0)) {
        parts.push_back(std::string("markers=") + on_off(v, VISIBLE_MARKER_KINDS));
    } else {
        single(VISIBLE_MARKERS, "markers only");
        single(VISIBLE_VERTICES, "vertices");
    }
    single(VISIBLE_IMAGES, "images");
    single(VISIBLE_CUTTING_PLANES, "cutting planes");
    single(VISIBLE_LINES, "lines");
    if (m & VISIBLE_LIGHTS)
        parts.push_back("lights=" +
                        parenthesised(format_light_visibility(m, v), bit_count(m & VISIBLE_LIGHTS) > 1));
    single(VISIBLE_TEXT, "text");
    single(VISIBLE_STRING_CURSORS, "string cursors");
    single(VISIBLE_WINDOWS, "windows");
    if (m & VISIBLE_CUT_GEOMETRY) {
        int count = 0;
        const std::string list = format_cut_visibility(w, &count);
        parts.push_back("cut geometry=" + parenthesised(list, count > 1));
    }
    if (m & VISIBLE_SHADOWS) {
        int count = 0;
        const std::string list = format_shadow_visibility(w.shadow_mask, w.shadow_value, &count);
        parts.push_back("shadows=" + parenthesised(list, count > 1));
    }
    return joined(parts);
}

bool format_one_visibility(const tt_visibility *r, const char *name, std::string *out)
{
    tt_option_list *items = nullptr;
    if (!r || !name || !option_parser(name, visibility_table(), &items, PARSE_NAMES_ONLY | PARSE_ONE_ITEM) ||
        !items)
        return false;
    const uint32_t c = bits_of(items);
    // Gathers the sub-kinds named in a nested list, without the marker flags, so "only" names
    // count as their plain kinds. It stays 0 for a bare name, which then asks about the whole
    // group.
    uint32_t limit = 0;
    for (const tt_option_list *k = nested_of(items); k; k = k->next)
        limit |= bits_of(k) & ~(ONLY | OFF_MARKER);
    // The code and the limit have been copied out by now, and the list is not read again.
    free_option_list(items);
    const tt_visibility_words w = words_of(r);
    // An empty text together with true means that the name is known but the record gives no single
    // answer: the kind is unstated or its bits disagree. False is kept for a missing record or a
    // name that does not parse.
    out->clear();
    // Answers only for a group that is stated completely. With bits 0110, value 0110 gives "on",
    // 0000 gives "off", and 0100 or an incomplete mask leaves the text empty.
    auto group = [&](uint32_t bits) {
        if ((w.kind_mask & bits) != bits)
            return;
        if ((w.kind_value & bits) == bits)
            *out = "on";
        else if (!(w.kind_value & bits))
            *out = "off";
    };
    if (c == CUT_EDGES_CODE) {
        if (w.cut_mask & CUT_VISIBLE_EDGES)
            *out = on_off(w.cut_value, CUT_VISIBLE_EDGES);
    } else if (c == VISIBLE_CUT_GEOMETRY) {
        if (!(w.kind_mask & VISIBLE_CUT_GEOMETRY))
            return true;
        // For named parts the kind still decides first: with cut geometry off, they are "off"
        // whatever the cut words say. With it on, the parts must all be stated and agree, or the
        // text stays empty.
        if (limit) {
            if ((w.cut_mask & limit) == limit && (w.kind_value & VISIBLE_CUT_GEOMETRY))
                *out = ((w.cut_value & limit) == limit) ? "on" : ((w.cut_value & limit) == 0) ? "off" : "";
            else if (!(w.kind_value & VISIBLE_CUT_GEOMETRY))
                *out = "off";
        } else {
            int count = 0;
            *out = format_cut_visibility(w, &count);
        }
    } else if (c == VISIBLE_SHADOWS) {
        if (!(w.kind_mask & VISIBLE_SHADOWS))
            return true;
        // The kind bit outranks the shadow words, so they are read only once shadows are known to
        // be on.
        if (!(w.kind_value & VISIBLE_SHADOWS)) {
            *out = "off";
        } else if (limit) {
            if ((w.shadow_mask & limit) == limit)
                *out = ((w.shadow_value & limit) == limit) ? "on" : ((w.shadow_value & limit) == 0) ? "off" : "";
        } else {
            int count = 0;
            *out = format_shadow_visibility(w.shadow_mask, w.shadow_value, &count);
        }
    } else if (c == VISIBLE_LIGHTS || c == VISIBLE_EDGE_KINDS) {
        // A list naming part of the group gets a single word from `group`. A bare name, or a list
        // that covers the whole group, gets the full text of the writer instead, which may be
        // several items.
        if (limit && limit != c) {
            group(limit);
        } else if (w.kind_mask & c) {
            int count = 0;
            *out = c == VISIBLE_LIGHTS ? format_light_visibility(w.kind_mask, w.kind_value)
                                       : format_edge_visibility(w.kind_mask, w.kind_value, &count);
        }
    } else if (c == OFF_MARKER) {
        // Asking for "off" or "nothing" asks about the same state as asking for "on": whether
        // everything is on, off or mixed. The marker bit itself is never in a record, so it cannot
        // be looked up.
        group(VISIBLE_EVERYTHING);
    } else if (bit_count(c) == 1) {
        // A single bit cannot be mixed, so being stated is enough; names that cover several bits
        // go through `group`, which also checks that they agree.
        if (w.kind_mask & c)
            *out = on_off(w.kind_value, c);
    } else {
        group(c);
    }
    return true;
}

void set_element_visibility(tt_shell *shell, uint32_t open_kind, int32_t index, const tt_visibility_words &w)
{
    if (!shell || index < 0)
        return;
    const uint32_t m = w.kind_mask;
    bool visible;
    if (open_kind == OPEN_EDGE) {
        uint32_t value = w.kind_value;
        // The words may speak of other kinds, for instance when faces are set while an edge is
        // open. Without an edge kind among them nothing happens, and interior silhouettes alone
        // are ignored too. Otherwise the edge becomes visible if at least one edge kind is on.
        if (m != VISIBLE_EDGE_KINDS) {
            if (!(m & VISIBLE_EDGE_KINDS) || (m & VISIBLE_EDGE_KINDS) == VISIBLE_INTERIOR_SILHOUETTE_EDGES)
                return;
            value &= VISIBLE_EDGE_KINDS;
        }
        visible = value != 0;
        // The arrays are prepared before `flags` is tested, since the first setting on a shell may
        // have to create them. The index is checked against the count before it is used.
        prepare_shell_edge_arrays(shell, 0);
        tt_edge_attributes &e = shell->edge;
        if (!e.flags || index >= shell->edge_count)
            return;
        if (!set_element_flag<uint16_t>(&e.flags[index], &e.visible_count, &e.invisible_count, visible, 0))
            return;
        // The edge summary was worked out with the old flag, so its bit is cleared; an unchanged
        // flag has already returned above and keeps the summary.
        shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared & ~SUMMARY_VISIBILITY);
    } else if (open_kind == OPEN_VERTEX) {
        uint32_t value = w.kind_value;
        if (m & ~VISIBLE_MARKER_KINDS) {
            if (!(m & VISIBLE_MARKERS))
                return;
            value &= VISIBLE_VERTICES;
        }
        visible = value != 0;
        shell_vertex_attributes_prepare(shell, 0, 0);
        tt_vertex_attributes &vx = shell->vertex;
        // Vertex indices run past the shell's points into the split vertices, so the limit is the
        // sum of both counts: 8 points and 2 split vertices allow 0 to 9.
        if (!vx.flags || index >= shell->point_count + shell->split_vertex_count)
            return;
        if (!set_element_flag<int32_t>(&vx.flags[index], &vx.visible_count, &vx.invisible_count, visible, 0))
            return;
        shell->marker_prepared &= ~SUMMARY_VISIBILITY;
    } else if (open_kind == OPEN_FACE || open_kind == OPEN_REGION) {
        uint32_t value = w.kind_value;
        if (m != VISIBLE_FACES) {
            if (!(m & VISIBLE_FACES))
                return;
            value &= VISIBLE_FACES;
        }
        // The limit applies to faces alone. For an open region `index` is a region number, and one
        // that no face carries simply changes nothing.
        if (open_kind == OPEN_FACE && index >= shell->face_count)
            return;
        // set_faces_visibility makes its own marks and informs the owner, hence the return before
        // the common ending below, which would do both again.
        set_faces_visibility(shell, open_kind == OPEN_REGION, index, value != 0);
        return;
    } else {
        return;
    }
    // Reached by edges and vertices whose flag really changed. Showing always asks for a redraw of
    // the element, while for hiding the mark is chosen from the shell's state.
    mark_element_change(shell, visible ? MARK_ELEMENT_REDRAW : element_change_mark(shell));
    give_owner_visibility(shell);
}

// Presents the open element's flag as if it were a visibility record. The record is new on each
// call and linked to nothing, so the caller owns it; its owner field names the open object.
tt_object_header *open_element_visibility(tt_thread_context *context)
{
    if (!context)
        return nullptr;
    tt_open_list *entry = open_top(context);
    const uint32_t kind = entry->header.open_kind;
    const tt_shell *shell = open_shell(entry);
    const int32_t at = entry->index;
    if (!shell || at < 0)
        return nullptr;
    // The element's explicit state: its visible and invisible bits.
    uint32_t state = 0, kinds = 0;
    // The flag array may be missing and the index may lie past the end, and both are checked
    // before the read. When no branch applies, as for an open region, `state` stays 0 and the
    // answer is null.
    if (kind == OPEN_EDGE && shell->edge.flags && at < shell->edge_count) {
        state = shell->edge.flags[at] & (EDGE_VISIBLE | EDGE_INVISIBLE);
        kinds = VISIBLE_EDGE_KINDS;
    } else if (kind == OPEN_VERTEX && shell->vertex.flags && at < shell->point_count + shell->split_vertex_count) {
        state = static_cast<uint32_t>(shell->vertex.flags[at]) & (VERTEX_VISIBLE | VERTEX_INVISIBLE);
        kinds = VISIBLE_MARKERS;
    } else if (kind == OPEN_FACE && shell->face.flags && at < shell->face_count) {
        state = shell->face.flags[at] & (FACE_VISIBLE | FACE_INVISIBLE);
        kinds = VISIBLE_FACES;
    }
    // Neither bit set means that the element has no setting of its own, which differs from being
    // visible, so no record is made.
    if (state == 0)
        return nullptr;
    // The visible bit is the same (0x1) in the three arrays.
    tt_visibility_words words{};
    words.kind_mask = kinds;
    words.kind_value = (state & EDGE_VISIBLE) ? kinds : 0;
    tt_visibility *record = new_record(words);
    init_object_header(&record->header, TYPE_VISIBILITY, entry->header.opened);
    return &record->header;
}

void init_visibility_hooks()
{
    // The per-type tables are indexed by record type, so these entries are what connects
    // type-independent code to the reader and the merge defined here.
    core_hooks.attribute_readers[TYPE_VISIBILITY] = read_visibility;
    core_hooks.net_merges[TYPE_VISIBILITY] = merge_net_visibility;
    core_hooks.startup.qset_visibility = qset_visibility;
    core_hooks.root_defaults.set_visibility = TC_Set_Visibility;
    set_search_family_table(SEARCH_VISIBILITY, visibility_table);
}

/* ---- entry points ---- */

TC_API void TC_Set_Visibility(const char *options)
{
    tt_thread_context *context = enter_routine("Set_Visibility");
    tt_visibility_words words;
    // Parsing comes first, so a text that is rejected changes nothing and opens no segment.
    if (!parse_visibility(options, visibility_everything(), &words))
        return;
    tt_open_list *entry = open_top(context);
    const uint32_t kind = entry->header.open_kind;
    // Elements keep their visibility as flags in the shell's arrays, not as records, so they
    // bypass the attribute store. If the open object is not a shell or mesh, open_shell gives null
    // and the call has no effect.
    if (kind == OPEN_EDGE || kind == OPEN_VERTEX || kind == OPEN_FACE || kind == OPEN_REGION) {
        tt_attribute_setter_section frame;
        set_element_visibility(open_shell(entry), kind, entry->index, words);
        return;
    }
    // The store needs a segment to put the record on, so one is ensured before the setter section
    // begins.
    if (kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_VISIBILITY, merge_visibility, &words);
}

TC_API void TC_QSet_Visibility(const char *pathname, const char *options)
{
    enter_routine("QSet_Visibility");
    tt_visibility_words words;
    // The target is named by path and not by what is open, so "on" and "off" cover the whole set
    // here, even while an edge or a face is open.
    if (!pathname || !parse_visibility(options, VISIBLE_EVERYTHING, &words))
        return;
    tt_attribute_setter_section frame;
    set_attribute_by_pathname(TYPE_VISIBILITY, pathname, merge_visibility, &words);
}

TC_API void TC_Show_Visibility(char *options)
{
    enter_routine("Show_Visibility");
    // Reads the record set on the spot, without inheritance; if there is none, `options` is not
    // written.
    show(find_local_attribute(TYPE_VISIBILITY, nullptr), options, [](const tt_visibility *r, std::string *text) {
        *text = format_visibility(r);
        return true;
    });
}

TC_API void TC_Show_One_Visibility(const char *kind, char *value)
{
    enter_routine("Show_One_Visibility");
    // Uses the same local lookup, but the writer can answer false for an unknown name, and then
    // `value` is not written either.
    show(find_local_attribute(TYPE_VISIBILITY, nullptr), value,
         [kind](const tt_visibility *r, std::string *text) { return format_one_visibility(r, kind, text); });
}

TC_API void TC_Show_One_Net_Visibility(const char *kind, char *value)
{
    enter_routine("Show_One_Net_Visibility");
    // Differs from the local form in the lookup alone: the record shown is the merged one, so a
    // kind inherited from above is answered as well.
    show(find_net_attribute(nullptr, TYPE_VISIBILITY, nullptr), value,
         [kind](const tt_visibility *r, std::string *text) { return format_one_visibility(r, kind, text); });
}
