/*
 * EDbSelector.cpp - the selector's set-up, pick and set-down over the
 * graphics core's selection entries, and the selected item that reads one
 * hit of the core's current selection.
 *
 * A pick runs with the selector's segment open: the set-up opens it by key
 * (the open takes the manager's call lock and holds it), the compute names
 * the display and the start segment as "." (that open segment), and the
 * set-down closes it, which gives the lock back. The prepared flag says
 * that the segment is open, so every path that ends a selector's pick
 * (SetdownSelection, a new set-up, Reset, the destructor) closes it exactly
 * once.
 */
#include "graphics/manager/EDbSelector.h"

#include <new>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EString.h"
#include "graphics/manager/entity_registry.h"
#include "graphics/manager/wrapper_support.h"

namespace {

constexpr char kSelectability[] = "selectability";

} // namespace

/* ---- EDbSelectedItem ---- */

EDbSelectedItem::EDbSelectedItem(ITolvarManager *manager)
{
    SetFromCurrentTolvarSelection(manager);
}

EDbSelectedItem::EDbSelectedItem(EDbSelectedItem const &other)
    : mSelectionKeys(other.mSelectionKeys),
      mSelectedEntity(other.mSelectedEntity ? NewEntityForKey(other.mSelectedEntity->GetID()) : nullptr),
      mSelectedSegment(other.mSelectedSegment),
      mBestOffset1(other.mBestOffset1),
      mBestOffset2(other.mBestOffset2),
      mBestOffset3(other.mBestOffset3),
      mClosestWorldPoint(other.mClosestWorldPoint),
      mClosestWindowPoint(other.mClosestWindowPoint)
{
}

EDbSelectedItem::~EDbSelectedItem()
{
    delete mSelectedEntity;
}

void EDbSelectedItem::SetFromCurrentTolvarSelection(ITolvarManager *manager)
{
    TC_Key key = -1;
    int32_t offsets[3] = {0, 0, 0};
    manager->TC_Show_Selection_Element(&key, &offsets[0], &offsets[1], &offsets[2]);
    mBestOffset1 = offsets[0];
    mBestOffset2 = offsets[1];
    mBestOffset3 = offsets[2];

    // The core answers the window point first, then the world point.
    float position[6] = {0, 0, 0, 0, 0, 0};
    manager->TC_Show_Selection_Position(&position[0], &position[1], &position[2], &position[3], &position[4],
                                        &position[5]);
    mClosestWindowPoint.Set(position[0], position[1], position[2]);
    mClosestWorldPoint.Set(position[3], position[4], position[5]);

    mSelectedEntity = NewEntityForKey(key);
    if (mSelectedEntity && mSelectedEntity->IsSegment())
        mSelectedSegment = EDbEnSegment(key);
    else if (mSelectedEntity)
        mSelectedSegment = mSelectedEntity->GetParent();
    else
        mSelectedSegment = EDbEntity(key).GetParent();

    int32_t count = 0;
    manager->TC_Show_Selection_Keys_Count(&count);
    mSelectionKeys.assign(count > 0 ? static_cast<size_t>(count) : 0u, -1);
    if (count > 0) {
        int32_t written = 0;
        manager->TC_Show_Selection_Keys(&written, mSelectionKeys.data());
        if (written >= 0 && written < count)
            mSelectionKeys.resize(static_cast<size_t>(written));
    }
}

/* ---- EDbSelector ---- */

EDbSelector::EDbSelector(EDbEnSegment const &segment) : mSegment(&segment) {}

EDbSelector::EDbSelector(EDbSelector const &other)
    : mSelectionProximityLimit(other.mSelectionProximityLimit),
      mRelatedSelectionLimit(other.mRelatedSelectionLimit),
      mViewLockedForSelectability(other.mViewLockedForSelectability),
      mSegment(other.mSegment),
      mFirstPoint(other.mFirstPoint),
      mSecondPoint(other.mSecondPoint),
      mPointPick(other.mPointPick)
{
    // The items, the open segment and the pick in the core belong to the
    // original: a copy that shared the item pointers would release them a
    // second time, and one that thought itself prepared would close a
    // segment it never opened.
}

EDbSelector &EDbSelector::operator=(EDbSelector const &other)
{
    if (this == &other)
        return *this;
    Reset();
    mSelectionProximityLimit = other.mSelectionProximityLimit;
    mRelatedSelectionLimit = other.mRelatedSelectionLimit;
    mViewLockedForSelectability = other.mViewLockedForSelectability;
    mSegment = other.mSegment;
    mFirstPoint = other.mFirstPoint;
    mSecondPoint = other.mSecondPoint;
    mPointPick = other.mPointPick;
    return *this;
}

EDbSelector::~EDbSelector()
{
    Reset();
}

void EDbSelector::SetupSelectionForPoint(EGeoPoint const &point)
{
    Reset();
    mFirstPoint = point;
    mPointPick = true;
    mPrepared = SetupViewForSelection(true);
}

void EDbSelector::SetupSelectionForBox(EGeoPoint const &corner1, EGeoPoint const &corner2)
{
    Reset();
    mFirstPoint = corner1;
    mSecondPoint = corner2;
    mPointPick = false;
    mPrepared = SetupViewForSelection(false);
}

void EDbSelector::SetdownSelection()
{
    if (!mPrepared)
        return;
    SetdownViewForSelection();
    mPrepared = false;
}

bool EDbSelector::FindNextSelection()
{
    ITolvarManager *manager = wrapper_manager();
    bool found = false;
    if (manager && !mSearched) {
        // The first pick needs the segment open: "." names it as both the
        // display and the start.
        if (mPrepared) {
            int32_t hits = 0;
            if (mPointPick) {
                hits = manager->TC_Compute_Selection(".", ".", "v", mFirstPoint.x, mFirstPoint.y);
            } else {
                float const left = mFirstPoint.x < mSecondPoint.x ? mFirstPoint.x : mSecondPoint.x;
                float const right = mFirstPoint.x < mSecondPoint.x ? mSecondPoint.x : mFirstPoint.x;
                float const bottom = mFirstPoint.y < mSecondPoint.y ? mFirstPoint.y : mSecondPoint.y;
                float const top = mFirstPoint.y < mSecondPoint.y ? mSecondPoint.y : mFirstPoint.y;
                hits = manager->TC_Compute_Selection_By_Area(".", ".", "v", left, right, bottom, top);
            }
            mSearched = true;
            found = hits > 0;
        }
    } else if (manager) {
        found = manager->TC_Find_Related_Selection() != 0;
    }

    mCurrentItem = nullptr;
    if (found) {
        EDbSelectedItem *item = new (std::nothrow) EDbSelectedItem(manager);
        if (!item)
            return false;
        mItems.push_back(item);
        mCurrentItem = item;
    }
    return found;
}

std::vector<EDbSelectedItem *> const &EDbSelector::GetAllSelections()
{
    while (FindNextSelection()) {
    }
    return mItems;
}

bool EDbSelector::SetupViewForSelection(bool pointPick)
{
    ITolvarManager *manager = wrapper_manager();
    if (!manager || !mSegment || !mSegment->IsValid())
        return false;

    // A key that names nothing any more is not opened: the core would push
    // nothing, and the attributes below would land in whatever segment the
    // caller has open. The look-up and the open share one hold of the lock;
    // the open keeps its own hold until the set-down's close.
    manager->Lock();
    EString status;
    manager->TC_Show_Key_Status(mSegment->GetID(), status);
    bool const opened = !(status == EString("invalid"));
    if (opened)
        manager->TC_Open_Segment_By_Key(mSegment->GetID());
    manager->UnLock();
    if (!opened)
        return false;

    EString const proximity = EString("selection proximity=") + EString(mSelectionProximityLimit);
    manager->TC_Set_Driver_Options(proximity.GetAsMBCS());
    if (pointPick) {
        EString const related = EString("related selection limit=") + EString(mRelatedSelectionLimit);
        manager->TC_Set_Heuristics(related.GetAsMBCS());
    } else {
        manager->TC_Set_Heuristics("no related selection limit");
    }
    manager->TC_Set_Selectability("everything=off");
    if (mViewLockedForSelectability)
        manager->TC_Set_Rendering_Options("attribute lock=selectability");
    return true;
}

void EDbSelector::SetdownViewForSelection()
{
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    // Whether or not this pick locked it, selectability leaves the lock
    // list; the other locked types stay.
    EDbAtRenderingOptions(*mSegment).UnSetOneAttributeLock(EString(kSelectability));
    manager->TC_Close_Segment();
}

void EDbSelector::Reset()
{
    SetdownSelection();
    for (EDbSelectedItem *item : mItems)
        delete item;
    mItems.clear();
    mCurrentItem = nullptr;
    mSearched = false;
}
