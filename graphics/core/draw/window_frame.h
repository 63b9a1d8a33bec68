/*
 * window_frame.h - the standard draw_window_frame action: the margins a
 * window frame takes, and the frame itself, two rectangular lines around
 * the window's edge (the outer in the window colour, the inner in the
 * window contrast colour).
 *
 * The window set-up of the update calls the action once per framed
 * window (or the user's "draw window frame" routine in its place), asking
 * only for the margins when the frame is not to be drawn at that time, and
 * shrinks the window's pixel rectangle by them. Lines are drawn in device
 * coordinates through the table's draw_dc_polyline with a private clone of
 * the caller's rendition (window_background.h says where the window's
 * colours and clip rectangle live). Runs on the thread that updates the
 * display.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_pixel_rectangle;

/* The standard draw_window_frame. Writes the margins (left, right,
 * bottom, top) the frame takes into `margins`: twice the display's
 * frame-line width F (window_frame_line_width) on every side. With
 * `measure_only` non-zero that is all. Otherwise the area, clamped to the
 * clip rectangle widened by 3F, gets its outer line (F pixels wide, solid,
 * unsmoothed, in the window colour) along its edge, unless the window
 * pattern is "clear", and its inner line F pixels further in, in the
 * contrast colour, whatever the pattern. An interrupted update (see
 * window_drawing_interrupted) returns at once: nothing drawn and the
 * margins left as they were. Null arguments do nothing. */
void default_draw_window_frame(tt_net_rendition *rendition, const tt_pixel_rectangle *area, int32_t *margins,
                               int32_t measure_only);
