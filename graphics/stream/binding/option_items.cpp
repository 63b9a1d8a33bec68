/*
 * option_items.cpp - splitting the core's option texts into items (see
 * option_items.h). Linear in the text; never reads past its end.
 */
#include "graphics/stream/binding/option_items.h"

namespace binding {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(std::string const &text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && is_blank(text[first]))
        ++first;
    while (last > first && is_blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

/* Blanks trimmed, inner runs of blanks made one. */
std::string single_blanks(std::string const &text)
{
    std::string out;
    for (char c : trimmed(text)) {
        // Tabs and spaces alike come out as one space, so "view \t frustum" becomes "view frustum"
        // and a caller can compare names with plain string equality.
        if (is_blank(c)) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool is_quote(char c)
{
    return c == '"' || c == '\'' || c == '`';
}

} // namespace

std::vector<Option_Item> split_option_items(std::string const &text)
{
    std::vector<Option_Item> items;
    size_t start = 0;
    size_t equals = std::string::npos;
    int depth = 0;
    char quote = 0;
    // The loop takes one step past the text, where c is a made-up comma, so the last item is
    // closed by the same code as the others. In "a=(b,c),no d" the comma at 4 is inside
    // parentheses and passed over, the one at 7 ends a with the value "(b,c)", and the step at i =
    // 12 ends d, negated.
    for (size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : ',';
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            if (i < text.size())
                continue;
            c = ','; // an unclosed quote ends with the text
        }
        if (is_quote(c) && i < text.size()) {
            quote = c;
            continue;
        }
        if (c == '(') {
            ++depth;
            continue;
        }
        if (c == ')') {
            if (depth > 0)
                --depth;
            continue;
        }
        if (c == '=' && depth == 0 && equals == std::string::npos) {
            equals = i;
            continue;
        }
        // A parenthesis still open at the end of the text does not swallow the item: the made-up
        // comma closes it whatever the depth, and the depth starts again at 0.
        if (c != ',' || (depth > 0 && i < text.size()))
            continue;
        Option_Item item;
        size_t name_end = equals != std::string::npos ? equals : i;
        item.name = single_blanks(text.substr(start, name_end - start));
        if (equals != std::string::npos) {
            item.has_value = true;
            item.value = trimmed(text.substr(equals + 1, i - equals - 1));
        }
        // Blanks were already made single, so "no  edges" matches too, while a lone "no" has no
        // blank after it and stays an ordinary name.
        if (item.name.compare(0, 3, "no ") == 0) {
            item.negated = true;
            item.name.erase(0, 3);
        }
        // An item such as "=5" is kept with an empty name.
        if (!item.name.empty() || item.has_value)
            items.push_back(item);
        start = i + 1;
        equals = std::string::npos;
        depth = 0;
    }
    return items;
}

std::string strip_parentheses(std::string const &value)
{
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        return value;
    // The first '(' must close at the last character, not earlier
    // ("(a),(b)" keeps its parentheses).
    int depth = 0;
    // Parentheses inside quotes are text and must not move the depth.
    char quote = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (is_quote(c))
            quote = c;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0 && i + 1 < value.size())
            return value;
    }
    return trimmed(value.substr(1, value.size() - 2));
}

bool is_on_value(Option_Item const &item)
{
    // The comparison is exact: an item whose value is neither "on" nor "off" is neither on nor
    // off, unless it is negated.
    return !item.negated && (!item.has_value || item.value == "on");
}

bool is_off_value(Option_Item const &item)
{
    return item.negated || (item.has_value && item.value == "off");
}

} // namespace binding
