/*
 * display_caches.h - the per-update caches the draw side keeps in a
 * display record: lists of the cutting planes, lights, shells and meshes
 * met by the current update, and two scratch arrays that grow to the
 * largest request seen. free_display_caches (cache_release.h) empties
 * them.
 */
#pragma once

#include <cstdint>

struct tt_object_header;

/* A node of a per-update list. Shell and mesh nodes hold one count of
 * their item; cutting-plane and light nodes only point at theirs. */
struct tt_display_cache_node {
    tt_display_cache_node *next;
    tt_object_header *item;
};

constexpr int DISPLAY_SCRATCH_ARRAYS = 2;

struct tt_display_caches {
    tt_display_cache_node *cutting_planes;
    tt_display_cache_node *lights;
    tt_display_cache_node *shells;            // counted items
    tt_display_cache_node *meshes;            // counted items
    void *scratch[DISPLAY_SCRATCH_ARRAYS];    // pool arrays, or null
    int32_t scratch_size[DISPLAY_SCRATCH_ARRAYS];  // bytes of each
    int32_t shared;                           // -1: these are another display's caches, not freed here
};
