/*
 * menus.cpp - popup menus and accelerator tables.
 *
 * Menus and tables are records of their own handle tables. A popup menu is
 * answered from the scripted answers when one of its kind is queued; with
 * none, the headless back end dismisses it at once (writing its items to
 * stderr), and the Xlib back end shows it as a plain popup window of rows,
 * run modally until a row is clicked, escape is pressed or it loses the
 * focus.
 */
#include <algorithm>
#include <cstdio>

#include "platform/base/handle_table.h"
#include "platform/resource/resource_tables.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/controls_internal.h"
#include "platform/ui/controls/menus.h"
#include "platform/ui/controls/scripted_answers.h"

namespace platform::ui {

using namespace controls_detail;

namespace {

// Keeps menus and accelerator tables under handles, runs a popup menu to a choice and turns key
// presses into commands. A sub-menu is linked to its parent by its handle, stored as the item's
// command, so the functions that walk a menu tree look each level up again. track_popup_menu gets
// a command from a scripted answer or from run_popup_window, checks it with menu_has_command and
// then returns it or sends it to the owner. The popup window works on a flattened copy of the
// items in a PopupState, which popup_proc fills with the choice while the modal loop waits for
// done.
struct MenuRecord {
    std::vector<PopupMenuItem> items;
};

HandleTable<MenuRecord> &menus()
{
    static auto *t = new HandleTable<MenuRecord>;
    return *t;
}

struct AcceleratorRecord {
    std::vector<AcceleratorEntry> entries;
};

HandleTable<AcceleratorRecord> &accelerator_tables()
{
    static auto *t = new HandleTable<AcceleratorRecord>;
    return *t;
}

/* True when menu is target or holds it somewhere below. */
bool holds(Handle menu, Handle target, int depth = 0)
{
    // Compared before the lookup, so a menu counts as holding itself and appending it to itself is
    // refused.
    if (menu == target)
        return true;
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    // The depth limit bounds the recursion; a menu nested deeper is treated as not holding the
    // target.
    if (!r || depth > 64)
        return false;
    for (const PopupMenuItem &i : r->items)
        if ((i.flags & kMenuPopup) && holds(Handle(i.command), target, depth + 1))
            return true;
    return false;
}

void log_menu(Handle menu, int depth, std::string &out)
{
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    if (!r || depth > 64)
        return;
    for (const PopupMenuItem &i : r->items) {
        // Two spaces for the top level and two more for each level below.
        out.append(size_t(depth) * 2 + 2, ' ');
        if (i.flags & kMenuSeparator)
            out += "----\n";
        else if (i.flags & kMenuPopup) {
            out += i.text + " >\n";
            log_menu(Handle(i.command), depth + 1, out);
        } else {
            out += i.text + " (" + std::to_string(i.command) + ")\n";
        }
    }
}

/* ---- the popup window of the Xlib back end ------------------------------------ */

struct PopupState {
    std::vector<PopupMenuItem> rows;
    int32_t row_height = 16;
    int32_t hot = -1; // the row under the pointer or chosen by the arrow keys, -1 none
    // The command chosen; 0 means nothing, which is what a dismissed popup leaves here.
    uint32_t chosen = 0;
    // Set by popup_proc to end the loop in run_popup_window.
    bool done = false;
};

/* The row at client point (x, y) of the popup, -1 outside every row. */
int32_t row_at(Handle window, const PopupState &st, int32_t x, int32_t y)
{
    Rect client{};
    get_client_rect(window, client);
    // The rows start at y 1, below the one-pixel frame, so y 0 belongs to no row.
    if (x < 0 || x >= client.right || y < 1)
        return -1;
    // With rows of 20, y 20 gives 19 / 20 = 0 and y 21 gives row 1. The bottom frame line works
    // out to one past the last row and is refused below.
    int32_t i = (y - 1) / std::max(1, st.row_height);
    return i >= 0 && size_t(i) < st.rows.size() ? i : -1;
}

// A sub-menu title is left out because its command is a menu handle, not a command to send. The
// items under it are rows of their own.
bool choosable(const PopupMenuItem &row) { return !(row.flags & (kMenuSeparator | kMenuDisabled | kMenuPopup)); }

/* The next choosable row from `from` in direction step (wrapping), -1 when
 * there is none. */
int32_t next_choosable(const PopupState &st, int32_t from, int32_t step)
{
    int32_t const n = int32_t(st.rows.size());
    // Counting up to n brings the search back to the starting row, so a lone choosable row is
    // found again from itself.
    for (int32_t k = 1; k <= n; ++k) {
        // The second modulo brings negative values into range: with 3 rows, one step up from row 0
        // gives -1, then 2, the last row.
        int32_t i = ((from + step * k) % n + n) % n;
        if (choosable(st.rows[size_t(i)]))
            return i;
    }
    return -1;
}

constexpr const char *kPopupClass = "PopupMenu";

intptr_t popup_proc(Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Null until run_popup_window has stored the state and again once it has cleared it, so
    // messages during creation and destruction get the default handling.
    auto *st = reinterpret_cast<PopupState *>(get_window_user_data(window));
    if (!st)
        return default_window_proc(window, message, wparam, lparam);
    switch (message) {
    case kMsgPaint: {
        PaintScope ps(window, kNullHandle);
        Handle dc = ps.dc();
        if (dc == kNullHandle)
            return 0;
        fill_color(dc, ps.client(), system_color(kColorMenu));
        frame_rect(dc, ps.client(), system_color(kColorButtonShadow));
        for (size_t i = 0; i < st->rows.size(); ++i) {
            int32_t y = 1 + int32_t(i) * st->row_height;
            const PopupMenuItem &row = st->rows[i];
            if (row.flags & kMenuSeparator) {
                // A separator takes a full row height, with a line one pixel high across its
                // middle.
                fill_color(dc, Rect{2, y + st->row_height / 2, ps.client().right - 2, y + st->row_height / 2 + 1},
                           system_color(kColorButtonShadow));
                continue;
            }
            // The pointer may rest on a separator, a title or a disabled row; hot then names that
            // row, but it is not highlighted.
            bool const hot = int32_t(i) == st->hot && choosable(row);
            if (hot)
                fill_color(dc, Rect{1, y, ps.client().right - 1, y + st->row_height}, system_color(kColorHighlight));
            gdi::set_text_color(dc, system_color((row.flags & kMenuDisabled) ? kColorGrayText
                                                 : hot                     ? kColorHighlightText
                                                                           : kColorMenuText));
            draw_text(dc, 16, y + 1, to_u16(row.text), Rect{0, y, ps.client().right, y + st->row_height});
            if (row.flags & kMenuChecked)
                fill_color(dc, Rect{5, y + 5, 10, y + 10}, system_color(kColorMenuText));
        }
        return 0;
    }
    case kMsgMouseMove: {
        int32_t const hot = row_at(window, *st, param_x(lparam), param_y(lparam));
        // Repaints only when the pointer moves to another row, not on every mouse move.
        if (hot != st->hot) {
            st->hot = hot;
            invalidate_rect(window, nullptr, false);
        }
        return 0;
    }
    case kMsgLeftButtonDown:
    case kMsgRightButtonDown:
        // The popup holds the pointer: a press outside it dismisses it.
        if (row_at(window, *st, param_x(lparam), param_y(lparam)) < 0)
            st->done = true;
        // A press inside chooses nothing yet; the choice is made on release.
        return 0;
    case kMsgLeftButtonUp:
    case kMsgRightButtonUp: {
        int32_t const i = row_at(window, *st, param_x(lparam), param_y(lparam));
        // The row under the pointer at release counts, wherever the button went down. Releasing
        // outside the rows or on a row that can't be chosen leaves the popup open, so the release
        // of the press that opened the menu does not close it.
        if (i >= 0 && choosable(st->rows[size_t(i)])) {
            st->chosen = st->rows[size_t(i)].command;
            st->done = true;
        }
        return 0;
    }
    case kMsgKeyDown:
        if (wparam == kKeyEscape) {
            st->done = true;
        } else if ((wparam == kKeyDown || wparam == kKeyUp) && !st->rows.empty()) {
            st->hot = next_choosable(*st, st->hot < 0 && wparam == kKeyDown ? -1 : st->hot,
                                     wparam == kKeyDown ? 1 : -1);
            invalidate_rect(window, nullptr, false);
        } else if (wparam == kKeyReturn && st->hot >= 0 && choosable(st->rows[size_t(st->hot)])) {
            st->chosen = st->rows[size_t(st->hot)].command;
            st->done = true;
        }
        return 0;
    // Losing the focus dismisses the popup, and chosen keeps its 0 unless a row was already
    // picked.
    case kMsgKillFocus:
        st->done = true;
        return 0;
    case kMsgMouseActivate:
        return kMouseNoActivate;
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

/* The rows a popup window shows: the items with the sub-menus' items
 * indented under their titles. */
void flatten(Handle menu, int depth, std::vector<PopupMenuItem> &out)
{
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    if (!r || depth > 64)
        return;
    for (const PopupMenuItem &i : r->items) {
        // Copied so that the indent goes into the row's text only and the menu's own item is
        // unchanged.
        PopupMenuItem row = i;
        row.text = std::string(size_t(depth) * 2, ' ') + i.text;
        out.push_back(row);
        // The title has been added already, so its items follow directly below it. It keeps its
        // kMenuPopup flag, which stops it from being chosen.
        if (i.flags & kMenuPopup)
            flatten(Handle(i.command), depth + 1, out);
    }
}

uint32_t run_popup_window(Handle menu, int32_t x, int32_t y)
{
    // The window class is registered once, on the first popup shown, and reused by later ones.
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClass cls;
        cls.name = kPopupClass;
        cls.proc = popup_proc;
        register_class(cls);
    });
    PopupState st;
    // The rows are copies, so changes made to the menu while the popup is open do not show in it.
    flatten(menu, 0, st.rows);
    TextMeasure measure(kNullHandle);
    st.row_height = measure.height() + 4;
    // The smallest width, used when the texts are short. The 32 pixels added to a text cover the
    // 16 to its left, where the check mark goes, and as many to its right.
    int32_t width = 60;
    for (const PopupMenuItem &r : st.rows)
        width = std::max(width, measure.width(to_u16(r.text)) + 32);
    CreateParams p;
    p.class_name = kPopupClass;
    p.style = kStylePopup;
    p.x = x;
    p.y = y;
    p.width = width;
    // The 2 extra pixels are the frame's top and bottom lines: 5 rows of 20 give a height of 102.
    p.height = int32_t(st.rows.size()) * st.row_height + 2;
    // The whole menu stays on the screen: one that would run over its right
    // or bottom edge opens to the left of or above the point.
    Rect const screen = desktop_rect();
    // On a screen ending at 1920, a menu 150 wide opened at 1900 moves to 1750. One too wide for
    // that starts at the screen's left edge instead.
    if (p.x + p.width > screen.right)
        p.x = std::max(screen.left, p.x - p.width);
    if (p.y + p.height > screen.bottom)
        p.y = std::max(screen.top, p.y - p.height);
    Handle window = create_window(p);
    if (window == kNullHandle)
        return 0;
    // st lives on this function's stack, so the pointer must be cleared again before returning.
    set_window_user_data(window, reinterpret_cast<intptr_t>(&st));
    show_window(window, kShowNormal);
    set_focus(window);
    // With the capture held, presses outside the popup reach it too and can dismiss it. The
    // previous holder is remembered to get the capture back.
    Handle const previous_capture = set_capture(window);
    // Also ends when the window is destroyed from elsewhere, since done would then never be set.
    while (!st.done && is_window(window)) {
        Message msg;
        if (!get_message(msg)) {
            // This loop has consumed the quit message, so it is posted again with its exit code
            // for the caller's own message loop to end on.
            post_quit_message(int32_t(msg.wparam));
            break;
        }
        translate_message(msg);
        dispatch_message(msg);
    }
    // Cleared before the window is destroyed, so messages sent meanwhile, such as the loss of the
    // focus, no longer touch st.
    set_window_user_data(window, 0);
    // Hands the capture back only if the popup still holds it; if another window has taken it
    // since, that window keeps it.
    if (get_capture() == window) {
        release_capture();
        if (previous_capture != kNullHandle && is_window(previous_capture))
            set_capture(previous_capture);
    }
    if (is_window(window))
        destroy_window(window);
    return st.chosen;
}

} // namespace

Handle create_popup_menu() { return menus().insert(std::make_shared<MenuRecord>()); }

bool destroy_menu(Handle menu)
{
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    if (!r)
        return false;
    // The handle goes first, while r keeps the record alive for the loop over its sub-menus.
    menus().remove(menu);
    for (const PopupMenuItem &i : r->items)
        if (i.flags & kMenuPopup)
            destroy_menu(Handle(i.command));
    return true;
}

bool append_menu_item(Handle menu, uint32_t flags, uint32_t command, const std::string &text)
{
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    if (!r)
        return false;
    if (flags & kMenuPopup) {
        Handle sub = Handle(command);
        // Refuses cycles: if A already holds B, appending A to B finds B inside A and fails. The
        // tree walks and destroy_menu rely on this.
        if (!menus().get(sub) || holds(sub, menu))
            return false;
    }
    PopupMenuItem item;
    item.flags = flags;
    // A separator drops the command and text it was given, so it can never match a command.
    item.command = (flags & kMenuSeparator) ? 0 : command;
    item.text = (flags & kMenuSeparator) ? std::string() : text;
    r->items.push_back(item);
    return true;
}

int32_t menu_item_count(Handle menu)
{
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    return r ? int32_t(r->items.size()) : -1;
}

std::vector<PopupMenuItem> menu_items(Handle menu)
{
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    return r ? r->items : std::vector<PopupMenuItem>();
}

bool menu_has_command(Handle menu, uint32_t command)
{
    std::shared_ptr<MenuRecord> r = menus().get(menu);
    // 0 means that nothing was chosen, so an item appended with command 0 can never be picked.
    if (!r || command == 0)
        return false;
    for (const PopupMenuItem &i : r->items) {
        // Tested first, so the handle in a title's command is not taken for a command. The title's
        // own disabled flag is not looked at, so enabled items under it still count.
        if (i.flags & kMenuPopup) {
            if (menu_has_command(Handle(i.command), command))
                return true;
        } else if (!(i.flags & (kMenuSeparator | kMenuDisabled)) && i.command == command) {
            return true;
        }
    }
    return false;
}

intptr_t track_popup_menu(Handle menu, uint32_t flags, int32_t x, int32_t y, Handle owner)
{
    // Checked before the script is asked, so a bad menu does not use up a queued answer.
    if (!menus().get(menu))
        return 0;
    uint32_t chosen = 0;
    ScriptedAnswer answer;
    if (take_scripted_answer(ScriptedKind::PopupMenu, &answer)) {
        chosen = uint32_t(answer.result);
    } else if (active_backend() == Backend::Headless) {
        std::string items;
        log_menu(menu, 0, items);
        std::fprintf(stderr, "popup menu dismissed (nobody to choose):\n%s", items.c_str());
    } else {
        chosen = run_popup_window(menu, x, y);
    }
    // Applies to every source of the choice. It also gives 0 when the menu was destroyed while its
    // popup was open.
    if (!menu_has_command(menu, chosen))
        chosen = 0;
    if (flags & kTrackReturnCommand)
        return chosen;
    // The owner may have gone while the menu was open, so it is checked only now. The answer below
    // is 1 for a choice even when nothing was sent.
    if (chosen != 0 && !(flags & kTrackNoNotify) && is_window(owner))
        send_message(owner, kMsgCommand, command_param(chosen, 0), 0);
    return chosen != 0 ? 1 : 0;
}

Handle load_accelerators(uint32_t module, uint32_t id)
{
    auto r = std::make_shared<AcceleratorRecord>();
    // A table without entries counts as a failure, so a valid handle has at least one entry when
    // it is made.
    if (resource_get_accelerators(ModuleHandle(module), id, &r->entries) != Status::Ok || r->entries.empty())
        return kNullHandle;
    return accelerator_tables().insert(r);
}

bool destroy_accelerators(Handle table) { return accelerator_tables().remove(table); }

bool translate_accelerator(Handle window, Handle table, const Message &msg)
{
    if (msg.message != kMsgKeyDown && msg.message != kMsgSysKeyDown)
        return false;
    std::shared_ptr<AcceleratorRecord> r = accelerator_tables().get(table);
    if (!r || !is_window(window))
        return false;
    // Read from the keyboard state at the time of this call, since the message carries only the
    // key.
    uint32_t held = (key_down(kKeyShift) ? uint32_t(kAcceleratorShift) : 0u) |
                    (key_down(kKeyControl) ? uint32_t(kAcceleratorControl) : 0u) |
                    (key_down(kKeyAlt) ? uint32_t(kAcceleratorAlt) : 0u);
    for (const AcceleratorEntry &e : r->entries) {
        // The modifiers must be equal, not just included: with control and shift down, an entry
        // for control alone does not match.
        if (e.key != msg.wparam || e.modifiers != held)
            continue;
        // The first matching entry wins and later duplicates are not reached. The press counts as
        // handled whatever the window answers.
        send_message(window, kMsgCommand, command_param(e.command, kCommandFromAccelerator), 0);
        return true;
    }
    return false;
}

} // namespace platform::ui
