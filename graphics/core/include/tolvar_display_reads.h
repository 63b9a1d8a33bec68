/*
 * tolvar_display_reads.h - what the viewer's trace reads of a display
 * beside TC_Show_Device_Info (kept apart from tolvar.h, whose keywords
 * this adds none to).
 *
 * The statistics a display reports ("polyhedrons", "3d triangles"...) are
 * those of its last update: a picture that asked for no update shows the
 * counts of the one before. The count of updates tells the two apart.
 */
#pragma once

#include "tolvar.h"

/* The update requests the display of the driver segment `display` has
 * answered since it started; -1 when the segment has no started display. */
TC_API int32_t TC_Show_Update_Requests(const char *display);
