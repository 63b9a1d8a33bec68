/*
 * measure_frames.h - moving points, vectors and shapes between the frames
 * of a selected scene item: local (the geometry's own segment), object
 * (its component), world, and the window (-1 to 1 across the view, depth
 * third) through the scene's coordinate converter.
 *
 * Pickers, entities and calculators go between frames only through these
 * routines, so that every part of the Measure tool agrees on them. A null
 * item leaves a point unchanged.
 */
#pragma once

#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoHole.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "platform/base/export.h"

class EScnSelectedItem;

namespace measure_frames {

REDLINE_EXPORT EGeoPoint ObjectToWindow(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint WindowToObject(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint WindowToLocal(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint LocalToWindow(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint LocalToObject(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint ObjectToLocal(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint ObjectToWorld(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint WorldToWindow(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint WindowToWorld(EScnSelectedItem const *item, EGeoPoint const &p);
/* A vector: the image of v minus the image of the origin. */
REDLINE_EXPORT EGeoPoint LocalVectorToWindow(EScnSelectedItem const *item, EGeoPoint const &v);
REDLINE_EXPORT EGeoPoint LocalVectorToObject(EScnSelectedItem const *item, EGeoPoint const &v);
REDLINE_EXPORT EGeoPoint LocalToWorld(EScnSelectedItem const *item, EGeoPoint const &p);
REDLINE_EXPORT EGeoPoint LocalVectorToWorld(EScnSelectedItem const *item, EGeoPoint const &v);

/* Shapes: holes by their axis ends (the diameter as the length of the
 * image of (diameter, 0, 0) as a vector), circles through the images of
 * their three points with the same complete-circle flag, planes by the
 * image of the origin and the direction to the image of origin + normal. */
REDLINE_EXPORT EGeoHole HoleObjectToWorld(EScnSelectedItem const *item, EGeoHole const &hole);
REDLINE_EXPORT EGeoCircle CircleObjectToWorld(EScnSelectedItem const *item, EGeoCircle const &circle);
REDLINE_EXPORT EGeoPlane PlaneObjectToWorld(EScnSelectedItem const *item, EGeoPlane const &plane);
REDLINE_EXPORT EGeoPlane PlaneLocalToObject(EScnSelectedItem const *item, EGeoPlane const &plane);
REDLINE_EXPORT EGeoHole HoleLocalToObject(EScnSelectedItem const *item, EGeoHole const &hole);
REDLINE_EXPORT EGeoCircle CircleLocalToObject(EScnSelectedItem const *item, EGeoCircle const &circle);

} // namespace measure_frames
