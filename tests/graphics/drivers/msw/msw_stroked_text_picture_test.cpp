// Text in the built-in stroked font on the GDI own window, white on black,
// left and bottom aligned at the middle of the window: each glyph's ink
// stands on the baseline side the text's box lies on, between the
// baseline and the font size above it, at the height its strokes give
// it, and inside the box the text extent measures for the string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

constexpr uint32_t BLACK = 0x000000;
constexpr float SIZE = 48.0f;  // pixels

/* The box of the pixels that are not the window's black. */
struct ink_box {
    int32_t count = 0;
    int32_t left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

ink_box ink_of(const picture &p)
{
    ink_box box;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (p.at(x, y) != BLACK) {
                ++box.count;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

/* One glyph of the font: where its strokes lie, in font sizes above the
 * baseline (the glyph grid is 12 units high). */
struct glyph_case {
    const char *text;
    const char *png;
    float lowest, highest;
};

class MswStrokedTextPictureTest : public ::testing::TestWithParam<glyph_case> {
protected:
    void SetUp() override
    {
        ui::select_backend(ui::Backend::Headless);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        TC_Reset_System();
    }
    void TearDown() override { TC_Reset_System(); }
};

TEST_P(MswStrokedTextPictureTest, TheGlyphStandsOnTheBaselineInsideTheMeasuredBox)
{
    const glyph_case &c = GetParam();
    const std::string segment = std::string("?driver/msw/stroked_") + c.png;
    TC_Open_Segment(segment.c_str());
    TC_Set_Driver_Options("no border, no control area, no update interrupts, no double-buffering, "
                          "subscreen=(-0.2929688,0.2929688,-0.2604167,0.2604167)");
    TC_Set_Window_Frame("off");
    TC_Set_Color("window=black, text=white");
    TC_Set_Text_Font("name = stroked, size = 48 pixels, transforms = off");
    TC_Set_Text_Alignment("<v");
    TC_Set_Visibility("text=on");
    TC_Insert_Text(0.0, 0.0, 0.0, c.text);
    TC_Close_Segment();
    tt_driver *driver = find_started_driver(segment.c_str());
    ASSERT_NE(driver, nullptr);
    TC_Update_Display();
    ASSERT_NE(driver->display, nullptr);
    tt_msw_data *msw = msw_data(driver->display);
    ASSERT_NE(msw, nullptr);
    const picture p = read_window(msw->window);
    save_png(p, std::string("msw_stroked_text_") + c.png + ".png");
    ASSERT_GT(p.width, 100);
    ASSERT_GT(p.height, 100);

    // The text's box as measured: from its position (the middle of the
    // window, the baseline on the middle row, rows counted from the top)
    // right by the string's width and up by its height.
    float extent_x = 0.0f, extent_y = 0.0f;
    TC_Compute_Text_Extent(segment.c_str(), c.text, &extent_x, &extent_y);
    const float box_width = extent_x * static_cast<float>(p.width) / 2.0f;
    const float box_height = extent_y * static_cast<float>(p.height) / 2.0f;
    EXPECT_NEAR(box_height, SIZE, 1.5f);
    const float left = static_cast<float>(p.width - 1) / 2.0f;
    const float baseline = static_cast<float>(p.height - 1) / 2.0f;

    const ink_box ink = ink_of(p);
    ASSERT_GT(ink.count, 5);
    // Between the baseline and the cap height (the font size, the height
    // of the bar), at the rows the strokes give.
    EXPECT_LE(static_cast<float>(ink.bottom), baseline + 1.0f) << "ink below the baseline";
    EXPECT_GE(static_cast<float>(ink.top), baseline - SIZE - 1.0f) << "ink above the cap height";
    EXPECT_NEAR(static_cast<float>(ink.bottom), baseline - c.lowest * SIZE, 2.0f);
    EXPECT_NEAR(static_cast<float>(ink.top), baseline - c.highest * SIZE, 2.0f);
    // Inside the measured box.
    EXPECT_GE(static_cast<float>(ink.left), left - 1.0f);
    EXPECT_LE(static_cast<float>(ink.right), left + box_width + 1.0f);
    EXPECT_GE(static_cast<float>(ink.top), baseline - box_height - 1.0f);
    EXPECT_LE(static_cast<float>(ink.bottom), baseline + 1.0f);
}

// "+": strokes at grid rows 3 to 9; "-": row 6; "|": rows 0 to 12.
INSTANTIATE_TEST_SUITE_P(Glyphs, MswStrokedTextPictureTest,
                         ::testing::Values(glyph_case{"+", "plus", 0.25f, 0.75f},
                                           glyph_case{"-", "minus", 0.5f, 0.5f},
                                           glyph_case{"|", "bar", 0.0f, 1.0f}),
                         [](const ::testing::TestParamInfo<glyph_case> &info) { return std::string(info.param.png); });

} // namespace
