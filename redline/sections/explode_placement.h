/*
 * explode_placement.h - where the components of an exploded assembly go.
 *
 * Each component is a record: its world bounding box, the holes of its
 * bodies in world space, and the offset it has been given. Records are
 * taken nearest the assembly centre first. The first stays where it is;
 * every following one is pushed outward step by step until its box overlaps
 * none of the boxes already placed (touching counts as overlapping). A
 * fastener, a part whose largest hole lines up with a hole of another part,
 * moves along that hole's axis; a long bar or a flat plate moves along its
 * dominant axis; anything else moves straight away from the centre.
 *
 * The placement itself knows nothing of the scene: moving a record is
 * handed to a callback that translates the component and answers its new
 * box, so the rules can be driven with plain boxes.
 */
#pragma once

#include <functional>
#include <vector>

#include "graphics/modelview/HPoint.h"
#include "platform/base/export.h"
#include "tolvar.h"

/* A hole of a component's body, in world space. */
struct ExplodeHole {
    float radius = 0;
    HPoint normal{0, 0, 0};
    HPoint start{0, 0, 0};
    HPoint end{0, 0, 0};
};

/* One component segment of the assembly being exploded. */
struct ExplodeRecord {
    TC_Key key = -1;
    /* Distance of the box centre from the reference centre; after a move
     * direction is computed, the signed length along that direction. */
    float distance = 0;
    /* Unit direction the component moves in (zero when it has none). */
    HPoint direction{0, 0, 0};
    HPoint boxMin{0, 0, 0};
    HPoint boxMax{0, 0, 0};
    /* Total translation given to the component so far. */
    HPoint offset{0, 0, 0};
    bool fastener = true;
    /* Largest radius first once sorted. */
    std::vector<ExplodeHole> holes;
};

/* Moves the record's component by t in world space and stores its new
 * world box in the record's boxMin and boxMax. */
using ExplodeMoveFn = std::function<void(ExplodeRecord &record, const HPoint &t)>;

/* Most steps a record is pushed along one direction before the placement
 * tries the next fallback direction, and then gives up on it. */
constexpr int kExplodeMaxSteps = 1000;

/* Sets direction (normalised box centre minus centre, zero when they
 * coincide) and distance (the length before normalising). */
REDLINE_EXPORT void ExplodeAimFromCentre(ExplodeRecord &record, const HPoint &centre);

/* Sorts each record's holes by radius, largest first, and the records by
 * distance, smallest first (stable, so equal distances keep their order). */
REDLINE_EXPORT void ExplodeSortRecords(std::vector<ExplodeRecord> &records);

/* A record stays a fastener only when it has holes and the axis of its
 * first hole is collinear with the axis of some hole of another record (both
 * ends of the other hole's axis on the line through this hole's axis); every
 * other record is marked not a fastener. */
REDLINE_EXPORT void ExplodeMarkFasteners(std::vector<ExplodeRecord> &records);

class REDLINE_EXPORT ExplodePlacement {
public:
    /* Places records in their order (the caller sorts them) around centre,
     * moving each through move until it overlaps no placed box. */
    void PlaceRecords(std::vector<ExplodeRecord> &records, const HPoint &centre, const ExplodeMoveFn &move);

    /* Whether record's box overlaps no placed box; when it does not, a copy
     * of it is appended to the placed list. When it does, unionMin and
     * unionMax receive the union of every overlapping placed box. */
    bool TryPlace(const ExplodeRecord &record, HPoint &unionMin, HPoint &unionMax);

    /* Sets the record's direction and distance from its box, the hole axis
     * (zero for none) and the centre: along the axis for a fastener, along
     * the dominant world axis for a bar or plate, and otherwise the
     * direction is kept and the distance is that of the box centre. */
    static void ComputeMoveDirection(ExplodeRecord &record, const HPoint &axis, const HPoint &centre);

    const std::vector<ExplodeRecord> &Placed() const { return m_placed; }

private:
    std::vector<ExplodeRecord> m_placed;
};
