/*
 * driver_options_format.cpp - writing a driver options record back in the
 * grammar TC_Set_Driver_Options reads, whole or one option at a time, and
 * the Show_ entry points.
 *
 * The show list fixes the order and the names: each option and switch is
 * written once, under the first of its names in the list, so that what is
 * written parses back to the same setting. Numbers go through the core
 * formatter ("%f", "%D", "%X"), names through its name quoting.
 *
 * Relies on the record (driver_options.h), the formatter (runtime/format.h)
 * and the local lookup (attributes/net_lookup.h).
 */
#include "attributes/driver_options.h"

#include <vector>

#include "attributes/net_lookup.h"
#include "database/name_utils.h"
#include "runtime/format.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* One row of the show list: the name written or looked up, and the word
 * it stands for, a switch (group 2) or a valued option (group 1). */
struct show_row {
    // In rows that share a bit, the first name is the one format_driver_options writes, while
    // format_one_driver_option accepts any of them. Moving an alias above its sibling therefore
    // changes the written text.
    const char *name;
    bool is_switch;
    // Tested against the second mask and value when is_switch is true, against the first pair
    // otherwise. The same bit can mean different things in the two groups, so it has no meaning
    // without is_switch.
    uint32_t bit;
};

// The two macros differ only in the is_switch flag. A bit placed under the wrong macro would still
// compile, but would be tested in the wrong mask.
#define SWITCH_ROW(name, bit) {name, true, bit}
#define OPTION_ROW(name, bit) {name, false, bit}

/* The first name of each option and switch, in the order a record is
 * written, each followed by its other names; "use clip override" is
 * never shown. */
const show_row show_list[] = {
    SWITCH_ROW("backing store", DRIVER_SWITCH_BACKING_STORE),
    SWITCH_ROW("border", DRIVER_SWITCH_BORDER),
    SWITCH_ROW("control area", DRIVER_SWITCH_CONTROL_AREA),
    OPTION_ROW("debug", DRIVER_OPTION_DEBUG),
    OPTION_ROW("disable input", DRIVER_OPTION_DISABLE_INPUT),
    SWITCH_ROW("double-buffering", DRIVER_SWITCH_DOUBLE_BUFFERING),
    SWITCH_ROW("double buffering", DRIVER_SWITCH_DOUBLE_BUFFERING),
    OPTION_ROW("first color", DRIVER_OPTION_FIRST_COLOR),
    OPTION_ROW("fixed colors", DRIVER_OPTION_FIXED_COLORS),
    SWITCH_ROW("force black-and-white", DRIVER_SWITCH_FORCE_BLACK_AND_WHITE),
    SWITCH_ROW("force black and white", DRIVER_SWITCH_FORCE_BLACK_AND_WHITE),
    SWITCH_ROW("force greyscale", DRIVER_SWITCH_FORCE_GREYSCALE),
    SWITCH_ROW("force grayscale", DRIVER_SWITCH_FORCE_GREYSCALE),
    SWITCH_ROW("force grey scale", DRIVER_SWITCH_FORCE_GREYSCALE),
    SWITCH_ROW("force gray scale", DRIVER_SWITCH_FORCE_GREYSCALE),
    SWITCH_ROW("display stats", DRIVER_SWITCH_DISPLAY_STATISTICS),
    SWITCH_ROW("display statistics", DRIVER_SWITCH_DISPLAY_STATISTICS),
    SWITCH_ROW("gamma correction", DRIVER_SWITCH_GAMMA_CORRECTION),
    OPTION_ROW("landscape orientation", DRIVER_OPTION_LANDSCAPE_ORIENTATION),
    OPTION_ROW("text preference", DRIVER_OPTION_TEXT_PREFERENCE),
    OPTION_ROW("quick moves preference", DRIVER_OPTION_QUICK_MOVES_PREFERENCE),
    OPTION_ROW("shadow preference", DRIVER_OPTION_SHADOW_PREFERENCE),
    OPTION_ROW("light scaling", DRIVER_OPTION_LIGHT_SCALING),
    OPTION_ROW("color consolidation", DRIVER_OPTION_COLOR_CONSOLIDATION),
    OPTION_ROW("locater transform", DRIVER_OPTION_LOCATER_TRANSFORM),
    OPTION_ROW("number of colors", DRIVER_OPTION_NUMBER_OF_COLORS),
    OPTION_ROW("pen speed", DRIVER_OPTION_PEN_SPEED),
    OPTION_ROW("physical size", DRIVER_OPTION_PHYSICAL_SIZE),
    OPTION_ROW("selection proximity", DRIVER_OPTION_SELECTION_PROXIMITY),
    SWITCH_ROW("special events", DRIVER_SWITCH_SPECIAL_EVENTS),
    OPTION_ROW("subscreen", DRIVER_OPTION_SUBSCREEN),
    SWITCH_ROW("subscreen creating", DRIVER_SWITCH_SUBSCREEN_CREATING),
    SWITCH_ROW("subscreen moving", DRIVER_SWITCH_SUBSCREEN_MOVING),
    SWITCH_ROW("subscreen resizing", DRIVER_SWITCH_SUBSCREEN_RESIZING),
    SWITCH_ROW("subscreen stretching", DRIVER_SWITCH_SUBSCREEN_STRETCHING),
    OPTION_ROW("title", DRIVER_OPTION_TITLE),
    OPTION_ROW("fallback font", DRIVER_OPTION_FALLBACK_FONT),
    OPTION_ROW("output format", DRIVER_OPTION_OUTPUT_FORMAT),
    OPTION_ROW("update interrupts", DRIVER_OPTION_UPDATE_INTERRUPTS),
    OPTION_ROW("use colormap id", DRIVER_OPTION_USE_COLORMAP_ID),
    OPTION_ROW("use window id", DRIVER_OPTION_USE_WINDOW_ID),
    OPTION_ROW("use window id 2", DRIVER_OPTION_USE_WINDOW_ID_2),
    OPTION_ROW("write mask", DRIVER_OPTION_WRITE_MASK),
    OPTION_ROW("hardcopy resolution", DRIVER_OPTION_HARDCOPY_RESOLUTION),
    SWITCH_ROW("stereo", DRIVER_SWITCH_STEREO),
    OPTION_ROW("anti-alias", DRIVER_OPTION_ANTI_ALIAS),
    OPTION_ROW("anti-aliasing", DRIVER_OPTION_ANTI_ALIAS),
    OPTION_ROW("anti alias", DRIVER_OPTION_ANTI_ALIAS),
    OPTION_ROW("anti aliasing", DRIVER_OPTION_ANTI_ALIAS),
    OPTION_ROW("antialias", DRIVER_OPTION_ANTI_ALIAS),
    OPTION_ROW("antialiasing", DRIVER_OPTION_ANTI_ALIAS),
    SWITCH_ROW("stencil", DRIVER_SWITCH_STENCIL),
    SWITCH_ROW("absolute line weight", DRIVER_SWITCH_ABSOLUTE_LINE_WEIGHT),
    SWITCH_ROW("isolated", DRIVER_SWITCH_ISOLATED),
    SWITCH_ROW("spotlight interpolation", DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION),
    SWITCH_ROW("spotlight preference", DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION),
};
// Counts rows, aliases included, not distinct options. Adding or dropping a name means changing
// this number too.
static_assert(sizeof show_list / sizeof show_list[0] == 56, "driver options: 56 show rows");

#undef SWITCH_ROW
#undef OPTION_ROW

/* ---- numbers and names ---- */

std::string formatted(const char *format, const void *argument)
{
    // The formatter gets both ends of this buffer, so one formatted number or name is limited to
    // 600 bytes.
    char buffer[600];
    // The returned end pointer gives the length of the text, so no terminating zero is needed. A
    // null end becomes an empty string.
    char *end = core_formatter(buffer, buffer + sizeof buffer, format, argument);
    return end ? std::string(buffer, end) : std::string();
}
// These helpers pass the address of their own parameter because the formatter takes its argument
// by pointer. The type behind the pointer has to fit the format: an int32_t for "%D" and "%X", a
// float for "%f".
std::string text_d(int32_t value) { return formatted("%D", &value); }
std::string text_f(float value) { return formatted("%f", &value); }
std::string text_x(int32_t value) { return "0x" + formatted("%X", &value); }

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items) {
        // The comma goes in front of an item once there is text before it, so "a" and "b" give
        // "a,b" with nothing trailing. No items give an empty string.
        if (!out.empty())
            out.push_back(',');
        out += item;
    }
    return out;
}

/* Several values in parentheses, one as it is. */
std::string listed(const std::vector<std::string> &items)
{
    // The parentheses keep the inner commas apart from those that format_driver_options puts
    // between options: two debug words 3 and 5 become "(3,5)", a single 3 stays "3". An empty list
    // stays empty, which the callers read as an option without a value.
    return items.size() > 1 ? "(" + joined(items) + ")" : joined(items);
}

std::string floats(const float *values, int count)
{
    std::vector<std::string> items;
    // The count is given by the caller and must not exceed the length of the record's array;
    // value_text passes 6, 2 and 4.
    for (int i = 0; i < count; ++i)
        items.push_back(text_f(values[i]));
    return listed(items);
}

const char *quick_move_name(int32_t preference)
{
    // Any value other than xor and overlay reads as "default". The loop in value_text stops at the
    // default preference, so it does not ask for that name itself.
    return preference == QUICK_MOVE_PREFER_XOR ? "xor" : preference == QUICK_MOVE_PREFER_OVERLAY ? "overlay" : "default";
}

const char *shadow_name(int32_t preference)
{
    switch (preference) {
    case SHADOW_PREFER_HARDWARE: return "hardware";
    case SHADOW_PREFER_IMAGE: return "image";
    case SHADOW_PREFER_OPENGL: return "opengl";
    case SHADOW_PREFER_SOFT_OPENGL: return "soft opengl";
    // Software has no case of its own: it is the answer for every value not listed above.
    default: return "software";
    }
}

const char *generic_font_name(int32_t kind)
{
    switch (kind) {
// The kind list is expanded into one case per kind, so a kind added to TT_FONT_NAME_KINDS gets its
// text here without further edits. The name argument is not used by this expansion.
#define TT_FONT_NAME_TEXT(name, value, text) \
    case value: return text;
        TT_FONT_NAME_KINDS(TT_FONT_NAME_TEXT)
#undef TT_FONT_NAME_TEXT
    default: return "";
    }
}

/* The value text of a group 1 option that is on, without the "=": empty
 * for an option written by its name alone. `one` asks for the form of the
 * one-option show, whose debug words stand without parentheses. */
std::string value_text(const tt_driver_options *r, uint32_t bit, bool one)
{
    // Both callers come here only after finding the option named and switched on, so the record
    // fields are read without testing the masks again. They turn an empty result into the bare
    // name or into "on".
    switch (bit) {
    case DRIVER_OPTION_DEBUG: {
        std::vector<std::string> words;
        for (int32_t i = 0; i < r->debug_count; ++i)
            words.push_back(text_d(r->debug_words[i]));
        // In a full record the words need parentheses because a comma also separates options. The
        // one-option form has no neighbours, so words 3 and 5 are given as "3,5".
        return one ? joined(words) : listed(words);
    }
    case DRIVER_OPTION_DISABLE_INPUT: return r->disable_input == DISABLE_INPUT_ALL ? "all" : "";
    case DRIVER_OPTION_FIRST_COLOR: return text_d(r->first_color);
    case DRIVER_OPTION_NUMBER_OF_COLORS: return text_d(r->number_of_colors);
    case DRIVER_OPTION_WRITE_MASK: return text_d(r->write_mask);
    case DRIVER_OPTION_HARDCOPY_RESOLUTION: return text_d(r->hardcopy_resolution);
    case DRIVER_OPTION_FIXED_COLORS:
        // The single-number form is used only when both later counts are zero: 8,0,0 gives "8",
        // while 3,3,2 gives "(3,3,2)" and 2,0,4 still needs all three, "(2,0,4)".
        if (r->fixed_colors[1] == 0 && r->fixed_colors[2] == 0)
            return text_d(r->fixed_colors[0]);
        return "(" + text_d(r->fixed_colors[0]) + "," + text_d(r->fixed_colors[1]) + "," +
               text_d(r->fixed_colors[2]) + ")";
    case DRIVER_OPTION_LANDSCAPE_ORIENTATION:
        // Any other orientation value yields no text, so the option is written by its name alone.
        // Disable input and update interrupts follow the same pattern with their one special word.
        return r->landscape_orientation == LANDSCAPE_ENVIRONMENT ? "environment" : "";
    case DRIVER_OPTION_LIGHT_SCALING: return text_f(r->light_scaling);
    case DRIVER_OPTION_PEN_SPEED: return text_f(r->pen_speed);
    case DRIVER_OPTION_SELECTION_PROXIMITY: return text_f(r->selection_proximity);
    // The record keeps a fraction and the text carries a percentage: a stored 0.25 is formatted as
    // 25 and followed by "%".
    case DRIVER_OPTION_COLOR_CONSOLIDATION: return text_f(r->color_consolidation * 100.0f) + "%";
    case DRIVER_OPTION_LOCATER_TRANSFORM: return floats(r->locater_transform, 6);
    case DRIVER_OPTION_PHYSICAL_SIZE: return floats(r->physical_size, 2);
    case DRIVER_OPTION_SUBSCREEN: return floats(r->subscreen, 4);
    case DRIVER_OPTION_TITLE: return formatted("%N", &r->title);
    case DRIVER_OPTION_OUTPUT_FORMAT: return formatted("%N", &r->output_format);
    case DRIVER_OPTION_UPDATE_INTERRUPTS:
        return r->update_interrupts == UPDATE_INTERRUPTS_UNRESTRICTED ? "unrestricted" : "";
    case DRIVER_OPTION_USE_COLORMAP_ID: return text_x(r->use_colormap_id);
    case DRIVER_OPTION_USE_WINDOW_ID: return text_x(r->use_window_id);
    case DRIVER_OPTION_USE_WINDOW_ID_2: return text_x(r->use_window_id_2);
    case DRIVER_OPTION_TEXT_PREFERENCE:
        // "bitmap" is the answer for any value that is neither default nor outline.
        return r->text_preference == TEXT_PREFERENCE_DEFAULT   ? "default"
               : r->text_preference == TEXT_PREFERENCE_OUTLINE ? "outline"
                                                               : "bitmap";
    case DRIVER_OPTION_QUICK_MOVES_PREFERENCE: {
        std::vector<std::string> names;
        // The first default entry ends the list, so xor, default, overlay gives just "xor", and
        // xor, overlay, default gives "(xor,overlay)". The bound on the index covers an array with
        // no default entry in it.
        for (int i = 0; i < QUICK_MOVE_PREFERENCES && r->quick_moves_preferences[i] != QUICK_MOVE_PREFER_DEFAULT; ++i)
            names.push_back(quick_move_name(r->quick_moves_preferences[i]));
        // An array that starts with the default has no names to list, yet the option is on, so the
        // word "default" is written instead of leaving the value empty.
        return names.empty() ? "default" : listed(names);
    }
    case DRIVER_OPTION_SHADOW_PREFERENCE: return shadow_name(r->shadow_preference);
    case DRIVER_OPTION_FALLBACK_FONT: {
        std::vector<std::string> names;
        // The fonts are written in chain order. Only a font of the named kind uses its name field
        // and the quoting format; the others are written as the fixed word for their kind.
        for (const tt_font_name *f = r->fallback_fonts; f; f = f->next)
            names.push_back(f->kind == FONT_NAME_NAMED ? formatted("%qn", &f->name) : generic_font_name(f->kind));
        return listed(names);
    }
    // A count of zero or less means the option is on without a number: it reads "anti-alias" in
    // the full record and "on" in the one-option show.
    case DRIVER_OPTION_ANTI_ALIAS: return r->anti_alias > 0 ? text_d(r->anti_alias) : "";
    // An option row added to the show list without a case here would be written by its name alone,
    // losing its value without any error.
    default: return "";
    }
}

bool names_switch(const tt_driver_options *r, const show_row &row)
{
    // The mask tells whether the record says anything about the option at all. An option can be
    // named and still be off, which is why this is asked before switched_on.
    return row.is_switch ? (r->second_mask & row.bit) != 0 : (r->first_mask & row.bit) != 0;
}
bool switched_on(const tt_driver_options *r, const show_row &row)
{
    // Meaningful only when names_switch holds for the same row. A mask bit set with its value bit
    // clear is an explicit "no", not an unset option.
    return row.is_switch ? (r->second_value & row.bit) != 0 : (r->first_value & row.bit) != 0;
}

/* The spotlight switch reads as the keyword it was set with: "vertex" on,
 * "pixel" off (never "no", which the grammar refuses for it). */
bool is_spotlight(const show_row &row) { return row.is_switch && row.bit == DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION; }

template <typename W> void show(tt_object_header *found, char *out, W write)
{
    // With no record found the caller's buffer is left as it was; no empty string is written.
    if (!found)
        return;
    std::string text;
    // The writer runs even when out is null, and a false answer from it also leaves the buffer
    // untouched. The text is held in a local string, so it does not depend on the record after
    // this.
    if (write(reinterpret_cast<const tt_driver_options *>(found), &text) && out)
        copy_result_string(out, text.c_str(), static_cast<int32_t>(text.size()), -1);
    // Reached whether or not the writer succeeded, so the reference from the lookup is given back
    // exactly once. An early return added above would leak it.
    release_reference(found);
}

} // namespace

std::string format_driver_options(const tt_driver_options *r)
{
    std::vector<std::string> items;
    // Two separate sets of bits, because an option and a switch may have the same bit value. With
    // one shared set, writing the first could suppress the second.
    uint32_t written_switches = 0, written_options = 0;
    for (const show_row &row : show_list) {
        uint32_t &written = row.is_switch ? written_switches : written_options;
        // The second test drops the aliases: once "double-buffering" is written, the "double
        // buffering" row finds its bit already taken.
        if (!names_switch(r, row) || (written & row.bit))
            continue;
        written |= row.bit;
        const bool on = switched_on(r, row);
        if (is_spotlight(row)) {
            // This case comes before the test for off, since an off spotlight switch would
            // otherwise be written with "no ".
            items.push_back(std::string(row.name) + (on ? "=vertex" : "=pixel"));
        } else if (!on) {
            items.push_back(std::string("no ") + row.name);
        } else if (row.is_switch) {
            items.push_back(row.name);
        } else {
            const std::string value = value_text(r, row.bit, false);
            // A pen speed that is on gives the name, "=" and the number; landscape orientation
            // without the environment value gives only its name.
            items.push_back(value.empty() ? std::string(row.name) : std::string(row.name) + "=" + value);
        }
    }
    return joined(items);
}

bool format_one_driver_option(const tt_driver_options *r, const char *name, std::string *out)
{
    // A false return leaves *out untouched. That is the answer for a null record or name, for an
    // unknown name and for an option the record does not mention.
    if (!r || !name)
        return false;
    const char *start = name;
    while (*start == ' ' || *start == '\t')
        ++start;
    std::string wanted(start);
    // Blanks and tabs are cut from both ends only. Those inside the name stay and take part in the
    // comparison.
    while (!wanted.empty() && (wanted.back() == ' ' || wanted.back() == '\t'))
        wanted.pop_back();
    for (const show_row &row : show_list) {
        if (!names_equal_folded(row.name, wanted.c_str()))
            continue;
        // No later row needs trying: each name stands once in the list, and the aliases of an
        // option share the bit just tested.
        if (!names_switch(r, row))
            return false;
        const bool on = switched_on(r, row);
        if (is_spotlight(row)) {
            *out = on ? "vertex" : "pixel";
        } else if (!on) {
            *out = "off";
        } else if (row.is_switch) {
            *out = "on";
        } else {
            // Unlike the full record, this result holds no option name: off is "off" rather than
            // "no title", and an option without a value is "on".
            const std::string value = value_text(r, row.bit, true);
            *out = value.empty() ? "on" : value;
        }
        return true;
    }
    return false;
}

/* ---- entry points ---- */

TC_API void TC_Show_Driver_Options(char *options)
{
    enter_routine("Show_Driver_Options");
    // The lambda stores the text through the pointer and returns true, so a record that names
    // nothing still gives the caller an empty string.
    show(find_local_attribute(TYPE_DRIVER_OPTIONS, nullptr), options,
         [](const tt_driver_options *r, std::string *text) {
             *text = format_driver_options(r);
             return true;
         });
}

TC_API void TC_Show_One_Driver_Options(const char *option, char *value)
{
    enter_routine("Show_One_Driver_Options");
    show(find_local_attribute(TYPE_DRIVER_OPTIONS, nullptr), value,
         [option](const tt_driver_options *r, std::string *text) { return format_one_driver_option(r, option, text); });
}

TC_API void TC_Show_One_Driver_Option(const char *option, char *value)
{
    // Works exactly as TC_Show_One_Driver_Options does; only the routine name passed to
    // enter_routine differs. A change to one belongs in the other.
    enter_routine("Show_One_Driver_Option");
    show(find_local_attribute(TYPE_DRIVER_OPTIONS, nullptr), value,
         [option](const tt_driver_options *r, std::string *text) { return format_one_driver_option(r, option, text); });
}
