/*
 * ray_plane.h - where the mouse ray meets a plane.
 */
#pragma once

#include "platform/base/export.h"

/* The point where the line through near and far meets the plane through
 * origin with normal `normal` (not necessarily unit), into hit. The whole
 * line counts, also beyond either end, since in a parallel view the near
 * point may lie past the plane. False, hit unchanged, when near and far
 * coincide, the normal has no length, or the line runs parallel to the
 * plane. */
REDLINE_EXPORT bool IntersectRayWithPlane(float const *near, float const *far, float const *origin,
                                          float const *normal, float *hit);
