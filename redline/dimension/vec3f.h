/*
 * vec3f.h - the small single-precision 3-vector routines of the Dimension
 * tool. Picks, pair results and shapes keep their points as three floats;
 * these routines do the arithmetic on them in place of a vector class.
 *
 * Every routine takes its inputs by pointer to three floats and writes its
 * output into a separate array (which may be one of the inputs). A zero
 * vector stays zero when normalised; nothing here divides by zero.
 */
#pragma once

#include "platform/base/export.h"

/* Three doubles: the widened form the geometry routines compute in. */
struct DimVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

/* out = b - a. */
REDLINE_EXPORT void Vec3fSub(float const *b, float const *a, float *out);
/* out = a + b. */
REDLINE_EXPORT void Vec3fAdd(float const *a, float const *b, float *out);
/* |a|. */
REDLINE_EXPORT float Vec3fLength(float const *a);
/* out = a / |a|; a zero vector gives zero. */
REDLINE_EXPORT void Vec3fNormalize(float const *a, float *out);
/* out = a * s. */
REDLINE_EXPORT void Vec3fScale(float const *a, float s, float *out);
/* a . b. */
REDLINE_EXPORT float Vec3fDot(float const *a, float const *b);
/* out = (a + b) / 2. */
REDLINE_EXPORT void Vec3fMidpoint(float const *a, float const *b, float *out);
/* |b - a|. */
REDLINE_EXPORT float Vec3fDistance(float const *a, float const *b);
/* out = unit(b - a); zero when a and b coincide. */
REDLINE_EXPORT void Vec3fDirection(float const *a, float const *b, float *out);
/* out = a x b. */
REDLINE_EXPORT void Vec3fCross(float const *a, float const *b, float *out);
/* out = a. */
REDLINE_EXPORT void Vec3fCopy(float const *a, float *out);
/* Sets out to (x, y, z). */
REDLINE_EXPORT void Vec3fSet(float *out, float x, float y, float z);
/* The three floats widened to doubles. */
REDLINE_EXPORT DimVec3 Vec3fWiden(float const *a);
/* The three doubles narrowed to floats. */
REDLINE_EXPORT void Vec3fNarrow(DimVec3 const &a, float *out);
