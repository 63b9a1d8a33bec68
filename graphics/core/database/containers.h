/*
 * containers.h - small generic containers of the core, the stream toolkit
 * and the model/view layer, and the two identity initialisers of 4x4
 * matrices.
 *
 *   tt_hash_map   open addressing, integer or string keys, memory from
 *                 functions its creator supplies;
 *   tt_int_table  its twin on the core's pool, integer keys, a multimap;
 *   vlist_s       a singly linked list with a cursor, memory from supplied
 *                 functions (the model/view layer exposes it by this name);
 *   tt_item_list  its twin on the core's pool.
 *
 * Slot counts are powers of two and tables grow before they pass half
 * full, so probe runs stay short. Nothing here locks: each container
 * belongs to one owner at a time. Allocation results are not checked; a
 * null from a supplied allocate function is the supplier's failure.
 */
#pragma once

#include <cstddef>
#include <cstdint>

/* Memory functions a creator supplies. */
using tt_allocate_function = void *(*)(size_t size);
using tt_free_function = void (*)(void *memory);

/* Slot states. */
constexpr uint8_t SLOT_EMPTY = 0;
constexpr uint8_t SLOT_DELETED = 1;
constexpr uint8_t SLOT_USED = 2;

struct tt_hash_slot {
    int32_t key;      // an integer key, or the hash of a string entry's text
    intptr_t item;    // a pointer or a 32-bit value; a string entry for string keys
    uint8_t state;    // SLOT_EMPTY, SLOT_DELETED, SLOT_USED
};

/* A string entry: the copy of the key text and the caller's item. */
struct tt_hash_string_entry {
    char *text;
    intptr_t item;
};

struct tt_hash_map {
    tt_hash_slot *slots;
    int32_t used;
    int32_t slot_count;        // a power of two
    uint8_t *string_weights;   // present once a string key was used
    int32_t string_weight_count;
    tt_free_function free_function;
    tt_allocate_function allocate_function;
};

/* A map of at least `hint` slots (1 for a hint of 0 or 1), all empty. */
tt_hash_map *hash_map_create(tt_allocate_function allocate, int32_t hint, tt_free_function free);
/* Frees the map; when string keys were used, every used slot is taken as a
 * string entry and its text and entry are freed too. */
void hash_map_destroy(tt_hash_map *map);
/* Stores (key, item); a key inserted twice is stored twice. */
void hash_map_insert(tt_hash_map *map, int32_t key, intptr_t item);
/* 1 and the item of the first slot holding the key, or 0. */
int32_t hash_map_lookup(const tt_hash_map *map, int32_t key, intptr_t *item);
/* The item of the key, or 0. */
intptr_t hash_map_lookup_item(const tt_hash_map *map, int32_t key);
/* Removes the first slot holding the key: 1 and its item, or 0. */
int32_t hash_map_remove(tt_hash_map *map, int32_t key, intptr_t *item);
/* Removes the key and answers its item, or 0. */
intptr_t hash_map_take(tt_hash_map *map, int32_t key);
/* Stores a copy of `text` with the item. */
void hash_map_insert_string(tt_hash_map *map, const char *text, intptr_t item);
/* 1 and the item of the text (compared byte for byte), or 0. */
int32_t hash_map_find_string(const tt_hash_map *map, const char *text, intptr_t *item);
intptr_t hash_map_find_string_item(const tt_hash_map *map, const char *text);
/* Removes the entry of the text (freeing its copy and record): 1 and its
 * item, or 0. */
int32_t hash_map_take_string(tt_hash_map *map, const char *text, intptr_t *item);
intptr_t hash_map_take_string_item(tt_hash_map *map, const char *text);
/* Rebuilds the slots with the smallest power of two not below the larger
 * of `requested` and the used count; deleted slots vanish. */
void hash_map_resize(tt_hash_map *map, int32_t requested);
/* Calls callback(item, key, data) for every used slot; the callback may
 * remove the slot it was given. */
void hash_map_for_each(tt_hash_map *map, void (*callback)(intptr_t item, int32_t key, void *data), void *data);
/* Calls callback(item, text, data) for every string entry. */
void hash_map_for_each_string(tt_hash_map *map, void (*callback)(intptr_t item, const char *text, void *data),
                              void *data);

/* The pool-based twin: integer keys, several slots per key allowed. */
struct tt_int_table {
    tt_hash_slot *slots;
    int32_t used;
    int32_t slot_count;
};

/* A new empty table sized for about `hint` entries (pool memory); freed
 * with free_int_table, which also takes null. */
tt_int_table *new_int_table(int32_t hint);
void free_int_table(tt_int_table *table);
void int_table_insert(tt_int_table *table, int32_t key, intptr_t item);
/* 1 and the item of the n-th slot (from 0, in probe order) holding the
 * key, or 0. */
int32_t int_table_lookup(const tt_int_table *table, int32_t key, int32_t n, intptr_t *item);
void int_table_resize(tt_int_table *table, int32_t requested);

/* ---- lists ---- */

struct vlist_node_s {
    void *item;
    vlist_node_s *next;
};

struct vlist_s {
    vlist_node_s *head;
    vlist_node_s *tail;
    vlist_node_s *cursor;
    vlist_node_s *cursor_backlink;  // the node last passed by the cursor
    int32_t cursor_index;
    int32_t count;
    tt_allocate_function allocate_function;
    tt_free_function free_function;
};

/* A new empty list whose nodes come from `allocate` and go back through
 * `free` (the list record too); answers null when `allocate` does. */
vlist_s *vlist_create(tt_allocate_function allocate, tt_free_function free);
/* Frees the nodes and the list, not the items. */
void vlist_destroy(vlist_s *list);
/* New head; the cursor moves to it. */
void vlist_push_front(vlist_s *list, void *item);
/* New tail; the cursor stays (on an empty list as push_front). */
void vlist_push_back(vlist_s *list, void *item);
/* Removes the first node holding the item: 1, or 0 when absent. The cursor
 * moves to the head. */
int32_t vlist_remove_item(vlist_s *list, void *item);
/* The head's item, or null on an empty list; the cursor moves to the new
 * head. */
void *vlist_pop_front(vlist_s *list);
/* Moves the cursor one node on (when it is on a node). */
void vlist_cursor_advance(vlist_s *list);
/* The n-th item (from 0), or null when n is not below the count. Walking
 * forward from the cursor makes a loop over increasing n linear. */
void *vlist_item_at(vlist_s *list, int32_t n);

struct tt_item_list {
    vlist_node_s *head;
    vlist_node_s *tail;
    vlist_node_s *cursor;
    vlist_node_s *cursor_backlink;
    int32_t cursor_index;
    int32_t count;
};

/* A key and value pushed as one item by item_list_push_pair. */
struct tt_item_pair {
    intptr_t value;
    int32_t key;
};

/* A new empty item list on the core's pool. */
tt_item_list *new_item_list();
/* Frees the nodes and the list, not the items. */
void free_item_list(tt_item_list *list);
void item_list_push_front(tt_item_list *list, void *item);
void item_list_push_back(tt_item_list *list, void *item);
void *item_list_pop_front(tt_item_list *list);
void item_list_reverse(tt_item_list *list);
/* Pushes at the front a pool record (tt_item_pair) holding the value and
 * the key; the record belongs to whoever takes it off the list. */
void item_list_push_pair(tt_item_list *list, int32_t key, intptr_t value);

/* ---- matrices ---- */

/* The matrix record carried by the modelling and texture matrix attributes:
 * 16 floats in row order (points are row vectors, p x M), the inverse
 * filled on demand, the uniform scale of the linear part (0 when not
 * uniform) and the flags that tell which parts differ from the identity. */
struct tt_matrix {
    int32_t reference_count;  // 1 in a new record
    int32_t inverse_state;    // 0x1: the inverse is up to date
    float elements[16];
    float inverse[16];
    float scale;
    uint16_t flags;           // 0 for the identity
    void *cached;             // cleared on every copy
};

/* Flags of tt_matrix. */
constexpr uint16_t MATRIX_ROTATION = 0x1;      // off-diagonal linear elements
constexpr uint16_t MATRIX_SCALE = 0x2;         // scales or mirrors
constexpr uint16_t MATRIX_TRANSLATION = 0x4;   // a translation
constexpr uint16_t MATRIX_PERSPECTIVE = 0x8;   // a perspective column
constexpr uint16_t MATRIX_LEAVES_PLANE = 0x10; // moves points out of z = 0

/* The 16 floats of the 4x4 identity. */
void identity_matrix(float *matrix);
/* An identity record: inverse state 0, the identity, scale 1, flags 0; the
 * reference count is not touched. */
void identity_matrix_record(tt_matrix *record);
