// A sphere and a cylinder on the GDI own window: unlit red faces on a
// white window, edges off, seen along -z through a stretched camera that
// maps x = -1..1 across the window's 300 columns and y = -1..1 across its
// 200 rows. The sphere (radius 0.4 at x = -0.5) shows as an ellipse of
// half-axes 60 and 40 pixels, the cylinder (radius 0.25 from y = -0.6 to
// 0.6 at x = 0.5) as a rectangle of 75 by 120 pixels; both are the
// standard actions' strips filled by GDI. The shapes are read back from
// the window's client surface and their pixels counted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "attributes/driver.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_lookup.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

constexpr uint32_t RED = 0xFF0000, WHITE = 0xFFFFFF;

class MswAnalyticSolidsPictureTest : public MswPictureTest {};

/* Red pixels in the columns [from, to). */
int32_t red_pixels(const picture &p, int32_t from, int32_t to, int32_t *top, int32_t *bottom, int32_t *left,
                   int32_t *right)
{
    int32_t count = 0;
    *top = p.height, *bottom = -1, *left = p.width, *right = -1;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = from; x < to; ++x)
            if (p.at(x, y) == RED) {
                ++count;
                *top = std::min(*top, y), *bottom = std::max(*bottom, y);
                *left = std::min(*left, x), *right = std::max(*right, x);
            }
    return count;
}

TEST_F(MswAnalyticSolidsPictureTest, SphereAndCylinderCoverTheirOutlines)
{
    open_picture_window("?driver/msw/solids");
    TC_Set_Color("window=white, faces=red");
    TC_Set_Visibility("faces=on, edges=off, lines=off, markers=off, vertices=off, text=off");
    TC_Set_Camera_By_Volume("stretched", -1.0, 1.0, -1.0, 1.0);
    const float centre[3] = {-0.5f, 0.0f, 0.0f};
    TC_KInsert_Sphere(centre, 0.4, nullptr, nullptr);
    const float first[3] = {0.5f, -0.6f, 0.0f}, second[3] = {0.5f, 0.6f, 0.0f};
    TC_KInsert_Cylinder(first, second, 0.25, "both");
    TC_Close_Segment();

    tt_driver *driver = find_started_driver("?driver/msw/solids");
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->display, nullptr);
    TC_Update_Display();
    tt_msw_data *msw = msw_data(driver->display);
    ASSERT_NE(msw, nullptr);
    const picture p = read_window(msw->window);
    save_png(p, "msw_analytic_solids.png");
    ASSERT_NEAR(p.width, 300, 2);
    ASSERT_NEAR(p.height, 200, 2);

    const int32_t half = p.width / 2;
    int32_t top, bottom, left, right;
    // The sphere: the default level draws a 24-sided outline, which
    // covers 98.9% of the ellipse.
    const int32_t sphere = red_pixels(p, 0, half, &top, &bottom, &left, &right);
    const double ellipse = M_PI * 60.0 * 40.0;
    EXPECT_NEAR(sphere, 0.989 * ellipse, 0.04 * ellipse);
    EXPECT_NEAR(right - left + 1, 120, 3);
    EXPECT_NEAR(bottom - top + 1, 80, 3);
    EXPECT_NEAR((left + right) / 2.0, (p.width - 1) * 0.25, 2.0);
    EXPECT_NEAR((top + bottom) / 2.0, (p.height - 1) / 2.0, 2.0);

    // The cylinder: a side view of its 24 sides spans its full diameter.
    const int32_t cylinder = red_pixels(p, half, p.width, &top, &bottom, &left, &right);
    EXPECT_NEAR(cylinder, 75.0 * 120.0, 0.04 * 75.0 * 120.0);
    EXPECT_NEAR(right - left + 1, 75, 3);
    EXPECT_NEAR(bottom - top + 1, 120, 3);
    EXPECT_NEAR((left + right) / 2.0, (p.width - 1) * 0.75, 2.0);

    // Nothing else is drawn: the rest stays white.
    int32_t other = 0;
    for (uint32_t c : p.pixels)
        other += c != RED && c != WHITE;
    EXPECT_EQ(other, 0);
    EXPECT_EQ(p.at(2, 2), WHITE);
}

} // namespace
