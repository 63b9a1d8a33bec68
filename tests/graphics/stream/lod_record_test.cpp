// Level-of-detail record: layout, empty and old-target handlers, level
// arrays growing in steps of ten, nested records and their depth limit.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/stream/lod_record.h"
#include "graphics/stream/point_records.h"
#include "tests/graphics/stream/record_test_util.h"

namespace {

// Returns a new object. The test that writes one by itself deletes it, while those passed to
// AddObject are left to the TK_LOD. The x value tells the polylines apart after reading.
TK_Polypoint *polyline(float x)
{
    auto *p = new TK_Polypoint('L');
    float pts[6] = {x, 0, 0, x, 1, 0};
    p->SetPoints(2, pts);
    return p;
}

/* A toolkit that reads levels of detail. */
class Lod_Toolkit : public Msg_Toolkit {
public:
    // The plain toolkit has no TK_LOD at 0x19, and nested records are looked up through the
    // toolkit too, so the handler has to be installed before reading.
    Lod_Toolkit() { SetOpcodeHandler(0x19, new TK_LOD); }
};

} // namespace

TEST(LodRecord, OneLevelLayout)
{
    Test_Toolkit tk;
    TK_LOD lod;
    ASSERT_TRUE(lod.AddObject(1, polyline(2)));
    Bytes rec = write_record(tk, lod);
    TK_Polypoint *alone = polyline(2);
    Bytes line = write_record(tk, *alone);
    delete alone;
    // After the opcode comes the level number, then each object as a complete record with its own
    // opcode. 0x00 ends the level and 0xFF the record. Level 0 is empty and is left out.
    Bytes expected = bytes({0x19, 0x01});
    expected.insert(expected.end(), line.begin(), line.end());
    put8(expected, 0x00);
    put8(expected, 0xFF);
    EXPECT_EQ(rec, expected);
}

TEST(LodRecord, EmptyOrOldTargetWritesNothing)
{
    {
        Test_Toolkit tk;
        TK_LOD lod;
        // Starting from TK_Error proves that the normal status was set by the write and is not a
        // leftover.
        TK_Status status = TK_Error;
        EXPECT_TRUE(write_record(tk, lod, &status).empty());
        EXPECT_EQ(status, TK_Normal);
    }
    Test_Toolkit old;
    old.SetTargetVersion(906);
    TK_LOD lod;
    // The object makes the record non-empty, so only the target version can be the reason that
    // nothing is written.
    lod.AddObject(0, polyline(1));
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(old, lod, &status).empty());
    EXPECT_EQ(status, TK_Normal);
}

TEST(LodRecord, LevelsGrowInStepsOfTen)
{
    Lod_Toolkit tk;
    TK_LOD lod;
    // read_record takes the body without the opcode: level 3, its end, the record's end. Level 3
    // needs four slots, which rounds up to 10.
    ASSERT_EQ(read_record(tk, lod, bytes({3, 0x00, 0xFF})), TK_Normal);
    EXPECT_EQ(lod.GetLevelsAllocated(), 10);
    EXPECT_EQ(lod.GetHighestLevel(), 3);
    // The same object is read into again, so its array must grow from 10. Level 25 needs 26 slots,
    // which rounds up to 30.
    ASSERT_EQ(read_record(tk, lod, bytes({25, 0x00, 0xFF})), TK_Normal);
    EXPECT_EQ(lod.GetLevelsAllocated(), 30);
    EXPECT_EQ(lod.GetHighestLevel(), 25);
}

TEST(LodRecord, LevelsRoundTripInSmallBlocks)
{
    Lod_Toolkit tk;
    TK_LOD lod;
    lod.AddObject(0, polyline(1));
    lod.AddObject(0, polyline(2));
    // Level 12 lies beyond the first ten slots, and levels 1 to 11 stay empty, so the reader must
    // also cope with a gap.
    lod.AddObject(12, polyline(3));
    auto *inner = new TK_LOD;
    inner->AddObject(2, polyline(4));
    lod.AddObject(12, inner);
    Bytes rec = write_record(tk, lod);
    // Block 1 breaks the input after every byte, so reading has to resume in the middle of nested
    // records and numbers.
    for (int block : {0, 1, 7}) {
        TK_LOD in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), block), TK_Normal) << block;
        EXPECT_EQ(in.GetLevelCount(0), 2);
        EXPECT_EQ(in.GetLevelCount(1), 0);
        ASSERT_EQ(in.GetLevelCount(12), 2);
        // The second object must still be the polyline with x = 2, which shows that the order
        // within a level is kept.
        auto const *second = dynamic_cast<TK_Polypoint const *>(in.GetLevelObjects(0)[1]);
        ASSERT_NE(second, nullptr);
        EXPECT_FLOAT_EQ(second->GetPoints()[0], 2);
        auto const *nested = dynamic_cast<TK_LOD const *>(in.GetLevelObjects(12)[1]);
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->GetLevelCount(2), 1);
        EXPECT_EQ(tk.accumulator().unused(), 0);
    }
}

TEST(LodRecord, DeepNestingAndUnknownRecordsAreRefused)
{
    {
        Lod_Toolkit tk;
        Bytes body;
        // Max_Depth nested records plus the outer lod make one more than the limit, so the
        // innermost is refused.
        for (int i = 0; i < TK_LOD::Max_Depth; ++i) {
            put8(body, 0);    // level 0
            put8(body, 0x19); // holding a LOD record
        }
        TK_LOD lod;
        EXPECT_EQ(read_record(tk, lod, body), TK_Error);
        EXPECT_EQ(tk.m_last, "levels of detail nested too deeply");
    }
    {
        // At the limit the records read: level 0 of each holds the next,
        // the innermost is empty, and each outer one ends its level and
        // itself with 0x00 0xFF.
        Lod_Toolkit tk;
        TK_LOD lod;
        Bytes fixed;
        // One nested record fewer than above: with the outer lod this makes exactly Max_Depth.
        for (int i = 0; i < TK_LOD::Max_Depth - 1; ++i) {
            put8(fixed, 0);
            put8(fixed, 0x19);
        }
        put8(fixed, 0xFF);
        for (int i = 0; i < TK_LOD::Max_Depth - 1; ++i) {
            put8(fixed, 0x00);
            put8(fixed, 0xFF);
        }
        EXPECT_EQ(read_record(tk, lod, fixed), TK_Normal);
        EXPECT_EQ(tk.accumulator().unused(), 0);
    }
    {
        Lod_Toolkit tk;
        TK_LOD lod;
        // Level 0 is followed by opcode 0x01, for which no handler can be cloned. The read must
        // fail there, since the length of such a record is not known.
        EXPECT_EQ(read_record(tk, lod, bytes({0, 0x01})), TK_Error);
        EXPECT_EQ(tk.m_last, "BBaseOpcodeHandler clone failed during TK_LOD::Read");
    }
}

TEST(LodRecord, PlainToolkitLeavesTheOpcodeUnbound)
{
    Test_Toolkit tk;
    // The cast gives null both for no handler and for a handler of another type, so either one
    // passes.
    EXPECT_EQ(dynamic_cast<TK_LOD *>(tk.GetOpcodeHandler(0x19)), nullptr);
}
