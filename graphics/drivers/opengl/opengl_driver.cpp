/*
 * opengl_driver.cpp - the OpenGL driver "OpenGL": its entry function and
 * action filler, the start and stop of the device, the device information,
 * the image target's drawable and context, and the picture cycle.
 *
 * Output kinds: 1 the driver's own window, 2 a window of the program,
 * 4 an image drawn through a pbuffer. This file makes the image kind's
 * drawable (a pbuffer of the image's size) and its context; a display
 * draws into an image when its first "debug" word has bit 0x100000 and
 * "use window id" gives the image's key. finish_picture reads the picture
 * back into the image, top row first, in the image's pixel layout.
 *
 * Contexts come from platform/gl (EGL; surfaceless pbuffers headless).
 */
#include "opengl/opengl_fonts.h"
#include "opengl/opengl_internal.h"

#include <GL/gl.h>

#include <cstring>

#include "attributes/driver.h"
#include "database/driver_configs.h"
#include "database/geometry_records.h"
#include "geometry/image.h"
#include "platform/gl/gl.h"
#include "platform/ui/ui.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/absent_drivers.h"
#include "update/display.h"
#include "update/net_rendition.h"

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
    display->device.capabilities[0] = 0;
    display->device.capabilities[1] = 16777216;
}

/* ---- the image kind's drawable and context ---- */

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

tt_window_handle opengl_create_window(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl)
        return 0;
    if (gl->output_kind == OPENGL_NO_WINDOW || gl->output_kind == OPENGL_APPLICATION_WINDOW)
        return opengl_create_own_window(display);
    if (gl->output_kind != OPENGL_IMAGE || !gl->target_image || pgl::initialize() != platform::Status::Ok) {
        disable_driver(display);
        return 0;
    }
    reset_opengl_data(display);
    if (!probe_opengl_support(display))
        return 0;
    const int format = choose_pixel_format_arb(display, make_image_pbuffer);
    const Handle pbuffer = format ? gl->drawing_dc : kNullHandle;
    const Handle context = pbuffer ? pgl::create_context(pbuffer) : kNullHandle;
    if (!context || pgl::make_current(pbuffer, context) != platform::Status::Ok) {
        if (context)
            pgl::delete_context(context);
        if (pbuffer)
            pgl::destroy_drawable(pbuffer);
        gl->window_dc = gl->drawing_dc = gl->offscreen_dc = kNullHandle;
        disable_driver(display);
        return 0;
    }
    gl->offscreen_context = -1;
    gl->context = context;
    gl->image_width = gl->target_image->width;
    gl->image_height = gl->target_image->height;
    gl->window_width = gl->image_width;
    gl->window_height = gl->image_height;
    init_opengl_defaults(display);
    return pbuffer;
}

void opengl_destroy_window(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || !gl->context)
        return;
    if (pgl::current_context() != gl->context)
        pgl::make_current(gl->drawing_dc, gl->context);
    release_opengl_data(display);
    pgl::make_current(kNullHandle, kNullHandle);
    pgl::delete_context(gl->context);
    if (gl->window)
        opengl_destroy_own_window(display);
    if (gl->drawing_dc)
        pgl::destroy_drawable(gl->drawing_dc);
    gl->context = kNullHandle;
    gl->window_dc = gl->drawing_dc = gl->offscreen_dc = kNullHandle;
}

/* ---- the picture cycle ---- */

/* The context and drawable current when the update started, made current
 * again when it finishes. */
thread_local Handle t_previous_context = kNullHandle;
thread_local Handle t_previous_drawable = kNullHandle;

void opengl_start_update(tt_display *display)
{
    tt_opengl_data *gl = opengl_data(display);
    if (!gl || !gl->context)
        return;
    if (gl->output_kind == OPENGL_NO_WINDOW)
        pump_opengl_messages(gl);
    forget_opengl_state(gl);
    t_previous_context = pgl::current_context();
    t_previous_drawable = pgl::current_drawable();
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
    if (!gl || !gl->context)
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
    glDepthFunc(GL_LEQUAL);
    gl->depth_function = GL_LEQUAL;
    const bool colour_off = rendition->options && rendition->options->depth_only == RENDITION_YES;
    const GLboolean writes = colour_off ? GL_FALSE : GL_TRUE;
    glColorMask(writes, writes, writes, writes);
    gl->colour_writes = colour_off ? 0 : 1;
    gl->spot_lights_by_gl[0] = driver_config_bit(gl->config, XBIT_BAD_SPOTLIGHT_TEXTURE) ? 1 : 0;
}

/* Writes the RGBA rows read from GL (bottom row first) into the image, top
 * row first, in the image's layout. */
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

void read_back_image(tt_opengl_data *gl)
{
    tt_image *image = gl->target_image;
    const int32_t width = gl->image_width, height = gl->image_height;
    if (!image || width <= 0 || height <= 0)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(gl->double_buffered ? GL_BACK : GL_FRONT);
    const size_t whole = static_cast<size_t>(width) * height * 4;
    if (!gl->read_back || gl->read_back_size != static_cast<int32_t>(whole)) {
        if (gl->read_back)
            pool_free(static_cast<size_t>(gl->read_back_size), gl->read_back);
        gl->read_back = static_cast<uint8_t *>(pool_alloc_may_fail(whole));
        gl->read_back_size = gl->read_back ? static_cast<int32_t>(whole) : 0;
    }
    if (gl->read_back) {
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, gl->read_back);
        write_image_rows(image, gl->read_back, width, height);
        return;
    }
    // Row by row through a one-row buffer.
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    auto *row = static_cast<uint8_t *>(pool_alloc(row_bytes));
    for (int32_t y = 0; y < height; ++y) {
        glReadPixels(0, y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
        tt_image one = *image;
        uint8_t *target = image->rows[height - 1 - y];
        one.rows = &target;
        one.height = 1;
        write_image_rows(&one, row, width, 1);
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
    else if (show && gl->double_buffered && gl->output_kind != OPENGL_BITMAP)
        pgl::swap_buffers(gl->drawing_dc);
    // The damage is repaired.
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
    actions->clear_depth_rectangle = opengl_clear_depth_rectangle;
    actions->draw_dc_polygon = opengl_draw_dc_polygon;
    actions->draw_dc_colorized_polygon = opengl_draw_dc_colorized_polygon;
    actions->read_pixels = read_opengl_pixels;
    // No mapped-row images: those slots are absent (they do nothing, and
    // the core may still call them safely).
    actions->draw_dc_mapped_rows = no_op_action<decltype(actions->draw_dc_mapped_rows)>();
    actions->draw_dc_mapped_image = no_op_action<decltype(actions->draw_dc_mapped_image)>();
    actions->spare_slot_8 = no_op_action<decltype(actions->spare_slot_8)>();
    opengl_install_window_actions(actions);
    return actions;
}

int32_t opengl_driver_entry(tt_driver *driver, int32_t request)
{
    if (request != DRIVER_REQUEST_MADE)
        return 0;
    return create_display_record(driver, opengl_fill_actions);
}

void opengl_bind_context_record(tt_opengl_data *gl, int format)
{
    // The card's row, the binding's offer and the binding type, then what
    // the window's format gives.
    probe_opengl_support(gl->display);
    opengl_record_format(gl->display, format);
}
