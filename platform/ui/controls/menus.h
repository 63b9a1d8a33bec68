/*
 * menus.h - popup menus and accelerator tables.
 *
 * A popup menu is a list of items (a command with a text, a separator, or a
 * sub-menu) under a small-integer handle; track_popup_menu shows it at a
 * screen position and answers the command chosen. Headless, or whenever a
 * scripted answer is queued (common_dialogs.h), the choice comes from the
 * script, or is "nothing" at once when none is queued; under the Xlib back
 * end without a script the menu is a plain popup window the user clicks.
 *
 * An accelerator table is loaded from a resource module and translates key
 * presses of a frame window into commands.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/ui/ui.h"

namespace platform::ui {

enum MenuItemFlags : uint32_t {
    kMenuString = 0x0,
    kMenuDisabled = 0x2,
    kMenuChecked = 0x8,
    kMenuPopup = 0x10,      // the item opens the sub-menu given as its command
    kMenuSeparator = 0x800,
};

struct PopupMenuItem {
    uint32_t flags = kMenuString;
    uint32_t command = 0; // for kMenuPopup: the sub-menu's handle
    std::string text;
};

/* A new, empty popup menu; kNullHandle when the table is full. */
Handle create_popup_menu();
/* Destroys a menu and the sub-menus appended to it. */
bool destroy_menu(Handle menu);
/* Appends an item. A kMenuPopup item takes command as a menu handle and
 * owns that menu from then on. False for a bad menu or sub-menu, or a
 * menu appended to itself or to one of its own sub-menus. */
bool append_menu_item(Handle menu, uint32_t flags, uint32_t command, const std::string &text);
/* The number of items (separators and sub-menus included); -1 for a bad
 * menu. */
int32_t menu_item_count(Handle menu);
/* A copy of the items; empty for a bad menu. */
std::vector<PopupMenuItem> menu_items(Handle menu);
/* True when command is an enabled command item of menu or its sub-menus. */
bool menu_has_command(Handle menu, uint32_t command);

enum TrackFlags : uint32_t {
    kTrackReturnCommand = 0x100, // answer the command instead of sending it
    kTrackNoNotify = 0x80,       // send nothing to the owner
};
/* Shows menu at screen point (x, y) for owner and waits for a choice.
 * Answers the chosen command (0 for none: the menu was dismissed). Without
 * kTrackReturnCommand the choice is sent to owner as kMsgCommand (id, 0)
 * and the answer is 1 when something was chosen. A scripted choice that is
 * not an enabled command of the menu counts as none. */
intptr_t track_popup_menu(Handle menu, uint32_t flags, int32_t x, int32_t y, Handle owner);

/* Loads accelerator table id of module; kNullHandle when there is none. */
Handle load_accelerators(uint32_t module, uint32_t id);
bool destroy_accelerators(Handle table);
/* When msg is a key press (key or system key) matching an entry of table
 * with exactly the modifiers the entry needs down, sends kMsgCommand
 * (command_param(command, kCommandFromAccelerator), 0) to window and
 * answers true; otherwise false. */
bool translate_accelerator(Handle window, Handle table, const Message &msg);

} // namespace platform::ui
