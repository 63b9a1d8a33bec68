/*
 * EDbSelector.h - picking in the graphics core through the scene wrappers:
 * EDbSelector runs a pick at a window point or over a window rectangle
 * below one segment (normally a view's window segment, the display's own
 * segment) and collects every hit as an EDbSelectedItem, which holds the
 * hit's typed entity wrapper, the segment it lies in, its key path, its
 * element offsets and its closest points.
 *
 * A pick is set up on the selector's segment: the segment is opened by key
 * and stays open, with the manager's call lock held, until the selector
 * sets it down again (SetdownSelection, a new set-up, Reset through the
 * destructor), so the whole pick is one locked unit of the picking thread.
 * The set-up leaves its driver option, heuristic and selectability on the
 * segment; only the attribute lock on selectability is taken away again.
 *
 * A selector lives on the thread that made it. On a thread without a
 * manager, or with an invalid segment wrapper, nothing is set up and no
 * pick finds anything.
 */
#pragma once

#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbEntity.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"
#include "tolvar.h"

class EDbSelector;
class ITolvarManager;

/* One hit of a pick. Only a selector makes items; each reads the graphics
 * core's current selection when it is made. An item owns its entity
 * wrapper. */
class TOLVAR_EXPORT EDbSelectedItem {
public:
    /* Copies the keys, the segment, the offsets and the points, and makes a
     * wrapper of its own for the same key (of the class the key's type
     * registers). */
    EDbSelectedItem(EDbSelectedItem const &other);
    /* Items are not assigned: each owns its entity wrapper. */
    EDbSelectedItem &operator=(EDbSelectedItem const &other) = delete;
    /* Destroys the entity wrapper. */
    ~EDbSelectedItem();

    /* The hit's wrapper, typed through the entity-type registry (a plain
     * EDbEntity for a type without a class); owned by the item, null only
     * when memory ran out. */
    EDbEntity *GetSelectedEntity() const { return mSelectedEntity; }
    /* The hit itself when it is a segment (an included segment, say), else
     * the segment that owns it. */
    EDbEnSegment const &GetSelectedSegment() const { return mSelectedSegment; }
    /* The key path of the hit as the core answers it (the hit first, the
     * segments and includes above it after). */
    std::vector<TC_Key> const &GetSelectionIDs() const { return mSelectionKeys; }
    /* The element offsets of the hit (vertex, edge, face, as the hit kind
     * gives them). */
    int GetBestOffset1() const { return mBestOffset1; }
    int GetBestOffset2() const { return mBestOffset2; }
    int GetBestOffset3() const { return mBestOffset3; }
    /* The closest point of the hit in world coordinates. */
    EGeoPoint GetClosestWorldPoint() const { return mClosestWorldPoint; }
    /* The closest point of the hit in window coordinates (-1..1). */
    EGeoPoint GetClosestWindowPoint() const { return mClosestWindowPoint; }

private:
    friend class EDbSelector;
    /* An item of the core's current selection on the manager. */
    explicit EDbSelectedItem(ITolvarManager *manager);
    void SetFromCurrentTolvarSelection(ITolvarManager *manager);

    std::vector<TC_Key> mSelectionKeys;
    EDbEntity *mSelectedEntity = nullptr;
    EDbEnSegment mSelectedSegment;
    int mBestOffset1 = 0;
    int mBestOffset2 = 0;
    int mBestOffset3 = 0;
    EGeoPoint mClosestWorldPoint;
    EGeoPoint mClosestWindowPoint;
};

class TOLVAR_EXPORT EDbSelector {
public:
    /* A selector for picks below `segment`, with the default limits: a
     * proximity of 0.3, a related selection limit of 1, and selectability
     * locked on the segment during a pick. The selector keeps the address
     * of the segment wrapper (it follows that wrapper's key), so the
     * wrapper must outlive the selector. */
    explicit EDbSelector(EDbEnSegment const &segment);
    EDbSelector(EDbEnSegment const &&segment) = delete;
    /* A copy takes the settings only (the limits, the view lock, the
     * segment, the points and the kind of pick): it holds no items, is not
     * set up and has not searched. The items stay with the original, which
     * alone releases them. */
    EDbSelector(EDbSelector const &other);
    /* Resets this selector (setting it down and destroying its items),
     * then takes the other's settings as the copy does. */
    EDbSelector &operator=(EDbSelector const &other);
    /* Reset(): the segment is set down and the items destroyed. */
    ~EDbSelector();

    /* The limits take effect at the next set-up. */
    void SetSelectionProximityLimit(float limit) { mSelectionProximityLimit = limit; }
    float GetSelectionProximityLimit() const { return mSelectionProximityLimit; }
    void SetRelatedSelectionLimit(int limit) { mRelatedSelectionLimit = limit; }
    int GetRelatedSelectionLimit() const { return mRelatedSelectionLimit; }
    void SetViewLockedForSelectability(bool locked) { mViewLockedForSelectability = locked; }
    bool IsViewLockedForSelectability() const { return mViewLockedForSelectability; }

    /* Discards the last pick (Reset) and sets the segment up for a pick at
     * `point` (window coordinates, x and y): the segment is opened and
     * holds the lock until set-down. */
    void SetupSelectionForPoint(EGeoPoint const &point);
    /* The same for a pick over the rectangle of two opposite corners, given
     * in either order. */
    void SetupSelectionForBox(EGeoPoint const &corner1, EGeoPoint const &corner2);
    /* Sets the segment down when it is set up: the attribute lock on
     * selectability is removed and the segment closed. The items stay. */
    void SetdownSelection();

    /* The next hit: the first call after a set-up computes the pick, later
     * calls step to the next related hit. A hit becomes a new item, the
     * current one, appended to the items; answers whether there was one
     * (with none the current item becomes null). Before any set-up there is
     * no pick to compute, and the answer is false. */
    bool FindNextSelection();
    /* The item the last FindNextSelection found, or null. */
    EDbSelectedItem *GetCurrentSelection() const { return mCurrentItem; }
    /* Finds every remaining hit, then answers all items in the order the
     * core reported them. The items belong to the selector and live until
     * the next set-up, Reset or the selector's destruction. */
    std::vector<EDbSelectedItem *> const &GetAllSelections();

private:
    /* Opens the segment and sets its pick attributes; whether it opened. */
    bool SetupViewForSelection(bool pointPick);
    /* Removes the attribute lock on selectability and closes the segment. */
    void SetdownViewForSelection();
    /* SetdownSelection, then destroys the items; no current item, not
     * searched. */
    void Reset();

    float mSelectionProximityLimit = 0.3f;
    int mRelatedSelectionLimit = 1;
    bool mViewLockedForSelectability = true;
    EDbEnSegment const *mSegment;
    EGeoPoint mFirstPoint;
    EGeoPoint mSecondPoint;
    bool mPointPick = true;
    std::vector<EDbSelectedItem *> mItems;
    EDbSelectedItem *mCurrentItem = nullptr;
    bool mPrepared = false;
    bool mSearched = false;
};
