/*
 * containers.cpp - integer tables and lists (see containers.h); the hash
 * map they share slots with is in graphics/hash_map.
 *
 * Probing is linear from the home slot (the key masked with the slot count
 * minus one). Lookups stop at an empty slot or after a full turn and pass
 * over deleted ones; inserts take the first slot that is not used.
 */
#include "database/containers.h"

#include <cstring>

#include "runtime/memory_pool.h"

namespace {

/* Rebuilds an integer table's slots at a new size. */
template <typename Allocate>
tt_hash_slot *rebuild(const tt_hash_slot *old, int32_t old_count, int32_t new_count, Allocate allocate)
{
    tt_hash_slot *slots = allocate(new_count);
    for (int32_t i = 0; i < old_count; ++i)
        if (old[i].state == SLOT_USED)
            hash_slot_place(slots, new_count, old[i].key, old[i].item);
    return slots;
}

} // namespace

/* ---- tt_int_table ---- */

namespace {

tt_hash_slot *pool_slots(int32_t n) { return pool_array<tt_hash_slot>(static_cast<size_t>(n)); }

} // namespace

tt_int_table *new_int_table(int32_t hint)
{
    auto *table = static_cast<tt_int_table *>(pool_alloc_zeroed(sizeof(tt_int_table)));
    table->slot_count = hash_slot_count_for(hint < 1 ? 1 : hint);
    table->slots = pool_slots(table->slot_count);
    return table;
}

void free_int_table(tt_int_table *table)
{
    if (!table)
        return;
    pool_free(sizeof(tt_hash_slot) * static_cast<size_t>(table->slot_count), table->slots);
    pool_free(sizeof(tt_int_table), table);
}

void int_table_resize(tt_int_table *table, int32_t requested)
{
    int32_t target = requested > table->used ? requested : table->used;
    int32_t count = hash_slot_count_for(target < 1 ? 1 : target);
    tt_hash_slot *slots = rebuild(table->slots, table->slot_count, count, pool_slots);
    pool_free(sizeof(tt_hash_slot) * static_cast<size_t>(table->slot_count), table->slots);
    table->slots = slots;
    table->slot_count = count;
}

void int_table_insert(tt_int_table *table, int32_t key, intptr_t item)
{
    if (table->slot_count < 2 * table->used)
        int_table_resize(table, 2 * table->slot_count);
    hash_slot_place(table->slots, table->slot_count, key, item);
    ++table->used;
}

int32_t int_table_lookup(const tt_int_table *table, int32_t key, int32_t n, intptr_t *item)
{
    if (n < 0)
        return 0;
    int32_t at = hash_slot_probe(table->slots, table->slot_count, key, n);
    if (at < 0)
        return 0;
    if (item)
        *item = table->slots[at].item;
    return 1;
}

/* ---- vlist_s ---- */

namespace {

template <typename List>
void reset_cursor_to_head(List *list)
{
    list->cursor = list->head;
    list->cursor_backlink = nullptr;
    list->cursor_index = 0;
}

template <typename List>
void clear_cursor(List *list)
{
    list->cursor = nullptr;
    list->cursor_backlink = nullptr;
    list->cursor_index = 0;
}

/* The node linking both list kinds share (vlist_s and tt_item_list lay out
 * head, tail and count alike); allocation and the cursor stay with the
 * callers, whose rules for them differ. */
template <typename List>
void link_head(List *list, vlist_node_s *node, void *item)
{
    node->item = item;
    node->next = list->head;
    list->head = node;
    if (!list->tail)
        list->tail = node;
    ++list->count;
}

/* Only for a list that is not empty. */
template <typename List>
void link_tail(List *list, vlist_node_s *node, void *item)
{
    node->item = item;
    node->next = nullptr;
    list->tail->next = node;
    list->tail = node;
    ++list->count;
}

/* The former head, no longer on the list, or null on an empty list. */
template <typename List>
vlist_node_s *unlink_head(List *list)
{
    vlist_node_s *node = list->head;
    if (!node)
        return nullptr;
    list->head = node->next;
    if (!list->head)
        list->tail = nullptr;
    --list->count;
    return node;
}

/* Frees every node of a chain through `release`. */
template <typename Release>
void free_nodes(vlist_node_s *node, Release release)
{
    while (node) {
        vlist_node_s *next = node->next;
        release(node);
        node = next;
    }
}

} // namespace

vlist_s *vlist_create(tt_allocate_function allocate, tt_free_function free)
{
    auto *list = static_cast<vlist_s *>(allocate(sizeof(vlist_s)));
    std::memset(list, 0, sizeof *list);
    list->allocate_function = allocate;
    list->free_function = free;
    return list;
}

void vlist_destroy(vlist_s *list)
{
    if (!list)
        return;
    free_nodes(list->head, list->free_function);
    list->free_function(list);
}

void vlist_push_front(vlist_s *list, void *item)
{
    link_head(list, static_cast<vlist_node_s *>(list->allocate_function(sizeof(vlist_node_s))), item);
    reset_cursor_to_head(list);
}

void vlist_push_back(vlist_s *list, void *item)
{
    if (!list->head) {
        vlist_push_front(list, item);
        return;
    }
    link_tail(list, static_cast<vlist_node_s *>(list->allocate_function(sizeof(vlist_node_s))), item);
}

int32_t vlist_remove_item(vlist_s *list, void *item)
{
    vlist_node_s *previous = nullptr;
    for (vlist_node_s *node = list->head; node; previous = node, node = node->next) {
        if (node->item != item)
            continue;
        if (previous)
            previous->next = node->next;
        else
            list->head = node->next;
        if (list->tail == node)
            list->tail = previous;
        list->free_function(node);
        --list->count;
        reset_cursor_to_head(list);
        return 1;
    }
    return 0;
}

void *vlist_pop_front(vlist_s *list)
{
    vlist_node_s *node = unlink_head(list);
    if (!node)
        return nullptr;
    void *item = node->item;
    list->free_function(node);
    reset_cursor_to_head(list);
    return item;
}

void vlist_cursor_advance(vlist_s *list)
{
    if (!list->cursor)
        return;
    list->cursor_backlink = list->cursor;
    list->cursor = list->cursor->next;
    ++list->cursor_index;
}

void *vlist_item_at(vlist_s *list, int32_t n)
{
    if (n < 0 || n >= list->count)
        return nullptr;
    if (!list->cursor || list->cursor_index > n)
        reset_cursor_to_head(list);
    while (list->cursor_index < n && list->cursor)
        vlist_cursor_advance(list);
    return list->cursor ? list->cursor->item : nullptr;
}

/* ---- tt_item_list ---- */

tt_item_list *new_item_list() { return static_cast<tt_item_list *>(pool_alloc_zeroed(sizeof(tt_item_list))); }

void free_item_list(tt_item_list *list)
{
    if (!list)
        return;
    free_nodes(list->head, [](vlist_node_s *node) { pool_free(sizeof(vlist_node_s), node); });
    pool_free(sizeof(tt_item_list), list);
}

void item_list_push_front(tt_item_list *list, void *item)
{
    link_head(list, static_cast<vlist_node_s *>(pool_alloc(sizeof(vlist_node_s))), item);
    clear_cursor(list);
}

void item_list_push_back(tt_item_list *list, void *item)
{
    if (!list->head) {
        item_list_push_front(list, item);
        return;
    }
    link_tail(list, static_cast<vlist_node_s *>(pool_alloc(sizeof(vlist_node_s))), item);
    clear_cursor(list);
}

void *item_list_pop_front(tt_item_list *list)
{
    vlist_node_s *node = unlink_head(list);
    if (!node)
        return nullptr;
    void *item = node->item;
    pool_free(sizeof(vlist_node_s), node);
    clear_cursor(list);
    return item;
}

void item_list_reverse(tt_item_list *list)
{
    vlist_node_s *previous = nullptr;
    vlist_node_s *node = list->head;
    list->tail = node;
    while (node) {
        vlist_node_s *next = node->next;
        node->next = previous;
        previous = node;
        node = next;
    }
    list->head = previous;
    clear_cursor(list);
}

void item_list_push_pair(tt_item_list *list, int32_t key, intptr_t value)
{
    auto *pair = static_cast<tt_item_pair *>(pool_alloc(sizeof(tt_item_pair)));
    pair->value = value;
    pair->key = key;
    item_list_push_front(list, pair);
}

/* ---- matrices ---- */

void identity_matrix(float *matrix)
{
    for (int i = 0; i < 16; ++i)
        matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void identity_matrix_record(tt_matrix *record)
{
    record->inverse_state = 0;
    identity_matrix(record->elements);
    record->scale = 1.0f;
    record->flags = 0;
}
