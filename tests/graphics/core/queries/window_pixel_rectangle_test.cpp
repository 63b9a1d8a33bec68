// The window pixel rectangle of a pass: a window region mapped into whole
// pixels, the whole window, and the rectangle a rendition carries.
#include <gtest/gtest.h>

#include <array>

#include "update/window_pixel_rectangle.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

class WindowPixelRectangleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Pixel_Rectangle_Test");
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        rendition_ = new_display_rendition(display_);
        // A window of 100 x 50 pixels, fully visible.
        tt_extent_rendition *e = rendition_->extent;
        const float extents[4] = {0, 100, 0, 50};
        const int32_t pixels[4] = {0, 99, 0, 49};
        std::copy(extents, extents + 4, e->extents);
        std::copy(pixels, pixels + 4, e->pixel_extents);
        std::copy(pixels, pixels + 4, e->visible_pixel_extents);
    }
    void TearDown() override
    {
        free_net_rendition(rendition_);
        pool_free(sizeof(tt_display), display_);
        TC_Reset_System();
    }
    std::array<int32_t, 4> rectangle() const
    {
        const int32_t *r = rendition_->transform->pixel_rectangle;
        return {r[0], r[1], r[2], r[3]};
    }
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
};

TEST_F(WindowPixelRectangleTest, ARegionMapsToWholePixelsInsideTheWindow)
{
    // The right half and the lower half: centre 50, 25, half sizes 50, 25.
    // left = floor(50 + 0.499) = 50, right = floor(100 - 0.5) = 99,
    // bottom = floor(0 + 0.499) = 0, top = floor(25 - 0.5) = 24.
    const tt_window_bounds half = {0.0f, 1.0f, -1.0f, 0.0f};
    rendition_ = compute_window_pixel_rectangle(rendition_, &half);
    EXPECT_EQ(rectangle(), (std::array<int32_t, 4>{50, 99, 0, 24}));
    EXPECT_TRUE(rendition_->transform->flags & TRANSFORM_SOME_OF_WINDOW);
    EXPECT_FALSE(rendition_->transform->flags & TRANSFORM_ALL_OF_WINDOW);
    const int32_t *copy = rendition_->transform->unframed_rectangle;
    EXPECT_EQ((std::array<int32_t, 4>{copy[0], copy[1], copy[2], copy[3]}), rectangle()) << "both copies";
}

TEST_F(WindowPixelRectangleTest, ARegionBeyondTheWindowIsClippedToIt)
{
    const tt_window_bounds beyond = {-3.0f, 3.0f, -0.5f, 5.0f};
    rendition_ = compute_window_pixel_rectangle(rendition_, &beyond);
    // bottom = floor(25 - 12.5 + 0.499) = 12; the rest is the window's edge.
    EXPECT_EQ(rectangle(), (std::array<int32_t, 4>{0, 99, 12, 49}));
}

TEST_F(WindowPixelRectangleTest, WholeWindowDrawingTakesTheVisibleWindow)
{
    rendition_->extent->visible_pixel_extents[1] = 79;  // an enclosing window cuts it
    display_->windows.whole_window_drawing = 1;
    const tt_window_bounds small = {-0.1f, 0.1f, -0.1f, 0.1f};
    rendition_ = compute_window_pixel_rectangle(rendition_, &small);
    EXPECT_EQ(rectangle(), (std::array<int32_t, 4>{0, 79, 0, 49}));
    EXPECT_EQ(rendition_->transform->flags & (TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW),
              TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW);
}

TEST_F(WindowPixelRectangleTest, TheCarriedRectangleIsClippedAndJudged)
{
    struct row {
        std::array<int32_t, 4> carried;
        std::array<int32_t, 4> expected;
        bool some, all;
    };
    const row rows[] = {
        {{10, 20, 10, 20}, {10, 20, 10, 20}, true, false},     // inside: kept, flags as they were
        {{-50, 500, -5, 90}, {0, 99, 0, 49}, true, true},       // covers the window: all of it
        {{200, 300, 0, 10}, {200, 99, 0, 10}, false, false},    // outside: empty
    };
    for (const row &r : rows) {
        tt_net_rendition *c = clone_net_rendition(rendition_);
        c = modify_transform_rendition(c);
        std::copy(r.carried.begin(), r.carried.end(), c->transform->pixel_rectangle);
        c->transform->flags |= TRANSFORM_SOME_OF_WINDOW;
        tt_net_rendition *out = compute_window_pixel_rectangle(c, nullptr);
        EXPECT_EQ(out, c) << "a root of count 1 is changed in place";
        const int32_t *p = out->transform->pixel_rectangle;
        EXPECT_EQ((std::array<int32_t, 4>{p[0], p[1], p[2], p[3]}), r.expected);
        EXPECT_EQ((out->transform->flags & TRANSFORM_SOME_OF_WINDOW) != 0, r.some);
        EXPECT_EQ((out->transform->flags & TRANSFORM_ALL_OF_WINDOW) != 0, r.all);
        free_net_rendition(out);
    }
    EXPECT_EQ(rectangle(), (std::array<int32_t, 4>{-1, 1, -1, 1})) << "the shared root is untouched";
}

TEST_F(WindowPixelRectangleTest, AParentTwoHundredPixelsWide)
{
    // Float extent 0 .. 199 in x and y: centre 99.5, half size 99.5. A
    // window from -0.5 to 0.5: left = floor(99.5 - 49.75 + 0.499) = 50,
    // right = floor(99.5 + 49.75 - 0.5) = 148.
    tt_extent_rendition *e = rendition_->extent;
    const float extents[4] = {0, 199, 0, 199};
    const int32_t pixels[4] = {0, 199, 0, 199};
    std::copy(extents, extents + 4, e->extents);
    std::copy(pixels, pixels + 4, e->pixel_extents);
    std::copy(pixels, pixels + 4, e->visible_pixel_extents);
    const tt_window_bounds middle = {-0.5f, 0.5f, -0.5f, 0.5f};
    rendition_ = compute_window_pixel_rectangle(rendition_, &middle);
    EXPECT_EQ(rectangle(), (std::array<int32_t, 4>{50, 148, 50, 148}));
    EXPECT_TRUE(rendition_->transform->flags & TRANSFORM_SOME_OF_WINDOW);
    EXPECT_FALSE(rendition_->transform->flags & TRANSFORM_ALL_OF_WINDOW);

    // Without an extent, a carried rectangle equal to the parent's is all
    // of the window.
    tt_net_rendition *c = modify_transform_rendition(clone_net_rendition(rendition_));
    std::copy(pixels, pixels + 4, c->transform->pixel_rectangle);
    c->transform->flags &= ~(TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW);
    c = compute_window_pixel_rectangle(c, nullptr);
    EXPECT_EQ(c->transform->flags & (TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW),
              TRANSFORM_SOME_OF_WINDOW | TRANSFORM_ALL_OF_WINDOW);
    free_net_rendition(c);
}

TEST_F(WindowPixelRectangleTest, FloorRoundsNegativeEdgesDown)
{
    // A parent at -100 .. 99: centre -0.5, half size 99.5. The left tenth:
    // left = floor(-0.5 - 99.5 + 0.499) = floor(-99.501) = -100 and
    // right = floor(-0.5 - 89.55 - 0.5) = floor(-90.55) = -91; truncation
    // would give -99 and -90.
    tt_extent_rendition *e = rendition_->extent;
    const float extents[4] = {-100, 99, -100, 99};
    const int32_t pixels[4] = {-100, 99, -100, 99};
    std::copy(extents, extents + 4, e->extents);
    std::copy(pixels, pixels + 4, e->pixel_extents);
    std::copy(pixels, pixels + 4, e->visible_pixel_extents);
    const tt_window_bounds left_tenth = {-1.0f, -0.9f, -1.0f, -0.9f};
    rendition_ = compute_window_pixel_rectangle(rendition_, &left_tenth);
    EXPECT_EQ(rectangle(), (std::array<int32_t, 4>{-100, -91, -100, -91}));
}

} // namespace
