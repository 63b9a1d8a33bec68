/*
 * driver_configs.cpp - the per-card configuration list, its built-in
 * table, TC_Define_Driver_Config and the lookup of the OpenGL driver.
 */
#include "database/driver_configs.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "database/keyword_parsers.h"
#include "database/name_utils.h"
#include "database/options.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* ---- configuration words ---- */

struct tt_config_word {
    // One row per known word. The text is stored without the XBIT_ prefix, and the bit is a
    // position, not a mask: find_driver_config splits it into a word index and a shift.
    const char *text;
    int32_t bit;
};

const tt_config_word config_words[] = {
#define TT_DRIVER_CONFIG_ROW(name, bit, text) {text, bit},
    TT_DRIVER_CONFIG_WORDS(TT_DRIVER_CONFIG_ROW)
#undef TT_DRIVER_CONFIG_ROW
};
// The array takes its length from TT_DRIVER_CONFIG_WORDS, so adding or dropping a word there stops
// the build until this count is changed too.
static_assert(sizeof config_words / sizeof config_words[0] == 33, "configuration words: 33 rows");

constexpr char WORD_PREFIX[] = "XBIT_";
// Has to stay equal to the number of characters in WORD_PREFIX, because config_word_bit both
// compares and skips this many.
constexpr int32_t WORD_PREFIX_LENGTH = 5;

/* The bit of a configuration word (with or without the prefix, any
 * case), or -1 for a word the table does not hold. */
int32_t config_word_bit(const tt_counted_text &word)
{
    const char *text = word.text;
    int32_t length = word.length;
    if (!text)
        return -1;
    // The prefix is optional and is dropped before the search. "xbit_bad_ktx" has 12 characters;
    // after the first 5 are skipped, the remaining 7, "bad_ktx", are compared with the table.
    if (length >= WORD_PREFIX_LENGTH && strncasecmp(text, WORD_PREFIX, WORD_PREFIX_LENGTH) == 0) {
        text += WORD_PREFIX_LENGTH;
        length -= WORD_PREFIX_LENGTH;
    }
    // Lengths are compared first, so a word has to match a whole entry; a shortened word such as
    // "BAD_K" does not find BAD_KTX. The length test also keeps strncasecmp from accepting an
    // entry that merely begins with the word.
    for (const tt_config_word &w : config_words)
        if (static_cast<int32_t>(std::strlen(w.text)) == length &&
            strncasecmp(w.text, text, static_cast<size_t>(length)) == 0)
            return w.bit;
    return -1;
}

/* ---- the options of TC_Define_Driver_Config ---- */

enum tt_config_option : int32_t {
    // These codes tie the rows of config_rows to the switch in define_config. A new option needs
    // an entry in all three places; a code the switch does not handle falls into its default and
    // changes nothing.
    CONFIG_WORDS,
    CONFIG_SOFTWARE,
    CONFIG_TRISTRIP,
    CONFIG_DISPLAY_LIST_TRISTRIP,
    CONFIG_FLAT_TRISTRIP,
    CONFIG_FLAT_DISPLAY_LIST_TRISTRIP,
    CONFIG_GENERAL_TRISTRIP,
    CONFIG_FLUSH,
    CONFIG_RESET,
};

const tt_option_keyword config_rows[] = {
    option_row(CONFIG_WORDS, "config", OPTION_STRING, OPTION_OPEN_LIST, 0),
    option_row(CONFIG_SOFTWARE, "software", OPTION_NONE, 0, 0),
    option_row(CONFIG_TRISTRIP, "tristrip minimum", OPTION_INTEGER, 1, 0),
    option_row(CONFIG_DISPLAY_LIST_TRISTRIP, "display list tristrip minimum", OPTION_INTEGER, 1, 0),
    option_row(CONFIG_FLAT_TRISTRIP, "flat tristrip minimum", OPTION_INTEGER, 1, 0),
    option_row(CONFIG_FLAT_DISPLAY_LIST_TRISTRIP, "flat display list tristrip minimum", OPTION_INTEGER, 1, 0),
    option_row(CONFIG_GENERAL_TRISTRIP, "general tristrip minimum", OPTION_INTEGER, 1, 0),
    option_row(CONFIG_FLUSH, "flush", OPTION_NONE, 0, 0),
    option_row(CONFIG_RESET, "reset", OPTION_NONE, 0, 0),
};

/* ---- the built-in table ---- */

struct tt_builtin_config {
    // The first three fields are stored as patterns and compared at lookup. The options string has
    // the syntax TC_Define_Driver_Config takes, since both go through define_config.
    const char *driver;
    const char *renderer;
    const char *version;
    const char *options;
};

// Adjacent literals are joined into one string, so the comma between two options has to stand
// inside one of the pieces.
constexpr const char *FIREGL = "config=(UNDRAW_OVERLAY_FRONT_AND_BACK, BAD_NONDL_VERTEX_ARRAYS),"
                               "general tristrip minimum=3";
constexpr const char *FIREGL_NO_LISTS = "config=(BAD_DISPLAY_LIST), general tristrip minimum=3";
constexpr const char *RADEON = "config=(BAD_NONDL_VERTEX_ARRAYS, LIES_ABOUT_SWAP, UNDRAW_OVERLAY_FRONT_AND_BACK, "
                               "RASTERS_AS_VERTICES),tristrip minimum=4,display list tristrip minimum=1000,"
                               "flat tristrip minimum=4,flat display list tristrip minimum=32";
constexpr const char *WILDCAT = "config=(UNDRAW_OVERLAY_FRONT_AND_BACK, FLAT_TRISTRIP_MISMATCH),tristrip minimum=3,"
                                "display list tristrip minimum=6,flat tristrip minimum=3,"
                                "flat display list tristrip minimum=6";
constexpr const char *RAGE_MOBILE = "config=(FORCE_DEFAULT_SOFTWARE, BAD_SCISSORING)";
// One "general" item sets all four tristrip minimums, here to 3.
constexpr const char *GENERAL_3 = "general tristrip minimum=3";

// Order matters. Each row is put at the head of the list and the lookup takes the first match, so
// later rows win and a special pattern has to follow the general one. "GeForce FX 5200" fits "*",
// "GeForce*" and "GeForce FX 5*" and gets the last of these. Rows are not merged: that card gets
// the 4142_WORKAROUND word but not the minimum of 3 from "GeForce*"; its four minimums stay 0.
const tt_builtin_config builtin_configs[] = {
    {"direct3d", "RAGE128", "*", "config=(NO_INDEXED_PRIMITIVES)"},
    {"opengl", "*", "*", GENERAL_3},
    {"opengl", "DEFAULT", "*", GENERAL_3},
    {"opengl", "GDI Generic*", "*",
     "software, config=(BAD_DISPLAY_LIST, RASTERS_AS_VERTICES, BAD_MULTILIGHT, ALLOW_DRAWPIXEL_RESTORE,"
     "BAD_SPOTLIGHT_TEXTURE, BAD_SCISSORING)"},
    {"opengl", "Quadro*", "*", "config=(BAD_FLAT_VERTEX_ARRAYS),tristrip minimum = 5, flat tristrip minimum = 5"},
    {"opengl", "Quadro FX*", "*",
     "config=(UNDRAW_OVERLAY_FRONT_AND_BACK, DOUBLE_BUFFER_COPY_ONLY, BAD_FLAT_VERTEX_ARRAYS),tristrip minimum=5,"
     "display list tristrip minimum=24,flat tristrip minimum=0,flat display list tristrip minimum=5"},
    {"opengl", "GeForce*", "*", GENERAL_3},
    {"opengl", "GeForce FX 5*", "*", "config=(4142_WORKAROUND)"},
    {"opengl", "*FIREGL*", "*", FIREGL},
    {"opengl", "*FIRE GL*", "*", FIREGL},
    {"opengl", "*Fire GL2*", "*", GENERAL_3},
    {"opengl", "*FIRE GL 7800*", "*", FIREGL_NO_LISTS},
    {"opengl", "*FIREGL T2*", "*", FIREGL_NO_LISTS},
    {"opengl", "*FireGL 4000*", "*", "config=(UNDRAW_OVERLAY_FRONT_AND_BACK), general tristrip minimum=3"},
    {"opengl", "*MOBILITY FIREGL*", "*", FIREGL},
    {"opengl", "*MOBILITY FIREGL*", "8",
     "config=(UNDRAW_OVERLAY_FRONT_AND_BACK, BAD_NONDL_VERTEX_ARRAYS, BAD_ACCUMULATION_BUFFER),"
     "general tristrip minimum=3"},
    {"opengl", "*radeon*", "*", RADEON},
    {"opengl", "*RADEON 7*", "*",
     "config=(BAD_NONDL_VERTEX_ARRAYS, LIES_ABOUT_SWAP, PIXEL_OPERATIONS_EXPENSIVE, RASTERS_AS_VERTICES),"
     "tristrip minimum=48,display list tristrip minimum=1000,flat tristrip minimum=5,"
     "flat display list tristrip minimum=32"},
    {"opengl", "*RADEON 8*", "*",
     "config=(BAD_NONDL_VERTEX_ARRAYS, BAD_DISPLAY_LIST, LIES_ABOUT_SWAP, UNDRAW_OVERLAY_FRONT_AND_BACK, "
     "RASTERS_AS_VERTICES),tristrip minimum=48,display list tristrip minimum=1000,flat tristrip minimum=5,"
     "flat display list tristrip minimum=32"},
    {"opengl", "*RADEON 9600*", "*", RADEON},
    {"opengl", "*RADEON 9000*", "*",
     "config=(BAD_ACCUMULATION_BUFFER, BAD_NONDL_VERTEX_ARRAYS, LIES_ABOUT_SWAP, PIXEL_OPERATIONS_EXPENSIVE, "
     "BAD_PIXEL_STORE, RASTERS_AS_VERTICES),tristrip minimum=48,display list tristrip minimum=1000,"
     "flat tristrip minimum=5,flat display list tristrip minimum=32"},
    {"opengl", "*RADEON Xpress*", "*",
     "config=(BAD_NONDL_VERTEX_ARRAYS, LIES_ABOUT_SWAP, UNDRAW_OVERLAY_FRONT_AND_BACK, RASTERS_AS_VERTICES, "
     "BAD_PATTERNED_LINES),tristrip minimum=4,display list tristrip minimum=1000,flat tristrip minimum=4,"
     "flat display list tristrip minimum=32"},
    {"opengl", "Wildcat*", "*", WILDCAT},
    {"opengl", "Wildcat VP*", "*",
     "config=(BAD_PHONG, RASTERS_AS_VERTICES, UNDRAW_OVERLAY_FRONT_AND_BACK, FLAT_TRISTRIP_MISMATCH),"
     "tristrip minimum=10,display list tristrip minimum=10,flat tristrip minimum=12,"
     "flat display list tristrip minimum=12"},
    {"opengl", "wcgdrv*", "*", WILDCAT},
    {"opengl", "GLZICD*", "*", GENERAL_3},
    {"opengl", "GLINT MX + GLINT Delta*", "*", "config=(DOUBLE_BUFFER_SWAP_ONLY)"},
    {"opengl", "GLINT R3 PT*", "*", "config=(BAD_DISPLAY_LIST, UNDRAW_OVERLAY_FRONT_AND_BACK, BAD_TRANSPARENT_POINT)"},
    {"opengl", "RAGE 128 M*", "*",
     "config=(BAD_KTX),tristrip minimum=100,display list tristrip minimum=100,flat tristrip minimum=100,"
     "flat display list tristrip minimum=100"},
    {"opengl", "RAGE 128 M1*", "*", RAGE_MOBILE},
    {"opengl", "RAGE 128 M2*", "*", RAGE_MOBILE},
    {"opengl", "RAGE 128 M3*", "*", RAGE_MOBILE},
    {"opengl", "RagePRO*", "*",
     "config=(FORCE_DEFAULT_SOFTWARE, BAD_SCISSORING),tristrip minimum=100,display list tristrip minimum=100,"
     "flat tristrip minimum=100,flat display list tristrip minimum=100"},
    {"opengl", "Intel 915*", "*",
     "config=(UNDRAW_OVERLAY_FRONT_AND_BACK, WGL_ARB_BUFFER_1024_LIMIT),tristrip minimum=6,"
     "display list tristrip minimum=6,flat tristrip minimum=6,flat display list tristrip minimum=6"},
    {"opengl", "Rage 128*", "*",
     "config=(BAD_KTX, LIES_ABOUT_SWAP, BAD_PBUFFER, BAD_PATTERNED_LINES),tristrip minimum=100,"
     "display list tristrip minimum=100,flat tristrip minimum=100,flat display list tristrip minimum=100"},
    {"opengl", "RIVA TNT*", "*", "config=(FORCE_OLD_CHOOSE_PIXEL_FORMAT)"},
    {"opengl", "SuperSavage*", "*", "config=(FORCE_DEFAULT_SOFTWARE)"},
};
static_assert(sizeof builtin_configs / sizeof builtin_configs[0] == 37, "built-in configurations: 37 rows");

/* ---- rows ---- */

tt_counted_text copy_text(const tt_counted_text &text) { return make_counted_text(text.text, text.length); }

/* A copy of the text without its leading and trailing blanks, its case
 * kept (the names are compared without regard to case). */
tt_counted_text trimmed(const char *text)
{
    // The text must not be null. Only the space character counts as a blank. For "  MSW " the end
    // starts at offset 6, the start moves to 2 and the end back to 5, giving 3 characters. An
    // all-blank text leaves both at the terminator and gives length 0.
    const char *end = text + std::strlen(text);
    while (*text == ' ')
        ++text;
    while (end > text && end[-1] == ' ')
        --end;
    return make_counted_text(text, static_cast<int32_t>(end - text));
}

void free_words(tt_driver_config_word *word)
{
    while (word) {
        // The link is read before the node goes back to the pool; afterwards the node may no
        // longer be touched.
        tt_driver_config_word *next = word->next;
        free_counted_text(&word->word);
        pool_free(sizeof *word, word);
        word = next;
    }
}

/* Replaces a row's words with the non-empty strings of a "config" item,
 * in the order given. */
void replace_words(tt_driver_config *row, const tt_option_list *item)
{
    // The old words go first, so when one options string holds two "config" items, the second
    // replaces the words of the first instead of adding to them.
    free_words(row->words);
    row->words = nullptr;
    // Points at the link the next node is to be stored in, at first the row's own head. This keeps
    // the given order without a special case for the first word.
    tt_driver_config_word **tail = &row->words;
    const auto *values = static_cast<const tt_counted_text *>(item->values);
    for (int32_t i = 0; values && i < item->value_count; ++i) {
        if (!values[i].text)
            continue;
        // The counted text is copied into a string because trimmed measures its argument up to a
        // terminator.
        std::string text(values[i].text, static_cast<size_t>(values[i].length));
        tt_counted_text word = trimmed(text.c_str());
        if (word.length == 0) {
            free_counted_text(&word);
            continue;
        }
        // The word is stored as text without a check against config_words. An unknown word
        // therefore stays in the row and is passed over when find_driver_config turns words into
        // bits.
        auto *node = static_cast<tt_driver_config_word *>(pool_alloc_zeroed(sizeof(tt_driver_config_word)));
        node->word = word;
        *tail = node;
        tail = &node->next;
    }
}

int32_t integer_of(const tt_option_list *item)
{
    // An option that arrives without a value counts as 0.
    return item->value_count > 0 && item->values ? static_cast<const int32_t *>(item->values)[0] : 0;
}

/* The text of a counted string as a pattern or a name ("" for none). */
const char *text_of(const tt_counted_text &text) { return text.text ? text.text : ""; }

/* Equal without regard to case, or `text` matches `pattern`. */
bool matches_pattern(const char *text, const char *pattern)
{
    // The plain comparison lets a stored pattern match itself as text, for example "GeForce*"
    // against "GeForce*", whatever wildcard_match makes of a star in its first argument.
    return strcasecmp(text, pattern) == 0 || wildcard_match(text, pattern);
}

/* The lookup's name match: equal, or either matches the other. */
bool names_match(const char *a, const char *b) { return matches_pattern(a, b) || wildcard_match(b, a); }

/* Defines one row: parses the options and applies them in order; "flush"
 * and "reset" end the processing and add no row. Answers false when the
 * options do not parse. Runs under the reference section. */
bool define_config(const char *driver, const char *renderer, const char *version, const char *options)
{
    tt_option_table *table =
        keyword_table(config_rows, static_cast<int32_t>(sizeof config_rows / sizeof config_rows[0]));
    tt_option_list *items = nullptr;
    // Parsing comes before the row is made, so options that do not parse leave the list as it was.
    // Both callers ignore the answer.
    if (!option_parser(options, table, &items, 0))
        return false;
    // Copying null gives a zeroed row, so an option that is not named leaves its minimum at 0 and
    // its flag off. The row belongs to this function until it is either linked into the list or
    // freed.
    tt_driver_config *row = copy_driver_config(nullptr);
    row->driver = trimmed(driver);
    row->renderer = trimmed(renderer);
    row->version = trimmed(version);
    for (const tt_option_list *item = items; item; item = item->next) {
        switch (item->row->code) {
        case CONFIG_WORDS:
            replace_words(row, item);
            break;
        case CONFIG_SOFTWARE:
            row->flags |= DRIVER_CONFIG_SOFTWARE;
            break;
        case CONFIG_TRISTRIP:
            row->tristrip_minimum = integer_of(item);
            break;
        case CONFIG_DISPLAY_LIST_TRISTRIP:
            row->display_list_tristrip_minimum = integer_of(item);
            break;
        case CONFIG_FLAT_TRISTRIP:
            row->flat_tristrip_minimum = integer_of(item);
            break;
        case CONFIG_FLAT_DISPLAY_LIST_TRISTRIP:
            row->flat_display_list_tristrip_minimum = integer_of(item);
            break;
        case CONFIG_GENERAL_TRISTRIP:
            // Items take effect in list order, so a later single minimum overrides this one:
            // "general tristrip minimum=3" followed by "tristrip minimum=10" leaves 10, 3, 3, 3,
            // while the reverse order leaves 3 in all four.
            row->tristrip_minimum = row->display_list_tristrip_minimum = row->flat_tristrip_minimum =
                row->flat_display_list_tristrip_minimum = integer_of(item);
            break;
        case CONFIG_FLUSH:
        case CONFIG_RESET: {
            // The code is read now because the item is gone once free_option_list has run.
            const bool reload = item->row->code == CONFIG_RESET;
            // The new row is not on the list yet, so the removal cannot free the texts that serve
            // as its patterns. What earlier items set in the row is dropped with it, and later
            // items are not looked at.
            remove_driver_configs(text_of(row->driver), text_of(row->renderer), text_of(row->version));
            free_driver_config(row);
            free_option_list(items);
            // This calls define_config again for every built-in row. The recursion ends there
            // because no built-in options string contains "flush" or "reset".
            if (reload)
                load_builtin_driver_configs();
            return true;
        }
        default:
            break;
        }
    }
    free_option_list(items);
    // The newest row goes to the head, so it is found before older rows that match the same card.
    row->next = _TOLVAR->driver_configs;
    _TOLVAR->driver_configs = row;
    return true;
}

void reset_configs()
{
    // Held over both steps, so that a lookup, which takes the same section, cannot run while the
    // list is empty. The calls below enter the section again, so it has to allow nested entry by
    // one thread.
    tt_world_section section(&tt_world::reference_section);
    remove_driver_configs("*", "*", "*");
    load_builtin_driver_configs();
}

void remove_all_configs()
{
    tt_world_section section(&tt_world::reference_section);
    remove_driver_configs("*", "*", "*");
}

// The constructor of the static object below fills the start-up slots before main runs. core_hooks
// must not be set up by a constructor of its own that could run later and wipe them.
struct driver_configs_registration {
    driver_configs_registration()
    {
        core_hooks.startup.reset_driver_configs = reset_configs;
        core_hooks.startup.remove_driver_configs = remove_all_configs;
    }
};
const driver_configs_registration driver_configs_hooks;

} // namespace

// Makes a deep copy that shares no text or word node with its source and is not linked into any
// list. The caller releases it with free_driver_config.
tt_driver_config *copy_driver_config(const tt_driver_config *row)
{
    auto *copy = static_cast<tt_driver_config *>(pool_alloc_zeroed(sizeof(tt_driver_config)));
    if (!row)
        return copy;
    copy->driver = copy_text(row->driver);
    copy->renderer = copy_text(row->renderer);
    copy->version = copy_text(row->version);
    copy->flags = row->flags;
    copy->bits[0] = row->bits[0];
    copy->bits[1] = row->bits[1];
    for (const tt_driver_config_word *w = row->words; w; w = w->next) {
        auto *node = static_cast<tt_driver_config_word *>(pool_alloc_zeroed(sizeof(tt_driver_config_word)));
        node->word = copy_text(w->word);
        // Each word is put in front, so words A, B, C come out as C, B, A. The lookup only
        // combines their bits, where order makes no difference.
        node->next = copy->words;
        copy->words = node;
    }
    copy->tristrip_minimum = row->tristrip_minimum;
    copy->display_list_tristrip_minimum = row->display_list_tristrip_minimum;
    copy->flat_tristrip_minimum = row->flat_tristrip_minimum;
    copy->flat_display_list_tristrip_minimum = row->flat_display_list_tristrip_minimum;
    return copy;
}

// Frees a single row and does not follow or repair next links, so a listed row has to be unlinked
// first, as remove_driver_configs does.
void free_driver_config(tt_driver_config *row)
{
    if (!row)
        return;
    free_counted_text(&row->driver);
    free_counted_text(&row->renderer);
    free_counted_text(&row->version);
    free_words(row->words);
    pool_free(sizeof *row, row);
}

// The stored texts are matched against the arguments as patterns, one way only: "GeForce*" removes
// the rows "GeForce*" and "GeForce FX 5*" but leaves "*". Null does not stand for "any"; it makes
// the call do nothing. The arguments must not point into a listed row, whose texts may be freed
// during the walk.
void remove_driver_configs(const char *driver, const char *renderer, const char *version)
{
    if (!_TOLVAR || !driver || !renderer || !version)
        return;
    tt_world_section section(&tt_world::reference_section);
    // Holds the address of the link that leads to the current row, so the head needs no special
    // case. After a removal it stays put, because that link now leads to the next row to test.
    tt_driver_config **link = &_TOLVAR->driver_configs;
    while (tt_driver_config *row = *link) {
        if (matches_pattern(text_of(row->driver), driver) && matches_pattern(text_of(row->renderer), renderer) &&
            matches_pattern(text_of(row->version), version)) {
            *link = row->next;
            free_driver_config(row);
        } else {
            link = &row->next;
        }
    }
}

// Adds the table on top of what the list holds without clearing it; reset_configs empties the list
// first.
void load_builtin_driver_configs()
{
    if (!_TOLVAR)
        return;
    tt_world_section section(&tt_world::reference_section);
    for (const tt_builtin_config &c : builtin_configs)
        define_config(c.driver, c.renderer, c.version, c.options);
}

// Answers a copy in every case, an empty row when nothing matches, and the caller frees it. A copy
// is needed because the listed row may be removed as soon as the section is left.
tt_driver_config *find_driver_config(const char *renderer, const char *version)
{
    if (!_TOLVAR || !renderer || !version)
        return copy_driver_config(nullptr);
    tt_world_section section(&tt_world::reference_section);
    for (const tt_driver_config *row = _TOLVAR->driver_configs; row; row = row->next) {
        // Driver and renderer are matched in both directions, so a row whose driver is "*" serves
        // "opengl" too. The version goes through its own comparison, match_version_pattern.
        if (!names_match(text_of(row->driver), "opengl") || !names_match(text_of(row->renderer), renderer) ||
            !match_version_pattern(text_of(row->version), version))
            continue;
        tt_driver_config *found = copy_driver_config(row);
        for (const tt_driver_config_word *w = found->words; w; w = w->next) {
            const int32_t bit = config_word_bit(w->word);
            // An unknown word gives -1 and has to be skipped, as a shift by a negative count is
            // undefined. A bit of 37, for example, would go to bits[1] with mask 1 << 5.
            if (bit >= 0)
                found->bits[bit / 32] |= 1u << (bit % 32);
        }
        return found;
    }
    return copy_driver_config(nullptr);
}

// A row defined here goes ahead of the rows already listed, so it takes precedence over a built-in
// one for the same card. Any null argument makes the call do nothing.
TC_API void TC_Define_Driver_Config(const char *driver, const char *renderer, const char *version,
                                    const char *options)
{
    enter_routine("Define_Driver_Config");
    if (!driver || !renderer || !version || !options)
        return;
    tt_world_section section(&tt_world::reference_section);
    define_config(driver, renderer, version, options);
}
