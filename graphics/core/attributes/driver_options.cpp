/*
 * driver_options.cpp - the driver options grammar and record, the font-name
 * lists of "fallback font" and the display's settings block.
 *
 * Relies on the option parser and the pool. Value errors end a parse
 * without a message, as the grammar's limits are documented rather than
 * reported.
 */
#include "attributes/driver_options.h"

#include <cstring>

#include "attributes/attributes.h"
#include "database/copy.h"
#include "database/search_types.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Option bits are unsigned while a row's code is int32_t, so the cast keeps the bit pattern even
// when the top bit is set. take_item casts the code back to uint32_t before it tests any bits.
constexpr int32_t code(uint32_t bits) { return static_cast<int32_t>(bits); }
// Switches live in the second pair of words and valued options in the first. The
// DRIVER_SWITCH_CODE tag added here is how take_item tells the two apart, and it strips the tag
// before using the bit.
constexpr int32_t switch_code(uint32_t bits) { return static_cast<int32_t>(DRIVER_SWITCH_CODE | bits); }
// The row count comes from sizeof, so the argument has to be a real array in scope; a pointer to
// rows would give a wrong count without a diagnostic.
#define TABLE_OF(rows) tt_option_keyword_table{static_cast<int32_t>(sizeof rows / sizeof rows[0]), rows}
#define WORD(c, name) option_row(c, name, OPTION_NONE, 0, 0)
#define SWITCH(bits, name) option_row(switch_code(bits), name, OPTION_NONE, 0, 1)

/* The two debug editing rows. */
constexpr int32_t CLEAR_DEBUG = -1, SET_DEBUG = -2;

/* "isolated" keeps both top bits in its code. */
constexpr int32_t ISOLATED_CODE = static_cast<int32_t>(0xC0000000u);
// take_item strips DRIVER_SWITCH_CODE from the code and stores what is left in the second words.
// This check makes sure the remainder is the bit that driver_options_names_isolated looks for.
static_assert((static_cast<uint32_t>(ISOLATED_CODE) & ~DRIVER_SWITCH_CODE) == DRIVER_SWITCH_ISOLATED);

// Several spellings share one code. Code 0 is the "off" answer, which take_values turns into an
// option that is named but not on, so "disable input=no" ends up as a cleared value bit under a
// set mask bit.
const tt_option_keyword disable_input_rows[] = {
    WORD(0, "off"), WORD(0, "no"), WORD(0, "false"),
    WORD(DISABLE_INPUT_ON, "on"), WORD(DISABLE_INPUT_ON, "yes"), WORD(DISABLE_INPUT_ON, "true"),
    WORD(DISABLE_INPUT_ALL, "all"), WORD(DISABLE_INPUT_ALL, "everything"),
};
const tt_option_keyword_table disable_input_words = TABLE_OF(disable_input_rows);

const tt_option_keyword landscape_rows[] = {
    WORD(LANDSCAPE_ENVIRONMENT, "environment"),
    WORD(LANDSCAPE_ON, "on"), WORD(LANDSCAPE_ON, "yes"), WORD(LANDSCAPE_ON, "true"),
    WORD(0, "off"), WORD(0, "no"), WORD(0, "false"),
};
const tt_option_keyword_table landscape_words = TABLE_OF(landscape_rows);

// Code 0 is stored as the value of the option, and the option itself stays on; this differs from
// the "disable input" and "landscape orientation" words, where 0 also clears the value bit.
const tt_option_keyword update_interrupt_rows[] = {
    WORD(UPDATE_INTERRUPTS_UNRESTRICTED, "unrestricted"),
    WORD(UPDATE_INTERRUPTS_ON, "on"), WORD(UPDATE_INTERRUPTS_ON, "yes"), WORD(UPDATE_INTERRUPTS_ON, "true"),
    WORD(0, "off"), WORD(0, "no"), WORD(0, "false"),
};
const tt_option_keyword_table update_interrupt_words = TABLE_OF(update_interrupt_rows);

const tt_option_keyword text_preference_rows[] = {
    WORD(TEXT_PREFERENCE_DEFAULT, "default"),
    WORD(TEXT_PREFERENCE_BITMAP, "bitmap"), WORD(TEXT_PREFERENCE_BITMAP, "bitmaps"),
    WORD(TEXT_PREFERENCE_BITMAP, "raster"), WORD(TEXT_PREFERENCE_BITMAP, "rasters"),
    WORD(TEXT_PREFERENCE_OUTLINE, "outline"), WORD(TEXT_PREFERENCE_OUTLINE, "outlines"),
    WORD(TEXT_PREFERENCE_OUTLINE, "vector"), WORD(TEXT_PREFERENCE_OUTLINE, "vectors"),
    WORD(TEXT_PREFERENCE_OUTLINE, "area"), WORD(TEXT_PREFERENCE_OUTLINE, "areas"),
};
const tt_option_keyword_table text_preference_words = TABLE_OF(text_preference_rows);

// The order in which a user gives these words matters: take_values stores their codes one after
// another in quick_moves_preferences, so each alias needs the same code as its main spelling.
const tt_option_keyword quick_move_rows[] = {
    WORD(QUICK_MOVE_PREFER_DEFAULT, "default"), WORD(QUICK_MOVE_PREFER_XOR, "xor"),
    WORD(QUICK_MOVE_PREFER_OVERLAY, "overlay"), WORD(QUICK_MOVE_PREFER_OVERLAY, "blt"),
    WORD(QUICK_MOVE_PREFER_OVERLAY, "blit"),
};
const tt_option_keyword_table quick_move_words = TABLE_OF(quick_move_rows);

const tt_option_keyword shadow_rows[] = {
    WORD(SHADOW_PREFER_SOFTWARE, "software"), WORD(SHADOW_PREFER_HARDWARE, "hardware"),
    WORD(SHADOW_PREFER_IMAGE, "image"), WORD(SHADOW_PREFER_OPENGL, "opengl"), WORD(SHADOW_PREFER_OPENGL, "ogl"),
    WORD(SHADOW_PREFER_SOFT_OPENGL, "soft opengl"), WORD(SHADOW_PREFER_SOFT_OPENGL, "soft ogl"),
    WORD(SHADOW_PREFER_SOFT_OPENGL, "software opengl"), WORD(SHADOW_PREFER_SOFT_OPENGL, "opengl software"),
};
const tt_option_keyword_table shadow_words = TABLE_OF(shadow_rows);

// These codes are compared with SPOTLIGHT_VERTEX in take_item to give a plain on or off, so
// "vertex" sets the switch's value bit and "pixel" clears it.
constexpr int32_t SPOTLIGHT_PIXEL = 0, SPOTLIGHT_VERTEX = 1;
const tt_option_keyword spotlight_rows[] = {
    WORD(SPOTLIGHT_VERTEX, "vertex"), WORD(SPOTLIGHT_PIXEL, "pixel"),
};
const tt_option_keyword_table spotlight_words = TABLE_OF(spotlight_rows);

// These two codes only tell the words apart while parsing. What is stored in the record is
// ANTI_ALIAS_ON or 0, chosen in take_values.
constexpr int32_t ANTI_ALIAS_WORD_ON = 1, ANTI_ALIAS_WORD_OFF = 0;
const tt_option_keyword anti_alias_rows[] = {
    WORD(ANTI_ALIAS_WORD_ON, "on"), WORD(ANTI_ALIAS_WORD_OFF, "off"),
};
const tt_option_keyword_table anti_alias_words = TABLE_OF(anti_alias_rows);

/* A fraction as given, or a percentage. */
constexpr int32_t CONSOLIDATION_PLAIN = 0, CONSOLIDATION_PERCENT = 1;
// The empty unit is the row for a bare number. It lets take_values tell "4", a divisor, from
// "25%", a percentage, though both come to the same fraction of 0.25.
const tt_option_keyword consolidation_unit_rows[] = {
    WORD(CONSOLIDATION_PLAIN, ""), WORD(CONSOLIDATION_PERCENT, "%"),
};
const tt_option_keyword_table consolidation_units = TABLE_OF(consolidation_unit_rows);

#define VALUED(bits, name, kind, count) option_row(code(bits), name, kind, count, 1)
// The macro takes the address of the keyword table, so `words` must be a named table with static
// lifetime, such as those above, and not a TABLE_OF expression written in place.
#define KEYWORD(bits, name, count, words) option_row(code(bits), name, OPTION_NESTED, count, 1, &words)

// Rows with the same code are alternative spellings of one option. The value kind and count given
// here are what take_values relies on when it casts and indexes the parsed values, so a row and
// its case must be changed together. A new group 1 bit also needs a case in take_values,
// same_value and take_value, whose defaults accept an unknown bit silently.
const tt_option_keyword driver_option_rows[] = {
    SWITCH(DRIVER_SWITCH_BACKING_STORE, "backing store"),
    SWITCH(DRIVER_SWITCH_BORDER, "border"),
    SWITCH(DRIVER_SWITCH_CONTROL_AREA, "control area"),
    VALUED(DRIVER_OPTION_DEBUG, "debug", OPTION_INTEGER, OPTION_OPEN_LIST),
    option_row(CLEAR_DEBUG, "clear debug", OPTION_INTEGER, OPTION_OPEN_LIST, 0),
    option_row(SET_DEBUG, "set debug", OPTION_INTEGER, OPTION_OPEN_LIST, 0),
    SWITCH(DRIVER_SWITCH_DOUBLE_BUFFERING, "double-buffering"),
    SWITCH(DRIVER_SWITCH_DOUBLE_BUFFERING, "double buffering"),
    VALUED(DRIVER_OPTION_FIRST_COLOR, "first color", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_FIXED_COLORS, "fixed colors", OPTION_INTEGER, -3),
    SWITCH(DRIVER_SWITCH_FORCE_BLACK_AND_WHITE, "force black-and-white"),
    SWITCH(DRIVER_SWITCH_FORCE_BLACK_AND_WHITE, "force black and white"),
    SWITCH(DRIVER_SWITCH_FORCE_GREYSCALE, "force gray scale"),
    SWITCH(DRIVER_SWITCH_FORCE_GREYSCALE, "force grey scale"),
    SWITCH(DRIVER_SWITCH_FORCE_GREYSCALE, "force grayscale"),
    SWITCH(DRIVER_SWITCH_FORCE_GREYSCALE, "force greyscale"),
    SWITCH(DRIVER_SWITCH_DISPLAY_STATISTICS, "display stats"),
    SWITCH(DRIVER_SWITCH_DISPLAY_STATISTICS, "display statistics"),
    SWITCH(DRIVER_SWITCH_GAMMA_CORRECTION, "gamma correction"),
    VALUED(DRIVER_OPTION_LIGHT_SCALING, "light scaling", OPTION_NUMBER, 1),
    VALUED(DRIVER_OPTION_LOCATER_TRANSFORM, "locater transform", OPTION_NUMBER, 6),
    VALUED(DRIVER_OPTION_NUMBER_OF_COLORS, "number of colors", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_PEN_SPEED, "pen speed", OPTION_NUMBER, 1),
    VALUED(DRIVER_OPTION_PHYSICAL_SIZE, "physical size", OPTION_NUMBER, 2),
    VALUED(DRIVER_OPTION_SELECTION_PROXIMITY, "selection proximity", OPTION_NUMBER, 1),
    SWITCH(DRIVER_SWITCH_SPECIAL_EVENTS, "special events"),
    VALUED(DRIVER_OPTION_SUBSCREEN, "subscreen", OPTION_NUMBER, 4),
    SWITCH(DRIVER_SWITCH_SUBSCREEN_CREATING, "subscreen creating"),
    SWITCH(DRIVER_SWITCH_SUBSCREEN_MOVING, "subscreen moving"),
    SWITCH(DRIVER_SWITCH_SUBSCREEN_RESIZING, "subscreen resizing"),
    SWITCH(DRIVER_SWITCH_SUBSCREEN_STRETCHING, "subscreen stretching"),
    VALUED(DRIVER_OPTION_TITLE, "title", OPTION_TEXT, 1),
    VALUED(DRIVER_OPTION_FALLBACK_FONT, "fallback font", OPTION_NAME, OPTION_OPEN_LIST),
    VALUED(DRIVER_OPTION_FALLBACK_FONT, "fallback fonts", OPTION_NAME, OPTION_OPEN_LIST),
    VALUED(DRIVER_OPTION_USE_COLORMAP_ID, "use colormap id", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_USE_WINDOW_ID, "use window id", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_USE_WINDOW_ID_2, "use window id2", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_USE_WINDOW_ID_2, "use window id 2", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_USE_CLIP_OVERRIDE, "use clip override", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_WRITE_MASK, "write mask", OPTION_INTEGER, 1),
    VALUED(DRIVER_OPTION_OUTPUT_FORMAT, "output format", OPTION_TEXT, 1),
    VALUED(DRIVER_OPTION_HARDCOPY_RESOLUTION, "hardcopy resolution", OPTION_INTEGER, 1),
    option_row(ISOLATED_CODE, "isolated", OPTION_NONE, 0, 1),
    SWITCH(DRIVER_SWITCH_STEREO, "stereo"),
    option_row(code(DRIVER_OPTION_ANTI_ALIAS), "anti-alias", OPTION_INTEGER_OR_NESTED, -1, 1, &anti_alias_words),
    option_row(code(DRIVER_OPTION_ANTI_ALIAS), "anti-aliasing", OPTION_INTEGER_OR_NESTED, -1, 1, &anti_alias_words),
    option_row(code(DRIVER_OPTION_ANTI_ALIAS), "anti alias", OPTION_INTEGER_OR_NESTED, -1, 1, &anti_alias_words),
    option_row(code(DRIVER_OPTION_ANTI_ALIAS), "anti aliasing", OPTION_INTEGER_OR_NESTED, -1, 1, &anti_alias_words),
    option_row(code(DRIVER_OPTION_ANTI_ALIAS), "antialias", OPTION_INTEGER_OR_NESTED, -1, 1, &anti_alias_words),
    option_row(code(DRIVER_OPTION_ANTI_ALIAS), "antialiasing", OPTION_INTEGER_OR_NESTED, -1, 1, &anti_alias_words),
    SWITCH(DRIVER_SWITCH_STENCIL, "stencil"),
    SWITCH(DRIVER_SWITCH_ABSOLUTE_LINE_WEIGHT, "absolute line weight"),
    option_row(code(DRIVER_OPTION_COLOR_CONSOLIDATION), "color consolidation", OPTION_UNITS, 1, 1,
               &consolidation_units),
    KEYWORD(DRIVER_OPTION_DISABLE_INPUT, "disable input", -1, disable_input_words),
    KEYWORD(DRIVER_OPTION_LANDSCAPE_ORIENTATION, "landscape orientation", -1, landscape_words),
    KEYWORD(DRIVER_OPTION_UPDATE_INTERRUPTS, "update interrupts", -1, update_interrupt_words),
    KEYWORD(DRIVER_OPTION_TEXT_PREFERENCE, "text preference", 1, text_preference_words),
    KEYWORD(DRIVER_OPTION_QUICK_MOVES_PREFERENCE, "quick moves preference", OPTION_OPEN_LIST, quick_move_words),
    KEYWORD(DRIVER_OPTION_QUICK_MOVES_PREFERENCE, "quickmoves preference", OPTION_OPEN_LIST, quick_move_words),
    KEYWORD(DRIVER_OPTION_QUICK_MOVES_PREFERENCE, "qmoves preference", OPTION_OPEN_LIST, quick_move_words),
    KEYWORD(DRIVER_OPTION_SHADOW_PREFERENCE, "shadow preference", 1, shadow_words),
    option_row(switch_code(DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION), "spotlight preference", OPTION_NESTED, 1, 0,
               &spotlight_words),
    option_row(switch_code(DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION), "spotlight interpolation", OPTION_NESTED, 1, 0,
               &spotlight_words),
};
// Adding or removing a spelling changes this count too, so a row lost by accident stops the build.
static_assert(sizeof driver_option_rows / sizeof driver_option_rows[0] == 63, "driver options: 63 rows");

#undef VALUED
#undef KEYWORD

/* ---- reading parsed items ---- */

bool has_values(const tt_option_list *item) { return item->value_count > 0 && item->values; }
// A bare cast with no check of the value kind: the result may only be read when the item's row
// asks for integers, or for a mixed row once value_kind has ruled out keywords.
const int32_t *integers_of(const tt_option_list *item) { return static_cast<const int32_t *>(item->values); }
const float *floats_of(const tt_option_list *item) { return static_cast<const float *>(item->values); }
/* The code of the (last) keyword of a keyword-valued item, or `otherwise`. */
int32_t keyword_of(const tt_option_list *item, int32_t otherwise)
{
    // An option given without a word, such as a bare "disable input", takes this path, so
    // `otherwise` is the meaning of the bare option.
    if (item->value_kind != OPTION_NESTED || !has_values(item))
        return otherwise;
    // For a nested item `values` points to a list of further items, each with its own row. Only
    // the head of that list is read here; the quick moves case walks the list itself.
    return static_cast<const tt_option_list *>(item->values)->row->code;
}

/* Gathers the integers of an item into a new pool array appended to
 * `words` (count in *count). */
void append_words(int32_t **words, int32_t *count, const tt_option_list *item)
{
    // An item without values leaves the array and its count untouched, so *words may still be null
    // afterwards.
    if (!has_values(item))
        return;
    // The new array is sized exactly, because free_word_list gives the pool a size worked out from
    // the count. With words {1, 2} and an item holding {4}, total is 3 and the result is {1, 2,
    // 4}.
    const int32_t added = item->value_count;
    const int32_t total = *count + added;
    auto *grown = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(total)));
    if (*count > 0)
        std::memcpy(grown, *words, sizeof(int32_t) * static_cast<size_t>(*count));
    std::memcpy(grown + *count, integers_of(item), sizeof(int32_t) * static_cast<size_t>(added));
    // The old array can go only now that its words have been copied. The call also resets both the
    // pointer and the count, so they have to be set after it, not before.
    free_word_list(words, count);
    *words = grown;
    *count = total;
}

/* A title or output format: the text as given, one pair of enclosing
 * quotes removed. */
tt_counted_text text_value(const tt_option_list *item)
{
    // Only the first text of the item is used. Without a value the result is an empty text with a
    // null pointer, which same_text and take_value handle by looking at the length first.
    if (!has_values(item))
        return tt_counted_text{nullptr, 0};
    const tt_counted_text &given = static_cast<const tt_counted_text *>(item->values)[0];
    const char *start = given.text;
    int32_t length = given.length;
    // Both ends must be the same quote character, and the length test keeps a lone quote from
    // being matched with itself. The five characters 'abc' become the three characters abc, while
    // "abc' is kept whole. Two quotes alone give length 0.
    if (length >= 2 && (start[0] == '"' || start[0] == '\'' || start[0] == '`') && start[length - 1] == start[0]) {
        ++start;
        length -= 2;
    }
    return make_counted_text(start, length);
}

// Builds the list in the order the names were given, one pool entry for each, and returns null
// when the item has no values. An empty name becomes a stroked entry, a generic word its own kind,
// and anything else a named entry that carries the text.
tt_font_name *font_names_of(const tt_option_list *item)
{
    tt_font_name *first = nullptr;
    tt_font_name **tail = &first;
    if (!has_values(item))
        return nullptr;
    // The generic words come from the same TT_FONT_NAME_KINDS list that supplies their values, so
    // a kind added there is recognised here without another edit.
    static const struct {
        int32_t kind;
        const char *name;
    } generic[] = {
#define TT_FONT_NAME_GENERIC(name, value, text) {value, text},
        TT_FONT_NAME_KINDS(TT_FONT_NAME_GENERIC)
#undef TT_FONT_NAME_GENERIC
    };
    const auto *names = static_cast<const tt_counted_text *>(item->values);
    for (int32_t i = 0; i < item->value_count; ++i) {
        auto *entry = static_cast<tt_font_name *>(pool_alloc_zeroed(sizeof(tt_font_name)));
        entry->kind = FONT_NAME_NAMED;
        if (names[i].length == 0) {
            entry->kind = FONT_NAME_STROKED;
        } else {
            // A counted text is compared by length and bytes, so the match is exact and case
            // matters; a name that merely begins with a generic word stays a named font. The row
            // for FONT_NAME_NAMED is skipped because its text is not a generic word to match.
            for (const auto &g : generic)
                if (g.kind != FONT_NAME_NAMED && std::strlen(g.name) == static_cast<size_t>(names[i].length) &&
                    std::memcmp(g.name, names[i].text, static_cast<size_t>(names[i].length)) == 0)
                    entry->kind = g.kind;
            if (entry->kind == FONT_NAME_NAMED)
                entry->name = make_counted_text(names[i].text, names[i].length);
        }
        *tail = entry;
        // `tail` points to the link to be filled next, first `first` itself and then each entry's
        // `next`, so appending needs no special case for the first entry.
        tail = &entry->next;
    }
    return first;
}

// The mask says the option was named and the value says whether it is on. Both are needed: a bit
// in the mask but not in the value means "explicitly off", which a merge must not confuse with
// "not mentioned".
void set_bit(uint32_t *mask, uint32_t *value, uint32_t bit, bool on)
{
    *mask |= bit;
    if (on)
        *value |= bit;
    else
        *value &= ~bit;
}

/* The values of one group 1 option that is on; false for a value out of
 * its limits. */
bool take_values(tt_driver_options *r, uint32_t bit, const tt_option_list *item)
{
    // Both views of the same memory are taken before the kind is known, which is harmless because
    // each case reads only the one that fits its row.
    const int32_t *ints = integers_of(item);
    const float *floats = floats_of(item);
    const bool given = has_values(item);
    switch (bit) {
    case DRIVER_OPTION_DEBUG:
        // append_words adds to what is there, so the old words are freed first and a second
        // "debug" item in one string replaces the earlier one. "clear debug" and "set debug"
        // items, in contrast, build up in take_item.
        free_word_list(&r->debug_words, &r->debug_count);
        append_words(&r->debug_words, &r->debug_count, item);
        // first_debug_word repeats the first element and must follow every change to debug_words;
        // apply_debug_changes and take_value keep it in step as well.
        r->first_debug_word = r->debug_count > 0 ? r->debug_words[0] : 0;
        return true;
    case DRIVER_OPTION_DISABLE_INPUT:
        r->disable_input = keyword_of(item, DISABLE_INPUT_ON);
        // Only the value bit is cleared. The mask bit stays, so "disable input=off" still
        // overrides an earlier setting when records are merged.
        if (r->disable_input == 0)
            r->first_value &= ~bit;
        return true;
    case DRIVER_OPTION_LANDSCAPE_ORIENTATION:
        r->landscape_orientation = keyword_of(item, LANDSCAPE_ON);
        if (r->landscape_orientation == 0)
            r->first_value &= ~bit;
        return true;
    case DRIVER_OPTION_UPDATE_INTERRUPTS:
        r->update_interrupts = keyword_of(item, UPDATE_INTERRUPTS_ON);
        return true;
    case DRIVER_OPTION_FIRST_COLOR:
        if (!given || ints[0] < 0)
            return false;
        r->first_color = ints[0];
        return true;
    case DRIVER_OPTION_FIXED_COLORS:
        if (!given)
            return false;
        // A single value is a count: 0 or at least 8. The two unused elements are set to zero so
        // that same_value, which compares all three, sees two equal counts as equal.
        if (item->value_count == 1) {
            if (ints[0] != 0 && ints[0] < 8)
                return false;
            r->fixed_colors[0] = ints[0];
            r->fixed_colors[1] = r->fixed_colors[2] = 0;
            return true;
        }
        // The cube form needs exactly three sizes of at least 2, so two values are refused. Sizes
        // 6, 6 and 6 give a product of 216, which is then held against FIXED_COLOR_CUBE_LIMIT.
        if (item->value_count != 3 || ints[0] < 2 || ints[1] < 2 || ints[2] < 2)
            return false;
        // The cube becomes a colour table and an index array of that many
        // entries; no display is known yet, so the bound is fixed. The
        // product is taken in 64 bits so that no three sizes wrap into it.
        if (static_cast<int64_t>(ints[0]) * ints[1] * ints[2] > FIXED_COLOR_CUBE_LIMIT)
            return false;
        std::memcpy(r->fixed_colors, ints, sizeof r->fixed_colors);
        return true;
    case DRIVER_OPTION_NUMBER_OF_COLORS:
        // Accepts 0 or a count of 8 and up; negative numbers fall under the second test and are
        // refused.
        if (!given || (ints[0] != 0 && ints[0] < 8))
            return false;
        r->number_of_colors = ints[0];
        return true;
    case DRIVER_OPTION_PEN_SPEED:
        // Written as "not greater than 0" rather than "at most 0" so that a NaN, for which every
        // ordered comparison is false, is refused too. The physical size and selection proximity
        // cases use the same form.
        if (!given || !(floats[0] > 0))
            return false;
        r->pen_speed = floats[0];
        return true;
    case DRIVER_OPTION_PHYSICAL_SIZE:
        // The second number is read without looking at value_count; that rests on the row asking
        // for two values.
        if (!given || !(floats[0] > 0) || !(floats[1] > 0))
            return false;
        r->physical_size[0] = floats[0];
        r->physical_size[1] = floats[1];
        return true;
    case DRIVER_OPTION_SELECTION_PROXIMITY:
        if (!given || !(floats[0] >= 0))
            return false;
        r->selection_proximity = floats[0];
        return true;
    case DRIVER_OPTION_LIGHT_SCALING:
        if (!given)
            return false;
        r->light_scaling = floats[0];
        return true;
    case DRIVER_OPTION_LOCATER_TRANSFORM:
        if (!given)
            return false;
        // The copy length is the size of the field, not value_count, so the count of 6 in the
        // option's row and the length of the array have to agree. The same holds for the subscreen
        // case and its 4.
        std::memcpy(r->locater_transform, floats, sizeof r->locater_transform);
        return true;
    case DRIVER_OPTION_SUBSCREEN:
        if (!given)
            return false;
        std::memcpy(r->subscreen, floats, sizeof r->subscreen);
        return true;
    case DRIVER_OPTION_COLOR_CONSOLIDATION: {
        if (!given)
            return false;
        const auto &u = static_cast<const tt_option_units *>(item->values)[0];
        // A percentage is divided by 100 and a bare number is taken as "one in so many": "50%"
        // gives 0.5 and "4" gives 1/4, or 0.25. A bare 0.5 is below 1 and drops the option, and a
        // negative number or NaN fails the first test.
        float fraction = u.value;
        bool keep = u.value >= 0;
        if (keep && u.units == CONSOLIDATION_PERCENT)
            fraction = u.value / 100.0f;
        else if (keep && u.value < 1)
            keep = false;
        else if (keep)
            fraction = 1.0f / u.value;
        if (!keep) {
            // A fraction out of range drops the option, not the string.
            r->first_mask &= ~bit;
            // With the mask bit cleared as well, the option counts as not mentioned, so a merge
            // keeps whatever the older record had for it.
            r->first_value &= ~bit;
            return true;
        }
        r->color_consolidation = fraction;
        return true;
    }
    case DRIVER_OPTION_TITLE:
        // The same option may occur more than once in a string, so the text from an earlier item
        // is freed before it is overwritten; otherwise it would leak.
        free_counted_text(&r->title);
        r->title = text_value(item);
        return true;
    case DRIVER_OPTION_OUTPUT_FORMAT:
        free_counted_text(&r->output_format);
        r->output_format = text_value(item);
        return true;
    case DRIVER_OPTION_FALLBACK_FONT:
        free_font_name_list(r->fallback_fonts);
        r->fallback_fonts = font_names_of(item);
        return true;
    case DRIVER_OPTION_USE_COLORMAP_ID:
    case DRIVER_OPTION_USE_WINDOW_ID:
    case DRIVER_OPTION_USE_WINDOW_ID_2:
    case DRIVER_OPTION_USE_CLIP_OVERRIDE:
    case DRIVER_OPTION_WRITE_MASK:
    case DRIVER_OPTION_HARDCOPY_RESOLUTION: {
        if (!given)
            return false;
        // The resolution sizes a metafile page: none, a negative one or a
        // huge one is no page at all.
        if (bit == DRIVER_OPTION_HARDCOPY_RESOLUTION &&
            (ints[0] < HARDCOPY_RESOLUTION_MINIMUM || ints[0] > HARDCOPY_RESOLUTION_MAXIMUM))
            return false;
        // The last branch catches everything not tested above it. A bit added to the case labels
        // without its own branch here would therefore be written into hardcopy_resolution.
        int32_t *field = bit == DRIVER_OPTION_USE_COLORMAP_ID     ? &r->use_colormap_id
                         : bit == DRIVER_OPTION_USE_WINDOW_ID     ? &r->use_window_id
                         : bit == DRIVER_OPTION_USE_WINDOW_ID_2   ? &r->use_window_id_2
                         : bit == DRIVER_OPTION_USE_CLIP_OVERRIDE ? &r->use_clip_override
                         : bit == DRIVER_OPTION_WRITE_MASK        ? &r->write_mask
                                                                  : &r->hardcopy_resolution;
        *field = ints[0];
        return true;
    }
    case DRIVER_OPTION_TEXT_PREFERENCE:
        if (!has_values(item))
            return false;
        r->text_preference = keyword_of(item, TEXT_PREFERENCE_DEFAULT);
        return true;
    case DRIVER_OPTION_SHADOW_PREFERENCE:
        if (!has_values(item))
            return false;
        r->shadow_preference = keyword_of(item, SHADOW_PREFER_SOFTWARE);
        return true;
    case DRIVER_OPTION_QUICK_MOVES_PREFERENCE: {
        // The slots are zeroed first so that a shorter new list leaves no codes from a longer
        // earlier one behind, and so that same_value can compare the whole array. Words beyond
        // QUICK_MOVE_PREFERENCES are ignored.
        std::memset(r->quick_moves_preferences, 0, sizeof r->quick_moves_preferences);
        int n = 0;
        if (item->value_kind == OPTION_NESTED && has_values(item))
            for (auto *k = static_cast<const tt_option_list *>(item->values); k && n < QUICK_MOVE_PREFERENCES;
                 k = k->next)
                r->quick_moves_preferences[n++] = k->row->code;
        return true;
    }
    case DRIVER_OPTION_ANTI_ALIAS:
        // Three forms are possible: no value means ANTI_ALIAS_ON, a word goes through keyword_of,
        // and a number is stored as it stands. value_kind has to be tested before `ints` is read,
        // because for a word the values are list items and not integers.
        if (!has_values(item)) {
            r->anti_alias = ANTI_ALIAS_ON;
        } else if (item->value_kind == OPTION_NESTED) {
            // "off" turns anti-aliasing off rather than on with no samples.
            if (keyword_of(item, ANTI_ALIAS_WORD_ON) == ANTI_ALIAS_WORD_OFF) {
                r->first_value &= ~bit;
                r->anti_alias = 0;
            } else {
                r->anti_alias = ANTI_ALIAS_ON;
            }
        } else {
            r->anti_alias = ints[0];
        }
        return true;
    default:
        return true;
    }
}

// Files one parsed item into the record: debug edits into debug_changes, switches into the second
// words, and valued options into the first words and their fields. False means a value out of its
// limits and makes the whole parse fail.
bool take_item(tt_driver_options *r, const tt_option_list *item)
{
    const int32_t c = item->row->code;
    const bool on = !item->negated;
    // This test has to come first. CLEAR_DEBUG is -1, which has every bit set, so it would
    // otherwise pass the switch test below and set almost every bit of the second mask.
    if (c == CLEAR_DEBUG || c == SET_DEBUG) {
        // The block is allocated only when an edit appears, so a non-null debug_changes by itself
        // tells a merge that there are edits to apply.
        if (!r->debug_changes)
            r->debug_changes = static_cast<tt_debug_changes *>(pool_alloc_zeroed(sizeof(tt_debug_changes)));
        if (c == CLEAR_DEBUG)
            append_words(&r->debug_changes->clear_words, &r->debug_changes->clear_count, item);
        else
            append_words(&r->debug_changes->set_words, &r->debug_changes->set_count, item);
        // The debug edits set no mask bit here. The "debug" option becomes named and on only when
        // apply_debug_changes runs during a merge.
        return true;
    }
    const uint32_t bits = static_cast<uint32_t>(c);
    if (bits & DRIVER_SWITCH_CODE) {
        const uint32_t bit = bits & ~DRIVER_SWITCH_CODE;
        bool value = on;
        // This switch gets its value from the keyword and not from negation: "vertex", or no word
        // at all, turns the bit on and "pixel" turns it off.
        if (bit == DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION)
            value = keyword_of(item, SPOTLIGHT_VERTEX) == SPOTLIGHT_VERTEX;
        set_bit(&r->second_mask, &r->second_value, bit, value);
        return true;
    }
    // The bits are set before the values are read because take_values may take them back, for
    // example for "landscape orientation=off" or a dropped color consolidation. In the opposite
    // order those corrections would be overwritten.
    set_bit(&r->first_mask, &r->first_value, bits, on);
    // A negated option succeeds without its values being read, so its field keeps what it held;
    // the field has no meaning while the value bit is clear.
    return !on || take_values(r, bits, item);
}

} // namespace

// An empty list gives null rather than an empty allocation, and callers must then store a count of
// 0 beside it. The caller owns the copy and frees it with free_word_list.
int32_t *copy_word_list(const int32_t *words, int32_t count)
{
    if (count <= 0 || !words)
        return nullptr;
    auto *copy = static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(count)));
    std::memcpy(copy, words, sizeof(int32_t) * static_cast<size_t>(count));
    return copy;
}

// The pool needs the size at which the array was allocated, so *count must still be that original
// count. Clearing both afterwards makes a second call do nothing.
void free_word_list(int32_t **words, int32_t *count)
{
    if (*words)
        pool_free(sizeof(int32_t) * static_cast<size_t>(*count), *words);
    *words = nullptr;
    *count = 0;
}

/* ---- font-name lists ---- */

tt_font_name *copy_font_name_list(const tt_font_name *list)
{
    // Entries are copied in order, which matters because same_font_names compares position by
    // position. Generic and stroked entries have no text, so their zeroed name is left as it is.
    tt_font_name *first = nullptr;
    tt_font_name **tail = &first;
    for (; list; list = list->next) {
        auto *entry = static_cast<tt_font_name *>(pool_alloc_zeroed(sizeof(tt_font_name)));
        entry->kind = list->kind;
        if (list->name.length > 0)
            entry->name = make_counted_text(list->name.text, list->name.length);
        *tail = entry;
        tail = &entry->next;
    }
    return first;
}

void free_font_name_list(tt_font_name *list)
{
    while (list) {
        // The link is read before the entry is freed, since the entry's memory may not be touched
        // afterwards. The caller's pointer to the list is left dangling and has to be reset there.
        tt_font_name *next = list->next;
        free_counted_text(&list->name);
        pool_free(sizeof(tt_font_name), list);
        list = next;
    }
}

/* ---- the record ---- */

void init_driver_options(tt_driver_options *record)
{
    // Only the header survives the reset. Texts and lists are overwritten without being freed, so
    // the record must own none at this point, and its header must already hold something defined.
    const tt_object_header header = record->header;
    std::memset(static_cast<void *>(record), 0, sizeof *record);
    record->header = header;
    // These two fields have defaults other than zero. The remaining values can stay zero because
    // the masks, now empty, say that no option has been named.
    record->subscreen_given = -1;
    record->hardcopy_resolution = HARDCOPY_RESOLUTION_DEFAULT;
}

// Frees what the record owns but leaves its masks and plain numbers in place, so the record must
// be re-initialised or discarded before it is read as options again.
void free_driver_options_values(tt_driver_options *record)
{
    free_word_list(&record->debug_words, &record->debug_count);
    free_counted_text(&record->title);
    free_counted_text(&record->output_format);
    free_font_name_list(record->fallback_fonts);
    record->fallback_fonts = nullptr;
    if (tt_debug_changes *changes = record->debug_changes) {
        free_word_list(&changes->clear_words, &changes->clear_count);
        free_word_list(&changes->set_words, &changes->set_count);
        pool_free(sizeof(tt_debug_changes), changes);
        record->debug_changes = nullptr;
    }
}

tt_option_table *driver_options_table()
{
    return keyword_table(driver_option_rows, static_cast<int32_t>(sizeof driver_option_rows /
                                                                   sizeof driver_option_rows[0]));
}

bool parse_driver_options_text(const char *text, tt_driver_options *record)
{
    // Resetting first means that a failure of the parser itself also leaves the record at its
    // defaults. The reset does not free anything, so the record passed in must not own values yet.
    init_driver_options(record);
    tt_option_list *list = nullptr;
    if (!option_parser(text ? text : "", driver_options_table(), &list, 0))
        return false;
    bool ok = true;
    // The walk ends at the first refused value, by which time earlier items may already have
    // stored texts and lists in the record.
    for (const tt_option_list *item = list; item && ok; item = item->next)
        ok = take_item(record, item);
    // The list is freed before the outcome is looked at, so both outcomes share this one call.
    free_option_list(list);
    // A failed parse is all or nothing: values taken from earlier items are freed and the record
    // goes back to its defaults, so a string with one bad value applies none of its good ones.
    if (!ok) {
        free_driver_options_values(record);
        init_driver_options(record);
    }
    return ok;
}

// There are three outcomes: false when the record is null, of another type or does not mention the
// switch; otherwise true, with *on telling whether it was switched on or off. `on` may be null
// when only the mention matters.
bool driver_options_names_isolated(const tt_object_header *record, bool *on)
{
    if (!record || record->type != TYPE_DRIVER_OPTIONS)
        return false;
    const auto *options = reinterpret_cast<const tt_driver_options *>(record);
    if (!(options->second_mask & DRIVER_SWITCH_ISOLATED))
        return false;
    if (on)
        *on = (options->second_value & DRIVER_SWITCH_ISOLATED) != 0;
    return true;
}

namespace {

/* Driver options records own their values; the store frees them with the
 * record. */
void release_driver_options(tt_object_header *object, tt_release_list *)
{
    // Values go first, because the pointers to them are stored in the record that the next line
    // frees.
    free_driver_options_values(reinterpret_cast<tt_driver_options *>(object));
    pool_free(sizeof(tt_driver_options), object);
}

const tt_release_registration release_registration(TYPE_DRIVER_OPTIONS, release_driver_options);

/* ---- merging ---- */

bool same_text(const tt_counted_text &a, const tt_counted_text &b)
{
    // The length test comes before memcmp, so empty texts are equal whatever their pointers are,
    // and a null pointer is never handed to memcmp.
    return a.length == b.length && (a.length <= 0 || std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0);
}

// Order counts: the same fonts in another order make a different list. The final test refuses a
// list that is only the beginning of the other.
bool same_font_names(const tt_font_name *a, const tt_font_name *b)
{
    for (; a && b; a = a->next, b = b->next)
        if (a->kind != b->kind || !same_text(a->name, b->name))
            return false;
    return !a && !b;
}

// Takes one count for both arrays, so the caller must already know that they are equally long, as
// the debug case below does by comparing the counts first.
bool same_words(const int32_t *a, const int32_t *b, int32_t count)
{
    return count <= 0 || std::memcmp(a, b, sizeof(int32_t) * static_cast<size_t>(count)) == 0;
}

/* Whether two records hold the same value for one group 1 option (only
 * meaningful while the option is on in both). */
bool same_value(const tt_driver_options *a, const tt_driver_options *b, uint32_t bit)
{
    // A bit without a case is reported as equal, so a new option that is not added here would have
    // its changes ignored by adds_nothing and by driver_options_differ_beyond_picking.
    switch (bit) {
    case DRIVER_OPTION_DEBUG:
        return a->debug_count == b->debug_count && same_words(a->debug_words, b->debug_words, a->debug_count);
    case DRIVER_OPTION_DISABLE_INPUT: return a->disable_input == b->disable_input;
    case DRIVER_OPTION_FIRST_COLOR: return a->first_color == b->first_color;
    case DRIVER_OPTION_FIXED_COLORS: return same_words(a->fixed_colors, b->fixed_colors, 3);
    case DRIVER_OPTION_LANDSCAPE_ORIENTATION: return a->landscape_orientation == b->landscape_orientation;
    case DRIVER_OPTION_LIGHT_SCALING: return a->light_scaling == b->light_scaling;
    case DRIVER_OPTION_COLOR_CONSOLIDATION: return a->color_consolidation == b->color_consolidation;
    case DRIVER_OPTION_LOCATER_TRANSFORM:
        // The floats are compared as bytes, so 0.0 and -0.0 count as different here, while the
        // single-number options compared with == treat them as equal.
        return std::memcmp(a->locater_transform, b->locater_transform, sizeof a->locater_transform) == 0;
    case DRIVER_OPTION_NUMBER_OF_COLORS: return a->number_of_colors == b->number_of_colors;
    case DRIVER_OPTION_PEN_SPEED: return a->pen_speed == b->pen_speed;
    case DRIVER_OPTION_PHYSICAL_SIZE:
        return a->physical_size[0] == b->physical_size[0] && a->physical_size[1] == b->physical_size[1];
    case DRIVER_OPTION_SELECTION_PROXIMITY: return a->selection_proximity == b->selection_proximity;
    case DRIVER_OPTION_SUBSCREEN:
        return std::memcmp(a->subscreen, b->subscreen, sizeof a->subscreen) == 0 &&
               a->subscreen_given == b->subscreen_given;
    case DRIVER_OPTION_TITLE: return same_text(a->title, b->title);
    case DRIVER_OPTION_UPDATE_INTERRUPTS: return a->update_interrupts == b->update_interrupts;
    case DRIVER_OPTION_USE_COLORMAP_ID: return a->use_colormap_id == b->use_colormap_id;
    case DRIVER_OPTION_USE_WINDOW_ID: return a->use_window_id == b->use_window_id;
    case DRIVER_OPTION_USE_WINDOW_ID_2: return a->use_window_id_2 == b->use_window_id_2;
    case DRIVER_OPTION_USE_CLIP_OVERRIDE: return a->use_clip_override == b->use_clip_override;
    case DRIVER_OPTION_WRITE_MASK: return a->write_mask == b->write_mask;
    case DRIVER_OPTION_OUTPUT_FORMAT: return same_text(a->output_format, b->output_format);
    case DRIVER_OPTION_HARDCOPY_RESOLUTION: return a->hardcopy_resolution == b->hardcopy_resolution;
    case DRIVER_OPTION_TEXT_PREFERENCE: return a->text_preference == b->text_preference;
    case DRIVER_OPTION_QUICK_MOVES_PREFERENCE:
        return same_words(a->quick_moves_preferences, b->quick_moves_preferences, QUICK_MOVE_PREFERENCES);
    case DRIVER_OPTION_SHADOW_PREFERENCE: return a->shadow_preference == b->shadow_preference;
    case DRIVER_OPTION_FALLBACK_FONT: return same_font_names(a->fallback_fonts, b->fallback_fonts);
    case DRIVER_OPTION_ANTI_ALIAS: return a->anti_alias == b->anti_alias;
    default: return true;
    }
}

/* Replaces `to`'s value of one group 1 option with a copy of `from`'s
 * (texts, words and lists duplicated; `to`'s own freed). */
void take_value(tt_driver_options *to, const tt_driver_options *from, uint32_t bit)
{
    // Only the value is copied; the mask and value bits are left to the caller.
    // copy_driver_options uses this for every option and merge_driver_options for the kept ones.
    // `to` and `from` must be different records, because `to`'s memory is freed before `from`'s is
    // read.
    switch (bit) {
    case DRIVER_OPTION_DEBUG:
        free_word_list(&to->debug_words, &to->debug_count);
        to->debug_words = copy_word_list(from->debug_words, from->debug_count);
        // The count follows the pointer that was actually obtained, so a null copy never ends up
        // beside a count above 0.
        to->debug_count = to->debug_words ? from->debug_count : 0;
        to->first_debug_word = from->first_debug_word;
        break;
    case DRIVER_OPTION_DISABLE_INPUT: to->disable_input = from->disable_input; break;
    case DRIVER_OPTION_FIRST_COLOR: to->first_color = from->first_color; break;
    case DRIVER_OPTION_FIXED_COLORS:
        std::memcpy(to->fixed_colors, from->fixed_colors, sizeof to->fixed_colors);
        break;
    case DRIVER_OPTION_LANDSCAPE_ORIENTATION: to->landscape_orientation = from->landscape_orientation; break;
    case DRIVER_OPTION_LIGHT_SCALING: to->light_scaling = from->light_scaling; break;
    case DRIVER_OPTION_COLOR_CONSOLIDATION: to->color_consolidation = from->color_consolidation; break;
    case DRIVER_OPTION_LOCATER_TRANSFORM:
        std::memcpy(to->locater_transform, from->locater_transform, sizeof to->locater_transform);
        break;
    case DRIVER_OPTION_NUMBER_OF_COLORS: to->number_of_colors = from->number_of_colors; break;
    case DRIVER_OPTION_PEN_SPEED: to->pen_speed = from->pen_speed; break;
    case DRIVER_OPTION_PHYSICAL_SIZE:
        std::memcpy(to->physical_size, from->physical_size, sizeof to->physical_size);
        break;
    case DRIVER_OPTION_SELECTION_PROXIMITY: to->selection_proximity = from->selection_proximity; break;
    case DRIVER_OPTION_SUBSCREEN:
        std::memcpy(to->subscreen, from->subscreen, sizeof to->subscreen);
        to->subscreen_given = from->subscreen_given;
        break;
    case DRIVER_OPTION_TITLE:
        free_counted_text(&to->title);
        to->title = from->title.length > 0 ? make_counted_text(from->title.text, from->title.length)
                                           : tt_counted_text{nullptr, 0};
        break;
    case DRIVER_OPTION_UPDATE_INTERRUPTS: to->update_interrupts = from->update_interrupts; break;
    case DRIVER_OPTION_USE_COLORMAP_ID: to->use_colormap_id = from->use_colormap_id; break;
    case DRIVER_OPTION_USE_WINDOW_ID: to->use_window_id = from->use_window_id; break;
    case DRIVER_OPTION_USE_WINDOW_ID_2: to->use_window_id_2 = from->use_window_id_2; break;
    case DRIVER_OPTION_USE_CLIP_OVERRIDE: to->use_clip_override = from->use_clip_override; break;
    case DRIVER_OPTION_WRITE_MASK: to->write_mask = from->write_mask; break;
    case DRIVER_OPTION_OUTPUT_FORMAT:
        free_counted_text(&to->output_format);
        to->output_format = from->output_format.length > 0
                                ? make_counted_text(from->output_format.text, from->output_format.length)
                                : tt_counted_text{nullptr, 0};
        break;
    case DRIVER_OPTION_HARDCOPY_RESOLUTION: to->hardcopy_resolution = from->hardcopy_resolution; break;
    case DRIVER_OPTION_TEXT_PREFERENCE: to->text_preference = from->text_preference; break;
    case DRIVER_OPTION_QUICK_MOVES_PREFERENCE:
        std::memcpy(to->quick_moves_preferences, from->quick_moves_preferences, sizeof to->quick_moves_preferences);
        break;
    case DRIVER_OPTION_SHADOW_PREFERENCE: to->shadow_preference = from->shadow_preference; break;
    case DRIVER_OPTION_FALLBACK_FONT:
        free_font_name_list(to->fallback_fonts);
        to->fallback_fonts = copy_font_name_list(from->fallback_fonts);
        break;
    case DRIVER_OPTION_ANTI_ALIAS: to->anti_alias = from->anti_alias; break;
    default: break;
    }
}

// Expands the header's list of option bits into one OR of them all. The loops over bits use it to
// skip positions that stand for no option, and a bit added to that list is included by itself.
constexpr uint32_t every_valued_option = 0
#define TT_DRIVER_OPTION_OR(name, value) | name
    TT_DRIVER_OPTION_BITS(TT_DRIVER_OPTION_OR)
#undef TT_DRIVER_OPTION_OR
    ;

/* Whether `fresh` says nothing `old` does not already say: every option
 * and switch it names is named by `old` as well, switched the same way,
 * with the same value. */
bool adds_nothing(const tt_driver_options *old, const tt_driver_options *fresh)
{
    // Debug edits are relative to the words already stored, so they are treated as a change
    // without working out whether they would alter anything.
    if (fresh->debug_changes)
        return false;
    // Any bit named by `fresh` but not by `old` is something new. With a fresh mask of 0110 and an
    // old mask of 0011, the bit 0100 is left over and the answer is false.
    if ((fresh->first_mask & ~old->first_mask) || (fresh->second_mask & ~old->second_mask))
        return false;
    // The exclusive or marks the bits where the two disagree, and the mask limits that to what
    // `fresh` names. Fresh value 0010 and old value 0011 differ in 0001, which a fresh mask of
    // 0110 removes, so they agree.
    if (((fresh->first_value ^ old->first_value) & fresh->first_mask) ||
        ((fresh->second_value ^ old->second_value) & fresh->second_mask))
        return false;
    // The shift pushes the single bit out of the 32-bit word after the last position, leaving 0
    // and ending the loop. Values are compared only for options that `fresh` turns on, since an
    // option that is off has no value in use.
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        if ((fresh->first_mask & fresh->first_value & bit & every_valued_option) && !same_value(old, fresh, bit))
            return false;
    return true;
}

/* A pool copy of a record with its own values and no debug changes. */
tt_driver_options *copy_driver_options(const tt_driver_options *from)
{
    // The header of `from` is not copied: the new record keeps the zeroed one from the pool, so it
    // does not take over the type or reference count of its source.
    auto *r = static_cast<tt_driver_options *>(pool_alloc_zeroed(sizeof(tt_driver_options)));
    init_driver_options(r);
    r->first_mask = from->first_mask;
    r->first_value = from->first_value;
    r->second_mask = from->second_mask;
    r->second_value = from->second_value;
    // Every valued option is copied, also those not named or switched off, so the copy holds the
    // same field contents as the source and shares no memory with it.
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        if (bit & every_valued_option)
            take_value(r, from, bit);
    return r;
}

/* The copy rule of the record: a copied segment keeps its driver options.
 * A stored record never holds debug changes (they are merged when set). */
tt_object_header *copy_driver_options_rule(const tt_object_header *source, tt_object_header *)
{
    return &copy_driver_options(reinterpret_cast<const tt_driver_options *>(source))->header;
}

const tt_attribute_copy_registration driver_options_copy(TYPE_DRIVER_OPTIONS, copy_driver_options_rule);

/* A search names driver options by their own keywords. */
static_assert(DRIVER_SWITCH_CODE == SEARCH_DRIVER_SWITCH_BIT, "searches sort switch rows by this bit");
const struct driver_options_search_registration {
    // The function itself is handed over, not its result, so the search code can ask for the table
    // when it needs it.
    driver_options_search_registration() { set_search_family_table(SEARCH_DRIVER_OPTIONS, driver_options_table); }
} driver_options_search;

/* Applies the "clear debug" and "set debug" lists to the record's debug
 * words: cleared over the words both have, then set, the words growing
 * (zero-filled) to the longer list; "debug" is then named and on. */
void apply_debug_changes(tt_driver_options *r, const tt_debug_changes *changes)
{
    // Clear words beyond the record's own have nothing to clear, so the loop stops at the shorter
    // list. With debug words {7} and clear words {1, 1}, only the first is used and gives {6}.
    const int32_t shared = changes->clear_count < r->debug_count ? changes->clear_count : r->debug_count;
    for (int32_t i = 0; i < shared; ++i)
        r->debug_words[i] &= ~changes->clear_words[i];
    if (changes->set_count > r->debug_count) {
        // The record's words are copied into the front and the zeroed rest is ready for the OR
        // below. Going on from {6} with set words {0, 8}, the array grows to {6, 0} and ends as
        // {6, 8}.
        auto *grown = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t) * static_cast<size_t>(changes->set_count)));
        if (r->debug_count > 0)
            std::memcpy(grown, r->debug_words, sizeof(int32_t) * static_cast<size_t>(r->debug_count));
        free_word_list(&r->debug_words, &r->debug_count);
        r->debug_words = grown;
        r->debug_count = changes->set_count;
    }
    // Setting comes after clearing, so a bit named in both lists ends up set.
    for (int32_t i = 0; i < changes->set_count; ++i)
        r->debug_words[i] |= changes->set_words[i];
    r->first_mask |= DRIVER_OPTION_DEBUG;
    r->first_value |= DRIVER_OPTION_DEBUG;
    r->first_debug_word = r->debug_count > 0 ? r->debug_words[0] : 0;
}

/* Parses and sets: with a pathname on every segment it names, without
 * one on the open segment. A string that does not parse, or a value out
 * of its limits, sets nothing. */
void set_driver_options(const char *pathname, const char *text)
{
    tt_driver_options parsed;
    // parse_driver_options_text begins with init_driver_options, which reads the header in order
    // to preserve it. On a stack record that header would be indeterminate without this memset.
    std::memset(static_cast<void *>(&parsed), 0, sizeof parsed);
    if (!parse_driver_options_text(text, &parsed))
        return;
    // merge_driver_options takes its own copies of everything it keeps from `parsed`, debug edits
    // included, which is why the local values can be freed straight afterwards.
    set_attribute_at(pathname, TYPE_DRIVER_OPTIONS, merge_driver_options, &parsed);
    free_driver_options_values(&parsed);
}

void qset_driver_options(const char *pathnames, const char *options) { TC_QSet_Driver_Options(pathnames, options); }

// The constructor runs during static initialisation, so the hooks are filled in without anyone
// calling into this file. Code reached through core_hooks thus needs no direct dependency on the
// driver options.
struct driver_options_hooks_installer {
    driver_options_hooks_installer()
    {
        core_hooks.driver_list.names_isolated = driver_options_names_isolated;
        core_hooks.startup.qset_driver_options = qset_driver_options;
        core_hooks.root_defaults.set_driver_options = TC_Set_Driver_Options;
    }
} install_driver_options_hooks;

} // namespace

// Compares two records, either of which may be null, while leaving out selection proximity. A
// change in that option alone answers false; any other difference in what is named, switched or
// valued answers true.
bool driver_options_differ_beyond_picking(const tt_object_header *a, const tt_object_header *b)
{
    tt_driver_options none;
    // A missing record is replaced by one with empty masks, so null and a record that names
    // nothing compare as equal. It owns no values and needs no freeing.
    std::memset(static_cast<void *>(&none), 0, sizeof none);
    const auto *x = a ? reinterpret_cast<const tt_driver_options *>(a) : &none;
    const auto *y = b ? reinterpret_cast<const tt_driver_options *>(b) : &none;
    constexpr uint32_t picking = DRIVER_OPTION_SELECTION_PROXIMITY;
    if (x->debug_changes || y->debug_changes)
        return true;
    // Once these tests pass, both records name the same options apart from proximity, so the tests
    // that follow need to look only at the masks of `x`.
    if (((x->first_mask ^ y->first_mask) & ~picking) || ((x->second_mask ^ y->second_mask) != 0))
        return true;
    if (((x->first_value ^ y->first_value) & x->first_mask & ~picking) ||
        ((x->second_value ^ y->second_value) & x->second_mask))
        return true;
    // Values matter only for options that are on, and by now such an option is known to be on in
    // both records, which is the condition same_value asks for.
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        if ((bit & every_valued_option & ~picking) && (x->first_mask & x->first_value & bit) && !same_value(x, y, bit))
            return true;
    return false;
}

// Combines a new setting with the stored one into a fresh record, leaving both inputs unchanged.
// Null comes back when there is no new data or when it would add nothing; an old object of another
// type is treated as no previous setting.
tt_object_header *merge_driver_options(tt_segment *, tt_object_header *old, const void *data)
{
    const auto *fresh = static_cast<const tt_driver_options *>(data);
    if (!fresh)
        return nullptr;
    const tt_driver_options *previous =
        old && old->type == TYPE_DRIVER_OPTIONS ? reinterpret_cast<const tt_driver_options *>(old) : nullptr;
    if (previous && adds_nothing(previous, fresh))
        return nullptr;
    // Starting from the new setting gives it precedence: what it names is already right, including
    // options it switches off, and only the gaps are filled from the previous record.
    tt_driver_options *r = copy_driver_options(fresh);
    if (previous) {
        // What the new setting leaves unnamed stays as it was.
        const uint32_t kept = previous->first_mask & ~fresh->first_mask;
        // `kept` holds the options that only the previous record names. With a previous mask of
        // 0011 and a fresh mask of 0110 it is 0001, so just that option's bit and value are
        // carried over, and the merged mask becomes 0111.
        r->first_value |= previous->first_value & kept;
        r->first_mask |= previous->first_mask;
        // The second words hold only switches, so carrying over the bits is enough and no values
        // have to be copied for them.
        r->second_value |= previous->second_value & previous->second_mask & ~fresh->second_mask;
        r->second_mask |= previous->second_mask;
        for (uint32_t bit = 1; bit != 0; bit <<= 1)
            if (kept & bit)
                take_value(r, previous, bit);
    }
    // This has to come after the merge so that the edits work on the debug words finally in force.
    // With stored words {5}, "set debug=2" gives {7}. The edits themselves are not kept in the new
    // record.
    if (fresh->debug_changes)
        apply_debug_changes(r, fresh->debug_changes);
    return &r->header;
}

/* ---- entry points ---- */

TC_API void TC_Set_Driver_Options(const char *options)
{
    enter_routine("Set_Driver_Options");
    set_driver_options(nullptr, options);
}

TC_API void TC_QSet_Driver_Options(const char *pathname, const char *options)
{
    enter_routine("QSet_Driver_Options");
    // A null pathname must be stopped here, because set_driver_options takes null to mean the open
    // segment and would change that one instead.
    if (pathname)
        set_driver_options(pathname, options);
}

/* ---- the display's settings block ---- */

void init_display_options(tt_display_options *options)
{
    // Pointers are zeroed without being freed, so this is for a new block or one that
    // free_display_options has already emptied.
    std::memset(static_cast<void *>(options), 0, sizeof *options);
    options->border = options->control_area = options->gamma_correction = -1;
    // A display's settings have no masks to say what was given, so each field needs a usable
    // default. These three are factors and distances for which 0 would not be neutral, unlike in
    // the driver options record, where 0 stays unread.
    options->light_scaling = options->pen_speed = options->selection_proximity = 1.0f;
    options->physical_size[0] = options->physical_size[1] = -1.0f;
    // Elements 0 and 2 are the low ends and 1 and 3 the high ends, so the default covers -1 to 1
    // in both directions.
    options->subscreen[0] = options->subscreen[2] = -1.0f;
    options->subscreen[1] = options->subscreen[3] = 1.0f;
    options->subscreen_given = -1;
    // With the zeros from the memset the six numbers are 1 0 0 1 0 0, an identity matrix followed
    // by no offset, so locations pass through unchanged.
    options->locater_transform[0] = options->locater_transform[3] = 1.0f;
    options->update_interrupts = UPDATE_INTERRUPTS_ON;
    options->fixed_color_count = -1;
    options->write_mask = -1;
    options->hardcopy_resolution = HARDCOPY_RESOLUTION_DEFAULT;
    options->default_text_preference = TEXT_PREFERENCE_OUTLINE;
}

void free_display_options(tt_display_options *options)
{
    if (!options)
        return;
    free_word_list(&options->debug_words, &options->debug_count);
    // The block keeps text and length as separate fields, while free_counted_text takes a
    // tt_counted_text. Clearing the temporary would not reach the block, so both fields are reset
    // by hand below; the output format is handled the same way.
    tt_counted_text title{options->title, options->title_length};
    free_counted_text(&title);
    options->title = nullptr;
    options->title_length = 0;
    tt_counted_text format{options->output_format, options->output_format_length};
    free_counted_text(&format);
    options->output_format = nullptr;
    options->output_format_length = 0;
    free_font_name_list(options->fallback_fonts);
    options->fallback_fonts = nullptr;
    if (options->second_text)
        pool_free(static_cast<size_t>(options->second_text_size), options->second_text);
    // second_text is a raw pool allocation whose size is kept in second_text_size, so that size
    // must still be intact when the memory is given back and is reset only afterwards.
    options->second_text = nullptr;
    options->second_text_size = 0;
}
