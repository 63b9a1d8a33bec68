/*
 * heuristics.h - the heuristics attribute (type 18): what the renderer and
 * the selection engine may assume about the geometry below a segment
 * (clipping and transformation shortcuts, culling, selection limits,
 * ordered drawing and its weights), and the handedness attribute (type
 * 17), the coordinate system's handedness.
 */
#pragma once

#include <cstdint>
#include <string>

#include "attributes/attribute_words.h"
#include "database/options.h"
#include "runtime/object.h"

struct tt_segment;

/* "None" for the selection limits. */
constexpr int32_t SELECTION_LIMIT_NONE = 2147483647;

/* The culling kinds and the internal-selection kinds. */
constexpr uint32_t HEURISTIC_CULLING =
    HEURISTIC_VIEW_FRUSTUM_CULLING | HEURISTIC_OBSCURATION_CULLING | HEURISTIC_MAXIMUM_EXTENT;
constexpr uint32_t HEURISTIC_ORDERED = HEURISTIC_ORDERED_DRAWING | HEURISTIC_ORDERED_DRAWING_PER_UNIT;
constexpr uint16_t INTERNAL_LIMIT_SHELL = 0x1;
constexpr uint16_t INTERNAL_LIMIT_POLYLINE = 0x2;

/* Defaults culling takes. */
constexpr int32_t CULLING_PIXEL_THRESHOLD = 50;
constexpr int32_t CULLING_VERTEX_THRESHOLD = 20;

/* Ordered weights, in order: world volume, screen extent, distance,
 * divergence, density, priority. */
constexpr int ORDERED_WEIGHTS = 6;
constexpr uint32_t ORDERED_WEIGHTS_ALL = 0x3f;

struct tt_heuristics {
    tt_object_header header;
    uint32_t mask, value;
    int32_t related_selection_limit;
    int32_t shell_selection_limit, polyline_selection_limit;
    uint16_t internal_mask, internal_value;
    int32_t pixel_threshold;
    int32_t use_octree;
    int32_t maximum_extent;
    int32_t vertex_threshold;
    uint32_t weights_mask;
    float weights[ORDERED_WEIGHTS];
};

/* The handedness record: 0 right, 1 left. */
constexpr int32_t HANDEDNESS_RIGHT = 0;
constexpr int32_t HANDEDNESS_LEFT = 1;
struct tt_handedness {
    tt_object_header header;
    int32_t value;
};

/* The heuristics keyword table (33 rows), prepared on first use. */
tt_option_table *heuristics_table();

/* Parses a heuristics string into `record` (header untouched): false when
 * it does not parse or a value drops the string. */
bool parse_heuristics_text(const char *text, tt_heuristics *record);

/* Parses and sets: with a pathname on every segment it matches, without
 * one on the open item. */
void parse_heuristics(const char *pathname, const char *text);

/* The builder of type 18; `data` is the parsed record. */
tt_object_header *merge_heuristics(tt_segment *segment, tt_object_header *old, const void *data);

/* The net fold's merge of type 18. */
tt_object_header *merge_net_heuristics(tt_object_header *net, const tt_object_header *local, const uint32_t *locks);

/* The whole record written back, and the value of one heuristic (false
 * when the name does not parse or the record does not name it). */
std::string format_heuristics(const tt_heuristics *record);
bool format_one_heuristic(const tt_heuristics *record, const char *name, std::string *out);

/* Reads "right" or "left" (any case) followed only by blanks; false for
 * anything else. */
bool scan_handedness(const char *text, int32_t *value);

/* Fills the hook slots of the heuristics code. Run once at load. */
void init_heuristics_hooks();
