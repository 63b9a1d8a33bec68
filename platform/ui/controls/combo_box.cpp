/*
 * combo_box.cpp - drop-down lists: a box showing the chosen entry and, when
 * opened, a list below it to choose another from.
 *
 * The open list is a popup list box of its own, placed under the box in
 * screen coordinates; a press on one of its rows chooses that entry and
 * closes it. The arrow keys on the closed box step through the entries.
 * Choices made by the user are reported with kComboSelChange; choices made
 * with kComboSetCurSel are not.
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

struct Entry {
    std::u16string text;
    intptr_t data = 0;
};

// State of one combo box. The current index is either -1 for no choice or a valid index into
// entries, and whatever adds or removes entries must keep it so.
struct ComboModel {
    Handle font = kNullHandle;
    std::vector<Entry> entries;
    int32_t current = -1;
    Handle drop = kNullHandle; // the open list, or none
    // The list's own procedure, saved when drop_proc replaces it. It stays set after closing,
    // because the list still gets messages while it is being destroyed.
    WindowProc drop_proc = nullptr;
    bool focused = false;
};

ModelTable<ComboModel> &models()
{
    static auto *t = new ModelTable<ComboModel>;
    return *t;
}

// Takes a signed index, so a wparam of -1 arrives as -1 and is refused.
bool valid(const ComboModel &m, intptr_t i) { return i >= 0 && i < intptr_t(m.entries.size()); }

void choose(Handle window, ComboModel &m, int32_t entry)
{
    // Callers may pass an index past either end. With 3 entries and the last one current, the down
    // key asks for 3 and nothing happens, not even a notification.
    if (!valid(m, entry) || entry == m.current)
        return;
    m.current = entry;
    invalidate_rect(window, nullptr, true);
    notify_command(window, kComboSelChange);
}

void close_drop(ComboModel &m)
{
    Handle drop = m.drop;
    // Cleared before destroy_window, so a nested call during the destruction finds no list and
    // does not destroy it twice.
    m.drop = kNullHandle;
    if (drop != kNullHandle)
        destroy_window(drop);
}

/* The open list's procedure: a press on a row chooses it. */
intptr_t drop_proc(Handle list, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Handle combo = Handle(get_window_user_data(list));
    std::shared_ptr<ComboModel> m = models().get(combo);
    // If the combo's model is already gone, the standard list box procedure takes the remaining
    // messages.
    WindowProc previous = m ? m->drop_proc : list_box_proc;
    // The list handles the message first, so that its selection already reflects the press or key
    // when it is read below.
    intptr_t result = call_window_proc(previous, list, message, wparam, lparam);
    if (m && message == kMsgLeftButtonDown) {
        // The row must be read before close_drop destroys the list. Rows are added in entry order,
        // so a row number serves directly as an entry index.
        int32_t row = int32_t(send_message(list, kListBoxGetCurSel, 0, 0));
        close_drop(*m);
        choose(combo, *m, row);
    } else if (m && message == kMsgKeyDown && (wparam == kKeyEscape || wparam == kKeyReturn)) {
        // Both keys close the list, but only Return takes over the selected row; Escape leaves the
        // choice as it was.
        int32_t row = int32_t(send_message(list, kListBoxGetCurSel, 0, 0));
        close_drop(*m);
        if (wparam == kKeyReturn)
            choose(combo, *m, row);
    }
    return result;
}

void open_drop(Handle window, ComboModel &m)
{
    if (m.drop != kNullHandle)
        return;
    Rect r;
    get_window_rect(window, r);
    TextMeasure measure(m.font);
    // An empty combo still opens one row high, and 20 entries give 8 rows. With text 16 high, 5
    // entries make a list of 5 * 18 + 2 = 92.
    int32_t rows = std::clamp(int32_t(m.entries.size()), 1, 8);
    CreateParams p;
    p.class_name = kClassListBox;
    p.style = kStylePopup | kStyleBorder;
    p.x = r.left;
    p.y = r.bottom;
    p.width = r.width();
    p.height = rows * (measure.height() + 2) + 2;
    Handle list = create_window(p);
    if (list == kNullHandle)
        return;
    send_message(list, kMsgSetFont, m.font, 0);
    // The converted string is a temporary that lasts until send_message returns, so the pointer is
    // good only during that call.
    for (const Entry &e : m.entries)
        send_message(list, kListBoxAddString, 0, reinterpret_cast<intptr_t>(to_u8(e.text).c_str()));
    send_message(list, kListBoxSetCurSel, uintptr_t(intptr_t(m.current)), 0);
    // The combo's handle must be stored before drop_proc is installed, since drop_proc uses it to
    // find the model. The filling above comes earlier still and goes straight to the list's own
    // procedure.
    set_window_user_data(list, intptr_t(window));
    m.drop_proc = set_window_proc(list, drop_proc);
    m.drop = list;
    show_window(list, kShowNormal);
}

void paint(Handle window, ComboModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    Handle brush = control_brush(window, dc, kMsgCtlColorEdit, kColorWindow, kColorWindowText);
    gdi::fill_rect(dc, ps.client(), brush);
    frame_rect(dc, ps.client(), system_color(kColorButtonShadow));
    if (!is_window_enabled(window))
        gdi::set_text_color(dc, system_color(kColorGrayText));
    TextMeasure measure(m.font);
    const Rect &c = ps.client();
    // The arrow button is as wide as the box is high, up to 17: a box 12 high gets 12, one 24 high
    // gets 17.
    const int32_t arrow = std::min(c.height(), 17);
    Rect text_box{c.left + 2, c.top, c.right - arrow, c.bottom};
    if (valid(m, m.current))
        draw_text(dc, text_box.left + 1, (c.height() - measure.height()) / 2, m.entries[size_t(m.current)].text,
                  text_box);
    // The drop-down button: a small downward triangle.
    Rect button{c.right - arrow, c.top, c.right, c.bottom};
    fill_color(dc, Rect{button.left, button.top + 1, button.right - 1, button.bottom - 1},
               system_color(kColorButtonFace));
    int32_t cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    // Four rows, each 1 high, with widths 7, 5, 3 and 1, centred on cx.
    for (int32_t i = 0; i < 4; ++i)
        fill_color(dc, Rect{cx - 3 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i}, system_color(kColorButtonText));
    if (m.focused)
        gdi::draw_focus_rect(dc, Rect{text_box.left, text_box.top + 2, text_box.right, text_box.bottom - 2});
}

intptr_t insert(Handle window, ComboModel &m, intptr_t at, const char *text)
{
    Entry e;
    e.text = to_u16(text ? text : "");
    // A negative or too large position appends. A null text becomes an empty entry.
    size_t pos = (at < 0 || at > intptr_t(m.entries.size())) ? m.entries.size() : size_t(at);
    m.entries.insert(m.entries.begin() + ptrdiff_t(pos), std::move(e));
    // Keeps the choice on the same entry: with entry 2 current, inserting at 1 moves it to 3. No
    // choice (-1) and appending leave it alone.
    if (m.current >= int32_t(pos))
        ++m.current;
    invalidate_rect(window, nullptr, true);
    return intptr_t(pos);
}

} // namespace

intptr_t combo_box_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kMsgCreate) {
        models().make(window);
        return 0;
    }
    std::shared_ptr<ComboModel> m = models().get(window);
    if (!m)
        return default_window_proc(window, message, wparam, lparam);
    intptr_t result = 0;
    if (handle_font_message(m->font, window, message, wparam, lparam, &result))
        return result;
    switch (message) {
    case kMsgDestroy:
        // The list is a separate popup, so it is closed here. This comes before the model is
        // dropped, so that drop_proc can still find the saved procedure.
        close_drop(*m);
        models().drop(window);
        return 0;
    case kMsgPaint:
        paint(window, *m);
        return 0;
    case kMsgEraseBackground:
        return 1;
    case kMsgEnable:
        // A disabled combo must not keep a list open from which the user could still choose.
        if (!wparam)
            close_drop(*m);
        invalidate_rect(window, nullptr, true);
        return 0;
    case kMsgSetFocus:
    case kMsgKillFocus:
        m->focused = message == kMsgSetFocus;
        invalidate_rect(window, nullptr, false);
        return 0;
    case kMsgLeftButtonDown:
        set_focus(window);
        if (m->drop != kNullHandle)
            close_drop(*m);
        else
            open_drop(window, *m);
        return 0;
    case kMsgKeyDown:
        // With nothing chosen, either arrow key picks entry 0. At entry 0 the up key asks for 0
        // again, which choose ignores.
        if (wparam == kKeyUp)
            choose(window, *m, m->current <= 0 ? 0 : m->current - 1);
        else if (wparam == kKeyDown)
            choose(window, *m, m->current + 1);
        else if (wparam == kKeyF1 + 3) // F4 opens or closes the list
            m->drop != kNullHandle ? close_drop(*m) : open_drop(window, *m);
        return 0;
    case kComboAddString:
        return insert(window, *m, -1, reinterpret_cast<const char *>(lparam));
    case kComboInsertString:
        return insert(window, *m, intptr_t(wparam), reinterpret_cast<const char *>(lparam));
    case kComboDeleteString: {
        if (!valid(*m, intptr_t(wparam)))
            return -1;
        m->entries.erase(m->entries.begin() + ptrdiff_t(wparam));
        // Deleting the chosen entry leaves no choice, and the parent is not notified. Deleting an
        // earlier one shifts the index: with 3 current, removing 1 gives 2.
        if (m->current == int32_t(wparam))
            m->current = -1;
        else if (m->current > int32_t(wparam))
            --m->current;
        invalidate_rect(window, nullptr, true);
        return intptr_t(m->entries.size());
    }
    case kComboResetContent:
        // The rows of an open list would no longer match any entry.
        close_drop(*m);
        m->entries.clear();
        m->current = -1;
        invalidate_rect(window, nullptr, true);
        return 0;
    case kComboGetCount:
        return intptr_t(m->entries.size());
    case kComboSetCurSel: {
        intptr_t e = intptr_t(wparam);
        // An index out of range clears the choice and returns -1. This sets the index directly
        // rather than through choose, which would notify the parent.
        m->current = valid(*m, e) ? int32_t(e) : -1;
        invalidate_rect(window, nullptr, true);
        return valid(*m, e) ? e : -1;
    }
    case kComboGetCurSel:
        return m->current;
    case kComboGetLBText: {
        if (!valid(*m, intptr_t(wparam)))
            return -1;
        // lparam points to a std::string, not a character buffer, and may be null to ask for the
        // length alone. The length counts UTF-16 units while the string receives UTF-8, so "é"
        // returns 1 but stores 2 bytes.
        if (auto *out = reinterpret_cast<std::string *>(lparam))
            *out = to_u8(m->entries[wparam].text);
        return intptr_t(m->entries[wparam].text.size());
    }
    case kComboSetItemData:
        if (!valid(*m, intptr_t(wparam)))
            return -1;
        m->entries[wparam].data = lparam;
        return 0;
    case kComboGetItemData:
        // A bad index gives -1, which looks the same as an entry whose stored data is -1.
        return valid(*m, intptr_t(wparam)) ? m->entries[wparam].data : -1;
    case kComboShowDropDown:
        // Either call does nothing if the list is already in the requested state.
        wparam ? open_drop(window, *m) : close_drop(*m);
        return 1;
    case kComboGetDroppedState:
        return m->drop != kNullHandle ? 1 : 0;
    case kComboGetListWindow:
        return intptr_t(m->drop);
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
