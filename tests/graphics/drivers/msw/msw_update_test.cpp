// The GDI driver's update cycle on memory bitmaps: the back buffer copied
// at the picture's end unless the update was interrupted, the batch and the
// clip that never outlive a picture, the polygon clip region, and the
// faces, ellipses, arcs and dots drawn by GDI.
#include "msw_draw_fixture.h"

#include <cstring>

#include "runtime/memory_pool.h"

namespace mswtest {
namespace {

using UpdateCycleTest = MswDrawTest;

// Test points lie in the plane z = 0, with y counted upwards from the bottom row as the driver's
// device coordinates are.
tt_dc_point dc(float x, float y) { return tt_dc_point{x, y, 0.0f}; }

TEST_F(UpdateCycleTest, BackBufferReachesTheFrontOnlyAtThePictureEndAndNotWhenInterrupted)
{
    test_display &d = open(64, 64);
    Handle screen = gdi::get_dc(platform::kNullHandle);
    Handle front = gdi::create_memory_dc(platform::kNullHandle);
    // The bitmap is made compatible with the screen because a new memory DC holds a monochrome
    // one, and a bitmap compatible with that could not hold the red checked below.
    Handle front_bitmap = gdi::create_compatible_bitmap(screen, 64, 64);
    gdi::release_dc(platform::kNullHandle, screen);
    Handle old = gdi::select_object(front, front_bitmap);
    gdi::set_pixel(front, 32, 32, kWhite);
    // The fixture's own DC plays the back buffer and the second memory DC the window, so both
    // sides of the copy can be read.
    d.msw->double_buffering = -1;
    d.msw->back_dc = d.dc;
    d.msw->front_dc = front;
    // GDI counts rows from the top, so y = 20 is read from row 43 of the 64.
    auto front_pixel = [&](int32_t x, int32_t y) { return gdi::get_pixel(front, x, 63 - y); };
    // The test leaves this pixel unset, so its value is read now and compared later instead of
    // being assumed.
    const ColorRef initial = front_pixel(20, 20);

    const tt_dc_point square[4] = {dc(10, 10), dc(40, 10), dc(40, 40), dc(10, 40)};
    d.actions().init_picture(d.rendition);
    EXPECT_EQ(d.msw->picture_complete, 0);
    d.actions().draw_dc_polygon(d.rendition, 4, square);
    EXPECT_EQ(front_pixel(20, 20), initial);  // drawn into the back buffer only
    d.actions().finish_picture(d.rendition, 1);
    EXPECT_EQ(front_pixel(20, 20), kRed);
    // Outside the square the white can only have come with the copy, so the background is carried
    // over too.
    EXPECT_EQ(front_pixel(50, 50), kWhite);
    EXPECT_EQ(d.msw->picture_complete, -1);

    // An interrupted picture leaves the previous one showing.
    d.actions().init_picture(d.rendition);
    d.face(kDeviceBlue);
    d.actions().draw_dc_polygon(d.rendition, 4, square);
    // The flag is set by hand after the drawing, so finish_picture finds a complete blue square in
    // the back buffer and must still hold back the copy.
    d.display->interruption.interrupted = -1;
    d.actions().finish_picture(d.rendition, 1);
    EXPECT_EQ(front_pixel(20, 20), kRed);
    EXPECT_EQ(d.pixel(20, 20), kBlue);
    d.display->interruption.interrupted = 0;

    // The driver lets go of the front DC before it is destroyed, and the old bitmap is selected
    // back first because GDI does not delete a bitmap that is still selected into a DC.
    d.msw->front_dc = platform::kNullHandle;
    d.msw->double_buffering = 0;
    gdi::select_object(front, old);
    gdi::delete_object(front_bitmap);
    gdi::delete_dc(front);
}

TEST_F(UpdateCycleTest, ThePictureEndDrawsTheBatchAndForgetsTheClip)
{
    test_display &d = open(64, 64);
    d.actions().init_picture(d.rendition);
    // The clip's bounds are inclusive: columns 0 to 31 leave 32 of the line's 64 pixels, the count
    // expected at the end.
    d.clip(0, 31, 0, 63);
    const tt_dc_point line[2] = {dc(0, 10), dc(63, 10)};
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    EXPECT_EQ(d.msw->batch.kind, MSW_BATCH_POLYLINES);
    EXPECT_TRUE(d.pixels_of(kRed).empty());  // still in the batch
    d.actions().finish_picture(d.rendition, 1);
    EXPECT_EQ(d.msw->batch.kind, MSW_BATCH_NONE);
    EXPECT_EQ(d.msw->batch.points_used, 0);
    // With no clip remembered, the next picture has to set its own rather than rely on one left in
    // the DC.
    EXPECT_EQ(d.msw->cached_clip_id, -1);
    EXPECT_EQ(d.pixels_of(kRed).size(), 32u);
}

TEST_F(UpdateCycleTest, ClipPolygonOfTheTransformPartIsAndedAndBuiltOncePerRegion)
{
    test_display &d = open(64, 64);
    d.rendition = modify_transform_rendition(d.rendition);
    auto *region = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
    // Four x, y, z corners enclose the left half of the picture; the right side at 31.5 falls
    // between two pixel columns.
    const float corners[12] = {0, 0, 0, 31.5f, 0, 0, 31.5f, 63.5f, 0, 0, 63.5f, 0};
    region->reference_count = 1;
    // The serial is the region's identity: the driver keeps it in polygon_region_id and compares
    // it to tell whether the built region still fits.
    region->serial = 4711;
    region->point_count = 4;
    region->points = static_cast<float *>(pool_alloc(sizeof corners));
    std::memcpy(region->points, corners, sizeof corners);
    d.rendition->transform->clip_region = region;

    gdi::set_call_recording(true);
    const tt_dc_point square[4] = {dc(0, 0), dc(63, 0), dc(63, 63), dc(0, 63)};
    d.actions().draw_dc_polygon(d.rendition, 4, square);
    const Handle polygon_region = d.msw->polygon_region;
    EXPECT_NE(polygon_region, platform::kNullHandle);
    EXPECT_EQ(d.msw->polygon_region_id, 4711);
    // Another transform part with the same clip region keeps the region.
    d.clip(0, 63, 0, 63);
    d.actions().draw_dc_polygon(d.rendition, 4, square);
    EXPECT_EQ(d.msw->polygon_region, polygon_region);
    msw_reset_clipping(d.display, d.msw);
    const std::vector<Point> red = d.pixels_of(kRed);
    ASSERT_FALSE(red.empty());
    // Column 32 is allowed for the rounding of 31.5. The full half would be about 32 x 64 = 2048
    // pixels, so the bound of 1800 below also catches a clip that cuts away too much.
    for (const Point &p : red)
        EXPECT_LE(p.x, 32);
    EXPECT_GT(red.size(), 30u * 60u);

    // The rendition drops its pointer before the test gives up the one reference it holds, so it
    // is not left pointing at a released region.
    d.rendition->transform->clip_region = nullptr;
    release_draw_clip_region(region);
}

using PrimitiveShapesTest = MswDrawTest;

TEST_F(PrimitiveShapesTest, FaceIsFilledAndOutlinedWithTheEdgePen)
{
    test_display &d = open(64, 64);
    d.rendition = modify_edge_rendition(d.rendition);
    d.rendition->edge->color = kDeviceBlue;
    d.rendition->edge->pixel_weight = 1;
    // A new serial marks the edge part as changed; the driver caches its pen under this number, as
    // the last check shows.
    d.rendition->edge->serial = next_rendition_serial(d.display);
    // The first corner is repeated to close the outline, hence five points for four sides.
    const tt_dc_point outline[5] = {dc(10, 10), dc(40, 10), dc(40, 40), dc(10, 40), dc(10, 10)};
    d.actions().draw_dc_face(d.rendition, 5, outline);
    EXPECT_EQ(d.pixel(25, 25), kRed);
    EXPECT_EQ(d.pixel(10, 25), kBlue);
    EXPECT_EQ(d.pixel(25, 40), kBlue);
    EXPECT_EQ(d.pixel(45, 25), kWhite);
    EXPECT_EQ(d.msw->cached_edge_id, d.rendition->edge->serial);
}

TEST_F(PrimitiveShapesTest, EllipseArcAndDotsGoToGdiInTheirColours)
{
    test_display &d = open(64, 64);
    gdi::set_call_recording(true);
    const tt_dc_point centre = dc(32, 32), radii = dc(10, 6);
    d.actions().draw_dc_ellipse(d.rendition, &centre, &radii);
    const std::vector<gdi::RecordedCall> ellipses = calls_of(gdi::Call::Ellipse);
    ASSERT_EQ(ellipses.size(), 1u);
    // The centre's y = 32 becomes row 63 - 32 = 31, so the box runs from 32 - 10 = 22 and 31 - 6 =
    // 25 to 42 and 37, plus one each because GDI leaves out the right and bottom edges.
    EXPECT_EQ(std::vector<int32_t>(ellipses[0].box, ellipses[0].box + 4), (std::vector<int32_t>{22, 25, 43, 38}));
    EXPECT_EQ(d.pixel(32, 32), kRed);
    EXPECT_EQ(d.pixel(32, 40), kWhite);

    d.clear(kWhite);
    d.line(kDeviceBlue);
    gdi::set_call_recording(true);
    // The angles are fractions of a full turn, counted anticlockwise from the right: 0 to 0.5 is
    // the upper half.
    d.actions().draw_dc_elliptical_arc(d.rendition, &centre, &radii, 0.0f, 0.5f);
    const std::vector<gdi::RecordedCall> beziers = calls_of(gdi::Call::PolyBezier);
    ASSERT_EQ(beziers.size(), 1u);
    // Each cubic piece adds three points to one shared start, so two pieces give 1 + 2 x 3 = 7.
    EXPECT_EQ(beziers[0].points.size(), 7u);  // half a turn: two quarter pieces
    EXPECT_EQ(beziers[0].points.front(), (Point{42, 31}));
    EXPECT_EQ(beziers[0].points.back(), (Point{22, 31}));
    EXPECT_EQ(d.pixel(32, 38), kBlue);  // the top of the arc
    // The lowest point of the full ellipse, 32 - 6 = 26, stays white because the arc covers the
    // upper half alone.
    EXPECT_EQ(d.pixel(32, 26), kWhite);

    d.clear(kWhite);
    const tt_dc_point dots[3] = {dc(1, 1), dc(5, 9), dc(60, 60)};
    d.actions().draw_dc_dots(d.rendition, 3, dots);
    // Exactly three blue pixels means that each dot is a single pixel and that the cleared arc
    // left nothing behind.
    EXPECT_EQ(d.pixels_of(kBlue).size(), 3u);
    EXPECT_EQ(d.pixel(5, 9), kBlue);
}

} // namespace
} // namespace mswtest
