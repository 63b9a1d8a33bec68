/*
 * outline_catalogue.cpp - the outline-font engine's globals and the
 * catalogue of font files (see outline_catalogue.h).
 *
 * Relies on FreeType for the faces of a file, on the installed fonts and
 * font folders of platform/config, on the core's folder listing and on
 * the display font table. A directory scan opens every face of every font
 * file once per run (a few hundred files on a desktop), so the scanned
 * file names are chained by their folded byte sum; the names of the faces
 * are walked in order, as they are registered on a display once.
 */
#include "text/outline_catalogue.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "database/name_utils.h"
#include "database/options.h"
#include "platform/config/installed_fonts.h"
#include "runtime/directory_listing.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/system_options.h"
#include "runtime/world.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "text/outline_fonts.h"

namespace {

/* The file patterns of a directory scan, in the order they are listed. */
constexpr const char *FONT_FILE_PATTERNS[] = {"*.dfont", "*.ttf", "*.ttc", "*.pfa", "*.pfb"};

/* Faces read from one file at most (collections hold a handful; resource
 * fonts are read until a face fails). */
constexpr FT_Long FACES_PER_FILE_LIMIT = 1024;

/* Names a face may not take as they are: the generic font names, which
 * name categories, get "-TTF" appended. */
constexpr const char *GENERIC_NAMES[] = {"roman", "san serif", "sans serif", "stroked", "system default",
                                         "typewriter"};
// A face whose name is "Roman" is therefore defined as "Roman-TTF", which leaves the category name
// itself untouched in the display's font table.
constexpr const char *GENERIC_SUFFIX = "-TTF";

/* Style endings that make a face its file's regular face. */
constexpr const char *REGULAR_STYLES[] = {"Regular", "Normal", "Medium"};

// Serves two ends: scan_registry_fonts picks the installed-font values whose names contain it, and
// registry_font_value_name ends every name it builds with it. Both rely on the exact spelling used
// in the value names.
constexpr const char *TRUETYPE_MARK = "(TrueType)";

// Null stays null, so a name a face lacks is stored as a null field, which pool_free_text,
// equal_folded and register_font_name accept.
char *pool_copy(const char *text)
{
    if (!text)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(pool_alloc(size));
    std::memcpy(copy, text, size);
    return copy;
}

// The pool wants the size back on freeing, and it is taken from the text's length. A text from
// pool_copy must therefore keep its length for as long as it lives; shortening one in place would
// give back the wrong size.
void pool_free_text(char *text)
{
    if (text)
        pool_free(std::strlen(text) + 1, text);
}

// Summing folded bytes puts spellings that differ only in case in one chain, as the folded
// comparison in was_scanned needs. The order of letters does not count, so "ab.ttf" and "ba.ttf"
// share a chain and are told apart by that comparison.
int32_t folded_chain(const char *name)
{
    uint32_t sum = 0;
    for (const char *p = name; *p; ++p)
        sum += static_cast<unsigned char>(fold_char(*p));
    // The mask stands in for a remainder, so SCANNED_FILE_CHAINS has to be a power of two; with
    // another value some chains would never be used.
    return static_cast<int32_t>(sum & (SCANNED_FILE_CHAINS - 1));
}

// A missing name equals nothing, not even another missing name.
bool equal_folded(const char *a, const char *b) { return a && b && names_equal_folded(a, b); }

/* Whether `text` ends in `tail`, without regard to case. */
bool ends_with_folded(const char *text, const char *tail)
{
    const size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && names_equal_folded(text + (n - m), tail);
}

// Only the ending is compared, so "Condensed Medium" counts as regular just as "Medium" does.
bool regular_style(const char *style)
{
    for (const char *ending : REGULAR_STYLES)
        if (ends_with_folded(style, ending))
            return true;
    return false;
}

/* The style of an entry: its full name after the family name and a blank,
 * or empty without a family name. */
const char *style_of(const tt_font_file *entry)
{
    if (!entry->family_name)
        return "";
    // make_entry builds the full name as family, one blank and style, so n + 1 lands on the
    // style's first letter. The length test keeps the pointer inside the text when the full name
    // is no longer than the family name.
    const size_t n = std::strlen(entry->family_name);
    return std::strlen(entry->full_name) > n ? entry->full_name + n + 1 : "";
}

/* The full name less its last word (empty when it has one word). */
std::string without_last_word(const char *name)
{
    const char *blank = std::strrchr(name, ' ');
    return blank ? std::string(name, static_cast<size_t>(blank - name)) : std::string();
}

bool generic_name(const char *name)
{
    for (const char *generic : GENERIC_NAMES)
        if (names_equal_folded(name, generic))
            return true;
    return false;
}

/* The file name part of a path: the text after its last separator. */
const char *file_part(const char *path)
{
    // Without a separator the whole path is the name; a path that ends in one gives an empty name,
    // which register_font_file turns away.
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// The key is the bare file name, not the path, so a file of the same name in another folder counts
// as scanned once the first one has opened.
bool was_scanned(const tt_font_catalogue *catalogue, const char *file_name)
{
    for (const tt_scanned_font_file *node = catalogue->scanned[folded_chain(file_name)]; node; node = node->next)
        if (names_equal_folded(node->name, file_name))
            return true;
    return false;
}

// Adds without looking for a duplicate; register_font_file asks was_scanned first.
void mark_scanned(tt_font_catalogue *catalogue, const char *file_name)
{
    tt_scanned_font_file **chain = &catalogue->scanned[folded_chain(file_name)];
    auto *node = static_cast<tt_scanned_font_file *>(pool_alloc_zeroed(sizeof(tt_scanned_font_file)));
    node->name = pool_copy(file_name);
    node->next = *chain;
    *chain = node;
}

void free_entry(tt_font_file *entry)
{
    // Every text of an entry is a pool copy of its own, so a text field added to tt_font_file has
    // to be copied in make_entry and listed here too.
    for (char *text : {entry->file_name, entry->full_name, entry->postscript_name, entry->family_name, entry->alias,
                       entry->path})
        pool_free_text(text);
    pool_free(sizeof(tt_font_file), entry);
}

// Frees the entries, the scanned names and the catalogue itself. Each list head is moved on before
// its node is freed, so no freed node is read for its link.
void free_catalogue(tt_font_catalogue *catalogue)
{
    while (tt_font_file *entry = catalogue->files) {
        catalogue->files = entry->next;
        free_entry(entry);
    }
    // The chain is taken by reference so that popping a node updates the array slot itself and the
    // inner loop ends with the slot null.
    for (tt_scanned_font_file *&chain : catalogue->scanned)
        while (tt_scanned_font_file *node = chain) {
            chain = node->next;
            pool_free_text(node->name);
            pool_free(sizeof(tt_scanned_font_file), node);
        }
    pool_free(sizeof(tt_font_catalogue), catalogue);
}

// Entries keep the order in which they were read, and new ones go only to the end.
// find_outline_font_on_demand depends on this: it remembers `last` before a registration and takes
// everything after it as new.
void append_entry(tt_font_catalogue *catalogue, tt_font_file *entry)
{
    if (catalogue->last)
        catalogue->last->next = entry;
    else
        catalogue->files = entry;
    catalogue->last = entry;
}

bool names_entry(const tt_font_file *entry, const char *name)
{
    return equal_folded(entry->file_name, name) || equal_folded(entry->full_name, name) ||
           equal_folded(entry->postscript_name, name) || equal_folded(entry->family_name, name);
}

/* A face's catalogue entry (names from FreeType). */
tt_font_file *make_entry(FT_Face face, const char *path, const char *file_name, FT_Long index)
{
    auto *entry = static_cast<tt_font_file *>(pool_alloc_zeroed(sizeof(tt_font_file)));
    // A face without a family name goes by its file name, so the full name is never missing.
    const char *family = face->family_name && *face->family_name ? face->family_name : file_name;
    if (face->style_name && *face->style_name) {
        const std::string full = std::string(family) + " " + face->style_name;
        entry->full_name = pool_copy(full.c_str());
        entry->family_name = pool_copy(family);
    } else {
        // Without a style the family name stays null, which makes style_of answer an empty style;
        // the full name alone then carries the name.
        entry->full_name = pool_copy(family);
    }
    // The names belong to the face and vanish with FT_Done_Face, so they are copied while it is
    // open. FreeType answers null for a face without a PostScript name, and the field then stays
    // null.
    entry->postscript_name = pool_copy(FT_Get_Postscript_Name(face));
    entry->file_name = pool_copy(file_name);
    entry->path = pool_copy(path);
    entry->face_index = static_cast<int32_t>(index);
    // Any selected charmap gives ENCODING_UNICODE, including the Apple Roman one
    // register_font_file may have chosen; ENCODING_16 is left for faces with charmaps of which
    // none could be selected.
    entry->encoding = face->charmap ? ENCODING_UNICODE : ENCODING_16;
    return entry;
}

/* Lists one directory for one pattern: false when it cannot be listed. */
bool list_font_files(const std::string &directory, const char *pattern, std::vector<std::string> *names)
{
    tt_counted_text folder{const_cast<char *>(directory.c_str()), static_cast<int32_t>(directory.size())};
    tt_counted_text mask{const_cast<char *>(pattern), static_cast<int32_t>(std::strlen(pattern))};
    tt_directory_listing *listing = nullptr;
    std::string message1, message2;
    if (!open_directory_listing(folder, &mask, &listing, &message1, &message2, LISTING_SKIP_DIRECTORIES))
        return false;
    std::string name;
    // An empty name ends the listing just as a false answer does. The message texts are only there
    // to satisfy the calls; a failure shows up as a shorter list.
    while (read_directory_listing(listing, &name, &message1, &message2) && !name.empty())
        names->push_back(name);
    close_directory_listing(&message1, listing);
    return true;
}

/* Registers a bare file name from the first font directory holding it
 * that registers with a match of `wanted`. */
void register_from_directories(tt_outline_globals *globals, const std::string &file_name, const char *wanted)
{
    // A folder that lacks the file leaves it unmarked, so the search goes on. Once the file has
    // opened somewhere it is marked as scanned, and the remaining folders are answered 0 without
    // opening anything.
    for (const std::string &directory : outline_font_directories()) {
        tt_counted_text folder{const_cast<char *>(directory.c_str()), static_cast<int32_t>(directory.size())};
        std::string path;
        if (join_font_directory(file_name.c_str(), folder, &path) &&
            register_font_file(path.c_str(), file_name.c_str(), globals, wanted))
            return;
    }
}

// Registers the whole catalogue from its head, and the flag spares find_outline_font_on_demand
// from doing so again for this display.
void mark_catalogue_registered(tt_display *display, tt_font_catalogue *catalogue)
{
    display_fonts(display)->outline_catalogue_registered = -1;
    register_catalogue_on_display(display, catalogue->files);
}

void init_outline_catalogue_hooks() { core_hooks.startup.shut_down_font_engine = stop_outline_fonts; }

// Its constructor runs during static initialization and puts stop_outline_fonts into the core's
// shutdown hook, so the core can end the font engine without calling this module by name.
struct tt_outline_catalogue_hooks_registration {
    tt_outline_catalogue_hooks_registration() { init_outline_catalogue_hooks(); }
} outline_catalogue_hooks_registration;

} // namespace

// Answers the world's engine globals, making them on the first call with `create`; without it an
// engine not yet started gives null. Callers such as scan_font_directories already hold the font
// section here, so the section must allow nested entry.
tt_outline_globals *start_outline_fonts(bool create)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    tt_world_section section(&tt_world::font_info_section);
    if (world->outline_fonts || !create)
        return world->outline_fonts;
    auto *globals = static_cast<tt_outline_globals *>(pool_alloc_zeroed(sizeof(tt_outline_globals)));
    globals->library = static_cast<FT_Library *>(pool_alloc_zeroed(sizeof(FT_Library)));
    // On failure both blocks are given back and the world's pointer stays null, so a later call
    // with `create` tries again.
    if (FT_Init_FreeType(globals->library) != 0) {
        pool_free(sizeof(FT_Library), globals->library);
        pool_free(sizeof(tt_outline_globals), globals);
        return nullptr;
    }
    // Zeroed memory is already a valid empty catalogue: no files, empty chains and `scanned_all`
    // 0. The world gets its pointer only after this, when the globals are complete.
    globals->catalogue = static_cast<tt_font_catalogue *>(pool_alloc_zeroed(sizeof(tt_font_catalogue)));
    world->outline_fonts = globals;
    return globals;
}

// Takes the engine down in the reverse of its making: open faces first, since they belong to the
// library, then the library, then the catalogue and globals. Clearing the world's pointer last
// lets start_outline_fonts build a new engine and makes a second stop do nothing.
void stop_outline_fonts()
{
    tt_world *world = _TOLVAR;
    if (!world || !world->outline_fonts)
        return;
    tt_world_section section(&tt_world::font_info_section);
    tt_outline_globals *globals = world->outline_fonts;
    close_all_outline_faces(globals);
    FT_Done_FreeType(*globals->library);
    pool_free(sizeof(FT_Library), globals->library);
    free_catalogue(globals->catalogue);
    pool_free(sizeof(tt_outline_globals), globals);
    world->outline_fonts = nullptr;
}

// Reads every usable face of one file into the catalogue. The answer is -1 only when a face
// matches `wanted`; without `wanted` it is 0 even if faces were added, so 0 does not mean failure.
// The display is not touched: callers register the new entries there themselves.
int32_t register_font_file(const char *path, const char *file_name, tt_outline_globals *globals,
                           const char *wanted)
{
    tt_world_section section(&tt_world::font_info_section);
    tt_font_catalogue *catalogue = globals->catalogue;
    if (!file_name || !*file_name || was_scanned(catalogue, file_name))
        return 0;
    const bool resource_font = ends_with_folded(file_name, "dfont");
    tt_font_file *first = nullptr, *regular = nullptr;
    // One face is assumed until the first has opened and can tell the real number.
    FT_Long faces = 1;
    for (FT_Long index = 0; index < faces && index < FACES_PER_FILE_LIMIT; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Face(*globals->library, path, index, &face) != 0)
            break;
        // A face without charmaps cannot map characters to glyphs. It ends the reading of the
        // file, but the faces read before it stay in the catalogue.
        if (face->num_charmaps == 0) {
            FT_Done_Face(face);
            break;
        }
        // FreeType selects a Unicode charmap by itself when it opens a face. With none selected,
        // the Apple Roman one is tried, and if that fails too the charmap stays null.
        if (!face->charmap)
            FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN);
        if (index == 0) {
            // A file is scanned once it opens: a name tried in one folder
            // that lacks it may still be found in the next.
            mark_scanned(catalogue, file_name);
            // A resource font gets the limit instead of its own face count, and its loop normally
            // ends when FT_New_Face fails.
            faces = resource_font ? FACES_PER_FILE_LIMIT : face->num_faces;
        }
        tt_font_file *entry = make_entry(face, path, file_name, index);
        // The first face is the regular one until a later face has a regular style. With faces
        // Light, Regular and Bold the mark moves from Light to Regular and stays there; of several
        // regular styles the last wins.
        if (!first)
            first = regular = entry;
        else if (face->style_name && regular_style(face->style_name))
            regular = entry;
        FT_Done_Face(face);
        // The name asked for may come from the installed-font values and match none of the face's
        // own names. As an alias it is still defined when the entry is registered on a display.
        if (wanted && !names_entry(entry, wanted))
            entry->alias = pool_copy(wanted);
        append_entry(catalogue, entry);
    }
    if (regular)
        regular->regular = -1;
    if (!wanted)
        return 0;
    // Appending puts this file's faces at the end of the list, so walking from `first` to the end
    // visits these and no others. The regular face also answers to its name without the last word:
    // "Foo Sans Regular" matches "Foo Sans".
    for (const tt_font_file *entry = first; entry; entry = entry->next)
        if (equal_folded(entry->full_name, wanted) || equal_folded(entry->postscript_name, wanted) ||
            (entry->regular && names_equal_folded(without_last_word(entry->full_name).c_str(), wanted)))
            return -1;
    return 0;
}

void scan_registry_fonts()
{
    tt_outline_globals *globals = start_outline_fonts(true);
    if (!globals)
        return;
    // Only values with an absolute path are read here, since a bare file name would need a search
    // through the font directories.
    for (const auto &[name, data] : platform::config::installed_fonts())
        if (name.find(TRUETYPE_MARK) != std::string::npos && !data.empty() && data[0] == '/')
            register_font_file(data.c_str(), file_part(data.c_str()), globals, nullptr);
}

// Translates short font names into the names under which installed fonts are listed. "swis721ltcn"
// becomes "Swiss 721 Light Condensed BT (TrueType)"; a name with none of the family keys, such as
// "Foo Sans", just becomes "Foo Sans (TrueType)".
std::string registry_font_value_name(const char *font_name)
{
    static constexpr struct {
        const char *key, *family;
    } families[] = {{"swis721", "Swiss 721 "},        {"monospac821", "Monospace 821 "},
                    {"dutch801", "Dutch 801 "},       {"bankgothic", "Bank Gothic "},
                    {"commercialscript", "Commercial Script "}, {"commercialpi", "Commercial Pi "}};
    static constexpr struct {
        const char *abbreviation, *word;
    } styles[] = {{"Blk", "Black "},     {"lt", "Light "},  {"cn", "Condensed "}, {"ex", "Extended "},
                  {"Oul", "Outline "},   {"Rm", "Roman "},  {"Md", "Medium "}};
    for (const auto &family : families) {
        if (!find_substring(font_name, family.key))
            continue;
        std::string value = family.family;
        // Styles in their order; an extra bold is not also bold.
        value += find_substring(font_name, styles[0].abbreviation) ? styles[0].word : "";
        if (find_substring(font_name, "xbd"))
            value += "Extra Bold ";
        else if (find_substring(font_name, "Bd"))
            value += "Bold ";
        // Starts at 1 because the first style was placed before the bold words. The words follow
        // the table's order, not the name's, so "swis721cnlt" gives the same result as
        // "swis721ltcn".
        for (size_t i = 1; i < sizeof styles / sizeof styles[0]; ++i)
            if (find_substring(font_name, styles[i].abbreviation))
                value += styles[i].word;
        return value + "BT " + TRUETYPE_MARK;
    }
    return std::string(font_name) + " " + TRUETYPE_MARK;
}

// Looks for an exact value name first, and only then for a collection that lists several fonts in
// one value. `path` and `file_name` are written only when the answer is -1.
int32_t find_font_in_values(const std::vector<std::pair<std::string, std::string>> &values, const char *font_name,
                            std::string *path, std::string *file_name)
{
    if (!font_name || !*font_name)
        return 0;
    const std::string wanted = registry_font_value_name(font_name);
    const std::pair<std::string, std::string> *found = nullptr;
    for (const auto &value : values)
        if (names_equal_folded(value.first.c_str(), wanted.c_str())) {
            found = &value;
            break;
        }
    for (size_t i = 0; !found && i < values.size(); ++i) {
        const char *name = values[i].first.c_str();
        if (!std::strstr(name, TRUETYPE_MARK) || !std::strchr(name, '&'))
            continue;
        // The font name must be followed by '&' or '(' after any blanks, so that the start of a
        // longer name is not taken. In "Foo Sans & Foo Mono (TrueType)", "Foo Mono" is found,
        // while "Foo" is followed by a letter both times and is not.
        for (const char *at = find_substring(name, font_name); at; at = find_substring(at + 1, font_name)) {
            const char *after = at + std::strlen(font_name);
            while (*after == ' ')
                ++after;
            if (*after == '&' || *after == '(') {
                found = &values[i];
                break;
            }
        }
    }
    if (!found)
        return 0;
    *path = found->second;
    *file_name = file_part(found->second.c_str());
    return -1;
}

int32_t find_registry_font_file(const char *font_name, std::string *path, std::string *file_name)
{
    return find_font_in_values(platform::config::installed_fonts(), font_name, path, file_name);
}

// Gives "/fonts/a.ttf" for both "/fonts" and "/fonts/". On false the path is empty, as it is
// cleared before the checks. The length check also guarantees that back() has a character to read.
bool join_font_directory(const char *file_name, const tt_counted_text &directory, std::string *path)
{
    path->clear();
    if (!font_file_name_is_plain(file_name) || !directory.text || directory.length <= 0)
        return false;
    path->assign(directory.text, static_cast<size_t>(directory.length));
    const char last = path->back();
    if (last != '/' && last != '\\')
        *path += '/';
    *path += file_name;
    return true;
}

std::vector<std::string> outline_font_directories()
{
    std::vector<std::string> directories;
    tt_world *world = _TOLVAR;
    // A list set on the world replaces the platform's folders rather than adding to them, so a
    // list with no usable entries means no folders are searched.
    if (world && world->font_directories) {
        const tt_directory_list *list = world->font_directories;
        for (int32_t i = 0; i < list->count; ++i)
            if (list->directories[i].length > 0)
                directories.emplace_back(list->directories[i].text, static_cast<size_t>(list->directories[i].length));
        return directories;
    }
    return platform::config::font_directories();
}

// Defines each entry under all its names, in catalogue order. register_font_name leaves a name
// alone when it is already defined, so the earlier entry keeps a shared name and going over the
// same entries again changes nothing.
void register_catalogue_on_display(tt_display *display, const tt_font_file *first)
{
    for (const tt_font_file *entry = first; entry; entry = entry->next) {
        register_font_name(entry->full_name, entry, display);
        // Only the regular face takes the file name and the shortened name. For "Foo Sans Regular"
        // from foo.ttf these are "foo.ttf" and "Foo Sans", so a collection's file name leads to a
        // single face.
        if (entry->regular) {
            if (regular_style(style_of(entry))) {
                const std::string shorter = without_last_word(entry->full_name);
                if (!shorter.empty())
                    register_font_name(shorter.c_str(), entry, display);
            }
            register_font_name(entry->file_name, entry, display);
        }
        register_font_name(entry->postscript_name, entry, display);
        register_font_name(entry->family_name, entry, display);
        register_font_name(entry->alias, entry, display);
    }
}

void register_font_name(const char *name, const tt_font_file *entry, tt_display *display)
{
    // Entries leave names they lack null, and the caller passes them all without checking.
    if (!name || !*name)
        return;
    std::string defined = name;
    if (generic_name(name))
        defined += GENERIC_SUFFIX;
    tt_display_fonts *table = display_fonts(display);
    if (lookup_font_entry(defined.c_str(), table))
        return;
    register_font(nullptr, defined.c_str(), table, entry->encoding, FONT_SIZE_SCALABLE, OUTLINE_NAME_BODY_RATIO);
    // The new entry is looked up again because it still has to be marked as an outline font. Its
    // kind is checked before the cast, as only a family entry has the `renderer_kind` field.
    tt_font_entry *registered = lookup_font_entry(defined.c_str(), table);
    if (!registered || registered->entry_kind != FONT_ENTRY_FAMILY)
        return;
    reinterpret_cast<tt_font_family *>(registered)->renderer_kind = FONT_RENDERER_OUTLINE;
    set_font_capabilities(defined.c_str(), FONT_CAPABILITIES_FULL, table);
    // The file and face the name loads; the file name entry records it too,
    // so that a collection's regular face is not taken for its first.
    set_font_renderer_name(defined.c_str(), entry->file_name, table, entry->face_index);
}

// Tries to supply one missing font without a full scan: the name is looked up among the installed
// fonts and only that file is read. After a full scan no file is opened; the catalogue is put on
// this display if it was not yet.
int32_t find_outline_font_on_demand(tt_display *display, const char *name)
{
    tt_display_fonts *table = display_fonts(display);
    if (table->outline_fonts_found || !name || !*name)
        return 0;
    tt_world_section section(&tt_world::font_info_section);
    tt_outline_globals *globals = start_outline_fonts(true);
    if (!globals)
        return 0;
    tt_font_catalogue *catalogue = globals->catalogue;
    if (catalogue->scanned_all) {
        if (!table->outline_catalogue_registered)
            mark_catalogue_registered(display, catalogue);
    } else {
        // Null when the catalogue is still empty; the new entries then begin at the head of the
        // list instead of after `before`.
        tt_font_file *before = catalogue->last;
        std::string path, file_name;
        if (find_registry_font_file(name, &path, &file_name)) {
            if (!path.empty() && path[0] == '/')
                register_font_file(path.c_str(), file_name.c_str(), globals, name);
            else
                register_from_directories(globals, file_name, name);
        }
        register_catalogue_on_display(display, before ? before->next : catalogue->files);
    }
    // The display's table decides, not the answer of register_font_file, so success means that the
    // name can really be looked up.
    return lookup_font_entry(name, table) ? -1 : 0;
}

// Fills the catalogue from the installed fonts and every font directory, then registers it on the
// display. The directories are walked once per engine; a later display only gets the finished
// catalogue.
void scan_font_directories(tt_display *display)
{
    tt_world_section section(&tt_world::font_info_section);
    tt_outline_globals *globals = start_outline_fonts(true);
    if (!globals)
        return;
    // Installed fonts go first, so their files take precedence over files of the same name in the
    // directories. On later calls, files already marked are skipped without being opened.
    scan_registry_fonts();
    tt_font_catalogue *catalogue = globals->catalogue;
    if (!catalogue->scanned_all) {
        for (const std::string &directory : outline_font_directories()) {
            tt_counted_text folder{const_cast<char *>(directory.c_str()), static_cast<int32_t>(directory.size())};
            for (const char *pattern : FONT_FILE_PATTERNS) {
                std::vector<std::string> names;
                // A directory that cannot be listed for one pattern is given up for the remaining
                // patterns too; the scan goes on with the next directory.
                if (!list_font_files(directory, pattern, &names))
                    break;
                for (const std::string &name : names) {
                    std::string path;
                    if (join_font_directory(name.c_str(), folder, &path))
                        register_font_file(path.c_str(), name.c_str(), globals, nullptr);
                }
            }
        }
        // Set only after every directory has been walked. From then on find_outline_font_on_demand
        // relies on the catalogue alone and looks for no more files.
        catalogue->scanned_all = -1;
    }
    mark_catalogue_registered(display, catalogue);
}
