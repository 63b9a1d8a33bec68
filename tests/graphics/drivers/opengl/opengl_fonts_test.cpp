// The OpenGL driver's device fonts: its table forwards the driver-font
// slots to the GDI font layer (and names fonts as the GDI driver does);
// fonts defined, loaded, measured, rendered and freed through them.

#include <gtest/gtest.h>

#include <cstring>

#include "msw/msw_drawing.h"
#include "opengl/opengl_fonts.h"
#include "opengl/opengl_internal.h"
#include "runtime/memory_pool.h"
#include "text/driver_font.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/gdi_fonts.h"
#include "text/glyph_cache.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// The tests call the font slots of a driver action table on a bare zeroed display, with no window
// started. A font passes through the slots in order: defaults defined, one font loaded, measured,
// rendered, then freed. The display's font table is the shared state, so TearDown releases the
// driver's fonts and then that table before it frees the display's memory.
class OpenGLFontsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        // The table lives inside the display block itself, so `actions` must not be used once that
        // block is freed.
        fill_default_actions(&display_->own_actions, opengl_fill_actions);
        display_->actions = &display_->own_actions;
    }
    void TearDown() override
    {
        opengl_release_fonts(display_);
        release_display_fonts(display_);
        pool_free(sizeof(tt_display), display_);
        TC_Reset_System();
    }
    tt_display *display_ = nullptr;
};

TEST_F(OpenGLFontsTest, TheNameChoiceIsTheGdiDrivers)
{
    // Comparing addresses proves that the slot holds the same function, not merely one with equal
    // results.
    EXPECT_EQ(display_->own_actions.choose_driver_font_name, &msw_choose_font_name);
}

TEST_F(OpenGLFontsTest, DefaultFontsAreLoadedMeasuredAndRenderedThroughTheGdiLayer)
{
    tt_driver_actions &a = display_->own_actions;
    a.define_default_driver_fonts(display_);
    // The defaults are in the display's font table, in their families.
    EXPECT_NE(lookup_font_entry("Arial-GDI-VECTOR", &display_->fonts), nullptr);
    EXPECT_NE(display_->fonts.categories[FONT_CATEGORY_SANS_SERIF], nullptr);
    // A defined font answers -1 and a refused one 0; the raster name is refused here.
    EXPECT_EQ(a.define_driver_font(display_, "Courier New-GDI-VECTOR-BOLD"), -1);
    EXPECT_EQ(a.define_driver_font(display_, "Courier-GDI-RASTER"), 0);

    // No display font exists yet, so the request carries only the size for loading; its font is
    // filled in before measuring.
    tt_font_request request{nullptr, 24.0f, 0.0f};
    tt_driver_font *font = a.load_driver_font(display_, "Arial-GDI-VECTOR", &request);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->gdi_font, nullptr);
    EXPECT_STREQ(font->face_name, "Arial");
    EXPECT_GT(font->max_char_width, 0);
    EXPECT_EQ(a.load_driver_font(display_, "Nowhere-GDI-VECTOR", &request), nullptr);

    // A stack-built display font wraps the loaded one, so measuring and rendering can be tried
    // without a font chosen by a scene.
    tt_font_family family{};
    tt_display_font shown{};
    shown.family = &family;
    shown.loaded_data = font;
    request.font = &shown;
    float width = 0.0f;
    // Both start at 5, a value neither expectation accepts, so a call that leaves them unwritten
    // fails.
    int32_t missing = 5, measured = 5;
    EXPECT_EQ(a.measure_driver_character(display_, &request, 'A', &width, &missing, &measured), -1);
    EXPECT_GT(width, 8.0f);
    EXPECT_LT(width, 32.0f);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(measured, 1);
    // A wider letter measures wider.
    float wide = 0.0f;
    EXPECT_EQ(a.measure_driver_character(display_, &request, 'W', &wide, &missing, &measured), -1);
    EXPECT_GT(wide, width);

    tt_net_rendition *r = new_display_rendition(display_);
    r = modify_text_rendition(r);
    r->text->cached_font = &shown;
    // The size matches the 24 of the load request, so the height check below, more than 12, asks
    // for over half of it.
    shown.current_size = 24.0f;
    tt_glyph_bitmap glyph{};
    ASSERT_EQ(a.render_driver_glyph(r, 'A', font, &glyph), -1);
    EXPECT_GT(glyph.width, 0);
    EXPECT_GT(glyph.height, 12);
    // The caller owns the rendered bitmap and must return it with its exact size, row bytes times
    // height; a null bitmap has nothing to free.
    if (glyph.bitmap)
        pool_free(static_cast<size_t>(glyph.bytes_per_row) * glyph.height, glyph.bitmap);
    // The rendition goes first because its text part points at `shown`, which still holds the font
    // freed next.
    free_net_rendition(r);
    a.free_driver_font(display_, font);
}

} // namespace
