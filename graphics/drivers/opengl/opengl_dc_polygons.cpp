/*
 * opengl_dc_polygons.cpp - the OpenGL driver's device-coordinate polygons
 * and the user stipple (pattern 127).
 *
 * GL draws a polygon as one GL_POLYGON unless the rendition says polygons
 * may be concave or cross themselves; then it is triangulated first. Face
 * patterns become polygon stipples: a background pass in the face colour
 * and a pattern pass in the contrast colour. The user pattern is either a
 * screen-door level (an 8 x 8 ordered dither that keeps 64 - level of
 * every 64 pixels) or a small bitmap repeated over the 32 x 32 stipple.
 * What GL cannot do (a user bitmap that does not fit, more cutting planes
 * than GL has) goes to the standard polygon actions, which triangulate and
 * come back through the triangle actions.
 */
#include <vector>

#include "attributes/attribute_words.h"
#include "draw/clipped_drawing.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_prepare.h"
#include "update/display.h"
#include "update/halftone_patterns.h"

namespace {

/* The dither thresholds: a pixel of level L is set where its threshold is
 * above L. Row 0 first, column 0 first. */
constexpr uint8_t DITHER[8][8] = {
    {32, 48, 20, 36, 29, 45, 17, 33}, {64, 16, 52, 4, 61, 13, 49, 1},  {24, 40, 28, 44, 21, 37, 25, 41},
    {56, 8, 60, 12, 53, 5, 57, 9},    {30, 46, 18, 34, 31, 47, 19, 35}, {62, 14, 50, 2, 63, 15, 51, 3},
    {22, 38, 26, 42, 23, 39, 27, 43}, {54, 6, 58, 10, 55, 7, 59, 11},
};

/* User pattern modes: only the set pixels, in the contrast colour; only
 * the clear pixels, in the face colour; anything else both. */
constexpr int32_t PATTERN_SET_ONLY = 1;
constexpr int32_t PATTERN_CLEAR_ONLY = 2;

bool power_of_two_up_to_32(int32_t n) { return n >= 1 && n <= 32 && (n & (n - 1)) == 0; }

bool triangulated(const tt_net_rendition *rendition)
{
    return (rendition->transform->heuristics & (HEURISTIC_CONCAVE_POLYGONS | HEURISTIC_POLYGON_CROSSINGS)) != 0;
}

void polygon_pass(const tt_dc_point *points, int32_t count)
{
    glBegin(GL_POLYGON);
    for (int32_t i = 0; i < count; ++i)
        opengl_dc_vertex(points[i]);
    glEnd();
}

/* Triangulated drawing of the outline in `colour`, with `pattern` drawn by
 * the triangle function over each triangle (0: none). */
void triangles_pass(tt_net_rendition *rendition, const tt_dc_point *points, int32_t count, uint32_t colour,
                    int32_t pattern)
{
    // The triangles go to GL as they are: moved onto pixel centres here, as
    // every device-coordinate vertex is.
    std::vector<tt_dc_point> centres(points, points + count);
    for (tt_dc_point &p : centres) {
        p.x += 0.5f;
        p.y += 0.5f;
    }
    tt_opengl_polygon polygon{};
    polygon.set_first_colour = 1;
    polygon.points = &centres[0].x;
    polygon.colour = colour;
    polygon.contrast_colour = rendition->face ? rendition->face->contrast_color : 0;
    polygon.pattern = pattern;
    polygon.triangle = draw_stippled_triangle;
    draw_polygon_triangles(rendition, &polygon, count);
    if (tt_opengl_data *gl = opengl_data(rendition))
        gl->line_identity = -1;  // the triangles sent colours of their own
}

/* Steps 3 to 8 for faces. */
void prepare_faces(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    opengl_prepare_lighting(gl);
    opengl_prepare_dc_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_FACES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition));
}

} // namespace

void screen_door_rows(int32_t level, uint8_t rows[8])
{
    for (int32_t r = 0; r < 8; ++r) {
        uint8_t byte = 0;
        for (int32_t c = 0; c < 8; ++c)
            if (DITHER[r][c] > level)
                byte = static_cast<uint8_t>(byte | (0x80 >> c));
        rows[r] = byte;
    }
}

bool build_user_stipple(tt_opengl_data *gl, const tt_net_rendition *rendition, bool *background, bool *pattern)
{
    const tt_face_rendition *face = rendition->face;
    if (!face)
        return false;
    uint32_t *stipple = gl->stipples[OPENGL_USER_STIPPLE];
    const int32_t level = face->user_pattern_level;
    if (level != 0) {
        *background = true;
        *pattern = false;
        if (gl->user_stipple_key == -level)
            return true;
        gl->user_stipple_key = -level;
        uint8_t rows[8];
        screen_door_rows(level, rows);
        for (int32_t r = 0; r < 32; ++r)
            stipple[r] = 0x01010101u * rows[r % 8];
        return true;
    }
    const tt_pixel_block *bitmap = face->user_pattern;
    if (!bitmap || !bitmap->data)
        return false;
    const int32_t columns = bitmap->element_size, row_count = bitmap->element_count;
    if (!power_of_two_up_to_32(columns) || !power_of_two_up_to_32(row_count))
        return false;
    const int32_t mode = face->user_pattern_mode;
    *background = mode != PATTERN_SET_ONLY;
    *pattern = mode != PATTERN_CLEAR_ONLY;
    if (gl->user_stipple_key == face->serial)
        return true;
    gl->user_stipple_key = face->serial;
    const auto *bytes = static_cast<const uint8_t *>(bitmap->data);
    uint32_t words[32] = {};
    for (int32_t j = 0; j < row_count; ++j) {
        // Stipple row j lies j rows above the window's bottom and shows the
        // pattern row every path shows there.
        const int32_t r = user_pattern_row(j, row_count, face->user_pattern_flipped != 0);
        uint32_t w = 0;
        for (int32_t c = 0; c < columns; ++c)
            if (bytes[r * columns + c] == 0)
                w |= 1u << (columns - 1 - c);
        for (int32_t shift = columns; shift < 32; shift *= 2)
            w |= w << shift;
        words[j] = w;
    }
    for (int32_t filled = row_count; filled < 32; filled *= 2)
        for (int32_t r = 0; r < filled; ++r)
            words[filled + r] = words[r];
    for (int32_t r = 0; r < 32; ++r)
        stipple[r] = mode == PATTERN_CLEAR_ONLY ? words[r] : ~words[r];
    return true;
}

void opengl_draw_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !points || count < 1 || !rendition->face)
        return;
    const tt_plane_list *sets = nullptr;
    const opengl_route route = opengl_route_primitive(gl, rendition, &sets);
    if (route == opengl_route::clip_region) {
        clip_draw_polygon(rendition, count, points, nullptr, CLIP_REGION);
        return;
    }
    const tt_face_rendition *face = rendition->face;
    const int32_t pattern = face->pattern;
    bool background = true, pattern_pass = false;
    if (pattern == OPENGL_USER_PATTERN) {
        if (!build_user_stipple(gl, rendition, &background, &pattern_pass)) {
            standard_driver_actions().draw_dc_polygon(rendition, count, points);
            return;
        }
    } else if (pattern >= 1 && pattern <= OPENGL_DISPLAY_PATTERNS) {
        pattern_pass = true;
    }
    if (route == opengl_route::too_many_planes) {
        standard_driver_actions().draw_dc_polygon(rendition, count, points);
        return;
    }
    prepare_faces(gl, rendition);
    opengl_count(rendition, STATISTIC_DC_POLYGONS, count);
    const bool triangles = triangulated(rendition);

    if (background) {
        opengl_face_colour(gl, rendition);
        if (pattern != 0 && !pattern_pass) {
            opengl_load_stipple(gl, pattern);
            glEnable(GL_POLYGON_STIPPLE);
        }
        opengl_plane_passes(gl, sets, true, [&] {
            if (triangles)
                triangles_pass(rendition, points, count, face->front_color, 0);
            else
                polygon_pass(points, count);
        });
    }
    if (pattern_pass) {
        opengl_flat_colour(gl, rendition, face->contrast_color);
        gl->face_identity = -1;
        opengl_load_stipple(gl, pattern);
        glEnable(GL_POLYGON_STIPPLE);
        opengl_plane_passes(gl, sets, true, [&] {
            if (triangles)
                triangles_pass(rendition, points, count, face->contrast_color, 0);
            else
                polygon_pass(points, count);
        });
    }
    if (pattern != 0)
        glDisable(GL_POLYGON_STIPPLE);
}

void opengl_draw_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      uint32_t color)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !points || count < 1 || !rendition->face)
        return;
    const tt_plane_list *sets = nullptr;
    const opengl_route route = opengl_route_primitive(gl, rendition, &sets);
    if (route == opengl_route::clip_region) {
        clip_draw_polygon(rendition, count, points, &color, CLIP_REGION | CLIP_ONE_COLOR);
        return;
    }
    const int32_t pattern = rendition->face->pattern;
    if (pattern == OPENGL_USER_PATTERN || route == opengl_route::too_many_planes) {
        standard_driver_actions().draw_dc_colorized_polygon(rendition, count, points, color);
        return;
    }
    opengl_prepare_lighting(gl);
    gl->face_identity = -1;
    opengl_flat_colour(gl, rendition, color);
    opengl_shade_model(gl, GL_FLAT);
    prepare_faces(gl, rendition);
    opengl_count(rendition, STATISTIC_DC_POLYGONS, count);
    const bool display_pattern = pattern >= 1 && pattern <= OPENGL_DISPLAY_PATTERNS;

    if (triangulated(rendition)) {
        opengl_plane_passes(gl, sets, true,
                            [&] { triangles_pass(rendition, points, count, color, display_pattern ? pattern : 0); });
        return;
    }
    opengl_plane_passes(gl, sets, true, [&] { polygon_pass(points, count); });
    if (display_pattern) {
        opengl_begin_pattern_pass(gl, rendition, pattern);
        opengl_plane_passes(gl, sets, true, [&] { polygon_pass(points, count); });
        opengl_end_pattern_pass(gl);
    }
}
