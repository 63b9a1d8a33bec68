// Outline fonts: the catalogue of font files and the names it defines on
// a display, the look-ups by installed-font value names, joining names
// with font directories, and loading, measuring and rasterising faces of
// DejaVu Sans (installed by the setup step).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/size_units.h"
#include "attributes/text_font.h"
#include "runtime/world.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/glyph_cache.h"
#include "text/outline_catalogue.h"
#include "text/outline_fonts.h"
#include "text/text_measuring.h"
#include "tolvar.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"
#include "font_display_fixture.h"

namespace {

// Set as the font directory by the fixture and used by two tests to build full paths. The path
// expected for DejaVuSans-Bold.ttf is spelled out separately, so both must change together.
constexpr const char *DEJAVU = "/usr/share/fonts/truetype/dejavu";
// Used by one test alone, because it is a sibling of the dejavu directory: stepping up and across
// from here with "../dejavu/" leads to a real font file.
constexpr const char *LIBERATION = "/usr/share/fonts/truetype/liberation2";

// The result borrows the text, so the string must outlive it. The length leaves out the
// terminator: "/fonts" gives 6. The cast is needed because the struct takes a non-const pointer,
// although string literals must not be written to.
tt_counted_text counted(const char *text)
{
    return tt_counted_text{const_cast<char *>(text), static_cast<int32_t>(std::strlen(text))};
}

/* ---- names, without a world ---- */

TEST(FontDirectoryJoinTest, NamesJoinWithOneSeparatorAndEscapingNamesAreRefused)
{
    // A directory that already ends in "/" or "\" gets no second separator. Otherwise "/" is put
    // in, even after a backslash path, which gives the mixed "C:\fonts/technic_.ttf". A name
    // containing a separator of either kind is refused, as are "..", an empty name and an empty
    // directory.
    struct Case {
        const char *name, *directory, *path;  // null path: refused
    } cases[] = {
        {"a.ttf", "/fonts", "/fonts/a.ttf"},
        {"a.ttf", "/fonts/", "/fonts/a.ttf"},
        {"a.ttf", "C:\\fonts\\", "C:\\fonts\\a.ttf"},
        {"technic_.ttf", "C:\\fonts", "C:\\fonts/technic_.ttf"},
        {"../dejavu/DejaVuSans.ttf", "/fonts", nullptr},
        {"sub/a.ttf", "/fonts", nullptr},
        {"sub\\a.ttf", "/fonts", nullptr},
        {"..", "/fonts", nullptr},
        {"/etc/passwd", "/fonts", nullptr},
        {"", "/fonts", nullptr},
        {"a.ttf", "", nullptr},
    };
    for (const Case &c : cases) {
        // The seed shows that a refusal also empties the output: a join that returned false
        // without touching the path would leave "stale" behind and fail the comparison with "".
        std::string path = "stale";
        const bool joined = join_font_directory(c.name, counted(c.directory), &path);
        EXPECT_EQ(joined, c.path != nullptr) << c.name << " in " << c.directory;
        EXPECT_EQ(path, c.path ? c.path : "") << c.name << " in " << c.directory;
    }
}

TEST(RegistryFontNameTest, ValueNamesSpellOutTheStyleAbbreviationsOfTheSwiss721Families)
{
    // Matching ignores case and copes with a missing space, as in "SWIS721XBD". Arial gains just
    // the " (TrueType)" suffix, while the other rows also gain "BT". Words can change order: "oul
    // ex" becomes "Extended Outline".
    const std::pair<const char *, const char *> cases[] = {
        {"Arial", "Arial (TrueType)"},
        {"swis721 blk", "Swiss 721 Black BT (TrueType)"},
        {"SWIS721XBD", "Swiss 721 Extra Bold BT (TrueType)"},
        {"swis721 bd", "Swiss 721 Bold BT (TrueType)"},
        {"Swis721 Lt Cn", "Swiss 721 Light Condensed BT (TrueType)"},
        {"dutch801 rm", "Dutch 801 Roman BT (TrueType)"},
        {"BankGothic Md", "Bank Gothic Medium BT (TrueType)"},
        {"monospac821 bd", "Monospace 821 Bold BT (TrueType)"},
        {"CommercialPi", "Commercial Pi BT (TrueType)"},
        {"commercialscript", "Commercial Script BT (TrueType)"},
        {"swis721 oul ex", "Swiss 721 Extended Outline BT (TrueType)"},
    };
    for (const auto &[name, value] : cases)
        EXPECT_EQ(registry_font_value_name(name), value) << name;
}

TEST(RegistryFontNameTest, NamesAreFoundByValueNameThenInCollections)
{
    // Pairs of value name and file path. One value can name several faces joined by " & ", with a
    // single "(TrueType)" at the end standing for them all.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Arial (TrueType)", "/fonts/arial.ttf"},
        {"MS Gothic & MS PGothic & MS UI Gothic (TrueType)", "msgothic.ttc"},
        {"Swiss 721 Bold BT (TrueType)", "C:\\Fonts\\tt0003m_.ttf"},
        {"Courier & Fixed", "/fonts/courier.fon"},
    };
    // "swis721 bd" has to be spelled out as "Swiss 721 Bold BT (TrueType)" before it can match,
    // while "MS PGothic" is found as one member of a collection. The empty name must fail even
    // though, as a substring, it would occur in each value name.
    struct Case {
        const char *name, *path, *file;  // null path: not found
    } cases[] = {
        {"arial", "/fonts/arial.ttf", "arial.ttf"},
        {"MS PGothic", "msgothic.ttc", "msgothic.ttc"},
        {"ms ui gothic", "msgothic.ttc", "msgothic.ttc"},
        {"swis721 bd", "C:\\Fonts\\tt0003m_.ttf", "tt0003m_.ttf"},
        {"Courier", nullptr, nullptr},   // no "(TrueType)" in the value name
        {"Gothic X", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        std::string path, file;
        // Success is -1 and failure 0. The file is the part of the path after its last separator,
        // "/" or "\"; a bare "msgothic.ttc" serves as both path and file.
        const int32_t found = find_font_in_values(values, c.name, &path, &file);
        EXPECT_EQ(found, c.path ? -1 : 0) << c.name;
        // The outputs are compared after a hit only, so what a failed search leaves in them is not
        // settled here.
        if (c.path) {
            EXPECT_EQ(path, c.path) << c.name;
            EXPECT_EQ(file, c.file) << c.name;
        }
    }
}

/* ---- with a world and a display ---- */

class OutlineFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Outline_Font_Test");
        set_font_directory(DEJAVU);
        display_ = font_testing::make_font_display(40.0f);
        // The measuring and rasterising routines are handed a rendition and not a display, so the
        // display has to be reachable through it.
        rendition_.display = display_;
    }
    void TearDown() override
    {
        // The display is freed before the system is reset, the reverse of the order in which SetUp
        // brings them up.
        font_testing::free_font_display(display_);
        TC_Reset_System();
    }
    static void set_font_directory(const char *directory)
    {
        // For the dejavu directory this passes "font
        // directory=(/usr/share/fonts/truetype/dejavu)". The string is a temporary that lives
        // until the call returns.
        TC_Define_System_Options((std::string("font directory=(") + directory + ")").c_str());
    }
    tt_display_fonts *table() { return display_fonts(display_); }
    tt_font_family *family(const char *name)
    {
        tt_font_entry *e = lookup_font_entry(name, table());
        // The kind is tested before the cast, since the table holds entries of more than one kind
        // behind a common type. Null therefore means either an unknown name or a name that is no
        // family.
        return e && e->entry_kind == FONT_ENTRY_FAMILY ? reinterpret_cast<tt_font_family *>(e) : nullptr;
    }
    /* A sized font of an outline family, registered from DejaVuSans.ttf
     * when the display does not know it yet. */
    tt_display_font *sized_font(float size, const char *name = "DejaVuSans.ttf",
                                const char *file_name = "DejaVuSans.ttf")
    {
        // A known name is not registered again, so file_name matters just the first time a name is
        // used in a test.
        if (!family(name)) {
            // This entry dies at the end of the block, so the helper relies on registration
            // keeping no pointer to it.
            tt_font_file entry{};
            entry.file_name = const_cast<char *>(file_name);
            entry.encoding = ENCODING_UNICODE;
            register_font_name(name, &entry, display_);
        }
        tt_font_family *f = family(name);
        // The family is looked up again because registration may define a different name: a
        // generic one such as "system default" gets a suffix, and the plain name then yields null
        // here.
        return f ? make_font_size_variant(f->variants, table(), size, size * OUTLINE_NAME_BODY_RATIO) : nullptr;
    }
    // The index is a glyph index as given by outline_char_index, not a character code. The caller
    // owns the glyph returned and hands it back to free_outline_raster_glyph.
    tt_outline_raster_glyph *raster_glyph(tt_display_font *font, int32_t index, int32_t size, float embolden,
                                          float rotation, int32_t anti_alias)
    {
        tt_raster_glyph_request request{index, size, embolden, 0.0f, rotation, 1.0f, anti_alias};
        return make_outline_raster_glyph(&rendition_, font, &request);
    }
    tt_outline_font *outline_of(const tt_display_font *font)
    {
        // The field is untyped, so the cast holds only for fonts of the outline renderer. It is
        // null once the font has been unloaded, so callers prepare the font first.
        return static_cast<tt_outline_font *>(font->loaded_data);
    }
    const tt_font_file *catalogue_entry(const char *file_name)
    {
        // Passing false asks for a running engine without starting one, so a look-up here cannot
        // disturb tests about the engine's state; with no engine the answer is null. File names
        // are compared case-sensitively.
        tt_outline_globals *globals = start_outline_fonts(false);
        for (const tt_font_file *e = globals ? globals->catalogue->files : nullptr; e; e = e->next)
            if (std::strcmp(e->file_name, file_name) == 0)
                return e;
        return nullptr;
    }

    tt_display *display_ = nullptr;
    // Value-initialised, with only the display filled in by this fixture. The derived fixture adds
    // text, window, transform and options, which the drawing-path decisions read.
    tt_net_rendition rendition_{};
};

TEST_F(OutlineFontTest, TheEngineStartsOnDemandAndStopsWithoutTrace)
{
    // False answers the current engine, if there is one, while true creates it on first use and
    // afterwards returns the same pointer, which is also the one kept in _TOLVAR.
    EXPECT_EQ(start_outline_fonts(false), nullptr);
    tt_outline_globals *globals = start_outline_fonts(true);
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(start_outline_fonts(true), globals);
    EXPECT_EQ(_TOLVAR->outline_fonts, globals);
    stop_outline_fonts();
    EXPECT_EQ(_TOLVAR->outline_fonts, nullptr);
    // Stopping with nothing running has to be harmless, so callers need not check first.
    stop_outline_fonts();
}

TEST_F(OutlineFontTest, ScanningTheDirectoriesDefinesEveryNameOfAFaceOnTheDisplay)
{
    find_outline_fonts_once(display_);
    // These flags use -1 for true. This one also makes later on-demand look-ups give up at once,
    // which another test sets by hand.
    EXPECT_EQ(table()->outline_fonts_found, -1);
    EXPECT_EQ(table()->outline_catalogue_registered, -1);
    const tt_font_file *bold = catalogue_entry("DejaVuSans-Bold.ttf");
    ASSERT_NE(bold, nullptr);
    EXPECT_STREQ(bold->full_name, "DejaVu Sans Bold");
    EXPECT_STREQ(bold->family_name, "DejaVu Sans");
    EXPECT_STREQ(bold->postscript_name, "DejaVuSans-Bold");
    EXPECT_EQ(bold->encoding, ENCODING_UNICODE);
    EXPECT_EQ(bold->regular, -1);  // the file's only face
    EXPECT_STREQ(bold->path, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

    // The full name, the PostScript name in lower case, the file name and the family name all lead
    // to a family, so look-up ignores case. Other faces in the directory can share the family
    // name, which is why the file is checked below through the full name.
    for (const char *name : {"DejaVu Sans Bold", "dejavusans-bold", "DejaVuSans-Bold.ttf", "DejaVu Sans"}) {
        tt_font_family *f = family(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->renderer_kind, FONT_RENDERER_OUTLINE) << name;
        EXPECT_NE(f->scalable, 0) << name;
        ASSERT_NE(f->variants, nullptr);
        EXPECT_EQ(f->variants->capabilities, FONT_CAPABILITIES_FULL) << name;
        EXPECT_FLOAT_EQ(f->variants->body_size, 1.7f) << name;
        EXPECT_EQ(f->variants->encoding, ENCODING_UNICODE) << name;
    }
    // The full name's family records the face's file.
    EXPECT_STREQ(family("DejaVu Sans Bold")->variants->renderer_name.text, "DejaVuSans-Bold.ttf");
}

TEST_F(OutlineFontTest, GenericNamesAreDefinedWithASuffix)
{
    // Registration works from this entry alone, without opening the file, so a made-up file name
    // is enough and one entry can serve all five names.
    tt_font_file entry{};
    entry.file_name = const_cast<char *>("roman.ttf");
    entry.encoding = ENCODING_UNICODE;
    for (const char *name : {"Roman", "stroked", "Sans Serif", "system default", "typewriter"}) {
        register_font_name(name, &entry, display_);
        // "Roman", for example, must be found as "Roman-TTF", so an outline face cannot take over
        // a word that already has a generic meaning.
        EXPECT_NE(family((std::string(name) + "-TTF").c_str()), nullptr) << name;
    }
    // "system default" is no category word of the table: only the suffixed
    // name names the face.
    EXPECT_EQ(family("system default"), nullptr);
}

TEST_F(OutlineFontTest, ANameAlreadyKnownKeepsItsFont)
{
    // The driver font takes the name first. Registering an outline file under it afterwards must
    // change neither the renderer kind nor the renderer name, which stays null.
    register_font(nullptr, "Taken", table(), ENCODING_LATIN1, 10.0f, 12.0f);
    tt_font_file entry{};
    entry.file_name = const_cast<char *>("taken.ttf");
    entry.encoding = ENCODING_UNICODE;
    register_font_name("Taken", &entry, display_);
    EXPECT_EQ(family("Taken")->renderer_kind, FONT_RENDERER_DRIVER);
    EXPECT_EQ(family("Taken")->variants->renderer_name.text, nullptr);
}

TEST_F(OutlineFontTest, RegisteringAFileAnswersWhetherTheWantedNameMatched)
{
    tt_outline_globals *globals = start_outline_fonts(true);
    const std::string path = std::string(DEJAVU) + "/DejaVuSans.ttf";
    // The result is -1 when the wanted name is one of the face's own names and 0 otherwise. In the
    // latter case the file still enters the catalogue, with the wanted name kept as its alias.
    struct Case {
        const char *wanted;
        int32_t result;
        const char *alias;
    } cases[] = {
        {"DejaVu Sans Book", -1, nullptr},   // full name
        {"DejaVuSans", -1, nullptr},         // PostScript name
        {"dejavu sans", -1, nullptr},        // full name less its style, regular face
        {"Unrelated Face", 0, "Unrelated Face"},
    };
    for (const Case &c : cases) {
        // A fresh engine for each case, since a file already in the catalogue answers 0 whatever
        // name is wanted. The globals pointer is fetched again because the old one belonged to the
        // stopped engine.
        stop_outline_fonts();
        globals = start_outline_fonts(true);
        EXPECT_EQ(register_font_file(path.c_str(), "DejaVuSans.ttf", globals, c.wanted), c.result) << c.wanted;
        const tt_font_file *entry = catalogue_entry("DejaVuSans.ttf");
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->full_name, "DejaVu Sans Book");
        if (c.alias)
            EXPECT_STREQ(entry->alias, c.alias);
        else
            EXPECT_EQ(entry->alias, nullptr);
        // A file is registered once.
        EXPECT_EQ(register_font_file(path.c_str(), "DejaVuSans.ttf", globals, "DejaVu Sans Book"), 0);
    }
}

TEST_F(OutlineFontTest, AFileMissingFromOneFolderIsStillFoundInTheNext)
{
    tt_outline_globals *globals = start_outline_fonts(true);
    // A file that cannot be opened must leave no catalogue entry. Entries are told apart by file
    // name, so a leftover one would make the attempt in the next folder look like a repeat and
    // answer 0.
    EXPECT_EQ(register_font_file("/nonexistent/DejaVuSans.ttf", "DejaVuSans.ttf", globals, "DejaVu Sans"), 0);
    EXPECT_EQ(catalogue_entry("DejaVuSans.ttf"), nullptr);
    const std::string path = std::string(DEJAVU) + "/DejaVuSans.ttf";
    EXPECT_EQ(register_font_file(path.c_str(), "DejaVuSans.ttf", globals, "DejaVu Sans"), -1);
    EXPECT_NE(catalogue_entry("DejaVuSans.ttf"), nullptr);
}

TEST_F(OutlineFontTest, InstalledFontsAreFoundByNameOnDemand)
{
    std::string path, file;
    if (!find_registry_font_file("DejaVu Sans", &path, &file))
        GTEST_SKIP() << "fontconfig does not list DejaVu Sans";
    EXPECT_EQ(file, "DejaVuSans.ttf");
    // Success defines the name on this display as well as finding the file, which is what lets the
    // family look-up below succeed.
    EXPECT_EQ(find_outline_font_on_demand(display_, "DejaVu Sans"), -1);
    ASSERT_NE(family("DejaVu Sans"), nullptr);
    EXPECT_EQ(family("DejaVu Sans")->renderer_kind, FONT_RENDERER_OUTLINE);
    EXPECT_EQ(find_outline_font_on_demand(display_, "No Such Face At All"), 0);
    // A display that scanned every directory asks no more.
    table()->outline_fonts_found = -1;
    EXPECT_EQ(find_outline_font_on_demand(display_, "DejaVu Sans Bold"), 0);
}

TEST_F(OutlineFontTest, TheFaceKeepsItsUnicodeMapAndMeasuresCharacters)
{
    tt_display_font *font = sized_font(20.0f);
    ASSERT_EQ(prepare_font_for_display(display_, font), -1);
    ASSERT_NE(outline_of(font), nullptr);
    EXPECT_EQ(font->routines, font_renderer_routines(FONT_RENDERER_OUTLINE));
    // The table entry is the same function that the tests call directly, so their results also
    // hold for callers going through the routines.
    EXPECT_EQ(font->routines->measure, measure_outline_char);
    EXPECT_EQ(outline_of(font)->load_flags, OUTLINE_LOAD_FLAGS);
    EXPECT_EQ(outline_of(font)->reference_character, 'X');
    // L with stroke (321) exists only through the Unicode map.
    EXPECT_NE(outline_char_index(&rendition_, font, 321), 0);
    // Glyph 0 is the missing glyph of a TrueType font, so both codes having glyphs of their own
    // shows that 321 was not cut down to its low eight bits, which are 65, the code of "A".
    EXPECT_NE(outline_char_index(&rendition_, font, 'A'), outline_char_index(&rendition_, font, 321));

    // Seeded with 1 so that the check for a greater width fails if the output is left untouched.
    float width = 1.0f;
    int32_t missing = 0, found = 0;
    EXPECT_EQ(measure_outline_char(&rendition_, font, 'A', &width, &missing, &found), -1);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(found, 1);
    EXPECT_GT(width, 1.0f);
    // Advances grow with the pixel size.
    float w20 = 0, w40 = 0;
    font->explicit_pixel_size = 20.0f;
    measure_outline_char(&rendition_, font, 'M', &w20, &missing, &found);
    font->explicit_pixel_size = 40.0f;
    measure_outline_char(&rendition_, font, 'M', &w40, &missing, &found);
    // If each advance is rounded to a whole pixel, w20 can be off by 0.5, which doubles to 1, and
    // w40 by another 0.5: together the 1.5 allowed.
    EXPECT_NEAR(w40, 2 * w20, 1.5f);

    // A code without a glyph sets missing to -1 and leaves the width alone, yet the call still
    // returns -1. Callers must look at missing, not at the return value, to learn whether the
    // character exists.
    float unchanged = 3.0f;
    found = 0;
    EXPECT_EQ(measure_outline_char(&rendition_, font, 0xFFFF, &unchanged, &missing, &found), -1);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(unchanged, 3.0f);
}

TEST_F(OutlineFontTest, TheReferenceScaleMeasuresTheReferenceCharacterWithinItsPixelRange)
{
    tt_display_font *font = sized_font(20.0f);
    ASSERT_EQ(prepare_font_for_display(display_, font), -1);
    tt_outline_font *outline = outline_of(font);
    // The face is measured at ten times the size, held between 32 and 5000 pixels: 3.5 gives 35
    // and 20 gives 200, but 2 would give 20 and is raised to 32, and 600 would give 6000 and is
    // cut to 5000.
    const struct {
        float size;
        int64_t pixels;
    } cases[] = {{2.0f, 32}, {3.5f, 35}, {20.0f, 200}, {600.0f, 5000}};
    for (const auto &c : cases) {
        const float scale = reference_scale(outline, c.size);
        // The size is kept in 64ths of a pixel, so 200 pixels read 12800. It is set as a side
        // effect of reference_scale, which is why the call comes first.
        EXPECT_EQ(outline->current_size, c.pixels * 64) << c.size;
        // "X" of DejaVu Sans is 0.73 of the em tall.
        EXPECT_NEAR(scale, 1.0f / 0.729f, 0.06f) << c.size;
    }
    // The font's size is the height of its "X".
    EXPECT_NEAR(font->scale, 1.0f / 0.729f, 0.06f);
}

TEST_F(OutlineFontTest, ASpaceIsAnEmptyBitmapWithItsAdvance)
{
    tt_display_font *font = sized_font(20.0f);
    ASSERT_EQ(prepare_font_for_display(display_, font), -1);
    const int32_t space = outline_char_index(&rendition_, font, ' ');
    ASSERT_NE(space, 0);
    tt_outline_raster_glyph *glyph = raster_glyph(font, space, 20, 0, 0, 0);
    ASSERT_NE(glyph, nullptr);
    // A glyph without ink still gets a real bitmap of one clear pixel, so code that reads the
    // first byte needs no special case for spaces.
    EXPECT_EQ(glyph->width, 1);
    EXPECT_EQ(glyph->rows, 1);
    EXPECT_EQ(glyph->pitch, 1);
    EXPECT_EQ(glyph->bits_per_pixel, 1);
    EXPECT_EQ(glyph->bitmap[0], 0);
    EXPECT_EQ(glyph->format, RASTER_GLYPH_FORMAT);
    EXPECT_EQ(glyph->glyph_index, space);
    EXPECT_GT(glyph->advance_x, 3);  // about a third of the em
    EXPECT_EQ(glyph->advance_y, 0);
    free_outline_raster_glyph(glyph);
}

// Counts inked pixels in either bitmap format. The row must lie within the glyph, and the pitch,
// in bytes per row, must not be negative because it is cast to an unsigned type.
int32_t set_pixels_in_row(const tt_outline_raster_glyph *g, int32_t row)
{
    int32_t n = 0;
    for (int32_t x = 0; x < g->width; ++x) {
        const uint8_t *r = g->bitmap + static_cast<size_t>(row) * static_cast<size_t>(g->pitch);
        // In one-bit rows the leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right
        // by 7 - 2 = 5. In eight-bit rows a pixel counts from 128 upwards, about half coverage, so
        // both formats give similar counts.
        n += g->bits_per_pixel == 1 ? (r[x >> 3] >> (7 - (x & 7))) & 1 : r[x] > 127;
    }
    return n;
}

TEST_F(OutlineFontTest, GlyphBitmapsRunTopFirstInOneOrEightBitsPerPixel)
{
    tt_display_font *font = sized_font(40.0f);
    ASSERT_EQ(prepare_font_for_display(display_, font), -1);
    const int32_t t = outline_char_index(&rendition_, font, 'T');
    for (int32_t anti_alias : {0, -1}) {
        tt_outline_raster_glyph *glyph = raster_glyph(font, t, 40, 0, 0, anti_alias);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->bits_per_pixel, anti_alias ? 8 : 1);
        EXPECT_GT(glyph->rows, 20);
        // The pitch may include padding, hence the lower bound. A glyph 23 pixels wide needs at
        // least 23 bytes a row with anti-aliasing and (23 + 7) / 8 = 3 without.
        EXPECT_GE(glyph->pitch, anti_alias ? glyph->width : (glyph->width + 7) / 8);
        // The bar of the "T" is the first row; the stem alone the last.
        EXPECT_GT(set_pixels_in_row(glyph, 0), glyph->width * 3 / 4) << anti_alias;
        EXPECT_LT(set_pixels_in_row(glyph, glyph->rows - 1), glyph->width / 3) << anti_alias;
        // The "T" stands on the baseline: its bitmap starts two pixels
        // (the rendering margin) above its bottom.
        EXPECT_EQ(glyph->offset_y, 2) << anti_alias;
        free_outline_raster_glyph(glyph);
    }
    // Rotating by 90 degrees turns the advance upwards.
    tt_outline_raster_glyph *turned = raster_glyph(font, t, 40, 0, 90.0f, 0);
    // One pixel either way is allowed because the turned advance is given in whole pixels.
    EXPECT_LE(std::abs(turned->advance_x), 1);
    EXPECT_GT(turned->advance_y, 15);
    free_outline_raster_glyph(turned);
}

TEST_F(OutlineFontTest, EmboldeningWidensTheGlyph)
{
    tt_display_font *font = sized_font(40.0f);
    ASSERT_EQ(prepare_font_for_display(display_, font), -1);
    // The "l" of this face is a plain vertical stem, so the pixels set in its middle row measure
    // the stem's thickness directly.
    const int32_t l = outline_char_index(&rendition_, font, 'l');
    tt_outline_raster_glyph *plain = raster_glyph(font, l, 40, 0, 0, 0);
    tt_outline_raster_glyph *bold = raster_glyph(font, l, 40, 2, 0, 0);
    EXPECT_GE(bold->width, plain->width + 1);
    EXPECT_GT(set_pixels_in_row(bold, bold->rows / 2), set_pixels_in_row(plain, plain->rows / 2));
    free_outline_raster_glyph(plain);
    free_outline_raster_glyph(bold);
}

TEST_F(OutlineFontTest, FontsOfOneFaceShareItAndTheLastUnloadClosesIt)
{
    tt_display_font *small = sized_font(12.0f);
    tt_display_font *large = sized_font(30.0f);
    ASSERT_EQ(prepare_font_for_display(display_, small), -1);
    ASSERT_EQ(prepare_font_for_display(display_, large), -1);
    tt_outline_font *outline = outline_of(small);
    // Fonts of different sizes share one record for the face. It holds a single current_size, so
    // neither font can count on finding its own size there after the other was used.
    ASSERT_EQ(outline, outline_of(large));
    EXPECT_EQ(outline->use_count, 2);
    // Each keeps a glyph cache; unloading one frees its caches only.
    find_glyph_cache(small, 12, 0, 0, 0, 1, 0);
    find_glyph_cache(large, 30, 0, 0, 0, 1, 0);
    unload_display_font(display_, small);
    EXPECT_EQ(outline->use_count, 1);
    ASSERT_NE(_TOLVAR->glyph_caches, nullptr);
    EXPECT_EQ(_TOLVAR->glyph_caches->font, large);
    EXPECT_EQ(_TOLVAR->glyph_caches->next, nullptr);
    unload_display_font(display_, large);
    EXPECT_EQ(_TOLVAR->glyph_caches, nullptr);
    // The engine itself keeps running after the last unload; only its list of open faces becomes
    // empty.
    EXPECT_EQ(start_outline_fonts(false)->open_faces, nullptr);
}

TEST_F(OutlineFontTest, LoadingA129thOutlineFontUnloadsTheLeastRecentlyUsed)
{
    std::vector<tt_display_font *> fonts;
    // One font more than the limit, at sizes 10, 11, 12 and so on, because each needs its own size
    // to become a separate variant. The last is held back until the table is full.
    for (int i = 0; i <= LOADED_FONT_LIMIT; ++i)
        fonts.push_back(sized_font(static_cast<float>(10 + i)));
    for (int i = 0; i < LOADED_FONT_LIMIT; ++i)
        ASSERT_EQ(prepare_font_for_display(display_, fonts[i]), -1) << i;
    EXPECT_EQ(table()->loaded_count[FONT_RENDERER_OUTLINE], LOADED_FONT_LIMIT);
    // Using the first again leaves the second the least recently used.
    EXPECT_EQ(prepare_font_for_display(display_, fonts[0]), -1);
    EXPECT_EQ(prepare_font_for_display(display_, fonts[LOADED_FONT_LIMIT]), -1);
    EXPECT_EQ(table()->loaded_count[FONT_RENDERER_OUTLINE], LOADED_FONT_LIMIT);
    // Eviction unloads the font but does not free it: the pointer stays valid, with prepared back
    // at 0 and no loaded data.
    EXPECT_EQ(fonts[1]->prepared, 0);
    EXPECT_EQ(fonts[1]->loaded_data, nullptr);
    EXPECT_EQ(fonts[0]->prepared, -1);
    // All these fonts share one face, so its use count equals the number still loaded: the
    // newcomer adds one and the evicted font gives one back.
    EXPECT_EQ(outline_of(fonts[0])->use_count, LOADED_FONT_LIMIT);
}

TEST_F(OutlineFontTest, FontNamesFromDocumentsDoNotReachOutsideTheFontDirectories)
{
    // Joined without a check, the name below would reach an existing file from here, so a null
    // result comes from the refusal and not from a missing font.
    set_font_directory(LIBERATION);
    tt_display_font *font = sized_font(20.0f, "Escaping", "../dejavu/DejaVuSans.ttf");
    // Registration accepts the name as it stands; the refusal comes when the file is loaded.
    // Preparing then returns 0 and marks the font unusable.
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(load_outline_font(display_, "../dejavu/DejaVuSans.ttf", font), nullptr);
    EXPECT_EQ(prepare_font_for_display(display_, font), 0);
    EXPECT_EQ(font->unusable, -1);
}

TEST_F(OutlineFontTest, AFontWhoseFileIsNowhereCannotBePrepared)
{
    tt_font_file entry{};
    entry.file_name = const_cast<char *>("NoSuchFile.ttf");
    entry.encoding = ENCODING_UNICODE;
    register_font_name("Missing Face", &entry, display_);
    // The name gets a family and a sized variant although no such file exists, so a missing file
    // first shows when the font is prepared.
    tt_display_font *font = make_font_size_variant(family("Missing Face")->variants, table(), 12.0f, 20.0f);
    EXPECT_EQ(prepare_font_for_display(display_, font), 0);
    EXPECT_EQ(font->unusable, -1);
}

TEST_F(OutlineFontTest, WithoutTheEngineTheRoutinesDoNothing)
{
    tt_display_font *font = sized_font(20.0f);
    float width = 5.0f;
    int32_t missing = 0, found = 0;
    // Here missing stays 0, unlike for a character the face lacks, and the width keeps its seed
    // although the call returns -1.
    EXPECT_EQ(measure_outline_char(&rendition_, font, 'A', &width, &missing, &found), -1);
    EXPECT_EQ(width, 5.0f);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(outline_char_index(&rendition_, font, 'A'), 0);
    EXPECT_EQ(raster_glyph(font, 36, 20, 0, 0, 0), nullptr);
    // Unloading a font that was never loaded must be accepted. The check after it shows that none
    // of these calls started the engine.
    unload_outline_font(display_, font);
    EXPECT_EQ(start_outline_fonts(false), nullptr);
}


/* ---- the drawing path and the raster size ---- */

class OutlineDrawingPathTest : public OutlineFontTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because it creates the display that sized_font
        // registers the font on.
        OutlineFontTest::SetUp();
        // The rendition points at members of this fixture, so a test changes its input by
        // assigning to them and the next call sees it.
        rendition_.text = &text_;
        rendition_.window = &window_;
        rendition_.transform = &transform_;
        rendition_.options = &options_;
        window_.pixel_rectangle[0] = 0, window_.pixel_rectangle[1] = 399;
        window_.pixel_rectangle[2] = 0, window_.pixel_rectangle[3] = 299;
        text_.transforms_mode = TEXT_TRANSFORMS_OFF;
        text_.width_scale = 1.0f;
        // Registered and sized but not prepared: the decision and size tests need no loaded face,
        // and a test that measures prepares the font itself.
        font_ = sized_font(20.0f);
    }
    tt_text_rendition text_{};
    tt_window_rendition window_{};
    tt_transform_rendition transform_{};
    tt_options_rendition options_{};
    tt_display_font *font_ = nullptr;
};

TEST_F(OutlineDrawingPathTest, DecorationPreferenceAndTransformsChooseOutlines)
{
    // Outline decoration or full transforms call for geometry, except that anti-aliasing keeps
    // transformed text as bitmaps unless hidden lines are being computed. The default preference
    // defers to the display's own.
    struct Case {
        const char *what;
        int32_t outline;
        uint8_t smaller, larger;
        uint8_t transforms;
        uint16_t anti_alias;
        int32_t hsr;
        int32_t display_preference;
        bool geometry;
    } cases[] = {
        {"plain text", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_BITMAP, TEXT_TRANSFORMS_OFF, 0, 0, TEXT_PREFERENCE_BITMAP, false},
        {"outline decoration", -1, TEXT_PREFER_BITMAP, TEXT_PREFER_BITMAP, TEXT_TRANSFORMS_OFF, 0, 0, TEXT_PREFERENCE_BITMAP, true},
        {"outline preference", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_OUTLINE, TEXT_TRANSFORMS_OFF, 0, 0, TEXT_PREFERENCE_BITMAP, true},
        {"full transforms", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_BITMAP, TEXT_TRANSFORMS_ON, 0, 0, TEXT_PREFERENCE_BITMAP, true},
        {"anti-aliased transforms", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_BITMAP, TEXT_TRANSFORMS_ON, ANTI_ALIAS_TEXT, 0,
         TEXT_PREFERENCE_BITMAP, false},
        {"anti-aliasing under hidden lines", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_BITMAP, TEXT_TRANSFORMS_ON,
         ANTI_ALIAS_TEXT, HSR_HIDDEN_LINE, TEXT_PREFERENCE_BITMAP, true},
        {"default preference, outline display", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_DEFAULT, TEXT_TRANSFORMS_OFF, 0, 0,
         TEXT_PREFERENCE_OUTLINE, true},
        {"default preference, bitmap display", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_DEFAULT, TEXT_TRANSFORMS_OFF, 0, 0,
         TEXT_PREFERENCE_BITMAP, false},
        {"character positions only", 0, TEXT_PREFER_BITMAP, TEXT_PREFER_BITMAP, TEXT_TRANSFORMS_POSITION_ONLY, 0, 0,
         TEXT_PREFERENCE_BITMAP, false},
    };
    // Each pass assigns all the inputs, so nothing carries over between rows. The cutoff stays 0,
    // which leaves the decision to the larger preference; the smaller one is bitmap throughout.
    for (const Case &c : cases) {
        text_.outline = c.outline;
        text_.preferences[TEXT_FONT_SMALLER] = c.smaller;
        text_.preferences[TEXT_FONT_LARGER] = c.larger;
        text_.transforms_mode = c.transforms;
        options_.anti_alias = c.anti_alias;
        options_.hsr_algorithm = c.hsr;
        display_->options.text_preference = c.display_preference;
        EXPECT_EQ(draw_outline_as_geometry(&rendition_, font_), c.geometry) << c.what;
    }
}

TEST_F(OutlineDrawingPathTest, TextUpToThePreferenceCutoffTakesTheSmallerChoice)
{
    text_.preferences[TEXT_FONT_SMALLER] = TEXT_PREFER_OUTLINE;
    text_.preferences[TEXT_FONT_LARGER] = TEXT_PREFER_BITMAP;
    text_.preference_limit_units = SIZE_UNIT_PIXELS;
    // The font has size 20 and the choice flips half a pixel below it: 19.5 + 0.5 reaches 20 and
    // takes the smaller preference, while 19.4 + 0.5 = 19.9 falls short.
    const struct {
        float cutoff;
        bool geometry;
    } cases[] = {{0.0f, false}, {19.4f, false}, {19.5f, true}, {30.0f, true}};
    for (const auto &c : cases) {
        text_.preference_limit = c.cutoff;
        EXPECT_EQ(draw_outline_as_geometry(&rendition_, font_), c.geometry) << c.cutoff;
    }
}

TEST_F(OutlineDrawingPathTest, OutlinesWithTransformsRasteriseBetween24And256Pixels)
{
    text_.transforms_mode = TEXT_TRANSFORMS_ON;
    const struct {
        float scale, size, raster;
    } cases[] = {{1.5f, 10.0f, 24.0f}, {1.5f, 40.0f, 60.0f}, {1.5f, 200.0f, 256.0f}};
    for (const auto &c : cases) {
        // Scale and size are written by hand, so the wanted pixel size is exactly their product
        // and no face has to be loaded.
        font_->scale = c.scale;
        font_->character_size = c.size;
        prepare_outline_size(&rendition_, font_);
        EXPECT_FLOAT_EQ(font_->current_size, c.raster) << c.size;
        // The draw scale makes up for the clamped raster size: 15 wanted pixels drawn from 24 give
        // 0.625, 60 from 60 give 1, and 300 from 256 give about 1.17.
        EXPECT_FLOAT_EQ(font_->draw_scale, c.scale * c.size / c.raster) << c.size;
    }
}

TEST_F(OutlineDrawingPathTest, RasterGlyphsWithoutTransformsTakeTheWholePixelSize)
{
    font_->scale = 1.5f;
    font_->character_size = 14.0f;  // 21 pixels wanted
    prepare_outline_size(&rendition_, font_);
    EXPECT_FLOAT_EQ(font_->current_size, 21.0f);
    EXPECT_FLOAT_EQ(font_->draw_scale, 1.0f);
    // Below a pixel, a pixel.
    font_->character_size = 0.5f;
    prepare_outline_size(&rendition_, font_);
    // 1.5 times 0.5 asks for 0.75 of a pixel, which is raised to 1 so that the raster size cannot
    // reach zero.
    EXPECT_FLOAT_EQ(font_->current_size, 1.0f);
}

} // namespace

namespace {

TEST_F(OutlineDrawingPathTest, Codes65And321ShareACacheEntryAndAreMeasuredAgainInTurn)
{
    // measure_text_width takes no font argument, so the font has to be supplied through the text
    // rendition.
    text_.cached_font = font_;
    ASSERT_EQ(prepare_font_for_display(display_, font_), -1);
    // Each width on its own, at the size the font measures at.
    float a = 0, l = 0;
    int32_t missing = 0, found = 0;
    measure_outline_char(&rendition_, font_, 65, &a, &missing, &found);
    measure_outline_char(&rendition_, font_, 321, &l, &missing, &found);
    // The two widths must differ, or the loop below could not tell a fresh width from a stale one.
    ASSERT_NE(a, l);
    auto *cache = static_cast<tt_char_cache_entry *>(font_->character_cache);
    // The codes differ by 256 and so fall on the same entry, 65. Going back to 65 at the end shows
    // that replacement works both ways; an entry used without comparing its code would return the
    // previous character's width.
    const char16_t codes[] = {65, 321, 65};
    for (const char16_t code : codes) {
        float width = 0;
        EXPECT_EQ(measure_text_width(&rendition_, 1, &code, ENCODING_UNICODE, &width), 0);
        EXPECT_FLOAT_EQ(width, code == 65 ? a : l) << static_cast<int>(code);
        EXPECT_EQ(cache[65].code, code);
    }
}

} // namespace
