/*
 * user_options.cpp - the user-options record (user options, unicode
 * options, user indices) and the user-value record: their builders,
 * release, text forms, and the Set_ and Show_ entry points.
 *
 * Option lists stay sorted by option code. A setting's record takes over
 * the old record's lists and merges the new items in place, starting past
 * the known last item when every new code follows it: an application (or
 * a stream) that gives a segment many options a few at a time pays for
 * each option once. User indices are a sorted array found by binary
 * search; it grows by one pair while small and by a fifth from 32 pairs
 * on, since most segments carry a handful of indices and a few carry many.
 */
#include "attributes/user_options.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "attributes/attributes.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "database/copy.h"
#include "database/name_utils.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/pool_copy.h"
#include "runtime/world.h"

namespace {

/* ---- records ---- */

void free_index_array(tt_user_index_pair *pairs, int32_t capacity)
{
    if (pairs && capacity > 0)
        pool_free(sizeof(tt_user_index_pair) * static_cast<size_t>(capacity), pairs);
}

void free_user_options(tt_object_header *object, tt_release_list *)
{
    auto *record = reinterpret_cast<tt_user_options *>(object);
    free_option_list(record->user_options);
    free_option_list(record->unicode_options);
    free_index_array(record->indices, record->index_capacity);
    pool_free(sizeof(tt_user_options), record);
}

void free_user_value(tt_object_header *object, tt_release_list *)
{
    pool_free(sizeof(tt_user_value), object);
}

const tt_release_registration user_options_release(TYPE_USER_OPTIONS, free_user_options);
const tt_release_registration user_value_release(TYPE_USER_VALUE, free_user_value);

tt_object_header *copy_user_options(const tt_object_header *source, tt_object_header *)
{
    return duplicate_user_options(source);
}

tt_object_header *copy_user_value(const tt_object_header *source, tt_object_header *)
{
    auto *record = static_cast<tt_user_value *>(pool_alloc_zeroed(sizeof(tt_user_value)));
    record->value = reinterpret_cast<const tt_user_value *>(source)->value;
    return &record->header;
}

const tt_attribute_copy_registration user_options_copy(TYPE_USER_OPTIONS, copy_user_options);
const tt_attribute_copy_registration user_value_copy(TYPE_USER_VALUE, copy_user_value);

/* The reconciliation compares the user indices alone: the option texts
 * are read by no drawing. */
void read_user_options(const tt_object_header *record, tt_attribute_view *view)
{
    const auto *options = reinterpret_cast<const tt_user_options *>(record);
    view->user_options.indices = options->indices;
    view->user_options.count = options->indices ? options->index_count : 0;
}

struct tt_user_options_reader_registration {
    tt_user_options_reader_registration() { set_attribute_reader(TYPE_USER_OPTIONS, read_user_options); }
} const user_options_reader_registration;

tt_user_options *new_user_options()
{
    return static_cast<tt_user_options *>(pool_alloc_zeroed(sizeof(tt_user_options)));
}

/* A duplicate of the old record's pairs, count and capacity both the old
 * count (no array when it has none). */
void copy_indices(const tt_user_options *from, tt_user_options *to)
{
    if (!from || from->index_count <= 0 || !from->indices)
        return;
    const size_t bytes = sizeof(tt_user_index_pair) * static_cast<size_t>(from->index_count);
    to->indices = static_cast<tt_user_index_pair *>(pool_alloc(bytes));
    std::memcpy(to->indices, from->indices, bytes);
    to->index_count = from->index_count;
    to->index_capacity = from->index_count;
}

/* The requested list: the list itself for the first builder call, a copy
 * for any later one. */
tt_option_list *take_request_list(const void *data)
{
    auto *request = const_cast<tt_user_option_request *>(static_cast<const tt_user_option_request *>(data));
    if (!request->taken) {
        request->taken = true;
        return request->list;
    }
    return copy_option_list(request->list);
}

/* Merges `wanted` (owned, sorted by code, one item per code) into the list
 * at `head`, whose last item `last` names when known (null when not): each
 * wanted item goes in at its place in code order, replacing (and freeing)
 * an item of the same code. The list is walked only up to the last wanted
 * code, and not at all when the known last item comes before every wanted
 * one. `last` names the last item afterwards, when known. */
void merge_into(tt_option_list **head, tt_option_list **last, tt_option_list *wanted)
{
    if (!wanted)
        return;
    tt_option_list **cell = head;
    if (*last && (*last)->row->code < wanted->row->code)
        cell = &(*last)->next;
    tt_option_list *placed = nullptr;
    for (tt_option_list *w = wanted, *next; w; w = next) {
        next = w->next;
        while (*cell && (*cell)->row->code < w->row->code)
            cell = &(*cell)->next;
        tt_option_list *after = *cell;
        if (after && after->row->code == w->row->code) {
            // The new item wins.
            tt_option_list *replaced = after;
            after = replaced->next;
            replaced->next = nullptr;
            free_option_item(replaced);
        }
        w->next = after;
        *cell = w;
        cell = &w->next;
        placed = w;
    }
    // The last item placed ends the list when nothing follows it; an old
    // item that still follows was not replaced and stays the last when it
    // was.
    if (!*cell)
        *last = placed;
}

/* The record a builder makes from `old`: everything the old record owns
 * (its lists with what is known of their ends, its indices) taken over,
 * the old record left with nothing to free. */
tt_user_options *take_over(tt_object_header *old)
{
    tt_user_options *record = new_user_options();
    if (!old || old->type != TYPE_USER_OPTIONS)
        return record;
    auto *previous = reinterpret_cast<tt_user_options *>(old);
    std::swap(record->user_options, previous->user_options);
    std::swap(record->unicode_options, previous->unicode_options);
    std::swap(record->user_last, previous->user_last);
    std::swap(record->unicode_last, previous->unicode_last);
    std::swap(record->indices, previous->indices);
    std::swap(record->index_count, previous->index_count);
    std::swap(record->index_capacity, previous->index_capacity);
    return record;
}

const tt_user_options *as_user_options(const tt_object_header *record)
{
    return record && record->type == TYPE_USER_OPTIONS ? reinterpret_cast<const tt_user_options *>(record) : nullptr;
}

/* ---- text forms ---- */

void append_name(std::string *out, const char *text, int32_t length)
{
    tt_counted_text name{const_cast<char *>(text), length};
    // A quoted name grows by its two quotes and one per back-quote in it.
    std::string scratch(static_cast<size_t>(length) * 2 + 3, '\0');
    char *end = format_name(scratch.data(), scratch.data() + scratch.size(), &name, false);
    if (end)
        out->append(scratch.data(), static_cast<size_t>(end - scratch.data()));
}

template <typename Text>
const Text *item_values(const tt_option_list *item)
{
    return item->negated || item->value_count <= 0 ? nullptr : static_cast<const Text *>(item->values);
}

/* The item of `name` (trimmed and folded as the parser folds names), or
 * null. */
const tt_option_list *find_named_item(const tt_option_list *list, const tt_counted_text &name)
{
    for (const tt_option_list *item = list; item; item = item->next)
        if (item->row->name_length == name.length &&
            (name.length == 0 || std::memcmp(item->row->name, name.text, static_cast<size_t>(name.length)) == 0))
            return item;
    return nullptr;
}

const tt_option_list *find_named_wide_item(const tt_option_list *list, const tt_counted_wide_text &name)
{
    for (const tt_option_list *item = list; item; item = item->next)
        if (item->row->name_length == name.length &&
            (name.length == 0 ||
             std::memcmp(item->row->wide_name, name.text, sizeof(char16_t) * static_cast<size_t>(name.length)) == 0))
            return item;
    return nullptr;
}

/* "off" for a negated item, "on" for one without values, else the values
 * as stored separated by ","; the empty text for no item. */
std::string one_option_text(const tt_option_list *item)
{
    if (!item)
        return std::string();
    if (item->negated)
        return "off";
    const tt_counted_text *values = item_values<tt_counted_text>(item);
    if (!values)
        return "on";
    std::string text;
    for (int32_t i = 0; i < item->value_count; ++i) {
        if (i > 0)
            text.push_back(',');
        if (values[i].text)
            text.append(values[i].text, static_cast<size_t>(values[i].length));
    }
    return text;
}

std::u16string one_unicode_text(const tt_option_list *item)
{
    if (!item)
        return std::u16string();
    if (item->negated)
        return u"off";
    const tt_counted_wide_text *values = item_values<tt_counted_wide_text>(item);
    if (!values)
        return u"on";
    std::u16string text;
    for (int32_t i = 0; i < item->value_count; ++i) {
        if (i > 0)
            text.push_back(u',');
        if (values[i].text)
            text.append(values[i].text, static_cast<size_t>(values[i].length));
    }
    return text;
}

std::string one_user_option(const tt_object_header *record, const char *name)
{
    const tt_user_options *options = as_user_options(record);
    if (!options || !name)
        return std::string();
    tt_counted_text trimmed{};
    trim_blanks(name, &trimmed);
    std::string text = one_option_text(find_named_item(options->user_options, trimmed));
    free_counted_text(&trimmed);
    return text;
}

void write_text(char *buffer, const std::string &text)
{
    if (buffer)
        copy_result_string(buffer, text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), -1);
}

void write_wide_text(char16_t *buffer, const std::u16string &text)
{
    if (buffer)
        copy_result_wide_string(text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), buffer);
}

void write_length(int32_t *out, size_t length)
{
    if (out)
        *out = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
}

/* The pair of `index`, or the place it would go, by binary search:
 * answers the position of the first pair whose index is not below it. */
int32_t lower_bound_index(const tt_user_options *record, int32_t index)
{
    int32_t low = 0;
    int32_t high = record->index_count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (record->indices[middle].index < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

/* -1 with the value when the record holds the index, else 0 (the value
 * cleared first). */
int32_t find_index_value(const tt_object_header *record, int32_t index, intptr_t *value)
{
    if (value)
        *value = 0;
    const tt_user_options *options = as_user_options(record);
    if (!options || options->index_count <= 0)
        return 0;
    const int32_t at = lower_bound_index(options, index);
    if (at >= options->index_count || options->indices[at].index != index)
        return 0;
    if (value)
        *value = options->indices[at].value;
    return -1;
}

/* ---- the Set_ frame ---- */

/* Parses `text` into a code-sorted list with `parse` inside the setter
 * frame (the keyword tables grow while parsing, under the exclusive side)
 * and hands it to `builder`; a parse error sets nothing. */
template <typename Parse>
void set_parsed_options(tt_thread_context *context, Parse parse, tt_attribute_builder builder)
{
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    tt_option_list *list = nullptr;
    if (!parse(&list))
        return;
    tt_user_option_request request{sort_list_by_key(list), false};
    set_attribute(TYPE_USER_OPTIONS, builder, &request);
    if (!request.taken)
        free_option_list(request.list);
}

tt_object_header *build_user_value(tt_segment *, tt_object_header *old, const void *data)
{
    const intptr_t value = *static_cast<const intptr_t *>(data);
    if (old && old->type == TYPE_USER_VALUE && reinterpret_cast<const tt_user_value *>(old)->value == value)
        return nullptr;
    auto *record = static_cast<tt_user_value *>(pool_alloc_zeroed(sizeof(tt_user_value)));
    record->value = value;
    return &record->header;
}

} // namespace

/* ---- builders ---- */

int32_t grown_user_index_capacity(int32_t count)
{
    if (count < USER_INDEX_LINEAR_LIMIT)
        return count + 1;
    const int64_t grown = static_cast<int64_t>(count) * 6 / 5;
    return grown > INT32_MAX ? INT32_MAX : static_cast<int32_t>(grown);
}

tt_object_header *merge_user_options(tt_segment *, tt_object_header *old, const void *data)
{
    tt_user_options *record = take_over(old);
    merge_into(&record->user_options, &record->user_last, take_request_list(data));
    return &record->header;
}

tt_object_header *merge_unicode_options(tt_segment *, tt_object_header *old, const void *data)
{
    tt_user_options *record = take_over(old);
    merge_into(&record->unicode_options, &record->unicode_last, take_request_list(data));
    return &record->header;
}

tt_object_header *set_user_index_builder(tt_segment *, tt_object_header *old, const void *data)
{
    const auto *request = static_cast<const tt_user_index_request *>(data);
    tt_user_options *record = new_user_options();
    auto *previous = old && old->type == TYPE_USER_OPTIONS ? reinterpret_cast<tt_user_options *>(old) : nullptr;
    if (!previous || previous->index_count <= 0 || !previous->indices) {
        record->indices = static_cast<tt_user_index_pair *>(pool_alloc(sizeof(tt_user_index_pair)));
        record->indices[0] = tt_user_index_pair{request->index, request->value};
        record->index_count = 1;
        record->index_capacity = 1;
    }
    if (!previous)
        return &record->header;

    // The store deletes the old record once the new one is linked, which
    // frees what it owns: whatever the new record takes over, the old one
    // gives up here.
    record->user_options = previous->user_options;
    record->unicode_options = previous->unicode_options;
    record->user_last = previous->user_last;
    record->unicode_last = previous->unicode_last;
    previous->user_options = nullptr;
    previous->unicode_options = nullptr;
    previous->user_last = nullptr;
    previous->unicode_last = nullptr;
    if (record->indices)
        return &record->header;

    const int32_t count = previous->index_count;
    const int32_t at = lower_bound_index(previous, request->index);
    if (at < count && previous->indices[at].index == request->index) {
        record->indices = previous->indices;
        record->index_count = count;
        record->index_capacity = previous->index_capacity;
        previous->indices = nullptr;
        previous->index_count = previous->index_capacity = 0;
        record->indices[at].value = request->value;
        return &record->header;
    }
    if (count < previous->index_capacity) {
        record->indices = previous->indices;
        record->index_capacity = previous->index_capacity;
        previous->indices = nullptr;
        previous->index_count = previous->index_capacity = 0;
        std::memmove(&record->indices[at + 1], &record->indices[at],
                     sizeof(tt_user_index_pair) * static_cast<size_t>(count - at));
    } else {
        const int32_t capacity = grown_user_index_capacity(count);
        if (capacity <= count) {
            // The array cannot hold another pair: the old indices stay.
            record->indices = static_cast<tt_user_index_pair *>(
                pool_copy(previous->indices, sizeof(tt_user_index_pair) * static_cast<size_t>(count)));
            record->index_count = count;
            record->index_capacity = count;
            return &record->header;
        }
        record->indices = static_cast<tt_user_index_pair *>(
            pool_alloc(sizeof(tt_user_index_pair) * static_cast<size_t>(capacity)));
        record->index_capacity = capacity;
        std::memcpy(record->indices, previous->indices, sizeof(tt_user_index_pair) * static_cast<size_t>(at));
        std::memcpy(&record->indices[at + 1], &previous->indices[at],
                    sizeof(tt_user_index_pair) * static_cast<size_t>(count - at));
    }
    record->indices[at] = tt_user_index_pair{request->index, request->value};
    record->index_count = count + 1;
    return &record->header;
}

tt_object_header *duplicate_user_options(const tt_object_header *source)
{
    const tt_user_options *from = as_user_options(source);
    if (!from)
        return nullptr;
    tt_user_options *record = new_user_options();
    record->user_options = copy_option_list(from->user_options);
    record->unicode_options = copy_option_list(from->unicode_options);
    copy_indices(from, record);
    return &record->header;
}

/* ---- text forms ---- */

std::string format_user_options(const tt_user_options *record)
{
    std::string text;
    if (!record)
        return text;
    for (const tt_option_list *item = record->user_options; item; item = item->next) {
        if (item != record->user_options)
            text.push_back(',');
        if (item->negated)
            text += "no ";
        append_name(&text, item->row->name, item->row->name_length);
        const tt_counted_text *values = item_values<tt_counted_text>(item);
        if (!values)
            continue;
        text.push_back('=');
        if (item->value_count > 1)
            text.push_back('(');
        for (int32_t i = 0; i < item->value_count; ++i) {
            if (i > 0)
                text.push_back(',');
            append_name(&text, values[i].text, values[i].length);
        }
        if (item->value_count > 1)
            text.push_back(')');
    }
    return text;
}

std::u16string format_unicode_options(const tt_user_options *record)
{
    std::u16string text;
    if (!record)
        return text;
    for (const tt_option_list *item = record->unicode_options; item; item = item->next) {
        if (item != record->unicode_options)
            text.push_back(u',');
        if (item->negated)
            text += u"no ";
        if (item->row->wide_name)
            text.append(item->row->wide_name, static_cast<size_t>(item->row->name_length));
        const tt_counted_wide_text *values = item_values<tt_counted_wide_text>(item);
        if (!values)
            continue;
        text.push_back(u'=');
        if (item->value_count > 1)
            text.push_back(u'(');
        for (int32_t i = 0; i < item->value_count; ++i) {
            if (i > 0)
                text.push_back(u',');
            if (values[i].text)
                text.append(values[i].text, static_cast<size_t>(values[i].length));
        }
        if (item->value_count > 1)
            text.push_back(u')');
    }
    return text;
}

/* ---- entry points: setting ---- */

TC_API void TC_Set_User_Options(const char *text)
{
    tt_thread_context *context = enter_routine("Set_User_Options");
    if (!text)
        return;
    set_parsed_options(
        context, [text](tt_option_list **list) { return option_parser(text, user_option_table(), list, 0) != 0; },
        merge_user_options);
}

TC_API void TC_Set_Unicode_Options(const char16_t *text)
{
    tt_thread_context *context = enter_routine("Set_Unicode_Options");
    if (!text)
        return;
    set_parsed_options(
        context,
        [text](tt_option_list **list) { return option_parser_wide(text, unicode_option_table(), list, 0) != 0; },
        merge_unicode_options);
}

TC_API void TC_Set_User_Index(int32_t index, intptr_t value)
{
    tt_thread_context *context = enter_routine("Set_User_Index");
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    const tt_user_index_request request{index, value};
    set_attribute(TYPE_USER_OPTIONS, set_user_index_builder, &request);
}

TC_API void TC_Set_User_Value(intptr_t value)
{
    tt_thread_context *context = enter_routine("Set_User_Value");
    if (context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    tt_attribute_setter_section frame;
    set_attribute(TYPE_USER_VALUE, build_user_value, &value);
}

/* ---- entry points: queries ---- */

namespace {

/* Runs `use` on the local (or net) record of type 29 or 30 and lets it
 * go; nothing happens when there is none. */
template <typename Use>
void with_record(tt_object_header *record, Use use)
{
    if (!record)
        return;
    use(record);
    release_reference(record);
}

tt_object_header *local_record(int type) { return find_local_attribute(type, nullptr); }
tt_object_header *net_record(int type) { return find_net_attribute(nullptr, type, nullptr); }

} // namespace

TC_API void TC_Show_User_Options(char *options)
{
    enter_routine("Show_User_Options");
    with_record(local_record(TYPE_USER_OPTIONS),
                [&](tt_object_header *r) { write_text(options, format_user_options(as_user_options(r))); });
}

TC_API void TC_Show_User_Options_Length(int32_t *length)
{
    enter_routine("Show_User_Options_Length");
    with_record(local_record(TYPE_USER_OPTIONS),
                [&](tt_object_header *r) { write_length(length, format_user_options(as_user_options(r)).size()); });
}

TC_API void TC_Show_Net_User_Options(char *options)
{
    enter_routine("Show_Net_User_Options");
    with_record(net_record(TYPE_USER_OPTIONS),
                [&](tt_object_header *r) { write_text(options, format_user_options(as_user_options(r))); });
}

TC_API void TC_Show_Net_User_Opt_Length(int32_t *length)
{
    enter_routine("Show_Net_User_Opt_Length");
    with_record(net_record(TYPE_USER_OPTIONS),
                [&](tt_object_header *r) { write_length(length, format_user_options(as_user_options(r)).size()); });
}

TC_API void TC_QShow_One_User_Option(const char *pathname, const char *name, char *value)
{
    enter_routine("QShow_One_User_Option");
    if (!pathname)
        return;
    with_record(find_local_attribute(TYPE_USER_OPTIONS, pathname),
                [&](tt_object_header *r) { write_text(value, one_user_option(r, name)); });
}

TC_API void TC_Show_One_User_Option(const char *name, char *value)
{
    enter_routine("Show_One_User_Option");
    with_record(local_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) { write_text(value, one_user_option(r, name)); });
}

TC_API void TC_Show_One_User_Option_Length(const char *name, int32_t *length)
{
    enter_routine("Show_One_User_Option_Length");
    with_record(local_record(TYPE_USER_OPTIONS),
                [&](tt_object_header *r) { write_length(length, one_user_option(r, name).size()); });
}

TC_API void TC_Show_One_Net_User_Option(const char *name, char *value)
{
    enter_routine("Show_One_Net_User_Option");
    with_record(net_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) { write_text(value, one_user_option(r, name)); });
}

TC_API void TC_Show_One_Net_User_Opt_Len(const char *name, int32_t *length)
{
    enter_routine("Show_One_Net_User_Opt_Len");
    with_record(net_record(TYPE_USER_OPTIONS),
                [&](tt_object_header *r) { write_length(length, one_user_option(r, name).size()); });
}

TC_API void TC_Show_Unicode_Options(char16_t *options)
{
    enter_routine("Show_Unicode_Options");
    with_record(local_record(TYPE_USER_OPTIONS),
                [&](tt_object_header *r) { write_wide_text(options, format_unicode_options(as_user_options(r))); });
}

TC_API void TC_Show_Unicode_Options_Length(int32_t *length)
{
    enter_routine("Show_Unicode_Options_Length");
    with_record(local_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) {
        write_length(length, format_unicode_options(as_user_options(r)).size());
    });
}

TC_API void TC_Show_One_Unicode_Option(const char16_t *name, char16_t *value)
{
    enter_routine("Show_One_Unicode_Option");
    with_record(local_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) {
        const tt_user_options *options = as_user_options(r);
        if (!options || !name)
            return;
        tt_counted_wide_text trimmed{};
        trim_blanks_wide(name, &trimmed);
        write_wide_text(value, one_unicode_text(find_named_wide_item(options->unicode_options, trimmed)));
        free_counted_wide_text(&trimmed);
    });
}

TC_API void TC_Show_User_Index_Count(int32_t *count)
{
    enter_routine("Show_User_Index_Count");
    with_record(local_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) {
        if (count && as_user_options(r))
            *count = as_user_options(r)->index_count;
    });
}

TC_API void TC_Show_User_Indices(int32_t *count, int32_t *indices, intptr_t *values)
{
    enter_routine("Show_User_Indices");
    with_record(local_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) {
        const tt_user_options *options = as_user_options(r);
        if (!options)
            return;
        if (count)
            *count = options->index_count;
        for (int32_t i = 0; i < options->index_count; ++i) {
            if (indices)
                indices[i] = options->indices[i].index;
            if (values)
                values[i] = options->indices[i].value;
        }
    });
}

TC_API int32_t TC_Show_One_User_Index(int32_t index, intptr_t *value)
{
    enter_routine("Show_One_User_Index");
    if (value)
        *value = 0;
    int32_t found = 0;
    with_record(local_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) { found = find_index_value(r, index, value); });
    return found;
}

TC_API int32_t TC_Show_One_Net_User_Index(int32_t index, intptr_t *value)
{
    enter_routine("Show_One_Net_User_Index");
    if (value)
        *value = 0;
    int32_t found = 0;
    with_record(net_record(TYPE_USER_OPTIONS), [&](tt_object_header *r) { found = find_index_value(r, index, value); });
    return found;
}

TC_API void TC_Show_User_Value(intptr_t *value)
{
    enter_routine("Show_User_Value");
    with_record(local_record(TYPE_USER_VALUE), [&](tt_object_header *r) {
        if (value && r->type == TYPE_USER_VALUE)
            *value = reinterpret_cast<const tt_user_value *>(r)->value;
    });
}
