/*
 * image_drawing.h - the standard draw_3d_image and draw_3d_light actions:
 * items without geometry of their own turned into primitives.
 *
 * An image item is a block of pixels placed at a 3D point and drawn facing
 * the screen, at its pixel size or at a size given in other units. Drawn
 * one-to-one it goes straight to draw_dc_image, clipped to the clip
 * rectangle (and through the clip-region and cutting-plane image routines
 * of draw/clipped_images when those are in force); otherwise it becomes a
 * texture on a screen-aligned quadrilateral for
 * draw_dc_textured_polytriangle, which the standard table leaves a no-op,
 * so such images stay blank on a display without its own version.
 * image_display_size places an image on the screen for the image action
 * and for the window drawing (hidden-line capture, deferred windows and
 * quick moves ask it through tt_window_draw_services).
 *
 * The one light with a visible shape, the area light, is drawn as a
 * polygon in a fixed bright colour.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_texture;

/* The size in whole pixels and the device position of image item `image`
 * under `rendition`. Both units 0: the pixel size; equal non-zero units:
 * the width from the display width, the height in the image's proportion;
 * different units: each side converted alone (a unit 0 keeps the pixel
 * side); image scaling multiplies both by the image scale factors. The
 * position is the image point through the point-transform mode. Answers
 * -1, or 0 (outputs unspecified) when the point lies behind the near
 * plane or the item is no image. */
int32_t image_display_size(tt_object_header *image, tt_net_rendition *rendition, int32_t *width, int32_t *height,
                           float *x, float *y, float *z);

/* The standard draw_3d_image. A mapped image with an index beyond the
 * colour map, an image behind the near plane, one whose size is below one
 * pixel or beyond the image limits, and one wholly outside the clip
 * rectangle draw nothing. At its pixel size, untinted and in colour it is
 * drawn directly; otherwise through draw_image_as_texture. */
void default_draw_3d_image(tt_net_rendition *rendition, tt_object_header *image);

/* Draws `texture` on a screen-aligned w x h quadrilateral centred on
 * device (x, y) at depth z (half the maximum depth unless the depth is
 * clamped), as one strip of four vertices through
 * draw_dc_textured_polytriangle of the table in use, with a private face
 * part and material: no lights, the texture as the only colour, and with
 * `tint` the rendition's image tint as the diffuse colour. */
void draw_image_as_texture(tt_net_rendition *rendition, tt_texture *texture, bool tint, int32_t w, int32_t h,
                           float x, float y, float z);

/* The standard draw_3d_light: an area light is drawn as a polygon through
 * the bound "draw 3d polygon" or "draw 3d geometry" callback or
 * draw_3d_polygon; with lighting visible it is filled in white (or the
 * last allotted colour index), unlit and never culled; else with faces
 * visible it is drawn as the rendition says; else not at all. Other kinds
 * draw nothing. */
void default_draw_3d_light(tt_net_rendition *rendition, tt_object_header *light);
