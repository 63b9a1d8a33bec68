/*
 * color_names.h - colour definitions (type 69) and their plain, "er" and
 * "ish" names: the name table of the system record, the lookups colour
 * expressions make, and the default colours of start-up.
 *
 * A definition is a database object kept in the colour-name table until
 * it is replaced, removed, or the system is reset; its material is parsed
 * by the material grammar (material.h). Replacing or removing a
 * definition goes through delete_object (database/delete.h). Colour-name
 * lists are read with bounds on every step.
 */
#pragma once

#include <cstdint>

#include "attributes/material.h"
#include "runtime/object.h"

/* Chains of the colour-name table when it is made; it doubles them
 * whenever it holds more than two names per chain. */
constexpr int32_t COLOR_NAME_BUCKETS = 128;

/* Kinds of colour name. */
#define TT_COLOR_NAME_KINDS(X)  \
    X(COLOR_NAME_PLAIN, 0)      \
    X(COLOR_NAME_ER, 1)         \
    X(COLOR_NAME_ISH, 2)
#define TT_COLOR_NAME_KIND(name, value) constexpr int32_t name = value;
TT_COLOR_NAME_KINDS(TT_COLOR_NAME_KIND)
#undef TT_COLOR_NAME_KIND

struct tt_color_definition;

/* A colour-name entry (not an object). */
struct tt_color_name {
    tt_color_name *next_of_definition;
    tt_color_definition *definition;
    tt_color_name *chain_next;
    tt_color_name **chain_link;  // the link that points at this entry
    tt_counted_text name;        // owned, folded
    int32_t kind;                // COLOR_NAME_...
};

/* A colour definition (type 69). */
struct tt_color_definition {
    tt_object_header header;
    tt_color_name *names;      // newest first
    tt_material material;
    tt_counted_text text;      // canonical definition text
};

struct tt_color_name_table {
    tt_color_name **buckets;   // bucket_count chains, by the name's hash
    int32_t bucket_count;      // a power of two, COLOR_NAME_BUCKETS at first
    int32_t entry_count;       // names in the chains
    int32_t longest_name;      // no name in the table is longer (a bound: not lowered when names go)
};

/* The link holding the entry of that (folded) name, or the empty link at
 * the end of its chain. */
tt_color_name **find_color_name(const char *name, int32_t length);

/* A length no colour name exceeds: a text longer than it names no colour. */
int32_t longest_color_name();

/* Adds the names of a comma-separated list to a definition with `kind`.
 * An empty text succeeds adding nothing. Fails (false) on an element that
 * is empty or does not begin with a letter; the names added before stay. */
bool parse_color_name_list(const char *text, tt_color_definition *definition, int32_t kind);

/* Start-up's "Define Default Colors (internal)" phase: the 73 default
 * colour definitions. */
void define_default_colors();

/* Detach hook of colour definitions: unlinks and frees each name entry. */
void release_color_definition_uses(tt_object_header *definition);

/* Fills the hook slots of colour names: start-up's default colours and
 * the detach hook of colour definitions. Run once when the program is
 * loaded. */
void init_color_name_hooks();
