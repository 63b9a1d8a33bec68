/*
 * Tests of the named draw callbacks called directly on a recording
 * display: the rendition is a display rendition made by hand (window 0..399
 * by 0..299 pixels, a direct-colour display), the text item a layout
 * record filled by hand. The display's draw_text and draw_3d_polyline are
 * logged in place of the standard actions; its device-coordinate actions
 * are logged through the recorder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../core/recording_driver.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/drawn_text.h"
#include "graphics/manager/draw_callbacks.h"
#include "update/font_table.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"
#include "attributes/line_styles.h"

namespace {

using namespace draw_callbacks;

/* One logged drawing call. */
struct Drawn {
    std::string slot;
    std::vector<float> points;   // x, y, z each
    int32_t count = 0;           // text: characters
    std::u16string characters;   // text
    float extra_space = 0.0f;    // text
    float line_rgb[3] = {};      // device polylines: the line material's colour
};

std::vector<Drawn> *g_log = nullptr;

void log_text(tt_net_rendition *, const tt_drawn_text *text)
{
    Drawn d;
    d.slot = "text";
    d.points = {text->position.x, text->position.y, text->position.z};
    d.count = text->count;
    d.characters.assign(text->characters, text->characters + std::max(text->count, 0));
    d.extra_space = text->extra_space;
    g_log->push_back(d);
}

void log_3d_polyline(tt_net_rendition *, tt_object_header *item)
{
    const auto *line = reinterpret_cast<const tt_polyline *>(item);
    Drawn d;
    d.slot = "3d polyline";
    d.points.assign(line->points, line->points + 3 * line->point_count);
    d.count = line->point_count;
    g_log->push_back(d);
}

class DrawCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        g_log = &log_;
        recorder_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        display_->device.color_mode = 1;
        display_->device.windowing_system = 1;
        display_->own_actions.draw_text = &log_text;
        display_->own_actions.draw_3d_polyline = &log_3d_polyline;
        using points_action = void(tt_net_rendition *, int32_t, const tt_dc_point *);
        for (auto [slot, name] : {std::pair{&tt_driver_actions::draw_dc_polyline, "dc polyline"},
                                  std::pair{&tt_driver_actions::draw_dc_polygon, "dc polygon"}}) {
            std::string const n = name;
            recorder_->intercept(slot, std::function<points_action>([n](tt_net_rendition *r, int32_t count,
                                                                       const tt_dc_point *p) {
                Drawn d;
                d.slot = n;
                for (int32_t i = 0; i < count; ++i)
                    d.points.insert(d.points.end(), {p[i].x, p[i].y, p[i].z});
                d.count = count;
                if (r->line && r->line->material)
                    std::copy(r->line->material->material.diffuse, r->line->material->material.diffuse + 3,
                              d.line_rgb);
                g_log->push_back(d);
            }));
        }
        recorder_->intercept(&tt_driver_actions::draw_dc_elliptical_arc,
                             std::function<void(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *, float,
                                                float)>([](tt_net_rendition *, const tt_dc_point *c,
                                                           const tt_dc_point *r, float s, float e) {
                                 Drawn d;
                                 d.slot = "dc arc";
                                 d.points = {c->x, c->y, c->z, r->x, r->y, s, e};
                                 g_log->push_back(d);
                             }));
        rendition_ = new_display_rendition(display_);
        tt_transform_rendition *t = rendition_->transform;
        const int32_t window[4] = {0, 399, 0, 299};
        std::copy(window, window + 4, t->pixel_rectangle);
        text_part()->transforms_mode = TC_TEXT_TRANSFORMS_OFF;
        font_.current_size = 20.0f;
        font_.draw_scale = 1.0f;
    }

    void TearDown() override
    {
        free_net_rendition(rendition_);
        recorder_.reset();
        g_log = nullptr;
        TC_Reset_System();
    }

    tt_text_rendition *text_part()
    {
        return reinterpret_cast<tt_text_rendition *>(
            im_interface_dispatch(rendition_, TC_IM_TEXT_PART, nullptr, 0, 0, TC_IM_INTERFACE_VERSION));
    }

    /* A one-line item of `characters` at (100, 50), `width` pixels long. */
    tt_drawn_text item(std::u16string const &characters, float width)
    {
        characters_ = characters;
        tt_drawn_text text{};
        text.font = &font_;
        text.position = {100.0f, 50.0f, 0.0f};
        text.count = static_cast<int32_t>(characters_.size());
        text.characters = characters_.c_str();
        text.line_extent[0] = width;
        text.total_extent[0] = width;
        text.path[0] = 1.0f;
        text.up[1] = 1.0f;
        text.width_factor = 1.0f;
        return text;
    }

    std::vector<Drawn> drawn(std::string const &slot) const
    {
        std::vector<Drawn> found;
        for (Drawn const &d : log_)
            if (d.slot == slot)
                found.push_back(d);
        return found;
    }

    /* The composite matrix: `scale` pixels a unit, the origin at (200, 150). */
    void composite(float scale)
    {
        composite_.reference_count = 1 << 20;  // never freed by the rendition
        identity_matrix_record(&composite_);
        composite_.elements[0] = composite_.elements[5] = composite_.elements[10] = scale;
        composite_.elements[12] = 200.0f;
        composite_.elements[13] = 150.0f;
        rendition_ = modify_transform_rendition(rendition_);
        rendition_->transform->complete = &composite_;
    }

    /* The line part's pattern, as a line style of that name. */
    void pattern(const char *name)
    {
        style_.reference_count = 1 << 20;
        style_.name = {const_cast<char *>(name), static_cast<int32_t>(std::strlen(name))};
        rendition_ = modify_line_rendition(rendition_);
        rendition_->line->style = &style_;
    }

    /* A temporary polyline record of the points. */
    void *polyline(std::vector<float> points, int32_t code = TC_IM_TEMPORARY_POLYLINE)
    {
        return reinterpret_cast<void *>(im_interface_dispatch(rendition_, code, points.data(),
                                                              static_cast<int32_t>(points.size() / 3), 0,
                                                              TC_IM_INTERFACE_VERSION));
    }
    void release(void *record)
    {
        im_interface_dispatch(rendition_, TC_IM_FREE_TEMPORARY, record, 0, 0, TC_IM_INTERFACE_VERSION);
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    tt_display_font font_{};
    tt_matrix composite_{};
    tt_line_style style_{};
    std::u16string characters_;
    std::vector<Drawn> log_;
};

// ---- boxes ----

// A 20-pixel text at (100, 50): margin (int)(20 x 0.2) = 4, top (int)(20
// x 1.05) = 21 above the baseline, so the box runs from (96, 46) to
// (100 + 60 + 4, 71) for a 60-pixel line; the fill takes the first four
// corners, the outline all five, and the text follows.
TEST_F(DrawCallbacksTest, PostItDrawsTheBoxBehindScreenAlignedTextThenTheText)
{
    tt_drawn_text text = item(u"Note", 60.0f);
    KRDrawPostIt(rendition_, &text);
    ASSERT_EQ(log_.size(), 3u);
    EXPECT_EQ(log_[0].slot, "dc polygon");
    EXPECT_EQ(log_[0].points, (std::vector<float>{96, 46, 0, 164, 46, 0, 164, 71, 0, 96, 71, 0}));
    EXPECT_EQ(log_[1].slot, "dc polyline");
    EXPECT_EQ(log_[1].points, (std::vector<float>{96, 46, 0, 164, 46, 0, 164, 71, 0, 96, 71, 0, 96, 46, 0}));
    EXPECT_EQ(log_[2].slot, "text");
    EXPECT_EQ(log_[2].characters, u"Note");
    EXPECT_EQ(log_[2].points, (std::vector<float>{100, 50, 0}));
}

// Under a z-buffered hidden-surface algorithm the box and the text go to
// depth -100000.
TEST_F(DrawCallbacksTest, MeasureBoxGoesBehindUnderAZBuffer)
{
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->hsr_algorithm = 2;
    tt_drawn_text text = item(u"12.5", 40.0f);
    KRDrawMarkupMeasure(rendition_, &text);
    ASSERT_EQ(drawn("dc polygon").size(), 1u);
    EXPECT_EQ(drawn("dc polygon")[0].points[2], -100000.0f);
    ASSERT_EQ(drawn("text").size(), 1u);
    EXPECT_EQ(drawn("text")[0].points[2], -100000.0f);
}

TEST_F(DrawCallbacksTest, TextThatFollowsTheTransformsGetsNoBoxPennantOrUnderline)
{
    text_part()->transforms_mode = TC_TEXT_TRANSFORMS_ON;
    for (auto routine : {&KRDrawPostIt, &KRDrawMarkupMeasure, &KRDrawTextFlag, &KRUnderlineText}) {
        log_.clear();
        tt_drawn_text text = item(u"abc", 30.0f);
        routine(rendition_, &text);
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].slot, "text");
    }
    // The diameter symbol is drawn all the same.
    log_.clear();
    tt_drawn_text text = item(u"10", 20.0f);
    KRDrawDiamSym(rendition_, &text);
    EXPECT_EQ(drawn("dc polygon").size(), 0u);
    EXPECT_EQ(drawn("dc arc").size(), 1u);
    EXPECT_EQ(drawn("text").size(), 1u);
}

TEST_F(DrawCallbacksTest, UnderlineWithoutAWindowingSystemDrawsNothing)
{
    display_->device.windowing_system = 0;
    tt_drawn_text text = item(u"abc", 30.0f);
    KRUnderlineText(rendition_, &text);
    EXPECT_TRUE(log_.empty());
}

// A grey-level display's text colour is the level over the levels less
// one: level 51 of 256 is 0.2 of full brightness in each component.
TEST_F(DrawCallbacksTest, UnderlineOnAGreyLevelDisplayTakesTheLevelAsAFraction)
{
    display_->device.color_mode = 2;
    display_->device.intensity_levels = 256;
    text_part()->color = 51;
    tt_drawn_text text = item(u"abc", 30.0f);
    KRUnderlineText(rendition_, &text);
    auto lines = drawn("dc polyline");
    ASSERT_EQ(lines.size(), 1u);
    // From (100, 50 - 4) along the line's extent.
    EXPECT_EQ(lines[0].points, (std::vector<float>{100, 46, 0, 130, 46, 0}));
    for (float c : lines[0].line_rgb)
        EXPECT_NEAR(c, 0.2f, 1e-6f);
}

// ---- spaced text ----

TEST_F(DrawCallbacksTest, SpacedTextMarkerReadings)
{
    struct Case {
        std::u16string text;
        SpacedTextMarker::Kind kind;
        double width, factor;
        int32_t drawn;
    };
    Case const cases[] = {
        {u"plain text", SpacedTextMarker::Kind::None, 0, 0, 0},
        {u"<KRTS=100 no close", SpacedTextMarker::Kind::None, 0, 0, 0},
        {u"<KRTS=100>500ABCD", SpacedTextMarker::Kind::Spaced, 100.0, 0.5, 4},
        {u"xy<KRTS=2.5>250Q", SpacedTextMarker::Kind::Spaced, 2.5, 0.25, 1},
        {u"<KRTS=100>500", SpacedTextMarker::Kind::Empty, 0, 0, 0},
        {std::u16string(u"ab\0<KRTS=1>100x", 15), SpacedTextMarker::Kind::None, 0, 0, 0},
    };
    for (Case const &c : cases) {
        auto const m = read_spaced_text_marker(reinterpret_cast<const uint16_t *>(c.text.data()),
                                               static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_DOUBLE_EQ(m.width, c.width);
        EXPECT_DOUBLE_EQ(m.factor, c.factor);
        EXPECT_EQ(m.drawn, c.drawn);
    }
}

TEST_F(DrawCallbacksTest, MarkerWithoutClosingBracketIsDrawnUnchanged)
{
    tt_drawn_text text = item(u"<KRTS=100 ABC", 80.0f);
    KRDrawSpacedText(rendition_, &text);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].slot, "text");
    EXPECT_EQ(log_[0].characters, u"<KRTS=100 ABC");
}

// "<KRTS=100>500ABCD": the last four characters, spread to 100 pixels
// (identity matrices) of which the characters take half of their 40:
// (100 - 40 x 0.5) / (17 - 1) = 5 between characters.
TEST_F(DrawCallbacksTest, SpacedTextDrawsTheCharactersAfterTheMarkerSpread)
{
    tt_drawn_text text = item(u"<KRTS=100>500ABCD", 40.0f);
    KRDrawSpacedText(rendition_, &text);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].characters, u"ABCD");
    EXPECT_FLOAT_EQ(log_[0].extra_space, 5.0f);
}

TEST_F(DrawCallbacksTest, TinySpacedTextIsAnOutlineUnlessTheDisplayKeepsIt)
{
    font_.current_size = 3.0f;
    tt_drawn_text text = item(u"<KRTS=100>500ABCD", 4.0f);
    KRDrawSpacedText(rendition_, &text);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].slot, "dc polyline");
    EXPECT_EQ(log_[0].points, (std::vector<float>{100, 50, 0, 200, 50, 0, 200, 53, 0, 100, 53, 0, 100, 50, 0}));

    log_.clear();
    display_->options.valued_on |= DRIVER_OPTION_DEBUG;
    display_->options.first_debug_word = 0x80000;
    KRDrawSpacedText(rendition_, &text);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].slot, "text");
}

// Longer than the marker search takes: drawn as it is, without spacing,
// and nothing is read past the characters (ASan).
TEST_F(DrawCallbacksTest, VeryLongSpacedTextIsDrawnWithoutSpacing)
{
    std::u16string long_text = u"<KRTS=100>500" + std::u16string(4987, u'x');
    ASSERT_EQ(long_text.size(), 5000u);
    tt_drawn_text text = item(long_text, 4000.0f);
    KRDrawSpacedText(rendition_, &text);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].count, 5000);
    EXPECT_EQ(log_[0].extra_space, 0.0f);
}

// ---- dashes ----

TEST_F(DrawCallbacksTest, PatternNamesSelectTheirEntries)
{
    struct Case {
        const char *name;
        int32_t entry;
    } const cases[] = {{"-", -1}, {"-...", -1}, {"-.", 5},     {"- -", 0},     {".", 4},
                       {"-..", 6}, {"-- --", 1}, {"center", 3}, {"phantom", 2}, {"dotted wave", 1}};
    for (Case const &c : cases)
        EXPECT_EQ(dash_pattern_entry(c.name), c.entry) << c.name;
}

TEST_F(DrawCallbacksTest, SolidPatternsDrawThePolylineWhole)
{
    composite(1000.0f);
    for (const char *name : {"-", "-..."}) {
        log_.clear();
        pattern(name);
        void *line = polyline({0, 0, 0, 0.1f, 0, 0});
        KRDrawFontPolyline(rendition_, line);
        release(line);
        ASSERT_EQ(log_.size(), 1u) << name;
        EXPECT_EQ(log_[0].count, 2);
    }
}

// An unknown name dashes with entry 1: at 1000 pixels a unit the first
// dash is 6.35 pixels, then gaps and dots of 1.27.
TEST_F(DrawCallbacksTest, UnknownPatternDashesWithTheFirstEntry)
{
    composite(1000.0f);
    pattern("dotted wave");
    void *line = polyline({0, 0, 0, 0.1f, 0, 0});
    KRDrawFontPolyline(rendition_, line);
    release(line);
    auto const dashes = drawn("3d polyline");
    // 100 pixels: about 100 / 12.7 periods of three dashes each.
    EXPECT_GE(dashes.size(), 20u);
    EXPECT_LE(dashes.size(), 27u);
    for (Drawn const &d : dashes) {
        ASSERT_EQ(d.count, 2);
        EXPECT_LE(d.points[3] - d.points[0], 0.00635f * 1.5f + 1e-6f);
    }
}

// A dashed line from x = -1e9 to 1e9 device units: only the dashes that
// meet the 400-pixel window (with the margin of the line weight and two
// pixels) are made and drawn: about 406 / 12.7 periods of three dashes.
TEST_F(DrawCallbacksTest, AFarReachingDashedLineDrawsOnlyTheDashesInTheWindow)
{
    composite(1000.0f);
    pattern("-- --");
    void *line = polyline({-1.0e6f, 0, 0, 1.0e6f, 0, 0});
    KRDrawFontPolyline(rendition_, line);
    release(line);
    auto const dashes = drawn("3d polyline");
    EXPECT_GE(dashes.size(), 90u);
    EXPECT_LE(dashes.size(), 100u);
    for (Drawn const &d : dashes) {
        float const from = d.points[0] * 1000.0f + 200.0f, to = d.points[3] * 1000.0f + 200.0f;
        EXPECT_GE(to, -3.0f - 0.01f);
        EXPECT_LE(from, 402.0f + 0.01f);
    }
}

TEST_F(DrawCallbacksTest, PointsThatAreNotFiniteDrawNothing)
{
    composite(1000.0f);
    for (const char *name : {"-", "-- --"}) {
        pattern(name);
        void *line = polyline({0, 0, 0, std::nanf(""), 0, 0, 0.1f, 0.1f, 0});
        KRDrawFontPolyline(rendition_, line);
        release(line);
    }
    EXPECT_TRUE(log_.empty());
}

TEST_F(DrawCallbacksTest, FontPolygonDrawsNoClosingEdge)
{
    composite(1000.0f);
    pattern("-");
    void *triangle = polyline({0, 0, 0, 0.1f, 0, 0, 0.1f, 0.1f, 0}, TC_IM_TEMPORARY_POLYGON);
    KRDrawFontPolygon(rendition_, triangle);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].points, (std::vector<float>{0, 0, 0, 0.1f, 0, 0, 0.1f, 0.1f, 0}));

    log_.clear();
    pattern("- -");
    KRDrawFontPolygon(rendition_, triangle);
    release(triangle);
    ASSERT_FALSE(log_.empty());
    // Every dash lies on the bottom or the right side, none on the
    // diagonal back to the start.
    for (Drawn const &d : log_) {
        bool const bottom = d.points[1] == 0.0f && d.points[4] == 0.0f;
        bool const right = d.points[0] == 0.1f && d.points[3] == 0.1f;
        EXPECT_TRUE(bottom || right) << d.points[0] << "," << d.points[1] << " " << d.points[3] << ","
                                     << d.points[4];
    }
}

} // namespace
