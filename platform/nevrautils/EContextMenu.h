/*
 * EContextMenu.h - a context menu: items with command ids, spacers and
 * sub-menus, popped up at the mouse pointer.
 *
 * The menu is a popup menu of the window layer (platform/ui/controls/
 * menus.h); the choice comes from the user, or from a scripted answer, or
 * is "nothing" at once when nobody can choose.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "platform/base/handle_table.h"
#include "platform/ui/controls/menus.h"

#include <vector>

class PLATFORM_EXPORT EContextMenu {
public:
    EContextMenu();
    ~EContextMenu();
    EContextMenu(const EContextMenu &) = delete;
    EContextMenu &operator=(const EContextMenu &) = delete;

    /* Appends an item that chooses command_id (not 0); a disabled item
     * cannot be chosen, a checked one shows a check. False when the menu
     * could not be made or command_id is 0. */
    bool AppendItem(const EString &label, unsigned int command_id, bool enabled = true, bool checked = false);
    /* Appends a spacer (a separating line). */
    bool AppendSpacer();
    /* Appends an item that opens a copy of sub_menu's items. */
    bool AppendSubMenu(const EString &label, const EContextMenu &sub_menu);
    /* The number of items, spacers and sub-menus included. */
    int GetMenuItemCount() const;

    /* Pops the menu up at the mouse pointer for window and answers the
     * command chosen, 0 for none; a chosen command is also sent to window
     * as a command message (kMsgCommand), as a menu bar's would be. */
    unsigned int DoPopupAtCurrentMousePosition(platform::Handle window);

    /* The items of the last menu popped up (on any thread),
     * spacers included (what a headless run offered, for tests). */
    static std::vector<platform::ui::PopupMenuItem> &LastPopupItems();

    /* The window layer's menu (for tests). */
    platform::Handle Menu() const { return m_Menu; }

private:
    platform::Handle m_Menu = platform::kNullHandle;
};
