/*
 * coordinates.h - the coordinate systems a segment lives in when a display
 * shows it, and the 4x4 matrix that carries points from one to another
 * (behind TC_Compute_Transform, TC_Compute_Coordinates and their key-path
 * forms in tolvar.h).
 *
 * The systems, from the segment's own to the display's pixels: object
 * (before the net modelling matrix), world (also "camera"), viewpoint (the
 * camera's axes, the eye at z = 0), projection (the camera field spans
 * -1 .. 1), local window (the segment's window, -1 .. 1), local pixels,
 * outer window (the display's outermost window, -1 .. 1) and outer pixels;
 * pixel systems count y downwards. A conversion upwards post-multiplies one
 * step after the other; downwards it runs the inverse steps.
 *
 * Relies on the net attribute lookup (modelling matrix with mask
 * transforms, camera, handedness, rendering options' screen range), the
 * camera matrices, and request 34 of the display (update/
 * display_query_payloads.h) for the window geometry. Every call reads the
 * net values afresh and keeps nothing.
 */
#pragma once

#include <cstdint>

#include "tolvar.h"

/* The coordinate systems, by code; a word outside the table is 0. */
#define TT_COORDINATE_SYSTEMS(X)             \
    X(COORDINATES_OBJECT, 1, "object")       \
    X(COORDINATES_WORLD, 2, "world")         \
    X(COORDINATES_VIEWPOINT, 3, "viewpoint") \
    X(COORDINATES_PROJECTION, 4, "projection") \
    X(COORDINATES_LOCAL_WINDOW, 5, "local window") \
    X(COORDINATES_LOCAL_PIXELS, 6, "local pixels") \
    X(COORDINATES_OUTER_WINDOW, 7, "outer window") \
    X(COORDINATES_OUTER_PIXELS, 8, "outer pixels")
#define TT_COORDINATE_SYSTEM(name, value, word) constexpr int32_t name = value;
TT_COORDINATE_SYSTEMS(TT_COORDINATE_SYSTEM)
#undef TT_COORDINATE_SYSTEM
constexpr int32_t COORDINATES_UNKNOWN = 0;

/* The code of a system word: its name from the table above, or "camera"
 * (the same system as "world"), in any case, with blanks and tabs allowed
 * before and after it and nothing else after it. COORDINATES_UNKNOWN for
 * anything else, a null word included. */
int32_t scan_coordinate_system(const char *word);

/* Where a conversion finds its segment: a pathname that designates one
 * segment (null is "."), or with `by_path` a key path, innermost key
 * first. */
struct tt_transform_subject {
    bool by_path;
    const char *pathname;
    int32_t key_count;
    const TC_Key *keys;
};

/* The matrix that maps points of system `from` to system `to` (codes 1 to
 * 8) for the subject, into `matrix` (16 floats, row-major, row vectors).
 * Equal systems answer the identity at once. The pathname form asks the
 * display for the window geometry (updating a display never updated yet)
 * when either system is above the projection or a real driver sits on the
 * segment or an ancestor; the key-path form always asks it. Answers false
 * for an unknown system code, a segment or path that names nothing (a key
 * count of 0 or below), a missing net camera, modelling matrix or
 * handedness, a display that does not answer or is smaller than 2 x 2
 * pixels, a screen range or size figure of zero width or height, a local
 * window less than 2 pixels wide (or 2 high where its pixels are used), a
 * degenerate local window extent and a singular step; `matrix` may then
 * have been partly written. Takes the shared side of the database lock
 * only when called from the outermost entry point (the routine-name stack
 * at its base) and never while the display may be brought up to date. */
bool compute_transform(const tt_transform_subject &subject, int32_t from, int32_t to, float *matrix);

/* Carries one point through compute_transform's matrix: w = x m3 + y m7 +
 * z m11 + m15 must be above 0 (else false: the point is at or behind the
 * eye); the point is divided by w unless w is exactly 1. `out` may be
 * `point`. */
bool compute_coordinates(const tt_transform_subject &subject, int32_t from, const float *point, int32_t to,
                         float *out);
