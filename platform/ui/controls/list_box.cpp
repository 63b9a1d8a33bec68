/*
 * list_box.cpp - list boxes: rows of text with item data, single,
 * multiple or extended selection, and rows the parent draws itself.
 *
 * An owner-drawn list (kListBoxOwnerDrawFixed) asks its parent once, when
 * it is made, for the height of its rows (kMsgMeasureItem) and has each
 * visible row drawn by the parent (kMsgDrawItem). Rows that carry item data
 * are announced to the parent as they go (kMsgDeleteItem), so the parent can
 * free what the data names. Selection changes made by the user are reported
 * with kListBoxSelChange when the list has kListBoxNotify; changes made by
 * messages are not.
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

struct Row {
    std::u16string text;
    // Zero means no data, and such a row goes without a kMsgDeleteItem.
    intptr_t data = 0;
    // Holds the selection in every mode; in a single-selection list select_single keeps it in step
    // with current.
    bool selected = false;
};

struct ListBoxModel {
    Handle font = kNullHandle;
    std::vector<Row> rows;
    // -1 when no row is selected. Presses in multiple and extended lists leave it alone and use
    // the rows' own flags.
    int32_t current = -1; // single selection
    int32_t caret = 0;    // the row with the focus
    int32_t anchor = 0;   // start of a shift-extended range
    // Index of the row at the top edge. Painting, hit testing and item rectangles all count from
    // it.
    int32_t top = 0;
    int32_t item_height = 0;
    bool focused = false;
    ClickTimer clicks;
};

uint32_t style_of(Handle w) { return get_window_style(w); }
bool multiple(Handle w) { return (style_of(w) & (kListBoxMultipleSel | kListBoxExtendedSel)) != 0; }
bool owner_drawn(Handle w) { return (style_of(w) & kListBoxOwnerDrawFixed) != 0; }

int32_t count(const ListBoxModel &m) { return int32_t(m.rows.size()); }
// Takes the full width of a message parameter, so a value is tested before it is narrowed to
// int32_t. A huge wparam turns negative in the cast and fails too.
bool valid_row(const ListBoxModel &m, intptr_t row) { return row >= 0 && row < intptr_t(m.rows.size()); }

// The index is the row's place before it was removed. The info is a local, so the parent may use
// the pointer only during the call.
void tell_deleted(Handle window, const Row &row, int32_t index)
{
    if (row.data == 0)
        return;
    DeleteItemInfo info;
    info.kind = kOwnerDrawListBox;
    info.id = get_window_id(window);
    info.item = index;
    info.control = window;
    info.data = row.data;
    Handle parent = get_parent(window);
    if (parent != kNullHandle)
        send_message(parent, kMsgDeleteItem, info.id, reinterpret_cast<intptr_t>(&info));
}

// Reports a press whether or not it changed anything: pressing the selected row of a
// single-selection list again sends kListBoxSelChange again.
void user_changed(Handle window)
{
    invalidate_rect(window, nullptr, true);
    if (style_of(window) & kListBoxNotify)
        notify_command(window, kListBoxSelChange);
}

void select_single(ListBoxModel &m, int32_t row)
{
    // A row of -1 clears every flag and leaves the caret where it was, so the keys go on from the
    // same place.
    m.current = row;
    for (int32_t i = 0; i < count(m); ++i)
        m.rows[size_t(i)].selected = i == row;
    if (row >= 0)
        m.caret = row;
}

void paint(Handle window, ListBoxModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    Handle brush = control_brush(window, dc, kMsgCtlColorListBox, kColorWindow, kColorWindowText);
    gdi::fill_rect(dc, ps.client(), brush);
    const bool enabled = is_window_enabled(window);
    Handle parent = get_parent(window);
    // Goes on until a row starts at or below the client's bottom, so a partly visible last row is
    // still drawn. With rows 16 high in a client 40 high, those at 0, 16 and 32 are drawn and the
    // one at 48 ends the loop.
    for (int32_t i = m.top; i < count(m); ++i) {
        Rect r{0, (i - m.top) * m.item_height, ps.client().right, (i - m.top + 1) * m.item_height};
        if (r.top >= ps.client().bottom)
            break;
        const Row &row = m.rows[size_t(i)];
        if (owner_drawn(window)) {
            DrawItemInfo info;
            info.kind = kOwnerDrawListBox;
            info.id = get_window_id(window);
            info.item = i;
            info.action = kDrawEntire;
            // The parent learns of selection, focus and disabling from these bits alone, and they
            // can be combined.
            info.state = (row.selected ? uint32_t(kDrawStateSelected) : 0u) |
                         (m.focused && i == m.caret ? uint32_t(kDrawStateFocus) : 0u) |
                         (enabled ? 0u : uint32_t(kDrawStateDisabled));
            info.control = window;
            info.dc = dc;
            info.rect = r;
            info.data = row.data;
            if (parent != kNullHandle)
                send_message(parent, kMsgDrawItem, info.id, reinterpret_cast<intptr_t>(&info));
            // Nothing is drawn over the owner's row, so highlight and focus are left to the
            // parent.
            continue;
        }
        // The text colour is set for each row, since the DC would otherwise keep the previous
        // row's. A selected row keeps its highlight even in a disabled list.
        if (row.selected) {
            fill_color(dc, r, system_color(kColorHighlight));
            gdi::set_text_color(dc, system_color(kColorHighlightText));
        } else {
            gdi::set_text_color(dc, system_color(enabled ? kColorWindowText : kColorGrayText));
        }
        draw_text(dc, r.left + 2, r.top + 1, row.text, r);
        // The row the keys move from shows the focus.
        if (m.focused && i == m.caret)
            gdi::draw_focus_rect(dc, r);
    }
    // A list with the focus and no rows shows it around its first row.
    if (m.focused && count(m) == 0 && !owner_drawn(window))
        gdi::draw_focus_rect(dc, Rect{0, 0, ps.client().right, m.item_height});
}

/* A press on a row, with the modifiers of the mouse message. */
void press_row(Handle window, ListBoxModel &m, int32_t row, uint32_t flags)
{
    // A press below the last row changes nothing and sends nothing.
    if (!valid_row(m, row))
        return;
    const uint32_t style = style_of(window);
    // Tested first, so a list with both selection styles toggles rows and ignores Shift and
    // Control.
    if (style & kListBoxMultipleSel) {
        m.rows[size_t(row)].selected = !m.rows[size_t(row)].selected;
        m.caret = m.anchor = row;
    } else if (style & kListBoxExtendedSel) {
        // The anchor stays put, so repeated Shift presses stretch from the same row: with anchor
        // 2, a press on 5 selects 2 to 5 and then one on 0 selects 0 to 2. Shift wins when Control
        // is held too.
        if (flags & kMouseShift) {
            int32_t a = std::min(m.anchor, row), b = std::max(m.anchor, row);
            for (int32_t i = 0; i < count(m); ++i)
                m.rows[size_t(i)].selected = (i >= a && i <= b);
        } else if (flags & kMouseControl) {
            m.rows[size_t(row)].selected = !m.rows[size_t(row)].selected;
            m.anchor = row;
        } else {
            // A plain press drops every other selection and starts the next range here.
            for (Row &r : m.rows)
                r.selected = false;
            m.rows[size_t(row)].selected = true;
            m.anchor = row;
        }
        m.caret = row;
    } else {
        select_single(m, row);
    }
    user_changed(window);
}

// Returns the row's index. Any position outside 0 to the row count appends, which is how
// kListBoxAddString uses -1, and null text makes an empty row.
intptr_t insert_row(Handle window, ListBoxModel &m, intptr_t at, const char *text)
{
    Row row;
    row.text = to_u16(text ? text : "");
    size_t pos = (at < 0 || at > intptr_t(m.rows.size())) ? m.rows.size() : size_t(at);
    m.rows.insert(m.rows.begin() + ptrdiff_t(pos), std::move(row));
    // Keeps current on the same row: with current at 3, an insert at 1 makes it 4 and one at 4
    // leaves it. No selection, -1, is never raised.
    if (m.current >= int32_t(pos))
        ++m.current;
    invalidate_rect(window, nullptr, true);
    return intptr_t(pos);
}

/* The row height of the dialog font, or the owner's answer to the
 * measuring question for an owner-drawn list. */
void created(Handle window, ListBoxModel &m)
{
    TextMeasure measure(kNullHandle);
    m.item_height = measure.height() + 2;
    if (owner_drawn(window)) {
        MeasureItemInfo info;
        info.kind = kOwnerDrawListBox;
        info.id = get_window_id(window);
        info.item = 0;
        // Filled in beforehand, so a parent that does not answer leaves the default height in
        // place.
        info.height = m.item_height;
        Handle parent = get_parent(window);
        if (parent != kNullHandle)
            send_message(parent, kMsgMeasureItem, info.id, reinterpret_cast<intptr_t>(&info));
        // Zero or negative answers are ignored and large ones cut to 65280. kListBoxSetItemHeight
        // has the same limit but refuses what lies beyond it.
        if (info.height > 0)
            m.item_height = std::min(info.height, 255 * 256);
    }
}

/* A new font sets the row height, except where the owner measures rows. */
void font_set(Handle window, ListBoxModel &m)
{
    if (owner_drawn(window))
        return;
    TextMeasure measure(m.font);
    m.item_height = measure.height() + 2;
}

/* The owner hears of every row that goes with the list. */
void destroying(Handle window, ListBoxModel &m)
{
    for (size_t i = 0; i < m.rows.size(); ++i)
        tell_deleted(window, m.rows[i], int32_t(i));
}

// The hooks common_control_message is given for this control; the switch in list_box_proc deals
// with the rest.
const ControlTraits<ListBoxModel> kTraits{.paint = paint, .created = created, .font_set = font_set,
                                          .destroying = destroying, .focused = &ListBoxModel::focused};

} // namespace

intptr_t list_box_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    // A null model means the message is already answered and result holds the reply. Otherwise the
    // shared pointer keeps the model alive even if a parent destroys the window while being
    // notified.
    std::shared_ptr<ListBoxModel> m = common_control_message(kTraits, window, message, wparam, lparam, &result);
    if (!m)
        return result;
    switch (message) {
    case kMsgEnable:
        invalidate_rect(window, nullptr, true);
        return 0;
    case kMsgLeftButtonDown: {
        set_focus(window);
        // With top at 5 and rows 16 high, a press at y = 40 hits row 7. The max avoids dividing by
        // a height of zero; rows past the end are caught by press_row.
        int32_t row = m->top + param_y(lparam) / std::max(1, m->item_height);
        bool twice = m->clicks.press(Point{param_x(lparam), param_y(lparam)});
        press_row(window, *m, row, uint32_t(wparam));
        // The row is checked again because the parent, told of the selection change just before,
        // may have removed rows. The double click thus comes after that change.
        if (twice && valid_row(*m, row) && (style_of(window) & kListBoxNotify))
            notify_command(window, kListBoxDoubleClick);
        return 0;
    }
    case kMsgKeyDown: {
        // Keys move from the caret, not from current, so they work with nothing selected.
        int32_t row = m->caret;
        if (wparam == kKeyUp)
            --row;
        else if (wparam == kKeyDown)
            ++row;
        else if (wparam == kKeyHome)
            row = 0;
        else if (wparam == kKeyEnd)
            row = count(*m) - 1;
        else if (wparam == kKeySpace && multiple(window)) {
            // Passed as a Control press so that an extended list toggles this one row and keeps
            // the others.
            press_row(window, *m, m->caret, kMouseControl);
            return 0;
        } else
            return 0;
        // Up from row 0, Down from the last row and any move in an empty list end here, with no
        // repaint or notification.
        if (!valid_row(*m, row))
            return 0;
        // In these lists the arrows move only the focus and leave the selection to Space; in a
        // single-selection list they select and report.
        if (multiple(window)) {
            m->caret = row;
            invalidate_rect(window, nullptr, true);
        } else {
            press_row(window, *m, row, 0);
        }
        return 0;
    }
    case kListBoxAddString:
        return insert_row(window, *m, -1, reinterpret_cast<const char *>(lparam));
    case kListBoxInsertString:
        return insert_row(window, *m, intptr_t(wparam), reinterpret_cast<const char *>(lparam));
    case kListBoxDeleteString: {
        if (!valid_row(*m, intptr_t(wparam)))
            return -1;
        size_t row = wparam;
        // Copied out so that the row is already gone when the parent hears of it; a parent that
        // asks for the count then gets the new one.
        Row gone = m->rows[row];
        m->rows.erase(m->rows.begin() + ptrdiff_t(row));
        tell_deleted(window, gone, int32_t(row));
        // With current at 4, deleting row 2 makes it 3, and deleting row 4 leaves nothing
        // selected.
        if (m->current == int32_t(row))
            m->current = -1;
        else if (m->current > int32_t(row))
            --m->current;
        // The inner max keeps the upper bound at 0 for an empty list; std::clamp needs it no lower
        // than the lower bound.
        m->caret = std::clamp(m->caret, 0, std::max(0, count(*m) - 1));
        invalidate_rect(window, nullptr, true);
        return count(*m);
    }
    case kListBoxResetContent: {
        std::vector<Row> gone;
        // The list is emptied before the parent is told, so a parent that adds or queries rows
        // meanwhile does not disturb the loop.
        gone.swap(m->rows);
        m->current = -1;
        m->caret = m->anchor = m->top = 0;
        for (size_t i = 0; i < gone.size(); ++i)
            tell_deleted(window, gone[i], int32_t(i));
        invalidate_rect(window, nullptr, true);
        return 0;
    }
    case kListBoxGetCount:
        return count(*m);
    case kListBoxSetCurSel: {
        if (multiple(window))
            return -1;
        intptr_t row = intptr_t(wparam);
        // Any invalid row clears the selection and returns -1, so -1 is also the way to deselect.
        select_single(*m, valid_row(*m, row) ? int32_t(row) : -1);
        invalidate_rect(window, nullptr, true);
        return valid_row(*m, row) ? row : -1;
    }
    case kListBoxGetCurSel:
        // Lists with several selections answer with the caret row, selected or not, or -1 when
        // empty.
        if (multiple(window))
            return m->caret < count(*m) ? m->caret : -1;
        return m->current;
    case kListBoxSetSel: {
        if (!multiple(window))
            return -1;
        intptr_t row = lparam;
        // Here the row comes in lparam and the new state in wparam; row -1 means every row. Caret
        // and anchor do not move.
        if (row == -1) {
            for (Row &r : m->rows)
                r.selected = wparam != 0;
        } else if (valid_row(*m, row)) {
            m->rows[size_t(row)].selected = wparam != 0;
        } else {
            return -1;
        }
        invalidate_rect(window, nullptr, true);
        return 0;
    }
    case kListBoxGetSel:
        return valid_row(*m, intptr_t(wparam)) && m->rows[wparam].selected ? 1 : 0;
    case kListBoxGetSelCount: {
        if (!multiple(window))
            return -1;
        return std::count_if(m->rows.begin(), m->rows.end(), [](const Row &r) { return r.selected; });
    }
    case kListBoxGetSelItems: {
        if (!multiple(window))
            return -1;
        auto *out = reinterpret_cast<int32_t *>(lparam);
        // Null output leaves no room, so nothing is written and the result is 0. Otherwise at most
        // wparam indexes are written, in ascending order.
        size_t room = out ? wparam : 0, n = 0;
        for (size_t i = 0; i < m->rows.size() && n < room; ++i)
            if (m->rows[i].selected)
                out[n++] = int32_t(i);
        return intptr_t(n);
    }
    case kListBoxSetItemData:
        if (!valid_row(*m, intptr_t(wparam)))
            return -1;
        // Old data is replaced without a kMsgDeleteItem, which is sent only when a row goes.
        m->rows[wparam].data = lparam;
        return 0;
    case kListBoxGetItemData:
        return valid_row(*m, intptr_t(wparam)) ? m->rows[wparam].data : -1;
    case kListBoxGetText: {
        if (!valid_row(*m, intptr_t(wparam)))
            return -1;
        // The output may be null to ask for the length alone. That length counts UTF-16 units
        // while the text is handed over as UTF-8, so a lone é returns 1 but fills 2 bytes.
        if (auto *out = reinterpret_cast<std::string *>(lparam))
            *out = to_u8(m->rows[wparam].text);
        return intptr_t(m->rows[wparam].text.size());
    }
    case kListBoxSetItemHeight:
        if (lparam <= 0 || lparam > 255 * 256)
            return -1;
        m->item_height = int32_t(lparam);
        invalidate_rect(window, nullptr, true);
        return 0;
    case kListBoxGetItemHeight:
        return m->item_height;
    case kListBoxGetItemRect: {
        auto *out = reinterpret_cast<Rect *>(lparam);
        if (!out || !valid_row(*m, intptr_t(wparam)))
            return -1;
        Rect c;
        get_client_rect(window, c);
        // Rows above the top get a negative y: with top at 5 and rows 16 high, row 3 is at -32. A
        // row need not be visible to be answered for.
        int32_t y = (int32_t(wparam) - m->top) * m->item_height;
        *out = Rect{0, y, c.right, y + m->item_height};
        return 0;
    }
    case kListBoxGetTopIndex:
        return m->top;
    case kListBoxSetTopIndex:
        // Any existing row may be put at the top, even the last one, with empty space below it.
        if (!valid_row(*m, intptr_t(wparam)))
            return -1;
        m->top = int32_t(wparam);
        invalidate_rect(window, nullptr, true);
        return 0;
    case kListBoxGetCaretIndex:
        return m->caret;
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
