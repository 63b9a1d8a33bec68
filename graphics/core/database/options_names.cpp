/*
 * options_names.cpp - canonical copies of user-supplied names
 * (trim_blanks, trim_blanks_wide, scan_name_token) and TC_Parse_String,
 * which splits a text into fields at a delimiter outside quotes and
 * parentheses.
 */
#include <cstring>

#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "database/options.h"
#include "runtime/world.h"

namespace {

bool is_blank_or_tab(unsigned c) { return c == ' ' || c == '\t'; }
bool is_quote(unsigned c) { return c == '"' || c == '\'' || c == '`'; }

/* The shared body of trim_blanks and scan_name_token: collapses runs of
 * blanks and tabs outside quotes and folds unquoted characters. With
 * `quotes` false quote characters are ordinary characters. */
void canonical_name(const char *text, tt_counted_text *output, bool quotes, bool keep_quotes)
{
    *output = tt_counted_text{nullptr, 0};
    if (!text)
        return;
    while (is_blank_or_tab(static_cast<unsigned char>(*text)))
        ++text;
    if (!*text)
        return;
    size_t room = std::strlen(text) + 1;
    char *copy = static_cast<char *>(pool_alloc(room));
    int32_t length = 0;
    bool pending_blank = false;
    for (const char *p = text; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (is_blank_or_tab(c)) {
            pending_blank = true;
            ++p;
            continue;
        }
        if (pending_blank) {
            copy[length++] = ' ';
            pending_blank = false;
        }
        if (quotes && is_quote(c)) {
            char q = *p++;
            if (keep_quotes)
                copy[length++] = q;
            while (*p) {
                if (*p == q) {
                    if (!keep_quotes && p[1] == q) {
                        copy[length++] = q;
                        p += 2;
                        continue;
                    }
                    break;
                }
                copy[length++] = *p++;
            }
            if (*p == q) {
                if (keep_quotes)
                    copy[length++] = q;
                ++p;
            }
            continue;
        }
        copy[length++] = static_cast<char>(latin1_fold[c]);
        ++p;
    }
    if (static_cast<size_t>(length) + 1 == room) {
        // Nothing was dropped (the usual name, looked up many times over):
        // the block already has the size the counted text implies, and is
        // freed by its length.
        copy[length] = '\0';
        *output = tt_counted_text{copy, length};
        return;
    }
    *output = make_counted_text(copy, length);
    pool_free(room, copy);
}

/* Tracks quotes and parentheses for TC_Parse_String. `open` and `close`
 * are swapped when the text is scanned backwards. */
struct field_state {
    char quote = 0;
    int level = 0;
};

/* Answers true when the character at hand is outside quotes and
 * parentheses (after taking it into account). */
bool parse_string_step(field_state &s, char c, char open, char close)
{
    if (s.quote) {
        if (c == s.quote)
            s.quote = 0;
        return false;
    }
    if (s.level > 0) {
        if (c == open)
            ++s.level;
        else if (c == close)
            --s.level;
        return false;
    }
    if (c == '"' || c == '\'' || c == '`') {
        s.quote = c;
        return false;
    }
    if (c == open) {
        s.level = 1;
        return false;
    }
    if (c == close) {
        // A closing parenthesis with none open resets the level.
        s.level = 0;
        return false;
    }
    return true;
}

} // namespace

void trim_blanks(const char *text, tt_counted_text *output)
{
    canonical_name(text, output, false, false);
}

void scan_name_token(const char *text, tt_counted_text *output, int32_t keep_quotes)
{
    canonical_name(text, output, true, keep_quotes != 0);
}

void trim_blanks_wide(const char16_t *text, tt_counted_wide_text *output)
{
    *output = tt_counted_wide_text{nullptr, 0};
    if (!text)
        return;
    while (*text == u' ' || *text == u'\t')
        ++text;
    if (!*text)
        return;
    size_t room = 1;
    while (text[room - 1])
        ++room;
    auto *copy = static_cast<char16_t *>(pool_alloc(sizeof(char16_t) * room));
    int32_t length = 0;
    bool pending_blank = false;
    for (const char16_t *p = text; *p; ++p) {
        if (*p == u' ' || *p == u'\t') {
            pending_blank = true;
            continue;
        }
        if (pending_blank) {
            copy[length++] = u' ';
            pending_blank = false;
        }
        copy[length++] = fold_wide_char(*p);
    }
    *output = make_counted_wide_text(copy, length);
    pool_free(sizeof(char16_t) * room, copy);
}

TC_API int TC_Parse_String(const char *text, const char *delimiter, int32_t index, char *result)
{
    enter_routine("Parse_String");
    if (!text || !delimiter || !result)
        return 0;
    const char d = delimiter[0];
    const size_t length = std::strlen(text);
    const char *start;
    const char *end;
    if (index >= 0) {
        field_state s;
        const char *p = text;
        for (int32_t skipped = 0; skipped < index; ++p) {
            if (!*p)
                return 0;
            if (parse_string_step(s, *p, '(', ')') && *p == d && d)
                ++skipped;
        }
        start = p;
        field_state f;
        while (*p && !(parse_string_step(f, *p, '(', ')') && *p == d && d))
            ++p;
        end = p;
    } else {
        // Backwards, where ")" opens and "(" closes.
        field_state s;
        const char *p = text + length;  // one past the character at hand
        for (int32_t skipped = 0; skipped < -index - 1; --p) {
            if (p == text)
                return 0;
            if (parse_string_step(s, p[-1], ')', '(') && p[-1] == d && d)
                ++skipped;
        }
        end = p;
        field_state f;
        while (p > text && !(parse_string_step(f, p[-1], ')', '(') && p[-1] == d && d))
            --p;
        start = p;
    }
    while (start < end && *start == ' ')
        ++start;
    while (end > start && end[-1] == ' ')
        --end;
    copy_result_string(result, start, static_cast<int32_t>(end - start), -1);
    return 1;
}
