// The GDI layer's test hooks: the call log (what reached the layer, on
// which DC, with which points) and the override of the object limits.
#include <gtest/gtest.h>

#include "gdi_test_support.h"

namespace gditest {
namespace {

// The call log and the limit override are global to the layer, so TearDown resets both, even after
// a failed assertion, before the canvas goes; otherwise they would leak into the next test. A
// limit of 0 means no override.
class CallLogTest : public MemoryCanvas {
protected:
    void TearDown() override
    {
        set_call_recording(false);
        set_object_limit(Cap::NumPens, 0);
        MemoryCanvas::TearDown();
    }
};

TEST_F(CallLogTest, RecordsDrawingCallsWithTheirDcPointsAndCountsOnlyWhileOn)
{
    const Point line[3] = {{1, 1}, {5, 1}, {5, 5}};
    polyline(dc_, line, 3); // before recording: not logged
    set_call_recording(true);
    polyline(dc_, line, 3);
    // One flat array carries both pieces: the first two points form one line, the next three the
    // other, as counts says.
    const Point pieces[5] = {{0, 0}, {3, 0}, {3, 0}, {3, 3}, {6, 6}};
    const uint32_t counts[2] = {2, 3};
    poly_polyline(dc_, pieces, counts, 2);
    rectangle(dc_, 2, 3, 8, 9);
    polyline(dc_, line, 1); // refused: too few points, logged as failed
    set_call_recording(false);
    polyline(dc_, line, 3); // after: not logged

    const std::vector<RecordedCall> calls = recorded_calls();
    // Of the six drawing calls the first and the last fall outside the recording; the refused one
    // counts, since the log holds attempts and marks the outcome in ok.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].call, Call::Polyline);
    EXPECT_EQ(calls[0].dc, dc_);
    EXPECT_EQ(calls[0].points.size(), 3u);
    EXPECT_EQ(calls[0].points[2].y, 5);
    EXPECT_TRUE(calls[0].ok);
    EXPECT_EQ(calls[1].call, Call::PolyPolyline);
    EXPECT_EQ(calls[1].counts, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(calls[1].points.size(), 5u);
    EXPECT_EQ(calls[2].call, Call::Rectangle);
    // The box keeps the rectangle's arguments in the order given: index 0 is the left edge 2,
    // index 3 the bottom edge 9.
    EXPECT_EQ(calls[2].box[0], 2);
    EXPECT_EQ(calls[2].box[3], 9);
    EXPECT_FALSE(calls[3].ok);
}

TEST_F(CallLogTest, CountsCallsPerDcAndObjectCallsWithoutOne)
{
    set_call_recording(true);
    const Point line[2] = {{1, 1}, {5, 1}};
    polyline(dc_, line, 2);
    polyline(dc_, line, 2);
    // Pens are made and deleted without a DC, so their calls are counted under the null handle
    // below.
    Handle cosmetic = create_pen(kPenSolid, 1, kRed);
    BrushSpec spec{kBrushSolid, kRed};
    Handle geometric = create_geometric_pen(kPenGeometric, 3, spec, nullptr, 0);
    delete_object(cosmetic);
    delete_object(geometric);
    EXPECT_EQ(recorded_call_count(dc_, Call::Polyline), 2u);
    EXPECT_EQ(recorded_call_count(screen_, Call::Polyline), 0u);
    EXPECT_EQ(recorded_call_count(kNullHandle, Call::CreatePen), 1u);
    EXPECT_EQ(recorded_call_count(kNullHandle, Call::CreateGeometricPen), 1u);
    // Both kinds of pen go through the same delete call, hence 2.
    EXPECT_EQ(recorded_call_count(kNullHandle, Call::DeleteObject), 2u);
    // Switching on again starts an empty log.
    set_call_recording(true);
    EXPECT_TRUE(recorded_calls().empty());
}

TEST_F(CallLogTest, ObjectLimitOverrideAnswersForEveryDcUntilRestored)
{
    // The device's own limit is read first, to compare with after the override; it has to exceed
    // 8, or the override could not be told from it.
    const int32_t own = device_caps(dc_, Cap::NumPens);
    EXPECT_GT(own, 8);
    EXPECT_TRUE(set_object_limit(Cap::NumPens, 8));
    EXPECT_EQ(device_caps(dc_, Cap::NumPens), 8);
    EXPECT_EQ(device_caps(screen_, Cap::NumPens), 8);
    EXPECT_EQ(device_caps(dc_, Cap::NumBrushes), 2046); // only the one named
    // Only object limits can be overridden; another capability is refused.
    EXPECT_FALSE(set_object_limit(Cap::BitsPixel, 8));
    set_object_limit(Cap::NumPens, 0);
    EXPECT_EQ(device_caps(dc_, Cap::NumPens), own);
}

} // namespace
} // namespace gditest
