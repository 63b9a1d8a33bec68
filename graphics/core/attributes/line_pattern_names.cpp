/*
 * line_pattern_names.cpp - decorations, synonyms and standard names of
 * line and edge patterns, and their text form.
 *
 * Pattern texts are short (a few characters): the synonym test walks its
 * seven rows at every phase without building the repeated row texts.
 */
#include "attributes/line_pattern_names.h"

#include <cstring>

#include "database/options.h"
#include "runtime/memory_pool.h"

namespace {

/* A synonym row: a basic pattern repeated to SYNONYM_ROW_LENGTH
 * characters stands for its standard name. */
struct tt_pattern_synonym {
    const char *basic;
    int32_t period;
    const char *standard;
};

constexpr int32_t SYNONYM_ROW_LENGTH = 79;

constexpr tt_pattern_synonym pattern_synonyms[] = {
    {"-", 1, "-"},     {".", 1, "."},     {"-.", 2, "-."},      {"- ", 2, "- -"},
    {"-..", 3, "-.."}, {"-...", 4, "-..."}, {"-- ", 3, "-- --"},
};

constexpr const char *standard_names[PATTERN_CODE_LAST + 1] = {"-",   "-.",  "- -",    ".",       "-..",
                                                                "-...", "-- --", "center", "phantom", "finedot"};

/* Decoration groups of a character: 1 round, 2 square, 3 pointed, 4 bar,
 * 0 none. */
int decoration_group(char c)
{
    switch (c) {
    case '(':
    case ')':
        return 1;
    case '[':
    case ']':
        return 2;
    case '<':
    case '>':
        return 3;
    case '|':
        return 4;
    default:
        return 0;
    }
}

constexpr uint32_t start_codes[5] = {0, PATTERN_START_ROUND, PATTERN_START_SQUARE, PATTERN_START_POINTED, 0};
constexpr uint32_t second_codes[5] = {0, PATTERN_SECOND_ROUND, PATTERN_SECOND_SQUARE, PATTERN_SECOND_POINTED,
                                      PATTERN_SECOND_BAR};

uint32_t join_code(char c)
{
    switch (c) {
    case '@':
        return PATTERN_JOIN_ROUND;
    case '#':
        return PATTERN_JOIN_MITRE;
    case '^':
        return PATTERN_JOIN_BEVEL;
    default:
        return 0;
    }
}

/* True when [rest, rest + length) equals the row's basic pattern repeated
 * from `phase` on, within the row's length. */
bool matches_row(const char *rest, int32_t length, const tt_pattern_synonym &row, int32_t phase)
{
    if (phase + length > SYNONYM_ROW_LENGTH)
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (rest[i] != row.basic[(phase + i) % row.period])
            return false;
    return true;
}

/* The standard name a rest stands for, or null. */
const char *synonym_of(const char *rest, int32_t length)
{
    if (length <= 0)
        return nullptr;
    if (rest[0] == ' ' || rest[0] == '-' || rest[0] == '.') {
        for (const tt_pattern_synonym &row : pattern_synonyms)
            for (int32_t phase = 0; phase < row.period; ++phase)
                if (matches_row(rest, length, row, phase))
                    return row.standard;
    }
    if (length == 1 && rest[0] >= '0' && rest[0] <= '9')
        return standard_names[rest[0] - '0'];
    return nullptr;
}

bool put(char *&out, char *end, const char *text, size_t n)
{
    if (static_cast<size_t>(end - out) < n)
        return false;
    std::memcpy(out, text, n);
    out += n;
    return true;
}

/* The character a single decoration code is written with. */
struct tt_decoration_character {
    uint32_t code;
    char character;
};
#define TT_PATTERN_DECORATION_ROW(name, value, character) {name, character},
constexpr tt_decoration_character decoration_characters[] = {TT_PATTERN_DECORATIONS(TT_PATTERN_DECORATION_ROW)};
#undef TT_PATTERN_DECORATION_ROW

/* Writes the character of `code` (nothing for 0). */
bool put_code(char *&out, char *end, uint32_t code)
{
    if (!code)
        return true;
    for (const tt_decoration_character &row : decoration_characters)
        if (row.code == code)
            return put(out, end, &row.character, 1);
    return true;
}

} // namespace

const char *standard_pattern_name(int32_t code)
{
    if (code < 0 || code > PATTERN_CODE_LAST)
        code = 0;
    return standard_names[code];
}

bool normalize_line_pattern_name(const char *text, tt_counted_text *name, uint32_t *decorations)
{
    *name = tt_counted_text{nullptr, 0};
    *decorations = 0;
    if (!text)
        return true;
    const size_t length = strnlen(text, PATTERN_TEXT_LIMIT);
    if (length >= static_cast<size_t>(PATTERN_TEXT_LIMIT))
        return false;

    const char *first = text;
    const char *last = text + length;  // one past the last character
    while (first < last && *first == ' ')
        ++first;
    uint32_t codes = 0;

    // Prefix: the first character, then the second; a second character of
    // the first one's group adds nothing.
    if (first < last) {
        const int group = decoration_group(*first);
        if (group) {
            codes |= start_codes[group];
            ++first;
            if (first < last) {
                const int second = decoration_group(*first);
                if (second) {
                    if (second != group)
                        codes |= second_codes[second];
                    ++first;
                }
            }
        }
    }

    // Suffix: a join character last, then the end character before it.
    while (last > first && last[-1] == ' ')
        --last;
    if (last > first) {
        if (const uint32_t join = join_code(last[-1])) {
            codes |= join;
            --last;
        }
    }
    if (last > first) {
        switch (decoration_group(last[-1])) {
        case 1:
            codes |= PATTERN_END_ROUND;
            --last;
            break;
        case 2:
        case 4:
            codes |= PATTERN_END_SQUARE;
            --last;
            break;
        case 3:
            --last;
            break;
        default:
            break;
        }
    }

    // The rest, its synonym or itself, trimmed into the caller's copy. The
    // working copy keeps the rest terminated for trim_blanks.
    const int32_t rest_length = static_cast<int32_t>(last - first);
    const char *standard = synonym_of(first, rest_length);
    if (standard) {
        trim_blanks(standard, name);
    } else if (rest_length > 0) {
        char working[PATTERN_TEXT_LIMIT];
        std::memcpy(working, first, static_cast<size_t>(rest_length));
        working[rest_length] = '\0';
        trim_blanks(working, name);
    }
    *decorations = codes;
    return true;
}

char *write_line_pattern(char *out, char *end, const tt_counted_text &name, uint32_t decorations)
{
    const uint32_t start = decorations & PATTERN_START_CODES;
    const uint32_t second = decorations & PATTERN_SECOND_CODES;
    const uint32_t finish = decorations & PATTERN_END_CODES;
    const uint32_t join = decorations & PATTERN_JOIN_CODES;
    const auto single = [](uint32_t v) { return (v & (v - 1)) == 0; };
    if ((decorations & ~(PATTERN_START_CODES | PATTERN_SECOND_CODES | PATTERN_END_CODES | PATTERN_JOIN_CODES)) ||
        !single(start) || !single(second) || !single(finish) || !single(join))
        return out;

    char *p = out;
    bool ok = put_code(p, end, start) && put_code(p, end, second);
    if (ok) {
        if (name.length == 1 && name.text[0] == '.')
            ok = put(p, end, "...", 3);
        else if (name.length == 1 && name.text[0] == '-')
            ok = put(p, end, "---", 3);
        else if (name.length > 0)
            ok = put(p, end, name.text, static_cast<size_t>(name.length));
    }
    ok = ok && put_code(p, end, finish) && put_code(p, end, join);
    return ok ? p : nullptr;
}
