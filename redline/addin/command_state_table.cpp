/*
 * command_state_table.cpp - the add-in's command states.
 */
#include "redline/addin/command_state_table.h"

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

// Keeps one word of state bits per command and sends changed states to the registered toolbars. A
// fixed map gives each command's id and the kinds of control that show it; its index is also the
// index into mStates. UIEnable and UISetCheck mark a command as pending when its state really
// changes, and MarkChanged does so without a change. UIUpdateToolBar then sends the pending
// toolbar states and clears the marks, so setters come first and the update after them.
constexpr uint16_t kBoth = CommandStateTable::kMenuItem | CommandStateTable::kToolbarButton;
// For commands shown on the toolbar alone; a change marks no menu item as pending.
constexpr uint16_t kBar = CommandStateTable::kToolbarButton;

#define STATE_ROW(id, kinds) {id, id, kinds}
// The closing row has no kinds and only ends the list for readers of Map(). New rows go before it.
constexpr CommandStateTable::Entry kMap[] = {
    STATE_ROW(33003, kBoth), STATE_ROW(33004, kBoth), STATE_ROW(33001, kBoth), STATE_ROW(33002, kBoth),
    STATE_ROW(33019, kBoth), STATE_ROW(33005, kBoth), STATE_ROW(33083, kBoth), STATE_ROW(33006, kBoth),
    STATE_ROW(33008, kBoth), STATE_ROW(33017, kBoth), STATE_ROW(33011, kBoth), STATE_ROW(33012, kBoth),
    STATE_ROW(33018, kBoth), STATE_ROW(33000, kBoth), STATE_ROW(33077, kBoth), STATE_ROW(33009, kBoth),
    STATE_ROW(33010, kBoth), STATE_ROW(33126, kBoth), STATE_ROW(33127, kBoth), STATE_ROW(33128, kBoth),
    STATE_ROW(33016, kBoth), STATE_ROW(33013, kBoth), STATE_ROW(33014, kBoth), STATE_ROW(33015, kBoth),
    STATE_ROW(33036, kBoth), STATE_ROW(33199, kBoth), STATE_ROW(33037, kBoth), STATE_ROW(33081, kBoth),
    STATE_ROW(33179, kBoth), STATE_ROW(33183, kBoth), STATE_ROW(33038, kBoth), STATE_ROW(33082, kBoth),
    STATE_ROW(33023, kBoth), STATE_ROW(33025, kBoth), STATE_ROW(33026, kBoth), STATE_ROW(33113, kBoth),
    STATE_ROW(33086, kBoth),
    STATE_ROW(33129, kBar), STATE_ROW(33130, kBar), STATE_ROW(33131, kBar), STATE_ROW(33134, kBar),
    STATE_ROW(33135, kBar), STATE_ROW(33136, kBar),
    {0xFFFF, 0xFFFF, 0},
};
#undef STATE_ROW

// Leaves out the closing row, so searching for 0xFFFF finds nothing.
constexpr size_t kCount = sizeof kMap / sizeof kMap[0] - 1;

} // namespace

// A zero state means enabled, unchecked and not pending.
CommandStateTable::CommandStateTable() : mStates(kCount, 0) {}

CommandStateTable::Entry const *CommandStateTable::Map() { return kMap; }

size_t CommandStateTable::Size() { return kCount; }

// Gives -1 for a command outside the map. The setters ignore such an id and the queries answer
// false or 0.
int CommandStateTable::IndexOf(int32_t id) const
{
    for (size_t i = 0; i < kCount; ++i) {
        if (kMap[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void CommandStateTable::UIEnable(int32_t id, bool enabled)
{
    int const i = IndexOf(id);
    if (i < 0)
        return;
    uint16_t &state = mStates[static_cast<size_t>(i)];
    bool const was = (state & kDisabled) == 0;
    // An unchanged state is not marked, so repeated refreshes with the same values send nothing to
    // the toolbars.
    if (was == enabled)
        return;
    state = static_cast<uint16_t>(enabled ? state & ~kDisabled : state | kDisabled);
    // The kind bits double as the pending marks, so adding the row's kinds queues the command for
    // each control that shows it.
    state |= kMap[i].kinds;
}

void CommandStateTable::UISetCheck(int32_t id, bool checked)
{
    int const i = IndexOf(id);
    if (i < 0)
        return;
    uint16_t &state = mStates[static_cast<size_t>(i)];
    bool const was = (state & kChecked) != 0;
    if (was == checked)
        return;
    state = static_cast<uint16_t>(checked ? state | kChecked : state & ~kChecked);
    state |= kMap[i].kinds;
}

// Queues a command for sending even though its state is the same.
void CommandStateTable::MarkChanged(int32_t id)
{
    int const i = IndexOf(id);
    if (i >= 0)
        mStates[static_cast<size_t>(i)] |= kMap[i].kinds;
}

void CommandStateTable::UIUpdateToolBar()
{
    for (size_t i = 0; i < kCount; ++i) {
        uint16_t &state = mStates[i];
        if ((state & kToolbarButton) == 0)
            continue;
        for (platform::Handle toolbar : mToolbars) {
            platform::ui::send_message(toolbar, platform::ui::kToolbarEnableButton, kMap[i].id,
                                       (state & kDisabled) ? 0 : 1);
            // Both the enabled and the checked state are sent, whichever of them changed, since
            // the mark does not record which.
            platform::ui::send_message(toolbar, platform::ui::kToolbarCheckButton, kMap[i].id,
                                       (state & kChecked) ? 1 : 0);
        }
        // The marks are cleared once the toolbars have been served, while the disabled and checked
        // bits must stay.
        state = static_cast<uint16_t>(state & ~kPendingMask);
    }
}

// Ignores null and a toolbar already in the list, so none is served twice. Nothing is sent here: a
// new toolbar receives a command's state at the next update for which that command is marked.
void CommandStateTable::RegisterToolbar(platform::Handle toolbar)
{
    if (toolbar != platform::kNullHandle && std::find(mToolbars.begin(), mToolbars.end(), toolbar) == mToolbars.end())
        mToolbars.push_back(toolbar);
}

void CommandStateTable::UnregisterToolbar(platform::Handle toolbar)
{
    mToolbars.erase(std::remove(mToolbars.begin(), mToolbars.end(), toolbar), mToolbars.end());
}

// A command outside the map counts as not enabled.
bool CommandStateTable::IsEnabled(int32_t id) const
{
    int const i = IndexOf(id);
    return i >= 0 && (mStates[static_cast<size_t>(i)] & kDisabled) == 0;
}

bool CommandStateTable::IsChecked(int32_t id) const
{
    int const i = IndexOf(id);
    return i >= 0 && (mStates[static_cast<size_t>(i)] & kChecked) != 0;
}

// The kinds of control still waiting for this command's state, without the disabled and checked
// bits.
uint16_t CommandStateTable::PendingKinds(int32_t id) const
{
    int const i = IndexOf(id);
    return i < 0 ? 0 : static_cast<uint16_t>(mStates[static_cast<size_t>(i)] & kPendingMask);
}
