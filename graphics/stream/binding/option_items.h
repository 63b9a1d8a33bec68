/*
 * option_items.h - the items of an option text the core prints
 * ("faces=on, no edges, culling=(view frustum, obscuration=pixel
 * threshold=5)"), split for the handlers that parse such texts back into
 * records.
 *
 * The core prints its option texts itself, so the split is small: items
 * are separated by commas outside parentheses and quotes, "no " before an
 * item's name marks its off form, and the first '=' outside parentheses
 * and quotes separates the name from the value.
 */
#pragma once

#include <string>
#include <vector>

namespace binding {

struct Option_Item {
    std::string name;       // blanks trimmed and runs of blanks made one
    std::string value;      // blanks trimmed; "" when there is none
    bool negated = false;   // written "no <name>"
    bool has_value = false; // an '=' followed the name
};

/* The items of text, in order; empty items (",,") are dropped. */
std::vector<Option_Item> split_option_items(std::string const &text);

/* value without one pair of parentheses that encloses all of it. */
std::string strip_parentheses(std::string const &value);

/* Whether value is "on" ("" counts as on: a bare name), and whether it is
 * "off". */
bool is_on_value(Option_Item const &item);
bool is_off_value(Option_Item const &item);

} // namespace binding
