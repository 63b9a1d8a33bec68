/*
 * paint.cpp - update areas: invalidation, validation, begin and end paint.
 *
 * A window's update area is kept as one bounding rectangle in client
 * coordinates; the drivers only ever ask for the bounding rectangle of what
 * to repaint, so nothing finer is needed. While a paint message for the
 * window is being handled, new invalidations go to the held area instead, so
 * that a handler that invalidates again cannot keep the pump busy forever;
 * begin_paint takes both areas, so a replaced procedure that re-invalidates
 * for the procedure it passes the message on to still delivers that area.
 */
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

/* Removes v from the bounding rectangle r where the result is again a
 * rectangle (v covers r, or covers it across one full side). */
Rect subtract_rect(const Rect &r, const Rect &v)
{
    if (r.empty())
        return Rect{};
    Rect i = rect_intersect(r, v);
    if (i.empty())
        return r;
    if (i == r)
        return Rect{};
    Rect out = r;
    bool full_width = i.left == r.left && i.right == r.right;
    bool full_height = i.top == r.top && i.bottom == r.bottom;
    if (full_width && i.top == r.top)
        out.top = i.bottom;
    else if (full_width && i.bottom == r.bottom)
        out.bottom = i.top;
    else if (full_height && i.left == r.left)
        out.left = i.right;
    else if (full_height && i.right == r.right)
        out.right = i.left;
    return out.empty() ? Rect{} : out;
}

} // namespace

Status invalidate_rect(Handle window, const Rect *rect, bool erase)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        Size c = client_size_locked(*rec);
        Rect client{0, 0, c.cx, c.cy};
        Rect area = rect ? rect_intersect(*rect, client) : client;
        if (area.empty())
            return Status::Ok;
        if (rec->painting > 0) {
            rec->held = rect_union(rec->held, area);
            rec->held_erase = rec->held_erase || erase;
        } else {
            rec->update = rect_union(rec->update, area);
            rec->erase = rec->erase || erase;
        }
        q = rec->queue;
    }
    q->wake();
    return Status::Ok;
}

Status validate_rect(Handle window, const Rect *rect)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!rect) {
            rec->update = Rect{};
            rec->erase = false;
            rec->held = Rect{};
            rec->held_erase = false;
        } else {
            rec->update = subtract_rect(rec->update, *rect);
            rec->held = subtract_rect(rec->held, *rect);
            if (rec->update.empty())
                rec->erase = false;
            if (rec->held.empty())
                rec->held_erase = false;
        }
    }
    // What was drawn into the client surface for the validated area is
    // now up to date on the screen.
    present_surface(window, rect ? *rect : Rect{0, 0, 1 << 20, 1 << 20});
    return Status::Ok;
}

bool get_update_rect(Handle window, Rect &out)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    out = Rect{};
    if (!rec)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    out = rect_union(rec->update, rec->held);
    return !out.empty();
}

Status begin_paint(Handle window, PaintInfo &info)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    info = PaintInfo{};
    if (!rec)
        return Status::InvalidHandle;
    bool erase;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        info.paint = rect_union(rec->update, rec->held);
        erase = rec->erase || rec->held_erase;
        rec->update = Rect{};
        rec->held = Rect{};
        rec->erase = false;
        rec->held_erase = false;
    }
    if (erase)
        info.erase = send_message(window, kMsgEraseBackground, 0, 0) == 0;
    return Status::Ok;
}

Status end_paint(Handle window, const PaintInfo &info)
{
    if (!is_window(window))
        return Status::InvalidHandle;
    present_surface(window, info.paint);
    return Status::Ok;
}

Status update_window(Handle window)
{
    std::shared_ptr<WindowRecord> rec = find_window(window);
    if (!rec)
        return Status::InvalidHandle;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (rec->update.empty())
            return Status::Ok;
    }
    send_message(window, kMsgPaint, 0, 0);
    return Status::Ok;
}

} // namespace platform::ui
