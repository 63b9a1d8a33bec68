// The standard device-coordinate markers and the glyph interpreter on the
// recording driver: which shapes reach the dot, ellipse, polyline and
// polygon slots, where, in which order and in which colour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attributes/glyph_definitions.h"
#include "dc_primitives_fixture.h"
#include "draw/dc_markers.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"

namespace {

// Runs small marker glyph programs, vectors of signed bytes, through the default polymarker
// routines and checks the driver calls recorded in events_. use_glyph turns a program into a glyph
// definition and installs it on the marker part, draw_at or a direct call draws it, and slots()
// gives the slot names in call order. A program starts with its size and a reference point, goes
// on with operations and ends with 0. The report string is global because the error handler that
// fills it is a plain function.
std::string g_marker_report;

// Joins the message lines with nothing between them and adds to what is already there, so a second
// report would also show up in a comparison.
void capture_marker_report(int32_t, int32_t, int32_t, int32_t line_count, const char *const *lines, int32_t,
                           const char *const *)
{
    for (int32_t i = 0; i < line_count; ++i)
        g_marker_report += lines[i];
}

class DcMarkerTest : public DcPrimitivesTest {
protected:
    void SetUp() override
    {
        DcPrimitivesTest::SetUp();
        rendition_ = modify_marker_rendition(rendition_);
        rendition_->marker->color = MARKER_COLOR;
        rendition_->marker->contrast_color = CONTRAST_COLOR;
    }

    /* Makes `program` the marker glyph, drawn with half size `half` in
     * both directions. */
    void use_glyph(const std::vector<int8_t> &program, float half)
    {
        tt_counted_text name = make_counted_text("test", 4);
        // The length is passed explicitly because a program holds zero bytes before its end.
        tt_glyph *glyph = make_glyph_definition(&name, static_cast<int32_t>(program.size()),
                                                reinterpret_cast<const char *>(program.data()));
        ASSERT_NE(glyph, nullptr) << "the program is valid";
        tt_marker_rendition *marker = rendition_->marker;
        if (marker->glyph)
            release_glyph_definition(marker->glyph);
        marker->glyph = glyph;
        marker->half_width = marker->half_height = half;
    }

    void draw_at(float x, float y)
    {
        const tt_dc_point at = {x, y, 0.5f};
        default_draw_dc_polymarker(rendition_, 1, &at, nullptr, nullptr);
    }

    static constexpr uint32_t MARKER_COLOR = 0xFF102030u;
    static constexpr uint32_t CONTRAST_COLOR = 0xFF405060u;
};

/* A dot (the glyph unit is half a pixel), an ellipse and a polyline, in
 * that program order after `lead`. */
std::vector<int8_t> three_shapes(std::vector<int8_t> lead)
{
    std::vector<int8_t> program = {100, 0, 0};
    program.insert(program.end(), lead.begin(), lead.end());
    // A positive byte n is followed by n coordinate pairs: 2 makes a polyline from (-50, 0) to
    // (50, 0), 1 a dot at (10, 10). The -4 takes two opposite corners of an ellipse's box, and 0
    // ends the program.
    const std::vector<int8_t> shapes = {2, -50, 0, 50, 0, -4, -50, -50, 50, 50, 1, 10, 10, 0};
    program.insert(program.end(), shapes.begin(), shapes.end());
    return program;
}

TEST_F(DcMarkerTest, TheOrderOperationDrawsInProgramOrderElseDotsEllipsesThenPolylines)
{
    use_glyph(three_shapes({}), 50.0f);
    draw_at(50.0f, 50.0f);
    EXPECT_EQ(slots(), (std::vector<std::string>{"dots", "outline ellipse", "polyline"}));

    events_.clear();
    // The -12 turns on program order, which here is the reverse of the default order.
    use_glyph(three_shapes({-12}), 50.0f);
    draw_at(50.0f, 50.0f);
    EXPECT_EQ(slots(), (std::vector<std::string>{"polyline", "outline ellipse", "dots"}));

    // The shapes themselves: a unit of half a pixel, around (50, 50).
    ASSERT_EQ(events_.size(), 3u);
    // Half size 50 over size 100 gives 0.5 pixel a unit, so x = -50 lands on 50 - 25 = 25.
    EXPECT_EQ(events_[0].points[0].x, 25.0f);
    EXPECT_EQ(events_[0].points[1].x, 75.0f);
    EXPECT_EQ(events_[1].points[0].x, 50.0f);
    // The box is 100 units wide, 25 pixels from centre to side; the slot receives half a pixel
    // more.
    EXPECT_EQ(events_[1].radii.x, 25.5f);
    EXPECT_EQ(events_[2].points[0].x, 55.0f);
    EXPECT_EQ(events_[2].points[0].y, 55.0f);
    EXPECT_EQ(events_[2].points[0].z, 0.5f);
}

TEST_F(DcMarkerTest, CollectedMarkersSendEachShapeKindOnceForAllMarkers)
{
    use_glyph(three_shapes({}), 50.0f);
    const tt_dc_point at[3] = {{10, 10, 0}, {20, 20, 0}, {30, 30, 0}};
    default_draw_dc_polymarker(rendition_, 3, at, nullptr, nullptr);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_[0].slot, "dots");
    EXPECT_EQ(events_[0].count, 3) << "one call for the dots of every marker";
    // Dots of all three markers are merged, but ellipses and polylines still take one call per
    // marker, grouped by kind.
    EXPECT_EQ(slots(), (std::vector<std::string>{"dots", "outline ellipse", "outline ellipse", "outline ellipse",
                                                 "polyline", "polyline", "polyline"}));
}

TEST_F(DcMarkerTest, AMarkerOfHalfSizeBelowATenthIsOneDot)
{
    use_glyph(three_shapes({}), 0.05f);
    draw_at(10.4f, 20.6f);
    ASSERT_EQ(slots(), std::vector<std::string>{"dots"});
    EXPECT_EQ(events_[0].count, 1);
    EXPECT_EQ(events_[0].points[0].x, 10.0f);
    EXPECT_EQ(events_[0].points[0].y, 21.0f);

    // With a size factor the scaled half size decides.
    events_.clear();
    use_glyph(three_shapes({}), 1.0f);
    const tt_dc_point at = {10.0f, 20.0f, 0.0f};
    const float factor = 0.05f;
    default_draw_dc_polymarker(rendition_, 1, &at, nullptr, &factor);
    EXPECT_EQ(slots(), std::vector<std::string>{"dots"});
}

// Unmirrored, x = 5 less the reference 3 gives 52. Mirrored, 5 + 3 = 8 is negated and gives 42,
// not the 48 that reflecting 52 would give.
TEST_F(DcMarkerTest, AMirroredMarkerNegatesGlyphXAfterAddingTheReference)
{
    // Size 10 and half size 10: one pixel a glyph unit; reference x 3.
    use_glyph({10, 3, 0, 2, 5, 0, 5, 4, 0}, 10.0f);
    const struct {
        int32_t mirror;
        float x;
    } cases[] = {{0, 50.0f + (5 - 3)}, {-1, 50.0f - (5 + 3)}};
    for (const auto &c : cases) {
        events_.clear();
        rendition_->marker->mirror = c.mirror;
        draw_at(50.0f, 50.0f);
        ASSERT_EQ(slots(), std::vector<std::string>{"polyline"});
        EXPECT_EQ(events_[0].points[0].x, c.x) << c.mirror;
        EXPECT_EQ(events_[0].points[1].y, 54.0f);
    }
}

TEST_F(DcMarkerTest, ARotatedMarkerTurnsItsGlyphAboutThePosition)
{
    use_glyph({10, 0, 0, 2, 0, 0, 10, 0, 0}, 10.0f);
    const tt_dc_point at = {50.0f, 50.0f, 0.0f};
    const float quarter = 90.0f;
    // A quarter turn takes the glyph's end (10, 0) to (0, 10), so the line runs from (50, 50) to
    // (50, 60).
    default_draw_dc_polymarker(rendition_, 1, &at, &quarter, nullptr);
    ASSERT_EQ(slots(), std::vector<std::string>{"polyline"});
    EXPECT_EQ(events_[0].points[1].x, 50.0f);
    EXPECT_EQ(events_[0].points[1].y, 60.0f);
}

// Here -1 opens a fill, -2 starts its next section and -3 closes it. The sections hold 3, 1 and 2
// vertices, and the dot comes out before the polygon although it follows it in the program.
TEST_F(DcMarkerTest, FillSectionsMakePolygonsWithTheirOutlines)
{
    // A filled triangle, then a fill of one vertex (a dot) and one of two
    // (nothing).
    use_glyph({10, 0, 0, -1, 3, 0, 0, 8, 0, 0, 8, -2, 1, 5, 5, -2, 2, 1, 1, 2, 2, -3, 0}, 10.0f);
    draw_at(20.0f, 20.0f);
    ASSERT_EQ(slots(), (std::vector<std::string>{"dots", "polygon", "polyline"}));
    EXPECT_EQ(events_[1].count, 3);
    EXPECT_EQ(events_[2].count, 4);
    EXPECT_EQ(events_[2].points[3].x, events_[2].points[0].x) << "the outline is closed";
}

TEST_F(DcMarkerTest, AFillOfMoreVerticesThanTheBufferDrawsTheVerticesThatFit)
{
    // Nine polylines of 127 points in one fill: 1143 vertices.
    std::vector<int8_t> program = {100, 0, 0, -1};
    // 127 is the largest count a signed byte can hold, so passing the limit takes several
    // polylines; the test overflows the buffer only while the limit is at most 1143.
    for (int line = 0; line < 9; ++line) {
        program.push_back(127);
        for (int i = 0; i < 127; ++i) {
            program.push_back(static_cast<int8_t>(i - 63));
            program.push_back(static_cast<int8_t>(line * 10 - 40));
        }
    }
    program.push_back(-3);
    program.push_back(0);
    use_glyph(program, 50.0f);
    draw_at(50.0f, 50.0f);
    ASSERT_EQ(slots(), (std::vector<std::string>{"polygon", "polyline"}));
    // One place is kept free for repeating the first vertex, which closes the outline, so the
    // polygon has one vertex fewer than the outline.
    EXPECT_EQ(events_[0].count, MARKER_VERTEX_LIMIT - 1);
    EXPECT_EQ(events_[1].count, MARKER_VERTEX_LIMIT);
    EXPECT_EQ(events_[1].points.back().x, events_[1].points.front().x);
    EXPECT_EQ(events_[1].points.back().y, events_[1].points.front().y);
}

class DcMarkerColorMapTest : public DcMarkerTest {
protected:
    void SetUp() override
    {
        DcMarkerTest::SetUp();
        rendition_ = modify_window_rendition(rendition_);
        tt_color_map_rendition map{};
        map.entries = entries_;
        map.entry_count = 4;
        tt_color_map_rendition *copy = clone_color_map_rendition(rendition_, &map);
        tt_color_map_rendition *old = rendition_->window->color_map;
        if (old && --old->reference_count == 0)
            free_index_array_part(old);
        rendition_->window->color_map = copy;
        g_marker_report.clear();
        // The new handler goes in before the default comes out, so one is installed throughout the
        // swap; TearDown likewise restores the default before removing this one.
        TC_Define_Error_Handler(capture_marker_report);
        TC_UnDefine_Error_Handler(default_error_handler);
    }

    void TearDown() override
    {
        TC_Define_Error_Handler(default_error_handler);
        TC_UnDefine_Error_Handler(capture_marker_report);
        DcMarkerTest::TearDown();
    }

    uint32_t entries_[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
};

TEST_F(DcMarkerColorMapTest, AnIndexAtOrBeyondTheMapKeepsTheColourAndIsReported)
{
    /* Per case: the index byte and the offset the message names. */
    const struct {
        uint8_t byte;
        int32_t offset;
    } cases[] = {{4, 4}, {200, 200}, {255, 255}};
    // The index byte is read as unsigned: 200 and 255 are stored as -56 and -1 but must be
    // reported as 200 and 255. 4 is the first index past the map.
    for (const auto &c : cases) {
        events_.clear();
        g_marker_report.clear();
        use_glyph({10, 0, 0, -11, static_cast<int8_t>(c.byte), 2, 0, 0, 5, 0, -11, 2, 2, 0, 1, 5, 1, 0}, 10.0f);
        draw_at(50.0f, 50.0f);
        const std::string expected = "The current color map has only 4 entries; offset " + std::to_string(c.offset) +
                                     " was requested.";
        EXPECT_EQ(g_marker_report, expected) << int(c.byte);
        ASSERT_EQ(slots(), (std::vector<std::string>{"polyline", "polyline"})) << int(c.byte);
        EXPECT_EQ(events_[0].line_color, MARKER_COLOR) << "the colour in use is kept";
        EXPECT_EQ(events_[1].line_color, entries_[2]) << "a valid index takes its entry";
    }
}

TEST_F(DcMarkerTest, ContrastAndRgbOperationsDrawInTheirColours)
{
    // -8 switches to the contrast colour, -9 back to the marker colour, and -10 takes red, green
    // and blue bytes.
    use_glyph({10, 0, 0, -8, 2, 0, 0, 5, 0, -9, 2, 0, 1, 5, 1, -10, 64, 32, 16, 2, 0, 2, 5, 2, 0}, 10.0f);
    draw_at(50.0f, 50.0f);
    ASSERT_EQ(slots(), (std::vector<std::string>{"polyline", "polyline", "polyline"}));
    // Buckets draw in the order they were made: marker, contrast, then the
    // colour of the -10 operation.
    EXPECT_EQ(events_[0].line_color, MARKER_COLOR);
    // y = 51 is the glyph's second line: the marker colour's bucket comes first even though the
    // contrast line precedes it in the program.
    EXPECT_EQ(events_[0].points[0].y, 51.0f);
    EXPECT_EQ(events_[1].line_color, CONTRAST_COLOR);
    EXPECT_EQ(events_[1].points[0].y, 50.0f);
    EXPECT_EQ(events_[2].line_color, 0xFF402010u);  // red 64, green 32, blue 16 through the identity levels
}

TEST_F(DcMarkerTest, PerMarkerColoursGoToOneBucketEach)
{
    use_glyph({10, 0, 0, 2, 0, 0, 5, 0, 0}, 10.0f);
    const tt_dc_point at[3] = {{10, 10, 0}, {20, 20, 0}, {30, 30, 0}};
    const uint32_t colors[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFF0000FFu};
    // The 0 asks for one colour per marker. The first and third markers share a colour, so both
    // are drawn before the second, and the calls come out at x = 10, 30, 20.
    default_draw_dc_colorized_polymarker(rendition_, 3, at, colors, 0, nullptr, nullptr);
    ASSERT_EQ(slots(), (std::vector<std::string>{"polyline", "polyline", "polyline"}));
    EXPECT_EQ(events_[0].line_color, 0xFF0000FFu);
    EXPECT_EQ(events_[0].points[0].x, 10.0f);
    EXPECT_EQ(events_[1].line_color, 0xFF0000FFu);
    EXPECT_EQ(events_[1].points[0].x, 30.0f) << "the third marker shares the first one's bucket";
    EXPECT_EQ(events_[2].line_color, 0xFF00FF00u);
}

} // namespace
