/*
 * opengl_images.cpp - blocks of 32-bit device pixels drawn by GL: one
 * glDrawPixels for a flat image whose rows are packed, a call per row
 * otherwise, and a point (or one-pixel segment) per pixel when the image
 * is not flat in depth or the card draws rasters as vertices.
 */
#include <GL/gl.h>

#include <cmath>

#include "database/driver_configs.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_images.h"
#include "opengl/opengl_prepare.h"

#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

namespace {

void pixel_alignment(tt_opengl_data *gl, int32_t alignment)
{
    if (gl->pack_alignment != alignment) {
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        gl->pack_alignment = alignment;
    }
    if (gl->unpack_alignment != alignment) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        gl->unpack_alignment = alignment;
    }
}

void pixel_zoom(tt_opengl_data *gl, float x, float y)
{
    if (gl->pixel_zoom[0] != x || gl->pixel_zoom[1] != y) {
        glPixelZoom(x, y);
        gl->pixel_zoom[0] = x;
        gl->pixel_zoom[1] = y;
    }
}

void pixel_colour(uint32_t pixel)
{
    const auto blue = static_cast<GLubyte>(pixel), green = static_cast<GLubyte>(pixel >> 8),
               red = static_cast<GLubyte>(pixel >> 16), alpha = static_cast<GLubyte>(pixel >> 24);
    if (alpha == 255)
        glColor3ub(red, green, blue);
    else
        glColor4ub(red, green, blue, alpha);
}

} // namespace

void opengl_draw_dc_true_color_image(tt_net_rendition *rendition, const tt_dc_point *start, const tt_dc_point *end,
                                     int32_t row_stride, const uint32_t *pixels)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !start || !end || !pixels)
        return;
    const int32_t top = static_cast<int32_t>(std::trunc(start->y)), bottom = static_cast<int32_t>(std::trunc(end->y));
    const int32_t width = static_cast<int32_t>(std::trunc(end->x)) - static_cast<int32_t>(std::trunc(start->x)) + 1;
    const int32_t height = top - bottom + 1;
    if (width <= 0 || height <= 0)
        return;
    const int32_t stride = row_stride != 0 ? row_stride : 4 * width;
    if (stride < 4 * width)
        return;
    const tt_plane_list *sets = nullptr;
    opengl_route_primitive(gl, rendition, &sets);  // every plane of each set is loaded

    opengl_shade_model(gl, GL_FLAT);
    opengl_prepare_dc_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition, true);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_LINES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, opengl_transparent(rendition));

    const bool flat = start->z == end->z;
    const bool as_vertices = driver_config_bit(gl->config, XBIT_RASTERS_AS_VERTICES);
    const bool segments = driver_config_bit(gl->config, XBIT_BAD_TRANSPARENT_POINT);
    const auto *bytes = reinterpret_cast<const uint8_t *>(pixels);
    opengl_plane_passes(gl, sets, true, [&] {
        opengl_count(rendition, STATISTIC_RASTERS, width * height);
        if (flat && !as_vertices) {
            pixel_alignment(gl, 4);
            pixel_zoom(gl, 1.0f, -1.0f);
            if (stride / 4 == width) {
                glRasterPos3f(start->x + 0.5f, static_cast<float>(top) + 1.0f, start->z);
                glDrawPixels(width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
            } else {
                const uint8_t *row = bytes;
                for (int32_t y = top; y >= bottom; --y, row += stride) {
                    glRasterPos3f(start->x + 0.5f, static_cast<float>(y) + 1.0f, start->z);
                    glDrawPixels(width, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, row);
                }
            }
            return;
        }
        const float dz = width > 1 ? (end->z - start->z) / static_cast<float>(width - 1) : 0.0f;
        glBegin(segments ? GL_LINES : GL_POINTS);
        const uint8_t *row = bytes;
        for (int32_t y = top; y >= bottom; --y, row += stride) {
            const auto *p = reinterpret_cast<const uint32_t *>(row);
            for (int32_t i = 0; i < width; ++i) {
                const float x = start->x + 0.5f + static_cast<float>(i);
                const float z = width > 1 ? start->z + static_cast<float>(i) * dz : start->z;
                pixel_colour(p[i]);
                if (segments) {
                    glVertex3f(x, static_cast<float>(y) + 1.0f, z);
                    glVertex3f(x + 1.0f, static_cast<float>(y) + 1.0f, z);
                } else {
                    glVertex3f(x, static_cast<float>(y) + 0.5f, z);
                }
            }
        }
        glEnd();
    });
    gl->line_identity = -1;
    gl->colour = OPENGL_UNKNOWN;
}
