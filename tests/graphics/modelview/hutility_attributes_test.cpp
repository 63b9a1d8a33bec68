// Tests of HUtility's attribute stack, option queries and HUserOptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/modelview/HUtility.h"

namespace {

// An option that is not set leaves m_data null, and a std::string must not be built from null. The
// result is empty for a missing option, which the tests use to see that a stored value is gone.
std::string user_option(const char *name)
{
    HUserOptions value;
    value.ShowOneUserOption(name);
    return value.m_data ? std::string(value.m_data) : std::string();
}

// Reads the colour of the segment that is open, so comparing two results only makes sense while
// the same segment stays open.
std::string colour()
{
    std::vector<char> text(4096, '\0');
    TC_Show_Color(text.data());
    return text.data();
}

// The HUtility calls under test work on the open segment, so every test runs inside /work. A test
// that opens further segments must close them again, or TearDown closes the wrong one.
class HUtilityAttributesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/work");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        TC_Reset_System();
    }
};

TEST_F(HUtilityAttributesTest, PushedColourKeepsItsCommasAsDollarsAndPopsExactly)
{
    TC_Set_Color("faces=red,edges=blue");
    std::string before = colour();
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(HUtility::PushAttribute("color"));
    // The pushed value is kept as a user option named "att " plus the attribute. Commas separate
    // entries in an option text, so a raw comma would split the value; it is stored as a dollar
    // and turned back by the pop.
    std::string stored = user_option("att color");
    EXPECT_EQ(stored.find(','), std::string::npos) << stored;
    EXPECT_NE(stored.find('$'), std::string::npos) << stored;

    TC_Set_Color("faces=green,edges=green");
    ASSERT_TRUE(HUtility::PopAttribute("color"));
    EXPECT_EQ(colour(), before);
    // Popping also removes the stored option, so a second pop would find nothing.
    EXPECT_EQ(user_option("att color"), "");
}

// Colour texts of every form the core prints come back exactly.
TEST_F(HUtilityAttributesTest, ColourTextsOfEveryFormRoundTrip)
{
    for (const char *text : {"faces=(diffuse=red,specular=white,gloss=20)", "R=0.25 G=0.5 B=0.75",
                             "faces=#3", "edges=light reddish blue", "markers=edges=green"}) {
        // Each text starts from no colour; otherwise parts set by the previous case would mix into
        // this one.
        TC_UnSet_Color();
        TC_Set_Color(text);
        std::string before = colour();
        ASSERT_FALSE(before.empty()) << text;
        ASSERT_TRUE(HUtility::PushAttribute("color")) << text;
        // With the colour removed, whatever is read after the pop can only have come from the
        // stored text.
        TC_UnSet_Color();
        ASSERT_TRUE(HUtility::PopAttribute("color")) << text;
        EXPECT_EQ(colour(), before) << text;
    }
}

TEST_F(HUtilityAttributesTest, PoppingANameNeverPushedChangesNothing)
{
    TC_Set_Color("faces=red");
    TC_Set_User_Options("other = 1");
    std::string before = colour();
    // A failed pop returns false and must leave both the current colour and unrelated user options
    // as they were.
    EXPECT_FALSE(HUtility::PopAttribute("color"));
    EXPECT_FALSE(HUtility::PopAttribute("visibility"));
    EXPECT_EQ(colour(), before);
    EXPECT_EQ(user_option("other"), "1");
}

TEST_F(HUtilityAttributesTest, ShowPushedAttributeFindsAValueOnlyOnce)
{
    // With a second argument, the push stores that text instead of reading the attribute from the
    // segment, so no visibility needs to be set first.
    HUtility::PushAttribute("visibility", "faces=off,edges=on");
    HUserOptions out;
    ASSERT_TRUE(HUtility::ShowPushedAttribute("visibility", out));
    ASSERT_NE(out.m_data, nullptr);
    EXPECT_STREQ(out.m_data, "faces=off,edges=on");
    HUserOptions again;
    // Showing a pushed value also takes it off, so the second call returns false.
    EXPECT_FALSE(HUtility::ShowPushedAttribute("visibility", again));
}

// Values far beyond 4095 characters push and come back whole.
TEST_F(HUtilityAttributesTest, LongValuesPushAndPopIntact)
{
    std::string value;
    // Builds "part0,part1,..." until it has at least 10000 characters. The many commas make the
    // exchange with dollars cover the whole length, not only the start.
    for (int i = 0; value.size() < 10000; ++i)
        value += "part" + std::to_string(i) + ",";
    value += "end";
    HUtility::PushAttribute("color", value.c_str());
    HUserOptions out;
    ASSERT_TRUE(HUtility::ShowPushedAttribute("color", out));
    ASSERT_NE(out.m_data, nullptr);
    EXPECT_EQ(out.m_length, static_cast<int>(value.size()));
    EXPECT_EQ(std::string(out.m_data), value);
}

TEST_F(HUtilityAttributesTest, PushFailsForAMissingOrUnsupportedAttribute)
{
    // Two different failures: here no colour is set, while below the line weight is set but is not
    // an attribute the stack handles. Neither may leave an option behind.
    EXPECT_FALSE(HUtility::PushAttribute("color"));
    TC_Set_Line_Weight(2.0);
    EXPECT_FALSE(HUtility::PushAttribute("line weight"));
    EXPECT_FALSE(HUtility::ShowOneUserOption("att line weight"));
}

TEST_F(HUtilityAttributesTest, EdgeWeightRoundTripsThroughTheStack)
{
    TC_Set_Edge_Weight(2.5);
    ASSERT_TRUE(HUtility::PushAttribute("edge weight"));
    // The weight is stored as text with six decimals. 2.5 survives that exactly; a value needing
    // more decimals would come back rounded.
    EXPECT_EQ(user_option("att edge weight"), "2.500000");
    TC_Set_Edge_Weight(7.0);
    ASSERT_TRUE(HUtility::PopAttribute("edge weight"));
    float weight = 0;
    TC_Show_Edge_Weight(&weight);
    EXPECT_FLOAT_EQ(weight, 2.5f);
}

TEST_F(HUtilityAttributesTest, ModifyPushedAttributeCombinesOldAndNew)
{
    TC_Set_Color("faces=red,edges=blue");
    ASSERT_TRUE(HUtility::PushAttribute("color"));
    ASSERT_TRUE(HUtility::ModifyPushedAttribute("color", "edges=green"));
    // The old and new values are combined in a temporary segment, which must be gone when the call
    // returns.
    EXPECT_FALSE(HUtility::SegmentExists("/att_temp"));
    TC_UnSet_Color();
    ASSERT_TRUE(HUtility::PopAttribute("color"));
    char faces[8192] = "", edges[8192] = "";
    TC_Show_One_Color("faces", faces);
    TC_Show_One_Color("edges", edges);
    // The faces keep the pushed red, and the edges take green in place of the pushed blue.
    EXPECT_STREQ(faces, "red");
    EXPECT_STREQ(edges, "green");
    // The pop above emptied the stack, so there is no value left to modify.
    EXPECT_FALSE(HUtility::ModifyPushedAttribute("color", "faces=blue"));
}

TEST_F(HUtilityAttributesTest, OptionQueries)
{
    TC_Set_Heuristics("hidden surfaces");
    TC_Set_User_Options("alpha = beta");
    char out[8192] = "";
    EXPECT_TRUE(HUtility::ShowOneHeuristic("hidden surfaces", out));
    EXPECT_FALSE(HUtility::ShowOneHeuristic("culling"));
    EXPECT_FALSE(HUtility::ShowOneRenderingOption("lod"));
    EXPECT_TRUE(HUtility::ShowOneUserOption("alpha", out));
    EXPECT_STREQ(out, "beta");
    EXPECT_FALSE(HUtility::ShowOneUserOption("gamma"));

    EXPECT_TRUE(HUtility::SegmentExists("/work"));
    EXPECT_FALSE(HUtility::SegmentExists("/nowhere"));
}

TEST_F(HUtilityAttributesTest, UserOptionExistsAnswersTheHighestSegmentSettingIt)
{
    // Each of the three opens is matched by a close below, which leads back to /work. The option
    // is set while only /tree is open, so neither a nor b has it locally.
    TC_Key top = TC_KOpen_Segment("/tree");
    TC_Set_User_Options("marker = high");
    TC_Key middle = TC_KOpen_Segment("a");
    TC_Key leaf = TC_KOpen_Segment("b");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    (void)middle;
    char value[8192] = "";
    // The search starts at /tree/a/b and has to climb two levels. It returns the key of the
    // segment that sets the option, and -1 if none does.
    EXPECT_EQ(HUtility::UserOptionExists(leaf, "marker", value), top);
    EXPECT_STREQ(value, "high");
    EXPECT_EQ(HUtility::UserOptionExists(leaf, "absent"), -1);
}

TEST_F(HUtilityAttributesTest, AnimationIsSuppressedForTheSubtree)
{
    TC_Key parent = TC_KOpen_Segment("/anim");
    TC_Key child = TC_KOpen_Segment("child");
    TC_Close_Segment();
    TC_Close_Segment();
    // Asked before suppressing, to show that animation is allowed by default. Afterwards the child
    // answers false although only its parent was changed.
    EXPECT_TRUE(HUtility::GetAllowAnimation(child));
    TC_Open_Segment_By_Key(parent);
    HUtility::SuppressAnimation();
    TC_Close_Segment();
    EXPECT_FALSE(HUtility::GetAllowAnimation(child));
}

// Does nothing; it gives the callback name used below a real function to refer to.
void noop_callback() {}

TEST_F(HUtilityAttributesTest, UnsetAttributesRemovesTheViewsChanges)
{
    TC_Define_Callback_Name("mv_noop", noop_callback);
    TC_Set_Callback("draw segment = mv_noop, draw segment tree = mv_noop, draw 3d geometry = mv_noop");
    // Makes sure the callbacks were really set. Otherwise the zero expected at the end would prove
    // nothing.
    ASSERT_NE(TC_Show_Existence("callbacks"), 0);
    TC_Set_Visibility("faces=off");
    TC_Set_Rendering_Options("lod");
    TC_Set_Heuristics("hidden surfaces, backplane culling");
    TC_Set_Color("faces=red");
    HUtility::UnsetAttributes();
    EXPECT_EQ(TC_Show_Existence("visibility"), 0);
    EXPECT_EQ(TC_Show_Existence("rendering options"), 0);
    EXPECT_FALSE(HUtility::ShowOneHeuristic("hidden"));
    // The colour is the one attribute set here that must survive the call.
    EXPECT_NE(TC_Show_Existence("color"), 0);
    EXPECT_EQ(TC_Show_Existence("callbacks"), 0);
}

// One input with the expected result, the three outputs, and the text as it must read after the
// call.
struct RGBCase {
    const char *text;
    bool ok;
    float r, g, b;
    const char *upper;
};

// The three outputs are written together or not at all. The text is changed to upper case in place
// even when reading fails, as "red" becoming "RED" shows.
TEST(HUtilityExtractRGB, ReadsAllThreeOrLeavesTheOutputs)
{
    const RGBCase cases[] = {
        {"r=0.1 g=0.2 b=0.3", true, 0.1f, 0.2f, 0.3f, "R=0.1 G=0.2 B=0.3"},
        {"R=1 G=0.5 B=0", true, 1.0f, 0.5f, 0.0f, "R=1 G=0.5 B=0"},
        {"r=0.4", false, -7, -8, -9, "R=0.4"},
        {"r=0.4 g=0.1", false, -7, -8, -9, "R=0.4 G=0.1"},
        {"r=0.4 b=0.1", false, -7, -8, -9, "R=0.4 B=0.1"},
        {"red", false, -7, -8, -9, "RED"},
    };
    for (RGBCase const &c : cases) {
        // A writable copy is needed, because the call changes the text and a string literal must
        // not be modified.
        std::string text = c.text;
        // Three different values outside the colour range make a partial write visible. For "r=0.4
        // g=0.1", r must still be -7 although its number could be read.
        float r = -7, g = -8, b = -9;
        EXPECT_EQ(HUtility::ExtractRGB(text.data(), r, g, b), c.ok) << c.text;
        EXPECT_FLOAT_EQ(r, c.r) << c.text;
        EXPECT_FLOAT_EQ(g, c.g) << c.text;
        EXPECT_FLOAT_EQ(b, c.b) << c.text;
        EXPECT_EQ(text, c.upper);
    }
}

TEST(HUserOptionsTest, CopiesOwnTheirText)
{
    HUserOptions a;
    EXPECT_EQ(a.m_data, nullptr);
    TC_Reset_System();
    TC_Open_Segment("/copy");
    TC_Set_User_Options("name = value");
    ASSERT_TRUE(a.ShowOneUserOption("name"));
    HUserOptions b(a);
    // Clearing the source first shows that the copy has its own text; a shared pointer would no
    // longer be valid here.
    a.Clear();
    ASSERT_NE(b.m_data, nullptr);
    EXPECT_STREQ(b.m_data, "value");
    // The length leaves out the terminating zero: "value" has 5 characters.
    EXPECT_EQ(b.m_length, 5);
    // A failed lookup also drops the value held before, so an old result cannot be mistaken for
    // the new one.
    EXPECT_FALSE(b.ShowOneUserOption("absent"));
    EXPECT_EQ(b.m_data, nullptr);
    TC_Close_Segment();
    TC_Reset_System();
}

}  // namespace
