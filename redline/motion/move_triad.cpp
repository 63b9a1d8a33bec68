/*
 * move_triad.cpp - the move triad's geometry, placement, highlight and
 * animation, and the overlay that holds it.
 */
#include "redline/motion/move_triad.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "redline/addin/addin_lookups.h"
#include "redline/motion/drag_snapping.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

/* Events the overlay and a triad follow. */
int32_t const kOverlayEvents[] = {nevraview::kEventComponentSelectionChanged, nevraview::kEventComponentsMoved,
                                  nevraview::kEventViewAnimation};
int32_t const kTriadEvents[] = {nevraview::kEventAnimationTick};

/* The element segments' names, by id (0 unused). */
char const *const kElementNames[] = {nullptr,      "xAxis",      "yAxis",      "zAxis",      "xyArcPrefX",
                                     "xyArcPrefY", "xzArcPrefX", "xzArcPrefZ", "yzArcPrefY", "yzArcPrefZ",
                                     "xyPlane",    "xzPlane",    "yzPlane",    "mmOrigin",   "mmX",
                                     "mmY",        "mmZ"};
// The table is indexed directly by element id, so a new id needs its name at the same position as
// in the Element enum. Slot 0 stays null for kNone.
static_assert(std::size(kElementNames) == MoveTriad::kElementCount + 1);

// Both strings are set on the "arcs" and "faces" parent segments, so one call hides or shows a
// whole group and the elements need no visibility of their own.
char const *const kHiddenParts = "markers=off,lines=off,faces=off";
char const *const kShownParts = "markers=on,lines=on,faces=on";

/* The calling thread's graphics manager; every core call goes through it. */
ITolvarManager *graphics() { return CurrentGraphicsManager(); }

EDocument *document_of_event(EAppEvent const *event)
{
    return event ? event->Payload<NevraDocumentPayload>().document : nullptr;
}

} // namespace

/* ---- the triad ---- */

char const *MoveTriad::ElementName(int id)
{
    return id >= 1 && id <= kElementCount ? kElementNames[id] : nullptr;
}

// The scene comes from the overlay, so the overlay must be bound to its scene before it makes a
// triad; Ready keeps that order. The matrix is written at once so that the segment and the members
// agree from the start.
MoveTriad::MoveTriad(MoveTriadOverlay *overlay, EDbEnSegment const &segment)
    : EScnSegment(overlay ? overlay->GetScene() : nullptr, segment),
      mListener(CurrentEventSource(), &MoveTriad::OnViewerEvent, this, true), mOverlay(overlay)
{
    WriteMatrix();
}

// Ticks are released even when no animation runs, because the request was made with this object's
// address. The segment is deleted by key, so it must still exist; the overlay therefore destroys
// its triads before it deletes "CompOverlays".
MoveTriad::~MoveTriad()
{
    if (mOverlay)
        nevraview::ReleaseAnimationTicks(mOverlay->GetDocument(), this);
    if (GetSegment().IsValid() && graphics())
        graphics()->TC_Delete_By_Key(GetSegment().GetID());
}

void MoveTriad::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *triad = static_cast<MoveTriad *>(context);
    if (!triad)
        return;
    // The listener asks for its subscriptions through the same callback as its events, so these
    // two kinds are answered before the event is looked at.
    if (kind == ViewerEventListener::kSubscribe || kind == ViewerEventListener::kUnsubscribe) {
        triad->mListener.Subscription(kind, kTriadEvents, std::size(kTriadEvents));
        return;
    }
    // Ticks of other documents are passed over, as are ticks that arrive after StopAnimation.
    if (event && event->Id() == nevraview::kEventAnimationTick && triad->mAnimating && triad->mOverlay &&
        document_of_event(event) == triad->mOverlay->GetDocument())
        triad->Tick();
}

EGeoMatrix MoveTriad::ModellingMatrix() const { return mScaleMatrix.Product(mPlacement).Product(mComponent); }

EGeoPoint MoveTriad::Origin() const
{
    // The scale lives in the homogeneous weight, which the translation row
    // carries as well: the origin is read without it.
    return mPlacement.Product(mComponent).GetTranslation();
}

// The scale changes only the bottom row of the matrix, so the three axis rows are those of P then
// Q whatever the present scale. That is why the directions can use the full modelling matrix while
// Origin cannot.
EGeoPoint MoveTriad::XDirection() const { return ModellingMatrix().GetXDirection(); }
EGeoPoint MoveTriad::YDirection() const { return ModellingMatrix().GetYDirection(); }
EGeoPoint MoveTriad::ZDirection() const { return ModellingMatrix().GetZDirection(); }

void MoveTriad::SetPlacement(EGeoMatrix const &placement)
{
    mPlacement = placement;
    WriteMatrix();
}

void MoveTriad::SetComponentMatrix(EGeoMatrix const &component)
{
    mComponent = component;
    WriteMatrix();
}

void MoveTriad::WriteMatrix()
{
    if (GetSegment().IsValid())
        GetSegment().Transform().Set(ModellingMatrix());
}

// A point (x, y, z, 1) leaves the scale matrix as (x, y, z, 1/scale) and is divided by that weight
// when drawn. At scale 0.6 the weight is about 1.667, so an axis of length L is drawn 0.6 L long.
// The floor of 0.001 caps the weight at 1000, which keeps the show animation's start at scale 0
// from dividing by zero; mScale still holds the unclamped value.
void MoveTriad::SetScale(float scale)
{
    mScale = scale;
    mScaleMatrix.SetToIdentity();
    mScaleMatrix.SetAt(3, 3, 1.0f / std::max(std::fabs(scale), 0.001f));
    WriteMatrix();
}

// Starting over a running animation replaces all its values, so the scale jumps to the new start
// instead of going on from where it was. The start scale is written here, before the first tick,
// so that no frame shows the old size. The duration is in the unit of TC_Show_Time.
void MoveTriad::Animate(float start, float settle, float peak, float duration)
{
    mStart = start;
    mSettle = settle;
    mPeak = peak;
    mDuration = duration;
    mStartTime = graphics() ? graphics()->TC_Show_Time() : 0.0f;
    SetScale(start);
    mAnimating = true;
    if (mOverlay)
        nevraview::RequestAnimationTicks(mOverlay->GetDocument(), this);
}

// Leaves the scale where it is; Tick sets the final value itself. Calling it with no animation
// running is expected, as Show(false) does so.
void MoveTriad::StopAnimation()
{
    mAnimating = false;
    if (mOverlay)
        nevraview::ReleaseAnimationTicks(mOverlay->GetDocument(), this);
}

// The scale follows start + sin(a) * (peak - start) as a runs from 0 to the end angle. For the
// show animation (0, settle 0.6, peak 0.75) the ratio is 0.8 and the end angle about 2.214, so the
// peak comes after some 71 percent of the duration and the sine ends back at 0.8, which gives 0.6.
// Without a graphics manager the elapsed time is 0 and the animation holds at its start.
void MoveTriad::Tick()
{
    if (!mAnimating)
        return;
    float const elapsed = (graphics() ? graphics()->TC_Show_Time() : mStartTime) - mStartTime;
    double const rise = double(mPeak) - mStart;
    // The sine rises from the start to the peak and comes down to the
    // settle value at the end angle; when the settle value is the peak the
    // end angle is a quarter turn and the scale goes straight there.
    double end = kPi / 2;
    // A start equal to the peak would divide by zero, hence the test. The clamp keeps asin within
    // its domain when the ratio falls outside -1 to 1, through rounding or through a settle value
    // beyond the peak.
    if (rise != 0)
        end = kPi - std::asin(std::clamp((double(mSettle) - mStart) / rise, -1.0, 1.0));
    // A zero or negative duration counts as finished, so the first tick goes straight to the final
    // scale.
    double const part = mDuration > 0 ? std::min(double(elapsed), double(mDuration)) / mDuration : 1.0;
    double const a = part * end;
    float const scale = float(mStart + std::sin(a) * rise);
    if (part >= 1.0) {
        StopAnimation();
        // The settle value is written itself, not the computed sine, so rounding does not stay in
        // the resting scale.
        SetScale(rise != 0 ? mSettle : mPeak);
    } else {
        SetScale(scale);
    }
    if (GetScene())
        GetScene()->UpdateDisplay(true);
}

void MoveTriad::Show(bool show)
{
    if (show == mShown)
        return;
    mShown = show;
    if (!show) {
        // The flush removes the subsegments that Build made, so each handle kept to them is
        // cleared with it; ElementSegment then gives an invalid segment while the triad is hidden.
        // Resetting mNear and mHighlighted lets the next showing start small and without a
        // highlight.
        GetSegment().FlushContents("everything");
        for (EDbEnSegment &element : mElements)
            element = EDbEnSegment();
        mArcs = mFaces = EDbEnSegment();
        mHighlighted = kNone;
        mNear = false;
        StopAnimation();
        return;
    }
    Build();
    // Runs after Build and rewrites the modelling matrix at the start scale, so the new geometry
    // first appears collapsed at the origin and grows from there.
    Animate(0.0f, 0.6f, 0.75f, 0.3f);
}

// Makes the whole geometry anew for each showing, so the axis length is measured with the camera
// of that moment. The depth ranges step down without overlap from the triad's own (which the faces
// keep) to arcs, axes and markers, which ranks the kinds in depth however the triad is turned.
void MoveTriad::Build()
{
    EDbEnSegment const &triad = GetSegment();
    if (!triad.IsValid())
        return;
    triad.RenderingOptions().Set("depth range=(0.05, 0.06),simple shadow=off");
    triad.Color().Set("lines=grey,faces=(diffuse=light grey,transmission=(r=.25 g=.25 b=.25))");
    triad.Visibility().Set("lines=on,faces=on,markers=off");
    triad.LineWeight().Set(3);
    triad.BringToFront();

    EDbEnSegment mask = triad.GetSubSegment("maskSeg");
    mask.RenderingOptions().Set("mask transform=(camera=(scale,perspective))");

    // The axes are 100 pixels long: the pixel distance taken into the
    // masked segment's viewpoint space. With the camera's scale masked the
    // segment is drawn as if the camera's field were 2 high (the window's
    // own units), so a viewpoint length of the real camera is 2 over its
    // field's height there.
    EScnSegment masked(GetScene(), mask);
    EScnCoordinateConverter &convert = masked.GetCoordConv();
    // Two pixel points are converted and subtracted because only the distance matters, not where
    // pixel 0 lies. If 100 pixels measure 0.5 in a field 4 high, L becomes 0.5 * 2 / 4 = 0.25.
    float L = convert.PixelToViewpoint(EGeoPoint(100, 0, 0)).Subtract(convert.PixelToViewpoint(EGeoPoint(0, 0, 0))).Length();
    float field_width = 0, field_height = 0;
    mask.Camera().GetNetField(field_width, field_height);
    if (field_height > 0)
        L *= 2 / field_height;
    // Written as a negated comparison so that NaN is caught along with zero and negative lengths;
    // infinity needs its own test.
    if (!(L > 0) || !std::isfinite(L))
        L = 100;
    mAxisLength = L;
    // R is the radius of arcs and discs. A, B and D are its coordinates at 45 and 22.5 degrees:
    // with L = 100, R is 75, A about 53.0, B about 28.7 and D about 69.3. So (D, B) lies midway on
    // the arc from (R, 0) to (A, A).
    float const R = 0.75f * L;
    float const A = float(std::sqrt(0.5)) * R;
    float const B = float(std::cos(67.5 * kPi / 180)) * R;
    float const D = float(std::cos(22.5 * kPi / 180)) * R;

    EDbEnSegment markers = mask.GetSubSegment("MoveMarkers");
    markers.RenderingOptions().Set("depth range=(0.035, 0.04)");
    // The markers are built and entered in mElements, but they stay undrawn: SetNear switches only
    // the arcs and faces.
    markers.Visibility().Set("off");
    struct Marker {
        int id;
        char const *colour;
        EGeoPoint at;
    };
    Marker const marks[] = {{kOriginMarker, "white", EGeoPoint(0, 0, 0)},
                            {kXMarker, "red", EGeoPoint(L, 0, 0)},
                            {kYMarker, "green", EGeoPoint(0, L, 0)},
                            {kZMarker, "blue", EGeoPoint(0, 0, L)}};
    for (Marker const &m : marks) {
        EDbEnSegment s = markers.GetSubSegment(kElementNames[m.id]);
        s.Color().Set(m.colour);
        s.InsertMarker(m.at);
        mElements[m.id] = s;
    }

    EDbEnSegment axes = mask.GetSubSegment("axes");
    axes.RenderingOptions().Set("depth range=(0.04, 0.045)");
    Marker const lines[] = {{kXAxis, "red", EGeoPoint(L, 0, 0)},
                            {kYAxis, "green", EGeoPoint(0, L, 0)},
                            {kZAxis, "blue", EGeoPoint(0, 0, L)}};
    for (Marker const &m : lines) {
        EDbEnSegment s = axes.GetSubSegment(kElementNames[m.id]);
        s.Color().Set(m.colour);
        s.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), m.at));
        mElements[m.id] = s;
    }

    struct Arc {
        int id;
        EGeoPoint p1, p2, p3;
    };
    EDbEnSegment arcs = mask.GetSubSegment("arcs");
    arcs.RenderingOptions().Set("depth range=(0.045, 0.05)");
    // Each quarter circle is split at 45 degrees into two elements, each named for the axis it
    // touches, so each half can be highlighted alone. Constraint gives both halves the same
    // rotation.
    Arc const arc_list[] = {
        {kXYArcPrefX, EGeoPoint(R, 0, 0), EGeoPoint(D, B, 0), EGeoPoint(A, A, 0)},
        {kXYArcPrefY, EGeoPoint(A, A, 0), EGeoPoint(B, D, 0), EGeoPoint(0, R, 0)},
        {kXZArcPrefX, EGeoPoint(R, 0, 0), EGeoPoint(D, 0, B), EGeoPoint(A, 0, A)},
        {kXZArcPrefZ, EGeoPoint(A, 0, A), EGeoPoint(B, 0, D), EGeoPoint(0, 0, R)},
        {kYZArcPrefY, EGeoPoint(0, R, 0), EGeoPoint(0, D, B), EGeoPoint(0, A, A)},
        {kYZArcPrefZ, EGeoPoint(0, A, A), EGeoPoint(0, B, D), EGeoPoint(0, 0, R)},
    };
    for (Arc const &a : arc_list) {
        EDbEnSegment s = arcs.GetSubSegment(kElementNames[a.id]);
        s.InsertCircularArc(EGeoCircle(a.p1, a.p2, a.p3, false));
        mElements[a.id] = s;
    }

    EDbEnSegment faces = mask.GetSubSegment("faces");
    Arc const wedges[] = {
        {kXYPlane, EGeoPoint(R, 0, 0), EGeoPoint(A, A, 0), EGeoPoint(0, R, 0)},
        {kXZPlane, EGeoPoint(R, 0, 0), EGeoPoint(A, 0, A), EGeoPoint(0, 0, R)},
        {kYZPlane, EGeoPoint(0, R, 0), EGeoPoint(0, A, A), EGeoPoint(0, 0, R)},
    };
    for (Arc const &w : wedges) {
        EDbEnSegment s = faces.GetSubSegment(kElementNames[w.id]);
        s.InsertCircularWedge(EGeoCircle(w.p1, w.p2, w.p3, false));
        mElements[w.id] = s;
    }

    // The order counts: the axes are brought forward last and so end up ahead of the arcs.
    arcs.BringToFront();
    axes.BringToFront();
    faces.Visibility().Set(kHiddenParts);
    arcs.Visibility().Set(kHiddenParts);
    mArcs = arcs;
    mFaces = faces;
    mHighlighted = kNone;
}

// mFaces and mArcs are filled by Build and cleared on hiding, so this belongs to the time the
// triad is shown. Leaving passes 0.6 as both settle and peak, which makes the end angle a quarter
// turn and shrinks the triad without overshoot.
void MoveTriad::SetNear(bool near)
{
    if (near == mNear)
        return;
    mNear = near;
    if (near) {
        Animate(0.6f, 1.0f, 1.2f, 0.4f);
        mFaces.Visibility().Set(kShownParts);
        mArcs.Visibility().Set(kShownParts);
    } else {
        Animate(1.0f, 0.6f, 0.6f, 0.4f);
        mFaces.Visibility().Set(kHiddenParts);
        mArcs.Visibility().Set(kHiddenParts);
    }
}

EDbEnSegment MoveTriad::ElementSegment(int id) const
{
    return id >= 1 && id <= kElementCount ? mElements[id] : EDbEnSegment();
}

// The old element's styles are removed before mHighlighted changes, since that id is the only
// record of which segment carries the highlight. The result reports a change of id, even when the
// new id has no segment or the style is missing.
bool MoveTriad::Highlight(int id)
{
    if (id == mHighlighted)
        return false;
    EDbEnSegment const previous = ElementSegment(mHighlighted);
    if (previous.IsValid())
        EDbEnStyle::RemoveStylesFromSegment(previous);
    mHighlighted = id;
    EDbEnSegment const next = ElementSegment(id);
    EScnStyle *style = mOverlay ? mOverlay->HighlightStyle() : nullptr;
    if (next.IsValid() && style)
        next.StyleSegment(style->GetSegment(), "");
    return true;
}

int MoveTriad::ElementFromPath(EString const &path)
{
    // The first name found in id order wins. This is unambiguous because no element name contains
    // another, nor does one occur in the group names that Build puts above them.
    for (int id = 1; id <= kElementCount; ++id) {
        if (path.FindNoCase(kElementNames[id]) >= 0)
            return id;
    }
    return kNone;
}

// Directions and origin are in world space, as the triad stands now. A plane or arc gives the axis
// missing from its name: xzPlane gives kind 2 with the Y direction, xyArcPrefX kind 3 with the Z
// direction.
TriadConstraint MoveTriad::Constraint() const
{
    TriadConstraint record;
    EGeoPoint direction;
    switch (mHighlighted) {
    case kXAxis:
    case kYAxis:
    case kZAxis:
        record.kind = 1;
        direction = mHighlighted == kXAxis ? XDirection() : mHighlighted == kYAxis ? YDirection() : ZDirection();
        break;
    case kXYArcPrefX:
    case kXYArcPrefY:
        record.kind = 3;
        direction = ZDirection();
        break;
    case kXZArcPrefX:
    case kXZArcPrefZ:
        record.kind = 3;
        direction = YDirection();
        break;
    case kYZArcPrefY:
    case kYZArcPrefZ:
        record.kind = 3;
        direction = XDirection();
        break;
    case kXYPlane:
        record.kind = 2;
        direction = ZDirection();
        break;
    case kXZPlane:
        record.kind = 2;
        direction = YDirection();
        break;
    case kYZPlane:
        record.kind = 2;
        direction = XDirection();
        break;
    // Markers and kNone leave kind at 0, so the record names no constraint although its origin is
    // still filled in.
    default:
        break;
    }
    EGeoPoint const origin = Origin();
    record.origin[0] = origin.x;
    record.origin[1] = origin.y;
    record.origin[2] = origin.z;
    record.direction[0] = direction.x;
    record.direction[1] = direction.y;
    record.direction[2] = direction.z;
    return record;
}

/* ---- the overlay ---- */

namespace {

EScnScene *scene_of(EDocument *document) { return document ? document->Scene() : nullptr; }

EDbEnSegment overlay_segment(EDocument *document)
{
    EScnScene *scene = scene_of(document);
    return scene ? scene->GetSegment().GetSubSegment("CompOverlays") : EDbEnSegment();
}

} // namespace

MoveTriadOverlay::MoveTriadOverlay(EDocument *document)
    : EScnSegment(nullptr, EDbEnSegment()),
      mListener(CurrentEventSource(), &MoveTriadOverlay::OnViewerEvent, this, true), mDocument(document)
{
    // The record that owns the overlay is made with the document, before
    // the document is read; the document's scene is read once, when first
    // asked for, so the overlay binds to it on first use (Ready).
}

bool MoveTriadOverlay::Ready()
{
    // mCurrent is set last, so it doubles as the mark of a completed binding; a call that failed
    // earlier is tried again on the next use.
    if (mCurrent)
        return true;
    EScnScene *scene = scene_of(mDocument);
    if (!scene)
        return false;
    SetScene(scene);
    SetSegment(overlay_segment(mDocument));
    EDbEnSegment const &base = GetSegment();
    if (!base.IsValid())
        return false;
    base.Heuristics().Set("exclude bounding");
    mHighlight = scene->GetStyleMgr()->CreateNewStyle("triadhighlight");
    if (mHighlight) {
        mHighlight->SetColor(EColor(255, 255, 0));
        mHighlight->LockColors(true);
    }
    mTriads = base.GetSubSegment("Triads");
    mOverlays = base.GetSubSegment("Overlays");
    ITolvarManager *manager = graphics();
    if (!manager || !mTriads.IsValid())
        return false;
    // The new segment is created inside whichever segment is open, so "Triads" must be open around
    // the call and closed again straight after it.
    manager->TC_Open_Segment_By_Key(mTriads.GetID());
    EDbEnSegment const triad_segment(manager->TC_KCreate_Segment(""));
    manager->TC_Close_Segment();
    mTriadSet.push_back(std::make_unique<MoveTriad>(this, triad_segment));
    mCurrent = mTriadSet.back().get();
    return true;
}

// The triads go first, since their destructors still ask this overlay for its document and delete
// segments that lie below "CompOverlays". An overlay that was never bound has no valid segment and
// deletes nothing.
MoveTriadOverlay::~MoveTriadOverlay()
{
    mCurrent = nullptr;
    mTriadSet.clear();
    if (mHighlight && GetScene())
        GetScene()->GetStyleMgr()->DeleteStyle(mHighlight);
    mHighlight = nullptr;
    if (GetSegment().IsValid() && graphics())
        graphics()->TC_Delete_By_Key(GetSegment().GetID());
}

void MoveTriadOverlay::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *overlay = static_cast<MoveTriadOverlay *>(context);
    if (!overlay)
        return;
    if (kind == ViewerEventListener::kSubscribe || kind == ViewerEventListener::kUnsubscribe) {
        overlay->mListener.Subscription(kind, kOverlayEvents, std::size(kOverlayEvents));
        return;
    }
    if (!event || document_of_event(event) != overlay->mDocument)
        return;
    switch (event->Id()) {
    // A new selection gives the triad a new frame. A move refreshes only the component transform,
    // so the triad rides along and keeps the frame it had on the component.
    case nevraview::kEventComponentSelectionChanged:
        overlay->PlaceForSelection(true);
        break;
    case nevraview::kEventComponentsMoved:
        overlay->PlaceForSelection(false);
        break;
    case nevraview::kEventViewAnimation:
        if (overlay->mShown) {
            // A non-zero flag hides the triad but leaves mShown set, which is how the later event
            // with flag 0 knows to bring it back. Showing it again rebuilds it, so its size fits
            // the camera the animation ended with.
            if (nevraview::DocumentFlag(event->Payload<NevraDocumentPayload>()) != 0) {
                if (overlay->mCurrent)
                    overlay->mCurrent->Show(false);
            } else {
                overlay->PlaceForSelection(true);
            }
        }
        break;
    default:
        break;
    }
}

EGeoMatrix MoveTriadOverlay::GetCurrentTriadMatrix() const
{
    return mCurrent ? mCurrent->Placement().Product(mCurrent->ComponentMatrix()) : EGeoMatrix();
}

// Cuts the picked path just below the triad's own segment: ".../Triads/t/maskSeg/axes/xAxis"
// becomes ".../Triads/t". A path that ends at the triad is used whole, and one that ends at
// "Triads" finds nothing.
MoveTriad *MoveTriadOverlay::FindTriad(EString const &path) const
{
    int const at = path.FindNoCase("Triads");
    if (at < 0)
        return nullptr;
    int const first = path.Find("/", at);
    if (first < 0)
        return nullptr;
    int const second = path.Find("/", first + 1);
    EString const triad_path = second < 0 ? path : path.Left(second);
    for (auto const &triad : mTriadSet) {
        if (!triad->GetSegment().IsValid())
            continue;
        // A triad's segment is unnamed: its path is compared as the core
        // writes it, which the picked path repeats.
        EString const own = triad->GetSegment().GetFullPath();
        if (own.CompareNoCase(triad_path) == 0)
            return triad.get();
    }
    return nullptr;
}

void MoveTriadOverlay::PlaceForSelection(bool reorient)
{
    // mShown is tested before Ready, so selection events do not bind the overlay to the scene
    // until a move tool has asked for the triad.
    if (!mShown || !mDocument || !Ready())
        return;
    ESel_Component_Set *selected = mDocument->SelectionMgr()->GetComponentSelector()->GetSelectedComponents();
    if (!selected || selected->GetNumberOfSelections() <= 0) {
        mCurrent->Show(false);
        return;
    }
    // With no most recent component on record, the first selected one takes its place.
    EScnComponent *component = selected->GetMostRecentComponent();
    if (!component)
        component = selected->GetComponent(0);
    if (!component) {
        mCurrent->Show(false);
        return;
    }
    // Both matrices are set before Show, so the triad is in position when it first appears. On a
    // triad already shown the final call does nothing, and only the matrix changes.
    EGeoMatrix const q = component->GetComponentTransform();
    mCurrent->SetComponentMatrix(q);
    if (reorient)
        mCurrent->SetPlacement(TriadFrameForItem(selected->GetMostRecentComponentSelection(), q));
    mCurrent->Show(true);
}

// Tries the most specific fit first: circular edge, straight edge, planar face, then the plain
// axes at the picked point. An edge that is neither circle nor line still takes its axes from a
// planar face when the item has one, placed at the point on the edge.
EGeoMatrix TriadFrameForItem(ESel_Component_Item const *item, EGeoMatrix const &component)
{
    EGeoMatrix frame;
    if (!item)
        return frame;
    EScnFaceEdge const *edge = item->GetEdge();
    EScnFace const *face = item->GetFace();
    if (!edge && !face)
        return frame;
    // The picked point on a face comes in world space; the frame lives in
    // the component's.
    EGeoMatrix world_to_component;
    // A transform that cannot be inverted leaves the face point as it came.
    if (!component.GetInverse(world_to_component))
        world_to_component.SetToIdentity();
    EGeoPoint const on_edge = item->GetBestPointOnEdge();
    EGeoPoint const on_face = world_to_component.TransformPoint(item->GetBestPointOnFace());
    // The edge's point wins when the item has both edge and face. It is used without conversion,
    // unlike the face's point.
    EGeoPoint const picked = edge ? on_edge : on_face;

    EGeoCircle circle;
    EGeoLine line;
    EGeoPlane plane;
    if (edge && edge->GetAsCircle(circle))
        return FrameFromCircle(circle, true, false, false, false);
    if (edge && edge->GetAsLine(line)) {
        frame = FrameFromDirection(line.GetEnd().Subtract(line.GetStart()), true);
        frame.SetTranslation(on_edge);
        return frame;
    }
    if (face && face->GetPlane(plane)) {
        frame = FrameFromDirection(plane.GetNormalVec(), true);
        frame.SetTranslation(picked);
        return frame;
    }
    frame.SetTranslation(picked);
    return frame;
}
