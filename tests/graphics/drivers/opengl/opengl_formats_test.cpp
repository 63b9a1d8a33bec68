// The OpenGL driver's pixel-format choice and palette over a fixed table
// of formats that platform/gl answers in place of the renderer's.
#include "opengl_image_fixture.h"

#include <vector>

#include "platform/gl/gl.h"

namespace gltest {
namespace {

namespace pgl = platform::gl;

class OpenGLFormatsTest : public OpenGLImageTest {
protected:
    void TearDown() override
    {
        pgl::set_test_formats({});
        OpenGLImageTest::TearDown();
    }

    /* A format meeting every requirement of an image display that asks
     * for no stencil, stereo or samples. */
    static pgl::TestFormat complete(int32_t depth)
    {
        pgl::TestFormat f;
        f.descriptor.flags = pgl::kFormatSupportOpenGL | pgl::kFormatDoubleBuffer | pgl::kFormatDrawToWindow |
                             pgl::kFormatSwapCopy;
        f.descriptor.color_bits = 24;
        f.descriptor.red_bits = f.descriptor.green_bits = f.descriptor.blue_bits = 8;
        f.descriptor.alpha_bits = 8;
        f.descriptor.accum_bits = 64;
        f.descriptor.depth_bits = depth;
        f.draw_to_pbuffer = true;
        return f;
    }
};

/* The set call of a search: records the formats offered, refuses some. */
std::vector<int> g_offered;
std::vector<int> g_refuse;

bool record_set(tt_opengl_data *, int format)
{
    g_offered.push_back(format);
    for (int refused : g_refuse)
        if (refused == format)
            return false;
    return true;
}

TEST_F(OpenGLFormatsTest, MoreDepthBitsWinAndARefusedFormatIsNotOfferedAgain)
{
    image_display &d = open(16, 16);
    ASSERT_NE(d.gl, nullptr);
    // 16 depth bits first in the table: 24 still wins on its bonus.
    pgl::set_test_formats({complete(16), complete(24)});
    g_offered.clear();
    g_refuse.clear();
    EXPECT_EQ(choose_pixel_format_arb(d.display, record_set), 2);
    EXPECT_EQ(g_offered, std::vector<int>({2}));
    EXPECT_EQ(d.gl->pixel_format, 2);
    EXPECT_EQ(d.gl->depth_bits, 24);
    EXPECT_EQ(d.gl->accumulation_bits, 64);
    EXPECT_EQ(d.display->device.double_buffering, 1);  // swap by copy: the back buffer survives

    // The winner refused: the next best is offered, the refused one never again.
    g_offered.clear();
    g_refuse = {2};
    EXPECT_EQ(choose_pixel_format_arb(d.display, record_set), 1);
    EXPECT_EQ(g_offered, std::vector<int>({2, 1}));
    EXPECT_EQ(d.gl->depth_bits, 16);

    // Every format refused: each offered once, and no format.
    g_offered.clear();
    g_refuse = {1, 2};
    EXPECT_EQ(choose_pixel_format_arb(d.display, record_set), 0);
    EXPECT_EQ(g_offered, std::vector<int>({2, 1}));
}

TEST_F(OpenGLFormatsTest, AFormatFailingLateBeatsOneFailingEarly)
{
    image_display &d = open(16, 16);
    ASSERT_NE(d.gl, nullptr);
    pgl::TestFormat single = complete(24);  // fails at "double buffer"
    single.descriptor.flags &= ~uint32_t(pgl::kFormatDoubleBuffer);
    pgl::TestFormat no_accum = complete(16);  // fails at "accumulation bits", later
    no_accum.descriptor.accum_bits = 0;
    pgl::TestFormat exchange = complete(16);  // fails at "swap method", later still
    exchange.swap_method = pgl::kSwapExchange;
    pgl::set_test_formats({single, no_accum, exchange});
    g_offered.clear();
    g_refuse.clear();
    EXPECT_EQ(choose_pixel_format_arb(d.display, record_set), 3);
    EXPECT_EQ(d.display->device.double_buffering, 2);  // no copy: the back buffer is lost at a swap
}

TEST_F(OpenGLFormatsTest, AThreeThreeTwoFormatGetsTheFixedPalette)
{
    image_display &d = open(16, 16);
    ASSERT_NE(d.gl, nullptr);
    pgl::TestFormat indexed;
    indexed.descriptor.flags = pgl::kFormatSupportOpenGL | pgl::kFormatDrawToWindow | pgl::kFormatNeedPalette;
    indexed.descriptor.color_bits = 8;
    indexed.descriptor.red_bits = 3, indexed.descriptor.red_shift = 0;
    indexed.descriptor.green_bits = 3, indexed.descriptor.green_shift = 3;
    indexed.descriptor.blue_bits = 2, indexed.descriptor.blue_shift = 6;
    pgl::set_test_formats({complete(24), indexed});
    uint8_t entries[256][3] = {};
    EXPECT_FALSE(create_opengl_palette(d.gl, 1, entries));  // a true-colour format needs none
    ASSERT_TRUE(create_opengl_palette(d.gl, 2, entries));
    struct Entry {
        int index;
        uint8_t red, green, blue;
    };
    const Entry expected[] = {
        {0, 0, 0, 0},         {9, 36, 36, 0},        {173, 192, 192, 192}, {247, 255, 251, 240},
        {255, 255, 255, 255}, {7, 255, 0, 0},        {56, 0, 255, 0},      {192, 0, 0, 255},
        {3, 128, 0, 0},       {236, 166, 202, 240},  {91, 128, 128, 128},  {164, 160, 160, 164},
    };
    for (const Entry &e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(entries[e.index][0], e.red);
        EXPECT_EQ(entries[e.index][1], e.green);
        EXPECT_EQ(entries[e.index][2], e.blue);
    }
}

TEST(OpenGLPaletteComponent, FieldsOfOneTwoAndThreeBits)
{
    EXPECT_EQ(palette_component(1, 0, 1), 255);
    EXPECT_EQ(palette_component(2, 1, 2), 85);   // 1 in a 2-bit field
    EXPECT_EQ(palette_component(0x30, 3, 3), 219);  // 6 in a 3-bit field
    EXPECT_EQ(palette_component(0xFF, 0, 4), 0);  // no table for 4 bits
    EXPECT_EQ(palette_component(0xFF, 40, 3), 0); // a shift past the word
}

} // namespace
} // namespace gltest
