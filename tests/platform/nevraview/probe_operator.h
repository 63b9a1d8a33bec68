// An operator that notes the name of every event operation the view calls
// on it and the last event: what the tests of a view's events and of the
// view window read.
#pragma once

#include <string>
#include <vector>

#include "platform/nevraview/operators.h"

namespace {

/* Notes the name of every operation called and the last event. */
struct Probe : NevraOperator {
    Probe() : NevraOperator(NevraOperator::GetNextOperatorID()) {}
    int Note(char const *what, NevraEventInfo &e)
    {
        calls.push_back(what);
        last = e;
        return 1;
    }
    int OnMouseMove(NevraEventInfo &e) override { return Note("move", e); }
    int OnMouseLeave(NevraEventInfo &e) override { return Note("leave", e); }
    int OnLButtonDown(NevraEventInfo &e) override { return Note("ldown", e); }
    int OnLButtonUp(NevraEventInfo &e) override { return Note("lup", e); }
    int OnLButtonDblClk(NevraEventInfo &e) override { return Note("ldbl", e); }
    int OnLButtonDownAndMove(NevraEventInfo &e) override { return Note("lmove", e); }
    int OnMButtonDown(NevraEventInfo &e) override { return Note("mdown", e); }
    int OnMButtonUp(NevraEventInfo &e) override { return Note("mup", e); }
    int OnMButtonDblClk(NevraEventInfo &e) override { return Note("mdbl", e); }
    int OnMButtonDownAndMove(NevraEventInfo &e) override { return Note("mmove", e); }
    int OnRButtonDown(NevraEventInfo &e) override { return Note("rdown", e); }
    int OnRButtonUp(NevraEventInfo &e) override { return Note("rup", e); }
    int OnRButtonDblClk(NevraEventInfo &e) override { return Note("rdbl", e); }
    int OnRButtonDownAndMove(NevraEventInfo &e) override { return Note("rmove", e); }
    int OnLRButtonDownAndMove(NevraEventInfo &e) override { return Note("lrmove", e); }
    int OnNoButtonDownAndMove(NevraEventInfo &e) override { return Note("nomove", e); }
    int OnTimer(NevraEventInfo &e) override { return Note("timer", e); }
    int OnKeyDown(NevraEventInfo &e) override { return Note("keydown", e); }
    int OnKeyUp(NevraEventInfo &e) override { return Note("keyup", e); }
    int OnMouseWheel(NevraEventInfo &e) override { return Note("wheel", e); }
    std::vector<std::string> calls;
    NevraEventInfo last;
};

} // namespace
