// Character attributes of text items: set on one character, counted,
// taken off again, shown one by one, and refused when out of range.
#include <string>

#include "geometry/text.h"
#include "geometry/text_attributes.h"
#include "geometry_fixture.h"

namespace {

// Each test starts with the text "abc" in a clean segment, so the valid character offsets are 0, 1
// and 2. The helpers look the item up by its key on each call.
class CharacterAttributesTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        open_clean("/t");
        key_ = TC_KInsert_Text(0, 0, 0, "abc");
    }

    tt_text *text() { return item<tt_text>(key_); }

    int32_t attributed()
    {
        // Starts at -1 so that a call which writes nothing cannot pass for a count of 0.
        int32_t count = -1;
        TC_Show_Character_Attribute_Count(key_, &count);
        return count;
    }

    std::string shown(int32_t offset, const char *name)
    {
        // The filler separates a request that wrote nothing from one that wrote an empty text;
        // both occur in these tests.
        char out[256] = "unwritten";
        TC_Show_One_Character_Attribute(key_, offset, name, out);
        return out;
    }

    TC_Key key_ = -1;
};

TEST_F(CharacterAttributesTest, SizeOnOneCharacterAndTakenOffAgain)
{
    EXPECT_EQ(attributed(), 0);
    TC_MSet_Character_Attributes(key_, 0, "size=12 points");
    ASSERT_NE(text()->character_attributes, nullptr);
    EXPECT_EQ(attributed(), 1);
    EXPECT_EQ(text()->character_attributes[0].size, 12.0f);
    EXPECT_EQ(text()->character_attributes[2].mask, 0u);  // three entries, the others empty
    EXPECT_EQ(shown(0, "size"), "12 points");
    TC_MSet_Character_Attributes(key_, 2, "size=50%");
    EXPECT_EQ(attributed(), 2);
    EXPECT_EQ(shown(2, "size"), "50 %");

    TC_MSet_Character_Attributes(key_, 0, "no size");
    EXPECT_EQ(attributed(), 1);
    TC_MSet_Character_Attributes(key_, 2, "no size");
    EXPECT_EQ(attributed(), 0);
    // The array exists only while some character has an attribute: removing the last one frees it
    // and sets the pointer back to null.
    EXPECT_EQ(text()->character_attributes, nullptr);
}

TEST_F(CharacterAttributesTest, ValuesAreShownInOrder)
{
    TC_MSet_Character_Attributes(key_, 1, "rotation=30 fixed");
    EXPECT_EQ(shown(1, "rotation"), "30 fixed");
    // A new rotation replaces the old one as a whole, so "fixed" does not survive.
    TC_MSet_Character_Attributes(key_, 1, "rotation=45");
    EXPECT_EQ(shown(1, "rotation"), "45");
    TC_MSet_Character_Attributes(key_, 1, "slant=10, no width scale, omitted, name=(roman, 'My Font')");
    EXPECT_EQ(shown(1, "slant"), "10");
    // A "no" form can be a stored value of its own: "no width scale" is shown as "off". "no
    // omitted" further down clears its entry instead and shows an empty text.
    EXPECT_EQ(shown(1, "width scale"), "off");
    EXPECT_EQ(shown(1, "name"), "roman,`My Font`");
    // Everything, without separators: names, slant, width scale, rotation,
    // omitted.
    EXPECT_EQ(shown(1, "all"), "roman,`My Font`10off45on");
    TC_MSet_Character_Attributes(key_, 1, "no omitted, no rotation");
    EXPECT_EQ(shown(1, "omitted"), "");
    EXPECT_EQ(shown(1, "rotation"), "off");
    EXPECT_EQ(attributed(), 1);
}

TEST_F(CharacterAttributesTest, OutOfRangeRequestsChangeNothing)
{
    // A list is applied as a whole or not at all: in "size=12 points, slant=5, all" the first two
    // options are valid, yet the refused third must keep them from taking effect.
    const char *refused[] = {"size=0 points", "size=-2 px", "all", "everything", "name=\"\"", "rotation=sideways",
                             "size=12 points, slant=5, all", "colour=red"};
    for (const char *options : refused) {
        TC_MSet_Character_Attributes(key_, 0, options);
        EXPECT_EQ(text()->character_attributes, nullptr) << options;
    }
    // Offsets outside the text, and keys of other items.
    TC_MSet_Character_Attributes(key_, 3, "invisible");
    TC_MSet_Character_Attributes(key_, -1, "invisible");
    TC_MSet_Character_Attributes(TC_KInsert_Marker(0, 0, 0), 0, "invisible");
    EXPECT_EQ(attributed(), 0);
    TC_MSet_Character_Attributes(key_, 2, "invisible");
    EXPECT_EQ(attributed(), 1);
    EXPECT_EQ(shown(3, "invisible"), "unwritten");
    EXPECT_EQ(shown(2, "invisible"), "on");
}

TEST_F(CharacterAttributesTest, ChangesMarkTheItemOnce)
{
    // Inserting the text has set flags already, so they are cleared first. The second round sets
    // the same value again and expects no mark, since nothing changed.
    clear_change_flags(_TOLVAR->root);
    TC_MSet_Character_Attributes(key_, 0, "vertical offset=2 px");
    EXPECT_EQ(text()->geometry.header.change_flags & TEXT_MARK_CHARACTERS, TEXT_MARK_CHARACTERS);
    clear_change_flags(_TOLVAR->root);
    TC_MSet_Character_Attributes(key_, 0, "vertical offset=2 px");
    EXPECT_EQ(text()->geometry.header.change_flags & TEXT_MARK_CHARACTERS, 0u);
}

TEST_F(CharacterAttributesTest, EditsCarryTheAttributesAlong)
{
    TC_MSet_Character_Attributes(key_, 2, "invisible");
    const char16_t inserted[] = {u'x', u'y'};
    // At offset 0 nothing is removed and two characters go in, so the attribute on "c" moves from
    // offset 2 to 4. The next edit removes two characters from offset 3, "c" among them, and its
    // attribute goes too.
    ASSERT_TRUE(edit_text_characters(0, inserted, text(), 0, 0, 2));  // "xyabc"
    EXPECT_EQ(shown(4, "invisible"), "on");
    EXPECT_EQ(attributed(), 1);
    ASSERT_TRUE(edit_text_characters(0, nullptr, text(), 3, 2, 0));  // "xya"
    EXPECT_EQ(attributed(), 0);
    EXPECT_EQ(text()->character_attributes, nullptr);
}

} // namespace
