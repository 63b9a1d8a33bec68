/*
 * driver_options.h - the driver options attribute (type 13): its option
 * words, its record, its keyword grammar, and the settings block a display
 * keeps of the options in force, with the routine that copies a record into
 * that block.
 *
 * A driver options record names the options a string mentioned (a "set"
 * mask per group) and which of them are on; only mentioned options carry
 * values. Group 1 options may carry values; group 2 options are plain
 * switches, written in the grammar with the sign bit set and stored without
 * it. Displays keep their own copy of every setting (tt_display_options);
 * applying a record changes only what the record mentions.
 *
 * Relies on the option parser (database/options.h) and the pool. Parsing is
 * rare (a Set_ call or start-up). Applying a record to a display's block is
 * the update engine's (update/display_driver_options.h).
 */
#pragma once

#include <cstdint>
#include <string>

#include "database/options.h"
#include "runtime/object.h"

struct tt_segment;

/* ---- option words ----
 * Group 1: options that may carry values (first mask and value words). */
#define TT_DRIVER_OPTION_BITS(X)                                                              \
    X(DRIVER_OPTION_DEBUG, 0x1)                                                               \
    X(DRIVER_OPTION_DISABLE_INPUT, 0x2)                                                       \
    X(DRIVER_OPTION_FIRST_COLOR, 0x4)                                                         \
    X(DRIVER_OPTION_FIXED_COLORS, 0x8)                                                        \
    X(DRIVER_OPTION_LANDSCAPE_ORIENTATION, 0x10)                                              \
    X(DRIVER_OPTION_LIGHT_SCALING, 0x20)                                                      \
    X(DRIVER_OPTION_COLOR_CONSOLIDATION, 0x40)                                                \
    X(DRIVER_OPTION_LOCATER_TRANSFORM, 0x80)                                                  \
    X(DRIVER_OPTION_NUMBER_OF_COLORS, 0x100)                                                  \
    X(DRIVER_OPTION_PEN_SPEED, 0x200)                                                         \
    X(DRIVER_OPTION_PHYSICAL_SIZE, 0x400)                                                     \
    X(DRIVER_OPTION_SELECTION_PROXIMITY, 0x800)                                               \
    X(DRIVER_OPTION_SUBSCREEN, 0x1000)                                                        \
    X(DRIVER_OPTION_TITLE, 0x2000)                                                            \
    X(DRIVER_OPTION_UPDATE_INTERRUPTS, 0x4000)                                                \
    X(DRIVER_OPTION_USE_COLORMAP_ID, 0x8000)                                                  \
    X(DRIVER_OPTION_USE_WINDOW_ID, 0x10000)                                                   \
    X(DRIVER_OPTION_USE_WINDOW_ID_2, 0x20000)                                                 \
    X(DRIVER_OPTION_WRITE_MASK, 0x40000)                                                      \
    X(DRIVER_OPTION_OUTPUT_FORMAT, 0x80000)                                                   \
    X(DRIVER_OPTION_HARDCOPY_RESOLUTION, 0x100000)                                            \
    X(DRIVER_OPTION_TEXT_PREFERENCE, 0x200000)                                                \
    X(DRIVER_OPTION_USE_CLIP_OVERRIDE, 0x400000)                                              \
    X(DRIVER_OPTION_QUICK_MOVES_PREFERENCE, 0x800000)                                         \
    X(DRIVER_OPTION_SHADOW_PREFERENCE, 0x1000000)                                             \
    X(DRIVER_OPTION_FALLBACK_FONT, 0x2000000)                                                 \
    X(DRIVER_OPTION_ANTI_ALIAS, 0x4000000)

/* Group 2: on/off switches (second mask and value words). */
#define TT_DRIVER_SWITCH_BITS(X)                                                              \
    X(DRIVER_SWITCH_BACKING_STORE, 0x1)                                                       \
    X(DRIVER_SWITCH_BORDER, 0x2)                                                              \
    X(DRIVER_SWITCH_CONTROL_AREA, 0x4)                                                        \
    X(DRIVER_SWITCH_DOUBLE_BUFFERING, 0x8)                                                    \
    X(DRIVER_SWITCH_FORCE_BLACK_AND_WHITE, 0x10)                                              \
    X(DRIVER_SWITCH_GAMMA_CORRECTION, 0x20)                                                   \
    X(DRIVER_SWITCH_SUBSCREEN_CREATING, 0x40)                                                 \
    X(DRIVER_SWITCH_SUBSCREEN_MOVING, 0x80)                                                   \
    X(DRIVER_SWITCH_SUBSCREEN_RESIZING, 0x100)                                                \
    X(DRIVER_SWITCH_SUBSCREEN_STRETCHING, 0x200)                                              \
    X(DRIVER_SWITCH_SPECIAL_EVENTS, 0x400)                                                    \
    X(DRIVER_SWITCH_STEREO, 0x800)                                                            \
    X(DRIVER_SWITCH_STENCIL, 0x1000)                                                          \
    X(DRIVER_SWITCH_ABSOLUTE_LINE_WEIGHT, 0x2000)                                             \
    X(DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION, 0x4000)                                          \
    X(DRIVER_SWITCH_FORCE_GREYSCALE, 0x8000)                                                  \
    X(DRIVER_SWITCH_DISPLAY_STATISTICS, 0x10000)                                              \
    X(DRIVER_SWITCH_ISOLATED, 0x40000000)

#define TT_DRIVER_OPTION_WORD(name, value) constexpr uint32_t name = value;
TT_DRIVER_OPTION_BITS(TT_DRIVER_OPTION_WORD)
TT_DRIVER_SWITCH_BITS(TT_DRIVER_OPTION_WORD)
#undef TT_DRIVER_OPTION_WORD

/* The sign bit a switch code carries in the grammar. */
constexpr uint32_t DRIVER_SWITCH_CODE = 0x80000000u;

/* Values of the keyword-valued options. */
constexpr int32_t DISABLE_INPUT_ON = 1, DISABLE_INPUT_ALL = 2;
constexpr int32_t LANDSCAPE_ON = 1, LANDSCAPE_ENVIRONMENT = 2;
constexpr int32_t UPDATE_INTERRUPTS_ON = 1, UPDATE_INTERRUPTS_UNRESTRICTED = 3;
constexpr int32_t TEXT_PREFERENCE_BITMAP = 0, TEXT_PREFERENCE_OUTLINE = 1, TEXT_PREFERENCE_DEFAULT = 2;

/* Quick-move preferences of a record (0 also ends the list) and the methods
 * a device may support (its list ends with 0). */
constexpr int32_t QUICK_MOVE_PREFER_DEFAULT = 0, QUICK_MOVE_PREFER_XOR = 1, QUICK_MOVE_PREFER_OVERLAY = 2;
constexpr int32_t QUICK_MOVE_NONE = 0, QUICK_MOVE_XOR = 1, QUICK_MOVE_OVERLAY = 2, QUICK_MOVE_SPRITING = 3,
                  QUICK_MOVE_OVERLAY_B = 4;
constexpr int32_t QUICK_MOVE_UNDECIDED = -1;
constexpr int QUICK_MOVE_PREFERENCES = 3;

constexpr int32_t SHADOW_PREFER_SOFTWARE = 0, SHADOW_PREFER_HARDWARE = 1, SHADOW_PREFER_IMAGE = 2,
                  SHADOW_PREFER_OPENGL = 3, SHADOW_PREFER_SOFT_OPENGL = 4;

/* "anti-alias" on without a sample count. */
constexpr int32_t ANTI_ALIAS_ON = -1;

/* The unset values the display takes when an option is switched off. */
constexpr float SELECTION_PROXIMITY_UNSET = 999.0f;
constexpr int32_t HARDCOPY_RESOLUTION_DEFAULT = 75;

/* Value limits of the grammar that no device decides: the largest colour
 * cube "fixed colors" may ask for (entries of the colour table and index
 * array a display allots), and the hardcopy resolutions, in dots per inch,
 * a metafile page can be made at. */
constexpr int64_t FIXED_COLOR_CUBE_LIMIT = 65536;
constexpr int32_t HARDCOPY_RESOLUTION_MINIMUM = 1;
constexpr int32_t HARDCOPY_RESOLUTION_MAXIMUM = 2400;

/* ---- font-name lists (the "fallback font" value) ---- */
#define TT_FONT_NAME_KINDS(X)                                                                 \
    X(FONT_NAME_NAMED, 1, "")                                                                 \
    X(FONT_NAME_SYSTEM_DEFAULT, 2, "system default")                                          \
    X(FONT_NAME_SANS_SERIF, 3, "sans serif")                                                  \
    X(FONT_NAME_TYPEWRITER, 4, "typewriter")                                                  \
    X(FONT_NAME_ROMAN, 5, "roman")                                                            \
    X(FONT_NAME_STROKED, 6, "stroked")
#define TT_FONT_NAME_KIND(name, value, text) constexpr int32_t name = value;
TT_FONT_NAME_KINDS(TT_FONT_NAME_KIND)
#undef TT_FONT_NAME_KIND

/* One entry of a font-name list: a named font (kind FONT_NAME_NAMED, with
 * its text) or a generic family (kinds 2 to 6, no text). Pool memory. */
struct tt_font_name {
    tt_font_name *next;
    int32_t kind;
    tt_counted_text name;
};

/* A pool copy of a font-name list (null for null). */
tt_font_name *copy_font_name_list(const tt_font_name *list);
/* Frees a whole list with its texts; null does nothing. */
void free_font_name_list(tt_font_name *list);

/* ---- the record ---- */

/* The "clear debug" and "set debug" lists of a parse, kept until the
 * record is merged into a segment's existing one. Pool memory. */
struct tt_debug_changes {
    int32_t clear_count;
    int32_t *clear_words;
    int32_t set_count;
    int32_t *set_words;
};

/* The driver options attribute record. Only options named in the masks
 * carry meaningful values. */
struct tt_driver_options {
    tt_object_header header;
    uint32_t first_mask;              // group 1 options mentioned (DRIVER_OPTION_...)
    uint32_t first_value;             // group 1 options turned on
    uint32_t second_mask;             // switches mentioned (DRIVER_SWITCH_...)
    uint32_t second_value;            // switches turned on
    int32_t debug_count;
    int32_t *debug_words;             // pool array of debug_count words, or null
    int32_t first_debug_word;
    int32_t first_color;
    int32_t fixed_colors[3];          // a count (the other two 0), or the red, green and blue levels
    float light_scaling;
    float color_consolidation;        // a fraction
    float locater_transform[6];
    int32_t number_of_colors;
    float pen_speed;
    float physical_size[2];           // width, height
    float selection_proximity;
    float subscreen[4];               // left, right, bottom, top
    tt_counted_text title;
    int32_t anti_alias;               // ANTI_ALIAS_ON, or a sample count
    tt_font_name *fallback_fonts;
    int32_t update_interrupts;        // UPDATE_INTERRUPTS_...
    int32_t use_colormap_id;
    int32_t use_window_id;
    int32_t use_window_id_2;
    int32_t use_clip_override;
    int32_t write_mask;
    tt_counted_text output_format;
    int32_t landscape_orientation;    // LANDSCAPE_...
    int32_t text_preference;          // TEXT_PREFERENCE_...
    int32_t disable_input;            // DISABLE_INPUT_...
    int32_t quick_moves_preferences[QUICK_MOVE_PREFERENCES + 1];  // in order, zero-filled
    int32_t shadow_preference;        // SHADOW_PREFER_...
    int32_t subscreen_given;          // the subscreen mode word; -1 in every parsed record
    int32_t hardcopy_resolution;
    tt_debug_changes *debug_changes;  // null once merged
};

/* Sets every field of the record after the header to its starting value:
 * 0, the subscreen mode word -1 and the hardcopy resolution 75. Owns
 * nothing afterwards (call free_driver_options_values first on a record
 * that holds values). */
void init_driver_options(tt_driver_options *record);

/* Frees what the record owns (debug words, title, output format, the font
 * list, the debug changes) and leaves those fields empty. */
void free_driver_options_values(tt_driver_options *record);

/* The driver options keyword table (63 rows), prepared on first use. */
tt_option_table *driver_options_table();

/* Parses a driver options string into `record` (its header untouched;
 * fields set as init_driver_options does first). Answers true with the
 * options the string names. A syntax error (message left in the thread's
 * format buffer by the parser) or a value out of its limits (no message)
 * answers false with the record reset and owning nothing. */
bool parse_driver_options_text(const char *text, tt_driver_options *record);

/* The builder of type 13 for the attribute store (attributes.h protocol):
 * `data` is a parsed record (parse_driver_options_text), still the
 * caller's. Answers null ("no change") when the segment's record `old`
 * already names every option and switch the parsed record names, switched
 * the same way and with the same values, and no debug words are edited.
 * Otherwise answers a new pool record: a copy of the parsed one (texts,
 * lists and words its own) into which `old` brings every option and switch
 * the parsed record does not name, with its value; then the "clear debug"
 * and "set debug" lists edit the debug words, and "debug" is named and on.
 * The streaming fold merges two records of one chain the same way. */
tt_object_header *merge_driver_options(tt_segment *segment, tt_object_header *old, const void *data);

/* Whether two driver options records (either null: a record that names
 * nothing) differ in anything but the selection proximity, which only
 * steers picking: the options and switches they name, how they are
 * switched, and the values of the options on in both. */
bool driver_options_differ_beyond_picking(const tt_object_header *a, const tt_object_header *b);

/* ---- writing a record back (driver_options_format.cpp) ---- */

/* The record in the grammar TC_Set_Driver_Options reads: every option and
 * switch it names, in the show order, separated by ","; empty when it
 * names nothing. */
std::string format_driver_options(const tt_driver_options *record);

/* The value of the one option `name` names (a name of the show list,
 * blanks around it ignored, case folded): "on" or "off" for a switch,
 * "off" for an option switched off, otherwise its value text. False, with
 * `out` untouched, for a name outside the list or an option the record
 * does not name. */
bool format_one_driver_option(const tt_driver_options *record, const char *name, std::string *out);

/* Whether a driver options record names the "isolated" switch, with its
 * value in *on. The attribute store calls it (names_isolated hook) to move
 * a driver between the system's driver lists. */
bool driver_options_names_isolated(const tt_object_header *record, bool *on);

/* A pool copy of `count` option words, or null for none; freed (with the
 * pointer and count cleared) by free_word_list. */
int32_t *copy_word_list(const int32_t *words, int32_t count);
void free_word_list(int32_t **words, int32_t *count);

/* ---- the display's copy of the options in force ---- */

/* The driver options in force at a display (the display record holds
 * one): one field per option and switch, the words of what is in force,
 * and the quick-move method chosen. Switch fields are -1 on, 0 off. */
struct tt_display_options {
    uint32_t switches;                  // DRIVER_SWITCH_... in force
    uint32_t valued_on;                 // DRIVER_OPTION_... on
    int32_t backing_store, border, control_area, double_buffering;
    int32_t force_black_and_white, gamma_correction, force_gray_scale;
    int32_t subscreen_moving, subscreen_resizing, subscreen_stretching;
    int32_t special_events, stereo, stencil, absolute_line_weight, display_stats;
    int32_t debug_count;
    int32_t *debug_words;               // the display's own pool copy, or null
    int32_t first_debug_word;
    int32_t disable_input;              // -1 while input is disabled
    int32_t disable_input_all;          // 1 for "disable input=all"
    int32_t first_color;
    int32_t fixed_color_count;          // -1: chosen automatically
    int32_t fixed_cube_sizes[3];        // 0 when a single count was given
    int32_t fixed_cube_product;
    int32_t landscape_orientation;      // LANDSCAPE_...
    float light_scaling;                // 1.0 in a new display
    float color_consolidation;          // a fraction
    float locater_transform[6];
    int32_t number_of_colors;
    float pen_speed;                    // 1.0 in a new display
    float physical_size[2];             // width, height in cm; -1 unset
    float selection_proximity;          // 1.0 in a new display
    float subscreen[4];                 // left, right, bottom, top; -1, 1, -1, 1 in a new display
    int32_t subscreen_given;
    char *title;                        // pool text (title_length + 1 bytes), or null
    int32_t title_length;
    int32_t update_interrupts;          // UPDATE_INTERRUPTS_...; 1 in a new display
    int32_t use_colormap_id, use_window_id, use_window_id2, use_clip_override;
    int32_t write_mask;
    char *output_format;                // pool text (output_format_length + 1 bytes), or null
    int32_t output_format_length;
    int32_t hardcopy_resolution;
    int32_t text_preference;            // TEXT_PREFERENCE_...
    int32_t shadow_preference;          // SHADOW_PREFER_...
    tt_font_name *fallback_fonts; // the display's own copy, or null
    int32_t anti_alias_on;              // -1 on, 0 off
    int32_t anti_alias_value;           // the sample count, kept while off
    char *second_text;                  // a second text buffer (pool, second_text_size bytes), or null
    int32_t second_text_size;
    int32_t quick_move_method;          // QUICK_MOVE_... in force
    int32_t default_text_preference;    // the device's own, for "text preference=default"
};

/* The options of a new display: zero, then border, control area and
 * gamma correction -1; light scaling, pen speed and selection proximity
 * 1.0; physical size -1, -1; subscreen -1, 1, -1, 1 and its mode word -1;
 * the locater transform the identity (1, 0, 0, 1, 0, 0); update
 * interrupts 1; fixed colour count -1 (automatic); write mask -1;
 * hardcopy resolution 75; the device's text preference outline. */
void init_display_options(tt_display_options *options);

/* Frees what the options own (debug words, title, output format, fallback
 * fonts, the second text) and leaves those fields empty; the display's
 * free request calls it before the record goes. */
void free_display_options(tt_display_options *options);
/* The same release under the name the update engine's code uses. */
inline void free_display_driver_options(tt_display_options *options) { free_display_options(options); }
