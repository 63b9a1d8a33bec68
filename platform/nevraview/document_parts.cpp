/*
 * document_parts.cpp - the selection manager and the overlay command
 * manager of a document.
 */
#include "platform/nevraview/document_parts.h"

#include <algorithm>
#include <iterator>

void ESelSelectionMgr::Select(TC_Key key)
{
    if (std::find(mSelected.begin(), mSelected.end(), key) == mSelected.end())
        mSelected.push_back(key);
}

void EDocUI_Cmd_Mgr::AddCommand(int32_t id, EDocUICommand *command)
{
    if (!command) {
        mCommands.erase(id);
        return;
    }
    // The slot is made when id is new; otherwise reset destroys the command held there before.
    mCommands[id].reset(command);
}

EDocUICommand *EDocUI_Cmd_Mgr::GetCommand(int32_t id) const
{
    auto found = mCommands.find(id);
    return found == mCommands.end() ? nullptr : found->second.get();
}

std::vector<int32_t> EDocUI_Cmd_Mgr::Ids() const
{
    std::vector<int32_t> ids;
    ids.reserve(mCommands.size());
    for (auto const &entry : mCommands)
        ids.push_back(entry.first);
    return ids;
}

bool EDocUI_Cmd_Mgr::ClickCommand(int32_t id)
{
    // The cast gives null both for an unused id and for a command that is not an EDocUI_Cmd, so
    // one test covers both.
    auto *button = dynamic_cast<EDocUI_Cmd *>(GetCommand(id));
    if (!button || !button->IsEnabled())
        return false;
    button->OnClick();
    return true;
}

EDbImage *EDocUI_Cmd::GetShownImage(bool hovered)
{
    if (!IsEnabled())
        return mDisabled;
    if (IsSelected())
        return mSelected;
    return hovered ? mHover : mBase;
}

void EDocUI_Cmd_Mgr::Clear()
{
    // Erasing from the end fixes the order of destruction, which the map's own clear() does not
    // promise.
    while (!mCommands.empty())
        mCommands.erase(std::prev(mCommands.end()));
}

void EDocUI_MouseCursor_Mgr::SetMouseCursor(EMouseCursor const &cursor, void const *owner)
{
    if (!owner)
        return;
    // Dropping the old entry first keeps one entry per owner and moves the owner to the end. If A,
    // B and then A set cursors, the list is B, A: A's is shown, and clearing A brings B's back.
    ClearMouseCursor(owner);
    mCursors.emplace_back(owner, cursor);
}

void EDocUI_MouseCursor_Mgr::ClearMouseCursor(void const *owner)
{
    for (auto it = mCursors.begin(); it != mCursors.end(); ++it) {
        if (it->first == owner) {
            mCursors.erase(it);
            return;
        }
    }
}

EMouseCursor const *EDocUI_MouseCursor_Mgr::GetMouseCursor() const
{
    // Points into the vector, so the result holds only until the next cursor is set or cleared.
    return mCursors.empty() ? nullptr : &mCursors.back().second;
}

bool EDocUI_MouseCursor_Mgr::HasMouseCursor(void const *owner) const
{
    for (auto const &entry : mCursors) {
        if (entry.first == owner)
            return true;
    }
    return false;
}
