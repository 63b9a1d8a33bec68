/*
 * gdi_fonts.h - the system's installed fonts as GDI fonts of a display:
 * enumerating them once per run, their names ("Arial-GDI-VECTOR",
 * "MS Serif-GDI-RASTER-ITALIC"), defining fonts by such names and the
 * default fonts of a display, creating a font for a display at a size,
 * rendering single characters into glyph bitmaps and measuring them.
 *
 * Names are built from the face name and hyphen-joined words: "GDI", then
 * "VECTOR" (scalable fonts) or "RASTER" (bitmap fonts), then the style
 * words "ITALIC", "UNDERLINE", "STRIKEOUT" and "BOLD" (weight 700).
 * fontconfig's TrueType families stand in for the enumerated families;
 * platform/gdi draws their glyphs with FreeType.
 *
 * Font entries and display font records live on the heap: the enumerated
 * list belongs to the system-specific record, the defined list and the
 * records to the display (the driver holds its tt_gdi_font_display).
 * Nothing here reports through the error reporter: a font that cannot be
 * made or measured is answered as absent.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/handle_table.h"

struct tt_display_fonts;

/* Longest face name of the name grammar (the logical font's face field
 * holds this many characters and a terminator). */
constexpr int32_t GDI_FACE_NAME_LIMIT = 31;

/* Words of the name grammar (compared without regard to case), each with
 * the bit it sets in tt_gdi_font_name::words. */
#define TT_GDI_FONT_WORDS(X)                 \
    X(GDI_WORD_GDI, 0x01, "GDI")             \
    X(GDI_WORD_VECTOR, 0x02, "VECTOR")       \
    X(GDI_WORD_RASTER, 0x04, "RASTER")       \
    X(GDI_WORD_ITALIC, 0x08, "ITALIC")       \
    X(GDI_WORD_UNDERLINE, 0x10, "UNDERLINE") \
    X(GDI_WORD_STRIKEOUT, 0x20, "STRIKEOUT") \
    X(GDI_WORD_BOLD, 0x40, "BOLD")
#define TT_DEFINE_GDI_WORD(name, bit, text) constexpr uint32_t name = bit;
TT_GDI_FONT_WORDS(TT_DEFINE_GDI_WORD)
#undef TT_DEFINE_GDI_WORD

/* Weight of "BOLD". */
constexpr int32_t GDI_BOLD_WEIGHT = 700;

/* Font table flags and encodings of the entries. */
constexpr int32_t GDI_FLAGS_DEFINED = 30;         // raster TrueType fonts and fonts defined by name
constexpr int32_t GDI_FLAGS_ENUMERATED_VECTOR = 38;
constexpr int32_t GDI_FLAGS_RASTER = 0;
constexpr int32_t GDI_ENCODING_RASTER = 1;        // "iso latin one"
constexpr int32_t GDI_ENCODING_VECTOR = 6;        // "unicode"

/* Character set and clip precision of fonts defined by name. */
constexpr uint8_t GDI_DEFAULT_CHARSET = 1;
constexpr uint8_t GDI_CLIP_EMBEDDED = 128;

/* A name split by the grammar. */
struct tt_gdi_font_name {
    char face[GDI_FACE_NAME_LIMIT + 1];
    bool hyphen;     // a hyphen follows the face name
    uint32_t words;  // GDI_WORD_ bits of the words present
};

/* Splits a name of `length` bytes (NULs end it early): the face name up to
 * the first hyphen, then the hyphen-separated words (unknown words, such
 * as the numbers of a raster font's alternate name, are passed over).
 * False for an empty face name or one longer than GDI_FACE_NAME_LIMIT
 * characters. */
bool parse_gdi_font_name(const char *name, size_t length, tt_gdi_font_name *out);

/* The narrow form of the logical font description. */
struct tt_gdi_logical_font {
    int32_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strike_out, char_set;
    uint8_t out_precision, clip_precision, quality, pitch_and_family;
    char face[GDI_FACE_NAME_LIMIT + 1];
};

/* One enumerated or defined font. */
struct tt_gdi_font_entry {
    tt_gdi_font_entry *next;
    tt_gdi_logical_font logical;
    std::string name;
    std::string alternate;  // raster fonts: face, "GDI", "RASTER", height, width, weight, charset; else empty
    float size;             // raster fonts: ascent less internal leading
    float height_ratio;     // vector fonts; raster fonts: max(height, size)
    float width_ratio;      // vector fonts; raster fonts: 1
    int32_t flags;          // GDI_FLAGS_
    int32_t encoding;       // GDI_ENCODING_
};

/* The entry of `name` in a list (an entry also matches by its alternate
 * name; case does not matter), or null. */
tt_gdi_font_entry *find_gdi_font_entry(tt_gdi_font_entry *list, const char *name);

/* Frees a list of entries; *list becomes null. */
void free_gdi_font_list(tt_gdi_font_entry **list);

/* A font as the enumeration reports it. */
struct tt_gdi_enumerated_font {
    tt_gdi_logical_font logical;
    int32_t height, ascent, internal_leading, average_width;
    bool raster, truetype, device;
};

/* The per-font step of the enumeration: adds the entry the font gives to
 * `*list` (device fonts are skipped; see the name rules above). A
 * TrueType font added here is reported again for each of the 15 other
 * combinations of italic, underline, strikeout and bold (without going
 * deeper), so that every style variant has an entry. */
void enumerate_gdi_font(tt_gdi_font_entry **list, const tt_gdi_enumerated_font &font);

/* What the GDI font service keeps per display. */
struct tt_gdi_font_display {
    tt_display_fonts *table;        // the display's font table
    tt_gdi_font_entry *defined;     // fonts defined by name on this display
    int32_t enumerated_registered;  // set once the enumerated fonts are in the table
    float text_size;                // requested text size in pixels
    float height_correction;        // set by find_gdi_font; 1 in a new display
};

/* Enumerates the system's font families the first time (keeping the
 * entries in `*enumerated`), then registers every enumerated font that is
 * not yet in the display's table, and sets the display's flag. */
void enumerate_gdi_fonts(tt_gdi_font_entry **enumerated, tt_gdi_font_display *display);

/* Defines `name` on the display: -1 when it is (or already was) defined,
 * 0 when the name is not a "GDI" "VECTOR" name without "RASTER" (or its
 * face name is too long), or the font cannot be made or measured. The
 * entry goes to the display's defined list with flags GDI_FLAGS_DEFINED
 * and the vector encoding, and into its font table. */
int32_t define_gdi_font(tt_gdi_font_display *display, const char *name, tt_gdi_font_entry *enumerated);

/* Defines "Arial-GDI-VECTOR" (sans serif), "Times New Roman-GDI-VECTOR"
 * (roman) and "Courier New-GDI-VECTOR" (typewriter), each falling back to
 * "MS Sans Serif-GDI-RASTER", "MS Serif-GDI-RASTER" or
 * "Courier-GDI-RASTER", and puts what was defined into its category. */
void define_default_gdi_fonts(tt_gdi_font_entry *enumerated, tt_gdi_font_display *display);

/* The name a text font request asks for: the face with "-GDI-VECTOR" and,
 * when asked for, "-ITALIC" and "-BOLD". */
std::string gdi_font_request_name(const char *face, bool italic, bool bold);

/* The pixel size a font is made at for a requested size: 2 for 2 or
 * less, 3 to 126 as they are, 254 above. */
int32_t gdi_created_size(int32_t requested);

/* A rendered character. Rows run top to bottom, row_bytes apart; 1 bit
 * per pixel (most significant first, set where the glyph is) or 8 (255
 * for full coverage). */
struct tt_gdi_glyph {
    tt_gdi_glyph *next;   // in its bucket
    uint32_t code;
    int32_t advance;      // pixels
    int32_t width, height;  // the box
    int32_t origin_x, origin_y;  // the character's origin within the box (baseline at origin_y, from the top)
    int32_t row_bytes;
    int32_t bits_per_pixel;
    uint8_t *bits;
};

void free_gdi_glyph(tt_gdi_glyph *glyph);

/* A character to render: its code, rotation (degrees), stretch (width
 * factor, 1 upright), slant (non-zero: italic) and grey-level smoothing. */
struct tt_gdi_character {
    uint32_t code;
    float angle;
    float stretch;
    float slant;
    bool smooth;
};

/* The glyph cache of one display font at one size: 256 buckets chosen by
 * the character code's low byte. */
struct tt_gdi_glyph_sizes {
    tt_gdi_glyph_sizes *next;
    int32_t size;
    tt_gdi_glyph *buckets[256];
};

/* A font in use on a display. */
struct tt_gdi_display_font {
    float scale;                  // requested size / created size
    float requested_size;
    int32_t created_size;
    int32_t descent;
    int32_t max_width;
    tt_gdi_logical_font defined;  // as defined
    tt_gdi_logical_font used;     // as made
    platform::Handle font;
    float width_ratio;
    // The rotated, stretched or slanted variant, made on demand.
    platform::Handle variant;
    float variant_angle, variant_stretch, variant_slant;
    int32_t variant_size, variant_descent, variant_width;
    tt_gdi_glyph_sizes *glyphs;   // the cache of gdi_glyph_width
    /* The font's own height correction: the pixel size it is made at over
     * the height of its "A" at that size (1 until measured), so that a
     * size asked for as the height of a capital is drawn so. */
    float capital_correction;
};

/* Finds the entry of `name` (enumerated list first, then the display's)
 * and makes the display's font of it at the created size for the
 * display's text size; also sets the display's height correction from the
 * rendered "A" when the created size exceeds 3. Null when there is no
 * such entry or the font cannot be made or measured. */
tt_gdi_display_font *find_gdi_font(const char *name, tt_gdi_font_display *display, tt_gdi_font_entry *enumerated);

/* Renders one character of `font` at `size` pixels; null when it cannot
 * be rendered. The caller owns the glyph. */
tt_gdi_glyph *render_gdi_glyph(const tt_gdi_character &character, tt_gdi_display_font *font, int32_t size);

/* The results of gdi_glyph_width. */
struct tt_gdi_glyph_width {
    float width;
    int32_t missing;  // -1 when no glyph could be had
    int32_t found;    // 1 with a glyph
};

/* The advance of `code` at the text state's size: `explicit_size` when it
 * is not 0, else `requested_size` times `height_correction`, truncated.
 * Through the font's glyph cache at the created size. Always -1. */
int32_t gdi_glyph_width(tt_gdi_display_font *font, uint32_t code, float explicit_size, float requested_size,
                        float height_correction, tt_gdi_glyph_width *out);

/* Purges the font's glyphs, deletes its GDI fonts and frees the record. */
void free_gdi_font(tt_gdi_display_font *font);
