/*
 * tree_view.cpp - tree views: items with texts, images, overlay images,
 * states and data, under one another; selection, expansion, in-place label
 * editing and hit testing.
 *
 * Notifications follow the user's and the program's actions in a fixed
 * order. A selection (kTreeSelectItem, a press, the arrow keys) sends
 * kNotifyTreeSelChanging with the old and the new item, which the parent may
 * refuse, then changes the selection and sends kNotifyTreeSelChanged. An
 * expansion by the user sends kNotifyTreeItemExpanding (refusable) and
 * kNotifyTreeItemExpanded; kTreeExpand from a program changes the state
 * silently. A label edit makes a one-line edit box over the label first,
 * then sends kNotifyTreeBeginLabelEdit (the parent may fill the box or
 * refuse); return, or the box losing the focus, ends it with the box's
 * text, escape ends it with no text (kNotifyTreeEndLabelEdit), and the item
 * takes the new text only when the parent answers non-zero.
 *
 * Rows: every item whose ancestors are all expanded is a row, in order,
 * each one row height high (the font's height plus 3, at least the image
 * list's height). A row holds, from the left: one indent per level (one more
 * with kTreeLinesAtRoot), the last indent holding the expand button, the
 * image, then the label.
 */
#include <algorithm>
#include <unordered_map>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls_detail {

namespace {

// Stores the tree as a map from item id to Node, with the order of items held in lists of ids (the
// roots and each node's children). rows_of flattens the expanded part into rows, and painting, hit
// testing, the arrow keys and scrolling work from that list, with geometry giving each row's
// rectangles. Notifications call into the parent, which may send messages back and change the
// model, so items are looked up again after them instead of being held by reference. A label edit
// runs from begin_edit through label_edit_proc to end_edit, and m.edit says whether one is in
// progress.
constexpr int32_t kIndent = 19;

struct Node {
    // Must agree with the lists: an item's id stands in its parent's children, or in roots when
    // this is 0.
    TreeItem parent = 0; // 0: a top-level item
    std::vector<TreeItem> children;
    std::u16string text;
    int32_t image = 0;
    int32_t selected_image = 0;
    // The kTreeStateSelected bit mirrors TreeModel::selected and is changed by select_item alone.
    uint32_t state = 0;
    // Above zero, the item counts as having children even while its list is empty, so a parent can
    // insert them when the item is expanded.
    int32_t children_flag = 0;
    intptr_t param = 0;
};

struct TreeModel {
    Handle font = kNullHandle;
    std::unordered_map<TreeItem, Node> nodes;
    std::vector<TreeItem> roots;
    TreeItem selected = 0;
    // Ids start at 1, leaving 0 to mean no item, and the id of a deleted item is not handed out
    // again.
    TreeItem next_id = 1;
    Handle image_list = kNullHandle;
    int32_t top = 0; // first row shown
    bool focused = false;
    Handle edit = kNullHandle;
    TreeItem editing = 0;
    // The edit box's own procedure. It is kept after an edit ends, because messages sent while the
    // box is destroyed still have to reach it.
    WindowProc edit_previous = nullptr;
    ClickTimer clicks;
};

uint32_t style_of(Handle w) { return get_window_style(w); }

bool exists(const TreeModel &m, TreeItem item) { return item > 0 && m.nodes.count(item) != 0; }

// The list that holds item: its parent's children or the roots. The item must exist, since
// operator[] would otherwise add an empty node to the map.
std::vector<TreeItem> &siblings_of(TreeModel &m, TreeItem item)
{
    TreeItem parent = m.nodes[item].parent;
    return parent == 0 ? m.roots : m.nodes[parent].children;
}

/* The rows in display order, with their depth. Trees may be as deep as
 * their items are many (a chain of replies): the walk keeps its own stack
 * of the sibling lists it is in. */
std::vector<std::pair<TreeItem, int32_t>> rows_of(const TreeModel &m)
{
    std::vector<std::pair<TreeItem, int32_t>> out;
    struct Level {
        const std::vector<TreeItem> *items;
        size_t next;
    };
    // The depth of a row is the number of lists on the stack less one. With A expanded over B,
    // followed by a root C, the result is A at 0, B at 1, C at 0.
    std::vector<Level> stack{{&m.roots, 0}};
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.items->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before a child list is pushed, because the push may reallocate the
        // stack and leave level dangling.
        TreeItem i = (*level.items)[level.next++];
        out.emplace_back(i, int32_t(stack.size() - 1));
        const Node &n = m.nodes.at(i);
        if ((n.state & kTreeStateExpanded) && !n.children.empty())
            stack.push_back(Level{&n.children, 0});
    }
    return out;
}

int32_t row_height(const TreeModel &m)
{
    TextMeasure measure(m.font);
    int32_t h = measure.height() + 3;
    int32_t iw = 0, ih = 0;
    if (m.image_list != kNullHandle && image_list_image_size(m.image_list, &iw, &ih))
        h = std::max(h, ih);
    return h;
}

int32_t image_width(const TreeModel &m)
{
    int32_t iw = 0, ih = 0;
    if (m.image_list != kNullHandle && image_list_image_size(m.image_list, &iw, &ih))
        return iw;
    return 0;
}

/* The parts of one row. */
struct RowGeometry {
    Rect row, button, icon, label;
};

// Works out a row's rectangles in client coordinates; rows above m.top get a negative y. The item
// must exist. At depth 1 with kTreeLinesAtRoot there are two levels, so the button spans x 19 to
// 38 and the image starts at 38.
RowGeometry geometry(Handle window, TreeModel &m, TreeItem item, int32_t index, int32_t depth)
{
    RowGeometry g;
    Rect c;
    get_client_rect(window, c);
    const int32_t h = row_height(m);
    const int32_t y = (index - m.top) * h;
    const int32_t levels = depth + ((style_of(window) & kTreeLinesAtRoot) ? 1 : 0);
    const int32_t x0 = levels * kIndent;
    g.row = Rect{0, y, c.right, y + h};
    // For a top-level item without kTreeLinesAtRoot this lies left of the window, from -19 to 0,
    // and paint skips the button.
    g.button = Rect{x0 - kIndent, y, x0, y + h};
    g.icon = Rect{x0, y, x0 + image_width(m), y + h};
    TextMeasure measure(m.font);
    // The gap of 2 pixels is left only when there is an image; without one the label starts right
    // at the indent.
    int32_t left = g.icon.right + (g.icon.right > x0 ? 2 : 0);
    g.label = Rect{left, y, left + measure.width(m.nodes[item].text) + 4, y + h};
    return g;
}

bool has_children(const Node &n) { return !n.children.empty() || n.children_flag > 0; }

// A snapshot of the item for a notification or a query. For 0 or a deleted item only the id is
// filled in, so callers need not check first.
TreeItemInfo info_of(const TreeModel &m, TreeItem item)
{
    TreeItemInfo info;
    info.item = item;
    if (!exists(m, item))
        return info;
    const Node &n = m.nodes.at(item);
    info.mask = kTreeItemText | kTreeItemImage | kTreeItemParam | kTreeItemState | kTreeItemSelectedImage |
                kTreeItemChildren;
    info.state = n.state;
    info.state_mask = 0xFFFFFFFFu;
    info.text = to_u8(n.text);
    info.image = n.image;
    info.selected_image = n.selected_image;
    info.children = has_children(n) ? 1 : 0;
    info.param = n.param;
    return info;
}

/* Selects item (0: none) with the two notifications; false when refused or
 * item is bad. */
bool select_item(Handle window, TreeModel &m, TreeItem item, uint32_t action)
{
    if (item != 0 && !exists(m, item))
        return false;
    // Selecting the current item again succeeds without any notification.
    if (item == m.selected)
        return true;
    TreeNotify changing;
    changing.action = action;
    changing.old_item = info_of(m, m.selected);
    changing.new_item = info_of(m, item);
    if (notify_parent(window, changing.header, kNotifyTreeSelChanging) != 0)
        return false;
    // The parent may have deleted either item meanwhile.
    if (item != 0 && !exists(m, item))
        return false;
    // Read after the notification, since the parent's handler may itself have changed the
    // selection; the bit must be cleared on the item that holds it now.
    TreeItem old = m.selected;
    if (exists(m, old))
        m.nodes[old].state &= ~uint32_t(kTreeStateSelected);
    m.selected = item;
    if (item != 0) {
        m.nodes[item].state |= kTreeStateSelected;
        // Opens every ancestor so that the selected item is a row. This sends no expansion
        // notifications.
        for (TreeItem p = m.nodes[item].parent; p != 0; p = m.nodes[p].parent)
            m.nodes[p].state |= kTreeStateExpanded;
    }
    invalidate_rect(window, nullptr, true);
    TreeNotify changed;
    changed.action = action;
    // If the old item was deleted meanwhile, this carries just its id.
    changed.old_item = info_of(m, old);
    changed.new_item = info_of(m, item);
    notify_parent(window, changed.header, kNotifyTreeSelChanged);
    return true;
}

// Walks up from item through its parents. An item does not count as its own descendant, and an
// unknown item gives false.
bool is_descendant(const TreeModel &m, TreeItem item, TreeItem ancestor)
{
    for (TreeItem p = exists(m, item) ? m.nodes.at(item).parent : 0; p != 0; p = m.nodes.at(p).parent)
        if (p == ancestor)
            return true;
    return false;
}

/* Expands, collapses or toggles item; by the user with notifications. */
bool expand(Handle window, TreeModel &m, TreeItem item, uint32_t code, bool by_user)
{
    // Returns true when the item is in the wanted state already, without notifying. An unknown
    // item or code, or a refusal by the parent, returns false. An item without children can carry
    // the expanded bit too; it then simply adds no rows.
    if (!exists(m, item))
        return false;
    Node &n = m.nodes[item];
    bool open = (n.state & kTreeStateExpanded) != 0;
    bool want = code == kTreeExpandItem ? true : code == kTreeCollapse ? false : !open;
    if (code != kTreeExpandItem && code != kTreeCollapse && code != kTreeToggle)
        return false;
    if (want == open)
        return true;
    if (by_user) {
        TreeNotify expanding;
        expanding.action = want ? kTreeExpandItem : kTreeCollapse;
        expanding.new_item = info_of(m, item);
        // The parent may insert children here, or delete the item, so the node is looked up afresh
        // below.
        if (notify_parent(window, expanding.header, kNotifyTreeItemExpanding) != 0 || !exists(m, item))
            return false;
    }
    if (want)
        m.nodes[item].state |= kTreeStateExpanded;
    else
        m.nodes[item].state &= ~uint32_t(kTreeStateExpanded);
    invalidate_rect(window, nullptr, true);
    // Collapsing would leave a selected descendant without a row, so the selection moves up to the
    // collapsed item. This goes through select_item and so notifies the parent even when by_user
    // is false.
    if (!want && is_descendant(m, m.selected, item))
        select_item(window, m, item, by_user ? kTreeByMouse : kTreeByUnknown);
    if (by_user && exists(m, item)) {
        TreeNotify expanded;
        expanded.action = want ? kTreeExpandItem : kTreeCollapse;
        expanded.new_item = info_of(m, item);
        notify_parent(window, expanded.header, kNotifyTreeItemExpanded);
    }
    return true;
}

void end_edit(Handle window, TreeModel &m, bool cancel);

/* The label edit box's procedure: return and escape end the edit, so does
 * losing the focus. */
intptr_t label_edit_proc(Handle edit, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The shared pointer below keeps the model alive while end_edit calls the parent. Once
    // end_edit has cleared m->edit, the test for the current box fails and the remaining messages
    // go straight to the previous procedure.
    Handle tree = get_parent(edit);
    std::shared_ptr<TreeModel> m = model_table<TreeModel>().get(tree);
    WindowProc previous = (m && m->edit_previous) ? m->edit_previous : edit_proc;
    if (m && m->edit == edit) {
        // Claims return and escape, which a dialog's keyboard handling would otherwise take for
        // its default and cancel buttons.
        if (message == kMsgGetDialogCode)
            return kWantArrows | kWantChars | kWantReturn | kWantEscape;
        if (message == kMsgKeyDown && (wparam == kKeyReturn || wparam == kKeyEscape)) {
            end_edit(tree, *m, wparam == kKeyEscape);
            // The box has been destroyed by now, so the key must not be passed on to it.
            return 0;
        }
        if (message == kMsgChar && (wparam == '\r' || wparam == 27))
            return 0;
        if (message == kMsgKillFocus) {
            // The box handles the loss of focus first, because end_edit destroys it.
            intptr_t r = call_window_proc(previous, edit, message, wparam, lparam);
            end_edit(tree, *m, false);
            return r;
        }
    }
    return call_window_proc(previous, edit, message, wparam, lparam);
}

// Ends the edit in progress, or does nothing when there is none. The parent hears of the end only
// if the item still exists, and the new text is stored only when it answers non-zero.
void end_edit(Handle window, TreeModel &m, bool cancel)
{
    if (m.edit == kNullHandle)
        return;
    Handle edit = m.edit;
    TreeItem item = m.editing;
    // Cleared first: destroying the box takes its focus away, which would
    // end the edit a second time.
    m.edit = kNullHandle;
    m.editing = 0;
    // Has to be read while the box still exists.
    std::string text = get_window_text(edit);
    intptr_t keep = 0;
    if (exists(m, item)) {
        TreeLabelEdit end;
        end.item = info_of(m, item);
        end.text = cancel ? nullptr : text.c_str();
        keep = notify_parent(window, end.header, kNotifyTreeEndLabelEdit);
    }
    // Hands the focus back to the tree before the box that holds it is destroyed.
    if (get_focus() == edit)
        set_focus(window);
    destroy_window(edit);
    // The item is checked again because the parent may have deleted it while handling the
    // notification.
    if (!cancel && keep != 0 && exists(m, item)) {
        m.nodes[item].text = to_u16(text);
        invalidate_rect(window, nullptr, true);
    }
}

// Returns the edit box, or null when the item is unknown, the style lacks kTreeEditLabels, or the
// parent refuses the selection or the edit. An edit already in progress is ended first and offers
// its text to the parent.
Handle begin_edit(Handle window, TreeModel &m, TreeItem item)
{
    if (!exists(m, item) || !(style_of(window) & kTreeEditLabels))
        return kNullHandle;
    end_edit(window, m, false);
    if (!select_item(window, m, item, kTreeByUnknown))
        return kNullHandle;
    std::vector<std::pair<TreeItem, int32_t>> rows = rows_of(m);
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.first == item; });
    // Used when the item has no row to place the box on.
    Rect label{0, 0, 100, row_height(m)};
    if (it != rows.end())
        label = geometry(window, m, item, int32_t(it - rows.begin()), it->second).label;
    Rect c;
    get_client_rect(window, c);
    CreateParams p;
    p.class_name = kClassEdit;
    p.title = to_u8(m.nodes[item].text);
    p.style = kStyleChild | kStyleVisible | kStyleBorder | kEditAutoHScroll;
    p.x = label.left;
    p.y = label.top;
    // Reaches to the right edge of the client area but is at least 40 pixels wider than the label.
    // A label from 60 to 120 in a client 300 wide gives max(100, 240) = 240.
    p.width = std::max(label.width() + 40, c.right - label.left);
    p.height = label.height();
    p.parent = window;
    Handle edit = create_window(p);
    if (edit == kNullHandle)
        return kNullHandle;
    send_message(edit, kMsgSetFont, m.font, 0);
    // Set before the notification, so that the parent can fetch the box with kTreeGetEditControl
    // and fill it.
    m.edit = edit;
    m.editing = item;
    TreeLabelEdit begin;
    begin.item = info_of(m, item);
    // The second test catches an edit that ended during the notification, for instance because the
    // item was deleted; the box is then gone already and must not be destroyed again.
    if (notify_parent(window, begin.header, kNotifyTreeBeginLabelEdit) != 0 || m.edit != edit) {
        if (m.edit == edit) {
            m.edit = kNullHandle;
            m.editing = 0;
            destroy_window(edit);
        }
        return kNullHandle;
    }
    // Installed before the box gets the focus, so that losing it again will end the edit.
    m.edit_previous = set_window_proc(edit, label_edit_proc);
    send_message(edit, kEditSetSel, 0, -1);
    set_focus(edit);
    return edit;
}

/* Deletes one item whose children are gone. */
void delete_one(Handle window, TreeModel &m, TreeItem item)
{
    // An edit of this item is dropped without kNotifyTreeEndLabelEdit. The fields are cleared
    // first so that the box's loss of focus does not call end_edit.
    if (m.editing == item) {
        Handle edit = m.edit;
        m.edit = kNullHandle;
        m.editing = 0;
        destroy_window(edit);
    }
    TreeNotify gone;
    // Sent before the node is erased, so that the parent still gets the item's param and can
    // release what belongs to it.
    gone.old_item = info_of(m, item);
    notify_parent(window, gone.header, kNotifyTreeDeleteItem);
    if (m.selected == item)
        m.selected = 0;
    m.nodes.erase(item);
}

/* Deletes item and everything below it, children before their parent,
 * without recursion (a tree may be as deep as it has items). */
void delete_subtree(Handle window, TreeModel &m, TreeItem item)
{
    // Each entry holds an item and the index of its next child to visit. With A over B and C, and
    // B over D, the items go in the order D, B, C, A.
    std::vector<std::pair<TreeItem, size_t>> stack{{item, 0}};
    while (!stack.empty()) {
        auto &[at, next] = stack.back();
        // Looked up on each pass, as a handler of the delete notification may have removed the
        // node; such an item is just popped.
        auto found = m.nodes.find(at);
        if (found != m.nodes.end() && next < found->second.children.size()) {
            TreeItem child = found->second.children[next++];
            stack.emplace_back(child, 0);
            continue;
        }
        // Copied, because at refers into the stack entry that is popped next.
        TreeItem done = at;
        stack.pop_back();
        if (found != m.nodes.end())
            delete_one(window, m, done);
    }
}

void delete_item(Handle window, TreeModel &m, TreeItem item)
{
    if (item == kTreeRoot) {
        // A copy, since each deletion takes an id out of m.roots.
        std::vector<TreeItem> roots = m.roots;
        for (TreeItem r : roots)
            delete_item(window, m, r);
        m.top = 0;
        return;
    }
    if (!exists(m, item))
        return;
    std::vector<TreeItem> &sibs = siblings_of(m, item);
    // Unlinked before the subtree is deleted. A handler that causes rows to be listed meanwhile
    // then does not reach nodes that are half gone.
    std::erase(sibs, item);
    delete_subtree(window, m, item);
    invalidate_rect(window, nullptr, true);
}

// Returns the new id, or 0 when the parent is unknown. Only the fields named in the mask are
// taken; the others keep their defaults.
TreeItem insert_item(Handle window, TreeModel &m, const TreeInsert &in)
{
    TreeItem parent = in.parent == kTreeRoot || in.parent == 0 ? 0 : in.parent;
    if (parent != 0 && !exists(m, parent))
        return 0;
    std::vector<TreeItem> &list = parent == 0 ? m.roots : m.nodes[parent].children;
    size_t at = list.size();
    if (in.insert_after == kTreeFirst) {
        at = 0;
    } else if (in.insert_after != kTreeLast && in.insert_after != 0) {
        // Inserting after B in A, B, C gives index 2. An insert_after that is not in this list
        // leaves the item at the end.
        auto it = std::find(list.begin(), list.end(), in.insert_after);
        if (it != list.end())
            at = size_t(it - list.begin()) + 1;
    }
    TreeItem id = m.next_id++;
    Node n;
    n.parent = parent;
    const TreeItemInfo &i = in.item;
    if (i.mask & kTreeItemText)
        n.text = to_u16(i.text);
    if (i.mask & kTreeItemImage)
        n.image = i.image;
    if (i.mask & kTreeItemSelectedImage)
        n.selected_image = i.selected_image;
    // The selected bit is dropped, since setting it here would disagree with m.selected.
    if (i.mask & kTreeItemState)
        n.state = i.state & i.state_mask & ~uint32_t(kTreeStateSelected);
    if (i.mask & kTreeItemChildren)
        n.children_flag = i.children;
    if (i.mask & kTreeItemParam)
        n.param = i.param;
    m.nodes.emplace(id, std::move(n));
    // The parent's list may have moved: insert through a fresh reference.
    std::vector<TreeItem> &target = parent == 0 ? m.roots : m.nodes[parent].children;
    target.insert(target.begin() + ptrdiff_t(std::min(at, target.size())), id);
    invalidate_rect(window, nullptr, true);
    return id;
}

void paint(Handle window, TreeModel &m)
{
    PaintScope ps(window, m.font);
    Handle dc = ps.dc();
    if (dc == kNullHandle)
        return;
    Handle brush = control_brush(window, dc, kMsgCtlColorListBox, kColorWindow, kColorWindowText);
    gdi::fill_rect(dc, ps.client(), brush);
    TextMeasure measure(m.font);
    std::vector<std::pair<TreeItem, int32_t>> rows = rows_of(m);
    // Without the focus the selection is highlighted only under kTreeShowSelAlways.
    const bool show_selection = m.focused || (style_of(window) & kTreeShowSelAlways);
    for (int32_t i = m.top; i < int32_t(rows.size()); ++i) {
        auto [item, depth] = rows[size_t(i)];
        RowGeometry g = geometry(window, m, item, i, depth);
        if (g.row.top >= ps.client().bottom)
            break;
        const Node &n = m.nodes[item];
        if ((style_of(window) & kTreeHasButtons) && has_children(n) && g.button.left >= 0) {
            int32_t cx = (g.button.left + g.button.right) / 2, cy = (g.row.top + g.row.bottom) / 2;
            Rect box{cx - 4, cy - 4, cx + 5, cy + 5};
            frame_rect(dc, box, system_color(kColorButtonShadow));
            // The horizontal bar makes a minus; a collapsed item gets the vertical bar as well,
            // which turns it into a plus.
            fill_color(dc, Rect{cx - 2, cy, cx + 3, cy + 1}, system_color(kColorWindowText));
            if (!(n.state & kTreeStateExpanded))
                fill_color(dc, Rect{cx, cy - 2, cx + 1, cy + 3}, system_color(kColorWindowText));
        }
        if (m.image_list != kNullHandle) {
            int32_t image = item == m.selected ? n.selected_image : n.image;
            image_list_draw(m.image_list, image, dc, g.icon.left, g.icon.top, n.state & kTreeStateOverlayMask);
        }
        // The label under the edit box is drawn without the highlight.
        bool selected = item == m.selected && show_selection && m.editing != item;
        if (selected)
            fill_color(dc, g.label, system_color(kColorHighlight));
        gdi::set_text_color(dc, system_color(selected ? kColorHighlightText : kColorWindowText));
        int32_t ty = g.row.top + (g.row.height() - measure.height()) / 2;
        draw_text(dc, g.label.left + 2, ty, n.text, g.label);
        // Bold is made by drawing the text again one pixel to the right.
        if (n.state & kTreeStateBold)
            draw_text(dc, g.label.left + 3, ty, n.text, g.label);
    }
}

// Returns the item of the row at p, even when p is beside its label, and sets flags to the part
// that was hit. The parts are tested from right to left, so each needs little more than its left
// edge.
TreeItem hit_test(Handle window, TreeModel &m, Point p, uint32_t *flags)
{
    std::vector<std::pair<TreeItem, int32_t>> rows = rows_of(m);
    Rect c;
    get_client_rect(window, c);
    *flags = kTreeHitNowhere;
    if (!c.contains(p.x, p.y))
        return 0;
    // With a row height of 16 and top 3, y 45 falls on row 3 + 2 = 5.
    int32_t index = m.top + p.y / std::max(1, row_height(m));
    if (p.y < 0 || index >= int32_t(rows.size()))
        return 0;
    auto [item, depth] = rows[size_t(index)];
    RowGeometry g = geometry(window, m, item, index, depth);
    if (p.x >= g.label.right)
        *flags = kTreeHitOnRight;
    else if (p.x >= g.label.left)
        *flags = kTreeHitOnLabel;
    else if (p.x >= g.icon.left && g.icon.right > g.icon.left)
        *flags = kTreeHitOnIcon;
    else if (p.x >= g.button.left && has_children(m.nodes[item]) && (style_of(window) & kTreeHasButtons))
        *flags = kTreeHitOnButton;
    else
        *flags = kTreeHitOnIndent;
    return item;
}

void key_down(Handle window, TreeModel &m, uint32_t key)
{
    std::vector<std::pair<TreeItem, int32_t>> rows = rows_of(m);
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.first == m.selected; });
    // -1 when nothing is selected or the selected item has no row. Up and Down then both select
    // the first row.
    int32_t index = it == rows.end() ? -1 : int32_t(it - rows.begin());
    switch (key) {
    case kKeyUp:
        if (index > 0)
            select_item(window, m, rows[size_t(index - 1)].first, kTreeByKeyboard);
        else if (index < 0 && !rows.empty())
            select_item(window, m, rows.front().first, kTreeByKeyboard);
        break;
    case kKeyDown:
        if (index + 1 < int32_t(rows.size()))
            select_item(window, m, rows[size_t(index + 1)].first, kTreeByKeyboard);
        break;
    case kKeyLeft:
        if (exists(m, m.selected)) {
            // Left first closes an open item and moves to the parent on the next press. Right
            // mirrors this, opening the item and then moving to its first child.
            if (m.nodes[m.selected].state & kTreeStateExpanded)
                expand(window, m, m.selected, kTreeCollapse, true);
            else if (m.nodes[m.selected].parent != 0)
                select_item(window, m, m.nodes[m.selected].parent, kTreeByKeyboard);
        }
        break;
    case kKeyRight:
        if (exists(m, m.selected) && has_children(m.nodes[m.selected])) {
            if (!(m.nodes[m.selected].state & kTreeStateExpanded))
                expand(window, m, m.selected, kTreeExpandItem, true);
            else if (!m.nodes[m.selected].children.empty())
                select_item(window, m, m.nodes[m.selected].children.front(), kTreeByKeyboard);
        }
        break;
    case kKeyAdd:
        expand(window, m, m.selected, kTreeExpandItem, true);
        break;
    case kKeySubtract:
        expand(window, m, m.selected, kTreeCollapse, true);
        break;
    case kKeyF1 + 1: // F2 edits the selected label
        begin_edit(window, m, m.selected);
        break;
    default:
        break;
    }
}

/* The label editor is a child of the tree and is destroyed with it. */
void forget_editor(Handle, TreeModel &m)
{
    // With the editor forgotten, the box's last messages do not start end_edit in a tree that is
    // being destroyed.
    m.edit = kNullHandle;
    m.editing = 0;
}

const ControlTraits<TreeModel> kTraits{.paint = paint, .destroying = forget_editor, .focused = &TreeModel::focused};

} // namespace

intptr_t tree_view_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    std::shared_ptr<TreeModel> m = common_control_message(kTraits, window, message, wparam, lparam, &result);
    // An empty pointer means there is nothing left to do here and result is the answer.
    if (!m)
        return result;
    switch (message) {
    case kMsgGetDialogCode:
        return kWantArrows;
    case kMsgLeftButtonDown: {
        // Taking the focus ends a label edit in progress, so the hit test below already sees the
        // final label.
        set_focus(window);
        Point p{param_x(lparam), param_y(lparam)};
        bool twice = m->clicks.press(p);
        uint32_t flags = 0;
        TreeItem item = hit_test(window, *m, p, &flags);
        if (flags == kTreeHitOnButton) {
            // Each press on the button toggles, while on the rest of an item only the second press
            // of a double click does.
            expand(window, *m, item, kTreeToggle, true);
        } else if (flags & kTreeHitOnItem) {
            select_item(window, *m, item, kTreeByMouse);
            if (twice)
                expand(window, *m, item, kTreeToggle, true);
        }
        NotifyHeader h;
        // Sent last, so the parent sees the selection and expansion as the press left them.
        notify_parent(window, h, twice ? kNotifyDoubleClick : kNotifyClick);
        return 0;
    }
    case kMsgRightButtonDown: {
        NotifyHeader h;
        // The selection stays as it is; the parent can find the item with kTreeHitTest.
        notify_parent(window, h, kNotifyRightClick);
        return 0;
    }
    case kMsgKeyDown:
        key_down(window, *m, uint32_t(wparam));
        return 0;
    case kTreeInsertItem: {
        const auto *in = reinterpret_cast<const TreeInsert *>(lparam);
        return in ? insert_item(window, *m, *in) : 0;
    }
    case kTreeDeleteItem:
        delete_item(window, *m, TreeItem(lparam));
        return 1;
    case kTreeGetNextItem: {
        TreeItem item = TreeItem(lparam);
        switch (wparam) {
        case kTreeNextRoot:
            return m->roots.empty() ? 0 : m->roots.front();
        case kTreeNextCaret:
            return m->selected;
        case kTreeNextChild:
            // Both values stand for the invisible root, whose children are the top-level items.
            if (item == kTreeRoot || item == 0)
                return m->roots.empty() ? 0 : m->roots.front();
            return exists(*m, item) && !m->nodes[item].children.empty() ? m->nodes[item].children.front() : 0;
        case kTreeNextParent:
            return exists(*m, item) ? m->nodes[item].parent : 0;
        case kTreeNextSibling:
        case kTreeNextPrevious: {
            if (!exists(*m, item))
                return 0;
            std::vector<TreeItem> &sibs = siblings_of(*m, item);
            auto it = std::find(sibs.begin(), sibs.end(), item);
            if (wparam == kTreeNextSibling)
                return (it + 1) != sibs.end() ? *(it + 1) : 0;
            return it != sibs.begin() ? *(it - 1) : 0;
        }
        default:
            return 0;
        }
    }
    case kTreeSelectItem:
        if (wparam != kTreeNextCaret)
            return 0;
        // An lparam of 0 clears the selection.
        return select_item(window, *m, TreeItem(lparam), kTreeByUnknown) ? 1 : 0;
    case kTreeGetItem: {
        auto *info = reinterpret_cast<TreeItemInfo *>(lparam);
        if (!info || !exists(*m, info->item))
            return 0;
        uint32_t mask = info->mask;
        TreeItemInfo full = info_of(*m, info->item);
        // Every field is filled in whatever was asked for; the caller's mask is put back so that
        // it comes out unchanged.
        full.mask = mask;
        *info = full;
        return 1;
    }
    case kTreeSetItem: {
        const auto *info = reinterpret_cast<const TreeItemInfo *>(lparam);
        if (!info || !exists(*m, info->item))
            return 0;
        Node &n = m->nodes[info->item];
        if (info->mask & kTreeItemText)
            n.text = to_u16(info->text);
        if (info->mask & kTreeItemImage)
            n.image = info->image;
        if (info->mask & kTreeItemSelectedImage)
            n.selected_image = info->selected_image;
        if (info->mask & kTreeItemState) {
            // The selection belongs to kTreeSelectItem alone.
            uint32_t mask = info->state_mask & ~uint32_t(kTreeStateSelected);
            // Only the bits in mask change: state 5 with mask 3 and new bits 2 becomes 4 | 2 = 6.
            n.state = (n.state & ~mask) | (info->state & mask);
        }
        if (info->mask & kTreeItemChildren)
            n.children_flag = info->children;
        if (info->mask & kTreeItemParam)
            n.param = info->param;
        invalidate_rect(window, nullptr, true);
        return 1;
    }
    case kTreeExpand:
        return expand(window, *m, TreeItem(lparam), uint32_t(wparam), false) ? 1 : 0;
    case kTreeEditLabel:
        return intptr_t(begin_edit(window, *m, TreeItem(lparam)));
    case kTreeEndEditLabelNow:
        // A non-zero wparam cancels the edit.
        end_edit(window, *m, wparam != 0);
        return 1;
    case kTreeHitTest: {
        auto *hit = reinterpret_cast<TreeHitTest *>(lparam);
        if (!hit)
            return 0;
        hit->item = hit_test(window, *m, hit->point, &hit->flags);
        return hit->item;
    }
    case kTreeGetCount:
        // Counts the items inside collapsed ones too.
        return intptr_t(m->nodes.size());
    case kTreeSetImageList: {
        Handle old = m->image_list;
        m->image_list = Handle(lparam);
        invalidate_rect(window, nullptr, true);
        // The old list is returned and not destroyed, so it stays the caller's to deal with.
        return intptr_t(old);
    }
    case kTreeGetImageList:
        return intptr_t(m->image_list);
    case kTreeGetItemRect: {
        auto *out = reinterpret_cast<TreeItemRect *>(lparam);
        if (!out)
            return 0;
        std::vector<std::pair<TreeItem, int32_t>> rows = rows_of(*m);
        // Fails for an item below a collapsed one. A row that is merely scrolled out of view still
        // gets a rectangle, outside the client area.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.first == out->item; });
        if (it == rows.end())
            return 0;
        RowGeometry g = geometry(window, *m, it->first, int32_t(it - rows.begin()), it->second);
        out->rect = wparam ? g.label : g.row;
        return 1;
    }
    case kTreeGetEditControl:
        return intptr_t(m->edit);
    case kTreeEnsureVisible: {
        TreeItem item = TreeItem(lparam);
        if (!exists(*m, item))
            return 0;
        // Opening the ancestors, without notifying, guarantees that the search below finds a row.
        for (TreeItem p = m->nodes[item].parent; p != 0; p = m->nodes[p].parent)
            m->nodes[p].state |= kTreeStateExpanded;
        std::vector<std::pair<TreeItem, int32_t>> rows = rows_of(*m);
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.first == item; });
        int32_t index = int32_t(it - rows.begin());
        Rect c;
        get_client_rect(window, c);
        int32_t visible = std::max(1, c.height() / row_height(*m));
        // Scrolls by the least that is needed. With 10 rows visible from top 0, row 14 gives top
        // 5, so rows 5 to 14 show; a row already in view leaves top alone.
        if (index < m->top)
            m->top = index;
        else if (index >= m->top + visible)
            m->top = index - visible + 1;
        invalidate_rect(window, nullptr, true);
        return 1;
    }
    case kTreeGetItemHeight:
        return row_height(*m);
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

} // namespace platform::ui::controls_detail
