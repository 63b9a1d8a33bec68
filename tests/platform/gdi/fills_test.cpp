// The fills the panes draw with: a rectangle filled with a brush, flood
// fills bounded by a border colour or following a surface colour, the
// dotted focus rectangle, and StretchBlt between two memory contexts.
// Every case reads the pixels back; the pictures are written as PNG files
// into the test's build folder so that they can be looked at.
#include <string>

#include "platform/image/image.h"
#include "tests/platform/gdi/gdi_test_support.h"

using namespace gditest;

namespace {

constexpr ColorRef kGreen = 0x00FF00;

/* Writes the 32 x 32 canvas of dc as a PNG file named after the test. */
void save_canvas(Handle dc, const std::string &name, int size = 32)
{
    image::Image img;
    img.width = img.height = uint32_t(size);
    img.rgba.resize(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            ColorRef c = get_pixel(dc, x, y);
            uint8_t *p = &img.rgba[(size_t(y) * size + x) * 4];
            p[0] = colorref_red(c);
            p[1] = colorref_green(c);
            p[2] = colorref_blue(c);
            p[3] = 255;
        }
    image::save_file(img, image::Format::Png, name + ".png");
}

TEST_F(MemoryCanvas, FillRectPaintsTheBoxWithoutItsRightAndBottomEdges)
{
    Handle brush = create_solid_brush(kRed);
    // The mix and the selected brush do not matter to a rectangle fill.
    set_rop2(dc_, kRopXorPen);
    ASSERT_TRUE(fill_rect(dc_, Rect{3, 4, 10, 8}, brush));
    save_canvas(dc_, "fill_rect");
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(get_pixel(dc_, x, y), (x >= 3 && x < 10 && y >= 4 && y < 8) ? kRed : kWhite) << x << "," << y;
    // A reversed rectangle is the same box.
    clear(kWhite);
    ASSERT_TRUE(fill_rect(dc_, Rect{10, 8, 3, 4}, brush));
    EXPECT_EQ(count(kRed), 7 * 4);
    delete_object(brush);
}

TEST_F(MemoryCanvas, FillRectRefusesBadHandles)
{
    Handle brush = create_solid_brush(kRed);
    set_last_error(0);
    EXPECT_FALSE(fill_rect(dc_, Rect{0, 0, 4, 4}, stock_object(Stock::BlackPen)));
    EXPECT_EQ(last_error(), kErrorInvalidHandle);
    EXPECT_FALSE(fill_rect(kNullHandle, Rect{0, 0, 4, 4}, brush));
    EXPECT_EQ(count(kWhite), 32 * 32);
    delete_object(brush);
}

TEST_F(MemoryCanvas, FloodFillStopsAtTheBorderColour)
{
    // A black frame 5..14 with a gap-free outline; the fill inside must not
    // leak outside it.
    Handle old_brush = select_object(dc_, stock_object(Stock::NullBrush));
    rectangle(dc_, 5, 5, 15, 15);
    select_object(dc_, old_brush);
    Handle brush = create_solid_brush(kGreen);
    old_brush = select_object(dc_, brush);
    ASSERT_TRUE(flood_fill(dc_, 8, 8, kBlack, FloodFillKind::Border));
    save_canvas(dc_, "flood_fill_border");
    select_object(dc_, old_brush);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ColorRef want = kWhite;
            if (x >= 5 && x <= 14 && y >= 5 && y <= 14)
                want = (x == 5 || x == 14 || y == 5 || y == 14) ? kBlack : kGreen;
            ASSERT_EQ(get_pixel(dc_, x, y), want) << x << "," << y;
        }
    // A seed on the border itself fills nothing.
    EXPECT_FALSE(flood_fill(dc_, 5, 5, kBlack, FloodFillKind::Border));
    delete_object(brush);
}

TEST_F(MemoryCanvas, FloodFillOfASurfaceFollowsItsColourRoundCorners)
{
    // An L-shaped red area (4-connected) and a red square touching it only at
    // a corner (not 4-connected): only the L is filled.
    Handle red = create_solid_brush(kRed);
    fill_rect(dc_, Rect{2, 2, 6, 12}, red);
    fill_rect(dc_, Rect{2, 10, 14, 12}, red);
    fill_rect(dc_, Rect{14, 12, 18, 16}, red);
    Handle blue = create_solid_brush(kBlue);
    Handle old_brush = select_object(dc_, blue);
    ASSERT_TRUE(flood_fill(dc_, 3, 3, kRed, FloodFillKind::Surface));
    save_canvas(dc_, "flood_fill_surface");
    select_object(dc_, old_brush);
    EXPECT_EQ(get_pixel(dc_, 13, 11), kBlue);
    EXPECT_EQ(get_pixel(dc_, 2, 2), kBlue);
    EXPECT_EQ(get_pixel(dc_, 14, 12), kRed);
    EXPECT_EQ(count(kBlue), 4 * 10 + 8 * 2);
    EXPECT_EQ(count(kRed), 16);
    // A seed of another colour than the surface fills nothing.
    EXPECT_FALSE(flood_fill(dc_, 20, 20, kRed, FloodFillKind::Surface));
    delete_object(red);
    delete_object(blue);
}

TEST_F(MemoryCanvas, FloodFillOfTheWholeCanvasWithAWhiteBrush)
{
    // The stamp rows clear a row bitmap this way: white over white is a
    // fill of every pixel, and the walk must end.
    Handle black = create_solid_brush(kBlack);
    fill_rect(dc_, Rect{0, 0, 32, 32}, black);
    Handle old_brush = select_object(dc_, stock_object(Stock::WhiteBrush));
    ASSERT_TRUE(flood_fill(dc_, 0, 0, kBlack, FloodFillKind::Surface));
    select_object(dc_, old_brush);
    EXPECT_EQ(count(kWhite), 32 * 32);
    delete_object(black);
}

TEST_F(MemoryCanvas, FocusRectangleIsDottedAndDrawingItAgainTakesItAway)
{
    ASSERT_TRUE(draw_focus_rect(dc_, Rect{4, 4, 12, 10}));
    save_canvas(dc_, "focus_rect");
    int black = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool on_outline = (x >= 4 && x <= 11 && y >= 4 && y <= 9) && (x == 4 || x == 11 || y == 4 || y == 9);
            bool dot = on_outline && ((x - 4) + (y - 4)) % 2 == 0;
            ASSERT_EQ(get_pixel(dc_, x, y), dot ? kBlack : kWhite) << x << "," << y;
            black += dot;
        }
    // 8 x 6 outline: 24 pixels, half of them dotted.
    EXPECT_EQ(black, 12);
    ASSERT_TRUE(draw_focus_rect(dc_, Rect{4, 4, 12, 10}));
    EXPECT_EQ(count(kWhite), 32 * 32);
}

class StretchCanvas : public MemoryCanvas {
protected:
    void SetUp() override
    {
        MemoryCanvas::SetUp();
        src_ = create_memory_dc(kNullHandle);
        src_bmp_ = create_compatible_bitmap(screen_, 4, 2);
        old_src_ = select_object(src_, src_bmp_);
        // Left half red, right half blue, bottom right pixel green.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                set_pixel(src_, x, y, x < 2 ? kRed : kBlue);
        set_pixel(src_, 3, 1, kGreen);
    }
    void TearDown() override
    {
        select_object(src_, old_src_);
        delete_object(src_bmp_);
        delete_dc(src_);
        MemoryCanvas::TearDown();
    }
    Handle src_ = kNullHandle, src_bmp_ = kNullHandle, old_src_ = kNullHandle;
};

TEST_F(StretchCanvas, StretchCopiesNearestPixelsIntoTheDestinationRectangle)
{
    // 4 x 2 becomes 16 x 8: each source pixel a 4 x 4 block.
    ASSERT_TRUE(stretch_blt(dc_, 2, 3, 16, 8, src_, 0, 0, 4, 2, kSrcCopy));
    save_canvas(dc_, "stretch_blt");
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ColorRef want = kWhite;
            if (x >= 2 && x < 18 && y >= 3 && y < 11) {
                int sx = (x - 2) / 4, sy = (y - 3) / 4;
                want = (sx == 3 && sy == 1) ? kGreen : (sx < 2 ? kRed : kBlue);
            }
            ASSERT_EQ(get_pixel(dc_, x, y), want) << x << "," << y;
        }
}

TEST_F(StretchCanvas, StretchShrinksAndMirrors)
{
    // 4 x 2 onto 2 x 1: the pixel centres fall on source columns 1 and 3 of
    // row 1 (x = (2i + 1) * 4 / 4, y = 1 * 2 / 2).
    ASSERT_TRUE(stretch_blt(dc_, 0, 0, 2, 1, src_, 0, 0, 4, 2, kSrcCopy));
    EXPECT_EQ(get_pixel(dc_, 0, 0), kRed);
    EXPECT_EQ(get_pixel(dc_, 1, 0), kGreen);
    EXPECT_EQ(get_pixel(dc_, 2, 0), kWhite);
    // A negative destination width mirrors left to right: the rectangle runs
    // from x = 11 back to x = 4.
    ASSERT_TRUE(stretch_blt(dc_, 11, 10, -8, 4, src_, 0, 0, 4, 2, kSrcCopy));
    EXPECT_EQ(get_pixel(dc_, 11, 10), kRed);
    EXPECT_EQ(get_pixel(dc_, 4, 10), kBlue);
    EXPECT_EQ(get_pixel(dc_, 4, 13), kGreen);
    EXPECT_EQ(get_pixel(dc_, 12, 10), kWhite);
    EXPECT_EQ(get_pixel(dc_, 3, 10), kWhite);
}

TEST_F(StretchCanvas, StretchRefusesWhatItDoesNotKnow)
{
    set_last_error(0);
    EXPECT_FALSE(stretch_blt(dc_, 0, 0, 8, 8, src_, 0, 0, 4, 2, 0x00EE0086));
    EXPECT_EQ(last_error(), kErrorInvalidParameter);
    EXPECT_FALSE(stretch_blt(dc_, 0, 0, 8, 8, kNullHandle, 0, 0, 4, 2, kSrcCopy));
    EXPECT_EQ(last_error(), kErrorInvalidHandle);
    EXPECT_FALSE(stretch_blt(dc_, 0, 0, kMaxBitmapSide + 1, 8, src_, 0, 0, 4, 2, kSrcCopy));
    // A source rectangle reaching beyond the source copies only what is there.
    ASSERT_TRUE(stretch_blt(dc_, 0, 0, 8, 4, src_, 2, 0, 4, 2, kSrcCopy));
    EXPECT_EQ(get_pixel(dc_, 0, 0), kBlue);
    EXPECT_EQ(get_pixel(dc_, 7, 0), kWhite);
    EXPECT_EQ(count(kWhite), 32 * 32 - 16);
}

} // namespace
