/*
 * simple_shadows.cpp - the record, frame, pixel size, blur and draw
 * decision of simple shadows (see simple_shadows.h).
 *
 * The blur is the 5 x 5 binomial filter (1 4 6 4 1) x (1 4 6 4 1) / 256,
 * applied separably in integers and rounded once, (sum + 128) >> 8, so a
 * lone covered pixel of 255 becomes a 5 x 5 patch whose centre is 36.
 */
#include "draw/simple_shadows.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "attributes/textures.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/net_rendition.h"

namespace {

float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float *a, const float *b, float *out)
{
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

bool normalise3(float *v)
{
    const float length = std::sqrt(dot3(v, v));
    if (!(length > 0.0f))
        return false;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return true;
}

/* The axis (0, 1, 2) the light runs along, or -1. */
int32_t light_axis(const float *light)
{
    for (int32_t i = 0; i < 3; ++i)
        if (std::fabs(light[i]) > 0.99f)
            return i;
    return -1;
}

bool usable(const tt_bounding *b, int16_t form)
{
    return b && b->form == form && !(b->flags & BOUNDING_EMPTY);
}

int32_t usable_pixels(int32_t side, int32_t blurring)
{
    const int64_t n = static_cast<int64_t>(side) - 4 * static_cast<int64_t>(blurring < 0 ? 0 : blurring);
    return n < 8 ? 8 : static_cast<int32_t>(n);
}

bool interrupted(tt_display *display) { return display && check_update_interrupt(display) != 0; }

} // namespace

tt_simple_shadow *new_simple_shadow()
{
    return static_cast<tt_simple_shadow *>(pool_alloc_zeroed(sizeof(tt_simple_shadow)));
}

void free_simple_shadow(tt_simple_shadow *shadow)
{
    if (!shadow)
        return;
    if (shadow->texture)
        release_reference(&shadow->texture->header);
    if (shadow->image)
        release_reference(&shadow->image->geometry.header);
    pool_free(sizeof(tt_simple_shadow), shadow);
}

bool compute_shadow_frame(const float plane[4], const float light_in[3], int32_t blurring, float pixel_size,
                          const tt_bounding *cuboid, const tt_bounding *sphere, tt_simple_shadow *record,
                          tt_shadow_frame *frame)
{
    float n[3] = {plane[0], plane[1], plane[2]}, light[3] = {light_in[0], light_in[1], light_in[2]};
    const float n_length = std::sqrt(dot3(n, n));
    if (!normalise3(n) || !normalise3(light))
        return false;
    const float d = plane[3] / n_length;
    const int32_t b = blurring < 0 ? 0 : blurring;
    const int32_t u = usable_pixels(SHADOW_DRAWING_SIDE, b);
    const int32_t half = u / 2;
    const float zoom = static_cast<float>(SHADOW_DRAWING_SIDE) / static_cast<float>(u);
    const float s = pixel_size;
    const float limit = s * static_cast<float>(half);
    const float k = dot3(n, light);

    tt_shadow_frame f{};
    float h, w;
    const int32_t axis = light_axis(light);
    if (k > 0.99f && axis >= 0) {
        if (!usable(cuboid, BOUNDING_CUBOID))
            return false;
        float extent[3];
        for (int32_t i = 0; i < 3; ++i) {
            f.target[i] = (cuboid->cuboid.min[i] + cuboid->cuboid.max[i]) * 0.5f;
            extent[i] = (cuboid->cuboid.max[i] - cuboid->cuboid.min[i]) * 0.5f;
        }
        static const float ups[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        std::memcpy(f.y_axis, ups[axis], sizeof f.y_axis);
        cross3(light, f.y_axis, f.x_axis);
        std::memcpy(f.q_axis, f.y_axis, sizeof f.q_axis);
        static const int32_t h_from[3] = {2, 0, 1}, w_from[3] = {1, 2, 0};
        h = extent[h_from[axis]];
        w = extent[w_from[axis]];
    } else {
        if (k < 0.01f)
            return false;
        if (!usable(sphere, BOUNDING_SPHERE))
            return false;
        std::memcpy(f.target, sphere->sphere.centre, sizeof f.target);
        h = w = sphere->sphere.radius;
        if (k > 0.99f) {
            static const float z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
            cross3(light, z, f.x_axis);
            if (dot3(f.x_axis, f.x_axis) == 0.0f)
                cross3(light, y, f.x_axis);
        } else
            cross3(light, n, f.x_axis);
        normalise3(f.x_axis);
        cross3(f.x_axis, light, f.y_axis);
        normalise3(f.y_axis);
        cross3(f.x_axis, n, f.q_axis);
        normalise3(f.q_axis);
        for (float &c : f.q_axis)
            c /= k;
    }
    const float t = -(dot3(n, f.target) + d) / k;
    for (int32_t i = 0; i < 3; ++i)
        f.centre[i] = f.target[i] + t * light[i];

    const float g = std::fmax(h, w);
    if (g > limit || s == 0.0f) {
        h += g * (zoom - 1.0f);
        w += g * (zoom - 1.0f);
        f.half_field = g * zoom;
        f.side = SHADOW_DRAWING_SIDE;
    } else {
        const int32_t ph = static_cast<int32_t>(h / s + 0.99f) + 2 * b;
        const int32_t pw = static_cast<int32_t>(w / s + 0.99f) + 2 * b;
        h = s * static_cast<float>(ph);
        w = s * static_cast<float>(pw);
        const int32_t big = 2 * (ph > pw ? ph : pw);
        int32_t side = 2;
        if (big > 512)
            side = SHADOW_DRAWING_SIDE;
        else
            while (side < big)
                side *= 2;
        f.side = side;
        f.half_field = s * static_cast<float>(side) / 2.0f;
    }
    f.half_extents[0] = h;
    f.half_extents[1] = w;

    static const float signs[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int32_t corner = 0; corner < 4; ++corner)
        for (int32_t i = 0; i < 3; ++i)
            record->points[corner][i] =
                f.centre[i] + signs[corner][0] * h * f.x_axis[i] + signs[corner][1] * w * f.q_axis[i];
    std::memcpy(record->points[4], f.centre, sizeof f.centre);
    record->texture_scale[0] = f.half_field > 0.0f ? h / f.half_field : 1.0f;
    record->texture_scale[1] = f.half_field > 0.0f ? w / f.half_field : 1.0f;
    if (frame)
        *frame = f;
    return true;
}

float measure_shadow_pixel_size(const float plane[4], const float light_in[3], int32_t image_side, int32_t blurring,
                                const tt_bounding *cuboid, const tt_bounding *sphere)
{
    float n[3] = {plane[0], plane[1], plane[2]}, light[3] = {light_in[0], light_in[1], light_in[2]};
    if (!normalise3(n) || !normalise3(light))
        return 0.0f;
    const int32_t pixels = usable_pixels(image_side, blurring);
    const float k = dot3(n, light);
    const int32_t axis = light_axis(light);
    float across;
    if (k > 0.99f && axis >= 0) {
        if (!usable(cuboid, BOUNDING_CUBOID))
            return 0.0f;
        float extent[3];
        for (int32_t i = 0; i < 3; ++i)
            extent[i] = cuboid->cuboid.max[i] - cuboid->cuboid.min[i];
        static const int32_t first[3] = {1, 2, 0}, second[3] = {2, 0, 1};
        across = std::fmax(extent[first[axis]], extent[second[axis]]);
    } else {
        if (!usable(sphere, BOUNDING_SPHERE))
            return 0.0f;
        across = 2.0f * sphere->sphere.radius;
    }
    return across / static_cast<float>(pixels);
}

int32_t blur_shadow_pixels(tt_image *image, int32_t blurring, tt_display *display)
{
    if (interrupted(display))
        return 0;
    if (!image || !image->rows || image->width <= 0 || image->height <= 0)
        return 0;
    const int32_t width = image->width, height = image->height;
    bool any = false;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t *p = image->rows[r];
        for (int32_t c = 0; c < width; ++c, p += 4) {
            const uint8_t coverage = p[1];
            p[0] = p[1] = p[2] = 255;
            p[3] = coverage;
            any = any || coverage != 0;
        }
    }
    if (!any)
        return 0;

    static const int32_t kernel[5] = {1, 4, 6, 4, 1};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<int32_t> across(count);
    for (int32_t pass = 0; pass < blurring; ++pass) {
        if (interrupted(display))
            return 0;
        if (height < 3)
            break;
        // Along the rows, then down the columns; outside the image counts as 0.
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t *row = image->rows[r];
            for (int32_t c = 0; c < width; ++c) {
                int32_t sum = 0;
                for (int32_t j = -2; j <= 2; ++j)
                    if (c + j >= 0 && c + j < width)
                        sum += kernel[j + 2] * row[4 * (c + j) + 3];
                across[static_cast<size_t>(r) * width + c] = sum;
            }
        }
        for (int32_t r = 0; r <= height - 3; ++r)
            for (int32_t c = 0; c <= width - 3; ++c) {
                int32_t sum = 0;
                for (int32_t i = -2; i <= 2; ++i)
                    if (r + i >= 0 && r + i < height)
                        sum += kernel[i + 2] * across[static_cast<size_t>(r + i) * width + c];
                image->rows[r][4 * c + 3] = static_cast<uint8_t>((sum + 128) >> 8);
            }
    }
    if (interrupted(display))
        return 0;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t *row = image->rows[r];
        const bool edge_row = r < 2 || r >= height - 2;
        for (int32_t c = 0; c < width; ++c)
            if (edge_row || c < 2 || c >= width - 2)
                row[4 * c + 3] = 0;
    }
    return -1;
}

int32_t blur_shadow_image(tt_image *image, tt_net_rendition *rendition)
{
    const int32_t blurring = rendition && rendition->effects ? rendition->effects->shadow_blurring : 1;
    return blur_shadow_pixels(image, blurring, rendition ? rendition->display : nullptr);
}

bool simple_shadow_drawn(const tt_net_rendition *rendition, int32_t pass_word, uint32_t change_word,
                         uint32_t contains)
{
    if (!rendition || !rendition->effects || !rendition->options)
        return false;
    // Word 0 is "on" (set by "on" alone), word 1 the request ("on" or "auto").
    if (rendition->effects->auto_shadow[0] == 0)
        return false;
    if (pass_word < 0 || !(change_word & 0x2))
        return false;
    if ((static_cast<uint32_t>(rendition->options->hsr_algorithm) & ~0x40u) == 0)
        return false;
    const bool faces = (contains & 0x1) && (rendition->options->visibility & 0x1);
    return faces || (contains & 0x100000) != 0;
}

void shadow_quad_vertices(const tt_simple_shadow *shadow, bool left_handed, float points[12], float parameters[12])
{
    static const float right[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    static const float left[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    const float (*uv)[2] = left_handed ? left : right;
    for (int32_t v = 0; v < 4; ++v) {
        std::memcpy(points + 3 * v, shadow->points[v], 3 * sizeof(float));
        float u = uv[v][0], w = uv[v][1];
        if (shadow->texture_scale[0] != 1.0f)
            u = (u - 0.5f) * shadow->texture_scale[0] + 0.5f;
        if (shadow->texture_scale[1] != 1.0f)
            w = (w - 0.5f) * shadow->texture_scale[1] + 0.5f;
        parameters[3 * v] = u;
        parameters[3 * v + 1] = w;
        parameters[3 * v + 2] = 0.0f;
    }
}

bool place_shadow_quad(tt_simple_shadow *shadow, const float plane[4], const float light_in[3], const float target[3])
{
    shadow->placed = -1;
    float n[3] = {plane[0], plane[1], plane[2]}, light[3] = {light_in[0], light_in[1], light_in[2]};
    const float n_length = std::sqrt(dot3(n, n));
    if (!normalise3(n) || !normalise3(light))
        return false;
    const float k = dot3(n, light);
    if (k < 0.01f)
        return false;
    const float t = -(dot3(n, target) + plane[3] / n_length) / k;
    float shift[3];
    for (int32_t i = 0; i < 3; ++i)
        shift[i] = target[i] + t * light[i] - shadow->points[4][i];
    for (float *point : shadow->points)
        for (int32_t i = 0; i < 3; ++i)
            point[i] += shift[i];
    return true;
}
