// Text regions on the open text item: set, shown, cleared, refused
// counts, negated options, and the exclusive side of the database lock.
#include <cstring>
#include <string>

#include "geometry/text.h"
#include "geometry/text_attributes.h"
#include "geometry_fixture.h"

namespace {

// Each test starts with a text item already open, because the region calls take no key and act on
// whatever item is open. Opening the item after inserting it is therefore part of the setup.
class TextRegionTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        open_clean("/t");
        key_ = TC_KInsert_Text(0, 0, 0, "abc");
        TC_Open_Geometry(key_);
    }

    tt_text *text() { return item<tt_text>(key_); }

    // The buffer starts as "unwritten", so a show that writes nothing can be told apart from one
    // that writes an empty option string. The count starts at -1 for the same reason.
    std::string shown(int32_t *count = nullptr, float *points = nullptr)
    {
        char options[128] = "unwritten";
        int32_t n = -1;
        TC_Show_Text_Region(&n, points, options);
        if (count)
            *count = n;
        return options;
    }

    TC_Key key_ = -1;
    const float square_[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
};

TEST_F(TextRegionTest, SetShownAndCleared)
{
    TC_Set_Text_Region(3, square_, "alignment=center, relative coordinates");
    int32_t count = 0;
    float points[12] = {};
    // Options come back in a fixed order, not the order given: alignment was named first and is
    // shown last.
    EXPECT_EQ(shown(&count, points), "relative coordinates,alignment=center");
    EXPECT_EQ(count, 3);
    // Three points are nine floats. The check on points[9] then shows that the fourth point of
    // square_ was not stored or shown.
    EXPECT_EQ(std::memcmp(points, square_, sizeof(float) * 9), 0);
    EXPECT_EQ(points[9], 0.0f);

    TC_Set_Text_Region(4, square_, "window space,adjust direction,alignment=top");
    EXPECT_EQ(shown(&count), "window space,adjust direction,alignment=top");
    EXPECT_EQ(count, 4);

    // A count of zero removes the record itself, so its null pointers are never a fault.
    TC_Set_Text_Region(0, nullptr, nullptr);
    EXPECT_EQ(shown(&count), "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(text()->region, nullptr);
}

TEST_F(TextRegionTest, NegatedOptionsClearTheirBits)
{
    // Bits may be zero while the region still exists. "alignment=bottom" expects no bit, so it
    // reads the same as no alignment at all.
    struct Case {
        const char *options;
        uint32_t bits;
    } cases[] = {
        {"window space, no window space", 0},
        {"alignment=top, no alignment", 0},
        {"alignment=bottom", 0},
        {"relative coordinates, adjust direction, no relative coordinates", TEXT_REGION_ADJUST_DIRECTION},
        {"alignment=center", TEXT_REGION_ALIGN_CENTER},
    };
    for (const Case &c : cases) {
        TC_Set_Text_Region(1, square_, c.options);
        ASSERT_NE(text()->region, nullptr) << c.options;
        EXPECT_EQ(text()->region->options, c.bits) << c.options;
    }
}

TEST_F(TextRegionTest, CountsOutsideTheRecordChangeNothing)
{
    TC_Set_Text_Region(2, square_, "window space");
    const float five[15] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    TC_Set_Text_Region(5, five, "");
    TC_Set_Text_Region(-1, five, "");
    int32_t count = 0;
    float points[12] = {};
    EXPECT_EQ(shown(&count, points), "window space");
    EXPECT_EQ(count, 2);
    // The second point of square_ has x = 1. A refused call that had still copied its points would
    // show 9 here.
    EXPECT_EQ(points[3], 1.0f);
    // Options that do not parse change nothing either.
    TC_Set_Text_Region(1, five, "sideways");
    EXPECT_EQ(shown(&count), "window space");
    EXPECT_EQ(count, 2);
}

TEST_F(TextRegionTest, OnlyAnOpenTextItemTakesARegion)
{
    TC_Close_Geometry();
    TC_Set_Text_Region(1, square_, "");
    EXPECT_EQ(text()->region, nullptr);
    EXPECT_EQ(shown(), "unwritten");
    TC_Key marker = TC_KInsert_Marker(0, 0, 0);
    TC_Open_Geometry(marker);
    TC_Set_Text_Region(1, square_, "");
    EXPECT_EQ(shown(), "unwritten");
    TC_Close_Geometry();
}

TEST_F(TextRegionTest, SettingTakesTheExclusiveSide)
{
    tt_world *world = _TOLVAR;
    world->threading_mode = THREADING_FULL;
    {
        // A thread that reads the database may not change the region.
        tt_shared_database_section reading;
        TC_Set_Text_Region(1, square_, "");
    }
    EXPECT_EQ(text()->region, nullptr);
    // The reading section ended with its block, so the same call that was refused above now takes
    // effect.
    TC_Set_Text_Region(1, square_, "");
    world->threading_mode = THREADING_NONE;
    EXPECT_NE(text()->region, nullptr);
}

TEST_F(TextRegionTest, TheItemIsMarked)
{
    // Inserting and opening the item may leave marks of their own, so they are cleared first.
    clear_change_flags(_TOLVAR->root);
    TC_Set_Text_Region(1, square_, "");
    // Masking and comparing with the whole mark demands every bit of it. A plain non-zero test
    // would pass with one.
    EXPECT_EQ(text()->geometry.header.change_flags & TEXT_MARK_RESHAPED, TEXT_MARK_RESHAPED);
}

} // namespace
