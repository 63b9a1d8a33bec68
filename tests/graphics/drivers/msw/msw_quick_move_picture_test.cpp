// Quick moves and window backgrounds on the GDI own window. A quick-moved
// segment (a filled circle, then a sphere) is drawn by XOR after the tree
// and erased by the next cycle's undraw: moved twice, the window equals
// the picture without it except where it stands now. A solid window
// colour fills every client pixel; a hatched window pattern gives only the
// window and contrast colours, repeating with the pattern's period. The
// pictures are read back from the window's client surface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "draw/default_update.h"
#include "draw/hidden_surface_passes.h"
#include "draw/quick_move_drawing.h"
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
constexpr uint32_t RED = 0xFF0000;

/* The rendition the window's marker was drawn with: the quick moves are
 * drawn with it, as the walk would hand them over. */
tt_net_rendition *g_window_rendition = nullptr;

void keep_rendition(tt_net_rendition *rendition, tt_object_header *)
{
    if (g_window_rendition)
        return;
    g_window_rendition = rendition;
    ++rendition->reference_count;
}

class MswQuickMovePictureTest : public MswPictureTest {
protected:
    void SetUp() override
    {
        MswPictureTest::SetUp();
        g_window_rendition = nullptr;
    }
    void TearDown() override
    {
        if (display_) {
            free_quick_move_list(display_, &display_->quick_moves.draw);
            free_quick_move_list(display_, &display_->quick_moves.undraw);
        }
        free_net_rendition(g_window_rendition);
        g_window_rendition = nullptr;
        MswPictureTest::TearDown();
    }

    /* Opens the window segment: no frame, an orthographic camera looking
     * at z = 0 with 2 units across the window's height (100 pixels a
     * unit). */
    static void open_window(const char *segment)
    {
        open_picture_window(segment);
        const float position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        TC_Set_Camera(position, target, up, "orthographic", 2.0, 2.0);
    }

    /* Closes the window segment and updates the display; answers the
     * window's picture, also written as `png`. */
    picture update(const char *segment, const char *png)
    {
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(segment);
        EXPECT_NE(driver, nullptr);
        if (!driver || !driver->display)
            return picture{};
        display_ = driver->display;
        TC_Update_Display();
        return read(png);
    }

    picture read(const char *png) const
    {
        tt_msw_data *msw = msw_data(display_);
        EXPECT_NE(msw, nullptr);
        if (!msw)
            return picture{};
        const picture p = read_window(msw->window);
        save_png(p, png);
        return p;
    }

    /* One update cycle of the quick moves alone, as the update action runs
     * it around an unchanged tree: the previous quick moves erased, then
     * `chain` (or nothing) drawn. */
    void quick_move_cycle(tt_object_header *chain)
    {
        ASSERT_NE(g_window_rendition, nullptr);
        tt_driver_actions &actions = *display_->actions;
        display_->change_word = 0;
        actions.start_update(display_);
        actions.init_picture(g_window_rendition);
        actions.undraw_quick_moves(g_window_rendition);
        if (chain)
            append_quick_move_entry(display_, g_window_rendition, chain);
        actions.draw_quick_moves(g_window_rendition);
        actions.finish_picture(g_window_rendition, 0);
        actions.finish_update(display_);
    }

    /* The pixels where `now` differs from `base`, as (x, y). */
    static std::vector<std::pair<int32_t, int32_t>> differences(const picture &base, const picture &now)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t y = 0; y < base.height; ++y)
            for (int32_t x = 0; x < base.width; ++x)
                if (base.at(x, y) != now.at(x, y))
                    out.emplace_back(x, y);
        return out;
    }

    /* The mover's picture: every changed pixel lies within `radius` units
     * (plus two pixels) of the centre (x units right of the window's
     * centre), and the pixel at its centre changed. */
    static void only_at(const picture &base, const picture &now, float x, float radius, const char *what)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(now.width, base.width);
        ASSERT_EQ(now.height, base.height);
        const double cx = base.width / 2.0 + 100.0 * x, cy = base.height / 2.0;
        const double limit = 100.0 * radius + 2.0;
        const auto changed = differences(base, now);
        ASSERT_FALSE(changed.empty());
        int32_t outside = 0;
        for (const auto &[px, py] : changed)
            outside += std::hypot(px + 0.5 - cx, py + 0.5 - cy) > limit;
        EXPECT_EQ(outside, 0) << "pixels changed away from the mover's place";
        EXPECT_NE(now.at(static_cast<int32_t>(cx), static_cast<int32_t>(cy)),
                  base.at(static_cast<int32_t>(cx), static_cast<int32_t>(cy)));
    }

    /* Runs the quick moves of `chains` (placed at `xs`) over the window's
     * picture; the last cycle moves nothing, which erases the last one. */
    void move_through(const std::vector<tt_object_header *> &chains, const std::vector<float> &xs, float radius,
                      const picture &base, const std::string &name)
    {
        display_->quick_moves.method = QUICK_MOVES_METHOD_XOR;
        for (size_t k = 0; k < chains.size(); ++k) {
            quick_move_cycle(chains[k]);
            const std::string png = name + "_" + std::to_string(k) + ".png";
            only_at(base, read(png.c_str()), xs[k], radius, png.c_str());
        }
        quick_move_cycle(nullptr);
        EXPECT_TRUE(differences(base, read((name + "_gone.png").c_str())).empty()) << "no trace is left";
        EXPECT_EQ(display_->quick_moves.undraw, nullptr);
    }

    /* The scene under the movers: a green band across the window's middle
     * (the movers cross it) and the marker that hands over the window's
     * rendition. */
    static void insert_scene()
    {
        TC_Define_Callback_Name("msw keep rendition", reinterpret_cast<TC_Callback_Routine>(&keep_rendition));
        // A light facing the viewer: an unlit sphere would be black, which
        // XOR draws as no change at all.
        TC_Insert_Distant_Light(0, 0, -1);
        TC_Set_Color("window=white, faces=blue, edges=black");
        TC_Set_Visibility("faces=on, edges=off, lines=off, markers=on, vertices=off, text=off");
        TC_Open_Segment("band");
        TC_Set_Color("faces=green");
        const float band[12] = {-1.2f, -0.1f, 0, 1.2f, -0.1f, 0, 1.2f, 0.05f, 0, -1.2f, 0.05f, 0};
        TC_Insert_Polygon(4, band);
        TC_Close_Segment();
        TC_Open_Segment("hand-over");
        TC_Set_Callback("draw 3d marker=msw keep rendition");
        TC_Insert_Marker(0, 0, 0);
        TC_Close_Segment();
    }

    /* A segment outside every window holding one mover; answers its
     * geometry chain. */
    static tt_object_header *mover(const std::string &path, void (*insert)())
    {
        TC_Open_Segment(path.c_str());
        insert();
        TC_Close_Segment();
        tt_segment *s = find_one_segment(path.c_str());
        return s ? s->geometry : nullptr;
    }

    tt_display *display_ = nullptr;
};

constexpr float RADIUS = 0.2f;
float g_centre = 0.0f;

void insert_disc()
{
    const float a[3] = {g_centre + RADIUS, 0, 0}, b[3] = {g_centre, RADIUS, 0}, c[3] = {g_centre - RADIUS, 0, 0};
    TC_Insert_Circle(a, b, c);
}

void insert_sphere()
{
    const float centre[3] = {g_centre, 0, 0};
    TC_KInsert_Sphere(centre, RADIUS, nullptr, nullptr);
}

TEST_F(MswQuickMovePictureTest, AFilledCircleMovedTwiceLeavesNoTraceOfItsEarlierPlaces)
{
    open_window("?driver/msw/quick");
    insert_scene();
    const picture base = update("?driver/msw/quick", "msw_quick_base.png");
    ASSERT_GT(base.width, 0);
    ASSERT_NE(g_window_rendition, nullptr);
    const std::vector<float> xs = {-0.5f, 0.0f, 0.45f};
    std::vector<tt_object_header *> chains;
    for (size_t k = 0; k < xs.size(); ++k) {
        g_centre = xs[k];
        chains.push_back(mover("/movers/disc" + std::to_string(k), &insert_disc));
        ASSERT_NE(chains.back(), nullptr);
    }
    move_through(chains, xs, RADIUS, base, "msw_quick_disc");
}

TEST_F(MswQuickMovePictureTest, ASphereMovedTwiceLeavesNoTraceOfItsEarlierPlaces)
{
    open_window("?driver/msw/sphere");
    insert_scene();
    const picture base = update("?driver/msw/sphere", "msw_quick_sphere_base.png");
    ASSERT_GT(base.width, 0);
    ASSERT_NE(g_window_rendition, nullptr);
    const std::vector<float> xs = {-0.5f, 0.0f, 0.45f};
    std::vector<tt_object_header *> chains;
    for (size_t k = 0; k < xs.size(); ++k) {
        g_centre = xs[k];
        chains.push_back(mover("/movers/sphere" + std::to_string(k), &insert_sphere));
        ASSERT_NE(chains.back(), nullptr);
    }
    move_through(chains, xs, RADIUS, base, "msw_quick_sphere");
}

/* ---- window backgrounds ---- */

TEST_F(MswQuickMovePictureTest, ASolidWindowColourFillsEveryClientPixel)
{
    open_window("?driver/msw/solid");
    TC_Set_Color("window=red");
    const picture p = update("?driver/msw/solid", "msw_background_solid.png");
    ASSERT_GT(p.width, 0);
    int64_t other = 0;
    for (uint32_t c : p.pixels)
        other += c != RED;
    EXPECT_EQ(other, 0);
}

TEST_F(MswQuickMovePictureTest, AHatchedWindowShowsOnlyItsTwoColoursRepeatingWithThePatternsPeriod)
{
    open_window("?driver/msw/hatched");
    TC_Set_Color("window=white, window contrast=red");
    TC_Set_Window_Pattern("#");
    const picture p = update("?driver/msw/hatched", "msw_background_hatched.png");
    ASSERT_GT(p.width, 16);
    int64_t white = 0, red = 0, other = 0;
    for (uint32_t c : p.pixels) {
        white += c == WHITE;
        red += c == RED;
        other += c != WHITE && c != RED;
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(white, 0);
    EXPECT_GT(red, 0);
    // The smallest shift that repeats the picture along x, and along y.
    auto period_along = [&](int32_t dx, int32_t dy) {
        for (int32_t shift = 1; shift <= 16; ++shift) {
            int64_t breaks = 0;
            for (int32_t y = 0; y + shift * dy < p.height; ++y)
                for (int32_t x = 0; x + shift * dx < p.width; ++x)
                    breaks += p.at(x, y) != p.at(x + shift * dx, y + shift * dy);
            if (breaks == 0)
                return shift;
        }
        return 0;
    };
    const int32_t period = period_along(1, 0);
    EXPECT_EQ(period_along(0, 1), period);
    ASSERT_GT(period, 1) << "a hatch, not a solid fill";
    EXPECT_LE(period, 8);
    // "#" crosses lines: the pattern's lines take the contrast colour and
    // its gaps the window colour (the fill's face colour), as on every path
    // that draws a pattern, so a cell of the period holds a whole row and
    // a whole column of the contrast colour.
    int32_t full_rows = 0, full_columns = 0;
    for (int32_t k = 0; k < period; ++k) {
        bool row = true, column = true;
        for (int32_t j = 0; j < period; ++j) {
            row = row && p.at(j, k) == RED;
            column = column && p.at(k, j) == RED;
        }
        full_rows += row, full_columns += column;
    }
    EXPECT_GE(full_rows, 1);
    EXPECT_GE(full_columns, 1);
    EXPECT_LT(full_rows, period);
}

} // namespace
