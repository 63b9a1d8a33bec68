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

namespace {

/* An item list's cursor is cleared by every change of the list. */
void clear_cursor(tt_item_list *list)
{
    list->cursor = nullptr;
    list->cursor_backlink = nullptr;
    list->cursor_index = 0;
}

} // namespace

/* ---- tt_item_list ---- */

tt_item_list *new_item_list() { return static_cast<tt_item_list *>(pool_alloc_zeroed(sizeof(tt_item_list))); }

void free_item_list(tt_item_list *list)
{
    if (!list)
        return;
    list_links::free_nodes(list->head, [](vlist_node_s *node) { pool_free(sizeof(vlist_node_s), node); });
    pool_free(sizeof(tt_item_list), list);
}

void item_list_push_front(tt_item_list *list, void *item)
{
    list_links::link_head(list, static_cast<vlist_node_s *>(pool_alloc(sizeof(vlist_node_s))), item);
    clear_cursor(list);
}

void item_list_push_back(tt_item_list *list, void *item)
{
    if (!list->head) {
        item_list_push_front(list, item);
        return;
    }
    list_links::link_tail(list, static_cast<vlist_node_s *>(pool_alloc(sizeof(vlist_node_s))), item);
    clear_cursor(list);
}

void *item_list_pop_front(tt_item_list *list)
{
    vlist_node_s *node = list_links::unlink_head(list);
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
