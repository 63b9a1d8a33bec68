/*
 * tooltip.cpp - tooltip windows: a list of tools (a window, or a rectangle
 * of a window) with their texts, and the tip shown while the pointer rests
 * on one of them.
 *
 * The tooltip learns where the pointer is from the mouse messages its
 * owners relay (kTooltipRelayEvent), or, for tools added with
 * kToolSubclass, by watching the tool window's messages itself. When the
 * pointer moves onto an active tool the tip is shown at once (there is no
 * delay to wait out), with the tool's text or, for kToolTextFromOwner, the
 * text the tool's owner gives (kNotifyTooltipGetText, at most 80
 * characters); a press or leaving every tool hides it, also when the
 * pointer leaves the tool's window altogether (a timer watches the pointer
 * while a tip is shown).
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

struct TooltipModel {
    Handle font = kNullHandle;
    std::vector<ToolInfo> tools;
    bool active = false;
    int32_t current = -1;  // the tool under the pointer
    std::u16string shown;  // the tip's text while shown
};

/* A tool window watched by a tooltip, and the procedure it had before. */
struct Watch {
    Handle tooltip = kNullHandle;
    WindowProc previous = nullptr;
};

std::mutex &watch_mutex()
{
    static std::mutex m;
    return m;
}

std::unordered_map<Handle, Watch> &watches()
{
    static auto *w = new std::unordered_map<Handle, Watch>;
    return *w;
}

bool same_tool(const ToolInfo &a, const ToolInfo &b)
{
    return a.id == b.id && ((a.flags & kToolIdIsWindow) || a.owner == b.owner);
}

int32_t find_tool(const TooltipModel &m, const ToolInfo &key)
{
    for (size_t i = 0; i < m.tools.size(); ++i)
        if (same_tool(m.tools[i], key) && (m.tools[i].flags & kToolIdIsWindow) == (key.flags & kToolIdIsWindow))
            return int32_t(i);
    return -1;
}

/* The timer that watches for the pointer leaving the tool of a shown tip
 * (no window tells a tooltip that the pointer left it). */
constexpr uint32_t kLeaveTimer = 1;
constexpr uint32_t kLeaveCheckMs = 100;

void hide(Handle window, TooltipModel &m)
{
    m.current = -1;
    kill_timer(window, kLeaveTimer);
    if (!m.shown.empty()) {
        m.shown.clear();
        show_window(window, kShowHide);
    }
}

/* Whether the pointer (in screen coordinates) is still on tool. */
bool pointer_on(const ToolInfo &tool)
{
    Point at = get_cursor_pos();
    Handle area = (tool.flags & kToolIdIsWindow) ? Handle(tool.id) : tool.owner;
    if (area == kNullHandle || !is_window(area) || !is_window_visible(area))
        return false;
    if (screen_to_client(area, at) != Status::Ok)
        return false;
    if (tool.flags & kToolIdIsWindow) {
        Rect c;
        get_client_rect(area, c);
        return c.contains(at.x, at.y);
    }
    return tool.rect.contains(at.x, at.y);
}

std::u16string text_of(Handle window, const ToolInfo &tool)
{
    if (tool.text != kToolTextFromOwner)
        return to_u16(tool.text);
    TooltipText request;
    request.tool = tool.id;
    request.tool_is_window = (tool.flags & kToolIdIsWindow) != 0;
    request.header.from = window;
    request.header.id = uint32_t(tool.id);
    request.header.code = kNotifyTooltipGetText;
    if (tool.owner != kNullHandle)
        send_message(tool.owner, kMsgNotify, request.header.id, reinterpret_cast<intptr_t>(&request));
    std::u16string text = to_u16(request.text);
    if (text.size() > 80)
        text.resize(80);
    return text;
}

void show(Handle window, TooltipModel &m, int32_t tool)
{
    if (tool == m.current)
        return;
    m.current = tool;
    std::u16string text = text_of(window, m.tools[size_t(tool)]);
    if (text.empty()) {
        hide(window, m);
        m.current = tool;
        return;
    }
    m.shown = text;
    TextMeasure measure(m.font);
    Point at = get_cursor_pos();
    Handle parent = get_parent(window);
    if (parent != kNullHandle)
        screen_to_client(parent, at);
    set_window_text(window, to_u8(text));
    set_window_pos(window, at.x + 12, at.y + 20, measure.width(text) + 8, measure.height() + 4,
                   kPosNoZOrder | kPosNoActivate | kPosShowWindow);
    show_window(window, kShowNoActivate);
    invalidate_rect(window, nullptr, true);
    set_timer(window, kLeaveTimer, kLeaveCheckMs);
}

/* The tool a mouse message of window at client point p is on, or -1. */
int32_t tool_at(const TooltipModel &m, Handle window, Point p)
{
    for (size_t i = 0; i < m.tools.size(); ++i) {
        const ToolInfo &t = m.tools[i];
        if (t.flags & kToolIdIsWindow) {
            if (Handle(t.id) == window)
                return int32_t(i);
        } else if (t.owner == window && t.rect.contains(p.x, p.y)) {
            return int32_t(i);
        }
    }
    return -1;
}

void relay(Handle window, TooltipModel &m, const Message &msg)
{
    if (msg.message < kMsgMouseFirst || msg.message > kMsgMouseLast)
        return;
    if (msg.message != kMsgMouseMove || !m.active) {
        hide(window, m);
        return;
    }
    int32_t tool = tool_at(m, msg.window, Point{param_x(msg.lparam), param_y(msg.lparam)});
    if (tool < 0)
        hide(window, m);
    else
        show(window, m, tool);
}

intptr_t watched_proc(Handle tool, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Watch w;
    {
        std::lock_guard<std::mutex> lock(watch_mutex());
        auto it = watches().find(tool);
        if (it != watches().end())
            w = it->second;
    }
    if (message >= kMsgMouseFirst && message <= kMsgMouseLast && is_window(w.tooltip)) {
        Message msg;
        msg.window = tool;
        msg.message = message;
        msg.wparam = wparam;
        msg.lparam = lparam;
        send_message(w.tooltip, kTooltipRelayEvent, 0, reinterpret_cast<intptr_t>(&msg));
    }
    if (message == kMsgDestroy) {
        std::lock_guard<std::mutex> lock(watch_mutex());
        watches().erase(tool);
    }
    return call_window_proc(w.previous ? w.previous : default_window_proc, tool, message, wparam, lparam);
}

void watch(Handle tooltip, Handle tool)
{
    if (!is_window(tool))
        return;
    std::lock_guard<std::mutex> lock(watch_mutex());
    if (watches().count(tool))
        return;
    WindowProc previous = get_window_proc(tool);
    watches()[tool] = Watch{tooltip, previous};
    set_window_proc(tool, watched_proc);
}

/* Gives the tool windows a tooltip watched back their own procedures. */
void unwatch_all(Handle tooltip)
{
    std::lock_guard<std::mutex> lock(watch_mutex());
    for (auto it = watches().begin(); it != watches().end();) {
        if (it->second.tooltip == tooltip) {
            if (get_window_proc(it->first) == watched_proc && it->second.previous)
                set_window_proc(it->first, it->second.previous);
            it = watches().erase(it);
        } else {
            ++it;
        }
    }
}

void paint(Handle window, TooltipModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    fill_color(dc, ps.client(), system_color(kColorInfoBackground));
    frame_rect(dc, ps.client(), system_color(kColorInfoText));
    gdi::set_text_color(dc, system_color(kColorInfoText));
    draw_text(dc, 4, 2, m.shown, ps.client());
}

const ControlTraits<TooltipModel> kTraits{.paint = paint,
                                          .destroying = [](Handle window, TooltipModel &) { unwatch_all(window); }};

} // namespace

intptr_t tooltip_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    std::shared_ptr<TooltipModel> m = common_control_message(kTraits, window, message, wparam, lparam, &result);
    if (!m)
        return result;
    switch (message) {
    case kMsgMouseActivate:
        return kMouseNoActivate;
    case kMsgTimer:
        // The pointer left the tool without its window hearing of it.
        if (wparam == kLeaveTimer && (m->current < 0 || size_t(m->current) >= m->tools.size() ||
                                      !pointer_on(m->tools[size_t(m->current)])))
            hide(window, *m);
        return 0;
    case kTooltipAddTool: {
        const auto *tool = reinterpret_cast<const ToolInfo *>(lparam);
        if (!tool)
            return 0;
        int32_t i = find_tool(*m, *tool);
        if (i >= 0)
            m->tools[size_t(i)] = *tool;
        else
            m->tools.push_back(*tool);
        if ((tool->flags & kToolIdIsWindow) && (tool->flags & kToolSubclass))
            watch(window, Handle(tool->id));
        return 1;
    }
    case kTooltipDelTool: {
        const auto *tool = reinterpret_cast<const ToolInfo *>(lparam);
        if (!tool)
            return 0;
        int32_t i = find_tool(*m, *tool);
        if (i >= 0) {
            if (i == m->current)
                hide(window, *m);
            m->tools.erase(m->tools.begin() + i);
            if (m->current > i)
                --m->current;
        }
        return 0;
    }
    case kTooltipActivate:
        m->active = wparam != 0;
        if (!m->active)
            hide(window, *m);
        return 0;
    case kTooltipUpdateTipText: {
        const auto *tool = reinterpret_cast<const ToolInfo *>(lparam);
        int32_t i = tool ? find_tool(*m, *tool) : -1;
        if (i < 0)
            return 0;
        m->tools[size_t(i)].text = tool->text;
        if (i == m->current) {
            m->current = -1;
            show(window, *m, i);
        }
        return 0;
    }
    case kTooltipGetToolCount:
        return intptr_t(m->tools.size());
    case kTooltipGetText: {
        auto *tool = reinterpret_cast<ToolInfo *>(lparam);
        int32_t i = tool ? find_tool(*m, *tool) : -1;
        if (i < 0)
            return 0;
        tool->text = m->tools[size_t(i)].text;
        return 1;
    }
    case kTooltipRelayEvent:
        if (const auto *msg = reinterpret_cast<const Message *>(lparam))
            relay(window, *m, *msg);
        return 0;
    case kTooltipGetShownText:
        if (auto *out = reinterpret_cast<std::string *>(lparam))
            *out = to_u8(m->shown);
        return m->shown.empty() ? 0 : 1;
    case kTooltipPop:
        hide(window, *m);
        return 0;
    case kTooltipIsActive:
        return m->active ? 1 : 0;
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
