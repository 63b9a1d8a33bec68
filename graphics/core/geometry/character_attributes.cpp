/*
 * character_attributes.cpp - the character attributes of text items: their
 * option grammar and the set and show entries (the records and the
 * arrays' upkeep are text_attributes.h).
 */
#include "geometry/text_attributes.h"

#include <cstring>

#include "attributes/size_units.h"
#include "database/change_marks.h"
#include "database/options.h"
#include "geometry/insert_frame.h"
#include "geometry/text.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"
#include "attributes/text_font.h"
#include "tolvar.h"
#include "attributes/driver_options.h"

namespace {

/* ---- character-attribute grammar ---- */

/* Size units of character sizes and offsets; "%" of the text's size. */
constexpr tt_option_keyword CHARACTER_UNIT_ROWS[] = {
    option_row(SIZE_UNIT_OBJECT, "oru", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_SUBSCREEN, "sru", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_WINDOW, "wru", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_PIXELS, "pixels", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_PIXELS, "pixel", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_PIXELS, "pxl", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_PIXELS, "px", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_POINTS, "points", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_POINTS, "point", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_POINTS, "pts", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_POINTS, "pt", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_PERCENT, "%", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_WORLD, "wsu", OPTION_NONE, 0, 0),
    option_row(SIZE_UNIT_WORLD, "world", OPTION_NONE, 0, 0),
};
// The row count is taken from the array itself, so a unit word added above is picked up without
// another edit.
constexpr tt_option_keyword_table CHARACTER_UNITS = {sizeof CHARACTER_UNIT_ROWS / sizeof CHARACTER_UNIT_ROWS[0],
                                                     CHARACTER_UNIT_ROWS};

/* Most names a "name" item takes. */
constexpr int16_t CHARACTER_NAMES_LIMIT = 9999;

/* Every attribute but the name may be given negated, which takes it off
 * the character again. */
constexpr tt_option_keyword CHARACTER_ROWS[] = {
    option_row(CHARACTER_NAME, "name", OPTION_NAME, -CHARACTER_NAMES_LIMIT, 0),
    option_row(CHARACTER_SIZE, "size", OPTION_UNITS, 1, 1, &CHARACTER_UNITS),
    option_row(CHARACTER_VERTICAL_OFFSET, "vertical offset", OPTION_UNITS, 1, 1, &CHARACTER_UNITS),
    option_row(CHARACTER_SLANT, "slant", OPTION_NUMBER, 1, 1),
    option_row(CHARACTER_WIDTH_SCALE, "width scale", OPTION_NUMBER, 1, 1),
    option_row(CHARACTER_ROTATION, "rotation", OPTION_TEXT, 1, 1),
    option_row(CHARACTER_OMITTED, "omitted", OPTION_NONE, 0, 1),
    option_row(CHARACTER_INVISIBLE, "invisible", OPTION_NONE, 0, 1),
    option_row(CHARACTER_ALL, "all", OPTION_NONE, 0, 0),
    option_row(CHARACTER_ALL, "everything", OPTION_NONE, 0, 0),
};

// The set and show entries both parse with this table, so a new row is accepted by both. It then
// also needs a case in parse_character_request and write_attribute, and a place in shown_order to
// be written out.
tt_option_table *character_table()
{
    return keyword_table(CHARACTER_ROWS, static_cast<int32_t>(sizeof CHARACTER_ROWS / sizeof CHARACTER_ROWS[0]));
}

// Guards each cast of item->values below. The cast follows the row's kind: tt_option_units for
// OPTION_UNITS, float for OPTION_NUMBER, tt_counted_text for OPTION_TEXT.
bool has_values(const tt_option_list *item) { return !item->negated && item->value_count > 0 && item->values; }

/* ---- character attributes ---- */

/* A parsed request: the attributes given, with their values. */
struct tt_character_request {
    // Codes the options mention, whether given or negated. Each of them is also in exactly one of
    // `values` (on) and `negated` (off).
    uint32_t mask;
    uint32_t values;
    uint32_t negated;
    // Owned by the request and released by free_request; an entry gets its own copy.
    tt_font_name *names;
    float size;
    float vertical_offset;
    float slant;
    float rotation;
    float width_scale;
    uint8_t size_units;
    uint8_t vertical_offset_units;
    // Has no code of its own in `values`; apply_character_request turns it into the
    // CHARACTER_ROTATION_FIXED bit of the entry's mask.
    bool rotation_fixed;
};

/* Reads "number [fixed]"; false when the text is neither. */
bool parse_rotation(const tt_counted_text &text, float *rotation, bool *fixed)
{
    // The text is counted, so every read below is bounded by `end` and not by a terminator.
    if (!text.text || text.length <= 0)
        return false;
    const char *cursor = text.text;
    const char *end = text.text + text.length;
    float value = 0;
    // A true answer from scan_float means that no number was read.
    if (scan_float(&cursor, end, &value))
        return false;
    while (cursor < end && *cursor == ' ')
        ++cursor;
    *fixed = false;
    // For "45 fixed  " the cursor now stands on the "f" with rest = 7; dropping the two trailing
    // blanks gives n = 5, the length of the word. Blanks alone after the number were already
    // skipped above, so "45  " is a plain rotation.
    if (cursor < end) {
        static const char word[] = "fixed";
        const size_t rest = static_cast<size_t>(end - cursor);
        size_t n = rest;
        while (n > 0 && cursor[n - 1] == ' ')
            --n;
        if (n != sizeof word - 1)
            return false;
        // Only the caller's text is folded, so `word` has to stay in the case that fold_char
        // produces.
        for (size_t i = 0; i < n; ++i)
            if (fold_char(cursor[i]) != word[i])
                return false;
        *fixed = true;
    }
    *rotation = value;
    return true;
}

// Clearing the pointer makes a second call harmless. The list is null when no name was given.
void free_request(tt_character_request *request)
{
    free_font_name_list(request->names);
    request->names = nullptr;
}

/* Parses the options of TC_MSet_Character_Attributes; false (nothing to
 * set) on a parse failure or a value out of range. */
bool parse_character_request(const char *options, tt_character_request *request)
{
    tt_option_list *list = nullptr;
    // Null options parse like an empty text. This return leaves *request untouched, so the caller
    // has to pass in a zeroed one.
    if (!option_parser(options ? options : "", character_table(), &list, 0))
        return false;
    *request = tt_character_request{};
    bool accepted = true;
    for (const tt_option_list *item = list; item && accepted; item = item->next) {
        const uint32_t code = static_cast<uint32_t>(item->row->code);
        // "all" is in the shared table for the show entry; in a set request it refuses the whole
        // text, including the items before it.
        if (code == CHARACTER_ALL) {
            accepted = false;
            break;
        }
        // The last mention of an attribute wins. A slant given with a value and then negated ends
        // with its bit set in `mask` and `negated` and clear in `values`.
        request->mask |= code;
        if (item->negated) {
            request->values &= ~code;
            request->negated |= code;
        } else {
            request->values |= code;
            request->negated &= ~code;
        }
        switch (code) {
        case CHARACTER_NAME:
            // A repeated name item replaces the earlier list, which would leak if it were not
            // freed first.
            free_font_name_list(request->names);
            accepted = read_font_name_list(item, &request->names);
            break;
        case CHARACTER_SIZE:
            if (has_values(item)) {
                const auto &u = *static_cast<const tt_option_units *>(item->values);
                // A size of zero or below refuses the whole request, not just this item. The
                // vertical offset has no such limit and may be negative.
                accepted = u.value > 0;
                request->size = u.value;
                request->size_units = static_cast<uint8_t>(u.units);
            }
            break;
        case CHARACTER_VERTICAL_OFFSET:
            // Reset first, so that a negated item leaves 0 and not the value of an earlier one.
            // Size needs no reset, because apply_character_request zeroes a removed size itself.
            request->vertical_offset = 0;
            request->vertical_offset_units = 0;
            if (has_values(item)) {
                const auto &u = *static_cast<const tt_option_units *>(item->values);
                request->vertical_offset = u.value;
                request->vertical_offset_units = static_cast<uint8_t>(u.units);
            }
            break;
        case CHARACTER_SLANT:
            request->slant = has_values(item) ? *static_cast<const float *>(item->values) : 0.0f;
            break;
        case CHARACTER_WIDTH_SCALE:
            request->width_scale = has_values(item) ? *static_cast<const float *>(item->values) : 0.0f;
            break;
        case CHARACTER_ROTATION:
            request->rotation = 0;
            request->rotation_fixed = false;
            if (has_values(item))
                accepted = parse_rotation(*static_cast<const tt_counted_text *>(item->values), &request->rotation,
                                          &request->rotation_fixed);
            break;
        default:
            break;
        }
    }
    // Freed on success and on refusal alike. The numbers have been copied into the request by now,
    // and the names are released separately.
    free_option_list(list);
    // The caller returns at once on false, so names read before the refusal have to be released
    // here.
    if (!accepted)
        free_request(request);
    return accepted;
}

/* Applies a request to one entry; answers whether the entry changed. */
bool apply_character_request(tt_character_attributes *entry, const tt_character_request &request)
{
    const uint32_t given = request.mask;
    // The fixed flag lives only in the entry's mask, so it is added to `mask` but not to `given`,
    // which is compared with the on/off bits in `values`.
    uint32_t mask = given | (request.rotation_fixed ? CHARACTER_ROTATION_FIXED : 0);
    // Catches an attribute the entry lacks and one that switches between on and off. An entry
    // whose slant is on, given a negated slant, has the mask bit already but differs in `values`.
    bool changed = (entry->mask & mask) != mask || (entry->values & given) != request.values;
    if ((given & CHARACTER_SIZE) &&
        (entry->size != request.size || entry->size_units != request.size_units))
        changed = true;
    if ((given & CHARACTER_VERTICAL_OFFSET) && (entry->vertical_offset != request.vertical_offset ||
                                                entry->vertical_offset_units != request.vertical_offset_units))
        changed = true;
    if ((given & CHARACTER_SLANT) && entry->slant != request.slant)
        changed = true;
    if ((given & CHARACTER_WIDTH_SCALE) && entry->width_scale != request.width_scale)
        changed = true;
    if (given & CHARACTER_ROTATION) {
        // The mask test above notices a fixed flag that must be added, but not one that must go;
        // this comparison covers both.
        const bool fixed = (entry->mask & CHARACTER_ROTATION_FIXED) != 0;
        if (entry->rotation != request.rotation || fixed != request.rotation_fixed)
            changed = true;
    }
    if ((given & CHARACTER_NAME) && !equal_font_name_lists(entry->names, request.names))
        changed = true;
    // Attributes taken off: size, offset, omitted and invisible leave the
    // character; slant, width scale and rotation stay given as "off".
    constexpr uint32_t removable = CHARACTER_SIZE | CHARACTER_VERTICAL_OFFSET | CHARACTER_OMITTED | CHARACTER_INVISIBLE;
    // A negated slant keeps its mask bit and loses its `values` bit, so it is shown as "off". A
    // negated omitted loses both and is not shown.
    const uint32_t removed = request.negated & removable;
    if (removed & entry->mask)
        changed = true;
    if (!changed)
        return false;

    entry->mask |= mask & ~removed;
    // Bits outside `given` keep their state, so attributes the request does not mention survive
    // it.
    entry->values = (entry->values & ~given) | request.values;
    entry->mask &= ~removed;
    entry->values &= ~removed;
    if (given & CHARACTER_ROTATION) {
        entry->rotation = request.rotation;
        // The mask update above can only add the fixed flag, so a rotation given without "fixed"
        // has to take it off here.
        if (!request.rotation_fixed)
            entry->mask &= ~CHARACTER_ROTATION_FIXED;
    }
    // The entry owns its names, and the caller frees the request's list afterwards, hence the
    // copy. A request without a list leaves the entry's names alone.
    if ((given & CHARACTER_NAME) && request.names) {
        free_font_name_list(entry->names);
        entry->names = copy_font_name_list(request.names);
    }
    if ((given & CHARACTER_SIZE) && !(removed & CHARACTER_SIZE)) {
        entry->size = request.size;
        entry->size_units = request.size_units;
    }
    if (removed & CHARACTER_SIZE) {
        entry->size = 0;
        entry->size_units = 0;
    }
    // Needs no branch for removal: the parser leaves 0 and units 0 in the request for a negated
    // offset.
    if (given & CHARACTER_VERTICAL_OFFSET) {
        entry->vertical_offset = request.vertical_offset;
        entry->vertical_offset_units = request.vertical_offset_units;
    }
    if (given & CHARACTER_SLANT)
        entry->slant = request.slant;
    if (given & CHARACTER_WIDTH_SCALE)
        entry->width_scale = request.width_scale;
    return true;
}

/* The family word of a generic font-name kind. */
const char *family_word(int32_t kind)
{
// Expands to one `if` per row of TT_FONT_NAME_KINDS, so a kind added to that list is known here
// too. A kind outside it gives an empty word.
#define TT_FAMILY_WORD(name, value, text) \
    if (kind == value)                    \
        return text;
    TT_FONT_NAME_KINDS(TT_FAMILY_WORD)
#undef TT_FAMILY_WORD
    return "";
}

/* A name list as "name,name": named fonts quoted when they must be, the
 * generic families by their words. Null when it does not fit. */
char *write_font_names(char *out, char *end, const tt_font_name *names)
{
    // Every name is written with a comma after it, and a null from the formatter ends the loop.
    // Generic names "a" and "b" give "a,b,", and stepping back one leaves the end on the last
    // comma, where the next text or the terminator overwrites it. An empty list writes nothing.
    char *p = out;
    for (const tt_font_name *n = names; n && p; n = n->next)
        p = n->kind == FONT_NAME_NAMED ? core_formatter(p, end, "%qn,", &n->name)
                                       : core_formatter(p, end, "%s,", family_word(n->kind));
    if (p && p > out)
        --p;  // the last comma
    return p;
}

/* The attribute codes an option string asks to show; 0 when it does not
 * parse. */
uint32_t requested_attributes(const char *name)
{
    tt_option_list *list = nullptr;
    // Parsed for names only, as the caller asks which attributes to show and gives no values for
    // them.
    if (!option_parser(name ? name : "", character_table(), &list, PARSE_NAMES_ONLY))
        return 0;
    uint32_t codes = 0;
    for (const tt_option_list *item = list; item; item = item->next)
        codes |= static_cast<uint32_t>(item->row->code);
    free_option_list(list);
    return codes;
}

/* Writes one attribute's value into [out, end); null when it does not
 * fit. */
char *write_attribute(char *out, char *end, const tt_character_attributes &entry, uint32_t code)
{
    static const char off[] = "off";
    static const char on[] = "on";
    // core_formatter takes the address of a float, not its value as printf does. The caller has
    // already checked the entry's mask, so a clear `values` bit here means the attribute was given
    // as off.
    switch (code) {
    case CHARACTER_NAME:
        return write_font_names(out, end, entry.names);
    case CHARACTER_SIZE:
        return write_size_with_units(out, end, tt_size_value{entry.size, entry.size_units});
    case CHARACTER_VERTICAL_OFFSET:
        return write_size_with_units(out, end, tt_size_value{entry.vertical_offset, entry.vertical_offset_units});
    case CHARACTER_SLANT:
        return entry.values & code ? core_formatter(out, end, "%f", &entry.slant) : core_formatter(out, end, "%s", off);
    case CHARACTER_WIDTH_SCALE:
        return entry.values & code ? core_formatter(out, end, "%f", &entry.width_scale)
                                   : core_formatter(out, end, "%s", off);
    case CHARACTER_ROTATION:
        if (!(entry.values & code))
            return core_formatter(out, end, "%s", off);
        // Written in the form parse_rotation reads, number first and then the word.
        return core_formatter(out, end, entry.mask & CHARACTER_ROTATION_FIXED ? "%f fixed" : "%f", &entry.rotation);
    // Negating either of these removes its mask bit, so an entry that gets here has it on and
    // there is no "off" to write.
    case CHARACTER_OMITTED:
    case CHARACTER_INVISIBLE:
        return core_formatter(out, end, "%s", on);
    default:
        return out;
    }
}

/* The bound of a caller's result text, terminator included. */
int32_t result_bound()
{
    return result_string_length();
}

/* The order the attributes are written in. */
constexpr uint32_t shown_order[] = {CHARACTER_NAME,        CHARACTER_SIZE,     CHARACTER_VERTICAL_OFFSET,
                                    CHARACTER_SLANT,       CHARACTER_WIDTH_SCALE, CHARACTER_ROTATION,
                                    CHARACTER_OMITTED,     CHARACTER_INVISIBLE};

} // namespace

/* ---- character-attribute entry points ---- */

TC_API void TC_MSet_Character_Attributes(TC_Key key, int32_t offset, const char *options)
{
    enter_routine("MSet_Character_Attributes");
    tt_character_request request{};
    // The text is parsed before the insert section is opened, so a refused one never touches the
    // database.
    if (!parse_character_request(options, &request))
        return;
    {
        tt_geometry_insert_section section;
        auto *text = section.refused() ? nullptr : reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT));
        // A text without codes counts as having no characters, which makes every offset fail the
        // range check below.
        const int32_t count = text && text->codes ? text->character_count : 0;
        if (text && offset >= 0 && offset < count) {
            // The array is made at the first request for any character of the text, one entry per
            // character. It must be zeroed, because a mask of 0 means a character without
            // attributes.
            if (!text->character_attributes)
                text->character_attributes = static_cast<tt_character_attributes *>(
                    pool_alloc_zeroed(sizeof(tt_character_attributes) * static_cast<size_t>(count)));
            tt_character_attributes &entry = text->character_attributes[offset];
            // attributed_count is the number of entries with a non-zero mask, so only a change
            // between zero and non-zero moves it.
            const bool had = entry.mask != 0;
            const bool changed = apply_character_request(&entry, request);
            const bool has = entry.mask != 0;
            if (!had && has)
                ++text->attributed_count;
            else if (had && !has)
                --text->attributed_count;
            // When the last attributed character loses its attributes the count goes from 1 to 0
            // and the whole array is released. An empty request on a text without attributes also
            // ends here, dropping the array just made. `entry` refers into that array and must not
            // be used after this.
            if (text->attributed_count <= 0) {
                text->attributed_count = 0;
                free_character_attributes(text->character_attributes, count);
                text->character_attributes = nullptr;
            }
            tt_object_header *item = &text->geometry.header;
            // The mark may consist of several bits, so the test asks whether all of them are set
            // already; only then is marking skipped.
            if (changed && (item->change_flags & TEXT_MARK_CHARACTERS) != TEXT_MARK_CHARACTERS)
                mark_changed_and_update(item, TEXT_MARK_CHARACTERS);
        }
    }
    // Reached for a refused section, a wrong key or an offset out of range too, so the names are
    // released on each of these paths.
    free_request(&request);
}

TC_API void TC_Show_One_Character_Attribute(TC_Key key, int32_t offset, const char *name, char *out)
{
    enter_routine("TFC_Show_One_Character_Attribut");
    if (!out)
        return;
    // `out` is left as it was when the names do not parse, the key is not a text, the text has no
    // attributes or the offset is out of range. A character that merely lacks the wanted
    // attributes gives an empty string.
    uint32_t wanted = requested_attributes(name);
    if (!wanted)
        return;
    tt_shared_database_section lock;
    auto *text = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT));
    const int32_t count = text && text->codes ? text->character_count : 0;
    if (!text || !text->character_attributes || offset < 0 || offset >= count)
        return;
    const tt_character_attributes &entry = text->character_attributes[offset];
    // Keeps the last byte for the terminator: with a bound of 100 the values end at out + 99 at
    // the latest, which is where the terminator then goes.
    char *end = out + (result_bound() - 1);
    char *p = out;
    for (uint32_t code : shown_order) {
        if (!(wanted & code) || !(entry.mask & code))
            continue;
        char *after = write_attribute(p, end, entry, code);
        // A value that does not fit is dropped whole. `p` still stands after the previous one, so
        // the terminator cuts off anything partly written.
        if (!after)
            break;
        p = after;
    }
    *p = '\0';
}

// Counts characters, not attributes: one with both a size and a slant counts once. *count is left
// unchanged when the key is not a text.
TC_API void TC_Show_Character_Attribute_Count(TC_Key key, int32_t *count)
{
    enter_routine("TC_Show_Character_Attribute_Count");
    tt_shared_database_section lock;
    if (auto *text = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT)))
        if (count)
            *count = text->attributed_count;
}
