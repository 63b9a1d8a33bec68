/*
 * text_layout.h - the standard draw_3d_text action: lays out a text item
 * (object type 58: lines of 16-bit codes, character attributes, a text
 * region, string cursors) line by line into a tt_drawn_text and hands each
 * line to the "draw text" callback routine or draw_text of the table in
 * use, then draws the line's underline, strikethrough and overline, greeks
 * text too small to read and draws the string cursors.
 *
 * The layout works in device units around the device position of the
 * text: with "transforms" the inverse device scales of the layout carry a
 * laid-out point back to the text's own space (project_layout_point).
 *
 * Relies on the font selection and measuring of text/ (select_text_font,
 * measure_text_width), the size conversions of update/device_units and the
 * culling of draw/cull_tests. Registers itself as the standard action of
 * the draw_3d_text slot.
 */
#pragma once

#include <cstdint>

#include "update/drawn_text.h"

struct tt_net_rendition;
struct tt_object_header;
struct tt_transform_rendition;
struct tt_string_cursor;

/* The extent part's flag a window gets when it holds text drawn with
 * "transforms" on. */
constexpr uint32_t EXTENT_TRANSFORMED_TEXT = 0x10;

/* The standard draw_3d_text action. */
void default_draw_3d_text(tt_net_rendition *rendition, tt_object_header *item);

/* The growth of a segment's bounding volume by its transformed text, when
 * the draw may not change the database (runtime/held_changes.h): `grown`
 * is the segment's volume as the draw grew it, held (merged with what was
 * held for the segment before) until the next holder of the exclusive
 * side puts it on the segment and carries the change up the tree. */
struct tt_segment;
struct tt_bounding;
void hold_text_bounds(tt_segment *segment, const tt_bounding &grown);

/* Merges into `volume` (a copy of `target`'s volume, in its space) the
 * held growths of `target` and of the segments below it by their owners,
 * carried up through their modelling matrices as the change would be: so
 * that the step that reads the target's volume right after its text was
 * measured (the hither) finds what a draw that may change the database
 * would have left there. Answers whether anything was held for it. */
bool merge_held_text_bounds(tt_segment *target, tt_bounding *volume);

/* Carries `point` through the transform part's complete matrix by its
 * projection mode into `out`: 0 affine with depth; 1 identity, z = 0;
 * 2 planar, z = 0; 3 affine without depth, z = 0; 4 perspective with
 * depth, divided by w, z clamped to 0 .. the far limit when the part
 * clamps depth; 5 perspective without depth, z = 0. Answers 0 when w is
 * not above the near limit (modes 4 and 5; `out` is then unchanged), else
 * -1. `refresh` is accepted for callers that ask for the matrix to be
 * brought up to date; the complete matrix is always current here. */
int32_t project_text_point(const float *point, const tt_transform_rendition *transform, float *out,
                           int32_t refresh);

/* A laid-out point of `layout` (device units around its reference start)
 * carried to device coordinates: in "transforms" modes other than 2 it is
 * taken back to the text's space through the inverse device scales (plus
 * the text position when the text has no region) and projected; in mode 2
 * it is already a device point. Answers 0 when it cannot be projected. */
int32_t project_layout_point(tt_net_rendition *rendition, const tt_drawn_text *layout, const float *point,
                             float *out);

/* Releases every per-character rendition and attribute entry of the
 * layout, then its arrays and the record itself (a record made by
 * copy_text_layout; also the intermediate-mode interface's code 72). Null
 * does nothing. */
void free_text_layout(tt_drawn_text *layout);

/* A deep copy of a layout in pool memory (also the intermediate-mode
 * interface's code 71): the current line's characters, the per-character
 * records in the order of those characters (each rendition counted once
 * more, each attribute entry copied with its font names) and an identity
 * index map; the per-character attribute records of the string are not
 * carried (null). The copy refers to the same font and text item, which
 * it does not hold: it may be kept while they live. Null for null. */
tt_drawn_text *copy_text_layout(const tt_drawn_text *layout);

/* Draws one string cursor centred on `position` (device units of the
 * layout), as a one-character text "_" in the rendition's text
 * attributes. Nothing unless string cursors are visible in the rendition.
 * `layout` gives the path, the scales and the text's mode. */
void draw_string_cursor(tt_net_rendition *rendition, const tt_drawn_text *layout, const float *position,
                        tt_string_cursor *cursor);
