/*
 * absent_drivers.cpp - absent drivers and the inert entries of NURBS
 * surfaces and trims, which this build registers so that callers get a
 * defined, silent refusal rather than a missing symbol.
 */
#include "update/absent_drivers.h"

#include <cstdio>

#include "attributes/driver.h"
#include "platform/diag/diag.h"
#include "runtime/hooks.h"
#include "runtime/world.h"

int32_t report_driver_not_available(tt_driver *, int32_t request, const char *name)
{
    if (request != DRIVER_REQUEST_START)
        return 0;
    const char *shown = name ? name : "";
    char lines[512];
    const int first = std::snprintf(lines, sizeof lines,
                                    "The '%s' driver was requested but is not available in this Tolvar\n", shown);
    if (first > 0 && static_cast<size_t>(first) < sizeof lines)
        std::snprintf(lines + first, sizeof lines - static_cast<size_t>(first),
                      "Is '%s%d.tdi' in a directory specified in your PATH?\n", shown, ABSENT_DRIVER_FILE_VERSION);
    platform::debug_output(lines);
    return 0;
}

/* ---- NURBS surfaces and trims: not available in this build ---- */

TC_API TC_Key TC_KInsert_NURBS_surface(int32_t, int32_t, int32_t, int32_t, const float *, const float *, const float *,
                                       const float *)
{
    enter_routine("KInsert_NURBS_surface");
    return NO_KEY;
}

TC_API void TC_Show_NURBS_Surface_Size(TC_Key, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *,
                                       int32_t *)
{
    enter_routine("Show_NURBS_Surface_Size");
}

TC_API void TC_Show_NURBS_Surface(TC_Key, int32_t *, int32_t *, int32_t *, int32_t *, float *, float *, float *,
                                  float *)
{
    enter_routine("Show_NURBS_Surface");
}

TC_API void TC_Show_Trim_Count(int32_t *) { enter_routine("Show_Trim_Count"); }

TC_API void TC_Show_Trim_Type(int32_t, char *) { enter_routine("Show_Trim_Type"); }

TC_API void TC_Show_Trim_Poly(int32_t, int32_t *, float *) { enter_routine("Show_Trim_Poly"); }

TC_API void TC_Show_Trim_Poly_Count(int32_t, int32_t *) { enter_routine("Show_Trim_Poly_Count"); }

TC_API void TC_Show_Trim_Curve(int32_t, int32_t *, int32_t *, float *, float *, float *, float *, float *)
{
    enter_routine("Show_Trim_Curve");
}

TC_API void TC_Set_Trim_Operation(int32_t, const char *) { enter_routine("TC_Set_Trim_Operation"); }

TC_API void TC_Create_Trim_Collection(void) { enter_routine("TC_Create_Trim_Collection"); }

TC_API void TC_Open_Trim(int32_t) { enter_routine("Open_Trim"); }

TC_API void TC_Close_Trim(void) { enter_routine("Close_Trim"); }

TC_API void TC_Trim_NURBS_Surface_By_Poly(int32_t, const float *) { enter_routine("Trim_NURBS_Surface_By_Poly"); }

TC_API void TC_Trim_NURBS_Surface_By_Curve(int32_t, int32_t, const float *, const float *, const float *, double,
                                           double)
{
    enter_routine("Trim_NURBS_Surface_By_Curve");
}
