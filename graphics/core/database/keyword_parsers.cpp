/*
 * keyword_parsers.cpp - the shared word parsers of the core.
 */
#include "database/keyword_parsers.h"

#include <cstring>

#include "attributes/color_targets.h"
#include "database/options.h"

namespace {

struct tt_target_spelling {
    const char *word;
    uint32_t mask;
};

/* Every spelling match_color_target_word accepts. */
const tt_target_spelling target_spellings[] = {
    {"front", TARGET_FRONT},
    {"back", TARGET_BACK},
    {"face", TARGET_FACES},
    {"faces", TARGET_FACES},
    {"face contrast", TARGET_FACE_CONTRAST},
    {"polygon contrast", TARGET_FACE_CONTRAST},
    {"edge", TARGET_EDGE},
    {"edges", TARGET_EDGE},
    {"edge contrast", TARGET_EDGE_CONTRAST},
    {"line", TARGET_LINE},
    {"lines", TARGET_LINE},
    {"polyline", TARGET_LINE},
    {"polylines", TARGET_LINE},
    {"line contrast", TARGET_LINE_CONTRAST},
    {"marker only", TARGET_MARKER_ONLY},
    {"markers only", TARGET_MARKER_ONLY},
    {"marker", TARGET_MARKERS},
    {"markers", TARGET_MARKERS},
    {"marker contrast", TARGET_MARKER_CONTRAST},
    {"markers contrast", TARGET_MARKER_CONTRAST},
    {"vertex", TARGET_VERTEX},
    {"vertices", TARGET_VERTEX},
    {"vertex contrast", TARGET_VERTEX_CONTRAST},
    {"text", TARGET_TEXT},
    {"text contrast", TARGET_TEXT_CONTRAST},
    {"window", TARGET_WINDOW},
    {"windows", TARGET_WINDOW},
    {"window contrast", TARGET_WINDOW_CONTRAST},
    {"cut edge", TARGET_CUT_EDGE},
    {"cut edges", TARGET_CUT_EDGE},
    {"cut face", TARGET_CUT_FACE},
    {"cut faces", TARGET_CUT_FACE},
    {"cut geometry", TARGET_CUT_GEOMETRY},
    {"light", TARGET_LIGHTING},
    {"lights", TARGET_LIGHTING},
    {"lighting", TARGET_LIGHTING},
    {"ambient", TARGET_AMBIENT},
    {"ambient light", TARGET_AMBIENT},
    {"ambient lights", TARGET_AMBIENT},
    {"ambient lighting", TARGET_AMBIENT},
};

constexpr size_t SPELLINGS = sizeof target_spellings / sizeof target_spellings[0];

/* Material channels an unset may name after a target: each code holds the
 * channel's colour bit and its texture bit. */
const tt_option_keyword channel_rows[] = {
    option_row(0x101, "diffuse", OPTION_NONE, 0, 0),      option_row(0x202, "specular", OPTION_NONE, 0, 0),
    option_row(0x404, "mirror", OPTION_NONE, 0, 0),       option_row(0x808, "transmission", OPTION_NONE, 0, 0),
    option_row(0x1010, "emission", OPTION_NONE, 0, 0),    option_row(0x20, "gloss", OPTION_NONE, 0, 0),
    option_row(0x40, "index", OPTION_NONE, 0, 0),         option_row(0x2000, "bump", OPTION_NONE, 0, 0),
    option_row(0x4000, "environment", OPTION_NONE, 0, 0),
};
const tt_option_keyword_table channels{static_cast<int32_t>(sizeof channel_rows / sizeof channel_rows[0]),
                                       channel_rows};

/* The colour-target table: every spelling of a single target or group,
 * and the words the recogniser leaves to its callers. */
struct tt_target_table {
    tt_option_keyword rows[SPELLINGS + 5];
    tt_target_table()
    {
        size_t n = 0;
        for (const tt_target_spelling &s : target_spellings)
            rows[n++] = option_row(static_cast<int32_t>(s.mask), s.word, OPTION_NESTED, OPTION_OPEN_LIST, 0, &channels);
        rows[n++] = option_row(static_cast<int32_t>(TARGET_POLYGON), "polygon", OPTION_NESTED, OPTION_OPEN_LIST, 0,
                               &channels);
        rows[n++] = option_row(static_cast<int32_t>(TARGET_POLYGON), "polygons", OPTION_NESTED, OPTION_OPEN_LIST, 0,
                               &channels);
        rows[n++] = option_row(static_cast<int32_t>(TARGET_GEOMETRY), "geometry", OPTION_NESTED, OPTION_OPEN_LIST, 0,
                               &channels);
        rows[n++] = option_row(static_cast<int32_t>(TARGET_EVERYTHING), "everything", OPTION_NESTED,
                               OPTION_OPEN_LIST, 0, &channels);
        rows[n++] = option_row(static_cast<int32_t>(TARGET_EVERYTHING), "all", OPTION_NESTED, OPTION_OPEN_LIST, 0,
                               &channels);
    }
};
const tt_target_table target_table;

} // namespace

tt_option_table *color_target_table()
{
    return keyword_table(target_table.rows,
                         static_cast<int32_t>(sizeof target_table.rows / sizeof target_table.rows[0]));
}

tt_option_list *parse_color_targets(int32_t flags, const char *text)
{
    tt_option_table *table = color_target_table();
    tt_option_list *list = nullptr;
    if (!text || !option_parser(text, table, &list, flags | PARSE_NAMES_ONLY))
        return nullptr;
    return list;
}

uint32_t match_color_target_word(const char *start, const char *end)
{
    if (!start || !end || end <= start)
        return 0;
    while (end > start && end[-1] == ' ')
        --end;
    const size_t length = static_cast<size_t>(end - start);
    for (const tt_target_spelling &s : target_spellings)
        if (std::strlen(s.word) == length && std::memcmp(s.word, start, length) == 0)
            return s.mask;
    return 0;
}

int32_t parse_boolean_word(const char *text, int32_t *value)
{
    if (!text || !value)
        return 0;
    int32_t result;
    switch (text[0]) {
    case 'f':
    case 'F':
    case 'n':
    case 'N':
        result = 0;
        break;
    case 't':
    case 'T':
    case 'y':
    case 'Y':
        result = -1;
        break;
    case 'o':
    case 'O':
        if (text[1] == 'f' || text[1] == 'F')
            result = 0;
        else if (text[1] == 'n' || text[1] == 'N')
            result = -1;
        else
            return 0;
        break;
    default:
        return 0;
    }
    *value = result;
    return -1;
}

const char *color_target_word(uint32_t bit)
{
    switch (bit) {
#define TT_COLOR_TARGET_CASE(name, value, text) \
    case value:                                 \
        return text;
        TT_COLOR_TARGETS(TT_COLOR_TARGET_CASE)
#undef TT_COLOR_TARGET_CASE
    default:
        return nullptr;
    }
}

int32_t parse_selection_action(const char *text)
{
    if (!text)
        return 0;
    while (*text == ' ')
        ++text;
    int32_t action;
    switch (*text) {
    case '^':
        action = SELECTION_ACTION_UP;
        break;
    case 'v':
    case 'V':
        action = SELECTION_ACTION_DOWN;
        break;
    case 'o':
    case 'O':
        action = SELECTION_ACTION_ON;
        break;
    case '*':
        action = SELECTION_ACTION_ANY;
        break;
    default:
        return 0;
    }
    for (++text; *text == ' '; ++text) {
    }
    return *text ? 0 : action;
}

namespace {

/* Outcomes of comparing a version with a pattern, and the operators as
 * sets of them. */
constexpr int32_t VERSION_LESS = 1;
constexpr int32_t VERSION_EQUAL = 2;
constexpr int32_t VERSION_GREATER = 4;

/* How far past each text's start a component may be read. */
constexpr size_t VERSION_SCAN_LIMIT = 2048;

/* The end bound of a scan: the limit past the start, or the text's end. */
const char *version_scan_end(const char *start)
{
    const void *nul = std::memchr(start, '\0', VERSION_SCAN_LIMIT);
    return nul ? static_cast<const char *>(nul) : start + VERSION_SCAN_LIMIT;
}

int32_t compare_versions(const char *pattern, const char *version)
{
    const char *pattern_end = version_scan_end(pattern);
    const char *version_end = version_scan_end(version);
    int32_t wanted = 0;
    int32_t have = 0;
    for (;;) {
        if (*pattern == '*')
            return VERSION_EQUAL;
        scan_integer(pattern_end, &pattern, &wanted);
        scan_integer(version_end, &version, &have);
        if (have > wanted)
            return VERSION_GREATER;
        if (have < wanted)
            return VERSION_LESS;
        if (*pattern != '.' || *version != '.' || pattern + 1 >= pattern_end || version + 1 >= version_end)
            return VERSION_EQUAL;
        ++pattern;
        ++version;
    }
}

} // namespace

int32_t match_version_pattern(const char *pattern, const char *version)
{
    if (!pattern || !version)
        return 0;
    int32_t accepted = VERSION_GREATER | VERSION_EQUAL;
    if (pattern[0] == '<' && pattern[1] == '=') {
        accepted = VERSION_LESS | VERSION_EQUAL;
        pattern += 2;
    } else if (pattern[0] == '>' && pattern[1] == '=') {
        pattern += 2;
    } else if (pattern[0] == '!' && pattern[1] == '=') {
        accepted = VERSION_LESS | VERSION_GREATER;
        pattern += 2;
    } else if (pattern[0] == '<') {
        accepted = VERSION_LESS;
        ++pattern;
    } else if (pattern[0] == '>') {
        accepted = VERSION_GREATER;
        ++pattern;
    }
    return (compare_versions(pattern, version) & accepted) ? -1 : 0;
}
