/*
 * option_items_test.cpp - the core's option texts split into items: top
 * level commas only, "no " forms, values kept whole with their groups and
 * quotes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/stream/binding/option_items.h"

namespace {

using binding::Option_Item;
using binding::split_option_items;

// Renders the items as one string, so a single comparison checks their number, order, negation,
// names and values. The bar appears only when has_value is set, so an item with an empty value
// would read [x|] and one without a value [x].
std::string joined(std::vector<Option_Item> const &items)
{
    std::string out;
    for (Option_Item const &item : items) {
        out += "[";
        out += item.negated ? "no " : "";
        out += item.name;
        if (item.has_value)
            out += "|" + item.value;
        out += "]";
    }
    return out;
}

// Empty items between commas vanish and a run of blanks inside a name shrinks to one. An unclosed
// parenthesis or quote runs to the end of the text and stays in the value.
TEST(OptionItems, SplitsAtTopLevelCommas)
{
    struct Case {
        char const *text, *items;
    } const cases[] = {
        {"", ""},
        {"faces=on,edges=off", "[faces|on][edges|off]"},
        {"no culling, hidden  surfaces", "[no culling][hidden surfaces]"},
        {"culling=(view frustum,obscuration=(pixel threshold=5,use octree)),x",
         "[culling|(view frustum,obscuration=(pixel threshold=5,use octree))][x]"},
        {"name=\"a,b=(\", size=12 points", "[name|\"a,b=(\"][size|12 points]"},
        {",,faces=v^,", "[faces|v^]"},
        {"edges=(perimeters only", "[edges|(perimeters only]"},
        {"x='open", "[x|'open]"},
    };
    for (Case const &c : cases)
        EXPECT_EQ(joined(split_option_items(c.text)), c.items) << c.text;
}

TEST(OptionItems, StripsOneEnclosingPair)
{
    EXPECT_EQ(binding::strip_parentheses("(a, b)"), "a, b");
    // The first parenthesis closes before the end, so the outer two are no pair and must stay.
    EXPECT_EQ(binding::strip_parentheses("(a),(b)"), "(a),(b)");
    EXPECT_EQ(binding::strip_parentheses("((a))"), "(a)");
    EXPECT_EQ(binding::strip_parentheses("a"), "a");
    // The quoted parenthesis closes nothing; the last one does.
    EXPECT_EQ(binding::strip_parentheses("(\")\")"), "\")\"");
}

} // namespace
