/*
 * msw_window.cpp - the GDI driver's windows, window geometry, palettes and
 * back buffer.
 *
 * create_window attaches the started device to its output: it makes the
 * own window (class "TolvarWClassMSW") or adopts the application's window
 * or DC, measures the frame, sets up the logical palette and the DIB
 * header that pixel output uses, and makes the back buffer for double
 * buffering. destroy_window undoes all of it. The palette follows the
 * device colour map through set_color_map_entry and the synchronisation
 * init_picture runs.
 *
 * The back buffer starts at the desktop's client size and grows whenever
 * the window's client area exceeds it (a window may be larger than the
 * desktop under X11), so drawing never falls outside the buffer.
 */
#include "msw/msw_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/driver_window.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "update/device_colors.h"
#include "update/display.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;
using platform::Handle;
using platform::kNullHandle;

namespace {

constexpr const char *MSW_WINDOW_CLASS = "TolvarWClassMSW";
// The title is cut twice with different limits: to 79 bytes when the window is made, and to 255
// bytes when msw_set_window_title changes it later.
constexpr int32_t TITLE_AT_CREATION = 79;
constexpr int32_t TITLE_LENGTH = 255;
constexpr uint32_t ABOUT_COMMAND = 104;
// This byte count is handed to pool_free for both palette_entries and color_table in
// msw_destroy_window, so it has to match the size those two buffers were allocated with.
constexpr int32_t PALETTE_BUFFER = 1024;
// The 8 entries are what the 2x2x2 colour cube needs. A DIB colour table is made at least this
// long even when the palette has fewer entries.
constexpr int32_t MINIMUM_TABLE = 8;

/* The instance the window class is registered with and own windows are
 * made under: none until create_window attaches an application's window
 * or DC, then that window's instance (process-wide). */
ui::Instance g_class_instance = 0;

// Registers the class at most once with success: the flag in the system record short-circuits
// later calls. A failure leaves the flag clear, so the next own window tries again.
bool register_window_class()
{
    tt_system_specific *system = system_specific_record();
    if (system->class_registered[WINDOW_CLASS_MSW])
        return true;
    ui::WindowClass cls;
    cls.name = MSW_WINDOW_CLASS;
    cls.style = ui::kClassGlobal | ui::kClassHorizontalRedraw | ui::kClassVerticalRedraw;
    // With an own device context the window keeps one DC for life, so the objects and palette
    // selected into it survive between uses. Win32s goes without this style.
    if (system->platform != PLATFORM_WIN32S)
        cls.style |= ui::kClassOwnDeviceContext;
    cls.proc = msw_window_procedure;
    cls.instance = g_class_instance;
    cls.cursor = ui::kCursorArrow;
    // The frame colour's brush: the background is never painted by the
    // class, so no colour is given here.
    cls.has_background = false;
    const platform::Status status = ui::register_class(cls);
    // An existing class of this name counts as success, since a window can be created from it just
    // as well.
    if (status == platform::Status::Ok || status == platform::Status::AlreadyExists)
        system->class_registered[WINDOW_CLASS_MSW] = -1;
    return system->class_registered[WINDOW_CLASS_MSW] != 0;
}

bool switch_on(int32_t value) { return value != 0; }

/* Frame sizes of the own window from "border", "control area" and
 * "subscreen resizing". */
void own_frame_sizes(const tt_display *display, tt_msw_data *msw)
{
    // Without a border and a control area the frame is zero on all sides. Otherwise the top also
    // carries the caption: with a caption of 23 and a vertical frame of 4, frame_top is 23 + 4 - 1
    // = 26 and frame_bottom is 4.
    const tt_display_options &options = display->options;
    if (!switch_on(options.border) && !switch_on(options.control_area)) {
        msw->frame_left = msw->frame_right = msw->frame_top = msw->frame_bottom = 0;
        return;
    }
    const bool resizing = switch_on(options.subscreen_resizing);
    const int32_t horizontal = ui::get_system_metric(resizing ? ui::kMetricFrameWidth : ui::kMetricBorderWidth);
    const int32_t vertical = ui::get_system_metric(resizing ? ui::kMetricFrameHeight : ui::kMetricBorderHeight);
    msw->frame_top = ui::get_system_metric(ui::kMetricCaptionHeight) + vertical - 1;
    msw->frame_left = msw->frame_right = horizontal;
    msw->frame_bottom = vertical;
}

/* Outer position and size of the own window from the display's screen
 * extents and the frame sizes. */
void own_window_placement(const tt_display *display, tt_msw_data *msw, int32_t out[4])
{
    const float *e = display->geometry.extents;
    const int32_t left = static_cast<int32_t>(e[0]), right = static_cast<int32_t>(e[1]);
    const int32_t bottom = static_cast<int32_t>(e[2]), top = static_cast<int32_t>(e[3]);
    out[0] = left - msw->frame_left;
    out[1] = msw->screen_last_line - top - msw->frame_top;
    out[2] = msw->frame_right + msw->frame_left + right - left + 1;
    out[3] = msw->frame_top + msw->frame_bottom + top - bottom + 1;
    // The stored sizes are one less than the outer width and height, 647 and 509 in the example
    // above. msw_move_window comes through here too, so creation_size and position follow a move
    // as well.
    msw->creation_size[0] = msw->current_size[0] = out[2] - 1;
    msw->creation_size[1] = msw->current_size[1] = out[3] - 1;
    msw->position[0] = out[0];
    msw->position[1] = out[1];
}

// Tells whether the display may realize its palette as a foreground one; callers pass the negated
// result as the force-background argument of select_palette. No window, or one not yet visible,
// counts as foreground. Otherwise the focus must be on the window itself or on a window whose top
// level is this one.
bool foreground_window(Handle window)
{
    if (!window || !ui::is_window_visible(window))
        return true;
    const Handle focus = ui::get_focus();
    return focus && (focus == window || ui::get_top_level(focus) == window);
}

bool window_kind(int32_t kind) { return kind == MSW_OWN_WINDOW || kind == MSW_APPLICATION_WINDOW; }

/* ---- palettes ---- */

/* Selects and realizes a palette of 256 black entries on the screen, so
 * that the next realization of this display's palette starts from a clean
 * system palette. */
void reset_system_palette(tt_msw_data *msw)
{
    const Handle screen = gdi::get_dc(kNullHandle);
    if (!screen)
        return;
    gdi::PaletteEntry black[256];
    // No-collapse makes each entry claim a system slot of its own. Without it the 256 equal blacks
    // would be matched to a single slot and the rest of the system palette would keep its old
    // colours.
    for (auto &entry : black)
        entry = gdi::PaletteEntry{0, 0, 0, gdi::kPcNoCollapse};
    const Handle palette = gdi::create_palette(gdi::kPaletteVersion, black, 256);
    const Handle old = gdi::select_palette(screen, palette, !msw->foreground);
    gdi::realize_palette(screen);
    // Unrealizing makes GDI forget the mapping it had for this display's palette, so the next
    // realize_palette maps it afresh onto the cleared slots.
    if (msw->palette)
        gdi::unrealize_object(msw->palette);
    // The black palette has to leave the DC before it is deleted, because GDI does not delete a
    // palette that is still selected.
    gdi::select_palette(screen, old ? old : msw->stock_palette, true);
    gdi::delete_object(palette);
    gdi::release_dc(kNullHandle, screen);
}

/* The identity palette of 256 entries built from the logical palette. */
Handle build_identity_palette(tt_msw_data *msw)
{
    // The aim is that logical entry i lands in system slot i, so that pixel values in
    // palette-index DIBs need no translation. How many slots at each end are left to the system's
    // static colours depends on the system palette use, which selects the branch below.
    gdi::PaletteEntry entries[256] = {};
    const int32_t n = msw->palette_entry_count;
    gdi::PaletteEntry *logical = msw->logical_palette;
    const Handle dc = msw->drawing_dc ? msw->drawing_dc : msw->information_dc;
    if (gdi::get_system_palette_use(dc) == gdi::kSysPalNoStatic) {
        for (int32_t i = 0; i < 256; ++i) {
            entries[i] = i < n ? logical[i] : gdi::PaletteEntry{};
            entries[i].flags = gdi::kPcNoCollapse;
        }
        // In the no-static mode the system still keeps black and white, at the two ends. The
        // logical palette is changed to match where it has those entries, so the colour map's own
        // values for 0 and 255 are overridden.
        entries[0] = gdi::PaletteEntry{0, 0, 0, 0};
        entries[255] = gdi::PaletteEntry{255, 255, 255, 0};
        if (n > 0)
            logical[0] = entries[0];
        if (n > 255)
            logical[255] = entries[255];
    } else {
        gdi::PaletteEntry system[256] = {};
        const int32_t read = static_cast<int32_t>(std::min<uint32_t>(gdi::get_system_palette_entries(dc, 0, 256, system), 256));
        // On a palette device this capability is the number of static colours. With 20 of them
        // half is 10, and slots 0 to 9 and 246 to 255 become explicit entries, which name a
        // hardware slot by index instead of giving a colour. The clamp to 128 keeps the two halves
        // from overlapping.
        const int32_t statics = gdi::device_caps(msw->information_dc ? msw->information_dc : dc, gdi::Cap::NumColors);
        const int32_t half = std::clamp(statics / 2, 0, 128);
        for (int32_t i = 0; i < half; ++i) {
            entries[i] = gdi::PaletteEntry{static_cast<uint8_t>(i), 0, 0, gdi::kPcExplicit};
            entries[255 - i] = gdi::PaletteEntry{static_cast<uint8_t>(255 - i), 0, 0, gdi::kPcExplicit};
        }
        // With 256 entries read and half = 10 this is 246, so the first loop fills slots 10 to 245
        // from the logical palette and the second has nothing to do. If only 236 were read,
        // logical_end is 226 and slots 226 to 245 are taken from the system array, which is zero
        // beyond the entries read.
        const int32_t logical_end = std::max(read, 0) - half;
        int32_t i = half;
        for (; i < logical_end && i < 256 - half; ++i) {
            entries[i] = i < n ? logical[i] : gdi::PaletteEntry{};
            entries[i].flags = 0;
        }
        for (; i < 256 - half; ++i) {
            entries[i] = system[i];
            entries[i].flags = gdi::kPcNoCollapse;
        }
    }
    return gdi::create_palette(gdi::kPaletteVersion, entries, 256);
}

/* The mapped DIB header (8-bit, a table of 16-bit palette indices) and the
 * pattern block that starts with a copy of it. */
void build_mapped_dib_header(tt_display *display, tt_msw_data *msw, bool cube)
{
    // Must run after the palette has been settled, since the grey and cube tables are looked up in
    // msw->palette. It uses palette_entry_count, which stays valid even when free_logical_palette
    // has already released the arrays.
    const int32_t n = msw->palette_entry_count;
    const int32_t entries = std::max(std::min(n, 256), MINIMUM_TABLE);
    const int32_t size = static_cast<int32_t>(gdi::kDibHeaderSize) + 2 * entries;
    msw->dib_header = static_cast<uint8_t *>(pool_alloc_zeroed(static_cast<size_t>(size)));
    msw->dib_header_size = size;
    gdi::DibHeader header;
    header.bit_count = 8;
    header.planes = 1;
    header.compression = 0;
    header.x_pels_per_meter = msw->log_pixels[0];
    header.y_pels_per_meter = msw->log_pixels[1];
    header.colors_used = MINIMUM_TABLE;
    auto *table = reinterpret_cast<uint16_t *>(msw->dib_header + gdi::kDibHeaderSize);
    if (cube) {
        // The bits of k are red, green and blue from high to low, so k = 5 is red plus blue, (255,
        // 0, 255). Without a palette, or when the lookup reports the invalid index 0xFFFFFFFF, k
        // stands for itself.
        for (uint32_t k = 0; k < 8; ++k) {
            const platform::ColorRef color = platform::make_colorref((k & 4) ? 255 : 0, (k & 2) ? 255 : 0,
                                                                      (k & 1) ? 255 : 0);
            const uint32_t index = msw->palette ? gdi::nearest_palette_index(msw->palette, color) : k;
            const uint16_t value = static_cast<uint16_t>(index == 0xFFFFFFFFu ? k : index);
            std::memcpy(table + k, &value, sizeof value);
        }
    } else {
        header.colors_used = static_cast<uint32_t>(std::min(n, 256));
        const bool grey = msw->color_mode == COLOR_MODE_GREY_LEVELS || display->options.force_black_and_white;
        for (int32_t i = 0; i < std::min(n, 256); ++i) {
            uint16_t value = static_cast<uint16_t>(i);
            // Spreads n grey levels evenly over 0 to 255 and cuts the fraction: with n = 5, entry
            // 2 is 2 / 4 * 255 = 127.5 and becomes 127. The test for n > 1 also prevents a
            // division by zero.
            if (grey && n > 1) {
                const auto level = static_cast<uint8_t>(static_cast<float>(i) / static_cast<float>(n - 1) * 255.0f);
                const uint32_t index =
                    gdi::nearest_palette_index(msw->palette ? msw->palette : msw->stock_palette,
                                               platform::make_colorref(level, level, level));
                value = static_cast<uint16_t>(index == 0xFFFFFFFFu ? i : index);
            }
            std::memcpy(table + i, &value, sizeof value);
        }
    }
    gdi::write_dib_header(header, msw->dib_header);

    // The pattern block: header, table, and 40 bytes of pattern bits.
    const int32_t block = size + 2 * entries + 40;
    tt_msw_pattern_block &pattern = msw->pattern;
    // The block is moveable, so its address holds only while it is locked. It stays locked until
    // msw_destroy_window, which lets pattern.locked and pattern.bits be kept as plain pointers.
    pattern.handle = gdi::global_alloc(gdi::kMemMoveable | gdi::kMemZeroInit, static_cast<size_t>(block));
    pattern.locked = pattern.handle ? static_cast<uint8_t *>(gdi::global_lock(pattern.handle)) : nullptr;
    if (pattern.locked) {
        std::memcpy(pattern.locked, msw->dib_header, static_cast<size_t>(size));
        // The bits begin exactly where the header copy ends. The capacity counts everything from
        // there to the end of the block, 2 * entries + 40 bytes, which is 552 for 256 entries.
        pattern.bits = pattern.locked + gdi::kDibHeaderSize + 2 * entries;
        pattern.size = block;
        pattern.capacity = block - static_cast<int32_t>(gdi::kDibHeaderSize) - 2 * entries;
    }
}

void build_true_color_header(tt_msw_data *msw)
{
    gdi::DibHeader &header = msw->true_color_header;
    header = gdi::DibHeader{};
    header.bit_count = 32;
    header.planes = 1;
    header.x_pels_per_meter = msw->log_pixels[0];
    header.y_pels_per_meter = msw->log_pixels[1];
    header.colors_used = 0;
}

// The cube is used when a direct-colour device has two levels for each of red, green and blue,
// giving 2 * 2 * 2 = 8 colours, and the output is not a hard copy. set_up_palette then treats the
// device like a mapped one for its DIB header.
bool color_cube_on(const tt_display *display, const tt_msw_data *msw)
{
    return msw->color_mode == COLOR_MODE_DIRECT && display->device.cube_preset[0] == 2 &&
           display->device.cube_preset[1] == 2 && display->device.cube_preset[2] == 2 &&
           !msw_hard_copy_kind(msw->output_kind);
}

// pool_free is told the size of each array, so palette_entry_count must still be the value they
// were allocated with. Clearing the pointers makes a second call harmless and makes
// msw_set_color_map_entry ignore further entries.
void free_logical_palette(tt_msw_data *msw)
{
    if (msw->logical_palette)
        pool_free(sizeof(gdi::PaletteEntry) * static_cast<size_t>(msw->palette_entry_count), msw->logical_palette);
    if (msw->palette_entry_changed)
        pool_free(sizeof(int32_t) * static_cast<size_t>(msw->palette_entry_count), msw->palette_entry_changed);
    msw->logical_palette = nullptr;
    msw->palette_entry_changed = nullptr;
}

/* The palette and DIB header set-up of create_window. */
void set_up_palette(tt_display *display, tt_msw_data *msw)
{
    // Builds a palette for mapped, grey-level and cube output on raster devices. Only the mapped
    // mode keeps it; the other two drop palette and arrays again and go on with the DIB header
    // alone. Every other output leaves after the true-colour header.
    const bool cube = color_cube_on(display, msw);
    const bool mapped = msw->raster_device &&
                        (msw->color_mode == COLOR_MODE_MAPPED || msw->color_mode == COLOR_MODE_GREY_LEVELS || cube);
    build_true_color_header(msw);
    if (!mapped)
        return;
    const int32_t n = std::clamp(msw->rc_palette ? msw->size_palette : display->device.color_count, 1, 1024);
    msw->palette_entry_count = n;
    msw->logical_palette = static_cast<gdi::PaletteEntry *>(pool_alloc_zeroed(sizeof(gdi::PaletteEntry) * n));
    msw->palette_entry_changed = static_cast<int32_t *>(pool_alloc_zeroed(sizeof(int32_t) * n));
    // On a palette device the entries start as a copy of the system palette, marked no-collapse so
    // that equal colours keep separate slots when the GDI palette is created. Elsewhere each entry
    // names hardware slot i modulo 256, so entry 300 refers to slot 44.
    if (msw->rc_palette) {
        const uint32_t read =
            gdi::get_system_palette_entries(msw->drawing_dc, 0, static_cast<uint32_t>(n), msw->logical_palette);
        for (uint32_t i = 0; i < read; ++i)
            msw->logical_palette[i].flags = gdi::kPcNoCollapse;
    } else {
        for (int32_t i = 0; i < n; ++i)
            msw->logical_palette[i] = gdi::PaletteEntry{static_cast<uint8_t>(i & 0xFF), 0, 0, gdi::kPcExplicit};
    }
    const bool colormap_given = (display->options.valued_on & DRIVER_OPTION_USE_COLORMAP_ID) &&
                                display->options.use_colormap_id != 0;
    // A palette of the driver's own is made only if the application has not supplied one by id.
    // For an application window with its own DC no palette is selected at all, so msw->palette
    // stays null there.
    if (!colormap_given && msw->output_kind != MSW_APPLICATION_WINDOW_AND_DC) {
        // An identity palette has exactly 256 slots, so larger colour maps take the ordinary
        // palette below. The system palette is cleared first so that the new entries can reach
        // their intended slots.
        if (msw->palette_index_dibs && n <= 256) {
            reset_system_palette(msw);
            msw->palette = build_identity_palette(msw);
        } else {
            msw->palette = gdi::create_palette(gdi::kPaletteVersion, msw->logical_palette, static_cast<size_t>(n));
        }
        const Handle previous = gdi::select_palette(msw->drawing_dc, msw->palette, !msw->foreground);
        msw->previous_palette = previous ? previous : msw->stock_palette;
    }
    // The no-collapse flags were needed for creating the palette. From here on the entries are
    // plain colours, as msw_set_color_map_entry writes them.
    if (msw->rc_palette)
        for (int32_t i = 0; i < n; ++i)
            msw->logical_palette[i].flags = 0;
    if (msw->color_mode == COLOR_MODE_MAPPED) {
        if (msw->output_kind != MSW_APPLICATION_WINDOW_AND_DC) {
            // The application's palette becomes msw->palette but still belongs to the application.
            // msw_destroy_window compares the handle with the option's id and does not delete it.
            if (colormap_given) {
                const Handle previous = gdi::select_palette(
                    msw->drawing_dc, static_cast<Handle>(display->options.use_colormap_id), !msw->foreground);
                if (previous)
                    msw->previous_palette = previous;
                msw->palette = static_cast<Handle>(display->options.use_colormap_id);
            }
            // When another window is the palette owner, realizing is left to that window;
            // msw_synchronise_palette sends it a message instead.
            if (!msw->palette_owner || msw->palette_owner == msw->window) {
                gdi::unrealize_object(msw->palette);
                gdi::realize_palette(msw->drawing_dc);
            }
        }
    } else {
        if (msw->palette) {
            // The palette must be selected out of the DC before delete_object, and the stock
            // palette stands in when nothing was selected before.
            gdi::select_palette(msw->drawing_dc, msw->previous_palette ? msw->previous_palette : msw->stock_palette,
                                true);
            gdi::delete_object(msw->palette);
        }
        free_logical_palette(msw);
        msw->palette = kNullHandle;
    }
    build_mapped_dib_header(display, msw, cube);
}

/* ---- back buffer ---- */

void make_back_buffer(tt_display *display, tt_msw_data *msw)
{
    // Takes the larger of desktop and client area for each dimension separately: a 1920 x 1080
    // desktop with a 2500 x 900 client area gives a 2500 x 1080 buffer.
    const platform::Rect desktop = ui::desktop_rect();
    platform::Rect client;
    int32_t width = desktop.width(), height = desktop.height();
    if (msw->window && ui::get_client_rect(msw->window, client) == platform::Status::Ok) {
        width = std::max(width, client.width());
        height = std::max(height, client.height());
    }
    // The window's DC is remembered before drawing_dc is redirected to the memory DC.
    // msw_destroy_window puts it back from here, and palette changes are realized on it as well.
    msw->front_dc = msw->drawing_dc;
    msw->back_dc = gdi::create_memory_dc(msw->drawing_dc);
    msw_reset_clipping(display, msw);
    // The bitmap is made compatible with the window's DC, not with back_dc: a fresh memory DC
    // holds a one-pixel monochrome bitmap, and a bitmap compatible with it would be monochrome
    // too.
    msw->back_bitmap = msw->back_dc ? gdi::create_compatible_bitmap(msw->drawing_dc, width, height) : kNullHandle;
    // On failure the display falls back to drawing directly. drawing_dc has not been changed yet,
    // so clearing double_buffering and dropping the memory DC is enough.
    if (!msw->back_bitmap) {
        if (msw->back_dc)
            gdi::delete_dc(msw->back_dc);
        msw->back_dc = kNullHandle;
        msw->double_buffering = 0;
        return;
    }
    msw->back_size[0] = width;
    msw->back_size[1] = height;
    gdi::select_object(msw->drawing_dc, msw->stock_null_brush);
    // The bitmap that came with the memory DC is kept because msw_destroy_window has to select it
    // back before it can delete the back buffer's bitmap.
    msw->back_old_bitmap = gdi::select_object(msw->back_dc, msw->back_bitmap);
    msw->drawing_dc = msw->back_dc;
    msw->scratch_dc = gdi::create_memory_dc(msw->back_dc);
    // A new memory DC starts with the default palette, so the display's palette has to be selected
    // and realized here separately. This is why set_up_palette runs before the back buffer is
    // made.
    if (msw->palette && msw->output_kind != MSW_APPLICATION_WINDOW_AND_DC) {
        gdi::select_palette(msw->back_dc, msw->palette, !msw->foreground);
        gdi::unrealize_object(msw->palette);
        gdi::realize_palette(msw->back_dc);
    }
    // White without an outline: the null pen, and one pixel more each way
    // because a pen-less rectangle leaves out its right and bottom edge.
    gdi::select_object(msw->back_dc, gdi::stock_object(gdi::Stock::WhiteBrush));
    const Handle pen = gdi::select_object(msw->back_dc, msw->stock_null_pen);
    gdi::rectangle(msw->back_dc, 0, 0, width + 1, height + 1);
    gdi::select_object(msw->back_dc, msw->stock_null_brush);
    if (pen)
        gdi::select_object(msw->back_dc, pen);
}

/* ---- the actions ---- */

tt_window_handle msw_create_window(tt_display *display)
{
    // The order matters: the output kind supplies window and DC, the foreground state follows from
    // the window, the palette is selected according to that state, and the back buffer takes over
    // the finished palette. The result is a window handle for window outputs and the DC for the
    // hard-copy and window-with-DC kinds; it stays 0 for the others and when no window could be
    // made.
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return 0;
    const tt_display_options &options = display->options;
    const int32_t debug = msw_debug_word(display);
    msw_reset_cached_state(msw);

    if (msw->output_kind == MSW_METAFILE) {
        // The metafile DC records from now until stop_device; a window made
        // again goes on recording into the same one.
        if (!msw->metafile_dc)
            msw->metafile_dc = gdi::create_enh_metafile(
                kNullHandle, msw->metafile_to_file ? display->instance_name : nullptr);
        msw->drawing_dc = msw->information_dc = msw->front_dc = msw->scratch_dc = msw->metafile_dc;
    }
    msw_install_device_primitives(display, msw);

    msw->palette = kNullHandle;
    msw->previous_palette = kNullHandle;
    msw->double_buffering = !msw->no_double_buffering && switch_on(options.double_buffering) ? -1 : 0;
    if (msw->bits_pixel == 4)
        msw->dib_sections_allowed = 0;
    msw_install_device_images(display, msw);

    tt_window_handle result = 0;
    switch (msw->output_kind) {
    case MSW_OWN_WINDOW: {
        register_window_class();
        own_frame_sizes(display, msw);
        // The later tests override the earlier ones. With subscreen resizing off the style ends as
        // plain overlapped, whatever border and control area say.
        uint32_t style = ui::kStylePopup;
        if (switch_on(options.control_area))
            style = ui::kStyleOverlappedWindow;
        else if (switch_on(options.border))
            style = ui::kStylePopup | ui::kStyleDialogFrame;
        if (!switch_on(options.subscreen_resizing))
            style = ui::kStyleOverlapped;
        std::string title = options.title ? options.title : "";
        if (title.size() > TITLE_AT_CREATION)
            title.resize(TITLE_AT_CREATION);
        int32_t place[4];
        own_window_placement(display, msw, place);
        ui::CreateParams params;
        params.class_name = MSW_WINDOW_CLASS;
        params.title = title;
        params.style = style;
        params.x = place[0];
        params.y = place[1];
        params.width = place[2];
        params.height = place[3];
        params.instance = g_class_instance;
        // Windows delivers this pointer with the creation messages, which arrive while
        // ui::create_window is still running and msw->window has not been assigned.
        params.user_param = reinterpret_cast<intptr_t>(display);
        msw->window = ui::create_window(params);
        if (!msw->window) {
            disable_driver(display);
            break;
        }
        result = msw->window;
        gdi::set_batch_limit(0xFFFFFFFFu);
        if (msw->keep_dc)
            msw->drawing_dc = gdi::get_dc(msw->window);
        if (switch_on(options.control_area)) {
            ui::append_system_menu_item(msw->window, 0, "");
            ui::append_system_menu_item(msw->window, ABOUT_COMMAND, "&About...");
        }
        // A temporary window stays hidden. foreground_window counts a window that is not visible
        // as foreground, so its palette is still handled as a foreground one.
        if (!display->temporary_window)
            ui::show_window(msw->window, ui::kShowNormal);
        ui::update_window(msw->window);
        break;
    }
    case MSW_APPLICATION_WINDOW:
        g_class_instance = ui::get_window_instance(msw->window);
        display->window = msw->window;
        result = msw->window;
        if (msw->window && !options.disable_input_all && !(debug & MSW_DEBUG_NO_MESSAGES)) {
            // The driver's procedure sees the window's messages first and
            // hands them on to the application's.
            msw->saved_window_procedure =
                reinterpret_cast<void *>(ui::set_window_proc(msw->window, msw_subclass_procedure));
        }
        // This flag separates a DC fetched here, which the driver must release, from one the
        // application passed in, which it must leave alone.
        if (msw->window && !msw->drawing_dc) {
            msw->drawing_dc = gdi::get_dc(msw->window);
            msw->application_dc_fetched = msw->drawing_dc ? -1 : 0;
        }
        break;
    case MSW_APPLICATION_HARD_COPY:
        g_class_instance = ui::get_window_instance(msw->window);
        result = msw->drawing_dc;
        break;
    case MSW_APPLICATION_WINDOW_AND_DC: {
        g_class_instance = ui::get_window_instance(msw->window);
        platform::Rect client;
        // An empty client area, such as that of a minimised window, is skipped because a zero
        // window extent is not a valid mapping.
        if (msw->window && ui::get_client_rect(msw->window, client) == platform::Status::Ok && client.width() > 0 &&
            client.height() > 0) {
            gdi::set_window_extent(msw->drawing_dc, client.width(), client.height(), nullptr);
            gdi::set_window_origin(msw->drawing_dc, 0, 0, nullptr);
        }
        result = msw->drawing_dc;
        break;
    }
    default:
        break;
    }

    // Has to follow the showing of the window and precede set_up_palette, which passes the negated
    // value to select_palette.
    msw->foreground = foreground_window(msw->window) ? 255 : 0;
    if (msw->drawing_dc)
        gdi::set_poly_fill_mode(msw->drawing_dc, gdi::kWinding);

    set_up_palette(display, msw);

    if (window_kind(msw->output_kind) && msw->window) {
        platform::Rect client;
        if (ui::get_client_rect(msw->window, client) == platform::Status::Ok) {
            msw->dirty = client;
            // Takes the last coordinates, not the size: a client area of 640 x 480 is reported as
            // 639 and 479. The whole client area is marked dirty first.
            subscreen_resized(display, client.width() - 1, client.height() - 1);
        }
        if (msw->double_buffering)
            make_back_buffer(display, msw);
    }

    if (msw->output_kind == MSW_APPLICATION_WINDOW) {
        if (!msw->keep_dc && msw->application_dc_fetched) {
            gdi::release_dc(msw->window, msw->drawing_dc);
            msw->drawing_dc = kNullHandle;
        } else if (msw->drawing_dc) {
            // msw_destroy_window hands this level to restore_dc, which undoes all that the driver
            // selected into the DC after this point.
            msw->saved_dc_level = gdi::save_dc(msw->drawing_dc);
        }
    }
    return result;
}

void msw_destroy_window(tt_display *display)
{
    // Teardown runs against the order of set-up: input and the window procedure first, then the
    // palette, the DIB blocks and the back buffer, and the window's DC and the window last. The
    // GDI objects have to leave their DCs while those DCs still exist.
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    const int32_t debug = msw_debug_word(display);
    // Clears the low eight bits of the button state and records an event at (1, 1), so the last
    // state reported for this window has none of those bits set. msw_move_window does the same.
    msw->button_state &= ~0xFF;
    msw->mouse_x = msw->mouse_y = 1;
    record_location_event(display, msw->button_state, 1, 1);
    msw->no_location_pending = -1;

    if (msw->output_kind == MSW_APPLICATION_WINDOW) {
        if (msw->keep_dc && msw->drawing_dc && msw->saved_dc_level)
            gdi::restore_dc(msw->drawing_dc, msw->saved_dc_level);
        // The conditions mirror those under which msw_create_window replaced the procedure. The
        // window belongs to the application, which may have destroyed it already, hence the
        // is_window test.
        if (msw->saved_window_procedure && !display->options.disable_input_all && !(debug & MSW_DEBUG_NO_MESSAGES) &&
            ui::is_window(msw->window))
            ui::set_window_proc(msw->window, reinterpret_cast<ui::WindowProc>(msw->saved_window_procedure));
        msw->saved_window_procedure = nullptr;
    } else if (msw->output_kind == MSW_APPLICATION_HARD_COPY && !(debug & MSW_DEBUG_NO_END_DOC) && msw->drawing_dc) {
        gdi::escape(msw->drawing_dc, gdi::kEscEndDoc, nullptr, 0, nullptr, 0);
    }

    if (msw->drawing_dc) {
        // Stock objects take the place of the driver's font and pen, since GDI objects should not
        // be deleted while a DC still has them selected.
        gdi::select_object(msw->drawing_dc, msw->stock_font);
        gdi::select_object(msw->drawing_dc, msw->stock_null_pen);
    }
    msw->selected_font = kNullHandle;

    if (msw->palette || msw->logical_palette) {
        if (msw->palette && msw->drawing_dc && msw->output_kind != MSW_APPLICATION_WINDOW_AND_DC)
            gdi::select_palette(msw->drawing_dc, msw->previous_palette ? msw->previous_palette : msw->stock_palette,
                                !msw->foreground);
        const bool colormap_given = (display->options.valued_on & DRIVER_OPTION_USE_COLORMAP_ID) &&
                                    static_cast<Handle>(display->options.use_colormap_id) == msw->palette;
        // Each DC that may hold the palette gets another one before the deletion: drawing_dc
        // above, the back and front DCs here. A palette given by the application is skipped, as it
        // stays the application's property.
        if (msw->palette && !colormap_given) {
            if (msw->double_buffering && msw->back_dc)
                gdi::select_palette(msw->back_dc, msw->stock_palette, true);
            if (msw->front_dc && msw->front_dc != msw->drawing_dc)
                gdi::select_palette(msw->front_dc, msw->stock_palette, true);
            gdi::delete_object(msw->palette);
        }
        free_logical_palette(msw);
        msw->palette = msw->previous_palette = kNullHandle;
    }
    if (msw->palette_entries)
        pool_free(PALETTE_BUFFER, msw->palette_entries);
    if (msw->color_table)
        pool_free(PALETTE_BUFFER, msw->color_table);
    msw->palette_entries = msw->color_table = nullptr;

    if (msw->dib_header)
        pool_free(static_cast<size_t>(msw->dib_header_size), msw->dib_header);
    msw->dib_header = nullptr;
    msw->dib_header_size = 0;
    if (msw->pattern.handle) {
        gdi::global_unlock(msw->pattern.handle);
        gdi::global_free(msw->pattern.handle);
    }
    msw->pattern = tt_msw_pattern_block{};

    if (msw->double_buffering && msw->back_dc) {
        // The original bitmap goes back in first, because a bitmap that is still selected into a
        // DC cannot be deleted.
        gdi::select_object(msw->back_dc, msw->back_old_bitmap);
        gdi::delete_object(msw->back_bitmap);
        gdi::delete_dc(msw->back_dc);
        if (msw->scratch_dc)
            gdi::delete_dc(msw->scratch_dc);
        msw->back_dc = msw->back_bitmap = msw->back_old_bitmap = msw->scratch_dc = kNullHandle;
        msw->back_size[0] = msw->back_size[1] = 0;
        // Makes drawing_dc the window's DC again. The release below depends on this; otherwise it
        // would be given the memory DC that has just been deleted.
        msw->drawing_dc = msw->front_dc;
    }

    if (msw->keep_dc && msw->drawing_dc &&
        (msw->output_kind == MSW_OWN_WINDOW || msw->output_kind == MSW_APPLICATION_WINDOW)) {
        // A DC the application supplied is merely forgotten. One fetched with get_dc, for an own
        // window or on the application's behalf, is given back.
        if (msw->output_kind == MSW_OWN_WINDOW || msw->application_dc_fetched)
            gdi::release_dc(msw->window, msw->drawing_dc);
        msw->drawing_dc = kNullHandle;
    }
    // Only the driver's own window is destroyed. It may be gone already, so the handle is tested
    // first; an application's window stays open.
    if (msw->output_kind == MSW_OWN_WINDOW && msw->window) {
        if (ui::is_window(msw->window))
            ui::destroy_window(msw->window);
        msw->window = kNullHandle;
    }
    msw_reset_cached_state(msw);
}

int32_t msw_move_window(tt_display *display)
{
    // Moves and resizes the window to the extents now stored in the display geometry. Hard copies,
    // application DCs, vanished windows and iconic windows are left as they are, and the result is
    // 0 in every case.
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return 0;
    if (msw->output_kind == MSW_APPLICATION_HARD_COPY || msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC)
        return 0;
    if (!msw->window || !ui::is_window(msw->window) || ui::is_iconic(msw->window))
        return 0;
    msw->button_state &= ~0xFF;
    msw->mouse_x = msw->mouse_y = 1;
    record_location_event(display, msw->button_state, 1, 1);
    msw->no_location_pending = -1;
    // A maximised window is restored first, so that the new rectangle is applied to a window in
    // its normal state.
    if (ui::is_zoomed(msw->window))
        ui::send_message(msw->window, ui::kMsgSysCommand, ui::kSysCommandRestore, 0);
    int32_t place[4];
    own_window_placement(display, msw, place);
    ui::move_window(msw->window, place[0], place[1], place[2], place[3], true);
    return 0;
}

int32_t msw_set_window_title(tt_display *display)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw || !msw->window)
        return 0;
    std::string title = display->options.title ? display->options.title : "";
    if (title.size() > TITLE_LENGTH)
        title.resize(TITLE_LENGTH);
    ui::set_window_text(msw->window, title);
    return 0;
}

/* A palette byte from a colour-map intensity: the core hands the device's
 * intensities, 0 to 255 on this device (256 intensity levels), whole
 * numbers from its intensity table and colour cube. */
uint8_t intensity_byte(float intensity)
{
    // The clamp comes first because converting a float outside the byte's range is undefined. The
    // fraction is cut, so 127.9 becomes 127.
    return static_cast<uint8_t>(std::clamp(intensity, 0.0f, 255.0f));
}

/* Writes one entry of the logical palette from three intensities (0 to
 * 255). An index at or beyond the palette's entries is ignored, so the
 * colour map can never write past the palette. */
void msw_set_color_map_entry(tt_display *display, float red, float green, float blue, int32_t index)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw || !msw->logical_palette || index < 0 || index >= msw->palette_entry_count)
        return;
    // Changes the copy in memory only. The GDI palette follows in msw_synchronise_palette, which
    // uses the per-entry marks to find what to send, so many entries can be set at the cost of one
    // realization.
    msw->logical_palette[index] =
        gdi::PaletteEntry{intensity_byte(red), intensity_byte(green), intensity_byte(blue), 0};
    msw->palette_entry_changed[index] = -1;
    msw->palette_changed = -1;
}

} // namespace

// The five functions have internal linkage, so this table is how the rest of the driver reaches
// them.
void msw_install_window_actions(tt_driver_actions *actions)
{
    actions->create_window = msw_create_window;
    actions->destroy_window = msw_destroy_window;
    actions->move_window = msw_move_window;
    actions->set_window_title = msw_set_window_title;
    actions->set_color_map_entry = msw_set_color_map_entry;
}

void msw_measure_window(tt_display *display, tt_msw_data *msw)
{
    Handle window = msw->window;
    // Without a usable window the desktop is measured instead, which gives the display a
    // full-screen default. If either rectangle cannot be read, the frame and the extents keep
    // their former values.
    const bool desktop = !window || !ui::is_window(window);
    if (desktop)
        window = ui::desktop_window();
    platform::Rect outer, client;
    if (ui::get_window_rect(window, outer) != platform::Status::Ok || ui::get_client_rect(window, client) != platform::Status::Ok)
        return;
    if (desktop) {
        outer.right -= 1;
        outer.bottom -= 1;
        client.right -= 1;
        client.bottom -= 1;
    }
    platform::Point origin{client.left, client.top};
    platform::Point corner{client.right, client.bottom};
    // Client rectangles are relative to the client area's own corner. Both corners are converted
    // to screen positions so that they can be compared with the outer rectangle.
    ui::client_to_screen(window, origin);
    ui::client_to_screen(window, corner);
    client = platform::Rect{origin.x, origin.y, corner.x, corner.y};
    const tt_display_options &options = display->options;
    if (switch_on(options.border) || switch_on(options.control_area)) {
        if (!desktop) {
            // The frame is what the outer rectangle has beyond the client area: outer left 96 and
            // client left 100 give a frame_left of 4. The desktop has no such frame, so the system
            // metrics are used for it.
            msw->frame_right = outer.right - client.right;
            msw->frame_left = client.left - outer.left;
            msw->frame_top = client.top - outer.top;
            msw->frame_bottom = outer.bottom - client.bottom;
        } else {
            own_frame_sizes(display, msw);
        }
    }
    const float h = static_cast<float>(msw->screen_last_line);
    float *e = display->geometry.extents;
    if (desktop) {
        e[0] = static_cast<float>(outer.left);
        e[1] = static_cast<float>(outer.right);
        e[2] = h - static_cast<float>(outer.bottom);
        e[3] = h - static_cast<float>(outer.top);
    } else {
        e[0] = static_cast<float>(client.left);
        e[1] = static_cast<float>(msw->frame_right + client.right + msw->frame_left - 1);
        e[2] = h - static_cast<float>(client.bottom);
        e[3] = static_cast<float>(msw->frame_top) + h + static_cast<float>(msw->frame_bottom) -
               static_cast<float>(client.top) - 1.0f;
    }
}

void msw_synchronise_palette(tt_display *display, tt_msw_data *msw)
{
    // A child window in the background does not touch the system palette. palette_changed is left
    // set here, and msw_realize_palette is what clears it.
    const bool changed = msw->palette_changed && (!msw->child_window || msw->foreground);
    // With a separate target fitted to the page on a palette device, the palette is loaded into
    // the target DC even if no entry has changed.
    const bool fitted = msw->separate_target && msw->fit_to_page && msw->rc_palette;
    if (!changed && !fitted)
        return;
    if (!msw->palette || !msw->logical_palette)
        return;
    const Handle target = msw->separate_target ? msw->target_dc : msw->drawing_dc;
    if (msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC)
        return;
    reset_system_palette(msw);
    // Puts the header and index table at the start of the pattern block back to the state of the
    // DIB header.
    if (msw->pattern.locked && msw->dib_header)
        std::memcpy(msw->pattern.locked, msw->dib_header, static_cast<size_t>(msw->dib_header_size));
    const bool colormap_given = (display->options.valued_on & DRIVER_OPTION_USE_COLORMAP_ID) &&
                                display->options.use_colormap_id != 0;
    if (msw->palette_index_dibs && !colormap_given && msw->palette_entry_count <= 256) {
        // An identity palette is rebuilt as a whole instead of being patched, since its entries
        // depend on the system palette's present contents and static colours. If that fails, the
        // old palette stays selected and in use.
        const Handle fresh = build_identity_palette(msw);
        if (!fresh)
            return;
        gdi::select_palette(target, fresh, !msw->foreground);
        if (msw->double_buffering && msw->front_dc && msw->front_dc != target)
            gdi::select_palette(msw->front_dc, fresh, !msw->foreground);
        if (msw->double_buffering && msw->back_dc && msw->back_dc != target)
            gdi::select_palette(msw->back_dc, fresh, !msw->foreground);
        // The old palette may go only now, after the new one has replaced it in the target, front
        // and back DCs.
        gdi::delete_object(msw->palette);
        msw->palette = fresh;
        gdi::realize_palette(target);
        if (msw->double_buffering && msw->front_dc && msw->front_dc != target) {
            gdi::unrealize_object(fresh);
            gdi::realize_palette(msw->front_dc);
        }
    } else {
        const int32_t n = msw->palette_entry_count;
        // Sends neighbouring marked entries in one call. With entries 3, 4, 5 and 9 marked there
        // are two calls, one for three entries from 3 and one for a single entry at 9.
        for (int32_t i = 0; i < n;) {
            if (!msw->palette_entry_changed[i]) {
                ++i;
                continue;
            }
            int32_t end = i;
            while (end < n && msw->palette_entry_changed[end])
                ++end;
            gdi::set_palette_entries(msw->palette, static_cast<uint32_t>(i), static_cast<uint32_t>(end - i),
                                     msw->logical_palette + i);
            i = end;
        }
        gdi::select_palette(target, msw->palette, !msw->foreground);
        // If another window owns the palette, it is asked to realize it through the
        // query-new-palette message. Realizing it here as well would compete with that window for
        // the system palette.
        if (msw->palette_owner && msw->palette_owner != msw->window) {
            ui::send_message(msw->palette_owner, ui::kMsgQueryNewPalette, 0, 0);
        } else {
            gdi::unrealize_object(msw->palette);
            gdi::realize_palette(target);
        }
        if (msw->double_buffering && msw->front_dc && msw->front_dc != target) {
            // With double buffering the target may be the back buffer's DC. The visible window's
            // DC needs the palette too, and unrealizing makes GDI map it anew there.
            gdi::select_palette(msw->front_dc, msw->palette, !msw->foreground);
            gdi::unrealize_object(msw->palette);
            gdi::realize_palette(msw->front_dc);
        }
    }
    if (msw->dib_sections_allowed && msw->dib_sections)
        msw_share_palette_colors(msw);
}

int32_t msw_realize_palette(tt_display *display, tt_msw_data *msw, bool force_background, bool post_paint,
                            bool unrealize_first)
{
    // Returns 1 once the palette has been realized, even if no system entry changed, and 0 when
    // there is no palette or no DC to work on.
    if (!msw->palette || !msw->drawing_dc)
        return 0;
    msw->palette_changed = 0;
    gdi::select_palette(msw->drawing_dc, msw->palette, force_background);
    if (unrealize_first)
        gdi::unrealize_object(msw->palette);
    // The value is the number of entries whose mapping changed. Only a positive number asks for a
    // repaint, so a failure reported as a negative value does not. The paint message is posted,
    // not sent, so it is handled after this call has finished.
    const int changed = gdi::realize_palette(msw->drawing_dc);
    if (changed > 0 && post_paint && !(msw_debug_word(display) & MSW_DEBUG_NO_PAINT_POST) && msw->window)
        ui::post_message(msw->window, ui::kMsgPaint, 0, 0);
    if (msw->double_buffering && msw->front_dc && msw->front_dc != msw->drawing_dc) {
        gdi::select_palette(msw->front_dc, msw->palette, force_background);
        gdi::unrealize_object(msw->palette);
        gdi::realize_palette(msw->front_dc);
    }
    return 1;
}

void msw_grow_back_buffer(tt_display *display, tt_msw_data *msw, int32_t width, int32_t height)
{
    (void)display;
    if (!msw->double_buffering || !msw->back_dc || !msw->front_dc)
        return;
    // The buffer never shrinks, so a window that is made smaller and then larger again needs no
    // new bitmap.
    if (width <= msw->back_size[0] && height <= msw->back_size[1])
        return;
    // Each dimension keeps its larger value: a 1920 x 1080 buffer asked for 1000 x 1200 becomes
    // 1920 x 1200. If the bitmap cannot be made, the old buffer stays in use unchanged.
    width = std::max(width, msw->back_size[0]);
    height = std::max(height, msw->back_size[1]);
    const Handle bitmap = gdi::create_compatible_bitmap(msw->front_dc, width, height);
    if (!bitmap)
        return;
    // The finished picture moves into the larger buffer; the new area is
    // white, as a new buffer is.
    const Handle old_back = gdi::select_object(msw->back_dc, bitmap);
    const Handle copy = gdi::create_memory_dc(msw->back_dc);
    gdi::select_object(msw->back_dc, msw->stock_null_brush);
    gdi::select_object(msw->back_dc, gdi::stock_object(gdi::Stock::WhiteBrush));
    gdi::select_object(msw->back_dc, msw->stock_null_pen);
    // The null pen draws no outline and leaves out the right and bottom edge, hence the extra
    // pixel each way.
    gdi::rectangle(msw->back_dc, 0, 0, width + 1, height + 1);
    gdi::select_object(msw->back_dc, msw->stock_null_brush);
    if (copy) {
        // A bitmap can be selected into only one DC at a time. This works because the new bitmap
        // has already taken the old one's place in back_dc.
        gdi::select_object(copy, old_back);
        // back_size still holds the old dimensions here, which is exactly the area to copy; it is
        // updated only after the copy.
        gdi::bit_blt(msw->back_dc, 0, 0, msw->back_size[0], msw->back_size[1], copy, 0, 0, gdi::kSrcCopy);
        gdi::delete_dc(copy);
    }
    // The copying DC is gone by now, so the old bitmap is no longer selected anywhere.
    // back_old_bitmap is not touched: it remains the memory DC's original bitmap, which
    // msw_destroy_window selects back.
    gdi::delete_object(old_back);
    msw->back_bitmap = bitmap;
    msw->back_size[0] = width;
    msw->back_size[1] = height;
    // The brush and pen in back_dc were changed directly above, so the driver's record of what is
    // selected there no longer holds.
    msw_reset_cached_state(msw);
}
