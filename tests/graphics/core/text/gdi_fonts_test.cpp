// GDI fonts: the name grammar (with the 31-character face limit), created
// sizes, defining fonts by name and by default, the enumeration's entries,
// fonts made for a display, rendered glyphs and their widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "runtime/world.h"
#include "update/font_table.h"
#include "text/gdi_fonts.h"
#include "tolvar.h"

namespace {

// The text before the first hyphen is the face. What follows is split at hyphens, and each known
// word, in any case, sets one bit. The hyphen flag tells "Arial" from "Arial-", which have the
// same face and no words. Words must match whole, so "VECTORS" sets nothing, and the numbers of a
// raster name pass as unknown words.
TEST(GdiFontNameTest, GrammarSplitsFaceAndWords)
{
    struct row {
        const char *name;
        bool accepted;
        const char *face;
        bool hyphen;
        uint32_t words;
    };
    const row rows[] = {
        {"Arial-GDI-VECTOR", true, "Arial", true, GDI_WORD_GDI | GDI_WORD_VECTOR},
        {"Courier New-gdi-Vector-BOLD", true, "Courier New", true, GDI_WORD_GDI | GDI_WORD_VECTOR | GDI_WORD_BOLD},
        {"MS Serif-GDI-RASTER-13-7-400-0", true, "MS Serif", true, GDI_WORD_GDI | GDI_WORD_RASTER},
        {"X-italic-underline-strikeout", true, "X", true, GDI_WORD_ITALIC | GDI_WORD_UNDERLINE | GDI_WORD_STRIKEOUT},
        {"Arial", true, "Arial", false, 0},
        {"Arial-", true, "Arial", true, 0},
        {"Arial--GDI-VECTORS", true, "Arial", true, GDI_WORD_GDI},  // empty and unknown words pass
        {"-GDI-VECTOR", false, "", false, 0},
        {"", false, "", false, 0},
    };
    for (const row &r : rows) {
        tt_gdi_font_name name;
        EXPECT_EQ(parse_gdi_font_name(r.name, std::strlen(r.name), &name), r.accepted) << r.name;
        // A refused name has no meaningful parts, so the fields are read only after acceptance.
        if (!r.accepted)
            continue;
        EXPECT_STREQ(name.face, r.face) << r.name;
        EXPECT_EQ(name.hyphen, r.hyphen) << r.name;
        EXPECT_EQ(name.words, r.words) << r.name;
    }
}

TEST(GdiFontNameTest, FaceNamesBeyondThirtyOneCharactersAreRefused)
{
    // A GDI face name field has room for 32 characters including the terminating null, which makes
    // 31 the longest face that fits.
    const std::string longest(31, 'f'), too_long(32, 'f');
    tt_gdi_font_name name;
    const std::string ok = longest + "-GDI-VECTOR", refused = too_long + "-GDI-VECTOR";
    ASSERT_TRUE(parse_gdi_font_name(ok.c_str(), ok.size(), &name));
    EXPECT_EQ(std::string(name.face), longest);
    EXPECT_FALSE(parse_gdi_font_name(refused.c_str(), refused.size(), &name));
    // The length bounds the read: nothing past it is looked at.
    EXPECT_TRUE(parse_gdi_font_name(refused.c_str(), 5, &name));
    // The same text was refused at its full length. Cut to 5 characters, the face is short enough
    // and the hyphen is out of reach.
    EXPECT_STREQ(name.face, "fffff");
}

TEST(GdiFontNameTest, RequestNamesAndCreatedSizes)
{
    // The order of the style words is fixed, with ITALIC ahead of BOLD. Fonts are found by
    // comparing whole names, so another order would be another name.
    EXPECT_EQ(gdi_font_request_name("Arial", false, false), "Arial-GDI-VECTOR");
    EXPECT_EQ(gdi_font_request_name("Arial", true, true), "Arial-GDI-VECTOR-ITALIC-BOLD");
    EXPECT_EQ(gdi_font_request_name("Arial", false, true), "Arial-GDI-VECTOR-BOLD");
    // The pairs pin the edges: requests below 2 are raised to 2, 126 is still created as asked,
    // and 127 already jumps to 254, where larger requests stay too.
    const std::pair<int32_t, int32_t> sizes[] = {{-4, 2}, {0, 2}, {1, 2}, {2, 2},     {3, 3},
                                                 {50, 50}, {126, 126}, {127, 254}, {200, 254}, {100000, 254}};
    for (auto [requested, created] : sizes)
        EXPECT_EQ(gdi_created_size(requested), created) << requested;
}

// Builds the report of one installed font as the enumeration would receive it. The height goes
// into both the logical font and the metrics, and the average width is half the ascent in whole
// pixels (11 gives 5). Width 7, weight 400 and character set 0 are fixed and reappear in the
// alternate names of raster fonts.
tt_gdi_enumerated_font described(const char *face, bool raster, bool truetype, int32_t height, int32_t ascent,
                                 int32_t leading)
{
    tt_gdi_enumerated_font f{};
    // strncpy adds no terminator to a name that fills the limit; the short faces used here end
    // well within it.
    std::strncpy(f.logical.face, face, GDI_FACE_NAME_LIMIT);
    f.logical.weight = 400;
    f.logical.height = height;
    f.logical.width = 7;
    f.logical.char_set = 0;
    f.raster = raster;
    f.truetype = truetype;
    f.height = height;
    f.ascent = ascent;
    f.internal_leading = leading;
    f.average_width = ascent / 2;
    return f;
}

// Lists the names in link order; a null list gives an empty vector, so its size also serves as the
// entry count.
std::vector<std::string> names(const tt_gdi_font_entry *list)
{
    std::vector<std::string> n;
    for (; list; list = list->next)
        n.push_back(list->name);
    return n;
}

TEST(GdiFontEnumerationTest, TrueTypeFontsGiveEveryStyleVariant)
{
    tt_gdi_font_entry *list = nullptr;
    enumerate_gdi_font(&list, described("Face", false, true, 20, 16, 4));
    const std::vector<std::string> got = names(list);
    // Italic, underline, strikeout and bold are each on or off, which gives 2 * 2 * 2 * 2 = 16
    // names, the plain one first.
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[0], "Face-GDI-VECTOR");
    for (const char *expected : {"Face-GDI-VECTOR-ITALIC", "Face-GDI-VECTOR-BOLD",
                                 "Face-GDI-VECTOR-ITALIC-UNDERLINE-STRIKEOUT-BOLD"})
        EXPECT_NE(std::find(got.begin(), got.end(), expected), got.end()) << expected;
    // Height ratio max(20, 16 - 4) / 12, width ratio 8 / 16.
    EXPECT_FLOAT_EQ(list->height_ratio, 20.0f / 12.0f);
    EXPECT_FLOAT_EQ(list->width_ratio, 0.5f);
    EXPECT_EQ(list->flags, 38);
    EXPECT_EQ(list->encoding, 6);
    // Size 0 marks an entry without a size of its own, matching the scalable base of the font
    // table.
    EXPECT_EQ(list->size, 0.0f);
    // Reported again, nothing is added.
    enumerate_gdi_font(&list, described("Face", false, true, 20, 16, 4));
    EXPECT_EQ(names(list).size(), 16u);
    free_gdi_font_list(&list);
    // Freeing takes the address of the head and clears it, so the variable can start a new list or
    // be freed again.
    EXPECT_EQ(list, nullptr);
}

TEST(GdiFontEnumerationTest, RasterFontsAreKeptByTheirAlternateName)
{
    tt_gdi_font_entry *list = nullptr;
    // Ascent 11 less internal leading 2 gives the size 9 expected below. The alternate name is put
    // together from height 13, width 7, weight 400 and character set 0.
    tt_gdi_enumerated_font f = described("MS Serif", true, false, 13, 11, 2);
    f.logical.italic = 1;
    enumerate_gdi_font(&list, f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name, "MS Serif-GDI-RASTER-ITALIC");
    EXPECT_EQ(list->alternate, "MS Serif-GDI-RASTER-13-7-400-0");
    EXPECT_EQ(list->size, 9.0f);
    EXPECT_EQ(list->height_ratio, 13.0f);
    EXPECT_EQ(list->width_ratio, 1.0f);
    EXPECT_EQ(list->flags, 0);
    EXPECT_EQ(list->encoding, 1);
    // The alternate name works as a search key just like the main one, and case does not matter.
    EXPECT_EQ(find_gdi_font_entry(list, "ms serif-gdi-raster-13-7-400-0"), list);
    // Same alternate name: skipped; no body (ascent = leading): skipped;
    // device fonts: skipped.
    enumerate_gdi_font(&list, f);
    enumerate_gdi_font(&list, described("Empty", true, false, 10, 3, 3));
    tt_gdi_enumerated_font device = described("Device", false, true, 10, 8, 1);
    device.device = true;
    enumerate_gdi_font(&list, device);
    // Three further reports, three skipped: the list still holds only the first entry.
    EXPECT_EQ(names(list).size(), 1u);
    // A raster TrueType font has the flags of a defined font.
    enumerate_gdi_font(&list, described("Other", true, true, 12, 10, 1));
    // New entries go behind the existing ones, so the head stays the raster font from above.
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->flags, 30);
    free_gdi_font_list(&list);
}

// The display holds a pointer to table_, so defining a font through it also registers the name
// there. Fonts defined for the display and fonts found by enumeration are kept in two separate
// lists, both owned by the fixture.
class GdiFontDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Define_System_Options("");  // the font table takes pool memory
        display_.table = &table_;
        // A request of 200 lies above 126 and is therefore created at 254; tests that need an
        // unscaled font set their own size.
        display_.text_size = 200.0f;
        display_.height_correction = 1.0f;
    }
    void TearDown() override
    {
        free_gdi_font_list(&display_.defined);
        free_gdi_font_list(&enumerated_);
        // The table lives in pool memory, so it is released before the reset.
        release_display_font_table(&table_);
        TC_Reset_System();
    }

    tt_display_fonts table_{};
    tt_gdi_font_display display_{};
    tt_gdi_font_entry *enumerated_ = nullptr;
};

// Defining a font does two things: it appends an entry to the display's list and registers the
// name in the font table. The face and the style come from the name alone, "-BOLD" giving weight
// 700, as no enumeration has run here.
TEST_F(GdiFontDisplayTest, DefiningByName)
{
    ASSERT_EQ(define_gdi_font(&display_, "Courier New-GDI-VECTOR-BOLD", enumerated_), -1);
    ASSERT_NE(display_.defined, nullptr);
    EXPECT_EQ(display_.defined->logical.weight, 700);
    EXPECT_STREQ(display_.defined->logical.face, "Courier New");
    EXPECT_EQ(display_.defined->logical.clip_precision, 128);
    EXPECT_EQ(display_.defined->flags, 30);
    EXPECT_EQ(display_.defined->encoding, 6);
    EXPECT_GT(display_.defined->height_ratio, 0.99f);
    EXPECT_NE(lookup_font_entry("Courier New-GDI-VECTOR-BOLD", &table_), nullptr);
    // Already defined (any case).
    EXPECT_EQ(define_gdi_font(&display_, "courier new-gdi-vector-bold", enumerated_), -1);
    // A repeated definition reports success too, so only the unchanged list shows that no second
    // entry was made.
    EXPECT_EQ(display_.defined->next, nullptr);

    struct row {
        const char *name;
        int32_t result;
    };
    // Kept in a variable of its own because the row below stores only its c_str() pointer, which
    // has to stay valid during the loop.
    const std::string long_face = std::string(32, 'L') + "-GDI-VECTOR";
    const row refused[] = {
        {"Arial", 0},                    // no hyphen after the face
        {"Arial-GDI", 0},                // no "VECTOR"
        {"Arial-VECTOR", 0},             // no "GDI"
        {"Arial-GDI-VECTOR-RASTER", 0},  // "RASTER" as well
        {"Courier-GDI-RASTER", 0},       // raster fonts only by enumeration
        {long_face.c_str(), 0},          // face longer than 31 characters
    };
    for (const row &r : refused)
        EXPECT_EQ(define_gdi_font(&display_, r.name, enumerated_), r.result) << r.name;
    EXPECT_EQ(display_.defined->next, nullptr);
}

TEST_F(GdiFontDisplayTest, RasterNameIsDefinedOnlyOnceEnumerated)
{
    tt_gdi_enumerated_font f = described("Courier", true, false, 13, 11, 2);
    enumerate_gdi_font(&enumerated_, f);
    ASSERT_NE(find_gdi_font_entry(enumerated_, "Courier-GDI-RASTER"), nullptr);
    // Enumerated but not yet registered on this display: still refused.
    EXPECT_EQ(define_gdi_font(&display_, "Courier-GDI-RASTER", enumerated_), 0);
    // Set by hand here; in normal use enumerate_gdi_fonts sets it once it has registered its
    // entries on the display. With the flag set, a name in the enumerated list is enough, even for
    // a raster font.
    display_.enumerated_registered = -1;
    EXPECT_EQ(define_gdi_font(&display_, "Courier-GDI-RASTER", enumerated_), -1);
}

TEST_F(GdiFontDisplayTest, EnumerationRegistersTheInstalledFamilies)
{
    enumerate_gdi_fonts(&enumerated_, &display_);
    // The test depends on the machine: without an installed TrueType family there is nothing to
    // check, so it stops with a message.
    ASSERT_NE(enumerated_, nullptr) << "no TrueType family installed";
    EXPECT_EQ(display_.enumerated_registered, -1);
    EXPECT_EQ(names(enumerated_).size() % 16, 0u);  // every family with its 16 styles
    for (const tt_gdi_font_entry *e = enumerated_; e; e = e->next)
        EXPECT_NE(lookup_font_entry(e->name.c_str(), &table_), nullptr) << e->name;
    // Enumerated once per run.
    tt_gdi_font_entry *first = enumerated_;
    // The second call finds the list already filled and keeps it; the same head entry must come
    // back.
    enumerate_gdi_fonts(&enumerated_, &display_);
    EXPECT_EQ(enumerated_, first);
}

TEST_F(GdiFontDisplayTest, DefaultFontsGoToTheirCategories)
{
    // The enumerated list is still empty here, so the defaults are defined from their names alone.
    // One font goes to each of the three categories, in the order sans serif, roman, typewriter.
    define_default_gdi_fonts(enumerated_, &display_);
    EXPECT_EQ(names(display_.defined), (std::vector<std::string>{"Arial-GDI-VECTOR", "Times New Roman-GDI-VECTOR",
                                                                  "Courier New-GDI-VECTOR"}));
    EXPECT_NE(table_.categories[FONT_CATEGORY_SANS_SERIF], nullptr);
    EXPECT_NE(table_.categories[FONT_CATEGORY_ROMAN], nullptr);
    EXPECT_NE(table_.categories[FONT_CATEGORY_TYPEWRITER], nullptr);
}

TEST_F(GdiFontDisplayTest, FontForADisplayAtItsCreatedSize)
{
    ASSERT_EQ(define_gdi_font(&display_, "Arial-GDI-VECTOR", enumerated_), -1);
    // A name that was not defined on the display gives no font, and nothing has to be freed.
    EXPECT_EQ(find_gdi_font("Unknown-GDI-VECTOR", &display_, enumerated_), nullptr);

    struct row {
        float requested;
        int32_t created;
    };
    for (const row r : {row{200.0f, 254}, row{2.0f, 2}, row{1.0f, 2}, row{40.0f, 40}}) {
        display_.text_size = r.requested;
        // find_gdi_font writes this field, so it is put back to 1 before every row; otherwise one
        // row's correction would carry over into the next.
        display_.height_correction = 1.0f;
        tt_gdi_display_font *font = find_gdi_font("Arial-GDI-VECTOR", &display_, enumerated_);
        ASSERT_NE(font, nullptr) << r.requested;
        EXPECT_EQ(font->created_size, r.created);
        // The scale leads from the created size back to the requested one: 200 / 254 is about
        // 0.787, 1 / 2 is 0.5, and 40 / 40 is 1.
        EXPECT_FLOAT_EQ(font->scale, r.requested / static_cast<float>(r.created));
        // In GDI a negative height asks for the character height, without internal leading; a
        // positive one would mean the whole cell.
        EXPECT_EQ(font->used.height, -r.created);
        EXPECT_GT(font->descent, 0);
        if (r.created > 3) {
            // The "A" stands on the baseline and reaches close to the
            // full size: the correction is a little above 1.
            EXPECT_GT(display_.height_correction, 1.0f);
            EXPECT_LT(display_.height_correction, 1.6f);
        } else {
            // The two rows created at size 2 keep the neutral value 1.
            EXPECT_EQ(display_.height_correction, 1.0f);
        }
        free_gdi_font(font);
    }
}

TEST_F(GdiFontDisplayTest, GlyphsRenderWithTheRightFontAndSize)
{
    ASSERT_EQ(define_gdi_font(&display_, "Arial-GDI-VECTOR", enumerated_), -1);
    display_.text_size = 40.0f;
    tt_gdi_display_font *font = find_gdi_font("Arial-GDI-VECTOR", &display_, enumerated_);
    ASSERT_NE(font, nullptr);

    // Upright at the created size: the record's own font, no variant.
    tt_gdi_glyph *glyph = render_gdi_glyph(tt_gdi_character{'H', 0.0f, 1.0f, 0.0f, false}, font, 40);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(font->variant, platform::kNullHandle);
    EXPECT_EQ(glyph->bits_per_pixel, 1);
    EXPECT_GT(glyph->advance, 10);
    // The bitmap is wider than the advance to leave room for overhang. An advance of 29 gives 29 +
    // 7 + 6 = 42 pixels, and rows of (42 + 7) / 8 = 6 bytes.
    EXPECT_EQ(glyph->width, glyph->advance + glyph->advance / 4 + 6);
    EXPECT_EQ(glyph->height, font->descent + 40 + 4 + 40 / 8);
    EXPECT_EQ(glyph->row_bytes, (glyph->width + 7) / 8);
    // Ink lies above the baseline only (an "H" has no descender), and
    // both stems show on the middle row.
    auto ink = [&](int32_t x, int32_t y) {
        return (glyph->bits[static_cast<size_t>(y) * glyph->row_bytes + x / 8] & (0x80 >> (x % 8))) != 0;
    };
    // Rows count downwards, so a y greater than origin_y lies below the baseline.
    int32_t below = 0, stems = 0;
    for (int32_t y = 0; y < glyph->height; ++y)
        for (int32_t x = 0; x < glyph->width; ++x)
            below += ink(x, y) && y > glyph->origin_y;
    bool inside = false;
    // Five rows above the baseline is well under the crossbar, which would join the two stems into
    // one run.
    const int32_t low = glyph->origin_y - 5;
    for (int32_t x = 0; x < glyph->width; ++x) {
        // Counts changes from blank to ink, so a stem several pixels wide counts once.
        if (ink(x, low) && !inside)
            ++stems;
        inside = ink(x, low);
    }
    EXPECT_EQ(below, 0);
    EXPECT_EQ(stems, 2);  // both stems, apart, low in the letter
    free_gdi_glyph(glyph);

    // Rotated: a variant is made, kept and reused for the same request.
    glyph = render_gdi_glyph(tt_gdi_character{'H', 90.0f, 1.0f, 0.0f, false}, font, 40);
    ASSERT_NE(glyph, nullptr);
    const platform::Handle variant = font->variant;
    EXPECT_NE(variant, platform::kNullHandle);
    // A turned glyph gets a square bitmap, unlike the upright one, whose sides are computed
    // separately.
    EXPECT_EQ(glyph->width, glyph->height);
    free_gdi_glyph(glyph);
    glyph = render_gdi_glyph(tt_gdi_character{'H', 90.0f, 1.0f, 0.0f, false}, font, 40);
    // The same handle shows that the matching request did not create another GDI font.
    EXPECT_EQ(font->variant, variant);
    free_gdi_glyph(glyph);

    // Smoothed glyphs carry grey levels only while the system smooths.
    const bool smoothing = platform::gdi::font_smoothing();
    platform::gdi::set_font_smoothing(true);
    glyph = render_gdi_glyph(tt_gdi_character{'H', 0.0f, 1.0f, 0.0f, true}, font, 40);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->bits_per_pixel, 8);
    EXPECT_EQ(glyph->row_bytes, glyph->width);
    int32_t full = 0;
    for (int32_t i = 0; i < glyph->row_bytes * glyph->height; ++i)
        full += glyph->bits[i] == 255;
    // 255 is full coverage; the inside of a stem at size 40 must reach it.
    EXPECT_GT(full, 0);
    free_gdi_glyph(glyph);
    platform::gdi::set_font_smoothing(smoothing);
    free_gdi_font(font);
}

TEST_F(GdiFontDisplayTest, WidthsComeThroughTheGlyphCache)
{
    ASSERT_EQ(define_gdi_font(&display_, "Arial-GDI-VECTOR", enumerated_), -1);
    display_.text_size = 40.0f;
    tt_gdi_display_font *font = find_gdi_font("Arial-GDI-VECTOR", &display_, enumerated_);
    ASSERT_NE(font, nullptr);
    tt_gdi_glyph_width w{};
    // Explicit size 200: rendered at 254 and scaled by 200/254.
    EXPECT_EQ(gdi_glyph_width(font, 'W', 200.0f, 0.0f, 0.0f, &w), -1);
    EXPECT_EQ(w.found, 1);
    EXPECT_EQ(w.missing, 0);
    ASSERT_NE(font->glyphs, nullptr);
    EXPECT_EQ(font->glyphs->size, 254);
    // The buckets are indexed by character code, and the cached glyph keeps its advance at the
    // created size. Scaling is applied only to the result: an advance of 240 would give 240 * 200
    // / 254, about 189.
    tt_gdi_glyph *cached = font->glyphs->buckets['W'];
    ASSERT_NE(cached, nullptr);
    EXPECT_FLOAT_EQ(w.width, static_cast<float>(cached->advance) * 200.0f / 254.0f);
    // Again: the same entry, nothing rendered anew.
    tt_gdi_glyph_width again{};
    gdi_glyph_width(font, 'W', 200.0f, 0.0f, 0.0f, &again);
    // The pointer is compared because equal widths alone would not show that the cache was used.
    EXPECT_EQ(font->glyphs->buckets['W'], cached);
    EXPECT_EQ(again.width, w.width);
    // Without an explicit size: requested size times the correction.
    gdi_glyph_width(font, 'W', 0.0f, 20.0f, 1.5f, &w);
    // 20 * 1.5 = 30, which lies between 2 and 126 and is created as it is. The glyphs reached
    // through font->glyphs are now those of size 30, no longer those of 254.
    EXPECT_EQ(font->glyphs->size, 30);
    free_gdi_font(font);
}

} // namespace
