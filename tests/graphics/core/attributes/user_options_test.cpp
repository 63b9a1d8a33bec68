// User options, unicode options, user indices and the user value: merging
// settings by option code, their text and length forms, the index array's
// order and growth, what one setting keeps of the others, and pointers
// kept in pointer-sized values.
#include "attributes_fixture.h"

#include "attributes/net_lookup.h"
#include "attributes/user_options.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace attribute_testing;

class UserOptionsTest : public AttributeStoreFixture {
protected:
    static std::string shown()
    {
        char buffer[256];
        std::strcpy(buffer, "untouched");
        TC_Show_User_Options(buffer);
        return buffer;
    }

    static int32_t shown_length()
    {
        int32_t length = -7;
        TC_Show_User_Options_Length(&length);
        return length;
    }

    static std::string one(const char *name)
    {
        char buffer[256];
        std::strcpy(buffer, "untouched");
        TC_Show_One_User_Option(name, buffer);
        return buffer;
    }

    static const tt_user_options *record_of(tt_segment *segment)
    {
        return reinterpret_cast<const tt_user_options *>(find_live_attribute(segment->attributes, TYPE_USER_OPTIONS));
    }
};

TEST_F(UserOptionsTest, LaterSettingMergesByCodeAndItsValuesWin)
{
    TC_Open_Segment("/s");
    TC_Set_User_Options("a=1, b=2");
    TC_Set_User_Options("b=3, c");
    EXPECT_EQ(shown(), "a=1,b=3,c");
    EXPECT_EQ(shown_length(), 9);
    // Codes follow first use in the whole system, not the order written.
    TC_Set_User_Options("d, a=4");
    EXPECT_EQ(shown(), "a=4,b=3,c,d");
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, NegatedItemIsStoredAndReadsOff)
{
    TC_Open_Segment("/s");
    TC_Set_User_Options("a=1");
    TC_Set_User_Options("no a");
    EXPECT_EQ(shown(), "no a");
    EXPECT_EQ(one("a"), "off");
    TC_Set_User_Options("flag");
    EXPECT_EQ(one("  flag "), "on");
    EXPECT_EQ(one("nothing"), "");
    int32_t length = -1;
    TC_Show_One_User_Option_Length("a", &length);
    EXPECT_EQ(length, 3);
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, QuotedNamesAndValuesCountTheirQuotes)
{
    struct quoted_case {
        const char *set;
        const char *written;
    };
    // Text values are kept as written. Capitals (back-quotes inside doubled)
    // and a double blank need the quotes; one blank between words does not.
    const quoted_case cases[] = {
        {"k=Big", "k=`Big`"},
        {"k=X`y`", "k=`X``y```"},
        {"k=two  blanks", "k=`two  blanks`"},
        {"k=one blank", "k=one blank"},
        {"k='kept Quoted'", "k='kept Quoted'"},  // a closed quoted part passes as it is
    };
    for (const quoted_case &c : cases) {
        TC_Reset_System();
        enter_routine("User_Options_Test");
        TC_Open_Segment("/s");
        TC_Set_User_Options(c.set);
        EXPECT_EQ(shown(), c.written) << c.set;
        EXPECT_EQ(shown_length(), static_cast<int32_t>(std::strlen(c.written))) << c.set;
        TC_Close_Segment();
    }
}

TEST_F(UserOptionsTest, ParenthesisedValueIsOneTextQuotedWhenWritten)
{
    TC_Open_Segment("/s");
    TC_Set_User_Options("v=(x,y,z), w=2");
    EXPECT_EQ(shown(), "v=`(x,y,z)`,w=2");
    EXPECT_EQ(one("v"), "(x,y,z)");
    int32_t length = -1;
    TC_Show_One_User_Option_Length("v", &length);
    EXPECT_EQ(length, 7);
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, TextThatDoesNotParseSetsNothing)
{
    TC_Open_Segment("/s");
    TC_Set_User_Options("a=1");
    TC_Set_User_Options("b=(1");
    EXPECT_EQ(shown(), "a=1");
    TC_Close_Segment();
    TC_Open_Segment("/empty");
    EXPECT_EQ(shown(), "untouched");
    EXPECT_EQ(shown_length(), -7);
    EXPECT_EQ(one("a"), "untouched");
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, IndexInsertedInOrderAndReplacedWhenSetAgain)
{
    tt_segment *s = segment("/s");
    TC_Open_Segment("/s");
    TC_Set_User_Index(9, 90);
    TC_Set_User_Index(3, 30);
    TC_Set_User_Index(7, 70);
    int32_t count = 0;
    int32_t indices[4] = {};
    intptr_t values[4] = {};
    TC_Show_User_Indices(&count, indices, values);
    ASSERT_EQ(count, 3);
    EXPECT_EQ((std::vector<int32_t>{indices[0], indices[1], indices[2]}), (std::vector<int32_t>{3, 7, 9}));
    EXPECT_EQ((std::vector<intptr_t>{values[0], values[1], values[2]}), (std::vector<intptr_t>{30, 70, 90}));

    TC_Set_User_Index(7, 77);
    TC_Show_User_Index_Count(&count);
    EXPECT_EQ(count, 3);
    intptr_t value = 0;
    EXPECT_EQ(TC_Show_One_User_Index(7, &value), -1);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(TC_Show_One_User_Index(8, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(record_of(s)->index_count, 3);
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, IndexArrayGrowsByOneUpTo32ThenByAFifth)
{
    tt_segment *s = segment("/s");
    TC_Open_Segment("/s");
    int32_t expected_capacity = 0;
    for (int32_t i = 0; i < 40; ++i) {
        // Insert at the front each time, so every pair moves.
        TC_Set_User_Index(1000 - i, i);
        const int32_t count = i + 1;
        if (count > expected_capacity)
            expected_capacity = expected_capacity < 32 ? expected_capacity + 1 : (expected_capacity * 12) / 10;
        ASSERT_EQ(record_of(s)->index_capacity, expected_capacity) << "after " << count;
    }
    EXPECT_EQ(expected_capacity, 45);  // 32, then 38, then 45
    int32_t count = 0;
    std::vector<int32_t> indices(40);
    std::vector<intptr_t> values(40);
    TC_Show_User_Indices(&count, indices.data(), values.data());
    ASSERT_EQ(count, 40);
    for (int32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(indices[static_cast<size_t>(i)], 961 + i);
        EXPECT_EQ(values[static_cast<size_t>(i)], 39 - i);
    }
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, EachKindKeepsTheOthers)
{
    TC_Open_Segment("/s");
    TC_Set_User_Index(5, 50);
    TC_Set_Unicode_Options(u"Wort=Wert");
    TC_Set_User_Options("a=1");
    TC_Set_User_Options("b=2");
    intptr_t value = 0;
    EXPECT_EQ(TC_Show_One_User_Index(5, &value), -1);
    EXPECT_EQ(value, 50);
    char16_t wide[64] = {};
    TC_Show_Unicode_Options(wide);
    EXPECT_EQ(std::u16string(wide), u"wort=Wert");
    int32_t length = 0;
    TC_Show_Unicode_Options_Length(&length);
    EXPECT_EQ(length, 9);
    TC_Show_One_Unicode_Option(u" WORT", wide);
    EXPECT_EQ(std::u16string(wide), u"Wert");

    TC_Set_User_Index(6, 60);
    TC_Set_Unicode_Options(u"zwei");
    EXPECT_EQ(shown(), "a=1,b=2");
    TC_Show_Unicode_Options(wide);
    EXPECT_EQ(std::u16string(wide), u"wort=Wert,zwei");
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, IndexSettingKeepsListsAliveWhenTheOldRecordGoes)
{
    // Each setting replaces a record that was never drawn, so the old one
    // is freed at once: the lists the new record took must not go with it.
    TC_Open_Segment("/s");
    TC_Set_User_Options("a=1, b=x y");
    TC_Set_Unicode_Options(u"u=v");
    TC_Set_User_Index(1, 10);
    TC_Set_User_Index(2, 20);  // a full array: a new, larger one
    TC_Set_User_Index(2, 21);  // replaced in place
    EXPECT_EQ(shown(), "a=1,b=x y");
    char16_t wide[16] = {};
    TC_Show_Unicode_Options(wide);
    EXPECT_EQ(std::u16string(wide), u"u=v");
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, PointersSurviveInIndexValuesAndTheUserValue)
{
    static int anchor;
    const intptr_t pointer = reinterpret_cast<intptr_t>(&anchor);
    const intptr_t wide_value = static_cast<intptr_t>(0x123456789ABCDEF0LL);
    TC_Open_Segment("/s");
    TC_Set_User_Index(1987081330, pointer);
    TC_Set_User_Index(-4, wide_value);
    intptr_t value = 0;
    ASSERT_EQ(TC_Show_One_User_Index(1987081330, &value), -1);
    EXPECT_EQ(reinterpret_cast<int *>(value), &anchor);
    ASSERT_EQ(TC_Show_One_User_Index(-4, &value), -1);
    EXPECT_EQ(value, wide_value);

    TC_Set_User_Value(wide_value);
    value = 0;
    TC_Show_User_Value(&value);
    EXPECT_EQ(value, wide_value);
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, NetFormsInheritFromAbove)
{
    TC_Open_Segment("/a");
    TC_Set_User_Options("who=a");
    TC_Set_User_Index(1, 11);
    TC_Close_Segment();
    TC_Open_Segment("/a/b");
    EXPECT_EQ(shown(), "untouched");
    char buffer[64] = {};
    TC_Show_Net_User_Options(buffer);
    EXPECT_STREQ(buffer, "who=a");
    int32_t length = 0;
    TC_Show_Net_User_Opt_Length(&length);
    EXPECT_EQ(length, 5);
    TC_Show_One_Net_User_Option("who", buffer);
    EXPECT_STREQ(buffer, "a");
    intptr_t value = 0;
    EXPECT_EQ(TC_Show_One_User_Index(1, &value), 0);
    EXPECT_EQ(TC_Show_One_Net_User_Index(1, &value), -1);
    EXPECT_EQ(value, 11);
    TC_Close_Segment();
    TC_QShow_One_User_Option("/a", "who", buffer);
    EXPECT_STREQ(buffer, "a");
}

TEST_F(UserOptionsTest, UserValueUnchangedKeepsItsRecord)
{
    tt_segment *s = segment("/s");
    TC_Open_Segment("/s");
    TC_Set_User_Value(3);
    tt_object_header *first = find_live_attribute(s->attributes, TYPE_USER_VALUE);
    TC_Set_User_Value(3);
    EXPECT_EQ(find_live_attribute(s->attributes, TYPE_USER_VALUE), first);
    TC_Set_User_Value(4);
    EXPECT_NE(find_live_attribute(s->attributes, TYPE_USER_VALUE), first);
    TC_Close_Segment();
}

/* The whole user-options text of the open segment. */
std::string whole_text()
{
    int32_t length = 0;
    TC_Show_User_Options_Length(&length);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    TC_Show_User_Options(text.data());
    text.resize(static_cast<size_t>(length));
    return text;
}

TEST_F(UserOptionsTest, AMillionOptionsGivenAThousandAtATimeEachCostOnce)
{
    // A thousand settings of a thousand new names each: were each setting
    // to copy or walk the options set before it, this would take minutes.
    tt_segment *s = segment("/s");
    TC_Open_Segment("/s");
    constexpr int kSettings = 1000;
    constexpr int kEach = 1000;
    std::string text;
    for (int setting = 0; setting < kSettings; ++setting) {
        text.clear();
        for (int i = 0; i < kEach; ++i) {
            if (i > 0)
                text += ',';
            text += "o" + std::to_string(setting * kEach + i) + "=" + std::to_string(i);
        }
        TC_Set_User_Options(text.c_str());
    }
    int64_t count = 0;
    for (const tt_option_list *item = record_of(s)->user_options; item; item = item->next)
        ++count;
    EXPECT_EQ(count, int64_t(kSettings) * kEach);
    EXPECT_EQ(one("o0"), "0");
    EXPECT_EQ(one("o999999"), "999");
    TC_Close_Segment();
}

TEST_F(UserOptionsTest, SettingsAndUnsettingsInAnyOrderKeepTheListInCodeOrder)
{
    // Random settings and unsettings of names from a small pool, against a
    // model: codes follow the order in which names were first used (since
    // they were last unset), values the last setting. Settings that add names at the end, replace the
    // last item, replace items inside and follow an unsetting all occur.
    std::mt19937 random(20260116u);
    std::vector<std::string> first_used;
    std::map<std::string, std::string> values;
    TC_Open_Segment("/s");
    for (int step = 0; step < 3000; ++step) {
        if (random() % 7 == 0 && !values.empty()) {
            auto it = values.begin();
            std::advance(it, random() % values.size());
            TC_UnSet_One_User_Option(it->first.c_str());
            // The name's row goes with the last item naming it: used again,
            // it is a new name.
            first_used.erase(std::find(first_used.begin(), first_used.end(), it->first));
            values.erase(it);
        } else {
            std::map<std::string, std::string> setting;
            for (int n = 1 + random() % 4; n > 0; --n)
                setting["n" + std::to_string(random() % 200)] = std::to_string(step);
            std::string text;
            for (auto const &[name, value] : setting) {
                text += (text.empty() ? "" : ",") + name + "=" + value;
                if (std::find(first_used.begin(), first_used.end(), name) == first_used.end())
                    first_used.push_back(name);
                values[name] = value;
            }
            TC_Set_User_Options(text.c_str());
        }
        std::string expected;
        for (std::string const &name : first_used)
            if (auto it = values.find(name); it != values.end())
                expected += (expected.empty() ? "" : ",") + name + "=" + it->second;
        ASSERT_EQ(whole_text(), expected) << step;
    }
    TC_Close_Segment();
}

} // namespace
