/*
 * opengl_solids.cpp - the OpenGL driver's cylinders, polycylinders and
 * spheres as GLU quadrics (see opengl_solids.h).
 *
 * Each solid is GLU's unit solid under a placement matrix: a cylinder of
 * radius 1 and height 1 along z for a cylinder or one segment of a
 * polycylinder, a unit sphere for a sphere. Faces use the filled quadrics
 * of tt_opengl_data, lit by GL with the rendition's lights or in the face
 * colour; edges use the outline quadrics, with the end caps drawn as
 * silhouettes so that only their rims show. A tessellation level of 0
 * leaves only the degenerate form (the axis, the centre) for visible
 * edges, and a negative level draws nothing.
 */
#include <GL/glu.h>

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "database/geometry_records.h"
#include "draw/cylinder_drawing.h"
#include "update/light_lists.h"
#include "draw/sphere_drawing.h"
#include "draw/statistics_overlay.h"
#include "geometry/shell_attributes.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_solids.h"
#include "update/display.h"

namespace {

/* The quadrics of tt_opengl_data: tubes use the first pair, spheres the
 * second. */
constexpr int32_t TUBE_FILLED = 0, TUBE_OUTLINE = 1, SPHERE_FILLED = 2, SPHERE_OUTLINE = 3;

constexpr uint32_t FACE_LIGHTING_INTERPOLATION = INTERPOLATE_LIGHTING_FACES_PHONG | INTERPOLATE_LIGHTING_FACES_GOURAUD;

enum class solid_kind { cylinder, polycylinder, sphere };

uint32_t visibility_of(const tt_net_rendition *rendition)
{
    return rendition->options ? rendition->options->visible_and_selectable : 0;
}

bool has_lights(const tt_face_rendition *face) { return face && face->lights && face->lights->entries; }

bool textured(const tt_material_rendition *material)
{
    if (!material)
        return false;
    if (material->texture_flag == RENDITION_YES || material->material.diffuse_textures)
        return true;
    for (const tt_texture *texture : material->material.textures)
        if (texture)
            return true;
    return false;
}

float opacity_of(const tt_net_rendition *rendition)
{
    const tt_face_rendition *face = rendition->face;
    return face && face->front ? face->front->material.opacity : 1.0f;
}

bool screen_door_wanted(const tt_net_rendition *rendition)
{
    return rendition->effects && rendition->effects->transparency_style == 2 && opacity_of(rendition) < 1.0f;
}

void cross(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float length_of(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void set_column(float matrix[16], int32_t column, const float *v, float w)
{
    matrix[4 * column] = v[0];
    matrix[4 * column + 1] = v[1];
    matrix[4 * column + 2] = v[2];
    matrix[4 * column + 3] = w;
}

/* What one call draws: the solid's item and how it is drawn. */
struct solid {
    solid_kind kind;
    tt_object_header *item;
    int32_t level;  // the tessellation level
    bool faces;     // faces visible
    bool edges;     // generic edges visible
};

/* The gates every solid passes before GL draws it; `sets` takes the
 * cutting-plane sets. */
bool drawn_by_gl(tt_opengl_data *gl, tt_net_rendition *rendition, const solid &s, const tt_plane_list **sets)
{
    const tt_face_rendition *face = rendition->face;
    if (!face || textured(face->front) || face->pattern != 0)
        return false;
    if (opacity_of(rendition) < 1.0f && !screen_door_wanted(rendition))
        return false;
    if (s.edges && (!opengl_line_style_drawable(gl, rendition->edge) || !rendition->edge ||
                    (rendition->options && (rendition->options->anti_alias & ANTI_ALIAS_LINES))))
        return false;
    switch (s.kind) {
    case solid_kind::cylinder: {
        const auto *cylinder = reinterpret_cast<const tt_cylinder *>(s.item);
        if (!(cylinder->radius > 0.0f))
            return false;  // a line, as the standard action draws it
        break;
    }
    case solid_kind::polycylinder: {
        const auto *tube = reinterpret_cast<const tt_polycylinder *>(s.item);
        // Colours per point and zero radii are the standard action's.
        if (!tube->points || !tube->radii || tube->radius_count <= 0 ||
            (tube->vertex_colors && tube->vertex_colors->flags))
            return false;
        for (int32_t i = 0; i < tube->radius_count; ++i)
            if (!(tube->radii[i] > 0.0f))
                return false;
        break;
    }
    case solid_kind::sphere:
        if (!(reinterpret_cast<const tt_sphere *>(s.item)->radius > 0.0f))
            return false;
        break;
    }
    return opengl_route_primitive(gl, rendition, sets) == opengl_route::draw;
}

/* Line state for edges and for the degenerate forms: lighting off, 3D
 * state, depth for lines, the edge part's colour, width and stipple. */
void prepare_edges(tt_opengl_data *gl, tt_net_rendition *rendition)
{
    opengl_prepare_lighting(gl);
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition));
    gl->functions.set_line_state(gl, rendition, rendition->edge);
    if (gl->line_width < 1.0f) {
        gl->line_width = 1.0f;
        glLineWidth(1.0f);
    }
    if (gl->line_smoothing) {
        glDisable(GL_LINE_SMOOTH);
        gl->line_smoothing = 0;
    }
    gl->face_identity = -1;
}

/* Lights and material, or the flat face colour. */
void prepare_faces(tt_opengl_data *gl, tt_net_rendition *rendition, bool screen_door)
{
    const tt_face_rendition *face = rendition->face;
    const tt_transform_rendition *transform = rendition->transform;
    opengl_prepare_3d_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_FACES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition) && !screen_door);
    const uint32_t interpolation = rendition->options ? rendition->options->option_flags[2] : 0;
    const bool gl_lit = (transform->flags & TRANSFORM_HARDWARE_LIGHTING) && has_lights(face);
    if (gl_lit) {
        float ambient[3];
        light_list_ambient(rendition, face->lights, ambient);
        const bool ambient_differs = std::memcmp(gl->ambient, ambient, sizeof gl->ambient) != 0;
        if (gl->lighting_state != OPENGL_LIGHTING_ON || gl->light_list_identity != face->lights->serial ||
            ambient_differs) {
            if (gl->lighting_state == OPENGL_LIGHTING_OFF && gl->light_list_identity == face->lights->serial &&
                !ambient_differs) {
                glEnable(GL_LIGHTING);  // only the lighting state differs
            } else {
                gl->functions.load_lights(gl, rendition, face->lights);
                glEnable(GL_LIGHTING);
                gl->light_list_identity = face->lights->serial;
            }
            gl->lighting_state = OPENGL_LIGHTING_ON;
        }
        if (gl->face_identity != face->serial) {
            gl->functions.set_material(gl, rendition, face->front, nullptr, nullptr);
            gl->face_identity = face->serial;
        }
        // The material went to GL as the current colour as well.
        opengl_record_colour(gl, OPENGL_UNKNOWN);
        // The placement matrices scale GLU's unit normals.
        if (gl->normalize != 1) {
            glEnable(GL_NORMALIZE);
            gl->normalize = 1;
        }
        opengl_shade_model(gl, (interpolation & FACE_LIGHTING_INTERPOLATION) ? GL_SMOOTH : GL_FLAT);
    } else {
        opengl_prepare_lighting(gl);
        opengl_face_colour(gl, rendition);
    }
    if (screen_door) {
        GLubyte bytes[128];
        opengl_solid_stipple(opacity_of(rendition), bytes);
        glEnable(GL_POLYGON_STIPPLE);
        glPolygonStipple(bytes);
        gl->stipple = -1;  // the display stipples must be loaded again
    }
}

/* One tube segment from `first` to `second` under `placement`, with radii
 * `base` and `top` in the placement's units; caps as asked. With
 * `silhouette_caps` the caps are drawn as their rims only. */
void tube_segment(GLUquadric *quadric, const float *first, const float *second, const float placement[16],
                  float base, float top, int32_t slices, bool first_cap, bool second_cap, bool silhouette_caps)
{
    glPushMatrix();
    glMultMatrixf(placement);
    gluCylinder(quadric, base, top, 1.0, slices, 1);
    if (first_cap) {
        if (silhouette_caps)
            gluQuadricDrawStyle(quadric, GLU_SILHOUETTE);
        glScalef(-1.0f, 1.0f, -1.0f);  // the disc faces away from the tube
        gluDisk(quadric, 0.0, base, slices, 1);
        glScalef(-1.0f, 1.0f, -1.0f);
        if (silhouette_caps)
            gluQuadricDrawStyle(quadric, GLU_LINE);
    }
    glPopMatrix();
    if (second_cap) {
        glPushMatrix();
        glTranslatef(second[0] - first[0], second[1] - first[1], second[2] - first[2]);
        glMultMatrixf(placement);
        if (silhouette_caps)
            gluQuadricDrawStyle(quadric, GLU_SILHOUETTE);
        gluDisk(quadric, 0.0, top, slices, 1);
        if (silhouette_caps)
            gluQuadricDrawStyle(quadric, GLU_LINE);
        glPopMatrix();
    }
}

/* The solid's geometry with one quadric (faces: filled, edges: outline). */
void solid_geometry(tt_opengl_data *gl, tt_net_rendition *rendition, const solid &s, bool outline)
{
    const int32_t slices = s.level;
    switch (s.kind) {
    case solid_kind::cylinder: {
        const auto *cylinder = reinterpret_cast<const tt_cylinder *>(s.item);
        float placement[16];
        if (!opengl_tube_placement(cylinder->first, cylinder->second, cylinder->radius, placement))
            return;
        tube_segment(gl->quadrics[outline ? TUBE_OUTLINE : TUBE_FILLED], cylinder->first, cylinder->second,
                     placement, 1.0f, 1.0f, slices, (cylinder->cap_mask & CAP_FIRST) != 0,
                     (cylinder->cap_mask & CAP_SECOND) != 0, outline);
        break;
    }
    case solid_kind::polycylinder: {
        const auto *tube = reinterpret_cast<const tt_polycylinder *>(s.item);
        const int32_t geometry_options = rendition->geometry ? rendition->geometry->geometry_options : 0;
        const bool inverted = (geometry_options & GEOMETRY_INVERT_POLYCYLINDER_RADII) != 0;
        const bool closed = (tube->cap_mask & CAP_CLOSED_LOOP) != 0;
        const int32_t last = tube->point_count - 1;
        for (int32_t i = 0; i < last; ++i) {
            const float *a = tube->points + 3 * i, *b = a + 3;
            float placement[16];
            if (!opengl_tube_placement(a, b, 1.0f, placement))
                continue;  // two equal points: no segment
            const bool first_cap = !closed && i == 0 && (tube->cap_mask & CAP_FIRST);
            const bool second_cap = !closed && i + 1 == last && (tube->cap_mask & CAP_SECOND);
            tube_segment(gl->quadrics[outline ? TUBE_OUTLINE : TUBE_FILLED], a, b, placement,
                         polycylinder_point_radius(tube, i, inverted), polycylinder_point_radius(tube, i + 1, inverted),
                         slices, first_cap, second_cap, outline);
        }
        break;
    }
    case solid_kind::sphere: {
        const auto *sphere = reinterpret_cast<const tt_sphere *>(s.item);
        float placement[16];
        opengl_sphere_placement(sphere->centre, sphere->radius, sphere->basis, placement);
        int32_t columns = 0, bands = 0;
        sphere_density(s.level, &columns, &bands);
        glPushMatrix();
        glMultMatrixf(placement);
        gluSphere(gl->quadrics[outline ? SPHERE_OUTLINE : SPHERE_FILLED], 1.0, columns, bands);
        glPopMatrix();
        break;
    }
    }
}

/* Level 0: the axis of a tube as GL lines, the centre of a sphere as a
 * point, in the edge part's line state. */
void degenerate_form(tt_opengl_data *gl, tt_net_rendition *rendition, const solid &s, const tt_plane_list *sets)
{
    prepare_edges(gl, rendition);
    opengl_plane_passes(gl, sets, false, [&] {
        switch (s.kind) {
        case solid_kind::cylinder: {
            const auto *cylinder = reinterpret_cast<const tt_cylinder *>(s.item);
            glBegin(GL_LINES);
            glVertex3fv(cylinder->first);
            glVertex3fv(cylinder->second);
            glEnd();
            break;
        }
        case solid_kind::polycylinder: {
            const auto *tube = reinterpret_cast<const tt_polycylinder *>(s.item);
            glBegin(GL_LINES);
            for (int32_t i = 0; i + 1 < tube->point_count; ++i) {
                glVertex3fv(tube->points + 3 * i);
                glVertex3fv(tube->points + 3 * (i + 1));
            }
            glEnd();
            break;
        }
        case solid_kind::sphere:
            glBegin(GL_POINTS);
            glVertex3fv(reinterpret_cast<const tt_sphere *>(s.item)->centre);
            glEnd();
            break;
        }
    });
}

void standard_action(tt_net_rendition *rendition, const solid &s)
{
    const tt_driver_actions &standard = standard_driver_actions();
    switch (s.kind) {
    case solid_kind::cylinder: standard.draw_3d_cylinder(rendition, s.item); break;
    case solid_kind::polycylinder: standard.draw_3d_polycylinder(rendition, s.item); break;
    case solid_kind::sphere: standard.draw_3d_sphere(rendition, s.item); break;
    }
}

void draw_solid(tt_net_rendition *rendition, tt_object_header *item, solid_kind kind, uint8_t type)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !item)
        return;
    const uint32_t visibility = visibility_of(rendition);
    solid s{kind, item, 0, (visibility & VISIBLE_FACES) != 0, (visibility & VISIBLE_EDGES) != 0};
    if (item->type != type) {
        standard_action(rendition, s);
        return;
    }
    if (kind == solid_kind::polycylinder) {
        const auto *tube = reinterpret_cast<const tt_polycylinder *>(item);
        if (tube->point_count < 2 || !tube->points)
            return;
    }
    const tt_plane_list *sets = nullptr;
    if (!drawn_by_gl(gl, rendition, s, &sets)) {
        standard_action(rendition, s);
        return;
    }
    for (GLUquadric *quadric : gl->quadrics)
        if (!quadric) {
            standard_action(rendition, s);
            return;
        }
    s.level = kind == solid_kind::sphere ? sphere_tessellation_level(rendition)
                                         : polycylinder_tessellation_level(rendition);
    if (s.level < 0)
        return;
    if (s.level == 0) {
        if (s.edges)
            degenerate_form(gl, rendition, s, sets);
        return;
    }
    if (s.faces) {
        const bool screen_door = screen_door_wanted(rendition);
        prepare_faces(gl, rendition, screen_door);
        opengl_plane_passes(gl, sets, false, [&] {
            opengl_count(rendition, STATISTIC_ANALYTICS, 1);
            solid_geometry(gl, rendition, s, false);
        });
        if (screen_door)
            glDisable(GL_POLYGON_STIPPLE);
        gl->line_identity = -1;
    }
    if (s.edges) {
        prepare_edges(gl, rendition);
        opengl_plane_passes(gl, sets, false, [&] {
            opengl_count(rendition, STATISTIC_ANALYTICS, 1);
            solid_geometry(gl, rendition, s, true);
        });
    }
}

} // namespace

bool opengl_tube_placement(const float *first, const float *second, float radius, float matrix[16])
{
    const float axis[3] = {second[0] - first[0], second[1] - first[1], second[2] - first[2]};
    const float length = length_of(axis);
    if (!(length > 0.0f))
        return false;
    // A direction across the axis: the coordinate axis least along it.
    float across[3] = {0.0f, 0.0f, 0.0f};
    const float ax = std::fabs(axis[0]), ay = std::fabs(axis[1]), az = std::fabs(axis[2]);
    across[ax <= ay && ax <= az ? 0 : (ay <= az ? 1 : 2)] = 1.0f;
    float u[3], v[3];
    cross(across, axis, u);
    const float u_length = length_of(u);
    for (float &c : u)
        c *= radius / u_length;
    cross(axis, u, v);  // u, v, axis right-handed
    const float v_length = length_of(v);
    for (float &c : v)
        c *= radius / v_length;
    set_column(matrix, 0, u, 0.0f);
    set_column(matrix, 1, v, 0.0f);
    set_column(matrix, 2, axis, 0.0f);
    set_column(matrix, 3, first, 1.0f);
    return true;
}

void opengl_sphere_placement(const float *centre, float radius, const float *basis, float matrix[16])
{
    float x[3] = {1.0f, 0.0f, 0.0f}, pole[3] = {0.0f, 1.0f, 0.0f};
    if (basis && length_of(basis) > 0.0f && length_of(basis + 3) > 0.0f) {
        std::memcpy(x, basis, sizeof x);
        std::memcpy(pole, basis + 3, sizeof pole);
    }
    // GLU's poles lie on z: z := the axis, y := z x x, so that the frame
    // stays right-handed whatever the basis.
    float y[3];
    cross(pole, x, y);
    if (!(length_of(y) > 0.0f)) {
        // x along the axis: any direction across it.
        const float other[3] = {std::fabs(pole[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(pole[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
        cross(pole, other, y);
    }
    cross(y, pole, x);
    for (float *v : {x, y, pole}) {
        const float scale = radius / length_of(v);
        for (int32_t c = 0; c < 3; ++c)
            v[c] *= scale;
    }
    set_column(matrix, 0, x, 0.0f);
    set_column(matrix, 1, y, 0.0f);
    set_column(matrix, 2, pole, 0.0f);
    set_column(matrix, 3, centre, 1.0f);
}

void opengl_solid_stipple(float opacity, uint8_t bytes[128])
{
    uint8_t rows[8];
    screen_door_rows(64 - static_cast<int32_t>(opacity * 64.0f), rows);
    for (int32_t r = 0; r < 32; ++r)
        std::memset(bytes + 4 * r, rows[r % 8], 4);
}

void opengl_draw_3d_cylinder(tt_net_rendition *rendition, tt_object_header *item)
{
    draw_solid(rendition, item, solid_kind::cylinder, TYPE_CYLINDER);
}

void opengl_draw_3d_polycylinder(tt_net_rendition *rendition, tt_object_header *item)
{
    draw_solid(rendition, item, solid_kind::polycylinder, TYPE_POLYCYLINDER);
}

void opengl_draw_3d_sphere(tt_net_rendition *rendition, tt_object_header *item)
{
    draw_solid(rendition, item, solid_kind::sphere, TYPE_SPHERE);
}

void opengl_install_solid_actions(tt_driver_actions *actions)
{
    actions->draw_3d_nurbs_curve = opengl_draw_3d_nurbs_curve;
    actions->draw_3d_cylinder = opengl_draw_3d_cylinder;
    actions->draw_3d_polycylinder = opengl_draw_3d_polycylinder;
    actions->draw_3d_sphere = opengl_draw_3d_sphere;
}
