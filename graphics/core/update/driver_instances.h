/*
 * driver_instances.h - starting the instance subsegments of a driver
 * class (the root driver's request 2).
 */
#pragma once

#include "runtime/hooks.h"

/* Gives every instance subsegment of the class segment of `class_driver`
 * that needs one a driver attribute of `entry` (registering its driver):
 * only when something below the class segment changed, and only
 * subsegments made or damaged since the last update, not deleted, not kept
 * by a driver already and without a live driver attribute. Null arguments
 * do nothing. */
void start_class_instances(tt_driver_function entry, tt_driver *class_driver);
