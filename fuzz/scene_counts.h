/*
 * scene_counts.h - the counts the fuzz targets compare before and after a
 * reader runs: segments left open, and segments in the whole database.
 */
#pragma once

#include <cstdint>

#include "tolvar.h"

namespace fuzz_support {

/* Segments open on the calling thread. */
inline int32_t open_segments()
{
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    return count;
}

/* Segments in the whole database. */
inline int32_t all_segments()
{
    int32_t count = 0;
    TC_Begin_Segment_Search("/...");
    TC_Show_Segment_Count(&count);
    TC_End_Segment_Search();
    return count;
}

} // namespace fuzz_support
