/*
 * trackbar.cpp - trackbars: a thumb on a channel between two ends, with
 * tick marks.
 *
 * The user moves the thumb with the arrow, page, home and end keys, by
 * pressing on the channel (a page towards the press) or by dragging it; each
 * step is reported to the parent as kMsgHScroll (kMsgVScroll for a vertical
 * trackbar) with its ScrollCode, and letting go of the key or the mouse
 * reports kScrollEndTrack. Positions set by messages are not reported.
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

// Keeps one TrackbarModel per window, made on kMsgCreate and dropped on kMsgDestroy, and turns the
// messages in between into changes of it. The keys, presses and drags work out a wanted position,
// move_to clamps and stores it, and report then tells the parent, so the parent hears of a
// position already in force. offset_of and value_at translate between values and pixels along the
// channel for both orientations. After creation the position changes in move_to alone, which
// relies on min not being above max.
constexpr int32_t kEnd = 8;    // pixels between the client edge and an end of the channel
constexpr int32_t kThumb = 5;  // half the thumb's width

struct TrackbarModel {
    Handle font = kNullHandle;
    int32_t min = 0, max = 100, pos = 0;
    int32_t page = 0, line = 1; // page 0: a fifth of the range
    // Sorted and without duplicates; paint adds marks for the two ends itself.
    std::vector<int32_t> ticks;
    bool dragging = false;
    bool stepping = false; // a key step is waiting for its end
    bool focused = false;
};

ModelTable<TrackbarModel> &models()
{
    // Allocated and not freed, so a message that arrives while static objects are being destroyed
    // still finds the table.
    static auto *t = new ModelTable<TrackbarModel>;
    return *t;
}

bool vertical(Handle w) { return (get_window_style(w) & kTrackbarVertical) != 0; }

// The channel's length in pixels. At least 1, because value_at divides by it and a tiny window
// would otherwise give zero or less.
int32_t length(Handle w)
{
    Rect r;
    get_client_rect(w, r);
    return std::max(1, (vertical(w) ? r.height() : r.width()) - 2 * kEnd);
}

// Pixel offset of value along the channel. An empty range counts as a span of 1 to avoid dividing
// by zero, and the product is 64 bits wide. With range 0 to 100 and a length of 200, value 25 lies
// at 8 + 25 * 200 / 100 = 58.
int32_t offset_of(Handle w, const TrackbarModel &m, int32_t value)
{
    int32_t span = std::max(1, m.max - m.min);
    return kEnd + int32_t(int64_t(value - m.min) * length(w) / span);
}

// The reverse of offset_of, rounded to the nearest value by adding half the length. With range 0
// to 100 and length 200, offset 59 gives (51 * 100 + 100) / 200 = 26. Offsets beyond the channel
// clamp to an end.
int32_t value_at(Handle w, const TrackbarModel &m, int32_t offset)
{
    int32_t span = m.max - m.min;
    int64_t v = m.min + (int64_t(offset - kEnd) * span + length(w) / 2) / length(w);
    return int32_t(std::clamp<int64_t>(v, m.min, m.max));
}

// Packs the code into the low 16 bits of wparam and the low 16 bits of pos into the next 16, so -1
// travels as 0xFFFF. kTrackbarGetPos gives the full position.
void report(Handle window, uint32_t code, int32_t pos)
{
    Handle parent = get_parent(window);
    if (parent == kNullHandle)
        return;
    uintptr_t w = (uintptr_t(code) & 0xFFFFu) | ((uintptr_t(uint32_t(pos)) & 0xFFFFu) << 16);
    send_message(parent, vertical(window) ? kMsgVScroll : kMsgHScroll, w, intptr_t(window));
}

// Callers may pass a position past either end, such as pos minus a page. Repaints only on a change
// and does not report, which keeps positions set by messages silent.
void move_to(Handle window, TrackbarModel &m, int32_t pos)
{
    pos = std::clamp(pos, m.min, m.max);
    if (pos != m.pos) {
        m.pos = pos;
        invalidate_rect(window, nullptr, true);
    }
}

// The default page is a fifth of the range but at least 1: range 0 to 100 gives 20, range 0 to 3
// gives 1.
int32_t page_of(const TrackbarModel &m) { return m.page > 0 ? m.page : std::max(1, (m.max - m.min) / 5); }

void paint(Handle window, TrackbarModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    Handle brush = control_brush(window, dc, kMsgCtlColorStatic, kColorButtonFace, kColorButtonText);
    gdi::fill_rect(dc, ps.client(), brush);
    const Rect &c = ps.client();
    const bool v = vertical(window);
    const int32_t mid = (v ? c.width() : c.height()) / 2;
    const int32_t a = kEnd, b = kEnd + length(window);
    // Builds a rectangle from extents along and across the channel, swapping the axes for a
    // vertical trackbar, so the drawing below is written once.
    auto box = [&](int32_t along0, int32_t along1, int32_t across0, int32_t across1) {
        return v ? Rect{across0, along0, across1, along1} : Rect{along0, across0, along1, across1};
    };
    frame_rect(dc, box(a, b, mid - 2, mid + 2), system_color(kColorButtonShadow));
    if (!(get_window_style(window) & kTrackbarNoTicks)) {
        std::vector<int32_t> marks = m.ticks;
        marks.push_back(m.min);
        marks.push_back(m.max);
        for (int32_t t : marks) {
            int32_t o = offset_of(window, m, t);
            fill_color(dc, box(o, o + 1, mid + 8, mid + 12), system_color(kColorButtonText));
        }
    }
    int32_t o = offset_of(window, m, m.pos);
    Rect thumb = box(o - kThumb, o + kThumb + 1, mid - 7, mid + 7);
    fill_color(dc, thumb, system_color(is_window_enabled(window) ? kColorButtonHighlight : kColorButtonFace));
    frame_rect(dc, thumb, system_color(kColorButtonText));
    if (m.focused)
        gdi::draw_focus_rect(dc, c);
}

} // namespace

intptr_t trackbar_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kMsgCreate) {
        models().make(window);
        return 0;
    }
    // The shared pointer keeps the model alive until this call returns, even if the parent
    // destroys the window while handling a report.
    std::shared_ptr<TrackbarModel> m = models().get(window);
    if (!m)
        return default_window_proc(window, message, wparam, lparam);
    intptr_t result = 0;
    if (handle_font_message(m->font, window, message, wparam, lparam, &result))
        return result;
    switch (message) {
    case kMsgDestroy:
        models().drop(window);
        return 0;
    case kMsgPaint:
        paint(window, *m);
        return 0;
    case kMsgEraseBackground:
        // paint fills the whole client area, so no separate erase is needed.
        return 1;
    case kMsgSetFocus:
    case kMsgKillFocus:
        m->focused = message == kMsgSetFocus;
        invalidate_rect(window, nullptr, false);
        return 0;
    case kMsgKeyDown: {
        uint32_t code;
        int32_t to;
        switch (wparam) {
        case kKeyLeft: case kKeyUp: code = kScrollLineUp; to = m->pos - m->line; break;
        case kKeyRight: case kKeyDown: code = kScrollLineDown; to = m->pos + m->line; break;
        case kKeyPageUp: code = kScrollPageUp; to = m->pos - page_of(*m); break;
        case kKeyPageDown: code = kScrollPageDown; to = m->pos + page_of(*m); break;
        case kKeyHome: code = kScrollTop; to = m->min; break;
        case kKeyEnd: code = kScrollBottom; to = m->max; break;
        default: return 0;
        }
        move_to(window, *m, to);
        // A held key repeats this step and its report; the flag makes the key's release send a
        // single kScrollEndTrack. The step is reported even when the thumb was already at the end.
        m->stepping = true;
        report(window, code, m->pos);
        return 0;
    }
    case kMsgKeyUp:
        if (m->stepping) {
            m->stepping = false;
            report(window, kScrollEndTrack, m->pos);
        }
        return 0;
    case kMsgLeftButtonDown: {
        set_focus(window);
        int32_t at = vertical(window) ? param_y(lparam) : param_x(lparam);
        int32_t thumb = offset_of(window, *m, m->pos);
        // A press within 5 pixels of the thumb's centre starts a drag and reports nothing yet. A
        // press elsewhere moves one page towards it.
        if (std::abs(at - thumb) <= kThumb) {
            m->dragging = true;
            return 0;
        }
        bool up = at < thumb;
        move_to(window, *m, up ? m->pos - page_of(*m) : m->pos + page_of(*m));
        report(window, up ? kScrollPageUp : kScrollPageDown, m->pos);
        m->stepping = true;
        return 0;
    }
    case kMsgMouseMove:
        if (m->dragging) {
            move_to(window, *m, value_at(window, *m, vertical(window) ? param_y(lparam) : param_x(lparam)));
            report(window, kScrollThumbTrack, m->pos);
        }
        return 0;
    case kMsgLeftButtonUp:
        if (m->dragging) {
            m->dragging = false;
            move_to(window, *m, value_at(window, *m, vertical(window) ? param_y(lparam) : param_x(lparam)));
            report(window, kScrollThumbPosition, m->pos);
            report(window, kScrollEndTrack, m->pos);
        } else if (m->stepping) {
            m->stepping = false;
            report(window, kScrollEndTrack, m->pos);
        }
        return 0;
    case kTrackbarGetPos:
        return m->pos;
    case kTrackbarSetPos:
        move_to(window, *m, int32_t(lparam));
        return 0;
    case kTrackbarSetRange: {
        int32_t lo = param_x(lparam), hi = param_y(lparam);
        if (hi < lo)
            std::swap(lo, hi);
        // The swap above keeps min at or below max, as std::clamp requires.
        m->min = lo;
        m->max = hi;
        std::erase_if(m->ticks, [&](int32_t t) { return t < lo || t > hi; });
        // Pulls the position into the new range. The repaint after it is needed even when the
        // position stays, since the same value now lies at another offset.
        move_to(window, *m, m->pos);
        invalidate_rect(window, nullptr, true);
        return 0;
    }
    case kTrackbarGetRangeMin:
        return m->min;
    case kTrackbarGetRangeMax:
        return m->max;
    case kTrackbarClearTics:
        m->ticks.clear();
        invalidate_rect(window, nullptr, true);
        return 0;
    case kTrackbarSetTic: {
        int32_t t = int32_t(lparam);
        if (t < m->min || t > m->max)
            return 0;
        // A tick that is already there is accepted but not stored twice; sorting makes
        // kTrackbarGetTic count upwards by value.
        if (std::find(m->ticks.begin(), m->ticks.end(), t) == m->ticks.end()) {
            m->ticks.push_back(t);
            std::sort(m->ticks.begin(), m->ticks.end());
        }
        invalidate_rect(window, nullptr, true);
        return 1;
    }
    case kTrackbarGetNumTics:
        return intptr_t(m->ticks.size()) + 2;
    case kTrackbarGetTic:
        return wparam < m->ticks.size() ? m->ticks[wparam] : -1;
    case kTrackbarSetPageSize: {
        // Returns the page in effect, so the computed default when none was set. A size of zero or
        // less restores that default.
        int32_t old = page_of(*m);
        m->page = std::max<int32_t>(0, int32_t(lparam));
        return old;
    }
    case kTrackbarSetLineSize: {
        int32_t old = m->line;
        m->line = std::max<int32_t>(1, int32_t(lparam));
        return old;
    }
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
