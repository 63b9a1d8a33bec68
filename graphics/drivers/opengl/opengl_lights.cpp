/*
 * opengl_lights.cpp - GL fixed-function lighting for the OpenGL driver:
 * loading the rendition's lights, switching lighting off, the single light
 * of a spot-light texture pass, the specular cube map that imitates
 * per-pixel highlights, the colour-material set-up of materials, and the
 * line state (colour, width, stipple). Everything goes through the caches
 * of tt_opengl_data.
 */
#include "opengl/opengl_internal.h"
#include "opengl/opengl_prepare.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/line_styles.h"
#include "attributes/material.h"
#include "database/containers.h"
#include "database/driver_configs.h"
#include "database/geometry_records.h"
#include "update/light_lists.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

using active_texture_fn = void (*)(GLenum);

// Makes the given texture unit current and records it. Without the glActiveTexture entry point
// nothing happens, and the recorded unit keeps its old value.
void active_unit(tt_opengl_data *gl, int32_t unit)
{
    if (!gl->caps.active_texture)
        return;
    reinterpret_cast<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0 + unit);
    gl->active_texture_unit = unit;
}

// Exact comparison, with no tolerance: a colour that differs in the last bit counts as changed and
// is sent to GL again.
bool same3(const float *a, const float *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void copy3(float *to, const float *from)
{
    to[0] = from[0], to[1] = from[1], to[2] = from[2];
}

bool local_viewer_wanted(const tt_net_rendition *rendition)
{
    return rendition->options &&
           (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_LOCAL_VIEWER) != 0;
}

/* The options part has no encoding of specular highlights through the
 * cube map: lights always carry their specular colour here. */
bool cube_map_specular_wanted(const tt_net_rendition *)
{
    return false;
}

// Goes through the cached value, so code that changes the light-model ambient directly must update
// gl->ambient as well, as load_single_light does.
void set_ambient(tt_opengl_data *gl, const float *ambient)
{
    if (same3(gl->ambient, ambient))
        return;
    copy3(gl->ambient, ambient);
    const GLfloat model[4] = {ambient[0], ambient[1], ambient[2], 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
}

void set_local_viewer(tt_opengl_data *gl, bool on)
{
    const uint32_t wanted = on ? 1u : 0u;
    if (gl->local_viewer == wanted)
        return;
    gl->local_viewer = wanted;
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, on ? GL_TRUE : GL_FALSE);
}

// Turns off the lights counted in lights_enabled, so that count must match what was last enabled:
// with a count of 3, GL_LIGHT0 to GL_LIGHT2 are disabled.
void disable_lights(tt_opengl_data *gl)
{
    for (int32_t n = 0; n < gl->lights_enabled; ++n) {
        glDisable(GL_LIGHT0 + n);
        // A light number that last held a spot gets GL's default spot values back. The distant and
        // local branches of opengl_load_lights set no spot parameters, so the old cone would
        // otherwise still cut off the next light with this number.
        if (n < OPENGL_SPOT_FLAGS && gl->spot_flags[n]) {
            static const GLfloat direction[3] = {0.0f, 0.0f, -1.0f};
            static const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            glLightfv(GL_LIGHT0 + n, GL_SPOT_DIRECTION, direction);
            glLightfv(GL_LIGHT0 + n, GL_POSITION, position);
            glLightf(GL_LIGHT0 + n, GL_SPOT_EXPONENT, 0.0f);
            // A cut-off of 180 degrees is GL's value for a light without a cone.
            glLightf(GL_LIGHT0 + n, GL_SPOT_CUTOFF, 180.0f);
            gl->spot_flags[n] = 0;
        }
    }
    gl->lights_enabled = 0;
}

/* Lights are given in world coordinates: the model-view holds the viewing
 * matrix alone while they load. */
bool push_viewing(tt_opengl_data *gl)
{
    // The result tells the caller whether a matrix was pushed. The caller must call glPopMatrix
    // exactly when it is true, with the matrix mode still GL_MODELVIEW.
    if (gl->modelview_is_viewing)
        return false;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(gl->viewing_matrix);
    return true;
}

void set_colour_material(tt_opengl_data *gl, bool on)
{
    if (gl->colour_material == (on ? 1 : 0))
        return;
    gl->colour_material = on ? 1 : 0;
    if (on)
        glEnable(GL_COLOR_MATERIAL);
    else
        glDisable(GL_COLOR_MATERIAL);
}

/* The colour sets the ambient reflectance together with the diffuse one:
 * the ambient light is reflected in the surface's own colour, as the
 * software lighting does, and not in GL's fixed 0.2 grey. */
void colour_material_face(tt_opengl_data *gl, GLenum face)
{
    if (gl->colour_material_face == face)
        return;
    gl->colour_material_face = face;
    glColorMaterial(face, GL_AMBIENT_AND_DIFFUSE);
}

// glColor3f sets alpha to 1, so an opaque colour also clears the transparency left by an earlier
// glColor4f.
void send_colour(const float *rgb, float opacity)
{
    if (opacity != 1.0f)
        glColor4f(rgb[0], rgb[1], rgb[2], opacity);
    else
        glColor3f(rgb[0], rgb[1], rgb[2]);
}

/* The colour in force now comes from a material: neither the line part
 * nor the face part in force names it any more. */
void colour_from_material(tt_opengl_data *gl)
{
    // With these identities reset, opengl_set_line_state can't return early for the line part it
    // handled last, and it sends that line's colour again.
    gl->colour = OPENGL_UNKNOWN;
    gl->line_identity = -1;
    gl->face_identity = -1;
}

// GL accepts a shininess from 0 to 128. A gloss of 10 gives 40, and from 25 upwards the result
// stays at 100.
float shininess_of(float gloss)
{
    return gloss < 25.0f ? gloss * 4.0f : 100.0f;
}

void set_shininess(tt_opengl_data *gl, float gloss)
{
    const float shininess = shininess_of(gloss);
    if (gl->shininess == shininess)
        return;
    gl->shininess = shininess;
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

const float *specular_of(const tt_material &material)
{
    return material.channel_colors[0];
}

const float *emission_of(const tt_material &material)
{
    return material.channel_colors[3];
}

} // namespace

// Works on texture unit 1, where the cube map lives, and leaves unit 0 current for the code that
// follows.
void cube_map_off(tt_opengl_data *gl)
{
    active_unit(gl, 1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    active_unit(gl, 0);
}

void cube_map_on(tt_opengl_data *gl)
{
    active_unit(gl, 1);
    glEnable(GL_TEXTURE_CUBE_MAP);
    active_unit(gl, 0);
}

// The separate lights stay enabled in GL, and lights_enabled, the ambient colour and the list
// identity stay as they are. This lets ensure_lighting switch the same list on again with a single
// glEnable.
void opengl_lights_off(tt_opengl_data *gl)
{
    if (gl->lighting_state == OPENGL_LIGHTING_OFF)
        return;
    glDisable(GL_LIGHTING);
    set_colour_material(gl, false);
    if (gl->lighting_state == OPENGL_LIGHTING_CUBE_MAP)
        cube_map_off(gl);
    gl->lighting_state = OPENGL_LIGHTING_OFF;
}

void opengl_load_lights(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_light_list *lights)
{
    if (gl->lighting_state == OPENGL_LIGHTING_CUBE_MAP)
        cube_map_off(gl);
    // A null list leaves the loaded lights as they were, though the cube map is already off by
    // then.
    if (!lights)
        return;
    glDisable(GL_LIGHTING);
    // Has to run before the new lights load: it works from the old light count and clears the old
    // spot parameters.
    disable_lights(gl);
    // The ambient light is scaled with the list's lights.
    float ambient[3];
    light_list_ambient(rendition, lights, ambient);
    set_ambient(gl, ambient);
    set_local_viewer(gl, local_viewer_wanted(rendition));

    // GL transforms a light's position and spot direction by the model-view matrix at the moment
    // of the glLightfv call, so the viewing matrix has to be in place before the loop.
    const bool pushed = push_viewing(gl);
    // One flag of the two is enough for spot entries to load as GL spot lights. With neither set,
    // the loop passes over them.
    const bool spots_by_gl = gl->spot_lights_by_gl[0] || gl->spot_lights_by_gl[1];
    const bool bad_multilight = driver_config_bit(gl->config, XBIT_BAD_MULTILIGHT);
    const bool black_specular = cube_map_specular_wanted(rendition);
    int32_t n = 0;
    // n numbers the GL lights and grows only for an entry that is loaded, so skipped entries leave
    // no gap: a skipped spot followed by a distant and a local light gives GL_LIGHT0 and
    // GL_LIGHT1. Once largest_light_count lights are loaded, the rest of the list is dropped.
    for (const tt_light_entry *light = lights->entries; light && n < gl->largest_light_count; light = light->next) {
        if (light->kind == LIGHT_SPOT && !spots_by_gl)
            continue;
        if (light->kind != LIGHT_DISTANT && light->kind != LIGHT_LOCAL && light->kind != LIGHT_SPOT)
            continue;
        const GLenum id = GL_LIGHT0 + n;
        const GLfloat ambient[4] = {light->ambient[0], light->ambient[1], light->ambient[2], 1.0f};
        const GLfloat diffuse[4] = {light->color[0], light->color[1], light->color[2], 1.0f};
        const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightfv(id, GL_AMBIENT, ambient);
        glLightfv(id, GL_DIFFUSE, diffuse);
        glLightfv(id, GL_SPECULAR, black_specular ? none : diffuse);
        if (light->kind == LIGHT_SPOT) {
            // A fourth component of 1 makes this a place in the scene, while the 0 used for
            // distant lights makes it a direction.
            const GLfloat position[4] = {light->position[0], light->position[1], light->position[2], 1.0f};
            const GLfloat direction[3] = {light->direction[0], light->direction[1], light->direction[2]};
            glLightfv(id, GL_POSITION, position);
            glLightf(id, GL_SPOT_EXPONENT, light->concentration);
            // The angle is passed on without conversion, so it must be in degrees and within GL's
            // range, 0 to 90 or exactly 180.
            glLightf(id, GL_SPOT_CUTOFF, light->outer_half_angle);
            glLightfv(id, GL_SPOT_DIRECTION, direction);
            // Tells disable_lights that this light number needs its spot values reset. The bound
            // keeps the write inside spot_flags.
            if (n < OPENGL_SPOT_FLAGS)
                gl->spot_flags[n] = 1;
        } else if (light->kind == LIGHT_LOCAL) {
            const GLfloat position[4] = {light->position[0], light->position[1], light->position[2], 1.0f};
            glLightfv(id, GL_POSITION, position);
        } else if (bad_multilight && n > 0) {
            // Only the first distant light goes in as a direction.
            const GLfloat position[4] = {light->direction[0] * 1e10f, light->direction[1] * 1e10f,
                                         light->direction[2] * 1e10f, 1.0f};
            glLightfv(id, GL_POSITION, position);
        } else {
            const GLfloat position[4] = {light->direction[0], light->direction[1], light->direction[2], 0.0f};
            glLightfv(id, GL_POSITION, position);
        }
        ++n;
    }
    // The lights are already stored in eye coordinates, so restoring the matrix doesn't move them.
    if (pushed)
        glPopMatrix();
    gl->lights_enabled = n;
    for (int32_t i = 0; i < n; ++i)
        glEnable(GL_LIGHT0 + i);
    glEnable(GL_LIGHTING);
    // ensure_lighting compares this serial, together with the ambient colour, to decide whether
    // the list has to be loaded again.
    gl->light_list_identity = lights->serial;
    // Only the off state changes here. OPENGL_LIGHTING_NO_CUBE_MAP survives, so
    // enable_specular_cube_map can still recognise a list it has already turned down.
    if (gl->lighting_state == OPENGL_LIGHTING_OFF)
        gl->lighting_state = OPENGL_LIGHTING_ON;
}

// Replaces all loaded lights by this one, as GL_LIGHT0. It is loaded as a point in the scene
// whatever its kind, and neither its cone nor its direction is used.
void load_single_light(const tt_light_entry *light, tt_opengl_data *gl)
{
    glDisable(GL_LIGHTING);
    if (gl->lighting_state == OPENGL_LIGHTING_CUBE_MAP)
        cube_map_off(gl);
    // Also removes spot values that GL_LIGHT0 may hold from an earlier list, since none are set
    // below.
    disable_lights(gl);
    const bool pushed = push_viewing(gl);
    const GLfloat position[4] = {light->position[0], light->position[1], light->position[2], 1.0f};
    const GLfloat colour[4] = {light->color[0], light->color[1], light->color[2], 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
    if (pushed)
        glPopMatrix();
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // The cache must follow the direct glLightModelfv call below. Otherwise set_ambient could take
    // the scene's former ambient light for the one in force and skip sending it.
    gl->ambient[0] = gl->ambient[1] = gl->ambient[2] = 0.0f;
    // Keeps disable_lights correct: the next load turns off just GL_LIGHT0.
    gl->lights_enabled = 1;
    gl->lighting_state = OPENGL_LIGHTING_ON;
    static const GLfloat no_ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, no_ambient);
}

/* ---- the specular cube map ---- */

namespace {

// Turns a position on a cube face, with u and v from -1 to 1, into a unit direction. The cases
// follow GL's face order +X, -X, +Y, -Y, +Z, -Z and its orientation of each face: the centre of
// face 0 gives (1, 0, 0).
void face_direction(int32_t face, float u, float v, float *n)
{
    switch (face) {
    case 0: n[0] = 1, n[1] = -v, n[2] = -u; break;
    case 1: n[0] = -1, n[1] = -v, n[2] = u; break;
    case 2: n[0] = u, n[1] = 1, n[2] = v; break;
    case 3: n[0] = u, n[1] = -1, n[2] = -v; break;
    case 4: n[0] = u, n[1] = -v, n[2] = 1; break;
    default: n[0] = -u, n[1] = -v, n[2] = -1; break;
    }
    // One component is always 1 or -1 before scaling, so the length is at least 1 and the division
    // can't fail.
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n[0] /= length, n[1] /= length, n[2] /= length;
}

// Computes the highlight colour for each texel of the six 32 by 32 faces and uploads them. The
// cube-map texture must already be bound on the current unit, and every light is treated as
// distant, which the caller checks first.
void build_cube_faces(const tt_light_list *lights, tt_camera *camera, float gloss)
{
    compute_camera_matrix(0.0f, camera);
    const float *m = camera->view.elements;
    std::vector<float> texels(32 * 32 * 3);
    for (int32_t face = 0; face < 6; ++face) {
        // The buffer is shared by all six faces and the lights add into it, so it has to be
        // cleared for each face.
        std::fill(texels.begin(), texels.end(), 0.0f);
        for (int32_t k = 0; k < 32; ++k)
            for (int32_t j = 0; j < 32; ++j) {
                float n[3];
                // Samples at texel centres: j = 0 gives -0.96875 and j = 31 gives 0.96875, so no
                // sample lies on a cube edge.
                face_direction(face, (static_cast<float>(j) + 0.5f) / 16.0f - 1.0f,
                               (static_cast<float>(k) + 0.5f) / 16.0f - 1.0f, n);
                // Three floats per texel, row by row: k = 1 and j = 2 give index (32 + 2) * 3 =
                // 102.
                float *texel = &texels[(static_cast<size_t>(k) * 32 + j) * 3];
                for (const tt_light_entry *light = lights->entries; light; light = light->next) {
                    const float *d = light->direction;
                    // Rotates the light's direction by the upper 3 by 3 part of the view matrix
                    // and flips z. The translation is left out because a direction has no
                    // position.
                    float L[3] = {d[0] * m[0] + d[1] * m[4] + d[2] * m[8], d[0] * m[1] + d[1] * m[5] + d[2] * m[9],
                                  -(d[0] * m[2] + d[1] * m[6] + d[2] * m[10])};
                    const float length = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
                    // A light without a direction contributes nothing, and skipping it avoids a
                    // division by zero.
                    if (length == 0.0f)
                        continue;
                    L[0] /= length, L[1] /= length, L[2] /= length;
                    const float dot = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
                    if (dot <= 0.0f)
                        continue;
                    // The z component of the light's direction mirrored about n. With n = (0, 0,
                    // 1), a light along n gives 2 * 1 * 1 - 1 = 1, the full highlight, and a light
                    // 60 degrees away gives 2 * 0.5 * 1 - 0.5 = 0.5.
                    const float s = 2.0f * dot * n[2] - L[2];
                    if (s <= 0.0f)
                        continue;
                    // The exponent uses the same factor of 4 as shininess_of but without the limit
                    // of 100. A gloss of 5 gives 20, which takes s = 0.5 down to about 0.000001,
                    // while a gloss of 0 gives 1 wherever s is positive.
                    const float power = std::pow(s, 4.0f * gloss);
                    // The lights add up and may pass 1. GL clamps the value when it is stored as
                    // GL_RGB8, so two red lights of 0.7 at full power give 1 and not 1.4.
                    texel[0] += power * light->color[0];
                    texel[1] += power * light->color[1];
                    texel[2] += power * light->color[2];
                }
            }
        // The six face targets are consecutive GL constants, so adding the face number selects the
        // right one. GL copies the texels during the call, which leaves the buffer free for the
        // next face.
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB8, 32, 32, 0, GL_RGB, GL_FLOAT, texels.data());
    }
}

// Switches lighting on for the list and reloads the lights only if the ambient colour or the
// list's serial differs from what was recorded.
void ensure_lighting(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_light_list *lights)
{
    float ambient[3];
    light_list_ambient(rendition, lights, ambient);
    if (same3(gl->ambient, ambient) && gl->light_list_identity == lights->serial)
        glEnable(GL_LIGHTING);
    else
        opengl_load_lights(gl, rendition, lights);
}

} // namespace

// Returns 1 with lighting and the cube map on, or 0 if the map can't be used for these lights or
// this rendition. The faces are costly to compute, so camera, list serial and gloss are remembered
// and the texture is reused while they match.
int32_t enable_specular_cube_map(tt_net_rendition *rendition, const tt_light_list *lights,
                                 const tt_material_rendition *material)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || !gl->specular_cube_map_usable || !lights || !material || !rendition->transform ||
        !rendition->transform->camera)
        return 0;
    tt_camera *camera = rendition->transform->camera;
    const float gloss = material->material.gloss;
    if (camera == gl->cube_map_camera && lights->serial == gl->light_list_identity && gloss == gl->cube_map_gloss &&
        gl->cube_map_texture != OPENGL_UNKNOWN && gl->cube_map_texture != 0) {
        // The same combination was turned down before, so the list needn't be searched again.
        if (gl->lighting_state == OPENGL_LIGHTING_NO_CUBE_MAP)
            return 0;
        if (gl->lighting_state == OPENGL_LIGHTING_CUBE_MAP)
            return 1;
        ensure_lighting(gl, rendition, lights);
        // Set after ensure_lighting, because opengl_load_lights reads the state and would switch
        // the cube map off if it were already set.
        gl->lighting_state = OPENGL_LIGHTING_CUBE_MAP;
        cube_map_on(gl);
        return 1;
    }
    // The map holds one colour per direction, which suits only lights that shine the same way
    // everywhere. A local or spot light reaches each point from another direction, so one such
    // entry rules the map out. The keys are stored with the refusal so that the check above can
    // find it.
    for (const tt_light_entry *light = lights->entries; light; light = light->next)
        if (light->kind != LIGHT_DISTANT) {
            gl->lighting_state = OPENGL_LIGHTING_NO_CUBE_MAP;
            gl->cube_map_camera = camera;
            gl->cube_map_gloss = gloss;
            gl->light_list_identity = lights->serial;
            return 0;
        }
    active_unit(gl, 1);
    // The texture name is created once. Later rebuilds overwrite the images of the same texture.
    if (gl->cube_map_texture == 0 || gl->cube_map_texture == OPENGL_UNKNOWN) {
        GLuint name = 0;
        glGenTextures(1, &name);
        gl->cube_map_texture = name;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, gl->cube_map_texture);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and with it the
    // texture would be incomplete and have no effect.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    build_cube_faces(lights, camera, gloss);
    glEnable(GL_TEXTURE_CUBE_MAP);
    // Adds the highlight to the colour that arrives from unit 0 instead of multiplying the two, so
    // black texels leave the surface unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    // GL derives the texture coordinates from the eye-space normal and position of each vertex, so
    // the geometry needs normals but no coordinates for unit 1.
    for (GLenum coordinate : {GL_S, GL_T, GL_R})
        glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
    active_unit(gl, 0);
    gl->cube_map_camera = camera;
    gl->cube_map_gloss = gloss;
    float ambient[3];
    light_list_ambient(rendition, lights, ambient);
    if (gl->lighting_state == OPENGL_LIGHTING_CUBE_MAP && gl->light_list_identity == lights->serial &&
        same3(gl->ambient, ambient))
        glEnable(GL_LIGHTING);
    else
        opengl_load_lights(gl, rendition, lights);
    gl->lighting_state = OPENGL_LIGHTING_CUBE_MAP;
    gl->light_list_identity = lights->serial;
    return 1;
}

/* ---- materials ---- */

void opengl_set_material(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_material_rendition *material,
                         const float *diffuse, const float *specular)
{
    if (!material)
        return;
    set_colour_material(gl, true);
    const tt_face_rendition *face = rendition->face;
    const tt_material_rendition *front = face ? face->front : nullptr;
    const tt_material_rendition *back = face ? face->back : nullptr;
    const bool handed = rendition->transform && (rendition->transform->heuristics & HEURISTIC_HANDEDNESS);
    // Front and back are handled separately only if the call is for the face's front material, a
    // different back material exists and the handedness heuristic is set. A call with the back
    // material itself, for example, colours both sides alike.
    const bool one_sided = material != front || front == back || !back || !handed;
    const float opacity = material->material.opacity;
    if (one_sided) {
        colour_material_face(gl, GL_FRONT_AND_BACK);
        // A colour given by the caller takes precedence over the material's own, on both sides of
        // the face. The specular colour below follows the same rule.
        const float *colour = diffuse ? diffuse : material->material.diffuse;
        if (!same3(gl->front_diffuse, colour)) {
            copy3(gl->front_diffuse, colour);
            const GLfloat value[4] = {colour[0], colour[1], colour[2], opacity};
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, value);
        }
        // Sent even if the cached diffuse colour matches: with colour material on, the current GL
        // colour drives the reflectance, and a line or face may have changed it since.
        send_colour(colour, opacity);
        // Both faces were set together, so the back cache has to follow, or a later two-sided
        // material would compare against an outdated colour.
        copy3(gl->back_diffuse, gl->front_diffuse);
    } else {
        const float *back_colour = diffuse ? diffuse : back->material.diffuse;
        if (!same3(gl->back_diffuse, back_colour)) {
            copy3(gl->back_diffuse, back_colour);
            const GLfloat value[4] = {back_colour[0], back_colour[1], back_colour[2], back->material.opacity};
            glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, value);
        }
        // glColorMaterial must point at the back before the back colour is sent. When it moves to
        // the front further down, the back keeps the last colour it received, so the second colour
        // affects the front alone.
        colour_material_face(gl, GL_BACK);
        send_colour(back_colour, back->material.opacity);
        const float *front_colour = diffuse ? diffuse : front->material.diffuse;
        if (!same3(gl->front_diffuse, front_colour)) {
            copy3(gl->front_diffuse, front_colour);
            const GLfloat value[4] = {front_colour[0], front_colour[1], front_colour[2], front->material.opacity};
            glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, value);
        }
        colour_material_face(gl, GL_FRONT);
        send_colour(front_colour, front->material.opacity);
    }
    // Specular colour, emission and gloss are set for both faces from this one material. In the
    // two-sided case the back material supplies just its diffuse colour and opacity.
    const tt_material &m = (one_sided ? material : front)->material;
    colour_from_material(gl);
    const float *specular_rgb = specular ? specular : specular_of(m);
    if (!same3(gl->specular, specular_rgb)) {
        copy3(gl->specular, specular_rgb);
        const GLfloat value[4] = {specular_rgb[0], specular_rgb[1], specular_rgb[2], 1.0f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, value);
    }
    const float *emission = emission_of(m);
    if (!same3(gl->emission, emission)) {
        copy3(gl->emission, emission);
        const GLfloat value[4] = {emission[0], emission[1], emission[2], 1.0f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, value);
    }
    set_shininess(gl, m.gloss);
}

// Sets up a white surface, so the lit colour carries only the light and a texture multiplied with
// it keeps its own colours. Opacity, specular colour and gloss still come from the material.
void opengl_set_texture_material(tt_opengl_data *gl, tt_net_rendition *, const tt_material_rendition *material)
{
    if (!material)
        return;
    const tt_material &m = material->material;
    const float *specular_rgb = specular_of(m);
    copy3(gl->specular, specular_rgb);
    const GLfloat specular[4] = {specular_rgb[0], specular_rgb[1], specular_rgb[2], 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, m.opacity};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    // Records the white sent above, so that the next opengl_set_material notices that its own
    // diffuse colour differs.
    gl->front_diffuse[0] = gl->front_diffuse[1] = gl->front_diffuse[2] = 1.0f;
    set_shininess(gl, m.gloss);
    set_colour_material(gl, true);
    static const float one[3] = {1.0f, 1.0f, 1.0f};
    send_colour(one, m.opacity);
    colour_from_material(gl);
}

/* ---- line state ---- */

float opengl_line_width(tt_net_rendition *rendition, const tt_line_rendition *line)
{
    const int32_t width = opengl_line_pixels(rendition, line);
    // glLineWidth rejects a width of 0, so a line of no width is drawn one pixel wide.
    return static_cast<float>(width == 0 ? 1 : width);
}

void opengl_set_line_state(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_line_rendition *line)
{
    // A line part already in force is skipped as a whole. This relies on line_identity being reset
    // whenever other code changes the colour, as colour_from_material does.
    if (!line || gl->line_identity == line->serial)
        return;
    gl->line_identity = line->serial;
    uint32_t colour = line->color;
    // Combining with the window colour cancels out when the line is drawn by XOR over the
    // background: 0xFF0000 on a 0xFFFFFF window becomes 0x00FFFF, and XOR with the window gives
    // 0xFF0000 again. The mask keeps the low 24 bits.
    if (gl->xor_mode && rendition->extent)
        colour ^= rendition->extent->window_color & 0xFFFFFFu;
    // The second test covers a line colour that happens to equal the OPENGL_UNKNOWN marker, which
    // would otherwise pass as already sent.
    if (colour != gl->colour || gl->colour == OPENGL_UNKNOWN) {
        gl->colour = colour;
        opengl_send_colour(gl, colour);
    }
    // The colour in force is the line's: a face part drawn next sets its own.
    gl->face_identity = -1;
    const float width = opengl_line_width(rendition, line);
    if (width != gl->line_width) {
        gl->line_width = width;
        glLineWidth(width);
    }
    const tt_line_style *style = line->style;
    // A line without a style counts as solid.
    const bool solid = !style || (style->flags & LINE_STYLE_SOLID);
    if (solid) {
        gl->line_pattern = 0xFFFFu;
        glDisable(GL_LINE_STIPPLE);
    } else {
        gl->line_pattern = style->mask_16;
        // GL repeats each pattern bit this many times, and a factor of zero or less is replaced by
        // 1.
        glLineStipple(style->repeat_16 > 0 ? style->repeat_16 : 1, static_cast<GLushort>(style->mask_16));
        glEnable(GL_LINE_STIPPLE);
    }
    // The shading model is cached too, so code that needs smooth shading afterwards has to go
    // through gl->shade_model to restore it.
    if (gl->shade_model != GL_FLAT) {
        gl->shade_model = GL_FLAT;
        glShadeModel(GL_FLAT);
    }
}
