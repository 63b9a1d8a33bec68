/*
 * drag_styles.h - the drag styles of component motion: each turns the mouse
 * motion of one drag into the move matrix that the pending component
 * command previews, and draws the guide lines that show the constraint.
 *
 * The handler that starts a drag makes one style, feeds it every mouse event
 * of the drag (BeginWith, DragWith), asks it for a matrix after each event
 * (GetMatrix) and deletes it at the end. A style keeps a list of candidate
 * matrices and an index into it: normally one matrix, the plain constrained
 * motion; while the mouse hovers an edge or a face of another component,
 * the snap candidates of drag_snapping.h, stepped through with NextCandidate
 * when the user types s (IsSnapStepKey).
 *
 * Matrices are moves in world space in the graphics system's convention
 * (row vectors, a.Product(b) applies a then b, the translation in the last
 * row), always measured from where the components were when the drag
 * began.
 *
 * The overlay a style is given is the document's triad overlay taken as
 * the scene segment it is ("CompOverlays" below the scene): its converter
 * turns pixels and window points into world values, and the guides go into
 * unnamed subsegments of its "Overlays" segment, made by the first
 * Guides(true) and deleted by Guides(false). GUI thread only.
 */
#pragma once

#include <memory>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EGeoMatrix.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/operators.h"

class EDocument;
class EScnCoordinateConverter;
class EScnSegment;
class EScnView;

/* The angle snapping of rotations about a triad axis: an angle within
 * 5 degrees (0.08726646 radians, the bound included) of 0, pi/2, pi, -pi or
 * -pi/2, tried in that order, becomes that angle, except that -pi becomes
 * +pi. Any other angle comes back unchanged. */
REDLINE_EXPORT float SnapRotationAngle(float angle);

/* The right-handed angle about the unit axis n from s to c, in radians
 * (-pi .. pi; positive when the shortest turn from s to c runs
 * counterclockwise seen from the tip of n): atan2(w . s, u . s) with
 * u = unit(c) and w = unit(u x n). */
REDLINE_EXPORT float AngleAboutAxis(EGeoPoint const &n, EGeoPoint const &s, EGeoPoint const &c);

/* The move that turns about the line through `origin` along `axis` by
 * `degrees`: translation by -origin, the rotation, translation by origin. */
REDLINE_EXPORT EGeoMatrix RotationAboutLine(EGeoPoint const &origin, EGeoPoint const &axis, float degrees);

/* A translation by t. */
REDLINE_EXPORT EGeoMatrix TranslationBy(EGeoPoint const &t);

/* Whether a key-down event types the lower-case letter s, the key that
 * steps through the snap candidates during a drag: the character its key
 * code types with the keyboard as the window layer holds it for the
 * message being handled (so Shift or Caps Lock make it an S, which does
 * not step). */
REDLINE_EXPORT bool IsSnapStepKey(NevraEventInfo const &event);

class REDLINE_EXPORT ComponentDragStyle {
public:
    /* A style for one drag on document's scene; overlay and owningView may
     * be null (no guides then, and no object-space conversion of the
     * pointer). */
    ComponentDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView);
    virtual ~ComponentDragStyle();
    ComponentDragStyle(ComponentDragStyle const &) = delete;
    ComponentDragStyle &operator=(ComponentDragStyle const &) = delete;

    /* Fills the candidates for the present start and current point. */
    virtual void Compute(bool snap) = 0;
    /* Draws (true) or removes (false) the guides; true when something was
     * removed. The base draws nothing and answers false. */
    virtual bool Guides(bool show);
    /* The style's own start of a drag and its step on every mouse move;
     * the base does nothing and answers false. */
    virtual bool Begin(NevraEventInfo &event);
    virtual bool Drag(NevraEventInfo &event);

    /* The event's world point becomes the start point (converted from
     * "world" into the owning view's "object" space when there is an
     * owning view), then Begin runs; its answer is returned. */
    bool BeginWith(NevraEventInfo &event);
    /* The same for the current point, then Drag. */
    bool DragWith(NevraEventInfo &event);
    /* Compute(snap), then the candidate under the index (the index taken
     * modulo the count first), or the identity when there is none. */
    EGeoMatrix GetMatrix(bool snap);
    /* Steps the index by one, wrapping, and answers that candidate; the
     * identity when there is none. */
    EGeoMatrix NextCandidate();

    int GetCandidateCount() const { return static_cast<int>(mCandidates.size()); }
    int GetCandidateIndex() const { return mIndex; }
    std::vector<EGeoMatrix> const &GetCandidates() const { return mCandidates; }
    /* True when the candidates are snap results. */
    bool IsSnapped() const { return mSnapped; }
    EGeoPoint const &GetStartPoint() const { return mStart; }
    EGeoPoint const &GetCurrentPoint() const { return mCurrent; }

protected:
    /* Empties the candidates, sets index 0 and the snapped flag false, and
     * appends the plain matrix; keeps the list as it is when snap is true
     * and it holds snap results. */
    void ComputeWithSnapRule(bool snap, EGeoMatrix const &plain);
    /* The overlay's converter; null without an overlay. */
    EScnCoordinateConverter *Converter() const;
    /* The overlay's "Overlays" segment (invalid without an overlay). */
    EDbEnSegment OverlaysSegment() const;
    /* The mouse ray through the event's world point: the point taken to
     * "local window", the window segment to the point plus (0, 0, 0.0001),
     * back to "world". False without an overlay. */
    bool MouseRay(NevraEventInfo const &event, EGeoLine &ray) const;
    /* The hover snapping of a drag step: hovers at the event's window
     * point, takes the selector's most recent hovered item and, unless the
     * candidates are snap results for the same edge (or, without an edge,
     * the same face), empties them, sets index 0 and the snapped flag and
     * calls Snap. Answers whether the hovered set changed. */
    bool HoverSnap(NevraEventInfo const &event);
    /* The style's snapping against mHovered (see drag_snapping.h). */
    virtual void Snap();
    /* The document's component selector; null without a document. */
    ESel_Component_Selector *Selector() const;

    EDocument *mDocument;
    EScnSegment *mOverlay;
    EScnView *mOwningView;
    EGeoPoint mStart;
    EGeoPoint mCurrent;
    std::vector<EGeoMatrix> mCandidates;
    int mIndex = 0;
    bool mSnapped = false;
    /* The item under the pointer at the last drag step and the net
     * transform of its component. */
    ESel_Component_Item mHovered;
    EGeoMatrix mHoveredNet;
};

/* A free move of the selection: the translation from the start point to
 * the current point, or the mates of the grabbed item (the selection's
 * most recent item at Begin) with the hovered one. No guides. */
class REDLINE_EXPORT FreeDragStyle : public ComponentDragStyle {
public:
    FreeDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView);
    void Compute(bool snap) override;
    bool Begin(NevraEventInfo &event) override;
    bool Drag(NevraEventInfo &event) override;
    ESel_Component_Item const &GetGrabbedItem() const { return mGrabbed; }

protected:
    void Snap() override;

private:
    ESel_Component_Item mGrabbed;
    EGeoMatrix mGrabbedNet;
};

/* A move along the line (origin, origin + direction): the translation
 * from the origin to the pointer's projection onto the line, or the axis
 * snapping. Guides: the yellow axis line and a dashed leader from the
 * pointer to its projection. */
class REDLINE_EXPORT AxisDragStyle : public ComponentDragStyle {
public:
    AxisDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView, EGeoPoint const &origin,
                  EGeoPoint const &direction);
    ~AxisDragStyle() override;
    void Compute(bool snap) override;
    bool Guides(bool show) override;
    bool Begin(NevraEventInfo &event) override;
    bool Drag(NevraEventInfo &event) override;
    EGeoPoint const &GetProjectedCurrent() const { return mProjectedCurrent; }

protected:
    void Snap() override;

private:
    EGeoPoint mOrigin;
    EGeoPoint mDirection;
    EDbEnSegment mGuide;
    EGeoPoint mProjectedStart;
    EGeoPoint mProjectedCurrent;
};

/* A move in the plane: the translation from the plane's origin to where
 * the pointer's ray meets the plane (kept where it was when they do not
 * meet), or the plane snapping. Guides: a grid of 50 lines each way, its
 * axes, and a cross at the current point. */
class REDLINE_EXPORT PlaneDragStyle : public ComponentDragStyle {
public:
    PlaneDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView, EGeoPlane const &plane);
    ~PlaneDragStyle() override;
    void Compute(bool snap) override;
    bool Guides(bool show) override;
    bool Begin(NevraEventInfo &event) override;
    bool Drag(NevraEventInfo &event) override;
    EGeoPoint const &GetProjectedCurrent() const { return mProjectedCurrent; }

protected:
    void Snap() override;

private:
    EGeoPlane mPlane;
    EDbEnSegment mGuide;
    EGeoPoint mProjectedStart;
    EGeoPoint mProjectedCurrent;
};

/* A rotation about the axis line by the angle from the reference vector
 * to the pointer's place on the axis plane, snapped to the quarter turns
 * within 5 degrees, or the rotation snapping. Guides: a circle of 150
 * pixels' radius, the reference cross and a leader from the current point
 * to the axis. */
class REDLINE_EXPORT AxisRotateStyle : public ComponentDragStyle {
public:
    AxisRotateStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView, EGeoLine const &axis,
                    EGeoPoint const &reference);
    ~AxisRotateStyle() override;
    void Compute(bool snap) override;
    bool Guides(bool show) override;
    bool Begin(NevraEventInfo &event) override;
    bool Drag(NevraEventInfo &event) override;

protected:
    void Snap() override;

private:
    EGeoLine mAxis;
    EGeoPoint mReference;
    EDbEnSegment mGuide;
};

/* The rotation of the selection about a centre, relative to the camera:
 * a local-window drag of dx, dy turns it by 135 dx degrees about the
 * camera's up vector and by -135 dy degrees about its right vector. */
class REDLINE_EXPORT FreeRotateStyle : public ComponentDragStyle {
public:
    FreeRotateStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView, EGeoPoint const &centre);
    ~FreeRotateStyle() override;
    void Compute(bool snap) override;
    /* An empty guide segment, made on show and deleted on removal. */
    bool Guides(bool show) override;

private:
    EGeoPoint mCentre;
    EDbEnSegment mGuide;
};
