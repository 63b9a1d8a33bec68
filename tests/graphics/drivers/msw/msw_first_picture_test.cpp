// The first GDI picture: an own window on the headless true-colour desktop
// showing a white window with a red polygon over the left half of the
// camera field, read back from the window's client surface, drawn
// directly and through the back buffer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

constexpr uint32_t RED = 0xFF0000, WHITE = 0xFFFFFF, BLUE = 0x0000FF;

/* Every pixel is `left` strictly left of the middle column band and
 * `right` strictly right of it, and no third colour appears anywhere. The
 * polygon's edges may fall one pixel either way: the middle columns and
 * the outermost rows and columns of the window, which its edges run
 * along, are not checked for their side. */
void expect_halves(const picture &p, uint32_t left, uint32_t right)
{
    ASSERT_GT(p.width, 4);
    std::map<uint32_t, int> colours;
    int wrong = 0;
    const int32_t middle = p.width / 2;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const uint32_t c = p.at(x, y);
            ++colours[c];
            if (y == 0 || y == p.height - 1 || x == 0 || x == p.width - 1)
                continue;
            if ((x < middle - 1 && c != left) || (x > middle && c != right))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(colours.size(), 2u);
    EXPECT_GT(colours[left], 0);
    EXPECT_GT(colours[right], 0);
}

driver_action_types::finish_picture_action g_finish = nullptr;
bool g_interrupt = false;
bool g_seen_before_copy = false;
picture g_before_copy;

/* Wraps the display's finish_picture: remembers what the window showed
 * before it ran, and marks the update interrupted when asked. */
void watched_finish_picture(tt_net_rendition *rendition, int32_t show)
{
    tt_display *display = rendition_display(rendition);
    if (tt_msw_data *msw = msw_data(display)) {
        g_before_copy = read_window(msw->window);
        g_seen_before_copy = true;
    }
    if (g_interrupt)
        display->interruption.interrupted = -1;
    g_finish(rendition, show);
}

class MswFirstPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::select_backend(ui::Backend::Headless);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        TC_Reset_System();
        g_interrupt = false;
        g_seen_before_copy = false;
    }
    void TearDown() override { TC_Reset_System(); }

    /* A 300 x 200 own window without frame, border or control area, a
     * white window and a red polygon over the left half of a stretched
     * camera field. */
    static tt_display *draw_scene(const char *buffering)
    {
        TC_Open_Segment("?driver/msw/picture");
        TC_Set_Driver_Options("no border, no control area, no update interrupts, subscreen=(-0.2929688,0.2929688,"
                              "-0.2604167,0.2604167)");
        TC_Set_Driver_Options(buffering);
        TC_Set_Window_Frame("off");
        TC_Set_Color("window=white, faces=red");
        TC_Set_Visibility("edges=off, lines=off, markers=off");
        TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
        const float left_half[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
        TC_Insert_Polygon(4, left_half);
        TC_Close_Segment();
        tt_driver *driver = find_started_driver("?driver/msw/picture");
        if (!driver || !driver->display)
            return nullptr;
        g_finish = driver->display->own_actions.finish_picture;
        driver->display->own_actions.finish_picture = watched_finish_picture;
        TC_Update_Display();
        return driver->display;
    }
};

TEST_F(MswFirstPictureTest, ARedPolygonOverTheLeftHalfOfAWhiteWindow)
{
    tt_display *display = draw_scene("no double-buffering");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_NE(msw->window, platform::kNullHandle);
    EXPECT_FALSE(msw->double_buffering);
    const picture p = read_window(msw->window);
    save_png(p, "msw_first_picture.png");
    EXPECT_NEAR(p.width, 300, 2);
    EXPECT_NEAR(p.height, 200, 2);
    expect_halves(p, RED, WHITE);
}

TEST_F(MswFirstPictureTest, WithDoubleBufferingThePictureAppearsWithTheCopy)
{
    tt_display *display = draw_scene("double-buffering");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    ASSERT_TRUE(msw->double_buffering);
    // Before finish_picture copied the back buffer the window showed no
    // red; afterwards it shows the picture.
    ASSERT_TRUE(g_seen_before_copy);
    int red_before = 0;
    for (uint32_t c : g_before_copy.pixels)
        red_before += c == RED;
    EXPECT_EQ(red_before, 0);
    const picture p = read_window(msw->window);
    save_png(p, "msw_first_picture_buffered.png");
    expect_halves(p, RED, WHITE);
    EXPECT_TRUE(msw->picture_complete);

    // An update that input interrupts leaves the previous picture.
    g_interrupt = true;
    TC_Open_Segment("?driver/msw/picture");
    TC_Set_Color("faces=blue");
    TC_Close_Segment();
    TC_Update_Display();
    expect_halves(read_window(msw->window), RED, WHITE);
    // The next whole update shows the change.
    g_interrupt = false;
    TC_Open_Segment("?driver/msw/picture");
    TC_Set_Color("window=white");
    TC_Close_Segment();
    TC_Update_Display();
    expect_halves(read_window(msw->window), BLUE, WHITE);
}

} // namespace

namespace {

TEST_F(MswFirstPictureTest, ClosingTheOwnWindowEndsTheDisplayAtItsNextPicture)
{
    tt_display *display = draw_scene("no double-buffering");
    ASSERT_NE(display, nullptr);
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);
    const platform::Handle window = msw->window;
    ASSERT_EQ(ui::inject_close(window), platform::Status::Ok);
    TC_Open_Segment("?driver/msw/picture");
    TC_Set_Color("faces=blue");
    TC_Close_Segment();
    TC_Update_Display();
    EXPECT_FALSE(ui::is_window(window));
    EXPECT_EQ(display->driver_private, nullptr);
    // Later updates reach no device.
    TC_Open_Segment("?driver/msw/picture");
    TC_Set_Color("faces=red");
    TC_Close_Segment();
    TC_Update_Display();
}

} // namespace
