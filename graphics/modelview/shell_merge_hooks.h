/*
 * shell_merge_hooks.h - the replaceable allocator and shell optimiser of the
 * shell merging routines (HUtilityShellMerge.cpp).
 *
 * Both are read on every call; tests install a failing allocator to see
 * that a merge stops before it touches the scene, and an optimiser that
 * records the options it is asked for. Not part of the library's exported
 * interface.
 */
#pragma once

#include <cstddef>

#include "tolvar.h"

namespace modelview {

/* Answers a block of `bytes` bytes (freed with free()), or null. */
using shell_merge_allocator = void *(*)(size_t bytes);
/* Same arguments and contract as TC_Compute_Optimized_Shell. */
using shell_optimizer = void (*)(int32_t point_count, const float *points, const float *normals,
                                 int32_t face_list_length, const int32_t *face_list, const char *options,
                                 int32_t *new_point_count, float *new_points, int32_t *new_face_list_length,
                                 int32_t *new_face_list, int32_t *point_mapping, int32_t *face_mapping);

/* A null argument restores malloc, respectively TC_Compute_Optimized_Shell. */
void set_shell_merge_allocator(shell_merge_allocator allocator);
void set_shell_optimizer(shell_optimizer optimizer);

} // namespace modelview
