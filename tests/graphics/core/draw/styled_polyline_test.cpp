// The standard device-coordinate polyline on the recording driver: mitre
// and bevel joins about the join cutoff, closed polylines, one-pixel
// dashes across wide lines, segmented patterns, weight scaling, offset
// lines at a sharp turn; and the anti-aliased segments: texture rows of
// horizontal and diagonal quads, zero-length segments, and thin dashes
// reaching the plain polyline when the driver has no textured triangles.
#include "polygon_drawing_fixture.h"

#include <algorithm>
#include <cmath>

#include "attributes/line_styles.h"
#include "database/options.h"
#include "runtime/world.h"
#include "draw/antialiased_segments.h"
#include "draw/styled_polyline.h"

namespace {

/* One captured call with a possibly negative count. */
struct counted_call {
    int32_t line_weight;  // of the rendition the call came with
    bool antialiased;     // that rendition asks for anti-aliased lines
    int32_t count;
    dc_points points;
};

/* A captured textured polytriangle call. */
struct textured_call {
    int32_t count;
    dc_points points;
    std::vector<float> values, uv;
    int32_t width;
    intptr_t extra;
    bool normals;
};

size_t points_of_polyline(int32_t count) { return count > 0 ? static_cast<size_t>(count) : static_cast<size_t>(-count / 2 * 2); }

class StyledPolylineTest : public PolygonDrawingTest {
protected:
    void SetUp() override
    {
        PolygonDrawingTest::SetUp();
        display_->device.line_weight_scale = 1.0f;
        display_->device.line_pattern_scale = 1.0f;
        display_->device.anti_alias = 0;
        display_->widest_native_line = 1.0f;
        display_->options.absolute_line_weight = 0;
        using points_action = void(tt_net_rendition *, int32_t, const tt_dc_point *);
        recorder_->intercept(&tt_driver_actions::draw_dc_polyline,
                             std::function<points_action>([this](tt_net_rendition *r, int32_t n, const tt_dc_point *p) {
                                 lines_.push_back({r->line->pixel_weight, (r->options->anti_alias & ANTI_ALIAS_LINES) != 0, n,
                                                   dc_points(p, p + points_of_polyline(n))});
                             }));
        recorder_->intercept(&tt_driver_actions::draw_dc_polytriangle,
                             std::function<points_action>([this](tt_net_rendition *r, int32_t n, const tt_dc_point *p) {
                                 tris_.push_back({r->line->pixel_weight, false, n, dc_points(p, p + (n > 0 ? n : -n / 3 * 3))});
                             }));
        using textured_action = void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *, const float *,
                                     const float *, int32_t, intptr_t);
        recorder_->intercept(&tt_driver_actions::draw_dc_textured_polytriangle,
                             std::function<textured_action>([this](tt_net_rendition *, int32_t n, const tt_dc_point *p,
                                                                   const float *normals, const float *values,
                                                                   const float *uv, int32_t width, intptr_t extra) {
                                 const size_t v = static_cast<size_t>(-n);
                                 textured_.push_back({n, dc_points(p, p + v), std::vector<float>(values, values + 4 * v),
                                                      std::vector<float>(uv, uv + 2 * v), width, extra,
                                                      normals != nullptr});
                             }));
    }

    void TearDown() override
    {
        free_line_style(style_);
        PolygonDrawingTest::TearDown();
    }

    /* The line part: weight in pixels, modifier code, join cutoff, style
     * (taken over: freed by the fixture). */
    void line(int32_t weight, uint32_t modifier = 0, tt_line_style *style = nullptr, float cutoff = 170.0f)
    {
        rendition_ = modify_line_rendition(rendition_);
        tt_line_rendition *l = rendition_->line;
        l->pixel_weight = weight;
        l->pattern = static_cast<uint16_t>(modifier);
        l->join_cutoff = cutoff;
        l->draw_flags = 0;
        if (style) {
            retain_line_style(style);
            free_line_style(style_);
            style_ = style;
        }
        free_line_style(l->style);
        l->style = style;
    }

    /* A one-element style of plain lengths (absolute lengths). */
    static tt_line_style *dashes(std::vector<uint8_t> lengths)
    {
        return make_counted_line_style(static_cast<int32_t>(lengths.size()), lengths.data(), false, true);
    }

    void antialiased_lines(bool on)
    {
        rendition_ = modify_options_rendition(rendition_);
        if (on)
            rendition_->options->anti_alias = static_cast<uint16_t>(rendition_->options->anti_alias | ANTI_ALIAS_LINES);
        else
            rendition_->options->anti_alias = static_cast<uint16_t>(rendition_->options->anti_alias & ~ANTI_ALIAS_LINES);
    }

    void draw(const dc_points &p) { default_draw_dc_polyline(rendition_, static_cast<int32_t>(p.size()), p.data()); }

    size_t triangle_count() const
    {
        size_t n = 0;
        for (const counted_call &c : tris_)
            n += c.points.size() / 3;
        return n;
    }
    dc_points all_triangle_points() const
    {
        dc_points all;
        for (const counted_call &c : tris_)
            all.insert(all.end(), c.points.begin(), c.points.end());
        return all;
    }
    dc_points all_line_points() const
    {
        dc_points all;
        for (const counted_call &c : lines_)
            all.insert(all.end(), c.points.begin(), c.points.end());
        return all;
    }

    tt_line_style *style_ = nullptr;
    std::vector<counted_call> lines_, tris_;
    std::vector<textured_call> textured_;
};

bool near_point(const tt_dc_point &p, float x, float y, float tolerance = 0.01f)
{
    return std::fabs(p.x - x) <= tolerance && std::fabs(p.y - y) <= tolerance;
}

/* ---- joins ---- */

TEST_F(StyledPolylineTest, MitreJoinsUpToTheCutoffAndBevelsBeyond)
{
    struct join_case {
        float turn;     // degrees, to the left
        bool mitre;
    };
    const join_case cases[] = {{90.0f, true}, {169.9f, true}, {170.0f, true}, {170.1f, false}, {178.0f, false}};
    const float hw = 5.0f;
    for (const join_case &c : cases) {
        SCOPED_TRACE(c.turn);
        tris_.clear();
        line(10);
        const double a = c.turn / 57.29578;
        const dc_points p = {{20, 30, 0}, {60, 30, 0},
                             {static_cast<float>(60 + 20 * std::cos(a)), static_cast<float>(30 + 20 * std::sin(a)), 0}};
        draw(p);
        ASSERT_EQ(tris_.size(), 1u);  // one call for every triangle of the element
        EXPECT_LT(tris_[0].count, 0);
        // Two quads of four triangles, then the join.
        ASSERT_EQ(triangle_count(), 8u + (c.mitre ? 2u : 1u));
        const dc_points all = all_triangle_points();
        // The outer side of a left turn is the right side: the mitre tip
        // lies hw x tan(turn / 2) ahead of the first segment's right edge.
        const float reach = hw * static_cast<float>(std::tan(a / 2));
        const bool tip = std::any_of(all.begin(), all.end(),
                                     [&](const tt_dc_point &q) { return near_point(q, 60 + reach, 30 - hw, 0.05f); });
        EXPECT_EQ(tip, c.mitre);
        if (!c.mitre) {
            // The join follows the first segment's quad.
            const dc_points join(all.begin() + 12, all.begin() + 15);
            EXPECT_TRUE(near_point(join[0], 60, 30));
            EXPECT_TRUE(near_point(join[1], 60, 30 - hw));
            EXPECT_NEAR(std::hypot(join[2].x - 60, join[2].y - 30), hw, 0.01);
        }
    }
}

TEST_F(StyledPolylineTest, AClosedPolylineJoinsAtTheClosingVertexWithoutCaps)
{
    const dc_points square = {{20, 20, 0}, {70, 20, 0}, {70, 70, 0}, {20, 70, 0}, {20, 20, 0}};
    const uint32_t round_caps = LINE_CAP_ROUND;
    line(10, round_caps);
    draw(square);
    // Four quads and four mitres; no cap fans.
    EXPECT_EQ(triangle_count(), 4u * 4u + 4u * 2u);
    const dc_points all = all_triangle_points();
    // The mitre tip of the closing vertex: outside the corner (20, 20).
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const tt_dc_point &q) { return near_point(q, 15, 15, 0.05f); }));

    // The same outline left open gets its caps and loses the closing join.
    tris_.clear();
    const dc_points open(square.begin(), square.end() - 1);
    draw(open);
    const size_t fan = 4;  // max(4, trunc(5 / 2)) triangles per round cap
    EXPECT_EQ(triangle_count(), 3u * 4u + 2u * 2u + 2u * fan);
}

/* ---- dashes ---- */

TEST_F(StyledPolylineTest, ADashOfLengthOneOnAWideLineIsAThinStrokeAcrossIt)
{
    line(6, 0, dashes({1, 5}));
    draw({{10, 50, 0}, {40, 50, 0}});
    EXPECT_EQ(triangle_count(), 0u);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].count, -10);  // five strokes as separate segments
    for (size_t k = 0; k < lines_[0].points.size(); k += 2) {
        const tt_dc_point &a = lines_[0].points[k], &b = lines_[0].points[k + 1];
        const float x = 10.0f + 6.0f * static_cast<float>(k / 2);
        EXPECT_NEAR(a.x, x, 1e-3);
        EXPECT_NEAR(b.x, x, 1e-3);
        EXPECT_NEAR(std::fabs(a.y - b.y), 6.0f, 1e-3);  // the line's whole width
        EXPECT_NEAR((a.y + b.y) / 2, 50.0f, 1e-3);
    }
    // The main clone draws the strokes with a one-pixel solid line part.
    EXPECT_EQ(lines_[0].line_weight, 1);
}

TEST_F(StyledPolylineTest, SegmentedPatternsRestartAtEveryVertex)
{
    const dc_points path = {{10, 50, 0}, {20, 50, 0}, {20, 80, 0}};
    for (bool segmented : {false, true}) {
        SCOPED_TRACE(segmented);
        lines_.clear();
        tt_line_style *style = dashes({4, 4});
        if (segmented) {
            style->elements->flags |= LINE_STYLE_SEGMENTED;
            style->flags |= LINE_STYLE_SEGMENTED;
        }
        line(1, 0, style);
        draw(path);
        ASSERT_EQ(lines_.size(), 1u);
        const dc_points &p = lines_[0].points;
        // The first segment: dashes 10..14 and 18..20 in both cases.
        ASSERT_GE(p.size(), 6u);
        EXPECT_TRUE(near_point(p[0], 10, 50));
        EXPECT_TRUE(near_point(p[1], 14, 50));
        EXPECT_TRUE(near_point(p[2], 18, 50));
        EXPECT_TRUE(near_point(p[3], 20, 50));
        // Into the second segment: a new dash of 4, or the rest (2) of the
        // dash running on round the corner.
        EXPECT_TRUE(near_point(p[4], 20, 50));
        EXPECT_TRUE(near_point(p[5], 20, segmented ? 54.0f : 52.0f));
        // Then a blank of 4 and the next dash.
        ASSERT_GE(p.size(), 8u);
        EXPECT_TRUE(near_point(p[6], 20, segmented ? 58.0f : 56.0f));
    }
}

TEST_F(StyledPolylineTest, RoundDashCapsExtendEachWideDashByHalfItsWidth)
{
    // Dashes of 20 and gaps of 20 on a 9-pixel line with round dash caps.
    line(9, 0x1000, dashes({20, 20}));
    draw({{10, 50, 0}, {110, 50, 0}});
    ASSERT_EQ(tris_.size(), 1u);
    const dc_points all = all_triangle_points();
    // Per dash: a quad of four triangles and two fans of four; the last
    // dash ends with the line, which has no end cap of its own.
    const size_t per_dash = 3 * (4 + 4 + 4);
    ASSERT_EQ(all.size(), 2 * per_dash + 3 * (4 + 4));
    for (size_t dash = 0; dash < 2; ++dash) {
        float low = 1e9f, high = -1e9f, bottom = 1e9f, top = -1e9f;
        for (size_t k = dash * per_dash; k < (dash + 1) * per_dash; ++k) {
            low = std::min(low, all[k].x);
            high = std::max(high, all[k].x);
            bottom = std::min(bottom, all[k].y);
            top = std::max(top, all[k].y);
        }
        const float start = 10.0f + 40.0f * static_cast<float>(dash);
        EXPECT_NEAR(low, start - 4.5f, 1e-3);
        EXPECT_NEAR(high, start + 20.0f + 4.5f, 1e-3);
        EXPECT_NEAR(top - bottom, 9.0f, 1e-3);
    }
}

TEST_F(StyledPolylineTest, AGlyphOnlyPatternPlacesGlyphsAtIntervalsWithoutALine)
{
    std::vector<dc_points> markers;
    std::vector<std::vector<float>> angles;
    using marker_action = void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *, const float *);
    recorder_->intercept(&tt_driver_actions::draw_dc_polymarker,
                         std::function<marker_action>([&](tt_net_rendition *r, int32_t n, const tt_dc_point *p,
                                                          const float *rotations, const float *) {
                             markers.emplace_back(p, p + n);
                             angles.emplace_back(rotations, rotations + n);
                             EXPECT_EQ(r->marker->half_height, 5.0f);
                         }));
    enter_routine("Styled_Polyline_Test");
    tt_counted_text name = make_counted_text("stars", 5);
    tt_line_style *style = make_line_style(&name, "10 star");
    ASSERT_NE(style, nullptr);
    line(1, 0, style);
    draw({{10, 50, 0}, {10, 90, 0}});
    EXPECT_TRUE(lines_.empty());
    EXPECT_TRUE(tris_.empty());
    ASSERT_EQ(markers.size(), 1u);
    // A glyph of half size 5, then a blank of both half sizes before the
    // next one.
    ASSERT_EQ(markers[0].size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(near_point(markers[0][k], 10, 50.0f + 10.0f * static_cast<float>(k)));
        EXPECT_NEAR(angles[0][k], 90.0f, 1e-4);  // along the line
    }
}

TEST_F(StyledPolylineTest, DashesOutsideTheWindowAreSkippedInWholePeriods)
{
    line(1, 0, dashes({4, 4}));
    draw({{-1.0e6f, 50, 0}, {1.0e6f, 50, 0}});
    ASSERT_EQ(lines_.size(), 1u);
    // The window is 100 pixels wide: a dash per 8 pixels of it, and of a
    // period or so on either side.
    const size_t dashes_drawn = lines_[0].points.size() / 2;
    EXPECT_GE(dashes_drawn, 12u);
    EXPECT_LE(dashes_drawn, 20u);
    for (const tt_dc_point &q : lines_[0].points) {
        EXPECT_GE(q.x, -10.0f);
        EXPECT_LE(q.x, 110.0f);
    }
    // Coordinates beyond the precision of the phase, and points that are
    // not numbers, end without drawing pattern after pattern.
    lines_.clear();
    draw({{-1.0e30f, 50, 0}, {1.0e30f, 50, 0}});
    draw({{10, 50, 0}, {std::nanf(""), 50, 0}});
    EXPECT_LE(lines_.size(), 1u);
}

TEST_F(StyledPolylineTest, ArrowsPointAlongTheLineExceptOnAZeroLengthOne)
{
    std::vector<dc_points> markers;
    std::vector<std::vector<float>> angles;
    using marker_action = void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *, const float *);
    recorder_->intercept(&tt_driver_actions::draw_dc_polymarker,
                         std::function<marker_action>([&](tt_net_rendition *, int32_t n, const tt_dc_point *p,
                                                          const float *rotations, const float *) {
                             markers.emplace_back(p, p + n);
                             angles.emplace_back(rotations, rotations + n);
                         }));
    enter_routine("Styled_Polyline_Test");
    tt_counted_text name = make_counted_text("arrowed", 7);
    tt_line_style *style = make_line_style(&name, "arrows = arrowhead");
    ASSERT_NE(style, nullptr);
    line(1, 0, style);
    draw({{10, 50, 0}, {10, 80, 0}});
    // The end glyph first, then the start glyph; the line itself as one
    // thin segment.
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_TRUE(near_point(markers[0][0], 10, 80));
    EXPECT_NEAR(angles[0][0], 90.0f + 270.0f, 1e-4);
    EXPECT_TRUE(near_point(markers[1][0], 10, 50));
    EXPECT_NEAR(angles[1][0], 90.0f + 90.0f, 1e-4);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].count, -2);

    markers.clear();
    draw({{10, 50, 0}, {10, 50, 0}});
    EXPECT_TRUE(markers.empty());
}

TEST_F(StyledPolylineTest, FittedPatternsEndAlikeAtBothEnds)
{
    struct fit_case {
        const char *name;
        uint32_t flag;
        std::vector<float> dashes;  // start and end x of each dash drawn
    };
    // 45 pixels of 10 on, 10 off: stretched to two periods of 22.5 that
    // start half-way into a dash; centred so that both ends show 7.5.
    const fit_case cases[] = {
        {"stretch", LINE_STYLE_FIT_STRETCH, {10, 15.625f, 26.875f, 38.125f, 49.375f, 55}},
        {"center", LINE_STYLE_FIT_CENTER, {10, 17.5f, 27.5f, 37.5f, 47.5f, 55}},
    };
    for (const fit_case &c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        tt_line_style *style = dashes({10, 10});
        style->elements->flags |= c.flag;
        style->flags |= c.flag;
        line(1, 0, style);
        draw({{10, 50, 0}, {55, 50, 0}});
        ASSERT_EQ(lines_.size(), 1u);
        ASSERT_EQ(lines_[0].points.size(), c.dashes.size());
        for (size_t k = 0; k < c.dashes.size(); ++k)
            EXPECT_NEAR(lines_[0].points[k].x, c.dashes[k], 1e-3) << k;
    }
}

/* ---- weights ---- */

TEST_F(StyledPolylineTest, WeightScalingIsSkippedForAbsoluteWeightsAndWeightOne)
{
    struct weight_case {
        const char *name;
        int32_t weight;
        bool absolute_element;
        bool absolute_option;
        int32_t drawn;  // the weight the line is drawn with
    };
    const weight_case cases[] = {
        {"scaled", 3, false, false, 6},
        {"absolute weight", 3, true, false, 3},
        {"absolute line weight", 3, false, true, 3},
        {"weight 1", 1, false, false, 1},
    };
    display_->device.line_weight_scale = 2.0f;
    for (const weight_case &c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        tris_.clear();
        tt_line_style *style = dashes({20, 4});
        if (c.absolute_element) {
            style->elements->flags |= LINE_STYLE_ABSOLUTE_WEIGHT;
            style->flags |= LINE_STYLE_ABSOLUTE_WEIGHT;
        }
        display_->options.absolute_line_weight = c.absolute_option ? -1 : 0;
        line(c.weight, 0, style);
        draw({{10, 50, 0}, {50, 50, 0}});
        if (c.drawn == 1) {
            EXPECT_EQ(triangle_count(), 0u);
            EXPECT_EQ(lines_.size(), 1u);
            continue;
        }
        ASSERT_GT(triangle_count(), 0u);
        float low = 1e9f, high = -1e9f;
        for (const tt_dc_point &q : all_triangle_points()) {
            low = std::min(low, q.y);
            high = std::max(high, q.y);
        }
        EXPECT_NEAR(high - low, static_cast<float>(c.drawn), 1e-3);
    }
}

/* ---- offsets ---- */

TEST_F(StyledPolylineTest, OffsetLinesAtASharpTurnExtendAtMostFiveOffsetsPastTheVertex)
{
    tt_line_style *style = dashes({200});
    tt_line_style_element *e = style->elements;
    e->flags |= LINE_STYLE_OFFSET | LINE_STYLE_FIXED_OFFSET;
    style->flags |= LINE_STYLE_OFFSET | LINE_STYLE_FIXED_OFFSET;
    e->offset = -4.0f;  // 4 pixels to the right of the line
    e->offset_unit = LINE_UNIT_PIXELS;
    line(1, 0, style);
    const double a = 179.0 / 57.29578;
    draw({{20, 50, 0}, {60, 50, 0}, {static_cast<float>(60 + 30 * std::cos(a)), static_cast<float>(50 + 30 * std::sin(a)), 0}});
    const dc_points p = all_line_points();
    ASSERT_FALSE(p.empty());
    float reach = -1e9f;
    for (const tt_dc_point &q : p)
        reach = std::max(reach, q.x);
    // tan(89.5 degrees) x 4 is far beyond the limit of 5 x 4 past x = 60
    // (the returning segment starts 20 back along its own direction, and
    // 4 x sin(1 degree) further out sideways).
    EXPECT_GE(reach, 80.0f - 1e-3f);
    EXPECT_LE(reach, 80.0f + 4.0f * std::sin(static_cast<float>(1.0 / 57.29578)) + 1e-3f);
    // The first offset segment runs 4 pixels to the right of (below) the
    // line and ends at the limit.
    EXPECT_TRUE(near_point(p[0], 20, 46));
    EXPECT_TRUE(near_point(p[1], 80, 46));
}

/* ---- anti-aliased segments ---- */

TEST_F(StyledPolylineTest, AntialiasedQuadsStretchTheirTextureRowsOnDiagonals)
{
    struct row_case {
        float dx, dy;
        float low, high;
    };
    const row_case cases[] = {{10, 0, -0.125f, 0.875f}, {10, 10, -0.25f, 1.0f}, {0, 7, -0.125f, 0.875f}};
    for (const row_case &c : cases) {
        SCOPED_TRACE(c.dx + 100 * c.dy);
        textured_.clear();
        const dc_points segment = {{20, 20, 0.25f}, {20 + c.dx, 20 + c.dy, 0.5f}};
        draw_dc_antialiased_segments(rendition_, 1, segment.data());
        ASSERT_EQ(textured_.size(), 1u);
        const textured_call &t = textured_[0];
        EXPECT_EQ(t.count, -6);
        EXPECT_EQ(t.width, 2);
        EXPECT_EQ(t.extra, 19);
        EXPECT_FALSE(t.normals);
        for (size_t v = 0; v < 6; ++v) {
            EXPECT_EQ(t.values[4 * v + 2], 1.0f);
            EXPECT_EQ(t.values[4 * v + 0] + t.values[4 * v + 1] + t.values[4 * v + 3], 0.0f);
            const float row = t.uv[2 * v + 1];
            EXPECT_TRUE(std::fabs(row - c.low) < 1e-5f || std::fabs(row - c.high) < 1e-5f) << row;
            // Two pixels to either side of the segment, at its ends' depths.
            const float u = t.uv[2 * v];
            const tt_dc_point &end = segment[u == 0.0f ? 0 : 1];
            EXPECT_NEAR(std::hypot(t.points[v].x - end.x, t.points[v].y - end.y), 2.0f, 1e-4);
            EXPECT_EQ(t.points[v].z, end.z);
        }
    }
}

TEST_F(StyledPolylineTest, ZeroLengthSegmentsAloneMakeNoAntialiasedCall)
{
    const dc_points dots = {{20, 20, 0}, {20, 20, 0}, {30, 40, 0}, {30, 40, 0}};
    draw_dc_antialiased_segments(rendition_, 2, dots.data());
    EXPECT_TRUE(textured_.empty());
    // One real segment among them: one call of one quad.
    const dc_points mixed = {{20, 20, 0}, {20, 20, 0}, {30, 40, 0}, {35, 40, 0}};
    draw_dc_antialiased_segments(rendition_, 2, mixed.data());
    ASSERT_EQ(textured_.size(), 1u);
    EXPECT_EQ(textured_[0].count, -6);
}

TEST_F(StyledPolylineTest, ThinDashesGoToTheTexturedQuadsWhenAntialiasingIsAsked)
{
    line(1, 0, dashes({4, 4}));
    antialiased_lines(true);
    draw({{10, 50, 0}, {30, 50, 0}});
    EXPECT_TRUE(lines_.empty());
    ASSERT_EQ(textured_.size(), 1u);
    EXPECT_EQ(textured_[0].count, -6 * 3);  // dashes 10..14, 18..22, 26..30
}

// Without textured triangles in the table the anti-aliased path would drop
// the dashes; they reach the plain polyline as separate segments instead.
TEST_F(StyledPolylineTest, ThinDashesReachThePlainPolylineWhenTheDriverHasNoTexturedTriangles)
{
    display_->actions->draw_dc_textured_polytriangle =
        no_op_action<driver_action_types::draw_dc_textured_polytriangle_action>();
    line(1, 0, dashes({4, 4}));
    antialiased_lines(true);
    draw({{10, 50, 0}, {30, 50, 0}});
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].count, -6);
    const dc_points &p = lines_[0].points;
    const float starts[] = {10, 18, 26};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(near_point(p[2 * k], starts[k], 50));
        EXPECT_TRUE(near_point(p[2 * k + 1], starts[k] + 4, 50));
    }
    // Drawn without anti-aliasing, so that the standard polyline does not
    // send them back.
    EXPECT_FALSE(lines_[0].antialiased);
}

TEST_F(StyledPolylineTest, AThinSolidLineIsTheDriversUnlessAntialiased)
{
    line(1);
    draw({{10, 50, 0}, {30, 50, 0}, {30, 70, 0}});
    EXPECT_TRUE(lines_.empty());
    EXPECT_TRUE(tris_.empty());
    antialiased_lines(true);
    draw({{10, 50, 0}, {30, 50, 0}, {30, 70, 0}});
    ASSERT_EQ(textured_.size(), 1u);
    EXPECT_EQ(textured_[0].count, -12);
}

TEST_F(StyledPolylineTest, SeparatePairsEachGetTheirOwnCaps)
{
    line(8, LINE_CAP_SQUARE);
    const dc_points pairs = {{10, 20, 0}, {40, 20, 0}, {10, 60, 0}, {40, 60, 0}};
    default_draw_dc_polyline(rendition_, -4, pairs.data());
    // Per pair: a quad and two square caps of three triangles, in its own call.
    ASSERT_EQ(tris_.size(), 2u);
    EXPECT_EQ(tris_[0].points.size(), 3u * (4 + 3 + 3));
    EXPECT_EQ(tris_[1].points.size(), 3u * (4 + 3 + 3));
}

} // namespace
