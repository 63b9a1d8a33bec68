/*
 * pair_evaluation.cpp - the evaluators of the pairs of picks: point and
 * point, edge length, point and edge, point and face, edge and edge, edge
 * and face, face and face, and the hole alone.
 *
 * Every evaluator writes the pair result's vectors only through its two
 * setters, which refuse a vector of no length or one parallel to the
 * other vector already accepted. Faces are measured in their own segment's
 * coordinates; points go in and come back through SegmentToWorld and
 * WorldToSegment.
 */
#include "redline/dimension/pair_evaluation.h"

#include <cmath>

#include "redline/dimension/measure_geometry.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_item.h"
#include "redline/dimension/vec3f.h"

namespace {

/* The point a hole is measured as: kind 1 at the hole's centre. It lives
 * only during one evaluation and is never stored or highlighted. */
class HoleCentrePick final : public EPickItem {
public:
    explicit HoleCentrePick(EPickItem const &hole) : EPickItem(kPickPoint)
    {
        Vec3fCopy(hole.hole.centre, position);
    }
    EString ToText() override { return EString(); }
    void Highlight(TC_Key, float) override {}
    void Unhighlight() override {}
};

// Marks the distance as measured even when it is 0, but shows it only when positive: two
// coincident points give distance 0, flag true, shown false. Evaluators whose measurement fails
// bypass this helper and store -1 themselves. It rewrites distanceShown, so an angle that is to
// hide the distance must clear that field afterwards.
void SetDistance(EPairResult *pair, float d)
{
    pair->distance = d;
    pair->distanceFlag = true;
    pair->distanceShown = d > 0.0f;
}

// Offers u x v, not scaled to unit length, as the normal of the plane holding both vectors.
// Parallel or zero-length vectors span no plane, so nothing is offered and the pair keeps the
// normal it had.
void OfferNormalOf(EPairResult *pair, float const *u, float const *v)
{
    float n[3];
    if (NormalOfTwoVectors(u, v, n))
        pair->SetPlaneNormal(n);
}

/* Offers the direction and, when the picks came in the other order,
 * offers the stored one reversed so that it runs from the first pick to
 * the second. */
void OfferDirection(EPairResult *pair, float const *direction, bool reversed)
{
    // The setter refuses a vector parallel to the other one already accepted, so whichever of
    // direction and normal is offered first takes precedence. The evaluators therefore offer the
    // direction before any normal.
    pair->SetMeasuredDirection(direction);
    if (reversed) {
        float back[3];
        Vec3fScale(pair->measuredDirection, -1.0f, back);
        pair->SetMeasuredDirection(back);
    }
}

// Reads the view and pick key from the context, and expects a and b in world coordinates. If no
// face under a holds both points, the normal is left alone.
void OfferProbeNormal(EPairContext *context, float const *a, float const *b)
{
    float n[3];
    if (PlaneProbe(context->view, context->pickKey, a, b, n))
        context->pair->SetPlaneNormal(n);
}

// The diameter is copied from the pick, while the radius is measured from centre to rim. No
// distance or direction is set for a lone hole.
void EvaluateHole(EPickItem *hole, EPairResult *pair)
{
    pair->holeFlag = true;
    pair->holeDiameter = hole->hole.diameter;
    pair->holeRadius = Vec3fDistance(hole->hole.centre, hole->hole.rim);
}

// For points (0,0,0) and (3,4,0) the distance is 5 and the direction (3,4,0). Coincident points
// give a zero direction, which the setter refuses.
void EvaluatePointPoint(EPairContext *context, EPickItem *first, EPickItem *second)
{
    EPairResult *pair = context->pair;
    Vec3fCopy(first->position, first->reported);
    Vec3fCopy(second->position, second->reported);
    SetDistance(pair, Vec3fDistance(first->position, second->position));
    float d[3];
    Vec3fSub(second->position, first->position, d);
    pair->SetMeasuredDirection(d);
    OfferProbeNormal(context, first->position, second->position);
}

// The second pick is of kind nothing but still has to be a real object, since its reported point
// carries the edge's far end.
void EvaluateEdgeLength(EPairContext *context, EPickItem *edge, EPickItem *other)
{
    EPairResult *pair = context->pair;
    Vec3fCopy(edge->endA, edge->reported);
    Vec3fCopy(edge->endB, other->reported);
    SetDistance(pair, Vec3fDistance(edge->endA, edge->endB));
    float d[3];
    Vec3fSub(edge->endB, edge->endA, d);
    pair->SetMeasuredDirection(d);
    OfferProbeNormal(context, edge->endA, edge->endB);
}

// Measures to the edge's endless line but reports the nearer real end, endA on a tie. For edge
// (0,0,0)-(10,0,0) and point (13,4,0), the foot is (13,0,0), the distance 4, the direction
// (0,-4,0) and the reported end (10,0,0). point_second says the edge was picked first, so the
// direction is turned to run from edge to point.
void EvaluatePointEdge(EPairContext *context, EPickItem *point, EPickItem *edge, bool point_second)
{
    EPairResult *pair = context->pair;
    float const *p = point->position;
    Vec3fCopy(p, point->reported);
    bool b_nearer = Vec3fDistance(edge->endB, p) < Vec3fDistance(edge->endA, p);
    Vec3fCopy(b_nearer ? edge->endB : edge->endA, edge->reported);
    float foot[3], d = 0.0f;
    if (!PointToEdge(p, edge->endA, edge->endB, true, foot, &d)) {
        pair->distance = -1.0f;
        return;
    }
    float direction[3];
    Vec3fSub(foot, p, direction);
    OfferDirection(pair, direction, point_second);
    SetDistance(pair, d);
    float u[3], v[3];
    // The plane through the edge and the point. A point on the edge's line makes u and v parallel,
    // and no normal is offered.
    Vec3fSub(edge->endB, edge->endA, u);
    Vec3fSub(p, edge->endA, v);
    OfferNormalOf(pair, u, v);
}

// The direction runs to the foot on the face's plane, while the reported point is the nearest one
// on the face itself. With a face at z=0 spanning 0 to 10 in x and y, and a point (12,5,4), the
// foot is (12,5,0), the nearest point (10,5,0) and the distance 4.
void EvaluatePointFace(EPairContext *context, EPickItem *point, EPickItem *face, bool point_second)
{
    EPairResult *pair = context->pair;
    float p[3], local[3];
    Vec3fCopy(point->position, p);
    Vec3fCopy(p, local);
    WorldToSegment(face->modelKey, local);
    Vec3fCopy(p, point->reported);
    float a[3], b[3], d = 0.0f;
    if (!PointToFace(local, face->shellKey, a, b, &d)) {
        pair->distance = -1.0f;
        return;
    }
    SegmentToWorld(face->modelKey, a);
    SegmentToWorld(face->modelKey, b);
    Vec3fCopy(b, face->reported);
    float to_foot[3], to_nearest[3];
    Vec3fSub(a, p, to_foot);
    Vec3fSub(b, p, to_nearest);
    OfferDirection(pair, to_foot, point_second);
    SetDistance(pair, d);
    // When the foot falls inside the face, both vectors are the same and give no normal. In the
    // example above, (0,0,-4) x (-2,0,-4) gives (0,8,0).
    OfferNormalOf(pair, to_foot, to_nearest);
}

// The roles differ: the first pick is measured as a bounded edge, the second as the endless line
// through its ends, so swapping the picks can change the result. The reported points are each
// edge's endA, not the closest points, which serve only for the direction.
void EvaluateEdgeEdge(EPairContext *context, EPickItem *first, EPickItem *second)
{
    EPairResult *pair = context->pair;
    Vec3fCopy(first->endA, first->reported);
    Vec3fCopy(second->endA, second->reported);
    float c1[3], c2[3], d = 0.0f;
    if (!EdgeToEdge(first->endA, first->endB, second->endA, second->endB, c1, c2, &d)) {
        pair->distance = -1.0f;
    } else {
        float direction[3];
        Vec3fSub(c2, c1, direction);
        pair->SetMeasuredDirection(direction);
        SetDistance(pair, d);
        float u[3], v[3];
        Vec3fSub(first->endB, first->endA, u);
        // Taken from the first edge's start rather than along the second edge, so that parallel
        // edges still give a plane. Edges (0,0,0)-(10,0,0) and (0,5,0)-(10,5,0) give (10,0,0) x
        // (10,5,0) = (0,0,50).
        Vec3fSub(second->endB, first->endA, v);
        OfferNormalOf(pair, u, v);
    }
    float angle = 0.0f;
    bool coplanar_not_parallel = false;
    if (EdgePairAngle(first->endA, first->endB, second->endA, second->endB, &angle, &coplanar_not_parallel)) {
        pair->angle = angle;
        pair->angleFlag = true;
        pair->angleShown = coplanar_not_parallel && angle > 0.0f;
        // Has to follow SetDistance, which would turn the distance back on. Parallel and skew
        // edges do not get here and keep their distance shown.
        pair->distanceShown = false;
    }
}

// Keeps the edge in both systems: e1 and e2 in world coordinates for the vectors, l1 and l2 in the
// face's coordinates for the shell routines.
void EvaluateEdgeFace(EPairContext *context, EPickItem *edge, EPickItem *face, bool edge_second)
{
    EPairResult *pair = context->pair;
    float e1[3], e2[3];
    Vec3fCopy(edge->endA, e1);
    Vec3fCopy(edge->endB, e2);
    float l1[3], l2[3];
    Vec3fCopy(e1, l1);
    Vec3fCopy(e2, l2);
    WorldToSegment(face->modelKey, l1);
    WorldToSegment(face->modelKey, l2);
    // EdgeToFace writes nothing when it fails, so this -1 is what then reaches the pair, with
    // distanceFlag false.
    float f[3], e[3], g[3], d = -1.0f;
    if (!EdgeToFace(l1, l2, face->shellKey, f, e, g, &d)) {
        pair->distance = d;
        pair->distanceFlag = d >= 0.0f;
    } else {
        SegmentToWorld(face->modelKey, f);
        SegmentToWorld(face->modelKey, g);
        SegmentToWorld(face->modelKey, e);
        float direction[3];
        Vec3fSub(f, e, direction);
        OfferDirection(pair, direction, edge_second);
        Vec3fCopy(f, face->reported);
        Vec3fCopy(e, edge->reported);
        SetDistance(pair, d);
        float u[3], v[3], n[3];
        Vec3fSub(e2, e1, u);
        Vec3fSub(f, e1, v);
        if (NormalOfTwoVectors(u, v, n)) {
            pair->SetPlaneNormal(n);
            // ProjectIntoPlane needs a unit normal. The foot g, brought into the plane of the edge
            // and the nearest face point, then replaces f as the face's reported point; without
            // such a plane f stays.
            Vec3fNormalize(n, n);
            ProjectIntoPlane(g, e1, n, face->reported);
        }
    }
    float theta = 0.0f;
    if (!EdgeFaceAngle(l1, l2, face->shellKey, &theta))
        return;
    pair->angle = theta;
    // Smaller angles are stored but not flagged, so a nearly parallel edge keeps its distance on
    // show.
    if (theta > 0.0001f) {
        pair->angleFlag = true;
        pair->angleShown = true;
        pair->distanceShown = false;
    }
    if (theta > 3.1415927f)
        theta -= 3.1415927f;
    if (std::fabs(theta - 1.5707963f) > 0.0001f)
        return;
    // An edge standing square on the face: the angle shape reads from the
    // face pick the direction in which to open the angle, the edge turned
    // about the normal of the face under it.
    float n[3];
    bool found = PlaneProbe(context->view, context->pickKey, e1, e2, n);
    if (context->preview)
        return;
    if (!found) {
        // From here face->reported holds a direction vector instead of a point; zero means no
        // direction was found.
        Vec3fSet(face->reported, 0.0f, 0.0f, 0.0f);
        return;
    }
    float u[3], side[3];
    Vec3fDirection(e1, e2, u);
    Vec3fCross(u, n, side);
    Vec3fScale(side, Vec3fDistance(e1, e2), face->reported);
}

// The distance stays the one between the planes even when the faces do not overlap. For planes z=0
// and z=5 with a at the origin, b starts as (0,0,5); if the nearest point of the second face is
// (3,0,5), that becomes the reported point and the distance remains 5.
void EvaluateFaceFace(EPairContext *context, EPickItem *first, EPickItem *second)
{
    EPairResult *pair = context->pair;
    float a[3], b[3], d = 0.0f;
    if (!FaceFaceDistance(first->shellKey, first->modelKey, second->shellKey, second->modelKey, a, b, &d)) {
        pair->distance = -1.0f;
    } else {
        float direction[3];
        Vec3fSub(b, a, direction);
        pair->SetMeasuredDirection(direction);
        Vec3fCopy(a, first->reported);
        Vec3fCopy(b, second->reported);
        float local[3], nearest[3], distance = 0.0f;
        Vec3fCopy(a, local);
        WorldToSegment(second->modelKey, local);
        if (ClosestPointOnShell(local, second->shellKey, nearest, &distance)) {
            SegmentToWorld(second->modelKey, nearest);
            Vec3fCopy(nearest, b);
        }
        SetDistance(pair, d);
        float to_b[3], n[3];
        Vec3fSub(b, a, to_b);
        // Succeeds only when the nearest point lies off the normal line through a. Otherwise the
        // second pick keeps the plane point reported above.
        if (NormalOfTwoVectors(pair->measuredDirection, to_b, n)) {
            pair->SetPlaneNormal(n);
            Vec3fCopy(b, second->reported);
        }
    }
    float angle = 0.0f;
    // Parallel faces that look at each other give angle 0 and so no flag. Unlike the edge
    // evaluators, this one leaves angleShown and distanceShown alone.
    if (FaceFaceAngle(first->shellKey, first->modelKey, second->shellKey, second->modelKey, &angle)) {
        pair->angle = angle;
        pair->angleFlag = true;
    }
}

// Mixed pairs are swapped into a fixed role order, with a flag telling the evaluator that they
// were. A combination not listed, such as a point with nothing, leaves the pair as Init set it.
void Dispatch(EPairContext *context, EPickItem *first, EPickItem *second)
{
    int32_t k1 = first->kind, k2 = second->kind;
    if (k1 == kPickPoint && k2 == kPickPoint)
        EvaluatePointPoint(context, first, second);
    else if (k1 == kPickEdge && k2 == kPickNothing)
        EvaluateEdgeLength(context, first, second);
    else if (k1 == kPickPoint && k2 == kPickEdge)
        EvaluatePointEdge(context, first, second, false);
    else if (k1 == kPickEdge && k2 == kPickPoint)
        EvaluatePointEdge(context, second, first, true);
    else if (k1 == kPickPoint && k2 == kPickFace)
        EvaluatePointFace(context, first, second, false);
    else if (k1 == kPickFace && k2 == kPickPoint)
        EvaluatePointFace(context, second, first, true);
    else if (k1 == kPickEdge && k2 == kPickEdge)
        EvaluateEdgeEdge(context, first, second);
    else if (k1 == kPickEdge && k2 == kPickFace)
        EvaluateEdgeFace(context, first, second, false);
    else if (k1 == kPickFace && k2 == kPickEdge)
        EvaluateEdgeFace(context, second, first, true);
    else if (k1 == kPickFace && k2 == kPickFace)
        EvaluateFaceFace(context, first, second);
}

} // namespace

// With a null argument it returns before touching anything. The caller must have filled the
// context's view and preview, which the evaluators read but which are not set here.
void EvaluatePair(EPickItem *pick1, EPairContext *context, EPickItem *pick2, EPairResult *pair, TC_Key pick_key,
                  bool is_drawing)
{
    if (!pick1 || !pick2 || !context || !pair)
        return;
    context->first = pick1;
    context->second = pick2;
    context->pair = pair;
    context->pickKey = pick_key;
    context->isDrawing = is_drawing;
    pair->Init();

    // Handled before the centre picks are made: as a point with nothing, a lone hole would match
    // no branch of Dispatch.
    if (pick1->kind == kPickHole && pick2->kind == kPickNothing) {
        EvaluateHole(pick1, pair);
        return;
    }
    HoleCentrePick *centre1 = pick1->kind == kPickHole ? new HoleCentrePick(*pick1) : nullptr;
    HoleCentrePick *centre2 = pick2->kind == kPickHole ? new HoleCentrePick(*pick2) : nullptr;
    Dispatch(context, centre1 ? centre1 : pick1, centre2 ? centre2 : pick2);
    // The holes show where they were measured from; their axes are the
    // natural plane for the drawn dimension, the second pick's first.
    if (centre2) {
        // The evaluators wrote to the temporary pick, so its reported point must be copied back
        // before it is deleted.
        Vec3fCopy(centre2->reported, pick2->reported);
        delete centre2;
        // Offered after the measurement, so an axis parallel to the measured direction is refused,
        // as when a hole's distance is taken straight along its axis.
        pair->SetPlaneNormal(pick2->hole.axis);
    }
    if (centre1) {
        Vec3fCopy(centre1->reported, pick1->reported);
        delete centre1;
        pair->SetPlaneNormal(pick1->hole.axis);
    }
}
