// One scene through the GDI driver's three hard outputs at once: an
// enhanced metafile file, the clipboard and the configured printer. The
// metafile is read record by record, the page PNG decoded. And where a
// display holds its images: DIB sections on screens only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "msw_hard_outputs.h"
#include "geometry/image.h"
#include "msw/msw_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace gdi = platform::gdi;
namespace fs = std::filesystem;

namespace {

using mswtest::emf_record_types;
using mswtest::file_bytes;
using mswtest::holds_polygon;

class MswEndToEndTest : public mswtest::MswHardOutputTest {};

TEST_F(MswEndToEndTest, OneSceneGoesToAMetafileTheClipboardAndAPrintedPage)
{
    ASSERT_NO_FATAL_FAILURE(configure_printer(200, 300));

    // Five corners, so that no output records it as a rectangle.
    TC_Open_Segment("/scene");
    TC_Set_Color("faces=red");
    const float pentagon[15] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.7f, 0.2f, 0, 0, 0.7f, 0, -0.7f, 0.2f, 0};
    TC_Insert_Polygon(5, pentagon);
    TC_Close_Segment();
    draw_to({"?driver/msw/'scene.emf'", "?driver/msw/clipboard", "?driver/msw/printer"}, "/scene");

    ASSERT_TRUE(fs::exists("scene.emf"));
    EXPECT_TRUE(holds_polygon(emf_record_types(file_bytes("scene.emf"))));

    ASSERT_TRUE(gdi::open_clipboard(platform::kNullHandle));
    const platform::Handle metafile = gdi::get_clipboard_data(gdi::kClipEnhMetafile);
    gdi::close_clipboard();
    ASSERT_NE(metafile, platform::kNullHandle);
    EXPECT_TRUE(holds_polygon(emf_record_types(gdi::enh_metafile_bytes(metafile))));

    platform::image::Image page;
    ASSERT_NO_FATAL_FAILURE(printed_page(page));
    ASSERT_EQ(page.width, 200u);
    ASSERT_EQ(page.height, 300u);
    auto at = [&](uint32_t x, uint32_t y) { return &page.rgba[(static_cast<size_t>(y) * page.width + x) * 4]; };
    // The middle of the page is inside the pentagon, a corner outside it.
    const uint8_t *middle = at(100, 150);
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[1], 0);
    EXPECT_EQ(middle[2], 0);
    const uint8_t *corner = at(3, 3);
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 255);
    size_t red = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            red += at(x, y)[0] == 255 && at(x, y)[1] == 0 && at(x, y)[2] == 0;
    EXPECT_GT(red, 200u * 300u / 10);
    EXPECT_LT(red, 200u * 300u * 3 / 4);
}

/* Images of a display: DIB sections on the own window of a true-colour
 * screen, never on a metafile display. */
TEST_F(MswEndToEndTest, OnlyAScreenHoldsItsImagesAsDibSections)
{
    struct row {
        const char *path;
        bool dib_sections;
    };
    const row rows[] = {{"?driver/msw/clipboard", false}, {"?driver/msw/'pic.emf'", false}, {"?driver/msw/own", true}};
    for (const row &r : rows) {
        TC_Open_Segment(r.path);
        TC_Set_Driver_Options("no update interrupts, subscreen=(-0.5,0.5,-0.5,0.5)");
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(r.path);
        TC_Update_Display();
        ASSERT_NE(driver, nullptr) << r.path;
        tt_display *display = driver->display;
        ASSERT_NE(display, nullptr) << r.path;
        tt_msw_data *msw = msw_data(display);
        ASSERT_NE(msw, nullptr) << r.path;
        EXPECT_EQ(display->own_actions.create_image != standard_driver_actions().create_image, r.dib_sections)
            << r.path;
        tt_image *image = nullptr;
        intptr_t handle = 0;
        ASSERT_EQ(display->own_actions.create_image(display->root_rendition, 24, 10, IMAGE_BGRA, &image, &handle), -1)
            << r.path;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(handle != 0, r.dib_sections) << r.path;
        EXPECT_EQ(msw->dib_sections != nullptr, r.dib_sections) << r.path;
        display->own_actions.release_image(display->root_rendition, image, handle);
        EXPECT_EQ(msw->dib_sections, nullptr);
        TC_Delete_Segment(r.path);
        TC_Update_Display();
    }
}

} // namespace
