/*
 * measure_entity_list.h - the entities the user picked with the Measure
 * tool, in picking order, named for the measurement panel ("Line <2>") and
 * handed to the calculators whenever the list changes.
 *
 * The panel's list mirrors this one through EMeasureEntityListener; the
 * panel calls back SelectIndices and RemoveIndices. GUI thread only.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "redline/measure/measure_entities.h"

class EMeasureEntityList;
class EMeasureStyleSet;
class EScnScene;

/* The measurement panel's list of picked entities. */
class REDLINE_EXPORT EMeasureEntityListener {
public:
    virtual ~EMeasureEntityListener() = default;
    virtual void AddName(EString const &name) = 0;
    virtual void RemoveAt(int index) = 0;
    virtual void Clear() = 0;
    /* The rows to show selected, ascending. */
    virtual void SelectIndices(std::vector<int> const &indices) = 0;
};

/* What evaluates the list after every change (the calculator set). */
class REDLINE_EXPORT EMeasureListEvaluator {
public:
    virtual ~EMeasureListEvaluator() = default;
    /* Evaluates list; whether anything was drawn. */
    virtual bool Reevaluate(EMeasureEntityList const &list) = 0;
};

class REDLINE_EXPORT EMeasureEntityList {
public:
    /* An empty list whose changes go to evaluator (may be none); its name
     * counter starts at 1 and it has no listener. */
    EMeasureEntityList(EMeasureListEvaluator *evaluator, EScnScene *scene, EMeasureStyleSet *styles);
    /* Deletes the entities. */
    virtual ~EMeasureEntityList();
    EMeasureEntityList(EMeasureEntityList const &) = delete;
    EMeasureEntityList &operator=(EMeasureEntityList const &) = delete;

    /* From the panel: each entity is on top exactly when its index is in
     * indices (ascending) and takes the highlight style then, the base style
     * otherwise; the scene is redrawn when any changed. */
    virtual void SelectIndices(std::vector<int> const &indices);
    /* From the panel (Delete in its list): removes the entities at indices
     * (ascending), the last first; re-evaluates and redraws when any went.
     * The panel removes its own rows. */
    virtual void RemoveIndices(std::vector<int> const &indices);

    /* Adds entity (taking it): an entity equal to a listed one removes that
     * one instead (the panel is told) and is itself deleted. Then the list
     * is re-evaluated. Nothing for none. */
    void Add(EMeasureEntity *entity);
    /* Deletes every entity, re-evaluates, clears the panel and restarts the
     * names at 1; false for an empty list. */
    bool Clear();
    /* Deletes the entity at index; the names restart at 1 when the list
     * became empty. False for an index out of range. */
    bool RemoveAt(int index);
    /* Removes every entity on top (selected in the panel), telling the
     * panel of each; re-evaluates when any went. Whether any went. */
    bool RemoveSelected();
    /* Names every entity afresh into the listener's emptied list and
     * selects the rows of the entities on top. Nothing without a listener. */
    void Republish();
    /* The entity's name for the panel: its kind's text and " <n>" with the
     * next number. */
    EString Name(EMeasureEntity const &entity);

    void SetListener(EMeasureEntityListener *listener) { mListener = listener; }
    EMeasureEntityListener *Listener() const { return mListener; }
    std::vector<EMeasureEntity *> const &Entities() const { return mEntities; }
    int Count() const { return int(mEntities.size()); }
    EMeasureEntity *At(int index) const
    {
        return index >= 0 && index < Count() ? mEntities[size_t(index)] : nullptr;
    }
    int32_t NameCounter() const { return mNameCounter; }

private:
    void Reevaluate();

    EMeasureListEvaluator *mEvaluator;
    EScnScene *mScene;
    EMeasureStyleSet *mStyles;
    EMeasureEntityListener *mListener = nullptr;
    std::vector<EMeasureEntity *> mEntities;
    int32_t mNameCounter = 1;
};
