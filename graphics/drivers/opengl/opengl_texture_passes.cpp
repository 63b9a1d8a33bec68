/*
 * opengl_texture_passes.cpp - multi-pass texturing of shells: the pass
 * plan (base, spot-light falloff, colour-index, diffuse, bump, environment
 * and specular passes, doubled for two-sided materials), the GL state of
 * each pass and its undoing, the generated coordinates of environment and
 * spot-light passes, and the tangent frames of dot-product bump mapping.
 *
 * Material shader presets belong to the material shader manager
 * (opengl_material_shaders); a pass whose material names a preset draws
 * with the preset's program instead of fixed-function state.
 */
#include "opengl/opengl_texture_passes.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/containers.h"
#include "database/driver_configs.h"
#include "database/encodings.h"
#include "geometry/image.h"
#include "geometry/shell.h"
#include "opengl/opengl_internal.h"
#include "opengl/opengl_material_shaders.h"
#include "opengl/opengl_textures.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

// Half-angles of lights are held in degrees here; this converts them where tan and acos work in
// radians.
constexpr double kPi = 3.14159265358979323846;
// The bump, environment and specular slots index material->textures. plan_side reads those three
// by slot, while its test for a textured material looks at slots 0 to 5.
constexpr int32_t kBumpSlot = 4;
constexpr int32_t kEnvironmentSlot = 5;
constexpr int32_t kSpecularSlot = 0;
// The texture parameterization for which this driver computes the reflection coordinates itself
// instead of letting GL's sphere mapping do it.
constexpr uint8_t kReflectionVector = 7;

using active_texture_fn = void (*)(GLenum);

// Makes `unit` the one that later glTexEnvi, glEnable and glBindTexture calls act on. The cached
// unit saves repeated switches, so code that calls glActiveTexture directly must update
// active_texture_unit too. Without the entry point nothing happens and the current unit stays in
// use, which is why two-unit work is tested against caps.active_texture first.
void select_unit(tt_opengl_data *gl, int32_t unit)
{
    if (!gl->caps.active_texture || gl->active_texture_unit == unit)
        return;
    reinterpret_cast<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl->active_texture_unit = unit;
}

void set3(float *to, float a, float b, float c)
{
    to[0] = a;
    to[1] = b;
    to[2] = c;
}

void copy3(float *to, const float *from) { std::memcpy(to, from, 3 * sizeof(float)); }

float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The three components are computed before any is stored, so `out` may be the same array as `a` or
// `b`. map_point and map_direction keep to the same order.
void cross3(const float *a, const float *b, float *out)
{
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    set3(out, x, y, z);
}

// Scales v to unit length. A zero vector is left at zero instead of being divided by its length,
// and tangent_light_colours relies on this for vertices that no triangle touched.
void normalise3(float *v)
{
    const float length = std::sqrt(dot3(v, v));
    if (length > 0.0f)
        set3(v, v[0] / length, v[1] / length, v[2] / length);
}

/* p x M (row vectors), affine part. */
void map_point(const float *m, const float *p, float *out)
{
    const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    const float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    set3(out, x, y, z);
}

// As map_point without the translation row, for vectors that have a direction but no place. Given
// the result of normal_matrix it carries normals.
void map_direction(const float *m, const float *v, float *out)
{
    const float x = v[0] * m[0] + v[1] * m[4] + v[2] * m[8];
    const float y = v[0] * m[1] + v[1] * m[5] + v[2] * m[9];
    const float z = v[0] * m[2] + v[1] * m[6] + v[2] * m[10];
    set3(out, x, y, z);
}

/* The normal matrix (inverse transpose of the linear part) of m, as a
 * 16-float matrix that map_direction applies. */
void normal_matrix(const float *m, float *out)
{
    // The cofactors of the upper 3 x 3 part. Normals need the inverse transpose because a scaling
    // that is not uniform would otherwise tilt them off the surface: under a stretch by 2 in x, a
    // normal's x component has to be halved, and here out[0] = c00 / det = 1 / 2.
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const float c10 = c * h - b * i, c11 = a * i - c * g, c12 = b * g - a * h;
    const float c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
    // A singular matrix has no inverse. Dividing by 1 then leaves the bare cofactors, which keeps
    // infinities out of the result; the callers normalise the mapped normal anyway.
    float det = a * c00 + b * c01 + c * c02;
    if (det == 0.0f)
        det = 1.0f;
    std::memset(out, 0, 16 * sizeof(float));
    // Row-vector form: n' = n x (M^-1)^T, whose rows are the cofactor rows / det.
    out[0] = c00 / det, out[1] = c01 / det, out[2] = c02 / det;
    out[4] = c10 / det, out[5] = c11 / det, out[6] = c12 / det;
    out[8] = c20 / det, out[9] = c21 / det, out[10] = c22 / det;
    out[15] = 1.0f;
}

// Answers null when the rendition has no modelling transform or its flag is clear. Callers must
// take null as the identity: environment_coordinates puts one in its place and spot_coordinates
// copies the points as they are.
const float *modelling_of(const tt_net_rendition *rendition)
{
    const tt_transform_rendition *t = rendition->transform;
    return t && t->modelling && (t->flags & TRANSFORM_MODELLING) ? t->modelling->elements : nullptr;
}

bool spots_by_gl(const tt_opengl_data *gl) { return gl->spot_lights_by_gl[0] != 0 || gl->spot_lights_by_gl[1] != 0; }

// Lighting by GL needs both a light list with at least one entry and the transform's hardware
// lighting flag. begin_texture_pass takes the unlit branch when either is absent.
bool lighting_wanted(const tt_net_rendition *rendition)
{
    return rendition->face && rendition->face->lights && rendition->face->lights->entries && rendition->transform &&
           (rendition->transform->flags & TRANSFORM_HARDWARE_LIGHTING);
}

/* Appends a pass; its index, or -1 when the plan is full. */
int32_t add_pass(tt_texture_pass_plan *plan, int32_t usage, uint32_t flags)
{
    // The per-pass arrays have TEXTURE_PASS_LIMIT entries. Callers must test for -1 before they
    // index with the answer; plan_side then gives up and keeps the passes planned so far.
    if (plan->count >= TEXTURE_PASS_LIMIT)
        return -1;
    const int32_t p = plan->count++;
    plan->usage[p] = usage;
    plan->flags[p] = flags;
    // Two floats per vertex is the default width. The fields not set here keep the zero that
    // plan_texture_passes cleared them to: no texture name, no coordinates, offset 0 and black
    // colours.
    plan->width[p] = 2;
    return p;
}

// Adds an untextured pass in the material's own diffuse and specular colours. It lies under passes
// that blend over what is already drawn, and it also serves as the one pass of a side that would
// otherwise have none. With no material the colours stay black.
int32_t add_base_pass(tt_texture_pass_plan *plan, const tt_material *material, uint32_t flags)
{
    const int32_t p = add_pass(plan, TEXTURE_PASS_BASE, flags);
    if (p >= 0 && material) {
        copy3(plan->diffuse[p], material->diffuse);
        copy3(plan->specular[p], material->channel_colors[0]);
    }
    return p;
}

/* The radial profile of falloff texture `index`: full light out to
 * index / 20 of the cone's radius, then a linear fall to none at its edge
 * (the texture's edge); the border texels are dark. */
tt_image *falloff_image(int32_t index)
{
    constexpr int32_t side = OPENGL_FALLOFF_SIDE;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    // Index 10 gives 0.5: full light to half the cone's radius, then at r = 0.75 a level of (1 -
    // 0.75) / (1 - 0.5) = 0.5, stored as byte 128. At index 20 inner is 1, and the test r <= inner
    // comes first, so the division by 1 - inner = 0 is not reached.
    const float inner = static_cast<float>(index) / 20.0f;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // The half texel shift samples at texel centres, and the square maps to -1..1 on both
            // axes. spot_coordinates uses the same scale, with the cone's edge at distance 1 from
            // the centre.
            const float dx = (x + 0.5f) / side * 2.0f - 1.0f, dy = (y + 0.5f) / side * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            float level = 0.0f;
            // The border texels stay dark: clamping carries them over
            // everything outside the cone.
            const bool border = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            if (border)
                level = 0.0f;
            else if (r <= inner)
                level = 1.0f;
            else if (r < 1.0f)
                level = (1.0f - r) / (1.0f - inner);
            const auto byte = static_cast<uint8_t>(std::lround(level * 255.0f));
            uint8_t *p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = p[1] = p[2] = byte;
            p[3] = 255;
        }
    return new_image_record(side, side, IMAGE_RGBA, pixels.data());
}

// Makes a falloff texture at its first use and keeps it in gl->spot_falloff, so later lights with
// the same index share it. `index` must come from spot_falloff_index, as it is not checked here.
// The slot holds a pointer to the texture's header, and the cast back needs that header to be the
// first member of tt_texture.
tt_texture *falloff_texture(tt_opengl_data *gl, int32_t index)
{
    tt_object_header *&slot = gl->spot_falloff[index];
    if (!slot) {
        tt_texture *texture = copy_texture_definition(nullptr);
        // Clamping matters as much as the image: coordinates outside 0..1 must read the dark
        // border. A repeating texture would show the light's disc over and over across the shell.
        texture->tiling = 1;  // clamp
        texture->image = falloff_image(index);
        slot = &texture->header;
    }
    return reinterpret_cast<tt_texture *>(slot);
}

// The texture's offset picks which two of a vertex's parameters are its coordinates. Both must lie
// within the vertex: with 4 parameters the offsets 0 to 2 are accepted, and 3 falls back to 0
// because its second coordinate would be read from the next vertex.
int32_t coordinate_offset(const tt_texture *texture, int32_t parameter_count)
{
    return texture && texture->parameter_offset < parameter_count - 1 ? texture->parameter_offset : 0;
}

/* The passes of one side. Answers false once the plan is full. */
bool plan_side(tt_texture_pass_plan *plan, tt_net_rendition *rendition, tt_opengl_data *gl,
               const tt_material *material, uint32_t side, float *parameters, int32_t parameter_count,
               uint32_t shell_flags, const tt_bounding *bounding, const tt_tristrip *shell)
{
    // Passes are drawn in the order they are added here, and the later ones blend with what the
    // earlier ones left in the framebuffer. `first` marks where this side begins, so that "nothing
    // planned yet" and the changes made to earlier passes concern this side alone, not the front
    // passes before it.
    const int32_t first = plan->count;
    const tt_face_rendition *face = rendition->face;
    const tt_light_list *lights = face ? face->lights : nullptr;
    const bool textured = (material->diffuse_textures || material->textures[0] || material->textures[1] ||
                           material->textures[2] || material->textures[3] || material->textures[4] ||
                           material->textures[5]) &&
                          rendition->options && (rendition->options->option_flags[2] & INTERPOLATE_TEXTURE_FACES);

    // Spot lights drawn with projected falloff textures.
    bool spot_passes = false;
    // Where GL draws the spot lights itself, no falloff passes are planned.
    if (lights && !spots_by_gl(gl)) {
        for (const tt_light_entry *light = lights->entries; light; light = light->next) {
            // A light whose cone does not reach the bounding volume would add nothing but black,
            // so its pass is left out. spot_light_misses answers 0 when it cannot tell, which
            // keeps the light.
            if (light->kind != 2 || spot_light_misses(bounding, light))
                continue;
            // The base is added once, ahead of the first light that counts, because falloff passes
            // are blended additively and need something beneath them. Two lights that reach the
            // shell thus give base, falloff, falloff.
            if (!spot_passes && add_base_pass(plan, material, side) < 0)
                return false;
            spot_passes = true;
            tt_texture *texture = falloff_texture(gl, spot_falloff_index(light->inner_half_angle,
                                                                         light->outer_half_angle));
            const int32_t p = add_pass(plan, OPENGL_USE_SPOT_FALLOFF, side);
            if (p < 0)
                return false;
            plan->name[p] = opengl_load_texture(gl, rendition, texture, OPENGL_USE_SPOT_FALLOFF, 0);
            plan->texture[p] = texture;
            // The plan borrows the light entry. The list must outlive the plan, since
            // begin_texture_pass reads the entry again for the GL light and for the projected
            // coordinates.
            plan->light[p] = light;
            set3(plan->diffuse[p], 1.0f, 1.0f, 1.0f);
            copy3(plan->specular[p], material->channel_colors[0]);
        }
    }

    if (shell_flags & SHELL_PASS_INTERPOLATION) {
        const int32_t p = add_pass(plan, TEXTURE_PASS_INTERPOLATION, side);
        if (p < 0)
            return false;
        plan->coordinates[p] = parameters;
        plan->width[p] = parameter_count;
        // The last two parameters of each vertex are the coordinates of this pass: with 5
        // parameters the offset is 3.
        plan->offset[p] = parameters ? parameter_count - 2 : 0;
        copy3(plan->diffuse[p], material->diffuse);
        copy3(plan->specular[p], material->channel_colors[0]);
    }

    // Plans one diffuse pass and skips the bump, environment and specular passes, whatever the
    // material holds. No texture is loaded, so name[p] stays 0 and set_pass_units binds nothing
    // for it.
    if (shell_flags & SHELL_PASS_SINGLE_DIFFUSE) {
        const int32_t p = add_pass(plan, OPENGL_USE_DIFFUSE, side);
        if (p < 0)
            return false;
        tt_texture *texture = material->diffuse_textures ? material->diffuse_textures->definition : nullptr;
        plan->texture[p] = texture;
        plan->coordinates[p] = parameters;
        plan->width[p] = parameter_count;
        plan->offset[p] = coordinate_offset(texture, parameter_count);
        copy3(plan->diffuse[p], material->diffuse);
        copy3(plan->specular[p], material->channel_colors[0]);
    } else if (textured) {
        // Diffuse textures.
        if (parameter_count > 1 || (shell_flags & SHELL_PASS_PARAMETERS)) {
            bool first_texture = true;
            for (const tt_color_spec_item *item = material->diffuse_textures; item; item = item->next) {
                tt_texture *texture = item->definition;
                // Entries without a texture take no pass and do not use up the part of the first
                // texture, which decides between the two diffuse usages below.
                if (!texture)
                    continue;
                const int32_t usage = first_texture ? OPENGL_USE_DIFFUSE : OPENGL_USE_FURTHER_DIFFUSE;
                // A transparent texture lies over a base of the material's
                // colour only when it is a decal or is layered over the
                // colour given before it; alone, its clear texels show what
                // lies behind the face.
                if ((texture->options & TEXTURE_TRANSPARENT) && plan->count == first &&
                    ((texture->values & TEXTURE_VALUE_DECAL) || item->position > 0))
                    if (add_base_pass(plan, material, side) < 0)
                        return false;
                uint32_t flags = side;
                if (shell_flags & SHELL_PASS_ASKS)
                    flags |= PASS_SHELL_ASKS;
                if (shell_flags & SHELL_PASS_NO_TEXTURE_MATRIX)
                    flags |= PASS_NO_TEXTURE_MATRIX;
                // Both generation flags are needed before GL makes the coordinates from object
                // positions. The pass then carries no coordinate array, and set_pass_units turns
                // the generation on for it.
                const bool generated =
                    (shell_flags & SHELL_PASS_GENERATE_A) && (shell_flags & SHELL_PASS_GENERATE_B);
                if (generated)
                    flags |= PASS_OBJECT_LINEAR;
                const int32_t p = add_pass(plan, usage, flags);
                if (p < 0)
                    return false;
                plan->name[p] = opengl_load_texture(gl, rendition, texture, usage, 0);
                plan->texture[p] = texture;
                plan->coordinates[p] = generated ? nullptr : parameters;
                plan->width[p] = parameter_count;
                plan->offset[p] = coordinate_offset(texture, parameter_count);
                // The texture gives the diffuse colour: it is lit white
                // unless the entry carries a colour of its own, and a
                // texture that asks to be modulated takes the material's
                // diffuse colour too.
                if (item->flags & SPEC_ITEM_COLOR)
                    copy3(plan->diffuse[p], texture->draw_color);
                else if (item->flags & 0x8)
                    copy3(plan->diffuse[p], material->diffuse);
                else {
                    set3(plan->diffuse[p], 1.0f, 1.0f, 1.0f);
                    // Lit white over spot lights, the pass is to multiply the light already in the
                    // framebuffer instead of covering it. set_pass_units picks the blending from
                    // this flag.
                    if (spot_passes)
                        plan->flags[p] |= PASS_OVER_SPOT_LIGHTS;
                }
                // Multiplies into whichever colour was chosen above: white becomes the material's
                // diffuse, and an entry colour of 0.5 with a material diffuse of 0.8 gives 0.4.
                // Entries with flag 0x8 already hold the material's diffuse and would have it
                // applied twice.
                if (first_texture && (texture->values & TEXTURE_VALUE_MODULATE) && !(item->flags & 0x8))
                    for (int32_t c = 0; c < 3; ++c)
                        plan->diffuse[p][c] *= material->diffuse[c];
                copy3(plan->specular[p], material->channel_colors[0]);
                first_texture = false;
            }
            // When spot passes follow the base, the flag goes to all passes planned for this side
            // so far. On the base it selects the white material, and on textures with colours of
            // their own it selects the multiplying blend. Passes added further down do not get it.
            if (plan->count - first > 1 && plan->usage[first + 1] == OPENGL_USE_SPOT_FALLOFF && !spots_by_gl(gl))
                for (int32_t p = first; p < plan->count; ++p)
                    plan->flags[p] |= PASS_OVER_SPOT_LIGHTS;
        }

        // Dot-product bump mapping, front side only.
        tt_texture *bump = material->textures[kBumpSlot];
        // Besides a bump texture and its coordinates this needs the combiner, a second unit, a
        // light for the dot product, and the shell itself, from which the tangent frames are
        // computed.
        if (bump && !(side & PASS_BACK) && gl->caps.texture_env_combine && gl->caps.active_texture && lights &&
            lights->entries && parameter_count > 1 && shell) {
            const int32_t p = add_pass(plan, OPENGL_USE_BUMP, side | PASS_BUMP_PAIR);
            if (p < 0)
                return false;
            plan->name[p] = opengl_load_texture(gl, rendition, bump, OPENGL_USE_BUMP, 0);
            plan->texture[p] = bump;
            plan->coordinates[p] = parameters;
            plan->width[p] = parameter_count;
            plan->offset[p] = coordinate_offset(bump, parameter_count);
            copy3(plan->diffuse[p], material->diffuse);
            // The bump pass joins the pass before it, whatever that pass's usage: set_bump_pair
            // draws both at once on two units and end_texture_pass steps over both. As the very
            // first pass it has no partner and is drawn with a plain colour texture on the second
            // unit.
            if (p > 0) {
                plan->flags[p - 1] |= PASS_BUMP_PAIR;
                plan->second_of_pair[p] = 1;
            }
            // Four arrays of three floats per vertex: tangent, binormal, normal and light colour.
            // They are made once per plan. bump_vertex_count has to be stored with them, because
            // free_bump works out the pool size from it.
            if (!plan->bump[0] && shell->vertex_count > 0) {
                const size_t bytes = static_cast<size_t>(shell->vertex_count) * 3 * sizeof(float);
                for (float *&buffer : plan->bump)
                    buffer = static_cast<float *>(pool_alloc_zeroed(bytes));
                plan->bump_vertex_count = shell->vertex_count;
                // The frames must come first: tangent_light_colours reads the three sums and
                // writes the fourth array.
                shell_tangent_frames(plan->bump, shell, parameters, parameter_count);
                tangent_light_colours(rendition, plan->bump, shell);
            }
        }

        // Environment texture.
        if (tt_texture *environment = material->textures[kEnvironmentSlot]) {
            const int32_t p = add_pass(plan, OPENGL_USE_ENVIRONMENT, side);
            if (p < 0)
                return false;
            plan->name[p] = opengl_load_texture(gl, rendition, environment, OPENGL_USE_ENVIRONMENT, 0);
            plan->texture[p] = environment;
            const tt_camera *camera = rendition->transform ? rendition->transform->camera : nullptr;
            // GL's sphere mapping is used for perspective cameras alone. Reflection-vector
            // textures and other projections, as well as a rendition without a camera, get
            // coordinates computed in begin_texture_pass. These are made when the pass begins, not
            // here, so planning allocates nothing for them.
            const bool perspective = camera && camera->projection == PROJECTION_PERSPECTIVE;
            if (environment->parameterization == kReflectionVector || !perspective)
                plan->flags[p] |= PASS_DRIVER_COORDINATES;
            else
                plan->flags[p] |= PASS_SPHERE_MAP;
            plan->width[p] = 2;
            if (p == first)
                copy3(plan->diffuse[p], material->diffuse);
            else
                set3(plan->diffuse[p], 1.0f, 1.0f, 1.0f);
            copy3(plan->specular[p], material->channel_colors[0]);
        }

        // Specular texture.
        tt_texture *specular = material->textures[kSpecularSlot];
        if (specular && lights && lights->entries && parameter_count > 1) {
            // The specular pass is added onto what is already drawn, so this side needs at least
            // one pass beneath it.
            if (plan->count == first && add_base_pass(plan, material, side) < 0)
                return false;
            // The highlight now comes from the specular texture's pass. The earlier passes of this
            // side lose their own specular colour, or it would be counted twice.
            for (int32_t q = first; q < plan->count; ++q)
                if (plan->usage[q] != OPENGL_USE_SPECULAR)
                    set3(plan->specular[q], 0.0f, 0.0f, 0.0f);
            const int32_t p = add_pass(plan, OPENGL_USE_SPECULAR, side);
            if (p < 0)
                return false;
            plan->name[p] = opengl_load_texture(gl, rendition, specular, OPENGL_USE_SPECULAR, 0);
            plan->texture[p] = specular;
            plan->coordinates[p] = parameters;
            plan->width[p] = parameter_count;
            plan->offset[p] = coordinate_offset(specular, parameter_count);
            // Black diffuse leaves the highlight as the sole light in this pass. Its colour is the
            // texture's own when the texture asks to be modulated, and white otherwise.
            set3(plan->diffuse[p], 0.0f, 0.0f, 0.0f);
            if (specular->values & TEXTURE_VALUE_MODULATE)
                copy3(plan->specular[p], specular->draw_color);
            else
                set3(plan->specular[p], 1.0f, 1.0f, 1.0f);
        }
    }

    // A side with no other pass still gets its base, so a successful call adds one pass or more.
    if (plan->count == first && add_base_pass(plan, material, side) < 0)
        return false;
    return true;
}

/* Environment coordinates of every vertex (2 floats each) into `out`. */
void environment_coordinates(const tt_net_rendition *rendition, const tt_opengl_data *gl, const tt_texture *texture,
                             const tt_tristrip *shell, float *out)
{
    // Reflections are worked out in world space, with the modelling matrix and the camera
    // position. The other branch works in eye space with the modelview matrix, where the view
    // direction is simply the z axis. The normal matrix below must match the space in use.
    const float *m = modelling_of(rendition);
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!m)
        m = identity;
    const tt_camera *camera = rendition->transform ? rendition->transform->camera : nullptr;
    const bool reflection = texture && texture->parameterization == kReflectionVector;
    float n_matrix[16];
    normal_matrix(reflection ? m : gl->modelview_matrix, n_matrix);
    for (int32_t v = 0; v < shell->vertex_count; ++v) {
        // Shells without normals use +z for each vertex, so the loop needs no second form.
        float n[3] = {0.0f, 0.0f, 1.0f}, r[3];
        if (shell->normals)
            map_direction(n_matrix, shell->normals + 3 * v, n);
        normalise3(n);
        float mag;
        if (reflection && camera) {
            float e[3];
            map_point(m, shell->points + 3 * v, e);
            // e becomes the unit vector from the camera to the vertex. Reflecting it in the
            // surface is r = e - 2(n.e)n, which needs both n and e at unit length.
            set3(e, e[0] - camera->position[0], e[1] - camera->position[1], e[2] - camera->position[2]);
            normalise3(e);
            const float d = 2.0f * dot3(n, e);
            set3(r, e[0] - d * n[0], e[1] - d * n[1], e[2] - d * n[2]);
            mag = std::sqrt(r[0] * r[0] + r[1] * r[1] + (1.0f - r[2]) * (1.0f - r[2]));
        } else {
            // The reflection for a view straight along z. r[2] already includes the 1 that sphere
            // mapping adds to the z component, so the plain length of r serves as the magnitude.
            // For n = (0.6, 0, 0.8), r = (-0.96, 0, 1.28), mag = 1.6 and the first coordinate is
            // -0.96 / 3.2 + 0.5 = 0.2.
            set3(r, -2.0f * n[2] * n[0], -2.0f * n[2] * n[1], 2.0f * n[2] * n[2]);
            mag = std::sqrt(dot3(r, r));
        }
        // The lower bound prevents a division by zero, which an edge-on normal (n[2] = 0) would
        // cause above. Its x and y are 0 as well then, and the vertex gets the centre of the map.
        mag = std::fmax(1e-6f, mag);
        out[2 * v] = r[0] / (2.0f * mag) + 0.5f;
        out[2 * v + 1] = r[1] / (2.0f * mag) + 0.5f;
    }
}

/* Spot-light coordinates of every vertex, projected from the light. */
void spot_coordinates(const tt_net_rendition *rendition, const tt_light_entry *light, const tt_tristrip *shell,
                      float *out)
{
    const float *m = modelling_of(rendition);
    // The rotation that takes the light's direction onto +z.
    float rot[3][3];
    const float *d = light->direction;
    // A light pointing along -z has no unique rotation axis, since the cross product with +z
    // vanishes. A half turn about x is used instead. The general formula needs the direction to be
    // of unit length, because d[2] is taken as the cosine of the angle.
    if (d[2] <= -0.999999f) {
        const float half[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        std::memcpy(rot, half, sizeof rot);
    } else {
        // The axis is d x (0, 0, 1); its length is the sine of the angle and is used as such in
        // the matrix. For d = (1, 0, 0) the axis is (0, -1, 0), the last row of the matrix becomes
        // (1, 0, 0), and d lands on +z as wanted.
        float axis[3] = {d[1], -d[0], 0.0f};
        const float s = std::sqrt(dot3(axis, axis));
        const float c = d[2];
        if (s < 1e-7f) {
            const float id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            std::memcpy(rot, id, sizeof rot);
        } else {
            set3(axis, axis[0] / s, axis[1] / s, 0.0f);
            const float t = 1.0f - c, x = axis[0], y = axis[1], z = axis[2];
            const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                                   {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                                   {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
            std::memcpy(rot, r, sizeof rot);
        }
    }
    const float cutoff = std::fmax(1e-3f, light->outer_half_angle);
    // The cotangent of the cutoff brings the cone's edge to 1: with a cutoff of 45 degrees the
    // scale is 1, and a point 2 to the side at depth 2 gets 0.5 + 0.5 * 2 / 2 = 1, the texture's
    // edge. The lower bound on the cutoff prevents a division by tan(0).
    const float scale = static_cast<float>(1.0 / std::tan(cutoff * kPi / 180.0));
    // Points behind the light, or too close to its plane to divide by,
    // go far outside the falloff texture. (The transform's depth scale is
    // the depth buffer's largest value, a device unit: no distance here.)
    constexpr float threshold = 1e-6f;
    for (int32_t v = 0; v < shell->vertex_count; ++v) {
        float p[3];
        if (m)
            map_point(m, shell->points + 3 * v, p);
        else
            copy3(p, shell->points + 3 * v);
        set3(p, p[0] - light->position[0], p[1] - light->position[1], p[2] - light->position[2]);
        const float lx = dot3(rot[0], p), ly = dot3(rot[1], p), lz = dot3(rot[2], p);
        const float x = lx * scale, y = ly * scale, w = lz;
        if (w > threshold) {
            out[2 * v] = 0.5f + 0.5f * x / w;
            out[2 * v + 1] = 0.5f + 0.5f * y / w;
        } else {
            // Such a vertex is pushed out along its own sideways direction, to a distance of 100
            // from the texture's origin. The clamp then reads the dark border. A point exactly on
            // the axis has no direction and takes +x.
            float q[2] = {x, y};
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1]);
            if (length > 0.0f) {
                q[0] /= length;
                q[1] /= length;
            } else
                q[0] = 1.0f;
            out[2 * v] = q[0] * 100.0f;
            out[2 * v + 1] = q[1] * 100.0f;
        }
    }
}

// Gives pass p its own coordinate array, two floats per vertex, in place of whatever
// coordinates[p] pointed to. A generated_count above 0 is the mark that the plan owns the array;
// the caller's parameter arrays keep the count 0 and are not freed by the plan. Answers null for
// an empty shell, and the caller then computes nothing.
float *generate(tt_texture_pass_plan *plan, int32_t p, const tt_tristrip *shell)
{
    if (!shell || shell->vertex_count <= 0)
        return nullptr;
    plan->generated_count[p] = 2 * shell->vertex_count;
    plan->coordinates[p] = static_cast<float *>(pool_alloc_zeroed(plan->generated_count[p] * sizeof(float)));
    plan->width[p] = 2;
    plan->offset[p] = 0;
    return plan->coordinates[p];
}

// Releases the array that generate made and clears the count, so a second call does nothing.
// end_texture_pass calls it after each pass, and free_texture_pass_plan again for whatever is
// left. The count has to be intact up to this point, since the pool is told the size.
void free_generated(tt_texture_pass_plan *plan, int32_t p)
{
    if (plan->generated_count[p] > 0 && plan->coordinates[p])
        pool_free(static_cast<size_t>(plan->generated_count[p]) * sizeof(float), plan->coordinates[p]);
    if (plan->generated_count[p] > 0)
        plan->coordinates[p] = nullptr;
    plan->generated_count[p] = 0;
}

void free_bump(tt_texture_pass_plan *plan)
{
    for (float *&buffer : plan->bump) {
        if (buffer)
            pool_free(static_cast<size_t>(plan->bump_vertex_count) * 3 * sizeof(float), buffer);
        buffer = nullptr;
    }
    plan->bump_vertex_count = 0;
}

// Sets the blend function and turns blending on, with GL calls only where the cached state
// differs. During a shadow map pass it does nothing, so blending stays as it was. blend_back
// undoes it at the end of the pass.
void blend(tt_opengl_data *gl, GLenum source, GLenum destination)
{
    if (gl->shadow_map_pass)
        return;
    if (gl->blend_source != source || gl->blend_destination != destination) {
        glBlendFunc(source, destination);
        gl->blend_source = source;
        gl->blend_destination = destination;
    }
    if (gl->blending != 1) {
        glEnable(GL_BLEND);
        gl->blending = 1;
    }
}

void blend_back(tt_opengl_data *gl)
{
    if (gl->blend_source != GL_SRC_ALPHA || gl->blend_destination != GL_ONE_MINUS_SRC_ALPHA) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl->blend_source = GL_SRC_ALPHA;
        gl->blend_destination = GL_ONE_MINUS_SRC_ALPHA;
    }
    // Passes may turn blending on for themselves; afterwards it returns to what was asked for
    // outside them, held in blending_requested.
    const int32_t wanted = gl->blending_requested ? 1 : 0;
    if (gl->blending != wanted) {
        if (wanted)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        gl->blending = wanted;
    }
}

// GL applies this to the active unit, while the cache is indexed by `unit`. The two must agree, so
// select_unit has to come first or the cache goes wrong for both units. The same holds for
// texture_2d and generation.
void env_mode(tt_opengl_data *gl, int32_t unit, GLenum mode)
{
    if (gl->texture_env_mode[unit] == mode)
        return;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
    gl->texture_env_mode[unit] = mode;
}

void texture_2d(tt_opengl_data *gl, int32_t unit, bool on)
{
    if (gl->texture_2d_enabled[unit] == (on ? 1 : 0))
        return;
    if (on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    gl->texture_2d_enabled[unit] = on ? 1 : 0;
}

// Unlike env_mode and texture_2d this does not look at the cache before calling GL; it only
// records the result. end_texture_pass reads texture_gen_enabled to see whether there is anything
// to turn off. With `on` false the mode is ignored.
void generation(tt_opengl_data *gl, int32_t unit, GLenum mode, bool on)
{
    if (on) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, static_cast<GLint>(mode));
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, static_cast<GLint>(mode));
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        gl->texture_gen_mode[unit] = mode;
    } else {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    gl->texture_gen_enabled[unit] = on ? 1 : 0;
}

void bind(tt_opengl_data *gl, uint32_t name)
{
    // Name 0 stands for a pass without a loaded texture. The previous binding stays, as 0 would
    // bind GL's default texture.
    if (name == 0)
        return;
    glBindTexture(GL_TEXTURE_2D, name);
    gl->bound_texture = name;
}

// The colour control came with OpenGL 1.2, so older contexts skip it. GL_SINGLE_COLOR mixes the
// highlight into the colour before texturing, while GL_SEPARATE_SPECULAR_COLOR adds it after
// texturing.
void set_light_model_colour(tt_opengl_data *gl, GLenum control)
{
    if (gl->caps.version_1_2_or_later)
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, static_cast<GLint>(control));
}

const tt_material_rendition *side_material(const tt_net_rendition *rendition, uint32_t flags)
{
    // Back passes fall back to the front material when the face has no separate back one.
    if ((flags & PASS_BACK) && rendition->face->back)
        return rendition->face->back;
    return rendition->face->front;
}

void material_for_pass(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_texture_pass_plan *plan, int32_t p)
{
    // Interpolation passes get their material from set_texture_material in set_pass_units instead.
    if (plan->usage[p] == TEXTURE_PASS_INTERPOLATION)
        return;
    gl->functions.set_material(gl, rendition, side_material(rendition, plan->flags[p]), plan->diffuse[p],
                               plan->specular[p]);
}

/* The unit state of one pass (not a bump pair). */
void set_pass_units(tt_opengl_data *gl, tt_net_rendition *rendition, tt_texture_pass_plan *plan, int32_t p)
{
    // Here a pass changes GL state, and the switch in end_texture_pass undoes it by the same
    // usage. A state change added to one of them needs its counterpart in the other, or it leaks
    // into the next pass or the next shell.
    const int32_t usage = plan->usage[p];
    tt_texture *texture = plan->texture[p];
    if (plan->name[p] && usage != TEXTURE_PASS_BASE && usage != TEXTURE_PASS_INTERPOLATION) {
        select_unit(gl, 0);
        bind(gl, plan->name[p]);
        set_texture_unit_parameters(0, gl, rendition, texture,
                                    (plan->flags[p] & PASS_NO_TEXTURE_MATRIX) ? 0x100u : 0u, usage, plan->name[p]);
    }
    switch (usage) {
    case TEXTURE_PASS_BASE:
        if (plan->flags[p] & PASS_OVER_SPOT_LIGHTS) {
            glDisable(GL_COLOR_MATERIAL);
            gl->colour_material = 0;
            static const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
            // The white base reflects the ambient light white as well: the
            // framebuffer then holds the light that the texture passes
            // colour.
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
            // The cached colours are written along with the direct glMaterialfv calls, so that
            // they still tell what GL holds.
            set3(gl->front_diffuse, 1, 1, 1);
            set3(gl->back_diffuse, 1, 1, 1);
            set3(gl->specular, 0, 0, 0);
            if (gl->lighting_state == OPENGL_LIGHTING_OFF &&
                rendition->face->front_color != rendition->face->contrast_color) {
                glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
                set3(gl->ambient, 1, 1, 1);
            }
            GLfloat light_specular[4] = {0, 0, 0, 1};
            if (driver_config_bit(gl->config, XBIT_4142_WORKAROUND))
                light_specular[0] = 0.01f;
            glLightfv(GL_LIGHT0, GL_DIFFUSE, black);
            glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
            glEnable(GL_LIGHT0);
            glEnable(GL_LIGHTING);
        }
        break;
    case OPENGL_USE_DIFFUSE:
    case OPENGL_USE_FURTHER_DIFFUSE:
    case OPENGL_USE_BUMP:
        texture_2d(gl, 0, true);
        if ((texture && (texture->values & TEXTURE_VALUE_DECAL)) || (plan->flags[p] & PASS_OVER_SPOT_LIGHTS)) {
            // Over the white base and the spot passes the framebuffer holds
            // the light: the texture multiplies it (drawn with its alpha
            // it would paint the spot lights over).
            if (usage == OPENGL_USE_FURTHER_DIFFUSE || (plan->flags[p] & PASS_OVER_SPOT_LIGHTS)) {
                env_mode(gl, 0, GL_DECAL);
                // Source factor zero and destination factor source colour multiply the two: light
                // of 0.5 in the framebuffer under a texel of 0.8 becomes 0.4. A texel of 1 leaves
                // the light as it is.
                blend(gl, GL_ZERO, GL_SRC_COLOR);
            } else {
                env_mode(gl, 0, GL_MODULATE);
                blend(gl, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
        } else if (texture && (texture->options & TEXTURE_TRANSPARENT) && !gl->depth_peeling_pass) {
            env_mode(gl, 0, GL_MODULATE);
            blend(gl, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else
            env_mode(gl, 0, GL_MODULATE);
        // The coordinates come from GL in this case, as plan_side left the pass without an array.
        if (plan->flags[p] & PASS_OBJECT_LINEAR)
            generation(gl, 0, GL_OBJECT_LINEAR, true);
        break;
    case OPENGL_USE_SPECULAR: {
        // With one combined colour the highlight goes through the texture. Under separate specular
        // it would be added after texturing and the specular map would have no effect on it.
        set_light_model_colour(gl, GL_SINGLE_COLOR);
        select_unit(gl, 0);
        env_mode(gl, 0, GL_MODULATE);
        // Adds the highlight to the picture, weighted by the source alpha, and takes nothing away
        // from what lies beneath.
        blend(gl, GL_SRC_ALPHA, GL_ONE);
        glDisable(GL_LIGHTING);
        static const GLfloat black_ambient[4] = {0, 0, 0, 1};
        // With the ambient light and each light's diffuse part black, the highlight alone is left.
        // gl->ambient is deliberately not updated here: end_texture_pass restores the ambient
        // light from it.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black_ambient);
        const tt_light_list *lights = rendition->face->lights;
        int32_t n = 0;
        // Eight lights is the number OpenGL guarantees. The place in the list is the GL light
        // number, and end_texture_pass walks the list in the same way to give the colours back, so
        // both loops must keep the same order and limit.
        for (const tt_light_entry *light = lights ? lights->entries : nullptr; light && n < 8; light = light->next, ++n) {
            static const GLfloat black[4] = {0, 0, 0, 1};
            const GLfloat colour[4] = {light->color[0], light->color[1], light->color[2], 1};
            glLightfv(GL_LIGHT0 + static_cast<GLenum>(n), GL_DIFFUSE, black);
            glLightfv(GL_LIGHT0 + static_cast<GLenum>(n), GL_SPECULAR, colour);
        }
        glEnable(GL_LIGHTING);
        texture_2d(gl, 0, true);
        break;
    }
    case OPENGL_USE_ENVIRONMENT:
        texture_2d(gl, 0, true);
        if (plan->flags[p] & PASS_SPHERE_MAP)
            generation(gl, 0, GL_SPHERE_MAP, true);
        // The first pass has nothing beneath it to blend with, so it writes the texture directly.
        // Later ones blend by alpha over the passes before them.
        if (p != 0) {
            env_mode(gl, 0, GL_MODULATE);
            blend(gl, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else
            env_mode(gl, 0, GL_DECAL);
        break;
    case OPENGL_USE_SPOT_FALLOFF:
        texture_2d(gl, 0, plan->name[p] != 0);
        env_mode(gl, 0, GL_MODULATE);
        // Adds up the light of the spot passes over the base. Where the falloff texture is dark
        // the sum does not change, so cones may overlap in any order.
        blend(gl, GL_ONE, GL_ONE);
        if (plan->light[p])
            load_single_light(plan->light[p], gl);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        gl->perspective_hint[0] = GL_NICEST;
        // spot_coordinates gives final texture positions, which the rendition's texture matrix
        // would move away. It is set aside for this pass, and matrix_pushed tells end_texture_pass
        // that one pop is due.
        if (rendition->options && rendition->options->texture_matrix) {
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            plan->matrix_pushed = 1;
        }
        break;
    case TEXTURE_PASS_INTERPOLATION:
        texture_2d(gl, 0, true);
        gl->functions.set_texture_material(gl, rendition, rendition->face->front);
        break;
    default:
        break;
    }
}

// Draws bump and diffuse texture in one pass: unit 0 forms the dot product of the bump map's
// normal with the vertex's light vector, and unit 1 multiplies it by the partner's texture. Unit 0
// is made active again at the end, as the rest of the pass code expects.
void set_bump_pair(tt_opengl_data *gl, tt_net_rendition *rendition, tt_texture_pass_plan *plan, int32_t p)
{
    // The bump pass is p or p + 1 (its diffuse partner comes first).
    int32_t bump = p, partner = -1;
    // Called at the partner, p + 1 is the bump pass. Called at the bump pass itself there is no
    // partner, as happens when the plan starts with it.
    if (plan->usage[p] != OPENGL_USE_BUMP && p + 1 < plan->passes && plan->usage[p + 1] == OPENGL_USE_BUMP) {
        bump = p + 1;
        partner = p;
    }
    // The primary colour is each vertex's light vector, not a lit colour.
    gl->functions.lights_off(gl);
    set_light_model_colour(gl, GL_SINGLE_COLOR);
    const uint32_t matrix_flags = (plan->flags[p] & PASS_NO_TEXTURE_MATRIX) ? 0x100u : 0u;
    select_unit(gl, 0);
    bind(gl, plan->name[bump]);
    set_texture_unit_parameters(0, gl, rendition, plan->texture[bump], matrix_flags, OPENGL_USE_BUMP, plan->name[bump]);
    texture_2d(gl, 0, true);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    gl->texture_env_mode[0] = GL_COMBINE_ARB;
    // The dot product combiner computes 4 times the sum of (a - 0.5)(b - 0.5), so both inputs must
    // be packed from -1..1 into 0..1. tangent_light_colours does this for the vertex colours: the
    // normal (0.5, 0.5, 1) with the light (0.5, 0.5, 1) gives 4 * 0.25 = 1, full light.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_DOT3_RGB_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    select_unit(gl, 1);
    if (partner >= 0 && plan->name[partner]) {
        bind(gl, plan->name[partner]);
        set_texture_unit_parameters(1, gl, rendition, plan->texture[partner], matrix_flags, plan->usage[partner],
                                    plan->name[partner]);
    } else
        bind_plain_colour_texture(gl, rendition);
    texture_2d(gl, 1, true);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    gl->texture_env_mode[1] = GL_COMBINE_ARB;
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    // GL_PREVIOUS is the result of unit 0, so the brightness reaches this unit before the texture
    // multiplies it.
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    select_unit(gl, 0);
}

} // namespace

// Picks the falloff texture for the share of the cone that is fully lit, rounded down to a step of
// 1/20. An inner angle of 15 in a cutoff of 30 gives 10; 17 gives 11.33 and so 11. An inner angle
// as large as the cutoff, a cutoff that is not positive, and NaN in either take the last texture;
// a negative inner angle takes index 0.
int32_t spot_falloff_index(float inner, float cutoff)
{
    if (!(cutoff > 0.0f) || std::isnan(inner))
        return OPENGL_SPOT_FALLOFF_TEXTURES - 1;
    const double ratio = static_cast<double>(inner) / cutoff * 20.0;
    // Written as a negated comparison so that a NaN ratio also ends here and does not reach the
    // integer conversion below.
    if (!(ratio < 20.0))
        return OPENGL_SPOT_FALLOFF_TEXTURES - 1;
    if (ratio <= 0.0)
        return 0;
    return static_cast<int32_t>(ratio);
}

// Answers 1 only when the light's cone is shown to pass the bounding sphere by. Each case that
// cannot be decided answers 0, because a light drawn for nothing costs one pass while a light
// wrongly left out changes the picture.
int32_t spot_light_misses(const tt_bounding *bounding, const tt_light_entry *light)
{
    if (!light || light->kind != 2 || !bounding || (bounding->flags & BOUNDING_EMPTY))
        return 0;
    tt_bounding sphere;
    if (bounding->form == BOUNDING_SPHERE)
        sphere = *bounding;
    else if (!convert_bounding_volume(BOUNDING_SPHERE, &sphere, bounding))
        return 0;
    const float to[3] = {sphere.sphere.centre[0] - light->position[0], sphere.sphere.centre[1] - light->position[1],
                         sphere.sphere.centre[2] - light->position[2]};
    const float d = std::sqrt(dot3(to, to));
    const float radius = sphere.sphere.radius;
    // With the light inside the sphere some part of the shell may lie in any direction, so no
    // angle test applies.
    if (!(d >= radius) || d <= 0.0f)
        return 0;
    const float length = std::sqrt(dot3(light->direction, light->direction));
    if (length <= 0.0f)
        return 0;
    // The bounds keep rounding from pushing the value outside -1..1, where acos gives NaN.
    const double cosine = std::fmax(-1.0, std::fmin(1.0, dot3(light->direction, to) / (length * d)));
    const double a = std::acos(cosine) * 180.0 / kPi;
    // 90 - b is the angle at which the sphere appears from the light: with radius 1 at distance 2,
    // b = 60 and the sphere covers 30 degrees around its centre. A cone of 20 degrees therefore
    // misses it once the centre is 50 degrees or more off the axis.
    const double b = std::acos(std::fmin(1.0, static_cast<double>(radius) / d)) * 180.0 / kPi;
    return a >= 90.0 - b + light->outer_half_angle ? 1 : 0;
}

// Fills the plan in full before anything is drawn. The caller then repeats begin_texture_pass,
// drawing, and end_texture_pass until the last one answers 0, which also frees the plan's buffers.
void plan_texture_passes(tt_texture_pass_plan *plan, tt_net_rendition *rendition, float *parameters,
                         int32_t parameter_count, uint32_t shell_flags, const tt_bounding *bounding,
                         const tt_tristrip *shell)
{
    // Clearing sets all buffer pointers and counts to null without freeing them. A plan that still
    // owns buffers must go through free_texture_pass_plan before it is planned again.
    std::memset(plan, 0, sizeof *plan);
    plan->shader_preset = -1;
    plan->shell_parameters = parameters;
    tt_opengl_data *gl = opengl_data(rendition);
    const tt_face_rendition *face = rendition->face;
    if (!gl || !face || !face->front) {
        // Without a driver record or a front material there is still one plain pass, so that the
        // geometry gets drawn.
        add_pass(plan, TEXTURE_PASS_BASE, 0);
        plan->passes = plan->count;
        return;
    }
    const tt_transform_rendition *transform = rendition->transform;
    uint32_t side = 0;
    // Telling front from back needs a known handedness. Without one, side stays 0 and the passes
    // are drawn for both sides at once, with no culling of their own.
    if (transform && (transform->heuristics & HEURISTIC_HANDEDNESS)) {
        const bool differ = face->back && face->back != face->front &&
                            !materials_equal(&face->front->material, &face->back->material);
        if (differ && !(transform->flags & 0x80000000u))
            side = PASS_FRONT;
        else if (driver_config_bit(gl->config, XBIT_BAD_TWO_SIDED_LIGHTING))
            side = PASS_FRONT | PASS_BAD_TWO_SIDED;
    }
    // The back material gets passes only when side is exactly PASS_FRONT: its extra flag makes the
    // other case fail this test. PASS_FRONT alone is set only when face->back exists, which is why
    // it may be used here unchecked. When the front passes fill the plan, the back is not tried.
    if (plan_side(plan, rendition, gl, &face->front->material, side, parameters, parameter_count, shell_flags,
                  bounding, shell) &&
        side == PASS_FRONT)
        plan_side(plan, rendition, gl, &face->back->material, PASS_BACK, parameters, parameter_count, shell_flags,
                  bounding, shell);
    plan->current = 0;
    plan->passes = plan->count;
}

// Sets GL up for the pass plan->current; the caller then draws the shell and calls
// end_texture_pass, which relies on the plan still standing at the same pass. The answer is 1 in
// each case, also when there is nothing to set up.
int32_t begin_texture_pass(tt_net_rendition *rendition, tt_texture_pass_plan *plan, const tt_tristrip *shell)
{
    tt_opengl_data *gl = opengl_data(rendition);
    const int32_t p = plan->current;
    if (!gl || p >= plan->passes || !rendition->face)
        return 1;
    tt_face_rendition *face = rendition->face;

    // 1. Shader preset of the front material's first diffuse texture.
    plan->shader_preset = -1;
    if (face->front && face->front->material.diffuse_textures) {
        // The preset is taken from the front material's first diffuse texture for each pass,
        // whichever texture or side the pass itself draws.
        const tt_color_spec_item *item = face->front->material.diffuse_textures;
        const char *name = item->name.text;
        int32_t preset = 0;
        if (name && shader_preset_of(name, &preset))
            plan->shader_preset = preset;
    }

    // 2. Lighting and colour.
    if (gl->line_identity != face->serial || p != 0) {
        if (lighting_wanted(rendition)) {
            const tt_light_list *lights = face->lights;
            // Reloading the lights is needed when they were off, when the list is another one, or
            // when the ambient light changed. Otherwise they are still in GL and only need
            // enabling.
            if (gl->lighting_state != OPENGL_LIGHTING_ON || gl->light_list_identity != lights->serial ||
                gl->ambient[0] != face->ambient[0] || gl->ambient[1] != face->ambient[1] ||
                gl->ambient[2] != face->ambient[2])
                gl->functions.load_lights(gl, rendition, lights);
            else
                glEnable(GL_LIGHTING);
            gl->lighting_state = OPENGL_LIGHTING_ON;
            material_for_pass(gl, rendition, plan, p);
        } else {
            const tt_material_rendition *material = face->front;
            gl->functions.lights_off(gl);
            // An opaque, untextured face whose front and contrast colours agree needs no material,
            // only its colour. The other cases go through the material with the colours of the
            // pass.
            if (material->material.opacity < 1.0f || plan->texture[p] || face->front_color != face->contrast_color)
                material_for_pass(gl, rendition, plan, p);
            else {
                // In xor mode the contrast colour is folded in, so that drawing over a pixel of
                // the contrast colour yields the front colour.
                const uint32_t colour = gl->xor_mode ? face->front_color ^ face->contrast_color : face->front_color;
                if (gl->colour != colour) {
                    opengl_send_colour(gl, colour);
                    gl->colour = colour;
                }
            }
        }
        // After a later pass GL holds that pass's colours, not those the face starts with. The -1
        // makes the next first pass set everything up again, even for the same face.
        gl->line_identity = p == 0 ? face->serial : -1;
    }

    // 3. The units of the pass.
    if (plan->shader_preset < 0) {
        if ((plan->flags[p] & PASS_BUMP_PAIR) && gl->caps.active_texture)
            set_bump_pair(gl, rendition, plan, p);
        else
            set_pass_units(gl, rendition, plan, p);
    }
    if (plan->usage[p] == OPENGL_USE_ENVIRONMENT && (plan->flags[p] & PASS_DRIVER_COORDINATES) && shell) {
        // The coordinates must be in the plan before the caller draws, as the emitters take them
        // from there. If none could be made, the pass goes on without them.
        if (float *out = generate(plan, p, shell))
            environment_coordinates(rendition, gl, plan->texture[p], shell, out);
    } else if (plan->usage[p] == OPENGL_USE_SPOT_FALLOFF && plan->light[p] && shell) {
        if (float *out = generate(plan, p, shell))
            spot_coordinates(rendition, plan->light[p], shell, out);
    }

    // 4. Sides.
    if (plan->flags[p] & (PASS_FRONT | PASS_BACK)) {
        glEnable(GL_CULL_FACE);
        gl->culling = 1;
        const GLenum culled = (plan->flags[p] & PASS_BACK) ? GL_FRONT : GL_BACK;
        glCullFace(culled);
        gl->culled_face = culled;
        // Both sides name the front winding: the end of a back pass
        // restores the transform's own culling, whose front winding may
        // be the other one.
        {
            uint32_t handedness = rendition->transform->heuristics & HEURISTIC_HANDEDNESS;
            const tt_matrix *complete = rendition->transform->complete;
            // A mirroring transform reverses the winding of triangles on the screen, so front and
            // back would change places. Flipping the handedness makes up for it.
            if (complete && determinant_3x3(complete->elements) < 0.0f)
                handedness ^= HEURISTIC_HANDEDNESS;
            const GLenum front = (handedness & HEURISTIC_HANDEDNESS_RIGHT) ? GL_CCW : GL_CW;
            glFrontFace(front);
            gl->front_face = front;
        }
    }

    // 5. The shader material.
    if (plan->shader_preset >= 0) {
        // Example: 0x00FF8000 gives red 1.0, green 128 / 255 = 0.502 and blue 0.
        const uint32_t c = face->front_color;  // bytes blue, green, red, alpha
        apply_shader_material(plan->shader_preset, ((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f,
                              (c & 0xFF) / 255.0f);
    }
    return 1;
}

// Undoes the state of the current pass and moves on. The answer is 1 while passes remain and 0
// when the plan is finished, in which case its buffers are already freed.
int32_t end_texture_pass(tt_net_rendition *rendition, tt_texture_pass_plan *plan)
{
    tt_opengl_data *gl = opengl_data(rendition);
    int32_t p = plan->current;
    if (!gl || p >= plan->passes) {
        free_texture_pass_plan(plan);
        return 0;
    }
    const tt_face_rendition *face = rendition->face;

    // 1. The shader material.
    const tt_camera *camera = rendition->transform ? rendition->transform->camera : nullptr;
    end_shader_material(gl->viewing_matrix, camera ? camera->field_width : 1.0);
    // 2. Sides.
    if (plan->flags[p] & (PASS_BACK | PASS_BAD_TWO_SIDED))
        gl->functions.set_culling(gl, rendition->transform, 0);

    // 3. By usage.
    switch (plan->usage[p]) {
    case TEXTURE_PASS_BASE:
        // Lighting that is off according to the cache may still have been turned on directly by
        // the white base of set_pass_units. These are the conditions under which it is turned off
        // again.
        if (gl->lighting_state == OPENGL_LIGHTING_OFF && face->front_color != face->contrast_color) {
            glDisable(GL_LIGHT0);
            glDisable(GL_LIGHTING);
        }
        break;
    case OPENGL_USE_DIFFUSE:
    case OPENGL_USE_FURTHER_DIFFUSE:
        blend_back(gl);
        // The cache tells whether this pass had generated coordinates. Left on, GL would ignore
        // the coordinate arrays of later passes.
        if (gl->texture_gen_enabled[0])
            generation(gl, 0, GL_OBJECT_LINEAR, false);
        select_unit(gl, 0);
        texture_2d(gl, 0, false);
        break;
    case TEXTURE_PASS_INTERPOLATION:
        select_unit(gl, 0);
        texture_2d(gl, 0, false);
        break;
    case OPENGL_USE_SPECULAR: {
        set_light_model_colour(gl, GL_SEPARATE_SPECULAR_COLOR);
        blend_back(gl);
        glDisable(GL_LIGHTING);
        // The cached ambient light is still the one from before the specular pass, which set black
        // in GL without recording it.
        const GLfloat ambient[4] = {gl->ambient[0], gl->ambient[1], gl->ambient[2], 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        int32_t n = 0;
        const tt_light_list *lights = face->lights;
        for (const tt_light_entry *light = lights ? lights->entries : nullptr; light && n < 8; light = light->next, ++n) {
            const GLfloat colour[4] = {light->color[0], light->color[1], light->color[2], 1};
            glLightfv(GL_LIGHT0 + static_cast<GLenum>(n), GL_DIFFUSE, colour);
            glLightfv(GL_LIGHT0 + static_cast<GLenum>(n), GL_SPECULAR, colour);
        }
        glEnable(GL_LIGHTING);
        texture_2d(gl, 0, false);
        break;
    }
    case OPENGL_USE_ENVIRONMENT:
        if (plan->flags[p] & PASS_SPHERE_MAP)
            generation(gl, 0, GL_SPHERE_MAP, false);
        blend_back(gl);
        texture_2d(gl, 0, false);
        break;
    case OPENGL_USE_SPOT_FALLOFF:
        // The single light loaded for this pass took the place of the normal ones in GL. Marking
        // the lighting as off makes the next lit pass load the full light list again instead of
        // just enabling it.
        blend_back(gl);
        gl->functions.lights_off(gl);
        gl->lighting_state = OPENGL_LIGHTING_OFF;
        if (plan->matrix_pushed) {
            glMatrixMode(GL_TEXTURE);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            plan->matrix_pushed = 0;
        }
        texture_2d(gl, 0, false);
        break;
    default:
        break;
    }
    // The vertices have been sent by now, so the generated coordinates can go before the next pass
    // makes its own.
    free_generated(plan, p);

    // 4. Bump pair.
    if (plan->flags[p] & PASS_BUMP_PAIR) {
        set_light_model_colour(gl, GL_SEPARATE_SPECULAR_COLOR);
        // p moves to the bump pass here, so the advance at the end skips both passes of the pair.
        // The steps before this one still refer to the partner, whose usage chose the clean-up
        // above.
        if (plan->usage[p] != OPENGL_USE_BUMP && p + 1 < plan->passes && plan->usage[p + 1] == OPENGL_USE_BUMP)
            ++p;  // the bump pass was drawn with its partner
        // Unit 1 comes before unit 0 so that unit 0 is active when the loop ends. The calls go to
        // GL without asking the cache, and the cached values are then set to match.
        if (gl->caps.active_texture)
            for (int32_t unit = 1; unit >= 0; --unit) {
                select_unit(gl, unit);
                glDisable(GL_TEXTURE_CUBE_MAP);
                glDisable(GL_TEXTURE_2D);
                gl->texture_2d_enabled[unit] = 0;
                glDisable(GL_TEXTURE_GEN_S);
                glDisable(GL_TEXTURE_GEN_T);
                glDisable(GL_TEXTURE_GEN_R);
                gl->texture_gen_enabled[unit] = 0;
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                gl->texture_env_mode[unit] = GL_MODULATE;
            }
        glMatrixMode(GL_MODELVIEW);
        // The tangent arrays serve the pair alone and are freed as soon as the next pass is not
        // part of one.
        if (p + 1 >= plan->passes || !(plan->flags[p + 1] & PASS_BUMP_PAIR))
            free_bump(plan);
    }

    // 5. Advance.
    plan->current = p + 1;
    if (plan->current >= plan->passes) {
        free_texture_pass_plan(plan);
        return 0;
    }
    return 1;
}

// May be called more than once, as both helpers clear what they free, and it may also end a plan
// early. The plan must have been through plan_texture_passes, or the counts and pointers are
// meaningless.
void free_texture_pass_plan(tt_texture_pass_plan *plan)
{
    for (int32_t p = 0; p < plan->count && p < TEXTURE_PASS_LIMIT; ++p)
        free_generated(plan, p);
    free_bump(plan);
}

void triangle_tangent_frame(const float *p0, const float *p1, const float *p2, const float *c0, const float *c1,
                            const float *c2, float tangent[3], float binormal[3], float normal[3])
{
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float s1 = c1[0] - c0[0], t1 = c1[1] - c0[1], s2 = c2[0] - c0[0], t2 = c2[1] - c0[1];
    // Twice the signed area of the triangle in texture space. Near zero the coordinates coincide
    // or lie on a line and give no direction, so a fixed frame along x, y and z is answered.
    const float d = s1 * t2 - s2 * t1;
    if (std::fabs(d) < 0.0001f) {
        set3(tangent, 1, 0, 0);
        set3(binormal, 0, 1, 0);
        set3(normal, 0, 0, 1);
        return;
    }
    const float r = 1.0f / d;
    float t[3], b[3], n[3];
    for (int32_t i = 0; i < 3; ++i) {
        // Solves e1 = s1 t + t1 b and e2 = s2 t + t2 b for t and b, the changes in position per
        // unit of each coordinate. With e1 = (2, 0, 0), e2 = (0, 2, 0) and the coordinates (0, 0),
        // (1, 0), (0, 1), d is 1, t = (2, 0, 0) and b = (0, 2, 0).
        t[i] = (t2 * e1[i] - t1 * e2[i]) * r;
        b[i] = (s1 * e2[i] - s2 * e1[i]) * r;
    }
    cross3(t, b, n);
    // The frame as a 3 x 3 matrix (rows t, b, n), inverted; its rows are the axes.
    const float m[9] = {t[0], t[1], t[2], b[0], b[1], b[2], n[0], n[1], n[2]};
    const float c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
    const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (std::fabs(det) < 1e-12f) {
        set3(tangent, 1, 0, 0);
        set3(binormal, 0, 1, 0);
        set3(normal, 0, 0, 1);
        return;
    }
    // Inverse = adjugate / det; the adjugate's rows are the columns of the cofactor matrix.
    const float inv[9] = {c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                          c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                          c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
    set3(tangent, inv[0], inv[1], inv[2]);
    set3(binormal, -inv[3], -inv[4], -inv[5]);
    set3(normal, inv[6], inv[7], inv[8]);
    normalise3(tangent);
    normalise3(binormal);
    normalise3(normal);
}

// Adds the frame of each triangle to its three vertices, so that vertices shared by several
// triangles get a blend of them. The sums are left unscaled; tangent_light_colours normalises
// them. Each output must have room for three floats per vertex.
void shell_tangent_frames(float *outputs[3], const tt_tristrip *shell, const float *parameters, int32_t width)
{
    if (!shell || !shell->points || shell->vertex_count <= 0)
        return;
    const size_t n = static_cast<size_t>(shell->vertex_count);
    for (int32_t k = 0; k < 3; ++k)
        std::memset(outputs[k], 0, n * 3 * sizeof(float));
    // Without usable coordinates the outputs stay zero. tangent_light_colours then yields (0.5,
    // 0.5, 0.5) for a vertex, a light vector of zero.
    if (!parameters || width < 2 || !shell->lengths || !shell->vertex_indices)
        return;
    const int32_t *index = shell->vertex_indices;
    for (int32_t s = 0; s < shell->strip_count; ++s) {
        const int32_t length = shell->lengths[s];
        // A negative length marks a fan of that many vertices, and a positive one a strip. The
        // index pointer moves on by the absolute value in both cases.
        const int32_t count = length < 0 ? -length : length;
        for (int32_t k = 2; k < count; ++k) {
            int32_t a, b, c;
            if (length < 0) {  // fan
                a = index[0], b = index[k - 1], c = index[k];
            } else if (k % 2 == 0) {
                a = index[k - 2], b = index[k - 1], c = index[k];
            } else {
                // Each second triangle of a strip runs the other way round, so two vertices change
                // places: the strip 0, 1, 2, 3 gives (0, 1, 2) and then (2, 1, 3), both with the
                // same winding.
                a = index[k - 1], b = index[k - 2], c = index[k];
            }
            // A triangle with an index outside the shell is passed over; its neighbours in the
            // strip still count.
            if (a < 0 || b < 0 || c < 0 || a >= shell->vertex_count || b >= shell->vertex_count ||
                c >= shell->vertex_count)
                continue;
            float frame[3][3];
            triangle_tangent_frame(shell->points + 3 * a, shell->points + 3 * b, shell->points + 3 * c,
                                   parameters + static_cast<size_t>(width) * a,
                                   parameters + static_cast<size_t>(width) * b,
                                   parameters + static_cast<size_t>(width) * c, frame[0], frame[1], frame[2]);
            for (const int32_t v : {a, b, c})
                for (int32_t axis = 0; axis < 3; ++axis)
                    for (int32_t i = 0; i < 3; ++i)
                        outputs[axis][3 * v + i] += frame[axis][i];
        }
        index += count;
    }
}

// Writes the direction to the light, seen in each vertex's tangent frame, as a colour into
// outputs[3]. The first three outputs must already hold the sums from shell_tangent_frames and are
// left unchanged. Only the first light of the list is used.
void tangent_light_colours(const tt_net_rendition *rendition, float *outputs[4], const tt_tristrip *shell)
{
    if (!shell || shell->vertex_count <= 0)
        return;
    const tt_light_entry *light =
        rendition->face && rendition->face->lights ? rendition->face->lights->entries : nullptr;
    const tt_camera *camera = rendition->transform ? rendition->transform->camera : nullptr;
    // The way towards the light: a distant light's direction points at it,
    // a spot light's along its beam.
    float towards[3] = {0, 0, -1};
    if (light && light->kind == LIGHT_SPOT)
        set3(towards, -light->direction[0], -light->direction[1], -light->direction[2]);
    else if (light)
        copy3(towards, light->direction);
    normalise3(towards);
    for (int32_t v = 0; v < shell->vertex_count; ++v) {
        const float *p = shell->points ? shell->points + 3 * v : nullptr;
        float t[3], b[3], n[3], l[3];
        copy3(t, outputs[0] + 3 * v);
        copy3(b, outputs[1] + 3 * v);
        copy3(n, outputs[2] + 3 * v);
        normalise3(t);
        normalise3(b);
        normalise3(n);
        // The map's normals stand out of the side that is seen.
        if (camera && p) {
            const float eye[3] = {camera->position[0] - p[0], camera->position[1] - p[1], camera->position[2] - p[2]};
            if (dot3(n, eye) < 0.0f)
                set3(n, -n[0], -n[1], -n[2]);
        }
        copy3(l, towards);
        if (light && light->kind == LIGHT_LOCAL && p) {
            // A local light lies in a different direction from each vertex, so the shared
            // direction is replaced here. Without points the shared one stays.
            set3(l, light->position[0] - p[0], light->position[1] - p[1], light->position[2] - p[2]);
            normalise3(l);
        }
        float *c = outputs[3] + 3 * v;
        // Packs each component from -1..1 into 0..1, as GL clamps colours below zero: -1 becomes
        // 0, 0 becomes 0.5 and 1 stays 1. The combiner set up in set_bump_pair undoes the packing.
        set3(c, dot3(t, l) * 0.5f + 0.5f, dot3(b, l) * 0.5f + 0.5f, dot3(n, l) * 0.5f + 0.5f);
    }
}
