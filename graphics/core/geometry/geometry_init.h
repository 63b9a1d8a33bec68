/*
 * geometry_init.h - the geometry subsystem's one init function: fills the
 * hook-table slots the core waits for from geometry.
 */
#pragma once

#include "database/open_stack.h"

/* Fills the geometry slots of core_hooks: the open stack's shape query of
 * shells, meshes and polycylinders, the rotation of a shell's drawing
 * cache counters, the curve tessellator of bounding and the shell work of
 * the attribute code (shell_geometry: element arrays, normals, region
 * patterns on strip sets). Idempotent; the insert entries call it, so the slots
 * are filled before the first shell exists. */
void geometry_init();

/* The shape of a shell, mesh or polycylinder item; false for any other. */
bool geometry_shape(const tt_object_header *item, tt_geometry_shape *shape);

/* Rotates the change counters of a shell's strip sets after an update
 * (each current counter moves into the saved one), setting CHANGED_BELOW on
 * the shell while some set still counts changes. */
void rotate_shell_change_counters(tt_object_header *shell);
