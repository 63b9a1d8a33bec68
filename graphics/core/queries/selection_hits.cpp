/*
 * selection_hits.cpp - the hit list of a selection event (see
 * selection_hits.h): recording, the heap of the best hits, the final
 * order, the positions of the hits, and the release of what they hold.
 *
 * Orders repeat on every machine: the quick sorts draw their pivots from
 * the world's 32-bit random seed and compare proximities and depths
 * exactly.
 */
#include "queries/selection_hits.h"

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/segments.h"
#include "update/device_projection.h"
#include "math/compute_matrix.h"
#include "math/world_random.h"
#include "queries/selection_context.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/object.h"
#include "update/display.h"
#include "update/net_rendition.h"

/* The sorted hits of one event: a binary heap with the worst kept hit at
 * the root, or in collect-all mode a plain list, latest first. */
struct tt_selection_heap {
    // Set once, when add_sorted_hit creates the heap. While the collect-all bit is set, only list
    // and list_count are used and count stays 0.
    uint32_t mode;                // SELECTION_HEAP_COLLECT_ALL
    // Entries 0 to count - 1 are owned hits. The block is capacity pointers long, and pool_free
    // must be given that same size.
    tt_selection_hit **hits;      // heap array
    int32_t count;
    int32_t capacity;
    tt_selection_hit *list;       // collect-all mode, latest first
    int32_t list_count;
    // Strict order that answers true when a ranks after b. It is chosen at creation and must not
    // change while hits are stored, since the heap order rests on it. add_sorted_hit also compares
    // this pointer to tell which order is in force.
    bool (*worse)(const tt_selection_hit *a, const tt_selection_hit *b);
};

namespace {

constexpr uint32_t SELECTION_HEAP_COLLECT_ALL = 0x1;
constexpr int32_t SORT_DEPTH_BUDGET = 1024;
constexpr int32_t EXCHANGE_SORT_SPAN = 32;   // end - start at most this: exchange sort
constexpr int32_t SINGLE_DRAW_COUNT = 8;     // ranges of at most this many draw one pivot

/* The number of hits "limit + 1", counted without overflow. */
int64_t kept_hit_limit(int32_t related_limit) { return static_cast<int64_t>(related_limit) + 1; }

// Nearest to the selection point wins and depth breaks ties: (proximity 4, depth 2) is worse than
// (4, 1), but better than (5, 0).
bool worse_by_proximity(const tt_selection_hit *a, const tt_selection_hit *b)
{
    return a->proximity > b->proximity || (a->proximity == b->proximity && a->depth > b->depth);
}

// Used for areas of unbounded depth, where proximity plays no part in the ranking.
bool worse_by_depth(const tt_selection_hit *a, const tt_selection_hit *b) { return a->depth > b->depth; }

/* ---- the quick sort ----
 * Ascending by (first, second) over an array of pointers. Ranges of at
 * most 33 elements are finished by an exchange sort; larger ones take a
 * random pivot (the median of three draws by the first key above eight
 * elements), sort the lower part recursively and loop on the upper part
 * with a recursion budget of 1024. `three_way` gathers the elements equal
 * to the pivot on both keys beside it, where they take no further part. */
template <class T> struct sort_keys {
    // The two specialisations use opposite key orders: hits go by depth and then proximity,
    // candidates by proximity and then depth. Code that wants another order rewrites the fields
    // before sorting, as record_selection_hit and assemble_selection_hits do.
    static float first(const T *e);
    static float second(const T *e);
};
template <> float sort_keys<tt_selection_hit>::first(const tt_selection_hit *e) { return e->depth; }
template <> float sort_keys<tt_selection_hit>::second(const tt_selection_hit *e) { return e->proximity; }
template <> float sort_keys<tt_selection_candidate>::first(const tt_selection_candidate *e) { return e->proximity; }
template <> float sort_keys<tt_selection_candidate>::second(const tt_selection_candidate *e) { return e->depth; }

// Strict order: two elements with equal keys are not less either way round, which is what stops
// the partition scans at the pivot.
template <class T> bool key_less(const T *a, const T *b)
{
    using K = sort_keys<T>;
    return K::first(a) < K::first(b) || (K::first(a) == K::first(b) && K::second(a) < K::second(b));
}

template <class T> bool key_equal(const T *a, const T *b)
{
    using K = sort_keys<T>;
    return K::first(a) == K::first(b) && K::second(a) == K::second(b);
}

// Both bounds are inclusive. After each pass of i the smallest remaining element stands at a[i].
// The work grows with the square of the range, hence the short span it is normally given.
template <class T> void exchange_sort(T **a, int32_t start, int32_t end)
{
    for (int32_t i = start; i < end; ++i)
        for (int32_t j = i + 1; j <= end; ++j)
            if (key_less(a[j], a[i]))
                std::swap(a[i], a[j]);
}

template <class T> int32_t choose_pivot(T **a, int32_t start, int32_t end)
{
    const auto n = static_cast<uint32_t>(end - start + 1);
    if (n <= SINGLE_DRAW_COUNT)
        return start + static_cast<int32_t>(world_random(n));
    // Three separate statements fix the sequence of the draws. Folding them into one expression
    // could change which draw goes to which index, and with it the order of equal elements.
    const int32_t i = start + static_cast<int32_t>(world_random(n));
    const int32_t j = start + static_cast<int32_t>(world_random(n));
    const int32_t k = start + static_cast<int32_t>(world_random(n));
    using K = sort_keys<T>;
    const float x = K::first(a[i]), y = K::first(a[j]), z = K::first(a[k]);
    // The middle of the three values wins, in either direction: with x = 5, y = 2, z = 9 this test
    // fails, the next one finds y <= x <= z and answers i.
    if ((x <= y && y <= z) || (z <= y && y <= x))
        return j;
    if ((y <= x && x <= z) || (z <= x && x <= y))
        return i;
    return k;
}

// Sorts a[start..end], both ends inclusive. Only the recursion on the lower part spends budget;
// the loop on the upper part keeps the same budget.
template <class T> void quick_sort(T **a, int32_t start, int32_t end, int32_t budget, bool three_way)
{
    while (end - start > EXCHANGE_SORT_SPAN) {
        // Leaving the loop still yields a sorted range: the exchange sort at the bottom finishes
        // whatever is left, however long it is, only more slowly.
        if (budget <= 0) {
            report_sort_depth_limit();
            break;
        }
        // The pivot waits at a[end] during the partition. It stops the upward scan there, since it
        // is not less than itself, so that scan needs no bounds test.
        std::swap(a[choose_pivot(a, start, end)], a[end]);
        T *pivot = a[end];
        int32_t lower_end = 0, upper_start = 0;
        if (three_way) {
            // i and j scan towards each other. Elements equal to the pivot are parked at the two
            // ends meanwhile: start..p on the left and q..end-1 on the right, both empty at first.
            int32_t i = start - 1, j = end, p = start - 1, q = end;
            for (;;) {
                while (key_less(a[++i], pivot)) {
                }
                // The downward scan has no sentinel at the low end, so it tests for start itself.
                // Without this, a pivot smaller than everything below it would carry j before the
                // range.
                while (key_less(pivot, a[--j]))
                    if (j == start)
                        break;
                if (i >= j)
                    break;
                std::swap(a[i], a[j]);
                if (key_equal(a[i], pivot))
                    std::swap(a[++p], a[i]);
                if (key_equal(a[j], pivot))
                    std::swap(a[--q], a[j]);
            }
            // The pivot takes its final place at i, and the two loops below bring the parked
            // equals next to it. Keys 2 1 2 3 2 with the last 2 as pivot leave the scans as 2 1 3
            // 2 2; this swap gives 2 1 2 2 3 and the loops give 1 2 2 2 3, with lower_end = 0 and
            // upper_start = 4.
            std::swap(a[i], a[end]);
            j = i - 1;
            i = i + 1;
            for (int32_t k = start; k <= p; ++k, --j)
                std::swap(a[k], a[j]);
            for (int32_t k = end - 1; k >= q; --k, ++i)
                std::swap(a[k], a[i]);
            lower_end = j;
            upper_start = i;
        } else {
            int32_t i = start - 1, j = end;
            for (;;) {
                while (key_less(a[++i], pivot)) {
                }
                // The test of j comes before the decrement, so j never passes start. Elements
                // equal to the pivot stop both scans and are swapped, which keeps the two parts
                // balanced when many keys are equal.
                while (j > start && key_less(pivot, a[--j])) {
                }
                if (i >= j)
                    break;
                std::swap(a[i], a[j]);
            }
            // a[i] is the first element not less than the pivot, so it may move to the end, and
            // the pivot lands between the two parts.
            std::swap(a[i], a[end]);
            lower_end = i - 1;
            upper_start = i + 1;
        }
        // The lower part is finished completely before start moves up. Neither part contains the
        // pivot, so each round shrinks the range even when one part is empty.
        if (lower_end > start)
            quick_sort(a, start, lower_end, budget - 1, three_way);
        start = upper_start;
    }
    if (end > start)
        exchange_sort(a, start, end);
}

/* Sorts a list linked by `next`; answers the new head. */
template <class T> T *sort_list(T *head, bool three_way)
{
    int32_t n = 0;
    for (T *e = head; e; e = e->next)
        ++n;
    if (n < 2)
        return head;
    auto **a = static_cast<T **>(pool_alloc_array(static_cast<size_t>(n), sizeof(T *)));
    int32_t i = 0;
    for (T *e = head; e; e = e->next)
        a[i++] = e;
    quick_sort(a, 0, n - 1, SORT_DEPTH_BUDGET, three_way);
    for (i = 0; i + 1 < n; ++i)
        a[i]->next = a[i + 1];
    // The element that ends up last may have had a successor before the sort; without this the
    // list could run in a circle.
    a[n - 1]->next = nullptr;
    head = a[0];
    pool_free(sizeof(T *) * static_cast<size_t>(n), a);
    return head;
}

// With a pending list the object is handed to release_held; without one its reference is dropped
// at once. The freeing helpers below pass pending through unchanged, so one body serves both ways
// of releasing.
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

// Gives back everything record_selection_hit attached: the rendition reference, the copied include
// path, the candidates and the item reference. It does not follow next or unlink the hit, so
// callers read next first.
void free_hit_with(tt_selection_hit *hit, tt_release_list *pending)
{
    if (hit->rendition)
        free_net_rendition(hit->rendition);
    free_include_path_with(hit->include_path, pending);
    free_candidate_list(hit->candidates);
    release_object(hit->item, pending);
    pool_free(sizeof *hit, hit);
}

// Frees the hits still held in either form as well as the heap itself. A caller that wants to keep
// hits must take them out first, as assemble_selection_hits does.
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

// The zeroed block leaves every owned pointer null, so a hit can be freed before
// record_selection_hit has filled it in.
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

// Releases both the assembled hits and those still in the heap, so it works before or after
// assemble_selection_hits. Both pointers are cleared, and a repeated call finds nothing to
// release.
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

// Each node takes its own reference on its include, so the copy outlives the path it was made
// from. Order is kept, and an empty path gives null.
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
        // tail points at the link to fill next, so the first node needs no special case. The last
        // link stays null from the zeroed allocation.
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

/* ---- the heap ---- */

namespace {

// Restores the order after an append at i: the hit climbs while it is worse than its parent. Equal
// hits do not swap, so a newcomer that ties with the root stays below it.
void heap_sift_up(tt_selection_heap *heap, int32_t i)
{
    tt_selection_hit **h = heap->hits;
    while (i > 0) {
        const int32_t parent = (i - 1) / 2;
        if (!heap->worse(h[i], h[parent]))
            break;
        std::swap(h[i], h[parent]);
        i = parent;
    }
}

// Restores the order after the root was replaced. The worse of the two children moves up, because
// the other one would otherwise sit above a hit worse than itself.
void heap_sift_down(tt_selection_heap *heap, int32_t i)
{
    tt_selection_hit **h = heap->hits;
    for (;;) {
        const int32_t left = 2 * i + 1;
        if (left >= heap->count)
            return;
        int32_t child = left;
        if (left + 1 < heap->count && heap->worse(h[left + 1], h[left]))
            child = left + 1;
        if (!heap->worse(h[child], h[i]))
            return;
        std::swap(h[i], h[child]);
        i = child;
    }
}

void heap_push(tt_selection_heap *heap, tt_selection_hit *hit)
{
    if (heap->count == heap->capacity) {
        // Doubling relies on a capacity above zero; add_sorted_hit starts it at 2. The old block
        // is released with its old size, so capacity is updated only afterwards.
        const int32_t capacity = heap->capacity * 2;
        auto **grown = static_cast<tt_selection_hit **>(
            pool_alloc_array(static_cast<size_t>(capacity), sizeof(tt_selection_hit *)));
        for (int32_t i = 0; i < heap->count; ++i)
            grown[i] = heap->hits[i];
        pool_free(sizeof(tt_selection_hit *) * static_cast<size_t>(heap->capacity), heap->hits);
        heap->hits = grown;
        heap->capacity = capacity;
    }
    heap->hits[heap->count++] = hit;
    heap_sift_up(heap, heap->count - 1);
}

// Takes out the worst hit and hands its ownership to the caller. The heap must not be empty. With
// hits of proximity 9, 4, 6 it answers 9, moves 6 to the root and leaves 6, 4.
tt_selection_hit *heap_pop(tt_selection_heap *heap)
{
    tt_selection_hit *root = heap->hits[0];
    heap->hits[0] = heap->hits[--heap->count];
    heap->hits[heap->count] = nullptr;
    if (heap->count > 0)
        heap_sift_down(heap, 0);
    return root;
}

int64_t heap_size(const tt_selection_heap *heap)
{
    return (heap->mode & SELECTION_HEAP_COLLECT_ALL) ? heap->list_count : heap->count;
}

/* The worst kept hit improved: the box shrinks to its proximity around
 * the selection point, held inside the window's pixels. */
void shrink_search_box(tt_selection_context *context, const tt_net_rendition *rendition, float worst)
{
    const float px = context->pixel_x, py = context->pixel_y;
    // Nothing can be nearer than proximity 0, so the box collapses to the selection point and the
    // square root and scaling are skipped.
    if (worst == 0.0f) {
        context->box[0] = context->box[1] = px;
        context->box[2] = context->box[3] = py;
        context->half_width_x = context->half_width_y = 0.0f;
        context->proximity_limit = 0.0f;
    } else {
        // Proximity is treated as a squared distance, hence the root. The factor 0.999 pulls the
        // box just inside the worst kept hit: proximity 4 at a pixel scale of 2 gives a half width
        // of 3.996 rather than 4.
        const float r = std::sqrt(worst);
        context->half_width_x = r * context->pixel_scale_x * 0.999f;
        context->half_width_y = r * context->pixel_scale_y * 0.999f;
        context->box[0] = px - context->half_width_x;
        context->box[1] = px + context->half_width_x;
        context->box[2] = py - context->half_width_y;
        context->box[3] = py + context->half_width_y;
    }
    if (context->flags & SELECTION_VOLUME)
        return;
    // The rectangle is read as low x, high x, low y, high y, the same layout as the box, so
    // entries 0 and 1 are held to the x limits and entries 2 and 3 to the y limits.
    const int32_t *window = rendition->transform->pixel_rectangle;
    for (int i = 0; i < 4; ++i) {
        const auto low = static_cast<float>(window[i < 2 ? 0 : 2]);
        const auto high = static_cast<float>(window[i < 2 ? 1 : 3]);
        if (context->box[i] < low)
            context->box[i] = low;
        if (context->box[i] > high)
            context->box[i] = high;
    }
}

bool unbounded_area(const tt_selection_context *context)
{
    return (context->flags & SELECTION_AREA_UNBOUNDED_DEPTH) != 0;
}

int32_t candidate_count(const tt_selection_candidate *list)
{
    int32_t n = 0;
    for (; list; list = list->next)
        ++n;
    return n;
}

}  // namespace

// Answers the new hit, still owned by the heap or its list, or null when it was not kept. The heap
// is created by the first sorted hit, and the context flags at that moment settle its order for
// the rest of the event.
tt_selection_hit *add_sorted_hit(tt_selection_context *context, tt_net_rendition *rendition,
                                 tt_selection_event *event, float depth, float proximity)
{
    const int32_t limit = context->related_limit;
    tt_selection_heap *heap = event->hit_heap;
    if (!heap) {
        heap = static_cast<tt_selection_heap *>(pool_alloc_zeroed(sizeof(tt_selection_heap)));
        heap->capacity = 2;
        heap->hits = static_cast<tt_selection_hit **>(pool_alloc_array(2, sizeof(tt_selection_hit *)));
        heap->worse = worse_by_proximity;
        if (unbounded_area(context)) {
            heap->worse = worse_by_depth;
            if (limit == SELECTION_LIMIT_NONE)
                heap->mode = SELECTION_HEAP_COLLECT_ALL;
        }
        event->hit_heap = heap;
    }
    const bool by_depth = heap->worse == worse_by_depth;

    // The heap is full once it holds limit + 1 hits. A new hit strictly worse than the root is
    // refused before anything is allocated; a tie is let in and pushes out the old root.
    // Collect-all mode keeps count at 0 and so skips this test.
    if (heap_size(heap) > limit && heap->count > 0) {
        const tt_selection_hit *root = heap->hits[0];
        const bool rejected = by_depth ? root->depth < depth
                                       : root->proximity < proximity ||
                                             (root->proximity == proximity && root->depth < depth);
        if (rejected)
            return nullptr;
    }

    tt_selection_hit *hit = new_selection_hit(depth, proximity);
    if (heap->mode & SELECTION_HEAP_COLLECT_ALL) {
        hit->next = heap->list;
        heap->list = hit;
        ++heap->list_count;
        return hit;
    }
    heap_push(heap, hit);

    const int64_t kept = kept_hit_limit(limit);
    bool dropped = false;
    // Pushing first and popping after lets the heap pick the victim. With limit 1 and kept
    // proximities 4 and 9, a new 6 goes in, 9 is popped and freed, and the box then shrinks to 6.
    // With limit -1 nothing may be kept, so the new hit itself is popped.
    while (heap->count > 0 && heap->count > kept) {
        tt_selection_hit *worst = heap_pop(heap);
        dropped = dropped || worst == hit;
        free_selection_hit(worst);
    }
    // Only a full heap may narrow the search; before that, a farther hit would still be kept.
    // Depth order is left out because its root says nothing about distance from the selection
    // point.
    if (heap->count > 0 && heap->count == kept && !by_depth)
        shrink_search_box(context, rendition, heap->hits[0]->proximity);
    return dropped ? nullptr : hit;
}

/* ---- recording ---- */

int32_t selection_hit_action(const tt_net_rendition *rendition, const tt_selection_event *event,
                             uint32_t kind_bits)
{
    const auto action = static_cast<int32_t>(event->kind);
    // Any shared bit is enough to report the event's own kind. Otherwise kind 2 is reported as 8
    // and every other kind as 4.
    if (rendition->options->selectability[1] & kind_bits)
        return action;
    return action == 2 ? 8 : 4;
}

// Takes ownership of candidates on every path: they are freed when the hit is not recorded and
// attached to it otherwise. The item and the rendition each gain a reference that belongs to the
// hit.
void record_selection_hit(tt_net_rendition *rendition, tt_object_header *item, int32_t offset1, int32_t offset2,
                          int32_t offset3, float depth, float proximity, uint32_t kind_bits,
                          tt_selection_candidate *candidates)
{
    tt_selection_context *context =
        rendition && rendition->display ? rendition->display->selection_context : nullptr;
    if (!context || !context->event || !item) {
        free_candidate_list(candidates);
        return;
    }
    tt_selection_event *event = context->event;
    const bool sorting = (rendition->transform->heuristics & HEURISTIC_SELECTION_SORTING) != 0;
    const bool bounded_area = (context->flags & SELECTION_AREA) && !unbounded_area(context);
    // Unsorted hits go straight to event->hits, and assemble_selection_hits appends the sorted
    // ones behind them. Items flagged OBJECT_FRONT therefore come before every sorted hit,
    // whatever their depth.
    const bool unsorted = (item->flags & OBJECT_FRONT) || context->no_sort || !sorting || bounded_area;

    tt_selection_hit *hit = nullptr;
    if (unsorted) {
        // hit_count covers only unsorted hits while recording runs; those in the heap are added at
        // assembly. With related_limit 0 the first hit passes (0 > 0 is false) and the second is
        // refused.
        if (context->hit_count > context->related_limit) {
            free_candidate_list(candidates);
            return;
        }
        hit = new_selection_hit(depth, proximity);
        hit->next = event->hits;
        event->hits = hit;
        ++context->hit_count;
    } else {
        hit = add_sorted_hit(context, rendition, event, depth, proximity);
        if (!hit) {
            free_candidate_list(candidates);
            return;
        }
    }

    hit->action = selection_hit_action(rendition, event, kind_bits);
    hit->include_path = copy_include_path(context->include_path);
    add_reference(item);
    hit->item = item;
    hit->offsets[0] = offset1;
    hit->offsets[1] = offset2;
    hit->offsets[2] = offset3;
    hit->window_x = context->selection_x;
    hit->window_y = context->selection_y;
    // Keeps the rendition alive until compute_hit_positions has used it, or until the hit is
    // freed.
    ++rendition->reference_count;
    hit->rendition = rendition;

    if (candidates && sorting) {
        if (unbounded_area(context)) {
            int32_t position = 0;
            for (tt_selection_candidate *c = candidates; c; c = c->next) {
                // The candidate sort looks at proximity first, so depth is moved there and the
                // arrival position becomes the tie breaker. Depths 7, 3, 3 become (7, 0), (3, 1),
                // (3, 2), and the two 3s keep their order.
                c->proximity = c->depth;
                c->depth = static_cast<float>(position++);
            }
        }
        candidates = sort_selection_candidates(candidates);
        if (item->type == TYPE_SHELL || item->type == TYPE_MESH) {
            const int32_t limit = rendition->options->heuristics[1];
            if (limit < candidate_count(candidates)) {
                // At least one candidate survives, even for a limit of 0 or less. With a limit of
                // 3 and five candidates, the first three after sorting stay and the other two are
                // freed, so the cut must follow the sort.
                const int32_t keep = limit > 1 ? limit : 1;
                tt_selection_candidate *last = candidates;
                for (int32_t i = 1; i < keep; ++i)
                    last = last->next;
                free_candidate_list(last->next);
                last->next = nullptr;
            }
        }
    }
    hit->candidates = candidates;
}

tt_selection_candidate *sort_selection_candidates(tt_selection_candidate *list) { return sort_list(list, true); }

/* ---- the final order ---- */

void assemble_selection_hits(tt_selection_event *event, tt_selection_context *context)
{
    tt_selection_heap *heap = event->hit_heap;
    if (!heap)
        return;
    event->hit_heap = nullptr;
    // The unsorted hits alone already fill the limit. They stand first in the list, so no sorted
    // hit could survive and the heap is dropped whole.
    if (context->hit_count > context->related_limit) {
        free_selection_heap(heap);
        return;
    }
    tt_selection_hit *sorted = nullptr;
    if (heap->mode & SELECTION_HEAP_COLLECT_ALL) {
        // Proximity is overwritten with the place in the list, which runs latest first. It is the
        // second sort key, so of two hits at the same depth the later recorded one comes first.
        int32_t position = 0;
        for (tt_selection_hit *h = heap->list; h; h = h->next)
            h->proximity = static_cast<float>(position++);
        sorted = sort_list(heap->list, false);
        context->hit_count += heap->list_count;
        // The hits now belong to the sorted list. Detaching them keeps free_selection_heap below
        // from freeing them.
        heap->list = nullptr;
        heap->list_count = 0;
    } else {
        // The worst hit comes out first and each next one is put in front of it, so popping 9, 6,
        // 4 builds the list 4, 6, 9.
        while (heap->count > 0) {
            tt_selection_hit *h = heap_pop(heap);
            h->next = sorted;
            sorted = h;
            ++context->hit_count;
        }
    }
    free_selection_heap(heap);
    tt_selection_hit **tail = &event->hits;
    while (*tail)
        tail = &(*tail)->next;
    *tail = sorted;
}

// Keeps the first related_limit + 1 hits, frees the rest and answers how many remain. A limit of 2
// on five hits leaves three; a shorter list is untouched and its length is returned. It cuts from
// the tail, so the final order must already stand.
int64_t trim_selection_hits(tt_selection_event *event, int32_t related_limit)
{
    const int64_t kept = kept_hit_limit(related_limit);
    int64_t n = 0;
    tt_selection_hit **cell = &event->hits;
    while (*cell && n < kept) {
        cell = &(*cell)->next;
        ++n;
    }
    free_selection_hit_list(*cell);
    *cell = nullptr;
    return n;
}

/* ---- positions ---- */

void compute_hit_positions(tt_selection_hit *first, tt_selection_context *context)
{
    // Each hit gives up its rendition here, and a further pass would overwrite the positions with
    // the fallback values. Run it once per hit, after trimming if dropped hits need no position.
    for (tt_selection_hit *hit = first; hit; hit = hit->next) {
        tt_net_rendition *rendition = hit->rendition;
        float scale[3] = {0.0f, 0.0f, 0.0f}, centre[3] = {0.0f, 0.0f, 0.0f};
        if (rendition && !(context->flags & SELECTION_VOLUME))
            window_pixel_scale(rendition, scale, centre);
        // A zero scale cannot be divided by, and a volume or a hit without a rendition has no
        // single point to take back. These hits report the stored window position and the raw
        // depth as their world position.
        if (!rendition || (context->flags & SELECTION_VOLUME) || scale[0] == 0.0f || scale[1] == 0.0f ||
            scale[2] == 0.0f) {
            hit->window_z = hit->depth;
            hit->world[0] = hit->window_x;
            hit->world[1] = hit->window_y;
            hit->world[2] = hit->depth;
        } else {
            // Undoes the mapping to device depth: depth 150 with centre 100 and scale 200 gives
            // 0.25.
            hit->window_z = (hit->depth - centre[2]) / scale[2];
            // The selection point on the device taken back into the
            // window's own coordinates (a mirrored x comes out mirrored),
            // then through the inverse of the object-to-window matrix.
            const float x = (context->pixel_x - centre[0]) / scale[0];
            const float y = (context->pixel_y - centre[1]) / scale[1];
            tt_matrix matrix{};
            extract_rendition_matrix(rendition, &matrix);
            float inverse[16];
            const float point[4] = {x, y, hit->window_z, 1.0f};
            // When no inverse is available, the window coordinates stand in for the world
            // position.
            if (!matrix_inverse(matrix.elements, inverse)) {
                hit->world[0] = point[0];
                hit->world[1] = point[1];
                hit->world[2] = point[2];
            } else {
                float out[4];
                // The point is a row vector multiplied from the left, so elements 12 to 14 of the
                // matrix hold the translation.
                for (int c = 0; c < 4; ++c)
                    out[c] = point[0] * inverse[c] + point[1] * inverse[4 + c] + point[2] * inverse[8 + c] +
                             point[3] * inverse[12 + c];
                // A w of zero is replaced by 1, which avoids dividing by zero and leaves the
                // coordinates unscaled.
                const float w = out[3] == 0.0f ? 1.0f : out[3];
                for (int c = 0; c < 3; ++c)
                    hit->world[c] = out[c] / w;
            }
        }
        if (rendition) {
            // Pairs with the count raised in record_selection_hit. Clearing the pointer keeps
            // free_hit_with from releasing the same reference again.
            free_net_rendition(rendition);
            hit->rendition = nullptr;
        }
    }
}

/* ---- hits recorded from user select routines ---- */

namespace {

/* The selectability kinds a hit recorded from a routine counts as. */
uint32_t interface_hit_kinds(const tt_net_rendition *r, const tt_object_header *item)
{
    const tt_options_rendition *o = r->options;
    // A kind counts only if selectability[0] has it and at least one of the other two masks does
    // too. Only the faced types and grids below use this; the remaining types answer fixed kinds
    // whatever the options say.
    const uint32_t m = (o->visible_and_selectable | o->selectability[2]) & o->selectability[0];
    switch (item->type) {
    case TYPE_LIGHT: return 0x1C00;
    case TYPE_SHELL:
    case TYPE_MESH: return m & 0x3F0013;
    case TYPE_GRID: return m & 0x60013;
    case TYPE_POLYGON:
    case TYPE_CIRCLE:
    case TYPE_CIRCULAR_CHORD:
    case TYPE_CIRCULAR_WEDGE:
    case TYPE_ELLIPSE: return m & 0x60003;
    case TYPE_LINE:
    case TYPE_POLYLINE:
    case TYPE_CIRCULAR_ARC:
    case TYPE_ELLIPTICAL_ARC: return 0x4;
    case TYPE_IMAGE: return 0x20;
    case TYPE_MARKER: return 0x8;
    case TYPE_TEXT: return 0x40;
    case TYPE_SEGMENT: return SELECTION_KIND_WINDOW;
    // With no kind bits, selection_hit_action can find no match and falls back to 8 or 4.
    default: return 0;
    }
}

/* The depth a hit recorded from a routine takes: the window's centre. */
float window_centre_depth(const tt_net_rendition *r)
{
    float scale[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
    window_pixel_scale(r, scale, centre);
    return centre[2];
}

bool selection_running(const tt_net_rendition *r) { return r && r->display && r->display->selection_context; }

} // namespace

intptr_t record_interface_hit(tt_net_rendition *rendition, tt_object_header *item)
{
    if (!item || !selection_running(rendition))
        return 0;
    record_selection_hit(rendition, item, -1, -1, -1, window_centre_depth(rendition), SELECTION_WINDOW_PROXIMITY,
                         SELECTION_KIND_WINDOW, nullptr);
    return 0;
}

intptr_t record_interface_hit_details(tt_net_rendition *rendition, const void *words)
{
    if (!words || !selection_running(rendition))
        return 0;
    tt_display *display = rendition->display;
    tt_object_header *item = display->current_item;
    // Outside the drawing of a particular item, the hit is credited to the segment of the current
    // selection callbacks. If there is neither, nothing is recorded.
    if (!item && display->selection_callbacks)
        item = &display->selection_callbacks->segment->header;
    if (!item)
        return 0;
    int32_t offsets[3];
    float values[2];
    // The block holds three 32-bit integers followed by two floats, depth and then proximity, 20
    // bytes in all. Copying it bytewise asks no particular alignment of the caller.
    std::memcpy(offsets, words, sizeof offsets);
    std::memcpy(values, static_cast<const char *>(words) + sizeof offsets, sizeof values);
    record_selection_hit(rendition, item, offsets[0], offsets[1], offsets[2], values[0], values[1],
                         interface_hit_kinds(rendition, item), nullptr);
    return 0;
}
