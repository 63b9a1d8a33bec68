/*
 * commands.h - command objects, the per-thread command runner and the
 * undoable command stack.
 *
 * A command is a small object whose Execute carries out one change. The
 * command runner of a thread (context operation 2) executes a command at
 * once and forgets it: the caller built it (usually on its stack) and
 * destroys it afterwards; it notes the class name of every command it
 * executed, so that a test can tell which ran. A document's ECmdCommandStack instead executes a
 * command and keeps it, so that it can be undone and redone.
 *
 * Everything here runs on the viewer's GUI thread. The runner is
 * header-only, like the thread context that makes it.
 */
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/base/export.h"

class EDocument;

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
     * and does not take ownership. A null command does nothing. The
     * command's class name is noted before it runs. */
    virtual void Execute(ECommand *command) {
        if (!command)
            return;
        mExecuted.push_back(ClassName(*command));
        command->Execute();
    }

    /* The class names ("ECmdCreateComment") of the commands executed so
     * far, oldest first, and a way to start afresh. */
    std::vector<std::string> const &Executed() const { return mExecuted; }
    void ClearExecuted() { mExecuted.clear(); }

private:
    static std::string ClassName(ECommand const &command) {
        char const *mangled = typeid(command).name();
        int status = 0;
        char *readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        std::string name = status == 0 && readable ? readable : mangled;
        std::free(readable);
        return name;
    }

    std::vector<std::string> mExecuted;
};

/* A command that works on one document's scene: the base of the commands
 * tools and add-ins run through the command runner. A command built
 * without a document does nothing. */
class PLATFORM_EXPORT NevraTolvarCommand : public ECommand {
public:
    explicit NevraTolvarCommand(EDocument *document) : mDocument(document) {}
    NevraTolvarCommand(const NevraTolvarCommand &) = delete;
    NevraTolvarCommand &operator=(const NevraTolvarCommand &) = delete;

    EDocument *GetDocument() const { return mDocument; }

private:
    EDocument *mDocument;
};

/* Makes a sheet the container the document's view shows and puts new
 * markup into (TolvarView::SetActiveSheetKey). The two flags are kept as
 * given: this viewer has one view per document and redraws on Update. */
class PLATFORM_EXPORT ECmdActivateSheet : public NevraTolvarCommand {
public:
    ECmdActivateSheet(EDocument *document, long sheet, int flag, int update)
        : NevraTolvarCommand(document), mSheet(sheet), mFlag(flag), mUpdate(update) {}
    /* Nothing without a document, a view or for sheet -1. */
    void Execute() override;

private:
    long mSheet;
    int mFlag;
    int mUpdate;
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
