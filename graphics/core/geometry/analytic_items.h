/*
 * analytic_items.h - grids (41), spheres (45), cylinders (43) and
 * polycylinders (44): the parsers of their option texts, the derived
 * geometry their records keep (grid plane and axes, sphere basis,
 * cylinder end basis, polycylinder frames, twist and bound), the builders
 * and the cylinder's polycylinder form. The entries are declared in
 * tolvar.h; the records live in geometry_records.h.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* ---- grids ---- */

/* GRID_QUADRILATERAL for "quadrilateral", GRID_RADIAL for "radial" (any
 * case, blanks before and after); 0 for anything else, null included. */
int32_t parse_grid_type(const char *text);

/* The number of steps of the angle between A - O and B - O in a full turn
 * (360 / angle, rounded); 0 when either direction has no length or the two
 * are parallel or opposite (an angle below 1e-6 degrees counts as
 * parallel). */
int32_t grid_step_count(const float *origin, const float *first_reference, const float *second_reference);

/* ---- cylinders ---- */

/* Parses a cap option text into CAP_FIRST | CAP_SECOND: "none"/"off" clear
 * the mask, the other words add their end ("first", "initial", "begin",
 * "start"; "second", "last", "end", "finish", "final"; "both", "all",
 * "on"). Null is "none". False for a text the option parser refuses (its
 * message is left in the thread's format buffer); the mask is then 0. */
bool parse_cap_option(const char *text, int32_t *mask);

/* The cap text of a mask: "none", "first", "second" or "both" by its two
 * low bits. */
const char *cap_option_text(int32_t mask);

/* Two unit vectors (u, v) perpendicular to d = to - from, with (u, v, d)
 * right-handed: v = d x (1, 0, 0), or d x (0, 1, 0) when that is nearly
 * zero, u = v x d. `basis` receives u then v (six floats). */
void perpendicular_basis(const float *to, float *basis, const float *from);

/* ---- polycylinders ---- */

/* One polycylinder insertion (on the entry's stack, zeroed): the caller's
 * arrays, then the derived values computed once per args. */
struct tt_polycylinder_args {
    int32_t point_count;
    const float *points;
    int32_t radius_count;
    const float *radii;
    int32_t cap_mask;
    float start_direction[3];
    float end_direction[3];
    float *frames;                 // work array: point_count x (u, v)
    float *twist;                  // work array: point_count angles
    float max_radius;
    bool computed;
    tt_object_header *last_made;
    int32_t made;
};

/* The mitred frame at point T between its previous point P and next point
 * N: u along the mitre, scaled by the stretch 1 / cos(half the turning
 * angle) so that the tube keeps its radius through the joint; v the unit
 * normal of the turn. A nearly straight joint (|in x out| < 0.01) takes
 * perpendicular_basis(T, frame, P) and stretch 1. Answers the stretch. */
float polycylinder_joint_frame(const float *next, const float *point, const float *previous, float *frame);

/* Fills the args' frames, twist angles, end directions, cap bit
 * CAP_CLOSED_LOOP and largest radius from its points and radii. Needs the
 * work arrays and at least two distinct points and one radius. */
void polycylinder_frames(tt_polycylinder_args *args);

/* Frees the work arrays the args still hold. */
void free_polycylinder_work(tt_polycylinder_args *args);

/* True when the args can make a polycylinder: at least two distinct
 * points, at least one radius, none negative. */
bool polycylinder_args_valid(const tt_polycylinder_args *args);

/* A new polycylinder (reference count 1, linked nowhere, no owner) of the
 * cylinder's two axis points and radius, its caps and end basis. Used by
 * drawing and by the shell conversion; the caller releases it. Also known
 * as cylinder_to_polycylinder. */
tt_polycylinder *cylinder_as_polycylinder(const tt_cylinder *cylinder);
