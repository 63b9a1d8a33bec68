/*
 * text_font.cpp - the text font keyword table and parser, the builder and
 * the net merge of type 26, its release and copy rules, and the set
 * entry points. The writers and Show entries are text_font_format.cpp.
 *
 * Relies on the option parser, the attribute store and net lookup. A
 * parse builds a flat image on the stack; only its font-name list is pool
 * memory, handed to the first record built from it.
 */
#include "attributes/text_font.h"

#include <cmath>
#include <cstring>

#include "attributes/attributes.h"
#include "attributes/driver_options.h"
#include "attributes/size_units.h"
#include "attributes/unset.h"
#include "database/copy.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/search_types.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Table codes are signed while the option masks are unsigned; bits_of turns the code back when an
// item is applied.
constexpr int32_t code(uint32_t bits) { return static_cast<int32_t>(bits); }
// Takes the row count from sizeof, so it needs the array itself and would count wrongly on a
// pointer.
#define TABLE_OF(rows) tt_option_keyword_table{static_cast<int32_t>(sizeof rows / sizeof rows[0]), rows}
#define WORD(value, name) option_row(value, name, OPTION_NONE, 0, 0)

/* Unit words of sizes; the tolerance also takes percent. */
#define SIZE_UNIT_ROWS                                                                                        \
    WORD(SIZE_UNIT_OBJECT, "oru"), WORD(SIZE_UNIT_SUBSCREEN, "sru"), WORD(SIZE_UNIT_WINDOW, "wru"),            \
        WORD(SIZE_UNIT_PIXELS, "px"), WORD(SIZE_UNIT_PIXELS, "pxl"), WORD(SIZE_UNIT_PIXELS, "pixel"),          \
        WORD(SIZE_UNIT_PIXELS, "pixels"), WORD(SIZE_UNIT_POINTS, "pt"), WORD(SIZE_UNIT_POINTS, "pts"),         \
        WORD(SIZE_UNIT_POINTS, "point"), WORD(SIZE_UNIT_POINTS, "points"), WORD(SIZE_UNIT_WORLD, "wsu"),       \
        WORD(SIZE_UNIT_WORLD, "world")
// Several spellings share one unit code, and the record stores only the code, so the spelling used
// is not kept.
const tt_option_keyword size_unit_rows[] = {SIZE_UNIT_ROWS};
const tt_option_keyword_table size_units = TABLE_OF(size_unit_rows);
const tt_option_keyword tolerance_unit_rows[] = {SIZE_UNIT_ROWS, WORD(SIZE_UNIT_PERCENT, "%")};
const tt_option_keyword_table tolerance_units = TABLE_OF(tolerance_unit_rows);
#undef SIZE_UNIT_ROWS

/* A slant is a number of degrees, the word optional. */
const tt_option_keyword degree_rows[] = {WORD(0, ""), WORD(0, "deg"), WORD(0, "degree"), WORD(0, "degrees")};
// All the words carry code 0 and the slant case in apply_item reads only the number, so the word
// makes no difference to the stored value.
const tt_option_keyword_table degree_words = TABLE_OF(degree_rows);

const tt_option_keyword greeking_rows[] = {
    WORD(GREEKING_MODE_NONE, "none"),   WORD(GREEKING_MODE_NONE, "off"),   WORD(GREEKING_MODE_NONE, "no"),
    WORD(GREEKING_MODE_NONE, "false"),  WORD(GREEKING_MODE_LINES, "lines"), WORD(GREEKING_MODE_LINES, "on"),
    WORD(GREEKING_MODE_LINES, "yes"),   WORD(GREEKING_MODE_LINES, "true"), WORD(GREEKING_MODE_BOX, "box"),
};
// The words for on and yes choose lines, so box is reached only by its own name.
const tt_option_keyword_table greeking_modes = TABLE_OF(greeking_rows);

const tt_option_keyword transform_rows[] = {
    WORD(TEXT_FONT_TRANSFORMS_FULL, "on"),
    WORD(TEXT_FONT_TRANSFORMS_FULL, "full"),
    WORD(TEXT_FONT_TRANSFORMS_NONE, "off"),
    WORD(TEXT_FONT_TRANSFORMS_NONE, "none"),
    WORD(TEXT_FONT_TRANSFORMS_POSITION, "character position only"),
    WORD(TEXT_FONT_TRANSFORMS_POSITION, "cpo"),
};
const tt_option_keyword_table transform_kinds = TABLE_OF(transform_rows);

/* Items of a renderer or preference list. A choice word's code is its
 * value with CHOICE_WORD added. */
constexpr int32_t CHOICE_SMALLER = 1, CHOICE_LARGER = 2, CHOICE_CUTOFF = 3, CHOICE_WORD = 0x100;

// The words are a macro because they appear twice: directly in the item table, where one sets both
// choices, and in the nested table behind "smaller" and "larger", where one sets a single choice.
// CHOICE_WORD keeps their codes apart from the item codes 1 to 3 and is masked off with 0xff, so a
// choice value must fit in eight bits.
#define RENDERER_WORDS                                                                                        \
    WORD(CHOICE_WORD | TEXT_RENDERER_DEFAULT, "default"), WORD(CHOICE_WORD | TEXT_RENDERER_DRIVER, "driver"),   \
        WORD(CHOICE_WORD | TEXT_RENDERER_TRUETYPE, "truetype"),                                               \
        WORD(CHOICE_WORD | TEXT_RENDERER_DEFINED, "defined")
// Here "driver" is another word for the default, unlike in the renderer list, where it is a choice
// of its own.
#define PREFERENCE_WORDS                                                                                      \
    WORD(CHOICE_WORD | TEXT_PREFER_DEFAULT, "default"), WORD(CHOICE_WORD | TEXT_PREFER_DEFAULT, "driver"),      \
        WORD(CHOICE_WORD | TEXT_PREFER_BITMAP, "bitmap"), WORD(CHOICE_WORD | TEXT_PREFER_BITMAP, "bitmaps"),   \
        WORD(CHOICE_WORD | TEXT_PREFER_BITMAP, "raster"), WORD(CHOICE_WORD | TEXT_PREFER_BITMAP, "rasters"),   \
        WORD(CHOICE_WORD | TEXT_PREFER_OUTLINE, "outline"), WORD(CHOICE_WORD | TEXT_PREFER_OUTLINE, "outlines"), \
        WORD(CHOICE_WORD | TEXT_PREFER_OUTLINE, "vector"), WORD(CHOICE_WORD | TEXT_PREFER_OUTLINE, "vectors"), \
        WORD(CHOICE_WORD | TEXT_PREFER_OUTLINE, "area"), WORD(CHOICE_WORD | TEXT_PREFER_OUTLINE, "areas")

const tt_option_keyword renderer_word_rows[] = {RENDERER_WORDS};
const tt_option_keyword_table renderer_words = TABLE_OF(renderer_word_rows);
const tt_option_keyword renderer_item_rows[] = {
    RENDERER_WORDS,
    option_row(CHOICE_SMALLER, "smaller", OPTION_NESTED, 1, 0, &renderer_words),
    option_row(CHOICE_LARGER, "larger", OPTION_NESTED, 1, 0, &renderer_words),
    option_row(CHOICE_CUTOFF, "cutoff", OPTION_UNITS, 1, 1, &size_units),
};
const tt_option_keyword_table renderer_items = TABLE_OF(renderer_item_rows);

const tt_option_keyword preference_word_rows[] = {PREFERENCE_WORDS};
const tt_option_keyword_table preference_words = TABLE_OF(preference_word_rows);
const tt_option_keyword preference_item_rows[] = {
    PREFERENCE_WORDS,
    option_row(CHOICE_SMALLER, "smaller", OPTION_NESTED, 1, 0, &preference_words),
    option_row(CHOICE_LARGER, "larger", OPTION_NESTED, 1, 0, &preference_words),
    option_row(CHOICE_CUTOFF, "cutoff", OPTION_UNITS, 1, 1, &size_units),
};
const tt_option_keyword_table preference_items = TABLE_OF(preference_item_rows);
#undef RENDERER_WORDS
#undef PREFERENCE_WORDS

#define FLAG(bits, name) option_row(code(bits), name, OPTION_NONE, 0, 1)
// The code of each row is the option's bit in the record's mask and values words, so synonyms such
// as "transform" and "transforms" reach the same case of apply_item. A rotation is taken as a name
// rather than a number because it may also be the words "follow path". A new valued option needs a
// row here, a case in apply_item, and its part in same_settings and take_unnamed_options.
const tt_option_keyword text_font_rows[] = {
    option_row(code(TEXT_FONT_NAME), "name", OPTION_NAME, -TEXT_FONT_NAME_LIMIT, 0),
    option_row(code(TEXT_FONT_SIZE), "size", OPTION_UNITS, 1, 0, &size_units),
    option_row(code(TEXT_FONT_SIZE_TOLERANCE), "size tolerance", OPTION_UNITS, 1, 1, &tolerance_units),
    option_row(code(TEXT_FONT_GREEKING_LIMIT), "greeking limit", OPTION_UNITS, 1, 1, &size_units),
    option_row(code(TEXT_FONT_GREEKING_MODE), "greeking mode", OPTION_NESTED, 1, 1, &greeking_modes),
    option_row(code(TEXT_FONT_TRANSFORMS), "transform", OPTION_NESTED, -1, 1, &transform_kinds),
    option_row(code(TEXT_FONT_TRANSFORMS), "transforms", OPTION_NESTED, -1, 1, &transform_kinds),
    option_row(code(TEXT_FONT_ROTATION), "rotation", OPTION_NAME, 1, 1),
    option_row(code(TEXT_FONT_WIDTH_SCALE), "width scale", OPTION_NUMBER, 1, 1),
    option_row(code(TEXT_FONT_LINE_SPACING), "line spacing", OPTION_NUMBER, 1, 0),
    option_row(code(TEXT_FONT_EXTRA_SPACE), "extra space", OPTION_UNITS, 1, 1, &size_units),
    option_row(code(TEXT_FONT_SLANT), "slant", OPTION_UNITS, 1, 1, &degree_words),
    FLAG(TEXT_FONT_EVEN_SPACING, "even spacing"),
    FLAG(TEXT_FONT_UNIFORM_SPACING, "uniform spacing"),
    FLAG(TEXT_FONT_OUTLINE, "outline"),
    FLAG(TEXT_FONT_UNDERLINE, "underline"),
    FLAG(TEXT_FONT_STRIKETHROUGH, "strikethrough"),
    FLAG(TEXT_FONT_STRIKETHROUGH, "strike through"),
    FLAG(TEXT_FONT_STRIKETHROUGH, "strike-through"),
    FLAG(TEXT_FONT_OVERLINE, "overline"),
    FLAG(TEXT_FONT_FILL_EDGES, "fill edges"),
    FLAG(TEXT_FONT_FILL_EDGES, "filledges"),
    FLAG(TEXT_FONT_BOLD, "bold"),
    FLAG(TEXT_FONT_ITALIC, "italic"),
    option_row(code(TEXT_FONT_RENDERER), "renderer", OPTION_NESTED, -9, 0, &renderer_items),
    option_row(code(TEXT_FONT_PREFERENCE), "preference", OPTION_NESTED, -9, 0, &preference_items),
    option_row(code(TEXT_FONT_PREFERENCE), "text preference", OPTION_NESTED, -9, 0, &preference_items),
};
#undef FLAG
#undef WORD
// Stops the build when a row is added or dropped without this count being looked at. Synonyms
// count as rows of their own.
static_assert(sizeof text_font_rows / sizeof text_font_rows[0] == 27, "text font: 27 rows");

/* The bound beyond which a rotation is taken as 0. */
constexpr float ROTATION_BOUND = 10000000.0f;

struct tt_font_name_kind_word {
    int32_t kind;
    const char *word;
};
#define TT_FONT_NAME_KIND_ROW(name, value, text) {value, text},
// Generated from the list of kinds in the header, so the words recognised here follow that list.
constexpr tt_font_name_kind_word font_name_kinds[] = {TT_FONT_NAME_KINDS(TT_FONT_NAME_KIND_ROW)};
#undef TT_FONT_NAME_KIND_ROW

uint32_t bits_of(const tt_option_list *item) { return static_cast<uint32_t>(item->row->code); }
// Asks for both a count and a pointer; the readers below dereference the values only after this
// holds.
bool has_values(const tt_option_list *item) { return item->value_count > 0 && item->values; }
// Null means either that the value is not a nested list or that none was given. The callers differ
// on it: a transform without a list means full, while a greeking mode or a choice without one is
// refused.
const tt_option_list *nested_of(const tt_option_list *item)
{
    return item->value_kind == OPTION_NESTED && has_values(item) ? static_cast<const tt_option_list *>(item->values)
                                                                 : nullptr;
}
// Dereferences without a check, so has_values must have been true for the item.
const tt_option_units &units_of(const tt_option_list *item)
{
    return *static_cast<const tt_option_units *>(item->values);
}

/* The generic kind a name stands for, or FONT_NAME_NAMED. Compared with
 * the parsed bytes, so a quoted name that keeps capitals stays a name. */
int32_t font_name_kind(const tt_counted_text &name)
{
    // The length is compared before the bytes, so a name that merely begins with a generic word
    // does not match and the comparison stays within both texts. The row for named fonts is passed
    // over because it is the fallback, not a word to recognise.
    for (const tt_font_name_kind_word &k : font_name_kinds)
        if (k.kind != FONT_NAME_NAMED && std::strlen(k.word) == static_cast<size_t>(name.length) &&
            std::memcmp(k.word, name.text, static_cast<size_t>(name.length)) == 0)
            return k.kind;
    return FONT_NAME_NAMED;
}

/* The font-name list of a "name" item; false for an empty name. */
bool read_font_names(const tt_option_list *item, tt_font_name **out)
{
    *out = nullptr;
    if (!has_values(item))
        return false;
    // The tail points at the link to fill next, so the first node needs no special case and the
    // list keeps the order of the text.
    tt_font_name **tail = out;
    const auto *names = static_cast<const tt_counted_text *>(item->values);
    for (int32_t i = 0; i < item->value_count; ++i) {
        if (names[i].length <= 0 || !names[i].text) {
            // One empty name refuses the whole list. The nodes built so far are freed here, so a
            // caller that gets false has nothing to release.
            free_font_name_list(*out);
            *out = nullptr;
            return false;
        }
        auto *node = static_cast<tt_font_name *>(pool_alloc_zeroed(sizeof(tt_font_name)));
        node->kind = font_name_kind(names[i]);
        // Only a named font keeps its text. A generic kind is told by its code alone, and
        // equal_font_name_lists likewise compares text for named fonts only.
        if (node->kind == FONT_NAME_NAMED)
            node->name = make_counted_text(names[i].text, names[i].length);
        *tail = node;
        tail = &node->next;
    }
    return true;
}

/* A renderer or preference list into its group of the record. */
bool read_choices(const tt_option_list *item, uint8_t choices[2], float *cutoff, uint8_t *cutoff_units)
{
    // A renderer or preference that was negated without a list is refused here, as there is
    // nothing to read.
    const tt_option_list *list = nested_of(item);
    if (!list)
        return false;
    for (const tt_option_list *i = list; i; i = i->next) {
        const int32_t c = i->row->code;
        if (c & CHOICE_WORD) {
            // A bare word sets both sides, and items are applied in order. "driver" followed by a
            // smaller choice of "truetype" leaves truetype below the cutoff and driver above; the
            // other way round, the bare word overwrites both.
            choices[TEXT_FONT_SMALLER] = choices[TEXT_FONT_LARGER] = static_cast<uint8_t>(c & 0xff);
        } else if (c == CHOICE_SMALLER || c == CHOICE_LARGER) {
            const tt_option_list *word = nested_of(i);
            if (!word)
                return false;
            choices[c == CHOICE_SMALLER ? TEXT_FONT_SMALLER : TEXT_FONT_LARGER] =
                static_cast<uint8_t>(word->row->code & 0xff);
        } else if (c == CHOICE_CUTOFF) {
            // merge_choices recognises a given cutoff by nonzero units, so a cutoff switched off
            // is written with a unit beside its 0 and is not left blank.
            if (i->negated) {
                *cutoff = 0.0f;
                *cutoff_units = SIZE_UNIT_POINTS;
            } else if (has_values(i)) {
                *cutoff = units_of(i).value;
                *cutoff_units = static_cast<uint8_t>(units_of(i).units);
            } else {
                return false;
            }
        }
    }
    return true;
}

/* A rotation given as text: "follow path" (or "follow-path"), or a
 * number with nothing after it but blanks. */
bool read_rotation(const tt_option_list *item, tt_text_font *r)
{
    // The text is compared and scanned as a C string, so it must end with a terminator as well as
    // carry a length.
    if (!has_values(item))
        return false;
    const tt_counted_text &text = *static_cast<const tt_counted_text *>(item->values);
    if (!text.text || text.length <= 0)
        return false;
    if (std::strcmp(text.text, "follow path") == 0 || std::strcmp(text.text, "follow-path") == 0) {
        // Following the path is a bit of its own beside the rotation bit, which apply_item has
        // already put in the mask. The number is set to 0 so that two such records compare equal.
        r->mask |= TEXT_FONT_FOLLOW_PATH;
        r->values |= TEXT_FONT_FOLLOW_PATH | TEXT_FONT_ROTATION;
        r->rotation = 0.0f;
        return true;
    }
    const char *cursor = text.text;
    float value = 0.0f;
    // A nonzero answer from the scan is treated as failure, and the value is then not used.
    if (scan_float(&cursor, nullptr, &value))
        return false;
    while (*cursor == ' ')
        ++cursor;
    // Anything left after the blanks refuses the item, so "45 x" is not read as 45.
    if (*cursor)
        return false;
    // A number after an earlier "follow path" in the same text undoes it. A mask with the rotation
    // bit but without the path bit is also what tells merge_words to end an inherited path.
    r->mask &= ~TEXT_FONT_FOLLOW_PATH;
    r->values &= ~TEXT_FONT_FOLLOW_PATH;
    r->rotation = normalize_text_font_rotation(value);
    return true;
}

/* One parsed item into the record: false when its value is refused. */
bool apply_item(const tt_option_list *item, tt_text_font *r)
{
    // The mask says that an option was named, the values word whether it is on. A negated bold
    // sets the mask bit and clears the values bit, which lets it switch off a bold inherited in a
    // merge. Both words change before the value is checked, so after a refusal the record is half
    // updated and must be dropped, as parse_text_font_text does.
    const uint32_t c = bits_of(item);
    const bool negated = item->negated != 0;
    r->mask |= c;
    if (negated)
        r->values &= ~c;
    else
        r->values |= c;
    switch (c) {
    case TEXT_FONT_NAME: {
        // The new list is read into a local first, so a refusal leaves the earlier list in the
        // record for the parser to free. A second name option in one text replaces the first
        // rather than adding to it.
        tt_font_name *names = nullptr;
        if (!read_font_names(item, &names))
            return false;
        free_font_name_list(r->names);
        r->names = names;
        return true;
    }
    case TEXT_FONT_SIZE:
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // sizes. A size has no off value, so an item without a number is refused.
        if (!has_values(item) || !(units_of(item).value > 0.0f))
            return false;
        r->size = units_of(item).value;
        r->size_units = static_cast<uint8_t>(units_of(item).units);
        return true;
    case TEXT_FONT_SIZE_TOLERANCE:
        if (negated) {
            r->size_tolerance = 0.0f;
            r->size_tolerance_units = SIZE_UNIT_POINTS;
            return true;
        }
        // Unlike the size, a tolerance of 0 is allowed; the negated form compares as above and
        // refuses NaN.
        if (!has_values(item) || !(units_of(item).value >= 0.0f))
            return false;
        r->size_tolerance = units_of(item).value;
        r->size_tolerance_units = static_cast<uint8_t>(units_of(item).units);
        return true;
    case TEXT_FONT_GREEKING_LIMIT:
    case TEXT_FONT_EXTRA_SPACE: {
        // The two options differ only in the fields they write, so references choose the pair
        // once. The sign of the value is not checked here.
        float &value = c == TEXT_FONT_EXTRA_SPACE ? r->extra_space : r->greeking_limit;
        uint8_t &units = c == TEXT_FONT_EXTRA_SPACE ? r->extra_space_units : r->greeking_limit_units;
        if (negated) {
            value = 0.0f;
            units = SIZE_UNIT_POINTS;
            return true;
        }
        if (!has_values(item))
            return false;
        value = units_of(item).value;
        units = static_cast<uint8_t>(units_of(item).units);
        return true;
    }
    case TEXT_FONT_GREEKING_MODE: {
        const tt_option_list *mode = nested_of(item);
        if (negated) {
            r->greeking_mode = GREEKING_MODE_NONE;
            return true;
        }
        if (!mode)
            return false;
        r->greeking_mode = static_cast<uint8_t>(mode->row->code);
        return true;
    }
    case TEXT_FONT_TRANSFORMS: {
        const tt_option_list *kind = nested_of(item);
        // Negation wins over any listed kind, and the option named without a value means full.
        r->transforms = negated ? TEXT_FONT_TRANSFORMS_NONE
                        : kind  ? static_cast<uint8_t>(kind->row->code)
                                : TEXT_FONT_TRANSFORMS_FULL;
        return true;
    }
    case TEXT_FONT_ROTATION:
        if (negated) {
            // Switching the rotation off leaves its own mask bit set but withdraws the path bit,
            // so in a merge this 0 also ends an inherited "follow path".
            r->mask &= ~TEXT_FONT_FOLLOW_PATH;
            r->values &= ~TEXT_FONT_FOLLOW_PATH;
            r->rotation = 0.0f;
            return true;
        }
        return read_rotation(item, r);
    case TEXT_FONT_WIDTH_SCALE:
        if (negated) {
            // The neutral value of a factor is 1, so this is what switching the scale off stores,
            // where the sizes store 0.
            r->width_scale = 1.0f;
            return true;
        }
        if (!has_values(item))
            return false;
        r->width_scale = *static_cast<const float *>(item->values);
        return true;
    case TEXT_FONT_LINE_SPACING:
        if (!has_values(item))
            return false;
        r->line_spacing = *static_cast<const float *>(item->values);
        return true;
    case TEXT_FONT_SLANT:
        if (negated) {
            r->slant = 0.0f;
            return true;
        }
        // The limit applies to both directions and is itself allowed; a NaN fails the comparison
        // and is refused.
        if (!has_values(item) || !(std::fabs(units_of(item).value) <= TEXT_FONT_SLANT_LIMIT))
            return false;
        r->slant = units_of(item).value;
        return true;
    case TEXT_FONT_RENDERER:
        // The group is passed as separate fields so that one reader serves both renderer and
        // preference, which have the same layout but different words.
        return read_choices(item, r->renderers, &r->renderer_cutoff, &r->renderer_cutoff_units);
    case TEXT_FONT_PREFERENCE:
        return read_choices(item, r->preferences, &r->preference_cutoff, &r->preference_cutoff_units);
    default:
        return true;  // the on-off options: the values bit says it all
    }
}

/* Whether every option of `mask` holds the same stored value in both. */
bool same_settings(const tt_text_font *a, const tt_text_font *b, uint32_t mask)
{
    if ((mask & TEXT_FONT_SIZE) && (a->size != b->size || a->size_units != b->size_units))
        return false;
    if ((mask & TEXT_FONT_SIZE_TOLERANCE) &&
        (a->size_tolerance != b->size_tolerance || a->size_tolerance_units != b->size_tolerance_units))
        return false;
    if ((mask & TEXT_FONT_TRANSFORMS) && a->transforms != b->transforms)
        return false;
    if ((mask & TEXT_FONT_ROTATION) && a->rotation != b->rotation)
        return false;
    if ((mask & TEXT_FONT_WIDTH_SCALE) && a->width_scale != b->width_scale)
        return false;
    if ((mask & TEXT_FONT_LINE_SPACING) && a->line_spacing != b->line_spacing)
        return false;
    if ((mask & TEXT_FONT_EXTRA_SPACE) &&
        (a->extra_space != b->extra_space || a->extra_space_units != b->extra_space_units))
        return false;
    if ((mask & TEXT_FONT_GREEKING_LIMIT) &&
        (a->greeking_limit != b->greeking_limit || a->greeking_limit_units != b->greeking_limit_units))
        return false;
    if ((mask & TEXT_FONT_GREEKING_MODE) && a->greeking_mode != b->greeking_mode)
        return false;
    if ((mask & TEXT_FONT_SLANT) && a->slant != b->slant)
        return false;
    // Compares both choices of the pair. An unset mark differs from a stored choice, so naming
    // just one side counts as a change when the old record holds both.
    if ((mask & TEXT_FONT_RENDERER) &&
        (std::memcmp(a->renderers, b->renderers, 2) != 0 || a->renderer_cutoff != b->renderer_cutoff ||
         a->renderer_cutoff_units != b->renderer_cutoff_units))
        return false;
    if ((mask & TEXT_FONT_PREFERENCE) &&
        (std::memcmp(a->preferences, b->preferences, 2) != 0 || a->preference_cutoff != b->preference_cutoff ||
         a->preference_cutoff_units != b->preference_cutoff_units))
        return false;
    return true;
}

/* Options of `from` that `onto` does not name, taken over. */
void take_unnamed_options(tt_text_font *onto, const tt_text_font *from, uint32_t named)
{
    if (!(named & TEXT_FONT_SIZE)) {
        onto->size = from->size;
        onto->size_units = from->size_units;
    }
    if (!(named & TEXT_FONT_SIZE_TOLERANCE)) {
        onto->size_tolerance = from->size_tolerance;
        onto->size_tolerance_units = from->size_tolerance_units;
    }
    if (!(named & TEXT_FONT_TRANSFORMS))
        onto->transforms = from->transforms;
    if (!(named & TEXT_FONT_WIDTH_SCALE))
        onto->width_scale = from->width_scale;
    if (!(named & TEXT_FONT_LINE_SPACING))
        onto->line_spacing = from->line_spacing;
    if (!(named & TEXT_FONT_EXTRA_SPACE)) {
        onto->extra_space = from->extra_space;
        onto->extra_space_units = from->extra_space_units;
    }
    if (!(named & TEXT_FONT_GREEKING_LIMIT)) {
        onto->greeking_limit = from->greeking_limit;
        onto->greeking_limit_units = from->greeking_limit_units;
    }
    if (!(named & TEXT_FONT_GREEKING_MODE))
        onto->greeking_mode = from->greeking_mode;
    if (!(named & TEXT_FONT_SLANT))
        onto->slant = from->slant;
    // Copies only the number. Whether the rotation follows the path is a bit, carried over by
    // merge_words.
    if (!(named & TEXT_FONT_ROTATION))
        onto->rotation = from->rotation;
}

/* The renderer and preference groups: a choice given replaces, one left
 * unset keeps `under`'s; a cutoff given (its units set) replaces. */
void merge_choices(tt_text_font *onto, const tt_text_font *given, const tt_text_font *under)
{
    // Each side is decided on its own and the masks are not consulted. If only the smaller choice
    // is given over a pair of bitmap and outline, the larger stays outline.
    for (int i = 0; i < 2; ++i) {
        onto->renderers[i] = given->renderers[i] != TEXT_FONT_CHOICE_UNSET ? given->renderers[i] : under->renderers[i];
        onto->preferences[i] =
            given->preferences[i] != TEXT_FONT_CHOICE_UNSET ? given->preferences[i] : under->preferences[i];
    }
    // The cutoff is independent of the choices: a list with only words keeps the old cutoff, and
    // one with only a cutoff keeps the old choices.
    if (given->renderer_cutoff_units) {
        onto->renderer_cutoff = given->renderer_cutoff;
        onto->renderer_cutoff_units = given->renderer_cutoff_units;
    } else {
        onto->renderer_cutoff = under->renderer_cutoff;
        onto->renderer_cutoff_units = under->renderer_cutoff_units;
    }
    if (given->preference_cutoff_units) {
        onto->preference_cutoff = given->preference_cutoff;
        onto->preference_cutoff_units = given->preference_cutoff_units;
    } else {
        onto->preference_cutoff = under->preference_cutoff;
        onto->preference_cutoff_units = under->preference_cutoff_units;
    }
}

/* Mask and values of `given` over those of `under`; a numeric rotation
 * given ends a rotation that followed the path. */
void merge_words(tt_text_font *onto, const tt_text_font *given, const tt_text_font *under)
{
    // An option named by `given` takes its state from there, on or off. With bold negated over
    // bold and italic, the values come out as italic alone while the mask still names both.
    onto->values = given->values | (under->values & ~given->mask);
    onto->mask = given->mask | under->mask;
    // Must follow the union above, which would bring the path bit back from `under`. It also reads
    // the mask of `given` after `onto` has been written, so the two have to be separate records.
    if ((given->mask & TEXT_FONT_ROTATION) && !(given->mask & TEXT_FONT_FOLLOW_PATH)) {
        onto->mask &= ~TEXT_FONT_FOLLOW_PATH;
        onto->values &= ~TEXT_FONT_FOLLOW_PATH;
    }
}

void free_text_font(tt_object_header *object, tt_release_list *)
{
    auto *record = reinterpret_cast<tt_text_font *>(object);
    // The record owns its name list, so the list goes before the block that points at it.
    free_font_name_list(record->names);
    pool_free(sizeof(tt_text_font), record);
}
const tt_release_registration text_font_release(TYPE_TEXT_FONT, free_text_font);

tt_object_header *copy_text_font(const tt_object_header *source, tt_object_header *)
{
    // The copy gets a name list of its own, so either record can be released without touching the
    // other.
    return &copy_text_font_record(reinterpret_cast<const tt_text_font *>(source))->header;
}
const tt_attribute_copy_registration text_font_copy(TYPE_TEXT_FONT, copy_text_font);

void qset_text_font(const char *pathnames, const char *options) { TC_QSet_Text_Font(pathnames, options); }

struct tt_text_font_hooks_registration {
    // Runs while static objects are constructed, so the hooks are filled without a call from
    // elsewhere.
    tt_text_font_hooks_registration() { init_text_font_hooks(); }
};
const tt_text_font_hooks_registration text_font_hooks_registration;

} // namespace

// On success the caller owns the list and frees it with free_font_name_list; on failure the
// pointer is null.
bool read_font_name_list(const tt_option_list *item, tt_font_name **out) { return read_font_names(item, out); }

bool equal_font_name_lists(const tt_font_name *a, const tt_font_name *b)
{
    // Compares position by position, so the same fonts in another order are different lists. The
    // text is looked at only for named fonts, and not when its length is 0.
    for (; a && b; a = a->next, b = b->next) {
        if (a->kind != b->kind)
            return false;
        if (a->kind == FONT_NAME_NAMED &&
            (a->name.length != b->name.length ||
             (a->name.length > 0 &&
              std::memcmp(a->name.text, b->name.text, static_cast<size_t>(a->name.length)) != 0)))
            return false;
    }
    // Both must have run out together; a list that is merely the beginning of the other is not
    // equal.
    return !a && !b;
}

// One table serves both the option parser here and the search family registered in
// init_text_font_hooks, so the two accept the same words.
tt_option_table *text_font_table()
{
    return keyword_table(text_font_rows, static_cast<int32_t>(sizeof text_font_rows / sizeof text_font_rows[0]));
}

// Brings an angle into the positive turn by adding or taking off whole turns: 450 loses one and
// gives 90, while -90 gains trunc(1.25) = 1 and gives 270.
float normalize_text_font_rotation(float v)
{
    // Phrased so that a NaN fails it as well and becomes 0, like a value beyond the bound.
    if (!(v <= ROTATION_BOUND && v >= -ROTATION_BOUND))
        return 0.0f;
    if (v < 0.0f)
        return v + 360.0f * std::trunc(1.0f - v / 360.0f);
    return v - 360.0f * std::trunc(v / 360.0f);
}

// Fills the image from an empty state. On true the image may own a name list that the caller has
// to hand on or free; on false it owns none. Null text is refused.
bool parse_text_font_text(const char *text, tt_text_font_image *image)
{
    *image = tt_text_font_image{};
    tt_text_font &r = image->record;
    // The rest of the record starts at zero, but the choices need the explicit unset mark, because
    // merge_choices tests for it to know whether a side was given.
    for (int i = 0; i < 2; ++i)
        r.renderers[i] = r.preferences[i] = TEXT_FONT_CHOICE_UNSET;
    tt_option_list *items = nullptr;
    if (!text || !option_parser(text, text_font_table(), &items, 0))
        return false;
    bool accepted = true;
    // Items are applied in the order of the list, so a later one overrides an earlier one for the
    // same option. The first refusal ends the loop and rejects the whole text, not just that item.
    for (const tt_option_list *i = items; i && accepted; i = i->next)
        accepted = apply_item(i, &r);
    free_option_list(items);
    if (!accepted) {
        free_font_name_list(r.names);
        r.names = nullptr;
    }
    return accepted;
}

void parse_text_font_options(const char *text, const char *pathname)
{
    // The image lives on this stack frame, so it is good only for the duration of the
    // set_attribute_at call below.
    tt_text_font_image image{};
    if (!parse_text_font_text(text, &image))
        return;
    set_attribute_at(pathname, TYPE_TEXT_FONT, build_text_font_attribute, &image);
    // The list is still owned here when no record took it, for instance because the builder found
    // nothing to change.
    if (!image.names_taken)
        free_font_name_list(image.record.names);
}

tt_object_header *build_text_font_attribute(tt_segment *, tt_object_header *old, const void *data)
{
    // The image belongs to the parse that handed it over; the builder
    // notes in it that the name list has found its owner.
    auto *image = static_cast<tt_text_font_image *>(const_cast<void *>(data));
    const tt_text_font *n = &image->record;
    // An old object of another type is treated as none rather than read as a text font.
    const tt_text_font *o =
        old && old->type == TYPE_TEXT_FONT ? reinterpret_cast<const tt_text_font *>(old) : nullptr;
    // The masks must match exactly. If the old record names size and bold and the text only
    // repeats the bold, a new record is built although its settings end up the same.
    if (o && o->mask == n->mask && o->values == n->values && same_settings(n, o, n->mask) &&
        (!n->names || equal_font_name_lists(n->names, o->names)))
        return nullptr;

    auto *r = static_cast<tt_text_font *>(pool_alloc_zeroed(sizeof(tt_text_font)));
    *r = *n;
    // The assignment also copied the header of the image, which is no real object's header, so it
    // is cleared.
    r->header = tt_object_header{};
    // The first record built takes the parsed list itself. A later one from the same image gets a
    // copy, since two records sharing a list would both free it.
    if (n->names && !image->names_taken) {
        image->names_taken = true;
    } else {
        r->names = copy_font_name_list(n->names);
    }
    // A first record keeps its unset choice marks and blank cutoff units, so a later merge still
    // sees what was never given.
    if (!o)
        return &r->header;
    // The mask passed is that of the parsed image, because the record's own mask grows to cover
    // both when merge_words runs.
    take_unnamed_options(r, o, n->mask);
    merge_words(r, n, o);
    merge_choices(r, n, o);
    // The old record stays in use by the renditions that hold it: it keeps
    // its own names and the new record gets a copy.
    if (!n->names)
        r->names = copy_font_name_list(o->names);
    return &r->header;
}

tt_text_font *copy_text_font_record(const tt_text_font *source)
{
    auto *r = static_cast<tt_text_font *>(pool_alloc_zeroed(sizeof(tt_text_font)));
    *r = *source;
    // The copy starts with a blank header; merge_net_text_font fills it in with
    // init_object_header, and other users must do the same where they need one.
    r->header = tt_object_header{};
    r->names = copy_font_name_list(source->names);
    return r;
}

tt_object_header *merge_net_text_font(tt_object_header *net, const tt_object_header *local, const uint32_t *)
{
    const auto *l = reinterpret_cast<const tt_text_font *>(local);
    // The first record met on the way becomes a private copy, so later merges can write into it
    // without changing the attribute of a segment.
    if (!net) {
        tt_text_font *r = copy_text_font_record(l);
        init_object_header(&r->header, TYPE_TEXT_FONT, local->owner);
        return &r->header;
    }
    auto *r = reinterpret_cast<tt_text_font *>(net);
    // A name list is replaced as a whole, never joined. The old list belongs to the net record and
    // is freed before its pointer is overwritten.
    if (l->names) {
        free_font_name_list(r->names);
        r->names = copy_font_name_list(l->names);
    }
    // Options the local record names replace the net ones: gather the net
    // value under the local one the way a builder would, then copy back.
    tt_text_font merged = *l;
    // The local record plays the part of the given one and the net record lies underneath, so an
    // option the local one leaves out keeps its net value.
    take_unnamed_options(&merged, r, l->mask);
    merge_words(&merged, l, r);
    merge_choices(&merged, l, r);
    // The merged value began as a copy of the local record, so its header and name pointer are
    // still the local ones. Putting the net record's own back keeps its identity and stops both
    // records from owning one list.
    merged.header = r->header;
    merged.names = r->names;
    *r = merged;
    return net;
}

void init_text_font_hooks()
{
    // The merge function is stored under the type number; the other slots give the startup code,
    // the root defaults and the search code their way into this module.
    core_hooks.net_merges[TYPE_TEXT_FONT] = merge_net_text_font;
    core_hooks.startup.qset_text_font = qset_text_font;
    core_hooks.root_defaults.set_text_font = TC_Set_Text_Font;
    set_search_family_table(SEARCH_TEXT_FONT, text_font_table);
}

/* ---- entry points ---- */

TC_API void TC_Set_Text_Font(const char *options)
{
    enter_routine("Set_Text_Font");
    // Null stands for no pathname, which leaves the choice of target to set_attribute_at.
    parse_text_font_options(options, nullptr);
}

TC_API void TC_QSet_Text_Font(const char *pathname, const char *options)
{
    enter_routine("QSet_Text_Font");
    // A null pathname is dropped here, because passed on it would mean the same as in
    // TC_Set_Text_Font.
    if (pathname)
        parse_text_font_options(options, pathname);
}

TC_API void TC_UnSet_Text_Font(void)
{
    enter_routine("UnSet_Text_Font");
    // Works on the whole attribute type. To switch off a single option, a negated one is set
    // instead, which keeps the others.
    unset_attribute(TYPE_TEXT_FONT);
}
