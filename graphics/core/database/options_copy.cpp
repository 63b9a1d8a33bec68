/*
 * options_copy.cpp - duplicating a parsed option list: the user-option
 * record copies its lists when a setting keeps the other kinds, segment
 * copies duplicate every record that holds one, and the net lookup builds
 * merged values from them.
 *
 * Lists are short (a handful of items), so the copy is a plain walk; the
 * copy refers to the same keyword rows, each gaining one reference.
 */
#include "database/options.h"

#include <cstring>

#include "runtime/memory_pool.h"

namespace {

/* Nested lists are parsed to a fixed depth; a copy never goes deeper than
 * the parser let a list grow, and this bound keeps a damaged list from
 * recursing without end. */
constexpr int COPY_NESTING_LIMIT = 32;

void *copy_words(const void *values, int32_t count, size_t word_size)
{
    const size_t bytes = word_size * static_cast<size_t>(count);
    void *copy = pool_alloc(bytes);
    std::memcpy(copy, values, bytes);
    return copy;
}

void *copy_texts(const void *values, int32_t count)
{
    const auto *from = static_cast<const tt_counted_text *>(values);
    auto *to = static_cast<tt_counted_text *>(pool_alloc_zeroed(sizeof(tt_counted_text) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i)
        to[i] = make_counted_text(from[i].text, from[i].length);
    return to;
}

void *copy_wide_texts(const void *values, int32_t count)
{
    const auto *from = static_cast<const tt_counted_wide_text *>(values);
    auto *to = static_cast<tt_counted_wide_text *>(
        pool_alloc_zeroed(sizeof(tt_counted_wide_text) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i)
        to[i] = make_counted_wide_text(from[i].text, from[i].length);
    return to;
}

tt_option_list *copy_list(const tt_option_list *list, int depth);

/* The values of one item, duplicated by the kind its row gives (the kind
 * read, for the rows whose value may be a number or a nested list). */
void *copy_values(const tt_option_list *item, int depth)
{
    const int32_t count = item->value_count;
    const int16_t kind = item->row ? item->row->value_kind : static_cast<int16_t>(item->value_kind);
    switch (kind) {
    case OPTION_BOOLEAN:
    case OPTION_NUMBER:
    case OPTION_INTEGER:
    case OPTION_INTEGER_ALT:
    case OPTION_INTEGER_WIDE:
        return copy_words(item->values, count, sizeof(int32_t));
    case OPTION_NAME:
    case OPTION_STRING:
    case OPTION_TEXT:
        return copy_texts(item->values, count);
    case OPTION_WIDE_TEXT:
    case OPTION_WIDE_TEXT_B:
    case OPTION_WIDE_TEXT_C:
        return copy_wide_texts(item->values, count);
    case OPTION_UNITS:
        return copy_words(item->values, count, sizeof(tt_option_units));
    case OPTION_NESTED:
        return copy_list(static_cast<const tt_option_list *>(item->values), depth + 1);
    case OPTION_INTEGER_OR_NESTED:
        if (item->value_kind == OPTION_INTEGER)
            return copy_words(item->values, count, sizeof(int32_t));
        return copy_list(static_cast<const tt_option_list *>(item->values), depth + 1);
    case OPTION_NUMBER_OR_NESTED:
        if (item->value_kind == OPTION_NUMBER)
            return copy_words(item->values, count, sizeof(int32_t));
        return copy_list(static_cast<const tt_option_list *>(item->values), depth + 1);
    default:
        return nullptr;
    }
}

tt_option_list *copy_list(const tt_option_list *list, int depth)
{
    if (depth > COPY_NESTING_LIMIT)
        return nullptr;
    tt_option_list *head = nullptr;
    tt_option_list **tail = &head;
    for (const tt_option_list *item = list; item; item = item->next) {
        auto *copy = static_cast<tt_option_list *>(pool_alloc_zeroed(sizeof(tt_option_list)));
        copy->row = item->row;
        if (copy->row)
            add_reference(&copy->row->header);
        copy->negated = item->negated;
        copy->value_kind = item->value_kind;
        copy->value_count = item->value_count;
        if (!item->negated && item->values && item->value_count > 0)
            copy->values = copy_values(item, depth);
        if (!copy->values)
            copy->value_count = item->negated || !item->values ? item->value_count : 0;
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

} // namespace

tt_option_list *copy_option_list(const tt_option_list *list) { return copy_list(list, 0); }
