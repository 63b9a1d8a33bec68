/*
 * line_pattern_spans.h - the preparation of the standard polyline
 * (draw/styled_polyline): the base weight and the working renditions of
 * one call, and per element of the line style its weight, offset, window
 * margins and the circle of pattern pieces with their lengths.
 *
 * Internal to the polyline's two files (line_pattern_spans.cpp prepares,
 * styled_polyline.cpp walks the pieces along the points). The renditions
 * of a call are released by release_styled_call; a plan lives for one
 * element.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "update/driver_actions.h"

struct tt_net_rendition;
struct tt_glyph;
struct tt_line_style;
struct tt_line_style_element;
struct tt_line_style_record;

/* Kinds of a pattern piece. */
constexpr int32_t PIECE_THIN_DASH = 0;
constexpr int32_t PIECE_BLANK = 1;
constexpr int32_t PIECE_GLYPH = 2;
constexpr int32_t PIECE_THIN_CONTRAST = 3;
constexpr int32_t PIECE_WIDE_DASH = 4;
constexpr int32_t PIECE_WIDE_CONTRAST = 5;

/* Flags of a piece besides the glyph flags (LINE_RECORD_ bits). */
constexpr uint32_t PIECE_GLYPH_SPACE = 0x4;  // a blank made beside an inset or inline glyph
constexpr uint32_t PIECE_FLEXIBLE = 0x40;    // no length given: shares what the others leave
constexpr uint32_t PIECE_PERCENT = 0x80;     // a percentage of the line's length

/* A length that was not given (2^31). */
constexpr float PIECE_NO_LENGTH = 2147483648.0f;

struct tt_selection_detail;

struct tt_pattern_piece {
    int32_t kind = PIECE_THIN_DASH;
    float length = 0.0f;      // pixels; a glyph's half size
    float saved_length = 0.0f;
    float percentage = 0.0f;
    float rotation = 0.0f;    // degrees (glyphs)
    uint32_t flags = 0;
    tt_glyph *glyph = nullptr; // not counted: the rendition's definitions hold it
    std::vector<tt_dc_point> positions;  // glyph positions found by the walk
    std::vector<float> angles;           // one angle (degrees) per position
};

/* The state of one call of the standard polyline. */
struct tt_styled_call {
    tt_net_rendition *rendition = nullptr;  // the caller's
    tt_net_rendition *main = nullptr;       // line part: the solid part (counted, ours)
    tt_net_rendition *contrast = nullptr;   // line part: the contrast part, when the style has contrast
    tt_net_rendition *wide_main = nullptr;  // for wide segments a driver draws itself, made on need
    tt_net_rendition *wide_contrast = nullptr;
    int32_t wide_weight = 0;                // the weight the two above were made for
    const tt_line_style *style = nullptr;   // null: one plain solid element
    int32_t base_weight = 1;                // W
    uint32_t modifier = 0;                  // the pattern modifier code
    uint32_t line_flags = 0;                // LINE_DRAW_ bits
    float join_cutoff = 0.0f;               // degrees
    float pixel_aspect = 1.0f;
    bool antialiased_lines = false;         // the rendering options ask for them
    bool driver_antialiases = false;        // the driver anti-aliases lines itself
    // Selection recording: the display's selection hit record while a
    // selection walks (draw/selection_record.h), else null; and the
    // index the walked points' first segment has in the caller's list.
    tt_selection_detail *recording = nullptr;
    int32_t first_index = 0;
};

/* One element of the style prepared for one polyline (or one pair). */
struct tt_element_plan {
    const tt_line_style_element *element = nullptr;
    uint32_t flags = 0;          // the element's LINE_STYLE_ flags
    int32_t weight = 1;          // w
    float half_width = 0.5f;     // hw
    bool driver_wide = false;    // wide dashes go to the driver as segments
    bool has_offset = false;
    float offset = 0.0f;         // pixels, along the right normal
    float length_scale = 1.0f;
    float margins[4] = {};       // left, right, bottom, top: the window widened by 2w
    bool closed = false;
    std::vector<tt_pattern_piece> pieces;  // a circle: the last piece is followed by the first
    bool has_start = false, has_middle = false, has_end = false;
    tt_pattern_piece start, middle, end;
    int32_t flexible_count = 0;
    float percent_sum = 0.0f;
    float fixed_sum = 0.0f;
    float start_phase = 0.0f;    // where the first piece starts (0 or negative)
};

/* Prepares a call: the base weight, the main and contrast clones with
 * their solid, contrast and fill parts, the glyph half size, the
 * no-clipping flag and whether selection recording is on (the display has
 * a selection hit record and the transform part carries
 * TRANSFORM_SELECTION_RECORDING). False (nothing held) when there is nothing to draw
 * with (no display or no line part). */
bool prepare_styled_call(tt_styled_call &call, tt_net_rendition *rendition);

/* Releases the renditions of a call. */
void release_styled_call(tt_styled_call &call);

/* Prepares `element` (null: the plain solid element) for the polyline of
 * `count` points: weight, offset, margins, pieces with glyph spacing, the
 * start, middle and end glyphs and the length totals. False when the
 * element is skipped (a "join" element under LINE_DRAW_NO_MIDDLE, a plain
 * solid 1-pixel element without anti-aliasing) or its pattern has no
 * length at all. */
bool plan_element(const tt_styled_call &call, const tt_line_style_element *element, int32_t count,
                  const tt_dc_point *points, tt_element_plan &plan);

/* Gives flexible and percentage pieces their lengths for a line of 2D
 * length `total`, and applies the fit modes (lengths and start phase).
 * Does nothing for a pattern of fixed lengths without a fit mode. */
void fit_pattern(tt_element_plan &plan, float total);

/* Puts back the lengths the pieces had before fitting. */
void restore_piece_lengths(tt_element_plan &plan);

/* The size kind of a line style unit code (a missing unit is pixels). */
int32_t line_unit_kind(int32_t unit);
