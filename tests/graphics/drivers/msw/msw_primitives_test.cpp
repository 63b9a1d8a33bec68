// The GDI driver's device-coordinate primitives on memory bitmaps: GDI's
// pixel conventions (the extended end point of thin polylines, the window
// rectangle and the rectangle shortcut), the batching of long polylines,
// lines beyond GDI's coordinate range, and the metafile kind.
#include "msw_draw_fixture.h"

#include <algorithm>
#include <set>

namespace mswtest {
namespace {

using PixelConventionsTest = MswDrawTest;

tt_dc_point dc(float x, float y) { return tt_dc_point{x, y, 0.0f}; }

TEST_F(PixelConventionsTest, ThinPolylineReachesGdiWithItsEndPixelAndPaints21Pixels)
{
    test_display &d = open(100, 100);
    gdi::set_call_recording(true);
    const tt_dc_point line[3] = {dc(10, 10), dc(20, 10), dc(20, 20)};
    d.actions().draw_dc_polyline(d.rendition, 3, line);
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);

    std::vector<Point> sent;
    for (const gdi::RecordedCall &c : gdi::recorded_calls())
        if (c.call == gdi::Call::PolyPolyline || c.call == gdi::Call::Polyline)
            sent.insert(sent.end(), c.points.begin(), c.points.end());
    // GDI y = 99 - device y; the last point lies one pixel right of and
    // below the end point so that GDI paints the end pixel.
    const std::vector<Point> expected = {{10, 89}, {20, 89}, {20, 79}, {21, 80}};
    EXPECT_EQ(sent, expected);

    const std::vector<Point> red = d.pixels_of(kRed);
    EXPECT_EQ(red.size(), 21u);
    EXPECT_EQ(d.pixel(20, 20), kRed);
    EXPECT_EQ(d.pixel(10, 10), kRed);
    EXPECT_EQ(d.pixel(21, 21), kWhite);
    d.save_png("msw_thin_polyline");
}

TEST_F(PixelConventionsTest, LinesAboveThreePixelsAreStrokedByTheStandardAction)
{
    // On the NT family too: GDI's pens draw solid lines up to 3 pixels,
    // wider ones go to the standard polyline, which GDI then fills.
    const struct {
        int32_t weight;
        bool pen;
    } rows[] = {{1, true}, {3, true}, {4, false}, {9, false}};
    for (const auto &row : rows) {
        test_display &d = open(100, 100);
        ASSERT_EQ(d.msw->platform, 0);
        d.line(kDeviceRed, row.weight);
        gdi::set_call_recording(true);
        const tt_dc_point line[2] = {dc(10, 50), dc(80, 50)};
        d.actions().draw_dc_polyline(d.rendition, 2, line);
        msw_flush_batch(d.msw, true);
        gdi::set_call_recording(false);
        int lines = 0, fills = 0;
        for (const gdi::RecordedCall &c : gdi::recorded_calls()) {
            lines += c.call == gdi::Call::PolyPolyline || c.call == gdi::Call::Polyline;
            fills += c.call == gdi::Call::Polygon || c.call == gdi::Call::PolyPolygon;
        }
        EXPECT_EQ(lines > 0, row.pen) << "weight " << row.weight;
        EXPECT_EQ(fills > 0, !row.pen) << "weight " << row.weight;
        EXPECT_EQ(d.pixel(45, 50), kRed) << "weight " << row.weight;
    }
}

TEST_F(PixelConventionsTest, MetafileKindSendsThePolylineWithoutTheExtraPoint)
{
    test_display &d = open(100, 100, MSW_METAFILE);
    gdi::set_call_recording(true);
    const tt_dc_point line[3] = {dc(10, 10), dc(20, 10), dc(20, 20)};
    d.actions().draw_dc_polyline(d.rendition, 3, line);
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);
    std::vector<Point> sent;
    for (const gdi::RecordedCall &c : gdi::recorded_calls())
        if (c.call == gdi::Call::PolyPolyline || c.call == gdi::Call::Polyline)
            sent.insert(sent.end(), c.points.begin(), c.points.end());
    EXPECT_EQ(sent, (std::vector<Point>{{10, 89}, {20, 89}, {20, 79}}));
}

TEST_F(PixelConventionsTest, WindowRectangleIsTwoPixelsWiderForTheNullPenAndColours121Pixels)
{
    test_display &d = open(100, 100);
    gdi::set_call_recording(true);
    d.actions().fill_window_rectangle(d.rendition, 10, 20, 5, 15);
    gdi::set_call_recording(false);
    const std::vector<gdi::RecordedCall> rects = calls_of(gdi::Call::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(std::vector<int32_t>(rects[0].box, rects[0].box + 4), (std::vector<int32_t>{10, 84, 22, 96}));
    const std::vector<Point> red = d.pixels_of(kRed);
    EXPECT_EQ(red.size(), 121u);
    for (const Point &p : red) {
        EXPECT_GE(p.x, 10);
        EXPECT_LE(p.x, 20);
        EXPECT_GE(p.y, 5);
        EXPECT_LE(p.y, 15);
    }
}

TEST_F(PixelConventionsTest, FourPointPolygonTakesTheRectangleShortcutAndColoursWhatPolygonWould)
{
    test_display &d = open(100, 100);
    test_display &reference = open(100, 100);
    gdi::set_call_recording(true);
    const tt_dc_point quad[4] = {dc(10, 5), dc(20, 5), dc(20, 15), dc(10, 15)};
    d.actions().draw_dc_polygon(d.rendition, 4, quad);
    gdi::set_call_recording(false);
    const std::vector<gdi::RecordedCall> rects = calls_of(gdi::Call::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(calls_of(gdi::Call::Polygon).size(), 0u);
    EXPECT_EQ(std::vector<int32_t>(rects[0].box, rects[0].box + 4), (std::vector<int32_t>{10, 84, 21, 95}));

    const std::vector<Point> red = d.pixels_of(kRed);
    EXPECT_EQ(red.size(), 100u);
    for (const Point &p : red) {
        EXPECT_GE(p.x, 10);
        EXPECT_LE(p.x, 19);
        EXPECT_GE(p.y, 6);
        EXPECT_LE(p.y, 15);
    }
    // The same outline closed again (five points) goes to Polygon and
    // colours exactly the same pixels.
    const tt_dc_point closed[5] = {dc(10, 5), dc(20, 5), dc(20, 15), dc(10, 15), dc(10, 5)};
    gdi::set_call_recording(true);
    reference.actions().draw_dc_polygon(reference.rendition, 5, closed);
    gdi::set_call_recording(false);
    EXPECT_EQ(calls_of(gdi::Call::Polygon).size(), 1u);
    EXPECT_EQ(reference.pixels_of(kRed), red);
}

using BatchingTest = MswDrawTest;

TEST_F(BatchingTest, LongThinPolylineGoesOutInPiecesOf4094PointsSharingTheirEndPoints)
{
    test_display &d = open(200, 100);
    std::vector<tt_dc_point> zigzag;
    for (int32_t i = 0; i < 10000; ++i)
        zigzag.push_back(dc(static_cast<float>(10 + i % 180), static_cast<float>(10 + (i * 7) % 80)));
    gdi::set_call_recording(true);
    d.actions().draw_dc_polyline(d.rendition, 10000, zigzag.data());
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);

    const std::vector<gdi::RecordedCall> batches = calls_of(gdi::Call::PolyPolyline);
    EXPECT_EQ(calls_of(gdi::Call::Polyline).size(), 0u);
    ASSERT_EQ(batches.size(), 3u);
    // Each piece is 4094 points of the line and the extra end point; the
    // last takes the remaining 10000 - 2 x 4093 points.
    const uint32_t sizes[3] = {4095, 4095, 10000 - 2 * 4093 + 1};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(batches[i].counts, std::vector<uint32_t>{sizes[i]}) << i;
        ASSERT_EQ(batches[i].points.size(), sizes[i]);
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(batches[i].points[4093], batches[i + 1].points[0]) << "pieces " << i << " and " << i + 1;
    // Every point of the line reached GDI, in order.
    EXPECT_EQ(batches[0].points[0], (Point{10, 89}));
    EXPECT_EQ(batches[2].points[1813], (Point{10 + 9999 % 180, 99 - (10 + (9999 * 7) % 80)}));
}

TEST_F(BatchingTest, ShortPolylinesOfOnePenShareOnePolyPolylineCall)
{
    test_display &d = open(100, 100);
    gdi::set_call_recording(true);
    for (int i = 0; i < 5; ++i) {
        const tt_dc_point line[2] = {dc(10, 10.0f + i), dc(50, 10.0f + i)};
        d.actions().draw_dc_polyline(d.rendition, 2, line);
    }
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);
    const std::vector<gdi::RecordedCall> batches = calls_of(gdi::Call::PolyPolyline);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].counts, (std::vector<uint32_t>{3, 3, 3, 3, 3}));
    EXPECT_EQ(d.pixels_of(kRed).size(), 5u * 41u);
}

TEST_F(BatchingTest, WithoutPolyPolylineEachPieceIsAPolylineCall)
{
    test_display &d = open(100, 100);
    d.msw->poly_polyline = 0;
    gdi::set_call_recording(true);
    const tt_dc_point segments[4] = {dc(10, 10), dc(30, 10), dc(10, 20), dc(30, 20)};
    d.actions().draw_dc_polyline(d.rendition, -4, segments);
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);
    EXPECT_EQ(calls_of(gdi::Call::PolyPolyline).size(), 0u);
    EXPECT_EQ(calls_of(gdi::Call::Polyline).size(), 2u);
    EXPECT_EQ(d.pixels_of(kRed).size(), 2u * 21u);
}

TEST_F(BatchingTest, PolylineWithAPointAtX40000StillAppearsInsideTheWindow)
{
    test_display &d = open(200, 100);
    const tt_dc_point line[2] = {dc(10, 50), dc(40000, 50)};
    gdi::set_call_recording(true);
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    msw_flush_batch(d.msw, true);
    gdi::set_call_recording(false);
    // Row 50 is red from x = 10 to the window's right edge, and nothing
    // beyond the window's range reached GDI.
    for (int32_t x = 10; x < 200; ++x)
        ASSERT_EQ(d.pixel(x, 50), kRed) << x;
    EXPECT_EQ(d.pixel(9, 50), kWhite);
    for (const gdi::RecordedCall &c : gdi::recorded_calls())
        for (const Point &p : c.points)
            EXPECT_LE(p.x, 32000);
    d.save_png("msw_far_polyline");
}

TEST_F(BatchingTest, ClipRectangleOfTheTransformPartClipsAndItsRegionIsReused)
{
    test_display &d = open(100, 100);
    d.clip(20, 39, 0, 99);
    const tt_dc_point line[2] = {dc(0, 50), dc(99, 50)};
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    msw_flush_batch(d.msw, true);
    EXPECT_EQ(d.msw->cached_clip_id, d.rendition->transform->serial);
    const Handle region = d.msw->rectangle_region;
    ASSERT_NE(region, platform::kNullHandle);
    const std::vector<Point> red = d.pixels_of(kRed);
    EXPECT_EQ(red.size(), 20u);
    EXPECT_EQ(red.front().x, 20);
    EXPECT_EQ(red.back().x, 39);
    // Another clip rectangle sets the same region again.
    d.clip(60, 69, 0, 99);
    const tt_dc_point second[2] = {dc(0, 60), dc(99, 60)};
    d.actions().draw_dc_polyline(d.rendition, 2, second);
    msw_flush_batch(d.msw, true);
    EXPECT_EQ(d.msw->rectangle_region, region);
    msw_reset_clipping(d.display, d.msw);  // as the picture's end does; reading back obeys the clip
    EXPECT_EQ(d.pixels_of(kRed).size(), 30u);
    EXPECT_EQ(d.msw->cached_clip_id, -1);
}

} // namespace
} // namespace mswtest

namespace mswtest {
namespace {

using HatchedPolygonTest = MswDrawTest;

TEST_F(HatchedPolygonTest, PrinterDrawsTheHatchAsLinesOfTheContrastColourInsideTheFill)
{
    test_display &d = open(100, 100, MSW_APPLICATION_HARD_COPY);
    d.display->device.physical_size[0] = 10.0f;  // 10 pixels a centimetre: 1-pixel lines, 8 apart
    msw_install_device_primitives(d.display, d.msw);
    d.rendition = modify_face_rendition(d.rendition);
    d.rendition->face->front_color = kDeviceRed;
    d.rendition->face->contrast_color = kDeviceBlue;
    d.rendition->face->pattern = 4;  // horizontal lines
    d.rendition->face->serial = next_rendition_serial(d.display);
    const tt_dc_point tri[3] = {tt_dc_point{10, 10, 0}, tt_dc_point{90, 10, 0}, tt_dc_point{50, 90, 0}};
    gdi::set_call_recording(true);
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    gdi::set_call_recording(false);
    msw_reset_clipping(d.display, d.msw);
    EXPECT_EQ(calls_of(gdi::Call::Polygon).size(), 1u);
    EXPECT_GE(calls_of(gdi::Call::Polyline).size(), 8u);
    // Blue rows lie on GDI rows that are multiples of 8, only inside the
    // triangle; the rest of the triangle is red.
    const std::vector<Point> blue = d.pixels_of(kBlue);
    ASSERT_FALSE(blue.empty());
    for (const Point &p : blue) {
        EXPECT_EQ((99 - p.y) % 8, 0) << p.x << "," << p.y;
        EXPECT_GE(p.y, 10);
        EXPECT_LE(p.y, 90);
    }
    EXPECT_EQ(d.pixel(50, 30 + ((99 - 30) % 8 == 0 ? 1 : 0)), kRed);
    EXPECT_EQ(d.pixel(5, 50), kWhite);
    EXPECT_EQ(d.pixel(95, 95), kWhite);
    // Every object made for the polygon is gone again.
    EXPECT_EQ(calls_of(gdi::Call::DeleteObject).size(), 3u);  // brush, pen and the path's region
    d.save_png("msw_hatched_polygon");
}

} // namespace
} // namespace mswtest
