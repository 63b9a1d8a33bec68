/*
 * opengl_bitmap.cpp - the OpenGL driver drawing into a DIB section
 * (bitmap rendering): the section matching a memory device context, the
 * GL drawable over the section's pixels, its release, the read-back of a
 * section into an image target, and the hidden window of the image kinds.
 *
 * Bitmap rendering serves output kind 3 (an image drawn through a DIB
 * section) and a program window on a software configuration row that asks
 * for double buffering: the picture is drawn into the section and copied
 * to the window at finish_picture. platform/gl renders a bitmap drawable
 * off screen and writes its pixels into the caller's memory (here the
 * section's) whenever the drawable is updated, swapped or released, so
 * the section holds the picture once update_bitmap has run.
 *
 * GL's formats here are all RGBA, so a section GL draws into has 24 or 32
 * bits per pixel even on a palette display; create_dib_section itself
 * follows the device context's layout.
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "geometry/image.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl.h"
#include "platform/ui/ui.h"
#include "update/display.h"

namespace gdi = platform::gdi;
namespace pgl = platform::gl;
namespace ui = platform::ui;
using platform::Handle;
using platform::kNullHandle;

namespace {

constexpr int32_t MEASURING_SIZE = 128;  // the image window made first to measure its frame

/* A DIB section of `bits` per pixel (8, 24 or 32), rows bottom-up; an
 * 8-bit section takes its 256 colours from `palette`, or from the system
 * palette without one. */
bool make_section(Handle dc, Handle palette, int32_t width, int32_t height, int32_t bits, tt_dib_section &out)
{
    out = tt_dib_section{};
    if (width < 1 || height < 1)
        return false;
    const size_t colors = bits <= 8 ? 256 : 0;
    std::vector<uint8_t> info(gdi::kDibHeaderSize + 4 * colors, 0);
    gdi::DibHeader header;
    header.width = width;
    header.height = height;  // positive: the first row in memory is the bottom row
    header.bit_count = static_cast<uint16_t>(bits);
    header.colors_used = static_cast<uint32_t>(colors);
    gdi::write_dib_header(header, info.data());
    if (colors) {
        std::vector<gdi::PaletteEntry> entries(colors);
        const uint32_t got = palette ? gdi::get_palette_entries(palette, 0, static_cast<uint32_t>(colors), entries.data())
                                     : gdi::get_system_palette_entries(dc, 0, static_cast<uint32_t>(colors), entries.data());
        for (uint32_t i = 0; i < got && i < colors; ++i) {
            uint8_t *quad = info.data() + gdi::kDibHeaderSize + 4 * i;
            quad[0] = entries[i].blue;
            quad[1] = entries[i].green;
            quad[2] = entries[i].red;
        }
    }
    void *pixels = nullptr;
    const Handle section = gdi::create_dib_section(dc, info.data(), info.size(), gdi::kDibRgbColors, &pixels);
    if (!section || !pixels) {
        if (section)
            gdi::delete_object(section);
        return false;
    }
    out.section = section;
    out.bits = static_cast<uint8_t *>(pixels);
    out.bits_per_pixel = bits;
    out.stride = ((width * bits + 31) / 32) * 4;
    return true;
}

/* Bits per pixel of a DC's device: 8 for palette and fewer-colour
 * devices, 24 or 32 for true colour. */
int32_t device_bits(Handle dc)
{
    const int32_t bits = gdi::device_caps(dc, gdi::Cap::BitsPixel) * gdi::device_caps(dc, gdi::Cap::Planes);
    return bits <= 8 ? 8 : bits == 24 ? 24 : 32;
}

} // namespace

bool create_dib_section(Handle dc, Handle palette, int32_t width, int32_t height, tt_dib_section &out)
{
    out = tt_dib_section{};
    if (gdi::object_type(dc) != gdi::ObjectKind::MemoryDC)
        return false;
    return make_section(dc, palette, width, height, device_bits(dc), out);
}

bool open_bitmap_surface(tt_display *display, Handle reference, int32_t width, int32_t height)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return false;
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    gl->memory_dc = gdi::create_memory_dc(reference);
    if (!gl->memory_dc)
        return false;
    // GL writes RGBA: a palette device's section is made 32-bit.
    const int32_t bits = device_bits(gl->memory_dc) <= 8 ? 32 : device_bits(gl->memory_dc);
    tt_dib_section section;
    if (!make_section(gl->memory_dc, gl->palette, width, height, bits, section)) {
        close_bitmap_surface(gl);
        return false;
    }
    gl->dib_section = section.section;
    gl->dib_bits = section.bits;
    gl->dib_bits_per_pixel = section.bits_per_pixel;
    gl->dib_stride = section.stride;
    gl->dib_width = width;
    gl->dib_height = height;
    gl->previous_bitmap = gdi::select_object(gl->memory_dc, section.section);
    pgl::BitmapSpec spec;
    spec.width = width;
    spec.height = height;
    spec.layout = bits == 24 ? pgl::PixelLayout::BGR : pgl::PixelLayout::BGRA;
    spec.stride = section.stride;
    spec.top_down = false;
    spec.bits = section.bits;
    const Handle drawable = pgl::create_bitmap(spec);
    if (!drawable) {
        close_bitmap_surface(gl);
        return false;
    }
    gl->window_dc = gl->drawing_dc = drawable;
    gl->gdi_dc = gl->memory_dc;
    gl->bitmap_rendering = 1;
    if (!choose_bitmap_pixel_format(display)) {
        close_bitmap_surface(gl);
        return false;
    }
    return true;
}

void close_bitmap_surface(tt_opengl_data *gl)
{
    if (!gl)
        return;
    // The drawable goes first: releasing it writes its last pixels into
    // the section, which must still be there.
    if (gl->bitmap_rendering && gl->drawing_dc)
        pgl::destroy_drawable(gl->drawing_dc);
    if (gl->bitmap_rendering)
        gl->window_dc = gl->drawing_dc = kNullHandle;
    if (gl->memory_dc && gl->previous_bitmap)
        gdi::select_object(gl->memory_dc, gl->previous_bitmap);
    if (gl->dib_section)
        gdi::delete_object(gl->dib_section);
    if (gl->memory_dc)
        gdi::delete_dc(gl->memory_dc);
    if (gl->gdi_dc == gl->memory_dc)
        gl->gdi_dc = kNullHandle;
    gl->memory_dc = gl->dib_section = gl->previous_bitmap = kNullHandle;
    gl->dib_bits = nullptr;
    gl->dib_bits_per_pixel = gl->dib_stride = gl->dib_width = gl->dib_height = 0;
    gl->bitmap_rendering = 0;
}

bool resize_bitmap_surface(tt_display *display, Handle reference, int32_t width, int32_t height)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || !gl->bitmap_rendering)
        return false;
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    if (width == gl->dib_width && height == gl->dib_height)
        return true;
    pgl::make_current(kNullHandle, kNullHandle);
    close_bitmap_surface(gl);
    return open_bitmap_surface(display, reference, width, height);
}

void read_back_section(tt_opengl_data *gl, tt_image *image)
{
    if (!gl->bitmap_rendering || !gl->dib_bits || !image)
        return;
    pgl::update_bitmap(gl->drawing_dc);
    const int32_t width = gl->dib_width, height = gl->dib_height;
    const int32_t step = gl->dib_bits_per_pixel / 8;
    // The section's rows, bottom row first as GL gives them, as RGBA with
    // alpha 255.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = gl->dib_bits + static_cast<size_t>(y) * static_cast<size_t>(gl->dib_stride);
        uint8_t *to = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x, from += step, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    }
    write_image_rows(image, rgba.data(), width, height);
}

void show_bitmap_surface(tt_opengl_data *gl)
{
    if (!gl->bitmap_rendering || !gl->window)
        return;
    pgl::update_bitmap(gl->drawing_dc);
    gdi::flush();
    const Handle window_dc = gdi::get_dc(gl->window);
    if (!window_dc)
        return;
    platform::Rect client;
    ui::get_client_rect(gl->window, client);
    gdi::bit_blt(window_dc, 0, 0, client.width(), client.height(), gl->memory_dc, 0, 0, gdi::kSrcCopy);
    gdi::release_dc(gl->window, window_dc);
    gdi::flush();
}

Handle create_image_window(tt_opengl_data *gl, int32_t width, int32_t height)
{
    ui::CreateParams params;
    params.class_name = OPENGL_WINDOW_CLASS;
    params.title = "ogl_image_hwnd";
    params.style = ui::kStyleOverlappedWindow;
    params.width = params.height = MEASURING_SIZE;
    // The first window tells how much of its outer size the frame takes.
    Handle window = ui::create_window(params);
    if (!window)
        return kNullHandle;
    platform::Rect client;
    ui::get_client_rect(window, client);
    ui::destroy_window(window);
    params.width = width + MEASURING_SIZE - client.width();
    params.height = height + MEASURING_SIZE - client.height();
    window = ui::create_window(params);
    gl->image_window = window;
    return window;
}
