/*
 * msw_driver.cpp - the GDI driver "MSW": its entry function and action
 * filler, the choice of output kind, the capability probe, the device
 * information it reports, and the start and stop of the device.
 *
 * One driver serves six outputs: a window it makes itself, a window or a
 * DC handed in by the application ("use window id", "use window id 2"),
 * the default printer, an enhanced metafile written to a ".emf" file, and
 * one put on the clipboard. Handles handed in through driver options are
 * checked against the window and GDI handle tables before use: a value
 * that names no window or DC is reported and treated as none, as a printer
 * that cannot be opened is.
 *
 * Relies on platform/gdi (DCs, capabilities, metafiles, the printer and
 * the clipboard), platform/ui (windows, system metrics), the display record
 * and its options (update/display.h), and the system-specific record for
 * the platform word and the shared cache limits.
 */
#include "msw/msw_internal.h"
#include "msw/msw_option_texts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "attributes/driver.h"
#include "platform/ui/ui.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "update/absent_drivers.h"
#include "update/device_colors.h"
#include "update/display.h"
#include "update/halftone_patterns.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;
using platform::Handle;
using platform::kNullHandle;

namespace {

/* A handle given through "use window id", "use window id 2" or "output
 * format" that names no live window or DC (a warning: the output goes on
 * without it). */
constexpr tt_error_code ERROR_MSW_UNKNOWN_HANDLE = {ERROR_CATEGORY_SYSTEM, 318};

constexpr int32_t IMAGE_ROW_BUFFER = 1024;
constexpr int32_t HATCH_BITMAPS = GDI_OBJECT_SLOTS;  // one per fill pattern of a display
constexpr float CM_PER_INCH = 2.54f;
constexpr float INCH_PER_CM = 0.3937008f;

/* ---- handles from the driver options ---- */

bool is_dc(Handle handle)
{
    switch (gdi::object_type(handle)) {
    case gdi::ObjectKind::DC:
    case gdi::ObjectKind::MemoryDC:
    case gdi::ObjectKind::EnhMetafileDC:
        return true;
    default:
        return false;
    }
}

void report_unknown_handle(const char *option, uint32_t value)
{
    char line[160];
    std::snprintf(line, sizeof line, "The '%s' value 0x%x names no %s: the MSW driver goes on without it", option,
                  value, std::strcmp(option, "use window id") == 0 ? "window" : "device context");
    report_error_line(ERROR_MSW_UNKNOWN_HANDLE, SEVERITY_WARNING, line);
}

/* The window of "use window id", or null (reported) when it names none. */
Handle checked_window(uint32_t value)
{
    if (value == 0)
        return kNullHandle;
    if (ui::is_window(value))
        return value;
    report_unknown_handle("use window id", value);
    return kNullHandle;
}

/* The DC a driver option names, or null (reported) when it names none. */
Handle checked_dc(const char *option, uint32_t value)
{
    if (value == 0)
        return kNullHandle;
    if (is_dc(value))
        return value;
    report_unknown_handle(option, value);
    return kNullHandle;
}

bool option_given(const tt_display *display, uint32_t option)
{
    return (display->options.valued_on & option) != 0;
}

/* ---- the default printer ---- */

/* Opens the default printer with the orientation "landscape orientation"
 * asks for (LANDSCAPE_ENVIRONMENT: the printer's own device mode). Null
 * when no printer is configured or it cannot be opened. */
Handle open_default_printer(int32_t landscape)
{
    std::string entry = gdi::default_printer_entry();
    if (entry.size() > 64)
        entry.resize(64);
    std::string fields[3];
    if (!msw_split_printer_entry(entry, fields))
        return kNullHandle;
    gdi::DeviceMode mode;
    mode.device = fields[0];
    mode.spec_version = 0x300;
    mode.fields = gdi::kDeviceModeOrientation;
    mode.orientation = landscape == LANDSCAPE_ON ? 2 : 1;
    return gdi::create_printer_dc(fields[1], fields[0], fields[2],
                                  landscape == LANDSCAPE_ENVIRONMENT ? nullptr : &mode);
}

/* ---- the metafile ---- */

/* A DC recording an enhanced metafile of the page `inches` at `dpi`, into
 * `file` (null: in memory). The reference device is a memory DC: the page
 * is known from the sizes, so no pixels of it are ever made. */
Handle make_metafile_dc(const char *file)
{
    const Handle reference = gdi::create_memory_dc(kNullHandle);
    const Handle dc = gdi::create_enh_metafile(reference, file);
    if (reference)
        gdi::delete_dc(reference);
    return dc;
}

/* The page of the metafile kind in inches: "physical size" when set, else
 * 8.5 x 11. */
void metafile_inches(const tt_display *display, float inches[2])
{
    const float *size = display->options.physical_size;
    if (size[0] < 0.0f || size[1] < 0.0f) {
        inches[0] = 8.5f;
        inches[1] = 11.0f;
    } else {
        inches[0] = size[0] * INCH_PER_CM;
        inches[1] = size[1] * INCH_PER_CM;
    }
}

/* Puts an enhanced metafile on the clipboard (which takes it). */
bool put_metafile_on_clipboard(Handle metafile)
{
    if (!gdi::open_clipboard(kNullHandle))
        return false;
    gdi::empty_clipboard();
    const bool taken = gdi::set_clipboard_data(gdi::kClipEnhMetafile, metafile) != kNullHandle;
    gdi::close_clipboard();
    return taken;
}

/* ---- start ---- */

/* The 82 hatch bitmaps, made once per process from the display's 8 x 8
 * fill patterns: each pattern row becomes one 16-bit row of the bitmap
 * (the row's byte in its low half), top row first, the first column in
 * the byte's high bit as in the pattern table. */
void make_hatch_bitmaps(const tt_display *display, tt_system_specific *system)
{
    if (system->gdi_objects)
        return;
    system->gdi_objects = new uint32_t[GDI_OBJECT_SLOTS]();
    const int32_t size = display->fill_pattern_size;
    for (int32_t i = 0; i < HATCH_BITMAPS; ++i) {
        if (!display->fill_patterns[i] || size <= 0)
            continue;
        uint8_t rows[16] = {};
        for (int32_t r = 0; r < 8; ++r) {
            const int32_t row = fill_pattern_row_from_top(display, r);
            for (int32_t c = 0; c < 8; ++c)
                if (fill_pattern_bit(display, i, row, c % size))
                    rows[2 * r] = static_cast<uint8_t>(rows[2 * r] | (0x80u >> c));
        }
        system->gdi_objects[i] = gdi::create_bitmap(8, 8, 1, 1, rows, sizeof rows);
    }
}

/* Chooses the output kind and opens its DCs (the first four steps of the
 * start after the record is made). */
void choose_output_kind(tt_display *display, tt_msw_data *msw)
{
    const tt_display_options &options = display->options;
    const int32_t debug = msw_debug_word(display);
    const bool window_given = option_given(display, DRIVER_OPTION_USE_WINDOW_ID) && options.use_window_id != 0;
    const bool dc_given = option_given(display, DRIVER_OPTION_USE_WINDOW_ID_2) && options.use_window_id2 != 0;
    const Handle window = window_given ? checked_window(static_cast<uint32_t>(options.use_window_id)) : kNullHandle;
    const Handle dc = dc_given ? checked_dc("use window id 2", static_cast<uint32_t>(options.use_window_id2))
                               : kNullHandle;

    if (!window_given && !dc_given) {
        const char *name = display->instance_name ? display->instance_name : "";
        const size_t length = std::strlen(name);
        if (std::strcmp(name, "clipboard") == 0) {
            msw->output_kind = MSW_METAFILE;
        } else if (length >= 4 && std::strcmp(name + length - 4, ".emf") == 0) {
            msw->output_kind = MSW_METAFILE;
            msw->metafile_to_file = -1;
        } else if (std::strcmp(name, "printer") == 0) {
            msw->output_kind = MSW_PRINTER;
            msw->information_dc_source = MSW_INFO_DC_PRINTER;
            msw->drawing_dc = open_default_printer(options.landscape_orientation);
            msw->information_dc = msw->drawing_dc;
            msw->hard_copy = -1;
            msw->no_double_buffering = -1;
        } else {
            msw->output_kind = MSW_OWN_WINDOW;
            msw->information_dc = gdi::get_dc(kNullHandle);
            msw->information_dc_source = MSW_INFO_DC_DESKTOP;
        }
        return;
    }
    if (!window_given) {
        msw->output_kind = MSW_APPLICATION_HARD_COPY;
        msw->drawing_dc = msw->information_dc = msw->page_dc = dc;
        msw->information_dc_source = MSW_INFO_DC_APPLICATION;
        msw->hard_copy = -1;
        msw->no_double_buffering = -1;
        return;
    }
    if (!dc_given) {
        msw->output_kind = MSW_APPLICATION_WINDOW;
        msw->window = window;
        msw->information_dc = gdi::get_dc(kNullHandle);
        msw->information_dc_source = MSW_INFO_DC_DESKTOP;
        if (window && (ui::get_window_style(window) & ui::kStyleChild))
            msw->child_window = -1;
        return;
    }
    if (!(debug & MSW_DEBUG_OUTPUT_FORMAT_DC)) {
        msw->output_kind = MSW_APPLICATION_WINDOW_AND_DC;
        msw->window = window;
        msw->drawing_dc = dc;
        msw->information_dc = window ? gdi::get_dc(window) : kNullHandle;
        msw->information_dc_source = MSW_INFO_DC_APPLICATION;
        return;
    }
    // The DC to draw on comes from "output format"; without one, the
    // "use window id 2" DC serves when it can stretch blocks.
    Handle found = kNullHandle;
    if (options.output_format && options.output_format[0]) {
        found = checked_dc("output format", msw_output_format_number(options.output_format));
    } else if (dc && (gdi::device_caps(dc, gdi::Cap::RasterCaps) & gdi::kRasterStretchBlt)) {
        found = dc;
    }
    msw->no_double_buffering = -1;
    if ((debug & MSW_DEBUG_SEPARATE_HARD_COPY) || !found) {
        msw->output_kind = MSW_APPLICATION_HARD_COPY;
        msw->drawing_dc = found;
        msw->information_dc = dc;
        msw->information_dc_source = MSW_INFO_DC_APPLICATION;
        msw->hard_copy = -1;
        msw->separate_target = found != dc ? -1 : 0;
        return;
    }
    msw->output_kind = MSW_APPLICATION_WINDOW;
    msw->window = window;
    msw->drawing_dc = found;
    msw->page_dc = dc;
    msw->target_dc = found;
    msw->fit_to_page = -1;
    msw->separate_target = found != dc ? -1 : 0;
    msw->information_dc = gdi::get_dc(kNullHandle);
    msw->information_dc_source = MSW_INFO_DC_DESKTOP;
    if (window && (ui::get_window_style(window) & ui::kStyleChild))
        msw->child_window = -1;
}

/* Whether the application window's class keeps one DC per window. */
bool class_owns_dc(Handle window)
{
    if (!window)
        return false;
    std::string name = ui::get_window_class(window);
    if (name.size() > 80)
        name.resize(80);
    ui::WindowClass cls;
    if (ui::get_class_info(name, cls) != platform::Status::Ok)
        return false;
    return (cls.style & ui::kClassOwnDeviceContext) != 0;
}

void choose_caches(tt_display *display, tt_msw_data *msw, const tt_system_specific *system)
{
    if (msw_screen_kind(msw->output_kind)) {
        tt_msw_cache_set *shared = msw_shared_caches();
        // The limits come from the desktop's counts, read by the system's
        // start into the system-specific record.
        shared->pen_limit = msw_cache_limit(system->max_pens, DEFAULT_MAX_PENS, msw->platform);
        shared->brush_limit = msw_cache_limit(system->max_brushes, DEFAULT_MAX_BRUSHES, msw->platform);
        shared->font_limit = msw_cache_limit(system->max_fonts, DEFAULT_MAX_FONTS, msw->platform);
        msw_point_at_caches(msw, shared);
        return;
    }
    tt_msw_cache_set &own = msw->per_device;
    const Handle counts_dc = msw->output_kind == MSW_METAFILE ? msw->drawing_dc : msw->information_dc;
    own.font_limit = msw_cache_limit(gdi::device_caps(msw->drawing_dc, gdi::Cap::NumFonts), DEFAULT_MAX_FONTS,
                                 msw->platform);
    own.brush_limit = msw_cache_limit(gdi::device_caps(counts_dc, gdi::Cap::NumBrushes), DEFAULT_MAX_BRUSHES,
                                  msw->platform);
    own.pen_limit = msw_cache_limit(gdi::device_caps(counts_dc, gdi::Cap::NumPens), DEFAULT_MAX_PENS, msw->platform);
    own.pen_count = own.brush_count = own.font_count = 0;
    msw_point_at_caches(msw, &own);
    (void)display;
}

int32_t msw_start_device(tt_display *display)
{
    auto *msw = static_cast<tt_msw_data *>(pool_alloc_zeroed(sizeof(tt_msw_data)));
    display->driver_private = msw;
    msw->display = display;
    msw->image_rows = static_cast<uint8_t *>(pool_alloc(IMAGE_ROW_BUFFER));
    msw->image_rows_size = IMAGE_ROW_BUFFER;
    msw->stock_font = gdi::stock_object(gdi::Stock::DeviceDefaultFont);
    msw->stock_null_brush = gdi::stock_object(gdi::Stock::NullBrush);
    msw->stock_null_pen = gdi::stock_object(gdi::Stock::NullPen);
    msw->stock_palette = gdi::stock_object(gdi::Stock::DefaultPalette);
    msw->rectangle_region = gdi::create_rect_region(0, 0, 1, 1);
    msw->polygon_region = gdi::create_rect_region(0, 0, 1, 1);
    msw->last_client = platform::Rect{};
    msw->outside_window_procedure = -1;
    msw->current_rop = MSW_ROP_COPY;
    msw->color_mode = display->device.color_mode;
    tt_system_specific *system = system_specific_record();
    msw->platform = system->platform;
    msw->palette_index_dibs = -1;
    msw->dib_sections_allowed = -1;
    msw->fonts.table = &display->fonts;
    msw->fonts.height_correction = 1.0f;

    build_fill_patterns_8(display);
    make_hatch_bitmaps(display, system);

    // Both code pages are single-byte here: the core's own 8-bit encoding.
    msw->ansi_multi_byte = 0;
    msw->oem_multi_byte = 0;

    choose_output_kind(display, msw);

    msw->keep_dc = -1;
    if (msw->platform == PLATFORM_WIN32S && msw_screen_kind(msw->output_kind))
        msw->keep_dc = 0;
    if (msw->output_kind == MSW_APPLICATION_WINDOW && !class_owns_dc(msw->window))
        msw->keep_dc = 0;

    choose_caches(display, msw, system);

    if (!msw->keep_dc)
        msw_give_back_information_dc(msw);
    return -1;
}

/* ---- capability probe ---- */

/* Whether `probe` was answered by a device that has the call: only "not
 * implemented" counts as absent. */
template <typename Probe>
uint8_t probe_call(Probe probe)
{
    gdi::set_last_error(gdi::kErrorNone);
    probe();
    return gdi::last_error() == gdi::kErrorCallNotImplemented ? 0 : 255;
}

void probe_capabilities(tt_msw_data *msw)
{
    const Handle info = msw->information_dc;
    if (msw->platform == PLATFORM_WIN32S && msw_hard_copy_kind(msw->output_kind)) {
        msw->dib_pattern_brushes = msw->set_pixel_fast = msw->geometric_pens = msw->enhanced_metafiles = 0;
        msw->poly_polyline = msw->poly_polygon = msw->poly_text_out = msw->paths = 0;
        msw->xor_capable = 0;
        return;
    }
    msw->dib_pattern_brushes = probe_call([] { gdi::create_dib_pattern_brush(nullptr, 0, gdi::kDibPalColors); });
    msw->set_pixel_fast = probe_call([&] { gdi::set_pixel_fast(info, 0, 0, 0); });
    msw->geometric_pens = probe_call([] {
        gdi::BrushSpec brush;
        brush.color = 1;
        const Handle pen = gdi::create_geometric_pen(gdi::kPenSolid, 1, brush, nullptr, 0);
        if (pen)
            gdi::delete_object(pen);
    });
    msw->poly_polyline = probe_call([&] { gdi::poly_polyline(info, nullptr, nullptr, 0); });
    msw->poly_polygon = probe_call([&] { gdi::poly_polygon(info, nullptr, nullptr, 0); });
    msw->poly_text_out = probe_call([&] { gdi::poly_text_out(info, nullptr, 0); });
    msw->enhanced_metafiles = 0;
    if (msw->metafile_dc) {
        if (gdi::object_type(msw->metafile_dc) == gdi::ObjectKind::MetafileDC) {
            msw->dib_pattern_brushes = msw->set_pixel_fast = msw->geometric_pens = 0;
            msw->poly_polyline = msw->poly_polygon = msw->poly_text_out = 0;
        } else {
            msw->enhanced_metafiles = probe_call([&] {
                const Handle dc = gdi::create_enh_metafile(info, nullptr);
                if (dc)
                    gdi::delete_enh_metafile(gdi::close_enh_metafile(dc));
            });
        }
    }
    if (!msw->metafile_dc) {
        const Handle dc = msw->drawing_dc ? msw->drawing_dc : info;
        const int32_t old = gdi::set_rop2(dc, gdi::kRopXorPen);
        msw->xor_capable = old ? -1 : 0;
        if (old)
            gdi::set_rop2(dc, old);
    } else {
        msw->xor_capable = 0;
    }
    msw->paths = 0;
    if (gdi::begin_path(info)) {
        msw->paths = 255;
        gdi::end_path(info);
    }
    int32_t code = gdi::kEscGetTechnology;
    if (gdi::escape(info, gdi::kEscQuerySupport, &code, sizeof code, nullptr, 0) > 0) {
        char technology[64] = {};
        gdi::escape(info, gdi::kEscGetTechnology, nullptr, 0, technology, sizeof technology - 1);
    }
    code = gdi::kEscEpsPrinting;
    if (gdi::escape(info, gdi::kEscQuerySupport, &code, sizeof code, nullptr, 0) > 0)
        gdi::escape(info, gdi::kEscEpsPrinting, nullptr, 0, nullptr, 0);
}

/* ---- device information ---- */

void choose_color_mode(tt_display *display, tt_msw_data *msw, int32_t colors)
{
    tt_device_info &device = display->device;
    const bool hard_copy_kind = msw_hard_copy_kind(msw->output_kind);
    int32_t mode = COLOR_MODE_DIRECT;
    const platform::ColorRef red = gdi::nearest_color(msw->information_dc, platform::make_colorref(255, 0, 0));
    const bool grey = red != gdi::kInvalidColor && platform::colorref_red(red) == platform::colorref_green(red) &&
                      platform::colorref_green(red) == platform::colorref_blue(red);
    if (grey && colors > 2 && !msw->hard_copy) {
        mode = COLOR_MODE_GREY_LEVELS;
        device.color_count = colors < 256 ? colors : 256;
    } else if (msw->rc_palette && !msw->hard_copy && !hard_copy_kind) {
        mode = COLOR_MODE_MAPPED;
    } else if (colors < 4096 && !hard_copy_kind) {
        // A true-colour device with few colours draws through a small
        // colour cube of 2 levels per primary.
        device.cube_preset[0] = device.cube_preset[1] = device.cube_preset[2] = 2;
        device.cube_preset[3] = 0;
    }
    if (msw->fit_to_page) {
        mode = COLOR_MODE_DIRECT;
        if (msw->separate_target && msw->rc_palette)
            mode = COLOR_MODE_MAPPED;
    }
    device.color_mode = mode;
    msw->color_mode = mode;
    msw_install_color_mode(display, msw, mode);
}

void msw_get_device_info(tt_display *display)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    tt_device_info &device = display->device;
    const tt_display_options &options = display->options;
    const bool fetched = msw_fetch_information_dc(msw);

    // The metafile kind measures a reference recording of the page it
    // will write.
    float inches[2] = {0.0f, 0.0f};
    // A recording already open (the information asked again after the
    // window was made) is set aside while the reference answers.
    const Handle kept[5] = {msw->drawing_dc, msw->information_dc, msw->front_dc, msw->scratch_dc, msw->metafile_dc};
    if (msw->output_kind == MSW_METAFILE) {
        metafile_inches(display, inches);
        device.physical_size[0] = inches[0] * CM_PER_INCH;
        device.physical_size[1] = inches[1] * CM_PER_INCH;
        const float dpi = static_cast<float>(options.hardcopy_resolution > 0 ? options.hardcopy_resolution : 75);
        device.pixels[0] = static_cast<int32_t>(inches[0] * dpi);
        device.pixels[1] = static_cast<int32_t>(inches[1] * dpi);
        msw->metafile_dc = make_metafile_dc(nullptr);
        msw->drawing_dc = msw->information_dc = msw->front_dc = msw->scratch_dc = msw->metafile_dc;
    }

    probe_capabilities(msw);

    const Handle info = msw->information_dc;
    const int32_t text_caps = gdi::device_caps(info, gdi::Cap::TextCaps);
    msw->text_rotation = (text_caps & gdi::kTextRotateAny) ? 2 : (text_caps & gdi::kTextRotate90) ? 1 : 0;
    const int32_t raster_caps = gdi::device_caps(info, gdi::Cap::RasterCaps);
    msw->bitblt = (raster_caps & gdi::kRasterBitBlt) ? -1 : 0;
    msw->log_pixels[0] = gdi::device_caps(info, gdi::Cap::LogPixelsX);
    msw->log_pixels[1] = gdi::device_caps(info, gdi::Cap::LogPixelsY);
    msw->technology = gdi::device_caps(info, gdi::Cap::Technology);
    msw->planes = gdi::device_caps(info, gdi::Cap::Planes);
    msw->bits_pixel = gdi::device_caps(info, gdi::Cap::BitsPixel);
    msw->raster_device = msw->technology != gdi::kTechPlotter ? -1 : 0;

    int32_t colors = gdi::device_caps(info, gdi::Cap::NumColors);
    if (colors < 0)
        colors = 65535;
    msw->rc_palette = (raster_caps & gdi::kRasterPalette) ? -1 : 0;
    if (msw->hard_copy && msw->rc_palette) {
        msw->rc_palette = 0;
        colors = 1 << 24;
    }
    msw->palette_index_dibs = (msw_debug_word(display) & MSW_DEBUG_RGB_DIBS) ? 0 : -1;
    if (msw->rc_palette && msw->palette_index_dibs && !option_given(display, DRIVER_OPTION_FIRST_COLOR) &&
        gdi::get_system_palette_use(info) != gdi::kSysPalNoStatic)
        device.first_color_index = 10;
    if (msw->platform == PLATFORM_NT && msw->planes == 1 && msw->bits_pixel == 1 && colors == 8 && !msw->rc_palette)
        colors = 1 << 24;
    if (msw->rc_palette) {
        msw->size_palette = gdi::device_caps(info, gdi::Cap::SizePalette);
        device.color_count = msw->size_palette - gdi::device_caps(info, gdi::Cap::NumReserved);
    } else {
        device.color_count = colors;
    }
    if (option_given(display, DRIVER_OPTION_NUMBER_OF_COLORS) && options.number_of_colors > 0 &&
        msw->size_palette > options.number_of_colors + options.first_color)
        msw->size_palette = options.number_of_colors + options.first_color;
    device.maximum_color_count = device.color_count;

    choose_color_mode(display, msw, colors);

    if (msw->output_kind != MSW_METAFILE) {
        device.pixels[0] = gdi::device_caps(info, gdi::Cap::HorzRes);
        device.pixels[1] = gdi::device_caps(info, gdi::Cap::VertRes);
        device.physical_size[0] = static_cast<float>(gdi::device_caps(info, gdi::Cap::HorzSize)) * 0.1f;
        device.physical_size[1] =
            device.pixels[0] > 0
                ? device.physical_size[0] * static_cast<float>(device.pixels[1]) / static_cast<float>(device.pixels[0])
                : 0.0f;
    }

    msw->double_buffering = !msw->no_double_buffering && options.double_buffering ? -1 : 0;
    device.double_buffering = msw->double_buffering ? 1 : 0;

    const bool hard_copy_kind = msw_hard_copy_kind(msw->output_kind);
    if (hard_copy_kind) {
        if (!options.border) {
            platform::Point page;
            if (gdi::escape(info, gdi::kEscGetPhysPageSize, nullptr, 0, &page, sizeof page) > 0 && page.x > 0 &&
                page.y > 0 && device.pixels[0] > 0 && device.pixels[1] > 0) {
                device.physical_size[0] *= static_cast<float>(page.x) / static_cast<float>(device.pixels[0]);
                device.physical_size[1] *= static_cast<float>(page.y) / static_cast<float>(device.pixels[1]);
                device.pixels[0] = page.x;
                device.pixels[1] = page.y;
            }
        }
        float pixel_scale = static_cast<float>(device.pixels[0]) * (1.0f / 1024.0f);
        const int32_t dc_width = gdi::device_caps(msw->drawing_dc, gdi::Cap::HorzRes);
        const int32_t dc_height = gdi::device_caps(msw->drawing_dc, gdi::Cap::VertRes);
        float weight_scale = static_cast<float>(dc_width + dc_height) * 0.00033333333f;
        if (msw->separate_target)
            weight_scale *= 5.0f;
        device.line_pattern_scale = pixel_scale != 0.0f ? pixel_scale : 1.0f;
        device.line_weight_scale = weight_scale != 0.0f ? weight_scale : 1.0f;
    }
    if (hard_copy_kind || msw_metafile_like_kind(msw->output_kind))
        device.windowing_system = 0;

    msw->last_line = msw->screen_last_line = device.pixels[1] - 1 > 0 ? device.pixels[1] - 1 : 0;
    if (msw_screen_kind(msw->output_kind)) {
        msw_measure_window(display, msw);
    } else {
        msw->frame_bottom = msw->frame_right = msw->frame_left = msw->frame_top = 0;
    }

    // Batching: polylines only (polygons and text items are drawn at once).
    tt_msw_batch &batch = msw->batch;
    if (!batch.points) {
        batch.points = static_cast<platform::Point *>(pool_alloc(sizeof(platform::Point) * MSW_BATCH_POINT_CAPACITY));
        batch.counts = static_cast<uint32_t *>(pool_alloc(sizeof(uint32_t) * MSW_BATCH_COUNT_CAPACITY));
    }
    batch.point_capacity = MSW_BATCH_POINT_CAPACITY;
    batch.count_capacity = MSW_BATCH_COUNT_CAPACITY;
    for (int32_t kind = MSW_BATCH_POLYLINES; kind < MSW_BATCH_KINDS; ++kind)
        batch.limits[kind] = MSW_BATCH_LIMIT;
    msw->poly_polygon = 0;
    msw->poly_text_out = 0;

    device.driver_type = "MSWindows";
    device.revision = "$Revision: 1.674 $";
    device.display_type = "frame buffer";
    device.locater_present = ui::get_system_metric(ui::kMetricMousePresent) ? -1 : 0;
    device.locater_buttons = ui::get_system_metric(ui::kMetricMouseButtons);
    device.keyboard_present = -1;
    device.display_present = -1;

    if (fetched)
        msw_give_back_information_dc(msw);
    msw->color_mode = device.color_mode;
    if (msw->output_kind == MSW_METAFILE) {
        if (msw->metafile_dc)
            gdi::delete_enh_metafile(gdi::close_enh_metafile(msw->metafile_dc));
        msw->drawing_dc = kept[0];
        msw->information_dc = kept[1];
        msw->front_dc = kept[2];
        msw->scratch_dc = kept[3];
        msw->metafile_dc = kept[4];
    }
}

void msw_get_physical_info(tt_display *display)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    const bool fetched = msw_fetch_information_dc(msw);
    const Handle dc = msw->drawing_dc ? msw->drawing_dc : msw->information_dc;
    const bool border = display->options.border != 0;
    int32_t *inset = display->window_insets;  // left, right, bottom, top
    auto page_borders = [&] {
        const int32_t x = (gdi::device_caps(dc, gdi::Cap::LogPixelsX) + 32) / 64;
        const int32_t y = (gdi::device_caps(dc, gdi::Cap::LogPixelsY) + 32) / 64;
        inset[0] = inset[1] = x;
        inset[2] = inset[3] = y;
    };
    switch (msw->output_kind) {
    case MSW_METAFILE: {
        // The recording's reference DC holds no pixels, so its metrics are
        // not the page's: the page is the one get_device_info measured, at
        // "hardcopy resolution".
        float inches[2];
        metafile_inches(display, inches);
        const int32_t dpi = display->options.hardcopy_resolution > 0 ? display->options.hardcopy_resolution : 75;
        inset[0] = inset[1] = inset[2] = inset[3] = (dpi + 32) / 64;
        display->device.physical_size[0] = inches[0] * CM_PER_INCH;
        display->device.physical_size[1] = inches[1] * CM_PER_INCH;
        break;
    }
    case MSW_APPLICATION_HARD_COPY:
        if (border)
            page_borders();
        break;
    case MSW_APPLICATION_WINDOW_AND_DC:
        break;
    case MSW_PRINTER:
        // The page is the printer's own; no window measures it.
        break;
    default:
        msw_measure_window(display, msw);
        if (border) {
            inset[0] = msw->frame_left;
            inset[1] = msw->frame_right;
            inset[2] = msw->frame_bottom;
            inset[3] = msw->frame_top;
        }
        break;
    }
    if (fetched)
        msw_give_back_information_dc(msw);
}

/* ---- stop ---- */

void msw_stop_device(tt_display *display)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    if (msw->keep_dc) {
        switch (msw->output_kind) {
        case MSW_METAFILE:
            if (msw->metafile_dc) {
                const Handle metafile = gdi::close_enh_metafile(msw->metafile_dc);
                if (metafile) {
                    if (msw->metafile_to_file || !put_metafile_on_clipboard(metafile))
                        gdi::delete_enh_metafile(metafile);
                }
                if (msw->drawing_dc == msw->metafile_dc)
                    msw->drawing_dc = kNullHandle;
                if (msw->information_dc == msw->metafile_dc)
                    msw->information_dc = kNullHandle;
                msw->metafile_dc = msw->front_dc = msw->scratch_dc = kNullHandle;
            }
            break;
        case MSW_OWN_WINDOW:
        case MSW_APPLICATION_WINDOW:
        case MSW_APPLICATION_WINDOW_AND_DC:
            msw_give_back_information_dc(msw);
            break;
        default:
            break;
        }
    }
    gdi::delete_object(msw->rectangle_region);
    gdi::delete_object(msw->polygon_region);
    msw->rectangle_region = msw->polygon_region = kNullHandle;

    msw_free_object_caches(display, msw);

    // The printer's job ends when its DC goes: an open page is written,
    // the document closed.
    if (msw->output_kind == MSW_PRINTER && msw->drawing_dc) {
        msw_printer_end_page(msw);
        if (msw->document_started)
            gdi::end_doc(msw->drawing_dc);
        gdi::delete_dc(msw->drawing_dc);
        msw->drawing_dc = msw->information_dc = kNullHandle;
    }
    if (msw->output_kind == MSW_APPLICATION_WINDOW && msw->saved_window_procedure && ui::is_window(msw->window))
        ui::set_window_proc(msw->window, reinterpret_cast<ui::WindowProc>(msw->saved_window_procedure));

    free_gdi_font_list(&msw->fonts.defined);
    if (msw->batch.points)
        pool_free(sizeof(platform::Point) * MSW_BATCH_POINT_CAPACITY, msw->batch.points);
    if (msw->batch.counts)
        pool_free(sizeof(uint32_t) * MSW_BATCH_COUNT_CAPACITY, msw->batch.counts);
    if (msw->image_rows)
        pool_free(static_cast<size_t>(msw->image_rows_size), msw->image_rows);
    pool_free(sizeof(tt_msw_data), msw);
    display->driver_private = nullptr;
}

/* ---- registration ---- */

void (*g_previous_unregister)() = nullptr;

/* The reset gives back the shared caches' objects before the system's
 * GDI objects and window classes go. */
void release_shared_caches_at_reset()
{
    msw_release_shared_caches(msw_shared_caches());
    if (g_previous_unregister)
        g_previous_unregister();
}

struct msw_registration {
    msw_registration()
    {
        register_driver_entry("MSW", msw_driver_entry);
    }
};
const msw_registration registration;

} // namespace

/* Installed on first use of the driver entry: the system-specific record
 * fills the reset slot at its own start, so the chain is made late. */
static void chain_reset_slot()
{
    if (core_hooks.startup.unregister_window_classes != release_shared_caches_at_reset) {
        g_previous_unregister = core_hooks.startup.unregister_window_classes;
        core_hooks.startup.unregister_window_classes = release_shared_caches_at_reset;
    }
}

tt_msw_data *msw_data(const tt_display *display)
{
    return display ? static_cast<tt_msw_data *>(display->driver_private) : nullptr;
}

int32_t msw_debug_word(const tt_display *display)
{
    if (!display || !(display->options.valued_on & DRIVER_OPTION_DEBUG))
        return 0;
    return display->options.first_debug_word;
}

tt_msw_cache_set *msw_shared_caches()
{
    static tt_msw_cache_set shared;
    return &shared;
}

bool msw_fetch_information_dc(tt_msw_data *msw)
{
    if (msw->keep_dc || msw->information_dc)
        return false;
    switch (msw->information_dc_source) {
    case MSW_INFO_DC_DESKTOP:
        msw->information_dc = gdi::get_dc(kNullHandle);
        break;
    case MSW_INFO_DC_APPLICATION:
        if (msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC)
            msw->information_dc = msw->window ? gdi::get_dc(msw->window) : kNullHandle;
        else
            msw->information_dc = checked_dc("use window id 2",
                                             static_cast<uint32_t>(msw->display->options.use_window_id2));
        break;
    case MSW_INFO_DC_PRINTER:
        msw->information_dc = open_default_printer(msw->display->options.landscape_orientation);
        break;
    default:
        break;
    }
    return msw->information_dc != kNullHandle;
}

void msw_give_back_information_dc(tt_msw_data *msw)
{
    const Handle dc = msw->information_dc;
    if (!dc)
        return;
    switch (msw->information_dc_source) {
    case MSW_INFO_DC_DESKTOP:
        gdi::release_dc(kNullHandle, dc);
        break;
    case MSW_INFO_DC_APPLICATION:
        if (msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC)
            gdi::release_dc(msw->window, dc);
        break;
    case MSW_INFO_DC_PRINTER:
        // The printer DC is also the drawing DC while the display holds it.
        if (dc != msw->drawing_dc)
            gdi::delete_dc(dc);
        break;
    default:
        break;
    }
    msw->information_dc = kNullHandle;
}

void msw_printer_begin_picture(tt_msw_data *msw)
{
    if (!msw || msw->output_kind != MSW_PRINTER || !msw->drawing_dc)
        return;
    // The picture a display closing down finishes is no page.
    if (msw->display && !msw->display->window_open)
        return;
    if (!msw->document_started) {
        if (gdi::start_doc(msw->drawing_dc, msw->display && msw->display->instance_name
                                                 ? msw->display->instance_name
                                                 : "Tolvar") <= 0)
            return;
        msw->document_started = -1;
    }
    if (!msw->page_open && gdi::start_page(msw->drawing_dc) > 0)
        msw->page_open = -1;
}

void msw_printer_end_page(tt_msw_data *msw)
{
    if (!msw || msw->output_kind != MSW_PRINTER || !msw->drawing_dc || !msw->page_open)
        return;
    gdi::end_page(msw->drawing_dc);
    msw->page_open = 0;
}

tt_driver_actions *msw_fill_actions(tt_driver_actions *actions)
{
    actions->start_device = msw_start_device;
    actions->stop_device = msw_stop_device;
    actions->get_device_info = msw_get_device_info;
    actions->get_physical_info = msw_get_physical_info;
    msw_install_window_actions(actions);
    msw_install_drawing_actions(actions);
    msw_install_text_actions(actions);
    msw_install_input_actions(actions);
    msw_install_image_actions(actions);
    return actions;
}

int32_t msw_driver_entry(tt_driver *driver, int32_t request)
{
    if (request != DRIVER_REQUEST_MADE)
        return 0;
    chain_reset_slot();
    return create_display_record(driver, msw_fill_actions);
}
