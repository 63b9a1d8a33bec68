/*
 * size_units.cpp - reading and writing sizes with units.
 */
#include "attributes/size_units.h"

#include <cstring>

#include "database/options.h"
#include "runtime/format.h"
#include "runtime/system_options.h"
#include "runtime/world.h"

namespace {

// Turns texts such as "2 pixels" into a value with a unit code, and such pairs back into text.
// Parsing scans a number and then one word, which find_unit looks up in unit_words. Writing takes
// its word from the separate unit_names table, so a size can come back under another spelling: "1
// world" is read as SIZE_UNIT_WORLD and written with "wsu". Both tables are constant, and the code
// keeps no state of its own between calls.
struct tt_unit_word {
    const char *word;
    uint8_t unit;
};

/* The unit words a size accepts, compared with the folded name. */
constexpr tt_unit_word unit_words[] = {
    {"oru", SIZE_UNIT_OBJECT},    {"sru", SIZE_UNIT_SUBSCREEN}, {"wru", SIZE_UNIT_WINDOW},
    {"wsu", SIZE_UNIT_WORLD},     {"world", SIZE_UNIT_WORLD},   {"pixels", SIZE_UNIT_PIXELS},
    {"pixel", SIZE_UNIT_PIXELS},  {"pxl", SIZE_UNIT_PIXELS},    {"px", SIZE_UNIT_PIXELS},
    {"points", SIZE_UNIT_POINTS}, {"point", SIZE_UNIT_POINTS},  {"pts", SIZE_UNIT_POINTS},
    {"pt", SIZE_UNIT_POINTS},
};

struct tt_unit_name {
    int32_t unit;
    const char *name;
};
#define TT_SIZE_UNIT_ROW(name, code, text) {code, text},
constexpr tt_unit_name unit_names[] = {TT_SIZE_UNITS(TT_SIZE_UNIT_ROW)};
#undef TT_SIZE_UNIT_ROW

// The length is compared first, so "px" cannot match the row "pxl" and memcmp stays within the
// row's word. On a miss *unit is left as it was. No row gives SIZE_UNIT_PERCENT, so a parsed size
// never has that unit.
bool find_unit(const tt_counted_text &name, uint8_t *unit)
{
    if (name.length <= 0)
        return false;
    for (const tt_unit_word &row : unit_words)
        if (std::strlen(row.word) == static_cast<size_t>(name.length) &&
            std::memcmp(row.word, name.text, static_cast<size_t>(name.length)) == 0) {
            *unit = row.unit;
            return true;
        }
    return false;
}

} // namespace

const char *size_unit_name(int32_t unit)
{
    for (const tt_unit_name &row : unit_names)
        if (row.unit == unit)
            return row.name;
    return "";
}

const char *parse_size_with_units(tt_size_value *result, const char *text, const char *option_name)
{
    const char *cursor = text ? text : "";
    while (*cursor == ' ')
        ++cursor;
    float value = 0.0f;
    if (const char *message = scan_float(&cursor, nullptr, &value))
        return format_message(nullptr, MSG_SIZE_CANT_SCAN, 0, 0, option_name, message);
    // Kept before scan_name moves the cursor, so the trailing-text message for "2 px wide" quotes
    // from the unit onwards and not just "wide".
    const char *unit_text = cursor;
    tt_counted_text name{nullptr, 0};
    if (const char *message = scan_name(&cursor, &name))
        return message;
    const char *answer = nullptr;
    while (*cursor == ' ')
        ++cursor;
    uint8_t unit = SIZE_UNIT_NONE;
    if (*cursor != '\0')
        answer = format_message(nullptr, MSG_SIZE_TRAILING_TEXT, 0, 0, unit_text, option_name);
    else if (!find_unit(name, &unit))
        answer = format_message(nullptr, MSG_SIZE_UNKNOWN_UNITS, 0, 0, &name, option_name);
    else
        *result = tt_size_value{value, unit};
    // Freed only after the messages are formatted, since the unknown-units message reads the name.
    free_counted_text(&name);
    return answer;
}

char *write_size_with_units(char *out, char *end, const tt_size_value &size)
{
    char *after = core_formatter(out, end, "%f", &size.value);
    if (!after || size.unit == SIZE_UNIT_NONE)
        return after;
    return core_formatter(after, end, " %s", size_unit_name(size.unit));
}

char *format_size_with_units(const tt_size_value &size, char *buffer)
{
    const int32_t bound = result_string_length();
    // One byte of the bound is held back for the terminator, which write_size_with_units does not
    // write.
    char *after = write_size_with_units(buffer, buffer + (bound - 1), size);
    if (!after) {
        buffer[0] = '\0';
        return buffer;
    }
    *after = '\0';
    return after;
}
