// The text path attribute: normalised on the way in, unchanged by a zero
// vector or the same direction, and out-of-plane directions flagged.
#include <gtest/gtest.h>

#include "attributes/attributes.h"
#include "attributes/text_path.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Keeps the segment /p at hand so that tests can look at the stored record and the segment's flags
// directly, beside what the show call reports.
class TextPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/p");
        segment_ = find_one_segment("/p");
    }
    void TearDown() override { TC_Reset_System(); }

    tt_object_header *record() { return find_live_attribute(segment_->attributes, TYPE_TEXT_PATH); }

    tt_segment *segment_ = nullptr;
};

TEST_F(TextPathTest, DirectionIsStoredAtUnitLength)
{
    TC_Set_Text_Path(2, 0, 0);
    // The outputs start with values that differ from the expected ones, so a component that is not
    // written fails the test.
    float x = 0, y = 9, z = 9;
    TC_Show_Text_Path(&x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    // The length is 5, so (0, 3, 4) is stored as (0, 0.6, 0.8).
    TC_Set_Text_Path(0, 3, 4);
    TC_Show_Text_Path(&x, &y, &z);
    EXPECT_FLOAT_EQ(y, 0.6f);
    EXPECT_FLOAT_EQ(z, 0.8f);
}

TEST_F(TextPathTest, ZeroVectorAndSameDirectionChangeNothing)
{
    TC_Set_Text_Path(0, 1, 0);
    tt_object_header *first = record();
    ASSERT_NE(first, nullptr);
    TC_Set_Text_Path(0, 0, 0);
    EXPECT_EQ(record(), first);
    // Normalising comes before the comparison: (0, 5, 0) becomes (0, 1, 0), equals what is stored,
    // and so keeps the same record.
    TC_Set_Text_Path(0, 5, 0);  // the same unit direction
    EXPECT_EQ(record(), first);
    float x = 9, y = 9, z = 9;
    TC_Show_Text_Path(&x, &y, &z);
    EXPECT_EQ(y, 1.0f);
}

TEST_F(TextPathTest, OutOfPlaneDirectionFlagsRecordAndSegment)
{
    TC_Set_Text_Path(1, 0, 0);
    EXPECT_FALSE(record()->flags & GEOMETRY_OUT_OF_PLANE);
    EXPECT_FALSE(segment_->contains & CONTAINS_OUT_OF_PLANE);
    // A direction with a z part marks the record and also the segment that contains it.
    TC_Set_Text_Path(0, 0, 1);
    EXPECT_TRUE(record()->flags & GEOMETRY_OUT_OF_PLANE);
    EXPECT_TRUE(segment_->contains & CONTAINS_OUT_OF_PLANE);
}

TEST_F(TextPathTest, NoLocalPathWritesNothing)
{
    // Without a local path the caller's variables must keep their values.
    float x = 7, y = 7, z = 7;
    TC_Show_Text_Path(&x, &y, &z);
    EXPECT_EQ(x, 7.0f);
}

} // namespace
