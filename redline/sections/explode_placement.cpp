/*
 * explode_placement.cpp - pushing the records of an explode apart.
 *
 * The step along a direction is a quarter of the summed extents of the
 * record's box and of the union of the boxes it overlaps, measured along the
 * direction's dominant world axis (or as box diagonals when no axis
 * dominates), so a record clears what it overlaps in a few steps. Two cases
 * would never clear: a record whose box centre sits on the reference centre
 * with no shape rule gets no direction, and degenerate boxes give a zero
 * step. Such a record is pushed along +Z instead, with a step of at least a
 * thousandth of the boxes' extent; after kExplodeMaxSteps steps along one
 * direction it tries +X, and after as many along +X it is placed where it
 * got to.
 */
#include "redline/sections/explode_placement.h"

#include <algorithm>
#include <cmath>

#include "platform/nevrautils/TolvarUtils.h"

namespace {

float at(const HPoint &p, int axis)
{
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

float dot(const HPoint &a, const HPoint &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

HPoint centre_of(const ExplodeRecord &r)
{
    return HPoint((r.boxMin.x + r.boxMax.x) * 0.5f, (r.boxMin.y + r.boxMax.y) * 0.5f,
                  (r.boxMin.z + r.boxMax.z) * 0.5f);
}

float diagonal(const HPoint &lo, const HPoint &hi)
{
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool is_zero(const HPoint &p)
{
    return p.x == 0 && p.y == 0 && p.z == 0;
}

bool overlaps(const ExplodeRecord &a, const ExplodeRecord &b)
{
    return a.boxMin.x <= b.boxMax.x && b.boxMin.x <= a.boxMax.x && a.boxMin.y <= b.boxMax.y &&
           b.boxMin.y <= a.boxMax.y && a.boxMin.z <= b.boxMax.z && b.boxMin.z <= a.boxMax.z;
}

/* The axis (0, 1, 2) whose absolute component is strictly greater than both
 * others, or -1. */
int dominant_axis(const HPoint &d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax > ay && ax > az)
        return 0;
    if (ay > ax && ay > az)
        return 1;
    if (az > ax && az > ay)
        return 2;
    return -1;
}

/* The smallest step taken: a thousandth of the extent of the record's box
 * and the union together, or of the coordinates' size when both are
 * points, so that a step always changes a float coordinate. */
float minimum_step(const ExplodeRecord &r, const HPoint &unionMin, const HPoint &unionMax)
{
    HPoint lo(std::min(r.boxMin.x, unionMin.x), std::min(r.boxMin.y, unionMin.y), std::min(r.boxMin.z, unionMin.z));
    HPoint hi(std::max(r.boxMax.x, unionMax.x), std::max(r.boxMax.y, unionMax.y), std::max(r.boxMax.z, unionMax.z));
    float extent = diagonal(lo, hi);
    if (extent > 0 && std::isfinite(extent))
        return extent * 1e-3f;
    float size = 1;
    for (int a = 0; a < 3; ++a)
        size = std::max(size, std::max(std::fabs(at(lo, a)), std::fabs(at(hi, a))));
    return size * 1e-3f;
}

} // namespace

void ExplodeAimFromCentre(ExplodeRecord &record, const HPoint &centre)
{
    HPoint c = centre_of(record);
    HPoint v(c.x - centre.x, c.y - centre.y, c.z - centre.z);
    float len = std::sqrt(dot(v, v));
    record.distance = len;
    if (len > 0)
        record.direction = HPoint(v.x / len, v.y / len, v.z / len);
    else
        record.direction = HPoint(0, 0, 0);
}

void ExplodeSortRecords(std::vector<ExplodeRecord> &records)
{
    for (ExplodeRecord &r : records)
        std::stable_sort(r.holes.begin(), r.holes.end(),
                         [](const ExplodeHole &a, const ExplodeHole &b) { return a.radius > b.radius; });
    std::stable_sort(records.begin(), records.end(),
                     [](const ExplodeRecord &a, const ExplodeRecord &b) { return a.distance < b.distance; });
}

void ExplodeMarkFasteners(std::vector<ExplodeRecord> &records)
{
    for (size_t i = 0; i < records.size(); ++i) {
        ExplodeRecord &r = records[i];
        bool lined_up = false;
        if (!r.holes.empty()) {
            const ExplodeHole &h = r.holes.front();
            for (size_t j = 0; j < records.size() && !lined_up; ++j) {
                if (j == i)
                    continue;
                for (const ExplodeHole &o : records[j].holes)
                    if (TolvarUtils::PointsAreColinear(h.start, h.end, o.start) &&
                        TolvarUtils::PointsAreColinear(h.start, h.end, o.end)) {
                        lined_up = true;
                        break;
                    }
            }
        }
        r.fastener = lined_up;
    }
}

bool ExplodePlacement::TryPlace(const ExplodeRecord &record, HPoint &unionMin, HPoint &unionMax)
{
    bool any = false;
    for (const ExplodeRecord &p : m_placed) {
        if (!overlaps(record, p))
            continue;
        if (!any) {
            unionMin = p.boxMin;
            unionMax = p.boxMax;
            any = true;
            continue;
        }
        unionMin = HPoint(std::min(unionMin.x, p.boxMin.x), std::min(unionMin.y, p.boxMin.y),
                          std::min(unionMin.z, p.boxMin.z));
        unionMax = HPoint(std::max(unionMax.x, p.boxMax.x), std::max(unionMax.y, p.boxMax.y),
                          std::max(unionMax.z, p.boxMax.z));
    }
    if (any)
        return false;
    m_placed.push_back(record);
    return true;
}

void ExplodePlacement::ComputeMoveDirection(ExplodeRecord &record, const HPoint &axis, const HPoint &centre)
{
    HPoint c = centre_of(record);
    HPoint v(c.x - centre.x, c.y - centre.y, c.z - centre.z);
    if (!is_zero(axis)) {
        float d = dot(v, axis);
        if (d > 0) {
            record.direction = axis;
            record.distance = d;
        } else {
            record.direction = HPoint(-axis.x, -axis.y, -axis.z);
            record.distance = -d;
        }
        return;
    }
    const float sx = record.boxMax.x - record.boxMin.x;
    const float sy = record.boxMax.y - record.boxMin.y;
    const float sz = record.boxMax.z - record.boxMin.z;
    int pick = -1;
    if ((sx > 2 * sy && sx > 2 * sz) || (sy > 2 * sx && sz > 2 * sx))
        pick = 0;
    else if ((sy > 2 * sx && sy > 2 * sz) || (sx > 2 * sy && sz > 2 * sy))
        pick = 1;
    else if ((sz > 2 * sx && sz > 2 * sy) || (sx > 2 * sz && sy > 2 * sz))
        pick = 2;
    if (pick >= 0) {
        float sign = at(v, pick) > 0 ? 1.0f : -1.0f;
        HPoint d(pick == 0 ? sign : 0.0f, pick == 1 ? sign : 0.0f, pick == 2 ? sign : 0.0f);
        record.direction = d;
        record.distance = dot(v, d);
        return;
    }
    record.distance = std::sqrt(dot(v, v));
}

void ExplodePlacement::PlaceRecords(std::vector<ExplodeRecord> &records, const HPoint &centre,
                                    const ExplodeMoveFn &move)
{
    m_placed.clear();
    if (records.empty())
        return;
    m_placed.push_back(records.front());
    for (size_t i = 1; i < records.size(); ++i) {
        ExplodeRecord &rec = records[i];
        HPoint unionMin(0, 0, 0), unionMax(0, 0, 0);
        // 0: the record's own direction, 1: +Z, 2: +X.
        int fallback = 0;
        int steps = 0;
        while (!TryPlace(rec, unionMin, unionMax)) {
            HPoint axis(0, 0, 0);
            if (rec.fastener && !rec.holes.empty())
                axis = rec.holes.front().normal;
            ComputeMoveDirection(rec, axis, centre);
            if (fallback == 0 && is_zero(rec.direction))
                fallback = 1;
            if (fallback == 1)
                rec.direction = HPoint(0, 0, 1);
            else if (fallback == 2)
                rec.direction = HPoint(1, 0, 0);

            const int a = dominant_axis(rec.direction);
            float boxExtent, unionExtent;
            if (a >= 0) {
                boxExtent = at(rec.boxMax, a) - at(rec.boxMin, a);
                unionExtent = at(unionMax, a) - at(unionMin, a);
            } else {
                boxExtent = diagonal(rec.boxMin, rec.boxMax);
                unionExtent = diagonal(unionMin, unionMax);
            }
            float step = 0.5f * (0.5f * unionExtent) + 0.5f * (0.5f * boxExtent);
            const float least = minimum_step(rec, unionMin, unionMax);
            if (!(step >= least))
                step = least;
            HPoint t(rec.direction.x * step, rec.direction.y * step, rec.direction.z * step);
            rec.offset = HPoint(rec.offset.x + t.x, rec.offset.y + t.y, rec.offset.z + t.z);
            move(rec, t);

            if (++steps >= kExplodeMaxSteps) {
                steps = 0;
                if (++fallback > 2) {
                    m_placed.push_back(rec);
                    break;
                }
            }
        }
    }
}
