// The text hit test through the display's select action: a text drawn in
// a driver font of fixed widths is hit through its glyph boxes and reports
// the character under the cursor; a text in the built-in stroked font is
// hit through its strokes, not its box.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "../recording_driver.h"
#include "selection_window_points.h"
#include "database/geometry_records.h"
#include "update/device_projection.h"
#include "update/drawn_text.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "runtime/memory_pool.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/input_events.h"
#include "update/net_rendition.h"

namespace {

/* The probe font's widths, whatever the size. */
float probe_width(int32_t code)
{
    switch (code) {
    case 'A': return 10.0f;
    case 'B': return 14.0f;
    default: return 12.0f;
    }
}

/* Where the first string drawn in a font started, in pixels. */
tt_dc_point g_piece{};
void keep_piece(tt_net_rendition *, const tt_drawn_text *text)
{
    if (g_piece.x < -1e8f)
        g_piece = text->position;
}

struct seen_hit {
    int32_t type;
    int32_t offsets[3];
    float proximity;
};

/* A device of 400 by 200 pixels, 20 pixels per centimetre, whose driver
 * font "Probe" measures by probe_width; selection proximity 0.5 cm (10
 * pixels). */
class SelectionTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>(nullptr, recording_slots::device);
        rec_->intercept<driver_action_types::get_device_info_action>(&tt_driver_actions::get_device_info,
                                                                     [](tt_display *display) {
                                                                         display->device.color_mode = 1;
                                                                         display->device.pixels[0] = 400;
                                                                         display->device.pixels[1] = 200;
                                                                         display->device.physical_size[0] = 20.0f;
                                                                         display->device.physical_size[1] = 10.0f;
                                                                     });
        rec_->intercept<driver_action_types::define_default_driver_fonts_action>(
            &tt_driver_actions::define_default_driver_fonts, [](tt_display *display) {
                register_font(nullptr, "Probe", display_fonts(display), ENCODING_LATIN1, 20.0f, 30.0f);
            });
        rec_->intercept<driver_action_types::load_driver_font_action>(
            &tt_driver_actions::load_driver_font,
            [](tt_display *, const char *, tt_font_request *) { return static_cast<tt_driver_font *>(pool_alloc(8)); });
        rec_->intercept<driver_action_types::free_driver_font_action>(
            &tt_driver_actions::free_driver_font, [](tt_display *, tt_driver_font *font) { pool_free(8, font); });
        rec_->intercept<driver_action_types::measure_driver_character_action>(
            &tt_driver_actions::measure_driver_character,
            [](tt_display *, tt_font_request *, int32_t code, float *width, int32_t *missing, int32_t *found) {
                *width = probe_width(code);
                *missing = 0;
                *found = 1;
                return -1;
            });
        driver_ = rec_->set_on("/screen");
        ASSERT_NE(driver_, nullptr);
        TC_Open_Segment("/screen");
        TC_Set_Selectability("text = v");
        TC_Set_Driver_Options("selection proximity = 0.5");
        TC_Close_Segment();
        TC_Update_Display();
        ASSERT_NE(driver_->display, nullptr);
    }
    void TearDown() override
    {
        rec_.reset();
        TC_Reset_System();
    }

    /* Inserts `text` at the origin in `font` and answers where its string
     * is drawn, in pixels. */
    tt_dc_point insert(const char *text, const char *font)
    {
        TC_Open_Segment("/screen/text");
        TC_Set_Text_Font(font);
        TC_Set_Text_Alignment("<v");
        TC_Insert_Text(0.0, 0.0, 0.0, text);
        TC_Close_Segment();
        tt_display *display = driver_->display;
        auto saved = display->own_actions.draw_font_text;
        display->own_actions.draw_font_text = keep_piece;
        g_piece = {-1e9f, -1e9f, 0.0f};
        TC_Update_Display();
        display->own_actions.draw_font_text = saved;
        return g_piece;
    }

    /* The display's select action at a pixel; the text hits. */
    std::vector<seen_hit> select_at(float px, float py, int32_t type = TYPE_TEXT)
    {
        TC_Update_Display();
        tt_display *display = driver_->display;
        float x = 0.0f, y = 0.0f;
        selection_test::window_point_of_pixel(display->root_rendition, px, py, &x, &y);
        auto *event = static_cast<tt_selection_event *>(pool_alloc_zeroed(sizeof(tt_selection_event)));
        event->event.header.type = TYPE_SELECTION_EVENT;
        event->event.header.reference_count = 1;
        event->kind = 2;
        event->downward = 1;
        event->x_range[0] = event->x_range[1] = x;
        event->y_range[0] = event->y_range[1] = y;
        event->z_range[0] = -1e30f;
        event->z_range[1] = 1e30f;
        event->region_kind = SELECTION_REGION_POINT;
        display->actions->select(display, event);
        std::vector<seen_hit> hits;
        for (tt_selection_hit *h = event->hits; h; h = h->next)
            if (h->item->type == type)
                hits.push_back({h->item->type, {h->offsets[0], h->offsets[1], h->offsets[2]}, h->proximity});
        free_selection_hit_list(event->hits);
        free_selection_heap(event->hit_heap);
        pool_free(sizeof(tt_selection_event), event);
        return hits;
    }

    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
};

TEST_F(SelectionTextTest, AClickInAWordReportsTheCharacterAndBeyondItsEndTheLastOne)
{
    const tt_dc_point at = insert("ABCDE", "name = Probe, size = 20 pixels, transforms = off");
    ASSERT_GT(at.x, -1e8f) << "the text is drawn in the probe font";
    // A 10, B 14, C 12, D 12, E 12: "C" spans 24..36 from the start.
    auto hits = select_at(at.x + 30.0f, at.y + 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[0], 0);
    EXPECT_EQ(hits[0].offsets[1], 2);
    EXPECT_EQ(hits[0].offsets[2], 0);
    EXPECT_FLOAT_EQ(hits[0].proximity, 0.0f);
    // 3 pixels beyond the end of "E" (at 60), within the 10-pixel reach.
    hits = select_at(at.x + 63.0f, at.y + 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].offsets[1], 4);
    EXPECT_GT(hits[0].proximity, 0.0f);
    // 20 pixels beyond: out of reach.
    EXPECT_TRUE(select_at(at.x + 80.0f, at.y + 10.0f).empty());
}

/* Text sized in object units, in a segment whose bound holds only the
 * text's anchor, is hit through its letters with culling on: the anchor
 * lies away from a click on a later letter. */
TEST_F(SelectionTextTest, TextSizedInObjectUnitsIsHitAwayFromItsAnchorWithCullingOn)
{
    _TOLVAR->system_flags |= SYSTEM_BOUNDING_VOLUMES;
    TC_Open_Segment("/screen");
    TC_Set_Heuristics("culling = view frustum");
    TC_Close_Segment();
    // 0.2 of the default camera's field of 2 on 200 pixels: 20 pixels.
    const tt_dc_point at = insert("ABCDE", "name = Probe, size = 0.2 oru, transforms = off");
    ASSERT_GT(at.x, -1e8f) << "the text is drawn in the probe font";
    const auto hits = select_at(at.x + 30.0f, at.y + 10.0f);
    ASSERT_EQ(hits.size(), 1u) << "the click on C hits the text";
    EXPECT_EQ(hits[0].offsets[1], 2);
}

TEST_F(SelectionTextTest, StrokedTextIsHitThroughItsStrokesNotItsBox)
{
    TC_Open_Segment("/screen");
    TC_Set_Driver_Options("selection proximity = 0.25");  // 5 pixels
    TC_Close_Segment();
    const tt_dc_point at = insert("++", "name = stroked, size = 40 pixels, transforms = off");
    ASSERT_GT(at.x, -1e8f);
    // The built-in font's "+" at 40 pixels: grid units of 40 / 21 x
    // 0.8666667 = 1.651 pixels across and 40 / 21 = 1.905 up from the
    // baseline. The Hershey "+" has margins -13 and 13, its bar across
    // from (-9, 0) to (9, 0) and its bar up from (0, -9) to (0, 9) (y
    // down, the baseline at y = 9): across from x 6.6 to 36.3 at y 17.1,
    // up at x 21.5 from y 0 to 34.3; the glyph box is the advance (26
    // units, 42.9 pixels) wide and the size (40) high.
    struct click {
        float dx, dy;
        int32_t character;  // -1: no hit
    } const clicks[] = {
        {21.5f, 17.1f, 0},          // the middle of the first "+"
        {7.2f, 17.1f, 0},           // the left end of its bar across
        {21.5f, 33.5f, 0},          // the top of its bar up
        {21.5f, 1.0f, 0},           // the bottom of its bar up
        {42.9f + 21.5f, 17.1f, 1},  // the middle of the second "+"
        // Inside the first glyph box, more than 5 pixels from every stroke:
        // a glyph box would be hit here at proximity 0.
        {3.0f, 35.0f, -1},
        {3.0f, 5.0f, -1},
        {36.0f, 36.0f, -1},
        // Where the strokes would lie with the glyph hung below the baseline.
        {21.5f, -17.1f, -1},
        {7.2f, -17.1f, -1},
        {21.5f, -20.0f, -1},
    };
    for (const click &c : clicks) {
        const auto hits = select_at(at.x + c.dx, at.y + c.dy);
        if (c.character < 0) {
            EXPECT_TRUE(hits.empty()) << c.dx << ", " << c.dy;
            continue;
        }
        ASSERT_EQ(hits.size(), 1u) << c.dx << ", " << c.dy;
        EXPECT_EQ(hits[0].offsets[1], c.character) << c.dx << ", " << c.dy;
        EXPECT_LT(hits[0].proximity, 0.0025f) << c.dx << ", " << c.dy;  // within a pixel
    }
}

/* The dispatcher's rows: each kind reaches its own test through the
 * display's select action. */
TEST_F(SelectionTextTest, TheWalkHandsMarkersImagesAndGridsToTheirTests)
{
    TC_Open_Segment("/screen");
    TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
    TC_Set_Selectability("everything = v");
    TC_Open_Segment("items");
    TC_KInsert_Marker(-0.5, 0.5, 0.0);
    const unsigned char pixels[4 * 4 * 4] = {};
    TC_KInsert_Image(0.5, 0.5, 0.0, "rgba", 4, 4, pixels);
    const float origin[3] = {0.0f, -0.5f, 0.0f}, first[3] = {0.1f, -0.5f, 0.0f}, second[3] = {0.0f, -0.4f, 0.0f};
    TC_KInsert_Grid("quadrilateral", origin, first, second, 2, 2);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Update_Display();
    float scale[3], centre[3];
    window_pixel_scale(driver_->display->root_rendition, scale, centre);
    auto pixel = [&](float x, float y) { return std::pair<float, float>{centre[0] + scale[0] * x, centre[1] + scale[1] * y}; };
    auto [mx, my] = pixel(-0.5f, 0.5f);
    EXPECT_EQ(select_at(mx, my, TYPE_MARKER).size(), 1u);
    EXPECT_TRUE(select_at(mx, my, TYPE_IMAGE).empty());
    auto [ix, iy] = pixel(0.5f, 0.5f);
    const auto image = select_at(ix, iy, TYPE_IMAGE);
    ASSERT_EQ(image.size(), 1u);
    EXPECT_GE(image[0].offsets[0], 0);
    EXPECT_LT(image[0].offsets[0], 4);
    auto [gx, gy] = pixel(0.15f, -0.45f);
    EXPECT_EQ(select_at(gx, gy, TYPE_GRID).size(), 1u);
    EXPECT_TRUE(select_at(gx, gy, TYPE_MARKER).empty());
}

} // namespace
