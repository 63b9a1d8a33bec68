// Rendering into bitmaps: the bytes land in the layout, row order and
// stride the caller asked for, and only there.
#include <cstring>

#include "tests/platform/gl/gl_test_support.h"

using namespace gltest;

namespace {

// Renders a red quadrant on blue into bitmaps and checks the bytes against the layout, row order
// and stride of the spec. The bitmap gets a pixel format before a context is created on it, and
// drawing starts once both are current. Pixels reach the bitmap's memory on release, on swap or on
// an explicit update, not while GL draws.
class Bitmap : public GlHeadless {};

// Clears blue and fills the top-left quadrant red.
void draw_quadrants(int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    glBegin(GL_QUADS);
    // GL counts y upwards, so the top half runs from h / 2 to h. For 8 by 6 the quad covers x 0 to
    // 4 and y 3 to 6.
    glVertex2f(0, h / 2.0f);
    glVertex2f(w / 2.0f, h / 2.0f);
    glVertex2f(w / 2.0f, static_cast<float>(h));
    glVertex2f(0, static_cast<float>(h));
    glEnd();
}

std::vector<uint8_t> expected_bytes(PixelLayout layout, bool red)
{
    // Green stays 0 and red and blue trade places, so a swapped channel order shows up in both
    // colours.
    const uint8_t r = red ? 255 : 0, b = red ? 0 : 255;
    switch (layout) {
    case PixelLayout::RGB: return {r, 0, b};
    case PixelLayout::BGR: return {b, 0, r};
    case PixelLayout::RGBA: return {r, 0, b, 255};
    case PixelLayout::BGRA: return {b, 0, r, 255};
    case PixelLayout::ARGB: return {255, r, 0, b};
    }
    return {};
}

TEST_F(Bitmap, BytesFollowTheRequestedLayout)
{
    const int w = 8, h = 6;
    struct Case { const char *name; PixelLayout layout; bool top_down; bool caller_memory; int32_t extra_stride; };
    const Case cases[] = {
        {"RGB top-down", PixelLayout::RGB, true, false, 0},
        {"BGR bottom-up", PixelLayout::BGR, false, false, 0},
        {"RGBA top-down, caller memory", PixelLayout::RGBA, true, true, 8},
        {"BGRA bottom-up, caller memory", PixelLayout::BGRA, false, true, 4},
        {"ARGB top-down", PixelLayout::ARGB, true, false, 0},
        {"BGR padded rows, caller memory", PixelLayout::BGR, true, true, 3},
    };
    const int format = find_format(kFormatDrawToBitmap);
    ASSERT_GT(format, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t bpp = bytes_per_pixel(c.layout);
        // Zero leaves the stride to the binding. Caller memory gets the row plus extra bytes: 8
        // BGR pixels and 3 extra give 27, which is not a multiple of four.
        const int32_t stride = c.caller_memory ? w * bpp + c.extra_stride : 0;
        std::vector<uint8_t> memory;
        BitmapSpec spec;
        spec.width = w;
        spec.height = h;
        spec.layout = c.layout;
        spec.top_down = c.top_down;
        spec.stride = stride;
        if (c.caller_memory) {
            // The fill value differs from the 0 and 255 that the picture writes, so a stray write
            // into the padding can be seen.
            memory.assign(static_cast<size_t>(stride) * h, 0xCD);
            spec.bits = memory.data();
        }
        Handle bmp = track_drawable(create_bitmap(spec));
        ASSERT_NE(bmp, kNullHandle);
        ASSERT_EQ(set_pixel_format(bmp, format), Status::Ok);
        Handle ctx = track_context(create_context(bmp));
        ASSERT_EQ(make_current(bmp, ctx), Status::Ok);
        draw_quadrants(w, h);
        // Released without an explicit update: the bytes are written anyway.
        ASSERT_EQ(make_current(kNullHandle, kNullHandle), Status::Ok);

        const uint8_t *bits = bitmap_bits(bmp);
        ASSERT_NE(bits, nullptr);
        if (c.caller_memory) {
            EXPECT_EQ(bits, memory.data());
        }
        const int32_t row_bytes = bitmap_stride(bmp);
        // Without a caller stride, rows round up to four bytes: 8 RGB pixels take 24 and stay 24.
        EXPECT_EQ(row_bytes, c.caller_memory ? stride : (w * bpp + 3) / 4 * 4);
        // Maps a row counted from the top to its place in memory. In a bottom-up bitmap of height
        // 6, top row 0 is memory row 5.
        auto pixel = [&](int x, int y_from_top) {
            int row = c.top_down ? y_from_top : h - 1 - y_from_top;
            const uint8_t *p = bits + static_cast<size_t>(row) * row_bytes + static_cast<size_t>(x) * bpp;
            return std::vector<uint8_t>(p, p + bpp);
        };
        EXPECT_EQ(pixel(0, 0), expected_bytes(c.layout, true)) << "top-left is red";
        // Pixel (3, 2) is the last red one before the corner where the quadrants meet, and (4, 3)
        // below is the first blue one across it. A picture shifted by one pixel fails here.
        EXPECT_EQ(pixel(w / 2 - 1, h / 2 - 1), expected_bytes(c.layout, true));
        EXPECT_EQ(pixel(w - 1, 0), expected_bytes(c.layout, false)) << "top-right is blue";
        EXPECT_EQ(pixel(0, h - 1), expected_bytes(c.layout, false)) << "bottom-left is blue";
        EXPECT_EQ(pixel(w / 2, h / 2), expected_bytes(c.layout, false));
        if (c.caller_memory) {
            for (int y = 0; y < h; ++y)
                for (int32_t i = w * bpp; i < stride; ++i) {
                    EXPECT_EQ(memory[static_cast<size_t>(y) * stride + i], 0xCD) << "row padding is left alone";
                }
        }
    }
}

TEST_F(Bitmap, SwapAndUpdateWriteTheBytesWhileCurrent)
{
    BitmapSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.layout = PixelLayout::RGBA;
    Handle bmp = track_drawable(create_bitmap(spec));
    ASSERT_EQ(set_pixel_format(bmp, find_format(kFormatDrawToBitmap)), Status::Ok);
    Handle ctx = track_context(create_context(bmp));
    ASSERT_EQ(make_current(bmp, ctx), Status::Ok);
    const uint8_t *bits = bitmap_bits(bmp);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Byte 1 is green in RGBA. A clear colours the whole bitmap, so the first pixel serves
    // whichever row comes first.
    EXPECT_EQ(bits[1], 0) << "not written before an update";
    ASSERT_EQ(swap_buffers(bmp), Status::Ok);
    EXPECT_EQ(bits[1], 255);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(update_bitmap(bmp), Status::Ok);
    // Red was 0 after the green swap, so 255 here can only come from the second write.
    EXPECT_EQ(bits[0], 255);
    EXPECT_EQ(bitmap_bits(Handle(0x7777777)), nullptr);
}

} // namespace
