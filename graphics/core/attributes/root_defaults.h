/*
 * root_defaults.h - the default attributes of the root segment: the values
 * every scene starts from, set once by start-up right after the root is
 * made, each through its attribute's own entry point, with the built-in
 * marker glyphs and line styles.
 *
 * The entry points of attribute kinds built elsewhere are reached through
 * the root-default slots of the hook table (tt_root_default_hooks); a kind
 * whose slot is empty is left unset.
 */
#pragma once

#include <cstdint>

/* Opens the root, sets every default in its fixed order and closes the
 * root again, under the routine name "Set Default Attributes (internal)".
 * Start-up runs it through its set_root_defaults slot, which this module
 * fills. */
void set_default_attributes();

/* The built-in line styles: names and definitions, as the root defines
 * them. */
struct tt_builtin_line_style {
    const char *name;
    const char *definition;
};
extern const tt_builtin_line_style builtin_line_styles[];
extern const int32_t builtin_line_style_count;

/* The built-in glyphs: a name and its byte program written as signed
 * numbers separated by blanks. */
struct tt_builtin_glyph {
    const char *name;
    const char *program;
};
extern const tt_builtin_glyph builtin_glyphs[];
extern const int32_t builtin_glyph_count;

/* Fills the root-default slots of the entry points this build holds;
 * run once by a static registration. */
void init_root_default_hooks();
