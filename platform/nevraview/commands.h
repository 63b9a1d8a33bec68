/*
 * commands.h - command objects, the per-thread command runner and the
 * undoable command stack.
 *
 * A command is a small object whose Execute carries out one change. The
 * command runner of a thread (context operation 2) executes a command at
 * once and forgets it: the caller built it (usually on its stack) and
 * destroys it afterwards. A document's ECmdCommandStack instead executes a
 * command and keeps it, so that it can be undone and redone.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/base/export.h"

/* The base of every command. Operations in order: 0 Execute, 1 the
 * destructor, 2 Undo (reverts what the last Execute did; the default does
 * nothing, for commands that are never kept). */
class ECommand {
public:
    virtual void Execute() = 0;
    virtual ~ECommand() = default;
    virtual void Undo() {}
};

/* The command runner of one viewer thread. */
class PLATFORM_EXPORT CommandRunner {
public:
    CommandRunner() = default;
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;
    virtual ~CommandRunner() = default;

    /* Operation 0: executes command once, synchronously; does not keep it
     * and does not take ownership. A null command does nothing. */
    virtual void Execute(ECommand *command) {
        if (command)
            command->Execute();
    }
};

/* A stack of executed commands with undo and redo. Owns every command it
 * was given. */
class PLATFORM_EXPORT ECmdCommandStack {
public:
    ECmdCommandStack() = default;
    ECmdCommandStack(const ECmdCommandStack &) = delete;
    ECmdCommandStack &operator=(const ECmdCommandStack &) = delete;
    virtual ~ECmdCommandStack();

    /* Executes command and keeps it as the newest undoable command; takes
     * ownership (also of a command whose Execute throws, which is then
     * destroyed and not kept). The commands that were undone before are
     * destroyed: they can no longer be redone. A null command does nothing. */
    virtual void DoCommand(ECommand *command);
    /* Undoes the newest kept command; false when there is none. */
    virtual bool Undo();
    /* Executes again the command undone last; false when there is none. */
    virtual bool Redo();
    /* Destroys every kept command. */
    virtual void Clear();

    bool CanUndo() const { return !mDone.empty(); }
    bool CanRedo() const { return !mUndone.empty(); }

private:
    std::vector<std::unique_ptr<ECommand>> mDone;   // oldest first
    std::vector<std::unique_ptr<ECommand>> mUndone; // undone last at the back
};
