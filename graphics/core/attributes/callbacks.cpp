/*
 * callbacks.cpp - the callback attribute: keyword table, binding lists,
 * builder, reader, copy rule, the Set/Show/UnSet entries and the segment
 * activity notification.
 */
#include "attributes/callbacks.h"

#include <cstring>
#include <string>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "attributes/unset.h"
#include "database/change_marks.h"
#include "database/copy.h"
#include "database/definitions.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

// The comma sits inside the macro because TT_CALLBACK_POINTS joins its entries without separators.
// A point keyword takes one name as its value, while the two redraw rows below it take none.
#define TT_CALLBACK_ROW(code, name) option_row(code, name, OPTION_NAME, 1, 0),
constexpr tt_option_keyword CALLBACK_ROWS[] = {
    TT_CALLBACK_POINTS(TT_CALLBACK_ROW)
    option_row(CALLBACK_REDRAW, "redraw", OPTION_NONE, 0, 1),
    option_row(CALLBACK_REDRAW, "redraws", OPTION_NONE, 0, 1),
};
#undef TT_CALLBACK_ROW
constexpr int32_t CALLBACK_ROW_COUNT = static_cast<int32_t>(sizeof CALLBACK_ROWS / sizeof CALLBACK_ROWS[0]);
// Adding or removing a keyword in TT_CALLBACK_POINTS changes this count, so the number has to be
// edited together with the list. The two redraw rows are part of it.
static_assert(CALLBACK_ROW_COUNT == 134, "the callback-point keywords");

// Set, Show_One and UnSet_One parse with this same table, so a spelling accepted by one is
// accepted by the others.
tt_option_table *callback_table() { return keyword_table(CALLBACK_ROWS, CALLBACK_ROW_COUNT); }

// Copies the values of `from` but not its link: `next` stays null from the zeroed allocation, so a
// binding appended at the tail already ends its list. The new binding takes its own reference of
// the name, which free_binding gives back.
tt_callback_binding *new_binding(const tt_callback_binding &from)
{
    auto *b = static_cast<tt_callback_binding *>(pool_alloc_zeroed(sizeof(tt_callback_binding)));
    b->point = from.point;
    b->name = from.name;
    b->no_redraw = from.no_redraw;
    b->data = from.data;
    add_reference(b->name);
    return b;
}

void free_binding(tt_callback_binding *b)
{
    // The reference goes first because the name pointer is stored in the block that is freed next.
    release_reference(b->name);
    pool_free(sizeof(tt_callback_binding), b);
}

/* Links `b` into a sorted list, replacing a binding of the same point. */
void insert_binding(tt_callback_binding **list, tt_callback_binding *b)
{
    // `cell` points at the link to change, not at a binding, so inserting at the head needs no
    // special case. With points 19 and 37 in the list, inserting 30 stops at the link that holds
    // 37 and puts 30 between them.
    tt_callback_binding **cell = list;
    while (*cell && (*cell)->point < b->point)
        cell = &(*cell)->next;
    if (*cell && (*cell)->point == b->point) {
        tt_callback_binding *replaced = *cell;
        // The successor is taken over before the old binding is freed. The list owns `b` from here
        // on, and a later item for the same point in one Set text replaces the earlier one.
        b->next = replaced->next;
        free_binding(replaced);
    } else {
        b->next = *cell;
    }
    *cell = b;
}

bool is_null_name(const tt_object_header *definition)
{
    // The cast is valid for a callback-name definition alone, so the caller has to check the type
    // first. The comparison is exact: four characters, lower case.
    const auto *name = reinterpret_cast<const tt_callback_name *>(definition);
    return name->name.length == 4 && std::memcmp(name->name.text, "null", 4) == 0;
}

void free_callback(tt_object_header *object, tt_release_list *)
{
    // The bindings go before the record, since the record holds the only pointer to the list and
    // each binding holds a name reference that must be dropped.
    auto *record = reinterpret_cast<tt_callback *>(object);
    free_callback_bindings(record->bindings);
    pool_free(sizeof(tt_callback), record);
}
const tt_release_registration callback_release(TYPE_CALLBACK, free_callback);

tt_object_header *copy_callback(const tt_object_header *source, tt_object_header *)
{
    // The new record gets bindings of its own, so freeing either record leaves the other's list
    // intact. The header is left zeroed here, and bindings whose name has been deleted are not
    // carried over.
    auto *record = static_cast<tt_callback *>(pool_alloc_zeroed(sizeof(tt_callback)));
    record->bindings = copy_callback_bindings(reinterpret_cast<const tt_callback *>(source)->bindings);
    return &record->header;
}
const tt_attribute_copy_registration callback_copy(TYPE_CALLBACK, copy_callback);

/* The reader: one view binding per binding, with its definition and data. */
void read_callback(const tt_object_header *object, tt_attribute_view *view)
{
    const auto *record = reinterpret_cast<const tt_callback *>(object);
    int32_t count = 0;
    for (const tt_callback_binding *b = record->bindings; b; b = b->next)
        ++count;
    // The bindings are counted first because the view's array is requested by size. The fill loop
    // is bounded by the count the view reports as well as by the list, so it does not write past
    // what the view holds.
    tt_callback_binding_view *out = callback_view_bindings(view, count);
    int32_t i = 0;
    for (const tt_callback_binding *b = record->bindings; b && i < view->callbacks.count; b = b->next, ++i) {
        const auto *name = reinterpret_cast<const tt_callback_name *>(b->name);
        out[i].point = b->point;
        out[i].flags = b->no_redraw ? 1 : 0;
        // Text and definition are borrowed from the record's binding without a new reference, so
        // they are valid only as long as that binding keeps its name.
        out[i].name = name->name.text;
        out[i].length = name->name.length;
        out[i].definition = b->name;
        out[i].data = b->data;
    }
}

/* The builder: `data` is the parsed binding list. No change when every new
 * binding is already there with the same name. */
tt_object_header *build_callback(tt_segment *, tt_object_header *old, const void *data)
{
    // The parsed list stays the caller's: merging copies what it needs. The result is the old
    // bindings with the new ones laid over them, so setting "draw text" keeps an existing binding
    // of "select text".
    const auto *list = static_cast<const tt_callback_binding *>(data);
    const tt_callback_binding *old_list = old ? reinterpret_cast<const tt_callback *>(old)->bindings : nullptr;
    if (old) {
        bool present = true;
        for (const tt_callback_binding *b = list; b && present; b = b->next) {
            const tt_callback_binding *o = find_callback_binding(old_list, b->point);
            // Names are compared by definition pointer, not by their text. One missing point or
            // different definition ends the loop and leads to a new record.
            present = o && o->name == b->name;
        }
        // Null tells the attribute store that nothing changed, so the old record stays in place.
        if (present)
            return nullptr;
    }
    auto *record = static_cast<tt_callback *>(pool_alloc_zeroed(sizeof(tt_callback)));
    record->bindings = merge_callback_bindings(list, old_list);
    return &record->header;
}

std::string bindings_text(const tt_callback_binding *list)
{
    // Writes "keyword=name" items joined by commas in point order. Bindings of points 37 and 19
    // come out as "draw text=a,select text=b", because the list is sorted by code and not by the
    // order they were set in.
    std::string text;
    for (const tt_callback_binding *b = list; b; b = b->next) {
        const char *keyword = callback_point_keyword(b->point);
        if (!keyword)
            continue;
        // The comma depends on text already written, not on the position in the list, so a skipped
        // first binding leaves no leading comma.
        if (!text.empty())
            text += ',';
        const auto *name = reinterpret_cast<const tt_callback_name *>(b->name);
        text += keyword;
        text += '=';
        text.append(name->name.text ? name->name.text : "", static_cast<size_t>(name->name.length));
    }
    return text;
}

void set_root_callbacks(const char *bindings) { TC_Set_Callback(bindings); }

struct tt_callback_hooks_registration {
    // The constructor runs during static initialization, so the reader, the activity notifier and
    // the root default setter are installed by linking this unit in, without an explicit start-up
    // call.
    tt_callback_hooks_registration()
    {
        set_attribute_reader(TYPE_CALLBACK, read_callback);
        set_activity_notifier(notify_segment_activity);
        core_hooks.root_defaults.set_callback = set_root_callbacks;
    }
};
const tt_callback_hooks_registration callback_hooks_registration;

} // namespace

tt_callback_binding *copy_callback_bindings(const tt_callback_binding *list)
{
    tt_callback_binding *first = nullptr;
    // `tail` is the address of the link to fill next. Appending this way keeps the source's
    // ascending order, on which lookup and merging depend.
    tt_callback_binding **tail = &first;
    for (const tt_callback_binding *b = list; b; b = b->next) {
        if (!live(b->name))
            continue;
        *tail = new_binding(*b);
        tail = &(*tail)->next;
    }
    return first;
}

void free_callback_bindings(tt_callback_binding *list)
{
    while (list) {
        // The successor is read before the binding is freed, as the link lies inside the freed
        // block.
        tt_callback_binding *next = list->next;
        free_binding(list);
        list = next;
    }
}

tt_callback_binding *merge_callback_bindings(const tt_callback_binding *local, const tt_callback_binding *inherited)
{
    tt_callback_binding *first = nullptr;
    tt_callback_binding **tail = &first;
    // Copies one binding to the end of the result and moves the tail. A deleted name is skipped
    // here, so the main loop can advance its cursors without looking at that.
    auto append = [&tail](const tt_callback_binding *b) {
        if (!live(b->name))
            return;
        *tail = new_binding(*b);
        tail = &(*tail)->next;
    };
    // A merge of two sorted lists: the lower point is taken first, and on equal points both
    // cursors move so the point appears once. Local {19, 37} with inherited {19, 30} gives 19 from
    // local, 30 from inherited and 37 from local. Either list may be null.
    while (local || inherited) {
        if (!inherited || (local && local->point < inherited->point)) {
            append(local);
            local = local->next;
        } else if (!local || inherited->point < local->point) {
            append(inherited);
            inherited = inherited->next;
        } else {
            append(local);
            local = local->next;
            inherited = inherited->next;
        }
    }
    return first;
}

const tt_callback_binding *find_callback_binding(const tt_callback_binding *list, int32_t point)
{
    // The ascending order lets the search stop at the first higher code. Looking for 20 in {19,
    // 30} ends at 30.
    for (const tt_callback_binding *b = list; b && b->point <= point; b = b->next)
        if (b->point == point)
            return b;
    return nullptr;
}

TC_Callback_Routine callback_definition_routine(const tt_object_header *definition)
{
    // The type test has to stand before the name test, which reads the object as a callback name.
    if (!live(definition) || definition->type != TYPE_CALLBACK_NAME || is_null_name(definition))
        return nullptr;
    return reinterpret_cast<const tt_callback_name *>(definition)->routine;
}

TC_Callback_Routine callback_binding_routine(const tt_callback_binding *binding)
{
    return binding ? callback_definition_routine(binding->name) : nullptr;
}

const char *callback_point_keyword(int32_t point)
{
    // Rows are searched in table order, so the first spelling of a code wins. Code 32 gives
    // "select 3d marker", though "select marker" parses to the same code. The redraw code gives
    // null because it is no point.
    for (const tt_option_keyword &row : CALLBACK_ROWS)
        if (row.code == point && row.code != CALLBACK_REDRAW)
            return row.name;
    return nullptr;
}

bool parse_callback_bindings(const char *text, tt_callback_binding **out)
{
    *out = nullptr;
    // `items` belongs to this function once the parse succeeds, and both the good and the bad
    // outcome pass through the release below.
    tt_option_list *items = nullptr;
    if (!text || !option_parser(text, callback_table(), &items, 0))
        return false;
    // The redraw item applies to the whole call, so it is looked for before the first binding is
    // made; its place in the text does not matter. If it occurs more than once, the last one
    // decides.
    int32_t no_redraw = 0;
    for (const tt_option_list *item = items; item; item = item->next)
        if (item->row->code == CALLBACK_REDRAW)
            no_redraw = item->negated ? -1 : 0;
    tt_callback_binding *list = nullptr;
    bool ok = true;
    for (const tt_option_list *item = items; item && ok; item = item->next) {
        if (item->row->code == CALLBACK_REDRAW)
            continue;
        const auto *value = static_cast<const tt_counted_text *>(item->values);
        tt_object_header *definition = nullptr;
        // An item without a name, or a call made before the lookup hook is installed, leaves the
        // definition null and rejects the whole text.
        if (item->value_count >= 1 && value && value->length > 0 && core_hooks.callback_name_lookup)
            definition = core_hooks.callback_name_lookup(value->text, value->length, nullptr);
        if (!definition) {
            ok = false;
            break;
        }
        insert_binding(&list, new_binding(tt_callback_binding{nullptr, item->row->code, definition, no_redraw, 0}));
    }
    free_option_list(items);
    // Bindings made before the failing item are freed, so a partly valid list has no effect.
    if (!ok) {
        free_callback_bindings(list);
        return false;
    }
    *out = list;
    return true;
}

bool edit_callback_bindings(tt_callback *record, const tt_option_list *list)
{
    for (const tt_option_list *item = list; item; item = item->next) {
        tt_callback_binding **cell = &record->bindings;
        // The search compares for equality without using the order, and holds the link so the
        // binding can be cut out at the head or further in. A point that is not bound is passed
        // over.
        while (*cell && (*cell)->point != item->row->code)
            cell = &(*cell)->next;
        if (*cell) {
            tt_callback_binding *gone = *cell;
            *cell = gone->next;
            free_binding(gone);
        }
    }
    return record->bindings == nullptr;
}

void notify_segment_activity(tt_segment *segment, uint32_t old_word, uint32_t new_word)
{
    if (!segment)
        return;
    // Only the segment's own attributes are searched, so a binding on a parent does not report
    // changes of its children.
    const tt_object_header *record = find_live_attribute(segment->attributes, TYPE_CALLBACK);
    if (!record)
        return;
    // Read through the type's reader, as the reconciliation that set the
    // segment's activity flag did.
    tt_attribute_view view{};
    read_attribute_view(record, &view);
    TC_Callback_Routine routine = nullptr;
    for (int32_t i = 0; i < view.callbacks.count && view.callbacks.bindings; ++i) {
        const tt_callback_binding_view &b = view.callbacks.bindings[i];
        if (b.point != CALLBACK_SEGMENT_ACTIVITY_CHANGE)
            continue;
        // The definition in the view is preferred; the lookup by name serves a view binding that
        // carries text alone.
        if (b.definition)
            routine = callback_definition_routine(b.definition);
        else if (core_hooks.callback_name_lookup)
            routine = callback_definition_routine(core_hooks.callback_name_lookup(b.name, b.length, nullptr));
        break;
    }
    // The view is released before the routine is called, so the application code runs with no view
    // held. The routine pointer was already copied out and does not depend on it.
    release_attribute_view(&view);
    if (routine)
        reinterpret_cast<TC_Activity_Callback>(routine)(segment, old_word, new_word);
}

/* ---- entry points ---- */

TC_API void TC_Set_Callback(const char *list)
{
    tt_thread_context *context = enter_routine("Set_Callback");
    tt_callback_binding *bindings = nullptr;
    // A list made of nothing but "redraw" parses well but yields no bindings, and so returns here
    // without opening a segment.
    if (!parse_callback_bindings(list, &bindings) || !bindings)
        return;
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    {
        // The setter section is closed by its scope before the parsed list is freed. The builder
        // copied the bindings, so the parsed ones are still owned here.
        tt_attribute_setter_section frame;
        set_attribute(TYPE_CALLBACK, build_callback, bindings);
    }
    free_callback_bindings(bindings);
}

TC_API void TC_Show_Callback(char *text)
{
    enter_routine("Show_Callback");
    tt_object_header *found = find_local_attribute(TYPE_CALLBACK, nullptr);
    if (!found)
        return;
    // The text is built while the reference from the lookup is held, because the names are read
    // through the record's bindings.
    const std::string shown = bindings_text(reinterpret_cast<const tt_callback *>(found)->bindings);
    copy_result_string(text, shown.c_str(), static_cast<int32_t>(shown.size()), -1);
    release_reference(found);
}

TC_API void TC_Show_One_Callback(const char *point, char *text)
{
    enter_routine("Show_One_Callback");
    tt_option_list *items = nullptr;
    if (!point || !option_parser(point, callback_table(), &items, PARSE_ONE_ITEM | PARSE_NAMES_ONLY) || !items)
        return;
    // The code is copied out because the item is freed on the next line.
    const int32_t code = items->row->code;
    free_option_list(items);
    if (code < 1 || code > CALLBACK_POINT_LIMIT)
        return;
    tt_object_header *found = find_local_attribute(TYPE_CALLBACK, nullptr);
    if (!found)
        return;
    // With no binding of the point, `text` is left as it was. That covers "redraw" too: its code
    // passes the range check, but the parser stores no binding under it.
    if (const tt_callback_binding *b = find_callback_binding(reinterpret_cast<const tt_callback *>(found)->bindings, code)) {
        const auto *name = reinterpret_cast<const tt_callback_name *>(b->name);
        copy_result_string(text, name->name.text ? name->name.text : "", name->name.length, -1);
    }
    release_reference(found);
}

TC_API void TC_UnSet_One_Callback(const char *point)
{
    enter_routine("UnSet_One_Callback");
    tt_option_list *list = nullptr;
    // Names alone are parsed here, since dropping a binding depends on the point and not on the
    // name bound to it.
    if (!point || !option_parser(point, callback_table(), &list, PARSE_NAMES_ONLY) || !list)
        return;
    unset_one_attribute(TYPE_CALLBACK, list, UNSET_USER_OPTIONS);
}
