/*
 * EContextMenu.cpp - context menus over the window layer's popup menus.
 */
#include "platform/nevrautils/EContextMenu.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus.h"

namespace {

using namespace platform::ui;

// A null from GetAsUTF8 becomes an empty string, since building a std::string from null is
// undefined.
std::string utf8(const EString &s) { return s.GetAsUTF8() ? s.GetAsUTF8() : ""; }

/* A new menu holding copies of menu's items (sub-menus copied too). */
platform::Handle copy_menu(platform::Handle menu, int depth)
{
    platform::Handle out = create_popup_menu();
    // Sub-menus down to depth 64 are copied; a deeper one comes back as a new, empty menu, so a
    // menu that contains itself cannot recurse without end.
    if (out == platform::kNullHandle || depth > 64)
        return out;
    for (const PopupMenuItem &item : menu_items(menu)) {
        if (item.flags & kMenuPopup) {
            // For a sub-menu item the command field holds the sub-menu's handle, not an id. The
            // copy passes to out once appended; if the append fails nothing else holds it, so it
            // is destroyed here.
            platform::Handle sub = copy_menu(platform::Handle(item.command), depth + 1);
            if (!append_menu_item(out, item.flags, sub, item.text))
                destroy_menu(sub);
        } else {
            append_menu_item(out, item.flags, item.command, item.text);
        }
    }
    return out;
}

} // namespace

EContextMenu::EContextMenu() : m_Menu(create_popup_menu()) {}

EContextMenu::~EContextMenu()
{
    if (m_Menu != platform::kNullHandle)
        destroy_menu(m_Menu);
}

bool EContextMenu::AppendItem(const EString &label, unsigned int command_id, bool enabled, bool checked)
{
    // DoPopupAtCurrentMousePosition answers 0 for no choice, so an item with that id could not be
    // told from a dismissed menu.
    if (command_id == 0)
        return false;
    uint32_t flags = kMenuString | (enabled ? 0u : uint32_t(kMenuDisabled)) | (checked ? uint32_t(kMenuChecked) : 0u);
    return append_menu_item(m_Menu, flags, command_id, utf8(label));
}

bool EContextMenu::AppendSpacer() { return append_menu_item(m_Menu, kMenuSeparator, 0, std::string()); }

bool EContextMenu::AppendSubMenu(const EString &label, const EContextMenu &sub_menu)
{
    // The copy leaves sub_menu's own menu to its destructor. Items appended to sub_menu later do
    // not show up here.
    platform::Handle copy = copy_menu(sub_menu.m_Menu, 0);
    if (copy == platform::kNullHandle)
        return false;
    if (!append_menu_item(m_Menu, kMenuPopup, copy, utf8(label))) {
        destroy_menu(copy);
        return false;
    }
    return true;
}

std::vector<platform::ui::PopupMenuItem> &EContextMenu::LastPopupItems()
{
    static std::vector<platform::ui::PopupMenuItem> items;
    return items;
}

int EContextMenu::GetMenuItemCount() const
{
    int32_t n = menu_item_count(m_Menu);
    return n < 0 ? 0 : n;
}

unsigned int EContextMenu::DoPopupAtCurrentMousePosition(platform::Handle window)
{
    platform::Point at = get_cursor_pos();
    LastPopupItems() = menu_items(m_Menu);
    intptr_t chosen = track_popup_menu(m_Menu, kTrackReturnCommand, at.x, at.y, window);
    // The window may have been destroyed while the menu was up; the command is then only returned.
    // Otherwise it arrives both ways, so a caller that acts on the message and on the answer would
    // run it twice.
    if (chosen != 0 && is_window(window))
        send_message(window, kMsgCommand, command_param(uint32_t(chosen), 0), 0);
    return unsigned(chosen);
}
