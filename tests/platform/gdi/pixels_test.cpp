// GDI's pixel rules, the raster mixes, clipping and paths on memory bitmaps.
#include <cstring>
#include <functional>

#include "tests/platform/gdi/gdi_test_support.h"

using namespace gditest;

namespace {

// Draws lines, shapes, clipped fills and text on small bitmaps and compares the pixels read back
// with results worked out by hand. The plain shape rules sit in a table: a PixelCase pairs a
// drawing step with a function giving the colour expected at a point, and one loop clears the
// canvas, draws and compares. The later tests set up their own pens, brushes, regions or DIB
// sections and check selected pixels, symmetry, or that a second pass undoes the first. Brushes,
// pens and fonts are taken out of the DC before they are deleted.
struct PixelCase {
    const char *name;
    std::function<void(Handle dc)> draw;
    std::function<ColorRef(int x, int y)> expect; // the colour every pixel must have
};

TEST_F(MemoryCanvas, PixelRulesOfLinesRectanglesAndPolygons)
{
    const PixelCase cases[] = {
        {"polyline leaves out its last pixel",
         [](Handle dc) {
             // The end point is exclusive: from x = 2 to x = 10 the line inks columns 2 to 9,
             // eight pixels.
             Point pts[] = {{2, 2}, {10, 2}};
             polyline(dc, pts, 2);
         },
         [](int x, int y) { return (y == 2 && x >= 2 && x <= 9) ? kBlack : kWhite; }},
        {"rectangle with a pen: 16 pixels, 12 of them border",
         [](Handle dc) {
             Handle brush = create_solid_brush(kRed);
             Handle old = select_object(dc, brush);
             // The right and bottom coordinates are exclusive, so the box covers 2 to 5 both ways.
             // The pen takes the outer ring of 12 pixels and leaves 2 x 2 for the brush.
             rectangle(dc, 2, 2, 6, 6);
             select_object(dc, old);
             delete_object(brush);
         },
         [](int x, int y) {
             if (x < 2 || x > 5 || y < 2 || y > 5)
                 return kWhite;
             return (x == 2 || x == 5 || y == 2 || y == 5) ? kBlack : kRed;
         }},
        {"rectangle without a pen fills 3 x 3",
         [](Handle dc) {
             Handle brush = create_solid_brush(kRed);
             Handle old = select_object(dc, brush);
             // With no pen the fill does not grow into the place of the border on the right and
             // bottom: the same coordinates now give columns and rows 2 to 4, not 2 to 5.
             Handle old_pen = select_object(dc, stock_object(Stock::NullPen));
             rectangle(dc, 2, 2, 6, 6);
             select_object(dc, old);
             select_object(dc, old_pen);
             delete_object(brush);
         },
         [](int x, int y) { return (x >= 2 && x <= 4 && y >= 2 && y <= 4) ? kRed : kWhite; }},
        {"polygon without a pen fills 10 x 10 (right and bottom edges out)",
         [](Handle dc) {
             Handle brush = create_solid_brush(kBlue);
             Handle old = select_object(dc, brush);
             Handle old_pen = select_object(dc, stock_object(Stock::NullPen));
             // Unlike the rectangle without a pen, the polygon loses only the edge itself: corners
             // at 2 and 12 fill 2 to 11.
             Point pts[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
             polygon(dc, pts, 4);
             select_object(dc, old);
             select_object(dc, old_pen);
             delete_object(brush);
         },
         [](int x, int y) { return (x >= 2 && x <= 11 && y >= 2 && y <= 11) ? kBlue : kWhite; }},
    };
    for (const PixelCase &c : cases) {
        SCOPED_TRACE(c.name);
        clear(kWhite);
        c.draw(dc_);
        int wrong = 0;
        // The count goes up only where the colours differ, because of the order of the &&
        // operands. The first four wrong pixels are reported by position; later ones only add to
        // the total checked below.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (get_pixel(dc_, x, y) != c.expect(x, y) && ++wrong < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(MemoryCanvas, EllipseIsSymmetricAboutItsCentre)
{
    Handle brush = create_solid_brush(kRed);
    Handle old = select_object(dc_, brush);
    // The box 0 to 21 covers columns and rows 0 to 20, so the centre is pixel 10 and the mirror of
    // x is 20 - x. Equal width and height also allow the check with x and y swapped.
    ASSERT_TRUE(ellipse(dc_, 0, 0, 21, 21));
    select_object(dc_, old);
    delete_object(brush);
    int ink = 0;
    for (int y = 0; y <= 20; ++y)
        for (int x = 0; x <= 20; ++x) {
            ColorRef c = get_pixel(dc_, x, y);
            ink += c != kWhite;
            EXPECT_EQ(c, get_pixel(dc_, 20 - x, y)) << x << "," << y;
            EXPECT_EQ(c, get_pixel(dc_, x, 20 - y)) << x << "," << y;
            EXPECT_EQ(c, get_pixel(dc_, y, x)) << x << "," << y;
        }
    EXPECT_EQ(get_pixel(dc_, 10, 0), kBlack) << "top of the outline";
    EXPECT_EQ(get_pixel(dc_, 10, 10), kRed);
    EXPECT_EQ(get_pixel(dc_, 21, 10), kWhite) << "right edge of the box is out";
    // A full disc 21 pixels across has an area of about 346, so 300 rules out a mere outline while
    // leaving room for rounding at the edge.
    EXPECT_GT(ink, 300);
}

TEST_F(MemoryCanvas, XorLineDrawnTwiceRestoresEveryPixel)
{
    // A background with several colours, so that XOR is seen per pixel.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            set_pixel(dc_, x, y, make_colorref(uint8_t(x * 8), uint8_t(y * 8), uint8_t(x ^ y)));
    std::vector<ColorRef> before;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            before.push_back(get_pixel(dc_, x, y));
    Handle pen = create_pen(kPenSolid, 1, 0x00A0C0E0);
    Handle old = select_object(dc_, pen);
    // The call returns the mix that was set before, so this also checks that a new DC starts with
    // the copy mix.
    ASSERT_EQ(set_rop2(dc_, kRopXorPen), kRopCopyPen);
    Point pts[] = {{1, 1}, {30, 20}, {5, 28}};
    // XOR with the same pen colour twice gives back the old value, whatever it was. This holds
    // only if both passes touch the same pixels equally often, including those near the shared
    // corner (30, 20).
    polyline(dc_, pts, 3);
    EXPECT_NE(get_pixel(dc_, 1, 1), before[1 * 32 + 1]) << "the first pass changes pixels";
    polyline(dc_, pts, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(get_pixel(dc_, x, y), before[size_t(y) * 32 + x]) << x << "," << y;
    select_object(dc_, old);
    delete_object(pen);
}

TEST_F(MemoryCanvas, ClipToRectangleAndTriangleAndToAPathRegion)
{
    Handle rect = create_rect_region(5, 5, 15, 15);
    Point tri[] = {{0, 0}, {20, 0}, {0, 20}};
    Handle poly = create_polygon_region(tri, 3, kWinding);
    ASSERT_NE(poly, kNullHandle);
    Handle brush = create_solid_brush(kRed);
    Handle old = select_object(dc_, brush);
    Handle old_pen = select_object(dc_, stock_object(Stock::NullPen));
    auto fill_all = [&] {
        clear(kWhite);
        // Without a pen a rectangle stops one pixel short of its exclusive edge, so 33 rather than
        // 32 is needed to reach column and row 31.
        rectangle(dc_, 0, 0, 33, 33);
    };
    // Counts the pixels whose redness disagrees with the predicate, so both missing paint and
    // paint outside the clip are found; 0 means an exact match.
    auto check = [&](const std::function<bool(int, int)> &inside) {
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                wrong += (get_pixel(dc_, x, y) == kRed) != inside(x, y);
        return wrong;
    };
    EXPECT_EQ(select_clip_region(dc_, rect), kRegionSimple);
    EXPECT_NE(combine_clip_region(dc_, poly, kRegionAnd), kRegionError);
    fill_all();
    // The triangle covers the pixels whose centres lie below x + y = 20.
    auto in_both = [](int x, int y) { return x >= 5 && x < 15 && y >= 5 && y < 15 && x + y + 1 < 20; };
    EXPECT_EQ(check(in_both), 0);
    EXPECT_GT(count(kRed), 20);

    // The same triangle as a polyline path turned into a region.
    ASSERT_TRUE(begin_path(dc_));
    // Between begin_path and end_path the line is recorded in the path. Only two sides are given,
    // yet the region must equal the closed triangle, since the same predicate is used again.
    polyline(dc_, tri, 3);
    ASSERT_TRUE(end_path(dc_));
    Handle from_path = path_to_region(dc_);
    ASSERT_NE(from_path, kNullHandle);
    // Selecting replaces the clip left by the first half. Without this the old intersection would
    // still be in force and could hide a wrong region from the path.
    select_clip_region(dc_, rect);
    combine_clip_region(dc_, from_path, kRegionAnd);
    fill_all();
    EXPECT_EQ(check(in_both), 0);

    EXPECT_EQ(select_clip_region(dc_, kNullHandle), kRegionSimple);
    fill_all();
    EXPECT_EQ(count(kRed), 32 * 32) << "no clip: the whole surface";
    select_object(dc_, old);
    select_object(dc_, old_pen);
    for (Handle h : {brush, rect, poly, from_path})
        EXPECT_TRUE(delete_object(h));
}

TEST_F(MemoryCanvas, WideGeometricPenCoversItsWidthWithCaps)
{
    BrushSpec b{kBrushSolid, kBlack};
    Handle flat = create_geometric_pen(kPenGeometric | kPenEndFlat, 5, b, nullptr, 0);
    Handle square = create_geometric_pen(kPenGeometric | kPenEndSquare | kPenJoinMiter, 5, b, nullptr, 0);
    ASSERT_NE(flat, kNullHandle);
    Point pts[] = {{10, 16}, {20, 16}};
    // Width 5 centred on row 16 covers rows 14 to 18. This first call also returns the DC's
    // original pen, the one kept for the end; the later selections return test pens and are
    // ignored.
    Handle old = select_object(dc_, flat);
    polyline(dc_, pts, 2);
    EXPECT_EQ(get_pixel(dc_, 15, 14), kBlack);
    EXPECT_EQ(get_pixel(dc_, 15, 18), kBlack);
    EXPECT_EQ(get_pixel(dc_, 15, 20), kWhite);
    EXPECT_EQ(get_pixel(dc_, 8, 16), kWhite) << "flat cap ends at the end point";
    clear(kWhite);
    select_object(dc_, square);
    polyline(dc_, pts, 2);
    EXPECT_EQ(get_pixel(dc_, 8, 16), kBlack) << "square cap reaches half the width beyond";
    uint32_t dashes[] = {3, 3};
    Handle user = create_geometric_pen(kPenGeometric | kPenUserStyle | kPenEndFlat, 3, b, dashes, 2);
    ASSERT_NE(user, kNullHandle);
    clear(kWhite);
    select_object(dc_, user);
    // Three on and three off from x = 0 inks columns 0 to 2 and skips 3 to 5, so columns 1 and 4
    // lie in the middle of a dash and a gap.
    Point line[] = {{0, 10}, {30, 10}};
    polyline(dc_, line, 2);
    EXPECT_EQ(get_pixel(dc_, 1, 10), kBlack);
    EXPECT_EQ(get_pixel(dc_, 4, 10), kWhite) << "gap of the user style";
    select_object(dc_, old);
    for (Handle h : {flat, square, user})
        EXPECT_TRUE(delete_object(h));
}

TEST_F(MemoryCanvas, MonochromePatternBrushPaintsZeroBitsInTextColour)
{
    // Rows of 16 bits, the pattern byte in the low half: alternate columns.
    uint16_t rows[8];
    for (uint16_t &r : rows)
        r = 0x55; // bits 0101 0101: columns 1, 3, 5, 7 set
    Handle bits = create_bitmap(8, 8, 1, 1, rows, sizeof rows);
    ASSERT_NE(bits, kNullHandle);
    Handle brush = create_pattern_brush(bits);
    // The bitmap has no colours of its own: a 0 bit takes the text colour and a 1 bit the
    // background colour. The leftmost pixel is the highest bit of the byte, so column 0 is red.
    set_text_color(dc_, kRed);
    set_background_color(dc_, kBlue);
    Handle old = select_object(dc_, brush);
    select_object(dc_, stock_object(Stock::NullPen));
    rectangle(dc_, 0, 0, 9, 9);
    EXPECT_EQ(get_pixel(dc_, 0, 0), kRed) << "0 bit";
    EXPECT_EQ(get_pixel(dc_, 1, 0), kBlue) << "1 bit";
    EXPECT_EQ(get_pixel(dc_, 2, 3), kRed);
    select_object(dc_, old);
    // The pen replaced by NullPen was not kept, so the stock black pen is selected in its place.
    select_object(dc_, stock_object(Stock::BlackPen));
    EXPECT_TRUE(delete_object(brush));
    EXPECT_TRUE(delete_object(bits));
}

TEST_F(MemoryCanvas, BezierRunsFromItsFirstToNearItsLastPoint)
{
    Point pts[] = {{2, 2}, {10, 30}, {20, -10}, {28, 20}};
    // Four points make one curve: a start, two control points and an end. Each further curve needs
    // three more, which is why a count of 3 must be refused.
    ASSERT_TRUE(poly_bezier(dc_, pts, 4));
    EXPECT_EQ(get_pixel(dc_, 2, 2), kBlack);
    EXPECT_EQ(get_pixel(dc_, 28, 20), kWhite) << "the last pixel is left out";
    EXPECT_FALSE(poly_bezier(dc_, pts, 3)) << "1 + 3n points";
}

} // namespace

namespace {

/* An 8-bit DIB section with a white-and-black table, selected into a
 * memory DC, takes text in black (entry 1). */
TEST_F(MemoryCanvas, TextDrawsIntoEightAndTwentyFourBitDibSections)
{
    for (uint16_t bpp : {uint16_t(8), uint16_t(24)}) {
        SCOPED_TRACE(bpp);
        // Eight bytes after the header hold two table entries of four bytes. Zero filling makes
        // entry 1 black; the 24-bit case declares no table entries.
        std::vector<uint8_t> info(kDibHeaderSize + 8, 0);
        DibHeader hd;
        hd.width = 40;
        hd.height = 30; // bottom-up
        hd.bit_count = bpp;
        hd.colors_used = bpp == 8 ? 2 : 0;
        write_dib_header(hd, info.data());
        info[40] = info[41] = info[42] = 255; // entry 0 white, entry 1 black
        void *bits = nullptr;
        Handle dib = create_dib_section(dc_, info.data(), info.size(), kDibRgbColors, &bits);
        ASSERT_NE(dib, kNullHandle);
        ASSERT_NE(bits, nullptr);
        Handle mem = create_memory_dc(dc_);
        Handle old = select_object(mem, dib);
        // DIB rows are padded to a multiple of 4 bytes. At 40 pixels wide, 40 x 1 and 40 x 3 = 120
        // already are, so no padding bytes disturb the count below.
        uint32_t stride = bpp == 8 ? 40 : 120;
        // White is index 0 in the 8-bit section but 0xFF in all three channels in the 24-bit one.
        std::memset(bits, bpp == 8 ? 0 : 0xFF, stride * 30);
        FontSpec spec;
        spec.face = "Arial";
        spec.height = -20;
        Handle font = create_font(spec);
        select_object(mem, font);
        set_text_align(mem, kAlignBaseline);
        set_background_mode(mem, kTransparent);
        set_text_color(mem, kBlack);
        const char16_t h[] = u"H";
        ASSERT_TRUE(text_out(mem, 5, 25, h, 1));
        int ink = 0;
        const uint8_t *b = static_cast<const uint8_t *>(bits);
        // The 8-bit case counts pixels; the 24-bit case counts zero bytes, so one black pixel adds
        // three.
        for (uint32_t i = 0; i < stride * 30; ++i)
            ink += bpp == 8 ? (b[i] == 1) : (b[i] == 0);
        EXPECT_GT(ink, 20);
        // Bottom-up: the baseline row 25 from the top is storage row 4.
        EXPECT_EQ(get_pixel(mem, 0, 0), kWhite);
        select_object(mem, old);
        // The first font was not kept, so a stock font takes the place of the test font, which can
        // then be deleted.
        select_object(mem, stock_object(Stock::SystemFont));
        delete_dc(mem);
        EXPECT_TRUE(delete_object(font));
        EXPECT_TRUE(delete_object(dib));
    }
}

} // namespace
