/*
 * dc_primitive_batch.h - the display's batch of device-space triangles,
 * and device-space faces drawn with a flat lit colour.
 *
 * Triangles that reach the driver one at a time after depth sorting
 * (captured triangles, the triangles of transparent shells) would cost
 * one driver call each. Each display keeps one batch: consecutive
 * triangles that share a rendition (by serial) and an attribute layout
 * are collected and sent in one call of one of the five device-coordinate
 * polytriangle actions, as separate triangles (negated count).
 *
 * The buffers are allocated once per display for BATCH_POINTS points and
 * reused; the parameter array grows only when a wider parameter layout
 * arrives. A batch holding more than BATCH_FLUSH_ABOVE points is flushed
 * before the next triangle, so one call draws at most 1023 points. The
 * batch belongs to one display and is used inside its update only; it is
 * empty between frames and freed when the display stops.
 */
#pragma once

#include <cstdint>

#include "update/driver_actions.h"

struct tt_display;
struct tt_hidden_item_node;
struct tt_capture_attributes;
struct tt_object_header;

constexpr int32_t BATCH_POINTS = 1024;
constexpr int32_t BATCH_FLUSH_ABOVE = 1021;

/* Colour kinds of the batch: the content flags of the captured
 * attributes (depth_sort_capture.h), 0 for triangles without any. */
constexpr uint16_t BATCH_PLAIN = 0;
constexpr uint16_t BATCH_ONE_COLOR = 1;
constexpr uint16_t BATCH_VERTEX_COLORS = 2;

/* Bit of the batch's flags: some triangle's flat colour differs from the
 * first one. */
constexpr uint16_t BATCH_MIXED_COLORS = 0x1;

struct tt_dc_primitive_batch {
    tt_net_rendition *rendition;      // counted, null when empty
    tt_dc_point *points;              // BATCH_POINTS
    uint32_t *colors;                 // BATCH_POINTS packed colours: one per triangle or per point
    float *first;                     // BATCH_POINTS x 4 floats (float colours)
    float *second;                    // BATCH_POINTS x 4 floats (normals), zeroed at creation
    float *parameters;                // parameter_capacity x BATCH_POINTS floats
    intptr_t extra;                   // passed to the textured action (the texture)
    int32_t parameter_width;          // floats per point in the parameter array
    uint16_t color_kind;              // layout of the held triangles
    uint32_t signature;               // attribute signature of held shell triangles
    int32_t count;                    // points held, a multiple of 3
    int32_t parameter_capacity;       // parameter width the array is sized for; 2 at creation
    uint16_t flags;                   // BATCH_MIXED_COLORS
};

/* Makes the display's batch (buffers for BATCH_POINTS points, the second
 * array zeroed, parameters for width 2, first colour 0) and answers it;
 * an existing batch is answered as it is. */
tt_dc_primitive_batch *new_dc_primitive_batch(tt_display *display);

/* Appends the node's kind 1 item (three points and its attributes, or
 * none) to the display's batch, made when missing; flushes first when
 * the rendition's serial, the attribute layout or the parameter width
 * change, or when more than BATCH_FLUSH_ABOVE points are held. */
void add_dc_triangle_to_batch(tt_hidden_item_node *node);

/* The same for three points with attributes (or none) and a rendition,
 * for callers that hold no node (the transparent-shell triangle drawer). */
void add_dc_points_to_batch(tt_display *display, tt_net_rendition *rendition, const tt_dc_point *points,
                            const tt_capture_attributes *attributes);

/* Sends the held triangles through the display's table in use and
 * empties the batch. With the rendition's transparency deferral on and
 * depth writes on, the triangles are drawn with a clone that writes no
 * depth. A colour kind no action takes is dropped without a call.
 * Answers -1 when a call was made, 0 otherwise (also for no batch). */
int32_t flush_dc_primitive_batch(tt_display *display);

/* Frees the display's batch with its buffers (request 1, stop), dropping
 * a held rendition. Nothing without one. */
void free_dc_primitive_batch(tt_display *display);

/* ---- triangles a driver cannot shade ---- */

/* Whether the display draws the shaded triangles of this kind nowhere:
 * the textured (or, for `phong`, the phong) polytriangle action is absent
 * both from the table in use and from the driver's own table. A pass that
 * only leaves them out in a table of its own, over a driver that draws
 * them, is not such a display. */
bool display_lacks_shading(const tt_display *display, bool phong);

/* Draws device triangles (a strip for count > 0, -count / 3 separate
 * ones otherwise) that carry textured or phong shading on a display that
 * cannot shade them, as the faces they are without it: each vertex in its
 * colour floats (red, green, blue, opacity; the front material's diffuse
 * colour and opacity without them), lit by compute_lit_color with its
 * plane when planes are given, through draw_dc_gouraud_polytriangle of
 * the table in use; without colours and planes, in the face colour
 * through draw_dc_polytriangle. */
void draw_dc_triangles_unshaded(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                const float *colors, const float *planes);

/* A device colour word (bytes blue, green, red, alpha) from red, green and
 * blue floats (clamped to 0 .. 1) and an alpha byte; the colour bytes go
 * through the display's level table when gamma correction is on. */
uint32_t pack_device_color(const tt_display *display, const float *rgb, uint32_t alpha);

/* ---- lit device-space faces ---- */

/* The one colour of a flat face (four floats: red, green, blue, alpha)
 * from the display's compute_lit_color with the face part's lights and
 * front material: the item's plane (polygon, circle or ellipse) carried
 * through the modelling matrix, and its centre only when some light is
 * not distant or the rendering options ask for atmospheric attenuation or
 * a local viewer. Another item, or none, is lit with the plane
 * (0, 0, -1, 0). Without a compute_lit_color action the colour is opaque
 * black. */
void compute_flat_face_color(tt_object_header *item, tt_net_rendition *rendition, float *color);

/* Draws a device-space face in one flat colour (compute_flat_face_color);
 * a lit polygon whose plane is not valid is drawn unlit ("draw dc face"
 * callback, else draw_dc_polygon). The colour goes to the "draw dc
 * colorized face" callback when bound, else to draw_dc_colorized_polygon.
 * Its alpha is the front material's opacity while transparency is
 * deferred, else 255. */
void draw_dc_face_triangles(tt_object_header *face, tt_net_rendition *rendition, int32_t count,
                            const tt_dc_point *points);

/* The face (when it has more than two points), then its outline: the
 * "draw dc polyline" callback when bound, else single lines to the "draw
 * dc line" callback, else draw_dc_polyline. Also known as
 * draw_dc_face_triangles_with_edges. */
void draw_dc_face_triangles_and_outline(tt_object_header *face, tt_net_rendition *rendition, int32_t count,
                                        const tt_dc_point *points);
