/*
 * surface.cpp - client surfaces of windows and of the desktop, the desktop
 * window, and presenting a surface rectangle through the back end.
 *
 * A surface is reached once per drawing call of the GDI layer, so the
 * lookup is a handle-table get and a size comparison; it is reallocated
 * only when the client size or the pixel size changes.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/ui/native.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

std::mutex g_surface_mutex; // guards WindowRecord::surface of every record
Handle g_desktop = kNullHandle;
std::mutex g_desktop_mutex;

} // namespace

namespace detail {

std::atomic<int32_t> g_headless_width{1024};
std::atomic<int32_t> g_headless_height{768};

bool is_desktop(Handle window)
{
    std::lock_guard<std::mutex> lock(g_desktop_mutex);
    return window != kNullHandle && window == g_desktop;
}

} // namespace detail

void set_headless_screen_size(int32_t width, int32_t height)
{
    g_headless_width = std::clamp(width, 1, 16384);
    g_headless_height = std::clamp(height, 1, 16384);
    Handle d = desktop_window();
    if (auto rec = find_window(d)) {
        std::lock_guard<std::mutex> lock(state().mutex);
        rec->rect = desktop_rect();
        rec->restore_rect = rec->rect;
    }
}

Handle desktop_window()
{
    std::lock_guard<std::mutex> lock(g_desktop_mutex);
    if (g_desktop != kNullHandle)
        return g_desktop;
    auto rec = std::make_shared<WindowRecord>();
    rec->class_name = "#desktop";
    rec->proc = default_window_proc;
    rec->style = kStylePopup;
    rec->rect = desktop_rect();
    rec->restore_rect = rec->rect;
    rec->visible = true;
    rec->queue = current_queue();
    Handle h = state().windows.insert(rec);
    if (h == kNullHandle)
        return kNullHandle;
    {
        std::lock_guard<std::mutex> slock(state().mutex);
        rec->handle = h;
    }
    g_desktop = h;
    return h;
}

std::shared_ptr<Surface> client_surface(Handle window, int32_t bytes_per_pixel)
{
    if (bytes_per_pixel != 1 && bytes_per_pixel != 4)
        return nullptr;
    if (window == kNullHandle)
        window = desktop_window();
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return nullptr;
    Size size;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        size = client_size_locked(*rec);
    }
    size.cx = std::max(size.cx, 1);
    size.cy = std::max(size.cy, 1);
    std::lock_guard<std::mutex> lock(g_surface_mutex);
    std::shared_ptr<Surface> old = rec->surface;
    if (old && old->width == size.cx && old->height == size.cy && old->bytes_per_pixel == bytes_per_pixel)
        return old;
    auto s = std::make_shared<Surface>();
    s->width = size.cx;
    s->height = size.cy;
    s->bytes_per_pixel = bytes_per_pixel;
    s->stride = size.cx * bytes_per_pixel;
    // White: index 255 holds white on the palette displays the GDI layer
    // emulates, and 0xFF bytes are white in true colour.
    s->pixels.assign(static_cast<size_t>(s->stride) * static_cast<size_t>(s->height), 0xFF);
    if (old) {
        s->index_colors = old->index_colors;
        if (old->bytes_per_pixel == bytes_per_pixel) {
            int32_t w = std::min(old->width, s->width), h = std::min(old->height, s->height);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(&s->pixels[static_cast<size_t>(y) * s->stride],
                            &old->pixels[static_cast<size_t>(y) * old->stride],
                            static_cast<size_t>(w) * bytes_per_pixel);
        }
    }
    rec->surface = s;
    return s;
}

Status present_surface(Handle window, const Rect &dirty)
{
    if (window == kNullHandle)
        window = desktop_window();
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::shared_ptr<Surface> s;
    {
        std::lock_guard<std::mutex> lock(g_surface_mutex);
        s = rec->surface;
    }
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (rec->drawn_natively)
            return Status::Ok;
    }
    if (!s)
        return Status::Ok;
    Rect r = rect_intersect(dirty, Rect{0, 0, s->width, s->height});
    if (r.empty())
        return Status::Ok;
    backend().present(*rec, *s, r);
    return Status::Ok;
}

void set_drawn_natively(Handle window, bool natively)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return;
    std::lock_guard<std::mutex> lock(state().mutex);
    rec->drawn_natively = natively;
}

} // namespace platform::ui
