/*
 * naming_serial.h - a count that moves whenever what a segment's name
 * designates may have changed: a segment, include or alias made or
 * deleted, a segment renamed or moved. A look-up by name may keep what it
 * found while the count (and the system record) stays the same.
 *
 * The changes run under the exclusive side of the database lock, the
 * look-ups under the shared side; the count is published with release
 * and read with acquire ordering.
 */
#pragma once

#include <cstdint>

/* The count now. */
uint64_t naming_serial();

/* Moves the count (after a change to what names designate). */
void note_naming_change();

/* Moves the count when an object of `type` is made or deleted: segments,
 * includes and aliases. */
void note_naming_object(int type);
