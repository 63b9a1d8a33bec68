// Circles and a region with a hole on the GDI own window, through a whole
// update: a filled circle facing an orthographic camera reaches GDI as one
// Ellipse (two with its edges), its disc covers the pixels of its radius,
// and a square with a square hole colours exactly the ring around a white
// hole. The pictures are read back from the window's client surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "draw/polygon_with_holes.h"
#include "msw/msw_internal.h"
#include "msw_window_picture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/driver_lookup.h"
#include "update/net_rendition.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

/* The ring: a square of side 0.8 around the origin with a hole of side
 * 0.4, drawn in place of the marker that carries the callback. */
void draw_ring(tt_net_rendition *rendition, tt_object_header *)
{
    const float points[24] = {-0.4f, -0.4f, 0, 0.4f,  -0.4f, 0, 0.4f, 0.4f,  0, -0.4f, 0.4f,  0,
                              -0.2f, -0.2f, 0, -0.2f, 0.2f,  0, 0.2f, 0.2f,  0, 0.2f,  -0.2f, 0};
    const int32_t lengths[2] = {4, 4};
    tt_contour_set *set = new_contour_set(8, points, 2, lengths);
    rendition->display->actions->draw_3d_polygon_with_holes(rendition, &set->header);
    release_reference(&set->header);
}

class MswConicPictureTest : public MswPictureTest {
protected:
    void TearDown() override
    {
        gdi::set_call_recording(false);
        MswPictureTest::TearDown();
    }

    /* Opens the window segment: white, no frame, faces blue, an
     * orthographic camera looking at z = 0 with 2 units across the
     * window's height. */
    void open_window(const char *segment, const char *visibility)
    {
        open_picture_window(segment);
        TC_Set_Color("window=white, faces=blue, edges=black");
        TC_Set_Visibility(visibility);
        const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        TC_Set_Camera(position, target, up, "orthographic", 2.0, 2.0);
    }

    picture update(const char *segment, const char *png)
    {
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(segment);
        EXPECT_NE(driver, nullptr);
        if (!driver || !driver->display)
            return picture{};
        gdi::set_call_recording(true);
        TC_Update_Display();
        gdi::set_call_recording(false);
        tt_msw_data *msw = msw_data(driver->display);
        EXPECT_NE(msw, nullptr);
        if (!msw)
            return picture{};
        const picture p = read_window(msw->window);
        save_png(p, png);
        return p;
    }

    static std::vector<gdi::RecordedCall> calls_of(gdi::Call kind)
    {
        std::vector<gdi::RecordedCall> out;
        for (const gdi::RecordedCall &c : gdi::recorded_calls())
            if (c.call == kind)
                out.push_back(c);
        return out;
    }

    static void insert_circle(float radius)
    {
        const float a[3] = {radius, 0, 0}, b[3] = {0, radius, 0}, c[3] = {-radius, 0, 0};
        TC_Insert_Circle(a, b, c);
    }
};

TEST_F(MswConicPictureTest, AFilledCircleIsOneEllipseAndItsDiscHasTheAreaOfItsRadius)
{
    open_window("?driver/msw/disc", "faces=on, edges=off, lines=off, markers=off, vertices=off, text=off");
    insert_circle(0.4f);
    const picture p = update("?driver/msw/disc", "msw_conic_disc.png");
    ASSERT_GT(p.width, 0);
    const std::vector<gdi::RecordedCall> ellipses = calls_of(gdi::Call::Ellipse);
    ASSERT_EQ(ellipses.size(), 1u);
    EXPECT_TRUE(calls_of(gdi::Call::Polygon).empty()) << "not tessellated";
    const int32_t *box = ellipses[0].box;
    const double rx = (box[2] - box[0] - 1) / 2.0, ry = (box[3] - box[1] - 1) / 2.0;
    EXPECT_EQ(rx, ry);
    EXPECT_NEAR(rx, 40.0, 1.0) << "0.4 units at 100 pixels a unit";
    int64_t covered = 0;
    for (uint32_t c : p.pixels)
        covered += c != WHITE;
    // GDI paints the box's 2r + 1 pixels across: about pi (r + 0.5)^2
    // pixels. Our GDI layer paints the pixels whose centres lie within r of
    // the box's centre pixel, about pi r^2, half a pixel less all round;
    // the count lies within 2% of one of the two.
    const double gdi_disc = M_PI * (rx + 0.5) * (rx + 0.5), centre_disc = M_PI * rx * rx;
    EXPECT_GE(static_cast<double>(covered), centre_disc * 0.98);
    EXPECT_LE(static_cast<double>(covered), gdi_disc * 1.02);
    const int32_t cx = (box[0] + box[2] - 1) / 2, cy = (box[1] + box[3] - 1) / 2;
    EXPECT_NE(p.at(cx, cy), WHITE);
    EXPECT_EQ(p.at(cx + static_cast<int32_t>(rx) + 3, cy), WHITE);
}

TEST_F(MswConicPictureTest, WithEdgesTheOutlineIsASecondEllipse)
{
    open_window("?driver/msw/outlined", "faces=on, edges=on, lines=off, markers=off, vertices=off, text=off");
    insert_circle(0.4f);
    update("?driver/msw/outlined", "msw_conic_outlined.png");
    const std::vector<gdi::RecordedCall> ellipses = calls_of(gdi::Call::Ellipse);
    ASSERT_EQ(ellipses.size(), 2u);
    EXPECT_EQ(std::vector<int32_t>(ellipses[0].box, ellipses[0].box + 4),
              std::vector<int32_t>(ellipses[1].box, ellipses[1].box + 4));
}

TEST_F(MswConicPictureTest, AnOutlinedCircleIsOnePolyBezierOnItsRadius)
{
    open_window("?driver/msw/outline", "faces=off, edges=on, lines=on, markers=off, vertices=off, text=off");
    insert_circle(0.4f);
    const float a[3] = {0.1f, 0.0f, 0}, b[3] = {0.0f, 0.1f, 0}, c[3] = {-0.1f, 0.0f, 0};
    TC_Insert_Circular_Chord(a, b, c);
    const picture p = update("?driver/msw/outline", "msw_conic_bezier_outline.png");
    ASSERT_GT(p.width, 0);
    const std::vector<gdi::RecordedCall> beziers = calls_of(gdi::Call::PolyBezier);
    ASSERT_EQ(beziers.size(), 1u) << "the circle; the chord never reaches PolyBezier";
    ASSERT_EQ(beziers[0].points.size(), 13u);
    // The first point lies on +x of the centre, the third quarter's end
    // straight below it: the radius is their distance.
    const platform::Point start = beziers[0].points[0], bottom = beziers[0].points[9];
    const double cx = bottom.x, cy = start.y;
    const double radius = start.x - cx;
    EXPECT_NEAR(radius, 40.0, 1.0);
    int64_t off = 0, on = 0;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (p.at(x, y) != WHITE) {
                const double d = std::hypot(x - cx, y - cy);
                if (d > radius - 1.5 && d < radius + 1.5)
                    ++on;
                else if (d > 12.0)  // the chord lies within 10 pixels
                    ++off;
            }
    EXPECT_EQ(off, 0) << "pixels off the circle";
    EXPECT_GT(on, static_cast<int64_t>(2 * M_PI * radius * 0.9));
}

TEST_F(MswConicPictureTest, ASquareWithAHoleColoursExactlyTheRing)
{
    TC_Define_Callback_Name("msw ring", reinterpret_cast<TC_Callback_Routine>(&draw_ring));
    open_window("?driver/msw/ring", "faces=on, edges=off, lines=off, markers=on, vertices=off, text=off");
    TC_Set_Callback("draw 3d marker=msw ring");
    TC_Insert_Marker(0, 0, 0);
    const picture p = update("?driver/msw/ring", "msw_conic_ring.png");
    ASSERT_GT(p.width, 0);
    // The covered pixels' box is the outer square.
    int32_t left = p.width, right = -1, top = p.height, bottom = -1;
    int64_t covered = 0;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (p.at(x, y) != WHITE) {
                ++covered;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    const int32_t side = right - left + 1;
    EXPECT_NEAR(side, 80, 2);
    EXPECT_NEAR(bottom - top + 1, 80, 2);
    // Ring area: outer minus inner, one pixel of slack per edge.
    const double outer = 80.0, inner = 40.0;
    EXPECT_NEAR(static_cast<double>(covered), outer * outer - inner * inner, 4 * outer + 4 * inner);
    const int32_t cx = (left + right) / 2, cy = (top + bottom) / 2;
    // The hole is white well inside its edges, the ring coloured well
    // inside its edges (no gaps along the merged polygons' seams).
    int32_t holes = 0, gaps = 0;
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) {
            const int32_t dx = std::abs(x - cx), dy = std::abs(y - cy);
            const int32_t d = std::max(dx, dy);
            if (d <= 17)
                holes += p.at(x, y) != WHITE;
            else if (d >= 23 && d <= 37)
                gaps += p.at(x, y) == WHITE;
        }
    EXPECT_EQ(holes, 0) << "pixels coloured inside the hole";
    EXPECT_EQ(gaps, 0) << "white pixels inside the ring";
}

TEST_F(MswConicPictureTest, AGridThroughAWholeUpdateDrawsItsLatticeLines)
{
    open_window("?driver/msw/grid", "faces=off, edges=on, lines=off, markers=off, vertices=off, text=off");
    // Lines 0.1 units (10 pixels) apart, u and v from 0 to 5.
    const float o[3] = {0, 0, 0}, a[3] = {0.1f, 0, 0}, b[3] = {0, 0.1f, 0};
    TC_KInsert_Grid("quadrilateral", o, a, b, 5, 5);
    const picture p = update("?driver/msw/grid", "msw_conic_grid.png");
    ASSERT_GT(p.width, 0);
    std::vector<int32_t> columns, rows;
    for (int32_t x = 0; x < p.width; ++x) {
        int32_t dark = 0;
        for (int32_t y = 0; y < p.height; ++y)
            dark += p.at(x, y) != WHITE;
        if (dark > 30)
            columns.push_back(x);
    }
    for (int32_t y = 0; y < p.height; ++y) {
        int32_t dark = 0;
        for (int32_t x = 0; x < p.width; ++x)
            dark += p.at(x, y) != WHITE;
        if (dark > 30)
            rows.push_back(y);
    }
    ASSERT_EQ(columns.size(), 6u);
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_NEAR(columns[i] - columns[i - 1], 10, 1);
        EXPECT_NEAR(rows[i] - rows[i - 1], 10, 1);
    }
    // Unlimited, the lines fill the window: one every 10 pixels.
    TC_Open_Segment("?driver/msw/grid");
    TC_Flush_Contents(".", "geometry");
    TC_KInsert_Grid("quadrilateral", o, a, b, 0, 0);
    const picture full = update("?driver/msw/grid", "msw_conic_grid_unlimited.png");
    int32_t full_columns = 0;
    for (int32_t x = 0; x < full.width; ++x)
        full_columns += full.at(x, full.height / 2 + 5) != WHITE;
    EXPECT_NEAR(full_columns, full.width / 10, 1);
    // Nothing outside the lattice's 50 x 50 pixels.
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (p.at(x, y) != WHITE) {
                EXPECT_GE(x, columns.front());
                EXPECT_LE(x, columns.back() + 1);
                EXPECT_GE(y, rows.front() - 1);
                EXPECT_LE(y, rows.back());
            }
}

} // namespace
