/*
 * measure_frames.cpp - frame conversions of a selected item
 * (measure_frames.h).
 */
#include "redline/measure/measure_frames.h"

#include "platform/nevraview/scene_objects.h"

namespace measure_frames {

namespace {

/* The scene's converter: world to window and back. */
EScnCoordinateConverter const *converter(EScnSelectedItem const *item)
{
    // None for a null item and for an item without a scene; the window conversions then return the
    // point as it came.
    EScnScene *scene = item ? item->GetScene() : nullptr;
    return scene ? &scene->GetCoordConv() : nullptr;
}

} // namespace

EGeoPoint ObjectToWorld(EScnSelectedItem const *item, EGeoPoint const &p)
{
    return item ? item->ObjectToWorld(p) : p;
}

EGeoPoint WorldToWindow(EScnSelectedItem const *item, EGeoPoint const &p)
{
    EScnCoordinateConverter const *conv = converter(item);
    return conv ? conv->WorldToWindow(p) : p;
}

EGeoPoint WindowToWorld(EScnSelectedItem const *item, EGeoPoint const &p)
{
    EScnCoordinateConverter const *conv = converter(item);
    return conv ? conv->WindowToWorld(p) : p;
}

EGeoPoint ObjectToWindow(EScnSelectedItem const *item, EGeoPoint const &p)
{
    // There is no direct step between object and window: the point goes through world, and
    // WindowToObject() takes the same way back.
    return WorldToWindow(item, ObjectToWorld(item, p));
}

EGeoPoint WindowToObject(EScnSelectedItem const *item, EGeoPoint const &p)
{
    // The two steps fall back separately. An item without a scene skips the window step but still
    // applies its own world to object conversion.
    EGeoPoint world = WindowToWorld(item, p);
    return item ? item->WorldToObject(world) : world;
}

EGeoPoint WindowToLocal(EScnSelectedItem const *item, EGeoPoint const &p)
{
    EGeoPoint world = WindowToWorld(item, p);
    return item ? item->WorldToLocal(world) : world;
}

EGeoPoint LocalToWindow(EScnSelectedItem const *item, EGeoPoint const &p)
{
    // The item is tested here as well because its LocalToWorld() is called directly;
    // WorldToWindow() makes its own test.
    return WorldToWindow(item, item ? item->LocalToWorld(p) : p);
}

EGeoPoint LocalToObject(EScnSelectedItem const *item, EGeoPoint const &p)
{
    return item ? item->LocalToObject(p) : p;
}

EGeoPoint ObjectToLocal(EScnSelectedItem const *item, EGeoPoint const &p)
{
    return item ? item->ObjectToLocal(p) : p;
}

EGeoPoint LocalVectorToWindow(EScnSelectedItem const *item, EGeoPoint const &v)
{
    // Subtracting the image of the origin cancels the translation, which must not affect a vector.
    // The result holds for a vector starting at the local origin; under a perspective view the
    // same vector elsewhere can have another window image.
    return LocalToWindow(item, v).Subtract(LocalToWindow(item, EGeoPoint(0, 0, 0)));
}

EGeoPoint LocalVectorToObject(EScnSelectedItem const *item, EGeoPoint const &v)
{
    return LocalToObject(item, v).Subtract(LocalToObject(item, EGeoPoint(0, 0, 0)));
}

EGeoPoint LocalToWorld(EScnSelectedItem const *item, EGeoPoint const &p)
{
    return item ? item->LocalToWorld(p) : p;
}

EGeoPoint LocalVectorToWorld(EScnSelectedItem const *item, EGeoPoint const &v)
{
    return LocalToWorld(item, v).Subtract(LocalToWorld(item, EGeoPoint(0, 0, 0)));
}

EGeoHole HoleObjectToWorld(EScnSelectedItem const *item, EGeoHole const &hole)
{
    // The diameter is carried as a vector along x so that scale counts and translation does not.
    // With a scale of 2 and a shift of 10 along x, a diameter of 3 gives 16 - 10 = 6.
    EGeoPoint diameter = ObjectToWorld(item, EGeoPoint(hole.GetDiameter(), 0, 0))
                             .Subtract(ObjectToWorld(item, EGeoPoint(0, 0, 0)));
    return EGeoHole(ObjectToWorld(item, hole.GetAxisStart()), ObjectToWorld(item, hole.GetAxisEnd()),
                    diameter.Length());
}

EGeoCircle CircleObjectToWorld(EScnSelectedItem const *item, EGeoCircle const &circle)
{
    EGeoPoint p1, p2, p3;
    circle.GetThreePoints(p1, p2, p3);
    // Building the circle from converted points avoids converting centre, radius and normal
    // separately. The flag is handed on because three points alone do not tell an arc from a full
    // circle.
    return EGeoCircle(ObjectToWorld(item, p1), ObjectToWorld(item, p2), ObjectToWorld(item, p3),
                      circle.IsCompleteCircle());
}

EGeoPlane PlaneObjectToWorld(EScnSelectedItem const *item, EGeoPlane const &plane)
{
    EGeoPoint origin = ObjectToWorld(item, plane.GetOrigin());
    // The normal is a direction, not a position, so it is found from two converted points.
    // Direction() drops the length, which a scale in the conversion would have changed.
    EGeoPoint normal = ObjectToWorld(item, plane.GetOrigin().Add(plane.GetNormalVec())).Subtract(origin).Direction();
    return EGeoPlane(origin, normal);
}

EGeoPlane PlaneLocalToObject(EScnSelectedItem const *item, EGeoPlane const &plane)
{
    EGeoPoint origin = LocalToObject(item, plane.GetOrigin());
    // Same construction as PlaneObjectToWorld(): converting the normal as if it were a point would
    // add the translation to it.
    EGeoPoint normal = LocalToObject(item, plane.GetOrigin().Add(plane.GetNormalVec())).Subtract(origin).Direction();
    return EGeoPlane(origin, normal);
}

EGeoHole HoleLocalToObject(EScnSelectedItem const *item, EGeoHole const &hole)
{
    // Only the length of the converted vector is used, so a rotation between the frames does not
    // alter the diameter.
    float diameter = LocalVectorToObject(item, EGeoPoint(hole.GetDiameter(), 0, 0)).Length();
    return EGeoHole(LocalToObject(item, hole.GetAxisStart()), LocalToObject(item, hole.GetAxisEnd()), diameter);
}

EGeoCircle CircleLocalToObject(EScnSelectedItem const *item, EGeoCircle const &circle)
{
    EGeoPoint p1, p2, p3;
    // The three points are taken in the local frame and converted one by one, as in
    // CircleObjectToWorld().
    circle.GetThreePoints(p1, p2, p3);
    return EGeoCircle(LocalToObject(item, p1), LocalToObject(item, p2), LocalToObject(item, p3),
                      circle.IsCompleteCircle());
}

} // namespace measure_frames
