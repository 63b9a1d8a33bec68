// Fuzz target: option strings. The input (after a first byte that picks
// the parser flags and a field index) is parsed against a keyword table of
// every value kind, against the growing user-option and condition tables,
// as 16-bit text against the unicode-option table, split with
// TC_Parse_String and turned into canonical names. Checks that a parse
// either answers a well-formed list or no list at all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/options.h"
#include "tolvar.h"
#include "runtime/world.h"

namespace {

const tt_option_keyword unit_rows[] = {
    option_row(0, "", OPTION_NONE, 0, 0),
    option_row(4, "pixels", OPTION_NONE, 0, 0),
    option_row(5, "points", OPTION_NONE, 0, 0),
};
const tt_option_keyword_table unit_table{3, unit_rows};

const tt_option_keyword sub_rows[] = {
    option_row(1, "alpha", OPTION_BOOLEAN, 1, 1),
    option_row(2, "beta", OPTION_INTEGER, 1, 0),
    option_row(3, "gamma", OPTION_STRING, -2, 0),
};
const tt_option_keyword_table sub_table{3, sub_rows};

const tt_option_keyword rows[] = {
    option_row(1, "visibility", OPTION_NONE, 0, 1),
    option_row(1, "visible", OPTION_NONE, 0, 1),
    option_row(2, "count", OPTION_INTEGER, 1, 0),
    option_row(3, "range", OPTION_NUMBER, 2, 0),
    option_row(4, "size", OPTION_UNITS, -3, 0, &unit_table),
    option_row(5, "title", OPTION_TEXT, 1, 1),
    option_row(6, "lights", OPTION_NESTED, OPTION_OPEN_LIST, 1, &sub_table),
    option_row(7, "font", OPTION_NAME, -4, 0),
    option_row(8, "path", OPTION_STRING, 1, 0),
    option_row(9, "list", OPTION_INTEGER_ALT, OPTION_OPEN_LIST, 0),
    option_row(10, "quality", OPTION_INTEGER_OR_NESTED, 1, 0, &sub_table),
    option_row(11, "level", OPTION_NUMBER_OR_NESTED, -1, 0, &sub_table),
    option_row(12, "flag", OPTION_BOOLEAN, 1, 1),
    option_row(13, "wide", OPTION_INTEGER_WIDE, 3, 0),
    option_row(14, "inner", OPTION_NESTED, 1, 1, &sub_table),
};

/* Walks a list as its owner would, checking its shape. */
void check_list(const tt_option_list *list, int depth)
{
    if (depth > 64)
        std::abort();
    for (const tt_option_list *i = list; i; i = i->next) {
        if (!i->row || i->row->header.type != TYPE_OPTION_TYPE || i->row->header.reference_count < 1)
            std::abort();
        if (i->value_count < 0 || (i->value_count > 0 && !i->values))
            std::abort();
        if (i->value_kind == OPTION_NESTED)
            check_list(static_cast<const tt_option_list *>(i->values), depth + 1);
        for (const tt_option_list *j = i->next; j; j = j->next)
            if (j->row->code == i->row->code)
                std::abort();  // one item per code
    }
}

void parse_with(const char *text, tt_option_table *table, int32_t flags)
{
    tt_option_list *list = reinterpret_cast<tt_option_list *>(1);
    int32_t ok = option_parser(text, table, &list, flags);
    if (!ok && list)
        std::abort();
    if (ok)
        check_list(list, 0);
    free_option_list(list);
}

int g_runs = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Growing tables keep every new name; start afresh now and then so
    // that memory stays bounded over a long run.
    if (++g_runs % 128 == 0)
        TC_Reset_System();
    enter_routine("Options_Fuzz");
    uint8_t control = size > 0 ? data[0] : 0;
    std::vector<char> text(data + (size > 0 ? 1 : 0), data + size);
    text.push_back('\0');
    const char *p = text.data();
    const int32_t flags = control & (PARSE_NAMES_ONLY | PARSE_ONE_ITEM);

    parse_with(p, keyword_table(rows, static_cast<int32_t>(sizeof rows / sizeof rows[0])), flags);
    parse_with(p, user_option_table(), flags);
    parse_with(p, condition_table(), flags);

    std::vector<char16_t> wide((size > 0 ? size - 1 : 0) / 2 + 1, 0);
    if (size > 1)
        std::memcpy(wide.data(), data + 1, (size - 1) / 2 * 2);
    tt_option_list *list = nullptr;
    if (option_parser_wide(wide.data(), unicode_option_table(), &list, control & PARSE_NESTED))
        check_list(list, 0);
    else if (list)
        std::abort();
    free_option_list(list);

    std::vector<char> field(text.size() + 1);
    char delimiter[2] = {static_cast<char>(control >> 4 ? ",;:/ ()'"[control >> 5] : ','), 0};
    int32_t index = static_cast<int8_t>(control) % 8;
    if (TC_Parse_String(p, delimiter, index, field.data()) && std::strlen(field.data()) > std::strlen(p))
        std::abort();

    tt_counted_text name{};
    trim_blanks(p, &name);
    if (name.length > static_cast<int32_t>(std::strlen(p)))
        std::abort();
    free_counted_text(&name);
    scan_name_token(p, &name, control & 1);
    free_counted_text(&name);
    tt_counted_wide_text wide_name{};
    trim_blanks_wide(wide.data(), &wide_name);
    free_counted_wide_text(&wide_name);
    return 0;
}
