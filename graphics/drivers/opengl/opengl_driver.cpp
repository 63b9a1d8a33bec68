/*
 * opengl_driver.cpp - the OpenGL driver "OpenGL": its entry function and
 * action filler, the start and stop of the device, the device information,
 * the image target's drawable and context, and the picture cycle.
 *
 * Output kinds: 1 the driver's own window, 2 a window of the program,
 * 3 an image drawn through a DIB section, 4 an image drawn through a
 * pbuffer. This file makes the image kinds' drawables (a pbuffer of the
 * image's size, or, when no pbuffer can be had, a DIB section with bitmap
 * rendering, opengl_bitmap.cpp) and their context; a display draws into
 * an image when its first "debug" word has bit 0x100000 and "use window
 * id" gives the image's key. finish_picture reads the picture back into
 * the image, top row first, in the image's pixel layout. At each update
 * the drawable follows the size of the window or of the image the display
 * names.
 *
 * Contexts come from platform/gl (EGL; surfaceless pbuffers headless).
 */
#include "opengl/opengl_fonts.h"
#include "opengl/opengl_internal.h"
#include "opengl/opengl_textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "attributes/driver.h"
#include "common/driver_window.h"
#include "platform/gdi/gdi.h"
#include "database/driver_configs.h"
#include "database/geometry_records.h"
#include "geometry/image.h"
#include "platform/gl/gl.h"
#include "platform/ui/ui.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/absent_drivers.h"
#include "update/display.h"
#include "update/halftone_patterns.h"
#include "update/net_rendition.h"
#include "opengl/opengl_polylines.h"
#include "opengl/opengl_segments.h"
#include "opengl/opengl_solids.h"
#include "opengl/opengl_tristrips.h"
#include "opengl/opengl_polyedges.h"
#include "opengl/opengl_vertex_markers.h"

namespace pgl = platform::gl;
using platform::Handle;
using platform::kNullHandle;

namespace {

constexpr float CM_PER_IMAGE_PIXEL = 0.035277776f;  // 72 pixels per inch

/* The image a display option names, when it can be a target: pixels, a
 * format with a known layout and a positive size. */
tt_image *target_image_of(int32_t key)
{
    tt_object_header *object = find_object_by_key_of_type(key, TYPE_IMAGE, TYPE_IMAGE);
    if (!object)
        return nullptr;
    auto *image = reinterpret_cast<tt_image *>(object);
    const bool layout = image->format == IMAGE_RGB || image->format == IMAGE_ARGB || image->format == IMAGE_RGBA ||
                        image->format == IMAGE_BGRA;
    if (!layout || image->width <= 0 || image->height <= 0 || !image->rows)
        return nullptr;
    return image;
}

int32_t opengl_start_device(tt_display *display)
{
    const tt_display_options &options = display->options;
    const bool window_given = (options.valued_on & DRIVER_OPTION_USE_WINDOW_ID) && options.use_window_id != 0;
    int32_t kind = OPENGL_NO_WINDOW;
    tt_image *image = nullptr;
    if (window_given && (opengl_debug_word(display) & OPENGL_OPTION_IMAGE_TARGET)) {
        // The value is an image key: only a live image with pixels will do.
        image = target_image_of(options.use_window_id);
        if (!image)
            return 0;
        kind = OPENGL_IMAGE;
    } else if (window_given) {
        // The value is a window handle: only a live window of the window
        // layer will do.
        if (!platform::ui::is_window(static_cast<Handle>(static_cast<uint32_t>(options.use_window_id))))
            return 0;
        kind = OPENGL_APPLICATION_WINDOW;
    }
    auto *gl = static_cast<tt_opengl_data *>(pool_alloc_zeroed(sizeof(tt_opengl_data)));
    gl->display = display;
    gl->output_kind = kind;
    if (image) {
        add_reference(&image->geometry.header);
        gl->target_image = image;
        gl->target_image_key = static_cast<uint32_t>(options.use_window_id);
    }
    gl->damaged[0] = gl->damaged[2] = 0;
    gl->damaged[1] = gl->damaged[3] = -1;
    display->driver_private = gl;
    display->opengl_private = gl;
    // The halftone and named fill patterns, 16 rows of 16 bits, which the
    // stipples are made from once a context exists.
    build_fill_patterns_16(display);
    return 1;
}

void opengl_stop_device(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    if (gl->read_back)
        pool_free(static_cast<size_t>(gl->read_back_size), gl->read_back);
    if (gl->target_image)
        release_reference(&gl->target_image->geometry.header);
    free_driver_config(gl->config);
    opengl_release_fonts(display);
    pool_free(sizeof(tt_opengl_data), gl);
    display->driver_private = nullptr;
    display->opengl_private = nullptr;
}

void opengl_get_device_info(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    tt_device_info &device = display->device;
    if (gl->target_image) {
        device.pixels[0] = gl->target_image->width;
        device.pixels[1] = gl->target_image->height;
        device.physical_size[0] = static_cast<float>(device.pixels[0]) * CM_PER_IMAGE_PIXEL;
        device.physical_size[1] = static_cast<float>(device.pixels[1]) * CM_PER_IMAGE_PIXEL;
        device.windowing_system = 0;
    } else {
        device.pixels[0] = platform::ui::get_system_metric(platform::ui::kMetricScreenWidth);
        device.pixels[1] = platform::ui::get_system_metric(platform::ui::kMetricScreenHeight);
        opengl_screen_size(device.pixels[0], device.pixels[1],
                           platform::ui::get_system_metric(platform::ui::kMetricScreenWidthMM),
                           device.physical_size);
        device.windowing_system = 1;
    }
    if (display->options.physical_size[0] > 0.0f && display->options.physical_size[1] > 0.0f) {
        device.physical_size[0] = display->options.physical_size[0];
        device.physical_size[1] = display->options.physical_size[1];
    }
    device.color_mode = 1;
    device.driver_type = "WOGL";
    device.revision = "$Revision: 2.213 $";
    device.display_type = "frame buffer";
    device.locater_type = "mouse";
    device.locater_present = platform::ui::get_system_metric(platform::ui::kMetricMousePresent) ? 1 : 0;
    device.locater_buttons = platform::ui::get_system_metric(platform::ui::kMetricMouseButtons);
    // The swap behaviour until a pixel format says otherwise.
    if (!gl->pixel_format)
        device.double_buffering = 2;
    gl->screen_height_minus_one = device.pixels[1] - 1;
    // The limits the context answers, once one exists.
    if (gl->context && pgl::current_context() == gl->context)
        read_buffer_limits(display);
}

void opengl_get_physical_info(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    tt_display_options &options = display->options;
    if (gl->output_kind == OPENGL_APPLICATION_WINDOW) {
        // The program owns the window, its frame, its size and its place:
        // the picture follows the client area as the program makes it.
        options.border = 0;
        options.subscreen_stretching = 1;
        options.subscreen_moving = 1;
    }
    display->device.capabilities[0] = 0;
    display->device.capabilities[1] = 16777216;
    float *e = display->geometry.extents;
    if (gl->target_image) {
        // An image target: its pixels, from 0.
        gl->frame_margins[0] = gl->frame_margins[1] = gl->frame_margins[2] = gl->frame_margins[3] = 0;
        e[0] = 0.0f;
        e[1] = static_cast<float>(gl->target_image->width - 1);
        e[2] = 0.0f;
        e[3] = static_cast<float>(gl->target_image->height - 1);
        return;
    }
    const Handle window = gl->window;
    platform::Rect outer, client;
    if (!window || !platform::ui::is_window(window) || platform::ui::get_window_rect(window, outer) != platform::Status::Ok ||
        platform::ui::get_client_rect(window, client) != platform::Status::Ok) {
        // No window yet: the margins the own window will have.
        opengl_frame_margins(display, gl);
        return;
    }
    platform::Point origin{client.left, client.top};
    platform::ui::client_to_screen(window, origin);
    gl->frame_margins[0] = origin.x - outer.left;
    gl->frame_margins[1] = outer.right - (origin.x + client.width());
    gl->frame_margins[2] = origin.y - outer.top;
    gl->frame_margins[3] = outer.bottom - (origin.y + client.height());
    // The client rectangle in screen pixels, y counted upwards from the
    // bottom of the screen.
    const int32_t screen_top = platform::ui::get_system_metric(platform::ui::kMetricScreenHeight) - 1;
    gl->screen_height_minus_one = screen_top;
    const float placed[4] = {static_cast<float>(origin.x), static_cast<float>(origin.x + client.width() - 1),
                             static_cast<float>(screen_top - (origin.y + client.height() - 1)),
                             static_cast<float>(screen_top - origin.y)};
    if (gl->output_kind == OPENGL_APPLICATION_WINDOW) {
        // The program placed its window: the display's window is its client
        // area, whatever the subscreen says, so the insets carry the
        // subscreen's rectangle onto it.
        int32_t *inset = display->window_insets;  // left, right, bottom, top
        inset[0] = static_cast<int32_t>(placed[0] - e[0]);
        inset[1] = static_cast<int32_t>(e[1] - placed[1]);
        inset[2] = static_cast<int32_t>(placed[2] - e[2]);
        inset[3] = static_cast<int32_t>(e[3] - placed[3]);
    }
    std::memcpy(e, placed, sizeof placed);
}

/* ---- the image kinds' drawables and contexts ---- */

/* Puts a chosen format on the image target: a pbuffer of the image's size
 * in that format. False when the pbuffer cannot be made in it. */
bool make_image_pbuffer(tt_opengl_data *gl, int format)
{
    const Handle pbuffer = pgl::create_pbuffer(format, gl->target_image->width, gl->target_image->height);
    if (!pbuffer)
        return false;
    gl->window_dc = gl->drawing_dc = gl->offscreen_dc = pbuffer;
    return true;
}

/* The image the display's "use window id" names now, when it is another
 * live image that can be a target: the display's reference moves to it.
 * A value naming no such image leaves the target as it is. */
void exchange_target_image(tt_display *display, tt_opengl_data *gl)
{
    const int32_t key = display->options.use_window_id;
    if (!gl->target_image || static_cast<uint32_t>(key) == gl->target_image_key)
        return;
    tt_image *image = target_image_of(key);
    if (!image || image == gl->target_image)
        return;
    add_reference(&image->geometry.header);
    release_reference(&gl->target_image->geometry.header);
    gl->target_image = image;
    gl->target_image_key = static_cast<uint32_t>(key);
}

/* The device's pixel counts, physical size and extents for an image of
 * width x height pixels (72 pixels per inch). */
void store_image_device_size(tt_display *display, int32_t width, int32_t height)
{
    tt_device_info &device = display->device;
    device.pixels[0] = width;
    device.pixels[1] = height;
    device.physical_size[0] = static_cast<float>(width) * CM_PER_IMAGE_PIXEL;
    device.physical_size[1] = static_cast<float>(height) * CM_PER_IMAGE_PIXEL;
    device.extents[0] = static_cast<float>(device.pixel_origin[0]);
    device.extents[1] = static_cast<float>(device.pixel_origin[0] + width) - 0.001f;
    device.extents[2] = static_cast<float>(device.pixel_origin[1]);
    device.extents[3] = static_cast<float>(device.pixel_origin[1] + height) - 0.001f;
}

/* Gives up a half-made image drawable: context, pbuffer or section, and
 * the hidden window. */
void drop_image_drawable(tt_opengl_data *gl)
{
    pgl::make_current(kNullHandle, kNullHandle);
    if (gl->context)
        pgl::delete_context(gl->context);
    gl->context = kNullHandle;
    if (gl->bitmap_rendering)
        close_bitmap_surface(gl);
    else if (gl->drawing_dc)
        pgl::destroy_drawable(gl->drawing_dc);
    gl->window_dc = gl->drawing_dc = gl->offscreen_dc = kNullHandle;
    if (gl->image_window)
        platform::ui::destroy_window(gl->image_window);
    gl->image_window = kNullHandle;
}

/* Kinds 3 and 4: the hidden image window, then a pbuffer of the image's
 * size (kind 4) or a DIB section with bitmap rendering (kind 3), and a
 * current context on it. A pbuffer that cannot be had turns the display
 * into kind 3. */
tt_window_handle create_image_drawable(tt_display *display, tt_opengl_data *gl)
{
    exchange_target_image(display, gl);
    const int32_t width = gl->target_image->width, height = gl->target_image->height;
    for (;;) {
        reset_opengl_data(display);
        if (!create_image_window(gl, width, height)) {
            disable_driver(display);
            return 0;
        }
        if (!probe_opengl_support(display)) {
            drop_image_drawable(gl);
            return 0;
        }
        if (gl->output_kind == OPENGL_IMAGE) {
            const int format = gl->caps.pbuffer ? choose_pixel_format_arb(display, make_image_pbuffer) : 0;
            if (!format) {
                drop_image_drawable(gl);
                gl->output_kind = OPENGL_BITMAP;
                continue;
            }
            gl->offscreen_context = -1;
        } else if (!open_bitmap_surface(display, kNullHandle, width, height)) {
            drop_image_drawable(gl);
            disable_driver(display);
            return 0;
        } else {
            // The section is the only buffer: what is drawn is there.
            gl->double_buffered = 0;
            display->device.double_buffering = 1;
        }
        break;
    }
    gl->context = pgl::create_context(gl->drawing_dc);
    if (!gl->context || pgl::make_current(gl->drawing_dc, gl->context) != platform::Status::Ok) {
        drop_image_drawable(gl);
        disable_driver(display);
        return 0;
    }
    gl->image_width = gl->window_width = width;
    gl->image_height = gl->window_height = height;
    store_image_device_size(display, width, height);
    init_opengl_defaults(display);
    return static_cast<tt_window_handle>(gl->image_window);
}

tt_window_handle opengl_create_window(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    if (gl->output_kind == OPENGL_NO_WINDOW || gl->output_kind == OPENGL_APPLICATION_WINDOW)
        return opengl_create_own_window(display);
    if (!gl->target_image || pgl::initialize() != platform::Status::Ok || !opengl_register_window_class()) {
        disable_driver(display);
        return 0;
    }
    return create_image_drawable(display, gl);
}

void opengl_destroy_window(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    if (gl->context) {
        if (pgl::current_context() != gl->context)
            pgl::make_current(gl->drawing_dc, gl->context);
        release_opengl_data(display);
    }
    release_opengl_context(display);
    if (gl->window)
        opengl_destroy_own_window(display);
    if (gl->image_window && platform::ui::is_window(gl->image_window))
        platform::ui::destroy_window(gl->image_window);
    gl->image_window = kNullHandle;
}

/* ---- the picture cycle ---- */

/* The context and drawable current when the update started, made current
 * again when it finishes. */
thread_local Handle t_previous_context = kNullHandle;
thread_local Handle t_previous_drawable = kNullHandle;

bool hands_off(const tt_display *display)
{
    return (opengl_debug_word(display) & OPENGL_OPTION_HANDS_OFF) != 0;
}

/* A pbuffer of width x height in the format of the image's pbuffer takes
 * its place. False when it cannot be made (the old one stays). */
bool resize_image_pbuffer(tt_opengl_data *gl, int32_t width, int32_t height)
{
    const Handle pbuffer = pgl::create_pbuffer(gl->pixel_format, width, height);
    if (!pbuffer)
        return false;
    pgl::make_current(kNullHandle, kNullHandle);
    if (gl->drawing_dc)
        pgl::destroy_drawable(gl->drawing_dc);
    gl->window_dc = gl->drawing_dc = gl->offscreen_dc = pbuffer;
    return true;
}

/* Kinds 3 and 4: the drawable follows the size of the image the display
 * names, and the window extent follows through the subscreen. */
void follow_image_size(tt_display *display, tt_opengl_data *gl)
{
    tt_image *image = target_image_of(display->options.use_window_id);
    if (!image)
        image = gl->target_image;
    if (!image || (image->width == gl->image_width && image->height == gl->image_height))
        return;
    const int32_t width = image->width, height = image->height;
    const bool made = gl->bitmap_rendering ? resize_bitmap_surface(display, kNullHandle, width, height)
                                           : resize_image_pbuffer(gl, width, height);
    if (!made) {
        disable_driver(display);
        return;
    }
    gl->image_width = gl->window_width = width;
    gl->image_height = gl->window_height = height;
    store_image_device_size(display, width, height);
    subscreen_resized(display, width - 1, height - 1);
}

/* Windows: a maximised window loses its aspect lock; a new client size
 * is stored and the subscreen follows it; bitmap rendering gets a section
 * of the new size. */
void follow_window_size(tt_display *display, tt_opengl_data *gl)
{
    namespace ui = platform::ui;
    if (ui::is_zoomed(gl->window))
        display->options.subscreen_stretching = 1;
    platform::Rect client;
    if (ui::get_client_rect(gl->window, client) != platform::Status::Ok)
        return;
    const int32_t width = client.width(), height = client.height();
    if (width == gl->client_width && height == gl->client_height)
        return;
    gl->client_width = gl->window_width = width;
    gl->client_height = gl->window_height = height;
    gl->client_last_line = height - 1;
    subscreen_resized(display, width - 1, height - 1);
    if (opengl_data(display) != gl || !gl->window || !ui::is_window(gl->window))
        return;
    if (gl->bitmap_rendering) {
        const Handle reference = platform::gdi::get_dc(gl->window);
        const bool made = resize_bitmap_surface(display, reference, width, height);
        if (reference)
            platform::gdi::release_dc(gl->window, reference);
        if (!made)
            disable_driver(display);
    }
}

void opengl_start_update(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || !gl->context)
        return;
    if (gl->output_kind == OPENGL_NO_WINDOW && !hands_off(display))
        pump_opengl_messages(gl);
    // A close handled by the pump may have stopped the device.
    gl = opengl_data(display);
    if (!gl || !gl->context)
        return;
    const bool window_kind = gl->output_kind == OPENGL_NO_WINDOW || gl->output_kind == OPENGL_APPLICATION_WINDOW;
    if (window_kind && (!gl->window || !platform::ui::is_window(gl->window)))
        return;
    forget_opengl_state(gl);
    t_previous_context = pgl::current_context();
    t_previous_drawable = pgl::current_drawable();
    if (window_kind)
        follow_window_size(display, gl);
    else
        follow_image_size(display, gl);
    if (opengl_data(display) != gl || !gl->context || !gl->drawing_dc)
        return;
    if (pgl::make_current(gl->drawing_dc, gl->context) != platform::Status::Ok)
        disable_driver(display);
}

void opengl_finish_update(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return;
    if (gl->device_lost) {
        // The window went away during the update: the display is torn down.
        t_previous_context = t_previous_drawable = kNullHandle;
        disable_driver(display);
        opengl_destroy_window(display);
        opengl_stop_device(display);
        return;
    }
    if (!gl->context)
        return;
    if (t_previous_context && t_previous_context != gl->context)
        pgl::make_current(t_previous_drawable, t_previous_context);
    else if (!t_previous_context)
        pgl::make_current(kNullHandle, kNullHandle);
    t_previous_context = t_previous_drawable = kNullHandle;
}

void opengl_init_picture(tt_net_rendition *rendition)
{
    tt_opengl_data *gl = opengl_data(rendition);
    // A lost device draws nothing more: its window may be gone already.
    if (!gl || !gl->context || gl->device_lost)
        return;
    if (pgl::current_context() != gl->context)
        pgl::make_current(gl->drawing_dc, gl->context);
    glDisable(GL_SCISSOR_TEST);
    gl->scissor_enabled = 0;
    for (int32_t &v : gl->scissor)
        v = OPENGL_UNKNOWN_INT;
    // Texture-coordinate generation off on every unit.
    using active_texture_fn = void (*)(GLenum);
    const int32_t units = gl->caps.active_texture ? gl->caps.texture_units : 1;
    for (int32_t unit = 0; unit < units && unit < OPENGL_TEXTURE_UNITS; ++unit) {
        if (gl->caps.active_texture)
            reinterpret_cast<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0 + unit);
        for (GLenum coordinate : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
            glDisable(coordinate);
        gl->texture_gen_enabled[unit] = 0;
        gl->texture_gen_mode[unit] = OPENGL_UNKNOWN;
    }
    if (gl->caps.active_texture)
        reinterpret_cast<active_texture_fn>(gl->caps.active_texture)(GL_TEXTURE0);
    gl->active_texture_unit = 0;
    glDisable(GL_STENCIL_TEST);
    gl->stencil_test = 0;
    if (gl->multisampling)
        glDisable(GL_MULTISAMPLE);
    else
        glDisable(GL_LINE_SMOOTH);
    gl->line_smoothing = 0;
    gl->antialiasing = 0;
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    gl->local_viewer = 0;
    // A reversed depth range puts nearer points at greater depths.
    const tt_transform_rendition *transform = rendition->transform;
    const GLenum depth_function =
        transform && transform->depth_range[0] > transform->depth_range[1] ? GL_GREATER : GL_LEQUAL;
    glDepthFunc(depth_function);
    gl->depth_function = depth_function;
    const bool colour_off = rendition->options && rendition->options->depth_only == RENDITION_YES;
    const GLboolean writes = colour_off ? GL_FALSE : GL_TRUE;
    glColorMask(writes, writes, writes, writes);
    gl->colour_writes = colour_off ? 0 : 1;
    gl->spot_lights_by_gl[0] = driver_config_bit(gl->config, XBIT_BAD_SPOTLIGHT_TEXTURE) ? 1 : 0;
    if (gl->output_kind == OPENGL_IMAGE || gl->output_kind == OPENGL_BITMAP)
        exchange_target_image(rendition->display, gl);
}

} // namespace

void write_image_rows(tt_image *image, const uint8_t *rgba, int32_t width, int32_t height)
{
    for (int32_t row = 0; row < height && row < image->height; ++row) {
        const uint8_t *from = rgba + static_cast<size_t>(height - 1 - row) * width * 4;
        uint8_t *to = image->rows[row];
        for (int32_t x = 0; x < width && x < image->width; ++x, from += 4) {
            switch (image->format) {
            case IMAGE_RGB:
                *to++ = from[0], *to++ = from[1], *to++ = from[2];
                break;
            case IMAGE_ARGB:
                *to++ = from[3], *to++ = from[0], *to++ = from[1], *to++ = from[2];
                break;
            case IMAGE_RGBA:
                *to++ = from[0], *to++ = from[1], *to++ = from[2], *to++ = from[3];
                break;
            default:  // IMAGE_BGRA
                *to++ = from[2], *to++ = from[1], *to++ = from[0], *to++ = from[3];
                break;
            }
        }
    }
}

namespace {

/* Bytes of the read-back band an image target keeps between pictures: the
 * picture comes back a band of rows at a time, so the kept buffer stays
 * small however large the image is. */
constexpr size_t kReadBackBandBytes = 256u << 10;

/* Writes `rows` GL rows starting at GL row `first` (counted upwards) from
 * `rgba` into the image, whose rows run downwards. */
void write_band(tt_image *image, int32_t height, int32_t first, int32_t rows, const uint8_t *rgba, int32_t width)
{
    tt_image band = *image;
    band.rows = image->rows + (height - first - rows);
    band.height = rows;
    write_image_rows(&band, rgba, width, rows);
}

void read_back_image(tt_opengl_data *gl)
{
    tt_image *image = gl->target_image;
    const int32_t width = gl->image_width, height = std::min(gl->image_height, image ? image->height : 0);
    if (!image || width <= 0 || height <= 0)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(gl->double_buffered ? GL_BACK : GL_FRONT);
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    const int32_t band_rows =
        static_cast<int32_t>(std::clamp<size_t>(kReadBackBandBytes / row_bytes, 1, static_cast<size_t>(height)));
    const size_t band = row_bytes * static_cast<size_t>(band_rows);
    if (!gl->read_back || gl->read_back_size != static_cast<int32_t>(band)) {
        if (gl->read_back)
            pool_free(static_cast<size_t>(gl->read_back_size), gl->read_back);
        gl->read_back = static_cast<uint8_t *>(pool_alloc_may_fail(band));
        gl->read_back_size = gl->read_back ? static_cast<int32_t>(band) : 0;
    }
    if (gl->read_back) {
        for (int32_t first = 0; first < height; first += band_rows) {
            const int32_t rows = std::min(band_rows, height - first);
            glReadPixels(0, first, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, gl->read_back);
            write_band(image, height, first, rows, gl->read_back, width);
        }
        return;
    }
    // Row by row through a one-row buffer.
    auto *row = static_cast<uint8_t *>(pool_alloc(row_bytes));
    for (int32_t y = 0; y < height; ++y) {
        glReadPixels(0, y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
        write_band(image, height, y, 1, row, width);
    }
    pool_free(row_bytes, row);
}

void opengl_finish_picture(tt_net_rendition *rendition, int32_t show)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl || !gl->context || gl->device_lost)
        return;
    glDisable(GL_SCISSOR_TEST);
    gl->scissor_enabled = 0;
    if (gl->depth_mode != OPENGL_DEPTH_OFF && gl->depth_shift != 0.0f)
        set_depth_mode(gl, rendition, OPENGL_DEPTH_PLAIN);
    glFlush();
    if (gl->output_kind == OPENGL_IMAGE)
        read_back_image(gl);
    else if (gl->output_kind == OPENGL_BITMAP)
        read_back_section(gl, gl->target_image);
    else if (show && gl->bitmap_rendering)
        show_bitmap_surface(gl);
    else if (show && gl->double_buffered)
        pgl::swap_buffers(gl->drawing_dc);
    // The damage is repaired.
    if (!hands_off(rendition->display) && gl->window && gl->damaged[1] >= gl->damaged[0] &&
        gl->damaged[3] >= gl->damaged[2]) {
        const platform::Rect repaired{gl->damaged[0], gl->client_last_line - gl->damaged[3], gl->damaged[1] + 1,
                                      gl->client_last_line - gl->damaged[2] + 1};
        platform::ui::validate_rect(gl->window, &repaired);
    }
    gl->damaged[0] = gl->damaged[2] = 0;
    gl->damaged[1] = gl->damaged[3] = -1;
}

struct opengl_registration {
    opengl_registration() { register_driver_entry("OpenGL", opengl_driver_entry); }
};
const opengl_registration registration;

} // namespace

tt_opengl_data *opengl_data(const tt_display *display)
{
    return display ? static_cast<tt_opengl_data *>(display->driver_private) : nullptr;
}

tt_opengl_data *opengl_data(const tt_net_rendition *rendition)
{
    return rendition ? opengl_data(rendition->display) : nullptr;
}

void opengl_screen_size(int32_t horizontal_pixels, int32_t vertical_pixels, int32_t horizontal_mm, float size[2])
{
    size[0] = horizontal_mm > 0 ? static_cast<float>(horizontal_mm) * 0.1f : 30.0f;
    // Without a horizontal pixel count there is no aspect to go by: square.
    size[1] = horizontal_pixels > 0 ? size[0] * static_cast<float>(vertical_pixels) / static_cast<float>(horizontal_pixels)
                                    : size[0];
    if (vertical_pixels > horizontal_pixels && horizontal_pixels > 0) {
        const float width = size[0];
        size[0] = size[1];
        size[1] = width;
    }
}

int32_t opengl_debug_word(const tt_display *display)
{
    if (!display || !(display->options.valued_on & DRIVER_OPTION_DEBUG))
        return 0;
    return display->options.first_debug_word;
}

tt_driver_actions *opengl_fill_actions(tt_driver_actions *actions)
{
    actions->start_device = opengl_start_device;
    actions->stop_device = opengl_stop_device;
    actions->get_device_info = opengl_get_device_info;
    actions->get_physical_info = opengl_get_physical_info;
    actions->start_update = opengl_start_update;
    actions->finish_update = opengl_finish_update;
    actions->init_picture = opengl_init_picture;
    actions->finish_picture = opengl_finish_picture;
    actions->create_window = opengl_create_window;
    actions->destroy_window = opengl_destroy_window;
    opengl_install_font_actions(actions);
    // The device-coordinate primitives drawn by GL.
    actions->draw_dc_polyline = opengl_draw_dc_polyline;
    actions->draw_dc_gouraud_polyline = opengl_draw_dc_gouraud_polyline;
    actions->draw_dc_polytriangle = opengl_draw_dc_polytriangle;
    actions->draw_dc_colorized_polytriangle = opengl_draw_dc_colorized_polytriangle;
    actions->draw_dc_gouraud_polytriangle = opengl_draw_dc_gouraud_polytriangle;
    actions->fill_window_rectangle = opengl_fill_window_rectangle;
    actions->draw_dc_polygon = opengl_draw_dc_polygon;
    actions->draw_dc_colorized_polygon = opengl_draw_dc_colorized_polygon;
    actions->read_pixels = read_opengl_pixels;
    opengl_install_3d_line_actions(actions);  // 3D lines and polygons, segments, quick moves, dots
    opengl_install_segment_actions(actions);  // runs, line display lists, dot markers
    // No mapped-row images: those slots are absent (they do nothing, and
    // the core may still call them safely).
    actions->draw_dc_mapped_rows = no_op_action<decltype(actions->draw_dc_mapped_rows)>();
    actions->draw_dc_mapped_image = no_op_action<decltype(actions->draw_dc_mapped_image)>();
    actions->spare_slot_8 = no_op_action<decltype(actions->spare_slot_8)>();
    opengl_install_texture_actions(actions);  // textures, images, textured triangles
    opengl_install_solid_actions(actions);    // NURBS curves, cylinders, polycylinders, spheres
    opengl_install_window_actions(actions);
    opengl_install_region_actions(actions);  // saved regions of the frame buffer
    opengl_install_tristrip_actions(actions);  // draw_3d_tristrip (148), draw_3d_tristrip_variant (172)
    opengl_install_polyedge_actions(actions);  // edges of shells and meshes, strip outlines
    opengl_install_marker_actions(actions);    // vertex markers as GL points
    return actions;
}

int32_t opengl_driver_entry(tt_driver *driver, int32_t request)
{
    if (request != DRIVER_REQUEST_MADE)
        return 0;
    return create_display_record(driver, opengl_fill_actions);
}
