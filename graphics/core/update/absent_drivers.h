/*
 * absent_drivers.h - what a driver answers that this build has no device
 * for: nothing, so that an application asking for it gets a quiet refusal.
 */
#pragma once

#include <cstdint>

struct tt_driver;

/* The answer of an absent driver named `name` to `request`: 0 for every
 * request, so no display record is made (request 4) and the display never
 * starts (request 0). On the start request the two lines telling that the
 * driver is not available, and where its file would be looked for, go to
 * the debugger output; nothing is reported as an error. */
int32_t report_driver_not_available(tt_driver *driver, int32_t request, const char *name);

/* The version number the hint line names the driver file with. */
constexpr int32_t ABSENT_DRIVER_FILE_VERSION = 1502;
