// "AB" in the driver font "Arial" at 24 pixels drawn through the glyph
// cache (glyphs rendered by the GDI driver, drawn as dots by the standard
// draw_dc_glyph_bitmap) on the GDI driver's bitmap, compared with the same
// string drawn by GDI's own text call: the ink lies right of the position,
// within the face's ascent and descent of the baseline, and covers nearly
// the same box.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "msw_draw_fixture.h"
#include "runtime/world.h"
#include "text/driver_font.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/gdi_fonts.h"
#include "text/glyph_cache.h"

namespace mswtest {
namespace {

struct ink_box {
    int32_t left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
    size_t pixels = 0;
};

class GlyphTextPictureTest : public MswDrawTest {
protected:
    void SetUp() override
    {
        MswDrawTest::SetUp();
        d_ = &open(200, 120);
        d_->msw->fonts.table = &d_->display->fonts;
        d_->msw->fonts.height_correction = 1.0f;
        d_->actions().define_default_driver_fonts(d_->display);
    }
    void TearDown() override
    {
        free_all_glyph_caches();
        if (arial_)
            d_->actions().free_driver_font(d_->display, arial_);
        free_gdi_font_list(&d_->msw->fonts.defined);
        MswDrawTest::TearDown();
    }

    /* Loads "Arial" at `pixels` and makes it the text part's font. */
    tt_display_font *arial(float pixels)
    {
        tt_font_request request{nullptr, pixels, 0.0f};
        arial_ = d_->actions().load_driver_font(d_->display, "Arial", &request);
        if (!arial_)
            return nullptr;
        family_.renderer_kind = FONT_RENDERER_DRIVER;
        font_.family = &family_;
        font_.loaded_data = font_.driver_data = arial_;
        font_.prepared = -1;
        font_.current_size = font_.character_size = pixels;
        font_.draw_scale = 1.0f;
        d_->rendition = modify_text_rendition(d_->rendition);
        d_->rendition->text->cached_font = &font_;
        d_->rendition->text->width_scale = 1.0f;
        d_->rendition->text->color = kDeviceBlue;
        d_->rendition->text->transforms_mode = 2;
        d_->rendition->text->serial = next_rendition_serial(d_->display);
        return &font_;
    }

    ink_box ink() const
    {
        ink_box b;
        for (int32_t y = 0; y < d_->height; ++y)
            for (int32_t x = 0; x < d_->width; ++x)
                if (d_->pixel(x, y) != kWhite) {
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x);
                    b.bottom = std::min(b.bottom, y);
                    b.top = std::max(b.top, y);
                    ++b.pixels;
                }
        return b;
    }

    test_display *d_ = nullptr;
    tt_driver_font *arial_ = nullptr;
    tt_font_family family_{};
    tt_display_font font_{};
};

// The driver's glyphs must carry the origin's column and the baseline row
// as the cache reads them (origin_x the origin's column, metrics
// {height - 1, baseline row}); a negated origin or metrics {0, baseline row}
// put the glyphs 6 pixels right of and 36 pixels above GDI's own text.
TEST_F(GlyphTextPictureTest, AbThroughTheGlyphCacheLandsWhereGdiDrawsIt)
{
    tt_display_font *font = arial(24.0f);
    ASSERT_NE(font, nullptr);
    const tt_dc_point at{50.0f, 50.0f, 0.0f};

    d_->actions().draw_dc_text(d_->rendition, &at, 2, u"AB");
    msw_flush_batch(d_->msw, true);
    const ink_box by_gdi = ink();
    ASSERT_GT(by_gdi.pixels, 0u);

    d_->clear(kWhite);
    draw_glyphs_through_cache(&at, font, d_->rendition, 2, u"AB", nullptr);
    msw_flush_batch(d_->msw, true);
    d_->save_png("msw_glyph_text_ab");
    const ink_box cached = ink();
    ASSERT_GT(cached.pixels, 0u);
    ASSERT_NE(_TOLVAR->glyph_caches, nullptr);
    EXPECT_NE(lookup_glyph(u'A', _TOLVAR->glyph_caches), nullptr) << "the glyphs stay cached";

    gdi::TextMetrics m{};
    Handle dc = gdi::create_memory_dc(platform::kNullHandle);
    gdi::FontSpec spec;
    spec.height = -24;
    spec.face = "Arial";
    Handle f = gdi::create_font(spec);
    Handle old = gdi::select_object(dc, f);
    gdi::text_metrics(dc, m);
    gdi::select_object(dc, old);
    gdi::delete_object(f);
    gdi::delete_dc(dc);

    EXPECT_GE(cached.left, 49) << "right of the position";
    EXPECT_LE(cached.top, 50 + m.ascent) << "within the ascent above the baseline";
    EXPECT_GE(cached.bottom, 50 - m.descent) << "within the descent below it";
    EXPECT_NEAR(cached.left, by_gdi.left, 2);
    EXPECT_NEAR(cached.right, by_gdi.right, 2);
    EXPECT_NEAR(cached.top, by_gdi.top, 2);
    EXPECT_NEAR(cached.bottom, by_gdi.bottom, 2);
}

} // namespace
} // namespace mswtest
