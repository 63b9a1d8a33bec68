/*
 * backend.cpp - the layer's global state, the choice of back end, system
 * metrics and the native accessors used by the OpenGL binding.
 *
 * The back end is chosen once per process: explicitly through
 * select_backend(), or on first use (Xlib when DISPLAY is set and the
 * display opens, headless otherwise). It is never replaced afterwards.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/ui/ui_internal.h"
#include "platform/base/utf.h"

namespace platform::ui {

using namespace detail;

namespace {

// Held through the whole choice, display opening included, so two threads making first use
// together cannot each create a back end. It is not re-entrant: nothing called while it is held
// may call backend().
std::mutex g_backend_mutex;
BackendImpl *g_backend = nullptr; // never freed: windows may outlive static destructors

// The caller holds g_backend_mutex and takes ownership of the raw pointer.
BackendImpl *choose_default_locked()
{
    const char *display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset and goes headless without a message; only a display that
    // fails to open is reported.
    if (display && *display) {
        std::unique_ptr<BackendImpl> x = make_xlib_backend();
        if (x)
            return x.release();
        std::fprintf(stderr, "platform/ui: cannot open display \"%s\" (%s); using the headless desktop\n",
                     platform::printable_text(display).c_str(), detail::last_display_failure().c_str());
    }
    return make_headless_backend().release();
}

} // namespace

namespace detail {

UiState &state()
{
    static UiState *s = new UiState; // lives to process exit
    return *s;
}

BackendImpl &backend()
{
    std::lock_guard<std::mutex> lock(g_backend_mutex);
    if (!g_backend)
        g_backend = choose_default_locked();
    // The reference stays good after the lock is released, because g_backend is never replaced or
    // freed once set.
    return *g_backend;
}

std::shared_ptr<WindowRecord> find_window(Handle window)
{
    return state().windows.get(window);
}

} // namespace detail

Status select_backend(Backend which)
{
    std::lock_guard<std::mutex> lock(g_backend_mutex);
    // Once any call has settled the back end, only the same choice succeeds: if desktop_rect()
    // already settled on headless, asking for Xlib answers AlreadyExists.
    if (g_backend)
        return g_backend->kind() == which ? Status::Ok : Status::AlreadyExists;
    if (which == Backend::Xlib) {
        std::unique_ptr<BackendImpl> x = make_xlib_backend();
        // g_backend stays null here, so the caller may still select headless, or let first use
        // decide.
        if (!x)
            return Status::Failed;
        g_backend = x.release();
    } else {
        g_backend = make_headless_backend().release();
    }
    return Status::Ok;
}

Backend active_backend()
{
    return backend().kind();
}

int32_t get_system_metric(Metric metric)
{
    // The screen metrics go through backend() and so may settle the choice; the others are
    // constants and do not.
    switch (metric) {
    case kMetricScreenWidth: return backend().screen_size().cx;
    case kMetricScreenHeight: return backend().screen_size().cy;
    case kMetricScreenWidthMM: return backend().screen_size_mm().cx;
    case kMetricScreenHeightMM: return backend().screen_size_mm().cy;
    case kMetricBorderWidth:
    case kMetricBorderHeight: return kBorderSize;
    case kMetricFrameWidth:
    case kMetricFrameHeight: return kFrameSize;
    case kMetricDialogFrameWidth:
    case kMetricDialogFrameHeight: return kDialogFrameSize;
    case kMetricCaptionHeight: return kCaptionHeight;
    case kMetricMousePresent: return 1;
    case kMetricMouseButtons: return 3;
    }
    return 0;
}

Rect desktop_rect()
{
    Size s = backend().screen_size();
    return Rect{0, 0, s.cx, s.cy};
}

Point get_cursor_pos()
{
    UiState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The last position recorded, not a query to the display server.
    return s.cursor;
}

void set_cursor_pos(Point p)
{
    {
        UiState &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.cursor = p;
    }
    // Called after the state lock is released: the Xlib back end takes that lock while holding its
    // own, so the opposite order could deadlock.
    backend().warp_pointer(p);
}

void *native_display()
{
    return backend().display();
}

unsigned long native_visual_id()
{
    return backend().visual_id();
}

unsigned long native_window(Handle window)
{
    if (backend().kind() != Backend::Xlib)
        return 0;
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    // The Xlib back end writes native under this lock, and resets it to 0 on destruction.
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->native;
}

void add_destroy_observer(DestroyObserver observer)
{
    if (!observer)
        return;
    UiState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Searching and appending under one lock keeps each observer in the list once, even when
    // threads register it together.
    for (DestroyObserver o : s.observers)
        if (o == observer)
            return;
    s.observers.push_back(observer);
}

} // namespace platform::ui
