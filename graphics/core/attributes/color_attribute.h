/*
 * color_attribute.h - the colour attribute (type 5): for each kind of
 * geometry (its colour targets, color_targets.h) a colour-map index, an
 * RGB colour or a whole material.
 *
 * A record holds a list of value nodes, each with the targets it colours;
 * a target belongs to at most one node. A TC_Set_Color call parses one
 * setting per item and merges each into the record already present, so
 * that a new value changes only the targets it names (and, over a
 * material, only the channels it gives). The attribute store
 * (attributes.h) stores, replaces and reconciles the records; this module
 * installs the colour reader, the targets-given writer and the window
 * colour hooks of streaming mode, and start-up's QSet_ colour.
 *
 * Texts come from callers; bad text changes nothing at all, not even the
 * items of the same call that were read before.
 */
#pragma once

#include <cstdint>

#include "attributes/material.h"
#include "runtime/object.h"

struct tt_segment;

/* Kinds of value node. */
constexpr uint8_t COLOR_NODE_INDEX = 0;
constexpr uint8_t COLOR_NODE_RGB = 1;
constexpr uint8_t COLOR_NODE_MATERIAL = 2;

struct tt_color_node {
    tt_color_node *next;
    uint32_t targets;          // empty only while a merge runs
    uint8_t kind;              // COLOR_NODE_
    float index;               // kind 0
    float rgb[3];              // kind 1
    tt_counted_text text;      // kinds 1 and 2: the value text (empty for numbers, or after a merge changed part)
    tt_material material;      // kind 2: colours in RGB
};

/* The colour attribute record, and the one-node setting a TC_Set_Color
 * item is parsed into. */
struct tt_color {
    tt_object_header header;
    uint32_t targets_set;      // targets that hold a value
    uint32_t targets_given;    // targets the change being made touches
    tt_color_node *nodes;
    uint8_t flags;
};

/* The targets an item without target words (and the word "geometry")
 * names for what the calling thread has open; `by_pathname` for the
 * QSet_ form. */
uint32_t default_color_targets(bool by_pathname);

/* Reads a list of colour-target words separated by "," ("faces, edges"),
 * nothing else, "geometry" standing for `geometry`. Answers the or of
 * their bits, or 0 for a null or empty text or any word that is no
 * target. */
uint32_t parse_color_target_words(const char *which, uint32_t geometry);

/* Parses a TC_Set_Color text into settings and applies them: to every
 * segment `pathname` matches, or (null) to the open item. Nothing is
 * applied when any item fails. */
void parse_color_setting(const char *pathname, const char *text);

/* The builder of colour records: merges one setting (`data`, a tt_color)
 * into a copy of `old`. */
tt_object_header *build_color(tt_segment *segment, tt_object_header *old, const void *data);

/* Merges a setting's node into a record's list (record and setting both
 * tt_color). */
void merge_color_nodes(tt_color *record, const tt_color *setting);

/* A copy of a node list. */
tt_color_node *copy_color_nodes(const tt_color_node *nodes);

/* Frees a node list. */
void free_color_nodes(tt_color_node *nodes);

/* Writes a target mask into [out, end) with `separator` between words
 * ("everything", the groups "geometry", "polygon", "face", "marker", "cut
 * geometry", then single words from the lowest bit). Null when full. */
char *format_color_targets(char *out, char *end, uint32_t mask, const char *separator);

/* Writes a record in the TC_Set_Color grammar into the caller's buffer
 * (bounded by the "c string length" option). */
void format_color_attribute(char *out, const tt_color *record);
