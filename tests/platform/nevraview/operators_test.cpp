// Tests of the operator stack: ownership (every operator handed over is
// deleted exactly once), which operator is current, exits by id, and
// operator ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nevraview/operators.h"

namespace {

// Drives the operator stack with operators that append each activation and their own deletion to a
// shared list of strings, so a test can compare the whole order of calls, not just the end state.
// The list is declared before the manager in the tests that use one, because the manager's end
// deletes operators whose destructors still write to it. Most of them clear the list after the
// set-up, which leaves only what the step under test caused. The remaining tests cover a
// destructor that calls back into the manager, and the base operator on its own.
struct LogOperator : NevraOperator {
    LogOperator(int32_t id, std::string n, std::vector<std::string> *l)
        : NevraOperator(id), name(std::move(n)), log(l) {}
    ~LogOperator() override { log->push_back("~" + name); }
    void SetIsCurrentOperator(bool current) override {
        NevraOperator::SetIsCurrentOperator(current);
        log->push_back(name + (current ? " current" : " not current"));
    }
    std::string name;
    std::vector<std::string> *log;
};

TEST(OperatorMgrTest, TheNewestOperatorIsCurrentAndExitingItRestoresTheOneBelow)
{
    std::vector<std::string> log;
    EDocOperatorMgr mgr;
    EXPECT_EQ(mgr.GetOperator(), nullptr);
    EXPECT_FALSE(mgr.ExitCurrentOperator());
    auto *a = new LogOperator(1, "a", &log);
    auto *b = new LogOperator(2, "b", &log);
    mgr.SetOperator(a);
    mgr.SetOperator(b);
    // Neither a repeated operator nor null may add an entry, hence the depth of 2 checked below.
    mgr.SetOperator(b); // already there: nothing
    mgr.SetOperator(nullptr);
    EXPECT_EQ(mgr.GetOperator(), b);
    EXPECT_EQ(mgr.Depth(), 2u);
    EXPECT_TRUE(b->GetIsCurrentOperator());
    EXPECT_FALSE(a->GetIsCurrentOperator());
    EXPECT_TRUE(mgr.ExitCurrentOperator());
    EXPECT_EQ(mgr.GetOperator(), a);
    EXPECT_TRUE(a->GetIsCurrentOperator());
    // Pushing b first tells a that it is no longer current. On exit b is told so, a becomes
    // current again, and only then is b deleted.
    EXPECT_EQ(log, (std::vector<std::string>{"a current", "a not current", "b current",
                                             "b not current", "a current", "~b"}));
}

TEST(OperatorMgrTest, ExitOperatorByIdDeletesEveryOperatorOfThatId)
{
    std::vector<std::string> log;
    EDocOperatorMgr mgr;
    mgr.SetOperator(new LogOperator(7, "m1", &log));
    mgr.SetOperator(new LogOperator(3, "x", &log));
    mgr.SetOperator(new LogOperator(7, "m2", &log));
    log.clear();
    EXPECT_TRUE(mgr.ExitOperator(7));
    EXPECT_EQ(mgr.Depth(), 1u);
    EXPECT_EQ(mgr.GetOperator()->GetOperatorID(), 3);
    // m1 lay below x and was not current, so it gets no message before its deletion. Both
    // deletions come after x has become current.
    EXPECT_EQ(log, (std::vector<std::string>{"m2 not current", "x current", "~m2", "~m1"}));
    EXPECT_FALSE(mgr.ExitOperator(7));
    // An operator below the current one leaves without touching the current.
    mgr.SetOperator(new LogOperator(9, "y", &log));
    log.clear();
    EXPECT_TRUE(mgr.ExitOperator(3));
    EXPECT_EQ(log, std::vector<std::string>{"~x"});
}

TEST(OperatorMgrTest, ActivateBringsAnOperatorBackToTheTop)
{
    std::vector<std::string> log;
    EDocOperatorMgr mgr;
    mgr.SetOperator(new LogOperator(1, "a", &log));
    mgr.SetOperator(new LogOperator(2, "b", &log));
    log.clear();
    // An unknown id is refused and logs nothing; the list compared below holds only the second
    // call's entries.
    EXPECT_FALSE(mgr.ActivateOperatorIfPresent(5));
    EXPECT_TRUE(mgr.ActivateOperatorIfPresent(1));
    EXPECT_EQ(mgr.GetOperator()->GetOperatorID(), 1);
    // The operator is moved, not added twice or deleted: the depth stays 2.
    EXPECT_EQ(mgr.Depth(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"b not current", "a current"}));
}

TEST(OperatorMgrTest, ClearingTheStackAndEndingTheManagerDeleteWhatItOwns)
{
    std::vector<std::string> log;
    {
        EDocOperatorMgr mgr;
        mgr.SetOperator(new LogOperator(1, "a", &log));
        mgr.SetOperator(new LogOperator(2, "b", &log));
        log.clear();
        mgr.ClearOperatorStack(true);
        EXPECT_EQ(mgr.GetOperator(), nullptr);
        // Clearing works from the top down and tells each operator before deleting it. No operator
        // becomes current in between, unlike an exit.
        EXPECT_EQ(log, (std::vector<std::string>{"b not current", "~b", "a not current", "~a"}));
        mgr.SetOperator(new LogOperator(3, "c", &log));
        log.clear();
    }
    // The manager's own end deletes c without first telling it that it is no longer current.
    EXPECT_EQ(log, std::vector<std::string>{"~c"});
}

TEST(OperatorMgrTest, AnOperatorMayClearTheStackFromItsOwnDestructor)
{
    // An operator that ends the tool (clearing the stack) while it is being
    // deleted must find the stack already empty, not half freed.
    struct Clearing : NevraOperator {
        explicit Clearing(EDocOperatorMgr *m) : mgr(m) {}
        ~Clearing() override { mgr->ClearOperatorStack(true); }
        EDocOperatorMgr *mgr;
    };
    EDocOperatorMgr mgr;
    mgr.SetOperator(new Clearing(&mgr));
    // With two operators, the first destructor to run calls back while the other one still has to
    // be accounted for.
    mgr.SetOperator(new Clearing(&mgr));
    mgr.ClearOperatorStack(false);
    EXPECT_EQ(mgr.Depth(), 0u);
}

TEST(NevraOperatorTest, OperatorIdsAreNewAtEveryCallAndTheBaseHandlesNoEvent)
{
    int32_t first = NevraOperator::GetNextOperatorID();
    int32_t second = NevraOperator::GetNextOperatorID();
    EXPECT_GT(first, 0);
    // Holds only while nothing else draws an id between the two calls.
    EXPECT_EQ(second, first + 1);
    NevraOperator op(second);
    NevraEventInfo info;
    Nevra3DXEventInfo motion;
    EXPECT_EQ(op.GetOperatorID(), second);
    EXPECT_EQ(op.OnLButtonDown(info), 0);
    EXPECT_EQ(op.OnTimer(info), 0);
    EXPECT_EQ(op.On3DXMotion(motion), 0);
    EXPECT_FALSE(op.GetIsCurrentOperator());
}

} // namespace
