// The emulated 8-bit display (palettes, XOR, DIBs), text, metafiles, the
// printer, the clipboard, handle and size checks and capability switches.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/config/config.h"
#include "platform/image/image.h"
#include "tests/platform/gdi/gdi_test_support.h"

using namespace gditest;

namespace {

// Palette messages in order of arrival. palette_proc appends to it; SetUp and the tests clear it
// before the part they want to count.
std::vector<ui::Message> g_seen;
// Records the two palette messages and then passes every message on, so the windows still behave
// as default ones.
intptr_t palette_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == ui::kMsgPaletteChanged || m == ui::kMsgQueryNewPalette)
        {
        ui::Message msg;
        msg.window = w;
        msg.message = m;
        msg.wparam = wp;
        msg.lparam = lp;
        g_seen.push_back(msg);
    }
    return ui::default_window_proc(w, m, wp, lp);
}

// Opens two visible top-level windows on the 8-bit display. The DC belongs to a_; b_ is there so
// that a test can see a palette change reach a window other than the one that made it. The display
// mode is global, so TearDown sets true colour again once the windows are gone.
class PaletteDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ui::select_backend(ui::Backend::Headless), Status::Ok);
        set_display_mode(DisplayMode::Palette8);
        ui::WindowClass cls;
        cls.name = "GdiPaletteTest";
        cls.proc = palette_proc;
        ui::register_class(cls);
        for (Handle *w : {&a_, &b_}) {
            ui::CreateParams p;
            p.class_name = "GdiPaletteTest";
            p.style = ui::kStylePopup | ui::kStyleVisible;
            p.width = 64;
            p.height = 48;
            *w = ui::create_window(p);
            ASSERT_NE(*w, kNullHandle);
        }
        dc_ = get_dc(a_);
        ASSERT_NE(dc_, kNullHandle);
        // Drops whatever the windows recorded while they were being made, so that tests see only
        // messages they cause themselves.
        g_seen.clear();
    }
    void TearDown() override
    {
        release_dc(a_, dc_);
        ui::destroy_window(a_);
        ui::destroy_window(b_);
        set_display_mode(DisplayMode::TrueColor);
    }
    // Reads the stored index straight from the window's surface, one byte per pixel with rows
    // stride bytes apart. get_pixel would answer with a colour and hide which palette slot was
    // written.
    uint8_t index_at(int x, int y) { return ui::client_surface(a_, 1)->pixels[size_t(y) * ui::client_surface(a_, 1)->stride + x]; }

    Handle a_ = kNullHandle, b_ = kNullHandle, dc_ = kNullHandle;
};

TEST_F(PaletteDisplay, DeviceReportsAPaletteOf256With20Reserved)
{
    EXPECT_TRUE(device_caps(dc_, Cap::RasterCaps) & kRasterPalette);
    EXPECT_EQ(device_caps(dc_, Cap::SizePalette), 256);
    EXPECT_EQ(device_caps(dc_, Cap::NumReserved), 20);
    EXPECT_EQ(device_caps(dc_, Cap::BitsPixel), 8);
    EXPECT_EQ(get_system_palette_use(dc_), uint32_t(kSysPalStatic));
    // The memory DC has no window; it must still report the palette of the device it was made for.
    Handle mem = create_memory_dc(dc_);
    EXPECT_EQ(device_caps(mem, Cap::SizePalette), 256) << "a memory DC answers for its device";
    delete_dc(mem);
}

// XOR works on the palette indices and not on colours: 9 ^ 5 is 1001 ^ 0101 = 1100, which is 12,
// and drawing the same line again gives 12 ^ 5 = 9, the pixel before. Erasing by drawing twice
// depends on this.
TEST_F(PaletteDisplay, XorWithPaletteIndexFlipsIndexBits)
{
    set_pixel(dc_, 3, 3, palette_index(9));
    ASSERT_EQ(index_at(3, 3), 9);
    Handle pen = create_pen(kPenSolid, 1, palette_index(5));
    select_object(dc_, pen);
    set_rop2(dc_, kRopXorPen);
    Point pts[] = {{3, 3}, {4, 3}};
    polyline(dc_, pts, 2);
    EXPECT_EQ(index_at(3, 3), 12);
    polyline(dc_, pts, 2);
    EXPECT_EQ(index_at(3, 3), 9);
    // The pen has to leave the DC before it is deleted, since a selected object is refused.
    select_object(dc_, stock_object(Stock::BlackPen));
    delete_object(pen);
}

TEST_F(PaletteDisplay, IdentityPaletteRealizesOntoItselfAndTellsTheTopLevelWindows)
{
    // The ten entries at each end name system slots explicitly, with the slot number in the red
    // byte. The 236 between have differing colours, as red equals the index, so each can take a
    // slot of its own. Entry 100 is (100, 155, 188), because 700 & 0xFF is 188.
    std::vector<PaletteEntry> e(256);
    for (int i = 0; i < 256; ++i) {
        if (i < 10 || i >= 246)
            e[i] = PaletteEntry{uint8_t(i), 0, 0, kPcExplicit};
        else
            e[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 0xFF), 0};
    }
    Handle pal = create_palette(kPaletteVersion, e.data(), e.size());
    ASSERT_NE(pal, kNullHandle);
    EXPECT_NE(select_palette(dc_, pal, false), kNullHandle);
    EXPECT_GT(realize_palette(dc_), 0);
    // Only the "changed" messages are counted, since g_seen may hold queries as well. Both windows
    // must have been told, the realizing one included.
    std::vector<Handle> told;
    for (const ui::Message &m : g_seen)
        if (m.message == ui::kMsgPaletteChanged) {
            told.push_back(m.window);
            EXPECT_EQ(m.wparam, a_) << "names the realizing window";
        }
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(nearest_palette_index(pal, make_colorref(100, 155, (100 * 7) & 0xFF)), 100u);
    // The logical index 100 must arrive as the physical index 100; that is what makes the palette
    // an identity palette.
    ASSERT_TRUE(set_pixel_fast(dc_, 5, 5, palette_index(100)));
    EXPECT_EQ(index_at(5, 5), 100);
    PaletteEntry sys[1];
    ASSERT_EQ(get_system_palette_entries(dc_, 100, 1, sys), 1u);
    EXPECT_EQ(sys[0].red, 100);
    EXPECT_EQ(get_pixel(dc_, 5, 5), make_colorref(100, 155, (100 * 7) & 0xFF)) << "answered through the system palette";
    // Emptied so that the check after the second realization sees only what that call sends: with
    // no slot changed it returns 0 and no window is told.
    g_seen.clear();
    EXPECT_EQ(realize_palette(dc_), 0) << "nothing changes the second time";
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(delete_object(pal)) << "still selected";
    // Selecting the default palette releases pal, and the same delete that was refused above now
    // succeeds.
    select_palette(dc_, stock_object(Stock::DefaultPalette), false);
    EXPECT_TRUE(delete_object(pal));
}

/* A DIB header with an RGB colour table of the given colours. */
std::vector<uint8_t> dib_info(int32_t w, int32_t h, uint16_t bpp, const std::vector<ColorRef> &colors)
{
    // The colour table follows the header directly, with four bytes per colour. The vector starts
    // zeroed, so the fourth byte of each entry stays 0. No pixel bits are included; callers append
    // them or pass them separately.
    std::vector<uint8_t> info(kDibHeaderSize + 4 * colors.size());
    DibHeader hd;
    hd.width = w;
    hd.height = h;
    hd.bit_count = bpp;
    hd.colors_used = static_cast<uint32_t>(colors.size());
    write_dib_header(hd, info.data());
    for (size_t i = 0; i < colors.size(); ++i) {
        // Table entries run blue, green, red, the reverse of a ColorRef's byte order: 0x0000FF,
        // which is red, is stored as 0, 0, 255.
        info[40 + 4 * i] = colorref_blue(colors[i]);
        info[41 + 4 * i] = colorref_green(colors[i]);
        info[42 + 4 * i] = colorref_red(colors[i]);
    }
    return info;
}

TEST_F(PaletteDisplay, BottomUpDibLandsExactlyItsWidthWithTheFirstRowAtTheBottom)
{
    // Static colours: red 249, blue 252, white 255.
    std::vector<uint8_t> info = dib_info(5, 3, 8, {0x0000FF, 0xFF0000});
    // Five 8-bit pixels take 5 bytes and each row is padded to a multiple of four, hence 8. The
    // padding holds valid indices too, so drawing it by mistake would show.
    std::vector<uint8_t> bits(8 * 3, 1); // rows padded to 8 bytes; value 1 = blue
    std::fill(bits.begin(), bits.begin() + 8, 0); // first data row red
    ASSERT_EQ(set_dib_bits_to_device(dc_, 10, 10, 5, 3, 0, 0, 0, 3, bits.data(), bits.size(), info.data(),
                                     info.size(), kDibRgbColors),
              3);
    // A positive height means bottom-up rows: the red first data row lands at y = 12, the blue
    // ones at 11 and 10. Columns 9 and 15 lie just outside the five pixels and must keep the white
    // background.
    for (int x = 9; x <= 15; ++x) {
        bool in = x >= 10 && x <= 14;
        EXPECT_EQ(index_at(x, 12), in ? 249 : 255) << x;
        EXPECT_EQ(index_at(x, 10), in ? 252 : 255) << x;
    }
    EXPECT_EQ(index_at(12, 13), 255);
    // Three rows of 8 bytes need 24 and only 20 are given, so the call must draw nothing and
    // return 0 rather than read past the buffer.
    EXPECT_EQ(set_dib_bits_to_device(dc_, 0, 0, 5, 3, 0, 0, 0, 3, bits.data(), 20, info.data(), info.size(),
                                     kDibRgbColors),
              0)
        << "bits shorter than the rows they claim";
}

TEST_F(PaletteDisplay, StretchAtTwiceDuplicatesEachPixel)
{
    // The negative height makes the rows top-down, so the first data row is the upper one here.
    std::vector<uint8_t> info = dib_info(2, -2, 8, {0x0000FF, 0xFF0000, 0x00FF00, 0x000000});
    // Two pixels per row, each row padded to four bytes.
    std::vector<uint8_t> bits = {0, 1, 0, 0, 2, 3, 0, 0};
    set_stretch_mode(dc_, kColorOnColor);
    ASSERT_GT(stretch_dib_bits(dc_, 20, 20, 4, 4, 0, 0, 2, 2, bits.data(), bits.size(), info.data(), info.size(),
                               kDibRgbColors, kSrcCopy),
              0);
    // The colours as system slots: red 249 and blue 252 in the upper row, green 250 and black 0 in
    // the lower. Each source pixel covers a 2 x 2 block, so the target pixel (2, 3) reads
    // want[1][1], which is 0.
    const uint8_t want[2][2] = {{249, 252}, {250, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(index_at(20 + x, 20 + y), want[y / 2][x / 2]) << x << "," << y;
}

/* ---- true colour devices ------------------------------------------------------------------ */

TEST_F(MemoryCanvas, TextSitsOnItsBaselineAndTurnsWithItsEscapement)
{
    FontSpec spec;
    spec.face = "Arial";
    // A negative height asks for the size of the characters themselves, without the internal
    // leading that a positive cell height includes.
    spec.height = -20;
    Handle font = create_font(spec);
    ASSERT_NE(font, kNullHandle);
    Handle old = select_object(dc_, font);
    set_text_align(dc_, kAlignBaseline | kAlignLeft);
    set_background_mode(dc_, kTransparent);
    const char16_t hg[] = u"Hg";
    ASSERT_TRUE(text_out(dc_, 2, 20, hg, 2));
    // With baseline alignment y = 20 is the baseline, so ink in the rows above 20 belongs to the
    // letters' bodies and ink from 20 down to the descender.
    int above = 0, below = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (get_pixel(dc_, x, y) != kWhite)
                (y < 20 ? above : below)++;
    EXPECT_GT(above, 20);
    EXPECT_GT(below, 3) << "the descender of g";
    // Counts the distinct colours on the whole 32 x 32 canvas, background included: 2 means plain
    // ink on paper. Since all earlier drawing counts too, the canvas is cleared before the
    // smoothed text.
    auto colours = [&] {
        std::set<ColorRef> seen;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                seen.insert(get_pixel(dc_, x, y));
        return seen.size();
    };
    EXPECT_EQ(colours(), 2u) << "monochrome glyphs while smoothing is off";
    set_font_smoothing(true);
    clear(kWhite);
    ASSERT_TRUE(text_out(dc_, 2, 20, hg, 2));
    EXPECT_GT(colours(), 3u) << "grey levels while it is on";
    // Smoothing is a global switch, and the rest of the test and later ones expect it off.
    set_font_smoothing(false);
    TextMetrics tm;
    ASSERT_TRUE(text_metrics(dc_, tm));
    EXPECT_GE(tm.ascent + tm.descent, 20);
    EXPECT_GT(tm.max_char_width, tm.ave_char_width / 2);

    clear(kWhite);
    // Escapement is given in tenths of a degree, so 900 is a quarter turn counterclockwise.
    spec.escapement = 900;
    Handle turned = create_font(spec);
    select_object(dc_, turned);
    ASSERT_TRUE(text_out(dc_, 20, 30, hg, 2));
    // Starts as an empty box turned inside out, left and top beyond the canvas and right and
    // bottom at -1, so the first ink pixel found sets all four sides.
    Rect ink{32, 32, -1, -1};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (get_pixel(dc_, x, y) != kWhite)
                ink = Rect{std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x), std::max(ink.bottom, y)};
    EXPECT_GT(ink.bottom - ink.top, ink.right - ink.left) << "escapement 900 writes upwards";

    // Preset to 9 so that the 0 expected for the second character must have been written by the
    // call. 0xE000 is a private use code point, which the face has no glyph for.
    uint16_t glyphs[2] = {9, 9};
    const char16_t chars[] = {u'H', char16_t(0xE000)};
    EXPECT_NE(character_placement(dc_, chars, 2, glyphs), 0u);
    EXPECT_NE(glyphs[0], 0);
    EXPECT_EQ(glyphs[1], 0) << "a character the face lacks";
    AbcWidth abc[1];
    ASSERT_TRUE(char_abc_widths(dc_, 'H', 'H', abc));
    int32_t w[1];
    ASSERT_TRUE(char_widths(dc_, 'H', 'H', w));
    // The space before, the ink box and the space after add up to the advance width. The cast
    // keeps the sum signed, as the outer two may be negative.
    EXPECT_EQ(abc[0].a + int32_t(abc[0].b) + abc[0].c, w[0]);
    select_object(dc_, old);
    EXPECT_TRUE(delete_object(font));
    EXPECT_TRUE(delete_object(turned));
    std::vector<std::string> fams = font_families();
    EXPECT_NE(std::find(fams.begin(), fams.end(), "Liberation Sans"), fams.end());
}

std::string temp_dir()
{
    // mkdtemp fills in the suffix within this array; the return value copies the name into a
    // string before the array goes out of scope.
    char tmpl[] = "/tmp/gdi_test_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

uint32_t u32_at(const std::vector<uint8_t> &v, size_t at)
{
    // Puts four bytes together with the lowest first: 6C 01 00 00 gives 0x16C, or 364. The top
    // byte is widened before its shift because a value of 0x80 or more would not fit a signed int.
    // The caller makes sure that at + 3 lies inside v.
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t(v[at + 3]) << 24);
}

// Records one call of each kind that matters, closes the metafile, then walks the written file
// record by record. The walk checks sizes, the data that records carry and the totals in the
// header, and the metafile's own bytes must equal the file. The handle then goes through the
// clipboard to show who owns it.
TEST(GdiMetafile, FileStartsWithTheHeaderAndEndsWithEof)
{
    std::string dir = temp_dir();
    std::string path = dir + "/t.emf";
    Handle dc = create_enh_metafile(kNullHandle, path.c_str());
    ASSERT_NE(dc, kNullHandle);
    EXPECT_EQ(object_type(dc), ObjectKind::EnhMetafileDC);
    Handle pen = create_pen(kPenSolid, 1, kRed);
    select_object(dc, pen);
    set_rop2(dc, kRopCopyPen);
    Point pts[] = {{1, 1}, {50, 20}};
    polyline(dc, pts, 2);
    rectangle(dc, 0, 0, 10, 10);
    // A clip region, a DIB pattern brush, DIB output and a blit from a
    // memory DC: records that carry data of their own.
    Handle rgn = create_rect_region(2, 2, 30, 20);
    select_clip_region(dc, rgn);
    std::vector<uint8_t> packed = dib_info(8, 8, 24, {});
    // A 24-bit row of 8 pixels is 24 bytes and needs no padding; eight such rows complete the
    // packed DIB.
    packed.resize(packed.size() + 8 * 24, 0x40);
    Handle pattern = create_dib_pattern_brush(packed.data(), packed.size(), kDibRgbColors);
    select_object(dc, pattern);
    std::vector<uint8_t> info = dib_info(4, 2, 8, {0x0000FF, 0xFF0000});
    std::vector<uint8_t> bits(8, 1);
    EXPECT_EQ(set_dib_bits_to_device(dc, 0, 0, 4, 2, 0, 0, 0, 2, bits.data(), bits.size(), info.data(), info.size(),
                                     kDibRgbColors),
              2);
    Handle mem = create_memory_dc(kNullHandle);
    EXPECT_TRUE(bit_blt(dc, 5, 5, 1, 1, mem, 0, 0, kSrcCopy));
    delete_dc(mem);
    select_object(dc, stock_object(Stock::WhiteBrush));
    // The file is read only after the close, which has to come first because the header carries
    // totals that are known only at the end.
    Handle mf = close_enh_metafile(dc);
    delete_object(pattern);
    delete_object(rgn);
    ASSERT_NE(mf, kNullHandle);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 108u);
    EXPECT_EQ(u32_at(bytes, 0), 1u);
    EXPECT_EQ(u32_at(bytes, 40), 0x464D4520u);
    EXPECT_EQ(u32_at(bytes, 48), bytes.size()) << "total size";
    size_t at = 0, records = 0;
    uint32_t last = 0;
    std::vector<uint32_t> types;
    // Every record opens with its type and its size in bytes, and that size includes these 8
    // bytes. A smaller size would stall or misalign the walk, so it is asserted before at moves
    // on.
    while (at + 8 <= bytes.size()) {
        uint32_t size = u32_at(bytes, at + 4);
        ASSERT_EQ(size % 4, 0u);
        ASSERT_GE(size, 8u);
        last = u32_at(bytes, at);
        types.push_back(last);
        // Records with a DIB: (offset, size) pairs of header and bits lie
        // inside the record.
        size_t info_field = 0;
        switch (last) {
        case 76: info_field = 19; break;           // bit blt
        case 80: case 81: info_field = 10; break;  // DIB to device, stretched
        case 93: case 94: info_field = 2; break;   // pattern brushes
        default: break;
        }
        if (info_field) {
            // The header's offset and size take two fields, and the same pair for the bits follows
            // directly.
            for (size_t f : {info_field, info_field + 2}) {
                uint32_t off = u32_at(bytes, at + 8 + 4 * f), len = u32_at(bytes, at + 12 + 4 * f);
                // Offsets count from the start of the record, not of the file. The sum is made in
                // 64 bits so that a huge offset cannot wrap round and pass.
                EXPECT_LE(uint64_t(off) + len, size) << "record type " << last;
                EXPECT_GT(len, 0u) << "record type " << last;
            }
        }
        if (last == 75) {
            // Region data for one rectangle is a 32-byte header plus 16 bytes for the rectangle,
            // 48 in all. The data starts 16 bytes into the record, and its rectangle count is 8
            // bytes further on.
            EXPECT_EQ(u32_at(bytes, at + 8), 48u) << "one rectangle of region data";
            EXPECT_EQ(u32_at(bytes, at + 8 + 8 + 8), 1u);
        }
        at += size;
        ++records;
    }
    // The sizes must add up to exactly the file's length, with the end record last and nothing
    // after it.
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(last, 14u);
    // The header's count includes the header record and the end record, as the walk does.
    EXPECT_EQ(u32_at(bytes, 52), records);
    for (uint32_t t : {38u /* pen made */, 37u /* selected */, 20u, 4u, 43u, 75u, 94u, 80u, 76u})
        EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
    EXPECT_EQ(enh_metafile_bytes(mf), bytes);

    ASSERT_TRUE(open_clipboard(kNullHandle));
    EXPECT_FALSE(open_clipboard(kNullHandle)) << "opened once at a time";
    ASSERT_TRUE(empty_clipboard());
    // Handing the metafile over returns the same handle and passes ownership to the clipboard, so
    // from here the test may no longer delete it.
    EXPECT_EQ(set_clipboard_data(kClipEnhMetafile, mf), mf);
    EXPECT_EQ(set_clipboard_data(kClipPalette, mf), kNullHandle) << "a metafile is no palette";
    ASSERT_TRUE(close_clipboard());
    EXPECT_EQ(get_clipboard_data(kClipEnhMetafile), mf);
    EXPECT_FALSE(delete_enh_metafile(mf)) << "the clipboard owns it";
    // Emptying the clipboard is what disposes of the metafile; afterwards its format has no data,
    // and the test has no handle left to free.
    open_clipboard(kNullHandle);
    empty_clipboard();
    close_clipboard();
    EXPECT_EQ(get_clipboard_data(kClipEnhMetafile), kNullHandle);
    delete_object(pen);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

TEST(GdiPrinter, MonochromePrinterWritesOnePngPerFrameAndNeverOverwrites)
{
    std::string dir = temp_dir();
    // Points the configuration at a folder inside the test's own directory before the first
    // printer call, so that settings of the user running the tests play no part.
    setenv("TOLVAR_CONFIG_DIR", (dir + "/config").c_str(), 1);
    EXPECT_EQ(default_printer_entry(), "") << "no printer unless configured";
    EXPECT_EQ(create_printer_dc("drv", "Mono", "LPT1", nullptr), kNullHandle);
    // The entry lists name, driver and port; the name also selects the "printer Mono" section with
    // the page settings.
    ASSERT_EQ(config::set_profile_string("windows", "device", "Mono,drv,LPT1"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Mono", "folder", dir), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Mono", "colors", "2"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Mono", "width", "40"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Mono", "height", "60"), Status::Ok);
    EXPECT_EQ(default_printer_entry(), "Mono,drv,LPT1");
    // An earlier file of the same name stays as it is.
    { std::ofstream keep(dir + "/Mono-page-1.png"); keep << "keep"; }
    DeviceMode mode;
    mode.fields = kDeviceModeOrientation;
    // Orientation 2 is landscape, which swaps the configured 40 x 60 page to 60 x 40.
    mode.orientation = 2;
    Handle dc = create_printer_dc("drv", "Mono", "LPT1", &mode);
    ASSERT_NE(dc, kNullHandle);
    EXPECT_EQ(device_caps(dc, Cap::HorzRes), 60) << "landscape";
    EXPECT_EQ(device_caps(dc, Cap::NumColors), 2);
    EXPECT_EQ(device_caps(dc, Cap::Technology), kTechRasterPrinter);
    // Asks whether the new-frame escape is supported, with the number of that escape as input,
    // before it is used.
    int32_t q = kEscNewFrame;
    EXPECT_EQ(escape(dc, kEscQuerySupport, &q, 4, nullptr, 0), 1);
    Point pts[] = {{0, 5}, {30, 5}};
    polyline(dc, pts, 2);
    // Each new frame ends a page and writes it. "Mono-page-1.png" is taken, so the page with the
    // line becomes number 2 and the empty one after it number 3.
    EXPECT_EQ(escape(dc, kEscNewFrame, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(escape(dc, kEscNewFrame, nullptr, 0, nullptr, 0), 1);
    EXPECT_TRUE(delete_dc(dc));
    std::ifstream keep(dir + "/Mono-page-1.png");
    std::string kept;
    keep >> kept;
    EXPECT_EQ(kept, "keep");
    image::Image page;
    ASSERT_EQ(image::load_file(dir + "/Mono-page-2.png", page), Status::Ok);
    EXPECT_EQ(page.width, 60u);
    EXPECT_EQ(page.height, 40u);
    // Four bytes per pixel, rows 60 pixels wide: (5 * 60 + 3) * 4 = 1212 is the red byte of pixel
    // (3, 5), which lies on the line. Row 20 is untouched paper.
    EXPECT_EQ(page.rgba[(5 * 60 + 3) * 4], 0) << "the line is black";
    EXPECT_EQ(page.rgba[(20 * 60 + 3) * 4], 255);
    EXPECT_EQ(image::load_file(dir + "/Mono-page-3.png", page), Status::Ok);
    // Deleting the DC must not write another page for the frame opened by the last escape.
    EXPECT_NE(access((dir + "/Mono-page-4.png").c_str(), F_OK), 0) << "one page per frame, nothing more";

    // A page beyond the size cap, or a name that reaches out of the folder.
    ASSERT_EQ(config::set_profile_string("printer Mono", "width", "100000"), Status::Ok);
    EXPECT_EQ(create_printer_dc("drv", "Mono", "LPT1", nullptr), kNullHandle);
    // The name stays usable, but each dot and slash in it becomes an underscore in the file name:
    // "../up" gives "___up-page-1.png" inside the configured folder.
    ASSERT_EQ(config::set_profile_string("windows", "device", "../up,drv,LPT1"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer ../up", "folder", dir + "/out"), Status::Ok);
    mkdir((dir + "/out").c_str(), 0700);
    Handle up = create_printer_dc("drv", "../up", "LPT1", nullptr);
    ASSERT_NE(up, kNullHandle);
    // Ends a page without start_doc or start_page before it; the page is still written.
    EXPECT_EQ(end_page(up), 1);
    delete_dc(up);
    EXPECT_EQ(access((dir + "/out/___up-page-1.png").c_str(), F_OK), 0) << "written inside its folder";
    EXPECT_NE(access((dir + "/up-page-1.png").c_str(), F_OK), 0);
    unsetenv("TOLVAR_CONFIG_DIR");
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

// A page goes to a new file only: a link planted at a page's name (to a
// file elsewhere, or to nothing yet) is never written through; the page
// takes the next free name and the link's target stays as it was.
TEST(GdiPrinter, APageIsNeverWrittenThroughALinkAtItsName)
{
    std::string dir = temp_dir();
    setenv("TOLVAR_CONFIG_DIR", (dir + "/config").c_str(), 1);
    ASSERT_EQ(config::set_profile_string("windows", "device", "Link,drv,LPT1"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Link", "folder", dir + "/out"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Link", "width", "8"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Link", "height", "8"), Status::Ok);
    ASSERT_EQ(mkdir((dir + "/out").c_str(), 0700), 0);
    { std::ofstream victim(dir + "/victim"); victim << "victim"; }
    // Number 1 links to an existing file, whose content would change if it were opened for
    // writing; number 2 links to a missing one, which a plain create would bring into being. An
    // existence check that follows links would call number 2 free.
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/out/Link-page-1.png").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/nothing-yet").c_str(), (dir + "/out/Link-page-2.png").c_str()), 0);
    Handle dc = create_printer_dc("drv", "Link", "LPT1", nullptr);
    ASSERT_NE(dc, kNullHandle);
    ASSERT_EQ(start_doc(dc, "links"), 1);
    ASSERT_EQ(start_page(dc), 1);
    set_pixel(dc, 1, 1, kBlack);
    EXPECT_EQ(end_page(dc), 1);
    EXPECT_EQ(end_doc(dc), 1);
    EXPECT_TRUE(delete_dc(dc));
    std::ifstream victim(dir + "/victim");
    std::string kept;
    victim >> kept;
    EXPECT_EQ(kept, "victim");
    EXPECT_NE(access((dir + "/nothing-yet").c_str(), F_OK), 0) << "the link to nothing stays one";
    struct stat page {};
    // lstat looks at the name itself; stat would follow a link and report the kind of its target,
    // so a link here would go unnoticed.
    ASSERT_EQ(lstat((dir + "/out/Link-page-3.png").c_str(), &page), 0);
    EXPECT_TRUE(S_ISREG(page.st_mode));
    image::Image printed;
    // Reading the page back shows that a complete image was written under the new name and not
    // just an empty file.
    EXPECT_EQ(image::load_file(dir + "/out/Link-page-3.png", printed), Status::Ok);
    unsetenv("TOLVAR_CONFIG_DIR");
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

// A page is written as a PNG file, whose writer takes at most 2^25 pixels
// (4096 x 8192): a configured page of that size prints, a larger one is
// refused when the DC is made instead of failing at every end_page.
TEST(GdiPrinter, PageSizeIsBoundByWhatAPageFileCanHold)
{
    std::string dir = temp_dir();
    setenv("TOLVAR_CONFIG_DIR", (dir + "/config").c_str(), 1);
    ASSERT_EQ(config::set_profile_string("windows", "device", "Big,drv,LPT1"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Big", "folder", dir), Status::Ok);
    // Configuration values are text, so the sizes and colour counts are kept as strings.
    struct Case {
        const char *width, *height, *colors;
    };
    // The cap of 2^25 is 33,554,432 pixels and applies to the product of the sides, not to either
    // side alone: 4097 x 8192 is 33,562,624, and 5800 x 5800 is 33,640,000 although both sides are
    // well below 8192. The colour count makes no difference.
    const Case refused[] = {
        {"4097", "8192", "2"},         // one column past the cap
        {"8192", "4097", "16777216"},  // one row past it, in colour
        {"5800", "5800", "16777216"},
        {"8192", "8192", "2"},
        {"16384", "16384", "16777216"},
    };
    DeviceMode landscape;
    landscape.fields = kDeviceModeOrientation;
    landscape.orientation = 2;
    for (const Case &c : refused) {
        ASSERT_EQ(config::set_profile_string("printer Big", "width", c.width), Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Big", "height", c.height), Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Big", "colors", c.colors), Status::Ok);
        // Landscape swaps the sides but leaves the product as it is, so turning the page must not
        // get it past the check.
        const DeviceMode *modes[] = {nullptr, &landscape};
        for (const DeviceMode *mode : modes) {
            // Cleared so that the code read after the call must come from this very refusal and
            // not from the case before.
            set_last_error(0);
            Handle dc = create_printer_dc("drv", "Big", "LPT1", mode);
            EXPECT_EQ(dc, kNullHandle) << c.width << " x " << c.height;
            EXPECT_EQ(last_error(), uint32_t(kErrorInvalidParameter)) << c.width << " x " << c.height;
            if (dc != kNullHandle)
                delete_dc(dc);
        }
    }

    // Exactly at the cap: made, drawn on and written as a page of that size.
    ASSERT_EQ(config::set_profile_string("printer Big", "width", "4096"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Big", "height", "8192"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Big", "colors", "2"), Status::Ok);
    Handle dc = create_printer_dc("drv", "Big", "LPT1", nullptr);
    ASSERT_NE(dc, kNullHandle);
    EXPECT_EQ(device_caps(dc, Cap::HorzRes), 4096);
    EXPECT_EQ(device_caps(dc, Cap::VertRes), 8192);
    ASSERT_EQ(start_doc(dc, "big"), 1);
    ASSERT_EQ(start_page(dc), 1);
    // The bottom right corner is the last of the page's 33,554,432 pixels; finding it in the file
    // shows that the page was not cut short.
    set_pixel(dc, 4095, 8191, kBlack);
    EXPECT_EQ(end_page(dc), 1);
    EXPECT_EQ(end_doc(dc), 1);
    EXPECT_TRUE(delete_dc(dc));
    image::Image page;
    ASSERT_EQ(image::load_file(dir + "/Big-page-1.png", page), Status::Ok);
    EXPECT_EQ(page.width, 4096u);
    EXPECT_EQ(page.height, 8192u);
    EXPECT_EQ(page.rgba[(size_t(8191) * 4096 + 4095) * 4], 0) << "the last pixel was drawn";
    // The left neighbour is still white, so the black pixel is the one drawn and not part of a
    // filled area.
    EXPECT_EQ(page.rgba[(size_t(8191) * 4096 + 4094) * 4], 255);
    unsetenv("TOLVAR_CONFIG_DIR");
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST_F(MemoryCanvas, HandlesAreCheckedByKindAndDeadHandlesFail)
{
    Handle pen = create_pen(kPenSolid, 1, kRed);
    Handle brush = create_solid_brush(kRed);
    EXPECT_FALSE(delete_dc(brush)) << "a brush is no DC";
    // Failure is -1 here, because 0 is a valid answer that means no entry changed.
    EXPECT_EQ(realize_palette(pen), -1);
    EXPECT_EQ(select_palette(dc_, brush, false), kNullHandle);
    EXPECT_TRUE(delete_object(pen));
    EXPECT_EQ(select_object(dc_, pen), kNullHandle) << "a deleted pen";
    EXPECT_EQ(last_error(), uint32_t(kErrorInvalidHandle));
    EXPECT_FALSE(delete_object(pen));
    EXPECT_EQ(object_type(pen), ObjectKind::None);
    EXPECT_EQ(get_pixel(0x12345, 0, 0), kInvalidColor);
    // Releasing needs the window and the DC that belong together; a real DC with a wrong window is
    // refused and stays usable.
    EXPECT_EQ(release_dc(0x12345, screen_), 0) << "not that window's DC";
    EXPECT_FALSE(ui::is_window(dc_)) << "a DC is never a window";
    EXPECT_EQ(object_type(ui::desktop_window()), ObjectKind::None) << "a window is never a GDI object";
    EXPECT_FALSE(delete_dc(screen_)) << "a window DC is released, not deleted";
    EXPECT_TRUE(delete_object(brush));
}

TEST_F(MemoryCanvas, SelectedObjectsCannotBeDeleted)
{
    Handle brush = create_solid_brush(kRed);
    Handle old = select_object(dc_, brush);
    EXPECT_FALSE(delete_object(brush));
    EXPECT_EQ(last_error(), uint32_t(kErrorBusy));
    rectangle(dc_, 0, 0, 4, 4);
    EXPECT_EQ(get_pixel(dc_, 1, 1), kRed) << "the selection still works";
    // The saved state remembers the brush, so it stays in use even after another one is selected:
    // restoring would otherwise bring back a deleted object.
    int level = save_dc(dc_);
    select_object(dc_, old);
    EXPECT_FALSE(delete_object(brush)) << "held by a saved state";
    ASSERT_TRUE(restore_dc(dc_, level));
    // The restore has put the brush back into the DC, so it has to be selected out a second time
    // before the delete can succeed.
    select_object(dc_, old);
    EXPECT_TRUE(delete_object(brush));
    EXPECT_FALSE(delete_object(bmp_)) << "the bitmap is selected";
    // Deleting a stock object reports success but does nothing, which lets callers delete whatever
    // select_object returned without checking where it came from.
    EXPECT_TRUE(delete_object(stock_object(Stock::WhiteBrush))) << "stock objects stay";
    EXPECT_NE(object_type(stock_object(Stock::WhiteBrush)), ObjectKind::None);
}

TEST_F(MemoryCanvas, DeletingAMemoryDcTakesItsOwnBitmapAlong)
{
    Handle mem = create_memory_dc(dc_);
    // select_object returns what was selected before, which in a new memory DC is the bitmap the
    // DC brought with it.
    Handle own = select_object(mem, create_compatible_bitmap(dc_, 4, 4));
    ASSERT_NE(own, kNullHandle);
    EXPECT_EQ(object_type(own), ObjectKind::Bitmap);
    Handle mine = select_object(mem, own); // back to the DC's own bitmap
    EXPECT_TRUE(delete_object(mine));
    // Delete the DC while another bitmap is selected: its own bitmap still goes.
    Handle other = create_compatible_bitmap(dc_, 2, 2);
    // Now the DC's own bitmap is not the selected one. Deleting the DC must still free it, and
    // must release the caller's bitmap without freeing that one.
    select_object(mem, other);
    EXPECT_TRUE(delete_dc(mem));
    EXPECT_EQ(object_type(own), ObjectKind::None);
    EXPECT_TRUE(delete_object(other)) << "no longer selected anywhere";
}

TEST_F(MemoryCanvas, CallerSizesAreCheckedBeforeAllocating)
{
    // 100000 x 100000 pixels of four bytes would be 40,000,000,000 bytes.
    EXPECT_EQ(create_bitmap(100000, 100000, 1, 32, nullptr, 0), kNullHandle);
    // 32768 * 32768 * 4 is exactly 2^32, which 32-bit arithmetic would wrap to 0 and take for a
    // tiny bitmap.
    EXPECT_EQ(create_compatible_bitmap(dc_, 32768, 32768), kNullHandle) << "4 GB";
    EXPECT_EQ(create_compatible_bitmap(dc_, -1, 5), kNullHandle);
    uint16_t rows[8] = {};
    // A one-bit row of 8 pixels is padded to 16 bits, so eight rows need 16 bytes and the 8 given
    // are too few.
    EXPECT_EQ(create_bitmap(8, 8, 1, 1, rows, 8), kNullHandle) << "bits shorter than 8 rows";
    Point p[3] = {{0, 0}, {1, 0}, {0, 1}};
    // The array holds three points only, so the count has to be refused before any point is read.
    EXPECT_EQ(create_polygon_region(p, kMaxPolygonPoints + 1, kWinding), kNullHandle);
    EXPECT_FALSE(polyline(dc_, p, kMaxPolygonPoints + 1));
    std::vector<uint32_t> dashes(kMaxDashCount + 1, 2);
    BrushSpec b;
    EXPECT_EQ(create_geometric_pen(kPenGeometric | kPenUserStyle, 2, b, dashes.data(), dashes.size()), kNullHandle);
    EXPECT_EQ(create_pen(kPenSolid, 1 << 20, 0), kNullHandle);
    EXPECT_EQ(global_alloc(kMemMoveable, kMaxMemoryBlock + 1), kNullHandle);
    // A packed DIB whose rows run past the buffer.
    std::vector<uint8_t> packed = dib_info(8, 8, 24, {});
    // One byte short of the eight 24-byte rows, so the brush is refused; the byte pushed back
    // below completes them and the same DIB is accepted.
    packed.resize(packed.size() + 8 * 24 - 1);
    EXPECT_EQ(create_dib_pattern_brush(packed.data(), packed.size(), kDibRgbColors), kNullHandle);
    packed.push_back(0);
    Handle ok = create_dib_pattern_brush(packed.data(), packed.size(), kDibRgbColors);
    EXPECT_NE(ok, kNullHandle);
    delete_object(ok);
    // 30000 * 30000 * 4 is 3,600,000,000 bytes, more than a signed 32-bit size can hold.
    std::vector<uint8_t> huge = dib_info(30000, 30000, 32, {});
    void *bits = nullptr;
    EXPECT_EQ(create_dib_section(dc_, huge.data(), huge.size(), kDibRgbColors, &bits), kNullHandle);
}

TEST_F(MemoryCanvas, DibPatternBrushesWithPaletteIndicesAndMovableMemory)
{
    // An 8 x 8 8-bit pattern of palette indices 0 (black) and 7 (light grey).
    std::vector<uint8_t> packed(kDibHeaderSize + 2 * 2 + 8 * 8);
    DibHeader hd;
    hd.width = 8;
    hd.height = 8;
    hd.bit_count = 8;
    hd.colors_used = 2;
    write_dib_header(hd, packed.data());
    // With palette indices the colour table has 16-bit entries instead of four-byte colours, so
    // the second entry is at byte 42 and the pixels start at 40 + 2 * 2 = 44. Only the low bytes
    // are set; the high ones are already zero.
    packed[40] = 0;
    packed[42] = 7;
    // Rows are 8 bytes long, an even number, so odd columns use entry 1 in every row and the
    // pattern is vertical stripes.
    for (int i = 0; i < 64; ++i)
        packed[44 + i] = (i % 2) ? 1 : 0;
    Handle block = global_alloc(kMemMoveable | kMemZeroInit, packed.size());
    ASSERT_NE(block, kNullHandle);
    std::memcpy(global_lock(block), packed.data(), packed.size());
    // Unlocking returns false once no lock is left, so false is the expected answer after a single
    // lock.
    EXPECT_FALSE(global_unlock(block));
    // The same DIB by both routes, from plain memory and from a movable block, must give brushes
    // that paint alike.
    for (Handle brush : {create_dib_pattern_brush(packed.data(), packed.size(), kDibPalColors),
                         create_dib_pattern_brush_block(block, kDibPalColors)}) {
        ASSERT_NE(brush, kNullHandle);
        Handle old = select_object(dc_, brush);
        // Without a pen there is no outline, so the brush itself fills the corner pixels checked
        // below.
        select_object(dc_, stock_object(Stock::NullPen));
        rectangle(dc_, 0, 0, 9, 9);
        EXPECT_EQ(get_pixel(dc_, 0, 0), kBlack);
        EXPECT_EQ(get_pixel(dc_, 1, 0), make_colorref(192, 192, 192));
        select_object(dc_, old);
        delete_object(brush);
    }
    EXPECT_TRUE(global_free(block));
    EXPECT_EQ(global_lock(block), nullptr);
}

// Each call is made once with its capability off and once with it on. Several pass null or empty
// arguments and may fail in either case, so the error code and not the result tells a switched-off
// call from one that merely refuses its arguments.
TEST_F(MemoryCanvas, SwitchedOffCapabilitiesReportCallNotImplemented)
{
    struct Probe {
        Capability cap;
        // Each probe gives back or undoes what it makes, since with the capability on the call can
        // succeed.
        std::function<bool()> call;
    };
    BrushSpec b{kBrushSolid, 1};
    const Probe probes[] = {
        {Capability::PolyPolyline, [&] { return poly_polyline(dc_, nullptr, nullptr, 0); }},
        {Capability::SetPixelFast, [&] { return set_pixel_fast(dc_, 0, 0, 0); }},
        {Capability::GeometricPens,
         [&] {
             Handle p = create_geometric_pen(kPenSolid, 1, b, nullptr, 0);
             if (p)
                 delete_object(p);
             return p != kNullHandle;
         }},
        {Capability::DibPatternBrushes, [&] { return create_dib_pattern_brush(nullptr, 0, kDibPalColors) != 0; }},
        {Capability::Paths,
         [&] {
             bool ok = begin_path(dc_);
             end_path(dc_);
             return ok;
         }},
        {Capability::EnhancedMetafiles,
         [&] {
             Handle m = create_enh_metafile(dc_, nullptr);
             if (m)
                 delete_enh_metafile(close_enh_metafile(m));
             return m != kNullHandle;
         }},
        {Capability::Xor,
         [&] {
             bool ok = set_rop2(dc_, kRopXorPen) != 0;
             set_rop2(dc_, kRopCopyPen);
             return ok;
         }},
    };
    for (const Probe &p : probes) {
        set_capability(p.cap, false);
        set_last_error(0);
        EXPECT_FALSE(p.call());
        EXPECT_EQ(last_error(), uint32_t(kErrorCallNotImplemented)) << int(p.cap);
        // Capabilities are global, so each one is switched on again before the next probe; this
        // also sets up the second half of the check.
        set_capability(p.cap, true);
        set_last_error(0);
        p.call();
        EXPECT_NE(last_error(), uint32_t(kErrorCallNotImplemented)) << int(p.cap);
    }
}

TEST(GdiDisplayModes, GreyDisplayAnswersGreyAndSixteenColoursHasFourBits)
{
    ASSERT_EQ(ui::select_backend(ui::Backend::Headless), Status::Ok);
    set_display_mode(DisplayMode::Grey8);
    // The same screen DC is kept through all three modes; its answers follow the current mode and
    // not the one it was obtained in.
    Handle dc = get_dc(kNullHandle);
    ColorRef c = nearest_color(dc, kRed);
    EXPECT_EQ(colorref_red(c), colorref_green(c));
    EXPECT_EQ(colorref_green(c), colorref_blue(c));
    set_display_mode(DisplayMode::Colors16);
    EXPECT_EQ(device_caps(dc, Cap::BitsPixel), 4);
    // Off-red is mapped to the closest of the sixteen colours, which is pure red; the pixel set
    // below goes from (0, 0, 250) to pure blue in the same way.
    EXPECT_EQ(nearest_color(dc, make_colorref(250, 5, 5)), kRed);
    EXPECT_EQ(get_pixel(dc, 3, 3), kWhite) << "a fresh screen is white";
    set_pixel(dc, 3, 3, make_colorref(0, 0, 250));
    EXPECT_EQ(get_pixel(dc, 3, 3), kBlue);
    // The surface gives each pixel a byte of its own even in this mode, but the index stored in it
    // must stay below 16.
    EXPECT_LT(ui::client_surface(kNullHandle, 1)->pixels[3 * ui::client_surface(kNullHandle, 1)->stride + 3], 16)
        << "four bits per pixel";
    set_display_mode(DisplayMode::TrueColor);
    // In true colour nothing is rounded, so a colour is its own nearest match.
    EXPECT_EQ(nearest_color(dc, 0x123456), 0x123456u);
    EXPECT_EQ(device_caps(dc, Cap::BitsPixel), 32);
    release_dc(kNullHandle, dc);
}

} // namespace

namespace {

TEST(GdiMetafile, RecordingBeyondTheSizeCapIsRefusedAtClose)
{
    Handle dc = create_enh_metafile(kNullHandle, nullptr);
    ASSERT_NE(dc, kNullHandle);
    // Each polyline carries the largest point count allowed, to reach the cap in few calls. The
    // points run along rows 640 wide, so number 641 is (1, 1).
    std::vector<Point> pts(kMaxPolygonPoints);
    for (size_t i = 0; i < pts.size(); ++i)
        pts[i] = Point{int32_t(i % 640), int32_t(i / 640)};
    // Each record holds 8 bytes per point.
    for (uint64_t done = 0; done <= kMaxMetafileSize; done += 8 * pts.size())
        polyline(dc, pts.data(), pts.size());
    set_last_error(0);
    // A refused close returns no metafile but still destroys the DC, so there is nothing left for
    // the caller to free.
    EXPECT_EQ(close_enh_metafile(dc), kNullHandle);
    EXPECT_EQ(last_error(), uint32_t(kErrorNotEnoughMemory));
    EXPECT_EQ(object_type(dc), ObjectKind::None) << "the DC is gone";
}

} // namespace

// The one-bit DIB of palette indices the driver dithers into names entries
// 257 and 1 of a palette; a two-colour printer has none, so its bit 1
// prints black and its bit 0 white. A colour printer keeps the palette
// reading.
TEST(GdiPrinter, OneBitPaletteIndexDibPrintsBitOneBlackOnAMonochromePrinter)
{
    std::string dir = temp_dir();
    setenv("TOLVAR_CONFIG_DIR", (dir + "/config").c_str(), 1);
    ASSERT_EQ(config::set_profile_string("windows", "device", "Mono,drv,LPT1"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Mono", "folder", dir), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Mono", "width", "16"), Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Mono", "height", "4"), Status::Ok);
    // Room for the header and a small index table; zeroed, so that everything not written below is
    // 0.
    uint8_t info[kDibHeaderSize + 8] = {};
    DibHeader h;
    h.width = 8;
    h.height = 1;
    h.bit_count = 1;
    write_dib_header(h, info);
    const uint8_t table[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    std::memcpy(info + kDibHeaderSize, table, sizeof table);
    const uint8_t row[4] = {0xA5, 0, 0, 0};  // 1010 0101
    // The colour setting is written before each DC is made, so every pass draws the same bits on a
    // fresh printer page of its own kind.
    for (const char *colors : {"2", "16777216"}) {
        ASSERT_EQ(config::set_profile_string("printer Mono", "colors", colors), Status::Ok);
        Handle dc = create_printer_dc("drv", "Mono", "LPT1", nullptr);
        ASSERT_NE(dc, kNullHandle);
        ASSERT_EQ(set_dib_bits_to_device(dc, 2, 1, 8, 1, 0, 0, 0, 1, row, sizeof row, info, sizeof info, kDibPalColors),
                  1);
        std::string bits;
        // Turns the eight pixels from x = 2 on back into text: black is '1', white is '0' and any
        // other colour '?'. One '?' is enough to make the string differ from the source bits,
        // which is what the colour printer's pass relies on.
        for (int32_t x = 2; x < 10; ++x)
            bits += get_pixel(dc, x, 1) == 0 ? '1' : get_pixel(dc, x, 1) == 0xFFFFFF ? '0' : '?';
        if (std::string(colors) == "2")
            EXPECT_EQ(bits, "10100101");
        else
            EXPECT_NE(bits, "10100101") << "a colour printer reads the indices through its palette";
        delete_dc(dc);
    }
    unsetenv("TOLVAR_CONFIG_DIR");
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}
