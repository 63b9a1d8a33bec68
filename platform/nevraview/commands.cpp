/*
 * commands.cpp - the undoable command stack and the sheet command.
 */
#include "platform/nevraview/commands.h"

#include "platform/nevraview/documents.h"

void ECmdActivateSheet::Execute() {
    EDocument *document = GetDocument();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view || mSheet == -1)
        return;
    view->SetActiveSheetKey(static_cast<TC_Key>(mSheet));
    if (mUpdate)
        view->Update();
}

ECmdCommandStack::~ECmdCommandStack() { Clear(); }

void ECmdCommandStack::DoCommand(ECommand *command) {
    if (!command)
        return;
    std::unique_ptr<ECommand> owned(command);
    owned->Execute();
    mUndone.clear();
    mDone.push_back(std::move(owned));
}

bool ECmdCommandStack::Undo() {
    if (mDone.empty())
        return false;
    std::unique_ptr<ECommand> command = std::move(mDone.back());
    mDone.pop_back();
    // Kept for redo even when Undo throws: the command is still owned here.
    mUndone.push_back(std::move(command));
    mUndone.back()->Undo();
    return true;
}

bool ECmdCommandStack::Redo() {
    if (mUndone.empty())
        return false;
    std::unique_ptr<ECommand> command = std::move(mUndone.back());
    mUndone.pop_back();
    mDone.push_back(std::move(command));
    mDone.back()->Execute();
    return true;
}

void ECmdCommandStack::Clear() {
    // Newest first, the reverse of the order they were made in.
    while (!mUndone.empty())
        mUndone.pop_back();
    while (!mDone.empty())
        mDone.pop_back();
}
