/*
 * opengl_images.cpp - blocks of 32-bit device pixels drawn by GL: one
 * glDrawPixels for a flat image whose rows are packed, a call per row
 * otherwise, and a point (or one-pixel segment) per pixel when the image
 * is not flat in depth or the card draws rasters as vertices.
 */
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/textures.h"
#include "database/driver_configs.h"
#include "database/geometry_records.h"
#include "draw/image_drawing.h"
#include "geometry/image.h"
#include "draw/statistics_overlay.h"
#include "opengl/opengl_images.h"
#include "opengl/opengl_prepare.h"
#include "opengl/opengl_textures.h"

#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

namespace {

void pixel_alignment(tt_opengl_data *gl, int32_t alignment)
{
    // GL is called only when the cached value differs, so code that changes the alignment must
    // update the cache too, or a needed call would be skipped here.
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
    // The same caching as for the alignment: both factors must match for the call to be left out.
    if (gl->pixel_zoom[0] != x || gl->pixel_zoom[1] != y) {
        glPixelZoom(x, y);
        gl->pixel_zoom[0] = x;
        gl->pixel_zoom[1] = y;
    }
}

void pixel_colour(uint32_t pixel)
{
    // Blue is the lowest byte and alpha the highest: 0x80FF0000 is red 255 with alpha 128 and goes
    // through glColor4ub. With alpha 255 the three-component call is equivalent, as GL then sets
    // alpha to full.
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
    // Both corners belong to the image, hence the + 1: x from 10.7 to 13.2 truncates to columns 10
    // to 13, a width of 4. As y grows upwards, the height is top minus bottom, plus 1.
    const int32_t width = static_cast<int32_t>(std::trunc(end->x)) - static_cast<int32_t>(std::trunc(start->x)) + 1;
    const int32_t height = top - bottom + 1;
    if (width <= 0 || height <= 0)
        return;
    // A given stride must hold a whole row. A shorter one, including a negative one, draws
    // nothing.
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
    // Matters only on the vertex path: one-pixel lines then stand in for points.
    const bool segments = driver_config_bit(gl->config, XBIT_BAD_TRANSPARENT_POINT);
    const auto *bytes = reinterpret_cast<const uint8_t *>(pixels);
    // The raster position is the image's corner: the left edge of its
    // first column (as the top edge of its first row). A pixel centre
    // there would lie on the edge of the drawn rectangle, which GL may
    // round either way; GL's software renderer puts the image one column
    // to the right.
    const float left = std::trunc(start->x);
    // The drawing is handed over as a function so that it can be repeated for the plane sets. The
    // statistics are counted inside it, and so once for each time it runs.
    opengl_plane_passes(gl, sets, true, [&] {
        opengl_count(rendition, STATISTIC_RASTERS, width * height);
        if (flat && !as_vertices) {
            pixel_alignment(gl, 4);
            // GL normally builds an image upwards from the raster position, while these rows come
            // top first; the negative y zoom makes them run downwards.
            pixel_zoom(gl, 1.0f, -1.0f);
            // No row length is given to GL, so padded rows cannot go in one call. For a width of 3
            // and a stride of 16 bytes, 16 / 4 is 4, not 3, and each row is sent by itself.
            if (stride / 4 == width) {
                glRasterPos3f(left, static_cast<float>(top) + 1.0f, start->z);
                glDrawPixels(width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
            } else {
                const uint8_t *row = bytes;
                for (int32_t y = top; y >= bottom; --y, row += stride) {
                    glRasterPos3f(left, static_cast<float>(y) + 1.0f, start->z);
                    glDrawPixels(width, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, row);
                }
            }
            return;
        }
        // Depth changes along the columns and is the same in each row. For a width of 5 and z from
        // 0 to 1 the step is 0.25, which brings the last column to exactly the end depth; a single
        // column keeps the start depth and avoids dividing by 0.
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
                    // Along the row's centre line, from this pixel's centre
                    // to the next: the diamond rule fills this pixel only.
                    glVertex3f(x, static_cast<float>(y) + 0.5f, z);
                    glVertex3f(x + 1.0f, static_cast<float>(y) + 0.5f, z);
                } else {
                    glVertex3f(x, static_cast<float>(y) + 0.5f, z);
                }
            }
        }
        glEnd();
    });
    // The pixels' colours went to GL without passing through the cache, so the cached line state
    // and colour are marked unknown and the next primitive sends its own.
    gl->line_identity = -1;
    gl->colour = OPENGL_UNKNOWN;
}

/* ---- image items ---- */

namespace {

bool colour_map_too_small(const tt_image *image, const tt_net_rendition *rendition)
{
    if (image->format != IMAGE_MAPPED && image->format != IMAGE_MAPPED_16)
        return false;
    const tt_color_map_rendition *map = rendition->window ? rendition->window->color_map : nullptr;
    // Without a colour map the size is 0, so a mapped image with even one pixel counts as too
    // large for it.
    const int32_t size = map ? map->entry_count : 0;
    const int32_t bytes = image->format == IMAGE_MAPPED ? 1 : 2;
    // Stays -1 when there are no pixels to read, which is below any size, so an empty image is not
    // rejected.
    int32_t largest = -1;
    for (int32_t r = 0; r < image->height && image->rows; ++r) {
        const uint8_t *row = image->rows[r];
        for (int32_t i = 0; row && i < image->width; ++i) {
            int32_t v = row[bytes * i];
            if (bytes == 2) {
                uint16_t w;
                // Copied byte by byte because a row is only known to be a byte array and may not
                // be aligned for 16-bit reads.
                std::memcpy(&w, row + 2 * i, 2);
                v = w;
            }
            largest = std::max(largest, v);
        }
    }
    // Indices start at 0, so a map of 256 entries serves values up to 255, and a largest value
    // equal to the size is already too big.
    return largest >= size;
}

} // namespace

void opengl_draw_3d_image(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_opengl_data *gl = opengl_ready(rendition);
    if (!gl || !item || item->type != TYPE_IMAGE)
        return;
    auto *image = reinterpret_cast<tt_image *>(item);
    if (colour_map_too_small(image, rendition))
        return;
    int32_t w = 0, h = 0;
    float x = 0, y = 0, z = 0;
    if (!image_display_size(item, rendition, &w, &h, &x, &y, &z))
        return;
    const tt_geometry_rendition *geometry = rendition->geometry;
    // A scale of 0 is an unset factor.
    auto scales = [](float f) { return f != 1.0f && f != 0.0f; };
    const bool scaled = geometry && (scales(geometry->image_scale[0]) || scales(geometry->image_scale[1]));
    const int32_t largest = gl->largest_texture_size;
    const tt_plane_list *sets = nullptr;
    // Routed before the choice below because the answer is part of it; the same call also delivers
    // the plane sets used for drawing.
    const bool too_many_planes = opengl_route_primitive(gl, rendition, &sets) == opengl_route::too_many_planes;
    // A largest size of 0 means that no limit is known, and the size test is then left out. The
    // standard action takes over here, before a texture is made or the drawing state is changed
    // for the image.
    if ((largest > 0 && (image->width > largest || image->height > largest)) || scaled || too_many_planes) {
        default_draw_3d_image(rendition, item);
        return;
    }

    // A plain, clamped, unfiltered texture of the image.
    tt_texture *texture = copy_texture_definition(nullptr);
    texture->image = image;
    // The texture now points to the image and holds a reference of its own to it.
    add_reference(&image->geometry.header);
    texture->tiling = 1;
    texture->interpolation = 0;
    texture->decimation = 0;

    opengl_shade_model(gl, GL_FLAT);
    opengl_prepare_lighting(gl);
    opengl_prepare_dc_transform(gl, rendition);
    opengl_prepare_antialias(gl, rendition, true);
    opengl_prepare_depth(gl, rendition, OPENGL_DEPTH_FACES);
    opengl_prepare_depth_writes(gl, rendition);
    opengl_prepare_blending(gl, false);
    // Culling is switched off so that the rectangle shows whichever way its triangles wind. The
    // cached flag follows, so that later state code knows culling is off.
    if (gl->culling) {
        glDisable(GL_CULL_FACE);
        gl->culling = 0;
    }
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
    gl->colour_material_face = GL_FRONT;
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    // The tint becomes the current colour, which GL_MODULATE combines with the texels below;
    // without a geometry rendition it is white.
    const float *tint = geometry ? geometry->image_tint : white;
    glColor3f(tint[0], tint[1], tint[2]);

    const uint32_t name = opengl_load_texture(gl, rendition, texture, OPENGL_USE_IMAGE, 0);
    const tt_image *device = texture->device_image;
    // When the texture could not be loaded nothing is drawn, but the cache resets and the release
    // at the end still take place.
    if (name != 0 && device) {
        set_texture_unit_parameters(0, gl, rendition, texture, 8, OPENGL_USE_IMAGE, name);
        // An identity texture matrix passes the coordinates below through unchanged. The matrix
        // mode goes back to modelview so that later matrix calls do not land on the texture
        // matrix.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_TEXTURE_2D);
        gl->texture_2d_enabled[0] = 1;
        if (gl->texture_env_mode[0] != GL_MODULATE) {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            gl->texture_env_mode[0] = GL_MODULATE;
        }
        // The image sits in the top-left of its padded texture; rows run
        // top-down, so t grows downwards on the screen.
        const float s = static_cast<float>(image->width) / static_cast<float>(device->width);
        const float t = static_cast<float>(image->height) / static_cast<float>(device->height);
        const float t0 = device->height > image->height && (device->image_flags & IMAGE_PADDED) ? 1.0f - t : 0.0f;
        // x and y are the centre of the image on the screen: a width of 100 at x = 200 covers 150
        // to 250.
        const float l = x - w / 2.0f, r = x + w / 2.0f, b = y - h / 2.0f, u = y + h / 2.0f;
        opengl_plane_passes(gl, sets, true, [&] {
            opengl_count(rendition, STATISTIC_DC_TRIANGLES, 2);
            glBegin(GL_TRIANGLES);
            glTexCoord2f(0, t0 + t);
            glVertex3f(l, b, z);
            glTexCoord2f(0, t0);
            glVertex3f(l, u, z);
            glTexCoord2f(s, t0);
            glVertex3f(r, u, z);
            glTexCoord2f(s, t0);
            glVertex3f(r, u, z);
            glTexCoord2f(s, t0 + t);
            glVertex3f(r, b, z);
            glTexCoord2f(0, t0 + t);
            glVertex3f(l, b, z);
            glEnd();
        });
        // Later primitives may be untextured, so unit 0 is switched off again together with its
        // cached flag.
        glDisable(GL_TEXTURE_2D);
        gl->texture_2d_enabled[0] = 0;
    }
    gl->line_identity = -1;
    // The white material was set directly, so the cached diffuse colour gets -1, a value that no
    // real component has, and the next material is sent afresh.
    gl->front_diffuse[0] = gl->front_diffuse[1] = gl->front_diffuse[2] = -1.0f;
    gl->colour = OPENGL_UNKNOWN;
    // Gives up the reference held since the texture was made at the start of this drawing.
    release_reference(&texture->header);
}
