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

/* The walks' instancing step: with the switch on, an include that still
 * holds its segment takes a tree of instance records in its place (one
 * record for the segment and, below it, one for each subsegment and
 * include reached from there); the records hold the segment now, so the
 * include's own reference is dropped. A thread that may not change the
 * database now (it reads under the shared side in full threading) holds
 * the step for the next holder of the exclusive side
 * (runtime/held_changes.h), which makes it if the include still holds a
 * live segment then. Either way the walk goes on through the include to
 * the same segment. */
struct tt_include;
void instance_include(tt_include *include);
