/*
 * windows.cpp - window records: creation and destruction, geometry, show
 * state, title, style and procedure fields, focus, and the default window
 * procedure.
 *
 * A window's outer rectangle is kept in its parent's client coordinates
 * (screen coordinates for a top-level window); the client area is derived
 * from it through the frame margins of the style, so that drivers that size
 * windows from frame metrics see consistent numbers on both back ends.
 * Geometry changes all go through apply_window_pos, which sends the
 * window-position messages a procedure may use to correct the proposal.
 */
#include <algorithm>
#include <utility>

#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

constexpr uint32_t kStateStyleBits = kStyleVisible | kStyleMinimize | kStyleMaximize;

Rect client_rect_in_parent_locked(const WindowRecord &rec)
{
    Rect m = frame_margins(rec.style);
    Size c = client_size_locked(rec);
    Rect r{rec.rect.left + m.left, rec.rect.top + m.top, 0, 0};
    r.right = r.left + c.cx;
    r.bottom = r.top + c.cy;
    return r;
}

/* Screen position of a record's parent client origin (0, 0 for top-level). */
Point parent_origin_screen_locked(const WindowRecord &rec)
{
    if (rec.parent == kNullHandle)
        return Point{};
    std::shared_ptr<WindowRecord> p = state().windows.get(rec.parent);
    if (!p)
        return Point{};
    return client_origin_screen_locked(*p);
}

bool focus_within_locked(Handle root)
{
    Handle h = state().focus;
    while (h != kNullHandle) {
        if (h == root)
            return true;
        std::shared_ptr<WindowRecord> r = state().windows.get(h);
        if (!r)
            return false;
        h = r->parent;
    }
    return false;
}

uint32_t size_kind_locked(const WindowRecord &rec)
{
    if (rec.iconic)
        return kSizeMinimized;
    return rec.zoomed ? kSizeMaximized : kSizeRestored;
}

void send_size(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return;
    uint32_t kind;
    Size c;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        kind = size_kind_locked(*rec);
        c = client_size_locked(*rec);
    }
    send_message(window, kMsgSize, kind, pack_point(c.cx, c.cy));
}

void send_move(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return;
    Rect c;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        c = client_rect_in_parent_locked(*rec);
    }
    send_message(window, kMsgMove, 0, pack_point(c.left, c.top));
}

/* Full-parent rectangle used by maximise: the desktop, or the parent's client area. */
Rect maximized_rect(const WindowRecord &rec)
{
    if (rec.parent == kNullHandle)
        return desktop_rect();
    std::shared_ptr<WindowRecord> p = find_window(rec.parent);
    if (!p)
        return desktop_rect();
    std::lock_guard<std::mutex> lock(state().mutex);
    Size c = client_size_locked(*p);
    return Rect{0, 0, c.cx, c.cy};
}

void set_visible(Handle window, bool visible)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (rec->visible == visible)
            return;
        rec->visible = visible;
    }
    backend().set_visible(*rec, visible);
    send_message(window, kMsgShowWindow, visible ? 1 : 0, 0);
    if (visible) {
        invalidate_rect(window, nullptr, true);
    } else {
        bool had_focus;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            had_focus = focus_within_locked(window);
        }
        if (had_focus)
            set_focus(kNullHandle);
        if (get_capture() == window)
            release_capture();
    }
}

} // namespace

namespace detail {

Rect frame_margins(uint32_t style)
{
    int32_t side = 0;
    if (style & kStyleThickFrame)
        side = kFrameSize;
    else if (style & kStyleDialogFrame)
        side = kDialogFrameSize;
    else if (style & kStyleBorder)
        side = kBorderSize;
    Rect m{side, side, side, side};
    if ((style & kStyleCaption) == kStyleCaption)
        m.top += kCaptionHeight;
    return m;
}

Size client_size_locked(const WindowRecord &rec)
{
    if (rec.iconic)
        return Size{};
    Rect m = frame_margins(rec.style);
    return Size{std::max(0, rec.rect.width() - m.left - m.right),
                std::max(0, rec.rect.height() - m.top - m.bottom)};
}

Point client_origin_screen_locked(const WindowRecord &rec)
{
    Point p = parent_origin_screen_locked(rec);
    Rect m = frame_margins(rec.style);
    return Point{p.x + rec.rect.left + m.left, p.y + rec.rect.top + m.top};
}

Status apply_window_pos(Handle window, WindowPos wp, bool from_native)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    wp.window = window;
    wp.width = std::max(0, wp.width);
    wp.height = std::max(0, wp.height);
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (wp.flags & kPosNoMove) {
            wp.x = rec->rect.left;
            wp.y = rec->rect.top;
        }
        if (wp.flags & kPosNoSize) {
            wp.width = rec->rect.width();
            wp.height = rec->rect.height();
        }
    }
    const WindowPos proposal = wp;
    send_message(window, kMsgWindowPosChanging, 0, reinterpret_cast<intptr_t>(&wp));
    if (!find_window(window))
        return Status::Ok; // destroyed by its procedure

    bool moved, sized, native_differs;
    Rect client;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        Rect r = rec->rect;
        if (!(wp.flags & kPosNoMove)) {
            r.right = wp.x + r.width();
            r.bottom = wp.y + r.height();
            r.left = wp.x;
            r.top = wp.y;
        }
        if (!(wp.flags & kPosNoSize)) {
            r.right = r.left + std::max(0, wp.width);
            r.bottom = r.top + std::max(0, wp.height);
        }
        moved = r.left != rec->rect.left || r.top != rec->rect.top;
        sized = r.width() != rec->rect.width() || r.height() != rec->rect.height();
        rec->rect = r;
        client = client_rect_in_parent_locked(*rec);
        native_differs = !from_native || r.left != proposal.x || r.top != proposal.y ||
                         r.width() != proposal.width || r.height() != proposal.height;
    }
    if ((moved || sized || from_native) && native_differs)
        backend().set_geometry(*rec, client);
    if (wp.flags & kPosShowWindow)
        set_visible(window, true);
    if (wp.flags & kPosHideWindow)
        set_visible(window, false);
    if (sized && !(wp.flags & kPosNoRedraw))
        invalidate_rect(window, nullptr, true);

    WindowPos done = wp;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        done.x = rec->rect.left;
        done.y = rec->rect.top;
        done.width = rec->rect.width();
        done.height = rec->rect.height();
    }
    done.flags = wp.flags & ~(kPosNoMove | kPosNoSize);
    if (!moved)
        done.flags |= kPosNoMove;
    if (!sized)
        done.flags |= kPosNoSize;
    send_message(window, kMsgWindowPosChanged, 0, reinterpret_cast<intptr_t>(&done));
    return Status::Ok;
}

} // namespace detail

intptr_t call_window_proc(WindowProc proc, Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return proc ? proc(window, message, wparam, lparam) : 0;
}

intptr_t default_window_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case kMsgClose:
        destroy_window(window);
        return 0;
    case kMsgPaint: {
        PaintInfo info;
        if (begin_paint(window, info) == Status::Ok)
            end_paint(window, info);
        return 0;
    }
    case kMsgEraseBackground:
        return 1;
    case kMsgSetText:
        set_window_text(window, lparam ? reinterpret_cast<const char *>(lparam) : "");
        return 1;
    case kMsgMouseActivate:
        return kMouseActivate;
    case kMsgWindowPosChanged: {
        const WindowPos *wp = reinterpret_cast<const WindowPos *>(lparam);
        if (!wp)
            return 0;
        if (!(wp->flags & kPosNoSize))
            send_size(window);
        if (!(wp->flags & kPosNoMove))
            send_move(window);
        return 0;
    }
    case kMsgSysCommand:
        switch (wparam) {
        case kSysCommandClose: send_message(window, kMsgClose, 0, 0); break;
        case kSysCommandMinimize: show_window(window, kShowMinimize); break;
        case kSysCommandMaximize: show_window(window, kShowMaximize); break;
        case kSysCommandRestore: show_window(window, kShowRestore); break;
        default: break;
        }
        return 0;
    case kMsgSysKeyUp:
        if (wparam == kKeyF10 || wparam == kKeyAlt)
            send_message(window, kMsgSysCommand, kSysCommandKeyMenu, 0);
        return 0;
    default:
        return 0;
    }
}

Handle create_window(const CreateParams &params)
{
    UiState &s = state();
    auto rec = std::make_shared<WindowRecord>();
    std::shared_ptr<WindowRecord> parent;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.classes.find(params.class_name);
        if (it == s.classes.end())
            return kNullHandle;
        rec->class_name = it->second.name;
        rec->class_style = it->second.style;
        rec->has_background = it->second.has_background;
        rec->background = it->second.background;
        rec->proc = it->second.proc;
    }
    if (params.parent != kNullHandle) {
        parent = find_window(params.parent);
        if (!parent)
            return kNullHandle;
    }
    rec->style = params.style & ~kStateStyleBits;
    rec->ex_style = params.ex_style;
    rec->id = params.id;
    rec->instance = params.instance;
    rec->parent = params.parent;
    rec->title = params.title;
    rec->rect = Rect{params.x, params.y, params.x + std::max(0, params.width),
                     params.y + std::max(0, params.height)};
    rec->restore_rect = rec->rect;
    rec->queue = current_queue();

    Handle h = s.windows.insert(rec);
    if (h == kNullHandle)
        return kNullHandle;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        rec->handle = h;
        if (parent)
            parent->children.push_back(h);
    }
    if (!backend().create_native(*rec, parent.get())) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (parent)
            std::erase(parent->children, h);
        s.windows.remove(h);
        return kNullHandle;
    }

    CreateParams copy = params;
    if (send_message(h, kMsgCreate, 0, reinterpret_cast<intptr_t>(&copy)) == -1) {
        destroy_window(h);
        return kNullHandle;
    }
    if (!is_window(h))
        return kNullHandle;
    send_size(h);
    send_move(h);
    if (params.style & kStyleMinimize)
        show_window(h, kShowMinimize);
    else if (params.style & kStyleMaximize)
        show_window(h, kShowMaximize);
    else if (params.style & kStyleVisible)
        show_window(h, kShowNormal);
    return is_window(h) ? h : kNullHandle;
}

Status destroy_window(Handle window)
{
    UiState &s = state();
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    if (is_desktop(window))
        return Status::AccessDenied;
    std::vector<Handle> children;
    bool had_focus;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (rec->queue != current_queue())
            return Status::AccessDenied;
        if (rec->destroying)
            return Status::Ok;
        rec->destroying = true;
        had_focus = focus_within_locked(window);
    }
    bool was_visible;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        was_visible = rec->visible;
        rec->visible = false;
    }
    if (was_visible)
        backend().set_visible(*rec, false);
    if (had_focus)
        set_focus(kNullHandle);
    if (get_capture() == window)
        release_capture();

    send_message(window, kMsgDestroy, 0, 0);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        children = rec->children;
    }
    for (Handle c : children)
        destroy_window(c);
    {
        std::lock_guard<std::mutex> lock(rec->queue->mutex);
        std::erase_if(rec->queue->timers, [&](const Timer &t) { return t.window == window; });
    }
    std::vector<DestroyObserver> observers;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        observers = s.observers;
    }
    for (DestroyObserver o : observers)
        o(window);
    backend().destroy_native(*rec);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (rec->parent != kNullHandle) {
            std::shared_ptr<WindowRecord> p = s.windows.get(rec->parent);
            if (p)
                std::erase(p->children, window);
        }
        s.windows.remove(window);
    }
    return Status::Ok;
}

bool is_window(Handle window)
{
    return find_window(window) != nullptr;
}

bool show_window(Handle window, ShowCommand command)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return false;
    bool was_visible, iconic, zoomed;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        was_visible = rec->visible;
        iconic = rec->iconic;
        zoomed = rec->zoomed;
    }
    switch (command) {
    case kShowHide:
        set_visible(window, false);
        break;
    case kShowNormal:
    case kShowRestore:
    case kShowNoActivate:
        set_visible(window, true);
        if (iconic || zoomed) {
            Rect r;
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                rec->iconic = false;
                rec->zoomed = false;
                r = rec->restore_rect;
            }
            if (zoomed)
                apply_window_pos(window, WindowPos{window, r.left, r.top, r.width(), r.height(), kPosNoZOrder}, false);
            else {
                Rect client;
                {
                    std::lock_guard<std::mutex> lock(state().mutex);
                    client = client_rect_in_parent_locked(*rec);
                }
                backend().set_geometry(*rec, client);
                backend().set_visible(*rec, true); // maps (de-iconifies) the native window again
                send_size(window);
                invalidate_rect(window, nullptr, true);
            }
        }
        break;
    case kShowMinimize:
        set_visible(window, true);
        if (!iconic) {
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                if (!rec->zoomed)
                    rec->restore_rect = rec->rect;
                rec->iconic = true;
                rec->zoomed = false;
            }
            backend().set_iconic(*rec);
            send_size(window);
        }
        break;
    case kShowMaximize:
        set_visible(window, true);
        if (!zoomed) {
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                if (!rec->iconic)
                    rec->restore_rect = rec->rect;
                rec->iconic = false;
                rec->zoomed = true;
            }
            Rect r = maximized_rect(*rec);
            apply_window_pos(window, WindowPos{window, r.left, r.top, r.width(), r.height(), kPosNoZOrder}, false);
        }
        break;
    }
    return was_visible;
}

bool is_window_visible(Handle window)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    Handle h = window;
    while (h != kNullHandle) {
        std::shared_ptr<WindowRecord> r = state().windows.get(h);
        if (!r || !r->visible)
            return false;
        h = r->parent;
    }
    return window != kNullHandle;
}

bool is_iconic(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->iconic;
}

bool is_zoomed(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->zoomed;
}

Status set_window_pos(Handle window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    return apply_window_pos(window, WindowPos{window, x, y, width, height, flags}, false);
}

Status move_window(Handle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    return set_window_pos(window, x, y, width, height, kPosNoZOrder | (repaint ? 0u : uint32_t(kPosNoRedraw)));
}

Status set_window_min_size(Handle window, Size min)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    if (min.cx < 0 || min.cy < 0)
        return Status::InvalidArgument;
    Rect now;
    bool free_size;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (rec->parent != kNullHandle)
            return Status::InvalidArgument;
        rec->min_size = min;
        now = rec->rect;
        free_size = !rec->iconic && !rec->zoomed;
    }
    backend().set_min_size(*rec, min);
    if (free_size && (now.width() < min.cx || now.height() < min.cy))
        return set_window_pos(window, 0, 0, std::max(now.width(), min.cx), std::max(now.height(), min.cy),
                              kPosNoMove | kPosNoZOrder | kPosNoActivate);
    return Status::Ok;
}

Size get_window_min_size(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Size{0, 0};
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->min_size;
}

Status get_window_rect(Handle window, Rect &out)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(state().mutex);
    Point o = parent_origin_screen_locked(*rec);
    out = Rect{rec->rect.left + o.x, rec->rect.top + o.y, rec->rect.right + o.x, rec->rect.bottom + o.y};
    return Status::Ok;
}

Status get_client_rect(Handle window, Rect &out)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(state().mutex);
    Size c = client_size_locked(*rec);
    out = Rect{0, 0, c.cx, c.cy};
    return Status::Ok;
}

Status client_to_screen(Handle window, Point &p)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(state().mutex);
    Point o = client_origin_screen_locked(*rec);
    p.x += o.x;
    p.y += o.y;
    return Status::Ok;
}

Status screen_to_client(Handle window, Point &p)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(state().mutex);
    Point o = client_origin_screen_locked(*rec);
    p.x -= o.x;
    p.y -= o.y;
    return Status::Ok;
}

Status set_window_text(Handle window, std::string_view text)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        rec->title = std::string(text);
    }
    backend().set_title(*rec);
    return Status::Ok;
}

std::string get_window_text(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return std::string();
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->title;
}

uint32_t get_window_style(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->style | (rec->visible ? uint32_t(kStyleVisible) : 0u) |
           (rec->iconic ? uint32_t(kStyleMinimize) : 0u) | (rec->zoomed ? uint32_t(kStyleMaximize) : 0u);
}

uint32_t set_window_style(Handle window, uint32_t style)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    uint32_t old;
    Rect client;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        old = rec->style | (rec->visible ? uint32_t(kStyleVisible) : 0u) |
              (rec->iconic ? uint32_t(kStyleMinimize) : 0u) | (rec->zoomed ? uint32_t(kStyleMaximize) : 0u);
        rec->style = style & ~kStateStyleBits;
        client = client_rect_in_parent_locked(*rec);
    }
    // The frame may have changed, and with it the native client area.
    backend().set_geometry(*rec, client);
    return old;
}

Rect window_rect_for_client(const Rect &client, uint32_t style)
{
    Rect m = frame_margins(style);
    return Rect{client.left - m.left, client.top - m.top, client.right + m.right, client.bottom + m.bottom};
}

uint32_t get_window_ex_style(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->ex_style;
}

uint32_t set_window_ex_style(Handle window, uint32_t ex_style)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return std::exchange(rec->ex_style, ex_style);
}

uint32_t get_window_id(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->id;
}

Handle find_child(Handle parent, uint32_t id)
{
    for (Handle c : get_children(parent))
        if (get_window_id(c) == id)
            return c;
    return kNullHandle;
}

std::vector<Handle> get_children(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return {};
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->children;
}

intptr_t get_window_user_data(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->user_data;
}

intptr_t set_window_user_data(Handle window, intptr_t value)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return std::exchange(rec->user_data, value);
}

bool enable_window(Handle window, bool enable)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return false;
    bool was_disabled, had_focus;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        was_disabled = (rec->style & kStyleDisabled) != 0;
        if (was_disabled == !enable)
            return was_disabled;
        if (enable)
            rec->style &= ~uint32_t(kStyleDisabled);
        else
            rec->style |= kStyleDisabled;
        had_focus = !enable && focus_within_locked(window);
    }
    if (had_focus)
        set_focus(kNullHandle);
    send_message(window, kMsgEnable, enable ? 1 : 0, 0);
    invalidate_rect(window, nullptr, true);
    return was_disabled;
}

bool is_window_enabled(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    return (rec->style & kStyleDisabled) == 0;
}

bool flash_window(Handle window, bool invert)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    bool was = rec->flashed;
    rec->flashed = invert ? !rec->flashed : false;
    ++rec->flashes;
    return was;
}

uint32_t flash_count(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->flashes;
}

ColorRef system_color(SystemColor which)
{
    // A light grey form with black text and a blue selection.
    static const ColorRef kColors[kSystemColorCount] = {
        make_colorref(255, 255, 255), // window
        make_colorref(0, 0, 0),       // window text
        make_colorref(240, 240, 240), // button face
        make_colorref(0, 0, 0),       // button text
        make_colorref(160, 160, 160), // button shadow
        make_colorref(255, 255, 255), // button highlight
        make_colorref(109, 109, 109), // grey text
        make_colorref(0, 120, 215),   // highlight
        make_colorref(255, 255, 255), // highlight text
        make_colorref(255, 255, 225), // info background
        make_colorref(0, 0, 0),       // info text
        make_colorref(240, 240, 240), // menu
        make_colorref(0, 0, 0),       // menu text
    };
    return which < kSystemColorCount ? kColors[which] : 0;
}

Instance get_window_instance(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->instance;
}

WindowProc get_window_proc(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return nullptr;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->proc;
}

WindowProc set_window_proc(Handle window, WindowProc proc)
{
    if (!proc)
        return nullptr;
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return nullptr;
    std::lock_guard<std::mutex> lock(state().mutex);
    WindowProc old = rec->proc;
    rec->proc = proc;
    return old;
}

std::string get_window_class(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return std::string();
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->class_name;
}

Handle get_parent(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return kNullHandle;
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->parent;
}

Handle get_top_level(Handle window)
{
    Handle h = window;
    for (;;) {
        Handle p = get_parent(h);
        if (p == kNullHandle)
            return is_window(h) ? h : kNullHandle;
        h = p;
    }
}

Status set_window_owner(Handle window, Handle owner)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::shared_ptr<WindowRecord> by;
    if (owner != kNullHandle) {
        by = find_window(owner);
        if (!by)
            return Status::InvalidHandle;
    }
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (rec->parent != kNullHandle || (by && by->parent != kNullHandle))
            return Status::InvalidArgument;
        // No window may come to own itself, however far round.
        int depth = 0;
        for (Handle h = owner; h != kNullHandle && depth < 256; ++depth) {
            if (h == window)
                return Status::InvalidArgument;
            std::shared_ptr<WindowRecord> r = state().windows.get(h);
            h = r ? r->owner : kNullHandle;
        }
        if (depth >= 256)
            return Status::InvalidArgument;
        if (rec->owner == owner)
            return Status::Ok;
        rec->owner = owner;
    }
    backend().set_owner(*rec, by.get());
    return Status::Ok;
}

Handle get_window_owner(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return kNullHandle;
    std::lock_guard<std::mutex> lock(state().mutex);
    return is_window(rec->owner) ? rec->owner : kNullHandle;
}

Handle set_focus(Handle window)
{
    std::shared_ptr<WindowRecord> rec;
    if (window != kNullHandle) {
        rec = find_window(window);
        if (!rec)
            return kNullHandle;
    }
    Handle previous;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        previous = state().focus;
        if (previous == window)
            return previous;
        state().focus = window;
    }
    if (window != kNullHandle) {
        Handle const top = get_top_level(window);
        std::lock_guard<std::mutex> lock(state().mutex);
        state().focus_top = top;
    }
    if (previous != kNullHandle && is_window(previous)) {
        // The top level the focus leaves remembers where it was.
        Handle const left = get_top_level(previous);
        if (window == kNullHandle || get_top_level(window) != left)
            if (std::shared_ptr<WindowRecord> top = find_window(left)) {
                std::lock_guard<std::mutex> lock(state().mutex);
                top->left_focus = previous;
            }
        send_message(previous, kMsgKillFocus, window, 0);
    }
    if (rec && get_focus() == window) {
        Handle top = get_top_level(window);
        if (previous == kNullHandle || !is_window(previous) || get_top_level(previous) != top)
            send_message(top, kMsgQueryNewPalette, 0, 0);
    }
    if (rec && get_focus() == window) {
        backend().set_focus(*rec);
        send_message(window, kMsgSetFocus, previous, 0);
    }
    return previous;
}

Handle get_focus()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().focus;
}

Handle get_focus_top_level()
{
    Handle top;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        top = state().focus != kNullHandle ? state().focus : state().focus_top;
    }
    top = top != kNullHandle && is_window(top) ? get_top_level(top) : kNullHandle;
    return top != kNullHandle && is_window_visible(top) ? top : kNullHandle;
}

Handle set_capture(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return kNullHandle;
    Handle previous;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        previous = state().capture;
        state().capture = window;
    }
    backend().capture_input(rec.get());
    return previous;
}

Handle get_capture()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().capture;
}

void release_capture()
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().capture == kNullHandle)
            return;
        state().capture = kNullHandle;
    }
    backend().capture_input(nullptr);
}

Status append_system_menu_item(Handle window, uint32_t command, std::string_view text)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::lock_guard<std::mutex> lock(state().mutex);
    rec->system_menu.push_back(MenuItem{command, command == 0 ? std::string() : std::string(text)});
    return Status::Ok;
}

std::vector<MenuItem> get_system_menu(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return {};
    std::lock_guard<std::mutex> lock(state().mutex);
    return rec->system_menu;
}

void broadcast_palette_changed(Handle realizing_window)
{
    std::vector<Handle> tops;
    state().windows.for_each([&](Handle h, const std::shared_ptr<WindowRecord> &rec) {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (rec->parent == kNullHandle && !rec->destroying && !is_desktop(h))
            tops.push_back(h);
    });
    for (Handle h : tops)
        if (is_window(h))
            send_message(h, kMsgPaletteChanged, realizing_window, 0);
}

} // namespace platform::ui
