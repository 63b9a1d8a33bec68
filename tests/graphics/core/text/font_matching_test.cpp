// Font matching: the searches by name and by category, the choice of a
// font for a rendition's text part, and the size a font draws at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attributes/cameras.h"
#include "database/containers.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "tolvar.h"
#include "font_display_fixture.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

namespace {

/* A display record with the standard actions and the test driver's font
 * answers, a window of 400 x 300 pixels. */
class FontMatchingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Font_Match_Test");
        display_ = font_testing::make_font_display(40.0f);

        rendition_.display = display_;
        rendition_.text = &text_;
        rendition_.window = &window_;
        rendition_.transform = &transform_;
        window_.pixel_rectangle[0] = 0, window_.pixel_rectangle[1] = 399;
        window_.pixel_rectangle[2] = 0, window_.pixel_rectangle[3] = 299;
        window_.aspect = 0.75f;
        text_.size_units = 4;  // pixels
        text_.size_tolerance_units = 4;
        text_.width_scale = 1.0f;
        text_.transforms_mode = TEXT_TRANSFORMS_OFF;
    }
    void TearDown() override
    {
        font_testing::free_font_display(display_);
        free_names(names_);
        TC_Reset_System();
    }

    tt_display_fonts *table() { return display_fonts(display_); }
    tt_font_family *family(const char *name)
    {
        tt_font_entry *e = lookup_font_entry(name, table());
        return e && e->entry_kind == FONT_ENTRY_FAMILY ? reinterpret_cast<tt_font_family *>(e) : nullptr;
    }
    tt_display_font *variant(const char *name, float size)
    {
        for (tt_display_font *v = family(name) ? family(name)->variants : nullptr; v; v = v->next_variant)
            if (v->character_size == size)
                return v;
        return nullptr;
    }

    /* A name list entry; kind FONT_NAME_NAMED with a name, else generic. */
    void add_name(int32_t kind, const char *name = nullptr)
    {
        auto *entry = static_cast<tt_font_name *>(pool_alloc_zeroed(sizeof(tt_font_name)));
        entry->kind = kind;
        if (name) {
            entry->name.length = static_cast<int32_t>(std::strlen(name));
            entry->name.text = static_cast<char *>(pool_alloc(entry->name.length + 1));
            std::memcpy(entry->name.text, name, entry->name.length + 1);
        }
        tt_font_name **link = &names_;
        while (*link)
            link = &(*link)->next;
        *link = entry;
    }
    static void free_names(tt_font_name *list)
    {
        for (tt_font_name *e = list, *next; e; e = next) {
            next = e->next;
            if (e->name.text)
                pool_free(e->name.length + 1, e->name.text);
            pool_free(sizeof(tt_font_name), e);
        }
    }

    tt_display_font *select(tt_text_encoding encoding = ENCODING_LATIN1)
    {
        select_text_font(&rendition_, names_, encoding);
        return selected_text_font(&rendition_);
    }

    tt_display *display_ = nullptr;
    tt_net_rendition rendition_{};
    tt_text_rendition text_{};
    tt_window_rendition window_{};
    tt_transform_rendition transform_{};
    tt_font_name *names_ = nullptr;
    static std::string asks() { return font_testing::driver_font_asks(); }
};

TEST_F(FontMatchingTest, NearestFixedSizeWinsAndTheLaterWinsATie)
{
    for (float size : {10.0f, 12.0f, 14.0f})
        register_font(nullptr, "Fixed", table(), ENCODING_LATIN1, size, size + 3);
    // 11.2 pixels: nearest 11, largest 12, smallest 10.
    tt_font_size_request request{12, 10, 11, 11.2f, false};
    EXPECT_EQ(find_display_font(display_, "Fixed", ENCODING_LATIN1, request), variant("Fixed", 12.0f));

    // The same through the text part, sized 11.2 pixels with no tolerance.
    text_.size = 11.2f;
    add_name(FONT_NAME_NAMED, "fixed");
    tt_display_font *chosen = select();
    EXPECT_EQ(chosen, variant("Fixed", 12.0f));
    EXPECT_EQ(text_.name_index, 1);
    EXPECT_EQ(text_.fallback, 0);

    // An exact size returns at once; a size beyond every variant finds none
    // within the range.
    tt_font_size_request exact{10, 9, 10, 10.0f, false};
    EXPECT_EQ(find_display_font(display_, "Fixed", ENCODING_LATIN1, exact), variant("Fixed", 10.0f));
    tt_font_size_request beyond{21, 19, 20, 20.0f, false};
    EXPECT_EQ(find_display_font(display_, "Fixed", ENCODING_LATIN1, beyond), nullptr);
    // An unusable variant is passed over.
    variant("Fixed", 12.0f)->unusable = -1;
    EXPECT_EQ(find_display_font(display_, "Fixed", ENCODING_LATIN1, request), variant("Fixed", 10.0f));
}

TEST_F(FontMatchingTest, PointSizesAskForPixelsOfBodyHeight)
{
    // Character sizes 13, 14 and 15 with body heights 16, 17 and 18.
    for (float size : {13.0f, 14.0f, 15.0f})
        register_font(nullptr, "Body", table(), ENCODING_LATIN1, size, size + 3);
    text_.size_units = 5;  // points
    text_.size = 12.0f;
    add_name(FONT_NAME_NAMED, "Body");
    // 12 points at 40 pixels a centimetre: 12 * 40 * 0.035281304 = 16.935
    // pixels, nearest 17: the variant of body height 17.
    EXPECT_EQ(select(), variant("Body", 14.0f));
}

TEST_F(FontMatchingTest, WhenNoNameYieldsAFontAStrokedFontStandsIn)
{
    text_.size = 20.0f;
    add_name(FONT_NAME_NAMED, "Nowhere");
    tt_display_font *chosen = select();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(text_.fallback, -1);
    EXPECT_EQ(chosen->family, family("Dorudad"));
    EXPECT_EQ(chosen->family->renderer_kind, FONT_RENDERER_DEFINED);
    // A size variant of the scalable font, made for the size asked.
    EXPECT_EQ(chosen->character_size, 20.0f);
    EXPECT_FLOAT_EQ(chosen->body_size, 30.0f);
    EXPECT_EQ(chosen->current_size, 20.0f);
    EXPECT_TRUE(table()->outline_fonts_found);  // the extended search ran first

    // The driver was asked for the name once; it is remembered as unfound.
    EXPECT_EQ(asks(), "Nowhere");
    ASSERT_NE(table()->unfound_names, nullptr);
    tt_font_size_request request{21, 19, 20, 20.0f, false};
    EXPECT_EQ(find_display_font(display_, "Nowhere", ENCODING_LATIN1, request), nullptr);
    EXPECT_EQ(asks(), "Nowhere");
}

TEST_F(FontMatchingTest, ACachedFontThatFitsIsKept)
{
    register_font(nullptr, "Fixed", table(), ENCODING_LATIN1, 10.0f, 12.0f);
    text_.size = 10.0f;
    add_name(FONT_NAME_NAMED, "Fixed");
    tt_display_font *chosen = select();
    ASSERT_NE(chosen, nullptr);
    chosen->current_size = 99.0f;
    text_.size = 40.0f;  // not looked at while the cached font fits
    EXPECT_EQ(select(), chosen);
    EXPECT_EQ(chosen->current_size, 10.0f);
}

TEST_F(FontMatchingTest, TheDriverIsAskedForANameTheTableLacks)
{
    font_testing::allow_late_font(display_);
    tt_font_size_request request{10, 8, 9, 9.0f, false};
    tt_display_font *late = find_display_font(display_, "Late", ENCODING_LATIN1, request);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late, variant("Late", 9.0f));
    EXPECT_EQ(asks(), "Late");
    EXPECT_EQ(table()->unfound_names, nullptr);
}

TEST_F(FontMatchingTest, ARegisteredNameIsNotTurnedIntoADefinedFamily)
{
    // A driver family named like the stroked font definition, in an
    // encoding Latin-1 text cannot use: the definition must not take the
    // family over (the search would then run in circles).
    register_font(nullptr, "Dorudad", table(), ENCODING_ISO_LATIN, 12.0f, 14.0f);
    ASSERT_EQ(encoding_compatibility(ENCODING_LATIN1, ENCODING_ISO_LATIN), 0);
    tt_font_size_request request{13, 11, 12, 12.0f, false};
    EXPECT_EQ(find_display_font(display_, "Dorudad", ENCODING_LATIN1, request), nullptr);
    EXPECT_EQ(family("Dorudad")->renderer_kind, FONT_RENDERER_DRIVER);
    EXPECT_EQ(family("Dorudad")->defined_font, nullptr);
    // A definition of a name the table lacks becomes a defined family.
    tt_display_font *fresh = load_defined_font(display_, "dorudad", ENCODING_UNICODE, request);
    EXPECT_EQ(fresh, nullptr);  // the name is registered (without regard to case)
}

TEST_F(FontMatchingTest, DriverFontsAreNotUsedBelowTwoPixels)
{
    register_font(nullptr, "Tiny", table(), ENCODING_LATIN1, 1.0f, 2.0f);
    tt_font_size_request small{2, 0, 1, 1.0f, false};
    EXPECT_EQ(find_display_font(display_, "Tiny", ENCODING_LATIN1, small), nullptr);
    // A defined font draws at any size.
    tt_font_size_request any{2, 0, 1, 1.0f, false};
    tt_display_font *stroked = find_display_font(display_, "Dorudad", ENCODING_UNICODE, any);
    ASSERT_NE(stroked, nullptr);
    EXPECT_EQ(stroked->character_size, FONT_SIZE_SCALABLE);
}

TEST_F(FontMatchingTest, ADriverFontThatCannotDrawTheTextIsDropped)
{
    register_font(nullptr, "Upright", table(), ENCODING_LATIN1, 12.0f, 14.0f);
    set_font_capabilities("Upright", FONT_SCALES_WIDTH, table());
    for (float size : {12.0f})
        register_font(nullptr, "Turns", table(), ENCODING_LATIN1, size, 14.0f);
    set_font_capabilities("Turns", FONT_ROTATES_BY_QUARTERS, table());
    add_name(FONT_NAME_NAMED, "Upright");
    add_name(FONT_NAME_NAMED, "Turns");
    text_.size = 12.0f;
    text_.rotation = 90.0f;
    EXPECT_EQ(select(), variant("Turns", 12.0f));
    EXPECT_EQ(text_.name_index, 2);

    // Not a right angle: neither fits; the stroked font stands in.
    text_.cached_font = nullptr;
    text_.name_index = 0;
    text_.rotation = 45.0f;
    tt_display_font *chosen = select();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->family, family("Dorudad"));
    EXPECT_EQ(text_.fallback, -1);
}

TEST_F(FontMatchingTest, TheRendererChoiceFiltersFontKinds)
{
    register_font(nullptr, "Plain", table(), ENCODING_LATIN1, 12.0f, 14.0f);
    add_name(FONT_NAME_NAMED, "Plain");
    text_.size = 12.0f;
    text_.renderers[0] = TEXT_RENDERER_DEFINED;
    tt_display_font *chosen = select();
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen, variant("Plain", 12.0f));
    EXPECT_EQ(chosen->family->renderer_kind, FONT_RENDERER_DEFINED);
}

TEST_F(FontMatchingTest, CategorySearchTakesTheNearestFontThatCanDrawTheText)
{
    // Roman holds Shift JIS fonts (drawing Shift JIS text as it is) at 11
    // and 14 and EUC fonts (drawing it after conversion) at 12 and 13.
    register_font(nullptr, "Native", table(), ENCODING_JEC, 11.0f, 13.0f);
    register_font(nullptr, "Native", table(), ENCODING_JEC, 14.0f, 16.0f);
    register_font(nullptr, "Converted", table(), ENCODING_EUC, 12.0f, 14.0f);
    register_font(nullptr, "Converted", table(), ENCODING_EUC, 13.0f, 15.0f);
    add_font_name_to_category(FONT_CATEGORY_ROMAN, table(), "Native");
    add_font_name_to_category(FONT_CATEGORY_ROMAN, table(), "Converted");
    ASSERT_EQ(encoding_compatibility(ENCODING_JEC, ENCODING_EUC), 2);
    struct wanted {
        int32_t nearest;
        float expected_size;
    };
    // An exact size of either kind wins; of two at one distance the later
    // in the list wins; nothing fits Latin-1 text.
    for (const wanted &w : {wanted{11, 11.0f}, wanted{12, 12.0f}, wanted{14, 14.0f}}) {
        tt_font_size_request request{w.nearest + 1, w.nearest - 1, w.nearest, static_cast<float>(w.nearest), false};
        tt_display_font *found = find_category_font(display_, FONT_CATEGORY_ROMAN, ENCODING_JEC, request);
        ASSERT_NE(found, nullptr) << w.nearest;
        EXPECT_EQ(found->character_size, w.expected_size) << w.nearest;
    }
    tt_font_size_request between{16, 15, 15, 15.4f, false};  // only 14 is in reach (largest 16, smallest 15)
    EXPECT_EQ(find_category_font(display_, FONT_CATEGORY_ROMAN, ENCODING_JEC, between), nullptr);
    tt_font_size_request request{13, 11, 12, 12.0f, false};
    EXPECT_EQ(find_category_font(display_, FONT_CATEGORY_SANS_SERIF, ENCODING_JEC, request), nullptr);
    EXPECT_EQ(find_category_font(display_, FONT_CATEGORY_ROMAN, ENCODING_LATIN1, request), nullptr);
    EXPECT_EQ(find_category_font(display_, 9, ENCODING_JEC, request), nullptr);
}

TEST_F(FontMatchingTest, DrawSizeWithoutTransformsIsAtLeastOnePixel)
{
    register_font(nullptr, "Small", table(), ENCODING_LATIN1, 0.5f, 1.0f);
    tt_display_font *font = variant("Small", 0.5f);
    ASSERT_NE(font, nullptr);
    compute_font_draw_size(&rendition_, font);
    EXPECT_EQ(font->current_size, 1.0f);
    EXPECT_EQ(font->draw_scale, 1.0f);

    register_font(nullptr, "Small", table(), ENCODING_LATIN1, 7.75f, 9.0f);
    compute_font_draw_size(&rendition_, variant("Small", 7.75f));
    EXPECT_EQ(variant("Small", 7.75f)->current_size, 7.0f);
}

TEST_F(FontMatchingTest, DrawSizeWithTransformsFollowsTheMatrixAndCamera)
{
    register_font(nullptr, "Scaled", table(), ENCODING_LATIN1, 10.0f, 12.0f);
    tt_display_font *font = variant("Scaled", 10.0f);
    tt_camera camera{};
    camera.field_height = 4.0f;
    tt_matrix modelling{};
    modelling.scale = 3.0f;
    transform_.camera = &camera;
    transform_.modelling = &modelling;
    text_.transforms_mode = TEXT_TRANSFORMS_ON;
    // 3 * 10 / (4 * 0.5) = 15 pixels, a size the glyph cache keeps.
    compute_font_draw_size(&rendition_, font);
    EXPECT_EQ(font->current_size, 15.0f);
    EXPECT_FLOAT_EQ(font->draw_scale, 10.0f / 15.0f);

    // Without a scale factor the longest row of the matrix stands in.
    modelling.scale = 0;
    const float rows[16] = {0, 2, 0, 0, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(modelling.elements, rows, sizeof rows);
    compute_font_draw_size(&rendition_, font);
    EXPECT_EQ(font->current_size, 25.0f);
    // Tiny results are drawn from the smallest cached size.
    camera.field_height = 1000.0f;
    compute_font_draw_size(&rendition_, font);
    EXPECT_EQ(font->current_size, 2.0f);
    EXPECT_FLOAT_EQ(font->draw_scale, 5.0f);
}

TEST(GlyphSizes, QuantizeOntoTheCachedSizes)
{
    struct quantized {
        int32_t size, coarse, expected;
    };
    const quantized cases[] = {{1, -1, 2}, {1, 0, 2}, {20, -1, 20}, {20, 0, 20}, {40, -1, 62},
                               {40, 0, 40}, {100, -1, 126}, {126, 0, 126}, {127, 0, 254}, {130, -1, 254}};
    for (const quantized &c : cases)
        EXPECT_EQ(quantize_glyph_size(c.size, c.coarse), c.expected) << c.size << " " << c.coarse;
}

} // namespace
