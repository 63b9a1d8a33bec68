/*
 * measure_geometry.cpp - the Dimension tool's geometry routines.
 *
 * Faces are shells read back from the scene with TC_Show_Shell and held
 * in a small planar-face record: points, loops (outer loops and holes),
 * the unit normal (Newell's sum over the outer loops) and a point of the
 * plane. A shell is planar when every point lies within a small tolerance
 * (relative to its size) of that plane. Distances are computed in doubles.
 *
 * The routines run on a measurement pick, once per mouse move at most, and
 * read a shell afresh per call: its points first, of which a few spread
 * over it tell most curved shells at once, then its face list, the
 * flatness tested on Newell's normal before any loop is built.
 */
#include "redline/dimension/measure_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/vec3f.h"

namespace {

using V = DimVec3;

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.5707963267948966;
/* How near a point must come to a line or plane to lie on it, for sizes
 * up to 1 (larger figures scale it). */
constexpr double kOnTolerance = 0.00001;

V operator+(V a, V b) { return V{a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, double s) { return V{a.x * s, a.y * s, a.z * s}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V a) { return std::sqrt(Dot(a, a)); }
V Unit(V a)
{
    double length = Length(a);
    return length > 0.0 ? a * (1.0 / length) : V{};
}
/* The angle between two directions, 0 to pi; 0 when either has no length. */
double TrueAngle(V a, V b)
{
    V u = Unit(a), v = Unit(b);
    if (Length(u) == 0.0 || Length(v) == 0.0)
        return 0.0;
    return std::acos(std::clamp(Dot(u, v), -1.0, 1.0));
}
/* The foot of p on the line through o along the unit vector d. */
V Projection(V o, V d, V p) { return o + d * Dot(p - o, d); }

/* The point of segment a-b nearest p. */
V ClosestOnSegment(V p, V a, V b)
{
    V d = b - a;
    double len2 = Dot(d, d);
    if (len2 <= 0.0)
        return a;
    double t = std::clamp(Dot(p - a, d) / len2, 0.0, 1.0);
    return a + d * t;
}

/* One face of the model, read back from a shell. */
struct Face {
    bool planar = false;
    std::vector<V> points;
    struct Loop {
        std::vector<int32_t> indices;
        bool hole = false;
    };
    std::vector<Loop> loops;
    V origin;
    V normal;  // unit
};

constexpr int32_t kMaxShellPoints = 1 << 24;

/* Whether four points cannot all lie within `tolerance` of any one plane.
 * A body held between two parallel planes 2 t apart has at most 2 t times
 * its shadow on them as volume, and a tetrahedron's shadow is at most half
 * the sum of its faces' areas: a tetrahedron whose volume exceeds t times
 * that sum (twice over, against rounding) fits no such slab. */
bool StandsOffEveryPlane(V a, V b, V c, V d, double tolerance)
{
    V ab = b - a, ac = c - a, ad = d - a;
    double volume = std::fabs(Dot(ab, Cross(ac, ad))) / 6.0;
    double areas = 0.5 * (Length(Cross(ab, ac)) + Length(Cross(ab, ad)) + Length(Cross(ac, ad)) +
                          Length(Cross(c - b, d - b)));
    return volume > 2.0 * tolerance * areas;
}

/* Whether a few points spread over the shell already show that it is not
 * planar within the tolerance, whatever plane the face would have: a
 * curved shell is told without its face list. */
bool SamplesStandOffEveryPlane(std::vector<float> const &points, int32_t count, double tolerance)
{
    if (count < 4)
        return false;
    auto at = [&](int eighth) {
        size_t i = static_cast<size_t>(static_cast<int64_t>(count - 1) * eighth / 7);
        return Vec3fWiden(&points[3 * i]);
    };
    V p[8];
    for (int k = 0; k < 8; ++k)
        p[k] = at(k);
    int const quads[][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 3, 5, 7}, {0, 1, 4, 6}};
    for (auto const &q : quads)
        if (StandsOffEveryPlane(p[q[0]], p[q[1]], p[q[2]], p[q[3]], tolerance))
            return true;
    return false;
}

/* The type of the object of key as the core names it ("segment",
 * "shell" ...); empty without a graphics manager. */
std::string KeyType(ITolvarManager *m, TC_Key key)
{
    EString type;
    m->TC_Show_Key_Type(key, type);
    char const *text = type.GetAsUTF8();
    return text ? text : "";
}

Face ReadFace(TC_Key key)
{
    Face face;
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || KeyType(m, key) != "shell")
        return face;
    // The points first: their bounds give the tolerance, and a few of them
    // may already show a curved shell, whose face list is then not read.
    int32_t point_count = 0;
    m->TC_Show_Shell_Size(key, &point_count, nullptr);
    if (point_count < 3 || point_count > kMaxShellPoints)
        return face;
    std::vector<float> points(static_cast<size_t>(point_count) * 3);
    int32_t none = 0;
    m->TC_Show_Partial_Shell(key, 0, point_count, points.data(), 0, 0, &none, nullptr);
    V low = Vec3fWiden(&points[0]), high = low;
    for (int32_t i = 1; i < point_count; ++i) {
        V p = Vec3fWiden(&points[static_cast<size_t>(i) * 3]);
        low = V{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = V{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    double tolerance = 1e-5 * std::max(1.0, Length(high - low));
    if (SamplesStandOffEveryPlane(points, point_count, tolerance))
        return face;
    int32_t list_length = 0;
    m->TC_Show_Shell_Size(key, nullptr, &list_length);
    if (list_length < 4 || list_length > 4 * kMaxShellPoints)
        return face;
    std::vector<int32_t> list(static_cast<size_t>(list_length));
    m->TC_Show_Shell(key, nullptr, static_cast<void *>(nullptr), &list_length, list.data());
    auto point = [&](int32_t i) { return Vec3fWiden(&points[static_cast<size_t>(i) * 3]); };
    // The loops are the entries whose indices all name points, of at least
    // two points; a count that runs past the list ends it.
    auto for_each_loop = [&](auto &&visit) {
        for (int32_t i = 0; i < list_length;) {
            int32_t n = list[static_cast<size_t>(i)];
            bool hole = n < 0;
            n = std::abs(n);
            if (n == 0 || n > list_length - i - 1)
                break;
            bool valid = true;
            for (int32_t k = 1; k <= n; ++k) {
                int32_t index = list[static_cast<size_t>(i + k)];
                valid = valid && index >= 0 && index < point_count;
            }
            if (valid && n >= 2)
                visit(&list[static_cast<size_t>(i + 1)], n, hole);
            i += n + 1;
        }
    };
    // Newell's normal over the outer loops: faces that share one plane add
    // up, whatever their shape. The shell's flatness is tested on it before
    // any loop is built.
    V sum;
    for_each_loop([&](int32_t const *indices, int32_t n, bool hole) {
        if (hole)
            return;
        for (int32_t k = 0; k < n; ++k) {
            V a = point(indices[k]);
            V b = point(indices[(k + 1) % n]);
            sum.x += (a.y - b.y) * (a.z + b.z);
            sum.y += (a.z - b.z) * (a.x + b.x);
            sum.z += (a.x - b.x) * (a.y + b.y);
        }
    });
    if (!(Length(sum) > 0.0))
        return face;
    V normal = Unit(sum), origin = point(0);
    for (int32_t i = 0; i < point_count; ++i)
        if (!(std::fabs(Dot(point(i) - origin, normal)) <= tolerance))
            return face;
    face.planar = true;
    face.normal = normal;
    face.origin = origin;
    face.points.reserve(static_cast<size_t>(point_count));
    for (int32_t i = 0; i < point_count; ++i)
        face.points.push_back(point(i));
    for_each_loop([&](int32_t const *indices, int32_t n, bool hole) {
        Face::Loop loop;
        loop.hole = hole;
        loop.indices.assign(indices, indices + n);
        face.loops.push_back(std::move(loop));
    });
    return face;
}

V PlanePointProjection(Face const &face, V p) { return p - face.normal * Dot(p - face.origin, face.normal); }

/* Whether the point q of the face's plane lies inside the face: the
 * even-odd rule over every loop, in the plane's own 2D frame. */
bool InsideFace(Face const &face, V q)
{
    V a = std::fabs(face.normal.x) < 0.9 ? V{1, 0, 0} : V{0, 1, 0};
    V s = Unit(Cross(face.normal, a));
    V t = Cross(face.normal, s);
    double qx = Dot(q - face.origin, s), qy = Dot(q - face.origin, t);
    // Faces of a shell do not overlap: inside any outer loop and outside
    // that face's holes is inside; counting crossings over all loops of a
    // face list gives that for faces and their holes alike.
    bool inside = false;
    for (Face::Loop const &loop : face.loops) {
        size_t n = loop.indices.size();
        if (n < 3)
            continue;
        if (!loop.hole && inside)
            break;
        bool in_loop = false;
        for (size_t k = 0, j = n - 1; k < n; j = k++) {
            V pk = face.points[static_cast<size_t>(loop.indices[k])];
            V pj = face.points[static_cast<size_t>(loop.indices[j])];
            double xk = Dot(pk - face.origin, s), yk = Dot(pk - face.origin, t);
            double xj = Dot(pj - face.origin, s), yj = Dot(pj - face.origin, t);
            if ((yk > qy) != (yj > qy) && qx < (xj - xk) * (qy - yk) / (yj - yk) + xk)
                in_loop = !in_loop;
        }
        if (loop.hole) {
            if (in_loop && inside)
                inside = false;
        } else if (in_loop) {
            inside = true;
        }
    }
    return inside;
}

/* The face's point nearest p: its foot on the plane when that lies in the
 * face, else the nearest point of the loops' edges. */
V ClosestPoint(Face const &face, V p)
{
    V q = PlanePointProjection(face, p);
    if (InsideFace(face, q))
        return q;
    V best = face.points[0];
    double best_distance = Length(best - p);
    for (Face::Loop const &loop : face.loops) {
        size_t n = loop.indices.size();
        for (size_t k = 0; k < n; ++k) {
            V a = face.points[static_cast<size_t>(loop.indices[k])];
            V b = face.points[static_cast<size_t>(loop.indices[(k + 1) % n])];
            V c = ClosestOnSegment(p, a, b);
            double d = Length(c - p);
            if (d < best_distance) {
                best_distance = d;
                best = c;
            }
        }
    }
    return best;
}

/* The edges used by one loop only: the outline of the face and of its
 * holes, in loop order. */
std::vector<std::pair<V, V>> Boundary(Face const &face)
{
    std::map<std::pair<int32_t, int32_t>, int> uses;
    for (Face::Loop const &loop : face.loops) {
        size_t n = loop.indices.size();
        for (size_t k = 0; k < n; ++k) {
            int32_t a = loop.indices[k], b = loop.indices[(k + 1) % n];
            if (a != b)
                ++uses[std::minmax(a, b)];
        }
    }
    std::vector<std::pair<V, V>> edges;
    for (Face::Loop const &loop : face.loops) {
        size_t n = loop.indices.size();
        for (size_t k = 0; k < n; ++k) {
            int32_t a = loop.indices[k], b = loop.indices[(k + 1) % n];
            if (a != b && uses[std::minmax(a, b)] == 1)
                edges.emplace_back(face.points[static_cast<size_t>(a)], face.points[static_cast<size_t>(b)]);
        }
    }
    return edges;
}

/* The net modelling matrix of the segment key (row vectors, translation in
 * elements 12 to 14); false when key names no segment. */
bool NetMatrix(TC_Key key, float *matrix)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || KeyType(m, key) != "segment")
        return false;
    static float const kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(matrix, kIdentity, sizeof kIdentity);
    m->TC_Open_Segment_By_Key(key);
    m->TC_Show_Net_Modelling_Matrix(matrix);
    m->TC_Close_Segment();
    return true;
}

/* A plane given by a point and a unit normal. */
struct Plane {
    V origin;
    V normal;
};

Plane PlaneToWorld(Face const &face, TC_Key model)
{
    float o[3], e[3];
    Vec3fNarrow(face.origin, o);
    Vec3fNarrow(face.origin + face.normal, e);
    SegmentToWorld(model, o);
    SegmentToWorld(model, e);
    V origin = Vec3fWiden(o);
    return Plane{origin, Unit(Vec3fWiden(e) - origin)};
}

} // namespace

void SegmentToWorld(TC_Key key, float *p)
{
    float m[16];
    if (!NetMatrix(key, m))
        return;
    float x = p[0], y = p[1], z = p[2];
    p[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    p[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    p[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

void WorldToSegment(TC_Key key, float *p)
{
    float m[16];
    if (!NetMatrix(key, m))
        return;
    // Rows of the linear part: q = p x L + t, so p = (q - t) x L^-1.
    double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (std::fabs(det) < 1e-12)
        return;
    double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                     (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                     (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    double x = p[0] - m[12], y = p[1] - m[13], z = p[2] - m[14];
    p[0] = static_cast<float>(x * inv[0] + y * inv[3] + z * inv[6]);
    p[1] = static_cast<float>(x * inv[1] + y * inv[4] + z * inv[7]);
    p[2] = static_cast<float>(x * inv[2] + y * inv[5] + z * inv[8]);
}

void AngleOfTwoSegments(float const *a1, float const *a2, float const *b1, float const *b2, float *angle,
                        float *vertex, float *u, float *v)
{
    V p1 = Vec3fWiden(a1), p2 = Vec3fWiden(a2), q1 = Vec3fWiden(b1), q2 = Vec3fWiden(b2);
    V da = p2 - p1, db = q2 - q1;
    V corner;
    // The two lines meet when they are not parallel and their nearest
    // points coincide (to a tolerance relative to the segments' size).
    V n = Cross(da, db);
    double scale = std::max({Length(da), Length(db), 1e-12});
    if (Length(n) > 1e-9 * scale * scale) {
        V w = p1 - q1;
        double aa = Dot(da, da), bb = Dot(da, db), cc = Dot(db, db), dd = Dot(da, w), ee = Dot(db, w);
        double denom = aa * cc - bb * bb;
        double s = (bb * ee - cc * dd) / denom, t = (aa * ee - bb * dd) / denom;
        V ca = p1 + da * s, cb = q1 + db * t;
        if (Length(ca - cb) <= 1e-5 * scale) {
            corner = (ca + cb) * 0.5;
            *angle = static_cast<float>(TrueAngle(da, db));
            Vec3fNarrow(corner, vertex);
        }
    }
    V far_a = Length(p1 - corner) > Length(p2 - corner) ? p1 : p2;
    V far_b = Length(q1 - corner) > Length(q2 - corner) ? q1 : q2;
    V du = Unit(far_a - corner), dv = Unit(far_b - corner);
    Vec3fNarrow(du, u);
    Vec3fNarrow(dv, v);
    *angle = static_cast<float>(TrueAngle(du, dv));
}

bool EdgePairAngle(float const *a1, float const *a2, float const *b1, float const *b2, float *angle,
                   bool *coplanar_not_parallel)
{
    V p1 = Vec3fWiden(a1), q1 = Vec3fWiden(b1);
    V ua = Unit(Vec3fWiden(a2) - p1), ub = Unit(Vec3fWiden(b2) - q1);
    bool parallel = Length(Cross(ua, ub)) < 0.001;
    // Parallel lines always share a plane; others do when the second
    // line's point lies in the plane the two directions span.
    bool coplanar = parallel;
    if (!parallel) {
        double scale = std::max({Length(Vec3fWiden(a2) - p1), Length(Vec3fWiden(b2) - q1), Length(q1 - p1), 1.0});
        coplanar = std::fabs(Dot(q1 - p1, Unit(Cross(ua, ub)))) <= 1e-5 * scale;
    }
    *coplanar_not_parallel = coplanar && !parallel;
    if (Length(ua) == 0.0 || Length(ub) == 0.0 || !*coplanar_not_parallel)
        return false;
    *angle = static_cast<float>(TrueAngle(ua, ub));
    return true;
}

bool EdgeFaceAngle(float const *e1, float const *e2, TC_Key shell, float *angle)
{
    Face face = ReadFace(shell);
    if (!face.planar)
        return false;
    V edge = Vec3fWiden(e2) - Vec3fWiden(e1);
    // The angle between the edge's line and the normal's line, whichever
    // way the edge was drawn: an edge pointing into the face measures as
    // one pointing out of it.
    double between = TrueAngle(face.normal, edge);
    double acute = std::min(between, kPi - between);
    double value = kHalfPi - acute;
    *angle = static_cast<float>(value);
    return std::fabs(value) > 1e-6;
}

bool FaceFaceAngle(TC_Key shell1, TC_Key model1, TC_Key shell2, TC_Key model2, float *angle)
{
    Face face1 = ReadFace(shell1), face2 = ReadFace(shell2);
    if (!face1.planar || !face2.planar)
        return false;
    Plane plane1 = PlaneToWorld(face1, model1), plane2 = PlaneToWorld(face2, model2);
    double value = TrueAngle(plane1.normal, plane2.normal * -1.0);
    *angle = static_cast<float>(value);
    return value > 0.0;
}

bool ClosestPointOnShell(float const *p, TC_Key shell, float *q, float *distance)
{
    Face face = ReadFace(shell);
    if (!face.planar)
        return false;
    V point = Vec3fWiden(p);
    V nearest = ClosestPoint(face, point);
    *distance = static_cast<float>(Length(point - nearest));
    Vec3fNarrow(nearest, q);
    return true;
}

bool PointToFace(float const *p, TC_Key shell, float *a, float *b, float *distance)
{
    Face face = ReadFace(shell);
    if (!face.planar)
        return false;
    V point = Vec3fWiden(p);
    V foot = PlanePointProjection(face, point);
    V nearest = ClosestPoint(face, point);
    *distance = static_cast<float>(Length(point - foot));
    Vec3fNarrow(foot, a);
    Vec3fNarrow(nearest, b);
    return true;
}

bool EdgeToFace(float const *e1, float const *e2, TC_Key shell, float *face_point, float *edge_point,
                float *further_point, float *distance)
{
    Face face = ReadFace(shell);
    if (!face.planar)
        return false;
    V p1 = Vec3fWiden(e1), p2 = Vec3fWiden(e2);
    if (std::fabs(Dot(Unit(p2 - p1), face.normal)) >= 0.00001)
        return false;
    // Every point of an edge parallel to the plane is as far from it: the
    // point measured from is the one facing the middle of the face.
    V centre;
    for (V const &p : face.points)
        centre = centre + p;
    centre = centre * (1.0 / static_cast<double>(face.points.size()));
    V c = ClosestOnSegment(centre, p1, p2);
    V nearest = ClosestPoint(face, c);
    V foot = PlanePointProjection(face, c);
    Vec3fNarrow(nearest, face_point);
    Vec3fNarrow(c, edge_point);
    Vec3fNarrow(foot, further_point);
    *distance = static_cast<float>(Length(c - foot));
    return true;
}

bool ClosestShellEdge(TC_Key shell, float const *p, float *a, float *b, float *q, float *distance)
{
    Face face = ReadFace(shell);
    if (!face.planar)
        return false;
    float best = 1000000.0f;
    for (auto const &edge : Boundary(face)) {
        float start[3], end[3], foot[3], d = 0.0f;
        Vec3fNarrow(edge.first, start);
        Vec3fNarrow(edge.second, end);
        PointToEdge(p, start, end, false, foot, &d);
        if (d < best) {
            best = d;
            Vec3fCopy(start, a);
            Vec3fCopy(end, b);
            Vec3fCopy(foot, q);
        }
    }
    *distance = best;
    return true;
}

bool FaceFaceDistance(TC_Key shell1, TC_Key model1, TC_Key shell2, TC_Key model2, float *point1, float *point2,
                      float *distance)
{
    Vec3fSet(point1, 0.0f, 0.0f, 0.0f);
    Vec3fSet(point2, 0.0f, 0.0f, 0.0f);
    *distance = 0.0f;
    Face face1 = ReadFace(shell1), face2 = ReadFace(shell2);
    if (!face1.planar || !face2.planar)
        return false;
    Plane plane1 = PlaneToWorld(face1, model1), plane2 = PlaneToWorld(face2, model2);
    if (std::fabs(Dot(plane1.normal, plane2.normal)) < 0.999)
        return false;
    V on_second = Projection(plane1.origin, plane1.normal, plane2.origin);
    Vec3fNarrow(plane1.origin, point1);
    Vec3fNarrow(on_second, point2);
    *distance = static_cast<float>(Length(on_second - plane1.origin));
    return true;
}

bool PointToEdge(float const *p, float const *a, float const *b, bool unclamped, float *foot, float *distance)
{
    V pa = Vec3fWiden(a), pp = Vec3fWiden(p);
    V d = Vec3fWiden(b) - pa;
    double len = Length(d);
    V u = Unit(d);
    double t = Dot(pp - pa, u);
    if (!unclamped)
        t = std::clamp(t, 0.0, len);
    V f = pa + u * t;
    *distance = static_cast<float>(Length(f - pp));
    Vec3fNarrow(f, foot);
    return true;
}

bool EdgeToEdge(float const *p1, float const *p2, float const *l0, float const *l1, float *c1, float *c2,
                float *distance)
{
    V origin = Vec3fWiden(l0);
    V d = Vec3fWiden(l1) - origin;
    if (Length(d) < 1e-6)
        return false;
    V u = Unit(d);
    V a = Vec3fWiden(p1), b = Vec3fWiden(p2);
    V f1 = Projection(origin, u, a), f2 = Projection(origin, u, b);
    // The offsets of the ends from the line: the edge seen along the line
    // runs from o1 to o2, and its point nearest the line is the point of
    // that run nearest the origin.
    V o1 = a - f1, o2 = b - f2;
    double n1 = Length(o1), n2 = Length(o2);
    double scale = std::max({1.0, Length(b - a), n1, n2});
    V run = o2 - o1;
    double run2 = Dot(run, run);
    if (run2 <= 1e-24 * scale * scale) {
        // Parallel to the line: every point is as far; an edge on the line
        // gives its first end, one beside it the nearer end (the second
        // on a tie).
        if (n1 <= kOnTolerance * scale) {
            Vec3fNarrow(a, c1);
            Vec3fNarrow(a, c2);
            *distance = 0.0f;
        } else if (n2 > n1) {
            Vec3fNarrow(a, c1);
            Vec3fNarrow(f1, c2);
            *distance = static_cast<float>(n1);
        } else {
            Vec3fNarrow(b, c1);
            Vec3fNarrow(f2, c2);
            *distance = static_cast<float>(n2);
        }
        return true;
    }
    double t = std::clamp(-Dot(o1, run) / run2, 0.0, 1.0);
    V on_edge = a + (b - a) * t;
    V on_line = Projection(origin, u, on_edge);
    double gap = Length(on_edge - on_line);
    if (gap <= kOnTolerance * scale) {
        // The edge meets the line: the meeting point on both.
        Vec3fNarrow(on_edge, c1);
        Vec3fNarrow(on_edge, c2);
        *distance = 0.0f;
        return true;
    }
    Vec3fNarrow(on_edge, c1);
    Vec3fNarrow(on_line, c2);
    *distance = static_cast<float>(gap);
    return true;
}

bool NormalOfTwoVectors(float const *u, float const *v, float *n)
{
    Vec3fCross(u, v, n);
    return Vec3fLength(n) >= 1e-6f;
}

bool PlaneProbe(TolvarView *view, TC_Key pick_segment, float const *a, float const *b, float *normal)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!view || !m)
        return false;
    TC_Key scene = view->GetSceneKey(), view_key = view->GetViewKey();
    float near_point[3] = {a[0], a[1], a[2] - 1000.0f}, far_point[3] = {a[0], a[1], a[2]};
    float window[3] = {0.0f, 0.0f, 0.0f};
    m->TC_Open_Segment_By_Key(scene);
    bool converted = m->TC_Compute_Coordinates(".", "outer window", near_point, "world", near_point) != 0 &&
                     m->TC_Compute_Coordinates(".", "outer window", far_point, "world", far_point) != 0 &&
                     m->TC_Compute_Coordinates(".", "world", a, "outer window", window) != 0;
    m->TC_Close_Segment();
    if (!converted)
        return false;
    V dir = Unit(Vec3fWiden(far_point) - Vec3fWiden(near_point));

    m->TC_Open_Segment_By_Key(view_key);
    m->TC_Set_Driver_Options("selection proximity=0.3");
    m->TC_Set_Heuristics("related selection limit=9");
    m->TC_Set_Selectability("everything=off");
    m->TC_Close_Segment();
    m->TC_Open_Segment_By_Key(pick_segment);
    m->TC_Set_Selectability("everything=off, faces=!");
    m->TC_Set_Rendering_Options("attribute lock=selectability");
    m->TC_Close_Segment();

    bool found = false;
    if (window[0] >= -1.0001f && window[0] <= 1.0001f && window[1] >= -1.0001f && window[1] <= 1.0001f) {
        m->TC_Open_Segment_By_Key(view_key);
        int32_t hits = m->TC_Compute_Selection(".", ".", "v", window[0], window[1]);
        m->TC_Close_Segment();
        double best = 0.0;
        for (bool more = hits > 0; more; more = m->TC_Find_Related_Selection() != 0) {
            int32_t depth = 0;
            m->TC_Show_Selection_Keys_Count(&depth);
            if (depth < 2)
                continue;
            std::vector<TC_Key> keys(static_cast<size_t>(depth));
            m->TC_Show_Selection_Keys(&depth, keys.data());
            if (KeyType(m, keys[0]) != "shell")
                continue;
            Face face = ReadFace(keys[0]);
            if (!face.planar)
                continue;
            // The shell's points are in its owner's coordinates: its plane
            // is carried to the world before the points are tested.
            Plane plane = PlaneToWorld(face, keys[1]);
            V pa = Vec3fWiden(a), pb = Vec3fWiden(b);
            double scale = std::max(1.0, Length(pa - plane.origin));
            if (std::fabs(Dot(pa - plane.origin, plane.normal)) >= 0.00001 * scale ||
                std::fabs(Dot(pb - plane.origin, plane.normal)) >= 0.00001 * scale)
                continue;
            double facing = std::fabs(Dot(plane.normal, dir));
            if (facing > best) {
                best = facing;
                Vec3fNarrow(plane.normal, normal);
                found = true;
            }
        }
    }

    m->TC_Open_Segment_By_Key(pick_segment);
    m->TC_UnSet_One_Rendering_Option("attribute lock");
    m->TC_UnSet_Selectability();
    m->TC_Close_Segment();
    m->TC_Open_Segment_By_Key(view_key);
    m->TC_UnSet_Selectability();
    m->TC_Close_Segment();
    return found;
}

void ProjectIntoPlane(float const *p, float const *o, float const *n, float *out)
{
    V pp = Vec3fWiden(p), nn = Vec3fWiden(n);
    double t = Dot(pp - Vec3fWiden(o), nn);
    Vec3fNarrow(pp - nn * t, out);
}

void ArrowHeadReference(float const *u, float *reference)
{
    float ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
    Vec3fSet(reference, 1.0f, 0.0f, 0.0f);
    if (ax >= ay && az >= ay)
        Vec3fSet(reference, 0.0f, 1.0f, 0.0f);
    // Tested after the y case on purpose: an axis direction equally far
    // from y and z takes z.
    if (ax >= az && ay >= az)
        Vec3fSet(reference, 0.0f, 0.0f, 1.0f);
}

void InsertArrowHead3D(float const *tip, float const *base, float width)
{
    ITolvarManager *m = TolvarUtils::Manager();
    float u[3];
    Vec3fSub(base, tip, u);
    if (!m || Vec3fLength(u) < 1e-6f)
        return;
    Vec3fNormalize(u, u);
    float r[3], p[3], q[3];
    ArrowHeadReference(u, r);
    Vec3fCross(u, r, p);
    Vec3fNormalize(p, p);
    Vec3fCross(u, p, q);
    Vec3fNormalize(q, q);
    float h = width * 0.5f;
    for (float const *side : {p, q}) {
        float plus[3], minus[3], offset[3];
        Vec3fScale(side, h, offset);
        Vec3fAdd(base, offset, plus);
        Vec3fSub(base, offset, minus);
        float first[9] = {plus[0], plus[1], plus[2], tip[0], tip[1], tip[2], minus[0], minus[1], minus[2]};
        float second[9] = {minus[0], minus[1], minus[2], tip[0], tip[1], tip[2], plus[0], plus[1], plus[2]};
        m->TC_Insert_Polygon(3, first);
        m->TC_Insert_Polygon(3, second);
    }
}

namespace {

/* Two vectors perpendicular to axis and to each other, of the given
 * length. */
void AxisFrame(float const *axis, float length, float *p, float *q)
{
    float k[3] = {axis[0] + 0.5f, axis[1], axis[2]};
    if (axis[1] == 0.0f && axis[2] == 0.0f)
        k[1] += 0.5f;
    Vec3fCross(k, axis, p);
    Vec3fCross(p, axis, q);
    Vec3fNormalize(p, p);
    Vec3fNormalize(q, q);
    Vec3fScale(p, length, p);
    Vec3fScale(q, length, q);
}

} // namespace

void InsertCircleAboutAxis(float const *centre, float const *axis, float radius)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    float p[3], q[3];
    AxisFrame(axis, radius, p, q);
    float mp[3], mq[3], np[3], nq[3];
    Vec3fAdd(centre, p, mp);
    Vec3fAdd(centre, q, mq);
    Vec3fSub(centre, p, np);
    Vec3fSub(centre, q, nq);
    m->TC_Insert_Circular_Arc(mp, mq, np);
    m->TC_Insert_Circular_Arc(np, nq, mp);
}

void InsertCrossAboutAxis(float const *centre, float const *axis, float size)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return;
    float p[3], q[3];
    AxisFrame(axis, size * 0.5f, p, q);
    m->TC_Insert_Line(centre[0] + p[0], centre[1] + p[1], centre[2] + p[2], centre[0] - p[0], centre[1] - p[1],
                   centre[2] - p[2]);
    m->TC_Insert_Line(centre[0] + q[0], centre[1] + q[1], centre[2] + q[2], centre[0] - q[0], centre[1] - q[1],
                   centre[2] - q[2]);
}
