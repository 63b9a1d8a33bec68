// The GDI driver's pixel output on memory bitmaps: 8-bit and true-colour
// images, the row buffer, image sizes from float corners, the read-back of
// a window and of a subwindow, DIB sections, and the dithered images of a
// two-colour printer decoded from its page.
#include "msw_draw_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "attributes/driver.h"
#include "geometry/image.h"
#include "platform/config/config.h"
#include "runtime/memory_pool.h"
#include "update/driver_lookup.h"

namespace mswtest {
namespace {

namespace fs = std::filesystem;

// Calls the image routines of a display's action table directly, with hand-made pixels, and checks
// what lands in the memory bitmap or on the printer's page. The image fixture lends a display the
// DIB header and row buffer that these routines work with, and takes them back at the end. Image
// corners are inclusive device coordinates with y counted upwards, while a page read back as a
// picture counts its rows from the top. The printer tests add a settings folder that has to be
// filled before a printer is opened, then decode the one PNG page left in it.
tt_dc_point dc(float x, float y) { return tt_dc_point{x, y, 0.0f}; }

class MswImageTest : public MswDrawTest {
protected:
    // Gives back what the helpers below allocated, and any larger row buffer a draw put in its
    // place. This goes before the base teardown, while the displays are still there to be walked.
    void TearDown() override
    {
        for (test_display &d : displays_) {
            // The pool is told the size of each block on release, so the size field has to follow
            // the pointer whenever a buffer is replaced.
            if (d.msw->dib_header)
                pool_free(static_cast<size_t>(d.msw->dib_header_size), d.msw->dib_header);
            if (d.msw->image_rows)
                pool_free(static_cast<size_t>(d.msw->image_rows_size), d.msw->image_rows);
            // The pointers are cleared so that nothing running later finds memory already returned
            // to the pool.
            d.msw->dib_header = nullptr;
            d.msw->image_rows = nullptr;
        }
        MswDrawTest::TearDown();
    }

    /* The 8-bit header with an identity table of 256 palette indices, as
     * create_window makes it for a palette display. */
    static void give_mapped_header(test_display &d)
    {
        // The table holds 256 entries of two bytes, so 512 bytes follow the header.
        const int32_t size = static_cast<int32_t>(gdi::kDibHeaderSize) + 2 * 256;
        d.msw->dib_header = static_cast<uint8_t *>(pool_alloc_zeroed(static_cast<size_t>(size)));
        d.msw->dib_header_size = size;
        gdi::DibHeader h;
        h.bit_count = 8;
        h.colors_used = 256;
        gdi::write_dib_header(h, d.msw->dib_header);
        // Entry i holds the value i, which makes a pixel byte its own palette index. The entries
        // are copied bytewise at offset 2 * i after the header, entry 255 filling the last two
        // bytes, so the byte buffer needs no cast to a 16-bit type.
        for (uint16_t i = 0; i < 256; ++i)
            std::memcpy(d.msw->dib_header + gdi::kDibHeaderSize + 2 * i, &i, 2);
        // Marks palette-index DIBs as usable; the first mapped draw then settles on the plain
        // routine for later calls.
        d.msw->palette_index_dibs = -1;
    }
    static void give_row_buffer(test_display &d)
    {
        // 1024 bytes hold 341 pixels of three bytes, so a wider true-colour row has to grow the
        // buffer. The size is recorded with the pointer because growth and teardown both rely on
        // it.
        d.msw->image_rows = static_cast<uint8_t *>(pool_alloc(1024));
        d.msw->image_rows_size = 1024;
    }
};

// Thirteen is not a multiple of four, while DIB rows are padded to four bytes. The test separates
// the width drawn from the distance between rows.
TEST_F(MswImageTest, AMultiRowEightBitImageThirteenWideIsDrawnExactlyThirteenWide)
{
    test_display &d = open(64, 48);
    give_mapped_header(d);
    // Entry 0 of the default palette is black: 13 x 3 pixels of it, the
    // rows 16 bytes apart in the caller's memory.
    std::vector<uint8_t> pixels(16 * 3, 0);
    // Both corners belong to the image: 22 - 10 + 1 = 13 columns and 30 - 28 + 1 = 3 rows.
    const tt_dc_point first = dc(10, 30), second = dc(22, 28);
    d.actions().draw_dc_mapped_image(d.rendition, &first, &second, 16, pixels.data());
    const std::vector<Point> black = d.pixels_of(0x000000);
    // Taking the row distance of 16 for the width would give 48 black pixels here instead of 39.
    EXPECT_EQ(black.size(), 13u * 3u);
    // The count alone would accept a shifted image, so each black pixel is also held to the box
    // between the corners.
    for (const Point &p : black) {
        EXPECT_GE(p.x, 10);
        EXPECT_LE(p.x, 22);
        EXPECT_GE(p.y, 28);
        EXPECT_LE(p.y, 30);
    }
    // The first draw settled the form: palette-index DIBs work here.
    EXPECT_EQ(d.actions().draw_dc_mapped_image, msw_draw_mapped_image_plain);
    d.save_png("msw_mapped_image_13_wide");
}

// A row of 600 pixels does not fit the 1024-byte buffer, and the row after it is short enough to
// fit the grown one.
TEST_F(MswImageTest, AWideSingleRowGrowsTheRowBufferAndALaterRowReusesIt)
{
    // The window is 700 wide so that columns 10 to 609 lie inside it and none of the 600 pixels is
    // clipped away from the count.
    test_display &d = open(700, 8);
    give_row_buffer(d);
    const uint8_t *initial = d.msw->image_rows;
    std::vector<uint32_t> red(600, 0x00FF0000u);  // bytes blue, green, red, alpha
    tt_dc_point first = dc(10, 5), second = dc(609, 5);
    d.actions().draw_dc_true_color_image(d.rendition, &first, &second, 0, red.data());
    EXPECT_EQ(d.msw->image_rows_size, 1800);  // 600 x 3 bytes
    const uint8_t *grown = d.msw->image_rows;
    EXPECT_NE(grown, initial);
    EXPECT_EQ(d.pixels_of(kRed).size(), 600u);

    // 100 pixels need 300 bytes, well within the 1800 now held, so both pointer and size have to
    // stay. A buffer that shrank or was allocated again for each row would show here.
    std::vector<uint32_t> blue(100, 0x000000FFu);
    first = dc(10, 3);
    second = dc(109, 3);
    d.actions().draw_dc_true_color_image(d.rendition, &first, &second, 0, blue.data());
    EXPECT_EQ(d.msw->image_rows, grown);
    EXPECT_EQ(d.msw->image_rows_size, 1800);
    EXPECT_EQ(d.pixels_of(kBlue).size(), 100u);
}

// Size checks have to come before any allocation or read: each pair of corners goes through five
// image routines, and neither the buffer nor the bitmap may change.
TEST_F(MswImageTest, CornersGivingNoWidthOrHeightOrAHugeImageDrawNothingAndAllocateNothing)
{
    test_display &d = open(64, 48);
    give_row_buffer(d);
    give_mapped_header(d);
    const uint8_t *buffer = d.msw->image_rows;
    std::vector<uint32_t> pixels(64, 0x00FF0000u);
    std::vector<uint8_t> bytes(64, 0);
    struct row {
        tt_dc_point first, second;
    };
    // The first two rows give 18.5 - 20 + 1 = -0.5 across and 10 - 11.5 + 1 = -0.5 down. 70001 x
    // 70001 is 4900140001, more than 32 bits hold, whereas 60001 x 16001 is 960076001, which still
    // fits and so needs a limit of its own. Converting 1e30 or a NaN to an integer is undefined in
    // C++, so those must be caught while they are floats.
    const row rows[] = {
        {dc(20, 10), dc(18.5f, 10)},             // width below 1
        {dc(20, 10), dc(25, 11.5f)},             // height below 1
        {dc(0, 70000), dc(70000, 0)},            // 70001 x 70001: beyond the side limit, and 32-bit sizes
        {dc(0, 16000), dc(60000, 0)},            // 60001 x 16001: beyond the pixel limit
        {dc(0, 1e30f), dc(1e30f, 0)},            // beyond any coordinate
        {dc(0, 0), dc(std::nanf(""), 0)},        // not a number
    };
    // The source arrays hold just 64 elements, so a routine that accepted one of the huge sizes
    // would also read far past their end.
    for (const row &r : rows) {
        d.actions().draw_dc_true_color_image(d.rendition, &r.first, &r.second, 0, pixels.data());
        d.actions().draw_dc_mapped_image(d.rendition, &r.first, &r.second, 0, bytes.data());
        d.actions().draw_dc_mapped_rows(d.rendition, &r.first, &r.second, bytes.data());
        d.actions().draw_dc_bitmap_row(d.rendition, &r.first, &r.second, bytes.data());
        msw_draw_dithered_image(d.rendition, &r.first, &r.second, 0, pixels.data());
    }
    // The same pointer and the same size show that no larger buffer was taken, even for a moment
    // that left its mark on the display.
    EXPECT_EQ(d.msw->image_rows, buffer);
    EXPECT_EQ(d.msw->image_rows_size, 1024);
    EXPECT_EQ(d.pixels_of(kWhite).size(), 64u * 48u);
}

/* A picture of distinct pixels: every pixel its own colour. */
void paint_pattern(test_display &d)
{
    // Red depends on x alone and green on y alone, so no two pixels match as long as neither wraps
    // round a byte. In the 40 x 30 window the largest values are 4 * 39 = 156 and 5 * 29 = 145;
    // from 64 columns on, red would repeat.
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x)
            gdi::set_pixel(d.dc, x, y, platform::make_colorref(static_cast<uint8_t>(4 * x), static_cast<uint8_t>(5 * y),
                                                               static_cast<uint8_t>(x + y)));
}

// The subwindow case tells reading from the clip area's own corner apart from reading from the
// bitmap's corner, which the full window alone could not do.
TEST_F(MswImageTest, ReadPixelsAnswersZeroForASmallBufferAndTheWindowsPixelsOtherwise)
{
    test_display &d = open(40, 30);
    paint_pattern(d);
    struct row {
        const char *what;
        int32_t left, right, bottom, top;
    };
    const row rows[] = {{"window", 0, 39, 0, 29}, {"subwindow", 10, 29, 5, 24}};
    for (const row &r : rows) {
        d.clip(r.left, r.right, r.bottom, r.top);
        // The clip limits are inclusive, so the subwindow is 29 - 10 + 1 = 20 columns by 24 - 5 +
        // 1 = 20 lines.
        const int32_t w = r.right - r.left + 1, h = r.top - r.bottom + 1;
        // The fill value 0xAB makes any byte that the refused call wrote stand out.
        std::vector<uint8_t> small(static_cast<size_t>(3 * w * h), 0xAB);
        // One column too few is enough for a refusal: the answer is 0 and the buffer keeps its
        // fill.
        EXPECT_EQ(d.actions().read_pixels(d.rendition, w - 1, h, small.data()), 0) << r.what;
        EXPECT_EQ(std::count(small.begin(), small.end(), 0xAB), static_cast<long>(small.size())) << "nothing read";
        std::vector<uint8_t> bytes(static_cast<size_t>(3 * w * h), 0xAB);
        ASSERT_EQ(d.actions().read_pixels(d.rendition, w, h, bytes.data()), -1) << r.what;
        // Top row first, from the window's own left column and top line.
        size_t at = 0, wrong = 0;
        // The bytes lie three to a pixel without gaps between rows, so one running offset serves
        // both loops. Row i of the buffer is line top - i of the window.
        for (int32_t i = 0; i < h; ++i)
            for (int32_t j = 0; j < w; ++j, at += 3) {
                const ColorRef c = d.pixel(r.left + j, r.top - i);
                // Mismatches are summed rather than reported one by one, so a wrong row order
                // gives one failure and not hundreds.
                wrong += bytes[at] != platform::colorref_red(c) || bytes[at + 1] != platform::colorref_green(c) ||
                         bytes[at + 2] != platform::colorref_blue(c);
            }
        EXPECT_EQ(wrong, 0u) << r.what;
    }
}

// Follows one DIB section from creation through filling and drawing to release, with the display's
// list of sections checked at each stage.
TEST_F(MswImageTest, DibSectionImagesHoldTheirRowsAndBlitThem)
{
    test_display &d = open(64, 48);
    // The permission has to be set before the device images are installed, because installing is
    // what puts the driver's own create_image into the table.
    d.msw->dib_sections_allowed = -1;
    msw_install_device_images(d.display, d.msw);
    ASSERT_NE(d.actions().create_image, standard_driver_actions().create_image);
    tt_image *image = nullptr;
    intptr_t handle = 0;
    // A width of 0 is refused with 0, and the image pointer and the list of sections stay null, so
    // the caller has nothing to release.
    EXPECT_EQ(d.actions().create_image(d.rendition, 0, 8, IMAGE_BGRA, &image, &handle), 0);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(d.msw->dib_sections, nullptr);
    ASSERT_EQ(d.actions().create_image(d.rendition, 10, 6, IMAGE_BGRA, &image, &handle), -1);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(handle, 0);
    EXPECT_NE(d.msw->dib_sections, nullptr);
    // Ten pixels round up to 16, and 16 pixels of four bytes make a stride of 64.
    EXPECT_EQ(image->stride, 4 * 16) << "the width rounded up to 8";
    // Just the ten visible pixels of each row are filled; the six padding columns keep whatever
    // they held, and the exact count of blue pixels below shows they are not drawn.
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t i = 0; i < 10; ++i) {
            // The bytes run blue, green, red, alpha, as IMAGE_BGRA says.
            const uint8_t blue[4] = {255, 0, 0, 255};
            std::memcpy(image->rows[r] + 4 * i, blue, 4);
        }
    const tt_dc_point first = dc(5, 20), second = dc(14, 15);
    d.actions().draw_image_rows(d.rendition, &first, &second, image, 0, 0, handle);
    EXPECT_EQ(d.pixels_of(kBlue).size(), 60u);
    // Two opposite corners fix the position, which the count leaves open.
    EXPECT_EQ(d.pixel(5, 20), kBlue);
    EXPECT_EQ(d.pixel(14, 15), kBlue);
    // Releasing also takes the section off the display's list, so the list is null again once its
    // one entry is gone.
    d.actions().release_image(d.rendition, image, handle);
    EXPECT_EQ(d.msw->dib_sections, nullptr);
}

// The permission is granted exactly as in the test above, so the metafile kind alone makes the
// difference.
TEST_F(MswImageTest, TheMetafileKindNeverMakesADibSection)
{
    test_display &d = open(64, 48, MSW_METAFILE);
    d.msw->dib_sections_allowed = -1;
    msw_install_device_images(d.display, d.msw);
    EXPECT_EQ(d.actions().create_image, standard_driver_actions().create_image);
    EXPECT_EQ(d.actions().draw_dc_mapped_image, msw_draw_mapped_image_plain);
    tt_image *image = nullptr;
    // The odd starting value proves that create_image writes a 0 handle itself instead of leaving
    // the variable alone.
    intptr_t handle = -5;
    ASSERT_EQ(d.actions().create_image(d.rendition, 8, 8, IMAGE_BGRA, &image, &handle), -1);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(d.msw->dib_sections, nullptr);
    d.actions().release_image(d.rendition, image, handle);
}

/* ---- the two-colour printer ---- */

class MswMonochromePrinterTest : public MswImageTest {
protected:
    // The settings folder is named in the environment before the first setting is written, so the
    // printer's entries land in the test's folder.
    void SetUp() override
    {
        MswImageTest::SetUp();
        // The process id keeps test processes running side by side out of each other's folders.
        folder_ = fs::temp_directory_path() / ("msw_images_test_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        setenv("TOLVAR_CONFIG_DIR", (folder_ / "config").c_str(), 1);
        namespace config = platform::config;
        // The value reads name, driver, port, and the name before the first comma picks the
        // "printer Mono" section filled below.
        ASSERT_EQ(config::set_profile_string("windows", "device", "Mono,testdrv,LPT1:"), platform::Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Mono", "folder", folder_.string()), platform::Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Mono", "colors", "2"), platform::Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Mono", "width", "64"), platform::Status::Ok);
        ASSERT_EQ(config::set_profile_string("printer Mono", "height", "48"), platform::Status::Ok);
    }
    // The displays go first, while the settings and the output folder still exist.
    void TearDown() override
    {
        MswImageTest::TearDown();
        unsetenv("TOLVAR_CONFIG_DIR");
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_F(MswMonochromePrinterTest, MidGreyPrintsThirtyTwoBlackPixelsInEveryEightByEightCell)
{
    test_display &d = open(64, 48, MSW_PRINTER);
    // The colour count has to be in place before installing, since two colours are what select the
    // dithered routine.
    d.display->device.color_count = 2;
    msw_install_device_images(d.display, d.msw);
    ASSERT_EQ(d.actions().draw_dc_true_color_image, msw_draw_dithered_image);
    // The printer's page takes the place of the bitmap.
    const Handle printer = gdi::create_printer_dc("testdrv", "Mono", "LPT1:", nullptr);
    ASSERT_NE(printer, platform::kNullHandle);
    ASSERT_EQ(gdi::device_caps(printer, gdi::Cap::NumColors), 2);
    // Both device contexts are switched together, so that what the driver asks of the device and
    // what it draws concern the same printer.
    d.msw->drawing_dc = d.msw->information_dc = printer;
    ASSERT_GT(gdi::start_doc(printer, "grey"), 0);
    ASSERT_GT(gdi::start_page(printer), 0);
    // 0x80 is half of the byte range, so half of the 64 thresholds in an 8 x 8 cell come out
    // black.
    std::vector<uint32_t> grey(16 * 16, 0xFF808080u);
    // Placed off the dither grid on purpose: any 8 x 8 window of an
    // ordered dither holds each threshold once.
    const tt_dc_point first = dc(13, 30), second = dc(28, 15);
    d.actions().draw_dc_true_color_image(d.rendition, &first, &second, 0, grey.data());
    ASSERT_GT(gdi::end_page(printer), 0);
    // The bitmap is put back before the printer's context is deleted, so the display never keeps a
    // deleted handle for its teardown.
    d.msw->drawing_dc = d.msw->information_dc = d.dc;
    gdi::delete_dc(printer);

    std::vector<fs::path> pages;
    // The settings live in the same folder as the pages, so entries are picked by their extension.
    for (const auto &entry : fs::directory_iterator(folder_))
        if (entry.path().extension() == ".png")
            pages.push_back(entry.path());
    ASSERT_EQ(pages.size(), 1u);
    platform::image::Image page;
    ASSERT_EQ(platform::image::load_file(pages[0].string(), page), platform::Status::Ok);
    ASSERT_EQ(page.width, 64u);
    // The red byte stands for the pixel, which is enough on a page of black and white.
    auto black = [&](int32_t x, int32_t y) { return page.rgba[(static_cast<size_t>(y) * page.width + x) * 4] == 0; };
    // GDI rows 17..32 (device 30 down to 15), columns 13..28.
    int32_t outside = 0;
    // The page is 48 rows high, so device line y is page row 47 - y: 30 becomes 17 and 15 becomes
    // 32.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (black(x, y) && (x < 13 || x > 28 || y < 17 || y > 32))
                ++outside;
    EXPECT_EQ(outside, 0);
    // The image splits into four cells at columns 13 and 21 and rows 17 and 25, each eight pixels
    // on a side.
    for (int32_t cy = 0; cy < 2; ++cy)
        for (int32_t cx = 0; cx < 2; ++cx) {
            int32_t count = 0;
            for (int32_t y = 17 + 8 * cy; y < 25 + 8 * cy; ++y)
                for (int32_t x = 13 + 8 * cx; x < 21 + 8 * cx; ++x)
                    count += black(x, y);
            EXPECT_EQ(count, 32) << "cell " << cx << ", " << cy;
        }
}


/* A window background from an RGBA image: one band per image row, the
 * bands tiling the window from its top; without an image the standard
 * background. */
TEST_F(MswImageTest, ABackgroundImageIsStretchedOverTheWindowOneBandPerRow)
{
    // Distinct row colours show both the order of the bands and their heights.
    test_display &d = open(40, 30);
    // Three rows: red, green, blue (bytes red, green, blue, alpha).
    const uint8_t rows[3][2][4] = {{{255, 0, 0, 255}, {255, 0, 0, 255}},
                                   {{0, 255, 0, 255}, {0, 255, 0, 255}},
                                   {{0, 0, 255, 255}, {0, 0, 255, 255}}};
    tt_image *image = new_image_record(2, 3, IMAGE_RGBA, rows);
    ASSERT_NE(image, nullptr);
    d.rendition = modify_extent_rendition(d.rendition);
    // A subwindow: columns 5..34, lines 3..26 (24 high, 8 per band).
    d.rendition->extent->pixel_extents[0] = 5;
    // The extents run left, right, bottom, top, all inclusive: 34 - 5 + 1 = 30 columns and 26 - 3
    // + 1 = 24 lines.
    d.rendition->extent->pixel_extents[1] = 34;
    d.rendition->extent->pixel_extents[2] = 3;
    d.rendition->extent->pixel_extents[3] = 26;
    d.rendition->extent->image = &image->geometry.header;
    const tt_pixel_rectangle area = {5, 34, 3, 26};
    d.actions().draw_window(d.rendition, &area);
    // The rendition was given the bare pointer without a reference of its own, so it is cleared
    // before the image's reference is dropped.
    d.rendition->extent->image = nullptr;
    release_reference(&image->geometry.header);
    d.save_png("msw_background_bands");
    EXPECT_EQ(d.pixels_of(kRed).size(), 30u * 8u);
    EXPECT_EQ(d.pixels_of(kGreen).size(), 30u * 8u);
    EXPECT_EQ(d.pixels_of(kBlue).size(), 30u * 8u);
    EXPECT_EQ(d.pixel(5, 26), kRed);   // the top row of the image at the top
    EXPECT_EQ(d.pixel(34, 19), kRed);
    EXPECT_EQ(d.pixel(20, 18), kGreen);
    EXPECT_EQ(d.pixel(20, 3), kBlue);
    EXPECT_EQ(d.pixel(4, 10), kWhite);
    EXPECT_EQ(d.pixel(20, 27), kWhite);
}


/* The same through a started printer display: the device information of
 * a two-colour printer chooses the dithered routine, and the page written
 * holds the dither. */
TEST_F(MswMonochromePrinterTest, AStartedTwoColourPrinterDithersItsTrueColourImages)
{
    TC_Open_Segment("?driver/msw/printer");
    TC_Set_Driver_Options("no update interrupts");
    TC_Set_Color("window=white");
    TC_Close_Segment();
    tt_driver *driver = find_started_driver("?driver/msw/printer");
    // This first update prints a page of its own, which is removed below so that the later count
    // sees just the page drawn by hand.
    TC_Update_Display();
    ASSERT_NE(driver, nullptr);
    tt_display *display = driver->display;
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_EQ(display->own_actions.draw_dc_true_color_image, msw_draw_dithered_image);
    ASSERT_NE(display->root_rendition, nullptr);
    for (const auto &entry : fs::directory_iterator(folder_))
        if (entry.path().extension() == ".png")
            fs::remove(entry.path());
    // Begin and end bracket one page by hand, with the driver's own routine called in between; the
    // folder is read after the page has ended.
    msw_printer_begin_picture(msw);
    std::vector<uint32_t> grey(16 * 16, 0xFF808080u);
    const tt_dc_point first = dc(8, 39), second = dc(23, 24);  // GDI columns 8..23, rows 8..23
    display->own_actions.draw_dc_true_color_image(display->root_rendition, &first, &second, 0, grey.data());
    msw_printer_end_page(msw);
    std::vector<fs::path> pages;
    for (const auto &entry : fs::directory_iterator(folder_))
        if (entry.path().extension() == ".png")
            pages.push_back(entry.path());
    ASSERT_EQ(pages.size(), 1u);
    platform::image::Image page;
    ASSERT_EQ(platform::image::load_file(pages[0].string(), page), platform::Status::Ok);
    ASSERT_EQ(page.height, 48u);
    int32_t total = 0;
    for (int32_t cy = 0; cy < 2; ++cy)
        for (int32_t cx = 0; cx < 2; ++cx) {
            int32_t count = 0;
            for (int32_t y = 8 + 8 * cy; y < 16 + 8 * cy; ++y)
                for (int32_t x = 8 + 8 * cx; x < 16 + 8 * cx; ++x)
                    count += page.rgba[(static_cast<size_t>(y) * page.width + x) * 4] == 0;
            EXPECT_EQ(count, 32) << "cell " << cx << ", " << cy;
            total += count;
        }
    // Counting the whole page and comparing with the sum of the four cells shows that nothing was
    // printed elsewhere.
    int32_t everywhere = 0;
    for (size_t i = 0; i < page.rgba.size(); i += 4)
        everywhere += page.rgba[i] == 0;
    EXPECT_EQ(everywhere, total) << "nothing black outside the image";
    TC_Delete_Segment("?driver/msw/printer");
}

/* A scene's image on the two-colour printer: a 16 x 16 mid-grey image
 * prints as the ordered dither, 32 black pixels in every 8 x 8 cell. */
TEST_F(MswMonochromePrinterTest, AMidGreyImageOfTheScenePrintsAsTheOrderedDither)
{
    TC_Open_Segment("?driver/msw/printer");
    TC_Set_Driver_Options("no update interrupts");
    TC_Set_Color("window=white");
    std::vector<uint8_t> grey(16 * 16 * 3, 128);
    // Three bytes of 128 per pixel give the same mid grey as the other printer tests, this time
    // through the scene and not by a direct call.
    TC_Insert_Image(0.0, 0.0, 0.0, "rgb", 16, 16, grey.data());
    TC_Close_Segment();
    ASSERT_NE(find_started_driver("?driver/msw/printer"), nullptr);
    TC_Update_Display();
    TC_Delete_Segment("?driver/msw/printer");
    std::vector<fs::path> pages;
    for (const auto &entry : fs::directory_iterator(folder_))
        if (entry.path().extension() == ".png")
            pages.push_back(entry.path());
    ASSERT_EQ(pages.size(), 1u);
    platform::image::Image page;
    ASSERT_EQ(platform::image::load_file(pages[0].string(), page), platform::Status::Ok);
    // The copy goes to the current folder because the teardown removes the page's own.
    fs::copy_file(pages[0], "msw_mono_printer_page.png", fs::copy_options::overwrite_existing);
    // The window frame runs round the page's edge; the image lies inside.
    constexpr uint32_t FRAME = 3;
    auto black = [&](uint32_t x, uint32_t y) { return page.rgba[(static_cast<size_t>(y) * page.width + x) * 4] == 0; };
    // The box starts inside out, so the first black pixel sets all four sides. With no black pixel
    // the unsigned width wraps to something other than 16 and the size check fails.
    uint32_t left = page.width, right = 0, top = page.height, bottom = 0, total = 0;
    // Adding the margin to y instead of taking it from the height keeps the unsigned comparison
    // from wrapping on a very small page. On 64 x 48 the loops cover columns 3 to 60 and rows 3 to
    // 44.
    for (uint32_t y = FRAME; y + FRAME < page.height; ++y)
        for (uint32_t x = FRAME; x + FRAME < page.width; ++x)
            if (black(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++total;
            }
    // The image's place is found from its ink, so its size is confirmed before the cells are
    // counted from the box's corner.
    ASSERT_EQ(right - left + 1, 16u);
    ASSERT_EQ(bottom - top + 1, 16u);
    EXPECT_EQ(total, 128u);
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx) {
            uint32_t count = 0;
            for (uint32_t y = top + 8 * cy; y < top + 8 * cy + 8; ++y)
                for (uint32_t x = left + 8 * cx; x < left + 8 * cx + 8; ++x)
                    count += black(x, y);
            EXPECT_EQ(count, 32u) << "cell " << cx << ", " << cy;
        }
}

} // namespace
} // namespace mswtest
