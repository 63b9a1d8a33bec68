/*
 * options_parser.cpp - the option-string parser and its 16-bit form.
 *
 * The grammar: items separated by commas; an item is a name, "no" and a
 * name, or a name, "=" and a value or a parenthesised list of values. A row
 * of kind 8 reads a nested option list with the same parser on the row's
 * nested table. A list holds at most one item per option code: a later
 * item replaces an earlier one of the same code (a synonym counts).
 *
 * Every failure frees what was built and answers 0; most leave a message
 * in the calling thread's format buffer (format_message), a few end the
 * parse silently (a second item under PARSE_ONE_ITEM, anything but a comma
 * after an item, a trailing comma).
 *
 * Most texts hold a handful of items, but those of the growing tables (user
 * options, conditions) may hold a hundred thousand distinct names: a list
 * being built keeps its tail, and once it passes a few items an index from
 * option code to the link that holds the item, so that appending and
 * replacing stay constant time and a parse linear in the text.
 *
 * Other texts come again and again (one visibility or one attribute lock
 * set on each of a hundred thousand segments): each thread keeps the lists
 * of the last few short texts it parsed against fixed tables, and answers
 * a repeat with a copy.
 */
#include <cstring>
#include <optional>
#include <unordered_map>

#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "database/options.h"
#include "database/parse_messages.h"
#include "runtime/world.h"

namespace {

const char *skip_blanks(const char *p)
{
    while (*p == ' ')
        ++p;
    return p;
}

const char16_t *skip_blanks(const char16_t *p)
{
    while (*p == u' ')
        ++p;
    return p;
}

/* Leaves a message in the calling thread's format buffer. */
void message(const char *format, int32_t integer, const void *pointer1, const void *pointer2)
{
    format_message(nullptr, format, integer, 0, pointer1, pointer2);
}

/* Leaves a fixed text in the calling thread's format buffer. */
void message_text(const char *text)
{
    format_message(nullptr, "%s", 0, 0, text, nullptr);
}

void clear_message()
{
    if (tt_thread_context *context = current_context())
        context->format_buffer[0] = '\0';
}

/* The state of one parse (the outer list or a nested one). */
struct parse_state {
    const char *cursor;
    tt_option_table *table;
    int32_t flags;
    bool nested;
    bool parenthesised;  // nested: the value was opened with "("
};

tt_option_list *new_item(tt_option_type *row, bool negated)
{
    auto *item = static_cast<tt_option_list *>(pool_alloc_zeroed(sizeof(tt_option_list)));
    add_reference(&row->header);
    item->row = row;
    item->value_kind = row->value_kind;
    item->value_count = row->value_count < 0 ? -row->value_count : row->value_count;
    item->negated = negated ? -1 : 0;
    return item;
}

/* A list being built: its head, the link its next item goes into and, once
 * it is long, the link that holds the item of each option code. The list
 * holds at most one item per code. */
class item_list {
public:
    item_list() = default;
    item_list(const item_list &) = delete;
    item_list &operator=(const item_list &) = delete;

    /* The list built so far; the caller owns it from here on. */
    tt_option_list *take()
    {
        tt_option_list *list = head_;
        head_ = nullptr;
        tail_ = &head_;
        length_ = 0;
        indexed_ = false;
        links_.clear();
        return list;
    }

    /* Removes the item with the same option code, if any, then appends
     * `item`, which the list owns from here on. */
    void append(tt_option_list *item)
    {
        const int32_t code = item->row->code;
        if (indexed_) {
            auto found = links_.find(code);
            if (found != links_.end()) {
                tt_option_list **link = found->second;
                links_.erase(found);
                unlink(link);
            }
        } else {
            for (tt_option_list **link = &head_; *link; link = &(*link)->next)
                if ((*link)->row->code == code) {
                    unlink(link);
                    break;
                }
        }
        *tail_ = item;
        if (indexed_)
            links_[code] = tail_;
        tail_ = &item->next;
        ++length_;
        if (!indexed_ && length_ > INDEX_FROM)
            build_index();
    }

private:
    /* Items a list holds before it keeps its index: below this a walk is
     * cheaper than a table. */
    static constexpr int32_t INDEX_FROM = 16;

    /* Takes the item at `link` out and frees it; the item after it now
     * hangs at `link`. */
    void unlink(tt_option_list **link)
    {
        tt_option_list *old = *link;
        *link = old->next;
        if (old->next) {
            if (indexed_)
                links_[old->next->row->code] = link;
        } else {
            tail_ = link;
        }
        old->next = nullptr;
        free_option_item(old);
        --length_;
    }

    void build_index()
    {
        indexed_ = true;
        for (tt_option_list **link = &head_; *link; link = &(*link)->next)
            links_[(*link)->row->code] = link;
    }

    tt_option_list *head_ = nullptr;
    tt_option_list **tail_ = &head_;
    int32_t length_ = 0;  // items in the list
    bool indexed_ = false;
    std::unordered_map<int32_t, tt_option_list **> links_;
};

bool starts_with_no(const char *name, int32_t length)
{
    return length > 3 && name[0] == 'n' && name[1] == 'o' && name[2] == ' ';
}

/* The text of a kind-7 value: up to the first "," or the end of the text
 * that lies outside parentheses and quotes, trailing blanks removed, kept
 * verbatim. Answers null, or the problem's text. */
template <typename Char>
const char *scan_option_text(const Char **cursor, const Char **value_start, const Char **value_end)
{
    const Char *p = *cursor;
    const Char *start = p;
    int level = 0;
    Char quote = 0;
    for (;; ++p) {
        Char c = *p;
        if (c == 0) {
            if (quote)
                return MSG_MISMATCHED_QUOTES;
            if (level > 0)
                return MSG_TOO_MANY_OPENS;
            break;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++level;
        } else if (c == ')') {
            if (--level < 0)
                return MSG_TOO_MANY_CLOSES;
        } else if (c == ',' && level == 0) {
            break;
        }
    }
    const Char *end = p;
    while (end > start && end[-1] == ' ')
        --end;
    *value_start = start;
    *value_end = end;
    *cursor = p;
    return nullptr;
}

/* Number of values present for a list of up to `allowed` values: one more
 * than the commas before the first ")" or the end. */
int32_t count_values(const char *p, int32_t allowed, bool skip_quotes)
{
    int32_t count = 1;
    for (; *p && *p != ')'; ++p) {
        if (skip_quotes && (*p == '"' || *p == '\'' || *p == '`')) {
            char q = *p++;
            while (*p && *p != q)
                ++p;
            if (!*p)
                break;
            continue;
        }
        if (*p == ',')
            ++count;
    }
    return count < allowed ? count : allowed;
}

size_t value_size(int32_t kind)
{
    switch (kind) {
    case OPTION_NAME:
    case OPTION_STRING:
    case OPTION_TEXT:
        return sizeof(tt_counted_text);
    case OPTION_UNITS:
        return sizeof(tt_option_units);
    default:
        return sizeof(int32_t);
    }
}

int32_t parse_items(parse_state &state, tt_option_list **output);

/* Reads a nested list for `item` (kinds 8, and 15/16 that found no
 * number). Answers false on failure (message already left). */
bool read_nested(parse_state &state, tt_option_list *item, tt_option_type *row, const tt_counted_text &name,
                 bool parenthesised)
{
    if (!row->nested || !row->nested->buckets)
        return false;
    parse_state inner{state.cursor, row->nested, state.flags | PARSE_NESTED, true, parenthesised};
    tt_option_list *nested = nullptr;
    if (!parse_items(inner, &nested))
        return false;
    state.cursor = inner.cursor;
    item->value_kind = OPTION_NESTED;
    if (!nested) {
        item->value_count = 0;
        if (row->value_count > 0) {
            message(MSG_NO_PARAMETER_LIST, 0, &name, nullptr);
            return false;
        }
        return true;
    }
    item->value_count = 1;
    if ((row->value_count == 1 || row->value_count == -1) && nested->next) {
        // Only the last item counts.
        while (nested->next) {
            tt_option_list *first = nested;
            nested = nested->next;
            first->next = nullptr;
            free_option_item(first);
        }
    }
    item->values = nested;
    return true;
}

/* Reads the plain values of `item` (kinds 1 to 6, 9, 10). */
bool read_plain_values(parse_state &state, tt_option_list *item, tt_option_type *row, const tt_counted_text &name,
                       bool parenthesised)
{
    int32_t kind = row->value_kind;
    int32_t n;
    if (row->value_count > 0)
        n = row->value_count;
    else if (row->value_count < -1 && parenthesised)
        n = count_values(state.cursor, -row->value_count, kind == OPTION_NAME);
    else
        n = 1;
    size_t size = value_size(kind);
    void *values = pool_alloc_zeroed(size * static_cast<size_t>(n));
    // The array is freed by the item's value count, so the count stays at
    // the allocated size; entries not read stay zero, which frees as empty.
    item->values = values;
    item->value_count = n;
    for (int32_t i = 0; i < n; ++i) {
        const char *failure = nullptr;
        const char *p = state.cursor;
        switch (kind) {
        case OPTION_BOOLEAN:
            failure = scan_boolean(&static_cast<int32_t *>(values)[i], &p);
            break;
        case OPTION_NUMBER:
            failure = scan_float(&p, nullptr, &static_cast<float *>(values)[i]);
            break;
        case OPTION_INTEGER:
        case OPTION_INTEGER_ALT:
            failure = scan_integer(nullptr, &p, &static_cast<int32_t *>(values)[i]);
            break;
        case OPTION_INTEGER_WIDE:
            failure = scan_integer_unbounded(&p, &static_cast<int32_t *>(values)[i]);
            break;
        case OPTION_NAME:
            failure = scan_name(&p, &static_cast<tt_counted_text *>(values)[i]);
            break;
        case OPTION_STRING: {
            const char *start = p;
            while (*p && *p != ')' && *p != ',')
                ++p;
            static_cast<tt_counted_text *>(values)[i] = make_counted_text(start, static_cast<int32_t>(p - start));
            break;
        }
        case OPTION_UNITS: {
            tt_option_units &u = static_cast<tt_option_units *>(values)[i];
            failure = scan_float(&p, nullptr, &u.value);
            if (failure)
                break;
            p = skip_blanks(p);
            tt_counted_text unit{nullptr, 0};
            if (*p && *p != ')' && *p != ',') {
                failure = scan_name(&p, &unit);
                if (failure)
                    break;
            }
            tt_option_type *unit_row =
                find_option_row(row->nested, unit.text ? unit.text : "", unit.length);
            if (!unit_row) {
                // An absent unit word is printed as an empty name.
                tt_counted_text shown{unit.text ? unit.text : const_cast<char *>(""), unit.length};
                message("'%n' is not a reasonable units specifier for '%n'", 0, &shown, &name);
                free_counted_text(&unit);
                return false;
            }
            free_counted_text(&unit);
            u.units = unit_row->code;
            break;
        }
        default:
            return false;
        }
        if (failure) {
            message(MSG_CANT_SCAN, 0, &name, failure);
            return false;
        }
        state.cursor = p;
        if (i + 1 < n) {
            if (*state.cursor != ',') {
                message(MSG_TOO_FEW_VALUES, n, &name, nullptr);
                return false;
            }
            state.cursor = skip_blanks(state.cursor + 1);
        }
    }
    return true;
}

/* One item from its name on. Answers false on failure. */
/* An item of a nested list that starts with a value, for a table with a
 * nameless row (a value list given without a name): the row takes the
 * values. False when this is no such item. */
bool parse_nameless_item(parse_state &state, item_list &list, bool *ok)
{
    if (!state.nested || !state.table || state.table->growth != TABLE_FIXED)
        return false;
    const char c = *state.cursor;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'))
        return false;
    tt_option_type *row = find_option_row(state.table, "", 0);
    if (!row || row->value_kind == OPTION_NESTED || row->value_count == 0)
        return false;
    tt_option_list *item = new_item(row, false);
    list.append(item);
    const tt_counted_text name{const_cast<char *>(""), 0};
    *ok = read_plain_values(state, item, row, name, state.parenthesised);
    return true;
}

bool parse_item(parse_state &state, item_list &list)
{
    bool nameless_ok = false;
    if (parse_nameless_item(state, list, &nameless_ok))
        return nameless_ok;
    tt_counted_text name{nullptr, 0};
    const char *failure = scan_name(&state.cursor, &name);
    if (failure) {
        message_text(failure);
        return false;
    }
    if (name.length == 0) {
        // A missing name (a lone or doubled comma) ends the parse without
        // a message and never becomes a row of a growing table.
        return false;
    }
    struct name_holder {
        tt_counted_text *text;
        ~name_holder() { free_counted_text(text); }
    } hold{&name};

    tt_option_table *table = state.table;
    // A row of a growing table is held only by the items that name it and
    // goes with the last of them: between finding (or adding) the row and
    // this item's reference, another thread's release could free it, so
    // the lookup, a new row and the reference are taken in the reference
    // section. Messages are written after the section is left.
    std::optional<tt_world_section> rows_held;
    if (table->growth == TABLE_USER_OPTIONS || table->growth == TABLE_CONDITIONS)
        rows_held.emplace(&tt_world::reference_section);
    bool negated = false;
    tt_option_type *row = find_option_row(table, name.text, name.length);
    if (!row) {
        if (table->growth == TABLE_SYSTEM_INFO)
            row = find_option_row(table, "unknown request", 15);
        if (!row && starts_with_no(name.text, name.length)) {
            const char *rest = name.text + 3;
            while (*rest == ' ')
                ++rest;
            tt_counted_text stripped{const_cast<char *>(rest),
                                     static_cast<int32_t>(name.length - (rest - name.text))};
            row = find_option_row(table, stripped.text, stripped.length);
            if (!row && stripped.length > 0) {
                if (table->growth == TABLE_USER_OPTIONS)
                    row = add_user_option_row(table, stripped.text, stripped.length);
                else if (table->growth == TABLE_CONDITIONS)
                    row = add_condition_row(table, stripped.text, stripped.length);
            }
            if (!row) {
                rows_held.reset();
                message(MSG_NEITHER_FOUND, 0, &name, &stripped);
                return false;
            }
            if (!row->negatable && !(state.flags & PARSE_NAMES_ONLY)) {
                rows_held.reset();
                message(MSG_NOT_NEGATABLE, 0, &name, &stripped);
                return false;
            }
            if (*skip_blanks(state.cursor) == '=') {
                rows_held.reset();
                message(MSG_NEGATED_WITH_VALUES, 0, &name, nullptr);
                return false;
            }
            negated = true;
        } else if (!row) {
            if (table->growth == TABLE_USER_OPTIONS)
                row = add_user_option_row(table, name.text, name.length);
            else if (table->growth == TABLE_CONDITIONS)
                row = add_condition_row(table, name.text, name.length);
            if (!row) {
                rows_held.reset();
                message(MSG_OPTION_NOT_FOUND, 0, &name, nullptr);
                return false;
            }
        }
    }

    tt_option_list *item = new_item(row, negated);
    rows_held.reset();
    list.append(item);
    if (negated) {
        item->value_count = 0;  // a negated item takes no value
        return true;
    }

    state.cursor = skip_blanks(state.cursor);
    bool has_equals = *state.cursor == '=';
    int32_t kind = row->value_kind;

    if (kind == OPTION_TEXT) {
        item->value_count = 0;
        if (!has_equals)
            return true;
        state.cursor = skip_blanks(state.cursor + 1);
        const char *start = nullptr;
        const char *end = nullptr;
        if (const char *problem = scan_option_text(&state.cursor, &start, &end)) {
            message("%s in option '%n'", 0, problem, &name);
            return false;
        }
        auto *values = static_cast<tt_counted_text *>(pool_alloc_zeroed(sizeof(tt_counted_text)));
        values[0] = make_counted_text(start, static_cast<int32_t>(end - start));
        item->values = values;
        item->value_count = 1;
        return true;
    }

    if (row->value_count == 0) {
        item->value_count = 0;
        if (!has_equals)
            return true;
        state.cursor = skip_blanks(state.cursor + 1);
        bool parenthesised = false;
        if (*state.cursor == '(') {
            parenthesised = true;
            state.cursor = skip_blanks(state.cursor + 1);
        }
        int32_t value = 0;
        if (const char *problem = scan_boolean(&value, &state.cursor)) {
            message_text(problem);
            return false;
        }
        if (!value)
            item->negated = -1;
        if (parenthesised) {
            if (*state.cursor != ')') {
                if (*state.cursor == ',')
                    message(MSG_TOO_MANY_VALUES, 0, &name, nullptr);
                else
                    message(MSG_BAD_AFTER_EQUALS, 0, &name, nullptr);
                return false;
            }
            state.cursor = skip_blanks(state.cursor + 1);
        }
        return true;
    }

    if (!has_equals || ((state.flags & PARSE_NAMES_ONLY) && kind != OPTION_NESTED)) {
        if (row->value_count < 0 || (state.flags & PARSE_NAMES_ONLY)) {
            item->value_count = 0;
            return true;
        }
        if (row->value_count == 1) {
            if (kind == OPTION_STRING || kind == OPTION_NAME) {
                item->values = pool_alloc_zeroed(sizeof(tt_counted_text));
                item->value_count = 1;
                return true;
            }
            if (kind == OPTION_BOOLEAN) {
                auto *values = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t)));
                values[0] = -1;
                item->values = values;
                item->value_count = 1;
                return true;
            }
        }
        item->value_count = 0;
        message(MSG_NO_PARAMETER_LIST, 0, &name, nullptr);
        return false;
    }

    state.cursor = skip_blanks(state.cursor + 1);
    bool parenthesised = false;
    if (*state.cursor == '(') {
        parenthesised = true;
        state.cursor = skip_blanks(state.cursor + 1);
    } else if (row->value_count >= 2) {
        item->value_count = 0;
        message(MSG_EXPECTED_VALUE_LIST, 0, &name, nullptr);
        return false;
    }

    switch (kind) {
    case OPTION_BOOLEAN:
    case OPTION_NUMBER:
    case OPTION_INTEGER:
    case OPTION_NAME:
    case OPTION_STRING:
    case OPTION_INTEGER_ALT:
    case OPTION_UNITS:
    case OPTION_INTEGER_WIDE:
        if (!read_plain_values(state, item, row, name, parenthesised))
            return false;
        break;
    case OPTION_NESTED:
        item->value_count = 0;
        if (!read_nested(state, item, row, name, parenthesised))
            return false;
        break;
    case OPTION_INTEGER_OR_NESTED:
    case OPTION_NUMBER_OR_NESTED: {
        item->value_count = 0;
        const char *p = state.cursor;
        auto *value = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t)));
        const char *problem = kind == OPTION_INTEGER_OR_NESTED
                                  ? scan_integer(nullptr, &p, value)
                                  : scan_float(&p, nullptr, reinterpret_cast<float *>(value));
        if (!problem) {
            item->value_kind = kind == OPTION_INTEGER_OR_NESTED ? OPTION_INTEGER : OPTION_NUMBER;
            item->values = value;
            item->value_count = 1;
            state.cursor = p;
        } else {
            pool_free(sizeof(int32_t), value);
            item->value_kind = OPTION_NESTED;
            if (!read_nested(state, item, row, name, parenthesised))
                return false;
        }
        break;
    }
    default:
        item->value_count = 0;
        return false;
    }

    if (parenthesised) {
        state.cursor = skip_blanks(state.cursor);
        if (*state.cursor != ')') {
            if (*state.cursor == ',')
                message(MSG_TOO_MANY_VALUES, item->value_count, &name, nullptr);
            else
                message(MSG_BAD_AFTER_EQUALS, 0, &name, nullptr);
            return false;
        }
        state.cursor = skip_blanks(state.cursor + 1);
    }
    return true;
}

/* Reads the items of one option list up to its end (the end of the text,
 * or the closing parenthesis of a nested list): an empty list, a
 * malformed item, a comma where only one item may stand, or a comma that
 * ends the text fails. Answers -1 with the list in *output, or 0 with
 * nothing (what was read is freed). */
int32_t parse_items(parse_state &state, tt_option_list **output)
{
    *output = nullptr;
    if (!option_table_ready(state.table))
        return 0;
    state.cursor = skip_blanks(state.cursor);
    if (!state.nested && *state.cursor == '\0')
        return -1;
    if (state.nested && (*state.cursor == ')' || *state.cursor == '\0'))
        return -1;
    item_list list;
    for (;;) {
        if (!parse_item(state, list)) {
            free_option_list(list.take());
            return 0;
        }
        state.cursor = skip_blanks(state.cursor);
        bool comma = *state.cursor == ',';
        if (comma && (state.flags & PARSE_ONE_ITEM)) {
            free_option_list(list.take());
            return 0;
        }
        if (state.nested) {
            if (!state.parenthesised || !comma) {
                *output = list.take();
                return -1;
            }
        } else if (!comma) {
            if (*state.cursor == '\0') {
                *output = list.take();
                return -1;
            }
            free_option_list(list.take());
            return 0;
        }
        state.cursor = skip_blanks(state.cursor + 1);
        if (*state.cursor == '\0') {
            free_option_list(list.take());
            return 0;
        }
    }
}

/* ---- the 16-bit form ---- */

bool starts_with_no(const char16_t *name, int32_t length)
{
    return length > 3 && name[0] == u'n' && name[1] == u'o' && name[2] == u' ';
}

bool parse_wide_item(const char16_t *&cursor, tt_option_table *table, item_list &list)
{
    tt_counted_wide_text name{nullptr, 0};
    if (const char *failure = scan_name_wide(&cursor, &name)) {
        message_text(failure);
        return false;
    }
    if (name.length == 0)
        return false;
    struct name_holder {
        tt_counted_wide_text *text;
        ~name_holder() { free_counted_wide_text(text); }
    } hold{&name};

    // Unicode rows are held only by their items, as in parse_item: the row
    // is found or added and its reference taken in one reference section.
    std::optional<tt_world_section> rows_held(std::in_place, &tt_world::reference_section);
    bool negated = false;
    const char16_t *lookup = name.text;
    int32_t lookup_length = name.length;
    tt_option_type *row = find_option_row_wide(table, lookup, lookup_length);
    if (!row && starts_with_no(name.text, name.length)) {
        lookup = name.text + 3;
        while (*lookup == u' ')
            ++lookup;
        lookup_length = static_cast<int32_t>(name.length - (lookup - name.text));
        if (lookup_length == 0)
            return false;
        negated = true;
        row = find_option_row_wide(table, lookup, lookup_length);
    }
    if (!row)
        row = add_unicode_option_row(table, lookup, lookup_length);

    cursor = skip_blanks(cursor);
    if (negated && *cursor == u'=')
        return false;

    tt_option_list *item = new_item(row, negated);
    rows_held.reset();
    item->value_kind = OPTION_WIDE_TEXT;
    item->value_count = 0;
    list.append(item);
    if (negated || *cursor != u'=')
        return true;
    cursor = skip_blanks(cursor + 1);
    const char16_t *start = nullptr;
    const char16_t *end = nullptr;
    if (const char *problem = scan_option_text(&cursor, &start, &end)) {
        // The name is 16-bit text; the message names the problem alone.
        message_text(problem);
        return false;
    }
    auto *values = static_cast<tt_counted_wide_text *>(pool_alloc_zeroed(sizeof(tt_counted_wide_text)));
    values[0] = make_counted_wide_text(start, static_cast<int32_t>(end - start));
    item->values = values;
    item->value_count = 1;
    return true;
}

} // namespace

namespace {

/* ---- the memo of repeated texts ----
 *
 * Many callers hand the same short text over and over (a visibility or an
 * attribute lock set on each of a hundred thousand segments). Each thread
 * keeps the lists of the last few such texts parsed against fixed tables
 * and answers a repeat with a copy of the kept list, which is what a fresh
 * parse would build: a fixed table's rows never change while its system
 * record lives. A text's list is kept when the text comes again while
 * its slot still holds it, so texts that never repeat cost one short copy
 * of their bytes and no list.
 * Lists naming a row of a growing table (user options, conditions, which
 * a nested value may reach) or a row borrowed from another family's table
 * are never kept, nor are lists whose copy would differ from the parse.
 * Bounds: MEMO_SLOTS lists per thread, texts shorter than MEMO_TEXT bytes.
 * The kept lists are pool memory of the system record they were parsed
 * in; a new system record drops them unfreed (its predecessor's pool went
 * with it). */
constexpr int MEMO_SLOTS = 4;
constexpr size_t MEMO_TEXT = 96;

struct memo_slot {
    const tt_option_table *table;
    int32_t flags;
    uint64_t serial;
    tt_option_list *list;  // the kept list, or null while the text is only seen
    char text[MEMO_TEXT];
};

struct parse_memo {
    memo_slot slots[MEMO_SLOTS];
    int next;  // the slot the next text takes
};

thread_local parse_memo t_memo;

uint64_t current_world_serial() { return _TOLVAR ? _TOLVAR->serial : 0; }

/* Whether a list holds only rows of fixed tables of its own family. */
bool keepable_list(const tt_option_list *list, int depth)
{
    if (depth > 32)
        return false;
    for (const tt_option_list *item = list; item; item = item->next) {
        const tt_option_type *row = item->row;
        if (!row || !row->table || row->table->growth != TABLE_FIXED || (row->header.flags & OPTION_NESTED_BORROWED))
            return false;
        const bool nested = item->value_kind == OPTION_NESTED;
        if (nested && item->values && !keepable_list(static_cast<const tt_option_list *>(item->values), depth + 1))
            return false;
    }
    return true;
}

/* Whether two lists say the same: rows, flags, counts and values. */
bool same_list(const tt_option_list *a, const tt_option_list *b, int depth)
{
    if (depth > 32)
        return false;
    for (; a && b; a = a->next, b = b->next) {
        if (a->row != b->row || a->negated != b->negated || a->value_count != b->value_count ||
            a->value_kind != b->value_kind || (a->values == nullptr) != (b->values == nullptr))
            return false;
        if (!a->values)
            continue;
        const int32_t n = a->value_count;
        switch (a->value_kind) {
        case OPTION_NESTED:
            if (!same_list(static_cast<const tt_option_list *>(a->values),
                           static_cast<const tt_option_list *>(b->values), depth + 1))
                return false;
            break;
        case OPTION_NAME:
        case OPTION_STRING:
        case OPTION_TEXT:
            for (int32_t i = 0; i < n; ++i) {
                const auto &x = static_cast<const tt_counted_text *>(a->values)[i];
                const auto &y = static_cast<const tt_counted_text *>(b->values)[i];
                if (x.length != y.length || (x.length > 0 && std::memcmp(x.text, y.text, static_cast<size_t>(x.length)) != 0))
                    return false;
            }
            break;
        case OPTION_BOOLEAN:
        case OPTION_NUMBER:
        case OPTION_INTEGER:
        case OPTION_INTEGER_ALT:
        case OPTION_INTEGER_WIDE:
            if (std::memcmp(a->values, b->values, sizeof(int32_t) * static_cast<size_t>(n)) != 0)
                return false;
            break;
        case OPTION_UNITS:
            if (std::memcmp(a->values, b->values, sizeof(tt_option_units) * static_cast<size_t>(n)) != 0)
                return false;
            break;
        default:
            return false;  // a kind the memo does not keep
        }
    }
    return a == nullptr && b == nullptr;
}

memo_slot *find_memo(const char *text, size_t length, const tt_option_table *table, int32_t flags, uint64_t serial)
{
    for (memo_slot &slot : t_memo.slots)
        if (slot.table == table && slot.flags == flags && slot.serial == serial &&
            std::memcmp(slot.text, text, length + 1) == 0)
            return &slot;
    return nullptr;
}

/* Notes a text parsed to `list` (the caller's): the second sight of a text
 * keeps a copy of its list. */
void remember_parse(memo_slot *seen, const char *text, size_t length, const tt_option_table *table, int32_t flags,
                    uint64_t serial, const tt_option_list *list)
{
    if (!seen) {
        memo_slot &slot = t_memo.slots[t_memo.next];
        t_memo.next = (t_memo.next + 1) % MEMO_SLOTS;
        if (slot.list && slot.serial == serial)
            free_option_list(slot.list);
        slot = memo_slot{table, flags, serial, nullptr, {}};
        std::memcpy(slot.text, text, length + 1);
        return;
    }
    if (!list || !keepable_list(list, 0))
        return;
    tt_option_list *kept = copy_option_list(list);
    if (!same_list(kept, list, 0)) {
        free_option_list(kept);
        return;
    }
    seen->list = kept;
}

} // namespace

int32_t option_parser(const char *text, tt_option_table *table, tt_option_list **output, int32_t flags)
{
    if (!output)
        return 0;
    *output = nullptr;
    if (!text)
        return 0;
    clear_message();
    flags &= PARSE_NAMES_ONLY | PARSE_ONE_ITEM;
    const size_t length = table && table->growth == TABLE_FIXED ? std::strlen(text) : MEMO_TEXT;
    const bool memo = length < MEMO_TEXT;
    const uint64_t serial = memo ? current_world_serial() : 0;
    memo_slot *seen = memo ? find_memo(text, length, table, flags, serial) : nullptr;
    if (seen && seen->list) {
        *output = copy_option_list(seen->list);
        return -1;
    }
    parse_state state{text, table, flags, false, false};
    const int32_t parsed = parse_items(state, output);
    if (memo && parsed)
        remember_parse(seen, text, length, table, flags, serial, *output);
    return parsed;
}

int32_t forget_parsed_texts()
{
    int32_t kept = 0;
    const uint64_t serial = current_world_serial();
    for (memo_slot &slot : t_memo.slots) {
        if (slot.list && slot.serial == serial) {
            free_option_list(slot.list);
            ++kept;
        }
        slot = memo_slot{};
    }
    t_memo.next = 0;
    return kept;
}

int32_t option_parser_wide(const char16_t *text, tt_option_table *table, tt_option_list **output, int32_t flags)
{
    if (!output)
        return 0;
    *output = nullptr;
    if (!text || !option_table_ready(table))
        return 0;
    clear_message();
    const char16_t *cursor = skip_blanks(text);
    if (*cursor == 0)
        return -1;
    if ((flags & PARSE_NESTED) && *cursor == u')')
        return -1;
    item_list list;
    for (;;) {
        if (!parse_wide_item(cursor, table, list)) {
            free_option_list(list.take());
            return 0;
        }
        cursor = skip_blanks(cursor);
        if (*cursor != u',') {
            if (*cursor == 0) {
                *output = list.take();
                return -1;
            }
            free_option_list(list.take());
            return 0;
        }
        cursor = skip_blanks(cursor + 1);
        if (*cursor == 0) {
            free_option_list(list.take());
            return 0;
        }
    }
}
