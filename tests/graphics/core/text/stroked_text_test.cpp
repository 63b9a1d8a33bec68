// Stroked text drawn through the recording driver: where the strokes of a
// glyph program land, missing characters, greeking, arcs and ellipses,
// filled areas, the text callbacks, the 3D form and the three-point circle.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/text_font.h"
#include "database/definitions.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "text/font_matching.h"
#include "update/font_table.h"
#include "text/stroked_text.h"
#include "tolvar.h"
#include "update/depth_sort_capture.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

using points = std::vector<tt_dc_point>;

/* Glyph data of a two-byte font: header (format, em 10, missing advance 7,
 * spacing 2), then the glyphs added. */
struct font_data {
    std::vector<uint8_t> bytes{3, 10, 7, 2};
    bool one_byte = false;

    font_data &glyph(int code, int advance, int x_origin, int y_origin, std::vector<int> program)
    {
        if (!one_byte)
            bytes.push_back(static_cast<uint8_t>(code >> 8));
        bytes.push_back(static_cast<uint8_t>(code));
        for (int b : {advance, x_origin, y_origin, 0, 0})
            bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(b)));
        for (int b : program)
            bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(b)));
        bytes.push_back(0);
        return *this;
    }
};

class StrokedTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        rendition_ = modify_text_rendition(new_display_rendition(display_));
        rendition_->text->width_scale = 1.0f;
        recorder_->intercept(&tt_driver_actions::draw_dc_polyline,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                                 [this](tt_net_rendition *, int32_t count, const tt_dc_point *p) {
                                     polylines_.emplace_back(p, p + count);
                                 }));
        recorder_->intercept(&tt_driver_actions::draw_dc_polygon,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                                 [this](tt_net_rendition *, int32_t count, const tt_dc_point *p) {
                                     polygons_.emplace_back(p, p + count);
                                 }));
        recorder_->intercept(&tt_driver_actions::draw_dc_dots,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                                 [this](tt_net_rendition *, int32_t count, const tt_dc_point *p) {
                                     dots_.emplace_back(p, p + count);
                                 }));
    }

    void TearDown() override
    {
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    /* Defines the font and a display font of it at `size` pixels. */
    void use_font(const font_data &data, float size = 10.0f)
    {
        definition_ = define_font("test strokes", data.one_byte ? "encoding=iso latin one" : "encoding=unicode",
                                  static_cast<int32_t>(data.bytes.size()), data.bytes.data(), 1);
        ASSERT_NE(definition_, nullptr);
        family_ = tt_font_family{};
        family_.renderer_kind = FONT_RENDERER_DEFINED;
        family_.defined_font = definition_;
        font_ = tt_display_font{};
        font_.family = &family_;
        font_.current_size = size;
    }

    void draw(std::u16string codes, tt_dc_point start = {100.0f, 50.0f, 0.0f})
    {
        recorder_->clear();
        draw_stroked_text(rendition_, &font_, &start, static_cast<int32_t>(codes.size()), codes.data(), nullptr);
    }

    std::vector<std::string> drawing_calls() const
    {
        std::vector<std::string> out;
        for (const std::string &name : recorder_->call_names())
            if (name.rfind("draw_", 0) == 0)
                out.push_back(name);
        return out;
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    tt_font *definition_ = nullptr;
    tt_font_family family_{};
    tt_display_font font_{};
    std::vector<points> polylines_, polygons_, dots_;
};

void expect_point(const tt_dc_point &p, float x, float y)
{
    EXPECT_NEAR(p.x, x, 1e-3f);
    EXPECT_NEAR(p.y, y, 1e-3f);
}

// At size 10 with em height 10, one grid unit is one pixel. The pen starts
// half the spacing (1) right of the start and moves by advance + spacing.
TEST_F(StrokedTextTest, StrokesLandOnTheGridScaledAndThePenMovesByAdvancePlusSpacing)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {2, 0, 0, 4, 3}));
    draw(u"AA");
    ASSERT_EQ(polylines_.size(), 2u);
    ASSERT_EQ(polylines_[0].size(), 2u);
    expect_point(polylines_[0][0], 101, 50);
    expect_point(polylines_[0][1], 105, 53);
    expect_point(polylines_[1][0], 111, 50);  // 101 + (8 + 2)
}

TEST_F(StrokedTextTest, OriginWidthScaleSlantAndRotationPlaceTheGridPoint)
{
    // The grid point (5, 4) with origin (1, 2): offset (4, 2) pixels.
    use_font(font_data{}.glyph('A', 8, 1, 2, {1, 5, 4}));
    struct Case {
        float width_scale, slant, rotation;
        float x, y;  // relative to the pen
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 4, 2},
        {2.0f, 0.0f, 0.0f, 8, 2},
        {1.0f, 45.0f, 0.0f, 6, 2},    // x gains y * tan 45
        {1.0f, 0.0f, 90.0f, -2, 4},   // turned a quarter counter-clockwise
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width_scale << " " << c.slant << " " << c.rotation);
        rendition_->text->width_scale = c.width_scale;
        rendition_->text->slant = c.slant;
        rendition_->text->rotation = c.rotation;
        dots_.clear();
        draw(u"A", {0.0f, 0.0f, 0.0f});
        ASSERT_EQ(dots_.size(), 1u);
        // The pen starts half a spacing along the rotation and is cut to
        // whole pixels.
        const float along = 1.0f * c.width_scale;
        const float pen_x = std::trunc(along * std::cos(c.rotation * 0.017453292f));
        const float pen_y = std::trunc(along * std::sin(c.rotation * 0.017453292f));
        expect_point(dots_[0][0], pen_x + c.x, pen_y + c.y);
    }
}

TEST_F(StrokedTextTest, ACodeMissingFromATwoByteFontAdvancesByTheSpacingByteAndDrawsNothing)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {1, 0, 0}));
    draw(u"BA");
    // Only "A" draws; the missing "B" took the spacing byte (2) as its
    // advance, plus the spacing: 101 + 2 + 2.
    EXPECT_EQ(drawing_calls(), std::vector<std::string>{"draw_dc_dots"});
    ASSERT_EQ(dots_.size(), 1u);
    expect_point(dots_[0][0], 105, 50);
}

TEST_F(StrokedTextTest, ACodeMissingFromAOneByteFontTakesTheMissingAdvance)
{
    font_data data;
    data.one_byte = true;
    use_font(data.glyph('A', 8, 0, 0, {1, 0, 0}));
    draw(u"BA");
    ASSERT_EQ(dots_.size(), 1u);
    expect_point(dots_[0][0], 101 + 7 + 2, 50);
}

TEST_F(StrokedTextTest, TinyTextWithGreekingDrawsOneLineOrOneDotAndNoCharacters)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {2, 0, 0, 4, 3}));
    rendition_->text->greeking_mode = GREEKING_MODE_LINES;
    struct Case {
        float size;
        std::u16string text;
        const char *call;
        float end_x;  // start 100 + half spacing + characters * (8 + 2) * size / 10
    } cases[] = {
        {1.5f, u"AAA", "draw_dc_polyline", 100.0f + 0.15f + 3 * 1.5f},
        {0.05f, u"A", "draw_dc_dots", 100.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        font_.current_size = c.size;
        polylines_.clear();
        dots_.clear();
        draw(c.text);
        EXPECT_EQ(drawing_calls(), std::vector<std::string>{c.call});
        if (std::string(c.call) == "draw_dc_polyline") {
            ASSERT_EQ(polylines_.size(), 1u);
            ASSERT_EQ(polylines_[0].size(), 2u);
            expect_point(polylines_[0][0], 100, 50);
            expect_point(polylines_[0][1], c.end_x, 50);
        } else {
            ASSERT_EQ(dots_.size(), 1u);
            expect_point(dots_[0][0], 100, 50);
        }
    }
    // Without greeking, text under two pixels draws nothing.
    rendition_->text->greeking_mode = GREEKING_MODE_NONE;
    font_.current_size = 1.5f;
    draw(u"AAA");
    EXPECT_TRUE(drawing_calls().empty());
}

TEST_F(StrokedTextTest, AnArcThroughCollinearPointsIsAThreePointPolyline)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {-5, 0, 0, 5, 0, 10, 0}));
    draw(u"A");
    ASSERT_EQ(polylines_.size(), 1u);
    ASSERT_EQ(polylines_[0].size(), 3u);
    expect_point(polylines_[0][0], 101, 50);
    expect_point(polylines_[0][1], 106, 50);
    expect_point(polylines_[0][2], 111, 50);
}

/* The circle through three points by the perpendicular bisectors. */
void circle_centre(double ax, double ay, double bx, double by, double cx, double cy, double *x, double *y)
{
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    *x = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    *y = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
}

TEST_F(StrokedTextTest, AnArcOf92DegreesGivesPointsEveryFiveDegreesAndOneAtTheEnd)
{
    // Points of a circle of radius 100 at 0, 46 and 92 degrees, on the grid.
    use_font(font_data{}.glyph('A', 8, 0, 0, {-5, 100, 0, 69, 72, -3, 100}));
    draw(u"A", {0.0f, 0.0f, 0.0f});  // pen at (1, 0)
    ASSERT_EQ(polylines_.size(), 1u);
    const points &arc = polylines_[0];
    ASSERT_EQ(arc.size(), 20u);
    double cx = 0, cy = 0;
    circle_centre(101, 0, 70, 72, -2, 100, &cx, &cy);
    const double start = std::atan2(0 - cy, 101 - cx);
    for (size_t k = 0; k < 19; ++k) {
        const double a = std::atan2(arc[k].y - cy, arc[k].x - cx) - start;
        EXPECT_NEAR(a / 0.017453292519943295, 5.0 * static_cast<double>(k), 0.01) << k;
    }
    expect_point(arc[0], 101, 0);
    EXPECT_NEAR(arc[19].x, -2, 1e-2);
    EXPECT_NEAR(arc[19].y, 100, 1e-2);
    const double sweep = (std::atan2(100 - cy, -2 - cx) - start) / 0.017453292519943295;
    EXPECT_GT(sweep, 90.0);
    EXPECT_LT(sweep, 95.0);
}

TEST_F(StrokedTextTest, FilledContoursNeedMoreThanTwoPoints)
{
    use_font(font_data{}
                 .glyph('A', 8, 0, 0, {-1, 2, 0, 0, 5, 5, -2, -3})
                 .glyph('B', 8, 0, 0, {-1, 2, 0, 0, 4, 0, 1, 4, 4, -3}));
    draw(u"A");
    EXPECT_TRUE(drawing_calls().empty());
    draw(u"B");
    EXPECT_EQ(drawing_calls(), std::vector<std::string>{"draw_dc_polygon"});
    ASSERT_EQ(polygons_.size(), 1u);
    ASSERT_EQ(polygons_[0].size(), 3u);
    expect_point(polygons_[0][2], 105, 54);
}

TEST_F(StrokedTextTest, AnUnturnedEllipseGoesToTheDeviceEllipseElseItIsSampled)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {-4, 0, 0, 4, 2}).glyph('B', 8, 0, 0, {-1, -4, 0, 0, 4, 2, -3}));
    draw(u"A");
    ASSERT_EQ(drawing_calls(), std::vector<std::string>{"draw_dc_outline_ellipse"});
    draw(u"B");
    EXPECT_EQ(drawing_calls(), std::vector<std::string>{"draw_dc_ellipse"});

    rendition_->text->rotation = 30.0f;
    draw(u"A");
    ASSERT_EQ(polylines_.size(), 1u);
    EXPECT_EQ(polylines_[0].size(), 73u);
    // Half axes (4 + 1) / 2 and (2 + 1) / 2 around the box centre (2, 1):
    // the first sample is the end of the major half axis.
    EXPECT_NEAR(polylines_[0][0].x, polylines_[0][72].x, 1e-3f);
    draw(u"B");
    ASSERT_EQ(polygons_.size(), 1u);
    EXPECT_EQ(polygons_[0].size(), 72u);
}

std::vector<int32_t> g_text_strokes;
void text_stroke(tt_net_rendition *, int32_t count, const tt_dc_point *) { g_text_strokes.push_back(count); }

TEST_F(StrokedTextTest, TheTextStrokeCallbackTakesThePolylinesForTheCallOnly)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {2, 0, 0, 4, 3}));
    rendition_ = modify_callback_rendition(rendition_);
    rendition_->callbacks->routines[15] = reinterpret_cast<void (*)()>(text_stroke);  // "draw dc text stroke"
    g_text_strokes.clear();
    draw(u"A");
    EXPECT_EQ(g_text_strokes, std::vector<int32_t>{2});
    EXPECT_TRUE(polylines_.empty());
    EXPECT_EQ(rendition_->callbacks->routines[60], nullptr);  // the caller's "draw dc polyline"
}

TEST_F(StrokedTextTest, StrokesDrawWithTheTextColourAndFillsWithTheTextLinePart)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {-1, 3, 0, 0, 4, 0, 1, 4, -3}));
    rendition_->text->color = 0xff112233u;
    tt_line_rendition *callers_line = rendition_->line;
    tt_face_rendition *callers_face = rendition_->face;
    uint32_t stroke_color = 0;
    int32_t face_mode = 0;
    uint32_t face_color = 0;
    recorder_->intercept(&tt_driver_actions::draw_dc_polygon,
                         std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                             [&](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                                 stroke_color = r->line->color;
                                 face_mode = r->face->drawing_mode;
                                 face_color = r->face->front_color;
                                 EXPECT_EQ(r->edge, r->line);
                                 EXPECT_EQ(r->line->pattern, 257);
                             }));
    draw(u"A");
    EXPECT_EQ(stroke_color, 0xff112233u);
    EXPECT_EQ(face_mode, FACE_DRAW_FACES_AND_EDGES);
    EXPECT_EQ(face_color, 0xff112233u);
    EXPECT_EQ(rendition_->line, callers_line);
    EXPECT_EQ(rendition_->face, callers_face);
}

// Full text transforms: strokes become temporary 3D items. A contour made
// of several polylines holds more than 256 points; the polygon record grows
// to hold them all.
TEST_F(StrokedTextTest, ThreeDimensionalContoursOfManyPointsAreDrawnWhole)
{
    std::vector<int> program{-1};
    for (int run = 0; run < 3; ++run) {
        program.push_back(100);
        for (int i = 0; i < 100; ++i) {
            program.push_back(i);
            program.push_back(run * 10 + (i % 7));
        }
    }
    program.push_back(-3);
    use_font(font_data{}.glyph('A', 8, 0, 0, program));
    rendition_->text->transforms_mode = TEXT_TRANSFORMS_ON;
    int32_t count = 0;
    float last[3] = {};
    recorder_->intercept(&tt_driver_actions::draw_3d_polygon,
                         std::function<void(tt_net_rendition *, tt_polygon *)>([&](tt_net_rendition *, tt_polygon *p) {
                             count = p->line.point_count;
                             if (count > 0)
                                 std::copy(p->line.points + 3 * (count - 1), p->line.points + 3 * count, last);
                         }));
    draw(u"A", {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(recorder_->calls("draw_3d_polygon").size(), 1u);
    EXPECT_EQ(count, 300);
    // The last point: grid (99, 20 + 99 % 7) from the pen at 1.
    EXPECT_NEAR(last[0], 1 + 99, 1e-3f);
    EXPECT_NEAR(last[1], 20 + 99 % 7, 1e-3f);
}

TEST_F(StrokedTextTest, ThreeDimensionalStrokesAndEllipsesUseTheirRecords)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {2, 0, 0, 4, 3, -4, 0, 0, 4, 2, -1, -4, 0, 0, 4, 2, -3}));
    rendition_->text->transforms_mode = TEXT_TRANSFORMS_ON;
    std::vector<float> first_point;
    recorder_->intercept(&tt_driver_actions::draw_3d_polyline,
                         std::function<void(tt_net_rendition *, tt_object_header *)>(
                             [&](tt_net_rendition *, tt_object_header *item) {
                                 ASSERT_EQ(item->type, TYPE_POLYLINE);
                                 const auto *line = reinterpret_cast<const tt_polyline *>(item);
                                 first_point.assign(line->points, line->points + 3);
                             }));
    std::vector<float> arc;
    recorder_->intercept(&tt_driver_actions::draw_3d_elliptical_arc,
                         std::function<void(tt_net_rendition *, tt_object_header *)>(
                             [&](tt_net_rendition *, tt_object_header *item) {
                                 ASSERT_EQ(item->type, TYPE_ELLIPTICAL_ARC);
                                 const auto *e = reinterpret_cast<const tt_ellipse *>(item);
                                 arc = {e->centre[0], e->centre[1], e->centre[2], e->major_axis[0], e->major_axis[1],
                                        e->minor_axis[0], e->minor_axis[1], e->start, e->end};
                             }));
    draw(u"A", {0.5f, 0.0f, 2.0f});
    EXPECT_EQ(drawing_calls(),
              (std::vector<std::string>{"draw_3d_polyline", "draw_3d_elliptical_arc", "draw_3d_ellipse"}));
    // The pen is not cut to whole pixels in 3D: 0.5 + half the spacing.
    EXPECT_EQ(first_point, (std::vector<float>{1.5f, 0.0f, 2.0f}));
    // Box (0, 0)-(4, 2): centre (2, 1), half axes 2.5 and 1.5, the whole arc.
    EXPECT_EQ(arc, (std::vector<float>{3.5f, 1.0f, 2.0f, 2.5f, 0.0f, 0.0f, 1.5f, 0.0f, 1.0f}));
}

// Anti-aliased text while lines are not: for the call, strokes are
// captured for depth-sorted drawing through the derived table, drawn as
// anti-aliased lines.
TEST_F(StrokedTextTest, AntiAliasedTextDefersItsStrokesForTheCallOnly)
{
    use_font(font_data{}.glyph('A', 8, 0, 0, {1, 0, 0, 2, 0, 0, 4, 3}));
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->anti_alias = ANTI_ALIAS_TEXT;
    std::string table_in_use;
    uint32_t anti_alias_in_call = 0;
    recorder_->intercept(&tt_driver_actions::draw_dc_dots,
                         std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                             [&](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                                 table_in_use = display_->actions->name;
                                 anti_alias_in_call = r->options->anti_alias;
                             }));
    draw(u"A");
    EXPECT_EQ(table_in_use, "transparent stroked text deferral");
    EXPECT_EQ(anti_alias_in_call, ANTI_ALIAS_TEXT | ANTI_ALIAS_LINES);
    EXPECT_TRUE(polylines_.empty());          // the stroke was captured, not drawn
    EXPECT_EQ(display_->capture_count, 1);    // one segment
    EXPECT_EQ(display_->actions, &display_->own_actions);
    EXPECT_EQ(rendition_->options->anti_alias, ANTI_ALIAS_TEXT);
    free_captured_items(display_);

    // Lines anti-aliased too, or a selection: drawn at once.
    for (int variant = 0; variant < 2; ++variant) {
        rendition_->options->anti_alias = variant == 0 ? ANTI_ALIAS_TEXT | ANTI_ALIAS_LINES : ANTI_ALIAS_TEXT;
        display_->selection_in_progress = variant == 1;
        polylines_.clear();
        draw(u"A");
        EXPECT_EQ(table_in_use, "driver") << variant;
        EXPECT_EQ(polylines_.size(), 1u) << variant;
    }
    display_->selection_in_progress = 0;
}

/* The built-in stroked font as start-up defines it. */
const tt_font *builtin_font()
{
    return reinterpret_cast<const tt_font *>(*find_font_name("Dorudad", 7));
}

// Printable ASCII (0x20 to 0x7E) and Latin-1 (0xA0 to 0xFF) are 95 + 96
// characters; all but the two spaces draw strokes, and every one moves
// the pen on.
TEST_F(StrokedTextTest, TheBuiltInFontHasStrokesForPrintableAsciiAndLatin1)
{
    const tt_font *font = builtin_font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->encoding, ENCODING_UNICODE);
    EXPECT_EQ(font->glyph_count, 95 + 96);
    EXPECT_EQ(font->data[STROKED_HEADER_EM_HEIGHT], 21);  // the capitals' height in the Hershey grid
    EXPECT_EQ(font->start_field, -1);
    EXPECT_EQ(font->start_scale, 0.8666667f);
    for (int32_t code = 0x20; code <= 0xFF; ++code) {
        const uint8_t *record = find_stroked_character(font, code, nullptr);
        if (code > 0x7E && code < 0xA0) {
            EXPECT_EQ(record, nullptr) << code;
            continue;
        }
        ASSERT_NE(record, nullptr) << code;
        const bool blank = code == 0x20 || code == 0xA0;
        EXPECT_EQ(record[2 + STROKED_CHAR_PROGRAM] == 0, blank) << code;
        EXPECT_GT(static_cast<int8_t>(record[2 + STROKED_CHAR_ADVANCE]), 0) << code;
    }
    EXPECT_EQ(find_stroked_character(font, 0x20AC, nullptr), nullptr);  // the euro sign lies beyond Latin-1
}

// Drawn at 21 pixels one grid unit is one pixel up and 0.8666667 across.
// "H" of the Hershey Roman simplex set: margins -11 and 11, stems at x = -7
// and 7 from the capitals' top (y = -12) to the baseline (y = 9, y down),
// the bar at y = -2. "é" is "e" (margins -9 and 9, ink from x = -6 to 6,
// its top at y = -5) with an acute accent two units above it, from
// (2, -10) to (-1, -7). The pen starts on the whole pixel of the start.
TEST_F(StrokedTextTest, TheBuiltInGlyphsStandOnTheBaselineAtTheirHersheyPlaces)
{
    family_ = tt_font_family{};
    family_.renderer_kind = FONT_RENDERER_DEFINED;
    family_.defined_font = const_cast<tt_font *>(builtin_font());
    font_ = tt_display_font{};
    font_.family = &family_;
    font_.current_size = 21.0f;
    const float unit = 0.8666667f;
    draw(u"H\u00e9", {100.0f, 50.0f, 0.0f});
    ASSERT_EQ(polylines_.size(), 5u);  // three strokes of H, two of e and the accent
    // H: the left stem from the capitals' top down to the baseline.
    ASSERT_EQ(polylines_[0].size(), 2u);
    expect_point(polylines_[0][0], 100 + 4 * unit, 50 + 21);
    expect_point(polylines_[0][1], 100 + 4 * unit, 50);
    expect_point(polylines_[1][0], 100 + 18 * unit, 50 + 21);
    expect_point(polylines_[2][0], 100 + 4 * unit, 50 + 11);
    expect_point(polylines_[2][1], 100 + 18 * unit, 50 + 11);
    // e starts at the pen moved by H's advance of 22 units, cut to a
    // whole pixel.
    const float pen = std::trunc(100 + 22 * unit);
    ASSERT_EQ(polylines_[4].size(), 2u);
    expect_point(polylines_[4][0], pen + 11 * unit, 50 + 19);
    expect_point(polylines_[4][1], pen + 8 * unit, 50 + 16);
}

TEST(CircleThroughThreePointsTest, CentreNormalAndSweep)
{
    struct Case {
        float s[3], m[3], e[3];
        int32_t answer;
        float centre[2], normal[2], sweep;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 5}, {-1, 0, 0}, -1, {0, 0}, {0, 1}, 180},     // counter-clockwise half
        {{-1, 0, 0}, {0, 1, 5}, {1, 0, 0}, -1, {0, 0}, {0, 1}, 180},     // clockwise half
        {{1, 0, 0}, {-1, 0, 5}, {0, -1, 0}, -1, {0, 0}, {0, 1}, 270},    // three quarters
        {{3, 2, 0}, {2, 3, 5}, {1, 2, 0}, -1, {2, 2}, {0, 1}, 180},      // moved centre
        {{0, 0, 0}, {1, 1, 5}, {3, 3, 0}, 0, {0, 0}, {0, 0}, 0},         // collinear
    };
    for (const Case &c : cases) {
        float radius[3] = {}, centre[3] = {}, normal[3] = {}, sweep = 0.0f;
        ASSERT_EQ(circle_through_three_points(c.s, radius, centre, c.m, c.e, normal, &sweep), c.answer);
        if (!c.answer)
            continue;
        EXPECT_NEAR(centre[0], c.centre[0], 1e-5f);
        EXPECT_NEAR(centre[1], c.centre[1], 1e-5f);
        EXPECT_EQ(centre[2], 5.0f);
        EXPECT_NEAR(radius[0], c.s[0] - c.centre[0], 1e-5f);
        EXPECT_NEAR(radius[1], c.s[1] - c.centre[1], 1e-5f);
        EXPECT_NEAR(normal[0], c.normal[0], 1e-5f);
        EXPECT_NEAR(normal[1], c.normal[1], 1e-5f);
        EXPECT_NEAR(sweep, c.sweep, 1e-3f);
    }
}

} // namespace
