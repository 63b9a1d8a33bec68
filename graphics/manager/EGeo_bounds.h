/*
 * EGeo_bounds.h - the ordered-pair rules that EGeoRect and EGeoBox keep their
 * bounds by, one pair per axis (internal to the manager).
 *
 * Each pair holds lo <= hi after every setter; a value that would cross the
 * opposite bound swaps the pair instead of leaving it inverted.
 */
#pragma once

#include <algorithm>

namespace egeo_detail {

/* Moves the minimum of an ordered pair, swapping when it would pass the
 * maximum. */
inline void set_minimum(float &lo, float &hi, float v)
{
    if (v <= hi) {
        lo = v;
    } else {
        lo = hi;
        hi = v;
    }
}

/* Moves the maximum of an ordered pair, swapping when it would pass the
 * minimum. */
inline void set_maximum(float &lo, float &hi, float v)
{
    if (v >= lo) {
        hi = v;
    } else {
        hi = lo;
        lo = v;
    }
}

/* Widens the pair to take in [vlo, vhi] (a single value: vlo == vhi). The
 * std::min and std::max order keeps a bound already set when a NaN comes. */
inline void widen(float &lo, float &hi, float vlo, float vhi)
{
    lo = std::min(lo, vlo);
    hi = std::max(hi, vhi);
}

} // namespace egeo_detail
