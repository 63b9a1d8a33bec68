// A wide dashed line with round dash caps on the GDI own window: a
// 9-pixel horizontal polyline across a white window, its style 20-pixel
// dashes and 20-pixel blanks, its pattern ending in "@" (round caps on
// every dash). GDI cannot draw such a line with a pen, so the standard
// polyline breaks it into triangles, which GDI fills. The dashes are read
// back from the window's client surface as runs of the line colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

constexpr uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF;

/* One dash as read back: the columns it covers and the rows of its
 * tallest column. */
struct dash {
    int32_t left = 0, right = 0;  // inclusive columns
    int32_t top = 0, bottom = 0;  // inclusive rows (top row first)
    int32_t span() const { return right - left + 1; }
    int32_t height() const { return bottom - top + 1; }
};

/* The dashes of `colour`: maximal runs of columns holding that colour. */
std::vector<dash> decode_dashes(const picture &p, uint32_t colour)
{
    std::vector<dash> dashes;
    bool inside = false;
    for (int32_t x = 0; x < p.width; ++x) {
        int32_t top = p.height, bottom = -1;
        for (int32_t y = 0; y < p.height; ++y)
            if (p.at(x, y) == colour) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (bottom < 0) {
            inside = false;
            continue;
        }
        if (!inside) {
            dashes.push_back(dash{x, x, top, bottom});
            inside = true;
            continue;
        }
        dash &d = dashes.back();
        d.right = x;
        if (bottom - top > d.bottom - d.top) {
            d.top = top;
            d.bottom = bottom;
        }
    }
    return dashes;
}

class MswStyledLinePictureTest : public MswPictureTest {};

TEST_F(MswStyledLinePictureTest, WideDashesWithRoundDashCapsAreFilledByGdi)
{
    // A 300 x 200 own window without frame, border or control area; the
    // camera maps y = 0 to the middle row and x = -1..1 across the window.
    open_picture_window("?driver/msw/styled_line");
    TC_Set_Color("window=white, lines=black");
    TC_Set_Visibility("lines=on, edges=off, faces=off, markers=off, text=off");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    TC_Define_Line_Style("dash20", "20 dash, 20 blank");
    TC_Set_Line_Pattern("dash20@");
    TC_Set_Variable_Line_Weight("9 pixels");
    // From beyond the left edge to beyond the right: every dash that lies
    // inside the window is a whole one.
    const float across[6] = {-1.5f, 0.0f, 0.0f, 1.5f, 0.0f, 0.0f};
    TC_Insert_Polyline(2, across);
    TC_Close_Segment();

    tt_driver *driver = find_started_driver("?driver/msw/styled_line");
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->display, nullptr);
    TC_Update_Display();
    tt_msw_data *msw = msw_data(driver->display);
    ASSERT_NE(msw, nullptr);
    ASSERT_NE(msw->window, platform::kNullHandle);

    const picture p = read_window(msw->window);
    save_png(p, "msw_styled_line_picture.png");
    ASSERT_NEAR(p.width, 300, 2);
    ASSERT_NEAR(p.height, 200, 2);

    // Filled triangles in the line colour on white, nothing else.
    std::map<uint32_t, int> colours;
    for (uint32_t c : p.pixels)
        ++colours[c];
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_GT(colours[BLACK], 0);
    EXPECT_GT(colours[WHITE], 0);

    std::vector<dash> all = decode_dashes(p, BLACK);
    std::vector<dash> whole;
    for (const dash &d : all)
        if (d.left > 0 && d.right < p.width - 1)
            whole.push_back(d);
    // 300 columns at a period of 40: at least six whole dashes.
    ASSERT_GE(whole.size(), 6u) << all.size() << " runs of the line colour";

    const double middle_row = (p.height - 1) / 2.0;
    for (size_t i = 0; i < whole.size(); ++i) {
        const dash &d = whole[i];
        SCOPED_TRACE("dash " + std::to_string(i) + " at columns " + std::to_string(d.left) + ".." +
                     std::to_string(d.right) + ", rows " + std::to_string(d.top) + ".." + std::to_string(d.bottom));
        // 20 pixels of dash and a half-disc of radius 4.5 at either end.
        EXPECT_NEAR(d.span(), 29, 1);
        EXPECT_NEAR(d.height(), 9, 1);
        EXPECT_NEAR((d.top + d.bottom) / 2.0, middle_row, 1.0);
        // The caps are round: the end columns are shorter than the middle.
        int32_t end_rows = 0;
        for (int32_t y = 0; y < p.height; ++y)
            end_rows += p.at(d.left, y) == BLACK;
        EXPECT_LT(end_rows, d.height() - 2);
    }
    // The blanks of 20 pixels lose 4.5 pixels to the caps on each side.
    for (size_t i = 0; i + 1 < whole.size(); ++i)
        EXPECT_NEAR(whole[i + 1].left - whole[i].right - 1, 11, 1) << "gap after dash " << i;

    // The line runs on beyond both sides of the window: no stretch of it
    // inside the window, also before the first and after the last run
    // (where a dash that the window edge cuts belongs), is a wider gap.
    EXPECT_LE(all.front().left, 12) << "white before the first run";
    EXPECT_LE(p.width - 1 - all.back().right, 12) << "white after the last run, from column " << all.back().right + 1;
    for (size_t i = 0; i + 1 < all.size(); ++i)
        EXPECT_NEAR(all[i + 1].left - all[i].right - 1, 11, 1) << "gap after run " << i;
}

/* A wide solid line with round ends is GDI's own: its pen takes the round
 * cap of the line's pattern, so the line reaches half its width beyond
 * each end point with rounded ends. */
TEST_F(MswStyledLinePictureTest, AWideSolidLineWithRoundEndsGetsAPenWithRoundCaps)
{
    open_picture_window("?driver/msw/round_ends");
    TC_Set_Color("window=white, lines=black");
    TC_Set_Visibility("lines=on, edges=off, faces=off, markers=off, text=off");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    TC_Set_Line_Pattern("(---");
    TC_Set_Variable_Line_Weight("9 pixels");
    // Across the middle half of the window.
    const float middle_half[6] = {-0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    TC_Insert_Polyline(2, middle_half);
    TC_Close_Segment();

    tt_driver *driver = find_started_driver("?driver/msw/round_ends");
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->display, nullptr);
    TC_Update_Display();
    tt_msw_data *msw = msw_data(driver->display);
    ASSERT_NE(msw, nullptr);
    const picture p = read_window(msw->window);
    save_png(p, "msw_round_ended_line.png");
    ASSERT_NEAR(p.width, 300, 2);

    const std::vector<dash> runs = decode_dashes(p, BLACK);
    ASSERT_EQ(runs.size(), 1u);
    const dash &d = runs[0];
    EXPECT_NEAR(d.height(), 9, 1);
    // Half the window's width and half the weight beyond either end.
    EXPECT_NEAR(d.span(), p.width / 2.0 + 9.0, 2.0) << "columns " << d.left << ".." << d.right;
    EXPECT_NEAR((d.left + d.right) / 2.0, (p.width - 1) / 2.0, 1.0);
    for (const int32_t column : {d.left, d.right}) {
        int32_t rows = 0;
        for (int32_t y = 0; y < p.height; ++y)
            rows += p.at(column, y) == BLACK;
        EXPECT_LT(rows, d.height() - 2) << "column " << column;
    }
}

} // namespace
