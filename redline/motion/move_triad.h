/*
 * move_triad.h - the move triad: three coloured axes, three quarter arcs
 * split in halves and three quarter discs drawn at a constant screen size
 * on the most recently selected component of an assembly, and the
 * per-document overlay that holds it.
 *
 * The overlay lives in the scene segment's subsegment "CompOverlays"
 * (kept out of the scene's bounds): the triads below its "Triads", the
 * drag guides below its "Overlays". While the overlay is shown (the move
 * tools are active) the triad follows the component selection (events 163
 * and 181), hides during view animations (event 203) and plays its
 * grow-and-settle animation on the animation ticks (event 207).
 *
 * The triad segment's modelling matrix is S then P then Q: P the triad's
 * frame in the component's space, Q the component's transform and S the
 * identity with 1 over the present scale as its homogeneous weight, so the
 * triad is drawn scaled about its origin.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/manager/EGeoMatrix.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/nevraview/scene_objects.h"
#include "redline/addin/viewer_event_listener.h"

class EDocument;
class MoveTriadOverlay;

/* The constraint of a triad element, sent with event 150 when a triad
 * drag starts: kind 1 along an axis, 2 in a plane, 3 a rotation about an
 * axis; the triad's origin and the axis (or the plane's normal). */
struct TriadConstraint {
    int32_t kind = 0;
    float origin[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
};
static_assert(sizeof(TriadConstraint) == 28, "the constraint record is 28 bytes");

class REDLINE_EXPORT MoveTriad : public EScnSegment {
public:
    /* Element ids; 0 is none. */
    enum Element {
        kNone = 0,
        kXAxis = 1, kYAxis, kZAxis,
        kXYArcPrefX, kXYArcPrefY, kXZArcPrefX, kXZArcPrefZ, kYZArcPrefY, kYZArcPrefZ,
        kXYPlane, kXZPlane, kYZPlane,
        kOriginMarker, kXMarker, kYMarker, kZMarker,
        kElementCount = 16
    };
    /* The segment name of element id (1 to 16), else null. */
    static char const *ElementName(int id);

    /* A triad of overlay in segment (a new subsegment of "Triads"). */
    MoveTriad(MoveTriadOverlay *overlay, EDbEnSegment const &segment);
    /* Deletes the triad's segment. */
    ~MoveTriad() override;

    /* Builds the geometry and starts the show animation (0 to 0.75,
     * settling at 0.6), or flushes everything; nothing when unchanged. */
    void Show(bool show);
    bool IsShown() const { return mShown; }
    /* The mouse came within 100 pixels of the origin (arcs and discs
     * shown, growing to 1.2 and settling at 1.0) or left (hidden, back to
     * 0.6); nothing when unchanged. */
    void SetNear(bool near);
    bool IsNear() const { return mNear; }
    /* Styles element id with the overlay's highlight style (0: none);
     * true when the highlighted element changed. */
    bool Highlight(int id);
    int HighlightedElement() const { return mHighlighted; }
    /* The element named in a picked segment's path (case-insensitive), 0
     * for none. */
    static int ElementFromPath(EString const &path);
    /* The constraint of the highlighted element. */
    TriadConstraint Constraint() const;

    /* The frame in the component's space (P) and the component's transform
     * (Q); each rewrites the modelling matrix. */
    void SetPlacement(EGeoMatrix const &placement);
    void SetComponentMatrix(EGeoMatrix const &component);
    EGeoMatrix const &Placement() const { return mPlacement; }
    EGeoMatrix const &ComponentMatrix() const { return mComponent; }
    /* The modelling matrix S then P then Q. */
    EGeoMatrix ModellingMatrix() const;
    /* The origin in world space and the unit axis directions. */
    EGeoPoint Origin() const;
    EGeoPoint XDirection() const;
    EGeoPoint YDirection() const;
    EGeoPoint ZDirection() const;

    /* The present scale and whether an animation runs. */
    float Scale() const { return mScale; }
    bool IsAnimating() const { return mAnimating; }
    /* One animation step at the present time (what event 207 does). */
    void Tick();
    /* The segment of element id; invalid while hidden or for other ids. */
    EDbEnSegment ElementSegment(int id) const;
    /* The length of the axes in the triad's masked space. */
    float AxisLength() const { return mAxisLength; }

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void Build();
    void Animate(float start, float settle, float peak, float duration);
    void StopAnimation();
    void SetScale(float scale);
    void WriteMatrix();

    ViewerEventListener mListener;
    MoveTriadOverlay *mOverlay;
    bool mShown = false;
    bool mNear = false;
    float mStart = 0, mSettle = 0, mPeak = 0, mDuration = 0, mStartTime = 0;
    bool mAnimating = false;
    float mScale = 1;
    EGeoMatrix mPlacement;
    EGeoMatrix mComponent;
    EGeoMatrix mScaleMatrix;
    EDbEnSegment mElements[kElementCount + 1];
    EDbEnSegment mArcs, mFaces;
    float mAxisLength = 0;
    int mHighlighted = kNone;
};

class REDLINE_EXPORT MoveTriadOverlay : public EScnSegment {
public:
    /* The overlay of document's scene. It binds to the scene on first use
     * (Ready), as the document may not be read yet. */
    explicit MoveTriadOverlay(EDocument *document);
    /* Deletes the triads, the highlight style and "CompOverlays". */
    ~MoveTriadOverlay() override;

    EDocument *GetDocument() const { return mDocument; }
    /* Set while the move tools are active on a dispatcher. */
    bool IsShown() const { return mShown; }
    void SetShown(bool shown) { mShown = shown; }
    /* Binds the overlay to the document's scene when it is not yet:
     * "CompOverlays" below the scene segment (out of the scene's bounds)
     * with "Triads" and "Overlays", the highlight style and one triad,
     * hidden until the overlay is shown and something is selected. False
     * while the document has no scene. */
    bool Ready();
    /* The current triad, null until the overlay is ready. */
    MoveTriad *CurrentTriad() const { return mCurrent; }
    EDbEnSegment const &TriadsSegment() const { return mTriads; }
    EDbEnSegment const &OverlaysSegment() const { return mOverlays; }
    EScnStyle *HighlightStyle() const { return mHighlight; }
    /* The current triad's frame in world space: its placement then its
     * component's transform, without the display scale, so that the
     * translation is the triad's origin (the identity without a triad). */
    EGeoMatrix GetCurrentTriadMatrix() const;

    /* Shows the current triad on the most recent component selection
     * (re-orient: on the selected item's edge or face as well), or hides
     * it when nothing is selected; nothing unless the overlay is shown. */
    void PlaceForSelection(bool reorient);
    /* The triad whose segment a picked segment's path lies in, or null. */
    MoveTriad *FindTriad(EString const &path) const;

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);

    ViewerEventListener mListener;
    EDocument *mDocument;
    bool mShown = false;
    std::vector<std::unique_ptr<MoveTriad>> mTriadSet;
    MoveTriad *mCurrent = nullptr;
    EDbEnSegment mTriads;
    EScnStyle *mHighlight = nullptr;
    EDbEnSegment mOverlays;
};

/* The triad's frame for a selected item, in the space of its component
 * whose transform is `component`: on a circular edge the circle's frame at
 * its centre, on a straight edge the line's frame at the picked point, on
 * a planar face the normal's frame at the picked point, else the identity
 * at the picked point (at the origin for an item without edge and face).
 * Frames follow the world axes as closely as they can. */
class ESel_Component_Item;
REDLINE_EXPORT EGeoMatrix TriadFrameForItem(ESel_Component_Item const *item, EGeoMatrix const &component);
