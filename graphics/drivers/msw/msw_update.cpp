/*
 * msw_update.cpp - the GDI driver's update cycle: start_update,
 * finish_update, init_picture and finish_picture, the quick-move wrappers,
 * the clip region kept in step with the rendition, and the batching of
 * polylines into one PolyPolyline call.
 *
 * Relies on platform/gdi for DCs, regions and drawing, platform/ui for the
 * window's state and its messages, the device side of the driver for
 * palettes, the back buffer and the printer's pages (msw_internal.h).
 *
 * Workload: a picture of many short thin lines of few colours. The clip
 * region is set once per transform part (the rectangle region is reused
 * with set_rect_region, the polygon region rebuilt only when its source
 * changes), and polylines of one pen gather in a batch of up to 4096
 * points drawn by one PolyPolyline.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/driver_window.h"
#include "msw/msw_drawing.h"
#include "platform/ui/ui.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;
using platform::Handle;
using platform::kNullHandle;
using platform::Point;
using platform::Rect;

namespace {

// Picks out the two kinds for which start_update and finish_update swap the front and back DCs.
bool window_kind(const tt_msw_data *msw)
{
    return msw->output_kind == MSW_OWN_WINDOW || msw->output_kind == MSW_APPLICATION_WINDOW;
}

// Either the display's option or the debug bit is enough to stop the message pumping and the
// validating of the window after a picture.
bool messages_allowed(const tt_display *display)
{
    return display->options.disable_input_all != 1 && !(msw_debug_word(display) & MSW_DEBUG_NO_MESSAGES);
}

/* Dispatches the window messages waiting for the window's thread (not
 * from inside the driver's window procedure). Answers the driver data read
 * again afterwards: null when a close stopped the device. */
tt_msw_data *pump_pending_messages(tt_display *display)
{
    return msw_pump_messages(display);
}

/* The DCs the clip goes to: the drawing DC and, while drawing goes to the
 * back buffer, the front DC. */
template <typename Fn>
void for_clip_dcs(tt_msw_data *msw, Fn fn)
{
    if (msw->drawing_dc)
        fn(msw->drawing_dc);
    // The front DC needs the same clip because finish_picture copies the back buffer onto it. The
    // comparison avoids clipping one DC twice.
    if (msw->double_buffering && msw->front_dc && msw->front_dc != msw->drawing_dc)
        fn(msw->front_dc);
}

/* Scale and offset from logical clip coordinates to the drawing DC's. */
struct clip_scale {
    // The defaults leave coordinates unchanged, which is what a target without scaling needs.
    double sx = 1.0, sy = 1.0;
    int32_t ox = 0, oy = 0;
};

void separate_target_scale(tt_msw_data *msw, clip_scale &s)
{
    platform::Size info_viewport{1, 1}, info_window{1, 1}, draw_viewport{1, 1}, draw_window{1, 1};
    gdi::get_viewport_extent(msw->information_dc, info_viewport);
    gdi::get_window_extent(msw->information_dc, info_window);
    gdi::get_viewport_extent(msw->drawing_dc, draw_viewport);
    gdi::get_window_extent(msw->drawing_dc, draw_window);
    const double dx = double(draw_viewport.cx) * draw_window.cx;
    const double dy = double(draw_viewport.cy) * draw_window.cy;
    // An extent product of zero leaves the scale as it stands instead of dividing by zero. The
    // factor is multiplied in, so a printer scaling set earlier by set_clip is kept.
    if (dx != 0.0)
        s.sx *= double(info_viewport.cx) * info_window.cx / dx;
    if (dy != 0.0)
        s.sy *= double(info_viewport.cy) * info_window.cy / dy;
    Point origin{};
    if (gdi::get_viewport_origin(msw->drawing_dc, origin)) {
        s.ox = origin.x;
        s.oy = origin.y;
    }
}

void set_clip(tt_net_rendition *rendition, tt_msw_data *msw, bool text)
{
    const tt_transform_rendition *transform = rendition->transform;
    if (!transform || !msw->drawing_dc)
        return;
    // Recorded before the early return below, so that an application's DC left unclipped is not
    // looked at again for the same transform part.
    msw->cached_clip_id = transform->serial;
    if (msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC && !msw->enhanced_metafiles)
        return;

    clip_scale s;
    if (!text && (msw->output_kind == MSW_PRINTER || msw->output_kind == MSW_APPLICATION_HARD_COPY)) {
        const int32_t query = gdi::kEscGetScalingFactor;
        Point factor{};
        // The driver is first asked whether it knows the escape, and the factor is read only if it
        // does. Both calls must answer above 0 for the factor to count.
        const bool scaled = msw->information_dc &&
                            gdi::escape(msw->information_dc, gdi::kEscQuerySupport, &query, sizeof query, nullptr, 0) > 0 &&
                            gdi::escape(msw->information_dc, gdi::kEscGetScalingFactor, nullptr, 0, &factor,
                                        sizeof factor) > 0;
        if (scaled || msw->separate_target) {
            if (scaled) {
                // The factor is an exponent of two: 2 gives a scale of 1/4, taking a coordinate of
                // 400 to 100. Clamping keeps a bad driver answer from producing an absurd power.
                s.sx = 1.0 / std::ldexp(1.0, std::clamp(factor.x, 0, 30));
                s.sy = 1.0 / std::ldexp(1.0, std::clamp(factor.y, 0, 30));
            }
            if (msw->separate_target)
                separate_target_scale(msw, s);
        }
    } else if (text && msw->separate_target) {
        separate_target_scale(msw, s);
    }

    const int32_t *r = transform->pixel_rectangle;  // left, right, bottom, top
    const int32_t L = msw->last_line;
    // Rows are flipped, because the rectangle counts upwards and GDI downwards. With last_line 479
    // and no scaling, left 10, right 100, bottom 20, top 200 become 10, 101, 460 and 279. The 1 is
    // added because a GDI region leaves out its right and bottom edges.
    const int32_t left = static_cast<int32_t>(r[0] * s.sx) + s.ox;
    const int32_t top = static_cast<int32_t>((L - r[3]) * s.sy) + s.oy;
    const int32_t right = static_cast<int32_t>(r[1] * s.sx) + s.ox + 1;
    const int32_t bottom = static_cast<int32_t>((L - r[2]) * s.sy) + s.oy + 1;
    // One region object is kept and reshaped. That is possible because selecting a clip region
    // gives the DC a copy, so later changes do not reach a clip already set.
    if (!msw->rectangle_region)
        msw->rectangle_region = gdi::create_rect_region(left, top, right, bottom);
    else
        gdi::set_rect_region(msw->rectangle_region, left, top, right, bottom);
    for_clip_dcs(msw, [&](Handle dc) { gdi::select_clip_region(dc, msw->rectangle_region); });

    const tt_draw_clip_region *polygon = transform->clip_region;
    // Fewer than three points enclose no area, so such a polygon is ignored and the rectangle
    // alone clips.
    if (polygon && polygon->point_count >= 3 && polygon->points) {
        if (polygon->serial != msw->polygon_region_id || !msw->polygon_region) {
            std::vector<Point> vertices(static_cast<size_t>(polygon->point_count));
            for (int32_t i = 0; i < polygon->point_count; ++i) {
                // Points are stored as three floats each, of which the first two are used.
                const float *p = polygon->points + 3 * i;
                vertices[i] = Point{static_cast<int32_t>(p[0] * s.sx) + s.ox,
                                    static_cast<int32_t>((L - p[1]) * s.sy) + s.oy};
            }
            // The old region must be deleted before its handle is overwritten, or the GDI object
            // would leak.
            if (msw->polygon_region)
                gdi::delete_object(msw->polygon_region);
            msw->polygon_region = gdi::create_polygon_region(vertices.data(), vertices.size(), gdi::kWinding);
            msw->polygon_region_id = polygon->serial;
        }
        // This has to follow the selection of the rectangle: the AND narrows the clip already in
        // the DC to the part inside both shapes.
        if (msw->polygon_region)
            for_clip_dcs(msw, [&](Handle dc) { gdi::combine_clip_region(dc, msw->polygon_region, gdi::kRegionAnd); });
    }
}

bool ensure_batch_buffers(tt_msw_data *msw)
{
    tt_msw_batch &b = msw->batch;
    // The buffers are made at the first batched polyline and then reused. Each is tested by
    // itself, so a call after a partial failure allocates just the missing one.
    if (!b.points) {
        b.point_capacity = MSW_BATCH_POINT_CAPACITY;
        b.points = pool_array<Point>(static_cast<size_t>(b.point_capacity));
    }
    if (!b.counts) {
        b.count_capacity = MSW_BATCH_COUNT_CAPACITY;
        b.counts = pool_array<uint32_t>(static_cast<size_t>(b.count_capacity));
    }
    return b.points && b.counts;
}

int32_t batch_limit(const tt_msw_data *msw, int32_t kind)
{
    // The range test also guards the index into limits. A limit of 0 or less means none was set,
    // and a larger one is cut to MSW_BATCH_LIMIT.
    if (kind <= MSW_BATCH_NONE || kind >= MSW_BATCH_KINDS)
        return MSW_BATCH_LIMIT;
    const int32_t limit = msw->batch.limits[kind];
    return limit > 0 ? std::min(limit, MSW_BATCH_LIMIT) : MSW_BATCH_LIMIT;
}

/* ---- the actions ---- */

void msw_start_update(tt_display *display)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    // The floating-point control word of Windows 95/98 is not touched here:
    // saving and loading it is a no-op on this platform.
    if (!msw->keep_dc && msw->window) {
        // A DC fresh from the window has the default palette, so init_picture is told to select
        // the driver's again.
        msw->palette_reselect = -1;
        // Releases a DC still held from an earlier update. The back buffer's DC did not come from
        // get_dc and must not be given to release_dc.
        if (msw->drawing_dc && msw->drawing_dc != msw->back_dc)
            gdi::release_dc(msw->window, msw->drawing_dc);
        msw->drawing_dc = gdi::get_dc(msw->window);
        // The new DC has none of the fonts, modes or clips the caches describe, so they have to be
        // forgotten.
        msw_reset_cached_state(msw);
        if (window_kind(msw) && msw->double_buffering && msw->back_dc) {
            // Drawing goes to the back buffer until finish_update swaps the DCs back; the window's
            // DC waits in front_dc for the copy in finish_picture.
            msw->front_dc = msw->drawing_dc;
            msw->drawing_dc = msw->back_dc;
        }
    }
    // Messages may close the window and free the driver data, so msw is replaced by the pump's
    // answer and a null ends the update.
    if (msw->output_kind == MSW_OWN_WINDOW && msw->window && messages_allowed(display) &&
        (msw = pump_pending_messages(display)) == nullptr)
        return;
    if (!msw->window)
        return;
    // A hidden or minimised window keeps its last known size, so the picture is not resized to an
    // icon's client area.
    if (msw->output_kind != MSW_APPLICATION_WINDOW_AND_DC &&
        (!ui::is_window(msw->window) || ui::is_iconic(msw->window) || !ui::is_window_visible(msw->window)))
        return;
    if (ui::is_zoomed(msw->window))
        display->options.subscreen_stretching = 1;
    Rect client{};
    if (ui::get_client_rect(msw->window, client) != platform::Status::Ok)
        return;
    if (client == msw->last_client)
        return;
    msw->last_client = client;
    // The last row is the base for flipping y: a client height of 480 gives 479, and an empty
    // client area gives 0 rather than -1.
    msw->last_line = std::max(client.height() - 1, 0);
    msw_grow_back_buffer(display, msw, client.width(), client.height());
    // Takes the last pixel indices, not the sizes: a client area of 640 by 480 is passed as 639
    // and 479.
    subscreen_resized(display, client.width() - 1, client.height() - 1);
}

void msw_finish_update(tt_display *display)
{
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    if (!msw->keep_dc && msw->window) {
        // The swap must come before the release. Otherwise the back buffer's DC would be released
        // as if it were the window's, and the window's DC would stay held.
        if (window_kind(msw) && msw->double_buffering && msw->front_dc) {
            msw->drawing_dc = msw->front_dc;
            msw->front_dc = kNullHandle;
        }
        if (msw->drawing_dc)
            gdi::release_dc(msw->window, msw->drawing_dc);
        msw->drawing_dc = kNullHandle;
    }
    if (msw->platform == PLATFORM_WIN32S && msw->output_kind == MSW_APPLICATION_WINDOW) {
        char name[256];
        format_window_name(name, sizeof name, display->driver_segment, "MSW", msw->window);
        TC_Queue_Special_Event("MSW:FinishUpdate", name);
    }
    // Pumped after the DC is released, so message handlers do not run while this update still
    // holds it. As in start_update, a null answer means the driver data is gone.
    if (msw->output_kind == MSW_OWN_WINDOW && msw->window && messages_allowed(display) &&
        (msw = pump_pending_messages(display)) == nullptr)
        return;
    // A close that arrived after this update's picture was finished closes
    // the display now rather than at some later picture.
    if (msw->window_closed && display->picture_open)
        msw_close_display(display);
}

void msw_init_picture(tt_net_rendition *rendition)
{
    tt_display *display = rendition_display(rendition);
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    msw_flush_batch(msw, true);
    if (msw->keep_dc) {
        if (msw->output_kind == MSW_APPLICATION_WINDOW && msw->drawing_dc) {
            // Read before the restore below, which would overwrite it. finish_picture sets the
            // mode again for the application.
            msw->application_rop = gdi::get_rop2(msw->drawing_dc);
            // Returns to the state finish_picture saved, undoing what the application changed in
            // its DC between pictures. A level of 0 means nothing has been saved yet.
            if (msw->saved_dc_level > 0)
                gdi::restore_dc(msw->drawing_dc, msw->saved_dc_level);
        } else if (msw->output_kind == MSW_APPLICATION_WINDOW_AND_DC && msw->palette_changed &&
                   msw->logical_palette && msw->palette_entry_count > 0 && msw->drawing_dc) {
            // The application's DC gets a palette of its own, also offered on
            // the clipboard for the application to pick up.
            Handle palette = gdi::create_palette(gdi::kPaletteVersion, msw->logical_palette,
                                                 static_cast<size_t>(msw->palette_entry_count));
            if (palette) {
                gdi::set_palette_entries(palette, 0, static_cast<uint32_t>(msw->palette_entry_count),
                                         msw->logical_palette);
                gdi::select_palette(msw->drawing_dc, palette, false);
                gdi::realize_palette(msw->drawing_dc);
                if (gdi::open_clipboard(kNullHandle)) {
                    gdi::set_clipboard_data(gdi::kClipPalette, palette);
                    gdi::close_clipboard();
                }
            }
            msw->palette_changed = 0;
        }
    } else if (msw->palette_reselect && msw->palette && msw->drawing_dc) {
        gdi::select_palette(msw->drawing_dc, msw->palette, !msw->foreground);
        // Stays 0 until start_update fetches another DC, so the palette is not selected again for
        // further pictures on this one.
        msw->palette_reselect = 0;
    }
    if (msw->window) {
        const Handle focus = ui::get_focus();
        // A window that is not visible counts as foreground, as does one that has the focus itself
        // or is the top-level window of the control that has it.
        const bool foreground = !ui::is_window_visible(msw->window) || focus == msw->window ||
                                (focus && ui::get_top_level(focus) == msw->window);
        msw->foreground = foreground ? 255 : 0;
    }
    msw_synchronise_palette(display, msw);
    msw->palette_changed = 0;
    // The dirty rectangle is the area finish_picture copies or validates. Without a usable window
    // it covers the device's width and last_line + 1 rows.
    Rect client{};
    if (msw->window && ui::get_client_rect(msw->window, client) == platform::Status::Ok)
        msw->dirty = client;
    else
        msw->dirty = Rect{0, 0, std::max(display->device.pixels[0], 0), msw->last_line + 1};
    // Stays 0 until finish_picture has copied the whole picture to the window, so an interrupted
    // one is never marked complete.
    if (msw->double_buffering)
        msw->picture_complete = 0;
    msw_printer_begin_picture(msw);
}

void msw_finish_picture(tt_net_rendition *rendition, int32_t)
{
    tt_display *display = rendition_display(rendition);
    tt_msw_data *msw = msw_data(display);
    if (!msw)
        return;
    // The waiting polylines belong to the last segment's clip and must be drawn before the
    // clipping is reset on the next line.
    msw_flush_batch(msw, true);
    msw_reset_clipping(display, msw);
    const int32_t debug = msw_debug_word(display);
    if (msw->output_kind == MSW_APPLICATION_HARD_COPY && !(debug & MSW_DEBUG_NO_END_DOC) &&
        msw->technology == gdi::kTechPlotter && msw->drawing_dc)
        gdi::escape(msw->drawing_dc, gdi::kEscNewFrame, nullptr, 0, nullptr, 0);
    msw_printer_end_page(msw);
    if (msw->double_buffering) {
        // An interrupted picture is not copied, so the window goes on showing the previous one.
        // The copy relies on the clip reset above, or it would be cut to the last segment's
        // rectangle.
        if (!display->interruption.interrupted && msw->front_dc && msw->back_dc) {
            gdi::bit_blt(msw->front_dc, msw->dirty.left, msw->dirty.top, msw->dirty.width(), msw->dirty.height(),
                         msw->back_dc, msw->dirty.left, msw->dirty.top, gdi::kSrcCopy);
            msw->picture_complete = -1;
        }
    } else {
        // Marks the area as painted, so that Windows does not send a paint message for what was
        // just drawn.
        if (msw->window && messages_allowed(display))
            ui::validate_rect(msw->window, &msw->dirty);
        msw->dirty = Rect{};
    }
    // GDI queues drawing calls per thread; flushing makes the finished picture appear now.
    gdi::flush();
    if (msw->output_kind == MSW_APPLICATION_WINDOW && msw->drawing_dc) {
        // Stock objects take the place of the driver's pen and font in the application's DC, since
        // GDI objects should not be deleted while selected. The caches below are cleared to match.
        gdi::select_object(msw->drawing_dc, msw->stock_null_pen ? msw->stock_null_pen
                                                                : gdi::stock_object(gdi::Stock::NullPen));
        gdi::select_object(msw->drawing_dc, msw->stock_font ? msw->stock_font
                                                            : gdi::stock_object(gdi::Stock::DeviceDefaultFont));
        msw->cached_state_id = -1;
        msw->cached_clip_id = -1;
        msw->selected_font = kNullHandle;
        if (msw->keep_dc) {
            // Saved before the application's mode is set, so that the restore in init_picture
            // brings back the driver's own state and not that mode.
            msw->saved_dc_level = gdi::save_dc(msw->drawing_dc);
            gdi::set_rop2(msw->drawing_dc, msw->application_rop ? msw->application_rop : MSW_ROP_COPY);
        }
    }
    if (msw->window_closed) {
        // The window went away during the picture: the display closes down
        // now (the record is gone after stop_device).
        msw_close_display(display);
    }
}

/* The quick-move wrappers draw the standard action in XOR mode on screen
 * kinds whose quick-moves method is XOR; otherwise they do nothing. */
template <void (*const tt_driver_actions::*Slot)(tt_net_rendition *)>
void xor_quick_moves(tt_net_rendition *rendition)
{
    tt_display *display = rendition_display(rendition);
    tt_msw_data *msw = msw_data(display);
    if (!msw || display->quick_moves.method != 1 || !msw_screen_kind(msw->output_kind) || !msw->drawing_dc)
        return;
    msw_flush_batch(msw, true);
    msw_reset_cached_state(msw);
    // XOR lets the same drawing erase itself: a pixel of 0x0F drawn with 0x3C turns to 0x33, and
    // drawn again returns to 0x0F. Undrawing can therefore share this path.
    gdi::set_rop2(msw->drawing_dc, MSW_ROP_XOR);
    msw->current_rop = MSW_ROP_XOR;
    if (auto standard = standard_driver_actions().*Slot; standard && !action_is_absent(standard))
        standard(rendition);
    // The standard action may have led to the device being stopped, so the driver data is read
    // again before it is touched.
    if ((msw = msw_data(display)) == nullptr)
        return;
    // Lines still in the batch must go out while the DC is in XOR mode; after the switch to copy
    // they could no longer be undrawn.
    msw_flush_batch(msw, true);
    gdi::set_rop2(msw->drawing_dc, MSW_ROP_COPY);
    msw->current_rop = MSW_ROP_COPY;
    msw_reset_cached_state(msw);
}

void msw_draw_quick_moves(tt_net_rendition *rendition)
{
    xor_quick_moves<&tt_driver_actions::draw_quick_moves>(rendition);
}

void msw_undraw_quick_moves(tt_net_rendition *rendition)
{
    xor_quick_moves<&tt_driver_actions::undraw_quick_moves>(rendition);
}

} // namespace

/* ---- shared with the other files of the driver ---- */

void msw_install_drawing_actions(tt_driver_actions *actions)
{
    actions->start_update = msw_start_update;
    actions->finish_update = msw_finish_update;
    actions->init_picture = msw_init_picture;
    actions->finish_picture = msw_finish_picture;
    actions->draw_quick_moves = msw_draw_quick_moves;
    actions->undraw_quick_moves = msw_undraw_quick_moves;
    msw_install_primitive_actions(actions);
}

void msw_reset_cached_state(tt_msw_data *msw)
{
    // Here -1 stands for no serial, so the next comparison fails and the state is set up afresh.
    msw->cached_state_id = -1;
    msw->cached_edge_id = -1;
    msw->cached_clip_id = -1;
    msw->cached_background_mode = -1;
    msw->cached_text_color = msw->color_mode == 0 ? -1 : 0;
    msw->cached_background_color = msw->color_mode == 0 ? -1 : 0;
    msw->selected_font = kNullHandle;
}

void msw_reset_clipping(tt_display *display, tt_msw_data *msw)
{
    // The clip of a DC supplied by the application is left as it is; just the cached id is
    // dropped.
    if (msw->output_kind != MSW_APPLICATION_WINDOW_AND_DC) {
        const int32_t width = display ? display->device.pixels[0] : 0;
        const int32_t height = display ? display->device.pixels[1] : 0;
        // Without a usable size the handle stays null, and selecting a null region removes the
        // clip altogether. A real region can be deleted right after use, as the DCs hold copies.
        Handle whole = width > 0 && height > 0 ? gdi::create_rect_region(0, 0, width, height) : kNullHandle;
        for_clip_dcs(msw, [&](Handle dc) { gdi::select_clip_region(dc, whole); });
        if (whole)
            gdi::delete_object(whole);
    }
    msw->cached_clip_id = -1;
}

void msw_flush_batch(tt_msw_data *msw, bool clear)
{
    tt_msw_batch &b = msw->batch;
    // Without a drawing DC nothing is drawn, yet a clearing call still empties the batch, so those
    // lines are dropped rather than kept for a later DC.
    if (b.polylines > 0 && b.points && b.counts && msw->drawing_dc) {
        if (b.kind == MSW_BATCH_POLYLINES) {
            gdi::poly_polyline(msw->drawing_dc, b.points, b.counts, static_cast<size_t>(b.polylines));
        } else if (b.kind == MSW_BATCH_POLYGONS) {
            // PolyPolygon wants signed counts where PolyPolyline takes unsigned ones, so they are
            // copied over.
            std::vector<int32_t> counts(b.counts, b.counts + b.polylines);
            gdi::poly_polygon(msw->drawing_dc, b.points, counts.data(), counts.size());
        }
        // Text items and Bezier points are never left in the batch.
    }
    // Without clear the points stay in the batch and would be drawn again by the next flush.
    if (clear) {
        b.kind = MSW_BATCH_NONE;
        b.points_used = 0;
        b.polylines = 0;
    }
}

void msw_prepare_clip(tt_net_rendition *rendition, tt_msw_data *msw)
{
    if (rendition->transform && rendition->transform->serial != msw->cached_clip_id)
        set_clip(rendition, msw, false);
}

void msw_prepare_text_clip(tt_net_rendition *rendition, tt_msw_data *msw)
{
    if (rendition->transform && rendition->transform->serial != msw->cached_clip_id)
        set_clip(rendition, msw, true);
}

void msw_batch_check(tt_net_rendition *rendition, tt_msw_data *msw, int32_t kind, int32_t points_needed)
{
    const tt_msw_batch &b = msw->batch;
    if (b.kind == MSW_BATCH_NONE)
        return;
    // This check must run before msw_prepare_clip, which stores the new serial and so hides the
    // change. With a limit of 4096, 4000 points used and 97 needed make 4097 and force a flush. A
    // change of pen is not noticed here.
    const bool clip_changed = rendition->transform && rendition->transform->serial != msw->cached_clip_id;
    if (clip_changed || b.kind != kind || b.points_used + points_needed > batch_limit(msw, b.kind))
        msw_flush_batch(msw, true);
}

Point msw_gdi_point(const tt_msw_data *msw, float x, float y)
{
    // Rounds to the nearest pixel and flips y: with last_line 479, a y of 100.4 gives 378.6 and so
    // row 379.
    return Point{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(msw->last_line - y))};
}

Point *msw_batch_add(tt_msw_data *msw, const tt_dc_point *points, int32_t count, bool extend, bool close)
{
    if (count <= 0 || !ensure_batch_buffers(msw))
        return nullptr;
    // Switched off before the count is taken, so that close can still apply for these kinds when
    // both were asked for.
    if (msw_metafile_like_kind(msw->output_kind))
        extend = false;
    tt_msw_batch &b = msw->batch;
    // One slot more is needed for either extra point, and never two, because extend takes
    // precedence over close below.
    const int32_t taken = count + ((extend || close) ? 1 : 0);
    // A polyline that does not fit is refused whole and the batch stays as it was. Null tells the
    // caller that nothing was added.
    if (b.points_used + taken > b.point_capacity || b.polylines >= b.count_capacity)
        return nullptr;
    Point *first = b.points + b.points_used;
    for (int32_t i = 0; i < count; ++i)
        first[i] = msw_gdi_point(msw, points[i].x, points[i].y);
    // GDI leaves out the last pixel of a polyline. A further point one step right and down, (11,
    // 11) after (10, 10), makes the true end point get drawn.
    if (extend)
        first[count] = Point{first[count - 1].x + 1, first[count - 1].y + 1};
    else if (close)
        first[count] = first[0];
    // The count includes the extra point, because GDI finds the start of the next polyline by
    // adding up the counts. The batch's kind is not set here and remains the caller's task.
    b.counts[b.polylines++] = static_cast<uint32_t>(taken);
    b.points_used += taken;
    return first;
}
