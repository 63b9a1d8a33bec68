// Option texts of tens of thousands of items: user and unicode options,
// conditions, diffuse texture lists, colour modifiers and colour names.
// Each text is parsed through its entry point and the record built is
// checked against what the grammar says the text means (first and last
// items, their count, a later item of one name replacing an earlier one),
// worked out here from the text alone. The texts are long enough that a
// parse quadratic in the text would take minutes under the sanitizers;
// their speed is measured in bench/core/option_parsers_bench.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "attributes/color_attribute.h"
#include "attributes/color_names.h"
#include "attributes/material.h"
#include "attributes/net_lookup.h"
#include "attributes/textures.h"
#include "attributes/user_options.h"
#include "database/definitions.h"
#include "database/options.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

constexpr int ITEMS = 50000;
// The last quarter of the items names the first quarter's names again.
constexpr int REPEATED = ITEMS / 4;

int name_index(int item) { return item >= ITEMS - REPEATED ? item - (ITEMS - REPEATED) : item; }

/* One item of a generated text: its name and the text it stands for once
 * written back. */
struct expected_item {
    std::string name;
    std::string written;
};

/* What a list that holds one item per name keeps of `items`: the names in
 * the order of their first use, each with its last item. */
std::vector<expected_item> by_first_use(const std::vector<expected_item> &items)
{
    std::vector<expected_item> kept;
    std::unordered_map<std::string, size_t> at;
    for (const expected_item &item : items) {
        auto found = at.find(item.name);
        if (found == at.end()) {
            at.emplace(item.name, kept.size());
            kept.push_back(item);
        } else {
            kept[found->second] = item;
        }
    }
    return kept;
}

std::string joined(const std::vector<expected_item> &items)
{
    std::string text;
    for (const expected_item &item : items) {
        if (!text.empty())
            text.push_back(',');
        text += item.written;
    }
    return text;
}

/* The longest chain of a growing keyword table. */
int longest_chain(const tt_option_table *table)
{
    int longest = 0;
    for (int32_t b = 0; b < table->bucket_count; ++b) {
        int length = 0;
        for (const tt_option_type *row = table->buckets[b]; row;
             row = reinterpret_cast<const tt_option_type *>(row->header.next))
            ++length;
        longest = std::max(longest, length);
    }
    return longest;
}

/* Short chains whatever the number of names: the tables grow, so a
 * lookup never walks more than a few dozen rows. */
constexpr int SHORT_CHAIN = 32;

class LongOptionTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Long_Option_Text_Test");
        TC_Open_Segment("/long");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        TC_Reset_System();
    }

    /* "u<k>=v<i>" items, every fifth one negated instead. */
    static std::vector<expected_item> user_items()
    {
        std::vector<expected_item> items;
        for (int i = 0; i < ITEMS; ++i) {
            const std::string name = "u" + std::to_string(name_index(i));
            items.push_back({name, i % 5 == 3 ? "no " + name : name + "=v" + std::to_string(i)});
        }
        return items;
    }

    static std::string shown_user_options()
    {
        int32_t length = -1;
        TC_Show_User_Options_Length(&length);
        std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, 'x');
        TC_Show_User_Options(buffer.data());
        return buffer.data();
    }

    /* The open segment's colour record, or null. */
    static const tt_color *color_record()
    {
        tt_object_header *found = find_local_attribute(TYPE_COLOR, nullptr);
        if (!found)
            return nullptr;
        release_reference(found);  // the segment still holds it
        return reinterpret_cast<const tt_color *>(found);
    }
};

TEST_F(LongOptionTextTest, UserOptionsKeepFirstUseOrderAndTheLastItemOfEachName)
{
    const std::vector<expected_item> items = user_items();
    TC_Set_User_Options(joined(items).c_str());
    const std::vector<expected_item> kept = by_first_use(items);
    ASSERT_EQ(kept.size(), static_cast<size_t>(ITEMS - REPEATED));
    const std::string expected = joined(kept);
    EXPECT_EQ(shown_user_options(), expected);
    int32_t length = -1;
    TC_Show_User_Options_Length(&length);
    EXPECT_EQ(length, static_cast<int32_t>(expected.size()));

    // The first name was set again in the last quarter; the last name once.
    char value[64] = "untouched";
    TC_Show_One_User_Option("u0", value);
    EXPECT_STREQ(value, ("v" + std::to_string(ITEMS - REPEATED)).c_str());
    TC_Show_One_User_Option("u37499", value);
    EXPECT_STREQ(value, "v37499");
    TC_Show_One_User_Option("u3", value);
    EXPECT_STREQ(value, "off") << "item 3 is negated and u3 is not named again";

    EXPECT_LE(longest_chain(user_option_table()), SHORT_CHAIN);
}

TEST_F(LongOptionTextTest, UnicodeOptionsKeepFirstUseOrderAndTheLastItemOfEachName)
{
    const std::vector<expected_item> items = user_items();
    const std::string narrow = joined(items);
    const std::u16string wide(narrow.begin(), narrow.end());
    TC_Set_Unicode_Options(wide.c_str());
    const std::string expected = joined(by_first_use(items));
    int32_t length = -1;
    TC_Show_Unicode_Options_Length(&length);
    ASSERT_EQ(length, static_cast<int32_t>(expected.size()));
    std::vector<char16_t> buffer(expected.size() + 1, u'x');
    TC_Show_Unicode_Options(buffer.data());
    EXPECT_EQ(std::u16string(buffer.data()), std::u16string(expected.begin(), expected.end()));
    EXPECT_LE(longest_chain(unicode_option_table()), SHORT_CHAIN);
}

TEST_F(LongOptionTextTest, UnsettingManyUserOptionsKeepsTheOthersInOrder)
{
    const std::vector<expected_item> items = user_items();
    TC_Set_User_Options(joined(items).c_str());
    std::vector<expected_item> kept = by_first_use(items);
    // Every other name, from the last to the first, and one no item holds.
    std::string names;
    for (size_t i = kept.size(); i-- > 0;)
        if (i % 2 == 0)
            names += kept[i].name + ",";
    names += "nowhere";
    std::vector<expected_item> left;
    for (size_t i = 1; i < kept.size(); i += 2)
        left.push_back(kept[i]);
    TC_UnSet_One_User_Option(names.c_str());
    ASSERT_EQ(left.size(), kept.size() / 2);
    EXPECT_EQ(shown_user_options(), joined(left));
}

TEST_F(LongOptionTextTest, OneListItemPerNameTheLaterAtTheEnd)
{
    std::vector<expected_item> items = user_items();
    tt_option_list *list = nullptr;
    ASSERT_EQ(option_parser(joined(items).c_str(), user_option_table(), &list, 0), -1);
    // The parser's own list: the names in the order of their last item.
    std::vector<expected_item> last_first;
    for (auto i = items.rbegin(); i != items.rend(); ++i)
        last_first.push_back(*i);
    std::vector<expected_item> expected = by_first_use(last_first);
    std::vector<std::string> names;
    for (const tt_option_list *item = list; item; item = item->next)
        names.push_back(std::string(item->row->name, static_cast<size_t>(item->row->name_length)));
    ASSERT_EQ(names.size(), expected.size());
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(names[i], expected[expected.size() - 1 - i].name) << "item " << i;
    const tt_option_list *first = list;
    EXPECT_EQ(first->negated, 0);
    ASSERT_EQ(first->value_count, 1);
    const tt_counted_text &value = static_cast<const tt_counted_text *>(first->values)[0];
    EXPECT_EQ(std::string(value.text, static_cast<size_t>(value.length)), "v12500") << "u12500, set once";
    free_option_list(list);
    EXPECT_EQ(user_option_table()->row_count, 0) << "each row went with the one item that named it";
}

TEST_F(LongOptionTextTest, ConditionsKeepTheLastPolarityOfEachName)
{
    std::vector<expected_item> items;
    for (int i = 0; i < ITEMS; ++i) {
        const std::string name = "c" + std::to_string(name_index(i));
        items.push_back({name, i % 3 == 1 ? "no " + name : name});
    }
    TC_Set_Conditions(joined(items).c_str());
    const std::vector<expected_item> kept = by_first_use(items);
    std::vector<char> buffer(joined(kept).size() + 64, 'x');
    TC_Show_Conditions(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), joined(kept));

    // Codes follow first use from 1 on; the slots grow 32 at a time.
    tt_option_table *table = condition_table();
    EXPECT_EQ(find_option_row(table, "c0", 2)->code, 1);
    const std::string last = kept.back().name;
    EXPECT_EQ(find_option_row(table, last.data(), static_cast<int32_t>(last.size()))->code,
              static_cast<int32_t>(kept.size()));
    EXPECT_EQ(condition_capacity(), (static_cast<int32_t>(kept.size()) + 1 + 31) / 32 * 32);
    EXPECT_LE(longest_chain(table), SHORT_CHAIN);
}

TEST_F(LongOptionTextTest, AnEmptiedConditionSlotIsTakenByTheNextName)
{
    tt_option_table *table = condition_table();
    std::vector<tt_option_type *> rows;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "k" + std::to_string(i);
        rows.push_back(add_condition_row(table, name.data(), static_cast<int32_t>(name.size())));
        ASSERT_EQ(rows.back()->code, i + 1);
    }
    // The table's own reference is the last: the rows go, their slots empty.
    release_reference(&rows[70]->header);
    release_reference(&rows[40]->header);
    EXPECT_EQ(condition_row(41), nullptr);
    EXPECT_EQ(condition_row(71), nullptr);
    EXPECT_EQ(add_condition_row(table, "again", 5)->code, 41);
    EXPECT_EQ(add_condition_row(table, "and again", 9)->code, 71);
    EXPECT_EQ(add_condition_row(table, "past", 4)->code, 101);
}

TEST_F(LongOptionTextTest, DiffuseTextureListsOfManyNames)
{
    std::string text = "diffuse texture=(";
    std::string written = "diffuse texture=(";
    for (int i = 0; i < ITEMS; ++i) {
        const std::string name = "t" + std::to_string(i);
        text += (i ? ", " : "") + name;
        written += (i ? "," : "") + name;
    }
    text += ")";
    written += ")";

    tt_material material{};
    ASSERT_EQ(parse_material_spec(text.data(), static_cast<int32_t>(text.size()), &material), -1);
    int count = 0;
    for (const tt_color_spec_item *item = material.diffuse_textures; item; item = item->next, ++count) {
        ASSERT_EQ(item->position, count);
        ASSERT_EQ((item->flags & SPEC_ITEM_LAST) != 0, item->next == nullptr) << "only the last ends the list";
    }
    EXPECT_EQ(count, ITEMS);
    std::vector<char> buffer(written.size() + 64);
    char *end = format_material(buffer.data(), buffer.data() + buffer.size(), &material, 0, false);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(buffer.data(), end), written);
    release_material(&material);

    // A second list in one specification starts again at position 0.
    const std::string again = "diffuse texture=(a0, a1, a2), specular=white, " + text;
    material = tt_material{};
    ASSERT_EQ(parse_material_spec(again.data(), static_cast<int32_t>(again.size()), &material), -1);
    end = format_material(buffer.data(), buffer.data() + buffer.size(), &material, MATERIAL_DIFFUSE_TEXTURE, false);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ("diffuse texture=" + std::string(buffer.data(), end), written);
    EXPECT_NE(material.flags & MATERIAL_SPECULAR, 0u);
    release_material(&material);

    // Through TC_Set_Color; then a value list whose first value is a
    // colour, which leaves position 0 out of the list.
    TC_Set_Color(text.c_str());
    const tt_color *record = color_record();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->nodes, nullptr);
    const tt_color_spec_item *list = record->nodes->material.diffuse_textures;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list->definition->name.text, 2), "t0");
    count = 0;
    for (const tt_color_spec_item *item = list; item; item = item->next)
        ++count;
    EXPECT_EQ(count, ITEMS);

    TC_UnSet_Color();
    std::string mixed = "diffuse=(red";
    for (int i = 1; i < ITEMS; ++i)
        mixed += ", t" + std::to_string(i);
    TC_Set_Color((mixed + ")").c_str());
    record = color_record();
    ASSERT_NE(record, nullptr);
    list = record->nodes->material.diffuse_textures;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->position, 1);
    EXPECT_EQ(std::string(list->definition->name.text, 2), "t1");
    count = 0;
    const tt_color_spec_item *last = nullptr;
    for (const tt_color_spec_item *item = list; item; item = item->next, ++count)
        last = item;
    EXPECT_EQ(count, ITEMS - 1);
    EXPECT_EQ(last->position, ITEMS - 1);
    EXPECT_NE(last->flags & SPEC_ITEM_LAST, 0u);
}

TEST_F(LongOptionTextTest, ManyModifiersMixAllTheWay)
{
    // "light" mixes 0.35 of the way to white each time and "dark" to
    // black: fifty thousand of them leave white and black.
    struct modifier_case {
        const char *word;
        float rgb;
    } cases[] = {{"light ", 1.0f}, {"dark ", 0.0f}};
    for (const modifier_case &c : cases) {
        std::string text;
        for (int i = 0; i < ITEMS; ++i)
            text += c.word;
        text += "red";
        TC_UnSet_Color();
        TC_Set_Color(text.c_str());
        float rgb[3] = {-1, -1, -1};
        char space[8] = "";
        TC_Show_Color_By_Value(nullptr, space, &rgb[0], &rgb[1], &rgb[2]);
        EXPECT_STREQ(space, "rgb") << c.word;
        for (float v : rgb)
            EXPECT_NEAR(v, c.rgb, 1e-5f) << c.word;
    }
}

TEST_F(LongOptionTextTest, ColourDefinitionOfManyNames)
{
    std::string names;
    for (int i = 0; i < ITEMS; ++i)
        names += (i ? "," : "") + std::string("N") + std::to_string(i);
    TC_Define_Color_Name(names.c_str(), "", "", "R=0 G=0.5 B=1");
    for (const char *name : {"n0", "n25000", "N49999"}) {
        TC_Set_Color(name);
        float rgb[3] = {-1, -1, -1};
        TC_Show_Color_By_Value(nullptr, nullptr, &rgb[0], &rgb[1], &rgb[2]);
        EXPECT_NEAR(rgb[0], 0.0f, 1e-5f) << name;
        EXPECT_NEAR(rgb[1], 0.5f, 1e-5f) << name;
        EXPECT_NEAR(rgb[2], 1.0f, 1e-5f) << name;
    }

    // Every entry sits in the chain of its table at the link that names it.
    auto check_table = [] {
        const tt_color_name_table *table = _TOLVAR->color_names;
        int32_t entries = 0;
        int longest = 0;
        for (int32_t b = 0; b < table->bucket_count; ++b) {
            int length = 0;
            for (tt_color_name *const *link = &table->buckets[b]; *link; link = &(*link)->chain_next) {
                EXPECT_EQ((*link)->chain_link, link);
                ++length;
            }
            entries += length;
            longest = std::max(longest, length);
        }
        EXPECT_EQ(entries, table->entry_count);
        EXPECT_LE(longest, SHORT_CHAIN);
    };
    check_table();
    ASSERT_NE(*find_color_name("n0", 2), nullptr);
    const int32_t before = _TOLVAR->color_names->entry_count;

    // A name of the definition defined again takes the whole definition.
    TC_Define_Color_Name("n25000", "", "", "R=1 G=0 B=0");
    EXPECT_EQ(*find_color_name("n0", 2), nullptr);
    EXPECT_EQ(*find_color_name("n49999", 6), nullptr);
    ASSERT_NE(*find_color_name("n25000", 6), nullptr);
    EXPECT_EQ(_TOLVAR->color_names->entry_count, before - ITEMS + 1);
    check_table();
}

} // namespace
