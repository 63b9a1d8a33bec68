/*
 * drag_styles.cpp - the drag style base with its hover snapping, the angle
 * rules of rotations, and the five styles: free move, free rotation about
 * the camera, move along an axis, move in a plane, rotation about an axis.
 *
 * Every matrix is built from products of the graphics manager's matrices
 * (a.Product(b) applies a first), so a move reads left to right in the
 * order its steps are applied.
 */
#include "redline/motion/drag_styles.h"

#include <cmath>

#include "graphics/manager/EDbAtCamera.h"
#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EColor.h"
#include "platform/nevraview/document_parts.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/ui/keys.h"
#include "redline/motion/drag_snapping.h"

namespace {

// Turns pointer events into the matrix of a component drag. BeginWith records the start point,
// DragWith the current one, and each then calls the style's own Begin or Drag; GetMatrix has the
// style fill mCandidates and returns the entry at mIndex, which NextCandidate advances. Hovering
// over another component may fill the same list with snap results instead, and mSnapped tells the
// two cases apart. Guides reads mSnapped and the points that Compute may change, so it belongs
// after GetMatrix in each step. Matrices describe the whole move since the drag began, not the
// step since the last event.
constexpr float kPi = 3.14159265358979f;
// Five degrees: the reach of the angle snapping of rotations.
constexpr float kAngleSnapTolerance = 0.08726646f;

} // namespace

// Angles are in radians within -pi to pi, as atan2 delivers them; nothing is wrapped. 1.50 is
// 0.071 from pi/2 and becomes pi/2, 1.40 is 0.171 away and stays, and -3.10 becomes +pi. An angle
// near no target comes back unchanged, which lets AxisRotateStyle::Compute detect a snap with a
// plain comparison.
float SnapRotationAngle(float angle)
{
    struct Target {
        float near;
        float becomes;
    };
    // The order matters only at the bounds; -pi snaps to +pi so that a half
    // turn is always shown the same way.
    static Target const targets[] = {
        {0.0f, 0.0f}, {kPi / 2, kPi / 2}, {kPi, kPi}, {-kPi, kPi}, {-kPi / 2, -kPi / 2},
    };
    for (Target const &t : targets)
        if (std::fabs(angle - t.near) <= kAngleSnapTolerance)
            return t.becomes;
    return angle;
}

// The signed angle about n from s to c, in radians. c must be perpendicular to n, whereas s may
// have any length, since atan2 uses only the ratio. For n = z, s = (1, 0, 0) and c = (0, 3, 0): u
// = (0, 1, 0), w = u cross n = (1, 0, 0), and atan2(1, 0) gives +pi/2.
float AngleAboutAxis(EGeoPoint const &n, EGeoPoint const &s, EGeoPoint const &c)
{
    EGeoPoint const u = c.Direction();
    EGeoPoint const w = u.Cross(n).Direction();
    return std::atan2(w.Dot(s), u.Dot(s));
}

EGeoMatrix TranslationBy(EGeoPoint const &t)
{
    EGeoMatrix m;
    m.SetTranslation(t);
    return m;
}

// The test is on the typed character, not on the key, so an upper-case S does not step.
bool IsSnapStepKey(NevraEventInfo const &event)
{
    char typed = 0;
    return platform::ui::key_to_char(event.key, 0, platform::ui::get_keyboard_state(), typed) == 1 && typed == 's';
}

EGeoMatrix RotationAboutLine(EGeoPoint const &origin, EGeoPoint const &axis, float degrees)
{
    // The line is shifted through zero, turned there and shifted back, so points on it stay put.
    // Half a turn about z through (2, 0, 0) takes (3, 0, 0) to (1, 0, 0), then (-1, 0, 0), then
    // (1, 0, 0).
    return TranslationBy(-origin)
        .Product(EDbAtTransform::ComputeOffaxisRotation(axis, degrees))
        .Product(TranslationBy(origin));
}

/* ---- ComponentDragStyle ---- */

ComponentDragStyle::ComponentDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView)
    : mDocument(document), mOverlay(overlay), mOwningView(owningView)
{
}

ComponentDragStyle::~ComponentDragStyle() = default;

// A style that draws no guides keeps this. In the overrides, true means that a guide was actually
// removed.
bool ComponentDragStyle::Guides(bool)
{
    return false;
}

bool ComponentDragStyle::Begin(NevraEventInfo &)
{
    return false;
}

bool ComponentDragStyle::Drag(NevraEventInfo &)
{
    return false;
}

namespace {

EGeoPoint EventPoint(EScnView *owningView, NevraEventInfo const &event)
{
    // Start and current point both pass through here, so their difference is taken in one space.
    // Without a view or a component tree the world point is used as it is.
    EGeoPoint p(event.world_point[0], event.world_point[1], event.world_point[2]);
    if (owningView && owningView->GetComponentTree())
        p = owningView->GetComponentTree()->GetCoordConv().ConvertPoint(p, "world", "object");
    return p;
}

} // namespace

bool ComponentDragStyle::BeginWith(NevraEventInfo &event)
{
    // Stored before Begin runs, because a style may replace it: AxisRotateStyle puts its reference
    // point here. mCurrent is not touched until the first DragWith.
    mStart = EventPoint(mOwningView, event);
    return Begin(event);
}

bool ComponentDragStyle::DragWith(NevraEventInfo &event)
{
    // Stored before Drag for the same reason; AxisRotateStyle::Drag replaces it with the point on
    // its plane of rotation.
    mCurrent = EventPoint(mOwningView, event);
    return Drag(event);
}

EGeoMatrix ComponentDragStyle::GetMatrix(bool snap)
{
    // The index outlives this call, so a candidate chosen with the step key stays chosen while the
    // list stands. The modulo keeps it in range if the list has become shorter: index 3 in a list
    // of two gives 1.
    Compute(snap);
    if (mCandidates.empty()) {
        mIndex = 0;
        return EGeoMatrix();
    }
    mIndex %= static_cast<int>(mCandidates.size());
    return mCandidates[mIndex];
}

EGeoMatrix ComponentDragStyle::NextCandidate()
{
    // Compute is not called here, so stepping works on the list of the last drag step. Four mates
    // go 0, 1, 2, 3 and back to 0; a lone plain move returns itself.
    if (mCandidates.empty())
        return EGeoMatrix();
    mIndex = (mIndex + 1) % static_cast<int>(mCandidates.size());
    return mCandidates[mIndex];
}

void ComponentDragStyle::ComputeWithSnapRule(bool snap, EGeoMatrix const &plain)
{
    // Snap results stay while snapping is wanted; the drag step rebuilds
    // them whenever the hovered target changes.
    if (snap && !mCandidates.empty())
        return;
    // This is reached when snapping is off or when Snap found nothing. Clearing mSnapped makes the
    // guides show the pointer again and forces the next HoverSnap to rebuild, even over the same
    // target.
    mCandidates.clear();
    mIndex = 0;
    mSnapped = false;
    mCandidates.push_back(plain);
}

EScnCoordinateConverter *ComponentDragStyle::Converter() const
{
    // The converter stays the overlay's. It is null without an overlay, which the users of this
    // function check for.
    return mOverlay ? &mOverlay->GetCoordConv() : nullptr;
}

EDbEnSegment ComponentDragStyle::OverlaysSegment() const
{
    return mOverlay ? mOverlay->GetSegment().GetSubSegment("Overlays") : EDbEnSegment();
}

bool ComponentDragStyle::MouseRay(NevraEventInfo const &event, EGeoLine &ray) const
{
    EScnCoordinateConverter *conv = Converter();
    if (!conv)
        return false;
    // Two points at the same window position but slightly different depth are taken back to world,
    // and the line through them is the line of sight under the pointer. Callers use it as an
    // infinite line, so the tiny depth step sets only its direction. ray is left alone when false
    // is returned.
    EGeoPoint const world(event.world_point[0], event.world_point[1], event.world_point[2]);
    EGeoPoint const local = conv->ConvertPoint(world, "world", "local window");
    EGeoLine const window(local, local.Add(EGeoPoint(0, 0, 0.0001f)));
    ray = conv->ConvertLine(window, "local window", "world");
    return true;
}

/* ---- FreeRotateStyle ---- */

FreeRotateStyle::FreeRotateStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView,
                                 EGeoPoint const &centre)
    : ComponentDragStyle(document, overlay, owningView), mCentre(centre)
{
}

FreeRotateStyle::~FreeRotateStyle()
{
    // The guide was made under the overlay's segment, so it has to be deleted explicitly when the
    // style goes while it is still shown.
    if (mGuide.IsValid())
        mGuide.Delete();
}

void FreeRotateStyle::Compute(bool)
{
    // The list is rebuilt at every call whatever snap asks for, so this style has exactly one
    // candidate and the step key changes nothing.
    mCandidates.clear();
    mIndex = 0;
    EGeoMatrix m;
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    EScnCoordinateConverter *conv = Converter();
    if (scene && conv) {
        EDbCamera const camera = scene->GetSegment().Camera().GetNet();
        // view points from the target to the camera, so up cross view is the camera's right: (0,
        // 1, 0) cross (0, 0, 1) is (1, 0, 0).
        EGeoPoint const view = camera.position.Subtract(camera.target).Direction();
        EGeoPoint const up = camera.up.Direction();
        EGeoPoint const right = up.Cross(view);
        EGeoPoint const d = conv->ConvertDir(mCurrent.Subtract(mStart), "world", "local window");
        // The pointer's travel is measured in window units, so the turn does not depend on the
        // model's size. A travel of 0.4 across and -0.2 in y gives 54 degrees about up, then 27
        // degrees about right, both through mCentre.
        m = TranslationBy(-mCentre)
                .Product(EDbAtTransform::ComputeOffaxisRotation(up, 135.0f * d.x))
                .Product(EDbAtTransform::ComputeOffaxisRotation(right, -135.0f * d.y))
                .Product(TranslationBy(mCentre));
    }
    mCandidates.push_back(m);
}

bool FreeRotateStyle::Guides(bool show)
{
    if (show) {
        if (!mGuide.IsValid())
            mGuide = OverlaysSegment().GetSubSegment("");
        return false;
    }
    if (!mGuide.IsValid())
        return false;
    mGuide.Delete();
    return true;
}

/* ---- hover snapping ---- */

ESel_Component_Selector *ComponentDragStyle::Selector() const
{
    return mDocument ? mDocument->SelectionMgr()->GetComponentSelector() : nullptr;
}

// A style without snapping of its own adds nothing, and the next Compute then fills in the plain
// move.
void ComponentDragStyle::Snap() {}

namespace {

// Whether the hovered target is still the one the snap results were made
// for: the same edge when there was an edge, else the same face.
bool SameSnapTarget(ESel_Component_Item const &previous, ESel_Component_Item const &now)
{
    // An edge takes precedence: once the results came from an edge, hovering the same face without
    // that edge counts as a new target. The component is compared too, so equal IDs in two
    // components do not match. With neither edge nor face the answer is false, and the results are
    // rebuilt at every step.
    if (previous.GetEdge())
        return now.GetEdge() && now.GetComponent() == previous.GetComponent() &&
               now.GetEdge()->GetID() == previous.GetEdge()->GetID();
    if (previous.GetFace())
        return now.GetFace() && now.GetComponent() == previous.GetComponent() &&
               now.GetFace()->GetID() == previous.GetFace()->GetID();
    return false;
}

} // namespace

bool ComponentDragStyle::HoverSnap(NevraEventInfo const &event)
{
    ESel_Component_Selector *selector = Selector();
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    if (!selector || !scene)
        return false;
    EGeoPoint const window(event.window_point[0], event.window_point[1], event.window_point[2]);
    bool const changed = selector->HoverFromPoint(scene->GetActiveSegment(), window);
    // Copied before mHovered is overwritten, since the comparison below needs both the old and the
    // new target.
    ESel_Component_Item const previous = mHovered;
    ESel_Component_Item const *now = selector->GetHoveredComponents()->GetMostRecentComponentSelection();
    mHovered = now ? *now : ESel_Component_Item();
    // Returning here keeps the list and, with it, the candidate the user stepped to. The result
    // reports whether the hover changed, not whether anything snapped.
    if (mSnapped && SameSnapTarget(previous, mHovered))
        return changed;
    if (EScnComponent *component = mHovered.GetComponent())
        mHoveredNet = component->GetSegment().Transform().GetNet();
    // The list must be emptied before Snap, which only appends. mSnapped is set even if Snap then
    // adds nothing; ComputeWithSnapRule finds the list empty, puts in the plain move and resets
    // the flag.
    mCandidates.clear();
    mIndex = 0;
    mSnapped = true;
    Snap();
    return changed;
}

namespace {

// A length of `pixels` local pixels at the world point `at`, as a world
// distance.
float PixelsAsWorld(EScnCoordinateConverter *conv, EGeoPoint const &at, float pixels)
{
    // Without a converter the guides shrink to zero size instead of failing.
    if (!conv)
        return 0.0f;
    EGeoPoint const p = conv->ConvertPoint(at, "world", "local pixels");
    EGeoPoint const q = conv->ConvertPoint(p.Add(EGeoPoint(pixels, 0, 0)), "local pixels", "world");
    // The base point makes the same round trip as the offset one, so conversion error largely
    // cancels in the difference.
    EGeoPoint const a = conv->ConvertPoint(p, "local pixels", "world");
    return q.Subtract(a).Length();
}

bool RemoveGuide(EDbEnSegment &guide)
{
    // Asking again after the guide is gone just returns false, so the destructors can call this
    // whether or not Guides(false) came first.
    if (!guide.IsValid())
        return false;
    guide.Delete();
    return true;
}

} // namespace

/* ---- FreeDragStyle ---- */

FreeDragStyle::FreeDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView)
    : ComponentDragStyle(document, overlay, owningView)
{
}

void FreeDragStyle::Compute(bool snap)
{
    // The plain move is the pointer's whole travel: from (1, 0, 0) to (4, 2, 0) it is (3, 2, 0).
    ComputeWithSnapRule(snap, TranslationBy(mCurrent.Subtract(mStart)));
}

bool FreeDragStyle::Begin(NevraEventInfo &)
{
    ESel_Component_Selector *selector = Selector();
    ESel_Component_Item const *recent =
        selector ? selector->GetSelectedComponents()->GetMostRecentComponentSelection() : nullptr;
    // The item and its net transform are copied once, at the start. Mates are moves from the
    // starting placement, just like the plain move, so the transform must not be read again while
    // the parts are being previewed elsewhere.
    mGrabbed = recent ? *recent : ESel_Component_Item();
    if (EScnComponent *component = mGrabbed.GetComponent())
        mGrabbedNet = component->GetSegment().Transform().GetNet();
    mCandidates.clear();
    return false;
}

bool FreeDragStyle::Drag(NevraEventInfo &event)
{
    return HoverSnap(event);
}

void FreeDragStyle::Snap()
{
    SnapMates(mGrabbed, mGrabbedNet, mHovered, mHoveredNet, mCandidates, mDocument);
}

/* ---- AxisDragStyle ---- */

AxisDragStyle::AxisDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView,
                             EGeoPoint const &origin, EGeoPoint const &direction)
    : ComponentDragStyle(document, overlay, owningView), mOrigin(origin), mDirection(direction)
{
}

AxisDragStyle::~AxisDragStyle()
{
    RemoveGuide(mGuide);
}

void AxisDragStyle::Compute(bool snap)
{
    ComputeWithSnapRule(snap, TranslationBy(mProjectedCurrent.Subtract(mProjectedStart)));
}

bool AxisDragStyle::Begin(NevraEventInfo &)
{
    // The origin lands on the pointer's projection, not at an offset from
    // where the button went down.
    mProjectedStart = mOrigin;
    // With both points equal, a matrix asked for before the first drag step is no move at all.
    mProjectedCurrent = mOrigin;
    return false;
}

bool AxisDragStyle::Drag(NevraEventInfo &event)
{
    EGeoLine ray;
    if (MouseRay(event, ray)) {
        EGeoPoint onAxis, onRay;
        // The pointer rarely hits the axis itself, so the axis point nearest the line of sight is
        // taken. Without a ray the last projection stays in force.
        EGeoLine(mOrigin, mOrigin.Add(mDirection)).ClosestPointToLine(ray, onAxis, onRay);
        mProjectedCurrent = onAxis;
    }
    return HoverSnap(event);
}

void AxisDragStyle::Snap()
{
    SnapToAxis(mHovered, mHoveredNet, EGeoLine(mOrigin, mOrigin.Add(mDirection)), mCandidates, mDocument);
}

bool AxisDragStyle::Guides(bool show)
{
    if (!show)
        return RemoveGuide(mGuide);
    // The axis line is drawn once and kept; only the leader below is redrawn at each step.
    if (!mGuide.IsValid()) {
        mGuide = OverlaysSegment().GetSubSegment("");
        if (!mGuide.IsValid())
            return false;
        mGuide.RenderingOptions().Set("depth range=(0.03, 0.04),simple shadow=off");
        // The line reaches 1000 direction lengths both ways, so it is kept out of the bounding
        // volume.
        mGuide.Heuristics().Set("exclude bounding");
        mGuide.Visibility().Set("lines=on");
        mGuide.Color().SetOne("lines", EColor(255, 255, 0));
        EGeoPoint const reach = mDirection.Scale(1000.0f);
        mGuide.InsertLine(EGeoLine(mOrigin.Add(reach), mOrigin.Subtract(reach)));
    }
    EDbEnSegment const leader = mGuide.GetSubSegment("leader");
    // The flush removes everything in the segment, so the pattern is set again after it.
    leader.FlushContents("everything");
    leader.LinePattern().Set("- -");
    // While snapped, the parts follow the target and not the pointer's projection, so no leader is
    // drawn.
    if (!mSnapped)
        leader.InsertLine(EGeoLine(mCurrent, mProjectedCurrent));
    return false;
}

/* ---- PlaneDragStyle ---- */

PlaneDragStyle::PlaneDragStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView,
                               EGeoPlane const &plane)
    : ComponentDragStyle(document, overlay, owningView), mPlane(plane)
{
}

PlaneDragStyle::~PlaneDragStyle()
{
    RemoveGuide(mGuide);
}

void PlaneDragStyle::Compute(bool snap)
{
    ComputeWithSnapRule(snap, TranslationBy(mProjectedCurrent.Subtract(mProjectedStart)));
}

bool PlaneDragStyle::Begin(NevraEventInfo &)
{
    // The plane's origin is the moving point, as in the axis drag: it goes to where the pointer
    // meets the plane.
    mProjectedStart = mPlane.GetOrigin();
    mProjectedCurrent = mProjectedStart;
    return false;
}

bool PlaneDragStyle::Drag(NevraEventInfo &event)
{
    EGeoLine ray;
    EGeoPoint meet;
    // A ray parallel to the plane (seen edge-on) leaves the point where it was.
    if (MouseRay(event, ray) && mPlane.FindIntersection(ray, meet))
        mProjectedCurrent = meet;
    return HoverSnap(event);
}

void PlaneDragStyle::Snap()
{
    SnapToPlane(mHovered, mHoveredNet, mPlane, mCandidates, mDocument);
}

bool PlaneDragStyle::Guides(bool show)
{
    if (!show)
        return RemoveGuide(mGuide);
    EGeoPoint first, second;
    mPlane.GetTwoAxesOnPlane(first, second);
    EGeoPoint const centre = mProjectedStart;
    // One grid step is 100 pixels at the centre's depth, and each line runs 50 steps to either
    // side. The grid is built once and keeps the scale it had then, while the cross at the current
    // point is sized afresh at each call.
    float const u = PixelsAsWorld(Converter(), centre, 100.0f);
    float const h = 50.0f * u;
    // The two lines through p along each axis, from -h to +h.
    auto cross = [&](EDbEnSegment const &segment, EGeoPoint const &p) {
        segment.InsertLine(EGeoLine(p.Subtract(first.Scale(h)), p.Add(first.Scale(h))));
        segment.InsertLine(EGeoLine(p.Subtract(second.Scale(h)), p.Add(second.Scale(h))));
    };
    if (!mGuide.IsValid()) {
        mGuide = OverlaysSegment().GetSubSegment("");
        if (!mGuide.IsValid())
            return false;
        mGuide.Heuristics().Set("exclude bounding");
        mGuide.Visibility().Set("lines=on");
        mGuide.Color().Set("lines=grey");
        mGuide.LinePattern().Set("...");
        // Each step adds four lines, one on either side of the centre in both directions. The loop
        // starts at 1 because the two centre lines are drawn separately below, in a heavier
        // weight.
        for (int i = 1; i <= 50; ++i) {
            float const step = static_cast<float>(i) * u;
            for (float sign : {1.0f, -1.0f}) {
                EGeoPoint const alongSecond = centre.Add(second.Scale(sign * step));
                mGuide.InsertLine(
                    EGeoLine(alongSecond.Subtract(first.Scale(h)), alongSecond.Add(first.Scale(h))));
                EGeoPoint const alongFirst = centre.Add(first.Scale(sign * step));
                mGuide.InsertLine(
                    EGeoLine(alongFirst.Subtract(second.Scale(h)), alongFirst.Add(second.Scale(h))));
            }
        }
        EDbEnSegment const axes = mGuide.GetSubSegment("axes");
        axes.LinePattern().Set("---");
        axes.LineWeight().Set(2.0f);
        cross(axes, centre);
    }
    EDbEnSegment const curpos = mGuide.GetSubSegment("curpos");
    // Flushed at every step so that old crosses do not pile up; colour and pattern go with them
    // and are set again.
    curpos.FlushContents("everything");
    curpos.Color().Set("lines=yellow");
    curpos.LinePattern().Set("---");
    if (!mSnapped)
        cross(curpos, mProjectedCurrent);
    return false;
}

/* ---- AxisRotateStyle ---- */

AxisRotateStyle::AxisRotateStyle(EDocument *document, EScnSegment *overlay, EScnView *owningView,
                                 EGeoLine const &axis, EGeoPoint const &reference)
    : ComponentDragStyle(document, overlay, owningView), mAxis(axis), mReference(reference)
{
}

AxisRotateStyle::~AxisRotateStyle()
{
    RemoveGuide(mGuide);
}

void AxisRotateStyle::Compute(bool snap)
{
    // Snap results must be honoured before anything else, because the angle snapping below would
    // otherwise move mCurrent.
    if (snap && !mCandidates.empty())
        return;
    EGeoPoint const a = mAxis.GetStart();
    EGeoPoint const n = mAxis.Delta().Direction();
    EGeoPoint const s = mStart.Subtract(a);
    EGeoPoint const c = mCurrent.Subtract(a);
    float angle = AngleAboutAxis(n, s, c);
    if (snap) {
        float const snapped = SnapRotationAngle(angle);
        if (snapped != angle) {
            // Put the current point on the snapped angle so the leader shows it.
            angle = snapped;
            // The point keeps its distance from the axis and only its angle changes. e2 is e1
            // cross n, which points against positive turning, hence the subtraction. With e1 = x,
            // n = z, r = 2 and 88 degrees snapped to 90, mCurrent becomes a + (0, 2, 0). The next
            // DragWith overwrites it, so snapping does not build up.
            float const r = c.Length();
            EGeoPoint const e1 = s.Direction();
            EGeoPoint const e2 = e1.Cross(n).Direction();
            mCurrent = a.Add(e1.Scale(r * std::cos(angle)).Subtract(e2.Scale(r * std::sin(angle))));
        }
    }
    // The rule for keeping snap results was applied at the top, so false is passed to replace the
    // list in any case. The angle goes from radians to degrees here.
    ComputeWithSnapRule(false, RotationAboutLine(a, n, angle * 180.0f / kPi));
}

bool AxisRotateStyle::Begin(NevraEventInfo &)
{
    // The pointer's start is discarded: angles count from the reference direction, so the parts
    // turn until that direction points at the pointer.
    mStart = mAxis.GetStart().Add(mReference);
    return false;
}

bool AxisRotateStyle::Drag(NevraEventInfo &event)
{
    EGeoLine ray;
    EGeoPoint meet;
    // The plane through the axis start and perpendicular to the axis, so the vector whose angle
    // Compute measures has no part along the axis.
    EGeoPlane const plane(mAxis.GetStart(), mAxis.Delta());
    if (MouseRay(event, ray) && plane.FindIntersection(ray, meet))
        mCurrent = meet;
    return HoverSnap(event);
}

void AxisRotateStyle::Snap()
{
    // The same reference as in Begin is passed, so snapped and plain rotations share one zero
    // angle.
    SnapRotation(mHovered, mHoveredNet, mAxis, mReference, mCandidates, mDocument);
}

bool AxisRotateStyle::Guides(bool show)
{
    if (!show)
        return RemoveGuide(mGuide);
    EGeoPoint const a = mAxis.GetStart();
    EGeoPoint const n = mAxis.Delta().Direction();
    if (!mGuide.IsValid()) {
        mGuide = OverlaysSegment().GetSubSegment("");
        if (!mGuide.IsValid())
            return false;
        mGuide.RenderingOptions().Set("depth range=(0.03, 0.04),simple shadow=off");
        mGuide.Heuristics().Set("exclude bounding");
        mGuide.Visibility().Set("lines=on");
        mGuide.Color().Set("lines=grey");
        mGuide.LineWeight().Set(2.0f);
        float const r = PixelsAsWorld(Converter(), a, 150.0f);
        mGuide.InsertCircleAsArcs(EGeoCircle(a, n, 2.0f * r));
        // The heavier spoke marks the zero angle, and mStart has pointed there since Begin. The
        // other three are drawn at quarter turns from it; as both t and its opposite are drawn,
        // the sign of the cross product does not matter.
        EGeoPoint const unit = mStart.Subtract(a).Direction();
        EGeoPoint const e = unit.Scale(r);
        EGeoPoint const t = unit.Cross(n).Direction().Scale(r);
        EDbEnSegment const origin = mGuide.GetSubSegment("origin");
        origin.LineWeight().Set(3.0f);
        origin.Color().Set("lines=dark grey");
        origin.InsertLine(EGeoLine(a, a.Add(e)));
        mGuide.InsertLine(EGeoLine(a, a.Subtract(e)));
        mGuide.InsertLine(EGeoLine(a, a.Add(t)));
        mGuide.InsertLine(EGeoLine(a, a.Subtract(t)));
    }
    EDbEnSegment const leader = mGuide.GetSubSegment("leader");
    leader.Color().SetOne("lines", EColor(255, 255, 0));
    leader.LineWeight().Set(3.0f);
    // Only the geometry is flushed, so the colour and weight set just above survive.
    leader.FlushContents("geometry");
    // The leader ends at mCurrent, which Compute may have moved onto a snapped angle, so it shows
    // the turn actually applied.
    if (!mSnapped)
        leader.InsertLine(EGeoLine(mCurrent, a));
    return false;
}
