// One scene through the GDI driver's three hard outputs at once: an
// enhanced metafile file, the clipboard and the configured printer. The
// metafile is read record by record, the page PNG decoded. And where a
// display holds its images: DIB sections on screens only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "geometry/image.h"
#include "msw/msw_internal.h"
#include "platform/config/config.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace gdi = platform::gdi;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t EMR_HEADER = 1, EMR_POLYGON = 3, EMR_EOF = 14, EMR_POLYGON16 = 86;

/* The record types of an enhanced metafile in order; empty when the bytes
 * are not a whole chain of records. */
std::vector<uint32_t> emf_record_types(const std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> types;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t type = 0, size = 0;
        std::memcpy(&type, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (size < 8 || size % 4 || at + size > bytes.size())
            return {};
        types.push_back(type);
        at += size;
    }
    return at == bytes.size() ? types : std::vector<uint32_t>{};
}

bool holds_polygon(const std::vector<uint32_t> &types)
{
    if (types.size() < 2 || types.front() != EMR_HEADER || types.back() != EMR_EOF)
        return false;
    for (uint32_t type : types)
        if (type == EMR_POLYGON || type == EMR_POLYGON16)
            return true;
    return false;
}

class MswEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ui::select_backend(platform::ui::Backend::Headless);
        folder_ = fs::temp_directory_path() / ("msw_end_to_end_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "pages");
        previous_ = fs::current_path();
        fs::current_path(folder_);
        setenv("TOLVAR_CONFIG_DIR", (folder_ / "config").c_str(), 1);
        empty_clipboard();
        TC_Reset_System();
    }
    void TearDown() override
    {
        TC_Reset_System();
        empty_clipboard();
        fs::current_path(previous_);
        unsetenv("TOLVAR_CONFIG_DIR");
        fs::remove_all(folder_);
    }
    static void empty_clipboard()
    {
        if (gdi::open_clipboard(platform::kNullHandle)) {
            gdi::empty_clipboard();
            gdi::close_clipboard();
        }
    }
    fs::path folder_, previous_;
};

TEST_F(MswEndToEndTest, OneSceneGoesToAMetafileTheClipboardAndAPrintedPage)
{
    namespace config = platform::config;
    ASSERT_EQ(config::set_profile_string("windows", "device", "Test Printer,testdrv,LPT1:"), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "folder", (folder_ / "pages").string()),
              platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "width", "200"), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("printer Test Printer", "height", "300"), platform::Status::Ok);

    // Five corners, so that no output records it as a rectangle.
    TC_Open_Segment("/scene");
    TC_Set_Color("faces=red");
    const float pentagon[15] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.7f, 0.2f, 0, 0, 0.7f, 0, -0.7f, 0.2f, 0};
    TC_Insert_Polygon(5, pentagon);
    TC_Close_Segment();
    const char *outputs[] = {"?driver/msw/'scene.emf'", "?driver/msw/clipboard", "?driver/msw/printer"};
    for (const char *output : outputs) {
        TC_Open_Segment(output);
        TC_Set_Driver_Options("no update interrupts");
        TC_Set_Color("window=white");
        TC_Include_Segment("/scene");
        TC_Close_Segment();
        // An instance starts when it is first looked for.
        EXPECT_NE(find_started_driver(output), nullptr) << output;
    }
    TC_Update_Display();
    for (const char *output : outputs)
        TC_Delete_Segment(output);
    TC_Update_Display();

    ASSERT_TRUE(fs::exists("scene.emf"));
    std::ifstream in("scene.emf", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(holds_polygon(emf_record_types(file)));

    ASSERT_TRUE(gdi::open_clipboard(platform::kNullHandle));
    const platform::Handle metafile = gdi::get_clipboard_data(gdi::kClipEnhMetafile);
    gdi::close_clipboard();
    ASSERT_NE(metafile, platform::kNullHandle);
    EXPECT_TRUE(holds_polygon(emf_record_types(gdi::enh_metafile_bytes(metafile))));

    std::vector<fs::path> pages;
    for (const auto &entry : fs::directory_iterator(folder_ / "pages"))
        pages.push_back(entry.path());
    ASSERT_EQ(pages.size(), 1u);
    platform::image::Image page;
    ASSERT_EQ(platform::image::load_file(pages[0].string(), page), platform::Status::Ok);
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
