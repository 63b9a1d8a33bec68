/*
 * antialiased_segments.cpp - thin segments as textured quads with an alpha
 * falloff across their width (see antialiased_segments.h).
 *
 * Relies on texture definitions (attributes/textures), image records
 * (geometry/image), materials and the net rendition. Segments arrive in
 * the hundreds per call at most (one polyline element); the three vertex
 * arrays are sized once per call.
 */
#include "draw/antialiased_segments.h"

#include <cmath>
#include <vector>

#include "attributes/attribute_words.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "geometry/image.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Flags of the falloff texture's list entry: written with its colour, and
 * the entry that stands alone in the list. */
constexpr uint32_t FALLOFF_SPEC_ITEM_FLAGS = SPEC_ITEM_COLOR | 0x8;

/* Half the quad's width, pixels. */
constexpr float QUAD_HALF_WIDTH = 2.0f;

constexpr uint8_t TILING_CLAMP = 1;
constexpr uint8_t INTERPOLATION_BILINEAR = 1;
constexpr uint8_t DECIMATION_OFF = 0;

/* A material that draws only `texture` modulated by the colour word
 * `color` (bytes blue, green, red, alpha). */
void make_falloff_material(tt_material *material, tt_texture *texture, uint32_t color)
{
    for (tt_texture *&slot : material->textures) {
        if (slot)
            release_reference(&slot->header);
        slot = nullptr;
    }
    free_color_spec_items(material->diffuse_textures);
    material->diffuse_textures = new_color_spec_item(texture);
    material->diffuse_textures->flags |= FALLOFF_SPEC_ITEM_FLAGS;
    material->diffuse[0] = static_cast<float>((color >> 16) & 0xff) / 255.0f;
    material->diffuse[1] = static_cast<float>((color >> 8) & 0xff) / 255.0f;
    material->diffuse[2] = static_cast<float>(color & 0xff) / 255.0f;
    material->flags |= MATERIAL_DIFFUSE | MATERIAL_DIFFUSE_TEXTURE;
}

/* The clone the quads are drawn with (count 1, the caller's). */
tt_net_rendition *falloff_rendition(tt_net_rendition *rendition, tt_texture *texture)
{
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = modify_transform_rendition(r);
    r->transform->face_displacement = 0.0f;
    r = modify_face_rendition(r);
    const uint32_t color = r->line->color;
    make_falloff_material(&r->face->front->material, texture, color);
    r->face->front->texture_flag = RENDITION_YES;
    if (r->face->back != r->face->front) {
        make_falloff_material(&r->face->back->material, texture, color);
        r->face->back->texture_flag = RENDITION_YES;
    }
    return r;
}

/* The segments handed to the plain polyline of the table in use, with
 * anti-aliased lines no longer asked for. */
void draw_without_antialiasing(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    tt_net_rendition *r = clone_net_rendition(rendition);
    r = modify_options_rendition(r);
    r->options->anti_alias = static_cast<uint16_t>(r->options->anti_alias & ~ANTI_ALIAS_LINES);
    r->display->actions->draw_dc_polyline(r, -2 * count, points);
    free_net_rendition(r);
}

} // namespace

tt_texture *line_falloff_texture(tt_display *display)
{
    if (!display)
        return nullptr;
    if (display->line_falloff_texture)
        return reinterpret_cast<tt_texture *>(display->line_falloff_texture);
    tt_texture *t = copy_texture_definition(nullptr);
    t->options |= TEXTURE_RESOLVED | TEXTURE_TILING | TEXTURE_INTERPOLATION | TEXTURE_DECIMATION;
    t->tiling = TILING_CLAMP;
    t->interpolation = INTERPOLATION_BILINEAR;
    t->decimation = DECIMATION_OFF;
    uint8_t pixels[4 * 8];
    for (int row = 0; row < 8; ++row) {
        pixels[4 * row + 0] = 255;
        pixels[4 * row + 1] = 255;
        pixels[4 * row + 2] = 255;
        pixels[4 * row + 3] = LINE_FALLOFF_ALPHA[row];
    }
    t->image = new_image_record(1, 8, IMAGE_RGBA, pixels);
    display->line_falloff_texture = &t->header;
    return t;
}

void draw_dc_antialiased_segments(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    if (!rendition || !points || count <= 0 || !rendition->display || !rendition->display->actions)
        return;
    const tt_driver_actions *table = rendition->display->actions;
    if (action_is_absent(table->draw_dc_textured_polytriangle)) {
        draw_without_antialiasing(rendition, count, points);
        return;
    }

    std::vector<tt_dc_point> vertices;
    std::vector<float> uv, values;
    vertices.reserve(6 * static_cast<size_t>(count));
    uv.reserve(12 * static_cast<size_t>(count));
    values.reserve(24 * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const tt_dc_point &s = points[2 * i];
        const tt_dc_point &e = points[2 * i + 1];
        float dx = e.x - s.x, dy = e.y - s.y;
        const float squared = dx * dx + dy * dy;
        if (squared == 0.0f)
            continue;
        if (squared != 1.0f) {
            const float length = std::sqrt(squared);
            dx /= length;
            dy /= length;
        }
        // The profile is stretched across diagonal segments, whose pixels
        // cover more of the quad's width.
        const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
        const double sine = std::sin(2.0 * theta);
        const auto q = static_cast<float>(sine * sine);
        const float k = -q / 8.0f - 0.125f;
        const float h = q / 8.0f + 0.875f;
        const float nx = -dy * QUAD_HALF_WIDTH, ny = dx * QUAD_HALF_WIDTH;
        const tt_dc_point s_plus{s.x + nx, s.y + ny, s.z}, s_minus{s.x - nx, s.y - ny, s.z};
        const tt_dc_point e_plus{e.x + nx, e.y + ny, e.z}, e_minus{e.x - nx, e.y - ny, e.z};
        const tt_dc_point quad[6] = {s_plus, s_minus, e_plus, s_minus, e_minus, e_plus};
        const float coordinates[12] = {0, k, 0, h, 1, k, 0, h, 1, h, 1, k};
        vertices.insert(vertices.end(), quad, quad + 6);
        uv.insert(uv.end(), coordinates, coordinates + 12);
        for (int v = 0; v < 6; ++v) {
            const float value[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            values.insert(values.end(), value, value + 4);
        }
    }
    if (vertices.empty())
        return;
    tt_net_rendition *r = falloff_rendition(rendition, line_falloff_texture(rendition->display));
    r->display->actions->draw_dc_textured_polytriangle(r, -static_cast<int32_t>(vertices.size()), vertices.data(),
                                                       nullptr, values.data(), uv.data(), 2,
                                                       ANTIALIASED_SEGMENT_TRIANGLE_FLAGS);
    free_net_rendition(r);
}
