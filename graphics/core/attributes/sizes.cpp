/*
 * sizes.cpp - line and edge weights, marker sizes and text spacing: the
 * record, its builder, the per-edge and per-vertex forms and the entries.
 */
#include "attributes/sizes.h"

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/open_element.h"
#include "attributes/shell_element_attributes.h"
#include "database/geometry_words.h"
#include "database/copy.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Stores and reports line weights, edge weights, marker sizes and text spacing, which share one
// record layout. The setters check their input and go through set_size, which writes either into
// the arrays of the shell whose edge or vertex is open, or onto the open segment through
// set_attribute and build_size. The show routines go the other way through local_size, which asks
// an open element first and the local attribute otherwise. Array entries are bare floats, so only
// segment records can carry a unit.
void free_size(tt_object_header *object, tt_release_list *) { pool_free(sizeof(tt_size), object); }

// These constants register, at static initialisation, how records of the four types are freed and
// copied. One free function and one whole-record copy serve them all because tt_size owns no
// further memory; a field that did would need both replaced.
const tt_release_registration line_weight_release(TYPE_LINE_WEIGHT, free_size);
const tt_release_registration edge_weight_release(TYPE_EDGE_WEIGHT, free_size);
const tt_release_registration marker_size_release(TYPE_MARKER_SIZE, free_size);
const tt_release_registration text_spacing_release(TYPE_TEXT_SPACING, free_size);
const tt_attribute_copy_registration line_weight_copy(TYPE_LINE_WEIGHT, copy_whole_record<tt_size>);
const tt_attribute_copy_registration edge_weight_copy(TYPE_EDGE_WEIGHT, copy_whole_record<tt_size>);
const tt_attribute_copy_registration marker_size_copy(TYPE_MARKER_SIZE, copy_whole_record<tt_size>);
const tt_attribute_copy_registration text_spacing_copy(TYPE_TEXT_SPACING, copy_whole_record<tt_size>);

/* One element's size in a per-element array: unchanged when it has one
 * equal to `value`; otherwise stored, counted when new, the prepared bit
 * cleared and the shell marked (a larger size than before redraws only
 * the items, a new or smaller one as the visibility setting says). */
void set_element_size(tt_shell *shell, float *values, uint32_t *flags_bit_word, uint32_t bit, int32_t *count,
                      float value)
{
    // The flag bit, not the value, tells whether the element has a size: the arrays start zeroed,
    // so a first size of 0 must still be stored and counted.
    const bool had = (*flags_bit_word & bit) != 0;
    if (had && *values == value)
        return;
    // Going from 2 to 3 is larger and marks a redraw only; going from 3 to 2, or setting a first
    // size, takes the mark from element_change_mark.
    const bool larger = had && value > *values;
    *values = value;
    if (!had) {
        *flags_bit_word |= bit;
        *count += 1;
    }
    mark_element_change(shell, larger ? MARK_ELEMENT_REDRAW : element_change_mark(shell));
}

// Sets the weight of one edge, making the weights array on first use. An index outside 0 to
// edge_count - 1 changes no edge.
void set_edge_weight(tt_shell *shell, int32_t edge, float weight)
{
    if (!shell->edge.weights)
        prepare_shell_edge_arrays(shell, EDGE_WEIGHT);
    // The array is tested again because prepare_shell_edge_arrays makes nothing when the geometry
    // code has not filled its hook.
    if (!shell->edge.weights || edge < 0 || edge >= shell->edge_count)
        return;
    // The edge flags are 16 bits wide while set_element_size takes a 32-bit word, so it works on
    // this copy, which is written back afterwards.
    uint32_t flags = shell->edge.flags[edge];
    const uint32_t before = flags;
    const float old = shell->edge.weights[edge];
    set_element_size(shell, &shell->edge.weights[edge], &flags, EDGE_WEIGHT, &shell->edge.weight_count, weight);
    shell->edge.flags[edge] = static_cast<uint16_t>(flags);
    // Compares with the state saved before the call, because set_element_size does not say whether
    // it changed something. Setting an equal weight again leaves the prepared bit standing.
    if (flags != before || old != weight)
        shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared & ~EDGE_WEIGHT);
}

// The vertex counterpart of set_edge_weight. The bound is point_count, although the array also has
// entries for split vertices, so those are not set here. The width passed to the prepare call is 0
// because marker sizes do not use it.
void set_vertex_size(tt_shell *shell, int32_t vertex, float size)
{
    if (!shell->vertex.marker_sizes)
        shell_vertex_attributes_prepare(shell, VERTEX_MARKER_SIZE, 0);
    if (!shell->vertex.marker_sizes || vertex < 0 || vertex >= shell->point_count)
        return;
    uint32_t flags = static_cast<uint32_t>(shell->vertex.flags[vertex]);
    const uint32_t before = flags;
    const float old = shell->vertex.marker_sizes[vertex];
    set_element_size(shell, &shell->vertex.marker_sizes[vertex], &flags, VERTEX_MARKER_SIZE,
                     &shell->vertex.marker_size_count, size);
    shell->vertex.flags[vertex] = static_cast<int32_t>(flags);
    if (flags != before || old != size)
        shell->marker_prepared &= ~static_cast<uint32_t>(VERTEX_MARKER_SIZE);
}

/* Sets a size on the open segment, or on the open element when `kind`
 * names one and such an element is open. */
void set_size(tt_thread_context *context, int type, const tt_size_value &size, uint32_t kind,
              void (*set_element)(tt_shell *, int32_t, float))
{
    // Done before the choice below, so that a size set with nothing open has a segment to go to.
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    int32_t index = -1;
    // A kind of 0 skips the element lookup, which is why callers passing 0 may give a null
    // set_element. The element path passes on only the value and drops the unit, so callers naming
    // a kind must pass SIZE_UNIT_NONE.
    if (tt_shell *shell = kind ? open_shell_element(kind, &index) : nullptr)
        set_element(shell, index, size.value);
    else
        set_attribute(type, build_size, &size);
}

/* Whether the open item is an element of `kind`. */
bool element_open(tt_thread_context *context, uint32_t kind) { return context->open_top->open_kind == kind; }

// Sets a size written as text on the open segment. While an element of element_kind is open
// nothing changes, as its array has no room for a unit. A text that fails to parse and a negative
// value also leave the attribute alone.
void set_variable(const char *routine, int type, const char *text, const char *option, uint32_t element_kind)
{
    tt_thread_context *context = enter_routine(routine);
    if (element_kind && element_open(context, element_kind))
        return;
    tt_size_value size{0, SIZE_UNIT_NONE};
    if (parse_size_with_units(&size, text, option) || size.value < 0)
        return;
    // An open element was ruled out above, so kind 0 and no element setter are enough.
    set_size(context, type, size, 0, nullptr);
}

/* The open element's own size, when the top entry opens an element of
 * `kind` (answered in *value when it has one). */
bool element_size(uint32_t kind, int type, float *value, bool *has)
{
    // Held until return, so the flag test and the value read belong together.
    tt_shared_database_section lock;
    int32_t index = -1;
    tt_shell *shell = open_shell_element(kind, &index);
    if (!shell)
        return false;
    *has = false;
    if (type == TYPE_EDGE_WEIGHT && shell->edge.flags && index < shell->edge_count &&
        (shell->edge.flags[index] & EDGE_WEIGHT)) {
        *value = shell->edge.weights[index];
        *has = true;
    } else if (type == TYPE_MARKER_SIZE && shell->vertex.flags && index < shell->point_count &&
               (shell->vertex.flags[index] & VERTEX_MARKER_SIZE)) {
        *value = shell->vertex.marker_sizes[index];
        *has = true;
    }
    // True means that such an element is open, even when it has no size of its own; *has carries
    // that second answer.
    return true;
}

/* The local size (the open element's own for edge weights and marker
 * sizes); false when there is none. */
bool local_size(int type, tt_size_value *size)
{
    // Line weight and text spacing get 0, as they have no per-element form.
    const uint32_t kind = type == TYPE_EDGE_WEIGHT ? OPEN_EDGE : type == TYPE_MARKER_SIZE ? OPEN_VERTEX : 0;
    bool has = false;
    float value = 0;
    if (kind && element_size(kind, type, &value, &has)) {
        *size = tt_size_value{value, SIZE_UNIT_NONE};
        // An open element without a size ends the search here: the segment's own size is not
        // reported in its place.
        return has;
    }
    tt_object_header *found = find_local_attribute(type, nullptr);
    if (!found)
        return false;
    // Value and unit are copied out before release_reference, after which the record must not be
    // read.
    const auto *record = reinterpret_cast<const tt_size *>(found);
    *size = tt_size_value{record->value, record->unit};
    release_reference(found);
    return true;
}

// Answers a size as a bare number. A size with a unit reads as -1, so a line weight of "2 pixels"
// gives -1 and a bare 2 gives 2; text spacing gives its value whatever the unit. Without a local
// size *out is untouched.
void show_plain(const char *routine, int type, float *out)
{
    enter_routine(routine);
    tt_size_value size{};
    if (!out || !local_size(type, &size))
        return;
    *out = size.unit == SIZE_UNIT_NONE || type == TYPE_TEXT_SPACING ? size.value : -1.0f;
}

void show_variable(const char *routine, int type, char *out)
{
    enter_routine(routine);
    tt_size_value size{};
    if (!out || !local_size(type, &size))
        return;
    // A bare number is given the unit it stands for: a marker size of 2 becomes 0.03 * 2 = 0.06
    // sru, a weight of 2 becomes 2 pixels.
    if (size.unit == SIZE_UNIT_NONE) {
        if (type == TYPE_MARKER_SIZE)
            size = tt_size_value{MARKER_SIZE_SRU * size.value, SIZE_UNIT_SUBSCREEN};
        else
            size.unit = SIZE_UNIT_PIXELS;
    }
    format_size_with_units(size, out);
}

} // namespace

// Null tells the caller that nothing changes. Both parts must match for that: a bare 2 over an old
// "2 pixels" still makes a new record.
tt_object_header *build_size(tt_segment *, tt_object_header *old, const void *data)
{
    const auto *size = static_cast<const tt_size_value *>(data);
    if (old) {
        const auto *previous = reinterpret_cast<const tt_size *>(old);
        if (previous->value == size->value && previous->unit == size->unit)
            return nullptr;
    }
    // Allocated with the same size that free_size hands back to the pool; the two must stay in
    // step.
    auto *record = static_cast<tt_size *>(pool_alloc_zeroed(sizeof(tt_size)));
    record->value = size->value;
    record->unit = size->unit;
    return &record->header;
}

TC_API void TC_Set_Line_Weight(double weight)
{
    tt_thread_context *context = enter_routine("Set_Line_Weight");
    // Written as a negated comparison so that NaN is refused along with negative weights.
    if (!(weight >= 0))
        return;
    set_size(context, TYPE_LINE_WEIGHT, tt_size_value{static_cast<float>(weight), SIZE_UNIT_NONE}, 0, nullptr);
}

TC_API void TC_Set_Variable_Line_Weight(const char *weight)
{
    set_variable("Set_Variable_Line_Weight", TYPE_LINE_WEIGHT, weight, "Variable_Line_Weight", 0);
}

TC_API void TC_Set_Edge_Weight(double weight)
{
    tt_thread_context *context = enter_routine("Set_Edge_Weight");
    if (!(weight >= 0))
        return;
    // With an edge open the weight goes to that edge through set_edge_weight; otherwise it becomes
    // the segment's attribute.
    set_size(context, TYPE_EDGE_WEIGHT, tt_size_value{static_cast<float>(weight), SIZE_UNIT_NONE}, OPEN_EDGE,
             set_edge_weight);
}

TC_API void TC_Set_Variable_Edge_Weight(const char *weight)
{
    set_variable("Set_Variable_Edge_Weight", TYPE_EDGE_WEIGHT, weight, "Variable_Edge_Weight", OPEN_EDGE);
}

TC_API void TC_Set_Marker_Size(double size)
{
    tt_thread_context *context = enter_routine("Set_Marker_Size");
    if (!(size >= 0))
        return;
    set_size(context, TYPE_MARKER_SIZE, tt_size_value{static_cast<float>(size), SIZE_UNIT_NONE}, OPEN_VERTEX,
             set_vertex_size);
}

TC_API void TC_Set_Variable_Marker_Size(const char *size)
{
    set_variable("Set_Variable_Marker_Size", TYPE_MARKER_SIZE, size, "Variable_Marker_Size", OPEN_VERTEX);
}

TC_API void TC_Set_Text_Spacing(double spacing)
{
    tt_thread_context *context = enter_routine("Set_Text_Spacing");
    // Unlike weights and marker sizes, spacing has no range check, so a negative value is stored
    // as given.
    set_size(context, TYPE_TEXT_SPACING, tt_size_value{static_cast<float>(spacing), SIZE_UNIT_NONE}, 0, nullptr);
}

TC_API void TC_Show_Line_Weight(float *weight) { show_plain("Show_Line_Weight", TYPE_LINE_WEIGHT, weight); }
TC_API void TC_Show_Edge_Weight(float *weight) { show_plain("Show_Edge_Weight", TYPE_EDGE_WEIGHT, weight); }
TC_API void TC_Show_Marker_Size(float *size) { show_plain("Show_Marker_Size", TYPE_MARKER_SIZE, size); }
TC_API void TC_Show_Text_Spacing(float *spacing) { show_plain("Show_Text_Spacing", TYPE_TEXT_SPACING, spacing); }

TC_API void TC_Show_Variable_Line_Weight(char *weight)
{
    show_variable("Show_Variable_Line_Weight", TYPE_LINE_WEIGHT, weight);
}

TC_API void TC_Show_Variable_Edge_Weight(char *weight)
{
    show_variable("Show_Variable_Edge_Weight", TYPE_EDGE_WEIGHT, weight);
}

TC_API void TC_Show_Variable_Marker_Size(char *size)
{
    show_variable("Show_Variable_Marker_Size", TYPE_MARKER_SIZE, size);
}
