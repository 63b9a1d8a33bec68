/*
 * outline_catalogue.h - the outline-font engine's start and stop, and the
 * catalogue of font files: which faces the font files on disk hold, the
 * names each face is known by, and how those names become fonts of a
 * display.
 *
 * Font files (TrueType, TrueType collections, data-fork resource fonts,
 * PostScript Type 1) are read through FreeType. They come from the
 * installed fonts (the store's synthetic "installed fonts" key,
 * platform/config/installed_fonts.h) and from the font directories: the
 * system option "font directory", else fontconfig's folders, each listed
 * without descending into subfolders. A face is known by its full name
 * (family and style), its family name, its PostScript name, its file name
 * (regular face only) and an alias (the name it was looked up by). Names
 * compare whole and without regard to case (the core's Latin-1 folding).
 *
 * The engine lives in the world (tt_world::outline_fonts) from its first
 * need to the system reset; the catalogue only grows. Everything comes
 * from the memory pool except FreeType's own records. Callers hold the
 * world's font section where threads share displays; the routines here
 * take it themselves around catalogue changes.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/encodings.h"
#include "runtime/object.h"

struct tt_display;
struct tt_outline_font;
struct FT_LibraryRec_;

/* One face of one font file. Texts are NUL-terminated pool copies. */
struct tt_font_file {
    tt_font_file *next;
    char *file_name;        // without the folder
    char *full_name;        // family, a blank and the style; the family alone without a style
    char *postscript_name;  // or null
    char *family_name;      // only when the face has a style name, else null
    char *alias;            // the name the file was looked up by when no other name matches it, or null
    char *path;             // the file's full path
    int32_t face_index;
    tt_text_encoding encoding;  // ENCODING_UNICODE when a character map is selected, else ENCODING_16
    int32_t regular;        // -1 on the face chosen as the file's regular face
};

/* A file name already scanned (the files are told apart by name alone). */
struct tt_scanned_font_file {
    tt_scanned_font_file *next;
    char *name;
};

constexpr int32_t SCANNED_FILE_CHAINS = 128;

struct tt_font_catalogue {
    tt_font_file *files;    // in registration order
    tt_font_file *last;
    tt_scanned_font_file *scanned[SCANNED_FILE_CHAINS];  // by folded byte sum
    int32_t scanned_all;    // -1 once every font directory was scanned
};

struct tt_outline_globals {
    FT_LibraryRec_ **library;      // the FreeType library, held in its own small allocation
    tt_font_catalogue *catalogue;
    tt_outline_font *open_faces;   // the loaded outline fonts (outline_fonts.h)
};

/* Body height over character height of outline families (their second
 * size value): the font records of every name of a face are scalable
 * bases registered with character size 0 and this ratio. */
constexpr float OUTLINE_NAME_BODY_RATIO = 1.7f;

/* The engine's globals, or null. With `create`, the globals and the
 * library are made when absent; a library that cannot start leaves no
 * globals (null), and the next call tries again. */
tt_outline_globals *start_outline_fonts(bool create);

/* Closes every face still open, stops the library and frees the catalogue
 * and the globals (the system reset; known elsewhere as
 * shutdown_font_engine). Nothing without globals. */
void stop_outline_fonts();

/* Adds the faces of the file at `path` (its name `file_name`) to the
 * catalogue, unless a file of that name was scanned before (0). With a
 * `wanted` name: -1 when it is the full or PostScript name of a face, or
 * the full name less its last word of the regular face; a face that none
 * of its names matches keeps `wanted` as its alias. 0 otherwise (also for
 * a file FreeType cannot open). */
int32_t register_font_file(const char *path, const char *file_name, tt_outline_globals *globals,
                           const char *wanted);

/* Registers every installed font listed with a full path (value names
 * holding "(TrueType)"). */
void scan_registry_fonts();

/* The installed-fonts value name that a font name is looked up by: the
 * name and " (TrueType)", or for the names of the "Swiss 721" style of
 * families ("swis721", "monospac821", "dutch801", "bankgothic",
 * "commercialscript", "commercialpi" anywhere in the name) the family,
 * the style words the abbreviations in the name stand for, and
 * "BT (TrueType)". */
std::string registry_font_value_name(const char *font_name);

/* Finds the file of a font name among installed-fonts values (name, data):
 * the value of the name registry_font_value_name gives, else the first
 * "(TrueType)" value of a collection ("... & <name> & ..." or
 * "... & <name> (TrueType)"). -1 with the value's data in *path (a full
 * path, or a bare file name) and its file name in *file_name; 0 when none
 * names it. */
int32_t find_font_in_values(const std::vector<std::pair<std::string, std::string>> &values, const char *font_name,
                            std::string *path, std::string *file_name);

/* find_font_in_values over the installed fonts. */
int32_t find_registry_font_file(const char *font_name, std::string *path, std::string *file_name);

/* The path of `file_name` in `directory`: the two joined by "/" unless
 * the directory ends in a separator ("/" or "\"). False, with *path
 * empty, for a name that could leave the directory (font_file_name_is_plain,
 * font_preparation.h) or an empty directory. */
bool join_font_directory(const char *file_name, const tt_counted_text &directory, std::string *path);

/* The font directories: the system option's list, else fontconfig's
 * folders. */
std::vector<std::string> outline_font_directories();

/* Defines on the display the names of the entry `first` and every later
 * entry (register_font_name). */
void register_catalogue_on_display(tt_display *display, const tt_font_file *first);

/* Defines one name of an entry on the display: a scalable outline family
 * (renderer kind 1, the entry's encoding, character size 0, body ratio
 * OUTLINE_NAME_BODY_RATIO, capabilities FONT_CAPABILITIES_FULL) whose
 * font file is the entry's file and face. A name the display knows
 * already is left as it is. */
void register_font_name(const char *name, const tt_font_file *entry, tt_display *display);

/* Makes a font name known to the display from the font files (known
 * elsewhere as find_outline_font_by_name): once the catalogue holds every
 * directory, its names are defined on the display; else the name is looked
 * up among the installed fonts and its file registered. -1 when the
 * display's font table then holds the name; 0 when the display scanned
 * every directory already, or it does not. */
int32_t find_outline_font_on_demand(tt_display *display, const char *name);

/* Registers every font file of the font directories (once per world) and
 * defines every name of the catalogue on the display. */
void scan_font_directories(tt_display *display);
