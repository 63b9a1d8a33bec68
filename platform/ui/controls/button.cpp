/*
 * button.cpp - push buttons, check boxes, radio buttons (alone or in
 * groups that check one at a time), group frames and owner-drawn buttons.
 *
 * A click is a press and a release on the button (mouse or space bar), or
 * kButtonClick; it turns an automatic check box over, checks an automatic
 * radio and unchecks the other automatic radios of its group (the siblings
 * from the one with kStyleGroup up to the next), and tells the parent
 * (kMsgCommand, kButtonClicked). Check boxes, radios and frames ask the
 * parent for their colours with kMsgCtlColorStatic, push buttons with
 * kMsgCtlColorButton, as the panes' coloured controls expect.
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

// State kept for one button window, made at kMsgCreate and dropped at kMsgDestroy. The kind, text
// and enabled state are not copied here; they are read from the window whenever they are needed.
struct ButtonModel {
    Handle font = kNullHandle;
    uint32_t check = kUnchecked;
    // Set by a press or the space bar and cleared by the release. Losing the focus clears it too,
    // so a later release does not count as a click.
    bool pushed = false;
    bool focused = false;
    // The image handles are borrowed: kButtonSetImage swaps them and hands back the old one, and
    // nothing here deletes them.
    Handle icon = kNullHandle;
    Handle bitmap = kNullHandle;
};

ModelTable<ButtonModel> &models()
{
    // Allocated on first use and not deleted, so no destructor runs at program exit while windows
    // may still look up their models.
    static auto *t = new ModelTable<ButtonModel>;
    return *t;
}

uint32_t kind_of(Handle window) { return get_window_style(window) & kButtonKindMask; }

bool is_check_kind(uint32_t kind) { return kind == kButtonCheckBox || kind == kButtonAutoCheckBox; }
bool is_radio_kind(uint32_t kind) { return kind == kButtonRadio || kind == kButtonAutoRadio; }

/* The other automatic radios of window's group. */
std::vector<Handle> group_radios(Handle window)
{
    // With siblings A (kStyleGroup), B, C and D (kStyleGroup), a call for B walks back to A and
    // forward to D, which is left out, and returns A and C.
    std::vector<Handle> siblings = get_children(get_parent(window));
    auto self = std::find(siblings.begin(), siblings.end(), window);
    if (self == siblings.end())
        return {};
    auto begin = self;
    // The test includes the window itself, so a radio that carries kStyleGroup starts its own
    // group. Without such a sibling the group begins at the first child.
    while (begin != siblings.begin() && !(get_window_style(*begin) & kStyleGroup))
        --begin;
    // Starts one past the window, otherwise its own kStyleGroup would end the group at once.
    auto end = self + 1;
    while (end != siblings.end() && !(get_window_style(*end) & kStyleGroup))
        ++end;
    std::vector<Handle> out;
    // Other controls between the radios do not end the group; they are skipped. The class is
    // tested before the kind because the kind bits only have this meaning for buttons.
    for (auto it = begin; it != end; ++it)
        if (*it != window && get_window_class(*it) == kClassButton && kind_of(*it) == kButtonAutoRadio)
            out.push_back(*it);
    return out;
}

void set_check(Handle window, ButtonModel &m, uint32_t check)
{
    if (m.check != check) {
        m.check = check;
        invalidate_rect(window, nullptr, true);
    }
}

// The new check states are in place before the parent is notified, so a handler that queries the
// group sees the final result. Plain check boxes and plain radios keep their state here and leave
// any change to the parent.
void click(Handle window, ButtonModel &m)
{
    const uint32_t kind = kind_of(window);
    // An indeterminate box becomes checked, since anything other than kChecked turns to kChecked.
    if (kind == kButtonAutoCheckBox)
        set_check(window, m, m.check == kChecked ? kUnchecked : kChecked);
    if (kind == kButtonAutoRadio) {
        set_check(window, m, kChecked);
        // Each sibling has its own model, so it is changed through its own procedure.
        // kButtonSetCheck sends no kButtonClicked, so the parent hears of one click and not of
        // every radio that went off.
        for (Handle other : group_radios(window))
            send_message(other, kButtonSetCheck, kUnchecked, 0);
    }
    notify_command(window, kButtonClicked);
}

void paint_box(Handle dc, const Rect &box, bool radio, bool checked, bool enabled)
{
    ColorRef ink = system_color(enabled ? kColorWindowText : kColorGrayText);
    fill_color(dc, box, system_color(kColorWindow));
    if (radio) {
        Handle pen = gdi::create_pen(gdi::kPenSolid, 1, ink);
        Handle old_pen = gdi::select_object(dc, pen);
        // The null brush leaves the inside of the ellipse as filled above. The old brush and pen
        // go back into the dc before the new pen is deleted, because a pen must not be deleted
        // while it is selected.
        Handle old_brush = gdi::select_object(dc, gdi::stock_object(gdi::Stock::NullBrush));
        gdi::ellipse(dc, box.left, box.top, box.right, box.bottom);
        gdi::select_object(dc, old_brush);
        gdi::select_object(dc, old_pen);
        gdi::delete_object(pen);
        // In a box 13 wide, the inset of 4 leaves a mark 5 wide; the check box below uses 3, which
        // leaves 7.
        if (checked)
            fill_color(dc, Rect{box.left + 4, box.top + 4, box.right - 4, box.bottom - 4}, ink);
        return;
    }
    frame_rect(dc, box, ink);
    if (checked)
        fill_color(dc, Rect{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, ink);
}

void paint(Handle window, ButtonModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    const uint32_t style = get_window_style(window);
    const uint32_t kind = style & kButtonKindMask;
    const bool enabled = is_window_enabled(window);
    const Rect r = ps.client();
    std::u16string text = to_u16(get_window_text(window));
    TextMeasure measure(m.font);

    // The parent draws the whole button, background included. The info lives on this stack frame,
    // so the pointer is good only until send_message returns.
    if (kind == kButtonOwnerDraw) {
        DrawItemInfo info;
        info.kind = kOwnerDrawButton;
        info.id = get_window_id(window);
        info.item = 0;
        info.action = kDrawEntire;
        info.state = (m.pushed ? uint32_t(kDrawStateSelected) : 0u) | (m.focused ? uint32_t(kDrawStateFocus) : 0u) |
                     (enabled ? 0u : uint32_t(kDrawStateDisabled));
        info.control = window;
        info.dc = dc;
        info.rect = r;
        Handle parent = get_parent(window);
        if (parent != kNullHandle)
            send_message(parent, kMsgDrawItem, info.id, reinterpret_cast<intptr_t>(&info));
        return;
    }
    // A check box or radio with kButtonPushLike is drawn as a push button and also asks the parent
    // for its colours as one.
    const bool push_look = kind == kButtonPush || kind == kButtonDefaultPush ||
                           ((is_check_kind(kind) || is_radio_kind(kind)) && (style & kButtonPushLike));
    Handle brush = control_brush(window, dc, push_look ? kMsgCtlColorButton : kMsgCtlColorStatic, kColorButtonFace,
                                 kColorButtonText);
    gdi::fill_rect(dc, r, brush);
    // Must follow control_brush, so that the gray replaces the text colour chosen there.
    if (!enabled)
        gdi::set_text_color(dc, system_color(kColorGrayText));
    if (kind == kButtonGroupBox) {
        // The frame's top edge runs through the middle of the caption: text 16 high puts it at 8.
        int32_t top = measure.height() / 2;
        frame_rect(dc, Rect{r.left, r.top + top, r.right, r.bottom}, system_color(kColorButtonShadow));
        if (!text.empty()) {
            int32_t w = measure.width(text);
            // Clears the frame line behind the caption with 2 to spare on both sides. A caption 40
            // wide clears 8 to 52 and its text covers 10 to 50.
            gdi::fill_rect(dc, Rect{8, 0, 8 + w + 4, measure.height()}, brush);
            draw_text(dc, 10, 0, text, r);
        }
        return;
    }
    // kButtonIcon wins over kButtonBitmap. If the style asks for an image that has not been set,
    // the handle is null and the text is drawn instead.
    Handle image = (style & kButtonIcon) ? m.icon : (style & kButtonBitmap) ? m.bitmap : kNullHandle;
    if (push_look) {
        // A push-like check box or radio stays down as long as it is checked, not just during the
        // press.
        const bool down = m.pushed || ((is_check_kind(kind) || is_radio_kind(kind)) && m.check == kChecked);
        frame_rect(dc, r, system_color(down ? kColorWindowText : kColorButtonShadow));
        if (kind == kButtonDefaultPush)
            frame_rect(dc, Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, system_color(kColorWindowText));
        Rect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        if (down)
            inner = Rect{inner.left + 1, inner.top + 1, inner.right + 1, inner.bottom + 1};
        if (image != kNullHandle) {
            draw_image(dc, image, inner);
        } else {
            int32_t w = measure.width(text);
            draw_text(dc, inner.left + (inner.width() - w) / 2, inner.top + (inner.height() - measure.height()) / 2,
                      text, inner);
        }
        if (m.focused)
            gdi::draw_focus_rect(dc, Rect{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
        return;
    }
    // Check box or radio: the box at the left, centred vertically, then the
    // text or the image.
    const int32_t side = 13;
    // For a client area 20 high, (20 - 13) / 2 gives 3, so the box spans 3 to 16.
    Rect box{r.left, r.top + (r.height() - side) / 2, r.left + side, r.top + (r.height() - side) / 2 + side};
    paint_box(dc, box, is_radio_kind(kind), m.check == kChecked, enabled);
    Rect label{box.right + 4, r.top, r.right, r.bottom};
    if (image != kNullHandle)
        draw_image(dc, image, label);
    else
        draw_text(dc, label.left, r.top + (r.height() - measure.height()) / 2, text, label);
}

} // namespace

intptr_t button_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Handled before the lookup because no model exists yet. Messages that arrive before creation
    // or after kMsgDestroy find none and go to the default procedure.
    if (message == kMsgCreate) {
        models().make(window);
        return 0;
    }
    // This reference keeps the model alive for the whole call, even if the parent destroys the
    // button while handling kButtonClicked.
    std::shared_ptr<ButtonModel> m = models().get(window);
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
    // Reports the background as done, since painting fills the client area or leaves it to the
    // owner-draw parent.
    case kMsgEraseBackground:
        return 1;
    case kMsgSetText:
        default_window_proc(window, message, wparam, lparam);
        invalidate_rect(window, nullptr, true);
        return 1;
    case kMsgSetFocus:
        m->focused = true;
        invalidate_rect(window, nullptr, false);
        return 0;
    case kMsgKillFocus:
        m->focused = false;
        m->pushed = false;
        invalidate_rect(window, nullptr, false);
        return 0;
    case kMsgEnable:
        invalidate_rect(window, nullptr, true);
        return 0;
    case kMsgLeftButtonDown:
        if (kind_of(window) == kButtonGroupBox)
            return 0;
        set_focus(window);
        m->pushed = true;
        invalidate_rect(window, nullptr, false);
        return 0;
    case kMsgLeftButtonUp: {
        if (!m->pushed)
            return 0;
        // Cleared before the click, so a parent that asks for kButtonGetState while handling it no
        // longer sees the button pushed. A release outside the client area ends the press without
        // a click.
        m->pushed = false;
        invalidate_rect(window, nullptr, false);
        Rect r;
        get_client_rect(window, r);
        if (r.contains(param_x(lparam), param_y(lparam)))
            click(window, *m);
        return 0;
    }
    case kMsgKeyDown:
        // Key repeat merely sets the flag again; the click comes once, when the key goes up.
        if (wparam == kKeySpace && kind_of(window) != kButtonGroupBox) {
            m->pushed = true;
            invalidate_rect(window, nullptr, false);
        }
        return 0;
    case kMsgKeyUp:
        if (wparam == kKeySpace && m->pushed) {
            m->pushed = false;
            click(window, *m);
        }
        return 0;
    case kButtonGetCheck:
        return m->check;
    // Other kinds ignore this message, and unknown values count as kUnchecked. Neither the parent
    // nor the rest of the group is told, which click relies on.
    case kButtonSetCheck: {
        const uint32_t kind = kind_of(window);
        if (is_check_kind(kind) || is_radio_kind(kind))
            set_check(window, *m, uint32_t(wparam) == kChecked ? kChecked
                                  : uint32_t(wparam) == kIndeterminate ? kIndeterminate
                                                                       : kUnchecked);
        return 0;
    }
    case kButtonGetState:
        return m->check | (m->pushed ? kButtonPushed : 0u) | (m->focused ? 8u : 0u);
    case kButtonClick:
        click(window, *m);
        return 0;
    case kButtonSetImage: {
        Handle &slot = wparam == kImageIcon ? m->icon : m->bitmap;
        Handle old = slot;
        slot = Handle(lparam);
        invalidate_rect(window, nullptr, true);
        return intptr_t(old);
    }
    case kButtonGetImage:
        return intptr_t(wparam == kImageIcon ? m->icon : m->bitmap);
    case kButtonSetStyle: {
        uint32_t style = get_window_style(window);
        // Replaces the low 16 bits, which hold the button styles, and keeps the upper half:
        // 0x50010002 with wparam 3 becomes 0x50010003.
        set_window_style(window, (style & 0xFFFF0000u) | (uint32_t(wparam) & 0xFFFFu));
        if (lparam)
            invalidate_rect(window, nullptr, true);
        return 0;
    }
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
