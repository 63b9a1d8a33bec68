/*
 * system_option_entries.cpp - TC_Define_System_Options,
 * TC_Show_System_Options and TC_Show_One_System_Option: the keyword
 * grammar of the system options, applying a parsed list to the system
 * record, and the listing.
 *
 * Options are set rarely (at start-up and by configuration), so the code
 * favours plain passes over the parsed list to speed. The listing is built
 * in a growing text, so long directory lists and many filter entries always
 * fit before "c string length" bounds the answer.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "database/change_marks.h"
#include "database/options.h"
#include "runtime/errors.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// These codes tie the keyword rows to apply_item: synonyms share one code, so the spelling used
// matters to the parser but not to what gets set. They must stay below OPT_FLAG_BASE, because
// apply_item sends any code from there up to the flag branch before it reaches its switch.
enum : int32_t {
    OPT_FATAL = 1,
    OPT_ERROR,
    OPT_WARNING,
    OPT_INFO,
    OPT_APPLICATION,
    OPT_C_STRING_LENGTH,
    OPT_DEBUG,
    OPT_CLEAR_DEBUG,
    OPT_SET_DEBUG,
    OPT_EVENT_CHECKER,
    OPT_MESSAGE_LIMIT,
    OPT_STRING_HISTORY_LIMIT,
    OPT_PROCESSOR_OVERRIDE,
    OPT_FONT_DIRECTORY,
    OPT_DRIVER_DIRECTORY,
    OPT_METAFILE_DIRECTORY,
    OPT_FLAG,          // codes OPT_FLAG_BASE + bit
    OPT_CODE_GENERATION_COMMENT,
    OPT_CONSERVE_MEMORY,
    OPT_MULTITHREADING,
    OPT_EXTENDED_FONT_SEARCH,
    OPT_VIDEO_MEMORY,
    OPT_CAMERA_NEAR_LIMIT,
};
constexpr int32_t OPT_FLAG_BASE = 0x10000;  // a flag row's code is this plus its bit

// Row codes of LEVEL_ROWS are handed unchanged to set_message_filter as the filter mode, so 0, 1
// and 2 have to keep the order disable, enable, once in which append_level_text names the modes.
constexpr int32_t LEVEL_ONCE = 2;

// The rows that take strings can carry "category/number" entries, which set filters; the plain
// words switch the whole severity. A bare "once" without entries has no branch in apply_level_item
// and changes nothing.
constexpr tt_option_keyword LEVEL_ROWS[] = {
    option_row(0, "off", OPTION_STRING, OPTION_OPEN_LIST, 0),
    option_row(0, "disable", OPTION_STRING, OPTION_OPEN_LIST, 0),
    option_row(0, "no", OPTION_NONE, 0, 0),
    option_row(0, "false", OPTION_NONE, 0, 0),
    option_row(0, "none", OPTION_NONE, 0, 0),
    option_row(1, "on", OPTION_STRING, OPTION_OPEN_LIST, 0),
    option_row(1, "enable", OPTION_STRING, OPTION_OPEN_LIST, 0),
    option_row(1, "yes", OPTION_NONE, 0, 0),
    option_row(1, "true", OPTION_NONE, 0, 0),
    option_row(1, "everything", OPTION_NONE, 0, 0),
    option_row(LEVEL_ONCE, "once", OPTION_STRING, OPTION_OPEN_LIST, 1),
};
constexpr tt_option_keyword_table LEVEL_TABLE = {sizeof LEVEL_ROWS / sizeof LEVEL_ROWS[0], LEVEL_ROWS};

// The codes are bit masks: 1, 2, 4 and 8 for the four parts, 15 for all of them, and 0 as a
// command to clear everything. The bit positions must match the order of the names in
// append_conserve_parts.
constexpr tt_option_keyword CONSERVE_ROWS[] = {
    option_row(0, "off", OPTION_NONE, 0, 0),
    option_row(0, "no", OPTION_NONE, 0, 0),
    option_row(0, "false", OPTION_NONE, 0, 0),
    option_row(0, "none", OPTION_NONE, 0, 0),
    option_row(15, "on", OPTION_NONE, 0, 0),
    option_row(15, "yes", OPTION_NONE, 0, 0),
    option_row(15, "true", OPTION_NONE, 0, 0),
    option_row(15, "everything", OPTION_NONE, 0, 0),
    option_row(1, "face list", OPTION_NONE, 0, 1),
    option_row(1, "face lists", OPTION_NONE, 0, 1),
    option_row(2, "facings", OPTION_NONE, 0, 1),
    option_row(2, "facing", OPTION_NONE, 0, 1),
    option_row(4, "circles", OPTION_NONE, 0, 1),
    option_row(4, "circle", OPTION_NONE, 0, 1),
    option_row(8, "polyedges", OPTION_NONE, 0, 1),
    option_row(8, "polyedge", OPTION_NONE, 0, 1),
};
constexpr tt_option_keyword_table CONSERVE_TABLE = {sizeof CONSERVE_ROWS / sizeof CONSERVE_ROWS[0], CONSERVE_ROWS};

// apply_item stores the row code directly as threading_mode, so 0, 1 and 2 here have to agree with
// THREADING_NONE, THREADING_BASIC and THREADING_FULL.
constexpr tt_option_keyword THREADING_ROWS[] = {
    option_row(0, "off", OPTION_NONE, 0, 0),   option_row(0, "no", OPTION_NONE, 0, 0),
    option_row(0, "false", OPTION_NONE, 0, 0), option_row(0, "none", OPTION_NONE, 0, 0),
    option_row(1, "low", OPTION_NONE, 0, 0),   option_row(1, "basic", OPTION_NONE, 0, 0),
    option_row(1, "minimum", OPTION_NONE, 0, 0), option_row(2, "on", OPTION_NONE, 0, 0),
    option_row(2, "yes", OPTION_NONE, 0, 0),   option_row(2, "true", OPTION_NONE, 0, 0),
    option_row(2, "full", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table THREADING_TABLE = {sizeof THREADING_ROWS / sizeof THREADING_ROWS[0],
                                                     THREADING_ROWS};

// The codes are multipliers in decimal steps, not powers of 1024, so 64 "mb" means 64000000 bytes.
// The row with the empty name gives a number written without a unit the factor 1.
constexpr tt_option_keyword UNIT_ROWS[] = {
    option_row(1, "", OPTION_NONE, 0, 0),
    option_row(1, "bytes", OPTION_NONE, 0, 0),
    option_row(1000, "kb", OPTION_NONE, 0, 0),
    option_row(1000, "kilobytes", OPTION_NONE, 0, 0),
    option_row(1000000, "mb", OPTION_NONE, 0, 0),
    option_row(1000000, "megabytes", OPTION_NONE, 0, 0),
};
constexpr tt_option_keyword_table UNIT_TABLE = {sizeof UNIT_ROWS / sizeof UNIT_ROWS[0], UNIT_ROWS};

// Adding the base, and not or-ing it in, keeps the code reversible even for a bit equal to the
// base: bit 4 becomes 0x10004, bit 0x10000 becomes 0x20000, and apply_item subtracts the base to
// get either back.
constexpr int32_t flag(uint32_t bit) { return OPT_FLAG_BASE + static_cast<int32_t>(bit); }

// The rows with 0 in the fifth place are the ones whose handling in apply_item never looks at
// `negated`; a row changed to 1 there needs a negated case as well. For flags this table also
// serves the query side, since one_option searches it by name, so a new flag row can be asked for
// at once but appears in the full listing only when added to LISTED_FLAGS.
constexpr tt_option_keyword SYSTEM_OPTION_ROWS[] = {
    option_row(OPT_FATAL, "fatal error", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_FATAL, "fatal errors", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_ERROR, "error", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_ERROR, "errors", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_WARNING, "warning", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_WARNING, "warnings", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_INFO, "info", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_INFO, "informational", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_INFO, "infos", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_INFO, "informationals", OPTION_NESTED, -8, 1, &LEVEL_TABLE),
    option_row(OPT_APPLICATION, "application", OPTION_STRING, 1, 0),
    option_row(OPT_C_STRING_LENGTH, "c string length", OPTION_INTEGER, 1, 1),
    option_row(OPT_DEBUG, "debug", OPTION_INTEGER, 1, 1),
    option_row(OPT_CLEAR_DEBUG, "clear debug", OPTION_INTEGER, 1, 0),
    option_row(OPT_SET_DEBUG, "set debug", OPTION_INTEGER, 1, 0),
    option_row(OPT_EVENT_CHECKER, "event checker", OPTION_STRING, 1, 1),
    option_row(OPT_MESSAGE_LIMIT, "message limit", OPTION_INTEGER, 1, 1),
    option_row(OPT_STRING_HISTORY_LIMIT, "string history limit", OPTION_INTEGER, 1, 1),
    option_row(OPT_PROCESSOR_OVERRIDE, "processor override", OPTION_INTEGER, 1, 1),
    option_row(OPT_FONT_DIRECTORY, "font directory", OPTION_STRING, OPTION_OPEN_LIST, 1),
    option_row(OPT_FONT_DIRECTORY, "font directories", OPTION_STRING, OPTION_OPEN_LIST, 1),
    option_row(OPT_DRIVER_DIRECTORY, "driver directory", OPTION_STRING, OPTION_OPEN_LIST, 1),
    option_row(OPT_DRIVER_DIRECTORY, "driver directories", OPTION_STRING, OPTION_OPEN_LIST, 1),
    option_row(OPT_METAFILE_DIRECTORY, "metafile directory", OPTION_STRING, OPTION_OPEN_LIST, 1),
    option_row(OPT_METAFILE_DIRECTORY, "metafile directories", OPTION_STRING, OPTION_OPEN_LIST, 1),
    option_row(flag(SYSTEM_CONTINUOUS_UPDATE), "continuous update", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_CONTINUOUS_UPDATE), "continuous updates", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_OBSOLETE_CHECKING), "obsolete checking", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_SANITY_CHECKING), "sanity checking", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_UPDATE_CONTROL), "update control", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_BOUNDING_VOLUMES), "bounding volumes", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_CODE_GENERATION), "code generation", OPTION_NONE, 0, 1),
    option_row(OPT_CODE_GENERATION_COMMENT, "code generation comment", OPTION_STRING, 1, 0),
    option_row(flag(SYSTEM_CONSISTENT_NORMALS), "generate consistent normals", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_OLD_STYLE_PATHNAMES), "old style pathnames", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_OLD_STYLE_PATHNAMES), "old-style pathnames", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_REGION_TRISTRIPS), "region tristrips", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_LEGACY_MESH_FACES), "legacy mesh face numbering", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_RESTRIP_ON_EDIT), "shell restrip on point edit", OPTION_NONE, 0, 1),
    option_row(flag(SYSTEM_RESTRIP_ON_EDIT), "restrip on edit", OPTION_NONE, 0, 1),
    option_row(OPT_CONSERVE_MEMORY, "conserve memory", OPTION_NESTED, OPTION_OPEN_LIST, 1, &CONSERVE_TABLE),
    option_row(OPT_MULTITHREADING, "multithreading", OPTION_NESTED, -1, 1, &THREADING_TABLE),
    option_row(OPT_MULTITHREADING, "multi-threading", OPTION_NESTED, -1, 1, &THREADING_TABLE),
    option_row(OPT_MULTITHREADING, "multithreaded", OPTION_NESTED, -1, 1, &THREADING_TABLE),
    option_row(OPT_MULTITHREADING, "multi-threaded", OPTION_NESTED, -1, 1, &THREADING_TABLE),
    option_row(OPT_EXTENDED_FONT_SEARCH, "extended font search", OPTION_NONE, 0, 1),
    option_row(OPT_VIDEO_MEMORY, "video memory", OPTION_UNITS, 1, 1, &UNIT_TABLE),
    option_row(OPT_VIDEO_MEMORY, "video memory limit", OPTION_UNITS, 1, 1, &UNIT_TABLE),
    option_row(OPT_CAMERA_NEAR_LIMIT, "camera near limit", OPTION_NUMBER, 1, 0),
};
constexpr int32_t SYSTEM_OPTION_ROW_COUNT = sizeof SYSTEM_OPTION_ROWS / sizeof SYSTEM_OPTION_ROWS[0];

/* The flags of the listing, in its order ("conserve memory" is written by
 * its own rule). */
struct tt_flag_name {
    const char *name;
    uint32_t bit;
};
// One name per bit, although the keyword table may hold several spellings. Each name must be one
// the table knows, so that the listing can be given back as an option string.
constexpr tt_flag_name LISTED_FLAGS[] = {
    {"continuous update", SYSTEM_CONTINUOUS_UPDATE},
    {"obsolete checking", SYSTEM_OBSOLETE_CHECKING},
    {"sanity checking", SYSTEM_SANITY_CHECKING},
    {"update control", SYSTEM_UPDATE_CONTROL},
    {"bounding volumes", SYSTEM_BOUNDING_VOLUMES},
    {"code generation", SYSTEM_CODE_GENERATION},
    {"generate consistent normals", SYSTEM_CONSISTENT_NORMALS},
    {"conserve memory", SYSTEM_CONSERVE_MEMORY},
    {"shell restrip on point edit", SYSTEM_RESTRIP_ON_EDIT},
    {"region tristrips", SYSTEM_REGION_TRISTRIPS},
    {"legacy mesh face numbering", SYSTEM_LEGACY_MESH_FACES},
    {"old style pathnames", SYSTEM_OLD_STYLE_PATHNAMES},
};

// All four bits of CONSERVE_ROWS together (1 + 2 + 4 + 8). A part added there must be added here
// too, or "on" would leave it out and the listing would take a partial set for a full one.
constexpr int32_t ALL_CONSERVE = 15;
// The largest 32-bit integer doubles as the "no limit" mark for the string history and for video
// memory, so the listing cannot tell a limit of exactly this number from none.
constexpr int32_t NO_LIMIT = 2147483647;


// Answers -1 for every code that is not a message level. Both passes over the option list use that
// to pick out level items, and a result of 0 or more is used directly as a bit number in the mask
// and as an index into the filter lists.
int32_t severity_of(int32_t code)
{
    switch (code) {
    case OPT_FATAL:
        return SEVERITY_FATAL;
    case OPT_ERROR:
        return SEVERITY_ERROR;
    case OPT_WARNING:
        return SEVERITY_WARNING;
    case OPT_INFO:
        return SEVERITY_INFO;
    default:
        return -1;
    }
}

/* Reads "category/number" with blanks allowed around the slash and after
 * the number; false for anything else. */
bool parse_filter_entry(const tt_counted_text &text, int32_t *category, int32_t *number)
{
    if (!text.text || text.length <= 0)
        return false;
    // A counted text need not end in a zero byte, so the scan runs over a copy that does; each
    // loop below then stops at the end without a length check.
    std::string s(text.text, static_cast<size_t>(text.length));
    const char *p = s.c_str();
    // Reads one signed integer and moves `p` behind it. Blanks may stand before the sign but not
    // between sign and digits, and at least one digit is required. Thus " 7 / -12 " gives 7 and
    // -12, while "7/" and "- 3/4" are refused.
    auto read_int = [&p](int32_t *out) {
        while (*p == ' ')
            ++p;
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = *p++ == '-';
        if (*p < '0' || *p > '9')
            return false;
        // The sum is 64 bits wide and tested after every digit, so it cannot overflow however long
        // the digit string is. The test comes before the sign is applied, so the range is
        // symmetrical: -2147483647 is accepted and -2147483648 is not.
        int64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > 2147483647)
                return false;
        }
        *out = static_cast<int32_t>(negative ? -v : v);
        return true;
    };
    if (!read_int(category))
        return false;
    while (*p == ' ')
        ++p;
    if (*p++ != '/')
        return false;
    if (!read_int(number))
        return false;
    while (*p == ' ')
        ++p;
    // Anything left over refuses the whole entry, so "7/12x" is not taken as 7/12. The outputs may
    // already have been written by then; they count only when the answer is true.
    return *p == '\0';
}

// Builds the record for a directory option from its strings, leaving empty ones out. Room is made
// for all values but only kept ones are counted: "a", "", "b" gives capacity 3 and count 2.
tt_directory_list *make_directory_list(const tt_option_list *item)
{
    auto *list = static_cast<tt_directory_list *>(pool_alloc_zeroed(sizeof(tt_directory_list)));
    auto *values = static_cast<const tt_counted_text *>(item->values);
    int32_t n = item->value_count;
    if (n > 0) {
        list->directories = pool_array<tt_counted_text>(static_cast<size_t>(n));
        list->capacity = n;
    }
    for (int32_t i = 0; i < n; ++i)
        if (values[i].length > 0)
            list->directories[list->count++] = make_counted_text(values[i].text, values[i].length);
    // A list without a single usable name is given up and answered as null, so setting only empty
    // names has the same effect as negating the option.
    if (list->count == 0) {
        free_directory_list(list);
        return nullptr;
    }
    return list;
}

/* Level item, second pass. The severity's list is the world's (swapped in
 * by the caller). */
void apply_level_item(tt_world *world, const tt_option_list *item, int32_t severity, uint32_t *mask)
{
    // A set bit in the mask means the severity is hidden. The bit goes to the caller's working
    // mask, not to the world, so message_mask keeps one value until the whole option list has been
    // applied.
    uint32_t bit = 1u << severity;
    if (item->negated) {
        *mask |= bit;
        free_message_filters(world, severity);
        return;
    }
    // A bare level such as "warnings" shows the severity and drops its filters, just as
    // "warnings=on" does. Handling it here also keeps a null `values` out of the loop below.
    if (item->value_count == 0 || !item->values) {
        *mask &= ~bit;
        free_message_filters(world, severity);
        return;
    }
    // Levels take effect from left to right, and a plain on or off frees the filters gathered so
    // far. "warnings=(off,enable=2/5)" therefore ends with the filter 2/5 in place, while
    // "warnings=(enable=2/5,off)" ends with none.
    for (auto *level = static_cast<const tt_option_list *>(item->values); level; level = level->next) {
        int32_t value = level->row->code;
        // With entries, each string becomes one filter and this pass leaves the mask bit alone. An
        // entry that does not parse is skipped by itself; the others in the same list still count.
        if (level->value_count > 0 && level->values) {
            auto *strings = static_cast<const tt_counted_text *>(level->values);
            for (int32_t i = 0; i < level->value_count; ++i) {
                int32_t category, number;
                if (parse_filter_entry(strings[i], &category, &number))
                    set_message_filter(world, severity, category, number, static_cast<int16_t>(value));
            }
        } else if (value == 1) {
            *mask &= ~bit;
            free_message_filters(world, severity);
        } else if (value == 0) {
            *mask |= bit;
            free_message_filters(world, severity);
        }
    }
}

/* A number scaled by a unit, clamped to the 32-bit field; false for a
 * negative value. */
bool video_memory_bytes(const tt_option_units &units, int32_t *out)
{
    // Written as a negated comparison so that a NaN, which fails every comparison, is refused
    // together with the negative numbers.
    if (!(units.value >= 0.0f))
        return false;
    // The fraction is dropped before the unit is applied, so 2.9 with unit 1000 gives 2000. The
    // product is formed in double and compared before the cast: 3000 with unit 1000000 is
    // 3000000000, beyond the field, and becomes NO_LIMIT.
    double v = std::trunc(static_cast<double>(units.value));
    double bytes = v * units.units;
    *out = bytes > NO_LIMIT ? NO_LIMIT : static_cast<int32_t>(bytes);
    return true;
}

// Applies one parsed option to the world. Message masks and the two debug masks are only collected
// in the caller's variables, because their final values depend on the whole list; all other
// options take effect here, in list order, so a later item overrides an earlier one.
void apply_item(tt_world *world, const tt_option_list *item, tt_message_filter **aside, uint32_t *mask,
                uint32_t *clear_debug, uint32_t *set_debug)
{
    int32_t code = item->row->code;
    const void *values = item->values;
    bool has_value = item->value_count > 0 && values;
    // These two read the first value without a test, so a case may call them only after has_value
    // has been found true.
    auto integer = [&]() { return static_cast<const int32_t *>(values)[0]; };
    auto text = [&]() { return static_cast<const tt_counted_text *>(values)[0]; };

    if (int32_t severity = severity_of(code); severity >= 0) {
        // The filter functions take the world and a severity, not a list, so the real list must
        // sit in the world while they run. The second swap puts the result back in `aside`;
        // without it the caller's closing loop would overwrite the new list with the null left
        // there.
        std::swap(world->message_filters[severity], aside[severity]);
        apply_level_item(world, item, severity, mask);
        std::swap(world->message_filters[severity], aside[severity]);
        return;
    }
    // Flag codes carry their bit, so this one branch serves all flag rows and has to come before
    // the switch, which knows only the enumerated codes.
    if (code >= OPT_FLAG_BASE) {
        uint32_t bit = static_cast<uint32_t>(code - OPT_FLAG_BASE);
        if (item->negated) {
            world->system_flags &= ~bit;
        } else {
            world->system_flags |= bit;
            // Turning code generation on also sets a bit in internal_flags. Turning it off clears
            // the system flag alone and leaves that internal bit set.
            if (bit == SYSTEM_CODE_GENERATION)
                world->internal_flags |= INTERNAL_CODE_GENERATION;
        }
        return;
    }
    switch (code) {
    case OPT_CONSERVE_MEMORY:
        if (item->negated) {
            world->system_flags &= ~SYSTEM_CONSERVE_MEMORY;
            world->conserve_memory_flags = 0;
        } else if (!has_value) {
            world->system_flags |= SYSTEM_CONSERVE_MEMORY;
            world->conserve_memory_flags = ALL_CONSERVE;
        } else {
            // Parts are applied in order on top of the present bits. From any state "(on,no
            // circles)" gives 15 and then 15 & ~4 = 11, whereas "(circles)" alone just adds 4 to
            // what was set before.
            for (auto *k = static_cast<const tt_option_list *>(values); k; k = k->next) {
                uint32_t bits = static_cast<uint32_t>(k->row->code);
                if (bits == 0)
                    world->conserve_memory_flags = 0;
                else if (k->negated)
                    world->conserve_memory_flags &= ~bits;
                else
                    world->conserve_memory_flags |= bits;
            }
            // Keeps the rule that the system flag is set exactly when some part is. The listing
            // looks at the flag first and at the parts after it, so the two must not drift apart.
            if (world->conserve_memory_flags)
                world->system_flags |= SYSTEM_CONSERVE_MEMORY;
            else
                world->system_flags &= ~SYSTEM_CONSERVE_MEMORY;
        }
        break;
    case OPT_APPLICATION:
        free_counted_text(&world->application);
        if (has_value)
            world->application = make_counted_text(text().text, text().length);
        break;
    case OPT_EVENT_CHECKER:
        if (item->negated) {
            release_event_checker(world);
        } else if (has_value && core_hooks.callback_name_lookup) {
            // Only a defined callback name chooses code; a number in the
            // string leaves the checker as it was.
            void (*routine)(void) = nullptr;
            tt_object_header *record = core_hooks.callback_name_lookup(text().text, text().length, &routine);
            if (record) {
                // The new record is referenced before the old one is released. When the same
                // callback is named again both are one record, and the other order could drop its
                // last reference before it is taken up again.
                add_reference(record);
                release_event_checker(world);
                world->event_checker_name = record;
                world->event_checker = routine;
            }
        }
        break;
    case OPT_C_STRING_LENGTH:
        // Negating restores the default. A length below 2 is ignored and the present value stays.
        if (item->negated)
            world->c_string_length = DEFAULT_C_STRING_LENGTH;
        else if (has_value && integer() >= 2)
            world->c_string_length = integer();
        break;
    case OPT_DEBUG:
        // Without a value, or negated, all debug bits are cleared. The assignment is immediate,
        // whereas the clear and set masks are kept back until the list ends, so they work on this
        // value even when they were written before it.
        world->debug = item->negated || !has_value ? 0u : static_cast<uint32_t>(integer());
        break;
    case OPT_CLEAR_DEBUG:
        if (has_value)
            *clear_debug |= static_cast<uint32_t>(integer());
        break;
    case OPT_SET_DEBUG:
        if (has_value)
            *set_debug |= static_cast<uint32_t>(integer());
        break;
    case OPT_MESSAGE_LIMIT:
        // Zero stands for no limit, which is why only negation can store it and a given value must
        // be positive. The count starts again in every case, even when the value was ignored.
        if (item->negated)
            world->message_limit = 0;
        else if (has_value && integer() > 0)
            world->message_limit = integer();
        world->message_count = 0;
        break;
    case OPT_STRING_HISTORY_LIMIT:
        // Unlike the message limit, 0 is a real limit here and NO_LIMIT is the mark for none. The
        // trimmer, where one is installed, is told the resulting limit even if it did not change.
        if (item->negated)
            world->string_history_limit = NO_LIMIT;
        else if (has_value && integer() >= 0)
            world->string_history_limit = integer();
        if (core_hooks.string_history_trimmer)
            core_hooks.string_history_trimmer(world->string_history_limit);
        break;
    case OPT_PROCESSOR_OVERRIDE:
        world->processor_override = item->negated || !has_value ? 0u : static_cast<uint32_t>(integer());
        // The features are worked out afresh from the detected set, never narrowed in place, so
        // lifting an override brings features back: detected 7 with override 2 gives 5, and a
        // later "no processor override" gives 7 again.
        world->processor_features = world->detected_processor_features & ~world->processor_override;
        break;
    case OPT_FONT_DIRECTORY:
    case OPT_DRIVER_DIRECTORY:
    case OPT_METAFILE_DIRECTORY: {
        tt_directory_list **field = code == OPT_FONT_DIRECTORY     ? &world->font_directories
                                    : code == OPT_DRIVER_DIRECTORY ? &world->driver_directories
                                                                   : &world->metafile_directories;
        // The new list is complete before the old one is freed, and null stands for "no
        // directories".
        tt_directory_list *list = item->negated || !has_value ? nullptr : make_directory_list(item);
        if (code == OPT_FONT_DIRECTORY) {
            free_directory_list(*field);
            *field = list;
        } else {
            // The driver and metafile lists are exchanged inside the exclusive database section,
            // which lasts to the end of this block; the font list is exchanged outside it. Freeing
            // and replacing belong in the same section, or a reader could meet a freed list.
            tt_exclusive_database_section section;
            free_directory_list(*field);
            *field = list;
        }
        break;
    }
    case OPT_MULTITHREADING:
        // Only the first nested keyword counts. The bare option means full threading.
        if (item->negated)
            world->threading_mode = THREADING_NONE;
        else if (!has_value)
            world->threading_mode = THREADING_FULL;
        else
            world->threading_mode = static_cast<const tt_option_list *>(values)->row->code;
        break;
    case OPT_EXTENDED_FONT_SEARCH:
        // The field is stored in the negative sense, so 0 means the extended search is on.
        world->no_extended_font_search = item->negated ? -1 : 0;
        break;
    case OPT_VIDEO_MEMORY:
        if (item->negated) {
            world->video_memory_limit = NO_LIMIT;
        } else if (has_value) {
            int32_t bytes;
            // A refused number leaves the earlier limit in force.
            if (video_memory_bytes(static_cast<const tt_option_units *>(values)[0], &bytes))
                world->video_memory_limit = bytes;
        }
        break;
    case OPT_CAMERA_NEAR_LIMIT:
        if (has_value)
            world->camera_near_limit = static_cast<const float *>(values)[0];
        break;
    default:
        break;
    }
}

/* ---- the listing ---- */

void append_formatted(std::string &out, const char *format, const void *argument)
{
    // The formatter takes its argument by address and answers the end of the text it wrote; on a
    // null answer nothing is appended, so the caller's text keeps only its label.
    char buffer[64];
    char *end = core_formatter(buffer, buffer + sizeof buffer, format, argument);
    if (end)
        out.append(buffer, static_cast<size_t>(end - buffer));
}

void append_name(std::string &out, const tt_counted_text &name, bool quoted)
{
    // An empty name still shows as a pair of quotes in the quoted form, so that "application=" in
    // the listing is followed by a value. Unquoted, it adds nothing.
    if (!name.text || name.length <= 0) {
        if (quoted)
            out += "\"\"";
        return;
    }
    // The buffer has twice the name's length plus 8 bytes, so formatting has room to lengthen the
    // name: 10 bytes get 28.
    std::string buffer(static_cast<size_t>(name.length) * 2 + 8, '\0');
    char *end = quoted ? format_name(buffer.data(), buffer.data() + buffer.size(), &name, false)
                       : core_formatter(buffer.data(), buffer.data() + buffer.size(), "%n", &name);
    if (end)
        out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

void append_level_text(std::string &out, tt_world *world, int32_t severity)
{
    // The plain word comes first because applying a plain on or off clears the filters. With the
    // filters after it, the text can be given back as an option and rebuilds them.
    out += (world->message_mask & (1u << severity)) ? "off" : "on";
    static const char *const MODE_NAMES[] = {"disable", "enable", "once"};
    for (int16_t mode = FILTER_DISABLE; mode <= FILTER_ONCE; ++mode) {
        // The filters are counted before anything is written, since parentheses are needed only
        // for more than one. Two disabled entries and one shown once come out as
        // "on,disable=(3/4,3/9),once=7/1".
        int32_t n = 0;
        for (tt_message_filter *f = world->message_filters[severity]; f; f = f->next)
            n += f->mode == mode;
        if (n == 0)
            continue;
        out += ",";
        out += MODE_NAMES[mode];
        out += "=";
        if (n > 1)
            out += "(";
        bool first = true;
        for (tt_message_filter *f = world->message_filters[severity]; f; f = f->next) {
            if (f->mode != mode)
                continue;
            if (!first)
                out += ",";
            first = false;
            out += std::to_string(f->category) + "/" + std::to_string(f->number);
        }
        if (n > 1)
            out += ")";
    }
}

void append_conserve_parts(std::string &out, uint32_t flags)
{
    static const char *const PARTS[] = {"face list", "facings", "circles", "polyedges"};
    for (int i = 0; i < 4; ++i) {
        if (i)
            out += ",";
        // Parts that are off are written too, with "no". Naming all four makes the text
        // independent of the state it is applied to: 11 becomes "face list,facings,no
        // circles,polyedges" and yields 11 again from any start.
        if (!(flags & (1u << i)))
            out += "no ";
        out += PARTS[i];
    }
}

void append_directories(std::string &out, const tt_directory_list *list, bool parenthesised)
{
    // In the full listing commas also separate options, so several directories need parentheses
    // there. The answer for a single option stands alone and goes without them. The list must not
    // be null; both callers test that first.
    bool paren = parenthesised && list->count > 1;
    if (paren)
        out += "(";
    for (int32_t i = 0; i < list->count; ++i) {
        if (i)
            out += ",";
        append_name(out, list->directories[i], false);
    }
    if (paren)
        out += ")";
}

// A length of 0 means there is no name to show, either because no checker is set or because the
// hook that supplies the text is absent; callers report both as no checker.
tt_counted_text checker_name(const tt_world *world)
{
    if (world->event_checker_name && core_hooks.callback_name_text)
        return core_hooks.callback_name_text(world->event_checker_name);
    return tt_counted_text{nullptr, 0};
}

std::string system_options_listing(tt_world *world)
{
    std::string out;
    auto item = [&out](const std::string &text) {
        if (!out.empty())
            out += ",";
        out += text;
    };
    // Indexed by severity, so the order of these names has to follow the SEVERITY_ values.
    static const char *const LEVEL_NAMES[] = {"info", "warnings", "errors", "fatal errors"};
    for (int32_t severity = 0; severity < SEVERITY_COUNT; ++severity) {
        std::string text;
        // The parenthesised form is used only when filters exist; otherwise the severity shrinks
        // to its name, with "no " in front when its mask bit is set.
        if (world->message_filters[severity]) {
            text = std::string(LEVEL_NAMES[severity]) + "=(";
            append_level_text(text, world, severity);
            text += ")";
        } else {
            text = std::string((world->message_mask & (1u << severity)) ? "no " : "") + LEVEL_NAMES[severity];
        }
        item(text);
    }
    for (const tt_flag_name &f : LISTED_FLAGS) {
        bool on = (world->system_flags & f.bit) != 0;
        // Only a partial set needs the list of parts. With all four on the bare name is enough,
        // because apply_item turns the bare option into ALL_CONSERVE.
        if (f.bit == SYSTEM_CONSERVE_MEMORY && on && world->conserve_memory_flags != ALL_CONSERVE) {
            std::string text = "conserve memory=(";
            append_conserve_parts(text, world->conserve_memory_flags);
            item(text + ")");
            continue;
        }
        item(std::string(on ? "" : "no ") + f.name);
    }
    item(world->threading_mode == THREADING_NONE    ? "no multithreading"
         : world->threading_mode == THREADING_BASIC ? "multithreading=low"
                                                    : "multithreading");
    item(world->c_string_length == DEFAULT_C_STRING_LENGTH ? std::string("no C string length")
                                                           : "C string length=" + std::to_string(world->c_string_length));
    {
        std::string text = "application=";
        append_name(text, world->application, true);
        item(text);
    }
    item(world->message_limit == 0 ? std::string("no message limit")
                                   : "message limit=" + std::to_string(world->message_limit));
    item(world->string_history_limit == NO_LIMIT ? std::string("no string history limit")
                                                 : "string history limit=" + std::to_string(world->string_history_limit));
    // The bits are printed as a signed number because the option is read as one: with the top bit
    // set the listing shows a negative value, which apply_item casts back to the same bits.
    item(world->debug == 0 ? std::string("no debug") : "debug=" + std::to_string(static_cast<int32_t>(world->debug)));
    {
        std::string text = "camera near limit=";
        append_formatted(text, "%f", &world->camera_near_limit);
        item(text);
    }
    item(world->no_extended_font_search ? "no extended font search" : "extended font search");
    item(world->video_memory_limit == NO_LIMIT ? std::string("no video memory limit")
                                               : "video memory limit=" + std::to_string(world->video_memory_limit));
    item(world->processor_override == 0
             ? std::string("no processor override")
             : "processor override=" + std::to_string(static_cast<int32_t>(world->processor_override)));
    {
        tt_counted_text name = checker_name(world);
        if (name.length > 0) {
            std::string text = "event checker=";
            append_name(text, name, false);
            item(text);
        } else {
            item("no event checker");
        }
    }
    const struct {
        const char *name;
        const tt_directory_list *list;
    } directories[] = {{"font directory", world->font_directories},
                       {"driver directory", world->driver_directories},
                       {"metafile directory", world->metafile_directories}};
    for (const auto &d : directories) {
        if (!d.list || d.list->count == 0) {
            item(std::string("no ") + d.name);
        } else {
            std::string text = std::string(d.name) + "=";
            append_directories(text, d.list, true);
            item(text);
        }
    }
    return out;
}

/* The answer of one keyword; false when the keyword is not listed. */
bool one_option(tt_world *world, const std::string &k, std::string &out)
{
    auto is = [&k](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (k == n)
                return true;
        return false;
    };
    // The second argument is the value that means "none" for the option at hand; it differs
    // between them (0, NO_LIMIT or the default length) and must be the one apply_item stores on
    // negation.
    auto number_or_off = [&out](int32_t value, int32_t none) {
        out = value == none ? std::string("off") : std::to_string(value);
    };
    if (is({"info"}))
        append_level_text(out, world, SEVERITY_INFO);
    else if (is({"warning", "warnings"}))
        append_level_text(out, world, SEVERITY_WARNING);
    else if (is({"error", "errors"}))
        append_level_text(out, world, SEVERITY_ERROR);
    else if (is({"fatal error", "fatal errors"}))
        append_level_text(out, world, SEVERITY_FATAL);
    else if (is({"c string length"}))
        number_or_off(world->c_string_length, DEFAULT_C_STRING_LENGTH);
    else if (is({"message limit"}))
        number_or_off(world->message_limit, 0);
    else if (is({"string history limit"}))
        number_or_off(world->string_history_limit, NO_LIMIT);
    else if (is({"debug"}))
        number_or_off(static_cast<int32_t>(world->debug), 0);
    else if (is({"processor override"}))
        number_or_off(static_cast<int32_t>(world->processor_override), 0);
    else if (is({"video memory", "video memory limit"}))
        out = world->video_memory_limit == NO_LIMIT ? std::string("no video memory limit")
                                                    : std::to_string(world->video_memory_limit);
    else if (is({"camera near limit"}))
        append_formatted(out, "%f", &world->camera_near_limit);
    else if (is({"extended font search"}))
        out = world->no_extended_font_search ? "off" : "on";
    else if (is({"event checker"})) {
        tt_counted_text name = checker_name(world);
        if (name.length > 0)
            append_name(out, name, false);
        else
            out = "off";
    } else if (is({"application"}))
        append_name(out, world->application, false);
    else if (is({"font directory", "driver directory", "metafile directory"})) {
        // The first letter is enough to tell the three apart, since the test above has let only
        // these names through. A fourth directory option would need a fuller comparison.
        const tt_directory_list *list = k[0] == 'f'   ? world->font_directories
                                        : k[0] == 'd' ? world->driver_directories
                                                      : world->metafile_directories;
        if (!list || list->count == 0)
            out = "off";
        else
            append_directories(out, list, false);
    } else if (is({"conserve memory"})) {
        // The parts count only while the system flag is on, so bits left over with the flag off
        // are answered as "off".
        uint32_t f = (world->system_flags & SYSTEM_CONSERVE_MEMORY) ? world->conserve_memory_flags : 0;
        if (f == 0)
            out = "off";
        else if (f == ALL_CONSERVE)
            out = "on";
        else
            append_conserve_parts(out, f);
    } else if (is({"multithreading", "multi-threading", "multithreaded", "multi-threaded"})) {
        out = world->threading_mode == THREADING_NONE    ? "off"
              : world->threading_mode == THREADING_BASIC ? "low"
                                                         : "on";
    } else {
        // Plain flags have no branch of their own: any spelling in the keyword table works,
        // synonyms included. The test against OPT_FLAG_BASE keeps out rows such as "set debug",
        // whose code is not a bit.
        for (int32_t i = 0; i < SYSTEM_OPTION_ROW_COUNT; ++i) {
            const tt_option_keyword &row = SYSTEM_OPTION_ROWS[i];
            if (row.code >= OPT_FLAG_BASE && k == row.name) {
                out = (world->system_flags & static_cast<uint32_t>(row.code - OPT_FLAG_BASE)) ? "on" : "off";
                return true;
            }
        }
        return false;
    }
    return true;
}

} // namespace

TC_API void TC_Define_System_Options(const char *options)
{
    // Before start-up the whole call holds the start-up lock: it may make
    // the system record and start the system, as a first call does.
    std::unique_lock<std::recursive_mutex> starting;
    if (!started_world())
        starting = startup_lock();
    tt_world *world = _TOLVAR;
    tt_thread_context *context;
    if (!world || !world->started) {
        // Works before start-up: the message levels apply at once, so that
        // start-up itself is reported as asked.
        world = create_world();
        // Until start-up is done the call works in the primary context, without enter_routine.
        // Both `world` and `context` are fetched again once system_startup has run.
        context = &world->primary_context;
        context->routine_name = "Define_System_Options";
    } else {
        context = enter_routine("Define_System_Options");
    }
    tt_option_table *table = keyword_table(SYSTEM_OPTION_ROWS, SYSTEM_OPTION_ROW_COUNT);
    tt_option_list *list = nullptr;
    // A null text is parsed as an empty one. If parsing fails no option is applied, but a system
    // that was not running is still started below.
    bool parsed = option_parser(options ? options : "", table, &list, 0) != 0;

    if (parsed) {
        // This early pass looks only at message levels and only at the first nested keyword of
        // each. It puts a rough setting straight into the world, and the second pass starts from
        // that mask and works through the levels in full.
        for (tt_option_list *item = list; item; item = item->next) {
            int32_t severity = severity_of(item->row->code);
            if (severity < 0)
                continue;
            auto *first = static_cast<const tt_option_list *>(item->values);
            bool hide = item->negated || (item->value_count > 0 && first && first->row->code == 0);
            if (hide)
                world->message_mask |= 1u << severity;
            else
                world->message_mask &= ~(1u << severity);
        }
    }

    if (!world->started) {
        system_startup("Define_System_Options");
        world = _TOLVAR;
        context = current_context();
    }

    if (parsed) {
        // The filter lists are moved out of the world and edited through the swaps in apply_item,
        // then put back together with the finished mask. Every severity goes through this,
        // including those not named in the options, so both loops must cover the same range.
        uint32_t mask = world->message_mask;
        tt_message_filter *aside[SEVERITY_COUNT];
        for (int s = 0; s < SEVERITY_COUNT; ++s) {
            aside[s] = world->message_filters[s];
            world->message_filters[s] = nullptr;
        }
        uint32_t clear_debug = 0, set_debug = 0;
        for (tt_option_list *item = list; item; item = item->next)
            apply_item(world, item, aside, &mask, &clear_debug, &set_debug);
        // The list can go only after the last apply_item, which reads rows and values out of it.
        free_option_list(list);
        world->message_mask = mask;
        for (int s = 0; s < SEVERITY_COUNT; ++s)
            world->message_filters[s] = aside[s];
        // Set is applied after clear, so it wins whatever the order in the text: debug 12 with
        // clear 4 and set 1 gives (12 & ~4) | 1 = 9, and clearing and setting the same bit leaves
        // it set.
        world->debug = (world->debug & ~clear_debug) | set_debug;
    }

    // Changes may have piled up before continuous update was switched on, perhaps by this very
    // call, so a step is taken now instead of waiting for the next change.
    if ((world->system_flags & SYSTEM_CONTINUOUS_UPDATE) && world->pending_changes && context) {
        continuous_update_step();
    }
}

TC_API void TC_Show_System_Options(char *result)
{
    enter_routine("Show_System_Options");
    tt_world *world = _TOLVAR;
    if (!result || !world)
        return;
    std::string listing = system_options_listing(world);
    copy_result_string(result, listing.c_str(), static_cast<int32_t>(listing.size()), -1);
}

TC_API void TC_Show_One_System_Option(const char *keyword, char *result)
{
    enter_routine("Show_One_System_Option");
    tt_world *world = _TOLVAR;
    if (!keyword || !result || !world)
        return;
    // Text results are sized by this option, so it is asked before every
    // one of them: it is answered without the general lookup.
    if (std::strcmp(keyword, "c string length") == 0) {
        // Sixteen bytes hold any 32-bit number with its sign and end mark, and 3 is the length of
        // the preset "off", which stays when the default length is in force.
        char number[16] = "off";
        int32_t length = 3;
        if (world->c_string_length != DEFAULT_C_STRING_LENGTH)
            length = std::snprintf(number, sizeof number, "%d", static_cast<int>(world->c_string_length));
        copy_result_string(result, number, length, -1);
        return;
    }
    // Blanks are trimmed and runs of blanks made single; case matters.
    std::string k;
    // A blank is added only behind a non-blank, which drops leading ones and joins runs, tabs
    // included; at most one is left at the end for the loop below. "  message \t limit " becomes
    // "message limit".
    for (const char *p = keyword; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!k.empty() && k.back() != ' ')
                k += ' ';
        } else {
            k += *p;
        }
    }
    while (!k.empty() && k.back() == ' ')
        k.pop_back();
    std::string answer;
    // An unknown keyword leaves the caller's buffer untouched, so nothing in `result` tells it
    // apart from a call that was never made.
    if (one_option(world, k, answer))
        copy_result_string(result, answer.c_str(), static_cast<int32_t>(answer.size()), -1);
}
