// The standard draw_3d_text action on the recording driver: a text item in
// the scene is laid out by the update and reaches draw_text line by line,
// with its decorations, greeking and string cursors as device polylines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../recording_driver.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "update/drawn_text.h"
#include "draw/text_layout.h"
#include "geometry/string_cursors.h"
#include "geometry/text_attributes.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "text/font_preparation.h"
#include "text/font_text_drawing.h"
#include "update/font_table.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* One character as draw_text saw it. */
struct seen_character {
    char16_t code;
    float x, y;          // drawing position
    float layout_x, layout_y;
    float width;
    float box_width;
};

/* One line as draw_text saw it. */
struct seen_line {
    std::u16string text;
    float start[3];
    float extent[3];
    float advance[3];
    std::vector<seen_character> characters;
    uint32_t flags;
    float largest_font_size;
};

/* One polyline call: its count (negative: separate segments) and points. */
struct seen_polyline {
    int32_t count;
    std::vector<tt_dc_point> points;
};

/* The probe font's widths, whatever the size: the layout's arithmetic can
 * be followed by hand. */
float probe_width(int32_t code)
{
    switch (code) {
    case 'A': return 10.0f;
    case 'B': return 14.0f;
    case '_': return 8.0f;
    default: return 12.0f;
    }
}

std::vector<seen_line> *g_seen = nullptr;

/* The raster sizes the probe font was measured at. */
std::vector<float> *g_measured_sizes = nullptr;

/* The draw_text action of the tests: keeps what each line holds. */
void keep_line(tt_net_rendition *, const tt_drawn_text *text)
{
    seen_line line{};
    line.text.assign(text->characters, text->characters + text->count);
    std::copy(text->line_start, text->line_start + 3, line.start);
    std::copy(text->line_extent, text->line_extent + 3, line.extent);
    std::copy(text->advance, text->advance + 3, line.advance);
    line.flags = text->flags;
    line.largest_font_size = text->largest_font_size;
    for (int32_t i = 0; i < text->count && text->records; ++i) {
        const tt_drawn_character &c = text->records[text->order ? text->order[i] : i];
        line.characters.push_back({text->characters[i], c.drawing_position[0], c.drawing_position[1],
                                   c.layout_position[0], c.layout_position[1], c.width, c.box2[0]});
    }
    g_seen->push_back(line);
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }

    /* A direct-colour device of 400 by 200 square pixels whose one driver
     * font, "Probe" (20 pixels on a body of 30, turning, slanting,
     * scaling and transforming freely), measures by
     * probe_width; what draw_text and draw_dc_polyline are given is kept. */
    void start(recording_driver &rec)
    {
        rec.intercept<driver_action_types::get_device_info_action>(&tt_driver_actions::get_device_info,
                                                                   [](tt_display *display) {
                                                                       display->device.color_mode = 1;
                                                                       display->device.pixels[0] = 400;
                                                                       display->device.pixels[1] = 200;
                                                                       display->device.physical_size[0] = 20.0f;
                                                                       display->device.physical_size[1] = 10.0f;
                                                                   });
        rec.intercept<driver_action_types::define_default_driver_fonts_action>(
            &tt_driver_actions::define_default_driver_fonts, [](tt_display *display) {
                register_font(nullptr, "Probe", display_fonts(display), ENCODING_LATIN1, 20.0f, 30.0f);
                set_font_capabilities("Probe",
                                      FONT_ROTATES_FREELY | FONT_SCALES_WIDTH | FONT_SLANTS | FONT_TRANSFORMS,
                                      display_fonts(display));
            });
        rec.intercept<driver_action_types::load_driver_font_action>(
            &tt_driver_actions::load_driver_font,
            [](tt_display *, const char *, tt_font_request *) { return static_cast<tt_driver_font *>(pool_alloc(8)); });
        rec.intercept<driver_action_types::free_driver_font_action>(
            &tt_driver_actions::free_driver_font, [](tt_display *, tt_driver_font *font) { pool_free(8, font); });
        rec.intercept<driver_action_types::measure_driver_character_action>(
            &tt_driver_actions::measure_driver_character,
            [](tt_display *, tt_font_request *request, int32_t code, float *width, int32_t *missing, int32_t *found) {
                if (g_measured_sizes && request)
                    g_measured_sizes->push_back(request->raster_size);
                *width = probe_width(code);
                *missing = 0;
                *found = 1;
                return -1;
            });
        rec.intercept<driver_action_types::draw_dc_polyline_action>(
            &tt_driver_actions::draw_dc_polyline, [this](tt_net_rendition *, int32_t count, const tt_dc_point *p) {
                const int32_t n = count < 0 ? -count : count;
                polylines_.push_back({count, std::vector<tt_dc_point>(p, p + n)});
            });
        // draw_text is not a device slot: the display's own table gets the
        // keeper once the display has started.
        g_seen = &lines_;
        ASSERT_NE(rec.set_on("/screen"), nullptr);
        TC_Update_Display();
        tt_display *display = recording_driver::display_of("/screen");
        ASSERT_NE(display, nullptr);
        display->own_actions.draw_text = &keep_line;
    }

    /* Opens "/screen" with the probe font of 20 pixels drawn without
     * transforms, the text font options `more` added. */
    static void open_scene(const char *more = nullptr)
    {
        TC_Open_Segment("/screen");
        TC_Set_Text_Font("name = Probe, size = 20 pixels, transforms = off");
        if (more)
            TC_Set_Text_Font(more);
        TC_Set_Visibility("string cursors = on");
    }

    /* A text in a subsegment of "/screen" with its own alignment. */
    static tt_text *insert(const char *name, const char *text, const char *alignment)
    {
        TC_Open_Segment(name);
        if (alignment)
            TC_Set_Text_Alignment(alignment);
        const TC_Key key = TC_KInsert_Text(0.0, 0.0, 0.0, text);
        TC_Close_Segment();
        return reinterpret_cast<tt_text *>(find_object_by_key_of_type(key, TYPE_TEXT, TYPE_TEXT));
    }

    static void draw(recording_driver &)
    {
        TC_Close_Segment();
        TC_Update_Display();
    }

    /* The lines drawn whose text is `text`. */
    std::vector<seen_line> lines_of(const std::u16string &text) const
    {
        std::vector<seen_line> found;
        for (const seen_line &line : lines_)
            if (line.text == text)
                found.push_back(line);
        return found;
    }

    static float end_of(const seen_line &line) { return line.characters.back().x + line.characters.back().width; }

    std::vector<seen_line> lines_;
    std::vector<seen_polyline> polylines_;
};

TEST_F(TextLayoutTest, AlignmentPlacesTheTextByItsPosition)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene();
    insert("left", "AB", "<");
    insert("right", "BA", ">");
    insert("centre", "AAB", "*");
    draw(rec);
    ASSERT_EQ(lines_.size(), 3u);
    const seen_line left = lines_of(u"AB").at(0), right = lines_of(u"BA").at(0), centre = lines_of(u"AAB").at(0);

    // "<" starts at the position, in the middle of the window; the second
    // character follows the first by its width.
    const float x = left.characters[0].x;
    EXPECT_NEAR(x, 199.5f, 1.0f);
    ASSERT_EQ(left.characters.size(), 2u);
    EXPECT_FLOAT_EQ(left.characters[1].x - x, 10.0f);
    EXPECT_FLOAT_EQ(left.extent[0], 24.0f);
    // ">" ends there, "*" has its middle there.
    EXPECT_FLOAT_EQ(end_of(right), x);
    EXPECT_FLOAT_EQ(right.characters[0].x, x - 24.0f);
    EXPECT_FLOAT_EQ(centre.characters[0].x, x - 17.0f);
    EXPECT_FLOAT_EQ(end_of(centre), x + 17.0f);
    // All three share the baseline's height.
    EXPECT_FLOAT_EQ(left.characters[0].y, right.characters[0].y);
    EXPECT_FLOAT_EQ(left.characters[0].y, centre.characters[1].y);
}

TEST_F(TextLayoutTest, RightJustifiedLinesEndTogetherAndCentredOnesShareTheirMiddle)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene("line spacing = 1");
    insert("right", "AAB\nAB", "<]");
    insert("centre", "BBAB\nBAB", "<|");
    draw(rec);
    ASSERT_EQ(lines_.size(), 4u);
    const seen_line long_right = lines_of(u"AAB").at(0), short_right = lines_of(u"AB").at(0);
    EXPECT_FLOAT_EQ(end_of(long_right), end_of(short_right));
    EXPECT_FLOAT_EQ(short_right.characters[0].x - long_right.characters[0].x, 10.0f);
    // The second line lies one line step (the font's height, 20 x 1.5)
    // below the first.
    EXPECT_FLOAT_EQ(long_right.characters[0].y - short_right.characters[0].y, 30.0f);

    const seen_line long_centre = lines_of(u"BBAB").at(0), short_centre = lines_of(u"BAB").at(0);
    EXPECT_FLOAT_EQ(long_centre.characters[0].x + end_of(long_centre),
                    short_centre.characters[0].x + end_of(short_centre));
}

TEST_F(TextLayoutTest, DecorationsAreOneCallOfSeparateSegmentsAtTheirHeights)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene("underline, strikethrough, overline");
    insert("text", "AB", "<");
    draw(rec);
    ASSERT_EQ(lines_.size(), 1u);
    const seen_line &line = lines_[0];
    // The window frame comes first; the decorations are the last call.
    ASSERT_FALSE(polylines_.empty());
    const seen_polyline &d = polylines_.back();
    ASSERT_EQ(d.count, -6);
    const float base = line.start[1];
    const float heights[3] = {-0.2f * 20.0f, 0.5f * 20.0f, 1.2f * 20.0f};
    for (int n = 0; n < 3; ++n) {
        EXPECT_FLOAT_EQ(d.points[2 * n].x, line.start[0]) << n;
        EXPECT_FLOAT_EQ(d.points[2 * n + 1].x, line.start[0] + 24.0f) << n;
        EXPECT_NEAR(d.points[2 * n].y, base + heights[n], 1e-4f) << n;
        EXPECT_NEAR(d.points[2 * n + 1].y, base + heights[n], 1e-4f) << n;
    }
}

TEST_F(TextLayoutTest, ACursorAfterTheLineSitsHalfAnUnderscoreBeyondIt)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene();
    tt_text *text = insert("text", "AB", "<");
    ASSERT_NE(text, nullptr);
    new_string_cursor(text, 0, 2);
    draw(rec);
    ASSERT_EQ(lines_.size(), 2u);
    const seen_line line = lines_of(u"AB").at(0);
    const seen_line cursor = lines_of(u"_").at(0);
    ASSERT_EQ(cursor.characters.size(), 1u);
    // Its middle lies half its width of 8 beyond the end of "B".
    EXPECT_FLOAT_EQ(cursor.characters[0].width, 8.0f);
    EXPECT_FLOAT_EQ(cursor.characters[0].x + 4.0f, end_of(line) + 4.0f);
    EXPECT_FLOAT_EQ(cursor.characters[0].y, line.characters[1].y);
}

TEST_F(TextLayoutTest, ACursorOnACharacterIsCentredOnIt)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene();
    tt_text *text = insert("text", "AB", "<");
    ASSERT_NE(text, nullptr);
    new_string_cursor(text, 0, 1);
    draw(rec);
    const seen_line line = lines_of(u"AB").at(0);
    const seen_line cursor = lines_of(u"_").at(0);
    EXPECT_FLOAT_EQ(cursor.characters[0].x + 4.0f, line.characters[1].x + 7.0f);
}

TEST_F(TextLayoutTest, ATextWithoutCharactersButACursorDrawsOneUnderscore)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene();
    tt_text *text = insert("text", "", "<");
    ASSERT_NE(text, nullptr);
    new_string_cursor(text, 0, 0);
    insert("empty", "", "<");  // no cursor: nothing at all
    draw(rec);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].text, u"_");
    EXPECT_NEAR(lines_[0].characters[0].x, 199.5f, 1.0f);
}

TEST_F(TextLayoutTest, ACursorOnARowTheTextLacksStandsAtTheTextsStart)
{
    // A cursor left below the last line (an edit clamps only cursors past
    // the end; one made by the input code may name any row) reads no
    // line of the text.
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene();
    tt_text *text = insert("text", "AB", "<");
    ASSERT_NE(text, nullptr);
    new_string_cursor(text, 5, 0);
    new_string_cursor(text, -1, 0);
    draw(rec);
    const seen_line line = lines_of(u"AB").at(0);
    const std::vector<seen_line> cursors = lines_of(u"_");
    ASSERT_EQ(cursors.size(), 2u);
    for (const seen_line &cursor : cursors) {
        EXPECT_FLOAT_EQ(cursor.characters[0].x, line.characters[0].x);
        EXPECT_FLOAT_EQ(cursor.characters[0].y, line.characters[0].y);
    }
}

TEST_F(TextLayoutTest, GreekedLinesAreTheLineBoxWithThreeInnerLines)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene("greeking limit = 30 pixels, greeking mode = lines");
    tt_text *text = insert("text", "AB", "<");
    ASSERT_NE(text, nullptr);
    new_string_cursor(text, 0, 2);  // not drawn while greeked
    draw(rec);
    EXPECT_TRUE(lines_.empty());
    // The window frame's polylines come first: take the last four calls.
    ASSERT_GE(polylines_.size(), 4u);
    const seen_polyline *g = &polylines_[polylines_.size() - 4];
    ASSERT_EQ(g[0].count, 5);
    const tt_dc_point k1 = g[0].points[0], k2 = g[0].points[1], k3 = g[0].points[2], k4 = g[0].points[3];
    EXPECT_NEAR(k1.x, 199.5f, 1.0f);
    EXPECT_FLOAT_EQ(k2.x - k1.x, 24.0f);
    EXPECT_FLOAT_EQ(k2.y, k1.y);
    EXPECT_FLOAT_EQ(k3.x, k2.x);
    EXPECT_FLOAT_EQ(k3.y - k2.y, 20.0f);
    EXPECT_FLOAT_EQ(k4.x, k1.x);
    EXPECT_FLOAT_EQ(k4.y, k3.y);
    EXPECT_FLOAT_EQ(g[0].points[4].x, k1.x);
    EXPECT_FLOAT_EQ(g[0].points[4].y, k1.y);
    for (int j = 1; j <= 3; ++j) {
        ASSERT_EQ(g[j].count, 2) << j;
        EXPECT_FLOAT_EQ(g[j].points[0].x, k1.x) << j;
        EXPECT_FLOAT_EQ(g[j].points[1].x, k2.x) << j;
        EXPECT_FLOAT_EQ(g[j].points[0].y, k1.y + 5.0f * static_cast<float>(j)) << j;
        EXPECT_FLOAT_EQ(g[j].points[1].y, k1.y + 5.0f * static_cast<float>(j)) << j;
    }
}

TEST_F(TextLayoutTest, ABoxGreekingFillsTheBoxHalfTransparent)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    float opacity = 0.0f;
    int32_t level = 0, count = 0;
    rec.intercept<driver_action_types::draw_dc_polygon_action>(
        &tt_driver_actions::draw_dc_polygon, [&](tt_net_rendition *r, int32_t n, const tt_dc_point *) {
            count = n;
            opacity = r->face->front->material.opacity;
            level = r->face->user_pattern_level;
        });
    open_scene("greeking limit = 30 pixels, greeking mode = box");
    insert("text", "AB", "<");
    draw(rec);
    EXPECT_TRUE(lines_.empty());
    ASSERT_EQ(rec.calls("draw_dc_polygon").size(), 1u);
    EXPECT_EQ(count, 4);
    EXPECT_FLOAT_EQ(opacity, 0.5f);
    EXPECT_EQ(level, 32);
}

TEST_F(TextLayoutTest, GreekingNoneDrawsNothing)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene("greeking limit = 30 pixels, greeking mode = none");
    insert("text", "AB", "<");
    const size_t frame = polylines_.size();
    draw(rec);
    EXPECT_TRUE(lines_.empty());
    EXPECT_TRUE(rec.calls("draw_dc_polygon").empty());
    // Only the window frame's polylines, as in the update before the text.
    EXPECT_EQ(polylines_.size(), 2 * frame);
}

TEST_F(TextLayoutTest, SpacingSlantRotationAndLeftOutCharactersSetTheLineLength)
{
    // "A" is 10 wide and "B" 14, the font 20 high on a body of 30.
    const float slant_overhang = static_cast<float>(std::tan(20.0 / 57.29577951308232)) * 20.0f;
    const struct {
        const char *font;              // more text font options, or null
        int32_t offset;                // the character given attributes, or -1
        const char *attributes;
        const char16_t *drawn;         // the characters drawn
        float extent;
        float second_x;                // the second character's place after the first, or -1 for none
    } cases[] = {
        {nullptr, -1, nullptr, u"AB", 24.0f, 10.0f},
        {"extra space = 5 pixels", -1, nullptr, u"AB", 29.0f, 15.0f},
        // Every character as wide as the widest.
        {"uniform spacing", -1, nullptr, u"AB", 28.0f, 14.0f},
        // A character turned across the line advances by its font's height.
        {nullptr, 1, "rotation = 90", u"AB", 40.0f, -1.0f},
        // A mirrored character keeps a positive width.
        {"width scale = -1", -1, nullptr, u"AB", 24.0f, -1.0f},
        {nullptr, 1, "omitted", u"A", 10.0f, -1.0f},
        // Leaning characters: no gap between two of one slant, the last
        // one's overhang added.
        {"slant = 20", -1, nullptr, u"AB", 24.0f + slant_overhang, 10.0f},
    };
    for (const auto &c : cases) {
        TC_Reset_System();
        lines_.clear();
        polylines_.clear();
        recording_driver rec(nullptr, recording_slots::device);
        start(rec);
        open_scene(c.font);
        TC_Open_Segment("text");
        const TC_Key key = TC_KInsert_Text(0.0, 0.0, 0.0, "AB");
        if (c.offset >= 0)
            TC_MSet_Character_Attributes(key, c.offset, c.attributes);
        TC_Close_Segment();
        draw(rec);
        const std::string label = std::string(c.font ? c.font : "") + (c.attributes ? c.attributes : "");
        ASSERT_EQ(lines_.size(), 1u) << label;
        EXPECT_EQ(lines_[0].text, std::u16string(c.drawn)) << label;
        EXPECT_NEAR(lines_[0].extent[0], c.extent, 1e-3f) << label;
        if (c.second_x >= 0.0f) {
            ASSERT_EQ(lines_[0].characters.size(), 2u) << label;
            EXPECT_NEAR(lines_[0].characters[1].layout_x - lines_[0].characters[0].layout_x, c.second_x, 1e-3f)
                << label;
        }
    }
}

TEST_F(TextLayoutTest, ARegionLaysTheTextAlongItAndAdjustedReadsLeftToRight)
{
    const struct {
        float from[3], to[3];
        const char *options;
        float direction;  // the sign of the step from A to B along x
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f}, "", 1.0f},
        {{0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, "", -1.0f},
        {{0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, "adjust direction", 1.0f},
    };
    for (const auto &c : cases) {
        TC_Reset_System();
        lines_.clear();
        recording_driver rec(nullptr, recording_slots::device);
        start(rec);
        open_scene();
        TC_Open_Segment("text");
        const TC_Key key = TC_KInsert_Text(0.0, 0.0, 0.0, "AB");
        TC_Open_Geometry(key);
        const float points[6] = {c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2]};
        TC_Set_Text_Region(2, points, c.options);
        TC_Close_Geometry();
        TC_Close_Segment();
        draw(rec);
        ASSERT_EQ(lines_.size(), 1u) << c.options;
        ASSERT_EQ(lines_[0].characters.size(), 2u) << c.options;
        const float dx = lines_[0].characters[1].layout_x - lines_[0].characters[0].layout_x;
        const float dy = lines_[0].characters[1].layout_y - lines_[0].characters[0].layout_y;
        // Along the diagonal, in the region's direction.
        EXPECT_GT(dx * c.direction, 0.0f) << c.options;
        EXPECT_NEAR(dx, dy, 1e-3f) << c.options;
    }
}

TEST_F(TextLayoutTest, TransformedTextIsLaidOutAroundItsProjectedPosition)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene("transforms = on");
    insert("text", "AB", "<");
    draw(rec);
    ASSERT_EQ(lines_.size(), 1u);
    ASSERT_EQ(lines_[0].characters.size(), 2u);
    EXPECT_NEAR(lines_[0].characters[0].x, 199.5f, 1.0f);
    EXPECT_GT(lines_[0].characters[1].x, lines_[0].characters[0].x);
    EXPECT_FLOAT_EQ(lines_[0].characters[1].y, lines_[0].characters[0].y);
}

/* The layouts the "draw text" routine of a test copied through the
 * intermediate-mode interface (code 71). */
std::vector<tt_drawn_text *> *g_copies = nullptr;
void copy_layout_through_interface(tt_net_rendition *rendition, const tt_drawn_text *layout)
{
    const intptr_t copy = im_interface_dispatch(rendition, TC_IM_COPY_TEXT_RUN, const_cast<tt_drawn_text *>(layout),
                                                0, 0, TC_IM_INTERFACE_VERSION);
    g_copies->push_back(reinterpret_cast<tt_drawn_text *>(copy));
}

// "AB" left aligned at the middle of the 400-pixel window, "B" in a font
// named for itself: the copy taken while the line is drawn keeps the
// line's characters, their places and renditions, and B's attribute
// entry, after the update and after the text is deleted; code 72 frees it
// all.
TEST_F(TextLayoutTest, ALayoutCopiedThroughTheInterfaceOutlivesTheDrawAndTheText)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    std::vector<tt_drawn_text *> copies;
    g_copies = &copies;
    TC_Define_Callback_Name("copy the layout", reinterpret_cast<TC_Callback_Routine>(&copy_layout_through_interface));
    open_scene();
    TC_Open_Segment("text");
    TC_Set_Callback("draw text = copy the layout");
    TC_Set_Text_Alignment("<");
    const TC_Key key = TC_KInsert_Text(0.0, 0.0, 0.0, "AB");
    TC_MSet_Character_Attributes(key, 1, "name = Probe");
    TC_Close_Segment();
    draw(rec);
    g_copies = nullptr;
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(lines_.empty()) << "the routine took the line instead of draw_text";
    TC_Delete_Segment("/screen/text");
    TC_Update_Display();

    tt_drawn_text *copy = copies[0];
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, 2);
    EXPECT_EQ(std::u16string(copy->characters, copy->characters + 2), u"AB");
    ASSERT_NE(copy->records, nullptr);
    EXPECT_NEAR(copy->records[0].drawing_position[0], 199.5f, 1.0f);
    EXPECT_FLOAT_EQ(copy->records[1].drawing_position[0] - copy->records[0].drawing_position[0], 10.0f);
    EXPECT_EQ(copy->records[0].attributes, nullptr);
    ASSERT_NE(copy->records[1].attributes, nullptr);
    EXPECT_NE(copy->records[1].attributes->names, nullptr) << "B's font names, copied";
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(copy->records[i].rendition, nullptr);
        EXPECT_NE(copy->records[i].rendition->text, nullptr) << "the rendition is still held";
    }
    tt_net_rendition *any = new_display_rendition(recording_driver::display_of("/screen"));
    EXPECT_EQ(im_interface_dispatch(any, TC_IM_FREE_TEXT_RUN, copy, 0, 0, TC_IM_INTERFACE_VERSION), 0);
    free_net_rendition(any);
}

// With "transforms" the characters' boxes grow the bounding volume of the
// text's segment, in the segment's space: the camera's field of 2 x 2
// fits the 200 rows of the window, 99.5 pixels a unit, and "AB" (10 and
// 14 pixels, the box of each a pixel short of its width) reaches 23
// pixels from its position at the bottom left. Screen-aligned text leaves
// the volume at its position.
//
// In full threading the update draws under the shared side of the database
// lock while other threads may read the volume: the draw grows a copy and
// holds it for the exclusive side, which the update takes at its end, so
// that the volume is the same when the update returns.
class TextBoundsTest : public TextLayoutTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(TextBoundsTest, TransformedCharactersExtendTheBoundingVolumeOfTheirSegment)
{
    if (*GetParam())
        TC_Define_System_Options(GetParam());
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene("transforms = on");
    TC_Set_Window_Frame("off");
    TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    insert("text", "AB", "<v");
    TC_Open_Segment("flat");
    TC_Set_Text_Font("transforms = off");
    TC_Set_Text_Alignment("<v");
    TC_Insert_Text(0.0, 0.0, 0.0, "AB");
    TC_Close_Segment();
    draw(rec);

    float low[3] = {}, high[3] = {};
    TC_Open_Segment("/screen/text");
    const int32_t shown = TC_Show_Bounding_Cuboid(low, high);
    TC_Close_Segment();
    ASSERT_NE(shown, 0);
    EXPECT_NEAR(low[0], 0.0f, 1e-4f);
    EXPECT_NEAR(high[0], 23.0f / 99.5f, 1e-3f);
    EXPECT_NEAR(low[1], 0.0f, 1e-4f);
    EXPECT_GT(high[1], 0.05f);
    EXPECT_NEAR(low[2], 0.0f, 1e-4f);
    EXPECT_NEAR(high[2], 0.0f, 1e-4f);
    // Carried up to the window's segment.
    TC_Open_Segment("/screen");
    ASSERT_NE(TC_Show_Bounding_Cuboid(low, high), 0);
    TC_Close_Segment();
    EXPECT_GE(high[0], 23.0f / 99.5f - 1e-3f);

    TC_Open_Segment("/screen/flat");
    ASSERT_NE(TC_Show_Bounding_Cuboid(low, high), 0);
    TC_Close_Segment();
    EXPECT_FLOAT_EQ(low[0], 0.0f);
    EXPECT_FLOAT_EQ(high[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(ThreadingModes, TextBoundsTest, ::testing::Values("", "multithreading"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return *info.param ? std::string("FullThreading") : std::string("NoThreading");
                         });

// The same beside a thread that reads the volume while the updates draw
// new transformed texts, each further right, into the segment (under
// ThreadSanitizer: no race between the draw and the reader); the volume
// reaches the last text's end.
TEST_F(TextLayoutTest, ThreadsReadTheBoundingVolumeWhileTransformedTextIsDrawn)
{
    TC_Define_System_Options("multithreading");
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    open_scene("transforms = on");
    TC_Set_Window_Frame("off");
    TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    TC_Close_Segment();
    const TC_Key text_segment = TC_KCreate_Segment("/screen/text");
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        float low[3] = {}, high[3] = {};
        while (!done.load()) {
            if (TC_Show_Bounding_Cuboid_By_Key(text_segment, low, high) != 0)
                ++reads;
            std::this_thread::yield();
        }
    });
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        TC_Open_Segment("/screen/text");
        TC_Set_Text_Alignment("<v");
        TC_Insert_Text(0.01 * round, 0.0, 0.0, "AB");
        TC_Close_Segment();
        TC_Update_Display();
    }
    done = true;
    reader.join();
    EXPECT_GE(lines_of(u"AB").size(), static_cast<size_t>(ROUNDS)) << "every text drawn";
    EXPECT_GT(reads.load(), 0);
    float low[3] = {}, high[3] = {};
    ASSERT_NE(TC_Show_Bounding_Cuboid_By_Key(text_segment, low, high), 0);
    EXPECT_NEAR(low[0], 0.0f, 1e-4f);
    EXPECT_NEAR(high[0], 0.01f * (ROUNDS - 1) + 23.0f / 99.5f, 1e-3f) << "the last text's end";
}

/* A driver's own sizing of its fonts: 37 pixels drawn at twice that. */
int g_sized = 0;
void size_probe_font(tt_net_rendition *, tt_display_font *font)
{
    ++g_sized;
    font->current_size = 37.0f;
    font->draw_scale = 2.0f;
}

// The display's size_driver_font sizes its driver fonts: a driver of its
// own is asked, and the layout measures and draws at what it answers.
TEST_F(TextLayoutTest, ADriversOwnSizeDriverFontSizesItsFonts)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    tt_display *display = recording_driver::display_of("/screen");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->own_actions.size_driver_font, &default_size_driver_font);
    EXPECT_EQ(standard_driver_actions().size_driver_font, &default_size_driver_font);
    display->own_actions.size_driver_font = &size_probe_font;
    g_sized = 0;
    std::vector<float> sizes;
    g_measured_sizes = &sizes;
    open_scene();
    insert("text", "AB", "<v");
    draw(rec);
    g_measured_sizes = nullptr;
    EXPECT_GT(g_sized, 0);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_FLOAT_EQ(lines_[0].largest_font_size, 74.0f);
    ASSERT_FALSE(sizes.empty());
    for (float size : sizes)
        EXPECT_FLOAT_EQ(size, 37.0f);
}

// The standard action: without transforms the 20-pixel probe font is
// measured at 20; with "transforms" and a modelling scale of 3 under a
// camera field 2 high, at trunc(3 x 20 / (2 x 0.5)) = 60 pixels, which the
// glyph cache's coarse sizes raise to 62.
TEST_F(TextLayoutTest, TheStandardSizeDriverFontQuantizesTransformedSizes)
{
    recording_driver rec(nullptr, recording_slots::device);
    start(rec);
    std::vector<float> sizes;
    g_measured_sizes = &sizes;
    open_scene();
    TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    insert("flat", "A", "<v");
    TC_Open_Segment("scaled");
    TC_Set_Text_Font("transforms = on");
    TC_Scale_Object(3.0, 3.0, 3.0);
    TC_Insert_Text(0.0, 0.0, 0.0, "B");
    TC_Close_Segment();
    draw(rec);
    g_measured_sizes = nullptr;
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 20.0f), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 62.0f), sizes.end());
}

// Hidden-line drawing: a square face at z = -0.5, between the camera (on
// the negative z side) and "A" at the origin, hides "A"; "B" beside the
// square stays in view. The strings that reach the device (whole through
// draw_font_text, or through the font's own drawing as draw_dc_text) are
// "B" alone.
TEST_F(TextLayoutTest, TextBehindAFaceInHiddenLineDrawingIsHidden)
{
    recording_driver rec(nullptr, recording_slots::device);
    std::vector<std::u16string> reached;
    rec.intercept(&tt_driver_actions::draw_font_text,
                  std::function<void(tt_net_rendition *, const tt_drawn_text *)>(
                      [&reached](tt_net_rendition *, const tt_drawn_text *text) {
                          reached.emplace_back(text->characters, text->characters + text->count);
                      }));
    rec.intercept(&tt_driver_actions::draw_dc_text,
                  std::function<void(tt_net_rendition *, const tt_dc_point *, int32_t, const char16_t *)>(
                      [&reached](tt_net_rendition *, const tt_dc_point *, int32_t count, const char16_t *characters) {
                          reached.emplace_back(characters, characters + count);
                      }));
    start(rec);
    // The lines go on to the standard draw_text this time.
    recording_driver::display_of("/screen")->own_actions.draw_text = standard_driver_actions().draw_text;
    open_scene();
    TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    TC_Set_Rendering_Options("hsra = hidden line, hidden line removal options = (visibility = off)");
    TC_Open_Segment("face");
    const float square[] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    TC_Open_Segment("behind");
    TC_Set_Text_Alignment("<v");
    TC_Insert_Text(0.0, 0.0, 0.0, "A");
    TC_Close_Segment();
    TC_Open_Segment("beside");
    TC_Set_Text_Alignment("<v");
    TC_Insert_Text(0.8, 0.0, 0.0, "B");
    TC_Close_Segment();
    draw(rec);
    EXPECT_EQ(reached, std::vector<std::u16string>{u"B"});
}

// The painter's algorithm: text is captured with the faces and drawn in
// their order by depth, far to near. The camera looks from the negative
// z side: "B" at z = 1 lies behind the square at z = 0.5, "A" at the
// origin in front of it.
TEST_F(TextLayoutTest, InPaintersDrawingTextIsOrderedWithTheFacesByDepth)
{
    recording_driver rec(nullptr, recording_slots::device);
    std::vector<std::string> order;
    auto text_reached = [&order](const char16_t *characters, int32_t count) {
        order.push_back("text " + std::string(characters, characters + count));
    };
    rec.intercept(&tt_driver_actions::draw_font_text,
                  std::function<void(tt_net_rendition *, const tt_drawn_text *)>(
                      [&text_reached](tt_net_rendition *, const tt_drawn_text *text) {
                          text_reached(text->characters, text->count);
                      }));
    rec.intercept(&tt_driver_actions::draw_dc_text,
                  std::function<void(tt_net_rendition *, const tt_dc_point *, int32_t, const char16_t *)>(
                      [&text_reached](tt_net_rendition *, const tt_dc_point *, int32_t count,
                                      const char16_t *characters) { text_reached(characters, count); }));
    auto face_reached = [&order] {
        if (order.empty() || order.back() != "face")
            order.push_back("face");
    };
    using points_action = std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>;
    rec.intercept(&tt_driver_actions::draw_dc_polygon,
                  points_action([&face_reached](tt_net_rendition *, int32_t, const tt_dc_point *) { face_reached(); }));
    rec.intercept(&tt_driver_actions::draw_dc_face,
                  points_action([&face_reached](tt_net_rendition *, int32_t, const tt_dc_point *) { face_reached(); }));
    rec.intercept(&tt_driver_actions::draw_dc_polytriangle,
                  points_action([&face_reached](tt_net_rendition *, int32_t, const tt_dc_point *) { face_reached(); }));
    start(rec);
    recording_driver::display_of("/screen")->own_actions.draw_text = standard_driver_actions().draw_text;
    open_scene();
    TC_Set_Camera_By_Volume("orthographic", -1.0, 1.0, -1.0, 1.0);
    TC_Set_Rendering_Options("hsra = painters");
    TC_Set_Visibility("edges = off");
    TC_Open_Segment("face");
    const float square[] = {-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f};
    TC_Insert_Polygon(4, square);
    TC_Close_Segment();
    TC_Open_Segment("texts");
    TC_Set_Text_Alignment("<v");
    TC_Insert_Text(0.0, 0.0, 0.0, "A");
    TC_Insert_Text(0.0, -0.2, 1.0, "B");
    TC_Close_Segment();
    draw(rec);
    EXPECT_EQ(order, (std::vector<std::string>{"text B", "face", "text A"}));
}

TEST_F(TextLayoutTest, ProjectingATextPointFollowsTheProjectionMode)
{
    tt_matrix m{};
    m.reference_count = 1;
    // x doubled, y tripled, z plus 4; w = z.
    const float elements[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, 4, 0};
    std::copy(elements, elements + 16, m.elements);
    tt_transform_rendition t{};
    t.complete = &m;
    t.near_limit = 0.5f;
    t.maximum_depth = 1.0f;
    const float p[3] = {1.0f, 1.0f, 2.0f};
    struct {
        int32_t mode;
        int32_t answer;
        float x, y, z;
    } cases[] = {
        {PROJECTION_MODE_IDENTITY, -1, 1.0f, 1.0f, 0.0f},
        {PROJECTION_MODE_PLANAR, -1, 2.0f, 3.0f, 0.0f},
        {PROJECTION_MODE_AFFINE, -1, 2.0f, 3.0f, 0.0f},
        {PROJECTION_MODE_AFFINE_DEPTH, -1, 2.0f, 3.0f, 6.0f},
        {PROJECTION_MODE_PERSPECTIVE, -1, 1.0f, 1.5f, 0.0f},
        {PROJECTION_MODE_PERSPECTIVE_DEPTH, -1, 1.0f, 1.5f, 3.0f},
    };
    for (const auto &c : cases) {
        t.projection_mode = c.mode;
        float out[3] = {-9, -9, -9};
        EXPECT_EQ(project_text_point(p, &t, out, 0), c.answer) << c.mode;
        EXPECT_FLOAT_EQ(out[0], c.x) << c.mode;
        EXPECT_FLOAT_EQ(out[1], c.y) << c.mode;
        EXPECT_FLOAT_EQ(out[2], c.z) << c.mode;
    }
    // Clamped depth, and a point behind the near limit.
    t.projection_mode = PROJECTION_MODE_PERSPECTIVE_DEPTH;
    t.depth_clamp = RENDITION_YES;
    float out[3];
    EXPECT_EQ(project_text_point(p, &t, out, 0), -1);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    const float behind[3] = {1.0f, 1.0f, 0.25f};
    EXPECT_EQ(project_text_point(behind, &t, out, 0), 0);
}

} // namespace
