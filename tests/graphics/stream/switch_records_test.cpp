// Heuristics, visibility and selectability records: bytes, version cuts,
// conditional fields and round trips in blocks of any size.
#include <gtest/gtest.h>

#include "graphics/stream/switch_records.h"
#include "tests/graphics/stream/record_test_util.h"

// Each test fills a handler, has write_record turn it into bytes for the toolkit's target version,
// and checks those bytes or their count. For round trips the body without its opcode goes through
// read_record into a fresh handler, often in tiny blocks. A switch record holds a mask naming the
// settings it speaks about and a value with their states; some bits bring further numbers. Writer
// and reader must therefore conclude the same from mask, value and version, or they fall out of
// step.
TEST(SwitchRecords, HeuristicsHiddenSurfacesIsFourBytes)
{
    Test_Toolkit tk;
    TK_Heuristics h;
    h.SetMask(TKO_Heuristic_Hidden_Surfaces);
    h.SetValue(TKO_Heuristic_Hidden_Surfaces);
    EXPECT_EQ(write_record(tk, h), bytes({'H', 0x01, 0x00, 0x01, 0x00}));
}

TEST(SwitchRecords, HeuristicsOldTargetDropsWeightsAndPolylineLimit)
{
    Test_Toolkit tk;
    tk.SetTargetVersion(1400);
    TK_Heuristics h;
    // Together the bits are 0x608000. Halves are written low first, mask before value, so the
    // expected bytes read as mask 0x8000 and 0x0000, then value 0x8000 and 0x0060.
    int bits = TKO_Heuristic_Ordered_Weights | TKO_Heuristic_Internal_Polyline_Limit |
               TKO_Heuristic_Extended;
    h.SetMask(bits);
    h.SetValue(bits);
    h.SetOrderedWeight(1, 2.5f);
    h.SetInternalPolylineSelectionLimit(9);
    // The mask loses both bits; the value is written as it is, and with
    // the bits gone from the mask no weights and no limit follow.
    EXPECT_EQ(write_record(tk, h), bytes({'H', 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x60, 0x00}));
    EXPECT_EQ(h.GetMask(), bits) << "the handler's own mask is not changed";
}

TEST(SwitchRecords, HeuristicsRelatedLimitNeedsMaskAndValue)
{
    // The mask stays the same and the value changes: with the bit off in the value the record ends
    // after four bytes, with it on the limit follows. The int{} gives both list elements one type,
    // which the loop needs.
    for (int value : {0, int{TKO_Heuristic_Related_Select_Limit}}) {
        Test_Toolkit tk;
        TK_Heuristics h;
        h.SetMask(TKO_Heuristic_Related_Select_Limit);
        h.SetValue(value);
        h.SetRelatedSelectionLimit(7);
        Bytes expected = bytes({'H', 0x40, 0x00, value, 0x00});
        if (value != 0)
            put32(expected, 7);
        EXPECT_EQ(write_record(tk, h), expected);
    }
}

TEST(SwitchRecords, HeuristicsRoundTripsEveryField)
{
    Test_Toolkit tk;
    TK_Heuristics h;
    // Bits 0 to 22 are on, the extended bit 0x8000 among them, so mask and value take four bytes
    // each.
    int mask = 0x7FFFFF;
    h.SetMask(mask);
    h.SetValue(mask);
    h.SetRelatedSelectionLimit(3);
    h.SetInternalSelectionLimit(-4);
    h.SetInternalPolylineSelectionLimit(5);
    h.SetExtras(3);
    // The flags add up to 0x186, too much for one byte, so this record carries two culling bytes.
    h.SetCulling(TKO_Heur_Cull_Obscuration | TKO_Heur_Cull_Extent | TKO_Heur_Cull_Extended |
                 TKO_Heur_Cull_Use_Octree);
    h.SetPixelThreshold(12);
    h.SetMaximumExtent(34);
    h.SetOrderedWeight(0, 1.5f);
    // Weights in slots 0 and 5 give the weights mask 0x21: one mask byte, then two floats, nine
    // bytes in all.
    h.SetOrderedWeight(5, -2.0f);
    Bytes rec = write_record(tk, h);
    set_file_version(tk, 1450);
    // header 8, limits 8, extras 1, culling 2, threshold 4, extent 4,
    // weights 1 + 8, polyline limit 4
    EXPECT_EQ(rec.size(), 1u + 8 + 8 + 1 + 2 + 4 + 4 + 9 + 4);
    // Blocks of 1 and 3 bytes cut through the four-byte numbers, so the handler has to resume in
    // the middle of a field.
    for (int block : {0, 1, 3}) {
        TK_Heuristics in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), block), TK_Normal);
        EXPECT_EQ(in.GetMask(), mask);
        EXPECT_EQ(in.GetValue(), mask);
        EXPECT_EQ(in.GetRelatedSelectionLimit(), 3);
        EXPECT_EQ(in.GetInternalSelectionLimit(), -4);
        EXPECT_EQ(in.GetInternalPolylineSelectionLimit(), 5);
        EXPECT_EQ(in.GetExtras(), 3);
        EXPECT_EQ(in.GetCulling(), 0x186);
        EXPECT_EQ(in.GetPixelThreshold(), 12);
        EXPECT_EQ(in.GetMaximumExtent(), 34);
        EXPECT_EQ(in.GetOrderedWeightsMask(), 0x21);
        EXPECT_FLOAT_EQ(in.GetOrderedWeight(5), -2.0f);
    }
}

TEST(SwitchRecords, HeuristicsCullingNamedAndOffReadsBackInStep)
{
    // Culling in the mask but off in the value: no culling byte, and so no
    // culling numbers either, or the reader falls out of step.
    Test_Toolkit tk;
    TK_Heuristics h;
    h.SetMask(TKO_Heuristic_Culling | TKO_Heuristic_Extended | TKO_Heuristic_Internal_Polyline_Limit);
    h.SetValue(TKO_Heuristic_Internal_Polyline_Limit);
    h.SetCulling(TKO_Heur_Cull_Obscuration | TKO_Heur_Cull_Extent);
    h.SetPixelThreshold(111);
    h.SetMaximumExtent(222);
    h.SetInternalPolylineSelectionLimit(333);
    Bytes rec = write_record(tk, h);
    // Mask 0x418000 and value 0x400000, low halves first. The limit 333 comes straight after them.
    Bytes expected = bytes({'H', 0x00, 0x80, 0x41, 0x00, 0x00, 0x00, 0x40, 0x00});
    put32(expected, 333);
    EXPECT_EQ(rec, expected);
    set_file_version(tk, 1450);
    TK_Heuristics in;
    ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal);
    EXPECT_EQ(in.GetInternalPolylineSelectionLimit(), 333);
    EXPECT_EQ(in.GetCulling(), 0);
    // A byte left over here would mean that the reader expected fewer fields than were written.
    EXPECT_EQ(tk.accumulator().unused(), 0);
}

TEST(SwitchRecords, VisibilityGrowsInSteps)
{
    struct Case {
        int mask;
        int value;
        // Bytes after the opcode. Mask and value grow together: 2 for the short form, 6 and 8 for
        // the longer ones, whose masks have 0x80 set.
        size_t after_opcode;
        int target;
        int read_mask;
    } const cases[] = {
        {0x01, 0x01, 2, 1450, 0x01},
        {0x10081, 0x10001, 6, 1450, 0x10081},
        {0x1800081, 0x1000001, 8, 1450, 0x1800081},
        {0x1800081, 0x1000001, 6, 1304, 0x10081 & 0x0FFFF},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetTargetVersion(c.target);
        TK_Visibility v;
        v.SetGeometry(c.mask);
        v.SetValue(c.value);
        Bytes rec = write_record(tk, v);
        ASSERT_EQ(rec.size(), 1 + c.after_opcode) << std::hex << c.mask;
        TK_Visibility in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
        // Bit 0x1000000 is left out on both sides, since the row for target 1304 makes no claim
        // about it; that row expects 0x81 from the rest.
        EXPECT_EQ(in.GetGeometry() & ~0x1000000, c.read_mask & ~0x1000000) << std::hex << c.mask;
        if (c.target >= 1305) {
            EXPECT_EQ(in.GetGeometry(), c.mask);
            EXPECT_EQ(in.GetValue(), c.value);
        }
    }
}

TEST(SwitchRecords, SelectabilityNarrowAndWide)
{
    for (int mask : {0x0001, 0x0081 | 0x4000}) {
        Test_Toolkit tk;
        TK_Selectability s;
        s.SetGeometry(mask);
        // With 0x80 in the mask the action sets start at 0x4000 and need two bytes; otherwise i +
        // 1 fits in one. The body doubles from 6 to 12 bytes.
        for (int i = 0; i < TK_Selectability::Action_Count; ++i)
            s.SetActionSet(i, (mask & 0x80) ? 0x4000 + i : i + 1);
        Bytes rec = write_record(tk, s);
        ASSERT_EQ(rec.size(), (mask & 0x80) ? 13u : 7u);
        TK_Selectability in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
        EXPECT_EQ(in.GetGeometry(), mask);
        for (int i = 0; i < TK_Selectability::Action_Count; ++i)
            EXPECT_EQ(in.GetActionSet(i), s.GetActionSet(i));
    }
    Test_Toolkit old;
    old.SetTargetVersion(649);
    TK_Selectability s;
    s.SetGeometry(1);
    // Starts as TK_Error so that the check below proves the status was set: a target too old for
    // the record gets no bytes, and that counts as success.
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(old, s, &status).empty());
    EXPECT_EQ(status, TK_Normal);
}
