// Tests of the command runner (executes once, keeps nothing) and the
// undoable command stack (execute, undo, redo, ownership).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nevraview/commands.h"

namespace {

// Writes each call and its own destruction to a shared log, so a test can check the order of calls
// and the moment a command is deleted. The log is not owned and must outlive the command.
struct LogCommand : ECommand {
    LogCommand(std::string n, std::vector<std::string> *l) : name(std::move(n)), log(l) {}
    ~LogCommand() override { log->push_back("~" + name); }
    void Execute() override { log->push_back("execute " + name); }
    void Undo() override { log->push_back("undo " + name); }
    std::string name;
    std::vector<std::string> *log;
};

TEST(CommandStackTest, DoUndoRedoRunExecuteUndoExecuteInThatOrder)
{
    std::vector<std::string> log;
    {
        ECmdCommandStack stack;
        stack.DoCommand(new LogCommand("a", &log));
        EXPECT_TRUE(stack.Undo());
        EXPECT_TRUE(stack.Redo());
        EXPECT_EQ(log, (std::vector<std::string>{"execute a", "undo a", "execute a"}));
        // Cleared while the stack still lives, so that the log afterwards holds only what
        // destroying the stack did.
        log.clear();
    }
    EXPECT_EQ(log, std::vector<std::string>{"~a"}) << "the stack owns what it keeps";
}

// After a and b are undone and a is redone, b is the only command left to redo. Doing c runs it
// first and then deletes b, hence "~b" after "execute c".
TEST(CommandStackTest, UndoAndRedoWalkTheHistoryAndANewCommandDropsTheRedoneSide)
{
    std::vector<std::string> log;
    ECmdCommandStack stack;
    EXPECT_FALSE(stack.Undo());
    EXPECT_FALSE(stack.Redo());
    stack.DoCommand(new LogCommand("a", &log));
    stack.DoCommand(new LogCommand("b", &log));
    EXPECT_TRUE(stack.Undo());
    EXPECT_TRUE(stack.Undo());
    EXPECT_FALSE(stack.Undo());
    EXPECT_TRUE(stack.Redo());
    stack.DoCommand(new LogCommand("c", &log)); // b can no longer be redone
    EXPECT_FALSE(stack.Redo());
    EXPECT_EQ(log, (std::vector<std::string>{"execute a", "execute b", "undo b", "undo a",
                                             "execute a", "execute c", "~b"}));
    log.clear();
    stack.Clear();
    // Clear deletes the newest command first and does not undo any of them.
    EXPECT_EQ(log, (std::vector<std::string>{"~c", "~a"}));
    EXPECT_FALSE(stack.CanUndo());
    // A null command is ignored and leaves no step to undo.
    stack.DoCommand(nullptr);
    EXPECT_FALSE(stack.CanUndo());
}

// The command is a local object, so a runner that deleted it would break the program. The log
// shows one destruction, at the end of the block.
TEST(CommandRunnerTest, ExecutesOnceAndLeavesTheCommandToItsCaller)
{
    std::vector<std::string> log;
    CommandRunner runner;
    {
        LogCommand command("m", &log); // on the stack, as callers make them
        runner.Execute(&command);
        EXPECT_EQ(log, std::vector<std::string>{"execute m"});
    }
    EXPECT_EQ(log, (std::vector<std::string>{"execute m", "~m"}));
    runner.Execute(nullptr);
    EXPECT_EQ(log.size(), 2u);
}

// A second class beside LogCommand, so that the recorded names can differ. It does without Undo,
// which a command need not define.
struct OtherCommand : ECommand {
    void Execute() override {}
};

TEST(CommandRunnerTest, NotesTheClassOfEachCommandItRan)
{
    std::vector<std::string> log;
    CommandRunner runner;
    LogCommand first("a", &log);
    OtherCommand second;
    runner.Execute(&first);
    runner.Execute(nullptr);
    runner.Execute(&second);
    runner.Execute(&first);
    // The list keeps the order and the repeats, and the null command adds nothing. The names
    // include the namespace, so moving these classes into another one changes the expected text.
    EXPECT_EQ(runner.Executed(), (std::vector<std::string>{"(anonymous namespace)::LogCommand",
                                                           "(anonymous namespace)::OtherCommand",
                                                           "(anonymous namespace)::LogCommand"}));
    runner.ClearExecuted();
    EXPECT_TRUE(runner.Executed().empty());
}

} // namespace
