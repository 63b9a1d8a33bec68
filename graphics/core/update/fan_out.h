/*
 * fan_out.h - handing device-coordinate polytriangles, polylines and
 * polymarkers to a routine bound to a single-primitive callback point,
 * one primitive at a time.
 *
 * The device-coordinate defaults of the multiple primitives call these
 * when the rendition's callback part binds the single-primitive point
 * (TC_Set_Callback). Counts follow the driver actions' convention
 * (update/driver_actions.h): a polytriangle of count n > 0 is a strip of
 * n - 2 triangles, of n <= 0 -n/3 separate triangles; a polyline of n > 0
 * is n - 1 connected segments, of n <= 0 -n/2 separate segments. Strip
 * triangles are passed with their points in storage order.
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_dc_point;

/* The single-primitive callback points (codes of the callback part). */
#define TT_SINGLE_PRIMITIVE_POINTS(X)                                       \
    X(CALLBACK_DRAW_DC_MARKER, 1, "draw dc marker")                         \
    X(CALLBACK_DRAW_DC_COLORIZED_MARKER, 5, "draw dc colorized marker")     \
    X(CALLBACK_DRAW_DC_LINE, 7, "draw dc line")                             \
    X(CALLBACK_DRAW_DC_GOURAUD_LINE, 9, "draw dc gouraud line")             \
    X(CALLBACK_DRAW_DC_RESHADED_LINE, 10, "draw dc reshaded line")          \
    X(CALLBACK_DRAW_DC_TRIANGLE, 11, "draw dc triangle")                    \
    X(CALLBACK_DRAW_DC_COLORIZED_TRIANGLE, 12, "draw dc colorized triangle") \
    X(CALLBACK_DRAW_DC_GOURAUD_TRIANGLE, 13, "draw dc gouraud triangle")    \
    X(CALLBACK_DRAW_DC_RESHADED_TRIANGLE, 14, "draw dc reshaded triangle")

#define TT_DEFINE_SINGLE_PRIMITIVE_POINT(name, code, word) constexpr int32_t name = code;
TT_SINGLE_PRIMITIVE_POINTS(TT_DEFINE_SINGLE_PRIMITIVE_POINT)
#undef TT_DEFINE_SINGLE_PRIMITIVE_POINT

/* What a bound routine of each point is called with: the rendition, then
 * one primitive (a triangle's three points, a segment's two, a marker's
 * one) and its share of the per-vertex data. Colours are packed 32-bit
 * words; float colours and normals are four floats a vertex; parameters
 * `width` floats a vertex; absent data is null. */
using tt_dc_marker_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *point);
using tt_dc_colorized_marker_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *point,
                                                const uint32_t *color);
using tt_dc_line_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *points);
using tt_dc_gouraud_line_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *points,
                                            const uint32_t *colors);
using tt_dc_triangle_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *points);
using tt_dc_colorized_triangle_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *points,
                                                  const uint32_t *color);
using tt_dc_gouraud_triangle_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *points,
                                                const uint32_t *colors);
/* Reshaded lines and triangles share one form. */
using tt_dc_reshaded_routine = void (*)(tt_net_rendition *rendition, const tt_dc_point *points, const float *colors,
                                        const float *normals, const float *parameters, int32_t width,
                                        intptr_t texture);

/* The routine bound to a point in the rendition's callback part, or null. */
void (*bound_single_primitive(const tt_net_rendition *rendition, int32_t point))();

/* Each calls the routine bound to its point once per primitive; nothing
 * when no routine is bound. */
void fan_out_3d_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
/* The colour advances by one word per triangle unless `single` is set. */
void fan_out_3d_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       const uint32_t *colors, int32_t single);
/* A colour per vertex: one step per strip triangle, three per separate one. */
void fan_out_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors);
void fan_out_dc_reshaded_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const float *colors, const float *normals, const float *parameters,
                                      int32_t width, intptr_t texture);
void fan_out_3d_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
/* A colour per point: one step per connected segment, two per separate one. */
void fan_out_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                         const uint32_t *colors);
void fan_out_dc_reshaded_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const float *colors, const float *normals, const float *parameters, int32_t width,
                                  intptr_t texture);
void fan_out_3d_markers(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
/* The colour advances by one word per marker unless `single` is set. */
void fan_out_dc_colorized_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors, int32_t single);
