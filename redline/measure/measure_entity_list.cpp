/*
 * measure_entity_list.cpp - the list of picked entities
 * (measure_entity_list.h).
 */
#include "redline/measure/measure_entity_list.h"

#include <algorithm>

#include "platform/nevraview/scene_objects.h"
#include "redline/measure/measure_styles.h"
#include "redline/measure/measure_value_text.h"

namespace {

/* Resource strings naming the entity kinds, by type code. */
uint32_t kind_string(int type_code)
{
    switch (type_code) {
    case kMeasurePointEntity: return 33073;
    case kMeasureLineEntity: return 33138;
    case kMeasureHoleEntity: return 33076;
    case kMeasureCircleEntity: return 33137;
    case kMeasureFaceEntity: return 33075;
    case kMeasureFaceEdgeEntity: return 33074;
    default: return 0;
    }
}

} // namespace

EMeasureEntityList::EMeasureEntityList(EMeasureListEvaluator *evaluator, EScnScene *scene, EMeasureStyleSet *styles)
    : mEvaluator(evaluator), mScene(scene), mStyles(styles)
{
}

EMeasureEntityList::~EMeasureEntityList()
{
    // Neither the evaluator nor the listener is told here; a caller that wants the drawn results
    // and the panel rows gone calls Clear() first.
    for (EMeasureEntity *entity : mEntities)
        delete entity;
}

EString EMeasureEntityList::Name(EMeasureEntity const &entity)
{
    // Each call uses up a number, so an entity named twice gets two different names. With the
    // counter at 2, a line gets its kind's text plus " <2>" and the counter moves to 3.
    uint32_t id = kind_string(entity.TypeCode());
    EString name = id ? MeasureString(id) : EString("unknown type");
    EString number;
    number.Format(EString(" <%d>"), int(mNameCounter));
    ++mNameCounter;
    name += number;
    return name;
}

void EMeasureEntityList::Reevaluate()
{
    if (mEvaluator)
        mEvaluator->Reevaluate(*this);
}

void EMeasureEntityList::Add(EMeasureEntity *entity)
{
    if (!entity)
        return;
    auto equal = std::find_if(mEntities.begin(), mEntities.end(),
                              [entity](EMeasureEntity *listed) { return listed->IsEqual(entity); });
    if (equal != mEntities.end()) {
        // A second pick of the same thing takes it off the list.
        int index = int(equal - mEntities.begin());
        // RemoveAt() neither tells the listener nor re-evaluates, so both are done here. The
        // incoming entity was never listed and this method owns it, so it is deleted as well.
        RemoveAt(index);
        if (mListener)
            mListener->RemoveAt(index);
        delete entity;
    } else {
        mEntities.push_back(entity);
        if (mListener)
            mListener->AddName(Name(*entity));
    }
    Reevaluate();
}

bool EMeasureEntityList::Clear()
{
    if (mEntities.empty())
        return false;
    for (EMeasureEntity *entity : mEntities)
        delete entity;
    // The vector is emptied before Reevaluate(), because the evaluator reads this list and would
    // otherwise meet deleted entities.
    mEntities.clear();
    Reevaluate();
    if (mListener)
        mListener->Clear();
    mNameCounter = 1;
    return true;
}

bool EMeasureEntityList::RemoveAt(int index)
{
    if (index < 0 || index >= Count())
        return false;
    delete mEntities[size_t(index)];
    mEntities.erase(mEntities.begin() + index);
    if (mEntities.empty())
        mNameCounter = 1;
    return true;
}

bool EMeasureEntityList::RemoveSelected()
{
    bool removed = false;
    // Walking backwards keeps the indices still to be visited valid after an erase. The listener
    // is told after each removal, so its rows shrink in step and the same index fits both lists.
    for (int i = Count() - 1; i >= 0; --i) {
        if (!mEntities[size_t(i)]->IsOnTop())
            continue;
        RemoveAt(i);
        if (mListener)
            mListener->RemoveAt(i);
        removed = true;
    }
    if (removed)
        Reevaluate();
    return removed;
}

void EMeasureEntityList::SelectIndices(std::vector<int> const &indices)
{
    bool changed = false;
    size_t next = 0;
    for (int i = 0; i < Count(); ++i) {
        // One pass over both sequences, which works only with ascending indices. For {1, 3} and
        // four entities, 0 is not listed, 1 is, at 2 the entry 1 is skipped and 3 does not match,
        // and at 3 it does.
        while (next < indices.size() && indices[next] < i)
            ++next;
        bool listed = next < indices.size() && indices[next] == i;
        EMeasureEntity *entity = mEntities[size_t(i)];
        if (entity->IsOnTop() != listed)
            changed = true;
        entity->SetOnTop(listed);
        EScnStyle *style = mStyles ? mStyles->Selection(listed ? EMeasureStyleSet::kHighlight
                                                               : EMeasureStyleSet::kBase)
                                   : nullptr;
        // The compound assignment calls SetStyle() even when changed is already true; a
        // short-circuiting || would leave later entities in their old style.
        changed |= entity->SetStyle(style);
    }
    if (changed && mScene)
        mScene->UpdateDisplay(true);
}

void EMeasureEntityList::RemoveIndices(std::vector<int> const &indices)
{
    bool removed = false;
    // From the last to the first, so that earlier indices stay right: for {0, 2}, removing 0 first
    // would move the entity at 2 to 1. Indices out of range are skipped by RemoveAt().
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        removed |= RemoveAt(*it);
    if (!removed)
        return;
    Reevaluate();
    if (mScene)
        mScene->UpdateDisplay(true);
}

void EMeasureEntityList::Republish()
{
    if (!mListener)
        return;
    mListener->Clear();
    std::vector<int> on_top;
    for (int i = 0; i < Count(); ++i) {
        // Name() goes on from the current counter: three entities first named 1 to 3 are
        // republished as 4 to 6.
        mListener->AddName(Name(*mEntities[size_t(i)]));
        if (mEntities[size_t(i)]->IsOnTop())
            on_top.push_back(i);
    }
    mListener->SelectIndices(on_top);
}
