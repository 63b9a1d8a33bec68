/*
 * component_selection.cpp - picking components with their faces and
 * edges, the selected and hovered sets, the selection manager's component
 * selector and the mouse handler that selects by clicking.
 *
 * The edge of a hit is found in pixels: the hit face's edges are carried
 * from the face's frame to world by the hit's local frame and onto the
 * window, and the one nearest the pointer is taken when it lies within
 * kEdgePixels. Measuring on screen keeps the reach the same at every zoom.
 */
#include "platform/nevraview/component_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graphics/manager/EDbAttribute.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"

namespace {

// The defaults mean nothing found: segment stays -1 for a polyline without points, and the largest
// float lets the first measured distance win.
struct PixelHit {
    float distance = std::numeric_limits<float>::max();
    int segment = -1; // index of the polyline segment
    float t = 0;      // along it
};

/* The nearest point of the 2D polyline to p (pixels). */
PixelHit nearest_on_polyline(std::vector<EGeoPoint> const &pixels, EGeoPoint const &p)
{
    PixelHit best;
    for (size_t i = 0; i + 1 < pixels.size(); ++i) {
        float const ax = pixels[i].x, ay = pixels[i].y;
        float const dx = pixels[i + 1].x - ax, dy = pixels[i + 1].y - ay;
        float const length2 = dx * dx + dy * dy;
        // t is the pointer's projection onto the segment, held to its ends; a segment of zero
        // length uses its start. For (0,0) to (10,0), the pointer (4,3) gives t = 0.4 and distance
        // 3, and (13,4) gives 1.3, clamped to 1, and distance 5.
        float t = length2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / length2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        float const d = std::hypot(ax + t * dx - p.x, ay + t * dy - p.y);
        if (d < best.distance) {
            best.distance = d;
            best.segment = static_cast<int>(i);
            best.t = t;
        }
    }
    // The loop needs two points, so a single point is measured here; segment 0 then serves the
    // caller as a point index.
    if (pixels.size() == 1) {
        best.distance = std::hypot(pixels[0].x - p.x, pixels[0].y - p.y);
        best.segment = 0;
    }
    return best;
}

/* Picks the faces below the searched model segment: they are made
 * selectable there for the pick, under a lock of the segment's own, so
 * that the view's lock does not reach them while a component below that
 * locks its own selectability off (one being dragged) stays unpickable.
 * What the segment had is given back. */
class FacePicker : public EScnSelector {
public:
    FacePicker(EScnScene *scene, EDbEnSegment const &segment)
        : EScnSelector(scene, &segment, EString("geometry")), mSegment(segment)
    {
    }
    // Called here while virtual calls still reach this class; in the base destructor they would no
    // longer find the Restore below.
    ~FacePicker() override { SetdownSelection(); }

protected:
    void Prepare() override
    {
        mSaved = EDbAtSelectability(mSegment).SaveToString();
        EString locks = EDbAtRenderingOptions(mSegment).GetOne(EString("attribute lock"));
        locks.MakeLower();
        // Remembers a selectability lock the segment already had, so that Restore removes only a
        // lock added by this pick. The text is lowered first because Find is given a lowercase
        // name.
        mWasLocked = locks.Find(EString("selectability")) >= 0;
        EDbAtSelectability(mSegment).Set(EString("faces=on"));
        EDbAtRenderingOptions(mSegment).SetOneAttributeLock(EString("selectability"));
    }
    void Restore() override
    {
        EDbAtSelectability(mSegment).RestoreFromString(mSaved);
        if (!mWasLocked)
            EDbAtRenderingOptions(mSegment).UnSetOneAttributeLock(EString("selectability"));
    }

private:
    EDbEnSegment mSegment;
    EString mSaved;
    bool mWasLocked = false;
};

} // namespace

/* ---- ESel_Component_Item ---- */

ESel_Component_Item::ESel_Component_Item(EScnComponent *component, EScnView *view, EScnFace const *face,
                                         EScnFaceEdge const *edge, ESel_Component_Item_BestType best,
                                         EGeoPoint const &pointOnEdge, EGeoPoint const &pointOnFace)
    : mComponent(component), mView(view), mBest(best), mPointOnEdge(pointOnEdge), mPointOnFace(pointOnFace)
{
    // Face and edge are copied into the item, so it does not hold on to the pointers passed in;
    // the flags say whether a copy is present.
    if (face) {
        mFace = *face;
        mHasFace = true;
    }
    if (edge) {
        mEdge = *edge;
        mHasEdge = true;
    }
}

// Compares component, face and edge but neither the points nor the best type. Callers to whom a
// move from an edge to its end point matters compare GetBestType as well.
bool ESel_Component_Item::SameTarget(ESel_Component_Item const &other) const
{
    if (mComponent != other.mComponent || mHasFace != other.mHasFace || mHasEdge != other.mHasEdge)
        return false;
    if (mHasFace && mFace.GetID() != other.mFace.GetID())
        return false;
    return !mHasEdge || mEdge.GetID() == other.mEdge.GetID();
}

/* ---- ESel_Component_Set ---- */

ESel_Component_Item const *ESel_Component_Set::GetMostRecentComponentSelection() const
{
    return mItems.empty() ? nullptr : &mItems.back();
}

EScnComponent *ESel_Component_Set::GetMostRecentComponent() const
{
    return mItems.empty() ? nullptr : mItems.back().GetComponent();
}

std::vector<EScnComponent *> ESel_Component_Set::GetComponents() const
{
    std::vector<EScnComponent *> components;
    components.reserve(mItems.size());
    for (ESel_Component_Item const &item : mItems)
        components.push_back(item.GetComponent());
    return components;
}

EScnComponent *ESel_Component_Set::GetComponent(int i) const
{
    return i >= 0 && i < static_cast<int>(mItems.size()) ? mItems[static_cast<size_t>(i)].GetComponent() : nullptr;
}

bool ESel_Component_Set::Contains(EScnComponent const *component) const
{
    return component && std::any_of(mItems.begin(), mItems.end(), [&](ESel_Component_Item const &item) {
               return item.GetComponent() == component;
           });
}

EScnView *ESel_Component_Set::GetOwningView() const
{
    return mItems.empty() ? nullptr : mItems.back().GetView();
}

bool ESel_Component_Set::Add(ESel_Component_Item const &item)
{
    if (!item.GetComponent())
        return false;
    // A repeated pick of the latest item only refreshes its points and reports no change.
    if (!mItems.empty() && mItems.back().SameTarget(item) && mItems.back().GetBestType() == item.GetBestType()) {
        mItems.back() = item; // the same pick, perhaps a point further on
        return false;
    }
    // Dropping the older item first keeps one entry per component and moves it to the end: with A
    // and B selected, adding another face of A leaves B, A.
    Remove(item.GetComponent());
    mItems.push_back(item);
    return true;
}

bool ESel_Component_Set::Remove(EScnComponent const *component)
{
    auto const end = std::remove_if(mItems.begin(), mItems.end(), [&](ESel_Component_Item const &item) {
        return item.GetComponent() == component;
    });
    bool const removed = end != mItems.end();
    mItems.erase(end, mItems.end());
    return removed;
}

bool ESel_Component_Set::Clear()
{
    bool const had = !mItems.empty();
    mItems.clear();
    return had;
}

/* ---- ESel_Component_Selector ---- */

ESel_Component_Item ESel_Component_Selector::PickItem(EDbEnSegment const &segment, EGeoPoint const &window) const
{
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    if (!scene || segment.GetID() == -1)
        return ESel_Component_Item();
    ESel_Component_Item found;
    FacePicker selector(scene, segment);
    selector.SetupSelectionForPoint(window);
    // Hits without a component or on a hidden one are passed over and the search goes on to the
    // next, so a hidden part does not block what else was hit. The first hit that counts ends the
    // loop.
    while (selector.FindNextSelection()) {
        EScnSelectedItem const *hit = selector.GetCurrentSelection();
        EScnComponent *component = hit ? hit->GetComponent() : nullptr;
        if (!component || !component->IsVisible())
            continue;
        // The core answers the hit's point in the frame of the hit's
        // segment.
        EGeoPoint const world = hit->LocalToWorld(hit->GetDbSelectedItem()->GetClosestWorldPoint());
        EScnFace const *face = hit->GetFace();
        if (!face) {
            found = ESel_Component_Item(component, hit->GetView(), nullptr, nullptr, kBestComponent, EGeoPoint(),
                                        world);
            break;
        }
        // The face's edges on screen, nearest first.
        EScnCoordinateConverter &converter = scene->GetCoordConv();
        EGeoPoint const pointer = converter.WindowToPixel(window);
        EScnFaceEdge const *nearest = nullptr;
        PixelHit nearestHit;
        for (EScnFaceEdge const &edge : face->GetEdges()) {
            std::vector<EGeoPoint> pixels;
            pixels.reserve(static_cast<size_t>(edge.GetNumberOfPoints()));
            for (int i = 0; i < edge.GetNumberOfPoints(); ++i)
                pixels.push_back(converter.WorldToPixel(hit->LocalToWorld(edge.GetPoint(i))));
            PixelHit const h = nearest_on_polyline(pixels, pointer);
            // An edge without points comes back with segment -1 and is skipped. Of two edges
            // equally near, the first in the face's list wins.
            if (h.segment >= 0 && h.distance < nearestHit.distance) {
                nearestHit = h;
                nearest = &edge;
            }
        }
        if (!nearest || nearestHit.distance > kEdgePixels) {
            found = ESel_Component_Item(component, hit->GetView(), face, nullptr, kBestFace, EGeoPoint(), world);
            break;
        }
        // The point of the edge under the pointer, in the component's
        // frame; the end of an open edge when the pointer is near it.
        int const n = nearest->GetNumberOfPoints();
        EGeoPoint local = nearest->GetPoint(nearestHit.segment);
        if (n > 1) {
            EGeoPoint const a = nearest->GetPoint(nearestHit.segment);
            EGeoPoint const b = nearest->GetPoint(nearestHit.segment + 1);
            // The fraction measured on screen is applied to the segment in space: with t = 0.25
            // and x running from 0 to 8, the point gets x = 2.
            local = EGeoPoint(a.x + nearestHit.t * (b.x - a.x), a.y + nearestHit.t * (b.y - a.y),
                              a.z + nearestHit.t * (b.z - a.z));
        }
        ESel_Component_Item_BestType best = kBestEdge;
        if (!nearest->IsClosed() && n > 0) {
            // The start is tested before the end, so on an edge short enough to have both within
            // reach the start wins. A closed edge has no ends and stays kBestEdge.
            for (int end : {0, n - 1}) {
                EGeoPoint const pixel = converter.WorldToPixel(hit->LocalToWorld(nearest->GetPoint(end)));
                if (std::hypot(pixel.x - pointer.x, pixel.y - pointer.y) <= kEdgePixels) {
                    local = nearest->GetPoint(end);
                    best = kBestPointOnEdge;
                    break;
                }
            }
        }
        // The two points are in different frames: the one on the edge is in the object's frame,
        // the one on the face in world coordinates. A reader of the item must not mix them.
        found = ESel_Component_Item(component, hit->GetView(), face, nearest, best, hit->LocalToObject(local), world);
        break;
    }
    // Only after found is built, since the face and edge it was built from are reached through the
    // current hit.
    selector.SetdownSelection();
    return found;
}

void ESel_Component_Selector::SelectionChanged()
{
    nevraview::SendDocumentEvent(&nevraview::kEventComponentSelectionChanged, mDocument, this, &mSelected);
}

bool ESel_Component_Selector::SelectItem(ESel_Component_Item const &item, bool add)
{
    bool changed = false;
    if (!item.GetComponent()) {
        // With add set, the test stops before Clear, so a control pick on nothing leaves the
        // selection alone.
        changed = !add && mSelected.Clear();
    } else if (add) {
        // Control toggles the component.
        changed = mSelected.Contains(item.GetComponent()) ? mSelected.Remove(item.GetComponent())
                                                          : mSelected.Add(item);
    } else {
        // This pointer leads into mSelected, so it must be compared before the set is cleared.
        // With two or more items it stays null and the pick counts as a change, even of a
        // component already selected.
        ESel_Component_Item const *only =
            mSelected.GetNumberOfSelections() == 1 ? mSelected.GetMostRecentComponentSelection() : nullptr;
        changed = !only || !only->SameTarget(item) || only->GetBestType() != item.GetBestType();
        // Replaced even when nothing changed, so that the item carries the points of the latest
        // pick.
        mSelected.Clear();
        mSelected.Add(item);
    }
    // Sent after the set is final. The face event below does not depend on changed: clicking the
    // same face again sends it once more without a selection event.
    if (changed)
        SelectionChanged();
    // A pick that leaves a face selected answers whoever waits for one.
    if (item.GetComponent() && item.GetFace() && mSelected.Contains(item.GetComponent()))
        nevraview::SendDocumentEvent(&nevraview::kEventFaceSelected, mDocument, this, &mSelected);
    return changed;
}

bool ESel_Component_Selector::IsMouseOverASelectedComponent(EDbEnSegment const &segment, EGeoPoint const &window,
                                                            bool visibleOnly, bool sameFace, bool shift)
{
    (void)visibleOnly; // hidden components are never picked
    (void)shift;
    ESel_Component_Item const item = PickItem(segment, window);
    if (!item.GetComponent() || !mSelected.Contains(item.GetComponent()))
        return false;
    if (!sameFace)
        return true;
    // Both items must have a face, so a component selected without one never matches when sameFace
    // is asked for.
    for (ESel_Component_Item const &selected : mSelected.GetItems()) {
        if (selected.GetComponent() == item.GetComponent())
            return selected.GetFace() && item.GetFace() && selected.GetFace()->GetID() == item.GetFace()->GetID();
    }
    return false;
}

void ESel_Component_Selector::ForgetComponent(EScnComponent const *component)
{
    // The pointer is only compared, never followed. Losing a hovered item sends no event; losing a
    // selected one does.
    mHovered.Remove(component);
    if (mSelected.Remove(component))
        SelectionChanged();
}

bool ESel_Component_Selector::HoverFromPoint(EDbEnSegment const &segment, EGeoPoint const &window)
{
    ESel_Component_Item const item = PickItem(segment, window);
    ESel_Component_Item const *previous = mHovered.GetMostRecentComponentSelection();
    // Clear answers true if something was hovered, so leaving a component for empty space is
    // reported once and later moves there are not.
    if (!item.GetComponent())
        return mHovered.Clear();
    // previous points into mHovered and is void after Clear, so the comparison comes first. The
    // best type is included so that moving along one edge onto its end point is seen as a change.
    bool const changed = !previous || !previous->SameTarget(item) || previous->GetBestType() != item.GetBestType();
    mHovered.Clear();
    mHovered.Add(item);
    return changed;
}

bool ESel_Component_Selector::SelectFromPoint(EDbEnSegment const &segment, EGeoPoint const &window, bool add)
{
    ESel_Component_Item const item = PickItem(segment, window);
    // A control click beside everything keeps the selection; a plain one goes on to SelectItem
    // with an empty item, which clears it.
    if (!item.GetComponent() && add)
        return false;
    return SelectItem(item, add);
}

bool ESel_Component_Selector::IsMouseOverASelection(EDbEnSegment const &segment, EGeoPoint const &window,
                                                    bool control, bool shift)
{
    (void)control;
    return IsMouseOverASelectedComponent(segment, window, true, false, shift);
}

bool ESel_Component_Selector::ClearHoverItems()
{
    return mHovered.Clear();
}

bool ESel_Component_Selector::ClearSelectedItems()
{
    if (!mSelected.Clear())
        return false;
    SelectionChanged();
    return true;
}

/* ---- the selection manager's component part ---- */

ESelSelectionMgr::ESelSelectionMgr() = default;
ESelSelectionMgr::~ESelSelectionMgr() = default;

void ESelSelectionMgr::ClearAllSelections()
{
    mSelected.clear();
    // Tested directly, not through GetComponentSelector, so that clearing does not create a
    // selector.
    if (mComponents)
        mComponents->ClearSelectedItems();
}

ESel_Component_Selector *ESelSelectionMgr::GetComponentSelector()
{
    if (!mComponents)
        mComponents = std::make_unique<ESel_Component_Selector>(mDocument);
    return mComponents.get();
}

bool ESelSelectionMgr::ClearHoverItems()
{
    return mComponents && mComponents->ClearHoverItems();
}

/* ---- ECompSelectMouseHandler ---- */

namespace {
constexpr uint32_t kControlFlag = 0x8;
}

ECompSelectMouseHandler::ECompSelectMouseHandler(EDocument *document) : mDocument(document) {}
ECompSelectMouseHandler::~ECompSelectMouseHandler() = default;

bool ECompSelectMouseHandler::Allowed() const
{
    // The handlers below use the document and scene without testing them again, so this check must
    // come first. mAlwaysAllowed lifts the demand on the view's mode, not this one.
    if (!mDocument || !mDocument->Scene())
        return false;
    return mAlwaysAllowed || (mDocument->GetView() && mDocument->GetView()->GetCurrentMode() == 1);
}

bool ECompSelectMouseHandler::OnMouseMove(NevraEventInfo &event, bool handled)
{
    if (!Allowed())
        return false;
    ESel_Component_Selector *selector = mDocument->SelectionMgr()->GetComponentSelector();
    EScnScene *scene = mDocument->Scene();
    // A move already handled clears the hover instead of picking. A redraw is asked for only when
    // the hovered target changed.
    bool const changed = handled ? selector->ClearHoverItems()
                                 : selector->HoverFromPoint(scene->GetActiveSegment(),
                                                            EGeoPoint(event.window_point[0], event.window_point[1], 0));
    if (changed)
        scene->RequestUpdate();
    return false;
}

bool ECompSelectMouseHandler::OnClick(NevraEventInfo &event)
{
    if (!Allowed())
        return false;
    ESel_Component_Selector *selector = mDocument->SelectionMgr()->GetComponentSelector();
    EScnScene *scene = mDocument->Scene();
    EGeoPoint const window(event.window_point[0], event.window_point[1], 0);
    bool const changed =
        selector->SelectFromPoint(scene->GetActiveSegment(), window, (event.flags & kControlFlag) != 0);
    if (changed)
        scene->RequestUpdate();
    // True only when the selection changed, so a second plain click on the same target answers
    // false.
    return changed;
}

// Drags leave the selection as it is: this and the three functions after it answer false and do
// nothing else.
bool ECompSelectMouseHandler::OnBeginDrag(NevraEventInfo &)
{
    return false;
}

bool ECompSelectMouseHandler::OnDrag(NevraEventInfo &)
{
    return false;
}

bool ECompSelectMouseHandler::OnCancelDrag()
{
    return false;
}

bool ECompSelectMouseHandler::OnEndDrag(NevraEventInfo &)
{
    return false;
}
