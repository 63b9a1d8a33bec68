/*
 * opengl_solids.h - the OpenGL driver's NURBS curves (opengl_curves.cpp)
 * and its quadric solids: cylinders, polycylinders and spheres
 * (opengl_solids.cpp).
 *
 * A curve is drawn as the polyline of its tessellation, which is kept on
 * the item and reused, or, when the rendition's curves depend on the view,
 * through the GLU NURBS renderer of tt_opengl_data. Cylinders, the
 * segments of polycylinders and spheres are GLU quadrics placed by a
 * matrix that carries the unit solid onto the item. What GL cannot draw
 * the same way the standard action would (trimmed curves, textures,
 * patterns, blended transparency, styled or anti-aliased edges, too many
 * cutting planes) goes to the standard action of the slot.
 */
#pragma once

#include <cstdint>

#include "update/driver_actions.h"

struct tt_net_rendition;
struct tt_object_header;
struct tt_cylinder;
struct tt_sphere;

/* The draw_3d_nurbs_curve, draw_3d_cylinder, draw_3d_polycylinder and
 * draw_3d_sphere actions. */
void opengl_draw_3d_nurbs_curve(tt_net_rendition *rendition, tt_object_header *item);
void opengl_draw_3d_cylinder(tt_net_rendition *rendition, tt_object_header *item);
void opengl_draw_3d_polycylinder(tt_net_rendition *rendition, tt_object_header *item);
void opengl_draw_3d_sphere(tt_net_rendition *rendition, tt_object_header *item);

/* Puts the four actions into the driver's table. */
void opengl_install_solid_actions(tt_driver_actions *actions);

/* The GL matrix (column-major, as glMultMatrixf takes it) carrying the
 * unit solid of GLU onto an item: for a tube segment from `first` to
 * `second` the unit circle about the z axis onto the circle of `radius`
 * about the axis (a right-handed frame, so that GLU's outward normals stay
 * outward) and z = 1 onto `second`; for a sphere the unit sphere onto the
 * sphere of `radius` about `centre`, its poles along the sphere's axis
 * (the second vector of `basis`, or y without one). False for a zero-length
 * axis. */
bool opengl_tube_placement(const float *first, const float *second, float radius, float matrix[16]);
void opengl_sphere_placement(const float *centre, float radius, const float *basis, float matrix[16]);

/* The polygon stipple of a screen-door solid at `opacity`: the screen-door
 * pattern of level 64 - trunc(opacity x 64), each row byte repeated four
 * times across a row and the eight rows repeated down the 32. */
void opengl_solid_stipple(float opacity, uint8_t bytes[128]);
