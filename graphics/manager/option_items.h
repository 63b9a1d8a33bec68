/*
 * option_items.h - reading option texts as the graphics core writes them
 * back (internal to graphics/manager): items separated by commas, each a
 * name, optionally "=" and a value; quotes (` " ') and parentheses enclose
 * commas and equals signs that belong to a name or a value, and a doubled
 * quote inside a quoted part stands for one quote.
 *
 * The readers work on narrow or UTF-16 text alike and never fail: a quote
 * or parenthesis left open is reported, and the text after it belongs to
 * the last item.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace option_items {

template <class Char>
bool is_quote(Char c)
{
    return c == Char('`') || c == Char('"') || c == Char('\'');
}

/* The items of `text`, split at the commas outside quotes and parentheses.
 * *balanced is false when a quote or a parenthesis is left open. */
template <class Char>
std::vector<std::basic_string_view<Char>> split(std::basic_string_view<Char> text, bool *balanced)
{
    std::vector<std::basic_string_view<Char>> items;
    size_t start = 0;
    int depth = 0;
    Char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        Char const c = text[i];
        if (quote) {
            // A doubled quote stays inside the quoted part.
            if (c == quote) {
                if (i + 1 < text.size() && text[i + 1] == quote)
                    ++i;
                else
                    quote = 0;
            }
        } else if (is_quote(c)) {
            quote = c;
        } else if (c == Char('(')) {
            ++depth;
        } else if (c == Char(')')) {
            if (depth > 0)
                --depth;
        } else if (c == Char(',') && depth == 0) {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    items.push_back(text.substr(start));
    if (balanced)
        *balanced = quote == 0 && depth == 0;
    return items;
}

/* The name of one item: the text before its first "=" outside quotes and
 * parentheses, blanks at its ends removed, and its quotes taken away (a
 * doubled quote read as one). *has_value tells whether "=" follows. */
template <class Char>
std::basic_string<Char> item_name(std::basic_string_view<Char> item, bool *has_value)
{
    std::basic_string<Char> name;
    bool value = false;
    int depth = 0;
    Char quote = 0;
    size_t i = 0;
    for (; i < item.size(); ++i) {
        Char const c = item[i];
        if (quote) {
            if (c == quote) {
                if (i + 1 < item.size() && item[i + 1] == quote) {
                    name.push_back(c);
                    ++i;
                } else {
                    quote = 0;
                }
            } else {
                name.push_back(c);
            }
            continue;
        }
        if (is_quote(c)) {
            quote = c;
            continue;
        }
        if (c == Char('=') && depth == 0) {
            value = true;
            break;
        }
        if (c == Char('('))
            ++depth;
        else if (c == Char(')') && depth > 0)
            --depth;
        name.push_back(c);
    }
    size_t first = 0;
    while (first < name.size() && name[first] == Char(' '))
        ++first;
    size_t last = name.size();
    while (last > first && name[last - 1] == Char(' '))
        --last;
    if (has_value)
        *has_value = value;
    return name.substr(first, last - first);
}

/* `value` with every back quote doubled, between back quotes: the form in
 * which a value of any text reads back as itself. */
template <class Char>
std::basic_string<Char> quoted_value(std::basic_string_view<Char> value)
{
    std::basic_string<Char> out;
    out.reserve(value.size() + 2);
    out.push_back(Char('`'));
    for (Char c : value) {
        out.push_back(c);
        if (c == Char('`'))
            out.push_back(c);
    }
    out.push_back(Char('`'));
    return out;
}

/* The inside of a back-quoted value with its doubled back quotes read as
 * one (what quoted_value was given). */
template <class Char>
std::basic_string<Char> unquoted_inside(std::basic_string_view<Char> inside)
{
    std::basic_string<Char> out;
    out.reserve(inside.size());
    for (size_t i = 0; i < inside.size(); ++i) {
        out.push_back(inside[i]);
        if (inside[i] == Char('`') && i + 1 < inside.size() && inside[i + 1] == Char('`'))
            ++i;
    }
    return out;
}

} // namespace option_items
