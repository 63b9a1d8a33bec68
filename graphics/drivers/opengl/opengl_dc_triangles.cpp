/*
 * opengl_dc_triangles.cpp - the OpenGL driver's device-coordinate
 * triangles (one colour, a colour per triangle, a colour per vertex) and
 * the window rectangle.
 *
 * The triangle actions receive what the standard polygon and wide-line
 * actions cut their shapes into, and what the software clippers give
 * back. A positive count is one strip of that many points, a count of 0 or
 * less is -count / 3 separate triangles. Face patterns 1 to 17 add a
 * stippled pass in the contrast colour over the same triangles, under the
 * same cutting-plane set.
 *
 * Separate gouraud triangles, the bulk of smooth-shaded geometry, go
 * through vertex arrays when the display allows them: positions straight
 * from the caller, colours reordered to red, green, blue, alpha into the
 * display's colour scratch (up to 4096 triangles) or a buffer of their own.
 */
#include <cstdlib>
#include <cstring>

#include "draw/clipped_drawing.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_prepare.h"
#include "update/display.h"

namespace {

/* Triangles the colour scratch (48 KB, 12 bytes a triangle) holds. */
constexpr int32_t SCRATCH_TRIANGLES = 4096;
constexpr int32_t COLOUR_SCRATCH = 1;

int32_t triangle_count(int32_t count) { return count > 0 ? (count >= 3 ? count - 2 : 0) : -count / 3; }

bool has_pattern_pass(const tt_net_rendition *rendition)
{
    const int32_t pattern = rendition->face ? rendition->face->pattern : 0;
    return pattern >= 1 && pattern <= OPENGL_DISPLAY_PATTERNS;
}

/* Steps 4 to 8 for faces. */
void prepare_faces(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    opengl_prepare_dc_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_FACES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition));
}

/* The positions of the primitive again, in the contrast colour through
 * the face's stipple. */
void pattern_pass(tt_opengl_data *gl, const tt_net_rendition *rendition, GLenum mode, int32_t n,
                  const tt_dc_point *points)
{
    opengl_begin_pattern_pass(gl, rendition, rendition->face->pattern);
    glBegin(mode);
    for (int32_t i = 0; i < n; ++i)
        opengl_dc_vertex(points[i]);
    glEnd();
    opengl_end_pattern_pass(gl);
}

void client_state(bool on, GLenum array, int32_t *cache)
{
    if (*cache != (on ? 1 : 0)) {
        if (on)
            glEnableClientState(array);
        else
            glDisableClientState(array);
        *cache = on ? 1 : 0;
    }
}

/* Routes a triangle call to the clipper; true when it went there. */
bool clipped(tt_opengl_data *gl, tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
             const uint32_t *colors, uint32_t colour_mode, const tt_plane_list **sets)
{
    switch (opengl_route_primitive(gl, rendition, sets)) {
    case opengl_route::clip_region:
        clip_draw_triangles(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_REGION | colour_mode);
        return true;
    case opengl_route::too_many_planes:
        clip_draw_triangles(rendition, count, points, colors, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_CUTTING_PLANES | colour_mode);
        return true;
    case opengl_route::draw:
        break;
    }
    return false;
}

} // namespace

void opengl_draw_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !points || !rendition->face)
        return;
    const tt_plane_list *sets = nullptr;
    if (clipped(gl, rendition, count, points, nullptr, 0, &sets))
        return;
    if (rendition->face->pattern == OPENGL_USER_PATTERN)
        return;
    opengl_prepare_lighting(gl);
    prepare_faces(gl, rendition);
    const bool strip = count > 0;
    const int32_t n = strip ? count : 3 * (-count / 3);
    const bool pattern = has_pattern_pass(rendition);
    opengl_plane_passes(gl, sets, true, [&] {
        // The pattern pass of an earlier set left the contrast colour in force.
        opengl_face_colour(gl, rendition);
        opengl_count(rendition, STATISTIC_DC_TRIANGLES, strip ? count : -count / 3);
        glBegin(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES);
        for (int32_t i = 0; i < n; ++i)
            opengl_dc_vertex(points[i]);
        glEnd();
        if (pattern)
            pattern_pass(gl, rendition, strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, n, points);
    });
}

void opengl_draw_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                           const uint32_t *colors, int32_t single)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !points || !colors || !rendition->face)
        return;
    const tt_plane_list *sets = nullptr;
    if (clipped(gl, rendition, count, points, colors, single ? CLIP_ONE_COLOR : CLIP_COLOR_PER_PRIMITIVE, &sets))
        return;
    if (rendition->face->pattern == OPENGL_USER_PATTERN)
        return;
    opengl_prepare_lighting(gl);
    gl->face_identity = -1;
    opengl_shade_model(gl, GL_FLAT);
    prepare_faces(gl, rendition);
    const int32_t triangles = triangle_count(count);
    const bool strip = count > 0;
    auto corner = [&](int32_t t, int32_t k) -> const tt_dc_point & {
        return strip ? points[t + k] : points[3 * t + k];
    };
    const bool pattern = has_pattern_pass(rendition);
    opengl_plane_passes(gl, sets, true, [&] {
        opengl_count(rendition, STATISTIC_DC_TRIANGLES, triangles);
        glBegin(GL_TRIANGLES);
        for (int32_t t = 0; t < triangles; ++t) {
            opengl_flat_colour(gl, rendition, colors[single ? 0 : t]);
            for (int32_t k = 0; k < 3; ++k)
                opengl_dc_vertex(corner(t, k));
        }
        glEnd();
        if (pattern) {
            opengl_count(rendition, STATISTIC_DC_TRIANGLES, triangles);
            opengl_begin_pattern_pass(gl, rendition, rendition->face->pattern);
            glBegin(GL_TRIANGLES);
            for (int32_t t = 0; t < triangles; ++t)
                for (int32_t k = 0; k < 3; ++k)
                    opengl_dc_vertex(corner(t, k));
            glEnd();
            opengl_end_pattern_pass(gl);
        }
    });
    opengl_record_colour(gl, OPENGL_UNKNOWN);
}

void opengl_draw_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                         const uint32_t *colors)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !points || !colors || !rendition->face)
        return;
    const tt_plane_list *sets = nullptr;
    if (clipped(gl, rendition, count, points, colors, CLIP_COLOR_PER_VERTEX, &sets))
        return;
    if (rendition->face->pattern == OPENGL_USER_PATTERN)
        return;
    opengl_prepare_lighting(gl);
    gl->face_identity = -1;
    opengl_shade_model(gl, GL_SMOOTH);
    prepare_faces(gl, rendition);
    const bool pattern = has_pattern_pass(rendition);

    if (count > 0 || !gl->vertex_arrays_allowed) {
        const bool strip = count > 0;
        const int32_t n = strip ? count : 3 * (-count / 3);
        opengl_plane_passes(gl, sets, true, [&] {
            opengl_count(rendition, STATISTIC_DC_TRIANGLES, strip ? count : -count / 3);
            glBegin(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES);
            for (int32_t i = 0; i < n; ++i) {
                opengl_vertex_colour(colors[i]);
                opengl_dc_vertex(points[i]);
            }
            glEnd();
            if (pattern)
                pattern_pass(gl, rendition, strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, n, points);
        });
        opengl_record_colour(gl, OPENGL_UNKNOWN);
        return;
    }

    // Separate triangles through vertex arrays.
    const int32_t triangles = -count / 3;
    const int32_t vertices = 3 * triangles;
    client_state(false, GL_TEXTURE_COORD_ARRAY, &gl->texture_coord_array);
    client_state(false, GL_NORMAL_ARRAY, &gl->normal_array);
    client_state(true, GL_COLOR_ARRAY, &gl->colour_array);
    client_state(true, GL_VERTEX_ARRAY, &gl->vertex_array);
    glVertexPointer(3, GL_FLOAT, 0, points);
    const size_t bytes = static_cast<size_t>(vertices) * 4;
    uint8_t *buffer = nullptr;
    bool own = false;
    if (triangles <= SCRATCH_TRIANGLES)
        buffer = static_cast<uint8_t *>(opengl_scratch(gl, COLOUR_SCRATCH));
    if (!buffer) {
        buffer = static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
        own = true;
        if (!buffer)
            return;
    }
    for (int32_t i = 0; i < vertices; ++i) {
        const uint32_t c = colors[i];
        uint8_t *out = buffer + 4 * static_cast<size_t>(i);
        out[0] = static_cast<uint8_t>(c >> 16);  // red
        out[1] = static_cast<uint8_t>(c >> 8);   // green
        out[2] = static_cast<uint8_t>(c);        // blue
        out[3] = static_cast<uint8_t>(c >> 24);  // alpha
    }
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, buffer);
    opengl_plane_passes(gl, sets, true, [&] {
        opengl_count(rendition, STATISTIC_DC_TRIANGLES, triangles);
        // The array holds the caller's points, pixel corners: the half
        // pixel that immediate mode adds per vertex is a translation here.
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslatef(0.5f, 0.5f, 0.0f);
        glDrawArrays(GL_TRIANGLES, 0, vertices);
        glPopMatrix();
        if (pattern)
            pattern_pass(gl, rendition, GL_TRIANGLES, vertices, points);
    });
    if (own)
        std::free(buffer);
    opengl_record_colour(gl, OPENGL_UNKNOWN);
}

void opengl_fill_window_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom,
                                  int32_t top)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !rendition->face)
        return;
    const tt_face_rendition *face = rendition->face;
    tt_transform_rendition *transform = rendition->transform;
    if ((transform->clip_region && !gl->stencil_available) || face->pattern == OPENGL_USER_PATTERN) {
        standard_driver_actions().fill_window_rectangle(rendition, left, right, bottom, top);
        return;
    }
    opengl_prepare_lighting(gl);
    // The clear colour has a cache of its own; the face identity stays as
    // it is, since the drawing colour is not touched here.
    if (face->front_color != gl->clear_colour || gl->clear_colour == OPENGL_UNKNOWN) {
        gl->clear_colour = face->front_color;
        glClearColor(static_cast<float>((face->front_color >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((face->front_color >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(face->front_color & 0xFF) / 255.0f, 1.0f);
    }
    const int32_t selector = opengl_draw_buffer_selector(transform);
    if (selector != gl->draw_buffer_selector) {
        gl->draw_buffer_selector = selector;
        glDrawBuffer(opengl_draw_buffer_for(gl, selector));
    }
    if (!gl->scissor_enabled) {
        for (int32_t &word : gl->scissor)
            word = OPENGL_UNKNOWN_INT;
        opengl_scissor_enable(gl, true);
    }
    const int32_t *extents = transform->pixel_rectangle;
    opengl_scissor(gl, extents[0], extents[2], extents[1] - extents[0] + 1, extents[3] - extents[2] + 1);
    gl->transform_identity = -1;
    glClear(GL_COLOR_BUFFER_BIT);
    if (face->pattern == 0)
        return;
    opengl_prepare_dc_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, false);
    opengl_begin_pattern_pass(gl, rendition, face->pattern);
    glRecti(left, bottom, right + 1, top + 1);
    opengl_end_pattern_pass(gl);
}
