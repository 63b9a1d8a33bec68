/*
 * selection_item_tests.h - the hit tests of items drawn at a size in
 * pixels (markers, images, text) and of grids, with the catchers of the
 * "select image" and "text selection" passes.
 *
 * Markers are disks of the rendition's marker radius, images rectangles
 * of their pixels, text whatever its drawing produces: the glyph boxes of
 * strings drawn in a font, and the outlines of stroked glyphs, caught by
 * the "text selection" table and measured against the selection point;
 * a text hit reports the character under the cursor. In volume selection
 * all three are tested by their position alone.
 *
 * Grids are never tessellated: the selection point becomes a pick ray,
 * the ray meets the grid's plane, and only the cell around that point is
 * examined for a corner, an edge or the face; offsets report the grid
 * coordinates (column, row) of the corner chosen.
 *
 * Everything runs inside the selection walk (queries/selection_context.h)
 * and reports through record_selection_hit.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_dc_point;
struct tt_drawn_text;
struct tt_display;

/* The text test's working record: the display points to it while the
 * text is drawn for the test (display->text_selection), null otherwise. */
struct tt_text_selection {
    tt_object_header *text;          // the text item being drawn
    tt_object_header *string_cursor; // the string cursor being drawn, or null
    const char16_t *first_character; // the first character of the piece being drawn
    float best_proximity;            // starts at the squared proximity radius
    float best_depth;
    int32_t character;               // index into the text's codes, -1 for none
    uint32_t selectable;             // the rendition's selectable kinds
    // Where the line being drawn starts: its characters as drawn and the
    // index of its first character in the text.
    const char16_t *line_characters;
    int32_t line_count;
    int32_t line_first;
    const struct tt_driver_actions *below;  // the table the pass was pushed on
    int32_t pieces;                  // single characters of the line drawn so far
    int32_t current;                 // index in the text of the character being drawn
};

/* The name of the derived table of the text test. */
extern const char *const TEXT_SELECTION_PASS;  // "text selection"
/* The name of the derived table of the image row pass. */
extern const char *const SELECT_IMAGE_PASS;    // "select image"

/* ---- the hit tests (rows of the selection dispatcher) ---- */

void select_marker(tt_net_rendition *rendition, tt_object_header *marker);
void select_image(tt_object_header *image, tt_net_rendition *rendition);
void select_text(tt_net_rendition *rendition, tt_object_header *text);
void select_grid(tt_object_header *grid, tt_net_rendition *rendition);

/* The image-row action of "select image" (the draw_dc_image slot): one
 * drawn span (or block of rows) from `start` to `end` measured against the
 * selection point; the nearest within reach becomes the pass's best. */
void select_image_row(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                      int32_t row_offset, int32_t format, int32_t row_stride, const void *const *rows,
                      const void *extra1, const void *extra2, const void *extra3);

/* ---- the text-selection record ---- */

/* A finding of the point-list engine while a text test runs: nearer than
 * the record's best, it becomes the best with the character being drawn.
 * Nothing when no text test runs on the display. */
void text_selection_update(tt_display *display, float proximity, float depth);

/* Device points (three floats each) as a closed outline, filled or not,
 * measured into the text-selection record; nothing without a text item in
 * the record. */
void text_dc_point_list_proximity(tt_net_rendition *rendition, int32_t count, const float *points, bool filled);

/* ---- the actions of "text selection" ---- */

void text_selection_3d_polyline(tt_net_rendition *rendition, tt_object_header *line);
void text_selection_3d_polygon(tt_net_rendition *rendition, struct tt_polygon *polygon);
void text_selection_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void text_selection_dc_triangles(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
/* Four device points as a two-triangle strip. */
void text_selection_dc_quad(tt_net_rendition *rendition, const tt_dc_point *corners);
/* Four object-space points carried to device coordinates, then as above. */
void text_selection_3d_quad(tt_net_rendition *rendition, const float *corners);
/* One piece of a line drawn in a font: glyph boxes for device and outline
 * fonts; stroked (defined) fonts are drawn character by character so that
 * their strokes reach the catchers above. */
void text_selection_font_string(tt_net_rendition *rendition, const tt_drawn_text *piece);
/* The line action of the pass: notes where the line starts, then draws it
 * with the table below. */
void text_selection_draw_text(tt_net_rendition *rendition, const tt_drawn_text *line);

/* ---- grids ---- */

/* Nearest point of the device segment start..end to the selection point,
 * with its interpolated depth in out[2] and the parameter in *t; answers
 * its proximity. */
float grid_segment_nearest_point(tt_net_rendition *rendition, float out[3], const float start[3], const float end[3],
                                 float *t);
