/*
 * opengl_pixels.cpp - the pixel-space projection and the read-back of the
 * window's picture (the read_pixels action).
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>

#include <cstring>

#include "runtime/memory_pool.h"
#include "update/net_rendition.h"

// Maps window pixels to GL clip space for drawing, and copies the window's picture back as tightly
// packed RGB bytes, top row first; the two functions share no state beyond the GL context.
void load_pixel_projection(const int32_t rectangle[4], float depth)
{
    const float width = static_cast<float>(rectangle[1] - rectangle[0]);
    const float height = static_cast<float>(rectangle[3] - rectangle[2]);
    float matrix[16] = {};
    // Column-major scale, then shift by -1: with width 200, x = 50 gives 50 * 2 / 200 - 1 = -0.5.
    // Extents and depth are divisors, so none may be zero.
    matrix[0] = 2.0f / width;
    matrix[5] = 2.0f / height;
    matrix[10] = 2.0f / depth;
    matrix[12] = matrix[13] = matrix[14] = -1.0f;
    matrix[15] = 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrix);
    glMatrixMode(GL_MODELVIEW);
}

int32_t read_opengl_pixels(tt_net_rendition *rendition, int32_t columns, int32_t rows, void *buffer)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || !rendition->window || !buffer || columns <= 0 || rows <= 0)
        return 0;
    const int32_t *extent = rendition->window->pixel_rectangle;
    // Bounds are inclusive: 0..639 is 640 pixels. Only the total is compared with columns * rows,
    // and output rows follow the window's width, not columns.
    const int64_t width = int64_t(extent[1]) - extent[0] + 1;
    const int64_t height = int64_t(extent[3]) - extent[2] + 1;
    // Products in 64 bits: neither the capacity nor the window overflows.
    if (width <= 0 || height <= 0 || width * height > int64_t(columns) * rows)
        return 0;
    glFlush();
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    const size_t size = row_bytes * static_cast<size_t>(height);
    auto *scratch = static_cast<uint8_t *>(pool_alloc(size));
    glReadBuffer(gl->double_buffered ? GL_BACK : GL_FRONT);
    // The default alignment of 4 would pad a 5-pixel row from 15 to 16 bytes and overrun scratch.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGB, GL_UNSIGNED_BYTE, scratch);
    // GL gives the bottom row first; the caller gets the top row first.
    auto *out = static_cast<uint8_t *>(buffer);
    for (int64_t k = 0; k < height; ++k)
        std::memcpy(out + static_cast<size_t>(k) * row_bytes, scratch + static_cast<size_t>(height - 1 - k) * row_bytes,
                    row_bytes);
    pool_free(size, scratch);
    return 1;
}
