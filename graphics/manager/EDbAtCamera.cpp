/*
 * EDbAtCamera.cpp - the camera value and the segment's camera wrapper.
 * Every operation of the wrapper is one manager call with the segment
 * opened by key around it; the plain getters ask only when the segment sets
 * a camera of its own, the net getters always.
 */
#include "graphics/manager/EDbAtCamera.h"

#include "graphics/manager/attribute_support.h"

namespace {

/* The smallest field side of a valid camera. */
constexpr float kMinimumField = 1e-6f;
/* How close, in units in the last place, a position may come to its target
 * and still count as the same point. */
constexpr int kSamePointUlps = 2000;
/* The largest up-vector component that still counts as zero. */
constexpr float kZeroUpVector = 0.0001f;

/* A point read by one of the camera's three-float queries. */
template <class Show>
EGeoPoint shown_point(EDbAttribute const &attribute, Show show)
{
    // The zeros are the answer when on_segment does not run the query, so callers get (0, 0, 0)
    // for an invalid wrapper or a thread without a manager.
    EGeoPoint point(0.0f, 0.0f, 0.0f);
    on_segment(attribute, [&](ITolvarManager *m) { show(m, &point.x, &point.y, &point.z); });
    return point;
}

} // namespace

/* ---- EDbCamera ---- */

EDbCamera::EDbCamera()
    : position(0.0f, 0.0f, -1.0f), target(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f), width(1.0f), height(1.0f),
      projection("orthographic")
{
}

EDbCamera::EDbCamera(EGeoPoint const &position_, EGeoPoint const &target_, EGeoPoint const &up_, float width_,
                     float height_, EString const &projection_)
    : position(position_), target(target_), up(up_), width(width_), height(height_), projection(projection_)
{
}

bool EDbCamera::IsValid() const
{
    // The comparisons are negated so that a NaN side fails as well: NaN >= 1e-6 is false, which a
    // plain "height < kMinimumField" test would let through.
    if (!(height >= kMinimumField) || !(width >= kMinimumField))
        return false;
    // A camera sitting on its target has no viewing direction, so near-equal points are refused
    // along with identical ones.
    if (position.Equals(target, kSamePointUlps))
        return false;
    if (up.IsZero(kZeroUpVector))
        return false;
    // Case is ignored, so "Perspective" passes; an empty or any other text makes the camera
    // invalid.
    return projection.CompareNoCase(EString("orthographic")) == 0 ||
           projection.CompareNoCase(EString("perspective")) == 0;
}

/* ---- EDbAtCamera ---- */

EDbAtCamera::EDbAtCamera(EDbEnSegment const &segment) : EDbAttribute(CameraAttribute, segment, EString("camera")) {}

// The camera is passed on without a call to IsValid; a caller that wants the check makes it first.
void EDbAtCamera::Set(EDbCamera const &camera) const
{
    on_segment(*this, [&](ITolvarManager *m) {
        // Each point goes as the address of its x, so the call depends on x, y and z lying next to
        // each other in EGeoPoint.
        m->TC_Set_Camera(&camera.position.x, &camera.target.x, &camera.up.x, camera.projection.GetAsMBCS(),
                         camera.width, camera.height);
    });
}

// The four bounds are handed on in the order left, right, bottom, top; swapping two of them
// compiles without complaint because all are floats.
void EDbAtCamera::SetByVolume(EString const &projection, float left, float right, float bottom, float top) const
{
    on_segment(*this, [&](ITolvarManager *m) {
        m->TC_Set_Camera_By_Volume(projection.GetAsMBCS(), left, right, bottom, top);
    });
}

void EDbAtCamera::SetPosition(EGeoPoint const &p) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Camera_Position(p.x, p.y, p.z); });
}

void EDbAtCamera::SetTarget(EGeoPoint const &p) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Camera_Target(p.x, p.y, p.z); });
}

void EDbAtCamera::SetUpVector(EGeoPoint const &v) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Camera_Up_Vector(v.x, v.y, v.z); });
}

void EDbAtCamera::SetField(float width, float height) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Camera_Field(width, height); });
}

void EDbAtCamera::SetProjection(EString const &projection) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Camera_Projection(projection.GetAsMBCS()); });
}

void EDbAtCamera::SetNearLimit(float limit) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Set_Camera_Near_Limit(limit); });
}

// Existence is asked first, in a segment opening of its own, and the camera is read in a second
// one. An invalid wrapper counts as unset and so also ends at the default camera.
EDbCamera EDbAtCamera::Get() const
{
    EDbCamera camera;
    if (!IsAttributeSet())
        return camera;
    on_segment(*this, [&](ITolvarManager *m) {
        // The call fills the local camera in place, three floats from each x onward, so the
        // returned value holds no reference to the manager's data.
        m->TC_Show_Camera(&camera.position.x, &camera.target.x, &camera.up.x, &camera.width, &camera.height,
                          camera.projection);
    });
    return camera;
}

// (0, 0, 0) is also a legal position, so a caller that must tell it from "no camera here" asks
// IsAttributeSet itself. The same holds for the target.
EGeoPoint EDbAtCamera::GetPosition() const
{
    if (!IsAttributeSet())
        return EGeoPoint(0.0f, 0.0f, 0.0f);
    return shown_point(*this, [](ITolvarManager *m, float *x, float *y, float *z) { m->TC_Show_Camera_Position(x, y, z); });
}

EGeoPoint EDbAtCamera::GetTarget() const
{
    if (!IsAttributeSet())
        return EGeoPoint(0.0f, 0.0f, 0.0f);
    return shown_point(*this, [](ITolvarManager *m, float *x, float *y, float *z) { m->TC_Show_Camera_Target(x, y, z); });
}

// A zero up vector is never valid in a camera (see EDbCamera::IsValid), so here the zero answer
// does tell the caller that nothing was read.
EGeoPoint EDbAtCamera::GetUpVector() const
{
    if (!IsAttributeSet())
        return EGeoPoint(0.0f, 0.0f, 0.0f);
    return shown_point(*this,
                       [](ITolvarManager *m, float *x, float *y, float *z) { m->TC_Show_Camera_Up_Vector(x, y, z); });
}

// There is no IsAttributeSet guard, because a segment without its own camera still has an
// inherited one; with the guard, that camera would be lost and the default returned.
EDbCamera EDbAtCamera::GetNet() const
{
    EDbCamera camera;
    on_segment(*this, [&](ITolvarManager *m) {
        m->TC_Show_Net_Camera(&camera.position.x, &camera.target.x, &camera.up.x, &camera.width, &camera.height,
                              camera.projection);
    });
    return camera;
}

EGeoPoint EDbAtCamera::GetNetPosition() const
{
    return shown_point(*this,
                       [](ITolvarManager *m, float *x, float *y, float *z) { m->TC_Show_Net_Camera_Position(x, y, z); });
}

EGeoPoint EDbAtCamera::GetNetTarget() const
{
    return shown_point(*this,
                       [](ITolvarManager *m, float *x, float *y, float *z) { m->TC_Show_Net_Camera_Target(x, y, z); });
}

// The outputs are written by the manager call alone, so a caller that may hold an invalid wrapper
// sets both before calling.
void EDbAtCamera::GetNetField(float &width, float &height) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_Net_Camera_Field(&width, &height); });
}

EString EDbAtCamera::GetNetProjection() const
{
    EString projection;
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Show_Net_Camera_Projection(projection); });
    return projection;
}

// Dolly, Orbit and Roll are const because they change the segment's camera in the manager, not
// this wrapper. They do not look first whether the segment sets a camera of its own.
void EDbAtCamera::Dolly(EGeoPoint const &offsets) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Dolly_Camera(offsets.x, offsets.y, offsets.z); });
}

void EDbAtCamera::Orbit(float theta, float phi) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Orbit_Camera(theta, phi); });
}

void EDbAtCamera::Roll(float theta) const
{
    on_segment(*this, [&](ITolvarManager *m) { m->TC_Roll_Camera(theta); });
}
