// The standard device-coordinate ellipses and elliptical arcs on the
// recording driver: the points they hand to the polygon, polyline and dot
// slots of the table in use.
#include <gtest/gtest.h>

#include <cmath>

#include "attributes/line_styles.h"
#include "dc_primitives_fixture.h"
#include "draw/dc_ellipses.h"
#include "draw/styled_polyline.h"

namespace {

using DcEllipseTest = DcPrimitivesTest;

TEST_F(DcEllipseTest, ARadiusOfZeroIsOneDotForTheOutlineAndNothingForTheFill)
{
    const tt_dc_point centre = {20.0f, 30.0f, 0.5f};
    const tt_dc_point radii = {0.0f, 0.0f, 0.0f};
    default_draw_dc_ellipse(rendition_, &centre, &radii);
    EXPECT_TRUE(events_.empty());
    default_draw_dc_outline_ellipse(rendition_, &centre, &radii);
    ASSERT_EQ(slots(), std::vector<std::string>{"dots"});
    EXPECT_EQ(events_[0].count, 1);
    EXPECT_EQ(events_[0].points[0].x, 20.0f);
    EXPECT_EQ(events_[0].points[0].y, 30.0f);
}

/* Per case: the radius of a circle, the points of the filled form (4e)
 * and the axis point's offset from the centre (the radius rounded with
 * the bias: 0.75 for e <= 4, else 0.5). */
struct ellipse_case {
    float radius;
    int32_t points;
    float axis;
};

TEST_F(DcEllipseTest, PointCountsAndRoundingFollowTheRadius)
{
    const ellipse_case cases[] = {
        {10.3f, 12, 11.0f},     // e = 3: bias 0.75 rounds 10.3 up
        {16.3f, 16, 17.0f},     // e = 4, still 16 points: bias 0.75
        {25.3f, 20, 25.0f},     // e = 5: bias 0.5 rounds down
        {10000.0f, 400, 10000.0f},  // e = 100 at most, not 100 per quadrant rising further
        {40000.0f, 400, 40000.0f},
    };
    const tt_dc_point centre = {50.4f, 50.6f, 0.25f};
    for (const ellipse_case &c : cases) {
        events_.clear();
        const tt_dc_point radii = {c.radius, c.radius, 0.0f};
        default_draw_dc_ellipse(rendition_, &centre, &radii);
        default_draw_dc_outline_ellipse(rendition_, &centre, &radii);
        ASSERT_EQ(slots(), (std::vector<std::string>{"polygon", "polyline"})) << c.radius;
        const dc_event &fill = events_[0], &outline = events_[1];
        EXPECT_EQ(fill.count, c.points) << c.radius;
        EXPECT_EQ(outline.count, c.points + 1) << c.radius;
        // The centre is rounded to (50, 51); point 0 lies on the x axis,
        // the outline closes on it, and a quarter of the way round is the
        // y axis point.
        EXPECT_EQ(fill.points[0].x, 50.0f + c.axis) << c.radius;
        EXPECT_EQ(fill.points[0].y, 51.0f) << c.radius;
        EXPECT_EQ(fill.points[c.points / 4].x, 50.0f) << c.radius;
        EXPECT_EQ(fill.points[c.points / 4].y, 51.0f + c.axis) << c.radius;
        EXPECT_EQ(fill.points[c.points / 2].x, 50.0f - c.axis) << c.radius;
        EXPECT_EQ(outline.points.back().x, outline.points.front().x) << c.radius;
        EXPECT_EQ(outline.points.back().y, outline.points.front().y) << c.radius;
        for (const tt_dc_point &p : fill.points)
            EXPECT_EQ(p.z, 0.25f);
    }
}

TEST_F(DcEllipseTest, QuadrantPointsAreMirroredIntoTheOtherThree)
{
    // e = 3: the points at 30 and 60 degrees, rounded with bias 0.75.
    const tt_dc_point centre = {0.0f, 0.0f, 0.0f};
    const tt_dc_point radii = {10.3f, 10.3f, 0.0f};
    default_draw_dc_ellipse(rendition_, &centre, &radii);
    ASSERT_EQ(events_.size(), 1u);
    const std::vector<tt_dc_point> &p = events_[0].points;
    const float dx = std::trunc(std::cos(30.0f * 0.017453292f) * 10.3f + 0.75f);  // 9
    const float dy = std::trunc(std::sin(30.0f * 0.017453292f) * 10.3f + 0.75f);  // 5
    EXPECT_EQ(dx, 9.0f);
    EXPECT_EQ(dy, 5.0f);
    const float expected[][2] = {{dx, dy}, {-dx, dy}, {-dx, -dy}, {dx, -dy}};
    const int index[] = {1, 5, 7, 11};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p[index[k]].x, expected[k][0]) << index[k];
        EXPECT_EQ(p[index[k]].y, expected[k][1]) << index[k];
    }
}

TEST_F(DcEllipseTest, AnArcFromThreeQuartersToAQuarterSweepsThroughZero)
{
    const tt_dc_point centre = {50.0f, 50.0f, 0.0f};
    const tt_dc_point radii = {16.0f, 16.0f, 0.0f};
    default_draw_dc_elliptical_arc(rendition_, &centre, &radii, 0.75f, 0.25f);
    ASSERT_EQ(slots(), std::vector<std::string>{"polyline"});
    const dc_event &arc = events_[0];
    // n = 4 sqrt(16) = 16 steps a turn, half a turn: 8 points and the end.
    EXPECT_EQ(arc.count, 9);
    EXPECT_NEAR(arc.points.front().x, 50.0f, 1e-3f);
    EXPECT_NEAR(arc.points.front().y, 34.0f, 1e-3f);  // 270 degrees
    EXPECT_NEAR(arc.points.back().x, 50.0f, 1e-3f);
    EXPECT_NEAR(arc.points.back().y, 66.0f, 1e-3f);  // 450 degrees
    EXPECT_NEAR(arc.points[4].x, 66.0f, 1e-3f);      // 360 degrees on the way
    for (const tt_dc_point &p : arc.points)
        EXPECT_GE(p.x, 50.0f - 1e-3f) << "the right half of the circle";
}

TEST_F(DcEllipseTest, AnArcOfEqualEndsIsTwoPointsOnOnePoint)
{
    const tt_dc_point centre = {50.0f, 50.0f, 0.0f};
    const tt_dc_point radii = {16.0f, 8.0f, 0.0f};
    default_draw_dc_elliptical_arc(rendition_, &centre, &radii, 0.25f, 0.25f);
    ASSERT_EQ(slots(), std::vector<std::string>{"polyline"});
    ASSERT_EQ(events_[0].count, 2);
    EXPECT_NEAR(events_[0].points[0].x, events_[0].points[1].x, 1e-4f);
    EXPECT_NEAR(events_[0].points[0].y, 58.0f, 1e-4f);
    EXPECT_NEAR(events_[0].points[1].y, 58.0f, 1e-4f);

    events_.clear();
    const tt_dc_point tiny = {1.0f, 0.5f, 0.0f};
    default_draw_dc_elliptical_arc(rendition_, &centre, &tiny, 0.0f, 0.5f);
    EXPECT_EQ(slots(), std::vector<std::string>{"dots"});
}

TEST_F(DcEllipseTest, ClosedCurvesDropGlyphsOfStylesWithMiddlesAndArcsKeepTheirEnds)
{
    const uint8_t counts[] = {4, 2};
    // Arrows alone (start and end glyphs) stay on the ellipse's first point.
    const uint32_t arrows = LINE_STYLE_START_GLYPH | LINE_STYLE_END_GLYPH;
    for (uint32_t style_flags : {0u, arrows, static_cast<uint32_t>(LINE_STYLE_MIDDLE_GLYPH),
                                 static_cast<uint32_t>(LINE_STYLE_JOIN)}) {
        tt_line_style *style = make_counted_line_style(2, counts, false, false);
        ASSERT_NE(style, nullptr);
        style->flags |= style_flags;
        tt_net_rendition *r = modify_line_rendition(clone_net_rendition(rendition_));
        free_line_style(r->line->style);
        r->line->style = style;
        events_.clear();
        const tt_dc_point centre = {50.0f, 50.0f, 0.0f};
        const tt_dc_point radii = {20.0f, 10.0f, 0.0f};
        default_draw_dc_outline_ellipse(r, &centre, &radii);
        default_draw_dc_elliptical_arc(r, &centre, &radii, 0.0f, 0.5f);
        ASSERT_EQ(slots(), (std::vector<std::string>{"polyline", "polyline"}));
        const uint32_t all = LINE_DRAW_NO_START | LINE_DRAW_NO_END | LINE_DRAW_NO_MIDDLE;
        const bool middles = (style_flags & (LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_JOIN)) != 0;
        EXPECT_EQ(events_[0].line_flags, middles ? all : 0u) << style_flags;
        EXPECT_EQ(events_[1].line_flags, middles ? LINE_DRAW_NO_MIDDLE : 0u) << style_flags;
        EXPECT_EQ(r->line->draw_flags, 0u) << "the caller's line part is left alone";
        free_net_rendition(r);
    }
}

TEST_F(DcEllipseTest, AnEllipseClipsItsPointsEvenUnderANoClippingTransform)
{
    tt_net_rendition *r = modify_transform_rendition(clone_net_rendition(rendition_));
    r->transform->flags |= TRANSFORM_NO_CLIPPING_NEEDED;
    const tt_dc_point centre = {95.0f, 50.0f, 0.0f};
    const tt_dc_point radii = {20.0f, 20.0f, 0.0f};
    default_draw_dc_ellipse(r, &centre, &radii);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].transform_flags & TRANSFORM_NO_CLIPPING_NEEDED, 0u);
    EXPECT_NE(r->transform->flags & TRANSFORM_NO_CLIPPING_NEEDED, 0u);
    free_net_rendition(r);
}

} // namespace
