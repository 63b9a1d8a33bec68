/*
 * text_font.h - the text font attribute (type 26): which fonts text below
 * a segment is drawn with, in which order of preference, its size and how
 * closely the size must be met, transforms, rotation, width scale, slant,
 * spacing, decorations, the renderer and preference choices and greeking.
 *
 * A record names only the options it sets (its mask); the values word
 * says, for every option in the mask, whether it is on or was given
 * negated. A record set on a segment that already has one is merged into a
 * new record (the store then deletes the old one); the net value along a
 * path is merged the same way option by option (merge_net_text_font).
 *
 * Records are small flat blocks from the pool plus one font-name list
 * (update/driver_options.h) each record owns. Records are shared with the
 * draw side: a rendition's text part counts the text font attribute in
 * effect, so a record is never changed once linked, and its name list
 * goes with it.
 *
 * Relies on the option parser (database/options.h), the attribute store
 * and net lookup, and the core formatter.
 */
#pragma once

#include <cstdint>
#include <string>

#include "runtime/object.h"

struct tt_font_name;
struct tt_segment;
struct tt_option_table;
struct tt_option_list;

/* Options of the record's mask and values words. TEXT_FONT_FOLLOW_PATH
 * stands beside TEXT_FONT_ROTATION when the rotation follows the text
 * path. */
#define TT_TEXT_FONT_OPTIONS(X)                      \
    X(TEXT_FONT_NAME, 0x1)                           \
    X(TEXT_FONT_SIZE, 0x2)                           \
    X(TEXT_FONT_SIZE_TOLERANCE, 0x4)                 \
    X(TEXT_FONT_TRANSFORMS, 0x8)                     \
    X(TEXT_FONT_ROTATION, 0x10)                      \
    X(TEXT_FONT_WIDTH_SCALE, 0x20)                   \
    X(TEXT_FONT_EXTRA_SPACE, 0x40)                   \
    X(TEXT_FONT_SLANT, 0x80)                         \
    X(TEXT_FONT_GREEKING_LIMIT, 0x100)               \
    X(TEXT_FONT_LINE_SPACING, 0x200)                 \
    X(TEXT_FONT_EVEN_SPACING, 0x400)                 \
    X(TEXT_FONT_OUTLINE, 0x800)                      \
    X(TEXT_FONT_UNDERLINE, 0x1000)                   \
    X(TEXT_FONT_STRIKETHROUGH, 0x2000)               \
    X(TEXT_FONT_OVERLINE, 0x4000)                    \
    X(TEXT_FONT_FOLLOW_PATH, 0x8000)                 \
    X(TEXT_FONT_UNIFORM_SPACING, 0x10000)            \
    X(TEXT_FONT_FILL_EDGES, 0x20000)                 \
    X(TEXT_FONT_BOLD, 0x40000)                       \
    X(TEXT_FONT_ITALIC, 0x80000)                     \
    X(TEXT_FONT_RENDERER, 0x100000)                  \
    X(TEXT_FONT_GREEKING_MODE, 0x200000)             \
    X(TEXT_FONT_PREFERENCE, 0x400000)
#define TT_DEFINE_TEXT_FONT_OPTION(name, bit) constexpr uint32_t name = bit;
TT_TEXT_FONT_OPTIONS(TT_DEFINE_TEXT_FONT_OPTION)
#undef TT_DEFINE_TEXT_FONT_OPTION
#define TT_TEXT_FONT_OPTION_BIT(name, bit) | bit
static_assert((0 TT_TEXT_FONT_OPTIONS(TT_TEXT_FONT_OPTION_BIT)) == 0x7fffff, "text font options: 23 single bits");
#undef TT_TEXT_FONT_OPTION_BIT

/* Transforms of a record (0: not given). */
#define TT_TEXT_FONT_TRANSFORMS(X)                            \
    X(TEXT_FONT_TRANSFORMS_FULL, 1, "on")                     \
    X(TEXT_FONT_TRANSFORMS_NONE, 2, "off")                    \
    X(TEXT_FONT_TRANSFORMS_POSITION, 3, "character position only")
#define TT_DEFINE_TEXT_FONT_TRANSFORMS(name, value, word) constexpr uint8_t name = value;
TT_TEXT_FONT_TRANSFORMS(TT_DEFINE_TEXT_FONT_TRANSFORMS)
#undef TT_DEFINE_TEXT_FONT_TRANSFORMS

/* Greeking modes. */
#define TT_GREEKING_MODES(X)         \
    X(GREEKING_MODE_NONE, 0, "none") \
    X(GREEKING_MODE_LINES, 1, "lines") \
    X(GREEKING_MODE_BOX, 2, "box")
#define TT_DEFINE_GREEKING_MODE(name, value, word) constexpr uint8_t name = value;
TT_GREEKING_MODES(TT_DEFINE_GREEKING_MODE)
#undef TT_DEFINE_GREEKING_MODE

/* Renderer choices: which kind of font a text part accepts. */
#define TT_TEXT_RENDERERS(X)                     \
    X(TEXT_RENDERER_DEFAULT, 0, "default")       \
    X(TEXT_RENDERER_DRIVER, 1, "driver")         \
    X(TEXT_RENDERER_TRUETYPE, 2, "truetype")     \
    X(TEXT_RENDERER_DEFINED, 3, "defined")
#define TT_DEFINE_TEXT_RENDERER(name, value, word) constexpr uint8_t name = value;
TT_TEXT_RENDERERS(TT_DEFINE_TEXT_RENDERER)
#undef TT_DEFINE_TEXT_RENDERER

/* Preference choices. A renderer or preference choice byte of
 * TEXT_FONT_CHOICE_UNSET was not given. */
#define TT_TEXT_PREFERENCES(X)                    \
    X(TEXT_PREFER_BITMAP, 0, "bitmap")            \
    X(TEXT_PREFER_OUTLINE, 1, "outline")          \
    X(TEXT_PREFER_DEFAULT, 2, "default")
#define TT_DEFINE_TEXT_PREFERENCE(name, value, word) constexpr uint8_t name = value;
TT_TEXT_PREFERENCES(TT_DEFINE_TEXT_PREFERENCE)
#undef TT_DEFINE_TEXT_PREFERENCE
constexpr uint8_t TEXT_FONT_CHOICE_UNSET = 255;

/* The choices of one group: [0] for text smaller than the cutoff, [1] for
 * larger text. */
constexpr int TEXT_FONT_SMALLER = 0;
constexpr int TEXT_FONT_LARGER = 1;

/* The most names one "name" option takes. */
constexpr int32_t TEXT_FONT_NAME_LIMIT = 9999;
/* The largest slant magnitude, in degrees. */
constexpr float TEXT_FONT_SLANT_LIMIT = 85.0f;

/* The attribute record. Size units are SIZE_UNIT_ codes of
 * attributes/size_units.h (0: the value was not given). */
struct tt_text_font {
    tt_object_header header;
    tt_font_name *names;          // owned, or null
    float size;
    float size_tolerance;
    float extra_space;
    float greeking_limit;
    float rotation;               // degrees, 0 up to 360
    float width_scale;
    float line_spacing;
    float slant;                  // degrees
    uint32_t mask;                // TEXT_FONT_ options this record sets
    uint32_t values;              // for each option of the mask: on, or clear when given negated
    float renderer_cutoff;
    float preference_cutoff;
    uint8_t transforms;           // TEXT_FONT_TRANSFORMS_
    uint8_t renderers[2];         // TEXT_RENDERER_ or TEXT_FONT_CHOICE_UNSET
    uint8_t preferences[2];       // TEXT_PREFER_ or TEXT_FONT_CHOICE_UNSET
    uint8_t size_units;
    uint8_t size_tolerance_units;
    uint8_t extra_space_units;
    uint8_t greeking_limit_units;
    uint8_t renderer_cutoff_units;
    uint8_t preference_cutoff_units;
    uint8_t greeking_mode;        // GREEKING_MODE_
};

/* A parsed option string on its way to the store: the record's fields, and
 * whether a builder has taken its name list over already (later builders
 * of the same request, one per segment a pathname names, copy it). */
struct tt_text_font_image {
    tt_text_font record;
    bool names_taken;
};

/* ---- font-name lists ---- */

/* Whether two font-name lists are equal: same length, and node by node
 * the same kind and, for named fonts, the same bytes. */
bool equal_font_name_lists(const tt_font_name *a, const tt_font_name *b);

/* The font-name list of a parsed "name" item (one name or a list): the
 * generic family words ("roman" ...) become their kinds, any other name a
 * named font. False, with *out null, for an item without names or with an
 * empty name; otherwise the caller owns the list. The character attributes
 * of text items read their names with it too. */
bool read_font_name_list(const tt_option_list *item, tt_font_name **out);

/* ---- options ---- */

/* The text font keyword table (27 rows), prepared on first use. */
tt_option_table *text_font_table();

/* Normalises a rotation in degrees: values beyond +-10,000,000 become 0,
 * a negative v becomes v + 360 x trunc(1 - v / 360), any other
 * v - 360 x trunc(v / 360) (so -90 is 270, 720 is 0 and -360 is 360). */
float normalize_text_font_rotation(float degrees);

/* Parses an option string into *image (every field reset first; choices
 * unset). False, with the image's names freed and nothing else owned,
 * when the string does not parse (the parser's message is in the thread's
 * format buffer) or holds a value the attribute refuses: a size not above
 * 0, a negative size tolerance, a slant beyond 85 degrees, an empty font
 * name, a name, renderer or preference without a value, a rotation that is
 * neither "follow path" nor a number. On success the caller owns the
 * image's name list until a builder takes it over. */
bool parse_text_font_text(const char *text, tt_text_font_image *image);

/* Parses and sets: with a pathname on every segment it names
 * (set_attribute_by_pathname), without one on the open item; nothing
 * changes when the string is refused. */
void parse_text_font_options(const char *text, const char *pathname);

/* The builder of type 26 (`data` is a tt_text_font_image): null when the
 * old record already holds exactly these settings, else a new record: the
 * image's settings, and, for every option the image leaves out, the old
 * record's. The new record owns its name list: the image's (taken over
 * once, copied after), or a copy of the old record's, which keeps its own
 * for the renditions that still hold it. */
tt_object_header *build_text_font_attribute(tt_segment *segment, tt_object_header *old, const void *data);

/* The net fold's merge of type 26: a first record is copied (names
 * duplicated); later ones replace the name list when they have one and
 * every option their mask names, the renderer and preference choices only
 * where given (not TEXT_FONT_CHOICE_UNSET) and the cutoffs only where
 * their units are. */
tt_object_header *merge_net_text_font(tt_object_header *net, const tt_object_header *local, const uint32_t *locks);

/* A new pool record with the fields of `source` and its own copy of the
 * name list; the header is zero. */
tt_text_font *copy_text_font_record(const tt_text_font *source);

/* ---- writing back ---- */

/* The whole record as an option string (see the writer for the order);
 * "even spacing" is never written. */
std::string format_text_font(const tt_text_font *record);

/* The value of one option (its name trimmed, collapsed and folded):
 * false, with nothing written, for an unknown name or an option the
 * record does not set. */
bool format_one_text_font_option(const tt_text_font *record, const char *name, std::string *out);

/* Fills the hook slots of the text font code: release, copy and net merge
 * of type 26, the start-up "TOLVAR_TEXT_FONT" QSet and the root default.
 * Run once at load. */
void init_text_font_hooks();
