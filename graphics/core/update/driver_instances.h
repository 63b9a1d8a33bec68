/*
 * driver_instances.h - starting the instance subsegments of a driver
 * class (the root driver's request 2).
 */
#pragma once

#include "runtime/hooks.h"

/* The application's resolver: the entry function it wants for the driver
 * class named `name` (the class segment's name as "%n" formats it), or
 * null to keep the class's own. */
using tt_driver_resolver = tt_driver_function (*)(const char *name);

/* Installs the resolver of the running system (null removes it); answers
 * the one it replaces. It lasts until the system is reset. */
tt_driver_resolver set_driver_resolver(tt_driver_resolver resolver);

/* Gives every instance subsegment of the class segment of `class_driver`
 * that needs one a driver attribute of `entry`, or of what the resolver
 * answers for the class (registering its driver):
 * only when something below the class segment changed, and only
 * subsegments made or damaged since the last update, not deleted, not kept
 * by a driver already and without a live driver attribute. Null arguments
 * do nothing. */
void start_class_instances(tt_driver_function entry, tt_driver *class_driver);
