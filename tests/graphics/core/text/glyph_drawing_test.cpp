// Cached glyphs on the recording driver: the bound on the world's glyph
// caches, glyphs drawn as device dots and as textured 3D quads, the
// driver-font text action, and draw_text's choice between the whole
// string and one character at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../recording_driver.h"
#include "attributes/attribute_words.h"
#include "attributes/size_units.h"
#include "attributes/textures.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/draw_flags.h"
#include "update/drawn_text.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/font_text_drawing.h"
#include "text/glyph_bitmaps.h"
#include "text/glyph_cache.h"
#include "text/text_drawing.h"
#include "tolvar.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

using points = std::vector<tt_dc_point>;

/* A glyph from rows: '#' a set bit (1-bit), or a digit d for coverage
 * d x 25 (coverage glyphs). */
tt_glyph_bitmap *glyph_of(int32_t format, const std::vector<std::string> &rows)
{
    auto *glyph = static_cast<tt_glyph_bitmap *>(pool_alloc_zeroed(sizeof(tt_glyph_bitmap)));
    glyph->format = format;
    glyph->width = static_cast<int32_t>(rows[0].size());
    glyph->height = static_cast<int32_t>(rows.size());
    glyph->bytes_per_row = format == GLYPH_FORMAT_BITS ? (glyph->width + 7) / 8 : glyph->width;
    glyph->bitmap = static_cast<uint8_t *>(
        pool_alloc_zeroed(static_cast<size_t>(glyph->bytes_per_row) * static_cast<size_t>(glyph->height)));
    for (int32_t y = 0; y < glyph->height; ++y)
        for (int32_t x = 0; x < glyph->width; ++x) {
            const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            uint8_t *row = glyph->bitmap + y * glyph->bytes_per_row;
            // Without the test for '.' in the coverage branch, a dot would give (46 - 48) x 25 =
            // -50, stored as 206 instead of clear.
            if (format == GLYPH_FORMAT_BITS && c == '#')
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            else if (format == GLYPH_FORMAT_COVERAGE && c != '.')
                row[x] = static_cast<uint8_t>((c - '0') * 25);
        }
    return glyph;
}

// Height must be at least 1, as glyph_of takes the width from the first row.
tt_glyph_bitmap *solid_glyph(int32_t width, int32_t height)
{
    return glyph_of(GLYPH_FORMAT_BITS, std::vector<std::string>(static_cast<size_t>(height),
                                                                std::string(static_cast<size_t>(width), '#')));
}

int cache_count()
{
    int n = 0;
    for (tt_glyph_cache *c = _TOLVAR->glyph_caches; c; c = c->next)
        ++n;
    return n;
}

/* A font of the test whose measure routine gives every character 10
 * pixels and whose draw routine records nothing (draw_font_text is the
 * recorded slot). */
int32_t measure_ten(tt_net_rendition *, tt_display_font *, int32_t, float *width, int32_t *, int32_t *found)
{
    *width += 10.0f;
    *found = 1;
    return -1;
}
// The entries go by position, so a member put into tt_font_routines ahead of the third would move
// measure_ten into the wrong slot.
const tt_font_routines test_routines = {nullptr, nullptr, measure_ten, nullptr, nullptr, nullptr, nullptr};

// What one draw_font_text call received. The characters are copied into a string of its own,
// because the drawn text just points into the caller's buffer, which draw_line gives up when it
// returns.
struct font_text_call {
    tt_dc_point position;
    std::u16string characters;
    tt_display_font *font;
};

// Sets up a display on a recording driver, a rendition and one hand-made font. The interceptors
// write into the vectors below through captured pointers, so a test draws first and then reads
// what reached the driver. A test that draws several times clears the vectors in between.
class GlyphDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        recorder_ = std::make_unique<recording_driver>();
        tt_driver *driver = recorder_->set_on("/screen");
        // A failed ASSERT leaves SetUp, and gtest then skips the test body, so no test runs with a
        // null display. TearDown still runs.
        ASSERT_NE(driver, nullptr);
        display_ = driver->display;
        ASSERT_NE(display_, nullptr);
        // Each modify call returns the rendition to go on with, so its result must be stored, and
        // it has to come before writes to the part it names. The tests follow the same pattern for
        // options, faces, extents and effects.
        rendition_ = modify_transform_rendition(modify_text_rendition(new_display_rendition(display_)));
        // Width scale and spacing of 1 are the neutral values: with them, and no rotation or
        // slant, default_draw_text passes a string on whole. Tests change one of them at a time to
        // force characters to be placed singly.
        rendition_->text->width_scale = 1.0f;
        rendition_->text->spacing = 1.0f;
        rendition_->text->color = 0xFF102030u;
        // With transforms off, the positions a test gives arrive at the driver as they are, so
        // they can be compared directly with pixel coordinates.
        rendition_->text->transforms_mode = TEXT_TRANSFORMS_OFF;
        // Left, right, bottom and top, with both ends included: a window of 200 x 200 pixels.
        // Tests move the right edge through element 1.
        const int32_t clip[4] = {0, 199, 0, 199};
        std::copy(clip, clip + 4, rendition_->transform->pixel_rectangle);
        // Builds an interceptor that adds one vector per driver call, so tests can check how the
        // dots are split into calls as well as the dots. The points are copied during the call,
        // since the array belongs to the caller.
        auto record = [](std::vector<points> *into) {
            return std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                [into](tt_net_rendition *, int32_t count, const tt_dc_point *p) { into->emplace_back(p, p + count); });
        };
        recorder_->intercept(&tt_driver_actions::draw_dc_dots, record(&dots_));
        recorder_->intercept(&tt_driver_actions::draw_dc_colorized_dots,
                             std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *,
                                                int32_t)>([this](tt_net_rendition *r, int32_t count,
                                                                 const tt_dc_point *p, const uint32_t *colors,
                                                                 int32_t) {
                                 colored_dots_.emplace_back(p, p + count);
                                 // Colours are replaced at each call while the points pile up, so
                                 // dot_colors_ belongs to the last entry of colored_dots_.
                                 dot_colors_.assign(colors, colors + count);
                                 (void)r;
                             }));
        recorder_->intercept(&tt_driver_actions::draw_font_text,
                             std::function<void(tt_net_rendition *, const tt_drawn_text *)>(
                                 [this](tt_net_rendition *, const tt_drawn_text *t) {
                                     font_texts_.push_back(
                                         {t->position, std::u16string(t->characters, t->characters + t->count),
                                          t->font});
                                 }));

        family_.renderer_kind = FONT_RENDERER_DRIVER;
        font_.family = &family_;
        font_.encoding = ENCODING_UNICODE;
        // Character size and current size agree and the draw scale is 1, so the 10 pixels per
        // character of measure_ten count unscaled in the positions tests expect.
        font_.character_size = font_.current_size = 10.0f;
        font_.draw_scale = 1.0f;
        // Nonzero marks the font as already prepared, so drawing uses the hand-set fields as they
        // stand.
        font_.prepared = -1;
        font_.routines = &test_routines;
        // The cache array is a member of the fixture, so it lasts as long as the font and has
        // nothing to be freed.
        font_.character_cache = cache_entries_;
        // With a font stored here the text part does not choose one by name; the last test clears
        // this field to force that choice.
        rendition_->text->cached_font = &font_;
    }

    // The rendition goes before the recorder because it was made for the display of the recorder's
    // driver. The world is reset last, while font_, to which the keys of leftover glyph caches
    // point, still exists as a member.
    void TearDown() override
    {
        free_net_rendition(rendition_);
        recorder_.reset();
        TC_Reset_System();
    }

    /* draw_text with the line "AB" at (20, 30). */
    void draw_line(std::u16string characters = u"AB")
    {
        // Cleared first, so that the size of font_texts_ afterwards is the number of calls this
        // one line caused.
        font_texts_.clear();
        tt_drawn_text line{};
        line.position = {20.0f, 30.0f, 0.0f};
        line.count = static_cast<int32_t>(characters.size());
        // Points into the parameter, which lives until this function returns; the interceptor has
        // copied the text by then.
        line.characters = characters.data();
        line.encoding = ENCODING_UNICODE;
        // A unit step along x: with 10 pixels per character, the B of "AB" lands at x = 30 when
        // the characters are placed one by one.
        line.advance[0] = 1.0f;
        line.second_vector[0] = 1.0f;
        line.width_factor = 1.0f;
        default_draw_text(rendition_, &line);
    }

    std::unique_ptr<recording_driver> recorder_;
    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    tt_font_family family_{};
    tt_display_font font_{};
    // Must have CHAR_CACHE_ENTRIES elements, as the font gets just the pointer and no length.
    tt_char_cache_entry cache_entries_[CHAR_CACHE_ENTRIES] = {};
    // One inner vector per driver call. dots_ takes the dots of 1-bit glyphs, colored_dots_ those
    // that come with a colour each.
    std::vector<points> dots_, colored_dots_;
    std::vector<uint32_t> dot_colors_;
    std::vector<font_text_call> font_texts_;
};

/* ---- the bound on the caches ---- */

TEST_F(GlyphDrawingTest, AThousandRotationsKeepAtMost64CachesTheOldestFreedFirst)
{
    // Through the drawing: a driver font whose device renders each glyph
    // as a 2 x 2 square, drawn at 1000 rotations.
    int rendered = 0;
    // The renderer fills in size, format and advance and hands over a bitmap from the pool, which
    // is freed with the cached glyph. 0xC0 sets the two leftmost bits, so two such rows make the
    // square.
    recorder_->intercept(&tt_driver_actions::render_driver_glyph,
                         std::function<int32_t(tt_net_rendition *, int32_t, tt_driver_font *, tt_glyph_bitmap *)>(
                             [&rendered](tt_net_rendition *, int32_t, tt_driver_font *, tt_glyph_bitmap *g) {
                                 ++rendered;
                                 g->width = g->height = 2;
                                 g->bytes_per_row = 1;
                                 g->format = GLYPH_FORMAT_BITS;
                                 g->bitmap = static_cast<uint8_t *>(pool_alloc_zeroed(2));
                                 g->bitmap[0] = g->bitmap[1] = 0xC0;
                                 g->advance_x = 3;
                                 return -1;
                             }));
    int driver_data = 0;
    font_.driver_data = &driver_data;
    const char16_t text[] = u"AB";
    const tt_dc_point at{10.0f, 10.0f, 0.0f};
    for (int i = 0; i < 1000; ++i) {
        // The rotations run from 0 to 0.36 x 999 = 359.64 degrees without repeating, so every pass
        // needs a cache of its own.
        rendition_->text->rotation = 0.36f * static_cast<float>(i);
        draw_glyphs_through_cache(&at, &font_, rendition_, 2, text, nullptr);
        ASSERT_LE(cache_count(), GLYPH_CACHE_LIMIT) << "after " << i + 1 << " rotations";
    }
    EXPECT_EQ(cache_count(), 64);
    // Two characters at each of 1000 rotations: as no rotation returns, no glyph is found ready
    // and each is rendered once.
    EXPECT_EQ(rendered, 2000);
    // An exact comparison of floats works because the cache keeps the rotation unchanged and both
    // sides come from the same product.
    EXPECT_EQ(_TOLVAR->glyph_caches->rotation, 0.36f * 999.0f) << "the newest cache leads";

    // The least recently used goes: a cache found again survives the next
    // one made beyond the limit, the one behind it does not.
    tt_glyph_cache *tail = _TOLVAR->glyph_caches;
    tt_glyph_cache *before_tail = nullptr;
    // The walk ends with tail on the least recently used cache and before_tail on the one ahead of
    // it. With 64 caches in the list, before_tail is set by then.
    while (tail->next) {
        before_tail = tail;
        tail = tail->next;
    }
    // The angles are saved because the cache behind before_tail is about to be freed, after which
    // its pointer must not be used.
    const float kept = tail->rotation, dropped = before_tail->rotation;
    // The rest of the key has to match how the drawing made the cache, or a new one would come
    // back. Being found moves this cache to the head and leaves before_tail's last in line.
    EXPECT_EQ(find_glyph_cache(&font_, tail->size, 0, 0.0f, kept, 1.0f, 0), tail);
    // No cache has the rotation -1, so this makes a new one at the limit, and the last in line is
    // freed to bring the count back to 64.
    find_glyph_cache(&font_, tail->size, 0, 0.0f, -1.0f, 1.0f, 0);
    EXPECT_EQ(cache_count(), 64);
    bool kept_found = false, dropped_found = false;
    for (tt_glyph_cache *c = _TOLVAR->glyph_caches; c; c = c->next) {
        kept_found = kept_found || c->rotation == kept;
        dropped_found = dropped_found || c->rotation == dropped;
    }
    EXPECT_TRUE(kept_found);
    EXPECT_FALSE(dropped_found);
}

TEST_F(GlyphDrawingTest, TransformedGlyphsAreAntiAliasedOnlyWhereDepthKeepsThemInOrder)
{
    recorder_->intercept(&tt_driver_actions::render_driver_glyph,
                         std::function<int32_t(tt_net_rendition *, int32_t, tt_driver_font *, tt_glyph_bitmap *)>(
                             [](tt_net_rendition *, int32_t, tt_driver_font *, tt_glyph_bitmap *g) {
                                 g->width = g->height = 1;
                                 g->bytes_per_row = 1;
                                 g->format = GLYPH_FORMAT_BITS;
                                 g->bitmap = static_cast<uint8_t *>(pool_alloc_zeroed(1));
                                 return -1;
                             }));
    int driver_data = 0;
    font_.driver_data = &driver_data;
    rendition_ = modify_options_rendition(rendition_);
    // Anti-aliasing is asked for in every case, so an expected 0 can come just from the
    // transforms, the depth state or the hidden-line algorithm.
    rendition_->options->anti_alias = ANTI_ALIAS_TEXT;
    const char16_t a[] = u"a";
    const tt_dc_point at{0.0f, 0.0f, 0.0f};
    struct aa_case {
        uint8_t transforms;
        int32_t z_bits;
        uint32_t passes;
        int32_t hsr;
        int32_t expected;
    };
    // With transforms off the request is granted. With transforms on it needs depth from any one
    // source: z bits of the device, or a hardware or software z-buffer pass. The last row shows
    // the hidden-line algorithm refusing it even where the first row grants it.
    const aa_case cases[] = {
        {TEXT_TRANSFORMS_OFF, 0, 0, 0, 1},
        {TEXT_TRANSFORMS_ON, 0, 0, 0, 0},
        {TEXT_TRANSFORMS_ON, 24, 0, 0, 1},
        {TEXT_TRANSFORMS_ON, 0, RENDITION_HARDWARE_Z_BUFFER, 0, 1},
        {TEXT_TRANSFORMS_ON, 0, RENDITION_SOFTWARE_Z_BUFFER, 0, 1},
        {TEXT_TRANSFORMS_OFF, 0, 0, static_cast<int32_t>(HSR_HIDDEN_LINE), 0},
    };
    for (const aa_case &c : cases) {
        // Several cases ask for the same key. With the list emptied first, the head read below is
        // the cache made by this case's drawing.
        free_all_glyph_caches();
        rendition_->text->transforms_mode = c.transforms;
        display_->device.z_depth_bits = c.z_bits;
        // The clone is taken after transforms_mode is written, so it carries the case's mode. The
        // algorithm and pass flags are set on the clone alone and go with it, so they do not leak
        // into the next case.
        tt_net_rendition *r = clone_net_rendition(rendition_);
        r = modify_options_rendition(r);
        r->options->hsr_algorithm = c.hsr;
        r = modify_flags_rendition(r);
        r->flags->words[0] = c.passes;
        draw_glyphs_through_cache(&at, &font_, r, 1, a, nullptr);
        free_net_rendition(r);
        // The caches hang on the world, not on the rendition, so the list can still be read after
        // r is freed.
        ASSERT_NE(_TOLVAR->glyph_caches, nullptr);
        EXPECT_EQ(_TOLVAR->glyph_caches->anti_alias, c.expected)
            << "transforms " << int(c.transforms) << ", z bits " << c.z_bits << ", passes " << c.passes
            << ", hsr " << c.hsr;
    }
    display_->device.z_depth_bits = 0;
}

TEST_F(GlyphDrawingTest, ACharacterTheDeviceCannotRenderIsDrawnInTheFallbackFontAndThePenStays)
{
    // Returning 0 reports that the device has no such glyph, before any field is filled in; -1
    // reports success. Here just the plus sign is refused.
    recorder_->intercept(&tt_driver_actions::render_driver_glyph,
                         std::function<int32_t(tt_net_rendition *, int32_t, tt_driver_font *, tt_glyph_bitmap *)>(
                             [](tt_net_rendition *, int32_t code, tt_driver_font *, tt_glyph_bitmap *g) -> int32_t {
                                 if (code == '+')
                                     return 0;
                                 g->width = g->height = 2;
                                 g->bytes_per_row = 1;
                                 g->format = GLYPH_FORMAT_BITS;
                                 g->bitmap = static_cast<uint8_t *>(pool_alloc_zeroed(2));
                                 g->advance_x = 7;
                                 return -1;
                             }));
    // The x of the first corner, the left edge, of each glyph drawn from the cache. The plus sign
    // adds no entry, since its strokes go out as polylines.
    std::vector<float> lefts;
    recorder_->intercept(&tt_driver_actions::draw_dc_glyph_bitmap,
                         std::function<void(tt_net_rendition *, const tt_dc_point *, const tt_glyph_bitmap *)>(
                             [&lefts](tt_net_rendition *, const tt_dc_point *corners, const tt_glyph_bitmap *) {
                                 lefts.push_back(corners[0].x);
                             }));
    int driver_data = 0;
    font_.driver_data = &driver_data;
    // The built-in stroked font has "+", as every printable ASCII character.
    const char16_t text[] = u"A+C";
    const tt_dc_point at{10.0f, 10.0f, 0.0f};
    rendition_->text->size = 12.0f;
    rendition_->text->size_units = SIZE_UNIT_PIXELS;
    draw_glyphs_through_cache(&at, &font_, rendition_, 3, text, nullptr);
    ASSERT_EQ(lefts.size(), 2u) << "A and C from the cache";
    // With an advance of 7, A leaves the pen 7 further on and C starts there. Had the plus sign
    // moved the pen as well, the difference would be larger than 7.
    EXPECT_FLOAT_EQ(lefts[1] - lefts[0], 7.0f) << "C starts where + did: one advance after A";
    EXPECT_FALSE(recorder_->calls("draw_dc_polyline").empty()) << "+ drawn by the stroked fallback font";
}

/* ---- device dots ---- */

TEST_F(GlyphDrawingTest, AnUnscaledGlyphBecomesOneDotPerSetPixelClippedToTheWindow)
{
    tt_glyph_bitmap *glyph = glyph_of(GLYPH_FORMAT_BITS, {"#.#", ".##"});
    // Box of 3 x 2 pixels, top-left pixel (10, 21).
    const tt_dc_point corners[4] = {{10, 20, 5.7f}, {10, 21, 5.7f}, {12, 20, 5.7f}, {12, 21, 5.7f}};
    // Corners come as left bottom, left top, right bottom, right top, and name the outermost
    // pixels themselves: x from 10 to 12 is 3 pixels wide.
    default_draw_dc_glyph_bitmap(rendition_, corners, glyph);
    ASSERT_EQ(dots_.size(), 1u);
    // Dots come out from the top row down and left to right. The upper glyph row has columns 0 and
    // 2 at y = 21, the lower one columns 1 and 2 at y = 20; the depth 5.7 is cut to 5.
    const points expected = {{10, 21, 5}, {12, 21, 5}, {11, 20, 5}, {12, 20, 5}};
    ASSERT_EQ(dots_[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dots_[0][i].x, expected[i].x) << i;
        EXPECT_EQ(dots_[0][i].y, expected[i].y) << i;
        EXPECT_EQ(dots_[0][i].z, expected[i].z) << i;
    }
    EXPECT_NE(glyph->runs, nullptr) << "the run form is built at the first drawing";

    // The window's right edge at x = 11 leaves out column 12.
    rendition_->transform->pixel_rectangle[1] = 11;
    dots_.clear();
    default_draw_dc_glyph_bitmap(rendition_, corners, glyph);
    ASSERT_EQ(dots_.size(), 1u);
    // Left over are column 10 of the upper row and column 11 of the lower; both dots at x = 12
    // fall outside the edge, which itself still belongs to the window.
    ASSERT_EQ(dots_[0].size(), 2u);
    EXPECT_EQ(dots_[0][0].x, 10.0f);
    EXPECT_EQ(dots_[0][1].x, 11.0f);
    free_glyph_cache_entry(glyph);
}

TEST_F(GlyphDrawingTest, CoverageGlyphsGiveDotsInTheTextColourWithTheirCoverageAsAlpha)
{
    tt_glyph_bitmap *glyph = glyph_of(GLYPH_FORMAT_COVERAGE, {"4.", ".8"});
    const tt_dc_point corners[4] = {{50, 60, 0}, {50, 61, 0}, {51, 60, 0}, {51, 61, 0}};
    default_draw_dc_glyph_bitmap(rendition_, corners, glyph);
    ASSERT_EQ(colored_dots_.size(), 1u);
    ASSERT_EQ(colored_dots_[0].size(), 2u);
    EXPECT_TRUE(dots_.empty());
    // Most pixels first; the two values have one pixel each, the lower first.
    EXPECT_EQ(colored_dots_[0][0].x, 50.0f);
    EXPECT_EQ(colored_dots_[0][0].y, 61.0f);
    EXPECT_EQ(dot_colors_[0], 0x64102030u) << "alpha 100, the text colour's blue, green and red";
    // 8 x 25 = 200 is 0xC8, as 4 x 25 = 100 is 0x64 above. The coverage takes the place of the
    // text colour's own alpha of 0xFF, and the lower 24 bits stay.
    EXPECT_EQ(dot_colors_[1], 0xC8102030u);
    free_glyph_cache_entry(glyph);
}

TEST_F(GlyphDrawingTest, AScaledBoxSamplesTheNearestGlyphPixelAndWideGlyphsAreReadPixelByPixel)
{
    tt_glyph_bitmap *glyph = glyph_of(GLYPH_FORMAT_BITS, {"#.", ".#"});
    // Twice the size: 4 x 4 pixels.
    const tt_dc_point corners[4] = {{0, 0, 0}, {0, 3, 0}, {3, 0, 0}, {3, 3, 0}};
    default_draw_dc_glyph_bitmap(rendition_, corners, glyph);
    ASSERT_EQ(dots_.size(), 1u);
    EXPECT_EQ(dots_[0].size(), 8u) << "each set pixel becomes a 2 x 2 block";
    free_glyph_cache_entry(glyph);

    // 256 wide: no run form, and the pixels are still all drawn.
    tt_glyph_bitmap *wide = solid_glyph(256, 1);
    // Both ends have y = 5, so the box is one pixel high; x from 0 to 255 gives each of the 256
    // glyph columns one device pixel.
    const tt_dc_point row[4] = {{0, 5, 0}, {0, 5, 0}, {255, 5, 0}, {255, 5, 0}};
    // The fixture's window ends at x = 199 and would cut off 56 of the 256 pixels, so the edge is
    // moved out.
    rendition_->transform->pixel_rectangle[1] = 1000;
    dots_.clear();
    default_draw_dc_glyph_bitmap(rendition_, row, wide);
    // The glyph stays without runs after drawing, which means the dots counted below were read
    // from the bitmap.
    EXPECT_EQ(wide->runs, nullptr);
    ASSERT_EQ(dots_.size(), 1u);
    EXPECT_EQ(dots_[0].size(), 256u);
    free_glyph_cache_entry(wide);
}

TEST_F(GlyphDrawingTest, BoxesFarBeyondTheWindowOrNotNumbersDrawOnlyWhatTheWindowShows)
{
    tt_glyph_bitmap *glyph = glyph_of(GLYPH_FORMAT_BITS, {"##", "##"});
    const float nan = std::nanf("");
    const tt_dc_point huge[4] = {{-1e9f, -1e9f, 0}, {-1e9f, 1e9f, 0}, {1e9f, -1e9f, 0}, {1e9f, 1e9f, 0}};
    default_draw_dc_glyph_bitmap(rendition_, huge, glyph);
    // The window's pixels arrive in several calls, so they are summed over the batches, and each
    // batch is held to the bound GLYPH_DOT_BATCH.
    size_t drawn = 0;
    for (const points &batch : dots_) {
        EXPECT_LE(batch.size(), static_cast<size_t>(GLYPH_DOT_BATCH));
        drawn += batch.size();
    }
    // The box is about 2e9 pixels on a side and each glyph pixel is set, so the window limits the
    // count: 200 x 200 = 40000. Without clipping before the loops, the drawing would walk the
    // whole box.
    EXPECT_EQ(drawn, 200u * 200u) << "every window pixel, and none beyond";
    // Beyond any device range, or not numbers: nothing overflows.
    const tt_dc_point beyond[4] = {{-1e20f, -1e20f, 0}, {-1e20f, 1e20f, 0}, {1e20f, -1e20f, 0}, {1e20f, 1e20f, 0}};
    default_draw_dc_glyph_bitmap(rendition_, beyond, glyph);
    // The y values are ordinary here; x not being a number is enough for nothing to be drawn.
    const tt_dc_point bad[4] = {{nan, 0, 0}, {nan, 1, 0}, {nan, 0, 0}, {nan, 1, 0}};
    // Cleared after the drawing beyond any range, whose dots are not checked: that call just has
    // to return. What remains is from the box with x not a number.
    dots_.clear();
    default_draw_dc_glyph_bitmap(rendition_, bad, glyph);
    EXPECT_TRUE(dots_.empty());
    free_glyph_cache_entry(glyph);
}

/* ---- 3D quads ---- */

TEST_F(GlyphDrawingTest, GlyphTexturesAreTheSmallestPowerOfTwoWithAPixelOfMargin)
{
    struct sizes {
        int32_t width, height, side;
    };
    // The side is the first power of two that holds the larger dimension plus 2. So 10 x 14 needs
    // 16 and fits exactly, while 15 x 3 needs 17 and goes up to 32; 1 x 1 needs 3 and takes 4.
    const sizes cases[] = {{10, 14, 16}, {3, 2, 8}, {20, 6, 32}, {1, 1, 4}, {2, 2, 4}, {14, 14, 16}, {15, 3, 32}};
    for (const sizes &c : cases) {
        tt_glyph_bitmap *glyph = solid_glyph(c.width, c.height);
        make_glyph_texture(glyph, 0);
        ASSERT_NE(glyph->texture, nullptr);
        ASSERT_NE(glyph->texture->image, nullptr);
        EXPECT_EQ(glyph->texture->image->width, c.side) << c.width << " x " << c.height;
        EXPECT_EQ(glyph->texture->image->height, c.side) << c.width << " x " << c.height;
        free_glyph_cache_entry(glyph);
    }
}

TEST_F(GlyphDrawingTest, TheTextureHoldsTheGlyphAsAlphaAboveABottomMarginRow)
{
    tt_glyph_bitmap *glyph = glyph_of(GLYPH_FORMAT_BITS, {"#..", "..#"});
    // The second argument 0 asks for a texture without smoothing, which the check of the
    // interpolation field below reads back.
    make_glyph_texture(glyph, 0);
    ASSERT_NE(glyph->texture, nullptr);
    const tt_image *image = glyph->texture->image;
    // 3 + 2 = 5 goes up to 8. The row numbers and loops below count on this size, so a different
    // one ends the test here.
    ASSERT_EQ(image->width, 8);
    // A pixel takes four bytes, with the alpha in the last of them.
    auto alpha = [&](int column, int row) { return image->rows[row][4 * column + 3]; };
    // Glyph row r lies in image row 8 - 2 - 1 + r.
    EXPECT_EQ(alpha(0, 5), 255);
    // Glyph row 0 is image row 5 and glyph row 1 is image row 6, which leaves row 7 as the margin
    // at the bottom.
    EXPECT_EQ(alpha(2, 6), 255);
    int set = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            set += alpha(x, y) != 0;
            EXPECT_EQ(image->rows[y][4 * x], 255) << "every pixel is white";
        }
    EXPECT_EQ(set, 2);
    EXPECT_EQ(glyph->texture->interpolation, 0) << "not smooth: no interpolation filter";
    free_glyph_cache_entry(glyph);
}

TEST_F(GlyphDrawingTest, AQuadIsOneTexturedStripNeverLitAndItsTextureIsMadeOnce)
{
    // The arguments of one textured strip, together with two facts about the rendition it was
    // drawn with. These are read during the call, because the rendition passed there need not be
    // the test's own.
    struct quad_call {
        int32_t count;
        std::vector<float> parameters;
        int32_t width;
        intptr_t flags;
        bool lit;
        bool textured;
    };
    std::vector<quad_call> quads;
    // There are two parameters per point, so 2 x count floats are copied.
    recorder_->intercept(&tt_driver_actions::draw_dc_textured_polytriangle,
                         std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const float *,
                                            const float *, const float *, int32_t, intptr_t)>(
                             [&quads](tt_net_rendition *r, int32_t count, const tt_dc_point *, const float *,
                                      const float *, const float *parameters, int32_t width, intptr_t flags) {
                                 quads.push_back({count, std::vector<float>(parameters, parameters + 2 * count),
                                                  width, flags, r->face->lights != nullptr,
                                                  r->face->front->material.diffuse_textures != nullptr});
                             }));
    // Lights on the faces: the glyph must not take them.
    rendition_ = modify_face_rendition(rendition_);
    rendition_->face->lights = new_light_list(display_);
    display_->sorted_transparency = -1;  // as while sorted transparent items are drawn
    tt_glyph_bitmap *glyph = solid_glyph(10, 14);
    const tt_dc_point corners[4] = {{0, 0, 0}, {0, 13, 0}, {9, 0, 0}, {9, 13, 0}};
    default_draw_3d_glyph_bitmap(rendition_, corners, glyph);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].count, 4);
    EXPECT_EQ(quads[0].width, 2);
    EXPECT_EQ(quads[0].flags, 0x13);
    EXPECT_FALSE(quads[0].lit);
    EXPECT_TRUE(quads[0].textured);
    // With s = 16, w = 10 and h = 14 this gives u from -0.0125 to 0.7625 and v from about -0.0089
    // to 1.0089. The first term, 1 / 16, is the texture's one-pixel margin; the quotient with w +
    // 2 or h + 2 widens the quad beyond the glyph on both sides.
    const float s = 16.0f, w = 10.0f, h = 14.0f;
    const float u_low = 1 / s - (w + 2) / (w * s), u_high = (w + 2) / (w * s) + w / s + 1 / s;
    const float v_low = 1 / s - (h + 2) / (h * s), v_high = (h + 2) / (h * s) + h / s + 1 / s;
    // The pairs follow the order of the corners: left low, left high, right low, right high.
    const std::vector<float> expected = {u_low, v_low, u_low, v_high, u_high, v_low, u_high, v_high};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(quads[0].parameters[i], expected[i]) << i;
    // The quad was drawn unlit, so the lights were taken off for the drawing without touching the
    // rendition passed in.
    ASSERT_NE(rendition_->face->lights, nullptr) << "the caller's rendition keeps its lights";

    // The texture stays with the glyph after the first drawing; comparing pointers shows that the
    // second made no new one.
    tt_texture *first = glyph->texture;
    ASSERT_NE(first, nullptr);
    default_draw_3d_glyph_bitmap(rendition_, corners, glyph);
    EXPECT_EQ(glyph->texture, first) << "the second drawing reuses the texture";
    EXPECT_EQ(quads.size(), 2u);

    // Outside the replay the quad is captured, to be sorted with the
    // transparent geometry.
    display_->sorted_transparency = 0;
    // Read after sorted_transparency is switched to 0 and just before the drawing, so a rise can
    // come from this quad alone. The number of strips stays at two because a captured quad does
    // not reach the driver yet.
    const int32_t captured = display_->capture_count;
    default_draw_3d_glyph_bitmap(rendition_, corners, glyph);
    EXPECT_EQ(quads.size(), 2u);
    EXPECT_GT(display_->capture_count, captured);
    free_glyph_cache_entry(glyph);
}

/* ---- driver fonts ---- */

TEST_F(GlyphDrawingTest, DriverFontTextUsesTheDevicesTextCallWithoutAGlyphRenderer)
{
    int driver_data = 0;
    font_.driver_data = &driver_data;
    // The same address as font_.driver_data, so the driver font passed in and the cached font of
    // the text part refer to the same data.
    auto *driver_font = reinterpret_cast<tt_driver_font *>(&driver_data);
    const char16_t text[] = u"Hi";
    const tt_dc_point at{40.0f, 50.0f, 0.0f};
    // Whether the device renders glyphs itself is read from own_actions, so clearing this entry is
    // enough to send the text through the device's own text call.
    display_->own_actions.render_driver_glyph = nullptr;
    default_draw_driver_font_text(rendition_, driver_font, &at, 2, text, nullptr);
    const auto texts = recorder_->calls("draw_dc_text");
    ASSERT_EQ(texts.size(), 1u);
    // Argument 1 of the recorded call is the number of characters: the whole string goes in one
    // call.
    EXPECT_EQ(texts[0].i(1), 2);
    EXPECT_TRUE(recorder_->calls("draw_dc_glyph_bitmap").empty());

    // A device that renders glyphs draws through the cache instead.
    display_->own_actions.render_driver_glyph = display_->actions->render_driver_glyph =
        [](tt_net_rendition *, int32_t, tt_driver_font *, tt_glyph_bitmap *g) -> int32_t {
        // The lambda captures nothing, so it converts to a plain function pointer and can be put
        // straight into both action tables. Both get it: own_actions for the decision, actions for
        // the call itself.
        g->width = g->height = 1;
        g->bytes_per_row = 1;
        g->format = GLYPH_FORMAT_BITS;
        g->bitmap = static_cast<uint8_t *>(pool_alloc_zeroed(1));
        g->bitmap[0] = 0x80;
        g->advance_x = 6;
        return -1;
    };
    // Drops the calls of the first half; otherwise its draw_dc_text would fail the next check.
    recorder_->clear();
    default_draw_driver_font_text(rendition_, driver_font, &at, 2, text, nullptr);
    EXPECT_TRUE(recorder_->calls("draw_dc_text").empty());
    const auto glyphs = recorder_->calls("draw_dc_glyph_bitmap");
    ASSERT_EQ(glyphs.size(), 2u);
}

/* ---- draw_text ---- */

TEST_F(GlyphDrawingTest, RotatedTextGoesWholeOnlyToAFontThatCanTurnThatFar)
{
    struct rotation_case {
        float rotation;
        uint32_t capabilities;
        size_t calls;  // draw_font_text calls for "AB"
    };
    // Quarter turns are matched with a tolerance between 0.2 and 0.3 degrees: 90.2 and 179.8 still
    // go whole, 90.3 does not. A freely turning font takes any angle, unless FONT_TRANSFORMS_TOO
    // is set as well, as the last row shows.
    const rotation_case cases[] = {
        {0.0f, 0, 1},
        {90.2f, FONT_ROTATES_BY_QUARTERS, 1},
        {90.3f, FONT_ROTATES_BY_QUARTERS, 2},
        {90.3f, FONT_ROTATES_FREELY, 1},
        {179.8f, FONT_ROTATES_BY_QUARTERS, 1},
        {45.0f, FONT_ROTATES_BY_QUARTERS, 2},
        {90.0f, 0, 2},
        {90.0f, FONT_ROTATES_FREELY | FONT_TRANSFORMS_TOO, 2},
    };
    // Rotation and capabilities are both written in each pass, so no case depends on the one
    // before it.
    for (const rotation_case &c : cases) {
        rendition_->text->rotation = c.rotation;
        font_.capabilities = c.capabilities;
        draw_line();
        EXPECT_EQ(font_texts_.size(), c.calls) << c.rotation << " degrees, capabilities " << c.capabilities;
        if (c.calls == 1) {
            EXPECT_EQ(font_texts_[0].characters, u"AB");
            EXPECT_EQ(font_texts_[0].position.x, 20.0f);
        } else if (c.calls == 2) {
            // The y stays 30 although the text is rotated, because draw_line keeps its advance
            // vector at (1, 0): the places come from that vector and not from the text part's
            // rotation.
            EXPECT_EQ(font_texts_[0].characters, u"A");
            EXPECT_EQ(font_texts_[1].characters, u"B");
            // One character width (10) further along the advance vector.
            EXPECT_FLOAT_EQ(font_texts_[1].position.x, 30.0f);
            EXPECT_FLOAT_EQ(font_texts_[1].position.y, 30.0f);
        }
    }
}

TEST_F(GlyphDrawingTest, SpacingAndSlantThatTheFontCannotDrawPlaceCharactersOneByOne)
{
    draw_line();
    EXPECT_EQ(font_texts_.size(), 1u);

    rendition_->text->spacing = 1.5f;
    draw_line();
    EXPECT_EQ(font_texts_.size(), 2u);
    // Spacing goes back to neutral before the slant is tried, so the next split into characters
    // can be due to the slant alone.
    rendition_->text->spacing = 1.0f;

    rendition_->text->slant = 10.0f;
    draw_line();
    EXPECT_EQ(font_texts_.size(), 2u) << "the font does not slant";
    font_.capabilities = FONT_SLANTS;
    draw_line();
    EXPECT_EQ(font_texts_.size(), 1u);
    rendition_->text->slant = 0.0f;

    // Uniform spacing divides the line's length into equal steps: 50 over the two gaps between
    // three characters is 25. Measuring would give 10 x 2.0 = 20 per step instead.
    rendition_->text->uniform_spacing = RENDITION_YES;
    rendition_->text->spacing = 2.0f;
    font_texts_.clear();
    tt_drawn_text line{};
    const char16_t abc[] = u"abc";
    line.position = {0.0f, 0.0f, 0.0f};
    line.count = 3;
    line.characters = abc;
    line.encoding = ENCODING_UNICODE;
    line.advance[1] = 1.0f;  // writing downwards... upwards along y
    line.total_length = 50.0f;
    default_draw_text(rendition_, &line);
    ASSERT_EQ(font_texts_.size(), 3u);
    EXPECT_FLOAT_EQ(font_texts_[1].position.y, 25.0f) << "uniform spacing: the length in equal steps";
    EXPECT_FLOAT_EQ(font_texts_[2].position.y, 50.0f);
}

TEST_F(GlyphDrawingTest, PerCharacterRecordsPlaceTheCharactersAndHiddenOnesKeepOnlyTheirPlace)
{
    // Zeroed records have no flags set, which means the character is drawn; the middle one gets
    // its flag below.
    tt_drawn_character records[3] = {};
    // The places are 12 apart, unlike the measured 10. Were the characters placed by measuring,
    // the last one would come out at 25 and not at 29.
    const float xs[3] = {5.0f, 17.0f, 29.0f};
    for (int i = 0; i < 3; ++i) {
        records[i].drawing_position[0] = xs[i];
        records[i].drawing_position[1] = 8.0f;
    }
    records[1].flags = DRAWN_CHARACTER_NOT_DRAWN;
    tt_drawn_text line{};
    const char16_t xyz[] = u"xyz";
    // The line gets no position, advance or width factor, since the flag set below makes the
    // records supply the places.
    line.count = 3;
    line.characters = xyz;
    line.encoding = ENCODING_UNICODE;
    line.records = records;
    line.flags = DRAWN_TEXT_PER_CHARACTER;
    default_draw_text(rendition_, &line);
    // The middle character causes no call, and the last one stays at 29 because its place comes
    // from its own record.
    ASSERT_EQ(font_texts_.size(), 2u);
    EXPECT_EQ(font_texts_[0].characters, u"x");
    EXPECT_EQ(font_texts_[0].position.x, 5.0f);
    EXPECT_EQ(font_texts_[1].characters, u"z");
    EXPECT_EQ(font_texts_[1].position.x, 29.0f);
}

TEST_F(GlyphDrawingTest, UnderFogTextFadesFromItsColourToTheWindowColourWithDistance)
{
    std::vector<uint32_t> colors;
    // Records the text colour of the rendition handed to the driver, because the fade shows there
    // and not in the drawn text.
    recorder_->intercept(&tt_driver_actions::draw_font_text,
                         std::function<void(tt_net_rendition *, const tt_drawn_text *)>(
                             [&colors](tt_net_rendition *r, const tt_drawn_text *) { colors.push_back(r->text->color); }));
    rendition_ = modify_options_rendition(rendition_);
    rendition_->options->option_flags[1] |= RO_SWITCH_ATMOSPHERIC;
    rendition_ = modify_extent_rendition(rendition_);
    rendition_->extent->window_color_rgb[0] = 0.0f;
    rendition_->extent->window_color_rgb[1] = 0.0f;
    rendition_->extent->window_color_rgb[2] = 1.0f;
    rendition_ = modify_effects_rendition(rendition_);
    display_->device.color_mode = COLOR_MODE_DIRECT;
    rendition_->text->color = 0xFF000000u | 200u << 16;  // red 200
    // The faded colour starts from the text material's diffuse colour.
    ASSERT_NE(rendition_->text->material, nullptr);
    // The material is cloned while the old one is still held, then the old one is released and the
    // clone put in its place. The writes below so change this text part's own material and none
    // that others may share.
    tt_material_rendition *own = clone_material_rendition(rendition_, rendition_->text->material);
    release_material_rendition(rendition_->text->material);
    rendition_->text->material = own;
    // 200 / 255.99 is about 0.7813 and gives back 200 when multiplied by 255.99, so the diffuse
    // colour agrees with the red in text->color.
    rendition_->text->material->material.diffuse[0] = 200.0f / 255.99f;
    rendition_->text->material->material.diffuse[1] = 0.0f;
    rendition_->text->material->material.diffuse[2] = 0.0f;
    struct fog_case {
        float start, end;
        uint32_t rgb;  // 0xRRGGBB expected
    };
    // The text lies at the camera's distance 0 from the origin (no camera).
    const fog_case cases[] = {{0.0f, 10.0f, 0xC80000}, {-10.0f, -5.0f, 0x0000FF}, {-10.0f, 10.0f, 0x6400 << 8 | 0x7F}};
    // At distance 0, fog from 0 to 10 has just begun and leaves the red of 200. Fog from -10 to -5
    // has ended, which gives the window's blue. From -10 to 10 the text is halfway: red 100 (0x64)
    // and blue 127 (0x7F).
    for (const fog_case &c : cases) {
        rendition_->effects->attenuation_hither = c.start;
        rendition_->effects->attenuation_yon = c.end;
        colors.clear();
        draw_line();
        ASSERT_EQ(colors.size(), 1u) << "one call for the whole string";
        const uint32_t got = colors[0] & 0xFFFFFFu;
        // Channels are compared one at a time with a tolerance of 1 for rounding; compared as
        // whole numbers, a red off by one would count as 65536.
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.rgb >> shift) & 0xFF), 1)
                << "fog " << c.start << " to " << c.end << ", channel at bit " << shift;
    }
}

TEST_F(GlyphDrawingTest, CharacterPositionsAreTransformedAndThoseFarOutsideTheWindowLeftOut)
{
    rendition_->text->transforms_mode = TEXT_TRANSFORMS_POSITION_ONLY;
    rendition_->transform->projection_mode = PROJECTION_MODE_AFFINE;
    rendition_ = modify_extent_rendition(rendition_);
    const float extents[4] = {0.0f, 199.0f, 0.0f, 199.0f};
    std::copy(extents, extents + 4, rendition_->extent->extents);
    rendition_->extent->visible_pixel_extents[1] = 199;
    // Elements 0 and 5 are used as the scales of x and y, 12 and 13 as the shifts. The division
    // below needs both scales to be nonzero.
    const float *m = rendition_->transform->complete->elements;
    struct place {
        float x, y;
        bool drawn;
    };
    // Font size 10 widens the window by 10 + 10.499 pixels on each side.
    const place places[] = {{50, 50, true}, {-15, 50, true}, {215, 100, true}, {-25, 50, false}, {100, 230, false}};
    // The widened window reaches from -20.499 to 219.499 in x and y. So -15 and 215 are drawn
    // although they lie outside the 200 pixels, while -25 and 230 are not.
    for (const place &p : places) {
        font_texts_.clear();
        // Undoes the transform: from the wanted pixel p it works out the untransformed point that
        // the drawing will map back to p. This holds as long as the matrix does nothing but scale
        // and shift points with z = 0.
        const tt_dc_point at{(p.x - m[12]) / m[0], (p.y - m[13]) / m[5], 0.0f};
        draw_text_character(nullptr, rendition_, &at, u'q', nullptr);
        // Has to hold before entry 0 is read, since a place that is left out leaves the vector
        // empty.
        ASSERT_EQ(font_texts_.size(), p.drawn ? 1u : 0u) << p.x << ", " << p.y;
        if (p.drawn) {
            // The point goes through the inverse and then the transform in floats, so it may come
            // back slightly off.
            EXPECT_NEAR(font_texts_[0].position.x, p.x, 1e-3f);
            EXPECT_NEAR(font_texts_[0].position.y, p.y, 1e-3f);
        }
    }
}

TEST_F(GlyphDrawingTest, ATextPartWithoutAFontChoosesOneFromItsNamesOrTheDisplaysDefault)
{
    // Without this pointer the drawing has no way to reach font_, so the font it uses must come
    // from its own choice.
    rendition_->text->cached_font = nullptr;
    draw_line();
    // An ASSERT, because the checks after it read the first entry.
    ASSERT_FALSE(font_texts_.empty());
    EXPECT_NE(font_texts_[0].font, nullptr);
    EXPECT_NE(font_texts_[0].font, &font_);
    EXPECT_NE(font_texts_[0].font->prepared, 0) << "the chosen font is prepared before drawing";
}

} // namespace
