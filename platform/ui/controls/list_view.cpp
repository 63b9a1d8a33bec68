/*
 * list_view.cpp - list views in report form: rows of texts under named
 * columns, each row with its state (selected, focused) and a parameter.
 *
 * A press on a row selects it (alone, or turned over with the control key
 * unless the list takes one selection only) and gives it the focus; every
 * change of a row's state is reported (kNotifyListViewItemChanged), then the
 * press itself (kNotifyClick, kNotifyDoubleClick or kNotifyRightClick).
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

// Keeps a model of columns and rows for each list view window and answers the window's messages
// from it. list_view_proc makes the model on the create message, looks it up for later messages
// and drops it on destroy. Mouse presses go to press, which finds the row with row_at and changes
// states. Once a row is inserted, its state bits change through set_state, which stores the new
// state, asks for a repaint and tells the parent, in that order. Painting and hit testing share
// the top row and the row and header heights, so they must keep using the same values.
struct Column {
    std::u16string text;
    int32_t width = 0;
};

// texts can be shorter or longer than the column list, because a text may be set for a column that
// does not exist yet, so its size is checked before a cell is read. param is kept for the caller
// and handed back unchanged.
struct Row {
    std::vector<std::u16string> texts; // one per column
    uint32_t state = 0;
    intptr_t param = 0;
};

struct ListViewModel {
    Handle font = kNullHandle;
    std::vector<Column> columns;
    std::vector<Row> rows;
    // Index of the first row painted below the header. Deleting rows clamps it, and it is 0 in an
    // empty list.
    int32_t top = 0;
    // Whether the window itself has the keyboard focus. The focused row is marked separately, by
    // kListViewFocused in its own state.
    bool focused = false;
    ClickTimer clicks;
};

ModelTable<ListViewModel> &models()
{
    // Allocated once and never freed, so no static destructor takes the table away at exit.
    static auto *t = new ModelTable<ListViewModel>;
    return *t;
}

// The state bits this control keeps; other bits in a caller's state mask are dropped before a row
// is changed.
constexpr uint32_t kStateMask = kListViewFocused | kListViewSelected;

// The row is signed so that a message parameter of -1, cast to intptr_t, is refused here instead
// of becoming a huge index.
bool valid(const ListViewModel &m, intptr_t row) { return row >= 0 && row < intptr_t(m.rows.size()); }

int32_t row_height(const ListViewModel &m)
{
    TextMeasure measure(m.font);
    // The extra 4 pixels leave room around the text, which is drawn 2 pixels below the top of its
    // row.
    return measure.height() + 4;
}

int32_t header_height(Handle window, const ListViewModel &m)
{
    // Without a header the height is 0, so rows start at the top edge and paint skips the header
    // cells.
    return (get_window_style(window) & kListViewNoColumnHeader) ? 0 : row_height(m);
}

/* Sets a row's state bits under mask and reports a change. */
void set_state(Handle window, ListViewModel &m, int32_t row, uint32_t state, uint32_t mask)
{
    Row &r = m.rows[size_t(row)];
    // Bits outside mask survive. A row that is selected and focused, given state 0 under mask
    // kListViewSelected, ends up focused only.
    uint32_t next = (r.state & ~mask) | (state & mask);
    // Setting a state the row already has causes neither a repaint nor a notification, so callers
    // can sweep over all rows freely.
    if (next == r.state)
        return;
    ListViewNotify n;
    n.item = row;
    n.old_state = r.state;
    n.new_state = next;
    // Stored before the parent is told, so a handler that asks for the item's state gets the new
    // one. r is not used after the notification.
    r.state = next;
    invalidate_rect(window, nullptr, true);
    notify_parent(window, n.header, kNotifyListViewItemChanged);
}

void paint(Handle window, ListViewModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    Handle brush = control_brush(window, dc, kMsgCtlColorListBox, kColorWindow, kColorWindowText);
    gdi::fill_rect(dc, ps.client(), brush);
    const int32_t h = row_height(m), head = header_height(window, m);
    if (head > 0) {
        int32_t x = 0;
        for (const Column &c : m.columns) {
            Rect cell{x, 0, x + c.width, head};
            fill_color(dc, cell, system_color(kColorButtonFace));
            frame_rect(dc, cell, system_color(kColorButtonShadow));
            draw_text(dc, x + 4, 2, c.text, cell);
            x += c.width;
        }
    }
    // Without the focus the selection is hidden, not cleared: the state bits stay, and the
    // highlight returns with the focus.
    const bool show_selection = m.focused || (get_window_style(window) & kListViewShowSelAlways);
    for (int32_t i = m.top; i < int32_t(m.rows.size()); ++i) {
        int32_t y = head + (i - m.top) * h;
        // Rows follow each other downwards, so the first one starting at or below the bottom edge
        // ends the painting. A row cut off by the edge is still drawn.
        if (y >= ps.client().bottom)
            break;
        const Row &row = m.rows[size_t(i)];
        Rect line{0, y, ps.client().right, y + h};
        bool selected = (row.state & kListViewSelected) && show_selection;
        if (selected)
            fill_color(dc, line, system_color(kColorHighlight));
        gdi::set_text_color(dc, system_color(selected ? kColorHighlightText : kColorWindowText));
        int32_t x = 0;
        for (size_t c = 0; c < m.columns.size(); ++c) {
            Rect cell{x, y, x + m.columns[c].width, y + h};
            // A row with fewer texts than there are columns leaves the remaining cells blank.
            if (c < row.texts.size())
                draw_text(dc, x + 4, y + 2, row.texts[c], cell);
            x += m.columns[c].width;
        }
        if (m.focused && (row.state & kListViewFocused))
            gdi::draw_focus_rect(dc, line);
    }
}

int32_t row_at(Handle window, ListViewModel &m, Point p)
{
    int32_t y = p.y - header_height(window, m);
    // Needed because integer division rounds towards zero: a point 5 pixels above the first row
    // would give -5 / 20 = 0 and hit the top row.
    if (y < 0)
        return -1;
    // With top 3, a header of 20 and rows of 20, a point at y 65 gives 45 / 20 = 2 and so row 5.
    // The x position is not looked at, so a point to the right of the last column still hits the
    // row.
    int32_t row = m.top + y / row_height(m);
    return valid(m, row) ? row : -1;
}

void press(Handle window, ListViewModel &m, Point p, uint32_t flags, int32_t code)
{
    set_focus(window);
    int32_t row = row_at(window, m, p);
    const bool single = (get_window_style(window) & kListViewSingleSel) != 0;
    // A press on no row leaves every state as it is, but the click is still reported, with item
    // -1.
    if (row >= 0) {
        // A right press never toggles, even with the control key down; it selects the row alone.
        const bool toggle = (flags & kMouseControl) && !single && code != kNotifyRightClick;
        for (int32_t i = 0; i < int32_t(m.rows.size()); ++i) {
            if (i == row)
                continue;
            // Selection and focus are cleared in separate calls, so a row that loses both is
            // reported twice. When toggling, the other rows keep their selection and lose only the
            // focus.
            if (!toggle)
                set_state(window, m, i, 0, kListViewSelected);
            set_state(window, m, i, 0, kListViewFocused);
        }
        // Toggling a row that is already selected leaves it focused but no longer selected.
        bool now = toggle ? !(m.rows[size_t(row)].state & kListViewSelected) : true;
        set_state(window, m, row, (now ? uint32_t(kListViewSelected) : 0u) | kListViewFocused, kStateMask);
    }
    // Sent last, so the parent has heard of the state changes by the time it handles the click.
    ListViewActivate a;
    a.item = row;
    a.point = p;
    notify_parent(window, a.header, code);
}

} // namespace

intptr_t list_view_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == kMsgCreate) {
        // Must come before the lookup below, which sends messages for a window without a model to
        // the default procedure.
        models().make(window);
        return 0;
    }
    // The shared pointer keeps the model alive until this call returns, even if the window is
    // destroyed meanwhile by a notification handler.
    std::shared_ptr<ListViewModel> m = models().get(window);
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
    // Reports the background as erased, because paint fills the whole client area itself.
    case kMsgEraseBackground:
        return 1;
    case kMsgSetFocus:
    case kMsgKillFocus:
        m->focused = message == kMsgSetFocus;
        invalidate_rect(window, nullptr, false);
        return 0;
    case kMsgLeftButtonDown: {
        Point p{param_x(lparam), param_y(lparam)};
        // Only left presses feed the click timer. The second press of a double click runs through
        // press like the first, so with the control key down it turns the row's selection back.
        bool twice = m->clicks.press(p);
        press(window, *m, p, uint32_t(wparam), twice ? kNotifyDoubleClick : kNotifyClick);
        return 0;
    }
    case kMsgRightButtonDown:
        press(window, *m, Point{param_x(lparam), param_y(lparam)}, uint32_t(wparam), kNotifyRightClick);
        return 0;
    case kMsgKeyDown: {
        int32_t focus = -1;
        for (int32_t i = 0; i < int32_t(m->rows.size()); ++i)
            if (m->rows[size_t(i)].state & kListViewFocused)
                focus = i;
        // -2 marks keys that do not move the focus. With no focused row focus is -1, so down goes
        // to row 0, while up gives -2 and does nothing. Steps past either end fail valid.
        int32_t row = wparam == kKeyUp ? focus - 1 : wparam == kKeyDown ? focus + 1 : -2;
        if (row == -2 || !valid(*m, row))
            return 0;
        // The other rows are cleared first, so the parent hears of the row losing its state before
        // the one gaining it.
        for (int32_t i = 0; i < int32_t(m->rows.size()); ++i)
            if (i != row)
                set_state(window, *m, i, 0, kStateMask);
        set_state(window, *m, row, kStateMask, kStateMask);
        return 0;
    }
    case kListViewInsertColumn: {
        const auto *c = reinterpret_cast<const ListViewColumn *>(lparam);
        if (!c)
            return -1;
        // A position past the end appends the column, and the position really used is returned.
        size_t at = std::min<size_t>(wparam, m->columns.size());
        m->columns.insert(m->columns.begin() + ptrdiff_t(at), Column{to_u16(c->text), std::max(0, c->width)});
        // Shifts the texts so they stay under their columns. Rows too short to reach the new
        // column need no change.
        for (Row &r : m->rows)
            if (at <= r.texts.size())
                r.texts.insert(r.texts.begin() + ptrdiff_t(at), std::u16string());
        invalidate_rect(window, nullptr, true);
        return intptr_t(at);
    }
    case kListViewSetColumnWidth:
        if (wparam >= m->columns.size())
            return 0;
        m->columns[wparam].width = std::max<int32_t>(0, int32_t(lparam));
        invalidate_rect(window, nullptr, true);
        return 1;
    case kListViewGetColumnWidth:
        return wparam < m->columns.size() ? m->columns[wparam].width : 0;
    case kListViewGetColumnCount:
        return intptr_t(m->columns.size());
    case kListViewInsertItem: {
        const auto *item = reinterpret_cast<const ListViewItem *>(lparam);
        if (!item || item->item < 0)
            return -1;
        Row r;
        // At least one text exists even before any column does, so the item's own text always has
        // a place at index 0.
        r.texts.resize(std::max<size_t>(1, m->columns.size()));
        r.texts[0] = to_u16(item->text);
        // The initial state is stored directly, so inserting a selected row sends no state
        // notification.
        r.state = item->state & item->state_mask & kStateMask;
        r.param = item->param;
        size_t at = std::min<size_t>(size_t(item->item), m->rows.size());
        m->rows.insert(m->rows.begin() + ptrdiff_t(at), std::move(r));
        invalidate_rect(window, nullptr, true);
        return intptr_t(at);
    }
    case kListViewSetItemText: {
        const auto *item = reinterpret_cast<const ListViewItem *>(lparam);
        // The limit of 255 bounds the resize below to 256 texts a row.
        if (!item || !valid(*m, intptr_t(wparam)) || item->sub_item < 0 || item->sub_item > 255)
            return 0;
        Row &r = m->rows[wparam];
        if (size_t(item->sub_item) >= r.texts.size())
            r.texts.resize(size_t(item->sub_item) + 1);
        r.texts[size_t(item->sub_item)] = to_u16(item->text);
        invalidate_rect(window, nullptr, true);
        return 1;
    }
    case kListViewGetItemText: {
        auto *item = reinterpret_cast<ListViewItem *>(lparam);
        if (!item)
            return 0;
        // Cleared first, so the caller gets an empty text and 0 for a bad row or sub-item.
        item->text.clear();
        if (!valid(*m, intptr_t(wparam)) || item->sub_item < 0)
            return 0;
        const Row &r = m->rows[wparam];
        if (size_t(item->sub_item) < r.texts.size())
            item->text = to_u8(r.texts[size_t(item->sub_item)]);
        return intptr_t(item->text.size());
    }
    case kListViewDeleteItem:
        if (!valid(*m, intptr_t(wparam)))
            return 0;
        m->rows.erase(m->rows.begin() + ptrdiff_t(wparam));
        // With top 4 and five rows, deleting one leaves four and moves top to 3. In an empty list
        // the inner max keeps the upper bound at 0.
        m->top = std::clamp(m->top, 0, std::max(0, int32_t(m->rows.size()) - 1));
        invalidate_rect(window, nullptr, true);
        return 1;
    case kListViewDeleteAllItems:
        m->rows.clear();
        m->top = 0;
        invalidate_rect(window, nullptr, true);
        return 1;
    case kListViewGetItemCount:
        return intptr_t(m->rows.size());
    case kListViewGetNextItem: {
        // The search begins after start, so passing the last answer back walks through all
        // matches, and -1 begins at row 0.
        intptr_t start = intptr_t(wparam);
        // A row must have all the wanted bits. With none wanted, the next row matches whatever its
        // state.
        uint32_t want = uint32_t(lparam) & kStateMask;
        for (intptr_t i = start < 0 ? 0 : start + 1; i < intptr_t(m->rows.size()); ++i)
            if ((m->rows[size_t(i)].state & want) == want)
                return i;
        return -1;
    }
    case kListViewSetItemState: {
        const auto *item = reinterpret_cast<const ListViewItem *>(lparam);
        if (!item)
            return 0;
        intptr_t row = intptr_t(wparam);
        uint32_t mask = item->state_mask & kStateMask;
        // Row -1 stands for all rows, and the answer is 1 even when there are none.
        if (row == -1) {
            for (int32_t i = 0; i < int32_t(m->rows.size()); ++i)
                set_state(window, *m, i, item->state, mask);
            return 1;
        }
        if (!valid(*m, row))
            return 0;
        set_state(window, *m, int32_t(row), item->state, mask);
        return 1;
    }
    case kListViewGetItemState:
        return valid(*m, intptr_t(wparam)) ? intptr_t(m->rows[wparam].state & uint32_t(lparam)) : 0;
    case kListViewEnsureVisible: {
        if (!valid(*m, intptr_t(wparam)))
            return 0;
        Rect c;
        get_client_rect(window, c);
        // At least 1, so that in a window lower than one row the wanted row becomes the top row.
        int32_t visible = std::max(1, (c.height() - header_height(window, *m)) / row_height(*m));
        int32_t row = int32_t(wparam);
        // Scrolls no further than needed. With 4 visible rows and top 0, row 7 sets top to 7 - 4 +
        // 1 = 4, showing rows 4 to 7; a row already in view leaves top alone.
        if (row < m->top)
            m->top = row;
        else if (row >= m->top + visible)
            m->top = row - visible + 1;
        invalidate_rect(window, nullptr, true);
        return 1;
    }
    case kListViewGetTopIndex:
        return m->top;
    case kListViewGetItemParam:
        return valid(*m, intptr_t(wparam)) ? m->rows[wparam].param : 0;
    case kListViewHitTest: {
        const auto *p = reinterpret_cast<const Point *>(lparam);
        return p ? row_at(window, *m, *p) : -1;
    }
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
