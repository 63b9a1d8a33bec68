/*
 * color_targets.cpp - the words of colour targets: the spellings of single
 * targets and groups, the colour-target option table (with the material
 * channels an item may name), and the word of each target bit.
 */
#include "attributes/color_targets.h"

#include <cstring>

#include "database/options.h"
#include "database/search_types.h"

namespace {

// One accepted word and the target bits it stands for. Several words may share a mask, as "edge"
// and "edges" do, so a mask does not lead back to a single spelling.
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
// One channel table is shared by all rows of the target table, which hold its address, so it has
// to live as long as they do.
const tt_option_keyword_table channels{static_cast<int32_t>(sizeof channel_rows / sizeof channel_rows[0]),
                                       channel_rows};

/* The colour-target table: every spelling of a single target or group,
 * and the words the recogniser leaves to its callers. */
struct tt_target_table {
    // The 5 covers the words added by hand in the constructor: polygon, polygons, geometry,
    // everything and all. Adding another there without raising it would write past the array.
    tt_option_keyword rows[SPELLINGS + 5];
    tt_target_table()
    {
        size_t n = 0;
        for (const tt_target_spelling &s : target_spellings)
            rows[n++] = option_row(static_cast<int32_t>(s.mask), s.word, OPTION_NESTED, OPTION_OPEN_LIST, 0, &channels);
        // These last five words are accepted in option lists only. match_color_target_word
        // searches the spellings alone and returns 0 for "polygon".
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

// The row count is derived from the array, so it follows any change to the spellings or to the
// extra words.
tt_option_table *color_target_table()
{
    return keyword_table(target_table.rows,
                         static_cast<int32_t>(sizeof target_table.rows / sizeof target_table.rows[0]));
}

// PARSE_NAMES_ONLY is added to whatever flags the caller passes. Null comes back both for a null
// text and for one the parser refuses, so the result alone does not tell the two apart.
tt_option_list *parse_color_targets(int32_t flags, const char *text)
{
    tt_option_table *table = color_target_table();
    tt_option_list *list = nullptr;
    if (!text || !option_parser(text, table, &list, flags | PARSE_NAMES_ONLY))
        return nullptr;
    return list;
}

// Takes the half-open range from start to end, which needs no terminator. Matching is exact
// against lower-case words, so the text must be folded beforehand. A return of 0 means no match.
uint32_t match_color_target_word(const char *start, const char *end)
{
    if (!start || !end || end <= start)
        return 0;
    // Only trailing blanks are dropped: "edges " shrinks from 6 bytes to 5 and matches, while a
    // leading blank prevents a match. A range of blanks shrinks to length 0, which no spelling
    // has.
    while (end > start && end[-1] == ' ')
        --end;
    const size_t length = static_cast<size_t>(end - start);
    // The length must agree before bytes are compared, so "face" is not taken for the start of
    // "face contrast", and memcmp stays within the range.
    for (const tt_target_spelling &s : target_spellings)
        if (std::strlen(s.word) == length && std::memcmp(s.word, start, length) == 0)
            return s.mask;
    return 0;
}

// The cases are generated from the TT_COLOR_TARGETS list, so a new target there gets its word here
// without an edit. Two entries with the same value would not compile, as case labels must differ.
const char *color_target_word(uint32_t bit)
{
    switch (bit) {
#define TT_COLOR_TARGET_CASE(name, value, text) \
    case value:                                 \
        return text;
        TT_COLOR_TARGETS(TT_COLOR_TARGET_CASE)
#undef TT_COLOR_TARGET_CASE
    default:
        // Reached by zero, or by a combination of bits, unless the list has an entry with exactly
        // that value; callers must be ready for null.
        return nullptr;
    }
}

namespace {

/* A search names colour targets in the nested list of "color". */
const struct color_target_search_registration {
    // Hands over the function itself, not its result, so the option table is not requested while
    // static objects are still being constructed.
    color_target_search_registration() { set_search_family_table(SEARCH_COLOR, color_target_table); }
} color_target_search;

} // namespace
