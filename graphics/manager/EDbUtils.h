/*
 * EDbUtils.h - operations over the graphics system as a whole: updating
 * the displays, the system's clock, resetting it, its memory, splitting
 * option texts into fields, and what a display says about itself.
 *
 * Every operation is static and is one call of the calling thread's
 * manager; on a thread without a manager it does nothing and answers its
 * default (0, false, an empty text; reference outputs untouched). Texts go
 * to the core in their narrow form.
 */
#pragma once

#include "graphics/manager/EString.h"
#include "platform/base/export.h"

class EDbEnSegment;

class TOLVAR_EXPORT EDbUtils {
public:
    EDbUtils() = delete;

    /* Brings every display up to date with the scene (TC_Update_Display). */
    static void UpdateDisplay();
    /* Brings the display of that segment path up to date
     * (TC_Update_One_Display). */
    static void UpdateOneDisplay(EString const &display);
    /* The graphics system's clock: seconds since it started
     * (TC_Show_Time). */
    static float ShowTime();
    /* Returns the graphics system to its state at start-up
     * (TC_Reset_System): every segment, definition and setting goes. */
    static void ResetSystem();
    /* The bytes the core's memory pool has taken from the system and the
     * bytes of it in use (TC_Show_Memory_Usage). */
    static void ShowMemoryUsage(long &allocated, long &inUse);
    /* Field `offset` of `text` split at the first character of `delimiter`
     * (delimiters inside quotes or parentheses do not count; a negative
     * offset counts from the end, -1 the last) into `out`, without the
     * blanks at its ends (TC_Parse_String). True when the field exists;
     * otherwise `out` is as the core left it. */
    static bool ParseString(EString const &text, EString const &delimiter, int offset, EString &out);
    /* What the display of the segment says about `item`
     * (TC_Show_Device_Info with the segment's full path, which is empty for
     * an invalid wrapper). */
    static EString ShowDeviceInfo(EDbEnSegment const &segment, EString item);
};
