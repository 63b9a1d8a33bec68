/*
 * instancing.h - the system's instancing switch: whether the segment walk
 * turns each include of a segment it meets into a tree of instance
 * records (one record per path through includes, database/segments.h).
 *
 * The switch belongs to one system record: it is kept as that record's
 * serial, so a reset (a new record) finds it off. It is off by default;
 * nothing in the option grammar names it, the core and its tests set it.
 */
#pragma once

/* Whether the instancing switch is on for the current system record. */
bool instancing_switch_on();

/* Turns the instancing switch on or off for the current system record;
 * nothing without one. */
void set_instancing_switch(bool on);
