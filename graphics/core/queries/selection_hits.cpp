/*
 * selection_hits.cpp - the hit list of a selection event (see
 * selection_hits.h): records and their release.
 */
#include "queries/selection_hits.h"

#include "queries/selection_context.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/net_rendition.h"

/* The sorted hits of one event: a binary heap with the worst kept hit at
 * the root, or in collect-all mode a plain list, latest first. */
struct tt_selection_heap {
    uint32_t mode;                // SELECTION_HEAP_COLLECT_ALL
    tt_selection_hit **hits;      // heap array
    int32_t count;
    int32_t capacity;
    tt_selection_hit *list;       // collect-all mode, latest first
    int32_t list_count;
    bool (*worse)(const tt_selection_hit *a, const tt_selection_hit *b);
};

namespace {

void release_object(tt_object_header *object, tt_release_list *pending)
{
    if (!object)
        return;
    if (pending)
        release_held(pending, object);
    else
        release_reference(object);
}

void free_include_path_with(tt_selection_include *list, tt_release_list *pending)
{
    while (list) {
        tt_selection_include *next = list->next;
        release_object(list->include, pending);
        pool_free(sizeof *list, list);
        list = next;
    }
}

void free_hit_with(tt_selection_hit *hit, tt_release_list *pending)
{
    if (hit->rendition)
        free_net_rendition(hit->rendition);
    free_include_path_with(hit->include_path, pending);
    free_candidate_list(hit->candidates);
    release_object(hit->item, pending);
    pool_free(sizeof *hit, hit);
}

void free_heap_with(tt_selection_heap *heap, tt_release_list *pending)
{
    if (!heap)
        return;
    for (int32_t i = 0; i < heap->count; ++i)
        free_hit_with(heap->hits[i], pending);
    for (tt_selection_hit *h = heap->list; h;) {
        tt_selection_hit *next = h->next;
        free_hit_with(h, pending);
        h = next;
    }
    if (heap->hits)
        pool_free(sizeof(tt_selection_hit *) * static_cast<size_t>(heap->capacity), heap->hits);
    pool_free(sizeof *heap, heap);
}

}  // namespace

tt_selection_hit *new_selection_hit(float depth, float proximity)
{
    auto *hit = static_cast<tt_selection_hit *>(pool_alloc_zeroed(sizeof(tt_selection_hit)));
    hit->depth = depth;
    hit->proximity = proximity;
    return hit;
}

void free_selection_hit(tt_selection_hit *hit)
{
    if (hit)
        free_hit_with(hit, nullptr);
}

void free_selection_hit_list(tt_selection_hit *first)
{
    while (first) {
        tt_selection_hit *next = first->next;
        free_hit_with(first, nullptr);
        first = next;
    }
}

void free_selection_heap(tt_selection_heap *heap) { free_heap_with(heap, nullptr); }

void release_selection_hits(tt_selection_event *event, tt_release_list *pending)
{
    for (tt_selection_hit *h = event->hits; h;) {
        tt_selection_hit *next = h->next;
        free_hit_with(h, pending);
        h = next;
    }
    event->hits = nullptr;
    free_heap_with(event->hit_heap, pending);
    event->hit_heap = nullptr;
}

tt_selection_include *copy_include_path(const tt_selection_include *list)
{
    tt_selection_include *head = nullptr;
    tt_selection_include **tail = &head;
    for (; list; list = list->next) {
        auto *node = static_cast<tt_selection_include *>(pool_alloc_zeroed(sizeof(tt_selection_include)));
        node->include = list->include;
        if (node->include)
            add_reference(node->include);
        *tail = node;
        tail = &node->next;
    }
    return head;
}

void free_include_path(tt_selection_include *list) { free_include_path_with(list, nullptr); }

tt_selection_candidate *new_selection_candidate(int32_t offset1, int32_t offset2, int32_t offset3, float proximity,
                                                float depth)
{
    auto *c = static_cast<tt_selection_candidate *>(pool_alloc_zeroed(sizeof(tt_selection_candidate)));
    c->offsets[0] = offset1;
    c->offsets[1] = offset2;
    c->offsets[2] = offset3;
    c->proximity = proximity;
    c->depth = depth;
    return c;
}

void free_candidate_list(tt_selection_candidate *list)
{
    while (list) {
        tt_selection_candidate *next = list->next;
        pool_free(sizeof *list, list);
        list = next;
    }
}

int32_t selection_hit_count(const tt_selection_event *event)
{
    int32_t n = 0;
    for (const tt_selection_hit *h = event ? event->hits : nullptr; h; h = h->next)
        ++n;
    return n;
}
