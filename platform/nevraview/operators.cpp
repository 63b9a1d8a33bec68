/*
 * operators.cpp - operator ids and the operator stack of a document.
 */
#include "platform/nevraview/operators.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int32_t> g_last_operator_id{0};
}

NevraOperator::~NevraOperator() = default;

int32_t NevraOperator::GetNextOperatorID() { return g_last_operator_id.fetch_add(1) + 1; }

EDocOperatorMgr::~EDocOperatorMgr()
{
    ClearOperatorStack(false);
    mEventDepth = 0;
    DeleteRetired();
}

EDocOperatorMgr::EventScope::EventScope(EDocOperatorMgr *mgr) : mMgr(mgr)
{
    if (mMgr)
        ++mMgr->mEventDepth;
}

EDocOperatorMgr::EventScope::~EventScope()
{
    if (mMgr && --mMgr->mEventDepth == 0)
        mMgr->DeleteRetired();
}

void EDocOperatorMgr::DeleteOperator(NevraOperator *op)
{
    // A destructor may make another operator leave and be deleted at once:
    // the outer one is the leaving one again afterwards.
    NevraOperator *outer = mLeaving;
    mLeaving = op;
    delete op;
    mLeaving = outer;
}

void EDocOperatorMgr::Retire(NevraOperator *op)
{
    if (mEventDepth > 0)
        mRetired.push_back(op);
    else
        DeleteOperator(op);
}

void EDocOperatorMgr::DeleteRetired()
{
    // A destructor may retire further operators: take the list each round.
    while (!mRetired.empty()) {
        std::vector<NevraOperator *> leaving;
        leaving.swap(mRetired);
        for (NevraOperator *op : leaving)
            DeleteOperator(op);
    }
}

NevraOperator *EDocOperatorMgr::GetOperator() const {
    return mStack.empty() ? nullptr : mStack.back();
}

void EDocOperatorMgr::Restack(NevraOperator *previous) {
    NevraOperator *current = GetOperator();
    if (current == previous)
        return;
    if (previous)
        previous->SetIsCurrentOperator(false);
    if (current)
        current->SetIsCurrentOperator(true);
}

void EDocOperatorMgr::SetOperator(NevraOperator *op) {
    if (!op || std::find(mStack.begin(), mStack.end(), op) != mStack.end())
        return;
    NevraOperator *previous = GetOperator();
    mStack.push_back(op);
    Restack(previous);
}

bool EDocOperatorMgr::ExitCurrentOperator() {
    if (mStack.empty())
        return false;
    NevraOperator *leaving = mStack.back();
    mStack.pop_back();
    leaving->SetIsCurrentOperator(false);
    // The one below is made current before the leaving one is deleted, so
    // the stack is whole again whatever the destructor looks at.
    Restack(nullptr);
    Retire(leaving);
    return true;
}

bool EDocOperatorMgr::ExitOperator(int32_t id) {
    NevraOperator *previous = GetOperator();
    std::vector<NevraOperator *> leaving;
    for (auto it = mStack.begin(); it != mStack.end();) {
        if ((*it)->GetOperatorID() == id) {
            leaving.push_back(*it);
            it = mStack.erase(it);
        } else {
            ++it;
        }
    }
    if (leaving.empty())
        return false;
    bool current_left = std::find(leaving.begin(), leaving.end(), previous) != leaving.end();
    if (current_left) {
        previous->SetIsCurrentOperator(false);
        Restack(nullptr);
    }
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
        Retire(*it);
    return true;
}

bool EDocOperatorMgr::HasOperator(int32_t id) const {
    for (NevraOperator *op : mStack)
        if (op->GetOperatorID() == id)
            return true;
    return false;
}

bool EDocOperatorMgr::Holds(NevraOperator const *op) const {
    for (NevraOperator const *held : mStack)
        if (held == op)
            return true;
    return false;
}

bool EDocOperatorMgr::ActivateOperatorIfPresent(int32_t id) {
    for (auto it = mStack.rbegin(); it != mStack.rend(); ++it) {
        if ((*it)->GetOperatorID() != id)
            continue;
        NevraOperator *op = *it;
        NevraOperator *previous = GetOperator();
        mStack.erase(std::next(it).base());
        mStack.push_back(op);
        Restack(previous);
        return true;
    }
    return false;
}

void EDocOperatorMgr::ClearOperatorStack(bool notify) {
    // Emptied first: an operator's destructor may ask the manager about the
    // stack (or clear it again) and must find it empty, not half freed.
    std::vector<NevraOperator *> leaving;
    leaving.swap(mStack);
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
        if (notify)
            (*it)->SetIsCurrentOperator(false);
        Retire(*it);
    }
}
