/*
 * msw_draw_fixture.h - displays of the GDI driver drawing into memory
 * bitmaps, for the tests of its drawing side (update cycle, caches,
 * primitives) without a window.
 *
 * A display here is a zeroed display record whose action table is the
 * GDI driver's, with a tt_msw_data filled as a started device would have
 * it: a memory DC holding a white bitmap of the given size as drawing DC,
 * the output kind, the capability bytes of the GDI layer, the colour mode
 * of the process's display mode, and a root rendition whose clip rectangle
 * is the whole bitmap. Pixels are read back by device coordinates (y up).
 */
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "msw/msw_drawing.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "runtime/memory_pool.h"
#include "runtime/system_services.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace mswtest {

namespace gdi = platform::gdi;
using platform::ColorRef;
using platform::Handle;
using platform::Point;

/* Device colours of a true-colour display: bytes blue, green, red. */
constexpr uint32_t kDeviceWhite = 0xFFFFFF, kDeviceRed = 0xFF0000, kDeviceGreen = 0x00FF00,
                   kDeviceBlue = 0x0000FF;
constexpr ColorRef kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

struct test_display {
    tt_display *display = nullptr;
    tt_msw_data *msw = nullptr;
    tt_net_rendition *rendition = nullptr;
    Handle dc = platform::kNullHandle;
    Handle bitmap = platform::kNullHandle;
    Handle old_bitmap = platform::kNullHandle;
    int32_t width = 0, height = 0;

    /* The colour of device pixel (x, y), y counted upwards. */
    ColorRef pixel(int32_t x, int32_t y) const { return gdi::get_pixel(dc, x, height - 1 - y); }

    /* Every device pixel of colour c. */
    std::vector<Point> pixels_of(ColorRef c) const
    {
        std::vector<Point> out;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (pixel(x, y) == c)
                    out.push_back(Point{x, y});
        return out;
    }

    /* Fills the bitmap with one colour (as GDI colour). */
    void clear(ColorRef c) const
    {
        Handle brush = gdi::create_solid_brush(c);
        Handle old = gdi::select_object(dc, brush);
        Handle old_pen = gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullPen));
        gdi::rectangle(dc, 0, 0, width + 1, height + 1);
        gdi::select_object(dc, old);
        gdi::select_object(dc, old_pen);
        gdi::delete_object(brush);
    }

    /* Writes the bitmap as a PNG into the build folder. */
    void save_png(const std::string &name) const
    {
        platform::image::Image img;
        img.width = static_cast<uint32_t>(width);
        img.height = static_cast<uint32_t>(height);
        img.rgba.resize(static_cast<size_t>(width) * height * 4);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const ColorRef c = gdi::get_pixel(dc, x, y);
                uint8_t *p = &img.rgba[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
                p[3] = 255;
            }
        platform::image::save_file(img, platform::image::Format::Png, name + ".png");
    }

    /* The line part's colour and weight in pixels. */
    void line(uint32_t color, int32_t weight = 1)
    {
        rendition = modify_line_rendition(rendition);
        rendition->line->color = color;
        rendition->line->pixel_weight = weight;
        // A changed part is a new part to the driver's cached state, as the
        // attribute folding would make it.
        rendition->line->serial = next_rendition_serial(display);
    }

    /* The face part's colour (and the window's colour, the XOR base). */
    void face(uint32_t color)
    {
        rendition = modify_face_rendition(rendition);
        rendition->face->front_color = color;
        rendition->face->pattern = 0;
        rendition->face->serial = next_rendition_serial(display);
    }

    void window_color(uint32_t color)
    {
        rendition = modify_window_rendition(rendition);
        rendition->window->color[0] = color;
    }

    /* The clip rectangle (left, right, bottom, top) in device pixels. */
    void clip(int32_t left, int32_t right, int32_t bottom, int32_t top)
    {
        rendition = modify_transform_rendition(rendition);
        rendition->transform->pixel_rectangle[0] = left;
        rendition->transform->pixel_rectangle[1] = right;
        rendition->transform->pixel_rectangle[2] = bottom;
        rendition->transform->pixel_rectangle[3] = top;
        rendition->transform->serial = next_rendition_serial(display);
    }

    const tt_driver_actions &actions() const { return display->own_actions; }
};

class MswDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        for (int c = 0; c < static_cast<int>(gdi::Capability::Count); ++c)
            gdi::set_capability(static_cast<gdi::Capability>(c), true);
        gdi::set_object_limit(gdi::Cap::NumPens, 0);
        tt_msw_cache_set *shared = msw_shared_caches();
        shared->pen_limit = DEFAULT_MAX_PENS;
        shared->brush_limit = DEFAULT_MAX_BRUSHES;
        shared->font_limit = DEFAULT_MAX_FONTS;
    }

    void TearDown() override
    {
        gdi::set_call_recording(false);
        for (test_display &d : displays_)
            close(d);
        displays_.clear();
        msw_release_shared_caches(msw_shared_caches());
        gdi::set_object_limit(gdi::Cap::NumPens, 0);
        for (int c = 0; c < static_cast<int>(gdi::Capability::Count); ++c)
            gdi::set_capability(static_cast<gdi::Capability>(c), true);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        TC_Reset_System();
    }

    /* A display of the output kind drawing into a width x height bitmap in
     * the colour mode (0 palette, 1 true colour, 2 mapped). */
    test_display &open(int32_t width, int32_t height, int32_t kind = MSW_OWN_WINDOW, int32_t color_mode = 1)
    {
        test_display d;
        d.width = width;
        d.height = height;
        d.display = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        fill_default_actions(&d.display->own_actions, msw_fill_actions);
        d.display->actions = &d.display->own_actions;
        d.display->device.pixels[0] = width;
        d.display->device.pixels[1] = height;
        d.display->device.line_weight_scale = 1.0f;
        d.display->device.line_pattern_scale = 1.0f;
        d.display->device.color_mode = color_mode;

        Handle screen = gdi::get_dc(platform::kNullHandle);
        d.dc = gdi::create_memory_dc(platform::kNullHandle);
        d.bitmap = gdi::create_compatible_bitmap(screen, width, height);
        gdi::release_dc(platform::kNullHandle, screen);
        d.old_bitmap = gdi::select_object(d.dc, d.bitmap);
        d.clear(kWhite);

        tt_msw_data *msw = static_cast<tt_msw_data *>(pool_alloc_zeroed(sizeof(tt_msw_data)));
        d.display->driver_private = msw;
        d.msw = msw;
        msw->display = d.display;
        msw->output_kind = kind;
        msw->keep_dc = -1;
        msw->drawing_dc = d.dc;
        msw->information_dc = d.dc;
        msw->technology = gdi::kTechRasterDisplay;
        msw->raster_device = -1;
        msw->last_line = height - 1;
        msw->current_rop = MSW_ROP_COPY;
        msw->outside_window_procedure = -1;
        msw->platform = PLATFORM_NT;
        msw->bits_pixel = gdi::device_caps(d.dc, gdi::Cap::BitsPixel);
        msw->dib_pattern_brushes = 255;
        msw->set_pixel_fast = 255;
        msw->geometric_pens = 255;
        msw->enhanced_metafiles = 255;
        msw->poly_polyline = 255;
        msw->paths = 255;
        msw->xor_capable = -1;
        msw->stock_font = gdi::stock_object(gdi::Stock::DeviceDefaultFont);
        msw->stock_null_brush = gdi::stock_object(gdi::Stock::NullBrush);
        msw->stock_null_pen = gdi::stock_object(gdi::Stock::NullPen);
        msw->stock_palette = gdi::stock_object(gdi::Stock::DefaultPalette);
        for (int32_t k = 1; k < MSW_BATCH_KINDS; ++k)
            msw->batch.limits[k] = MSW_BATCH_LIMIT;
        msw_install_color_mode(d.display, msw, color_mode);
        msw_reset_cached_state(msw);

        d.rendition = new_display_rendition(d.display);
        d.clip(0, width - 1, 0, height - 1);
        d.line(kDeviceRed);
        d.face(kDeviceRed);
        d.window_color(kDeviceWhite);
        displays_.push_back(d);
        return displays_.back();
    }

    static void close(test_display &d)
    {
        tt_msw_data *msw = d.msw;
        msw_flush_batch(msw, true);
        msw_free_object_caches(d.display, msw);
        gdi::select_object(d.dc, gdi::stock_object(gdi::Stock::NullPen));
        gdi::select_object(d.dc, gdi::stock_object(gdi::Stock::NullBrush));
        gdi::select_clip_region(d.dc, platform::kNullHandle);
        if (msw->rectangle_region)
            gdi::delete_object(msw->rectangle_region);
        if (msw->polygon_region)
            gdi::delete_object(msw->polygon_region);
        if (msw->pattern.handle) {
            gdi::global_unlock(msw->pattern.handle);
            gdi::global_free(msw->pattern.handle);
        }
        pool_free(static_cast<size_t>(msw->batch.point_capacity) * sizeof(Point), msw->batch.points);
        pool_free(static_cast<size_t>(msw->batch.count_capacity) * sizeof(uint32_t), msw->batch.counts);
        free_net_rendition(d.rendition);
        gdi::select_object(d.dc, d.old_bitmap);
        gdi::delete_object(d.bitmap);
        gdi::delete_dc(d.dc);
        pool_free(sizeof(tt_msw_data), msw);
        pool_free(sizeof(tt_display), d.display);
    }

    static std::vector<gdi::RecordedCall> calls_of(gdi::Call kind)
    {
        std::vector<gdi::RecordedCall> out;
        for (const gdi::RecordedCall &c : gdi::recorded_calls())
            if (c.call == kind)
                out.push_back(c);
        return out;
    }

    std::deque<test_display> displays_;  // references stay valid as displays are added
};

} // namespace mswtest
