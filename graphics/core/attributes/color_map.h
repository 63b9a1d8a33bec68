/*
 * color_map.h - the colour map (attribute type 4): an ordered list of
 * colours or materials held by a segment, to which colour-map indices
 * refer by position from 0.
 *
 * Entries are materials (material.h) whose colours are RGB. A map is
 * replaced whole by each setting; TC_Modify_Color_Map_By_Value alone
 * changes entries of the open segment's map in place.
 */
#pragma once

#include <cstdint>

#include "attributes/material.h"
#include "runtime/object.h"

/* Largest number of entries of one map (indices run from 0 to 65535). */
constexpr int32_t COLOR_MAP_LIMIT = 65536;

struct tt_color_map {
    tt_object_header header;
    int32_t count;
    tt_material *entries;     // count materials, or null for an empty map
    uint32_t flags;           // union of the entries' flags
};

/* What a setter hands the builder. */
struct tt_color_map_setting {
    int32_t count;
    tt_material *entries;
    uint32_t flags;
    uint8_t handed_over;      // set by the builder when it takes the entries
};

/* Parses a map text (entries in the material grammar separated by ","):
 * -1 on success (an empty text is an empty map), 0 on failure with
 * nothing left allocated. */
int32_t parse_color_map_text(tt_color_map_setting *setting, const char *text);

/* Builds `count` entries from triples in a colour space: -1 / 0 as above. */
int32_t build_color_map_values(const float *values, const char *space, int32_t count, tt_color_map_setting *setting);

/* Frees a setting's entries unless the builder took them. */
void release_color_map_setting(tt_color_map_setting *setting);

/* The map in the material grammar, entries separated by "," (empty for an
 * empty map), written into the caller's buffer bounded by the "c string
 * length" option; entries that do not fit are left out. */
void format_color_map(char *out, const tt_color_map *map);
