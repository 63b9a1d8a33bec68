// Explode placement: which records move, along which direction and how far,
// on boxes worked out by hand; and records that would never clear their
// neighbours (no direction, degenerate boxes) end apart in bounded time.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "redline/sections/explode_placement.h"

namespace {

ExplodeRecord box(TC_Key key, HPoint lo, HPoint hi)
{
    ExplodeRecord r;
    r.key = key;
    r.boxMin = lo;
    r.boxMax = hi;
    return r;
}

ExplodeHole z_hole(float radius, float x, float y, float z0, float z1)
{
    ExplodeHole h;
    h.radius = radius;
    h.normal = HPoint(0, 0, 1);
    h.start = HPoint(x, y, z0);
    h.end = HPoint(x, y, z1);
    return h;
}

// Translates the record's box as the scene would move its component, and
// refuses to go on forever so that a placement that never ends fails.
struct BoxMover {
    int moves = 0;
    void operator()(ExplodeRecord &r, const HPoint &t)
    {
        if (++moves > 100000)
            throw std::runtime_error("the placement does not end");
        r.boxMin = HPoint(r.boxMin.x + t.x, r.boxMin.y + t.y, r.boxMin.z + t.z);
        r.boxMax = HPoint(r.boxMax.x + t.x, r.boxMax.y + t.y, r.boxMax.z + t.z);
    }
};

bool overlap(const ExplodeRecord &a, const ExplodeRecord &b)
{
    return a.boxMin.x <= b.boxMax.x && b.boxMin.x <= a.boxMax.x && a.boxMin.y <= b.boxMax.y &&
           b.boxMin.y <= a.boxMax.y && a.boxMin.z <= b.boxMax.z && b.boxMin.z <= a.boxMax.z;
}

void expect_point(const HPoint &p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

TEST(ExplodePlacement, AssemblyOfPlatesBoltAndRod)
{
    // Plate A (0,0,0)-(10,10,1) and plate B lying on it, (0,0,1)-(10,10,2.5),
    // each with a hole on the axis x=5, y=5; a bolt (4,4,-4)-(6,6,4) through
    // both holes; a rod (7,4,0)-(13,6,2), three times longer in X, across
    // the plates' edge. Reference centre (5,5,1): distances 0.5, 0.75, 1, 5.
    const HPoint centre(5, 5, 1);
    std::vector<ExplodeRecord> records;
    records.push_back(box(4, HPoint(7, 4, 0), HPoint(13, 6, 2)));
    records.push_back(box(3, HPoint(4, 4, -4), HPoint(6, 6, 4)));
    records.back().holes = {z_hole(0.5f, 5, 5, -4, 4), z_hole(1, 5, 5, -4, 4)};
    records.push_back(box(2, HPoint(0, 0, 1), HPoint(10, 10, 2.5f)));
    records.back().holes = {z_hole(1, 5, 5, 1, 2.5f)};
    records.push_back(box(1, HPoint(0, 0, 0), HPoint(10, 10, 1)));
    records.back().holes = {z_hole(1, 5, 5, 0, 1)};
    for (ExplodeRecord &r : records)
        ExplodeAimFromCentre(r, centre);
    ExplodeSortRecords(records);
    ExplodeMarkFasteners(records);

    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].key, 1);
    EXPECT_EQ(records[1].key, 2);
    EXPECT_EQ(records[2].key, 3);
    EXPECT_EQ(records[3].key, 4);
    EXPECT_FLOAT_EQ(records[2].holes[0].radius, 1) << "largest hole first";
    EXPECT_TRUE(records[0].fastener);
    EXPECT_TRUE(records[2].fastener);
    EXPECT_FALSE(records[3].fastener) << "no holes";

    ExplodePlacement placement;
    BoxMover mover;
    placement.PlaceRecords(records, centre, [&](ExplodeRecord &r, const HPoint &t) { mover(r, t); });

    // A, nearest, stays. B touches A (z = 1 on both): it moves up its hole
    // axis by a quarter of (1 + 1.5), to z 1.625..3.125, clear of A.
    expect_point(records[0].offset, 0, 0, 0);
    expect_point(records[1].offset, 0, 0, 0.625f);
    // The bolt's centre lies below the reference centre: it moves down its
    // axis, first by (3.125 + 8) / 4 against A and B, then by (1 + 8) / 4
    // against A alone.
    expect_point(records[2].offset, 0, 0, -(2.78125f + 2.25f));
    EXPECT_FLOAT_EQ(records[2].direction.z, -1);
    // The rod overlaps A and B (union x 0..10): it moves +X by (10 + 6) / 4.
    expect_point(records[3].offset, 4, 0, 0);

    ASSERT_EQ(placement.Placed().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j)
            EXPECT_FALSE(overlap(placement.Placed()[i], placement.Placed()[j])) << i << " " << j;
    EXPECT_EQ(mover.moves, 4);
}

TEST(ExplodePlacement, MoveDirections)
{
    const HPoint centre(0, 0, 0);
    struct Case {
        const char *name;
        HPoint lo, hi, axis;
        HPoint direction; // expected
        float distance;   // expected
    };
    const HPoint none(0, 0, 0);
    const Case cases[] = {
        {"fastener beyond the centre", HPoint(0, 0, 2), HPoint(1, 1, 4), HPoint(0, 0, 1), HPoint(0, 0, 1), 3},
        {"fastener before the centre", HPoint(0, 0, -4), HPoint(1, 1, -2), HPoint(0, 0, 1), HPoint(0, 0, -1), 3},
        {"bar along X, left", HPoint(-9, 0, 0), HPoint(-3, 1, 1), none, HPoint(-1, 0, 0), 6},
        {"plate across X", HPoint(2, -5, -5), HPoint(3, 5, 5), none, HPoint(1, 0, 0), 2.5f},
        {"bar along Y", HPoint(0, 1, 0), HPoint(1, 8, 1), none, HPoint(0, 1, 0), 4.5f},
        {"plate across Z", HPoint(-5, -5, 1), HPoint(5, 5, 2), none, HPoint(0, 0, 1), 1.5f},
        {"on the centre plane goes negative", HPoint(-5, -5, -0.5f), HPoint(5, 5, 0.5f), none, HPoint(0, 0, -1), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExplodeRecord r = box(1, c.lo, c.hi);
        ExplodePlacement::ComputeMoveDirection(r, c.axis, centre);
        expect_point(r.direction, c.direction.x, c.direction.y, c.direction.z);
        EXPECT_FLOAT_EQ(r.distance + 0.0f, c.distance);
    }

    // A cube keeps the direction it had and gets the centre distance.
    ExplodeRecord cube = box(1, HPoint(2, 3, 11), HPoint(4, 5, 13));
    cube.direction = HPoint(0.6f, 0.8f, 0);
    ExplodePlacement::ComputeMoveDirection(cube, none, centre);
    expect_point(cube.direction, 0.6f, 0.8f, 0);
    EXPECT_FLOAT_EQ(cube.distance, 13);
}

TEST(ExplodePlacement, TouchingOverlapsAndFarRecordsStay)
{
    ExplodePlacement placement;
    HPoint lo, hi;
    ASSERT_TRUE(placement.TryPlace(box(1, HPoint(0, 0, 0), HPoint(1, 1, 1)), lo, hi));
    ASSERT_TRUE(placement.TryPlace(box(2, HPoint(3, 0, 0), HPoint(4, 1, 1)), lo, hi));
    // Touches the first at x = 1 and overlaps the second: the union of both.
    EXPECT_FALSE(placement.TryPlace(box(3, HPoint(1, 0.5f, 0.5f), HPoint(3.5f, 2, 2)), lo, hi));
    expect_point(lo, 0, 0, 0);
    expect_point(hi, 4, 1, 1);
    EXPECT_EQ(placement.Placed().size(), 2u);

    // Far from the centre but overlapping nothing: never moved.
    std::vector<ExplodeRecord> records = {box(1, HPoint(-1, -1, -1), HPoint(1, 1, 1)),
                                          box(2, HPoint(50, 50, 50), HPoint(51, 51, 51))};
    BoxMover mover;
    placement.PlaceRecords(records, HPoint(0, 0, 0), [&](ExplodeRecord &r, const HPoint &t) { mover(r, t); });
    EXPECT_EQ(mover.moves, 0);
    EXPECT_EQ(placement.Placed().size(), 2u);
}

TEST(ExplodePlacement, RecordsWithoutDirectionOrStepEndApart)
{
    struct Case {
        const char *name;
        std::vector<ExplodeRecord> records;
    };
    const Case cases[] = {
        // Cubes: no shape rule, and their centres sit on the reference centre.
        {"two cubes on the centre",
         {box(1, HPoint(-1, -1, -1), HPoint(1, 1, 1)), box(2, HPoint(-1, -1, -1), HPoint(1, 1, 1))}},
        {"three cubes on the centre",
         {box(1, HPoint(-1, -1, -1), HPoint(1, 1, 1)), box(2, HPoint(-1, -1, -1), HPoint(1, 1, 1)),
          box(3, HPoint(-1, -1, -1), HPoint(1, 1, 1))}},
        // Points: every extent and so every step is zero.
        {"two points on the centre", {box(1, HPoint(0, 0, 0), HPoint(0, 0, 0)), box(2, HPoint(0, 0, 0), HPoint(0, 0, 0))}},
        {"two points far out",
         {box(1, HPoint(0, 0, 0), HPoint(0, 0, 0)), box(2, HPoint(0, 0, 0), HPoint(0, 0, 0))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ExplodeRecord> records = c.records;
        HPoint centre(0, 0, 0);
        if (std::string(c.name) == "two points far out") {
            for (ExplodeRecord &r : records)
                r.boxMin = r.boxMax = HPoint(1e6f, 1e6f, 1e6f);
            centre = HPoint(1e6f, 1e6f, 1e6f);
        }
        for (ExplodeRecord &r : records)
            ExplodeAimFromCentre(r, centre);
        ExplodeMarkFasteners(records);
        ExplodePlacement placement;
        BoxMover mover;
        try {
            placement.PlaceRecords(records, centre, [&](ExplodeRecord &r, const HPoint &t) { mover(r, t); });
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_EQ(placement.Placed().size(), records.size());
        for (size_t i = 0; i < records.size(); ++i)
            for (size_t j = i + 1; j < records.size(); ++j)
                EXPECT_FALSE(overlap(placement.Placed()[i], placement.Placed()[j])) << i << " " << j;
        // The later records went up (+Z), not sideways.
        for (size_t i = 1; i < records.size(); ++i) {
            EXPECT_GT(records[i].offset.z, 0);
            EXPECT_EQ(records[i].offset.x, 0);
        }
    }
}

} // namespace
