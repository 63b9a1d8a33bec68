/*
 * rendering_options.cpp - the rendering-options keyword tables, the parser
 * of option strings into a record, the builder that merges a new record
 * with the old one on a segment, the net fold's merge, the reader for the
 * reconciliation's views and the Set_ entry points.
 *
 * Relies on the option parser (database/options.h), the attribute-lock
 * grammar (locks.h), the attribute store and the net lookup. Strings are
 * parsed rarely and records read often: a record of settings is one flat
 * pool block whose only owned parts are its two texts, and the record a
 * segment links holds settings that other segments may hold as well.
 */
#include "attributes/rendering_options.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "attributes/attributes.h"
#include "attributes/color_expressions.h"
#include "attributes/line_pattern_names.h"
#include "attributes/material.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "attributes/shell_element_attributes.h"
#include "database/bounding.h"
#include "database/copy.h"
#include "database/search_types.h"
#include "database/segments.h"
#include "database/name_utils.h"
#include "database/open_stack.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/startup.h"
#include "runtime/world.h"

namespace {

// Option bits are unsigned while a table row stores a signed code. The cast keeps the bit pattern
// and bits_of casts it back, so a flag in the highest bit survives the round trip.
constexpr int32_t code(uint32_t bits) { return static_cast<int32_t>(bits); }
// Needs the array itself: the row count comes from sizeof, so passing a pointer here would give a
// wrong count. The table refers to the rows, which therefore have to be objects of static lifetime
// like those below.
#define TABLE_OF(rows) tt_option_keyword_table{static_cast<int32_t>(sizeof rows / sizeof rows[0]), rows}
#define FLAG(c, name, neg) option_row(code(c), name, OPTION_NONE, 0, neg)

/* ---- nested tables ---- */

/* Lighting interpolation: codes 0 off, 1 gouraud, 2 phong, 3 edges, 4 faces. */
constexpr int32_t LIGHT_OFF = 0, LIGHT_GOURAUD = 1, LIGHT_PHONG = 2, LIGHT_EDGES = 3, LIGHT_FACES = 4;
// The words accepted inside "edges" and "faces". They repeat the outer list without "edges" and
// "faces" themselves, so a side cannot be nested in a side. Synonyms share a code, and the parsers
// below see the code, not the word that was written.
const tt_option_keyword lighting_side_rows[] = {
    FLAG(LIGHT_GOURAUD, "on", 0),    FLAG(LIGHT_GOURAUD, "yes", 0), FLAG(LIGHT_GOURAUD, "gouraud", 0),
    FLAG(LIGHT_OFF, "off", 0),       FLAG(LIGHT_OFF, "no", 0),      FLAG(LIGHT_OFF, "none", 0),
    FLAG(LIGHT_OFF, "flat", 0),      FLAG(LIGHT_PHONG, "phong", 0),
};
const tt_option_keyword_table lighting_side = TABLE_OF(lighting_side_rows);
const tt_option_keyword lighting_rows[] = {
    FLAG(LIGHT_GOURAUD, "on", 0),  FLAG(LIGHT_GOURAUD, "yes", 0), FLAG(LIGHT_GOURAUD, "gouraud", 0),
    FLAG(LIGHT_OFF, "off", 0),     FLAG(LIGHT_OFF, "no", 0),      FLAG(LIGHT_OFF, "none", 0),
    FLAG(LIGHT_OFF, "flat", 0),    FLAG(LIGHT_PHONG, "phong", 0),
    option_row(LIGHT_EDGES, "edges", OPTION_NESTED, -1, 1, &lighting_side),
    option_row(LIGHT_FACES, "faces", OPTION_NESTED, -1, 1, &lighting_side),
};
const tt_option_keyword_table lighting = TABLE_OF(lighting_rows);

/* Colour and texture interpolation share one list: each code covers the
 * kind in both families. */
const tt_option_keyword kind_interpolation_rows[] = {
    FLAG(0x7070, "on", 0),      FLAG(0x7070, "yes", 0),    FLAG(0, "off", 0),          FLAG(0, "no", 0),
    FLAG(0x4040, "face", 1),    FLAG(0x4040, "faces", 1),  FLAG(0x2020, "edge", 1),    FLAG(0x2020, "edges", 1),
    FLAG(0x1010, "marker", 1),  FLAG(0x1010, "markers", 1),
};
// parse_interpolation masks these codes with the family of the item, so one row serves both
// families. "on" is the union of the kinds: 0x4040 | 0x2020 | 0x1010 gives 0x7070. A new kind
// would have to be added to "on" as well.
const tt_option_keyword_table kind_interpolation = TABLE_OF(kind_interpolation_rows);
const tt_option_keyword index_interpolation_rows[] = {
    FLAG(0x600, "isoline", 1), FLAG(0x600, "isolines", 1), FLAG(0x300, "on", 0),    FLAG(0x300, "yes", 0),
    FLAG(0, "off", 0),         FLAG(0, "no", 0),           FLAG(0x200, "face", 1),  FLAG(0x200, "faces", 1),
    FLAG(0x100, "edge", 1),    FLAG(0x100, "edges", 1),
};
// Here "on" means faces and edges, 0x200 | 0x100 = 0x300, and leaves isolines out. The isoline
// code 0x600 contains the face bit 0x200, so asking for isolines also asks for faces.
const tt_option_keyword_table index_interpolation = TABLE_OF(index_interpolation_rows);

/* Transparency algorithms. */
const tt_option_keyword transparency_algorithm_rows[] = {
    FLAG(0, "off", 0),             FLAG(0, "no", 0),           FLAG(0, "false", 0),       FLAG(0, "none", 0),
    FLAG(0x10, "on", 0),           FLAG(0x10, "yes", 0),       FLAG(0x10, "true", 0),     FLAG(0x10, "default", 0),
    FLAG(0x10, "z-sort only", 0),  FLAG(0x10, "z sort only", 0), FLAG(0x10, "zso", 0),    FLAG(0x10, "zsort", 0),
    FLAG(0x10, "zsort only", 0),   FLAG(0x10, "z sort", 0),    FLAG(2, "painter", 0),     FLAG(2, "painters", 0),
    FLAG(0x100, "depth peeling", 0),
};
// Shared by the hidden-surface item "transparent" and by the transparency options, so both ways of
// writing the setting end in the same field, transparency_algorithm. Code 0x10 is also what
// parse_hsr_algorithm takes when "transparent" comes without a list.
const tt_option_keyword_table transparency_algorithms = TABLE_OF(transparency_algorithm_rows);

/* Hidden-surface algorithms; "transparent" carries a transparency
 * algorithm. */
constexpr int32_t HSR_TRANSPARENT_CODE = 0x1000;
// Two rows groups here do not end in hsr_algorithm: the software z buffer sets a flag of the
// system record, and the three "transparent" rows fill the transparency group.
// HSR_TRANSPARENT_CODE must stay different from the HSR_ codes, because parse_hsr_algorithm tells
// them apart by comparing the whole code.
const tt_option_keyword hsr_rows[] = {
    FLAG(HSR_HARDWARE_Z_BUFFER, "hardware z buffer", 0), FLAG(HSR_HARDWARE_Z_BUFFER, "hardware z-buffer", 0),
    FLAG(HSR_HARDWARE_Z_BUFFER, "hzb", 0),               FLAG(HSR_PAINTERS, "painter", 0),
    FLAG(HSR_PAINTERS, "painters", 0),                   FLAG(HSR_SOFTWARE_Z_BUFFER, "software z buffer", 0),
    FLAG(HSR_SOFTWARE_Z_BUFFER, "software z-buffer", 0), FLAG(HSR_SOFTWARE_Z_BUFFER, "szb", 0),
    FLAG(HSR_Z_SORT_ONLY, "z-sort only", 0),             FLAG(HSR_Z_SORT_ONLY, "z sort only", 0),
    FLAG(HSR_Z_SORT_ONLY, "zso", 0),                     FLAG(HSR_PRIORITY, "priority", 0),
    FLAG(HSR_HIDDEN_LINE, "hidden-line", 0),             FLAG(HSR_HIDDEN_LINE, "hidden line", 0),
    FLAG(HSR_HIDDEN_LINE, "hlr", 0),                     FLAG(HSR_FAST_HIDDEN_LINE, "fast hidden-line", 0),
    FLAG(HSR_FAST_HIDDEN_LINE, "fast hidden line", 0),   FLAG(HSR_FAST_HIDDEN_LINE, "zhlr", 0),
    FLAG(HSR_FAST_HIDDEN_LINE, "fast hlr", 0),
    option_row(HSR_TRANSPARENT_CODE, "transparent", OPTION_NESTED, -1, 1, &transparency_algorithms),
    option_row(HSR_TRANSPARENT_CODE, "transparency", OPTION_NESTED, -1, 1, &transparency_algorithms),
    option_row(HSR_TRANSPARENT_CODE, "trans", OPTION_NESTED, -1, 1, &transparency_algorithms),
};
const tt_option_keyword_table hsr_algorithms = TABLE_OF(hsr_rows);

// The codes are joined with a bitwise or when a string lists several technologies, so a new one
// needs a bit of its own.
const tt_option_keyword technology_rows[] = {
    FLAG(TECHNOLOGY_STANDARD, "standard", 0),
    FLAG(TECHNOLOGY_SOFTWARE_FRAME_BUFFER, "software frame buffer", 0),
    FLAG(TECHNOLOGY_SOFTWARE_FRAME_BUFFER, "frame buffer", 0),
    FLAG(TECHNOLOGY_SOFTWARE_FRAME_BUFFER, "sfb", 0),
};
const tt_option_keyword_table technologies = TABLE_OF(technology_rows);

const tt_option_keyword quantization_rows[] = {
    FLAG(1, "threshold", 0), FLAG(2, "dither", 0), FLAG(2, "dithering", 0), FLAG(2, "ordered dither", 0),
    FLAG(4, "error diffusion", 0),
};
const tt_option_keyword_table quantizations = TABLE_OF(quantization_rows);

/* Software frame buffer options. */
const tt_option_keyword size_unit_rows[] = {
    FLAG(-1, "byte", 0), FLAG(-1, "bytes", 0), FLAG(1, "raster", 0), FLAG(1, "rasters", 0),
};
// The unit code is a factor, not a flag: parse_sfb_options multiplies the number by it, so the
// sign of the stored limit tells the unit. "size limit = 512 bytes" becomes -512 and "512 rasters"
// becomes 512.
const tt_option_keyword_table size_units = TABLE_OF(size_unit_rows);
const tt_option_keyword color_depth_rows[] = {FLAG(1, "match device", 0), FLAG(2, "full color", 0)};
const tt_option_keyword_table color_depths = TABLE_OF(color_depth_rows);
const tt_option_keyword sfb_rows[] = {
    option_row(code(SFB_SIZE_LIMIT), "size limit", OPTION_UNITS, 1, 1, &size_units),
    FLAG(SFB_RETENTION, "retention", 1),
    option_row(code(SFB_COLOR_DEPTH), "color depth", OPTION_NESTED, -1, 0, &color_depths),
};
const tt_option_keyword_table sfb_options = TABLE_OF(sfb_rows);

const tt_option_keyword anti_alias_rows[] = {
    FLAG(0, "off", 0),  FLAG(0, "no", 0),  FLAG(0, "false", 0), FLAG(7, "on", 1),   FLAG(7, "yes", 1),
    FLAG(7, "true", 1), FLAG(ANTI_ALIAS_SCREEN, "screen", 1),  FLAG(ANTI_ALIAS_SCREEN, "full screen", 1),
    FLAG(ANTI_ALIAS_TEXT, "text", 1), FLAG(ANTI_ALIAS_LINES, "line", 1), FLAG(ANTI_ALIAS_LINES, "lines", 1),
};
// Code 0 is handled apart in parse_anti_alias, as "all kinds off"; the other codes are bits, with
// 7 covering the full set the parser works with.
const tt_option_keyword_table anti_alias_kinds = TABLE_OF(anti_alias_rows);

/* Hidden-line removal options. */
const tt_option_keyword weight_unit_rows[] = {
    FLAG(WEIGHT_UNIT_NONE, "", 0),      FLAG(WEIGHT_UNIT_ORU, "oru", 0),     FLAG(WEIGHT_UNIT_SRU, "sru", 0),
    FLAG(WEIGHT_UNIT_WRU, "wru", 0),    FLAG(WEIGHT_UNIT_WORLD, "wsu", 0),   FLAG(WEIGHT_UNIT_WORLD, "world", 0),
    FLAG(WEIGHT_UNIT_PIXELS, "pixels", 0), FLAG(WEIGHT_UNIT_PIXELS, "pixel", 0),
    FLAG(WEIGHT_UNIT_PIXELS, "pxl", 0), FLAG(WEIGHT_UNIT_PIXELS, "px", 0),   FLAG(WEIGHT_UNIT_POINTS, "points", 0),
    FLAG(WEIGHT_UNIT_POINTS, "point", 0), FLAG(WEIGHT_UNIT_POINTS, "pts", 0), FLAG(WEIGHT_UNIT_POINTS, "pt", 0),
};
// The row with the empty name gives the unit of a number written without one. The code is stored
// in a byte (hlr_weight_unit), so unit codes have to stay below 256.
const tt_option_keyword_table weight_units = TABLE_OF(weight_unit_rows);
const tt_option_keyword face_sorting_rows[] = {
    FLAG(1, "hardware z buffer", 0), FLAG(1, "hardware z-buffer", 0), FLAG(1, "hzb", 0),
    FLAG(2, "painter", 0),           FLAG(2, "painters", 0),          FLAG(4, "software z buffer", 0),
    FLAG(4, "software z-buffer", 0), FLAG(4, "szb", 0),               FLAG(0x10, "z-sort only", 0),
    FLAG(0x10, "z sort only", 0),    FLAG(0x10, "zso", 0),            FLAG(0, "off", 0),
    FLAG(0, "no", 0),                FLAG(0, "false", 0),             FLAG(0, "none", 0),
};
// "off" is a value here, not a negation: parse_hlr_options stores 0 as the algorithm and leaves
// HLR_FACE_SORTING both named and on.
const tt_option_keyword_table face_sortings = TABLE_OF(face_sorting_rows);
const tt_option_keyword hlr_rows[] = {
    FLAG(HLR_VISIBILITY, "visibility", 1),
    option_row(code(HLR_DIM_FACTOR), "dim factor", OPTION_NUMBER, 1, 0),
    option_row(code(HLR_PATTERN), "pattern", OPTION_STRING, 1, 1),
    option_row(code(HLR_PATTERN), "line pattern", OPTION_STRING, 1, 1),
    option_row(code(HLR_WEIGHT), "weight", OPTION_UNITS, 1, 1, &weight_units),
    option_row(code(HLR_COLOR), "color", OPTION_STRING, 1, 1),
    option_row(code(HLR_FACE_DISPLACEMENT), "face displacement", OPTION_NUMBER, 1, 0),
    FLAG(HLR_RENDER_FACES, "render faces", 1),
    FLAG(HLR_SILHOUETTE_CLEANUP, "silhouette cleanup", 1),
    FLAG(HLR_IMAGE_OUTLINE, "image outline", 1),
    FLAG(HLR_IMAGE_OUTLINE, "image outlines", 1),
    FLAG(HLR_IMAGE_OUTLINE, "image outlining", 1),
    option_row(code(HLR_FACE_SORTING), "rendered face sorting algorithm", OPTION_NESTED, -1, 0, &face_sortings),
    option_row(code(HLR_FACE_SORTING), "rfsa", OPTION_NESTED, -1, 0, &face_sortings),
};
// Synonyms such as "pattern" and "line pattern" carry the same bit, so when a string gives both,
// the later one replaces the earlier.
const tt_option_keyword_table hlr_options = TABLE_OF(hlr_rows);

/* Atmospheric attenuation. */
constexpr int32_t FOG_HITHER = 1, FOG_YON = 2;
// parse_atmospheric treats a code other than FOG_HITHER as yon. A third row would need a change
// there too, or its number would land in yon.
const tt_option_keyword fog_rows[] = {
    option_row(FOG_HITHER, "hither", OPTION_NUMBER, 1, 0),
    option_row(FOG_YON, "yon", OPTION_NUMBER, 1, 0),
};
const tt_option_keyword_table fog_items = TABLE_OF(fog_rows);

/* NURBS curves; "view independent" is the negation of "view dependent". */
constexpr int32_t VIEW_INDEPENDENT_CODE = 0x100;
// VIEW_INDEPENDENT_CODE exists for this table alone: parse_nurbs_curve_options turns it into "view
// dependent, off" before it touches the masks. It must not equal a NURBS_CURVE_ bit, or that
// option would be taken for it.
const tt_option_keyword nurbs_curve_rows[] = {
    FLAG(VIEW_INDEPENDENT_CODE, "view independent", 0),
    FLAG(NURBS_CURVE_VIEW_DEPENDENT, "view dependent", 1),
    option_row(code(NURBS_CURVE_BUDGET), "budget", OPTION_INTEGER, 1, 0),
    option_row(code(NURBS_CURVE_CONTINUED_BUDGET), "continued budget", OPTION_INTEGER, 1, 1),
    option_row(code(NURBS_CURVE_MAX_DEVIATION), "max deviation", OPTION_NUMBER, 1, 1),
    option_row(code(NURBS_CURVE_MAX_DEVIATION), "maximum deviation", OPTION_NUMBER, 1, 1),
    option_row(code(NURBS_CURVE_MAX_ANGLE), "max angle", OPTION_NUMBER, 1, 1),
    option_row(code(NURBS_CURVE_MAX_ANGLE), "maximum angle", OPTION_NUMBER, 1, 1),
    option_row(code(NURBS_CURVE_MAX_LENGTH), "max length", OPTION_NUMBER, 1, 1),
    option_row(code(NURBS_CURVE_MAX_LENGTH), "maximum length", OPTION_NUMBER, 1, 1),
};
const tt_option_keyword_table nurbs_curve_options = TABLE_OF(nurbs_curve_rows);

// The two macros fix the type of the value the option parser stores. parse_nurbs_surface_options
// picks int or float by the bit, with the two budgets as its integers, so a row moved from one
// macro to the other must be changed there too, else the stored bytes are read as the wrong type.
#define SURFACE_FLOAT(bit, name) option_row(code(bit), name, OPTION_NUMBER, 1, 0)
#define SURFACE_INTEGER(bit, name) option_row(code(bit), name, OPTION_INTEGER, 1, 0)
// "facet width" and "facet length" are the same setting under two names; with both in one string
// the later number stands.
const tt_option_keyword nurbs_surface_rows[] = {
    SURFACE_FLOAT(NURBS_SURFACE_TRIM_DEVIATION, "trim curve deviation"),
    SURFACE_FLOAT(NURBS_SURFACE_TRIM_DEVIATION, "max trim curve deviation"),
    SURFACE_FLOAT(NURBS_SURFACE_TRIM_DEVIATION, "maximum trim curve deviation"),
    SURFACE_INTEGER(NURBS_SURFACE_TRIM_BUDGET, "trim budget"),
    SURFACE_INTEGER(NURBS_SURFACE_TRIM_BUDGET, "trim curve budget"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_DEVIATION, "facet deviation"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_DEVIATION, "max facet deviation"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_DEVIATION, "maximum facet deviation"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_ANGLE, "facet angle"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_ANGLE, "max facet angle"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_ANGLE, "maximum facet angle"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_WIDTH, "facet width"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_WIDTH, "max facet width"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_WIDTH, "maximum facet width"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_WIDTH, "facet length"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_WIDTH, "max facet length"),
    SURFACE_FLOAT(NURBS_SURFACE_FACET_WIDTH, "maximum facet length"),
    SURFACE_INTEGER(NURBS_SURFACE_BUDGET, "budget"),
    SURFACE_INTEGER(NURBS_SURFACE_BUDGET, "surface budget"),
};
#undef SURFACE_FLOAT
#undef SURFACE_INTEGER
const tt_option_keyword_table nurbs_surface_options = TABLE_OF(nurbs_surface_rows);

/* Tessellation: the nameless row takes a value list for both kinds. */
const tt_option_keyword tessellation_rows[] = {
    option_row(code(TESSELLATE_CYLINDER | TESSELLATE_SPHERE), "", OPTION_INTEGER, -TESSELLATION_SLOTS, 0),
    option_row(code(TESSELLATE_CYLINDER), "cylinder", OPTION_INTEGER, -TESSELLATION_SLOTS, 0),
    option_row(code(TESSELLATE_SPHERE), "sphere", OPTION_INTEGER, -TESSELLATION_SLOTS, 0),
};
// A negative count lets the string give fewer numbers than there are slots;
// parse_tessellation_levels repeats the last one into the rest.
const tt_option_keyword_table tessellation_items = TABLE_OF(tessellation_rows);

/* Geometry options. */
const tt_option_keyword invert_rows[] = {
    FLAG(0, "off", 0),  FLAG(0, "no", 0),   FLAG(0, "false", 0),  FLAG(6, "on", 0), FLAG(6, "yes", 0),
    FLAG(6, "true", 0), FLAG(2, "radii", 1), FLAG(2, "radius", 1), FLAG(4, "colors", 1), FLAG(4, "color", 1),
};
// These codes go into the geometry mask as they are, so 2 and 4 have to be the polycylinder radii
// and colour bits that parse_geometry_options joins in its constant "invert", and 6 is the two
// together.
const tt_option_keyword_table invert_items = TABLE_OF(invert_rows);
// The spellings differ and the meaning does not: parse_geometry_options takes a row that is not
// the hard edge angle for an inversion, without looking at its code.
#define INVERT(name) option_row(6, name, OPTION_NESTED, OPTION_OPEN_LIST, 1, &invert_items)
const tt_option_keyword geometry_rows[] = {
    option_row(code(GEOMETRY_HARD_EDGE_ANGLE), "hard edge dihedral angle", OPTION_NUMBER, 1, 0),
    option_row(code(GEOMETRY_HARD_EDGE_ANGLE), "hard edge angle", OPTION_NUMBER, 1, 0),
    option_row(code(GEOMETRY_HARD_EDGE_ANGLE), "dihedral angle", OPTION_NUMBER, 1, 0),
    option_row(code(GEOMETRY_HARD_EDGE_ANGLE), "dihedral", OPTION_NUMBER, 1, 0),
    INVERT("invert polycylinders"), INVERT("invert cylinders"), INVERT("reverse polycylinders"),
    INVERT("reverse cylinders"),    INVERT("invert polycylinder"), INVERT("invert cylinder"),
    INVERT("reverse polycylinder"), INVERT("reverse cylinder"),
};
#undef INVERT
const tt_option_keyword_table geometry_items = TABLE_OF(geometry_rows);

/* Cut geometry options. */
const tt_option_keyword cut_level_rows[] = {FLAG(1, "entity", 0), FLAG(2, "segment", 0), FLAG(3, "segment tree", 0)};
const tt_option_keyword_table cut_levels = TABLE_OF(cut_level_rows);
const tt_option_keyword match_color_rows[] = {
    FLAG(1, "on", 0),  FLAG(1, "yes", 0), FLAG(1, "true", 0),  FLAG(1, "current", 0), FLAG(0, "off", 0),
    FLAG(0, "no", 0),  FLAG(0, "false", 0), FLAG(2, "first", 0), FLAG(3, "last", 0),
};
// Code 0 makes parse_cut_geometry_options clear the value bit, so "match color = off" ends like
// the negated form. The other codes are stored as the way of matching.
const tt_option_keyword_table match_colors = TABLE_OF(match_color_rows);
const tt_option_keyword cut_tolerance_unit_rows[] = {FLAG(0, "", 0), FLAG(code(CUT_TOLERANCE_PERCENT), "%", 0)};
// parse_cut_geometry_options tests the unit for being nonzero, so the percent row may carry any
// nonzero code; it uses the flag the test leads to.
const tt_option_keyword_table cut_tolerance_units = TABLE_OF(cut_tolerance_unit_rows);
const tt_option_keyword cut_rows[] = {
    option_row(code(CUT_LEVEL), "level", OPTION_NESTED, -1, 0, &cut_levels),
    option_row(code(CUT_MATCH_COLOR), "match color", OPTION_NESTED, -1, 1, &match_colors),
    option_row(code(CUT_MATCH_COLOR), "match colors", OPTION_NESTED, -1, 1, &match_colors),
    option_row(code(CUT_TOLERANCE), "tolerance", OPTION_UNITS, 1, 0, &cut_tolerance_units),
};
const tt_option_keyword_table cut_items = TABLE_OF(cut_rows);

/* Simple shadow: codes 0 off, 1 on, -1 auto, then the setting bits. */
const tt_option_keyword shadow_rows[] = {
    FLAG(0, "off", 0),  FLAG(0, "no", 0),  FLAG(0, "false", 0), FLAG(0, "none", 0), FLAG(1, "on", 0),
    FLAG(1, "yes", 0),  FLAG(1, "true", 0), FLAG(-1, "auto", 0),
    option_row(code(SHADOW_PLANE), "plane", OPTION_NUMBER, 4, 0),
    option_row(code(SHADOW_LIGHT), "light", OPTION_NUMBER, 3, 0),
    option_row(code(SHADOW_COLOR), "color", OPTION_NAME, 1, 0),
    option_row(code(SHADOW_OPACITY), "opacity", OPTION_NUMBER, 1, 0),
    option_row(code(SHADOW_OPACITY), "alpha", OPTION_NUMBER, 1, 0),
    option_row(code(SHADOW_RESOLUTION), "resolution", OPTION_INTEGER, 1, 0),
    option_row(code(SHADOW_BLURRING), "blurring", OPTION_INTEGER, 1, 0),
    option_row(code(SHADOW_BLURRING), "blur", OPTION_INTEGER, 1, 0),
    option_row(code(SHADOW_BLURRING), "softness", OPTION_INTEGER, 1, 0),
};
// State codes and setting bits share one space. parse_simple_shadow therefore tests 0, 1 and -1
// first: -1 seen as unsigned has every bit set, and a setting bit with the value 1 would be read
// as "on".
const tt_option_keyword_table shadow_items = TABLE_OF(shadow_rows);

/* Transparency options. */
const tt_option_keyword style_rows[] = {
    FLAG(0, "off", 0),     FLAG(0, "no", 0),       FLAG(0, "false", 0),    FLAG(0, "none", 0),
    FLAG(1, "blend", 0),   FLAG(1, "blended", 0),  FLAG(1, "blending", 0), FLAG(1, "on", 0),
    FLAG(1, "yes", 0),     FLAG(1, "true", 0),     FLAG(1, "default", 0),  FLAG(2, "screen door", 0),
    FLAG(2, "screen-door", 0), FLAG(2, "screendoor", 0),
};
const tt_option_keyword_table styles = TABLE_OF(style_rows);
const tt_option_keyword area_unit_rows[] = {
    FLAG(-1, "", 0), FLAG(-1, "pixels", 0), FLAG(1, "%", 0), FLAG(1, "percent", 0),
};
// As with the frame buffer's size limit, the unit is a factor whose sign survives in the number:
// "50 pixels" is stored as -50 and "5 %" as 5. A bare number counts as pixels.
const tt_option_keyword_table area_units = TABLE_OF(area_unit_rows);
const tt_option_keyword peeling_rows[] = {
    option_row(code(TRANSPARENCY_PEELING_LAYERS), "layers", OPTION_INTEGER, 1, 0),
    option_row(code(TRANSPARENCY_PEELING_MINIMUM_AREA), "minimum area", OPTION_UNITS, 1, 1, &area_units),
    option_row(code(TRANSPARENCY_PEELING_MINIMUM_AREA), "min area", OPTION_UNITS, 1, 1, &area_units),
};
const tt_option_keyword_table peeling_items = TABLE_OF(peeling_rows);
#define TRANSPARENCY_HSRA(name) \
    option_row(code(TRANSPARENCY_HSR_ALGORITHM), name, OPTION_NESTED, -1, 1, &transparency_algorithms)
// The "depth peeling options" row carries two bits at once. That makes it unequal to the single
// bits parse_transparency_options compares with, so it reaches the last branch, where its own list
// is read.
const tt_option_keyword transparency_rows[] = {
    option_row(code(TRANSPARENCY_STYLE), "style", OPTION_NESTED, -1, 1, &styles),
    TRANSPARENCY_HSRA("hidden surface removal algorithm"), TRANSPARENCY_HSRA("visible surface algorithm"),
    TRANSPARENCY_HSRA("hsr algorithm"), TRANSPARENCY_HSRA("hsra"),
    FLAG(TRANSPARENCY_HARDWARE, "hardware acceleration", 1), FLAG(TRANSPARENCY_HARDWARE, "hardware", 1),
    option_row(code(TRANSPARENCY_PEELING_LAYERS | TRANSPARENCY_PEELING_MINIMUM_AREA), "depth peeling options",
               OPTION_NESTED, -9, 0, &peeling_items),
};
#undef TRANSPARENCY_HSRA
const tt_option_keyword_table transparency_items = TABLE_OF(transparency_rows);

/* Level-of-detail options. */
const tt_option_keyword threshold_unit_rows[] = {
    FLAG(LOD_THRESHOLD_TPCM2, "tpcm2", 0),
    FLAG(LOD_THRESHOLD_TPCM2, "triangles per square cm", 0),
    FLAG(LOD_THRESHOLD_TPCM2, "triangles per square centimeter", 0),
    FLAG(LOD_THRESHOLD_TPPIX2, "tppix2", 0),
    FLAG(LOD_THRESHOLD_TPPIX2, "triangles per square pixel", 0),
    FLAG(LOD_THRESHOLD_AREA, "% area", 0),
    FLAG(LOD_THRESHOLD_AREA, "%", 0),
    FLAG(LOD_THRESHOLD_NO_UNIT, "", 0),
};
// Unit codes are bits of the level-of-detail mask itself: parse_lod_options sets the unit it found
// right beside LOD_THRESHOLD, and the thresholds are kept as plain numbers.
const tt_option_keyword_table threshold_units = TABLE_OF(threshold_unit_rows);
const tt_option_keyword algorithm_rows[] = {
    FLAG(0, "fast", 0), FLAG(0, "fastest", 0), FLAG(1, "nice", 0), FLAG(1, "nicest", 0),
};
const tt_option_keyword_table algorithms = TABLE_OF(algorithm_rows);
const tt_option_keyword mode_rows[] = {FLAG(1, "segment", 0), FLAG(0, "geometry", 0)};
const tt_option_keyword_table modes = TABLE_OF(mode_rows);
const tt_option_keyword tolerance_unit_rows[] = {
    FLAG(0, "oru", 0), FLAG(0, "", 0), FLAG(code(LOD_TOLERANCE_PERCENT), "%", 0),
    FLAG(code(LOD_TOLERANCE_PERCENT), "% fru", 0), FLAG(code(LOD_TOLERANCE_PERCENT), "% feature relative units", 0),
};
// A nonzero unit means the tolerance is relative; parse_lod_options turns it into
// LOD_TOLERANCE_PERCENT. A bare number is in the same unit as "oru".
const tt_option_keyword_table tolerance_units = TABLE_OF(tolerance_unit_rows);
const tt_option_keyword bounding_rows[] = {
    FLAG(LOD_BOUNDING_CURRENT, "current", 0),
    option_row(code(LOD_BOUNDING_EXPLICIT), "explicit", OPTION_NUMBER, 6, 0),
};
// "explicit" takes six numbers, two corner points of three coordinates; "current" takes none and
// is recorded as a bit.
const tt_option_keyword_table boundings = TABLE_OF(bounding_rows);
const tt_option_keyword heuristic_rows[] = {
    FLAG(1, "diagonal ratio per triangle", 0), FLAG(2, "diagonal ratio", 0), FLAG(3, "diagonal per triangle", 0),
    FLAG(4, "diagonal", 0), FLAG(5, "volume ratio per triangle", 0), FLAG(6, "volume ratio", 0),
    FLAG(7, "volume per triangle", 0), FLAG(8, "volume", 0), FLAG(9, "triangle size", 0),
};
const tt_option_keyword_table usefulness_heuristics = TABLE_OF(heuristic_rows);
const tt_option_keyword fallback_rows[] = {
    FLAG(1, "none", 0), FLAG(2, "bounding", 0), FLAG(4, "coarsest", 0), FLAG(8, "coarsest none", 0),
    FLAG(0x10, "coarsest bounding", 0), FLAG(0x20, "bounding none", 0),
};
// Code 1, "none", is also what a negated "fallback" stores, and code 8, "coarsest none", is the
// default that fill_lod_defaults puts in.
const tt_option_keyword_table fallbacks = TABLE_OF(fallback_rows);
const tt_option_keyword lod_rows[] = {
    option_row(code(LOD_RATIO), "ratio", OPTION_NUMBER, -LOD_SLOTS, 0),
    option_row(code(LOD_THRESHOLD), "threshold", OPTION_UNITS, -LOD_SLOTS, 0, &threshold_units),
    option_row(code(LOD_MIN_TRIANGLE_COUNT), "min triangle count", OPTION_INTEGER, 1, 1),
    option_row(code(LOD_MIN_TRIANGLE_COUNT), "mtc", OPTION_INTEGER, 1, 1),
    option_row(code(LOD_CLAMP), "clamp", OPTION_INTEGER, 1, 1),
    option_row(code(LOD_LEVELS), "levels", OPTION_INTEGER, 1, 0),
    option_row(code(LOD_LEVELS), "num levels", OPTION_INTEGER, 1, 0),
    option_row(code(LOD_ALGORITHM), "algorithm", OPTION_NESTED, -1, 0, &algorithms),
    FLAG(LOD_CONSERVE_MEMORY, "conserve memory", 1),
    FLAG(LOD_PREPROCESS, "preprocess", 1),
    FLAG(LOD_COLLAPSE_VERTICES, "collapse duplicate vertices", 1),
    option_row(code(LOD_MAX_DEGREE), "max degree", OPTION_INTEGER, 1, 1),
    option_row(code(LOD_MODE_SEGMENT), "mode", OPTION_NESTED, -1, 0, &modes),
    option_row(code(LOD_TOLERANCE), "tolerance", OPTION_UNITS, 1, 0, &tolerance_units),
    option_row(code(LOD_BOUNDING), "bounding", OPTION_NESTED, -1, 1, &boundings),
    option_row(code(LOD_USEFULNESS_HEURISTIC), "usefulness heuristic", OPTION_NESTED, -1, 1, &usefulness_heuristics),
    option_row(code(LOD_CUTOFF), "calculation usefulness cutoff", OPTION_NUMBER, -LOD_SLOTS, 1),
    option_row(code(LOD_CUTOFF), "calculation cutoff", OPTION_NUMBER, -LOD_SLOTS, 1),
    option_row(code(LOD_CUTOFF), "cutoff", OPTION_NUMBER, -LOD_SLOTS, 1),
    option_row(code(LOD_FALLBACK), "fallback", OPTION_NESTED, -1, 1, &fallbacks),
};
const tt_option_keyword_table lod_items = TABLE_OF(lod_rows);

/* Mask transforms: a sub-item names the bits it shares with its item. */
const tt_option_keyword camera_part_rows[] = {
    FLAG(0x22, "rotation", 1), FLAG(0x22, "rotate", 1), FLAG(0x11, "scale", 1), FLAG(0x11, "scaling", 1),
    FLAG(0x44, "translation", 1), FLAG(0x44, "translate", 1), FLAG(0x8, "perspective", 1),
};
const tt_option_keyword_table camera_parts = TABLE_OF(camera_part_rows);
const tt_option_keyword model_part_rows[] = {
    FLAG(0x22, "rotation", 1), FLAG(0x22, "rotate", 1), FLAG(0x11, "scale", 1), FLAG(0x11, "scaling", 1),
    FLAG(0x44, "translation", 1), FLAG(0x44, "translate", 1),
};
const tt_option_keyword_table model_parts = TABLE_OF(model_part_rows);
const tt_option_keyword transform_kind_rows[] = {
    FLAG(MASK_CAMERA_ALL, "camera", 1), FLAG(MASK_MODEL_ALL, "model", 1), FLAG(MASK_MODEL_ALL, "modelling", 1),
    FLAG(MASK_MODEL_ALL, "modelling matrix", 1),
};
const tt_option_keyword_table transform_kinds = TABLE_OF(transform_kind_rows);
// Perspective is the single bit 0x8, which lies in the camera's digit and has no counterpart for
// the model, so "model" is not offered here.
const tt_option_keyword perspective_kind_rows[] = {FLAG(MASK_CAMERA_ALL, "camera", 1)};
const tt_option_keyword_table perspective_kinds = TABLE_OF(perspective_kind_rows);
#define MASK_ITEM(bits, name, list) option_row(bits, name, OPTION_NESTED, OPTION_OPEN_LIST, 1, &list)
// The low digit of a code belongs to the camera and the high digit to the model. The bits that
// take effect are item & part: "camera = (rotation)" gives 0xf & 0x22 = 0x2, "model = (rotation)"
// gives 0x70 & 0x22 = 0x20, and "rotation = (camera)" arrives at 0x2 from the other side.
const tt_option_keyword mask_transform_rows[] = {
    MASK_ITEM(0xf, "camera", camera_parts),          MASK_ITEM(0x70, "model", model_parts),
    MASK_ITEM(0x70, "modelling", model_parts),       MASK_ITEM(0x70, "modelling matrix", model_parts),
    MASK_ITEM(0x22, "rotation", transform_kinds),    MASK_ITEM(0x22, "rotate", transform_kinds),
    MASK_ITEM(0x11, "scale", transform_kinds),       MASK_ITEM(0x11, "scaling", transform_kinds),
    MASK_ITEM(0x44, "translation", transform_kinds), MASK_ITEM(0x44, "translate", transform_kinds),
    MASK_ITEM(0x8, "perspective", perspective_kinds),
};
#undef MASK_ITEM
const tt_option_keyword_table mask_transform_items = TABLE_OF(mask_transform_rows);

/* ---- the top-level table ---- */

constexpr int32_t interp(uint32_t bits) { return code(RO_CODE_INTERPOLATION | bits); }
// The selector bits tell parse_rendering_options_text which parser an item goes to, and
// RO_CODE_SELECTORS strips them again, leaving the bit of the record's mask. Without the selector
// the code would be taken for a group.
constexpr int32_t swtch(uint32_t bits) { return code(RO_CODE_SWITCH | bits); }
// Carries the group's bit with no selector, which is how the item ends in parse_group: that is the
// branch left when the other tests have failed.
#define GROUP(bits, name, neg, list) option_row(code(bits), name, OPTION_NESTED, OPTION_OPEN_LIST, neg, &list)
// Rows with equal codes are synonyms and must agree in value kind, count and list, since the
// parsers decide by the code alone how to read the values. A new option needs its row here and a
// case in parse_switch or parse_group; a plain on/off switch is covered by the default case of
// parse_switch.
const tt_option_keyword option_rows[] = {
    option_row(interp(INTERPOLATE_LIGHTING_ALL), "lighting interpolation", OPTION_NESTED, OPTION_OPEN_LIST, 1, &lighting),
    option_row(interp(INTERPOLATE_LIGHTING_ALL), "lighting", OPTION_NESTED, OPTION_OPEN_LIST, 1, &lighting),
    option_row(interp(INTERPOLATE_TEXTURE_ALL), "texture interpolation", OPTION_NESTED, OPTION_OPEN_LIST, 1,
               &kind_interpolation),
    option_row(interp(INTERPOLATE_TEXTURE_ALL), "texture int", OPTION_NESTED, OPTION_OPEN_LIST, 1, &kind_interpolation),
    option_row(interp(INTERPOLATE_COLOR_ALL), "color interpolation", OPTION_NESTED, OPTION_OPEN_LIST, 1,
               &kind_interpolation),
    option_row(interp(INTERPOLATE_COLOR_ALL), "color int", OPTION_NESTED, OPTION_OPEN_LIST, 1, &kind_interpolation),
    option_row(interp(INTERPOLATE_INDEX_ALL), "color index interpolation", OPTION_NESTED, OPTION_OPEN_LIST, 1,
               &index_interpolation),
    option_row(interp(INTERPOLATE_INDEX_ALL), "index int", OPTION_NESTED, OPTION_OPEN_LIST, 1, &index_interpolation),
    option_row(swtch(RO_SWITCH_HSR_ALGORITHM), "hidden surface removal algorithm", OPTION_NESTED, OPTION_OPEN_LIST, 0,
               &hsr_algorithms),
    option_row(swtch(RO_SWITCH_HSR_ALGORITHM), "visible surface algorithm", OPTION_NESTED, OPTION_OPEN_LIST, 0,
               &hsr_algorithms),
    option_row(swtch(RO_SWITCH_HSR_ALGORITHM), "hsr algorithm", OPTION_NESTED, OPTION_OPEN_LIST, 0, &hsr_algorithms),
    option_row(swtch(RO_SWITCH_HSR_ALGORITHM), "hsra", OPTION_NESTED, OPTION_OPEN_LIST, 0, &hsr_algorithms),
    GROUP(RO_GROUP_ATTRIBUTE_LOCK, "attribute lock", 1, attribute_lock_types),
    GROUP(RO_GROUP_ATTRIBUTE_LOCK, "attribute locks", 1, attribute_lock_types),
    GROUP(RO_GROUP_ATTRIBUTE_LOCK, "atlock", 1, attribute_lock_types),
    option_row(swtch(RO_SWITCH_DEBUG), "debug", OPTION_INTEGER, 1, 1),
    option_row(code(RO_CODE_CLEAR_DEBUG), "clear debug", OPTION_INTEGER, 1, 0),
    option_row(code(RO_CODE_SET_DEBUG), "set debug", OPTION_INTEGER, 1, 0),
    option_row(swtch(RO_SWITCH_TECHNOLOGY), "technology", OPTION_NESTED, OPTION_OPEN_LIST, 1, &technologies),
    option_row(swtch(RO_SWITCH_QUANTIZATION), "quantization", OPTION_NESTED, -1, 0, &quantizations),
    GROUP(RO_GROUP_SFB, "software frame buffer options", 0, sfb_options),
    GROUP(RO_GROUP_SFB, "sfb options", 0, sfb_options),
    GROUP(RO_GROUP_SFB, "sfbo", 0, sfb_options),
    option_row(swtch(RO_SWITCH_FACE_DISPLACEMENT), "face displacement", OPTION_INTEGER, 1, 1),
    option_row(swtch(RO_SWITCH_GENERAL_DISPLACEMENT), "general displacement", OPTION_INTEGER, 1, 1),
    option_row(swtch(RO_SWITCH_JOIN_CUTOFF_ANGLE), "join cutoff angle", OPTION_INTEGER, 1, 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_STEREO, "stereo", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_LOCAL_VIEWER, "local viewer", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_PERSPECTIVE_CORRECTION, "perspective correction", 1),
    option_row(swtch(RO_SWITCH_STEREO_SEPARATION), "stereo separation", OPTION_NUMBER, 1, 1),
    GROUP(RO_GROUP_ANTI_ALIAS, "anti-alias", 1, anti_alias_kinds),
    GROUP(RO_GROUP_ANTI_ALIAS, "anti alias", 1, anti_alias_kinds),
    GROUP(RO_GROUP_ANTI_ALIAS, "anti-aliasing", 1, anti_alias_kinds),
    GROUP(RO_GROUP_ANTI_ALIAS, "anti aliasing", 1, anti_alias_kinds),
    GROUP(RO_GROUP_ANTI_ALIAS, "antialias", 1, anti_alias_kinds),
    GROUP(RO_GROUP_ANTI_ALIAS, "antialiasing", 1, anti_alias_kinds),
    GROUP(RO_GROUP_HIDDEN_LINE, "hidden line removal options", 0, hlr_options),
    GROUP(RO_GROUP_HIDDEN_LINE, "hlr options", 0, hlr_options),
    GROUP(RO_GROUP_HIDDEN_LINE, "hlro", 0, hlr_options),
    option_row(swtch(RO_SWITCH_ATMOSPHERIC), "atmospheric attenuation", OPTION_NESTED, -2, 1, &fog_items),
    option_row(swtch(RO_SWITCH_ATMOSPHERIC), "fog", OPTION_NESTED, -2, 1, &fog_items),
    GROUP(RO_GROUP_NURBS_CURVE, "nurbs curve", 0, nurbs_curve_options),
    GROUP(RO_GROUP_NURBS_CURVE, "general curve", 0, nurbs_curve_options),
    GROUP(RO_GROUP_NURBS_SURFACE, "nurbs surface", 0, nurbs_surface_options),
    GROUP(RO_GROUP_TESSELLATION, "tessellation", 0, tessellation_items),
    GROUP(RO_GROUP_GEOMETRY_OPTIONS, "geometry options", 0, geometry_items),
    GROUP(RO_GROUP_GEOMETRY_OPTIONS, "geometry", 0, geometry_items),
    GROUP(RO_GROUP_CUT_GEOMETRY, "cut geometry options", 0, cut_items),
    GROUP(RO_GROUP_CUT_GEOMETRY, "cut geometry", 0, cut_items),
    GROUP(RO_GROUP_SIMPLE_SHADOW, "simple shadow", 1, shadow_items),
    option_row(swtch(RO_SWITCH_DEPTH_RANGE), "depth range", OPTION_NUMBER, 2, 0),
    option_row(swtch(RO_SWITCH_SCREEN_RANGE), "screen range", OPTION_NUMBER, 4, 0),
    option_row(swtch(RO_SWITCH_IMAGE_SCALE), "image scale", OPTION_NUMBER, -2, 1),
    option_row(swtch(RO_SWITCH_IMAGE_TINT), "image tint", OPTION_NAME, 1, 1),
    GROUP(RO_GROUP_TRANSPARENCY, "transparency options", 0, transparency_items),
    GROUP(RO_GROUP_TRANSPARENCY, "transparency", 0, transparency_items),
    GROUP(RO_GROUP_LOD, "level of detail options", 1, lod_items),
    GROUP(RO_GROUP_LOD, "lod options", 1, lod_items),
    GROUP(RO_GROUP_LOD, "lodo", 1, lod_items),
    FLAG(RO_CODE_LOD_SWITCH, "level of detail", 1),
    FLAG(RO_CODE_LOD_SWITCH, "levels of detail", 1),
    FLAG(RO_CODE_LOD_SWITCH, "lod", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_DISPLAY_LISTS, "display lists", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_DISPLAY_LISTS, "use display lists", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_LOCAL_CUTTING_PLANES, "local cutting planes", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_LOCAL_CUTTING_PLANES, "local cutting plane", 1),
    GROUP(RO_GROUP_MASK_TRANSFORM, "mask transform", 1, mask_transform_items),
    GROUP(RO_GROUP_MASK_TRANSFORM, "mask transforms", 1, mask_transform_items),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_FORCE_GRAYSCALE, "force greyscale", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_FORCE_GRAYSCALE, "force grey scale", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_FORCE_GRAYSCALE, "force grayscale", 1),
    FLAG(RO_CODE_SWITCH | RO_SWITCH_FORCE_GRAYSCALE, "force gray scale", 1),
};
#undef GROUP
// Pins the size of the table: adding or removing a row stops the build here until the figure is
// changed along with it.
static_assert(sizeof option_rows / sizeof option_rows[0] == 72, "rendering options: 72 rows");

/* ---- parsing ---- */

uint32_t bits_of(const tt_option_list *item) { return static_cast<uint32_t>(item->row->code); }
// The signed form is for tables with small state numbers, such as the shadow's -1; bits_of is for
// codes used as masks.
int32_t code_of(const tt_option_list *item) { return item->row->code; }
bool negated(const tt_option_list *item) { return item->negated != 0; }

// The value kind is checked because the values are an untyped pointer. Null covers an item written
// without a list as well as one with values of another kind; the callers read it as "named, no
// details given" and either take a default or refuse the string.
const tt_option_list *nested_of(const tt_option_list *item)
{
    return item->value_kind == OPTION_NESTED && item->value_count > 0
               ? static_cast<const tt_option_list *>(item->values)
               : nullptr;
}

bool has_values(const tt_option_list *item) { return item->value_count > 0 && item->values; }
// No check is made here or in the next three: the caller must know from the item's row that values
// of this type are present and that i is below value_count. Rows that may come negated or without
// a value are tested by the callers first.
int32_t integer_of(const tt_option_list *item, int i = 0) { return static_cast<const int32_t *>(item->values)[i]; }
float float_of(const tt_option_list *item, int i = 0) { return static_cast<const float *>(item->values)[i]; }
const tt_option_units &units_of(const tt_option_list *item, int i = 0)
{
    return static_cast<const tt_option_units *>(item->values)[i];
}
// The text belongs to the item list and goes with free_option_list, so a parser that wants to keep
// it has to make a copy.
const tt_counted_text &text_of(const tt_option_list *item) { return static_cast<const tt_counted_text *>(item->values)[0]; }

/* Values of an item that were actually read: the parser allocates the
 * row's full count and leaves the entries it did not read zero. */
int32_t count_of(const tt_option_list *item) { return has_values(item) ? item->value_count : 0; }

void set_bits(uint32_t *mask, uint32_t *value, uint32_t bits, bool on)
{
    *mask |= bits;
    // Off clears the bit instead of leaving it, so a later item of the same string overrides an
    // earlier one. Mask says "named" and value says "on"; naming something off is therefore
    // different from not naming it, which is what the merge relies on.
    if (on)
        *value |= bits;
    else
        *value &= ~bits;
}
// The 16-bit twin. The operators widen to int, hence the casts back; bits above the sixteenth
// would be lost.
void set_bits16(uint16_t *mask, uint16_t *value, uint32_t bits, bool on)
{
    *mask = static_cast<uint16_t>(*mask | bits);
    *value = static_cast<uint16_t>(on ? (*value | bits) : (*value & ~bits));
}

/* Copies the first `given` values into the slots and repeats the last one
 * into the rest. */
template <typename T> void fill_slots(T *slots, int count, const T *given, int32_t n)
{
    // With n = 2, values 8 and 16 fill four slots as 8, 16, 16, 16; values beyond the slots are
    // ignored. n must be at least 1, since n - 1 would index before the array otherwise; the
    // callers test the count first.
    for (int i = 0; i < count; ++i)
        slots[i] = given[i < n ? i : n - 1];
}

/* ---- services of the colour, normal and line-pattern code ---- */

/* Plain diffuse colour of a colour text as RGB; false for anything else
 * (another channel, a texture, a text that is no colour). */
bool plain_diffuse_rgb(const char *text, int32_t length, float *rgb)
{
    // On each refusal rgb is left as it was, so a caller can keep or reject what it had before.
    if (!text || length <= 0)
        return false;
    // Works on a copy because the given text is const and must keep its spelling: the shadow
    // colour is later stored as the user wrote it.
    std::string folded(text, static_cast<size_t>(length));
    for (char &c : folded)
        c = fold_char(c);
    // Starts zeroed so that the flags and textures tested below are those the text itself set.
    tt_material material{};
    if (!parse_material_spec(folded.data(), length, &material))
        return false;
    // An exact comparison, not a bit test: a text that sets the diffuse colour and one more
    // channel has further flags and is refused.
    const bool plain = material.flags == MATERIAL_DIFFUSE_BOTH && !material.diffuse_textures;
    // The material keeps its colour in HLS while the record wants RGB. The conversion has to
    // happen before the material is released.
    if (plain)
        hls_to_rgb(rgb, material.diffuse);
    // Runs for accepted and refused colours alike, since a material that parsed may own textures.
    release_material(&material);
    return plain;
}

/* Normalises a plane or a direction in place; false when degenerate. */
bool unit_plane(float *plane) { return normalize_plane(plane); }
bool unit_vector(float *vector) { return normalize_vector(vector); }

/* The normalised form of a line-pattern name (a pool copy, decorations
 * cut off); false when the text is refused. */
bool normalized_pattern(const tt_counted_text &given, tt_counted_text *name)
{
    // The function called here wants a place for the decorations it cuts off; they are dropped, as
    // the record keeps the bare name. The caller owns the name and frees it.
    uint32_t decorations = 0;
    return normalize_line_pattern_name(given.text ? given.text : "", name, &decorations);
}

// Acts on the system record at once, while the string is still being parsed, and not when the
// record is merged. Does nothing while there is no system record.
void set_world_frame_buffer_effects()
{
    if (_TOLVAR)
        _TOLVAR->frame_buffer_effects = -1;
}

// Whatever the form, the whole lighting family becomes named, so a record that mentions lighting
// takes nothing of it from a farther one. "lighting = (faces = phong)" alone thus says phong faces
// and edges off. Items apply in order: "(phong, edges = off)" leaves phong on the faces.
void parse_lighting(tt_rendering_options *r, const tt_option_list *item)
{
    uint32_t &m = r->interpolation_mask, &v = r->interpolation_value;
    constexpr uint32_t gouraud = INTERPOLATE_LIGHTING_EDGES_GOURAUD | INTERPOLATE_LIGHTING_FACES_GOURAUD;
    constexpr uint32_t phong = INTERPOLATE_LIGHTING_EDGES_PHONG | INTERPOLATE_LIGHTING_FACES_PHONG;
    if (negated(item)) {
        set_bits(&m, &v, INTERPOLATE_LIGHTING_ALL, false);
        return;
    }
    const tt_option_list *list = nested_of(item);
    // "lighting" without a list means gouraud for edges and faces. The old value bits are cleared
    // first, as the string may have named lighting before.
    if (!list) {
        m |= INTERPOLATE_LIGHTING_ALL;
        v = (v & ~INTERPOLATE_LIGHTING_ALL) | gouraud;
        return;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        m |= INTERPOLATE_LIGHTING_ALL;
        switch (code_of(i)) {
        case LIGHT_GOURAUD: v = (v & ~INTERPOLATE_LIGHTING_ALL) | gouraud; break;
        case LIGHT_PHONG: v = (v & ~INTERPOLATE_LIGHTING_ALL) | phong; break;
        case LIGHT_EDGES:
        case LIGHT_FACES: {
            const bool edges = code_of(i) == LIGHT_EDGES;
            // Two bits per side: 0x3 for the edges, 0xc for the faces. The pair is cleared before
            // one bit is set, so gouraud and phong are not both on for a side; "edges = off"
            // matches neither test below and leaves the pair cleared.
            const uint32_t side = edges ? 0x3 : 0xc;
            v &= ~side;
            if (negated(i))
                break;
            const tt_option_list *how = nested_of(i);
            // A side named without a list gets gouraud, as the bare option does.
            const int32_t kind = how ? code_of(how) : LIGHT_GOURAUD;
            if (kind == LIGHT_GOURAUD)
                v |= edges ? INTERPOLATE_LIGHTING_EDGES_GOURAUD : INTERPOLATE_LIGHTING_FACES_GOURAUD;
            else if (kind == LIGHT_PHONG)
                v |= edges ? INTERPOLATE_LIGHTING_EDGES_PHONG : INTERPOLATE_LIGHTING_FACES_PHONG;
            break;
        }
        default: v &= ~INTERPOLATE_LIGHTING_ALL; break;
        }
    }
}

// Names just the kinds that are written: "color interpolation = (faces, no edges)" puts faces on
// and edges off and leaves markers out of the mask, so the merge can still take those from the
// older record. Lighting, in contrast, is named as a whole.
void parse_interpolation(tt_rendering_options *r, const tt_option_list *item, uint32_t family)
{
    uint32_t &m = r->interpolation_mask, &v = r->interpolation_value;
    const bool index = family == INTERPOLATE_INDEX_ALL;
    // For colour indices the plain and the negated form speak of edges and faces alone. Isolines
    // are handled item by item below.
    const uint32_t f = index ? (INTERPOLATE_INDEX_EDGES | INTERPOLATE_INDEX_FACES) : family;
    if (negated(item)) {
        set_bits(&m, &v, f, false);
        return;
    }
    const tt_option_list *list = nested_of(item);
    if (!list) {
        set_bits(&m, &v, f, true);
        return;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t c = bits_of(i) & family;
        // Code 0 is "off" or "no", a word for the whole family and not for one kind. Masking with
        // the family first also drops the half of a code that belongs to the other family.
        if (c == 0)
            set_bits(&m, &v, f, false);
        else
            set_bits(&m, &v, c, !negated(i));
        // The isoline code carries the face bit as well. A code with faces but without isolines,
        // such as "faces" or "on", therefore names isolines off, so that "(isolines, faces)" ends
        // with plain faces.
        if (index && (c & INTERPOLATE_INDEX_FACES) && !(c & INTERPOLATE_INDEX_ISOLINES))
            set_bits(&m, &v, INTERPOLATE_INDEX_ISOLINES, false);
    }
}

// The list may mix three destinations: an ordinary algorithm goes into hsr_algorithm,
// "transparent" into the transparency group, and the software z buffer into the system record. An
// option without a list is refused. Of several ordinary algorithms the last one stands.
bool parse_hsr_algorithm(tt_rendering_options *r, const tt_option_list *item)
{
    const tt_option_list *list = nested_of(item);
    if (!list)
        return false;
    for (const tt_option_list *i = list; i; i = i->next) {
        const int32_t c = code_of(i);
        if (c == HSR_TRANSPARENT_CODE) {
            // The group has to be switched on here, since the string came through a switch option;
            // otherwise the merge would pass over the transparency fields.
            r->group_mask |= RO_GROUP_TRANSPARENCY;
            r->group_value |= RO_GROUP_TRANSPARENCY;
            set_bits16(&r->transparency_mask, &r->transparency_value, TRANSPARENCY_HSR_ALGORITHM, true);
            const tt_option_list *a = nested_of(i);
            // "transparent = painter" stores 2, bare "transparent" stores 0x10, the code of "on",
            // and the negated form stores 0, the code of "off".
            r->transparency_algorithm = negated(i) ? 0 : a ? bits_of(a) : 0x10;
        } else if (c == code(HSR_SOFTWARE_Z_BUFFER)) {
            if (_TOLVAR)
                _TOLVAR->internal_flags |= INTERNAL_SOFTWARE_Z_BUFFER;
        } else {
            // The value bit is set in this branch and not at the top, so the other two kinds of
            // item do not claim that an algorithm was stored.
            r->switch_value |= RO_SWITCH_HSR_ALGORITHM;
            r->hsr_algorithm = static_cast<uint32_t>(c);
        }
    }
    return true;
}

bool parse_sfb_options(tt_rendering_options *r, const tt_option_list *list)
{
    // The bare group names and turns on everything; the size limit and colour depth keep the zeros
    // of the fresh record.
    if (!list) {
        r->sfb_mask = r->sfb_value = 0xffffffffu;
        return true;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t bit = bits_of(i);
        set_bits(&r->sfb_mask, &r->sfb_value, bit, !negated(i));
        if (negated(i))
            continue;
        if (bit == SFB_SIZE_LIMIT && has_values(i)) {
            const tt_option_units &u = units_of(i);
            // A negative number is refused because the sign of the stored limit is used for the
            // unit.
            if (u.value < 0)
                return false;
            r->sfb_size_limit = static_cast<int32_t>(u.value) * u.units;
        } else if (bit == SFB_COLOR_DEPTH) {
            const tt_option_list *d = nested_of(i);
            if (!d)
                return false;
            r->sfb_color_depth = bits_of(d);
        }
    }
    return true;
}

// Returns false for a group without a list and for a sub-item that lacks the list it needs. Style
// and algorithm count as on even when negated: "no style" is stored as style 0 with its value bit
// set, the same as "style = off". Hardware acceleration is a plain on/off bit.
bool parse_transparency_options(tt_rendering_options *r, const tt_option_list *list)
{
    if (!list)
        return false;
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t bit = bits_of(i);
        if (bit == TRANSPARENCY_STYLE) {
            const tt_option_list *s = nested_of(i);
            if (!negated(i) && !s)
                return false;
            r->transparency_style = static_cast<uint8_t>(negated(i) ? 0 : bits_of(s));
            set_bits16(&r->transparency_mask, &r->transparency_value, bit, true);
        } else if (bit == TRANSPARENCY_HSR_ALGORITHM) {
            const tt_option_list *a = nested_of(i);
            if (!negated(i) && !a)
                return false;
            r->transparency_algorithm = negated(i) ? 0 : bits_of(a);
            set_bits16(&r->transparency_mask, &r->transparency_value, bit, true);
        } else if (bit == TRANSPARENCY_HARDWARE) {
            set_bits16(&r->transparency_mask, &r->transparency_value, bit, !negated(i));
        } else {
            const tt_option_list *p = nested_of(i);
            if (!p)
                return false;
            for (const tt_option_list *q = p; q; q = q->next) {
                const uint32_t b = bits_of(q);
                // The two peeling settings use the mask alone; their value bits are not set here.
                // Whether they were given is read from the mask, and the number is the setting.
                r->transparency_mask = static_cast<uint16_t>(r->transparency_mask | b);
                if (b == TRANSPARENCY_PEELING_LAYERS) {
                    r->peeling_layers = integer_of(q);
                } else {
                    const tt_option_units *u = has_values(q) ? &units_of(q) : nullptr;
                    // The unit is a factor of -1 or 1 (see area_units), so 50 pixels is stored as
                    // -50. Negated or without a number, the area is 0.
                    r->peeling_minimum_area = negated(q) || !u ? 0.0f : u->value * static_cast<float>(u->units);
                }
            }
        }
    }
    return true;
}

bool parse_anti_alias(tt_rendering_options *r, const tt_option_list *list)
{
    if (!list) {
        r->anti_alias_mask = r->anti_alias_value = 7;
        return true;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t c = bits_of(i);
        // "off" names the three kinds together and turns them off, and later items may turn one on
        // again: "(off, text)" leaves text alone on.
        if (c == 0) {
            r->anti_alias_mask = 7;
            r->anti_alias_value = 0;
        } else {
            set_bits16(&r->anti_alias_mask, &r->anti_alias_value, c, !negated(i));
        }
    }
    return true;
}

// The pattern is owned by the caller's variable while parsing goes on, and the record merely
// points at the same text. That lets the caller free it through one path when a later item refuses
// the string. A group without a list is accepted and names nothing inside it.
bool parse_hlr_options(tt_rendering_options *r, const tt_option_list *list, tt_counted_text *pattern)
{
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t bit = bits_of(i);
        set_bits(&r->hlr_mask, &r->hlr_value, bit, !negated(i));
        if (negated(i))
            continue;
        switch (bit) {
        case HLR_PATTERN: {
            // Frees the name of an earlier "pattern" in the same string, which the assignment
            // below would otherwise lose.
            free_counted_text(pattern);
            if (!normalized_pattern(text_of(i), pattern))
                return false;
            r->hlr_pattern = *pattern;
            // Hashes the normalised name, so two spellings that normalise to the same name get the
            // same key. Text and key have to change together; combine copies them as a pair.
            r->hlr_pattern_key = local_name_hash(*pattern);
            break;
        }
        case HLR_DIM_FACTOR: r->hlr_dim_factor = float_of(i); break;
        case HLR_FACE_DISPLACEMENT: r->hlr_face_displacement = float_of(i); break;
        case HLR_COLOR: {
            const tt_counted_text &t = text_of(i);
            // An unreadable colour refuses the whole string here, unlike the image tint, which is
            // merely left off.
            if (!plain_diffuse_rgb(t.text, t.length, r->hlr_color))
                return false;
            break;
        }
        case HLR_WEIGHT:
            r->hlr_weight = units_of(i).value;
            r->hlr_weight_unit = static_cast<uint8_t>(units_of(i).units);
            break;
        case HLR_FACE_SORTING: {
            const tt_option_list *s = nested_of(i);
            if (!s)
                return false;
            r->hlr_face_sorting = bits_of(s);
            break;
        }
        default: break;
        }
    }
    return true;
}

// The bit of each item is named and set first; the cases then store the number and correct the
// value bits where on or off does not follow from the negation. What a string does not mention
// keeps the number from fill_lod_defaults and stays out of the mask, so the merge replaces it with
// the older record's.
bool parse_lod_options(tt_rendering_options *r, const tt_option_list *list)
{
    uint32_t &m = r->lod_mask, &v = r->lod_value;
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t bit = bits_of(i);
        const bool on = !negated(i);
        set_bits(&m, &v, bit, on);
        switch (bit) {
        case LOD_RATIO:
            if (count_of(i) > 0)
                fill_slots(r->lod_ratios, LOD_SLOTS, static_cast<const float *>(i->values), count_of(i));
            break;
        case LOD_THRESHOLD: {
            const int32_t n = count_of(i);
            if (n <= 0)
                break;
            // One unit holds for the whole list: the first unit that was written wins, wherever it
            // stands. "(10, 20 %)" therefore gives thresholds 10 and 20, both in the unit of "%".
            // When no number has a unit, LOD_THRESHOLD_NO_UNIT is set instead, so the record says
            // which case it is.
            float given[LOD_SLOTS];
            uint32_t unit = 0;
            for (int32_t k = 0; k < n && k < LOD_SLOTS; ++k) {
                given[k] = units_of(i, k).value;
                const uint32_t u = static_cast<uint32_t>(units_of(i, k).units);
                if (!unit && u != LOD_THRESHOLD_NO_UNIT)
                    unit = u;
            }
            fill_slots(r->lod_thresholds, LOD_SLOTS, given, n < LOD_SLOTS ? n : LOD_SLOTS);
            set_bits(&m, &v, unit ? unit : LOD_THRESHOLD_NO_UNIT, true);
            break;
        }
        case LOD_CUTOFF:
            if (!on)
                std::memset(r->lod_cutoffs, 0, sizeof r->lod_cutoffs);
            else if (count_of(i) > 0)
                fill_slots(r->lod_cutoffs, LOD_SLOTS, static_cast<const float *>(i->values), count_of(i));
            break;
        case LOD_MIN_TRIANGLE_COUNT: r->lod_min_triangle_count = on ? integer_of(i) : 0; break;
        // Negated, the option is named off and the number in the record stays; the same holds for
        // the clamp below.
        case LOD_MAX_DEGREE:
            if (on)
                r->lod_max_degree = integer_of(i);
            break;
        case LOD_CLAMP:
            if (on) {
                r->lod_clamp = integer_of(i);
                // A negative clamp means no clamp: the option remains named, so it still overrides
                // an older record, but its value bit goes off.
                if (r->lod_clamp < 0)
                    v &= ~LOD_CLAMP;
            }
            break;
        case LOD_LEVELS:
            // More levels than the per-level arrays have slots are refused.
            if (integer_of(i) > LOD_SLOTS)
                return false;
            r->lod_levels = integer_of(i);
            break;
        case LOD_ALGORITHM:
            if (const tt_option_list *a = nested_of(i))
                r->lod_algorithm = code_of(a);
            break;
        case LOD_USEFULNESS_HEURISTIC:
            if (!on)
                r->lod_heuristic = 0;
            else if (const tt_option_list *h = nested_of(i))
                r->lod_heuristic = code_of(h);
            break;
        case LOD_FALLBACK:
            // Negation is stored as code 1, the code of "none" in the fallback table, so a reader
            // needs no separate test for it.
            if (!on)
                r->lod_fallback = 1;
            else if (const tt_option_list *f = nested_of(i))
                r->lod_fallback = code_of(f);
            break;
        case LOD_TOLERANCE:
            if (!on) {
                r->lod_tolerance = 0;
            } else if (has_values(i)) {
                r->lod_tolerance = units_of(i).value;
                // The percent bit is named either way. "tolerance = 5" thus names it off, and the
                // merge cannot pick up the percent of an older record for the new number.
                set_bits(&m, &v, LOD_TOLERANCE_PERCENT, units_of(i).units != 0);
            }
            break;
        case LOD_BOUNDING: {
            v &= ~LOD_BOUNDING;  // a mask-only bit
            // Both forms are named off before one is turned on, so a string that gives the box
            // twice ends with one form, and a negated "bounding" overrides whatever an older
            // record had.
            set_bits(&m, &v, LOD_BOUNDING_CURRENT | LOD_BOUNDING_EXPLICIT, false);
            const tt_option_list *b = nested_of(i);
            if (!on || !b)
                break;
            if (bits_of(b) == LOD_BOUNDING_CURRENT) {
                v |= LOD_BOUNDING_CURRENT;
            } else if (has_values(b) && b->value_count >= 6) {
                v |= LOD_BOUNDING_EXPLICIT;
                const float *p = static_cast<const float *>(b->values);
                r->lod_bounding = tt_bounding{};
                r->lod_bounding.form = 2;
                // The box starts as the first point, min and max alike, and is then extended by
                // the second, so the corners may come in either order: (5,0,0) and (1,2,3) give
                // the box from (1,0,0) to (5,2,3).
                for (int k = 0; k < 3; ++k)
                    r->lod_bounding.cuboid.min[k] = r->lod_bounding.cuboid.max[k] = p[k];
                extend_bounding_by_points(p + 3, &r->lod_bounding, 1);
            }
            break;
        }
        case LOD_MODE_SEGMENT: {
            const tt_option_list *mode = nested_of(i);
            // The bit is named in both modes: "segment" turns it on, "geometry" turns it off.
            set_bits(&m, &v, LOD_MODE_SEGMENT, mode && code_of(mode) == 1);
            break;
        }
        default: break;
        }
    }
    return true;
}

// Refuses a group without a list and a negative number. A negated limit is named off and its
// number is not read.
bool parse_nurbs_curve_options(tt_rendering_options *r, const tt_option_list *list)
{
    if (!list)
        return false;
    for (const tt_option_list *i = list; i; i = i->next) {
        uint32_t bit = bits_of(i);
        bool on = !negated(i);
        // From here on "view independent" and "no view dependent" are the same thing: the
        // view-dependent bit named, its value off.
        if (bit == VIEW_INDEPENDENT_CODE) {
            bit = NURBS_CURVE_VIEW_DEPENDENT;
            on = false;
        }
        set_bits(&r->nurbs_curve_mask, &r->nurbs_curve_value, bit, on);
        // The view flags and negated options carry no number, so the reads below can rely on one
        // being there.
        if (!on || !has_values(i))
            continue;
        switch (bit) {
        case NURBS_CURVE_BUDGET:
            if (integer_of(i) < 0)
                return false;
            r->nurbs_budget = integer_of(i);
            break;
        case NURBS_CURVE_CONTINUED_BUDGET:
            if (integer_of(i) < 0)
                return false;
            r->nurbs_continued_budget = integer_of(i);
            break;
        case NURBS_CURVE_MAX_DEVIATION:
        case NURBS_CURVE_MAX_ANGLE:
        case NURBS_CURVE_MAX_LENGTH: {
            const float f = float_of(i);
            if (f < 0)
                return false;
            (bit == NURBS_CURVE_MAX_DEVIATION ? r->nurbs_max_deviation
             : bit == NURBS_CURVE_MAX_ANGLE   ? r->nurbs_max_angle
                                              : r->nurbs_max_length) = f;
            break;
        }
        default: break;
        }
    }
    return true;
}

// The options of this group cannot be negated, so the bits are named and on together. A negative
// number refuses the string.
bool parse_nurbs_surface_options(tt_rendering_options *r, const tt_option_list *list)
{
    if (!list)
        return false;
    // Stays zero while parsing. The checksum is computed where the numbers are final, in combine
    // and in the net merge, because some of them may still come from an older record.
    r->surface_checksum = 0;
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t bit = bits_of(i);
        set_bits(&r->nurbs_surface_mask, &r->nurbs_surface_value, bit, true);
        const bool integer = bit == NURBS_SURFACE_TRIM_BUDGET || bit == NURBS_SURFACE_BUDGET;
        // The test must read the value in the type the row stored; the flag above is true for the
        // two budgets, whose rows are integers.
        if (integer ? integer_of(i) < 0 : float_of(i) < 0)
            return false;
        switch (bit) {
        case NURBS_SURFACE_TRIM_DEVIATION: r->trim_deviation = float_of(i); break;
        case NURBS_SURFACE_TRIM_BUDGET: r->trim_budget = integer_of(i); break;
        case NURBS_SURFACE_FACET_DEVIATION: r->facet_deviation = float_of(i); break;
        case NURBS_SURFACE_FACET_ANGLE: r->facet_angle = float_of(i); break;
        case NURBS_SURFACE_FACET_WIDTH: r->facet_width = float_of(i); break;
        default: r->surface_budget = integer_of(i); break;
        }
    }
    return true;
}

bool parse_tessellation_levels(tt_rendering_options *r, const tt_option_list *list)
{
    if (!list)
        return false;
    for (const tt_option_list *i = list; i; i = i->next) {
        const int32_t n = count_of(i);
        if (n <= 0)
            return false;
        const auto *given = static_cast<const int32_t *>(i->values);
        const uint32_t kinds = bits_of(i);
        r->tessellation_mask |= kinds;
        // The nameless row carries both bits, so one list fills both arrays; "(8, cylinder = 16)"
        // gives cylinders 16 and spheres 8, since items apply in order.
        if (kinds & TESSELLATE_CYLINDER)
            fill_slots(r->cylinder_levels, TESSELLATION_SLOTS, given, n);
        if (kinds & TESSELLATE_SPHERE)
            fill_slots(r->sphere_levels, TESSELLATION_SLOTS, given, n);
    }
    return true;
}

// Two kinds of items come here, the hard edge angle and the inversions. Inversions can be partial:
// "invert cylinders = (radii)" names the radii and leaves the colours to an older record, while
// the option without a list names and turns on both.
bool parse_geometry_options(tt_rendering_options *r, const tt_option_list *list)
{
    constexpr uint32_t invert = GEOMETRY_INVERT_POLYCYLINDER_RADII | GEOMETRY_INVERT_POLYCYLINDER_COLORS;
    for (const tt_option_list *i = list; i; i = i->next) {
        if (bits_of(i) == GEOMETRY_HARD_EDGE_ANGLE) {
            const float angle = float_of(i);
            // Written as the negation of the valid range so that a NaN, for which both comparisons
            // are false, is refused too. 0 and 180 are valid.
            if (!(angle >= 0.0f && angle <= 180.0f))
                return false;
            set_bits(&r->geometry_mask, &r->geometry_value, GEOMETRY_HARD_EDGE_ANGLE, true);
            r->hard_edge_angle = angle;
            continue;
        }
        if (negated(i)) {
            set_bits(&r->geometry_mask, &r->geometry_value, invert, false);
            continue;
        }
        const tt_option_list *items = nested_of(i);
        if (!items)
            set_bits(&r->geometry_mask, &r->geometry_value, invert, true);
        for (const tt_option_list *k = items; k; k = k->next) {
            const uint32_t c = bits_of(k);
            // "off" inside the list means both the radii and the colours, so code 0 is widened to
            // the two bits.
            if (c == 0)
                set_bits(&r->geometry_mask, &r->geometry_value, invert, false);
            else
                set_bits(&r->geometry_mask, &r->geometry_value, c, !negated(k));
        }
    }
    return true;
}

bool parse_cut_geometry_options(tt_rendering_options *r, const tt_option_list *list)
{
    // The bare group stays on but names nothing, so the merge takes each of its settings from the
    // older record.
    if (!list) {
        r->cut_mask = r->cut_value = 0;
        return true;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t bit = bits_of(i);
        set_bits(&r->cut_mask, &r->cut_value, bit, !negated(i));
        if (negated(i))
            continue;
        if (bit == CUT_LEVEL) {
            const tt_option_list *l = nested_of(i);
            if (!l)
                return false;
            r->cut_level = code_of(l);
        } else if (bit == CUT_MATCH_COLOR) {
            const tt_option_list *c = nested_of(i);
            // Without a list the option means 1, the code of "on". Code 0 is "off" and gives up
            // the value bit set above, while the mask bit stays and so overrides an older record.
            r->cut_match_color = c ? code_of(c) : 1;
            if (r->cut_match_color == 0)
                r->cut_value &= ~CUT_MATCH_COLOR;
        } else {
            // What is left is the tolerance, the one remaining row of the table. Its unit is named
            // both ways, for the same reason as with the level-of-detail tolerance.
            const tt_option_units &u = units_of(i);
            if (u.value < 0)
                return false;
            r->cut_tolerance = u.value;
            set_bits(&r->cut_mask, &r->cut_value, CUT_TOLERANCE_PERCENT, u.units != 0);
        }
    }
    return true;
}

// Returns false for a colour that cannot be read. Other unusable settings do not refuse the
// string: their bit stays in the mask and leaves the value, so they override an older record as
// "off". The rejected number remains in the record, so readers have to look at shadow_value before
// they use it.
bool parse_simple_shadow(tt_rendering_options *r, const tt_option_list *item, tt_counted_text *color_text)
{
    uint32_t &m = r->shadow_mask, &v = r->shadow_value;
    if (negated(item)) {
        set_bits(&m, &v, SHADOW_ON, false);
        r->shadow_state = SHADOW_STATE_OFF;
        return true;
    }
    const tt_option_list *list = nested_of(item);
    if (!list) {
        set_bits(&m, &v, SHADOW_ON, true);
        r->shadow_state = SHADOW_STATE_ON;
        return true;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        const int32_t c = code_of(i);
        if (c == 0) {
            set_bits(&m, &v, SHADOW_ON, false);
            r->shadow_state = SHADOW_STATE_OFF;
            continue;
        }
        if (c == 1 || c == -1) {
            set_bits(&m, &v, SHADOW_ON, true);
            r->shadow_state = c == 1 ? SHADOW_STATE_ON : SHADOW_STATE_AUTO;
            continue;
        }
        const uint32_t bit = static_cast<uint32_t>(c);
        set_bits(&m, &v, bit, true);
        switch (bit) {
        case SHADOW_PLANE:
            std::memcpy(r->shadow_plane, i->values, sizeof r->shadow_plane);
            // A plane or light direction without a length cannot be normalised, and is then named
            // off.
            if (!unit_plane(r->shadow_plane))
                v &= ~SHADOW_PLANE;
            break;
        case SHADOW_LIGHT:
            std::memcpy(r->shadow_light, i->values, sizeof r->shadow_light);
            if (!unit_vector(r->shadow_light))
                v &= ~SHADOW_LIGHT;
            break;
        case SHADOW_COLOR: {
            const tt_counted_text &t = text_of(i);
            // "#" and a number is stored as the number in the first component with -1 in the other
            // two, which no RGB colour from the branch below is meant to look like. The number
            // must fill the text: "#12" gives (12, -1, -1), "#12x" is refused.
            if (t.length > 0 && t.text[0] == '#') {
                const char *p = t.text + 1;
                float red = 0;
                if (scan_float(&p, t.text + t.length, &red) || p != t.text + t.length)
                    return false;
                r->shadow_color[0] = red;
                r->shadow_color[1] = r->shadow_color[2] = -1.0f;
            } else if (!plain_diffuse_rgb(t.text, t.length, r->shadow_color)) {
                return false;
            }
            // Drops the text of an earlier "color" of the same string. The new copy belongs to the
            // caller's variable; the record points at it, as with the hidden-line pattern.
            free_counted_text(color_text);
            *color_text = make_counted_text(t.text, t.length);
            r->shadow_color_text = *color_text;
            break;
        }
        case SHADOW_OPACITY:
            r->shadow_opacity = float_of(i);
            if (!(r->shadow_opacity >= 0.0f && r->shadow_opacity <= 1.0f))
                v &= ~SHADOW_OPACITY;
            break;
        case SHADOW_RESOLUTION:
            r->shadow_resolution = integer_of(i);
            // Accepts 32 to 1024, both ends included: "resolution = 16" keeps 16 in the field with
            // the value bit off.
            if (r->shadow_resolution < 32 || r->shadow_resolution > 1024)
                v &= ~SHADOW_RESOLUTION;
            break;
        case SHADOW_BLURRING:
            r->shadow_blurring = integer_of(i);
            if (r->shadow_blurring < 1 || r->shadow_blurring > 32)
                v &= ~SHADOW_BLURRING;
            break;
        default: break;
        }
    }
    return true;
}

// Each item names all the bits of its own code, and the parts then say which of them are on.
// "camera = (scale, no rotation)" names 0xf and turns on 0xf & 0x11 = 0x1; the rotation bit 0x2
// and the two that were not mentioned stay off.
void parse_mask_transforms(tt_rendering_options *r, const tt_option_list *list)
{
    uint32_t &m = r->mask_transform_mask, &v = r->mask_transform_value;
    if (!list) {
        m = v = MASK_TRANSFORM_ALL;
        return;
    }
    for (const tt_option_list *i = list; i; i = i->next) {
        const uint32_t bits = bits_of(i);
        m |= bits;
        if (negated(i)) {
            v &= ~bits;
            continue;
        }
        const tt_option_list *parts = nested_of(i);
        if (!parts) {
            v |= bits;
            continue;
        }
        for (const tt_option_list *p = parts; p; p = p->next)
            set_bits(&m, &v, bits & bits_of(p), !negated(p));
    }
}

void parse_atmospheric(tt_rendering_options *r, const tt_option_list *list)
{
    // Called for "fog" with or without a list; without one, both distances keep the zeros of the
    // fresh record.
    for (const tt_option_list *i = list; i; i = i->next)
        (code_of(i) == FOG_HITHER ? r->hither : r->yon) = float_of(i);
}

/* Runs the parser of a group option; false rejects the string. */
bool parse_group(tt_rendering_options *r, const tt_option_list *item, tt_counted_text *pattern,
                 tt_counted_text *color_text)
{
    const uint32_t group = bits_of(item);
    // The group is named before its content is looked at, so a negated group also overrides an
    // older record.
    r->group_mask |= group;
    // The shadow comes before the test for negation because "no simple shadow" is a setting inside
    // the group: the group stays on and its SHADOW_ON goes off. The builder skips groups whose
    // value is off, so the "off" would not be passed on otherwise.
    if (group == RO_GROUP_SIMPLE_SHADOW) {
        r->group_value |= group;
        return parse_simple_shadow(r, item, color_text);
    }
    if (negated(item)) {
        r->group_value &= ~group;
        // The locks live in words of their own, which a change of the group's bits alone would
        // leave standing.
        if (group == RO_GROUP_ATTRIBUTE_LOCK)
            clear_attribute_locks(&r->group_mask, &r->group_value, &r->locks);
        return true;
    }
    r->group_value |= group;
    const tt_option_list *list = nested_of(item);
    // The attribute locks and the mask transforms have no way to fail here; the other parsers
    // decide whether the string is kept. An unknown group is accepted with its bit set.
    switch (group) {
    case RO_GROUP_ATTRIBUTE_LOCK: parse_attribute_locks(&r->group_mask, &r->group_value, &r->locks, list); return true;
    case RO_GROUP_SFB: return parse_sfb_options(r, list);
    case RO_GROUP_CUT_GEOMETRY: return parse_cut_geometry_options(r, list);
    case RO_GROUP_GEOMETRY_OPTIONS: return parse_geometry_options(r, list);
    case RO_GROUP_HIDDEN_LINE: return parse_hlr_options(r, list, pattern);
    case RO_GROUP_LOD: return parse_lod_options(r, list);
    case RO_GROUP_MASK_TRANSFORM: parse_mask_transforms(r, list); return true;
    case RO_GROUP_NURBS_CURVE: return parse_nurbs_curve_options(r, list);
    case RO_GROUP_NURBS_SURFACE: return parse_nurbs_surface_options(r, list);
    case RO_GROUP_TESSELLATION: return parse_tessellation_levels(r, list);
    case RO_GROUP_TRANSPARENCY: return parse_transparency_options(r, list);
    case RO_GROUP_ANTI_ALIAS: return parse_anti_alias(r, list);
    default: return true;
    }
}

/* A switch option (RO_CODE_SWITCH code); false rejects the string. */
bool parse_switch(tt_rendering_options *r, const tt_option_list *item)
{
    // Without the selector the code is exactly the bit used in switch_mask and switch_value.
    const uint32_t bit = bits_of(item) & ~RO_CODE_SELECTORS;
    const bool on = !negated(item);
    // The mask bit is set for each option that gets here; the cases decide the value bit. The ones
    // that store a number set the value after storing it.
    r->switch_mask |= bit;
    switch (bit) {
    case RO_SWITCH_DEBUG:
    case RO_SWITCH_FACE_DISPLACEMENT:
    case RO_SWITCH_GENERAL_DISPLACEMENT:
    case RO_SWITCH_JOIN_CUTOFF_ANGLE: {
        // Negation gives a neutral number: 180 for the join cutoff angle, 0 for the three others.
        // The number is stored along with the bit, so a reader that looks at the number alone gets
        // a usable one.
        const int32_t value = on ? integer_of(item) : bit == RO_SWITCH_JOIN_CUTOFF_ANGLE ? 180 : 0;
        (bit == RO_SWITCH_DEBUG               ? r->debug
         : bit == RO_SWITCH_FACE_DISPLACEMENT ? r->face_displacement
         : bit == RO_SWITCH_GENERAL_DISPLACEMENT ? r->general_displacement
                                                 : r->join_cutoff_angle) = value;
        set_bits(&r->switch_mask, &r->switch_value, bit, on);
        return true;
    }
    case RO_SWITCH_STEREO_SEPARATION:
        r->stereo_separation = on ? float_of(item) : 0.0f;
        set_bits(&r->switch_mask, &r->switch_value, bit, on);
        return true;
    case RO_SWITCH_QUANTIZATION: {
        const tt_option_list *q = nested_of(item);
        if (!q)
            return false;
        r->quantization = bits_of(q);
        r->switch_value |= bit;
        return true;
    }
    case RO_SWITCH_TECHNOLOGY:
        // The negated form clears both the bit and the technologies collected so far. Otherwise
        // the technologies of the list are joined, and one other than the standard also marks the
        // system record.
        if (!on) {
            r->switch_value &= ~bit;
            r->technology = 0;
            return true;
        }
        for (const tt_option_list *t = nested_of(item); t; t = t->next) {
            r->technology |= bits_of(t);
            if (bits_of(t) != TECHNOLOGY_STANDARD)
                set_world_frame_buffer_effects();
        }
        r->switch_value |= bit;
        return true;
    case RO_SWITCH_HSR_ALGORITHM: return parse_hsr_algorithm(r, item);
    case RO_SWITCH_ATMOSPHERIC:
        set_bits(&r->switch_mask, &r->switch_value, bit, on);
        if (on)
            parse_atmospheric(r, nested_of(item));
        return true;
    case RO_SWITCH_DEPTH_RANGE:
        // The row demands two numbers and has no negated form, so the values are copied whole; the
        // screen range below works the same way with four.
        std::memcpy(r->depth_range, item->values, sizeof r->depth_range);
        r->switch_value |= bit;
        return true;
    case RO_SWITCH_SCREEN_RANGE:
        std::memcpy(r->screen_range, item->values, sizeof r->screen_range);
        r->switch_value |= bit;
        return true;
    case RO_SWITCH_IMAGE_SCALE:
        if (!on) {
            r->switch_value &= ~bit;
            return true;
        }
        if (count_of(item) <= 0)
            return false;
        r->image_scale[0] = float_of(item);
        // One number scales both directions: "image scale = 2" gives (2, 2), while "(2, 3)" is
        // taken as written.
        r->image_scale[1] = count_of(item) > 1 ? float_of(item, 1) : r->image_scale[0];
        r->switch_value |= bit;
        return true;
    case RO_SWITCH_IMAGE_TINT: {
        // Cleared first and set again when the colour could be read. An unreadable tint is
        // therefore named off and the rest of the string still counts.
        r->switch_value &= ~bit;
        if (!on || !has_values(item))
            return true;
        const tt_counted_text &t = text_of(item);
        if (plain_diffuse_rgb(t.text, t.length, r->image_tint))
            r->switch_value |= bit;
        return true;
    }
    default:  // the flags
        set_bits(&r->switch_mask, &r->switch_value, bit, on);
        return true;
    }
}

// Put into every parsed record, whether or not it mentions level of detail, so that two strings
// with the same meaning give equal records. The bits stay out of lod_mask, so these numbers give
// way to an older record's. In the tables above, fallback 8 reads "coarsest none", heuristic 6
// "volume ratio" and algorithm 0 "fast".
void fill_lod_defaults(tt_rendering_options *r)
{
    for (int i = 0; i < LOD_SLOTS; ++i) {
        r->lod_ratios[i] = 0.5f;
        r->lod_thresholds[i] = 30.0f;
        r->lod_cutoffs[i] = 0.0f;
    }
    r->lod_clamp = -1;
    r->lod_tolerance = 0;
    r->lod_fallback = 8;
    r->lod_min_triangle_count = 25;
    r->lod_levels = 2;
    r->lod_max_degree = 15;
    r->lod_heuristic = 6;
    r->lod_algorithm = 0;
}

/* ---- merging ---- */

bool same_text(const tt_counted_text &a, const tt_counted_text &b)
{
    // The length is tested first because an empty text may have a null pointer, which memcmp must
    // not be given.
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0);
}

/* Whether two records hold the same settings (texts by content). */
bool same_settings(const tt_rendering_options *a, const tt_rendering_options *b)
{
    // Compares byte copies in which the members that may differ between equal records are blanked:
    // the header, the text pointers, the pending debug change and the parsed mark. The given
    // records stay untouched; their texts are compared afterwards by content.
    tt_rendering_options x, y;
    // memcpy and not assignment, since assignment need not copy the padding, and the comparison
    // below looks at the padding too.
    std::memcpy(static_cast<void *>(&x), a, sizeof x);
    std::memcpy(static_cast<void *>(&y), b, sizeof y);
    for (tt_rendering_options *r : {&x, &y}) {
        r->header = tt_object_header{};
        r->hlr_pattern = tt_counted_text{};
        r->shadow_color_text = tt_counted_text{};
        r->pending_debug = nullptr;
        r->parsed = 0;
    }
    return std::memcmp(&x, &y, sizeof x) == 0 && same_text(a->hlr_pattern, b->hlr_pattern) &&
           same_text(a->shadow_color_text, b->shadow_color_text);
}

// Adds the base's bits where the nearer record is silent. With mask 0011 and value 0001 against
// base mask 0110 and value 0110, the base contributes 0100: the value becomes 0101 and the mask
// 0111. The value must be computed first; with the mask already widened, nothing would be taken.
void merge_pair(uint32_t *mask, uint32_t *value, uint32_t base_mask, uint32_t base_value)
{
    *value |= base_value & base_mask & ~*mask;
    *mask |= base_mask;
}
void merge_pair16(uint16_t *mask, uint16_t *value, uint16_t base_mask, uint16_t base_value)
{
    *value = static_cast<uint16_t>(*value | (base_value & base_mask & ~*mask));
    *mask = static_cast<uint16_t>(*mask | base_mask);
}

// Gives the record its own copy, so the two records can be freed independently. The target is
// freed first, so "from" must not be the same text.
void replace_text(tt_counted_text *text, const tt_counted_text &from)
{
    free_counted_text(text);
    *text = from.length > 0 ? make_counted_text(from.text, from.length) : tt_counted_text{};
}

/* Completes `r` (a copy of the nearer record, owning its texts) with what
 * `base` (the farther one) sets and `r` does not name. With `gated`, a
 * group is taken only when `base` has it on (the builder); the net fold
 * takes every group. */
void combine(tt_rendering_options *r, const tt_rendering_options *base, bool gated)
{
    // A snapshot of what the nearer record names. The mask itself is widened at the end of the
    // function, after the tests that depend on it. Numbers are copied even where the base does not
    // name them; they are then the base's defaults, and the bits still tell that nobody set them.
    const uint32_t sm = r->switch_mask;
    if (!(sm & RO_SWITCH_QUANTIZATION))
        r->quantization = base->quantization;
    if (!(sm & RO_SWITCH_TECHNOLOGY))
        r->technology = base->technology;
    if (!(sm & RO_SWITCH_DEBUG))
        r->debug = base->debug;
    if (!(sm & RO_SWITCH_FACE_DISPLACEMENT))
        r->face_displacement = base->face_displacement;
    if (!(sm & RO_SWITCH_GENERAL_DISPLACEMENT))
        r->general_displacement = base->general_displacement;
    if (!(sm & RO_SWITCH_JOIN_CUTOFF_ANGLE))
        r->join_cutoff_angle = base->join_cutoff_angle;
    if (!(sm & RO_SWITCH_HSR_ALGORITHM))
        r->hsr_algorithm = base->hsr_algorithm;
    if (!(sm & RO_SWITCH_STEREO_SEPARATION))
        r->stereo_separation = base->stereo_separation;
    // The two distances are copied together, and just when the base has the attenuation on.
    if (!(sm & RO_SWITCH_ATMOSPHERIC) && (base->switch_value & RO_SWITCH_ATMOSPHERIC)) {
        r->hither = base->hither;
        r->yon = base->yon;
    }
    auto take_when_off = [&](uint32_t bit, float *to, const float *from, size_t n) {
        const bool base_has = (base->switch_value & bit) != 0;
        // The builder asks whether the nearer record has the option on, the net fold whether it
        // names it. In the builder an option named off therefore still receives the older numbers,
        // while its value bit stays off, because the merge of the bits respects the mask.
        const bool mine = gated ? (r->switch_value & bit) != 0 : (sm & bit) != 0;
        if (base_has && !mine)
            std::memcpy(to, from, n * sizeof(float));
    };
    take_when_off(RO_SWITCH_DEPTH_RANGE, r->depth_range, base->depth_range, 2);
    take_when_off(RO_SWITCH_SCREEN_RANGE, r->screen_range, base->screen_range, 4);
    take_when_off(RO_SWITCH_IMAGE_SCALE, r->image_scale, base->image_scale, 2);
    take_when_off(RO_SWITCH_IMAGE_TINT, r->image_tint, base->image_tint, 3);

    // For the builder, a group the base has switched off contributes nothing beyond its group
    // bits. The net fold looks into each group, whatever its bits say.
    const uint32_t groups = gated ? base->group_value : 0xffffffffu;
    auto has = [&](uint32_t g) { return (groups & g) != 0; };

    if (has(RO_GROUP_SFB)) {
        if (!(r->sfb_mask & SFB_SIZE_LIMIT))
            r->sfb_size_limit = base->sfb_size_limit;
        if (!(r->sfb_mask & SFB_COLOR_DEPTH))
            r->sfb_color_depth = base->sfb_color_depth;
        // Comes after the numbers, here and in the groups below: it adds the base's bits to the
        // mask, and a test made after it would take the base's settings for the record's own.
        merge_pair(&r->sfb_mask, &r->sfb_value, base->sfb_mask, base->sfb_value);
    }
    if (has(RO_GROUP_CUT_GEOMETRY)) {
        if (!(r->cut_mask & CUT_LEVEL))
            r->cut_level = base->cut_level;
        if (!(r->cut_mask & CUT_TOLERANCE))
            r->cut_tolerance = base->cut_tolerance;
        if (!(r->cut_mask & CUT_MATCH_COLOR))
            r->cut_match_color = base->cut_match_color;
        merge_pair(&r->cut_mask, &r->cut_value, base->cut_mask, base->cut_value);
    }
    if (has(RO_GROUP_GEOMETRY_OPTIONS)) {
        if (!(r->geometry_mask & GEOMETRY_HARD_EDGE_ANGLE))
            r->hard_edge_angle = base->hard_edge_angle;
        merge_pair(&r->geometry_mask, &r->geometry_value, base->geometry_mask, base->geometry_value);
    }
    if (has(RO_GROUP_HIDDEN_LINE)) {
        const uint32_t m = r->hlr_mask;
        // Text and key are taken together, as the key is the hash of the text.
        if (!(m & HLR_PATTERN)) {
            replace_text(&r->hlr_pattern, base->hlr_pattern);
            r->hlr_pattern_key = base->hlr_pattern_key;
        }
        if (!(m & HLR_DIM_FACTOR))
            r->hlr_dim_factor = base->hlr_dim_factor;
        if (!(m & HLR_FACE_DISPLACEMENT))
            r->hlr_face_displacement = base->hlr_face_displacement;
        if (!(m & HLR_COLOR))
            std::memcpy(r->hlr_color, base->hlr_color, sizeof r->hlr_color);
        if (!(m & HLR_WEIGHT)) {
            r->hlr_weight = base->hlr_weight;
            r->hlr_weight_unit = base->hlr_weight_unit;
        }
        if (!(m & HLR_FACE_SORTING))
            r->hlr_face_sorting = base->hlr_face_sorting;
        merge_pair(&r->hlr_mask, &r->hlr_value, base->hlr_mask, base->hlr_value);
    }
    if (has(RO_GROUP_LOD)) {
        const uint32_t m = r->lod_mask;
        if (!(m & LOD_RATIO))
            std::memcpy(r->lod_ratios, base->lod_ratios, sizeof r->lod_ratios);
        if (!(m & LOD_THRESHOLD))
            std::memcpy(r->lod_thresholds, base->lod_thresholds, sizeof r->lod_thresholds);
        if (!(m & LOD_CUTOFF))
            std::memcpy(r->lod_cutoffs, base->lod_cutoffs, sizeof r->lod_cutoffs);
        if (!(m & LOD_MIN_TRIANGLE_COUNT))
            r->lod_min_triangle_count = base->lod_min_triangle_count;
        if (!(m & LOD_CLAMP))
            r->lod_clamp = base->lod_clamp;
        if (!(m & LOD_LEVELS))
            r->lod_levels = base->lod_levels;
        if (!(m & LOD_MAX_DEGREE))
            r->lod_max_degree = base->lod_max_degree;
        if (!(m & LOD_TOLERANCE))
            r->lod_tolerance = base->lod_tolerance;
        if (!(m & LOD_ALGORITHM))
            r->lod_algorithm = base->lod_algorithm;
        if (!(m & LOD_USEFULNESS_HEURISTIC))
            r->lod_heuristic = base->lod_heuristic;
        if (!(m & LOD_FALLBACK))
            r->lod_fallback = base->lod_fallback;
        // The box is copied when the record names neither form and the base has an explicit one;
        // "current" needs no box.
        if (!(m & (LOD_BOUNDING_CURRENT | LOD_BOUNDING_EXPLICIT)) && (base->lod_value & LOD_BOUNDING_EXPLICIT))
            r->lod_bounding = base->lod_bounding;
        merge_pair(&r->lod_mask, &r->lod_value, base->lod_mask, base->lod_value);
    }
    if (has(RO_GROUP_NURBS_CURVE)) {
        const uint32_t m = r->nurbs_curve_mask;
        if (!(m & NURBS_CURVE_BUDGET))
            r->nurbs_budget = base->nurbs_budget;
        if (!(m & NURBS_CURVE_CONTINUED_BUDGET))
            r->nurbs_continued_budget = base->nurbs_continued_budget;
        if (!(m & NURBS_CURVE_MAX_DEVIATION))
            r->nurbs_max_deviation = base->nurbs_max_deviation;
        if (!(m & NURBS_CURVE_MAX_ANGLE))
            r->nurbs_max_angle = base->nurbs_max_angle;
        if (!(m & NURBS_CURVE_MAX_LENGTH))
            r->nurbs_max_length = base->nurbs_max_length;
        merge_pair(&r->nurbs_curve_mask, &r->nurbs_curve_value, base->nurbs_curve_mask, base->nurbs_curve_value);
    }
    if (has(RO_GROUP_NURBS_SURFACE)) {
        const uint32_t m = r->nurbs_surface_mask;
        if (!(m & NURBS_SURFACE_TRIM_DEVIATION))
            r->trim_deviation = base->trim_deviation;
        if (!(m & NURBS_SURFACE_TRIM_BUDGET))
            r->trim_budget = base->trim_budget;
        if (!(m & NURBS_SURFACE_FACET_DEVIATION))
            r->facet_deviation = base->facet_deviation;
        if (!(m & NURBS_SURFACE_FACET_ANGLE))
            r->facet_angle = base->facet_angle;
        if (!(m & NURBS_SURFACE_FACET_WIDTH))
            r->facet_width = base->facet_width;
        if (!(m & NURBS_SURFACE_BUDGET))
            r->surface_budget = base->surface_budget;
        merge_pair(&r->nurbs_surface_mask, &r->nurbs_surface_value, base->nurbs_surface_mask,
                   base->nurbs_surface_value);
        // Computed again because any of the numbers it covers may just have come from the base.
        r->surface_checksum = nurbs_surface_checksum(r);
    }
    if (has(RO_GROUP_TESSELLATION)) {
        if (!(r->tessellation_mask & TESSELLATE_CYLINDER))
            std::memcpy(r->cylinder_levels, base->cylinder_levels, sizeof r->cylinder_levels);
        if (!(r->tessellation_mask & TESSELLATE_SPHERE))
            std::memcpy(r->sphere_levels, base->sphere_levels, sizeof r->sphere_levels);
        // Tessellation has no value word: being named is all there is to say, so the masks are
        // simply joined.
        r->tessellation_mask |= base->tessellation_mask;
    }
    if (has(RO_GROUP_TRANSPARENCY)) {
        const uint32_t m = r->transparency_mask;
        if (!(m & TRANSPARENCY_STYLE))
            r->transparency_style = base->transparency_style;
        if (!(m & TRANSPARENCY_HSR_ALGORITHM))
            r->transparency_algorithm = base->transparency_algorithm;
        if (!(m & TRANSPARENCY_PEELING_LAYERS))
            r->peeling_layers = base->peeling_layers;
        if (!(m & TRANSPARENCY_PEELING_MINIMUM_AREA))
            r->peeling_minimum_area = base->peeling_minimum_area;
        merge_pair16(&r->transparency_mask, &r->transparency_value, base->transparency_mask,
                     base->transparency_value);
    }
    // Nothing but bits in this group, so there are no numbers to choose between.
    if (has(RO_GROUP_ANTI_ALIAS))
        merge_pair16(&r->anti_alias_mask, &r->anti_alias_value, base->anti_alias_mask, base->anti_alias_value);
    if (has(RO_GROUP_SIMPLE_SHADOW)) {
        const uint32_t m = r->shadow_mask;
        if (!(m & SHADOW_ON))
            r->shadow_state = base->shadow_state;
        if (!(m & SHADOW_PLANE))
            std::memcpy(r->shadow_plane, base->shadow_plane, sizeof r->shadow_plane);
        if (!(m & SHADOW_LIGHT))
            std::memcpy(r->shadow_light, base->shadow_light, sizeof r->shadow_light);
        if (!(m & SHADOW_COLOR)) {
            replace_text(&r->shadow_color_text, base->shadow_color_text);
            std::memcpy(r->shadow_color, base->shadow_color, sizeof r->shadow_color);
        }
        if (!(m & SHADOW_OPACITY))
            r->shadow_opacity = base->shadow_opacity;
        if (!(m & SHADOW_RESOLUTION))
            r->shadow_resolution = base->shadow_resolution;
        if (!(m & SHADOW_BLURRING))
            r->shadow_blurring = base->shadow_blurring;
        merge_pair(&r->shadow_mask, &r->shadow_value, base->shadow_mask, base->shadow_value);
    }

    r->mask_transform_value |= base->mask_transform_value & ~r->mask_transform_mask;
    if (!gated)
        r->mask_transform_mask |= base->mask_transform_mask;

    // These pairs come last, since the choices above were made by the record's own masks.
    merge_pair(&r->group_mask, &r->group_value, base->group_mask, base->group_value);
    merge_pair(&r->switch_mask, &r->switch_value, base->switch_mask, base->switch_value);
    merge_pair(&r->interpolation_mask, &r->interpolation_value, base->interpolation_mask, base->interpolation_value);
}

/* Fills r with a copy of a record with its own texts, no pending debug
 * change and a clear header. Copied byte for byte, so that a copy of a
 * copy compares equal to it whole (same_settings). */
void copy_into(tt_rendering_options *r, const tt_rendering_options *from)
{
    std::memcpy(static_cast<void *>(r), from, sizeof *r);
    r->header = tt_object_header{};
    // The copied text members still point at the source's texts. They have to be blanked before
    // replace_text runs, as that frees what it finds in the target and would take the texts from
    // the source.
    r->hlr_pattern = tt_counted_text{};
    r->shadow_color_text = tt_counted_text{};
    replace_text(&r->hlr_pattern, from->hlr_pattern);
    replace_text(&r->shadow_color_text, from->shadow_color_text);
    // The pointer refers to a pair of words held by whoever parsed the string, which the copy may
    // outlive.
    r->pending_debug = nullptr;
}

/* A pool copy of a record, as copy_into makes it. */
tt_rendering_options *copy_record(const tt_rendering_options *from)
{
    auto *r = static_cast<tt_rendering_options *>(pool_alloc_zeroed(sizeof(tt_rendering_options)));
    copy_into(r, from);
    return r;
}

void free_record(tt_rendering_options *r)
{
    // The texts go first, because the pointers to them are inside the block that is freed next.
    release_rendering_texts(r);
    pool_free(sizeof(tt_rendering_options), r);
}

/* ---- settings shared between records ----
 * The settings held last, with a hash of their main words: a new record
 * whose settings equal those of a slot holds those instead of its own. A
 * new record of settings takes a free slot or the one used longest ago, so
 * that the few settings a program gives many segments in turn (the steps
 * of a read, a hide and a show) stay found. A slot holds no reference
 * (settings leave their slot when their last holder goes) and names the
 * system record the settings belong to, so that nothing is read through a
 * slot after a reset. One lock guards the slots and the holder counts (the
 * header's reference count of the settings): the last reference to a
 * record may be dropped on any thread, while only the holder of the
 * database's exclusive side makes records. */
constexpr int SHARED_SLOT_COUNT = 16;
// The serial has to be compared before "settings" is followed: after a reset the pointer may refer
// to memory of the old system record.
struct shared_slot {
    uint64_t serial;
    uint64_t hash;
    uint64_t used;  // the tick of its last use
    tt_rendering_options *settings;
};
std::mutex g_shared_lock;
shared_slot g_shared_slots[SHARED_SLOT_COUNT];
uint64_t g_shared_tick = 0;
// Counts live blocks of settings. It is atomic and changed outside the lock, as nothing else
// depends on it.
std::atomic<int64_t> g_settings_count{0};

uint64_t world_serial()
{
    tt_world *world = _TOLVAR;
    return world ? world->serial : 0;
}

uint64_t hash_of(const tt_rendering_options *r)
{
    // Multiply-and-xor over the main words. The numbers and texts are left out, so records that
    // differ in a fog distance alone have the same hash; it is a quick filter, and same_settings
    // makes the decision.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t word) { h = (h ^ word) * 1099511628211ull; };
    mix(r->group_mask);
    mix(r->group_value);
    mix(r->switch_mask);
    mix(r->switch_value);
    mix(r->interpolation_mask);
    mix(r->interpolation_value);
    mix(r->technology);
    mix(r->hlr_mask);
    mix(r->hlr_value);
    mix(r->lod_mask);
    mix(r->lod_value);
    for (int w = 0; w < LOCK_WORDS; ++w) {
        mix(r->locks.masks[w]);
        mix(r->locks.values[w]);
    }
    return h;
}

/* Drops one holder of a record of settings; the last frees it. */
void drop_settings(tt_rendering_options *settings)
{
    {
        std::lock_guard<std::mutex> hold(g_shared_lock);
        // The count and the slots change under one lock. Were the slot emptied later,
        // hold_settings could find settings whose last holder is gone and hand them out again.
        if (--settings->header.reference_count > 0)
            return;
        for (shared_slot &slot : g_shared_slots)
            if (slot.settings == settings)
                slot = shared_slot{};
    }
    // Outside the lock: with the count at zero and no slot naming them, nobody else can reach the
    // settings any more.
    g_settings_count.fetch_sub(1, std::memory_order_relaxed);
    free_record(settings);
}

/* A new record of the shared form with the settings of `made` (a record
 * of copy_into, whose texts it takes over): it holds the equal settings of
 * a slot when there are such, else a pool record of its own made from
 * `made`, which takes a slot. */
tt_object_header *hold_settings(tt_rendering_options *made)
{
    // In either outcome the texts of "made" are used up, released when equal settings were found
    // or moved into the new block. The caller must not release them again.
    const uint64_t serial = world_serial();
    // Hashed before the lock is taken, as "made" is still private to the caller.
    const uint64_t hash = hash_of(made);
    tt_rendering_options *settings = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_shared_lock);
        for (shared_slot &slot : g_shared_slots)
            if (slot.settings && slot.serial == serial && slot.hash == hash && same_settings(slot.settings, made)) {
                settings = slot.settings;
                // Raised while the lock is held, so the settings cannot be freed between finding
                // and holding them.
                ++settings->header.reference_count;
                slot.used = ++g_shared_tick;
                break;
            }
    }
    if (settings) {
        release_rendering_texts(made);
    } else {
        // Need not be zeroed, as the copy fills it to the last byte. The text pointers move with
        // the bytes.
        settings = static_cast<tt_rendering_options *>(pool_alloc(sizeof(tt_rendering_options)));
        std::memcpy(static_cast<void *>(settings), made, sizeof *settings);
        settings->header.reference_count = 1;
        g_settings_count.fetch_add(1, std::memory_order_relaxed);
        // The lock was given up in between, but since making records is exclusive to one holder,
        // other threads can at most drop settings; no second slot with equal settings can appear
        // meanwhile.
        std::lock_guard<std::mutex> hold(g_shared_lock);
        shared_slot *taken = &g_shared_slots[0];
        for (shared_slot &slot : g_shared_slots) {
            // A slot that is empty or belongs to another system record is taken at once; failing
            // that, the one with the smallest tick is. Settings pushed out of a slot live on with
            // their holders and are merely not found for sharing again.
            if (!slot.settings || slot.serial != serial) {
                taken = &slot;
                break;
            }
            if (slot.used < taken->used)
                taken = &slot;
        }
        *taken = shared_slot{serial, hash, ++g_shared_tick, settings};
    }
    auto *record = static_cast<tt_shared_rendering_options *>(pool_alloc_zeroed(sizeof(tt_shared_rendering_options)));
    // The flag tells the two layouts apart: with it the object is a header and a pointer to
    // settings, without it a whole flat record. free_rendering_options and
    // rendering_options_to_edit decide by it.
    record->header.flags = OBJECT_COMPACT;
    record->settings = settings;
    return &record->header;
}

/* A record of the shared form holding the settings `from` holds. */
tt_object_header *share_settings(const tt_shared_rendering_options *from)
{
    {
        // The source keeps its own hold for the duration, so the count is at least one here and
        // the settings cannot go away.
        std::lock_guard<std::mutex> hold(g_shared_lock);
        ++from->settings->header.reference_count;
    }
    auto *record = static_cast<tt_shared_rendering_options *>(pool_alloc_zeroed(sizeof(tt_shared_rendering_options)));
    record->header.flags = OBJECT_COMPACT;
    record->settings = from->settings;
    return &record->header;
}

/* Frees a record of the shared form that was never linked or keyed. */
void discard_shared(tt_object_header *record)
{
    auto *shared = reinterpret_cast<tt_shared_rendering_options *>(record);
    // The settings may live on with other holders; what is freed for certain is the small record
    // itself.
    drop_settings(shared->settings);
    pool_free(sizeof(tt_shared_rendering_options), record);
}

void free_rendering_options(tt_object_header *object, tt_release_list *)
{
    // Both layouts reach this function: the builder makes compact records,
    // merge_net_rendering_options makes flat ones.
    if (object->flags & OBJECT_COMPACT) {
        discard_shared(object);
        return;
    }
    free_record(reinterpret_cast<tt_rendering_options *>(object));
}

const tt_release_registration rendering_options_release(TYPE_RENDERING_OPTIONS, free_rendering_options);

/* The copy counts in its new segment's tree as the record counts in its
 * own: the transparency of anti-aliased text or lines and a simple shadow,
 * with the segment's shadow flag when the record names the shadow. Without
 * them, unsetting the copy would take from counters it never added to. The
 * copy holds the source's settings. */
tt_object_header *copy_rendering_options(const tt_object_header *source, tt_object_header *owner)
{
    tt_object_header *copy = nullptr;
    if (source->flags & OBJECT_COMPACT) {
        copy = share_settings(reinterpret_cast<const tt_shared_rendering_options *>(source));
    } else {
        // A flat source becomes a compact copy. hold_settings takes over the texts of the local
        // record, which is why it is not released here.
        tt_rendering_options own;
        copy_into(&own, rendering_options_of(source));
        copy = hold_settings(&own);
    }
    // An owner that is not a segment has no tree to count in.
    if (owner && owner->type == TYPE_SEGMENT) {
        tt_attribute_view view{};
        read_rendering_options(source, &view);
        count_rendering_options(as_segment(owner), view.rendering);
        release_attribute_view(&view);
    }
    return copy;
}
const tt_attribute_copy_registration rendering_options_copy(TYPE_RENDERING_OPTIONS, copy_rendering_options);

struct tt_rendering_hooks_registration {
    // Runs while static objects are constructed, so including the module in the program is enough
    // to hook it in.
    tt_rendering_hooks_registration() { init_rendering_options_hooks(); }
};
const tt_rendering_hooks_registration rendering_hooks_registration;

void qset_rendering_options(const char *pathnames, const char *options);

} // namespace

/* ---- tables and parsing ---- */

tt_option_table *rendering_options_table()
{
    return keyword_table(option_rows, static_cast<int32_t>(sizeof option_rows / sizeof option_rows[0]));
}

// Frees the two texts and not the block, so it serves records on the stack as well as pool
// records. A null record is accepted.
void release_rendering_texts(tt_rendering_options *record)
{
    if (!record)
        return;
    free_counted_text(&record->hlr_pattern);
    free_counted_text(&record->shadow_color_text);
}

bool parse_rendering_options_text(const char *text, tt_rendering_options *r, uint32_t *debug_pair)
{
    // debug_pair must point to two words that last as long as the record is used, because the
    // record keeps the pointer. On success the caller owns the record's texts and releases them
    // with release_rendering_texts; after a refused string the record is zeroed and owns nothing.
    if (!text || !r)
        return false;
    // Zero to the last byte, padding included: records that say the same
    // compare equal byte for byte (same_settings), and so share.
    std::memset(static_cast<void *>(r), 0, sizeof *r);
    tt_option_list *items = nullptr;
    if (!option_parser(text, rendering_options_table(), &items, 0))
        return false;
    // Comes after the zeroing and before the items, so that items can replace the defaults.
    fill_lod_defaults(r);
    debug_pair[0] = debug_pair[1] = 0;
    r->pending_debug = debug_pair;
    r->parsed = 1;
    // The owners of the two texts while items are read; the record holds the same pointers. On
    // refusal the texts are freed through these and the record is blanked, so they are freed once.
    tt_counted_text pattern{}, color_text{};
    bool accepted = true;
    for (const tt_option_list *i = items; i && accepted; i = i->next) {
        const uint32_t c = bits_of(i);
        // Codes that are compared whole come first, then those recognised by a selector bit; what
        // remains is the bit of a group.
        if (c == RO_CODE_CLEAR_DEBUG || c == RO_CODE_SET_DEBUG) {
            // The comparison is used as the index: 0 collects the bits to clear, 1 the bits to
            // set. Several such items in a string add up. They are kept aside since they change a
            // debug value that is known at the merge and not here.
            debug_pair[c == RO_CODE_SET_DEBUG] |= static_cast<uint32_t>(integer_of(i));
        } else if (c == RO_CODE_LOD_SWITCH) {
            // "lod" and "no lod" both turn the group on and differ in LOD_ON alone. With the group
            // off, the builder would not hand the "off" on to a later record.
            r->group_mask |= RO_GROUP_LOD;
            r->group_value |= RO_GROUP_LOD;
            set_bits(&r->lod_mask, &r->lod_value, LOD_ON, !negated(i));
        } else if (c & RO_CODE_INTERPOLATION) {
            const uint32_t family = c & ~RO_CODE_SELECTORS;
            if (family == INTERPOLATE_LIGHTING_ALL)
                parse_lighting(r, i);
            else
                parse_interpolation(r, i, family);
        } else if (c & RO_CODE_SWITCH) {
            accepted = parse_switch(r, i);
        } else {
            accepted = parse_group(r, i, &pattern, &color_text);
        }
    }
    // Values read from the list are still pointed to until this line; what the record keeps has
    // been copied by now.
    free_option_list(items);
    if (!accepted) {
        free_counted_text(&pattern);
        free_counted_text(&color_text);
        *r = tt_rendering_options{};
        return false;
    }
    return true;
}

void parse_rendering_options(const char *pathname, const char *text)
{
    tt_rendering_options parsed;
    uint32_t debug_pair[2];
    // A refused string changes nothing in the database, and there are no texts to release.
    if (!parse_rendering_options_text(text, &parsed, debug_pair))
        return;
    set_attribute_at(pathname, TYPE_RENDERING_OPTIONS, merge_rendering_options, &parsed);
    // The builder works on copies of the texts, so those of the parsed record are still ours to
    // free.
    release_rendering_texts(&parsed);
}

// Folds the facet numbers with shifts between them, so exchanging two of them usually changes the
// result, then mixes in the budgets and the trim deviation. Equal numbers give equal checksums;
// the reverse does not follow.
uint32_t nurbs_surface_checksum(const tt_rendering_options *r)
{
    auto bits = [](float f) {
        int32_t i;
        // Copies the bits of the float; a cast would convert the number and drop its fraction.
        std::memcpy(&i, &f, sizeof i);
        return i;
    };
    int32_t c = bits(r->facet_width) >> 2;
    c = (c ^ bits(r->facet_angle)) >> 2;
    c = (c ^ bits(r->facet_deviation)) >> 2;
    // Shifted as unsigned because a signed shift could overflow. The low half of the budget moves
    // into the upper half of the word: 3 becomes 0x30000.
    const int32_t budget = static_cast<int32_t>(static_cast<uint32_t>(r->surface_budget) << 16);
    return static_cast<uint32_t>(c ^ budget ^ r->trim_budget ^ bits(r->trim_deviation));
}

// Builds the record that replaces "old" from the parsed one: a copy of the new settings, completed
// with the old ones where the new are silent, then the debug change, then the locks brought to
// normal form. Null means that nothing changes. The parsed record is left as it was.
tt_object_header *merge_rendering_options(tt_segment *, tt_object_header *old, const void *data)
{
    const auto *fresh = static_cast<const tt_rendering_options *>(data);
    const tt_rendering_options *previous =
        old && old->type == TYPE_RENDERING_OPTIONS ? rendering_options_of(old) : nullptr;
    const uint32_t *pending = fresh->pending_debug;
    const bool debug_change = pending && (pending[0] || pending[1]);
    // The pending change is tested apart because same_settings ignores it: "set debug" can alter
    // the record even when all else is equal.
    if (previous && !debug_change && same_settings(previous, fresh))
        return nullptr;
    tt_rendering_options made;
    tt_rendering_options *r = &made;
    copy_into(r, fresh);
    if (previous) {
        combine(r, previous, true);
        // Locks have rules of their own and are not touched by combine, so they need this separate
        // step.
        merge_attribute_locks(&r->locks, previous->locks, previous->group_value);
    }
    if (debug_change) {
        // Applied after the merge, as it modifies the debug value inherited from the old record.
        // Bits are cleared first and set second: 0110 with clear 0010 and set 0001 gives 0101, and
        // a bit in both ends up set.
        r->debug = static_cast<int32_t>((static_cast<uint32_t>(r->debug) & ~pending[0]) | pending[1]);
        r->switch_mask |= RO_SWITCH_DEBUG;
        r->switch_value |= RO_SWITCH_DEBUG;
    }
    // Has to come before hold_settings, which hashes and compares the lock words: equal locks must
    // look equal to be shared.
    normalize_attribute_locks(r->group_mask, r->group_value, &r->locks);
    return hold_settings(r);
}

// Merges the earlier record into the later one in place: the later object keeps its header and
// identity and receives the merged settings. Its former settings end up in the record they were
// exchanged with, and are dropped with "built" when there is one.
void merge_streaming_rendering_options(tt_object_header *earlier, tt_object_header *later)
{
    tt_object_header *built = merge_rendering_options(as_segment(later->owner), earlier, rendering_options_of(later));
    // Without a change the earlier record already says everything the
    // later one says: the later record takes the earlier settings.
    tt_object_header *from = built ? built : earlier;
    if ((from->flags & OBJECT_COMPACT) && (later->flags & OBJECT_COMPACT)) {
        // Exchanging the pointers leaves the holder counts right, since each block of settings
        // still has as many holders as before.
        std::swap(reinterpret_cast<tt_shared_rendering_options *>(from)->settings,
                  reinterpret_cast<tt_shared_rendering_options *>(later)->settings);
    } else {
        // When one of the two is flat, the contents are exchanged behind the headers, so links,
        // owner and type stay with their objects. rendering_options_to_edit makes compact settings
        // private first; otherwise the exchange would change other segments that hold them.
        constexpr size_t header = sizeof(tt_object_header);
        auto *x = reinterpret_cast<unsigned char *>(rendering_options_to_edit(from)) + header;
        auto *y = reinterpret_cast<unsigned char *>(rendering_options_to_edit(later)) + header;
        std::swap_ranges(x, x + (sizeof(tt_rendering_options) - header), y);
    }
    if (built)
        discard_shared(built);
}

// Returns settings that may be written without affecting another record: a null or flat record
// comes back as it is, a compact one whose settings have other holders gets a copy of its own.
// Writing through the shared settings directly would change each segment that holds them.
tt_rendering_options *rendering_options_to_edit(tt_object_header *record)
{
    if (!record || !(record->flags & OBJECT_COMPACT))
        return reinterpret_cast<tt_rendering_options *>(record);
    auto *shared = reinterpret_cast<tt_shared_rendering_options *>(record);
    tt_rendering_options *settings = shared->settings;
    {
        std::lock_guard<std::mutex> hold(g_shared_lock);
        if (settings->header.reference_count == 1) {
            // Its own already: it leaves its slot, as it is about to change.
            for (shared_slot &slot : g_shared_slots)
                if (slot.settings == settings)
                    slot = shared_slot{};
            return settings;
        }
        --settings->header.reference_count;
    }
    tt_rendering_options *own = copy_record(settings);
    own->header.reference_count = 1;
    g_settings_count.fetch_add(1, std::memory_order_relaxed);
    shared->settings = own;
    return own;
}

// Counts blocks of settings, not records: ten segments sharing the same options add one. The
// relaxed read may lag behind other threads.
int64_t rendering_settings_count() { return g_settings_count.load(std::memory_order_relaxed); }

// Folds the record nearer to the segment over the net result so far and returns a new flat record
// with its own texts. It uses up the caller's reference to "net"; without a net record the result
// is a copy of the local one.
tt_object_header *merge_net_rendering_options(tt_object_header *net, const tt_object_header *local, const uint32_t *)
{
    const tt_rendering_options *top = rendering_options_of(local);
    tt_rendering_options *r = copy_record(top);
    // Follows the copy, because copy_record leaves the header cleared.
    init_object_header(&r->header, TYPE_RENDERING_OPTIONS, local->owner);
    if (!net)
        return &r->header;
    const tt_rendering_options *base = rendering_options_of(net);
    // Asked of the local record and not of r, whose masks take in the base's bits in the call
    // below.
    const bool lock_named = (top->group_mask & RO_GROUP_ATTRIBUTE_LOCK) != 0;
    const bool lock_on = lock_named && (top->group_value & RO_GROUP_ATTRIBUTE_LOCK);
    combine(r, base, false);
    if (lock_on) {
        for (int w = 0; w < LOCK_WORDS; ++w) {
            // Bit by bit, the nearer record decides where it names a lock and the base elsewhere.
            // Base mask 011 and value 011 with a local mask 010 and value 000 give mask 011 and
            // value 001.
            r->locks.values[w] = (base->locks.values[w] & ~top->locks.masks[w]) |
                                 (top->locks.values[w] & top->locks.masks[w]);
            r->locks.masks[w] = base->locks.masks[w] | top->locks.masks[w];
        }
    } else if (lock_named) {
        // Locks named off at this level cancel those that come from above; a record silent about
        // locks passes them on unchanged.
        r->locks = tt_attribute_locks{};
    } else {
        r->locks = base->locks;
    }
    r->surface_checksum = nurbs_surface_checksum(r);
    // Last, since the base's settings are read up to here.
    release_reference(net);
    return &r->header;
}

bool rendering_options_lock_visibility(const tt_object_header *record)
{
    const tt_rendering_options *r = record ? rendering_options_of(record) : nullptr;
    // The lock group must be both named and on; lock words left in a group that is off do not
    // count.
    if (!r || !(r->group_mask & r->group_value & RO_GROUP_ATTRIBUTE_LOCK))
        return false;
    // Visibility can be locked in two ways: through one of its own kinds, or as a whole attribute
    // type in the word of types.
    return (r->locks.masks[LOCK_WORD_VISIBILITY] & r->locks.values[LOCK_WORD_VISIBILITY]) ||
           (r->locks.masks[LOCK_WORD_TYPES] & r->locks.values[LOCK_WORD_TYPES] & attribute_type_bit(TYPE_VISIBILITY));
}

// Copies the settings the reconciliation compares into a flat view, working for compact and flat
// records alike through rendering_options_of. A setting added to the record stays invisible to the
// view's readers until it is copied here too.
void read_rendering_options(const tt_object_header *record, tt_attribute_view *view)
{
    const tt_rendering_options *r = rendering_options_of(record);
    tt_rendering_view &v = view->rendering;
    v.group_mask = r->group_mask;
    v.group_value = r->group_value;
    v.switch_mask = r->switch_mask;
    v.switch_value = r->switch_value;
    v.interpolation_mask = r->interpolation_mask;
    v.interpolation_value = r->interpolation_value;
    v.technology = r->technology;
    v.hsr_algorithm = r->hsr_algorithm;
    v.anti_alias_mask = r->anti_alias_mask;
    v.anti_alias_value = r->anti_alias_value;
    v.face_displacement = r->face_displacement;
    v.general_displacement = r->general_displacement;
    std::memcpy(v.depth_range, r->depth_range, sizeof v.depth_range);
    std::memcpy(v.screen_range, r->screen_range, sizeof v.screen_range);
    v.sfb_mask = r->sfb_mask;
    v.sfb_value = r->sfb_value;
    v.hlr_mask = r->hlr_mask;
    v.hlr_value = r->hlr_value;
    std::memcpy(v.hlr_color, r->hlr_color, sizeof v.hlr_color);
    // The pointer is handed on and not the text: the characters still belong to the record, which
    // has to outlive the use of the view.
    v.hlr_pattern = r->hlr_pattern.text;
    v.hlr_pattern_length = r->hlr_pattern.length;
    v.hlr_dim_factor = r->hlr_dim_factor;
    v.hlr_face_displacement = r->hlr_face_displacement;
    v.hlr_weight = r->hlr_weight;
    v.hlr_weight_unit = r->hlr_weight_unit;
    v.lod_mask = r->lod_mask;
    v.lod_value = r->lod_value;
    std::memcpy(v.lod_ratios, r->lod_ratios, sizeof v.lod_ratios);
    std::memcpy(v.lod_thresholds, r->lod_thresholds, sizeof v.lod_thresholds);
    v.lod_clamp = r->lod_clamp;
    v.nurbs_curve_mask = r->nurbs_curve_mask;
    v.nurbs_curve_value = r->nurbs_curve_value;
    v.nurbs_budget = r->nurbs_budget;
    v.nurbs_continued_budget = r->nurbs_continued_budget;
    v.nurbs_max_deviation = r->nurbs_max_deviation;
    v.nurbs_max_angle = r->nurbs_max_angle;
    v.nurbs_max_length = r->nurbs_max_length;
    v.tessellation_mask = r->tessellation_mask;
    std::memcpy(v.cylinder_levels, r->cylinder_levels, sizeof v.cylinder_levels);
    std::memcpy(v.sphere_levels, r->sphere_levels, sizeof v.sphere_levels);
    v.geometry_mask = r->geometry_mask;
    v.cut_mask = r->cut_mask;
    // For transparency, as for the cut geometry above, the view carries what is named and not the
    // settings themselves.
    v.transparency_mask = r->transparency_mask;
    v.shadow_mask = r->shadow_mask;
    v.shadow_value = r->shadow_value;
    v.shadow_state = r->shadow_state;
    v.shadow_resolution = r->shadow_resolution;
    v.shadow_blurring = r->shadow_blurring;
    std::memcpy(v.shadow_light, r->shadow_light, sizeof v.shadow_light);
    std::memcpy(v.shadow_plane, r->shadow_plane, sizeof v.shadow_plane);
    std::memcpy(v.shadow_color, r->shadow_color, sizeof v.shadow_color);
    v.hither = r->hither;
    v.yon = r->yon;
    v.stereo_separation = r->stereo_separation;
    std::memcpy(v.lock_masks, r->locks.masks, sizeof v.lock_masks);
    std::memcpy(v.lock_values, r->locks.values, sizeof v.lock_values);
    v.mask_transform_mask = r->mask_transform_mask;
    v.mask_transform_value = r->mask_transform_value;
    v.debug = r->debug;
    std::memcpy(v.image_scale, r->image_scale, sizeof v.image_scale);
    std::memcpy(v.image_tint, r->image_tint, sizeof v.image_tint);
    v.join_cutoff_angle = r->join_cutoff_angle;
    v.geometry_value = r->geometry_value;
    v.hard_edge_angle = r->hard_edge_angle;
}

namespace {
void qset_rendering_options(const char *pathnames, const char *options)
{
    TC_QSet_Rendering_Options(pathnames, options);
}
} // namespace

// Hands this attribute's functions to the core as pointers, so the core can read, merge and set it
// without naming this module. It just stores pointers, so a second call leaves the same state.
void init_rendering_options_hooks()
{
    core_hooks.attribute_readers[TYPE_RENDERING_OPTIONS] = read_rendering_options;
    core_hooks.net_merges[TYPE_RENDERING_OPTIONS] = merge_net_rendering_options;
    core_hooks.startup.qset_rendering_options = qset_rendering_options;
    core_hooks.root_defaults.set_rendering_options = TC_Set_Rendering_Options;
    set_search_family_table(SEARCH_RENDERING_OPTIONS, rendering_options_table);
}

/* ---- entry points ---- */

TC_API void TC_Set_Rendering_Options(const char *text)
{
    enter_routine("Set_Rendering_Options");
    // The null path is what tells this call from the one with a path name.
    parse_rendering_options(nullptr, text);
}

TC_API void TC_QSet_Rendering_Options(const char *pathname, const char *text)
{
    enter_routine("QSet_Rendering_Options");
    // A null path is ignored here. Passed on, it would be taken for the call without a path and
    // set the options somewhere the caller did not name.
    if (pathname)
        parse_rendering_options(pathname, text);
}
