/*
 * text_font_format.cpp - the text font attribute written back as an
 * option string, one option's value, and the Show entries.
 *
 * Relies on the core formatter for numbers ("%f") and quoted names
 * ("%qn"); the result reaches the caller through copy_result_string,
 * bounded by the "c string length" option.
 */
#include <cstring>
#include <string>
#include <vector>

#include "attributes/driver_options.h"
#include "attributes/net_lookup.h"
#include "attributes/size_units.h"
#include "attributes/text_font.h"
#include "database/options.h"
#include "runtime/format.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// The formatter reads the float through its address and returns the end of what it wrote. The
// string is built from buffer to that end, so no terminating zero is needed, and a null end gives
// an empty string.
std::string text_f(float value)
{
    char buffer[64];
    char *end = core_formatter(buffer, buffer + sizeof buffer, "%f", &value);
    return end ? std::string(buffer, end) : std::string();
}

/* A value with its unit: "%f" and, when a unit is stored, a blank and the
 * unit's name. */
std::string with_units(float value, uint8_t units)
{
    std::string text = text_f(value);
    // The stored unit decides whether a unit is written, not the value: a size of 0 with a unit
    // keeps it, and unit code 0 leaves the bare number.
    if (units) {
        text += ' ';
        text += size_unit_name(units);
    }
    return text;
}

// The scratch string has two bytes for every byte of the name plus 8, so a 10-byte name gets 28.
// It is then cut back to the end the formatter returned, or to nothing when that end is null.
std::string quoted_name(const tt_counted_text &name)
{
    std::string out(static_cast<size_t>(name.length) * 2 + 8, '\0');
    char *end = core_formatter(out.data(), out.data() + out.size(), "%qn", &name);
    out.resize(end ? static_cast<size_t>(end - out.data()) : 0);
    return out;
}

// The kinds table expands to one test per row, so a row added there is picked up here. A kind
// without a row gives an empty word.
const char *family_word(int32_t kind)
{
#define TT_FONT_NAME_WORD(name, value, text) \
    if (kind == value)                       \
        return text;
    TT_FONT_NAME_KINDS(TT_FONT_NAME_WORD)
#undef TT_FONT_NAME_WORD
    return "";
}

/* One name of a list: a named font quoted when it must be (or as it is
 * with `plain`), a generic family by its word. */
std::string name_text(const tt_font_name *node, bool plain)
{
    // For a generic family only the kind is read; the node's name text is never touched.
    if (node->kind != FONT_NAME_NAMED)
        return family_word(node->kind);
    // The name is copied by its counted length. Null text is caught first because a std::string
    // must not be built from a null pointer.
    if (plain)
        return node->name.text ? std::string(node->name.text, static_cast<size_t>(node->name.length)) : std::string();
    return quoted_name(node->name);
}

// TEXT_FONT_CHOICE_UNSET (255) matches no row and would come out as "default", the same word as a
// real choice of 0. Callers must therefore test for unset first, as choice_items does.
const char *renderer_word(uint8_t choice)
{
#define TT_RENDERER_WORD(name, value, text) \
    if (choice == value)                    \
        return text;
    TT_TEXT_RENDERERS(TT_RENDERER_WORD)
#undef TT_RENDERER_WORD
    return "default";
}

// Here "default" is choice 2, while 0 is "bitmap". An unset byte would also fall through to
// "default", so it has to be filtered out before the call.
const char *preference_word(uint8_t choice)
{
#define TT_PREFERENCE_WORD(name, value, text) \
    if (choice == value)                      \
        return text;
    TT_TEXT_PREFERENCES(TT_PREFERENCE_WORD)
#undef TT_PREFERENCE_WORD
    return "default";
}

const char *greeking_word(uint8_t mode)
{
#define TT_GREEKING_WORD(name, value, text) \
    if (mode == value)                      \
        return text;
    TT_GREEKING_MODES(TT_GREEKING_WORD)
#undef TT_GREEKING_WORD
    return "none";
}

/* The items of a renderer or preference group, each without its comma:
 * the single word when both choices are equal and no cutoff is stored;
 * otherwise the choices given (equal ones once as a plain word) and the
 * cutoff. */
std::vector<std::string> choice_items(const uint8_t choices[2], float cutoff, uint8_t cutoff_units,
                                      const char *(*word)(uint8_t))
{
    std::vector<std::string> items;
    const uint8_t smaller = choices[TEXT_FONT_SMALLER], larger = choices[TEXT_FONT_LARGER];
    // Two unset bytes are equal as well, so equality alone is not enough: without the second test,
    // a group with no choices would be written as "default". With renderers {1, 1} the list is
    // just "driver"; with {1, 2} it is "smaller=driver" and "larger=truetype".
    if (smaller == larger && smaller != TEXT_FONT_CHOICE_UNSET) {
        items.emplace_back(word(smaller));
    } else {
        if (smaller != TEXT_FONT_CHOICE_UNSET)
            items.push_back(std::string("smaller=") + word(smaller));
        if (larger != TEXT_FONT_CHOICE_UNSET)
            items.push_back(std::string("larger=") + word(larger));
    }
    // The units byte tells whether a cutoff was given, so a stored 0 is still reported, as "no
    // cutoff" and without its unit. With both choices unset and no cutoff units the list stays
    // empty, which callers must expect.
    if (cutoff_units)
        items.push_back(cutoff == 0.0f ? std::string("no cutoff") : "cutoff=" + with_units(cutoff, cutoff_units));
    return items;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items) {
        if (!out.empty())
            out += ',';
        out += item;
    }
    return out;
}

// Anything but the two named codes, including 0 for not given, reads as "on". These are bare
// values for the one-option report; format_text_font words the same codes as "transforms" and "no
// transforms".
std::string transforms_text(uint8_t transforms)
{
    switch (transforms) {
    case TEXT_FONT_TRANSFORMS_NONE: return "off";
    case TEXT_FONT_TRANSFORMS_POSITION: return "character position only";
    default: return "on";
    }
}

/* The on-off options written back, in their order. */
struct tt_flag_word {
    uint32_t bit;
    const char *name;
};
// Array order is output order. Uniform spacing is also an on-off option but is written separately,
// after the preference group.
constexpr tt_flag_word decorations[] = {
    {TEXT_FONT_OUTLINE, "outline"}, {TEXT_FONT_UNDERLINE, "underline"}, {TEXT_FONT_STRIKETHROUGH, "strikethrough"},
    {TEXT_FONT_FILL_EDGES, "fill edges"}, {TEXT_FONT_OVERLINE, "overline"}, {TEXT_FONT_BOLD, "bold"},
    {TEXT_FONT_ITALIC, "italic"},
};

/* The names of the one-option report, with their options. */
struct tt_option_name {
    const char *name;
    uint32_t bit;
};
// Names are compared exactly with the trimmed and folded key, so rows must be lower case with
// single blanks. Several spellings may share a bit, as the three for strikethrough do. Follow path
// has no row: it is reported through "rotation".
constexpr tt_option_name option_names[] = {
    {"name", TEXT_FONT_NAME},
    {"size", TEXT_FONT_SIZE},
    {"size tolerance", TEXT_FONT_SIZE_TOLERANCE},
    {"extra space", TEXT_FONT_EXTRA_SPACE},
    {"greeking limit", TEXT_FONT_GREEKING_LIMIT},
    {"bold", TEXT_FONT_BOLD},
    {"italic", TEXT_FONT_ITALIC},
    {"outline", TEXT_FONT_OUTLINE},
    {"overline", TEXT_FONT_OVERLINE},
    {"underline", TEXT_FONT_UNDERLINE},
    {"fill edges", TEXT_FONT_FILL_EDGES},
    {"uniform spacing", TEXT_FONT_UNIFORM_SPACING},
    {"strikethrough", TEXT_FONT_STRIKETHROUGH},
    {"strike through", TEXT_FONT_STRIKETHROUGH},
    {"strike-through", TEXT_FONT_STRIKETHROUGH},
    {"transform", TEXT_FONT_TRANSFORMS},
    {"transforms", TEXT_FONT_TRANSFORMS},
    {"rotation", TEXT_FONT_ROTATION},
    {"slant", TEXT_FONT_SLANT},
    {"width scale", TEXT_FONT_WIDTH_SCALE},
    {"line spacing", TEXT_FONT_LINE_SPACING},
    {"greeking mode", TEXT_FONT_GREEKING_MODE},
    {"renderer", TEXT_FONT_RENDERER},
    {"preference", TEXT_FONT_PREFERENCE},
    {"text preference", TEXT_FONT_PREFERENCE},
};

// Takes over the reference in `found` and gives it back on every path after the null check. The
// release comes last because `write` reads the record. The caller's buffer stays untouched when
// there is no attribute, the type differs or `write` returns false.
template <typename W> void show(tt_object_header *found, char *out, W write)
{
    if (!found)
        return;
    std::string text;
    if (found->type == TYPE_TEXT_FONT && write(reinterpret_cast<const tt_text_font *>(found), &text) && out)
        copy_result_string(out, text.c_str(), static_cast<int32_t>(text.size()), -1);
    release_reference(found);
}

} // namespace

std::string format_text_font(const tt_text_font *r)
{
    const uint32_t m = r->mask, v = r->values;
    std::string out;
    // Every item is added with a trailing comma, so no item needs to know whether another follows;
    // the last comma is removed at the end.
    auto item = [&out](const std::string &text) {
        out += text;
        out += ',';
    };
    // The mask bit alone is not enough: a record can have it with a null list, and the option is
    // then left out.
    if ((m & TEXT_FONT_NAME) && r->names) {
        if (!r->names->next) {
            item("name=" + name_text(r->names, false));
        } else {
            std::string list = "name=(";
            // The last node supplies the closing parenthesis instead of a comma, so a named font
            // Ab followed by the roman family gives name=(Ab,roman) if Ab needs no quotes.
            for (const tt_font_name *n = r->names; n; n = n->next)
                list += name_text(n, false) + (n->next ? "," : ")");
            item(list);
        }
    }
    if (m & TEXT_FONT_SIZE)
        item("size=" + with_units(r->size, r->size_units));
    if (m & TEXT_FONT_SIZE_TOLERANCE)
        item("size tolerance=" + with_units(r->size_tolerance, r->size_tolerance_units));
    if (m & TEXT_FONT_TRANSFORMS)
        item(r->transforms == TEXT_FONT_TRANSFORMS_NONE       ? "no transforms"
             : r->transforms == TEXT_FONT_TRANSFORMS_POSITION ? "transforms=character position only"
                                                             : "transforms");
    // Follow path counts only when it is both in the mask and on; given negated, the stored angle
    // is written instead. It is looked at only when the rotation bit is set too.
    if (m & TEXT_FONT_ROTATION)
        item((m & v & TEXT_FONT_FOLLOW_PATH) ? std::string("rotation=follow path") : "rotation=" + text_f(r->rotation));
    if (m & TEXT_FONT_WIDTH_SCALE)
        item("width scale=" + text_f(r->width_scale));
    if (m & TEXT_FONT_SLANT)
        item("slant=" + text_f(r->slant) + " degrees");
    for (const tt_flag_word &d : decorations)
        if (m & d.bit)
            item(std::string((v & d.bit) ? "" : "no ") + d.name);
    if (m & TEXT_FONT_RENDERER) {
        const auto items = choice_items(r->renderers, r->renderer_cutoff, r->renderer_cutoff_units, renderer_word);
        // The list is empty when the mask names the renderer but neither a choice nor a cutoff is
        // stored; items[0] would then not exist, so the option is skipped. Parentheses appear only
        // around two or more items.
        if (!items.empty())
            item("renderer=" + (items.size() > 1 ? "(" + joined(items) + ")" : items[0]));
    }
    if (m & TEXT_FONT_PREFERENCE) {
        const auto items =
            choice_items(r->preferences, r->preference_cutoff, r->preference_cutoff_units, preference_word);
        if (!items.empty())
            item("preference=" + (items.size() > 1 ? "(" + joined(items) + ")" : items[0]));
    }
    if (m & TEXT_FONT_UNIFORM_SPACING)
        item((v & TEXT_FONT_UNIFORM_SPACING) ? "uniform spacing" : "no uniform spacing");
    if (m & TEXT_FONT_EXTRA_SPACE)
        item("extra space=" + with_units(r->extra_space, r->extra_space_units));
    if (m & TEXT_FONT_GREEKING_LIMIT)
        item("greeking limit=" + with_units(r->greeking_limit, r->greeking_limit_units));
    if (m & TEXT_FONT_GREEKING_MODE)
        item(std::string("greeking mode=") + greeking_word(r->greeking_mode));
    if (m & TEXT_FONT_LINE_SPACING)
        item("line spacing=" + text_f(r->line_spacing));
    // A record with nothing to write leaves the string empty, and pop_back on an empty string is
    // undefined.
    if (!out.empty())
        out.pop_back();
    return out;
}

bool format_one_text_font_option(const tt_text_font *r, const char *name, std::string *out)
{
    if (!r || !name)
        return false;
    tt_counted_text trimmed{nullptr, 0};
    trim_blanks(name, &trimmed);
    uint32_t bit = 0;
    std::string key;
    // The key is a copy of the trimmed text, so it stays usable after free_counted_text.
    if (trimmed.length > 0)
        key.assign(trimmed.text, static_cast<size_t>(trimmed.length));
    free_counted_text(&trimmed);
    for (const tt_option_name &o : option_names)
        if (key == o.name)
            bit = o.bit;
    // A bit of 0 means no row matched the key. Both refusals come before *out is assigned.
    if (!bit || !(r->mask & bit))
        return false;
    const bool on = (r->values & bit) != 0;
    switch (bit) {
    case TEXT_FONT_NAME: {
        if (!r->names)
            return false;
        // A single name is returned as its raw bytes, without quotes, while names inside a list
        // are quoted where needed.
        if (!r->names->next) {
            *out = name_text(r->names, true);
            break;
        }
        std::string list = "(";
        for (const tt_font_name *n = r->names; n; n = n->next)
            list += name_text(n, false) + (n->next ? "," : ")");
        *out = list;
        break;
    }
    case TEXT_FONT_SIZE: *out = with_units(r->size, r->size_units); break;
    case TEXT_FONT_SIZE_TOLERANCE: *out = with_units(r->size_tolerance, r->size_tolerance_units); break;
    case TEXT_FONT_EXTRA_SPACE: *out = with_units(r->extra_space, r->extra_space_units); break;
    case TEXT_FONT_GREEKING_LIMIT: *out = with_units(r->greeking_limit, r->greeking_limit_units); break;
    case TEXT_FONT_TRANSFORMS: *out = transforms_text(r->transforms); break;
    case TEXT_FONT_ROTATION:
        *out = (r->mask & r->values & TEXT_FONT_FOLLOW_PATH) ? std::string("follow path") : text_f(r->rotation);
        break;
    case TEXT_FONT_SLANT: *out = text_f(r->slant) + " degrees"; break;
    case TEXT_FONT_WIDTH_SCALE: *out = text_f(r->width_scale); break;
    case TEXT_FONT_LINE_SPACING: *out = text_f(r->line_spacing); break;
    case TEXT_FONT_GREEKING_MODE: *out = greeking_word(r->greeking_mode); break;
    // Unlike the full string, the group has no parentheses here. With nothing stored in it the
    // result is an empty string, and the call still succeeds.
    case TEXT_FONT_RENDERER:
        *out = joined(choice_items(r->renderers, r->renderer_cutoff, r->renderer_cutoff_units, renderer_word));
        break;
    case TEXT_FONT_PREFERENCE:
        *out = joined(choice_items(r->preferences, r->preference_cutoff, r->preference_cutoff_units, preference_word));
        break;
    // The plain on-off options land here. A new row in option_names for an option that carries a
    // value needs its own case, or it would be reported as "on" or "off".
    default: *out = on ? "on" : "off"; break;
    }
    return true;
}

/* ---- entry points ---- */

TC_API void TC_Show_Text_Font(char *options)
{
    enter_routine("Show_Text_Font");
    // The writer always succeeds, so a record that sets nothing still copies an empty string to
    // the caller; without an attribute on the open item nothing is copied.
    show(find_local_attribute(TYPE_TEXT_FONT, nullptr), options, [](const tt_text_font *r, std::string *text) {
        *text = format_text_font(r);
        return true;
    });
}

TC_API void TC_Show_One_Text_Font(const char *option, char *value)
{
    enter_routine("Show_One_Text_Font");
    // The lambda holds only the caller's option pointer, which is enough because show runs it
    // before returning. An unknown or unset option makes it return false, and `value` is left as
    // it was.
    show(find_local_attribute(TYPE_TEXT_FONT, nullptr), value, [option](const tt_text_font *r, std::string *text) {
        return format_one_text_font_option(r, option, text);
    });
}
