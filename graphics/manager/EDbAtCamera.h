/*
 * EDbAtCamera.h - a segment's camera: the value EDbCamera and the attribute
 * wrapper EDbAtCamera that reads and writes it (the pattern of
 * EDbAttribute.h: nothing happens for an invalid segment wrapper or on a
 * thread without a manager, otherwise the segment is opened by key around
 * one manager call). All floats go to the manager as doubles.
 */
#pragma once

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EString.h"

/* A camera as a plain value; copying copies the eleven floats and the
 * projection text. */
class TOLVAR_EXPORT EDbCamera {
public:
    /* Position (0, 0, -1), target (0, 0, 0), up (0, 1, 0), field 1 by 1,
     * "orthographic". */
    EDbCamera();
    EDbCamera(EGeoPoint const &position, EGeoPoint const &target, EGeoPoint const &up, float width, float height,
              EString const &projection);

    /* True when, in this order: the field height and width are at least
     * 1e-6, the position is not Equals(target, 2000), the up vector is not
     * IsZero(0.0001), and the projection is "orthographic" or "perspective"
     * ignoring case. */
    bool IsValid() const;

    EGeoPoint position;
    EGeoPoint target;
    EGeoPoint up;
    float width;
    float height;
    EString projection;
};

/* "camera" */
class TOLVAR_EXPORT EDbAtCamera : public EDbAttribute {
public:
    explicit EDbAtCamera(EDbEnSegment const &segment);

    /* TC_Set_Camera with the camera's six fields. */
    void Set(EDbCamera const &camera) const;
    /* TC_Set_Camera_By_Volume. */
    void SetByVolume(EString const &projection, float left, float right, float bottom, float top) const;
    /* TC_Set_Camera_Position, _Target, _Up_Vector. */
    void SetPosition(EGeoPoint const &p) const;
    void SetTarget(EGeoPoint const &p) const;
    void SetUpVector(EGeoPoint const &v) const;
    /* TC_Set_Camera_Field, _Projection, _Near_Limit. */
    void SetField(float width, float height) const;
    void SetProjection(EString const &projection) const;
    void SetNearLimit(float limit) const;

    /* The segment's own camera (TC_Show_Camera) when it sets one; the
     * default EDbCamera otherwise, without asking for it. */
    EDbCamera Get() const;
    /* The segment's own camera position, target or up vector; (0, 0, 0)
     * when it sets no camera. */
    EGeoPoint GetPosition() const;
    EGeoPoint GetTarget() const;
    EGeoPoint GetUpVector() const;
    /* The camera in force, inherited from above when the segment has none
     * (TC_Show_Net_Camera); the default EDbCamera for an invalid wrapper. */
    EDbCamera GetNet() const;
    /* The net position or target; (0, 0, 0) for an invalid wrapper. */
    EGeoPoint GetNetPosition() const;
    EGeoPoint GetNetTarget() const;
    /* The net field into width and height; untouched for an invalid
     * wrapper. */
    void GetNetField(float &width, float &height) const;
    /* The net projection; empty for an invalid wrapper. */
    EString GetNetProjection() const;

    /* TC_Dolly_Camera(x, y, z), TC_Orbit_Camera, TC_Roll_Camera. */
    void Dolly(EGeoPoint const &offsets) const;
    void Orbit(float theta, float phi) const;
    void Roll(float theta) const;
};
