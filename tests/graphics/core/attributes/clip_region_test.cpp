// The clip region attribute.
#include <gtest/gtest.h>

#include "attributes/clip_region.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Gives each test a freshly reset system with /clipped open, so that every clip region call lands
// on a segment holding no record from an earlier test.
class ClipRegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/clipped");
    }
    void TearDown() override { TC_Reset_System(); }

    static const tt_clip_region *record()
    {
        // Deleted records can still be linked in the list, so the walk tests the flag as well as
        // the type. The segment is dereferenced unchecked: /clipped must exist when this is
        // called.
        for (tt_object_header *a = find_one_segment("/clipped")->attributes; a; a = a->next)
            if (a->type == TYPE_CLIP_REGION && !(a->flags & OBJECT_DELETED))
                return reinterpret_cast<const tt_clip_region *>(a);
        return nullptr;
    }
};

TEST_F(ClipRegionTest, WorldSpaceOptions)
{
    // Case and leading blanks do not matter, and an abbreviation needs two letters: "wo" gives 1
    // but "w" gives 0. Null counts as no options.
    struct row {
        const char *text;
        uint32_t flags;
    } rows[] = {{"world space", 1}, {"  World", 1}, {"wo", 1}, {"WO", 1}, {"window", 0},
                {"w", 0},           {"", 0},        {"space", 0}, {nullptr, 0}};
    for (const row &r : rows)
        EXPECT_EQ(parse_clip_region_options(r.text), r.flags) << (r.text ? r.text : "null");
}

TEST_F(ClipRegionTest, SetAndShow)
{
    const float square[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    TC_Set_Polygonal_Clip_Region(4, square, "world space");
    int32_t loops = -1, count = -1;
    float points[12] = {};
    char options[32] = "untouched";
    TC_Show_Clip_Region(&loops, &count, points, options);
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(points[6], 0.5f);
    EXPECT_STREQ(options, "world space");
    // Kept only for its address; the next call replaces the record, so it must not be read after
    // that.
    const tt_clip_region *first = record();
    TC_Set_Polygonal_Clip_Region(4, square, "world space");
    EXPECT_NE(record(), first);  // the builder always makes a new record

    // A count of zero is valid even with null points and empties the region, unlike the rejected
    // calls in the next test.
    TC_Set_Polygonal_Clip_Region(0, nullptr, nullptr);
    TC_Show_Clip_Region_Size(&loops, &count, options);
    EXPECT_EQ(loops, 0);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(options, "");
}

TEST_F(ClipRegionTest, NegativeCountsChangeNothing)
{
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Set_Polygonal_Clip_Region(3, triangle, "");
    const tt_clip_region *kept = record();
    // A negative count and a positive count without points are both refused before the present
    // record is touched, so its address stays the same.
    TC_Set_Polygonal_Clip_Region(-1, triangle, "");
    TC_Set_Polygonal_Clip_Region(3, nullptr, "");
    EXPECT_EQ(record(), kept);
    EXPECT_EQ(record()->point_count, 3);
}

} // namespace
