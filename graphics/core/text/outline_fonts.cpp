/*
 * outline_fonts.cpp - loading, measuring and rasterising outline fonts
 * through FreeType (see outline_fonts.h).
 *
 * Relies on the engine and catalogue of outline_catalogue.h, the glyph
 * caches (glyph_cache.h) and the default size preparation of the font
 * matching. One face serves every display font of its file and face, so
 * each routine sets the character size it needs before it loads a glyph;
 * the size last set is remembered, as measuring a string sets it once.
 */
#include "text/outline_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "database/name_utils.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "attributes/attribute_words.h"
#include "attributes/text_font.h"
#include "update/device_units.h"
#include "text/font_matching.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/glyph_cache.h"
#include "text/outline_catalogue.h"
#include "text/outline_text.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

// Turns a font name into an open FreeType face and answers glyph indices, advances, raster glyphs
// and drawing sizes from it, mostly through a routine table registered at start-up. Loading finds
// a readable file, shares or opens its face and keeps it on the globals' list of open faces; later
// calls look the font's loaded data up on that list before they touch FreeType. A face's current
// size is shared by the fonts that use it, so measuring and rasterising set their own size first,
// inside the world's font section. Unloading drops one use, and the last one closes the face.
static_assert(OUTLINE_LOAD_FLAGS == (FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT), "outline load flags");
// The constants are defined apart from FreeType's own flags, so the build stops if the two ever
// differ. Both sets refuse embedded bitmaps, which keeps scalable glyphs as outlines that can be
// emboldened and transformed.
static_assert(OUTLINE_LOAD_FLAGS_OWN_ADVANCES == (FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH),
              "outline load flags, own advances");

namespace {

/* Files always read through their Apple Roman map, and faces whose
 * advances come from their glyphs rather than the global table. */
constexpr const char *APPLE_ROMAN_FILES[] = {"techb___.ttf", "techl___.ttf", "technic_.ttf"};
constexpr const char *OWN_ADVANCE_FILES[] = {"mingliu.ttc", "dffn_r3.ttc", "kaiu.ttf", "pmingliu.ttf"};
// Compared with strcmp, so case matters here, unlike the file names above, which compare folded.
constexpr const char *SYMBOL_FAMILY = "FBTol";

/* The largest pixel size a face is set to: larger sizes are measured
 * there and scaled, as a face's advances grow in proportion. */
constexpr double LARGEST_FACE_PIXELS = 16384.0;

/* Raster glyphs are made up to this size (the glyph caches ask for 254 at
 * most); a larger request is rendered at this size. */
constexpr int32_t LARGEST_RASTER_PIXELS = 4096;

/* The margin, 26.6, a glyph is moved to before it is rendered. */
constexpr FT_Pos RASTER_MARGIN = 128;

constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;

bool named(const char *name, const char *const *list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (names_equal_folded(name, list[i]))
            return true;
    return false;
}

/* Sets the character size (26.6, at least one pixel) when it differs. */
void set_character_size(tt_outline_font *outline, FT_Pos size)
{
    // Sizes are 26.6 fixed point, so 64 is one pixel.
    if (size < 64)
        size = 64;
    if (outline->current_size == size)
        return;
    // Width 0 means the same as the height, and resolution 0 means 72 dpi, where a point equals a
    // pixel. The size is remembered only on success, so a refused size is tried again by the next
    // call.
    if (FT_Set_Char_Size(outline->face, 0, size, 0, 0) == 0)
        outline->current_size = size;
}

/* Sets the face to `pixels` (held to LARGEST_FACE_PIXELS) and answers the
 * factor from the size set to the size asked for. */
double set_pixel_size(tt_outline_font *outline, double pixels)
{
    double factor = 1.0;
    if (pixels > LARGEST_FACE_PIXELS) {
        // For 32768 pixels the face is set to 16384 and the factor is 2; the caller must multiply
        // what it measures by that factor.
        factor = pixels / LARGEST_FACE_PIXELS;
        pixels = LARGEST_FACE_PIXELS;
    }
    set_character_size(outline, static_cast<FT_Pos>(pixels * 64.0));
    return factor;
}

FT_UInt glyph_of(const tt_outline_font *outline, int32_t code)
{
    // Only the low 16 bits of the code count, and the offset is added after the masking. FreeType
    // answers 0 when the character map has no glyph for the code.
    return FT_Get_Char_Index(outline->face, static_cast<FT_ULong>((code & 0xFFFF) + outline->code_offset));
}

// Tests for null and empty first, so access() is only asked about a real path.
bool readable(const char *path) { return path && *path && ::access(path, R_OK) == 0; }

/* The path of the font file a name loads: a catalogue entry of that name
 * whose file opens, else the name in a font directory. */
bool find_font_path(const tt_outline_globals *globals, const char *name, std::string *path)
{
    for (const tt_font_file *entry = globals->catalogue->files; entry; entry = entry->next) {
        // The optional names are null when the face has none, so each is tested before it is
        // compared.
        const bool match = names_equal_folded(entry->file_name, name) || names_equal_folded(entry->full_name, name) ||
                           (entry->postscript_name && names_equal_folded(entry->postscript_name, name)) ||
                           (entry->family_name && names_equal_folded(entry->family_name, name)) ||
                           (entry->alias && names_equal_folded(entry->alias, name));
        // A matching entry whose file cannot be read does not end the search: a later entry, or a
        // font directory, may still supply the font.
        if (match && readable(entry->path)) {
            *path = entry->path;
            return true;
        }
    }
    // Here the name is taken as a file name, so a family or full name succeeds only through the
    // catalogue above.
    for (const std::string &directory : outline_font_directories()) {
        tt_counted_text folder{const_cast<char *>(directory.c_str()), static_cast<int32_t>(directory.size())};
        if (join_font_directory(name, folder, path) && readable(path->c_str()))
            return true;
    }
    return false;
}

/* Chooses the character map and the code offset of a freshly opened face
 * loaded by `name`. */
void choose_character_map(tt_outline_font *outline, const char *name)
{
    FT_Face face = outline->face;
    // FreeType selects a Unicode map on opening when the face has one. Without it the Apple Roman
    // map is tried, then simply the first map.
    if (!face->charmap && FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN) != 0 && face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
    // Tests the name the font was loaded by, so it applies only when that name is the file name
    // itself.
    if (named(name, APPLE_ROMAN_FILES, std::size(APPLE_ROMAN_FILES)))
        FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN);
    if (face->family_name && std::strcmp(face->family_name, SYMBOL_FAMILY) == 0) {
        if (face->num_charmaps > 1)
            FT_Set_Charmap(face, face->charmaps[1]);
        // Other faces keep the offset 0 they got from the zeroed allocation. The reference
        // character changes too, since reference_scale looks it up through the same map and
        // offset.
        outline->code_offset = OUTLINE_SYMBOL_CODE_OFFSET;
        outline->reference_character = OUTLINE_REFERENCE_CHARACTER_FBTOL;
    }
}

// Does not touch the list of open faces: the caller has unlinked the record, or never linked it.
// The face is null when FreeType could not open the file.
void free_outline_font(tt_outline_font *outline)
{
    free_outline_cache(outline->outline_cache);
    if (outline->face)
        FT_Done_Face(outline->face);
    // The pool needs the size that was allocated, which is the path's length and its NUL.
    pool_free(std::strlen(outline->path) + 1, outline->path);
    pool_free(sizeof(tt_outline_font), outline);
}

// Gives the record a blank bitmap of one pixel, so that callers get a usable glyph for a space or
// a failed load. Advances already set in the record stay. Pitch and rows of 1 match the single
// byte allocated, as free_outline_raster_glyph requires.
tt_outline_raster_glyph *empty_raster_glyph(tt_outline_raster_glyph *glyph)
{
    glyph->bitmap = static_cast<uint8_t *>(pool_alloc_zeroed(1));
    glyph->width = glyph->rows = glyph->pitch = 1;
    glyph->bits_per_pixel = 1;
    return glyph;
}

/* Copies a rendered bitmap, rows top first; false for an empty one. A
 * negative pitch means the rows run upwards in memory. */
bool copy_bitmap(const FT_Bitmap &source, tt_outline_raster_glyph *glyph)
{
    const int pitch = source.pitch < 0 ? -source.pitch : source.pitch;
    if (source.width == 0 || source.rows == 0 || pitch == 0 || !source.buffer)
        return false;
    const size_t rows = source.rows;
    glyph->bitmap = static_cast<uint8_t *>(pool_alloc(static_cast<size_t>(pitch) * rows));
    // With pitch -4 and 3 rows the top row starts at byte 8, and adding the pitch leads to bytes 4
    // and 0. With a positive pitch the top row is the first in memory.
    const uint8_t *top = source.pitch < 0 ? source.buffer + static_cast<size_t>(pitch) * (rows - 1) : source.buffer;
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(glyph->bitmap + r * static_cast<size_t>(pitch),
                    top + static_cast<ptrdiff_t>(r) * static_cast<ptrdiff_t>(source.pitch), static_cast<size_t>(pitch));
    glyph->width = static_cast<int32_t>(source.width);
    glyph->rows = static_cast<int32_t>(source.rows);
    // Stored positive, because the copy runs downwards whatever the source did; pitch times rows
    // is also the size freed later.
    glyph->pitch = pitch;
    glyph->bits_per_pixel = source.pixel_mode == FT_PIXEL_MODE_MONO ? 1 : 8;
    return true;
}

} // namespace

/* The loaded face of a font, when the engine runs and holds it. */
tt_outline_font *loaded_face(const tt_display_font *font)
{
    // Passing false keeps a mere query from starting the engine.
    tt_outline_globals *globals = start_outline_fonts(false);
    if (!globals || !font)
        return nullptr;
    // The font's pointer is only compared, not followed, so one that is no longer on the list
    // yields null instead of a read of freed memory.
    for (tt_outline_font *open = globals->open_faces; open; open = open->next)
        if (open == font->loaded_data)
            return open;
    return nullptr;
}

// Takes the size in 26.6 units, not pixels; the one-pixel minimum applies here as well.
void set_outline_character_size(tt_outline_font *outline, int64_t size)
{
    if (outline && outline->face)
        set_character_size(outline, static_cast<FT_Pos>(size));
}

// Finds the file, then shares the open face with the same path and index or opens a new one. Null
// means no engine, no usable name, no readable file or a file FreeType rejects. Each success
// counts one use, to be given back by unload_outline_font.
tt_outline_font *load_outline_font(tt_display *, const char *name, tt_display_font *font)
{
    tt_world_section section(&tt_world::font_info_section);
    tt_outline_globals *globals = start_outline_fonts(true);
    if (!globals || !name || !*name || !font)
        return nullptr;
    std::string path;
    if (!find_font_path(globals, name, &path))
        return nullptr;
    // A negative renderer value stands for the first face of the file.
    const int32_t face_index = font->renderer_value > 0 ? font->renderer_value : 0;
    tt_outline_font *outline = globals->open_faces;
    // Paths compare exactly, so the same file reached by two spellings of its path is opened
    // twice.
    while (outline && (outline->face_index != face_index || path != outline->path))
        outline = outline->next;
    if (outline) {
        ++outline->use_count;
    } else {
        outline = static_cast<tt_outline_font *>(pool_alloc_zeroed(sizeof(tt_outline_font)));
        outline->path = static_cast<char *>(pool_alloc(path.size() + 1));
        std::memcpy(outline->path, path.c_str(), path.size() + 1);
        outline->face_index = face_index;
        outline->use_count = 1;
        outline->reference_character = OUTLINE_REFERENCE_CHARACTER;
        if (FT_New_Face(*globals->library, outline->path, face_index, &outline->face) != 0) {
            outline->face = nullptr;
            // The record is not on the open list yet, so it can be freed without unlinking.
            free_outline_font(outline);
            return nullptr;
        }
        choose_character_map(outline, name);
        // Flags and character map are settled once, by the name that opens the face; later loads
        // that share it keep them.
        outline->load_flags =
            named(name, OWN_ADVANCE_FILES, std::size(OWN_ADVANCE_FILES)) ? OUTLINE_LOAD_FLAGS_OWN_ADVANCES : OUTLINE_LOAD_FLAGS;
        outline->next = globals->open_faces;
        globals->open_faces = outline;
    }
    // Every font sharing the face has a scale of its own size.
    font->scale = reference_scale(outline, font->character_size);
    // reference_scale leaves the face at its large measuring size, so the font's own size is set
    // again.
    set_character_size(outline, static_cast<FT_Pos>(static_cast<double>(font->character_size) * 64.0));
    return outline;
}

void unload_outline_font(tt_display *, tt_display_font *font)
{
    tt_world_section section(&tt_world::font_info_section);
    tt_outline_globals *globals = start_outline_fonts(false);
    if (!globals || !font)
        return;
    // The font's glyphs were rendered from this load.
    purge_font_glyphs(font);
    // Looked up after the purge, while the face is still open; a font without a loaded face ends
    // here with no count changed.
    tt_outline_font *outline = loaded_face(font);
    if (!outline || --outline->use_count > 0)
        return;
    tt_outline_font **link = &globals->open_faces;
    // Needs no test for the end of the list: loaded_face has just found the record there, and the
    // section is still held.
    while (*link != outline)
        link = &(*link)->next;
    *link = outline->next;
    free_outline_font(outline);
}

// Adds the character's advance to *width, so a string is measured by calling this for each
// character in turn. The answer is -1 in every case; success shows in *found and an absent or
// unloadable glyph in *missing. Without a loaded face none of the three is touched.
int32_t measure_outline_char(tt_net_rendition *, tt_display_font *font, int32_t code, float *width,
                             int32_t *missing, int32_t *found)
{
    tt_world_section section(&tt_world::font_info_section);
    tt_outline_font *outline = loaded_face(font);
    if (!outline)
        return -1;
    // An explicit pixel size wins. Otherwise the scale turns character height into face size:
    // scale 1.5 and character size 12 give 18 pixels.
    const double pixels = font->explicit_pixel_size > 0
                              ? static_cast<double>(font->explicit_pixel_size)
                              : static_cast<double>(font->scale) * static_cast<double>(font->character_size);
    const double factor = set_pixel_size(outline, pixels);
    const FT_UInt glyph = glyph_of(outline, code);
    if (glyph == 0 || FT_Load_Glyph(outline->face, glyph, outline->load_flags) != 0) {
        if (missing)
            *missing = -1;
        return -1;
    }
    *width += static_cast<float>(static_cast<double>(outline->face->glyph->advance.x) / 64.0 * factor);
    if (found)
        *found = 1;
    return -1;
}

// Answers the face's glyph index, with 0 both for a character the map lacks and for a font that is
// not loaded.
int32_t outline_char_index(tt_net_rendition *, tt_display_font *font, int32_t code)
{
    tt_world_section section(&tt_world::font_info_section);
    const tt_outline_font *outline = loaded_face(font);
    return outline ? static_cast<int32_t>(glyph_of(outline, code)) : 0;
}

// Answers the face size over the height of the reference character, the factor by which a wanted
// character height becomes a face size. It changes the face's current size, so callers must set
// their own afterwards.
float reference_scale(tt_outline_font *outline, float size)
{
    // Measuring at ten times the size makes the rounding of the box to whole pixels matter less.
    // Size 12 is measured at 120 pixels if the limits allow; a box 80 pixels high then gives a
    // scale of 1.5.
    double pixels = 10.0 * static_cast<double>(size);
    // Written as a negated test so that a NaN size also ends up at the least value.
    if (!(pixels >= REFERENCE_PIXELS_LEAST))
        pixels = REFERENCE_PIXELS_LEAST;
    if (pixels > REFERENCE_PIXELS_MOST)
        pixels = REFERENCE_PIXELS_MOST;
    set_character_size(outline, static_cast<FT_Pos>(pixels * 64.0));
    const FT_UInt index = glyph_of(outline, outline->reference_character);
    if (FT_Load_Glyph(outline->face, index, outline->load_flags) != 0)
        return 1.0f;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(outline->face->glyph, &glyph) != 0)
        return 1.0f;
    FT_BBox box;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &box);
    FT_Done_Glyph(glyph);
    // The grid-fitted box lies on whole pixels, multiples of 64, so the division loses nothing. A
    // height of 0 would divide by zero below and gives scale 1 instead.
    const FT_Pos height = (box.yMax - box.yMin) / 64;
    return height == 0 ? 1.0f : static_cast<float>(pixels / static_cast<double>(height));
}

// Loads the glyph, emboldens, transforms and shifts it, then renders it into a pool record, which
// free_outline_raster_glyph releases. Null is returned only without a loaded face or a request; a
// glyph that cannot be loaded or rendered comes back as the blank bitmap.
tt_outline_raster_glyph *make_outline_raster_glyph(tt_net_rendition *, tt_display_font *font,
                                                   const tt_raster_glyph_request *request)
{
    tt_world_section section(&tt_world::font_info_section);
    tt_outline_font *outline = loaded_face(font);
    if (!outline || !request)
        return nullptr;
    const int32_t glyph_index = request->glyph_index;
    int32_t pixel_size = request->pixel_size;
    if (pixel_size > LARGEST_RASTER_PIXELS)
        pixel_size = LARGEST_RASTER_PIXELS;
    auto *result = static_cast<tt_outline_raster_glyph *>(pool_alloc_zeroed(sizeof(tt_outline_raster_glyph)));
    result->format = RASTER_GLYPH_FORMAT;
    result->glyph_index = glyph_index;
    set_character_size(outline, static_cast<FT_Pos>(pixel_size) * 64);
    FT_Glyph glyph = nullptr;
    // FT_Get_Glyph makes a copy apart from the face's slot, so the changes below leave the slot as
    // loaded. On this early return the advances are still 0.
    if (glyph_index < 0 || FT_Load_Glyph(outline->face, static_cast<FT_UInt>(glyph_index), outline->load_flags) != 0 ||
        FT_Get_Glyph(outline->face->glyph, &glyph) != 0)
        return empty_raster_glyph(result);
    // The strength is in pixels and becomes 26.6, so 1.5 gives 96. It is applied before the
    // matrix, so the added weight is slanted and rotated with the glyph.
    if (request->embolden > 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline,
                            static_cast<FT_Pos>(static_cast<double>(request->embolden) * 64.0));

    const double theta = static_cast<double>(request->rotation) * DEGREES_TO_RADIANS;
    const double sigma = static_cast<double>(request->slant) * DEGREES_TO_RADIANS;
    const double cosine = std::cos(theta), sine = std::sin(theta), shear = std::tan(sigma);
    const double w = static_cast<double>(request->width_scale);
    // Read from the face's slot, so emboldening the copy does not widen the advance.
    const double advance = static_cast<double>(outline->face->glyph->advance.x) / 64.0;
    // The advance is turned with the text and cut to whole pixels: 10 pixels at a rotation of 90
    // degrees and width scale 1 become 0 across and 10 up.
    result->advance_x = static_cast<int32_t>(advance * cosine * w);
    result->advance_y = static_cast<int32_t>(w * advance * sine);

    FT_BBox box;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &box);
    bool rendered = false;
    // A glyph without ink, such as a space, has both edges at 0. It skips rendering and gets the
    // blank bitmap, but keeps its advance.
    if (box.xMax != 0 || box.xMin != 0) {
        FT_Matrix matrix;
        // The entries are 16.16 fixed point, so 65536 is 1. Without rotation, a slant of 14
        // degrees makes xy about 0.25, which moves a point 100 units above the baseline about 25
        // to the right.
        matrix.xx = static_cast<FT_Fixed>(w * cosine * 65536.0);
        matrix.xy = static_cast<FT_Fixed>((cosine * shear - w * sine) * 65536.0);
        matrix.yx = static_cast<FT_Fixed>(sine * 65536.0);
        matrix.yy = static_cast<FT_Fixed>((cosine + sine * shear) * 65536.0);
        FT_Glyph_Transform(glyph, &matrix, nullptr);
        // The box must be taken again, since the matrix has moved the outline's edges.
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &box);
        // Brings the lower left corner of the box to 2 pixels from the origin on both axes (128 /
        // 64).
        FT_Vector shift{RASTER_MARGIN - box.xMin, RASTER_MARGIN - box.yMin};
        FT_Glyph_Transform(glyph, nullptr, &shift);
        // The last argument makes FreeType free the outline copy and put the bitmap glyph in its
        // place. On failure the pointer still holds the outline, so the single FT_Done_Glyph below
        // suits both cases.
        if (FT_Glyph_To_Bitmap(&glyph, request->anti_alias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO, nullptr, 1) == 0 &&
            copy_bitmap(reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap, result)) {
            // Records the shift in whole pixels, so the glyph's origin can be found again: a box
            // starting at -64 was moved by 192 units, and (-64 - 128) / -64 gives 3.
            result->offset_x = static_cast<int32_t>((box.xMin - RASTER_MARGIN) / -64);
            result->offset_y = static_cast<int32_t>((box.yMin - RASTER_MARGIN) / -64);
            rendered = true;
        }
    }
    FT_Done_Glyph(glyph);
    return rendered ? result : empty_raster_glyph(result);
}

// Decides between drawing text as geometry (true) and as raster glyphs. The preference comes from
// the text part, by size when a limit is set, and then from the display if it is left at the
// default.
bool draw_outline_as_geometry(tt_net_rendition *rendition, tt_display_font *font)
{
    const tt_text_rendition *text = rendition->text;
    uint8_t preference = text->preferences[TEXT_FONT_LARGER];
    if (text->preference_limit > 0) {
        const float cutoff =
            size_to_device_units(rendition, text->preference_limit_units, text->preference_limit,
                                 font->character_size, text->transforms_mode == TEXT_TRANSFORMS_ON ? -1 : 0, nullptr);
        // The limit is rounded to the nearest whole unit and belongs to the smaller side: a cutoff
        // of 11.6 counts as 12, so size 12 takes the smaller preference and size 13 keeps the
        // larger.
        if (static_cast<float>(static_cast<int32_t>(cutoff + 0.5f)) >= font->character_size)
            preference = text->preferences[TEXT_FONT_SMALLER];
    }
    if (preference == TEXT_PREFER_DEFAULT && rendition->display &&
        rendition->display->options.text_preference == TEXT_PREFERENCE_OUTLINE)
        preference = TEXT_PREFER_OUTLINE;
    const tt_options_rendition *options = rendition->options;
    // Anti-aliased text needs raster glyphs, except in hidden-line
    // drawing, which takes no anti-aliasing.
    const bool anti_aliased =
        options && (options->anti_alias & ANTI_ALIAS_TEXT) && options->hsr_algorithm != HSR_HIDDEN_LINE;
    // An outline setting or preference wins even over anti-aliasing; transforms alone lead to
    // geometry only when the text is not anti-aliased.
    return text->outline || preference == TEXT_PREFER_OUTLINE ||
           (text->transforms_mode == TEXT_TRANSFORMS_ON && !anti_aliased);
}

// Sets the size the font is drawn at. Only transformed text drawn as geometry gets its size here;
// everything else goes through compute_font_draw_size.
void prepare_outline_size(tt_net_rendition *rendition, tt_display_font *font)
{
    if (rendition->text->transforms_mode != TEXT_TRANSFORMS_ON || !draw_outline_as_geometry(rendition, font)) {
        compute_font_draw_size(rendition, font);
        return;
    }
    const float wanted = font->scale * font->character_size;
    float size = wanted;
    // The negated test sends a NaN to the least size too, so the division below has a usable
    // divisor.
    if (!(size >= OUTLINE_GEOMETRY_SIZE_LEAST))
        size = OUTLINE_GEOMETRY_SIZE_LEAST;
    if (size > OUTLINE_GEOMETRY_SIZE_MOST)
        size = OUTLINE_GEOMETRY_SIZE_MOST;
    font->current_size = size;
    // Makes up for the limits, so that current_size times draw_scale is the wanted size: a wanted
    // size twice the upper limit gives 2, and one within the limits gives 1.
    font->draw_scale = wanted / size;
}

void free_outline_raster_glyph(tt_outline_raster_glyph *glyph)
{
    if (!glyph)
        return;
    // Pitch times rows must still be what was allocated, so neither field may be changed once the
    // bitmap is made.
    if (glyph->bitmap)
        pool_free(static_cast<size_t>(glyph->pitch) * static_cast<size_t>(glyph->rows), glyph->bitmap);
    pool_free(sizeof(tt_outline_raster_glyph), glyph);
}

// Closes faces whatever their use counts. Fonts that still point to one are then answered null by
// loaded_face, as the list is empty. It must run while the FreeType library still exists.
void close_all_outline_faces(tt_outline_globals *globals)
{
    while (tt_outline_font *outline = globals->open_faces) {
        globals->open_faces = outline->next;
        free_outline_font(outline);
    }
}

namespace {

/* The routine table's forms of the two routines with a typed answer. */
void *load_outline_font_data(tt_display *display, const char *name, tt_display_font *font)
{
    return load_outline_font(display, name, font);
}

void *make_outline_glyph_record(tt_net_rendition *rendition, tt_display_font *font,
                                const tt_raster_glyph_request *request)
{
    return make_outline_raster_glyph(rendition, font, request);
}

// The entries are matched by position, so their order must follow the members of tt_font_routines.
const tt_font_routines outline_font_routines = {
    load_outline_font_data, unload_outline_font, measure_outline_char, draw_outline_string, outline_char_index,
    prepare_outline_size,   make_outline_glyph_record,
};

// The constructor of this static object registers the table during static initialisation, so no
// explicit call is needed. The table has static storage, so its address stays good for the whole
// run.
struct tt_outline_routines_registration {
    tt_outline_routines_registration() { set_font_renderer_routines(FONT_RENDERER_OUTLINE, &outline_font_routines); }
} outline_routines_registration;

} // namespace
