/*
 * software_lighting.cpp - the standard lit-colour computation (see
 * software_lighting.h).
 *
 * Per light: its ambient term, then, when the light and the viewer are on
 * the same side of the surface, a diffuse term clamped per light before
 * it is weighted by the light's colour, and a specular term gathered
 * apart and added after every light. Distant lights highlight through
 * their prepared half vector; local, spot and area lights through the
 * mirrored light vector against the view vector. The spot cone fades
 * linearly from its inner to its outer angle, sharpened by the cosine
 * power of its concentration.
 *
 * Texture colour: a texture's colour at a point is the nearest texel of
 * the definition's device image (update/driver_images.h) at the point's
 * first two texture parameters, wrapped by the definition's tiling
 * (repeat, clamp or mirror); there is no filtering beyond what made the
 * device image. The device image is what a driver is handed: RGBA of
 * power-of-two sides (resized as the definition's interpolation says),
 * its alpha kept, grey when the rendition asks for grey; lighting in
 * software prepares it the first time and shares it with a driver that
 * draws the same texture. The environment colour seen at a point is the
 * environment texture's texel where the view vector, mirrored in the
 * surface, meets a sphere map.
 *
 * Relies on normalize_vector (math/compute_matrix) and fast_power
 * (database/bounding), whose whole-number chains keep the usual gloss
 * values off the library power function.
 */
#include "draw/software_lighting.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/material.h"
#include "attributes/textures.h"
#include "database/bounding.h"
#include "database/geometry_records.h"
#include "update/light_lists.h"
#include "geometry/image.h"
#include "math/compute_matrix.h"
#include "update/display.h"
#include "update/driver_images.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;
constexpr float RADIANS_TO_DEGREES = 57.29578f;

/* Kinds of a light entry. */
constexpr uint8_t LIGHT_KIND_DISTANT = 0;
constexpr uint8_t LIGHT_KIND_LOCAL = 1;
constexpr uint8_t LIGHT_KIND_SPOT = 2;
constexpr uint8_t LIGHT_KIND_AREA = 3;

/* An area light lighting both sides of its direction. */
constexpr int32_t AREA_BRIGHT_BOTH = 128;

/* Material texture slots and channel colours read here. */
constexpr int SLOT_SPECULAR = 0;
constexpr int SLOT_MIRROR = 1;
constexpr int SLOT_ENVIRONMENT = 5;
constexpr int CHANNEL_SPECULAR = 0;
constexpr int CHANNEL_MIRROR = 1;
constexpr int CHANNEL_EMISSION = 3;

/* Any texture channel of a material. */
constexpr uint32_t MATERIAL_TEXTURE_CHANNELS = 0xFF00;

/* The largest side of a device image made for lighting in software: the
 * size the drivers' texture loaders keep to by default, so that a driver
 * drawing the same texture can take the same image. */
constexpr int32_t DEVICE_IMAGE_LIMIT = 512;

/* Texture tilings. */
constexpr uint8_t TILING_REPEAT = 0;
constexpr uint8_t TILING_CLAMP = 1;

/* The highlight thresholds: a distant light's half vector and a local
 * light's mirrored vector. */
constexpr float DISTANT_HIGHLIGHT_LIMIT = 0.5f;
constexpr float LOCAL_HIGHLIGHT_LIMIT = 0.3f;

float dot3(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/* A parameter wrapped into [0, 1] by a tiling. */
float wrap_parameter(float t, uint8_t tiling)
{
    if (tiling == TILING_CLAMP)
        return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    float whole = std::floor(t);
    float fraction = t - whole;
    if (tiling != TILING_REPEAT && static_cast<int64_t>(whole) % 2 != 0)
        fraction = 1.0f - fraction;  // mirror: every other tile runs backwards
    return fraction;
}

/* The view vector E of the point. */
void view_vector(const tt_net_rendition *r, const float *point, float *e)
{
    const tt_camera *camera = r->transform ? r->transform->camera : nullptr;
    if (!camera) {
        e[0] = 0.0f;
        e[1] = 0.0f;
        e[2] = 1.0f;
        return;
    }
    const bool local_viewer =
        r->options && (r->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_LOCAL_VIEWER);
    if (!local_viewer && camera->oblique_x == 0.0f && camera->oblique_y == 0.0f) {
        std::memcpy(e, camera->direction, 3 * sizeof(float));
        return;
    }
    const float *from = local_viewer ? point : camera->target;
    for (int k = 0; k < 3; ++k)
        e[k] = from[k] - camera->position[k];
    if (camera->oblique_y != 0.0f) {
        const float shift = camera->distance * std::tan(camera->oblique_y * DEGREES_TO_RADIANS);
        for (int k = 0; k < 3; ++k)
            e[k] -= shift * camera->up[k];
    }
    if (camera->oblique_x != 0.0f) {
        const float shift = camera->distance * std::tan(camera->oblique_x * DEGREES_TO_RADIANS);
        for (int k = 0; k < 3; ++k)
            e[k] -= shift * camera->right[k];
    }
    normalize_vector(e);
}

/* The nearest texel of an image with pixels in a colour format at (u, v),
 * wrapped by `tiling`. */
bool sample_image_nearest(const tt_image *image, uint8_t tiling, float u, float v, float *rgba);

/* Whether the rendition asks for grey: its options' switch or the
 * display's black-and-white option. */
bool grey_wanted(const tt_net_rendition *rendition)
{
    const bool option =
        rendition->options && (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_FORCE_GRAYSCALE);
    return option || (rendition->display && rendition->display->options.force_black_and_white);
}

/* The side of a device image: the larger side of the source brought up to
 * a power of two (4 at least), within DEVICE_IMAGE_LIMIT. */
int32_t device_side(const tt_image *source)
{
    int32_t side = 4;
    while (side < DEVICE_IMAGE_LIMIT && (side < source->width || side < source->height))
        side *= 2;
    return side;
}

/* The image the colours of `texture` are read from: its device image,
 * prepared when it has none that serves (RGBA with pixels, of the square
 * power-of-two side, no border or padding, its alpha kept, grey as the
 * rendition asks). Null when the definition has no source image or none
 * can be made. */
const tt_image *lighting_image(const tt_net_rendition *rendition, tt_texture *texture)
{
    const tt_image *source = texture->image;
    if (!source || source->width <= 0 || source->height <= 0)
        return nullptr;
    const bool grey = grey_wanted(rendition);
    const int32_t side = device_side(source);
    auto serves = [&](const tt_image *image) {
        return image && image->rows && image->format == IMAGE_RGBA && image->width == side &&
               image->height == side && !(image->image_flags & (IMAGE_BORDER | IMAGE_PADDED)) &&
               (image->image_flags & IMAGE_KEEP_ALPHA) && ((image->image_flags & IMAGE_GREY) != 0) == grey;
    };
    if (!serves(texture->device_image)) {
        const uint32_t request =
            DEVICE_IMAGE_POWER_OF_TWO | DEVICE_IMAGE_KEEP_ALPHA | (grey ? DEVICE_IMAGE_GREY : 0u);
        prepare_device_image(DEVICE_IMAGE_LIMIT, rendition, texture, request, DEVICE_IMAGE_LIMIT);
    }
    return serves(texture->device_image) ? texture->device_image : nullptr;
}

/* The texture colour of a definition at the point's parameters. */
bool texel_at(const tt_net_rendition *rendition, tt_texture *texture, const float *parameters, int32_t width,
              float *t)
{
    t[0] = t[1] = t[2] = t[3] = 1.0f;
    if (!texture || !parameters || width <= 0)
        return false;
    const tt_image *image = lighting_image(rendition, texture);
    return image && sample_image_nearest(image, texture->tiling, parameters[0], width > 1 ? parameters[1] : 0.0f, t);
}

/* The diffuse texture layers: D (and A) from the layer texels. */
void apply_diffuse_layers(const tt_net_rendition *rendition, const tt_material *material, const float *parameters,
                          int32_t width, float *d, float *a)
{
    const tt_color_spec_item *first = material->diffuse_textures;
    const tt_texture *first_texture = first ? first->definition : nullptr;
    // Layer weights are not carried by the list entries: every weight is 0.
    *a = first_texture && (first_texture->options & (TEXTURE_MODULATE | TEXTURE_DECAL)) ? 1.0f : 0.0f;
    for (const tt_color_spec_item *layer = first; layer; layer = layer->next) {
        tt_texture *texture = layer->definition;
        float t[4];
        if (!texel_at(rendition, texture, parameters, width, t))
            continue;
        if (layer->flags & SPEC_ITEM_COLOR)
            for (int k = 0; k < 3; ++k)
                t[k] *= texture->draw_color[k];
        if (texture->options & TEXTURE_MODULATE)
            for (int k = 0; k < 3; ++k)
                t[k] *= d[k];
        if (texture->options & TEXTURE_DECAL) {
            for (int k = 0; k < 3; ++k)
                d[k] = t[3] * t[k] + (1.0f - t[3]) * d[k];
        } else {
            std::memcpy(d, t, 3 * sizeof(float));
            if (!(texture->options & TEXTURE_MODULATE))
                *a = t[3];
        }
    }
}

/* The environment reflection: U = M T + (1 - M) U. */
void apply_environment(const tt_net_rendition *rendition, const tt_material *material, const float *plane,
                       const float *e, const float *parameters, int32_t width, float *u)
{
    tt_texture *environment = material->textures[SLOT_ENVIRONMENT];
    if (!environment || !plane)
        return;
    float m[3];
    std::memcpy(m, material->channel_colors[CHANNEL_MIRROR], sizeof m);
    tt_texture *mirror = material->textures[SLOT_MIRROR];
    float mt[4];
    if (mirror && (mirror->options & TEXTURE_MODULATE) && texel_at(rendition, mirror, parameters, width, mt))
        for (int k = 0; k < 3; ++k)
            m[k] *= mt[k];
    // The view vector mirrored in the surface, looked up in a sphere map.
    float n[3] = {plane[0], plane[1], plane[2]};
    if (!normalize_vector(n))
        return;
    const float ne = dot3(n, e);
    float reflected[3];
    for (int k = 0; k < 3; ++k)
        reflected[k] = e[k] - 2.0f * ne * n[k];
    const float span = 2.0f * std::sqrt(reflected[0] * reflected[0] + reflected[1] * reflected[1] +
                                        (reflected[2] + 1.0f) * (reflected[2] + 1.0f));
    if (span == 0.0f)
        return;
    float t[4];
    const tt_image *image = lighting_image(rendition, environment);
    if (!image ||
        !sample_image_nearest(image, environment->tiling, reflected[0] / span + 0.5f, reflected[1] / span + 0.5f, t))
        return;
    for (int k = 0; k < 3; ++k)
        u[k] = m[k] * t[k] + (1.0f - m[k]) * u[k];
}

/* Adds one light's contribution to U and H. */
void add_light(const tt_light_entry *light, const float *n, const float *p, const float *e, float v, const float *d,
               const float *s, float gloss, float *u, float *h)
{
    for (int k = 0; k < 3; ++k)
        u[k] += light->ambient[k] * d[k];
    const uint8_t kind = light->kind;
    if (kind > LIGHT_KIND_AREA)
        return;  // an unknown kind lights with its ambient term alone
    float l[3] = {0.0f, 0.0f, 0.0f};
    float j;
    if (kind == LIGHT_KIND_DISTANT) {
        j = dot3(n, light->direction);
    } else {
        for (int k = 0; k < 3; ++k)
            l[k] = light->position[k] - p[k];
        normalize_vector(l);
        j = dot3(n, l);
    }
    const float signed_nl = j;
    // The light counts only on the viewer's side of the surface.
    if (j >= 0.0f) {
        if (!(v > 0.0f))
            return;
    } else {
        if (!(v < 0.0f))
            return;
        j = -j;
    }
    float factor = 1.0f;
    if (kind == LIGHT_KIND_SPOT) {
        const float c = -dot3(l, light->direction);
        if (c < light->cos_outer)
            return;
        float angle;
        if (c > 1.0f)
            angle = 0.0f;
        else if (c < -1.0f)
            angle = 180.0f;
        else
            angle = std::acos(c) * RADIANS_TO_DEGREES;
        if (angle <= light->inner_half_angle)
            factor = 1.0f;
        else if (angle < light->outer_half_angle)
            factor = (light->outer_half_angle - angle) / (light->outer_half_angle - light->inner_half_angle);
        else
            return;
        if (light->concentration > 0.0f)
            factor *= fast_power(c, light->concentration);
    } else if (kind == LIGHT_KIND_AREA) {
        const float c = -dot3(l, light->direction);
        if (c < 0.0f && light->bright_side != AREA_BRIGHT_BOTH)
            return;
        factor = std::fabs(c);
    }
    const float intensity = j * factor;
    float t[3];
    for (int k = 0; k < 3; ++k) {
        t[k] = intensity * d[k];
        if (t[k] > 1.0f)
            t[k] = 1.0f;
    }
    if (kind == LIGHT_KIND_DISTANT) {
        const float hv = std::fabs(dot3(n, light->half_vector));
        if (hv > DISTANT_HIGHLIGHT_LIMIT) {
            const float f = hv / (hv + 10.0f * gloss * (1.0f - hv));
            for (int k = 0; k < 3; ++k)
                h[k] += light->color[k] * f * s[k];
        }
    } else {
        float reflected[3];
        for (int k = 0; k < 3; ++k)
            reflected[k] = l[k] - 2.0f * signed_nl * n[k];
        const float r = dot3(reflected, e);
        if (r > LOCAL_HIGHLIGHT_LIMIT) {
            const float f = fast_power(r, gloss) * factor;
            for (int k = 0; k < 3; ++k)
                h[k] += light->color[k] * f * s[k];
        }
    }
    for (int k = 0; k < 3; ++k)
        u[k] += light->color[k] * t[k];
}

/* Fades U towards the fog colour by the point's distance from the camera. */
void apply_fog(const tt_net_rendition *r, const float *p, float *u)
{
    const tt_camera *camera = r->transform ? r->transform->camera : nullptr;
    const float start = r->effects ? r->effects->attenuation_hither : 0.0f;
    const float end = r->effects ? r->effects->attenuation_yon : 0.0f;
    float q = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float delta = p[k] - (camera ? camera->position[k] : 0.0f);
        q += delta * delta;
    }
    float f;
    if (start * start >= q)
        f = 1.0f;
    else if (q >= end * end)
        f = 0.0f;
    else
        f = (std::sqrt(q) - end) / (start - end);
    static const float black[3] = {0.0f, 0.0f, 0.0f};
    const float *fog = r->extent ? r->extent->window_color_rgb : black;
    for (int k = 0; k < 3; ++k)
        u[k] = (1.0f - f) * fog[k] + f * u[k];
}

} // namespace

bool sample_texture_nearest(const tt_texture *texture, float u, float v, float *rgba)
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
    return texture && sample_image_nearest(texture->image, texture->tiling, u, v, rgba);
}

namespace {

bool sample_image_nearest(const tt_image *image, uint8_t tiling, float u, float v, float *rgba)
{
    if (!image || !image->rows || image->width <= 0 || image->height <= 0)
        return false;
    const int32_t format = image->format;
    if (format != IMAGE_RGB && format != IMAGE_ARGB && format != IMAGE_RGBA && format != IMAGE_BGRA &&
        format != IMAGE_BYTES)
        return false;
    const float wu = wrap_parameter(u, tiling);
    const float wv = wrap_parameter(v, tiling);
    auto x = static_cast<int32_t>(wu * static_cast<float>(image->width));
    auto y = static_cast<int32_t>(wv * static_cast<float>(image->height));
    if (x >= image->width)
        x = image->width - 1;
    if (y >= image->height)
        y = image->height - 1;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    const uint8_t *row = image->rows[y];
    if (!row)
        return false;
    constexpr float BYTE_TO_FLOAT = 0.003921608f;
    uint8_t channels[4] = {255, 255, 255, 255};
    switch (format) {
    case IMAGE_RGB:
        std::memcpy(channels, row + 3 * x, 3);
        break;
    case IMAGE_ARGB:
        channels[0] = row[4 * x + 1];
        channels[1] = row[4 * x + 2];
        channels[2] = row[4 * x + 3];
        channels[3] = row[4 * x];
        break;
    case IMAGE_RGBA:
        std::memcpy(channels, row + 4 * x, 4);
        break;
    case IMAGE_BGRA:
        channels[0] = row[4 * x + 2];
        channels[1] = row[4 * x + 1];
        channels[2] = row[4 * x];
        channels[3] = row[4 * x + 3];
        break;
    default:  // one grey byte
        channels[0] = channels[1] = channels[2] = row[x];
        break;
    }
    for (int k = 0; k < 4; ++k)
        rgba[k] = static_cast<float>(channels[k]) * BYTE_TO_FLOAT;
    return true;
}

} // namespace

void compute_lit_color_at(const tt_net_rendition *rendition, const tt_light_list *lights,
                          const tt_material *material, const float *point, const float *diffuse,
                          const float *plane, const float *parameters, int32_t width, float *result)
{
    static const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float *p = point ? point : origin;
    float d[3] = {1.0f, 1.0f, 1.0f};
    float s[3] = {0.0f, 0.0f, 0.0f};
    float gloss = 0.0f;
    float a = 1.0f;
    if (material) {
        std::memcpy(d, material->diffuse, sizeof d);
        std::memcpy(s, material->channel_colors[CHANNEL_SPECULAR], sizeof s);
        gloss = material->gloss;
    }
    if (diffuse)
        std::memcpy(d, diffuse, sizeof d);
    const bool textured = material && parameters && width > 0 && (material->flags & MATERIAL_TEXTURE_CHANNELS);
    if (textured && material->diffuse_textures)
        apply_diffuse_layers(rendition, material, parameters, width, d, &a);
    if (textured) {
        tt_texture *specular = material->textures[SLOT_SPECULAR];
        float t[4];
        if (specular && (specular->options & TEXTURE_MODULATE) && texel_at(rendition, specular, parameters, width, t))
            std::memcpy(s, t, sizeof s);
    }

    float u[3];
    float h[3] = {0.0f, 0.0f, 0.0f};  // the specular sum, added after the environment reflection
    float e[3] = {0.0f, 0.0f, 1.0f};
    const bool lit = lights && plane && rendition->transform &&
                     (rendition->transform->flags & TRANSFORM_SOFTWARE_LIGHTING);
    const bool environment = material && material->textures[SLOT_ENVIRONMENT] && plane;
    if (lit || environment)
        view_vector(rendition, p, e);
    if (!lit) {
        std::memcpy(u, d, sizeof u);
    } else {
        const float *n = plane;
        const tt_camera *camera = rendition->transform->camera;
        float v;
        if (!camera)
            v = -n[2];
        else if (camera->projection == PROJECTION_PERSPECTIVE)
            v = dot3(n, camera->position) + plane[3];
        else
            v = -dot3(n, camera->direction);
        // The ambient light is scaled with the list's lights.
        float ambient[3];
        light_list_ambient(rendition, lights, ambient);
        const float *emission = material ? material->channel_colors[CHANNEL_EMISSION] : origin;
        for (int k = 0; k < 3; ++k)
            u[k] = ambient[k] * d[k] + emission[k];
        for (const tt_light_entry *light = lights->entries; light; light = light->next)
            add_light(light, n, p, e, v, d, s, gloss, u, h);
    }
    if (environment)
        apply_environment(rendition, material, plane, e, parameters, width, u);
    for (int k = 0; k < 3; ++k)
        u[k] += h[k];
    for (float &channel : u)
        if (channel > 1.0f)
            channel = 1.0f;
    if (rendition->options && (rendition->options->option_flags[OPTIONS_SWITCH_WORD] & RO_SWITCH_ATMOSPHERIC))
        apply_fog(rendition, p, u);
    result[0] = u[0];
    result[1] = u[1];
    result[2] = u[2];
    result[3] = a;
}

void default_compute_lit_color(tt_net_rendition *rendition, const tt_light_list *lights,
                               const tt_material *material, const float *plane, const float *point, float *result)
{
    if (!rendition || !result)
        return;
    compute_lit_color_at(rendition, lights, material, point, nullptr, plane, nullptr, 0, result);
}

namespace {

/* The standard action of the lit-colour slot. */
struct software_lighting_registration {
    software_lighting_registration()
    {
        set_standard_action(&tt_driver_actions::compute_lit_color, &default_compute_lit_color);
    }
} const software_lighting_registration_instance;

} // namespace
