/*
 * absent_drivers.h - which driver names have a device in this build, and
 * what a driver answers that has none: nothing, so that an application
 * asking for it gets a quiet refusal.
 *
 * The drivers with a device ("MSW", "OpenGL") register their entry
 * functions by name from their own units; start-up gives each driver
 * class the entry registered under its name, and every other class the
 * one absent-driver entry (attributes/driver.h, absent_driver), which
 * answers through report_driver_not_available.
 */
#pragma once

#include <cstdint>

#include "runtime/hooks.h"

struct tt_driver;

/* Registers `entry` as the working entry function of the driver `name`
 * (compared with case folded), replacing an earlier one; a null entry
 * removes the name. Driver classes defined by later start-ups use it.
 * Answers false (and registers nothing) for a null or empty name or when
 * the table of DRIVER_ENTRY_NAMES names is full. */
bool register_driver_entry(const char *name, tt_driver_function entry);

/* The entry function registered under `name`, or null (the driver is
 * absent). This is the hook core_hooks.drivers.entry_by_name. */
tt_driver_function driver_entry_by_name(const char *name);

/* How many names the table of registered entries holds at most. */
constexpr int DRIVER_ENTRY_NAMES = 32;

/* The answer of an absent driver named `name` to `request`: 0 for every
 * request, so no display record is made (request 4) and the display never
 * starts (request 0). On the start request, the first time since start-up
 * for that name, two lines are reported as a warning
 * (ERROR_DRIVER_NOT_AVAILABLE): that the driver is not available, and
 * which driver file would have been looked for on the search path. */
int32_t report_driver_not_available(tt_driver *driver, int32_t request, const char *name);

/* The version number the hint line names the driver file with. */
constexpr int32_t ABSENT_DRIVER_FILE_VERSION = 1502;
