/*
 * ray_plane.cpp - where the mouse ray meets a plane, in double precision.
 */
#include "redline/dimension/ray_plane.h"

#include <cmath>

// Solves near + t * d for the t at which the offset from origin has no component along the normal.
bool IntersectRayWithPlane(float const *near, float const *far, float const *origin, float const *normal, float *hit)
{
    double const d[3] = {double(far[0]) - near[0], double(far[1]) - near[1], double(far[2]) - near[2]};
    double const n[3] = {normal[0], normal[1], normal[2]};
    double const d_len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double const n_len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated tests also turn away NaN lengths.
    if (!(d_len > 0.0) || !(n_len > 0.0))
        return false;
    // Dividing by both lengths gives a cosine, so the parallel cutoff doesn't depend on scale.
    double const along = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / (d_len * n_len);
    if (std::fabs(along) < 1e-9)
        return false;
    double const gap = (double(origin[0]) - near[0]) * n[0] + (double(origin[1]) - near[1]) * n[1] +
                       (double(origin[2]) - near[2]) * n[2];
    // Near z 10, far z 0 and plane z 4 give -6 / -10, so t is 0.6.
    double const t = gap / (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
    for (int i = 0; i < 3; ++i)
        hit[i] = float(near[i] + t * d[i]);
    return true;
}
