/*
 * EGeoSphere.cpp - the sphere value's accessors.
 */
#include "graphics/manager/EGeoSphere.h"

EGeoSphere::EGeoSphere() : m_center(), m_radius(0.0f) {}

EGeoSphere::EGeoSphere(EGeoPoint const &centre, float radius) : m_center(centre), m_radius(radius) {}

EGeoPoint EGeoSphere::GetCenter() const { return m_center; }
void EGeoSphere::SetCenter(EGeoPoint const &centre) { m_center = centre; }
float EGeoSphere::GetRadius() const { return m_radius; }
void EGeoSphere::SetRadius(float radius) { m_radius = radius; }
float EGeoSphere::GetDiameter() const { return 2.0f * m_radius; }
// Only the radius is stored, so this and SetRadius overwrite the same value: SetDiameter(3) leaves
// a radius of 1.5. The sign is kept as given.
void EGeoSphere::SetDiameter(float diameter) { m_radius = diameter * 0.5f; }
