/*
 * font_table.h - the font table of a display: which font families and
 * which sizes of them a display has, grouped into the generic categories
 * "system default", "sans serif", "typewriter", "roman" and "stroked",
 * and the registration routines through which drivers, the GDI font
 * service and defined fonts fill it.
 *
 * Names are found through 128 chains chosen by the byte sum of the name
 * after Latin-1 case folding; a family and a font with a name of its own
 * share the chains (both begin with a tt_font_entry). The generic names
 * "sans serif", "typewriter", "roman" and "stroked" are never entered and
 * never found: they name categories, not fonts.
 *
 * Every record comes from the memory pool and belongs to its table;
 * release_display_font_table frees a whole table. The searches that pick
 * a font from a table (by name, by category, for a rendition's text) are
 * font_matching.h.
 */
#pragma once

#include <cstdint>

#include "database/encodings.h"
#include "runtime/object.h"

struct tt_font;  // a font definition (type 72, database/definitions.h)

/* Generic font categories: the index of a display's category list, equal
 * to the kind of a font-name list entry (update/driver_options.h) that
 * names the category. */
#define TT_FONT_CATEGORIES(X)                          \
    X(FONT_CATEGORY_SYSTEM_DEFAULT, 2, "system default") \
    X(FONT_CATEGORY_SANS_SERIF, 3, "sans serif")       \
    X(FONT_CATEGORY_TYPEWRITER, 4, "typewriter")       \
    X(FONT_CATEGORY_ROMAN, 5, "roman")                 \
    X(FONT_CATEGORY_STROKED, 6, "stroked")
#define TT_DEFINE_FONT_CATEGORY(name, value, word) constexpr int32_t name = value;
TT_FONT_CATEGORIES(TT_DEFINE_FONT_CATEGORY)
#undef TT_DEFINE_FONT_CATEGORY
constexpr int32_t FONT_CATEGORY_LISTS = FONT_CATEGORY_STROKED + 1;  // indices 0 and 1 unused

/* Renderer kinds of a family: who measures and draws its fonts. */
#define TT_FONT_RENDERERS(X)          \
    X(FONT_RENDERER_DRIVER, 0, "driver")     \
    X(FONT_RENDERER_OUTLINE, 1, "truetype")  \
    X(FONT_RENDERER_DEFINED, 2, "defined")
#define TT_DEFINE_FONT_RENDERER(name, value, word) constexpr int32_t name = value;
TT_FONT_RENDERERS(TT_DEFINE_FONT_RENDERER)
#undef TT_DEFINE_FONT_RENDERER
constexpr int32_t FONT_RENDERER_KINDS = 3;

/* Capability bits of a font: which transformations its renderer draws. */
#define TT_FONT_CAPABILITIES(X)                                   \
    X(FONT_ROTATES_BY_QUARTERS, 0x1)  /* multiples of 90 degrees */ \
    X(FONT_ROTATES_FREELY, 0x2)                                   \
    X(FONT_SCALES_WIDTH, 0x4)                                     \
    X(FONT_SLANTS, 0x8)                                           \
    X(FONT_TRANSFORMS, 0x10)                                      \
    X(FONT_TRANSFORMS_TOO, 0x20)      /* either of the two allows transforms */
#define TT_DEFINE_FONT_CAPABILITY(name, value) constexpr uint32_t name = value;
TT_FONT_CAPABILITIES(TT_DEFINE_FONT_CAPABILITY)
#undef TT_DEFINE_FONT_CAPABILITY
/* Outline fonts, the built-in stroked font and GDI fonts defined by name. */
constexpr uint32_t FONT_CAPABILITIES_FULL = FONT_ROTATES_FREELY | FONT_SCALES_WIDTH | FONT_SLANTS | FONT_TRANSFORMS;
/* Defined (stroked) fonts. */
constexpr uint32_t FONT_CAPABILITIES_DEFINED = FONT_ROTATES_FREELY | FONT_SCALES_WIDTH | FONT_SLANTS;
static_assert(FONT_CAPABILITIES_FULL == 30 && FONT_CAPABILITIES_DEFINED == 14, "font capability sets");

/* Entry kinds in the name chains. */
constexpr int16_t FONT_ENTRY_FAMILY = 0;
constexpr int16_t FONT_ENTRY_FONT = 1;

/* A font's two sizes. The character size is the height its characters are
 * drawn at (text sized in pixels, "oru", "sru" ... asks for it). The body
 * size (the font's second size value) is the height of the body the
 * characters sit in, which is what text sized in points asks for: for the
 * scalable base of a family it is the ratio of the body height to the
 * character height, which turns a body height asked for into the
 * character height of the size variant made for it and back (1.5 for
 * defined and stroked families, 1.7 for outline families, whose sizes are
 * the height of a capital); for any other font it is the body height in
 * pixels, never below the character size. A negative value of either
 * marks a font whose size is not settled yet, and one that stays negative
 * once its renderer has loaded it is unusable.
 *
 * Body height over character height of the scalable base of a defined or
 * stroked family, and of an outline family. */
constexpr float DEFINED_FONT_BODY_RATIO = 1.5f;
constexpr float OUTLINE_FONT_BODY_RATIO = 1.7f;

/* Character sizes with a meaning of their own. */
constexpr float FONT_SIZE_SCALABLE = 0.0f;   // the scalable base of a family
constexpr float FONT_SIZE_UNSETTLED = -1.0f; // settled when the font is first prepared

/* The head of every named entry. */
struct tt_font_entry {
    tt_font_entry *next_in_chain;
    tt_counted_text name;     // own pool copy; empty for an unnamed variant
    int16_t entry_kind;       // FONT_ENTRY_
};

struct tt_display_font;
struct tt_font_routines;

/* A font family of one display. */
struct tt_font_family {
    tt_font_entry entry;              // kind FONT_ENTRY_FAMILY
    tt_font_family *next_family;      // the display's family list, newest first
    int32_t renderer_kind;            // FONT_RENDERER_
    int32_t scalable;                 // registered with character size 0
    int32_t has_unnamed_variant;      // -1 once a variant without a name of its own exists
    tt_font *defined_font;            // a counted font definition, or null
    tt_display_font *variants;        // ascending character size; among equals the older first
};

/* One size of one family on one display (the "font" the matching hands
 * out). The fields after `renderer_value` belong to the preparation. */
struct tt_display_font {
    tt_font_entry entry;               // kind FONT_ENTRY_FONT; chained only with a name of its own
    tt_display_font *next_variant;
    tt_display_font *next_in_category;
    tt_font_family *family;
    void *character_cache;             // tt_char_cache_entry[256] while prepared
    void *driver_data;                 // the driver's own record of the font
    tt_display_font *base_font;        // the scalable font a size variant was made from
    float character_size;              // FONT_SIZE_SCALABLE, FONT_SIZE_UNSETTLED or pixels
    float body_size;                   // scalable base: body over character height; else pixels
    float scale;                       // 1.0 at creation
    float current_size;                // the character size each time the font is handed out
    float draw_scale;                  // 1.0 at creation; compute_font_draw_size sets it
    int32_t prepared;                  // -1 while loaded for drawing
    int32_t unusable;                  // -1 once its renderer could not prepare it
    int32_t category;                  // index of its category list, 0 for none
    tt_text_encoding encoding;
    uint32_t capabilities;             // FONT_ capability bits
    tt_counted_text renderer_name;     // length counts the NUL
    int32_t renderer_value;
    tt_display_font *next_loaded;      // the loaded fonts of its renderer kind, most recent first
    void *loaded_data;                 // what its renderer's load answered
    const tt_font_routines *routines;  // its renderer's routines while loaded (font_preparation.h)
    float explicit_pixel_size;         // 0, or the pixel size a measurement asks for
    int32_t raster_drawn;              // -1 when its renderer draws through raster glyphs
};

/* A name no source could supply on the display. */
struct tt_unfound_font_name {
    tt_unfound_font_name *next;
    tt_counted_text name;
};

constexpr int32_t FONT_NAME_CHAINS = 128;
/* At most this many fonts of one renderer kind stay loaded per display. */
constexpr int32_t LOADED_FONT_LIMIT = 128;

/* The font table of a display (a part of the display record). Zero is an
 * empty table. */
struct tt_display_fonts {
    tt_font_entry *chains[FONT_NAME_CHAINS];
    tt_font_family *families;
    tt_display_font *categories[FONT_CATEGORY_LISTS];
    tt_unfound_font_name *unfound_names;
    // Once-flags of the discovery steps (-1 when done).
    int32_t stroked_font_defined;
    int32_t driver_fonts_found;
    int32_t outline_fonts_found;
    int32_t outline_catalogue_registered;  // every outline font file's names defined here
    // Set by a driver whose fonts must not serve text selected for the
    // transform part's text-selection pass.
    int32_t driver_fonts_refused;
    // Loaded fonts per renderer kind, most recently used first.
    tt_display_font *loaded[FONT_RENDERER_KINDS];
    int32_t loaded_count[FONT_RENDERER_KINDS];
};

/* The chain of a name: its folded byte sum & 127. */
int32_t font_name_chain(const char *name, int32_t length);

/* Looks a name up. The name and its length go to *counted (not copied).
 * A generic name ("sans serif", "typewriter", "roman", "stroked", without
 * regard to case) sets the counted length to 0 and answers null. Else the
 * entry of that name (same length, same bytes after folding) or null;
 * *position is left at the link that holds the match (for unlinking), or
 * at the empty link that ends the chain (the chain head when the chain is
 * empty), where a new entry is appended; null for a generic name. */
tt_font_entry *find_font_entry(tt_counted_text *counted, const char *name, tt_display_fonts *table,
                               tt_font_entry ***position);

/* The entry of a name, or null (an empty or null name finds nothing). */
tt_font_entry *lookup_font_entry(const char *name, tt_display_fonts *table);

/* Registers a family `family_name` (or, when it is empty, `own_name` as
 * the family) and one font of it: `own_name` gives the font a name of its
 * own. Character size 0 registers the scalable base (only without an own
 * name), -1 a size settled at preparation (only with an own name and body
 * size -1), any other size must not exceed the body size. Registrations
 * that break the rules, name a generic or existing own name, add to a
 * scalable family, or repeat a size are ignored. Null names count as
 * empty. */
void register_font(const char *own_name, const char *family_name, tt_display_fonts *table, tt_text_encoding encoding,
                   float character_size, float body_size);

/* Puts a font into category list `category` (2 to 6), keeping the list in
 * ascending character size; a font already in a category, or one whose
 * size and encoding the list holds already, is not added. */
void add_font_to_category(tt_display_fonts *table, int32_t category, tt_display_font *font);

/* Adds the font of that name, or every variant of that family up to and
 * including its scalable one, to a category: -1, or 0 when the category is
 * above 6 or the name is not registered. */
int32_t add_font_name_to_category(int32_t category, tt_display_fonts *table, const char *name);

/* Sets the capability bits of the named font, or of every variant of the
 * named family: -1, or 0 when the name is not registered. */
int32_t set_font_capabilities(const char *name, uint32_t bits, tt_display_fonts *table);

/* Gives the named font (or every variant of the named family) a copy of
 * `renderer_name` (its stored length counting the NUL; an earlier one is
 * freed) and `value`: -1, or 0 when the name is not registered. */
int32_t set_font_renderer_name(const char *name, const char *renderer_name, tt_display_fonts *table, int32_t value);

/* Makes the named family a defined-font family holding one reference to
 * `definition` (none for null): -1, or 0 when the name is not a family. */
int32_t link_defined_font(const char *name, tt_font *definition, tt_display_fonts *table);

/* A new size variant of a scalable font: entry kind 1, the sizes given,
 * encoding, capabilities and renderer value of `scalable`, linked into the
 * family's variants and into the family's category list in size order. */
tt_display_font *make_font_size_variant(tt_display_font *scalable, tt_display_fonts *table, float character_size,
                                        float body_size);

/* Releases a family with its variants, and unlinks it from its chain and
 * from the family list (the family whose definition was deleted). */
void release_font_family(tt_display_fonts *table, tt_font_family *family);

/* Frees every record of the table and leaves it empty (once-flags
 * cleared). Fonts still loaded must have been unloaded first. */
void release_display_font_table(tt_display_fonts *table);
