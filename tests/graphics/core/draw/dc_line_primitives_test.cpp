// The standard colorized and gouraud polylines, dots and colorized dots on
// the recording driver: separate segments in their own colours or one,
// grey levels, gouraud segments cut by a clip region with the colour at
// the cut, wide gouraud quads, dots as zero-length lines, and clipped
// colorized dots keeping their own colours.
#include "polygon_drawing_fixture.h"

#include <cmath>

#include "attributes/line_styles.h"
#include "draw/dc_line_primitives.h"
#include "runtime/memory_pool.h"

namespace {

// Checks what the default line, gouraud and dot routines pass down to the driver by replacing five
// driver slots with lambdas that store each call as one of these records. SetUp installs the
// lambdas; a test then shapes rendition_ through square_region or weight where it needs to, calls
// a default_draw_dc_ routine and reads the matching vector. The vectors grow from call to call
// within a test, so earlier records must be cleared or allowed for. The region flag tells whether
// a clip region was still set on the rendition the driver received.
struct line_call {
    // Kept with its sign as the driver got it; a negative count means separate segments or
    // triangles, so the number of points is its absolute value.
    int32_t count;
    dc_points points;
    // Its meaning depends on the vector: the line colour in lines_, the front face colour in
    // gouraud_triangles_, the single flag in colorized_dots_, and 0 in dots_ and gouraud_.
    uint32_t line_color;
    std::vector<uint32_t> colors;
    bool region;
};

class DcLinePrimitivesTest : public PolygonDrawingTest {
protected:
    void SetUp() override
    {
        PolygonDrawingTest::SetUp();
        display_->device.color_mode = 1;
        using points_action = void(tt_net_rendition *, int32_t, const tt_dc_point *);
        recorder_->intercept(&tt_driver_actions::draw_dc_polyline,
                             std::function<points_action>([this](tt_net_rendition *r, int32_t n, const tt_dc_point *p) {
                                 lines_.push_back({n, dc_points(p, p + std::abs(n)), r->line->color, {},
                                                   r->transform->clip_region != nullptr});
                             }));
        recorder_->intercept(&tt_driver_actions::draw_dc_dots,
                             std::function<points_action>([this](tt_net_rendition *r, int32_t n, const tt_dc_point *p) {
                                 dots_.push_back({n, dc_points(p, p + n), 0, {}, r->transform->clip_region != nullptr});
                             }));
        using colored_action = void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *);
        recorder_->intercept(&tt_driver_actions::draw_dc_gouraud_polyline,
                             std::function<colored_action>([this](tt_net_rendition *r, int32_t n, const tt_dc_point *p,
                                                                  const uint32_t *c) {
                                 gouraud_.push_back({n, dc_points(p, p + n), 0, std::vector<uint32_t>(c, c + n),
                                                     r->transform->clip_region != nullptr});
                             }));
        recorder_->intercept(&tt_driver_actions::draw_dc_gouraud_polytriangle,
                             std::function<colored_action>([this](tt_net_rendition *r, int32_t n, const tt_dc_point *p,
                                                                  const uint32_t *c) {
                                 // Relies on a negative count: with n = -6, p - n is p + 6, so six
                                 // vertices and six colours are copied. A positive count would put
                                 // the end before the start.
                                 gouraud_triangles_.push_back({n, dc_points(p, p - n), r->face->front_color,
                                                               std::vector<uint32_t>(c, c - n), false});
                             }));
        using dots_action = void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *, int32_t);
        recorder_->intercept(&tt_driver_actions::draw_dc_colorized_dots,
                             std::function<dots_action>([this](tt_net_rendition *r, int32_t n, const tt_dc_point *p,
                                                               const uint32_t *c, int32_t single) {
                                 // With single set, the colour array may hold just one entry, so
                                 // only one is read.
                                 colorized_dots_.push_back({n, dc_points(p, p + n), static_cast<uint32_t>(single),
                                                            std::vector<uint32_t>(c, c + (single ? 1 : n)),
                                                            r->transform->clip_region != nullptr});
                             }));
    }

    /* A clip region: the square x0..x1, y0..y1. */
    void square_region(float x0, float x1, float y0, float y1)
    {
        const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        auto *region = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
        region->reference_count = 1;
        region->point_count = 4;
        // Three floats per point; z is not written below and stays at the zero the allocation gave
        // it.
        region->points = static_cast<float *>(pool_alloc_zeroed(sizeof(float) * 12));
        for (int i = 0; i < 4; ++i) {
            region->points[3 * i] = xy[2 * i];
            region->points[3 * i + 1] = xy[2 * i + 1];
        }
        region->bounds[0] = x0;
        region->bounds[1] = x1;
        region->bounds[2] = y0;
        region->bounds[3] = y1;
        rendition_ = modify_transform_rendition(rendition_);
        // Drops the old region's reference before its pointer is overwritten, or that reference
        // would be lost.
        release_draw_clip_region(rendition_->transform->clip_region);
        rendition_->transform->clip_region = region;
    }

    // Sets the width and leaves the line solid, so a test wanting dashes must assign its style
    // after this call, not before.
    void weight(int32_t pixels)
    {
        rendition_ = modify_line_rendition(rendition_);
        rendition_->line->pixel_weight = pixels;
        free_line_style(rendition_->line->style);
        // Cleared because the style just freed must not be used or freed again.
        rendition_->line->style = nullptr;
    }

    std::vector<line_call> lines_, dots_, gouraud_, gouraud_triangles_, colorized_dots_;
};

// Shift 0 gives the blue byte, 8 green, 16 red and 24 alpha.
uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xff; }

// A count of -4 is read as two separate segments, points 0-1 and 2-3, while 3 is a connected line
// of two segments that share point 1.
TEST_F(DcLinePrimitivesTest, SeparateColorizedSegmentsTakeTheirOwnColoursOrOne)
{
    const dc_points p = {{10, 10, 0}, {20, 10, 0}, {10, 30, 0}, {20, 30, 0}};
    const uint32_t colors[2] = {0xFF0000FFu, 0xFF00FF00u};
    for (int32_t single : {0, 1}) {
        SCOPED_TRACE(single);
        lines_.clear();
        default_draw_dc_colorized_polyline(rendition_, -4, p.data(), colors, single);
        ASSERT_EQ(lines_.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(lines_[k].count, 2);
            EXPECT_EQ(lines_[k].line_color, colors[single ? 0 : k]);
            EXPECT_EQ(lines_[k].points[0].y, p[2 * k].y);
            EXPECT_EQ(lines_[k].points[1].x, 20.0f);
        }
    }
    // A connected line: one segment per step, a colour per step.
    lines_.clear();
    default_draw_dc_colorized_polyline(rendition_, 3, p.data(), colors, 0);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1].line_color, colors[1]);
    EXPECT_EQ(lines_[1].points[0].x, 20.0f);
}

TEST_F(DcLinePrimitivesTest, GreyDisplaysTakeTheLuminanceLevel)
{
    display_->device.color_mode = 2;
    display_->device.intensity_levels = 256;
    const dc_points p = {{10, 10, 0}, {20, 10, 0}};
    const uint32_t green = 0xFF00FF00u;  // bytes blue, green, red, alpha
    default_draw_dc_colorized_polyline(rendition_, 2, p.data(), &green, 1);
    ASSERT_EQ(lines_.size(), 1u);
    // 0.5 x 255 / 255 of 255.99 levels.
    EXPECT_EQ(lines_[0].line_color, 127u);
}

TEST_F(DcLinePrimitivesTest, GouraudSegmentsAreCutByTheClipRegionWithTheColourAtTheCut)
{
    square_region(0, 50, 0, 50);
    const uint32_t colors[2] = {0xFF000000u, 0xFF0000C8u};  // blue 0 to 200
    const dc_points outside = {{60, 10, 0}, {90, 10, 0}};
    default_draw_dc_gouraud_polyline(rendition_, 2, outside.data(), colors);
    EXPECT_TRUE(gouraud_.empty());

    const dc_points crossing = {{10, 20, 0}, {90, 20, 0}};
    default_draw_dc_gouraud_polyline(rendition_, 2, crossing.data(), colors);
    ASSERT_EQ(gouraud_.size(), 1u);
    // The segment is already cut, so the region is taken off before the driver is called.
    EXPECT_FALSE(gouraud_[0].region);
    EXPECT_NEAR(gouraud_[0].points[0].x, 10.0f, 1e-4);
    EXPECT_NEAR(gouraud_[0].points[1].x, 50.0f, 1e-4);
    EXPECT_EQ(channel(gouraud_[0].colors[0], 0), 0u);
    EXPECT_EQ(channel(gouraud_[0].colors[1], 0), 100u);  // half-way: 40 of 80 pixels
    EXPECT_EQ(channel(gouraud_[0].colors[1], 24), 0xFFu);
}

TEST_F(DcLinePrimitivesTest, ThinPatternedGouraudSegmentsGoDashByDash)
{
    weight(1);
    const uint8_t lengths[2] = {4, 4};
    rendition_->line->style = make_counted_line_style(2, lengths, false, true);
    const dc_points p = {{10, 20, 0}, {30, 20, 0}};
    const uint32_t colors[2] = {0xFF000000u, 0xFF0000C8u};  // blue 0 to 200 over 20 pixels
    default_draw_dc_gouraud_polyline(rendition_, 2, p.data(), colors);
    // Dashes of 4 on and 4 off over x = 10 to 30 cover 10-14, 18-22 and 26-30.
    ASSERT_EQ(gouraud_.size(), 3u);
    const float starts[3] = {10, 18, 26};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(gouraud_[k].count, 2);
        EXPECT_NEAR(gouraud_[k].points[0].x, starts[k], 1e-4);
        EXPECT_NEAR(gouraud_[k].points[1].x, starts[k] + 4, 1e-4);
        // Blue rises by 200 / 20 = 10 a pixel, so the dashes start at 0, 80 and 160.
        EXPECT_EQ(channel(gouraud_[k].colors[0], 0), static_cast<uint32_t>((starts[k] - 10) * 10));
    }
    EXPECT_EQ(gouraud_[2].colors[1], colors[1]);  // the last dash ends with the end colour
}

TEST_F(DcLinePrimitivesTest, WideGouraudSegmentsAreQuadsWithTheEndColoursOnTheirCorners)
{
    weight(4);
    const dc_points p = {{10, 20, 0}, {50, 20, 0}, {50, 60, 0}};
    const uint32_t colors[3] = {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u};
    default_draw_dc_gouraud_polyline(rendition_, 3, p.data(), colors);
    // Three connected points make two segments, and each becomes one call holding two separate
    // triangles, hence the -6 below.
    ASSERT_EQ(gouraud_triangles_.size(), 2u);
    const line_call &first = gouraud_triangles_[0];
    EXPECT_EQ(first.count, -6);
    for (size_t v = 0; v < 6; ++v) {
        // The first segment runs along x from 10 to 50, so a corner's x alone tells which end, and
        // so which colour, it belongs to.
        const bool at_start = first.points[v].x == 10.0f;
        EXPECT_EQ(first.colors[v], at_start ? colors[0] : colors[1]);
        // A weight of 4 puts the corners 2 to each side of the line, at y = 18 and 22.
        EXPECT_NEAR(std::fabs(first.points[v].y - 20.0f), 2.0f, 1e-4);
    }
}

TEST_F(DcLinePrimitivesTest, DotsAreZeroLengthLinesOrClippedSingleDots)
{
    const dc_points p = {{10, 10, 0.5f}, {70, 70, 0}};
    // With no clip region each dot goes out as a two-point polyline whose ends coincide, z
    // included.
    default_draw_dc_dots(rendition_, 2, p.data());
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].count, 2);
    EXPECT_EQ(lines_[0].points[0].x, lines_[0].points[1].x);
    EXPECT_EQ(lines_[0].points[1].z, 0.5f);

    square_region(0, 50, 0, 50);
    default_draw_dc_dots(rendition_, 2, p.data());
    // The dot at (70, 70) is outside the region and dropped; the other now uses the dots slot
    // rather than a polyline.
    ASSERT_EQ(dots_.size(), 1u);
    EXPECT_EQ(dots_[0].count, 1);
    EXPECT_EQ(dots_[0].points[0].x, 10.0f);
    EXPECT_FALSE(dots_[0].region);
}

TEST_F(DcLinePrimitivesTest, ClippedColorizedDotsKeepTheirOwnColours)
{
    square_region(0, 50, 0, 50);
    const dc_points p = {{70, 10, 0}, {10, 10, 0}, {90, 90, 0}, {20, 30, 0}};
    const uint32_t colors[4] = {1, 2, 3, 4};
    default_draw_dc_colorized_dots(rendition_, 4, p.data(), colors, 0);
    // Points 1 and 3 are inside; they and their colours are packed together into one call, so
    // colours 2 and 4 must follow their points.
    ASSERT_EQ(colorized_dots_.size(), 1u);
    EXPECT_EQ(colorized_dots_[0].count, 2);
    EXPECT_EQ(colorized_dots_[0].colors, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(colorized_dots_[0].points[1].y, 30.0f);
    EXPECT_FALSE(colorized_dots_[0].region);
}

} // namespace
