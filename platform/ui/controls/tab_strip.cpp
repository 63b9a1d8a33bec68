/*
 * tab_strip.cpp - tab strips: a row of tabs, each with a text and an
 * optional picture, of which one is selected; the tabs wrap into further
 * rows when the strip is too narrow for them.
 *
 * Layout: a tab is as wide as its picture, its text and their margins;
 * tabs are laid left to right and a tab that would cross the right edge
 * starts a new row (a tab wider than the strip has a row of its own). The
 * row of the selected tab is the lowest, joined to the area below the
 * strip, and the selected tab is drawn last. A click on a tab that is not selected selects it and tells the
 * parent (kNotifyTabSelChange); selecting by message tells nobody.
 */
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

constexpr int32_t kPadding = 6;   // left and right of a tab's content
constexpr int32_t kImageGap = 4;  // between the picture and the text
constexpr int32_t kRowPadding = 6; // above and below the content of a row

struct TabStripModel {
    Handle font = kNullHandle;
    std::vector<TabItem> items;
    int32_t selected = -1;
    Handle images = kNullHandle;          // pictures of tabs not selected
    Handle selected_images = kNullHandle; // pictures of the selected tab (the others' when none)
};

Size image_size(const TabStripModel &m)
{
    int32_t w = 0, h = 0;
    if (m.images != kNullHandle)
        image_list_image_size(m.images, &w, &h);
    return Size{w, h};
}

int32_t row_height(const TabStripModel &m, TextMeasure &measure)
{
    return std::max(measure.height(), image_size(m).cy) + kRowPadding;
}

/* The rectangle of every tab for a strip width wide. The row holding the
 * selected tab is the last one, next to the area below the strip; the rows
 * above it keep their order. */
std::vector<Rect> layout(const TabStripModel &m, int32_t width)
{
    TextMeasure measure(m.font);
    const Size image = image_size(m);
    const int32_t height = row_height(m, measure);
    std::vector<Rect> out;
    std::vector<int32_t> row_of;
    int32_t x = 0, row = 0;
    for (const TabItem &item : m.items) {
        int32_t w = 2 * kPadding + measure.width(to_u16(item.text));
        if (item.image >= 0 && image.cx > 0)
            w += image.cx + (item.text.empty() ? 0 : kImageGap);
        if (x > 0 && x + w > width) {
            x = 0;
            ++row;
        }
        out.push_back(Rect{x, 0, x + w, height});
        row_of.push_back(row);
        x += w;
    }
    const int32_t rows = row + 1;
    const int32_t selected_row =
        m.selected >= 0 && size_t(m.selected) < row_of.size() ? row_of[size_t(m.selected)] : rows - 1;
    for (size_t i = 0; i < out.size(); ++i) {
        int32_t r = row_of[i];
        int32_t shown = r == selected_row ? rows - 1 : (r > selected_row ? r - 1 : r);
        out[i].top = shown * height;
        out[i].bottom = out[i].top + height;
    }
    return out;
}

int32_t strip_height(const TabStripModel &m, int32_t width)
{
    TextMeasure measure(m.font);
    int32_t bottom = row_height(m, measure);
    for (const Rect &r : layout(m, width))
        bottom = std::max(bottom, r.bottom);
    return bottom + 1; // the line the selected tab stands on
}

int32_t client_width(Handle window)
{
    Rect c;
    get_client_rect(window, c);
    return c.width();
}

int32_t tab_at(const TabStripModel &m, Handle window, Point p)
{
    std::vector<Rect> rects = layout(m, client_width(window));
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(p.x, p.y))
            return int32_t(i);
    return -1;
}

void paint(Handle window, TabStripModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    const Rect client = ps.client();
    fill_color(dc, client, system_color(kColorButtonFace));
    std::vector<Rect> rects = layout(m, client.width());
    int32_t bottom = 0;
    for (const Rect &r : rects)
        bottom = std::max(bottom, r.bottom);
    // The line under the strip, which the selected tab breaks.
    fill_color(dc, Rect{0, bottom, client.right, bottom + 1}, system_color(kColorButtonShadow));
    TextMeasure measure(m.font);
    const Size image = image_size(m);
    auto draw_tab = [&](size_t i) {
        const TabItem &item = m.items[i];
        const bool selected = int32_t(i) == m.selected;
        Rect r = rects[i];
        if (selected)
            r.bottom = bottom + 1;
        fill_color(dc, r, system_color(selected ? kColorWindow : kColorButtonFace));
        frame_rect(dc, Rect{r.left, r.top, r.right, r.bottom + (selected ? 1 : 0)},
                   system_color(kColorButtonShadow));
        if (selected)
            fill_color(dc, Rect{r.left + 1, bottom, r.right - 1, bottom + 1}, system_color(kColorWindow));
        int32_t x = r.left + kPadding;
        const int32_t middle = rects[i].top + rects[i].height() / 2;
        Handle list = selected && m.selected_images != kNullHandle ? m.selected_images : m.images;
        if (item.image >= 0 && list != kNullHandle && image.cx > 0) {
            image_list_draw(list, item.image, dc, x, middle - image.cy / 2, kImageDrawTransparent);
            x += image.cx + kImageGap;
        }
        gdi::set_text_color(dc, system_color(kColorButtonText));
        draw_text(dc, x, middle - measure.height() / 2, to_u16(item.text), r);
    };
    for (size_t i = 0; i < m.items.size(); ++i)
        if (int32_t(i) != m.selected)
            draw_tab(i);
    if (m.selected >= 0 && size_t(m.selected) < m.items.size())
        draw_tab(size_t(m.selected));
}

const ControlTraits<TabStripModel> kTraits{.paint = paint};

} // namespace

intptr_t tab_strip_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    std::shared_ptr<TabStripModel> m = common_control_message(kTraits, window, message, wparam, lparam, &result);
    if (!m)
        return result;
    switch (message) {
    case kMsgLeftButtonDown: {
        int32_t i = tab_at(*m, window, Point{param_x(lparam), param_y(lparam)});
        if (i < 0 || i == m->selected)
            return 0;
        m->selected = i;
        invalidate_rect(window, nullptr, true);
        NotifyHeader header;
        notify_parent(window, header, kNotifyTabSelChange);
        return 0;
    }
    case kTabInsertItem: {
        const auto *item = reinterpret_cast<const TabItem *>(lparam);
        if (!item || m->items.size() >= 4096)
            return -1;
        size_t at = std::min(size_t(wparam), m->items.size());
        m->items.insert(m->items.begin() + ptrdiff_t(at), *item);
        if (m->selected >= int32_t(at))
            ++m->selected;
        invalidate_rect(window, nullptr, true);
        return intptr_t(at);
    }
    case kTabDeleteAllItems:
        m->items.clear();
        m->selected = -1;
        invalidate_rect(window, nullptr, true);
        return 1;
    case kTabGetItemCount:
        return intptr_t(m->items.size());
    case kTabGetItem: {
        auto *out = reinterpret_cast<TabItem *>(lparam);
        if (!out || wparam >= m->items.size())
            return 0;
        *out = m->items[wparam];
        return 1;
    }
    case kTabGetCurSel:
        return m->selected;
    case kTabSetCurSel: {
        intptr_t previous = m->selected;
        int32_t next = int32_t(intptr_t(wparam));
        m->selected = next >= 0 && size_t(next) < m->items.size() ? next : -1;
        invalidate_rect(window, nullptr, true);
        return previous;
    }
    case kTabSetImageList:
    case kTabSetSelectedImageList: {
        Handle &slot = message == kTabSetImageList ? m->images : m->selected_images;
        Handle old = slot;
        slot = Handle(lparam);
        invalidate_rect(window, nullptr, true);
        return intptr_t(old);
    }
    case kTabGetItemRect: {
        auto *out = reinterpret_cast<Rect *>(lparam);
        if (!out || wparam >= m->items.size())
            return 0;
        *out = layout(*m, client_width(window))[wparam];
        return 1;
    }
    case kTabHeightForWidth:
        return strip_height(*m, int32_t(intptr_t(wparam)));
    case kTabHitTest: {
        const auto *p = reinterpret_cast<const Point *>(lparam);
        return p ? tab_at(*m, window, *p) : -1;
    }
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
