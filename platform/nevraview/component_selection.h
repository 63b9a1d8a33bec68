/*
 * component_selection.h - the components a user selected in a document and
 * the one under the pointer: the selector that finds them from a window
 * position, the sets that keep them, one item per pick, and the mouse
 * handler that selects them by clicking.
 *
 * A pick runs the core's selection at the window position on the view's
 * driver segment among the selectable shells, meshes and lines below the
 * searched segment (usually the scene's active segment). The nearest hit
 * that lies in a component gives an item: its component, the face it lies
 * on and, when the pointer is within a few pixels (kEdgePixels) of an edge
 * of that face, the edge. The core's selection offsets name the nearest
 * vertex and the nearest edge of the hit shell; the edge search measures
 * in pixels from the pointer to the face's edges carried into the window.
 *
 * What an item stands for (its best type):
 * - kBestPointOnEdge (4): the pointer is within kEdgePixels of an end of
 *   an open edge; the best point on the edge is that end;
 * - kBestEdge (3): the pointer is near an edge but not near an end (a
 *   closed edge, a circle, has no end); the best point on the edge is the
 *   point of the edge nearest the pointer;
 * - kBestFace (2): the pointer is on a face away from its edges;
 * - kBestComponent (1): the hit lies in a component on no face;
 * - kBestNone (0): an empty item.
 * Frames: the edge and the best point on the edge are in the frame of the
 * component (its bodies' segments carry no matrix of their own); the best
 * point on the face is in world coordinates (where the pick met the face).
 *
 * A selection change (a pick that changed the selected set, clearing a
 * non-empty one) sends event 163 through the application's event source,
 * payload NevraDocumentPayload {document, the selected set}. A pick that
 * leaves an item with a face selected (changed or not) then sends event
 * 179 with the same payload, for a tool that waits for a face.
 *
 * Everything here runs on the viewer's GUI thread. Items point at scene
 * objects of the document (EDocument::Scene), which live as long as the
 * document's scene does.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"
#include "platform/nevraview/event_dispatcher.h"
#include "platform/nevraview/scene_objects.h"

class EDocument;

/* What a component item stands for (see above). */
enum ESel_Component_Item_BestType : int32_t {
    kBestNone = 0,
    kBestComponent = 1,
    kBestFace = 2,
    kBestEdge = 3,
    kBestPointOnEdge = 4,
};

/* One picked component with the face and edge the pick found. A value. */
class PLATFORM_EXPORT ESel_Component_Item {
public:
    ESel_Component_Item() = default;
    ESel_Component_Item(EScnComponent *component, EScnView *view, EScnFace const *face, EScnFaceEdge const *edge,
                        ESel_Component_Item_BestType best, EGeoPoint const &pointOnEdge,
                        EGeoPoint const &pointOnFace);

    /* Null for an empty item. */
    EScnComponent *GetComponent() const { return mComponent; }
    /* The drawing view the component lies in, null in a model. */
    EScnView *GetView() const { return mView; }
    /* The face and the edge, null when the item has none. */
    EScnFace const *GetFace() const { return mHasFace ? &mFace : nullptr; }
    EScnFaceEdge const *GetEdge() const { return mHasEdge ? &mEdge : nullptr; }
    ESel_Component_Item_BestType GetBestType() const { return mBest; }
    /* In the component's frame; (0, 0, 0) without an edge. */
    EGeoPoint GetBestPointOnEdge() const { return mPointOnEdge; }
    /* In world coordinates; the picked point also for an item without a
     * face. */
    EGeoPoint GetBestPointOnFace() const { return mPointOnFace; }
    /* Same component, face and edge (ids), whatever the points. */
    bool SameTarget(ESel_Component_Item const &other) const;

private:
    EScnComponent *mComponent = nullptr;
    EScnView *mView = nullptr;
    EScnFace mFace;
    EScnFaceEdge mEdge;
    bool mHasFace = false;
    bool mHasEdge = false;
    ESel_Component_Item_BestType mBest = kBestNone;
    EGeoPoint mPointOnEdge;
    EGeoPoint mPointOnFace;
};

/* A set of selected (or hovered) items, oldest first. */
class PLATFORM_EXPORT ESel_Base_Set {
public:
    virtual ~ESel_Base_Set() = default;
    virtual int GetNumberOfSelections() const = 0;
};

/* Picked component items, oldest first; one item per component (picking
 * a component again replaces its item and makes it the most recent). */
class PLATFORM_EXPORT ESel_Component_Set : public ESel_Base_Set {
public:
    int GetNumberOfSelections() const override { return static_cast<int>(mItems.size()); }
    std::vector<ESel_Component_Item> const &GetItems() const { return mItems; }
    /* The newest item, or null when the set is empty. */
    ESel_Component_Item const *GetMostRecentComponentSelection() const;
    /* The newest item's component, or null. */
    EScnComponent *GetMostRecentComponent() const;
    /* The components of the items, oldest first. */
    std::vector<EScnComponent *> GetComponents() const;
    /* Component i (oldest first), null out of range. */
    EScnComponent *GetComponent(int i) const;
    bool Contains(EScnComponent const *component) const;
    /* The drawing view of the newest item, null in a model or when empty. */
    EScnView *GetOwningView() const;

    /* Adds item (an empty item adds nothing); its component's earlier item
     * goes. Answers whether the set changed. */
    bool Add(ESel_Component_Item const &item);
    /* Removes the item of component; whether there was one. */
    bool Remove(EScnComponent const *component);
    /* Empties the set; whether it held anything. */
    bool Clear();

private:
    std::vector<ESel_Component_Item> mItems;
};

/* The picking part common to every selector of a document. */
class PLATFORM_EXPORT ESel_Base_Selector {
public:
    ESel_Base_Selector() = default;
    ESel_Base_Selector(ESel_Base_Selector const &) = delete;
    ESel_Base_Selector &operator=(ESel_Base_Selector const &) = delete;
    virtual ~ESel_Base_Selector() = default;

    /* Makes the item under window (outer window coordinates) among what
     * lies below segment the hovered item (none when nothing is there).
     * Whether the hovered set changed. */
    virtual bool HoverFromPoint(EDbEnSegment const &segment, EGeoPoint const &window) = 0;
    /* Picks at window below segment: with add, the item joins the
     * selection (a component already selected leaves it); without, it
     * replaces it; nothing there clears the selection unless add. Whether
     * the selected set changed. */
    virtual bool SelectFromPoint(EDbEnSegment const &segment, EGeoPoint const &window, bool add) = 0;
    /* Whether a selected item lies under window below segment. control
     * and shift are the modifier keys held, which do not change the
     * answer in this viewer. */
    virtual bool IsMouseOverASelection(EDbEnSegment const &segment, EGeoPoint const &window, bool control,
                                       bool shift) = 0;
    /* Empty the hovered, or the selected, items; whether there were any. */
    virtual bool ClearHoverItems() = 0;
    virtual bool ClearSelectedItems() = 0;
};

/* The component selector of one document (ESelSelectionMgr owns it). */
class PLATFORM_EXPORT ESel_Component_Selector : public ESel_Base_Selector {
public:
    /* Pointer reach of an edge or an edge's end, in pixels. */
    static constexpr float kEdgePixels = 8.0f;

    explicit ESel_Component_Selector(EDocument *document) : mDocument(document) {}

    EDocument *GetDocument() const { return mDocument; }
    ESel_Component_Set *GetSelectedComponents() { return &mSelected; }
    ESel_Component_Set *GetHoveredComponents() { return &mHovered; }

    /* The item under window below segment (an empty item when nothing is
     * there); picks nothing while the document has no scene. */
    ESel_Component_Item PickItem(EDbEnSegment const &segment, EGeoPoint const &window) const;
    /* Adds item to the selection (add) or makes it the selection; sends
     * 163 when the set changed. */
    bool SelectItem(ESel_Component_Item const &item, bool add);
    /* Whether the component under window is a selected one: visibleOnly
     * skips hidden components (a hidden one is never picked anyway);
     * sameFace also asks that the face under the pointer be the selected
     * item's face. shift does not change the answer in this viewer. */
    bool IsMouseOverASelectedComponent(EDbEnSegment const &segment, EGeoPoint const &window, bool visibleOnly,
                                       bool sameFace, bool shift);
    /* Drops the items of component from both sets (a component that goes
     * away); sends 163 when the selection changed. */
    void ForgetComponent(EScnComponent const *component);

    bool HoverFromPoint(EDbEnSegment const &segment, EGeoPoint const &window) override;
    bool SelectFromPoint(EDbEnSegment const &segment, EGeoPoint const &window, bool add) override;
    bool IsMouseOverASelection(EDbEnSegment const &segment, EGeoPoint const &window, bool control,
                               bool shift) override;
    bool ClearHoverItems() override;
    bool ClearSelectedItems() override;

private:
    void SelectionChanged();

    EDocument *mDocument;
    ESel_Component_Set mSelected;
    ESel_Component_Set mHovered;
};

/* Selects components with the pointer: moves hover, a click (under
 * whichever code it was added) selects the component under the pointer
 * (Control adds it to, or takes it from, the selection; a click on
 * nothing clears the selection). Drags are not taken. Without
 * SetAlwaysAllowed(true) the handler takes nothing while the document's
 * view is not in viewing mode (TolvarView::GetCurrentMode 1). */
class PLATFORM_EXPORT ECompSelectMouseHandler : public EMouseMoveHandler,
                                                public EMouseClickHandler,
                                                public EMouseDragHandler {
public:
    explicit ECompSelectMouseHandler(EDocument *document);
    ~ECompSelectMouseHandler() override;

    void SetAlwaysAllowed(bool allowed) { mAlwaysAllowed = allowed; }
    bool GetAlwaysAllowed() const { return mAlwaysAllowed; }

    bool OnMouseMove(NevraEventInfo &event, bool handled) override;
    bool OnClick(NevraEventInfo &event) override;
    bool OnBeginDrag(NevraEventInfo &event) override;
    bool OnDrag(NevraEventInfo &event) override;
    bool OnCancelDrag() override;
    bool OnEndDrag(NevraEventInfo &event) override;

private:
    bool Allowed() const;
    EDocument *mDocument;
    bool mAlwaysAllowed = false;
};
