// Colour maps: the text and value forms, the default map, modification in
// place and the Show_ entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bare_root.h"
#include "attributes/color_map.h"
#include "attributes/net_lookup.h"
#include "runtime/world.h"
#include "runtime/hooks.h"
#include "tolvar.h"

namespace {

// Checks the colour map entry points against a segment "/maps" that SetUp opens in a newly reset
// system. Tests set a map as text or as values, then read it back through the Show_ entries or
// straight from the stored record with local(). The show helpers start from sentinel values, so a
// call that wrote nothing can be told from one that wrote an empty map. A test that needs the
// root's default attributes must call restart_with_root_defaults() first, since the fixture's root
// has none.
class ColorMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Color_Map_Test");
        TC_Open_Segment("/maps");
    }
    void TearDown() override
    {
        TC_Reset_System();
    }
    // Starts the system again with the root's default attributes, for
    // the tests that read them.
    void restart_with_root_defaults()
    {
        // Has to come before the reset, because the reset is what makes the root again.
        bare_root_.allow_defaults();
        TC_Reset_System();
        enter_routine("Color_Map_Test");
        TC_Open_Segment("/maps");
    }
    tt_bare_root bare_root_;  // the root is made without its default attributes

    static const tt_color_map *local()
    {
        tt_object_header *found = find_local_attribute(TYPE_COLOR_MAP, nullptr);
        if (found)
            release_reference(found);  // the list holds it
        // The lookup hands out a counted reference. Giving it back keeps the count balanced, so
        // callers must not hold the pointer across a later set or reset.
        return reinterpret_cast<const tt_color_map *>(found);
    }

    static std::string shown()
    {
        char buffer[2048] = "<untouched>";
        TC_Show_Color_Map(buffer);
        return buffer;
    }

    static int32_t count()
    {
        int32_t n = -1;
        TC_Show_Color_Map_Count(&n);
        return n;
    }
};

TEST_F(ColorMapTest, TheRootCarriesAnEmptyMapByDefault)
{
    restart_with_root_defaults();
    TC_Close_Segment();
    TC_Open_Segment("/");
    EXPECT_EQ(count(), 0);
}

TEST_F(ColorMapTest, AnEmptyTextSetsAnEmptyMap)
{
    TC_Set_Color_Map("");
    ASSERT_NE(local(), nullptr);
    EXPECT_EQ(local()->count, 0);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(count(), 0);
}

TEST_F(ColorMapTest, MalformedTextsSetNothing)
{
    // In turn: an empty item in the middle, at the end and at the front, an unclosed parenthesis,
    // an equals form outside parentheses, and a stray closing one.
    for (const char *bad : {"red, , blue", "red,blue,", ",red", "red, (blue", "red, bump=blue", "red, blue)"}) {
        TC_Set_Color_Map(bad);
        EXPECT_EQ(local(), nullptr) << bad;
    }
    // The bare root has no map to fall back on either, so both sentinels survive.
    EXPECT_EQ(shown(), "<untouched>");
    EXPECT_EQ(count(), -1);
}

TEST_F(ColorMapTest, AMaterialEndsTheListOfPlainColours)
{
    TC_Set_Color_Map("red, (diffuse=wood, specular=white), blue");
    EXPECT_EQ(count(), 3);
    char space[8] = "";
    int32_t n = -1;
    float values[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The map has three entries, but the value form stops at the material in second place, so n is
    // 1 and just values[0] to values[2] are written.
    TC_Show_Color_Map_By_Value(space, &n, values);
    EXPECT_EQ(std::string(space), "rgb");
    EXPECT_EQ(n, 1);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], 0.0f);
    EXPECT_FLOAT_EQ(values[2], 0.0f);
    EXPECT_FLOAT_EQ(values[3], -1.0f) << "nothing written past the plain colours";
    EXPECT_EQ(shown(), "red,(diffuse=wood,specular=white),blue");
}

TEST_F(ColorMapTest, ModifyingReplacesOnlyWhatTheMapHolds)
{
    TC_QSet_Color_Map();  // on the root, which the segment opened now is
    TC_Close_Segment();
    TC_Open_Segment("/");
    ASSERT_EQ(count(), 10);
    const std::string before = shown();
    const float three[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 8 + 3 is 11, one past the ten entries, so the whole call is refused and entries 8 and 9 are
    // not written either.
    TC_Modify_Color_Map_By_Value(8, "rgb", 3, three);
    EXPECT_EQ(shown(), before);
    const float two[6] = {1, 0, 0, 0, 0, 1};
    // 8 + 2 is exactly 10 and fits. Entry i starts at values[3 * i], so red lands at 24 to 26 and
    // blue at 27 to 29.
    TC_Modify_Color_Map_By_Value(8, "rgb", 2, two);
    EXPECT_EQ(count(), 10);
    char space[8];
    int32_t n = 0;
    float values[30];
    TC_Show_Color_Map_By_Value(space, &n, values);
    ASSERT_EQ(n, 10);
    EXPECT_FLOAT_EQ(values[24], 1.0f);
    EXPECT_FLOAT_EQ(values[26], 0.0f);
    EXPECT_FLOAT_EQ(values[27], 0.0f);
    EXPECT_FLOAT_EQ(values[29], 1.0f);
    // Green (index 2) is untouched.
    EXPECT_FLOAT_EQ(values[6], 0.0f);
    EXPECT_FLOAT_EQ(values[7], 1.0f);
    TC_Modify_Color_Map_By_Value(-1, "rgb", 1, two);
    TC_Modify_Color_Map_By_Value(0, "rgb", 0, two);
    TC_Modify_Color_Map_By_Value(0, "rgb", -2, two);
    EXPECT_EQ(count(), 10);
}

TEST_F(ColorMapTest, TheValueFormChecksItsSpace)
{
    const float hsv_bad[3] = {0, 0.8f, 0.5f};  // s above v
    TC_Set_Color_Map_By_Value("HSV", 1, hsv_bad);
    EXPECT_EQ(local(), nullptr);
    TC_Set_Color_Map_By_Value("rgb", -1, hsv_bad);
    EXPECT_EQ(local(), nullptr);
    const float hsv_good[6] = {0, 1, 1, 120, 0.5f, 1};
    TC_Set_Color_Map_By_Value("HSV", 2, hsv_good);
    ASSERT_EQ(count(), 2);
    // Equality, not a bit test: the value form may set the diffuse channel and nothing else.
    EXPECT_EQ(local()->flags, MATERIAL_DIFFUSE);
    // Hue 0 with s and v at 1 gives lightness 0.5 and chroma 1, which is pure red.
    EXPECT_NEAR(local()->entries[0].diffuse[0], 1.0f, 1e-5f);
    EXPECT_NEAR(local()->entries[0].diffuse[1], 0.0f, 1e-5f);
    // Hue 120 at v 1, s 0.5: lightness 0.75, chroma 0.5 -> (0.5, 1, 0.5).
    EXPECT_NEAR(local()->entries[1].diffuse[0], 0.5f, 1e-5f);
    EXPECT_NEAR(local()->entries[1].diffuse[1], 1.0f, 1e-5f);
    EXPECT_NEAR(local()->entries[1].diffuse[2], 0.5f, 1e-5f);
}

} // namespace
