// The default image routines through the recording driver: rows and runs
// handed to the raster actions, grey levels, patterns, the chooser per
// colour mode, and the absent "Image" driver.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "update/image_rows.h"
#include "geometry/image.h"
#include "platform/diag/diag.h"
#include "runtime/memory_pool.h"
#include "runtime/errors.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/halftone_patterns.h"
#include "update/net_rendition.h"

namespace {

// One call of a raster action. The true-colour action fills words and the mapped one fills bytes;
// the other vector stays empty. y0 and y1 differ when several rows are sent as one block.
struct raster {
    float x0, y0, x1, y1;
    int32_t stride;
    std::vector<uint32_t> words;  // colour rows: one word a pixel
    std::vector<uint8_t> bytes;   // byte rows
};

// Packs a pixel as the colour rows hold it, blue in the lowest byte and alpha in the highest:
// bgra(3, 2, 1, 255) is 0xFF010203.
uint32_t bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(a) << 24;
}

// Calls the image routines on a real display whose two raster actions are replaced by lambdas that
// keep the pixels. The results are therefore the runs that the routines cut, not what a device
// made of them.
class ImageRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        display_->device.color_mode = 1;
        // The recorder puts a recording action in every slot: the image
        // slot gets the standard chooser back.
        display_->own_actions.draw_dc_image = choose_dc_image_routine;
        // Made after the display is known and freed in TearDown before the recorder, which holds
        // the driver that the display belongs to.
        rendition_ = new_display_rendition(display_);
        using raster_action = void(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *, int32_t,
                                   const uint32_t *);
        recorder_->intercept(&tt_driver_actions::draw_dc_true_color_image,
                             std::function<raster_action>([this](tt_net_rendition *, const tt_dc_point *s,
                                                                 const tt_dc_point *e, int32_t stride,
                                                                 const uint32_t *p) {
                                 // Corners are inclusive, so columns 100 to 103 are four pixels.
                                 // Just the first row is copied, also for a block of several rows;
                                 // a test that cares about the later ones has to go by y1 and
                                 // stride.
                                 const auto n = static_cast<size_t>(e->x - s->x + 1);
                                 words_.push_back({s->x, s->y, e->x, e->y, stride, {p, p + n}, {}});
                             }));
        using byte_action = void(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *, int32_t,
                                 const uint8_t *);
        recorder_->intercept(&tt_driver_actions::draw_dc_mapped_image,
                             std::function<byte_action>([this](tt_net_rendition *, const tt_dc_point *s,
                                                               const tt_dc_point *e, int32_t stride,
                                                               const uint8_t *p) {
                                 const auto n = static_cast<size_t>(e->x - s->x + 1);
                                 bytes_.push_back({s->x, s->y, e->x, e->y, stride, {}, {p, p + n}});
                             }));
    }
    void TearDown() override
    {
        // The rendition goes first, while the display it was made for still exists; resetting the
        // recorder comes after.
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    /* Draws through the display's draw_dc_image (the chooser first). */
    void draw(tt_dc_point start, tt_dc_point end, int32_t format, int32_t row_bytes, const std::vector<const void *> &rows,
              intptr_t pattern = 0, const void *color = nullptr)
    {
        // The column is fixed at 0 and no image is passed, so a test describes its pixels by the
        // row pointers alone. The pattern number travels in a pointer argument, hence the cast.
        // The corners are local copies, which are valid for the length of the call.
        display_->actions->draw_dc_image(rendition_, &start, &end, 0, format, row_bytes, rows.data(),
                                         reinterpret_cast<const void *>(pattern), color, nullptr);
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    std::vector<raster> words_, bytes_;
};

// Alpha 0 is what cuts a row. Of the four pixels with alpha 255, 0, 0 and 128, the two in the
// middle are left out, which gives a run at x = 100 and another at 100 + 3 = 103. The half
// transparent pixel is passed on with its alpha unchanged. RGBA bytes come out as BGRA words.
TEST_F(ImageRowsTest, TransparentPixelsCutARowIntoRuns)
{
    const uint8_t row[] = {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 128};
    draw({100, 50, 0}, {103, 50, 0}, IMAGE_RGBA, 16, {row});
    ASSERT_EQ(words_.size(), 2u);
    EXPECT_EQ(words_[0].x0, 100.0f);
    EXPECT_EQ(words_[0].words, (std::vector<uint32_t>{bgra(3, 2, 1, 255)}));
    EXPECT_EQ(words_[1].x0, 103.0f);
    EXPECT_EQ(words_[1].words, (std::vector<uint32_t>{bgra(12, 11, 10, 128)}));
}

// Rows are taken in order while y goes down from the start corner: row 0 at 20, row 1 at 19, row 2
// at 18. Each row is 4 pixels of 3 bytes, so the pointers are 12 bytes apart. RGB has no alpha,
// and the words get 255 for it.
TEST_F(ImageRowsTest, CornersGiveColumnsAndRowsDrawnDownwards)
{
    std::vector<uint8_t> pixels(4 * 3 * 3, 7);
    std::vector<const void *> rows;
    for (int r = 0; r < 3; ++r)
        rows.push_back(pixels.data() + 12 * r);
    draw({10, 20, 0.5f}, {13, 18, 0.5f}, IMAGE_RGB, 12, rows);
    ASSERT_EQ(words_.size(), 3u);
    const float ys[] = {20, 19, 18};
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(words_[r].y0, ys[r]);
        EXPECT_EQ(words_[r].y1, ys[r]);
        EXPECT_EQ(words_[r].x0, 10.0f);
        EXPECT_EQ(words_[r].words.size(), 4u);
        EXPECT_EQ(words_[r].words[0], bgra(7, 7, 7, 255));
    }
}

TEST_F(ImageRowsTest, GreyDisplaysDrawGreyLevels)
{
    display_->device.color_mode = 2;
    display_->color_table_count = 256;
    // 0.3125 * 255 is 79.69, and the fraction is dropped. The 127 and 47 below for pure green and
    // pure blue fit weights of 0.5 and 0.1875 in the same way, which together with red's make 1.
    EXPECT_EQ(grey_of(255, 0, 0), 79);  // 0.3125 * 255
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    draw({0, 0, 0}, {2, 0, 0}, IMAGE_RGB, 9, {rgb});
    ASSERT_EQ(bytes_.size(), 1u);
    EXPECT_EQ(bytes_[0].bytes, (std::vector<uint8_t>{79, 127, 47}));
    // BGRA pixels: red in byte 2, alpha in byte 3.
    bytes_.clear();
    // The first pixel is opaque red, so it gives the same 79 as before. The second has alpha 0 and
    // is cut off, which leaves a run of one: transparency is honoured on grey displays too.
    const uint8_t bgra_row[] = {0, 0, 255, 255, 0, 0, 0, 0};
    draw({0, 0, 0}, {1, 0, 0}, IMAGE_BGRA, 8, {bgra_row});
    ASSERT_EQ(bytes_.size(), 1u);
    EXPECT_EQ(bytes_[0].bytes, (std::vector<uint8_t>{79}));
}

// The pattern is tied to the device and not to the start of the run. The run begins at x = 13, and
// 13 mod 8 = 5, the one column that is set (0x80 >> 5 = 0x04). Only its first pixel takes the
// level 200; columns 6 and 7 keep the 2 and 3 of the run.
TEST_F(ImageRowsTest, ABuiltInPatternStartsAtTheColumnOfTheDeviceX)
{
    display_->device.color_mode = 2;
    display_->fill_pattern_size = 8;
    uint8_t bits[8];
    for (uint8_t &b : bits)
        b = 0x04;  // column 5 of every row: the first column is the high bit
    display_->fill_patterns[3] = bits;
    uint8_t run[3] = {1, 2, 3};
    const tt_dc_point s{13, 4, 0}, e{15, 4, 0};
    draw_patterned_grey_row(&s, rendition_, &e, run, 3, 200);
    ASSERT_EQ(bytes_.size(), 1u);
    EXPECT_EQ(bytes_[0].bytes, (std::vector<uint8_t>{200, 2, 3}));
    // The table would otherwise keep pointing at a local array after the test has ended.
    display_->fill_patterns[3] = nullptr;
}

/* The "/" hatch (face pattern 6) of both table forms over a 16 x 16 block
 * of device pixels, y counted upwards: its strokes rise to the right. The
 * 16 x 16 rows (from the bottom, first column the high bit: 8001 C000
 * 6000 ...) set, in row y, the columns y - 1 and y (mod 16); the 8 x 8 rows
 * (from the top: 01 02 04 ... 80) set column 7 - r of pattern row r from
 * the top, which is row 7 - (y mod 8) here: column y (mod 8). */
TEST_F(ImageRowsTest, TheSlashHatchRisesToTheRightInBothTableForms)
{
    display_->device.color_mode = 2;
    struct Case {
        void (*build)(tt_display *);
        std::function<bool(int32_t, int32_t)> set;
    } const cases[] = {
        {build_fill_patterns_16, [](int32_t x, int32_t y) { return ((y - x) % 16 + 16) % 16 <= 1; }},
        {build_fill_patterns_8, [](int32_t x, int32_t y) { return x % 8 == y % 8; }},
    };
    for (const Case &c : cases) {
        c.build(display_);
        SCOPED_TRACE(display_->fill_pattern_size);
        for (int32_t y = 0; y < 16; ++y) {
            bytes_.clear();
            // The routine takes the run as writable bytes, so each row starts from a new one of
            // zeros. A pixel then reads 200 where the hatch is set and 0 where it is not.
            std::vector<uint8_t> run(16, 0);
            const tt_dc_point s{0, static_cast<float>(y), 0}, e{15, static_cast<float>(y), 0};
            draw_patterned_grey_row(&s, rendition_, &e, run.data(), 6, 200);
            ASSERT_EQ(bytes_.size(), 1u);
            for (int32_t x = 0; x < 16; ++x)
                EXPECT_EQ(bytes_[0].bytes[static_cast<size_t>(x)], c.set(x, y) ? 200 : 0) << x << ", " << y;
        }
    }
}

// The pattern alternates set and clear over pixels 1, 2, 3, 4. Mode 1 draws the set stretches in
// the pattern colour, at x = 0 and 2. Mode 2 draws the clear ones with their own pixels, at 1 and
// 3. Mode 0 draws the row whole, with the set pixels replaced by the colour.
TEST_F(ImageRowsTest, UserPatternModesKeepTheirStretches)
{
    rendition_ = modify_face_rendition(rendition_);
    tt_pixel_block *pattern = new_pixel_block(2, 1);  // width 2, height 1: set, clear
    static_cast<uint8_t *>(pattern->data)[0] = 1;
    rendition_->face->user_pattern = pattern;
    const std::vector<uint32_t> run{1, 2, 3, 4};
    const tt_dc_point s{0, 0, 0}, e{3, 0, 3};
    struct Case {
        int32_t mode;
        std::vector<float> starts;
        std::vector<std::vector<uint32_t>> drawn;
    } cases[] = {
        {1, {0, 2}, {{0xAA}, {0xAA}}},
        {2, {1, 3}, {{2}, {4}}},
        {0, {0}, {{0xAA, 2, 0xAA, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        rendition_->face->user_pattern_mode = c.mode;
        words_.clear();
        draw_patterned_rgb32_row(0xAA, &s, rendition_, &e, run.data(), USER_FILL_PATTERN);
        ASSERT_EQ(words_.size(), c.starts.size());
        for (size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(words_[i].x0, c.starts[i]);
            EXPECT_EQ(words_[i].words, c.drawn[i]);
        }
    }
    // Mode 0 mixes colour and pixels in one row, so it has to build that row elsewhere.
    EXPECT_EQ(run, (std::vector<uint32_t>{1, 2, 3, 4}));  // the caller's pixels are untouched
}

// The chooser picks a routine by colour mode, colour table size and whether the driver draws
// images itself, stores it in the slots and runs it at once. That is why the very first draw
// already gives a raster. A mode it has no routine for, 5 here, leaves the chooser in place and
// draws nothing.
TEST_F(ImageRowsTest, TheChooserFollowsTheColourMode)
{
    const uint8_t row[] = {9, 9, 9};
    struct Case {
        int32_t mode, table_count, own_images;
        void (*routine)(tt_net_rendition *, const tt_dc_point *, const tt_dc_point *, int32_t, int32_t, int32_t,
                        const void *const *, const void *, const void *, const void *);
        size_t rasters;
    } cases[] = {
        {0, 256, 0, draw_image_noop, 0},
        {1, 0, 0, draw_image_true_color, 1},
        {1, 0, -1, draw_image_noop, 0},
        {2, 256, 0, draw_image_grey, 1},
        {2, 2, 0, draw_image_noop, 0},
        {5, 0, 0, choose_dc_image_routine, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The previous case replaced this entry with its choice, so the chooser is put back before
        // the derived table is pushed on top.
        display_->own_actions.draw_dc_image = choose_dc_image_routine;
        display_->actions = &display_->own_actions;
        tt_driver_actions *derived = push_derived_actions(display_, "pass");
        display_->device.color_mode = c.mode;
        display_->color_table_count = c.table_count;
        display_->driver_draws_images = c.own_images;
        words_.clear();
        bytes_.clear();
        draw({0, 0, 0}, {0, 0, 0}, IMAGE_RGB, 3, {row});
        EXPECT_EQ(words_.size() + bytes_.size(), c.rasters);
        EXPECT_EQ(derived->draw_dc_image, c.routine);
        // The choice must reach the display's own table as well as the derived one. Otherwise it
        // would be lost when the derived table is popped, and made again on the next pass.
        EXPECT_EQ(display_->own_actions.draw_dc_image, c.routine);
        pop_derived_actions(display_);
    }
    display_->device.color_mode = 1;
}

// When transparency is deferred, rows are not cut at alpha 0, and rows that follow each other in
// memory are joined into one call. Rows are 2 pixels * 4 bytes = 8 bytes apart, so the first three
// form a block from y = 10 to 8, and the separate one goes alone at y = 7.
TEST_F(ImageRowsTest, WholeRowsOfDeferredColourWordsGoAsBlocks)
{
    rendition_ = modify_effects_rendition(rendition_);
    rendition_->effects->transparency_deferred = -1;
    // Room for four rows, of which three are used. The spare row makes sure that the other vector
    // cannot happen to lie directly behind the third, which would join it to the block.
    std::vector<uint32_t> pixels(2 * 4, bgra(1, 2, 3, 0));  // alpha 0 still drawn whole
    std::vector<uint32_t> apart(2, bgra(4, 5, 6, 255));
    std::vector<const void *> rows{pixels.data(), pixels.data() + 2, pixels.data() + 4, apart.data()};
    draw({0, 10, 0}, {1, 7, 0}, IMAGE_BGRA, 8, rows);
    ASSERT_EQ(words_.size(), 2u);
    EXPECT_EQ(words_[0].y0, 10.0f);
    EXPECT_EQ(words_[0].y1, 8.0f);  // three rows at once
    EXPECT_EQ(words_[0].stride, 8);
    EXPECT_EQ(words_[1].y0, 7.0f);
    EXPECT_EQ(words_[1].words, apart);
}

// Global because the error handler is a plain function and can carry no state of its own.
std::string g_image_driver_report;

// Adds up the message lines of each report without separators, so the test searches for a piece of
// text and does not compare the whole.
void capture_image_driver_report(int32_t, int32_t, int32_t, int32_t line_count, const char *const *lines, int32_t,
                                 const char *const *)
{
    for (int32_t i = 0; i < line_count; ++i)
        g_image_driver_report += lines[i];
}

TEST_F(ImageRowsTest, EveryRequestToTheImageDriverIsRefused)
{
    g_image_driver_report.clear();
    // The capturing handler is added before the default one is removed, and the end of the test
    // does it in the reverse sense, so some handler is defined throughout.
    TC_Define_Error_Handler(capture_image_driver_report);
    TC_UnDefine_Error_Handler(default_error_handler);
    TC_Open_Segment("?driver/Image/file");
    TC_Close_Segment();
    tt_driver *class_driver = recording_driver::driver_of("?driver/Image");
    ASSERT_NE(class_driver, nullptr);
    // The instance for the file segment comes from this request to the class driver, so it is
    // looked up only afterwards.
    send_driver_request(class_driver, DRIVER_REQUEST_START_INSTANCES);
    tt_driver *instance = recording_driver::driver_of("?driver/Image/file");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->display, nullptr);
    // Runs through the request numbers including the last one. Each must return 0, and the number
    // is printed on a failure because the loop hides which one it was.
    for (int32_t request = 0; request <= DRIVER_REQUEST_LAST; ++request)
        EXPECT_EQ(instance->entry(instance, request), 0) << request;
    EXPECT_NE(g_image_driver_report.find("The 'Image' driver was requested but is not available"), std::string::npos);
    TC_Define_Error_Handler(default_error_handler);
    TC_UnDefine_Error_Handler(capture_image_driver_report);
}

} // namespace
