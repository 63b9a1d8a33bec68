/*
 * toolbar.cpp - toolbars: rows of buttons with images from an image list
 * (a normal and a hot one), optional texts, check and enable states, and
 * tooltips whose texts the parent gives.
 *
 * Layout: buttons are laid left to right in as many rows as kToolbarSetRows
 * asked for (the buttons shared out evenly, the first rows taking the extra
 * ones); a button is the button size wide (wider when its text needs it) and
 * the button size high, plus one text line when any button has a text; a
 * separator is 8 pixels wide. With kToolbarList a button's text stands to
 * the right of its picture, on one line the button size high, and a button
 * without a picture is its text's width. A disabled button shows its picture greyed
 * and its text in the grey text colour. A click on an enabled button (press and
 * release on it) turns over the check of a check button and sends the
 * parent kMsgCommand with the button's command. A toolbar with
 * kToolbarTooltips makes its own tooltip and forwards the tooltip's
 * requests for texts (kNotifyTooltipGetText, with the command as the tool)
 * to its parent.
 */
#include <algorithm>

#include "platform/resource/resource_tables.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

constexpr int32_t kSeparator = 8;
constexpr int32_t kListTextMargin = 4; // around the text of a list-style button
/* The timer that watches for the pointer leaving a lit button's toolbar. */
constexpr uint32_t kLeaveTimer = 1;
constexpr uint32_t kLeaveCheckMs = 100;

struct ToolbarModel {
    Handle font = kNullHandle;
    std::vector<ToolbarButton> buttons;
    std::vector<std::u16string> texts;
    Handle images = kNullHandle;
    Handle hot_images = kNullHandle;
    Size bitmap{16, 15};
    Size button{23, 22};
    int32_t rows = 1;
    Handle tooltip = kNullHandle;
    int32_t hot = -1;
    int32_t pressed = -1;
    bool list = false; // kToolbarList: texts beside the pictures
};

bool is_separator(const ToolbarButton &b) { return (b.style & kToolSeparator) != 0; }

std::u16string text_of(const ToolbarModel &m, const ToolbarButton &b)
{
    return b.text >= 0 && size_t(b.text) < m.texts.size() ? m.texts[size_t(b.text)] : std::u16string();
}

/* The width of a button of a list-style toolbar: its picture's square (when
 * it has one) and its text beside it. */
int32_t list_width(ToolbarModel &m, const ToolbarButton &b, TextMeasure &measure)
{
    std::u16string text = text_of(m, b);
    int32_t w = b.image >= 0 ? m.button.cx : 0;
    if (!text.empty())
        w += measure.width(text) + kListTextMargin * 2;
    return std::max(w, m.button.cy);
}

/* The rectangle of every button, hidden ones empty. */
std::vector<Rect> layout(ToolbarModel &m)
{
    TextMeasure measure(m.font);
    bool any_text = std::any_of(m.buttons.begin(), m.buttons.end(),
                                [&](const ToolbarButton &b) { return !is_separator(b) && b.text >= 0; });
    const bool list = m.list;
    const int32_t height = m.button.cy + (any_text && !list ? measure.height() : 0);
    std::vector<size_t> shown;
    for (size_t i = 0; i < m.buttons.size(); ++i)
        if (!(m.buttons[i].state & kToolHidden))
            shown.push_back(i);
    const size_t rows = size_t(std::max(1, m.rows));
    const size_t per_row = (shown.size() + rows - 1) / rows;
    std::vector<Rect> out(m.buttons.size());
    int32_t x = 0, y = 0;
    size_t in_row = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        if (per_row > 0 && in_row == per_row) {
            x = 0;
            y += height;
            in_row = 0;
        }
        const ToolbarButton &b = m.buttons[shown[k]];
        int32_t w = 0;
        if (is_separator(b))
            w = b.image > 0 ? b.image : kSeparator;
        else if (list)
            w = list_width(m, b, measure);
        else
            w = std::max(m.button.cx, measure.width(text_of(m, b)) + 6);
        out[shown[k]] = Rect{x, y, x + w, y + height};
        x += w;
        ++in_row;
    }
    return out;
}

int32_t index_of(const ToolbarModel &m, uintptr_t command)
{
    for (size_t i = 0; i < m.buttons.size(); ++i)
        if (!is_separator(m.buttons[i]) && m.buttons[i].command == command)
            return int32_t(i);
    return -1;
}

int32_t button_at(ToolbarModel &m, Point p)
{
    std::vector<Rect> rects = layout(m);
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(p.x, p.y))
            return int32_t(i);
    return -1;
}

void set_state_bit(Handle window, ToolbarModel &m, int32_t i, uint32_t bit, bool on)
{
    uint32_t &s = m.buttons[size_t(i)].state;
    uint32_t next = on ? s | bit : s & ~bit;
    if (next != s) {
        s = next;
        invalidate_rect(window, nullptr, true);
    }
}

void paint(Handle window, ToolbarModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    fill_color(dc, ps.client(), system_color(kColorButtonFace));
    TextMeasure measure(m.font);
    std::vector<Rect> rects = layout(m);
    for (size_t i = 0; i < m.buttons.size(); ++i) {
        const ToolbarButton &b = m.buttons[i];
        const Rect &r = rects[i];
        if (r.empty() || is_separator(b))
            continue;
        const bool enabled = (b.state & kToolEnabled) != 0;
        const bool down = (b.state & (kToolChecked | kToolPressed)) != 0;
        if (down || (int32_t(i) == m.hot && enabled))
            frame_rect(dc, r, system_color(down ? kColorWindowText : kColorButtonShadow));
        Handle images = (int32_t(i) == m.hot && m.hot_images != kNullHandle) ? m.hot_images : m.images;
        // A list-style button keeps its picture in the square at its left.
        const int32_t picture_width = m.list ? m.button.cx : r.width();
        if (images != kNullHandle && b.image >= 0) {
            int32_t iw = 0, ih = 0;
            image_list_image_size(images, &iw, &ih);
            image_list_draw(images, b.image, dc, r.left + (picture_width - iw) / 2, r.top + (m.button.cy - ih) / 2,
                            kImageDrawTransparent | (enabled ? 0u : uint32_t(kImageDrawDisabled)));
        }
        std::u16string text = text_of(m, b);
        if (!text.empty()) {
            gdi::set_text_color(dc, system_color(enabled ? kColorButtonText : kColorGrayText));
            if (m.list)
                draw_text(dc, r.left + (b.image >= 0 ? m.button.cx : 0) + kListTextMargin,
                          r.top + (r.height() - measure.height()) / 2, text, r);
            else
                draw_text(dc, r.left + (r.width() - measure.width(text)) / 2, r.top + m.button.cy, text, r);
        }
    }
}

/* Shows the tip of the button under p (or none). */
void relay_to_tooltip(Handle window, ToolbarModel &m, uint32_t message, intptr_t lparam)
{
    if (m.tooltip == kNullHandle)
        return;
    Message msg;
    msg.window = window;
    msg.message = message;
    msg.lparam = lparam;
    send_message(m.tooltip, kTooltipRelayEvent, 0, reinterpret_cast<intptr_t>(&msg));
}

/* Keeps the tooltip's tools in step with the buttons. */
void sync_tools(Handle window, ToolbarModel &m)
{
    if (m.tooltip == kNullHandle)
        return;
    std::vector<Rect> rects = layout(m);
    for (size_t i = 0; i < m.buttons.size(); ++i) {
        if (is_separator(m.buttons[i]))
            continue;
        ToolInfo tool;
        tool.owner = window;
        tool.id = m.buttons[i].command;
        send_message(m.tooltip, kTooltipDelTool, 0, reinterpret_cast<intptr_t>(&tool));
        tool.rect = rects[i];
        tool.text = kToolTextFromOwner;
        send_message(m.tooltip, kTooltipAddTool, 0, reinterpret_cast<intptr_t>(&tool));
    }
}

/* A toolbar with the tooltips style makes its own tooltip, owned by the
 * toolbar and destroyed with it. */
void created(Handle window, ToolbarModel &m)
{
    m.list = (get_window_style(window) & kToolbarList) != 0;
    if (get_window_style(window) & kToolbarTooltips) {
        CreateParams p;
        p.class_name = kClassTooltip;
        p.style = kStylePopup;
        m.tooltip = create_window(p);
        send_message(m.tooltip, kTooltipActivate, 1, 0);
    }
}

void destroying(Handle, ToolbarModel &m)
{
    if (m.tooltip != kNullHandle)
        destroy_window(m.tooltip);
}

const ControlTraits<ToolbarModel> kTraits{.paint = paint, .created = created, .destroying = destroying};

} // namespace

intptr_t toolbar_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    std::shared_ptr<ToolbarModel> m = common_control_message(kTraits, window, message, wparam, lparam, &result);
    if (!m)
        return result;
    switch (message) {
    case kMsgNotify: {
        // The tooltip's questions go on to the parent.
        auto *header = reinterpret_cast<NotifyHeader *>(lparam);
        Handle parent = get_parent(window);
        if (!header || header->from != m->tooltip || parent == kNullHandle)
            return 0;
        return send_message(parent, kMsgNotify, wparam, lparam);
    }
    case kMsgMouseMove: {
        int32_t i = button_at(*m, Point{param_x(lparam), param_y(lparam)});
        if (i != m->hot) {
            m->hot = i;
            invalidate_rect(window, nullptr, true);
            if (i >= 0)
                set_timer(window, kLeaveTimer, kLeaveCheckMs);
        }
        relay_to_tooltip(window, *m, message, lparam);
        return 0;
    }
    case kMsgTimer: {
        // The pointer left the toolbar without its window hearing of it:
        // no button stays lit.
        if (wparam != kLeaveTimer)
            return 0;
        Point at = get_cursor_pos();
        Rect c;
        get_client_rect(window, c);
        if (screen_to_client(window, at) == Status::Ok && c.contains(at.x, at.y) && m->hot >= 0)
            return 0;
        kill_timer(window, kLeaveTimer);
        if (m->hot >= 0) {
            m->hot = -1;
            invalidate_rect(window, nullptr, true);
        }
        return 0;
    }
    case kMsgLeftButtonDown: {
        relay_to_tooltip(window, *m, message, lparam);
        int32_t i = button_at(*m, Point{param_x(lparam), param_y(lparam)});
        if (i < 0 || is_separator(m->buttons[size_t(i)]) || !(m->buttons[size_t(i)].state & kToolEnabled))
            return 0;
        m->pressed = i;
        set_state_bit(window, *m, i, kToolPressed, true);
        return 0;
    }
    case kMsgLeftButtonUp: {
        int32_t was = m->pressed;
        m->pressed = -1;
        if (was < 0 || size_t(was) >= m->buttons.size())
            return 0;
        set_state_bit(window, *m, was, kToolPressed, false);
        if (button_at(*m, Point{param_x(lparam), param_y(lparam)}) != was)
            return 0;
        ToolbarButton &b = m->buttons[size_t(was)];
        if ((b.style & kToolCheckGroup) == kToolCheckGroup) {
            for (ToolbarButton &o : m->buttons)
                if ((o.style & kToolCheckGroup) == kToolCheckGroup)
                    o.state &= ~uint32_t(kToolChecked);
            b.state |= kToolChecked;
        } else if (b.style & kToolCheck) {
            b.state ^= kToolChecked;
        }
        invalidate_rect(window, nullptr, true);
        Handle parent = get_parent(window);
        if (parent != kNullHandle)
            send_message(parent, kMsgCommand, command_param(b.command, 0), intptr_t(window));
        return 0;
    }
    case kToolbarAddButtons: {
        const auto *given = reinterpret_cast<const ToolbarButton *>(lparam);
        if (!given || wparam > 4096)
            return 0;
        m->buttons.insert(m->buttons.end(), given, given + wparam);
        sync_tools(window, *m);
        invalidate_rect(window, nullptr, true);
        return 1;
    }
    case kToolbarAddString: {
        const char *p = reinterpret_cast<const char *>(lparam);
        if (!p)
            return -1;
        intptr_t first = intptr_t(m->texts.size());
        // Texts ended by a zero each, the list by an empty one; bounded so a
        // list without its end cannot run on.
        for (size_t n = 0; *p && n < 4096; ++n) {
            std::string one(p);
            m->texts.push_back(to_u16(one));
            p += one.size() + 1;
        }
        invalidate_rect(window, nullptr, true);
        return first;
    }
    case kToolbarEnableButton:
    case kToolbarCheckButton: {
        int32_t i = index_of(*m, wparam);
        if (i < 0)
            return 0;
        set_state_bit(window, *m, i, message == kToolbarEnableButton ? kToolEnabled : kToolChecked, lparam != 0);
        return 1;
    }
    case kToolbarIsButtonEnabled:
    case kToolbarIsButtonChecked: {
        int32_t i = index_of(*m, wparam);
        if (i < 0)
            return -1;
        uint32_t bit = message == kToolbarIsButtonEnabled ? kToolEnabled : kToolChecked;
        return (m->buttons[size_t(i)].state & bit) ? 1 : 0;
    }
    case kToolbarButtonCount:
        return intptr_t(m->buttons.size());
    case kToolbarGetItemRect: {
        auto *out = reinterpret_cast<Rect *>(lparam);
        if (!out || wparam >= m->buttons.size())
            return 0;
        *out = layout(*m)[wparam];
        return 1;
    }
    case kToolbarSetRows: {
        m->rows = std::clamp<int32_t>(int32_t(wparam), 1, 64);
        std::vector<Rect> rects = layout(*m);
        Rect bounds{};
        for (const Rect &r : rects)
            bounds = rect_union(bounds, r);
        if (auto *out = reinterpret_cast<Rect *>(lparam))
            *out = bounds;
        sync_tools(window, *m);
        invalidate_rect(window, nullptr, true);
        return 0;
    }
    case kToolbarGetRows:
        return m->rows;
    case kToolbarSetImageList:
    case kToolbarSetHotImageList: {
        Handle &slot = message == kToolbarSetImageList ? m->images : m->hot_images;
        Handle old = slot;
        slot = Handle(lparam);
        invalidate_rect(window, nullptr, true);
        return intptr_t(old);
    }
    case kToolbarGetImageList:
        return intptr_t(m->images);
    case kToolbarGetHotImageList:
        return intptr_t(m->hot_images);
    case kToolbarSetBitmapSize:
        if (param_x(lparam) <= 0 || param_y(lparam) <= 0)
            return 0;
        m->bitmap = Size{param_x(lparam), param_y(lparam)};
        return 1;
    case kToolbarSetButtonSize:
        if (param_x(lparam) <= 0 || param_y(lparam) <= 0)
            return 0;
        m->button = Size{param_x(lparam), param_y(lparam)};
        sync_tools(window, *m);
        invalidate_rect(window, nullptr, true);
        return 1;
    case kToolbarGetButtonSize:
        return pack_point(m->button.cx, m->button.cy);
    case kToolbarGetTooltips:
        return intptr_t(m->tooltip);
    case kToolbarAutoSize: {
        if (get_window_style(window) & kToolbarNoResize)
            return 0;
        Rect bounds{};
        for (const Rect &r : layout(*m))
            bounds = rect_union(bounds, r);
        Rect w;
        get_window_rect(window, w);
        set_window_pos(window, 0, 0, w.width(), bounds.height(), kPosNoMove | kPosNoZOrder);
        return 0;
    }
    case kToolbarGetButton: {
        auto *out = reinterpret_cast<ToolbarButton *>(lparam);
        if (!out || wparam >= m->buttons.size())
            return 0;
        *out = m->buttons[wparam];
        return 1;
    }
    case kToolbarCommandToIndex:
        return index_of(*m, wparam);
    case kToolbarGetButtonText: {
        int32_t i = index_of(*m, wparam);
        auto *out = reinterpret_cast<std::string *>(lparam);
        if (i < 0 || !out)
            return -1;
        *out = to_u8(text_of(*m, m->buttons[size_t(i)]));
        return intptr_t(out->size());
    }
    case kToolbarHitTest: {
        const auto *p = reinterpret_cast<const Point *>(lparam);
        return p ? button_at(*m, *p) : -1;
    }
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail

namespace platform::ui {

bool load_toolbar_buttons(Handle toolbar, uint32_t module, uint32_t id, bool with_texts)
{
    if (!controls_detail::model_table<controls_detail::ToolbarModel>().get(toolbar))
        return false;
    ToolbarTemplate t;
    if (resource_get_toolbar(ModuleHandle(module), id, &t) != Status::Ok)
        return false;
    send_message(toolbar, kToolbarSetBitmapSize, 0, pack_point(t.image_width, t.image_height));
    send_message(toolbar, kToolbarSetButtonSize, 0, pack_point(t.image_width + 7, t.image_height + 7));
    std::vector<ToolbarButton> buttons;
    int32_t image = 0, text = 0;
    for (uint32_t item : t.items) {
        ToolbarButton b;
        if (item == 0) {
            b.style = kToolSeparator;
            b.image = 8;
        } else {
            b.command = item;
            b.image = image++;
            b.text = with_texts ? text++ : -1;
        }
        buttons.push_back(b);
    }
    send_message(toolbar, kToolbarAddButtons, buttons.size(), reinterpret_cast<intptr_t>(buttons.data()));
    return true;
}

} // namespace platform::ui
