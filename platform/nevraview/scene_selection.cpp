/*
 * scene_selection.cpp - picks in a scene: the selector over the scene
 * wrappers' EDbSelector, and the selected item that finds where its hit
 * lies in the scene (configuration, sheet, view, component, face, hole
 * marker) and carries points between the hit's local, object and world
 * frames.
 *
 * The graphics core picks on a display: the pick runs on the view's driver
 * segment (a model's segments lie in the include library and are reached
 * through the scene segment's include). The selector's own set-up turns
 * selectability off (locked) there, so only what is made selectable under
 * a lock of its own below is found: a subclass's targets, or the search
 * segment itself when it is one of the view's. A segment's own attribute
 * lock takes precedence over its owners' in the core, which is what lets
 * those locks reach through the view's.
 */
#include "platform/nevraview/scene_objects.h"

#include "graphics/manager/EDbAttribute.h"
#include "platform/nevraview/scene_support.h"

using namespace nevraview;

/* ---- EScnSelectedItem ---- */

EScnSelectedItem::EScnSelectedItem(EScnScene *scene, EDbSelectedItem const &item)
    : mScene(scene), mItem(std::make_unique<EDbSelectedItem>(item))
{
    EDbEnSegment const local = mItem->GetSelectedSegment();
    EScnExactGeo *exact = nullptr;
    if (scene) {
        // The first of each kind met is the nearest one.
        auto meet = [&](TC_Key key) {
            if (!mComponent)
                mComponent = scene->FindComponent(key);
            if (!mView)
                mView = scene->FindView(key);
            if (!mSheet)
                mSheet = scene->FindSheet(key);
            if (!mConfig)
                mConfig = scene->FindConfig(key);
            if (!exact)
                exact = scene->FindExactGeo(key);
        };
        // The key path runs from the hit up.
        for (TC_Key key : mItem->GetSelectionIDs())
            meet(key);
        // A hit below a component or a view whose path the core gave
        // without that segment still belongs to it: walk the owners.
        EDbEnSegment s = local;
        for (int depth = 0; s.IsValid() && depth < 64; ++depth) {
            TC_Key const key = s.GetID();
            meet(key);
            EDbEnSegment const parent = s.GetParent();
            if (!parent.IsValid() || parent.GetID() == key)
                break;
            s = parent;
        }
        if (mView && !mSheet)
            mSheet = mView->GetSheet();
    }
    if (exact) {
        if (EScnExactGeoHole const *hole = exact->FindHoleOfSegment(local.GetID())) {
            mHole = *hole;
            mHoleValid = true;
        }
    }
    EDbEntity const *entity = mItem->GetSelectedEntity();
    if (entity && entity->GetType() == EDbEntity::ShellType)
        mFace = EScnFace::Read(local);

    // The local frame follows the hit's own path, includes and all: a body
    // included by a component lies elsewhere in the tree.
    std::vector<TC_Key> const &path = mItem->GetSelectionIDs();
    size_t first = 0;
    while (first < path.size() && path[first] != local.GetID())
        ++first;
    if (first < path.size())
        mLocalToWorld = EDbAtTransform::GetAlongPath(static_cast<int>(path.size() - first), path.data() + first);
    else
        mLocalToWorld = scene_net_matrix(local);
    mWorldToLocal = mLocalToWorld.GetInverse();
    if (mComponent)
        mObjectToWorld = mComponent->GetComponentTransform();
    mWorldToObject = mObjectToWorld.GetInverse();
}

EScnSelectedItem::EScnSelectedItem(EScnSelectedItem const &other)
    : mScene(other.mScene),
      mItem(other.mItem ? std::make_unique<EDbSelectedItem>(*other.mItem) : nullptr),
      mConfig(other.mConfig),
      mSheet(other.mSheet),
      mView(other.mView),
      mComponent(other.mComponent),
      mFace(other.mFace),
      mHole(other.mHole),
      mHoleValid(other.mHoleValid),
      mLocalToWorld(other.mLocalToWorld),
      mWorldToLocal(other.mWorldToLocal),
      mObjectToWorld(other.mObjectToWorld),
      mWorldToObject(other.mWorldToObject)
{
}

EScnSelectedItem::~EScnSelectedItem() = default;

EGeoPoint EScnSelectedItem::LocalToWorld(EGeoPoint const &p) const
{
    return mLocalToWorld.TransformPoint(p);
}
EGeoPoint EScnSelectedItem::WorldToLocal(EGeoPoint const &p) const
{
    return mWorldToLocal.TransformPoint(p);
}
EGeoPoint EScnSelectedItem::ObjectToWorld(EGeoPoint const &p) const
{
    return mObjectToWorld.TransformPoint(p);
}
EGeoPoint EScnSelectedItem::WorldToObject(EGeoPoint const &p) const
{
    return mWorldToObject.TransformPoint(p);
}
EGeoPoint EScnSelectedItem::LocalToObject(EGeoPoint const &p) const
{
    return WorldToObject(LocalToWorld(p));
}
EGeoPoint EScnSelectedItem::ObjectToLocal(EGeoPoint const &p) const
{
    return WorldToLocal(ObjectToWorld(p));
}

/* ---- EScnSelector ---- */

namespace {

/* Whether `segment` is `top` or lies below it. */
bool lies_below(EDbEnSegment const &segment, EDbEnSegment const &top)
{
    if (!segment.IsValid() || !top.IsValid())
        return false;
    if (segment.GetID() == top.GetID())
        return true;
    EString const path = segment.GetFullPath();
    EString const prefix = top.GetFullPath() + EString("/");
    return path.GetLength() > prefix.GetLength() && path.Left(prefix.GetLength()) == prefix;
}

/* The selection string as a selectability: "w=on" for each word. */
EString selectability_of(EString const &selection)
{
    EString out;
    int field = 0;
    EString word;
    ITolvarManager *manager = scene_manager();
    if (!manager)
        return out;
    while (manager->TC_Parse_String(selection.GetAsMBCS(), ",", field++, word)) {
        word.TrimRight(EString(" "));
        while (word.GetLength() > 0 && word.GetAt(0) == ' ')
            word = word.Mid(1);
        if (word.IsEmpty())
            continue;
        if (!out.IsEmpty())
            out += EString(",");
        out += word + EString("=on");
    }
    return out;
}

} // namespace

EScnSelector::EScnSelector(EScnScene *scene, EDbEnSegment const *segment, EString const &selection)
    : EDbSelector(mPickSegment), mScene(scene), mSelection(selection)
{
    mSearch = segment ? *segment : (scene ? scene->GetActiveSegment() : EDbEnSegment());
    if (scene) {
        mPickSegment = scene->GetViewSegment();
        mDirect = lies_below(mSearch, scene->GetSegment());
    }
}

EScnSelector::~EScnSelector()
{
    // A subclass sets its pick down in its own destructor, where its
    // Restore still runs; this one restores nothing of a subclass.
    if (mPrepared) {
        EDbSelector::SetdownSelection();
        GiveBack();
        mPrepared = false;
    }
}

void EScnSelector::GiveBack()
{
    EDbAtSelectability(mPickSegment).RestoreFromString(mSavedSelectability);
    if (mDirect) {
        EDbAtSelectability(mSearch).RestoreFromString(mSavedSearchSelectability);
        if (!mSearchWasLocked)
            EDbAtRenderingOptions(mSearch).UnSetOneAttributeLock(EString("selectability"));
    }
}

void EScnSelector::SetupSelectionForPoint(EGeoPoint const &point)
{
    SetdownSelection();
    mCurrent.reset();
    mSavedSelectability = EDbAtSelectability(mPickSegment).SaveToString();
    if (mDirect) {
        mSavedSearchSelectability = EDbAtSelectability(mSearch).SaveToString();
        EString locks = EDbAtRenderingOptions(mSearch).GetOne(EString("attribute lock"));
        locks.MakeLower();
        mSearchWasLocked = locks.Find(EString("selectability")) >= 0;
    }
    Prepare();
    mPrepared = true;
    EDbSelector::SetupSelectionForPoint(point);
    // A search segment of the view's own takes the wanted kinds, locked so
    // that the view's lock does not reach it; a model segment finds only
    // what Prepare made selectable.
    if (mDirect && !mSelection.IsEmpty()) {
        EDbAtSelectability(mSearch).Set(selectability_of(mSelection));
        EDbAtRenderingOptions(mSearch).SetOneAttributeLock(EString("selectability"));
    }
}

void EScnSelector::SetdownSelection()
{
    EDbSelector::SetdownSelection();
    if (!mPrepared)
        return;
    mPrepared = false;
    GiveBack();
    Restore();
}

bool EScnSelector::FindNextSelection()
{
    for (int guard = 0; guard < 100000; ++guard) {
        mCurrent.reset();
        if (!EDbSelector::FindNextSelection())
            return false;
        EDbSelectedItem const *hit = EDbSelector::GetCurrentSelection();
        if (!hit || !Wanted(*hit))
            continue;
        std::unique_ptr<EScnSelectedItem> item(CreateItemFromSelection(*hit));
        if (item && Accept(*item)) {
            mCurrent = std::move(item);
            return true;
        }
    }
    return false;
}

bool EScnSelector::Accept(EScnSelectedItem const &)
{
    return true;
}

EScnSelectedItem *EScnSelector::CreateItemFromSelection(EDbSelectedItem const &item)
{
    return new EScnSelectedItem(mScene, item);
}

bool EScnSelector::Wanted(EDbSelectedItem const &item) const
{
    EString selection = mSelection;
    selection.MakeLower();
    if (selection.IsEmpty() || selection.Find(EString("everything")) >= 0)
        return true;
    EDbEntity const *entity = item.GetSelectedEntity();
    if (!entity)
        return false;
    if (selection.Find(EString("geometry")) >= 0)
        return !entity->IsSegment();
    ITolvarManager *manager = scene_manager();
    if (!manager)
        return false;
    EString type;
    manager->TC_Show_Key_Type(entity->GetID(), type);
    if (type.IsEmpty())
        return false;
    if (selection.Find(type) >= 0)
        return true;
    // A selectability kind covers every geometry drawn as it: lines are
    // also polylines, arcs and curves; faces are also the closed shapes.
    static char const *const lines[] = {"polyline", "circular arc", "elliptical arc", "nurbs curve", "infinite line"};
    static char const *const faces[] = {"shell",  "mesh",    "polygon",        "circle",
                                        "ellipse", "grid",   "circular chord", "circular wedge"};
    for (char const *line : lines)
        if (type == EString(line) && selection.Find(EString("line")) >= 0)
            return true;
    for (char const *face : faces)
        if (type == EString(face) && selection.Find(EString("face")) >= 0)
            return true;
    return false;
}
