/*
 * dimension_placement.cpp - placing the drawn dimensions with the mouse:
 * the mouse ray, the hit test of the select dots, each kind's placement
 * from the ray, and the angle made from two picks.
 *
 * A placement moves the parts the shape's state asks for: everything
 * while the shape is unplaced (it follows the pointer), otherwise only
 * the grabbed dot's part. The caller draws afterwards.
 */
#include "redline/dimension/dimension_shapes.h"

#include <cmath>
#include <cstring>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/operators.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/measure_geometry.h"
#include "redline/dimension/pick_item.h"
#include "redline/dimension/ray_plane.h"
#include "redline/dimension/vec3f.h"

namespace {

/* Witness lines run this many dimension sizes beyond the dimension line. */
constexpr float kWitnessOvershoot = 0.6f;
/* A plane whose normal meets the view direction at a smaller absolute dot
 * product is seen edge-on. */
constexpr float kEdgeOn = 0.001f;
/* Vectors shorter than this are taken as no direction. */
constexpr float kDegenerate = 1e-6f;
/* The depth of the mouse ray in window units. */
constexpr float kRayDepth = 1000.0f;

constexpr double kPi = 3.14159265358979323846;

/* The signs of the first and second line on the sides of quadrant 1 (+,
 * +), 2 (-, +), 3 (-, -) and 4 (+, -). */
void QuadrantSigns(int32_t quadrant, float *sign1, float *sign2)
{
    *sign1 = (quadrant == 2 || quadrant == 3) ? -1.0f : 1.0f;
    *sign2 = (quadrant == 3 || quadrant == 4) ? -1.0f : 1.0f;
}

/* The unit vector from a to b, or zero. */
void UnitOf(float const *v, float *out)
{
    Vec3fNormalize(v, out);
}

/* p moved onto the circle about c of radius r, along the line from c. */
void OntoCircle(float const *c, float const *p, float r, float *out)
{
    float d[3];
    Vec3fDirection(c, p, d);
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] + d[i] * r;
}

/* The two segments an angle between an edge and a face measures: the edge
 * and its projection on the face's plane, in the order of the picks.
 * False when the face is not planar. */
bool AngleInputFromEdgeAndFace(EDimensionMgr *mgr, EPickItem const &pick1, EPickItem const &pick2, float *a1,
                               float *a2, float *b1, float *b2)
{
    bool const edge_first = pick1.kind == kPickEdge;
    EPickItem const &edge = edge_first ? pick1 : pick2;
    EPickItem const &face = edge_first ? pick2 : pick1;
    TolvarView *view = mgr ? mgr->view : nullptr;
    float f[2][3];
    float const *ends[2] = {edge.endA, edge.endB};
    for (int k = 0; k < 2; ++k) {
        float p[3];
        Vec3fCopy(ends[k], p);
        if (view)
            view->ConvertFromWorldSpace(face.modelKey, p);
        float foot[3], nearest[3], distance = 0.0f;
        if (!PointToFace(p, face.shellKey, foot, nearest, &distance))
            return false;
        if (view)
            view->ConvertToWorldSpace(face.modelKey, foot);
        Vec3fCopy(foot, f[k]);
    }
    if (Vec3fDistance(f[0], f[1]) < 0.0001f) {
        // The edge stands square on the face: its projection is a point.
        // The pair evaluation left in the face pick the direction along the
        // neighbouring face that holds the edge, so that the angle opens in
        // that face whatever the view; without one, a direction across the
        // edge as seen.
        float g[3];
        Vec3fCopy(face.reported, g);
        if (!(Vec3fLength(g) >= 0.0001f)) {
            float edge_dir[3], view_dir[3];
            Vec3fDirection(edge.endA, edge.endB, edge_dir);
            ViewDirectionInWorld(mgr, view_dir);
            Vec3fCross(edge_dir, view_dir, g);
            if (!(Vec3fLength(g) > 0.0001f)) {
                if (std::fabs(view_dir[0]) < 0.0001f && std::fabs(view_dir[1]) < 0.0001f) {
                    view_dir[0] += 0.5f;
                    view_dir[1] += 0.5f;
                } else {
                    view_dir[2] += 0.5f;
                }
                Vec3fCross(edge_dir, view_dir, g);
            }
        }
        Vec3fAdd(f[1], g, f[1]);
    }
    if (edge_first) {
        Vec3fCopy(edge.endA, a1);
        Vec3fCopy(edge.endB, a2);
        Vec3fCopy(f[0], b1);
        Vec3fCopy(f[1], b2);
    } else {
        Vec3fCopy(f[0], a1);
        Vec3fCopy(f[1], a2);
        Vec3fCopy(edge.endA, b1);
        Vec3fCopy(edge.endB, b2);
    }
    return true;
}

/* The two segments an angle between two edges measures: the first edge,
 * and the second one carried into the first one's plane when the two are
 * skew. */
void AngleInputFromEdges(EPickItem const &pick1, EPickItem const &pick2, float *a1, float *a2, float *b1, float *b2)
{
    float const *q1 = pick2.endA;
    float const *q2 = pick2.endB;
    Vec3fCopy(pick1.endA, a1);
    Vec3fCopy(pick1.endB, a2);
    float d1[3], d2[3], to_q1[3], to_q2[3], m[3], u[3];
    Vec3fDirection(a1, a2, d1);
    Vec3fDirection(q1, q2, d2);
    Vec3fDirection(q1, a1, to_q1);
    Vec3fDirection(q2, a1, to_q2);
    Vec3fCross(d1, to_q1, m);
    Vec3fCross(d1, to_q2, u);
    if (std::fabs(Vec3fDot(m, u)) > 0.999f) {
        Vec3fCopy(q1, b1);
        Vec3fCopy(q2, b2);
        return;
    }
    float n[3], rel[3];
    Vec3fCross(d1, d2, n);
    Vec3fSub(a1, q1, rel);
    float const s1 = Vec3fDot(rel, n);
    Vec3fSub(a1, q2, rel);
    float const s2 = Vec3fDot(rel, n);
    for (int i = 0; i < 3; ++i) {
        b1[i] = q1[i] + n[i] * s1;
        b2[i] = q2[i] + n[i] * s2;
    }
}

} // namespace

bool EDimShape::MouseRay(NevraEventInfo const &event, float *near_point, float *far_point) const
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !manager || !manager->view)
        return false;
    Vec3fCopy(event.window_point, near_point);
    Vec3fCopy(event.window_point, far_point);
    far_point[2] -= kRayDepth;
    m->TC_Open_Segment_By_Key(manager->view->GetSceneKey());
    m->TC_Compute_Coordinates(".", "outer window", near_point, "world", near_point);
    m->TC_Compute_Coordinates(".", "outer window", far_point, "world", far_point);
    m->TC_Close_Segment();
    return !(Vec3fDistance(near_point, far_point) < kDegenerate);
}

bool EDistanceDimShape::MouseRay(NevraEventInfo const &event, float *near_point, float *far_point) const
{
    float direction[3];
    ViewDirectionInWorld(manager, direction);
    Vec3fCopy(event.world_point, near_point);
    Vec3fAdd(event.world_point, direction, far_point);
    return !(Vec3fDistance(near_point, far_point) < kDegenerate);
}

bool EDimShape::SeenEdgeOn() const
{
    float direction[3];
    ViewDirectionInWorld(manager, direction);
    return std::fabs(Vec3fDot(direction, planeNormal)) < kEdgeOn;
}

bool EDimShape::HitSelectDots(float const *window_point)
{
    if (SeenEdgeOn())
        return false;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || drawingKey == -1 || !manager || !manager->view)
        return false;
    m->TC_Open_Segment_By_Key(drawingKey);
    m->TC_Set_Selectability("everything=on");
    m->TC_Close_Segment();

    bool grabbed = false;
    m->TC_Open_Segment_By_Key(manager->view->GetViewKey());
    if (m->TC_Compute_Selection(".", ".", "v", window_point[0], window_point[1]) > 0) {
        do {
            EString path;
            m->TC_Show_Selection_Pathname(path);
            char const *text = path;
            if (text && std::strstr(text, "placementselectdots")) {
                placementGrabbed = grabbed = true;
            } else if (text && std::strstr(text, "textselectdots")) {
                textGrabbed = grabbed = true;
            }
        } while (!grabbed && m->TC_Find_Related_Selection() != 0);
    }
    m->TC_Close_Segment();

    m->TC_Open_Segment_By_Key(drawingKey);
    m->TC_UnSet_Selectability();
    m->TC_Close_Segment();
    return grabbed;
}

bool EDimShape::PlaceFromRay(float const *, float const *)
{
    // The placeholder has nothing to place.
    return false;
}

bool EDistanceDimShape::SolvePlacement(float const *near_point, float const *far_point, float *hit, float *offset1,
                                       float *offset2, int32_t *text_mode) const
{
    float const length = Vec3fLength(measuredDirection);
    if (length < kDegenerate)
        return false;
    float d[3], v[3], w[3], across[3];
    Vec3fNormalize(measuredDirection, d);
    Vec3fCross(d, planeNormal, across);
    if (Vec3fLength(across) < kDegenerate)
        return false;
    Vec3fNormalize(across, v);
    Vec3fCross(d, v, across);
    if (Vec3fLength(across) < kDegenerate)
        return false;
    Vec3fNormalize(across, w);
    float h[3];
    if (!IntersectRayWithPlane(near_point, far_point, point1, w, h))
        return false;
    float rel1[3], rel2[3];
    Vec3fSub(h, point1, rel1);
    Vec3fSub(h, point2, rel2);
    float const t = Vec3fDot(rel1, d);
    Vec3fScale(v, Vec3fDot(rel1, v), offset1);
    Vec3fScale(v, Vec3fDot(rel2, v), offset2);
    Vec3fCopy(h, hit);
    *text_mode = t > length ? 3 : (t > 0.0f ? 2 : 1);
    return true;
}

bool EDistanceDimShape::PlaceFromRay(float const *near_point, float const *far_point)
{
    float hit[3], offset1[3], offset2[3];
    int32_t text_mode = 2;
    if (!SolvePlacement(near_point, far_point, hit, offset1, offset2, &text_mode))
        return false;
    float old_end1[3];
    Vec3fCopy(lineEnd1, old_end1);
    if (!placed || placementGrabbed) {
        Vec3fAdd(point1, offset1, lineEnd1);
        Vec3fAdd(point2, offset2, lineEnd2);
        SetWitnessEnds(offset1, offset2);
    }
    if (placed) {
        if (placementGrabbed) {
            float moved[3];
            Vec3fSub(lineEnd1, old_end1, moved);
            Vec3fAdd(textPosition, moved, textPosition);
        }
        if (!textGrabbed)
            return false;
    }
    Vec3fCopy(hit, textPosition);
    mode = text_mode;
    if (textGrabbed && mode == 2) {
        // Between the witness lines the text stays on the dimension line.
        float line_here[3], off[3];
        Vec3fAdd(point1, offset1, line_here);
        Vec3fSub(line_here, lineEnd1, off);
        Vec3fSub(textPosition, off, textPosition);
    }
    return false;
}

void EAngleDimShape::SetWitnessRadii(float r, int32_t quadrant)
{
    float sign1, sign2;
    QuadrantSigns(quadrant, &sign1, &sign2);
    float const w = r + kWitnessOvershoot * Size();
    for (int i = 0; i < 3; ++i) {
        lineEnd1[i] = vertex[i] + sign1 * r * direction1[i];
        lineEnd2[i] = vertex[i] + sign2 * r * direction2[i];
        witnessEnd1[i] = vertex[i] + sign1 * w * direction1[i];
        witnessEnd2[i] = vertex[i] + sign2 * w * direction2[i];
    }
}

bool EAngleDimShape::PlaceFromRay(float const *near_point, float const *far_point)
{
    float n[3], across[3], hit[3];
    Vec3fCross(direction1, direction2, across);
    UnitOf(across, n);
    if (!IntersectRayWithPlane(near_point, far_point, vertex, n, hit))
        return false;
    int32_t const before = mode;
    int32_t const quadrant = AngleQuadrant(hit);
    float const r = Vec3fDistance(hit, vertex);
    bool turned = false;

    if (!placed || placementGrabbed) {
        SetWitnessRadii(r, quadrant);
        int32_t const step = quadrant > mode ? quadrant - mode : mode - quadrant;
        if (step == 1 || step == 3) {
            // Across one line the arc spans the supplement.
            value = float(kPi - double(value));
            turned = true;
        }
        mode = quadrant;
    }
    float const radius = Vec3fDistance(lineEnd1, vertex);
    if (!placed || textGrabbed) {
        Vec3fCopy(hit, textPosition);
        if (textGrabbed) {
            if (quadrant == mode)
                textMode = 2;
            else if (Vec3fDistance(hit, lineEnd1) < Vec3fDistance(hit, lineEnd2))
                textMode = 1;
            else
                textMode = 3;
            OntoCircle(vertex, textPosition, radius, textPosition);
        }
    }
    if (placementGrabbed) {
        if (mode == before) {
            OntoCircle(vertex, textPosition, radius, textPosition);
        } else {
            ArcMiddlePoint(vertex, lineEnd1, lineEnd2, textPosition);
            textMode = 2;
        }
    }
    return turned;
}

bool EHoleDimShape::PlaceFromRay(float const *near_point, float const *far_point)
{
    float hit[3];
    if (!IntersectRayWithPlane(near_point, far_point, centre, planeNormal, hit))
        return false;
    float const radius = drawnDiameter * 0.5f;
    int32_t const inside = Vec3fDistance(hit, centre) <= radius ? 1 : 2;
    int32_t const before = mode;
    float old_end2[3];
    Vec3fCopy(lineEnd2, old_end2);

    if (!placed || placementGrabbed) {
        mode = inside;
        float u[3];
        Vec3fDirection(centre, hit, u);
        Vec3fScale(u, radius, u);
        Vec3fAdd(centre, u, lineEnd1);
        if (inside == 1)
            Vec3fSub(centre, u, lineEnd2);
        else
            Vec3fCopy(hit, lineEnd2);
        if (placementGrabbed) {
            if (before == 2 && mode == 1) {
                textMode = 1;
                Vec3fCopy(centre, textPosition);
            } else if (mode == 2) {
                if (before == 1) {
                    Vec3fCopy(lineEnd2, textPosition);
                } else {
                    float moved[3];
                    Vec3fSub(lineEnd2, old_end2, moved);
                    Vec3fAdd(textPosition, moved, textPosition);
                }
            }
        }
    }
    if (placed && !textGrabbed)
        return false;
    Vec3fCopy(hit, textPosition);
    textMode = inside;
    return false;
}

EAngleDimShape::EAngleDimShape(EDimensionMgr *mgr, EPickItem const &pick1, EPickItem const &pick2)
    : EDimShape(mgr)
{
    textMode = 2;
    mode = 1;
    float a1[3] = {0.0f, 0.0f, 0.0f}, a2[3] = {0.0f, 0.0f, 0.0f};
    float b1[3] = {0.0f, 0.0f, 0.0f}, b2[3] = {0.0f, 0.0f, 0.0f};
    if (pick1.kind == kPickEdge && pick2.kind == kPickEdge) {
        AngleInputFromEdges(pick1, pick2, a1, a2, b1, b2);
    } else if ((pick1.kind == kPickEdge && pick2.kind == kPickFace) ||
               (pick1.kind == kPickFace && pick2.kind == kPickEdge)) {
        if (!AngleInputFromEdgeAndFace(mgr, pick1, pick2, a1, a2, b1, b2)) {
            Vec3fSet(a1, 0.0f, 0.0f, 0.0f);
            Vec3fSet(a2, 0.0f, 0.0f, 0.0f);
            Vec3fSet(b1, 0.0f, 0.0f, 0.0f);
            Vec3fSet(b2, 0.0f, 0.0f, 0.0f);
        }
    }
    AngleOfTwoSegments(a1, a2, b1, b2, &value, vertex, direction1, direction2);
    Vec3fCopy(a1, lineEnd1);
    Vec3fCopy(a2, witnessEnd1);
    Vec3fCopy(b1, lineEnd2);
    Vec3fCopy(b2, witnessEnd2);
    float da[3], db[3];
    Vec3fDirection(a1, a2, da);
    Vec3fDirection(b1, b2, db);
    Vec3fCross(da, db, planeNormal);
}
