/*
 * drag_snapping.cpp - snap frames, mates and the axis, plane and rotation
 * snapping of component drags.
 */
#include "redline/motion/drag_snapping.h"

#include <cmath>

#include "platform/nevraview/component_selection.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/scene_objects.h"
#include "redline/motion/drag_styles.h"

namespace {

// Works out whole moves from what the pointer hovers over: the shape of the hovered edge or face
// is brought into world, a frame or a point is derived from it, and the matrix that carries the
// dragged parts there is appended to the caller's list. The Snap functions differ in what they
// line up, while the frame builders and the helpers in the unnamed namespace do the shared
// geometry. Nothing is kept between calls, so the caller must clear the list when the target
// changes, as ComponentDragStyle::HoverSnap does. A target that does not suit adds nothing, and
// the drag then falls back to its plain move.
constexpr float kPi = 3.14159265358979f;

EGeoMatrix FrameOf(EGeoPoint const &x, EGeoPoint const &y, EGeoPoint const &z)
{
    EGeoMatrix m;
    m.SetXDirection(x);
    m.SetYDirection(y);
    m.SetZDirection(z);
    return m;
}

// Half turns about the frame's own axes, then the translation.
EGeoMatrix Turned(EGeoMatrix frame, EGeoPoint const &at, bool turnX, bool turnY, bool turnZ)
{
    // The rows of the frame are its axes; its own translation is not read, and at takes its place.
    // Each flag negates two axes, never one, so the frame stays right-handed. Two flags together
    // equal the third: turnX with turnY restores z and leaves x and y negated.
    EGeoPoint x(frame.GetAt(0, 0), frame.GetAt(0, 1), frame.GetAt(0, 2));
    EGeoPoint y(frame.GetAt(1, 0), frame.GetAt(1, 1), frame.GetAt(1, 2));
    EGeoPoint z(frame.GetAt(2, 0), frame.GetAt(2, 1), frame.GetAt(2, 2));
    if (turnX) {
        y = -y;
        z = -z;
    }
    if (turnY) {
        x = -x;
        z = -z;
    }
    if (turnZ) {
        x = -x;
        y = -y;
    }
    EGeoMatrix m = FrameOf(x, y, z);
    m.SetTranslation(at);
    return m;
}

void Announce(std::vector<EGeoMatrix> const &candidates, EDocument *document)
{
    if (!candidates.empty())
        nevraview::SendDocumentEvent(&nevraview::kEventSnapCandidatesFound, document, document, &candidates);
}

// The move from frame a (in world) onto frame b (in world).
EGeoMatrix MoveOnto(EGeoMatrix const &a, EGeoMatrix const &b)
{
    // With a translated to (1, 0, 0) and b to (4, 0, 0), both unturned, the result is a
    // translation by (3, 0, 0).
    return a.GetInverse().Product(b);
}

// The circle of an item's edge, in world; false when the item has no edge
// or the edge is no circle.
bool WorldCircle(ESel_Component_Item const &item, EGeoMatrix const &net, EGeoCircle &circle)
{
    // circle is written only on success, so a caller can go on to WorldLine with the same item
    // after a false.
    EScnFaceEdge const *edge = item.GetEdge();
    EGeoCircle local;
    if (!edge || !edge->GetAsCircle(local))
        return false;
    circle = net.TransformCircle(local);
    return true;
}

bool WorldLine(ESel_Component_Item const &item, EGeoMatrix const &net, EGeoLine &line)
{
    EScnFaceEdge const *edge = item.GetEdge();
    EGeoLine local;
    if (!edge || !edge->GetAsLine(local))
        return false;
    line = net.TransformLine(local);
    return true;
}

} // namespace

EGeoMatrix FrameFromDirection(EGeoPoint const &d, bool align)
{
    EGeoPoint const wx(1, 0, 0), wy(0, 1, 0), wz(0, 0, 1);
    EGeoPoint const g = d.Direction();
    EGeoPoint x, y, z;
    if (align) {
        // The dominant axis is fixed first because crossing it with a different world axis then
        // cannot give a zero vector. The second axis may be negated to face its world namesake, so
        // the third is computed last, from the final two, to keep the frame right-handed. For d =
        // (0.8, 0.6, 0): x = d, y = x cross wz = (0.6, -0.8, 0), negated to (-0.6, 0.8, 0), and z
        // = (0, 0, 1).
        float const ax = std::fabs(g.x), ay = std::fabs(g.y), az = std::fabs(g.z);
        if (ax > ay && ax > az) {
            x = g.x > 0 ? g : -g;
            y = x.Cross(wz).Direction();
            if (y.Dot(wy) < 0)
                y = -y;
            z = x.Cross(y).Direction();
        } else if (az < ay) {
            y = g.y > 0 ? g : -g;
            z = y.Cross(wx).Direction();
            if (z.Dot(wz) < 0)
                z = -z;
            x = y.Cross(z).Direction();
        } else {
            z = g.z > 0 ? g : -g;
            x = z.Cross(wy).Direction();
            if (x.Dot(wx) < 0)
                x = -x;
            y = z.Cross(x).Direction();
        }
    } else {
        x = g;
        // Within about 2.6 degrees of world z the cross product with wz gets too short to give a
        // steady direction, so wy stands in. For d = (0, 0, 1) this gives z = (-1, 0, 0) and y =
        // (0, 1, 0).
        if (std::fabs(x.Dot(wz)) > 0.999f) {
            z = x.Cross(wy).Direction();
            y = z.Cross(x).Direction();
        } else {
            y = x.Cross(wz).Direction();
            z = x.Cross(y).Direction();
        }
    }
    return FrameOf(x, y, z);
}

EGeoMatrix FrameFromCircle(EGeoCircle const &circle, bool align, bool turnX, bool turnY, bool turnZ)
{
    return Turned(FrameFromDirection(circle.GetUpVector(), align), circle.GetCenter(), turnX, turnY, turnZ);
}

EGeoMatrix FrameFromPlane(EGeoPlane const &plane, EGeoPoint const &point, bool turnX, bool turnY, bool turnZ)
{
    return Turned(FrameFromDirection(plane.GetNormalVec(), false), point, turnX, turnY, turnZ);
}

void SnapMates(ESel_Component_Item const &grabbed, EGeoMatrix const &grabbedNet, ESel_Component_Item const &hovered,
               EGeoMatrix const &hoveredNet, std::vector<EGeoMatrix> &candidates, EDocument *document)
{
    bool found = false;
    if (grabbed.GetEdge()) {
        EScnFaceEdge const *ge = grabbed.GetEdge();
        EScnFaceEdge const *he = hovered.GetEdge();
        EGeoCircle gc, hc;
        if (he && ge->GetAsCircle(gc) && he->GetAsCircle(hc)) {
            // The grabbed frame stays unturned and only the target frame takes the four turns.
            // Each frame is built in its component's space and then carried to world by that
            // component's net transform. The radii play no part, so circles of different size
            // still mate centre to centre.
            EGeoMatrix const a = FrameFromCircle(gc, false, false, false, false).Product(grabbedNet);
            // Opposed normals first: that is how a pin goes into a hole.
            bool const turns[4][3] = {{false, true, false}, {false, false, false}, {true, false, false},
                                      {false, false, true}};
            // X carries the normal, so the turns about Y and Z oppose the normals, while no turn
            // and the turn about X leave them equal. The order is what the user sees: index 0 is
            // previewed first and the step key walks on from there.
            for (auto const &t : turns)
                candidates.push_back(MoveOnto(a, FrameFromCircle(hc, false, t[0], t[1], t[2]).Product(hoveredNet)));
            found = true;
        }
    }
    if (!found) {
        EScnFace const *gf = grabbed.GetFace();
        EScnFace const *hf = hovered.GetFace();
        EGeoPlane gp, hp;
        if (gf && hf && gf->GetPlane(gp) && hf->GetPlane(hp)) {
            // The planes are in component space but the picked points are in world, so the points
            // go through the inverse first; the net transform in the products below brings both
            // back. The grabbed point thereby lands exactly on the hovered point.
            EGeoPoint const gpt = grabbedNet.GetInverse().TransformPoint(grabbed.GetBestPointOnFace());
            EGeoPoint const hpt = hoveredNet.GetInverse().TransformPoint(hovered.GetBestPointOnFace());
            EGeoMatrix const a = FrameFromPlane(gp, gpt, false, false, false).Product(grabbedNet);
            bool const turns[4][3] = {{false, true, false}, {false, false, false}, {true, false, false},
                                      {false, false, true}};
            for (auto const &t : turns)
                candidates.push_back(MoveOnto(a, FrameFromPlane(hp, hpt, t[0], t[1], t[2]).Product(hoveredNet)));
        }
    }
    Announce(candidates, document);
}

void SnapToAxis(ESel_Component_Item const &hovered, EGeoMatrix const &hoveredNet, EGeoLine const &axis,
                std::vector<EGeoMatrix> &candidates, EDocument *document)
{
    // The start of the axis is the moving origin, so every candidate is a target point minus this
    // one. For an axis along x from (0, 0, 0), a hovered point (5, 2, 0) gives the translation (5,
    // 0, 0).
    EGeoPoint const origin = axis.GetStart();
    if (hovered.GetBestType() == kBestPointOnEdge) {
        EGeoPoint const p = hoveredNet.TransformPoint(hovered.GetBestPointOnEdge());
        candidates.push_back(TranslationBy(axis.ClosestPointOnLine(p).Subtract(origin)));
    } else if (hovered.GetBestType() == kBestEdge && hovered.GetEdge()) {
        EGeoCircle circle;
        EGeoLine line;
        if (WorldCircle(hovered, hoveredNet, circle)) {
            candidates.push_back(TranslationBy(axis.ClosestPointOnLine(circle.GetCenter()).Subtract(origin)));
        } else if (WorldLine(hovered, hoveredNet, line)) {
            // A straight edge adds both candidates even when the two points coincide, so stepping
            // may show the same place twice.
            EGeoPoint onAxis, onEdge;
            axis.ClosestPointToLine(line, onAxis, onEdge);
            candidates.push_back(TranslationBy(onAxis.Subtract(origin)));
            axis.SegmentClosestPointToSegment(line, onAxis, onEdge);
            candidates.push_back(TranslationBy(onAxis.Subtract(origin)));
        }
    }
    Announce(candidates, document);
}

void SnapToPlane(ESel_Component_Item const &hovered, EGeoMatrix const &hoveredNet, EGeoPlane const &plane,
                 std::vector<EGeoMatrix> &candidates, EDocument *document)
{
    EGeoPoint const origin = plane.GetOrigin();
    if (hovered.GetBestType() == kBestPointOnEdge) {
        EGeoPoint const p = hoveredNet.TransformPoint(hovered.GetBestPointOnEdge());
        candidates.push_back(TranslationBy(plane.ProjectPointOnPlane(p).Subtract(origin)));
    } else if (hovered.GetBestType() == kBestEdge && hovered.GetEdge()) {
        EGeoCircle circle;
        EGeoLine line;
        EGeoPoint meet;
        // An edge whose line never meets the plane adds nothing, because FindIntersection fails
        // before meet is used.
        if (WorldCircle(hovered, hoveredNet, circle))
            candidates.push_back(TranslationBy(plane.ProjectPointOnPlane(circle.GetCenter()).Subtract(origin)));
        else if (WorldLine(hovered, hoveredNet, line) && plane.FindIntersection(line, meet))
            candidates.push_back(TranslationBy(meet.Subtract(origin)));
    }
    Announce(candidates, document);
}

void SnapRotation(ESel_Component_Item const &hovered, EGeoMatrix const &hoveredNet, EGeoLine const &axis,
                  EGeoPoint const &reference, std::vector<EGeoMatrix> &candidates, EDocument *document)
{
    EGeoPoint const a = axis.GetStart();
    EGeoPoint const n = axis.Delta().Direction();
    EGeoPoint q;
    bool have = false;
    if (hovered.GetBestType() == kBestPointOnEdge) {
        q = hoveredNet.TransformPoint(hovered.GetBestPointOnEdge());
        have = true;
    } else if (hovered.GetBestType() == kBestEdge && hovered.GetEdge()) {
        EGeoCircle circle;
        EGeoLine line;
        if (WorldCircle(hovered, hoveredNet, circle)) {
            q = circle.GetCenter();
            have = true;
        } else if (WorldLine(hovered, hoveredNet, line)) {
            // Going from the axis start along the edge's direction makes the vector measured below
            // the edge's direction itself, wherever the edge lies.
            q = a.Add(line.Direction());
            have = true;
        }
    }
    if (have) {
        // AngleAboutAxis needs a vector perpendicular to the axis, so the part along n is taken
        // out first. With the axis along z through zero, reference (1, 0, 0) and q = (0, 3, 5),
        // the projection is (0, 3, 0) and the candidates are 90 and 270 degrees.
        EGeoPoint const projected = EGeoPlane(a, n).ProjectPointOnPlane(q);
        float const angle = AngleAboutAxis(n, reference, projected.Subtract(a));
        float const degrees = angle * 180.0f / kPi;
        candidates.push_back(RotationAboutLine(a, n, degrees));
        candidates.push_back(RotationAboutLine(a, n, degrees + 180.0f));
    }
    Announce(candidates, document);
}
