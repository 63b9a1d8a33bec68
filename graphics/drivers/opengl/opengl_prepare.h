/*
 * opengl_prepare.h - the preparation every immediate-mode primitive of the
 * OpenGL driver goes through before it draws.
 *
 * A primitive action first obeys the display's suppress-drawing flag, then
 * decides whether GL draws it at all (a clip region without a stencil
 * buffer, or more cutting planes than GL clip planes, send it to a software
 * clipper or to the standard action), then brings the cached GL state of
 * the display's tt_opengl_data to what the rendition asks: lighting off,
 * the device-coordinate or 3D transform, anti-aliasing, the depth mode,
 * depth writes, blending and the colour. Finally it draws once per
 * cutting-plane set. Every state change goes through a cache of
 * tt_opengl_data: a GL call is made only when the wanted value differs
 * from the one in force, so long runs of primitives of one rendition cost
 * only their vertex calls.
 *
 * Colours are packed 32-bit words, bytes blue, green, red, alpha in
 * memory order.
 */
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "opengl/opengl_internal.h"
#include "update/net_rendition.h"


/* Pattern index of the user pattern (stipple 127). */
constexpr int32_t OPENGL_USER_PATTERN = 127;
/* Display patterns 1 to 17 have stipples of their own. */
constexpr int32_t OPENGL_DISPLAY_PATTERNS = 17;

/* The record to draw with: null when the rendition, its display or the
 * display's OpenGL record is missing, or when the display's
 * suppress-drawing flag is set (nothing is drawn, no state changes, no
 * statistics). */
tt_opengl_data *opengl_ready(tt_net_rendition *rendition);

/* Whether transparency is in effect for the rendition (some material in
 * use lets light through): blending, and the disjoint cutting-plane sets. */
bool opengl_transparent(const tt_net_rendition *rendition);

/* Where a primitive goes after its own gates. */
enum class opengl_route {
    draw,             // GL draws it, once per set of `sets` (null: one pass without planes)
    clip_region,      // a clip region on a display without stencil: the software clipper, mode CLIP_REGION
    too_many_planes,  // more cutting planes than GL has: the clipper (CLIP_CUTTING_PLANES) or the standard action
};
opengl_route opengl_route_primitive(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_plane_list **sets);

/* Lighting off when on. */
void opengl_prepare_lighting(tt_opengl_data *gl);

/* The device-coordinate state when the transform identity in force is not
 * minus the transform's serial; the 3D state when it is not the serial. */
void opengl_prepare_dc_transform(tt_opengl_data *gl, tt_net_rendition *rendition);
void opengl_prepare_3d_transform(tt_opengl_data *gl, tt_net_rendition *rendition);

/* Anti-aliasing from bit 0 of the rendition's anti-alias word (always off
 * in XOR mode, and when `force_off`). Turning it off leaves GL_BLEND as it
 * is: the blending step releases it. */
void opengl_prepare_antialias(tt_opengl_data *gl, const tt_net_rendition *rendition, bool force_off = false);

/* The depth mode of a primitive kind (OPENGL_DEPTH_LINES for lines, points
 * and images, OPENGL_DEPTH_FACES for faces) when the transform tests depth,
 * else no depth test; set_depth_mode only when something differs. */
void opengl_prepare_depth(tt_opengl_data *gl, tt_net_rendition *rendition, int32_t mode);

/* glDepthMask from the transform's depth-writes-off flag, through the cache. */
void opengl_prepare_depth_writes(tt_opengl_data *gl, const tt_net_rendition *rendition);

/* GL_BLEND as `wanted` asks (never during the shadow-map pass). */
void opengl_prepare_blending(tt_opengl_data *gl, bool wanted);

/* glShadeModel through the cache. */
void opengl_shade_model(tt_opengl_data *gl, uint32_t model);

/* Records the colour now in force (OPENGL_UNKNOWN when no longer known)
 * after a colour went to GL outside the line state: the line part in
 * force no longer holds its colour, so the next line sets it again. Face
 * and line parts share this "whose colour is in force" knowledge. */
inline void opengl_record_colour(tt_opengl_data *gl, uint32_t colour)
{
    gl->colour = colour;
    gl->line_identity = -1;
}

/* The colour of a flat primitive: XORed with the window colour in XOR mode,
 * then sent when it is not the colour in force (glColor3ub for alpha 255,
 * glColor4ub otherwise; set_index_colour in colour-index mode). */
void opengl_flat_colour(tt_opengl_data *gl, const tt_net_rendition *rendition, uint32_t colour);

/* The face colour of the rendition when the face part is not the one in
 * force (recorded), then GL_FLAT. */
void opengl_face_colour(tt_opengl_data *gl, const tt_net_rendition *rendition);

/* A vertex colour, straight to GL by the alpha rule (no XOR, no cache). */
inline void opengl_vertex_colour(uint32_t colour)
{
    const auto blue = static_cast<GLubyte>(colour), green = static_cast<GLubyte>(colour >> 8),
               red = static_cast<GLubyte>(colour >> 16), alpha = static_cast<GLubyte>(colour >> 24);
    if (alpha == 255)
        glColor3ub(red, green, blue);
    else
        glColor4ub(red, green, blue, alpha);
}

/* The pattern pass of a face: GL_POLYGON_STIPPLE on, the contrast colour
 * sent directly (no XOR) and made the colour in force, face identity in
 * force -1, the stipple loaded. opengl_end_pattern_pass turns the stipple
 * off again. */
void opengl_begin_pattern_pass(tt_opengl_data *gl, const tt_net_rendition *rendition, int32_t pattern);
void opengl_end_pattern_pass(tt_opengl_data *gl);

/* Loads one cutting-plane set as GL clip planes (disabling the ones
 * enabled before, enabling the new ones). */
void opengl_load_plane_set(tt_opengl_data *gl, const tt_plane_list *set, bool device_coordinates);

/* Runs `draw` once per set of `sets` with the set loaded, or once without
 * planes when `sets` is null. */
template <typename Draw>
void opengl_plane_passes(tt_opengl_data *gl, const tt_plane_list *sets, bool device_coordinates, Draw &&draw);

/* Adds to one of the display's statistics counters. */
void opengl_count(const tt_net_rendition *rendition, int32_t statistic, int32_t amount);

/* A device-coordinate vertex: points are pixel corners of the
 * device-coordinate projection; the half pixel puts them on pixel centres. */
inline void opengl_dc_vertex(const tt_dc_point &point)
{
    glVertex3f(point.x + 0.5f, point.y + 0.5f, point.z);
}

/* The weight of a line part in pixels (a negative weight is computed from
 * its size and units, rounded; a size without a unit counts pixels). */
int32_t opengl_line_pixels(const tt_net_rendition *rendition, const tt_line_rendition *line);

/* ---- user stipple (opengl_dc_polygons.cpp) ---- */

/* Builds stipple 127 from the face part's user pattern: a screen-door
 * level or a bitmap of at most 32 x 32 with power-of-two sides. False when
 * there is no pattern or the bitmap does not fit; `background` and
 * `pattern` say which passes the pattern wants. */
bool build_user_stipple(tt_opengl_data *gl, const tt_net_rendition *rendition, bool *background, bool *pattern);

/* The 8 x 8 screen-door pattern of level 0 to 64 (row bytes, column 0 the
 * most significant bit). */
void screen_door_rows(int32_t level, uint8_t rows[8]);

template <typename Draw>
void opengl_plane_passes(tt_opengl_data *gl, const tt_plane_list *sets, bool device_coordinates, Draw &&draw)
{
    if (!sets) {
        draw();
        return;
    }
    for (const tt_plane_list *set = sets; set; set = set->next) {
        opengl_load_plane_set(gl, set, device_coordinates);
        draw();
    }
}
