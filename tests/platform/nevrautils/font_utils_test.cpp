// Text fonts of segments, text boxes, English font names and font option
// strings.
#include <gtest/gtest.h>

#include <string>

#include "platform/nevrautils/FontUtils.h"
#include "tests/graphics/manager/object/manager_fixture.h"

namespace {

using manager_test::ManagerTest;

// The quoting rule from both sides: a bare name gains single quotes, a name already in single or
// double quotes stays as it is, and a quote inside a bare name is doubled, so O'Brien Sans becomes
// 'O''Brien Sans'. In a list in brackets each name is quoted on its own and the blank after the
// comma goes. A string without a name option passes unchanged.
TEST(EFontMapperTest, FontNamesAreQuotedForUse)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"name=Arial,size=12pt", "name='Arial',size=12pt"},
        {"name=Times New Roman", "name='Times New Roman'"},
        {"name='Arial'", "name='Arial'"},
        {"name=\"Arial\", size=0.1 oru", "name=\"Arial\", size=0.1 oru"},
        {"name=(Arial Unicode MS, 'Simsun'),size=12pt", "name=('Arial Unicode MS','Simsun'),size=12pt"},
        {"name=O'Brien Sans", "name='O''Brien Sans'"},
        {"size=12pt,no transforms", "size=12pt,no transforms"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(EFontMapper::FixQuotesOnFontString(EString(c.in)).GetAsUTF8(), c.out) << c.in;
}

// Suffixes match in either case and may be stacked: -gdi-vector-ITALIC-BOLD goes as a whole.
// Unlikely-Family shows that a hyphen alone is no reason to cut.
TEST(FontUtilsNamesTest, EnglishNamesDropTheMarkupSuffixes)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"Unlikely Family 7-GDI-VECTOR", "Unlikely Family 7"},
        {"Unlikely Family 7-gdi-vector-ITALIC-BOLD", "Unlikely Family 7"},
        {"'Unlikely Family 7'", "Unlikely Family 7"},
        {"Unlikely-Family", "Unlikely-Family"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(FontUtils::GetEnglishFontName(EString(c.in)).GetAsUTF8(), c.out) << c.in;
    // A family fontconfig knows keeps its name (DejaVu Sans is installed
    // by the setup step).
    EXPECT_STREQ(FontUtils::GetEnglishFontName(EString("dejavu sans-GDI-VECTOR")).GetAsUTF8(), "DejaVu Sans");
}

class FontUtilsTest : public ManagerTest {};

TEST_F(FontUtilsTest, FontNameAndSizeAsInherited)
{
    manager->TC_Open_Segment("/comment");
    manager->TC_Set_Text_Font("name='Arial Unicode MS-GDI-VECTOR', size=0.25 oru");
    // item sets no font, so its name and size both come from /comment. sized sets the size alone:
    // its 12 pixels hide the inherited 0.25 oru while the name still comes from above.
    const TC_Key item = manager->TC_KOpen_Segment("item");
    manager->TC_Close_Segment();
    const TC_Key sized = manager->TC_KOpen_Segment("sized");
    manager->TC_Set_Text_Font("size=12 pixels");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    EString name;
    // The last argument picks the unit of the answer: 3 gives the size in oru, 1 further down
    // gives it in pixels.
    EXPECT_FLOAT_EQ(FontUtils::FindFontNameAndSize(item, name, 3), 0.25f);
    EXPECT_STREQ(name.GetAsUTF8(), "Arial Unicode MS-GDI-VECTOR");
    // The size in another unit than asked answers 0; the name still comes.
    EXPECT_EQ(FontUtils::FindFontNameAndSize(sized, name, 3), 0);
    EXPECT_STREQ(name.GetAsUTF8(), "Arial Unicode MS-GDI-VECTOR");
    EXPECT_FLOAT_EQ(FontUtils::FindFontNameAndSize(sized, name, 1), 12);
    // name still holds the font of the call before, so the check after this one shows that a bad
    // key also empties it.
    EXPECT_EQ(FontUtils::FindFontNameAndSize(-1, name, 3), 0);
    EXPECT_TRUE(name.IsEmpty());
}

TEST_F(FontUtilsTest, TextBoxLeavesNoScratchSegment)
{
    manager->TC_Open_Segment("/comment");
    // Starting from -1, a zero below proves that the call wrote both results.
    float width = -1, height = -1;
    // Without a display the core measures nothing.
    FontUtils::CalcTextBox(EString("two\nlines"), 0.2f, width, height, EString("Arial"));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // Counted while /comment is still open, because "." means the open segment.
    EXPECT_EQ(manager->TC_QShow_Existence(".", "subsegments"), 0);
    FontUtils::CalcTextBox(EString(""), 0.2f, width, height, EString("Arial"));
    EXPECT_EQ(width, 0);
    manager->TC_Close_Segment();
}

} // namespace
