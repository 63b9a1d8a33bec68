// Text in the GDI driver: driver fonts loaded through the GDI font layer
// (with the "Arial-GDI-VECTOR" fallback), measured per character, named
// from a text font request, rendered for the glyph cache, and strings drawn
// with TextOutW, read back by their pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "msw_draw_fixture.h"
#include "msw_window_picture.h"
#include "text/driver_font.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/gdi_fonts.h"
#include "text/glyph_cache.h"
#include "runtime/system_services.h"
#include "attributes/driver.h"
#include "update/driver_lookup.h"

namespace mswtest {
namespace {

/* Unlinks and frees the entry of `name` from a list; true when found. */
bool remove_entry(tt_gdi_font_entry **list, const char *name)
{
    // Walks the links rather than the entries, so unlinking the head works like unlinking one
    // further down: the assignment writes into whichever pointer led to the entry. Names compare
    // without regard to case, and the search stops at the first match, so a second entry of the
    // same name would stay.
    for (tt_gdi_font_entry **link = list; *link; link = &(*link)->next) {
        if (strcasecmp((*link)->name.c_str(), name) == 0) {
            tt_gdi_font_entry *gone = *link;
            *link = gone->next;
            // The entry goes to the list-freeing function as a list of one. With its old successor
            // still attached, the rest of the caller's list would go with it.
            gone->next = nullptr;
            free_gdi_font_list(&gone);
            return true;
        }
    }
    return false;
}

/* The face's metrics and the advance of a string at a pixel size, asked
 * of the GDI layer directly. */
struct face_figures {
    // Pixels. The advance is the sum over the whole string; ascent and descent belong to the face
    // and don't depend on the string.
    int32_t ascent = 0, descent = 0, advance = 0;
};
// Supplies the expected values for the tests below without passing through the driver's font code.
// The text must end in a zero character; an empty one gives an advance of 0.
face_figures figures_of(const char *face, int32_t pixels, const char16_t *text)
{
    face_figures f;
    Handle dc = gdi::create_memory_dc(platform::kNullHandle);
    gdi::FontSpec spec;
    // A negative height asks GDI for the em height; a positive one would ask for the cell height,
    // which includes the internal leading, and the figures would be those of a smaller face.
    spec.height = -pixels;
    spec.face = face;
    Handle font = gdi::create_font(spec);
    // The previous font is kept because a font must not be deleted while it is selected in a
    // device context.
    Handle old = gdi::select_object(dc, font);
    gdi::TextMetrics m;
    gdi::text_metrics(dc, m);
    f.ascent = m.ascent;
    f.descent = m.descent;
    for (const char16_t *c = text; *c; ++c) {
        // A character's advance is its left bearing, ink width and right bearing together. The
        // bearings may be negative where a glyph overhangs its cell, so the unsigned ink width is
        // cast to keep the sum signed. A character whose widths can't be read adds nothing.
        gdi::AbcWidth abc;
        if (gdi::char_abc_widths(dc, *c, *c, &abc))
            f.advance += abc.a + static_cast<int32_t>(abc.b) + abc.c;
    }
    gdi::select_object(dc, old);
    gdi::delete_object(font);
    gdi::delete_dc(dc);
    return f;
}

// Runs the driver's text actions on a 200 x 120 test display without going through the scene. A
// drawing test calls load(), wraps the result with display_font(), installs that with text(),
// draws, and reads the ink back with non_white().
class MswTextTest : public MswDrawTest {
protected:
    void SetUp() override
    {
        MswDrawTest::SetUp();
        d_ = &open(200, 120);
        // The font table and height correction are set by hand before the default fonts are
        // defined, since defining them works on this display's font state. The fallback tests rely
        // on the definitions made here.
        d_->msw->fonts.table = &d_->display->fonts;
        d_->msw->fonts.height_correction = 1.0f;
        d_->actions().define_default_driver_fonts(d_->display);
    }
    void TearDown() override
    {
        // Loaded fonts go back through the driver while the display and its defined list still
        // exist; the base class is torn down last because all of this reaches through d_.
        for (tt_driver_font *font : loaded_)
            d_->actions().free_driver_font(d_->display, font);
        loaded_.clear();
        free_gdi_font_list(&d_->msw->fonts.defined);
        MswDrawTest::TearDown();
    }
    // Loads a font by name at a raster size, with no display font and no explicit pixel size in
    // the request. The result may be null, which some tests expect; a font that did load is
    // recorded, so tests must not free it themselves.
    tt_driver_font *load(const char *name, float pixels = 24.0f)
    {
        tt_font_request request{nullptr, pixels, 0.0f};
        tt_driver_font *font = d_->actions().load_driver_font(d_->display, name, &request);
        if (font)
            loaded_.push_back(font);
        return font;
    }
    /* A display font of the driver family holding `font`, as the core
     * hands it to the measuring and drawing slots. */
    tt_display_font *display_font(tt_driver_font *font, float pixels)
    {
        // Family and font are members that are reset and refilled here, so the returned pointer
        // stays valid for the whole test, but a second call rewrites the object an earlier pointer
        // refers to. Use one display font at a time.
        family_ = tt_font_family{};
        family_.renderer_kind = FONT_RENDERER_DRIVER;
        font_ = tt_display_font{};
        font_.family = &family_;
        font_.loaded_data = font;
        font_.prepared = -1;
        font_.current_size = pixels;
        font_.character_size = pixels;
        return &font_;
    }
    /* The text part: the font, its colour, rotation and a new serial. */
    void text(tt_display_font *font, float rotation, uint32_t color = 0)
    {
        // The result has to be stored back before writing: the rendition that may be modified is
        // the one returned, not necessarily the one passed in.
        d_->rendition = modify_text_rendition(d_->rendition);
        d_->rendition->text->cached_font = font;
        d_->rendition->text->rotation = rotation;
        d_->rendition->text->width_scale = 1.0f;
        d_->rendition->text->color = color;
        d_->rendition->text->serial = next_rendition_serial(d_->display);
    }
    /* The pixels that are not white (the ink). */
    std::vector<Point> non_white() const
    {
        // The points are in device coordinates, where y grows upwards; the tests take the smallest
        // y as the bottom of the ink.
        std::vector<Point> out;
        for (int32_t y = 0; y < d_->height; ++y)
            for (int32_t x = 0; x < d_->width; ++x)
                if (d_->pixel(x, y) != kWhite)
                    out.push_back(Point{x, y});
        return out;
    }

    // Set by SetUp() from the display the base fixture opened; this class doesn't delete it.
    test_display *d_ = nullptr;
    std::vector<tt_driver_font *> loaded_;
    tt_font_family family_{};
    tt_display_font font_{};
};

// The face name tells the two cases apart: a known name keeps its own face, while an unknown one
// still gives a usable font, but with the face Arial.
TEST_F(MswTextTest, ANameInNoListLoadsTheArialFallback)
{
    tt_driver_font *own = load("Courier New-GDI-VECTOR");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->face_name, "Courier New");
    EXPECT_GT(own->max_char_width, 0);
    ASSERT_NE(own->gdi_font, nullptr);
    tt_driver_font *fallback = load("Nowhere Sans-GDI-VECTOR");
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->face_name, "Arial");
    EXPECT_EQ(fallback->definition_flags, GDI_FLAGS_DEFINED);
}

TEST_F(MswTextTest, WithoutTheArialFaceTheFallbackGivesNull)
{
    // The face leaves the layer's lists: neither the display's defined
    // fonts nor the enumerated ones hold it.
    ASSERT_TRUE(remove_entry(&d_->msw->fonts.defined, DRIVER_FALLBACK_FONT));
    // The answer is ignored here, unlike for the defined list above: whether the enumerated list
    // holds the name doesn't matter, as long as it is gone afterwards.
    remove_entry(&system_specific_record()->enumerated_fonts, DRIVER_FALLBACK_FONT);
    EXPECT_EQ(load(DRIVER_FALLBACK_FONT), nullptr);
    EXPECT_EQ(load("arial-gdi-vector"), nullptr);
    EXPECT_EQ(load("Nowhere Sans-GDI-VECTOR"), nullptr);
    // Another face still loads, so the nulls above come from the absent fallback and not from
    // loading in general.
    EXPECT_NE(load("Times New Roman-GDI-VECTOR"), nullptr);
}

TEST_F(MswTextTest, ACharacterTheFaceLacksMeasuresZeroAndIsMissing)
{
    tt_driver_font *arial = load(DRIVER_FALLBACK_FONT);
    ASSERT_NE(arial, nullptr);
    // The request carries the display font as well as the raster size; the explicit size of 0
    // leaves the raster size in force until it is set further down.
    tt_font_request request{display_font(arial, 24.0f), 24.0f, 0.0f};
    struct row {
        char16_t code;
        bool present;
    };
    const face_figures a = figures_of("Arial", 24, u"A");
    // A character of a script the face lacks (U+4E00) is drawn with the
    // installed face that has it; one of the private use area no face has.
    for (const row &r : {row{u'A', true}, row{u'\uE123', false}}) {
        // Start values that no expected answer equals, so an output the call leaves untouched
        // fails the checks below.
        float width = -5.0f;
        int32_t missing = 7, measured = 7;
        // The call answers -1 for a missing character too. That the face lacks it shows in the
        // outputs: width 0, missing -1 and measured 0.
        EXPECT_EQ(d_->actions().measure_driver_character(d_->display, &request, r.code, &width, &missing, &measured),
                  -1);
        if (r.present) {
            EXPECT_FLOAT_EQ(width, static_cast<float>(a.advance));
            EXPECT_EQ(missing, 0);
            EXPECT_EQ(measured, 1);
        } else {
            EXPECT_EQ(width, 0.0f) << int(r.code);
            EXPECT_EQ(missing, -1) << int(r.code);
            EXPECT_EQ(measured, 0) << int(r.code);
        }
    }
    // An explicit pixel size wins over the raster size.
    request.explicit_pixel_size = 48.0f;
    float width = 0.0f;
    int32_t missing = 0, measured = 0;
    d_->actions().measure_driver_character(d_->display, &request, u'A', &width, &missing, &measured);
    EXPECT_FLOAT_EQ(width, static_cast<float>(figures_of("Arial", 48, u"A").advance));
}

TEST_F(MswTextTest, TheRequestedNameGainsTheGdiWords)
{
    struct row {
        const char *name;
        bool italic, bold;
        const char *expected;  // null: left as it was
    };
    // 250 characters still fit the name buffer, but the 11 of "-GDI-VECTOR" would bring the name
    // to 261; the row expects it to be left alone rather than cut.
    const std::string long_name(250, 'x');
    const row rows[] = {
        {"Arial", false, false, "Arial-GDI-VECTOR"},
        {"Times New Roman", true, false, "Times New Roman-GDI-VECTOR-ITALIC"},
        {"Arial", true, true, "Arial-GDI-VECTOR-ITALIC-BOLD"},
        {"Arial-GDI-VECTOR", false, false, nullptr},
        {"", false, false, nullptr},
        {long_name.c_str(), false, false, nullptr},
    };
    for (const row &r : rows) {
        // Both style flags are written for each row, because the rendition carries over from the
        // row before.
        d_->rendition = modify_text_rendition(d_->rendition);
        d_->rendition->text->italic = r.italic;
        d_->rendition->text->bold = r.bold;
        // The name is edited in place, so each row works on a copy in a buffer of the full driver
        // name size.
        char name[DRIVER_FONT_NAME_SIZE];
        std::snprintf(name, sizeof name, "%s", r.name);
        const int32_t answer = d_->actions().choose_driver_font_name(d_->rendition, name, nullptr);
        // A nonzero answer has to go together with a changed name, and zero with an untouched one.
        EXPECT_EQ(answer != 0, r.expected != nullptr) << r.name;
        EXPECT_STREQ(name, r.expected ? r.expected : r.name);
    }
}

TEST_F(MswTextTest, AGlyphIsRenderedForTheGlyphCache)
{
    tt_driver_font *arial = load(DRIVER_FALLBACK_FONT);
    ASSERT_NE(arial, nullptr);
    text(display_font(arial, 24.0f), 0.0f);
    tt_glyph_bitmap glyph{};
    ASSERT_EQ(d_->actions().render_driver_glyph(d_->rendition, u'A', arial, &glyph), -1);
    ASSERT_NE(glyph.bitmap, nullptr);
    EXPECT_GT(glyph.width, 8);
    EXPECT_GT(glyph.height, 12);
    // Twice the font size: a generous upper bound that still catches a bitmap of the wrong scale.
    EXPECT_LE(glyph.height, 48);
    EXPECT_EQ(glyph.advance_x, figures_of("Arial", 24, u"A").advance);
    int32_t set = 0;
    // Counts bytes that aren't zero, not pixels. It is enough to show that the bitmap isn't blank,
    // whatever the pixel packing.
    for (int32_t i = 0; i < glyph.bytes_per_row * glyph.height; ++i)
        set += glyph.bitmap[i] != 0;
    EXPECT_GT(set, 0);
    // The bitmap belongs to the caller after a successful render, and the pool wants its size
    // back: bytes per row times rows, not the width in pixels.
    pool_free(static_cast<size_t>(glyph.bytes_per_row) * glyph.height, glyph.bitmap);
    // A zeroed driver font has no GDI font behind it; rendering with it must answer 0 instead of
    // -1.
    tt_driver_font none{};
    EXPECT_EQ(d_->actions().render_driver_glyph(d_->rendition, u'A', &none, &glyph), 0);
}

TEST_F(MswTextTest, TextIsDrawnRightOfItsPositionWithinTheFacesAscentAndDescent)
{
    tt_driver_font *arial = load("Arial", 24.0f);
    ASSERT_NE(arial, nullptr);
    text(display_font(arial, 24.0f), 0.0f);
    const tt_dc_point at{50.0f, 50.0f, 0.0f};
    d_->actions().draw_dc_text(d_->rendition, &at, 2, u"AB");
    d_->save_png("msw_text_ab");
    const std::vector<Point> drawn = non_white();
    ASSERT_FALSE(drawn.empty());
    const face_figures f = figures_of("Arial", 24, u"AB");
    // Both start values lie outside the display, so the first ink pixel replaces them.
    int32_t left = 1 << 30, right = -1;
    for (const Point &p : drawn) {
        // One pixel of slack to the left of x = 50. Vertically y grows upwards, so the ascent is
        // added to the baseline at 50 and the descent taken from it.
        EXPECT_GE(p.x, 49) << p.x << "," << p.y;
        EXPECT_LE(p.y, 50 + f.ascent) << p.x << "," << p.y;
        EXPECT_GE(p.y, 50 - f.descent) << p.x << "," << p.y;
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    // The ink is narrower than the advance by the outer side bearings, hence an upper bound with a
    // pixel to spare. The lower bound of half the advance fails if one of the letters is missing
    // or they are drawn on top of each other.
    EXPECT_LE(right - left + 1, f.advance + 1);
    EXPECT_GE(right - left + 1, f.advance / 2);
}

TEST_F(MswTextTest, RotatedTextUsesAnEscapementInTenthsOfADegree)
{
    tt_driver_font *arial = load("Arial", 24.0f);
    ASSERT_NE(arial, nullptr);
    text(display_font(arial, 24.0f), 90.0f);
    const tt_dc_point at{100.0f, 20.0f, 0.0f};
    d_->actions().draw_dc_text(d_->rendition, &at, 2, u"AB");
    d_->save_png("msw_text_ab_90");
    // The font in the DC is the cache's font of escapement 900.
    const Handle selected = gdi::select_object(d_->dc, d_->msw->stock_font);
    // The font lookup has to be given the same ratio as the drawing used; a ratio of zero or less
    // stands for unscaled and becomes 1.
    const float ratio = arial->gdi_font->width_ratio > 0.0f ? arial->gdi_font->width_ratio : 1.0f;
    // 90 degrees is 900 tenths. The same size, escapement and scales must give the same handle,
    // while escapement 0 gives a different one, so the comparison proves the rotation reached the
    // font.
    EXPECT_EQ(selected, msw_find_font(d_->msw, &arial->gdi_font->defined, 24, 900, 1.0f, ratio));
    EXPECT_NE(selected, msw_find_font(d_->msw, &arial->gdi_font->defined, 24, 0, 1.0f, ratio));
    const std::vector<Point> drawn = non_white();
    ASSERT_FALSE(drawn.empty());
    int32_t left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
    for (const Point &p : drawn) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    }
    // Upright, "AB" is wider than it is high; turned by 90 degrees, its longer side must be the
    // vertical one.
    EXPECT_GT(top - bottom, right - left);
    EXPECT_GE(bottom, 19);  // the string runs upwards from its position
}

TEST_F(MswTextTest, DriverFontTextGoesToDrawDcTextOfTheTableInUse)
{
    tt_driver_font *arial = load("Arial", 24.0f);
    ASSERT_NE(arial, nullptr);
    text(display_font(arial, 24.0f), 0.0f);
    const tt_dc_point at{50.0f, 50.0f, 0.0f};
    // Goes in one level above draw_dc_text, with the font passed separately. Position and extent
    // are tested above, so ink of any kind is enough here.
    d_->actions().draw_driver_font_text(d_->rendition, arial, &at, 2, u"AB", nullptr);
    EXPECT_FALSE(non_white().empty());
}

} // namespace
} // namespace mswtest

/* ---- on a started GDI display ---- */

namespace {
using mswtest::face_figures;
using mswtest::figures_of;
namespace gdi = platform::gdi;

// Works through the public calls on a display started by opening its segment, so fonts and
// measurements pass through the whole system and not single driver actions.
class MswTextDisplayTest : public ::testing::Test {
protected:
    static constexpr const char *PATH = "?driver/msw/window0";
    void SetUp() override
    {
        // The headless backend is chosen before the system is reset and before a test opens a
        // display, so no real window is needed.
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        TC_Reset_System();
    }
    void TearDown() override
    {
        TC_Reset_System();
        // The display mode is global to the GDI layer; without this, the palette test would leave
        // its 8-bit mode to whatever runs next.
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
    }
    // Starts the display by opening and closing its segment, then updates once. Gives null when no
    // driver started, so callers assert on the result before using it.
    static tt_display *open_display(const char *text_font = nullptr)
    {
        TC_Open_Segment(PATH);
        TC_Set_Driver_Options("no update interrupts");
        if (text_font)
            TC_Set_Text_Font(text_font);
        TC_Close_Segment();
        tt_driver *driver = find_started_driver(PATH);
        TC_Update_Display();
        return driver ? driver->display : nullptr;
    }
    static std::string info(const char *item)
    {
        // An item that is not filled in reads back as "?", which makes a failed comparison easy to
        // recognise.
        char text[256] = "?";
        TC_Show_Device_Info(PATH, item, text);
        return text;
    }
    static std::vector<std::string> fonts(const char *filter)
    {
        std::vector<std::string> found;
        // Begin, find and end form one search: names are fetched until the find call answers zero,
        // and the search is closed before the next one begins.
        TC_Begin_Font_Search(PATH, filter);
        char name[512];
        while (TC_Find_Font(name))
            found.emplace_back(name);
        TC_End_Font_Search();
        return found;
    }
};

TEST_F(MswTextDisplayTest, DeviceInformationOfThePaletteDisplay)
{
    // The mode has to change before the display is opened, since SetUp() left it at true colour.
    gdi::set_display_mode(gdi::DisplayMode::Palette8);
    ASSERT_NE(open_display(), nullptr);
    EXPECT_EQ(info("driver type"), "MSWindows");
    EXPECT_EQ(info("driver version"), "1.674");
    EXPECT_EQ(info("display type"), "frame buffer");
    // 236 colours: 256 palette entries less the 20 reserved ones.
    EXPECT_EQ(info("planes"), "8");
}

TEST_F(MswTextDisplayTest, AGenericSearchListsTheGenericNamesInTheirOrderFirst)
{
    tt_display *display = open_display();
    ASSERT_NE(display, nullptr);
    const std::vector<std::string> order{"roman", "sans serif", "stroked", "system default", "typewriter"};
    const std::vector<std::string> generic = fonts("generic");
    ASSERT_FALSE(generic.empty());
    // Position in the order after the last name found. Searching from there rejects a repeated or
    // misplaced name but permits gaps: "roman" sets it to 1, "typewriter" to 5, and a "sans serif"
    // after that would not be found.
    size_t next = 0;
    for (const std::string &name : generic) {
        auto at = std::find(order.begin() + static_cast<long>(next), order.end(), name);
        ASSERT_NE(at, order.end()) << name << " out of order or not generic";
        next = static_cast<size_t>(at - order.begin()) + 1;
    }
    // The default fonts fill three of the families.
    for (const char *name : {"roman", "sans serif", "typewriter"})
        EXPECT_NE(std::find(generic.begin(), generic.end(), name), generic.end()) << name;

    // A font defined by name is listed by "specific", after the generic
    // names when those are asked too.
    ASSERT_EQ(display->own_actions.define_driver_font(display, "Courier New-GDI-VECTOR-BOLD"), -1);
    const std::vector<std::string> specific = fonts("specific");
    EXPECT_NE(std::find(specific.begin(), specific.end(), "Courier New-GDI-VECTOR-BOLD"), specific.end());
    const std::vector<std::string> both = fonts("generic, specific");
    // The size is checked first because the next comparison takes that many names from the front
    // of the combined list.
    ASSERT_GE(both.size(), generic.size());
    EXPECT_EQ(std::vector<std::string>(both.begin(), both.begin() + static_cast<long>(generic.size())), generic);
    EXPECT_FALSE(fonts("families").empty());
}

TEST_F(MswTextDisplayTest, TheTextExtentIsTheDriverFontsWidth)
{
    tt_display *display = open_display("name=Arial-GDI-VECTOR, size=24 pixels");
    ASSERT_NE(display, nullptr);
    float x = 0.0f, y = 0.0f;
    TC_Compute_Text_Extent(PATH, "AB", &x, &y);
    const int32_t *pixels = display->root_rendition->extent->pixel_extents;
    // The extents are inclusive pixel positions, left and right, then bottom and top, hence the
    // added 1.
    const int32_t window_width = pixels[1] - pixels[0] + 1;
    const int32_t window_height = pixels[3] - pixels[2] + 1;
    const face_figures f = figures_of("Arial", 24, u"AB");
    // The extent is in window units, of which the window spans 2, so half the window's size turns
    // it into pixels: 0.2 in a window 300 pixels wide is 30 pixels. The tolerance leaves room for
    // rounding to a whole pixel.
    EXPECT_NEAR(x * static_cast<float>(window_width) / 2.0f, static_cast<float>(f.advance), 1.01f);
    EXPECT_NEAR(y * static_cast<float>(window_height) / 2.0f, 24.0f, 1.01f);
    // Only newlines: no width.
    x = y = -1.0f;
    // Both results start at -1, so zero width is an answer actually written. The height stays
    // positive because empty lines still take up room.
    TC_Compute_Text_Extent(PATH, "\n\n", &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_GT(y, 0.0f);
}

/* Text measured in a segment some levels below the display is measured in
 * the font that segment and those between set, nearest first. */
TEST_F(MswTextDisplayTest, TheTextExtentTakesTheFontOfEverySegmentDownToTheOneMeasured)
{
    tt_display *display = open_display("name=Arial-GDI-VECTOR, size=12 pixels");
    ASSERT_NE(display, nullptr);
    const std::string scene = std::string(PATH) + "/scene";
    const std::string inner = scene + "/markup/text";
    TC_Open_Segment(scene.c_str());
    // Sets the size alone; the face name still comes from the display's segment.
    TC_Set_Text_Font("size=18 pixels");
    TC_Close_Segment();
    TC_Open_Segment(inner.c_str());
    TC_Set_Text_Font("size=36 pixels");
    TC_Close_Segment();
    const int32_t *pixels = display->root_rendition->extent->pixel_extents;
    const float window_height = static_cast<float>(pixels[3] - pixels[2] + 1);
    struct row {
        std::string segment;
        float height;
    } const rows[] = {{PATH, 12.0f}, {scene, 18.0f}, {scene + "/markup", 18.0f}, {inner, 36.0f}};
    // The "markup" segment sets no font, so its row expects the 18 pixels of "scene" above it,
    // while the innermost segment's own 36 wins over both outer sizes.
    for (const row &r : rows) {
        float x = 0.0f, y = 0.0f;
        TC_Compute_Text_Extent(r.segment.c_str(), "AB", &x, &y);
        EXPECT_NEAR(y * window_height / 2.0f, r.height, 1.01f) << r.segment;
    }
}

} // namespace

/* ---- on the driver's own window ---- */

namespace {

using mswtest::face_figures;
using mswtest::figures_of;
namespace gdi = platform::gdi;

// The hook below is a plain function in an action table and has no object to keep state in, so the
// test passes the original action, the font and the angle through these globals.
driver_action_types::finish_picture_action g_real_finish = nullptr;
// Null turns the drawing off and leaves the hook merely forwarding. Otherwise it points to a local
// of the test and must be cleared before that is gone.
tt_display_font *g_drawn_font = nullptr;
float g_rotation = 0.0f;

/* Draws "AB" in the driver font at device (50, 50) into the picture before
 * the driver finishes it, with the text part the string would have. */
void finish_with_text(tt_net_rendition *rendition, int32_t show)
{
    if (g_drawn_font) {
        // The text part is written on a clone, so the rendition that the real finish receives is
        // unchanged; the clone is freed once the string is drawn.
        tt_net_rendition *r = modify_text_rendition(clone_net_rendition(rendition));
        r->text->cached_font = g_drawn_font;
        r->text->rotation = g_rotation;
        r->text->width_scale = 1.0f;
        r->text->color = 0;  // black
        r->text->serial = next_rendition_serial(rendition_display(rendition));
        const tt_dc_point at{50.0f, 50.0f, 0.0f};
        r->display->actions->draw_dc_text(r, &at, 2, u"AB");
        free_net_rendition(r);
    }
    // Called whether or not text was drawn, and after it: the string has to be in the picture
    // before the driver completes it.
    g_real_finish(rendition, show);
}

class MswTextWindowTest : public ::testing::Test {
protected:
    static constexpr const char *PATH = "?driver/msw/text";
    void SetUp() override
    {
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        TC_Reset_System();
    }
    void TearDown() override
    {
        // A failed assertion can end the test with the hook still installed and the font, a local,
        // already gone. Clearing the pointer before the reset keeps a late picture from drawing
        // with it.
        g_drawn_font = nullptr;
        TC_Reset_System();
    }
    /* The ink's pixels of the window (not white), in device coordinates. */
    static std::vector<platform::Point> ink_of(const picture &p)
    {
        std::vector<platform::Point> out;
        for (int32_t row = 0; row < p.height; ++row)
            for (int32_t x = 0; x < p.width; ++x)
                if (p.at(x, row) != 0xFFFFFF)
                    out.push_back(platform::Point{x, p.height - 1 - row});
        return out;
    }
};

TEST_F(MswTextWindowTest, ABInArialAt24PixelsLiesRightOfItsPositionAndTurnsUpright)
{
    TC_Open_Segment(PATH);
    TC_Set_Driver_Options("no border, no control area, no update interrupts");
    TC_Set_Window_Frame("off");
    TC_Set_Color("window=white");
    TC_Close_Segment();
    tt_driver *driver = find_started_driver(PATH);
    ASSERT_NE(driver, nullptr);
    tt_display *display = driver->display;
    ASSERT_NE(display, nullptr);
    // This update runs before the hook is installed, so the first picture contains no text.
    TC_Update_Display();
    tt_msw_data *msw = msw_data(display);
    ASSERT_NE(msw, nullptr);

    // The driver font "Arial" at 24 pixels, as the text would choose it.
    display->own_actions.define_default_driver_fonts(display);
    tt_font_request request{nullptr, 24.0f, 0.0f};
    // Loaded directly and not through a fixture, so the test itself frees it at the end.
    tt_driver_font *arial = display->own_actions.load_driver_font(display, "Arial", &request);
    ASSERT_NE(arial, nullptr);
    tt_font_family family{};
    family.renderer_kind = FONT_RENDERER_DRIVER;
    tt_display_font font{};
    font.family = &family;
    font.loaded_data = arial;
    font.prepared = -1;
    font.current_size = 24.0f;
    g_drawn_font = &font;
    // Save the original before replacing it; the hook calls it through this global.
    g_real_finish = display->own_actions.finish_picture;
    display->own_actions.finish_picture = finish_with_text;
    const face_figures f = figures_of("Arial", 24, u"AB");

    for (float rotation : {0.0f, 90.0f}) {
        g_rotation = rotation;
        TC_Open_Segment(PATH);
        // The face colour differs in each pass although no faces are drawn: the changed attribute
        // gives the update a reason to draw the picture again with the new angle.
        TC_Set_Color(rotation == 0.0f ? "window=white, faces=red" : "window=white, faces=blue");
        TC_Close_Segment();
        TC_Update_Display();
        const picture p = read_window(msw->window);
        save_png(p, rotation == 0.0f ? "msw_text_window_ab.png" : "msw_text_window_ab_90.png");
        const std::vector<platform::Point> ink = ink_of(p);
        ASSERT_FALSE(ink.empty()) << rotation;
        int32_t left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
        for (const platform::Point &q : ink) {
            left = std::min(left, q.x);
            right = std::max(right, q.x);
            bottom = std::min(bottom, q.y);
            top = std::max(top, q.y);
        }
        if (rotation == 0.0f) {
            EXPECT_GE(left, 49);
            EXPECT_LE(top, 50 + f.ascent);
            EXPECT_GE(bottom, 50 - f.descent);
            EXPECT_GT(right - left, top - bottom);
        } else {
            EXPECT_GT(top - bottom, right - left);
            EXPECT_GE(bottom, 49);
        }
    }
    // The original action returns and the font pointer is cleared before the driver font is freed,
    // so no later picture can reach the freed font.
    display->own_actions.finish_picture = g_real_finish;
    g_drawn_font = nullptr;
    display->own_actions.free_driver_font(display, arial);
}

} // namespace
