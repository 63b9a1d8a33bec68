// The GDI driver's object caches and colour modes: the least recently used
// pen given back when a cache of NUMPENS entries is full, the kind of pen
// each line gets, an evicted object taken out of every display that
// selected it, and XOR drawing on the emulated 8-bit palette display.
#include "msw_draw_fixture.h"

#include <cstring>

#include "attributes/line_styles.h"
#include "text/gdi_fonts.h"

namespace mswtest {
namespace {

using CachesTest = MswDrawTest;

tt_dc_point dc(float x, float y) { return tt_dc_point{x, y, 0.0f}; }

void draw_line(test_display &d, float y)
{
    const tt_dc_point line[2] = {dc(5, y), dc(60, y)};
    d.actions().draw_dc_polyline(d.rendition, 2, line);
    msw_flush_batch(d.msw, true);
}

TEST_F(CachesTest, NinePensInACacheOfEightGiveBackTheFirstAndItsNextUseMakesItAgain)
{
    gdi::set_object_limit(gdi::Cap::NumPens, 8);
    // A hard-copy kind keeps its own caches, sized by the device's NUMPENS.
    test_display &d = open(100, 100, MSW_APPLICATION_HARD_COPY);
    gdi::set_call_recording(true);
    for (uint32_t i = 0; i < 9; ++i) {
        d.line(0x000010u * (i + 1));
        draw_line(d, 10.0f + i);
    }
    std::vector<gdi::RecordedCall> made = calls_of(gdi::Call::CreatePen);
    ASSERT_EQ(made.size(), 9u);
    const Handle first = made[0].object;
    // The ninth pen took the first one's place: it was deleted, not leaked.
    bool first_deleted = false;
    for (const gdi::RecordedCall &c : calls_of(gdi::Call::DeleteObject))
        first_deleted |= c.object == first && c.ok;
    EXPECT_TRUE(first_deleted);
    EXPECT_EQ(gdi::object_type(first), gdi::ObjectKind::None);
    EXPECT_EQ(d.msw->per_device.pen_count, 8);

    // The first colour again: a pen is made again (the others are still
    // cached, so the second colour is not).
    gdi::set_call_recording(true);
    d.line(0x000010u);
    draw_line(d, 30.0f);
    EXPECT_EQ(calls_of(gdi::Call::CreatePen).size(), 1u);
    EXPECT_EQ(d.pixel(30, 30), ColorRef(0x100000));
}

TEST_F(CachesTest, SolidOnePixelPenComesFromCreatePenEveryOtherFromExtCreatePen)
{
    test_display &d = open(100, 100);
    struct {
        const char *what;
        int32_t weight;
        bool dashed;
        bool geometric;
    } cases[] = {
        {"solid, 1 pixel", 1, false, false},
        {"solid, 3 pixels", 3, false, true},
        {"dashed, 1 pixel", 1, true, true},
        {"dashed, 2 pixels", 2, true, true},
    };
    const uint8_t dashes[2] = {4, 4};
    tt_line_style *style = make_counted_line_style(2, dashes, false, true);
    ASSERT_NE(style, nullptr);
    uint32_t color = 0x000100;
    for (const auto &c : cases) {
        d.line(color += 0x000100, c.weight);
        if (c.dashed) {
            retain_line_style(style);
            d.rendition->line->style = style;
        } else if (d.rendition->line->style) {
            free_line_style(d.rendition->line->style);
            d.rendition->line->style = nullptr;
        }
        gdi::set_call_recording(true);
        draw_line(d, 20.0f);
        gdi::set_call_recording(false);
        EXPECT_EQ(calls_of(gdi::Call::CreatePen).size(), c.geometric ? 0u : 1u) << c.what;
        const std::vector<gdi::RecordedCall> ext = calls_of(gdi::Call::CreateGeometricPen);
        ASSERT_EQ(ext.size(), c.geometric ? 1u : 0u) << c.what;
        if (c.geometric) {
            EXPECT_EQ(ext[0].width, static_cast<uint32_t>(c.weight)) << c.what;
            EXPECT_EQ(ext[0].style & gdi::kPenStyleMask, c.dashed ? gdi::kPenUserStyle : gdi::kPenSolid) << c.what;
        }
    }
    free_line_style(style);
}

TEST_F(CachesTest, EvictedSharedPenIsTakenOutOfEveryDisplayThatSelectedIt)
{
    // Two screen displays share the process's caches, here of two pens.
    msw_shared_caches()->pen_limit = 2;
    test_display &a = open(100, 100);
    test_display &b = open(100, 100);
    gdi::set_call_recording(true);
    a.line(kDeviceRed);
    draw_line(a, 10);
    b.line(kDeviceRed);
    draw_line(b, 10);  // the same pen, now selected in both DCs
    const std::vector<gdi::RecordedCall> made = calls_of(gdi::Call::CreatePen);
    ASSERT_EQ(made.size(), 1u);
    const Handle red = made[0].object;

    a.line(kDeviceGreen);
    draw_line(a, 20);
    a.line(kDeviceBlue);
    draw_line(a, 30);  // the cache is full: red, least recently used, goes

    bool deleted = false;
    for (const gdi::RecordedCall &c : calls_of(gdi::Call::DeleteObject))
        if (c.object == red)
            deleted = c.ok;
    EXPECT_TRUE(deleted) << "the pen was still selected into the second display's DC";
    EXPECT_EQ(gdi::object_type(red), gdi::ObjectKind::None);
    EXPECT_EQ(b.msw->cached_state_id, -1);

    // The second display draws red again with a pen made again.
    gdi::set_call_recording(true);
    draw_line(b, 40);
    EXPECT_EQ(calls_of(gdi::Call::CreatePen).size(), 1u);
    EXPECT_EQ(b.pixel(30, 40), kRed);
}

TEST_F(CachesTest, BrushesAreCachedByColourAndPatternImagesBecomeDibBrushes)
{
    test_display &d = open(100, 100);
    gdi::set_call_recording(true);
    const tt_dc_point tri[3] = {dc(10, 10), dc(50, 10), dc(30, 40)};
    d.face(kDeviceGreen);
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    d.face(kDeviceBlue);
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    d.face(kDeviceGreen);
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    EXPECT_EQ(calls_of(gdi::Call::CreateSolidBrush).size(), 2u);
    EXPECT_GT(d.pixels_of(kGreen).size(), 500u);

    // A 2 x 2 user pattern: set pixels in the contrast colour, the rest in
    // the face colour.
    d.rendition = modify_face_rendition(d.rendition);
    tt_face_rendition *face = d.rendition->face;
    face->front_color = kDeviceRed;
    face->contrast_color = kDeviceWhite;
    face->pattern = MSW_IMAGE_PATTERN;
    face->serial = next_rendition_serial(d.display);
    face->user_pattern = new_pixel_block(2, 2);
    static_cast<uint8_t *>(face->user_pattern->data)[0] = 1;
    static_cast<uint8_t *>(face->user_pattern->data)[3] = 1;
    d.clear(kWhite);
    gdi::set_call_recording(true);
    const tt_dc_point square[4] = {dc(10, 10), dc(30, 10), dc(30, 30), dc(10, 30)};
    d.actions().draw_dc_polygon(d.rendition, 4, square);
    EXPECT_EQ(calls_of(gdi::Call::CreateDibPatternBrush).size(), 1u);
    const size_t red = d.pixels_of(kRed).size();
    EXPECT_EQ(red, 200u);  // half of the 20 x 20 square
}

using XorTest = MswDrawTest;

TEST_F(XorTest, PaletteDisplayDrawsAFilledPolygonTwiceAndDrawingAgainRestoresTheBackground)
{
    gdi::set_display_mode(gdi::DisplayMode::Palette8);
    test_display &d = open(64, 64, MSW_OWN_WINDOW, 0);
    // Background index 7 (the window colour), the polygon in index 1.
    const uint32_t background = 7, colour = 1;
    d.window_color(background);
    d.face(colour);
    d.clear(gdi::palette_index(background));
    std::vector<ColorRef> before;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            before.push_back(d.pixel(x, y));

    gdi::set_rop2(d.dc, gdi::kRopXorPen);
    d.msw->current_rop = MSW_ROP_XOR;
    const tt_dc_point tri[3] = {dc(8, 8), dc(56, 8), dc(32, 50)};
    gdi::set_call_recording(true);
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    gdi::set_call_recording(false);
    EXPECT_EQ(calls_of(gdi::Call::Polygon).size(), 2u);
    // Inside: the polygon's own colour; outside: untouched.
    const ColorRef drawn = d.pixel(32, 20);
    EXPECT_NE(drawn, before[20 * 64 + 32]);
    gdi::set_rop2(d.dc, gdi::kRopCopyPen);
    d.clear(gdi::palette_index(colour));
    const ColorRef own = d.pixel(32, 20);
    EXPECT_EQ(drawn, own);
    d.clear(gdi::palette_index(background));
    gdi::set_rop2(d.dc, gdi::kRopXorPen);
    msw_reset_cached_state(d.msw);  // clear() selected objects behind the driver

    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    d.save_png("msw_xor_once");
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    size_t changed = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            changed += d.pixel(x, y) != before[static_cast<size_t>(y) * 64 + x];
    EXPECT_EQ(changed, 0u);
}

TEST_F(XorTest, TrueColourXorIsOnePassWithTheBackgroundXoredIn)
{
    test_display &d = open(64, 64);
    d.msw->current_rop = MSW_ROP_XOR;
    gdi::set_rop2(d.dc, gdi::kRopXorPen);
    d.face(kDeviceRed);
    const tt_dc_point tri[3] = {dc(8, 8), dc(56, 8), dc(32, 50)};
    gdi::set_call_recording(true);
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    EXPECT_EQ(calls_of(gdi::Call::Polygon).size(), 1u);
    // White XOR (red XOR white) = red.
    EXPECT_EQ(d.pixel(32, 20), kRed);
    d.actions().draw_dc_polygon(d.rendition, 3, tri);
    EXPECT_TRUE(d.pixels_of(kRed).empty());
}

} // namespace
} // namespace mswtest

namespace mswtest {
namespace {

using FontCacheTest = MswDrawTest;

TEST_F(FontCacheTest, FontsAreFoundByTheirWholeKeyAndMadeWithTheRequestedSize)
{
    test_display &d = open(32, 32);
    tt_gdi_logical_font record{};
    record.weight = 400;
    std::strcpy(record.face, "DejaVu Sans");
    gdi::set_call_recording(true);
    const Handle a = msw_find_font(d.msw, &record, 12, 0, 1.0f, 1.0f);
    ASSERT_NE(a, platform::kNullHandle);
    EXPECT_EQ(msw_find_font(d.msw, &record, 12, 0, 1.0f, 1.0f), a);
    const Handle b = msw_find_font(d.msw, &record, 14, 0, 1.0f, 1.0f);
    const Handle c = msw_find_font(d.msw, &record, 12, 900, 1.0f, 1.0f);
    record.weight = 700;
    const Handle e = msw_find_font(d.msw, &record, 12, 0, 1.0f, 1.0f);
    EXPECT_NE(b, a);
    EXPECT_NE(c, a);
    EXPECT_NE(e, a);
    EXPECT_EQ(msw_shared_caches()->font_count, 4);
    // The size is the character height: a 12-pixel font is shorter than a
    // 14-pixel one.
    gdi::TextMetrics small{}, large{};
    gdi::select_object(d.dc, a);
    gdi::text_metrics(d.dc, small);
    gdi::select_object(d.dc, b);
    gdi::text_metrics(d.dc, large);
    gdi::select_object(d.dc, gdi::stock_object(gdi::Stock::DeviceDefaultFont));
    EXPECT_LT(small.height, large.height);
}

using ColourModeTest = MswDrawTest;

TEST_F(ColourModeTest, EachModeConvertsDeviceColoursToItsGdiColours)
{
    test_display &d = open(8, 8);
    int32_t pass = 0;
    msw_install_color_mode(d.display, d.msw, 1);
    EXPECT_EQ(d.msw->color_function(d.msw, 0x123456, 0, &pass), ColorRef(0x563412));
    EXPECT_EQ(d.display->own_actions.draw_dc_dots, &msw_draw_dots_true_color);
    msw_install_color_mode(d.display, d.msw, 0);
    EXPECT_EQ(d.msw->color_function(d.msw, 0x0005, 0, &pass), gdi::palette_index(5));
    EXPECT_EQ(d.display->own_actions.draw_dc_dots, &msw_draw_dots_palette);
    // The mapped mode looks the index up in the DIB header's table.
    std::vector<uint8_t> header(gdi::kDibHeaderSize + 2 * 8, 0);
    const uint16_t seven_to_200 = 200;
    std::memcpy(header.data() + gdi::kDibHeaderSize + 2 * 7, &seven_to_200, 2);
    d.msw->dib_header = header.data();
    d.msw->dib_header_size = static_cast<int32_t>(header.size());
    msw_install_color_mode(d.display, d.msw, 2);
    EXPECT_EQ(d.msw->color_function(d.msw, 7, 0, &pass), gdi::palette_index(200));
    EXPECT_EQ(d.msw->color_function(d.msw, 300, 0, &pass), gdi::palette_index(300));  // beyond the table
    EXPECT_EQ(pass, 0);
    // XOR in the palette mode: the background index first, then the colour.
    msw_install_color_mode(d.display, d.msw, 0);
    d.msw->current_rop = MSW_ROP_XOR;
    EXPECT_EQ(d.msw->color_function(d.msw, 3, 9, &pass), gdi::palette_index(9));
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(d.msw->color_function(d.msw, 3, 9, &pass), gdi::palette_index(3));
    EXPECT_EQ(pass, 0);
    d.msw->current_rop = MSW_ROP_COPY;
    d.msw->dib_header = nullptr;
    d.msw->dib_header_size = 0;
    msw_install_color_mode(d.display, d.msw, 1);
}

using QuickMovesTest = MswDrawTest;

int32_t g_rop_seen = 0;
Handle g_quick_dc = platform::kNullHandle;
void note_rop(tt_net_rendition *) { g_rop_seen = gdi::get_rop2(g_quick_dc); }

TEST_F(QuickMovesTest, XorMethodDrawsTheStandardActionInXorOnScreenKindsOnly)
{
    test_display &d = open(8, 8);
    g_quick_dc = d.dc;
    auto previous = set_standard_action(&tt_driver_actions::draw_quick_moves, &note_rop);
    d.display->quick_moves.method = 1;
    g_rop_seen = 0;
    d.actions().draw_quick_moves(d.rendition);
    EXPECT_EQ(g_rop_seen, gdi::kRopXorPen);
    EXPECT_EQ(gdi::get_rop2(d.dc), gdi::kRopCopyPen);
    EXPECT_EQ(d.msw->current_rop, MSW_ROP_COPY);
    // Another method, or a printer: the wrapper does nothing.
    g_rop_seen = 0;
    d.display->quick_moves.method = 2;
    d.actions().draw_quick_moves(d.rendition);
    EXPECT_EQ(g_rop_seen, 0);
    d.display->quick_moves.method = 1;
    d.msw->output_kind = MSW_PRINTER;
    d.actions().draw_quick_moves(d.rendition);
    EXPECT_EQ(g_rop_seen, 0);
    d.msw->output_kind = MSW_OWN_WINDOW;
    set_standard_action(&tt_driver_actions::draw_quick_moves, previous);
}

using PlainMetafileTest = MswDrawTest;

TEST_F(PlainMetafileTest, WithoutEnhancedMetafilesEachPolylineGetsAPenOfItsOwn)
{
    test_display &d = open(64, 64, MSW_METAFILE);
    d.msw->enhanced_metafiles = 0;
    msw_install_device_primitives(d.display, d.msw);
    gdi::set_call_recording(true);
    for (int i = 0; i < 2; ++i) {
        const tt_dc_point line[3] = {dc(5, 5.0f + i), dc(40, 5.0f + i), dc(40, 30)};
        d.actions().draw_dc_polyline(d.rendition, 3, line);
    }
    gdi::set_call_recording(false);
    EXPECT_EQ(calls_of(gdi::Call::CreatePen).size(), 2u);
    EXPECT_EQ(calls_of(gdi::Call::DeleteObject).size(), 2u);
    const std::vector<gdi::RecordedCall> lines = calls_of(gdi::Call::Polyline);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].points.size(), 3u);  // no extra end point
    EXPECT_EQ(d.pixel(20, 5), kRed);
}

} // namespace
} // namespace mswtest
