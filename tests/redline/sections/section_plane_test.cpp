/*
 * The section plane's numbers and its stored definition: the axis rule of
 * the diagonals, the distance a drag moves the plane, and the definition
 * text read back whatever its length.
 */
#include <gtest/gtest.h>

#include <string>

#include "redline/sections/section_definition.h"
#include "redline/sections/section_plane.h"

namespace {

// The index groups vectors by which component's sign differs from the other two: none gives 0, y
// gives 1, z gives 2, x gives 3. A vector and its opposite share an index, so (1, -2, 3) and (-1,
// 2, -3) both give 1. Zeros have no fixed sign: counted as plus, (0, 1, -1) would give 2, and
// counted as minus, (0, 0, 1) would give 2, yet the table wants 1 and 0.
TEST(SectionPlaneNumbers, DiagonalIndexFollowsTheSignsOfTheVector)
{
    struct Case {
        float v[3];
        int index;
    } const cases[] = {
        {{1, 2, 3}, 0},    {{-1, -2, -3}, 0}, {{0, 0, 1}, 0},  {{1, -2, 3}, 1}, {{-1, 2, -3}, 1},
        {{1, 2, -3}, 2},   {{-1, -2, 3}, 2},  {{1, -2, -3}, 3}, {{-1, 2, 3}, 3}, {{0, 1, -1}, 1},
    };
    for (Case const &c : cases)
        EXPECT_EQ(ESectionPlane::DiagonalIndex(c.v), c.index) << c.v[0] << " " << c.v[1] << " " << c.v[2];
}

// The normal gives only the sign, while the size is the motion's full length and not its
// projection: (3, 0, 4) gives sqrt(9 + 16) = 5, not 4. Motion square to the normal gives 0, and so
// does motion nearly square to it: (1000, 0, 0.5) has a component along the normal, but only
// 0.0005 of its length.
TEST(SectionPlaneNumbers, DragDistanceIsTheWholeMotionAlongOrAgainstTheNormal)
{
    float const normal[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
    ESectionPlane plane(normal, zero, nullptr);
    struct Case {
        float motion[3];
        float distance;
    } const cases[] = {
        {{0, 0, 100}, 100}, {{0, 0, -4}, -4}, {{3, 0, 4}, 5}, {{3, 0, -4}, -5}, {{1, 0, 0}, 0}, {{0, 0, 0}, 0},
        {{1000, 0, 0.5f}, 0},
    };
    for (Case const &c : cases)
        EXPECT_FLOAT_EQ(plane.SignedDistanceAlongNormal(c.motion), c.distance);
}

class SectionDefinitionText : public ::testing::Test {
protected:
    // A plane with every stored field set away from zero, so that a test can tell a kept value
    // from a reset one. It has no view, and so needs no scene.
    static ESectionPlane Written()
    {
        float const normal[3] = {0, 0, 1}, offset[3] = {0, 0, 5}, centre[3] = {5, 10, 15};
        ESectionPlane plane(normal, offset, nullptr);
        plane.SetCentre(centre);
        plane.SetSide(true);
        return plane;
    }
};

TEST_F(SectionDefinitionText, IsWrittenWithSixDecimals)
{
    ESectionPlane plane = Written();
    // Without a view the cut faces read as hidden; the text's last field
    // is the flag as the plane holds it.
    EXPECT_STREQ(plane.FormatDefinition(false).GetAsUTF8(),
                 "0.000000 0.000000 5.000000 0.000000 0.000000 1.000000 1#5.000000 10.000000 15.000000#0#0");
}

TEST_F(SectionDefinitionText, ReadsBackWhateverItsLength)
{
    std::string const head = "0.000000 0.000000 5.000000 0.000000 0.000000 1.000000 1";
    std::string const tail = "#5.000000 10.000000 15.000000#1#1";
    // The blanks stand between the side field and the first '#', so the centre and the grid flag
    // are found only if the whole text of over 5000 characters is read.
    for (size_t blanks : {size_t(0), size_t(5000)}) {
        float const zero[3] = {0, 0, 0};
        ESectionPlane plane(zero, zero, nullptr);
        std::string const text = head + std::string(blanks, ' ') + tail;
        ASSERT_TRUE(plane.ParseDefinition(text.c_str())) << blanks;
        EXPECT_FLOAT_EQ(plane.Offset()[2], 5);
        EXPECT_FLOAT_EQ(plane.Normal()[2], 1);
        EXPECT_TRUE(plane.Side());
        EXPECT_FLOAT_EQ(plane.Centre()[0], 5);
        EXPECT_FLOAT_EQ(plane.Centre()[1], 10);
        EXPECT_FLOAT_EQ(plane.Centre()[2], 15);
        EXPECT_TRUE(plane.GridHidden());
    }
}

// The seven numbers before the first '#' are enough: offset (1, 2, 3), normal (0, 1, 0), side 0.
// The centre and the grid flag then stay as the new plane had them.
TEST_F(SectionDefinitionText, MissingPartsKeepTheirDefaults)
{
    float const zero[3] = {0, 0, 0};
    ESectionPlane plane(zero, zero, nullptr);
    ASSERT_TRUE(plane.ParseDefinition("1 2 3 0 1 0 0"));
    EXPECT_FLOAT_EQ(plane.Offset()[0], 1);
    EXPECT_FLOAT_EQ(plane.Normal()[1], 1);
    EXPECT_FALSE(plane.Side());
    EXPECT_FLOAT_EQ(plane.Centre()[0], 0);
    EXPECT_FALSE(plane.GridHidden());
    // Empty parts are skipped, so the grid flag can stand second.
    ASSERT_TRUE(plane.ParseDefinition("1 2 3 0 1 0 -1##"));
    // A side of -1 must not end as true, which a plain test for nonzero would make it.
    EXPECT_FALSE(plane.Side());
}

// A refused text must leave the plane as it was, with no field half taken over. In "1 2 3 4 5 6#7
// 8 9" the 7 belongs to the centre and may not stand in for the missing side.
TEST_F(SectionDefinitionText, RefusesTextsWithoutTheSevenFields)
{
    for (char const *bad : {"abc", "", "#", "1 2 3 4 5 6", "1 2 3 4 5 6#7 8 9", "x 0 0 0 0 1 1#0 0 0"}) {
        // A fresh plane for each text, so that damage done by one cannot show up under the next.
        ESectionPlane plane = Written();
        EXPECT_FALSE(plane.ParseDefinition(bad)) << bad;
        EXPECT_FLOAT_EQ(plane.Offset()[2], 5) << bad;
        EXPECT_FLOAT_EQ(plane.Normal()[2], 1) << bad;
        EXPECT_TRUE(plane.Side()) << bad;
        EXPECT_FLOAT_EQ(plane.Centre()[1], 10) << bad;
    }
}

TEST(SectionDefinition, TheCutFaceFlagIsWrittenButNeverRead)
{
    // Both held values meet both written values, so a parser that took over the flag would fail
    // whichever way it went.
    for (bool held : {false, true}) {
        SectionDefinition d;
        d.cutFacesShown = held;
        ASSERT_TRUE(ParseSectionDefinition("0 0 5 0 0 1 1#5 10 15#0#1", d));
        EXPECT_EQ(d.cutFacesShown, held);
        ASSERT_TRUE(ParseSectionDefinition("0 0 5 0 0 1 1#5 10 15#0#0", d));
        EXPECT_EQ(d.cutFacesShown, held);
    }
    SectionDefinition d;
    d.cutFacesShown = true;
    EXPECT_EQ(FormatSectionDefinition(d),
              "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0#0.000000 0.000000 0.000000#0#1");
}

// Each number takes 39 digits, a point and 6 decimals, 46 characters; nine of them make 414 before
// signs and separators.
TEST(SectionDefinition, TheLargestNumbersAreWrittenWholeAndReadBack)
{
    // Every number at the float's largest magnitude: 39 digits before the
    // point each, over 400 characters in all.
    SectionDefinition d;
    for (int i = 0; i < 3; ++i) {
        d.offset[i] = -3.0e38f;
        d.normal[i] = 3.0e38f;
        d.centre[i] = -3.0e38f;
    }
    d.side = true;
    d.gridHidden = true;
    std::string const text = FormatSectionDefinition(d);
    EXPECT_GT(text.size(), 400u);
    // The text must still end in the grid flag 1 and the default cut face flag 0, which a cut-off
    // text would have lost.
    EXPECT_EQ(text.substr(text.size() - 4), "#1#0");
    SectionDefinition read;
    ASSERT_TRUE(ParseSectionDefinition(text.c_str(), read));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(read.offset[i], -3.0e38f);
        EXPECT_FLOAT_EQ(read.normal[i], 3.0e38f);
        EXPECT_FLOAT_EQ(read.centre[i], -3.0e38f);
    }
    EXPECT_TRUE(read.side);
    EXPECT_TRUE(read.gridHidden);
}

} // namespace
