/*
 * command_state_table.h - the enabled and checked states of the add-in's
 * commands, in the form the viewer's frame reads for its menus and the
 * add-in pushes to its toolbars.
 *
 * The table knows a fixed list of 43 commands, each shown as a menu item
 * and a toolbar button (kinds 1 and 8) or as a toolbar button only (8).
 * Changing a command's state marks it out of date for its kinds;
 * UIUpdateToolBar sends the out-of-date toolbar states to every toolbar
 * registered with the table and clears the marks. Commands not in the list
 * are ignored.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/nevraview/frame.h"

/* The table follows the viewer's update-UI form (ViewerUpdateUI): the frame
 * reads its states for the commands it shows itself and registers the
 * toolbars it makes for the add-in with it. */
class REDLINE_EXPORT CommandStateTable : public ViewerUpdateUI {
public:
    enum : uint16_t { kMenuItem = 1, kToolbarButton = 8 };
    struct Entry {
        uint16_t id;
        uint16_t same_id;
        uint16_t kinds;
    };

    CommandStateTable();
    virtual ~CommandStateTable() = default;
    CommandStateTable(const CommandStateTable &) = delete;
    CommandStateTable &operator=(const CommandStateTable &) = delete;

    void UIEnable(int32_t id, bool enabled);
    void UISetCheck(int32_t id, bool checked);
    /* Sends every out-of-date state shown on toolbars to each registered
     * toolbar (enable, then check) and clears the marks. */
    void UIUpdateToolBar();
    /* Marks id out of date for all its kinds (after its toolbars were
     * rebuilt). */
    void MarkChanged(int32_t id);
    /* A toolbar window that shows the table's commands (once each). */
    void RegisterToolbar(platform::Handle toolbar) override;
    void UnregisterToolbar(platform::Handle toolbar) override;

    /* The map, ended by an entry whose id is 0xFFFF. */
    static Entry const *Map();
    /* The number of commands of the map (without the end entry). */
    static size_t Size();
    bool IsEnabled(int32_t id) const override;
    bool IsChecked(int32_t id) const override;
    /* The kinds id is out of date for (0 when none or not in the map). */
    uint16_t PendingKinds(int32_t id) const;

private:
    enum : uint16_t { kDisabled = 0x1000, kChecked = 0x2000, kPendingMask = 0x00FF };
    int IndexOf(int32_t id) const;

    std::vector<uint16_t> mStates;
    std::vector<platform::Handle> mToolbars;
};
