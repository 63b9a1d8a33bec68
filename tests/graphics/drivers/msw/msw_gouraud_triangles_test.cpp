// The GDI driver's gouraud polytriangle: GDI has no shaded fill, so each
// triangle is filled in the mean of its three vertex colours. A lit smooth
// surface must appear on GDI, not vanish into the standard no-op.
#include "msw_draw_fixture.h"

namespace mswtest {
namespace {

using GouraudTrianglesTest = MswDrawTest;

tt_dc_point dc(float x, float y) { return tt_dc_point{x, y, 0.0f}; }

/* Device colour word: bytes blue, green, red, alpha in memory order. */
constexpr uint32_t device_word(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255)
{
    return blue | green << 8 | red << 16 | alpha << 24;
}

constexpr ColorRef gdi_color(uint32_t red, uint32_t green, uint32_t blue) { return red | green << 8 | blue << 16; }

TEST_F(GouraudTrianglesTest, TheSlotIsTheDriversOwn)
{
    test_display &d = open(40, 40);
    EXPECT_NE(d.actions().draw_dc_gouraud_polytriangle,
              standard_driver_actions().draw_dc_gouraud_polytriangle);
    EXPECT_FALSE(action_is_no_op(d.actions().draw_dc_gouraud_polytriangle));
}

TEST_F(GouraudTrianglesTest, SeparateTrianglesAreFilledInTheMeanOfTheirVertexColours)
{
    test_display &d = open(60, 40);
    // Two separate triangles: the first's mean is (100, 50, 20) by
    // truncation of (300/3, 151/3, 62/3); the second's (10, 200, 90).
    const tt_dc_point points[6] = {dc(2, 2), dc(25, 2), dc(2, 35), dc(32, 2), dc(57, 2), dc(57, 35)};
    const uint32_t colors[6] = {device_word(255, 0, 0),   device_word(0, 150, 60), device_word(45, 1, 2),
                                device_word(10, 200, 90), device_word(10, 200, 90), device_word(10, 200, 90)};
    d.actions().draw_dc_gouraud_polytriangle(d.rendition, -6, points, colors);
    msw_flush_batch(d.msw, true);
    d.save_png("msw_gouraud_triangles");

    EXPECT_EQ(d.pixel(6, 6), gdi_color(100, 50, 20));
    EXPECT_EQ(d.pixel(52, 6), gdi_color(10, 200, 90));
    EXPECT_EQ(d.pixel(20, 30), kWhite);  // outside both
}

TEST_F(GouraudTrianglesTest, AStripTakesEachTrianglesOwnThreeVertices)
{
    test_display &d = open(60, 40);
    // A strip of four vertices: triangles (0, 1, 2) and (1, 2, 3).
    const tt_dc_point points[4] = {dc(2, 2), dc(2, 37), dc(57, 2), dc(57, 37)};
    const uint32_t colors[4] = {device_word(30, 30, 30), device_word(60, 60, 60), device_word(90, 90, 90),
                                device_word(240, 240, 240)};
    d.actions().draw_dc_gouraud_polytriangle(d.rendition, 4, points, colors);
    msw_flush_batch(d.msw, true);

    EXPECT_EQ(d.pixel(8, 8), gdi_color(60, 60, 60));      // (30 + 60 + 90) / 3
    EXPECT_EQ(d.pixel(52, 32), gdi_color(130, 130, 130));  // (60 + 90 + 240) / 3
}

} // namespace
} // namespace mswtest
