/*
 * msw_drawing.h - what the drawing side of the GDI driver (msw_update.cpp,
 * msw_objects.cpp, msw_primitives.cpp) calls of itself: clipping and
 * batching, the object caches and the selection of pens and brushes, the
 * conversion of device points and the weight of a line in pixels.
 *
 * Everything runs on the thread that updates the display, under the
 * display's request lock. The shared caches are touched only by the thread
 * drawing a screen display; the display lock of one display does not guard
 * another's drawing DC, so deselecting from other displays happens only
 * from the drawing thread too (the system updates one display at a time
 * within the world's update section).
 */
#pragma once

#include <cstdint>

#include "msw/msw_internal.h"

struct tt_line_rendition;
struct tt_face_rendition;
struct tt_line_style;
struct tt_gdi_logical_font;
struct tt_dc_point;

/* The limits of the GDI coordinate space a point must lie within to be
 * handed to GDI as it is. */
constexpr float MSW_COORDINATE_LIMIT = 32000.0f;

/* A connected polyline longer than the batch limit is cut into pieces of
 * this many points, each starting at the last point of the one before. */
constexpr int32_t MSW_POLYLINE_PIECE = MSW_BATCH_LIMIT - 2;

/* Pattern code of a face whose pattern is the user's image. */
constexpr int32_t MSW_IMAGE_PATTERN = 127;

/* Brush kinds of the brush cache. */
constexpr int32_t MSW_BRUSH_HATCH = 1;
constexpr int32_t MSW_BRUSH_SOLID = 2;
constexpr int32_t MSW_BRUSH_IMAGE = 3;

/* Line style flags that send a line to the standard action (every flag that
 * ends solidity except the absolute length), and those that send a face's
 * edge or an outline ellipse there. */
constexpr uint32_t MSW_LINE_STYLE_STANDARD_FLAGS = 0x62BFF0;
constexpr uint32_t MSW_EDGE_STYLE_STANDARD_FLAGS = 0x62BFF8;

/* ---- update side (msw_update.cpp) ---- */

/* Sets the clip of the drawing DC (and the front DC with double buffering)
 * from the rendition's transform part when its id differs from the cached
 * clip id, and records the id. */
void msw_prepare_clip(tt_net_rendition *rendition, tt_msw_data *msw);

/* The same for text: the scale is 1 unless the page and target DCs differ. */
void msw_prepare_text_clip(tt_net_rendition *rendition, tt_msw_data *msw);

/* Flushes and clears an open batch when the clip id changed, its kind
 * differs from `kind`, or `points_needed` more points would pass the
 * kind's limit. */
void msw_batch_check(tt_net_rendition *rendition, tt_msw_data *msw, int32_t kind, int32_t points_needed);

/* Appends one figure of `count` device points to the batch, converted to
 * GDI coordinates (round(x), round(last line - y)); `extend` appends the
 * last point moved by (+1, +1) (ignored on metafile-like kinds), `close`
 * appends the first point. Answers the first GDI point of the figure in the
 * batch's buffer, or null when the buffers cannot be had or the figure does
 * not fit (nothing is added then). */
platform::Point *msw_batch_add(tt_msw_data *msw, const tt_dc_point *points, int32_t count, bool extend,
                               bool close);

/* Device point to GDI point the way the batch converts (round to nearest). */
platform::Point msw_gdi_point(const tt_msw_data *msw, float x, float y);

/* Device coordinate to GDI the way ellipses and dots do (truncated). */
inline int32_t msw_truncate(float v) { return static_cast<int32_t>(v + 0.005f); }

/* ---- objects (msw_objects.cpp) ---- */

/* The weight in pixels of a line part (its pixel weight when known, else
 * its weight converted from its units; 1 for none). */
int32_t msw_line_weight(const tt_net_rendition *rendition, const tt_line_rendition *line);

/* The cap, join and dash-cap codes of a line part, from its pattern
 * modifier word (the decorations of its line pattern): the start cap
 * field (0 none, 1 round, 2 square, 4 triangle), the join field shifted
 * down (0 mitre, 1 round, 2 bevel) and the dash-cap field shifted down
 * (0 none, 1 round, 2 square, 4 triangle). 0 for no part. */
int32_t msw_line_cap_code(const tt_line_rendition *line);
int32_t msw_line_join_code(const tt_line_rendition *line);
int32_t msw_dash_cap_code(const tt_line_rendition *line);

/* Selects the pen for `line` (the rendition's line part, or the edge part
 * of a face) into the drawing DC. `pass` goes in and out of the colour
 * function (set: a second XOR pass is due). Answers -1 when a pen is
 * selected, 0 when none could be made. */
int32_t msw_select_line_pen(tt_net_rendition *rendition, tt_msw_data *msw, const tt_line_rendition *line,
                            int32_t *pass);

/* The face settings a brush is made from (a copy the selection may
 * rewrite). */
struct tt_msw_face_request {
    int32_t id;                 // the face part's serial
    uint32_t color;             // device colour
    uint32_t contrast_color;
    int32_t pattern;            // 0 solid, MSW_IMAGE_PATTERN the user's image, else a hatch
    const tt_face_rendition *face;  // for the image pattern; may be null
    bool requested;             // requested_rgb holds a true colour (bytes blue, green, red)
    uint32_t requested_rgb;
    // A user pattern that draws only some of its pixels is laid in two
    // passes (MSW_IMAGE_PASS_): a brush that clears the kept pixels, then
    // one that gives them their colour.
    int32_t image_pass;
};

/* Passes of a user pattern that leaves pixels undrawn. */
constexpr int32_t MSW_IMAGE_PASS_WHOLE = 0;  // set pixels in the contrast colour, clear ones in the face colour
constexpr int32_t MSW_IMAGE_PASS_MASK = 1;   // kept pixels black, the others white (ANDed in)
constexpr int32_t MSW_IMAGE_PASS_PAINT = 2;  // kept pixels in their colour, the others black (ORed in)

/* The face request of the rendition's face part. */
tt_msw_face_request msw_face_request(const tt_net_rendition *rendition);

/* Selects the brush of `face` and the edge pen (a solid pen of the face
 * colour when the ellipse-fill word, debug bit 0x80 or plotter fill asks
 * for it; else the null pen) into the drawing DC, and the opaque
 * background mode. `pass` as for pens. */
void msw_select_face_brush(tt_net_rendition *rendition, tt_msw_data *msw, tt_msw_face_request face,
                           int32_t *pass, bool plotter_fill);

/* Cache look-ups: the handle of an object made or reused for the calling
 * display (0 when GDI cannot make it). The entry moves to the front; a
 * full cache gives back its least recently used entry first, deselecting
 * its object from every display that has it selected. */
platform::Handle msw_find_pen(tt_msw_data *msw, uint32_t style, int32_t width, platform::ColorRef color,
                              tt_line_style *line_style);
/* What a brush is made from. The key of the cache is the kind with: for
 * hatches the pattern, contrast and colour; for solid brushes the colour;
 * for image brushes the image id, contrast and colour (the requested true
 * colour standing for the colour when one is given). */
struct tt_msw_brush_key {
    int32_t kind;                    // MSW_BRUSH_
    platform::ColorRef color;        // GDI colour
    platform::ColorRef contrast;     // GDI colour of a pattern's set bits
    bool requested;                  // requested_rgb is given (a dithered true colour)
    uint32_t requested_rgb;          // device true colour (bytes blue, green, red)
    int32_t pattern;                 // hatch: the display's fill pattern index
    int32_t image_id;                // image brushes: the image's identity (its pattern block's serial)
    int32_t image_width, image_height;
    const uint8_t *image_bits;       // width x height bytes, non-zero set
    int32_t image_flipped;           // rows run bottom-up
    int32_t image_phase;             // the DC's last line modulo the image height
    int32_t image_pass;              // MSW_IMAGE_PASS_
    int32_t image_keep;              // with a mask or paint pass: 1 the set pixels are kept, 2 the clear ones
    // A dithered colour: 1 to 4 pixel values and their fill patterns.
    int32_t dither_count;
    uint32_t dither_pixels[4];
    int32_t dither_patterns[4];
};
platform::Handle msw_find_brush(tt_msw_data *msw, const tt_msw_brush_key &key);
platform::Handle msw_find_font(tt_msw_data *msw, const tt_gdi_logical_font *record, int32_t pixel_size,
                               int32_t escapement, float width_scale, float aspect);

/* Deselects the pen, brush or font from a display's drawing DC (selecting
 * the null pen, the null brush or the device default font) and resets its
 * cached state. */
void msw_deselect_pen(tt_msw_data *msw);
void msw_deselect_brush(tt_msw_data *msw);
void msw_deselect_font(tt_msw_data *msw);

/* The cache set a display's words point at: the shared set for screen
 * kinds, else the display's own. Makes the words point there when they do
 * not yet (a record filled by the device side has them set). */
tt_msw_cache_set *msw_cache_set(tt_msw_data *msw);

/* True when the display draws in XOR mode on a palette-index display,
 * where every primitive selects its objects again. */
inline bool msw_xor_palette(const tt_msw_data *msw)
{
    return msw->current_rop == MSW_ROP_XOR && msw->color_mode == 0;
}

/* ---- primitives (msw_primitives.cpp) ---- */

/* The dot routines get_device_info installs per colour mode. */
void msw_draw_dots_true_color(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void msw_draw_dots_palette(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void msw_draw_dots_mapped(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);

/* Writes the primitive slots into a table being filled. */
void msw_install_primitive_actions(tt_driver_actions *actions);

/* ---- text and driver fonts (msw_text.cpp) ---- */

/* The GDI driver's choose_driver_font_name: the request's name with
 * "-GDI-VECTOR" and, as the text part asks, "-ITALIC" and "-BOLD" (a
 * buffer of DRIVER_FONT_NAME_SIZE bytes; -1 when it now holds that name,
 * 0 when the name is left: empty, too long, or a GDI name already).
 * Other drivers that draw through the GDI font layer install it too. */
int32_t msw_choose_font_name(tt_net_rendition *rendition, char *name, tt_font_request *request);
