/*
 * cache_release.cpp - releasing a segment's driver cache record and a
 * display's per-update caches, and the release slots of draw-side records
 * owned by other units (see cache_release.h).
 *
 * The driver cache record is freed when its segment is detached or
 * deleted (the detach slot free_driver_cache_record), under the exclusive
 * side of the database lock; the parts that touch a display's drawing
 * state run inside the display's request section so that they never meet
 * a request of that display half way.
 */
#include "update/cache_release.h"

#include <cstring>

#include "database/change_marks.h"
#include "database/detach.h"
#include "database/segments.h"
#include "platform/thread/thread.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/quick_moves.h"

namespace {

tt_draw_release_hooks release_hooks{};

/* Frees a list of objects linked by next that the record owns. */
void free_object_list(tt_object_header *first)
{
    while (first) {
        tt_object_header *next = first->next;
        generic_object_free(first);
        first = next;
    }
}

} // namespace

tt_draw_release_hooks set_draw_release_hooks(const tt_draw_release_hooks *hooks)
{
    tt_draw_release_hooks old = release_hooks;
    release_hooks = hooks ? *hooks : tt_draw_release_hooks{};
    return old;
}

const tt_draw_release_hooks *draw_release_hooks() { return &release_hooks; }

tt_driver_cache *new_driver_cache() { return static_cast<tt_driver_cache *>(pool_alloc_zeroed(sizeof(tt_driver_cache))); }

void free_driver_cache_record(tt_object_header *segment_or_instance)
{
    tt_segment *segment = as_segment(segment_or_instance);
    if (!segment || !segment->driver_cache)
        return;
    auto *cache = static_cast<tt_driver_cache *>(segment->driver_cache);
    segment->driver_cache = nullptr;

    release_pixel_block(cache->shared);

    // What belongs to a display's drawing state goes inside the display's
    // request section.
    tt_net_rendition *rendition = cache->rendition;
    platform::CriticalSection *section = rendition && rendition->display ? rendition->display->section : nullptr;
    if (section)
        section->enter();
    if (cache->octree && core_hooks.update_draw.free_octree)
        core_hooks.update_draw.free_octree(cache->octree, rendition);
    if (tt_driver_cache_callback *callback = cache->callback) {
        if (callback->routine && rendition)
            callback->routine(rendition, callback->data);
        pool_free(sizeof(tt_driver_cache_callback), callback);
    }
    free_window_deferrals(static_cast<tt_window_deferrals *>(cache->window_deferrals), rendition);
    if (section)
        section->leave();
    free_net_rendition(rendition);

    free_object_list(cache->captured[0]);
    free_object_list(cache->captured[1]);
    generic_object_free(cache->pair[0]);
    generic_object_free(cache->pair[1]);
    if (cache->hidden_surface_lists && release_hooks.free_hidden_surface_lists)
        release_hooks.free_hidden_surface_lists(cache->hidden_surface_lists);
    if (cache->cut_geometry && release_hooks.free_cut_geometry)
        release_hooks.free_cut_geometry(cache->cut_geometry);
    release_matrix_record(cache->hither_matrix);
    if (cache->simple_shadow && release_hooks.free_simple_shadow)
        release_hooks.free_simple_shadow(cache->simple_shadow);
    pool_free(sizeof(tt_driver_cache), cache);
}

namespace {

/* Frees the nodes of a list; `counted` drops one count of each item. */
void free_cache_nodes(tt_display_cache_node **head, bool counted)
{
    tt_display_cache_node *node = *head;
    *head = nullptr;
    while (node) {
        tt_display_cache_node *next = node->next;
        if (counted && node->item)
            release_reference(node->item);
        pool_free(sizeof(tt_display_cache_node), node);
        node = next;
    }
}

} // namespace

void free_display_caches(tt_display *display)
{
    if (!display)
        return;
    tt_display_caches *caches = &display->caches;
    if (caches->shared)
        return;
    free_cache_nodes(&caches->cutting_planes, false);
    free_cache_nodes(&caches->lights, false);
    free_cache_nodes(&caches->shells, true);
    free_cache_nodes(&caches->meshes, true);
    for (int i = 0; i < DISPLAY_SCRATCH_ARRAYS; ++i) {
        if (caches->scratch[i] && caches->scratch_size[i] > 0)
            pool_free(static_cast<size_t>(caches->scratch_size[i]), caches->scratch[i]);
        caches->scratch[i] = nullptr;
        caches->scratch_size[i] = 0;
    }
}

bool text_has_prefix(const tt_counted_text *record, const char *string)
{
    if (!record || !string || !*string)
        return false;
    const size_t length = std::strlen(string);
    return record->text && static_cast<size_t>(record->length) >= length &&
           std::memcmp(record->text, string, length) == 0;
}

void init_cache_release_hooks() { core_hooks.detach.free_driver_cache_record = free_driver_cache_record; }

namespace {
struct cache_release_registration {
    cache_release_registration() { init_cache_release_hooks(); }
} registration;
} // namespace
