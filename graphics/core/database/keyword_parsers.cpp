/*
 * keyword_parsers.cpp - the shared word parsers of the core.
 */
#include "database/keyword_parsers.h"

#include <cstring>

#include "database/options.h"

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
        // Reading text[1] stays inside the text, because text[0] was an "o" and at worst the
        // terminator follows. "o" alone and "ox" both return here before *value is written.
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
    // The loop starts by stepping over the action character, then over blanks. " o " ends on the
    // terminator and gives 4, while "on" stops at "n" and gives 0.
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

// Only the components both texts have are compared: pattern "2.1" and version "2.1.5" run out of
// pattern after 1 = 1 and count as equal. So ">2.1" rejects 2.1.5 and "<=2.1" accepts it.
int32_t compare_versions(const char *pattern, const char *version)
{
    const char *pattern_end = version_scan_end(pattern);
    const char *version_end = version_scan_end(version);
    int32_t wanted = 0;
    int32_t have = 0;
    for (;;) {
        // The star is tested before a number is read and ends the comparison as equal, whatever
        // follows in the version. "2.*" therefore accepts 2.7, and "!=2.*" rejects it.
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
    // The two-character operators are tested before the single ones; otherwise "<=2" would be
    // taken as "<" with "=2" left as the pattern.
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
    // The outcome is a single bit and the operator a set of bits. For ">=2.1" and "2.1.0" the
    // outcome is 2, the set is 4 | 2 = 6, and 2 & 6 is not zero, so the answer is -1.
    return (compare_versions(pattern, version) & accepted) ? -1 : 0;
}
