/*
 * drag_styles.cpp - the drag style base, the angle rules of rotations and
 * the free rotation about the camera.
 *
 * Every matrix is built from products of the graphics manager's matrices
 * (a.Product(b) applies a first), so a move reads left to right in the
 * order its steps are applied.
 */
#include "redline/motion/drag_styles.h"

#include <cmath>

#include "graphics/manager/EDbAtCamera.h"
#include "graphics/manager/EDbAttribute.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_objects.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Five degrees: the reach of the angle snapping of rotations.
constexpr float kAngleSnapTolerance = 0.08726646f;

} // namespace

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

EGeoMatrix RotationAboutLine(EGeoPoint const &origin, EGeoPoint const &axis, float degrees)
{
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
    EGeoPoint p(event.world_point[0], event.world_point[1], event.world_point[2]);
    if (owningView && owningView->GetComponentTree())
        p = owningView->GetComponentTree()->GetCoordConv().ConvertPoint(p, "world", "object");
    return p;
}

} // namespace

bool ComponentDragStyle::BeginWith(NevraEventInfo &event)
{
    mStart = EventPoint(mOwningView, event);
    return Begin(event);
}

bool ComponentDragStyle::DragWith(NevraEventInfo &event)
{
    mCurrent = EventPoint(mOwningView, event);
    return Drag(event);
}

EGeoMatrix ComponentDragStyle::GetMatrix(bool snap)
{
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
    mCandidates.clear();
    mIndex = 0;
    mSnapped = false;
    mCandidates.push_back(plain);
}

EScnCoordinateConverter *ComponentDragStyle::Converter() const
{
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
    if (mGuide.IsValid())
        mGuide.Delete();
}

void FreeRotateStyle::Compute(bool)
{
    mCandidates.clear();
    mIndex = 0;
    EGeoMatrix m;
    EScnScene *scene = mDocument ? mDocument->Scene() : nullptr;
    EScnCoordinateConverter *conv = Converter();
    if (scene && conv) {
        EDbCamera const camera = scene->GetSegment().Camera().GetNet();
        EGeoPoint const view = camera.position.Subtract(camera.target).Direction();
        EGeoPoint const up = camera.up.Direction();
        EGeoPoint const right = up.Cross(view);
        EGeoPoint const d = conv->ConvertDir(mCurrent.Subtract(mStart), "world", "local window");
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
