/*
 * cameras.h - the camera attribute (type 10): from where, towards what
 * and with how wide a field the scene below a segment is viewed, and how
 * it is projected; the view, projection and combined matrices computed
 * from it on demand.
 *
 * Camera space is x right, y up, z forward (along the view direction).
 * A camera record is never changed once linked, except for its cache of
 * matrices, which compute_camera_matrix fills under a lock of its own for
 * one eye angle at a time. Every setter makes a new record from the old
 * one (or from the default camera) through a builder.
 */
#pragma once

#include <cstdint>

#include "database/containers.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_bounding;

/* Projection codes. */
constexpr int32_t PROJECTION_PERSPECTIVE = 0;
constexpr int32_t PROJECTION_ORTHOGRAPHIC = 1;
constexpr int32_t PROJECTION_STRETCHED = 2;

struct tt_camera {
    tt_object_header header;  // flags: CAMERA_OFF_AXIS
    float position[3];
    float target[3];
    float up[3];              // unit, perpendicular to the direction
    float field_width;
    float field_height;
    int32_t projection;
    float oblique_x;          // degrees, strictly inside (-90, 90)
    float oblique_y;
    float own_near_limit;     // in [-1, 1]
    int32_t uses_own_near_limit;  // 0: the system's "camera near limit" is in force
    float direction[3];       // unit, position towards target
    float right[3];           // up x direction
    float distance;
    float width_ratio;        // field / distance
    float height_ratio;
    float aspect;             // field height / field width
    // The matrix cache: valid for `matrices_angle` while `matrices_valid`.
    tt_matrix view;
    tt_matrix projection_matrix;
    tt_matrix combined;
    int32_t matrices_valid;
    float matrices_angle;
};

/* The near limit in force: the camera's own or the system's. */
float camera_near_limit(const tt_camera *camera);

/* A new pool record: a copy of `old` without its matrices (off-axis flag
 * kept, every other header flag clear), or the default camera: eye
 * (0, 0, -5) looking at the origin, up (0, 1, 0), field 2 by 2,
 * perspective, the system's near limit. */
tt_camera *new_camera_record(const tt_camera *old);

/* After a change of the camera of `segment`: sets the off-axis flag (and
 * CONTAINS_OUT_OF_PLANE on the segment) when the camera does not look
 * straight along z, and tells the ancestors that a camera changed below
 * (CONTAINS_MASKED_TRANSFORM, which the segment itself does not keep). */
void mark_camera_changed(tt_camera *camera, tt_segment *segment);

/* Turns the up vector by the rotation that takes the old direction to
 * `direction` (unit) and remakes the right vector; the direction itself
 * is not stored. */
void reorient_camera_frame(tt_camera *camera, const float *direction);

/* Computes the view, projection and combined matrices for the eye angle
 * (degrees; 0 for a single view, minus and plus the stereo angle for the
 * two eyes): answers -1 when it computed them, 1 when they were current
 * for that angle already, 0 for a camera whose position is its target
 * (identity matrices). Safe to call from several drawing threads at once
 * on one record; a caller that reads the matrices while other threads may
 * compute another angle takes them with copy_camera_matrices instead. */
int32_t compute_camera_matrix(float eye_angle, tt_camera *camera);

/* compute_camera_matrix, then a copy of the three matrices taken under the
 * same lock (any output may be null). Answers as compute_camera_matrix. */
int32_t copy_camera_matrices(float eye_angle, tt_camera *camera, tt_matrix *view, tt_matrix *projection,
                             tt_matrix *combined);

/* Reads a projection text: a prefix of "perspective", "orthographic" or
 * "stretched" (any case), or an option list whose last item is an
 * "oblique ..." item with one or two angles strictly inside (-90, 90).
 * Fills the projection and oblique angles; false when not accepted. */
bool parse_projection(const char *text, tt_camera *camera);

/* Writes the projection text of a camera (at most 100 characters). */
void format_camera_projection(const tt_camera *camera, char *buffer);

/* The camera's automatic near limit re-check, installed in the change
 * marks: marks the segment when its camera has an automatic (negative)
 * near limit and its volume moved nearer to the eye. */
void check_auto_near_limit(tt_segment *segment, const tt_bounding *old_volume);
