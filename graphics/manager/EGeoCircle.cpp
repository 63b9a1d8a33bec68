/*
 * EGeoCircle.cpp - circles and arcs: construction from three points, angles,
 * nearest points, line intersection and fitting a circle to picked points.
 *
 * Relies on EGeoPoint, EGeoLine and EGeoPlane. Intermediate results are
 * formed in double precision and stored as float. The fit runs once per pick
 * on a few dozen points, so it favours robust statistics (mode or median of
 * candidate centres) over speed.
 */
#include "graphics/manager/EGeoCircle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
/* 2 pi rounded to float, the total angle of a complete circle. */
constexpr float two_pi_float = 6.2831855f;
constexpr double inverse_two_pi = 0.15915494309189535;
constexpr float parallel_tolerance = 0.0001f;
constexpr int point_ulps = 2000;
/* How far apart the two bisectors of three points may pass and still meet. */
constexpr float three_point_tolerance = 0.001f;
/* How far apart two chord bisectors of a fit may pass and still meet. */
constexpr float fit_bisector_tolerance = 0.01f;
/* Fewer equal candidates than this make the fit take the median instead of
 * the mode. */
constexpr int fit_minimum_count = 4;
/* A line counts as lying in the circle's plane when its end points are
 * within this fraction of the figure's extent from the plane. */
constexpr double plane_fraction = 0.00001;

bool finite_point(EGeoPoint const &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/* The angle of v about up measured from u, folded into 0 .. 2 pi. */
double full_turn_angle(EGeoPoint const &u, EGeoPoint const &v, EGeoPoint const &up)
{
    double a = u.AngleTo(v, up);
    if (a < 0.0)
        a += two_pi;
    return a;
}

} // namespace

EGeoCircle::EGeoCircle()
    : m_center(), m_up(0.0f, 0.0f, 1.0f), m_diameter(0.0f), m_complete(true), m_p1(), m_p2(), m_p3()
{
}

EGeoCircle::EGeoCircle(EGeoPoint const &centre, float diameter) : EGeoCircle()
{
    m_center = centre;
    m_diameter = diameter;
    EGeoPoint q4;
    GetFourPointsOnCircle(m_p1, m_p2, m_p3, q4);
}

EGeoCircle::EGeoCircle(EGeoPoint const &centre, EGeoPoint const &up, float diameter) : EGeoCircle()
{
    m_center = centre;
    m_up = up.Direction();
    m_diameter = diameter;
    EGeoPoint q4;
    GetFourPointsOnCircle(m_p1, m_p2, m_p3, q4);
}

EGeoCircle::EGeoCircle(EGeoPoint const &p1, EGeoPoint const &p2, EGeoPoint const &p3, bool complete)
    : EGeoCircle()
{
    SetFromThreePoints(p1, p2, p3, complete);
}

EGeoPoint EGeoCircle::GetCenter() const { return m_center; }
void EGeoCircle::SetCenter(EGeoPoint const &centre) { m_center = centre; }
EGeoPoint EGeoCircle::GetUpVector() const { return m_up; }
void EGeoCircle::SetUpVector(EGeoPoint const &v) { m_up = v.Direction(); }
float EGeoCircle::GetDiameter() const { return m_diameter; }
void EGeoCircle::SetDiameter(float diameter) { m_diameter = diameter; }
float EGeoCircle::GetRadius() const { return m_diameter * 0.5f; }
void EGeoCircle::SetRadius(float radius) { m_diameter = radius * 2.0f; }
bool EGeoCircle::IsCompleteCircle() const { return m_complete; }

void EGeoCircle::GetThreePoints(EGeoPoint &p1, EGeoPoint &p2, EGeoPoint &p3) const
{
    p1 = m_p1;
    p2 = m_p2;
    p3 = m_p3;
}

void EGeoCircle::ClearZCoord() { m_center.z = 0.0f; }

EGeoPlane EGeoCircle::GetPlane() const { return EGeoPlane(m_center, m_up); }

void EGeoCircle::SetFromThreePoints(EGeoPoint const &p1, EGeoPoint const &p2, EGeoPoint const &p3,
                                    bool complete)
{
    EGeoPoint const normal = p1.Subtract(p2).Cross(p3.Subtract(p2));
    EGeoPoint const up = normal.Direction();
    /* Collinear or coincident points leave no plane and no bisector
     * direction; the circle keeps its state rather than taking NaNs. */
    if (up.Length2() == 0.0f)
        return;

    EGeoPoint const m1 = p1.Add(p2).Scale(0.5f);
    EGeoPoint const m2 = p2.Add(p3).Scale(0.5f);
    EGeoLine const bisector1(m1, m1.Add(p2.Subtract(p1).Cross(up)));
    EGeoLine const bisector2(m2, m2.Add(p3.Subtract(p2).Cross(up)));

    EGeoPoint centre = m_center;
    bisector1.FindIntersection(bisector2, centre, three_point_tolerance);
    float const diameter = 2.0f * centre.Subtract(p1).Length();
    if (!finite_point(centre) || !std::isfinite(diameter))
        return;

    m_complete = complete;
    m_p1 = p1;
    m_p2 = p2;
    m_p3 = p3;
    m_up = up;
    m_center = centre;
    m_diameter = diameter;
}

float EGeoCircle::GetTotalAngle() const
{
    if (m_complete)
        return two_pi_float;
    EGeoPoint const u = m_p1.Subtract(m_center);
    double const a = full_turn_angle(u, m_p2.Subtract(m_center), m_up);
    double const b = full_turn_angle(u, m_p3.Subtract(m_center), m_up);
    return static_cast<float>(b >= a ? b : two_pi - b);
}

float EGeoCircle::GetPerimeterLength() const
{
    if (m_complete)
        return static_cast<float>(m_diameter * pi);
    return static_cast<float>(GetTotalAngle() * inverse_two_pi * m_diameter * pi);
}

EGeoPoint EGeoCircle::GetMidPoint() const
{
    if (m_complete)
        return m_p1;

    EGeoPoint const u = m_p1.Subtract(m_center).Direction();
    EGeoPoint const w = u.Cross(m_up).Direction();
    /* w points a quarter turn from u in the sense in which angles about the
     * up vector grow. The arc runs in that sense when the second point comes
     * before the third; otherwise it runs the other way round and so must
     * the half-way turn. */
    EGeoPoint const v = m_p1.Subtract(m_center);
    double const a = full_turn_angle(v, m_p2.Subtract(m_center), m_up);
    double const b = full_turn_angle(v, m_p3.Subtract(m_center), m_up);
    double const sense = b >= a ? 1.0 : -1.0;

    double const theta = GetTotalAngle() * 0.5;
    double const r = m_diameter * 0.5;
    double const cu = r * std::cos(theta);
    double const cw = sense * r * std::sin(theta);
    return EGeoPoint(static_cast<float>(m_center.x + u.x * cu + w.x * cw),
                     static_cast<float>(m_center.y + u.y * cu + w.y * cw),
                     static_cast<float>(m_center.z + u.z * cu + w.z * cw));
}

void EGeoCircle::GetFourPointsOnCircle(EGeoPoint &q1, EGeoPoint &q2, EGeoPoint &q3, EGeoPoint &q4) const
{
    EGeoPoint v = m_up.Add(EGeoPoint(0.5f, 0.0f, 0.0f));
    if (v.IsParallelTo(m_up, parallel_tolerance))
        v.y += 0.5f;
    EGeoPoint const u = v.Cross(m_up).Direction();
    EGeoPoint const w = u.Cross(m_up).Direction();
    float const r = m_diameter * 0.5f;
    q1 = m_center.Add(u.Scale(r));
    q2 = m_center.Add(w.Scale(r));
    q3 = m_center.Subtract(u.Scale(r));
    q4 = m_center.Subtract(w.Scale(r));
}

EGeoPoint EGeoCircle::ClosestPointOnCircle(EGeoPoint const &p) const
{
    EGeoPoint const projected = GetPlane().ProjectPointOnPlane(p);
    EGeoPoint const dir = projected.Subtract(m_center).Direction();
    return m_center.Add(dir.Scale(m_diameter * 0.5f));
}

EGeoPoint EGeoCircle::GetTangentAtPoint(EGeoPoint const &p) const
{
    return m_up.Cross(ClosestPointOnCircle(p).Subtract(m_center)).Direction();
}

int EGeoCircle::GetIntersectionWithLine(EGeoLine const &line, EGeoPoint &out1, EGeoPoint &out2)
{
    EGeoPoint const start = line.GetStart();
    EGeoPoint const end = line.GetEnd();
    /* A line without length, or a circle without a plane, has nothing to
     * intersect. */
    if (line.Length2() == 0.0f || m_up.Length2() == 0.0f)
        return 0;

    /* Axes of the circle's plane; a circle facing along z uses the x and y
     * axes themselves, so that its results are those of a plain 2D
     * computation. */
    EGeoPoint ax(1.0f, 0.0f, 0.0f), ay(0.0f, 1.0f, 0.0f);
    if (!m_up.IsParallelTo(EGeoPoint(0.0f, 0.0f, 1.0f), parallel_tolerance))
        GetPlane().GetTwoAxesOnPlane(ax, ay);

    EGeoPoint const s3 = start.Subtract(m_center);
    EGeoPoint const e3 = end.Subtract(m_center);
    double const r = m_diameter * 0.5;

    /* Only a line that lies in the circle's plane can meet the circle in the
     * sense of this routine. */
    double const extent = std::max({1.0, std::fabs(r), static_cast<double>(s3.Length()),
                                    static_cast<double>(e3.Length())});
    double const bound = plane_fraction * extent;
    if (std::fabs(m_up.Dot(s3)) > bound || std::fabs(m_up.Dot(e3)) > bound)
        return 0;

    double const sx = s3.Dot(ax), sy = s3.Dot(ay);
    double const ex = e3.Dot(ax), ey = e3.Dot(ay);
    double const dx = ex - sx, dy = ey - sy;
    double const l2 = dx * dx + dy * dy;
    if (l2 == 0.0)
        return 0;
    double const d = sx * ey - sy * ex;
    double const delta = r * r * l2 - d * d;
    if (delta < 0.0)
        return 0;

    double const q = std::sqrt(delta);
    double const sigma = dy >= 0.0 ? 1.0 : -1.0;
    double const x1 = (d * dy + sigma * dx * q) / l2;
    double const y1 = (-d * dx + std::fabs(dy) * q) / l2;
    double const x2 = (d * dy - sigma * dx * q) / l2;
    double const y2 = (-d * dx - std::fabs(dy) * q) / l2;

    auto place = [&](double px, double py) {
        return EGeoPoint(static_cast<float>(m_center.x + ax.x * px + ay.x * py),
                         static_cast<float>(m_center.y + ax.y * px + ay.y * py),
                         static_cast<float>(m_center.z + ax.z * px + ay.z * py));
    };
    out1 = place(x1, y1);
    out2 = place(x2, y2);
    return delta == 0.0 ? 1 : 2;
}

int EGeoCircle::GetIntersectionWithLineSegment(EGeoLine const &line, EGeoPoint &out1, EGeoPoint &out2)
{
    int n = GetIntersectionWithLine(line, out1, out2);
    EGeoPoint const dir = line.Direction();
    EGeoPoint const start = line.GetStart();
    float const len = line.Length();
    auto onSegment = [&](EGeoPoint const &p) {
        float const t = dir.Dot(p.Subtract(start));
        return 0.0f <= t && t <= len;
    };

    if (n == 2 && !onSegment(out2))
        n = 1;
    if (n == 0)
        return 0;
    if (onSegment(out1))
        return n;
    if (n == 2)
        out1 = out2;
    return n - 1;
}

EGeoCircle EGeoCircle::Scale(float s) const
{
    return EGeoCircle(m_p1.Scale(s), m_p2.Scale(s), m_p3.Scale(s), m_complete);
}

bool EGeoCircle::Equals(EGeoCircle const &c) const
{
    return m_center.Equals(c.m_center, point_ulps) && m_up.Equals(c.m_up, point_ulps) &&
           m_diameter == c.m_diameter;
}

float EGeoCircle::GetMean(std::vector<float> &values)
{
    if (values.empty())
        return 0.0f;
    double sum = 0.0;
    for (float v : values)
        sum += v;
    return static_cast<float>(sum / static_cast<double>(values.size()));
}

float EGeoCircle::GetMedian(std::vector<float> &values)
{
    if (values.empty())
        return 0.0f;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

float EGeoCircle::GetModeOrMedian(std::vector<float> &values, int minimumCount)
{
    if (values.empty())
        return 0.0f;
    std::sort(values.begin(), values.end());

    float runValue = 0.0f;
    int runCount = 0;
    float mode = 0.0f;
    int bestCount = 0;
    for (float v : values) {
        if (std::fabs(v - runValue) <= 0.0f) {
            ++runCount;
        } else {
            runValue = v;
            runCount = 1;
        }
        /* Strictly greater, so the first (smaller) of two equal runs wins. */
        if (runCount > bestCount) {
            bestCount = runCount;
            mode = runValue;
        }
    }
    if (bestCount < minimumCount)
        return values[values.size() / 2];
    return mode;
}

bool EGeoCircle::MakeFromPointVec(std::vector<EGeoPoint> const &points, bool allowArc, float planeTolerance,
                                  float radiusTolerance)
{
    std::size_t const n = points.size();
    if (n < 3)
        return false;

    /* The fit works on a copy and commits it only on success. */
    EGeoCircle fit(*this);

    EGeoPlane plane;
    plane.SetFromThreePoints(points[0], points[n / 3], points[2 * n / 3]);
    if (plane.GetNormalVec().Length2() == 0.0f)
        return false;
    for (std::size_t i = 1; i < n; ++i)
        if (!plane.IsPointOnPlane(points[i], planeTolerance))
            return false;
    fit.m_up = plane.GetNormalVec();

    /* Each chord joins a point to the one about half way round; the
     * perpendicular bisectors of the chords all pass through the centre. */
    std::size_t const g = (n + 1) / 2;
    std::vector<EGeoLine> bisectors;
    bisectors.reserve(g);
    for (std::size_t h = 0; h < g; ++h) {
        EGeoPoint const a = points[h];
        EGeoPoint const b = points[(h + g) % n];
        EGeoPoint const m = a.Add(b).Scale(0.5f);
        bisectors.emplace_back(m, m.Add(b.Subtract(a).Cross(fit.m_up)));
    }

    std::vector<float> xs, ys, zs;
    for (std::size_t h = 0; h < g; h += 2) {
        EGeoPoint candidate;
        if (!bisectors[h].FindIntersection(bisectors[(h + 1) % g], candidate, fit_bisector_tolerance))
            return false;
        xs.push_back(candidate.x);
        ys.push_back(candidate.y);
        zs.push_back(candidate.z);
    }
    fit.m_center = EGeoPoint(GetModeOrMedian(xs, fit_minimum_count), GetModeOrMedian(ys, fit_minimum_count),
                             GetModeOrMedian(zs, fit_minimum_count));

    std::vector<float> distances;
    distances.reserve(n);
    for (EGeoPoint const &p : points)
        distances.push_back(p.Subtract(fit.m_center).Length());
    float const r = GetModeOrMedian(distances, fit_minimum_count);
    fit.m_diameter = 2.0f * r;

    /* distances is sorted now: its ends are the nearest and farthest point. */
    float const tol = radiusTolerance * r;
    if (!(std::fabs(distances.front() - r) <= tol) || !(std::fabs(distances.back() - r) <= tol))
        return false;

    if (allowArc && !points[0].Equals(points[n - 1], point_ulps)) {
        fit.m_p1 = points[0];
        fit.m_p2 = points[n / 2];
        fit.m_p3 = points[n - 1];
        fit.m_complete = false;
    } else {
        EGeoPoint q4;
        fit.GetFourPointsOnCircle(fit.m_p1, fit.m_p2, fit.m_p3, q4);
        fit.m_complete = true;
    }
    *this = fit;
    return true;
}
