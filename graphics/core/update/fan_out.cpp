/*
 * fan_out.cpp - one call per primitive to a bound single-primitive
 * routine (see fan_out.h).
 */
#include "update/fan_out.h"

#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Floats of a float colour or normal per vertex. */
constexpr int32_t VERTEX_FLOATS = 4;

/* How a primitive list walks its points: the number of primitives and
 * the points (vertices) to step from one to the next. */
struct tt_walk {
    int32_t primitives;
    int32_t step;
};

// A positive count is a strip and moves one point per triangle; zero or less means separate
// triangles, three points each. A count of 5 gives 3 triangles starting at points 0, 1 and 2, and
// -6 gives 2 starting at points 0 and 3. Strips of one or two points give none, and the division
// drops leftover points, so -7 also gives 2.
tt_walk triangle_walk(int32_t count)
{
    if (count > 0)
        return {count > 2 ? count - 2 : 0, 1};
    return {-(count / 3), 3};
}

// Same convention for segments: 4 gives 3 connected ones starting at points 0, 1 and 2, while -4
// gives 2 separate ones starting at points 0 and 2. A lone point draws nothing, and an odd last
// point of a separate list is dropped.
tt_walk line_walk(int32_t count)
{
    if (count > 0)
        return {count > 1 ? count - 1 : 0, 1};
    return {-(count / 2), 2};
}

// The slots hold untyped function pointers, so the caller must name the routine type that belongs
// to the point code; nothing checks the pairing. An unbound slot stays null through the cast.
template <typename Routine>
Routine bound(const tt_net_rendition *rendition, int32_t point)
{
    return reinterpret_cast<Routine>(bound_single_primitive(rendition, point));
}

// Keeps absent per-vertex data absent: stepping a null array would hand the routine a non-null
// pointer to nothing. The step is counted in elements of T.
template <typename T>
const T *advance(const T *data, int64_t by)
{
    return data ? data + by : nullptr;
}

// The part shared by reshaded lines and triangles, which differ only in the walk. Each array is
// stepped by its own stride: for the third separate triangle (i = 2, step 3) the vertex is 6, so
// colours and normals start at float 24 and parameters, at width 2, at float 12.
void fan_out_reshaded(tt_net_rendition *rendition, tt_dc_reshaded_routine routine, tt_walk walk,
                      const tt_dc_point *points, const float *colors, const float *normals,
                      const float *parameters, int32_t width, intptr_t texture)
{
    for (int32_t i = 0; i < walk.primitives; ++i) {
        // Widened because the float offsets below multiply it again: vertex 600,000,000 times 4 no
        // longer fits in 32 bits.
        const int64_t vertex = static_cast<int64_t>(i) * walk.step;
        routine(rendition, points + vertex, advance(colors, vertex * VERTEX_FLOATS),
                advance(normals, vertex * VERTEX_FLOATS), advance(parameters, vertex * width), width, texture);
    }
}

} // namespace

// Code 0 and codes past the table are refused before the slot is read. A null result therefore
// covers a missing rendition, a missing callback part, a bad code and an empty slot alike.
void (*bound_single_primitive(const tt_net_rendition *rendition, int32_t point))()
{
    if (!rendition || !rendition->callbacks || point <= 0 || point >= RENDITION_CALLBACK_SLOTS)
        return nullptr;
    return rendition->callbacks->routines[point];
}

void fan_out_3d_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    auto routine = bound<tt_dc_triangle_routine>(rendition, CALLBACK_DRAW_DC_TRIANGLE);
    if (!routine || !points)
        return;
    const tt_walk walk = triangle_walk(count);
    for (int32_t i = 0; i < walk.primitives; ++i)
        routine(rendition, points + static_cast<int64_t>(i) * walk.step);
}

// Colours go by triangle, not by vertex: the third separate triangle starts at point 6 but takes
// colour 2. With `single` set, every call gets the same colour pointer.
void fan_out_3d_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                       const uint32_t *colors, int32_t single)
{
    auto routine = bound<tt_dc_colorized_triangle_routine>(rendition, CALLBACK_DRAW_DC_COLORIZED_TRIANGLE);
    if (!routine || !points)
        return;
    const tt_walk walk = triangle_walk(count);
    for (int32_t i = 0; i < walk.primitives; ++i)
        routine(rendition, points + static_cast<int64_t>(i) * walk.step, single ? colors : advance(colors, i));
}

// Colours are stepped by the same vertex offset as the points, so the routine can read three
// colours in parallel with its three points.
void fan_out_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors)
{
    auto routine = bound<tt_dc_gouraud_triangle_routine>(rendition, CALLBACK_DRAW_DC_GOURAUD_TRIANGLE);
    if (!routine || !points)
        return;
    const tt_walk walk = triangle_walk(count);
    for (int32_t i = 0; i < walk.primitives; ++i) {
        const int64_t vertex = static_cast<int64_t>(i) * walk.step;
        routine(rendition, points + vertex, advance(colors, vertex));
    }
}

// Colours, normals and parameters may each be null independently and reach the routine as null;
// only the points are required.
void fan_out_dc_reshaded_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      const float *colors, const float *normals, const float *parameters,
                                      int32_t width, intptr_t texture)
{
    auto routine = bound<tt_dc_reshaded_routine>(rendition, CALLBACK_DRAW_DC_RESHADED_TRIANGLE);
    if (!routine || !points)
        return;
    fan_out_reshaded(rendition, routine, triangle_walk(count), points, colors, normals, parameters, width, texture);
}

void fan_out_3d_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    auto routine = bound<tt_dc_line_routine>(rendition, CALLBACK_DRAW_DC_LINE);
    if (!routine || !points)
        return;
    const tt_walk walk = line_walk(count);
    for (int32_t i = 0; i < walk.primitives; ++i)
        routine(rendition, points + static_cast<int64_t>(i) * walk.step);
}

// The colour offset follows the point offset, so in a connected line the colour of an inner point
// is passed twice, as the end of one segment and the start of the next.
void fan_out_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                         const uint32_t *colors)
{
    auto routine = bound<tt_dc_gouraud_line_routine>(rendition, CALLBACK_DRAW_DC_GOURAUD_LINE);
    if (!routine || !points)
        return;
    const tt_walk walk = line_walk(count);
    for (int32_t i = 0; i < walk.primitives; ++i) {
        const int64_t vertex = static_cast<int64_t>(i) * walk.step;
        routine(rendition, points + vertex, advance(colors, vertex));
    }
}

void fan_out_dc_reshaded_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                  const float *colors, const float *normals, const float *parameters, int32_t width,
                                  intptr_t texture)
{
    auto routine = bound<tt_dc_reshaded_routine>(rendition, CALLBACK_DRAW_DC_RESHADED_LINE);
    if (!routine || !points)
        return;
    fan_out_reshaded(rendition, routine, line_walk(count), points, colors, normals, parameters, width, texture);
}

// Markers have no separate form, so the count is used as it stands, and zero or a negative one
// draws nothing.
void fan_out_3d_markers(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    auto routine = bound<tt_dc_marker_routine>(rendition, CALLBACK_DRAW_DC_MARKER);
    if (!routine || !points)
        return;
    for (int32_t i = 0; i < count; ++i)
        routine(rendition, points + i);
}

void fan_out_dc_colorized_polymarker(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors, int32_t single)
{
    auto routine = bound<tt_dc_colorized_marker_routine>(rendition, CALLBACK_DRAW_DC_COLORIZED_MARKER);
    if (!routine || !points)
        return;
    // Here the primitive index is also the point index, so one `i` steps both points and colours.
    for (int32_t i = 0; i < count; ++i)
        routine(rendition, points + i, single ? colors : advance(colors, i));
}
