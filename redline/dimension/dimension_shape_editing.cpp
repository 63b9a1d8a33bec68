/*
 * dimension_shape_editing.cpp - the drawn dimensions while they are edited:
 * their select dots and their redraw at a new dimension size.
 */
#include "redline/dimension/dimension_shapes.h"

#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/pick_item.h"
#include "redline/dimension/vec3f.h"

namespace {

/* Witness lines run this many dimension sizes beyond the dimension line. */
constexpr float kWitnessOvershoot = 0.6f;

char const *const kDotSegments[] = {"placementselectdots", "textselectdots"};

}  // namespace

void EDimShape::SetSelected(bool show)
{
    // Set before Draw, which reads the flag to decide whether to insert the dots. Hiding needs no
    // redraw: deleting the dot parts is enough.
    selected = show;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || drawingKey == -1)
        return;
    if (show) {
        Draw();
        m->TC_Open_Segment_By_Key(drawingKey);
        for (char const *name : kDotSegments) {
            // A hole draws no text dot and a null shape no dots, so a part may be absent.
            if (!TolvarUtils::SegmentExists(name))
                continue;
            m->TC_Open_Segment(name);
            m->TC_Set_Rendering_Options("attribute lock = color");
            m->TC_Set_Visibility("edges=on, faces=on");
            m->TC_Set_Color("edges=gray, faces=yellow");
            m->TC_Close_Segment();
        }
        m->TC_Close_Segment();
        return;
    }
    m->TC_Open_Segment_By_Key(drawingKey);
    for (char const *name : kDotSegments)
        if (TolvarUtils::SegmentExists(name))
            m->TC_Delete_Segment(name);
    m->TC_Close_Segment();
}

void EDimShape::Refresh()
{
    Draw();
}

void EAngleDimShape::Refresh()
{
    // Quadrant 1 (+, +), 2 (-, +), 3 (-, -), 4 (+, -).
    float const sign1 = (mode == 2 || mode == 3) ? -1.0f : 1.0f;
    float const sign2 = (mode == 3 || mode == 4) ? -1.0f : 1.0f;
    // The arc's radius plus the overshoot: radius 10 and size 2 give 10 + 0.6 * 2 = 11.2 from the
    // vertex. That distance holds for unit directions; they are not normalised here.
    float const r = Vec3fDistance(lineEnd1, vertex) + kWitnessOvershoot * Size();
    for (int i = 0; i < 3; ++i) {
        witnessEnd1[i] = vertex[i] + sign1 * r * direction1[i];
        witnessEnd2[i] = vertex[i] + sign2 * r * direction2[i];
    }
    Draw();
}

void EDistanceDimShape::SetWitnessEnds(float const *offset1, float const *offset2)
{
    float const s = Size();
    auto witness_end = [s](float const *point, float const *offset, float const *line_end, float *out) {
        float const length = Vec3fLength(offset);
        // A dimension line through the measured point gives no direction to extend and would mean
        // dividing by almost zero, so the witness line stops at the line end. The negated test
        // sends a NaN length here too.
        if (!(length > 0.0001f)) {
            Vec3fCopy(line_end, out);
            return;
        }
        // With an offset of length 4 and size 2 the stretch is 0.6 * 2 / 4 + 1 = 1.3, so the end
        // lies 5.2 from the point, 1.2 past the dimension line.
        float const stretch = kWitnessOvershoot * s / length + 1.0f;
        for (int i = 0; i < 3; ++i)
            out[i] = point[i] + offset[i] * stretch;
    };
    witness_end(point1, offset1, lineEnd1, witnessEnd1);
    witness_end(point2, offset2, lineEnd2, witnessEnd2);
}

void EDistanceDimShape::Refresh()
{
    float offset1[3], offset2[3];
    Vec3fSub(lineEnd1, point1, offset1);
    Vec3fSub(lineEnd2, point2, offset2);
    SetWitnessEnds(offset1, offset2);
    Draw();
}

void ViewDirectionInWorld(EDimensionMgr const *mgr, float *direction)
{
    Vec3fSet(direction, 0.0f, 0.0f, -1.0f);
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !mgr || !mgr->view)
        return;
    // Two window points at one x and y but different depths, carried into world coordinates,
    // differ by the line of sight.
    float near[3] = {0.0f, 0.0f, 0.0f};
    float far[3] = {0.0f, 0.0f, -1000.0f};
    m->TC_Open_Segment_By_Key(mgr->view->GetSceneKey());
    m->TC_Compute_Coordinates(".", "outer window", near, "world", near);
    m->TC_Compute_Coordinates(".", "outer window", far, "world", far);
    m->TC_Close_Segment();
    float d[3];
    Vec3fSub(far, near, d);
    if (Vec3fLength(d) > 0.0f)
        Vec3fNormalize(d, direction);
}

EDistanceDimShape::EDistanceDimShape(EDimensionMgr *mgr, float const *p1, float const *p2, float value)
    : EDimShape(mgr), value(value)
{
    Vec3fCopy(p1, point1);
    Vec3fCopy(p2, point2);
    Vec3fSub(p2, p1, measuredDirection);
    Vec3fCopy(p1, witnessEnd1);
    Vec3fCopy(p2, witnessEnd2);
    Vec3fCopy(p1, lineEnd1);
    Vec3fCopy(p2, lineEnd2);
    ViewDirectionInWorld(mgr, planeNormal);
    mode = 2;
}

void EDistanceDimShape::SetPlaneNormal(float const *candidate)
{
    float n[3], d[3];
    if (!(Vec3fLength(candidate) > 0.0f) || !(Vec3fLength(measuredDirection) > 0.0f))
        return;
    Vec3fNormalize(candidate, n);
    Vec3fNormalize(measuredDirection, d);
    // A normal along the measured direction would leave that direction outside the plane, so such
    // a candidate is dropped and the old normal stays. An accepted one is stored at its own
    // length.
    if (std::fabs(Vec3fDot(n, d)) < 1.0f)
        Vec3fCopy(candidate, planeNormal);
}

EHoleDimShape::EHoleDimShape(EDimensionMgr *mgr, EPickItem const &hole) : EDimShape(mgr)
{
    scaleFactor = hole.hole.factor;
    // FormatValue multiplies the factor back in: diameter 10 at factor 2 is stored as 5 and shown
    // as 5 * 2 = 10.
    drawnDiameter = scaleFactor != 0.0f ? hole.hole.diameter / scaleFactor : hole.hole.diameter;
    Vec3fCopy(hole.hole.centre, centre);
    Vec3fCopy(hole.hole.axis, planeNormal);
    mode = 1;
    textMode = 1;
}

int32_t EAngleDimShape::AngleQuadrant(float const *h_point) const
{
    double const pi = 3.14159265358979323846;
    float n[3], y[3], rel[3], h[3];
    Vec3fCross(direction1, direction2, n);
    // y is direction1 turned towards direction2 in their plane. It is not of unit length, which
    // skews alpha and beta but keeps their order and the half turns, and the tests below need no
    // more.
    Vec3fCross(n, direction1, y);
    Vec3fSub(h_point, vertex, rel);
    if (Vec3fLength(rel) > 0.0f)
        Vec3fNormalize(rel, h);
    else
        Vec3fCopy(rel, h);
    double alpha = std::atan2(double(Vec3fDot(h, y)), double(Vec3fDot(h, direction1)));
    double beta = std::atan2(double(Vec3fDot(direction2, y)), double(Vec3fDot(direction2, direction1)));
    if (beta < 0.0) {
        alpha = -alpha;
        beta = -beta;
    }
    if (alpha < 0.0)
        alpha += 2.0 * pi;
    // With 60 degrees between the directions the bounds are 60, 180 and 240: a point at 30 gives
    // 1, at 100 gives 2, at 200 gives 3 and at 300 gives 4.
    if (alpha < beta)
        return 1;
    if (alpha < pi)
        return 2;
    if (alpha < beta + pi)
        return 3;
    return 4;
}
