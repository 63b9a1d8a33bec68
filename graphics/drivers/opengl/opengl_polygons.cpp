/*
 * opengl_polygons.cpp - the OpenGL driver's 3D polygons with their edges:
 * faces as GL polygons (or triangles when the options ask for triangulated
 * faces) in world coordinates under the 3D state, lit by GL, lit in
 * software with one flat colour, or in the face colour; screen-door
 * transparency through an ordered-dither polygon stipple; then the edge
 * loops. With the record's segment_run set, one call draws the polygon and
 * every polygon after it in the segment's list. What GL cannot draw goes
 * to the standard action, polygon by polygon.
 */
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "update/light_lists.h"
#include "draw/statistics_overlay.h"
#include "math/compute_matrix.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_tristrips.h"
#include "update/dc_primitive_batch.h"
#include "update/display.h"

namespace {

/* Ordered-dither thresholds of the screen door, in 64ths. */
constexpr uint8_t DITHER[8][8] = {
    {63, 15, 51, 3, 60, 12, 48, 0},  {31, 47, 19, 35, 28, 44, 16, 32}, {55, 7, 59, 11, 52, 4, 56, 8},
    {23, 39, 27, 43, 20, 36, 24, 40}, {61, 13, 49, 1, 62, 14, 50, 2},  {29, 45, 17, 33, 30, 46, 18, 34},
    {53, 5, 57, 9, 54, 6, 58, 10},   {21, 37, 25, 41, 22, 38, 26, 42},
};

// The walk ends at the first item that is not a polygon or at the end of the list, and deleted
// polygons inside the run are passed over. The next pointer is read after the callback returns, so
// the callback must leave the list intact.
template <typename Each>
void for_each_polygon(const tt_opengl_data *gl, tt_polygon *first, Each &&each)
{
    for (tt_object_header *at = &first->line.geometry.header; at && at->type == TYPE_POLYGON; at = at->next) {
        if (!(at->flags & OBJECT_DELETED))
            each(reinterpret_cast<tt_polygon *>(at));
        // Without segment_run the loop stops after the given polygon, even when that one is
        // deleted and nothing was drawn.
        if (!gl->segment_run)
            break;
    }
}

bool has_lights(const tt_face_rendition *face) { return face && face->lights && face->lights->entries; }

// The door needs transparency style 2 and a front material with opacity below 1. When it applies,
// the caller keeps blending off for the faces and lets a user pattern through, because the stipple
// takes the place of both.
bool screen_door_wanted(const tt_net_rendition *rendition)
{
    const tt_face_rendition *face = rendition->face;
    return rendition->effects && rendition->effects->transparency_style == 2 && face && face->front &&
           face->front->material.opacity < 1.0f;
}

// The line_smoothing flag is shared with opengl_prepare_antialias, so GL_LINE_SMOOTH must not be
// switched without updating it, or the later comparisons would skip a call that is needed.
void line_smoothing(tt_opengl_data *gl, bool on)
{
    if (on && !gl->line_smoothing) {
        glEnable(GL_LINE_SMOOTH);
        gl->line_smoothing = 1;
    } else if (!on && gl->line_smoothing) {
        glDisable(GL_LINE_SMOOTH);
        gl->line_smoothing = 0;
    }
}

/* The eye in object coordinates, computed once per transform part. */
const float *eye_in_object(tt_opengl_data *gl, const tt_net_rendition *rendition)
{
    const tt_transform_rendition *transform = rendition->transform;
    // A serial of 0 is never taken as a cache hit, so for such a transform the eye is computed
    // again on each call.
    if (gl->polygon_eye_key == transform->serial && transform->serial != 0)
        return gl->polygon_eye;
    opengl_eye_in_object(rendition, gl->polygon_eye);
    gl->polygon_eye_key = transform->serial;
    return gl->polygon_eye;
}

void polygon_vertices(const tt_polygon *polygon)
{
    glBegin(GL_POLYGON);
    for (int32_t i = 0; i < polygon->line.point_count; ++i)
        glVertex3fv(polygon->line.points + 3 * i);
    glEnd();
}

// The plain path draws in whatever colour or lighting is already in force and ignores the colour
// argument. The triangulated path passes the colour on in a record whose remaining fields stay
// zero.
void draw_face(tt_net_rendition *rendition, tt_polygon *polygon, bool triangulate, uint32_t colour)
{
    if (!triangulate) {
        polygon_vertices(polygon);
        return;
    }
    tt_opengl_polygon record{};
    record.points = polygon->line.points;
    record.colour = colour;
    record.triangle = draw_plain_triangle;
    draw_polygon_triangles(rendition, &record, polygon->line.point_count);
}

/* Sends a colour through the colour cache without XOR. */
void cached_colour(tt_opengl_data *gl, uint32_t colour)
{
    // A colour equal to the cached one sends nothing and leaves line_identity alone. Otherwise
    // opengl_record_colour also resets line_identity, so the next line sets its own colour again.
    if (gl->colour == colour)
        return;
    opengl_send_colour(gl, colour);
    opengl_record_colour(gl, colour);
}

} // namespace

void opengl_screen_door_stipple(float opacity, uint32_t rows[32])
{
    // Opacity 0.5 gives q = 32767, which reaches threshold 31 (1024 x 31 + 512 = 32256) but not 32
    // (33280). Opacity 0 stays below the smallest limit, 512, and sets no bit; opacity 1 gives
    // 65535, above the largest, 65024, and sets them all.
    const auto q = static_cast<uint16_t>(static_cast<uint32_t>(opacity * 65535.0f));
    for (int r = 0; r < 8; ++r) {
        uint32_t byte = 0;
        // At opacity 0.5 the first dither row passes at columns 1, 3, 5 and 7, so the byte is 0xAA
        // and the row becomes 0xAAAAAAAA.
        for (int c = 0; c < 8; ++c)
            if (q >= 1024u * DITHER[r][c] + 512u)
                byte |= 1u << c;
        rows[r] = byte | byte << 8 | byte << 16 | byte << 24;
    }
    for (int r = 8; r < 32; ++r)
        rows[r] = rows[r % 8];
}

void opengl_draw_3d_polygon(tt_net_rendition *rendition, tt_polygon *polygon)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !polygon)
        return;
    // The fallback covers the whole run, since the caller that set segment_run expects this one
    // call to deal with all the following polygons too.
    const auto fallback = [&] {
        for_each_polygon(gl, polygon, [&](tt_polygon *at) { standard_driver_actions().draw_3d_polygon(rendition, at); });
    };
    tt_face_rendition *face = rendition->face;
    // Here the standard action gets the single item: the run walk would visit nothing for an item
    // of another type.
    if (polygon->line.geometry.header.type != TYPE_POLYGON || !face) {
        standard_driver_actions().draw_3d_polygon(rendition, polygon);
        return;
    }
    const tt_transform_rendition *transform = rendition->transform;
    const int32_t mode = face->drawing_mode;
    const tt_line_rendition *edge = rendition->edge;
    // A missing edge part yields a weight of 1, but opengl_3d_line_drawable refuses a null line.
    // The edge loops below are therefore reached only with a real edge part.
    const int32_t edge_weight = opengl_line_pixels(rendition, edge);
    const bool software_lit = (transform->flags & TRANSFORM_SOFTWARE_LIGHTING) && has_lights(face);
    const bool screen_door = screen_door_wanted(rendition);
    const tt_plane_list *sets = nullptr;
    // GL must be able to draw the faces and the edges together, otherwise everything goes to the
    // fallback. Different front and back colours are refused unless software lighting replaces
    // them with a computed colour, because the passes below use front_color for both sides. A user
    // pattern is accepted only when the screen door stands in for it.
    if (opengl_route_primitive(gl, rendition, &sets) != opengl_route::draw ||
        (mode != FACE_DRAW_FACES && !opengl_3d_line_drawable(gl, rendition, edge, edge_weight)) ||
        (face->front_color != face->back_color && !software_lit) ||
        (face->pattern == OPENGL_USER_PATTERN && !screen_door)) {
        fallback();
        return;
    }

    const bool transparent = opengl_transparent(rendition);
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    // Under the screen door the gaps in the stipple give the transparency; blending as well would
    // apply the opacity a second time.
    opengl_prepare_blending(gl, transparent && !screen_door);
    const bool gl_lit = (transform->flags & TRANSFORM_HARDWARE_LIGHTING) && has_lights(face);
    const bool triangulate =
        rendition->options && (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_FACE_TRIANGLES);
    // The eye is needed just to orient the normals for GL lighting, so the other ways of colouring
    // skip the computation.
    const float *eye = gl_lit ? eye_in_object(gl, rendition) : nullptr;
    uint32_t stipple[32];
    if (screen_door)
        opengl_screen_door_stipple(face->front->material.opacity, stipple);

    opengl_plane_passes(gl, sets, false, [&] {
        opengl_count(rendition, STATISTIC_3D_POLYGONS, 1);
        if (mode != FACE_DRAW_NONE) {
            for_each_polygon(gl, polygon, [&](tt_polygon *at) {
                // This return leaves the callback for one polygon; the run goes on with the next.
                if (at->line.point_count <= 0 || !at->line.points)
                    return;
                // The depth step sits inside the passes because the edge loops switch to the line
                // depth mode, and the faces of the next cutting-plane set must switch back. When
                // nothing changed it costs a few comparisons.
                opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_FACES);
                opengl_prepare_depth_writes(gl, rendition);
                uint32_t colour = face->front_color;
                if (gl_lit) {
                    float ambient[3];
                    light_list_ambient(rendition, face->lights, ambient);
                    const bool ambient_differs = std::memcmp(gl->ambient, ambient, sizeof gl->ambient) != 0;
                    if (gl->lighting_state != OPENGL_LIGHTING_ON || gl->light_list_identity != face->lights->serial ||
                        ambient_differs) {
                        // When lighting was merely switched off and the same list and ambient are
                        // still in force, enabling it is enough. A changed list, a changed ambient
                        // or the cube-map state needs a full load.
                        if (gl->lighting_state != OPENGL_LIGHTING_ON && gl->light_list_identity == face->lights->serial &&
                            !ambient_differs && gl->lighting_state != OPENGL_LIGHTING_CUBE_MAP) {
                            glEnable(GL_LIGHTING);
                        } else {
                            gl->functions.load_lights(gl, rendition, face->lights);
                            glEnable(GL_LIGHTING);
                            gl->light_list_identity = face->lights->serial;
                        }
                        gl->lighting_state = OPENGL_LIGHTING_ON;
                    }
                    // The material is sent once per face part; anything that overwrites the face
                    // state sets face_identity to -1 to force it out again.
                    if (gl->face_identity != face->serial) {
                        gl->functions.set_material(gl, rendition, face->front, nullptr, nullptr);
                        gl->face_identity = face->serial;
                    }
                    opengl_shade_model(gl, GL_FLAT);
                    // The plane must be brought up to date before its coefficients are read below.
                    ensure_polygon_plane(at);
                    float a = at->plane[0], b = at->plane[1], c = at->plane[2];
                    const float facing = a * eye[0] + b * eye[1] + c * eye[2] + at->plane[3] * eye[3];
                    // The normal is flipped when the eye lies on the positive side. For the plane
                    // (0, 0, 1, -2) and the eye (0, 0, 5, 1) the sum is 3, so (0, 0, -1) is sent.
                    if (facing > 0.0f)
                        a = -a, b = -b, c = -c;
                    glNormal3f(a, b, c);
                } else if (software_lit) {
                    opengl_prepare_lighting(gl);
                    ensure_polygon_plane(at);
                    // A polygon without a valid plane has no normal to light, so it keeps the
                    // plain front colour.
                    if (at->line.geometry.header.flags & POLYGON_PLANE_VALID) {
                        float lit[4] = {0, 0, 0, 1};
                        compute_flat_face_color(&at->line.geometry.header, rendition, lit);
                        const auto byte = [](float v) {
                            // Clamping keeps a component from spilling into its neighbour's byte
                            // when packed. The factor 255.99 maps 1.0 to 255 and 0.5 to 127 after
                            // truncation.
                            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                            return static_cast<uint32_t>(v * 255.99f);
                        };
                        // The lit colour is red first, the packed word has blue in the low byte:
                        // (1, 0.5, 0, 1) becomes 0xFFFF7F00.
                        colour = byte(lit[2]) | byte(lit[1]) << 8 | byte(lit[0]) << 16 | byte(lit[3]) << 24;
                        cached_colour(gl, colour);
                        // The colour now in force belongs to this polygon and not to the face
                        // part, so a later opengl_face_colour with the same serial must not skip
                        // its send.
                        gl->face_identity = -1;
                    } else {
                        cached_colour(gl, colour);
                        gl->face_identity = -1;
                    }
                    opengl_shade_model(gl, GL_FLAT);
                } else {
                    opengl_prepare_lighting(gl);
                    opengl_face_colour(gl, rendition);
                }
                if (screen_door) {
                    GLubyte bytes[128];
                    // All four bytes of a row are equal, so repeating the low byte gives the row
                    // without regard to the machine's byte order.
                    for (int r = 0; r < 32; ++r)
                        std::memset(bytes + 4 * r, static_cast<int>(stipple[r] & 0xFF), 4);
                    glEnable(GL_POLYGON_STIPPLE);
                    glPolygonStipple(bytes);
                    gl->stipple = -1;  // the display stipples must be loaded again
                }
                draw_face(rendition, at, triangulate, colour);
                if (screen_door) {
                    glDisable(GL_POLYGON_STIPPLE);
                } else if (face->pattern != 0) {
                    // The pattern is a second drawing of the same face in the contrast colour. The
                    // begin step resets face_identity, which makes the next polygon of the run
                    // send its front colour again.
                    opengl_begin_pattern_pass(gl, rendition, face->pattern);
                    draw_face(rendition, at, triangulate, face->contrast_color);
                    opengl_end_pattern_pass(gl);
                }
            });
            gl->line_identity = -1;
        }
        if (mode != FACE_DRAW_FACES) {
            const bool antialiased = rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES) &&
                                     edge_weight == 1 && rendition->display->device.anti_alias != 0;
            for_each_polygon(gl, polygon, [&](tt_polygon *at) {
                if (at->line.point_count <= 0 || !at->line.points)
                    return;
                opengl_prepare_lighting(gl);
                opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
                opengl_prepare_depth_writes(gl, rendition);
                // Smoothed lines need blending for their coverage to show, and transparent edges
                // get it even where the faces used the screen door.
                opengl_prepare_blending(gl, transparent || antialiased);
                gl->functions.set_line_state(gl, rendition, edge);
                line_smoothing(gl, antialiased);
                // The state in force comes from the edge part and has replaced the face colour, so
                // neither a later line nor a later face may rely on its cached identity.
                gl->line_identity = -1;
                gl->face_identity = -1;
                glBegin(GL_LINE_LOOP);
                for (int32_t i = 0; i < at->line.point_count; ++i)
                    glVertex3fv(at->line.points + 3 * i);
                glEnd();
            });
        }
    });
}
