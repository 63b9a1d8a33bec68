/*
 * opengl_dc_textured.cpp - textured, per-vertex coloured triangles in
 * device coordinates. GL textures and lights work in world space, so the
 * points go back through the inverse of the camera-to-device matrix and
 * are drawn as a temporary triangle-strip set by the table's strip drawer.
 * When the rendition has more lights than the card, or spot lights that
 * GL would light per pixel, the vertices are lit in software and the
 * strip is drawn with those colours and no GL lights. On a display that
 * checks texture sizes, a texture larger than GL takes draws nothing.
 */
#include <GL/gl.h>

#include <cstring>

#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/clipped_drawing.h"
#include "update/device_projection.h"
#include "draw/software_lighting.h"
#include "geometry/shell.h"
#include "math/compute_matrix.h"
#include "opengl/opengl_dc_textured.h"
#include "opengl/opengl_internal.h"
#include "opengl/opengl_options.h"
#include "opengl/opengl_prepare.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "attributes/driver_options.h"
#include "update/net_rendition.h"

namespace {

bool has_spot_light(const tt_light_list *lights)
{
    for (const tt_light_entry *e = lights ? lights->entries : nullptr; e; e = e->next)
        if (e->kind == LIGHT_SPOT)
            return true;
    return false;
}

/* Whether the front material's texture image exceeds the largest texture
 * GL takes. */
bool texture_too_large(const tt_opengl_data *gl, const tt_net_rendition *rendition)
{
    const tt_face_rendition *face = rendition->face;
    const tt_color_spec_item *first = face && face->front ? face->front->material.diffuse_textures : nullptr;
    const tt_texture *texture = first ? first->definition : nullptr;
    const tt_image *image = texture ? texture->image : nullptr;
    const int32_t largest = gl->largest_texture_size;
    return image && largest > 0 && (image->width > largest || image->height > largest);
}

int32_t light_count(const tt_light_list *lights)
{
    int32_t n = 0;
    for (const tt_light_entry *e = lights ? lights->entries : nullptr; e; e = e->next)
        ++n;
    return n;
}

/* p' = (x, y, z, 1) M (the matrices take row vectors, translation in
 * elements 12 to 14), divided by its w. */
void transform_point(const float *m, const float *p, float *out)
{
    float r[4];
    for (int32_t i = 0; i < 4; ++i)
        r[i] = p[0] * m[i] + p[1] * m[4 + i] + p[2] * m[8 + i] + m[12 + i];
    const float w = r[3] != 0.0f ? r[3] : 1.0f;
    out[0] = r[0] / w;
    out[1] = r[1] / w;
    out[2] = r[2] / w;
}

/* A device plane as a world plane: the camera-to-device matrix times the
 * plane as a column. */
void world_plane(const float *device, const float *plane, float *out)
{
    for (int32_t c = 0; c < 4; ++c)
        out[c] = device[4 * c] * plane[0] + device[4 * c + 1] * plane[1] + device[4 * c + 2] * plane[2] +
                 device[4 * c + 3] * plane[3];
}

} // namespace

int32_t opengl_textured_dc_triangle_count(int32_t count)
{
    return count >= 1 ? (count >= 3 ? count - 2 : 0) : -count / 3;
}

void opengl_draw_dc_textured_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                          const float *normals, const float *colors, const float *parameters,
                                          int32_t width, intptr_t flags)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !points)
        return;
    const tt_plane_list *sets = nullptr;
    if (opengl_route_primitive(gl, rendition, &sets) == opengl_route::too_many_planes) {
        clip_draw_triangles(rendition, count, points, nullptr, normals, colors, parameters, width, flags, 0x24);
        return;
    }
    const int32_t triangles = opengl_textured_dc_triangle_count(count);
    const int32_t vertices = count >= 1 ? count : 3 * triangles;
    if (triangles <= 0)
        return;
    if (gl->textured_dc) {
        // Reached again from the strip drawer: the same triangles, coloured
        // without texture, so that the strip is not lost.
        const int32_t total = count >= 1 ? count : 3 * triangles;
        if (!colors) {
            opengl_draw_dc_polytriangle(rendition, count, points);
            return;
        }
        auto *packed = static_cast<uint32_t *>(pool_alloc(static_cast<size_t>(total) * sizeof(uint32_t)));
        for (int32_t i = 0; i < total; ++i) {
            uint32_t word = 0;
            for (int32_t c = 0; c < 4; ++c) {
                float v = colors[4 * i + c];
                v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                const auto byte = static_cast<uint32_t>(v * 255.0f + 0.5f);
                const int32_t shift[4] = {16, 8, 0, 24};  // red, green, blue, alpha
                word |= byte << shift[c];
            }
            packed[i] = word;
        }
        opengl_draw_dc_gouraud_polytriangle(rendition, count, points, packed);
        pool_free(static_cast<size_t>(total) * sizeof(uint32_t), packed);
        return;
    }
    // A texture GL cannot take draws nothing.
    if ((opengl_debug_word(rendition->display) & OPENGL_OPTION_TEXTURE_SIZE_CHECK) && texture_too_large(gl, rendition))
        return;
    // Lit in software: more lights than the card has, or spot lights lit
    // per pixel ("spotlight interpolation = pixel", unless the card's
    // configuration sends spot lights through GL lighting): their texture
    // passes do not combine with the triangles' own texture.
    const tt_light_list *lights = rendition->face ? rendition->face->lights : nullptr;
    const bool spots_by_gl = gl->spot_lights_by_gl[0] || gl->spot_lights_by_gl[1] ||
                             (rendition->display->options.switches & DRIVER_SWITCH_SPOTLIGHT_INTERPOLATION);
    const bool software_lit =
        lights && ((gl->largest_light_count >= 0 && light_count(lights) > gl->largest_light_count) ||
                   (!spots_by_gl && has_spot_light(lights)));

    // A private rendition (the caller's stays as it is) with the
    // camera-to-device matrix and its inverse.
    tt_net_rendition *clone = clone_net_rendition(rendition);
    const tt_matrix *present = device_projection_matrix(clone);
    const bool usable = present && determinant_3x3(present->elements) != 0.0f;
    if (!usable && !build_device_projection_matrix(&clone)) {
        free_net_rendition(clone);
        return;
    }
    tt_matrix *built = device_projection_matrix(clone);
    if (!built) {
        free_net_rendition(clone);
        return;
    }
    // The inverse of a private copy, completed here: the built record's
    // flags need not describe its projection.
    tt_matrix device_record;
    std::memcpy(&device_record, built, sizeof device_record);
    device_record.reference_count = 1;
    device_record.cached = nullptr;
    device_record.flags |= MATRIX_ROTATION | MATRIX_SCALE | MATRIX_TRANSLATION | MATRIX_PERSPECTIVE;
    device_record.inverse_state = 0;
    matrix_complete_adjoint(&device_record);
    const tt_matrix *device = &device_record;

    // It draws world points: no culling, the complete matrix the
    // camera-to-device matrix.
    clone = modify_transform_rendition(clone);
    tt_transform_rendition *transform = clone->transform;
    transform->flags &= ~(TRANSFORM_CULL_BACK_FACES | TRANSFORM_MODELLING | TRANSFORM_OUT_OF_PLANE);
    transform->serial = next_rendition_serial(clone->display);
    {
        const uint32_t mode = transform->flags & TRANSFORM_DEVICE_MODE;
        transform->flags &= ~TRANSFORM_DEVICE_MODE;
        load_rendition_matrix(clone, device);
        clone->transform->flags |= mode | TRANSFORM_DEVICE_MATRIX_BUILT;
    }

    // The temporary set.
    const size_t n = static_cast<size_t>(vertices);
    auto *world = static_cast<float *>(pool_alloc_zeroed(n * 4 * sizeof(float)));
    auto *vertex_colors = static_cast<float *>(pool_alloc_zeroed(n * 4 * sizeof(float)));
    auto *indices = static_cast<int32_t *>(pool_alloc(n * sizeof(int32_t)));
    const int32_t strips = count >= 1 ? 1 : triangles;
    auto *lengths = static_cast<int32_t *>(pool_alloc(static_cast<size_t>(strips) * sizeof(int32_t)));
    for (size_t i = 0; i < n; ++i) {
        const float p[3] = {points[i].x, points[i].y, points[i].z};
        transform_point(device->inverse, p, world + 3 * i);
        indices[i] = static_cast<int32_t>(i);
    }
    for (int32_t s = 0; s < strips; ++s)
        lengths[s] = count >= 1 ? count : 3;

    bool have_colors = colors != nullptr;
    if (colors)
        for (size_t i = 0; i < n; ++i)
            std::memcpy(vertex_colors + 3 * i, colors + 4 * i, 3 * sizeof(float));
    if (software_lit) {
        // Lit here, drawn unlit: the light list leaves the clone.
        const tt_material *material = rendition->face->front ? &rendition->face->front->material : nullptr;
        for (size_t i = 0; i < n && material; ++i) {
            float plane[4], result[4];
            const float *normal = nullptr;
            if (normals) {
                world_plane(device->elements, normals + 4 * i, plane);
                // A normal the matrix flattens lights nothing: the colour stays unlit.
                if (plane[0] != 0.0f || plane[1] != 0.0f || plane[2] != 0.0f)
                    normal = plane;
            }
            compute_lit_color_at(clone, lights, material, world + 3 * i, colors ? colors + 4 * i : nullptr, normal,
                                 parameters ? parameters + static_cast<size_t>(width) * i : nullptr, width, result);
            std::memcpy(vertex_colors + 3 * i, result, 3 * sizeof(float));
        }
        have_colors = material != nullptr || have_colors;
        clone = modify_face_rendition(clone);
        release_light_list(clone->face->lights);
        clone->face->lights = nullptr;
        clone->face->serial = next_rendition_serial(clone->display);
        clone = modify_transform_rendition(clone);
        clone->transform->flags &= ~(TRANSFORM_SOFTWARE_LIGHTING | TRANSFORM_HARDWARE_LIGHTING);
    } else if ((clone->transform->flags & TRANSFORM_SOFTWARE_LIGHTING) &&
               !(clone->transform->flags & TRANSFORM_HARDWARE_LIGHTING)) {
        clone = modify_transform_rendition(clone);
        clone->transform->flags |= TRANSFORM_HARDWARE_LIGHTING;
    }

    tt_tristrip set{};
    set.strip_count = strips;
    set.vertex_entry_count = vertices;
    set.lengths = lengths;
    set.vertex_indices = indices;
    set.vertex_count = vertices;
    set.points = world;
    set.colors = have_colors ? vertex_colors : nullptr;
    set.parameters = const_cast<float *>(parameters);
    set.parameter_width = parameters ? width : 0;
    set.color_interpolation = have_colors ? 1 : 0;
    set.texture_flags = static_cast<int32_t>(flags);
    set.strip_flags = 0x1840;
    set.region = -1;
    set.reference_count = 1;

    gl->textured_dc = 1;
    tt_driver_actions *actions = rendition->display->actions ? rendition->display->actions
                                                             : &rendition->display->own_actions;
    if (actions->draw_3d_tristrip)
        actions->draw_3d_tristrip(clone, &set);
    gl->textured_dc = 0;

    pool_free(n * 4 * sizeof(float), world);
    pool_free(n * 4 * sizeof(float), vertex_colors);
    pool_free(n * sizeof(int32_t), indices);
    pool_free(static_cast<size_t>(strips) * sizeof(int32_t), lengths);
    free_net_rendition(clone);
}
