/*
 * EGeoHole.h - a cylindrical hole: an axis segment and a diameter.
 *
 * Fields in this order: axis start (the opening of the hole), axis end (its
 * bottom), diameter. The markup add-in measures holes with it and snaps to
 * their rims and axis.
 */
#pragma once

#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoHole {
public:
    /* Both axis points at the origin, diameter 0. */
    EGeoHole();
    EGeoHole(EGeoPoint const &start, EGeoPoint const &end, float diameter);

    EGeoPoint GetAxisStart() const;
    void SetAxisStart(EGeoPoint const &p);
    EGeoPoint GetAxisEnd() const;
    void SetAxisEnd(EGeoPoint const &p);
    void SetAxis(EGeoPoint const &start, EGeoPoint const &end);

    float GetDiameter() const;
    void SetDiameter(float diameter);
    /* diameter * 0.5; SetRadius(r) sets the diameter to r * 2. */
    float GetRadius() const;
    void SetRadius(float radius);

    /* |end - start|. */
    float GetDepth() const;
    /* unit(start - end): points out of the hole, from the bottom to the
     * opening. */
    EGeoPoint GetNormal() const;
    /* The segment from start to end. */
    EGeoLine GetAxis() const;
    /* The complete rim circles at the opening and at the bottom, with up
     * vector GetNormal() and the hole's diameter. */
    EGeoCircle GetStartCircle() const;
    EGeoCircle GetEndCircle() const;

    /* A new hole with both axis points and the diameter multiplied by s
     * (scaled about the origin). */
    EGeoHole Scale(float s) const;

    /* The nearest of: the nearest point of the opening rim, of the bottom rim
     * and of the axis segment. Ties between the rims go to the bottom rim and
     * a tie between the opening rim and the axis goes to the axis. */
    EGeoPoint ClosestPointOnHole(EGeoPoint const &p) const;

private:
    EGeoPoint m_start;
    EGeoPoint m_end;
    float m_diameter;
};
