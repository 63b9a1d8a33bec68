/*
 * EGeoSphere.h - a sphere: a centre point and a radius.
 */
#pragma once

#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT EGeoSphere {
public:
    /* Centre (0, 0, 0), radius 0. */
    EGeoSphere();
    EGeoSphere(EGeoPoint const &centre, float radius);

    EGeoPoint GetCenter() const;
    void SetCenter(EGeoPoint const &centre);
    float GetRadius() const;
    void SetRadius(float radius);
    /* 2 * radius; SetDiameter(d) sets the radius to d * 0.5. */
    float GetDiameter() const;
    void SetDiameter(float diameter);

private:
    EGeoPoint m_center;
    float m_radius;
};
