/*
 * tolvar_pick_preparation.h - how the picks of the calling thread share
 * the building of what large shells keep across picks with
 * prepare_selection_by_area (kept apart from tolvar.h, for the program
 * that prepares its picks in idle moments).
 */
#pragma once

#include "tolvar.h"

/* Whether the selections computed on the calling thread build, a bounded
 * part at a time, what later picks of large shells under the same view
 * keep (nonzero: how every thread starts), or leave that to
 * prepare_selection_by_area (0): for a program that prepares in its idle
 * moments, so that a pick made before its preparation is done waits for
 * none of it. Until what they keep is whole, the picks measure such
 * shells plainly either way; what a selection finds is the same. Answers
 * the setting it replaces (1 or 0); needs the system started for nothing
 * and reports nothing. */
TC_API int32_t define_thread_pick_builds(int32_t build);
