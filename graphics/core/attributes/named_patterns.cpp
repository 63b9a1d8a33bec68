/*
 * named_patterns.cpp - line patterns, edge patterns and marker symbols:
 * the record, its builder and release, the per-edge and per-vertex forms
 * and the set and show entries.
 */
#include "attributes/named_patterns.h"

#include <cstring>

#include "attributes/attributes.h"
#include "attributes/line_pattern_names.h"
#include "attributes/line_styles.h"
#include "attributes/net_lookup.h"
#include "attributes/open_element.h"
#include "attributes/shell_element_attributes.h"
#include "database/geometry_words.h"
#include "database/copy.h"
#include "database/options.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Releases the records of all three types. The text goes first because its pointer lives in the
// record, and the size handed back must match the one the builder allocated with.
void free_named_pattern(tt_object_header *object, tt_release_list *)
{
    auto *record = reinterpret_cast<tt_named_pattern *>(object);
    free_counted_text(&record->name);
    pool_free(sizeof(tt_named_pattern), object);
}

// One function serves the three types because they share the tt_named_pattern layout. A type given
// a field of its own would need its own release and copy functions.
const tt_release_registration line_pattern_release(TYPE_LINE_PATTERN, free_named_pattern);
const tt_release_registration edge_pattern_release(TYPE_EDGE_PATTERN, free_named_pattern);
const tt_release_registration marker_symbol_release(TYPE_MARKER_SYMBOL, free_named_pattern);

/* The copy owns its name. */
tt_object_header *copy_named_pattern(const tt_object_header *source, tt_object_header *)
{
    const auto *from = reinterpret_cast<const tt_named_pattern *>(source);
    auto *copy = static_cast<tt_named_pattern *>(pool_copy(source, sizeof(tt_named_pattern)));
    // The record copy still points at the source's text, so the name is made anew here; otherwise
    // releasing both records would free the same text twice. The hash and decorations need no such
    // step, being plain values.
    copy->name = make_counted_text(from->name.text, from->name.length);
    return &copy->header;
}
const tt_attribute_copy_registration line_pattern_copy(TYPE_LINE_PATTERN, copy_named_pattern);
const tt_attribute_copy_registration edge_pattern_copy(TYPE_EDGE_PATTERN, copy_named_pattern);
const tt_attribute_copy_registration marker_symbol_copy(TYPE_MARKER_SYMBOL, copy_named_pattern);

/* Sets a pattern record through the store; frees the name unless the
 * builder took it. */
void set_named_pattern(tt_thread_context *context, int type, tt_counted_text *name, uint32_t decorations,
                       tt_shell *(*element)(int32_t *), void (*set_element)(tt_shell *, int32_t, const tt_counted_text &))
{
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    // The request shares the text pointer with *name rather than copying it, so exactly one side
    // may free it; `taken` settles which.
    tt_named_pattern_request request{*name, decorations, false};
    {
        tt_attribute_setter_section frame;
        int32_t index = -1;
        // Line patterns pass no element function and go straight to the store. For the other two,
        // an open edge or vertex diverts the name to the shell, and no attribute record is built.
        if (tt_shell *shell = element ? element(&index) : nullptr)
            set_element(shell, index, *name);
        else
            set_attribute(type, build_named_pattern, &request);
    }
    // `taken` is still false when the name went to a shell element or when the builder found no
    // change, so the text is freed here in both cases.
    if (!request.taken)
        free_counted_text(name);
}

tt_shell *open_edge(int32_t *index) { return open_shell_element(OPEN_EDGE, index); }
tt_shell *open_vertex(int32_t *index) { return open_shell_element(OPEN_VERTEX, index); }

/* The per-edge pattern: the name's entry in the shell's table. */
void set_edge_pattern(tt_shell *shell, int32_t edge, const tt_counted_text &name)
{
    if (!shell->edge.patterns)
        prepare_shell_edge_arrays(shell, EDGE_PATTERN);
    // The array is tested again because the preparation above may leave it null. The index is
    // checked before any per-edge array is read.
    if (!shell->edge.patterns || edge < 0 || edge >= shell->edge_count)
        return;
    tt_local_name *entry = intern_edge_pattern_name(name, shell);
    if (!entry)
        return;
    uint16_t &flags = shell->edge.flags[edge];
    // Names are compared by table index, which means something only while the edge's flag is set.
    // Returning here leaves no unused table entry behind, since this edge already holds a
    // reference to it.
    if ((flags & EDGE_PATTERN) && shell->edge.patterns[edge] == entry->index)
        return;
    // Replacing a name moves references but not pattern_count, which counts edges that have a
    // pattern. If edges 3 and 5 both use one name (count 2), changing edge 3 lowers it to 1 and
    // the entry stays; changing edge 5 as well lowers it to 0 and the entry is released.
    if (flags & EDGE_PATTERN) {
        tt_local_name *old = find_edge_pattern_name(shell, shell->edge.patterns[edge]);
        if (old && --old->reference_count <= 0)
            release_edge_pattern_name(shell, old);
    } else {
        flags = static_cast<uint16_t>(flags | EDGE_PATTERN);
        shell->edge.pattern_count += 1;
    }
    entry->reference_count += 1;
    shell->edge.patterns[edge] = entry->index;
    // The prepared bit is cleared only once the entry has really changed; the early return above
    // for an equal name leaves it set.
    shell->edge_prepared = static_cast<uint16_t>(shell->edge_prepared & ~EDGE_PATTERN);
    mark_element_change(shell, element_change_mark(shell));
}

/* The per-vertex marker symbol. */
void set_vertex_symbol(tt_shell *shell, int32_t vertex, const tt_counted_text &name)
{
    // Follows the same steps as set_edge_pattern, with point_count as the bound and the marker
    // symbols' own name table and prepared word.
    if (!shell->vertex.marker_symbols)
        shell_vertex_attributes_prepare(shell, VERTEX_MARKER_SYMBOL, 0);
    if (!shell->vertex.marker_symbols || vertex < 0 || vertex >= shell->point_count)
        return;
    tt_local_name *entry = intern_marker_symbol_name(name, shell);
    if (!entry)
        return;
    int32_t &flags = shell->vertex.flags[vertex];
    if ((flags & VERTEX_MARKER_SYMBOL) && shell->vertex.marker_symbols[vertex] == entry->index)
        return;
    if (flags & VERTEX_MARKER_SYMBOL) {
        tt_local_name *old = find_marker_symbol_name(shell, shell->vertex.marker_symbols[vertex]);
        if (old && --old->reference_count <= 0)
            release_marker_symbol_name(shell, old);
    } else {
        flags |= VERTEX_MARKER_SYMBOL;
        shell->vertex.marker_symbol_count += 1;
    }
    entry->reference_count += 1;
    shell->vertex.marker_symbols[vertex] = entry->index;
    shell->marker_prepared &= ~static_cast<uint32_t>(VERTEX_MARKER_SYMBOL);
    mark_element_change(shell, element_change_mark(shell));
}

/* Writes a decorated name into the caller's buffer; `decorated` false
 * writes the name as stored. */
void write_pattern_result(char *buffer, const tt_counted_text &name, uint32_t decorations, bool decorated)
{
    if (!decorated) {
        copy_result_string(buffer, name.text, name.length, -1);
        return;
    }
    // Leaves 32 bytes beyond the name for the decoration codes, so a 6-character name gets 38. The
    // writer receives the end of the buffer as its bound, and a null answer from it yields a
    // result of length 0.
    const size_t room = static_cast<size_t>(name.length) + 32;
    char *text = static_cast<char *>(pool_alloc(room));
    char *end = write_line_pattern(text, text + room, name, decorations);
    copy_result_string(buffer, text, end ? static_cast<int32_t>(end - text) : 0, -1);
    pool_free(room, text);
}

/* The show entries: the open element's own name when `element` names one
 * with a name, else the local record. */
void show_named_pattern(const char *routine, int type, char *buffer, tt_shell *(*element)(int32_t *),
                        bool decorated)
{
    enter_routine(routine);
    {
        // This section covers only the shell's arrays and name table. The record lookup further
        // down takes its own and returns a counted reference, which keeps the record alive after
        // that section ends.
        tt_shared_database_section lock;
        int32_t index = -1;
        if (tt_shell *shell = element ? element(&index) : nullptr) {
            const bool edge = type == TYPE_EDGE_PATTERN;
            if (edge ? (shell->edge.flags && index < shell->edge_count && (shell->edge.flags[index] & EDGE_PATTERN))
                     : (shell->vertex.flags && index < shell->point_count &&
                        (shell->vertex.flags[index] & VERTEX_MARKER_SYMBOL))) {
                tt_local_name *entry = edge ? find_edge_pattern_name(shell, shell->edge.patterns[index])
                                            : find_marker_symbol_name(shell, shell->vertex.marker_symbols[index]);
                // Table entries store a name without decorations, hence the 0.
                if (entry)
                    write_pattern_result(buffer, entry->name, 0, decorated);
            }
            // An open edge or vertex without a name of its own also ends here, leaving the
            // caller's buffer unwritten.
            return;
        }
    }
    tt_object_header *found = find_local_attribute(type, nullptr);
    if (!found)
        return;
    const auto *record = reinterpret_cast<const tt_named_pattern *>(found);
    write_pattern_result(buffer, record->name, record->decorations, decorated);
    // Drops the reference the lookup added, only after the name has been copied out.
    release_reference(found);
}

} // namespace

tt_object_header *build_named_pattern(tt_segment *, tt_object_header *old, const void *data)
{
    // The store passes the request as const, but the builder must report back through `taken`.
    auto *request = static_cast<tt_named_pattern_request *>(const_cast<void *>(data));
    if (old) {
        const auto *previous = reinterpret_cast<const tt_named_pattern *>(old);
        // Lengths are compared first so that memcmp reads equally long texts, and it is skipped
        // for length 0, where the pointer may be null. The same name with different decorations
        // still makes a new record.
        if (previous->name.length == request->name.length && previous->decorations == request->decorations &&
            (request->name.length == 0 ||
             std::memcmp(previous->name.text, request->name.text, static_cast<size_t>(request->name.length)) == 0))
            return nullptr;
    }
    auto *record = static_cast<tt_named_pattern *>(pool_alloc_zeroed(sizeof(tt_named_pattern)));
    // Takes over the pointer without copying. Setting `taken` below must go with it, or
    // set_named_pattern would free text the record still uses.
    record->name = request->name;
    record->name_hash = line_style_name_hash(request->name.text, request->name.length);
    record->decorations = request->decorations;
    request->taken = true;
    return &record->header;
}

TC_API void TC_Set_Line_Pattern(const char *pattern)
{
    tt_thread_context *context = enter_routine("Set_Line_Pattern");
    tt_counted_text name{nullptr, 0};
    uint32_t decorations = 0;
    if (!normalize_line_pattern_name(pattern, &name, &decorations) || name.length == 0)
        return;
    set_named_pattern(context, TYPE_LINE_PATTERN, &name, decorations, nullptr, nullptr);
}

TC_API void TC_Set_Edge_Pattern(const char *pattern)
{
    tt_thread_context *context = enter_routine("Set_Edge_Pattern");
    tt_counted_text name{nullptr, 0};
    uint32_t decorations = 0;
    if (!normalize_line_pattern_name(pattern, &name, &decorations) || name.length == 0)
        return;
    set_named_pattern(context, TYPE_EDGE_PATTERN, &name, decorations, open_edge, set_edge_pattern);
}

TC_API void TC_Set_Marker_Symbol(const char *symbol)
{
    tt_thread_context *context = enter_routine("Set_Marker_Symbol");
    tt_counted_text name{nullptr, 0};
    // Symbols are only trimmed, not parsed for decorations as patterns are. A null argument is
    // handled as an empty name and changes nothing.
    trim_blanks(symbol ? symbol : "", &name);
    if (name.length == 0)
        return;
    set_named_pattern(context, TYPE_MARKER_SYMBOL, &name, 0, open_vertex, set_vertex_symbol);
}

TC_API void TC_Show_Line_Pattern(char *pattern)
{
    show_named_pattern("Show_Line_Pattern", TYPE_LINE_PATTERN, pattern, nullptr, true);
}

TC_API void TC_Show_Edge_Pattern(char *pattern)
{
    show_named_pattern("Show_Edge_Pattern", TYPE_EDGE_PATTERN, pattern, open_edge, true);
}

TC_API void TC_Show_Marker_Symbol(char *symbol)
{
    // Symbols carry no decorations, so the stored name is copied out directly without the
    // temporary buffer.
    show_named_pattern("Show_Marker_Symbol", TYPE_MARKER_SYMBOL, symbol, open_vertex, false);
}
