// Measuring text: the character cache, widths at raster sizes between the
// sampled sizes, converted encodings, fallback fonts, defined fonts, and
// the preparation of fonts through their renderer's routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/size_units.h"
#include "database/definitions.h"
#include "font_display_fixture.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "text/text_measuring.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

namespace {

using namespace font_testing;

/* The probe driver's fonts: every code is as wide as the square of the
 * pixel size over 100 plus its last decimal digit, except the codes it
 * lacks. Measurements are counted. */
int g_measures = 0;
// The pixel sizes asked for, in call order, so that a test can check which sizes were measured and
// not just how many.
std::vector<float> g_sizes;

// The two gaps differ: the built-in stroked font has a hyphen to fall back on, while U+2603 is
// found in neither font and ends up with no width.
bool probe_lacks(int32_t code) { return code == '-' || code == 0x2603; }
// The square makes the width non-linear in the size, so an interpolated width differs from one
// measured directly. For 'A' (65) at 19 pixels the direct width is 3.61 + 5 = 8.61, while halfway
// between 18 and 20 it is (8.24 + 9) / 2 = 8.62.
float probe_width(int32_t code, float pixels) { return pixels * pixels / 100.0f + static_cast<float>(code % 10); }

// The block serves only as a non-null handle; the probe never reads it. Its size of 8 must match
// the one free_probe gives back to the pool.
tt_driver_font *load_probe(tt_display *, const char *, tt_font_request *)
{
    return static_cast<tt_driver_font *>(pool_alloc(8));
}
void free_probe(tt_display *, tt_driver_font *font) { pool_free(8, font); }
// Answers -1 whether or not the code exists. A lacking code is reported through the outputs alone:
// width 0, missing -1 and found 0.
int32_t measure_probe(tt_display *, tt_font_request *request, int32_t code, float *width, int32_t *missing,
                      int32_t *found)
{
    // Counted before the check for lacking codes, so a failed lookup counts as a measurement too.
    ++g_measures;
    // A non-zero explicit size wins over the raster size. This lets one font be measured at a
    // sample size such as 18 while its raster size is 19.
    const float pixels = request->explicit_pixel_size != 0.0f ? request->explicit_pixel_size : request->raster_size;
    g_sizes.push_back(pixels);
    *width = 0.0f;
    *missing = -1;
    *found = 0;
    if (probe_lacks(code))
        return -1;
    *width = probe_width(code, pixels);
    *missing = 0;
    *found = 1;
    return -1;
}

// Gives the tests a display whose driver measures with the probe routines, and a rendition of it
// with plain scaling. The helpers put a probe font straight into the text part, so a test controls
// the raster size itself.
class TextMeasuringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Text_Measure_Test");
        display_ = make_font_display(40.0f);
        // The probe routines go into the display's own action table before a test registers or
        // prepares a font, so driver fonts are loaded, measured and freed by the same set.
        display_->own_actions.load_driver_font = load_probe;
        display_->own_actions.free_driver_font = free_probe;
        display_->own_actions.measure_driver_character = measure_probe;
        rendition_ = new_display_rendition(display_);
        tt_window_rendition *window = rendition_->window;
        // The bounds are inclusive: 0 to 399 and 0 to 299 make 400 by 300 pixels, which agrees
        // with the aspect of 0.75 set below.
        window->pixel_rectangle[0] = 0, window->pixel_rectangle[1] = 399;
        window->pixel_rectangle[2] = 0, window->pixel_rectangle[3] = 299;
        window->aspect = 0.75f;
        rendition_->text->width_scale = 1.0f;
        rendition_->text->transforms_mode = TEXT_TRANSFORMS_OFF;
        g_measures = 0;
        g_sizes.clear();
    }
    void TearDown() override
    {
        // The rendition was made from the display, so it goes first. The system reset comes last,
        // when nothing of the test is left.
        free_net_rendition(rendition_);
        free_font_display(display_);
        TC_Reset_System();
    }

    /* A driver font of character size `size` selected into the text part
     * and drawn at raster size `raster`. */
    tt_display_font *probe_font(float size, float raster, tt_text_encoding encoding = ENCODING_UNICODE)
    {
        register_font(nullptr, "Probe", display_fonts(display_), encoding, size, size + 4);
        // Looking up the family name yields the family record; its first variant is the size
        // registered above.
        tt_font_family *family = reinterpret_cast<tt_font_family *>(lookup_font_entry("Probe", display_fonts(display_)));
        tt_display_font *font = family->variants;
        // Setting the raster size directly, apart from the registered size, decides whether widths
        // are interpolated: equal sizes measure directly, differing ones go through the samples.
        font->current_size = raster;
        font->draw_scale = 1.0f;
        rendition_->text->cached_font = font;
        return font;
    }
    float measure(const std::u16string &text, tt_text_encoding encoding = ENCODING_UNICODE, int32_t *answer = nullptr)
    {
        // Starts at a value no text can have, so a call that leaves the width unset shows up in
        // the comparison.
        float width = -1.0f;
        const int32_t a = measure_text_width(rendition_, static_cast<int32_t>(text.size()), text.data(), encoding,
                                             &width);
        if (answer)
            *answer = a;
        return width;
    }
    static int sample_of(float size)
    {
        for (int i = 0; i < CHAR_WIDTH_SAMPLES; ++i)
            if (char_width_sample_sizes[i] == size)
                return i;
        return -1;
    }

    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
};

// The checked entries fit steps of 1 up to 16 (index 15), steps of 2 up to 32 (index 23), and
// doubling from 64 to 8192 (index 31).
TEST_F(TextMeasuringTest, TheSampleSizes)
{
    EXPECT_EQ(char_width_sample_sizes[0], 1.0f);
    EXPECT_EQ(char_width_sample_sizes[15], 16.0f);
    EXPECT_EQ(char_width_sample_sizes[16], 18.0f);
    EXPECT_EQ(char_width_sample_sizes[23], 32.0f);
    EXPECT_EQ(char_width_sample_sizes[24], 64.0f);
    EXPECT_EQ(char_width_sample_sizes[31], 8192.0f);
    // Interpolation needs strictly ascending sizes: two equal neighbours would leave no distance
    // to interpolate over.
    for (int i = 1; i < CHAR_WIDTH_SAMPLES; ++i)
        EXPECT_LT(char_width_sample_sizes[i - 1], char_width_sample_sizes[i]);
}

TEST_F(TextMeasuringTest, AtItsOwnSizeAFontMeasuresEachCharacterOnce)
{
    probe_font(20.0f, 20.0f);
    // Starts at 1 so that the 0 expected below, meaning no character was missing, must come from
    // the call.
    int32_t answer = 1;
    // At 20 pixels 'A' (65) is 4 + 5 = 9 wide and 'B' (66) is 4 + 6 = 10, so the pair measures 19.
    EXPECT_FLOAT_EQ(measure(u"AB", ENCODING_UNICODE, &answer), probe_width('A', 20) + probe_width('B', 20));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(g_measures, 2);
    EXPECT_FLOAT_EQ(measure(u"BAAB"), 2 * (probe_width('A', 20) + probe_width('B', 20)));
    EXPECT_EQ(g_measures, 2);  // from the cache
}

TEST_F(TextMeasuringTest, RasterSizesBetweenSamplesInterpolate)
{
    // As a worked case, at raster size 40 the samples are 15.24 (at 32) and 45.96 (at 64), so a
    // quarter of the way gives 22.92. Direct measuring would give 21, which the tolerance tells
    // apart.
    const struct {
        float raster;
        float expected;
    } cases[] = {
        // 19 lies halfway between the samples at 18 and 20.
        {19.0f, (probe_width('A', 18) + probe_width('A', 20)) / 2},
        // A sample size takes its sample.
        {20.0f, probe_width('A', 20)},
        {64.0f, probe_width('A', 64)},
        // A quarter of the way from 32 to 64.
        {40.0f, probe_width('A', 32) + (probe_width('A', 64) - probe_width('A', 32)) * 0.25f},
        // Below the first sample: in proportion to it.
        {0.5f, probe_width('A', 1) * 0.5f},
        // Beyond the largest sample: in proportion to it.
        {9000.0f, probe_width('A', 8192) * 9000.0f / 8192.0f},
        {20000.0f, probe_width('A', 8192) * 20000.0f / 8192.0f},
    };
    // The registered size of 24 equals none of the raster sizes below, so even 20 and 64 are
    // answered from the samples and not as the font's own size.
    tt_display_font *font = probe_font(24.0f, 19.0f);
    for (const auto &c : cases) {
        font->current_size = c.raster;
        // The tolerance is relative because the widths run from about 2.5 to over a million.
        EXPECT_NEAR(measure(u"A"), c.expected, std::fabs(c.expected) * 1e-5f) << c.raster;
    }
    // The raster scale multiplies the width.
    font->current_size = 20.0f;
    font->draw_scale = 0.5f;
    EXPECT_FLOAT_EQ(measure(u"A"), probe_width('A', 20) / 2);
}

TEST_F(TextMeasuringTest, SamplesAreMeasuredOncePerRasterSize)
{
    tt_display_font *font = probe_font(24.0f, 19.0f);
    measure(u"A");
    // The character at its own size, then the samples at 18 and 20.
    EXPECT_EQ(g_sizes, (std::vector<float>{19.0f, 18.0f, 20.0f}));
    measure(u"AA");
    // The repeated 'A' needs neither a new measurement of the character nor new samples while the
    // raster size stays at 19.
    EXPECT_EQ(g_measures, 3);
    font->current_size = 17.0f;  // 16 and 18 now, measured again
    measure(u"A");
    // The sample at 18 is taken again although it was known for raster size 19, so samples are not
    // shared between raster sizes. The character itself stays cached: no measurement at 17
    // appears.
    EXPECT_EQ(g_sizes, (std::vector<float>{19.0f, 18.0f, 20.0f, 16.0f, 18.0f}));
    // Sampling must leave the explicit size at 0; a leftover value would override the raster size
    // in later measurements.
    EXPECT_EQ(font->explicit_pixel_size, 0.0f);
    (void)sample_of;
}

// The cache is indexed by the low byte of the code, so an entry must also remember which code it
// holds. Without that, U+0141 would be given the width of 'A': 9 instead of 4 + 1 = 5.
TEST_F(TextMeasuringTest, CodesSharingAnEntryAreMeasuredAgainInTurn)
{
    probe_font(20.0f, 20.0f);
    EXPECT_FLOAT_EQ(measure(u"A"), probe_width(65, 20));
    EXPECT_FLOAT_EQ(measure(u"\u0141"), probe_width(321, 20));  // 321 = 65 + 256: entry 65
    EXPECT_FLOAT_EQ(measure(u"A"), probe_width(65, 20));
    // All three calls measured, since each one found the other code in the shared entry.
    EXPECT_EQ(g_measures, 3);
    // The string alternates between two codes of one entry: the first 'A' is a hit, and the three
    // characters after it each replace the entry, which takes the count from 3 to 6.
    EXPECT_FLOAT_EQ(measure(u"A\u0141A\u0141"), 2 * (probe_width(65, 20) + probe_width(321, 20)));
    EXPECT_EQ(g_measures, 6);  // the first A is still cached
}

TEST_F(TextMeasuringTest, ALongConvertibleStringMeasuresAsItsConvertedCopy)
{
    // A font of Shift JIS codes measuring EUC text.
    probe_font(20.0f, 20.0f, ENCODING_JEC);
    std::u16string euc;
    // One code in three is a two-byte EUC code from 0xB0A1 to 0xB0D2; the rest are ASCII letters,
    // so the string mixes both kinds.
    for (int i = 0; i < 1500; ++i)
        euc.push_back(static_cast<char16_t>(i % 3 == 0 ? 0xB0A1 + (i % 50) : 'a' + i % 26));
    std::u16string jec = euc;
    // Converted here by the same routine with explicit encodings, giving a reference string that
    // can be measured without any conversion.
    ASSERT_TRUE(convert_character_codes(jec.data(), euc.data(), ENCODING_EUC, static_cast<int32_t>(jec.size()),
                                        ENCODING_JEC));
    // Guards the test itself: if the conversion changed nothing, the comparison of the two widths
    // below would prove nothing.
    ASSERT_NE(jec, euc);
    const float converted = measure(jec, ENCODING_JEC);
    float expected = 0.0f;
    for (char16_t c : jec)
        expected += probe_width(c, 20);
    // The tolerance is relative because 1500 float additions gather rounding error.
    EXPECT_NEAR(converted, expected, expected * 1e-5f);
    EXPECT_FLOAT_EQ(measure(euc, ENCODING_EUC), converted);
    // A short one goes through the stack.
    EXPECT_FLOAT_EQ(measure(euc.substr(0, 10), ENCODING_EUC), measure(jec.substr(0, 10), ENCODING_JEC));
}

TEST_F(TextMeasuringTest, AMissingCharacterIsMeasuredInTheStrokedFont)
{
    probe_font(20.0f, 20.0f);
    // The stroked substitute is sized from the text part's own size, 12 pixels, and not from the
    // probe font's raster size of 20.
    rendition_->text->size = 12.0f;
    rendition_->text->size_units = SIZE_UNIT_PIXELS;
    int32_t answer = 0;
    const float width = measure(u"-A", ENCODING_UNICODE, &answer);
    // The answer reports that the selected font lacked a character, even though the fallback font
    // supplied a width for it.
    EXPECT_EQ(answer, -1);
    // The built-in stroked font: a hyphen of the Hershey Roman simplex set
    // advances 26 of its em height of 21, scaled by the font's 0.8666667,
    // at 12 pixels.
    EXPECT_NEAR(width, 26.0f / 21.0f * 0.8666667f * 12.0f + probe_width('A', 20), 1e-4f);
    // The substitute is remembered in the selected font's own cache, in the entry of the missing
    // code, together with the code to use in the substitute.
    auto *cache = static_cast<tt_char_cache_entry *>(selected_text_font(rendition_)->character_cache);
    ASSERT_NE(cache['-'].fallback_font, nullptr);
    EXPECT_EQ(cache['-'].fallback_font->family->renderer_kind, FONT_RENDERER_DEFINED);
    EXPECT_EQ(cache['-'].fallback_code, '-');
    // A character nothing has counts 0.
    EXPECT_FLOAT_EQ(measure(u"\u2603"), 0.0f);
    // A character found nowhere must not disturb the entries of others: 'A' still measures in the
    // probe font.
    EXPECT_FLOAT_EQ(measure(u"A"), probe_width('A', 20));
}

TEST_F(TextMeasuringTest, DefinedFontsMeasureByTheirHeader)
{
    define_default_stroked_font(display_);
    tt_display_font *stroked = display_fonts(display_)->categories[FONT_CATEGORY_STROKED];
    ASSERT_EQ(prepare_font_for_display(display_, stroked), -1);
    // The expected width is advance / em height * the font's width factor * pixels. The '+' row
    // sets both sizes, and the explicit 6 wins over the raster 24: 26 / 21 * 0.8666667 * 6 is
    // about 6.44.
    const struct {
        int32_t code;
        float raster, explicit_size;
        float width;
        int32_t missing, found;
    } cases[] = {
        // Advances of the Hershey Roman simplex set in its em height of 21.
        {'-', 12.0f, 0.0f, 26.0f / 21.0f * 0.8666667f * 12.0f, 0, 1},
        {'|', 24.0f, 0.0f, 8.0f / 21.0f * 0.8666667f * 24.0f, 0, 1},
        {'+', 24.0f, 6.0f, 26.0f / 21.0f * 0.8666667f * 6.0f, 0, 1},
        {' ', 12.0f, 0.0f, 16.0f / 21.0f * 0.8666667f * 12.0f, 0, 1},
        {'A', 12.0f, 0.0f, 18.0f / 21.0f * 0.8666667f * 12.0f, 0, 1},
        {0xE9, 12.0f, 0.0f, 18.0f / 21.0f * 0.8666667f * 12.0f, 0, 1},  // e acute: the advance of e
        {0x7F, 12.0f, 0.0f, 0.0f, -1, 0},     // between ASCII and Latin-1
        {0x20AC, 12.0f, 0.0f, 0.0f, -1, 0},   // beyond the last code
        {0x1F, 12.0f, 0.0f, 0.0f, -1, 0},     // before the first
    };
    for (const auto &c : cases) {
        stroked->current_size = c.raster;
        stroked->explicit_pixel_size = c.explicit_size;
        float width = 0.0f;
        int32_t missing = 0, found = 0;
        // The answer is -1 for absent codes as well, so only the missing and found outputs tell
        // the two cases apart.
        EXPECT_EQ(measure_defined_char(rendition_, stroked, c.code, &width, &missing, &found), -1);
        EXPECT_NEAR(width, c.width, 1e-5f) << c.code;
        EXPECT_EQ(missing, c.missing) << c.code;
        EXPECT_EQ(found, c.found) << c.code;
    }
    // The explicit size belongs to the display's font, not to one call, so it is put back to the
    // value meaning none.
    stroked->explicit_pixel_size = 0.0f;
}

TEST_F(TextMeasuringTest, ADefinedFontWithoutAnEmHeightIsUnusable)
{
    // The header's byte 1 scales every advance: 0 cannot.
    static const uint8_t flat[] = {3, 0, 0, 0, 0x00, 0x41, 8, 0, 12, 0, 0, 2, 1, 6, 7, 6, 0};
    // The data does hold a glyph for code 0x41, so the width of 0 below comes from the em height
    // and not from a missing character.
    TC_Define_Font("Flat", "encoding=unicode", static_cast<int32_t>(sizeof flat), flat);
    const tt_font_size_request request{13, 11, 12, 12.0f, false};
    tt_display_font *font = load_defined_font(display_, "Flat", ENCODING_UNICODE, request);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(prepare_font_for_display(display_, font), 0);
    // The mark stays on the font, and measuring with it then gives 0 instead of dividing by the em
    // height.
    EXPECT_EQ(font->unusable, -1);
    rendition_->text->cached_font = font;
    EXPECT_EQ(measure(u"A"), 0.0f);
}

TEST_F(TextMeasuringTest, NoPixelsPerCentimetreStillGivesAFiniteWidth)
{
    // With no pixels per centimetre a size in points converts to 0 pixels. This display is
    // separate from the fixture's, so the test frees it and its rendition itself.
    tt_display *flat = make_font_display(0.0f);
    tt_net_rendition *r = new_display_rendition(flat);
    r->window->pixel_rectangle[1] = 99;
    r->window->pixel_rectangle[3] = 99;
    r->text->size = 12.0f;
    r->text->size_units = SIZE_UNIT_POINTS;
    r->text->width_scale = 1.0f;
    tt_font_name stroked{};
    stroked.kind = FONT_NAME_STROKED;
    select_text_font(r, &stroked, ENCODING_UNICODE);
    tt_display_font *font = selected_text_font(r);
    ASSERT_NE(font, nullptr);
    // Must follow the selection, since it works out the raster size of the selected font; the
    // result is held to at least one pixel.
    compute_font_draw_size(r, font);
    EXPECT_GE(font->current_size, 1.0f);
    float width = -1.0f;
    measure_text_width(r, 3, u"-|-", ENCODING_UNICODE, &width);
    EXPECT_TRUE(std::isfinite(width));
    EXPECT_GE(width, 0.0f);
    free_net_rendition(r);
    free_font_display(flat);
}

/* Outline routines of the tests: loads counted by name. */
std::vector<std::string> g_outline_loads;
int g_outline_unloads = 0;
// The returned block becomes the font's loaded data, which unload_test_outline gives back to the
// pool with the same size of 8.
void *load_test_outline(tt_display *, const char *name, tt_display_font *)
{
    g_outline_loads.emplace_back(name);
    return pool_alloc(8);
}
void unload_test_outline(tt_display *, tt_display_font *font)
{
    ++g_outline_unloads;
    pool_free(8, font->loaded_data);
}
// Only loading and unloading are filled in; the other five routines stay null, so tests of this
// fixture must not measure or draw text with an outline font.
const tt_font_routines test_outline_routines = {load_test_outline, unload_test_outline, nullptr, nullptr,
                                                nullptr,           nullptr,             nullptr};

// Replaces the outline renderer's routines with counting ones for the length of a test, and checks
// at the end that loads and unloads balance.
class OutlinePreparationTest : public TextMeasuringTest {
protected:
    void SetUp() override
    {
        TextMeasuringTest::SetUp();
        // The routines are registered per renderer kind and not per display, so the earlier set is
        // kept and must be restored for other tests.
        previous_ = set_font_renderer_routines(FONT_RENDERER_OUTLINE, &test_outline_routines);
        g_outline_loads.clear();
        g_outline_unloads = 0;
    }
    void TearDown() override
    {
        // The base goes first: freeing the display unloads its remaining fonts, which has to
        // happen while the test routines are still installed. The counts can only balance after
        // that.
        TextMeasuringTest::TearDown();
        set_font_renderer_routines(FONT_RENDERER_OUTLINE, previous_);
        EXPECT_EQ(g_outline_unloads, static_cast<int>(g_outline_loads.size()));
    }
    tt_display_font *outline_font(const char *family_name)
    {
        // A character size of 0 registers a scalable base, whose second value is then a ratio: a
        // body 1.7 times as high as the characters.
        register_font(nullptr, family_name, display_fonts(display_), ENCODING_UNICODE, 0.0f, 1.7f);
        auto *family = reinterpret_cast<tt_font_family *>(lookup_font_entry(family_name, display_fonts(display_)));
        // Set after registering and before the font is prepared, because preparation picks its
        // routines by the family's renderer kind.
        family->renderer_kind = FONT_RENDERER_OUTLINE;
        return family->variants;
    }
    const tt_font_routines *previous_ = nullptr;
};

TEST_F(OutlinePreparationTest, NamesThatCouldLeaveAFontDirectoryAreNeverLoaded)
{
    // Both kinds of slash are refused, and so are two dots in a row anywhere in the name, even
    // inside "a..b.ttf".
    for (const char *name : {"../fonts/evil.ttf", "sub/face.ttf", "dir\\face.ttf", "..", "a..b.ttf"}) {
        tt_display_font *font = outline_font(name);
        EXPECT_EQ(prepare_font_for_display(display_, font), 0) << name;
        EXPECT_EQ(font->unusable, -1) << name;
    }
    // The names were turned down before the load routine was reached, not by a failing load.
    EXPECT_TRUE(g_outline_loads.empty());
    tt_display_font *plain = outline_font("DejaVuSans.ttf");
    EXPECT_EQ(prepare_font_for_display(display_, plain), -1);
    EXPECT_EQ(g_outline_loads, std::vector<std::string>{"DejaVuSans.ttf"});
    for (const char *name : {"", "/", "x/", "\\x", ".."})
        EXPECT_FALSE(font_file_name_is_plain(name)) << name;
    EXPECT_TRUE(font_file_name_is_plain("DejaVu Sans Bold"));
    // Single dots are allowed, so names with a version or an extension still load.
    EXPECT_TRUE(font_file_name_is_plain("v1.2.ttf"));
}

TEST_F(OutlinePreparationTest, AFontFileRecordedForTheFamilyIsLoadedByItsName)
{
    tt_display_font *font = outline_font("DejaVu Sans");
    // The recorded file name takes the place of the family name, which is what gets loaded when
    // nothing is recorded.
    set_font_renderer_name("DejaVu Sans", "DejaVuSans.ttf", display_fonts(display_), 0);
    EXPECT_EQ(prepare_font_for_display(display_, font), -1);
    EXPECT_EQ(g_outline_loads, std::vector<std::string>{"DejaVuSans.ttf"});
    EXPECT_EQ(font->routines, &test_outline_routines);
}

TEST_F(OutlinePreparationTest, TheLeastRecentlyUsedOutlineFontMakesRoomForAnother)
{
    std::vector<tt_display_font *> fonts;
    // Makes one font more than the limit; the loop below prepares all but the last.
    for (int i = 0; i <= LOADED_FONT_LIMIT; ++i)
        fonts.push_back(outline_font(("Face " + std::to_string(i)).c_str()));
    for (int i = 0; i < LOADED_FONT_LIMIT; ++i)
        ASSERT_EQ(prepare_font_for_display(display_, fonts[i]), -1);
    EXPECT_EQ(prepare_font_for_display(display_, fonts[0]), -1);  // used again: face 1 is the oldest now
    EXPECT_EQ(prepare_font_for_display(display_, fonts[LOADED_FONT_LIMIT]), -1);
    // The count stays at the limit because one font was unloaded for the new one. Without the
    // second use of face 0, that would have been face 0.
    EXPECT_EQ(display_fonts(display_)->loaded_count[FONT_RENDERER_OUTLINE], LOADED_FONT_LIMIT);
    EXPECT_EQ(fonts[1]->prepared, 0);
    EXPECT_EQ(fonts[0]->prepared, -1);
    EXPECT_EQ(g_outline_unloads, 1);
}

} // namespace

namespace {

/* The second size value of a font is its body size: the body height over
 * the character height for a family's scalable base, the body height in
 * pixels for a size made of it; negative once loaded, the font is
 * unusable. */
TEST_F(OutlinePreparationTest, TheSecondSizeValueIsTheBodySize)
{
    tt_font_name named{};
    named.kind = FONT_NAME_NAMED;
    named.name.text = const_cast<char *>("Outline Face");
    // The length is given separately and must match the text: "Outline Face" has 12 characters.
    named.name.length = 12;
    outline_font("Outline Face");
    tt_text_rendition *text = rendition_->text;
    // With pixels the size is the character height: 17 gives a body of 28.9. With points it is the
    // body height: 15 * 40 * 0.035281304 is about 21.17 pixels, and dividing by 1.7 gives
    // characters of about 12.45.
    const struct {
        float size;
        uint8_t units;
        float character, body;
    } cases[] = {
        {17.0f, SIZE_UNIT_PIXELS, 17.0f, 17.0f * 1.7f},
        // Points ask for a body height: 15 points at 40 pixels a centimetre.
        {15.0f, SIZE_UNIT_POINTS, 15.0f * 40.0f * 0.035281304f / 1.7f, 15.0f * 40.0f * 0.035281304f},
    };
    for (const auto &c : cases) {
        text->size = c.size;
        text->size_units = c.units;
        // Clearing the cached font and the name index forces a new selection; otherwise the font
        // chosen for the previous size could be used again.
        text->cached_font = nullptr;
        text->name_index = 0;
        select_text_font(rendition_, &named, ENCODING_UNICODE);
        tt_display_font *font = selected_text_font(rendition_);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->family->renderer_kind, FONT_RENDERER_OUTLINE);
        EXPECT_NEAR(font->character_size, c.character, 1e-3f) << c.units;
        EXPECT_NEAR(font->body_size, c.body, 1e-3f) << c.units;
    }
    // The stroked font's ratio is 1.5.
    tt_font_name stroked{};
    stroked.kind = FONT_NAME_STROKED;
    text->size = 15.0f;
    text->size_units = SIZE_UNIT_POINTS;
    text->cached_font = nullptr;
    text->name_index = 0;
    select_text_font(rendition_, &stroked, ENCODING_UNICODE);
    ASSERT_NE(selected_text_font(rendition_), nullptr);
    // The body height is the same 21.17 pixels as for the outline font; only the ratio differs, so
    // the characters come out at about 14.11.
    EXPECT_NEAR(selected_text_font(rendition_)->body_size, 15.0f * 40.0f * 0.035281304f, 1e-3f);
    EXPECT_NEAR(selected_text_font(rendition_)->character_size, 15.0f * 40.0f * 0.035281304f / 1.5f, 1e-3f);

    // A font whose sizes its renderer leaves negative is unusable.
    register_font("Unsettled", "Unsettled Family", display_fonts(display_), ENCODING_UNICODE, FONT_SIZE_UNSETTLED,
                  FONT_SIZE_UNSETTLED);
    // Looked up by the font's own name, which yields the display font itself; the family name
    // would yield the family record.
    auto *unsettled = reinterpret_cast<tt_display_font *>(lookup_font_entry("Unsettled", display_fonts(display_)));
    ASSERT_NE(unsettled, nullptr);
    EXPECT_EQ(prepare_font_for_display(display_, unsettled), 0);
    EXPECT_EQ(unsettled->unusable, -1);
}

} // namespace
