/*
 * window_background.h - the standard actions that paint a window's
 * background: draw_window (a solid or hatched fill, an eight-direction
 * two-colour gradient and/or a background texture stretched over the
 * window) and fill_window_rectangle (one pixel rectangle filled with the
 * face settings of the rendition given); and the update-interrupt test the
 * window actions share.
 *
 * Everything is drawn in device coordinates through the device-coordinate
 * actions of the table in use (draw_dc_polygon,
 * draw_dc_gouraud_polytriangle, draw_dc_textured_polytriangle), each with
 * a private clone of the caller's rendition whose face, material or
 * transform part is changed for the purpose; the caller's rendition is
 * never written. Drivers may put their own actions into these slots (a
 * driver that fills rectangles or stretches images itself) and fall back
 * to these.
 *
 * Where the window's settings live in the rendition's extent part (set up
 * by the window fold and the window preparation of the update):
 *   - window_color, window_contrast_color: the two device colours;
 *   - pattern: the window pattern code (fill_patterns.h): 0 solid, 9 to
 *     16 the hatches (the face hatch codes plus 8), 17 clear (nothing
 *     painted), 18 to 25 the gradients "n", "ne", "e", "se", "s", "sw",
 *     "w", "nw", the contrast colour toward the named side or corner;
 *   - image: the background texture: a texture definition, or the image
 *     the window fold took from the texture the window colour names (the
 *     texture that image defines is used, else a definition of the call's
 *     own made from the image); null for none;
 *   - cached: the window pattern image (a counted fill-pattern block), or
 *     null;
 *   - pixel_extents: the window's inner pixel rectangle, the rectangle
 *     inside its frame as the window set-up left it.
 * The transform part's unframed_rectangle is the clip rectangle every area
 * drawn is clamped to (widened by three frame-line widths), and its
 * maximum_depth the far end of the device depth range, where backgrounds
 * lie.
 *
 * Runs on the thread that updates the display.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;
struct tt_pixel_rectangle;

/* The gradient window patterns, by the side or corner the contrast colour
 * lies toward ("up", "right", "down" and "left" are the keywords' other
 * names for n, e, s and w). */
#define TT_WINDOW_GRADIENTS(X)            \
    X(WINDOW_GRADIENT_NORTH, 18)          \
    X(WINDOW_GRADIENT_NORTH_EAST, 19)     \
    X(WINDOW_GRADIENT_EAST, 20)           \
    X(WINDOW_GRADIENT_SOUTH_EAST, 21)     \
    X(WINDOW_GRADIENT_SOUTH, 22)          \
    X(WINDOW_GRADIENT_SOUTH_WEST, 23)     \
    X(WINDOW_GRADIENT_WEST, 24)           \
    X(WINDOW_GRADIENT_NORTH_WEST, 25)
#define TT_DEFINE_WINDOW_GRADIENT(name, value) constexpr int32_t name = value;
TT_WINDOW_GRADIENTS(TT_DEFINE_WINDOW_GRADIENT)
#undef TT_DEFINE_WINDOW_GRADIENT

/* The standard draw_window: paints the background of the window whose
 * rendition is given over the pixel rectangle `area` (left, right,
 * bottom, top). Nothing is drawn when the update is interrupted (see
 * window_drawing_interrupted).
 *   - A background texture that is a placeholder is resolved against the
 *     rendition's texture definitions; the resolved copy lives only during
 *     the call.
 *   - Without a usable background texture (none, none resolved, or one
 *     without an image), and under a texture whose image has an alpha
 *     channel (formats 4 and 5), the window pattern is painted first: a
 *     gradient between different colours with draw_window_gradient over
 *     the inner rectangle; otherwise, unless the pattern is "clear", the
 *     area clamped to the clip rectangle is filled in the window colour
 *     (the contrast colour for the pattern's marks) with the pattern code
 *     as the face pattern: through the table's fill_window_rectangle, or
 *     directly through default_fill_window_rectangle when the window has
 *     a pattern image (which a driver's rectangle fill would not show).
 *   - Then a texture with an image is stretched over the inner rectangle
 *     as one unlit textured quad a pixel beyond the area on each side,
 *     just in front of the far depth.
 * Null arguments draw nothing. */
void default_draw_window(tt_net_rendition *rendition, const tt_pixel_rectangle *area);

/* The standard fill_window_rectangle: the polygon (left, bottom), (left,
 * top), (right, top), (right, bottom) at the far depth, through the table's
 * draw_dc_polygon with the rendition as given (its face part says colour
 * and pattern). A null rendition draws nothing. */
void default_fill_window_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom,
                                   int32_t top);

/* Paints the two-colour gradient of the window pattern (codes 18 to 25)
 * over the inner rectangle `inner`, one pixel beyond it on each side and
 * clamped to the clip rectangle, as one gouraud strip of four corners
 * through the table's draw_dc_gouraud_polytriangle, just in front of the
 * far depth. Along a side the colour goes from the window colour to the
 * contrast colour; toward a corner it is linear in x + y (x - y for "se"
 * and "nw"), reaching the contrast colour at the named corner. Where the
 * clamp cuts into the window the corner colours are those of the
 * unclamped gradient at the clamped edges. End colours are taken as
 * blue, green, red, alpha bytes from the device colours: as stored on a
 * true-colour display, from the colour map on a colour-mapped one, as a
 * grey on a grey-level one (alpha 255 on both). Any other pattern code
 * draws nothing. */
void draw_window_gradient(tt_net_rendition *rendition, const int32_t inner[4]);

/* The interrupt test the window actions make before drawing: true when
 * the running update of `display` must stop (check_update_interrupt),
 * asked at once when the thread's interrupt flag is raised and otherwise,
 * while no interrupt thread serves the update, once every 512 calls on the
 * thread. */
bool window_drawing_interrupted(tt_display *display);

/* The display's frame-line width F in whole pixels (its pixels per
 * line-weight unit, at least 1): frames take 2F on each side, and areas
 * are clamped to the clip rectangle widened by 3F. */
int32_t window_frame_line_width(const tt_display *display);

namespace window_background_words_check {
#define TT_WINDOW_GRADIENT_VALUE(name, value) value,
constexpr int32_t gradients[] = {TT_WINDOW_GRADIENTS(TT_WINDOW_GRADIENT_VALUE)};
#undef TT_WINDOW_GRADIENT_VALUE
static_assert(sizeof gradients / sizeof gradients[0] == 8, "eight gradient directions");
static_assert(gradients[0] == 18 && gradients[7] == 25, "the gradients follow the hatches and the clear pattern");
} // namespace window_background_words_check
