/*
 * dc_line_primitives.h - the standard device-coordinate actions that
 * reduce per-item colours and single pixels to the plain actions: the
 * colorized and gouraud polylines, dots and colorized dots.
 *
 * Relies on the net rendition, the clip-region edges of
 * draw/clipped_drawing, rgb_to_pixel (draw/draw_services) and the line
 * style records. Everything goes to the display's table in use; nothing is
 * kept between calls. (The image action's standard is update/image_rows';
 * the phong and textured polylines have none: their slots keep the no-op.)
 *
 * Counts: a polyline count > 0 is one connected line (count - 1 segments,
 * a point and a colour per step); a count <= 0 is -count/2 separate
 * segments (two points per segment; one colour word per segment for the
 * colorized form, two, start and end, for the gouraud form). A non-zero
 * `single` means one colour, colors[0], for everything. Colours are
 * packed words, bytes blue, green, red, alpha in memory.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;

/* Each segment drawn on its own as a two-point draw_dc_polyline of the
 * table in use, on a clone whose line colour is the segment's colour as
 * the display takes it: the word itself on a direct-colour display (whose
 * colour mode is held at direct for the call), the pixel rgb_to_pixel
 * gives on a colour-mapped one, trunc(luminance x (levels - 0.01)) on a
 * grey-level one. */
void default_draw_dc_colorized_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                        const uint32_t *colors, int32_t single);

/* Colours interpolated along each segment (one colour per point; for
 * separate segments a start and an end colour each). A count other than 2
 * is split into two-point calls. A thin solid segment is cut to the
 * transform part's clip region (nothing when outside) and handed to the
 * table's draw_dc_gouraud_polyline without the region, with the colours
 * at the cut; without a region it is handed on only when the table's
 * action is not this one (nothing is drawn otherwise). A thin patterned
 * segment goes as one gouraud segment per dash of its style's first
 * element; a wide one (weight 2 or more) as a quad per dash (or one for a
 * solid style) through draw_dc_gouraud_polytriangle. */
void default_draw_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const uint32_t *colors);

/* One pixel per point: a zero-length two-point draw_dc_polyline each;
 * with a clip region, only the points inside it, one draw_dc_dots call of
 * count 1 each on a clone without the region. */
void default_draw_dc_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);

/* One pixel per point in its colour: a one-pixel draw_dc_image each
 * (both corners the point, format IMAGE_BGRA, one row holding the colour
 * word; alpha 0 is transparent); with a clip region, the points inside it
 * and their colours gathered into one draw_dc_colorized_dots call on a
 * clone without the region. */
void default_draw_dc_colorized_dots(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                    const uint32_t *colors, int32_t single);
