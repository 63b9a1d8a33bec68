/*
 * scene_faces.cpp - faces and face edges of bodies, and the exact
 * geometry's holes, read from the segments and user options of the
 * documented layout (docs/document-layout.md, version 2).
 *
 * A face is read whole when it is asked for (a pick asks for one face at
 * a time): its shell's points, what it is exactly and its edges with
 * their points. Edges live once per body, in the body's "edges" segment,
 * so the two faces that meet at an edge answer the same edge.
 */
#include "platform/nevraview/scene_objects.h"

#include <cmath>

#include "platform/nevraview/scene_support.h"

using namespace nevraview;

namespace {

// One tolerance for all point comparisons here, so that closing an edge and finding a point on it
// agree on what counts as the same point.
constexpr int kEqualUlps = 2000;

/* The points of the first polyline of segment. */
std::vector<EGeoPoint> polyline_points(EDbEnSegment const &segment)
{
    // An empty result stands for no manager, no polyline or an unusable count; read_edge then
    // drops the edge.
    std::vector<EGeoPoint> points;
    ITolvarManager *manager = scene_manager();
    std::vector<TC_Key> const lines = scene_items(segment, "polyline");
    if (!manager || lines.empty())
        return points;
    int32_t count = 0;
    manager->TC_Show_Polyline_Count(lines.front(), &count);
    // Bounds the buffer before it is allocated: 1 << 20 is 1,048,576 points, at three floats each.
    if (count <= 0 || count > (1 << 20))
        return points;
    // The coordinates lie flat, x, y, z per point: 4 points need 12 floats, and point 2 is at
    // indices 6 to 8.
    std::vector<float> raw(static_cast<size_t>(count) * 3);
    int32_t written = 0;
    manager->TC_Show_Polyline(lines.front(), &written, raw.data());
    // A written count outside the buffer's range is taken as nothing read, so the loop below never
    // runs past raw.
    if (written < 0 || written > count)
        written = 0;
    for (int32_t i = 0; i < written; ++i)
        points.emplace_back(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]);
    return points;
}

/* The first shell of segment and its point count (-1 and 0 without). */
TC_Key first_shell(EDbEnSegment const &segment, int *count)
{
    *count = 0;
    ITolvarManager *manager = scene_manager();
    std::vector<TC_Key> const shells = scene_items(segment, "shell");
    if (!manager || shells.empty())
        return -1;
    // The point count alone: asking the face-list length of a shell kept
    // as strips would make its whole face list.
    int32_t points = 0;
    manager->TC_Show_Shell_Size(shells.front(), &points, nullptr);
    *count = points > 0 ? points : 0;
    // The key is returned even if the count came out as 0; EScnFace::GetPoint checks both.
    return shells.front();
}

EGeoPoint lerp(EGeoPoint const &a, EGeoPoint const &b, float t)
{
    return EGeoPoint(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

} // namespace

/* ---- EScnFaceEdge ---- */

EGeoPoint EScnFaceEdge::GetPoint(int i) const
{
    // The origin is also a possible real point, so callers should keep i below GetNumberOfPoints()
    // instead of testing the answer.
    if (i < 0 || i >= GetNumberOfPoints())
        return EGeoPoint(0, 0, 0);
    return mPoints[static_cast<size_t>(i)];
}

// An edge typed as a circle whose centre, normal or diameter could not be read was stored as not
// circular, so it is answered here and not by GetAsCircle. On false, line is left untouched.
bool EScnFaceEdge::GetAsLine(EGeoLine &line) const
{
    if (mCircular || mPoints.size() < 2)
        return false;
    line = EGeoLine(mPoints.front(), mPoints.back());
    return true;
}

bool EScnFaceEdge::GetAsCircle(EGeoCircle &circle) const
{
    if (!mCircular)
        return false;
    circle = mCircle;
    return true;
}

// Two points are required, since a single point would equal itself and count as closed.
bool EScnFaceEdge::IsClosed() const
{
    return mPoints.size() >= 2 && mPoints.front().Equals(mPoints.back(), kEqualUlps);
}

// Tries each segment of the polyline and keeps the nearest answer. Squared distances order the
// same way as distances and save the root. On the edge (0,0,0), (10,0,0), (10,10,0), the point
// (12,4,0) is nearest to the second segment, at squared distance 4, and gives (10,4,0).
EGeoPoint EScnFaceEdge::ClosestPointOnEdge(EGeoPoint const &p) const
{
    if (mPoints.empty())
        return p;
    if (mPoints.size() == 1)
        return mPoints.front();
    EGeoPoint best = mPoints.front();
    // Negative means nothing measured yet, so the first segment is taken whatever its distance.
    float bestDistance = -1;
    for (size_t i = 0; i + 1 < mPoints.size(); ++i) {
        EGeoLine const segment(mPoints[i], mPoints[i + 1]);
        EGeoPoint const q = segment.SegmentClosestPointOnLine(p);
        float const d = q.Subtract(p).Length2();
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = q;
        }
    }
    return best;
}

// The tangent is the direction of the nearest segment and points the way the points are stored. At
// a corner both segments are equally near, and the strict comparison keeps the earlier one.
EGeoPoint EScnFaceEdge::GetTangentAtPoint(EGeoPoint const &p) const
{
    if (mPoints.size() < 2)
        return EGeoPoint(0, 0, 0);
    size_t bestSegment = 0;
    float bestDistance = -1;
    for (size_t i = 0; i + 1 < mPoints.size(); ++i) {
        float const d = EGeoLine(mPoints[i], mPoints[i + 1]).SegmentDistanceToPoint2(p);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            bestSegment = i;
        }
    }
    return mPoints[bestSegment + 1].Subtract(mPoints[bestSegment]).Direction();
}

float EScnFaceEdge::Length() const
{
    // Summed in double so that rounding does not build up over many short segments. Writing i + 1
    // < size() rather than i < size() - 1 matters for an empty edge, where the unsigned
    // subtraction would wrap.
    double length = 0;
    for (size_t i = 0; i + 1 < mPoints.size(); ++i)
        length += mPoints[i + 1].Subtract(mPoints[i]).Length();
    return static_cast<float>(length);
}

// Finds the middle by length along the edge, not by point index. With segments of length 2 and 6
// half the length is 4: the first segment uses up 2, and the remaining 2 put the result a third of
// the way along the second.
EGeoPoint EScnFaceEdge::MidPoint() const
{
    if (mPoints.empty())
        return EGeoPoint(0, 0, 0);
    float remaining = Length() * 0.5f;
    for (size_t i = 0; i + 1 < mPoints.size(); ++i) {
        float const step = mPoints[i + 1].Subtract(mPoints[i]).Length();
        // The step > 0 test passes over repeated points and keeps the division from being by zero.
        if (step > 0 && remaining <= step)
            return lerp(mPoints[i], mPoints[i + 1], remaining / step);
        remaining -= step;
    }
    // Reached when all points coincide, or when rounding leaves a little of the half length over.
    return mPoints.back();
}

/* ---- EScnFace ---- */

namespace {

/* The edge of an edge segment ("edge*" below a body's "edges"). */
bool read_edge(EDbEnSegment const &segment, std::vector<EGeoPoint> &points, bool &circular, EGeoCircle &circle)
{
    points = polyline_points(segment);
    if (points.size() < 2)
        return false;
    EString type;
    circular = scene_option(segment, "edgetype", type) && scene_contains(type, "circle");
    if (circular) {
        EGeoPoint centre, normal;
        EString text;
        float diameter = 0;
        // All three options are required, for arcs as well. If one is missing the edge is kept as
        // a plain polyline, so the return is still true.
        if (!scene_point_option(segment, "center", centre) || !scene_point_option(segment, "normal", normal) ||
            !scene_option(segment, "diameter", text) || scene_numbers(text, &diameter, 1) != 1) {
            circular = false;
            return true;
        }
        // On a full circle the first and last points coincide, so three points taken from it would
        // not fix a circle and the stored centre, normal and diameter are used. An arc is built
        // from its first, middle and last points; with 9 points the middle one is index 4.
        if (points.front().Equals(points.back(), kEqualUlps))
            circle = EGeoCircle(centre, normal, diameter);
        else
            circle = EGeoCircle(points.front(), points[points.size() / 2], points.back(), false);
    }
    return true;
}

} // namespace

// Callers may pass any child of a body, as EScnComponent::GetFaces does: one without a "facetype"
// option comes back as an empty face that fails IsValid(). A face whose plane or cylinder data
// cannot be read is still returned with its shell and edges, only without that kind.
EScnFace EScnFace::Read(EDbEnSegment const &segment)
{
    EScnFace face;
    EString type;
    if (!segment.IsValid() || !scene_option(segment, "facetype", type))
        return face;
    face.mSegment = segment;
    face.mShell = first_shell(segment, &face.mPointCount);
    if (scene_contains(type, "plane")) {
        EString text;
        float v[6];
        // The six numbers are a point on the plane and its normal, whose length does not matter:
        // 0, 0, 5, 0, 0, 2 is the plane through (0,0,5) facing along z.
        if (scene_option(segment, "plane", text) && scene_numbers(text, v, 6) == 6) {
            face.mKind = kPlane;
            face.mPlane = EGeoPlane(EGeoPoint(v[0], v[1], v[2]), EGeoPoint(v[3], v[4], v[5]).Direction());
        }
    } else if (scene_contains(type, "cylinder")) {
        EString text;
        float d = 0;
        // The kind is set only once both axis ends and the diameter have been read. The axis
        // members may already be filled when a later option fails, which is why the getters test
        // mKind first.
        if (scene_point_option(segment, "axisstart", face.mAxisStart) &&
            scene_point_option(segment, "axisend", face.mAxisEnd) && scene_option(segment, "diameter", text) &&
            scene_numbers(text, &d, 1) == 1) {
            face.mKind = kCylinder;
            face.mDiameter = d;
            EString hole;
            face.mHole = scene_option(segment, "hole", hole) && scene_flag(hole);
        }
    }
    // Edges: numbers of the segments "edge<n>" in the body's "edges".
    EString list;
    if (scene_option(segment, "edges", list)) {
        // The edges belong to the body, so they are looked up beside the face, under its parent.
        // The list is fetched once for all the numbers.
        std::vector<EDbEnSegment> const all = scene_children(scene_child(segment.GetParent(), "edges"));
        float numbers[256];
        int const n = scene_numbers(list, numbers, 256);
        for (int i = 0; i < n; ++i) {
            // Edge numbers are small whole numbers; others name no edge.
            if (!(numbers[i] >= 0 && numbers[i] < 1e6f) || numbers[i] != std::floor(numbers[i]))
                continue;
            EString name;
            name.Format("edge%d", static_cast<int>(numbers[i]));
            for (EDbEnSegment const &candidate : all) {
                // The whole name must match: a search for part of it would take "edge12" for
                // "edge1".
                if (!(scene_name(candidate) == name))
                    continue;
                EScnFaceEdge edge;
                if (read_edge(candidate, edge.mPoints, edge.mCircular, edge.mCircle)) {
                    // The ID is the key of the shared edge segment, so both faces at an edge
                    // report the same one.
                    edge.mID = candidate.GetID();
                    face.mEdges.push_back(edge);
                }
                break;
            }
        }
    }
    return face;
}

EGeoPoint EScnFace::GetPoint(int i) const
{
    // One point read from the shell: a face may be a body of a million
    // triangles, and a pick asks for one point of it.
    ITolvarManager *manager = scene_manager();
    if (i < 0 || i >= mPointCount || mShell == -1 || !manager)
        return EGeoPoint(0, 0, 0);
    float p[3] = {0, 0, 0};
    int32_t length = 0, none = 0;
    // Asks for one point starting at index i and for no part of the face list; p starts as zeros
    // in case nothing is written.
    manager->TC_Show_Partial_Shell(mShell, i, 1, p, 0, 0, &length, &none);
    return EGeoPoint(p[0], p[1], p[2]);
}

bool EScnFace::GetPlane(EGeoPlane &plane) const
{
    if (mKind != kPlane)
        return false;
    plane = mPlane;
    return true;
}

// Answers the cylinder's circle at the start of its axis, facing the end. An axis from (0,0,0) to
// (0,0,8) with diameter 6 gives a circle about the origin with normal (0,0,1).
bool EScnFace::GetAsCircle(EGeoCircle &circle) const
{
    if (mKind != kCylinder)
        return false;
    circle = EGeoCircle(mAxisStart, mAxisEnd.Subtract(mAxisStart).Direction(), mDiameter);
    return true;
}

bool EScnFace::GetAsHole(EGeoHole &hole) const
{
    if (!IsAHole())
        return false;
    hole = EGeoHole(mAxisStart, mAxisEnd, mDiameter);
    return true;
}

// Tests the stored points first, with the tolerance, and the segments between them only if none
// matched. A point at a corner can lie on several edges, and each is returned as a copy.
std::vector<EScnFaceEdge> EScnFace::GetEdgesFromPoint(EGeoPoint const &p) const
{
    std::vector<EScnFaceEdge> found;
    for (EScnFaceEdge const &edge : mEdges) {
        bool on = false;
        for (int i = 0; i < edge.GetNumberOfPoints() && !on; ++i)
            on = edge.GetPoint(i).Equals(p, kEqualUlps);
        // The distance is squared, so 1e-12 allows a gap of 1e-6.
        for (int i = 0; i + 1 < edge.GetNumberOfPoints() && !on; ++i)
            on = EGeoLine(edge.GetPoint(i), edge.GetPoint(i + 1)).SegmentDistanceToPoint2(p) <= 1e-12f;
        if (on)
            found.push_back(edge);
    }
    return found;
}

/* ---- EScnExactGeo ---- */

EScnExactGeo::EScnExactGeo(EScnScene *scene, EDbEnSegment const &segment) : EScnSegment(scene, segment)
{
    for (EDbEnSegment const &group : scene_children(segment)) {
        if (!scene_contains(scene_name(group), "hole markers"))
            continue;
        for (EDbEnSegment const &marker : scene_children(group)) {
            EGeoPoint start, end;
            EString text;
            float d = 0;
            // A marker missing any of these values, or without a positive diameter, is left out of
            // the list. The marker's segment is kept with the hole so that FindHoleOfSegment can
            // match it by key.
            if (scene_point_option(marker, "axisstart", start) && scene_point_option(marker, "axisend", end) &&
                scene_option(marker, "diameter", text) && scene_numbers(text, &d, 1) == 1 && d > 0)
                mHoles.emplace_back(marker, EGeoHole(start, end, d));
        }
    }
}

// The pointer refers to an element of mHoles, so it is good only while this object lives and the
// list is unchanged. Null means that no hole belongs to the segment.
EScnExactGeoHole const *EScnExactGeo::FindHoleOfSegment(TC_Key segment) const
{
    for (EScnExactGeoHole const &hole : mHoles) {
        if (hole.GetID() == segment)
            return &hole;
    }
    // A marker segment may hold its geometry in subsegments.
    EDbEnSegment s(segment);
    // Climbs from the segment through its parents. For a shell segment two levels below its
    // marker, depths 0 and 1 find nothing and depth 2 matches. The climb ends at this object's own
    // segment, above which no marker lies, or after 8 levels.
    for (int depth = 0; s.IsValid() && depth < 8; ++depth) {
        for (EScnExactGeoHole const &hole : mHoles) {
            if (hole.GetID() == s.GetID())
                return &hole;
        }
        if (s.GetID() == GetID())
            break;
        s = s.GetParent();
    }
    return nullptr;
}
